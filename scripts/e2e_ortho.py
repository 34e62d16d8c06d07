"""The orthopaedic template tool on the running station, by real X input.
A CT of patient E2E-152 (Pixel Spacing 0.5\\0.5) is shown for a user with
the template button (2222) alone on his main toolbar.

- 2222 makes mode 92 current; the tool takes the study's first image at
  once, with the image's calibration as dcmdump reads the file's Pixel
  Spacing, in millimetres a pixel.
- A right click on the image leaves the tool for the base mode.
The grabs go to the test's picture folder."""
import os
import re
import time

import numpy as np

import e2e as E

USER = "e2e_ortho"
BUTTON = 2222
STUDY = "1.2.7410.152.1"
SOP = STUDY + ".1.1"
TAKEN = re.compile(r"ortho_template_class::image_left_down: image cell (\d+) taken at ([0-9.]+) x ([0-9.]+) mm")


def ct_file(folder):
    y, x = np.mgrid[0:E.H, 0:E.W]
    values = 900 + 5 * x + 2 * y + ((x * 3 + y * 7) % 13) * 2
    raw, text, path = (os.path.join(folder, "ortho-ct" + ext) for ext in (".raw", ".dump", ".dcm"))
    with open(raw, "wb") as f:
        f.write(values.astype("<u2").tobytes())
    E.write_dump(text, raw, "E2E^ORTHO", "E2E-152", STUDY, STUDY + ".1", SOP, "CT", 1)
    E.run(["dump2dcm", text, path])
    os.remove(raw)
    os.remove(text)
    return path


def spacing_of(path):
    """The file's Pixel Spacing (row, column) as dcmdump reads it."""
    out = E.run(["dcmdump", "+P", "0028,0030", path])
    m = re.search(r"\[([0-9.]+)\\([0-9.]+)\]", out)
    return (float(m.group(1)), float(m.group(2))) if m else None


def wait(log, pattern, start, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        m = pattern.search(E.log_since(log, start)) if hasattr(pattern, "search") else None
        if m:
            return m
        if not hasattr(pattern, "search") and pattern in E.log_since(log, start):
            return True
        time.sleep(0.05)
    return None


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed."""
    bad = ortho_checks(s, listener, pointer)
    print("e2e: the template tool: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def ortho_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "ortho")
    os.makedirs(folder, exist_ok=True)
    path = ct_file(folder)
    want = s.oracle(path, 40, 400)
    E.seed_profile(s.db, USER)
    E.set_main_toolbar(s.db, (BUTTON,))
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, path)
    fault = listener.heard_display_up("the template scenario's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    if (BUTTON, 0) not in placed:
        return ["button %d was not placed on screen 0's main toolbar" % BUTTON]
    end = time.time() + 30
    while True:
        at = E.locate(s.grab("ortho-shown"), want)
        if at is not None:
            break
        if time.time() > end:
            return ["the CT is not shown as dcm2pnm renders it"]
        time.sleep(0.2)

    bad = []
    mark = os.path.getsize(log)
    x, y, w, h = placed[(BUTTON, 0)]
    pointer.click(x + w // 2, y + h // 2)
    if wait(log, E.MODE_LINE % (92, 1), mark) is None:
        return ["2222 did not make mode 92 current"]
    taken = wait(log, TAKEN, mark)
    spacing = spacing_of(path)
    if taken is None:
        bad.append("the tool did not take the study's first image")
    elif spacing is None:
        bad.append("dcmdump read no Pixel Spacing")
    elif abs(float(taken.group(2)) - spacing[1]) > 1e-6 or abs(float(taken.group(3)) - spacing[0]) > 1e-6:
        bad.append("the tool took %s x %s mm a pixel, the file says %s" % (taken.group(2), taken.group(3), spacing))
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-ortho-tool.png"))

    mark = os.path.getsize(log)
    pointer.move(at[1] + E.W // 2, at[0] + E.H // 2)
    pointer.button(3, True)
    pointer.button(3, False)
    if wait(log, E.BASE_MODE_LINE % (1, 92), mark) is None:
        bad.append("a right click on the image did not leave the template tool")
    return bad
