#!/usr/bin/env python3
"""The road a new user takes, end to end: the station started by
`scripts/run.sh` alone on a fresh root folder (the embedded database as
run.sh seeds it, its demo study, its radiologist logged in), on an Xvfb of
one 1280 x 1024 monitor, and used only through the seeded toolbars by real
X input (XTest). Nothing is written to the database but by the station and
run.sh.

  e2e_site.py --build BUILD_DIR --work WORK_DIR [--out PICTURE_DIR] [--scenario NAME]

With --scenario, scripts/e2e_site_NAME.py's checks run on the same start
instead of those below (several names, comma-separated, in turn: each
finds the station as the one before left it).

- The demo's main toolbar: every button a catalogue row's, enabled for the
  radiologist, in one row above the images, inside the screen, none over
  another, above the CT's picture.
- A CT stored by `run.sh show` comes up without a notice (stored verified).
- Invert (2006) and a click on the CT: the greys of the picture's middle
  run the other way (numpy's correlation with the middle before near -1);
  undo (2180): the middle before again, pixel for pixel.
- The JPEG export (2229), a typed path, Export: Pillow reads the file, its
  PSNR against the cell in the grab above 35 dB.
- Customize (2069) opens the sheet, which Enter closes.
The grabs go to the picture folder."""
import os
import sys

# This folder's signal.py would stand in for the standard signal module.
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != os.path.dirname(os.path.abspath(__file__))]

import re  # noqa: E402
import subprocess  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load_e2e():
    """scripts/e2e.py as the module "e2e" its scenarios import (this folder
    stays off the path, for signal.py's sake)."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("e2e", os.path.join(TOP, "scripts", "e2e.py"))
    module = importlib.util.module_from_spec(spec)
    sys.modules["e2e"] = module
    spec.loader.exec_module(module)
    return module


E = load_e2e()

SCREEN_W, SCREEN_H = 1280, 1024
MAIN = "main_window_base_class_nt::show_main_toolbar"
CT_STUDY = "1.2.7410.160.1"
CT_SOP = CT_STUDY + ".1.1"


def ct_file(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    return E.dicom_file(folder, "site-ct", 870 + 4 * x + 3 * y, lambda text, raw: E.write_image_dump(
        text, raw, CT_SOP, "E2E^SITE", "E2E-160", CT_STUDY, "ACC-160", "20240110", "101010", spacing=0.5))


class session(E.next_shown):
    """The station's command lines and grabs, with the screen's cell of the CT."""

    def cell(self, mark):
        return E.cell_box(self.log, mark, CT_SOP)

    def rgb(self, name):
        return E.settled_grab(self.build, self.env, os.path.join(self.out, "e2e-site-%s.png" % name)).astype(np.int32)


def toolbar_faults(log, mark, top):
    """The main toolbar of screen 0 as a radiologist meets it, above the
    images' top."""
    text = E.log_since(log, mark)
    buttons = {b: box for (b, screen), box in E.placed(text, MAIN).items() if screen == 0}
    bad = []
    if len(buttons) < 15:
        bad.append("screen 0's main toolbar holds %d buttons: %s" % (len(buttons), sorted(buttons)))
    boxes = sorted(buttons.items(), key=lambda kv: kv[1][0])
    for b, (x, y, w, h) in boxes:
        if x < 0 or y < 0 or x + w > SCREEN_W or y + h > top:
            bad.append("button %d at %d, %d (%d x %d) leaves the toolbar's row" % (b, x, y, w, h))
    for (b1, (x1, _, w1, _)), (b2, (x2, _, _, _)) in zip(boxes, boxes[1:]):
        if x1 + w1 > x2:
            bad.append("buttons %d and %d overlap" % (b1, b2))
    denied = re.findall(r"update_context_toolbar_for_visible_studies (?:deny|denying|no) access for button (\d+)",
                        text)
    if denied:
        bad.append("the radiologist is refused buttons %s" % sorted(set(denied)))
    return bad, buttons


