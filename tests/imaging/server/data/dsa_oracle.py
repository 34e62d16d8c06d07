"""Checks mask shifts and subtracted frames against numpy.

Reads a JSON list of cases from the file named by argv[1]; prints one line per
case that differs and exits 1 when any does.

A case: name, bits (8 or 16), rows, columns, and
  shift:    input (raw frame), h, v, output (raw frame)
  subtract: contrast, mask (raw frames), percentage, bits_stored, h, v (the
            mask's shift first), output
Raw frames are samples in host (little-endian) order. With png set, the
output and numpy's are written side by side (ours left) as an 8-bit picture.
"""
import json
import math
import sys

import numpy as np
from PIL import Image


def read(path, c):
    dtype = np.uint8 if c["bits"] == 8 else np.uint16
    return np.fromfile(path, dtype=dtype).reshape(c["rows"], c["columns"]).astype(np.int64)


def split(shift, extent):
    a = abs(shift)
    if not a < extent - 1:
        return None
    whole = int(a)
    f = a - whole
    return whole, int(math.floor((1 - f) * 4096 + 0.5)), int(math.floor(f * 4096 + 0.5))


def weighted(near, far, wn, wf, top):
    return np.minimum((near * wn + far * wf) // 4096, top)


def shift_columns(a, h, top):
    """The columns h reaches, interpolated; the first of them; or None."""
    s = split(h, a.shape[1])
    if s is None:
        return None, 0
    whole, wn, wf = s
    c = a.shape[1]
    n = c - whole - 1
    if h > 0:
        x = np.arange(whole + 1, c)
        return weighted(a[:, x - whole], a[:, x - whole - 1], wn, wf, top), whole + 1
    x = np.arange(0, n)
    return weighted(a[:, x + whole], a[:, x + whole + 1], wn, wf, top), 0


def shift(a, h, v, top):
    out = a.copy()
    rows = a.shape[0]
    if v == 0:
        cols, first = shift_columns(a, h, top)
        if cols is not None:
            out[:, first:first + cols.shape[1]] = cols
        return out
    sv = split(v, rows)
    if h == 0:
        if sv is None:
            return out
        whole, wn, wf = sv
        if v > 0:
            y = np.arange(0, rows - whole - 1)
            out[y] = weighted(a[y + whole], a[y + whole + 1], wn, wf, top)
        else:
            y = np.arange(whole + 1, rows)
            out[y] = weighted(a[y - whole], a[y - whole - 1], wn, wf, top)
        return out
    cols, first = shift_columns(a, h, top)
    if cols is None or sv is None:
        return out
    whole, wn, wf = sv
    n = cols.shape[1]
    if v > 0:
        y = np.arange(0, rows - whole - 1)
        out[y, first:first + n] = weighted(cols[y + whole], cols[y + whole + 1], wn, wf, top)
    else:
        y = np.arange(whole + 1, rows)
        out[y, first:first + n] = weighted(cols[y - whole], cols[y - whole - 1], wn, wf, top)
    return out


def subtract(contrast, mask, percentage, top):
    k = percentage * 0.01
    c = 1.0 / (1.0 + k)
    v = c * (contrast - k * mask) + c * k * top
    return np.clip(np.trunc(v), 0, top).astype(np.int64)


def expected(c):
    top = 255 if c["bits"] == 8 else 65535
    if c["kind"] == "shift":
        return shift(read(c["input"], c), c["h"], c["v"], top)
    mask = shift(read(c["mask"], c), c["h"], c["v"], top)
    stored = c["bits_stored"]
    largest = 255 if c["bits"] == 8 else ((1 << stored) - 1 if 10 < stored <= 16 else 1023)
    return subtract(read(c["contrast"], c), mask, c["percentage"], largest)


def picture(ours, numpys, path):
    both = np.concatenate([ours, numpys], axis=1).astype(np.float64)
    top = max(both.max(), 1)
    Image.fromarray((both * 255.0 / top).astype(np.uint8)).save(path)


def main():
    cases = json.load(open(sys.argv[1]))
    bad = 0
    for c in cases:
        ours = read(c["output"], c)
        numpys = expected(c)
        if c.get("png"):
            picture(ours, numpys, c["png"])
        diff = np.argwhere(ours != numpys)
        if len(diff):
            y, x = diff[0]
            print("%s: %d samples differ, first at row %d column %d: ours %d, numpy %d"
                  % (c["name"], len(diff), y, x, ours[y, x], numpys[y, x]))
            bad = 1
    sys.exit(bad)


main()
