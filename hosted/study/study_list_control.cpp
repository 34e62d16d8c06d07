/*
 * Lists the studies of the patients the host names and tells the host which one the user acts on.
 * The host gathers patient ids, then runs the query, which reads their studies into studies_, from
 * which fill builds the rows. Row i of the list is studies_[i], and finding the study of a click
 * rests on that. The loaded marks live apart in loaded_, by study reference, so they outlast a new
 * query. Buttons, double click and Enter end in raise_for_row, which raises the event with the
 * study's reference.
 */
#include "hosted/study/study_list_control.h"

#include <algorithm>

#include "base/norva_log.h"
#include "hosted/study/put_away.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "port/ui/ui.h"

namespace hosted {

using namespace port::win;
using port::com::variant;

namespace {

constexpr int k_gap = 4;
constexpr int k_button_height = 26;
constexpr int k_button_width = 120;

struct column {
    const char* title;
    int width;
};
// The position is the column number that fill passes to set_cell; column 4 is also written by
// mark_loaded.
constexpr column k_columns[] = {{"Date", 90}, {"Modality", 70}, {"Description", 220}, {"Accession", 110},
                                {"Loaded", 60}};
// In the order of the button ids from add_button_id up and of the events in on_message.
constexpr const char* k_button_texts[] = {"Add to worklist", "Display", "Report"};

// The list view's own procedure, under ours: it keeps the right button to
// itself, which the host takes inside the control as the wish to put it away.
WNDPROC g_list_proc;
LRESULT list_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The control's window gets the message first and raises the event from its on_message. The
    // point in l stays in the list's coordinates, which on_message does not use.
    if (m == WM_RBUTTONUP) SendMessage(GetParent(h), m, w, l);
    return CallWindowProc(g_list_proc, h, m, w, l);
}

// The list view takes its own copy of the text before SendMessage returns, so a temporary string
// will do. The const_cast is needed only because LVITEM also serves for reading.
void set_cell(HWND list, int row, int sub, const std::string& text) {
    LVITEM item{};
    item.iSubItem = sub;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

study_list_control::study_list_control(database_provider database)
    : hosted_control("study_list_control", std::move(database)) {}

HRESULT study_list_control::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO*) {
    static const char name[] = "study_list_control::invoke";
    if (!(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case start: {
        norva_database_class* db = database(name);
        // The host learns from result whether the archive can be reached; the call itself answers
        // S_OK either way.
        started_ = db != nullptr;
        if (!started_) show_problem("The archive cannot be read: no studies to list.");
        apply_font();
        if (result) *result = variant::boolean(started_);
        return S_OK;
    }
    case clear_patient_ids:
        patient_ids_.clear();
        return S_OK;
    // Ids only gather here, and stay until clear_patient_ids; nothing is read before run_query.
    case add_patient_id: {
        std::string patient_id;
        if (count < 1 || !argument_text(args[0], &patient_id)) return DISP_E_TYPEMISMATCH;
        patient_ids_.push_back(patient_id);
        return S_OK;
    }
    // The loaded marks go too, but the patient ids stay, so run_query would bring the same
    // patients' studies back unmarked.
    case clear_list:
        studies_.clear();
        loaded_.clear();
        fill();
        return S_OK;
    case run_query:
        // A failure is told in the window only; the host gets S_OK.
        query();
        return S_OK;
    case select_study: {
        int32_t ref = 0, select = 0;
        if (count < 2 || !argument_number(args[0], &ref) || !argument_number(args[1], &select))
            return DISP_E_TYPEMISMATCH;
        // Sets the mark in the Loaded column, on for any value but 0. The list's own selection
        // does not move.
        mark_loaded(ref, select != 0);
        return S_OK;
    }
    case resize:
        // The host has moved the window already; the children follow it.
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// All or nothing: after the first failure the remaining ids are not read, and the list keeps what
// it showed before. With no patient ids the query succeeds and empties the list.
int study_list_control::query() {
    static const char name[] = "study_list_control::query";
    norva_database_class* db = database(name);
    std::vector<study_record> found;
    int status = db ? 0 : -1;
    for (const std::string& id : patient_ids_)
        if (status == 0) status = read_patient_studies(db, id, &found);
    if (status != 0) {
        show_problem("The patient's studies could not be read from the archive.");
        return -1;
    }
    show_problem("");
    // Sorted after the last id is read, so the studies of several ids are merged into one order.
    newest_first(&found);
    studies_ = std::move(found);
    norva_log_debug() << name << ": " << studies_.size() << " studies of " << patient_ids_.size() << " patient ids"
                      << norva_log_eol;
    fill();
    return 0;
}

void study_list_control::fill() {
    // Before the window exists the studies just wait in studies_; on_created calls fill again.
    if (!list_) return;
    SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    // Inserting at i in the order of studies_ keeps row and index equal. Sorting the list view by
    // itself would break that and raise events for the wrong study.
    for (size_t i = 0; i < studies_.size(); ++i) {
        const study_record& s = studies_[i];
        const std::string date = shown_date(s.study_date);
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(date.c_str());
        item.lParam = s.study_ref;
        // An insert sets only the first column, so the others follow one by one.
        SendMessage(list_, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        set_cell(list_, static_cast<int>(i), 1, s.modality);
        set_cell(list_, static_cast<int>(i), 2, s.description);
        set_cell(list_, static_cast<int>(i), 3, s.accession);
        set_cell(list_, static_cast<int>(i), 4, loaded_.count(s.study_ref) ? "yes" : "");
    }
    log_row_places();
}

void study_list_control::mark_loaded(int32_t study_ref, bool loaded) {
    // The mark is kept even for a study not in the list, so that a later fill shows it.
    if (loaded)
        loaded_.insert(study_ref);
    else
        loaded_.erase(study_ref);
    norva_log_debug() << "study_list_control::mark_loaded: study " << study_ref << (loaded ? " loaded" : " not loaded")
                      << norva_log_eol;
    // Only the one cell is rewritten; a full fill would lose the user's selection and scroll
    // position.
    for (size_t i = 0; i < studies_.size(); ++i)
        if (studies_[i].study_ref == study_ref && list_) set_cell(list_, static_cast<int>(i), 4, loaded ? "yes" : "");
}

int study_list_control::chosen_row() const {
    if (!list_) return -1;
    // The search from -1 includes the first row. The list allows one selected row, so the first
    // found is the one; with none the answer is -1, which raise_for_row ignores.
    return static_cast<int>(SendMessage(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void study_list_control::raise_for_row(DISPID event, int row) {
    // Row -1 comes from a button pressed with nothing selected or a double click beside the rows:
    // no event is raised.
    if (row < 0 || static_cast<size_t>(row) >= studies_.size()) return;
    // A copy: the host's handler may run a query that refills the list.
    const study_record s = studies_[static_cast<size_t>(row)];
    norva_log_debug() << "study_list_control::raise_for_row: event " << static_cast<int32_t>(event) << " for study "
                      << s.study_ref << norva_log_eol;
    if (event == event_show_report) {
        // The report event alone takes three arguments: reference, accession and the date as
        // stored, not as shown.
        variant args[3] = {variant::i4(s.study_ref), variant::text(s.accession), variant::text(s.study_date)};
        raise(event, args, 3);
        return;
    }
    variant arg = variant::i4(s.study_ref);
    raise(event, &arg, 1);
}

void study_list_control::on_created() {
    list_ = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                                                   LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                           0, 0, 10, 10, window(), static_cast<HMENU>(list_id), HINSTANCE(), nullptr);
    // Without the list the buttons are not made either; the other methods test these handles
    // before using them.
    if (!list_) {
        show_problem("The study list could not be made.");
        return;
    }
    SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const auto before = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&list_proc)));
    // g_list_proc serves the lists of all instances of this control. It must never become
    // list_proc itself, or CallWindowProc would call it without end.
    if (before != &list_proc) g_list_proc = before;
    for (int i = 0; i < static_cast<int>(sizeof k_columns / sizeof k_columns[0]); ++i) {
        LVCOLUMN c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.cx = k_columns[i].width;
        c.pszText = const_cast<char*>(k_columns[i].title);
        c.iSubItem = i;
        SendMessage(list_, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    // The ids must follow one another, since on_message turns an id into an index by subtracting
    // add_button_id.
    for (UINT i = 0; i < 3; ++i)
        buttons_[i] = CreateWindowEx(0, "button", k_button_texts[i], WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                     0, 0, 10, 10, window(), static_cast<HMENU>(add_button_id + i), HINSTANCE(),
                                     nullptr);
    apply_font();
    // Shows the studies of a query that ran before the window was made.
    fill();
}

void study_list_control::on_size(int32_t width, int32_t height) {
    // At a height of 300 the list gets 300 - 26 - 8 = 266, and the buttons stand from 270 to 296,
    // at 4, 128 and 252 from the left.
    const int list_height = std::max(0, height - k_button_height - 2 * k_gap);
    if (list_) MoveWindow(list_, 0, 0, width, list_height, TRUE);
    for (int i = 0; i < 3; ++i)
        if (buttons_[i])
            MoveWindow(buttons_[i], k_gap + i * (k_button_width + k_gap), list_height + k_gap, k_button_width,
                       k_button_height, TRUE);
}

// Writes to the log where each row stands on the screen, as text gathered first and compared with
// what was logged last.
void study_list_control::log_row_places() {
    if (!list_ || !IsWindowVisible(list_)) return;
    std::string places;
    for (size_t i = 0; i < studies_.size(); ++i) {
        RECT r{};
        // LVM_GETITEMRECT reads from left which part of the row is wanted, before it overwrites
        // the rectangle.
        r.left = LVIR_BOUNDS;
        if (!SendMessage(list_, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) continue;
        // A null window as the target means the screen, and the 2 maps both corners of the
        // rectangle.
        MapWindowPoints(list_, HWND(), reinterpret_cast<POINT*>(&r), 2);
        places += "row " + std::to_string(i) + " study " + std::to_string(studies_[i].study_ref) + " at " +
                  std::to_string(r.left) + ", " + std::to_string(r.top) + " (" + std::to_string(r.right - r.left) +
                  " x " + std::to_string(r.bottom - r.top) + ")\n";
    }
    // Painting comes often, so the places are logged only when a row, its study or its position
    // has changed.
    if (places == logged_places_) return;
    logged_places_ = places;
    // Every entry ends in a line break, so nothing remains after the last one: for "a\nb\n" the
    // loop takes a, then b, and finds no further break from 4.
    for (size_t start = 0, end; (end = places.find('\n', start)) != std::string::npos; start = end + 1)
        norva_log_debug() << "study_list_control::log_row_places: " << places.substr(start, end - start)
                          << norva_log_eol;
}

bool study_list_control::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message == WM_PAINT) {
        log_row_places();
        // Not taken as handled, so that the window is still painted.
        return false;
    }
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(l);
        if (!header || header->hwndFrom != list_) return false;
        if (header->code == NM_DBLCLK || header->code == NM_RETURN) {
            // A double click names its row itself; Enter does not, so the selected row stands in.
            const int row = header->code == NM_DBLCLK ? reinterpret_cast<const NMITEMACTIVATE*>(l)->iItem : chosen_row();
            raise_for_row(event_add_to_worklist_and_display, row);
            *result = 0;
            return true;
        }
        return false;
    }
    if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        static const DISPID events[] = {event_add_to_worklist, event_add_to_worklist_and_display, event_show_report};
        const UINT id = LOWORD(w);
        // The range is tested before the id serves as an index into events.
        if (id < add_button_id || id > report_button_id) return false;
        raise_for_row(events[id - add_button_id], chosen_row());
        *result = 0;
        return true;
    }
    if (message == WM_RBUTTONUP) {
        raise_put_away(*this, event_click);
        *result = 0;
        return true;
    }
    return false;
}

}  // namespace hosted
