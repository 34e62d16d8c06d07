"""The scout end to end: a CT study of a coronal localizer and 12 axial
slices in its frame of reference, made by dump2dcm with their geometry
(Image Position and Orientation, pixel spacing), shown for a user whose main
toolbar holds the scout button. A click on the button opens the scout
window; a click on an axial slice (real X input) draws that slice's line on
the scout, where numpy's projection of the slice's corners through the
DICOM geometry puts it, mapped onto the screen by three marks of the
localizer's own pixels found in the grab; after paging the series, the line
of another slice. A click on the scout beside a slice's handle pages the
main display to that slice (dcm2pnm's picture of it located on the screen).
"""
import os
import re
import struct
import time

import numpy as np
from PIL import Image

import e2e as E

PATIENT = ("E2E^SCOUT", "E2E-128")
STUDY = "1.2.7410.128.1"
FRAME = "1.2.7410.128.9"
# The localizer: coronal, 128 x 128 pixels of 3 mm, pixel (0, 0) at
# (-192, 0, 192); the marks, bright 3 x 3 blocks on a dark ramp, at these
# (column, row) pixels.
SCOUT_SIZE, SCOUT_SPACING, SCOUT_ORIGIN = 128, 3.0, (-192.0, 0.0, 192.0)
SCOUT_ROW, SCOUT_COLUMN = (1.0, 0.0, 0.0), (0.0, 0.0, -1.0)
MARKS = ((20, 30), (108, 30), (20, 96))
SECOND_MARK = (108, 96)
# The slices: axial, W x H pixels of 5 mm, pixel (0, 0) at (-160, -120, z).
SLICES, SLICE_SPACING = 12, 5.0


def slice_z(n):
    return -55.0 + 10.0 * n


def dump(path, raw, series, number, sop, rows, columns, position, orientation, spacing, extra):
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {sop}
(0008,0020) DA [20240102]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-128]
(0008,0060) CS [CT]
(0010,0010) PN [{PATIENT[0]}]
(0010,0020) LO [{PATIENT[1]}]
(0018,0050) DS [5]
(0020,000d) UI {STUDY}
(0020,000e) UI {STUDY}.{series}
(0020,0011) IS [{series}]
(0020,0013) IS [{number}]
(0020,0032) DS [{position}]
(0020,0037) DS [{orientation}]
(0020,0052) UI {FRAME}
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {rows}
(0028,0011) US {columns}
(0028,0030) DS [{spacing}\\{spacing}]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40]
(0028,1051) DS [400]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
{extra}(7fe0,0010) OW ={raw}
""")


def make_files(s, folder):
    """The localizer and the slices: {n: path} of the slices."""
    os.makedirs(folder, exist_ok=True)
    raw, text = os.path.join(folder, "p.raw"), os.path.join(folder, "p.dump")
    values = np.full((SCOUT_SIZE, SCOUT_SIZE), 900, dtype=np.uint16)
    values += (np.arange(SCOUT_SIZE, dtype=np.uint16) // 4)[None, :]
    for c, r in MARKS:
        values[r - 1:r + 2, c - 1:c + 2] = 4095
    with open(raw, "wb") as f:
        f.write(values.astype("<u2").tobytes())
    dump(text, raw, 1, 1, STUDY + ".1.1", SCOUT_SIZE, SCOUT_SIZE, "%g\\%g\\%g" % SCOUT_ORIGIN,
         "1\\0\\0\\0\\0\\-1", "%g" % SCOUT_SPACING, "(0008,0008) CS [ORIGINAL\\PRIMARY\\LOCALIZER]\n")
    E.run(["dump2dcm", text, os.path.join(folder, "scout.dcm")])
    # A second localizer of the same place, a fourth mark lower right: the
    # scout window's scroll control steps to it.
    values[SECOND_MARK[1] - 1:SECOND_MARK[1] + 2, SECOND_MARK[0] - 1:SECOND_MARK[0] + 2] = 4095
    with open(raw, "wb") as f:
        f.write(values.astype("<u2").tobytes())
    dump(text, raw, 1, 2, STUDY + ".1.2", SCOUT_SIZE, SCOUT_SIZE, "%g\\%g\\%g" % SCOUT_ORIGIN,
         "1\\0\\0\\0\\0\\-1", "%g" % SCOUT_SPACING, "(0008,0008) CS [ORIGINAL\\PRIMARY\\LOCALIZER]\n")
    E.run(["dump2dcm", text, os.path.join(folder, "scout2.dcm")])
    paths = {}
    for n in range(SLICES):
        # A ramp down under five columns lit by the bits of the slice's
        # number: no two slices alike, nor like another scenario's.
        code = n + 1

        def value(x, y):
            return 1000 - 2 * y + x % 8 + 70 * ((code >> (x * 5 // E.W)) & 1)
        with open(raw, "wb") as f:
            f.write(b"".join(struct.pack("<H", value(x, y)) for y in range(E.H) for x in range(E.W)))
        dump(text, raw, 2, n + 1, "%s.2.%d" % (STUDY, n + 1), E.H, E.W, "-160\\-120\\%g" % slice_z(n),
             "1\\0\\0\\0\\1\\0", "%g" % SLICE_SPACING, "(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]\n")
        paths[n] = os.path.join(folder, "slice%02d.dcm" % n)
        E.run(["dump2dcm", text, paths[n]])
    os.remove(raw)
    os.remove(text)
    return paths


def scout_pixel(point):
    """numpy: the localizer pixel (column, row) of a patient point, truncated
    as whole pixels."""
    p = np.asarray(point, dtype=float) - np.asarray(SCOUT_ORIGIN)
    return (int(np.dot(p, SCOUT_ROW) / SCOUT_SPACING), int(np.dot(p, SCOUT_COLUMN) / SCOUT_SPACING))


def slice_outline(n):
    """The localizer pixels of slice n's four corner pixels."""
    origin = np.array([-160.0, -120.0, slice_z(n)])
    row, column = np.array([1.0, 0.0, 0.0]), np.array([0.0, 1.0, 0.0])
    corners = [(0, 0), (E.W - 1, 0), (E.W - 1, E.H - 1), (0, E.H - 1)]
    return [scout_pixel(origin + c * SLICE_SPACING * row + r * SLICE_SPACING * column) for c, r in corners]


