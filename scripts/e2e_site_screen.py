"""What a radiologist meets on the seeded site's screen, by real X input on
e2e_site.py's start (--scenario screen), each against an outside reading.

- Customize (2069), its User profile page: a click on each of the profile's
  tabs shows that tab's settings (four unlike pictures under the tabs, so
  no tab lies cut off or under another); on the Toolbar page, the 1:1 zoom
  dragged onto the main toolbar (e2e_site_road.py's drag) lights Apply (its
  label drawn black in the grab, as OK's is), and a click on Apply stores
  the toolbar: sqlite3 reads the radiologist's CT main toolbar with the
  zoom and without the save button it replaced.
- Three images of one value each, one a page by the format toolbar
  (2060), the pointer over the first's picture, End: the status bar of the
  grab is at once what it is after a move of the pointer by a pixel (which
  is not what it was over the first image).
- The series tray from the context toolbar (2097): the patient's name on
  the information bar is the same pixels in the grab as before it showed.
- The text tool (2025): its panel's Modality box shows a value in the
  grab though the site has no rows of modalities (sqlite3 reads them).
- ZELTO_LOGOUT with the text tool's panel up: xwininfo finds no window of
  the station's showing on the X screen (no toolbar or panel left on its
  own), and the grab is black.
The grabs go to the picture folder as e2e-site-screen-*.png."""
import os
import re
import time

import numpy as np

import e2e as E

CUSTOMIZE, ZOOM_1_1, SAVE, FORMATS = 2069, 2187, 2012, 2060
FORMAT_TOOLBAR = "main_window_base_class_nt::show_screen_format_toolbar"
# A format of one image a page.
FORMAT = 1
PAGES_STUDY = "1.2.7410.163.1"
BAR_ROWS = 26
CONTEXT = "main_window_base_class_nt::display_context_toolbar"
TRAY = 2097
# The information bar's first line, where the patient's name begins.
INFO_LINE, INFO_WIDTH = 24, 200
# Where the pointer rests over no window but the main one.
AWAY = (1260, 512)
TEXT = 2025
APPLY = 12321
PROFILE_TAB = 3
UPDATED = "main_window_base_class_nt::update_modality_toolbar"
PLACE = r"(-?\d+), (-?\d+) \((\d+) x (\d+)\)"


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2


def grab(site, name):
    return site.s.rgb("screen-" + name)


def rows(site, query, args=()):
    """Rows of run.sh's database, read by sqlite3 alone."""
    return E.scenario("site_tools").seeded(site, query, args)


def places(text, pattern):
    """{number: (x, y, w, h)} of the last lines matching pattern % PLACE."""
    return {int(m.group(1)): tuple(int(v) for v in m.groups()[1:])
            for m in re.finditer(pattern + PLACE, text)}


def label_black(picture, box):
    """How many pixels of a button's label are near black: an enabled
    label's strokes; a greyed one has none (its frame and focus dots, which
    are black, lie outside the inset)."""
    x, y, w, h = box
    return int(np.count_nonzero(picture[y + 5:y + h - 5, x + 5:x + w - 5].max(axis=2) < 60))


