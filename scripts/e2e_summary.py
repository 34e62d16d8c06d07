"""The summary series window on the running station, by real X input: patient
E2E-149's CT study of two one-image series is shown for a user whose format
holds 2 x 2 series cells, with the summary series button (2166) on his main
toolbar.

- 2166 makes mode 22 current and shows screen 0's image tray, empty.
- A click on each CT cell lists two thumbnails, each within four grey levels
  on average of dcm2pnm's rendering scaled to the thumbnail, and the cells
  show marker 6 (their top-left corner changes from before the mode).
- 2166 again ends the mode: the tray hides and the corners are as before.
- Started again, the tray lists the same two (the summary series kept).
- 2269 docks the quality-control control across the top of screen 0 and
  lays the cells out below it, each showing dcm2pnm's rendering of its
  image; Escape (the window's Cancel) returns to the base mode with screen
  0's image area as it was before the control docked.
The grabs go to the test's picture folder."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_summary"
BUTTON = 2166
QC_BUTTON = 2269
DOCKED = re.compile(r"hv2250_dialog_class::start_mode: docked (\d+) x (\d+) on screen 0")
STUDY = "1.2.7410.149.1"
FORMAT = 3
ENTRY = re.compile(r"summary_series_dialog_class_nt::log_tray: entry (\d+) of screen 0 at (-?\d+),(-?\d+) "
                   r"\((\d+) x (\d+)\)")
HOLDS = "summary_series_dialog_class_nt::log_tray: tray of screen 0 holds %d at "
TRAY = re.compile(r"summary_series_dialog_class_nt::log_tray: tray of screen 0 holds \d+ at (-?\d+),(-?\d+) "
                  r"\((\d+) x (\d+)\)")


def sop(k):
    return "%s.%d.1" % (STUDY, k + 1)


def write_study(s):
    folder = os.path.join(s.folder, "summary")
    os.makedirs(folder, exist_ok=True)
    raw, dump = os.path.join(folder, "s.raw"), os.path.join(folder, "s.dump")
    y, x = np.mgrid[0:E.H, 0:E.W]
    want = []
    for k in range(2):
        (880 + 40 * k + x * (1 + k) + y // 2).astype("<u2").tofile(raw)
        E.write_dump(dump, raw, "E2E^SUMMARY", "E2E-149", STUDY, "%s.%d" % (STUDY, k + 1), sop(k), "CT", 1)
        path = os.path.join(folder, "s%d.dcm" % k)
        E.run(["dump2dcm", dump, path])
        want.append(s.oracle(path, 40, 400))
    os.remove(raw)
    os.remove(dump)
    return folder, want


def entries(log, mark):
    """The last listing's thumbnails: {position: (x, y, w, h)}."""
    out = {}
    for m in ENTRY.finditer(E.log_since(log, mark)):
        out[int(m.group(1))] = tuple(int(v) for v in m.groups()[1:])
    return out


def thumbnail_off(grey, box, want):
    """The mean grey difference of the thumbnail's lit picture to dcm2pnm's,
    scaled (bilinear) to the extent it covers; the outermost pixels left out."""
    x, y, w, h = box
    if x < 0 or y < 0 or y + h > grey.shape[0] or x + w > grey.shape[1]:
        return 999.0
    cell = grey[y:y + h, x:x + w]
    lit = np.argwhere(cell > 2)
    if len(lit) == 0:
        return 999.0
    top, bottom = int(lit[:, 0].min()), int(lit[:, 0].max())
    left, right = int(lit[:, 1].min()), int(lit[:, 1].max())
    th, tw = bottom - top + 1, right - left + 1
    if th < 8 or tw < 8:
        return 999.0
    picture = np.asarray(Image.fromarray(want.astype(np.uint8)).resize((tw, th), Image.BILINEAR), dtype=np.int32)
    seen = cell[top:top + th, left:left + tw]
    return float(np.mean(np.abs(seen - picture)[1:-1, 1:-1]))


def corner(grey, box, tray=None):
    """The cell's top-left corner, where marker 6 sits; what the tray's
    window covers of it left out (zero)."""
    x, y, w, h = box
    out = grey[y + 3:y + min(h, 90), x + 3:x + min(w, 40)].copy()
    if tray:
        tx, ty, tw, th = tray
        ys, xs = np.mgrid[y + 3:y + 3 + out.shape[0], x + 3:x + 3 + out.shape[1]]
        out[(xs >= tx) & (xs < tx + tw) & (ys >= ty) & (ys < ty + th)] = 0
    return out


def tray_box(log, mark):
    found = TRAY.findall(E.log_since(log, mark))
    return tuple(int(v) for v in found[-1]) if found else None


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed."""
    bad = summary_checks(s, listener, pointer)
    print("e2e: the summary series: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def listed(s, mark, want, name, count):
    """Waits for the tray's listing of count thumbnails painted near the
    oracles: the faults."""
    E.wait_for_line(s.log, HOLDS % count, mark)
    end = time.time() + 20
    while True:
        boxes = entries(s.log, mark)
        grey = E.grey_grab(s, name)
        offs = {k: thumbnail_off(grey, boxes[k], want[k]) for k in boxes if k < len(want)}
        if (len(boxes) == count and all(v <= 4 for v in offs.values())) or time.time() > end:
            break
        time.sleep(0.3)
    if sorted(boxes) != list(range(count)):
        return ["the tray listed thumbnails %s, not %d" % (sorted(boxes), count)]
    return ["thumbnail %d is %.1f grey levels on average from dcm2pnm's picture" % (k + 1, v)
            for k, v in sorted(offs.items()) if v > 4]


def summary_checks(s, listener, pointer):
    folder, want = write_study(s)
    E.seed_profile(s.db, USER, "max_scale_factor = 1, feature_scope = 'IS', screen_format = '%d', "
                   "active_formats = 1" % FORMAT)
    E.set_main_toolbar(s.db, (BUTTON, QC_BUTTON))
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("the summary scenario's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(s.log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (BUTTON, 0) not in placed:
        return ["button %d was not placed on screen 0's main toolbar" % BUTTON]
    cells = [E.cell_box(s.log, mark, sop(k)) for k in range(2)]
    if not all(cells):
        return ["the two CT cells were not set up (%s)" % cells]
    before = E.grey_grab(s, "summary-before")
    corners = [corner(before, c) for c in cells]

    x, y, w, h = placed[(BUTTON, 0)]
    at = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, E.MODE_LINE % (22, 1), at)
    E.wait_for_line(s.log, HOLDS % 0, at)
    for k, c in enumerate(cells):
        at = os.path.getsize(s.log)
        pointer.click(c[0] + c[2] // 2, c[1] + c[3] // 2)
        E.wait_for_line(s.log, HOLDS % (k + 1), at)
    bad = listed(s, at, want, "summary-listed", 2)
    grey = E.grey_grab(s, "summary-marked")
    tray = tray_box(s.log, at)
    for k, c in enumerate(cells):
        seen, was = corner(grey, c, tray), corner(before, c, tray)
        if not np.any(seen != was) and np.any(seen):
            bad.append("cell %d shows no marker after its click" % (k + 1))
        elif not np.any(seen):
            print("e2e: the summary series: cell %d's corner lies under the tray" % (k + 1), flush=True)

    at = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, E.BASE_MODE_LINE % (1, 22), at)
    end = time.time() + 15
    while True:
        grey = E.grey_grab(s, "summary-stopped")
        left = [k for k, c in enumerate(cells) if not np.array_equal(corner(grey, c), corners[k])]
        if not left or time.time() > end:
            break
        time.sleep(0.3)
    bad += ["cell %d's marker stayed after the mode ended" % (k + 1) for k in left]

    at = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, E.MODE_LINE % (22, 1), at)
    bad += listed(s, at, want, "summary-again", 2)
    at = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, E.BASE_MODE_LINE % (1, 22), at)
    bad += qc_checks(s, pointer, placed, cells, want)
    return bad


def qc_checks(s, pointer, placed, shown, want):
    if (QC_BUTTON, 0) not in placed:
        return ["button %d was not placed on screen 0's main toolbar" % QC_BUTTON]
    # The pointer rests on screen 1's status bar for both grabs: a toolbar
    # button it rests on is drawn raised.
    rest = (E.MONITOR_W * 3 // 2, E.MONITOR_H - 6)
    pointer.move(*rest)
    before = E.grey_grab(s, "qc-before")
    x, y, w, h = placed[(QC_BUTTON, 0)]
    at = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, E.MODE_LINE % (130, 1), at)
    docked = DOCKED.search(E.log_since(s.log, at))
    if not docked:
        return ["2269 did not dock the quality-control control"]
    height = int(docked.group(2))
    end = time.time() + 15
    while True:
        cells = [E.cell_box(s.log, at, sop(k)) for k in range(2)]
        if all(cells) or time.time() > end:
            break
        time.sleep(0.2)
    bad = []
    docked_grey = E.grey_grab(s, "qc-docked")
    for k, c in enumerate(cells):
        if not c:
            bad.append("cell %d was not laid out again under the docked control" % (k + 1))
            continue
        if c[1] < height:
            bad.append("cell %d at y %d lies under the docked control (%d high)" % (k + 1, c[1], height))
        # The cell paints dcm2pnm's rendering of its image, inside the cell.
        cx, cy, cw, ch = c
        inside = docked_grey[cy:cy + ch, cx:cx + cw]
        found = inside.shape[0] >= want[k].shape[0] and inside.shape[1] >= want[k].shape[1] and \
            E.locate(inside, want[k])
        if not found:
            bad.append("cell %d under the docked control does not show dcm2pnm's rendering of its image" % (k + 1))
    at = os.path.getsize(s.log)
    pointer.keys("Escape")
    E.wait_for_line(s.log, E.BASE_MODE_LINE % (1, 130), at)
    pointer.move(*rest)
    # Screen 0's image area, from below its bars and its main toolbar (whose
    # buttons' hover and pressed looks are not the image area's) to above the
    # status bar.
    toolbar = max(y + h for (number, screen), (x, y, w, h) in placed.items() if screen == 0) + 10
    top, bottom = max(min(c[1] for c in shown), toolbar), before.shape[0] - 22
    area = (slice(top, bottom), slice(0, before.shape[1] // 2))
    end = time.time() + 15
    while True:
        after = E.grey_grab(s, "qc-after")
        if np.array_equal(after[area], before[area]) or time.time() > end:
            break
        time.sleep(0.3)
    if not np.array_equal(after[area], before[area]):
        bad.append("after Escape %d pixels of screen 0's image area differ from before the control docked"
                   % int(np.count_nonzero(after[area] != before[area])))
    return bad
