"""Draws the screens of a patient display with Pillow and checks a grab of
them against the drawing, pixel for pixel.

Reads one JSON case from the file named by argv[1]:
  screens: [x, y, width, height] of each screen inside the grabbed window
  grid: study rows, study columns, series rows, series columns, image rows,
        image columns (the same format on every screen)
  selected: the selected study slot of each screen
  grab: the window as the X server shows it (PNG)
  out: a folder for engine_screens_expected.png and engine_screens_diff.png

On each screen, study cells are w / C - 1 by h / R - 1 at (c W, r H) with W
and H those sizes; series cells s / C - 1 by t / R - 1 inside them; image
cells a / C by b / R with no gap. The selected study's frame runs along the
outer edges of its outer series cells: each shown side of a cell is drawn as
the canvas draws it, its black shadow one pixel right and down, then the red
line, in the order left, right, top, bottom, each line without its last
point, clipped to its cell. Cells show no images here, so everything else
is black. Prints what differs and exits 1 when anything does.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

# The cell rectangles and edges of one screen as the widget tree's picture
# test draws them (no compiled copy left in the source tree).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../widgets/data'))
from widget_tree_picture_oracle import cells, draw_cell  # noqa: E402

RED = (255, 0, 0)


def framed_sides(grid, study):
    """The shown sides (left, right, top, bottom) of the selected study's
    cells, keyed by (series, value)."""
    sr, sc, er, ec, ir, ic = grid
    shown = {}

    def mark(series, side):
        for v in range(ir * ic):
            r, c = v // ic, v % ic
            if (side == 0 and c == 0) or (side == 1 and c == ic - 1) or (side == 2 and r == 0) or \
                    (side == 3 and r == ir - 1):
                shown.setdefault((series, v), [0, 0, 0, 0])[side] = 1

    for j in range(er):
        mark(j * ec, 0)
        mark(j * ec + ec - 1, 1)
    for i in range(ec):
        mark(i, 2)
        mark((er - 1) * ec + i, 3)
    return shown


def main():
    case = json.load(open(sys.argv[1]))
    grab = np.array(Image.open(case['grab']).convert('RGB'), dtype=np.int32)
    h, w = grab.shape[:2]
    expected = np.zeros((h, w, 3), dtype=np.int32)
    red_cells = 0
    for (sx, sy, sw, sh), selected in zip(case['screens'], case['selected']):
        shown = framed_sides(case['grid'], selected)
        for study, series, value, x, y, cw, ch in cells({'grid': case['grid'], 'width': sw, 'height': sh}):
            if study != selected:
                continue
            edges = draw_cell(cw, ch, shown.get((series, value), [0, 0, 0, 0]))
            expected[sy + y:sy + y + ch, sx + x:sx + x + cw][edges == 2] = RED
            red_cells += 1
    bad = (grab != expected).any(axis=2)
    Image.fromarray(expected.astype(np.uint8)).save(case['out'] + '/engine_screens_expected.png')
    diff = np.repeat((grab.mean(axis=2) // 3).astype(np.uint8)[:, :, None], 3, axis=2)
    diff[(expected == RED).all(axis=2)] = (128, 0, 0)
    diff[bad] = (255, 0, 255)
    Image.fromarray(diff).save(case['out'] + '/engine_screens_diff.png')

    red = (expected == RED).all(axis=2)
    print('window %dx%d: %d framed cells, %d red pixels drawn, %d on the screen, %d pixels differ'
          % (w, h, red_cells, int(red.sum()), int((grab == np.array(RED)).all(axis=2).sum()), int(bad.sum())))
    if bad.any():
        y, x = [int(v[0]) for v in np.nonzero(bad)]
        print('first at %d,%d: screen %s, drawn %s' % (x, y, tuple(grab[y, x]), tuple(expected[y, x])))
        sys.exit(1)


main()
