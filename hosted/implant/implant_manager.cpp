/*
 * Keeps a host's list of implants and its mode in step with two list views, a row of buttons and
 * ten layer boxes. Host calls arrive in invoke, which writes rows_, selected_ and mode_; the show_
 * methods then copy that state to the child windows. User acts arrive in on_message and go out as
 * events, after which the windows are drawn again from the stored state, not from what was
 * clicked. State may be set before the windows exist: the show_ methods then leave them alone, and
 * on_created replays everything. rows_ and selected_ must keep the same length, since an index
 * into one is used on the other.
 */
#include "hosted/implant/implant_manager.h"

#include <algorithm>
#include <cctype>

#include "base/norva_log.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace hosted {
namespace implant {

using namespace port::win;
using port::com::variant;

namespace {

enum : int32_t { k_margin = 6, k_line = 24, k_title = 18, k_gap = 4, k_box = 28 };
// More rows than any image holds: the host's filling is refused past it.
constexpr size_t k_row_limit = 1000;
// In the order of ids[] in on_created, so that buttons_[i] carries text i. on_size, show_layers,
// show_mode and log_places address the buttons by these same positions: 0 is Place, 1 to 4 act on
// an implant, 5 is Close.
constexpr const char* k_button_texts[] = {"Place", "Move", "Turn", "Flip", "Delete", "Close"};

// A row must first be inserted through column 0 before its other columns can be set. The cast is
// needed because LVITEM has one non-const text pointer for both reading and writing; these two
// messages only read it.
void set_cell(HWND list, int row, int sub, const std::string& text, bool insert) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = sub;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessage(list, insert ? LVM_INSERTITEM : LVM_SETITEMTEXT, static_cast<WPARAM>(row),
                reinterpret_cast<LPARAM>(&item));
}

void add_column(HWND list, int index, const char* title, int width) {
    LVCOLUMN c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.cx = width;
    c.pszText = const_cast<char*>(title);
    c.iSubItem = index;
    SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
}

// The mask names the selected bit alone, so the row's focus and other states stay as they are.
void set_selected(HWND list, int row, bool on) {
    LVITEM state{};
    state.stateMask = LVIS_SELECTED;
    state.state = on ? LVIS_SELECTED : 0;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// The host's text argument, bounded.
bool bounded_text(const variant& a, std::string* out) {
    // The cut comes before layer_digits sees the text, so a digit past the 64th character is lost.
    if (!argument_text(a, out)) return false;
    if (out->size() > 64) out->resize(64);
    return true;
}

}  // namespace

// The search in out drops repeats, so ten distinct digits are the most that can gather. "3,1,13"
// collects "31" and sorts to "13". Rows hold their layers in this form, which lets show_layers
// look for a single character.
std::string layer_digits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9' && out.find(c) == std::string::npos && out.size() < 10) out += c;
    std::sort(out.begin(), out.end());
    return out;
}

implant_manager::implant_manager(database_provider database)
    : hosted_control("implant_manager", std::move(database)) {}

implant_manager::~implant_manager() = default;

int32_t implant_manager::chosen_template() const {
    // Before on_created there is no list to ask, which counts as nothing chosen.
    if (!templates_) return -1;
    const LRESULT at = SendMessage(templates_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    // List rows are filled in catalogue order, so the row number is also the catalogue index. The
    // message answers -1 when no row is selected, and the upper bound covers a list that still
    // shows more rows than the catalogue now holds.
    return at >= 0 && static_cast<size_t>(at) < catalogue_.templates().size() ? static_cast<int32_t>(at) : -1;
}

// Indices come out ascending, so the first entry is the topmost chosen row; show_layers depends on
// that.
std::vector<int32_t> implant_manager::chosen_rows() const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i]) out.push_back(static_cast<int32_t>(i));
    return out;
}

// --- the host's calls -------------------------------------------------------------------

HRESULT implant_manager::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                   EXCEPINFO* ex) {
    // The base class handles the put first, because apply_font reads name and size back through
    // put_text and put_number. A failed put leaves the font alone.
    const HRESULT hr = hosted_control::on_invoke(id, kind, args, count, result, ex);
    if (SUCCEEDED(hr) && (kind & DISPATCH_PROPERTYPUT) && (id == IM_FONT_NAME || id == IM_FONT_SIZE)) apply_font();
    return hr;
}

