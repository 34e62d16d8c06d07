"""The page composer on the running station, by real X input: two CT images
of patient E2E-135 are shown for a user seeded with the composer's right,
whose main toolbar is given the composer's button (2218); the printer's
page is 2 x 1.

- 2218 starts mode 87: the dialog with the template chooser shows.
- An XTest drag from the first CT into the chooser's first cell: the
  station's cell changes only by its marker (the grab outside the dialog
  differs from the one before the drag near that cell alone), the chooser's
  cell shows a picture; the second CT goes into the second cell.
- Delete on the first chooser cell: its marker goes, the second stays.
- Print: poppler's rendering of the page (pdftocairo) at one device pixel a
  picture pixel holds the second picture as dcm2pnm renders the image at
  its window through the pictures' grey table, scaled to the dragged size.
- Close stops the mode: the grab is the one before the first drag again.
The grabs and the page go to the test's picture folder as PNG files."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_wysiwyg"
LEVEL = "E2E_WYSIWYG"
BUTTON = 2218
SERIES = "1.2.7410.135.1.1"
W = H = 128
COUNT = 2
CHOOSER = r"wysiwyg_print_dialog_class::start_mode: chooser at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
PICTURE = r"OnImageLeftDown: picture (\d+) x (-?\d+) of (\d+) bits, header (\d+) bytes"
PRINTED = r"template_chooser::print_page: page of (\d+) images on (\d+) x (\d+) to (\S+)"
PLACED = r"template_chooser::print_page: cell at ([-\d.e+]+), ([-\d.e+]+) scale ([-\d.e+]+) of (\d+) x (\d+)"
STRIP = 30


def sop(k):
    return "%s.%d" % (SERIES, k + 1)


def dump(path, raw, k):
    E.write_slice_dump(path, raw, sop(k), k + 1, "1.2.7410.135.1", SERIES, "E2E^WYSIWYG", "E2E-135", "ACC-135",
                       "20240106", W, H)


def images(folder):
    """Blocks of 8 x 8 pixels, so that any whole-number scaling keeps them."""
    rng = np.random.RandomState(135)
    paths = []
    for k in range(COUNT):
        blocks = rng.randint(880, 1281, size=(H // 8, W // 8))
        pixels = np.kron(blocks, np.ones((8, 8), dtype=np.int64))
        raw, text = os.path.join(folder, "wysiwyg%d.raw" % k), os.path.join(folder, "wysiwyg%d.dump" % k)
        with open(raw, "wb") as f:
            f.write(pixels.astype("<u2").tobytes())
        dump(text, raw, k)
        paths.append(os.path.join(folder, "wysiwyg%d.dcm" % k))
        E.run(["dump2dcm", text, paths[-1]])
        os.remove(raw)
        os.remove(text)
    return paths


def grey_levels(oracle):
    """dcm2pnm's display values through the pictures' grey table: the palette
    index int(v x 235 / 255 + 10) one below, at and one above, as grey levels."""
    def level(i):
        i = np.clip(i, 10, 245)
        return np.where(i <= 9, 0, np.where(i >= 246, 255, (255 * i - 2550) // 235))
    index = (oracle.astype(np.int64) * 235 // 255 + 10)
    return [level(index + d) for d in (-1, 0, 1)]


def seed(db):
    """The user and its rights, before the station starts."""
    db.execute("insert into dare_user (user_id, user_name, privilege_level) values (?, ?, ?)", (USER, USER, LEVEL))
    for word in ("FEATURE_2001", "FEATURE_%d" % BUTTON):
        db.execute("insert into dare_privileges values (?, 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')", (LEVEL, word))


def log_in(s):
    E.seed_profile(s.db, USER, "max_scale_factor = 1", "e2e_full")
    E.set_main_toolbar(s.db, (BUTTON,))
    s.db.execute("delete from dare_user_history")
    return E.log_in_again(s, USER)[1]


def checks(s, listener, pointer):
    """The composer by its button: a list of faults, also printed. The main
    toolbar's rows and the printer's layout are given back."""
    layout = s.db.query("select layout from norva_print_printer where colour = 'F' and modality = 'DEFAULT'")
    started = time.time()
    try:
        bad = wysiwyg_checks(s, listener, pointer)
    finally:
        s.db.execute("update norva_print_printer set layout = ? where colour = 'F'", (layout[0] if layout else "1x1",))
    print("e2e: page composer (%.1f s): %s" % (time.time() - started, "; ".join(bad) if bad else "as its oracles"),
          flush=True)
    return bad


def grab(s, name):
    return np.asarray(Image.fromarray(E.settled_grab(s.build, s.env, os.path.join(s.out, name)).astype(np.uint8))
                      .convert("L"), dtype=np.int32)


def changed_outside(before, after, box):
    """Where the grabs differ outside the box (x, y, w, h): the bounding box
    (x0, y0, x1, y1), or None."""
    diff = before != after
    # The status bar tells which image was clicked last.
    diff[-24:, :] = False
    x, y, w, h = box
    diff[max(y, 0):y + h, max(x, 0):x + w] = False
    if not diff.any():
        return None
    ys, xs = np.nonzero(diff)
    return int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())


def near(found, centre, reach=200):
    return found is not None and all(abs((found[i] + found[i + 2]) / 2 - centre[i]) <= reach for i in (0, 1))


def wysiwyg_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "wysiwyg")
    os.makedirs(folder, exist_ok=True)
    paths = images(folder)
    wants = [s.oracle(p, 40, 400) for p in paths]
    s.db.execute("update norva_print_printer set layout = '2x1' where colour = 'F'")
    mark = log_in(s)
    s.show("--user", USER, *paths)
    fault = listener.heard_display_up("the composer scenario's series was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (BUTTON, 0) not in buttons:
        return ["button %d was not placed on screen 0's main toolbar" % BUTTON]
    end = time.time() + 30
    while True:
        shown = grab(s, "e2e-wysiwyg-shown.png")
        at = [E.locate(shown, w) for w in wants]
        if None not in at or time.time() > end:
            break
        time.sleep(0.2)
    if None in at:
        return ["the composer's CTs are not shown as dcm2pnm renders them: %s" % at]
    cts = [(a[1] + W // 2, a[0] + H // 2) for a in at]

    box = buttons[(BUTTON, 0)]
    mark = os.path.getsize(log)
    pointer.click(box[0] + box[2] // 2, box[1] + box[3] // 2)
    mark = E.wait_for_line(log, "wysiwyg_print_dialog_class::start_mode: chooser at ", mark)
    found = re.findall(CHOOSER, E.log_since(log, mark - 400))
    if not found:
        return ["the chooser's place was not logged"]
    cx, cy, cw, ch = (int(v) for v in found[-1])
    # The dialog covers the first screen's images: its caption dragged onto
    # the second screen, as a user would.
    shift = shown.shape[1] // 2
    pointer.drag(cx + 200, cy - 10, cx + 200 + shift, cy - 10)
    cx += shift
    end = time.time() + 10
    while True:
        moved = grab(s, "e2e-wysiwyg-moved.png")
        if int(np.count_nonzero(moved[cy + 60:cy + 100, cx + 20:cx + 60] == 255)) > 1500 or time.time() > end:
            break
        time.sleep(0.2)
    dialog = (cx - 12, cy - 30, cw + 24, ch + 40)
    w, h = cw // 2, ch - STRIP
    # The cells below the button strip; their middles on the screen.
    middle = cy + STRIP + min(h, shown.shape[0] - cy - STRIP) // 2
    cells = [(cx + w // 2, middle), (cx + w + w // 2, middle)]
    before = grab(s, "e2e-wysiwyg-started.png")
    for k, ct in enumerate(cts):
        if dialog[0] <= ct[0] < dialog[0] + dialog[2] and dialog[1] <= ct[1] < dialog[1] + dialog[3]:
            return ["the chooser covers CT %d" % (k + 1)]
    bad = []

    # The two drags.
    sizes = []
    for k in range(COUNT):
        mark = os.path.getsize(log)
        pointer.drag(cts[k][0], cts[k][1], *cells[k])
        mark = E.wait_for_line(log, "template_chooser::drop_on_cell: image %s in cell %d" % (sop(k), k), mark)
        m = re.findall(PICTURE, E.log_since(log, mark - 4000))
        if not m:
            return ["the drag's picture was not logged"]
        sizes.append(tuple(int(v) for v in m[-1]))
    dropped = grab(s, "e2e-wysiwyg-dropped.png")
    for k in range(COUNT):
        if sizes[k][2] != 8 or sizes[k][3] != 1064:
            bad.append("CT %d's picture is %d bits with a %d-byte header, not 8 with 1064" %
                       (k + 1, sizes[k][2], sizes[k][3]))
    # The two cells meet between the two images.
    between = (cts[0][0] + cts[1][0]) // 2
    changed = changed_outside(before, dropped, dialog)
    if changed is None or not (changed[0] < between < changed[2] and near(changed, cts[0], 400)):
        bad.append("the markers did not show on both dragged cells (changed %s)" % (changed,))
    inside = dropped[cy + STRIP + 4:cy + STRIP + h - 4, cx + 4:cx + 2 * w - 4]
    if inside.size == 0 or int(np.count_nonzero(inside < 200)) < (W * H) // 2:
        bad.append("the chooser's cells show no pictures")

    # Delete on the first cell: its marker goes, the second's stays.
    mark = os.path.getsize(log)
    pointer.click(*cells[0])
    pointer.keys("Delete")
    mark = E.wait_for_line(log, "template_chooser::remove_from_cell: image %s left cell 0" % sop(0), mark)
    E.wait_for_line(log, "OnImageRemovedTemplatechooser: %s" % sop(0), mark - 400)
    deleted = grab(s, "e2e-wysiwyg-deleted.png")
    changed = changed_outside(before, deleted, dialog)
    if changed is None or not near(changed, cts[1], 400):
        bad.append("the second CT lost its marker on Delete (changed %s)" % (changed,))
    elif changed[0] < between:
        bad.append("the first CT kept its marker after Delete (changed %s)" % (changed,))

    # Print: the second picture on the page as dragged.
    mark = os.path.getsize(log)
    pointer.click(cx + cw - 130, cy + STRIP // 2)
    mark = E.wait_for_line(log, "template_chooser::print_page: page of 1 images on 2 x 1 to ", mark)
    text = E.log_since(log, mark - 600)
    printed, placed = re.findall(PRINTED, text), re.findall(PLACED, E.log_since(log, mark))
    if not printed or not placed:
        return bad + ["the page's PDF or its cell was not logged"]
    pdf = printed[-1][3]
    x, y, scale, pw, ph = float(placed[0][0]), float(placed[0][1]), float(placed[0][2]), int(placed[0][3]), \
        int(placed[0][4])
    dpi = 72.0 / scale
    stem = os.path.join(s.out, "e2e-wysiwyg-page")
    E.run(["pdftocairo", "-gray", "-png", "-r", "%.9f" % dpi, "-singlefile", pdf, stem])
    page = np.asarray(Image.open(stem + ".png").convert("L"), dtype=np.int32)
    dw, dh = sizes[1][0], abs(sizes[1][1])
    if (pw, ph) != (dw, dh):
        bad.append("the page's cell is %d x %d, the dragged picture %d x %d" % (pw, ph, dw, dh))
    want = np.asarray(Image.fromarray(wants[1].astype(np.uint8)).resize((dw, dh), Image.NEAREST), dtype=np.int64)
    levels = grey_levels(want)
    best = None
    x0, y0 = round(x * dpi / 72.0), round(y * dpi / 72.0)
    for oy in (-1, 0, 1):
        for ox in (-1, 0, 1):
            cell = page[y0 + oy:y0 + oy + dh, x0 + ox:x0 + ox + dw]
            if cell.shape != want.shape:
                continue
            ok = np.zeros(cell.shape, dtype=bool)
            for level in levels:
                ok |= np.abs(cell - level) <= 1
            off = int(np.count_nonzero(~ok))
            best = off if best is None else min(best, off)
    if best is None or best > 0:
        bad.append("the printed picture has %s pixels off dcm2pnm's within one index" % best)

    # Close stops the mode: no marker, no box, no dialog.
    mark = os.path.getsize(log)
    pointer.click(cx + cw - 45, cy + STRIP // 2)
    E.wait_for_line(log, "wysiwyg_print_dialog_class::stop_mode: the page's markers are gone", mark)
    closed = grab(s, "e2e-wysiwyg-closed.png")
    changed = changed_outside(before, closed, dialog)
    if changed is not None:
        bad.append("after Close the screen still differs from before the drags at %s" % (changed,))
    return bad
