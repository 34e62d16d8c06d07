#!/usr/bin/env python3
"""The demo study scripts/run.sh shows at first use: a CT series of synthetic
slices (a body of soft tissue, lungs, a spine and a lesion that moves from
slice to slice; 12 bits, rescale -1024, window 400/40), made with dcmtk's
dump2dcm for the demo patient DEMO0001.

  demo-study.py FOLDER      writes FOLDER/demo-N.dcm
"""
import os
import sys

# This folder's signal.py would stand in for the standard signal module.
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != os.path.dirname(os.path.abspath(__file__))]

import struct  # noqa: E402
import subprocess  # noqa: E402

SIZE = 256
SLICES = 4
STUDY = "1.2.826.0.1.3680043.9.7410.88"
SERIES = STUDY + ".1"


def hounsfield(x, y, n):
    """The slice's value at a pixel, in Hounsfield units."""
    cx, cy = x - SIZE / 2, y - SIZE / 2
    if (cx / 110) ** 2 + (cy / 80) ** 2 > 1:
        return -1000
    for side in (-1, 1):
        if ((cx - side * 48) / 34) ** 2 + ((cy + 8) / 44) ** 2 <= 1:
            return -800
    if cx ** 2 + (cy - 52) ** 2 <= 14 ** 2:
        return 700
    lx, ly = -20 + 14 * n, -30 + 6 * n
    if (cx - lx) ** 2 + (cy - ly) ** 2 <= 9 ** 2:
        return 120
    # A gentle gradient down the body, so the window's greys show.
    return 20 + int(40 * (y / SIZE))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for n in range(1, SLICES + 1):
        raw = os.path.join(folder, "demo-%d.raw" % n)
        with open(raw, "wb") as f:
            f.write(b"".join(struct.pack("<H", max(0, min(4095, hounsfield(x, y, n) + 1024)))
                             for y in range(SIZE) for x in range(SIZE)))
        dump = os.path.join(folder, "demo-%d.dump" % n)
        with open(dump, "w") as f:
            f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {SERIES}.{n}
(0008,0020) DA [20240115]
(0008,0030) TM [093000]
(0008,0050) SH [ACC88]
(0008,0060) CS [CT]
(0008,1030) LO [DEMO CT]
(0010,0010) PN [DOE^JOHN]
(0010,0020) LO [DEMO0001]
(0010,0030) DA [19600101]
(0010,0040) CS [M]
(0020,000d) UI {STUDY}
(0020,000e) UI {SERIES}
(0020,0011) IS [1]
(0020,0013) IS [{n}]
(0020,0032) DS [0\\0\\{5 * n}]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0018,0050) DS [5]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {SIZE}
(0028,0011) US {SIZE}
(0028,0030) DS [0.7\\0.7]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40]
(0028,1051) DS [400]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(7fe0,0010) OW ={raw}
""")
        subprocess.run(["dump2dcm", dump, os.path.join(folder, "demo-%d.dcm" % n)], check=True)
        os.remove(raw)
        os.remove(dump)


if __name__ == "__main__":
    main()
