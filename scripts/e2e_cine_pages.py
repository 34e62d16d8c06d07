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
edge.

Then the panel's own input, for a user of a horizontal, pinnable panel
over a six-frame MR: a number past the last frame typed into the panel's
Frame edit, then Enter, shows the last frame (the cell's grab is dcm2pnm's
last frame within one grey level); a click on the pin unpins the panel
and, the pointer moved away, its X window is unmapped within the hide
timer's 400 ms (a busy machine given 400 more) and its face is gone from a
grab."""
import ctypes
import os
import re
import time

import numpy as np
from PIL import Image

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
    typed = input_checks(s, listener, pointer)
    print("e2e: cine panel input: " + ("; ".join(typed) if typed else "the last frame by its edit, hidden unpinned"),
          flush=True)
    return bad + docked + typed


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
    # The tabs' places are logged after the sheet shows itself.
    mark = E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: sheet tab 6 at ", mark)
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


INPUT_USER = "e2e_cineinput"
# Live panel, trims and the pin; horizontal, not playing at once.
INPUT_FLAGS = "TFFFFFFFFFFTTFFFFFFFFFFFFFFFFF"
PIN, FRAME_EDIT = 13, 111
HIDE_CAP = 0.4 + 0.4
MR_W, MR_H, MR_FRAMES = 40, 32, 6
MR_CENTER, MR_WIDTH = 250, 500


def write_frames(folder):
    """Six frames, each 40 grey steps above the one before, textured so that
    no frame matches its neighbour shifted."""
    study = STUDY + ".9"
    raw, dump, path = (os.path.join(folder, "mr" + e) for e in (".raw", ".dump", ".dcm"))
    f_, y, x = np.meshgrid(np.arange(MR_FRAMES), np.arange(MR_H), np.arange(MR_W), indexing="ij")
    with open(raw, "wb") as f:
        f.write((4 * x + 2 * y + (7 * x * x + 13 * y * y) % 17 + 40 * f_).astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =MRImageStorage
(0008,0018) UI {study}.1.1
(0008,0020) DA [20240105]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-151-9]
(0008,0060) CS [MR]
(0010,0010) PN [E2E^CINEINPUT]
(0010,0020) LO [E2E-151-9]
(0018,0050) DS [5]
(0018,0080) DS [500]
(0018,0081) DS [10]
(0018,1063) DS [500]
(0020,000d) UI {study}
(0020,000e) UI {study}.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [{MR_FRAMES}]
(0028,0010) US {MR_H}
(0028,0011) US {MR_W}
(0028,0030) DS [1\\1]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [{MR_CENTER}]
(0028,1051) DS [{MR_WIDTH}]
(7fe0,0010) OW ={raw}
""")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def frame_oracle(s, path, frame):
    """dcm2pnm's rendering of frame (1 for the first)."""
    out = os.path.join(s.out, "oracle-cine-input-%d.pgm" % frame)
    E.run(["dcm2pnm", "+F", str(frame), "+Ww", str(MR_CENTER), str(MR_WIDTH), "+on", path, out])
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


class _attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
_quiet = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


def windows_under_pointer(pointer):
    """The chain of X windows under the pointer, the root's child first."""
    x11, chain = pointer.x11, []
    window = x11.XDefaultRootWindow(pointer.d)
    while True:
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        n = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        x11.XQueryPointer(pointer.d, window, ctypes.byref(root), ctypes.byref(child),
                          *[ctypes.byref(v) for v in n], ctypes.byref(mask))
        if not child.value:
            return chain
        chain.append(child.value)
        window = child.value


def all_viewable(pointer, chain):
    """Whether every window of the chain is still viewable (one destroyed
    counts as not: its error is swallowed)."""
    x11 = pointer.x11
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_attributes)]
    before = x11.XSetErrorHandler(ctypes.cast(_quiet, ctypes.c_void_p))
    try:
        for window in chain:
            a = _attributes()
            if not x11.XGetWindowAttributes(pointer.d, window, ctypes.byref(a)) or a.map_state != IS_VIEWABLE:
                return False
        return True
    finally:
        x11.XSetErrorHandler(before)


def viewable_toplevels(pointer):
    """The root's children that are viewable now."""
    x11 = pointer.x11
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    root, parent, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(pointer.d, x11.XDefaultRootWindow(pointer.d), ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(n)):
        return set()
    found = {children[i] for i in range(n.value)}
    if children:
        x11.XFree(children)
    return {w for w in found if all_viewable(pointer, [w])}


def panel_mapped_under(pointer, x, y, before):
    """Whether, within 5 s, a window that was not viewable before the panel
    was asked for lies viewable under (x, y): the panel logs its controls'
    places before X maps it, and a click sent sooner lands on the images."""
    pointer.move(x, y)
    end = time.time() + 5
    while time.time() < end:
        chain = windows_under_pointer(pointer)
        if chain and chain[0] not in before and all_viewable(pointer, chain[:1]):
            return True
        time.sleep(0.02)
    return False


def box_of(text, what, tool):
    m = re.findall(r"cine_controller_dialog_class_nt::init: panel %s %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
                   % (what, tool), text)
    return tuple(int(v) for v in m[-1]) if m else None


def input_checks(s, listener, pointer):
    log = s.log
    E.seed_profile(s.db, INPUT_USER)
    s.db.execute("update norva_display_config set user_flags = substr(user_flags, 1, 2) || 'F' || "
                 "substr(user_flags, 4) where user_id = ?", (INPUT_USER,))
    s.db.execute("update norva_display_modality_config set cine_flags = ? where user_id = ?",
                 (INPUT_FLAGS, INPUT_USER))
    E.set_main_toolbar(s.db, (CINE,))
    folder = os.path.join(s.folder, "cine_input")
    os.makedirs(folder, exist_ok=True)
    path = write_frames(folder)
    first, last = frame_oracle(s, path, 1), frame_oracle(s, path, MR_FRAMES)
    _, mark = E.log_in_again(s, INPUT_USER)
    s.show("--user", INPUT_USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the cine input's MR")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (CINE, 0) not in buttons:
        return ["no cine button on screen 0's top toolbar for the panel's input"]
    x, y, w, h = buttons[(CINE, 0)]
    end, at = time.time() + 30, None
    while at is None and time.time() < end:
        at = E.locate(E.grey_grab(s, "cine-input-shown"), first)
    if at is None:
        return ["no cell shows the six-frame MR's first frame as dcm2pnm renders it"]
    mark = os.path.getsize(log)
    before = viewable_toplevels(pointer)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(log, "cine_controller_dialog_class_nt::init: panel edit", mark)
    text = E.log_since(log, mark - 4000)
    edit, pin = box_of(text, "edit", FRAME_EDIT), box_of(text, "button", PIN)
    bad = []
    if not edit or not pin:
        bad.append("the panel's Frame edit or pin was not logged (%s, %s)" % (edit, pin))
    elif not panel_mapped_under(pointer, edit[0] + edit[2] // 2, edit[1] + edit[3] // 2, before):
        bad.append("the cine panel's window was not mapped over its Frame edit within 5 s")
    else:
        pointer.click(edit[0] + edit[2] // 2, edit[1] + edit[3] // 2)
        pointer.keys("End")
        for _ in range(4):
            pointer.keys("BackSpace")
        pointer.keys("9")
        pointer.keys("9")
        pointer.keys("Return")
        end, share = time.time() + 10, 0.0
        while time.time() < end:
            grey = E.grey_grab(s, "cine-input-typed")
            share = E.near_share(grey[at[0]:at[0] + MR_H, at[1]:at[1] + MR_W], last, 1)
            if share >= 0.98:
                break
        else:
            bad.append("99 and Enter in the Frame edit left the cell unlike dcm2pnm's last frame (%.2f within one)"
                       % share)
        bad += hide_checks(s, pointer, pin)
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "cine_controller_dialog_class::reset_mode: series ", mark)
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad


def hide_checks(s, pointer, pin):
    """The pin clicked, the pointer led away: the panel's window unmapped in
    time and its face gone from the screen."""
    px, py, pw, ph = pin
    pointer.click(px + pw // 2, py + ph // 2)
    chain = windows_under_pointer(pointer)
    shown = E.grey_grab(s, "cine-input-unpinned")
    if not chain or not all_viewable(pointer, chain):
        return ["no viewable window under the panel's pin"]
    pointer.move(2 * E.MONITOR_W - 5, 45)
    left = time.time()
    while all_viewable(pointer, chain) and time.time() - left < 5:
        time.sleep(0.01)
    took = time.time() - left
    if took > HIDE_CAP:
        return ["the unpinned panel's window was still mapped %.2f s after the pointer left it" % took]
    gone = E.grey_grab(s, "cine-input-hidden")
    # The pin's own box: the panel's face before, what lies beneath after.
    box = (slice(py, py + ph), slice(px, px + pw))
    if np.mean(np.abs(shown[box] - gone[box]) > 16) < 0.3:
        return ["the screen still shows the panel's pin %.2f s after its window was unmapped" % took]
    return []
