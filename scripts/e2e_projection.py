"""The projection tools on the running station, by real X input: a CT study
of patient E2E-144 with two series of three images, each image a ramp of
its own, shown for a user with the projection (2224) and compare (2312)
buttons on his main toolbar.

- 2224 and a click on series 1's first image on screen 0: the window opens
  on screen 1 and its cell equals dcm2pnm's rendering of that image
  within one grey level; the clicked cell carries marker 9 (its icon's
  pixels, as the library draws it, at the cell's left).
- A click in the window, read from the log as the station takes it, and
  Page Down: the window shows dcm2pnm's second image, and the marker
  moves to the second image's cell.
- 2312 and a click on the first image: the compare window shows the image
  in both slots; Page Down over the left slot pages both to the second.
The grabs and the oracles go to the test's picture folder."""
import io
import os
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_projection"
BUTTONS = (2224, 2312)
STUDY = "1.2.7410.144.1"
IMAGES = 3
SCREEN_W = E.MONITOR_W
PROJECTED = "projection_mode_base_dialog_class::image_left_up: series of image "
IGNORED = "is a tool window's, no source"


def image_values(series, k):
    """Image k of series (0-based): a ramp over the window's range, its own
    slopes and offset, no symmetry."""
    y, x = np.mgrid[0:E.H, 0:E.W]
    a, b, c = 3 + 2 * k + 5 * series, 5 + k + 3 * series, 17 * k + 61 * series
    return (864 + (a * x + b * y + c + (x * y) % 7) % 400).astype(np.uint16)


def write_study(folder):
    """{(series, k): path}: two series of three images."""
    paths = {}
    for series in range(2):
        uid = "%s.%d" % (STUDY, series + 1)
        for k in range(IMAGES):
            raw, dump = (os.path.join(folder, "p%d-%d%s" % (series, k, e)) for e in (".raw", ".dump"))
            path = os.path.join(folder, "p%d-%d.dcm" % (series, k))
            with open(raw, "wb") as f:
                f.write(image_values(series, k).astype("<u2").tobytes())
            E.write_dump(dump, raw, "E2E^PROJECTION", "E2E-144", STUDY, uid, "%s.%d" % (uid, k + 1), "CT", k + 1)
            E.run(["dump2dcm", dump, path])
            os.remove(raw)
            os.remove(dump)
            paths[(series, k)] = path
    return paths


def marker_icon():
    """Marker 9's icon (20034) as the bundle holds it (the drawn picture, else the placeholder), grey."""
    import importlib.util
    loader_source = importlib.util.spec_from_file_location("make_bundle", os.path.join(E.TOP, "scripts", "make-bundle.py"))
    bundle = importlib.util.module_from_spec(loader_source)
    loader_source.loader.exec_module(bundle)
    drawn = os.path.join(E.TOP, "resources", "zeltog32", "pictures", "icon.20034.png")
    png = open(drawn, "rb").read() if os.path.exists(drawn) else bundle.placeholder(20034, 32, 32)
    return np.asarray(Image.open(io.BytesIO(png)).convert("L"), dtype=np.int32)


def seed(s):
    E.seed_profile(s.db, USER)


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed. The main toolbar's rows
    are given back after it."""
    bad = projection_checks(s, listener, pointer)
    print("e2e: the projection tools: " + ("; ".join(bad) if bad else "as their oracles"), flush=True)
    return bad


def projection_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "projection")
    os.makedirs(folder, exist_ok=True)
    paths = write_study(folder)
    wants = {key: s.oracle(path, 40, 400) for key, path in paths.items()}
    icon = marker_icon()

    seed(s)
    E.set_main_toolbar(s.db, BUTTONS)
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, *[paths[key] for key in sorted(paths)])
    fault = listener.heard_display_up("the projection scenario's study was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if any((b, 0) not in buttons for b in BUTTONS):
        return ["buttons 2224 and 2312 were not placed on screen 0's main toolbar"]

    def on_screen(picture, key, first, last):
        """Where the image lies between columns first and last, or None."""
        at = E.locate(picture[:, first:last], wants[key])
        return None if at is None else (at[0], at[1] + first)

    def until(name, test, cap=20):
        end, picture, found = time.time() + cap, None, None
        while time.time() < end:
            picture = E.grey_grab(s, "projection-" + name)
            found = test(picture)
            if found:
                break
            time.sleep(0.3)
        return picture, found

    picture, first = until("shown", lambda p: on_screen(p, (0, 0), 0, SCREEN_W))
    second = on_screen(picture, (0, 1), 0, SCREEN_W) if picture is not None else None
    if not first or not second:
        return ["screen 0 does not show series 1's first two images as dcm2pnm renders them"]
    if E.locate(picture, icon, 0.99) is not None:
        return ["marker 9 shows before any projection"]

    def press(feature, mode):
        x, y, w, h = buttons[(feature, 0)]
        here = os.path.getsize(log)
        pointer.click(x + w // 2, y + h // 2)
        # Both tools are base-capable: their modes become the base mode.
        E.wait_for_line(log, "image_controller_class::set_mode: mode %d " % mode, here)

    def marked_near(picture, at):
        """Marker 9 in the cell of the image at at: left of it, beside it."""
        y, x = at
        top, left = max(0, y - 80), max(0, x - 80)
        found = E.locate(picture[top:y + E.H + 80, left:x], icon, 0.99)
        return found is not None

    def focus(at):
        """A click on the tool window's cell at at, once the station has
        taken it (the keys then go to that cell)."""
        here = os.path.getsize(log)
        pointer.click(at[1] + E.W // 2, at[0] + E.H // 2)
        E.wait_for_line(log, IGNORED, here)

    bad = []
    press(2224, 94)
    here = os.path.getsize(log)
    pointer.click(first[1] + E.W // 2, first[0] + E.H // 2)
    E.wait_for_line(log, PROJECTED, here)
    picture, window = until("window", lambda p: on_screen(p, (0, 0), SCREEN_W, 2 * SCREEN_W))
    if not window:
        bad.append("screen 1 does not show the clicked image as dcm2pnm renders it")
    if not marked_near(picture, first):
        bad.append("the clicked cell does not carry marker 9")
    if window:
        # The window's cell shows the clicked image; paging it by Page Down
        # shows the next one, and the marker follows.
        focus(window)
        pointer.keys("Next")
        picture, paged = until("paged", lambda p: on_screen(p, (0, 1), SCREEN_W, 2 * SCREEN_W))
        if not paged:
            bad.append("Page Down in the window does not show dcm2pnm's second image")
        else:
            picture, moved = until("marker-moved", lambda p: marked_near(p, second) and not marked_near(p, first))
            if not moved:
                bad.append("marker 9 did not move to the second image's cell")

    # The compare window: the image in both slots; paging the left pages both.
    press(2312, 157)
    here = os.path.getsize(log)
    pointer.click(first[1] + E.W // 2, first[0] + E.H // 2)
    E.wait_for_line(log, PROJECTED, here)

    def both(key):
        def test(picture):
            left = on_screen(picture, key, SCREEN_W, SCREEN_W + SCREEN_W // 2)
            right = on_screen(picture, key, SCREEN_W + SCREEN_W // 2, 2 * SCREEN_W)
            return (left, right) if left and right else None
        return test

    picture, slots = until("compare", both((0, 0)))
    if not slots:
        bad.append("the compare window does not show the clicked image in both slots")
    else:
        left, _ = slots
        focus(left)
        pointer.keys("Next")
        picture, paged = until("compare-paged", both((0, 1)))
        if not paged:
            bad.append("paging the compare window's left slot did not page both slots to the second image")
    return bad
