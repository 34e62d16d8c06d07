"""The snapshot manager on run.sh's seeded site, by real X input only (no
SQL but the station's): with the CT shown, a right click brings the
context toolbar, whose snapshot button (2250) offers "Add New Snapshot"
(the keyboard picks it, Return takes the name proposed); the button again,
its last item opens the snapshot manager, whose list holds that snapshot.
A click on its row, the name typed over in the edit and Rename: the station
logs the rename and the tool's names reloaded, the root's zelto.db (read
with sqlite3) holds the new name alone for the user, and the grab's row
shows the very glyphs of the edit that holds the typed name. Close hides
the manager. The grabs go to the picture folder."""
import os
import re
import subprocess
import time

import numpy as np

import e2e as E

CONTROL = "snapshot_manager"
RENAME, CLOSE = 0x120, 0x122
NEW_NAME = "Follow up 2"
SCREEN_W, SCREEN_H = 1280, 1024


def places(text):
    """{name: (x, y, w, h)} of the control's last logged places ("row 0",
    "edit 0", "button 288")."""
    out = {}
    for m in re.finditer(re.escape(CONTROL) + r": ((?:row|edit|button) \d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                         text):
        out[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return out


def menu(st, buttons, line_mark):
    """2250 on the context toolbar clicked and its menu's line awaited: the
    log's offset past it and the item count it names."""
    x, y, w, h = buttons[2250]
    st.pointer.click(x + w // 2, y + h // 2)
    at = E.wait_for_line(st.log, "snapshot_dialog_class_nt::show_snapshot_menu: ", line_mark)
    with open(st.log, "rb") as f:
        f.seek(at)
        count = int(f.read(12).split()[0])
    st.s.rgb("snaps-menu-%d" % count)
    return at, count


def text_ink(grab, box, width=240):
    """How dark each pixel of a box's first width columns is against the
    box's own background (0 to 1), cut to the text's bounding box: the
    glyphs alike on a row's highlight and on an edit's white. None when
    the box holds no text."""
    x, y, w, h = box
    grey = grab[y + 1:y + h - 1, x + 2:x + min(w, width)].mean(axis=2)
    ink = np.clip(1 - grey / max(np.median(grey), 1), 0, 1)
    dark = ink > 0.4
    rows, cols = np.nonzero(dark.any(axis=1))[0], np.nonzero(dark.any(axis=0))[0]
    if not len(rows):
        return None
    return ink[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]


def alike(a, b):
    return a is not None and b is not None and a.shape == b.shape and \
        np.corrcoef(a.ravel(), b.ravel())[0, 1] > 0.98


def type_text(pointer, text):
    for ch in text:
        if ch == " ":
            pointer.keys("space")
        elif ch.isupper():
            pointer.keys("Shift_L", ch)
        else:
            pointer.keys(ch)


def stored_names(st, user):
    db = os.path.join(st.root, "zelto.db")
    out = subprocess.run(["sqlite3", "-batch", db, "select snapshot_name from norva_display_snapshot where "
                          "user_id = '%s' and rond_flag = 'F' order by 1" % user.replace("'", "''")],
                         capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def checks(st, cell, box):
    log, pointer = st.log, st.pointer
    top, left, bottom, right = box
    cx, cy = (left + right) // 2, (top + bottom) // 2
    away = (SCREEN_W - 20, SCREEN_H // 2)
    toolbars = E.scenario("toolbars")
    bad = []

    # A new snapshot from the context toolbar: the first item, the name proposed.
    buttons = toolbars.toolbar_at_right_click(log, pointer, cx, cy)
    if 2250 not in buttons:
        return ["the CT's context toolbar holds no snapshot button 2250 (%s)" % sorted(buttons)]
    clicked = os.path.getsize(log)
    mark, count = menu(st, buttons, clicked)
    if count != 3:
        bad.append("2250 with no snapshot offered %d items, not Add, a separator and the manager" % count)
    pointer.keys("Down")
    pointer.keys("Return")
    mark = E.wait_for_line(log, 'snapshot_options_dialog_class_nt::OnInitDialog: asking for "', mark)
    st.s.rgb("snaps-options")
    pointer.keys("Return")
    at = E.wait_for_line(log, 'handle_add_new_snapshot_selection: saved snapshot "', mark)
    with open(log, "rb") as f:
        f.seek(at)
        old_name = f.read(200).decode(errors="replace").split('"')[0]
    # The context toolbar off the cell before the next right click (it may
    # have hidden as the menu came up).
    pointer.move(*away)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", clicked)

    # The manager: the menu's last item (the name, Add, the manager).
    mark = os.path.getsize(log)
    buttons = toolbars.toolbar_at_right_click(log, pointer, cx, cy)
    mark, count = menu(st, buttons, mark)
    if count != 5:
        bad.append("2250 with one snapshot offered %d items, not it, Add, the manager and two separators" % count)
    for _ in range(3):
        pointer.keys("Down")
    opened = os.path.getsize(log)
    pointer.keys("Return")
    mark = E.wait_for_line(log, "snapshot_dialog_class_nt::open_snapshot_manager: the snapshot manager shown", mark)
    at = E.wait_for_line(log, CONTROL + ": row 0 at ", mark)
    # The context toolbar, over the manager while the pointer rests on it, hides.
    pointer.move(*away)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", opened)
    users = re.findall(r"snapshot_manager::refresh: (\d+) snapshots of (\S+)", E.log_since(log, opened))
    user = users[-1][1] if users else ""
    if not users or users[-1][0] != "1":
        bad.append("the manager did not list the one snapshot of its user (%s)" % users)
    where = places(E.log_since(log, mark))
    missing = [k for k in ("row 0", "edit 0", "button %d" % RENAME, "button %d" % CLOSE) if k not in where]
    if missing:
        return bad + ["the manager placed no %s" % missing]
    before = st.s.rgb("snaps-manager")

    # The row chosen, the new name typed over the old, Rename.
    x, y, w, h = where["row 0"]
    pointer.click(x + 30, y + h // 2)
    x, y, w, h = where["edit 0"]
    pointer.click(x + w - 10, y + h // 2)
    pointer.keys("End")
    for _ in range(len(old_name) + 2):
        pointer.keys("BackSpace")
    type_text(pointer, NEW_NAME)
    x, y, w, h = where["button %d" % RENAME]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(log, 'snapshot_manager::rename_chosen: "%s" renamed "%s"' % (old_name, NEW_NAME), mark)
    E.wait_for_line(log, "snapshot_manager_dialog_class_nt::OnSnapshotsChanged: 1 snapshot names reloaded", mark)
    names = stored_names(st, user)
    if names != [NEW_NAME]:
        bad.append("zelto.db holds %s for %s, not the one name %r" % (names, user, NEW_NAME))

    # The row shows what the edit holds: the same glyphs (the row's
    # highlight and the edit's white aside), and not the old name's.
    old = text_ink(before, where["row 0"])
    end = time.time() + 15
    while True:
        after = st.s.rgb("snaps-renamed")
        row, edit = text_ink(after, where["row 0"]), text_ink(after, where["edit 0"])
        if alike(row, edit) or time.time() > end:
            break
        time.sleep(0.3)
    if not alike(row, edit):
        bad.append("the manager's row does not show the typed name the edit holds (row %s, edit %s)" %
                   (None if row is None else row.shape, None if edit is None else edit.shape))
    elif alike(old, row):
        bad.append("the manager's row still shows the old name")

    # Close: the host hides the manager.
    x, y, w, h = where["button %d" % CLOSE]
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "snapshot_manager_dialog_class_nt::OnManagerClosed: the snapshot manager hidden", mark)
    st.s.rgb("snaps-closed")
    return bad
