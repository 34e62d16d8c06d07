"""The study transmission on the running station, by real X input: a CT of
patient E2E-139-TX is shown for a user seeded with the right of the
transmit button (2265), on his main toolbar at a login, and two DICOM peers
(dcmtk's storescp on loopback) chosen as his destinations.

- 2265 starts the mode; a click on the CT opens the dialog (grabbed) with
  both destinations in the archive's order; a click on the first and a
  Control click on the second choose both; Transmit.
- The archive's job table then holds one SEND of the CT's series for each
  peer, from the best cached copy's AE. A runner in the test plays the
  archive's job service: each job's objects are found in the station's cache
  volume and sent with storescu. dcmdump of what each storescp received
  gives the series' SOP instance UIDs.
The grabs go to the test's picture folder."""
import os
import re
import socket
import subprocess
import time

import numpy as np

import e2e as E

USER = "e2e_transmit"
BUTTONS = (2265,)
STUDY = "1.2.7410.139.2"
SOPS = [STUDY + ".1.%d" % n for n in (1, 2)]
PEERS = (("TX_B", "Peer B", 7392), ("TX_A", "Peer A", 7391))


def ct_files(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    return [E.dicom_file(folder, "transmit-ct%d" % number, 900 + 4 * x + 3 * y + number * 40,
                         lambda text, raw, sop=sop, number=number: E.write_image_dump(
                             text, raw, sop, "E2E^TRANSMIT", "E2E-139-TX", STUDY, "ACC-139-TX", "20240106",
                             "111111", number=number, z=number))
            for number, sop in enumerate(SOPS, 1)]


def seed(db):
    """The station's sending queue ("QDZ_SCU") and the two peers chosen as
    the user's destinations, before the station starts (it reads the site's
    services once); each peer's port is read back from its row."""
    if not db.query("select 1 from qeb_process where process_title = 'QDZ_SCU'"):
        db.execute("insert into qeb_process (process_ref, process_title) values (7390, 'QDZ_SCU')")
        db.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled) values "
                   "(7390, 1, 'PUBLIC', 'QUEUE', 'localhost', 0, 'T')")
        db.execute("insert into qeb_implements (process_ref, service_ref) values (7390, 7390)")
        db.execute("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (7390, 'QDZ_SCU', '', "
                   "7390)")
    for title, alias, ae in PEERS:
        db.execute("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (?, ?, 0)", (ae, title))
        db.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled, alias) values "
                   "(?, ?, 'PUBLIC', 'DICOM', '127.0.0.1', ?, 'T', ?)", (ae * 10 + 1, ae, E.free_port(), alias))
        db.execute("insert into dare_ae (ae_ref, can_transmit) values (?, 'T')", (ae,))
        db.execute("insert into qsl_user_destination (user_id, service_ref) values (?, ?)", (USER, ae * 10 + 1))


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    and the peers are given back after it."""
    folder = os.path.join(s.folder, "transmit")
    os.makedirs(folder, exist_ok=True)
    scps, received, ports = [], [], []
    try:
        for title, _, ae in PEERS:
            port = int(s.db.query("select port from qeb_service where service_ref = %d" % (ae * 10 + 1))[0])
            into = os.path.join(folder, "received-" + title)
            os.makedirs(into, exist_ok=True)
            scps.append(subprocess.Popen(["storescp", "-aet", title, "-od", into, str(port)],
                                         stdout=open(os.path.join(folder, "storescp-%s.log" % title), "w"),
                                         stderr=subprocess.STDOUT))
            received.append(into)
            ports.append(port)
        for port in ports:
            end = time.time() + 30
            while time.time() < end:
                with socket.socket() as probe:
                    if probe.connect_ex(("127.0.0.1", port)) == 0:
                        break
                time.sleep(0.1)
        bad = transmit_checks(s, listener, pointer, folder, ports, received)
    finally:
        for scp in scps:
            scp.kill()
            scp.wait()
    print("e2e: the study transmission: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def control_at(text, what):
    m = re.findall(r"transmit_study_dialog_class_nt::image_left_up: %s at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % what,
                   text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return x + w // 2, y + h // 2


def control_click(pointer, x, y):
    pointer.x11.XStringToKeysym.argtypes = [E.ctypes.c_char_p]
    pointer.x11.XStringToKeysym.restype = E.ctypes.c_ulong
    pointer.x11.XKeysymToKeycode.argtypes = [E.ctypes.c_void_p, E.ctypes.c_ulong]
    pointer.x11.XKeysymToKeycode.restype = E.ctypes.c_ubyte
    pointer.xtst.XTestFakeKeyEvent.argtypes = [E.ctypes.c_void_p, E.ctypes.c_uint, E.ctypes.c_int, E.ctypes.c_ulong]
    code = pointer.x11.XKeysymToKeycode(pointer.d, pointer.x11.XStringToKeysym(b"Control_L"))
    pointer.xtst.XTestFakeKeyEvent(pointer.d, code, 1, 0)
    pointer.x11.XSync(pointer.d, 0)
    pointer.click(x, y)
    pointer.xtst.XTestFakeKeyEvent(pointer.d, code, 0, 0)
    pointer.x11.XSync(pointer.d, 0)


def cached_files(root, sops):
    """The cache volume's copies of the objects, by SOP instance UID."""
    found = {}
    for top, _, names in os.walk(root):
        if "cache" not in top.lower():
            continue
        for name in names:
            path = os.path.join(top, name)
            out = subprocess.run(["dcmdump", "-q", "+P", "0008,0018", path], capture_output=True, text=True).stdout
            m = re.search(r"\[([0-9.]+)\]", out)
            if m and m.group(1) in sops and m.group(1) not in found:
                found[m.group(1)] = path
    return found


