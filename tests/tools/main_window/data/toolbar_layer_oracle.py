"""Checks the picture of the main window's toolbar layer: the status bar's
pane edges where the pane widths' arithmetic puts them, and everything
else against a reviewed picture.

Reads one JSON case from the file named by argv[1]:
  grab: the X screen as port_xshot wrote it (PNG)
  bar: the status bar [x, y, w, h] on the screen
  screens: the number of screens the bar serves
  fractions: the ten panes' width fractions of a screen
  borders: the bar control's [horizontal, vertical, spacing]
  pane_edge: what the class library adds on each side of a pane
  shadow, highlight: the sunken edge's colours [r, g, b]
  face: the button face's colour [r, g, b]
  pictures: the graphics library's picture folder
  reviewed: the reviewed picture (PNG)
  out: a folder for toolbar_layer_panes.png, the drawn edges

The panes' edges are drawn by Pillow from the arithmetic and must equal
the grab's on every pane but the first (its indicators); the label
pictures of panes 1, 3 and 5 (bitmap.483.png to bitmap.485.png, their
cyan the face colour) must lie whole and unstretched in the middle of
their panes, pixel for pixel; at most 1% of the other pixels may differ
from the reviewed picture by more than 32 in a channel. Prints what
differs and exits 1 when anything does.
"""
import json
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from reviewed_picture import compare_with_reviewed  # noqa: E402


def pane_rects(case):
    bx, by, bw, bh = case['bar']
    horizontal, vertical, spacing = case['borders']
    n = case['screens']
    available = np.int32(bw // n - int((10 - 0.5) * spacing * 2))
    widths = []
    for _ in range(n):
        used = 0
        for p, f in enumerate(case['fractions']):
            w = int(np.float32(available) * np.float32(f))
            if p == 9:
                w = int(available) - used
            used += w + 4
            widths.append(max(w, 0))
    rects = []
    x = horizontal
    left = horizontal
    for w in widths:
        right = x + w + 2 * case['pane_edge']
        rects.append((bx + left, by + vertical, bx + right, by + bh))
        x = right + spacing
        left = right + spacing
    return rects


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    grab_image = Image.open(case['grab']).convert('RGB')
    grab = np.asarray(grab_image, dtype=np.int16)
    rects = pane_rects(case)
    drawn = Image.new('RGB', grab_image.size, (0, 0, 0))
    draw = ImageDraw.Draw(drawn)
    shadow, highlight = tuple(case['shadow']), tuple(case['highlight'])
    for left, top, right, bottom in rects:
        draw.line([(left, top), (right - 1, top)], fill=shadow)
        draw.line([(left, top), (left, bottom - 1)], fill=shadow)
        draw.line([(left, bottom - 1), (right - 1, bottom - 1)], fill=highlight)
        draw.line([(right - 1, top), (right - 1, bottom - 1)], fill=highlight)
    drawn.save(case['out'] + '/toolbar_layer_panes.png')
    want = np.asarray(drawn, dtype=np.int16)
    failures = []
    # Pane 0 lies under its indicators.
    for i, (left, top, right, bottom) in enumerate(rects):
        if i % 10 == 0:
            continue
        for x in (left, right - 1):
            column = grab[top + 1:bottom - 1, x]
            if not np.array_equal(column, want[top + 1:bottom - 1, x]):
                failures.append('pane %d: the edge at x %d is %s, the drawing %s' %
                                (i, x, tuple(column[0]), tuple(want[top + 1, x])))
    face = tuple(case['face'])
    for i, (left, top, right, bottom) in enumerate(rects):
        if i % 10 not in (1, 3, 5):
            continue
        number = 483 + (i % 10 - 1) // 2
        picture = Image.open(os.path.join(case['pictures'], 'bitmap.%d.png' % number)).convert('RGB')
        w, h = picture.size
        if w > right - left or h > bottom - top:
            failures.append('pane %d: picture %d of %d x %d does not fit the pane' % (i, number, w, h))
            continue
        want_picture = np.asarray(picture, dtype=np.int16).copy()
        cyan = np.all(want_picture == (0, 255, 255), axis=2)
        want_picture[cyan] = face
        x, y = (left + right - w) // 2, (top + bottom - h) // 2
        got = grab[y:y + h, x:x + w]
        if not np.array_equal(got, want_picture):
            dy, dx = np.argwhere(np.any(got != want_picture, axis=2))[0]
            failures.append('pane %d: picture %d at (%d, %d) differs first at (%d, %d): %s, not %s' %
                            (i, number, x, y, x + dx, y + dy, tuple(got[dy, dx]), tuple(want_picture[dy, dx])))
    failures += compare_with_reviewed(grab_image, case['grab'], case['reviewed'])
    for line in failures:
        print(line)
    if failures:
        return 1
    print('the toolbar layer equals its drawing: %d panes, %d pane edges, %d pictures' %
          (len(rects), 2 * 9 * case['screens'], 3 * case['screens']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
