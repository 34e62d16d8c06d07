"""The histogram of a drawn region on run.sh's seeded site (e2e_site.py
--scenario hist): with the CT that `run.sh show` stored on the screen, a
right click brings the context toolbar, whose histogram button (2234) starts
the tool; a rectangle drawn on the CT by two clicks opens the histogram
window. Its bars, measured in the grab, are numpy's histogram (edges five
apart) of the same region of the file's rescaled values (pydicom), on the
count scale the window logs; the two markers are dragged to new values by
real X input and Apply pressed. The station then shows the CT at the window
the markers picked, as dcm2pnm renders it at that centre and width (within
one level); an undo (2180) gives the cell before back.
The grabs go to the picture folder as e2e-site-hist-*.png."""
import os
import re
import time

import numpy as np
import pydicom

import e2e as E

MODE = 108
BUTTON = 2234
SELECT = "markup_base_dialog_class::image_left_up: select of mode %d done on cell" % MODE
POINTS = "histogram_dialog_class_nt::image_left_up: original points:"
PLOT = "histogram_control::show: plot at"
APPLIED = "histogram_dialog_class_nt::OnHistogramValues: window "
BAR = (52, 101, 164)
# The region's corners in stored pixels.
CORNERS = (6, 5), (55, 41)


def tools():
    return E.scenario("site_tools")


def plot_line(text):
    m = re.findall(re.escape(PLOT) + r" (-?\d+), (-?\d+) \((\d+) x (\d+)\): (\d+) bars of (\d+) values from (-?\d+), "
                   r"(\d+) pixels each, counts to (\d+)", text)
    if not m:
        return None
    x, y, w, h, n, step, first, width, top = (int(v) for v in m[-1])
    return dict(x=x, y=y, w=w, h=h, n=n, step=step, first=first, width=width, top=top)


def placed(text, label):
    m = re.findall(r"histogram_control::show: %s at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % label, text)
    return tuple(int(v) for v in m[-1]) if m else None


def region_values(path, text):
    """The rescaled values of the region the station took from the drawn
    corners (ordered, truncated toward zero, as wide as their distance):
    pydicom's reading of the file, as the tool hands them (below -2048 left
    out)."""
    m = re.findall(re.escape(POINTS) + r"\s+x1 (\S+) y1 (\S+) x2 (\S+) y2 (\S+)", text)
    if not m:
        return None, None
    x1, y1, x2, y2 = (float(v) for v in m[-1])
    x, y = int(min(x1, x2)), int(min(y1, y2))
    w, h = int(abs(x2 - x1)), int(abs(y2 - y1))
    ds = pydicom.dcmread(path)
    stored = ds.pixel_array.astype(np.float64)[y:y + h, x:x + w]
    slope, intercept = float(getattr(ds, "RescaleSlope", 1)), float(getattr(ds, "RescaleIntercept", 0))
    rescaled = np.trunc(intercept + stored * slope).astype(np.int64).ravel()
    return rescaled[rescaled > -2048], (x, y, w, h)


def numpy_bars(values):
    """numpy's histogram of the values over edges five apart from the
    multiple of five at or below the lowest: (first edge, counts)."""
    first = int(np.floor(values.min() / 5.0)) * 5
    counts, _ = np.histogram(values, bins=np.arange(first, values.max() + 6, 5))
    return first, counts


def drawn_heights(grab, p):
    """Each bar's height on the screen: the longest run of the bar's colour
    up from the plot's bottom over its columns (a marker may cover one)."""
    heights = []
    bottom = p["y"] + p["h"] - 1
    for i in range(p["n"]):
        best = 0
        for x in range(p["x"] + i * p["width"], p["x"] + (i + 1) * p["width"]):
            column = grab[p["y"]:bottom + 1, x][::-1]
            run = np.all(column == BAR, axis=1)
            best = max(best, int(np.argmin(run)) if not run.all() else len(run))
        heights.append(best)
    return np.array(heights)


def x_of(p, value):
    """The plot column of the value: the middle of its columns (their
    first where the middle falls short), where its marker is drawn."""
    offset = value - p["first"]
    return p["x"] + max(-(-offset * p["width"] // p["step"]), (2 * offset + 1) * p["width"] // (2 * p["step"]))


def drag_marker(site, p, start, value, name):
    """The left button pressed on the marker's column, moved and released
    on the value's: the value the window logged for the marker."""
    log, pointer = site.log, site.pointer
    y = p["y"] + p["h"] // 2
    mark = os.path.getsize(log)
    pointer.move(x_of(p, start), y)
    pointer.button(1, True)
    for k in (1, 2, 3, 4):
        pointer.move(x_of(p, start) + (x_of(p, value) - x_of(p, start)) * k // 4, y)
    pointer.button(1, False)
    E.wait_for_line(log, "histogram_control::drag: %s marker at " % name, mark)
    got = re.findall(r"histogram_control::drag: %s marker at (-?\d+)" % name, E.log_since(log, mark))
    return int(got[-1])


def centre_offsets(grab, place, want):
    """How far each stored pixel (but the edge ones) lies from dcm2pnm's
    picture want: at the nearest of the four screen pixels about its centre
    (the magnified picture's pixels straddle it), in grey levels."""
    top, left, scale = place
    rows, columns = want.shape
    i, j = np.meshgrid(np.arange(1, columns - 1), np.arange(1, rows - 1))
    cx, cy = left + scale * (i + 0.5), top + scale * (j + 0.5)
    grey = grab.mean(axis=2).round().astype(np.int32)
    off = None
    for dx in (-1, 0):
        for dy in (-1, 0):
            d = np.abs(grey[(cy + dy).astype(int), (cx + dx).astype(int)] - want[j, i])
            off = d if off is None else np.minimum(off, d)
    return off


def settled_place(grab, place, want):
    """The picture's place within a screen pixel of the one its lit edges
    give, where the cell shown at the site's window (40/400) is nearest
    dcm2pnm's picture at it."""
    top, left, scale = place
    tried = []
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            off = centre_offsets(grab, (top + dy, left + dx, scale), want)
            tried.append((int(off.max()), float(off.mean()), (top + dy, left + dx, scale)))
    return min(tried, key=lambda t: t[:2])[2]


def checks(site, cell, box):
    log, pointer, s = site.log, site.pointer, site.s
    t = tools()
    v = t.view(site)
    v.cell = E.cell_box(log, 0, v.sop)
    if not v.cell:
        return ["the CT has no cell"]
    grab = v.grab("hist-before")
    place = v.picture(grab)
    if place is None:
        return ["the CT is not on the screen"]
    before = v.cell_pixels(grab)
    place = settled_place(grab, place, s.oracle(v.path, 40, 400))
    x, y, w, h = v.cell
    # 2234 from the CT's context toolbar.
    toolbars = E.scenario("toolbars")
    buttons = toolbars.toolbar_at_right_click(log, pointer, x + w - 12, y + h - 12)
    if BUTTON not in buttons:
        return ["the CT's context toolbar holds no histogram button (%d): %s" % (BUTTON, sorted(buttons))]
    mark = os.path.getsize(log)
    toolbars.click_and_leave(log, pointer, buttons[BUTTON], t.AWAY)
    E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % MODE, mark)

    # The rectangle: a click on one corner, moves, a click on the other.
    a, b = (v.at(place, c) for c in CORNERS)
    mark = os.path.getsize(log)
    pointer.click(*a)
    E.wait_for_line(log, SELECT, mark)
    for k in (1, 2, 3):
        pointer.move(a[0] + (b[0] - a[0]) * k // 4, a[1] + (b[1] - a[1]) * k // 4)
    pointer.click(*b)
    E.wait_for_line(log, PLOT, mark)
    E.wait_for_line(log, "histogram_control::show: Cancel at", mark)
    text = E.log_since(log, mark)
    p = plot_line(text)
    apply_at = placed(text, "Apply")
    values, region = region_values(v.path, text)
    if values is None or not len(values):
        return ["the station logged no corners of the drawn region"]
    first, counts = numpy_bars(values)
    print("e2e_site_hist: region %s of %d values from %d to %d: %d bars from %d; the window drew %s"
          % (region, len(values), values.min(), values.max(), len(counts), first, p), flush=True)
    bad = []
    if p is None or apply_at is None:
        return ["the histogram window did not say where its plot and Apply lie"]
    if (p["step"], p["first"], p["n"]) != (5, first, len(counts)):
        bad.append("the window drew %d bars of %d values from %d, numpy %d bars of 5 from %d"
                   % (p["n"], p["step"], p["first"], len(counts), first))
    # The pointer rests on the plot's empty top left, over no bar.
    pointer.move(p["x"] + 2, p["y"] + 2)
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-site-hist-bars.png")).astype(np.int32)
    if not bad:
        heights = drawn_heights(grab, p)
        want = counts * p["h"] / float(p["top"])
        off = np.abs(heights - want)
        print("e2e_site_hist: bar heights at most %.2f pixels off numpy's counts on the scale (%.2f pixels a count)"
              % (off.max(), p["h"] / float(p["top"])), flush=True)
        if off.max() > 1.0:
            i = int(np.argmax(off))
            bad.append("bar %d (values %d to %d) is %d pixels high, numpy's count %d wants %.1f"
                       % (i, first + 5 * i, first + 5 * i + 4, heights[i], counts[i], want[i]))
        if counts.max() > p["top"] or p["top"] > 2 * counts.max() + 10:
            bad.append("the count scale runs to %d for a largest count of %d" % (p["top"], counts.max()))

    # The markers start at the ends of the values: dragged inward.
    lo_want = int(first + 0.3 * (values.max() - first)) // 5 * 5 + 2
    hi_want = int(first + 0.75 * (values.max() - first)) // 5 * 5 + 3
    low = drag_marker(site, p, int(values.min()), lo_want, "low")
    high = drag_marker(site, p, int(values.max()), hi_want, "high")
    per_pixel = p["step"] / float(p["width"])
    if abs(low - lo_want) > per_pixel or abs(high - hi_want) > per_pixel:
        bad.append("the markers dragged to %d and %d stopped at %d and %d" % (lo_want, hi_want, low, high))
    pointer.move(p["x"] + 2, p["y"] + 2)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-site-hist-markers.png"))
    mark = os.path.getsize(log)
    ax, ay, aw, ah = apply_at
    pointer.click(ax + aw // 2, ay + ah // 2)
    E.wait_for_line(log, "histogram_control::apply: window from %d to %d picked" % (min(low, high), max(low, high)),
                    mark)
    E.wait_for_line(log, APPLIED, mark)
    m = re.findall(re.escape(APPLIED) + r"(\d+) : (-?\d+) on cell", E.log_since(log, mark))
    lo, hi = min(low, high), max(low, high)
    centre, width = int((lo + hi) / 2), hi - lo
    if not m or (int(m[-1][0]), int(m[-1][1])) != (width, centre):
        bad.append("the station applied %s, not width %d and centre %d of %d to %d" % (m and m[-1], width, centre,
                                                                                   lo, hi))
    # The cell at the picked window, stored pixel by stored pixel, against
    # dcm2pnm's.
    want = s.oracle(v.path, centre, width)
    end = time.time() + 15
    while True:
        off = centre_offsets(v.grab("hist-windowed"), place, want)
        if off.max() <= 1 or time.time() > end:
            break
        time.sleep(0.2)
    print("e2e_site_hist: window %d to %d (centre %d, width %d): the CT at most %d levels off dcm2pnm's"
          % (lo, hi, centre, width, off.max()), flush=True)
    if off.max() > 1:
        bad.append("at the picked window %d/%d the CT is up to %d levels off dcm2pnm's picture (%.3f within one)"
                   % (centre, width, off.max(), float(np.mean(off <= 1))))

    # Back to the base mode, and the window undone.
    at = os.path.getsize(log)
    E.right_click(log, pointer, (x + 8, y + h - 8), t.AWAY)
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, MODE), at)
    site.press(2180)
    end = time.time() + 15
    while True:
        undone = v.cell_pixels(v.grab("hist-undone"))
        if np.array_equal(undone, before) or time.time() > end:
            break
        time.sleep(0.2)
    if not np.array_equal(undone, before):
        bad.append("the undo after the histogram's window left the CT unlike before (%d pixels differ)"
                   % int(np.count_nonzero(undone != before)))
    print("e2e_site_hist: " + ("; ".join(bad) if bad else "the bars as numpy's, the window as dcm2pnm's"),
          flush=True)
    return bad
