"""Teaching files and rounds on the running station, by real X input: patient
E2E-123's CT study with a "Summary Series" of two images is shown for a user
seeded with the rights of the teaching-file page (2192) and the rounds
schedule (2211), both on his main toolbar at a login. The site's
teaching-file server is a host of its own on loopback ("TF_Server"): a
python http.server on its port 80 and a storescp on a free port.

- 2192 opens the server's page: the http.server logs /newTF with the
  patient's and the study's values as the page's address carries them.
- The test, as the server, connects to the station's teaching-file port and
  writes the new teaching file's identifier: storescp receives both summary
  images, each (dcmdump) with the identifier in (0018,5100), the window
  shown (40/400), the private block "NORVA PRESENTATION 1.0" with the
  rotation, in implicit VR little endian.
- 2211 shows the schedule, the station's rounds control listing the seeded
  round; a drag (XTest) from the CT's cell onto it puts the study on the
  round: the control reads the drag text ("WORKLIST~DISPLAY~" + the study
  UID in 16-bit characters) and stores the case, read back from its row.
The grabs go to the test's picture folder."""
import os
import socket
import subprocess
import sys
import time

import numpy as np

import e2e as E

USER = "e2e_teaching"
BUTTONS = (2192, 2211)
ROUND = "E2E round"
STUDY = "1.2.7410.123.1"
HOST = "127.0.0.123"
# The port make_root gave the station's teaching listener.
TEACHING_PORT = int(os.environ.get("RQ_E2E_TEACHING_PORT", "3251"))
ID = "TF-123"


def write_files(folder):
    """The CT (series 1) and the two summary images (series 2), each as
    dcm2pnm renders it."""
    y, x = np.mgrid[0:E.H, 0:E.W]
    raw, dump = os.path.join(folder, "t.raw"), os.path.join(folder, "t.dump")
    paths = []
    for k, (series, number, extra) in enumerate(((1, 1, ""), (2, 1, "(0008,103e) LO [Summary Series]\n"),
                                                 (2, 2, "(0008,103e) LO [Summary Series]\n"))):
        (880 + 3 * x + 2 * y + 40 * k).astype("<u2").tofile(raw)
        E.write_dump(dump, raw, "DOE^JOHN^Q", "E2E-123", STUDY, "%s.%d" % (STUDY, series),
                     "%s.%d.%d" % (STUDY, series, number), "CT", number, extra)
        path = os.path.join(folder, "teach%d.dcm" % k)
        E.run(["dump2dcm", dump, path])
        paths.append(path)
    os.remove(raw)
    os.remove(dump)
    return paths


def seed(db):
    """The user, his rights and profile, and the teaching-file server's
    service on the port the scenario's storescp takes, before the station
    starts (it reads them once); the port is read back from the row."""
    db.execute("insert into dare_user (user_id, user_name, privilege_level) values (?, ?, 'E2E_TEACHING')",
               (USER, USER))
    for button in BUTTONS:
        db.execute("insert into dare_privileges values ('E2E_TEACHING', 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')",
                   ("FEATURE_%d" % button,))
    E.seed_profile(db, USER, "max_scale_factor = 1")
    db.execute("insert into norva_rond (rond_name, starts_at, location) values (?, '2027-01-05 08:00', '')",
               (ROUND,))
    db.execute("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (1230, 'TF_Server', 0)")
    db.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
               "read_timeout) values (1230, 1230, 'PUBLIC', 'DICOM', ?, ?, 10, 10)", (HOST, E.free_port()))


def window_of(line):
    """(x, y, w, h) of a line "... shown at X, Y (W x H)"."""
    where = line.split("shown at ", 1)[1]
    x, y = (int(v) for v in where.split(" (")[0].split(", "))
    w, h = (int(v) for v in where.split(" (")[1].rstrip(")").split(" x "))
    return x, y, w, h


