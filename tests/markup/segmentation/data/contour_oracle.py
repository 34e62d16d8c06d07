"""Checks segmentation outlines against the discs they should follow.

Reads a JSON list of cases from the file named by argv[1]; prints one line per
case that fails and exits 1 when any does.

A case: name, type (0 to 3: int16, uint16, int8, uint8), width, height, slice
(raw samples, host order), points ([x0, y0, x1, y1, ...] the control points),
and disc: cx, cy, r, the section the outline should follow, or null when the
outline should not enclose an area. Pillow fills the polygon of the points;
numpy compares it with the disc, which must overlap it by at least 80 % of
their union. With png set, the slice is written grey with the polygon drawn
over it in red and the disc in green.
"""
import json
import sys

import numpy as np
from PIL import Image, ImageDraw

DTYPES = {0: np.int16, 1: np.uint16, 2: np.int8, 3: np.uint8}


def main():
    cases = json.load(open(sys.argv[1]))
    failed = 0
    for c in cases:
        w, h = c["width"], c["height"]
        pts = c["points"]
        polygon = [(pts[i], pts[i + 1]) for i in range(0, len(pts), 2)]
        filled = Image.new("L", (w, h), 0)
        if len(polygon) >= 3:
            ImageDraw.Draw(filled).polygon(polygon, fill=1, outline=1)
        inside = np.asarray(filled, dtype=bool)
        disc = c["disc"]
        if disc is None:
            if inside.sum() > 1:
                print("%s: expected no outline, got one of %d pixels" % (c["name"], inside.sum()))
                failed = 1
        else:
            yy, xx = np.mgrid[0:h, 0:w]
            want = (xx - disc["cx"]) ** 2 + (yy - disc["cy"]) ** 2 <= disc["r"] ** 2
            union = np.logical_or(want, inside).sum()
            overlap = np.logical_and(want, inside).sum() / union if union else 0.0
            if overlap < 0.8:
                print("%s: the outline covers %.3f of its union with the disc of radius %.1f"
                      % (c["name"], overlap, disc["r"]))
                failed = 1
        if "png" in c:
            samples = np.fromfile(c["slice"], dtype=DTYPES[c["type"]]).reshape(h, w).astype(np.float64)
            lo, hi = samples.min(), samples.max()
            grey = ((samples - lo) * 255.0 / max(hi - lo, 1)).astype(np.uint8)
            picture = Image.fromarray(grey, "L").convert("RGB")
            draw = ImageDraw.Draw(picture)
            if disc is not None:
                r = disc["r"]
                draw.ellipse([disc["cx"] - r, disc["cy"] - r, disc["cx"] + r, disc["cy"] + r], outline=(0, 200, 0))
            if len(polygon) >= 2:
                draw.line(polygon, fill=(255, 0, 0), width=1)
            else:
                draw.point(polygon, fill=(255, 0, 0))
            picture.save(c["png"])
    return failed


if __name__ == "__main__":
    sys.exit(main())
