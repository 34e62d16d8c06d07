#!/usr/bin/env python3
"""Checks the web browser's pictures.

usage: html_picture.py boxes grab.png boxes.txt out_folder
  boxes.txt: "x y w h border R G B fill R G B" a line (the page's absolutely
  placed boxes over white); Pillow draws them, the drawing is left in
  out_folder as <grab>_pillow.png, and it must equal the grab pixel for pixel.
usage: html_picture.py reviewed grab.png reviewed.png
  the grab against the reviewed picture (at most 1% of pixels off by over 32).
usage: html_picture.py jpeg out.jpg
  writes the report page's picture: a 64 x 48 gradient."""
import os
import sys

from PIL import Image, ImageDraw

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reviewed_picture import compare_with_reviewed  # noqa: E402


def boxes(grab_path, boxes_path, out):
    grab = Image.open(grab_path).convert("RGB")
    drawn = Image.new("RGB", grab.size, (255, 255, 255))
    d = ImageDraw.Draw(drawn)
    with open(boxes_path) as f:
        for line in f:
            v = [int(t) for t in line.split()]
            if not v:
                continue
            x, y, w, h, b = v[:5]
            border, fill = tuple(v[5:8]), tuple(v[8:11])
            if b:
                d.rectangle([x, y, x + w - 1, y + h - 1], fill=border)
            d.rectangle([x + b, y + b, x + w - 1 - b, y + h - 1 - b], fill=fill)
    name = os.path.splitext(os.path.basename(grab_path))[0]
    drawn.save(os.path.join(out, name + "_pillow.png"))
    a, g = drawn.load(), grab.load()
    off = [(x, y) for y in range(grab.size[1]) for x in range(grab.size[0]) if a[x, y] != g[x, y]]
    if off:
        x, y = off[0]
        print("%d pixels differ from Pillow's drawing; the first at %d,%d: %s, Pillow %s" %
              (len(off), x, y, g[x, y], a[x, y]))
        return 1
    return 0


def main(argv):
    if argv[1] == "boxes":
        return boxes(argv[2], argv[3], argv[4])
    if argv[1] == "reviewed":
        problems = compare_with_reviewed(Image.open(argv[2]).convert("RGB"), argv[2], argv[3])
        for p in problems:
            print(p)
        return 1 if problems else 0
    if argv[1] == "jpeg":
        img = Image.new("RGB", (64, 48))
        img.putdata([(x * 4, y * 5, 128) for y in range(48) for x in range(64)])
        img.save(argv[2], quality=95)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
