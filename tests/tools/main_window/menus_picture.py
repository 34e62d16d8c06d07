#!/usr/bin/env python3
"""Checks a grab of the screen with a menu showing, its first entry
highlighted: Pillow draws the entries' rectangles (as GetMenuItemRect gave
them) and the highlight must fill the first one exactly, every other entry
must hold dark text inside its rectangle, an entry marked 1 a status mark
in its check column (one marked 0 none), and the whole grab must match
the reviewed picture beside the test.

usage: menus_picture.py grab.png reviewed.png R,G,B marks x0,y0,x1,y1 ...
R,G,B is the highlight colour; marks one digit per entry; each rectangle
is in screen pixels (x1, y1 outside)."""
import os
import sys

from PIL import Image, ImageDraw

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reviewed_picture import compare_with_reviewed  # noqa: E402


def main():
    grab_path, reviewed_path, highlight, marks = sys.argv[1:5]
    highlight = tuple(int(v) for v in highlight.split(","))
    rects = [tuple(int(v) for v in r.split(",")) for r in sys.argv[5:]]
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
        # The check column's first pixels, left of where any text starts.
        mark_zone = [g[x, y] for y in range(y0, y1) for x in range(x0 + 1, x0 + 14)]
        has_mark = sum(1 for p in mark_zone if max(p) < 96) >= 10
        if has_mark != (marks[i] == "1"):
            problems.append("entry %d %s a status mark" % (i, "lacks" if marks[i] == "1" else "shows"))

    problems += compare_with_reviewed(grab, grab_path, reviewed_path)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
