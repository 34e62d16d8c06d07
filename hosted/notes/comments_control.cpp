/*
 * Lists a patient's comments above an edit with an Add button, and stores what is typed there. The
 * start and refresh methods both lead to refresh(), which takes the patient id the host has put,
 * reads the database into comments_ and lets show_list() draw from it. An Add click reaches
 * on_message(), runs add_comment() and ends in refresh() again, so the list shows what the table
 * holds and not what was typed. The child windows exist only after on_created(); until then
 * drawing and status text are skipped.
 */
#include "hosted/notes/comments_control.h"

#include <ctime>

#include "base/norva_log.h"
#include "port/components/components.h"
#include "port/controls/list_view.h"
#include "port/controls/std_controls.h"

namespace hosted {

using namespace port::win;
using port::com::variant;

namespace {

// Empty when the conversion fails, which leaves the time cell blank. The text follows the local
// time zone: 86400 gives 1970-01-02 00:00 in UTC.
std::string local_time(int32_t seconds) {
    const time_t t = seconds;
    struct tm at {};
    char text[32] = "";
    if (localtime_r(&t, &at)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &at);
    return text;
}

void add_column(HWND list, int index, const char* title, int width) {
    LVCOLUMN c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.cx = width;
    c.pszText = const_cast<char*>(title);
    c.iSubItem = index;
    SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
}

// Column 0 inserts the row, while the other columns only set text in a row that exists, so column
// 0 must be filled first.
void set_cell(HWND list, int row, int column, const std::string& text) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    if (column == 0)
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    else
        SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

comments_control::comments_control(database_provider database)
    : hosted_control(port::components::show_all_comments_progid, std::move(database)) {}

HRESULT comments_control::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) {
    (void)args, (void)count, (void)ex;
    if (!(kind & DISPATCH_METHOD) || (id != start_method && id != refresh_method)) return DISP_E_MEMBERNOTFOUND;
    if (id == start_method && window()) font_.apply(window(), put_text(font_name_put), put_number(font_size_put));
    const int rc = refresh();
    if (result) *result = variant::i4(rc);
    return S_OK;
}

int comments_control::refresh() {
    static const char name[] = "comments_control::refresh";
    const std::string patient = put_text(patient_id_put);
    // Emptied before the read, so that after a failure show_list() does not leave the previous
    // patient's comments standing.
    comments_.clear();
    say(std::string());
    if (!patient.empty()) {
        norva_database_class* db = database(name);
        if (!db || read_patient_comments(db, patient, comments_) != 0) {
            show_problem("The comments of this patient cannot be read.");
            show_list();
            return -1;
        }
    }
    show_problem(std::string());
    norva_log_debug() << name << ": " << static_cast<int32_t>(comments_.size()) << " comments on patient " << patient
                      << norva_log_eol;
    show_list();
    log_place(name, "edit", edit_);
    log_place(name, "Add", add_);
    return 0;
}

void comments_control::show_list() {
    if (!list_) return;
    SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < comments_.size(); ++i) {
        const int row = static_cast<int>(i);
        set_cell(list_, row, 0, local_time(comments_[i].created));
        set_cell(list_, row, 1, comments_[i].user_id);
        set_cell(list_, row, 2, comments_[i].text);
    }
    // Without a patient add_comment() would store nothing, so the button is disabled as well.
    EnableWindow(add_, !put_text(patient_id_put).empty());
}

void comments_control::say(const std::string& text) {
    if (status_) SetWindowText(status_, text.c_str());
}

int comments_control::add_comment() {
    static const char name[] = "comments_control::add_comment";
    const std::string patient = put_text(patient_id_put);
    const std::string text = window_text(edit_);
    // Blanks alone are no comment, but a text that passes this test is stored as typed, outer
    // blanks included.
    if (patient.empty() || text.find_first_not_of(" \t\r\n") == std::string::npos) return -1;
    if (text.size() > k_comment_max) {
        say("The comment is too long.");
        return -1;
    }
    norva_database_class* db = database(name);
    std::string user;
    // The author is looked up at each Add, so a change of login while the window is open is
    // followed.
    if (!db || logged_in_user(db, user) != 0) {
        say("Nobody is logged in: the comment is not stored.");
        return -1;
    }
    if (add_patient_comment(db, patient, user, static_cast<int32_t>(std::time(nullptr)), text) != 0) {
        say("The comment could not be stored.");
        return -1;
    }
    norva_log_info() << name << ": " << user << " commented on patient " << patient << norva_log_eol;
    // Cleared before the list is read again: the comment is already stored, and a failed read must
    // not leave its text ready to be added twice.
    SetWindowText(edit_, "");
    return refresh();
}

void comments_control::on_created() {
    list_ = make_child(window(), WC_LISTVIEW, "", LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_BORDER, list_id);
    SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    add_column(list_, 0, "Time", 110);
    add_column(list_, 1, "Author", 80);
    add_column(list_, 2, "Comment", 400);
    edit_ = make_child(window(), "edit", "", WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, edit_id);
    SendMessage(edit_, EM_LIMITTEXT, k_comment_max, 0);
    add_ = make_child(window(), "button", "Add", WS_TABSTOP | BS_PUSHBUTTON, add_id);
    status_ = make_child(window(), "static", "", 0, status_id);
    // Draws comments that were read before the window existed. It comes last because show_list()
    // also needs add_.
    show_list();
}

void comments_control::on_size(int32_t width, int32_t height) {
    if (!list_) return;
    const int row = 24, gap = 4, button = 64;
    const int bottom = height - gap - row;
    // At a height of 300, bottom is 272: the list runs from 4 to 240, the status line from 244 to
    // 268, the edit and button from 272 to 296.
    MoveWindow(list_, gap, gap, width - 2 * gap, bottom - 2 * gap - row - gap, TRUE);
    MoveWindow(status_, gap, bottom - row - gap, width - 2 * gap, row, TRUE);
    MoveWindow(edit_, gap, bottom, width - 3 * gap - button, row, TRUE);
    MoveWindow(add_, width - gap - button, bottom, button, row, TRUE);
}

bool comments_control::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    (void)l;
    if (message != WM_COMMAND || HIWORD(w) != BN_CLICKED || LOWORD(w) != add_id) return false;
    *result = 0;
    add_comment();
    return true;
}

}  // namespace hosted
