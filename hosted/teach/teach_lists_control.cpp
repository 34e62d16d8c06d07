/*
 * Runs a window with two lists, collections above and the entries of the chosen one below, plus a
 * strip to name a new collection, show messages and close. Derived classes supply the data through
 * read_collections, read_entries, take_drop and make_collection. names_ holds the collection names
 * in row order and turns a row into the name those calls take; shown_ is the name whose entries
 * are on display. Loads, new names and accepted drops all end in reload, which refills both lists
 * and restores the selection by name.
 */
#include "hosted/teach/teach_lists_control.h"

#include "hosted/teach/teach_drop.h"

#include <algorithm>

#include "base/norva_log.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "port/controls/std_controls.h"
#include "port/gdi/gdi.h"
#include "port/ole/clipboard.h"
#include "port/ole/global.h"

namespace hosted {
namespace teach {

using namespace port::win;

namespace {

// The height of the bottom strip and the space between parts, in pixels.
constexpr int32_t k_strip = 30, k_gap = 4;

LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }

std::string trimmed(const std::string& text) {
    // The early return matters: with nothing but blanks, from would be npos and substr would
    // throw.
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

}  // namespace

// Replaces all rows. Row i of the list is rows[i], which lets callers use a list index as an index
// into names_. Each row needs at least one cell, since the first cell is what inserts it.
void fill_list(HWND list, const text_rows& rows) {
    send(list, LVM_DELETEALLITEMS);
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t column = 0; column < rows[i].size(); ++column) {
            LVITEM item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.iSubItem = static_cast<int>(column);
            item.pszText = const_cast<char*>(rows[i][column].c_str());
            // Only the first column creates an item; the others set text on the item that is
            // already there.
            if (column == 0)
                send(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
            else
                send(list, LVM_SETITEMTEXT, i, reinterpret_cast<LPARAM>(&item));
        }
    }
}

teach_lists_control::teach_lists_control(std::string name, database_provider database, labels words)
    : hosted_control(std::move(name), std::move(database)), words_(std::move(words)) {}

teach_lists_control::~teach_lists_control() {
    // The registration was made with this object as its target, so it must end before the object
    // does.
    port::revoke_drop_target(this);
}

void teach_lists_control::take_font() {
    // A zero id means the control has no font properties to apply.
    if (!words_.font_name_put) return;
    font_.apply(window(), put_text(words_.font_name_put), put_number(words_.font_size_put));
}

// Gives a null handle before the window exists, which chosen, choose and say test for.
HWND teach_lists_control::child(UINT id) const { return window() ? GetDlgItem(window(), static_cast<int>(id)) : HWND(); }

int32_t teach_lists_control::chosen() const {
    const HWND list = child(id_collections);
    // Searching from -1 starts before the first row; the list answers -1 when no row is selected.
    return list ? static_cast<int32_t>(send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -1;
}

// Setting the state makes the list send LVN_ITEMCHANGED, so on_message may call show_entries
// before this returns. names_ must already match the rows by then.
void teach_lists_control::choose(int32_t row) {
    const HWND list = child(id_collections);
    if (!list) return;
    LVITEM item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = item.stateMask;
    send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string teach_lists_control::said() const {
    const HWND line = child(id_said);
    if (!line) return std::string();
    // One more than the length, for the zero GetWindowText writes; the second resize trims to the
    // characters actually copied.
    std::string text(static_cast<size_t>(GetWindowTextLength(line)) + 1, '\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowText(line, &text[0], static_cast<int>(text.size())))));
    return text;
}

void teach_lists_control::say(const std::string& text) {
    if (const HWND line = child(id_said)) SetWindowText(line, text.c_str());
}

// Arguments are ignored: a method listed in reload_methods means "read again", and anything else
// is reported as not found.
HRESULT teach_lists_control::invoke(DISPID id, WORD kind, port::com::variant*, size_t, port::com::variant*,
                                    EXCEPINFO*) {
    const auto& methods = words_.reload_methods;
    if (!(kind & DISPATCH_METHOD) || std::find(methods.begin(), methods.end(), id) == methods.end())
        return DISP_E_MEMBERNOTFOUND;
    reload();
    return S_OK;
}

void teach_lists_control::on_created() {
    static const char name[] = "teach_lists_control::on_created";
    // The window classes must be registered before the children below are created from them.
    port::register_control_classes();
    const HWND parent = window();
    // Children start at a nominal 10 by 10; on_size gives them their real places.
    auto make = [parent](const char* cls, const char* text, DWORD style, UINT id, DWORD ex = 0) {
        return CreateWindowEx(ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), HINSTANCE(), nullptr);
    };
    // LVS_SHOWSELALWAYS keeps the chosen collection visible while the focus is in the name field
    // or the other list. LVS_SINGLESEL is what lets chosen() give a single row.
    const DWORD list_style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER;
    auto columns = [](HWND list, const std::vector<column>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            LVCOLUMN c{};
            c.mask = LVCF_TEXT | LVCF_WIDTH;
            c.cx = names[i].width;
            c.pszText = const_cast<char*>(names[i].title);
            send(list, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&c));
        }
        send(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    };
    columns(make(WC_LISTVIEW, "", list_style, id_collections), words_.collection_columns);
    columns(make(WC_LISTVIEW, "", list_style | LVS_NOSORTHEADER, id_entries), words_.entry_columns);
    make("edit", "", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, id_name);
    make("button", words_.new_button, BS_PUSHBUTTON | WS_TABSTOP, id_new);
    make("static", "", SS_LEFTNOWORDWRAP, id_said);
    make("button", "Close", BS_PUSHBUTTON | WS_TABSTOP, id_close);
    send(child(id_name), EM_LIMITTEXT, 64);
    // A failed registration is logged and the control goes on without drops.
    if (!port::register_drop_target(parent, this))
        norva_log_error() << name << ": " << this->name() << " takes no drops" << norva_log_eol;
}

// At height 438 the lists share 438 - 30 - 8 = 400: the upper takes 160, the lower starts at 164
// and is 236 high, and the strip starts at 408. The max calls keep sizes from going negative in a
// very small window.
void teach_lists_control::on_size(int32_t width, int32_t height) {
    const int32_t lists = std::max(0, height - k_strip - 2 * k_gap);
    const int32_t top = lists * 2 / 5;
    MoveWindow(child(id_collections), 0, 0, width, top, TRUE);
    MoveWindow(child(id_entries), 0, top + k_gap, width, std::max(0, lists - top - k_gap), TRUE);
    const int32_t y = height - k_strip;
    MoveWindow(child(id_name), k_gap, y + 3, 180, k_strip - 6, TRUE);
    MoveWindow(child(id_new), 188, y + 2, 90, k_strip - 4, TRUE);
    // At width 800 the message runs from 286 to 710 and the Close button from 716 to 796.
    MoveWindow(child(id_said), 286, y + 7, std::max(0, width - 286 - 90), k_strip - 10, TRUE);
    MoveWindow(child(id_close), std::max(0, width - 84), y + 2, 80, k_strip - 4, TRUE);
}

void teach_lists_control::reload() {
    static const char name[] = "teach_lists_control::reload";
    text_rows rows;
    const int32_t was = chosen();
    // The selection is remembered by name because rows may move between reads. It must be taken
    // before names_ is cleared.
    const std::string before = was >= 0 && size_t(was) < names_.size() ? names_[size_t(was)] : std::string();
    take_font();
    names_.clear();
    // On failure both lists end up empty: with no names left, show_entries finds nothing chosen
    // and clears shown_ too. No earlier row remains to be dropped on.
    if (read_collections(&rows) != 0) {
        fill_list(child(id_collections), {});
        show_entries();
        return;
    }
    show_problem(std::string());
    // Filled before the list and before choose, as the selection notice looks its row up in
    // names_.
    for (const auto& row : rows) names_.push_back(row.empty() ? std::string() : row[0]);
    fill_list(child(id_collections), rows);
    // A collection that has gone, or no earlier choice, falls back to the first row.
    const auto at = std::find(names_.begin(), names_.end(), before);
    if (at != names_.end())
        choose(static_cast<int32_t>(at - names_.begin()));
    else if (!names_.empty())
        choose(0);
    // Needed even after choose: when the same name is chosen again, on_message skips it as already
    // shown, though its entries may have changed.
    show_entries();
    RECT r{};
    if (window()) GetWindowRect(window(), &r);
    norva_log_debug() << name << ": " << this->name() << " shown at " << r.left << ", " << r.top << " ("
                      << (r.right - r.left) << " x " << (r.bottom - r.top) << ") with "
                      << static_cast<int32_t>(names_.size()) << " collections" << norva_log_eol;
}

// shown_ is set before the read, so it names the chosen collection even if reading fails. Rows
// from a failed read are discarded rather than shown in part.
void teach_lists_control::show_entries() {
    const int32_t row = chosen();
    text_rows rows;
    shown_ = row >= 0 && size_t(row) < names_.size() ? names_[size_t(row)] : std::string();
    if (!shown_.empty() && read_entries(shown_, &rows) != 0) rows.clear();
    fill_list(child(id_entries), rows);
}

void teach_lists_control::new_collection() {
    const HWND edit = child(id_name);
    std::string text(static_cast<size_t>(GetWindowTextLength(edit)) + 1, '\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowText(edit, &text[0], static_cast<int>(text.size())))));
    const std::string wanted = trimmed(text);
    std::string said;
    if (wanted.empty()) {
        say("Type a name first");
        return;
    }
    // The cast keeps bytes of 0x80 and above, as in UTF-8 letters, from counting as negative and
    // being refused.
    if (std::any_of(wanted.begin(), wanted.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        say("A name cannot hold control characters");
        return;
    }
    // The field is emptied on success only, so a refused name stays there to be edited.
    if (make_collection(wanted, &said) == 0) {
        SetWindowText(edit, "");
        reload();
        // reload restores the earlier selection, so the new collection has to be chosen
        // afterwards. It is found by its trimmed name.
        const auto at = std::find(names_.begin(), names_.end(), wanted);
        if (at != names_.end()) choose(static_cast<int32_t>(at - names_.begin()));
    }
    say(said);
}

// The point comes in the control's coordinates and is mapped to the list's; at is a copy, so the
// caller's point does not change.
int32_t teach_lists_control::collection_at(POINT at) const {
    const HWND list = child(id_collections);
    if (!list) return -1;
    MapWindowPoints(window(), list, &at, 1);
    for (size_t i = 0; i < names_.size(); ++i) {
        RECT r{};
        // LVM_GETITEMRECT reads left as the wanted part of the row before overwriting the
        // rectangle.
        r.left = LVIR_BOUNDS;
        if (send(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)) && at.x >= r.left && at.x < r.right &&
            at.y >= r.top && at.y < r.bottom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Offers a copy if the pointer is on a row or a collection is chosen, the same fallback drop uses.
// Only the format is checked here; the content is judged when it is dropped.
DROPEFFECT teach_lists_control::drag_enter(HWND, port::drag_data& data, DWORD, POINT at) {
    if (!data.available(CF_TEXT) || names_.empty()) return DROPEFFECT_NONE;
    return collection_at(at) >= 0 || chosen() >= 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DROPEFFECT teach_lists_control::drag_over(HWND h, port::drag_data& data, DWORD keys, POINT at) {
    return drag_enter(h, data, keys, at);
}

BOOL teach_lists_control::drop(HWND, port::drag_data& data, DROPEFFECT, POINT at) {
    static const char name[] = "teach_lists_control::drop";
    // A drop outside the rows goes to the chosen collection. The range check below keeps the index
    // valid for names_.
    int32_t row = collection_at(at);
    if (row < 0) row = chosen();
    if (row < 0 || size_t(row) >= names_.size()) {
        norva_log_error() << name << ": " << this->name() << ": a drop with no collection chosen" << norva_log_eol;
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    size_t size = 0;
    const HGLOBAL block = data.copy(CF_TEXT);
    // Past the limit only the size is kept: the drop is refused on it.
    const bool read = block && port::global_read(block, [&bytes, &size](const uint8_t* p, size_t n) {
                          size = n;
                          if (n <= k_max_drop_bytes + 2) bytes.assign(p, p + n);
                      });
    std::string said;
    // Empty and oversized blocks both arrive as a null pointer; the size tells them apart, which
    // lets drop_text give the right reason.
    if (!read || take_drop(names_[size_t(row)], bytes.empty() ? nullptr : bytes.data(), size, &said) != 0) {
        // If the block could not be read, take_drop never ran and left no reason, so one is set
        // here.
        if (said.empty()) said = "a drop without text";
        norva_log_error() << name << ": " << this->name() << ": refused " << said << norva_log_eol;
        say("Refused: " + said);
        return FALSE;
    }
    norva_log_info() << name << ": " << this->name() << ": " << said << norva_log_eol;
    // Read again: the counts changed, and the drop's collection is chosen.
    choose(row);
    reload();
    say(said);
    return TRUE;
}

// Button clicks are answered here and return true. Selection notices are acted on but return
// false, so handling goes on as for any other message.
bool teach_lists_control::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        if (LOWORD(w) == id_close) {
            // Close just raises the event; ending the control is left to the host.
            raise(words_.close_event);
            *result = 0;
            return true;
        }
        if (LOWORD(w) == id_new) {
            new_collection();
            *result = 0;
            return true;
        }
    }
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(l);
        if (header && header->idFrom == id_collections && header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(l);
            // The list also sends this notice for focus changes and deselection, so only a change
            // to selected counts. Comparing with shown_ avoids reading the same entries twice when
            // the row is already on display.
            if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED) &&
                change->iItem >= 0 && size_t(change->iItem) < names_.size() && names_[size_t(change->iItem)] != shown_)
                show_entries();
        }
    }
    return false;
}

}  // namespace teach
}  // namespace hosted