def mark_centres(picture, box):
    """The screen centres of the three marks inside box (y0, x0, y1, x1):
    the brightest blobs, matched to MARKS by their order."""
    y0, x0, y1, x1 = box
    part = picture[y0:y1, x0:x1]
    lit = part >= part.max() - 8
    ys, xs = np.nonzero(lit)
    if len(xs) == 0:
        return None
    # Split by the marks' layout: left/right by the middle column, top/bottom
    # by the middle row of the lit pixels.
    mid_x, mid_y = (xs.min() + xs.max()) / 2.0, (ys.min() + ys.max()) / 2.0
    groups = [(xs < mid_x) & (ys < mid_y), (xs > mid_x) & (ys < mid_y), (xs < mid_x) & (ys > mid_y)]
    out = []
    for g in groups:
        if not g.any():
            return None
        out.append((x0 + xs[g].mean(), y0 + ys[g].mean()))
    return out


def screen_of(marks):
    """The map of localizer pixels onto the screen the marks show: scale and
    offset on each axis (pixel centres at +0.5)."""
    (ax, ay), (bx, _), (_, cy) = marks
    sx = (bx - ax) / (MARKS[1][0] - MARKS[0][0])
    sy = (cy - ay) / (MARKS[2][1] - MARKS[0][1])
    ox = ax - (MARKS[0][0] + 0.5) * sx
    oy = ay - (MARKS[0][1] + 0.5) * sy
    return lambda c, r: (ox + c * sx, oy + r * sy)


def line_faults(name, before, after, box, to_screen, n):
    """The line the click drew: the changed pixels inside the scout's box,
    their fullest row against numpy's row of slice n and the row's extent
    against its two ends."""
    y0, x0, y1, x1 = box
    changed = np.abs(after[y0:y1, x0:x1] - before[y0:y1, x0:x1]) > 24
    if not changed.any():
        return ["%s: no line appeared on the scout" % name]
    counts = changed.sum(axis=1)
    row = int(np.argmax(counts))
    # The line is the longest run of changed pixels on its row; its label
    # stands apart beside it.
    xs = np.nonzero(changed[row])[0]
    runs = np.split(xs, np.nonzero(np.diff(xs) > 1)[0] + 1)
    line = max(runs, key=len)
    outline = slice_outline(n)
    (left, top), (right, _) = to_screen(*outline[0]), to_screen(*outline[1])
    got_y, got_left, got_right = y0 + row, x0 + line.min(), x0 + line.max()
    bad = []
    if abs(got_y - top) > 2:
        bad.append("%s: slice %d's line at screen row %d, numpy says %.1f" % (name, n + 1, got_y, top))
    if abs(got_left - left) > 2 or abs(got_right - right) > 2:
        bad.append("%s: slice %d's line from x %d to %d, numpy says %.1f to %.1f" % (name, n + 1, got_left,
                                                                                   got_right, left, right))
    return bad


