"""The graphical lookup table on run.sh's seeded site (e2e_site.py
--scenario lut): a right click on the shown CT brings its context toolbar,
whose lookup-table button (2276) starts the tool; a click on the CT opens
the tool's window with the CT's curve and window in the station's own
graph control. The window's high end is dragged to the right there (real
X input), the control hands the new window to the tool, and Done closes
it. The CT's cell is then dcm2pnm's rendering at the window the drag made,
read back from the graph's fractions of the value range (scaled as the
cell shows it, within two grey levels), and no longer its rendering at the
header's window. The grabs show the graph before and after the drag."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

LUT_MODE = 137
CONTROL = "lut_template_control"
SHOWN = "lut_dialog_class::shared_step: cell "
# The CT's header window (e2e_site.py's ct_file): its ends in the image's values.
CENTER, WIDTH = 40, 400
DRAG = 60


def fractions(text, who):
    """The last window a line of who gave, as (low, high) fractions."""
    found = re.findall(re.escape(who) + r": .*window (-?[\d.e+-]+) to (-?[\d.e+-]+)", text)
    return tuple(float(v) for v in found[-1]) if found else None


def ends(text, who):
    found = re.findall(re.escape(who) + r": low end at (-?\d+), (-?\d+), high end at (-?\d+), (-?\d+)", text)
    return tuple(int(v) for v in found[-1]) if found else None


def place(text, who, label):
    found = re.findall(r"%s: %s at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % (re.escape(who), re.escape(label)), text)
    if not found:
        return None
    x, y, w, h = (int(v) for v in found[-1])
    return x + w // 2, y + h // 2


def cell_as_shown(want, box):
    """dcm2pnm's picture scaled to the picture's box on the screen (the
    pixels' centres on each other), and the pixels a stored pixel inside
    the picture's edges."""
    top, left, bottom, right = box
    h, w = bottom - top, right - left
    scaled = np.asarray(Image.fromarray(want.astype(np.uint8)).resize((w, h), Image.BILINEAR), dtype=np.int32)
    rows, columns = want.shape
    sy, sx = h / rows, w / columns
    inside = np.zeros((h, w), dtype=bool)
    inside[int(np.ceil(sy)):h - int(np.ceil(sy)), int(np.ceil(sx)):w - int(np.ceil(sx))] = True
    return scaled, inside


def share_like(grab, box, want):
    top, left, bottom, right = box
    scaled, inside = cell_as_shown(want, box)
    cell = grab[top:bottom, left:right]
    return float(np.mean(np.abs(cell[inside] - scaled[inside]) <= 2))


def checks(site, cell, box):
    s, log, pointer = site.s, site.log, site.pointer
    ct = os.path.join(site.folder, "site-ct.dcm")
    top, left, bottom, right = box
    middle = ((left + right) // 2, (top + bottom) // 2)
    before_want = s.oracle(ct, CENTER, WIDTH)
    before = s.grab("lut-before")
    bad = []
    start_share = share_like(before, box, before_want)
    if start_share < 0.95:
        return ["the CT is not shown as dcm2pnm renders it at its header's window before the tool "
                "(%.3f within two)" % start_share]

    toolbars = E.scenario("toolbars")
    buttons = toolbars.toolbar_at_right_click(log, pointer, *middle)
    if 2276 not in buttons:
        return ["the CT's context toolbar holds no lookup-table button (2276): %s" % sorted(buttons)]
    mark = os.path.getsize(log)
    toolbars.click_and_leave(log, pointer, buttons[2276], (left + 8, bottom - 8))
    mark = E.wait_for_line(log, E.MODE_LINE % (LUT_MODE, 1), mark)
    pointer.click(*middle)
    E.wait_for_line(log, SHOWN, mark)
    E.wait_for_line(log, CONTROL + "::set_graph: low end at", mark)
    text = E.log_since(log, mark)
    given, grips = fractions(text, CONTROL + "::set_graph"), ends(text, CONTROL + "::set_graph")
    done = place(text, CONTROL + "::set_graph", "Done")
    if not given or not grips or not done:
        return ["the lookup-table tool's graph logged no window, grips or Done (%s, %s, %s)" % (given, grips, done)]
    s.rgb("lut-graph-given")

    # The window's ends in the image's values give the fractions' scale.
    low, high = given
    scale = WIDTH / (high - low)
    lowest = (CENTER - WIDTH / 2) - low * scale
    mark = os.path.getsize(log)
    pointer.drag(grips[2], grips[3], grips[2] + DRAG, grips[3])
    E.wait_for_line(log, "lut_dialog_class::OnGraphChange: flag -1", mark)
    text = E.log_since(log, mark)
    sent = fractions(text, CONTROL + "::send_change")
    if not sent:
        return ["the graph's drag handed the tool no window"]
    if abs(sent[0] - low) > 1e-6 or not sent[1] > high:
        bad.append("the high end's drag gave the window %s from %s" % (sent, given))
    s.rgb("lut-graph-dragged")
    mark = os.path.getsize(log)
    pointer.click(*done)
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, LUT_MODE), mark)
    new_low, new_high = lowest + sent[0] * scale, lowest + sent[1] * scale
    center, width = (new_low + new_high) / 2, new_high - new_low
    print("e2e_site_lut: the window dragged from %.1f to %.1f (%.4f to %.4f of the range) to %.1f to %.1f"
          % (CENTER - WIDTH / 2, CENTER + WIDTH / 2, low, high, new_low, new_high), flush=True)
    want = s.oracle(ct, "%.3f" % center, "%.3f" % width)
    pointer.move(1260, 500)
    end, share, picture = time.time() + 15, 0.0, None
    while time.time() < end:
        picture = s.grab("lut-applied")
        share = share_like(picture, box, want)
        if share >= 0.95:
            break
        time.sleep(0.2)
    if share < 0.95:
        bad.append("the CT after the drag is not dcm2pnm's rendering at %.1f / %.1f (%.3f within two)"
                   % (center, width, share))
    if share_like(picture, box, before_want) >= 0.95:
        bad.append("the CT after the drag is still its rendering at the header's window")
    return bad
