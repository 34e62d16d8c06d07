"""The series tray end to end: a CT study of seven one-image series, shown
by run.sh show for a user whose format has 2 x 2 series cells and whose
profile embeds trays. The study has more series than cells, so its tray
shows by itself, embedded at the left of the image area: it lists seven
thumbnails, each within four grey levels on average of dcm2pnm's rendering
of its series' middle image scaled to fit. A real X drag (XTest) of
thumbnail 6 onto the cell of series 2 shows series 6 there as dcm2pnm
renders it and marks thumbnail 6 as displayed; a click on the remaining
series button (2097) of the context toolbar hides the tray and gives the
strip back to the cells. The pictures go to the output folder."""
import os
import time

import numpy as np
from PIL import Image

import e2e as E

STUDY = "1.2.7410.118.1"
USER = "e2e_trays"
# The demo site's format of 2 x 2 series cells of one image.
FORMAT = 3
SERIES = 7
THUMB = 60
ENTRY = "series_tray_dialog_class::log_entries: entry "
CONTEXT = "main_window_base_class_nt::display_context_toolbar"


def sop(k):
    return "%s.%d.1" % (STUDY, k + 1)


def write_study(s):
    """Seven series of one smooth picture each, a level apart by series:
    the dcm2pnm rendering of each."""
    folder = os.path.join(s.folder, "trays")
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "t.raw"), os.path.join(folder, "t.dump")
    y, x = np.mgrid[0:E.H, 0:E.W]
    want = []
    for k in range(SERIES):
        pixels = (870 + 25 * k + x + (y * (1 + k % 3)) // 2).astype("<u2")
        pixels.tofile(raw)
        E.write_dump(dump, raw, "E2E^TRAYS", "E2E-118", STUDY, "%s.%d" % (STUDY, k + 1), sop(k), "CT", 1,
                     "(0008,103e) LO [Trays %d]\n" % (k + 1))
        path = os.path.join(folder, "t%d.dcm" % k)
        E.run(["dump2dcm", dump, path])
        want.append(s.oracle(path, 40, 400))
    os.remove(raw)
    os.remove(dump)
    return folder, want


def entries(log, mark):
    """{position: (x, y, w, h)} of the tray's thumbnails the log last placed."""
    out = {}
    for line in E.log_since(log, mark).splitlines():
        at = line.find(ENTRY)
        if at < 0:
            continue
        rest = line[at + len(ENTRY):]
        try:
            position = int(rest.split(" ", 1)[0])
            xy, size = rest.split(" at ", 1)[1].split(" (", 1)
            x, y = (int(v) for v in xy.split(","))
            w, h = (int(v) for v in size.rstrip(")").split(" x "))
            out[position] = (x, y, w, h)
        except (ValueError, IndexError):
            continue
    return out


def thumbnail_off(grab, box, want):
    """The mean grey difference of the thumbnail to the oracle: dcm2pnm's
    picture scaled (bilinear) to the extent the thumbnail covers on its
    black frame, the mark's corner and the outermost pixels left out."""
    x, y, w, h = box
    if y < 0 or x < 0 or y + h > grab.shape[0] or x + w > grab.shape[1]:
        return 999.0
    cell = grab[y:y + h, x:x + w]
    lit = np.argwhere(cell[:, :w - THUMB // 4] > 2)
    if len(lit) == 0:
        return 999.0
    top, bottom = int(lit[:, 0].min()), int(lit[:, 0].max())
    left = int(lit[:, 1].min())
    right = w - 1 - left
    th, tw = bottom - top + 1, right - left + 1
    if th < 8 or tw < 8:
        return 999.0
    picture = np.asarray(Image.fromarray(want.astype(np.uint8)).resize((tw, th), Image.BILINEAR), dtype=np.int32)
    seen = cell[top:top + th, left:left + tw]
    keep = np.zeros_like(picture, dtype=bool)
    keep[1:-1, 1:-1] = True
    # The marks lie in the top right quarter of the thumbnail's width.
    keep[:max(0, THUMB // 4 - top), max(0, tw - THUMB // 4 - 1):] = False
    return float(np.mean(np.abs(seen - picture)[keep]))


def marked(grab, box):
    """Whether the thumbnail's top right corner shows the displayed mark's green."""
    x, y, w, h = box
    corner = grab[y:y + THUMB // 8, x + w - THUMB // 8:x + w]
    return bool(np.any((corner[:, :, 1] > 100) & (corner[:, :, 0] < 60) & (corner[:, :, 2] < 60)))


def rgb_grab(s, name):
    return E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-%s.png" % name)).astype(np.int32)


def checks(s, listener, pointer):
    """The scenario on the running station: a list of faults."""
    db = s.db
    folder, want = write_study(s)
    db.execute("insert into norva_display_config select ?, mouse_repeat_timing, calibration_unit, show_summary, "
               "show_demographic_info, encode_patient_name, clinical_info, prev_report, study_order, "
               "worklist_active_flag, scout_docked, save_auto_prompt, markup_stats, single_click_to_dictate, "
               "body_part_disabled, 'T', auto_hide_status_bar, 'TFTFFFFFFFFFFFFFFFFFFFFFFFFFFF', "
               "snapshot_flags from norva_display_config where user_id = 'system'", (USER,))
    rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
            "series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax")
    db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, max_scale_factor, "
               "%s) select ?, ?, 1, '1', %s from norva_display_modality_config where user_id = 'system' and "
               "modality = 'CT'" % (rest, rest), (USER, str(FORMAT)))
    # Room for seven thumbnails of 60 pixels, within half the image area.
    db.execute("insert into norva_window_positions values (1, ?, 'DISPLAY_SERIES_LEFTOVERS', 0, 0, 0, 60, 290, 400, "
               "'')", (USER,))
    # A login reads the user's window positions, and trays closing with the
    # patient shown keep theirs in memory: a patient without a tray first,
    # then the login, then the study.
    db.execute("delete from dare_user_history")
    pre = os.path.join(s.folder, "trays-pre")
    os.makedirs(pre, exist_ok=True)
    raw, dump = os.path.join(pre, "p.raw"), os.path.join(pre, "p.dump")
    (900 + np.mgrid[0:E.H, 0:E.W][1] * 3).astype("<u2").tofile(raw)
    E.write_dump(dump, raw, "E2E^TRAYSPRE", "E2E-118-0", STUDY + "9", STUDY + "9.1", STUDY + "9.1.1", "CT", 1)
    E.run(["dump2dcm", dump, os.path.join(pre, "p.dcm")])
    os.remove(raw)
    os.remove(dump)
    s.show("--user", USER, os.path.relpath(pre, s.folder))
    fault = listener.heard_display_up("run.sh show of a patient without a tray")
    if fault:
        return [fault]
    db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    mark = os.path.getsize(s.log)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the trays study")
    if fault:
        return [fault]
    E.wait_for_line(s.log, "series_leftovers_class::create_series_trays_for_screen: tray of screen 0 slot 0 "
                    "shown with 7 series, embedded", mark)
    bad = []
    boxes = {}
    end = time.time() + 20
    while True:
        boxes = entries(s.log, mark)
        grab = rgb_grab(s, "trays-shown")
        grey = grab.mean(axis=2).round().astype(np.int32)
        offs = {k: thumbnail_off(grey, boxes[k], want[k]) for k in boxes}
        if (len(boxes) == SERIES and all(v <= 4 for v in offs.values())) or time.time() > end:
            break
        time.sleep(0.3)
    if sorted(boxes) != list(range(SERIES)):
        return ["the tray placed thumbnails %s, not one per series of seven" % sorted(boxes)]
    for k in range(SERIES):
        if offs[k] > 4:
            bad.append("thumbnail %d is %.1f grey levels on average from dcm2pnm's picture scaled to fit"
                       % (k + 1, offs[k]))
    second = E.cell_box(s.log, mark, sop(1))
    first = E.cell_box(s.log, mark, sop(0))
    if not second or not first:
        return bad + ["the cells of series 1 and 2 were not set up"]
    if first[0] < boxes[0][0] + boxes[0][2]:
        bad.append("the cell of series 1 at x %d lies under the embedded tray (thumbnail right edge %d)"
                   % (first[0], boxes[0][0] + boxes[0][2]))
    if marked(grab, boxes[5]):
        bad.append("thumbnail 6 is marked displayed before the drag")

    # The drag: thumbnail 6 onto the cell of series 2.
    x, y, w, h = boxes[5]
    cx, cy = second[0] + second[2] // 2, second[1] + second[3] // 2
    at = os.path.getsize(s.log)
    pointer.drag(x + w // 2, y + h // 2, cx, cy)
    E.wait_for_line(s.log, "series_tray_dialog_class::OnImageDrop: series 5 shown on screen 0", at)
    end = time.time() + 15
    while True:
        cell = E.cell_box(s.log, at, sop(5))
        grab = rgb_grab(s, "trays-dropped")
        grey = grab.mean(axis=2).round().astype(np.int32)
        found = None
        if cell:
            cx0, cy0, cw, ch = cell
            found = E.locate(grey[cy0:cy0 + ch, cx0:cx0 + cw], want[5], 0.97)
        if (found is not None and marked(grab, boxes[5])) or time.time() > end:
            break
        time.sleep(0.3)
    if not cell or abs(cell[0] - second[0]) > 1 or abs(cell[1] - second[1]) > 1:
        bad.append("series 6 was not set up in the cell of series 2 (%s, was %s)" % (cell, second))
    elif found is None:
        bad.append("the cell of series 2 does not show dcm2pnm's picture of series 6 after the drop")
    if not marked(grab, boxes[5]):
        bad.append("thumbnail 6 is not marked displayed after the drop")

    # The remaining series button hides the tray and gives the strip back.
    mark2 = os.path.getsize(s.log)
    pointer.move(first[0] + first[2] - 12, first[1] + first[3] - 12)
    time.sleep(0.2)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(s.log, CONTEXT + ": button ", mark2)
    time.sleep(0.3)
    buttons = {b: box for (b, _), box in E.placed(E.log_since(s.log, mark2), CONTEXT).items()}
    if 2097 not in buttons:
        return bad + ["the context toolbar holds no remaining series button (%s)" % sorted(buttons)]
    bx, by, bw, bh = buttons[2097]
    at = os.path.getsize(s.log)
    pointer.click(bx + bw // 2, by + bh // 2)
    time.sleep(0.3)
    pointer.move(first[0] + first[2] // 2, first[1] + first[3] + 4)
    end = time.time() + 15
    while True:
        again = E.cell_box(s.log, at, sop(0))
        if (again and again[0] < first[0]) or time.time() > end:
            break
        time.sleep(0.2)
    if not again or again[0] >= first[0]:
        bad.append("after 2097 the cell of series 1 stays at x %d (%s): the strip was not given back"
                   % (first[0], again))
    grab = rgb_grab(s, "trays-hidden")
    grey = grab.mean(axis=2).round().astype(np.int32)
    if thumbnail_off(grey, boxes[3], want[3]) <= 4:
        bad.append("after 2097 thumbnail 4 is still on the screen")
    print("e2e: trays: %d thumbnails, the worst %.1f grey levels from dcm2pnm on average; the drop and 2097 "
          "checked, %d faults" % (len(boxes), max(offs.values() or [0]), len(bad)), flush=True)
    return bad
