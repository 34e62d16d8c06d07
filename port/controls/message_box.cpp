// Message boxes in port's own layout: the system icon on the left, the text
// beside it (wrapped when a line would make the box too wide), the buttons
// centred in a row below, the box as wide as they need; a modal dialog of
// the dialog manager, built in code.
#include <algorithm>
#include <string>

#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"
#include "port/gdi/icon.h"
#include "port/res/res.h"

namespace port {
namespace controls {

using namespace win;

namespace {

constexpr int margin = 11;
constexpr int icon_size = 32;
constexpr int icon_gap = 10;
constexpr int button_w = 75;
constexpr int button_h = 23;
constexpr int button_gap = 6;
constexpr int max_text_w = 420;
constexpr int text_id = 0xFFFF;

struct button_spec {
    int id;
    const char* text;
};

// The buttons of each MB_ kind, left to right.
std::vector<button_spec> buttons_of(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
    }
}

// What Esc (and the close box) answers: Cancel when offered, OK in a box
// with only OK, nothing otherwise.
int escape_answer(UINT type) {
    for (const button_spec& b : buttons_of(type))
        if (b.id == IDCANCEL) return IDCANCEL;
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : 0;
}

// The system icon of the box's MB_ICON kind.
HICON icon_of(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return LoadIcon(HMODULE(), IDI_HAND);
    case MB_ICONQUESTION: return LoadIcon(HMODULE(), IDI_QUESTION);
    case MB_ICONEXCLAMATION: return LoadIcon(HMODULE(), IDI_EXCLAMATION);
    case MB_ICONASTERISK: return LoadIcon(HMODULE(), IDI_ASTERISK);
    default: return HICON();
    }
}

// The text's width: its widest line, or the most the box allows, at which
// longer lines wrap.
int text_width(HDC dc, const std::string& text) {
    int widest = 0;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
        RECT line{0, 0, 0, 0};
        DrawText(dc, text.c_str() + at, static_cast<int>(stop - at), &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        widest = std::max<int>(widest, line.right);
        at = end + 1;
    }
    return std::min(widest, max_text_w);
}

// Lays the box out: the text measured in the dialog's font, the controls
// made, the window sized and centred on its owner.
void lay_out(HWND box, const dialog_state& s) {
    HFONT font(static_cast<uint32_t>(SendMessage(box, WM_GETFONT, 0, 0)));
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, font);
    RECT text{0, 0, text_width(dc, s.text), 0};
    DrawText(dc, s.text.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    const bool icon = icon_of(s.type) != HICON();
    std::vector<button_spec> buttons = buttons_of(s.type);
    int n = static_cast<int>(buttons.size());
    int row_w = n * button_w + (n - 1) * button_gap;
    int text_x = margin + (icon ? icon_size + icon_gap : 0);
    int body_h = std::max<int>(text.bottom, icon ? icon_size : 0);
    int client_w = std::max(text_x + static_cast<int>(text.right), row_w) + margin;
    client_w = std::max(client_w, row_w + 2 * margin);
    int client_h = margin + body_h + margin + button_h + margin;
    int text_y = margin + (body_h - static_cast<int>(text.bottom)) / 2;

    HINSTANCE none;
    HWND label = CreateWindowEx(WS_EX_NOPARENTNOTIFY, "static", s.text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                                text_x, text_y, text.right, text.bottom, box,
                                static_cast<HMENU>(text_id), none, nullptr);
    if (label) SendMessage(label, WM_SETFONT, static_cast<WPARAM>(font.id()), FALSE);
    int def = static_cast<int>((s.type & MB_DEFMASK) >> 8);
    if (def >= n) def = 0;
    int x = (client_w - row_w) / 2;
    HWND focus;
    for (int i = 0; i < n; ++i) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (i == 0) style |= WS_GROUP;
        HWND b = CreateWindowEx(WS_EX_NOPARENTNOTIFY, "button", buttons[static_cast<size_t>(i)].text, style,
                                x + i * (button_w + button_gap), margin + body_h + margin, button_w, button_h, box,
                                static_cast<HMENU>(static_cast<UINT_PTR>(buttons[static_cast<size_t>(i)].id)), none,
                                nullptr);
        if (!b) continue;
        SendMessage(b, WM_SETFONT, static_cast<WPARAM>(font.id()), FALSE);
        if (i == def) focus = b;
    }
    RECT r{0, 0, client_w, client_h};
    DWORD style = style_of(box);
    DWORD ex = static_cast<DWORD>(GetWindowLongPtr(box, GWL_EXSTYLE));
    AdjustWindowRectEx(&r, style, FALSE, ex);
    int width = r.right - r.left, height = r.bottom - r.top;
    POINT at = centred(GetWindow(box, GW_OWNER), width, height);
    SetWindowPos(box, HWND(), at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the buttons lie, for those who drive the box from outside.
    for (const button_spec& b : buttons) {
        RECT placed{};
        if (GetWindowRect(GetDlgItem(box, b.id), &placed))
            log_line(log_level::debug, "port::MessageBox", "\"%s\": button %d at %d, %d (%d x %d)", s.caption.c_str(),
                     b.id, static_cast<int>(placed.left), static_cast<int>(placed.top),
                     static_cast<int>(placed.right - placed.left), static_cast<int>(placed.bottom - placed.top));
    }
    if (dialog_state* st = dialog_state_of(box)) {
        if (focus) st->focus = focus.id();
        if (focus) st->def_id = GetDlgCtrlID(focus);
    }
}

INT_PTR box_proc(HWND box, UINT m, WPARAM w, LPARAM) {
    dialog_state* s = dialog_state_of(box);
    if (!s) return FALSE;
    switch (m) {
    case WM_INITDIALOG:
        lay_out(box, *s);
        return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(w);
        if (id == IDCANCEL) id = escape_answer(s->type);
        if (!id) return TRUE;
        for (const button_spec& b : buttons_of(s->type))
            if (b.id == id) EndDialog(box, id);
        return TRUE;
    }
    case WM_PAINT: {
        HICON icon = icon_of(s->type);
        if (!icon) return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(box, &ps);
        if (dc) {
            DrawIconEx(dc, margin, margin, icon, icon_size, icon_size, 0, HBRUSH(), DI_NORMAL);
            EndPaint(box, &ps);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

}  // namespace controls

namespace win {

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    static const char name[] = "port::MessageBox";
    using namespace controls;
    res::dialog_form f;
    f.w = 1;
    f.h = 1;
    f.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST)) f.exstyle |= WS_EX_TOPMOST;
    f.font_face = "MS Sans Serif";
    f.font_size = 8;
    f.caption = caption ? caption : "Error";
    dialog_state box;
    box.text = text ? text : "";
    box.caption = f.caption;
    box.type = type;
    INT_PTR r = run_dialog(HINSTANCE(), f, owner, box_proc, 0, &box);
    if (r <= 0) {
        log_line(log_level::error, name, "the message box \"%s\" gave no answer (%ld)", f.caption.c_str(),
                 static_cast<long>(r));
        return 0;
    }
    return static_cast<int>(r);
}

}  // namespace win
}  // namespace port
