#!/usr/bin/env python3
"""Checks a grab of the scroll dialog: the flat fills of the scroll bar's
parts, drawn by Pillow from the rectangles the bar reports, must equal the
grab pixel for pixel; the whole grab must match the reviewed picture kept
beside the test (at most 1% of pixels off by more than 32 in a channel).

usage: scroll_picture.py grab.png parts.txt reviewed.png out_folder
parts.txt: "face R G B", "highlight R G B", and "left|right|thumb|track x0 y0
x1 y1" in the grab's pixels (x1, y1 outside). Pillow's drawing of the fills is
left in out_folder as scroll_dialog_fills.png."""
import os
import sys

from PIL import Image, ImageDraw

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reviewed_picture import compare_with_reviewed  # noqa: E402


def read_parts(path):
    parts = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if fields:
                parts[fields[0]] = tuple(int(v) for v in fields[1:])
    return parts


def main():
    grab_path, parts_path, reviewed_path, out_folder = sys.argv[1:5]
    grab = Image.open(grab_path).convert("RGB")
    parts = read_parts(parts_path)
    face, highlight = parts["face"], parts["highlight"]

    # What the bar fills flat: the track around the thumb, and inside their
    # raised edges (2 pixels) the thumb and the arrows, less the arrows' glyphs.
    fills = Image.new("RGBA", grab.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(fills)
    clear = (0, 0, 0, 0)

    def box(x0, y0, x1, y1, colour):
        if x1 > x0 and y1 > y0:
            draw.rectangle([x0, y0, x1 - 1, y1 - 1], fill=colour)

    x0, y0, x1, y1 = parts["track"]
    box(x0, y0, x1, y1, highlight + (255,))
    x0, y0, x1, y1 = parts["thumb"]
    box(x0, y0, x1, y1, clear)
    box(x0 + 2, y0 + 2, x1 - 2, y1 - 2, face + (255,))
    for arrow in ("left", "right"):
        x0, y0, x1, y1 = parts[arrow]
        box(x0 + 2, y0 + 2, x1 - 2, y1 - 2, face + (255,))
        cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
        box(cx - 3, cy - 4, cx + 3, cy + 5, clear)
    fills.save(os.path.join(out_folder, "scroll_dialog_fills.png"))

    problems = []
    checked = 0
    g, r = grab.load(), fills.load()
    for y in range(grab.size[1]):
        for x in range(grab.size[0]):
            if r[x, y][3] == 0:
                continue
            checked += 1
            if g[x, y] != r[x, y][:3] and len(problems) < 5:
                problems.append("(%d, %d) is %s, not %s" % (x, y, g[x, y], r[x, y][:3]))
    if checked < 50:
        problems.append("only %d flat pixels: the parts do not look right" % checked)

    problems += compare_with_reviewed(grab, grab_path, reviewed_path)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
