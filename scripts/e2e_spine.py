"""Spine labelling end to end: a patient of two studies, the second (shown
on the second screen, where its scout window and the labelling work) a
sagittal localizer with 20 axial slices and one oblique slice in its frame
of reference, made by dump2dcm with their geometry and stored by run.sh
show for a user granted the scout mode and spine labelling. Real X input
presses the scout button, the scout window's spine button (its dialog
centred on the scout window's screen) and clicks on the scout next to
slice 3's handle (found through numpy's projection of the slice onto the
localizer, mapped onto the screen by three marks of the localizer's own
pixels): slice 3 carries "L1". Skip, the label list scrolled one line and
Apply put "L1/2" on slice 4; Undo takes it off again. The label's ink is
checked against Pillow's rendering of the text in the station's Arial face
(its Liberation file): at the label's place of the slice's cell (image
pixel (0, 102.4)), as wide for its height as the text is, and "L1/2" as
much wider than "L1" as Pillow draws them. (The station draws the labels
some 8 pixels high with its font chooser's condensed width, where hinting
alone moves a stroke: a pixel by pixel match is no measure there.)
"""
import os
import re
import struct
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import e2e as E

PATIENT = ("E2E^SPINE", "E2E-148")
FIRST, STUDY = "1.2.7410.148.1", "1.2.7410.148.2"
FRAME = "1.2.7410.148.9"
USER = "e2e_spine"
# The localizer: sagittal, 128 x 128 pixels of 3 mm, pixel (0, 0) at
# (0, -192, 192); three bright marks at these (column, row) pixels, as the
# scout scenario's.
SCOUT_SIZE, SCOUT_SPACING, SCOUT_ORIGIN = 128, 3.0, (0.0, -192.0, 192.0)
SCOUT_ROW, SCOUT_COLUMN = (0.0, 1.0, 0.0), (0.0, 0.0, -1.0)
MARKS = ((20, 30), (108, 30), (20, 96))
# The slices: axial, 128 x 128 pixels of 2 mm, pixel (0, 0) at
# (-128, -150, z), head to foot with their numbers.
SLICES, SLICE_SIZE, SLICE_SPACING = 20, 128, 2.0
LABEL_ROW = 102.4


def slice_z(n):
    return 95.0 - 10.0 * n


def dump(path, raw, study, series, number, sop, size, position, orientation, spacing, extra, date="20230301"):
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {sop}
(0008,0020) DA [{date}]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-148]
(0008,0060) CS [CT]
(0010,0010) PN [{PATIENT[0]}]
(0010,0020) LO [{PATIENT[1]}]
(0018,0050) DS [2]
(0020,000d) UI {study}
(0020,000e) UI {study}.{series}
(0020,0011) IS [{series}]
(0020,0013) IS [{number}]
(0020,0032) DS [{position}]
(0020,0037) DS [{orientation}]
(0020,0052) UI {FRAME}
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {size}
(0028,0011) US {size}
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


