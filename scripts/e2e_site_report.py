"""A report written on run.sh's seeded site and read again after a restart
(e2e_site.py --scenario report): with the CT shown, a right click on it
brings the context toolbar, whose report button (2405) opens the report
dialog; its list's "New" opens the
template window, where the site's CT exam is added; OK puts the exam's
sections in the worksheet, where a text is typed (real X input). Save and
Enter store the report. sqlite3 on the root's zelto.db reads the report's
row ("Existing", the CT's study, its file, its exam), and xmllint reads the
typed text from the file, in the station's cache and on the site's share
alike. After a restart the CT is shown again, the report is picked from the
list and the worksheet shows it: the log's digest of the text it read is
that of the file's text, and the grab's editor shows what it showed before
the Save."""
import os
import re
import subprocess

import numpy as np

import e2e as E

STUDY = "1.2.7410.160.1"
BUTTON = 2405
TYPED = "no acute bleed"
SECTIONS = "CT head\nFindings:\n\nImpression:\n\n"
DIALOG = "report_dialog_class_nt::start_mode"
TEMPLATES = "report_template_dialog_class_nt::OnInitDialog"
VIEW = "report_worksheet::view"


def sqlite(site, query):
    return subprocess.run(["sqlite3", "-batch", os.path.join(site.root, "zelto.db"), query], check=True,
                          capture_output=True, text=True).stdout


def xmllint_output(path, xpath):
    return subprocess.run(["xmllint", "--nonet", "--xpath", xpath, path], check=True, capture_output=True,
                          text=True).stdout


def xmllint(path, xpath):
    """The XPath's string value, without the line end some xmllint versions add."""
    out = xmllint_output(path, xpath)
    probe = subprocess.run(["xmllint", "--xpath", "string(/a)", "-"], input="<a>x</a>", capture_output=True,
                           text=True).stdout
    return out[:-1] if probe == "x\n" and out.endswith("\n") else out


def digest(text):
    """FNV-1a of the text's bytes, as the worksheet logs it."""
    h = 2166136261
    for b in text.encode():
        h = ((h ^ b) * 16777619) & 0xffffffff
    return "%08x" % h


