"""The image tools on the running station, by real X input: a CT and an NM
(one series, side by side) of patient E2E-119 are shown for the tools' user
(seeded with the three buttons' rights; the first user's settings at stored
size and image scope), whose main toolbar is given
the buttons 2190 (image enhancement), 2225 (nuclear medicine palette) and
2276 (graphical lookup table) at a login; the previous-report and dictation
buttons stay for the later scenarios.

- 2190, Medium, 3 x 3 Smooth, a click on the CT cell: the cell is dcm2pnm's
  rendering of the stored pixels smoothed by numpy with the kernel's weights
  ([3 10 3] / 16 down, then across, each pass floored, the outer rows and
  columns kept), within one grey level.
- 2225, "Hot Iron" picked in the menu by the keyboard, a click on the NM
  cell: each channel of the cell is the palette's published table applied
  to dcm2pnm's grey rendering, within one.
- 2276, a click on the CT cell: the dialog shows on that screen (the grab
  changed where its window says it is).
The grabs go to the test's picture folder."""
import os
import re
import struct
import time

import numpy as np
from PIL import Image

import e2e as E

CT_SOP, NM_SOP = "1.2.7410.119.1.1.1", "1.2.7410.119.1.1.2"
CT_W, CT_H, NM_SIDE = 96, 64, 64
BUTTONS = (2190, 2225, 2276)
USER = "e2e_lut"


def dump(path, raw, sop_class, sop, series, modality, rows, columns, bits, window, number=1):
    rescale = "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n" if modality == "CT" else ""
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI {sop_class}
(0008,0018) UI {sop}
(0008,0020) DA [20240103]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-119]
(0008,0060) CS [{modality}]
(0010,0010) PN [E2E^LUT]
(0010,0020) LO [E2E-119]
(0020,000d) UI 1.2.7410.119.1
(0020,000e) UI {series}
(0020,0011) IS [{series.rsplit(".", 1)[1]}]
(0020,0013) IS [{number}]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {rows}
(0028,0011) US {columns}
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0030) DS [0.5\\0.5]
(0028,0100) US 16
(0028,0101) US {bits}
(0028,0102) US {bits - 1}
(0028,0103) US 0
(0028,1050) DS [{window[0]}]
(0028,1051) DS [{window[1]}]
{rescale}(7fe0,0010) OW ={raw}
""")


def dicom_of(folder, name, pixels, *header):
    raw = os.path.join(folder, name + ".raw")
    with open(raw, "wb") as f:
        f.write(pixels.astype("<u2").tobytes())
    text = os.path.join(folder, name + ".dump")
    dump(text, raw, *header)
    path = os.path.join(folder, name + ".dcm")
    E.run(["dump2dcm", text, path])
    os.remove(raw)
    os.remove(text)
    return path


def smoothed(a):
    """The level 11 smoothing of the pipeline: [3 10 3] / 16 down then across,
    each pass floored, the first and last rows and columns as they were."""
    a = a.astype(np.int64)
    v = ((a[:-2] + a[2:]) * 3 + a[1:-1] * 10) >> 4
    d = a.copy()
    d[1:-1, 1:-1] = ((v[:, :-2] + v[:, 2:]) * 3 + v[:, 1:-1] * 10) >> 4
    return d


def hot_iron():
    """The Hot Iron palette's published table: runs of a value, a ramp
    (start, step) or a line (from, to, halves rounded up) over entries."""
    def runs(spec):
        out = np.zeros(256, dtype=np.int64)
        for kind, first, last, a, b in spec:
            for k in range(last - first + 1):
                n = last - first
                v = a if kind == "v" else a + b * k if kind == "r" else a + (2 * k * (b - a) + n) // (2 * n)
                out[first + k] = min(255, max(0, v))
        return out
    red = runs([("v", 0, 65, 0, 0), ("r", 66, 128, 3, 4), ("v", 129, 255, 255, 0)])
    green = runs([("v", 0, 129, 0, 0), ("r", 130, 192, 3, 4), ("v", 193, 255, 255, 0)])
    blue = runs([("v", 0, 0, 0, 0), ("r", 1, 64, 3, 4), ("r", 65, 128, 255, -4), ("v", 129, 192, 0, 0),
                 ("n", 193, 234, 0, 165), ("r", 235, 255, 170, 4)])
    return np.stack([red, green, blue], axis=-1)


def grab(s, name):
    path = os.path.join(s.out, "e2e-lut-%s.png" % name)
    return E.settled_grab(s.build, s.env, path).astype(np.int32)


def log_in_with_buttons(s, buttons):
    """The main toolbar's rows, then a login of the tools' user (seeded with
    the rights of the three buttons) with the first user's settings: another
    user, as toolbars are made again when the user changes."""
    E.set_main_toolbar(s.db, buttons)
    # Stored size (no magnification) and the clicked image alone.
    E.seed_profile(s.db, USER, source="e2e_full")
    s.db.execute("delete from dare_user_history")
    return E.log_in_again(s, USER)[1]


def checks(s, listener, pointer):
    """The three tools by their buttons: a list of faults, also printed. The
    main toolbar's rows are given back after them."""
    bad = tool_checks(s, listener, pointer)
    print("e2e: the image tools: " + ("; ".join(bad) if bad else "as their oracles"), flush=True)
    return bad


