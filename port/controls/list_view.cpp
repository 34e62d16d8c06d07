// The "SysListView32" class, report form: columns, rows of texts, selected
// and focused states.
#include "port/controls/list_view.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "port/controls/controls_internal.h"
#include "port/controls/image_list.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

struct column {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};
// One item. The vector may be shorter than the list of columns; readers take the missing texts as
// empty.
struct row {
    std::vector<std::string> texts;  // item text first, then sub-items
    // LVIS_ bits: focus and selection, with the overlay number in bits 8 to 11 and the state image
    // in bits 12 to 15.
    UINT state = 0;
    LPARAM data = 0;
    int image = 0;
    // In the icon views: a place the program or Arrange gave, in view
    // coordinates; else the item takes the grid cell of its index.
    bool placed = false;
    // Has a meaning just while placed is true.
    POINT pos{};
};
// All that one list window remembers, shared by the report view and the icon views. The report
// view scrolls by whole rows with top, the icon views by pixels with origin.
struct listview_state {
    std::vector<column> columns;
    std::vector<row> rows;
    int top = 0;
    // Zero until proc fills it in from the font; page_of and row_at divide by it.
    int row_height = 0;
    // Whether the window was created with WS_VSCROLL. It governs the report view's bar; the icon
    // views show bars as they need them.
    bool vbar = false;
    HIMAGELIST images[3];  // LVSIL_NORMAL, SMALL, STATE: the owners' lists
    DWORD ex_style = 0;
    COLORREF background = CLR_DEFAULT, text_background = CLR_DEFAULT;
    // An index, -1 for none. Rows can go away under it, so it is checked with in_range before use.
    int anchor = -1;  // where a Shift click's range starts
    // A press on an item that may become a drag.
    int pressed = -1;
    POINT press{};
    POINT origin{};  // the icon views' scroll position: the view point at the client's (0, 0)
};
// How far, in pixels, a press may wander and still be a click: a move of 4 is a click, one of 5
// starts a drag.
constexpr int drag_box = 4;
constexpr int check_size = 13;

int count(const listview_state* s) { return static_cast<int>(s->rows.size()); }
// Takes the wide type so that a message's parameter is checked before it is narrowed to int.
bool in_range(const listview_state* s, intptr_t i) { return i >= 0 && i < count(s); }
bool is_report(HWND h) { return (style_of(h) & LVS_TYPEMASK) == LVS_REPORT; }

// Zero in the icon views too, so the header test on a mouse press can't match there.
int header_height(HWND h, const listview_state* s) {
    return (style_of(h) & LVS_NOCOLUMNHEADER) || !is_report(h) ? 0 : s->row_height + 4;
}
// Whole rows that fit below the header. With a row height of 16 the header takes 20, and a client
// 200 high gives (200 - 20) / 16 = 11. A tiny window still counts as one row.
int page_of(HWND h, const listview_state* s) {
    RECT c;
    GetClientRect(h, &c);
    return std::max(1, static_cast<int>(c.bottom - c.top - header_height(h, s)) / s->row_height);
}

void set_top(HWND h, listview_state* s, int top) {
    // Keeps the last page full: with 30 rows and 11 to a page, top goes no further than 19.
    // Callers pass the current top again to have it brought back into range after rows or the size
    // changed.
    top = std::clamp(top, 0, std::max(0, count(s) - page_of(h, s)));
    if (top != s->top) {
        s->top = top;
        InvalidateRect(h, nullptr, FALSE);
    }
    if (s->vbar) {
        // Windows lets a bar go as far as maximum - page + 1. Here that is 29 - 11 + 1 = 19, the
        // same limit as for top.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(s) - 1),
                      static_cast<UINT>(page_of(h, s)), s->top, 0};
        SetScrollInfo(h, SB_VERT, &si, TRUE);
    }
}

void icon_ensure_visible(HWND h, listview_state* s, int i);

void ensure_visible(HWND h, listview_state* s, int i) {
    if (!is_report(h)) {
        icon_ensure_visible(h, s, i);
        return;
    }
    if (i < s->top) set_top(h, s, i);
    else if (i >= s->top + page_of(h, s)) set_top(h, s, i - page_of(h, s) + 1);
}

// Sets the states of mask on row i to value; the parent hears of a change.
void change_state(HWND h, listview_state* s, int i, UINT mask, UINT value) {
    row& r = s->rows[static_cast<size_t>(i)];
    const UINT before = r.state;
    // Bits outside mask keep their value. With focus (1) set, mask 2 and value 2 give 1 | 2 = 3.
    const UINT after = (before & ~mask) | (value & mask);
    // A state that stays the same sends nothing, so setting it again can't start a round of
    // notifications.
    if (after == before) return;
    // Stored before the parent is told, so a parent that asks for the item's state gets the new
    // one.
    r.state = after;
    InvalidateRect(h, nullptr, FALSE);
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = after;
    nm.uOldState = before;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r.data;
    // The parent's handler may do anything here, including removing rows or destroying the list. r
    // and s must not be relied on after this call; callers fetch the state again.
    notify_parent_nm(h, &nm.hdr, LVN_ITEMCHANGED);
}

// LVM_SETITEMSTATE: row -1 means every row. A single-selection list keeps
// one selected and every list one focused row.
void set_state(HWND h, listview_state* s, int i, UINT mask, UINT value) {
    if (i < 0) {
        for (int k = 0; k < count(s) && (s = state_of<listview_state>(h)); ++k) change_state(h, s, k, mask, value);
        return;
    }
    for (int k = 0; k < count(s) && (s = state_of<listview_state>(h)); ++k) {
        if (k == i) continue;
        // The other rows give up focus or selection before row i gets it, so the parent hears of
        // the loss first. Just bits that are being set count: taking the focus from row i leaves
        // the others alone.
        UINT drop = 0;
        if ((mask & value & LVIS_FOCUSED)) drop |= LVIS_FOCUSED;
        if ((mask & value & LVIS_SELECTED) && (style_of(h) & LVS_SINGLESEL)) drop |= LVIS_SELECTED;
        if (drop) change_state(h, s, k, drop, 0);
    }
    // Those notifications may have ended the list or removed row i, so both are looked up again.
    if ((s = state_of<listview_state>(h)) && in_range(s, i)) change_state(h, s, i, mask, value);
}

// start itself is left out, so -1 begins with row 0. If both flags are given, one row must have
// both states; with neither, the neighbouring row fits.
int next_item(const listview_state* s, int start, UINT flags) {
    const UINT need = flags & (LVNI_FOCUSED | LVNI_SELECTED);
    auto fits = [&](int i) { return (s->rows[static_cast<size_t>(i)].state & need) == need; };
    if (flags & LVNI_ABOVE) {
        for (int i = start - 1; i >= 0; --i)
            if (fits(i)) return i;
        return -1;
    }
    for (int i = start + 1; i < count(s); ++i)
        if (fits(i)) return i;
    return -1;
}

// Measured with the control's own font, which has to be selected for it, as a fresh DC carries the
// system font.
int text_width(HWND h, const char* text) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, control_font(h));
    SIZE size{};
    GetTextExtentPoint32(dc, text, static_cast<int>(strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return static_cast<int>(size.cx);
}

// max includes the closing zero: "hello" into 4 bytes gives "hel". With no buffer or no room
// nothing is written.
void copy_out(const std::string& text, char* out, int max) {
    if (!out || max <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

int set_item(HWND h, listview_state* s, const LVITEM* item) {
    if (!item || !in_range(s, item->iItem) || item->iSubItem < 0) return FALSE;
    row& r = s->rows[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_TEXT) {
        // Makes room up to the sub-item asked for; the texts in between become empty strings.
        if (r.texts.size() <= static_cast<size_t>(item->iSubItem)) r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
        r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : "";
        InvalidateRect(h, nullptr, FALSE);
    }
    if (item->mask & LVIF_PARAM) r.data = item->lParam;
    if (item->mask & LVIF_IMAGE) r.image = item->iImage;
    // Comes last because it notifies the parent, after which r may no longer refer to a row.
    if (item->mask & LVIF_STATE) set_state(h, s, item->iItem, item->stateMask, item->state);
    return TRUE;
}

int insert_item(HWND h, listview_state* s, const LVITEM* item) {
    if (!item || item->iSubItem != 0) return -1;
    // An index past the end appends: 100 in a list of 3 rows becomes 3. A negative one inserts at
    // the front.
    int at = std::clamp(item->iItem, 0, count(s));
    row r;
    r.texts.push_back((item->mask & LVIF_TEXT) && item->pszText ? item->pszText : "");
    if (item->mask & LVIF_PARAM) r.data = item->lParam;
    if (item->mask & LVIF_IMAGE) r.image = item->iImage;
    // With check boxes on, a new item begins unchecked, like those present when the style was
    // turned on.
    if (s->ex_style & LVS_EX_CHECKBOXES) r.state |= INDEXTOSTATEIMAGEMASK(1);
    // A sorted list puts the item after those whose text is not greater.
    const DWORD sort = style_of(h) & (LVS_SORTASCENDING | LVS_SORTDESCENDING);
    // The sort style overrides the index asked for. Ascending, "b" put into "a", "c" stops at "c"
    // and gets index 1. An equal text is passed over, so items with the same text stay in order of
    // arrival.
    if (sort) {
        at = 0;
        while (at < count(s)) {
            const int c = compare_folded(s->rows[static_cast<size_t>(at)].texts[0], r.texts[0]);
            if ((sort & LVS_SORTASCENDING) ? c > 0 : c < 0) break;
            ++at;
        }
    }
    s->rows.insert(s->rows.begin() + at, r);
    // The row has to be in the list first, since set_state works on indices and tells the parent.
    if (item->mask & LVIF_STATE) set_state(h, s, at, item->stateMask, item->state);
    if ((s = state_of<listview_state>(h))) set_top(h, s, s->top);
    InvalidateRect(h, nullptr, FALSE);
    return at;
}

// ---- the icon views (LVS_ICON, LVS_SMALLICON, LVS_LIST) ----

SIZE picture_size(const listview_state* s, bool large) {
    const HIMAGELIST l = s->images[large ? LVSIL_NORMAL : LVSIL_SMALL];
    // These sizes stand when there is no list, or when its handle has gone stale, because
    // ImageList_GetIconSize then leaves them untouched.
    int cx = large ? 32 : 16, cy = cx;
    if (l) ImageList_GetIconSize(l, &cx, &cy);
    return SIZE{cx, cy};
}

int text_width(HWND h, const char* text);

// One grid cell of the view.
SIZE cell_size(HWND h, const listview_state* s) {
    const DWORD view = style_of(h) & LVS_TYPEMASK;
    const int line = font_height(h);
    if (view == LVS_ICON) {
        const SIZE p = picture_size(s, true);
        // Picture, gaps and two lines of label. A 32 by 32 picture with a line height of 16 gives
        // max(32 + 24, 76) = 76 wide and 32 + 8 + 32 + 6 = 78 high.
        return SIZE{std::max<int>(p.cx + 24, 76), p.cy + 8 + 2 * line + 6};
    }
    const SIZE p = picture_size(s, false);
    const int height = std::max<int>(p.cy, line) + 4;
    if (view == LVS_SMALLICON) return SIZE{p.cx + 4 + 100, height};
    int widest = 0;
    // LVS_LIST has columns of one width, set by the longest label. This measures the label of each
    // row, so the result is worth keeping for the length of a loop.
    for (const row& r : s->rows) widest = std::max(widest, text_width(h, r.texts[0].c_str()));
    return SIZE{p.cx + 4 + widest + 12, height};
}

// The view point of grid cell k: rows across for the icon views, columns down for the list.
POINT cell_origin(HWND h, int k, SIZE cell) {
    RECT c;
    GetClientRect(h, &c);
    if ((style_of(h) & LVS_TYPEMASK) == LVS_LIST) {
        // Filled downwards first. A client 200 high with cells of 20 holds 10, so item 23 is in
        // column 2, row 3. The lower bound of 1 avoids dividing by zero in a very low window.
        const int down = std::max(1, static_cast<int>(c.bottom) / static_cast<int>(cell.cy));
        return POINT{(k / down) * cell.cx, (k % down) * cell.cy};
    }
    // Filled across first. A client 400 wide with cells of 76 holds 5, so item 7 is in column 2 of
    // row 1, at x 152.
    const int across = std::max(1, static_cast<int>(c.right) / static_cast<int>(cell.cx));
    return POINT{(k % across) * cell.cx, (k / across) * cell.cy};
}

// The cell's size is worked out once by callers that go over every item
// (the list view's depends on every label).
POINT item_position(HWND h, const listview_state* s, int i, SIZE cell) {
    const row& r = s->rows[static_cast<size_t>(i)];
    // An item without a place of its own follows its index and the client's size, so it moves when
    // the window is resized or an earlier item goes.
    return r.placed ? r.pos : cell_origin(h, i, cell);
}
POINT item_position(HWND h, const listview_state* s, int i) { return item_position(h, s, i, cell_size(h, s)); }

// An item's rectangle in client coordinates: LVIR_BOUNDS the cell,
// LVIR_ICON its picture, LVIR_LABEL its text.
RECT icon_item_rect(HWND h, const listview_state* s, int i, int code, SIZE cell) {
    const POINT p = item_position(h, s, i, cell);
    // View coordinates less the scroll position give client coordinates.
    const int x = static_cast<int>(p.x - s->origin.x), y = static_cast<int>(p.y - s->origin.y);
    RECT bounds{x, y, x + cell.cx, y + cell.cy};
    if (code == LVIR_BOUNDS) return bounds;
    if ((style_of(h) & LVS_TYPEMASK) == LVS_ICON) {
        const SIZE pic = picture_size(s, true);
        // Centred in the cell: 76 wide with a picture of 32 leaves 22 on either side.
        const int left = x + static_cast<int>(cell.cx - pic.cx) / 2;
        if (code == LVIR_ICON) return RECT{left, y + 4, left + pic.cx, y + 4 + pic.cy};
        return RECT{x + 2, y + 8 + pic.cy, x + cell.cx - 2, y + 8 + pic.cy + 2 * font_height(h)};
    }
    const SIZE pic = picture_size(s, false);
    const int top = y + static_cast<int>(cell.cy - pic.cy) / 2;
    if (code == LVIR_ICON) return RECT{x + 2, top, x + 2 + pic.cx, top + pic.cy};
    return RECT{x + 4 + pic.cx, y, x + cell.cx, y + cell.cy};
}
RECT icon_item_rect(HWND h, const listview_state* s, int i, int code) {
    return icon_item_rect(h, s, i, code, cell_size(h, s));
}

// The item under a client point, the last drawn (topmost) first; -1 for none.
int icon_at(HWND h, const listview_state* s, POINT p) {
    const SIZE cell = cell_size(h, s);
    // paint_icons draws in rising order, so where placed items overlap the highest index is on top
    // and is found first here.
    for (int i = count(s) - 1; i >= 0; --i) {
        RECT r = icon_item_rect(h, s, i, LVIR_BOUNDS, cell);
        if (PtInRect(&r, p)) return i;
    }
    return -1;
}

// Every item's bounds together, in view coordinates.
RECT view_rect(HWND h, const listview_state* s) {
    RECT all{0, 0, 0, 0};
    const SIZE cell = cell_size(h, s);
    for (int i = 0; i < count(s); ++i) {
        RECT r = icon_item_rect(h, s, i, LVIR_BOUNDS, cell);
        // icon_item_rect answers in client coordinates; adding the origin gives the view's back,
        // independent of scrolling.
        OffsetRect(&r, s->origin.x, s->origin.y);
        if (i == 0) all = r;
        else UnionRect(&all, &all, &r);
    }
    return all;
}

// Limits a scroll position to the items' extent, joined with the view's own corner. Items from -50
// to 500 in a client 200 wide allow -50 to 300. The lower limit is at most 0 and the upper at
// least 0, so they can't cross, which std::clamp requires.
POINT clamped_origin(const RECT& c, const RECT& v, POINT to) {
    to.x = std::clamp<LONG>(to.x, std::min<LONG>(0, v.left), std::max<LONG>(0, v.right - c.right));
    to.y = std::clamp<LONG>(to.y, std::min<LONG>(0, v.top), std::max<LONG>(0, v.bottom - c.bottom));
    return to;
}

// The icon views' window bars: the view beside the client, shown while
// some of it is out of sight. A bar narrows the client, which may move the
// cells and call for the other bar: a few rounds settle it.
void icon_bars(HWND h, listview_state* s) {
    if (is_report(h)) return;
    for (int round = 0; round < 3; ++round) {
        RECT c;
        GetClientRect(h, &c);
        const RECT v = view_rect(h, s);
        const POINT o = clamped_origin(c, v, s->origin);
        if (o.x != s->origin.x || o.y != s->origin.y) {
            s->origin = o;
            InvalidateRect(h, nullptr, TRUE);
        }
        // The upper end of a bar's range is inclusive, hence the - 1. For items up to 500 and a
        // client of 200, the range ends at 499 with a page of 200, so the last position is 499 -
        // 200 + 1 = 300, as in clamped_origin.
        SCROLLINFO across{sizeof across, SIF_RANGE | SIF_PAGE | SIF_POS, std::min<int>(0, v.left),
                          std::max<int>(v.right, c.right) - 1, static_cast<UINT>(std::max<LONG>(1, c.right)), o.x, 0};
        SCROLLINFO down{sizeof down, SIF_RANGE | SIF_PAGE | SIF_POS, std::min<int>(0, v.top),
                        std::max<int>(v.bottom, c.bottom) - 1, static_cast<UINT>(std::max<LONG>(1, c.bottom)), o.y, 0};
        SetScrollInfo(h, SB_HORZ, &across, TRUE);
        SetScrollInfo(h, SB_VERT, &down, TRUE);
        RECT after;
        GetClientRect(h, &after);
        // The bars left the client as it was, so the measurements above still hold and no further
        // round is needed.
        if (EqualRect(&after, &c)) return;
    }
}

void set_origin(HWND h, listview_state* s, POINT to) {
    RECT c;
    GetClientRect(h, &c);
    to = clamped_origin(c, view_rect(h, s), to);
    if (to.x != s->origin.x || to.y != s->origin.y) {
        s->origin = to;
        InvalidateRect(h, nullptr, TRUE);
    }
    // Called even when the origin stays, since the items or the client may have changed since the
    // bars were last set.
    icon_bars(h, s);
}

// An icon view's scroll by a bar's code: a cell per line, a client per page.
void icon_scroll(HWND h, listview_state* s, int bar, WPARAM code) {
    RECT c;
    GetClientRect(h, &c);
    const SIZE cell = cell_size(h, s);
    const bool down = bar == SB_VERT;
    POINT to = s->origin;
    // A reference to the coordinate this bar moves, so the cases below serve both directions and
    // the other coordinate keeps its value.
    LONG& pos = down ? to.y : to.x;
    const LONG line = down ? cell.cy : cell.cx, page = down ? c.bottom : c.right;
    switch (LOWORD(code)) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    // Simply far beyond either end; set_origin brings it back to the real limit. Half the extreme
    // value leaves room for arithmetic.
    case SB_TOP: pos = std::numeric_limits<int>::min() / 2; break;
    case SB_BOTTOM: pos = std::numeric_limits<int>::max() / 2; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // Asks the bar for the position, because the message carries it in 16 bits only and could
        // not describe a larger view.
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (!GetScrollInfo(h, bar, &si)) return;
        pos = si.nTrackPos;
        break;
    }
    default: return;
    }
    set_origin(h, s, to);
}

void icon_ensure_visible(HWND h, listview_state* s, int i) {
    RECT c;
    GetClientRect(h, &c);
    const RECT r = icon_item_rect(h, s, i, LVIR_BOUNDS);
    POINT to = s->origin;
    // Moves by just the part that sticks out: a right edge at 230 in a client 200 wide adds 30 to
    // the origin.
    if (r.right > c.right) to.x += r.right - c.right;
    if (r.left < 0) to.x += r.left;
    if (r.bottom > c.bottom) to.y += r.bottom - c.bottom;
    if (r.top < 0) to.y += r.top;
    set_origin(h, s, to);
}

// LVA_SNAPTOGRID keeps the items near where they were put. Any other value sends them all back to
// the cell of their index.
void arrange(HWND h, listview_state* s, int how) {
    const SIZE cell = cell_size(h, s);
    for (int i = 0; i < count(s); ++i) {
        row& r = s->rows[static_cast<size_t>(i)];
        if (how == LVA_SNAPTOGRID) {
            if (!r.placed) continue;
            // The nearest cell's corner.
            r.pos.x = std::max<LONG>(0, (r.pos.x + cell.cx / 2) / cell.cx * cell.cx);
            r.pos.y = std::max<LONG>(0, (r.pos.y + cell.cy / 2) / cell.cy * cell.cy);
        } else {
            r.placed = false;
        }
    }
    InvalidateRect(h, nullptr, TRUE);
}

void paint_icons(HWND h, listview_state* s, HDC dc) {
    const bool large = (style_of(h) & LVS_TYPEMASK) == LVS_ICON;
    const HIMAGELIST list = s->images[large ? LVSIL_NORMAL : LVSIL_SMALL];
    // Zero without a list, so the test below then skips the picture for each item.
    const int pictures = list ? ImageList_GetImageCount(list) : 0;
    const bool focused = GetFocus() == h;
    const bool show_always = (style_of(h) & LVS_SHOWSELALWAYS) != 0;
    const SIZE cell = cell_size(h, s);
    for (int i = 0; i < count(s); ++i) {
        const row& it = s->rows[static_cast<size_t>(i)];
        const RECT icon = icon_item_rect(h, s, i, LVIR_ICON, cell);
        if (it.image >= 0 && it.image < pictures)
            ImageList_Draw(list, it.image, dc, icon.left, icon.top, ILD_TRANSPARENT | (it.state & LVIS_OVERLAYMASK));
        RECT label = icon_item_rect(h, s, i, LVIR_LABEL, cell);
        const std::string& text = it.texts[0];
        const UINT format = large ? DT_CENTER | DT_WORDBREAK | DT_NOPREFIX
                                  : DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        // The label's own extent: wrapped under a large icon, one line beside a small one.
        RECT used = label;
        // With DT_CALCRECT this draws nothing and sets used to the size the text needs.
        DrawText(dc, text.data(), static_cast<int>(text.size()), &used, format | DT_CALCRECT);
        if (large) {
            // Centres the extent with 2 pixels to spare on each side. For a label from 2 to 74 and
            // a text 40 wide, left is 2 + 16 - 2 = 16 and right is 16 + 44 = 60. A long text is
            // held to the label's width plus that margin.
            const int w = static_cast<int>(std::min(used.right - used.left, label.right - label.left));
            used.left = label.left + static_cast<int>(label.right - label.left - w) / 2 - 2;
            used.right = used.left + w + 4;
            used.left = std::max(used.left, label.left - 2);
            used.right = std::min(used.right, label.right + 2);
            used.bottom = std::min(used.bottom, label.bottom) + 2;
        } else {
            used.top = label.top;
            used.bottom = label.bottom;
            used.right = std::min(used.right + 4, label.right);
        }
        // A selection is hidden while the focus is elsewhere, unless LVS_SHOWSELALWAYS keeps it,
        // in grey instead of the highlight colour.
        const bool selected = (it.state & LVIS_SELECTED) && (focused || show_always);
        if (selected) FillRect(dc, &used, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        else if (s->text_background != CLR_DEFAULT && s->text_background != CLR_NONE) {
            HBRUSH b = CreateSolidBrush(s->text_background);
            FillRect(dc, &used, b);
            DeleteObject(b);
        }
        SetTextColor(dc, GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        // A large label wraps within its measured extent; a small one has the whole label height,
        // in which DT_VCENTER centres it.
        RECT t = large ? used : label;
        if (large) OffsetRect(&t, 0, 1);
        else t.left += 2;
        DrawText(dc, text.data(), static_cast<int>(text.size()), &t, format);
        if (focused && (it.state & LVIS_FOCUSED))
            draw_focus_frame(dc, used, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
}

// The width of the check box and the small picture before an item's text.
int item_indent(const listview_state* s) {
    // Must agree with the steps in draw_item_pictures, or text and picture overlap. Check box and
    // a 16 pixel picture give 13 + 4 + 16 + 2 = 35. A list without images takes no room.
    int indent = 0;
    if (s->ex_style & LVS_EX_CHECKBOXES) indent += check_size + 4;
    int cx = 0, cy = 0;
    if (s->images[LVSIL_SMALL] && ImageList_GetImageCount(s->images[LVSIL_SMALL]) > 0 && ImageList_GetIconSize(s->images[LVSIL_SMALL], &cx, &cy))
        indent += cx + 2;
    return indent;
}

// The check box (state image 1 empty, 2 ticked) and the small picture with its overlay.
void draw_item_pictures(HDC dc, const listview_state* s, const row& it, RECT r) {
    // Starts 2 pixels in and moves on past the box. With check boxes a 16 pixel picture covers 19
    // to 35, and the text, at 4 + 35 = 39, begins after it.
    int x = r.left + 2;
    if (s->ex_style & LVS_EX_CHECKBOXES) {
        const int y = r.top + (static_cast<int>(r.bottom - r.top) - check_size) / 2;
        RECT box{x, y, x + check_size, y + check_size};
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
        // The state image number is in bits 12 to 15: 0x2000 >> 12 = 2 means checked.
        if (((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2) {
            RECT tick{x + 3, y + 3, x + check_size - 3, y + check_size - 3};
            FillRect(dc, &tick, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
        x += check_size + 4;
    }
    const HIMAGELIST small = s->images[LVSIL_SMALL];
    if (small && ImageList_GetImageCount(small) > 0 && it.image >= 0 && it.image < ImageList_GetImageCount(small)) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(small, &cx, &cy);
        // The overlay bits are passed on unshifted, because the item's state and the draw style
        // keep the number in the same place.
        ImageList_Draw(small, it.image, dc, x, r.top + (static_cast<int>(r.bottom - r.top) - cy) / 2,
                       ILD_TRANSPARENT | (it.state & LVIS_OVERLAYMASK));
    }
}

RECT row_rect(HWND h, const listview_state* s, int i) {
    RECT c;
    GetClientRect(h, &c);
    int width = 0;
    // A row is as wide as the columns together, not as the window, and so is its highlight.
    for (const column& col : s->columns) width += col.width;
    // With a header of 20, top 5 and rows of 16, row 7 starts at 20 + 2 * 16 = 52. A row scrolled
    // off the top gets a smaller y than the header's end.
    const int y = header_height(h, s) + (i - s->top) * s->row_height;
    return RECT{0, y, width, y + s->row_height};
}

// The row under a client point; -1 for none.
int row_at(HWND h, const listview_state* s, int y) {
    const int top = header_height(h, s);
    // Tested first, since the division below rounds towards zero and would take a point just above
    // the rows for the first one.
    if (y < top) return -1;
    const int i = s->top + (y - top) / s->row_height;
    return in_range(s, i) ? i : -1;
}

void paint(HWND h, listview_state* s) {
    // Items come and go without a word to the bars: they catch up here.
    icon_bars(h, s);
    // Setting the bars can resize the client and so send messages to this window; the state is
    // fetched again before it is used.
    if (!(s = state_of<listview_state>(h))) return;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    // CLR_NONE leaves what is under the list.
    if (s->background == CLR_DEFAULT) {
        FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
    } else if (s->background != CLR_NONE) {
        HBRUSH b = CreateSolidBrush(s->background);
        FillRect(dc, &c, b);
        DeleteObject(b);
    }
    // Otherwise each text would be drawn on a box in the DC's background colour, over the
    // highlight or the row's own colour.
    SetBkMode(dc, TRANSPARENT);
    if (!is_report(h)) {
        // The icon views share the background and font set up above, and must leave through the
        // same restoring of the font and EndPaint.
        paint_icons(h, s, dc);
        SelectObject(dc, old_font);
        EndPaint(h, &ps);
        return;
    }
    const int indent = item_indent(s);
    const bool focused = GetFocus() == h;
    const bool show_always = (style_of(h) & LVS_SHOWSELALWAYS) != 0;
    const int head = header_height(h, s);
    if (head) {
        int x = 0;
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        for (const column& col : s->columns) {
            RECT cell{x, 0, x + col.width, head};
            FillRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &cell, EDGE_RAISED, BF_RECT);
            RECT text{x + 4, 2, x + col.width - 4, head - 2};
            DrawText(dc, col.text.data(), static_cast<int>(col.text.size()), &text,
                     DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
            x += col.width;
        }
    }
    // Begins at the first visible row and stops at the client's bottom. A last row that is cut off
    // is painted too, though page_of does not count it.
    for (int i = s->top; i < count(s); ++i) {
        RECT r = row_rect(h, s, i);
        if (r.top >= c.bottom) break;
        const row& it = s->rows[static_cast<size_t>(i)];
        const bool selected = (it.state & LVIS_SELECTED) && (focused || show_always);
        if (selected) FillRect(dc, &r, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        draw_item_pictures(dc, s, it, r);
        int x = 0;
        for (size_t k = 0; k < s->columns.size(); ++k) {
            const int w = s->columns[k].width;
            // A row may have fewer texts than there are columns; the rest of its cells stay blank.
            if (k < it.texts.size()) {
                // Check box and picture stand in the first column, so just its text is moved to
                // the right.
                RECT cell{x + 4 + (k == 0 ? indent : 0), r.top, x + w - 4, r.bottom};
                // A selected row keeps its highlight unbroken, without the text background on top.
                if (s->text_background != CLR_DEFAULT && s->text_background != CLR_NONE && !selected) {
                    HBRUSH b = CreateSolidBrush(s->text_background);
                    FillRect(dc, &cell, b);
                    DeleteObject(b);
                }
                DrawText(dc, it.texts[k].data(), static_cast<int>(it.texts[k].size()), &cell,
                         DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
            }
            x += w;
        }
        if (focused && (it.state & LVIS_FOCUSED))
            draw_focus_frame(dc, r, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

// Tells the parent of a click, a double click or Enter. i is -1 when no item was concerned, and
// the answer is the parent's.
LRESULT notify_activate(HWND h, UINT code, int i) {
    NMITEMACTIVATE nm{};
    nm.iItem = i;
    return notify_parent_nm(h, &nm.hdr, code);
}

// Focus and selection move to row i (the user's doing).
void choose(HWND h, listview_state* s, int i) {
    // Goes through set_state, so the previous focused row loses the focus, and in a
    // single-selection list the selected one its selection.
    set_state(h, s, i, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    if ((s = state_of<listview_state>(h))) ensure_visible(h, s, i);
}

void click_select(HWND h, listview_state* s, int i, WPARAM keys);

// The keyboard's move to item i: it alone selected, or with Shift the range from the anchor.
void key_select(HWND h, listview_state* s, int i) {
    click_select(h, s, i, (GetKeyState(VK_SHIFT) & 0x8000) ? WPARAM(MK_SHIFT) : WPARAM(0));
}

// The nearest item from item at in an arrow's direction, in its row (Left,
// Right) or its column (Up, Down) of the grid; -1 at the edge.
int grid_neighbour(HWND h, const listview_state* s, int at, int vk) {
    const SIZE cell = cell_size(h, s);
    const POINT from = item_position(h, s, at, cell);
    const bool across = vk == VK_LEFT || vk == VK_RIGHT;
    const int sign = vk == VK_RIGHT || vk == VK_DOWN ? 1 : -1;
    int best = -1;
    long best_distance = 0;
    for (int i = 0; i < count(s); ++i) {
        if (i == at) continue;
        const POINT p = item_position(h, s, i, cell);
        // Positive means in the arrow's direction, for sign turns the axis round for Left and Up.
        const long along = sign * (across ? p.x - from.x : p.y - from.y);
        const long aside = std::labs(across ? p.y - from.y : p.x - from.x);
        // An item less than half a cell off the line counts as on it. In cells of 76 by 78, Right
        // from (0, 0) accepts (76, 0), but (76, 78) is out, as 78 * 2 >= 78.
        if (along <= 0 || aside * 2 >= (across ? cell.cy : cell.cx)) continue;
        // Strictly nearer, so of two items equally far the lower index stays.
        if (best < 0 || along < best_distance) {
            best = i;
            best_distance = along;
        }
    }
    return best;
}

void key_down(HWND h, listview_state* s, int vk) {
    if (vk == VK_RETURN) {
        // Sent for an empty list as well, with item -1, hence ahead of the check for rows.
        notify_activate(h, NM_RETURN, next_item(s, -1, LVNI_FOCUSED));
        return;
    }
    if (s->rows.empty()) return;
    const int at = next_item(s, -1, LVNI_FOCUSED);
    int to = at < 0 ? 0 : at;
    // Arrows follow the places on screen here, not the order of the items. At the edge nothing
    // moves. Without a focused item, Up and Down go on to the switch below, while Left and Right
    // do nothing.
    if (!is_report(h) && at >= 0 && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN)) {
        const int next = grid_neighbour(h, s, at, vk);
        if (next >= 0) key_select(h, s, next);
        return;
    }
    switch (vk) {
    // With no focused row the first arrow lands on row 0 itself instead of stepping past it.
    case VK_UP: to -= at < 0 ? 0 : 1; break;
    case VK_DOWN: to += at < 0 ? 0 : 1; break;
    // One row less than a page, so a row of the old page stays in sight: from row 20 with 11 to a
    // page to row 10.
    case VK_PRIOR: to -= page_of(h, s) - 1; break;
    case VK_NEXT: to += page_of(h, s) - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count(s) - 1; break;
    default: return;
    }
    key_select(h, s, std::clamp(to, 0, count(s) - 1));
}

// A new image list of one image: the item's picture and label as drawn,
// the rest masked; its top-left corner in *at. The caller destroys it.
HIMAGELIST drag_image(HWND h, listview_state* s, intptr_t i, POINT* at) {
    if (!in_range(s, i)) return HIMAGELIST();
    RECT bounds = is_report(h) ? row_rect(h, s, static_cast<int>(i)) : icon_item_rect(h, s, static_cast<int>(i), LVIR_BOUNDS);
    const int w = std::max(1, static_cast<int>(bounds.right - bounds.left));
    const int ht = std::max(1, static_cast<int>(bounds.bottom - bounds.top));
    // Fills what is not part of the picture; ImageList_AddMasked makes exactly this colour
    // transparent afterwards.
    constexpr COLORREF key = RGB(0, 255, 255);
    HDC screen = GetDC(h);
    HBITMAP picture = CreateCompatibleBitmap(screen, w, ht);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(h, screen);
    HGDIOBJ old_bitmap = SelectObject(dc, picture);
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    RECT all{0, 0, w, ht};
    HBRUSH fill = CreateSolidBrush(key);
    FillRect(dc, &all, fill);
    DeleteObject(fill);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const row& it = s->rows[static_cast<size_t>(i)];
    if (is_report(h)) {
        // The text starts where the report view paints it, behind the space for check box and
        // picture, which stays in the key colour.
        RECT text{4 + item_indent(s), 0, w, ht};
        FillRect(dc, &text, GetSysColorBrush(COLOR_WINDOW));
        DrawText(dc, it.texts[0].data(), static_cast<int>(it.texts[0].size()), &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    } else {
        const bool large = (style_of(h) & LVS_TYPEMASK) == LVS_ICON;
        const HIMAGELIST list = s->images[large ? LVSIL_NORMAL : LVSIL_SMALL];
        RECT icon = icon_item_rect(h, s, static_cast<int>(i), LVIR_ICON);
        RECT label = icon_item_rect(h, s, static_cast<int>(i), LVIR_LABEL);
        // From client coordinates to those of the bitmap, whose corner is the item's corner.
        OffsetRect(&icon, -bounds.left, -bounds.top);
        OffsetRect(&label, -bounds.left, -bounds.top);
        if (list && it.image >= 0 && it.image < ImageList_GetImageCount(list))
            ImageList_Draw(list, it.image, dc, icon.left, icon.top, ILD_TRANSPARENT);
        // The label on its own background: smoothed text over the mask colour would keep a fringe of it.
        RECT used = label;
        DrawText(dc, it.texts[0].data(), static_cast<int>(it.texts[0].size()), &used,
                 (large ? DT_CENTER | DT_WORDBREAK : DT_LEFT | DT_SINGLELINE | DT_VCENTER) | DT_NOPREFIX | DT_CALCRECT);
        // The measured rectangle still begins at the label's left edge, while the text is drawn
        // centred, so the background is moved under it.
        if (large) OffsetRect(&used, (label.right - label.left - (used.right - used.left)) / 2, 0);
        used.bottom = std::min(used.bottom, label.bottom);
        used.right = std::min(used.right, label.right);
        FillRect(dc, &used, GetSysColorBrush(COLOR_WINDOW));
        DrawText(dc, it.texts[0].data(), static_cast<int>(it.texts[0].size()), &label,
                 (large ? DT_CENTER | DT_WORDBREAK : DT_LEFT | DT_SINGLELINE | DT_VCENTER) | DT_NOPREFIX);
    }
    SelectObject(dc, old_font);
    // The bitmap must leave the DC before its pixels are read below, because GetDIBits does not
    // accept one that is selected.
    SelectObject(dc, old_bitmap);
    DeleteDC(dc);
    // 24-bit colour keeps the pixels as drawn. An item wider or higher than 4096 is refused here,
    // and the caller gets a null handle.
    HIMAGELIST made = ImageList_Create(w, ht, ILC_COLOR24 | ILC_MASK, 1, 1);
    if (made && ImageList_AddMasked(made, picture, key) < 0) {
        ImageList_Destroy(made);
        made = HIMAGELIST();
    }
    // The image list has its own copy of the pixels, so the bitmap is no longer needed, whether or
    // not that worked.
    DeleteObject(picture);
    if (made && at) *at = POINT{bounds.left, bounds.top};
    return made;
}

void header_click(HWND h, listview_state* s, int x) {
    int left = 0;
    for (size_t k = 0; k < s->columns.size(); ++k) {
        const int right = left + s->columns[k].width;
        // The right edge belongs to the next column: with widths 50 and 80, x 50 is column 1. A
        // column of width 0 can't be hit, and a click behind the last column sends nothing.
        if (x >= left && x < right) {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            nm.iSubItem = static_cast<int>(k);
            notify_parent_nm(h, &nm.hdr, LVN_COLUMNCLICK);
            return;
        }
        left = right;
    }
}

// State image 1 (unchecked) and 2 (checked) swap.
void toggle_check(HWND h, listview_state* s, int i) {
    const UINT now = (s->rows[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    // Calls change_state directly, so focus and selection stay where they are while the parent
    // still learns of the change. An item with no state image yet becomes checked.
    change_state(h, s, i, LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(now == 2 ? 1 : 2));
}

// A click's selection: alone; with Ctrl the item toggles; with Shift the
// range from the anchor is selected and nothing else.
void click_select(HWND h, listview_state* s, int i, WPARAM keys) {
    const bool single = (style_of(h) & LVS_SINGLESEL) != 0;
    if (!single && (keys & MK_SHIFT) && in_range(s, s->anchor)) {
        // The range works in both directions: anchor 5 and a click on 2 select 2 to 5. This branch
        // leaves the anchor alone, so the next Shift click stretches the range from the same row.
        const int a = std::min(s->anchor, i), b = std::max(s->anchor, i);
        for (int k = 0; k < count(s) && (s = state_of<listview_state>(h)); ++k)
            change_state(h, s, k, LVIS_SELECTED, (k >= a && k <= b) ? UINT(LVIS_SELECTED) : UINT(0));
        if ((s = state_of<listview_state>(h))) set_state(h, s, i, LVIS_FOCUSED, LVIS_FOCUSED);
        return;
    }
    if (!single && (keys & MK_CONTROL)) {
        // Read before anything changes, so that the exclusive or below turns the selection of this
        // one item round.
        const UINT now = s->rows[static_cast<size_t>(i)].state & LVIS_SELECTED;
        set_state(h, s, i, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | (now ^ LVIS_SELECTED));
    } else {
        for (int k = 0; k < count(s) && (s = state_of<listview_state>(h)); ++k)
            if (k != i) change_state(h, s, k, LVIS_SELECTED, 0);
        // The item itself comes after the others were deselected, so at no moment does the parent
        // see the old and the new selection together.
        if ((s = state_of<listview_state>(h))) choose(h, s, i);
    }
    // A plain click and a Ctrl click both move the start of the next Shift range here.
    if ((s = state_of<listview_state>(h))) s->anchor = i;
}

// Looks behind start, so -1 covers the whole list, and does not wrap round. Parameter and text can
// be asked for together; the first row that meets either is taken.
int find_item(const listview_state* s, intptr_t start, const LVFINDINFO* f) {
    if (!f) return -1;
    for (int i = static_cast<int>(std::max<intptr_t>(start + 1, 0)); i < count(s); ++i) {
        const row& r = s->rows[static_cast<size_t>(i)];
        if ((f->flags & LVFI_PARAM) && r.data == f->lParam) return i;
        if ((f->flags & LVFI_STRING) && f->psz) {
            const std::string want = f->psz;
            // LVFI_PARTIAL accepts a row whose text begins with the one sought; otherwise the
            // whole text must agree. Both go through the folded comparisons that sorted insertion
            // uses as well.
            if ((f->flags & LVFI_PARTIAL) ? starts_folded(r.texts[0], want) : compare_folded(r.texts[0], want) == 0)
                return i;
        }
    }
    return -1;
}

// The list's own messages beyond the report's items and columns; false for
// a message that is not one of them.
bool view_message(HWND h, listview_state* s, UINT m, WPARAM w, LPARAM l, LRESULT* out) {
    static const char name[] = "list_view";
    switch (m) {
    case LVM_GETBKCOLOR:
        *out = static_cast<LRESULT>(s->background == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->background);
        return true;
    case LVM_SETBKCOLOR:
        s->background = static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, TRUE);
        *out = TRUE;
        return true;
    case LVM_GETTEXTBKCOLOR:
        *out = static_cast<LRESULT>(s->text_background);
        return true;
    case LVM_SETTEXTBKCOLOR:
        s->text_background = static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, TRUE);
        *out = TRUE;
        return true;
    case LVM_GETIMAGELIST:
    case LVM_SETIMAGELIST: {
        // w is used as an index into images, so it is checked against the last of the three kinds
        // first.
        if (w > LVSIL_STATE) {
            log_line(log_level::error, name, "no image list kind %zu", static_cast<size_t>(w));
            *out = 0;
            return true;
        }
        HIMAGELIST& slot = s->images[w];
        *out = static_cast<LRESULT>(slot.id());
        if (m == LVM_SETIMAGELIST) {
            // Only the handle is replaced. The former one was put into the answer above and is not
            // destroyed, as it belongs to the program.
            slot = HIMAGELIST(static_cast<uint32_t>(l));
            InvalidateRect(h, nullptr, TRUE);
        }
        return true;
    }
    case LVM_FINDITEM:
        *out = find_item(s, static_cast<intptr_t>(w), reinterpret_cast<const LVFINDINFO*>(l));
        return true;
    case LVM_SORTITEMS: {
        // The program's function gets the data values of two rows and the value passed with the
        // message, not the rows or their indices.
        auto compare = reinterpret_cast<PFNLVCOMPARE>(l);
        if (!compare) {
            *out = FALSE;
            return true;
        }
        const LPARAM value = static_cast<LPARAM>(w);
        // The keys sorted beside their places, then the rows moved once.
        std::vector<std::pair<LPARAM, size_t>> keys(s->rows.size());
        for (size_t k = 0; k < keys.size(); ++k) keys[k] = {s->rows[k].data, k};
        // Works on the copied keys, so the rows stay in place while the program's function runs.
        // Rows it calls equal keep their order.
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const auto& a, const auto& b) { return compare(a.first, b.first, value) < 0; });
        std::vector<row> sorted;
        sorted.reserve(keys.size());
        // Each old index occurs once among the keys, so each row is moved exactly once.
        for (const auto& k : keys) sorted.push_back(std::move(s->rows[k.second]));
        s->rows = std::move(sorted);
        // The index would now name a different row, and a Shift click would select from the wrong
        // place.
        s->anchor = -1;
        InvalidateRect(h, nullptr, FALSE);
        *out = TRUE;
        return true;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        *out = static_cast<LRESULT>(s->ex_style);
        return true;
    case LVM_ARRANGE:
        arrange(h, s, static_cast<int>(w));
        *out = TRUE;
        return true;
    case LVM_SETITEMPOSITION:
        if (!in_range(s, static_cast<intptr_t>(w))) {
            *out = FALSE;
            return true;
        }
        s->rows[w].placed = true;
        // The coordinates come as signed 16-bit halves, so a place left of or above the view's
        // corner is possible. The position shows in the icon views; the report view ignores it.
        s->rows[w].pos = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        InvalidateRect(h, nullptr, TRUE);
        *out = TRUE;
        return true;
    case LVM_GETITEMPOSITION: {
        auto* p = reinterpret_cast<POINT*>(l);
        *out = FALSE;
        // The answer is in client coordinates for the report view, but in view coordinates,
        // unaffected by scrolling, for the others.
        if (p && in_range(s, static_cast<intptr_t>(w))) {
            *p = is_report(h) ? POINT{row_rect(h, s, static_cast<int>(w)).left, row_rect(h, s, static_cast<int>(w)).top}
                              : item_position(h, s, static_cast<int>(w));
            *out = TRUE;
        }
        return true;
    }
    case LVM_GETORIGIN: {
        auto* p = reinterpret_cast<POINT*>(l);
        // The report view has no origin.
        *out = p && !is_report(h);
        if (p) *p = is_report(h) ? POINT{0, 0} : s->origin;
        return true;
    }
    case LVM_GETVIEWRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        *out = r && !is_report(h);
        if (*out) {
            *r = view_rect(h, s);
            // view_rect does not know about scrolling; less the origin, it is where the items lie
            // in the client now.
            OffsetRect(r, -s->origin.x, -s->origin.y);
        }
        return true;
    }
    case LVM_CREATEDRAGIMAGE:
        *out = static_cast<LRESULT>(drag_image(h, s, static_cast<intptr_t>(w), reinterpret_cast<POINT*>(l)).id());
        return true;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 stands for all styles, so l then replaces the whole set. With a mask, the
        // styles outside it stay as they were.
        const DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
        const DWORD before = s->ex_style;
        s->ex_style = (before & ~mask) | (static_cast<DWORD>(l) & mask);
        // Check boxes give every item state image 1 (unchecked), or take it away.
        if ((before ^ s->ex_style) & LVS_EX_CHECKBOXES)
            for (row& r : s->rows)
                r.state = (r.state & ~LVIS_STATEIMAGEMASK) |
                          ((s->ex_style & LVS_EX_CHECKBOXES) ? INDEXTOSTATEIMAGEMASK(1) : 0);
        InvalidateRect(h, nullptr, TRUE);
        *out = static_cast<LRESULT>(before);
        return true;
    }
    default:
        return false;
    }
}

LRESULT item_message(HWND h, listview_state* s, UINT m, WPARAM w, LPARAM l) {
    const intptr_t i = static_cast<intptr_t>(w);
    switch (m) {
    case LVM_GETITEMCOUNT:
        return count(s);
    case LVM_INSERTITEM:
        return insert_item(h, s, reinterpret_cast<const LVITEM*>(l));
    case LVM_SETITEM:
        return set_item(h, s, reinterpret_cast<const LVITEM*>(l));
    case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        if (!item) return FALSE;
        // The item's index comes with the message, not in the structure. Working on a copy leaves
        // the caller's structure as it was, and the narrowed mask ignores its other fields.
        LVITEM copy = *item;
        copy.iItem = static_cast<int>(i);
        copy.mask = LVIF_TEXT;
        return set_item(h, s, &copy);
    }
    case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        if (!item || !in_range(s, i)) return 0;
        const row& r = s->rows[static_cast<size_t>(i)];
        // A named string, so that the reference below has something that outlives the statement
        // when the sub-item has no text.
        const std::string empty;
        const std::string& text = item->iSubItem >= 0 && static_cast<size_t>(item->iSubItem) < r.texts.size()
                                      ? r.texts[static_cast<size_t>(item->iSubItem)]
                                      : empty;
        copy_out(text, item->pszText, item->cchTextMax);
        // The length of what arrived in the buffer, which is shorter than the text if it was cut
        // off.
        return item->pszText && item->cchTextMax > 0 ? static_cast<LRESULT>(strlen(item->pszText)) : 0;
    }
    case LVM_GETITEM: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        if (!item || !in_range(s, item->iItem)) return FALSE;
        const row& r = s->rows[static_cast<size_t>(item->iItem)];
        // Just the states the caller asked for in stateMask are reported; other bits read as 0.
        if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
        if (item->mask & LVIF_PARAM) item->lParam = r.data;
        if (item->mask & LVIF_IMAGE) item->iImage = r.image;
        if (item->mask & LVIF_TEXT) {
            const size_t k = static_cast<size_t>(std::max(0, item->iSubItem));
            copy_out(k < r.texts.size() ? r.texts[k] : std::string(), item->pszText, item->cchTextMax);
        }
        return TRUE;
    }
    case LVM_DELETEITEM:
        if (!in_range(s, i)) return FALSE;
        s->rows.erase(s->rows.begin() + i);
        // With a row less, the last page may begin earlier, so top and the bar are brought into
        // line.
        set_top(h, s, s->top);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        s->rows.clear();
        set_top(h, s, 0);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(l);
        // -1 is allowed and stands for all rows; anything lower, or past the end, is refused.
        if (!item || (i >= 0 && !in_range(s, i)) || i < -1) return FALSE;
        set_state(h, s, static_cast<int>(i), item->stateMask, item->state);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return in_range(s, i) ? static_cast<LRESULT>(s->rows[static_cast<size_t>(i)].state & static_cast<UINT>(l)) : 0;
    case LVM_GETNEXTITEM:
        return next_item(s, static_cast<int>(i), static_cast<UINT>(l));
    case LVM_GETSELECTEDCOUNT:
        // Counted anew on each call, so no running total has to be kept in step with the states.
        return std::count_if(s->rows.begin(), s->rows.end(), [](const row& r) { return (r.state & LVIS_SELECTED) != 0; });
    default:
        return DefWindowProc(h, m, w, l);
    }
}

LRESULT column_message(HWND h, listview_state* s, UINT m, WPARAM w, LPARAM l) {
    const intptr_t i = static_cast<intptr_t>(w);
    // Whether the index names an existing column. Insertion does without it, because there the
    // index may lie at the end or beyond.
    const bool known = i >= 0 && static_cast<size_t>(i) < s->columns.size();
    switch (m) {
    case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(l);
        if (!c || i < 0) return -1;
        column col;
        if (c->mask & LVCF_TEXT) col.text = c->pszText ? c->pszText : "";
        if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
        if (c->mask & LVCF_FMT) col.format = c->fmt;
        // An index past the last column appends, and the place actually used is the answer.
        const size_t at = std::min(static_cast<size_t>(i), s->columns.size());
        s->columns.insert(s->columns.begin() + static_cast<ptrdiff_t>(at), col);
        // The texts move along with their columns: inserting at 1 turns "a", "b" into "a", "",
        // "b". Rows that end before that place need nothing, and a new first column leaves the
        // item texts where they are.
        for (row& r : s->rows)
            if (r.texts.size() > at && at > 0) r.texts.insert(r.texts.begin() + static_cast<ptrdiff_t>(at), std::string());
        InvalidateRect(h, nullptr, FALSE);
        return static_cast<LRESULT>(at);
    }
    case LVM_SETCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(l);
        if (!c || !known) return FALSE;
        column& col = s->columns[static_cast<size_t>(i)];
        if (c->mask & LVCF_TEXT) col.text = c->pszText ? c->pszText : "";
        if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
        if (c->mask & LVCF_FMT) col.format = c->fmt;
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETCOLUMN: {
        auto* c = reinterpret_cast<LVCOLUMN*>(l);
        if (!c || !known) return FALSE;
        const column& col = s->columns[static_cast<size_t>(i)];
        // The caller's buffer and its size come in the same structure; a name too long for it is
        // cut.
        if (c->mask & LVCF_TEXT) copy_out(col.text, c->pszText, c->cchTextMax);
        if (c->mask & LVCF_WIDTH) c->cx = col.width;
        if (c->mask & LVCF_FMT) c->fmt = col.format;
        return TRUE;
    }
    case LVM_DELETECOLUMN:
        if (!known) return FALSE;
        s->columns.erase(s->columns.begin() + i);
        for (row& r : s->rows)
            if (r.texts.size() > static_cast<size_t>(i)) r.texts.erase(r.texts.begin() + i);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    case LVM_GETCOLUMNWIDTH:
        return known ? s->columns[static_cast<size_t>(i)].width : 0;
    case LVM_SETCOLUMNWIDTH:
        if (!known) return FALSE;
        s->columns[static_cast<size_t>(i)].width = std::max(0, static_cast<int>(static_cast<int16_t>(l & 0xFFFF)));
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

// Messages run through fixed stages: the state's creation and end, the list's own messages, then
// the window messages. A handler that may have notified the parent fetches the state again before
// using it further.
LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<listview_state>(h, m, w, l, &life)) return life;
    listview_state* s = state_of<listview_state>(h);
    // Messages can arrive while the window has no state; they get the default treatment.
    if (!s) return DefWindowProc(h, m, w, l);
    // Set on first need, before anything below divides by it. The 2 is the space added to the
    // font's height.
    if (!s->row_height && m != WM_GETFONT) s->row_height = font_height(h) + 2;
    LRESULT answer = 0;
    // Asked first, because messages such as LVM_FINDITEM have numbers inside the range tested next
    // and would end in item_message's default.
    if (view_message(h, s, m, w, l, &answer)) return answer;
    if (m >= LVM_GETITEMCOUNT && m <= LVM_GETSELECTEDCOUNT) {
        switch (m) {
        case LVM_GETCOLUMN:
        case LVM_SETCOLUMN:
        case LVM_INSERTCOLUMN:
        case LVM_DELETECOLUMN:
        case LVM_GETCOLUMNWIDTH:
        case LVM_SETCOLUMNWIDTH:
            return column_message(h, s, m, w, l);
        case LVM_GETSTRINGWIDTH:
            return l ? text_width(h, reinterpret_cast<const char*>(l)) : 0;
        case LVM_ENSUREVISIBLE:
            if (!in_range(s, static_cast<intptr_t>(w))) return FALSE;
            ensure_visible(h, s, static_cast<int>(w));
            return TRUE;
        case LVM_GETTOPINDEX:
            return s->top;
        case LVM_GETCOUNTPERPAGE:
            return page_of(h, s);
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(l);
            if (!r || !in_range(s, static_cast<intptr_t>(w))) return FALSE;
            *r = is_report(h) ? row_rect(h, s, static_cast<int>(w))
                              : icon_item_rect(h, s, static_cast<int>(w), static_cast<int>(r->left));
            return TRUE;
        }
        default:
            return item_message(h, s, m, w, l);
        }
    }
    switch (m) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
        s->vbar = cs && (cs->style & WS_VSCROLL);
        set_top(h, s, 0);
        return 0;
    }
    case WM_SETFONT: {
        // The default handling comes first, so that the height below is measured with the new
        // font.
        LRESULT r = DefWindowProc(h, m, w, l);
        if ((s = state_of<listview_state>(h))) s->row_height = font_height(h) + 2;
        InvalidateRect(h, nullptr, FALSE);
        return r;
    }
    case WM_SIZE:
        // A taller window holds more rows, so top may have to go back to keep the last page full.
        set_top(h, s, s->top);
        // Setting the same origin again limits it to the new client size and refreshes the bars.
        if ((s = state_of<listview_state>(h)) && !is_report(h)) set_origin(h, s, s->origin);
        return DefWindowProc(h, m, w, l);
    case WM_GETDLGCODE: {
        // Enter belongs to the list (NM_RETURN), not to the dialog's default button.
        auto* msg = reinterpret_cast<const MSG*>(l);
        UINT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
        return code;
    }
    // paint fills the background itself, so erasing beforehand would just flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != h) SetFocus(h);
        // Taking the focus notifies other windows, whose handlers may have destroyed this one.
        if (!(s = state_of<listview_state>(h))) return 0;
        const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        if (p.y < header_height(h, s)) {
            header_click(h, s, p.x);
            return 0;
        }
        const int i = is_report(h) ? row_at(h, s, p.y) : icon_at(h, s, p);
        // The same 13 pixels, 2 to 14, that draw_item_pictures gives the box. A click there
        // changes the check mark and not the selection.
        if (i >= 0 && is_report(h) && (s->ex_style & LVS_EX_CHECKBOXES) && p.x >= 2 && p.x < 2 + check_size) {
            toggle_check(h, s, i);
        } else if (i >= 0) {
            click_select(h, s, i, w);
            if ((s = state_of<listview_state>(h)) && m == WM_LBUTTONDOWN) {
                s->pressed = i;
                s->press = p;
                // With the capture, the release and the moves of a drag arrive even when the
                // pointer has left the window.
                SetCapture(h);
                // A press that becomes a drag is no click: the release tells.
                return 0;
            }
        } else if (!(w & (MK_CONTROL | MK_SHIFT))) {
            // A press on empty space clears the selection, unless Ctrl or Shift shows that the
            // user is adding to it.
            set_state(h, s, -1, LVIS_SELECTED, 0);
        }
        // Reached for a check box, empty space or a double click. A single press on an item has
        // already returned, and its click is reported on release.
        notify_activate(h, m == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK, i);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->pressed >= 0 && (w & MK_LBUTTON)) {
            const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (std::abs(p.x - s->press.x) > drag_box || std::abs(p.y - s->press.y) > drag_box) {
                const int i = s->pressed;
                // Cleared before the capture goes and the parent hears of it, so one press starts
                // at most one drag and its release is no click.
                s->pressed = -1;
                if (GetCapture() == h) ReleaseCapture();
                NMLISTVIEW nm{};
                nm.iItem = i;
                // The point where the button went down, not the present one, which has already
                // moved away from the item's grip.
                nm.ptAction = s->press;
                nm.lParam = in_range(s, i) ? s->rows[static_cast<size_t>(i)].data : 0;
                notify_parent_nm(h, &nm.hdr, LVN_BEGINDRAG);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        // Copied first: giving up the capture sends WM_CAPTURECHANGED, which sets pressed to -1.
        const int clicked = s->pressed;
        s->pressed = -1;
        if (GetCapture() == h) ReleaseCapture();
        if (clicked >= 0) notify_activate(h, NM_CLICK, clicked);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Someone else has the mouse now, so no release will come here and the press must be
        // forgotten.
        s->pressed = -1;
        return 0;
    case WM_KEYDOWN:
        // With check boxes the space bar belongs to the focused item's box; without them it goes
        // on to key_down, which ignores it.
        if (w == VK_SPACE && (s->ex_style & LVS_EX_CHECKBOXES)) {
            const int i = next_item(s, -1, LVNI_FOCUSED);
            if (i >= 0) toggle_check(h, s, i);
            return 0;
        }
        key_down(h, s, static_cast<int>(w));
        return 0;
    case WM_STYLECHANGED:
        if (is_report(h)) {
            // The report view scrolls by rows, with the bar it was made with.
            ShowScrollBar(h, SB_HORZ, FALSE);
            // The icon views may have brought up a vertical bar of their own, which a report view
            // created without one must not keep.
            if (!s->vbar) ShowScrollBar(h, SB_VERT, FALSE);
        }
        set_top(h, s, s->top);
        if ((s = state_of<listview_state>(h))) set_origin(h, s, s->origin);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_MOUSEWHEEL:
        if (!is_report(h)) {
            // Three text lines per notch: with a font height of 16, one notch of 120 gives 48
            // pixels. Turning the wheel away from the user gives a positive step, towards the
            // start.
            const int step = 3 * font_height(h) * static_cast<int16_t>(HIWORD(w)) / WHEEL_DELTA;
            // LVS_LIST grows sideways in columns, so the wheel moves it horizontally.
            if ((style_of(h) & LVS_TYPEMASK) == LVS_LIST) set_origin(h, s, POINT{s->origin.x - step, s->origin.y});
            else set_origin(h, s, POINT{s->origin.x, s->origin.y - step});
            return 0;
        }
        // Three rows per notch; set_top limits the result at both ends.
        set_top(h, s, s->top - 3 * static_cast<int16_t>(HIWORD(w)) / WHEEL_DELTA);
        return 0;
    case WM_HSCROLL:
        if (!is_report(h)) icon_scroll(h, s, SB_HORZ, w);
        return 0;
    case WM_VSCROLL: {
        if (!is_report(h)) {
            icon_scroll(h, s, SB_VERT, w);
            return 0;
        }
        const int to = scrolled_top(w, s->top, page_of(h, s), count(s));
        // A negative result leaves the list where it is.
        if (to >= 0) set_top(h, s, to);
        return 0;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC listview_proc() { return proc; }

}  // namespace controls
}  // namespace port
