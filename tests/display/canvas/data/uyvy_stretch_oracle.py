"""Checks a grey UYVY picture stretched by the software DirectDraw card
against numpy: the luma bilinear at pixel centres, then BT.601 studio
range to full range, rounded.

Reads one JSON case from the file named by argv[1]:
  luma: the surface's Y bytes, width x height, rows top first
  width, height: the UYVY surface
  factor: the whole-number stretch
  grab: the stretched picture as the screen shows it (PNG), at its corner
  out: a folder for expected.png and diff.png

Every channel of every pixel must be within 1 of the expected grey. Prints
the largest difference and exits 1 beyond it.
"""
import json
import os
import sys

import numpy as np
from PIL import Image


def bilinear(plane, factor):
    h, w = plane.shape
    ys = np.clip((np.arange(h * factor) + 0.5) / factor - 0.5, 0, h - 1)
    xs = np.clip((np.arange(w * factor) + 0.5) / factor - 0.5, 0, w - 1)
    y0 = np.floor(ys).astype(int)
    x0 = np.floor(xs).astype(int)
    y1 = np.minimum(y0 + 1, h - 1)
    x1 = np.minimum(x0 + 1, w - 1)
    fy = (ys - y0)[:, None]
    fx = (xs - x0)[None, :]
    top = plane[y0][:, x0] * (1 - fx) + plane[y0][:, x1] * fx
    bottom = plane[y1][:, x0] * (1 - fx) + plane[y1][:, x1] * fx
    return top * (1 - fy) + bottom * fy


def main():
    case = json.load(open(sys.argv[1]))
    w, h, k = case["width"], case["height"], case["factor"]
    luma = np.frombuffer(open(case["luma"], "rb").read(), dtype=np.uint8).reshape(h, w).astype(np.float64)
    grey = np.clip(np.round((bilinear(luma, k) - 16.0) * 255.0 / 219.0), 0, 255).astype(np.int32)
    grab = np.asarray(Image.open(case["grab"]).convert("RGB"), dtype=np.int32)[:h * k, :w * k]
    expected = np.repeat(grey[:, :, None], 3, axis=2)
    Image.fromarray(expected.astype(np.uint8)).save(os.path.join(case["out"], "uyvy_stretch_expected.png"))
    diff = np.abs(grab - expected)
    Image.fromarray(np.clip(diff * 64, 0, 255).astype(np.uint8)).save(os.path.join(case["out"], "uyvy_stretch_diff.png"))
    most = int(diff.max())
    print("uyvy stretch: largest difference %d over %d x %d" % (most, w * k, h * k))
    sys.exit(0 if most <= 1 else 1)


if __name__ == "__main__":
    main()
