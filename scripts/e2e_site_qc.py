"""The study fix-up on run.sh's seeded site, by real X input only (no SQL
but the station's): with the CT shown, a right click brings the context
toolbar, whose fix-up button (2289) opens the fix-up window over the
station's own fix-up control, which lists the CT's values. A click on the
study description's row, a new description typed over it in the edit and
Fix up: the control logs the description stored, the station reloads the
study and shows its patient again, and its message box, which Return
closes, hides the window (the control's Close). The root's zelto.db, read
with sqlite3, holds the new description for the CT's study. A typed date
that is no day is refused in the window first and stores nothing. The
grabs go to the picture folder."""
import os
import re
import subprocess
import time

import e2e as E

CONTROL = "fixup_control"
FIX, CLOSE = 0x120, 0x121
DESCRIPTION_ROW, STUDY_DATE_ROW = 5, 6
NEW_DESCRIPTION = "CT CHEST FOLLOW UP"
CT_STUDY = "1.2.7410.160.1"
SCREEN_W, SCREEN_H = 1280, 1024


def places(text):
    """{name: (x, y, w, h)} of the control's last logged places."""
    out = {}
    for m in re.finditer(re.escape(CONTROL) + r": ((?:row|edit|button) \d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                         text):
        out[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return out


def type_over(pointer, box, old_length, text):
    x, y, w, h = box
    pointer.click(x + w - 10, y + h // 2)
    pointer.keys("End")
    for _ in range(old_length + 2):
        pointer.keys("BackSpace")
    for ch in text:
        if ch == " ":
            pointer.keys("space")
        elif ch.isupper():
            pointer.keys("Shift_L", ch)
        else:
            pointer.keys(ch)


def stored(st, column):
    db = os.path.join(st.root, "zelto.db")
    return subprocess.run(["sqlite3", "-batch", db, "select %s from dare_study where study_uid = '%s'" %
                           (column, CT_STUDY)], capture_output=True, text=True, check=True).stdout.strip()


def line_after(log, text, start, seconds):
    """Whether the text was written to the log after start within seconds."""
    return text in E.until(lambda: E.log_since(log, start), lambda t: text in t, seconds)


def press(pointer, where, button):
    x, y, w, h = where["button %d" % button]
    pointer.click(x + w // 2, y + h // 2)


def checks(st, cell, box):
    log, pointer = st.log, st.pointer
    top, left, bottom, right = box
    cx, cy = (left + right) // 2, (top + bottom) // 2
    away = (SCREEN_W - 20, SCREEN_H // 2)
    toolbars = E.scenario("toolbars")
    bad = []
    before_description, before_date = stored(st, "study_description"), stored(st, "study_date")

    buttons = toolbars.toolbar_at_right_click(log, pointer, cx, cy)
    if 2289 not in buttons:
        return ["the CT's context toolbar holds no fix-up button 2289 (%s)" % sorted(buttons)]
    clicked = os.path.getsize(log)
    x, y, w, h = buttons[2289]
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "fixup_dialog_class::start_mode: study ", clicked)
    E.wait_for_line(log, CONTROL + ": row %d at " % STUDY_DATE_ROW, clicked)
    # The context toolbar, over the window while the pointer rests on it, hides.
    pointer.move(*away)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", clicked)
    where = places(E.log_since(log, clicked))
    missing = [k for k in ("row %d" % DESCRIPTION_ROW, "row %d" % STUDY_DATE_ROW, "edit 0", "button %d" % FIX)
               if k not in where]
    if missing:
        return ["the fix-up control placed no %s" % missing]
    st.s.rgb("qc-fixup-open")

    # A date that is no day: refused in the window, nothing stored.
    x, y, w, h = where["row %d" % STUDY_DATE_ROW]
    pointer.click(x + 30, y + h // 2)
    type_over(pointer, where["edit 0"], len(before_date), "20230231")
    refused = os.path.getsize(log)
    press(pointer, where, FIX)
    E.wait_for_line(log, CONTROL + ": There is no day 20230231.", refused)
    if stored(st, "study_date") != before_date:
        bad.append("the refused date reached zelto.db (%s)" % stored(st, "study_date"))

    # The description typed over and fixed up.
    x, y, w, h = where["row %d" % DESCRIPTION_ROW]
    pointer.click(x + 30, y + h // 2)
    type_over(pointer, where["edit 0"], len(before_description), NEW_DESCRIPTION)
    # The edit shows the typed text: its ink grows to the text's length.
    x, y, w, h = where["edit 0"]
    end = time.time() + 15
    while True:
        typed = st.s.rgb("qc-fixup-typed")
        ink = (typed[y + 2:y + h - 2, x + 2:x + w - 2].mean(axis=2) < 100).sum()
        if ink > 8 * len(NEW_DESCRIPTION.replace(" ", "")) or time.time() > end:
            break
        time.sleep(0.2)
    mark = os.path.getsize(log)
    press(pointer, where, FIX)
    mark = E.wait_for_line(log, 'fixup_control::fix_chosen: study ', mark)
    E.wait_for_line(log, "fixup_dialog_class::update_screen_after_fixup(): patient ", mark)
    # The station's message box: Return until the window hides (the control's Close).
    end = time.time() + 30
    closed = False
    while not closed and time.time() < end:
        st.s.rgb("qc-fixup-box")
        pointer.keys("Return")
        closed = line_after(log, "fixup_control::invoke: closed on study ", mark, 2)
    if not closed:
        bad.append("the fix-up window did not hide after its success box")
    got = stored(st, "study_description")
    if got != NEW_DESCRIPTION:
        bad.append("zelto.db holds the description %r for the CT, not %r (it was %r)" %
                   (got, NEW_DESCRIPTION, before_description))
    if not ink > 8 * len(NEW_DESCRIPTION.replace(" ", "")):
        bad.append("the fix-up control's edit showed too little of the typed text in the grab (%d dark pixels)" % ink)
    st.s.rgb("qc-fixup-done")
    # The study read again is laid out anew: its context toolbar still comes.
    shown = os.path.getsize(log)
    if 2289 not in toolbars.toolbar_at_right_click(log, pointer, cx, cy):
        bad.append("after the fix-up the CT's context toolbar lacks its buttons")
    pointer.move(*away)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", shown)
    return bad
