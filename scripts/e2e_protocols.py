"""The customise sheet's Hanging protocol page on the running station: its
tab clicked, a description typed into the first empty row of the shown
study's pair, OK; the user's row holds it (the database's own client
answers). The row is taken back afterwards, so later scenarios hang their
series as before."""
import os
import re
import time

import numpy as np
from PIL import Image

import e2e as E

TYPED = "e2e117"
# The sheet on this page as reviewed, the study's pair and rows aside (kept
# with the tests' other reviewed pictures).
REFERENCE = os.path.join(E.TOP, "tests", "scripts", "pictures", "protocols_sheet.png")
# The modality's field in the sheet: it names the study's modality.
MODALITY_FIELD = (30, 86, 172, 106)


def sheet_faults(grab, sx, sy, rows):
    """The grab's sheet against the reviewed picture: at most 1% of its
    pixels off by over 32, the rows' fields and the modality aside."""
    want = np.asarray(Image.open(REFERENCE).convert("RGB")).astype(int)
    h, w = want.shape[:2]
    got = grab[sy:sy + h, sx:sx + w].astype(int)
    if got.shape != want.shape:
        return ["the sheet's grab is %s, the reviewed picture %s" % (got.shape, want.shape)]
    off = np.abs(got - want).max(axis=2) > 32
    left, top, right, bottom = MODALITY_FIELD
    off[top:bottom, left:right] = False
    rx, ry, rw, pitch = rows
    off[ry:ry + 8 * pitch, rx:rx + rw] = False
    share = np.count_nonzero(off) / off.size
    if share > 0.01:
        return ["the Hanging protocol page is unlike its reviewed picture: %.3f of the pixels off by over 32" % share]
    return []


def checks(db, build, env, out, log, pointer):
    """Logged in as e2e_full, no sheet open: the faults found."""
    buttons = E.placed(E.log_since(log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2069, 0) not in buttons:
        return ["no Customize button on screen 0's top toolbar for the hanging protocols"]
    x, y, w, h = buttons[(2069, 0)]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + h // 2)
    # The tabs' places are logged after the sheet shows itself.
    mark = E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: sheet tab 2 at ", mark)
    text = E.log_since(log, 0)
    sheet = re.findall(r"CCustomizeSheet::OnInitDialog: at (\d+), (\d+) \((\d+) x (\d+)\)", text)
    tabs = re.findall(r"CCustomizeSheet::OnInitDialog: sheet tab 2 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    if not sheet or not tabs:
        return ["the sheet logged no place of its own or of its Hanging protocol tab"]
    sx, sy = int(sheet[-1][0]), int(sheet[-1][1])
    tx, ty, tw, th = (int(v) for v in tabs[-1])
    before = os.path.getsize(log)
    pointer.click(tx + tw // 2, ty + th // 2)
    E.wait_for_line(log, "CCustomizeHanging::OnSetActive: ", before)
    page = re.findall(r"CCustomizeHanging::OnSetActive: (\S+), (\S+) row 0 at (-?\d+), (-?\d+) \((\d+) x (\d+)\) "
                      r"every (\d+).* first empty row (-?\d+)", E.log_since(log, before))
    ok = re.findall(r"CCustomizeSheet::OnInitDialog: sheet button 1 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    bad = []
    if not page:
        bad.append("the Hanging protocol page logged no place for its rows")
    else:
        modality, body_part = page[-1][0], page[-1][1]
        rx, ry, rw, rh, pitch, row = (int(v) for v in page[-1][2:])
        # The first empty position: typing there leaves the descriptions the
        # later scenarios' series are hung by as they were.
        row = max(row, 0)
        row_y = sy + ry + row * pitch
        # The list's field, away from its drop-down button.
        pointer.click(sx + rx + rw // 3, row_y + min(rh, pitch) // 2)
        time.sleep(0.2)
        for ch in TYPED:
            pointer.keys(ch)
        time.sleep(0.3)
        grab = E.settled_grab(build, env, os.path.join(out, "e2e-protocols-typed.png"))
        field = grab[row_y + 2:row_y + 18, sx + rx + 4:sx + rx + rw // 2].reshape(-1, 3)
        if np.count_nonzero(field.max(axis=1) < 96) < 10:
            bad.append("the typed description is not painted in the Hanging protocol page's row %d" % (row + 1))
        bad += sheet_faults(grab, sx, sy, (rx, ry, rw, pitch))
        mark = os.path.getsize(log)
        if ok:
            bx, by, bw, bh = (int(v) for v in ok[-1])
            pointer.click(bx + bw // 2, by + bh // 2)
        else:
            bad.append("the sheet logged no place for its OK button")
            pointer.move(sx + 60, sy + 6)
            pointer.keys("Return")
        E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
        query = ("select series_description from norva_display_hanging_protocol where user_id = 'e2e_full' and "
                 "modality = '%s' and body_part = '%s' and position = %d" % (modality, body_part, row))
        deadline, got = time.time() + 15, None
        while time.time() < deadline:
            got = db.query(query)
            if got and got[0] == TYPED:
                break
            time.sleep(0.2)
        else:
            bad.append("OK on the Hanging protocol page left e2e_full's %s/%s position %d %r, not %r"
                       % (modality, body_part, row, got, TYPED))
        db.execute("delete from norva_display_hanging_protocol where user_id = 'e2e_full' and modality = ? and "
                   "body_part = ?", (modality, body_part))
        return bad
    pointer.move(sx + 60, sy + 6)
    mark = os.path.getsize(log)
    pointer.keys("Escape")
    E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", mark)
    return bad
