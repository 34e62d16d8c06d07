"""The markup tools on the running station, reached by the user's main
toolbar (caliper 2015, rectangle 2051, eraser 2023, handle edit 2050 and the
scope button 2400) through real X input, on a CT series of two 256 x 256
images (pixel spacing 0.5\\0.5) shown at stored size: a caliper drawn by
click, move and click; a rectangle drawn, its far corner dragged by its
handle, the edit ended and the tool left by right clicks; a second caliper
drawn and erased; the series scope set and a third caliper drawn, which the
series' other image takes too; the first caliper's end dragged in the handle
edit mode. The grab of each cell against dcm2pnm's picture: the changed
pixels lie along Pillow's segments of the shapes expected at the cell's
origin, covering them."""
import os
import re
import time

import numpy as np
from PIL import Image, ImageDraw

import e2e as E

USER = "e2e_markup"
STUDY = "1.2.7410.138.1"
SIDE = 256
BUTTONS = (2015, 2051, 2023, 2050, 2400)
MODES = {2015: 14, 2051: 45, 2023: 18, 2050: 44}
SELECT = "markup_base_dialog_class::image_left_up: select of mode %d done on cell"
HANDLES = "markup_editable_dialog_class::image_left_up: handles of mode 45 shown on cell"


def sop(n):
    return "%s.1.%d" % (STUDY, n + 1)


def write_study(folder):
    """The two images, each a dark texture of its own (under the window's
    middle, so that the shapes' light pixels stand out): their paths."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    rng = np.random.RandomState(138)
    for n in range(2):
        raw, dump = os.path.join(folder, "m.raw"), os.path.join(folder, "m.dump")
        # Noise, so that the picture lies in the grab at one place alone.
        with open(raw, "wb") as f:
            f.write((870 + rng.randint(0, 120, size=(SIDE, SIDE))).astype("<u2").tobytes())
        with open(dump, "w") as f:
            f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =CTImageStorage
(0008,0018) UI {sop(n)}
(0008,0020) DA [20240102]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-138]
(0008,0060) CS [CT]
(0010,0010) PN [E2E^MARKUP]
(0010,0020) LO [E2E-138]
(0020,000d) UI {STUDY}
(0020,000e) UI {STUDY}.1
(0020,0011) IS [1]
(0020,0013) IS [{n + 1}]
(0020,0032) DS [0\\0\\{5 * n}]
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
        path = os.path.join(folder, "m%d.dcm" % n)
        E.run(["dump2dcm", dump, path])
        os.remove(raw)
        os.remove(dump)
        paths.append(path)
    return paths


def seed(s):
    """The tools' user (seeded with the rights of the five buttons at the
    run's start) takes the first user's CT settings, shown at stored size two
    images side by side."""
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
    print("e2e: the markup tools: " + ("; ".join(bad) if bad else "as Pillow's shapes"), flush=True)
    return bad


def segments_mask(shape, segments):
    """Pillow's one-pixel segments at stored pixels, as a boolean array."""
    picture = Image.new("L", (shape[1], shape[0]), 0)
    draw = ImageDraw.Draw(picture)
    for a, b in segments:
        draw.line([a, b], fill=255, width=1)
    return np.asarray(picture) > 0


def grow(mask, r):
    out = mask.copy()
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            out |= np.roll(np.roll(mask, dy, axis=0), dx, axis=1)
    return out


def labels_mask(shape, segments, boxes):
    """Where the shapes' labels and end marks go: a disk of 10 pixels about
    each segment's ends, and the inside of each box (the region's values)."""
    picture = Image.new("L", (shape[1], shape[0]), 0)
    draw = ImageDraw.Draw(picture)
    for a, b in segments:
        for x, y in (a, b):
            draw.ellipse([x - 10, y - 10, x + 10, y + 10], fill=255)
    for (x0, y0), (x1, y1) in boxes:
        draw.rectangle([min(x0, x1) + 2, min(y0, y1) + 2, max(x0, x1) - 2, max(y0, y1) - 2], fill=255)
    return np.asarray(picture) > 0


