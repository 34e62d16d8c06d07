"""The wizard mode on the running station, real X input each (XTest): three
stored wizards of the seeded user are given buttons on screen 0's main
toolbar at a login, over a CT of patient E2E-136 shown for the user.

- A two-state wizard that inverts the clicked image: its button, then a
  click on the CT's cell; the image's levels are dcm2pnm's rendering
  (scaled by Pillow to the user's magnification) in reverse order (rank
  correlation -0.99 or below) and its darkest pixels the brightest, the
  rest of the cell's band unchanged, and the station is back in mode 1.
- A one-state `set_state "demographics" "true"` wizard: its button brings
  the corner texts above the image, the image kept.
- A one-state wizard of `select_script "Report"` (and the corner texts off
  again): a python3 listener on this station's AE hears "SCRIPT_BUTTON"
  with "Report".
The grabs go to the test's picture folder."""
import os
import struct
import subprocess
import sys
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_full"
OTHER = "e2e_second"
SOP = "1.2.7410.136.1.1.1"
INVERT, CORNERS, REPORT = 4136, 4137, 4138
WIZARDS = ((INVERT, "e2e invert", 'wizard invert { 1 } "1";', 2),
           (CORNERS, "e2e corners", 'wizard set_state "demographics" "true";', 1),
           (REPORT, "e2e report", 'wizard select_script "Report"; wizard set_state "demographics" "false";', 1))


class script_listener:
    """A python3 signal listener on a free port, a target of SCRIPT_BUTTON
    on the station's AE."""

    def __init__(self, db):
        self.port = E.free_port()
        self.p = subprocess.Popen([sys.executable, os.path.join(E.TOP, "scripts", "signal.py"), "listen",
                                   str(self.port)], stdout=subprocess.PIPE)
        self.reader = E.display_up_listener.__new__(E.display_up_listener)
        self.reader.p, self.reader.pending = self.p, b""
        self.reader.line(60)
        db.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled) values "
                   "(9136, 1, 'PUBLIC', 'SIGNAL', '127.0.0.1', ?, 'T')", (self.port,))
        row = db.query("select signal_ref from qeb_signal where signal_name = 'SCRIPT_BUTTON'")
        if row is None:
            db.execute("insert into qeb_signal (signal_ref, signal_name) values (9136, 'SCRIPT_BUTTON')")
            row = (9136,)
        db.execute("insert into qeb_signal_target (signal_ref, service_ref, enabled) values (?, 9136, 'T')",
                   (int(row[0]),))
        # The station reads its signal targets again once their domain's
        # counter moved (looked at every ten seconds at most).
        counter = db.query("select ref_count from qeb_ref_count where name = 'QEB_SIGNAL_TARGETS_REF'")
        if counter is None:
            db.execute("insert into qeb_ref_count (name, ref_count) values ('QEB_SIGNAL_TARGETS_REF', 9136)")
        else:
            db.execute("update qeb_ref_count set ref_count = ref_count + 1 where name = 'QEB_SIGNAL_TARGETS_REF'")
        # Past that look the station sends to this listener too.
        self.ready_at = time.monotonic() + 11

    def heard(self, cap=30):
        return self.reader.line(cap)

    def close(self):
        self.p.kill()
        self.p.wait()


def grey(s, name):
    return E.grey_grab(s, name)


def checks(s, listener, pointer):
    folder = os.path.join(s.folder, "wizard")
    os.makedirs(folder, exist_ok=True)
    raw, dump, path = (os.path.join(folder, n) for n in ("w.raw", "w.dump", "w.dcm"))
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", 850 + 4 * x + (y % 24) * 9) for y in range(E.H) for x in range(E.W)))
    E.write_dump(dump, raw, "E2E^WIZARD", "E2E-136", "1.2.7410.136.1", "1.2.7410.136.1.1", SOP, "CT", 1)
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    want = s.oracle(path, 40, 400)
    for number, name, script, states in WIZARDS:
        s.db.execute("insert into norva_display_wizards (wizard_id, wizard_name, wizard_script, wizard_group, "
                     "wizard_states, wizard_bitmap, wizard_modality, wizard_body_part, user_recorded, disabled) "
                     "values (?, ?, ?, 100, ?, 0, 'CT', 'DEFAULT', 'T', 'F')", (number, name, script, states))
        s.db.execute("insert into norva_display_user_wizards values (?, 'RQ7410', ?)", (number, USER))
    s.db.execute("insert into norva_select_user_toolbar (user_id, button_name) values (?, 'Report')", (USER,))
    scripts = script_listener(s.db)
    places = {p: s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and "
                            "button_x = %d" % p) for p in (1, 2, 3)}
    try:
        bad, buttons = shown(s, listener, folder, places)
        if bad:
            return bad
        before = grey(s, "wizard-before")
        at, want = placed_oracle(before, want)
        if not at:
            return ["the CT of E2E-136 is not dcm2pnm's picture before the wizards"]
        bad += inverted_by_click(s, pointer, buttons, before, at, want)
        bad += corner_texts(s, pointer, buttons, at)
        bad += script_button(s, pointer, buttons, scripts)
        return bad
    finally:
        scripts.close()
        for p, row in places.items():
            if row:
                s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                             "button_x = ?", (int(row[0]), p))


def shown(s, listener, folder, places):
    """The patient shown for the user with the wizards' buttons: the faults,
    and the buttons' centres by wizard."""
    s.db.execute("delete from dare_user_history")
    s.show("--user", OTHER, folder)
    fault = listener.heard_display_up("run.sh show of the wizards' patient for %s" % OTHER)
    if fault:
        return [fault], {}
    mark, _ = E.log_in_again(s, USER, 3600)
    for (number, _, _, _), p in zip(WIZARDS, sorted(places)):
        s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                     "button_x = ?", (number, p))
    mark = os.path.getsize(s.log)
    s.show("--user", USER, folder)
    fault = listener.heard_display_up("run.sh show of the wizards' patient")
    if fault:
        return [fault], {}
    cell = E.cell_box(s.log, mark, SOP)
    if not cell:
        return ["the wizards' CT was set up in no cell"], {}
    placed = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    buttons = {}
    for number, _, _, _ in WIZARDS:
        if (number, 0) not in placed:
            return ["the wizard's button %d was not placed on screen 0's main toolbar" % number], {}
        x, y, w, h = placed[(number, 0)]
        buttons[number] = (x + w // 2, y + h // 2)
    buttons["cell"] = cell
    return [], buttons


def placed_oracle(picture, want):
    """The user's format magnifies the image: dcm2pnm's picture scaled by
    Pillow (bilinear) to the factor at which it lies in the grab, 99 % of
    its pixels within two grey levels: the place and the scaled oracle."""
    for factor in (1, 2, 3, 4, 5, 6):
        h, w = want.shape
        scaled = np.asarray(Image.fromarray(want.astype(np.uint8)).resize((w * factor, h * factor), Image.BILINEAR),
                            dtype=np.int32)
        at = E.locate(picture, scaled, least=0.8)
        if at:
            y, x = at
            window = picture[y:y + h * factor, x:x + w * factor]
            if float(np.mean(np.abs(window - scaled) <= 2)) >= 0.99:
                return at, scaled
    return None, want


def spearman(a, b):
    """The rank correlation of two pictures' levels."""
    ra = np.argsort(np.argsort(a.ravel(), kind="stable"), kind="stable")
    rb = np.argsort(np.argsort(b.ravel(), kind="stable"), kind="stable")
    return float(np.corrcoef(ra, rb)[0, 1])


def inverted_by_click(s, pointer, buttons, before, at, want):
    y, x = at
    h, w = want.shape
    mark = os.path.getsize(s.log)
    pointer.click(*buttons[INVERT])
    mark = E.wait_for_line(s.log, "wizard_dialog_class::start_mode: wizard #%d waits for a click" % INVERT, mark)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, "restore_base_mode: mode 1 (was 104)", mark)
    end = time.time() + 15
    while True:
        after = grey(s, "wizard-inverted")
        image = after[y:y + h, x:x + w]
        order = spearman(image, want)
        if order <= -0.99 or time.time() > end:
            break
        time.sleep(0.2)
    bad = []
    # The station's inverted rendering is not a plain 255 minus (its curve
    # bends): the order of dcm2pnm's levels reversed, the darkest made the
    # brightest.
    if order > -0.99:
        bad.append("after the invert wizard's click the CT's levels are not dcm2pnm's reversed (rank "
                   "correlation %.4f)" % order)
    darkest = want <= 1
    if darkest.any() and float(np.mean(image[darkest] >= 250)) < 0.99:
        bad.append("after the invert wizard's click dcm2pnm's darkest pixels are not the brightest")
    print("e2e: the invert wizard's cell against 255 minus dcm2pnm's (scaled): %.3f within 2, rank correlation "
          "%.4f" % (float(np.mean(np.abs(image - (255 - want)) <= 2)), order), flush=True)
    # The cell's band beside the image is as it was.
    band_before, band_after = before[y:y + h].copy(), after[y:y + h].copy()
    band_before[:, x:x + w] = band_after[:, x:x + w] = 0
    changed = int(np.count_nonzero(band_before != band_after))
    if changed > 0:
        bad.append("the invert wizard changed %d pixels beside the clicked image" % changed)
    return bad


def corner_texts(s, pointer, buttons, at):
    """The texts lie in the cell's band above the image, dark before."""
    y, x = at
    cx, cy, cw, ch = buttons["cell"]
    before = grey(s, "wizard-no-corners")
    pointer.click(*buttons[CORNERS])
    end = time.time() + 15
    while True:
        shown = grey(s, "wizard-corners")
        band, kept = shown[cy:y, cx:cx + cw], before[cy:y, cx:cx + cw]
        lit = int(np.count_nonzero((band > 64) & (kept <= 64)))
        if lit >= 50 or time.time() > end:
            break
        time.sleep(0.2)
    bad = []
    if lit < 50:
        bad.append("the demographics wizard brought no corner texts above the CT (%d pixels lit)" % lit)
    return bad


def script_button(s, pointer, buttons, scripts):
    time.sleep(max(0.0, scripts.ready_at - time.monotonic()))
    pointer.click(*buttons[REPORT])
    record = scripts.heard(30)
    fields = record.split("\t") if record else []
    # The name, three integers, the signal's ref, then the texts.
    if not fields or fields[0] != "SCRIPT_BUTTON" or "Report" not in fields[1:]:
        return ["after the script wizard's button the listener heard %r, not SCRIPT_BUTTON \"Report\"" % record]
    return []
