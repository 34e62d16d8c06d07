"""The image pasting on the running station, by real X input: a stepping
XA run of six frames, 8 mm apart down the table (Table Longitudinal
Increment 0\\8\\8\\8\\8\\8, lateral 0, 0.5 mm pixels), shown by run.sh show
for a user seeded with the rights of Image Selection (2165) and Image
Pasting (2295), both on his main toolbar at a login.

- 2165 and clicks on the frames' cells (found by dcm2pnm's renderings)
  select them; 2295 and a click on one frame paste them.
- The pasting window opens at screen 0's corner, half the composite wide
  (the written quarter's columns less its frame), and shows numpy's composite of the selected frames (every second row and
  column, each 16 rows below the one before, the larger sample where they
  meet) written by dump2dcm and rendered by dcm2pnm at the run's window,
  within one grey level.
The grabs and the oracle go to the test's picture folder."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_paste"
BUTTONS = (2165, 2295)
STUDY = "1.2.7410.145.1"
W, H, FRAMES = 96, 72, 6
STEP_MM, SPACING = 8.0, 0.5
CENTER, WIDTH = 600, 1200


def run_frames():
    """Frames unlike each other and their neighbours: (frame, row, column)."""
    f, y, x = np.meshgrid(np.arange(FRAMES), np.arange(H), np.arange(W), indexing="ij")
    texture = (7 * x * x + 13 * y * y + 5 * x * y + 11 * f) % 37 * 6
    return (150 + 90 * f + 3 * x + 2 * y + texture).astype(np.uint16)


def write(path, pixels, sop, series, extra=""):
    """An XA object of the pixels (frames, rows, columns or rows, columns),
    by dump2dcm."""
    raw, dump = path + ".raw", path + ".dump"
    with open(raw, "wb") as f:
        f.write(pixels.astype("<u2").tobytes())
    frames = "(0028,0008) IS [%d]\n" % pixels.shape[0] if pixels.ndim == 3 else ""
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI 1.2.840.10008.5.1.4.1.1.12.1
(0008,0018) UI {sop}
(0008,0020) DA [20240106]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-145]
(0008,0060) CS [XA]
(0010,0010) PN [E2E^PASTING]
(0010,0020) LO [E2E-145]
{extra}(0020,000d) UI {STUDY}
(0020,000e) UI {series}
(0020,0011) IS [1]
(0020,0013) IS [1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
{frames}(0028,0010) US {pixels.shape[-2]}
(0028,0011) US {pixels.shape[-1]}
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


def composite(frames, selected):
    """The pasting of the selected frames as numpy sees it: each frame at
    half size, its top at its cumulative increment over the spacing, halved;
    the composite (cumulative extent plus a frame) zero elsewhere."""
    steps = [0.0] + [STEP_MM] * (FRAMES - 1)
    offsets = [int(sum(steps[:k + 1]) / SPACING) for k in selected]
    top = min(offsets)
    height = max(offsets) + H - top
    out = np.zeros((height, W), dtype=np.uint16)
    for k, offset in zip(selected, offsets):
        half = frames[k][::2, ::2]
        base = (offset - top) // 2
        region = out[base:base + half.shape[0], :half.shape[1]]
        np.maximum(region, half, out=region)
    return out


def rendered(s, path, out, frame=None):
    command = ["dcm2pnm", "+Ww", str(CENTER), str(WIDTH), "+on", path, out]
    if frame is not None:
        command[1:1] = ["+F", str(frame + 1)]
    E.run(command)
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


def seed(s):
    E.seed_profile(s.db, USER)


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = pasting_checks(s, listener, pointer)
    print("e2e: the image pasting: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def pasting_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "pasting")
    os.makedirs(folder, exist_ok=True)
    frames = run_frames()
    path = os.path.join(folder, "run.dcm")
    steps = "\\".join(["0"] + ["%g" % STEP_MM] * (FRAMES - 1))
    write(path, frames, STUDY + ".1.1", STUDY + ".1",
          "(0018,1136) DS [0]\n(0018,1137) DS [%s]\n(0018,1164) DS [%g\\%g]\n(0018,1510) DS [0]\n"
          "(0018,1511) DS [0]\n(0020,0032) DS [0\\0\\0]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n"
          "(0028,0030) DS [%g\\%g]\n" % (steps, SPACING, SPACING, SPACING, SPACING))
    wants = [rendered(s, path, os.path.join(s.out, "oracle-pasting-frame-%d.pgm" % k), k) for k in range(FRAMES)]

    seed(s)
    E.set_main_toolbar(s.db, BUTTONS)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, path)
    fault = listener.heard_display_up("the pasting scenario's XA run was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if any((b, 0) not in buttons for b in BUTTONS):
        return ["buttons 2165 and 2295 were not placed on screen 0's main toolbar"]

    def grab(name):
        return E.grey_grab(s, "pasting-" + name)

    # The frames' cells, once two grabs agree.
    end, last, at = time.time() + 30, None, {}
    while time.time() < end:
        picture = grab("run")
        at = {k: E.locate(picture, want) for k, want in enumerate(wants)}
        at = {k: v for k, v in at.items() if v is not None}
        if at and at == last:
            break
        last = at
        time.sleep(0.3)
    if len(at) < 2:
        return ["fewer than two cells show frames of the run (%s)" % sorted(at)]
    selected = sorted(at)

    def press(feature, mode):
        x, y, w, h = buttons[(feature, 0)]
        here = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % mode, here)

    press(2165, 43)
    for k in selected:
        y, x = at[k]
        pointer.click(x + W // 2, y + H // 2)
        time.sleep(0.2)
    press(2295, 152)
    y, x = at[selected[0]]
    here = os.path.getsize(log)
    pointer.click(x + W // 2, y + H // 2)
    E.wait_for_line(log, "image_pasting_mode_dialog_class::image_left_up: %d images pasted" % len(selected), here)
    line = re.search(r"image_pasting_mode_dialog_class::image_left_up: \d+ images pasted into (\d+) x (\d+)",
                     E.log_since(log, here))
    want = composite(frames, selected)
    oracle_path = os.path.join(s.out, "pasting-composite.dcm")
    write(oracle_path, want, STUDY + ".9.1", STUDY + ".9")
    shown = rendered(s, oracle_path, os.path.join(s.out, "pasting-composite.pgm"))
    bad = []
    if not line or (int(line.group(1)), int(line.group(2))) != (want.shape[1], want.shape[0]):
        bad.append("the composite is %s, numpy's %d x %d" % (line.groups() if line else "not logged",
                                                               want.shape[1], want.shape[0]))
    # The window shows the written quarter: half the width, the pasted rows.
    written = (max(int(sum([0.0] + [STEP_MM] * k) / SPACING) for k in selected)
               - min(int(sum([0.0] + [STEP_MM] * k) / SPACING) for k in selected)) // 2 + H // 2
    # The window is half the composite wide with its frame: its client
    # shows the written quarter's columns but the frame's few at the right.
    quarter = shown[:written, :W // 2 - 8]
    # The oracle kept is the part shown: the composite's black three
    # quarters would pass for any empty screen (the logout's check).
    Image.fromarray(quarter.astype(np.uint8)).save(os.path.join(s.out, "oracle-pasting.pgm"))
    end, place = time.time() + 20, None
    while time.time() < end and place is None:
        picture = grab("pasted")
        place = E.locate(picture, quarter, 0.99)
        time.sleep(0.2)
    if place is None:
        bad.append("no window shows numpy's composite of frames %s" % [k + 1 for k in selected])
    else:
        y, x = place
        off = np.abs(picture[y:y + written, x:x + quarter.shape[1]] - quarter)
        if off.max() > 1:
            bad.append("the pasting window's picture is %d grey levels off numpy's at worst" % off.max())
        if x > 8 or y > 40:
            bad.append("the pasting window's picture lies at %d, %d, not at screen 0's corner" % (x, y))
    return bad
