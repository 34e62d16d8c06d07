#!/usr/bin/env python3
"""Draws with Pillow what the graphics library's composed cursor must look
like over a green field, from the drawn pictures themselves: the cursor is
kept where the mask is opaque, the overlay's colours are ORed over it and
it is opaque wherever either is; elsewhere the field shows.

usage: composed_cursor.py out.png cursor.png mask.png overlay.png"""
import sys

from PIL import Image

sys.dont_write_bytecode = True  # nothing written beside the sources


def main():
    out, cursor, mask, overlay = sys.argv[1:5]
    c = Image.open(cursor).convert("RGBA").load()
    m = Image.open(mask).convert("RGBA").load()
    o = Image.open(overlay).convert("RGBA").load()
    size = Image.open(cursor).size
    picture = Image.new("RGB", size, (0, 255, 0))
    p = picture.load()
    for y in range(size[1]):
        for x in range(size[0]):
            kept = c[x, y][3] >= 128 and m[x, y][3] >= 128
            over = o[x, y][3] >= 128
            if not kept and not over:
                continue
            base = c[x, y][:3] if kept else (0, 0, 0)
            top = o[x, y][:3] if over else (0, 0, 0)
            p[x, y] = tuple(a | b for a, b in zip(base, top))
    picture.save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
