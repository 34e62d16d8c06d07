#!/usr/bin/env python3
"""Checks a grabbed picture of drawn shapes against Pillow's rendering of the
same polylines: every pixel Pillow draws must have a drawn pixel within one
pixel, and every drawn pixel outside the text boxes a Pillow pixel within one.

usage: stroke_reference.py picture.png strokes.txt masks.txt reference.png
strokes.txt: one polyline a line, "x,y x,y ..."; masks.txt: "x y w h" lines.
The reference rendering is written to reference.png."""
import sys

from PIL import Image, ImageDraw


def read_lines(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def near(points, x, y):
    return any((x + dx, y + dy) in points for dx in (-1, 0, 1) for dy in (-1, 0, 1))


def main():
    picture_path, strokes_path, masks_path, reference_path = sys.argv[1:5]
    picture = Image.open(picture_path).convert("RGB")
    width, height = picture.size
    reference = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(reference)
    for fields in read_lines(strokes_path):
        points = [tuple(int(v) for v in p.split(",")) for p in fields]
        if len(points) >= 2:
            draw.line(points, fill=255, width=1)
        elif points:
            draw.point(points, fill=255)
    reference.save(reference_path)
    masks = [tuple(int(v) for v in fields) for fields in read_lines(masks_path)]

    drawn = set()
    expected = set()
    pixels = picture.load()
    ref = reference.load()
    for y in range(height):
        for x in range(width):
            if pixels[x, y] != (0, 0, 0):
                drawn.add((x, y))
            if ref[x, y]:
                expected.add((x, y))

    def masked(x, y):
        return any(mx <= x < mx + mw and my <= y < my + mh for mx, my, mw, mh in masks)

    missing = sorted(p for p in expected if not near(drawn, *p))
    extra = sorted(p for p in drawn if not masked(*p) and not near(expected, *p))
    if missing or extra:
        print("strokes differ: %d reference pixels with no drawn pixel near (first %s), "
              "%d drawn pixels with no reference pixel near (first %s)"
              % (len(missing), missing[:1], len(extra), extra[:1]))
        return 1
    if not expected:
        print("no strokes to compare")
        return 1
    print("strokes agree: %d reference pixels, %d drawn" % (len(expected), len(drawn)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
