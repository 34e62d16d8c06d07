"""The patient's comments and the study's keywords on run.sh's seeded site
(e2e_site.py --scenario notes): with the CT shown, a right click on it
brings the context toolbar, whose comments button (2215) opens the comments
window and whose keywords button (2191) the keywords window. A comment is
typed and added there, a keyword picked from the site's list and another
typed, and Save stores them (real X input). After a restart the CT is shown
again and both windows show what was stored: the station's log, the grabs,
and sqlite3 on the root's zelto.db (the comment under the logged-in user)."""
import os
import re
import subprocess

import e2e as E

PATIENT, STUDY = "E2E-160", "1.2.7410.160.1"
COMMENT = "compare with the prior ct"
TYPED = "sinus"
COMMENTS_SHOWN = "show_all_comments_dialog_class::start_mode: shown at"
REFRESHED = "comments_control::refresh: "
KEYWORDS_SHOWN = "keywords_component::show: study "


def sqlite(site, query):
    return subprocess.run(["sqlite3", "-batch", os.path.join(site.root, "zelto.db"), query], check=True,
                          capture_output=True, text=True).stdout


def centre(text, who, label):
    """The middle of the last place the log gave the label, or None."""
    found = re.findall(r"%s: %s at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % (re.escape(who), re.escape(label)), text)
    if not found:
        return None
    x, y, w, h = (int(v) for v in found[-1])
    return x + w // 2, y + h // 2


def type_text(pointer, text):
    for c in text:
        pointer.keys("space" if c == " " else c)


def from_context(site, box, button):
    """A right click on the CT, then a click on the context toolbar's button:
    the log's mark before it, or None when the toolbar lacks it."""
    top, left, bottom, right = box
    toolbars = E.scenario("toolbars")
    buttons = toolbars.toolbar_at_right_click(site.log, site.pointer, (left + right) // 2, (top + bottom) // 2)
    if button not in buttons:
        return None
    mark = os.path.getsize(site.log)
    toolbars.click_and_leave(site.log, site.pointer, buttons[button], (left + 8, bottom - 8))
    return mark


def open_comments(site, box):
    """The comments window opened and refreshed on the patient: its log text, or None."""
    mark = from_context(site, box, 2215)
    if mark is None:
        return None
    E.wait_for_line(site.log, COMMENTS_SHOWN, mark)
    E.wait_for_line(site.log, REFRESHED + "edit at", mark)
    return E.log_since(site.log, mark)


def open_keywords(site, box):
    mark = from_context(site, box, 2191)
    if mark is None:
        return None
    E.wait_for_line(site.log, "keywords_component::show: Save at", mark)
    return E.log_since(site.log, mark)


def close_comments(site, text):
    m = re.findall(re.escape(COMMENTS_SHOWN) + r" (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
    x, y, w, h = (int(v) for v in m[-1])
    mark = os.path.getsize(site.log)
    site.pointer.click(x + w - 14, y + 12)
    E.wait_for_line(site.log, "show_all_comments_dialog_class::hide: hidden", mark)


def keywords_shown(text):
    m = re.search(re.escape(KEYWORDS_SHOWN) + r"(\d+) \((.*)\) has (\d+) keywords", text)
    return m and (m.group(1), int(m.group(3)))


def add_notes(site, box):
    bad = []
    text = open_comments(site, box)
    if text is None:
        return ["the CT's context toolbar holds no comments button (2215)"]
    if not re.search(re.escape(REFRESHED) + r"\d+ comments on patient %s\n" % PATIENT, text):
        bad.append("the comments window was not refreshed on patient %s" % PATIENT)
    mark = os.path.getsize(site.log)
    site.pointer.click(*centre(text, "comments_control::refresh", "edit"))
    type_text(site.pointer, COMMENT)
    site.pointer.click(*centre(text, "comments_control::refresh", "Add"))
    E.wait_for_line(site.log, "comments_control::add_comment: ", mark)
    E.wait_for_line(site.log, REFRESHED + "1 comments on patient " + PATIENT, mark)
    site.s.rgb("notes-comment-added")
    close_comments(site, text)

    text = open_keywords(site, box)
    if text is None:
        return bad + ["the CT's context toolbar holds no keywords button (2191)"]
    who = "keywords_component::show"
    # The site's list is sorted: its first is CONFERENCE.
    m = re.findall(r"%s: site list at (-?\d+), (-?\d+) \((\d+) x (\d+)\)" % who, text)
    x, y, w, _ = (int(v) for v in m[-1])
    mark = os.path.getsize(site.log)
    site.pointer.click(x + w // 2, y + 9)
    site.pointer.click(*centre(text, who, "Add"))
    site.pointer.click(*centre(text, who, "edit"))
    type_text(site.pointer, TYPED)
    site.pointer.click(*centre(text, who, "New"))
    site.s.rgb("notes-keywords-picked")
    site.pointer.click(*centre(text, who, "Save"))
    E.wait_for_line(site.log, "keywords_component::save: ", mark)
    E.wait_for_line(site.log, "keywords_component::close: hidden", mark)
    return bad


def seen_again(site, box, user):
    bad = []
    text = open_comments(site, box)
    if text is None or not re.search(re.escape(REFRESHED) + r"1 comments on patient %s\n" % PATIENT, text):
        bad.append("after the restart the comments window does not show the one comment")
    site.s.rgb("notes-comments-restarted")
    if text is not None:
        close_comments(site, text)
    rows = sqlite(site, "select user_id, comment_text from norva_patient_comment where patient_id = '%s'" % PATIENT)
    if rows != "%s|%s\n" % (user, COMMENT):
        bad.append("zelto.db holds the comments %r, not %r by %s" % (rows, COMMENT, user))

    text = open_keywords(site, box)
    ref = sqlite(site, "select study_ref from dare_study where study_uid = '%s'" % STUDY).strip()
    if text is None or keywords_shown(text) != (ref, 2):
        bad.append("after the restart the keywords window shows %s, not study %s with 2 keywords"
                   % (text and keywords_shown(text), ref))
    site.s.rgb("notes-keywords-restarted")
    if text is not None:
        m = re.findall(re.escape(KEYWORDS_SHOWN) + r".*shown at (-?\d+), (-?\d+) \((\d+) x (\d+)\)", text)
        x, y, w, _ = (int(v) for v in m[-1])
        mark = os.path.getsize(site.log)
        site.pointer.click(x + w - 14, y + 12)
        E.wait_for_line(site.log, "keywords_component::close: hidden", mark)
    rows = sqlite(site, "select keyword from dare_study_keyword where study_ref = %s order by keyword" % ref)
    if rows != "CONFERENCE\n%s\n" % TYPED:
        bad.append("zelto.db holds the keywords %r of study %s" % (rows, ref))
    if sqlite(site, "select has_keyword from dare_study where study_ref = %s" % ref) != "T\n":
        bad.append("study %s is not marked as having keywords" % ref)
    return bad


def checks(site, cell, box):
    bad = add_notes(site, box)
    if bad:
        return bad
    user = sqlite(site, "select user_id from dare_user_history order by login_date_time desc limit 1").strip()
    site.restart()
    if site.show_ct() is None:
        return ["after the restart the CT was given no cell"]
    return seen_again(site, box, user)
