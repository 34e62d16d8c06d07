"""The implant manager on run.sh's seeded site, reached as a radiologist
reaches it (scripts/e2e_site.py --scenario implant):

- A CR made with dump2dcm (Pixel Spacing 0.4 mm) is stored and shown by
  `run.sh show`; a right click on it brings the CR's context toolbar,
  whose template button (2222) starts the tool, which takes the CR at the
  spacing dcmdump reads from the file.
- The tool's window holds the station's own implant manager, listing the
  site's seeded templates by file name, the retired one left out; its grab
  shows the list (white, with text in its rows).
- The 12 mm stem chosen and placed by the control's Place button: the tool
  puts the implant on the image (the cell's pixels change) and the row the
  tool gives back names the stem with its layer.
- The control's Close leaves the tool; Save (2012, then the prompt's Save)
  writes the implant into the CR's object document, which sqlite3 reads
  from the site's database and xmllint reads back: one implant of the
  stem's component and file name at the CR's spacing.
The grabs go to the picture folder."""
import os
import re
import subprocess
import time

import numpy as np

import e2e as E

STUDY = "1.2.7410.162.1"
SOP = STUDY + ".1.1"
W, H = 400, 480
SPACING = 0.4
CONTEXT = "main_window_base_class_nt::display_context_toolbar"
TAKEN = re.compile(r"ortho_template_class::image_left_down: image cell (\d+) taken at ([0-9.]+) x ([0-9.]+) mm")
PLACE = re.compile(r"implant_manager: (window|button \w+|template \S+|implant row \d+) at (-?\d+), (-?\d+) "
                   r"\((\d+) x (\d+)\)")
LISTED = re.compile(r"implant_catalogue::load: (\d+) implant templates listed, (\d+) unreadable")
CURRENT = ["cup_52.plt", "stem_straight_12.plt", "stem_straight_14.plt"]
CHOSEN, CHOSEN_REF = "stem_straight_12.plt", "7401"


def cr_file(folder):
    """A CR of a soft ramp with a weave, its SOP class and Pixel Spacing."""
    y, x = np.mgrid[0:H, 0:W]
    values = 600 + x + y // 2 + ((x * 3 + y * 7) % 11) * 9
    raw, dump, path = (os.path.join(folder, "implant-cr" + ext) for ext in (".raw", ".dump", ".dcm"))
    with open(raw, "wb") as f:
        f.write(values.astype("<u2").tobytes())
    with open(dump, "w") as f:
        f.write(f"""(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =ComputedRadiographyImageStorage
(0008,0018) UI {SOP}
(0008,0020) DA [20240115]
(0008,0030) TM [101010]
(0008,0050) SH [ACC-162]
(0008,0060) CS [CR]
(0010,0010) PN [E2E^IMPLANT]
(0010,0020) LO [E2E-162]
(0018,0015) CS [HIP]
(0020,000d) UI {STUDY}
(0020,000e) UI {STUDY}.1
(0020,0011) IS [1]
(0020,0013) IS [1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US {H}
(0028,0011) US {W}
(0028,0030) DS [{SPACING}\\{SPACING}]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [900]
(0028,1051) DS [1000]
(7fe0,0010) OW ={raw}
""")
    E.run(["dump2dcm", dump, path])
    os.remove(raw)
    os.remove(dump)
    return path


def wait_for(test, cap=30):
    """test()'s first true value within cap seconds, else None."""
    return E.until(test, bool, cap) or None


