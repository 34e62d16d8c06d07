// HTML Help's text pop-up and the context-help mode.
#include "port/controls/help.h"

#include <cstdlib>
#include <cstring>

#include "port/controls/controls_internal.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/res/res.h"
#include "port/ui/cursor.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Shows a small wrapped text window for a help request, and runs the mode in which a click picks
// the control to ask for help. HtmlHelp checks the request, measures the text, creates the window,
// fills its state and shows it with the mouse captured; popup_proc then paints it and closes it on
// a click or loss of capture, and popup_filter closes it on a key. The id of the showing window is
// kept per thread and cleared on closing. The context mode is separate: it captures the mouse,
// finds the clicked control and sends it WM_HELP.
constexpr int wrap_width = 320;
constexpr int default_margin = 5;
constexpr COLORREF default_colour = 0xFFFFFFFF;

// Filled by HtmlHelp after the window exists and before it is shown. The window owns the font from
// then on and deletes it on WM_NCDESTROY.
struct popup_state {
    std::string text;
    HFONT font;
    COLORREF ink = 0, paper = 0;
    RECT margins{};
};

// The pop-up showing on this thread (0: none).
thread_local uint32_t t_popup = 0;

void close_popup() {
    HWND shown(t_popup);
    // Cleared before the window is destroyed, so the id is already gone while its destruction
    // messages run. IsWindow covers an id whose window no longer exists.
    t_popup = 0;
    if (shown && IsWindow(shown)) DestroyWindow(shown);
}

// The client area less the margins; HtmlHelp added the same margins to the measured text, so the
// two must change together.
RECT text_rect(HWND h, const popup_state* s) {
    RECT c;
    GetClientRect(h, &c);
    return RECT{c.left + s->margins.left, c.top + s->margins.top, c.right - s->margins.right, c.bottom - s->margins.bottom};
}

LRESULT popup_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    popup_state* s = state_of<popup_state>(h);
    // Done before state_life gets the message, while the state can still be read for its font.
    if (m == WM_NCDESTROY && s && s->font) DeleteObject(s->font);
    LRESULT life = 0;
    if (state_life<popup_state>(h, m, w, l, &life)) return life;
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_MOUSEACTIVATE:
        // A click on the pop-up must not take activation away from the window it explains.
        return MA_NOACTIVATE;
    case WM_ERASEBKGND:
        // Claims the background is erased; WM_PAINT fills the whole client area itself, which
        // avoids a flash.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (!dc) return 0;
        RECT c;
        GetClientRect(h, &c);
        HBRUSH paper = CreateSolidBrush(s->paper);
        FillRect(dc, &c, paper);
        DeleteObject(paper);
        HGDIOBJ old = SelectObject(dc, s->font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, s->ink);
        RECT t = text_rect(h, s);
        DrawText(dc, s->text.c_str(), static_cast<int>(s->text.size()), &t, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        // The font is taken out of the device context so that it is not still selected when it is
        // deleted later.
        SelectObject(dc, old);
        EndPaint(h, &ps);
        return 0;
    }
    // The capture brings in clicks made outside the pop-up too, so a press anywhere closes it and
    // is not passed on.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        DestroyWindow(h);
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the pointer: the pop-up goes once this is over.
        if (HWND(static_cast<uint32_t>(l)) != h) PostMessage(h, WM_CLOSE, 0, 0);
        return 0;
    case WM_DESTROY:
        // Compared first, because a newer pop-up may already have taken the slot.
        if (t_popup == h.id()) t_popup = 0;
        if (GetCapture() == h) ReleaseCapture();
        return 0;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

