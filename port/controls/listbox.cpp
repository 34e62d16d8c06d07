// The "listbox" class: rows of text with item data, sorted (LBS_SORT) or
// in the order given, with single, extended (LBS_EXTENDEDSEL) or multiple
// (LBS_MULTIPLESEL) selection. The parent hears of what the user does
// (LBS_NOTIFY), never of what the program sets.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"

namespace port {
namespace controls {

using namespace win;

// The font must be selected before measuring, since a fresh DC holds the default one, and the old
// object goes back before the DC is released. The result is at least 1 because it becomes
// item_height, which page_of, row_at and fit_height divide by.
int font_height(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, control_font(hwnd));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return std::max<int>(tm.tmHeight, 1);
}

// Gives the row a scroll code asks for as the new top, or -1 for a code that moves nothing. Upward
// moves stop at 0, so a negative result keeps that one meaning. Downward results may overshoot,
// and SB_BOTTOM returns count itself; the caller relies on set_top to pull them back.
int scrolled_top(WPARAM code, int top, int page, int count) {
    switch (LOWORD(code)) {
    case SB_LINEUP: return std::max(0, top - 1);
    case SB_LINEDOWN: return top + 1;
    case SB_PAGEUP: return std::max(0, top - page);
    case SB_PAGEDOWN: return top + page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return count;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return HIWORD(code);
    default: return -1;
    }
}

// Orders by lower-cased bytes. When one text is the start of the other, the shorter goes first, so
// "ab" sorts before "ABC".
int compare_folded(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 give where char is signed.
        int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The length test comes first, so a text shorter than the prefix never matches. An empty prefix
// matches every text.
bool starts_folded(const std::string& a, const std::string& prefix) {
    return a.size() >= prefix.size() && compare_folded(a.substr(0, prefix.size()), prefix) == 0;
}

namespace {

// The selected flag counts only in the multiple and extended modes; a single-selection list keeps
// its choice in listbox_state::current.
struct item {
    std::string text;
    LPARAM data = 0;
    bool selected = false;
};

// Selection lives in two places: current for a single-selection list, the rows' own flags for the
// others. The function multiple() decides which one is read, so new code has to ask it first.
struct listbox_state {
    // Rows by pointer: a sorted insert moves pointers, not texts.
    std::vector<std::unique_ptr<item>> items;
    // -1 stands for no selection. Insertions and deletions shift it so that it stays on the same
    // row.
    int current = -1;  // single selection
    // The caret is the row keys start from and the one that gets the focus frame, anchor is the
    // fixed end of a Shift range, and top is the first row drawn. The caret is 0 in an empty list,
    // so it doesn't prove that a row exists.
    int caret = 0, anchor = 0, top = 0;
    int extent = 0, scroll_x = 0;
    // Zero means not measured yet; listbox_base_proc fills it in before anything divides by it.
    int item_height = 0;
    // tracking lasts from the button press until the capture goes. fitting is set while fit_height
    // resizes the window, so that a nested call measures the font but doesn't resize again.
    bool focused = false, tracking = false, fitting = false;
    bool changed_by_user = false;  // while the mouse button is down
    // Created with WS_VSCROLL/WS_HSCROLL: the bars come and go with the rows.
    bool vbar = false, hbar = false;
};

bool multiple(HWND h) { return (style_of(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
int count(const listbox_state* s) { return static_cast<int>(s->items.size()); }
// Takes the full pointer-width index, so a message parameter is checked before it is narrowed to
// int.
bool in_range(const listbox_state* s, intptr_t i) { return i >= 0 && i < count(s); }

// Counts whole rows only: a client 100 high with rows of 16 gives 6. The minimum of 1 keeps a
// window lower than one row usable for show_row and the scroll bar.
int page_of(HWND h, const listbox_state* s) {
    RECT c;
    GetClientRect(h, &c);
    return std::max(1, static_cast<int>(c.bottom - c.top) / s->item_height);
}

void notify(HWND h, UINT code) {
    if (style_of(h) & LBS_NOTIFY) notify_parent(h, code);
}

// Keeps the client a whole number of rows high, unless LBS_NOINTEGRALHEIGHT.
void fit_height(HWND h, listbox_state* s) {
    // The height is measured even when no resizing follows, so a new font also replaces a height
    // set with LB_SETITEMHEIGHT.
    s->item_height = font_height(h);
    if ((style_of(h) & LBS_NOINTEGRALHEIGHT) || s->fitting) return;
    RECT c, w;
    GetClientRect(h, &c);
    GetWindowRect(h, &w);
    // The surplus comes from the client area but is taken off the window's outer height, as
    // SetWindowPos expects. With rows of 16, a client of 100 has 4 to spare and shrinks to 96. A
    // client no higher than one row is left alone.
    int extra = static_cast<int>(c.bottom - c.top) % s->item_height;
    if (extra == 0 || c.bottom - c.top <= s->item_height) return;
    s->fitting = true;
    SetWindowPos(h, HWND(), 0, 0, w.right - w.left, w.bottom - w.top - extra,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // SetWindowPos sends messages before it returns and a handler may destroy the window, so the
    // state is fetched again before it is written.
    if ((s = state_of<listbox_state>(h))) s->fitting = false;
}

// Clamps top so that the last page stays full: 10 rows with a page of 4 allow 0 to 6, and a list
// shorter than its page stays at 0. The scroll bar is updated even when top doesn't move, which is
// why callers pass s->top unchanged after the row count or the window size changes.
void set_top(HWND h, listbox_state* s, int top) {
    top = std::clamp(top, 0, std::max(0, count(s) - page_of(h, s)));
    if (top != s->top) {
        s->top = top;
        InvalidateRect(h, nullptr, FALSE);
    }
    if (s->vbar) {
        UINT keep = (style_of(h) & LBS_DISABLENOSCROLL) ? UINT{SIF_DISABLENOSCROLL} : 0u;
        // With a range of 0 to count - 1 and the page size, the furthest thumb position is count -
        // page, the same limit as the clamp above. For 10 rows and a page of 4 that is 9 - 4 + 1 =
        // 6. A page that covers the whole range hides the bar, or disables it when
        // SIF_DISABLENOSCROLL is passed.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | keep, 0, std::max(0, count(s) - 1),
                      static_cast<UINT>(page_of(h, s)), s->top, 0};
        SetScrollInfo(h, SB_VERT, &si, TRUE);
    }
}

// Scrolls as little as possible. A row above the view becomes the first one; a row below becomes
// the last whole one, so row 9 with a page of 4 puts top at 6. A row already in view moves
// nothing.
void show_row(HWND h, listbox_state* s, int i) {
    if (i < s->top) set_top(h, s, i);
    else if (i >= s->top + page_of(h, s)) set_top(h, s, i - page_of(h, s) + 1);
}

// The selection as one value, to tell whether it changed.
std::vector<bool> selection_of(const listbox_state* s) {
    std::vector<bool> out;
    for (const auto& it : s->items) out.push_back(it->selected);
    out.push_back(false);
    // In a single-selection list the flags are all false and this entry alone is set, so comparing
    // two of these vectors works the same way in every mode.
    if (s->current >= 0) out[static_cast<size_t>(s->current)] = true;
    return out;
}

// What a click or a key does to the selection at row i.
void select_at(HWND h, listbox_state* s, int i, bool shift, bool ctrl, bool toggle_multiple) {
    if (!in_range(s, i)) return;
    DWORD st = style_of(h);
    if (st & LBS_EXTENDEDSEL) {
        // Shift selects from the anchor to row i and leaves the anchor where it was, so the next
        // Shift click measures from the same place: with the anchor at 2, a click on 5 selects 2
        // to 5, then one on 1 selects 1 to 2. Holding Ctrl as well keeps what was selected outside
        // the range.
        if (shift) {
            for (int k = 0; k < count(s); ++k)
                if (!ctrl) s->items[static_cast<size_t>(k)]->selected = false;
            int a = std::min(s->anchor, i), b = std::max(s->anchor, i);
            for (int k = a; k <= b; ++k) s->items[static_cast<size_t>(k)]->selected = true;
        } else if (ctrl) {
            s->items[static_cast<size_t>(i)]->selected = !s->items[static_cast<size_t>(i)]->selected;
            s->anchor = i;
        } else {
            for (auto& it : s->items) it->selected = false;
            s->items[static_cast<size_t>(i)]->selected = true;
            s->anchor = i;
        }
    } else if (st & LBS_MULTIPLESEL) {
        // Clicks and Space pass toggle_multiple as true. Arrow keys and type-ahead pass false, so
        // in this mode they move the caret without touching the selection.
        if (toggle_multiple) s->items[static_cast<size_t>(i)]->selected = !s->items[static_cast<size_t>(i)]->selected;
    } else {
        s->current = i;
    }
    s->caret = i;
    show_row(h, s, i);
    InvalidateRect(h, nullptr, FALSE);
}

// Looks at y only and always returns a clamped row, with *outside telling whether a row was really
// hit. With top 3 and rows of 16, y = 40 gives 3 + 2 = 5. An empty list gives 0 and outside.
int row_at(HWND h, const listbox_state* s, int y, bool* outside) {
    RECT c;
    GetClientRect(h, &c);
    // Negative y needs its own case: integer division rounds toward zero, so -5 / 16 would give
    // the top row instead of the one above it. That row, and rows past the bottom, let a drag out
    // of the window scroll the list through select_at.
    int row = s->top + (y < 0 ? -1 : y / s->item_height);
    *outside = y < 0 || y >= c.bottom || row >= count(s);
    return std::clamp(row, 0, std::max(0, count(s) - 1));
}

// Searches the rows after start, wraps round and tries start itself last: start 2 among 5 rows
// tries 3, 4, 0, 1, 2. A start out of range, such as -1, begins at the first row.
int find(const listbox_state* s, intptr_t start, const char* text, bool exact) {
    if (!text || s->items.empty()) return LB_ERR;
    std::string key = text;
    int n = count(s);
    int from = (start < 0 || start >= n) ? 0 : static_cast<int>(start) + 1;
    for (int k = 0; k < n; ++k) {
        const std::string& t = s->items[static_cast<size_t>((from + k) % n)]->text;
        if (exact ? compare_folded(t, key) == 0 : starts_folded(t, key)) return (from + k) % n;
    }
    return LB_ERR;
}

// Puts the text exactly where asked without regard to LBS_SORT; a position that is negative or
// past the end appends.
int insert(HWND h, listbox_state* s, intptr_t at, const char* text) {
    if (!text) return LB_ERR;
    int n = count(s);
    if (at < 0 || at > n) at = n;
    s->items.insert(s->items.begin() + at, std::unique_ptr<item>(new item{text, 0, false}));
    int i = static_cast<int>(at);
    // A selected row at or after the insertion point has moved down by one, so the index follows
    // it: with current 3, an insert at 3 makes it 4.
    if (s->current >= i) ++s->current;
    if (s->caret > i && s->caret < n) ++s->caret;
    // top itself is not meant to change here; the call gives the scroll bar the new row count.
    set_top(h, s, s->top);
    InvalidateRect(h, nullptr, FALSE);
    return i;
}

int add(HWND h, listbox_state* s, const char* text) {
    if (!text) return LB_ERR;
    if (!(style_of(h) & LBS_SORT)) return insert(h, s, -1, text);
    std::string key = text;
    // The binary search relies on the rows already being in compare_folded order. upper_bound puts
    // a text after its equals, so adding "B" to "a", "b", "c" gives index 2 and equal texts keep
    // the order they were added in.
    auto at = std::upper_bound(s->items.begin(), s->items.end(), key,
                               [](const std::string& k, const std::unique_ptr<item>& it) { return compare_folded(k, it->text) < 0; });
    return insert(h, s, at - s->items.begin(), text);
}

// Works out a target row from the caret, clamps it and lets select_at apply the mode's rules.
void key_down(HWND h, listbox_state* s, int vk) {
    if (s->items.empty()) return;
    int to = s->caret, page = page_of(h, s);
    switch (vk) {
    case VK_UP: to -= 1; break;
    case VK_DOWN: to += 1; break;
    // A page move is one row short of a page, so one row stays in view as a reference: from caret
    // 3 with a page of 6, Page Down goes to 8.
    case VK_PRIOR: to -= page - 1; break;
    case VK_NEXT: to += page - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count(s) - 1; break;
    case VK_SPACE:
        if (!(style_of(h) & LBS_MULTIPLESEL)) return;
        break;
    default:
        return;
    }
    to = std::clamp(to, 0, count(s) - 1);
    // The selection is compared before and after, so a key that moves only the caret, or that is
    // stopped at either end, sends no LBN_SELCHANGE.
    auto before = selection_of(s);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    select_at(h, s, to, shift, false, vk == VK_SPACE);
    // In a single-selection list the anchor simply follows the keys; the extended mode leaves it
    // to select_at.
    if (!(style_of(h) & LBS_MULTIPLESEL) && (style_of(h) & LBS_EXTENDEDSEL) == 0) s->anchor = to;
    if (selection_of(s) != before) notify(h, LBN_SELCHANGE);
}

void paint(HWND h, listbox_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    HBRUSH brush = control_colours(h, dc, WM_CTLCOLORLISTBOX);
    // The whole client is filled here because WM_ERASEBKGND erases nothing.
    FillRect(dc, &c, brush);
    bool enabled = IsWindowEnabled(h) != FALSE;
    // SetTextColor returns the colour it replaces, so this call reads the one the DC held after
    // control_colours. The 0 it sets is overwritten for each row drawn.
    COLORREF text = SetTextColor(dc, 0);
    if (!enabled) text = GetSysColor(COLOR_GRAYTEXT);
    SetBkMode(dc, TRANSPARENT);
    for (int i = s->top; i < count(s); ++i) {
        int y = (i - s->top) * s->item_height;
        // Stops at the first row wholly below the client; a row that is partly visible is still
        // drawn.
        if (y >= c.bottom) break;
        const item& it = *s->items[static_cast<size_t>(i)];
        RECT row{c.left, y, c.right, y + s->item_height};
        bool selected = multiple(h) ? it.selected : i == s->current;
        if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        TextOut(dc, 2 - s->scroll_x, y, it.text.data(), static_cast<int>(it.text.size()));
        if (s->focused && i == s->caret)
            draw_focus_frame(dc, row, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

LRESULT data_message(HWND h, listbox_state* s, UINT m, WPARAM w, LPARAM l) {
    intptr_t i = static_cast<intptr_t>(w);
    switch (m) {
    case LB_ADDSTRING:
        return add(h, s, reinterpret_cast<const char*>(l));
    case LB_INSERTSTRING:
        return insert(h, s, i, reinterpret_cast<const char*>(l));
    case LB_DELETESTRING:
        if (!in_range(s, i)) return LB_ERR;
        s->items.erase(s->items.begin() + i);
        // Deleting the selected row leaves no selection, while deleting one before it shifts the
        // index: with current 4, removing row 2 gives 3.
        if (s->current == i) s->current = -1;
        else if (s->current > i) --s->current;
        // Keeps the caret on a row when the last one goes, or at 0 once the list is empty.
        if (s->caret >= count(s)) s->caret = std::max(0, count(s) - 1);
        set_top(h, s, s->top);
        InvalidateRect(h, nullptr, FALSE);
        return count(s);
    case LB_RESETCONTENT:
        s->items.clear();
        s->current = -1;
        s->caret = s->anchor = 0;
        set_top(h, s, 0);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case LB_GETCOUNT:
        return count(s);
    case LB_GETTEXT:
        if (!in_range(s, i) || !l) return LB_ERR;
        // Copies the terminating null as well, and the message carries no buffer size, so the
        // caller's buffer must hold at least LB_GETTEXTLEN + 1 bytes.
        std::memcpy(reinterpret_cast<char*>(l), s->items[static_cast<size_t>(i)]->text.c_str(),
                    s->items[static_cast<size_t>(i)]->text.size() + 1);
        return static_cast<LRESULT>(s->items[static_cast<size_t>(i)]->text.size());
    case LB_GETTEXTLEN:
        return in_range(s, i) ? static_cast<LRESULT>(s->items[static_cast<size_t>(i)]->text.size()) : LRESULT{LB_ERR};
    case LB_GETITEMDATA:
        // Item data equal to LB_ERR can't be told from a bad index by the return value.
        return in_range(s, i) ? s->items[static_cast<size_t>(i)]->data : LRESULT{LB_ERR};
    case LB_SETITEMDATA:
        if (!in_range(s, i)) return LB_ERR;
        s->items[static_cast<size_t>(i)]->data = l;
        return LB_OKAY;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return find(s, i, reinterpret_cast<const char*>(l), m == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        if (multiple(h)) return LB_ERR;
        int at = find(s, i, reinterpret_cast<const char*>(l), false);
        if (at == LB_ERR) return LB_ERR;
        s->current = s->caret = at;
        show_row(h, s, at);
        InvalidateRect(h, nullptr, FALSE);
        return at;
    }
    default:
        return LB_ERR;
    }
}

LRESULT selection_message(HWND h, listbox_state* s, UINT m, WPARAM w, LPARAM l) {
    intptr_t i = static_cast<intptr_t>(w);
    switch (m) {
    case LB_SETCURSEL:
        if (multiple(h)) return LB_ERR;
        // An index of -1 clears the selection. LB_ERR is the normal answer here, not a sign of
        // failure.
        if (i == -1) {
            s->current = -1;
            InvalidateRect(h, nullptr, FALSE);
            return LB_ERR;
        }
        if (!in_range(s, i)) return LB_ERR;
        s->current = s->caret = static_cast<int>(i);
        show_row(h, s, s->current);
        InvalidateRect(h, nullptr, FALSE);
        return s->current;
    case LB_GETCURSEL:
        // The modes with several selected rows have no single current one, so the caret row is
        // returned, or LB_ERR when the list is empty.
        return multiple(h) ? (s->items.empty() ? LB_ERR : s->caret) : s->current;
    case LB_SETSEL: {
        if (!multiple(h)) return LB_ERR;
        // LB_SETSEL has its row in lParam and the new state in wParam, the other way round from
        // its neighbours, so i isn't used. A row of -1 means every row.
        if (l == -1) {
            for (auto& it : s->items) it->selected = w != 0;
        } else {
            if (!in_range(s, l)) return LB_ERR;
            s->items[static_cast<size_t>(l)]->selected = w != 0;
        }
        InvalidateRect(h, nullptr, FALSE);
        return LB_OKAY;
    }
    case LB_SELITEMRANGE: {
        if (!multiple(h)) return LB_ERR;
        // First and last row come packed in the low and high words and are cut to the rows that
        // exist: 3 to 20 in a list of 10 changes 3 to 9. If the first is greater than the last,
        // nothing changes.
        int a = std::max(0, static_cast<int>(LOWORD(l))), b = std::min(count(s) - 1, static_cast<int>(HIWORD(l)));
        for (int k = a; k <= b; ++k) s->items[static_cast<size_t>(k)]->selected = w != 0;
        InvalidateRect(h, nullptr, FALSE);
        return LB_OKAY;
    }
    case LB_GETSEL:
        if (!in_range(s, i)) return LB_ERR;
        return multiple(h) ? s->items[static_cast<size_t>(i)]->selected : i == s->current;
    case LB_GETSELCOUNT: {
        if (!multiple(h)) return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const std::unique_ptr<item>& it) { return it->selected; });
    }
    case LB_GETSELITEMS: {
        if (!multiple(h) || !l) return LB_ERR;
        auto* out = reinterpret_cast<int*>(l);
        int n = 0;
        // wParam is the capacity of the caller's array in ints; rows beyond it are left out and
        // the return value is the number written.
        for (int k = 0; k < count(s) && n < static_cast<int>(w); ++k)
            if (s->items[static_cast<size_t>(k)]->selected) out[n++] = k;
        return n;
    }
    case LB_GETCARETINDEX:
        return s->caret;
    case LB_SETCARETINDEX:
        if (!in_range(s, i)) return LB_ERR;
        s->caret = static_cast<int>(i);
        show_row(h, s, s->caret);
        InvalidateRect(h, nullptr, FALSE);
        return LB_OKAY;
    case LB_GETANCHORINDEX:
        return s->anchor;
    case LB_SETANCHORINDEX:
        if (!in_range(s, i)) return LB_ERR;
        s->anchor = static_cast<int>(i);
        return LB_OKAY;
    default:
        return LB_ERR;
    }
}

LRESULT view_message(HWND h, listbox_state* s, UINT m, WPARAM w, LPARAM l) {
    intptr_t i = static_cast<intptr_t>(w);
    switch (m) {
    case LB_GETTOPINDEX:
        return s->top;
    case LB_SETTOPINDEX:
        // Index 0 is accepted for an empty list, so resetting the view needs no check of the
        // count.
        if (!in_range(s, i) && !(i == 0 && s->items.empty())) return LB_ERR;
        set_top(h, s, static_cast<int>(i));
        return LB_OKAY;
    case LB_GETITEMRECT: {
        if (!l || (!in_range(s, i) && !(i == 0 && s->items.empty()))) return LB_ERR;
        RECT c;
        GetClientRect(h, &c);
        // The rectangle is relative to the view, and rows above it get negative coordinates: row 1
        // with top 3 and rows of 16 starts at -32.
        int y = (static_cast<int>(i) - s->top) * s->item_height;
        *reinterpret_cast<RECT*>(l) = RECT{0, y, c.right, y + s->item_height};
        return LB_OKAY;
    }
    case LB_ITEMFROMPOINT: {
        bool outside = false;
        int row = row_at(h, s, GET_Y_LPARAM(l), &outside);
        RECT c;
        GetClientRect(h, &c);
        int x = GET_X_LPARAM(l);
        // row_at ignores x, so the sides are tested here. The row in the low word is the nearest
        // one even when the high word says outside.
        if (x < 0 || x >= c.right || s->items.empty()) outside = true;
        return MAKELPARAM(row, outside ? 1 : 0);
    }
    case LB_GETITEMHEIGHT:
        return s->item_height;
    case LB_SETITEMHEIGHT:
        if (LOWORD(l) == 0 || LOWORD(l) > 255) return LB_ERR;
        s->item_height = LOWORD(l);
        InvalidateRect(h, nullptr, FALSE);
        return LB_OKAY;
    case LB_GETHORIZONTALEXTENT:
        return s->extent;
    case LB_SETHORIZONTALEXTENT:
        s->extent = static_cast<int>(w);
        // The extent is the bar's range and the client width its page: an extent of 500 in a
        // client 200 wide gives 0 to 499 with a page of 200. The bar's position goes back to 0.
        if (s->hbar) {
            RECT c;
            GetClientRect(h, &c);
            UINT keep = (style_of(h) & LBS_DISABLENOSCROLL) ? UINT{SIF_DISABLENOSCROLL} : 0u;
            SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | keep, 0, std::max(0, s->extent - 1),
                          static_cast<UINT>(c.right), 0, 0};
            SetScrollInfo(h, SB_HORZ, &si, TRUE);
        }
        return 0;
    default:
        return LB_ERR;
    }
}

}  // namespace

// Sorts messages into those about rows, selection and view, and handles window and input messages
// itself. Any call that can run other handlers, such as SetFocus or a resize, may end the state,
// so s is fetched again after it before further use.
LRESULT listbox_base_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<listbox_state>(h, m, w, l, &life)) return life;
    listbox_state* s = state_of<listbox_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    // Measuring here guarantees a nonzero height for everything below. WM_GETFONT is left out so
    // that asking this window for its font during the measuring can't start another one.
    if (!s->item_height && m != WM_GETFONT) s->item_height = font_height(h);
    // The row messages are taken as a range of numbers, and the four selection messages that lie
    // inside it are let through to the switch. Any other number in the range that data_message
    // doesn't know gets LB_ERR, not DefWindowProc.
    if (m >= LB_ADDSTRING && m <= LB_SELECTSTRING && m != LB_SETSEL && m != LB_SETCURSEL && m != LB_GETSEL &&
        m != LB_GETCURSEL)
        return data_message(h, s, m, w, l);
    if (m == LB_FINDSTRING || m == LB_FINDSTRINGEXACT || m == LB_GETITEMDATA || m == LB_SETITEMDATA)
        return data_message(h, s, m, w, l);
    switch (m) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
        s->vbar = cs && (cs->style & WS_VSCROLL);
        s->hbar = cs && (cs->style & WS_HSCROLL);
        fit_height(h, s);
        if ((s = state_of<listbox_state>(h)) && s->item_height) set_top(h, s, s->top);
        return 0;
    }
    case WM_SETFONT: {
        // DefWindowProc gets the font message first, and only then does fit_height measure.
        LRESULT r = DefWindowProc(h, m, w, l);
        if ((s = state_of<listbox_state>(h))) fit_height(h, s);
        InvalidateRect(h, nullptr, FALSE);
        return r;
    }
    case WM_SIZE:
        // A new height changes the page, so top is clamped again; a window that grew at the end of
        // the list may need an earlier top row.
        if (s->item_height) set_top(h, s, s->top);
        return DefWindowProc(h, m, w, l);
    case WM_GETDLGCODE:
        // Asks a dialog to leave arrow keys and characters to the list, which key_down and the
        // type-ahead depend on.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = m == WM_SETFOCUS;
        InvalidateRect(h, nullptr, FALSE);
        notify(h, m == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != h) SetFocus(h);
        if (!(s = state_of<listbox_state>(h)) || s->items.empty()) return 0;
        bool outside = false;
        int row = row_at(h, s, GET_Y_LPARAM(l), &outside);
        if (outside) return 0;
        auto before = selection_of(s);
        select_at(h, s, row, (w & MK_SHIFT) != 0, (w & MK_CONTROL) != 0, true);
        // Only remembers that the selection changed. LBN_SELCHANGE waits for the button's release,
        // so a drag across many rows sends one notification.
        s->changed_by_user = selection_of(s) != before;
        s->tracking = true;
        SetCapture(h);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Dragging moves the selection only in a single-selection list; in the other modes the
        // press alone decides.
        if (!s->tracking || multiple(h)) return 0;
        bool outside = false;
        int row = row_at(h, s, GET_Y_LPARAM(l), &outside);
        if (row != s->current) {
            select_at(h, s, row, false, false, false);
            s->changed_by_user = true;
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (!s->tracking) return 0;
        // Releasing the capture sends WM_CAPTURECHANGED, and that handler clears tracking, so it
        // isn't cleared here.
        ReleaseCapture();
        if ((s = state_of<listbox_state>(h)) && s->changed_by_user) {
            // Cleared before the parent is told, because its handler may destroy the list and s
            // must not be touched afterwards.
            s->changed_by_user = false;
            notify(h, LBN_SELCHANGE);
        }
        return 0;
    case WM_CAPTURECHANGED:
        s->tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK: {
        bool outside = false;
        row_at(h, s, GET_Y_LPARAM(l), &outside);
        if (!outside) notify(h, LBN_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN:
        key_down(h, s, static_cast<int>(w));
        return 0;
    case WM_CHAR: {
        // Type-ahead: the next row that starts with the letter.
        if (w < 32 || s->items.empty()) return 0;
        std::string key(1, static_cast<char>(w & 0xFF));
        // Starting after the caret lets a repeated letter step through its matches: with "Ada",
        // "Alan", "Bo" and the caret on 0, "a" goes to 1 and then back to 0.
        int at = find(s, s->caret, key.c_str(), false);
        if (at == LB_ERR) return 0;
        auto before = selection_of(s);
        select_at(h, s, at, false, false, false);
        if (selection_of(s) != before) notify(h, LBN_SELCHANGE);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The high word is a signed distance, hence the cast. One notch of WHEEL_DELTA moves three
        // rows, up for positive values. Multiplying before dividing lets a third of a notch still
        // move one row.
        set_top(h, s, s->top - 3 * static_cast<int16_t>(HIWORD(w)) / WHEEL_DELTA);
        return 0;
    case WM_VSCROLL: {
        const int to = scrolled_top(w, s->top, page_of(h, s), count(s));
        if (to >= 0) set_top(h, s, to);
        return 0;
    }
    case LB_SETCURSEL:
    case LB_GETCURSEL:
    case LB_SETSEL:
    case LB_GETSEL:
    case LB_SELITEMRANGE:
    case LB_GETSELCOUNT:
    case LB_GETSELITEMS:
    case LB_GETCARETINDEX:
    case LB_SETCARETINDEX:
    case LB_GETANCHORINDEX:
    case LB_SETANCHORINDEX:
        return selection_message(h, s, m, w, l);
    case LB_GETTOPINDEX:
    case LB_SETTOPINDEX:
    case LB_GETITEMRECT:
    case LB_ITEMFROMPOINT:
    case LB_GETITEMHEIGHT:
    case LB_SETITEMHEIGHT:
    case LB_GETHORIZONTALEXTENT:
    case LB_SETHORIZONTALEXTENT:
        return view_message(h, s, m, w, l);
    default:
        return DefWindowProc(h, m, w, l);
    }
}

namespace {

// The choice is made for every message, so a list that becomes a drag list later switches handler
// without changing its window procedure.
LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return is_drag_list(h) ? drag_list_proc(h, m, w, l) : listbox_base_proc(h, m, w, l);
}

}  // namespace

WNDPROC listbox_proc() { return proc; }

}  // namespace controls
}  // namespace port
