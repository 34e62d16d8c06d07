"""Checks the picture of a canvas painted through an 8-bit back bitmap
against dcm2pnm's rendering of its frame and a picture Pillow and numpy
draw of the rest: black, the selection frame and the marker icons.

Reads one JSON case from the file named by argv[1]:
  width, height: the canvas
  image: [x, y, w, h] where the frame lies on the canvas
  oracle: dcm2pnm's 8-bit PGM of the frame
  indexes: the back bitmap's palette indexes, width x height bytes, rows top first
  grab: the canvas as the screen shows it (PNG)
  inset: the frame's distance from the edges; the four sides are shown
  markers: [{"colour": PNG, "mask": PNG, "x": x, "y": y}, ...] in drawing order
  out: a folder for expected.png and diff.png

Inside the image each index must be the palette range table's entry for
dcm2pnm's grey within 1, and the screen must show that entry's colour.
Outside, the screen must equal the drawn picture. Prints what differs and
exits 1 when anything does.
"""
import json
import sys

import numpy as np
from PIL import Image, ImageDraw

# The twenty colours an 8-bit screen keeps (0-9, 246-255) and orange (10).
LOW = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (192, 220, 192), (166, 202, 240), (255, 126, 0)]
HIGH = [(255, 251, 240), (160, 160, 164), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
        (255, 0, 255), (0, 255, 255), (255, 255, 255)]
# Grey g shows through palette entry RANGE[g], 11..245.
RANGE = [int(0.9176470588235294 * g + 11.01) for g in range(256)]


def palette():
    p = [(0, 0, 0)] * 256
    for g in range(256):
        p[RANGE[g]] = (g, g, g)
    for i, c in enumerate(LOW):
        p[i] = c
    for i, c in enumerate(HIGH):
        p[246 + i] = c
    return np.array(p, dtype=np.int32)


def nearest(pal, rgb):
    """The entry a colour drawn into the bitmap takes: the nearest, the
    fixed entries first so that they win ties."""
    order = [i for i in range(256) if i < 10 or i >= 246] + [i for i in range(10, 246)]
    d = ((pal[order] - np.array(rgb)) ** 2).sum(axis=1)
    return order[int(np.argmin(d))]


def read_pgm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data[pos + 1:pos + 1 + w * h], dtype=np.uint8).reshape(h, w)


def main():
    case = json.load(open(sys.argv[1]))
    w, h = case['width'], case['height']
    ix, iy, iw, ih = case['image']
    pal = palette()

    # The picture outside the image, as indexes into the palette.
    drawn = Image.new('L', (w, h), 0)
    draw = ImageDraw.Draw(drawn)
    p = case['inset']
    r, b = w - p - 1, h - p - 1
    red = nearest(pal, (255, 0, 0))
    # Each side's line lies on its black shadow one pixel right and down; a
    # line leaves out its last point.
    for (x1, y1), (x2, y2) in [((p, p), (p, b)), ((r, p), (r, b)), ((p, p), (r, p)), ((p, b), (r, b))]:
        for dx, colour in ((1, 0), (0, red)):
            ex, ey = x2 - (x2 > x1), y2 - (y2 > y1)
            draw.line([(x1 + dx, y1 + dx), (ex + dx, ey + dx)], fill=colour)
    expected_index = np.array(drawn, dtype=np.int32)
    for m in case['markers']:
        colour = np.array(Image.open(m['colour']).convert('RGB'), dtype=np.int32)
        mask = np.array(Image.open(m['mask']).convert('L'))
        for y, x in zip(*np.nonzero(mask == 0)):
            cx, cy = m['x'] + x, m['y'] + y
            if 0 <= cx < w and 0 <= cy < h:
                expected_index[cy, cx] = nearest(pal, tuple(colour[y, x]))
    oracle = read_pgm(case['oracle'])
    expected_index[iy:iy + ih, ix:ix + iw] = np.array(RANGE)[oracle]

    index = np.fromfile(case['indexes'], dtype=np.uint8).reshape(h, w).astype(np.int32)
    grab = np.array(Image.open(case['grab']).convert('RGB'), dtype=np.int32)
    expected = pal[expected_index]
    inside = np.zeros((h, w), dtype=bool)
    inside[iy:iy + ih, ix:ix + iw] = True

    index_off = inside & (np.abs(index - expected_index) > 1)
    colour_off = inside & (grab != pal[index]).any(axis=2)
    outside_off = ~inside & (grab != expected).any(axis=2)
    bad = index_off | colour_off | outside_off

    Image.fromarray(expected.astype(np.uint8)).save(case['out'] + '/expected.png')
    diff = np.repeat((expected.mean(axis=2) // 3).astype(np.uint8)[:, :, None], 3, axis=2)
    diff[bad] = (255, 0, 0)
    Image.fromarray(diff).save(case['out'] + '/diff.png')

    worst = int(np.abs(index - expected_index)[inside].max())
    print('image: worst index difference %d, %d indexes off by more than 1, %d colours not their entry'
          % (worst, int(index_off.sum()), int(colour_off.sum())))
    print('outside: %d pixels differ' % int(outside_off.sum()))
    if bad.any():
        y, x = [int(v[0]) for v in np.nonzero(bad)]
        print('first at %d,%d: screen %s, index %d, expected %s (index %d)'
              % (x, y, tuple(grab[y, x]), index[y, x], tuple(expected[y, x]), expected_index[y, x]))
        sys.exit(1)


main()
