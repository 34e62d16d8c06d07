#!/usr/bin/env python3
"""The station end to end, as a user meets it: DICOM files made by dcmtk from
synthetic pixels are stored through `scripts/run.sh show` into a fresh
embedded archive, the station runs on an Xvfb of two monitors, shows the
worklist's first patient, says ZELTO_DISPLAY_UP to a listener registered for
it, is grabbed with port_xshot and signed off.

  e2e.py --build BUILD_DIR --work WORK_DIR [--out PICTURE_DIR] [--database sqlite|pg]

On PostgreSQL (the data sources of scripts/test-env.sh) the station and
rq7410_store work on a slot's database of their own, emptied first.

Each cell must show, outside its caption boxes, the grey dcm2pnm renders of
the same file at the window the station applies (header window for CT, the
stored window of the object's row for MR), or dcmp2pgm renders under the
presentation state (CR), within one grey level (all pixels; 99 % under the
state); the three CT copies (native, RLE, JPEG lossless) alike, a lossy JPEG
copy marked as lossy; the seeded layouts' corner texts, "W 400 : L 40" and
a scale ruler built for the CT and MR cells; patient 2 completed by the fetch
thread. Then, on the same station: run.sh show of a third patient shows it
(stored first on the worklist), the patient menu the counter label pops up
under a real click lists the three patients and picking one shows it; a
WL_DISPLAY for another patient shows that patient, also after a logout, and a
file stored again goes on the worklist again, once; a CT and an MR of 20
images open as pages of 4 x 4 and 3 x 3 cells under the demo site's seeded
settings; a CT series of 20 images pages by three wheel notches, End, Page
Up, a drag and the series scroll bar's thumb (real X input), its cells
against dcm2pnm after each.

The same start checks the users' rights, seeded by the test (users,
privilege rows, a stored wizard): the display comes up for a user whose rows
grant the window-level and invert buttons, and a click on an image (real X
input, XTest on the test's own Xvfb) starts window level. After a logout and
a login the second user, granted neither, has both buttons greyed, the
"patient viewed" wizard's invert step refused while the display comes up
(the CT still dcm2pnm's rendering) and a click on an image refused, each
refusal with its line and the mode unchanged.

The station must log no error line beyond those the demo site gives, and end
with status 0.
"""
import os
import sys

# This folder's signal.py would stand in for the standard signal module.
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != os.path.dirname(os.path.abspath(__file__))]

import argparse  # noqa: E402
import ctypes  # noqa: E402
import re  # noqa: E402
import select  # noqa: E402
import shutil  # noqa: E402
import socket  # noqa: E402
import sqlite3  # noqa: E402
import struct  # noqa: E402
import subprocess  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

# Scenario modules (scripts/e2e_*.py) import this one as "e2e": run as the
# main program it is that module, not a second copy of it.
sys.modules.setdefault("e2e", sys.modules[__name__])

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
W, H = 64, 48
MONITOR_W, MONITOR_H = 640, 512
# A study cell of two series cells of 2 x 2 images on each monitor.
CELL_W, CELL_H = MONITOR_W // 4, MONITOR_H // 2

# Error lines the demo site gives whatever is shown: settings it has no rows
# for, the station without its own layout file, and studies whose files name
# no station (they take their modality's default caption layout).
KNOWN_ERRORS = [
    # The previous report's page is a hostile one, refused.
    "html_view::load: the page takes more than",
    # The hostile pages answered to the report button, refused.
    "html_view::load: the page's ",
    "names 1 local pictures: a remote page shows none",
    # The pg main group's jog-shuttle device goes away.
    "the line of COM1 hung up or failed",
    "display_internals_loader_class::read_from_file",
    "could not read profile modality info from database using username",
    "load_caption_quadrant_layout",
    "wl_preset_object_class::set_user_name",
    "perception_calibration_class",
    "query_image_parameters_class::set_user_name",
    "get_query_image_parameters: could not set user name",
    # The run shows studies without a login: the fallback user has no
    # account (no privilege level, no features) and the site keeps no
    # password key.
    "could not get the privilege level of user radiologist",
    "could not get the privilege level of user e2e_pages",
    "could not get the privilege level of user e2e_nav",
    "could not get the privilege level of user e2e_dsa",
    "could not get the privilege level of user e2e_trays",
    "check_mode_access: could not get user features",
    "freshen_user_list: no password key",
    # A study taken off the shown patient: the next study's image, shown in
    # another format, finds its scaling reset (the image server's line).
    "returned_scaling_is_correct: the scaled_info class is reset()",
    # The report list of a study with no stored report: the controller says
    # so, and the report dialog takes it as a new report.
    "report_controller_class::get_reports: could not get report list copy.",
    # The profile page's remaining-series label names a string no library holds.
    "CCustomizeUserStartup::OnInitDialog: unable to load Language resource string",
    # The run keeps no internal configuration file: the cine panel says its
    # button size is the built-in one.
    "cine_panel_dialog_class_nt::OnInitDialog: could not get default panel ratio",
    "interface_cine_series::OnInitDialog: no CINE_PANEL_SCALE_SIZE_",
]


# Each end-to-end test starts one station and runs one group of steps in
# order, so that the tests run side by side, each well inside its time. The
# main flow runs in both databases, over four groups: "main" holds "first",
# the first display's checks (the presets to the rights), and "last", the
# worklist's end (logout, previous report, dictation; its logins lie in the
# future, so it goes last). The tools' scenarios need no particular database
# (their libraries' tests run on both): each runs in one group of one
# database. The first scenario after the navigation's pages runs in its
# group, so that a new patient is shown over cells that were paged, thumbed
# and right-clicked. A group that runs a step without the main flow's steps
# before it finds the database as they leave it (`next_patients_shown`).
DATABASE = None
GROUP = None
MAIN_FLOW = {"toolbars", "seriesdlg", "protocols"}
MAIN_STEPS = ("first", "after_store", "display_request", "pages", "magnify", "seriesdlg", "navigation")
GROUPS = {
    "sqlite": {"main": ("first", "last"),
               "patients": ("after_store", "display_request", "seriesdlg"),
               "pages": ("pages", "magnify"),
               "navigation": ("navigation", "dsa_tool"),
               "tools1": ("scout", "lut", "undo", "save", "transmit"),
               "tools2": ("panes", "edit", "wizard", "wizard_record"),
               "tools3": ("print", "sr", "histogram", "calibrate", "pasting"),
               "tools4": ("volume", "ortho", "cine_pages", "menus")},
    # Cine's wheel steps on a station that ran the first display's checks,
    # as in the one run they came from; the jog-shuttle's scenario ends cine
    # with the button the cine scenario's login put on the toolbar: straight
    # after it.
    "pg": {"main": ("first", "cine", "jog", "last"),
           "patients": ("after_store", "display_request", "seriesdlg"),
           "pages": ("pages", "magnify"),
           "navigation": ("navigation", "dsa"),
           "tools1": ("spine", "outputs", "geometry", "dictate"),
           "tools2": ("series", "series_link", "notice", "markup_modes"),
           "tools3": ("trays", "wysiwyg", "report", "import"),
           "tools4": ("teaching", "projection", "summary")},
}


def scenario_runs_here(name):
    if DATABASE is None or name in MAIN_FLOW:
        return True
    return name in GROUPS[DATABASE][GROUP or "main"]


class _Scenario:
    """A scenario module whose checks are timed, or passed over in the
    other database's run."""

    def __init__(self, name, module):
        self.name, self.module = name, module

    def __getattr__(self, attribute):
        return getattr(self.module, attribute)

    def checks(self, *args):
        if not scenario_runs_here(self.name):
            print("e2e: scenario %s runs in another group" % self.name, flush=True)
            return []
        started = time.monotonic()
        # A tool's scenario may put its buttons on screen 0's main toolbar:
        # the scenarios after it find the toolbar's rows as they were.
        db = getattr(args[0], "db", None) if args and self.name not in MAIN_FLOW else None
        kept = main_toolbar_rows(db) if db else None
        try:
            bad = self.module.checks(*args)
        finally:
            if kept is not None:
                set_main_toolbar(db, kept)
        print("e2e: scenario %s took %.1f s" % (self.name, time.monotonic() - started), flush=True)
        return bad


def main_toolbar_rows(db):
    """Screen 0's main toolbar (1000): its first row's (button, x) pairs."""
    kept = []
    for x in range(8):
        row = db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and "
                       "button_x = %d" % x)
        if row:
            kept.append((int(row[0]), x))
    return kept


def set_main_toolbar(db, buttons):
    """Screen 0's main toolbar holds these alone: button ids in order, or
    (button, x) pairs."""
    db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
    for position, button in enumerate(buttons):
        button, x = button if isinstance(button, tuple) else (button, position)
        db.execute("insert into norva_display_toolbar_buttons values (1000, ?, ?, 0, 50)", (button, x))


def log_in_again(s, user, later=0):
    """The user logged in again as the station's worklist would (a logout,
    then a login, so that toolbars and wizards are read anew; the login
    recorded later seconds on): the log's offset before the logout and the
    one past the login's line."""
    log_in(s.db, user, later)
    mark = os.path.getsize(s.log)
    s.signal("ZELTO_LOGOUT")
    s.signal("ZELTO_LOGIN")
    return mark, wait_for_line(s.log, "zelto_login: %s logged in" % user, mark)


def scout_placed_beside(db, user):
    """The scout window where the user last left it: on the other monitor's
    top left, so that the study's cells stay in sight (a new window is
    centred on its study's screen)."""
    for screen in (0, 1):
        db.execute("delete from norva_window_positions where ae_ref = 1 and user_id = ? and window_name = "
                   "'DISPLAY_SCOUT' and screen_number = ?", (user, screen))
        db.execute("insert into norva_window_positions (ae_ref, user_id, window_name, screen_number, sub_index, "
                   "x_position, y_position, width, height, window_data) values (1, ?, 'DISPLAY_SCOUT', ?, 0, ?, 0, "
                   "420, 331, '')", (user, screen, MONITOR_W * (1 - screen)))


def seed_profile(db, user, updates="max_scale_factor = 1, feature_scope = 'IS'", source="system"):
    """The user's modality settings, once: the source user's (the site's,
    "system", by default) with the updates (by default stored size and image
    scope)."""
    if db.query("select 1 from norva_display_modality_config where user_id = '%s'" % user):
        return
    rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, "
            "cine_start_percentage, max_scale_factor, series_mode, modality_flags, use_exp_for_perception, "
            "perception_exp, perception_alpha, dmax")
    db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, %s) "
               "select ?, screen_format, active_formats, %s from norva_display_modality_config where "
               "user_id = ?" % (rest, rest), (user, source))
    if updates:
        db.execute("update norva_display_modality_config set %s where user_id = ?" % updates, (user,))


def scenario(name):
    """The scenario module scripts/e2e_NAME.py (this folder is off the
    path, for signal.py's sake)."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("e2e_" + name, os.path.join(TOP, "scripts", "e2e_%s.py" % name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return _Scenario(name, module)


def fail(message):
    print("e2e: FAILED: " + message, flush=True)
    print_station_errors()
    print_station_stacks()
    sys.exit(1)


def station_log(root):
    """The log the station of that root folder writes."""
    return os.path.join(root, "c", "zelto", "logs", "zelto.log")


def print_station_errors(count=16):
    """The station log's last error lines that are not known ones: CI keeps only what a test prints."""
    root = os.environ.get("RQ_E2E_STATION_ROOT")
    path = station_log(root) if root else ""
    if not path or not os.path.exists(path):
        return
    lines = log_errors(path)
    if lines:
        print("e2e: the station log's last error lines:\n" + "\n".join(l[:400] for l in lines[-count:]), flush=True)


def station_pids():
    """The pids of the stations of this run's root (run.sh starts them)."""
    root = os.environ.get("RQ_E2E_STATION_ROOT")
    pids = []
    for pid in os.listdir("/proc") if root else ():
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                mine = ("RQ7410_ROOT=%s" % root).encode() in f.read().split(b"\0")
            exe = os.readlink("/proc/%s/exe" % pid)
        except OSError:
            continue
        if mine and os.path.basename(exe) == "rq7410":
            pids.append(pid)
    return pids


def cpu_seconds(pid):
    """The user and system time the process has had so far."""
    with open("/proc/%s/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def print_station_stacks():
    """The running station's threads' stacks (gdb, where it is at hand): a
    check that gave up waiting may have met a station that stopped
    answering."""
    if not shutil.which("gdb"):
        return
    for pid in station_pids():
        r = subprocess.run(["gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 25"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        lines = [l for l in r.stdout.splitlines() if l.startswith(("#", "Thread"))]
        print("e2e: the station's threads:\n" + "\n".join(lines[:300]), flush=True)


def run(command, **kw):
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        fail("%s: status %d\n%s" % (" ".join(command), r.returncode, r.stdout[-3000:]))
    return r.stdout


_PORTS = []


def free_port():
    """A loopback port no test beside this one takes (scripts/test_ports.py)."""
    if not _PORTS:
        import importlib.util
        spec = importlib.util.spec_from_file_location("test_ports", os.path.join(TOP, "scripts", "test_ports.py"))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        _PORTS.append(module)
    return _PORTS[0].free_port()


# ---------------------------------------------------------------- the files

# The MR's study holds an accession number with a blank and "&", which the
# report page's URL must carry encoded.
ACCESSIONS = {"1.2.7410.77.2": "ACC 7&2"}


def write_dump(path, raw, patient, pid, study, series, sop, modality, number, extra=""):
    series_number = series.rsplit(".", 1)[1]
    sop_class = {"CT": "CTImageStorage", "MR": "MRImageStorage", "CR": "ComputedRadiographyImageStorage"}[modality]
    rescale = "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n" if modality == "CT" else ""
    window = "" if "(0028,1050)" in extra else "(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI ={sop_class}
(0008,0018) UI {sop}
(0008,0020) DA [20240102]
(0008,0030) TM [101010]
(0008,0050) SH [{ACCESSIONS.get(study, "ACC-" + study[-3:])}]
(0008,0060) CS [{modality}]
(0010,0010) PN [{patient}]
(0010,0020) LO [{pid}]
(0018,0050) DS [5]
(0018,0080) DS [500]
(0018,0081) DS [10]
(0020,000d) UI {study}
(0020,000e) UI {series}
(0020,0011) IS [{series_number}]
(0020,0013) IS [{number}]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {H}
(0028,0011) US {W}
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0030) DS [0.5\\0.5]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
{window}{rescale}{extra}(7fe0,0010) OW ={raw}
""")


def write_slice_dump(path, raw, sop, number, study, series, patient, pid, accession, date, columns, rows):
    """A CT slice of a series at z = number - 1, windowed 40/400, as the
    output tools' scenarios make them."""
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {sop}
(0008,0020) DA [{date}]
(0008,0030) TM [101010]
(0008,0050) SH [{accession}]
(0008,0060) CS [CT]
(0010,0010) PN [{patient}]
(0010,0020) LO [{pid}]
(0020,000d) UI {study}
(0020,000e) UI {series}
(0020,0011) IS [1]
(0020,0013) IS [{number}]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {rows}
(0028,0011) US {columns}
(0020,0032) DS [0\\0\\{number - 1}]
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
(7fe0,0010) OW ={raw}
""")


def write_image_dump(path, raw, sop, patient, pid, study, accession, date, time_of_day, number=1, z=0,
                     window=(40, 400), modality="CT", series=1, size=None, spacing=1, frames=None, extra=""):
    """One image of series study + "." + series at square pixels of spacing
    mm, W x H unless size (columns, rows) says, as the tools' scenarios make
    theirs: a CT with its rescale, an MR with its echo, an XA of its class; frames makes it a
    multi-frame image, extra adds its lines."""
    sop_class = {"MR": "MRImageStorage", "XA": "XRayAngiographicImageStorage"}.get(modality, "CTImageStorage")
    rescale = "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n" if modality == "CT" else ""
    echo = "(0018,0080) DS [500]\n(0018,0081) DS [10]\n" if modality == "MR" else ""
    columns, rows = size or (W, H)
    count = "" if frames is None else f"(0028,0008) IS [{frames}]\n"
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI ={sop_class}
(0008,0018) UI {sop}
(0008,0020) DA [{date}]
(0008,0030) TM [{time_of_day}]
(0008,0050) SH [{accession}]
(0008,0060) CS [{modality}]
(0010,0010) PN [{patient}]
(0010,0020) LO [{pid}]
{echo}(0020,000d) UI {study}
(0020,000e) UI {study}.{series}
(0020,0011) IS [{series}]
(0020,0013) IS [{number}]
(0020,0032) DS [0\\0\\{z}]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
{count}(0028,0010) US {rows}
(0028,0011) US {columns}
(0028,0030) DS [{spacing}\\{spacing}]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [{window[0]}]
(0028,1051) DS [{window[1]}]
{rescale}{extra}(7fe0,0010) OW ={raw}
""")


def dicom_file(folder, name, values, write_header):
    """folder/name.dcm by dump2dcm from 16-bit samples and the dump that
    write_header(dump path, raw path) writes; the two go again."""
    raw, text, path = (os.path.join(folder, name + ext) for ext in (".raw", ".dump", ".dcm"))
    with open(raw, "wb") as f:
        f.write(values.astype("<u2").tobytes())
    write_header(text, raw)
    run(["dump2dcm", text, path])
    os.remove(raw)
    os.remove(text)
    return path


def make_files(folder):
    """The files and what each cell must show: (name, dcm2pnm arguments)."""
    os.makedirs(folder, exist_ok=True)
    raw = os.path.join(folder, "ramp.raw")
    # A ramp over the stored range across, with a bar of steps down: every
    # grey of the window is met, and the picture has no symmetry.
    rows = []
    for y in range(H):
        for x in range(W):
            v = (x * 4095) // (W - 1) if y < H // 2 else ((y * 37 + x * 11) % 64) * 64
            rows.append(struct.pack("<H", v))
    with open(raw, "wb") as f:
        f.write(b"".join(rows))
    p1 = ("E2E^ONE", "E2E-1")
    ct_study, ct_series = "1.2.7410.77.1", "1.2.7410.77.1.1"
    write_dump(os.path.join(folder, "ct.dump"), raw, *p1, ct_study, ct_series, ct_series + ".1", "CT", 1,
               "(0008,1010) SH [E2E_CT]\n")
    native = os.path.join(folder, "ct1.dcm")
    run(["dump2dcm", os.path.join(folder, "ct.dump"), native])
    # The copies differ from the native file only in their instance, number
    # and transfer syntax.
    copies = []
    for n, tool in ((2, ["dcmcrle"]), (3, ["dcmcjpeg", "+e1"]), (4, ["dcmcjpeg", "+ee"])):
        plain = os.path.join(folder, "ct%d-native.dcm" % n)
        shutil.copy(native, plain)
        run(["dcmodify", "-nb", "-m", "(0008,0018)=%s.%d" % (ct_series, n), "-m", "(0020,0013)=%d" % n, plain])
        coded = os.path.join(folder, "ct%d.dcm" % n)
        run(tool + [plain, coded])
        os.remove(plain)
        copies.append(coded)
    rle, lossless, lossy = copies

    mr_study, mr_series = "1.2.7410.77.2", "1.2.7410.77.2.1"
    # The window the site stored for the MR, in the private elements the
    # object store's rows keep it from.
    stored = "(0029,0010) LO [NORVA PRESENTATION 1.0]\n(0029,1001) LO [600]\n(0029,1002) LO [1800]\n"
    # Its station names the report broker of the hospital (web_page_checks).
    stored += "(0008,1010) SH [E2E_MR]\n"
    write_dump(os.path.join(folder, "mr.dump"), raw, *p1, mr_study, mr_series, mr_series + ".1", "MR", 1, stored)
    mr = os.path.join(folder, "mr.dcm")
    run(["dump2dcm", os.path.join(folder, "mr.dump"), mr])

    # A CR in the MR's study, shown under a presentation state whose window
    # differs from the header's, its displayed area magnified 1.0.
    write_dump(os.path.join(folder, "cr.dump"), raw, *p1, mr_study, mr_study + ".2", mr_study + ".2.1", "CR", 1,
               "(0028,1050) DS [2048]\n(0028,1051) DS [4096]\n")
    cr = os.path.join(folder, "cr.dcm")
    run(["dump2dcm", os.path.join(folder, "cr.dump"), cr])
    state = os.path.join(folder, "cr-state.dcm")
    run(["dcmpsmk", "+Vw", cr, state])
    run(["dcmodify", "-nb", "-m", "(0028,3110)[0].(0028,1050)=1500", "-m", "(0028,3110)[0].(0028,1051)=1000",
         "-m", "(0070,005a)[0].(0070,0100)=MAGNIFY", "-i", "(0070,005a)[0].(0070,0103)=1.0", state])

    p2 = ("E2E^TWO", "E2E-2")
    write_dump(os.path.join(folder, "p2.dump"), raw, *p2, "1.2.7410.78.1", "1.2.7410.78.1.1", "1.2.7410.78.1.1.1",
               "CT", 1)
    two = os.path.join(folder, "p2.dcm")
    run(["dump2dcm", os.path.join(folder, "p2.dump"), two])
    for f in ("ramp.raw", "ct.dump", "mr.dump", "cr.dump", "p2.dump"):
        os.remove(os.path.join(folder, f))
    return [native, rle, lossless, lossy, mr, cr, state, two]


def oracle_under_state(path, state, out):
    run(["dcmp2pgm", "-p", state, path, out])
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


def grey_grab(s, name):
    """The screen once the station has painted, grey, kept as e2e-NAME.png."""
    path = os.path.join(s.out, "e2e-%s.png" % name)
    return settled_grab(s.build, s.env, path).mean(axis=2).round().astype(np.int32)


def settled_grab(build, env, path, cap=10):
    """The screen grabbed into path until two grabs in a row are alike (the
    station has painted what it was asked to), at most cap seconds: the
    last grab as an RGB array."""
    end, last = time.time() + cap, None
    while True:
        run([os.path.join(build, "port", "x11", "port_xshot"), path], env=env)
        now = np.asarray(Image.open(path).convert("RGB"))
        if (last is not None and np.array_equal(now, last)) or time.time() > end:
            return now
        last = now
        time.sleep(0.1)


def oracle(path, center, width, out):
    # Compressed copies are decoded by dcmtk's own decoders first.
    syntax = run(["dcmdump", "-M", "+P", "0002,0010", path])
    decoder = "dcmdrle" if "RLELossless" in syntax else "dcmdjpeg" if "JPEG" in syntax else None
    plain = path
    if decoder:
        plain = out + ".dcm"
        run([decoder, path, plain])
    run(["dcm2pnm", "+Ww", str(center), str(width), "+on", plain, out])
    if decoder:
        os.remove(plain)
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


# ---------------------------------------------------------------- the station

class sqlite_archive:
    """The embedded archive run.sh would make, made here first."""

    def __init__(self, root):
        self.con = sqlite3.connect(os.path.join(root, "zelto.db"))

    def load_schema(self, files):
        for path in files:
            with open(path) as f:
                self.con.executescript(f.read())

    def execute(self, sql, params=()):
        self.con.execute(sql, params)
        self.con.commit()

    def query(self, sql):
        return self.con.execute(sql).fetchone()


class pg_archive:
    """A slot's PostgreSQL database of scripts/test-env.sh, emptied and
    given the schema; the slot is held while the process lives."""

    def __init__(self, root):
        import fcntl
        tmp = os.environ.get("RQ_TEST_TMP", "")
        slots = int(os.environ.get("RQ_TEST_DB_SLOTS", "0") or 0)
        if not tmp or slots <= 0 or not os.environ.get("RQ_TEST_PG_DSN"):
            fail("PostgreSQL wanted: the variables of scripts/test-env.sh are not set")
        self.lock = None
        while self.lock is None:
            for i in range(slots):
                f = open(os.path.join(tmp, "rq_slot_%d.lock" % i), "a")
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except OSError:
                    f.close()
                    continue
                self.lock, self.slot = f, i
                break
            else:
                time.sleep(0.2)
        self.dsn = "%s_%d" % (os.environ["RQ_TEST_PG_DSN"], self.slot)
        host = None
        with open(os.environ["ODBCINI"]) as f:
            section = None
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    section = line.strip("[]")
                elif section == self.dsn and line.startswith("Servername="):
                    host = line.split("=", 1)[1]
        self.psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host, "-U", os.environ["RQ_TEST_PG_USER"],
                     "-d", "rq_test_%d" % self.slot]
        self.env = dict(os.environ, PGPASSWORD=os.environ["RQ_TEST_PG_PASSWORD"])
        run(self.psql + ["-c", "drop schema public cascade; create schema public;"], env=self.env)
        # The station's connection values point at the slot.
        with open(os.path.join(root, "registry"), "w") as f:
            os.fchmod(f.fileno(), 0o600)
            f.write("[SOFTWARE\\Brek\\Zelto 4]\ndb name=%s\ndb user=%s\ndb password=%s\n"
                    % (self.dsn, os.environ["RQ_TEST_PG_USER"], os.environ["RQ_TEST_PG_PASSWORD"]))

    def load_schema(self, files):
        for path in files:
            run(self.psql + ["-f", path], env=self.env)

    @staticmethod
    def literal(v):
        return str(v) if isinstance(v, int) else "'" + str(v).replace("'", "''") + "'"

    def execute(self, sql, params=()):
        parts = sql.split("?")
        text = parts[0] + "".join(self.literal(v) + rest for v, rest in zip(params, parts[1:]))
        run(self.psql + ["-c", text], env=self.env)

    def query(self, sql):
        out = run(self.psql + ["-A", "-t", "-F", "|", "-c", sql], env=self.env).strip()
        return tuple(out.split("|")) if out else None


def make_root(root, port, listener_port, kind, ddraw_profile=None):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "port.conf"), "w") as f:
        f.write("signal.port = %d\n" % port)
        # The teaching listener's port of its own: the runs beside this one
        # (and the machine) may hold the default.
        os.environ["RQ_E2E_TEACHING_PORT"] = str(free_port())
        f.write("teaching.port = %s\n" % os.environ["RQ_E2E_TEACHING_PORT"])
        # The jog-shuttle device is the test's pseudo-terminal, never the host's own.
        f.write("serial.COM1 = %s\n" % scenario("jog").device_path())
        if ddraw_profile:
            f.write("ddraw.profile = %s\n" % ddraw_profile)
        f.write("display.monitors = 0,0,%d,%d;%d,0,%d,%d\n" % (MONITOR_W, MONITOR_H, MONITOR_W, MONITOR_W, MONITOR_H))
    con = pg_archive(root) if kind == "pg" else sqlite_archive(root)
    schema = os.path.join(TOP, "schema")
    con.load_schema([os.path.join(schema, n) for n in sorted(os.listdir(schema)) if n.endswith(".sql")])
    scenario("notice").verify_stored_studies(con, kind)
    # The station is the demo's AE 1 on this host, over two monitors; its
    # users see CT, MR and CR in one study cell of two series cells, each of
# 2 x 2 images at stored size.
    con.execute("insert into qeb_process (process_ref, process_title) values (9002, 'DISPLAY')")
    con.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled) values "
                "(9002, 1, 'PUBLIC', 'SIGNAL', 'localhost', ?, 'T')", (port,))
    con.execute("insert into qeb_implements (process_ref, service_ref) values (9002, 9002)")
    con.execute("update norva_ae_config set num_x_monitors = 2, monitor_width = ?, monitor_height = ? "
                "where ae_ref = 1", (MONITOR_W, MONITOR_H))
    con.execute("insert into norva_display_special_format values ('RQ7410', 20, '1:1:1:2:2:2:P', '', "
                "'1:1:1:2:2:2:P', '', null, null, null, null)")
    con.execute("update norva_display_modality_config set screen_format = '20', active_formats = 1")
    # Only what the test stores is on the worklist.
    con.execute("delete from norva_display_worklist")
    # The listener the station tells it is up.
    con.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled) values "
                "(9001, 2, 'PUBLIC', 'SIGNAL', '127.0.0.1', ?, 'T')", (listener_port,))
    row = con.query("select signal_ref from qeb_signal where signal_name = 'ZELTO_DISPLAY_UP'")
    if row is None:
        con.execute("insert into qeb_signal (signal_ref, signal_name) values (9001, 'ZELTO_DISPLAY_UP')")
        row = (9001,)
    con.execute("insert into qeb_signal_target (signal_ref, service_ref, enabled) values (?, 9001, 'T')",
                (int(row[0]),))
    # Users without a profile row take the defaults, whose series trays show
    # by themselves over the cells: these take the demo site's profile (the
    # subtraction's and the trays' users make their own).
    for user in PROFILED_USERS:
        con.execute("insert into norva_display_config select ?, mouse_repeat_timing, calibration_unit, show_summary, "
                    "show_demographic_info, encode_patient_name, clinical_info, prev_report, study_order, "
                    "worklist_active_flag, scout_docked, save_auto_prompt, markup_stats, single_click_to_dictate, "
                    "body_part_disabled, show_remaining_series, auto_hide_status_bar, user_flags, snapshot_flags "
                    "from norva_display_config where user_id = 'system'", (user,))
    return con


def start_xvfb(work, size=None):
    """An Xvfb of the two monitors, or of size (width, height)."""
    width, height = size or (2 * MONITOR_W, MONITOR_H)
    # A display number nobody holds, from a range away from the usual ones.
    for number in range(140 + os.getpid() % 50, 400):
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (width, height),
                                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(work, "xvfb.log"), "w"))
        for _ in range(200):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return xvfb, ":%d" % number
            if xvfb.poll() is not None:
                break
            time.sleep(0.05)
        xvfb.kill()
    fail("no Xvfb could be started")


def ddraw_faults(text):
    """Under a card profile the cells must have been painted through it:
    surfaces made, no paint handed to GDI."""
    bad = []
    if "display_2d_image_class::paint: No primary surface" in text:
        bad.append("a cell was painted without DirectDraw")
    if "directX paint failed" in text:
        bad.append("a DirectDraw paint failed and GDI painted instead")
    if "directx_paint(): lookup done" not in text and "directx_paint(): Doing zoom lookup." not in text:
        bad.append("no cell was looked up through DirectDraw")
    return bad


def log_errors(log):
    errors = []
    with open(log, errors="replace") as f:
        for line in f:
            if line.startswith("E ") and not any(k in line for k in KNOWN_ERRORS):
                errors.append(line.rstrip())
    return errors


# ---------------------------------------------------------------- the picture

def find(picture, want, used, tolerance=1):
    """Where the oracle picture lies in the grab at stored size: the top left
    corner whose window matches best, and the share of pixels within
    tolerance (one grey level) there."""
    ph, pw = picture.shape
    h, w = want.shape
    # The distinctive first row of the ramp narrows the search.
    best = (0.0, None)
    row = want[0]
    for y in range(0, ph - h + 1):
        line = picture[y]
        for x in range(0, pw - w + 1):
            if (y, x) in used or abs(int(line[x]) - int(row[0])) > tolerance or \
                    abs(int(line[x + w - 1]) - int(row[-1])) > tolerance:
                continue
            window = picture[y:y + h, x:x + w]
            share = float(np.mean(np.abs(window - want) <= tolerance))
            if share > best[0]:
                best = (share, (y, x))
    return best


# Corner texts the seeded layouts give each modality's cells, as the caption
# code logs them, and how many cells show each.
CORNER_TEXTS = [("E2E,ONE", 6), ("ID: E2E-1", 6), ("Acc: ACC-7.1", 4), ("ST: 5 mm", 4), ("Acc: ACC 7&2", 2),
                ("TR: 500", 2), ("TE: 10", 2), ("Im: 1", 3), ("Im: 4", 1)]


def caption_faults(text):
    """What the station's log says is missing from the cells' texts: corner
    texts, the CT window text, a scale ruler on each CT and MR cell."""
    faults = []
    for line, cells in CORNER_TEXTS:
        n = text.count('build_caption: added "%s" at' % line)
        if n < cells:
            faults.append("corner text %r built for %d cells, not %d" % (line, n, cells))
    n = text.count('annotate_single_image: window caption "W 400 : L 40"')
    if n < 4:
        faults.append('"W 400 : L 40" shown on %d CT cells, not 4' % n)
    # Four CT cells and the MR's rule their image; none fails to.
    n = text.count("generate_scale_overlay: leave text alone")
    if n < 5 or "unable to generate scale overlay" in text:
        faults.append("scale rulers made for %d CT and MR cells, not 5" % n)
    return faults


def zeltog32_picture(number):
    """The graphics library's bitmap of that id as its bundle holds it: the
    drawn picture, else the build's placeholder (the number on cyan), RGB."""
    drawn = os.path.join(TOP, "resources", "zeltog32", "pictures", "bitmap.%d.png" % number)
    if os.path.exists(drawn):
        return np.asarray(Image.open(drawn).convert("RGB"), dtype=np.int32)
    import importlib.util
    import io
    source = importlib.util.spec_from_file_location("make_bundle", os.path.join(TOP, "scripts", "make-bundle.py"))
    bundle = importlib.util.module_from_spec(source)
    source.loader.exec_module(bundle)
    png = bundle.placeholder(number, 40, 40, (0, 255, 255))
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"), dtype=np.int32)


