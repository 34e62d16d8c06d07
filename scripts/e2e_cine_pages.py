"""The customise sheet's Cine viewer page on the running station, by real X
input: the user's Customize button opens the sheet, a click on the Cine
viewer tab shows the page with its sample cine panel; ticking "Frame Rate"
in the settings' list rebuilds the sample with the Speed slider (the
panel's flags and its picture change); OK stores the tick: the user's row
of the page's modality and body part holds 'T' at position 8 of cine_flags
(the database's own client answers).

Then docking: with "Embed windows" in the user's profile, the cine button
on a multi-frame MR docks the panel at the bottom of the image area for a
horizontal panel and at its right for a vertical one (this station is no
high-resolution one): the panel's window lies on that edge and a grab
shows the panel's face there, the images' black just beyond its inner
edge."""
import os
import re
import time

import numpy as np

import e2e as E

USER = "e2e_cinepages"
DOCK_USER = "e2e_cinedock"
CUSTOMIZE = 2069
# The panel's Speed slider (frame rate) among its flags.
SPEED_FLAG = 0x40
RATE_CODE = 5


STUDY = "1.2.7410.151.1"
CINE = 2092
FRAMES = 4


def write_ct(folder, frames=1, n=1):
    """A small CT (or multi-frame MR) of patient E2E-151 (study n), for the
    toolbars to show over."""
    study = "%s.%d" % (STUDY, n)
    patient = "E2E-151" if n == 1 else "E2E-151-%d" % n
    raw, dump, path = (os.path.join(folder, "ct%d%s" % (n, e)) for e in (".raw", ".dump", ".dcm"))
    f_, y, x = np.mgrid[0:frames, 0:32, 0:32]
    with open(raw, "wb") as f:
        f.write((8 * x + 4 * y + 100 * f_).astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI ={"MRImageStorage" if frames > 1 else "CTImageStorage"}
(0008,0018) UI {study}.1.1
(0008,0020) DA [20240105]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-151-{n}]
(0008,0060) CS [{"MR" if frames > 1 else "CT"}]
(0010,0010) PN [E2E^CINEPAGES^{n}]
(0010,0020) LO [{patient}]
(0018,0050) DS [5]
(0018,0080) DS [500]
(0018,0081) DS [10]
(0020,000d) UI {study}
(0020,000e) UI {study}.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0030) DS [1\\1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [{frames}]
(0018,1063) DS [500]
(0028,0010) US 32
(0028,0011) US 32
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [200]
(0028,1051) DS [400]
(7fe0,0010) OW ={raw}
""")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def checks(s, listener, pointer):
    bad = page_checks(s, listener, pointer)
    print("e2e: cine pages: " + ("; ".join(bad) if bad else "the tick previewed and stored"), flush=True)
    docked = []
    # Each docking by a user of its own: a user logged in again keeps the
    # toolbars he had.
    for user, vertical in ((DOCK_USER, False), (DOCK_USER + "v", True)):
        docked += docking_checks(s, listener, pointer, user, vertical)
    print("e2e: cine docking: " + ("; ".join(docked) if docked else "bottom and right as the layout asks"), flush=True)
    return bad + docked


def docking_checks(s, listener, pointer, user, vertical):
    log = s.log
    where = "right" if vertical else "bottom"
    E.seed_profile(s.db, user)
    s.db.execute("update norva_display_config set user_flags = substr(user_flags, 1, 2) || 'T' || "
                 "substr(user_flags, 4) where user_id = ?", (user,))
    # Update while playing, the pin, and the layout.
    s.db.execute("update norva_display_modality_config set cine_flags = ? where user_id = ?",
                 ("TFFFFF%sFFFFTFFFFFFFFFFFFFFFFF" % ("T" if vertical else "F"), user))
    E.set_main_toolbar(s.db, (CINE,))
    folder = os.path.join(s.folder, "cine_pages_%s" % where)
    os.makedirs(folder, exist_ok=True)
    write_ct(folder, FRAMES, 3 if vertical else 2)
    _, mark = E.log_in_again(s, user)
    s.show("--user", user, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the cine pages' MR")
    if fault:
        return [fault]
    # The toolbar is placed again only when its rows changed: its last place.
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (CINE, 0) not in buttons:
        return ["no cine button on screen 0's top toolbar for the docking (%s)" % where]
    x, y, w, h = buttons[(CINE, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(log, "cine_controller_dialog_class_nt::init: the panel with flags", mark)
    text = E.log_since(log, mark - 4000)
    m = re.findall(r"the panel with flags (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    embedded = re.findall(r"embed_window_now: .* embedded at location (\d+) of screen 0, (\d+) pixels", text)
    bad = []
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-cine-docked-%s.png" % where))
    if not m or not embedded:
        bad.append("the %s panel was not docked (no place or no embedding logged)" % where)
    else:
        _, px, py, pw, ph = (int(v) for v in m[-1])
        panel = grab[py:py + ph, px:px + pw].reshape(-1, 3)
        face = np.count_nonzero(panel.max(axis=1) > 64) / max(1, panel.shape[0])
        if vertical:
            on_edge = abs(px + pw - E.MONITOR_W) <= 2
            beyond = grab[py + ph // 4:py + 3 * ph // 4, max(px - 3, 0)]
        else:
            on_edge = E.MONITOR_H - 40 <= py + ph <= E.MONITOR_H
            beyond = grab[max(py - 3, 0), px + pw // 4:px + 3 * pw // 4]
        dark = np.count_nonzero(beyond.max(axis=1) < 32) / max(1, beyond.shape[0])
        if not on_edge:
            bad.append("the %s-docked panel (%d x %d at %d, %d) is not on the image area's %s edge"
                       % (where, pw, ph, px, py, where))
        if face < 0.9 or dark < 0.5:
            bad.append("the grab shows no %s-docked panel's edge: %.2f of its box painted, %.2f black beyond it"
                       % (where, face, dark))
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "cine_controller_dialog_class::reset_mode: series ", mark)
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad


def sample_line(text):
    m = re.findall(r"rebuild_cine_panel_from_current_settings_and_show: sample panel with flags (\d+) at "
                   r"(-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    return tuple(int(v) for v in m[-1]) if m else None


def page_checks(s, listener, pointer):
    log = s.log
    E.seed_profile(s.db, USER)
    s.db.execute("update norva_display_modality_config set cine_flags = 'TFFFFFFFFFFTFFFFFFFFFFFFFFFFFF' "
                 "where user_id = ?", (USER,))
    E.set_main_toolbar(s.db, (CUSTOMIZE,))
    folder = os.path.join(s.folder, "cine_pages")
    os.makedirs(folder, exist_ok=True)
    write_ct(folder)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the cine pages' CT")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (CUSTOMIZE, 0) not in buttons:
        return ["no Customize button on screen 0's top toolbar for the cine pages"]
    x, y, w, h = buttons[(CUSTOMIZE, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: at ", mark)
    text = E.log_since(log, mark - 20000)
    sheet = re.findall(r"CCustomizeSheet::OnInitDialog: at (\d+), (\d+) \((\d+) x (\d+)\)", text)
    tabs = re.findall(r"CCustomizeSheet::OnInitDialog: sheet tab 6 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    if not sheet or not tabs:
        return ["the sheet logged no place of its own or of its Cine viewer tab"]
    sx, sy = int(sheet[-1][0]), int(sheet[-1][1])
    tx, ty, tw, th = (int(v) for v in tabs[-1])
    clicked = os.path.getsize(log)
    pointer.click(tx + tw // 2, ty + th // 2)
    E.wait_for_line(log, "CCustomizeCineViewer::OnSetActive: ", clicked)
    text = E.log_since(log, clicked)
    pair = re.findall(r"CCustomizeCineViewer::OnSetActive: (\S+), (\S+) control %d clear at (-?\d+), (-?\d+) "
                      r"\((\d+) x (\d+)\)" % RATE_CODE, text)
    before = sample_line(text)
    bad = []
    if not pair or not before:
        bad.append("the Cine viewer page logged no unticked Frame Rate item or no sample panel")
    else:
        modality, body_part = pair[-1][0], pair[-1][1]
        ix, iy, iw, ih = (int(v) for v in pair[-1][2:])
        if before[0] & SPEED_FLAG:
            bad.append("the sample panel offers the Speed slider before the tick (flags %d)" % before[0])
        shot = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-cine-pages-before.png"))
        mark = os.path.getsize(log)
        # The item's check box, at its left end.
        pointer.click(ix + 8, iy + ih // 2)
        mark = E.wait_for_line(log, "sample panel with flags", mark)
        after = sample_line(E.log_since(log, mark - 4000))
        shot_after = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-cine-pages-ticked.png"))
        if not after or not after[0] & SPEED_FLAG:
            bad.append("ticking Frame Rate gave no sample panel with the Speed slider (%s)" % (after,))
        else:
            # The sample grew by the slider, and its picture changed.
            _, px, py, pw, ph = after
            if pw * ph <= before[3] * before[4]:
                bad.append("the sample panel did not grow with the Speed slider: %s then %s" % (before, after))
            region = (slice(max(py, 0), py + ph), slice(max(px, 0), px + pw))
            if np.count_nonzero(np.abs(shot[region].astype(int) - shot_after[region].astype(int)).max(axis=2) > 32) \
                    < 50:
                bad.append("the screen under the sample panel did not change with the tick")
        # Apply by its key (the sample panel stands where cine shows it and
        # may cover the sheet's buttons), then OK from the sheet's own tab.
        pointer.keys("Alt_L", "a")
        E.wait_for_line(log, "CCustomizeUserCine::OnApply: the cine settings of ", mark)
        mark = os.path.getsize(log)
        pointer.click(tx + tw // 2, ty + th // 2)
        pointer.keys("Return")
        E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
        query = ("select cine_flags from norva_display_modality_config where user_id = '%s' and modality = '%s' "
                 "and body_part = '%s'" % (USER, modality, body_part))
        deadline, got = time.time() + 15, None
        while time.time() < deadline:
            got = s.db.query(query)
            if got and len(got[0]) > 8 and got[0][8] == "T":
                break
            time.sleep(0.2)
        else:
            bad.append("OK on the Cine viewer page left %s's %s/%s cine_flags %r, without 'T' at position 8"
                       % (USER, modality, body_part, got))
        return bad
    mark = os.path.getsize(log)
    pointer.move(sx + 60, sy + 6)
    pointer.keys("Escape")
    E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
    return bad
