/*
 * Runs a window in which a study's keywords are edited as a working copy and written back only on
 * Save. The host hands over the study's id and reference first, then calls show(), which makes the
 * window if there is none and loads keywords_ and site_. Clicks and double clicks arrive in
 * on_message(), change keywords_ and redraw both lists through show_lists(); save() hands the
 * whole set to the database. Closing is done in two steps, hiding and a posted message, because
 * the end of the window releases the component's reference to itself.
 */
#include "hosted/notes/keywords_component.h"

#include <algorithm>
#include <utility>

#include "base/norva_log.h"
#include "hosted/notes/notes_data.h"
#include "port/components/components.h"
#include "port/com/variant.h"
#include "port/controls/std_controls.h"

namespace hosted {

using namespace port::win;
using port::com::variant;

namespace {

// Posted to itself: the window goes once the click that closes it is done.
constexpr UINT k_close_message = WM_USER + 0x51;
constexpr int k_width = 440, k_height = 380;

// The last index minus the first plus one is the length: two blanks, "ab" and a blank give first
// 2, last 3 and so 2 characters.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void fill(HWND list, const std::vector<std::string>& items) {
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

}  // namespace

keywords_component::keywords_component(database_provider database)
    : hosted_control(port::components::keywords_progid, std::move(database)) {}

HRESULT keywords_component::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                   EXCEPINFO* ex) {
    (void)ex;
    if (!(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
        case study_id_method:
            // A wrong number of arguments is answered like a wrong type. The value is only kept
            // here; show() is what reads the study.
            if (count != 1 || !argument_text(args[0], &study_id_)) return DISP_E_TYPEMISMATCH;
            return S_OK;
        case study_ref_method:
            if (count != 1 || !argument_number(args[0], &study_ref_)) return DISP_E_TYPEMISMATCH;
            return S_OK;
        case show_method: {
            const int rc = show();
            if (result) *result = variant::i4(rc);
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

int keywords_component::show() {
    static const char name[] = "keywords_component::show";
    if (!window()) {
        const HWND owner = GetActiveWindow();
        RECT around{};
        // Without a usable owner the window is centred in an area twice its size: 880 by 760 puts
        // it at 220, 190. The lower bound of 0 below matters for a small owner: one from 0 to 300
        // would give x = -70.
        if (!owner || !GetWindowRect(owner, &around)) around = RECT{0, 0, 2 * k_width, 2 * k_height};
        const int x = std::max<int>(0, (around.left + around.right - k_width) / 2);
        const int y = std::max<int>(0, (around.top + around.bottom - k_height) / 2);
        if (!create_top_level(owner, "Keywords " + study_id_, RECT{x, y, x + k_width, y + k_height})) return -1;
        font_.apply(window(), put_text(font_name_put), put_number(font_size_put));
        // Taken only once the window exists, because WM_NCDESTROY is what gives it back; taken
        // before a failed creation, it would keep the component alive for good.
        self_ = port::com::ref<port::com::dispatch>(this);
    }
    keywords_.clear();
    site_.clear();
    norva_database_class* db = database(name);
    if (!db || study_ref_ <= 0 || read_study_keywords(db, study_ref_, keywords_) != 0 ||
        read_site_keywords(db, site_) != 0) {
        show_problem("The keywords of this study cannot be read.");
        return -1;
    }
    show_lists();
    RECT at{};
    GetWindowRect(window(), &at);
    norva_log_debug() << name << ": study " << study_ref_ << " (" << study_id_ << ") has "
                      << static_cast<int32_t>(keywords_.size()) << " keywords, the site offers "
                      << static_cast<int32_t>(site_.size()) << "; shown at " << at.left << ", " << at.top << " ("
                      << at.right - at.left << " x " << at.bottom - at.top << ")" << norva_log_eol;
    log_place(name, "site list", site_list_);
    for (const auto& b : {std::make_pair("Add", add_id), std::make_pair("edit", new_edit_id),
                          std::make_pair("New", new_id), std::make_pair("Save", save_id)})
        log_place(name, b.first, GetDlgItem(window(), b.second));
    SetFocus(edit_);
    return 0;
}

// Changes the working copy only. The comparison is exact, so "Chest" and "chest" are two keywords,
// while "chest " is trimmed and found to be there already. Blank input and duplicates are refused
// without a message; the length is measured after trimming.
bool keywords_component::add_keyword(const std::string& keyword) {
    const std::string k = trimmed(keyword);
    if (k.empty() || k.size() > k_keyword_max) {
        if (!k.empty()) say("A keyword is at most 64 characters.");
        return false;
    }
    if (std::find(keywords_.begin(), keywords_.end(), k) != keywords_.end()) return false;
    keywords_.push_back(k);
    std::sort(keywords_.begin(), keywords_.end());
    show_lists();
    return true;
}

int keywords_component::save() {
    static const char name[] = "keywords_component::save";
    norva_database_class* db = database(name);
    if (!db || study_ref_ <= 0 || store_study_keywords(db, study_ref_, keywords_) != 0) {
        say("The keywords could not be stored.");
        return -1;
    }
    // The user named here is the one the host put, not one looked up in the database.
    norva_log_info() << name << ": " << put_text(user_id_put) << " stored " << static_cast<int32_t>(keywords_.size())
                     << " keywords on study " << study_ref_ << norva_log_eol;
    return 0;
}

// Offers the site's keywords less those the study has: site CT, MR, US and study MR leave CT and
// US. site_ itself stays whole, so a keyword taken off the study is offered again if the site has
// it. The status line is cleared at the end, so a message must be said after this call.
void keywords_component::show_lists() {
    if (!study_list_) return;
    fill(study_list_, keywords_);
    std::vector<std::string> offered;
    for (const std::string& k : site_)
        if (std::find(keywords_.begin(), keywords_.end(), k) == keywords_.end()) offered.push_back(k);
    fill(site_list_, offered);
    say(std::string());
}

std::string keywords_component::selected(HWND list) const {
    const LRESULT at = SendMessage(list, LB_GETCURSEL, 0, 0);
    if (at < 0) return std::string();
    const LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
    if (length <= 0) return std::string();
    // LB_GETTEXT also writes a closing null, so "CT" needs three bytes; the resize below takes the
    // null off again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Hides the window at once but leaves its destruction to the message loop. Destroying it here
// could release the last reference to this component while the click handler that called close()
// is still running in it.
void keywords_component::close() {
    if (!window()) return;
    ShowWindow(window(), SW_HIDE);
    norva_log_debug() << "keywords_component::close: hidden" << norva_log_eol;
    PostMessage(window(), k_close_message, 0, 0);
}

void keywords_component::say(const std::string& text) {
    if (status_) SetWindowText(status_, text.c_str());
}

void keywords_component::on_created() {
    make_child(window(), "static", "Study keywords", 0, study_label_id);
    make_child(window(), "static", "Available keywords", 0, site_label_id);
    // LBS_NOTIFY makes the list report double clicks, which on_message() treats like the buttons.
    study_list_ = make_child(window(), "listbox", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, study_list_id);
    site_list_ = make_child(window(), "listbox", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, site_list_id);
    make_child(window(), "button", "Remove", WS_TABSTOP | BS_PUSHBUTTON, remove_id);
    make_child(window(), "button", "Add", WS_TABSTOP | BS_PUSHBUTTON, add_id);
    edit_ = make_child(window(), "edit", "", WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, new_edit_id);
    SendMessage(edit_, EM_LIMITTEXT, k_keyword_max, 0);
    make_child(window(), "button", "New", WS_TABSTOP | BS_PUSHBUTTON, new_id);
    status_ = make_child(window(), "static", "", 0, status_id);
    make_child(window(), "button", "Save", WS_TABSTOP | BS_DEFPUSHBUTTON, save_id);
    make_child(window(), "button", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, cancel_id);
}

void keywords_component::on_size(int32_t width, int32_t height) {
    if (!study_list_) return;
    const int gap = 6, row = 24, button = 72;
    const int column = (width - 3 * gap) / 2, right = 2 * gap + column;
    // Four rows are kept free below the lists. At 440 by 380, column is 211 and right is 223; the
    // lists end at 254, followed by Remove and Add at 260, the new keyword at 290, the status line
    // at 320 and Save and Cancel at 350.
    const int lists_bottom = height - 4 * (row + gap) - gap;
    auto place = [&](int id, int x, int y, int w, int h) { MoveWindow(GetDlgItem(window(), id), x, y, w, h, TRUE); };
    place(study_label_id, gap, gap, column, row);
    place(site_label_id, right, gap, column, row);
    place(study_list_id, gap, gap + row, column, lists_bottom - gap - row);
    place(site_list_id, right, gap + row, column, lists_bottom - gap - row);
    place(remove_id, gap, lists_bottom + gap, button, row);
    place(add_id, right, lists_bottom + gap, button, row);
    const int new_row = lists_bottom + 2 * gap + row;
    place(new_edit_id, gap, new_row, width - 3 * gap - button, row);
    place(new_id, width - gap - button, new_row, button, row);
    place(status_id, gap, new_row + row + gap, width - 2 * gap, row);
    place(save_id, width - 2 * (gap + button), height - gap - row, button, row);
    place(cancel_id, width - gap - button, height - gap - row, button, row);
}

bool keywords_component::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    (void)l;
    *result = 0;
    if (message == k_close_message) {
        // The window's end lets this component go (WM_NCDESTROY below).
        DestroyWindow(window());
        return true;
    }
    if (message == WM_NCDESTROY) {
        // Moved to a local so that self_ is already empty if letting go ends this component. The
        // local is released on return, so no member may be used after this point.
        const port::com::ref<port::com::dispatch> last = std::move(self_);
        return false;
    }
    if (message == WM_CLOSE) {
        close();
        return true;
    }
    if (message != WM_COMMAND) return false;
    const int id = LOWORD(w), code = HIWORD(w);
    if ((id == add_id && code == BN_CLICKED) || (id == site_list_id && code == LBN_DBLCLK)) {
        add_keyword(selected(site_list_));
    } else if ((id == remove_id && code == BN_CLICKED) || (id == study_list_id && code == LBN_DBLCLK)) {
        const std::string k = selected(study_list_);
        // With nothing selected k is empty, which add_keyword() never lets into the list.
        keywords_.erase(std::remove(keywords_.begin(), keywords_.end(), k), keywords_.end());
        show_lists();
    } else if (id == new_id && code == BN_CLICKED) {
        if (add_keyword(window_text(edit_))) SetWindowText(edit_, "");
    } else if (id == save_id && code == BN_CLICKED) {
        // After a failed save the window stays open with the edited keywords and the message, so
        // the user can try again.
        if (save() == 0) close();
    } else if (id == cancel_id && code == BN_CLICKED) {
        close();
    } else {
        return false;
    }
    return true;
}

}  // namespace hosted