def main_toolbar_face_faults(text, colour):
    """Each main-toolbar button the station placed shows its catalogue face:
    the zeltog32 picture, its cyan the button face's grey, stretched by
    nearest pixel centres into the button less its border, 4 pixels in."""
    faces = {int(b): int(f) for b, f in re.findall(r"\{(\d{4}), [^{}]*\{(\d+),",
                                                 open(os.path.join(TOP, "tools", "main_window",
                                                                   "feature_catalogue.cpp")).read())}
    buttons = placed(text, "main_window_base_class_nt::show_main_toolbar")
    if not buttons:
        return ["no main-toolbar button was placed"]
    bad, seen = [], set()
    for (button, screen), (x, y, w, h) in sorted(buttons.items()):
        if button not in faces:
            bad.append("button %d on screen %d has no face in the catalogue" % (button, screen))
            continue
        picture = zeltog32_picture(faces[button])
        cyan = np.all(picture == (0, 255, 255), axis=2)
        picture[cyan] = (192, 192, 192)
        fw, fh = w - 8, h - 8
        ph, pw = picture.shape[:2]
        rows = [(2 * j + 1) * ph // (2 * fh) for j in range(fh)]
        cols = [(2 * i + 1) * pw // (2 * fw) for i in range(fw)]
        want = picture[rows][:, cols]
        got = colour[y + 4:y + 4 + fh, x + 4:x + 4 + fw]
        if got.shape != want.shape or not np.array_equal(got, want):
            share = float(np.mean(np.all(got == want, axis=2))) if got.shape == want.shape else 0.0
            bad.append("button %d on screen %d is not its face %d (%.3f of the pixels equal)"
                       % (button, screen, faces[button], share))
        seen.add(screen)
    if seen != {0, 1}:
        bad.append("main-toolbar faces checked on screens %s, not 0 and 1" % sorted(seen))
    return bad

def logout_then_empty_worklist(db, port, listener_port, log, build, env, out):
    """After the first user's patients were shown: ZELTO_LOGOUT, a second
    user logs in with nothing on the worklist, and the worklist asks for the
    display. Nothing of the first user's patients may be on the screen (no
    oracle picture in the grab), and ZELTO_DISPLAY_UP must not be said. The
    faults found."""
    def wait_for(line, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if line in open(log, errors="replace").read():
                return True
            time.sleep(0.1)
        return False

    def send(*words):
        run([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(port)] + list(words))

    faults = []
    send("ZELTO_LOGOUT")
    if not wait_for("zelto_logout: waiting for the next login"):
        return ["the logout was never done"]
    db.execute("delete from norva_display_worklist")
    db.execute("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, 'e2e_second', ?)",
               (2000000000,))
    send("ZELTO_LOGIN")
    if not wait_for("zelto_login: e2e_second logged in"):
        return ["the second user never logged in"]
    listener = subprocess.Popen([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "listen",
                                 str(listener_port)], stdout=subprocess.PIPE, text=True)
    try:
        # Its first line says it listens.
        if not next_record(listener, 30).startswith("listening on"):
            return faults + ["the listener for the empty worklist never listened"]
        send("WL_DISPLAY")
        if not wait_for("leave_display: the worklist is empty: leaving the display"):
            faults.append("an empty worklist's WL_DISPLAY did not leave the display")
        # Nothing may follow: a ZELTO_DISPLAY_UP the sender still had would
        # come within this second.
        heard = next_record(listener, 1.0)
    finally:
        listener.kill()
        listener.wait()
    if heard.startswith("ZELTO_DISPLAY_UP"):
        faults.append("ZELTO_DISPLAY_UP said for an empty worklist")
    grab = os.path.join(out, "e2e-after-logout.png")
    run([os.path.join(build, "port", "x11", "port_xshot"), grab], env=env)
    picture = np.asarray(Image.open(grab).convert("L"), dtype=np.int32)
    for name in sorted(os.listdir(out)):
        if name.startswith("oracle-") and name.endswith(".pgm"):
            want = np.asarray(Image.open(os.path.join(out, name)).convert("L"), dtype=np.int32)
            share, at = find(picture, want, set())
            # An image left behind matches whole; a half-black oracle matches
            # half of any black screen, and a drawn button face beside that
            # must not tip it over.
            if share > 0.9:
                faults.append("after the logout %s is still on the screen at %s" % (name, at))
    return faults


# ---------------------------------------------------------------- the rights

# Three users of the site (the third, who logs in to an empty worklist,
# may use nothing): the first may use the window-level (2004) and
# invert (2006) buttons, the second neither, only the magnify one (2001).
# The second has "patient viewed" wizards whose step inverts every visible
# study.
RIGHTS = {"e2e_full": ("E2E_FULL", ["FEATURE_2001", "FEATURE_2004", "FEATURE_2006", "FEATURE_2065", "FEATURE_2069",
                                    "FEATURE_2090", "FEATURE_2196", "FEATURE_2256", "FEATURE_2059", "FEATURE_2229",
                                    "FEATURE_2266", "FEATURE_2237"]),
          # A radiologist who may dictate, logged in last.
          "e2e_dictation": ("E2E_DICTATION", ["FEATURE_2001", "FEATURE_2096"]),
          "e2e_limited": ("E2E_LIMITED", ["FEATURE_2001"]),
          # Subtraction by its key (e2e_dsa.py), which asks its tool's right.
          "e2e_dsa": ("E2E_DSA", ["FEATURE_2248"]),
          # Shown the previous study's report at each patient change.
          "e2e_prev": ("E2E_PREV", ["FEATURE_2256"]),
          # Granted the scout mode alone, which e2e_scout.py opens.
          "e2e_second": ("E2E_SECOND", ["FEATURE_2091"]),
          # The scout mode and spine labelling (e2e_spine.py).
          "e2e_spine": ("E2E_SPINE", ["FEATURE_2091", "FEATURE_2280"]),
          # The markup tools' user (scripts/e2e_markup_modes.py).
          "e2e_markup": ("E2E_MARKUP", ["FEATURE_2015", "FEATURE_2051", "FEATURE_2023", "FEATURE_2050",
                                        "FEATURE_2400"]),
          # The rectangle region tools' user (scripts/e2e_histogram.py).
          "e2e_histogram": ("E2E_HISTOGRAM", ["FEATURE_2195", "FEATURE_2212", "FEATURE_2234"]),
          # The image tools' user (scripts/e2e_lut.py).
          "e2e_lut": ("E2E_LUT", ["FEATURE_2001", "FEATURE_2190", "FEATURE_2225", "FEATURE_2276"]),
          # The structured reports' user (e2e_sr.py).
          "e2e_sr": ("E2E_SR", ["FEATURE_2001", "FEATURE_2283", "FEATURE_2284"]),
          # The cross-reference cursor and the geometry tool (e2e_geometry.py).
          "e2e_geometry": ("E2E_GEOMETRY", ["FEATURE_2002", "FEATURE_2004", "FEATURE_2027"]),
          # Undo, redo, reset and the save button (e2e_undo.py).
          "e2e_undo": ("E2E_UNDO", ["FEATURE_2004", "FEATURE_2027", "FEATURE_2180", "FEATURE_2181", "FEATURE_2185",
                                    "FEATURE_2012", "FEATURE_64"]),
          # The study save (e2e_save.py).
          "e2e_save": ("E2E_SAVE", ["FEATURE_2004", "FEATURE_2027", "FEATURE_2012", "FEATURE_64"]),
          # Series rearrangement and the series link tool (e2e_series_link.py).
          "e2e_link": ("E2E_LINK", ["FEATURE_2095", "FEATURE_2157"]),
          # Collimation, smooth rotation, calibration and text (e2e_calibrate.py).
          "e2e_calibrate": ("E2E_CALIBRATE", ["FEATURE_2003", "FEATURE_2031", "FEATURE_2098", "FEATURE_2025"]),
          # Image Selection and the image pasting (e2e_pasting.py).
          "e2e_paste": ("E2E_PASTE", ["FEATURE_2165", "FEATURE_2295"]),
          # The report dialog (e2e_report.py).
          "e2e_report": ("E2E_REPORT", ["FEATURE_2405"]),
          # The study transmission and the dictation mode (e2e_transmit.py, e2e_dictate.py).
          "e2e_transmit": ("E2E_TRANSMIT", ["FEATURE_2004", "FEATURE_2265"]),
          "e2e_dictate": ("E2E_DICTATE", ["FEATURE_2004", "FEATURE_2096"]),
          # The subtraction tool and the presentation-state menu (e2e_dsa_tool.py).
          "e2e_dsa_tool": ("E2E_DSA_TOOL", ["FEATURE_2248"]),
          # Cine playback (e2e_cine.py).
          "e2e_cine": ("E2E_CINE", ["FEATURE_2092"]),
          # The volume tool (e2e_volume.py).
          "e2e_volume": ("E2E_VOLUME", ["FEATURE_2275"]),
          # The orthopaedic template tool and the save of its implants (e2e_ortho.py).
          "e2e_ortho": ("E2E_ORTHO", ["FEATURE_2222", "FEATURE_2012", "FEATURE_118"]),
          # The customise sheet's cine viewer page (e2e_cine_pages.py).
          "e2e_cinepages": ("E2E_CINEPAGES", ["FEATURE_2069", "FEATURE_2092"]),
          "e2e_cinedock": ("E2E_CINEDOCK", ["FEATURE_2092"]),
          "e2e_cinedockv": ("E2E_CINEDOCK", []),
          "e2e_cineinput": ("E2E_CINEDOCK", []),
          # The snapshot, bookmark, help and wizard menus (e2e_menus.py).
          "e2e_menus": ("E2E_MENUS", ["FEATURE_2249", "FEATURE_2250", "FEATURE_2217", "FEATURE_2204",
                                      "FEATURE_2285", "FEATURE_2226"]),
          # The projection and compare windows (e2e_projection.py).
          "e2e_projection": ("E2E_PROJECTION", ["FEATURE_2224", "FEATURE_2312"]),
          # The summary series window and the quality-control tool (e2e_summary.py).
          "e2e_summary": ("E2E_SUMMARY", ["FEATURE_2166", "FEATURE_2269"])}
PROFILED_USERS = ["e2e_nav", "e2e_pages", "e2e_full", "radiologist", "e2e_markup", "e2e_lut", "e2e_sr",
                  "e2e_geometry", "e2e_undo", "e2e_link", "e2e_histogram", "e2e_print", "e2e_import", "e2e_wysiwyg",
                  "e2e_report", "e2e_paste", "e2e_transmit", "e2e_dictate", "e2e_spine", "e2e_dsa_tool", "e2e_cine",
                  "e2e_teaching", "e2e_volume", "e2e_ortho", "e2e_cinepages", "e2e_cinedock", "e2e_cinedockv",
                  "e2e_menus", "e2e_projection", "e2e_summary", "e2e_cineinput"]
MODE_LINE = "image_controller_class::set_current_mode: mode %d (was %d"
BASE_MODE_LINE = "image_controller_class::restore_base_mode: mode %d (was %d)"
REFUSED = 'access_control_base_class::log_refusal: user "%s" may not use mode %d (feature %s): %s refused'
BUTTON_LINE = "access_control::update_context_toolbar_for_visible_studies %s access for button %d"


def seed_rights(con):
    for user, (level, words) in sorted(RIGHTS.items()):
        con.execute("insert into dare_user (user_id, user_name, privilege_level) values (?, ?, ?)",
                    (user, user, level))
        for word in words:
            con.execute("insert into dare_privileges values (?, 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')",
                        (level, word))
    for n, modality in enumerate(("CT", "MR")):
        con.execute("insert into norva_display_wizards (wizard_id, wizard_name, wizard_script, wizard_group, "
                    "wizard_states, wizard_bitmap, wizard_modality, wizard_body_part, user_recorded, disabled) values "
                    "(?, 'invert all', 'wizard invert { 5 } \"1\";', 101, 1, 0, ?, 'DEFAULT', 'T', 'F')",
                    (9100 + n, modality))
        con.execute("insert into norva_display_user_wizards values (?, 'RQ7410', 'e2e_limited')", (9100 + n,))


# ---------------------------------------------------------------- dictation

FACE_LINE = (r"dictation_dialog_class_nt::study_status_change: button of screen (\d+) for study (\d+): bitmap (\d+) "
             r"at (-?\d+), (-?\d+) \((\d+) x (\d+)\) on face colour (\d+)")
DICTATION_TEXT = ("Dictation has been started for study with accession number '%s' and patient name '%s' by user "
                  "'%s' on station %s. Would you like to remove this study from your worklist?")


def face_oracle(bitmap, width, height, face_colour):
    """The graphics library's picture stretched to the face, its key colour
    (cyan) made the button face's."""
    src = np.asarray(Image.open(os.path.join(TOP, "resources", "zeltog32", "pictures", "bitmap.%d.png" % bitmap))
                     .convert("RGB"), dtype=np.int32)
    sh, sw = src.shape[:2]
    ys = (np.arange(height) * sh) // height
    xs = (np.arange(width) * sw) // width
    face = src[ys][:, xs].copy()
    key = (face[..., 0] == 0) & (face[..., 1] == 255) & (face[..., 2] == 255)
    face[key] = (face_colour & 0xFF, (face_colour >> 8) & 0xFF, (face_colour >> 16) & 0xFF)
    return face


def last_face(log, screen, start):
    """The last face line of the screen's button after start: (study, bitmap, x, y, w, h, colour) or None."""
    found = None
    for m in re.finditer(FACE_LINE, log_since(log, start)):
        if int(m.group(1)) == screen:
            found = tuple(int(v) for v in m.groups()[1:])
    return found


def dictation_checks(db, build, env, out, log, port, listener_port, folder, files):
    """A radiologist who may dictate, with patients 1 and 2 shown: screen 0's
    dictation button shows the undictated face; another station's
    DICTATION_STARTED for the shown study asks, Enter removes it; the same
    signal for patient 2's study removes it without a box; the button then
    shows the next study's letter. The faults found."""
    s = next_shown(build, env, port, db, log, folder, out)
    native, mr, two = files[0], files[4], files[7]
    mark = os.path.getsize(log)
    # The dictation button is on the main toolbar since the magnify check's
    # login (the context toolbars show only while pinned); this login is
    # later than the third user's and the previous-report user's.
    db.execute("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, 'e2e_dictation', ?)",
               (2000000200,))
    # Verified studies not yet dictated, as the site's worklist has them:
    # their button shows the dictation letter.
    db.execute("update dare_study set date_time_verified = ?, status = 'N'", (int(time.time()),))
    s.signal("ZELTO_LOGOUT")
    mark = wait_for_line(log, "zelto_logout: waiting for the next login", mark)
    s.signal("ZELTO_LOGIN")
    mark = wait_for_line(log, "zelto_login: e2e_dictation logged in", mark)
    listener = display_up_listener(listener_port)
    pointer = x_input(env["DISPLAY"])
    try:
        s.show(*[os.path.relpath(f, folder) for f in (native, mr, two)])
        fault = listener.heard_display_up("run.sh show for the dictation")
        if fault:
            return [fault]
        deadline = time.time() + 30
        face = None
        while time.time() < deadline and not face:
            face = last_face(log, 0, mark)
            time.sleep(0.1)
        if not face:
            return ["no dictation button was drawn on screen 0"]
        time.sleep(0.5)
        study, bitmap, x, y, w, h, colour = last_face(log, 0, mark)
        bad = []
        if bitmap != 237:
            bad.append("screen 0's dictation button shows bitmap %d, not 237" % bitmap)
        grab = np.asarray(Image.open(s.grab_path("dictation-button")).convert("RGB"), dtype=np.int32)
        got = grab[y + 4:y + 4 + h, x + 4:x + 4 + w]
        want = face_oracle(bitmap, w, h, colour)
        if got.shape != want.shape or np.count_nonzero(np.abs(got - want).max(axis=2) > 1) > 0:
            bad.append("screen 0's dictation button is unlike bitmap %d stretched to %d x %d" % (bitmap, w, h))
        # Patient 1's shown study and patient 2's, as another station changes them.
        row = db.query("select accession_number from dare_study where study_ref = %d" % study)
        accession = row[0] if row else ""
        others = db.query("select study_ref from dare_study where study_uid = '1.2.7410.78.1'")
        second = int(others[0]) if others else -1
        now = int(time.time())
        for ref in (study, second):
            db.execute("insert into qeb_event (user_id, host, event_type, object_ref, date_time_created) values "
                       "('drb', 'ws9', 'DICTATION_STARTED', ?, ?)", (ref, now + 100))
            db.execute("update dare_study set status = 'd' where study_ref = ?", (ref,))
        mark = os.path.getsize(log)
        s.signal_ref("DICTATION_STARTED", study)
        mark = wait_for_line(log, ": Displaying dictation message: ", mark)
        text = log_since(log, mark).split("\n", 1)[0]
        if text != DICTATION_TEXT % (accession, "E2E^ONE", "drb", "ws9"):
            bad.append("the dictation question reads %r" % text)
        settled_grab(s.build, s.env, os.path.join(s.out, "e2e-dictation-box.png"))
        after = os.path.getsize(log)
        pointer.keys("Return")
        mark = wait_for_line(log, ": Removed study from worklist:%d" % study, mark)
        settled_grab(s.build, s.env, os.path.join(s.out, "e2e-dictation-removed.png"))
        s.signal_ref("DICTATION_STARTED", second)
        mark = wait_for_line(log, "because we aren't looking at that patient", mark)
        wait_for_line(log, " left the worklist", mark)
        time.sleep(0.5)
        if ": Displaying dictation message: " in log_since(log, after):
            bad.append("patient 2's study was removed with a box")
        shown = last_face(log, 0, after)
        if not shown or shown[0] == study:
            bad.append("no button was drawn for the study shown after the removal")
        else:
            letter = db.query("select status from dare_study where study_ref = %d" % shown[0])
            faces = {"N": 237, "d": 239, "D": 235, "t": 245, "T": 241, "r": 233, "R": 230}
            want_bitmap = faces.get(str(letter[0])[:1] if letter else "", -1)
            if shown[1] != want_bitmap:
                bad.append("the button of study %d shows bitmap %d, its letter %r wants %d"
                           % (shown[0], shown[1], letter, want_bitmap))
        return bad
    finally:
        pointer.close()
        listener.close()


def log_in(con, user, later):
    """What the login program records: the user's login on the station's
    AE, later than the one run.sh show records. The station reads the latest
    by a time in whole seconds: a login in the second of the one before it
    is recorded after that one, or the station could read the earlier."""
    row = con.query("select coalesce(max(login_date_time), 0) from dare_user_history where ae_ref = 1")
    latest = int(row[0]) if row else 0
    con.execute("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, ?, ?)",
                (user, max(int(time.time()) + later, latest + 1)))


class x_input:
    """A user's pointer through the X server (XTest), on the test's Xvfb."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        w, i, u = ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)
        self.x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, w, w, i, i, i, i, u]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            fail("cannot open the display %s for input" % display)

    def window_under_pointer(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        n = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.x11.XQueryPointer(self.d, self.x11.XDefaultRootWindow(self.d), ctypes.byref(root), ctypes.byref(child),
                               *[ctypes.byref(v) for v in n], ctypes.byref(mask))
        return child.value

    def position(self):
        """Where the pointer lies on the root window, as the server has it now."""
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        n = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.x11.XQueryPointer(self.d, self.x11.XDefaultRootWindow(self.d), ctypes.byref(root), ctypes.byref(child),
                               *[ctypes.byref(v) for v in n], ctypes.byref(mask))
        return n[0].value, n[1].value

    def click(self, x, y):
        """Once one of the station's windows lies under the point."""
        deadline = time.time() + 30
        self.xtst.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0)
        self.x11.XSync(self.d, 0)
        while not self.window_under_pointer():
            if time.time() > deadline:
                fail("no window at %d, %d to click" % (x, y))
            time.sleep(0.05)
        for down in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.d, 1, down, 0)
            self.x11.XSync(self.d, 0)

    def drag(self, x0, y0, x1, y1):
        """The left button pressed at one point, moved past the drag box
        there, then straight to the other (over nothing between) and a little
        about it, and released."""
        self.xtst.XTestFakeMotionEvent(self.d, -1, int(x0), int(y0), 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.x11.XSync(self.d, 0)
        for x, y in ((x0 + 4, y0), (x0 + 8, y0), (x0 + 12, y0), (x1, y1 - 2), (x1, y1 - 1), (x1, y1)):
            time.sleep(0.05)
            self.xtst.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0)
            self.x11.XSync(self.d, 0)
        time.sleep(0.1)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x11.XSync(self.d, 0)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0)
        self.x11.XSync(self.d, 0)

    def button(self, number, down):
        self.xtst.XTestFakeButtonEvent(self.d, number, 1 if down else 0, 0)
        self.x11.XSync(self.d, 0)

    def keys(self, *names):
        """The keys pressed in order and released in reverse (a chord)."""
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        codes = [self.x11.XKeysymToKeycode(self.d, self.x11.XStringToKeysym(n.encode())) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.d, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.d, c, 0, 0)
        self.x11.XSync(self.d, 0)

    def close(self):
        self.x11.XCloseDisplay(self.d)


def wait_for_line(log, text, start, seconds=30):
    """The offset just past the first text written to the log after start."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(log, "rb") as f:
            f.seek(start)
            at = f.read().find(text.encode())
        if at >= 0:
            return start + at + len(text)
        time.sleep(0.05)
    fail("no line %r in the station's log within %d s" % (text, seconds))


def until(value, ready, seconds=15):
    """value() polled until ready(it) holds, for at most seconds: its last
    value either way. A toolbar logs its buttons one line each while it lays
    itself out, so one read may find only the first of them."""
    end = time.time() + seconds
    while True:
        got = value()
        if ready(got) or time.time() > end:
            return got
        time.sleep(0.05)


def right_click(log, pointer, at, away):
    """A right click at at. In the base mode it brings the context toolbar
    to the pointer, which hides once the pointer has left it for away: the
    next clicks find what lies under it."""
    mark = os.path.getsize(log)
    pointer.move(*at)
    pointer.button(3, 1)
    pointer.button(3, 0)
    end = time.time() + 2
    while time.time() < end:
        if "display_context_toolbar: button" in log_since(log, mark):
            pointer.move(*away)
            wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", mark)
            return
        time.sleep(0.1)


def log_since(log, start):
    with open(log, "rb") as f:
        f.seek(start)
        return f.read().decode(errors="replace")


def next_record(listener, seconds):
    ready, _, _ = select.select([listener.stdout], [], [], seconds)
    return listener.stdout.readline() if ready else ""


def placed(text, who):
    """{(button, screen): (x, y, w, h)} of the station's lines placing buttons."""
    out = {}
    for m in re.finditer(re.escape(who) + r": (?:format )?button (\d+)(?: of toolbar \d+ on screen (\d+))? at "
                         r"(-?\d+), (-?\d+) \((\d+) x (\d+)\)", text):
        out[(int(m.group(1)), int(m.group(2) or 0))] = tuple(int(v) for v in m.groups()[2:])
    return out