// A key closes the pop-up and goes no further.
bool popup_filter(MSG* m) {
    if (!t_popup || !m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return false;
    // A stale id is forgotten and the key goes on to its normal target.
    if (!IsWindow(HWND(t_popup))) {
        t_popup = 0;
        return false;
    }
    close_popup();
    return true;
}

// "face,points,charset,style": the face and the size; the rest is not read.
HFONT popup_font(const char* wanted) {
    std::string s = wanted && *wanted ? wanted : "MS Sans Serif,8";
    size_t comma = s.find(',');
    std::string face = s.substr(0, comma);
    while (!face.empty() && face.back() == ' ') face.pop_back();
    while (!face.empty() && face.front() == ' ') face.erase(0, 1);
    // atoi stops at the next comma, so "Arial,12,0" gives 12. A missing, zero or negative size
    // becomes 8.
    int points = comma == std::string::npos ? 0 : std::atoi(s.c_str() + comma + 1);
    if (points <= 0) points = 8;
    LOGFONT lf{};
    // Fixed at 96 dots per inch: 12 points give -16. The negative sign asks for character height
    // rather than cell height.
    lf.lfHeight = -(points * 96 / 72);
    lf.lfWeight = FW_NORMAL;
    // Copies at most LF_FACESIZE - 1 characters into a zeroed record, so a long name is cut but
    // stays terminated.
    std::strncpy(lf.lfFaceName, face.empty() ? "MS Sans Serif" : face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// The deepest shown control of parent under a screen point; a control that
// lets the pointer through (a group box, a plain label) only when nothing
// else is there.
HWND control_at(HWND parent, POINT p) {
    HWND see_through;
    // GW_CHILD starts at the top of the Z order, so where siblings overlap the first hit is the
    // one the user sees.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        if (!IsWindowVisible(c) || !GetWindowRect(c, &r) || !PtInRect(&r, p)) continue;
        if (SendMessage(c, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTTRANSPARENT) {
            // Only the topmost see-through control is remembered, and the search goes on for a
            // solid one beneath it.
            if (!see_through) see_through = c;
            continue;
        }
        HWND deeper = control_at(c, p);
        return deeper ? deeper : c;
    }
    return see_through;
}

}  // namespace

WNDPROC help_popup_proc() { return popup_proc; }
message_filter help_popup_filter() { return popup_filter; }

// The callback returns true to end the mode and leaves target null unless a left click hit a
// control. WM_HELP is sent only after the loop ends and the capture and cursor are given back, so
// a handler may open a pop-up that takes the capture.
void context_help_mode(HWND hwnd) {
    HCURSOR help = LoadCursor(HMODULE(), IDC_HELP);
    SetCursor(help);
    SetCapture(hwnd);
    HWND target;
    POINT at{};
    run_capture_loop(hwnd, loop_kind::context_help, [&](const MSG* m) {
        if (!m) return false;
        switch (m->message) {
        case WM_MOUSEMOVE:
            SetCursor(help);
            return false;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return m->wParam == static_cast<WPARAM>(VK_ESCAPE);
        case WM_LBUTTONDOWN:
            // The signed macros matter: with the capture, a click left of or above the window has
            // negative coordinates.
            at = POINT{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
            ClientToScreen(m->hwnd, &at);
            target = control_at(hwnd, at);
            return true;
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            return true;
        default:
            return false;
        }
    });
    // Released only if still held here; another window may have taken the capture meanwhile.
    if (GetCapture() == hwnd) ReleaseCapture();
    SetCursor(LoadCursor(HMODULE(), IDC_ARROW));
    if (!target || !IsWindow(target)) return;
    HELPINFO info{static_cast<UINT>(sizeof(HELPINFO)), HELPINFO_WINDOW, GetDlgCtrlID(target), target, 0, at};
    SendMessage(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace controls

namespace win {

// The file name is ignored, since only the text pop-up command is served. The window returned
// closes itself, and the caller's record is not needed once the call returns, as the text is
// copied.
HWND HtmlHelp(HWND owner, const char*, UINT command, DWORD_PTR data) {
    static const char name[] = "HtmlHelp";
    using namespace controls;
    auto* pop = reinterpret_cast<const HH_POPUP*>(data);
    if (command != HH_DISPLAY_TEXT_POPUP || !pop || pop->cbStruct < static_cast<int>(sizeof(HH_POPUP))) {
        log_line(log_level::error, name, "command %#x with %s is not a text pop-up", command,
                 pop ? "a short record" : "no record");
        SetLastError(ERROR_INVALID_PARAMETER);
        return HWND();
    }
    std::string text;
    // Direct text wins over a string id; an empty direct text is not replaced by the string.
    if (pop->pszText) {
        text = pop->pszText;
    } else if (pop->idString) {
        char buffer[4096];
        if (LoadString(pop->hinst, pop->idString, buffer, sizeof buffer) > 0) text = buffer;
    }
    if (text.empty()) {
        log_line(log_level::error, name, "no text for the pop-up (string %u)", pop->idString);
        SetLastError(ERROR_INVALID_PARAMETER);
        return HWND();
    }
    register_classes();
    // The former pop-up goes before the new one is recorded, which keeps it to one per thread.
    close_popup();
    HFONT font = popup_font(pop->pszFont);
    // Any negative margin becomes 5; zero is kept as no margin.
    auto margin = [](LONG v) { return v < 0 ? default_margin : static_cast<int>(v); };
    RECT margins{margin(pop->rcMargins.left), margin(pop->rcMargins.top), margin(pop->rcMargins.right),
                 margin(pop->rcMargins.bottom)};
    RECT measured{0, 0, wrap_width, 0};
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, font);
    // Only measures: the rectangle takes on the size of the text wrapped at 320. The layout flags
    // must match those in WM_PAINT, or the lines would break differently from the space reserved.
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    RECT box{0, 0, measured.right + margins.left + margins.right, measured.bottom + margins.top + margins.bottom};
    // Grows the client size to the outer size. Text of 200 by 26 with margins of 5 needs a client
    // area of 210 by 36, and the border comes on top.
    AdjustWindowRectEx(&box, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW);
    HWND h = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "port_help_popup", "", WS_POPUP | WS_BORDER, pop->pt.x,
                            pop->pt.y, box.right - box.left, box.bottom - box.top, top_level_of(owner), 0, HINSTANCE(),
                            nullptr);
    popup_state* s = h ? state_of<popup_state>(h) : nullptr;
    if (!s) {
        // The font has not been handed to a window state yet, so it must be deleted here.
        DeleteObject(font);
        log_line(log_level::error, name, "no window for the pop-up");
        return HWND();
    }
    s->text = text;
    s->font = font;
    s->ink = pop->clrForeground == default_colour ? GetSysColor(COLOR_INFOTEXT) : pop->clrForeground;
    s->paper = pop->clrBackground == default_colour ? GetSysColor(COLOR_INFOBK) : pop->clrBackground;
    s->margins = margins;
    t_popup = h.id();
    // Shown only once the state is complete, since painting reads it, and without activation so
    // that the keyboard focus stays where it was.
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetCapture(h);
    return h;
}

}  // namespace win
}  // namespace port
