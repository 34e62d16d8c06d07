"""The magnify tool's wheel and the DICOM edit tool on the running station,
reached by the user's toolbar buttons (2001, 2197) and real X input: a
wheel notch grows a ramp (shown as a CR, so that the login's toolbar is
shown) by one step about the pointer, the stored
pixel under the pointer stays under it, and the cell is dcm2pnm's
rendering scaled by Pillow about the centre the station logged; then a
click on the ramp, "O'Brien" typed as its technician and Save leave the
value in dare_study, read back with the database's own client."""
import os
import re
import subprocess

import numpy as np
from PIL import Image

import e2e as E

SIDE = 256
SOP = "1.2.7410.146.1.1.1"


def write_ramp(s, modality, uid="1.2.7410.146.1"):
    """A 256 x 256 ramp of a patient of its own; its path."""
    folder = os.path.join(s.folder, "wheel-" + modality)
    os.makedirs(folder, exist_ok=True)
    return E.write_ramp(folder, "ramp", modality, "E2E^WHEEL", "E2E-146-" + modality, uid, "20240103", "111111",
                        SIDE)


def patch(picture, x, y):
    """The mean grey of the 3 x 3 pixels about a point."""
    return float(picture[y - 1:y + 2, x - 1:x + 2].mean())


# The DICOM edit button in the place of one no later check clicks.
BUTTONS = ((2187, 2197),)
# Where the log stood when the ramp was shown (the toolbar's placements
# after it are the login's).
SHOWN = [0, 0]
REST = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
        "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
        "max_scale_factor, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
        "perception_alpha, dmax")


def checks(s, listener, pointer):
    """The faults found, each a line. The user e2e_full is logged in again so
    that its toolbar (read at the login) shows the buttons."""
    db, log = s.db, s.log
    for old, new in BUTTONS:
        db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                   "button_id = ?", (new, old))
    # Off the cells: a move over a cell while the login's display builds
    # would be taken by the cell's tools.
    pointer.move(5, 1000)
    # The ramp shown as a CR needs the user's CR row as a copy of its CT
    # row (two cells side by side, which magnify): a group that set the
    # user's profile up before gave it the site's CR rows, whose stored-size
    # format takes no magnification; they are put aside meanwhile.
    rest = REST.replace("modality, ", "")
    where = "norva_display_modality_config where user_id = 'e2e_full' and modality = '%s'"
    db.execute("update norva_display_modality_config set modality = 'E2E_CR' where user_id = 'e2e_full' and "
               "modality = 'CR'")
    db.execute("insert into norva_display_modality_config (user_id, modality, screen_format, active_formats, %s) "
               "select user_id, 'CR', screen_format, active_formats, %s from %s" % (rest, rest, where % "CT"))
    # The toolbars are read again when another user logs in: the limited
    # user between.
    for user in ("e2e_limited", "e2e_full"):
        db.execute("delete from dare_user_history")
        mark, _ = E.log_in_again(s, user)
    try:
        bad = wheel_checks(s, listener, pointer)
        for line in bad:
            print("e2e: wheel: " + line, flush=True)
        return bad + edit_checks(s, pointer)
    finally:
        db.execute("delete from " + where % "CR")
        db.execute("update norva_display_modality_config set modality = 'CR' where user_id = 'e2e_full' and "
                   "modality = 'E2E_CR'")
        for old, new in BUTTONS:
            db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                       "button_id = ?", (old, new))


def stored_technician(db):
    """dare_study.operator_name of the ramp's study, as sqlite3 or psql
    prints it."""
    sql = "select operator_name from dare_study where study_uid = '1.2.7410.146.1'"
    if isinstance(db, E.sqlite_archive):
        path = db.con.execute("pragma database_list").fetchone()[2]
        return subprocess.run(["sqlite3", "-batch", path, sql], capture_output=True, text=True).stdout.strip()
    row = db.query(sql)
    return row[0] if row else ""


