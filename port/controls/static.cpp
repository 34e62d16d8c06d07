// The "static" class: text left, centred or right, icons and bitmaps (a
// new image hands the previous one back to the caller), etched lines and
// frames; with SS_NOTIFY it reports clicks, else the mouse passes through.
#include <cstdlib>

#include "port/controls/controls_internal.h"
#include "port/ui/screens.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Per-window state, made at WM_NCCREATE and deleted at WM_NCDESTROY. A handle of 0 means no image,
// and paint then fills the background only.
struct static_state {
    LPARAM icon = 0;    // SS_ICON
    LPARAM bitmap = 0;  // SS_BITMAP
    // True only while the bitmap loaded by load_image is still in place and has not been replaced;
    // swap_image clears it.
    bool own_bitmap = false;  // loaded from the template: deleted with the control unless handed out
};

// The masked bits hold one kind as a number, not as separate flags, so kinds are compared with ==
// and never tested with &.
DWORD kind_of(DWORD style) { return style & SS_TYPEMASK; }

// A template names an image by number ("123" or "#123") or by name.
resource_name image_name(const char* text, std::string* keep) {
    *keep = text ? text : "";
    // "#123" and "123" both give number 123. "12ab" leaves end on the 'a', and "0" or "70000" fall
    // outside 1 to 65535, so these are looked up as names, with any '#' kept. The text lives in
    // the caller's string, so its characters outlast this call.
    const char* p = keep->c_str();
    if (*p == '#') ++p;
    char* end = nullptr;
    long id = std::strtol(p, &end, 10);
    if (*p && end && !*end && id > 0 && id <= 0xFFFF) return resource_name(static_cast<int>(id));
    return resource_name(keep->c_str());
}

void load_image(HWND h, static_state* s, const CREATESTRUCT* cs) {
    DWORD kind = kind_of(static_cast<DWORD>(cs->style));
    // Other kinds show the window text as text, so it must not be taken for a resource name.
    if ((kind != SS_ICON && kind != SS_BITMAP) || !cs->lpszName || !*cs->lpszName) return;
    std::string keep;
    resource_name n = image_name(cs->lpszName, &keep);
    if (kind == SS_ICON) {
        s->icon = static_cast<LPARAM>(LoadIcon(cs->hInstance, n).id());
    } else {
        s->bitmap = static_cast<LPARAM>(LoadBitmap(cs->hInstance, n).id());
        // A failed load leaves 0 and nothing to delete. Icons get no such mark, since LoadIcon
        // hands out shared ones.
        s->own_bitmap = s->bitmap != 0;
    }
    (void)h;
}