def shape_faults(label, cell, want, segments, boxes=()):
    """The cell's changed pixels (more than two levels off dcm2pnm's) against
    the segments: those within 6 of a segment, labels masked, lie within 1
    of one, and the changed pixels cover 95 % of the segments' pixels."""
    expected = segments_mask(cell.shape, segments)
    changed = np.abs(cell - want) > 2
    covered = float(np.mean(grow(changed, 1)[expected])) if expected.any() else 1.0
    counted = changed & grow(expected, 6) & ~labels_mask(cell.shape, segments, boxes)
    inside = float(np.mean(grow(expected, 1)[counted])) if counted.any() else 0.0
    faults = []
    if covered < 0.95:
        # Which segments lack their pixels, for the next look.
        each = ", ".join("%s-%s %.2f" % (a, b, float(np.mean(grow(changed, 1)[m])) if m.any() else 1.0)
                         for (a, b), m in ((seg, segments_mask(cell.shape, [seg])) for seg in segments))
        faults.append("%s: only %.3f of Pillow's segment pixels are drawn (%s)" % (label, covered, each))
    if inside < 0.95:
        stray = counted & ~grow(expected, 1)
        ys, xs = np.nonzero(stray)
        faults.append("%s: only %.3f of the drawn pixels lie within 1 of Pillow's segments (the others within "
                      "x %d-%d, y %d-%d)" % (label, inside, xs.min(), xs.max(), ys.min(), ys.max()))
    print("e2e: the markup tools, %s: %.3f of the segments drawn, %.3f of the drawn pixels on them"
          % (label, covered, inside), flush=True)
    return faults


def reached(log, at, point, again=None, seconds=30, pointer=None, target=None):
    """Whether the last edit motion logged after at lies within 3 canvas
    pixels of point (the canvas may lie a border inside the cell) while the
    pointer rests on target. again() moves the pointer there anew every two
    seconds: the handle's warp, sent when the press took the handle, may
    reach the server after the drag's moves and take the pointer, and so the
    handle, back to where it was; a release then would leave the shape as it
    was."""
    end = time.time() + seconds
    nudge = time.time() + 2
    while time.time() < end:
        motions = re.findall(r"perform_markup_motion: edit motion at (-?\d+), (-?\d+)", E.log_since(log, at))
        if motions and abs(int(motions[-1][0]) - point[0]) <= 3 and abs(int(motions[-1][1]) - point[1]) <= 3:
            if pointer is None or pointer.position() == tuple(target):
                return True
        if again and time.time() > nudge:
            again()
            nudge = time.time() + 2
        time.sleep(0.05)
    return False


def run_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "markup")
    paths = write_study(folder)
    wants = [s.oracle(p, 40, 400) for p in paths]
    s.db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the markup study")
    if fault:
        return [fault]
    for n in (0, 1):
        E.wait_for_line(log, ": image %s on screen 0 in format" % sop(n), mark)
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]
    end = time.time() + 30
    while True:
        picture = E.grey_grab(s, "markup-shown")
        at = [E.locate(picture, w) for w in wants]
        if None not in at or time.time() > end:
            break
        time.sleep(0.2)
    if None in at:
        return ["the markup study's images are not shown at stored size as dcm2pnm renders them (%s)" % at]
    (y0, x0), (y1, x1) = at
    # Canvas points are the cell's window's: the first cell's corner.
    box = E.cell_box(log, mark, sop(0))
    if not box:
        return ["the markup study's first cell was not set up"]

    def on(p, n=0):
        """The root-window point over stored pixel p of image n."""
        return p[0] + (x0 if n == 0 else x1), p[1] + (y0 if n == 0 else y1)

    def press(feature):
        x, y, w, h = buttons[(feature, 0)]
        at = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        if feature in MODES:
            E.wait_for_line(log, "image_controller_class::set_current_mode: mode %d " % MODES[feature], at)
        else:
            E.wait_for_line(log, "set_display_state_for_button: global scope 1", at)

    def click(p, line, n=0):
        at = os.path.getsize(log)
        pointer.click(*on(p, n))
        return E.wait_for_line(log, line, at)

    def draw(a, b, mode, n=0):
        click(a, SELECT % mode, n)
        for k in range(1, 5):
            pointer.move(*on((a[0] + (b[0] - a[0]) * k // 4, a[1] + (b[1] - a[1]) * k // 4), n))
        click(b, SELECT % mode, n)

    def right(mode=None):
        at = os.path.getsize(log)
        pointer.button(3, True)
        pointer.button(3, False)
        if mode is not None:
            E.wait_for_line(log, E.BASE_MODE_LINE % (1, mode), at)
        else:
            E.wait_for_line(log, "markup_base_dialog_class", at)
        # A release that the base mode takes brings the context toolbar to
        # the pointer: it hides once the pointer leaves it, so that the next
        # click finds the cell under it.
        time.sleep(0.3)
        if "display_context_toolbar: button" in E.log_since(log, at):
            pointer.move(*on((5, 5)))
            E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", at)

    bad = []
    # A caliper.
    c1 = ((40, 60), (200, 60))
    press(2015)
    draw(c1[0], c1[1], 14)
    pointer.move(*on((10, 240)))
    right(14)
    # A rectangle, its far corner then dragged from (150, 200) to (170, 220).
    r0, r1, r2 = (60, 120), (150, 200), (170, 220)
    press(2051)
    click(r0, SELECT % 45)
    for k in range(1, 5):
        pointer.move(*on((r0[0] + (r1[0] - r0[0]) * k // 4, r0[1] + (r1[1] - r0[1]) * k // 4)))
    at = os.path.getsize(log)
    pointer.click(*on(r1))
    E.wait_for_line(log, HANDLES, at)
    # Past the double-click time: the press must start a drag, not be the
    # completing click's second one.
    time.sleep(0.7)
    pointer.move(*on(r1))
    at = os.path.getsize(log)
    pointer.button(1, True)
    # The first move takes the handle and puts the pointer on it; the
    # release waits for the move that reached the new corner.
    pointer.move(*on((r1[0] + 2, r1[1] + 2)))
    E.wait_for_line(log, "find_and_warp_to_closest_handle: rectangle item found", at)
    for k in range(1, 5):
        pointer.move(*on((r1[0] + (r2[0] - r1[0]) * k // 4, r1[1] + (r2[1] - r1[1]) * k // 4)))
    cx, cy = on(r2)
    if not reached(log, at, (cx - box[0], cy - box[1]), lambda: pointer.move(*on(r2)), pointer=pointer,
                   target=on(r2)):
        return ["the rectangle's corner drag never reached its end"]
    at = os.path.getsize(log)
    pointer.button(1, False)
    E.wait_for_line(log, HANDLES, at)
    # The first right click ends the edit, the second leaves the tool.
    at = os.path.getsize(log)
    pointer.button(3, True)
    pointer.button(3, False)
    pointer.button(3, True)
    pointer.button(3, False)
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 45), at)
    # A second caliper, then erased: the eraser's first click offers the
    # handles of the three captions, the second erases the nearest.
    c2 = ((40, 235), (120, 235))
    press(2015)
    draw(c2[0], c2[1], 14)
    right(14)
    press(2023)
    click((121, 236), SELECT % 18)
    click((121, 236), SELECT % 18)
    right(18)
    # The series scope, and a third caliper, copied to the other image.
    c3 = ((30, 20), (100, 100))
    press(2015)
    press(2400)
    draw(c3[0], c3[1], 14)
    right(14)
    # The handle edit mode: a click shows the handles of the user's
    # captions, the first caliper's end is dragged from (200, 60).
    e0, e1 = (200, 60), (215, 75)
    press(2050)
    click(e0, SELECT % 44)
    time.sleep(0.7)
    pointer.move(*on(e0))
    at = os.path.getsize(log)
    pointer.button(1, True)
    pointer.move(*on((e0[0] + 2, e0[1] + 2)))
    E.wait_for_line(log, "display_markup_class::find_and_warp_to_closest_handle: ", at)
    for k in range(1, 5):
        pointer.move(*on((e0[0] + (e1[0] - e0[0]) * k // 4, e0[1] + (e1[1] - e0[1]) * k // 4)))
    cx, cy = on(e1)
    if not reached(log, at, (cx - box[0], cy - box[1]), lambda: pointer.move(*on(e1)), pointer=pointer,
                   target=on(e1)):
        return ["the caliper's end drag in the edit mode never reached its end"]
    at = os.path.getsize(log)
    pointer.button(1, False)
    E.wait_for_line(log, SELECT % 44, at)
    right(44)
    c1 = (c1[0], e1)
    pointer.move(*on((5, 5)))

    rectangle = [(r0, (r2[0], r0[1])), ((r2[0], r0[1]), r2), (r2, (r0[0], r2[1])), ((r0[0], r2[1]), r0)]
    # A loaded station may hold two grabs alike before its last repaint:
    # the shapes are grabbed again until they are drawn, a quarter minute at most.
    end = time.time() + 15
    while True:
        picture = E.grey_grab(s, "markup-drawn")
        first = picture[y0:y0 + SIDE, x0:x0 + SIDE]
        second = picture[y1:y1 + SIDE, x1:x1 + SIDE]
        shapes = shape_faults("image 1 (two calipers and the rectangle)", first, wants[0], [c1, c3] + rectangle,
                              [(r0, r2)])
        shapes += shape_faults("image 2 (the third caliper's copy)", second, wants[1], [c3])
        if not shapes or time.time() > end:
            break
        time.sleep(0.5)
    bad += shapes
    # The erased caliper left nothing along its line.
    gone = segments_mask(first.shape, [c2]) & ~grow(segments_mask(first.shape, [c1, c3] + rectangle), 3)
    if gone.any() and float(np.mean((np.abs(first - wants[0]) > 2)[gone])) > 0.05:
        bad.append("the erased caliper is still drawn")
    return bad
