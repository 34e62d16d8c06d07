"""Cine playback on the running station, by real X input: a 12-frame MR
(frame k a ramp + 40 k, Frame Time 500 ms: 2 frames a second) of patient
E2E-130, shown for the cine user, whose main toolbar is given the cine
button 2092 and whose MR row plays at once, by the frame time, in a loop.

- A click on 2092 shows the panel at the bottom centre of the monitor and
  plays: each grab of the first cell equals dcm2pnm's +F k of the file
  within one grey level, k advancing in loop order.
- The panel's Play button, clicked, stops playing (two grabs show one
  frame); its Next frame button then shows dcm2pnm's next frame (within
  one frame: a tick may still have been due).
- Stopped, a wheel notch over the cell shows the frame before, the one
  the log names.
- The panel's individual button (27), then a click on the MR's cell, plays
  that series alone in its own row of buttons on the cell's top edge:
  grabs advance in loop order while the study's second series (6 frames)
  stands; the row's Next button stops it on the frame the log names, as
  dcm2pnm renders it. After the button again Play moves both series'
  cells (the shorter may wait on its last frame for the longer's loop).
- A second click on 2092 ends cine: the series stays paged on the frame
  the log names (a last page kept full may show it in a later cell).
The grabs go to the test's picture folder."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

W, H, FRAMES = 64, 48, 12
CENTER, WIDTH = 500, 1000
USER = "e2e_cine"
BUTTON = 2092
STUDY = "1.2.7410.130.1"
# Members 1 (live panel), 2 (playback attributes), 4 (play at once) and 19
# (the individual button, character 20) on.
FLAGS = "TTFTFFFFTFFTTFFFFFFFTFFFFFFFFF"
# The study's second series, which stands while the first plays alone.
SECOND_FRAMES = 6


def frames():
    f, y, x = np.meshgrid(np.arange(FRAMES), np.arange(H), np.arange(W), indexing="ij")
    texture = (7 * x * x + 13 * y * y + 5 * x * y) % 17
    return (4 * x + 2 * y + texture + 40 * f).astype(np.uint16)


def second_frames():
    f, y, x = np.meshgrid(np.arange(SECOND_FRAMES), np.arange(H), np.arange(W), indexing="ij")
    return (900 - 6 * x + 9 * ((x // 8 + y // 8) % 2) * 30 + 50 * f).astype(np.uint16)


def write_mr(folder):
    """The study's two series: the paths of the first and of the second."""
    return write_series(folder, "cine", frames(), 1), write_series(folder, "cine-second", second_frames(), 2)


def write_series(folder, stem, pixels, number):
    """Series number of the study, one multi-frame MR of the pixels' frames."""
    return E.dicom_file(folder, stem, pixels, lambda text, raw: E.write_image_dump(
        text, raw, f"{STUDY}.{number}.1", "E2E^CINE", "E2E-130", STUDY, "ACC-130", "20240105", "101010",
        window=(CENTER, WIDTH), modality="MR", series=number, size=(W, H), frames=pixels.shape[0],
        extra="(0018,0050) DS [5]\n(0018,1063) DS [500]\n"))


def rendered(s, path, frame):
    out = os.path.join(s.out, "oracle-%s-%02d.pgm" % (os.path.splitext(os.path.basename(path))[0], frame))
    E.run(["dcm2pnm", "+F", str(frame + 1), "+Ww", str(CENTER), str(WIDTH), "+on", path, out])
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


def log_in_with_button(s):
    E.set_main_toolbar(s.db, (BUTTON,))
    rest = ("display_station, modality, body_part, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_start_percentage, series_mode, modality_flags, "
            "use_exp_for_perception, perception_exp, perception_alpha, dmax, screen_format, active_formats")
    # The site regroups MR series (series_presentation), which would merge
    # the study's two multi-frame series into one: this user keeps them apart.
    if not s.db.query("select 1 from norva_display_modality_config where user_id = '%s'" % USER):
        s.db.execute("insert into norva_display_modality_config (user_id, max_scale_factor, cine_type, cine_speed, "
                     "cine_flags, series_presentation, %s) select ?, '1', 'LOOP', 20, ?, 'F', %s from "
                     "norva_display_modality_config where user_id = 'e2e_full'" % (rest, rest), (USER, FLAGS))
    s.db.execute("delete from dare_user_history")
    return E.log_in_again(s, USER)[1]