def rects(text, who, kind):
    return {int(m.group(1)): tuple(int(v) for v in m.groups()[1:])
            for m in re.finditer(re.escape(who) + r": " + kind + r" (\d+) at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                                 text)}


def last_place(text, who, label):
    found = re.findall(r"%s: %s at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % (re.escape(who), re.escape(label)), text)
    return tuple(int(v) for v in found[-1]) if found else None


def centre(box):
    return box[0] + box[2] // 2, box[1] + box[3] // 2


def open_dialog(site, box):
    """A right click on the CT, then the context toolbar's report button
    (2405): the dialog's buttons and window from the log."""
    top, left, bottom, right = box
    toolbars = E.scenario("toolbars")
    buttons = toolbars.toolbar_at_right_click(site.log, site.pointer, (left + right) // 2, (top + bottom) // 2)
    if BUTTON not in buttons:
        E.fail("the CT's context toolbar holds no report button (%d)" % BUTTON)
    mark = os.path.getsize(site.log)
    toolbars.click_and_leave(site.log, site.pointer, buttons[BUTTON], (left + 8, bottom - 8))
    E.wait_for_line(site.log, DIALOG + ": window 143 at", mark)
    text = E.log_since(site.log, mark)
    return rects(text, DIALOG, "button"), rects(text, DIALOG, "window").get(143)


def pick_from_list(site, buttons, line):
    """The list button's menu, which opens at the pointer: the pointer on its
    first line ("New") selects it, then Down moves to the line wanted and
    Return picks it."""
    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(buttons[10107]))
    at = E.wait_for_line(site.log, "report_dialog_class_nt::show_report_list: New and ", mark)
    m = re.match(r"(\d+) reports at (-?\d+), (-?\d+)", E.log_since(site.log, at))
    x, y = int(m.group(2)), int(m.group(3))
    site.pointer.move(x + 15, y + 7)
    for _ in range(line):
        site.pointer.keys("Down")
    site.pointer.keys("Return")


def editor(site, text):
    box = last_place(text, VIEW, "edit")
    if box is None:
        E.fail("the worksheet never logged its editor's place")
    return box


def edit_area(grab, box):
    x, y, w, h = box
    return grab[y + 2:y + h - 2, x + 2:x + w - 20]


def write_report(site, box):
    bad = []
    buttons, _ = open_dialog(site, box)
    mark = os.path.getsize(site.log)
    pick_from_list(site, buttons, 0)
    E.wait_for_line(site.log, TEMPLATES + ": button 2 at", mark)
    text = E.log_since(site.log, mark)
    lists, window_buttons = rects(text, TEMPLATES, "list"), rects(text, TEMPLATES, "button")
    lx, ly, _, _ = lists[1149]
    site.pointer.click(lx + 20, ly + 6)
    site.pointer.click(*centre(window_buttons[1140]))
    E.wait_for_line(site.log, "report_template_dialog_class_nt::set_up_lists: 0 available, 1 associated", mark)
    site.s.rgb("report-templates")
    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(window_buttons[1]))
    E.wait_for_line(site.log, "report_worksheet::add_exam: the sections of template 1 (CT head) are in the report",
                    mark)
    E.wait_for_line(site.log, VIEW + ": edit at", mark)
    box = editor(site, E.log_since(site.log, mark))
    # Below the sections' last line: the caret goes to the end.
    site.pointer.click(box[0] + 40, box[1] + box[3] - 12)
    for c in TYPED:
        site.pointer.keys("space" if c == " " else c)
    typed = site.s.rgb("report-typed")

    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(buttons[1062]))
    site.pointer.keys("Return")
    done = E.wait_for_line(site.log, "report_dialog_class_nt::save_report: report file is ", mark)
    name = E.log_since(site.log, done).split("\n", 1)[0].strip()
    handed = re.search(r"report_worksheet::invoke: the report of study (\d+) handed for storing: (\d+) bytes of "
                       r"text, digest ([0-9a-f]{8})", E.log_since(site.log, mark))
    want = SECTIONS + TYPED
    if not handed or handed.group(3) != digest(want):
        bad.append("the worksheet handed the Save %s, not the sections and the typed text (digest %s)"
                   % (handed and handed.group(0), digest(want)))
    site.s.rgb("report-saved")
    return bad, name, edit_area(typed, box), want


def stored_faults(site, name, want):
    bad = []
    ref = sqlite(site, "select study_ref from dare_study where study_uid = '%s'" % STUDY).strip()
    rows = sqlite(site, "select description, study_ref, object_name, object_format from norva_sr_report")
    if rows != "Existing|%s|%s|XML\n" % (ref, name):
        bad.append("zelto.db's report rows read %r, not 'Existing' of study %s in %s" % (rows, ref, name))
    exams = sqlite(site, "select e.exam_description from norva_sr_map_exam m join norva_sr_report r "
                         "on r.report_ref = m.report_ref join norva_sr_exam e on e.exam_ref = m.exam_ref")
    if exams != "CT head\n":
        bad.append("zelto.db ties the report to the exams %r, not CT head" % exams)
    cached = os.path.join(site.root, "c", "sr", "cache", name)
    shared = os.path.join(site.root, "unc", "srv", "sr", "cache", name)
    for where in (cached, shared):
        if not os.path.isfile(where):
            bad.append("the report's file %s is missing" % where)
            continue
        text = xmllint(where, "string(/report/text)")
        if text != want:
            bad.append("xmllint reads the text %r from %s, not %r" % (text, where, want))
        if xmllint(where, "string(/report/@study_ref)") != ref:
            bad.append("the report's file %s names another study" % where)
    return bad


def read_again(site, box, name, before, want):
    bad = []
    buttons, window = open_dialog(site, box)
    mark = os.path.getsize(site.log)
    pick_from_list(site, buttons, 1)
    at = E.wait_for_line(site.log, "report_worksheet::run_command: shows the report ", mark)
    line = E.log_since(site.log, at).split("\n", 1)[0]
    m = re.search(r"(\S+) of study (\d+): (\d+) templates, (\d+) bytes of text, digest ([0-9a-f]{8})", line)
    if not m or not m.group(1).endswith(name) or m.group(5) != digest(want) or m.group(4) != str(len(want.encode())):
        bad.append("after the restart the worksheet read %r, not the stored %s with the typed text" % (line, name))
    E.wait_for_line(site.log, VIEW + ": edit at", mark)
    box = editor(site, E.log_since(site.log, mark))
    again = edit_area(site.s.rgb("report-reopened"), box)
    # The same words where they were: dark text pixels, and the two editors
    # alike but for the caret.
    dark = np.count_nonzero(again.max(axis=2) < 100)
    differ = np.count_nonzero(np.any(again != before, axis=2)) if again.shape == before.shape else again.size
    if dark < 200:
        bad.append("the reopened worksheet's editor shows no text (%d dark pixels)" % dark)
    if differ > 60:
        bad.append("the reopened worksheet's editor differs from the one saved in %d pixels" % differ)
    if window:
        mark = os.path.getsize(site.log)
        site.pointer.click(window[0] + window[2] - 14, window[1] + 12)
        E.wait_for_line(site.log, "report_dialog_class_nt::OnClose: hiding window.", mark, 10)
    return bad


def checks(site, cell, box):
    bad, name, before, want = write_report(site, box)
    bad += stored_faults(site, name, want)
    if bad:
        return bad
    site.restart()
    if site.show_ct() is None:
        return ["after the restart the CT was given no cell"]
    return read_again(site, box, name, before, want)
