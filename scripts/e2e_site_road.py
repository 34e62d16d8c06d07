"""The seeded site's road, part two, on e2e_site.py's start (--scenario
road): the radiologist run.sh logs in uses the seeded toolbars by real X
input, with no row written by the test.

- Print (2193) on the CT, Image, Print: the PDF lands in the seeded PDF
  printer's folder, and its page, rendered by poppler at a stored pixel a
  device pixel, is dcm2pnm's rendering of the CT through the thumbnails'
  grey table (scripts/e2e_print.py's check).
- Customize (2069): a full main toolbar makes room (the save button dragged
  off it onto the sheet), the 1:1 zoom (2187) is dragged from the sheet's
  list into the gap and Applied; the main toolbar shows it, its click
  starts its mode and a click on the CT shows the stored pixels, dcm2pnm's
  rendering found whole on the screen where the magnified cell hid it.
- Cine (2092) on a multi-frame XA stored by run.sh show, whose Frame Time
  asks 10 frames a second: each timed grab of the playing cell is dcm2pnm's
  +F frame (scaled as the cell shows it, block interiors within one grey
  level), the frames advance in loop order, and as many frames pass as the
  Frame Time gives for the time between the first and the last grab.
The grabs go to the picture folder."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

PRINT, CUSTOMIZE, CINE, ZOOM_1_1, SAVE = 2193, 2069, 2092, 2187, 2012
# The sheet's list of the Magnify group (the group's bit).
MAGNIFY_GROUP = 5
MAIN = "main_window_base_class_nt::show_main_toolbar"
# The stored toolbar placed again at Apply.
UPDATED = "main_window_base_class_nt::update_modality_toolbar"

# The XA: frames of 8 x 8 blocks whose greys move on a step a frame, so that
# a magnified cell's block interiors are the stored greys whatever the
# interpolation.
XA_STUDY = "1.2.7410.161.1"
XA_SOP = XA_STUDY + ".1.1"
XA_W, XA_H, XA_FRAMES, BLOCK = 64, 48, 40, 8
FRAME_TIME_MS = 100
XA_CENTER, XA_WIDTH = 500, 1000
# Long enough that the grabs' own time (the moment each caught lies within
# it) leaves the count of frames near the rate's.
PLAY_SECONDS = 8


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2


def checks(site, cell, box):
    """The faults found on the road, also printed."""
    bad = []
    for name, step in (("print", print_road), ("customize", customize_road), ("cine", cine_road)):
        started = time.monotonic()
        faults = step(site, cell, box)
        print("e2e_site_road: %s (%.1f s): %s" % (name, time.monotonic() - started,
                                                   "; ".join(faults) if faults else "as its oracles"), flush=True)
        bad += faults
    # The scenarios after this one find the CT on the screen again.
    if site.show_ct() is None:
        bad.append("the CT was given no cell again after the cine")
    return bad


def ct_want(s):
    """dcm2pnm's rendering of e2e_site.py's CT at its header's window."""
    return s.oracle(os.path.join(s.folder, "site-ct.dcm"), 40, 400)


def print_road(site, cell, box):
    s, pointer = site.s, site.pointer
    top, left, bottom, right = box
    at = ((left + right) // 2, (top + bottom) // 2)
    if PRINT not in site.buttons:
        return ["the seeded main toolbar lacks the print button"]
    bad, pdf, controls, mark = E.scenario("print").image_printed(s, pointer, centre(site.buttons[PRINT]), at,
                                                                 ct_want(s), "e2e-site-print")
    if not pdf:
        return bad
    # The dialog again at a click, closed: the base mode back.
    pointer.click(*at)
    mark = E.wait_for_line(s.log, "print_dialog_class::image_left_up: control 10091 at ", mark)
    pointer.click(*controls[10091])
    E.wait_for_line(s.log, E.BASE_MODE_LINE % (1, 9), mark)
    return bad


def sheet_places(text, what):
    """{number: (x, y, w, h)} in the sheet of the tabs ("tab of group") or
    the list's buttons ("button") the list shown last logged."""
    found = {}
    for m in re.finditer(r"CCustomizeContext::show_current_list: (?:group \d+ of \d+ buttons at|%s (\d+) at) "
                         r"(-?\d+), (-?\d+) \((\d+) x (\d+)\) in the sheet" % what, text):
        if m.group(1) is None:
            found = {}
        else:
            found[int(m.group(1))] = tuple(int(v) for v in m.groups()[1:])
    return found


def customize_road(site, cell, box):
    """The sheet, closed by OK whatever its checks found."""
    log = site.log
    if CUSTOMIZE not in site.buttons:
        return ["the seeded main toolbar lacks Customize"]
    mark = os.path.getsize(log)
    site.press(CUSTOMIZE)
    mark = E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: at ", mark)
    m = re.search(r"CCustomizeSheet::OnInitDialog: at (\d+), (\d+) \((\d+) x (\d+)\)", E.log_since(log, mark - 400))
    if not m:
        return ["the customisation sheet's place was not logged"]
    sheet = tuple(int(v) for v in m.groups())
    ok = re.search(r"CCustomizeSheet::OnInitDialog: sheet button 1 at (\d+), (\d+) \((\d+) x (\d+)\)",
                   E.log_since(log, mark - 400))
    bad = []
    try:
        bad += tool_dragged(site, sheet)
    finally:
        closing = os.path.getsize(log)
        # OK clicked: Return would go to the list, which has the focus.
        if ok:
            site.pointer.click(*centre(tuple(int(v) for v in ok.groups())))
        else:
            site.pointer.keys("Escape")
            bad.append("the sheet's OK button was not logged")
        E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", closing)
    return bad + tool_used(site, cell, box, mark)


def tool_dragged(site, sheet):
    """On the Toolbar page, the Magnify group's tab, then the save button
    dragged off the full main toolbar and the 1:1 zoom from the list into
    its place."""
    s, pointer, log = site.s, site.pointer, site.log
    sx, sy = sheet[:2]
    s.rgb("road-customize")
    tabs = sheet_places(E.log_since(log, 0), "tab of group")
    if MAGNIFY_GROUP not in tabs:
        return ["the sheet's list has no tab of the Magnify group: %s" % sorted(tabs)]
    tx, ty, tw, th = tabs[MAGNIFY_GROUP]
    mark = os.path.getsize(log)
    # The tab's top: a lower row of tabs may lie under the list.
    pointer.click(sx + tx + tw // 2, sy + ty + 4)
    mark = E.wait_for_line(log, "CCustomizeContext::show_current_list: group %d of " % MAGNIFY_GROUP, mark)
    listed = E.until(lambda: sheet_places(E.log_since(log, mark - 200), "button"), lambda b: ZOOM_1_1 in b)
    if ZOOM_1_1 not in listed:
        return ["the Magnify group's list shows no 1:1 zoom button whole: %s" % sorted(listed)]
    s.rgb("road-customize-magnify")
    gap = site.buttons[SAVE]
    lx, ly, lw, lh = listed[ZOOM_1_1]
    pointer.drag(*centre(gap), sx + lx + lw // 2, sy + ly + lh // 2)
    s.rgb("road-customize-room")
    pointer.drag(sx + lx + lw // 2, sy + ly + lh // 2, gap[0] + 4, gap[1] + gap[3] // 2)
    s.rgb("road-customize-dropped")
    return []


def tool_used(site, cell, box, mark):
    """The main toolbar placed again holds the 1:1 zoom: its click starts
    mode 47, a click on the magnified CT shows its stored pixels, the right
    clicks give the cell back."""
    s, pointer, log = site.s, site.pointer, site.log
    end, placed = time.time() + 30, {}
    while time.time() < end:
        placed = {b: bx for (b, screen), bx in E.placed(E.log_since(log, mark), UPDATED).items() if screen == 0}
        if ZOOM_1_1 in placed:
            break
        time.sleep(0.2)
    if ZOOM_1_1 not in placed:
        return ["after OK the main toolbar shows no 1:1 zoom button (%s)" % sorted(placed)]
    site.buttons = placed
    bad = []
    before = s.grab("road-before-zoom")
    want = ct_want(s)
    if E.locate(before, want) is not None:
        bad.append("the CT is at stored size before the 1:1 zoom: nothing to show")
    mark = os.path.getsize(log)
    site.press(ZOOM_1_1)
    mark = E.wait_for_line(log, E.MODE_LINE % (47, 1), mark)
    top, left, bottom, right = box
    pointer.click((left + right) // 2, (top + bottom) // 2)
    end, at = time.time() + 15, None
    while at is None and time.time() < end:
        at = E.locate(s.grab("road-zoomed"), want)
    if at is None:
        bad.append("the dragged 1:1 zoom's click shows no cell of the CT's stored pixels as dcm2pnm renders them")
    # The right clicks give the magnified cell back, then the base mode.
    return bad + E.zoom_undone_by_right_clicks(s, pointer, log, before, cell)


def xa_frames():
    f, y, x = np.meshgrid(np.arange(XA_FRAMES), np.arange(XA_H), np.arange(XA_W), indexing="ij")
    step = (x // BLOCK + 2 * (y // BLOCK) + f) % XA_FRAMES
    return (100 + 20 * step).astype(np.uint16)


def xa_file(folder):
    return E.dicom_file(folder, "site-xa", xa_frames(), lambda text, raw: E.write_image_dump(
        text, raw, XA_SOP, "E2E^ROAD", "E2E-161", XA_STUDY, "ACC-161", "20240111", "101010",
        window=(XA_CENTER, XA_WIDTH), modality="XA", size=(XA_W, XA_H), frames=XA_FRAMES,
        extra="(0018,1063) DS [%d]\n(0028,0009) AT (0018,1063)\n" % FRAME_TIME_MS))


def xa_rendered(s, path, frame):
    out = os.path.join(s.out, "oracle-site-xa-%02d.pgm" % frame)
    E.run(["dcm2pnm", "+F", str(frame + 1), "+Ww", str(XA_CENTER), str(XA_WIDTH), "+on", path, out])
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


def picture_at(grey):
    """The XA's picture on the screen (top, left, height, width): between
    the toolbar and the status bar, the columns lit in most rows, then the
    rows lit across them."""
    band = grey[60:-60] >= 10
    cols = band.sum(axis=0)
    xs = np.nonzero(cols >= max(XA_H, 0.9 * cols.max()))[0]
    if not len(xs):
        return None
    x0, x1 = xs[0], xs[-1] + 1
    ys = np.nonzero(band[:, x0:x1].mean(axis=1) >= 0.9)[0]
    if x1 - x0 < XA_W or not len(ys):
        return None
    return 60 + ys[0], x0, ys[-1] - ys[0] + 1, x1 - x0


def frame_shown(grey, wants, where):
    """The frame whose rendering, scaled to the picture nearest, the
    picture's block interiors show within one grey level, or None."""
    top, left, h, w = where
    picture = grey[top:top + h, left:left + w]
    sy, sx = h / XA_H, w / XA_W
    yy, xx = np.mgrid[0:h, 0:w]
    # Stored coordinates of each pixel's centre; interiors lie a pixel and
    # more from a block's edge.
    fy, fx = (yy + 0.5) / sy, (xx + 0.5) / sx
    inner = ((fy % BLOCK > 1.0) & (fy % BLOCK < BLOCK - 1.0) & (fx % BLOCK > 1.0) & (fx % BLOCK < BLOCK - 1.0))
    iy, ix = np.minimum(fy.astype(int), XA_H - 1), np.minimum(fx.astype(int), XA_W - 1)
    best, share = None, 0.0
    for k, want in enumerate(wants):
        near = float(np.mean(np.abs(picture[inner] - want[iy, ix][inner]) <= 1))
        if near > share:
            best, share = k, near
    return best if share >= 0.98 else None


def cine_road(site, cell, box):
    s, pointer, log = site.s, site.pointer, site.log
    cine = E.scenario("cine")
    path = xa_file(site.folder)
    wants = [xa_rendered(s, path, k) for k in range(XA_FRAMES)]
    mark = os.path.getsize(log)
    s.show(os.path.relpath(path, site.folder))
    end = time.time() + 60
    while E.cell_box(log, mark, XA_SOP) is None and time.time() < end:
        time.sleep(0.2)
    if E.cell_box(log, mark, XA_SOP) is None:
        return ["the XA stored by run.sh show was given no cell"]
    end, buttons = time.time() + 30, {}
    while CINE not in buttons and time.time() < end:
        buttons = {b: bx for (b, screen), bx in E.placed(E.log_since(log, mark), MAIN).items() if screen == 0}
        time.sleep(0.2)
    if CINE not in buttons:
        return ["the XA's seeded main toolbar lacks the cine button (%s)" % sorted(buttons)]
    site.buttons = buttons
    end, where = time.time() + 30, None
    while where is None and time.time() < end:
        where = picture_at(s.grab("road-xa"))
    if where is None:
        return ["the XA is not on the screen"]
    mark = os.path.getsize(log)
    site.press(CINE)
    mark = E.wait_for_line(log, "cine_controller_dialog_class_nt::init: the panel with flags", mark)
    pointer.move(site.buttons[CINE][0], 400)
    seconds = FRAME_TIME_MS / 1000.0
    seen = []
    started = time.monotonic()
    while time.monotonic() - started < PLAY_SECONDS:
        t0 = time.monotonic()
        grey = s.grab("road-cine-%d" % len(seen))
        seen.append((frame_shown(grey, wants, where), t0, time.monotonic()))
    frames = [k for k, _, _ in seen]
    bad = []
    if any(k is None for k in frames):
        bad.append("while playing, grabs of the XA match no frame of dcm2pnm's: %s" % frames)
    elif not cine.in_loop_order(seen, 5, XA_FRAMES, seconds):
        bad.append("while playing, the XA's frames do not advance in loop order: %s" % frames)
    else:
        steps = sum((b - a) % XA_FRAMES for (a, _, _), (b, _, _) in zip(seen, seen[1:]))
        # The ticks that fit between the first and the last grab, at least
        # and at most, one either side for where each grab caught its tick.
        least = int((seen[-1][1] - seen[0][2]) / seconds) - 1
        most = int((seen[-1][2] - seen[0][1]) / seconds) + 1
        if not least <= steps <= most:
            bad.append("the XA played %d frames in %.2f s, its Frame Time of %d ms gives %d to %d" %
                       (steps, seen[-1][1] - seen[0][1], FRAME_TIME_MS, least, most))
        print("e2e_site_road: cine showed %d frames in %.2f s (%d to %d wanted): %s" %
              (steps, seen[-1][1] - seen[0][1], least, most, frames), flush=True)
    mark = os.path.getsize(log)
    site.press(CINE)
    E.wait_for_line(log, "cine_controller_dialog_class::reset_mode: series ", mark)
    return bad
