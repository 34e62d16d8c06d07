"""The teaching file and the rounds on run.sh's seeded site, reached as a
radiologist reaches them (scripts/e2e_site.py --scenario teach):

- A right click on the CT brings its context toolbar; its teaching-file
  button (2313) opens the tool over the station's own control, which lists
  the radiologist's two seeded teaching files, the first chosen.
- The CT dragged from its cell onto the list is added to that file: the
  control says so on its line and sqlite3 reads the image's row back from
  the site's database.
- The control's Close gives the screens back (the tool's window hides).
- The rounds button (2211) shows the site's schedule of two seeded rounds;
  the CT dragged onto it puts the study on the first, read back the same way.
- The grabs of both show their lists (a white list with text in its first
  row), not a box with a name.
The grabs go to the picture folder."""
import os
import re
import subprocess

import e2e as E

CT_STUDY = "1.2.7410.160.1"
CT_SOP = CT_STUDY + ".1.1"
CONTEXT = "main_window_base_class_nt::display_context_toolbar"
SHOWN = re.compile(r"teach_lists_control::reload: (\w+) shown at (-?\d+), (-?\d+) \((\d+) x (\d+)\) "
                   r"with (\d+) collections")


TEACHING = E.scenario("teaching")


def wait_for(test, cap=30):
    return TEACHING.wait_for("", test, cap)


def context_button(site, at, button):
    """The context toolbar brought by a right click at at: the button's
    centre, or None."""
    mark = os.path.getsize(site.log)
    site.pointer.move(*at)
    site.pointer.button(3, 1)
    site.pointer.button(3, 0)
    placed = wait_for(lambda: {b: box for (b, screen), box in E.placed(E.log_since(site.log, mark), CONTEXT).items()
                               if b == button}, 20)
    if not placed:
        return None
    x, y, w, h = placed[button]
    return x + w // 2, y + h // 2


def open_tool(site, at, button, control):
    """The tool opened from the context toolbar: its control's (x, y, w, h)
    and the number of collections it lists, or a fault."""
    centre = context_button(site, at, button)
    if centre is None:
        return None, "the CT's context toolbar has no button %d" % button
    mark = os.path.getsize(site.log)
    site.pointer.click(*centre)
    shown = wait_for(lambda: [m for m in SHOWN.finditer(E.log_since(site.log, mark)) if m.group(1) == control], 20)
    if not shown:
        return None, "button %d showed no %s" % (button, control)
    m = shown[-1]
    # The pointer leaves the context toolbar, which hides.
    site.pointer.move(1260, 960)
    wait_for(lambda: "toolbar_dialog_class::OnTimer: toolbar " in E.log_since(site.log, mark), 10)
    return (tuple(int(v) for v in m.groups()[1:5]), int(m.group(6))), None


def lists_shown(site, name, place):
    """A fault unless the grab shows the control's upper list white with
    text in its first row."""
    x, y, w, h = place
    grab = site.s.rgb(name)
    # The upper list: below its header, inside its border.
    body = grab[y + 24:y + (h - 38) * 2 // 5 - 4, x + 4:x + w - 4].max(axis=2)
    first_row = grab[y + 20:y + 36, x + 4:x + 200].max(axis=2)
    if body.size == 0 or (body > 200).mean() < 0.8:
        return ["%s: the grab shows no list at %d, %d" % (name, x, y)]
    if (first_row < 100).sum() < 20:
        return ["%s: the list's first row shows no text" % name]
    return []


def database_rows(site, sql):
    db = os.path.join(site.root, "zelto.db")
    return subprocess.run(["sqlite3", "-batch", db, sql], stdout=subprocess.PIPE, text=True).stdout


def drag_and_hear(site, cell, place, control):
    """The CT dragged from its cell's centre onto the control's upper list:
    the control's line about the drop, or None."""
    x, y, w, h = place
    cx, cy, cw, ch = cell
    mark = os.path.getsize(site.log)
    site.pointer.drag(cx + cw // 2, cy + ch // 2, x + w // 2, y + (h - 38) // 5)
    lines = wait_for(lambda: [l for l in E.log_since(site.log, mark).splitlines()
                              if "teach_lists_control::drop: %s: " % control in l], 20)
    return lines[-1] if lines else None


def tool_checks(site, cell, at, tool):
    """The tool opened, its lists grabbed, the CT dragged onto it and the
    row it stores: the tool's control place and the faults."""
    opened, fault = open_tool(site, at, tool["button"], tool["control"])
    if fault:
        return None, [fault]
    place, count = opened
    bad = []
    if count != 2:
        bad.append("%s lists %d %s, not the seeded two" % (tool["control"], count, tool["lists"]))
    bad += lists_shown(site, tool["grab"], place)
    heard = drag_and_hear(site, cell, place, tool["control"])
    if not heard or tool["said"] not in heard:
        bad.append("the CT dragged onto %s: %r" % (tool["control"], heard))
    rows = database_rows(site, tool["sql"])
    if rows != tool["rows"]:
        bad.append("the %s hold %r after the drag" % (tool["lists"], rows))
    site.s.rgb(tool["grab"] + "-added")
    return place, bad


def checks(site, cell, box):
    top, left, bottom, right = box
    at = ((left + right) // 2, (top + bottom) // 2)
    place, bad = tool_checks(site, cell, at, {
        "button": 2313, "control": "teaching_file_control", "lists": "teaching files", "grab": "teaching-file",
        "said": "Added 1 image to Chest cases",
        "sql": "select file_name, user_id, entry_level, entry_uid from norva_teaching_file_entry",
        "rows": "Chest cases|radiologist|IMAGE|%s\n" % CT_SOP})
    if place is None:
        return bad
    # Close, at the control's lower right, hands the screens back.
    x, y, w, h = place
    site.pointer.click(x + w - 44, y + h - 15)
    if not wait_for(lambda: lists_shown(site, "teaching-file-closed", place), 10):
        bad.append("the teaching-file tool stayed on the screen after its Close")
    return bad + tool_checks(site, cell, at, {
        "button": 2211, "control": "rond_control", "lists": "rounds", "grab": "rounds",
        "said": "Put the study on Tuesday chest round",
        "sql": "select rond_name, case_kind, case_ref, user_id from norva_rond_case",
        "rows": "Tuesday chest round|STUDY|%s|radiologist\n" % CT_STUDY})[1]
