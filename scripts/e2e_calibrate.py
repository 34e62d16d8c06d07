"""The smooth rotation tool (button 2031) on the running station through
real X input, on a CT image of 256 x 256 with a smooth pattern shown at
stored size. A line drawn from lower left to upper right turns the image so
that the line stands upright: the middle of the cell (the turned frame
fitted to it) then equals, within 2 grey levels on 99 % of its pixels,
Pillow's bilinear 45-degree counter-clockwise turn of dcm2pnm's picture at
one scale near the cell's height over the turned frame's, and the turn the
other way matches at none; a middle click shows the image unturned again."""
import math
import os
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_calibrate"
STUDY = "1.2.7410.140.1"
SOP = STUDY + ".1.1"
SIDE = 256
BUTTONS = (2031,)
MODES = {2031: 25}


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
    kept = []
    for x in range(8):
        row = s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and "
                         "button_x = %d" % x)
        if row:
            kept.append((int(row[0]), x))
    try:
        s.db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
        for position, button in enumerate(BUTTONS):
            s.db.execute("insert into norva_display_toolbar_buttons values (1000, ?, ?, 0, 50)", (button, position))
        seed(s)
        bad = run_checks(s, listener, pointer)
    finally:
        s.db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
        for button, x in kept:
            s.db.execute("insert into norva_display_toolbar_buttons values (1000, ?, ?, 0, 50)", (button, x))
    print("e2e: smooth rotation: " + ("; ".join(bad) if bad else "as dcm2pnm and Pillow"),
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
    E.log_in(s.db, USER, 0)
    mark = os.path.getsize(log)
    s.signal("ZELTO_LOGOUT")
    s.signal("ZELTO_LOGIN")
    E.wait_for_line(log, "zelto_login: %s logged in" % USER, mark)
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
    return bad
