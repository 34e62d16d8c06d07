"""The rectangle region tools on the running station, reached by the user's
main toolbar (magnify rectangle 2212, histogram equalisation 2195) through
real X input, on one 256 x 256 CT shown at stored size: a 2:1 rectangle drawn
(click, move, click) zooms the cell, which then equals numpy's nearest
resampling of dcm2pnm's picture at the factor and centre the rectangle gives;
a left drag pans; the middle click gives the stored size back; an equalising
rectangle makes the cell follow numpy's cumulative mapping of the stored
values in it."""
import os
import time

import numpy as np

import e2e as E

USER = "e2e_histogram"
STUDY = "1.2.7410.141.1"
SOP = STUDY + ".1.1"
SIDE = 256
BUTTONS = (2212, 2195)
MODES = {2212: 81, 2195: 58}
SELECT = "markup_base_dialog_class::image_left_up: select of mode %d done on cell"
MAGNIFIED = "markup_magnify_rectangle_dialog_class::image_left_up: magnified cell"
PAN_ENDED = "markup_magnify_rectangle_dialog_class::image_left_up: pan ended on cell"
RESET = "markup_magnify_rectangle_dialog_class::image_middle_up: magnification reset"
EQUALISED = "markup_histogram_eq_dialog_class::image_left_up: equalised cell"


def write_image(folder):
    """A smooth picture (so that how a zoom interpolates hardly matters) of
    values skewed toward the dark end (so that an equalising mapping differs
    from the window's line), in the window's range: its path and stored
    values."""
    os.makedirs(folder, exist_ok=True)
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.float64)
    t = 0.5 + 0.3 * np.sin(x / 19.0) * np.cos(y / 27.0) + 0.2 * (x + y) / (2.0 * SIDE)
    values = (860 + 220 * np.clip(t, 0, 1) ** 3).round().astype("<u2")
    raw, dump = os.path.join(folder, "h.raw"), os.path.join(folder, "h.dump")
    with open(raw, "wb") as f:
        f.write(values.tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {SOP}
(0008,0020) DA [20240103]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-141]
(0008,0060) CS [CT]
(0010,0010) PN [E2E^HISTOGRAM]
(0010,0020) LO [E2E-141]
(0020,000d) UI {STUDY}
(0020,000e) UI {STUDY}.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0020,0032) DS [0\\0\\0]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {SIDE}
(0028,0011) US {SIDE}
(0028,0030) DS [0.5\\0.5]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40]
(0028,1051) DS [400]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(7fe0,0010) OW ={raw}
""")
    path = os.path.join(folder, "h.dcm")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path, values.astype(np.int64)


def seed(s):
    """The user takes the first user's CT settings at stored size."""
    db = s.db
    if db.query("select 1 from norva_display_modality_config where user_id = '%s'" % USER):
        return
    rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
            "series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax")
    db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, max_scale_factor, "
               "%s) select ?, ?, 1, '1', %s from norva_display_modality_config where user_id = 'system' and "
               "modality = 'CT'" % (rest, rest), (USER, str(E.SIDE_BY_SIDE_FORMAT)))


def checks(s, listener, pointer):
    """The faults found, each a line. The main toolbar's rows are given
    back after them."""
    E.set_main_toolbar(s.db, BUTTONS)
    seed(s)
    bad = run_checks(s, listener, pointer)
    print("e2e: the rectangle region tools: " + ("; ".join(bad) if bad else "as numpy's resampling and mapping"),
          flush=True)
    return bad


def magnified_share(cell, want, level, centre):
    """The best share, over the few placements of a pixel's centre a
    renderer may take, of the cell's pixels (those over the image) within
    two levels of numpy's bilinear resampling of want about centre."""
    h, w = cell.shape
    v, u = np.mgrid[0:h, 0:w].astype(np.float64)
    picture = want.astype(np.float64)
    top_y, top_x = want.shape[0] - 1, want.shape[1] - 1
    best = 0.0
    for origin in (0.0, 0.5):
        for shift in (-0.5, 0.0):
            sx = centre[0] + (u + origin - w / 2.0) / level + shift
            sy = centre[1] + (v + origin - h / 2.0) / level + shift
            inside = (sx >= 0) & (sy >= 0) & (sx < top_x) & (sy < top_y)
            if inside.sum() < 0.5 * h * w:
                continue
            x0, y0 = np.floor(sx[inside]).astype(np.int64), np.floor(sy[inside]).astype(np.int64)
            fx, fy = sx[inside] - x0, sy[inside] - y0
            resampled = (picture[y0, x0] * (1 - fx) * (1 - fy) + picture[y0, x0 + 1] * fx * (1 - fy) +
                         picture[y0 + 1, x0] * (1 - fx) * fy + picture[y0 + 1, x0 + 1] * fx * fy)
            ok = np.abs(cell[inside] - np.round(resampled)) <= 2
            best = max(best, float(np.mean(ok)))
    return best


def run_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "histogram")
    path, stored = write_image(folder)
    want = s.oracle(path, 40, 400)
    s.db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the histogram study")
    if fault:
        return [fault]
    E.wait_for_line(log, ": image %s on screen 0 in format" % SOP, mark)
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]

    def shown(name):
        end = time.time() + 30
        while True:
            picture = E.grey_grab(s, name)
            at = E.locate(picture, want)
            if at is not None or time.time() > end:
                return picture, at

    picture, at = shown("histogram-shown")
    if at is None:
        return ["the histogram study's image is not shown at stored size as dcm2pnm renders it"]
    y0, x0 = at
    box = E.cell_box(log, mark, SOP)
    if not box:
        return ["the histogram study's cell was not set up"]

    def on(p):
        return p[0] + x0, p[1] + y0

    def press(feature):
        x, y, w, h = buttons[(feature, 0)]
        at = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % MODES[feature], at)

    def rectangle(a, b, mode, done):
        at = os.path.getsize(log)
        pointer.click(*on(a))
        E.wait_for_line(log, SELECT % mode, at)
        for k in range(1, 5):
            pointer.move(*on((a[0] + (b[0] - a[0]) * k // 4, a[1] + (b[1] - a[1]) * k // 4)))
        at = os.path.getsize(log)
        pointer.click(*on(b))
        return E.wait_for_line(log, done, at)

    bad = []
    # The magnify rectangle: 2:1, so the width ratio wins in a square-ish
    # cell; its centre (128, 112).
    a, b = (64, 80), (192, 144)
    press(2212)
    time.sleep(0.7)
    rectangle(a, b, 81, MAGNIFIED)
    bx, by, bw, bh = box
    level = min(bw / abs(b[0] - a[0]), bh / abs(b[1] - a[1]))
    centre = (int((a[0] + b[0]) * 0.5), int((a[1] + b[1]) * 0.5))
    pointer.move(bx + bw - 2, by + bh - 2)
    zoomed = E.grey_grab(s, "histogram-magnified")[by:by + bh, bx:bx + bw]
    share = magnified_share(zoomed, want, level, centre)
    print("e2e: the magnify rectangle: factor %.3f about %s, %.4f of the cell as numpy's resampling"
          % (level, centre, share), flush=True)
    if share < 0.99:
        bad.append("the magnified cell matches numpy's resampling at %.3f about %s in only %.4f of its pixels"
                   % (level, centre, share))
    # A left drag pans: the picture moves, no rectangle is drawn.
    time.sleep(0.7)
    start = (bx + bw // 2, by + bh // 2)
    pointer.move(*start)
    at = os.path.getsize(log)
    pointer.button(1, True)
    E.wait_for_line(log, "pan starts at %d, %d" % (start[0] - bx, start[1] - by), at)
    # Each move waited for: the pan moves by the steps after the first.
    for k in range(1, 6):
        pointer.move(start[0] + 8 * k, start[1] + 5 * k)
        E.wait_for_line(log, "pan to %d, %d (pressed 1)" % (start[0] + 8 * k - bx, start[1] + 5 * k - by), at)
    pointer.button(1, False)
    E.wait_for_line(log, PAN_ENDED, at)
    panned = E.grey_grab(s, "histogram-panned")[by:by + bh, bx:bx + bw]
    if float(np.mean(np.abs(panned - zoomed) > 2)) < 0.2:
        bad.append("the left drag after the zoom did not move the picture")
    # The middle click gives the stored size back.
    at = os.path.getsize(log)
    pointer.button(2, True)
    pointer.button(2, False)
    E.wait_for_line(log, RESET, at)
    picture, back = shown("histogram-reset")
    if back is None:
        return bad + ["the middle click did not give the stored size back"]
    y0, x0 = back
    # The equalising rectangle: the cell then follows numpy's cumulative
    # mapping of the region's stored values.
    pointer.button(3, True)
    pointer.button(3, False)
    press(2195)
    time.sleep(0.7)
    e0, e1 = (40, 50), (200, 210)
    rectangle(e0, e1, 58, EQUALISED)
    pointer.move(x0 + SIDE + 20, y0 + 5)
    end = time.time() + 20
    while True:
        equalised = E.grey_grab(s, "histogram-equalised")[y0:y0 + SIDE, x0:x0 + SIDE]
        if float(np.mean(np.abs(equalised - want) > 2)) > 0.3 or time.time() > end:
            break
        time.sleep(0.2)
    region = stored[e0[1]:e1[1], e0[0]:e1[0]]
    counts, edges = np.histogram(region, bins=np.arange(region.min(), region.max() + 2))
    cdf = np.cumsum(counts) / float(region.size)
    inside = (stored >= region.min()) & (stored <= region.max())
    mapped = cdf[np.clip(stored - region.min(), 0, len(cdf) - 1)]
    grey = equalised[inside].astype(np.float64)
    corr = float(np.corrcoef(grey, mapped[inside])[0, 1])
    before = float(np.corrcoef(want[inside].astype(np.float64), mapped[inside])[0, 1])
    print("e2e: the histogram equalisation: correlation with numpy's cumulative mapping %.4f (before %.4f)"
          % (corr, before), flush=True)
    if not corr > 0.98 or not corr > before:
        bad.append("the equalised cell follows numpy's cumulative mapping only to %.4f (before %.4f)"
                   % (corr, before))
    pointer.button(3, True)
    pointer.button(3, False)
    return bad
