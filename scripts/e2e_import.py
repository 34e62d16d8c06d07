"""The picture import on the running station, by real X input: patient
E2E-1130's CT is shown for the import's user (seeded with the rights of
button 2309 before the station starts), whose main toolbar holds 2309. The
site's public DICOM service is a storescp on loopback that files each object
it receives with rq7410_store before it answers.

- 2309, the path of a 32 x 24 bitmap Pillow wrote typed, Import: storescp
  receives a Secondary Capture image (dcmdump: "DERIVED\\SECONDARY", "OT",
  RGB 8/8/7, the CT's study and patient, series number 4 = last + 1,
  "Visible light images", instance 1) whose pixels (dcm2pnm) are the
  bitmap's exactly; the archive's row (read by the database's own client)
  holds the series; the new series' cell shows the picture.
- The next import, a cjpeg JPEG: instance 2 of the same series, its pixels
  djpeg's exactly.
The grabs go to the test's picture folder."""
import os
import re
import struct
import socket
import subprocess
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_import"
BUTTON = 2309
STUDY, SERIES, SOP = "1.2.7410.1130.1", "1.2.7410.1130.1.3", "1.2.7410.1130.1.3.1"
SERVICE = 9113


def seed(db):
    """The import's user and rights, and the site's public DICOM service on
    the port the scenario's storescp takes, before the station starts (it
    reads both once); the port is read back from the row."""
    db.execute("insert into dare_user (user_id, user_name, privilege_level) values (?, ?, 'E2E_IMPORT')",
               (USER, USER))
    for word in ("FEATURE_2001", "FEATURE_2309"):
        db.execute("insert into dare_privileges values ('E2E_IMPORT', 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')",
                   (word,))
    db.execute("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (?, 'E2E_STORE', 0)", (SERVICE,))
    db.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
               "read_timeout, enabled) values (?, ?, 'PUBLIC', 'DICOM', '127.0.0.1', ?, 20, 20, 'T')",
               (SERVICE, SERVICE, E.free_port()))


def log_in(s):
    """A login of the import's user with the first user's settings, the main
    toolbar holding 2309: another user, as toolbars are made again when the
    user changes."""
    s.db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
    for position, button in enumerate((BUTTON, 2001)):
        s.db.execute("insert into norva_display_toolbar_buttons values (1000, ?, ?, 0, 50)", (button, position))
    # Two series cells side by side (format 20), at stored size: the new
    # series shows beside the CT's.
    E.seed_profile(s.db, USER, "max_scale_factor = 1, screen_format = '20', active_formats = 1", "e2e_full")
    s.db.execute("delete from dare_user_history")
    return E.log_in_again(s, USER)[1]


def type_text(pointer, text):
    names = {":": ("Shift_L", "colon"), "\\": ("backslash",), ".": ("period",), "_": ("Shift_L", "underscore"),
             "-": ("minus",), "/": ("slash",)}
    for c in text:
        pointer.keys(*names.get(c, (c,)))


