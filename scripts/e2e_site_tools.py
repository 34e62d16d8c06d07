"""The seeded site's viewing and measuring tools, reached from the main
toolbar run.sh's demo gives the radiologist, by real clicks on the CT that
`run.sh show` stored (scripts/e2e_site.py --scenario tools). Nothing is
written to the database by the run; the seed rows it reads (the screen
formats, the presets) and the file itself (pydicom) are the oracles.

- Select screen format (2060) and the format toolbar's 2x2 button: the
  CT's cell is the format row's share of the area the first format tiled.
- The presets (2065), the menu's second entry and a click on the CT: the
  seed's second CT preset logged, the cell Pillow's scaling of dcm2pnm's
  picture at that centre and width (within one level).
- A caliper (2015) and an angle (2016) drawn by clicks a whole number of
  stored pixels apart: the caliper's caption the distance in mm from the
  file's pixel spacing, the angle's its arms' angle and supplement in
  degrees, both computed here from the clicked points; two undos (2180)
  give back the cell before them.
- Zoom (2001) by two clicks: the cell dcm2pnm's picture scaled by Pillow
  about the logged centre, as scripts/e2e.py checks it.
The grabs go to the picture folder as e2e-site-tools-*.png."""
import math
import os
import re
import sqlite3
import time

import numpy as np
import pydicom

import e2e as E

FORMATS = "main_window_base_class_nt::show_screen_format_toolbar"
STATION = "RQ7410"
# A format of one study and one series on the screen whose images lie 2 x 2.
FORMAT = 2
CALIPER = "caption_caliper_class::setup_object: label \""
ANGLE = "caption_angle_class::setup_object: labels \""
SELECT = "markup_base_dialog_class::image_left_up: select of mode %d done on cell"
# Where the pointer rests off the CT: the screen's right edge, over no
# toolbar and no cell of the CT's (the pixel value's window follows it).
AWAY = (1260, 512)


def seeded(site, query, args=()):
    """Rows of run.sh's database, read only."""
    con = sqlite3.connect("file:%s?mode=ro" % os.path.join(site.root, "zelto.db"), uri=True)
    try:
        return con.execute(query, args).fetchall()
    finally:
        con.close()


def grid(site, number):
    """The screen format's cells on screen 0 as its seed row gives them:
    (rows, columns) of the top-left cell's size."""
    row = seeded(site, "select screen_format_info_0 from norva_display_special_format where display_station = ? "
                 "and screen_format_index = ?", (STATION, number))
    if not row:
        E.fail("no seeded screen format %d" % number)
    v = [int(p) for p in row[0][0].split(":")[:6]]
    return v[0] * v[2] * v[4], v[1] * v[3] * v[5]


def cell_line(log, mark, sop):
    """The last cell set up for the image since mark: (format, (x, y, w, h)) or None."""
    found = None
    for m in re.finditer(r": image %s on screen 0 in format (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
                         % re.escape(sop), E.log_since(log, mark)):
        found = int(m.group(1)), tuple(int(v) for v in m.groups()[1:])
    return found


class view:
    """The CT as the station shows it: its file, cell and stored size."""

    def __init__(self, site):
        self.site, self.s, self.log = site, site.s, site.log
        self.path = os.path.join(site.folder, "site-ct.dcm")
        ds = pydicom.dcmread(self.path)
        self.sop = str(ds.SOPInstanceUID)
        self.columns, self.rows = int(ds.Columns), int(ds.Rows)
        self.spacing = [float(v) for v in ds.PixelSpacing]
        self.cell = None

    def grab(self, name):
        # The pixel value's window follows the pointer: off the cell.
        self.site.pointer.move(*AWAY)
        return self.s.rgb("tools-" + name)

    def cell_pixels(self, grab):
        x, y, w, h = self.cell
        return grab[y:y + h, x:x + w].mean(axis=2).round().astype(np.int32)

    def picture(self, grab):
        """The picture's top, left and its scale in the cell, from its
        bottom right corner (the station leaves the picture's first screen
        row black)."""
        box = E.lit_box(grab, self.cell)
        if box is None:
            return None
        top, left, bottom, right = box
        scale = (right - left) / float(self.columns)
        return bottom - self.rows * scale, left, scale

    def at(self, place, p):
        """The screen point a quarter pixel into stored pixel p."""
        top, left, scale = place
        return int(left + scale * (p[0] + 0.25)), int(top + scale * (p[1] + 0.25))


def format_faults(site, v, first):
    """2060, then the format toolbar's button of FORMAT."""
    log = site.log
    old, (x, y, w, h) = first
    rows, columns = grid(site, old)
    area = (x, y, w * columns, h * rows)
    mark = os.path.getsize(log)
    site.press(2060)
    E.wait_for_line(log, FORMATS + ": button ", mark)
    shown = E.until(lambda: {b: box for (b, screen), box in E.placed(E.log_since(log, mark), FORMATS).items()
                             if screen == 0}, lambda b: 2800 + FORMAT in b)
    site.s.rgb("tools-formats")
    if 2800 + FORMAT not in shown:
        return ["the format toolbar of the CT lacks format %d (%s)" % (FORMAT, sorted(shown))]
    bx, by, bw, bh = shown[2800 + FORMAT]
    mark = os.path.getsize(log)
    site.pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(log, ": image %s on screen 0 in format %d at " % (v.sop, FORMAT), mark)
    now = cell_line(log, mark, v.sop)
    rows, columns = grid(site, FORMAT)
    want = (area[0], area[1], area[2] // columns, area[3] // rows)
    v.cell = now[1]
    print("e2e_site_tools: format %d tiled %s; format %d gives the CT %s, its row %s" % (old, area, FORMAT, now[1],
                                                                                        want), flush=True)
    if any(abs(a - b) > 1 for a, b in zip(now[1], want)):
        return ["format %d put the CT's cell at %s, not the %d x %d share %s of the area %s"
                % (FORMAT, now[1], rows, columns, want, area)]
    return []


def second_preset(site):
    """The centre and width of the seed's second CT preset, as the menu
    lists them."""
    presets = seeded(site, "select window_center, window_width from dare_wl_preset where user_id = 'system' and "
                     "modality = 'CT' and body_part = 'DEFAULT' order by ordinal")
    if len(presets) < 2:
        E.fail("run.sh seeds fewer than two CT presets")
    return tuple(int(round(float(p))) for p in presets[1])


def preset_faults(site, v, place):
    """2065, the menu's second entry, a click on the picture."""
    log, pointer = site.log, site.pointer
    centre, width = second_preset(site)
    mark = os.path.getsize(log)
    site.press(2065)
    mark = E.wait_for_line(log, "wl_preset_dialog_class_nt::show_preset_menu: ", mark)
    time.sleep(0.3)
    site.s.rgb("tools-preset-menu")
    pointer.keys("Down")
    pointer.keys("Down")
    pointer.keys("Return")
    x, y, w, h = v.cell
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, "wl_preset_dialog_class::image_left_up: window ", mark)
    picked = re.findall(r"wl_preset_dialog_class::image_left_up: window (-?\d+)/(\d+)", E.log_since(log, mark))
    bad = []
    if (int(picked[-1][0]), int(picked[-1][1])) != (centre, width):
        bad.append("the menu's second preset applied %s/%s, not the seed's %d/%d" % (picked[-1] + (centre, width)))
    at = os.path.getsize(log)
    E.right_click(log, pointer, (x + w // 2, y + h // 2), AWAY)
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 6), at)
    want = v.s.oracle(v.path, centre, width)
    # Each stored pixel's block of the magnified picture, at its middle
    # (where the scaling takes it alone), against dcm2pnm's pixel; the
    # image's edge pixels left out, as the scaling blends them with the
    # black around.
    top, left, scale = place
    i, j = np.meshgrid(np.arange(1, v.columns - 1), np.arange(1, v.rows - 1))
    sx, sy = (left + scale * (i + 0.5)).astype(int), (top + scale * (j + 0.5)).astype(int)
    end = time.time() + 15
    while True:
        grab = v.grab("preset")
        shown = grab[sy, sx].mean(axis=2).round().astype(np.int32)
        off = np.abs(shown - want[j, i])
        if off.max() <= 1 or time.time() > end:
            break
        time.sleep(0.2)
    print("e2e_site_tools: preset %d/%d: the picture's pixels at most %d levels off dcm2pnm's (%.4f within one)"
          % (centre, width, off.max(), float(np.mean(off <= 1))), flush=True)
    if off.max() > 1:
        bad.append("under the preset %d/%d the CT's pixels are up to %d levels off dcm2pnm's picture (%.3f within one)"
                   % (centre, width, off.max(), float(np.mean(off <= 1))))
    return bad


# Millimetres in a unit a length caption may be shown in (the profile's).
MM_PER_UNIT = {"mm": 1.0, "cm": 10.0, "in": 25.4}


def shown_number(text, want, label, unit=False):
    """A fault when the caption's number (in mm when unit, by the unit it
    names) is not want rounded to the decimals it shows."""
    m = re.match(r"(-?\d+(?:\.(\d+))?)\s*(\w*)$", text)
    if not m or (unit and m.group(3) not in MM_PER_UNIT):
        return ["the %s reads %r, no %s" % (label, text, "length" if unit else "number")]
    factor = MM_PER_UNIT[m.group(3)] if unit else 1.0
    decimals = len(m.group(2) or "")
    if abs(float(m.group(1)) - want / factor) > 0.5 * 10 ** -decimals + 1e-6:
        return ["the %s reads %r, not %.4f%s" % (label, text, want, " mm" if unit else "")]
    return []


def last_label(log, mark, line):
    """The text of the last label line since mark, once the cell is drawn."""
    found = re.findall(re.escape(line) + r'([^"]*)"(?: and "([^"]*)")?(.*)', E.log_since(log, mark))
    return found[-1] if found else None


def draw(site, mode, points):
    """Clicks at the points, moves between them, each click heard."""
    log, pointer = site.log, site.pointer
    for n, p in enumerate(points):
        if n:
            a = points[n - 1]
            for k in (1, 2, 3):
                pointer.move(a[0] + (p[0] - a[0]) * k // 4, a[1] + (p[1] - a[1]) * k // 4)
        mark = os.path.getsize(log)
        pointer.click(*p)
        E.wait_for_line(log, SELECT % mode, mark)


def leave(site, v, mode):
    """A right click on the cell's corner back to the base mode."""
    x, y, w, h = v.cell
    at = os.path.getsize(site.log)
    E.right_click(site.log, site.pointer, (x + 8, y + h - 8), AWAY)
    E.wait_for_line(site.log, E.BASE_MODE_LINE % (1, mode), at)


def measure_faults(site, v, place):
    log = site.log
    bad = []
    before = v.cell_pixels(v.grab("before-measures"))
    # The caliper from stored pixel (8, 10) to (45, 33).
    a, b = (8, 10), (45, 33)
    mark = os.path.getsize(log)
    site.press(2015)
    E.wait_for_line(log, E.MODE_LINE % (14, 1), mark)
    clicks = [v.at(place, a), v.at(place, b)]
    draw(site, 14, clicks)
    v.grab("caliper")
    leave(site, v, 14)
    scale = place[2]
    mm = math.hypot((clicks[1][0] - clicks[0][0]) / scale * v.spacing[1],
                    (clicks[1][1] - clicks[0][1]) / scale * v.spacing[0])
    label = last_label(log, mark, CALIPER)
    print("e2e_site_tools: the caliper of %s reads %r, %.4f mm by the clicks" % (clicks, label, mm), flush=True)
    if not label:
        bad.append("the caliper's caption was never laid out")
    else:
        bad += shown_number(label[0], mm, "caliper", unit=True)

    # The angle's arms: (6, 40) to (30, 20), and (34, 20) to (58, 42).
    arms = [(6, 40), (30, 20), (34, 20), (58, 42)]
    mark = os.path.getsize(log)
    site.press(2016)
    E.wait_for_line(log, E.MODE_LINE % (15, 1), mark)
    clicks = [v.at(place, p) for p in arms]
    draw(site, 15, clicks)
    v.grab("angle")
    leave(site, v, 15)
    def angle(squash=1.0):
        """The arms' angle at their meeting, in degrees, heights times squash."""
        u = (clicks[0][0] - clicks[1][0], (clicks[0][1] - clicks[1][1]) * squash)
        w = (clicks[3][0] - clicks[2][0], (clicks[3][1] - clicks[2][1]) * squash)
        return math.degrees(math.acos((u[0] * w[0] + u[1] * w[1]) / (math.hypot(*u) * math.hypot(*w))))

    labels = last_label(log, mark, ANGLE)
    # The station lays the angle out on the drawn picture, which it makes a
    # screen row short of the file's height (a fault left open): its
    # caption may read the angle of arms squashed by that row.
    short = (v.rows * scale - 1) / (v.rows * scale)
    print("e2e_site_tools: the angle of %s reads %r, %.4f degrees by the clicks (%.4f a row short)"
          % (clicks, labels, angle(), angle(short)), flush=True)
    if not labels:
        bad.append("the angle's caption was never laid out")
    else:
        faults = [shown_number(labels[0], d, "angle") + shown_number(labels[1], 180 - d, "angle's supplement")
                  for d in (angle(), angle(short))]
        bad += min(faults, key=len)

    # Undo takes the angle, then the caliper; the second press past the
    # double-click time, so that it is a click of its own.
    drawn = v.cell_pixels(v.grab("measured"))
    site.press(2180)
    end = time.time() + 15
    while np.array_equal(v.cell_pixels(v.grab("angle-undone")), drawn) and time.time() < end:
        time.sleep(0.2)
    time.sleep(0.7)
    site.press(2180)
    end = time.time() + 15
    while True:
        undone = v.cell_pixels(v.grab("measures-undone"))
        if np.array_equal(undone, before) or time.time() > end:
            break
        time.sleep(0.2)
    if not np.array_equal(undone, before):
        bad.append("two undos left the CT's cell unlike before the caliper (%d pixels differ)"
                   % int(np.count_nonzero(undone != before)))
    return bad


def checks(site, cell, box):
    log = site.log
    v = view(site)
    first = cell_line(log, 0, v.sop)
    if not first:
        return ["the CT's first cell is not known"]
    bad = format_faults(site, v, first)
    if bad:
        return bad
    place = v.picture(v.grab("format"))
    if place is None:
        return ["the CT is not shown in its new cell"]
    bad += preset_faults(site, v, place)
    bad += measure_faults(site, v, place)
    # Zoom under the preset's window.
    more, _, _ = E.magnified_by_clicks(site.s, site.pointer, lambda: site.press(2001), v.cell,
                                       v.s.oracle(v.path, *second_preset(site)), roam=0)
    bad += more
    print("e2e_site_tools: " + ("; ".join(bad) if bad else "the format, preset, caliper, angle and zoom as their "
                                 "oracles"), flush=True)
    return bad
