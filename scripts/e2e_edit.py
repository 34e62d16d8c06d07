"""The image edit tools on the running station, reached by the user's toolbar
buttons and keys through real X input: the rearrange tool (button 2189)
picks image 1 and drops it in image 2's right third (the cells then show
images 2 and 1 as dcm2pnm renders them); Ctrl+R reverses the study's image
order (images 6 and 5 shown); the delete tool (button 2168), answered Yes,
removes image 6's archive row alone and the cells show images 5 and 4; the
hide tool (button 2167) hides the series in the button's scope, and its
pictures go."""
import os
import struct
import time

import numpy as np

import e2e as E

STUDY = "1.2.7410.111.2"
# In the place of the buttons no later check clicks, as the series
# scenario's (its own are put back by then).
BUTTONS = ((2001, 2189), (2187, 2167), (2069, 2168))


def sop(n):
    return "%s.1.%d" % (STUDY, n + 1)


def write_study(s):
    """One CT series of six images, each a ramp of its own; the dcm2pnm
    picture of each by its index."""
    folder = os.path.join(s.folder, "edit")
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "e.raw"), os.path.join(folder, "e.dump")
    want = {}
    for n in range(6):
        with open(raw, "wb") as f:
            f.write(b"".join(struct.pack("<H", 900 + 2 * x + (y * (n + 3)) % 70 + 25 * n)
                             for y in range(E.H) for x in range(E.W)))
        E.write_dump(dump, raw, "E2E^EDIT", "E2E-111E", STUDY, STUDY + ".1", sop(n), "CT", n + 1)
        path = os.path.join(folder, "e%d.dcm" % n)
        E.run(["dump2dcm", dump, path])
        want[n] = s.oracle(path, 40, 400)
    os.remove(raw)
    os.remove(dump)
    return folder, want


grab = E.grey_grab


def checks(s, listener, pointer):
    """The faults found, each a line."""
    db, log = s.db, s.log
    # Stored size, as dcm2pnm renders the images (read at the login).
    kept = db.query("select max_scale_factor from norva_display_modality_config where user_id = 'e2e_full' and "
                    "modality = 'CT'")
    db.execute("update norva_display_modality_config set max_scale_factor = '1' where user_id = 'e2e_full' and "
               "modality = 'CT'")
    for old, new in BUTTONS:
        db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                   "button_id = ?", (new, old))
    try:
        return run_checks(s, listener, pointer)
    finally:
        for old, new in BUTTONS:
            db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                       "button_id = ?", (old, new))
        if kept:
            db.execute("update norva_display_modality_config set max_scale_factor = ? where user_id = 'e2e_full' "
                       "and modality = 'CT'", (kept[0],))


def log_in_and_show(s, listener, user, folder):
    """The user logged in and the study shown: None, or the fault."""
    s.db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, user)
    s.show("--user", user, os.path.basename(folder))
    fault = listener.heard_display_up("run.sh show of the edit study for " + user)
    # The listener may hold an earlier display's record: the cells' own
    # set-up lines tell this one.
    for n in (0, 1):
        E.wait_for_line(s.log, ": image %s on screen 0 in format" % sop(n), mark)
    return fault


def run_checks(s, listener, pointer):
    log = s.log
    folder, want = write_study(s)
    # The station reads a user's toolbars when another user was last: the
    # study is shown to a second user first (who shares toolbar 1000).
    first = os.path.getsize(log)
    fault = log_in_and_show(s, listener, "e2e_second", folder)
    if fault:
        return [fault]
    mark = os.path.getsize(log)
    fault = log_in_and_show(s, listener, "e2e_full", folder)
    if fault:
        return [fault]
    E.wait_for_line(log, "show_main_toolbar: button 2168 of toolbar 1000 on screen 0", first)
    left, right = E.cell_box(log, mark, sop(0)), E.cell_box(log, mark, sop(1))
    if not left or not right:
        return ["the edit study's two cells were not set up"]
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if any((new, 0) not in buttons for _, new in BUTTONS):
        return ["buttons 2189, 2167 and 2168 were not placed on screen 0's main toolbar"]

    def press(feature, mode):
        x, y, w, h = buttons[(feature, 0)]
        at = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % mode, at)

    def click(x, y, line):
        at = os.path.getsize(log)
        pointer.click(x, y)
        return E.wait_for_line(log, line, at)

    def leave(mode):
        at = os.path.getsize(log)
        pointer.button(3, True)
        pointer.button(3, False)
        E.wait_for_line(log, E.BASE_MODE_LINE % (1, mode), at)

    def shown(name, first, second):
        """Whether the left and right cells show those images."""
        picture = grab(s, name)
        places = [E.locate(picture, want[n]) for n in (first, second)]
        return None not in places and places[0][1] < places[1][1]

    bad = []
    if not shown("edit-before", 0, 1):
        return ["the edit study's cells are not images 1 and 2 as dcm2pnm renders them"]
    mid = lambda box: (box[0] + box[2] // 2, box[1] + box[3] // 2)

    # Image 1 picked, dropped in image 2's right third: 2 1 3 4 5 6.
    press(2189, 50)
    click(*mid(left), "image_rearrange_dialog_class::OnImageLeftUp: picked cell")
    x, y = right[0] + right[2] - 3, right[1] + right[3] // 2
    pointer.move(x - 5, y)
    pointer.move(x, y)
    click(x, y, "image_rearrange_dialog_class::OnImageLeftUp: placed with drop kind 3")
    leave(50)
    if not shown("edit-rearranged", 1, 0):
        bad.append("after the move the cells do not show images 2 and 1")

    # Ctrl+R over the study: the order reversed, images 6 and 5 shown.
    pointer.move(*mid(left))
    at = os.path.getsize(log)
    pointer.keys("Control_L", "r")
    E.wait_for_line(log, "image_rearrange_dialog_class::start_mode: image order reversed", at)
    if not shown("edit-reversed", 5, 4):
        bad.append("after Ctrl+R the cells do not show images 6 and 5")

    # Deleting the left cell's image (6) in the tool's image scope,
    # answered Yes: its row goes, its neighbour's stays.
    if not s.db.query("select object_ref from dare_object where sop_instance_uid = '%s'" % sop(5)):
        bad.append("image 6 has no archive row before the delete")
    press(2168, 33)
    at = click(*mid(left), "delete_image_dialog_class::image_left_up: asking 1604")
    # The question box is modal: Return answers its first button (Yes)
    # once the box holds the focus, tried until the deletion's line.
    done = "delete_image_dialog_class::image_left_up: deleting the image"
    for _ in range(40):
        pointer.keys("Return")
        if done in E.log_since(log, at):
            break
        time.sleep(0.25)
    E.wait_for_line(log, done, at)
    leave(33)
    if s.db.query("select object_ref from dare_object where sop_instance_uid = '%s'" % sop(5)):
        bad.append("the deleted image 6 still has its dare_object row")
    if not s.db.query("select object_ref from dare_object where sop_instance_uid = '%s'" % sop(4)):
        bad.append("image 5's dare_object row went with image 6's")
    # The reversed order without image 6: 5 4 3 1 2.
    if not shown("edit-deleted", 4, 3):
        bad.append("after the delete the cells do not show images 5 and 4")

    # Hiding in the hide button's scope (the series): its five images.
    press(2167, 46)
    click(*mid(left), "hide_image_dialog_class::image_left_up: 5 images hidden, 0 series shown")
    leave(46)
    picture = grab(s, "edit-hidden")
    if any(E.locate(picture, want[n]) is not None for n in (4, 3)):
        bad.append("after the series is hidden the cells still show its images")
    return bad