def edit_checks(s, pointer):
    log = s.log
    buttons = E.placed(E.log_since(log, SHOWN[1]), "main_window_base_class_nt::show_main_toolbar")
    if (2197, 0) not in buttons:
        return ["no DICOM edit button was placed on screen 0's main toolbar"]
    box = E.cell_box(log, SHOWN[0], SOP)
    bx, by, bw, bh = buttons[(2197, 0)]
    at = os.path.getsize(log)
    pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(log, "image_controller_class::set_current_mode: mode 59 ", at)
    x, y, w, h = box
    at = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "dicom_edit_dialog_class::image_left_up: editing image", at)
    m = re.findall(r"technician at (-?\d+),(-?\d+) \((\d+) x (\d+)\), save at (-?\d+),(-?\d+) \((\d+) x (\d+)\)",
                   E.log_since(log, at))
    if not m:
        return ["the DICOM edit window logged no place for its fields"]
    ex, ey, ew, eh, sx, sy, sw, sh = (int(v) for v in m[-1])
    s.grab("dicom-edit")
    pointer.click(ex + ew // 2, ey + eh // 2)
    # The window gives its first edit (kVp) the focus as it activates: the
    # technician's is three tab stops on.
    for _ in range(3):
        pointer.keys("Tab")
    pointer.keys("Shift_L", "O")
    pointer.keys("apostrophe")
    pointer.keys("Shift_L", "B")
    for c in "rien":
        pointer.keys(c)
    at = os.path.getsize(log)
    pointer.click(sx + sw // 2, sy + sh // 2)
    E.wait_for_line(log, "dicom_edit_dialog_class::OnDicomEditSave: saved operator_name", at)
    bad = []
    got = stored_technician(s.db)
    if got != "O'Brien":
        bad.append("the technician read back is %r, not \"O'Brien\"" % got)
    at = os.path.getsize(log)
    pointer.move(x + w // 2, y + h // 2)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, "image_controller_class::restore_base_mode: mode 1 (was 59)", at)
    return bad


def wheel_checks(s, listener, pointer):
    log = s.log
    # The login's toolbars are shown when the modality shown changes: the
    # ramp as a CR (the magnify scenario left a CT shown).
    mark = os.path.getsize(log)
    path = write_ramp(s, "CR")
    want = s.oracle(path, 512, 3072)
    s.show("--user", "e2e_full", path)
    fault = listener.heard_display_up("the wheel ramp was shown")
    if fault:
        return [fault]
    E.wait_for_line(log, "show_main_toolbar: button 2197 of toolbar 1000 on screen 0", mark)
    SHOWN[:] = [mark, mark]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (2001, 0) not in buttons:
        return ["no magnify button was placed on screen 0's main toolbar"]
    box = E.cell_box(log, mark, SOP)
    if not box:
        return ["no cell was set up for the wheel ramp"]
    x, y, w, h = box
    px, py = x + w // 2 + 40, y + h // 2 - 30

    bx, by, bw, bh = buttons[(2001, 0)]
    at = os.path.getsize(log)
    pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(log, "image_controller_class::set_current_mode: mode 12 ", at)
    pointer.move(px, py)
    before = s.grab("wheel-before")
    at = os.path.getsize(log)
    pointer.button(4, True)
    pointer.button(4, False)
    E.wait_for_line(log, "perform_magnify_select: original coordinates", at)
    level = E.last_number(log, at, "perform_magnify_select: current_mag_level ")
    centre = E.last_number(log, at, "perform_magnify_select: original coordinates ")
    after = s.grab("wheel-after")
    bad = []
    if not level or not centre:
        return ["the wheel notch logged no level or centre"]
    kept, now = patch(before, px, py), patch(after, px, py)
    # A ramp step is 0.67 grey across a stored pixel: within two levels.
    if abs(kept - now) > 2.0:
        bad.append("the ramp under the pointer went from %.1f to %.1f with the wheel notch" % (kept, now))
    # Pillow's scaling of dcm2pnm's rendering about the logged centre.
    ratio = 1.0 / level[0]
    cxs, cys = centre[0], centre[1]
    data = (ratio, 0.0, cxs - w / 2.0 * ratio, 0.0, ratio, cys - h / 2.0 * ratio)
    source = Image.fromarray(want.astype(np.uint8))
    expected = np.asarray(source.transform((w, h), Image.AFFINE, data, resample=Image.BILINEAR), dtype=np.int32)
    Image.fromarray(expected.astype(np.uint8)).save(os.path.join(s.out, "e2e-wheel-expected.png"))
    cell = after[y:y + h, x:x + w]
    yy, xx = np.mgrid[0:h, 0:w]
    sx, sy = data[0] * (xx + 0.5) + data[2], data[4] * (yy + 0.5) + data[5]
    inside = (sx >= 1) & (sx < SIDE - 1) & (sy >= 1) & (sy < SIDE - 1)
    share = float(np.mean(np.abs(cell[inside] - expected[inside]) <= 2)) if inside.any() else 0.0
    # Measured 0.91: the edges of the ramp's bands fall a pixel apart.
    if share < 0.9:
        bad.append("the wheel-magnified ramp is unlike dcm2pnm's scaled by %.4f about %.1f, %.1f (%.3f within 2)"
                   % (level[0], cxs, cys, share))
    at = os.path.getsize(log)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, "image_controller_class::restore_base_mode: mode 1 (was 12)", at)
    return bad
