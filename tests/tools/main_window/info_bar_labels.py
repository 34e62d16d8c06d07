#!/usr/bin/env python3
"""Checks the info bar's labels in a grab of the screen: each label's text
must show whole inside its rectangle. Pillow renders the text alone with
the label's face file at its pixel size; the grab's dark ink inside the
rectangle must be as wide and as high as Pillow's (within the hinting's
few pixels) and keep clear of the rectangle's right edge, where a text
drawn wider than its label is cut (one drawn taller loses its lower part).

usage: info_bar_labels.py grab.png label...
each label is "x0,y0,x1,y1,pixels,face,text" (the rectangle in screen
pixels, x1 and y1 outside; pixels the em height; face the font file; text
the rest, commas and all)."""
import sys

from PIL import Image, ImageFont

sys.dont_write_bytecode = True  # nothing written beside the sources


def ink_box(grab, x0, y0, x1, y1):
    g = grab.load()
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if max(g[x, y]) < 96:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def main():
    grab = Image.open(sys.argv[1]).convert("RGB")
    problems = []
    for label in sys.argv[2:]:
        x0, y0, x1, y1, pixels, face, text = label.split(",", 6)
        x0, y0, x1, y1, pixels = int(x0), int(y0), int(x1), int(y1), int(pixels)
        font = ImageFont.truetype(face, pixels)
        left, top, right, bottom = font.getbbox(text)
        want_w, want_h = right - left, bottom - top
        box = ink_box(grab, x0, y0, x1, y1)
        if box is None:
            problems.append("%r: no ink in its label %s" % (text, (x0, y0, x1, y1)))
            continue
        got_w, got_h = box[2] - box[0], box[3] - box[1]
        slack = 2 + len(text) // 4
        if abs(got_w - want_w) > slack:
            problems.append("%r: %d pixels of ink across, Pillow draws %d (at %d pixels)" %
                            (text, got_w, want_w, pixels))
        if abs(got_h - want_h) > 2:
            problems.append("%r: %d pixels of ink high, Pillow draws %d" % (text, got_h, want_h))
        if box[2] >= x1:
            problems.append("%r: its ink %s reaches the label's edge %s" % (text, box, (x0, y0, x1, y1)))
    for p in problems:
        print(p)
    if not problems:
        print("the info bar's %d labels show whole" % (len(sys.argv) - 2))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
