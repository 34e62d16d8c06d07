"""Checks a picture of the main window with a docked or free tool window
against the one Pillow draws from the windows' rectangles.

Reads one JSON case from the file named by argv[1]:
  width, height: the main window, grabbed from its (0, 0)
  face: the main window's colour [r, g, b]
  cells: image cells shown [x, y, w, h], black while empty
  tool: the tool window's colour [r, g, b], which fills its client rectangle
  client: the tool's client rectangle [x, y, w, h] in the main window
  frame: the tool's whole rectangle [x, y, w, h] when it is free, else null;
         what lies in it outside the client rectangle is the frame port/
         draws, which only has to differ from the main window's colour
  grab: the X display as port_xshot wrote it (PNG), the main window at (0, 0)
  out, name: where <name>_expected.png and <name>_diff.png go

Every other pixel must equal the drawing. Prints what differs and exits 1
when anything does.
"""
import json
import sys

import numpy as np
from PIL import Image, ImageDraw


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    size = (case['width'], case['height'])
    expected = Image.new('RGB', size, tuple(case['face']))
    draw = ImageDraw.Draw(expected)
    for x, y, w, h in case['cells']:
        draw.rectangle([x, y, x + w - 1, y + h - 1], fill=(0, 0, 0))
    mask = Image.new('L', size, 255)
    if case['frame']:
        x, y, w, h = case['frame']
        ImageDraw.Draw(mask).rectangle([x, y, x + w - 1, y + h - 1], fill=0)
    x, y, w, h = case['client']
    draw.rectangle([x, y, x + w - 1, y + h - 1], fill=tuple(case['tool']))
    ImageDraw.Draw(mask).rectangle([x, y, x + w - 1, y + h - 1], fill=255)
    expected.save('%s/%s_expected.png' % (case['out'], case['name']))
    grab = np.asarray(Image.open(case['grab']).convert('RGB'), dtype=np.int16)[:size[1], :size[0]]
    want = np.asarray(expected, dtype=np.int16)
    if grab.shape != want.shape:
        print('the grab is %s, the drawing %s' % (grab.shape, want.shape))
        return 1
    checked = np.asarray(mask) > 0
    differs = np.any(grab != want, axis=2) & checked
    Image.fromarray((differs * 255).astype(np.uint8)).save('%s/%s_diff.png' % (case['out'], case['name']))
    count = int(differs.sum())
    if count:
        py, px = np.argwhere(differs)[0]
        print('%s: %d pixels differ; the first at (%d, %d): grab %s, drawing %s' %
              (case['name'], count, px, py, tuple(grab[py, px]), tuple(want[py, px])))
        return 1
    framed = ~checked
    if framed.any() and not np.any(np.any(grab != np.array(case['face']), axis=2) & framed):
        print('%s: no frame drawn around the free window' % case['name'])
        return 1
    print('%s: the main window equals the drawing: %d x %d, tool client %s' % (case['name'], size[0], size[1],
                                                                              case['client']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
