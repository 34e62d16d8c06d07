#!/usr/bin/env python3
"""Checks a grab of a dialog against the reviewed picture kept beside the
test (at most 1% of pixels off by more than 32 in a channel) and, given a
control's rectangle, that the control is there: its one-pixel border drawn in
one colour that is not the dialog's face, the face colour inside and its name
written there.

usage: dialogs_picture.py grab.png reviewed.png [x0 y0 x1 y1 R G B]
The rectangle is in the grab's pixels (x1, y1 outside); R G B is the face
colour."""
import os
import sys

from PIL import Image

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reviewed_picture import compare_with_reviewed  # noqa: E402


def check_control(grab, x0, y0, x1, y1, face):
    problems = []
    g = grab.load()
    w, h = grab.size
    if not (0 <= x0 < x1 <= w and 0 <= y0 < y1 <= h):
        return ["the control's rectangle %s is not inside the grab %s" % ((x0, y0, x1, y1), grab.size)]
    border = g[x0, y0]
    if border == face:
        problems.append("no border at the control's corner (%d, %d)" % (x0, y0))
    outline = [(x, y0) for x in range(x0, x1)] + [(x, y1 - 1) for x in range(x0, x1)] + \
              [(x0, y) for y in range(y0, y1)] + [(x1 - 1, y) for y in range(y0, y1)]
    wrong = [p for p in outline if g[p] != border]
    if wrong:
        problems.append("%d border pixels are not %s, the first %s is %s" % (len(wrong), border, wrong[0], g[wrong[0]]))
    # Inside: the face colour, and the control's name in dark letters.
    inside = [g[x, y] for y in range(y0 + 1, y1 - 1) for x in range(x0 + 1, x1 - 1)]
    flat = sum(1 for p in inside if p == face)
    if flat * 10 < len(inside) * 9:
        problems.append("only %d of %d pixels inside the control are the face colour" % (flat, len(inside)))
    dark = sum(1 for p in inside if max(p) < 96)
    if dark < 20:
        problems.append("only %d dark pixels inside the control: its name is not written" % dark)
    return problems


def main():
    grab_path, reviewed_path = sys.argv[1:3]
    grab = Image.open(grab_path).convert("RGB")
    problems = []
    if len(sys.argv) == 10:
        x0, y0, x1, y1, r, g, b = (int(v) for v in sys.argv[3:10])
        problems += check_control(grab, x0, y0, x1, y1, (r, g, b))

    problems += compare_with_reviewed(grab, grab_path, reviewed_path)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