def checks(s, listener, pointer):
    """The faults found, each a line."""
    folder = os.path.join(s.folder, "scout")
    paths = make_files(s, folder)
    want = {n: s.oracle(p, 40, 400) for n, p in paths.items()}
    # The second user, granted the scout mode (RIGHTS), whose main toolbar
    # holds the scout button in the place of the 2069 one while the scenario
    # lasts: toolbars are read when another user logs in, as the show's
    # login does. The site's CT settings, never magnifying, show the slices
    # at stored size.
    s.db.execute("update norva_display_toolbar_buttons set button_id = 2091 where toolbar_id = 1000 and "
                 "button_id = 2069")
    s.db.execute("update norva_display_modality_config set max_scale_factor = '1' where user_id = 'system' and "
                 "modality = 'CT'")
    s.db.execute("delete from dare_user_history")
    E.scout_placed_beside(s.db, "e2e_second")
    try:
        s.show("--user", "e2e_second", os.path.basename(folder))
        fault = listener.heard_display_up("run.sh show of the localizer and 12 slices")
        if fault:
            return [fault]
        return shown_checks(s, listener, pointer, paths, want)
    finally:
        s.db.execute("update norva_display_toolbar_buttons set button_id = 2069 where toolbar_id = 1000 and "
                     "button_id = 2091")