def tool_checks(s, listener, pointer):
    log, folder = s.log, s.folder
    rng = np.random.RandomState(119)
    ct = rng.randint(880, 1281, size=(CT_H, CT_W))
    yy, xx = np.mgrid[0:NM_SIDE, 0:NM_SIDE]
    # A ramp across under noise of some fifteen grey levels: no shifted
    # place matches within one level.
    nm = (xx * 1000 + rng.randint(0, 4000, size=(NM_SIDE, NM_SIDE))).astype(np.int64)
    ct_path = dicom_of(folder, "lut-ct", ct, "=CTImageStorage", CT_SOP, "1.2.7410.119.1.1", "CT", CT_H, CT_W, 12,
                       (40, 400))
    nm_path = dicom_of(folder, "lut-nm", nm, "1.2.840.10008.5.1.4.1.1.20", NM_SOP, "1.2.7410.119.1.1", "NM",
                       NM_SIDE, NM_SIDE, 16, (32768, 65536), 2)
    smooth_path = dicom_of(folder, "lut-ct-smooth", smoothed(ct), "=CTImageStorage", CT_SOP, "1.2.7410.119.1.1",
                           "CT", CT_H, CT_W, 12, (40, 400))
    ct_want = s.oracle(ct_path, 40, 400)
    smooth_want = s.oracle(smooth_path, 40, 400)
    nm_want = s.oracle(nm_path, 32768, 65536)

    mark = log_in_with_buttons(s, BUTTONS + (2256, 2096))
    s.show("--user", USER, ct_path, nm_path)
    fault = listener.heard_display_up("the image tools' CT and NM were shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]

    def centre(box):
        return box[0] + box[2] // 2, box[1] + box[3] // 2
    # The cells are painted after the display comes up.
    end = time.time() + 30
    while True:
        grey = np.asarray(Image.fromarray(grab(s, "shown").astype(np.uint8)).convert("L"), dtype=np.int32)
        ct_at, nm_at = E.locate(grey, ct_want), E.locate(grey, nm_want)
        if (ct_at is not None and nm_at is not None) or time.time() > end:
            break
        time.sleep(0.2)
    if ct_at is None or nm_at is None:
        return ["the CT (%s) or the NM (%s) is not shown as dcm2pnm renders it" % (ct_at, nm_at)]
    ct_click = (ct_at[1] + CT_W // 2, ct_at[0] + CT_H // 2)
    nm_click = (nm_at[1] + NM_SIDE // 2, nm_at[0] + NM_SIDE // 2)
    bad = []

    # Image enhancement: Medium, 3 x 3 Smooth, the CT.
    mark = os.path.getsize(log)
    pointer.click(*centre(buttons[(2190, 0)]))
    mark = E.wait_for_line(log, "image_enhancement_dialog_class_nt::start_mode: the window at ", mark)
    places = {int(m.group(1)): tuple(int(v) for v in m.groups()[1:]) for m in re.finditer(
        r"(\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", E.log_since(log, mark - 4000).split("start_mode: the window")[-1])}
    # Shown (two grabs alike) before its buttons are pressed.
    grab(s, "enhancement")
    for control, level in ((10060, "level 2"), (10065, "level 11")):
        pointer.click(*centre(places[control]))
        mark = E.wait_for_line(log, "set_current_sharpening_from_radio_buttons: strength 2, kernel %d: %s"
                               % (0 if control == 10060 else 2, level), mark)
    pointer.click(*ct_click)
    mark = E.wait_for_line(log, "OnImageLeftUp: level 11 on cell", mark)
    # Close: the base mode back, the window out of the way of the grab.
    pointer.click(*centre(places[10091]))
    mark = E.wait_for_line(log, "unregistered dialog image_enhancement_dialog_class_nt", mark)
    picture = np.asarray(Image.fromarray(grab(s, "smoothed").astype(np.uint8)).convert("L"), dtype=np.int32)
    y, x = ct_at
    cell = picture[y:y + CT_H, x:x + CT_W]
    share = E.near_share(cell, smooth_want, 1)
    if share < 0.99:
        bad.append("the CT smoothed at level 11 is unlike numpy's smoothing under dcm2pnm (%.3f within one)" % share)
    if E.near_share(cell, ct_want, 0) > 0.9:
        bad.append("the CT cell did not change under smoothing")

    # The palette: "Hot Iron" (item 23) by the keyboard, then the NM.
    mark = os.path.getsize(log)
    pointer.click(*centre(buttons[(2225, 0)]))
    mark = E.wait_for_line(log, "nm_palette_dialog_class_nt::initialize_palette_menu: 55 palettes", mark)
    for _ in range(24):
        pointer.keys("Down")
    pointer.keys("Return")
    mark = E.wait_for_line(log, "OnPaletteCommand: palette 23", mark)
    pointer.click(*nm_click)
    mark = E.wait_for_line(log, "nm_palette_dialog_class_nt::image_left_up: palette 23 on", mark)
    colour = grab(s, "palette")
    y, x = nm_at
    got = colour[y:y + NM_SIDE, x:x + NM_SIDE]
    # The palette of the grey the station shows, which is dcm2pnm's within one
    # level: the colour of one of those three greys, each channel within one.
    table = hot_iron()
    near = [np.all(np.abs(got - table[np.clip(nm_want + step, 0, 255)]) <= 1, axis=-1) for step in (-1, 0, 1)]
    share = float(np.mean(near[0] | near[1] | near[2]))
    if share < 0.99:
        bad.append("the NM under Hot Iron is unlike the palette over dcm2pnm's grey (%.3f within one)" % share)
    pointer.button(3, True)
    pointer.button(3, False)
    mark = E.wait_for_line(log, "unregistered dialog nm_palette_dialog_class_nt", mark)

    # The lookup table: the dialog on the clicked screen.
    before = grab(s, "before-lut")
    pointer.click(*centre(buttons[(2276, 0)]))
    mark = E.wait_for_line(log, E.MODE_LINE % (137, 1), mark)
    pointer.click(*ct_click)
    mark = E.wait_for_line(log, "lut_dialog_class::shared_step: cell ", mark)
    m = re.search(r"shared_step: cell \d+ on screen (\d+), (\d+) stored points, the window at (-?\d+), (-?\d+) "
                  r"\((\d+) x (\d+)\)", E.log_since(log, mark - 4000))
    shown = grab(s, "lut")
    if not m:
        bad.append("the lookup-table dialog's place was not logged")
    else:
        screen, _, wx, wy, ww, wh = (int(v) for v in m.groups())
        region = (slice(max(wy, 0), wy + wh), slice(max(wx, 0), wx + ww))
        changed = float(np.mean(np.any(shown[region] != before[region], axis=-1))) if ww > 0 and wh > 0 else 0.0
        if screen != 0 or wx < 0 or wx + ww > E.MONITOR_W or changed < 0.5:
            bad.append("the lookup-table dialog is not shown on screen 0 (%d x %d at %d, %d, screen %d, %.2f "
                       "changed)" % (ww, wh, wx, wy, screen, changed))
    # A right click on a cell the dialog leaves free gives the base mode back.
    free = ct_click
    if m:
        for at in (ct_click, nm_click):
            if not (wx <= at[0] < wx + ww and wy <= at[1] < wy + wh):
                free = at
                break
    pointer.move(*free)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, "unregistered dialog lut_dialog_class", mark)
    # The pointer off the cells, which the next scenarios take away.
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad
