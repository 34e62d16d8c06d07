"""Structured reports on the running station, by real X input. Patient
E2E-132 has a CT and a Basic Text SR of the CT's study made by xml2dsr
(three text items, a verifying observer, COMPLETE and VERIFIED), both
stored by run.sh show. The report repository and vbj AE titles are the
archive's own, the report manager a dcmtk storescp on loopback; the
reports' user (rights 2283 and 2284) has both buttons on the main toolbar.

- 2283 shows the study's last report at once: the page the viewer shows is
  xsltproc's rendering of the viewer's document with the read-only
  stylesheet, and holds the report's texts; the dialog's grab is kept.
- 2284 starts a new report; a click on the CT cell inserts it: the JPEG
  written for it decodes (djpeg) within 35 dB PSNR of dcm2pnm's rendering
  of the CT at the JPEG's size; Save sends the report, and dsrdump of what
  storescp received holds an IMAGE item with the CT's SOP instance UID
  and the completion flag PARTIAL.
The grabs go to the test's picture folder."""
import glob
import os
import re
import subprocess
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_sr"
PATIENT = "E2E-132"
STUDY = "1.2.7410.132.1"
CT_SOP = STUDY + ".1.1"
SR_SOP = STUDY + ".9.1"
CT_W, CT_H = 96, 64
BUTTONS = (2283, 2284)
MANAGER = "SRMANAGER"


def seed(db, root):
    """Before the station starts: the report settings in the registry, the
    manager's service (a port storescp takes later) and a window place for
    the dialog on the second monitor. The stylesheets are run.sh's to put
    under the root."""
    registry = os.path.join(root, "registry")
    head = "" if os.path.exists(registry) else "[SOFTWARE\\Brek\\Zelto 4]\ndb name=zelto\ndb user=zelto\ndb password=\n"
    with open(registry, "a") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write(head + "report repository ae title=DEMO_ARCHIVE\nvbj ae title=DEMO_ARCHIVE\n"
                       "report manager ae title=%s\n" % MANAGER)
    port = E.free_port()
    db.execute("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (132, ?, 0)", (MANAGER,))
    db.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, alias, port, connect_timeout, "
               "read_timeout, status, enabled) values (1320, 132, 'PUBLIC', 'DICOM', '127.0.0.1', ?, ?, 10, 10, "
               "'A', 'T')", (MANAGER, port))
    db.execute("insert into norva_window_positions (ae_ref, user_id, window_name, screen_number, sub_index, "
               "x_position, y_position, width, height, window_data) values (1, ?, 'dicom_sr_dialog_class_nt', 0, 0, "
               "?, 0, ?, ?, '')", (USER, E.MONITOR_W, E.MONITOR_W, E.MONITOR_H))


def report_text():
    def text(meaning, value):
        return ("<text><relationship>CONTAINS</relationship><concept><value>121071</value><scheme><designator>DCM"
                "</designator></scheme><meaning>%s</meaning></concept><value>%s</value></text>\n" % (meaning, value))
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report type=\"Basic Text SR\">\n"
            "<sopclass uid=\"1.2.840.10008.5.1.4.1.1.88.11\">BasicTextSRStorage</sopclass>\n<modality>SR</modality>\n"
            "<patient><id>%s</id><name><first>REPORT</first><last>E2E</last></name></patient>\n"
            "<study uid=\"%s\"><date>2024-01-03</date><time>10:10:10</time></study>\n"
            "<series uid=\"%s.9\"><number>9</number></series>\n<instance uid=\"%s\"><number>1</number></instance>\n"
            "<document>\n<completion flag=\"COMPLETE\"></completion>\n<verification flag=\"VERIFIED\"><observer pos=\"1\">"
            "<datetime>20240103120000</datetime><name><first>V</first><last>Doctor</last></name><organization>Site"
            "</organization></observer></verification>\n<content>\n<date>2024-01-03</date>\n<time>11:00:00</time>\n"
            "<container flag=\"SEPARATE\">\n<concept><value>121070</value><scheme><designator>DCM</designator></scheme>"
            "<meaning>Findings</meaning></concept>\n%s%s%s</container>\n</content>\n</document>\n</report>\n"
            % (PATIENT, STUDY, STUDY, SR_SOP, text("Finding", "Lungs clear"), text("Finding", "No effusion"),
               text("Comment", "Follow up in a year")))


def make_files(folder):
    rng = np.random.RandomState(132)
    ct = rng.randint(880, 1281, size=(CT_H, CT_W))
    raw, dump = os.path.join(folder, "sr-ct.raw"), os.path.join(folder, "sr-ct.dump")
    with open(raw, "wb") as f:
        f.write(ct.astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write("""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI %s
(0008,0020) DA [20240103]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-132]
(0008,0060) CS [CT]
(0010,0010) PN [E2E^REPORT]
(0010,0020) LO [%s]
(0020,000d) UI %s
(0020,000e) UI %s.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US %d
(0028,0011) US %d
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0030) DS [0.5\\0.5]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40]
(0028,1051) DS [400]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(7fe0,0010) OW =%s
""" % (CT_SOP, PATIENT, STUDY, STUDY, CT_H, CT_W, raw))
    ct_path = os.path.join(folder, "sr-ct.dcm")
    E.run(["dump2dcm", dump, ct_path])
    os.remove(raw)
    os.remove(dump)
    xml = os.path.join(folder, "sr-report.xml")
    with open(xml, "w") as f:
        f.write(report_text())
    sr_path = os.path.join(folder, "sr-report.dcm")
    E.run(["xml2dsr", xml, sr_path])
    return ct_path, sr_path


def log_in(s):
    s.db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
    for position, button in enumerate(BUTTONS):
        s.db.execute("insert into norva_display_toolbar_buttons values (1000, ?, ?, 0, 50)", (button, position))
    if not s.db.query("select 1 from norva_display_modality_config where user_id = '%s'" % USER):
        rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
                "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, "
                "cine_start_percentage, max_scale_factor, series_mode, modality_flags, use_exp_for_perception, "
                "perception_exp, perception_alpha, dmax")
        s.db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, %s) "
                     "select ?, screen_format, active_formats, %s from norva_display_modality_config where "
                     "user_id = 'e2e_full'" % (rest, rest), (USER,))
        s.db.execute("update norva_display_modality_config set max_scale_factor = 1, feature_scope = 'IS' where "
                     "user_id = ?", (USER,))
    s.db.execute("delete from dare_user_history")
    return E.log_in_again(s, USER)[1]


