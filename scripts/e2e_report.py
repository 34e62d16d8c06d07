"""The report dialog on the running station, by real X input. A CT of
patient E2E-133 is shown for a user with the report button's right (2405),
the button alone on his main toolbar.

- 2405 starts the report mode on screen 0: the dialog's five buttons and
  its report control stand where the layout puts them for the station's
  button size; the rectangles, drawn by Pillow from the layout over the
  port_xshot grab, hold the buttons' pixels and the dialog's background
  just outside them.
- The list button's menu, "New", opens the template window with the
  site's CT exam; a click on it, Add and OK associate it (the worksheet,
  told SyncExam of it, puts its sections in the report). Save and Enter store the report: the database's own
  client (sqlite3 or psql) reads a norva_sr_report row "Existing" for the
  CT's study, and its file is in the station's cache and on the site's
  share, byte for byte.
The grabs go to the test's picture folder."""
import os
import re
import subprocess
import time

import numpy as np
from PIL import Image, ImageDraw

import e2e as E

USER = "e2e_report"
BUTTON = 2405
STUDY = "1.2.7410.133.1"
SOP = STUDY + ".1.1"
DIALOG = "report_dialog_class_nt::start_mode"
TEMPLATES = "report_template_dialog_class_nt::OnInitDialog"
# The layout's left edges for button size s, in the dialog's client area
# (top 5); the control below them.
LAYOUT = (10107, 10108, 1066, 1062, 1063)


def lefts(s):
    return (20, s + 30, 2 * s + 45, 3 * s + 60, 4 * s + 75)


def ct_file(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    values = 900 + 3 * x + 4 * y + ((x * 7 + y * 5) % 11) * 3
    raw, text, path = (os.path.join(folder, "report-ct" + ext) for ext in (".raw", ".dump", ".dcm"))
    with open(raw, "wb") as f:
        f.write(values.astype("<u2").tobytes())
    E.write_dump(text, raw, "E2E^REPORT", "E2E-133", STUDY, STUDY + ".1", SOP, "CT", 1)
    E.run(["dump2dcm", text, path])
    os.remove(raw)
    os.remove(text)
    return path


def seed(s):
    E.seed_profile(s.db, USER)


def outside_query(db, sql):
    """A query's rows as sqlite3 or psql print them."""
    if isinstance(db, E.sqlite_archive):
        path = db.con.execute("pragma database_list").fetchone()[2]
        return subprocess.run(["sqlite3", "-batch", path, sql], capture_output=True, text=True).stdout.strip()
    return E.run(db.psql + ["-A", "-t", "-F", "|", "-c", sql], env=db.env).strip()


def wait(log, text, start, seconds=20):
    """The offset past the text's first line after start, or None."""
    end = time.time() + seconds
    while time.time() < end:
        at = E.log_since(log, start).find(text)
        if at >= 0:
            return start + at + len(text)
        time.sleep(0.05)
    return None


def rects(text, who, kind):
    return {int(m.group(1)): tuple(int(v) for v in m.groups()[1:])
            for m in re.finditer(re.escape(who) + r": " + kind + r" (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                                 text)}


def centre(box):
    return box[0] + box[2] // 2, box[1] + box[3] // 2


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = report_checks(s, listener, pointer)
    print("e2e: the report dialog: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def layout_checks(s, grab, buttons, control):
    """The buttons and the control where the layout puts them, and the
    grab's pixels in and just outside the rectangles Pillow draws."""
    bad = []
    x0, y0 = buttons[LAYOUT[0]][0], buttons[LAYOUT[0]][1]
    size = buttons[LAYOUT[1]][0] - x0 - 10
    if size not in (40, 70):
        return ["the second button stands %d px from the first, not s + 10 for s 40 or 70" % (size + 10)]
    origin = (x0 - 20, y0 - 5)
    want = {b: (origin[0] + left, origin[1] + 5) for b, left in zip(LAYOUT, lefts(size))}
    for b in LAYOUT:
        if buttons[b][:2] != want[b]:
            bad.append("button %d at %s, the layout puts it at %s" % (b, buttons[b][:2], want[b]))
    if control[:2] != (origin[0] + 2, origin[1] + size + 20):
        bad.append("the report control at %s, not (2, s + 20) of the client area" % (control[:2],))
    drawn = Image.fromarray(grab.astype(np.uint8)).convert("RGB")
    pen = ImageDraw.Draw(drawn)
    background = tuple(grab[origin[1] + 8, origin[0] + 8])
    for b in LAYOUT:
        x, y = want[b]
        w, h = buttons[b][2:]
        pen.rectangle((x, y, x + w - 1, y + h - 1), outline=(255, 0, 0))
        inside = grab[y:y + h, x:x + w].reshape(-1, 3)
        if np.mean(np.any(inside != background, axis=1)) < 0.2:
            bad.append("the grab shows no button %d in its rectangle" % b)
        if np.any(grab[y:y + h, x - 1] != background):
            bad.append("the grab shows button %d reaching left of its rectangle" % b)
    cx, cy, cw, ch = control
    pen.rectangle((cx, cy, cx + cw - 1, cy + ch - 1), outline=(0, 255, 0))
    if np.all(grab[cy:cy + ch, cx:cx + cw].reshape(-1, 3) == background):
        bad.append("the grab shows no report control")
    drawn.save(os.path.join(s.out, "e2e-report-layout.png"))
    return bad


def report_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "report")
    os.makedirs(folder, exist_ok=True)
    path = ct_file(folder)
    want = s.oracle(path, 40, 400)
    root = s.env["RQ7410_ROOT"]
    share = os.path.join(root, "unc", "srv", "sr", "cache")
    os.makedirs(share, exist_ok=True)

    seed(s)
    E.set_main_toolbar(s.db, (BUTTON,))
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, path)
    fault = listener.heard_display_up("the report scenario's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (BUTTON, 0) not in placed:
        return ["button %d was not placed on screen 0's main toolbar" % BUTTON]
    end = time.time() + 30
    while E.locate(s.grab("report-shown"), want) is None:
        if time.time() > end:
            return ["the CT is not shown as dcm2pnm renders it"]
        time.sleep(0.2)

    mark = os.path.getsize(log)
    pointer.click(*centre(placed[(BUTTON, 0)]))
    if wait(log, DIALOG + ": control 1067 at", mark) is None:
        return ["2405 did not start the report mode"]
    text = E.log_since(log, mark)
    if E.MODE_LINE % (89, 1) not in text:
        return ["2405 did not make mode 89 current"]
    buttons, control = rects(text, DIALOG, "button"), rects(text, DIALOG, "control").get(1067)
    if any(b not in buttons for b in LAYOUT) or control is None:
        return ["the report dialog placed not all of its buttons and its control"]
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-report-dialog.png")).astype(np.int32)
    bad = layout_checks(s, grab, buttons, control)

    # The list button's menu opens at the pointer: "New" is its first line.
    mark = os.path.getsize(log)
    at = centre(buttons[10107])
    pointer.click(*at)
    time.sleep(0.3)
    pointer.click(at[0] + 15, at[1] + 7)
    if wait(log, TEMPLATES + ": button 2 at", mark) is None:
        return bad + ["\"New\" in the report list did not open the template window"]
    text = E.log_since(log, mark)
    lists, window_buttons = rects(text, TEMPLATES, "list"), rects(text, TEMPLATES, "button")
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-report-templates.png"))
    lx, ly, _, _ = lists[1149]
    pointer.click(lx + 20, ly + 6)
    time.sleep(0.2)
    pointer.click(*centre(window_buttons[1140]))
    if wait(log, "report_template_dialog_class_nt::set_up_lists: 0 available, 1 associated", mark) is None:
        bad.append("Add did not move the CT exam to the associated list")
    mark = os.path.getsize(log)
    pointer.click(*centre(window_buttons[1]))
    if wait(log, "report_worksheet::add_exam: the sections of template 1 (CT head) are in the report", mark) is None:
        return bad + ["OK did not tell the report control SyncExam of the associated exam"]

    mark = os.path.getsize(log)
    pointer.click(*centre(buttons[1062]))
    time.sleep(0.5)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-report-save-box.png"))
    pointer.keys("Return")
    done = wait(log, "report_dialog_class_nt::save_report: report file is ", mark)
    if done is None:
        return bad + ["Save and Enter stored no report"]
    name = E.log_since(log, done).split("\n", 1)[0].strip()
    ref = outside_query(s.db, "select study_ref from dare_study where study_uid = '%s'" % STUDY)
    rows = outside_query(s.db, "select description, study_ref, object_name from norva_sr_report")
    if rows != "Existing|%s|%s" % (ref, name):
        bad.append("the report rows read %r, not 'Existing' for study %s with file %s" % (rows, ref, name))
    cached = os.path.join(root, "c", "sr", "cache", name)
    shared = os.path.join(share, name)
    if not (os.path.isfile(cached) and os.path.isfile(shared)):
        bad.append("the report's file %s is not both in the cache and on the share" % name)
    elif open(cached, "rb").read() != open(shared, "rb").read():
        bad.append("the report's file on the share differs from the cache's")
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-report-saved.png"))
    # The dialog's close box hides it.
    window = rects(E.log_since(log, 0), DIALOG, "window").get(143)
    if window:
        mark = os.path.getsize(log)
        pointer.click(window[0] + window[2] - 14, window[1] + 12)
        if wait(log, "report_dialog_class_nt::OnClose: hiding window.", mark, 10) is None:
            bad.append("the report dialog did not hide by its close box")
    return bad
