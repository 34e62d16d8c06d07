"""Checks pictures of drawn shutters (visible white, hidden black) against
shapes that Pillow draws and numpy turns, zooms and places on the display.

Reads a JSON list of cases from the file named by argv[1]; prints one line
per case that differs and exits 1 when any does.

A case: png, out_w, out_h, image_w, image_h, code (orientation 0-7), zoom
(whole), origin [x, y], offset [x, y], shape and its numbers:
  rectangle: left, top, right, bottom (right and bottom excluded)
  circle: column, row (one-based centre), radius
  polygon: values (row, column pairs)
  bitmap: raw (16-bit little-endian words, least significant bit first),
          rows, columns; clear bits are visible
Rectangles and bitmaps must match exactly; circles and polygons may differ
only on the outline.
"""
import json
import sys

import numpy as np
from PIL import Image, ImageDraw

# For a stored plane of W x H, the axes swap and which sides flip.
CODES = [(0, 0, 0), (1, 1, 0), (0, 1, 1), (1, 0, 1), (0, 1, 0), (1, 1, 1), (0, 0, 1), (1, 0, 0)]


def turn_mask(m, code):
    swaps, fx, fy = CODES[code]
    if swaps:
        m = m.T
    if fx:
        m = m[:, ::-1]
    if fy:
        m = m[::-1, :]
    return m


def turn_point(x, y, w, h, code):
    swaps, fx, fy = CODES[code]
    ow, oh = (h, w) if swaps else (w, h)
    u, v = (y, x) if swaps else (x, y)
    return (ow - 1 - u if fx else u, oh - 1 - v if fy else v)


def to_display(c, x, y):
    sx, sy = turn_point(x, y, c["image_w"], c["image_h"], c["code"])
    z = c["zoom"]
    return (sx * z + c["origin"][0] - c["offset"][0], sy * z + c["origin"][1] - c["offset"][1])


def place(c, stored):
    """An image-space mask turned, zoomed and cut to the output."""
    z = c["zoom"]
    big = np.repeat(np.repeat(stored, z, axis=0), z, axis=1)
    out = np.zeros((c["out_h"], c["out_w"]), dtype=bool)
    x0 = c["origin"][0] - c["offset"][0]
    y0 = c["origin"][1] - c["offset"][1]
    h, w = big.shape
    for y in range(h):
        oy = y + y0
        if 0 <= oy < c["out_h"]:
            lo, hi = max(x0, 0), min(x0 + w, c["out_w"])
            if lo < hi:
                out[oy, lo:hi] = big[y, lo - x0:hi - x0]
    return out


def expected(c):
    shape = c["shape"]
    if shape == "rectangle":
        img = Image.new("1", (c["image_w"], c["image_h"]), 0)
        if c["right"] > c["left"] and c["bottom"] > c["top"]:
            ImageDraw.Draw(img).rectangle([c["left"], c["top"], c["right"] - 1, c["bottom"] - 1], fill=1)
        return place(c, turn_mask(np.array(img, dtype=bool), c["code"])), True
    if shape == "bitmap":
        words = np.fromfile(c["raw"], dtype="<u2")
        bits = np.unpackbits(words.view(np.uint8), bitorder="little")[: c["rows"] * c["columns"]]
        clear = bits.reshape(c["rows"], c["columns"]) == 0
        return place(c, turn_mask(clear, c["code"])), True
    img = Image.new("1", (c["out_w"], c["out_h"]), 0)
    draw = ImageDraw.Draw(img)
    if shape == "circle":
        cx, cy = to_display(c, c["column"] - 1, c["row"] - 1)
        r = c["radius"] * c["zoom"]
        draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=1)
    elif shape == "polygon":
        v = c["values"]
        points = [to_display(c, v[i + 1], v[i]) for i in range(0, len(v) - 1, 2)]
        draw.polygon(points, fill=1)
    return np.array(img, dtype=bool), False


def outline(m):
    """Pixels within one step of an edge of the mask."""
    p = np.pad(m, 1, mode="constant")
    h, w = m.shape
    grown = np.zeros_like(m)
    shrunk = np.ones_like(m)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            s = p[dy:dy + h, dx:dx + w]
            grown |= s
            shrunk &= s
    return grown & ~shrunk


def main():
    cases = json.load(open(sys.argv[1]))
    bad = 0
    for c in cases:
        drawn = np.array(Image.open(c["png"]).convert("L")) > 127
        want, exact = expected(c)
        if drawn.shape != want.shape:
            print(f"{c['name']}: picture is {drawn.shape}, expected {want.shape}")
            bad += 1
            continue
        diff = drawn != want
        if not exact:
            diff &= ~outline(want)
        if diff.any():
            ys, xs = np.nonzero(diff)
            print(f"{c['name']}: {len(xs)} pixels differ, first at ({xs[0]}, {ys[0]}): "
                  f"drawn {int(drawn[ys[0], xs[0]])}, expected {int(want[ys[0], xs[0]])}")
            bad += 1
        elif not want.any() and drawn.any():
            print(f"{c['name']}: nothing expected, something drawn")
            bad += 1
    print(f"{len(cases) - bad} of {len(cases)} cases alike")
    sys.exit(1 if bad else 0)


main()
