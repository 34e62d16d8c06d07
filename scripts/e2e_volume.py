"""The volume tool on the running station, by real X input: a CT series of
100 slices of 96 x 96 (1 mm pixels, 1 mm apart) holding a ball of radius
30 at 1000 on 0, written by dump2dcm with numpy, the slices' instance
numbers shuffled against their positions, shown by run.sh show for a user
seeded with the right of the volume tool (2275) on his main toolbar.

- 2275 and a click inside the ball on the middle slice: one spline per
  slice, the volume logged (in cubic centimetres) at most 25 % short of
  4/3 pi 30^3 mm^3; the grabbed cell of the middle slice shows the spline
  along numpy's boundary of the ball on that slice, within 4 pixels.
- Three wheel notches over the cell repaint the group at a lower threshold.
The grabs and the oracle go to the test's picture folder."""
import math
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_volume"
BUTTONS = (2275,)
STUDY = "1.2.7410.142.1"
SERIES = STUDY + ".1"
# Small enough for a cell of the default format to show them unscaled.
SIDE, SLICES, RADIUS = 96, 100, 30
CENTER, WIDTH = 700, 1600
MIDDLE = SLICES // 2
# How far inside a hard edge the outline may run.
REACH = 4
VOLUME_LINE = r"markup_volume_measurement_dialog_class::perform_segmentation: (\d+) splines of group (-?\d+), " \
              r"threshold ([0-9.]+), volume ([0-9.eE+-]+) \(units (\d)\)"
# Cubic centimetres in the cube of each calibration unit (mm, cm, inch).
CM3_PER_UNIT3 = {1: 0.001, 2: 1.0, 3: 16.387064}


def ball():
    """The slices (z, row, column): 1200 inside the ball, about 200 outside
    (a faint texture: a slice of one value has no histogram); and the
    ball's mask."""
    z, y, x = np.meshgrid(np.arange(SLICES), np.arange(SIDE), np.arange(SIDE), indexing="ij")
    inside = (x - SIDE / 2) ** 2 + (y - SIDE / 2) ** 2 + (z - MIDDLE) ** 2 <= RADIUS ** 2
    return np.where(inside, 1200, 200 + (7 * x + 3 * y) % 5).astype(np.uint16), inside


def write(path, pixels, z, number):
    raw, dump = path + ".raw", path + ".dump"
    with open(raw, "wb") as f:
        f.write(pixels.astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2
(0008,0018) UI {SERIES}.{z + 1}
(0008,0020) DA [20240107]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-142]
(0008,0060) CS [CT]
(0010,0010) PN [E2E^VOLUME]
(0010,0020) LO [E2E-142]
(0018,0050) DS [1]
(0020,000d) UI {STUDY}
(0020,000e) UI {SERIES}
(0020,0011) IS [1]
(0020,0013) IS [{number}]
(0020,0032) DS [-48\\-48\\{z}]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0020,0052) UI {STUDY}.9
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {SIDE}
(0028,0011) US {SIDE}
(0028,0030) DS [1\\1]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [{CENTER}]
(0028,1051) DS [{WIDTH}]
(7fe0,0010) OW ={raw}
""")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)


def rendered(path, out):
    E.run(["dcm2pnm", "+Ww", str(CENTER), str(WIDTH), "+on", path, out])
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


def boundary(mask):
    """The mask's pixels with a 4-neighbour outside it."""
    padded = np.pad(mask, 1)
    inner = padded[1:-1, 1:-1] & padded[:-2, 1:-1] & padded[2:, 1:-1] & padded[1:-1, :-2] & padded[1:-1, 2:]
    return mask & ~inner