def customise_checks(db, build, env, out, log, pointer):
    """The logged-in user's Customize button on screen 0's top toolbar opens
    the sheet centred on screen 0; on Screen Layout a format dragged onto the
    working toolbar and Applied is in the user's settings row; OK closes the
    sheet. A list of faults."""
    bad = []
    buttons = placed(log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2069, 0) not in buttons:
        return ["no Customize button was placed on screen 0's top toolbar"]
    x, y, w, h = buttons[(2069, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    mark = wait_for_line(log, "CCustomizeSheet::OnInitDialog: at ", mark)
    m = re.search(r"CCustomizeSheet::OnInitDialog: at (\d+), (\d+) \((\d+) x (\d+)\) on screen (\d+)",
                  log_since(log, 0))
    if not m or m.group(5) != "0":
        bad.append("the sheet was not opened for screen 0")
    elif int(m.group(1)) != max(0, (MONITOR_W - int(m.group(3))) // 2):
        bad.append("the sheet is not centred on screen 0: at x %s, %s wide" % (m.group(1), m.group(3)))
    settled_grab(build, env, os.path.join(out, "e2e-customise-sheet.png"))
    # Screen Layout, the second tab.
    mark = os.path.getsize(log)
    pointer.keys("Control_L", "Tab")
    mark = wait_for_line(log, "CCustomizeScreen::OnSetActive: toolbar of ", mark)
    time.sleep(0.5)
    text = log_since(log, 0)
    formats = placed(text, "CCustomizeScreen::OnSetActive")
    t = re.findall(r"CCustomizeScreen::OnSetActive: toolbar of (\w+), (\w+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                   text)
    # Format 6, in the pictures' second row, is not among CT's formats.
    wanted = 2800 + 6
    if not t or (wanted, 0) not in formats:
        bad.append("no working toolbar or no picture of format 6 on Screen Layout")
    else:
        modality, body_part, tx, ty, tw, th = t[-1]
        fx, fy, fw, fh = formats[(wanted, 0)]
        pointer.drag(fx + fw // 2, fy + fh // 2, int(tx) + int(tw) // 2, int(ty) + int(th) - 8)
        settled_grab(build, env, os.path.join(out, "e2e-customise-dropped.png"))
        # A scope clicked too (the page is changed: Apply is offered, and the
        # keys leave the pictures), then Apply.
        radio = re.search(r"CCustomizeScreen::OnSetActive: control 1481 at (\d+), (\d+) \((\d+) x (\d+)\)", text)
        if radio:
            pointer.click(int(radio.group(1)) + 6, int(radio.group(2)) + int(radio.group(4)) // 2)
        time.sleep(0.3)
        pointer.keys("Alt_L", "a")
        deadline, value = time.time() + 30, ""
        while time.time() < deadline:
            row = db.query("select screen_format from norva_display_modality_config where user_id = 'e2e_full' "
                           "and modality = '%s' and body_part = '%s'" % (modality, body_part))
            value = row[0] if row else ""
            if "6" in str(value).split(":"):
                break
            time.sleep(0.2)
        else:
            bad.append("Apply stored no format 6 in e2e_full's %s/%s row (%r)" % (modality, body_part, value))
        # OK by its key, the pointer resting on the sheet's caption, over
        # the info bars (the images may hold cells without a study).
        sheet_x, sheet_y = (int(m.group(1)), int(m.group(2))) if m else (MONITOR_W // 4, 40)
        pointer.move(sheet_x + 60, sheet_y + 6)
        mark = os.path.getsize(log)
        pointer.keys("Return")
        mark = wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
        return bad
    pointer.keys("Return")
    mark = wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
    return bad


def glass_checks(build, env, out, log, pointer, found):
    """The magnifying glass button on screen 0's top toolbar starts the glass
    mode; a click on the native CT opens a glass there whose picture is the
    CT magnified (grey, not black); a right click in it closes it and one on
    the image gives the base mode back. A list of faults."""
    buttons = placed(log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2090, 0) not in buttons:
        return ["no magnifying glass button was placed on screen 0's top toolbar"]
    if "CT native" not in found:
        return ["no CT cell to open a glass on"]
    bad = []
    x, y, w, h = buttons[(2090, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    mark = wait_for_line(log, MODE_LINE % (35, 1), mark)
    cy, cx = found["CT native"]
    pointer.click(cx + W // 2, cy + H // 2)
    mark = wait_for_line(log, "magnify_glass_dialog_class_nt::setup_magnify_glass: glass at ", mark)
    m = re.findall(r"setup_magnify_glass: glass at (-?\d+), (-?\d+) \((\d+) x (\d+)\) level ([0-9.]+) format (\d+)",
                   log_since(log, 0))
    gx, gy, gw, gh, level, fmt = m[-1]
    gx, gy, gw, gh = int(gx), int(gy), int(gw), int(gh)
    if abs(gx - (cx + W // 2)) > 2 or abs(gy - (cy + H // 2)) > 2:
        bad.append("the glass is not centred on the click: %d, %d" % (gx, gy))
    if float(level) <= 1.0 or int(fmt) < 50 or int(fmt) >= 200:
        bad.append("the glass's level %s or format %s is wrong" % (level, fmt))
    grab = os.path.join(out, "e2e-glass.png")
    settled_grab(build, env, grab)
    picture = np.asarray(Image.open(grab).convert("L"), dtype=np.int32)
    inside = picture[gy - gh // 4:gy + gh // 4, gx - gw // 4:gx + gw // 4]
    if inside.size == 0 or np.count_nonzero(inside) < inside.size // 2 or inside.std() < 1.0:
        bad.append("the glass shows no picture of the CT (%d of %d lit)" % (np.count_nonzero(inside), inside.size))
    # The glass opens at the first level of its grid (the eighth roots of
    # two) above the cell's scale, 1:1 here; with the pointer in it Page
    # Down steps in, Page Up out but never below that start, Home back to it.
    step = 2 ** 0.125
    if abs(float(level) - step) > 1e-3:
        bad.append("the glass opened at level %s, not %.4f over a cell shown 1:1" % (level, step))
    pointer.move(gx, gy)
    time.sleep(0.2)
    caption = "magnify_glass_dialog_class_nt::set_window_caption: Magnify glass (1 : %.4f)"
    for key, want in (("Next", step ** 2), ("Next", step ** 3), ("Prior", step ** 2), ("Home", step),
                      ("Prior", step)):
        pointer.keys(key)
        at = until(lambda: log_since(log, mark).find(caption % want), lambda a: a >= 0, 10)
        if at < 0:
            bad.append("%s in the glass did not show level %.4f" % (key, want))
            break
        mark += at + len(caption % want)
    # A right click in the glass closes it; one on the image ends the mode.
    pointer.move(gx, gy)
    pointer.button(3, True)
    pointer.button(3, False)
    mark = wait_for_line(log, "magnify_glass_dialog_class_nt::OnCloseMagnifyGlass: glass closed", mark)
    pointer.move(cx + W // 2, cy + H // 2)
    time.sleep(0.2)
    pointer.button(3, True)
    pointer.button(3, False)
    # The base mode back: the glass mode leaves the router.
    wait_for_line(log, "message_router_class::unregister: unregistered dialog magnify_glass_mode_class_nt", mark)
    return bad


# ---------------------------------------------------------------- the web pages

# The page the test's server answers every report with: one box of one
# colour placed absolutely on white.
PAGE_BOX = (40, 30, 120, 80)
PAGE_COLOUR = (0, 160, 64)
PAGE_HTML = ("<html><body style='margin:0;background:#ffffff'><div style='position:absolute;left:%dpx;top:%dpx;"
             "width:%dpx;height:%dpx;background:#%02x%02x%02x'></div></body></html>" % (PAGE_BOX + PAGE_COLOUR))
# Tables nested 18 deep: laid out without bounds it held the station for
# most of a minute.
NESTED_PAGE = "<html><body>" + "<table><tr><td>" * 18 + "x" + "</td></tr></table>" * 18 + "</body></html>"


class page_server:
    """A python3 http.server on loopback logging each request line; every
    path but /missing answers the page."""

    def __init__(self):
        import http.server
        import threading
        self.requests = []
        self.body = PAGE_HTML
        # Paths answered with their own bytes: (content type, bytes).
        self.files = {}
        server = self

        class handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                kind, body = server.files.get(self.path, ("text/html", None))
                if body is None:
                    body = server.body.encode()
                self.send_response(404 if self.path.startswith("/missing") else 200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def wait(self, count, seconds=30):
        deadline = time.time() + seconds
        while len(self.requests) < count and time.time() < deadline:
            time.sleep(0.05)
        return list(self.requests)

    def close(self):
        self.httpd.shutdown()


def seed_pages(con, root, port):
    """The report page's host file, the hospital's report mask with a
    fallback broker that answers nothing, and the broker of the MR's
    station in qeb_service; the page buttons on the main toolbar."""
    os.makedirs(os.path.join(root, "c", "zelto"), exist_ok=True)
    with open(os.path.join(root, "c", "zelto", "report_servlet_host.txt"), "w") as f:
        f.write("127.0.0.1:%d\n" % port)
    con.execute("update norva_ae_config set broker_host = '127.0.0.1:9', broker_http_report_mask = ? where ae_ref = 1",
                ("http://{SERVER}/his?patient_id={PATIENT_ID}&accession_number={ACCESSION_NUMBER}",))
    con.execute("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (9050, 'E2E_HIS', 0)")
    con.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled) values "
                "(9050, 9050, 'PUBLIC', 'HTTP', ?, ?, 'T')", ("127.0.0.1:%d" % port, port))
    for ref, station in ((9050, "E2E_MR"), (9051, "E2E_CT")):
        con.execute("insert into dare_station (station_ref, station_name, department_ref, his_ae_title) values "
                    "(?, ?, 1, 'E2E_HIS')", (ref, station))
    con.execute("insert into norva_display_config (user_id, mouse_repeat_timing, calibration_unit, show_summary, "
                "show_demographic_info, encode_patient_name, clinical_info, prev_report, study_order, "
                "worklist_active_flag, scout_docked, save_auto_prompt, markup_stats, single_click_to_dictate, "
                "body_part_disabled, show_remaining_series, auto_hide_status_bar, user_flags, snapshot_flags) values "
                "('e2e_prev', 0, 0, 'F', 'T', 'F', 'F', 'T', 'L', 'T', 'F', 'TFFFFFFFFFFFFFF', 'TTTTTT', 'F', 'F', "
                "'T', 'F', 'TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'FFFFFFFFFFFFFFFF')")


def page_box_faults(grab, name):
    """The page's box found in the grab equals Pillow's drawing of it with
    the white about it: a list of faults."""
    colour = np.asarray(Image.open(grab).convert("RGB"), dtype=np.int32)
    hit = np.all(colour == np.array(PAGE_COLOUR), axis=2)
    ys, xs = np.nonzero(hit)
    if len(ys) == 0:
        return ["the %s page's box is not on the screen" % name]
    x, y, w, h = PAGE_BOX
    top, left = int(ys.min()), int(xs.min())
    margin = 20
    drawn = Image.new("RGB", (w + 2 * margin, h + 2 * margin), (255, 255, 255))
    from PIL import ImageDraw
    ImageDraw.Draw(drawn).rectangle([margin, margin, margin + w - 1, margin + h - 1], fill=PAGE_COLOUR)
    want = np.asarray(drawn, dtype=np.int32)
    got = colour[top - margin:top + h + margin, left - margin:left + w + margin]
    if got.shape != want.shape or not np.array_equal(got, want):
        differ = int(np.count_nonzero(np.any(got != want, axis=2))) if got.shape == want.shape else -1
        return ["the %s page's box at %d, %d is unlike Pillow's drawing (%d pixels differ)" % (name, left, top,
                                                                                                 differ)]
    return []


def box_gone(build, env, grab, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        run([os.path.join(build, "port", "x11", "port_xshot"), grab], env=env)
        colour = np.asarray(Image.open(grab).convert("RGB"), dtype=np.int32)
        if not np.any(np.all(colour == np.array(PAGE_COLOUR), axis=2)):
            return True
        time.sleep(0.2)
    return False


def box_shown(build, env, grab, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        run([os.path.join(build, "port", "x11", "port_xshot"), grab], env=env)
        colour = np.asarray(Image.open(grab).convert("RGB"), dtype=np.int32)
        hit = np.all(colour == np.array(PAGE_COLOUR), axis=2)
        if np.count_nonzero(hit) >= PAGE_BOX[2] * PAGE_BOX[3]:
            return hit
        time.sleep(0.2)
    return None


def web_page_checks(db, build, env, out, log, pointer, pages, found):
    """Button 2256 on the MR's screen (its study's accession "ACC 7&2") asks the
    test's server for one report whose query decodes to the patient and the
    accession; the page's box shows equal to Pillow's drawing; a right click
    in the page hides it. Button 2059 asks the MR station's broker (of
    qeb_service) for the hospital report. A list of faults."""
    from urllib.parse import urlsplit, parse_qs
    bad = []
    if "MR stored window" not in found:
        return ["no MR cell: no screen to ask for its reports on"]
    # The databases list the patient's studies in their own order.
    screen = 1 if found["MR stored window"][1] >= MONITOR_W else 0
    buttons = placed(log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    for button in (2256, 2059):
        if (button, screen) not in buttons:
            return ["button %d was not placed on screen %d's top toolbar" % (button, screen)]
    # The stored study's department is the broker station's (the store
    # leaves it empty); the study model reads its broker on first use.
    db.execute("update dare_study set department_ref = 1 where study_uid in ('1.2.7410.77.1', '1.2.7410.77.2')")
    for button, path, name in ((2256, "/ReportServlet", "report"), (2059, "/his", "hospital report")):
        before = len(pages.requests)
        x, y, w, h = buttons[(button, screen)]
        pointer.click(x + w // 2, y + h // 2)
        requests = pages.wait(before + 1)[before:]
        if len(requests) != 1:
            bad.append("button %d made %d requests, not 1: %r" % (button, len(requests), requests))
            continue
        url = urlsplit(requests[0])
        query = parse_qs(url.query, keep_blank_values=True)
        if (url.path != path or query.get("patient_id") != ["E2E-1"]
                or query.get("accession_number") != ["ACC 7&2"]):
            bad.append("button %d asked for %r" % (button, requests[0]))
        grab = os.path.join(out, "e2e-page-%d.png" % button)
        hit = box_shown(build, env, grab)
        if hit is None:
            bad.append("the %s page never showed its box" % name)
            continue
        bad += page_box_faults(grab, name)
        ys, xs = np.nonzero(hit)
        # In the page above its box, which lies over the info bars: once the
        # page is hidden the pointer is on no image cell (some are empty).
        pointer.move(int(xs.min()) + PAGE_BOX[2] // 2, int(ys.min()) - PAGE_BOX[1] // 2)
        time.sleep(0.2)
        pointer.button(3, True)
        pointer.button(3, False)
        if not box_gone(build, env, os.path.join(out, "e2e-page-%d-closed.png" % button)):
            bad.append("a right click in the %s page did not hide it" % name)
        pointer.move(x + w // 2, y + h // 2)
    return bad


# The page's budget of decoded pictures (html.max_picture_pixels' default):
# of four pictures of 3000 x 3000 the first is shown, the rest refused.
PICTURE_BUDGET = 4096 * 4096
BIG_PICTURE, BIG_COLOUR, BIG_SHOWN = 3000, (220, 30, 30), (30, 25)


def hostile_pages_refused(build, env, out, log, pointer, pages, found):
    """Button 2256 answered with hostile pages, one after the other: a cell
    spanning two thousand million columns (clamped: the page shows), a
    remote page naming a local file's picture (not fetched: the page shows
    without it), four pictures past the page's budget of decoded pixels
    (the first shown, the rest refused with a line each) and a page past
    its size (refused with its line). After each the station answers the
    next click, and at the end shows the plain page. A list of faults."""
    import io
    screen = 1 if found.get("MR stored window", (0, 0))[1] >= MONITOR_W else 0
    buttons = placed(log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2256, screen) not in buttons:
        return ["button 2256 was not placed on screen %d's top toolbar" % screen]
    x, y, w, h = buttons[(2256, screen)]
    box = ("<div style='position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:#%02x%02x%02x'>"
           "</div>" % (PAGE_BOX + PAGE_COLOUR))
    page = "<html><body style='margin:0;background:#ffffff'>%s" + box + "</body></html>"
    picture = io.BytesIO()
    Image.new("RGB", (BIG_PICTURE, BIG_PICTURE), BIG_COLOUR).save(picture, "JPEG", quality=90)
    for n in range(4):
        pages.files["/big%d.jpg" % n] = ("image/jpeg", picture.getvalue())
    pictures = "".join("<img src='/big%d.jpg' width=%d height=%d>" % ((n,) + BIG_SHOWN) for n in range(4))
    large = page % ("<!--" + "x" * (300 << 10) + "-->")
    cases = [
        ("colspan", page % "<table><tr><td colspan='2000000000'>x</td></tr></table>", None, 0),
        ("local picture", page % "<img src='file:///etc/hostname' width=10 height=10>",
         "web_browser::fetched: \"http://127.0.0.1:%d/ReportServlet" % pages.port, 0),
        ("pictures", page % pictures, "is not shown: a picture of %d x %d passes the %d pixels left to the page"
         % (BIG_PICTURE, BIG_PICTURE, PICTURE_BUDGET - BIG_PICTURE ** 2), 3),
        ("large", large, "html_view::load: the page's %d bytes pass the 262144 a page may have: not shown"
         % len(large.encode()), 0),
        ("plain", PAGE_HTML, None, 0),
    ]
    bad = []
    origin = None
    try:
        for name, body, line, count in cases:
            pages.body = body
            mark = os.path.getsize(log)
            before = len(pages.requests)
            pointer.click(x + w // 2, y + h // 2)
            requests = pages.wait(before + 1)[before:]
            if not any(r.startswith("/ReportServlet") for r in requests):
                bad.append("the %s page: button 2256 made no request; the station may be stuck" % name)
                break
            if line:
                seen = until(lambda: log_since(log, mark).count(line), lambda n: n >= max(count, 1), 30)
                if seen != max(count, 1):
                    bad.append("the %s page: %d lines %r, not %d" % (name, seen, line, max(count, 1)))
            grab = os.path.join(out, "e2e-hostile-%s.png" % name.replace(" ", "-"))
            if name == "large":
                colour = settled_grab(build, env, grab).astype(np.int32)
                if np.any(np.all(colour == np.array(PAGE_COLOUR), axis=2)):
                    bad.append("the page past its size was shown")
            else:
                hit = box_shown(build, env, grab)
                if hit is None:
                    bad.append("the %s page never showed its box" % name)
                    continue
                # The pictures stand in the white about the box.
                if name != "pictures":
                    bad += page_box_faults(grab, name)
                ys, xs = np.nonzero(hit)
                origin = (int(xs.min()) - PAGE_BOX[0], int(ys.min()) - PAGE_BOX[1])
                if name == "pictures":
                    # The pictures' row above the box, in the page alone.
                    colour = np.asarray(Image.open(grab).convert("RGB"), dtype=np.int32)
                    row = colour[max(origin[1], 0):origin[1] + PAGE_BOX[1],
                                 max(origin[0], 0):origin[0] + PAGE_BOX[0] + PAGE_BOX[2]]
                    red = int(np.count_nonzero(np.all(np.abs(row - np.array(BIG_COLOUR)) <= 40, axis=2)))
                    one = BIG_SHOWN[0] * BIG_SHOWN[1]
                    if not 0.8 * one <= red <= 1.5 * one:
                        bad.append("the pictures page shows %d pixels of its pictures' red, not one picture's %d"
                                   % (red, one))
            if origin is None:
                continue
            # A right click in the page above its box hides it.
            pointer.move(origin[0] + PAGE_BOX[0] + PAGE_BOX[2] // 2, origin[1] + PAGE_BOX[1] // 2)
            time.sleep(0.2)
            pointer.button(3, True)
            pointer.button(3, False)
            if name != "large" and not box_gone(build, env, grab.replace(".png", "-closed.png")):
                bad.append("a right click in the %s page did not hide it" % name)
            time.sleep(0.3)
            pointer.move(x + w // 2, y + h // 2)
    finally:
        pages.body = PAGE_HTML
        pages.files.clear()
    return bad


def previous_report_shown(db, env, port, log, folder, files, pages, found):
    """A user whose profile shows previous reports (study order L) logs in
    and the first patient is shown again: the report of the patient's
    second study is asked for, once. The page answered is a hostile one: it
    is refused with its line, and the station goes on answering. A list of
    faults."""
    mark = os.path.getsize(log)
    pages.body = NESTED_PAGE
    db.execute("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, 'e2e_prev', ?)",
               (2000000100,))
    run([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(port), "ZELTO_LOGOUT"])
    mark = wait_for_line(log, "zelto_logout: waiting for the next login", mark)
    run([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(port), "ZELTO_LOGIN"])
    wait_for_line(log, "zelto_login: e2e_prev logged in", mark)
    before = len(pages.requests)
    native, mr = files[0], files[4]
    run(["bash", os.path.join(TOP, "scripts", "run.sh"), "show", os.path.relpath(native, folder),
         os.path.relpath(mr, folder)], env=env, cwd=folder)
    # The studies stand in the order the first screens showed them.
    second = "ACC 7&2" if found.get("MR stored window", (0, 0))[1] >= MONITOR_W else "ACC-7.1"
    deadline = time.time() + 30
    while time.time() < deadline and not any(r.startswith("/ReportServlet") for r in pages.requests[before:]):
        time.sleep(0.1)
    time.sleep(1.0)
    reports = [r for r in pages.requests[before:] if r.startswith("/ReportServlet")]
    if len(reports) != 1:
        return ["the previous report was asked for %d times, not once: %r" % (len(reports), reports)]
    wait_for_line(log, "html_view::load: the page takes more than", mark)
    pages.body = PAGE_HTML
    from urllib.parse import urlsplit, parse_qs
    query = parse_qs(urlsplit(reports[0]).query, keep_blank_values=True)
    if query.get("patient_id") != ["E2E-1"] or query.get("accession_number") != [second]:
        return ["the previous report asked for is not the second study's (%s): %r" % (second, reports[0])]
    return []


# The logged-in user's own CT presets (the fixture's CT has no body part):
# F4 takes the third.
PRESETS = [("Soft", 40, 400), ("Lung", -600, 1500), ("Wide", 200, 1000), ("Brain", 40, 80)]


def seed_presets(con):
    for n, (label, centre, width) in enumerate(PRESETS):
        con.execute("insert into dare_wl_preset (user_id, modality, body_part, id1, window_center, window_width, "
                    "ordinal) values ('e2e_full', 'CT', 'DEFAULT', ?, ?, ?, ?)", (label, centre, width, n + 1))


def preset_checks(db, build, env, out, log, pointer, found, native):
    """F4 over the CT picks the third preset and a click applies it: the
    cell is dcm2pnm +Ww at that window. F8 (with four presets "Add...")
    opens the editor; a click on the cell copies its window, a typed label
    and Add store the row; Close returns to the base mode. A list of
    faults."""
    if "CT native" not in found:
        return ["no CT cell for the presets"]
    _, c, w = PRESETS[2]
    y, x = found["CT native"]
    cx, cy = x + W // 2, y + H // 2
    pointer.move(cx, cy)
    mark = os.path.getsize(log)
    pointer.keys("F4")
    mark = wait_for_line(log, "CMainWindow::OnPresetCommand: command 33799 on screen ", mark)
    pointer.click(cx, cy)
    mark = wait_for_line(log, "wl_preset_dialog_class::image_left_up: window %d/%d (action 2)" % (c, w), mark)
    grab = os.path.join(out, "e2e-preset-applied.png")
    settled_grab(build, env, grab)
    picture = np.asarray(Image.open(grab).convert("L"), dtype=np.int32)
    want = oracle(native, c, w, os.path.join(out, "oracle-preset.pgm"))
    share, at = find(picture, want, set())
    bad = []
    if share < 1.0:
        bad.append("the CT under the third preset is unlike dcm2pnm +Ww %d %d (%.3f at %s)" % (c, w, share, at))
    pointer.keys("F8")
    mark = wait_for_line(log, "CMainWindow::OnPresetCommand: command 33803 on screen ", mark)
    mark = wait_for_line(log, "wl_preset_dialog_class_nt::OnPresetCommand: the editor at ", mark)
    box = r"(-?\d+), (-?\d+) \((\d+) x (\d+)\)"
    m = re.search("the editor at %s, label at %s, add at %s, close at %s" % (box, box, box, box), log_since(log, 0))
    if not m:
        return bad + ["the editor's place was not logged"]
    v = [int(g) for g in m.groups()]
    centre_of = [(v[i] + v[i + 2] // 2, v[i + 1] + v[i + 3] // 2) for i in (0, 4, 8, 12)]
    if v[0] <= cx < v[0] + v[2] and v[1] <= cy < v[1] + v[3]:
        return bad + ["the editor covers the CT cell"]
    pointer.click(cx, cy)
    mark = wait_for_line(log, "set_window_center_and_level_values: %d/%d" % (c, w), mark)
    pointer.click(*centre_of[1])
    time.sleep(0.2)
    for key in ("e", "2", "e"):
        pointer.keys(key)
    settled_grab(build, env, os.path.join(out, "e2e-preset-editor.png"))
    pointer.click(*centre_of[2])
    mark = wait_for_line(log, 'OnWlPresetAdd: saved "e2e" %d/%d for CT/DEFAULT' % (c, w), mark)
    row = db.query("select window_center, window_width from dare_wl_preset where user_id = 'e2e_full' "
                   "and id1 = 'e2e'")
    if not row or [int(row[0]), int(row[1])] != [c, w]:
        bad.append("Add stored %r, not the copied window %d/%d" % (row, c, w))
    pointer.click(*centre_of[3])
    wait_for_line(log, "OnWlPresetClose: back to mode 1", mark)
    return bad


def clipboard_copy_checks(build, env, out, log, pointer, found):
    """The clipboard copy button (2196) on screen 0's top toolbar starts mode
    73; the pointer moved over two cells moves the box to the second; a
    click there puts that cell's picture on the X clipboard, which xclip
    reads as PNG equal to the cell in the screen's grab. A list of faults."""
    buttons = placed(log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2196, 0) not in buttons:
        return ["no clipboard copy button (2196) was placed on screen 0's top toolbar"]
    if "CT native" not in found or "CT lossless" not in found:
        return ["no CT cells to copy"]
    x, y, w, h = buttons[(2196, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    mark = wait_for_line(log, "image_controller_class::set_current_mode: mode 73 (", mark)
    boxed = "copy_to_clipboard_dialog_class::image_mouse_move: box on cell "
    cells = []
    for label in ("CT native", "CT lossless"):
        top, left = found[label]
        at = (left + W // 2, top + H // 2)
        start = os.path.getsize(log)
        pointer.move(*at)
        wait_for_line(log, boxed, start)
        cells.append(re.findall(re.escape(boxed) + r"(\d+)", log_since(log, start))[-1])
    bad = []
    if cells[0] == cells[1]:
        bad.append("the box did not move to the second cell (%s)" % cells)
    start = os.path.getsize(log)
    pointer.click(*at)
    wait_for_line(log, "copy_to_clipboard_dialog_class::image_left_up: copied cell ", start)
    m = re.search(r"copied cell (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", log_since(log, start))
    if not m or m.group(1) != cells[1]:
        return bad + ["the click copied no cell, or another one than the box marked"]
    cx, cy, cw, ch = (int(v) for v in m.groups()[1:])
    grab = os.path.join(out, "e2e-clipboard-screen.png")
    settled_grab(build, env, grab)
    copied = os.path.join(out, "e2e-clipboard.png")
    with open(copied, "wb") as f:
        status = subprocess.run(["timeout", "30", "xclip", "-selection", "clipboard", "-t", "image/png", "-o"],
                                env=env, stdout=f).returncode
    if status != 0:
        return bad + ["xclip could not read image/png from the clipboard (status %d)" % status]
    got = np.asarray(Image.open(copied).convert("RGB"), dtype=np.int32)
    screen = np.asarray(Image.open(grab).convert("RGB"), dtype=np.int32)[cy:cy + ch, cx:cx + cw]
    if got.shape != screen.shape:
        bad.append("the clipboard holds %s, the cell is %s" % (got.shape, screen.shape))
    elif not np.array_equal(got, screen):
        bad.append("the clipboard's picture differs from the cell on the screen in %d pixels"
                   % int(np.count_nonzero((got != screen).any(axis=2))))
    # A right click gives the base mode back.
    start = os.path.getsize(log)
    pointer.button(3, True)
    pointer.button(3, False)
    wait_for_line(log, "unregistered dialog copy_to_clipboard_dialog_class", start)
    return bad


def rights_checks(db, build, env, out, log, port, listener, pointer, found, ct_oracle):
    """The first user's click starts window level. The second user, logged
    in after a logout, has the display come up with its "patient viewed"
    wizard's invert step refused and the buttons of both features greyed;
    that user's click on an image asks for window level, refused. Each
    refusal has its line; the mode and the images stay as they were. A list
    of faults."""
    if "MR stored window" not in found:
        return ["no MR cell to click"]
    bad = []
    for button in (2004, 2006):
        if BUTTON_LINE % ("enabling", button) not in log_since(log, 0):
            bad.append("button %d was not enabled for the first user" % button)
    y, x = found["MR stored window"]
    mark = os.path.getsize(log)
    pointer.click(x + W // 2, y + H // 2)
    mark = wait_for_line(log, MODE_LINE % (3, 1), mark)
    pointer.click(x + W // 2, y + H // 2)
    mark = wait_for_line(log, MODE_LINE % (1, 3), mark)

    log_in(db, "e2e_limited", 7200)
    signal = [sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(port)]
    for name in ("ZELTO_LOGOUT", "ZELTO_LOGIN", "WL_DISPLAY"):
        run(signal + [name])
    if not next_record(listener, 60).startswith("ZELTO_DISPLAY_UP"):
        return bad + ["the display did not come up again for the second user"]
    wait_for_line(log, REFUSED % ("e2e_limited", 5, "FEATURE_2006", "wizard step invert"), mark)
    text = log_since(log, mark)
    for button in (2004, 2006):
        if BUTTON_LINE % ("disabling", button) not in text:
            bad.append("button %d was not greyed for the second user" % button)
    if BUTTON_LINE % ("enabling", 2001) not in text:
        bad.append("button 2001 was not enabled for the second user")
    grab = os.path.join(out, "e2e-second-user.png")
    # The CT as dcm2pnm renders it: the refused step inverted nothing. The
    # lines above come before the cells paint: grabbed until they show.
    deadline = time.time() + 30
    while True:
        run([os.path.join(build, "port", "x11", "port_xshot"), grab], env=env)
        second = np.asarray(Image.open(grab).convert("L"), dtype=np.int32)
        share, at = find(second, ct_oracle, set())
        if share >= 1.0 or time.time() > deadline:
            break
        time.sleep(0.2)
    if share < 1.0:
        return bad + ["the CT is unlike its oracle for the second user (%.3f at %s)" % (share, at)]
    # A click on it asks for window level: refused, the mode as it was.
    y, x = at
    mark = os.path.getsize(log)
    pointer.click(x + W // 2, y + H // 2)
    wait_for_line(log, REFUSED % ("e2e_limited", 3, "FEATURE_2004", "start"), mark)
    if "image_controller_class::set_current_mode: mode " in log_since(log, mark):
        bad.append("the mode changed for the second user")
    return bad


# ---------------------------------------------------------------- what is shown next

class display_up_listener:
    """The listener of ZELTO_DISPLAY_UP for the scenarios below: one record
    a display request."""

    def __init__(self, port):
        self.p = subprocess.Popen([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "listen", str(port)],
                                  stdout=subprocess.PIPE)
        self.pending = b""
        self.line(60)

    def line(self, cap):
        import select
        end = time.time() + cap
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.p.stdout], [], [], max(0.0, end - time.time()))
            chunk = os.read(self.p.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                return None
            self.pending += chunk
        text, self.pending = self.pending.split(b"\n", 1)
        return text.decode(errors="replace")

    def heard_display_up(self, after):
        record = self.line(60)
        if record is None or not record.startswith("ZELTO_DISPLAY_UP"):
            return "after %s the listener heard %r, not ZELTO_DISPLAY_UP" % (after, record)
        return None

    def close(self):
        self.p.kill()
        self.p.wait()


class next_shown:
    """What the scenarios share: the station's command lines, its grabs and
    the pictures each patient's cells must show."""

    def __init__(self, build, env, port, db, log, folder, out):
        self.build, self.env, self.port, self.db = build, env, port, db
        self.log, self.folder, self.out = log, folder, out

    def show(self, *names):
        run(["bash", os.path.join(TOP, "scripts", "run.sh"), "show"] + list(names), env=self.env, cwd=self.folder)

    def store(self, *args):
        """rq7410_store of the arguments into the station's archive, shown by nothing yet."""
        env = dict(self.env)
        if "RQ_RUN_DATA_SOURCE" not in env:
            env.update(ODBCSYSINI=env["RQ7410_ROOT"], ODBCINI=os.path.join(env["RQ7410_ROOT"], "odbc.ini"))
        run([os.path.join(self.build, "rq7410_store")] + list(args), env=env, cwd=self.folder)

    def signal(self, name):
        run([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(self.port), name])

    def grab(self, name):
        return np.asarray(Image.open(self.grab_path(name)).convert("L"), dtype=np.int32)

    def grab_path(self, name):
        path = os.path.join(self.out, "e2e-%s.png" % name)
        run([os.path.join(self.build, "port", "x11", "port_xshot"), path], env=self.env)
        return path

    def signal_ref(self, name, ref):
        run([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(self.port), name,
             str(ref)])

    def oracle(self, path, center, width):
        return oracle(path, center, width, os.path.join(self.out, "oracle-next-" + os.path.basename(path) + ".pgm"))

    def until_shown(self, name, shown, gone, cap=30):
        """Grabs until every picture of shown is on the screen and none of
        gone: None, or what the last grab showed."""
        end = time.time() + cap
        while True:
            picture = self.grab(name)
            fault = []
            for label, want in shown:
                share, _ = find(picture, want, set())
                if share < 1.0:
                    fault.append("%s not shown (%.3f at best)" % (label, share))
            for label, want in gone:
                share, at = find(picture, want, set())
                if share >= 1.0:
                    fault.append("%s still shown at %s" % (label, at))
            if not fault:
                return None
            if time.time() > end:
                return "%s: %s" % (name, "; ".join(fault))
            time.sleep(0.2)


def menu_entries(before, after, x0, y0):
    """The pop-up menu the click at (x0, y0) opened, from what changed near
    it: its box (x, y, width, height) and the centre of each entry's text
    line (None when the change does not start at the pointer), or None when
    nothing changed."""
    region = (slice(y0, min(y0 + 300, MONITOR_H - 30)), slice(x0, x0 + 400))
    changed = np.argwhere(before[region] != after[region])
    if len(changed) == 0:
        return None
    top, left = changed.min(axis=0)
    bottom, right = changed.max(axis=0)
    box = (x0 + int(left), y0 + int(top), int(right - left) + 1, int(bottom - top) + 1)
    if left > 3 or top > 3:
        return box, None
    inside = after[box[1] + 3:box[1] + box[3] - 3, box[0] + 3:box[0] + box[2] - 3]
    # Rows of dark text, joined over the light rows inside one line.
    dark = [i for i, row in enumerate(inside) if np.any(row < 80)]
    runs = []
    for i in dark:
        if runs and i - runs[-1][1] <= 4:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    return box, [box[1] + 3 + (a + b) // 2 for a, b in runs]


def shown_after_store(s, listener, pointer, p3, ct_want, mr_want, p3_want):
    """run.sh show into the running station shows the patient it stored
    (put first on the worklist), and the patient menu of the counter label
    lists the three loaded patients; picking the second shows it."""
    s.show(os.path.relpath(p3, s.folder))
    fault = listener.heard_display_up("run.sh show of a new patient")
    if fault:
        return [fault]
    fault = s.until_shown("stored-shown", [("the stored patient's CT", p3_want)],
                          [("the first patient's MR", mr_want), ("the first patient's CT", ct_want)])
    if fault:
        return ["run.sh show did not show the patient it stored: " + fault]
    before = s.grab("menu-closed")
    # The counter, the fourth of the six labels across the info bar (a
    # quarter of the monitor wide).
    x0, y0 = (MONITOR_W // 4) * 7 // 12, 10
    pointer.click(x0, y0)
    end, menu = time.time() + 30, None
    while menu is None and time.time() < end:
        after = s.grab("menu-open")
        menu = menu_entries(before, after, x0, y0)
    if menu is None:
        return ["a click on the patient counter opened no menu"]
    box, lines = menu
    if lines is None:
        return ["after a click on the patient counter what changed (%d x %d at %d, %d) is no menu at the pointer"
                % (box[2], box[3], box[0], box[1])]
    if len(lines) != 3:
        return ["the patient menu (%d x %d at %d, %d) lists %d entries, not the 3 patients loaded"
                % (box[2], box[3], box[0], box[1], len(lines))]
    pointer.click(box[0] + box[2] // 2, lines[1])
    fault = s.until_shown("menu-picked", [("the first patient's MR", mr_want), ("the first patient's CT", ct_want)],
                          [("the stored patient's CT", p3_want)])
    return ["picking the second patient of the menu: " + fault] if fault else []


def another_patient_on_display_request(s, listener, p2, ct_want, mr_want, p3_want):
    """WL_DISPLAY for another patient shows that patient: the first
    patient shown, the worklist holding only patient 3, then after a
    logout, patient 2's file stored again (worklisted again, first, its
    rows not doubled)."""
    three = s.db.query("select study_ref from dare_study where study_uid = '1.2.7410.79.1'")
    s.db.execute("delete from norva_display_worklist where study_ref <> ?", (int(three[0]),))
    s.signal("WL_DISPLAY")
    fault = listener.heard_display_up("WL_DISPLAY for patient 3")
    if fault:
        return [fault]
    fault = s.until_shown("display-request", [("patient 3", p3_want)],
                          [("the first patient's MR", mr_want), ("the first patient's CT", ct_want)])
    if fault:
        return ["WL_DISPLAY for another patient did not show it: " + fault]
    s.signal("ZELTO_LOGOUT")
    s.show(os.path.relpath(p2, s.folder))
    fault = listener.heard_display_up("ZELTO_LOGOUT and run.sh show of a file stored before")
    if fault:
        return [fault]
    bad = []
    fault = s.until_shown("after-logout", [("patient 2's CT", ct_want)],
                          [("patient 3", p3_want), ("the first patient's MR", mr_want)])
    if fault:
        bad.append("WL_DISPLAY after a logout did not show patient 2: " + fault)
    rows = s.db.query("select count(*) from norva_display_worklist, dare_study where norva_display_worklist.study_ref "
                      "= dare_study.study_ref and dare_study.study_uid = '1.2.7410.78.1'")
    objects = s.db.query("select count(*) from dare_object where sop_instance_uid = '1.2.7410.78.1.1.1'")
    if (int(rows[0]), int(objects[0])) != (1, 1):
        bad.append("patient 2's file stored again: %s worklist items and %s objects, not 1 and 1"
                   % (rows[0], objects[0]))
    return bad


def full_user_profile(db):
    """The first user's rows for every modality and body part of the
    "system" user's it lacks, as the customise sheet's Apply stores its
    profile (the scenarios' users copy them)."""
    rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, "
            "cine_start_percentage, max_scale_factor, series_mode, modality_flags, use_exp_for_perception, "
            "perception_exp, perception_alpha, dmax, screen_format, active_formats")
    db.execute("insert into norva_display_modality_config (user_id, %s) select 'e2e_full', %s from "
               "norva_display_modality_config s where s.user_id = 'system' and not exists (select 1 from "
               "norva_display_modality_config u where u.user_id = 'e2e_full' and u.modality = s.modality and "
               "u.body_part = s.body_part)" % (rest, rest))


def system_formats_as_seeded(db):
    """The "system" user's CT and MR rows take the demo site's seeded
    formats again."""
    seed = sqlite3.connect(":memory:")
    with open(os.path.join(TOP, "schema", "norva_display_modality_config.sql")) as f:
        seed.executescript(f.read())
    for modality, formats, active in seed.execute("select modality, screen_format, active_formats from "
                                                  "norva_display_modality_config where user_id = 'system' and "
                                                  "modality in ('CT', 'MR')"):
        db.execute("update norva_display_modality_config set screen_format = ?, active_formats = ? where "
                   "user_id = 'system' and modality = ?", (formats, int(active), modality))


def system_ct_at_stored_size(db):
    db.execute("update norva_display_modality_config set max_scale_factor = '1' where user_id = 'system' and "
               "modality = 'CT'")


def studies_open_as_pages(s, listener):
    """With the demo site's seeded settings, a CT study of 20 images opens
    as a page of 4 x 4 cells, an MR one as a page of 3 x 3: the settings of
    another user, who has none of their own, are the seeded ones of the
    "system" user."""
    system_formats_as_seeded(s.db)
    # Logins within one second tie: the station's current user is this one.
    s.db.execute("delete from dare_user_history")
    raw = os.path.join(s.folder, "slope.raw")
    dump = os.path.join(s.folder, "page.dump")
    bad = []
    # Each cell's window caption counts the cells of the page.
    for modality, pid, window, cells in (("CT", 4, (50, 350), 16), ("MR", 5, (300, 700), 9)):
        folder = os.path.join(s.folder, "pages-" + modality.lower())
        os.makedirs(folder, exist_ok=True)
        study = "1.2.7410.8%d.1" % pid
        for n in range(1, 21):
            with open(raw, "wb") as f:
                f.write(b"".join(struct.pack("<H", 1000 + 50 * n + 4 * x) for y in range(H) for x in range(W)))
            write_dump(dump, raw, "E2E^PAGES" + modality, "E2E-%d" % pid, study, study + ".1", "%s.1.%d" % (study, n),
                       modality, n, "(0028,1050) DS [%d]\n(0028,1051) DS [%d]\n" % window)
            run(["dump2dcm", dump, os.path.join(folder, "%02d.dcm" % n)])
        start = os.path.getsize(s.log)
        s.show("--user", "e2e_pages", os.path.basename(folder))
        fault = listener.heard_display_up("run.sh show of an %s of 20 images" % modality)
        if fault:
            return bad + [fault]
        caption = 'annotate_single_image: window caption "W %d : L %d"' % (window[1], window[0])
        end = time.time() + 30
        while True:
            with open(s.log, errors="replace") as f:
                f.seek(start)
                shown = f.read().count(caption)
            if shown >= cells or time.time() > end:
                break
            time.sleep(0.2)
        s.grab("pages-" + modality.lower())
        if shown < cells:
            bad.append("the %s of 20 images opens as %d cells, not a page of %d" % (modality, shown, cells))
    os.remove(raw)
    os.remove(dump)
    return bad


# ---------------------------------------------------------------- magnify and zoom

MAGNIFY_STEP = 1.0905077
MAGNIFY_SOP = "1.2.7410.80.1.1.1"


def write_ramp(folder, name, modality, patient, pid, uid, date, time_of_day, side=256):
    """A side x side CT ramp (0.5 mm pixels, window 512/3072) of a patient
    of its own, study uid, series uid.1, image uid.1.1: its path."""
    raw, dump = os.path.join(folder, name + ".raw"), os.path.join(folder, name + ".dump")
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", x * 8 + y * 4) for y in range(side) for x in range(side)))
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {uid}.1.1
(0008,0020) DA [{date}]
(0008,0030) TM [{time_of_day}]
(0008,0060) CS [{modality}]
(0010,0010) PN [{patient}]
(0010,0020) LO [{pid}]
(0020,000d) UI {uid}
(0020,000e) UI {uid}.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {side}
(0028,0011) US {side}
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0030) DS [0.5\\0.5]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [512]
(0028,1051) DS [3072]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(7fe0,0010) OW ={raw}
""")
    path = os.path.join(folder, name + ".dcm")
    run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def cell_box(log, mark, sop):
    """The last cell the station set up for the image since mark, in
    root-window pixels (the main window fills the X screen): x, y, w, h."""
    box = None
    for line in log_since(log, mark).splitlines():
        at = line.find(": image %s on screen " % sop)
        if at < 0:
            continue
        try:
            place = line[line.index(" at ", at) + 4:]
            xy, size = place.split(" (", 1)
            x, y = (int(v) for v in xy.split(","))
            w, h = (int(v) for v in size.rstrip(")").split(" x "))
            box = (x, y, w, h)
        except ValueError:
            continue
    return box


def lit_box(grab, area, least=100):
    """Where a picture lies in area (x, y, w, h) of the grab: the rows and
    columns of it where over least pixels are lit (texts light fewer):
    top, left, bottom, right in the grab, or None."""
    x, y, w, h = area
    lit = grab[y:y + h, x:x + w]
    lit = (lit.max(axis=2) if lit.ndim == 3 else lit) > 0
    rows = np.nonzero(lit.sum(axis=1) > least)[0]
    cols = np.nonzero(lit.sum(axis=0) > least)[0]
    if not len(rows) or not len(cols):
        return None
    return y + rows[0], x + cols[0], y + rows[-1] + 1, x + cols[-1] + 1


def last_number(log, mark, text):
    """The number after the last text written since mark, or None."""
    found = None
    for line in log_since(log, mark).splitlines():
        at = line.find(text)
        if at >= 0:
            try:
                found = [float(v) for v in line[at + len(text):].replace(",", " ").split()[:2]]
            except ValueError:
                pass
    return found


def near_share(got, want, tolerance):
    return float(np.mean(np.abs(got.astype(np.int32) - want.astype(np.int32)) <= tolerance))


def scaled_oracle(want, scale, centre, size):
    """dcm2pnm's picture want as a cell of size (w, h) shows it scaled by
    scale (Pillow's bilinear) with the stored point centre at the cell's
    middle: the picture, and where the cell's pixels lie over the image a
    pixel inside its edges."""
    w, h = size
    ratio = 1.0 / scale
    data = (ratio, 0.0, centre[0] - w / 2.0 * ratio, 0.0, ratio, centre[1] - h / 2.0 * ratio)
    source = Image.fromarray(want.astype(np.uint8))
    expected = np.asarray(source.transform((w, h), Image.AFFINE, data, resample=Image.BILINEAR), dtype=np.int32)
    rows, columns = want.shape
    sx = data[0] * (np.arange(w) + 0.5) + data[2]
    sy = data[4] * (np.arange(h) + 0.5) + data[5]
    inside = ((sy >= 1) & (sy < rows - 1))[:, None] & ((sx >= 1) & (sx < columns - 1))[None, :]
    return expected, inside


def magnified_by_clicks(s, pointer, press, box, want, roam=20):
    """press() clicks the zoom button (2001) in the base mode; two clicks at
    the centre of the cell box and a roam-pixel drag leave the cell as
    dcm2pnm's picture want scaled (bilinear) by the logged level about the
    logged centre moved roam x the ratio (within two levels on 99 %).
    (faults, scale, stored centre), scale None when nothing was logged."""
    log = s.log
    x, y, w, h = box
    cx, cy = x + w // 2, y + h // 2
    mark = os.path.getsize(log)
    press()
    mark = wait_for_line(log, MODE_LINE % (12, 1), mark)
    for _ in range(2):
        pointer.click(cx, cy)
        mark = wait_for_line(log, "perform_magnify_select: original coordinates", mark)
    level = last_number(log, 0, "perform_magnify_select: current_mag_level ")
    centre = last_number(log, 0, "perform_magnify_select: original coordinates ")
    if roam:
        # Pressed a few pixels off the clicks, so that the press is no double
        # click; the roam starts at its first move. Each move handled before
        # the next and the button held until then, as a hand moves: moves
        # merged or met after the release would roam elsewhere. The
        # navigation logs one line for each move it is handed (the pixel
        # value's lines come more than once a move, so a later wait could
        # take the first move's).
        pointer.move(cx, cy + 8)
        pointer.button(1, True)
        for step in (1, roam + 1):
            moved = os.path.getsize(log)
            pointer.move(cx + step, cy + 8)
            wait_for_line(log, "navigate_dialog_class_nt::image_mouse_move: ", moved)
        pointer.button(1, False)
        wait_for_line(log, "reset_magnify_mode_from_motion: end of motion state", mark)
    if not level or not centre:
        return ["the magnify clicks logged no level or centre"], None, None
    scale = level[0]
    stored = (round(centre[0]) - roam / scale, round(centre[1]))
    expected, inside = scaled_oracle(want, scale, stored, (w, h))
    cell = s.grab("magnify")[y:y + h, x:x + w]
    share = float(np.mean(np.abs(cell[inside] - expected[inside]) <= 2)) if inside.any() else 0.0
    Image.fromarray(expected.astype(np.uint8)).save(os.path.join(s.out, "e2e-magnify-expected.png"))
    print("e2e: magnified by %.4f about %.1f, %.1f: %.4f of the cell within 2" % ((scale,) + stored + (share,)),
          flush=True)
    if share < 0.99:
        return (["the magnified picture is unlike dcm2pnm's scaled by %.4f about %.1f, %.1f (%.3f within 2)"
                 % ((scale,) + stored + (share,))], scale, stored)
    return [], scale, stored


def magnify_and_zoom_by_buttons(s, listener, pointer, button_at):
    """It clicks the toolbar's buttons 2001 and 2187, which
    button_at(feature) places on the root window once the station's
    toolbars show them; the user logged in needs the rights FEATURE_2001,
    FEATURE_2187 and FEATURE_2004. A 256 x 256 ramp CT (spacing 0.5): button 2001, two
    clicks at the cell's centre and a 20-pixel drag leave the cell as
    dcm2pnm's rendering scaled (bilinear) by the minimum x 1.0905077^2 about
    the centre pixel moved 20 x the ratio (within two levels on 99 %), as
    magnified_by_clicks checks; button 2187 and a click show the stored
    pixels 1:1 about the click (dcm2pnm's crop, within one); the right
    clicks after it are zoom_undone_by_right_clicks. A list of faults."""
    folder, log, side = s.folder, s.log, 256
    path = write_ramp(folder, "magnify", "CT", "E2E^MAGNIFY", "E2E-9", "1.2.7410.80.1", "20240102", "101010", side)
    want = s.oracle(path, 512, 3072)
    mark = os.path.getsize(log)
    s.show("--user", "e2e_full", path)
    fault = listener.heard_display_up("the magnify ramp was shown")
    if fault:
        return [fault]
    box = cell_box(log, mark, MAGNIFY_SOP)
    if not box:
        return ["no cell was set up for the magnify ramp"]
    x, y, w, h = box
    cx, cy = x + w // 2, y + h // 2

    bad, scale, stored = magnified_by_clicks(s, pointer, lambda: pointer.click(*button_at(2001)), box, want)
    if scale is None:
        return bad
    ratio = 1.0 / scale
    cx_stored, cy_stored = stored
    mark = os.path.getsize(log)

    before = s.grab("before-zoom")
    pointer.click(*button_at(2187))
    mark = wait_for_line(log, MODE_LINE % (47, 12), mark)
    px, py = cx - 40, cy - 30
    # The stored pixel under the click, in the magnified view just left.
    sx, sy = cx_stored + (px - x - w / 2.0) * ratio, cy_stored + (py - y - h / 2.0) * ratio
    pointer.click(px, py)
    deadline = time.time() + 30
    zoomed = None
    while time.time() < deadline:
        zoomed = cell_box(log, mark, MAGNIFY_SOP)
        if zoomed and zoomed != box:
            break
        time.sleep(0.1)
    if not zoomed or zoomed == box:
        return bad + ["the one-to-one click set up no new cell"]
    zx, zy, zw, zh = zoomed
    # 1:1 about the click: the crop of dcm2pnm's picture that centres there;
    # across a side the cell holds whole, the image lies centred.
    def first(clicked, cell):
        return -((cell - side) // 2) if side <= cell else int(round(clicked)) - cell // 2

    # The new cell is logged before it is painted: grab until it is.
    best = 0.0
    deadline = time.time() + 10
    while best < 0.99 and time.time() < deadline:
        shown = s.grab("one-to-one")[zy:zy + zh, zx:zx + zw]
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                left, top = first(sx, zw) + dx, first(sy, zh) + dy
                crop_x0, crop_y0 = max(left, 0), max(top, 0)
                crop_x1, crop_y1 = min(left + zw, side), min(top + zh, side)
                if crop_x1 <= crop_x0 or crop_y1 <= crop_y0:
                    continue
                got = shown[crop_y0 - top:crop_y1 - top, crop_x0 - left:crop_x1 - left]
                best = max(best, near_share(got, want[crop_y0:crop_y1, crop_x0:crop_x1], 1))
        if best < 0.99:
            time.sleep(0.2)
    if best < 0.99:
        bad.append("the one-to-one cell is not dcm2pnm's crop about the click (%.3f within 1)" % best)
    return bad + zoom_undone_by_right_clicks(s, pointer, log, before, box)


def zoom_undone_by_right_clicks(s, pointer, log, before, box):
    """A right click gives back the picture before the zoom (the
    one-to-one cell gone), a second one window level. A list of faults."""
    bad = []
    x, y, w, h = box
    pointer.button(3, True)
    pointer.button(3, False)
    end = time.time() + 30
    back = None
    while time.time() < end:
        back = s.grab("zoom-undone")
        if near_share(back[y:y + h, x:x + w], before[y:y + h, x:x + w], 1) >= 0.99:
            break
        time.sleep(0.2)
    else:
        bad.append("the right click did not give back the picture before the zoom")
    mark = os.path.getsize(log)
    pointer.button(3, True)
    pointer.button(3, False)
    wait_for_line(log, BASE_MODE_LINE % (1, 47), mark)
    return bad


def locate(picture, want, least=0.95):
    """Where the oracle picture lies in the grab at stored size, the share of
    its pixels within one grey level there at least least (caption boxes
    may cover a corner): (y, x), or None."""
    h, w = want.shape
    ph, pw = picture.shape
    probes = [(h // 2, w // 2), (h // 2, w // 4), (h // 4, w // 2)]
    mask = np.ones((ph - h + 1, pw - w + 1), dtype=bool)
    for py, px in probes:
        mask &= np.abs(picture[py:py + ph - h + 1, px:px + pw - w + 1] - want[py, px]) <= 1
    for y, x in np.argwhere(mask):
        if float(np.mean(np.abs(picture[y:y + h, x:x + w] - want) <= 1)) >= least:
            return int(y), int(x)
    return None



def navigation_pages(s, listener, pointer):
    """Two axial CT series of 20 images, each image a ramp of its own,
    stored by run.sh show: the first series' page of 4 x 4 cells follows
    three wheel notches, End, Page Up, a drag to mid-height and a thumb
    drag on the series scroll bar, real X input each; after each, the cells
    show dcm2pnm's picture of the files their positions name, in order, and
    no other image of the series; the second series stays as it was."""
    folder = os.path.join(s.folder, "nav")
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "nav.raw"), os.path.join(folder, "nav.dump")
    study = "1.2.7410.86.1"
    want = {}
    for k in range(2):
        series = "%s.%d" % (study, k + 1)
        for n in range(20):
            # A ramp across (down for the second series) under five bands, each
            # 60 HU brighter where its bit of the image's code is set: no two
            # images match, nor one image shifted.
            code = n + 1 + 20 * k

            def value(x, y):
                band = (y if k == 0 else x) * 5 // (H if k == 0 else W)
                return 880 + (3 * x + y % 8 if k == 0 else 3 * y + x % 8) + 60 * ((code >> band) & 1)
            values = (value(x, y) for y in range(H) for x in range(W))
            with open(raw, "wb") as f:
                f.write(b"".join(struct.pack("<H", v) for v in values))
            write_dump(dump, raw, "E2E^NAV", "E2E-6", study, series, "%s.%d" % (series, n + 1), "CT", n + 1)
            path = os.path.join(folder, "s%d-%02d.dcm" % (k, n))
            run(["dump2dcm", dump, path])
            want[k, n] = s.oracle(path, 40, 400)
    os.remove(raw)
    os.remove(dump)
    # A user of their own, whose CT images are never magnified: each cell
    # shows its image at stored size, as dcm2pnm renders it.
    system_ct_at_stored_size(s.db)
    s.db.execute("delete from dare_user_history")
    s.show("--user", "e2e_nav", os.path.basename(folder))
    fault = listener.heard_display_up("run.sh show of two series of 20 images")
    if fault:
        return [fault]

    def shown(name, cap=30):
        """The grab's positions of both series once the first one's page
        stands still: {(series, n): (y, x)}."""
        end, last = time.time() + cap, None
        while True:
            picture = s.grab(name)
            at = {}
            for key, picture_want in want.items():
                where = locate(picture, picture_want)
                if where:
                    at[key] = where
            if at == last or time.time() > end:
                return at
            last = at
            time.sleep(0.3)

    def expect(name, first, at):
        """Faults of the first series' page from first, 16 cells row by row."""
        page = [n for n in range(first, min(first + 16, 20))]
        mine = sorted(n for k, n in at if k == 0)
        if mine != page:
            return ["%s: the first series shows images %s, not %s" % (name, mine, page)]
        for i, n in enumerate(page[1:], 1):
            (y0, x0), (y, x) = at[0, page[0]], at[0, n]
            row, column = divmod(i, 4)
            if (row > 0) != (y > y0) or (column > 0) != (x > x0):
                return ["%s: image %d of the first series is not in cell %d of its page" % (name, n, i)]
        return []

    start = shown("nav-start")
    bad = expect("at the start", 0, start)
    second = {n for k, n in start if k == 1}
    if bad or (0, 4) not in start or (0, 1) not in start:
        return bad or ["the first series' cells cannot be told apart"]
    (y0, x0), (y4, _), (_, x1) = start[0, 0], start[0, 4], start[0, 1]
    pitch_y, pitch_x = y4 - y0, x1 - x0
    top, left = y0 - (pitch_y - H) // 2, x0 - (pitch_x - W) // 2
    centre = (x0 + W // 2, y0 + H // 2)
    pointer.move(*centre)

    steps = [("wheel-1", lambda: (pointer.button(4, 1), pointer.button(4, 0)), 16),
             ("wheel-2", lambda: (pointer.button(4, 1), pointer.button(4, 0)), 16),
             ("wheel-3", lambda: (pointer.button(5, 1), pointer.button(5, 0)), 0),
             ("end", lambda: pointer.keys("End"), 4),
             ("page-up", lambda: pointer.keys("Prior"), 0)]

    def drag():
        # Out of the press box sideways, then to the cell's mid-height: the
        # pointer is held to its column once the drag starts.
        pointer.button(1, 1)
        pointer.move(centre[0] + 60, centre[1])
        time.sleep(0.3)
        pointer.move(centre[0] + 60, top + pitch_y // 2)
        time.sleep(0.3)
        pointer.button(1, 0)
        # The click that ended the drag started window level: a right click
        # where it stands ends it again.
        right_click(s.log, pointer, (centre[0] + 60, top + pitch_y // 2), centre)
    steps.append(("drag", drag, 10))

    def thumb():
        # Near the left edge the bar is offered; over it, it shows. Its
        # page of 16 of 20 images makes the thumb most of it: held at the
        # middle and pulled past the top, it pages to the first image.
        pointer.move(left + 5, top + 2 * pitch_y)
        end = time.time() + 30
        while True:
            strip = s.grab("nav-bar")[top + 20:top + 4 * pitch_y - 20, left + 3:left + 25]
            if np.count_nonzero(strip > 60) > strip.size // 2:
                break
            if time.time() > end:
                bad.append("the series scroll bar did not show at the cell's left edge")
                return
            time.sleep(0.2)
        pointer.button(1, 1)
        for y in range(top + 2 * pitch_y, top - 20, -10):
            pointer.move(left + 10, y)
            time.sleep(0.05)
        pointer.button(1, 0)
        time.sleep(0.3)
    steps.append(("thumb", thumb, 0))

    for name, act, first in steps:
        act()
        at = shown("nav-" + name)
        bad += expect("after " + name, first, at)
        now = {n for k, n in at if k == 1}
        if now != second:
            bad.append("after %s the second series shows %s, not %s" % (name, sorted(now), sorted(second)))
    pointer.move(MONITOR_W // 2, MONITOR_H - 5)
    return bad
# The magnify-group buttons the magnify scenario puts on the main toolbar in
# the place of the glass and clipboard ones (the toolbar keeps its five), and
# what the first user is granted besides RIGHTS. A format of two image cells side by
# side, narrow enough that two magnify steps take the ramp past the cell's
# sides and a drag roams it across (format 1, one cell, is the true-size one
# to the roam, which a site without a screen pixel size does not roam).
# The dictation button goes on with them, so the toolbars stay as they are
# through the later logins (a login keeps toolbar windows whose rows did not
# change).
ZOOM_BUTTONS = ((2090, 2001), (2196, 2187), (2059, 2096))
TOOL_RIGHTS = ("E2E_FULL", ["FEATURE_2002", "FEATURE_2187", "FEATURE_2273", "FEATURE_2184", "FEATURE_2310",
                             "FEATURE_2189", "FEATURE_2167", "FEATURE_2168", "FEATURE_2197"])
SIDE_BY_SIDE_FORMAT = 21


def seed_tool_buttons(con):
    con.execute("insert into norva_display_special_format values ('RQ7410', ?, '1:1:1:1:1:2:N', '', "
                "'1:1:1:1:1:2:N', '', null, null, null, null)", (SIDE_BY_SIDE_FORMAT,))
    for word in TOOL_RIGHTS[1]:
        con.execute("insert into dare_privileges values (?, 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')",
                    (TOOL_RIGHTS[0], word))


def full_user_logged_in_again(s):
    """The first user logged in again (the logins recorded earlier, some in
    the future, go first; a logout and a login, so that the user's own
    wizards and toolbars are read), with the zoom buttons on screen 0's
    main toolbar and CT studies in two cells side by side."""
    s.db.execute("delete from dare_user_history")
    # The user's CT row (the sheet's Apply may have stored another
    # modality's alone) as the site's, in that format.
    s.db.execute("delete from norva_display_modality_config where user_id = 'e2e_full' and modality = 'CT'")
    rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
            "max_scale_factor, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
            "perception_alpha, dmax")
    s.db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, %s) select "
                 "'e2e_full', ?, 1, %s from norva_display_modality_config where user_id = 'system' and "
                 "modality = 'CT'" % (rest, rest), (str(SIDE_BY_SIDE_FORMAT),))
    # The presets checks' rows would set the ramp's window.
    s.db.execute("delete from dare_wl_preset where user_id = 'e2e_full'")
    # Toolbars are read at the login.
    for old, new in ZOOM_BUTTONS:
        s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                     "button_id = ?", (new, old))
    log_in(s.db, "e2e_full", 0)
    mark = os.path.getsize(s.log)
    s.signal("ZELTO_LOGOUT")
    s.signal("ZELTO_LOGIN")
    wait_for_line(s.log, "zelto_login: e2e_full logged in", mark)


def magnify_and_zoom_for_full_user(s, listener, pointer):
    """The magnify scenario with the first user logged in again, its
    buttons where screen 0's main toolbar placed them. The test's
    stored-size format (20) takes no magnification: the user's CT studies
    open in two cells."""
    full_user_logged_in_again(s)

    def button_at(feature):
        buttons = placed(log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
        if (feature, 0) not in buttons:
            fail("no button %d was placed on screen 0's main toolbar" % feature)
        x, y, w, h = buttons[(feature, 0)]
        return x + w // 2, y + h // 2
    return magnify_and_zoom_by_buttons(s, listener, pointer, button_at)


def next_patients_shown(build, env, port, listener_port, db, log, folder, out, files, steps=None):
    """The scenarios of what the station shows next, on the running
    station: those of steps (by default the main group's), in order; the
    faults found, each a line."""
    if steps is None:
        steps = GROUPS[DATABASE or "sqlite"]["main"]
    native, mr, p2 = files[0], files[4], files[7]
    s = next_shown(build, env, port, db, log, folder, out)
    # A third patient with a picture of its own: the ramp reversed.
    raw = os.path.join(folder, "reverse.raw")
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", ((W - 1 - x) * 4095) // (W - 1) if y < H // 2 else
                                     ((y * 37 + x * 11) % 64) * 64) for y in range(H) for x in range(W)))
    write_dump(os.path.join(folder, "p3.dump"), raw, "E2E^THREE", "E2E-3", "1.2.7410.79.1", "1.2.7410.79.1.1",
               "1.2.7410.79.1.1.1", "CT", 1)
    p3 = os.path.join(folder, "p3.dcm")
    run(["dump2dcm", os.path.join(folder, "p3.dump"), p3])
    os.remove(raw)
    os.remove(os.path.join(folder, "p3.dump"))
    mr_window = db.query("select norva_window_center, norva_window_width from dare_object "
                         "where sop_instance_uid = '1.2.7410.77.2.1.1'")
    ct_want = s.oracle(native, 40, 400)
    mr_want = s.oracle(mr, mr_window[0], mr_window[1])
    p3_want = s.oracle(p3, 40, 400)
    listener = display_up_listener(listener_port)
    pointer = x_input(env["DISPLAY"])
    main_flow = {
        "after_store": lambda: shown_after_store(s, listener, pointer, p3, ct_want, mr_want, p3_want),
        "display_request": lambda: another_patient_on_display_request(s, listener, p2, ct_want, mr_want, p3_want),
        "pages": lambda: studies_open_as_pages(s, listener),
        "magnify": lambda: magnify_and_zoom_for_full_user(s, listener, pointer),
        "navigation": lambda: navigation_pages(s, listener, pointer),
    }
    # What a main flow's step leaves in the database that the steps after
    # it rely on, set up where the group runs them without it: the first
    # user's profile rows, the "system" user's seeded formats (the navigation's pages and the rows the
    # scenarios' users copy), the first user logged in again with the zoom
    # and dictation buttons, the "system" user's CT rows at stored size.
    catch_up = (("first", lambda: full_user_profile(db)), ("pages", lambda: system_formats_as_seeded(db)),
                ("magnify", lambda: full_user_logged_in_again(s)), ("navigation", lambda: system_ct_at_stored_size(db)))
    done = set(steps)
    bad = []
    try:
        for step in steps:
            if step == "first":
                continue
            at = MAIN_STEPS.index(step) if step in MAIN_STEPS else len(MAIN_STEPS)
            for missed, set_up in catch_up:
                if missed not in done and MAIN_STEPS.index(missed) < at:
                    set_up()
                    done.add(missed)
            if step in main_flow:
                bad += timed(step, main_flow[step])
            elif step != "last":
                bad += scenario(step).checks(s, listener, pointer)
    finally:
        pointer.close()
        listener.close()
    return bad


def timed(step, check):
    """The faults of check(), its time printed under the step's name."""
    started = time.monotonic()
    bad = check()
    print("e2e: step %s took %.1f s" % (step, time.monotonic() - started), flush=True)
    return bad


def arguments():
    """The options every end-to-end run takes: the build and a work folder,
    the pictures' folder within it by default."""
    a = argparse.ArgumentParser()
    a.add_argument("--build", required=True)
    a.add_argument("--work", required=True)
    a.add_argument("--out")
    return a


def fresh_work(args):
    """The work folder emptied and the pictures' folder made: (work, out, build)."""
    work = os.path.abspath(args.work)
    out = os.path.abspath(args.out or os.path.join(work, "pictures"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(out, exist_ok=True)
    return work, out, os.path.abspath(args.build)


def main():
    begun = time.monotonic()
    a = arguments()
    a.add_argument("--database", choices=("sqlite", "pg"), default="sqlite")
    a.add_argument("--group", choices=sorted(GROUPS["sqlite"]), default="main")
    # The cells' pixel checks alone, painted through the software DirectDraw
    # card of this profile.
    a.add_argument("--ddraw-profile")
    args = a.parse_args()
    work, out, build = fresh_work(args)

    files = make_files(os.path.join(work, "files"))
    native, rle, lossless, lossy, mr, cr, state, two = files
    port, listener_port = free_port(), free_port()
    root = os.path.join(work, "root")
    global DATABASE, GROUP
    DATABASE, GROUP = args.database, args.group
    steps = GROUPS[DATABASE][GROUP]
    db = make_root(root, port, listener_port, args.database, args.ddraw_profile)
    seed_rights(db)
    pages = page_server()
    seed_pages(db, root, pages.port)
    seed_presets(db)
    # The main toolbar holds five buttons (a sixth would open a second row,
    # hidden under the images): those the checks below click.
    db.execute("delete from norva_display_toolbar_buttons where toolbar_id = 1000")
    for position, button in enumerate((2069, 2090, 2196, 2256, 2059)):
        db.execute("insert into norva_display_toolbar_buttons values (1000, %d, %d, 0, 50)" % (button, position))
    seed_tool_buttons(db)
    scenario("panes").seed(db)
    scenario("print").seed(db)
    scenario("import").seed(db)
    scenario("transmit").seed(db)
    scenario("sr").seed(db, root)
    scenario("wysiwyg").seed(db)
    scenario("teaching").seed(db)
    log_in(db, "e2e_full", 3600)
    listener = subprocess.Popen([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "listen", "--count", "2",
                                 str(listener_port)], stdout=subprocess.PIPE, text=True)
    listener.stdout.readline()
    xvfb, display = start_xvfb(work)
    env = dict(os.environ, RQ7410_ROOT=root, RQ_RUN_BUILD_DIR=build, DISPLAY=display)
    if args.database == "pg":
        env["RQ_RUN_DATA_SOURCE"] = db.dsn
    station_out = open(os.path.join(work, "station.out"), "w")
    # Debug: the fetch thread's lines show patient 2 completed, the caption
    # code's lines the corner texts, the window text and the rulers.
    levels = os.environ.get("RQ_E2E_LOG_LEVEL", "debug").split()
    os.environ["RQ_E2E_STATION_ROOT"] = root
    station = subprocess.Popen(["bash", os.path.join(TOP, "scripts", "run.sh")] + levels, env=env, stdout=station_out,
                               stderr=subprocess.STDOUT)
    log = station_log(root)
    try:
        # Stations of the groups side by side start at once: a busy machine
        # stretches their start.
        deadline = time.time() + 240
        while time.time() < deadline:
            text = open(log, errors="replace").read() if os.path.exists(log) else ""
            if ("listening on 127.0.0.1:%d" % port) in text:
                break
            if ("could not listen on port %d," % port) in text:
                fail("the station could not listen on port %d: another program holds it" % port)
            if station.poll() is not None:
                fail("the station ended with status %d before it listened" % station.returncode)
            time.sleep(0.1)
        else:
            fail("the station never listened on port %d" % port)
        start = time.time()
        # Named from inside their folder, as a user there names them.
        folder = os.path.join(work, "files")
        run(["bash", os.path.join(TOP, "scripts", "run.sh"), "show"] + [os.path.relpath(f, folder) for f in files],
            env=env, cwd=folder)
        record = next_record(listener, 60)
        if not record.startswith("ZELTO_DISPLAY_UP"):
            fail("the listener heard %r, not ZELTO_DISPLAY_UP" % record)
        print("e2e: ZELTO_DISPLAY_UP %.1f s after the files were given" % (time.time() - start), flush=True)
        time.sleep(2.0)
        grab = os.path.join(out, "e2e-station.png")
        run([os.path.join(build, "port", "x11", "port_xshot"), grab], env=env)
        colour = np.asarray(Image.open(grab).convert("RGB"), dtype=np.int32)
        picture = np.asarray(Image.open(grab).convert("L"), dtype=np.int32)

        # The stored window of the MR's row is the one the station applies.
        mr_window = db.query("select norva_window_center, norva_window_width from dare_object "
                             "where sop_instance_uid = '1.2.7410.77.2.1.1'")
        checks = [("CT native", native, 40, 400), ("CT RLE", rle, 40, 400), ("CT lossless", lossless, 40, 400),
                  ("CT lossy", lossy, 40, 400)]
        if mr_window and mr_window[0] not in (None, ""):
            checks.append(("MR stored window", mr, mr_window[0], mr_window[1]))
        checks.append(("CR under its presentation state", cr, state, None))
        used = set()
        report, bad, shown, found, oracles = [], [], [], {}, {}
        for label, path, c, w in checks:
            name = os.path.join(out, "oracle-" + os.path.basename(path) + ".pgm")
            want = oracle_under_state(path, c, name) if w is None else oracle(path, c, w, name)
            oracles[label] = want
            # Through a UYVY surface one more level: the luma table is cut,
            # and the card rounds on the way back.
            tolerance = 2 if args.ddraw_profile else 1
            share, at = find(picture, want, used, tolerance)
            report.append("%s: %.3f of the pixels within %d at %s" % (label, share, tolerance, at))
            # Every pixel within one grey level of dcm2pnm; under the state
            # one column of the ramp (a stored 1235) comes out two above
            # dcmp2pgm's 60 through the standard display's 8-bit round trip.
            if share < (0.99 if w is None else 1.0):
                bad.append(report[-1])
            if at:
                used.add(at)
                found[label] = at
                if label != "CT lossy":
                    shown.append(picture[at[0]:at[0] + H, at[1]:at[1] + W])
        print("e2e: " + "\ne2e: ".join(report), flush=True)
        # The lossy copy, and it alone, carries the lossy marker in its
        # cell's bottom right corner (cells a quarter of a monitor wide, the
        # image centred; their height is what the bars leave, two rows of it:
        # the distance between the native copy and the lossless one below it).
        cell_h = CELL_H
        if "CT native" in found and "CT lossless" in found and found["CT lossless"][0] > found["CT native"][0]:
            cell_h = found["CT lossless"][0] - found["CT native"][0]

        def corner_box(label, image):
            y, x = found[label]
            bottom, right = y - (cell_h - H) // 2 + cell_h, x - (CELL_W - W) // 2 + CELL_W
            return image[bottom - 40:bottom, right - 40:right]
        if "CT lossy" in found and "CT lossless" in found:
            lit_lossy = int(np.count_nonzero(corner_box("CT lossy", picture)))
            lit_lossless = int(np.count_nonzero(corner_box("CT lossless", picture)))
            if lit_lossy == 0 or lit_lossless != 0:
                bad.append("the lossy marker: %d lit pixels in the lossy cell's corner, %d in the lossless one's"
                           % (lit_lossy, lit_lossless))
            # Its own amber picture, not the grey stand-in of a missing one.
            mark = corner_box("CT lossy", colour)
            amber = (mark[..., 0] > 200) & (mark[..., 1] > 150) & (mark[..., 2] < 80)
            if np.count_nonzero(amber) < 20:
                bad.append("the lossy marker is not its amber picture")
        # The three CT copies are one picture.
        if len(shown) >= 3 and not (np.array_equal(shown[0], shown[1]) and np.array_equal(shown[0], shown[2])):
            bad.append("the three CT copies differ on the screen")

        text = open(log, errors="replace").read()
        if args.ddraw_profile:
            bad += ddraw_faults(text)
        else:
            if "first" in steps:
                if "fetching while locking ACC-8.1 by worker thread" not in text:
                    bad.append("patient 2 was not completed by the fetch thread")
                bad += caption_faults(text)
                bad += main_toolbar_face_faults(text, colour)
                pointer = x_input(display)
                try:
                    # The presets first: the cells are as the display put them.
                    bad += timed("presets", lambda: preset_checks(db, build, env, out, log, pointer, found, native))
                    bad += timed("customise", lambda: customise_checks(db, build, env, out, log, pointer))
                    bad += scenario("toolbars").checks(db, build, env, out, log, pointer, found)
                    bad += timed("glass", lambda: glass_checks(build, env, out, log, pointer, found))
                    bad += timed("web_pages", lambda: web_page_checks(db, build, env, out, log, pointer, pages, found))
                    bad += timed("hostile_pages",
                                 lambda: hostile_pages_refused(build, env, out, log, pointer, pages, found))
                    bad += timed("clipboard", lambda: clipboard_copy_checks(build, env, out, log, pointer, found))
                    bad += timed("rights", lambda: rights_checks(db, build, env, out, log, port, listener, pointer,
                                                                 found, oracles["CT native"]))
                finally:
                    pointer.close()
            # The scenarios below listen on the same port: this listener goes first.
            listener.kill()
            listener.wait()
            bad += next_patients_shown(build, env, port, listener_port, db, log, folder, out, files, steps)
            if "last" in steps:
                bad += timed("empty_worklist",
                             lambda: logout_then_empty_worklist(db, port, listener_port, log, build, env, out))
                bad += timed("previous_report",
                             lambda: previous_report_shown(db, env, port, log, folder, files, pages, found))
                bad += timed("dictation", lambda: dictation_checks(db, build, env, out, log, port, listener_port,
                                                                   folder, files))
        errors = log_errors(log)
        python = [sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(port),
                  "ZELTO_SIGNOFF"]
        run(python)
        status = station.wait(timeout=60)
        if status != 0:
            fail("the station ended with status %d after ZELTO_SIGNOFF" % status)
        if errors:
            fail("error lines in the station's log:\n" + "\n".join(errors[:20]))
        if bad:
            fail("cells unlike their oracle:\n" + "\n".join(bad))
        print("e2e: group %s of %s passed in %.1f s; pictures in %s"
              % (GROUP, DATABASE, time.monotonic() - begun, out), flush=True)
    finally:
        if station.poll() is None:
            station.kill()
        listener.kill()
        xvfb.terminate()
        station_out.close()
        pages.close()


if __name__ == "__main__":
    main()
