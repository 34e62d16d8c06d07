"""Digital subtraction and the ECG graph end to end: a 30-frame XA run with
a mask subtraction module (frames 1 to 15 masked by frame 1, 16 to 30 by
frame 16 moved by the item's whole-pixel shift 1\\-2) and, in a study of its
own, a 100-frame XA run with an ECG curve in group 5000, stored by run.sh
show for a user whose profile asks for ECG graphs. The run's cells are found
by dcm2pnm's renderings of the plain frames. Key D (real X input) switches
subtraction on: each cell then equals numpy's (c + (1023 - m)) / 2 of the
stored frames, written back as a DICOM file and rendered by dcm2pnm at the
cell's window; D again shows the plain frames. The first ECG frame's cell
shows the graph's pixels within a pixel of Pillow's drawing of the polyline
the cell lays out for the samples. The pictures go to the output folder."""
import os
import time

import numpy as np
from PIL import Image, ImageDraw

import e2e as E

W, H = 64, 48
FRAMES = 30
STUDY = "1.2.7410.115.1"
ECG_STUDY = "1.2.7410.115.2"
USER = "e2e_dsa"
# The run's header window, which the cells show it with.
CENTER, WIDTH = 511, 1023


def run_frames():
    """A disc moving right a pixel a frame over a textured ramp that
    brightens by 8 a frame, so that no two frames, nor a frame and its
    neighbour shifted by a pixel, look alike: (frame, row, column)."""
    f, y, x = np.meshgrid(np.arange(FRAMES), np.arange(H), np.arange(W), indexing="ij")
    disc = (x - (12 + f)) ** 2 + (y - 24) ** 2 <= 36
    texture = (7 * x * x + 13 * y * y + 5 * x * y) % 31 * 3
    return (50 + 8 * f + 2 * x + 2 * y + texture + 350 * disc).astype(np.uint16)


def mask_sequence(items=(("1\\15", "1", "0\\0"), ("16\\30", "16", "1\\-2"))):
    """The module of the items (frames, mask, shift); without one the
    parser logs its default as errors."""
    def item(frames, mask, shift):
        return ("(fffe,e000) na (Item)\n(0028,6101) CS [AVG_SUB]\n(0028,6102) US %s\n(0028,6110) US %s\n"
                "(0028,6112) US 1\n(0028,6114) FL %s\n(fffe,e00d) na (ItemDelimitationItem)\n" % (frames, mask, shift))
    return ("(0028,6100) SQ (Sequence)\n" + "".join(item(*i) for i in items) +
            "(fffe,e0dd) na (SequenceDelimitationItem)\n")


def write_xa(folder, name, pixels, series, number, extra="", study=STUDY):
    """An XA object of the frames (frames, rows, columns) in the study, by
    dump2dcm."""
    raw, dump, path = (os.path.join(folder, name + e) for e in (".raw", ".dump", ".dcm"))
    with open(raw, "wb") as f:
        f.write(pixels.astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI 1.2.840.10008.5.1.4.1.1.12.1
(0008,0018) UI {series}.1
(0008,0020) DA [20240102]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-{study[-5:]}]
(0008,0060) CS [XA]
(0010,0010) PN [E2E^DSA]
(0010,0020) LO [E2E-115]
(0018,1510) DS [0]
(0018,1511) DS [0]
(0020,000d) UI {study}
(0020,000e) UI {series}
(0020,0011) IS [{number}]
(0020,0013) IS [1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [{pixels.shape[0]}]
(0028,0010) US {pixels.shape[1]}
(0028,0011) US {pixels.shape[2]}
(0028,0034) IS [1\\1]
(0028,0100) US 16
(0028,0101) US 10
(0028,0102) US 9
(0028,0103) US 0
(0028,1050) DS [{CENTER}]
(0028,1051) DS [{WIDTH}]
{extra}(7fe0,0010) OW ={raw}
""")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def subtracted(frames):
    """The subtraction oracle of every frame: (c + k (M - m)) / (1 + k), k 1,
    M 1023, the mask of the frame's item moved by its whole-pixel shift
    (row 1: content a row up; column -2: two columns left), the rows and
    columns the move leaves (the shift and one more) keeping the mask's."""
    out = np.empty_like(frames)
    for f in range(FRAMES):
        mask = frames[0 if f < 15 else 15].astype(np.int32)
        if f >= 15:
            moved = mask.copy()
            moved[:H - 2, :W - 3] = mask[1:H - 1, 2:W - 1]
            mask = moved
        out[f] = (frames[f].astype(np.int32) + 1023 - mask) // 2
    return out


def rendered(folder, path, frame, out):
    """dcm2pnm's 8-bit rendering of one frame (from 0) at the run's window."""
    E.run(["dcm2pnm", "+F", str(frame + 1), "+Ww", str(CENTER), str(WIDTH), "+on", path, out])
    return np.asarray(Image.open(out).convert("L"), dtype=np.int32)


# The ECG run: 100 frames of 50 ms, 128 x 100, and a curve of 5,000
# samples, its time computed (descriptor 0\\1, start 0, step 1) and one lead
# stored.
ECG_W, ECG_H, ECG_FRAMES, ECG_SAMPLES, FRAME_TIME = 128, 100, 100, 5000, 50


def ecg_lead():
    i = np.arange(ECG_SAMPLES)
    return (2000 + 1000 * np.sin(2 * np.pi * i / 500) + 800 * (i % 500 < 20)).astype(np.uint16)


def write_ecg_run(folder):
    f, y, x = np.meshgrid(np.arange(ECG_FRAMES), np.arange(ECG_H), np.arange(ECG_W), indexing="ij")
    # Textured, and frame 1 brighter than the others: its cell is told
    # apart from its neighbours' by the picture alone.
    texture = (7 * x * x + 13 * y * y + 5 * x * y) % 53 * 4
    pixels = (200 + 60 * (f == 0) + 2 * f + x + y + texture).astype(np.uint16)
    curve = os.path.join(folder, "lead.raw")
    with open(curve, "wb") as out:
        out.write(ecg_lead().astype("<u2").tobytes())
    extra = ("(0018,1063) DS [%d]\n(5000,0005) US 2\n(5000,0010) US %d\n(5000,0020) CS [ECG]\n"
             "(5000,0030) SH [DPPS]\n(5000,0110) US 0\\1\n(5000,0112) US 0\\0\n(5000,0114) US 1\\0\n"
             "(5000,3000) OW =%s\n" % (FRAME_TIME, ECG_SAMPLES, curve)) + \
        mask_sequence((("1\\%d" % ECG_FRAMES, "1", "0\\0"),))
    # A study of its own: the run's study shows the run alone.
    path = write_xa(folder, "ecg", pixels, ECG_STUDY + ".1", 1, extra, ECG_STUDY)
    os.remove(curve)
    return path


def ecg_drawing(x0, y0, size):
    """The graph the cell of frame 1 lays out under its frame, drawn by
    Pillow on a canvas of size (width, height) with the image's top left
    corner at (x0, y0): 3 seconds of samples around the frame's (samples
    0 to 1,500 for frame 1), the time axis spanning 3,300 samples over the
    image's width, the lead's range (5 % margins) over a tenth of its
    height from its bottom edge up, the value axis at the frame's time."""
    lead = ecg_lead().astype(np.float64)
    window = ECG_SAMPLES * 3000.0 / (ECG_FRAMES * FRAME_TIME)
    last = min(int(window / 2), ECG_SAMPLES - 1)
    half = (min(int(window * 1.1), ECG_SAMPLES) - 1) / 2.0
    lower = lead.min() - (lead.max() - lead.min()) * 0.05
    upper = lead.max() + (lead.max() - lower) * 0.05
    sx, sy = ECG_W / (2 * half), (ECG_H / 10.0) / (upper - lower)
    points = [(x0 + (t + half) * sx, y0 + ECG_H - (lead[t] - lower) * sy) for t in range(last + 1)]
    picture = Image.new("L", size, 0)
    draw = ImageDraw.Draw(picture)
    draw.line([(round(px), round(py)) for px, py in points], fill=255)
    axis = round(x0 + half * sx)
    draw.line([(axis, y0 + ECG_H), (axis, y0 + ECG_H - ECG_H // 10)], fill=255)
    return np.asarray(picture) > 0


def best_place(picture, want, near):
    """The place within two pixels of near (y, x) where the picture is most
    like want, or None without near."""
    if not near:
        return None
    h, w = want.shape
    best = (-1.0, near)
    for y in range(max(near[0] - 2, 0), near[0] + 3):
        for x in range(max(near[1] - 2, 0), near[1] + 3):
            window = picture[y:y + h, x:x + w]
            if window.shape == want.shape:
                best = max(best, (float(np.mean(np.abs(window - want) <= 1)), (y, x)))
    return best[1]


def ecg_faults(s, picture, want):
    """The graph's pixels on the first ECG frame's cell against Pillow's."""
    at = best_place(picture, want, E.locate(picture, want, 0.9))
    if not at:
        return ["no cell shows the ECG run's first frame"]
    y0, x0 = at
    drawn = ecg_drawing(x0, y0, (picture.shape[1], picture.shape[0]))
    # The samples lie right of the value axis, in the middle of the image;
    # the window text's box covers the image's bottom left corner.
    region = (slice(y0, y0 + ECG_H), slice(x0 + ECG_W // 2 - 2, x0 + ECG_W))
    changed = np.zeros(picture.shape, dtype=bool)
    # Two levels: the station's table lifts two levels of the frame by one.
    changed[region] = np.abs(picture[region] - want[:, ECG_W // 2 - 2:]) > 2
    near = drawn.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            near |= np.roll(np.roll(drawn, dy, axis=0), dx, axis=1)
    stray = np.argwhere(changed & ~near)
    inside = drawn[region]
    missed = np.count_nonzero(inside & ~changed[region])
    Image.fromarray((drawn * 255).astype(np.uint8)).save(os.path.join(s.out, "oracle-ecg-graph.png"))
    bad = []
    if len(stray) > 0:
        bad.append("ECG graph: %d changed pixels of the cell lie off Pillow's polyline, the first at %s"
                   % (len(stray), tuple(stray[0])))
    if np.count_nonzero(changed) < np.count_nonzero(inside) // 2:
        bad.append("ECG graph: %d pixels changed on the cell, Pillow draws %d there (%d not changed)"
                   % (np.count_nonzero(changed), np.count_nonzero(inside), missed))
    return bad


def checks(s, listener, pointer):
    """The scenario on the running station: a list of faults."""
    folder = os.path.join(s.folder, "dsa")
    os.makedirs(folder, exist_ok=True)
    frames = run_frames()
    run_path = write_xa(folder, "run", frames, STUDY + ".1", 1, mask_sequence())
    ecg_path = write_ecg_run(folder)
    ecg_want = rendered(folder, ecg_path, 0, os.path.join(s.out, "oracle-ecg-plain.pgm"))
    sub_path = write_xa(os.path.join(s.out), "oracle-dsa-subtracted", subtracted(frames), STUDY + ".9", 9)
    plain = [rendered(folder, run_path, f, os.path.join(s.out, "oracle-dsa-plain-%02d.pgm" % f))
             for f in range(FRAMES)]
    minus = [rendered(folder, sub_path, f, os.path.join(s.out, "oracle-dsa-subtracted-%02d.pgm" % f))
             for f in range(FRAMES)]
    # The user's profile asks for ECG graphs; the XA cells show at stored
    # size, under the CT row's settings.
    s.db.execute("insert into norva_display_config select ?, mouse_repeat_timing, calibration_unit, show_summary, "
                 "show_demographic_info, encode_patient_name, clinical_info, prev_report, study_order, "
                 "worklist_active_flag, scout_docked, save_auto_prompt, markup_stats, single_click_to_dictate, "
                 "body_part_disabled, show_remaining_series, auto_hide_status_bar, 'TFFFTFFFFFFFFFFFFFFFFFFFFFFFFF', "
                 "snapshot_flags from norva_display_config where user_id = 'system'", (USER,))
    rest = ("display_station, body_part, series_presentation, feature_scope, roi, geometry, image_inversion, "
            "reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, series_mode, "
            "modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax, screen_format, "
            "active_formats")
    s.db.execute("insert into norva_display_modality_config (user_id, modality, max_scale_factor, %s) select ?, "
                 "'XA', '1', %s from norva_display_modality_config where user_id = 'system' and modality = 'CT'"
                 % (rest, rest), (USER,))
    s.db.execute("delete from dare_user_history")
    mark = os.path.getsize(s.log)
    s.show("--user", USER, os.path.relpath(folder, s.folder))
    fault = listener.heard_display_up("run.sh show of the XA run")
    if fault:
        return [fault]

    def cells(name, wants, cap=30):
        """{frame: (y, x)} of the wanted pictures once two grabs agree."""
        end, last = time.time() + cap, None
        while True:
            picture = s.grab(name)
            at = {}
            for f, want in enumerate(wants):
                where = best_place(picture, want, E.locate(picture, want))
                if where:
                    at[f] = where
            if (at and at == last) or time.time() > end:
                return at, picture
            last = at
            time.sleep(0.3)

    def unlike(name, picture, at, wants):
        """Cells unlike their oracle: every pixel within two grey levels and
        97 % within one (the station's table at this window gives levels 73
        and 86 where dcm2pnm gives 71 and 84, which no cell of the run
        avoids)."""
        bad = []
        for f, (y, x) in sorted(at.items()):
            off = np.abs(picture[y:y + H, x:x + W] - wants[f])
            share = float(np.mean(off <= 1))
            if share < 0.97 or off.max() > 2:
                bad.append("%s: frame %d's cell at %d,%d: %.3f of the pixels within one level, the worst %d off"
                           % (name, f + 1, y, x, share, off.max()))
        return bad

    def shown_as(name, at, wants, cap=30):
        """The grab once every cell of at is like its oracle, or the last
        one after cap seconds, and the cells unlike theirs."""
        end = time.time() + cap
        while True:
            picture = s.grab(name)
            bad = unlike(name, picture, at, wants)
            if not bad or time.time() > end:
                return bad
            time.sleep(0.3)

    at, picture = cells("dsa-plain", plain)
    if not at:
        return ["no cell of the XA run shows a plain frame"]
    bad = ecg_faults(s, picture, ecg_want)
    y, x = at[min(at)]
    pointer.move(x + W // 2, y + H // 2)
    mark = os.path.getsize(s.log)
    pointer.keys("d")
    mark = E.wait_for_line(s.log, "CMainWindow::OnPresetCommand: subtraction on", mark)
    bad += shown_as("dsa-subtracted", at, minus)
    pointer.keys("d")
    E.wait_for_line(s.log, "CMainWindow::OnPresetCommand: subtraction off", mark)
    bad += shown_as("dsa-plain-again", at, plain)
    print("e2e: subtraction: %d cells of the XA run checked, %d faults" % (len(at), len(bad)), flush=True)
    return bad
