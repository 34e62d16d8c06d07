"""The series rearrangement and series link tools on the running station,
reached by the user's toolbar buttons (2095, 2157) and real X input, over a
study of two CT series side by side: a series dragged by its image into the
middle third of the other series' cell swaps the two, and dragged back into
the left third of the first cell goes in front again (each cell against
dcm2pnm's rendering of its file); then the link window opens at the
pointer, its Navigation box is ticked, and a click on each series links it
(the link mark drawn on its cell, the rest of the cell dcm2pnm's); a wheel
notch on the first series then pages both."""
import os
import re
import struct
import time

import numpy as np

import e2e as E

STUDY = "1.2.7410.146.5"
# In the place of main toolbar buttons no later check clicks.
BUTTONS = ((2001, 2095), (2187, 2157))
# The site's format of one study cell of two series cells (2 x 2 images each).
FORMAT = "20"
# Its rights are seeded with the others (e2e.RIGHTS).
USER = "e2e_link"


# Images per series: more than a series cell's four, so that a wheel notch
# pages.
IMAGES = 6


def sop(k, n=0):
    return "%s.%d.%d" % (STUDY, k + 1, n + 1)


def write_study(s):
    """Two CT series of IMAGES images, each image a ramp of its own; the
    dcm2pnm picture of each: want[series][image]."""
    folder = os.path.join(s.folder, "series-link")
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "s.raw"), os.path.join(folder, "s.dump")
    want = []
    for k in range(2):
        want.append([])
        for n in range(IMAGES):
            with open(raw, "wb") as f:
                f.write(b"".join(struct.pack("<H", 880 + (3 * x if k == 0 else 4 * y) + (y * (n + 2) + x) % 40)
                                 for y in range(E.H) for x in range(E.W)))
            E.write_dump(dump, raw, "E2E^LINK", "E2E-146-LINK", STUDY, "%s.%d" % (STUDY, k + 1), sop(k, n), "CT",
                         n + 1)
            path = os.path.join(folder, "s%d-%d.dcm" % (k, n))
            E.run(["dump2dcm", dump, path])
            want[k].append(s.oracle(path, 40, 400))
    os.remove(raw)
    os.remove(dump)
    return folder, want


def marked(before, after, box):
    x, y, w, h = box
    return float(np.mean(before[y:y + h, x:x + w] != after[y:y + h, x:x + w]))


# The user's CT row is the site's in FORMAT, its images never magnified past
# their stored size, so that the cells show dcm2pnm's pictures.
CONFIG = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
          "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
          "%s, series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax")


def checks(s, listener, pointer):
    """The faults found, each a line."""
    db = s.db
    db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, %s) select "
               "?, ?, 1, %s from norva_display_modality_config where user_id = 'system' and modality = 'CT'"
               % (CONFIG % "max_scale_factor", CONFIG % "1"), (USER, FORMAT))
    for old, new in BUTTONS:
        db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                   "button_id = ?", (new, old))
    db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    try:
        return run_checks(s, listener, pointer)
    finally:
        for old, new in BUTTONS:
            db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                       "button_id = ?", (old, new))


