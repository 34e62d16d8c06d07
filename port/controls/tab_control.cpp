// The "SysTabControl32" class: tabs with texts, laid out in rows, one current.
#include "port/controls/tab_control.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Keeps one tab_state per window and answers the TCM_ messages, painting, mouse and keys from it.
// A change to the tabs, the current index, the font, the size or the style is followed by layout,
// which caches a rectangle for each tab, and then by a repaint. Painting and hit tests read that
// cache, so layout has to run between a change and the next use. A user's choice goes through
// choose, which asks the parent first; TCM_SETCURSEL moves the index directly.
constexpr int pad = 6;     // each side of a tab's text
constexpr int margin = 2;  // between the control's edge and the first tab
constexpr int raise = 2;   // how far the current tab stands out

struct tab {
    std::string text;
    LPARAM data = 0;
    int image = -1;
};
// current is -1 exactly when there are no tabs: the first insert makes tab 0 current, and deletes
// keep the index in range. After layout, rects has one entry for each tab, so an index that passes
// in_range is good for both vectors.
struct tab_state {
    std::vector<tab> tabs;
    int current = -1;
    // 0 means automatic. The width counts only with TCS_FIXEDWIDTH, the height whatever the style.
    int fixed_cx = 0, fixed_cy = 0;
    // The layout: each tab's row (0 next to the display area) and extent.
    std::vector<RECT> rects;
    // At least 1 even with no tabs, so an empty control still reserves one row above its display
    // area.
    int rows = 1;
};

int count(const tab_state* s) { return static_cast<int>(s->tabs.size()); }
// Takes the wide type so that a wParam is tested whole, before any cast to int could cut it down
// to a valid index.
bool in_range(const tab_state* s, intptr_t i) { return i >= 0 && i < count(s); }

// pad counts once here but twice in tab_width: a 16-pixel font cell gives a 22-pixel row.
int row_height(HWND h, const tab_state* s) { return s->fixed_cy > 0 ? s->fixed_cy : font_height(h) + pad; }

int text_width(HWND h, const std::string& text) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, control_font(h));
    SIZE size{};
    GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return static_cast<int>(size.cx);
}

// A text 40 pixels wide gives a tab of 40 + 2 * 6 = 52 pixels.
int tab_width(HWND h, const tab_state* s, const tab& t) {
    if ((style_of(h) & TCS_FIXEDWIDTH) && s->fixed_cx > 0) return s->fixed_cx;
    return text_width(h, t.text) + 2 * pad;
}

// Places the tabs: rows are filled left to right in order; the row holding
// the current tab is then drawn lowest, the others keep their order above it.
void layout(HWND h, tab_state* s) {
    RECT c;
    GetClientRect(h, &c);
    // The last usable x: 98 for a client area 100 wide. The lower bound keeps it right of the
    // first tab's start when the control has no width yet.
    const int right = std::max<int>(static_cast<int>(c.right) - margin, margin + 1);
    const bool multi = (style_of(h) & TCS_MULTILINE) != 0;
    std::vector<int> row_of(s->tabs.size(), 0);
    s->rects.assign(s->tabs.size(), RECT{});
    int row = 0, x = margin;
    for (size_t i = 0; i < s->tabs.size(); ++i) {
        const int w = tab_width(h, s, s->tabs[i]);
        // With right at 98 and tabs 52 wide, the first spans 2 to 54 and the second would end at
        // 106, so it opens row 1. The test x > margin lets a tab wider than the control stay first
        // in its row; without it an empty row would come before it.
        if (multi && x > margin && x + w > right) {
            ++row;
            x = margin;
        }
        row_of[i] = row;
        s->rects[i] = RECT{x, 0, x + w, 0};
        x += w;
    }
    s->rows = row + 1;
    // With no current tab the last row stands in for it, and the rotation below then leaves each
    // row where it was.
    const int current_row = in_range(s, s->current) ? row_of[static_cast<size_t>(s->current)] : s->rows - 1;
    const int height = row_height(h, s);
    // A second pass, because the rotation needs the final number of rows. With three rows and the
    // current tab in row 0, row 1 goes to place 0, row 2 to place 1 and row 0 to place 2, the
    // lowest. Adding rows before the % keeps its left side from going negative.
    for (size_t i = 0; i < s->tabs.size(); ++i) {
        // Rows after the current one's move above it, keeping their order.
        int place = (row_of[i] - current_row - 1 + s->rows) % s->rows;
        s->rects[i].top = margin + place * height;
        s->rects[i].bottom = s->rects[i].top + height;
    }
}

int rows_height(HWND h, const tab_state* s) { return s->rows * row_height(h, s); }

RECT item_rect(HWND h, const tab_state* s, int i) {
    if (in_range(s, i)) return s->rects[static_cast<size_t>(i)];
    // The empty control's first tab: a padded blank in the first row.
    return RECT{margin, margin, margin + 2 * pad, margin + row_height(h, s)};
}

int tab_at(const tab_state* s, POINT p) {
    // The current tab stands out over its neighbours: it is looked at first.
    auto hit = [&](int i) {
        RECT r = s->rects[static_cast<size_t>(i)];
        // Grown by the same amount as in paint, so a point on the part that overlaps a neighbour
        // picks the current tab.
        if (i == s->current) InflateRect(&r, raise, raise);
        return PtInRect(&r, p) != FALSE;
    };
    if (in_range(s, s->current) && hit(s->current)) return s->current;
    for (int i = 0; i < count(s); ++i)
        if (hit(i)) return i;
    return -1;
}

// The display area's rectangle for a window rectangle, or the other way.
void adjust(HWND h, const tab_state* s, BOOL larger, RECT* r) {
    // The row count is the one from the last layout at the control's present width, not one worked
    // out for the rectangle passed in. With one row of 22 pixels top is 24, so the display area
    // starts 26 pixels below the window rectangle's top; the two branches undo each other exactly.
    const int top = margin + rows_height(h, s);
    if (larger) {
        r->left -= margin;
        r->right += margin;
        r->top -= top + margin;
        r->bottom += margin;
    } else {
        r->left += margin;
        r->right -= margin;
        r->top += top + margin;
        r->bottom -= margin;
    }
}

LRESULT notify(HWND h, UINT code) {
    NMHDR nm{};
    return notify_parent_nm(h, &nm, code);
}

// The user's choice of tab i: asked, then made and told.
void choose(HWND h, int i) {
    tab_state* s = state_of<tab_state>(h);
    // Choosing the tab that is already current sends no notification at all.
    if (!s || !in_range(s, i) || i == s->current) return;
    if (notify(h, TCN_SELCHANGING) != 0) return;
    // The parent's handler may have destroyed the control or removed tabs, so the state is fetched
    // and the index checked again before either is used.
    if (!(s = state_of<tab_state>(h)) || !in_range(s, i)) return;
    s->current = i;
    layout(h, s);
    InvalidateRect(h, nullptr, TRUE);
    // Sent last, when index and layout already agree, so a handler that asks for the current tab
    // gets the new one. Nothing here touches s afterwards.
    notify(h, TCN_SELCHANGE);
}

void paint(HWND h, tab_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    SetBkMode(dc, TRANSPARENT);
    RECT area = c;
    adjust(h, s, FALSE, &area);
    // The frame's top is the bottom of the lowest row: with one row of 22 pixels, 26 - 2 = 24.
    RECT frame{c.left, area.top - margin, c.right, c.bottom};
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
    const bool focused = GetFocus() == h;
    auto draw = [&](int i) {
        RECT r = s->rects[static_cast<size_t>(i)];
        const bool current = i == s->current;
        if (current) {
            InflateRect(&r, raise, raise);
            // The inflated tab would reach 2 pixels into the frame, to 26 when its top is 24. Cut
            // at 25, its fill covers just the first line of the frame's top edge, so the tab looks
            // joined to the display area. The missing BF_BOTTOM below serves the same end.
            r.bottom = std::min<LONG>(r.bottom, frame.top + 1);
        }
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        const std::string& text = s->tabs[static_cast<size_t>(i)].text;
        RECT t = r;
        DrawText(dc, text.data(), static_cast<int>(text.size()), &t, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        if (current && focused) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            draw_focus_frame(dc, f, GetSysColor(COLOR_BTNTEXT));
        }
    };
    // The current tab comes last because it is larger than its cell and has to cover its
    // neighbours' edges.
    for (int i = 0; i < count(s); ++i)
        if (i != s->current) draw(i);
    if (in_range(s, s->current)) draw(s->current);
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

// Writes at most max bytes with the terminator: "Tools" into a buffer of 4 gives "Too".
void copy_out(const std::string& text, char* out, int max) {
    if (!out || max <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Fields outside the mask keep their value, which for a newly inserted tab is the default (no
// text, data 0, image -1). The text is copied, so the caller's buffer need not outlive the
// message.
void take(tab& t, const TCITEM* item) {
    if (item->mask & TCIF_TEXT) t.text = item->pszText ? item->pszText : "";
    if (item->mask & TCIF_PARAM) t.data = item->lParam;
    if (item->mask & TCIF_IMAGE) t.image = item->iImage;
}

LRESULT item_message(HWND h, tab_state* s, UINT m, WPARAM w, LPARAM l) {
    static const char name[] = "tab_control";
    const intptr_t i = static_cast<intptr_t>(w);
    switch (m) {
    case TCM_GETITEMCOUNT:
        return count(s);
    case TCM_INSERTITEM: {
        auto* item = reinterpret_cast<const TCITEM*>(l);
        if (!item || i < 0) {
            log_line(log_level::error, name, "insert refused: %s", item ? "negative index" : "no item");
            return -1;
        }
        // An index past the end appends: 10 with three tabs becomes 3.
        const int at = static_cast<int>(std::min<intptr_t>(i, count(s)));
        tab t;
        take(t, item);
        s->tabs.insert(s->tabs.begin() + at, t);
        // Keeps the same tab current when one goes in at or before it: current 1 and an insert at
        // 0 give 2. The parent is not told, since the choice itself has not changed.
        if (s->current >= at) ++s->current;
        if (s->current < 0) s->current = 0;
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return at;
    }
    case TCM_SETITEM: {
        auto* item = reinterpret_cast<const TCITEM*>(l);
        if (!item || !in_range(s, i)) return FALSE;
        take(s->tabs[static_cast<size_t>(i)], item);
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(l);
        if (!item || !in_range(s, i)) return FALSE;
        const tab& t = s->tabs[static_cast<size_t>(i)];
        if (item->mask & TCIF_TEXT) copy_out(t.text, item->pszText, item->cchTextMax);
        if (item->mask & TCIF_PARAM) item->lParam = t.data;
        if (item->mask & TCIF_IMAGE) item->iImage = t.image;
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (!in_range(s, i)) return FALSE;
        s->tabs.erase(s->tabs.begin() + i);
        // Deleting the current tab passes the role to the one that slides into its place, or to
        // the new last one: with three tabs and current 2, min(2, 1) gives 1. Deleting an earlier
        // tab only shifts the index. Neither sends TCN_SELCHANGE.
        if (s->current == i) s->current = s->tabs.empty() ? -1 : std::min<int>(s->current, count(s) - 1);
        else if (s->current > i) --s->current;
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->current = -1;
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        // Item 0 of an empty control answers too (see the header).
        if (!r || (!in_range(s, i) && !(i == 0 && s->tabs.empty()))) return FALSE;
        *r = item_rect(h, s, static_cast<int>(i));
        return TRUE;
    }
    case TCM_GETCURSEL:
        return s->current;
    case TCM_SETCURSEL: {
        const int before = s->current;
        if (!in_range(s, i)) return -1;
        s->current = static_cast<int>(i);
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return before;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(l);
        if (!info) return -1;
        const int at = tab_at(s, info->pt);
        info->flags = at < 0 ? TCHT_NOWHERE : TCHT_ONITEM;
        return at;
    }
    case TCM_ADJUSTRECT:
        if (l) adjust(h, s, static_cast<BOOL>(w), reinterpret_cast<RECT*>(l));
        return 0;
    case TCM_SETITEMSIZE: {
        // Taken before the fields change. The width is 0 while none is set, but the height is the
        // one in use, even when it comes from the font.
        const LRESULT before = MAKELPARAM(s->fixed_cx, row_height(h, s));
        // Each half is read as a signed 16-bit number, so a negative size becomes 0 and returns
        // that dimension to automatic.
        s->fixed_cx = std::max(0, static_cast<int>(static_cast<int16_t>(LOWORD(l))));
        s->fixed_cy = std::max(0, static_cast<int>(static_cast<int16_t>(HIWORD(l))));
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return before;
    }
    case TCM_GETROWCOUNT:
        return s->rows;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<tab_state>(h, m, w, l, &life)) return life;
    tab_state* s = state_of<tab_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    // The range has gaps; numbers in it without a case reach DefWindowProc through item_message's
    // default.
    if (m >= TCM_FIRST && m <= TCM_GETROWCOUNT) return item_message(h, s, m, w, l);
    switch (m) {
    case WM_SETFONT: {
        LRESULT r = DefWindowProc(h, m, w, l);
        // Text widths and row height depend on the font, so layout waits until DefWindowProc has
        // handled the message.
        if ((s = state_of<tab_state>(h))) layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_SIZE:
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return DefWindowProc(h, m, w, l);
    // layout reads TCS_MULTILINE and TCS_FIXEDWIDTH from the window each time, so a style change
    // needs only a new run.
    case WM_STYLECHANGED:
        layout(h, s);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE: {
        // Ctrl+Tab turns the tabs; a plain Tab stays the dialog's.
        auto* msg = reinterpret_cast<const MSG*>(l);
        const bool ctrl_tab = msg && msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_TAB) &&
                              (GetKeyState(VK_CONTROL) & 0x8000);
        return DLGC_WANTARROWS | (ctrl_tab ? LRESULT(DLGC_WANTTAB) : LRESULT(0));
    }
    // paint fills the whole client area itself; erasing first would only add flicker.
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
        // The tab is looked up before SetFocus, which can run other handlers; after it only choose
        // is called, and that fetches the state and checks the index afresh.
        const int at = tab_at(s, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        if (!(style_of(h) & TCS_FOCUSNEVER) && GetFocus() != h) SetFocus(h);
        if (at >= 0) choose(h, at);
        return 0;
    }
    case WM_KEYDOWN: {
        const int n = count(s);
        if (n == 0) return 0;
        const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        // The arrows stop at the ends, Ctrl+Tab wraps. With four tabs, Shift from tab 0 gives (0 +
        // 3) % 4 = 3, and forward from tab 3 gives (3 + 1) % 4 = 0.
        if (w == VK_LEFT && s->current > 0) choose(h, s->current - 1);
        else if (w == VK_RIGHT && s->current < n - 1) choose(h, s->current + 1);
        else if (w == VK_TAB && ctrl) choose(h, ((s->current < 0 ? 0 : s->current) + (shift ? n - 1 : 1)) % n);
        return 0;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC tab_control_proc() { return proc; }

}  // namespace controls
}  // namespace port
