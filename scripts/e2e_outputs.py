"""The output renderers and exports in the running station, real X input
each (XTest): a user's toolbar wizard, its button clicked, writes the first
cell's canvas with `test_ds dump_bitmap`; Pillow reads the Windows bitmap
file (a 32-bit canvas: the bits at byte 54, uncompressed) and its pixels
equal the cell in the port_xshot grab. Then the JPEG export's button (2229)
starts mode 103, a click on the cell shows its dialog, the path is typed
and Export writes the cell: decoded, its PSNR against the cell in the grab
is above 35 dB."""
import os
import re
import struct

import numpy as np
from PIL import Image

import e2e as E

# A user the run seeds with rights before the station starts.
USER = "e2e_full"
OTHER = "e2e_second"
WIZARD = 4112
NAME = "e2e112.bmp"
SOP = "1.2.7410.112.1.1.1"
AVI_BUTTON = 2266
AVI_SERIES = "1.2.7410.113.1.1"
AVI_PATH = "c:\\clips\\e2e113.avi"
JPEG_BUTTON = 2229
JPEG_PATH = "c:\\export\\e2e113.jpg"


def checks(s, listener, pointer):
    folder = os.path.join(s.folder, "outputs")
    os.makedirs(folder, exist_ok=True)
    raw, dump, path = (os.path.join(folder, n) for n in ("o.raw", "o.dump", "o.dcm"))
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<H", 900 + 3 * x + (y % 16) * 8) for y in range(E.H) for x in range(E.W)))
    E.write_dump(dump, raw, "E2E^OUTPUTS", "E2E-112", "1.2.7410.112.1", "1.2.7410.112.1.1", SOP, "CT", 1)
    E.run(["dump2dcm", dump, path])
    # Another patient's series of ten images a frame time of 40 ms apart: the film.
    film_folder = os.path.join(s.folder, "film")
    os.makedirs(film_folder, exist_ok=True)
    films = []
    for n in range(10):
        with open(raw, "wb") as f:
            f.write(b"".join(struct.pack("<H", 880 + 5 * x + 40 * n + (y // 12) * 30) for y in range(E.H)
                             for x in range(E.W)))
        E.write_dump(dump, raw, "E2E^FILM", "E2E-113", "1.2.7410.113.1", AVI_SERIES, "%s.%d" % (AVI_SERIES, n + 1),
                     "CT", n + 1, "(0018,1063) DS [40]\n")
        films.append(os.path.join(film_folder, "film%02d.dcm" % n))
        E.run(["dump2dcm", dump, films[-1]])
    os.remove(raw)
    os.remove(dump)
    # A toolbar wizard of the user's that writes screen 0's first cell; its
    # button in the main toolbar's last place while the user is logged in.
    s.db.execute("insert into norva_display_wizards (wizard_id, wizard_name, wizard_script, wizard_group, "
                 "wizard_states, wizard_bitmap, wizard_modality, wizard_body_part, user_recorded, disabled) values "
                 "(?, 'dump', ?, 100, 1, 0, 'CT', 'DEFAULT', 'T', 'F')",
                 (WIZARD, "test_ds dump_bitmap WI,0,0,0,0 %s;" % NAME))
    s.db.execute("insert into norva_display_user_wizards values (?, 'RQ7410', ?)", (WIZARD, USER))
    # The wizard in place of the second button: the dictation tool keeps the last place.
    last = s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and button_x = 1")
    third = s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and button_x = 3")
    second = s.db.query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1000 and button_x = 2")
    try:
        bad, cell = shown(s, listener, os.path.basename(folder), last, third, second)
        if cell:
            bad += jpeg_exported(s, pointer, cell)
            bad += avi_exported(s, listener, pointer, films)
            bad += dumped(s, pointer)
        return bad
    finally:
        for row, position in ((last, 1), (third, 3), (second, 2)):
            if row:
                s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 and "
                             "button_x = ?", (int(row[0]), position))


def shown(s, listener, folder, last, third, second):
    """The patient shown for the user, the wizard's and the export's buttons
    on the main toolbar: the faults, and the image's cell (x, y, w, h)."""
    # Toolbars are built when another user's display comes up, with the
    # wizards read at the login before: the patient is shown for a second
    # user, the user logs in, the buttons go on the main toolbar and the
    # patient is shown for the user.
    s.db.execute("delete from dare_user_history")
    s.show("--user", OTHER, folder)
    fault = listener.heard_display_up("run.sh show of the output renderers' patient for %s" % OTHER)
    if fault:
        return [fault], None
    mark, _ = E.log_in_again(s, USER, 3600)
    for row, position, button in ((last, 1, WIZARD), (third, 3, JPEG_BUTTON), (second, 2, AVI_BUTTON)):
        if row:
            s.db.execute("update norva_display_toolbar_buttons set button_id = ? where toolbar_id = 1000 "
                         "and button_x = ?", (button, position))
    mark = os.path.getsize(s.log)
    s.show("--user", USER, folder)
    fault = listener.heard_display_up("run.sh show of the output renderers' patient")
    if fault:
        return [fault], None
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-outputs-shown.png"))
    cell = E.cell_box(s.log, mark, SOP)
    if not cell:
        return ["the output renderers' image was set up in no cell"], None
    return [], cell


def dumped(s, pointer):
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (WIZARD, 0) not in buttons:
        return ["the dump wizard's button (%d) was not placed on screen 0's main toolbar" % WIZARD]
    x, y, w, h = buttons[(WIZARD, 0)]
    # The site's folder for the wizards' bitmaps.
    os.makedirs(os.path.join(s.env["RQ7410_ROOT"], "c", "zelto", "wizard_output"), exist_ok=True)
    start = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, "write_image_canvas_to_bmp_file: wrote the cell at ", start)
    m = re.search(r"wrote the cell at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", E.log_since(s.log, start))
    if not m:
        return ["the dump wizard wrote no cell"]
    cx, cy, cw, ch = (int(v) for v in m.groups())
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-outputs-dumped.png"))
    written = os.path.join(s.env["RQ7410_ROOT"], "c", "zelto", "wizard_output", NAME)
    if not os.path.exists(written):
        return ["test_ds dump_bitmap wrote no %s" % written]
    data = open(written, "rb").read()
    bad = []
    offset, compression, bits = struct.unpack_from("<I", data, 10)[0], struct.unpack_from("<I", data, 30)[0], \
        struct.unpack_from("<H", data, 28)[0]
    if bits == 32 and offset != 54:
        bad.append("the 32-bit canvas's bits start at byte %d, not 54" % offset)
    if compression != 0:
        bad.append("the bitmap file has compression %d, not 0" % compression)
    picture = Image.open(written).convert("RGB")
    picture.save(os.path.join(s.out, "e2e-outputs-dump.png"))
    got = np.asarray(picture, dtype=np.int32)
    screen = np.asarray(grab, dtype=np.int32)[cy:cy + ch, cx:cx + cw]
    if got.shape != screen.shape:
        bad.append("the bitmap file holds %s, the cell is %s" % (got.shape, screen.shape))
    elif not np.array_equal(got, screen):
        bad.append("the bitmap file differs from the cell on the screen in %d pixels"
                   % int(np.count_nonzero((got != screen).any(axis=2))))
    return bad


def type_text(pointer, text):
    """Each character as its key, shifted where the US layout shifts it."""
    names = {":": ("Shift_L", "colon"), "\\": ("backslash",), ".": ("period",), "_": ("Shift_L", "underscore"),
             "-": ("minus",), "/": ("slash",)}
    for c in text:
        pointer.keys(*names.get(c, (c,)))


def control_at(text, control, who="jpeg_export_dialog_class"):
    m = re.findall(r"%s::image_left_up: control %d at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % (who, control), text)
    if not m:
        return None
    x, y, w, h = (int(v) for v in m[-1])
    return x + w // 2, y + h // 2


def jpeg_exported(s, pointer, cell):
    cx, cy, cw, ch = cell
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (JPEG_BUTTON, 0) not in buttons:
        return ["the JPEG export's button (%d) was not placed on screen 0's main toolbar" % JPEG_BUTTON]
    x, y, w, h = buttons[(JPEG_BUTTON, 0)]
    mark = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(s.log, "image_controller_class::set_current_mode: mode 103 (", mark)
    grab = E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-jpeg-before.png"))
    pointer.click(cx + cw // 2, cy + ch // 2)
    E.wait_for_line(s.log, "jpeg_export_dialog_class::image_left_up: control 1131 at ", mark)
    text = E.log_since(s.log, mark)
    path_at, export_at = control_at(text, 1644), control_at(text, 1131)
    os.makedirs(os.path.join(s.env["RQ7410_ROOT"], "c", "export"), exist_ok=True)
    # The default path names no drive: the user types one in its place,
    # once the dialog has the keyboard.
    pointer.click(*path_at)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-jpeg-path.png"))
    pointer.keys("End")
    for _ in range(120):
        pointer.keys("BackSpace")
    type_text(pointer, JPEG_PATH)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-jpeg-dialog.png"))
    start = os.path.getsize(s.log)
    pointer.click(*export_at)
    E.wait_for_line(s.log, "jpeg_export_dialog_class::do_export: wrote 1 JPEG files", start)
    written = os.path.join(s.env["RQ7410_ROOT"], "c", "export", "e2e113.jpg")
    if not os.path.exists(written):
        return ["the JPEG export wrote no %s" % written]
    got = np.asarray(Image.open(written).convert("RGB"), dtype=np.float64)
    Image.open(written).convert("RGB").save(os.path.join(s.out, "e2e-jpeg-export.png"))
    screen = np.asarray(grab, dtype=np.float64)[cy:cy + ch, cx:cx + cw]
    bad = []
    if got.shape != screen.shape:
        bad.append("the JPEG file holds %s, the cell is %s" % (got.shape, screen.shape))
    else:
        mse = float(np.mean((got - screen) ** 2))
        psnr = 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
        print("e2e: the JPEG export against the cell: PSNR %.1f dB" % psnr, flush=True)
        if psnr <= 35.0:
            bad.append("the JPEG export's PSNR against the cell is %.1f dB" % psnr)
    # Close leaves the mode.
    start = os.path.getsize(s.log)
    pointer.keys("Escape")
    return bad


def avi_exported(s, listener, pointer, films):
    """Button 2266 starts mode 129; a click on an image of the ten-image
    series shows the dialog; the path typed, Export writes the film at 256:
    ffprobe reads 10 frames of 256 x 192 at 25 a second, pal8; each frame
    (ffmpeg) against dcm2pnm at the header's window scaled to the frame,
    mean difference at most 2 grey levels."""
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (AVI_BUTTON, 0) not in buttons:
        return ["the AVI export's button (%d) was not placed on screen 0's main toolbar" % AVI_BUTTON]
    mark = os.path.getsize(s.log)
    s.show("--user", USER, "film")
    fault = listener.heard_display_up("run.sh show of the film's series")
    if fault:
        return [fault]
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-avi-shown.png"))
    box = None
    for n in range(10):
        box = box or E.cell_box(s.log, mark, "%s.%d" % (AVI_SERIES, n + 1))
    if not box:
        return ["no cell shows an image of the film's series"]
    x, y, w, h = buttons[(AVI_BUTTON, 0)]
    mark = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    mark = E.wait_for_line(s.log, "image_controller_class::set_current_mode: mode 129 (", mark)
    pointer.click(box[0] + box[2] // 2, box[1] + box[3] // 2)
    E.wait_for_line(s.log, "avi_export_dialog_class::image_left_up: control 1654 at ", mark)
    text = E.log_since(s.log, mark)
    path_at = control_at(text, 1644, "avi_export_dialog_class")
    export_at = control_at(text, 1654, "avi_export_dialog_class")
    pointer.click(*path_at)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-avi-path.png"))
    pointer.keys("End")
    for _ in range(120):
        pointer.keys("BackSpace")
    type_text(pointer, AVI_PATH)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-avi-dialog.png"))
    start = os.path.getsize(s.log)
    pointer.click(*export_at)
    # The film's compression is asked once, at the first frame: full frames.
    E.wait_for_line(s.log, "avi_file_writer_class::add_frame: asking for the compression of ", start)
    E.settled_grab(s.build, s.env, os.path.join(s.out, "e2e-avi-compression.png"))
    box = re.findall(r'port::MessageBox: "Video Compression": button 1 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)',
                     E.log_since(s.log, start))
    if not box:
        return ["no compression box was shown for the film"]
    bx, by, bw, bh = (int(v) for v in box[-1])
    pointer.click(bx + bw // 2, by + bh // 2)
    E.wait_for_line(s.log, "avi_export_dialog_class::write_to_avi_file: wrote ", start, 60)
    written = os.path.join(s.env["RQ7410_ROOT"], "c", "clips", "e2e113.avi")
    if not os.path.exists(written):
        return ["the AVI export wrote no %s" % written]
    probe = E.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=width,height,r_frame_rate,pix_fmt,nb_read_frames", "-of", "default=nw=1", written])
    fields = dict(line.split("=", 1) for line in probe.split() if "=" in line)
    bad = []
    want = {"width": "256", "height": "192", "r_frame_rate": "25/1", "pix_fmt": "pal8", "nb_read_frames": "10"}
    for key, value in want.items():
        if fields.get(key) != value:
            bad.append("ffprobe reads %s=%s in the exported film, not %s" % (key, fields.get(key), value))
    if bad:
        return bad
    frames = os.path.join(s.out, "e2e-avi-%02d.png")
    E.run(["ffmpeg", "-v", "error", "-y", "-i", written, frames])
    worst = 0.0
    for n, film in enumerate(films):
        oracle = E.oracle(film, 40, 400, os.path.join(s.out, "oracle-avi-%02d.pgm" % n))
        want_frame = np.asarray(Image.fromarray(oracle.astype(np.uint8)).resize((256, 192), Image.BILINEAR),
                                dtype=np.float64)
        got = np.asarray(Image.open(frames % (n + 1)).convert("L"), dtype=np.float64)
        worst = max(worst, float(np.mean(np.abs(got - want_frame))))
    print("e2e: the AVI export's frames against dcm2pnm: mean difference at most %.2f" % worst, flush=True)
    if worst > 2.0:
        bad.append("an exported film frame differs from dcm2pnm's by %.2f grey levels on average" % worst)
    pointer.keys("Escape")
    return bad