def control_at(text, control):
    m = re.findall(r"import_image_dialog_class_nt::start_mode: control %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
                   % control, text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return x + w // 2, y + h // 2


def ppm_samples(path):
    data = open(path, "rb").read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    return np.frombuffer(data[m.end():], dtype=np.uint8).reshape(h, w, 3).astype(np.int32)


def checks(s, listener, pointer):
    """The faults found, each a line; the main toolbar's rows given back."""
    received = os.path.join(s.folder, "import-received")
    os.makedirs(received, exist_ok=True)
    store = os.path.join(s.build, "rq7410_store")
    port = int(s.db.query("select port from qeb_service where service_ref = %d" % SERVICE)[0])
    env = dict(s.env)
    if "RQ_RUN_DATA_SOURCE" not in env:
        # The embedded database's data source, as run.sh made it.
        env.update(ODBCSYSINI=env["RQ7410_ROOT"], ODBCINI=os.path.join(env["RQ7410_ROOT"], "odbc.ini"))
    scp = subprocess.Popen(["storescp", "-od", received, "-xs", "-xcr", "%s --user %s #p/#f" % (store, USER),
                            str(port)], env=env, stdout=open(os.path.join(s.folder, "import-storescp.log"), "w"),
                           stderr=subprocess.STDOUT)
    try:
        end = time.time() + 30
        while time.time() < end:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.1)
        bad = import_checks(s, listener, pointer, received)
    finally:
        scp.kill()
        scp.wait()
    print("e2e: the picture import: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def import_checks(s, listener, pointer, received):
    folder = os.path.join(s.folder, "import")
    os.makedirs(folder, exist_ok=True)
    raw, dump, ct = (os.path.join(folder, n) for n in ("ct.raw", "ct.dump", "ct.dcm"))
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", 900 + 4 * x + 2 * y) for y in range(E.H) for x in range(E.W)))
    E.write_dump(dump, raw, "E2E^IMPORT", "E2E-1130", STUDY, SERIES, SOP, "CT", 1)
    E.run(["dump2dcm", dump, ct])
    # The pictures, where the station's drive C maps.
    pictures = os.path.join(s.env["RQ7410_ROOT"], "c", "import")
    os.makedirs(pictures, exist_ok=True)
    yy, xx = np.mgrid[0:24, 0:32]
    rgb = np.stack([(xx * 8) % 256, (yy * 10) % 256, ((xx + yy) * 5) % 256], axis=-1).astype(np.uint8)
    Image.fromarray(rgb).save(os.path.join(pictures, "e2e1130.bmp"))
    Image.fromarray(rgb).save(os.path.join(pictures, "source.ppm"))
    E.run(["cjpeg", "-quality", "90", "-outfile", os.path.join(pictures, "e2e1130.jpg"),
           os.path.join(pictures, "source.ppm")])
    E.run(["djpeg", "-pnm", "-outfile", os.path.join(folder, "decoded.ppm"), os.path.join(pictures, "e2e1130.jpg")])

    mark = log_in(s)
    s.show("--user", USER, ct)
    fault = listener.heard_display_up("the import's CT was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(s.log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (BUTTON, 0) not in buttons:
        return ["the import's button (%d) was not placed on screen 0's main toolbar" % BUTTON]
    x, y, w, h = buttons[(BUTTON, 0)]
    mark = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(s.log, "image_controller_class::set_current_mode: mode 153 (", mark)
    E.wait_for_line(s.log, "import_image_dialog_class_nt::start_mode: control 1752 at ", mark)
    text = E.log_since(s.log, mark)
    file_at, import_at = control_at(text, 1750), control_at(text, 1)
    bad = []
    sops = []
    for n, (name, kind) in enumerate((("e2e1130.bmp", "bitmap"), ("e2e1130.jpg", "JPEG"))):
        pointer.click(*file_at)
        type_text(pointer, "c:\\import\\" + name)
        E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-import-%s-typed.png" % kind))
        start = os.path.getsize(s.log)
        pointer.click(*import_at)
        E.wait_for_line(s.log, "import_image_dialog_class_nt::OnOK: ", start, 60)
        line = re.search(r"import_image_dialog_class_nt::OnOK: (imported|not imported) .* as image (\d+) of series "
                         r"(\d+)", E.log_since(s.log, start))
        # The box is modal over the dialog: Enter answers its one button.
        E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-import-%s-box.png" % kind))
        pointer.keys("Return")
        E.wait_for_line(s.log, "import_image_dialog_class_nt::OnOK: the box was answered", start)
        if not line or line.group(1) != "imported":
            return bad + ["the %s was not imported" % kind]
        files = sorted(os.listdir(received))
        if len(files) != n + 1:
            return bad + ["storescp holds %d objects after the %s's import" % (len(files), kind)]
        got = [f for f in files if f not in sops][0]
        sops.append(got)
        path = os.path.join(received, got)
        dumped = E.run(["dcmdump", path])
        for wanted in ("(0008,0016) UI =SecondaryCaptureImageStorage", "(0008,0008) CS [DERIVED\\SECONDARY]",
                       "(0008,0060) CS [OT]", "(0028,0004) CS [RGB]", "(0028,0100) US 8", "(0028,0101) US 8",
                       "(0028,0102) US 7", "(0020,000d) UI [%s]" % STUDY, "(0010,0020) LO [E2E-1130]",
                       "(0020,0011) IS [4]", "(0008,103e) LO [Visible light images]", "(0020,0013) IS [%d]" % (n + 1)):
            if wanted not in dumped:
                bad.append("the imported %s lacks %s" % (kind, wanted))
        rendered = os.path.join(folder, "rendered-%d.ppm" % n)
        E.run(["dcm2pnm", path, rendered])
        want = rgb.astype(np.int32) if n == 0 else ppm_samples(os.path.join(folder, "decoded.ppm"))
        if not np.array_equal(ppm_samples(rendered), want):
            bad.append("the imported %s's pixels are not the picture's" % kind)
    rows = s.db.query("select count(*) from dare_object o join dare_series s on s.series_ref = o.series_ref join "
                      "dare_study t on t.study_ref = s.study_ref where t.study_uid = '%s' and s.series_number = '4' "
                      "and s.series_description = 'Visible light images'" % STUDY)
    if not rows or str(rows[0]) != "2":
        bad.append("the archive holds %s images in the new series, not 2" % (rows[0] if rows else None))
    # The new series is shown: its first image's cell holds the bitmap.
    uid = re.search(r"\(0008,0018\) UI \[([0-9.]+)\]", E.run(["dcmdump", os.path.join(received, sops[0])])).group(1)
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-import-shown.png"))
    box = E.cell_box(s.log, mark, uid)
    if not box:
        bad.append("no cell shows the imported bitmap")
    else:
        cx, cy, cw, ch = box
        cell = np.asarray(grab, dtype=np.int32)[cy:cy + ch, cx:cx + cw]
        Image.fromarray(cell.astype(np.uint8)).save(os.path.join(s.out, "e2e-import-cell.png"))
        grey = np.asarray(Image.fromarray(cell.astype(np.uint8)).convert("L"), dtype=np.int32)
        at = E.locate(grey, np.asarray(Image.fromarray(rgb).convert("L"), dtype=np.int32), 1.0)
        if at is None:
            bad.append("the new series' cell does not show the bitmap at its stored size")
        else:
            worst = int(np.abs(cell[at[0]:at[0] + 24, at[1]:at[1] + 32] - rgb.astype(np.int32)).max())
            if worst > 1:
                bad.append("the new series' cell differs from the bitmap by %d" % worst)
    pointer.keys("Escape")
    return bad
