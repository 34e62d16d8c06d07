"""Printing on the running station, by real X input: a series of five CT
images of patient E2E-134 is shown for the print user (seeded with the
PRINT right), whose main toolbar is given the print button (2193) and a
wizard button whose script is a print_no_prompt step.

- 2193, a click on the first CT's cell, Image, Print: a PDF appears in the
  PDF printer's folder. Rendered by poppler (pdftocairo) at the resolution
  that draws a stored pixel as one device pixel, its cell is dcm2pnm's
  rendering at the header's window through the thumbnails' grey table,
  within one palette index; the job's XML beside it passes xmllint and holds
  the image's element.
- The printer's layout set to 2 x 2 by the database's client and the
  printers refreshed (REFRESH_WORKSTATION): Series prints five cells on two
  pages (pdfinfo), each cell the series' image in order.
- Use Saved Settings prints the series by reference: the same pages.
- Close, a click on the CT, then the wizard's button: print_no_prompt prints
  the image without showing the dialog.
The pages go to the test's picture folder as PNG files."""
import glob
import os
import re
import subprocess
import time

import numpy as np
from PIL import Image

import e2e as E

USER = "e2e_print"
LEVEL = "E2E_PRINT"
PRINT_BUTTON = 2193
WIZARD = 4134
SERIES = "1.2.7410.134.1.1"
W, H, COUNT = 96, 64, 5
PRINT_FOLDER = ("c", "zelto", "print")
PRINTED = r"print_component::Print: (\d+) images \((\w+) ?(\w*)\) on (\d+) x (\d+) to (\S+)"
PLACED = r"print_component::Print: page (\d+) cell at ([-\d.e+]+), ([-\d.e+]+) scale ([-\d.e+]+) of (\d+) x (\d+)"


def sop(k):
    return "%s.%d" % (SERIES, k + 1)


def dump(path, raw, k):
    E.write_slice_dump(path, raw, sop(k), k + 1, "1.2.7410.134.1", SERIES, "E2E^PRINT", "E2E-134", "ACC-134",
                       "20240105", W, H)


def images(folder):
    rng = np.random.RandomState(134)
    paths = []
    for k in range(COUNT):
        pixels = rng.randint(880, 1281, size=(H, W))
        raw, text = os.path.join(folder, "print%d.raw" % k), os.path.join(folder, "print%d.dump" % k)
        with open(raw, "wb") as f:
            f.write(pixels.astype("<u2").tobytes())
        dump(text, raw, k)
        paths.append(os.path.join(folder, "print%d.dcm" % k))
        E.run(["dump2dcm", text, paths[-1]])
        os.remove(raw)
        os.remove(text)
    return paths


def grey_levels(oracle):
    """dcm2pnm's display values through the thumbnails' table: the palette
    index int(v x 235 / 255 + 10) one below, at and one above, as grey levels."""
    def level(i):
        i = np.clip(i, 10, 245)
        return np.where(i <= 9, 0, np.where(i >= 246, 255, (255 * i - 2550) // 235))
    index = (oracle.astype(np.int64) * 235 // 255 + 10)
    return [level(index + d) for d in (-1, 0, 1)]


def page_picture(s, pdf, page, dpi, name):
    stem = os.path.join(s.out, name)
    E.run(["pdftocairo", "-gray", "-png", "-r", "%.9f" % dpi, "-f", str(page), "-l", str(page), "-singlefile", pdf,
           stem])
    return np.asarray(Image.open(stem + ".png").convert("L"), dtype=np.int32)


def cell_faults(picture, placed, dpi, want, what):
    """The cell at the placement against the oracle, within one palette index;
    the corner found within a pixel of where the page puts it."""
    x0, y0 = round(placed[0] * dpi / 72.0), round(placed[1] * dpi / 72.0)
    H, W = want.shape
    levels = grey_levels(want)
    best = None
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            y, x = y0 + dy, x0 + dx
            if y < 0 or x < 0 or y + H > picture.shape[0] or x + W > picture.shape[1]:
                continue
            cell = picture[y:y + H, x:x + W]
            near = np.zeros(cell.shape, dtype=bool)
            for level in levels:
                near |= np.abs(cell - level) <= 1
            off = int(np.count_nonzero(~near))
            best = off if best is None else min(best, off)
    if best is None:
        return ["%s: the cell lies outside the page" % what]
    return [] if best == 0 else ["%s: %d pixels are not dcm2pnm's within one index" % (what, best)]


def printed_job(s, mark, images_count, source, kind, layout):
    """The job's line since mark: (pdf, [(page, x, y, scale, w, h)]) or a fault."""
    mark = E.wait_for_line(s.log, "print_component::Print: %d images (%s %s) on %s to " %
                           (images_count, source, kind, layout), mark)
    text = E.log_since(s.log, mark - 400)
    found = re.findall(PRINTED, text)
    if not found:
        return None, "no print line"
    pdf = found[-1][5]
    places = [(int(m[0]), float(m[1]), float(m[2]), float(m[3]), int(m[4]), int(m[5]))
              for m in re.findall(PLACED, E.log_since(s.log, mark))][:images_count]
    return (pdf, places), None


def control_at(text, control):
    m = re.findall(r"print_dialog_class::image_left_up: control %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % control,
                   text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return x + w // 2, y + h // 2


def seed(db):
    """The print user and its rights, before the station starts (it reads
    the users and their rights once)."""
    db.execute("insert into dare_user (user_id, user_name, privilege_level) values (?, ?, ?)", (USER, USER, LEVEL))
    for word in ("FEATURE_2001", "PRINT"):
        db.execute("insert into dare_privileges values (?, 'DISPLAY', ?, 'T', 'T', 'T', 'T', 'T', 'T')", (LEVEL, word))


def log_in(s):
    """The print user with its rights, the print and wizard buttons on the
    main toolbar, the first user's settings at stored size; a login of
    another user, as toolbars are made again when the user changes."""
    if not s.db.query("select 1 from norva_display_user_wizards where user_id = '%s'" % USER):
        s.db.execute("insert into norva_display_wizards (wizard_id, wizard_name, wizard_script, wizard_group, "
                     "wizard_states, wizard_bitmap, wizard_modality, wizard_body_part, user_recorded, disabled) "
                     "values (?, 'print now', ?, 100, 1, 0, 'CT', 'DEFAULT', 'T', 'F')",
                     (WIZARD, 'wizard print_no_prompt { 1 } "image" "use_current";'))
        s.db.execute("insert into norva_display_user_wizards values (?, 'RQ7410', ?)", (WIZARD, USER))
        E.seed_profile(s.db, USER, "max_scale_factor = 1", "e2e_full")
    E.set_main_toolbar(s.db, (PRINT_BUTTON, WIZARD))
    s.db.execute("delete from dare_user_history")
    return E.log_in_again(s, USER)[1]


def checks(s, listener, pointer):
    """The print tool by its button and its wizard: a list of faults, also
    printed. The main toolbar's rows and the printer's layout are given back."""
    started = time.time()
    try:
        bad = print_checks(s, listener, pointer)
    finally:
        s.db.execute("update norva_print_printer set layout = '1x1'")
    print("e2e: printing (%.1f s): %s" % (time.time() - started, "; ".join(bad) if bad else "as its oracles"),
          flush=True)
    return bad


def image_printed(s, pointer, button, at, want, name):
    """The print button at button, a click on the image at at, Image and
    Print: the PDF in the printer's folder, its page (pdftocairo, a stored
    pixel a device pixel) showing the image as want, dcm2pnm's rendering,
    through the thumbnails' grey table. (faults, the PDF or None, the
    dialog's controls, the log's offset past the job)."""
    log = s.log
    printer_folder = os.path.join(s.env["RQ7410_ROOT"], *PRINT_FOLDER)
    mark = os.path.getsize(log)
    pointer.click(*button)
    mark = E.wait_for_line(log, E.MODE_LINE % (9, 1), mark)
    pointer.click(*at)
    mark = E.wait_for_line(log, "print_dialog_class::image_left_up: control 10091 at ", mark)
    text = E.log_since(log, mark - 2000)
    controls = {c: control_at(text, c) for c in (10075, 10076, 1113, 10082, 10091)}
    if None in controls.values():
        return ["the print dialog's controls were not placed: %s" % controls], None, controls, mark
    E.settled_grab(s.build, s.env, os.path.join(s.out, name + "-dialog.png"))
    pointer.click(*controls[10075])
    pointer.click(*controls[10082])
    job, fault = printed_job(s, mark, 1, "XML", "IMAGE", "1 x 1")
    if fault:
        return [fault], None, controls, mark
    pdf, places = job
    if not os.path.exists(pdf) or os.path.dirname(pdf) != printer_folder:
        return ["the image's PDF %s is not in the printer's folder %s" % (pdf, printer_folder)], None, controls, mark
    if not places:
        return ["the image's job placed no cell"], None, controls, mark
    page, x, y, scale, w, h = places[0]
    dpi = 72.0 / scale
    bad = cell_faults(page_picture(s, pdf, 1, dpi, name + "-image"), (x, y), dpi, want, "the printed image")
    return bad, pdf, controls, mark


def print_checks(s, listener, pointer):
    log = s.log
    folder = os.path.join(s.folder, "print")
    os.makedirs(folder, exist_ok=True)
    paths = images(folder)
    wants = [s.oracle(p, 40, 400) for p in paths]
    mark = log_in(s)
    s.show("--user", USER, *paths)
    fault = listener.heard_display_up("the print scenario's series was shown")
    if fault:
        return [fault]
    buttons = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in (PRINT_BUTTON, WIZARD) if (b, 0) not in buttons]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]

    def centre(box):
        return box[0] + box[2] // 2, box[1] + box[3] // 2
    end = time.time() + 30
    while True:
        grey = np.asarray(Image.fromarray(E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-print-shown.png"))
                                          .astype(np.uint8)).convert("L"), dtype=np.int32)
        at = E.locate(grey, wants[0])
        if at is not None or time.time() > end:
            break
        time.sleep(0.2)
    if at is None:
        return ["the first CT of the print series is not shown as dcm2pnm renders it"]
    ct_click = (at[1] + W // 2, at[0] + H // 2)
    printer_folder = os.path.join(s.env["RQ7410_ROOT"], *PRINT_FOLDER)

    # The image on 1 x 1.
    bad, pdf, controls, mark = image_printed(s, pointer, centre(buttons[(PRINT_BUTTON, 0)]), ct_click, wants[0],
                                             "e2e-print")
    if not pdf:
        return bad
    xml = pdf[:-4] + ".xml"
    lint = subprocess.run(["xmllint", "--noout", xml], capture_output=True, text=True)
    if lint.returncode != 0:
        bad.append("the job's XML fails xmllint: %s" % lint.stderr.strip())
    count = subprocess.run(["xmllint", "--xpath", "count(//IMAGE_ELEMENT[@sop_instance_uid='%s' and "
                            "@image_width='%d' and @image_height='%d' and @image_type='NORMAL'])" % (sop(0), W, H),
                            xml], capture_output=True, text=True).stdout.strip()
    if count != "1":
        bad.append("the job's XML holds %s elements of the printed image" % count)

    # The series on 2 x 2, after the printers are read again.
    s.db.execute("update norva_print_printer set layout = '2x2'")
    mark = os.path.getsize(log)
    s.signal("REFRESH_WORKSTATION")
    mark = E.wait_for_line(log, "refreshing printers from database", mark)
    pointer.click(*ct_click)
    mark = E.wait_for_line(log, "print_dialog_class::image_left_up: control 10091 at ", mark)
    pointer.click(*controls[10076])
    pointer.click(*controls[10082])
    job, fault = printed_job(s, mark, COUNT, "XML", "SERIES", "2 x 2")
    if fault:
        return bad + [fault]
    series_pdf, places = job
    pages = subprocess.run(["pdfinfo", series_pdf], capture_output=True, text=True).stdout
    m = re.search(r"Pages:\s+(\d+)", pages)
    if not m or m.group(1) != "2":
        bad.append("pdfinfo reads %s pages in the series' PDF, not 2" % (m.group(1) if m else "no"))
    if [p[0] for p in places] != [1, 1, 1, 1, 2]:
        bad.append("the series' cells lie on pages %s" % [p[0] for p in places])
    pictures = {}
    for k, (page, x, y, scale, w, h) in enumerate(places):
        dpi = 72.0 / scale
        if page not in pictures:
            pictures[page] = page_picture(s, series_pdf, page, dpi, "e2e-print-series-%d" % page)
        bad += cell_faults(pictures[page], (x, y), dpi, wants[k], "the series' cell %d" % (k + 1))

    # With saved settings: the series by reference, the same pages.
    pointer.click(*ct_click)
    mark = E.wait_for_line(log, "print_dialog_class::image_left_up: control 10091 at ", mark)
    pointer.click(*controls[1113])
    pointer.click(*controls[10082])
    job, fault = printed_job(s, mark, COUNT, "SERIES", "", "2 x 2")
    if fault:
        return bad + [fault]
    saved_pdf, saved_places = job
    dpi = 72.0 / places[0][3]
    for page in (1, 2):
        again = page_picture(s, saved_pdf, page, dpi, "e2e-print-saved-%d" % page)
        if again.shape != pictures[page].shape or not np.array_equal(again, pictures[page]):
            bad.append("page %d printed with saved settings differs from the series' page" % page)
    pointer.click(*ct_click)
    mark = E.wait_for_line(log, "print_dialog_class::image_left_up: control 10091 at ", mark)
    pointer.click(*controls[1113])
    pointer.click(*controls[10091])
    mark = E.wait_for_line(log, E.BASE_MODE_LINE % (1, 9), mark)

    # The wizard's print_no_prompt step: the clicked image printed, no dialog.
    # (The printer keeps the layout it read last: 2 x 2.)
    pointer.click(*ct_click)
    before = set(glob.glob(os.path.join(printer_folder, "*.pdf")))
    mark = os.path.getsize(log)
    pointer.click(*centre(buttons[(WIZARD, 0)]))
    job, fault = printed_job(s, mark, 1, "XML", "IMAGE", "2 x 2")
    if fault:
        return bad + [fault]
    if "print_dialog_class::image_left_up" in E.log_since(log, mark):
        bad.append("the no-prompt replay showed the print dialog")
    if job[0] in before or not os.path.exists(job[0]):
        bad.append("the no-prompt replay wrote no new PDF")
    E.wait_for_line(log, E.BASE_MODE_LINE % (1, 9), mark)
    return bad