def received_sops(folder):
    out = set()
    for name in os.listdir(folder):
        text = subprocess.run(["dcmdump", "-q", "+P", "0008,0018", os.path.join(folder, name)], capture_output=True,
                              text=True).stdout
        m = re.search(r"\[([0-9.]+)\]", text)
        if m:
            out.add(m.group(1))
    return out


def transmit_checks(s, listener, pointer, folder, ports, received):
    log = s.log
    paths = ct_files(folder)
    want = s.oracle(paths[0], 40, 400)
    E.seed_profile(s.db, USER)
    E.set_main_toolbar(s.db, BUTTONS)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, *paths)
    fault = listener.heard_display_up("the transmission's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    # The archive counts the station's cached copies of a study; the
    # embedded store leaves that to it.
    ref = s.db.query("select study_ref from dare_study where study_uid = '%s'" % STUDY)
    if not ref:
        return ["the CT to transmit has no study row"]
    if not s.db.query("select 1 from dare_study_location where study_ref = %d" % int(ref[0])):
        s.db.execute("insert into dare_study_location (study_ref, ae_ref, num_objects, volume_type, protected) "
                     "values (?, 1, ?, 'C', 'F')", (int(ref[0]), len(SOPS)))
    at, end = None, time.time() + 30
    while at is None and time.time() < end:
        at = E.locate(s.grab("transmit-shown"), want, 0.99)
        if at is None:
            time.sleep(0.2)
    if at is None:
        return ["the CT to transmit is not shown as dcm2pnm renders it"]
    screen = at[1] // E.MONITOR_W
    if (2265, screen) not in placed:
        return ["2265 was not placed on the CT's screen %d" % screen]
    bx, by, bw, bh = placed[(2265, screen)]
    cell = (at[1] + E.W // 2, at[0] + E.H // 2)
    mark = os.path.getsize(log)
    pointer.click(bx + bw // 2, by + bh // 2)
    mark = E.wait_for_line(log, "image_controller_class::set_current_mode: mode 128", mark)
    pointer.click(*cell)
    E.wait_for_line(log, "transmit_study_dialog_class_nt::image_left_up: destination 1 at ", mark)
    text = E.log_since(log, mark)
    first, second, ok = (control_at(text, w) for w in ("destination 0", "destination 1", "control 1"))
    if not (first and second and ok):
        return ["the transmit dialog did not say where its destinations lie"]
    listed = re.findall(r"transmit_study_dialog_class::collect_targets: (\d+) destinations", E.log_since(log, 0))
    bad = []
    if not listed or listed[-1] != "2":
        bad.append("the transmit dialog listed %s destinations, not 2" % (listed[-1] if listed else "no"))
    pointer.click(*first)
    control_click(pointer, *second)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-transmit-dialog.png"))
    series = s.db.query("select series_ref from dare_object where sop_instance_uid = '%s'" % SOPS[0])
    source = s.db.query("select ae_title from qeb_ae where ae_ref = 1")
    s.db.execute("delete from qeb_job where type = 'SEND'")
    mark = os.path.getsize(log)
    pointer.click(*ok)
    E.wait_for_line(log, "transmit_study_dialog_class_nt::OnOK: scope 2 to 2 destinations", mark)
    count, end = 0, time.time() + 15
    while count < 2 and time.time() < end:
        row = s.db.query("select count(*) from qeb_job where type = 'SEND'")
        count = int(row[0]) if row else 0
        if count < 2:
            time.sleep(0.2)
    got_jobs = []
    for title, _, _ in PEERS:
        row = s.db.query("select destination, object_type, object_ref, source from qeb_job where type = 'SEND' and "
                         "destination = '%s'" % title)
        if row:
            got_jobs.append(tuple(str(v).strip() for v in row))
    if count != 2:
        bad.append("%d SEND jobs, not 2" % count)
    want_jobs = [(title, "SERIES", str(series[0]) if series else "?", str(source[0]) if source else "?")
                 for title in ("TX_B", "TX_A")]
    if sorted(got_jobs) != sorted(want_jobs):
        bad.append("the SEND jobs are %r, not %r" % (got_jobs, want_jobs))
    # The job service, played by the test: each job's objects from the cache.
    copies = cached_files(s.env["RQ7410_ROOT"], set(SOPS))
    if len(copies) != len(SOPS):
        bad.append("the cache volume holds %d of the series' %d objects" % (len(copies), len(SOPS)))
    for (title, _, _), port in zip(PEERS, ports):
        if not any(j[0] == title for j in got_jobs):
            continue
        for sop, path in sorted(copies.items()):
            E.run(["storescu", "-aec", title, "127.0.0.1", str(port), path])
    for (title, _, _), into in zip(PEERS, received):
        got = received_sops(into)
        if got != set(SOPS):
            bad.append("storescp %s received %s, not the series' %s" % (title, sorted(got), SOPS))
    E.right_click(log, pointer, cell, (cell[0], max(0, at[0] - 40)))
    return bad
