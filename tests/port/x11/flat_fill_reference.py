#!/usr/bin/env python3
"""Checks rectangles that controls reported against a grabbed picture of them.

Pillow fills each "flat" rectangle with its colour on a copy of the picture;
the copy must equal the picture there, so the control drew exactly that fill.
Each "edge" rectangle's one-pixel ring outside it must hold no pixel of its
colour, so the fill ends where the control said it does.

usage: flat_fill_reference.py picture.png rects.txt reference.png
rects.txt lines: "flat|edge x0 y0 x1 y1 rrggbb name" (x1 and y1 exclusive).
The copy with every flat rectangle filled is written to reference.png."""
import sys

from PIL import Image, ImageChops, ImageDraw


def main():
    picture_path, rects_path, reference_path = sys.argv[1:4]
    picture = Image.open(picture_path).convert("RGB")
    reference = picture.copy()
    draw = ImageDraw.Draw(reference)
    width, height = picture.size
    pixels = picture.load()
    failures = []
    with open(rects_path) as f:
        rows = [line.split(maxsplit=6) for line in f if line.strip()]
    for kind, x0, y0, x1, y1, colour, name in rows:
        x0, y0, x1, y1 = int(x0), int(y0), int(x1), int(y1)
        rgb = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        if x1 <= x0 or y1 <= y0:
            failures.append(f"{name}: empty rectangle {x0},{y0} {x1},{y1}")
            continue
        if kind == "flat":
            draw.rectangle([x0, y0, x1 - 1, y1 - 1], fill=rgb)
            box = (x0, y0, x1, y1)
            diff = ImageChops.difference(picture.crop(box), reference.crop(box)).getbbox()
            if diff:
                dx, dy = x0 + diff[0], y0 + diff[1]
                failures.append(f"{name}: ({dx},{dy}) is {pixels[dx, dy]}, not the fill {rgb}")
        else:
            ring = [(x, y0 - 1) for x in range(x0 - 1, x1 + 1)] + [(x, y1) for x in range(x0 - 1, x1 + 1)]
            ring += [(x0 - 1, y) for y in range(y0, y1)] + [(x1, y) for y in range(y0, y1)]
            inside = [p for p in ring if 0 <= p[0] < width and 0 <= p[1] < height]
            same = [p for p in inside if pixels[p] == rgb]
            if not inside or same:
                failures.append(f"{name}: the fill {rgb} goes on past its edge at {same[:3]}")
    reference.save(reference_path)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
