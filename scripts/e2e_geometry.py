"""The cross-reference cursor and the geometry tool by real X input.

Twelve axial MR slices and one sagittal MR image of the same frame of
reference, stored by run.sh show for a user whose toolbar holds
the cursor (2002) and the rotate-by-90 (2027) buttons. A click on the
sagittal image pages the axial series to the slice numpy finds nearest the
clicked point and draws the sagittal plane's line on it where numpy puts
the two planes' intersection; the multiline cursor draws three lines; a
click on the sagittal image with 2027 turns it as numpy's rot90 turns
dcm2pnm's rendering."""
import os
import struct
import time

import numpy as np
from PIL import Image, ImageDraw

import e2e as E

# Its rights are seeded with the others (e2e.RIGHTS).
USER = "e2e_geometry"
# The axial stack and the sagittal image in studies of their own, so that
# each shows on a screen of its own.
STUDY, SAGITTAL_STUDY = "1.2.7410.125.1", "1.2.7410.125.2"
AXIAL, SAGITTAL = STUDY + ".1", SAGITTAL_STUDY + ".1"
FRAME = "1.2.7410.125.9"
SLICES, SLICE_STEP = 12, 4.0
# The sagittal plane at x = 5 mm, 4 mm thick; its rows run down from z = 47.
SAGITTAL_X, SAGITTAL_THICKNESS = 5.0, 4.0
# Two of the main toolbar's buttons give way to the tool's (toolbars are
# read at the login; the rows are put back afterwards).
BUTTONS = ((2001, 2002), (2187, 2027))