def shown_checks(s, listener, pointer, paths, want):
    bad = []
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2091, 0) not in buttons:
        return ["no scout button was placed on screen 0's main toolbar"]
    x, y, w, h = buttons[(2091, 0)]
    start = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, "open_scout_window: scout window of screen 0 study 0 shows %s.1.1" % STUDY, start)
    text = E.log_since(s.log, start)
    m = re.search(r"open_scout_window: canvas at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                  text)
    if not m:
        return ["the scout window named no canvas place"]
    cx, cy, cw, ch = (int(v) for v in m.groups())
    box = (cy, cx, cy + ch, cx + cw)
    before = settled(s, "scout-open")
    marks = mark_centres(before, box)
    if not marks:
        return ["the localizer's marks were not found in the scout window"]
    to_screen = screen_of(marks)

    def cell_of(n, picture):
        at = E.locate(picture, want[n])
        return (at[1] + E.W // 2, at[0] + E.H // 2) if at else None

    # A click on the first slice's cell draws its line.
    target = cell_of(0, before)
    if not target:
        return ["slice 1 is not shown as dcm2pnm renders it"]
    pointer.click(*target)
    after = settled(s, "scout-line-1")
    bad += line_faults("a click on slice 1", before, after, box, to_screen, 0)
    # The series paged on by the wheel: a click on the last slice shown
    # moves the line there.
    pointer.move(*target)
    for _ in range(3):
        pointer.button(5, 1)
        pointer.button(5, 0)
    paged = settled(s, "scout-paged")
    shown = [n for n in range(SLICES) if cell_of(n, paged)]
    if not shown:
        return bad + ["no slice is shown after the wheel"]
    n = max(shown)
    pointer.click(*cell_of(n, paged))
    moved = settled(s, "scout-line-%d" % (n + 1))
    bad += line_faults("a click on slice %d after paging" % (n + 1), before, moved, box, to_screen, n)

    # The navigation button, then a click on the scout right of slice 10's
    # handle (its pixel (0, 0)): the main display pages to slice 10.
    nav = button_place(text, 10101)
    if not nav:
        return bad + ["the scout window named no navigation button place"]
    start = os.path.getsize(s.log)
    pointer.click(*nav)
    E.wait_for_line(s.log, "OnClickScoutNavigation: navigation 1", start)
    handle = slice_outline(9)[0]
    at = to_screen(handle[0] + 40, handle[1])
    start = os.path.getsize(s.log)
    pointer.click(int(round(at[0])), int(round(at[1])))
    E.wait_for_line(s.log, "handle_left_up_image: navigated to image %s.2.10" % STUDY, start)
    navigated = settled(s, "scout-navigated")
    if not cell_of(9, navigated):
        bad.append("after the click on the scout slice 10 is not shown")
    bad += scrolled_faults(s, pointer, text, to_screen)
    bad += redisplay_faults(s, listener, pointer, (x + w // 2, y + h // 2))
    bad += docked_faults(s, pointer)
    # A right click on an image gives the base mode back: the window goes.
    start = os.path.getsize(s.log)
    pointer.move(*target)
    pointer.button(3, 1)
    pointer.button(3, 0)
    E.wait_for_line(s.log, "close_scout_windows: 1 closed", start)
    pointer.move(E.MONITOR_W // 2, E.MONITOR_H - 5)
    return bad


def button_place(text, button):
    """The centre of the last scout window's button of that id."""
    m = re.findall(r"open_scout_window: button %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % button, text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return (x + w // 2, y + h // 2)


def docked_faults(s, pointer):
    """The dock button (real X input) lays the window over the study's
    first cell: the localizer's marks show inside the place it names."""
    text = E.log_since(s.log, 0)
    dock = button_place(text, 10097)
    if not dock:
        return ["the scout window named no dock button place"]
    start = os.path.getsize(s.log)
    pointer.click(*dock)
    E.wait_for_line(s.log, "OnClickDockScoutZoom: ", start)
    m = re.findall(r"OnClickDockScoutZoom: (docked|free) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                   E.log_since(s.log, start))
    if not m or m[-1][0] != "docked":
        return ["the dock button left the scout window free"]
    x, y, w, h = (int(v) for v in m[-1][1:])
    # Below the button row, where the scout lies.
    if not mark_centres(settled(s, "scout-docked"), (y + 60, x, y + h, x + w)):
        return ["the docked scout window does not show the localizer's marks where it lies"]
    return []


def scrolled_faults(s, pointer, text, to_screen):
    """The scroll control's right arrow (real X input) steps the window to
    the second localizer: its fourth mark lit where the first one's ramp
    was dark."""
    m = re.search(r"open_scout_window: scroll control at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    if not m:
        return ["the scout window named no scroll control place"]
    x, y, w, h = (int(v) for v in m.groups())
    mx, my = (int(round(v)) for v in to_screen(SECOND_MARK[0] + 0.5, SECOND_MARK[1] + 0.5))
    before = settled(s, "scout-first")
    start = os.path.getsize(s.log)
    pointer.click(x + w - max(2, h // 2), y + h // 2)
    E.wait_for_line(s.log, "set_scout_scrollbar: scout 2 of 2", start)
    after = settled(s, "scout-second")
    if not (before[my, mx] < after.max() - 8 and after[my, mx] >= after.max() - 8):
        return ["the scroll control's right arrow did not step the window to the second localizer"]
    return []


def redisplay_faults(s, listener, pointer, button):
    """A display request while the scout mode lasts, the worklist holding
    this study alone: the window goes with the display it belonged to and
    the new patient's display gives the base mode back; the scout button
    pressed again opens one window over the new display, the localizer's
    marks in it."""
    ref = s.db.query("select study_ref from dare_study where study_uid = '%s'" % STUDY)
    s.db.execute("delete from norva_display_worklist where study_ref <> ?", (int(ref[0]),))
    start = os.path.getsize(s.log)
    s.signal("WL_DISPLAY")
    fault = listener.heard_display_up("WL_DISPLAY in the scout mode")
    if fault:
        return [fault]
    E.wait_for_line(s.log, "set_mode: mode 1 (was 2)", start)
    text = E.log_since(s.log, start)
    bad = []
    opened = text.count("open_scout_window: scout window of ")
    closed = sum(int(n) for n in re.findall(r"close_scout_windows: (\d+) closed", text))
    if closed != opened + 1:
        bad.append("the display request opened %d scout windows and closed %d: one stays open" % (opened, closed))
    start = os.path.getsize(s.log)
    pointer.click(*button)
    E.wait_for_line(s.log, "spawn_dialogs: ", start)
    text = E.log_since(s.log, start)
    spawned = re.findall(r"spawn_dialogs: (\d+) scout windows for (\d+) study cells", text)
    if not spawned or spawned[-1][0] != "1":
        return bad + ["the scout button after the display request opened %s scout windows, not 1"
                      % (spawned[-1][0] if spawned else 0)]
    m = re.findall(r"open_scout_window: canvas at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    if not m:
        return bad + ["the scout window opened again named no canvas place"]
    cx, cy, cw, ch = (int(v) for v in m[-1])
    if not mark_centres(settled(s, "scout-redisplayed"), (cy, cx, cy + ch, cx + cw)):
        bad.append("the scout window opened again does not show the localizer's marks")
    return bad


def settled(s, name, cap=15):
    """A grab once two in a row are alike."""
    end, last = time.time() + cap, None
    while True:
        picture = s.grab(name)
        if last is not None and np.array_equal(picture, last) or time.time() > end:
            return picture
        last = picture
        time.sleep(0.3)
