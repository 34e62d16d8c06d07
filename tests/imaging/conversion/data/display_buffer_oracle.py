"""Checks collimated and resampled planes against numpy.

Reads a JSON list of cases from the file named by argv[1]; prints one line per
case that differs and exits 1 when any does.

Every case: name, kind, type ("u8", "s8", "u16" or "s16"), fill (the fill
value), input and output (raw planes in host order), png (optional: ours left
of numpy's, as an 8-bit picture).
  collimate: rows, columns, x1, y1, x2, y2 (the plane's pixels), angle. Turned
      by 0 the copied rectangle is exact (corners within 0..columns and
      0..rows); turned otherwise every copied pixel lies within a pixel of the
      exact turned rectangle, every pixel more than a pixel inside it is
      copied, and the rows above and below it are filled (the rectangle's
      corners truncated toward zero, as the kernel takes them).
  resample: rows, columns, row_length (the window), out_rows, out_columns,
      scale, rotation, scale_type (0 replication, 1 bilinear); within one of
      numpy's value everywhere.
"""
import json
import math
import sys

import numpy as np
from PIL import Image

TYPES = {"u8": np.uint8, "s8": np.int8, "u16": np.uint16, "s16": np.int16}


def read(path, c, rows, columns, length=None):
    a = np.fromfile(path, dtype=TYPES[c["type"]]).astype(np.int64)
    length = length or columns
    return a.reshape(-1, length)[:rows, :columns]


def corners(c):
    """The turned rectangle's corners, truncated as the kernel truncates them."""
    theta = -float(np.float32(c["angle"])) * 3.14159265358979 / 180
    x1, y1 = c["x1"], c["y1"]
    dx, dy = c["x2"] - x1, c["y2"] - y1
    s, k = math.sin(theta), math.cos(theta)
    exact = [(x1, y1), (x1 - dy * s, y1 + dy * k), (x1 + dx * k - dy * s, y1 + dx * s + dy * k), (x1 + dx * k, y1 + dx * s)]
    return [(math.trunc(x), math.trunc(y)) for x, y in exact]


def inside_by(poly, xs, ys):
    """The least signed distance of each point inside the convex polygon's edges."""
    area = sum(poly[i][0] * poly[(i + 1) % 4][1] - poly[(i + 1) % 4][0] * poly[i][1] for i in range(4))
    sign = 1 if area > 0 else -1
    least = np.full(xs.shape, np.inf)
    for i in range(4):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % 4]
        length = math.hypot(bx - ax, by - ay)
        if length == 0:
            continue
        d = sign * ((bx - ax) * (ys - ay) - (by - ay) * (xs - ax)) / length
        least = np.minimum(least, d)
    return least


def check_collimate(c, ours, src):
    rows, columns, fill = c["rows"], c["columns"], c["fill"]
    if c["angle"] == 0:
        x1, x2 = sorted((c["x1"], c["x2"]))
        y1, y2 = sorted((c["y1"], c["y2"]))
        x1, x2 = np.clip([x1, x2], 0, columns)
        y1, y2 = np.clip([y1, y2], 0, rows)
        want = np.full_like(src, fill)
        want[y1:y2, x1:x2] = src[y1:y2, x1:x2]
        diff = np.argwhere(ours != want)
        return want, ("%d pixels differ, first at %s" % (len(diff), diff[0])) if len(diff) else ""
    poly = corners(c)
    ys, xs = np.mgrid[0:rows, 0:columns]
    depth = inside_by(poly, xs.astype(np.float64), ys.astype(np.float64))
    want = np.where(depth >= 0, src, fill)
    copied = ours != fill
    if np.any(copied & (ours != src)):
        return want, "pixels neither copied nor filled"
    if np.any(copied & (depth < -1.0)):
        y, x = np.argwhere(copied & (depth < -1.0))[0]
        return want, "copied more than a pixel outside at row %d column %d" % (y, x)
    if np.any(~copied & (depth > 1.0)):
        y, x = np.argwhere(~copied & (depth > 1.0))[0]
        return want, "not copied well inside at row %d column %d" % (y, x)
    top = int(min(math.trunc(p[1]) for p in poly))
    bottom = int(max(math.trunc(p[1]) for p in poly))
    outside = (ys < top) | (ys >= bottom)
    if np.any(copied & outside):
        return want, "rows above or below the rectangle are not filled"
    return want, ""


def resample(c, src):
    rows, columns = c["rows"], c["columns"]
    out_rows, out_columns = c["out_rows"], c["out_columns"]
    # The kernel's scale is a single-precision number.
    s, fill = float(np.float32(c["scale"])), c["fill"]
    theta = c["rotation"] * (4 * math.atan(1)) / 180
    st, ct = math.sin(theta), math.cos(theta)
    i = np.arange(out_rows, dtype=np.float64)
    v = out_rows / 2.0 - i

    def at(j):
        u = j - out_columns / 2.0
        return (rows / 2.0 - (u * st + v * ct) / s).astype(np.float32), (columns / 2.0 + (u * ct - v * st) / s).astype(np.float32)

    r, col = at(0.0)
    r1, c1 = at(1.0)
    dr, dc = r1 - r, c1 - col
    out = np.empty((out_rows, out_columns), dtype=np.int64)
    f = src.astype(np.float32)
    for j in range(out_columns):
        if c["scale_type"] == 0:
            ok = (r > -1) & (r < rows) & (col > -1) & (col < columns)
            ri = np.where(ok, np.trunc(r), 0).astype(np.int64)
            ci = np.where(ok, np.trunc(col), 0).astype(np.int64)
            out[:, j] = np.where(ok, src[ri, ci], fill)
        else:
            ok = (r >= 0) & (r < rows - 1) & (col >= 0) & (col < columns - 1)
            ri = np.where(ok, np.trunc(r), 0).astype(np.int64)
            ci = np.where(ok, np.trunc(col), 0).astype(np.int64)
            q = (r - ri).astype(np.float32)
            t = (col - ci).astype(np.float32)
            value = ((1 - t) * (1 - q) * f[ri, ci] + t * (1 - q) * f[ri, ci + 1] + (1 - t) * q * f[ri + 1, ci]
                     + t * q * f[ri + 1, ci + 1])
            out[:, j] = np.where(ok, np.trunc(value), fill)
        r = (r + dr).astype(np.float32)
        col = (col + dc).astype(np.float32)
    return out


def picture(ours, numpys, path):
    both = np.concatenate([ours, numpys], axis=1).astype(np.float64)
    low, high = both.min(), both.max()
    Image.fromarray(((both - low) * 255.0 / max(high - low, 1)).astype(np.uint8)).save(path)


def main():
    bad = 0
    for c in json.load(open(sys.argv[1])):
        if c["kind"] == "collimate":
            src = read(c["input"], c, c["rows"], c["columns"])
            ours = read(c["output"], c, c["rows"], c["columns"])
            want, problem = check_collimate(c, ours, src)
        else:
            src = read(c["input"], c, c["rows"], c["columns"], c["row_length"])
            ours = read(c["output"], c, c["out_rows"], c["out_columns"])
            want = resample(c, src)
            far = np.argwhere(np.abs(ours - want) > 1)
            problem = ("%d samples differ by more than 1, first at %s: ours %d, numpy %d"
                       % (len(far), far[0], ours[tuple(far[0])], want[tuple(far[0])])) if len(far) else ""
        if c.get("png"):
            picture(ours, want, c["png"])
        if problem:
            print("%s: %s" % (c["name"], problem))
            bad = 1
    sys.exit(bad)


main()
