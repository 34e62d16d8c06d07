#!/usr/bin/env python3
"""Checks a grab of a magnified cell against dcm2pnm's rendering of the image
scaled by Pillow (bilinear) about the view centre: where the scaled image
covers the cell (a pixel's margin left out), each grab pixel's palette entry
within two of the expected grey's on at least 99 % of them. The expected
picture is written beside the grab.

usage: magnify_picture.py grab.png image.pgm scale centre_x centre_y [nearest]

With "nearest" the image is scaled by replication (Pillow's nearest)."""
import sys

from PIL import Image


def entry(grey):
    # A grey cell draws through its back bitmap's palette of 235 greys.
    return int(0.9176470588235294 * grey + 11.01)


def main():
    grab_path, pgm, scale, cx, cy = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    grab = Image.open(grab_path).convert("L")
    source = Image.open(pgm).convert("L")
    w, h = grab.size
    # Output pixel (x, y) shows the stored point centre + (x - w/2) / scale.
    data = (1.0 / scale, 0.0, cx - w / 2.0 / scale, 0.0, 1.0 / scale, cy - h / 2.0 / scale)
    nearest = len(sys.argv) > 6 and sys.argv[6] == "nearest"
    expected = source.transform((w, h), Image.AFFINE, data, resample=Image.NEAREST if nearest else Image.BILINEAR)
    expected.save(grab_path.replace(".png", "_expected.png"))
    g, e = grab.load(), expected.load()
    sw, sh = source.size
    compared = off = 0
    worst = (0, 0, 0)
    for y in range(h):
        for x in range(w):
            sx = data[0] * (x + 0.5) + data[2]
            sy = data[4] * (y + 0.5) + data[5]
            if not (1.0 <= sx < sw - 1.0 and 1.0 <= sy < sh - 1.0):
                continue
            d = abs(entry(g[x, y]) - entry(e[x, y]))
            compared += 1
            if d > 2:
                off += 1
            if d > worst[0]:
                worst = (d, x, y)
    print("compared %d, off %d, worst %d at %d,%d" % (compared, off, worst[0], worst[1], worst[2]))
    if compared < w * h // 2:
        print("the scaled image covers too little of the cell")
        return 1
    return 0 if off * 100 <= compared else 1


if __name__ == "__main__":
    sys.exit(main())
