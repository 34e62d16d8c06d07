/*
 * Runs the report editor: the host's calls come through invoke, which checks their arguments and
 * hands them to the matching method, and a click on Insert comes through on_message. document_
 * holds the study, the templates used and the text last set, but once the edit window exists the
 * text lives there, and document() copies it back before it is given out. offered_ holds the exams
 * read from the database in the order of the drop list, so a place in the list is an index into
 * it. Both can be filled before the windows exist; on_created then fills the controls from them.
 */
#include "hosted/report/report_worksheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/norva_log.h"
#include "hosted/notes/notes_window.h"
#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/core/paths.h"
#include "port/core/unicode.h"
#include "port/ui/ui.h"

namespace hosted {
namespace report {

using namespace port::win;
using port::com::variant;

namespace {

// The bound is tested before args[i] is touched, so a call with too few arguments gives false, not
// a read past the array.
bool text_arg(variant* args, size_t count, size_t i, std::string* out) {
    return i < count && argument_text(args[i], out);
}

bool number_arg(variant* args, size_t count, size_t i, int32_t* out) {
    return i < count && argument_number(args[i], out);
}

// The file's bytes, at most max + 1 of them, when it is a plain file under
// the root folder reached through no link: 0, or -1 with the reason.
int read_station_file(const std::string& location, size_t max, std::string& out, const char** reason) {
    const std::string local = port::map_path(location.c_str());
    if (local.empty() || !port::resolves_under_root(local)) {
        *reason = "it is not under the station's root folder";
        return -1;
    }
    // O_NOFOLLOW fails the open when the last name of the path is a link, even one put there after
    // the check above.
    const int fd = ::open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = "it cannot be opened (or is a link)";
        return -1;
    }
    struct stat st {};
    // The open descriptor is examined, not the path, so the file tested is the very one read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *reason = "it is not a plain file";
        return -1;
    }
    // A first refusal by size, before any reading; the file can still grow afterwards, so the loop
    // counts its bytes as well.
    if (static_cast<uint64_t>(st.st_size) > max) {
        ::close(fd);
        *reason = "it is longer than a report may be";
        return -1;
    }
    out.clear();
    char piece[16384];
    ssize_t n;
    // The size is tested after each append, so out can pass max by at most one piece of 16384
    // bytes before the loop stops.
    while ((n = ::read(fd, piece, sizeof piece)) > 0) {
        out.append(piece, static_cast<size_t>(n));
        if (out.size() > max) break;
    }
    ::close(fd);
    // Here n is 0 at the end of the file, negative after a failed read and positive when the loop
    // broke off for length, which is how the reason is picked. On failure out may hold part of the
    // file and is not to be used.
    if (n < 0 || out.size() > max) {
        *reason = n < 0 ? "it cannot be read" : "it is longer than a report may be";
        return -1;
    }
    return 0;
}

}  // namespace

// Each byte is xored in before the multiplication, which wraps modulo 2^32 as the hash needs. The
// unsigned char keeps bytes above 127 from being sign-extended. An empty text leaves the start
// value and gives "811c9dc5".
std::string text_digest(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    // Eight digits, padded with leading zeros, and the terminating null.
    char out[9];
    std::snprintf(out, sizeof out, "%08x", h);
    return out;
}

report_worksheet::report_worksheet(const char* name, database_provider database)
    : hosted_control(name, std::move(database)) {}

// Writes the editor's text, cut against k_text_max, back into document_ as well as returning it,
// so code that reads document_.text directly sees the typed text only after this call. Before the
// window exists the text last set is returned.
report_document report_worksheet::document() {
    if (edit_) {
        std::string text = document_lines(window_text(edit_));
        text.resize(port::utf8_cut(text, k_text_max));
        document_.text = std::move(text);
    }
    return document_;
}

// A negative ref is refused with 1 and the report on show stays. Otherwise the typed text, the
// used templates and the offered ones are all dropped, so a host that wants the old report must
// fetch it first.
int report_worksheet::study_changed(int32_t study_ref) {
    static const char name[] = "report_worksheet::study_changed";
    if (study_ref < 0) {
        norva_log_error() << name << ": no study (ref " << study_ref << ")" << norva_log_eol;
        return 1;
    }
    // A new, empty report for the study; the host offers its exams next.
    document_ = report_document();
    document_.study_ref = study_ref;
    // Emptied before fill_templates, which rebuilds the list from it and, finding nothing to
    // offer, disables Insert.
    offered_.clear();
    fill_templates();
    show_problem(std::string());
    if (edit_) SetWindowText(edit_, "");
    norva_log_debug() << name << ": a new report of study " << study_ref << norva_log_eol;
    return 0;
}

