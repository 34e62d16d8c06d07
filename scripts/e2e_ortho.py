"""The orthopaedic template tool on the running station, by real X input.
A 256 x 300 CT of patient E2E-152 (Pixel Spacing 0.5\\0.5) is stored with
rq7410_store; its object document is then given one implant of a 100 mm
square template (an ortho_component row, 200 pixels at that spacing), as a
saved study holds it, and the CT is shown at stored size for a user with
the template (2222) and save (2012) buttons on his main toolbar.

- 2222 makes mode 92 current; the tool takes the study's first image at
  once, with the image's calibration as dcmdump reads the file's Pixel
  Spacing, in millimetres a pixel.
- An XTest drag from the implant's centre moves it by the drag; a middle
  click sets the pivot; a drag about it and four wheel notches turn it.
  The grab's implant outline lies within a pixel of the square Pillow
  draws at the place and angle these give.
- A right click on the image leaves the tool for the base mode; 2012 and
  Save write the implant back: the object document, read with the
  database's client, holds one implant element of 13 attributes whose
  position and rotation are those the input gives (xmllint).
The grabs go to the test's picture folder."""
import math
import os
import re
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

import e2e as E

USER = "e2e_ortho"
BUTTONS = (2222, 2012)
STUDY = "1.2.7410.152.1"
SOP = STUDY + ".1.1"
W, H = 256, 300
COMPONENT = 15201
SQUARE = "IN;SP4;PU0,0;PD4000,0,4000,4000,0,4000,0,0;"
SIDE = 200.0
# Stored pixels: where the seeded implant's centre lies, the drag that
# moves it, the pivot relative to where it lands, the turning drag's ends
# relative to the pivot and the wheel's notches (each a quarter degree).
SEED = (100, 125)
DRAG = (30, 20)
PIVOT = (-20, -20)
TURN_FROM, TURN_TO = (60, 0), (60, 10)
NOTCHES = 4
TAKEN = re.compile(r"ortho_template_class::image_left_down: image cell (\d+) taken at ([0-9.]+) x ([0-9.]+) mm")
TURNED = "ortho_template_class::validate_rotation_angle: rotation angle is"


def ct_file(folder):
    # A ramp with a coarse weave: shifted by a pixel it differs by more
    # than a grey level, so the grab places it exactly.
    y, x = np.mgrid[0:H, 0:W]
    values = 870 + x // 2 + y // 4 + ((x * 3 + y * 7) % 13) * 12
    return E.dicom_file(folder, "ortho-ct", values, lambda text, raw: E.write_image_dump(
        text, raw, SOP, "E2E^ORTHO", "E2E-152", STUDY, "ACC-152", "20240102", "101010", size=(W, H), spacing=0.5))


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


def wait_count(log, text, start, count, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if E.log_since(log, start).count(text) >= count:
            return True
        time.sleep(0.05)
    return False


def seed(s, path):
    """The user shown the CT at stored size; the CT stored, its document
    holding the implant, the template's row beside it."""
    db = s.db
    if not db.query("select 1 from norva_display_modality_config where user_id = '%s'" % USER):
        rest = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
                "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, "
                "cine_start_percentage, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
                "perception_alpha, dmax")
        db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, "
                   "max_scale_factor, %s) select ?, ?, 1, '1', %s from norva_display_modality_config where "
                   "user_id = 'system' and modality = 'CT'" % (rest, rest), (USER, str(E.SIDE_BY_SIDE_FORMAT)))
    env = dict(s.env)
    if "RQ_RUN_DATA_SOURCE" not in env:
        env.update(ODBCSYSINI=env["RQ7410_ROOT"], ODBCINI=os.path.join(env["RQ7410_ROOT"], "odbc.ini"))
    E.run([os.path.join(s.build, "rq7410_store"), "--user", USER, path], env=env)
    row = db.query("select object_ref from dare_object where sop_instance_uid = '%s'" % SOP)
    if not row:
        return None
    ref = int(row[0])
    template = SQUARE.encode() if isinstance(db, E.sqlite_archive) else SQUARE
    db.execute("delete from ortho_component where component_ref = ?", (COMPONENT,))
    db.execute("insert into ortho_component (component_ref, file_size, file_name, hpgl_template) values (?, ?, ?, ?)",
               (COMPONENT, len(SQUARE), "e2e152.plt", template))
    document = ('<root><image_object><ortho><implant component_ref="%d" x_pos="%d" y_pos="%d" rotation="0" '
                'reflection="0" layers="4" style="0" pixel_spacing_x="0.5" pixel_spacing_y="0.5" '
                'filename="e2e152.plt"/></ortho></image_object></root>' % (COMPONENT, SEED[0], SEED[1]))
    db.execute("delete from dare_object_document where object_ref = ?", (ref,))
    db.execute("insert into dare_object_document (object_ref, xml_document, document_size) values (?, ?, ?)",
               (ref, document, len(document)))
    db.execute("update dare_object set has_markup = 'T' where object_ref = ?", (ref,))
    return ref


def expected():
    """Where the input leaves the implant's centre (stored pixels) and its
    turn (radians): the drag, then the pointer's turn about the pivot by
    the truncated differences and the wheel's quarter degrees."""
    x1, y1 = SEED[0] + DRAG[0], SEED[1] + DRAG[1]
    px, py = x1 + PIVOT[0], y1 + PIVOT[1]
    angle = math.atan2(TURN_TO[1], TURN_TO[0]) - math.atan2(TURN_FROM[1], TURN_FROM[0])
    angle += NOTCHES * math.radians(0.25)
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x1 - px, y1 - py
    return (px + c * dx - s * dy, py + s * dx + c * dy), angle


def outline_faults(grab, at, want, centre, angle, folder):
    """The implant's line (pixels lighter than the CT's rendering: the
    line's dark edging is left out) against Pillow's square at centre and
    angle."""
    y0, x0 = at
    shown = grab[y0:y0 + H, x0:x0 + W].astype(np.int32)
    drawn = shown.min(axis=2) - want > 8
    c, s = math.cos(angle), math.sin(angle)
    half = SIDE / 2
    corners = [(centre[0] + c * u - s * v, centre[1] + s * u + c * v)
               for u, v in ((-half, -half), (half, -half), (half, half), (-half, half))]
    square = Image.new("L", (W, H), 0)
    ImageDraw.Draw(square).polygon(corners, outline=255)
    square.save(os.path.join(folder, "ortho-square.png"))
    line = np.asarray(square) > 0
    near = np.asarray(square.filter(ImageFilter.MaxFilter(3))) > 0
    band = np.asarray(square.filter(ImageFilter.MaxFilter(13))) > 0
    drawn_near = np.asarray(Image.fromarray((drawn * 255).astype(np.uint8)).filter(ImageFilter.MaxFilter(3))) > 0
    # Two pixels in from the image's edges: the cell's frame lies beyond.
    inner = np.zeros((H, W), dtype=bool)
    inner[2:H - 2, 2:W - 2] = True
    line, band, drawn = line & inner, band & inner, drawn & inner
    bad = []
    if not line.any():
        return ["Pillow's square lies outside the image"]
    covered = float(np.mean(drawn_near[line]))
    if covered < 0.95:
        bad.append("only %.3f of Pillow's square has a drawn pixel within 1 px" % covered)
    placed = float(np.mean(near[drawn & band])) if (drawn & band).any() else 0.0
    if placed < 0.95:
        bad.append("only %.3f of the implant's drawn pixels lie within 1 px of Pillow's square" % placed)
    return bad


def document_faults(text, centre, angle, folder):
    """The saved document read with xmllint: one implant element of 13
    attributes at the centre and angle the input gives."""
    path = os.path.join(folder, "ortho-saved.xml")
    with open(path, "w") as f:
        f.write(text)

    def xpath(expression):
        return E.run(["xmllint", "--xpath", expression, path]).strip()

    bad = []
    implants = xpath("count(//ortho/implant)")
    if implants != "1":
        return ["the saved document holds %s implant elements, not 1" % implants]
    attributes = xpath("count(//ortho/implant/@*)")
    if attributes != "13":
        bad.append("the saved implant has %s attributes, not 13" % attributes)
    x, y = float(xpath("string(//ortho/implant/@x_pos)")), float(xpath("string(//ortho/implant/@y_pos)"))
    if abs(x - centre[0]) > 1 or abs(y - centre[1]) > 1:
        bad.append("the saved implant lies at %.2f, %.2f, not %.2f, %.2f" % (x, y, centre[0], centre[1]))
    rotation = float(xpath("string(//ortho/implant/@rotation)"))
    if abs(rotation - angle) > 1e-3:
        bad.append("the saved implant is turned by %.5f, not %.5f" % (rotation, angle))
    for attribute, value in (("reflection", "0"), ("component_ref", str(COMPONENT)), ("layers", "4")):
        got = xpath("string(//ortho/implant/@%s)" % attribute)
        if got != value:
            bad.append("the saved implant's %s is %r, not %r" % (attribute, got, value))
    return bad


