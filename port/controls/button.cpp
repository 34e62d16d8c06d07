// The "button" class: push and default push buttons, check boxes, radio
// buttons (the auto ones keep their group's single check, drawn round) and
// group boxes, drawn from the system colours.
#include "port/controls/controls_internal.h"

#include <string_view>

#include "port/gdi/icon.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// One button's state between messages. A press by mouse (tracking) and one by the space bar
// (space) are kept apart from pushed, because a tracked button is drawn raised while the pointer
// is off it. The image handle stays the program's: the button draws it and never deletes it.
struct button_state {
    UINT check = BST_UNCHECKED;
    bool pushed = false;    // drawn sunken
    bool tracking = false;  // the mouse button went down on it
    bool space = false;     // the space bar went down on it
    bool focused = false;
    UINT image_type = IMAGE_BITMAP;
    LPARAM image = 0;
};

DWORD type_of(HWND h) { return style_of(h) & BS_TYPEMASK; }

bool is_push(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW; }
bool is_radio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool is_check(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// The default push button is tested first because is_push accepts it too. The radio bit matters
// beyond dialogs: click looks for it to find the other radio buttons of a group.
UINT code_of(DWORD type) {
    if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    if (is_push(type)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    if (is_radio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (type == BS_GROUPBOX) return DLGC_STATIC;
    return DLGC_BUTTON;
}

// The coordinates are read as signed numbers, since under capture the pointer can be left of or
// above the client area. The right and bottom edges don't count: in a client 75 wide, x = 74 is
// inside and x = 75 is not.
bool inside(HWND h, LPARAM l) {
    RECT c;
    GetClientRect(h, &c);
    return PtInRect(&c, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}) != FALSE;
}

// Each change of the sunken look goes through here, so mouse moves that change nothing cause no
// repaint.
void set_pushed(HWND h, button_state* s, bool pushed) {
    if (s->pushed == pushed) return;
    s->pushed = pushed;
    InvalidateRect(h, nullptr, FALSE);
}

// What a click does before the parent hears of it: the auto kinds change
// their check; an auto radio button clears the rest of its group.
void click(HWND h) {
    // A disabled button does nothing and tells nobody, even for BM_CLICK. The kinds without "auto"
    // keep their check as it is; their parent has to set it on BN_CLICKED.
    button_state* s = state_of<button_state>(h);
    if (!s || !IsWindowEnabled(h)) return;
    DWORD type = type_of(h);
    if (type == BS_AUTOCHECKBOX) {
        SendMessage(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (type == BS_AUTO3STATE) {
        // Cycles unchecked (0), checked (1), indeterminate (2) and back: (2 + 1) % 3 = 0.
        SendMessage(h, BM_SETCHECK, (s->check + 1) % 3, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
        // The others are cleared before this one is checked, so two checks never show at once.
        // Buttons of other kinds in the group are skipped by their dialog code.
        for (HWND other : control_group(h))
            if (other != h && (dialog_code(other) & DLGC_RADIOBUTTON)) SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessage(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    // Sent last, so a parent that asks for the check in its handler gets the new one.
    notify_parent(h, BN_CLICKED);
}

// Draws the icon or bitmap centred in r at its own size, neither stretched nor shrunk. A handle
// that can't be read draws nothing.
void draw_image(HDC dc, const button_state* s, RECT r) {
    if (!s->image) return;
    if (s->image_type == IMAGE_ICON) {
        HICON icon(static_cast<uint32_t>(s->image));
        ICONINFO ii{};
        // GetIconInfo hands out new bitmaps that the caller must delete, which is why both are
        // deleted below once they are measured.
        if (!GetIconInfo(icon, &ii)) return;
        BITMAP bm{};
        GetObject(ii.hbmColor ? HGDIOBJ(ii.hbmColor) : HGDIOBJ(ii.hbmMask), sizeof bm, &bm);
        // An icon without a colour bitmap keeps two masks stacked in one, so a mask 64 high means
        // an icon 32 high.
        int h = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        DeleteObject(ii.hbmMask);
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        DrawIconEx(dc, (r.left + r.right - bm.bmWidth) / 2, (r.top + r.bottom - h) / 2, icon, 0, 0, 0, HBRUSH(),
                   DI_NORMAL);
        return;
    }
    HBITMAP bitmap(static_cast<uint32_t>(s->image));
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(dc, (r.left + r.right - bm.bmWidth) / 2, (r.top + r.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem,
           0, 0, SRCCOPY);
    // The old bitmap goes back first, so that the program's bitmap is no longer selected in a
    // context when this one is deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
}

void draw_focus(HDC dc, RECT r) { draw_focus_frame(dc, r, GetSysColor(COLOR_BTNTEXT)); }

// A radio button's circle, 12 pixels across: a sunken ring of two tones
// (shadow and dark shadow above and to the left, highlight and light below
// and to the right), the window colour inside, and the dot when checked.
constexpr int radio_size = 12;

// Draws pixel by pixel from the pattern: 'o' is the outer ring, 'i' the inner ring, and a dot
// between them is filled with the window colour, or the face colour when disabled.
void draw_radio(HDC dc, int x, int y, bool checked, bool enabled) {
    static const char* const rows[radio_size] = {
        "....oooo....", "..ooiiiioo..", ".oii....iio.", ".oi......io.", "oi........io", "oi........io",
        "oi........io", "oi........io", ".oi......io.", ".oii....iio.", "..ooiiiioo..", "....oooo....",
    };
    static const char* const dot[4] = {".xx.", "xxxx", "xxxx", ".xx."};
    const COLORREF window = GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    for (int r = 0; r < radio_size; ++r) {
        const std::string_view row(rows[r]);
        // Only the span from the first to the last ring pixel is painted, so the corners keep the
        // background already there. Row 0 paints columns 4 to 7.
        const size_t first = row.find_first_not_of('.'), last = row.find_last_not_of('.');
        for (size_t col = first; col <= last; ++col) {
            const char k = row[col];
            // Above the diagonal from the lower left to the upper right: the dark half.
            const bool upper_left = static_cast<int>(col) + r < radio_size - 1;
            // In row 0, column 4 gives 4 + 0 < 11 and takes the shadow; in row 11 the same column
            // gives 15 and takes the highlight.
            const int colour = k == 'o'   ? (upper_left ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT)
                               : k == 'i' ? (upper_left ? COLOR_3DDKSHADOW : COLOR_3DLIGHT)
                                          : -1;
            SetPixel(dc, x + static_cast<int>(col), y + r, colour < 0 ? window : GetSysColor(colour));
        }
    }
    if (!checked) return;
    const COLORREF mark = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    // The 4 by 4 dot starts 4 pixels in, which leaves 4 on each side of the 12.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            if (dot[r][col] == 'x') SetPixel(dc, x + 4 + col, y + 4 + r, mark);
}

// Each of the three branches fills the whole client area itself, which is what lets WM_ERASEBKGND
// skip its work. The check box and radio branch also takes every type that is neither a push
// button nor a group box.
void paint(HWND h, button_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    DWORD style = style_of(h);
    DWORD type = style & BS_TYPEMASK;
    bool enabled = IsWindowEnabled(h) != FALSE;
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    HBRUSH brush = control_colours(h, dc, is_push(type) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    // After control_colours, so that grey wins over a text colour the parent chose.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    std::string text = window_text(h);
    if (is_push(type) || (style & BS_PUSHLIKE)) {
        // A push-like check box or radio button has no box to tick; it stays sunken while checked.
        bool sunken = s->pushed || ((style & BS_PUSHLIKE) && s->check == BST_CHECKED);
        FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
        RECT r = c;
        if (type == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            // The default button's dark frame takes one pixel on each side, so the raised edge is
            // drawn inside it.
            InflateRect(&r, -1, -1);
        }
        DrawEdge(dc, &r, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
        // The content moves one pixel right and down with the press. The focus frame below is
        // measured from the client area and stays put.
        if (sunken) OffsetRect(&r, 1, 1);
        if (s->image && (style & (BS_BITMAP | BS_ICON)))
            draw_image(dc, s, r);
        else
            DrawText(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s->focused) {
            RECT f = c;
            InflateRect(&f, -4, -4);
            draw_focus(dc, f);
        }
    } else if (type == BS_GROUPBOX) {
        FillRect(dc, &c, brush);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        RECT frame = c;
        // The line starts at half the text's height, so that it runs through the middle of the
        // caption: with a font 16 high, at y = 8.
        frame.top += tm.tmHeight / 2;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            RECT t{c.left + 8, c.top, c.right - 8, c.top + tm.tmHeight};
            // Measured first so that only the stretch of line behind the caption is painted over,
            // with 2 pixels to spare on each side but never past the caption's own right limit.
            RECT measured = t;
            DrawText(dc, text.c_str(), -1, &measured, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
            measured.right = std::min(measured.right + 2, t.right);
            measured.left -= 2;
            FillRect(dc, &measured, brush);
            DrawText(dc, text.c_str(), -1, &t, DT_LEFT | DT_SINGLELINE);
        }
    } else {
        FillRect(dc, &c, brush);
        const int box = is_radio(type) ? radio_size : 13;
        // Centred vertically: a box of 13 in a client 21 high starts at 4.
        int top = (c.bottom - box) / 2;
        bool left_text = (style & BS_LEFTTEXT) != 0;
        RECT b{left_text ? c.right - box : 0, top, left_text ? c.right : box, top + box};
        if (is_radio(type)) {
            draw_radio(dc, b.left, b.top, s->check == BST_CHECKED, enabled);
        } else {
            // The indeterminate state shows as a box in the face colour without a tick, since the
            // tick below is drawn for BST_CHECKED alone.
            FillRect(dc, &b, GetSysColorBrush(s->check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW));
            RECT edge = b;
            DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
        }
        if (s->check == BST_CHECKED && !is_radio(type)) {
            HBRUSH mark = GetSysColorBrush(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
            // A tick: a short stroke down and a long one up.
            for (int i = 0; i < 3; ++i) {
                // Each step is a column one pixel wide and three high. These take x = 3, 4, 5 in
                // the box with tops at 5, 6, 7.
                RECT a{b.left + 3 + i, b.top + 5 + i, b.left + 4 + i, b.top + 8 + i};
                FillRect(dc, &a, mark);
            }
            for (int i = 0; i < 4; ++i) {
                // Goes on at x = 6 to 9 with tops at 6, 5, 4, 3, so the strokes join without a
                // gap.
                RECT a{b.left + 6 + i, b.top + 6 - i, b.left + 7 + i, b.top + 9 - i};
                FillRect(dc, &a, mark);
            }
        }
        // The text gets what the box leaves, 4 pixels away from it: with a box of 13 it starts at
        // 17, or ends 17 before the right edge with BS_LEFTTEXT.
        RECT t = c;
        if (left_text)
            t.right -= box + 4;
        else
            t.left += box + 4;
        // DT_VCENTER works for single lines only, so multi-line text is wrapped from the top.
        UINT flags = (style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
        DrawText(dc, text.c_str(), -1, &t, flags);
        if (s->focused) {
            RECT f = t;
            DrawText(dc, text.c_str(), -1, &f, flags | DT_CALCRECT);
            f.top = std::max<LONG>(c.top, (c.bottom - (f.bottom - f.top)) / 2 - 1);
            f.bottom = std::min<LONG>(c.bottom, f.top + (f.bottom - f.top) + 2);
            InflateRect(&f, 1, 0);
            draw_focus(dc, f);
        }
    }
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

// Handlers that call out to other windows can lose the state on the way, because a message handler
// may destroy the button. After such a call s has to be fetched again or left alone.
LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<button_state>(h, m, w, l, &life)) return life;
    button_state* s = state_of<button_state>(h);
    // Messages that come while the button has no state get the platform's default handling.
    if (!s) return DefWindowProc(h, m, w, l);
    DWORD type = type_of(h);
    switch (m) {
    case WM_GETDLGCODE:
        return code_of(type);
    case WM_NCHITTEST:
        // A group box lets the mouse through to what it frames.
        if (type == BS_GROUPBOX) return HTTRANSPARENT;
        return DefWindowProc(h, m, w, l);
    // Reported as done: paint covers the whole client area, and erasing first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default procedure runs first, so that the repaint finds the new text or state.
        LRESULT r = DefWindowProc(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX) return 0;
        SetFocus(h);
        // SetFocus runs the handlers of both windows before it returns, and one of them may have
        // destroyed this button.
        if (!(s = state_of<button_state>(h))) return 0;
        SetCapture(h);
        s->tracking = true;
        set_pushed(h, s, true);
        return 0;
    case WM_MOUSEMOVE:
        // Dragging off the button raises it and dragging back sinks it again; the capture keeps
        // the moves coming from outside.
        if (s->tracking) set_pushed(h, s, inside(h, l));
        return 0;
    case WM_LBUTTONUP: {
        if (!s->tracking) return 0;
        bool hit = inside(h, l);
        // Releasing the capture sends WM_CAPTURECHANGED, which ends the tracking and raises the
        // button. That happens before click, whose parent may open a dialog or destroy the button.
        ReleaseCapture();
        if (hit) click(h);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Also the way a press ends when another window takes the capture: the button comes up and
        // no click follows.
        if (s->tracking) {
            s->tracking = false;
            set_pushed(h, s, false);
        }
        return 0;
    case WM_KEYDOWN:
        // Bit 30 of lParam is set when the key was already down, so auto-repeat doesn't start the
        // press again.
        if (w == static_cast<WPARAM>(VK_SPACE) && type != BS_GROUPBOX && !(l & (1 << 30))) {
            s->space = true;
            set_pushed(h, s, true);
        }
        return 0;
    case WM_KEYUP:
        if (w == static_cast<WPARAM>(VK_SPACE) && s->space) {
            // Cleared and raised before click, as with the mouse, because the state may be gone
            // when click returns.
            s->space = false;
            set_pushed(h, s, false);
            click(h);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = m == WM_SETFOCUS;
        // Losing the focus with the space bar down drops the press; the key's release then finds
        // space false and clicks nothing.
        if (!s->focused && s->space) {
            s->space = false;
            set_pushed(h, s, false);
        }
        InvalidateRect(h, nullptr, FALSE);
        if (GetWindowLongPtr(h, GWL_STYLE) & BS_NOTIFY) notify_parent(h, m == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        return 0;
    case BM_GETCHECK:
        return (is_check(type) || is_radio(type)) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK: {
        if (!is_check(type) && !is_radio(type)) return 0;
        // Values out of range count as checked: 7 becomes BST_CHECKED. So does the indeterminate
        // value on a kind with two states only.
        UINT check = static_cast<UINT>(w) > BST_INDETERMINATE ? BST_CHECKED : static_cast<UINT>(w);
        if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
        // The parent isn't told of a check set by message; BN_CLICKED comes from click alone.
        if (s->check != check) {
            s->check = check;
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    }
    case BM_GETSTATE:
        return s->check | (s->pushed ? UINT{BST_PUSHED} : 0u) | (s->focused ? UINT{BST_FOCUS} : 0u);
    case BM_SETSTATE:
        set_pushed(h, s, w != 0);
        return 0;
    case BM_SETSTYLE: {
        DWORD style = style_of(h);
        // Only the low 16 bits, where the button's own styles are, get replaced; WS_CHILD,
        // WS_VISIBLE and the other window styles above them are kept.
        SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>((style & ~0xFFFFu) | (static_cast<DWORD>(w) & 0xFFFFu)));
        if (l) InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        click(h);
        return 0;
    case BM_GETIMAGE:
        return w == s->image_type ? s->image : 0;
    case BM_SETIMAGE: {
        if (w != IMAGE_BITMAP && w != IMAGE_ICON) return 0;
        // The handle before is returned only when it was of the same kind, because the caller
        // couldn't tell an icon from a bitmap by the number. What is returned is the caller's to
        // delete.
        LPARAM old = w == s->image_type ? s->image : 0;
        s->image_type = static_cast<UINT>(w);
        s->image = l;
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

// The null brush leaves the inside of the rectangle unpainted. The old pen is selected back before
// the new one is deleted, since a pen still selected in a context can't be deleted.
void draw_focus_frame(HDC dc, RECT r, COLORREF colour) {
    HPEN pen = CreatePen(PS_DOT, 1, colour);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

WNDPROC button_proc() { return proc; }

// A control that was never sent WM_SETFONT answers 0 and gets the default GUI font.
HFONT control_font(HWND hwnd) {
    HFONT f(static_cast<uint32_t>(SendMessage(hwnd, WM_GETFONT, 0, 0)));
    return f ? f : HFONT(GetStockObject(DEFAULT_GUI_FONT));
}

// The parent is asked first. A brush from it means it has also set the colours it wants in dc, so
// they are left alone; only without one are the system colours set. The caller must not delete the
// brush, which is the parent's or the system's.
HBRUSH control_colours(HWND hwnd, HDC dc, UINT message) {
    HWND parent = GetParent(hwnd);
    HBRUSH brush;
    if (parent)
        brush = HBRUSH(static_cast<uint32_t>(
            SendMessage(parent, message, static_cast<WPARAM>(dc.id()), static_cast<LPARAM>(hwnd.id()))));
    if (brush) return brush;
    bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(message == WM_CTLCOLORBTN ? COLOR_BTNTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
    return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

// GetParent gives the owner for a pop-up window, so WS_CHILD is checked to keep an owner from
// getting WM_COMMAND for a control it doesn't contain.
void notify_parent(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent || !(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), static_cast<int>(code)),
                static_cast<LPARAM>(hwnd.id()));
}

}  // namespace controls
}  // namespace port
