"""The smooth rotation tool (button 2031) on the running station through
real X input, on a CT image of 256 x 256 with a smooth pattern shown at
stored size. A line drawn from lower left to upper right turns the image so
that the line stands upright: the middle of the cell (the turned frame
fitted to it) then equals, within 2 grey levels on 99 % of its pixels,
Pillow's bilinear 45-degree counter-clockwise turn of dcm2pnm's picture at
one scale near the cell's height over the turned frame's, and the turn the
other way matches at none; a middle click shows the image unturned again.

Then the collimation tool (2003): a drawn rectangle and a right click leave
black outside it and dcm2pnm's picture inside, a middle click the whole
picture. The calibrate tool (2098): a caliper drawn by clicks, a right
click opens the calibration dialog centred on the monitor, proposing the
caliper's length under the user's stored calibration (50 pixels for 10 mm),
"20" typed over it, mm and Save: sqlite3 reads the user's row (CT, the file's station, the
caliper's length in pixels, 20, MM) and the cell is dcm2pnm's picture again.
The text tool (2025): its panel centred on the monitor, a text typed and
added (sqlite3 reads it for CT) and pasted by a click onto the image."""
import math
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_calibrate"
STUDY = "1.2.7410.140.1"
SOP = STUDY + ".1.1"
SIDE = 256
BUTTONS = (2031, 2003, 2098, 2025)
MODES = {2031: 25, 2003: 27, 2098: 19, 2025: 17}
TEXT = "note140"
CANNED = "left"


def write_image(folder):
    """The image: smooth waves over a ramp (a bilinear turn keeps them
    within a grey level or two) with no symmetry a turn could match."""
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "c.raw"), os.path.join(folder, "c.dump")
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.float64)
    values = 900 + 0.5 * x + 0.2 * y + 60 * np.sin(x / 17.0) * np.cos(y / 23.0) + 40 * np.sin((x + 2 * y) / 31.0)
    with open(raw, "wb") as f:
        f.write(np.round(values).astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {SOP}
(0008,0020) DA [20240102]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-140]
(0008,0060) CS [CT]
(0008,1010) SH [E2ESTATION]
(0010,0010) PN [E2E^CALIBRATE]
(0010,0020) LO [E2E-140]
(0020,000d) UI {STUDY}
(0020,000e) UI {STUDY}.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {SIDE}
(0028,0011) US {SIDE}
(0028,0030) DS [0.5\\0.5]
(0028,0034) IS [1\\1]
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
    path = os.path.join(folder, "c.dcm")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def seed(s):
    """The tools' user takes the first user's CT settings, shown at stored
    size."""
    db = s.db
    # The user's calibration of the station, read with his first image: 50
    # caliper pixels are 10 mm.
    db.execute("delete from norva_user_calibration where user_id = ?", (USER,))
    db.execute("insert into norva_user_calibration values (?, 'CT', 'E2ESTATION', 1, 1, 50, 10, 'MM')", (USER,))
    if db.query("select 1 from norva_display_modality_config where user_id = '%s'" % USER):
        return
    rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
            "series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax")
    db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, max_scale_factor, "
               "%s) select ?, ?, 1, '1', %s from norva_display_modality_config where user_id = 'system' and "
               "modality = 'CT'" % (rest, rest), (USER, str(E.SIDE_BY_SIDE_FORMAT)))


def checks(s, listener, pointer):
    """The faults found, each a line. The main toolbar's rows are given
    back after them."""
    E.set_main_toolbar(s.db, BUTTONS)
    seed(s)
    bad = run_checks(s, listener, pointer)
    print("e2e: smooth rotation, collimation, calibration, text: " + ("; ".join(bad) if bad else "as the oracles"),
          flush=True)
    return bad


def near(a, b, tolerance):
    return float(np.mean(np.abs(a - b) <= tolerance))


def find_patch(picture, patch, around, reach, tolerance=2, least=0.99):
    """Where the patch lies in the grab within reach of around (y, x), its
    pixels within tolerance at least least of them: (y, x), or None."""
    h, w = patch.shape
    best = None
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            y, x = around[0] + dy, around[1] + dx
            if y < 0 or x < 0 or y + h > picture.shape[0] or x + w > picture.shape[1]:
                continue
            window = picture[y:y + h, x:x + w]
            if abs(int(window[h // 2, w // 2]) - int(patch[h // 2, w // 2])) > tolerance:
                continue
            share = near(window, patch, tolerance)
            if share >= least and (best is None or share > best[0]):
                best = (share, y, x)
    return None if best is None else (best[1], best[2])


def run_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "calibrate")
    path = write_image(folder)
    want = s.oracle(path, 40, 400)
    s.db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the calibration study")
    if fault:
        return [fault]
    E.wait_for_line(log, ": image %s on screen 0 in format" % SOP, mark)
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]
    end = time.time() + 30
    while True:
        picture = E.grey_grab(s, "calibrate-shown")
        at = E.locate(picture, want)
        if at is not None or time.time() > end:
            break
        time.sleep(0.2)
    if at is None:
        return ["the image is not shown at stored size as dcm2pnm renders it"]
    y0, x0 = at

    def on(p):
        return p[0] + x0, p[1] + y0

    def press(feature):
        x, y, w, h = buttons[(feature, 0)]
        t = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % MODES[feature], t)

    def click(p, line):
        t = os.path.getsize(log)
        pointer.click(*on(p))
        if line == "select of mode":
            # A cell the station is still setting up again (after the
            # collimation's middle click) lets a first click pass as a drag
            # of nothing: once more after a second.
            end = time.time() + 5
            while time.time() < end and line not in E.log_since(log, t):
                time.sleep(0.05)
            if line not in E.log_since(log, t):
                time.sleep(1)
                t = os.path.getsize(log)
                pointer.click(*on(p))
        return E.wait_for_line(log, line, t)

    def button(number, line):
        t = os.path.getsize(log)
        pointer.button(number, True)
        pointer.button(number, False)
        return E.wait_for_line(log, line, t)

    def cell(picture):
        return picture[y0:y0 + SIDE, x0:x0 + SIDE]

    bad = []
    # Smooth rotation: a line up and to the right at 45 degrees.
    p, q = (100, 180), (160, 120)
    press(2031)
    click(p, "select of mode 25 done on cell")
    for k in range(1, 5):
        pointer.move(*on((p[0] + (q[0] - p[0]) * k // 4, p[1] + (q[1] - p[1]) * k // 4)))
    click(q, "markup_smooth_rotation_dialog_class::image_left_up: turned by -45 on screen 0")
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    picture = E.grey_grab(s, "calibrate-turned")
    # The turned frame is fitted to the cell about its centre at a scale of
    # the station's: Pillow's counter-clockwise turn (positive angle, about
    # the centre) is tried at each scale near the cell's height over the
    # turned frame's, its middle sought about the cell's centre.
    box = E.cell_box(log, mark, SOP)
    if not box:
        return bad + ["the image's cell was not set up"]
    centre = (box[1] + box[3] // 2, box[0] + box[2] // 2)
    image = Image.fromarray(want.astype(np.uint8))
    found, other, half = None, None, 50
    for angle in (45, -45):
        turned = image.rotate(angle, resample=Image.BILINEAR, expand=True)
        for step in range(-12, 13):
            scale = box[3] / float(turned.size[1]) * (1 + step * 0.01)
            side = int(round(turned.size[0] * scale))
            sized = np.asarray(turned.resize((side, side), resample=Image.BILINEAR), dtype=np.int32)
            c = side // 2
            patch = sized[c - half:c + half, c - half:c + half]
            at = find_patch(picture, patch, (centre[0] - half, centre[1] - half), 8, tolerance=2, least=0.99)
            if at is not None:
                if angle == 45 and found is None:
                    found = (scale, at)
                    Image.fromarray(sized.astype(np.uint8)).save(
                        os.path.join(s.out, "e2e-calibrate-pillow-turned.png"))
                if angle == -45 and other is None:
                    other = (scale, at)
    print("e2e: smooth rotation: Pillow's turn found at %s (the other way: %s)" % (found, other), flush=True)
    if found is None or other is not None:
        bad.append("turned: the cell's middle is not Pillow's 45-degree counter-clockwise turn of dcm2pnm's picture")
    button(2, "markup_smooth_rotation_dialog_class::image_middle_up: rotation reset on screen")
    end = time.time() + 10
    while True:
        again = E.grey_grab(s, "calibrate-unturned")
        if E.locate(again, want) is not None or time.time() > end:
            break
        time.sleep(0.2)
    if E.locate(again, want) is None:
        bad.append("after the middle click the image is not shown unturned")
    button(3, E.BASE_MODE_LINE % (1, 25))
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    tools = (s, log, pointer, want, on, press, click, button, cell)
    bad += collimation(*tools)
    bad += calibration(*tools)
    bad += annotation(*tools)
    return bad


def rect_of(text, what):
    """x, y, w, h of "what x,y (w x h)" in a log line, or None."""
    m = re.search(re.escape(what) + r" (-?\d+),(-?\d+) \((\d+) x (\d+)\)", text)
    return tuple(int(v) for v in m.groups()) if m else None


def centred(box):
    x, y, w, h = box
    return abs(x + w // 2 - E.MONITOR_W // 2) <= 1 and abs(y + h // 2 - E.MONITOR_H // 2) <= 1


def mid(box):
    return box[0] + box[2] // 2, box[1] + box[3] // 2


def draw_two_clicks(pointer, on, click, p, q, line):
    click(p, "select of mode")
    for k in range(1, 5):
        pointer.move(*on((p[0] + (q[0] - p[0]) * k // 4, p[1] + (q[1] - p[1]) * k // 4)))
    return click(q, line)


def collimation(s, log, pointer, want, on, press, click, button, cell):
    """A rectangle from (60, 50) to (200, 190) and a right click: dcm2pnm's
    picture of the rectangle shown (the station centres it in the cell),
    black around it; a middle click gives the whole picture back."""
    bad = []
    p, q = (60, 50), (200, 190)
    press(2003)
    draw_two_clicks(pointer, on, click, p, q, "handles of mode 27 shown on cell")
    t = os.path.getsize(log)
    pointer.move(*on((q[0] - 30, q[1] - 30)))
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, "markup_collimation_dialog_class::image_right_up: collimated to %d %d %d %d" % (p + q), t)
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    inner = want[p[1] + 2:q[1] - 2, p[0] + 2:q[0] - 2]
    h, w = inner.shape

    def black_around(picture, y, x):
        ring = np.concatenate([picture[y - 40:y - 6, x:x + w].ravel(), picture[y + h + 6:y + h + 40, x:x + w].ravel(),
                               picture[y:y + h, x - 40:x - 6].ravel(), picture[y:y + h, x + w + 6:x + w + 40].ravel()])
        return float(np.mean(ring <= 2))

    end = time.time() + 10
    while True:
        picture = E.grey_grab(s, "calibrate-collimated")
        at = E.locate(picture, inner, least=0.99)
        if (at is not None and black_around(picture, *at) >= 0.99) or time.time() > end:
            break
        time.sleep(0.2)
    if at is None:
        return ["collimated: dcm2pnm's picture of the rectangle is not shown"]
    y, x = at
    if black_around(picture, y, x) < 0.99:
        bad.append("collimated: not black around the rectangle (%.3f)" % black_around(picture, y, x))
    pointer.move(x + w // 2, y + h // 2)
    button(2, "markup_collimation_dialog_class::image_middle_up: collimation cleared")
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    end = time.time() + 10
    while E.locate(E.grey_grab(s, "calibrate-uncollimated"), want) is None:
        if time.time() > end:
            bad.append("after the middle click the collimation still shows")
            break
        time.sleep(0.2)
    pointer.move(*on((SIDE // 2, SIDE // 2)))
    button(3, E.BASE_MODE_LINE % (1, 27))
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    return bad


def calibration(s, log, pointer, want, on, press, click, button, cell):
    """A caliper of 120 pixels calibrated as 20 mm through the dialog."""
    bad = []
    p, q = (60, 200), (180, 200)
    length = math.hypot(q[0] - p[0], q[1] - p[1])
    proposal = "%g" % (length * 10 / 50)
    press(2098)
    draw_two_clicks(pointer, on, click, p, q, "handles of mode 19 shown on cell")
    t = os.path.getsize(log)
    pointer.move(*on((SIDE + 20, SIDE + 20)))
    pointer.move(*on((q[0] - 40, q[1] - 40)))
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, "calibration_dialog::OnShowWindow: mode 19 on screen 0 proposes", t)
    line = E.log_since(log, t)
    E.grey_grab(s, "calibrate-dialog")
    window, mm, save = rect_of(line, "window"), rect_of(line, "mm"), rect_of(line, "save")
    if not (window and mm and save):
        return ["the calibration dialog's places are not in the log"]
    if not centred(window):
        bad.append("the calibration dialog is not centred on the monitor: %s" % (window,))
    if 'proposes "%s" in unit 1' % proposal not in line:
        bad.append("the dialog does not propose %s mm for the caliper under the stored calibration" % proposal)
    pointer.keys("End")
    for _ in proposal:
        pointer.keys("BackSpace")
    pointer.keys("2")
    pointer.keys("0")
    pointer.click(*mid(mm))
    t = os.path.getsize(log)
    pointer.click(*mid(save))
    E.wait_for_line(log, "calibration_dialog::OnOK: station calibration 20 in unit 1", t)
    E.wait_for_line(log, "markup_calibrate_dialog_class_nt::image_right_up: calibration dialog of mode 19 answered 1",
                    t)
    row = s.db.query("select modality, station_name, calib_pixels, user_measurement, calib_units from "
                     "norva_user_calibration where user_id = '%s'" % USER)
    if (not row or (row[0], row[1], row[4]) != ("CT", "E2ESTATION", "MM") or abs(float(row[2]) - length) > 0.01
            or abs(float(row[3]) - 20) > 1e-6):
        bad.append("sqlite3 reads %s, not CT, E2ESTATION, %g pixels, 20 MM" % (row, length))
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    end = time.time() + 10
    while E.locate(E.grey_grab(s, "calibrate-calibrated"), want) is None:
        if time.time() > end:
            bad.append("after the calibration the cell is not dcm2pnm's picture (the caliper stayed)")
            break
        time.sleep(0.2)
    pointer.move(*on((SIDE // 2, 20)))
    button(3, E.BASE_MODE_LINE % (1, 19))
    return bad


def annotation(s, log, pointer, want, on, press, click, button, cell):
    """The panel centred; a typed text added and pasted."""
    bad = []
    s.db.execute("delete from norva_display_markup_text where user_id = ?", (USER,))
    s.db.execute("insert into norva_display_markup_text values (?, 9140, 'CT', '%s', 1)" % CANNED, (USER,))
    t = os.path.getsize(log)
    press(2025)
    E.wait_for_line(log, "text_annotation_dialog_class_nt::centre_on_screen: panel on screen 0", t)
    line = E.log_since(log, t)
    E.grey_grab(s, "calibrate-panel")
    panel, text, add = rect_of(line, "panel on screen 0 at"), rect_of(line, "text"), rect_of(line, "add")
    if not (panel and text and add):
        return ["the text panel's places are not in the log"]
    if not centred(panel):
        bad.append("the text panel is not centred on the monitor: %s" % (panel,))
    # The user's canned text of CT is listed and chosen: typed over.
    pointer.click(*mid(text))
    pointer.keys("End")
    for _ in CANNED:
        pointer.keys("BackSpace")
    for ch in TEXT:
        pointer.keys(ch)
    t = os.path.getsize(log)
    pointer.click(*mid(add))
    E.wait_for_line(log, 'text_annotation_dialog_class_nt::OnMarkupAdd: "%s" added for modality CT' % TEXT, t)
    row = s.db.query("select short_text, modality from norva_display_markup_text where user_id = '%s' and "
                     "short_text = '%s'" % (USER, TEXT))
    if not row or tuple(row[:2]) != (TEXT, "CT"):
        bad.append("sqlite3 reads %s, not the added text for CT" % (row,))
    # The text goes where the image is clicked.
    at = (40, 120)
    pointer.move(*on(at))
    click(at, "select of mode 17 done on cell")
    pointer.move(*on((SIDE + 40, SIDE + 40)))
    got = cell(E.grey_grab(s, "calibrate-annotated")).astype(np.int32)
    # The text is drawn about the point clicked.
    around = (slice(at[1] - 8, at[1] + 8), slice(at[0] - 30, at[0] + 30))
    if float(np.mean(np.abs(got[around] - want[around]) > 8)) < 0.05:
        bad.append("no text was drawn where the image was clicked")
    pointer.move(*on((SIDE // 2, 20)))
    button(3, E.BASE_MODE_LINE % (1, 17))
    return bad