def picture_box(grab):
    """The CT's picture on the screen: the rows and columns of the first
    cell's quarter where over a hundred pixels are lit (its texts are
    shorter): top, left, bottom, right."""
    return E.lit_box(grab, (0, 60, SCREEN_W // 3, SCREEN_H // 3 - 60))


def invert_and_undo(s, pointer, buttons, box):
    top, left, bottom, right = box
    cx, cy = (left + right) // 2, (top + bottom) // 2
    # The picture's middle, clear of the corner texts.
    area = (slice(cy - 10, cy + 10), slice(cx - 16, cx + 16))
    before = s.rgb("before-invert")[area]
    mark = os.path.getsize(s.log)
    bx, by, bw, bh = buttons[2006]
    pointer.click(bx + bw // 2, by + bh // 2)
    mark = E.wait_for_line(s.log, E.MODE_LINE % (5, 1), mark)
    pointer.click(cx, cy)
    # The pixel value's window follows the pointer: off the cell.
    pointer.move(SCREEN_W - 20, SCREEN_H // 2)
    bad = []
    # The ramp's greys run the other way: numpy's correlation of the two
    # middles is close to -1.
    end = time.time() + 15
    while True:
        after = s.rgb("inverted")[area]
        r = np.corrcoef(before[..., 0].ravel(), after[..., 0].ravel())[0, 1]
        if r < -0.95 or time.time() > end:
            break
        time.sleep(0.2)
    if not r < -0.95:
        bad.append("after invert the CT's middle does not run the other way (correlation %.3f)" % r)
    E.right_click(s.log, pointer, (cx, cy), (SCREEN_W - 20, SCREEN_H // 2))
    bx, by, bw, bh = buttons[2180]
    pointer.click(bx + bw // 2, by + bh // 2)
    end = time.time() + 15
    while True:
        undone = s.rgb("undone")[area]
        if np.array_equal(undone, before) or time.time() > end:
            break
        time.sleep(0.2)
    if not np.array_equal(undone, before):
        bad.append("after undo the CT's middle is not the cell before (off by %d)" % np.abs(undone - before).max())
    return bad


def customize_opens(s, pointer, buttons):
    bx, by, bw, bh = buttons[2069]
    mark = os.path.getsize(s.log)
    pointer.click(bx + bw // 2, by + bh // 2)
    mark = E.wait_for_line(s.log, "CCustomizeSheet::OnInitDialog: at ", mark)
    s.rgb("customize")
    pointer.keys("Return")
    E.wait_for_line(s.log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
    return []


class site:
    """run.sh's station on its own root folder and Xvfb: started, restarted
    and signed off; s, the session; buttons, screen 0's main toolbar as
    the last start placed it."""

    def __init__(self, work, out, build):
        self.work, self.out, self.build = work, out, build
        self.folder = os.path.join(work, "files")
        os.makedirs(self.folder)
        self.root = os.path.join(work, "root")
        os.makedirs(self.root)
        self.port = E.free_port()
        with open(os.path.join(self.root, "port.conf"), "w") as f:
            f.write("signal.port = %d\nteaching.port = %d\n" % (self.port, E.free_port()))
        self.xvfb, self.display = E.start_xvfb(work, (SCREEN_W, SCREEN_H))
        self.env = dict(os.environ, RQ7410_ROOT=self.root, RQ_RUN_BUILD_DIR=build, DISPLAY=self.display)
        os.environ["RQ_E2E_STATION_ROOT"] = self.root
        self.log = E.station_log(self.root)
        self.station_out = open(os.path.join(work, "station.out"), "a")
        self.station = None
        self.ct = None
        self.pointer = None
        self.buttons = {}
        self.s = session(build, self.env, self.port, None, self.log, self.folder, out)

    def start(self):
        """run.sh started, awaited until its demo's toolbar is placed."""
        mark = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        self.station = subprocess.Popen(["bash", os.path.join(TOP, "scripts", "run.sh"), "debug"], env=self.env,
                                        stdout=self.station_out, stderr=subprocess.STDOUT)
        deadline = time.time() + 300
        while not (os.path.exists(self.log) and MAIN + ": button" in E.log_since(self.log, mark)):
            if self.station.poll() is not None:
                E.fail("the station ended with status %d before it showed the demo" % self.station.returncode)
            if time.time() > deadline:
                E.fail("the station never showed run.sh's demo study")
            time.sleep(0.2)
        self.buttons = {b: box for (b, screen), box in E.placed(E.log_since(self.log, mark), MAIN).items()
                        if screen == 0}
        if self.pointer is None:
            self.pointer = E.x_input(self.display)
        return mark

    def sign_off(self):
        E.run([sys.executable, os.path.join(TOP, "scripts", "signal.py"), "send", "--port", str(self.port),
               "ZELTO_SIGNOFF"])
        status = self.station.wait(timeout=60)
        if status != 0:
            E.fail("the station ended with status %d after ZELTO_SIGNOFF" % status)

    def restart(self):
        """Signed off and started again on the same root: what it stored is
        read back from its database and files."""
        self.sign_off()
        return self.start()

    def show_ct(self):
        """The run's CT shown again by `run.sh show` (after a restart, or
        another study of its patient): its cell, or None after a minute."""
        mark = os.path.getsize(self.log)
        self.s.show(os.path.relpath(self.ct, self.folder))
        end = time.time() + 60
        while time.time() < end:
            cell = self.s.cell(mark)
            if cell:
                # The CT's toolbar as it was placed again, if it was.
                placed = {b: box for (b, screen), box in E.placed(E.log_since(self.log, mark), MAIN).items()
                          if screen == 0}
                if placed:
                    self.buttons = placed
                return cell
            time.sleep(0.2)
        return None

    def press(self, button):
        """A click on screen 0's main-toolbar button."""
        if button not in self.buttons:
            E.fail("the seeded main toolbar lacks button %d" % button)
        x, y, w, h = self.buttons[button]
        self.pointer.click(x + w // 2, y + h // 2)

    def close(self):
        if self.pointer:
            self.pointer.close()
        if self.station and self.station.poll() is None:
            self.station.kill()
        self.xvfb.terminate()
        self.station_out.close()


def load_scenario(name):
    """scripts/e2e_site_NAME.py: its checks(site, cell, box) give the faults it found."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("e2e_site_" + name,
                                                  os.path.join(TOP, "scripts", "e2e_site_%s.py" % name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    a = E.arguments()
    # Other modules' checks on the same start instead of this one's.
    a.add_argument("--scenario")
    args = a.parse_args()
    work, out, build = E.fresh_work(args)
    # Several, comma-separated, run in turn on one start.
    scenarios = [load_scenario(n) for n in args.scenario.split(",")] if args.scenario else []
    st = site(work, out, build)
    try:
        st.start()
        s, log = st.s, st.log
        ct = st.ct = ct_file(st.folder)
        s.rgb("demo")
        bad = []

        mark = os.path.getsize(log)
        s.show(os.path.relpath(ct, st.folder))
        cell = None
        end = time.time() + 60
        while cell is None and time.time() < end:
            cell = s.cell(mark)
            time.sleep(0.2)
        if cell is None:
            E.fail("the CT stored by run.sh show was given no cell")
        box = picture_box(s.rgb("ct"))
        if box is None:
            E.fail("the CT stored by run.sh show is not on the screen")
        for name, scenario in zip(args.scenario.split(",") if scenarios else [], scenarios):
            started = time.monotonic()
            bad += scenario.checks(st, cell, box)
            print("e2e_site: scenario %s took %.1f s" % (name, time.monotonic() - started), flush=True)
        if not scenarios:
            if E.scenario("notice").boxes(s):
                bad.append("the CT stored by run.sh show came up behind the notice")
            more, buttons = toolbar_faults(log, 0, box[0])
            bad += more
            missing = [b for b in (2006, 2180, 2229, 2069) if b not in buttons]
            if missing:
                E.fail("the seeded main toolbar lacks %s" % missing)
            bad += invert_and_undo(s, st.pointer, buttons, box)
            bad += E.scenario("outputs").jpeg_exported(s, st.pointer, cell)
            bad += customize_opens(s, st.pointer, buttons)

        st.sign_off()
        if bad:
            E.fail("the seeded site:\n" + "\n".join(bad))
        print("e2e_site: passed; pictures in " + out, flush=True)
    finally:
        st.close()


if __name__ == "__main__":
    main()
