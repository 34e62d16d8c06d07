"""The study list on run.sh's seeded site (e2e_site.py --scenario study):
a prior study of the CT's patient stored in the archive (rq7410_store, as
run.sh show stores, with no display asked), the study list opened from the
CT's context toolbar (priors, 2205), both studies listed newest first in
the grab, and a double click on the prior's row displays it: its image gets
a cell."""
import os
import time

import numpy as np

import e2e as E

CONTEXT = "main_window_base_class_nt::display_context_toolbar"
PRIOR_STUDY = "1.2.7410.160.9"
PRIOR_SOP = PRIOR_STUDY + ".1.1"
ROWS = "study_list_control::log_row_places: "


def prior_file(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    # The CT's patient (e2e_site.py's ct_file), an older study of its own.
    return E.dicom_file(folder, "site-prior", 1400 - 6 * x + 2 * y, lambda text, raw: E.write_image_dump(
        text, raw, PRIOR_SOP, "E2E^SITE", "E2E-160", PRIOR_STUDY, "ACC-159", "20190305", "080000", spacing=0.5))


def rows(log, mark):
    """{row: (study ref, (x, y, w, h))} of the list's last placing lines."""
    out = {}
    for line in E.log_since(log, mark).splitlines():
        at = line.find(ROWS)
        if at < 0:
            continue
        words = line[at + len(ROWS):].replace(",", " ").replace("(", " ").replace(")", " ").split()
        # row N study REF at X Y W x H
        try:
            out[int(words[1])] = (int(words[3]), (int(words[5]), int(words[6]), int(words[7]), int(words[9])))
        except (IndexError, ValueError):
            continue
    return out


def checks(site, cell, box):
    s, log, pointer = site.s, site.log, site.pointer
    bad = []
    s.store(os.path.relpath(prior_file(site.folder), site.folder))

    # The CT's context toolbar, its priors button.
    x, y, w, h = cell
    mark = os.path.getsize(log)
    pointer.move(x + w // 2, y + h // 2)
    time.sleep(0.2)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, CONTEXT + ": button ", mark)
    buttons = E.until(lambda: {b: place for (b, _), place in E.placed(E.log_since(log, mark), CONTEXT).items()},
                      lambda b: 2205 in b)
    if 2205 not in buttons:
        return ["the CT's context toolbar holds no priors button (%s)" % sorted(buttons)]
    bx, by, bw, bh = buttons[2205]
    mark = os.path.getsize(log)
    pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(log, "study_list_dialog_class::show_form: shown at ", mark)
    end = time.time() + 30
    listed = {}
    while len(listed) < 2 and time.time() < end:
        listed = rows(log, mark)
        time.sleep(0.2)
    if len(listed) != 2:
        return ["the study list shows %d rows of the CT's patient, not its two studies" % len(listed)]
    # The pointer off the context toolbar, which hides itself then.
    hidden = os.path.getsize(log)
    pointer.move(box[0] + 4, box[1] + 4)
    E.until(lambda: E.log_since(log, hidden), lambda t: "toolbar_dialog_class::OnTimer: toolbar " in t, 5)
    grab = s.grab("study-list")
    # Newest first: the CT (stored before) above its prior; each row's text
    # drawn, dark on the list's light ground.
    (first_ref, first), (prior_ref, prior) = listed[0], listed[1]
    if not first[1] < prior[1]:
        bad.append("the prior's row is not below the CT's: %s, %s" % (first, prior))
    for name, (rx, ry, rw, rh) in (("CT", first), ("prior", prior)):
        inside = grab[ry:ry + rh, rx:rx + min(rw, 400)]
        if inside.size == 0 or inside.min() > 100 or inside.max() < 200:
            bad.append("the %s's row at %d, %d shows no text in the grab" % (name, rx, ry))

    # A double click on the prior: it is displayed.
    mark = os.path.getsize(log)
    px, py, pw, ph = prior
    pointer.move(px + 40, py + ph // 2)
    time.sleep(0.2)
    for _ in range(2):
        pointer.button(1, True)
        pointer.button(1, False)
    shown = None
    end = time.time() + 60
    while shown is None and time.time() < end:
        shown = E.cell_box(log, mark, PRIOR_SOP)
        time.sleep(0.2)
    if shown is None:
        bad.append("a double click on the prior's row (study %d) did not display it" % prior_ref)
    else:
        s.grab("study-prior-shown")
    if first_ref == prior_ref:
        bad.append("the list shows study %d twice" % first_ref)
    # The scenarios after this one find the CT on the screen again.
    if site.show_ct() is None:
        bad.append("the CT was given no cell again after the prior")
    return bad