def seed(s):
    E.seed_profile(s.db, USER)


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = volume_checks(s, listener, pointer)
    print("e2e: the volume tool: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def volume_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "volume")
    os.makedirs(folder, exist_ok=True)
    slices, inside = ball()
    # Instance 1 is the middle slice; the others' numbers shuffled.
    order = [MIDDLE] + [z for z in np.random.RandomState(142).permutation(SLICES).tolist() if z != MIDDLE]
    paths = []
    for number, z in enumerate(order, start=1):
        path = os.path.join(folder, "slice-%03d.dcm" % z)
        write(path, slices[z], z, number)
        paths.append(path)
    middle_path = os.path.join(folder, "slice-%03d.dcm" % MIDDLE)
    want = rendered(middle_path, os.path.join(s.out, "oracle-volume-middle.pgm"))

    seed(s)
    E.set_main_toolbar(s.db, BUTTONS)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, *paths)
    fault = listener.heard_display_up("the volume scenario's series was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (2275, 0) not in buttons:
        return ["button 2275 was not placed on screen 0's main toolbar"]

    end, at = time.time() + 30, None
    while time.time() < end and at is None:
        shown = E.grey_grab(s, "volume-shown")
        at = E.locate(shown, want)
        time.sleep(0.3)
    if at is None:
        return ["no cell shows the middle slice as dcm2pnm renders it"]
    y0, x0 = at
    # The cell's window-level caption overlaps the picture: the spline is
    # what the measurement changes, not what differs from dcm2pnm.
    before = shown[y0:y0 + SIDE, x0:x0 + SIDE]

    x, y, w, h = buttons[(2275, 0)]
    here = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "image_controller_class::set_current_mode: mode 136 ", here)
    here = os.path.getsize(log)
    pointer.click(x0 + SIDE // 2 + 10, y0 + SIDE // 2 + 5)
    E.wait_for_line(log, "markup_volume_measurement_dialog_class::perform_segmentation: ", here)
    bad = []
    line = re.search(VOLUME_LINE, E.log_since(log, here))
    truth = 4.0 / 3.0 * math.pi * RADIUS ** 3 / 1000.0
    if not line:
        return ["no volume was measured"]
    met = int(np.count_nonzero(inside.reshape(SLICES, -1).max(axis=1)))
    if int(line.group(1)) != SLICES:
        bad.append("%s splines for %d slices" % (line.group(1), SLICES))
    volume = float(line.group(4)) * CM3_PER_UNIT3.get(int(line.group(5)), float("nan"))
    # The region growing stops a few pixels inside a hard edge: the volume
    # falls short of the ball, by less than a quarter, and never exceeds it.
    if not 0.75 * truth <= volume <= 1.05 * truth:
        bad.append("volume %.3f cm3, numpy's ball %.3f cm3 (%d slices meet it)" % (volume, truth, met))

    # The spline on the middle slice's cell: the pixels the drawing changed
    # lie within a pixel of numpy's boundary.
    end, drawn = time.time() + 20, None
    while time.time() < end:
        picture = E.grey_grab(s, "volume-measured")
        cell = picture[y0:y0 + SIDE, x0:x0 + SIDE]
        changed = np.abs(cell - before) > 8
        if changed.sum() > 2 * RADIUS:
            drawn = changed
            break
        time.sleep(0.3)
    if drawn is None:
        bad.append("no spline was drawn on the middle slice's cell")
    else:
        # Along numpy's boundary of the ball on that slice the drawing runs
        # within REACH pixels (the measurement texts cover the inside and
        # some of the edge, not the whole outline).
        edge = boundary(inside[MIDDLE])
        near = np.zeros_like(drawn)
        for dy in range(-REACH, REACH + 1):
            for dx in range(-REACH, REACH + 1):
                near |= np.roll(np.roll(drawn, dy, axis=0), dx, axis=1)
        covered = float((near & edge).sum()) / max(1, int(edge.sum()))
        if covered < 0.9:
            bad.append("the spline is off numpy's boundary: %.0f %% of it drawn near" % (100 * covered))
        Image.fromarray((drawn * 255).astype(np.uint8)).save(os.path.join(s.out, "volume-drawn.png"))

    # Three wheel notches down: the group measured again, lower.
    here = os.path.getsize(log)
    pointer.move(x0 + SIDE // 2, y0 + SIDE // 2)
    for _ in range(3):
        pointer.button(5, True)
        pointer.button(5, False)
        time.sleep(0.2)
    end, steps = time.time() + 20, []
    while time.time() < end and len(steps) < 3:
        steps = re.findall(VOLUME_LINE, E.log_since(log, here))
        time.sleep(0.2)
    if len(steps) < 3 or abs(float(steps[-1][2]) - 1.74) > 1e-6:
        bad.append("three wheel notches gave thresholds %s, not down to 1.74" % [t[2] for t in steps])
    E.grey_grab(s, "volume-wheeled")
    here = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    return bad
