"""The subtraction tool (button 2248) on the running station through real X
input, on a 30-frame XA run of the subtraction scenario's making (frames
masked by frame 1). The button docks the "Advanced Toolset" at the image
area's right edge; ten clicks on the horizontal shift's up arrow and ten
presses of the keypad's 8 (Num Lock on) move the mask a pixel right and a
pixel up: every cell then equals numpy's (c + (1023 - m')) / 2, m' the mask
moved so, rendered by dcm2pnm at the run's window, inside a 3-pixel border,
within a grey level or two. A drag of the mask slider makes a later frame the
mask from the tool's frame on (shifts back to 0), and 50 typed into the
landscaping box weighs the mask by a half, (c + 0.5 (1023 - m)) / 1.5: the
cells follow numpy again. Then Shift with a right click on a CR with two presentation states
of dcmpsmk's, the last picked from the menu by the keyboard: the cell
equals dcmp2pgm's rendering under that state; "None" brings back
dcm2pnm's. The pictures go to the output folder."""
import os
import re
import time

import numpy as np

import e2e as E

D = E.scenario("dsa").module

USER = "e2e_dsa_tool"
STUDY = "1.2.7410.143.1"
CR_STUDY = "1.2.7410.143.2"
W, H, FRAMES = D.W, D.H, D.FRAMES
BUTTONS = (2248,)
BORDER = 3


def as_this_patient(path):
    """The run's object under this scenario's patient."""
    E.run(["dcmodify", "-nb", "-m", "(0010,0020)=E2E-143", "-m", "(0010,0010)=E2E^DSATOOL", path])
    return path


def subtracted(frames, mask_frame, first, right, up, k=1.0):
    """Frames first.. (from 0) less mask_frame moved right columns and up
    rows, frames before it less frame 0: (c + k (1023 - m)) / (1 + k)."""
    out = np.empty_like(frames)
    for f in range(FRAMES):
        mask = frames[mask_frame if f >= first else 0].astype(np.int32)
        if f >= first and (right or up):
            mask = np.roll(np.roll(mask, right, axis=1), -up, axis=0)
        out[f] = np.floor((frames[f].astype(np.float64) + k * (1023 - mask)) / (1 + k))
    return out


def renderings(s, name, pixels):
    """dcm2pnm's pictures of the frames, written as an XA of their own (kept
    in the output folder; the pictures in the work folder)."""
    path = D.write_xa(s.out, "oracle-dsa-tool-" + name, pixels, STUDY + ".9", 9)
    work = os.path.join(s.folder, "dsa_tool")
    return [D.rendered(work, path, f, os.path.join(work, "oracle-%s-%02d.pgm" % (name, f))) for f in range(FRAMES)]


def inside(a):
    return a[BORDER:H - BORDER, BORDER:W - BORDER]


def unlike(picture, at, wants):
    """The cells whose inside is not the oracle's: every pixel within two
    grey levels and 95 % within one (the station's table lifts two levels
    of the run's window by one where dcm2pnm's does not, and a subtracted
    frame may dwell on them)."""
    bad = []
    for f, (y, x) in sorted(at.items()):
        off = np.abs(inside(picture[y:y + H, x:x + W]) - inside(wants[f]))
        if float(np.mean(off <= 1)) < 0.95 or off.max() > 2:
            bad.append("frame %d's cell at %d,%d: %.3f of the pixels within one level, the worst %d off"
                       % (f + 1, y, x, float(np.mean(off <= 1)), off.max()))
    return bad


def shown_as(s, name, at, wants, cap=20):
    end = time.time() + cap
    while True:
        picture = s.grab(name)
        bad = unlike(picture, at, wants)
        if not bad or time.time() > end:
            return ["%s: %s" % (name, b) for b in bad]
        time.sleep(0.3)


def controls(text):
    """{control: (x, y, w, h)} of the toolset's lines."""
    out = {}
    for m in re.finditer(r"log_controls: control (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text):
        out[int(m.group(1))] = tuple(int(v) for v in m.groups()[1:])
    return out


def seed(s):
    """The user's XA cells at stored size under the CT row's settings."""
    if s.db.query("select 1 from norva_display_modality_config where user_id = '%s'" % USER):
        return
    rest = ("display_station, body_part, series_presentation, feature_scope, roi, geometry, image_inversion, "
            "reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, series_mode, "
            "modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax, screen_format, "
            "active_formats")
    for modality in ("XA", "CR"):
        s.db.execute("insert into norva_display_modality_config (user_id, modality, max_scale_factor, %s) select ?, "
                     "?, '1', %s from norva_display_modality_config where user_id = 'system' and modality = 'CT'"
                     % (rest, rest), (USER, modality))


def checks(s, listener, pointer):
    """The faults found, each a line. The main toolbar's row is given back
    after them."""
    E.set_main_toolbar(s.db, BUTTONS)
    seed(s)
    bad = run_checks(s, listener, pointer)
    print("e2e: subtraction tool: " + ("; ".join(bad) if bad else "as numpy, dcm2pnm and dcmp2pgm"), flush=True)
    return bad


def run_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "dsa_tool")
    os.makedirs(folder, exist_ok=True)
    frames = D.run_frames()
    run_path = as_this_patient(D.write_xa(folder, "run", frames, STUDY + ".1", 1,
                                          D.mask_sequence((("1\\30", "1", "0\\0"),)), STUDY))
    plain = [D.rendered(folder, run_path, f, os.path.join(folder, "oracle-plain-%02d.pgm" % f))
             for f in range(FRAMES)]
    s.db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the XA run")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (2248, 0) not in buttons:
        return ["button 2248 was not placed on screen 0's main toolbar"]
    x, y, w, h = buttons[(2248, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "dsa_dialog_class::start_mode: started on screen 0", mark)
    said = E.log_since(log, mark)
    bad = []
    if "advanced_toolset_dialog_class_nt embedded at location 3 of screen 0, 220 pixels" not in said:
        bad.append("the toolset was not docked at screen 0's right edge by its width")
    placed = controls(said)
    if any(c not in placed for c in (1649, 1639, 1707, 1699)):
        return bad + ["the toolset's controls were not placed: %s" % sorted(placed)]

    def toggle():
        bx, by, bw, bh = placed[1649]
        pointer.click(bx + 6, by + bh // 2)

    # The cells of the docked layout, found by their plain frames with the
    # page's box off (subtracted frames look too much alike); on again,
    # each is its frame less frame 1.
    toggle()
    at, _ = cells_of(s, "dsa-tool-off", plain)
    if not at:
        return bad + ["with the page's box off no cell shows a plain frame of the XA run"]
    toggle()
    bad += shown_as(s, "dsa-tool-on", at, renderings(s, "first", subtracted(frames, 0, 0, 0, 0)))
    # Ten clicks on the horizontal arrow's upper half, ten keypad 8s.
    sx, sy, sw, sh = placed[1639]
    mark = os.path.getsize(log)
    for _ in range(10):
        pointer.click(sx + sw // 2, sy + sh // 4)
        mark = E.wait_for_line(log, "dsa_dialog_class::PixelShiftChange: shift", mark)
    pointer.move(x + w // 2, y + h // 2 + 200)
    pointer.keys("Num_Lock")
    for _ in range(10):
        pointer.keys("KP_8")
        mark = E.wait_for_line(log, "dsa_dialog_class::PixelShiftChange: shift", mark)
    pointer.keys("Num_Lock")
    last = E.log_since(log, mark - 200).rsplit("PixelShiftChange: shift", 1)[-1].split(" from")[0]
    if [round(float(v), 3) for v in last.split(",")] != [1.0, 1.0]:
        bad.append("the mask's shift after ten clicks and ten keypad 8s is %s, not 1, 1" % last.strip())
    bad += shown_as(s, "dsa-tool-shifted", at, renderings(s, "shifted", subtracted(frames, 0, 0, 1, 1)))
    # The mask slider's thumb dragged towards frame 16.
    mx, my, mw, mh = placed[1707]
    mark = os.path.getsize(log)
    thumb = (mx + 12, my + mh // 2)
    pointer.drag(thumb[0], thumb[1], mx + 12 + (mw - 24) * 15 // 29, thumb[1])
    E.wait_for_line(log, "dsa_dialog_class::MaskFrameChange: mask frame ", mark)
    text = E.log_since(log, mark).rsplit("MaskFrameChange: mask frame ", 1)[-1]
    mask_frame, tool_frame = int(text.split()[0]), int(text.split("from frame ")[1].split()[0])
    if not 2 <= mask_frame <= FRAMES:
        bad.append("the slider's drag made frame %d the mask" % mask_frame)
    else:
        bad += shown_as(s, "dsa-tool-mask", at,
                        renderings(s, "mask", subtracted(frames, mask_frame - 1, tool_frame - 1, 0, 0)))
        # Landscaping 50 typed into its box, for the whole series.
        lx, ly, lw, lh = placed[1699]
        mark = os.path.getsize(log)
        pointer.click(lx + lw // 2, ly + lh // 2)
        pointer.keys("End")
        for k in ("BackSpace", "BackSpace", "BackSpace", "5", "0", "Return"):
            pointer.keys(k)
        E.wait_for_line(log, "dsa_dialog_class::SetPercentageLandscaping: landscaping 50 on %d images" % FRAMES,
                        mark)
        bad += shown_as(s, "dsa-tool-landscaping", at,
                        renderings(s, "landscaping", subtracted(frames, mask_frame - 1, tool_frame - 1, 0, 0, 0.5)))
    print("e2e: subtraction tool: %d cells checked, mask frame %d" % (len(at), mask_frame), flush=True)
    # The button again stops the tool.
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "dsa_dialog_class::stop_dsa: stopped", mark)
    return bad + state_checks(s, listener, pointer)


def write_cr(folder):
    """A CR of a textured ramp and two presentation states of dcmpsmk's with
    windows of their own, labelled FIRST and SECOND: {label: state}, CR."""
    raw = os.path.join(folder, "cr.raw")
    y, x = np.mgrid[0:E.H, 0:E.W]
    with open(raw, "wb") as f:
        f.write(((x * 4000) // (E.W - 1) + (y * 7 + x * 3) % 50).astype("<u2").tobytes())
    dump, cr = os.path.join(folder, "cr.dump"), os.path.join(folder, "cr.dcm")
    E.write_dump(dump, raw, "E2E^DSATOOL^CR", "E2E-143-CR", CR_STUDY, CR_STUDY + ".2", CR_STUDY + ".2.1", "CR", 1,
                 "(0028,1050) DS [2048]\n(0028,1051) DS [4096]\n")
    E.run(["dump2dcm", dump, cr])
    os.remove(raw)
    os.remove(dump)
    states = {}
    for label, centre, width in (("FIRST", 1500, 1000), ("SECOND", 2600, 1400)):
        state = os.path.join(folder, "cr-%s.dcm" % label.lower())
        E.run(["dcmpsmk", "+Vw", cr, state])
        E.run(["dcmodify", "-nb", "-m", "(0028,3110)[0].(0028,1050)=%d" % centre, "-m",
               "(0028,3110)[0].(0028,1051)=%d" % width, "-m", "(0070,0080)=%s" % label, "-m",
               "(0070,005a)[0].(0070,0100)=MAGNIFY", "-i", "(0070,005a)[0].(0070,0103)=1.0", state])
        states[label] = state
    return states, cr


def shift_right_click(pointer, at):
    """Shift held through a right click at the point."""
    pointer.move(*at)
    x11, xtst = pointer.x11, pointer.xtst
    x11.XStringToKeysym.argtypes = [E.ctypes.c_char_p]
    x11.XStringToKeysym.restype = E.ctypes.c_ulong
    x11.XKeysymToKeycode.argtypes = [E.ctypes.c_void_p, E.ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = E.ctypes.c_ubyte
    xtst.XTestFakeKeyEvent.argtypes = [E.ctypes.c_void_p, E.ctypes.c_uint, E.ctypes.c_int, E.ctypes.c_ulong]
    shift = x11.XKeysymToKeycode(pointer.d, x11.XStringToKeysym(b"Shift_L"))
    xtst.XTestFakeKeyEvent(pointer.d, shift, 1, 0)
    x11.XSync(pointer.d, 0)
    pointer.button(3, True)
    pointer.button(3, False)
    xtst.XTestFakeKeyEvent(pointer.d, shift, 0, 0)
    x11.XSync(pointer.d, 0)


def state_checks(s, listener, pointer):
    """Shift with a right click on the CR: the second item picked shows the
    CR under that state as dcmp2pgm renders it; "None" as dcm2pnm does. The
    menu is driven by its keys: Up picks the last item, Down the first."""
    log = s.log
    folder = os.path.join(s.folder, "dsa_tool_cr")
    os.makedirs(folder, exist_ok=True)
    states, cr = write_cr(folder)
    wants = {label: E.oracle_under_state(cr, state, os.path.join(s.out, "oracle-gspss-%s.pgm" % label))
             for label, state in states.items()}
    wants["None"] = E.oracle(cr, 2048, 4096, os.path.join(s.out, "oracle-gspss-none.pgm"))
    mark = os.path.getsize(log)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the CR with two states")
    if fault:
        return [fault]
    found, end = None, time.time() + 30
    while found is None and time.time() < end:
        picture = s.grab("gspss-shown")
        for label, want in wants.items():
            where = E.locate(picture, want)
            if where:
                found = where
                break
        time.sleep(0.2)
    if found is None:
        return ["the CR is not shown as dcm2pnm or dcmp2pgm renders it"]
    middle = (found[1] + E.W // 2, found[0] + E.H // 2)
    bad = []
    # The menu opens centred on the pointer, its third item (the first
    # state) under it: Down picks the last state, Up "None".
    for keys, want in ((("Down",), None), (("Up",), "None")):
        mark = os.path.getsize(log)
        shift_right_click(pointer, middle)
        E.wait_for_line(log, "display_gspss_menu: 2 presentation states offered", mark)
        time.sleep(0.3)
        for k in keys + ("Return",):
            pointer.keys(k)
        E.wait_for_line(log, "gspss_selection_dialog_class::OnCommand: presentation state", mark)
        label = E.log_since(log, mark).split("applied: \"", 1)[1].split("\"", 1)[0]
        label = label or "None"
        if want and label != want:
            bad.append("the menu's first item applied %r" % label)
        if not want and label not in states:
            bad.append("the menu's last item applied %r, no state of the CR's" % label)
            continue
        # A context toolbar the right click brought goes once the pointer leaves.
        pointer.move(middle[0] + E.W * 3, middle[1])
        # Where the state puts it (its displayed area) or the cell does;
        # the window's text box may cover a corner.
        end, where = time.time() + 20, None
        while where is None and time.time() < end:
            where = E.locate(s.grab("gspss-" + label.lower()), wants[label], 0.97)
            time.sleep(0.3)
        if where is None:
            bad.append("under %s the CR is not shown as dcmtk renders it within a level" % label)
    return bad


def cells_of(s, name, wants, offset=0, cap=30):
    """{frame (from 0): (y, x)} of the wanted pictures once two grabs agree."""
    end, last = time.time() + cap, None
    while True:
        picture = s.grab(name)
        at = {}
        for f, want in enumerate(wants):
            where = D.best_place(picture, want, E.locate(picture, want))
            if where:
                at[f + offset] = where
        if (at and at == last) or time.time() > end:
            return at, picture
        last = at
        time.sleep(0.3)