def checks(s, listener, pointer):
    """Cine by its button: a list of faults, also printed. The main
    toolbar's rows are given back after it."""
    bad = cine_checks(s, listener, pointer)
    print("e2e: cine: " + ("; ".join(bad) if bad else "as dcm2pnm's frames"), flush=True)
    return bad


def frame_at(picture, wants, at):
    """The frame whose rendering the cell at (y, x) shows within one, or None."""
    y, x = at
    cell = picture[y:y + H, x:x + W]
    if cell.shape != (H, W):
        return None
    best = max(range(FRAMES), key=lambda k: E.near_share(cell, wants[k], 1))
    return best if E.near_share(cell, wants[best], 1) >= 0.98 else None


# Two frames a second: a run still playing changes the cell within this.
STILL_SECONDS = 1.5
FRAME_SECONDS = 0.5


def played(s, name, wants, at, count, pause):
    """count grabs of the cell pause seconds apart: (frame, grab started,
    grab ended) each."""
    seen = []
    for n in range(count):
        started = time.monotonic()
        grey = s.grab("%s-%d" % (name, n))
        seen.append((frame_at(grey, wants, at), started, time.monotonic()))
        time.sleep(pause)
    return seen


def in_loop_order(seen, least, frames=FRAMES, frame_seconds=FRAME_SECONDS):
    """Whether the frames seen advance in loop order by least in all: each
    step at most the ticks that fit between the two grabs (a loaded machine
    grabs slowly) and one more."""
    if any(k is None for k, _, _ in seen):
        return False
    steps = [((b - a) % frames, int((b_end - a_start) / frame_seconds) + 1)
             for (a, a_start, _), (b, _, b_end) in zip(seen, seen[1:])]
    return all(step <= bound for step, bound in steps) and sum(step for step, _ in steps) >= least


def shown_frame(s, name, wants, at, accept, cap=10):
    """Grabs the cell until it shows a frame accept() takes: that frame, or
    the last one seen (None when none matched) once cap seconds pass."""
    end, frame = time.time() + cap, None
    while True:
        frame = frame_at(s.grab(name), wants, at)
        if (frame is not None and accept(frame)) or time.time() > end:
            return frame


def held_frame(s, name, wants, at):
    """The frame the cell shows while it holds still for STILL_SECONDS (the
    first change ends the watch): (frame, None), or (first, other) when it
    moved or matched nothing."""
    first = shown_frame(s, name + "-0", wants, at, lambda k: True)
    end = time.time() + STILL_SECONDS
    while time.time() < end:
        now = frame_at(s.grab(name + "-1"), wants, at)
        if now != first:
            return first, now
    return first, None


def cell_changes(s, name, at, shape, before, cap):
    """Whether the cell at (y, x) of size shape changes from before within cap seconds."""
    y, x = at
    h, w = shape
    end = time.time() + cap
    while time.time() < end:
        if not np.array_equal(s.grab(name)[y:y + h, x:x + w], before[y:y + h, x:x + w]):
            return True
    return False