def control_at(text, control):
    m = re.findall(r"save_modal_dialog_class::OnInitDialog: control %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)"
                   % control, text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return x + w // 2, y + h // 2


def checks(s, listener, pointer):
    """The scenario: a list of faults, also printed."""
    bad = ortho_checks(s, listener, pointer)
    print("e2e: the template tool: " + ("; ".join(bad) if bad else "as its oracles"), flush=True)
    return bad


def move_templates_aside(log, pointer, mark):
    """The implant manager's window dragged by its caption 640 pixels to the
    right: None, or what went wrong."""
    found = None
    end = time.time() + 30
    while found is None and time.time() < end:
        places = re.findall(r"implant_manager: window at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", E.log_since(log, mark))
        found = places[-1] if places else None
        time.sleep(0.1)
    if found is None:
        return "the implant manager did not say where its window lies"
    x, y = int(found[0]), int(found[1])
    pointer.move(x + 60, y - 10)
    before = pointer.window_under_pointer()
    pointer.drag(x + 60, y - 10, x + 700, y - 10)
    pointer.move(x + 60, y - 10)
    end = time.time() + 30
    while time.time() < end:
        if pointer.window_under_pointer() != before:
            return None
        time.sleep(0.1)
    return "the implant manager's window did not move by its caption"


def ortho_checks(s, listener, pointer):
    log, folder = s.log, os.path.join(s.folder, "ortho")
    os.makedirs(folder, exist_ok=True)
    path = ct_file(folder)
    want = s.oracle(path, 40, 400)
    E.set_main_toolbar(s.db, BUTTONS)
    ref = seed(s, path)
    if ref is None:
        return ["rq7410_store stored no row for the CT"]
    _, mark = E.log_in_again(s, USER)
    s.show("--user", USER, path)
    fault = listener.heard_display_up("the template scenario's CT was shown")
    if fault:
        return [fault]
    placed = E.placed(E.log_since(log, mark), "main_window_base_class_nt::show_main_toolbar")
    missing = [b for b in BUTTONS if (b, 0) not in placed]
    if missing:
        return ["buttons %s were not placed on screen 0's main toolbar" % missing]
    end = time.time() + 30
    while True:
        at = E.locate(s.grab("ortho-shown"), want, 0.99)
        if at is not None:
            break
        if time.time() > end:
            return ["the CT is not shown as dcm2pnm renders it"]
        time.sleep(0.2)

    def screen(x, y):
        return at[1] + int(round(x)), at[0] + int(round(y))

    bad = []
    mark = os.path.getsize(log)
    x, y, w, h = placed[(2222, 0)]
    pointer.click(x + w // 2, y + h // 2)
    if wait(log, E.MODE_LINE % (92, 1), mark) is None:
        return ["2222 did not make mode 92 current"]
    taken = wait(log, TAKEN, mark)
    spacing = spacing_of(path)
    if taken is None:
        return ["the tool did not take the study's first image"]
    if spacing is None:
        bad.append("dcmdump read no Pixel Spacing")
    elif abs(float(taken.group(2)) - spacing[1]) > 1e-6 or abs(float(taken.group(3)) - spacing[0]) > 1e-6:
        bad.append("the tool took %s x %s mm a pixel, the file says %s" % (taken.group(2), taken.group(3), spacing))
    # The tool's window of templates, centred on the screen, covers the
    # image: its caption is dragged onto the other screen, as a user would.
    fault = move_templates_aside(log, pointer, mark)
    if fault:
        return bad + [fault]

    # The seeded implant, selected as the image's last: moved, then turned.
    mark = os.path.getsize(log)
    x1, y1 = SEED[0] + DRAG[0], SEED[1] + DRAG[1]
    pointer.drag(*screen(*SEED), *screen(x1, y1))
    px, py = x1 + PIVOT[0], y1 + PIVOT[1]
    pointer.move(*screen(px, py))
    pointer.button(2, True)
    pointer.button(2, False)
    pointer.drag(*screen(px + TURN_FROM[0], py + TURN_FROM[1]), *screen(px + TURN_TO[0], py + TURN_TO[1]))
    turns = E.log_since(log, mark).count(TURNED)
    for _ in range(NOTCHES):
        pointer.button(5, True)
        pointer.button(5, False)
    if not wait_count(log, TURNED, mark, turns + NOTCHES):
        bad.append("the wheel did not turn the implant %d times" % NOTCHES)
    # Back to moving: the pivot's square goes.
    pointer.button(2, True)
    pointer.button(2, False)
    pointer.move(*screen(W // 2, H + 30))
    centre, angle = expected()
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-ortho-moved.png"))
    bad += outline_faults(grab, at, want, centre, angle, s.out)

    mark = os.path.getsize(log)
    pointer.move(*screen(W // 2, H // 2))
    pointer.button(3, True)
    pointer.button(3, False)
    if wait(log, E.BASE_MODE_LINE % (1, 92), mark) is None:
        return bad + ["a right click on the image did not leave the template tool"]

    mark = os.path.getsize(log)
    x, y, w, h = placed[(2012, 0)]
    pointer.click(x + w // 2, y + h // 2)
    if wait(log, "save_modal_dialog_class::OnInitDialog: control 10063 at ", mark) is None:
        return bad + ["2012 showed no save prompt"]
    save_at = control_at(E.log_since(log, mark), 10095)
    if not save_at:
        return bad + ["the save prompt did not say where its Save button lies"]
    pointer.click(*save_at)
    if wait(log, "save_dialog_class_rq7410::save_implants: TIME TO SAVE IMPLANTS", mark) is None:
        return bad + ["Save wrote no implants"]
    text = E.log_since(log, mark)
    if "save_dialog_class_rq7410::save_implants: could not" in text:
        bad.append("the station logged an implant save failure")
    row = s.db.query("select xml_document from dare_object_document where object_ref = %d" % ref)
    if not row or not row[0]:
        return bad + ["the CT has no object document after Save"]
    bad += document_faults(row[0], centre, angle, s.out)
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return bad