def wait_for(what, test, cap=30):
    end = time.time() + cap
    while True:
        got = test()
        if got or time.time() > end:
            return got
        time.sleep(0.2)


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    folder = os.path.join(s.folder, "teaching")
    os.makedirs(os.path.join(folder, "in"), exist_ok=True)
    # The server's page for a new teaching file (its query is the station's).
    with open(os.path.join(folder, "newTF"), "w") as f:
        f.write("<html><body><h1>New teaching file</h1></body></html>\n")
    web_log = open(os.path.join(folder, "http.log"), "w")
    web = subprocess.Popen([sys.executable, "-m", "http.server", "80", "--bind", HOST, "--directory", folder],
                           stdout=web_log, stderr=subprocess.STDOUT)
    scp_port = int(s.db.query("select port from qeb_service where service_ref = 1230")[0])
    scp = subprocess.Popen(["storescp", "-od", os.path.join(folder, "in"), str(scp_port)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        bad = teaching_checks(s, listener, pointer, folder)
    finally:
        for p in (web, scp):
            p.terminate()
            p.wait()
        web_log.close()
    print("e2e: teaching files and rounds: " + ("; ".join(bad) if bad else "as their oracles"), flush=True)
    return bad


def teaching_checks(s, listener, pointer, folder):
    log = s.log
    paths = write_files(folder)
    want = s.oracle(paths[0], 40, 400)
    E.set_main_toolbar(s.db, BUTTONS)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, *paths)
    fault = listener.heard_display_up("the teaching scenario's study was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")

    def located(name):
        grey = E.grey_grab(s, "teaching-" + name)
        return E.locate(grey, want, 0.99)

    at = wait_for("the CT", lambda: located("shown"))
    if at is None:
        return ["the CT is not shown as dcm2pnm renders it"]
    screen = at[1] // E.MONITOR_W
    missing = [b for b in BUTTONS if (b, screen) not in placed]
    if missing:
        return ["buttons %s were not placed on the CT's screen %d" % (missing, screen)]

    def centre(feature):
        bx, by, bw, bh = placed[(feature, screen)]
        return bx + bw // 2, by + bh // 2

    bad = []
    # The page: its address as the server's log shows it.
    page_mark = os.path.getsize(log)
    pointer.click(*centre(2192))
    got = wait_for("the page", lambda: "/newTF?" in open(os.path.join(folder, "http.log")).read(), 20)
    text = open(os.path.join(folder, "http.log")).read()
    if not got:
        bad.append("2192 asked the teaching-file server for no page")
    else:
        query = text[text.find("/newTF?") + len("/newTF?"):].split(" ", 1)[0]
        values = dict(part.split("=", 1) for part in query.split("&"))
        expected = {"patName": "DOE,JOHN%20Q", "patID": "E2E-123", "accNum": "ACC-3.1", "sex": "unavailable",
                    "age": "unavailable", "ageUnits": "unavailable"}
        for key, value in expected.items():
            if values.get(key) != value:
                bad.append("the page's %s is %r, not %r" % (key, values.get(key), value))
    E.grey_grab(s, "teaching-page")
    # The page window is closed (hidden) by its close box, as the user would.
    shown = [l for l in E.log_since(log, page_mark).splitlines()
             if "vexa_teaching_file_dialog_class_nt::start_mode: shown at" in l]
    if not shown:
        return bad + ["2192 showed no page window"]
    x, y, w, h = window_of(shown[-1])
    mark = os.path.getsize(log)
    pointer.click(x + w - 14, y + 12)
    if not wait_for("the page hidden", lambda: "vexa_teaching_file_dialog_class_nt: hidden" in
                    E.log_since(log, mark), 10):
        bad.append("the teaching-file page's close box left it shown")

    # The server's answer on the station's teaching-file port.
    mark = os.path.getsize(log)
    with socket.create_connection(("127.0.0.1", TEACHING_PORT), timeout=10) as c:
        c.sendall(b"\0\0\0\0id\0" + ID.encode() + b"\0aetitle\0TFAE\0")
    received = wait_for("the images", lambda: len(os.listdir(os.path.join(folder, "in"))) >= 2 or None, 30)
    files = sorted(os.listdir(os.path.join(folder, "in")))
    if not received:
        bad.append("storescp received %d summary images, not 2" % len(files))
    sops = set()
    for name in files:
        dump = subprocess.run(["dcmdump", os.path.join(folder, "in", name)], stdout=subprocess.PIPE,
                              text=True).stdout
        for wanted in ("(0002,0010) UI =LittleEndianImplicit", "(0018,5100) CS [%s]" % ID, "(0028,1050) DS [40]",
                       "(0028,1051) DS [400]", "(0029,0010) LO [NORVA PRESENTATION 1.0]",
                       # The rotation 0 in implicit VR, its VR unknown to dcmdump.
                       "(0029,1000) ?? 30\\20"):
            if wanted not in dump:
                bad.append("%s lacks %s" % (name, wanted))
        for line in dump.splitlines():
            if line.startswith("(0008,0018)"):
                sops.add(line.split("[", 1)[1].split("]", 1)[0])
    if received and sops != {"%s.2.1" % STUDY, "%s.2.2" % STUDY}:
        bad.append("storescp received %s, not the two summary images" % sorted(sops))

    # The rounds: the schedule shows; a drag from the CT drops the study's text.
    mark = os.path.getsize(log)
    pointer.click(*centre(2211))
    shown = wait_for("the schedule", lambda: [l for l in E.log_since(log, mark).splitlines()
                                              if "rond_dialog_class::start_mode: mode 80 shown at" in l], 20)
    if not shown:
        return bad + ["2211 showed no schedule"]
    left, top, width, height = window_of(shown[-1])
    E.grey_grab(s, "teaching-schedule")
    cell = (at[1] + E.W // 2, at[0] + E.H // 2)
    if left <= cell[0] < left + width and top <= cell[1] < top + height:
        # Over the CT: the user moves it by its caption onto the other screen.
        dx = E.MONITOR_W if cell[0] < E.MONITOR_W else -E.MONITOR_W
        pointer.drag(left + width // 2, top + 10, left + width // 2 + dx, top + 10)
        left += dx
        E.grey_grab(s, "teaching-schedule-moved")
    mark = os.path.getsize(log)
    pointer.drag(cell[0], cell[1], left + width // 2, top + height // 2)
    drops = wait_for("the drop", lambda: [l for l in E.log_since(log, mark).splitlines()
                                          if "teach_lists_control::drop: rond_control: " in l], 20)
    if not drops:
        return bad + ["the drag onto the schedule dropped nothing"]
    if "Put the study on " + ROUND not in drops[-1]:
        bad.append("the schedule answered the drop with %r" % drops[-1])
    case = s.db.query("select case_kind, case_ref, user_id from norva_rond_case where rond_name = '%s'" % ROUND)
    if tuple(case or ()) != ("STUDY", STUDY, USER):
        bad.append("the round holds %r, not the study put on it by %s" % (case, USER))
    E.grey_grab(s, "teaching-dropped")
    mark = os.path.getsize(log)
    pointer.click(*centre(2211))
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad
