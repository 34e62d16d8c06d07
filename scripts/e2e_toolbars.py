"""The toolbars a user brings up on the running station: the context toolbar
at a right click on an image in the base mode, its corner-texts button
(2011), its Select screen format button (2060) showing the screen's formats
as the customise sheet stored them, and the sheet's tool lists painted."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

NATIVE_SOP = "1.2.7410.77.1.1.1"
# Where the pointer rests while a toolbar hides: screen 1's info bar, over no
# cell (a cell's edge brings its scroll bar).
AWAY = (E.MONITOR_W + 100, 20)
CONTEXT = "main_window_base_class_nt::display_context_toolbar"
FORMATS = "main_window_base_class_nt::show_screen_format_toolbar"


def toolbar_at_right_click(log, pointer, x, y):
    """A right click at x, y: the context toolbar's buttons {id: (x, y, w, h)}."""
    mark = os.path.getsize(log)
    pointer.move(x, y)
    time.sleep(0.2)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, CONTEXT + ": button ", mark)
    time.sleep(0.3)
    return {b: box for (b, _), box in E.placed(E.log_since(log, mark), CONTEXT).items()}


def click_and_leave(log, pointer, box, away):
    """A click in the box, then the pointer away until the unpinned toolbar
    it lies on has hidden itself."""
    x, y, w, h = box
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    time.sleep(0.3)
    pointer.move(*away)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", mark)


def cell_until(build, env, path, box, ready, cap=15):
    """The cell's pixels (grey) from grabs until ready(cell) holds, at most cap seconds."""
    x, y, w, h = box
    end = time.time() + cap
    while True:
        grab = E.settled_grab(build, env, path)
        cell = np.asarray(Image.fromarray(grab).convert("L"), dtype=np.int32)[y:y + h, x:x + w]
        if ready(cell) or time.time() > end:
            return cell
        time.sleep(0.2)


def corner_texts_checks(build, env, out, log, pointer, found):
    """2011 from the context toolbar brings the corner texts into the native
    CT's cell (shown as dcm2pnm's at the start, under the presets' window
    since), its image kept; again, the cell is exactly as before."""
    bad = []
    box = E.cell_box(log, 0, NATIVE_SOP)
    if not box or "CT native" not in found:
        return ["the native CT's cell is not known"]
    x, y, w, h = box
    iy, ix = found["CT native"]
    iy, ix = iy - y, ix - x
    away = AWAY
    pointer.move(*away)
    before = cell_until(build, env, os.path.join(out, "e2e-toolbars-before.png"), box, lambda c: True)
    buttons = toolbar_at_right_click(log, pointer, x + w - 12, y + h - 12)
    if 2011 not in buttons:
        return ["the context toolbar at the right click holds no corner-texts button (%s)" % sorted(buttons)]
    click_and_leave(log, pointer, buttons[2011], away)
    lit_before = int(np.count_nonzero(before > 64))
    shown = cell_until(build, env, os.path.join(out, "e2e-toolbars-corner-texts.png"), box,
                       lambda c: int(np.count_nonzero(c > 64)) > lit_before)
    # The texts lie in the band above the image, dark before; the image
    # keeps its pixels but where the orientation marks and the ruler lie.
    band = (shown[:iy - 2] > 64) & (before[:iy - 2] <= 64)
    if int(np.count_nonzero(band)) < 50:
        bad.append("2011 brought no corner texts above the native CT's image (%d pixels lit)"
                   % int(np.count_nonzero(band)))
    image, kept = shown[iy:iy + E.H, ix:ix + E.W], before[iy:iy + E.H, ix:ix + E.W]
    if image.shape != kept.shape or float(np.mean(image == kept)) < 0.85:
        bad.append("with the corner texts the native CT's image lost its pixels")
    buttons = toolbar_at_right_click(log, pointer, x + w - 12, y + h - 12)
    if 2011 not in buttons:
        return bad + ["the context toolbar came back without its corner-texts button"]
    click_and_leave(log, pointer, buttons[2011], away)
    again = cell_until(build, env, os.path.join(out, "e2e-toolbars-no-corner-texts.png"), box,
                       lambda c: np.array_equal(c, before))
    if not np.array_equal(again, before):
        bad.append("2011 again left the native CT's cell unlike before (%d pixels differ)"
                   % int(np.count_nonzero(again != before)))
    return bad


def screen_format_checks(db, build, env, out, log, pointer):
    """Select screen format on the context toolbar shows screen 0's formats,
    those the user's row holds for the pair the customise sheet stored."""
    text = E.log_since(log, 0)
    pairs = re.findall(r"CCustomizeScreen::OnSetActive: toolbar of (\w+), (\w+) at ", text)
    if not pairs:
        return ["the customise sheet's screen page never showed its toolbar"]
    modality, body_part = pairs[-1]
    # The pair's names are words the station logged.
    row = db.query("select screen_format, active_formats from norva_display_modality_config where user_id = "
                   "'e2e_full' and modality = '%s' and body_part = '%s'" % (modality, body_part))
    if not row:
        return ["no row of e2e_full for %s/%s" % (modality, body_part)]
    want = []
    for f in str(row[0]).split(":")[:int(row[1])]:
        if f.strip() and 2800 + int(f) not in want:
            want.append(2800 + int(f))
    # A cell of screen 0, whose study's pair the sheet was opened for.
    cells = re.findall(r": image \S+ on screen 0 in format \d+ at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                       E.log_since(log, 0))
    if not cells:
        return ["no cell of screen 0 is known"]
    x, y, w, h = (int(v) for v in cells[-1])
    buttons = toolbar_at_right_click(log, pointer, x + w - 12, y + h - 12)
    if 2060 not in buttons:
        return ["the context toolbar holds no Select screen format button (%s)" % sorted(buttons)]
    bx, by, bw, bh = buttons[2060]
    mark = os.path.getsize(log)
    pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(log, FORMATS + ": button ", mark)
    time.sleep(0.3)
    E.settled_grab(build, env, os.path.join(out, "e2e-toolbars-formats.png"))
    shown = sorted(((box[1], b) for (b, s), box in E.placed(E.log_since(log, mark), FORMATS).items() if s == 0))
    got = [b for _, b in shown]
    bad = []
    low = [b for (b, s), (_, by, _, bh) in E.placed(E.log_since(log, mark), FORMATS).items() if by + bh > E.MONITOR_H]
    if low:
        bad.append("format buttons %s lie below the screen" % sorted(low))
    if got != want:
        bad.append("screen 0's format toolbar shows %s, e2e_full's %s/%s row %r gives %s"
                   % (got, modality, body_part, tuple(row), want))
    # Left alone, it hides itself.
    mark = os.path.getsize(log)
    pointer.move(*AWAY)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", mark)
    return bad


def tool_lists_checks(db, build, env, out, log, pointer):
    """The customise sheet again: its "All tools" list holds buttons and
    shows their faces, not a bare box; then its User profile page."""
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2069, 0) not in buttons:
        return ["no Customize button on screen 0's top toolbar"]
    x, y, w, h = buttons[(2069, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "CCustomizeContext::show_current_list: group 0 of ", mark)
    mark = E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: at ", mark)
    text = E.log_since(log, 0)
    m = re.findall(r"CCustomizeContext::show_current_list: group 0 of (\d+) buttons at (-?\d+), (-?\d+) "
                   r"\((\d+) x (\d+)\) in the sheet", text)
    sheet = re.findall(r"CCustomizeSheet::OnInitDialog: at (\d+), (\d+) ", text)
    grab = E.settled_grab(build, env, os.path.join(out, "e2e-toolbars-all-tools.png"))
    bad = []
    count, lx, ly, lw, lh = (int(v) for v in m[-1])
    lx, ly = lx + int(sheet[-1][0]), ly + int(sheet[-1][1])
    if count == 0:
        bad.append("the sheet's All tools list holds no button")
    area = grab[ly + 3:ly + lh - 3, lx + 3:lx + lw - 3].reshape(-1, 3)
    colours, counts = np.unique(area, axis=0, return_counts=True)
    if len(colours) < 8 or counts.max() > 0.97 * len(area):
        bad.append("the sheet's All tools list shows no faces (%d colours, %.3f one colour)"
                   % (len(colours), counts.max() / max(1, len(area))))
    bad += profile_checks(db, build, env, out, log, pointer, int(sheet[-1][0]), int(sheet[-1][1]))
    bad += modality_checks(db, build, env, out, log, pointer, int(sheet[-1][0]), int(sheet[-1][1]))
    pointer.move(int(sheet[-1][0]) + 60, int(sheet[-1][1]) + 6)
    mark = os.path.getsize(log)
    pointer.keys("Escape")
    E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
    return bad


def modality_checks(db, build, env, out, log, pointer, sheet_x, sheet_y):
    """The next page, User modality: "Apply window level presets" clicked
    and Applied, e2e_full's row of the study's pair holds it (its
    modality_flags' first letter); clicked and Applied again, as before."""
    mark = os.path.getsize(log)
    pointer.keys("Control_L", "Tab")
    E.wait_for_line(log, "CCustomizeModality::OnSetActive: ", mark)
    m = re.findall(r"CCustomizeModality::OnSetActive: (\w+), (\w+) box 1623 at (-?\d+), (-?\d+) "
                   r"\((\d+) x (\d+)\) in the sheet", E.log_since(log, mark))
    if not m:
        return ["the User modality page logged no place for its presets box"]
    modality, body_part = m[-1][:2]
    x, y, w, h = (int(v) for v in m[-1][2:])
    query = ("select modality_flags from norva_display_modality_config where user_id = 'e2e_full' and "
             "modality = '%s' and body_part = '%s'" % (modality, body_part))
    bad, first = [], None
    for n in range(2):
        pointer.click(sheet_x + x + 6, sheet_y + y + h // 2)
        time.sleep(0.3)
        if n == 0:
            E.settled_grab(build, env, os.path.join(out, "e2e-toolbars-user-modality.png"))
        mark = os.path.getsize(log)
        pointer.keys("Alt_L", "a")
        E.wait_for_line(log, "CCustomizeModality::OnApply: the settings of %s, %s stored" % (modality, body_part),
                        mark)
        row = db.query(query)
        letter = str(row[0])[:1] if row else ""
        if n == 0:
            first = letter
        elif letter == first or letter not in ("T", "F"):
            bad.append("the User modality page's Apply stored apply-presets %r then %r" % (first, letter))
    return bad


def profile_checks(db, build, env, out, log, pointer, sheet_x, sheet_y):
    """On the open sheet's User profile page, "Display studies right to
    left" ticked and Applied: e2e_full's profile row holds "R"; unticked
    and Applied again: "L", as the later scenarios want it."""
    mark = os.path.getsize(log)
    for _ in range(3):
        pointer.keys("Control_L", "Tab")
    E.wait_for_line(log, "CCustomizeUser::OnSetActive: CCustomizeUserStartup box 1051 at ", mark)
    m = re.findall(r"CCustomizeUser::OnSetActive: CCustomizeUserStartup box 1051 at (-?\d+), (-?\d+) "
                   r"\((\d+) x (\d+)\) in the sheet", E.log_since(log, mark))
    x, y, w, h = (int(v) for v in m[-1])
    bad = []
    for want, picture in (("R", "e2e-toolbars-profile-right-to-left.png"), ("L", "e2e-toolbars-profile-back.png")):
        pointer.click(sheet_x + x + 6, sheet_y + y + h // 2)
        time.sleep(0.3)
        if want == "R":
            E.settled_grab(build, env, os.path.join(out, picture))
        mark = os.path.getsize(log)
        pointer.keys("Alt_L", "a")
        E.wait_for_line(log, "CCustomizeUser::OnApply: the profile of e2e_full stored", mark)
        row = db.query("select study_order from norva_display_config where user_id = 'e2e_full'")
        if not row or row[0] != want:
            bad.append("the User profile page's Apply left study_order %r, not %r" % (row, want))
    return bad


def checks(db, build, env, out, log, pointer, found):
    """Right after the customise checks, logged in as e2e_full: the faults found."""
    bad = tool_lists_checks(db, build, env, out, log, pointer)
    bad += E.scenario("protocols").checks(db, build, env, out, log, pointer)
    bad += corner_texts_checks(build, env, out, log, pointer, found)
    bad += screen_format_checks(db, build, env, out, log, pointer)
    return bad