def places(site, mark):
    """The control's parts where it last said they lie since mark."""
    out = {}
    for m in PLACE.finditer(E.log_since(site.log, mark)):
        out[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return out


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2


def database_rows(site, sql):
    return subprocess.run(["sqlite3", "-batch", os.path.join(site.root, "zelto.db"), sql],
                          stdout=subprocess.PIPE, text=True).stdout


def spacing_of(path):
    out = E.run(["dcmdump", "+P", "0028,0030", path])
    m = re.search(r"\[([0-9.]+)\\([0-9.]+)\]", out)
    return (float(m.group(1)), float(m.group(2))) if m else None


def list_faults(grab, place):
    """The grab of the control: its upper list white with dark text in it."""
    x, y, w, h = place
    top = grab[y:y + h, x:x + w].max(axis=2)
    lists = top[30:h // 2, 10:w - 10]
    if lists.size == 0 or (lists > 200).mean() < 0.6:
        return ["the control's grab shows no white list"]
    if (lists < 100).sum() < 60:
        return ["the control's list shows no text"]
    return []


def document_faults(site, text, spacing):
    path = os.path.join(site.out, "implant-saved.xml")
    with open(path, "w") as f:
        f.write(text)

    def xpath(expression):
        return E.run(["xmllint", "--xpath", expression, path]).strip()

    count = xpath("count(//ortho/implant)")
    if count != "1":
        return ["the saved document holds %s implants, not 1" % count]
    bad = []
    for attribute, want in (("component_ref", CHOSEN_REF), ("filename", CHOSEN), ("layers", "4"),
                            ("reflection", "1")):
        got = xpath("string(//ortho/implant/@%s)" % attribute)
        if got != want:
            bad.append("the saved implant's %s is %r, not %r" % (attribute, got, want))
    for attribute, want in (("pixel_spacing_x", spacing[1]), ("pixel_spacing_y", spacing[0])):
        got = xpath("string(//ortho/implant/@%s)" % attribute)
        if abs(float(got or "nan") - want) > 1e-6:
            bad.append("the saved implant's %s is %r, not %s" % (attribute, got, want))
    return bad


def checks(site, cell, box):
    bad = []
    path = cr_file(site.folder)
    mark = os.path.getsize(site.log)
    site.s.show(os.path.relpath(path, site.folder))
    cr = wait_for(lambda: E.cell_box(site.log, mark, SOP), 60)
    if not cr:
        return ["the CR stored by run.sh show was given no cell"]
    at = centre(cr)
    # The tool from the CR's context toolbar.
    mark = os.path.getsize(site.log)
    site.pointer.move(*at)
    site.pointer.button(3, 1)
    site.pointer.button(3, 0)
    placed = wait_for(lambda: {b: p for (b, screen), p in E.placed(E.log_since(site.log, mark), CONTEXT).items()
                               if b == 2222}, 20)
    if not placed:
        return ["the CR's context toolbar has no template button (2222)"]
    before = site.s.rgb("implant-cr")
    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(placed[2222]))
    if not wait_for(lambda: E.MODE_LINE % (92, 1) in E.log_since(site.log, mark), 20):
        return ["2222 did not start the template tool"]
    taken = wait_for(lambda: TAKEN.search(E.log_since(site.log, mark)), 20)
    spacing = spacing_of(path)
    if not taken:
        return ["the tool did not take the CR (calibrated, dcmdump reads %s)" % (spacing,)]
    if not spacing or abs(float(taken.group(2)) - spacing[1]) > 1e-6 or abs(float(taken.group(3)) - spacing[0]) > 1e-6:
        bad.append("the tool took %s x %s mm a pixel, the file says %s" % (taken.group(2), taken.group(3), spacing))
    listed = wait_for(lambda: LISTED.search(E.log_since(site.log, mark)), 20)
    parts = wait_for(lambda: (lambda p: p if "button Place" in p and any(k.startswith("template ") for k in p) else None)(
        places(site, mark)), 20)
    if not listed or not parts:
        return bad + ["the implant manager listed no templates in the tool's window"]
    shown = sorted(k[len("template "):] for k in parts if k.startswith("template "))
    if shown != CURRENT or listed.group(1) != "3":
        bad.append("the implant manager lists %s, not the seeded current %s" % (shown, CURRENT))
    # The pointer off the context toolbar, which hides.
    site.pointer.move(cr[0] + cr[2] - 10, cr[1] + cr[3] - 10)
    grab = site.s.rgb("implant-manager")
    bad += list_faults(grab, parts["window"])

    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(parts["template " + CHOSEN]))
    site.pointer.click(*centre(parts["button Place"]))
    added = wait_for(lambda: "ortho_template_class::OnAddImplantImplantManager1: implant added to list on image tree "
                     "object" in E.log_since(site.log, mark), 20)
    row = wait_for(lambda: re.search(r"implant_manager::invoke: row 0 component (\d+) layers \"(\d*)\"",
                                     E.log_since(site.log, mark)), 20)
    if not added:
        return bad + ["Place put no implant on the CR"]
    if not row or row.group(1) != CHOSEN_REF or row.group(2) != "4":
        bad.append("the tool gave back no row of component %s with layer 4 (%s)" % (CHOSEN_REF,
                                                                                   row.group(0) if row else None))
    site.pointer.move(cr[0] + cr[2] - 10, cr[1] + cr[3] - 10)
    after = site.s.rgb("implant-placed")
    x, y, w, h = cr
    changed = (np.abs(after[y:y + h, x:x + w] - before[y:y + h, x:x + w]).max(axis=2) > 40).sum()
    if changed < 300:
        bad.append("the CR's cell changed in %d pixels after Place: no implant drawn" % changed)
    rows = places(site, mark)
    if "implant row 0" not in rows:
        bad.append("the control shows no row for the placed implant")

    # Close leaves the tool; Save writes the implant.
    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(parts["button Close"]))
    if not wait_for(lambda: E.BASE_MODE_LINE % (1, 92) in E.log_since(site.log, mark), 20):
        return bad + ["the control's Close did not leave the template tool"]
    site.pointer.move(cr[0] + cr[2] - 10, cr[1] + cr[3] - 10)
    mark = os.path.getsize(site.log)
    site.press(2012)
    if not wait_for(lambda: "save_modal_dialog_class::OnInitDialog: control 10095 at " in E.log_since(site.log, mark)):
        return bad + ["2012 showed no save prompt"]
    m = re.findall(r"save_modal_dialog_class::OnInitDialog: control 10095 at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                   E.log_since(site.log, mark))
    site.pointer.click(*centre(tuple(int(v) for v in m[-1])))
    if not wait_for(lambda: "save_dialog_class_rq7410::save_implants: TIME TO SAVE IMPLANTS" in
                    E.log_since(site.log, mark), 30):
        return bad + ["Save wrote no implants"]
    text = wait_for(lambda: database_rows(site, "select d.xml_document from dare_object_document d join dare_object o "
                                                "on o.object_ref = d.object_ref where o.sop_instance_uid = '%s'" % SOP)
                    .count("<implant") and database_rows(
                        site, "select d.xml_document from dare_object_document d join dare_object o on o.object_ref = "
                              "d.object_ref where o.sop_instance_uid = '%s'" % SOP), 20)
    if not text:
        return bad + ["the CR's object document holds no implant after Save"]
    bad += document_faults(site, text, spacing or (SPACING, SPACING))
    print("e2e_site: implant: " + ("; ".join(bad) if bad else "placed, saved and read back"), flush=True)
    return bad