def make_files(folder):
    """The two studies' files: {n: path} of the axial slices."""
    os.makedirs(folder, exist_ok=True)
    raw, text = os.path.join(folder, "p.raw"), os.path.join(folder, "p.dump")

    def write(values, name, *args, **kw):
        with open(raw, "wb") as f:
            f.write(values.astype("<u2").tobytes())
        dump(text, raw, *args, **kw)
        path = os.path.join(folder, name)
        E.run(["dump2dcm", text, path])
        return path

    # The first study: one plain image, the newer, which the first screen
    # shows; the localizer's study goes to the second.
    # Ramps, never one value: a picture of one value has no histogram.
    ramp = (900 + np.add.outer(np.arange(SLICE_SIZE), np.arange(SLICE_SIZE)) // 2).astype(np.uint16)
    plain = ramp
    write(plain, "first.dcm", FIRST, 1, 1, FIRST + ".1.1", SLICE_SIZE, "0\\0\\0", "1\\0\\0\\0\\1\\0", "2", "",
          date="20240301")
    scout = np.full((SCOUT_SIZE, SCOUT_SIZE), 900, dtype=np.uint16)
    scout += (np.arange(SCOUT_SIZE, dtype=np.uint16) // 4)[None, :]
    for c, r in MARKS:
        scout[r - 1:r + 2, c - 1:c + 2] = 4095
    write(scout, "scout.dcm", STUDY, 1, 1, STUDY + ".1.1", SCOUT_SIZE, "%g\\%g\\%g" % SCOUT_ORIGIN,
          "0\\1\\0\\0\\0\\-1", "%g" % SCOUT_SPACING, "(0008,0008) CS [ORIGINAL\\PRIMARY\\LOCALIZER]\n")
    paths = {}
    ys, xs = np.mgrid[0:SLICE_SIZE, 0:SLICE_SIZE]
    for n in range(SLICES):
        # Dark below row 96, where the label goes, so that its ink shows;
        # a ramp and the slice's number in bits above.
        values = (1000 - ys + 60 * ((n + 1) >> (xs * 5 // SLICE_SIZE) & 1)).astype(np.uint16)
        values[96:, :] = 0
        paths[n] = write(values, "slice%02d.dcm" % n, STUDY, 2, n + 1, "%s.2.%d" % (STUDY, n + 1), SLICE_SIZE,
                         "-128\\-150\\%g" % slice_z(n), "1\\0\\0\\0\\1\\0", "%g" % SLICE_SPACING,
                         "(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]\n")
    # The oblique slice: tilted towards coronal, in a series of its own.
    write(ramp[::-1].copy(), "oblique.dcm", STUDY, 3, 1, STUDY + ".3.1",
          SLICE_SIZE, "-128\\100\\-150", "1\\0\\0\\0\\0.2\\-0.98", "%g" % SLICE_SPACING, "")
    os.remove(raw)
    os.remove(text)
    return paths


def scout_pixel(point):
    """numpy: the localizer pixel (column, row) of a patient point, truncated."""
    p = np.asarray(point, dtype=float) - np.asarray(SCOUT_ORIGIN)
    return (int(np.dot(p, SCOUT_ROW) / SCOUT_SPACING), int(np.dot(p, SCOUT_COLUMN) / SCOUT_SPACING))


def handle(n):
    """Slice n's handle: its pixel (0, 0) on the localizer."""
    return scout_pixel((-128.0, -150.0, slice_z(n)))


def mark_centres(picture, box):
    """The screen centres of the three marks inside box (y0, x0, y1, x1)."""
    y0, x0, y1, x1 = box
    part = picture[y0:y1, x0:x1]
    lit = part >= part.max() - 8
    ys, xs = np.nonzero(lit)
    if len(xs) == 0:
        return None
    mid_x, mid_y = (xs.min() + xs.max()) / 2.0, (ys.min() + ys.max()) / 2.0
    out = []
    for g in ((xs < mid_x) & (ys < mid_y), (xs > mid_x) & (ys < mid_y), (xs < mid_x) & (ys > mid_y)):
        if not g.any():
            return None
        out.append((x0 + xs[g].mean(), y0 + ys[g].mean()))
    return out


def screen_of(marks):
    """The map of localizer pixels onto the screen (pixel centres at +0.5)."""
    (ax, ay), (bx, _), (_, cy) = marks
    sx = (bx - ax) / (MARKS[1][0] - MARKS[0][0])
    sy = (cy - ay) / (MARKS[2][1] - MARKS[0][1])
    ox, oy = ax - (MARKS[0][0] + 0.5) * sx, ay - (MARKS[0][1] + 0.5) * sy
    return lambda c, r: (ox + c * sx, oy + r * sy)


def settled(s, name, cap=15):
    """A grab once two in a row are alike."""
    end, last = time.time() + cap, None
    while True:
        picture = s.grab(name)
        if last is not None and np.array_equal(picture, last) or time.time() > end:
            return picture
        last = picture
        time.sleep(0.3)


FACE = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def text_aspect(text):
    """Pillow: the width over the height of the text's ink."""
    if not os.path.exists(FACE):
        return None
    font = ImageFont.truetype(FACE, 64)
    left, top, right, bottom = font.getbbox(text)
    return (right - left) / float(bottom - top)


def ink_faults(name, before, after, cell, text, widths):
    """The label's ink: the pixels the label changed inside the cell (x, y,
    w, h; its selection frame aside) start at the label's place of the
    image, fitted into the cell, and are as wide for their height as
    Pillow's rendering of the text."""
    x, y, w, h = cell
    inset = 4
    changed = np.abs(after[y + inset:y + h - inset, x + inset:x + w - inset] -
                     before[y + inset:y + h - inset, x + inset:x + w - inset]) > 64
    if not changed.any():
        return ["%s: no label appeared on the slice's cell" % name]
    ys, xs = np.nonzero(changed)
    ys, xs = ys + inset, xs + inset
    scale = min(w, h) / float(SLICE_SIZE)
    left = (w - SLICE_SIZE * scale) / 2.0
    top = (h - SLICE_SIZE * scale) / 2.0 + LABEL_ROW * scale
    bad = []
    if abs(ys.min() - top) > 12 or abs(xs.min() - left) > 12:
        bad.append("%s: the label's ink starts at cell pixel (%d, %d), the label's place is (%.0f, %.0f)"
                   % (name, xs.min(), ys.min(), left, top))
    want = text_aspect(text)
    got = (xs.max() - xs.min() + 1) / float(ys.max() - ys.min() + 1)
    if want and abs(got - want) > 0.35 * want:
        bad.append("%s: the label's ink is %.2f times as wide as high, Pillow's %s %.2f" % (name, got, text, want))
    print("e2e: %s: ink %d x %d at (%d, %d) of the cell, %.2f wide for its height, Pillow's %s %.2f"
          % (name, xs.max() - xs.min() + 1, ys.max() - ys.min() + 1, xs.min(), ys.min(), got, text, want or 0),
          flush=True)
    widths[text] = xs.max() - xs.min() + 1
    return bad


def checks(s, listener, pointer):
    """The faults found, each a line."""
    folder = os.path.join(s.folder, "spine")
    paths = make_files(folder)
    s.db.execute("update norva_display_toolbar_buttons set button_id = 2091 where toolbar_id = 1000 and "
                 "button_id = 2069")
    s.db.execute("update norva_display_modality_config set max_scale_factor = '1' where user_id = 'system' and "
                 "modality = 'CT'")
    s.db.execute("delete from dare_user_history")
    E.scout_placed_beside(s.db, USER)
    try:
        s.show("--user", USER, os.path.basename(folder))
        fault = listener.heard_display_up("run.sh show of the spine studies")
        if fault:
            return [fault]
        return shown_checks(s, pointer)
    finally:
        s.db.execute("update norva_display_toolbar_buttons set button_id = 2069 where toolbar_id = 1000 and "
                     "button_id = 2091")


def button_place(text, button):
    m = re.findall(r"open_scout_window: button %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % button, text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return (x + w // 2, y + h // 2)


def places(text, what):
    """{id: centre} of the spine dialog's places of that kind."""
    out = {}
    for m in re.finditer(r"log_places: %s (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % what, text):
        k, x, y, w, h = (int(v) for v in m.groups())
        out[k] = (x, y, w, h)
    return out


def shown_checks(s, pointer):
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2091, 0) not in buttons:
        return ["no scout button was placed on screen 0's main toolbar"]
    x, y, w, h = buttons[(2091, 0)]
    start = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, "open_scout_window: scout window of screen ", start)
    text = E.log_since(s.log, start)
    opened = re.findall(r"open_scout_window: scout window of screen (\d+) study \d+ shows (\S+)", text)
    if not opened or opened[-1][1] != STUDY + ".1.1":
        return ["the scout button opened no scout window of the localizer"]
    screen = int(opened[-1][0])
    m = re.findall(r"open_scout_window: canvas at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    spine = button_place(text, 2280)
    if not m or not spine:
        return ["the scout window named no canvas or spine button place"]
    cx, cy, cw, ch = (int(v) for v in m[-1])
    bad = []
    widths = {}

    def cell_of(n):
        """Slice n's cell from the station's log: x, y, w, h."""
        return E.cell_box(s.log, 0, "%s.2.%d" % (STUDY, n + 1))

    before = settled(s, "spine-open")
    # The marks before any line or handle is drawn on the scout.
    marks = mark_centres(before, (cy, cx, cy + ch, cx + cw))
    if not marks:
        return ["the localizer's marks were not found in the scout window"]
    to_screen = screen_of(marks)
    # A click on slice 2's cell first.
    two = cell_of(1)
    if two:
        pointer.click(two[0] + two[2] // 2, two[1] + two[3] // 3)
    start = os.path.getsize(s.log)
    pointer.click(*spine)
    E.wait_for_line(s.log, "log_places: list ", start)
    text = E.log_since(s.log, start)
    slices = re.findall(r"refill_spine_slices: (\d+) axial slices", text)
    if not slices or slices[-1] != str(SLICES):
        bad.append("spine labelling walks %s axial slices, not the %d (the oblique one left out)"
                   % (slices[-1] if slices else "no", SLICES))
    dx, dy, dw, dh = places(text, "dialog")[0]
    left = screen * E.MONITOR_W
    if abs(dx + dw // 2 - (left + E.MONITOR_W // 2)) > 1 or abs(dy + dh // 2 - E.MONITOR_H // 2) > 1:
        bad.append("the spine dialog at (%d, %d) %d x %d is not centred on screen %d" % (dx, dy, dw, dh, screen))
    knobs = places(text, "button")
    lx, ly, lw, lh = places(text, "list")[1061]

    def knob(i):
        bx, by, bw, bh = knobs[i]
        return (bx + bw // 2, by + bh // 2)

    shown = settled(s, "spine-shown")
    three = cell_of(2)
    # Next to slice 3's handle on the scout: the click labels it "L1".
    hx, hy = to_screen(handle(2)[0] + 2, handle(2)[1] + 0.5)
    start = os.path.getsize(s.log)
    pointer.click(int(round(hx)), int(round(hy)))
    E.wait_for_line(s.log, "apply_label_to_specific_axial_slice: L1 on image %s.2.3" % STUDY, start)
    labelled = settled(s, "spine-l1")
    if three:
        bad += ink_faults("the click next to slice 3's handle", shown, labelled, three, "L1", widths)
    else:
        bad.append("the station placed no cell of slice 3")
    # Skip: on to slice 4.
    start = os.path.getsize(s.log)
    pointer.click(*knob(10103))
    E.wait_for_line(s.log, "OnClickSpineSkipLabel: on to image %s.2.4" % STUDY, start)
    # The label list's down arrow at its right edge: one line on, "L1/2".
    pointer.click(lx + lw - 5, ly + lh - 4)
    before_apply = settled(s, "spine-skipped")
    four = cell_of(3)
    start = os.path.getsize(s.log)
    pointer.click(*knob(10102))
    E.wait_for_line(s.log, "apply_label_to_current_axial_slice: L1/2 on image %s.2.4" % STUDY, start)
    applied = settled(s, "spine-l1-2")
    if four:
        bad += ink_faults("Skip, the list one line on and Apply", before_apply, applied, four, "L1/2", widths)
    # The two labels' widths in the ratio of Pillow's renderings of them.
    if len(widths) == 2 and text_aspect("L1"):
        ratio, want = widths["L1/2"] / float(widths["L1"]), text_aspect("L1/2") / text_aspect("L1")
        if abs(ratio - want) > 0.25 * want:
            bad.append("L1/2's ink is %.2f times as wide as L1's, Pillow's %.2f" % (ratio, want))
    else:
        bad.append("the station placed no cell of slice 4")
    # Undo takes "L1/2" off slice 4's cell.
    start = os.path.getsize(s.log)
    pointer.click(*knob(10104))
    E.wait_for_line(s.log, "OnClickSpineUndoLabel: took back the labels of image %s.2.4" % STUDY, start)
    undone = settled(s, "spine-undone")
    if four:
        x0, y0, ww, hh = (four[0] + 4, four[1] + 4, four[2] - 8, four[3] - 8)
        if np.mean(np.abs(undone[y0:y0 + hh, x0:x0 + ww] - before_apply[y0:y0 + hh, x0:x0 + ww]) > 64) > 0.01:
            bad.append("Undo left slice 4's label on its cell")
    # The spine button again ends the labelling; a right click on an image
    # gives the base mode back and the scout window goes.
    pointer.click(*spine)
    settled(s, "spine-released")
    start = os.path.getsize(s.log)
    pointer.move(three[0] + three[2] // 2 if three else E.MONITOR_W // 4, three[1] + 20 if three else 200)
    pointer.button(3, 1)
    pointer.button(3, 0)
    E.wait_for_line(s.log, "close_scout_windows: 1 closed", start)
    pointer.move(E.MONITOR_W // 2, E.MONITOR_H - 5)
    return bad
