#!/usr/bin/env python3
"""Checks a grab of the screen with a menu showing, its first entry
highlighted: Pillow draws the entries' rectangles (as GetMenuItemRect gave
them) and the highlight must fill the first one exactly, every other entry
must hold dark text inside its rectangle, an entry with a status mark the
graphics library's picture of it whole in the middle of its check column
(the picture two pixels in from the entry's left, its cyan the face
colour), one without a mark nothing dark there, and the whole grab must
match the reviewed picture beside the test.

usage: menus_picture.py grab.png reviewed.png R,G,B R,G,B pictures marks x0,y0,x1,y1 ...
the colours are the highlight's and the face's; pictures the graphics
library's picture folder; marks the status picture's number per entry, 0
for none, separated by commas; each rectangle is in screen pixels (x1, y1
outside)."""
import os
import sys

from PIL import Image, ImageDraw

# Where a menu puts an entry's picture: its check column is the picture's
# width and four more, the picture in its middle.
CHECK_MARGIN = 2

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reviewed_picture import compare_with_reviewed  # noqa: E402


def main():
    grab_path, reviewed_path, highlight, face, pictures, marks = sys.argv[1:7]
    highlight = tuple(int(v) for v in highlight.split(","))
    face = tuple(int(v) for v in face.split(","))
    marks = [int(v) for v in marks.split(",")]
    rects = [tuple(int(v) for v in r.split(",")) for r in sys.argv[7:]]
    grab = Image.open(grab_path).convert("RGB")
    g = grab.load()
    problems = []

    # The first entry's rectangle drawn by Pillow against the highlight's pixels
    # around the menu.
    left = min(r[0] for r in rects) - 8
    top = min(r[1] for r in rects) - 8
    right = max(r[2] for r in rects) + 8
    bottom = max(r[3] for r in rects) + 8
    drawn = Image.new("1", grab.size, 0)
    x0, y0, x1, y1 = rects[0]
    ImageDraw.Draw(drawn).rectangle([x0, y0, x1 - 1, y1 - 1], fill=1)
    d = drawn.load()
    lit = [(x, y) for y in range(max(top, 0), min(bottom, grab.size[1]))
           for x in range(max(left, 0), min(right, grab.size[0])) if g[x, y] == highlight]
    outside = [p for p in lit if not d[p]]
    if outside:
        problems.append("%d highlighted pixels outside the first entry's rectangle %s, the first at %s" %
                        (len(outside), rects[0], outside[0]))
    area = (x1 - x0) * (y1 - y0)
    if len(lit) * 2 < area:
        problems.append("only %d of the first entry's %d pixels are highlighted" % (len(lit), area))
    for edge in [(x0, y0), (x1 - 1, y0), (x0, y1 - 1), (x1 - 1, y1 - 1)]:
        if g[edge] != highlight:
            problems.append("the first entry's corner %s is %s, not the highlight" % (edge, g[edge]))

    for i, (x0, y0, x1, y1) in enumerate(rects[1:], 1):
        inside = [g[x, y] for y in range(y0, y1) for x in range(x0, x1)]
        if sum(1 for p in inside if max(p) < 96) < 20:
            problems.append("entry %d %s holds no text" % (i, rects[i]))
    for i, (x0, y0, x1, y1) in enumerate(rects):
        if not marks[i]:
            # The check column's first pixels, left of where any text starts.
            mark_zone = [g[x, y] for y in range(y0, y1) for x in range(x0 + 1, x0 + 14)]
            if sum(1 for p in mark_zone if max(p) < 96) >= 10:
                problems.append("entry %d shows a status mark" % i)
            continue
        picture = Image.open(os.path.join(pictures, "bitmap.%d.png" % marks[i])).convert("RGB")
        w, h = picture.size
        if h > y1 - y0:
            problems.append("entry %d %s is lower than its picture %d (%d high)" % (i, rects[i], marks[i], h))
            continue
        px, py = x0 + CHECK_MARGIN, y0 + (y1 - y0 - h) // 2
        want = picture.load()
        for y in range(h):
            for x in range(w):
                expected = face if want[x, y] == (0, 255, 255) else want[x, y]
                if g[px + x, py + y] != expected:
                    problems.append("entry %d: its status picture %d differs first at (%d, %d): %s, not %s" %
                                    (i, marks[i], px + x, py + y, g[px + x, py + y], expected))
                    break
            else:
                continue
            break

    problems += compare_with_reviewed(grab, grab_path, reviewed_path)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