def run_checks(s, listener, pointer):
    log = s.log
    folder, want = write_study(s)
    mark = os.path.getsize(log)
    s.show("--user", USER, os.path.basename(folder))
    fault = listener.heard_display_up("run.sh show of the two-series study")
    if fault:
        return [fault]
    cells = [E.cell_box(log, mark, sop(k)) for k in range(2)]
    if None in cells:
        return ["the two series' cells were not set up"]
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if any((new, 0) not in buttons for _, new in BUTTONS):
        return ["buttons 2095 and 2157 were not placed on screen 0's main toolbar"]

    def press(feature, mode):
        x, y, w, h = buttons[(feature, 0)]
        at = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % mode, at)
        return x + w // 2, y + h // 2

    def shows(picture, order, label):
        """Each cell shows the series order gives, as dcm2pnm renders it."""
        faults = []
        for cell, k in zip(cells, order):
            x, y, w, h = cell
            at = E.locate(picture[y:y + h, x:x + w], want[k][0])
            if at is None:
                faults.append("%s: the cell at %d, %d does not show series %d" % (label, x, y, k + 1))
        return faults

    bad = shows(E.grey_grab(s, "link-before"), (0, 1), "before the drags")
    if bad:
        return bad
    press(2095, 34)
    # Into the middle third of the second series' cell (two image columns
    # wide): the two swap. Then the first series, now second, into the
    # left third of the first cell: it goes in front again.
    for source, target, third, order, label in ((0, 1, 0.85, (1, 0), "swapped"),
                                                (1, 0, 0.3, (0, 1), "in front again")):
        sx, sy, sw, sh = cells[source]
        tx, ty, tw, th = cells[target]
        at = os.path.getsize(log)
        pointer.drag(sx + sw // 2, sy + sh // 2, tx + int(tw * third), ty + th // 2)
        E.wait_for_line(log, "series_rearrange_dialog_class_nt::OnImageDrop: series ", at)
        picture = E.grey_grab(s, "link-" + label.replace(" ", "-"))
        bad += shows(picture, order, label)
    at = os.path.getsize(log)
    E.right_click(log, pointer, (cells[0][0] + 4, cells[0][1] + 4), (2 * E.MONITOR_W - 4, 4))
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 34), at)

    # The link window at the pointer; Navigation ticked by a click on its
    # box (the window's top row, as the template lays it out).
    at = os.path.getsize(log)
    press(2157, 37)
    E.wait_for_line(log, "series_link_dialog_class_nt::start_mode: shown at ", at)
    placed = re.search(r"start_mode: shown at (-?\d+),(-?\d+) (\d+)x(\d+), link state (\d+)", E.log_since(log, at))
    if not placed:
        return bad + ["the link window's place was not logged"]
    x, y, w, h, _ = (int(v) for v in placed.groups())
    bx, by = buttons[(2157, 0)][:2]
    if not (x <= bx + buttons[(2157, 0)][2] and bx <= x + w and y >= 0):
        bad.append("the link window at %d, %d is not at the pointer on button 2157" % (x, y))
    E.grey_grab(s, "link-window")
    at = os.path.getsize(log)
    pointer.click(x + w // 2, y + 7 * h // 45)
    E.wait_for_line(log, "series_link_dialog_class_nt::OnCheckBox: link state 3", at)
    before = E.grey_grab(s, "link-unlinked")
    for k in range(2):
        cx, cy, cw, ch = cells[k]
        at = os.path.getsize(log)
        pointer.click(cx + cw // 2, cy + ch // 2)
        E.wait_for_line(log, "series_link_dialog_class::shared_step: series linked", at)
    linked = E.grey_grab(s, "link-linked")
    for k in range(2):
        share = marked(before, linked, cells[k])
        if not 0.0 < share < 0.2:
            bad.append("linking series %d changed %.3f of its cell, not its mark alone" % (k + 1, share))
        x0, y0, w0, h0 = cells[k]
        if E.locate(linked[y0:y0 + h0, x0:x0 + w0], want[k][0], 0.9) is None:
            bad.append("the linked series %d is no longer dcm2pnm's picture outside its mark" % (k + 1))
    at = os.path.getsize(log)
    E.right_click(log, pointer, (cells[0][0] + 4, cells[0][1] + 4), (2 * E.MONITOR_W - 4, 4))
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 37), at)

    # A wheel notch on the first series pages it by its four cells; linked
    # with Navigation, the second follows: both first cells show image 5.
    pointer.move(cells[0][0] + cells[0][2] // 2, cells[0][1] + cells[0][3] // 2)
    pointer.button(4, 1)
    pointer.button(4, 0)
    end = time.time() + 15
    while True:
        paged = E.grey_grab(s, "link-paged")
        x0, y0, w0, h0 = cells[0]
        if E.locate(paged[y0:y0 + h0, x0:x0 + w0], want[0][4], 0.9) is not None or time.time() > end:
            break
        time.sleep(0.2)
    for k in range(2):
        x0, y0, w0, h0 = cells[k]
        if E.locate(paged[y0:y0 + h0, x0:x0 + w0], want[k][4], 0.9) is None:
            bad.append("after a wheel notch on the first series, series %d does not show its image 5" % (k + 1))
    return bad
