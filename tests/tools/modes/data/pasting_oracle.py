"""Builds the composite of an image pasting with numpy and compares it with
the station's.

Reads a JSON list of cases from the file named by argv[1]; prints one line per
case that differs and exits 1 when any does.

A case: name, type (0 int16, 1 uint16, 2 int8, 3 uint8), rows, columns,
row_shifts, column_shifts (millimetres), shift_index, row_spacing,
column_spacing, limit (the height of screen 0), images (raw files, host
order), and the station's composite (raw), width and height. With png set,
the composite is written as an 8-bit picture, its range stretched.

The rule: offsets are the summed shifts over the spacings, truncated toward
zero; the extent runs from the least offset (at most 10000) to the greatest
(at least 0) plus the image's size; image k lands at half resolution from
(offset - least) / 2, its even rows and columns; after the first, an image
covers only its first rows - rows / 2 rows (all of them for type 1) and keeps
the larger sample where one was written (for type 1 also over a written 0);
an image after the painted height reached the limit is not pasted.
"""
import json
import math
import sys

import numpy as np
from PIL import Image

DTYPES = {0: np.int16, 1: np.uint16, 2: np.int8, 3: np.uint8}
BACKGROUND = {0: -32768, 1: 0, 2: -128, 3: 0}


def expected(c):
    dtype = DTYPES[c["type"]]
    rows, cols = c["rows"], c["columns"]
    crow = np.cumsum(c["row_shifts"])
    ccol = np.cumsum(c["column_shifts"])
    roff = [math.trunc(crow[s] / c["row_spacing"]) for s in c["shift_index"]]
    coff = [math.trunc(ccol[s] / c["column_spacing"]) for s in c["shift_index"]]
    rmin, rmax = min([10000] + roff), max([0] + roff)
    cmin, cmax = min([10000] + coff), max([0] + coff)
    width, height = cmax + cols - cmin, rmax + rows - rmin
    out = np.full((height, width), BACKGROUND[c["type"]], dtype=dtype)
    written = np.zeros((height, width), dtype=bool)
    painted = 0
    pasted = 0
    for k, path in enumerate(c["images"]):
        if k > 0 and painted >= c["limit"]:
            break
        image = np.fromfile(path, dtype=dtype).reshape(rows, cols)
        last = rows if k == 0 or c["type"] == 1 else rows - rows // 2
        part = image[0:last:2, 0::2]
        r0, c0 = (roff[k] - rmin) // 2, (coff[k] - cmin) // 2
        target = out[r0:r0 + part.shape[0], c0:c0 + part.shape[1]]
        seen = written[r0:r0 + part.shape[0], c0:c0 + part.shape[1]]
        take = ~seen | (target < part)
        if c["type"] == 1:
            take |= target == 0
        target[take] = part[take]
        seen[:] = True
        if k == 0:
            painted = rows // 2
        elif roff[k] >= roff[k - 1]:
            painted += (roff[k] - roff[k - 1]) // 2
        pasted = k + 1
    return out, pasted


def main():
    failed = 0
    for c in json.load(open(sys.argv[1])):
        want, pasted = expected(c)
        got = np.fromfile(c["composite"], dtype=DTYPES[c["type"]])
        if (c["height"], c["width"]) != want.shape:
            print("%s: composite %d x %d, numpy's %d x %d" % (c["name"], c["width"], c["height"],
                                                             want.shape[1], want.shape[0]))
            failed = 1
            continue
        got = got.reshape(want.shape)
        bad = np.argwhere(got != want)
        if len(bad):
            r, col = bad[0]
            print("%s: %d pixels differ, first at row %d column %d: %d, numpy's %d"
                  % (c["name"], len(bad), r, col, got[r, col], want[r, col]))
            failed = 1
        if c.get("pasted", pasted) != pasted:
            print("%s: %d images pasted, numpy's %d" % (c["name"], c["pasted"], pasted))
            failed = 1
        if "png" in c:
            v = got.astype(np.float64)
            lo, hi = v.min(), v.max()
            Image.fromarray(((v - lo) * 255.0 / max(hi - lo, 1)).astype(np.uint8), "L").save(c["png"])
    return failed


if __name__ == "__main__":
    sys.exit(main())