def profile_tabs_faults(site, tabs):
    """The profile page's tabs clicked in turn: each shows its own settings."""
    log, pointer = site.log, site.pointer
    mark = os.path.getsize(log)
    x, y, w, h = tabs[PROFILE_TAB]
    # The sheet's tab at its top: a lower row would lie over the rest.
    pointer.click(x + w // 2, y + 4)
    E.wait_for_line(log, "CCustomizeUser::OnSetActive: tab 3 at ", mark)
    own = E.until(lambda: places(E.log_since(log, mark), r"CCustomizeUser::OnSetActive: tab (\d+) at "),
                  lambda p: len(p) == 4)
    if len(own) != 4:
        return ["the user profile page logged tabs %s, not four" % sorted(own)]
    sx, sy = re.search(r"CCustomizeSheet::OnInitDialog: at (\d+), (\d+)", E.log_since(log, 0)).groups()
    sx, sy = int(sx), int(sy)
    lowest = max(ty + th for _, ty, _, th in own.values())
    ax, ay, aw, _ = (int(v) for v in re.findall(r"CCustomizeSheet::OnInitDialog: sheet button 12321 at " + PLACE,
                                                E.log_since(log, 0))[-1])
    # The settings under the tabs, above the sheet's buttons.
    area = (sx + 12, sy + lowest + 4, ax + aw - 12 - (sx + 12), ay - 12 - (sy + lowest + 4))
    seen, bad = [], []
    # The row next to the settings first: a click on another row moves it.
    for t in sorted(own, key=lambda t: (-own[t][1], own[t][0])):
        tx, ty, tw, th = own[t]
        pointer.click(sx + tx + tw // 2, sy + ty + (3 * th) // 4)
        pointer.move(sx + 4, sy + 4)
        picture = grab(site, "profile-tab%d" % t)
        x, y, w, h = area
        seen.append((t, picture[y:y + h, x:x + w]))
    print("e2e_site_screen: the profile's tabs at %s, the settings at %s" % (own, area), flush=True)
    for i, (a, pa) in enumerate(seen):
        for b, pb in seen[i + 1:]:
            if np.array_equal(pa, pb):
                bad.append("clicks on the profile's tabs %d and %d show the same settings" % (a, b))
    return bad


def apply_faults(site, tabs, cancel, apply):
    """Back on the Toolbar page: the zoom dragged on, Apply lit, Applied, stored."""
    log, pointer = site.log, site.pointer
    x, y, w, h = tabs[0]
    mark = os.path.getsize(log)
    pointer.click(x + w // 2, y + 4)
    E.wait_for_line(log, "CCustomizeContext::show_current_list: group ", mark)
    sheet = tuple(int(v) for v in re.findall(r"CCustomizeSheet::OnInitDialog: at " + PLACE, E.log_since(log, 0))[-1])
    bad = E.scenario("site_road").tool_dragged(site, sheet)
    if bad:
        return bad
    pointer.move(cancel[0] - 20, cancel[1] - 20)
    picture = grab(site, "apply-lit")
    lit, reference = label_black(picture, apply), label_black(picture, cancel)
    print("e2e_site_screen: after the drop Apply's label holds %d black pixels, Cancel's %d" % (lit, reference),
          flush=True)
    if lit < reference // 3:
        bad.append("after a button was dropped on the toolbar Apply is greyed (%d black label pixels, Cancel %d)"
                   % (lit, reference))
    mark = os.path.getsize(log)
    pointer.click(*centre(apply))
    placed = E.until(lambda: {b for (b, screen) in E.placed(E.log_since(log, mark), UPDATED) if screen == 0},
                     lambda b: ZOOM_1_1 in b, 30)
    if ZOOM_1_1 not in placed:
        bad.append("Apply placed no main toolbar with the 1:1 zoom (%s)" % sorted(placed))
    stored = {b for (b,) in rows(site, "select b.button_id from norva_display_modality_toolbar m, "
                                 "norva_display_toolbar_buttons b where b.toolbar_id = m.toolbar_id and "
                                 "m.user_id = ? and m.modality = ? and m.toolbar_type = ?",
                                 ("radiologist", "CT", "main"))}
    print("e2e_site_screen: the radiologist's CT main toolbar as stored: %s" % sorted(stored), flush=True)
    if ZOOM_1_1 not in stored or SAVE in stored:
        bad.append("Apply stored the CT main toolbar as %s, not with the 1:1 zoom in the save button's place"
                   % sorted(stored))
    picture = grab(site, "applied")
    if label_black(picture, apply) >= reference // 3:
        bad.append("Apply stays lit after it stored the change")
    return bad


def customize_faults(site):
    log = site.log
    mark = os.path.getsize(log)
    site.press(CUSTOMIZE)
    mark = E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: at ", mark)
    # The buttons' and tabs' places follow the sheet's.
    E.wait_for_line(log, "CCustomizeSheet::OnInitDialog: sheet tab 6 at ", mark)
    text = E.log_since(log, mark - 2000)
    tabs = places(text, r"CCustomizeSheet::OnInitDialog: sheet tab (\d+) at ")
    buttons = places(text, r"CCustomizeSheet::OnInitDialog: sheet button (\d+) at ")
    if PROFILE_TAB not in tabs or any(b not in buttons for b in (1, 2, APPLY)):
        return ["the sheet logged tabs %s and buttons %s" % (sorted(tabs), sorted(buttons))]
    bad = []
    try:
        bad += profile_tabs_faults(site, tabs)
        bad += apply_faults(site, tabs, buttons[2], buttons[APPLY])
    finally:
        closing = os.path.getsize(log)
        site.pointer.click(*centre(buttons[1]))
        E.wait_for_line(log, "CMainWindow::show_customize_sheet: the sheet closed", closing)
    return bad


def pages_file(site, k):
    """Image k of a CT series of three, each of one value, so that the
    status bar's pixel value and image number tell them apart."""
    return os.path.relpath(E.dicom_file(site.folder, "screen-%d" % k, np.full((E.H, E.W), 1100 + 200 * k),
                                        lambda text, raw: E.write_image_dump(
                                            text, raw, "%s.1.%d" % (PAGES_STUDY, k + 1), "E2E^SCREEN", "E2E-163",
                                            PAGES_STUDY, "ACC-163", "20240113", "101010", number=k + 1, z=k)),
                           site.folder)


def status_bar(site, name):
    """The status bar's strip of a settled grab."""
    return grab(site, name)[-BAR_ROWS:]


def status_faults(site):
    """The three images one a page, the pointer over the first's picture;
    End pages to the third under the still pointer: the status bar says at
    once what a move by a pixel has the station say (which is not what it
    said over the first)."""
    log, pointer = site.log, site.pointer
    mark = os.path.getsize(log)
    site.s.show(*[pages_file(site, k) for k in range(3)])
    if E.until(lambda: E.cell_box(log, mark, PAGES_STUDY + ".1.1"), lambda b: b is not None, 60) is None:
        return ["the three images were given no cells"]
    mark = os.path.getsize(log)
    site.press(FORMATS)
    shown = E.until(lambda: {b: bx for (b, screen), bx in E.placed(E.log_since(log, mark), FORMAT_TOOLBAR).items()
                             if screen == 0}, lambda b: 2800 + FORMAT in b)
    if 2800 + FORMAT not in shown:
        return ["the format toolbar lacks format %d (%s)" % (FORMAT, sorted(shown))]
    mark = os.path.getsize(log)
    site.pointer.click(*centre(shown[2800 + FORMAT]))
    E.wait_for_line(log, " in format %d at " % FORMAT, mark)
    cell = E.until(lambda: E.cell_box(log, mark, PAGES_STUDY + ".1.1"), lambda b: b is not None)
    picture = E.lit_box(grab(site, "status-format"), cell)
    if picture is None:
        return ["the first of the three images is not on the screen"]
    top, left, bottom, right = picture
    at = ((left + right) // 2, (top + bottom) // 2)
    pointer.move(*at)
    before = status_bar(site, "status-first")
    mark = os.path.getsize(log)
    pointer.keys("End")
    E.wait_for_line(log, "image %s.1.3 on screen 0" % PAGES_STUDY, mark)
    after = status_bar(site, "status-end")
    pointer.move(at[0] + 1, at[1])
    pointer.move(*at)
    moved = status_bar(site, "status-moved")
    bad = []
    if np.array_equal(moved, before):
        bad.append("End left the status bar of a move as over the first image: no check of the status bar")
    elif not np.array_equal(after, moved):
        _, cols = np.nonzero((after != moved).any(axis=2))
        bad.append("after End paged under the pointer the status bar kept other values than a move shows "
                   "(columns %d to %d differ)" % (cols.min(), cols.max()))
    return bad


def name_box(picture):
    """The patient's name on the information bar at the screen's top left:
    the box of its dark strokes on the bar's first line (top, left, bottom,
    right), or None."""
    dark = np.argwhere(picture[2:INFO_LINE, 0:INFO_WIDTH].max(axis=2) < 60)
    if not len(dark):
        return None
    (y0, x0), (y1, x1) = dark.min(axis=0), dark.max(axis=0)
    return 2 + y0, x0, 2 + y1 + 1, x1 + 1


def tray_faults(site):
    """The series tray (2097 on the context toolbar) shown: the patient's
    name on the information bar is the same pixels as before."""
    log, pointer = site.log, site.pointer
    pointer.move(*AWAY)
    before = grab(site, "before-tray")
    box = name_box(before)
    if box is None:
        return ["no patient's name on the information bar"]
    cell = E.cell_box(log, 0, PAGES_STUDY + ".1.3")
    mark = os.path.getsize(log)
    # The cell's corner, clear of the panel over its middle.
    pointer.move(cell[0] + 8, cell[1] + cell[3] - 8)
    pointer.button(3, 1)
    pointer.button(3, 0)
    E.wait_for_line(log, CONTEXT + ": button ", mark)
    shown = E.until(lambda: {b: bx for (b, screen), bx in E.placed(E.log_since(log, mark), CONTEXT).items()},
                    lambda b: TRAY in b)
    if TRAY not in shown:
        return ["the context toolbar lacks the series tray (%s)" % sorted(shown)]
    mark = os.path.getsize(log)
    pointer.click(*centre(shown[TRAY]))
    # The tray's window is named by the study's accession number.
    trays = E.until(lambda: [w for w in viewable_windows(site) if "ACC-163" in w[1]], lambda w: w)
    pointer.move(*AWAY)
    E.wait_for_line(log, "toolbar_dialog_class::OnTimer: toolbar ", mark)
    after = grab(site, "tray")
    top, left, bottom, right = box
    print("e2e_site_screen: the name at %s; the tray windows %s" % (box, trays), flush=True)
    if not trays:
        return ["the series tray did not show"]
    if not np.array_equal(before[top:bottom, left:right], after[top:bottom, left:right]):
        return ["with the series tray shown the patient's name at %d, %d (%d x %d) is hidden"
                % (left, top, right - left, bottom - top)]
    return []


def text_panel_faults(site):
    """The text tool (2025): its panel's Modality box shows a value (dark
    strokes on its white field in the grab), whatever rows of modalities
    the site has; its close box closes it."""
    log, pointer = site.log, site.pointer
    mark = os.path.getsize(log)
    site.press(TEXT)
    E.wait_for_line(log, "text_annotation_dialog_class_nt::centre_on_screen: panel on screen 0", mark)
    # The line is written whole once the panel is placed.
    m = E.until(lambda: re.findall(r"panel on screen 0 at .*?, modality (-?\d+),(-?\d+) \((\d+) x (\d+)\)",
                                   E.log_since(log, mark)), lambda found: found)
    if not m:
        return ["the text panel's Modality box was not logged"]
    x, y, w, h = (int(v) for v in m[-1])
    pointer.move(*AWAY)
    picture = grab(site, "text-panel")
    # The field left of the drop-down button, inside its frame.
    field = picture[y + 3:y + min(h, 24) - 3, x + 3:x + w - 20]
    strokes = int(np.count_nonzero(field.max(axis=2) < 60))
    print("e2e_site_screen: the Modality box at %s holds %d dark pixels; the site's modalities: %s" % (
        (x, y, w, h), strokes, rows(site, "select attribute_value from qsl_enumerated_attributes where "
                                    "attribute_class = 'series' and attribute_name = 'modality'")), flush=True)
    bad = [] if strokes >= 10 else ["the text panel's Modality box at %d, %d is empty" % (x, y)]
    # Closed by its close box, at its caption's right end.
    px, py, pw, _ = (int(v) for v in re.findall(r"panel on screen 0 at (-?\d+),(-?\d+) \((\d+) x (\d+)\)",
                                                 E.log_since(log, mark))[-1])
    pointer.click(px + pw - 13, py + 11)
    left = E.until(lambda: [w for w in viewable_windows(site) if "Display annotation" in w[1]], lambda w: not w)
    if left:
        bad.append("the text panel's close box left it on the screen")
    pointer.move(*AWAY)
    return bad


def viewable_windows(site):
    """The X screen's top-level windows that show (map state IsViewable),
    as xwininfo reads them: [(id, name)]."""
    tree = E.run(["xwininfo", "-root", "-children"], env=site.env)
    shown = []
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) (.*?): \(", tree, re.M):
        info = E.run(["xwininfo", "-id", m.group(1)], env=site.env)
        if "Map State: IsViewable" in info:
            shown.append((m.group(1), m.group(2)))
    return shown


def logout_faults(site):
    """ZELTO_LOGOUT, the text tool's panel up: no window of the station
    shows on the X screen and the grab is black."""
    log = site.log
    mark = os.path.getsize(log)
    site.press(TEXT)
    E.wait_for_line(log, "text_annotation_dialog_class_nt::centre_on_screen: panel on screen 0", mark)
    site.pointer.move(*AWAY)
    before = viewable_windows(site)
    mark = os.path.getsize(log)
    site.s.signal("ZELTO_LOGOUT")
    E.wait_for_line(log, "zelto_logout: waiting for the next login", mark)
    left = E.until(lambda: viewable_windows(site), lambda w: not w)
    picture = grab(site, "logged-out")
    print("e2e_site_screen: %d windows showed before the logout, %d after: %s" % (len(before), len(left), left),
          flush=True)
    bad = []
    if left:
        bad.append("after the logout these windows still show: %s" % left)
    lit = np.argwhere(picture.max(axis=2) > 16)
    if len(lit):
        (y0, x0), (y1, x1) = lit.min(axis=0), lit.max(axis=0)
        bad.append("after the logout the screen is lit from %d, %d to %d, %d" % (x0, y0, x1, y1))
    return bad


def checks(site, cell, box):
    bad = []
    # The logout last: the station waits for the next login after it.
    for name, step in (("customize", customize_faults), ("status", status_faults), ("tray", tray_faults),
                       ("text", text_panel_faults),
                       ("logout", logout_faults)):
        started = time.monotonic()
        faults = step(site)
        print("e2e_site_screen: %s (%.1f s): %s" % (name, time.monotonic() - started,
                                                     "; ".join(faults) if faults else "as its oracles"), flush=True)
        bad += faults
    return bad