void draw_bitmap(HDC dc, HBITMAP bitmap, RECT c, bool centre) {
    BITMAP bm{};
    // A handle that is not a bitmap draws nothing.
    if (!GetObject(bitmap, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // A bitmap larger than the control gets a negative offset and is cut equally on both sides:
    // 100 wide in 60 gives x = -20.
    int x = centre ? (c.right - bm.bmWidth) / 2 : 0, y = centre ? (c.bottom - bm.bmHeight) / 2 : 0;
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before that goes; while selected it could not be deleted
    // by whoever owns it.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// Each kind fills the whole client area itself, because WM_ERASEBKGND is answered without erasing.
// A new kind added here must do the same, or old pixels stay.
void paint(HWND h, static_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    DWORD kind = kind_of(style);
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    HBRUSH brush = control_colours(h, dc, WM_CTLCOLORSTATIC);
    bool centre = (style & SS_CENTERIMAGE) != 0;
    switch (kind) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
        static const int colours[] = {COLOR_WINDOWFRAME, COLOR_BTNSHADOW, COLOR_WINDOW};
        // The three rectangle kinds have consecutive values, so the difference picks the colour:
        // SS_WHITERECT is 2 past SS_BLACKRECT and gives COLOR_WINDOW. The frames below work the
        // same way.
        FillRect(dc, &c, GetSysColorBrush(colours[kind - SS_BLACKRECT]));
        break;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        static const int colours[] = {COLOR_WINDOWFRAME, COLOR_BTNSHADOW, COLOR_WINDOW};
        FillRect(dc, &c, brush);
        FrameRect(dc, &c, GetSysColorBrush(colours[kind - SS_BLACKFRAME]));
        break;
    }
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME: {
        FillRect(dc, &c, brush);
        RECT r = c;
        DrawEdge(dc, &r, EDGE_ETCHED, kind == SS_ETCHEDHORZ ? BF_TOP : kind == SS_ETCHEDVERT ? BF_LEFT : BF_RECT);
        break;
    }
    case SS_ICON:
        FillRect(dc, &c, brush);
        if (s->icon) {
            HICON icon(static_cast<uint32_t>(s->icon));
            int size = GetSystemMetrics(SM_CXICON);
            DrawIconEx(dc, centre ? (c.right - size) / 2 : 0, centre ? (c.bottom - size) / 2 : 0, icon, 0, 0, 0,
                       HBRUSH(), DI_NORMAL);
        }
        break;
    case SS_BITMAP:
        FillRect(dc, &c, brush);
        if (s->bitmap) draw_bitmap(dc, HBITMAP(static_cast<uint32_t>(s->bitmap)), c, centre);
        break;
    default: {
        FillRect(dc, &c, brush);
        // This comes after control_colours so that grey wins over a text colour the parent may
        // have set on the DC.
        if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        UINT flags = (style & SS_NOPREFIX) ? UINT{DT_NOPREFIX} : 0u;
        if (kind == SS_CENTER)
            flags |= DT_CENTER | DT_WORDBREAK;
        else if (kind == SS_RIGHT)
            flags |= DT_RIGHT | DT_WORDBREAK;
        else if (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP)
            flags |= DT_LEFT | DT_SINGLELINE;
        else
            flags |= DT_LEFT | DT_WORDBREAK;
        // DT_VCENTER works only together with DT_SINGLELINE, so word breaking is dropped and
        // centred text stays on one line.
        if (centre) flags = (flags & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
        std::string text = window_text(h);
        DrawText(dc, text.c_str(), -1, &c, flags);
        break;
    }
    }
    // Drawn last, over whatever the kind has painted, so that the fill does not cover it.
    if (style & SS_SUNKEN) {
        RECT r = c;
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

// Puts a new image in and answers the one it replaces, which the caller
// then owns.
LPARAM swap_image(HWND h, LPARAM* slot, LPARAM image, static_state* s) {
    LPARAM old = *slot;
    *slot = image;
    // From here on neither bitmap is the control's to delete: the old one goes back with the
    // result and the new one stays the sender's. Leaving the flag set would make WM_NCDESTROY
    // delete a bitmap that belongs to the caller.
    if (slot == &s->bitmap) s->own_bitmap = false;
    InvalidateRect(h, nullptr, TRUE);
    return old;
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    static_state* s = state_of<static_state>(h);
    switch (m) {
    case WM_NCCREATE: {
        auto* n = new static_state;
        SetWindowLongPtr(h, state_slot, reinterpret_cast<LONG_PTR>(n));
        // The state is stored before the image loads; without creation data the control simply
        // starts empty.
        if (auto* cs = reinterpret_cast<const CREATESTRUCT*>(l)) load_image(h, n, cs);
        return DefWindowProc(h, m, w, l);
    }
    case WM_NCDESTROY:
        // The slot is cleared before the state is deleted, so a later message finds null and goes
        // to the default procedure instead of freed memory.
        SetWindowLongPtr(h, state_slot, 0);
        if (s && s->own_bitmap && s->bitmap) DeleteObject(HGDIOBJ(static_cast<uint32_t>(s->bitmap)));
        delete s;
        return DefWindowProc(h, m, w, l);
    default:
        break;
    }
    // Messages can arrive before WM_NCCREATE has made the state.
    if (!s) return DefWindowProc(h, m, w, l);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    switch (m) {
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        return (style & SS_NOTIFY) ? DefWindowProc(h, m, w, l) : static_cast<LRESULT>(HTTRANSPARENT);
    case WM_LBUTTONDOWN:
        if (style & SS_NOTIFY) notify_parent(h, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY) notify_parent(h, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        // Disabled text is drawn grey, so the change needs a repaint even without SS_NOTIFY.
        InvalidateRect(h, nullptr, TRUE);
        if (style & SS_NOTIFY) notify_parent(h, w ? STN_ENABLE : STN_DISABLE);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text first; paint reads it back from the window.
        LRESULT r = DefWindowProc(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case STM_SETICON:
        // On a control of another kind the new icon is not taken and stays with the sender. The
        // answer 0 is the same as for an icon control that had none before.
        return kind_of(style) == SS_ICON ? swap_image(h, &s->icon, static_cast<LPARAM>(w), s) : 0;
    case STM_GETICON:
        return s->icon;
    case STM_SETIMAGE:
        if (w == IMAGE_ICON && kind_of(style) == SS_ICON) return swap_image(h, &s->icon, l, s);
        if (w == IMAGE_BITMAP && kind_of(style) == SS_BITMAP) return swap_image(h, &s->bitmap, l, s);
        return 0;
    case STM_GETIMAGE:
        // Only a look at the handle: ownership does not change, so a bitmap loaded from the
        // template is still deleted with the control.
        if (w == IMAGE_ICON) return s->icon;
        if (w == IMAGE_BITMAP) return s->bitmap;
        return 0;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC static_proc() { return proc; }

}  // namespace controls
}  // namespace port
