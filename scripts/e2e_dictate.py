"""The dictation mode on the running station, by real X input: a CT of
patient E2E-139-D, verified and not yet dictated, is shown for a
radiologist seeded with the right of the dictation button (2096), on his
main toolbar at a login, whose profile dictates with a single click.

- A click on 2096 starts the mode on the CT's screen: the station starts
  and at once finishes the dictation, so the archive's status of the study,
  read with the database's client, becomes D.
The grabs go to the test's picture folder."""
import os
import time

import numpy as np

import e2e as E

USER = "e2e_dictate"
STUDY = "1.2.7410.139.3"


def ct_file(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    return E.dicom_file(folder, "dictate-ct", 880 + 3 * x + 5 * y, lambda text, raw: E.write_image_dump(
        text, raw, STUDY + ".1.1", "E2E^DICTATE", "E2E-139-D", STUDY, "ACC-139-D", "20240107", "121212"))


def seed(db):
    db.execute("update norva_display_config set single_click_to_dictate = 'T' where user_id = ?", (USER,))


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = dictate_checks(s, listener, pointer)
    print("e2e: the dictation mode: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def dictate_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "dictate")
    os.makedirs(folder, exist_ok=True)
    path = ct_file(folder)
    want = s.oracle(path, 40, 400)
    seed(s.db)
    E.set_main_toolbar(s.db, (2096,))
    _, mark = E.log_in_again(s, USER)
    # Stored first, then made verified and undictated, as the site's
    # worklist has such a study, and shown.
    env = dict(s.env)
    if "RQ_RUN_DATA_SOURCE" not in env:
        env.update(ODBCSYSINI=env["RQ7410_ROOT"], ODBCINI=os.path.join(env["RQ7410_ROOT"], "odbc.ini"))
    E.run([os.path.join(s.build, "rq7410_store"), "--user", USER, path], env=env)
    s.db.execute("update dare_study set status = 'N', date_time_verified = ? where study_uid = ?",
                 (int(time.time()), STUDY))
    s.show("--user", USER, path)
    fault = listener.heard_display_up("the dictation's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    at, end = None, time.time() + 30
    while at is None and time.time() < end:
        at = E.locate(s.grab("dictate-shown"), want, 0.99)
        if at is None:
            time.sleep(0.2)
    if at is None:
        return ["the CT to dictate is not shown as dcm2pnm renders it"]
    screen = at[1] // E.MONITOR_W
    if (2096, screen) not in placed:
        return ["2096 was not placed on the CT's screen %d" % screen]
    status = s.db.query("select status from dare_study where study_uid = '%s'" % STUDY)
    if not status or str(status[0]).strip() != "N":
        return ["the stored CT's study has status %r, not N" % (status[0] if status else None,)]
    bx, by, bw, bh = placed[(2096, screen)]
    mark = os.path.getsize(log)
    pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(log, "dictation_dialog_class::start_mode: letter N radiologist starts finishes", mark)
    end = time.time() + 15
    while time.time() < end:
        status = s.db.query("select status from dare_study where study_uid = '%s'" % STUDY)
        if status and str(status[0]).strip() == "D":
            break
        time.sleep(0.2)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-dictate-done.png"))
    if not status or str(status[0]).strip() != "D":
        return ["after a single click on 2096 the study's status is %r, not D" % (status[0] if status else None,)]
    return []