def dump(path, raw, modality, series, sop, number, rows, columns, position, orientation, thickness, study=STUDY):
    sop_class = "MRImageStorage" if modality == "MR" else "CTImageStorage"
    rescale = "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n" if modality == "CT" else ""
    with open(path, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI ={sop_class}
(0008,0018) UI {sop}
(0008,0020) DA [20240102]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-125]
(0008,0060) CS [{modality}]
(0010,0010) PN [E2E^GEOMETRY]
(0010,0020) LO [E2E-125]
(0018,0080) DS [500]
(0018,0081) DS [10]
(0018,0050) DS [{thickness:g}]
(0020,000d) UI {study}
(0020,000e) UI {series}
(0020,0011) IS [{series.rsplit(".", 1)[1]}]
(0020,0013) IS [{number}]
(0020,0032) DS [{position}]
(0020,0037) DS [{orientation}]
(0020,0052) UI {FRAME}
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {rows}
(0028,0011) US {columns}
(0028,0030) DS [1\\1]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [1024]
(0028,1051) DS [2048]
{rescale}(7fe0,0010) OW ={raw}
""")


def write(folder, name, values, rows, columns, **header):
    raw, text, path = (os.path.join(folder, name + ext) for ext in (".raw", ".dump", ".dcm"))
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", int(v)) for v in values.reshape(-1)))
    dump(text, raw, rows=rows, columns=columns, **header)
    E.run(["dump2dcm", text, path])
    os.remove(raw)
    os.remove(text)
    return path


def make_files(folder):
    """The axial slices (their planes and files) and the sagittal image."""
    os.makedirs(folder, exist_ok=True)
    y, x = np.mgrid[0:E.H, 0:E.W]
    axial = []
    for k in range(SLICES):
        # A ramp across under five bands, each brighter where its bit of the
        # slice's number is set: no two slices alike.
        band = y * 5 // E.H
        values = 400 + 20 * x + (y % 8) * 4 + 500 * (((k + 1) >> band) & 1)
        position = (-32.0, -24.0, SLICE_STEP * k)
        path = write(folder, "axial-%02d" % k, values, E.H, E.W, modality="MR", series=AXIAL,
                     sop="%s.%d" % (AXIAL, k + 1), number=k + 1, position="-32\\-24\\%g" % position[2],
                     orientation="1\\0\\0\\0\\1\\0", thickness=SLICE_STEP)
        axial.append((path, np.array(position), np.array([1.0, 0, 0]), np.array([0, 1.0, 0])))
    values = 300 + 30 * y + (x % 16) * 6
    sagittal = write(folder, "sagittal", values, E.H, E.W, modality="MR", series=SAGITTAL, sop=SAGITTAL + ".1",
                     number=1, position="%g\\-24\\47" % SAGITTAL_X, orientation="0\\1\\0\\0\\0\\-1",
                     thickness=SAGITTAL_THICKNESS, study=SAGITTAL_STUDY)
    sagittal_plane = (np.array([SAGITTAL_X, -24.0, 47.0]), np.array([0, 1.0, 0]), np.array([0, 0, -1.0]))
    return axial, sagittal, sagittal_plane


def patient_point(plane, column, row):
    origin, row_dir, column_dir = plane
    return origin + row_dir * column + column_dir * row


def nearest(axial, point):
    """The slice numpy finds nearest the point: its index."""
    distances = [abs(np.dot(np.cross(r, c), point - o)) for _, o, r, c in axial]
    return int(np.argmin(distances))


def crossing(axial_plane, other, offset=0.0):
    """The line where other's plane (moved offset along its normal) cuts the
    axial image, in its stored pixels: two end points (column, row) at its
    top and bottom rows."""
    o, r, c = axial_plane
    q, qr, qc = other
    n = np.cross(qr, qc)
    n = n / np.linalg.norm(n)
    q = q + n * offset
    ends = []
    for row in (0, E.H - 1):
        # n . (o + r i + c row - q) = 0
        a = np.dot(n, r)
        if abs(a) < 1e-9:
            return None
        ends.append(((np.dot(n, q - o - c * row)) / a, float(row)))
    return ends


def line_faults(name, colour, want_grey, at, lines, out):
    """The cell's pixels off dcm2pnm's rendering lie within one pixel of the
    lines numpy gives, and each line is drawn over most of its rows; the
    expected drawing is saved beside the grab."""
    y0, x0 = at
    grey = np.asarray(Image.fromarray(colour.astype(np.uint8)).convert("L"), dtype=np.int32)
    region = grey[y0:y0 + E.H, x0:x0 + E.W]
    changed = np.argwhere(np.abs(region - want_grey) > 2)
    drawing = Image.new("L", (E.W, E.H), 0)
    pen = ImageDraw.Draw(drawing)
    for (c0, r0), (c1, r1) in lines:
        pen.line([(c0, r0), (c1, r1)], fill=255)
    drawing.save(os.path.join(out, "e2e-geometry-%s-numpy.png" % name))
    expected = np.asarray(drawing) > 0
    near = np.zeros_like(expected)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            near |= np.roll(np.roll(expected, dy, 0), dx, 1)
    bad = []
    stray = [(int(r), int(c)) for r, c in changed if not near[r, c]]
    if stray:
        bad.append("%s: %d changed pixels off the numpy lines, first at row/column %s" % (name, len(stray), stray[0]))
    hit = np.zeros_like(expected)
    hit[tuple(changed.T)] = True
    for (c0, r0), (c1, r1) in lines:
        rows = range(int(min(r0, r1)), int(max(r0, r1)) + 1)
        covered = sum(1 for r in rows if hit[r, max(0, int(round(c0 + (c1 - c0) * (r - r0) / max(r1 - r0, 1))) - 1):
                                             int(round(c0 + (c1 - c0) * (r - r0) / max(r1 - r0, 1))) + 2].any())
        if covered < 0.8 * len(rows):
            bad.append("%s: the line from %.1f, %.1f to %.1f, %.1f shows on %d of %d rows"
                       % (name, c0, r0, c1, r1, covered, len(rows)))
    return bad


def checks(s, listener, pointer):
    """The scenario on the running station: a list of faults."""
    folder = os.path.join(s.folder, "geometry")
    axial, sagittal, sagittal_plane = make_files(folder)
    for old, new in BUTTONS:
        s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                     "button_id = ?", (new, old))
    try:
        return scenario(s, listener, pointer, axial, sagittal, sagittal_plane, folder)
    finally:
        for old, new in BUTTONS:
            s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                         "button_id = ?", (old, new))


# The user's MR row is the site's, its images never magnified past their
# stored size, so that the cells show dcm2pnm's pictures pixel for pixel.
CONFIG = ("display_station, modality, body_part, series_presentation, feature_scope, roi, geometry, "
          "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
          "%s, series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax")


def scenario(s, listener, pointer, axial, sagittal, sagittal_plane, folder):
    s.db.execute("insert into norva_display_modality_config (user_id, screen_format, active_formats, %s) select "
                 "?, screen_format, active_formats, %s from norva_display_modality_config where user_id = 'system' "
                 "and modality = 'MR'" % (CONFIG % "max_scale_factor", CONFIG % "1"), (USER,))
    s.db.execute("delete from dare_user_history")
    mark, _ = E.log_in_again(s, USER)
    mark = os.path.getsize(s.log)
    s.show("--user", USER, os.path.basename(folder))
    fault = listener.heard_display_up("run.sh show of the geometry patient")
    if fault:
        return [fault]
    axial_want = [s.oracle(path, 1024, 2048) for path, _, _, _ in axial]
    sagittal_want = s.oracle(sagittal, 1024, 2048)

    def button_at(feature):
        buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
        if (feature, 0) not in buttons:
            E.fail("no button %d was placed on screen 0's main toolbar" % feature)
        x, y, w, h = buttons[(feature, 0)]
        return x + w // 2, y + h // 2

    def grab(name):
        colour = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-geometry-%s.png" % name)).astype(np.int32)
        grey = np.asarray(Image.fromarray(colour.astype(np.uint8)).convert("L"), dtype=np.int32)
        return colour, grey

    end = time.time() + 30
    while True:
        colour, grey = grab("shown")
        at = E.locate(grey, sagittal_want)
        if at or time.time() > end:
            break
    if not at:
        return ["the sagittal image is not shown as dcm2pnm renders it"]
    # The stored pixel clicked, its point in patient space and the slice
    # nearest it.
    # Near the top: the slice nearest lies past the axial series' first page.
    column, row = 32, 3
    point = patient_point(sagittal_plane, column, row)
    k = nearest(axial, point)
    bad = []
    # Each press of 2002 takes its next state: 1 the cursor (mode 7), 2
    # the multiline cursor (mode 8).
    for mode, was, name, offsets in ((7, 1, "cursor", (0.0,)),
                                     (8, 7, "multiline", (0.0, -SAGITTAL_THICKNESS / 2, SAGITTAL_THICKNESS / 2))):
        mark = os.path.getsize(s.log)
        pointer.click(*button_at(2002))
        # A base-capable tool: the station's base mode changes.
        mark = E.wait_for_line(s.log, "image_controller_class::set_mode: mode %d (was %d)" % (mode, was), mark)
        pointer.click(at[1] + column, at[0] + row)
        E.wait_for_line(s.log, "cursor_dialog_class::image_left_up: triplet info X Y Z: ", mark)
        end = time.time() + 15
        while True:
            colour, grey = grab(name)
            where = E.locate(grey, axial_want[k], 0.8)
            if where or time.time() > end:
                break
        if not where:
            bad.append("%s: the axial series was not paged to slice %d, nearest %s" % (name, k, point.tolist()))
            continue
        lines = [crossing(axial[k][1:], sagittal_plane, offset) for offset in offsets]
        bad += line_faults(name, colour, axial_want[k], where, lines, s.out)
    # The right click returns to the base tool; the cursor's lines stay.
    away = (at[1] + column, max(0, at[0] - 40))
    E.right_click(s.log, pointer, (at[1] + column, at[0] + row), away)

    # Button 2027 and a click on the sagittal image turn it a quarter.
    mark = os.path.getsize(s.log)
    pointer.click(*button_at(2027))
    mark = E.wait_for_line(s.log, "image_controller_class::set_current_mode: mode 39 (was", mark)
    pointer.click(at[1] + E.W // 2, at[0] + E.H // 2)
    turned = np.rot90(sagittal_want, k=-1)
    Image.fromarray(turned.astype(np.uint8)).save(os.path.join(s.out, "e2e-geometry-rot90-numpy.png"))
    end = time.time() + 15
    while True:
        _, grey = grab("rotated")
        shown = E.locate(grey, turned, 0.99)
        if shown or time.time() > end:
            break
    if not shown:
        bad.append("the image turned by button 2027 is not numpy's rot90 of dcm2pnm's rendering")
    E.right_click(s.log, pointer, (at[1] + E.W // 2, at[0] + E.H // 2), away)
    return bad
