"""Checks the picture of the station's main window against the one Pillow
draws from the window and its screens' image areas.

Reads one JSON case from the file named by argv[1]:
  width, height: the X screen, which the main window covers from (0, 0)
  face: the window's own colour [r, g, b]
  areas: the screens' image areas [x, y, w, h], black until images show
  skip: rectangles [x, y, w, h] not compared (the bars, which the toolbar
    layer's own picture test checks); none when missing
  grab: the X screen as port_xshot wrote it (PNG)
  out: a folder for main_window_expected.png and main_window_diff.png

The grab must equal the drawing pixel for pixel. Prints what differs and
exits 1 when anything does.
"""
import json
import sys

import numpy as np
from PIL import Image, ImageDraw


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    expected = Image.new('RGB', (case['width'], case['height']), tuple(case['face']))
    draw = ImageDraw.Draw(expected)
    for x, y, w, h in case['areas']:
        draw.rectangle([x, y, x + w - 1, y + h - 1], fill=(0, 0, 0))
    expected.save(case['out'] + '/main_window_expected.png')
    grab = np.asarray(Image.open(case['grab']).convert('RGB'), dtype=np.int16)
    want = np.asarray(expected, dtype=np.int16)
    if grab.shape != want.shape:
        print('the grab is %s, the drawing %s' % (grab.shape, want.shape))
        return 1
    differs = np.any(grab != want, axis=2)
    for x, y, w, h in case.get('skip', []):
        differs[y:y + h, x:x + w] = False
    Image.fromarray((differs * 255).astype(np.uint8)).save(case['out'] + '/main_window_diff.png')
    count = int(differs.sum())
    if count:
        y, x = np.argwhere(differs)[0]
        print('%d pixels differ; the first at (%d, %d): grab %s, drawing %s' %
              (count, x, y, tuple(grab[y, x]), tuple(want[y, x])))
        return 1
    print('the main window equals the drawing: %d x %d, %d areas' % (case['width'], case['height'],
                                                                    len(case['areas'])))
    return 0


if __name__ == '__main__':
    sys.exit(main())
