"""The panes around the outside controls, on the running station: a user
whose profile asks for study information, with the priors (2205), comments
(2215) and keywords (2191) buttons on screen 0's main toolbar, is shown a
patient of one CT study. The study information pane opens by itself and
its control shows the study of the reference and UID the archive holds;
the priors button shows the graphics library's picture 545 (one study, no
priors); the button opens the study list, whose control started and lists
the patient's one study, marked as the one on display; the comments window
is handed the patient's id, the keywords component the study's reference
and id. The database's own client is the
oracle; each pane is grabbed, then closed by its close box (real X
input)."""
import os
import re
import struct
import time

import numpy as np
from PIL import Image

import e2e as E

PATIENT, STUDY = "E2E-121", "1.2.7410.121.1"
# The buttons the panes' checks use, in place of three of the toolbar's
# five, and put back afterwards.
SWAPS = ((2001, 2205), (2187, 2215), (2256, 2191), (2096, 2262))
RIGHTS = ("FEATURE_2215", "FEATURE_2191", "FEATURE_2046", "FEATURE_2262")


def shown_at(text, who):
    found = None
    for m in re.finditer(re.escape(who) + r": shown at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text):
        found = tuple(int(v) for v in m.groups())
    return found


def relogin(s, mark_text):
    mark = os.path.getsize(s.log)
    s.signal("ZELTO_LOGOUT")
    s.signal("ZELTO_LOGIN")
    E.wait_for_line(s.log, mark_text, mark)


def close_pane(s, pointer, box, who):
    """A click on the pane's close box: None, or the fault."""
    x, y, w, h = box
    mark = os.path.getsize(s.log)
    pointer.click(x + w - 14, y + 12)
    deadline = time.time() + 10
    while time.time() < deadline:
        if who + ": hidden" in E.log_since(s.log, mark):
            return None
        time.sleep(0.1)
    return "the pane of %s did not close by its close box" % who


def face_faults(s, colour):
    """Button 2205 on screen 0 shows picture 545 (cyan as the button face)
    within one level somewhere inside the button."""
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2205, 0) not in buttons:
        return ["no button 2205 was placed on screen 0's main toolbar"]
    x, y, w, h = buttons[(2205, 0)]
    face = E.zeltog32_picture(545)
    face[np.all(face == (0, 255, 255), axis=2)] = (192, 192, 192)
    inside = colour[y:y + h, x:x + w]
    fh, fw = face.shape[:2]
    for dy in range(0, max(h - fh, 0) + 1):
        for dx in range(0, max(w - fw, 0) + 1):
            got = inside[dy:dy + fh, dx:dx + fw]
            if got.shape == face.shape and np.all(np.abs(got - face) <= 1):
                return []
    return ["button 2205 does not show picture 545 (one study, no priors)"]


def copied_text(s, pointer, x, y, mark):
    """The text of the edit under (x, y), selected and copied by the keys
    (Ctrl+A, Ctrl+C) as xclip reads it from the X clipboard, once it holds
    mark (the clipboard may still hold an earlier copy)."""
    pointer.click(x, y)
    # The keys again until the copy is there: the click's focus may come
    # after the first ones.
    deadline = time.time() + 10
    while True:
        pointer.keys("Control_L", "a")
        pointer.keys("Control_L", "c")
        got = E.subprocess.run(["timeout", "10", "xclip", "-selection", "clipboard", "-o"], env=s.env,
                               capture_output=True, text=True, errors="replace")
        if got.returncode == 0 and mark in got.stdout or time.time() > deadline:
            return got.stdout
        time.sleep(0.2)


def service_faults(s, pointer, buttons, path):
    """Button 2262 and a click on the CT's cell: the header pane holds the
    tags dcmdump reads from the file, the object pane the archive's object
    reference and the file's path."""
    if (2262, 0) not in buttons:
        return ["no button 2262 on screen 0's main toolbar"]
    # The CT fills its cell, magnified: its middle is that of what is lit
    # below screen 0's info bar.
    lit = np.argwhere(s.grab("panes-service-before")[60:E.MONITOR_H - 40, :E.MONITOR_W] > 20)
    if len(lit) == 0:
        return ["the panes' CT is not shown on screen 0"]
    middle = lit.mean(axis=0).astype(int)
    at = (int(middle[0]) + 60 - E.H // 2, int(middle[1]) - E.W // 2)
    x, y, w, h = buttons[(2262, 0)]
    mark = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, "image_controller_class::set_current_mode: mode 127 (was", mark)
    pointer.click(at[1] + E.W // 2, at[0] + E.H // 2)
    line = E.wait_for_line(s.log, "service_dialog_class_nt::image_left_up: shown at", mark)
    shown = re.search(r" (-?\d+), (-?\d+) \((\d+) x (\d+)\), client at (-?\d+), (-?\d+)",
                      E.log_since(s.log, line - 60))
    if not shown:
        return ["the service window's place was not logged"]
    _, _, sw, sh, cx, cy = (int(v) for v in shown.groups())
    s.grab_path("panes-service")
    bad = []
    header = copied_text(s, pointer, cx + 40, cy + 40, PATIENT)
    # The object's data set as dcmdump reads it (its file's meta header is
    # no part of the object, its pixels no part of the header), against the pane's "gggg eeee" rows.
    dump = E.run(["dcmdump", "-q", path])
    tags = set(t for t in re.findall(r"^\((\w{4},\w{4})\)", dump, re.M) if not t.startswith("0002,")) - {"7fe0,0010"}
    got = set("%s,%s" % t for t in re.findall(r"^\s*([0-9a-fA-F]{4}) ([0-9a-fA-F]{4}) ", header.lower(), re.M))
    missing = sorted(t for t in tags if t.lower() not in got)
    if missing or PATIENT not in header:
        bad.append("the service window's header pane lacks %s of dcmdump's tags%s"
                   % (missing[:5], "" if PATIENT in header else " and the patient id"))
    service = copied_text(s, pointer, cx + 40, cy + sh * 2 // 3 + 20, "Object ref: ")
    ref = s.db.query("select object_ref from dare_object where sop_instance_uid = '%s'" % (STUDY + ".1.1"))
    if not ref or ("Object ref: %s" % ref[0]) not in service:
        bad.append("the service window's object pane does not name object %s" % (ref[0] if ref else "?"))
    # The right click ends the tool; the window hides with it.
    E.right_click(s.log, pointer, (at[1] + E.W // 2, at[0] + E.H // 2), (2 * E.MONITOR_W - 4, 4))
    return bad


def seed(db):
    """The rights of the panes' tools for the first user, before the
    station starts (it reads the rights once)."""
    for word in RIGHTS:
        db.execute("insert into dare_privileges values ('E2E_FULL', 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')",
                   (word,))


def checks(s, listener, pointer):
    """The faults found, each a line."""
    bad = []
    made = s.db.query("select count(*) from norva_display_config where user_id = 'e2e_full'")
    if str(made[0]) == "0":
        rest = ("mouse_repeat_timing, calibration_unit, show_summary, show_demographic_info, encode_patient_name, "
                "clinical_info, prev_report, study_order, worklist_active_flag, scout_docked, save_auto_prompt, "
                "markup_stats, single_click_to_dictate, body_part_disabled, show_remaining_series, "
                "auto_hide_status_bar, user_flags, snapshot_flags")
        s.db.execute("insert into norva_display_config (user_id, %s) select 'e2e_full', %s from "
                     "norva_display_config where user_id = 'system'" % (rest, rest))
    s.db.execute("update norva_display_config set clinical_info = 'T' where user_id = 'e2e_full'")
    for old, new in SWAPS:
        s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                     "button_id = ?", (new, old))
    # Another user between, so that the first user's settings are read again.
    s.db.execute("delete from dare_user_history")
    E.log_in(s.db, "e2e_second", 0)
    relogin(s, "zelto_login: e2e_second logged in")
    E.log_in(s.db, "e2e_full", 1)
    relogin(s, "zelto_login: e2e_full logged in")

    raw, dump = os.path.join(s.folder, "panes.raw"), os.path.join(s.folder, "panes.dump")
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", 900 + (x * 7 + y * 3) % 300) for y in range(E.H) for x in range(E.W)))
    E.write_dump(dump, raw, "E2E^PANES", PATIENT, STUDY, STUDY + ".1", STUDY + ".1.1", "CT", 1,
                 "(0020,0010) SH [S121]\n")
    path = os.path.join(s.folder, "panes.dcm")
    E.run(["dump2dcm", dump, path])
    # The worklist's study is new ("N"), which the pane shows; the store
    # leaves the status empty.
    if isinstance(s.db, E.pg_archive):
        s.db.execute("create function panes_new() returns trigger language plpgsql as $$ begin new.status := 'N'; "
                     "return new; end $$")
        s.db.execute("create trigger panes_new before insert on dare_study for each row when (new.study_uid = "
                     "'%s') execute function panes_new()" % STUDY)
    else:
        s.db.execute("create trigger panes_new after insert on dare_study when new.study_uid = '%s' begin "
                     "update dare_study set status = 'N' where study_ref = new.study_ref; end" % STUDY)
    mark = os.path.getsize(s.log)
    s.show("--user", "e2e_full", path)
    fault = listener.heard_display_up("the panes' patient was shown")
    if fault:
        return [fault]
    row = s.db.query("select study_ref, study_id from dare_study where study_uid = '%s'" % STUDY)
    patient = s.db.query("select patient.patient_id from patient, dare_study where dare_study.patient_ref = "
                         "patient.patient_ref and dare_study.study_uid = '%s'" % STUDY)
    if not row or not patient:
        return ["the archive holds no study %s" % STUDY]
    ref, study_id, pid = str(row[0]), str(row[1]), str(patient[0])

    # The study information pane opened by itself on the new patient.
    E.wait_for_line(s.log, "study_info_dialog_class::retrieve_study_info: shown at", mark)
    text = E.log_since(s.log, mark)
    # The station's own control reads the study it is given, refusing a
    # reference the UID does not name.
    if not re.search(r"study_info_control::read_put_study: study %s\b" % ref, text):
        bad.append("the study information control did not show the archive's study %s" % ref)
    info = shown_at(text, "study_info_dialog_class::retrieve_study_info")
    # The button's face is painted after the pane shows: grabbed until it
    # is there, at most ten seconds.
    end = time.time() + 10
    while True:
        colour = np.asarray(Image.open(s.grab_path("panes-study-info")).convert("RGB"), dtype=np.int32)
        faults = face_faults(s, colour)
        if not faults or time.time() > end:
            break
        time.sleep(0.2)
    bad += faults
    fault = close_pane(s, pointer, info, "study_info_dialog_class::hide_pane")
    if fault:
        bad.append(fault)

    # The priors button opens the study list.
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    whole = E.log_since(s.log, 0)
    if "study list control startup failed" in whole:
        bad.append("the study list control did not start")
    for feature, name, line, hidden in ((2205, "list", "study_list_dialog_class::show_form: shown at",
                                         "study_list_dialog_class::hide_pane"),
                                        (2215, "comments", "show_all_comments_dialog_class::start_mode: shown at",
                                         "show_all_comments_dialog_class::hide")):
        if (feature, 0) not in buttons:
            bad.append("no button %d on screen 0's main toolbar" % feature)
            continue
        x, y, w, h = buttons[(feature, 0)]
        mark = os.path.getsize(s.log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(s.log, line, mark)
        # The control fills itself once its pane shows: its lines may follow.
        wants = ((r"study_list_control::mark_loaded: ", r"study_list_control::log_row_places: row 0 ")
                 if name == "list" else (r"comments_control::refresh: \d+ comments on patient %s\n" % re.escape(pid),))
        text = E.until(lambda: E.log_since(s.log, mark), lambda t: all(re.search(w, t) for w in wants), 10)
        box = shown_at(text, line.split(": shown")[0])
        s.grab_path("panes-" + name)
        if name == "list":
            # The patient's one study listed, marked as the one on display.
            if not re.search(r"study_list_control::log_row_places: row 0 study %s at " % ref, text) or \
                    "study_list_control::log_row_places: row 1 " in text:
                bad.append("the study list does not list the archive's study %s alone for patient %s" % (ref, pid))
            if "study_list_control::mark_loaded: study %s loaded" % ref not in text:
                bad.append("the study list did not mark the archive's study %s as loaded" % ref)
        else:
            if not re.search(r"comments_control::refresh: \d+ comments on patient %s\n" % re.escape(pid), text):
                bad.append("the comments control was not refreshed on patient %s" % pid)
        fault = close_pane(s, pointer, box, hidden)
        if fault:
            bad.append(fault)

    # The keywords component: the study's reference and id.
    if (2191, 0) in buttons:
        x, y, w, h = buttons[(2191, 0)]
        mark = os.path.getsize(s.log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(s.log, "keywords_component::show: study", mark)
        text = E.log_since(s.log, mark)
        shown = re.search(r"keywords_component::show: study (-?\d+) \((.*)\) has \d+ keywords, the site offers "
                          r"\d+; shown at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
        if not shown or shown.group(1) != str(ref) or shown.group(2) != study_id:
            bad.append("the keywords component showed %s, not study %s (%s)"
                       % (shown and shown.group(1, 2), ref, study_id))
        if shown:
            s.grab_path("panes-keywords")
            fault = close_pane(s, pointer, tuple(int(v) for v in shown.group(3, 4, 5, 6)), "keywords_component::close")
            if fault:
                bad.append(fault)
    else:
        bad.append("no button 2191 on screen 0's main toolbar")

    bad += service_faults(s, pointer, buttons, path)

    # Put back what the next scenarios expect: read at their users' logins.
    if str(made[0]) == "0":
        s.db.execute("delete from norva_display_config where user_id = 'e2e_full'")
    else:
        s.db.execute("update norva_display_config set clinical_info = 'F' where user_id = 'e2e_full'")
    for old, new in SWAPS:
        s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                     "button_id = ?", (old, new))
    # The pointer off the cells, over screen 1's info bar.
    pointer.move(2 * E.MONITOR_W - 4, 4)
    return bad
