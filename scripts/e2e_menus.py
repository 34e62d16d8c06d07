"""The menu tools on the running station, by real X input: a CT of patient
E2E-150 ("E2E^MENUS") is shown for the menus' user (seeded with the rights
of the five buttons), whose main toolbar is given the snapshot buttons 2250
and 2249, the bookmarks 2217, the help menu 2204 and the wizard menu 2285
at a login.

- 2250, "Add New Snapshot" by the keyboard, a name typed after the one
  proposed, OK: the database's own client reads one row of that name and
  user with rond flag 'F' and an expiry 30 days ahead (within two minutes).
- 2249 lists it and the manager ("-" between): three items; the name
  chosen shows it.
- 2217, "Add bookmark", Add: the file under the root's bookmark folder
  parses with xmllint.
- 2204: three items, the third the About box with the program's version;
  2285: no wizard of the menu's ids is stored, none.
- 2226 (on the toolbar's second row) on and the pointer over the CT: the pop-up lies inside the main window, right of and below the
  pointer, white, and reads the stored value under the pointer less 1024
  (the rescale), as "N (HU)".
The grabs go to the test's picture folder."""
import os
import re
import subprocess
import time

import numpy as np

import e2e as E

USER = "e2e_menus"
BUTTONS = (2250, 2249, 2217, 2204, 2285)
STUDY = "1.2.7410.150.1"
TYPED = "xy"


