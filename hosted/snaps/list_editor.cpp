/*
 * Keeps a list view, the edits under it, a status line and a row of buttons in step with rows_,
 * whose indices are the list's item indices. show_rows fills the list; a row that becomes
 * selected, by the user or by show_rows, comes back as LVN_ITEMCHANGED, and on_message copies its
 * texts into the edits. A button's click clears the status line and goes to on_button, where a
 * derived control can use edit_text, store and read_rows. Rows given before the windows exist are
 * kept and shown by on_created.
 */
#include "hosted/snaps/list_editor.h"

#include <algorithm>
#include <cctype>

#include "base/norva_log.h"
#include "hosted/core/hosted_rows.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "port/controls/std_controls.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace hosted {
namespace snaps {

using namespace port::win;

namespace {
enum : int32_t { k_margin = 8, k_line = 24, k_button_width = 96, k_gap = 6 };
}  // namespace

// Only spaces and tabs count as blanks, and those inside the text stay. For "  CT head\t" the
// first kept position is 2 and the last is 8, so 7 characters are taken; a text of blanks alone
// gives an empty one.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The sizes are compared first because std::equal reads as many characters of b as a has.
// std::tolower is undefined for negative values, hence the casts to unsigned char.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

list_editor::list_editor(std::string name, database_provider database, std::vector<list_column> columns,
                         size_t edited, std::vector<list_button> buttons, DISPID font_name, DISPID font_size)
    : hosted_control(std::move(name), std::move(database)),
      columns_(std::move(columns)),
      edited_(edited),
      buttons_(std::move(buttons)),
      font_name_(font_name),
      font_size_(font_size) {}

list_editor::~list_editor() = default;

void list_editor::on_created() {
    list_ = CreateWindowEx(0, WC_LISTVIEW, "",
                           WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                               LVS_SHOWSELALWAYS,
                           0, 0, 10, 10, window(), static_cast<HMENU>(list_id), HINSTANCE(), nullptr);
    SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // Column i, its edit in edits_ and the id first_edit_id + i share one index. Columns from
    // edited_ on are shown in the list but get no edit.
    for (size_t i = 0; i < columns_.size(); ++i) {
        LVCOLUMN c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.cx = columns_[i].width;
        c.pszText = const_cast<char*>(columns_[i].title);
        c.iSubItem = static_cast<int>(i);
        SendMessage(list_, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&c));
        if (i >= edited_) continue;
        edits_.push_back(CreateWindowEx(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                                        0, 0, 10, 10, window(), static_cast<HMENU>(first_edit_id + i), HINSTANCE(),
                                        nullptr));
    }
    status_line_ = CreateWindowEx(0, "static", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 10, 10, window(),
                                  static_cast<HMENU>(status_id), HINSTANCE(), nullptr);
    for (const list_button& b : buttons_)
        button_windows_.push_back(CreateWindowEx(0, "button", b.text,
                                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10,
                                                 window(), static_cast<HMENU>(b.id), HINSTANCE(), nullptr));
    // A font put before the list existed was passed over by on_invoke and takes effect here.
    apply_font();
    const std::vector<std::vector<std::string>> shown = rows_;
    show_rows(shown);
}

HRESULT list_editor::on_invoke(DISPID id, WORD kind, port::com::variant* args, size_t count,
                               port::com::variant* result, EXCEPINFO* ex) {
    // The base call comes first so that the new value is stored before apply_font reads it back.
    const HRESULT hr = hosted_control::on_invoke(id, kind, args, count, result, ex);
    if (SUCCEEDED(hr) && (kind & DISPATCH_PROPERTYPUT) && (id == font_name_ || id == font_size_) && list_)
        apply_font();
    return hr;
}

void list_editor::apply_font() {
    font_.apply(window(), put_text(font_name_), put_number(font_size_));
}

// The rows are placed from the bottom up and the list gets the rest. At a height of 300 the
// buttons are at 268, the status line's row at 238 and the edits at 208, which leaves the list 194
// from its top at 8.
void list_editor::on_size(int32_t width, int32_t height) {
    if (!list_) return;
    const int32_t inner = std::max(width - 2 * k_margin, 10);
    const int32_t buttons_top = height - k_margin - k_line;
    const int32_t status_top = buttons_top - k_gap - k_line;
    const int32_t edits_top = status_top - k_gap - k_line;
    MoveWindow(list_, k_margin, k_margin, inner, std::max(edits_top - k_gap - k_margin, 10), TRUE);
    int32_t total = 0;
    for (size_t i = 0; i < edits_.size(); ++i) total += columns_[i].width;
    int32_t x = k_margin;
    for (size_t i = 0; i < edits_.size(); ++i) {
        const int32_t last = i + 1 == edits_.size();
        // Edits share the width in proportion to their columns, and the last takes what remains so
        // that it ends flush with the list. With inner 400 and columns of 100 and 300, the first
        // is 400 * 100 / 400 - 6 = 94 wide, and the second starts at 108 and is 300 wide. The max
        // with 1 avoids a division by zero when the column widths add up to 0.
        const int32_t w = last ? k_margin + inner - x : std::max(inner * columns_[i].width / std::max(total, 1) - k_gap, 10);
        MoveWindow(edits_[i], x, edits_top, w, k_line, TRUE);
        x += w + k_gap;
    }
    MoveWindow(status_line_, k_margin, status_top + 4, inner, k_line - 4, TRUE);
    for (size_t i = 0; i < button_windows_.size(); ++i)
        MoveWindow(button_windows_[i], k_margin + static_cast<int32_t>(i) * (k_button_width + k_gap), buttons_top,
                   k_button_width, k_line, TRUE);
}

// The search starts from -1, which means from the first item. The result is checked against rows_,
// so a caller may index rows_ with any value but -1.
int32_t list_editor::selected() const {
    if (!list_) return -1;
    const LRESULT at = SendMessage(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    return at >= 0 && static_cast<size_t>(at) < rows_.size() ? static_cast<int32_t>(at) : -1;
}

std::string list_editor::edit_text(size_t column) const {
    if (column >= edits_.size()) return std::string();
    // One more than the length makes room for the null GetWindowText writes; the resize to the
    // count it returns drops that again.
    std::string text(static_cast<size_t>(std::max(GetWindowTextLength(edits_[column]), 0)) + 1, '\0');
    text.resize(static_cast<size_t>(std::max(GetWindowText(edits_[column], &text[0], static_cast<int>(text.size())), 0)));
    return text;
}

// The choice is kept by the row's texts, not its index, since the new rows may come in another
// order. All texts must be equal; if several rows match, the last is chosen, and if none does, no
// row is selected and the edits keep what they hold.
void list_editor::show_rows(std::vector<std::vector<std::string>> rows, const std::vector<std::string>& wanted) {
    // The selected row must be read, and its texts copied, before rows_ is replaced and the items
    // are deleted.
    const int32_t before = selected();
    const std::vector<std::string> keep = !wanted.empty() || before < 0 ? wanted : rows_[before];
    rows_ = std::move(rows);
    if (!list_) return;
    SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    int32_t chosen = -1;
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (size_t c = 0; c < columns_.size(); ++c) {
            LVITEM item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(r);
            item.iSubItem = static_cast<int>(c);
            item.pszText = const_cast<char*>(c < rows_[r].size() ? rows_[r][c].c_str() : "");
            // Column 0 inserts the item and the later columns set texts on it, so the columns must
            // go in order.
            SendMessage(list_, c ? LVM_SETITEMTEXT : LVM_INSERTITEM, r, reinterpret_cast<LPARAM>(&item));
        }
        if (!keep.empty() && rows_[r] == keep) chosen = static_cast<int32_t>(r);
    }
    // Selecting the item sends LVN_ITEMCHANGED, which fills the edits from rows_; that is why
    // rows_ already holds the new rows by now.
    if (chosen >= 0) {
        LVITEM state{};
        state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessage(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(&state));
    }
    log_places();
}

void list_editor::log_places() {
    if (!list_) return;
    // Forgetting the places while hidden makes the next showing log them again, even if nothing
    // moved.
    if (!IsWindowVisible(window())) {
        places_.clear();
        return;
    }
    std::vector<std::pair<std::string, HWND>> parts;
    for (size_t i = 0; i < edits_.size(); ++i) parts.push_back({"edit " + std::to_string(i), edits_[i]});
    for (size_t i = 0; i < buttons_.size(); ++i)
        parts.push_back({"button " + std::to_string(buttons_[i].id), button_windows_[i]});
    std::vector<std::pair<std::string, RECT>> places;
    for (const auto& part : parts) {
        RECT r{};
        GetClientRect(part.second, &r);
        places.push_back({part.first, r});
        // The rectangle is in the child's own coordinates; mapped as two points to no window, it
        // becomes a screen position.
        MapWindowPoints(part.second, HWND(), reinterpret_cast<POINT*>(&places.back().second), 2);
    }
    for (size_t row = 0; row < rows_.size(); ++row) {
        RECT r{};
        // LVM_GETITEMRECT reads from left which part of the item is asked for, then overwrites the
        // structure with the answer; a row it gives no rectangle for is skipped.
        r.left = LVIR_BOUNDS;
        if (!SendMessage(list_, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r))) continue;
        MapWindowPoints(list_, HWND(), reinterpret_cast<POINT*>(&r), 2);
        places.push_back({"row " + std::to_string(row), r});
    }
    std::vector<std::string> lines;
    std::string text;
    for (const auto& place : places) {
        const RECT& r = place.second;
        lines.push_back(place.first + " at " + std::to_string(r.left) + ", " + std::to_string(r.top) + " (" +
                        std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) + ")");
        text += lines.back() + "\n";
    }
    // Called at each paint, this logs only when some place differs from the last time. A row from
    // 20, 40 to 320, 58 reads "row 0 at 20, 40 (300 x 18)".
    if (text == places_) return;
    places_ = text;
    for (const std::string& line : lines) norva_log_debug() << name() << ": " << line << norva_log_eol;
}

// An empty text clears the line without a log entry.
void list_editor::say(const std::string& text) {
    status_ = text;
    if (!text.empty()) norva_log_info() << name() << ": " << text << norva_log_eol;
    if (status_line_) SetWindowText(status_line_, text.c_str());
}

int list_editor::read_rows(const char* caller, const char* text, const std::vector<qeb_value>& values,
                           size_t columns, std::vector<std::vector<std::string>>* out) {
    return read_text_rows(caller, database(caller), text, values, static_cast<int>(columns), 255, out);
}

// Having no connection and a failed transaction end alike, with the message and -1; success leaves
// the status line alone.
int list_editor::store(const char* caller, const std::string& what, const char* text,
                       const std::vector<qeb_value>& values) {
    norva_database_class* db = database(caller);
    if (db && qeb_write_in_one_transaction(db, caller, what, [&](odbc_dbc_class* pool) {
            return qeb_run_values_change(caller, db, pool, text, values);
        }) == 0)
        return 0;
    say("Could not store " + what + ".");
    return -1;
}

bool list_editor::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    // Painting is only taken as a sign that something may have moved; the message is not claimed,
    // so it is still handled as usual.
    if (message == WM_PAINT) log_places();
    if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED && LOWORD(w) != list_id) {
        for (const list_button& b : buttons_)
            if (b.id == LOWORD(w)) {
                // Cleared before on_button, so a message set there stays on show.
                say("");
                on_button(b.id);
                *result = 0;
                return true;
            }
        return false;
    }
    if (message == WM_NOTIFY && l) {
        // NMLISTVIEW begins with the NMHDR every notification has, so hdr can be read for any of
        // them; the other fields are used only once the sender and code are known.
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(l);
        if (n->hdr.idFrom != list_id || n->hdr.code != LVN_ITEMCHANGED) return false;
        // A change of state is also reported for the row that loses the selection, so only a newly
        // selected one is copied. iItem is checked because it can be -1, and a row with fewer
        // texts than edits leaves the remaining edits empty.
        if ((n->uNewState & LVIS_SELECTED) && n->iItem >= 0 && static_cast<size_t>(n->iItem) < rows_.size())
            for (size_t c = 0; c < edits_.size(); ++c)
                SetWindowText(edits_[c], c < rows_[n->iItem].size() ? rows_[n->iItem][c].c_str() : "");
        *result = 0;
        return true;
    }
    return false;
}

}  // namespace snaps
}  // namespace hosted