def cine_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "cine")
    os.makedirs(folder, exist_ok=True)
    path, second = write_mr(folder)
    wants = [rendered(s, path, k) for k in range(FRAMES)]
    seconds = [rendered(s, second, k) for k in range(SECOND_FRAMES)]
    mark = log_in_with_button(s)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the cine MR")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (BUTTON, 0) not in buttons:
        return ["button %d was not placed on screen 0's main toolbar" % BUTTON]
    box = buttons[(BUTTON, 0)]
    button_at = (box[0] + box[2] // 2, box[1] + box[3] // 2)
    end = time.time() + 30
    while True:
        grey = np.asarray(Image.fromarray(E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-cine-shown.png"))
                                          .astype(np.uint8)).convert("L"), dtype=np.int32)
        at = E.locate(grey, wants[0])
        if at is not None or time.time() > end:
            break
        time.sleep(0.2)
    if at is None:
        return ["no cell shows the MR's first frame as dcm2pnm renders it"]
    # Each series cell shows its first frames in a grid; cine plays in the
    # grid's first cell, which shows frame 0 before cine starts.
    second_at = E.locate(grey, seconds[0])
    bad = []

    mark = panel_mark = os.path.getsize(log)
    pointer.click(*button_at)
    mark = E.wait_for_line(log, "cine_controller_dialog_class_nt::init: the panel with flags", mark)
    m = re.search(r"the panel with flags (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", E.log_since(log, mark - 4000))
    if not m:
        bad.append("the cine panel's place was not logged")
    else:
        _, px, py, pw, ph = (int(v) for v in m.groups())
        if abs(px + pw // 2 - E.MONITOR_W // 2) > 1 or py + ph > E.MONITOR_H or py + ph < E.MONITOR_H - 40:
            bad.append("the cine panel (%d x %d at %d, %d) is not at the bottom centre of monitor 0" % (pw, ph, px, py))
    seen = played(s, "cine-playing", wants, at, 8, 0.25)
    frames_seen = [k for k, _, _ in seen]
    if any(k is None for k in frames_seen):
        bad.append("while playing, grabs of the cell match no frame of dcm2pnm's: %s" % frames_seen)
    elif not in_loop_order(seen, 3):
        bad.append("while playing, the frames shown do not advance in loop order: %s at %s" %
                   (frames_seen, ["%.2f" % (t - seen[0][1]) for _, t, _ in seen]))

    stopped = panel_button_checks(s, pointer, wants, at, panel_mark)
    bad += stopped or wheel_step_back(s, pointer, wants, at)
    bad += individual_checks(s, pointer, wants, second_at, at, panel_mark)

    # The second click ends cine; the cell keeps the frame shown last.
    mark = os.path.getsize(log)
    pointer.click(*button_at)
    mark = E.wait_for_line(log, "cine_controller_dialog_class::reset_mode: series ", mark)
    m = re.search(r"reset_mode: series \d+ left on image (\d+)", E.log_since(log, mark - 2000))
    last = int(m.group(1)) if m else None
    # The series is paged to that image; a last page stays full, so it may
    # show in another cell of the grid than the first.
    end, where = time.time() + 10, None
    while last is not None and where is None and time.time() < end:
        where = E.locate(s.grab("cine-ended"), wants[last])
    first, moved = held_frame(s, "cine-ended", wants, at)
    if where is None or first is None or moved is not None:
        bad.append("after cine ended the image the log names (%s) shows at %s, the first cell shows frames %s "
                   "then %s" % (last, where, first, moved))
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad


def panel_button_checks(s, pointer, wants, at, mark):
    placed = {int(t): (int(x) + int(w) // 2, int(y) + int(h) // 2) for t, x, y, w, h in
              re.findall(r"panel button (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", E.log_since(s.log, mark))}
    if 11 not in placed or 21 not in placed:
        return ["the panel's Play and Next frame buttons were not logged (%s)" % sorted(placed)]
    mark = os.path.getsize(s.log)
    pointer.click(*placed[11])
    mark = E.wait_for_line(s.log, "OnMultibuttonClick: tool 11 state 0", mark)
    first, moved = held_frame(s, "cine-panel-stopped", wants, at)
    if first is None or moved is not None:
        return ["after the panel's Play button the cell shows frames %s then %s" % (first, moved)]
    pointer.click(*placed[21])
    E.wait_for_line(s.log, "OnMultibuttonClick: tool 21 state", mark)
    # Playback may stop on the last frame, the high trim, where Next frame
    # steps nowhere.
    if first == FRAMES - 1:
        kept, moved = held_frame(s, "cine-panel-next", wants, at)
        if kept != first or moved is not None:
            return ["the panel's Next frame on the last frame %s shows frames %s then %s" % (first, kept, moved)]
        return []
    shown = shown_frame(s, "cine-panel-next", wants, at, lambda k: k != first)
    if shown is None or shown != first + 1:
        return ["the panel's Next frame on frame %s shows frame %s" % (first, shown)]
    return []


def wheel_step_back(s, pointer, wants, at):
    """With playback stopped (no tick can come between), a wheel notch over
    the cell shows the frame before, the one the log names."""
    log = s.log
    pointer.move(at[1] + W // 2, at[0] + H // 2)
    first, moved = held_frame(s, "cine-wheel-before", wants, at)
    if first is None or moved is not None:
        return ["before the wheel the stopped cell shows frames %s then %s" % (first, moved)]
    mark = os.path.getsize(log)
    pointer.button(5, True)
    pointer.button(5, False)
    mark = E.wait_for_line(log, "OnImageMouseWheel: wheel -", mark)
    m = re.search(r"OnImageMouseWheel: wheel -\d+ on cell \d+, position (\d+)", E.log_since(log, mark - 2000))
    want = (first - 1) % FRAMES
    if not m or int(m.group(1)) != want:
        return ["a wheel notch back on the stopped frame %d gave position %s" % (first, m and m.group(1))]
    shown = shown_frame(s, "cine-wheel-after", wants, at, lambda k: k == want)
    if shown != want:
        return ["after a wheel notch back on frame %d the cell shows frame %s" % (first, shown)]
    return []


def individual_checks(s, pointer, wants, other, at, mark):
    """Series 1 alone in its own window, then all series again."""
    log = s.log
    placed = {int(t): (int(x) + int(w) // 2, int(y) + int(h) // 2) for t, x, y, w, h in
              re.findall(r"panel button (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", E.log_since(log, mark))}
    if 27 not in placed:
        return ["the panel's individual button was not logged (%s)" % sorted(placed)]
    mark = os.path.getsize(log)
    pointer.click(*placed[27])
    mark = E.wait_for_line(log, "set_cine_operating_mode: mode 156", mark)
    pointer.click(at[1] + W // 2, at[0] + H // 2)
    mark = E.wait_for_line(log, "place_window: button 21 at", mark)
    text = E.log_since(log, mark - 4000)
    row = re.search(r"place_window: at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    buttons = {int(t): (int(x) + int(w) // 2, int(y) + int(h) // 2) for t, x, y, w, h in
               re.findall(r"place_window: button (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)}
    if not row or 21 not in buttons:
        return ["a click on the cell in individual mode placed no window of its own"]
    rx, ry, rw, rh = (int(v) for v in row.groups())
    bad = []
    if ry > at[0] or abs(rx + rw // 2 - (at[1] + W // 2)) > 2:
        bad.append("the individual row (%d x %d at %d, %d) is not centred on the cell's top edge above the "
                   "image at %s" % (rw, rh, rx, ry, at))
    seen, grabs = [], []
    for n in range(6):
        started = time.monotonic()
        grabs.append(s.grab("cine-individual-%d" % n))
        seen.append((frame_at(grabs[-1], wants, at), started, time.monotonic()))
        time.sleep(0.3)
    if not in_loop_order(seen, 2):
        bad.append("playing alone, the cell's frames do not advance in loop order: %s" % [k for k, _, _ in seen])
    if other is None:
        bad.append("no cell shows a frame of the study's second series as dcm2pnm renders it")
    else:
        y, x = other
        if not all(np.array_equal(g[y:y + H, x:x + W], grabs[0][y:y + H, x:x + W]) for g in grabs[1:]):
            bad.append("while the first series plays alone the second series' cell at %s changes" % (other,))
    mark = os.path.getsize(log)
    pointer.click(*buttons[21])
    mark = E.wait_for_line(log, "individual_cine_series_dialog_class::next_image: series", mark)
    m = re.search(r"next_image: series \d+ on image (\d+)", E.log_since(log, mark - 2000))
    named = int(m.group(1)) if m else None
    shown_frame(s, "cine-individual-next", wants, at, lambda k: k == named)
    first, moved = held_frame(s, "cine-individual-next", wants, at)
    if named is None or first is None or moved is not None or first != named:
        bad.append("after the row's Next the cell shows frames %s then %s, the log names %s" %
                   (first, moved, named))
    pointer.click(*placed[27])
    mark = E.wait_for_line(log, "set_cine_operating_mode: mode 30", mark)
    if 11 not in placed:
        return bad
    # All series again: Play moves both cells, a second Play stops them. The
    # shorter series may stand on its last frame until the longer one ends
    # its loop (they wrap together): a whole loop of the longer is waited.
    before = s.grab("cine-all-again-before")
    mark = os.path.getsize(log)
    pointer.click(*placed[11])
    E.wait_for_line(log, "OnMultibuttonClick: tool 11 state 1", mark)
    if not cell_changes(s, "cine-all-again", at, (H, W), before, 5):
        bad.append("after the individual button again Play does not move the first series' cell")
    if other is not None and not cell_changes(s, "cine-all-again-second", other, (H, W), before, FRAMES * 0.5 + 3):
        bad.append("after the individual button again Play does not move the second series' cell at %s" % (other,))
    pointer.click(*placed[11])
    return bad
