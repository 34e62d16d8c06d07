"""Undo, redo, reset and the save buttons on the running station, by real X
input: a CT and an MR study of patient E2E-126 are shown for a user seeded
with the rights of the rotate (2027), undo (2180), redo (2181), reset-all
(2185) and save (2012) buttons and of saving geometry, the five on his main
toolbar at a login.

- 2027 and a click on the CT: the cell is numpy's rot90 of dcm2pnm's
  rendering; the save button's face changes (changes to save).
- 2180: the cell is dcm2pnm's rendering again, within one grey level; the
  undo button's face is drawn disabled (only the embossed button colours),
  the redo button's is not; the save button's face is the one before the
  rotation.
- 2181: rotated again; 2185: the stored state; one more 2180: rotated.
The grabs go to the test's picture folder."""
import os
import time

import numpy as np
from PIL import Image

import e2e as E

# Its rights are seeded with the others (e2e.RIGHTS).
USER = "e2e_undo"
BUTTONS = (2027, 2180, 2181, 2185, 2012)
CT_STUDY, MR_STUDY = "1.2.7410.126.1", "1.2.7410.126.2"


def dicom_of(folder, name, values, modality, study, sop, window):
    return E.dicom_file(folder, name, values, lambda text, raw: E.write_image_dump(
        text, raw, sop, "E2E^UNDO", "E2E-126", study, "ACC-126-" + modality, "20240104", "101010", window=window,
        modality=modality))


def seed(s):
    """The user's settings (the site's, at stored size and image scope),
    once."""
    E.seed_profile(s.db, USER)


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = undo_checks(s, listener, pointer)
    print("e2e: undo, redo, reset and the save button: " + ("; ".join(bad) if bad else "as their oracles"),
          flush=True)
    return bad


def undo_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "undo")
    os.makedirs(folder, exist_ok=True)
    y, x = np.mgrid[0:E.H, 0:E.W]
    # No two quarter turns alike: a ramp both ways under a pattern of
    # thirteen steps.
    ct = 870 + 4 * x + 3 * y + ((x * 3 + y * 7) % 11) * 2
    mr = 200 + 30 * y + (x % 16) * 6
    ct_path = dicom_of(folder, "undo-ct", ct, "CT", CT_STUDY, CT_STUDY + ".1.1", (40, 400))
    mr_path = dicom_of(folder, "undo-mr", mr, "MR", MR_STUDY, MR_STUDY + ".1.1", (1024, 2048))
    ct_want = s.oracle(ct_path, 40, 400)
    turned = np.rot90(ct_want, k=-1)
    Image.fromarray(turned.astype(np.uint8)).save(os.path.join(s.out, "e2e-undo-rot90-numpy.png"))

    seed(s)
    E.set_main_toolbar(s.db, BUTTONS)
    s.db.execute("delete from dare_user_history")
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, ct_path, mr_path)
    fault = listener.heard_display_up("the undo scenario's CT and MR were shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")

    def grab(name):
        colour = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-undo-%s.png" % name)).astype(np.int32)
        return colour, np.asarray(Image.fromarray(colour.astype(np.uint8)).convert("L"), dtype=np.int32)

    def shown(name, want, least=0.99, cap=15):
        end = time.time() + cap
        while True:
            colour, grey = grab(name)
            at = E.locate(grey, want, least)
            if at is not None or time.time() > end:
                return colour, at
            time.sleep(0.2)

    colour, ct_at = shown("shown", ct_want, 0.99, 30)
    if ct_at is None:
        return ["the CT is not shown as dcm2pnm renders it"]
    screen = ct_at[1] // E.MONITOR_W
    missing = [b for b in BUTTONS if (b, screen) not in placed]
    if missing:
        return ["buttons %s were not placed on the CT's screen %d" % (missing, screen)]

    def centre(feature):
        bx, by, bw, bh = placed[(feature, screen)]
        return bx + bw // 2, by + bh // 2

    def face(colour, feature, name):
        bx, by, bw, bh = placed[(feature, screen)]
        crop = colour[by:by + bh, bx:bx + bw].astype(np.uint8)
        Image.fromarray(crop).save(os.path.join(s.out, "e2e-undo-face-%d-%s.png" % (feature, name)))
        # The face inside the button's edges (hover and press draw there).
        return crop[4:-4, 4:-4].astype(np.int32)

    def embossed_only(crop):
        """The disabled look: the face's shapes in the button colours alone
        (greys, none darker than the shadow's)."""
        grey = np.all(np.abs(crop - crop[..., :1]) <= 2, axis=-1)
        return bool(grey.all() and crop.min() >= 100)

    click_at = (ct_at[1] + E.W // 2, ct_at[0] + E.H // 2)
    away = (click_at[0], max(0, ct_at[0] - 40))
    bad = []
    save_before = face(colour, 2012, "before")

    # The rotation, then the base mode back.
    mark = os.path.getsize(log)
    pointer.click(*centre(2027))
    mark = E.wait_for_line(log, E.MODE_LINE % (39, 1), mark)
    pointer.click(*click_at)
    colour, at = shown("rotated", turned)
    if at is None:
        return ["the CT turned by 2027 is not numpy's rot90 of dcm2pnm's rendering"]
    E.right_click(log, pointer, click_at, away)
    colour, _ = grab("rotated-base")
    undo_enabled = face(colour, 2180, "enabled")
    save_changed = face(colour, 2012, "changed")
    if np.array_equal(save_changed, save_before):
        bad.append("the save button's face did not change with the rotation")

    # Undo: the stored rendering, 2180 greyed, 2181 not, the save face back.
    pointer.click(*centre(2180))
    colour, at = shown("undone", ct_want)
    if at is None:
        bad.append("after 2180 the CT is not dcm2pnm's rendering within one grey level")
    undo_face, redo_face = face(colour, 2180, "undone"), face(colour, 2181, "undone")
    if not embossed_only(undo_face) or np.array_equal(undo_face, undo_enabled):
        bad.append("after 2180 the undo button is not drawn disabled")
    if embossed_only(redo_face):
        bad.append("after 2180 the redo button is drawn disabled")
    if not np.array_equal(face(colour, 2012, "undone"), save_before):
        bad.append("after 2180 the save button's face is not the one before the rotation")

    # Redo, reset all, and the reset undone.
    for feature, want, name in ((2181, turned, "redone"), (2185, ct_want, "reset"), (2180, turned, "reset-undone")):
        pointer.click(*centre(feature))
        colour, at = shown(name, want)
        if at is None:
            bad.append("after %d the CT is not %s" % (feature, "rotated" if want is turned else "dcm2pnm's rendering"))
        if feature == 2181 and not np.array_equal(face(colour, 2012, name), save_changed):
            bad.append("after 2181 the save button's face is not the changed one")
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad
