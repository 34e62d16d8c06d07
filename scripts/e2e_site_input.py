"""The pointer, the wheel and the paging keys on the seeded site, by real X
input (scripts/e2e_site.py --scenario input).

- Right clicks in the base mode, in window level's drag and in each of the
  CT's toolbar modes broken off after a click (zoom, the glass, caliper,
  angle, annotation, eraser, invert): after each the station holds no grab
  of the pointer (the test's own XGrabPointer succeeds) and a left click on
  the CT starts window level within a few seconds.
- A CT series of SLICES slices, each slice's number in bright bands across
  its picture, shown while window level's drag holds the pointer on the
  CT: the station holds the pointer no longer once the CT's cell is gone.
  Then wheel notches, then Page Down and Page Up presses, at least
  a quarter second apart, forward to the last page and back again; after
  each step the first cell's picture (its bands read from the grab) and the
  image the station logs setting up there are the page the steps give.
- Window level on that series: the click warps the pointer to where the
  station's rule puts the window's ratios in the screen (the width's across
  its x, the level's down its y), relative moves of 3 px (xdotool) give the
  windows that rule reads from the pointer, the second click keeps the
  window and puts the pointer back, and a paging drag's release starts no
  window level and leaves the pointer where the drag left it.
The grabs go to the picture folder as e2e-site-input-*.png."""
import ctypes
import os
import re
import time

import numpy as np
import pydicom

import e2e as E

# Where the pointer rests off the CT: the screen's right edge, over no
# toolbar and no cell of the CT's.
AWAY = (1260, 512)
# The base mode, and window level's drag that a click on an image starts.
BASE, DRAG = 1, 3
# (name, main-toolbar button, the mode its click starts, clicks on the CT
# that leave the mode mid-way, as a user breaks off).
MODES = (("zoom", 2001, 12, 1), ("glass", 2090, 35, 1), ("caliper", 2015, 14, 1), ("angle", 2016, 15, 1),
         ("annotation", 2025, 17, 1), ("eraser", 2023, 18, 1), ("invert", 2006, 5, 1))


class grab_probe:
    """The test's own display connection, asking the server whether
    another client holds the pointer."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        self.x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            E.fail("cannot open the display %s" % display)

    def held(self):
        """True while another client holds the pointer (AlreadyGrabbed)."""
        r = self.x11.XGrabPointer(self.d, self.x11.XDefaultRootWindow(self.d), 0, 0, 1, 1, 0, 0, 0)
        if r == 0:
            self.x11.XUngrabPointer(self.d, 0)
        self.x11.XSync(self.d, 0)
        return r == 1

    def close(self):
        self.x11.XCloseDisplay(self.d)


def answers(site, at):
    """A left click at the CT starts window level within a few seconds, and
    a right click ends it: a fault, or None."""
    log, pointer = site.log, site.pointer
    mark = os.path.getsize(log)
    pointer.click(*at)
    if not E.until(lambda: E.MODE_LINE % (DRAG, BASE) in E.log_since(log, mark), bool, seconds=10):
        return "a left click on the CT started no window level within 10 s"
    mark = os.path.getsize(log)
    pointer.move(*at)
    pointer.button(3, 1)
    pointer.button(3, 0)
    E.wait_for_line(log, E.MODE_LINE % (BASE, DRAG), mark)
    return None


def right_click_faults(site, cell):
    log, pointer = site.log, site.pointer
    x, y, w, h = cell
    at = (x + w // 2, y + h // 2)
    probe = grab_probe(site.display)
    bad = []
    try:
        def after(name):
            # The mode's line comes before the handler ends the capture.
            if E.until(probe.held, lambda held: not held, seconds=2):
                bad.append("after a right click in %s the station holds the pointer" % name)
            fault = answers(site, at)
            if fault:
                bad.append("after a right click in %s: %s" % (name, fault))
            site.s.rgb("input-after-%s" % name.replace(" ", "-"))

        # The base mode: the context toolbar comes to the pointer and goes.
        E.right_click(log, pointer, at, AWAY)
        after("the base mode")
        # The base mode again, and at once a left click beside the spot,
        # the context toolbar still up at the pointer: window level starts.
        mark = os.path.getsize(log)
        pointer.move(*at)
        pointer.button(3, 1)
        pointer.button(3, 0)
        E.wait_for_line(log, "display_context_toolbar: button", mark)
        fault = answers(site, (at[0] - 40, at[1] + 30))
        if fault:
            bad.append("with the context toolbar up: " + fault)
        E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", mark)
        after("the base mode at once")
        # Window level's drag, ended by the right click.
        mark = os.path.getsize(log)
        pointer.click(*at)
        E.wait_for_line(log, E.MODE_LINE % (DRAG, BASE), mark)
        mark = os.path.getsize(log)
        pointer.move(at[0] + 3, at[1] + 3)
        pointer.button(3, 1)
        pointer.button(3, 0)
        E.wait_for_line(log, E.MODE_LINE % (BASE, DRAG), mark)
        after("window level")
        for name, button, mode, clicks in MODES:
            if button not in site.buttons:
                bad.append("the CT's main toolbar lacks %s (%d)" % (name, button))
                continue
            mark = os.path.getsize(log)
            site.press(button)
            # Some tools' modes come through set_mode, others set_current_mode.
            E.wait_for_line(log, "_mode: mode %d (was %d" % (mode, BASE), mark)
            for _ in range(clicks):
                pointer.click(at[0] - 20, at[1] - 20)
            # Right clicks until the base mode is back (a zoom gives its
            # magnification back first).
            mark = os.path.getsize(log)
            for _ in range(3):
                E.right_click(log, pointer, at, AWAY)
                if "mode %d (was %d" % (BASE, mode) in E.log_since(log, mark):
                    break
            after(name)
    finally:
        probe.close()
    return bad


# The paged CT: slices of BANDS bands, band b lit where bit b of the
# slice's number is set; six of the site's pages of 4 x 4 cells, so that
# the wheel and the keys end on the same last page.
SERIES_STUDY = "1.2.7410.162.1"
SLICES, BANDS, ROWS, COLUMNS = 96, 8, 48, 64
NOTCHES, PRESSES, APART = 30, 30, 0.25


def series_files(folder):
    """The CT series' files in a folder of their own: the first by
    dump2dcm, the others its copies by pydicom with their own instance,
    number, place and bands."""
    os.makedirs(folder)
    first = E.dicom_file(folder, "slice-000", bands(0), lambda text, raw: E.write_slice_dump(
        text, raw, SERIES_STUDY + ".1.1", 1, SERIES_STUDY, SERIES_STUDY + ".1", "E2E^PAGES", "E2E-162", "ACC-162",
        "20240112", COLUMNS, ROWS))
    ds = pydicom.dcmread(first)
    for n in range(1, SLICES):
        ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = "%s.1.%d" % (SERIES_STUDY, n + 1)
        ds.InstanceNumber = n + 1
        ds.ImagePositionPatient = [0, 0, n]
        ds.PixelData = bands(n).astype("<u2").tobytes()
        ds.save_as(os.path.join(folder, "slice-%03d.dcm" % n))


def bands(n):
    """Slice n's stored values: HU -100, 150 more in the bands of its bits."""
    band = np.arange(ROWS) * BANDS // ROWS
    lit = (n >> band) & 1
    return np.repeat((924 + 150 * lit)[:, None], COLUMNS, axis=1)


def slice_shown(grey, picture):
    """The slice number the picture's bands give in the grab, or None."""
    top, left, bottom, right = picture
    h = (bottom - top) / float(BANDS)
    xs = slice(left + (right - left) * 3 // 10, left + (right - left) * 7 // 10)
    n = 0
    for b in range(BANDS):
        row = int(top + h * (b + 0.5))
        v = float(np.median(grey[row, xs]))
        if v > 100:
            n |= 1 << b
        elif not 20 < v < 60:
            return None
    return n


def logged_first(log, mark, cells):
    """The number of the image the station last set up in the series' first
    cell since mark, or None."""
    x0, y0 = cells[0][:2]
    found = None
    for m in re.finditer(r": image %s\.1\.(\d+) on screen 0 in format \d+ at (-?\d+), (-?\d+) "
                         % re.escape(SERIES_STUDY), E.log_since(log, mark)):
        if (int(m.group(2)), int(m.group(3))) == (x0, y0):
            found = int(m.group(1)) - 1
    return found


def cells_of(log, mark):
    """Every cell the series was set up in since mark, top-left first."""
    return sorted({tuple(int(v) for v in m.groups()) for m in re.finditer(
        r": image %s\.1\.\d+ on screen 0 in format \d+ at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
        % re.escape(SERIES_STUDY), E.log_since(log, mark))}, key=lambda c: (c[1], c[0]))


def paging_faults(site, ct):
    """The series shown over the CT's cell ct while window level's drag
    holds the pointer there, then paged."""
    s, log, pointer = site.s, site.log, site.pointer
    folder = os.path.join(site.folder, "pages")
    series_files(folder)
    x, y, w, h = ct
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(log, E.MODE_LINE % (DRAG, BASE), mark)
    mark = os.path.getsize(log)
    s.show(os.path.relpath(folder, site.folder))
    first = SERIES_STUDY + ".1.1"
    cell = E.until(lambda: E.cell_box(log, mark, first), lambda c: c is not None, seconds=60)
    if cell is None:
        return ["the paged CT was given no cell"], None
    bad = []
    # The drag's cell went with the CT: so did the hold on the pointer.
    probe = grab_probe(site.display)
    try:
        if E.until(probe.held, lambda held: not held, seconds=5):
            bad.append("the station still holds the pointer after the CT under window level's drag went")
    finally:
        probe.close()
    cells = cells_of(log, mark)
    x, y, w, h = cells[0]
    pointer.move(x + w // 2, y + h // 2)
    grey = E.until(lambda: s.grab("site-input-pages-start"), lambda g: E.lit_box(g, cells[0]) is not None)
    picture = E.lit_box(grey, cells[0])
    if picture is None:
        return bad + ["the paged CT's first cell shows no picture"], None
    print("e2e_site_input: the paged CT in %d cells, the first at %s, its picture %s" % (len(cells), cells[0],
                                                                                      picture), flush=True)
    shown = slice_shown(grey, picture)
    if shown != 0:
        return bad + ["the paged CT's first cell shows slice %s at the start, not 0" % shown], None
    # Each step one page of the cells' count: forward to the last page and
    # back, again and again, so that every step shows a page unlike the
    # one before.
    page = len(cells_of(log, mark))
    last = SLICES - page
    run = -(-last // page)
    wheel = [("notch forward", 1, lambda: (pointer.button(4, 1), pointer.button(4, 0)))] * run + \
        [("notch back", -1, lambda: (pointer.button(5, 1), pointer.button(5, 0)))] * run
    keys = [("Page Down", 1, lambda: pointer.keys("Next"))] * run + \
        [("Page Up", -1, lambda: pointer.keys("Prior"))] * run
    steps = (wheel * NOTCHES)[:NOTCHES] + (keys * PRESSES)[:PRESSES]
    missed = []
    now = 0
    for k, (name, direction, act) in enumerate(steps, 1):
        now = min(max(now + page * (1 if direction > 0 else -1), 0), last)
        at = os.path.getsize(log)
        started = time.monotonic()
        act()
        # A grab under load takes a second or more, and the first may start
        # before the page comes: the cap is for a page that never comes.
        got = E.until(lambda: slice_shown(s.grab("site-input-pages"), picture), lambda n: n == now, seconds=10)
        logged = logged_first(log, at, cells)
        if got != now or logged != now:
            missed.append("%s (step %d): slice %s shown, %s logged, not %d" % (name, k, got, logged, now))
        time.sleep(max(0.0, APART - (time.monotonic() - started)))
    if missed:
        bad.append("of %d wheel notches and %d Page Down and Page Up presses %d did not show their page: %s"
                   % (NOTCHES, PRESSES, len(missed), "; ".join(missed[:8])))
    return bad, cells[0]


# The CT's stored values and the station's rule for its window's ratios:
# 12 bits under the rescale -1024, the range's ends and span.
LOWEST, SPAN = -1024, 4095
CAPTION = r"win_lev_interface::refresh_screen_image: W (-?\d+) : L (-?\d+)"


def monitor(site):
    """Screen 0's area in main-window client pixels: the one monitor, the
    whole X screen, which the main window fills from its origin."""
    w, h = (int(v) for v in xdotool(site, "getdisplaygeometry").split())
    return 0, 0, w, h


def place_of(area, window):
    """Where the station's rule puts the pointer for a window (width,
    level): the width's ratio across the area, the level's down it."""
    left, top, width, height = area
    w = min(max(window[0] / float(SPAN), 0.0001), 0.9999)
    c = min(max((window[1] - LOWEST) / float(SPAN), 0.0001), 0.9999)
    return int(left + width * w), int(top + height * (1.0 - c))


def window_of(area, place):
    """The window (width, level) the station's rule gives a pointer place."""
    left, top, width, height = area
    w = min(max((place[0] - left) / float(width), 0.0001), 0.9999)
    c = min(max(1.0 - (place[1] - top) / float(height), 0.0001), 0.9999)
    return int(w * SPAN + 0.5), int(round(c * SPAN + LOWEST))


def last_window(log, mark):
    found = re.findall(CAPTION, E.log_since(log, mark))
    return (int(found[-1][0]), int(found[-1][1])) if found else None


def xdotool(site, *words):
    return E.run(["xdotool"] + list(words), env=site.env)


def pointer_at(site):
    out = xdotool(site, "getmouselocation", "--shell")
    return int(re.search(r"X=(\d+)", out).group(1)), int(re.search(r"Y=(\d+)", out).group(1))


def window_level_faults(site, cell, before):
    """A click starts window level at the window's place, 3 px moves step
    it, a second click keeps it; before, the window the cell shows."""
    log, pointer = site.log, site.pointer
    x, y, w, h = cell
    at = (x + w // 2, y + h // 2)
    bad = []
    pointer.move(*at)
    mark = os.path.getsize(log)
    pointer.click(*at)
    E.wait_for_line(log, E.MODE_LINE % (DRAG, BASE), mark)
    area = monitor(site)
    want = place_of(area, before)
    landed = E.until(lambda: pointer_at(site), lambda p: p == want, seconds=5)
    print("e2e_site_input: window %s: the click at %s warped the pointer to %s, the rule gives %s"
          % (before, at, landed, want), flush=True)
    if landed != want:
        bad.append("window level of %s put the pointer at %s, not the window's place %s" % (before, landed, want))
    now = landed
    for dx, dy in ((3, 0), (3, 0), (0, 3), (0, 3), (-3, -3)):
        mark = os.path.getsize(log)
        xdotool(site, "mousemove_relative", "--", str(dx), str(dy))
        now = (now[0] + dx, now[1] + dy)
        expect = window_of(area, now)
        got = E.until(lambda: last_window(log, mark), lambda v: v == expect, seconds=5)
        if got != expect:
            bad.append("a move of %+d, %+d px to %s gave the window %s, not %s" % (dx, dy, now, got, expect))
    site.s.rgb("input-window-level")
    kept = window_of(area, now)
    mark = os.path.getsize(log)
    pointer.button(1, 1)
    pointer.button(1, 0)
    E.wait_for_line(log, E.MODE_LINE % (BASE, DRAG), mark)
    back = E.until(lambda: pointer_at(site), lambda p: p == at, seconds=5)
    if back != at:
        bad.append("the second click left the pointer at %s, not back at the first click's %s" % (back, at))
    again = [(int(a), int(b)) for a, b in re.findall(CAPTION, E.log_since(log, mark))]
    if again and again[-1] != kept:
        bad.append("the second click left the window %s, not the %s it kept" % (again[-1], kept))
    # A paging drag: pressed, moved past the press box, released; its
    # release starts no window level, and the pointer stays where it was.
    mark = os.path.getsize(log)
    pointer.move(*at)
    pointer.button(1, 1)
    for k in range(1, 5):
        pointer.move(at[0], at[1] + 12 * k)
        time.sleep(0.1)
    pointer.button(1, 0)
    # The release is window level's to refuse, or to take as a click.
    E.until(lambda: E.log_since(log, mark), lambda t: "release after drag paging" in t or
            E.MODE_LINE % (DRAG, BASE) in t, seconds=10)
    if E.MODE_LINE % (DRAG, BASE) in E.log_since(log, mark):
        bad.append("a paging drag's release started window level")
        mark = os.path.getsize(log)
        E.right_click(log, pointer, at, AWAY)
    if last_window(log, mark) is not None:
        bad.append("a paging drag's release set the window %s" % (last_window(log, mark),))
    if pointer_at(site) != (at[0], at[1] + 48):
        bad.append("a paging drag's release moved the pointer to %s" % (pointer_at(site),))
    return bad


def checks(site, cell, box):
    bad = []
    paged = []

    def paging():
        faults, first = paging_faults(site, cell)
        paged.append(first)
        return faults

    def window_level():
        # On the paged CT's first cell, at its header's window.
        return window_level_faults(site, paged[0], (400, 40)) if paged[0] else []

    for name, step in (("right clicks", lambda: right_click_faults(site, cell)), ("paging", paging),
                       ("window level", window_level)):
        started = time.monotonic()
        faults = step()
        print("e2e_site_input: %s (%.1f s): %s" % (name, time.monotonic() - started,
                                                    "; ".join(faults) if faults else "as they should"), flush=True)
        bad += faults
    return bad
