"""Recording a wizard on the running station, real X input each (XTest):
the record (2237) and invert (2006) buttons are put on screen 0's main
toolbar for the user, over a CT of patient E2E-137 shown for him.

- 2237 starts a recording: the recording window stands at 100, 100 (as
  xdotool reads its geometry).
- 2006, then a click on the CT's cell: the invert is recorded as a step.
- 2237 again ends it: the editor "Add New Wizard" opens over one step; a
  typed name and Enter (Save is the default button) store the wizard. The
  database's own client reads back a row of that name whose script holds
  `wizard invert` and which tclsh8.6 finds complete (`info complete`).
- A toolbar wizard has no place yet: Save opens the customisation sheet,
  whose Wizards tab, clicked, lists it; Escape closes the sheet.
The grabs go to the test's picture folder."""
import os
import re
import struct
import subprocess

import e2e as E

USER = "e2e_full"
OTHER = "e2e_second"
SOP = "1.2.7410.137.1.1.1"
RECORD, INVERT = 2237, 2006
NAME = "e2e rec"


def window_at(env, title):
    """Where xdotool finds the shown window of the title: (x, y), or None."""
    try:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                             capture_output=True, text=True, timeout=10, env=env).stdout.split()
    except (OSError, subprocess.TimeoutExpired):
        return None
    for wid in ids:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True,
                             timeout=10, env=env).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if "X" in values:
            return int(values["X"]), int(values["Y"])
    return None


def complete_in_tcl(folder, script):
    """tclsh8.6's answer to `info complete` over the script: "1" or "0"."""
    stored, probe = os.path.join(folder, "stored.tcl"), os.path.join(folder, "complete.tcl")
    with open(stored, "w") as f:
        f.write(script)
    with open(probe, "w") as f:
        f.write("set f [open [lindex $argv 0]]\nputs [info complete [read $f]]\n")
    return subprocess.run(["tclsh8.6", probe, stored], capture_output=True, text=True, timeout=10).stdout.strip()


def checks(s, listener, pointer):
    folder = os.path.join(s.folder, "wizard_record")
    os.makedirs(folder, exist_ok=True)
    raw, dump, path = (os.path.join(folder, n) for n in ("r.raw", "r.dump", "r.dcm"))
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", 900 + 3 * x + (y % 16) * 11) for y in range(E.H) for x in range(E.W)))
    E.write_dump(dump, raw, "E2E^RECORD", "E2E-137", "1.2.7410.137.1", "1.2.7410.137.1.1", SOP, "CT", 1)
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    places = {p: s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and "
                            "button_x = %d" % p) for p in (1, 2)}
    try:
        for button, p in ((RECORD, 1), (INVERT, 2)):
            s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                         "button_x = ?", (button, p))
        bad, buttons = shown(s, listener, folder)
        if bad:
            return bad
        return recorded(s, pointer, buttons, folder)
    finally:
        for p, row in places.items():
            if row:
                s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                             "button_x = ?", (int(row[0]), p))


def shown(s, listener, folder):
    s.db.execute("delete from dare_user_history")
    s.show("--user", OTHER, folder)
    fault = listener.heard_display_up("run.sh show of the recording's patient for %s" % OTHER)
    if fault:
        return [fault], {}
    mark, _ = E.log_in_again(s, USER, 3600)
    mark = os.path.getsize(s.log)
    s.show("--user", USER, folder)
    fault = listener.heard_display_up("run.sh show of the recording's patient")
    if fault:
        return [fault], {}
    cell = E.cell_box(s.log, mark, SOP)
    if not cell:
        return ["the recording's CT was set up in no cell"], {}
    placed = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    buttons = {}
    for number in (RECORD, INVERT):
        if (number, 0) not in placed:
            return ["the button %d was not placed on screen 0's main toolbar" % number], {}
        x, y, w, h = placed[(number, 0)]
        buttons[number] = (x + w // 2, y + h // 2)
    x, y, w, h = cell
    buttons["cell"] = (x + w // 2, y + h // 2)
    return [], buttons


def recorded(s, pointer, buttons, folder):
    bad = []
    mark = os.path.getsize(s.log)
    pointer.click(*buttons[RECORD])
    E.wait_for_line(s.log, "record_wizard_dialog_class_nt::start_recording: recording at 100, 100", mark)
    E.grey_grab(s, "wizard-record-window")
    at = window_at(s.env, "Record new wizard")
    if at != (100, 100):
        bad.append("the recording window stands at %s, not 100, 100, as xdotool reads it" % (at,))
    mark = os.path.getsize(s.log)
    pointer.click(*buttons[INVERT])
    mark = E.wait_for_line(s.log, "image_controller_class::set_current_mode: mode 5 ", mark)
    pointer.click(*buttons["cell"])
    E.wait_for_line(s.log, "record_wizard_dialog_class_nt: step 0 recorded", mark)
    mark = os.path.getsize(s.log)
    pointer.click(*buttons[RECORD])
    E.wait_for_line(s.log, 'wizard_editor_dialog_class_nt::OnInitDialog: "Add New Wizard" over 1 steps', mark)
    E.grey_grab(s, "wizard-record-editor")
    for ch in NAME:
        pointer.keys("space" if ch == " " else ch)
    pointer.keys("Return")
    E.wait_for_line(s.log, 'wizard_editor_dialog_class_nt::OnSave: stored wizard ', mark)
    row = s.db.query("select wizard_id, wizard_group, wizard_script from norva_display_wizards where wizard_name = "
                     "'%s'" % NAME)
    if not row:
        return bad + ["no wizard %r in norva_display_wizards after Save" % NAME]
    script = "|".join(str(v) for v in row[2:]) if row[2:] else ""
    if "wizard invert" not in script:
        bad.append("the stored script holds no `wizard invert`: %r" % script)
    if complete_in_tcl(folder, script) != "1":
        bad.append("tclsh8.6 finds the stored script incomplete: %r" % script)
    print("e2e: recorded wizard %s (group %s): %r" % (row[0], row[1], script))
    return bad + placed_through_sheet(s, pointer, row[0], mark)


def placed_through_sheet(s, pointer, wizard, mark):
    """The sheet Save opened: its Wizards tab (5) clicked lists the wizard."""
    E.wait_for_line(s.log, "OnSave: wizard %s goes to the customisation sheet on screen " % wizard, mark)
    # The tabs' places are logged after the sheet shows itself.
    E.wait_for_line(s.log, "CCustomizeSheet::OnInitDialog: sheet tab 5 at ", mark)
    tabs = re.findall(r"CCustomizeSheet::OnInitDialog: sheet tab 5 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                      E.log_since(s.log, mark))
    bad = []
    if not tabs:
        bad.append("the sheet Save opened logged no Wizards tab")
    else:
        x, y, w, h = (int(v) for v in tabs[-1])
        listed = 'CCustomizeWizards::add_wizard_to_list: row '
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(s.log, "CCustomizeWizards::populate_wizard_list: ", mark)
        rows = re.findall(listed + r'\d+ "([^"]*)" \(wizard (\d+)\)', E.log_since(s.log, mark))
        if (NAME, str(wizard)) not in rows:
            bad.append("the sheet's Wizards tab does not list %r (wizard %s): %s" % (NAME, wizard, rows))
        E.grey_grab(s, "wizard-record-sheet")
    mark = os.path.getsize(s.log)
    pointer.keys("Escape")
    E.wait_for_line(s.log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
    return bad