HRESULT implant_manager::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO*) {
    static const char name[] = "implant_manager::invoke";
    if (!(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    // One slot for each argument position up to the longest call, IM_REFRESH_ROW with six; numbers
    // stores argument i in n[i], so no index above 5 may be passed to it.
    int32_t n[6] = {};
    // A missing argument and one that is no number fail alike, so the callers answer
    // DISP_E_TYPEMISMATCH for both. Once this has accepted index i, args[i] is known to exist.
    auto numbers = [&](std::initializer_list<size_t> at) {
        for (size_t i : at)
            if (i >= count || !argument_number(args[i], &n[i])) return false;
        return true;
    };
    // A caller that wants no return value passes a null result, which still counts as success.
    auto answer = [&](const variant& v) {
        if (result) *result = v;
        return S_OK;
    };
    switch (id) {
    case IM_START: start(); return S_OK;
    case IM_ACTIVATE:
        // Another user: the site's list as it stands now.
        reload();
        return answer(variant::i4(0));
    case IM_LABEL_1:
    case IM_LABEL_2: {
        if (!numbers({0})) return DISP_E_TYPEMISMATCH;
        std::string first, second;
        catalogue_.labels(database(name), n[0], &first, &second);
        return answer(variant::text(id == IM_LABEL_1 ? first : second));
    }
    case IM_MODEL_OF:
        if (!numbers({0})) return DISP_E_TYPEMISMATCH;
        return answer(variant::i4(catalogue_.model_of(n[0])));
    case IM_MODEL_COUNT:
        if (!numbers({0})) return DISP_E_TYPEMISMATCH;
        return answer(variant::i4(catalogue_.count_of(n[0])));
    case IM_COMPONENT_AT:
        if (!numbers({0, 1})) return DISP_E_TYPEMISMATCH;
        return answer(variant::i4(catalogue_.component_at(n[0], n[1])));
    case IM_POSITION_OF:
        if (!numbers({0})) return DISP_E_TYPEMISMATCH;
        return answer(variant::i4(catalogue_.position_of(n[0])));
    case IM_REFRESH_ROW:
    case IM_ADD_ROW: {
        // A refresh names its row first; an added row goes last.
        const size_t first = id == IM_REFRESH_ROW ? 1 : 0;
        implant_row row;
        std::string layers, empty;
        // The numbers are checked first for a reason: they include the last argument, the style,
        // so a short call fails before args[first + 2] and args[first + 3] are read. Nothing is
        // stored until every argument has been accepted.
        if (!numbers(id == IM_REFRESH_ROW ? std::initializer_list<size_t>{0, 1, 2, 5}
                                          : std::initializer_list<size_t>{0, 1, 4}) ||
            !bounded_text(args[first + 2], &layers) || !bounded_text(args[first + 3], &empty))
            return DISP_E_TYPEMISMATCH;
        row.component_ref = n[first];
        row.reflected = n[first + 1] != 0;
        row.layers = layer_digits(layers);
        row.empty = layer_digits(empty);
        row.style = n[first + 4];
        // The clamp only keeps the conversion to an unsigned index in range; a negative row is
        // still turned away below by its own value in n[0].
        const size_t at = id == IM_REFRESH_ROW ? static_cast<size_t>(std::max(n[0], 0)) : rows_.size();
        // A refresh may name the row just past the end, which then acts as an add. With 3 rows, 0
        // to 2 replace, 3 appends, and 4 is logged and dropped while the call still succeeds.
        if (id == IM_REFRESH_ROW && (n[0] < 0 || at > rows_.size())) {
            norva_log_error() << name << ": the host refreshed row " << n[0] << " of " << rows_.size() << norva_log_eol;
            return S_OK;
        }
        if (at == rows_.size()) {
            // A full list drops the new row but still answers S_OK, so the host's filling loop is
            // not broken off.
            if (rows_.size() >= k_row_limit) return S_OK;
            rows_.push_back(row);
            // Grows together with rows_, to keep one mark for each row. A new row starts unchosen.
            selected_.push_back(false);
            show_rows();
        } else {
            // Only the contents change: the row's mark in selected_ survives a refresh, so an
            // implant stays chosen while its layers or mirroring are updated.
            rows_[at] = row;
            show_row(at);
        }
        norva_log_debug() << name << ": row " << at << " component " << row.component_ref << " layers \""
                          << row.layers << "\" reflected " << row.reflected << " style " << row.style << norva_log_eol;
        show_layers();
        return S_OK;
    }
    case IM_UPDATE:
        show_selection();
        show_layers();
        log_places();
        return S_OK;
    case IM_MANIPULATION_MODE:
        if (!numbers({0})) return DISP_E_TYPEMISMATCH;
        // A value other than 1 falls back to 0, so mode_ can match one of the two switch buttons
        // in show_mode.
        mode_ = n[0] == 1 ? 1 : 0;
        show_mode();
        return S_OK;
    case IM_SELECT_ROW:
        if (!numbers({0})) return DISP_E_TYPEMISMATCH;
        // Adds to the choice, so repeated calls can mark several rows; IM_CLEAR_SELECTION is what
        // starts afresh. A row outside the list is ignored without an error.
        if (n[0] >= 0 && static_cast<size_t>(n[0]) < selected_.size()) selected_[static_cast<size_t>(n[0])] = true;
        show_selection();
        return S_OK;
    case IM_CLEAR_ROWS:
        rows_.clear();
        selected_.clear();
        // Also redraws the choice and the layer boxes, which go grey as no row is left.
        show_rows();
        return S_OK;
    case IM_CLEAR_SELECTION:
        std::fill(selected_.begin(), selected_.end(), false);
        show_selection();
        return S_OK;
    case IM_RESET:
        rows_.clear();
        selected_.clear();
        mode_ = 0;
        show_rows();
        show_mode();
        return S_OK;
    case IM_SET_UP_DONE:
    case IM_ACKNOWLEDGE:
    case IM_GOING: return answer(variant::i4(0));
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

void implant_manager::start() {
    // The host's window was made for a far smaller control: both grow.
    const bool large = put_text(IM_MONITOR_SIZE) == "LARGE";
    // LARGE gives 495 by 705 in place of 330 by 470.
    const int32_t w = large ? start_width * 3 / 2 : start_width, h = large ? start_height * 3 / 2 : start_height;
    if (HWND own = window()) {
        SetWindowPos(own, HWND(), 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The site between, then the host's pop-up, whose client takes the
        // control whole.
        HWND parent = GetParent(own);
        // The walk stops at the first pop-up because GetParent on a pop-up answers its owner, and
        // going on would resize a window that doesn't contain this control.
        while (parent && !(GetWindowLongPtr(parent, GWL_STYLE) & WS_POPUP) && GetParent(parent)) {
            SetWindowPos(parent, HWND(), 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            parent = GetParent(parent);
        }
        // The style is tested again since the loop can also end at a top window that is no pop-up,
        // or at none; such a window keeps its size.
        if (parent && (GetWindowLongPtr(parent, GWL_STYLE) & WS_POPUP)) {
            RECT outer{}, inner{};
            GetWindowRect(parent, &outer);
            GetClientRect(parent, &inner);
            // Border and caption are whatever the outer size has beyond the client size. An outer
            // width of 216 around a client of 200 gives 16, so a control 330 wide needs a pop-up
            // of 346.
            const int32_t pw = w + (outer.right - outer.left) - (inner.right - inner.left);
            const int32_t ph = h + (outer.bottom - outer.top) - (inner.bottom - inner.top);
            // Where it stands is the host's: the template tool centres its
            // pop-up on the screen when it shows it.
            SetWindowPos(parent, HWND(), 0, 0, pw, ph, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    apply_font();
    reload();
}

void implant_manager::reload() {
    static const char name[] = "implant_manager::reload";
    norva_database_class* db = database(name);
    if (!db || catalogue_.load(db) != 0) {
        show_problem("The site's implant templates cannot be read.");
        // Shown on failure too, so that the list and the Place button agree with whatever the
        // catalogue holds after the failed load.
        show_templates();
        return;
    }
    show_problem("");
    show_templates();
    const size_t listed = catalogue_.templates().size(), unreadable = catalogue_.unreadable();
    std::string text = listed == 0 ? "The site has no implant templates." : std::to_string(listed) + " templates";
    if (unreadable) text += "; " + std::to_string(unreadable) + " could not be read";
    say(text);
}

// --- the window -------------------------------------------------------------------------

void implant_manager::on_created() {
    const DWORD list_style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                             LVS_NOSORTHEADER;
    // Children start at a token size; on_size gives them their real places.
    auto child = [this](const char* cls, const char* text, DWORD style, UINT id) {
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window(),
                              static_cast<HMENU>(id), HINSTANCE(), nullptr);
    };
    child("static", "Templates", SS_LEFT, templates_title_id);
    templates_ = child(WC_LISTVIEW, "", list_style | LVS_SINGLESEL | WS_BORDER, templates_id);
    SendMessage(templates_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    add_column(templates_, 0, "Template", 190);
    add_column(templates_, 1, "Size", 100);
    child("static", "On this image", SS_LEFT, implants_title_id);
    implants_ = child(WC_LISTVIEW, "", list_style, implants_id);
    SendMessage(implants_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    add_column(implants_, 0, "Implant", 170);
    add_column(implants_, 1, "Layers", 56);
    add_column(implants_, 2, "Mirrored", 64);
    const UINT ids[] = {place_id, move_id, turn_id, flip_id, delete_id, close_id};
    // The position in ids[] becomes the position in buttons_, so a new button must be entered in
    // k_button_texts at the same place, and the fixed indices elsewhere checked.
    for (size_t i = 0; i < 6; ++i) {
        const DWORD style = ids[i] == move_id || ids[i] == turn_id ? BS_AUTORADIOBUTTON | BS_PUSHLIKE : BS_PUSHBUTTON;
        buttons_.push_back(child("button", k_button_texts[i], WS_TABSTOP | style, ids[i]));
    }
    for (int32_t layer = 0; layer < 10; ++layer)
        layers_[layer] = child("button", std::to_string(layer).c_str(), WS_TABSTOP | BS_AUTOCHECKBOX,
                               first_layer_id + static_cast<UINT>(layer));
    status_line_ = child("static", "", SS_LEFT, status_id);
    // From here on the windows catch up with calls that came before they existed: font, templates,
    // rows, mode and the last status text.
    apply_font();
    show_templates();
    show_rows();
    show_mode();
    if (!status_.empty()) SetWindowText(status_line_, status_.c_str());
}

void implant_manager::apply_font() {
    font_.apply(window(), put_text(IM_FONT_NAME), put_number(IM_FONT_SIZE));
}

void implant_manager::on_size(int32_t width, int32_t height) {
    // A size can arrive before the children are made.
    if (!templates_) return;
    const int32_t inner = std::max(width - 2 * k_margin, 10);
    // From the bottom: the status line, Close, the layer boxes, the implant
    // buttons; the two lists share what is left above, the upper more.
    const int32_t close_top = height - k_margin - k_line;
    const int32_t status_top = close_top;
    const int32_t layers_top = close_top - k_gap - k_line;
    const int32_t tools_top = layers_top - k_gap - k_line;
    const int32_t lists_top = k_margin + k_title;
    // For a height of 470 the tools stand at 384 and the lists start at 24. Less Place, the second
    // title and the gaps, 306 remain: 168 for the upper list and 138 for the lower, which ends at
    // 380, one gap above the tools. The floor of 40 keeps both heights positive in a small window.
    const int32_t room = std::max(tools_top - k_gap - lists_top - k_line - k_gap - k_title - k_gap, 40);
    const int32_t upper = room * 11 / 20, lower = room - upper;
    MoveWindow(GetDlgItem(window(), templates_title_id), k_margin, k_margin, inner, k_title, TRUE);
    MoveWindow(templates_, k_margin, lists_top, inner, upper, TRUE);
    const int32_t place_top = lists_top + upper + k_gap;
    MoveWindow(buttons_[0], k_margin, place_top, 90, k_line, TRUE);
    const int32_t implants_title_top = place_top + k_line + k_gap;
    MoveWindow(GetDlgItem(window(), implants_title_id), k_margin, implants_title_top, inner, k_title, TRUE);
    MoveWindow(implants_, k_margin, implants_title_top + k_title, inner, lower, TRUE);
    // At a width of 330 the inner width is 318, and three gaps of 4 leave 76 for each of the four
    // buttons.
    const int32_t tool_width = std::max((inner - 3 * k_gap) / 4, 20);
    for (size_t i = 1; i <= 4; ++i)
        MoveWindow(buttons_[i], k_margin + static_cast<int32_t>(i - 1) * (tool_width + k_gap), tools_top, tool_width,
                   k_line, TRUE);
    for (int32_t layer = 0; layer < 10; ++layer)
        MoveWindow(layers_[layer], k_margin + layer * (inner / 10), layers_top, std::min(inner / 10, 40), k_line, TRUE);
    MoveWindow(status_line_, k_margin, status_top + 4, std::max(inner - 90 - k_gap, 10), k_line - 4, TRUE);
    MoveWindow(buttons_[5], width - k_margin - 90, close_top, 90, k_line, TRUE);
    log_places();
}

void implant_manager::show_templates() {
    if (!templates_) return;
    ++filling_;
    SendMessage(templates_, LVM_DELETEALLITEMS, 0, 0);
    const std::vector<implant_template>& all = catalogue_.templates();
    for (size_t i = 0; i < all.size(); ++i) {
        set_cell(templates_, static_cast<int>(i), 0, all[i].file_name, true);
        set_cell(templates_, static_cast<int>(i), 1, all[i].size, false);
    }
    // The first template is chosen at once, so Place and Enter have something to act on.
    if (!all.empty()) set_selected(templates_, 0, true);
    --filling_;
    EnableWindow(buttons_[0], all.empty() ? 0 : 1);
    log_places();
}

void implant_manager::show_rows() {
    if (!implants_) return;
    // Deleting and inserting rows makes the list send change notices. A counter is used rather
    // than a flag because show_row raises it again inside this loop, and its own decrement must
    // not end the outer hold.
    ++filling_;
    SendMessage(implants_, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        set_cell(implants_, static_cast<int>(i), 0, "", true);
        show_row(i);
    }
    --filling_;
    // The rebuilt list has lost its highlights; selected_ still has them and puts them back.
    show_selection();
    show_layers();
}

void implant_manager::show_row(size_t i) {
    if (!implants_ || i >= rows_.size()) return;
    static const char name[] = "implant_manager::show_row";
    const implant_row& row = rows_[i];
    std::string first, second;
    // The component's labels are looked up at each drawing and are not kept in the row; only the
    // first is shown here.
    catalogue_.labels(database(name), row.component_ref, &first, &second);
    ++filling_;
    set_cell(implants_, static_cast<int>(i), 0, first, false);
    set_cell(implants_, static_cast<int>(i), 1, row.layers, false);
    set_cell(implants_, static_cast<int>(i), 2, row.reflected ? "yes" : "no", false);
    --filling_;
    log_places();
}

void implant_manager::show_selection() {
    if (!implants_) return;
    // Without the hold, a choice made by the host would come back through row_chosen and be raised
    // to the host as if the user had made it.
    ++filling_;
    for (size_t i = 0; i < selected_.size(); ++i) set_selected(implants_, static_cast<int>(i), selected_[i]);
    --filling_;
}

void implant_manager::show_layers() {
    // The first chosen row's layers; none chosen, the boxes wait.
    const std::vector<int32_t> chosen = chosen_rows();
    // The index is good for rows_ only because selected_ has the same length.
    const implant_row* row = chosen.empty() ? nullptr : &rows_[static_cast<size_t>(chosen.front())];
    for (int32_t layer = 0; layer < 10; ++layer) {
        if (!layers_[layer]) continue;
        const char digit = static_cast<char>('0' + layer);
        const bool on = row && row->layers.find(digit) != std::string::npos;
        const bool drawn = row && row->empty.find(digit) == std::string::npos;
        SendMessage(layers_[layer], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        // A layer with nothing drawn can't be switched on, but one already on can still be
        // switched off. With layers "02" and empty "23", boxes 0 and 2 are checked, 1 is free to
        // check, and 3 is greyed.
        EnableWindow(layers_[layer], row && (drawn || on) ? 1 : 0);
    }
    const BOOL any = row ? 1 : 0;
    for (size_t i = 1; i <= 4 && i < buttons_.size(); ++i) EnableWindow(buttons_[i], any);
}

void implant_manager::show_mode() {
    if (buttons_.size() < 3) return;
    SendMessage(buttons_[1], BM_SETCHECK, mode_ == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessage(buttons_[2], BM_SETCHECK, mode_ == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The text is kept even without a status line, so that on_created can show it later. An empty text
// clears the line and is not logged.
void implant_manager::say(const std::string& text) {
    status_ = text;
    if (!text.empty()) norva_log_info() << name() << ": " << text << norva_log_eol;
    if (status_line_) SetWindowText(status_line_, text.c_str());
}

void implant_manager::log_places() {
    // Screen places mean something only for a visible window; a hidden one also leaves places_ as
    // it was, so the next visible call still reports.
    if (!templates_ || !IsWindowVisible(window())) return;
    std::string text;
    auto place = [&text](const std::string& what, HWND h, RECT r) {
        // A RECT is laid out as two POINTs, which is why 2 are mapped; the null target window
        // means screen coordinates.
        MapWindowPoints(h, HWND(), reinterpret_cast<POINT*>(&r), 2);
        text += what + " at " + std::to_string(r.left) + ", " + std::to_string(r.top) + " (" +
                std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) + ")\n";
    };
    RECT whole{};
    GetClientRect(window(), &whole);
    place("window", window(), whole);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        RECT r{};
        GetClientRect(buttons_[i], &r);
        place(std::string("button ") + k_button_texts[i], buttons_[i], r);
    }
    for (size_t i = 0; i < catalogue_.templates().size(); ++i) {
        RECT r{};
        // The message reads the wanted kind of rectangle from the left field before it overwrites
        // the structure.
        r.left = LVIR_BOUNDS;
        if (SendMessage(templates_, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)))
            place("template " + catalogue_.templates()[i].file_name, templates_, r);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        RECT r{};
        r.left = LVIR_BOUNDS;
        if (SendMessage(implants_, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)))
            place("implant row " + std::to_string(i), implants_, r);
    }
    // Called at every paint and after many changes, so an unchanged layout must end here or the
    // log would fill with repeats.
    if (text == places_) return;
    places_ = text;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        norva_log_debug() << name() << ": " << text.substr(start, end - start) << norva_log_eol;
}

// --- the user ---------------------------------------------------------------------------

void implant_manager::request(int32_t what) {
    variant a[] = {variant::i4(what)};
    raise(IM_EVENT_REQUEST, a, 1);
}

void implant_manager::place_chosen() {
    static const char name[] = "implant_manager::place_chosen";
    const int32_t at = chosen_template();
    if (at < 0) return say("Choose a template to place.");
    // A copy, not a reference: the host may call back while the events are raised, and IM_ACTIVATE
    // would reload the catalogue beneath it.
    const implant_template chosen = catalogue_.templates()[static_cast<size_t>(at)];
    norva_log_info() << name << ": placing " << chosen.file_name << " (component " << chosen.component_ref << ")"
                     << norva_log_eol;
    // An empty layers text lets the host switch on the template's first
    // drawn layer; style 0 is the template's own.
    variant a[] = {variant::i4(chosen.component_ref), variant::text(""), variant::i4(0)};
    raise(IM_EVENT_ADD, a, 3);
    request(IM_REQUEST_FILL);
    say("Placed " + chosen.file_name + ".");
}

void implant_manager::row_chosen(int32_t row, bool selected) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    // Stored before the event goes out, so a host that calls back in its handler finds the new
    // choice already in place.
    selected_[static_cast<size_t>(row)] = selected;
    variant a[] = {variant::i4(row), variant::boolean(selected)};
    raise(IM_EVENT_SELECT, a, 2);
    show_layers();
}

void implant_manager::layer_clicked(int32_t layer) {
    if (layer < 0 || layer > 9 || chosen_rows().empty()) return show_layers();
    // The box is an automatic one and has flipped itself before the click is reported, so this
    // reads the state the user wants.
    const bool on = SendMessage(layers_[layer], BM_GETCHECK, 0, 0) == BST_CHECKED;
    variant a[] = {variant::i4(layer), variant::boolean(on)};
    raise(IM_EVENT_LAYER, a, 2);
    // The rows as the host now has them; the boxes follow.
    request(IM_REQUEST_REFRESH);
    show_layers();
}

// mode_ is not touched here. It changes when the host answers with IM_MANIPULATION_MODE; if it
// does not, show_mode puts the buttons back to the old mode although the click has already moved
// them.
void implant_manager::mode_clicked(int32_t mode) {
    variant a[] = {variant::i4(mode)};
    raise(IM_EVENT_MODE, a, 1);
    // The host tells the mode it took (none without a chosen implant).
    request(IM_REQUEST_MODE);
    show_mode();
}

// The event carries no row, so at least one must be chosen. Flip follows with a refresh, as the
// rows stay the same ones; Delete asks for a full filling, as their number may change.
void implant_manager::simple_event(DISPID event, int32_t then_request) {
    if (chosen_rows().empty()) return say("Choose an implant first.");
    raise(event);
    request(then_request);
}

bool implant_manager::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    // Only looks on: the message goes on to the default handling, which does the painting.
    if (message == WM_PAINT) log_places();
    if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        const UINT id = LOWORD(w);
        // Holds a reference for the length of the handler, since the host may release the control
        // while an event is being raised and the methods still use members afterwards.
        port::com::ref<dispatch> keep(this);
        if (id == place_id) place_chosen();
        else if (id == move_id) mode_clicked(0);
        else if (id == turn_id) mode_clicked(1);
        else if (id == flip_id) simple_event(IM_EVENT_FLIP, IM_REQUEST_REFRESH);
        else if (id == delete_id) simple_event(IM_EVENT_DELETE, IM_REQUEST_FILL);
        else if (id == close_id) {
            variant a[] = {variant::i4(0), variant::i4(0), variant::i4(0)};
            raise(IM_EVENT_CLOSE, a, 3);
        } else if (id >= first_layer_id && id < first_layer_id + 10)
            layer_clicked(static_cast<int32_t>(id - first_layer_id));
        else
            return false;
        *result = 0;
        return true;
    }
    if (message == WM_NOTIFY && l) {
        const auto* h = reinterpret_cast<const NMHDR*>(l);
        port::com::ref<dispatch> keep(this);
        if (h->idFrom == templates_id && (h->code == NM_DBLCLK || h->code == NM_RETURN)) {
            const auto* act = reinterpret_cast<const NMITEMACTIVATE*>(l);
            // Enter comes with a plain NMHDR, so the code is tested before iItem may be read. A
            // double click below the last row has no item and places nothing.
            if (h->code == NM_RETURN || act->iItem >= 0) place_chosen();
            *result = 0;
            return true;
        }
        // Notices caused by the control's own filling are left unhandled here, so they never reach
        // the host as choices.
        if (h->idFrom == implants_id && h->code == LVN_ITEMCHANGED && filling_ == 0) {
            const auto* n = reinterpret_cast<const NMLISTVIEW*>(l);
            // The notice also comes for focus and other state changes. Comparing the selected bit
            // before and after lets through just real changes of choice.
            const bool now = (n->uNewState & LVIS_SELECTED) != 0, before = (n->uOldState & LVIS_SELECTED) != 0;
            if (n->iItem >= 0 && now != before) row_chosen(n->iItem, now);
            *result = 0;
            return true;
        }
    }
    return false;
}

}  // namespace implant
}  // namespace hosted
