"""The series tools on the running station, reached by the user's toolbar
buttons through real X input: linking series by slice position (button
2273) marks the series' first cell and a second click takes the mark away;
the tab tool (button 2184) marks an image, a second click takes the mark
away; the ordering menu (button 2310) sorts the series by image number down,
chosen with the keys. The cells keep dcm2pnm's pictures outside the marks."""
import os
import struct

import numpy as np

import e2e as E

STUDY = "1.2.7410.111.1"
# The user keeps the magnify scenario's format of one series cell of two
# images side by side (e2e.SIDE_BY_SIDE_FORMAT); its CT images are shown at
# stored size, as dcm2pnm renders them.
# On the main toolbar for the scenario in the place of buttons no later
# check clicks (the magnify scenario's and the customisation's).
BUTTONS = ((2001, 2273), (2187, 2184), (2069, 2310))


def sop(k, n):
    return "%s.%d.%d" % (STUDY, k + 1, n + 1)


def write_study(s):
    """Two CT series of six images, each image a ramp of its own; the
    dcm2pnm picture of each: {(series, image): picture}."""
    folder = os.path.join(s.folder, "series")
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "s.raw"), os.path.join(folder, "s.dump")
    want = {}
    for k in range(2):
        for n in range(6):
            code = 1 + n + 6 * k
            with open(raw, "wb") as f:
                f.write(b"".join(struct.pack("<H", 880 + 3 * x + (y * code) % 60 + (120 if k else 0))
                                 for y in range(E.H) for x in range(E.W)))
            E.write_dump(dump, raw, "E2E^SERIES", "E2E-111", STUDY, "%s.%d" % (STUDY, k + 1), sop(k, n), "CT",
                         n + 1)
            path = os.path.join(folder, "s%d-%d.dcm" % (k, n))
            E.run(["dump2dcm", dump, path])
            want[k, n] = s.oracle(path, 40, 400)
    os.remove(raw)
    os.remove(dump)
    return folder, want


grab = E.grey_grab


def marked(before, after, box, top=0):
    """The share of the cell's pixels the click changed, below top (the
    main toolbar's lower edge, which may lie over the cell's first rows and
    show a pressed button in one grab and not in another)."""
    x, y, w, h = box
    h -= max(top - y, 0)
    y = max(y, top)
    return float(np.mean(before[y:y + h, x:x + w] != after[y:y + h, x:x + w]))


def checks(s, listener, pointer):
    """The faults found, each a line."""
    db, log = s.db, s.log
    # The user's rights for the three buttons are seeded before the station
    # starts (e2e.TOOL_RIGHTS): the station reads them once.
    kept = db.query("select max_scale_factor from norva_display_modality_config where user_id = 'e2e_full' and "
                    "modality = 'CT'")
    db.execute("update norva_display_modality_config set max_scale_factor = '1' where user_id = 'e2e_full' and "
               "modality = 'CT'")
    for old, new in BUTTONS:
        db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                   "button_id = ?", (new, old))
    # The toolbars are read again when another user logs in: the limited
    # user between, should e2e_full be the user logged in already.
    for user in ("e2e_limited", "e2e_full"):
        db.execute("delete from dare_user_history")
        mark, _ = E.log_in_again(s, user)
    try:
        return run_checks(s, listener, pointer)
    finally:
        # The later scenarios' toolbar as it was.
        for old, new in BUTTONS:
            db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                       "button_id = ?", (old, new))
        if kept:
            db.execute("update norva_display_modality_config set max_scale_factor = ? where user_id = 'e2e_full' "
                       "and modality = 'CT'", (kept[0],))


def run_checks(s, listener, pointer):
    log = s.log
    folder, want = write_study(s)
    mark = os.path.getsize(log)
    s.show("--user", "e2e_full", os.path.basename(folder))
    fault = listener.heard_display_up("run.sh show of the series study")
    if fault:
        return [fault]
    first, second = E.cell_box(log, mark, sop(0, 0)), E.cell_box(log, mark, sop(0, 1))
    if not first or not second:
        return ["the first series' two cells were not set up"]
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if any((new, 0) not in buttons for _, new in BUTTONS):
        return ["buttons 2273, 2184 and 2310 were not placed on screen 0's main toolbar"]
    # The toolbar's frame and its drop-down edge reach a few rows below its
    # buttons.
    top = max(by + bh for (_, screen), (_, by, _, bh) in buttons.items() if screen == 0) + 10

    def press(feature, mode):
        x, y, w, h = buttons[(feature, 0)]
        at = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % mode, at)

    def click(box, line):
        x, y, w, h = box
        at = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, line, at)

    bad = []
    before = grab(s, "series-before")
    # The cells show dcm2pnm's pictures before any tool.
    for n in range(2):
        if E.locate(before, want[0, n]) is None:
            bad.append("image %d of the series is not dcm2pnm's picture" % (n + 1))

    press(2273, 134)
    click(first, "link_by_attribute_dialog_class::shared_step: series linked")
    linked = grab(s, "series-linked")
    share = marked(before, linked, first, top)
    if not 0.0 < share < 0.2:
        bad.append("linking the series changed %.3f of its first cell, not its mark alone" % share)
    if E.locate(linked, want[0, 0], 0.9) is None:
        bad.append("the linked series' first image is no longer dcm2pnm's picture")
    if marked(before, linked, second, top) != 0.0:
        bad.append("linking the series marked its second cell")
    click(first, "link_by_attribute_dialog_class::shared_step: series unlinked")
    unlinked = grab(s, "series-unlinked")
    if marked(before, unlinked, first, top) != 0.0:
        bad.append("the second link click left the series' mark")

    press(2184, 53)
    click(second, "tab_dialog_class::OnImageLeftUp: tab stop toggled")
    tabbed = grab(s, "series-tab")
    if marked(unlinked, tabbed, second, top) == 0.0:
        bad.append("the tab click did not mark image 2 of series 1")
    click(second, "tab_dialog_class::OnImageLeftUp: tab stop toggled")
    if marked(unlinked, grab(s, "series-untabbed"), second, top) != 0.0:
        bad.append("two tab clicks left image 2 of series 1 marked")
    at = os.path.getsize(log)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 53), at)

    # The ordering menu on the series, its fourth entry by the keys: image
    # number down. The series' two cells then show its images 6 and 5.
    press(2310, 138)
    click(first, "ordering_dialog_class::image_left_up: menu of")
    at = os.path.getsize(log)
    for _ in range(4):
        pointer.keys("Down")
    pointer.keys("Return")
    E.wait_for_line(log, "ordering_dialog_class::OnMenuOrdering: sorted by image_number down", at)
    ordered = grab(s, "series-ordered")
    places = [E.locate(ordered, want[0, n]) for n in (5, 4)]
    if None in places:
        bad.append("after the sort the series does not show its images 6 and 5")
    elif not (places[0][0] == places[1][0] and places[0][1] < places[1][1]):
        bad.append("after the sort images 6 and 5 are not in the series' cells in order")
    at = os.path.getsize(log)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 138), at)
    return bad