def psnr(a, b):
    mse = float(np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2))
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def checks(s, listener, pointer):
    """The faults found, each a line; the main toolbar's rows given back."""
    kept = []
    for x in range(8):
        row = s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and "
                         "button_x = %d" % x)
        if row:
            kept.append((int(row[0]), x))
    port = int(s.db.query("select port from qeb_service where service_ref = 1320")[0])
    received = os.path.join(s.folder, "sr-received")
    os.makedirs(received, exist_ok=True)
    scp = subprocess.Popen(["storescp", "-aet", MANAGER, "-od", received, str(port)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        bad = report_checks(s, listener, pointer, received)
    finally:
        scp.terminate()
        scp.wait()
        s.db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
        for button, x in kept:
            s.db.execute("insert into norva_display_toolbar_buttons values (1000, ?, ?, 0, 50)", (button, x))
    print("e2e: structured reports: " + ("; ".join(bad) if bad else "as their oracles"), flush=True)
    return bad


def report_checks(s, listener, pointer, received):
    log = s.log
    ct_path, sr_path = make_files(s.folder)
    ct_want = s.oracle(ct_path, 40, 400)
    mark = log_in(s)
    s.show("--user", USER, ct_path, sr_path)
    fault = listener.heard_display_up("the report's CT and SR were shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]

    def centre(box):
        return box[0] + box[2] // 2, box[1] + box[3] // 2
    end = time.time() + 30
    while True:
        grey = np.asarray(Image.open(s.grab_path("sr-shown")).convert("L"), dtype=np.int32)
        ct_at = E.locate(grey, ct_want)
        if ct_at is not None or time.time() > end:
            break
        time.sleep(0.2)
    if ct_at is None:
        return ["the CT is not shown as dcm2pnm renders it"]
    bad = []

    # Mode 143: the last report at once, through the read-only stylesheet.
    clicked = os.path.getsize(log)
    pointer.click(*centre(buttons[(2283, 0)]))
    mark = E.wait_for_line(log, "dicom_sr_dialog_class_nt::start_mode: button 1002 at", clicked)
    if "OnPopupMenuCommand: showing report 1" not in E.log_since(log, clicked):
        return ["mode 143 did not show the study's report at once"]
    page = re.findall(r"sr_viewer::show: page (\S+) \(1, ", E.log_since(log, clicked))
    if not page:
        bad.append("the viewer showed no read-only page of the report")
    else:
        html = open(page[-1], encoding="utf-8").read()
        oracle = E.run(["xsltproc", os.path.join(E.TOP, "resources", "root", "c", "zelto", "dicom-sr", "xsl",
                                                 "sr_readonly.xsl"), page[-1] + ".xml"])
        root = os.path.join(s.env["RQ7410_ROOT"], "c")
        oracle = re.sub(r'src="/([^"]*)"', lambda m: 'src="file://%s/%s"' % (root, m.group(1)), oracle)
        if html.strip() != oracle.strip():
            bad.append("the report's page is not xsltproc's rendering of its document")
        for text in ("Lungs clear", "No effusion", "Follow up in a year", "COMPLETE"):
            if text not in html:
                bad.append("the report's page lacks %r" % text)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-sr-read-only.png"))
    dialog = E.placed(E.log_since(log, clicked), "dicom_sr_dialog_class_nt::start_mode")
    if (1002, 0) in dialog:
        pointer.click(*centre(dialog[(1002, 0)]))
        mark = E.wait_for_line(log, "dicom_sr_dialog_class_nt::OnClose: hiding window.", mark)

    # Mode 144: a new report, the CT inserted, saved to the manager.
    clicked = os.path.getsize(log)
    pointer.click(*centre(buttons[(2284, 0)]))
    mark = E.wait_for_line(log, "dicom_sr_dialog_class_nt::start_mode: button 1002 at", clicked)
    dialog = E.placed(E.log_since(log, clicked), "dicom_sr_dialog_class_nt::start_mode")
    pointer.click(ct_at[1] + CT_W // 2, ct_at[0] + CT_H // 2)
    mark = E.wait_for_line(log, "image_left_up: converted image with sop instance uid '%s' to jpeg file" % CT_SOP,
                           mark)
    jpegs = glob.glob(os.path.join(s.env["RQ7410_ROOT"], "c", "zelto", "dicom-sr", "jpeg", CT_SOP + ".jpeg"))
    if not jpegs:
        bad.append("no JPEG was written for the clicked CT")
    else:
        ppm = os.path.join(s.folder, "sr-ct.ppm")
        E.run(["djpeg", "-outfile", ppm, jpegs[0]])
        got = np.asarray(Image.open(ppm).convert("L"), dtype=np.int32)
        want = np.asarray(Image.fromarray(ct_want.astype(np.uint8)).resize((got.shape[1], got.shape[0]),
                                                                               Image.BILINEAR), dtype=np.int32)
        value = psnr(got, want)
        if value < 35:
            bad.append("the inserted CT's JPEG is %.1f dB from dcm2pnm's rendering at its size" % value)
    # The new report's text item, typed into its box.
    boxes = re.findall(r"sr_viewer::show: text box 0 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                       E.log_since(log, clicked))
    if not boxes:
        return bad + ["the new report shows no box for its text item"]
    x, y, w, h = (int(v) for v in boxes[-1])
    pointer.click(x + w // 2, y + h // 2)
    for key in ("r", "e", "v", "i", "e", "w", "e", "d", "space", "o", "k"):
        pointer.keys(key)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-sr-new-report.png"))
    pages = re.findall(r"sr_viewer::show: page (\S+) \(2, ", E.log_since(log, clicked))
    if jpegs and (not pages or "file://" + jpegs[0] not in open(pages[-1], encoding="utf-8").read()):
        bad.append("the new report's page does not show the inserted CT's JPEG")
    if (1000, 0) not in dialog:
        return bad + ["the dialog's Save button was not placed"]
    pointer.click(*centre(dialog[(1000, 0)]))
    mark = E.wait_for_line(log, "dicom_sr_storage_class::store: stored report", mark)
    stored = []
    end = time.time() + 30
    while not stored and time.time() < end:
        stored = glob.glob(os.path.join(received, "*"))
        time.sleep(0.2)
    if not stored:
        return bad + ["storescp received no report"]
    time.sleep(0.5)
    dump = E.run(["dsrdump", stored[0]])
    if '"reviewed ok"' not in dump:
        bad.append("the stored report lacks the text typed into it")
    if "PARTIAL" not in dump:
        bad.append("the stored report is not PARTIAL")
    tags = E.run(["dcmdump", "+P", "0008,1155", stored[0]])
    if CT_SOP not in tags or "IMAGE" not in dump:
        bad.append("the stored report holds no IMAGE item of the clicked CT")
    pointer.click(*centre(dialog[(1002, 0)]))
    E.wait_for_line(log, "dicom_sr_dialog_class_nt::OnClose: hiding window.", mark)
    return bad