// With insert false the exam is only offered; with true its sections also go into the report. For
// example, add_exam(7, false) reads exam 7 and lists it, add_exam(7, true) then finds it in
// offered_ and appends its sections without a second read, and a repeat of that call returns 0 and
// changes nothing. An exam that cannot be read gives -1 and is not offered.
int report_worksheet::add_exam(int32_t exam_ref, bool insert) {
    static const char name[] = "report_worksheet::add_exam";
    auto known = std::find_if(offered_.begin(), offered_.end(),
                              [&](const exam_sections& e) { return e.exam_ref == exam_ref; });
    if (known == offered_.end()) {
        exam_sections exam;
        norva_database_class* db = database(name);
        if (!db || read_exam_sections(db, exam_ref, exam) != 0) {
            show_problem("The report template " + std::to_string(exam_ref) + " cannot be read.");
            return -1;
        }
        offered_.push_back(std::move(exam));
        // push_back may move the vector's elements, which invalidates the old iterator, so known
        // is taken again.
        known = offered_.end() - 1;
        fill_templates();
    }
    if (!insert) return 0;
    const bool in_report = std::any_of(document_.templates.begin(), document_.templates.end(),
                                       [&](const report_template& t) { return t.exam_ref == exam_ref; });
    if (in_report) return 0;
    // An exam the report takes on: its sections after the text so far.
    if (edit_) {
        // put_at_caret replaces the selection. Setting both ends of it to the text's length makes
        // it empty and at the end, so nothing the user had selected is overwritten.
        const int end = GetWindowTextLength(edit_);
        SendMessage(edit_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
        const std::string before = window_text(edit_);
        std::string text = sections_text(*known);
        // Sections start on a line of their own: after "Normal" a line end goes in first, while an
        // empty text or one that already ends in a line end gets none.
        if (!before.empty() && before.back() != '\n') text = "\n" + text;
        put_at_caret(text);
    }
    document_.templates.push_back({known->exam_ref, known->description});
    norva_log_debug() << name << ": the sections of template " << exam_ref << " (" << known->description
                      << ") are in the report" << norva_log_eol;
    return 0;
}

// Unlike add_exam, this inserts the sections at the caret, in place of any selection, and does so
// again when the template is already in the report.
int report_worksheet::insert_chosen() {
    static const char name[] = "report_worksheet::insert_chosen";
    if (read_only_ || !templates_) return -1;
    // The list is made without CBS_SORT and filled in the order of offered_, so the position
    // indexes that vector. With nothing chosen the message gives CB_ERR, which is negative.
    const LRESULT at = SendMessage(templates_, CB_GETCURSEL, 0, 0);
    if (at < 0 || static_cast<size_t>(at) >= offered_.size()) return -1;
    const exam_sections& exam = offered_[static_cast<size_t>(at)];
    put_at_caret(sections_text(exam));
    // The template is recorded once however often it is inserted, and only while there are fewer
    // than k_templates_max.
    if (std::none_of(document_.templates.begin(), document_.templates.end(),
                     [&](const report_template& t) { return t.exam_ref == exam.exam_ref; }) &&
        document_.templates.size() < k_templates_max)
        document_.templates.push_back({exam.exam_ref, exam.description});
    norva_log_info() << name << ": template " << exam.exam_ref << " (" << exam.description << ") inserted"
                     << norva_log_eol;
    // The button took the focus with the click; giving it back lets the user type on after the
    // inserted text.
    SetFocus(edit_);
    return 0;
}

void report_worksheet::put_at_caret(const std::string& text) {
    if (!edit_) return;
    const std::string lines = edit_lines(text);
    // TRUE lets the user undo the insertion.
    SendMessage(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(lines.c_str()));
    SendMessage(edit_, EM_SCROLLCARET, 0, 0);
}

// Replaces the report on show. Exams already offered stay, and those the document names are read
// and added when missing; one that cannot be read is left out of the list but stays among the
// document's templates, and the call still gives 0.
int report_worksheet::show_document(const report_document& document) {
    document_ = document;
    if (edit_) SetWindowText(edit_, edit_lines(document_.text).c_str());
    // The templates it was written from are offered again.
    for (const report_template& t : document_.templates) {
        if (std::none_of(offered_.begin(), offered_.end(),
                         [&](const exam_sections& e) { return e.exam_ref == t.exam_ref; })) {
            exam_sections exam;
            norva_database_class* db = database("report_worksheet::show_document");
            if (db && read_exam_sections(db, t.exam_ref, exam) == 0) offered_.push_back(std::move(exam));
        }
    }
    fill_templates();
    return 0;
}

// A failure gives 1 with a message in the window, and the report on show is left as it was, since
// show_document runs only after the file has been read and parsed.
int report_worksheet::run_command(const std::string& location) {
    static const char name[] = "report_worksheet::run_command";
    std::string xml;
    const char* reason = "";
    if (read_station_file(location, k_document_max, xml, &reason) != 0) {
        norva_log_error() << name << ": the report " << location << " is not read: " << reason << norva_log_eol;
        show_problem("The stored report cannot be read.");
        return 1;
    }
    report_document read;
    if (parse_document(name, xml, read) != 0) {
        show_problem("The stored report is not one this worksheet can show.");
        return 1;
    }
    show_problem(std::string());
    show_document(read);
    norva_log_info() << name << ": shows the report " << location << " of study " << read.study_ref << ": "
                     << static_cast<int32_t>(read.templates.size()) << " templates, "
                     << static_cast<int32_t>(read.text.size()) << " bytes of text, digest "
                     << text_digest(read.text) << norva_log_eol;
    return 0;
}

// The edit is told directly; the list and the button follow from read_only_ in enable(), so the
// flag must be set first.
int report_worksheet::view(bool read_only) {
    read_only_ = read_only;
    if (edit_) SendMessage(edit_, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
    enable();
    log_places("report_worksheet::view");
    return 0;
}

// The HRESULT tells whether the call was understood, and the method's own outcome travels in
// result: a run_command that fails still returns S_OK with 1 in result. Anything but a method call
// gives DISP_E_MEMBERNOTFOUND.
HRESULT report_worksheet::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                 EXCEPINFO* ex) {
    static const char name[] = "report_worksheet::invoke";
    (void)ex;
    if (!(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    int32_t number = 0;
    std::string text;
    // result may be null when the caller wants no value, so it is tested before it is written.
    const auto answer = [&](int32_t code) {
        if (result) *result = variant::i4(code);
        return S_OK;
    };
    const auto give = [&](const std::string& xml) {
        if (result) *result = variant::text(xml.c_str());
        return S_OK;
    };
    switch (id) {
    // The user is the second argument; when it is absent or longer than 64 bytes user_id_ keeps
    // its value and the call still succeeds.
    case connect_method:
        // The control reads through the station's own connection; the user
        // is kept for the log.
        if (text_arg(args, count, 1, &text) && text.size() <= 64) user_id_ = text;
        return S_OK;
    case set_log_method:
        return S_OK;
    case study_changed_method:
        if (!number_arg(args, count, 0, &number)) return DISP_E_TYPEMISMATCH;
        return answer(study_changed(number));
    // Nothing is written to storage here: the call brings document_ up to date and logs its size
    // and digest.
    case save_report_method: {
        const report_document d = document();
        norva_log_info() << name << ": the report of study " << d.study_ref << " handed for storing: "
                         << static_cast<int32_t>(d.text.size()) << " bytes of text, digest " << text_digest(d.text)
                         << norva_log_eol;
        return answer(0);
    }
    case get_report_method: {
        if (!number_arg(args, count, 0, &number)) return DISP_E_TYPEMISMATCH;
        // Asked about another study, it answers an empty report with that ref instead of the open
        // one's text: with study 12 open, a request for 15 gets an empty document of study 15.
        if (number == document_.study_ref) return give(document_xml(document()));
        report_document empty;
        empty.study_ref = number;
        return give(document_xml(empty));
    }
    case get_displayed_report_method:
        return give(document_xml(document()));
    // A text that does not parse leaves the report on show, and the host gets S_OK all the same.
    case update_displayed_report_method: {
        report_document read;
        if (!text_arg(args, count, 0, &text)) return DISP_E_TYPEMISMATCH;
        if (parse_document("report_worksheet::update_displayed_report", text, read) == 0) show_document(read);
        return S_OK;
    }
    case view_detail_method:
        return answer(view(false));
    case view_summary_method:
    case view_read_only_method:
        return answer(view(true));
    case run_command_method:
        if (!text_arg(args, count, 0, &text)) return DISP_E_TYPEMISMATCH;
        return answer(run_command(text));
    // Both ids share the path; only sync_exam_method puts the sections in the report.
    case add_exam_method:
    case sync_exam_method:
        if (!number_arg(args, count, 0, &number)) return DISP_E_TYPEMISMATCH;
        return answer(add_exam(number, id == sync_exam_method));
    case print_method:
        norva_log_error() << name << ": the worksheet does not print; the report's file holds its text"
                          << norva_log_eol;
        return answer(1);
    case insert_binary_data_method:
        // It never names binary data, so nothing is asked to take any.
        return answer(1);
    default:
        // The enum names only the two ends of this range, so it is tested here; ids 0x60030005 to
        // 0x60030009 are acknowledged with 0 and their arguments are not looked at.
        if (id >= setting5_method && id <= setting9_method) return answer(0);
        return DISP_E_MEMBERNOTFOUND;
    }
}

void report_worksheet::on_created() {
    label_ = make_child(window(), "static", "Template:", 0, label_id);
    // The height a drop list is made with is its list's when it drops.
    templates_ = CreateWindowEx(0, "combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                                0, 0, 200, 160, window(), static_cast<HMENU>(templates_id), HINSTANCE(), nullptr);
    insert_ = make_child(window(), "button", "Insert", BS_PUSHBUTTON | WS_TABSTOP, insert_id);
    edit_ = make_child(window(), "edit", "",
                       ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, edit_id);
    SendMessage(edit_, EM_LIMITTEXT, edit_limit, 0);
    // A report shown or a study set before the window existed is in document_ and offered_ and
    // reaches the controls here.
    SetWindowText(edit_, edit_lines(document_.text).c_str());
    fill_templates();
}

void report_worksheet::on_size(int32_t width, int32_t height) {
    // edit_ is the last child on_created makes, so once it is set the others have been made too.
    if (!edit_) return;
    const int gap = 4, row = 24, label = 70, button = 70;
    // The list takes what the label, the button and four gaps leave, held between 60 and 320: a
    // width of 300 gives 300 - 140 - 16 = 144, and a width of 600 would give 444 and is held to
    // 320.
    const int list = std::max(60, std::min(320, width - label - button - 4 * gap));
    MoveWindow(label_, gap, gap + 4, label, row - 4, TRUE);
    MoveWindow(templates_, gap + label, gap, list, row, TRUE);
    MoveWindow(insert_, 2 * gap + label + list, gap, button, row, TRUE);
    const int top = 2 * gap + row;
    MoveWindow(edit_, gap, top, std::max(0, width - 2 * gap), std::max(0, height - top - gap), TRUE);
}

// Claims only the click on Insert; for everything else false leaves the message to the caller.
bool report_worksheet::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    (void)l;
    if (message != WM_COMMAND || HIWORD(w) != BN_CLICKED || LOWORD(w) != insert_id) return false;
    *result = 0;
    insert_chosen();
    return true;
}

// Has to follow every change of offered_, or insert_chosen would take the wrong exam for a list
// position. The first entry is chosen again after each refill.
void report_worksheet::fill_templates() {
    if (!templates_) return;
    SendMessage(templates_, CB_RESETCONTENT, 0, 0);
    for (const exam_sections& e : offered_)
        SendMessage(templates_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.description.c_str()));
    if (!offered_.empty()) SendMessage(templates_, CB_SETCURSEL, 0, 0);
    enable();
}

// Both controls need a writable view and at least one exam, so this is called after either
// changes.
void report_worksheet::enable() {
    if (insert_) EnableWindow(insert_, !read_only_ && !offered_.empty());
    if (templates_) EnableWindow(templates_, !read_only_ && !offered_.empty());
}

void report_worksheet::log_places(const char* caller) {
    log_place(caller, "template list", templates_);
    log_place(caller, "Insert", insert_);
    log_place(caller, "edit", edit_);
}

void register_report_controls(const database_provider& database) {
    namespace pc = port::components;
    static const struct {
        const char* progid;
        const char* clsid;
    } names[] = {
        {pc::report_sb_progid, pc::report_sb_clsid},
        {pc::report_sb_template_progid, pc::report_sb_template_clsid},
        {pc::report_progid, pc::report_clsid},
    };
    for (const auto& n : names) {
        const char* progid = n.progid;
        // The factory runs after this function has returned, so it holds its own copy of database
        // and the progid pointer itself, not the loop's reference. The name passed on tells each
        // worksheet which ProgID it was made by.
        port::com::register_factory(progid, n.clsid, [database, progid] {
            return port::com::ref<port::com::dispatch>(new report_worksheet(progid, database));
        });
    }
}

}  // namespace report
}  // namespace hosted