def write_ct(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    raw, dump, path = (os.path.join(folder, "menus" + e) for e in (".raw", ".dump", ".dcm"))
    (900 + 5 * x + 3 * y).astype("<u2").tofile(raw)
    E.write_dump(dump, raw, "E2E^MENUS", "E2E-150", STUDY, STUDY + ".1", STUDY + ".1.1", "CT", 1)
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = menu_checks(s, listener, pointer)
    print("e2e: the menu tools: " + ("; ".join(bad) if bad else "as their oracles"), flush=True)
    return bad


def menu_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "menus")
    os.makedirs(folder, exist_ok=True)
    path = write_ct(folder)
    E.set_main_toolbar(s.db, BUTTONS)
    # The pixel value's button on a second row: five buttons fill the first.
    s.db.execute("insert into norva_display_toolbar_buttons values (1000, 2226, 0, 1, 50)")
    E.seed_profile(s.db, USER)
    s.db.execute("delete from norva_display_snapshot where user_id = ?", (USER,))
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(path, s.folder))
    fault = listener.heard_display_up("the menus' CT was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS + (2226,) if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]

    def click(feature):
        x, y, w, h = buttons[(feature, 0)]
        pointer.click(x + w // 2, y + h // 2)

    def menu(feature, line):
        """The button clicked, its menu's line awaited and the menu painted:
        the log's offset past the line and the item count it names."""
        start = os.path.getsize(log)
        click(feature)
        at = E.wait_for_line(log, line, start)
        with open(log, "rb") as f:
            f.seek(at)
            count = int(f.read(12).split()[0])
        E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-menus-%d.png" % feature))
        return at, count

    bad = []
    # A new snapshot: the first item, the name proposed with TYPED after it.
    mark, count = menu(2250, "snapshot_dialog_class_nt::show_snapshot_menu: ")
    if count != 3:
        bad.append("2250 with no snapshot offered %d items, not Add, a separator and the manager" % count)
    pointer.keys("Down")
    pointer.keys("Return")
    mark = E.wait_for_line(log, 'snapshot_options_dialog_class_nt::OnInitDialog: asking for "', mark)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-menus-options.png"))
    pointer.keys("End")
    for key in TYPED:
        pointer.keys(key)
    pointer.keys("Return")
    mark = E.wait_for_line(log, 'handle_add_new_snapshot_selection: saved snapshot "', mark)
    # Read by the database's own client (sqlite3's module, psql).
    count_row = s.db.query("select count(*) from norva_display_snapshot where user_id = '%s'" % USER)
    row = s.db.query("select snapshot_name, rond_flag, expire_time from norva_display_snapshot where user_id = '%s'"
                     % USER)
    name = str(row[0]) if row else ""
    if int(count_row[0]) != 1 or not name.endswith(TYPED) or str(row[1]) != "F" or \
            abs(int(float(row[2])) - (time.time() + 30 * 86400)) > 120:
        rows = (count_row, row)
        bad.append("the snapshot row is %r, not one of a name ending %r, rond 'F', 30 days ahead" % (rows, TYPED))

    # Shown from 2249's menu: the name, a separator, the manager.
    mark, count = menu(2249, "snapshot_dialog_class_nt::show_snapshot_menu: ")
    if count != 3:
        bad.append("2249 listed %d items, not the snapshot, a separator and the manager" % count)
    pointer.keys("Down")
    pointer.keys("Return")
    E.wait_for_line(log, 'handle_snapshot_selection: showing snapshot "%s"' % name, mark)

    # A bookmark: "Add bookmark", then Add with the name proposed.
    mark, count = menu(2217, "bookmark_dialog_class_nt::start_mode: ")
    if count != 1:
        bad.append("2217 for a new user offered %d items, not Add bookmark alone" % count)
    pointer.keys("Down")
    pointer.keys("Return")
    mark = E.wait_for_line(log, 'bookmark_add_dialog::OnInitDialog: asking for "', mark)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-menus-bookmark.png"))
    pointer.keys("Return")
    mark = E.wait_for_line(log, 'save_user_bookmark: saved bookmark "', mark)
    bookmark = os.path.join(s.env["RQ7410_ROOT"], "zelto", "bookmarks", USER, "E2EMENUS.bmk")
    lint = subprocess.run(["xmllint", "--noout", bookmark], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if lint.returncode != 0:
        bad.append("the bookmark %s does not parse: %s" % (bookmark, lint.stdout.strip()))

    # The pixel value beside the pointer.
    bad += pixel_checks(s, pointer, path, buttons[(2226, 0)])

    # The help menu's three items, then the wizard menu, closed by Escape.
    mark, count = menu(2204, "help_dialog_class_nt::start_mode: ")
    if count != 3:
        bad.append("the help menu had %d items, not 3" % count)
    # About, the third item: the program's version, closed by its OK.
    for key in ("Down", "Down", "Down", "Return"):
        pointer.keys(key)
    mark = E.wait_for_line(log, "about_dialog_class::OnInitDialog: Version ", mark)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-menus-about.png"))
    pointer.keys("Return")
    E.wait_for_line(log, "help_dialog_class_nt::show_about: the About box closed", mark)
    start = os.path.getsize(log)
    click(2285)
    at = E.wait_for_line(log, "wizard_menu_dialog_class_nt::show_menu: ", start)
    with open(log, "rb") as f:
        f.seek(at)
        if not f.read(12).startswith(b"0 wizards"):
            bad.append("the wizard menu listed wizards none stored has")
    pointer.keys("Escape")
    # An empty menu may keep the keys: a click off it ends it (on the desktop
    # past the toolbars, where no window takes it otherwise).
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-menus-wizards.png"))
    pointer.click(2 * E.MONITOR_W - 5, E.MONITOR_H // 2)
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad


def pixel_checks(s, pointer, path, button):
    log = s.log
    want = s.oracle(path, 40, 400)
    end = time.time() + 30
    at = None
    while at is None and time.time() < end:
        at = E.locate(E.grey_grab(s, "menus-pixel-shown"), want)
    if at is None:
        return ["the CT is not shown as dcm2pnm renders it"]
    x, y, w, h = button
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    bad = []
    cx, cy = at[1] + 20, at[0] + 10
    pointer.move(cx - 1, cy)
    pointer.move(cx, cy)
    mark = E.wait_for_line(log, "pixel_value_popup_class_nt::show_text: ", mark)
    line = E.log_since(log, mark - 200).split("pixel_value_popup_class_nt::show_text: ")[-1]
    m = re.match(r'"([^"]*)" at (-?\d+), (-?\d+) \((\d+) x (\d+)\)', line)
    # The stored value at the image pixel under the pointer, less 1024.
    values = {"%d (HU)" % (900 + 5 * px + 3 * py - 1024) for px in (19, 20, 21) for py in (9, 10, 11)}
    if not m:
        bad.append("the pixel value pop-up's place was not logged")
    else:
        text, bx, by, bw, bh = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))
        if text not in values:
            bad.append("the pop-up reads %r, not the CT's %s" % (text, sorted(values)))
        if bx <= cx or by <= cy or bx + bw > 2 * E.MONITOR_W or by + bh > E.MONITOR_H:
            bad.append("the pop-up (%d x %d at %d, %d) is not inside, right of and below the pointer at %d, %d"
                       % (bw, bh, bx, by, cx, cy))
        grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-menus-pixel.png"))
        box = grab[by + 2:by + bh - 2, bx + 2:bx + bw - 2]
        white = float(np.mean(np.all(box >= 250, axis=-1))) if box.size else 0.0
        if white < 0.5:
            bad.append("the pop-up's box is not white (%.2f white)" % white)
    pointer.click(x + w // 2, y + h // 2)
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad
