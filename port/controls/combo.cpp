// The "combobox" class: a drop-down (CBS_DROPDOWN, an edit of id 1001 to
// type in) or a drop list (CBS_DROPDOWNLIST) over a list box that lives in
// a pop-up top-level window owned by the combo box's top-level window. The
// list shows below the combo box, or above it when the monitor has no room
// below; while it shows, the combo box holds the capture, and a click
// outside closes it with nothing picked.
//
// The parent hears CBN_DROPDOWN before the list shows (it may fill it),
// then on closing CBN_SELCHANGE (when the pick changed the selection),
// CBN_SELENDOK or CBN_SELENDCANCEL, and CBN_CLOSEUP. CBN_EDITUPDATE and
// CBN_EDITCHANGE come for typing only, never for texts the program sets.
#include <algorithm>
#include <cstring>

#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"
#include "port/ui/screens.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// One combo box's state. The list's own selection is the combo box's selection; picked_at_drop
// remembers it from the moment the list opened, to go back to or to compare with. setting_text is
// up while the program's text goes into the edit, and closing while close_up hides the list, so
// that the messages these steps cause are ignored.
struct combo_state {
    HWND list;              // the pop-up list box
    HWND edit;              // CBS_DROPDOWN's
    int dropped_height = 0; // of the list, from the height the combo box was made with
    int picked_at_drop = -1;
    bool dropped = false, focused = false, setting_text = false, closing = false;
};

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }
bool drop_list(HWND h) { return (style_of(h) & CBS_TYPEMASK) == CBS_DROPDOWNLIST; }
int button_width() { return GetSystemMetrics(SM_CXVSCROLL); }

// Climbs while the window is a child, and stops at the first one that isn't or that has no parent.
// The list needs such a window as its owner.
HWND top_level(HWND h) {
    while (h && (GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) {
        HWND p = GetParent(h);
        if (!p) break;
        h = p;
    }
    return h;
}

// The closed height: the font plus 8 pixels for edges and space, so a font 13 high gives 21.
int combo_height(HWND h) { return font_height(h) + 8; }

LRESULT to_list(const combo_state* s, UINT m, WPARAM w, LPARAM l) { return SendMessage(s->list, m, w, l); }

int current(const combo_state* s) { return static_cast<int>(to_list(s, LB_GETCURSEL, 0, 0)); }

// LB_GETTEXT writes a closing zero byte, so the buffer is one longer than the text and is trimmed
// afterwards. A row that doesn't exist, -1 included, gives an empty string.
std::string item_text(const combo_state* s, int i) {
    LRESULT n = to_list(s, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n < 0) return {};
    std::string t(static_cast<size_t>(n) + 1, '\0');
    to_list(s, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t[0]));
    t.resize(static_cast<size_t>(n));
    return t;
}

// Shows the selected row's text: in the edit (no CBN_EDIT* for it), or drawn.
void show_selection(HWND h, combo_state* s) {
    int i = current(s);
    if (s->edit) {
        // SetWindowText makes the edit send EN_UPDATE and EN_CHANGE before it returns; the flag
        // makes WM_COMMAND drop them.
        s->setting_text = true;
        SetWindowText(s->edit, i >= 0 ? item_text(s, i).c_str() : "");
        // Fetched again, since the combo box may have been destroyed while the text was set.
        if ((s = state_of<combo_state>(h))) {
            s->setting_text = false;
            if (s->focused) SendMessage(s->edit, EM_SETSEL, 0, -1);
        }
    }
    InvalidateRect(h, nullptr, FALSE);
}

// Where the list shows, in screen coordinates: below, else above.
RECT list_rect(HWND h, const combo_state* s) {
    RECT r;
    GetWindowRect(h, &r);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoA(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi);
    // An empty list still gets room for one row.
    int rows = static_cast<int>(std::max<LRESULT>(1, to_list(s, LB_GETCOUNT, 0, 0)));
    int item = static_cast<int>(to_list(s, LB_GETITEMHEIGHT, 0, 0));
    // Only as high as its rows need: with rows of 16 and a dropped height of 100, three rows give
    // 50 and twenty give 100. The 2 is for the border.
    int height = std::min(s->dropped_height, rows * item + 2);
    height = std::max(height, item + 2);
    // Goes above only when it doesn't fit below and does fit above; with room in neither place it
    // stays below. On a monitor ending at 1080, a box from 1049 to 1070 with a list of 100 shows
    // it from 949 to 1049.
    if (r.bottom + height > mi.rcMonitor.bottom && r.top - height >= mi.rcMonitor.top)
        return RECT{r.left, r.top - height, r.right, r.top};
    return RECT{r.left, r.bottom, r.right, r.bottom + height};
}

void drop(HWND h, combo_state* s) {
    if (s->dropped || !IsWindowEnabled(h)) return;
    // The parent may fill the list in its handler, so the selection and the height are read only
    // after this returns. The handler may also destroy the combo box, hence the new fetch.
    notify_parent(h, CBN_DROPDOWN);
    if (!(s = state_of<combo_state>(h))) return;
    s->dropped = true;
    s->picked_at_drop = current(s);
    RECT r = list_rect(h, s);
    // Shown without activation, so the focus and the caret stay with the combo box or its edit.
    SetWindowPos(s->list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (s->picked_at_drop >= 0) to_list(s, LB_SETTOPINDEX, static_cast<WPARAM>(s->picked_at_drop), 0);
    // The capture brings clicks on other windows of the program here too, where press can close
    // the list.
    SetCapture(h);
    InvalidateRect(h, nullptr, FALSE);
}

// Closes the list: picked, or cancelled with the selection put back.
void close_up(HWND h, combo_state* s, bool picked) {
    // The second test stops a nested call: hiding the list and releasing the capture send messages
    // that would end up here again.
    if (!s->dropped || s->closing) return;
    s->closing = true;
    // Cleared before the capture is released, so that WM_CAPTURECHANGED finds the list already
    // closed and doesn't cancel the pick.
    s->dropped = false;
    ShowWindow(s->list, SW_HIDE);
    if (GetCapture() == h) ReleaseCapture();
    int was = s->picked_at_drop;
    // Keys and hovering have moved the list's own selection, so a cancel puts the old one back; -1
    // clears it again.
    if (!picked) to_list(s, LB_SETCURSEL, static_cast<WPARAM>(was), 0);
    // Worked out now, before the text is shown and the parent called, after which the state may be
    // gone. Opening the list and picking the same row again sends no CBN_SELCHANGE.
    bool changed = picked && current(s) != was;
    if (picked) show_selection(h, s);
    if ((s = state_of<combo_state>(h))) s->closing = false;
    if (changed) notify_parent(h, CBN_SELCHANGE);
    notify_parent(h, picked ? CBN_SELENDOK : CBN_SELENDCANCEL);
    notify_parent(h, CBN_CLOSEUP);
    // Any of the notifications may have destroyed the combo box, so the state is looked up once
    // more.
    if ((s = state_of<combo_state>(h))) InvalidateRect(h, nullptr, FALSE);
}

// A key for the combo box (from itself or its edit); true when it took it.
bool key(HWND h, combo_state* s, UINT m, WPARAM w) {
    // F4 and Alt with an arrow open the list, or close it keeping the pick. While the list is
    // open, arrows move only its selection and the parent hears of it on closing; while it is
    // closed, each move is shown and reported at once.
    int vk = static_cast<int>(w);
    bool alt = m == WM_SYSKEYDOWN;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return false;
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (s->dropped) close_up(h, s, true);
        else drop(h, s);
        return true;
    }
    if (alt) return false;
    if (s->dropped) {
        if (vk == VK_RETURN || vk == VK_ESCAPE) {
            close_up(h, s, vk == VK_RETURN);
            return true;
        }
        if (vk == VK_UP || vk == VK_DOWN) {
            int n = static_cast<int>(to_list(s, LB_GETCOUNT, 0, 0));
            // Clamped to the rows: with five rows, Down on row 4 stays there, and Up with nothing
            // selected (-1) gives row 0.
            int to = std::clamp(current(s) + (vk == VK_UP ? -1 : 1), 0, std::max(0, n - 1));
            if (n) to_list(s, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
            return true;
        }
        return false;
    }
    // Home, End and the page keys are left to the edit of a CBS_DROPDOWN, where they move the
    // caret.
    if (vk == VK_UP || vk == VK_DOWN || (drop_list(h) && (vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT))) {
        int n = static_cast<int>(to_list(s, LB_GETCOUNT, 0, 0));
        if (!n) return true;
        int was = current(s), to = was;
        if (vk == VK_UP) to = std::max(0, was - 1);
        else if (vk == VK_DOWN) to = std::min(n - 1, was + 1);
        else if (vk == VK_HOME || vk == VK_PRIOR) to = 0;
        else to = n - 1;
        // At either end the key is taken but nothing is reported, since the selection hasn't
        // changed.
        if (to == was) return true;
        to_list(s, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
        show_selection(h, s);
        notify_parent(h, CBN_SELCHANGE);
        return true;
    }
    return false;
}

UINT dialog_code_of(const combo_state* s) {
    UINT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    // With the list open, Enter and Escape must come here to close it, and not press a dialog's
    // default or cancel button.
    if (s->dropped) code |= DLGC_WANTALLKEYS;
    return code;
}

// The edit's procedure in front of the class's: the combo box's keys first.
LRESULT edit_in_combo(HWND e, UINT m, WPARAM w, LPARAM l) {
    HWND h = GetParent(e);
    combo_state* s = h ? state_of<combo_state>(h) : nullptr;
    // A key the combo box takes never reaches the edit. When key returns false it has changed
    // nothing, so s is still good for the lines below.
    if (s && (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && key(h, s, m, w)) return 0;
    if (s && m == WM_GETDLGCODE) return edit_proc()(e, m, w, l) | dialog_code_of(s);
    // Keeps the characters of Enter and Escape out of the edit while the list is open.
    if (s && s->dropped && m == WM_CHAR && (w == '\r' || w == 27)) return 0;
    return edit_proc()(e, m, w, l);
}

// A CBS_DROPDOWN's edit is a child window that paints its own text, so only a drop list draws the
// selected row here.
void paint(HWND h, combo_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    bool enabled = IsWindowEnabled(h) != FALSE;
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    HBRUSH brush = control_colours(h, dc, drop_list(h) ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
    FillRect(dc, &c, brush);
    RECT frame = c;
    DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    RECT button{frame.right - button_width(), frame.top, frame.right, frame.bottom};
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = button;
    DrawEdge(dc, &edge, s->dropped ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // The arrow: a small triangle pointing down.
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    HBRUSH arrow = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int i = 0; i < 4; ++i) {
        // Rows of 7, 5, 3 and 1 pixels, one below the other, make the triangle.
        RECT row{cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i};
        FillRect(dc, &row, arrow);
    }
    if (drop_list(h)) {
        RECT text{frame.left + 1, frame.top + 1, button.left - 1, frame.bottom - 1};
        int i = current(s);
        // The row shows as selected only while the list is closed; once open, the list itself
        // marks the selection.
        if (s->focused && !s->dropped) {
            FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        if (i >= 0) {
            std::string t = item_text(s, i);
            RECT tr = text;
            tr.left += 2;
            // DT_NOPREFIX shows an ampersand in a row as it is, instead of underlining the next
            // letter.
            DrawText(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

void layout(HWND h, combo_state* s) {
    RECT c;
    GetClientRect(h, &c);
    // Keeps 3 pixels free around the edit and leaves the arrow button clear: a client of 120 by 21
    // with a button of 17 gives an edit of 97 by 15. A box too small gives 0, not a negative size.
    if (s->edit)
        MoveWindow(s->edit, 3, 3, std::max<int>(0, c.right - 6 - button_width()), std::max<int>(0, c.bottom - 6), TRUE);
}

// Makes the list and, for CBS_DROPDOWN, the edit. The caller checks for the list afterwards and
// fails the creation without one.
void create(HWND h, combo_state* s, const CREATESTRUCT* cs) {
    DWORD st = style_of(h);
    // The scroll bars a combo box is made with are its list's, which shows
    // them only while its rows overflow; the box itself has none.
    const DWORD bars = st & (WS_VSCROLL | WS_HSCROLL);
    // The style is changed here, but the frame is worked out anew only with SWP_FRAMECHANGED
    // below.
    if (bars) SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>(st & ~bars));
    DWORD list_style = WS_POPUP | WS_BORDER | LBS_NOINTEGRALHEIGHT | bars | ((st & CBS_SORT) ? DWORD{LBS_SORT} : 0u);
    s->list = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "listbox", "", list_style, 0, 0, cs->cx, 10,
                             top_level(h), 0, cs->hInstance, nullptr);
    if (!drop_list(h)) {
        s->edit = CreateWindowEx(0, "edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, h,
                                 static_cast<HMENU>(combo_edit_id), cs->hInstance, nullptr);
        // Puts edit_in_combo in front, which hands on to edit_proc what the combo box doesn't
        // take.
        if (s->edit) SetWindowLongPtr(s->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&edit_in_combo));
    }
    // The height the program asks for covers box and list together: 200 with a box of 21 leaves
    // 179 for the list. The box itself is then cut down to its closed height.
    s->dropped_height = std::max(0, cs->cy - combo_height(h));
    SetWindowPos(h, HWND(), 0, 0, cs->cx, combo_height(h),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (bars ? UINT{SWP_FRAMECHANGED} : 0u));
}

// On a closed CBS_DROPDOWN only the arrow button opens the list; a drop list opens from anywhere
// on it. On an open list a press inside it does nothing yet, because the pick is made when the
// button comes up.
void press(HWND h, combo_state* s, LPARAM l) {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    RECT c;
    GetClientRect(h, &c);
    if (!s->dropped) {
        bool on_button = p.x >= c.right - button_width() - 2;
        if (!drop_list(h) && !on_button) return;
        HWND focus_to = s->edit ? s->edit : h;
        if (GetFocus() != focus_to) SetFocus(focus_to);
        // Moving the focus runs other handlers, so the state is fetched again before opening.
        if ((s = state_of<combo_state>(h))) drop(h, s);
        return;
    }
    // The capture gives the position in the combo box's client coordinates; the list is a window
    // elsewhere, so the two are compared on the screen.
    ClientToScreen(h, &p);
    RECT list;
    GetWindowRect(s->list, &list);
    if (PtInRect(&list, p)) return;
    // Outside the list, on the combo box itself too: closed, nothing picked.
    close_up(h, s, false);
}

// The pointer over the shown list: the row under it is the selection.
int hover(HWND h, combo_state* s, LPARAM l, bool* inside) {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ClientToScreen(h, &p);
    RECT list;
    GetWindowRect(s->list, &list);
    *inside = PtInRect(&list, p) != FALSE;
    if (!*inside) return -1;
    ScreenToClient(s->list, &p);
    LRESULT r = to_list(s, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
    // A high word other than 0 means the point is on no row, such as the empty space below the
    // last one.
    if (HIWORD(r)) return -1;
    int row = LOWORD(r);
    // Set only on a change, so that small moves within a row don't make the list repaint.
    if (row != current(s)) to_list(s, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    return row;
}

// The rows live in the list box alone, so these messages are passed on to it. What is added here
// is keeping the shown text in step when the selection changes.
LRESULT list_message(HWND h, combo_state* s, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case CB_ADDSTRING: return to_list(s, LB_ADDSTRING, w, l);
    case CB_INSERTSTRING: return to_list(s, LB_INSERTSTRING, w, l);
    case CB_DELETESTRING: {
        // Asked before the deletion, when the index still means the row to be deleted.
        bool was_current = static_cast<int>(w) == current(s);
        LRESULT r = to_list(s, LB_DELETESTRING, w, l);
        if (r != LB_ERR && was_current) show_selection(h, s);
        return r;
    }
    case CB_RESETCONTENT:
        to_list(s, LB_RESETCONTENT, 0, 0);
        // A drop list has lost the row it was showing; a CBS_DROPDOWN keeps the text in its edit.
        if (drop_list(h)) show_selection(h, s);
        return CB_OKAY;
    case CB_GETCOUNT: return to_list(s, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return current(s);
    case CB_SETCURSEL: {
        LRESULT r = to_list(s, LB_SETCURSEL, w, 0);
        // The list answers LB_ERR for -1 too, though that validly clears the selection, so only
        // other indexes count as failures.
        if (r == LB_ERR && static_cast<intptr_t>(w) != -1) return CB_ERR;
        show_selection(h, s);
        return r;
    }
    case CB_GETLBTEXT: return to_list(s, LB_GETTEXT, w, l);
    case CB_GETLBTEXTLEN: return to_list(s, LB_GETTEXTLEN, w, 0);
    case CB_FINDSTRING: return to_list(s, LB_FINDSTRING, w, l);
    case CB_FINDSTRINGEXACT: return to_list(s, LB_FINDSTRINGEXACT, w, l);
    case CB_SELECTSTRING: {
        LRESULT r = to_list(s, LB_SELECTSTRING, w, l);
        if (r != LB_ERR) show_selection(h, s);
        return r;
    }
    case CB_GETITEMDATA: return to_list(s, LB_GETITEMDATA, w, 0);
    case CB_SETITEMDATA: return to_list(s, LB_SETITEMDATA, w, l);
    case CB_GETITEMHEIGHT: return to_list(s, LB_GETITEMHEIGHT, 0, 0);
    case CB_GETHORIZONTALEXTENT: return to_list(s, LB_GETHORIZONTALEXTENT, 0, 0);
    case CB_SETHORIZONTALEXTENT: return to_list(s, LB_SETHORIZONTALEXTENT, w, 0);
    default: return CB_ERR;
    }
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<combo_state>(h, m, w, l, &life)) return life;
    combo_state* s = state_of<combo_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    // The messages about rows go to list_message; the three named here fall in the same range of
    // numbers but concern the drop-down, and are answered below.
    if (m >= CB_ADDSTRING && m <= CB_SETHORIZONTALEXTENT && m != CB_SHOWDROPDOWN && m != CB_GETDROPPEDCONTROLRECT &&
        m != CB_GETDROPPEDSTATE)
        return s->list ? list_message(h, s, m, w, l) : LRESULT{CB_ERR};
    switch (m) {
    case WM_CREATE:
        create(h, s, reinterpret_cast<const CREATESTRUCT*>(l));
        // Returning -1 makes the creation fail, since nothing here works without the list.
        if (!(s = state_of<combo_state>(h)) || !s->list) return -1;
        layout(h, s);
        return 0;
    case WM_DESTROY:
        // The list belongs to the top-level window and isn't a child, so it wouldn't go along with
        // the combo box.
        if (IsWindow(s->list)) DestroyWindow(s->list);
        return 0;
    case WM_SETFONT: {
        LRESULT r = DefWindowProc(h, m, w, l);
        if (!(s = state_of<combo_state>(h))) return r;
        if (s->edit) SendMessage(s->edit, WM_SETFONT, w, l);
        SendMessage(s->list, WM_SETFONT, w, l);
        RECT wr;
        GetWindowRect(h, &wr);
        // The total of box and list stays the same: 21 + 179 = 200 becomes 24 + 176 when the new
        // font is 16 high.
        int total = static_cast<int>(wr.bottom - wr.top) + s->dropped_height;
        s->dropped_height = std::max(0, total - combo_height(h));
        SetWindowPos(h, HWND(), 0, 0, wr.right - wr.left, combo_height(h), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return r;
    }
    case WM_SIZE:
        layout(h, s);
        return DefWindowProc(h, m, w, l);
    case WM_GETDLGCODE:
        return dialog_code_of(s);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_ENABLE:
        if (s->edit) EnableWindow(s->edit, static_cast<BOOL>(w));
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_SETTEXT:
        if (s->edit) {
            // The parent hears no CBN_EDIT notifications for a text set this way.
            s->setting_text = true;
            BOOL r = SetWindowText(s->edit, reinterpret_cast<const char*>(l));
            if ((s = state_of<combo_state>(h))) s->setting_text = false;
            return r;
        } else {
            // A drop list can only show one of its rows, so setting its text selects the row with
            // exactly that text, and fails when there is none. Starting from -1 searches from the
            // first row.
            int at = static_cast<int>(to_list(s, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), l));
            if (at < 0) return CB_ERR;
            to_list(s, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
            InvalidateRect(h, nullptr, FALSE);
            return TRUE;
        }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (s->edit) return SendMessage(s->edit, m, w, l);
        int i = current(s);
        std::string t = i >= 0 ? item_text(s, i) : std::string();
        if (m == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
        if (w == 0 || !l) return 0;
        // One byte is kept for the closing zero: a buffer of 5 gets "abcd" from "abcdef" and the
        // answer is 4.
        size_t n = std::min<size_t>(w - 1, t.size());
        std::memcpy(reinterpret_cast<char*>(l), t.data(), n);
        reinterpret_cast<char*>(l)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_COMMAND:
        // The edit's notifications, for typing only.
        if (HWND(static_cast<uint32_t>(l)) == s->edit && !s->setting_text) {
            if (HIWORD(w) == EN_UPDATE) notify_parent(h, CBN_EDITUPDATE);
            else if (HIWORD(w) == EN_CHANGE) notify_parent(h, CBN_EDITCHANGE);
            else if (HIWORD(w) == EN_SETFOCUS) {
                s->focused = true;
                notify_parent(h, CBN_SETFOCUS);
            } else if (HIWORD(w) == EN_KILLFOCUS) {
                s->focused = false;
                // Leaving the edit with the list open cancels it, before the parent hears of the
                // lost focus.
                if (s->dropped) close_up(h, s, false);
                notify_parent(h, CBN_KILLFOCUS);
            }
        }
        return 0;
    case WM_SETFOCUS:
        if (s->edit) {
            // With an edit the focus belongs there; CBN_SETFOCUS then follows from its
            // EN_SETFOCUS, so it isn't sent here as well.
            SetFocus(s->edit);
            return 0;
        }
        s->focused = true;
        InvalidateRect(h, nullptr, FALSE);
        notify_parent(h, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (s->edit) return 0;
        s->focused = false;
        if (s->dropped) close_up(h, s, false);
        if ((s = state_of<combo_state>(h))) InvalidateRect(h, nullptr, FALSE);
        notify_parent(h, CBN_KILLFOCUS);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (key(h, s, m, w)) return 0;
        return m == WM_SYSKEYDOWN ? DefWindowProc(h, m, w, l) : 0;
    case WM_CHAR:
        if (drop_list(h) && w >= 32) {
            // Type-ahead on the list.
            std::string k(1, static_cast<char>(w & 0xFF));
            // The search starts after the current row and wraps around, so typing the same letter
            // again steps through the rows that begin with it.
            int at = static_cast<int>(to_list(s, LB_FINDSTRING, static_cast<WPARAM>(current(s)), reinterpret_cast<LPARAM>(k.c_str())));
            if (at >= 0 && at != current(s)) {
                to_list(s, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
                show_selection(h, s);
                // With the list open the parent is told on closing instead, when close_up compares
                // with the row from the start.
                if (!s->dropped) notify_parent(h, CBN_SELCHANGE);
            }
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        press(h, s, l);
        return 0;
    case WM_MOUSEMOVE:
        if (s->dropped && (w & MK_LBUTTON)) {
            bool inside = false;
            hover(h, s, l, &inside);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!s->dropped) return 0;
        bool inside = false;
        int row = hover(h, s, l, &inside);
        // Only a release on a row picks. The release that ends the opening click is on the box
        // itself, outside the list, so the list stays open.
        if (inside && row >= 0) close_up(h, s, true);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture: closed, nothing picked.
        if (s->dropped && !s->closing) close_up(h, s, false);
        return 0;
    case CB_SHOWDROPDOWN:
        if (w) drop(h, s);
        else close_up(h, s, false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        if (!l) return CB_ERR;
        RECT combo, list = list_rect(h, s);
        GetWindowRect(h, &combo);
        UnionRect(reinterpret_cast<RECT*>(l), &combo, &list);
        return CB_OKAY;
    }
    case CB_LIMITTEXT:
        if (!s->edit) return CB_ERR;
        SendMessage(s->edit, EM_LIMITTEXT, w, 0);
        return TRUE;
    case CB_GETEDITSEL:
        return s->edit ? SendMessage(s->edit, EM_GETSEL, w, l) : LRESULT{CB_ERR};
    case CB_SETEDITSEL:
        if (!s->edit) return CB_ERR;
        // Each half of lParam is widened as a signed number, so 0xFFFF reaches the edit as -1 and
        // not as 65535.
        SendMessage(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int16_t>(LOWORD(l))),
                    static_cast<int16_t>(HIWORD(l)));
        return TRUE;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC combo_proc() { return proc; }

}  // namespace controls
}  // namespace port
