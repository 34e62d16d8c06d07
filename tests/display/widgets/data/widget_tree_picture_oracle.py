"""Checks the picture of a screen of blank image cells against the edges
Pillow draws from the rectangles the screen layout gives.

Reads one JSON case from the file named by argv[1]:
  width, height: the screen's area, at (0, 0)
  grid: study rows, study columns, series rows, series columns, image rows,
        image columns
  selected_study: the study whose outer series cells carry its box
  boxed_series: [study, series] of the series boxed on its own
  grab: the screen as the X server shows it (PNG)
  out: a folder for widget_tree_expected.png and widget_tree_diff.png

Study cells are w / C - 1 by h / R - 1 at (c W, r H); series cells s / C - 1
by t / R - 1 inside them; image cells a / C by b / R with no gap. A shown
side is drawn as the canvas draws it: its black shadow one pixel right and
down, then the red line, in the order left, right, top, bottom, each line
without its last point, clipped to its cell.

The red pixels of the grab must be exactly the drawn red ones, and the
drawn shadows black; in each cell whatever else is not black is its
message, which must be there and keep clear of the cell's border; outside
the cells everything is black. Prints what differs and exits 1 when
anything does.
"""
import json
import sys

import numpy as np
from PIL import Image, ImageDraw

RED = (255, 0, 0)


def cells(case):
    """Each image cell as (study, series, value, x, y, w, h)."""
    sr, sc, er, ec, ir, ic = case['grid']
    sw, sh = case['width'] // sc - 1, case['height'] // sr - 1
    for s in range(sr * sc):
        sx, sy = (s % sc) * sw, (s // sc) * sh
        ew, eh = sw // ec - 1, sh // er - 1
        for e in range(er * ec):
            ex, ey = sx + (e % ec) * ew, sy + (e // ec) * eh
            cw, ch = ew // ic, eh // ir
            for v in range(ir * ic):
                yield s, e, v, ex + (v % ic) * cw, ey + (v // ic) * ch, cw, ch


def sides(case):
    """The shown sides (left, right, top, bottom) of each cell, keyed by
    (study, series, value): the selected study's box on the outer edges of
    its outer series cells, the boxed series' on the outer edges of its
    cells."""
    sr, sc, er, ec, ir, ic = case['grid']
    shown = {}

    def mark(study, series, side):
        for v in range(ir * ic):
            r, c = v // ic, v % ic
            if (side == 0 and c == 0) or (side == 1 and c == ic - 1) or (side == 2 and r == 0) or \
                    (side == 3 and r == ir - 1):
                shown.setdefault((study, series, v), [0, 0, 0, 0])[side] = 1

    study = case['selected_study']
    for j in range(er):
        mark(study, j * ec, 0)
        mark(study, j * ec + ec - 1, 1)
    for i in range(ec):
        mark(study, i, 2)
        mark(study, (er - 1) * ec + i, 3)
    for side in range(4):
        mark(case['boxed_series'][0], case['boxed_series'][1], side)
    return shown


def draw_cell(w, h, shown):
    """The cell's edges as 0 (untouched), 1 (shadow) and 2 (red)."""
    picture = Image.new('L', (w, h), 0)
    draw = ImageDraw.Draw(picture)
    r, b = w - 1, h - 1
    lines = [((0, 0), (0, b)), ((r, 0), (r, b)), ((0, 0), (r, 0)), ((0, b), (r, b))]
    for on, ((x1, y1), (x2, y2)) in zip(shown, lines):
        if not on:
            continue
        ex, ey = x2 - (x2 > x1), y2 - (y2 > y1)
        for dx, value in ((1, 1), (0, 2)):
            draw.line([(x1 + dx, y1 + dx), (ex + dx, ey + dx)], fill=value)
    return np.array(picture)


def main():
    case = json.load(open(sys.argv[1]))
    w, h = case['width'], case['height']
    grab = np.array(Image.open(case['grab']).convert('RGB'), dtype=np.int32)[:h, :w]
    black = (grab == 0).all(axis=2)
    red = (grab == np.array(RED)).all(axis=2)
    edges = np.zeros((h, w), dtype=np.uint8)
    inside = np.zeros((h, w), dtype=bool)
    bad = np.zeros((h, w), dtype=bool)
    shown = sides(case)
    problems = []
    for study, series, value, x, y, cw, ch in cells(case):
        cell = draw_cell(cw, ch, shown.get((study, series, value), [0, 0, 0, 0]))
        edges[y:y + ch, x:x + cw] = cell
        inside[y:y + ch, x:x + cw] = True
        message = (cell == 0) & ~black[y:y + ch, x:x + cw]
        ys, xs = np.nonzero(message)
        where = 'cell %d/%d/%d at %d,%d' % (study, series, value, x, y)
        if len(xs) == 0:
            problems.append(where + ': no message')
        elif xs.min() < 2 or ys.min() < 2 or xs.max() > cw - 3 or ys.max() > ch - 3:
            problems.append(where + ': message at %d..%d, %d..%d reaches the border'
                            % (xs.min(), xs.max(), ys.min(), ys.max()))
            bad[y:y + ch, x:x + cw] |= message
    bad |= red != (edges == 2)
    bad |= (edges == 1) & ~black
    bad |= ~inside & ~black

    expected = np.zeros((h, w, 3), dtype=np.uint8)
    expected[edges == 2] = RED
    Image.fromarray(expected).save(case['out'] + '/widget_tree_expected.png')
    diff = np.repeat((grab.mean(axis=2) // 3).astype(np.uint8)[:, :, None], 3, axis=2)
    diff[edges == 2] = (128, 0, 0)
    diff[bad] = (255, 0, 255)
    Image.fromarray(diff).save(case['out'] + '/widget_tree_diff.png')

    print('red: %d drawn, %d on the screen, %d pixels differ; cells with a message: %d of %d'
          % (int((edges == 2).sum()), int(red.sum()), int(bad.sum()),
             sum(1 for _ in cells(case)) - sum(1 for p in problems if p.endswith('no message')),
             sum(1 for _ in cells(case))))
    for p in problems[:10]:
        print(p)
    if bad.any():
        y, x = [int(v[0]) for v in np.nonzero(bad)]
        print('first at %d,%d: screen %s, drawn %d' % (x, y, tuple(grab[y, x]), edges[y, x]))
    if bad.any() or problems:
        sys.exit(1)


if __name__ == '__main__':
    main()
