"""The study save on the running station, by real X input: a CT of patient
E2E-139 is shown for a user seeded with the rights of the rotate (2027) and
save (2012) buttons and of saving geometry, both on his main toolbar at a
login.

- 2027 and a click on the CT turn it a quarter; 2012 opens the save prompt
  on the CT's screen (grabbed: the screen differs from the one before);
  Enter does nothing; two clicks on the geometry row's picture give the
  prompt back as it opened (grabbed, compared); an XTest click on Save
  answers it.
- The archive's database then holds the rotation (norva_rotation 1) of the
  image, read back with the database's client; the station's log has no
  save failure.
The grabs go to the test's picture folder."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_save"
BUTTONS = (2027, 2012)
STUDY = "1.2.7410.139.1"
SOP = STUDY + ".1.1"


def ct_file(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    values = 870 + 5 * x + 2 * y + ((x * 5 + y * 3) % 13) * 2
    return E.dicom_file(folder, "save-ct", values, lambda text, raw: E.write_image_dump(
        text, raw, SOP, "E2E^SAVE", "E2E-139", STUDY, "ACC-139-CT", "20240105", "101010"))


def control_box(text, control):
    m = re.findall(r"save_modal_dialog_class::OnInitDialog: control %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
                   % control, text)
    return tuple(int(v) for v in m[-1]) if m else None


def control_at(text, control):
    m = re.findall(r"save_modal_dialog_class::OnInitDialog: control %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
                   % control, text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return x + w // 2, y + h // 2


def seed(s):
    E.seed_profile(s.db, USER)


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = save_checks(s, listener, pointer)
    print("e2e: the study save: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def save_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "save")
    os.makedirs(folder, exist_ok=True)
    path = ct_file(folder)
    want = s.oracle(path, 40, 400)
    turned = np.rot90(want, k=-1)

    seed(s)
    E.set_main_toolbar(s.db, BUTTONS)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, path)
    fault = listener.heard_display_up("the save scenario's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")

    def grab(name):
        colour = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-save-%s.png" % name)).astype(np.int32)
        return colour, np.asarray(Image.fromarray(colour.astype(np.uint8)).convert("L"), dtype=np.int32)

    def shown(name, picture, cap=30):
        end = time.time() + cap
        while True:
            _, grey = grab(name)
            at = E.locate(grey, picture, 0.99)
            if at is not None or time.time() > end:
                return grey, at
            time.sleep(0.2)

    _, at = shown("shown", want)
    if at is None:
        return ["the CT is not shown as dcm2pnm renders it"]
    screen = at[1] // E.MONITOR_W
    missing = [b for b in BUTTONS if (b, screen) not in placed]
    if missing:
        return ["buttons %s were not placed on the CT's screen %d" % (missing, screen)]

    def centre(feature):
        bx, by, bw, bh = placed[(feature, screen)]
        return bx + bw // 2, by + bh // 2

    click_at = (at[1] + E.W // 2, at[0] + E.H // 2)
    away = (click_at[0], max(0, at[0] - 40))
    mark = os.path.getsize(log)
    pointer.click(*centre(2027))
    mark = E.wait_for_line(log, E.MODE_LINE % (39, 1), mark)
    pointer.click(*click_at)
    before, at = shown("rotated", turned)
    if at is None:
        return ["the CT turned by 2027 is not numpy's rot90 of dcm2pnm's rendering"]
    E.right_click(log, pointer, click_at, away)
    _, before = grab("rotated-base")
    stored = s.db.query("select norva_rotation from dare_object where sop_instance_uid = '%s'" % SOP)
    if stored is None:
        return ["the CT has no row in the archive"]
    if stored[0] not in (None, 0, "0"):
        return ["the CT's stored rotation is %r before the save" % (stored[0],)]

    bad = []
    mark = os.path.getsize(log)
    pointer.click(*centre(2012))
    # The prompt: the screen differs from the one before, wherever the box
    # stands.
    end = time.time() + 15
    while True:
        _, prompt = grab("prompt")
        if np.count_nonzero(prompt != before) > 2000 or time.time() > end:
            break
        time.sleep(0.2)
    if np.count_nonzero(prompt != before) <= 2000:
        return ["2012 showed no save prompt"]
    E.wait_for_line(log, "save_modal_dialog_class::OnInitDialog: control 10063 at ", mark)
    text = E.log_since(log, mark)
    save_at, icon_at = control_at(text, 10095), control_at(text, 10056)
    if not save_at or not icon_at:
        return ["the save prompt did not say where its controls lie"]
    # The prompt's own pixels: from its first edit to its Cancel button.
    top_left, bottom_right = control_box(text, 1416), control_box(text, 2)
    if not top_left or not bottom_right:
        return ["the save prompt did not say where its controls lie"]
    y0, y1, x0, x1 = top_left[1], bottom_right[1] + bottom_right[3], top_left[0], bottom_right[0] + bottom_right[2]
    opened = prompt[y0:y1, x0:x1]
    pointer.keys("Return")
    pointer.click(*icon_at)
    _, once = grab("prompt-unticked")
    pointer.click(*icon_at)
    pointer.move(*away)
    end = time.time() + 15
    while True:
        _, again = grab("prompt-again")
        again = again[y0:y1, x0:x1]
        if np.count_nonzero(again != opened) <= 20 or time.time() > end:
            break
        time.sleep(0.2)
    if np.count_nonzero(once[y0:y1, x0:x1] != opened) == 0:
        bad.append("a click on the geometry picture did not untick its row")
    if np.count_nonzero(again != opened) > 20:
        bad.append("Enter and two clicks on the geometry picture did not leave the prompt as it opened")
    pointer.click(*save_at)
    end = time.time() + 15
    while True:
        stored = s.db.query("select norva_rotation from dare_object where sop_instance_uid = '%s'" % SOP)
        if (stored and stored[0] not in (None, 0, "0")) or time.time() > end:
            break
        time.sleep(0.2)
    if not stored or str(stored[0]) != "1":
        bad.append("after Save the CT's stored rotation is %r, not 1" % (stored[0] if stored else None,))
    text = E.log_since(log, mark)
    if "save_dialog_class_rq7410" in text and " failed" in text:
        bad.append("the station logged a save failure")
    grab("saved")
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad
