/*
 * Keeps a small text window beside the pointer. show_text measures the text, grows the stored size
 * and moves the box, while WindowProc applies that size and the frame's font when the window is
 * shown and runs the timer that hides it. Both rely on shown_at_, the pointer position at the last
 * show_text, which the timer compares with the present one in the same coordinates. OnInitDialog
 * has to come first, as it supplies the starting size, the offset and the brush.
 */
#include "tools/main_window/pixel_value_popup.h"

#include <cstring>

#include "base/norva_log.h"
#include "shell/seam/display_station.h"

using namespace port::win;

// With offset 48, a 60 x 20 box and an 800 x 600 client area, a pointer at (100, 100) gives (148,
// 148). At (780, 590) the box is first pulled back to (740, 580), then raised to y = 580 - 48 - 20
// = 512. Pulled back in one direction only, it stays beside or below the pointer.
POINT pixel_value_popup_place(POINT p, int32_t offset, SIZE box, const RECT& client) {
    POINT at{p.x + offset, p.y + offset};
    if (at.x + box.cx > client.right) at.x = client.right - box.cx;
    if (at.y + box.cy > client.bottom) at.y = client.bottom - box.cy;
    // Pulled back over the pointer: above it instead.
    if (at.x < p.x + offset / 2 && at.y < p.y + offset / 2) at.y = at.y - offset - box.cy;
    return at;
}

pixel_value_popup_class_nt::pixel_value_popup_class_nt(port::afx::CWnd* parent)
    : CNTDialog(PIXEL_POPUP_TEMPLATE, parent) {
    set_dialog_name("pixel_value_popup_class_nt");
}

pixel_value_popup_class_nt::~pixel_value_popup_class_nt() {
    if (brush_) DeleteObject(brush_);
}

// Callers must expect a null handle, which comes back when no frame is set and there is no parent;
// they then stay in screen coordinates.
HWND pixel_value_popup_class_nt::frame() const {
    if (frame_) return frame_;
    port::afx::CWnd* owner = GetParent();
    port::afx::CWnd* above = owner ? owner->GetParent() : nullptr;
    return above ? above->m_hWnd : owner ? owner->m_hWnd : HWND();
}

BOOL pixel_value_popup_class_nt::OnInitDialog() {
    CNTDialog::OnInitDialog();
    if (!brush_) brush_ = CreateSolidBrush(RGB(255, 255, 255));
    offset_ = get_display_station().config().high_resolution() ? 96 : 48;
    RECT r{};
    GetWindowRect(&r);
    // The template's size is the smallest the box will have, since show_text only enlarges it.
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    return TRUE;
}

int pixel_value_popup_class_nt::show_text(const char* text) {
    if (!m_hWnd) return -1;
    const HWND main = frame();
    RECT box{};
    GetWindowRect(&box);
    if (main) {
        // The area the box covers now is marked for repainting in the frame before the box moves
        // away. GetWindowRect answers in screen coordinates, hence the conversion.
        POINT corner[2] = {{box.left, box.top}, {box.right, box.bottom}};
        ::port::win::ScreenToClient(main, &corner[0]);
        ::port::win::ScreenToClient(main, &corner[1]);
        const RECT under{corner[0].x, corner[0].y, corner[1].x, corner[1].y};
        ::port::win::InvalidateRect(main, &under, TRUE);
    }
    SetDlgItemText(PIXEL_POPUP_TEXT, text ? text : "");
    POINT p{};
    GetCursorPos(&p);
    if (main) ::port::win::ScreenToClient(main, &p);
    shown_at_ = p;
    // Measured before it is placed, so that a grown box is pulled inside too.
    if (HDC dc = CreateCompatibleDC(HDC())) {
        HGDIOBJ old = SelectObject(dc, GetFont());
        SIZE extent{};
        GetTextExtentPoint32(dc, text ? text : "", static_cast<int>(std::strlen(text ? text : "")), &extent);
        // The old font goes back in before the device context is deleted, so the window's font is
        // not left selected in it.
        SelectObject(dc, old);
        DeleteDC(dc);
        // From a width of 100, a text 120 wide gives 130, while one 96 wide changes nothing.
        if (extent.cx > width_) width_ = extent.cx + 10;
        if (extent.cy > height_) height_ = extent.cy + 10;
    }
    if (port::afx::CWnd* label = GetDlgItem(PIXEL_POPUP_TEXT))
        label->SetWindowPos(nullptr, 0, 0, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{0, 0, 0, 0};
    if (main) ::port::win::GetClientRect(main, &client);
    POINT at = pixel_value_popup_place(p, offset_, {width_, height_}, client);
    if (main) ::port::win::ClientToScreen(main, &at);
    ::port::win::SetWindowPos(m_hWnd, HWND_TOP, at.x, at.y, width_, height_, SWP_NOACTIVATE);
    norva_log_debug() << "pixel_value_popup_class_nt::show_text: \"" << (text ? text : "") << "\" at " << at.x
                      << ", " << at.y << " (" << width_ << " x " << height_ << ")" << norva_log_eol;
    return 0;
}

LRESULT pixel_value_popup_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_SHOWWINDOW:
        if (w) {
            if (const HWND main = frame()) {
                const LRESULT font = ::port::win::SendMessage(main, WM_GETFONT, 0, 0);
                if (font) {
                    // The frame's font is taken over at each showing, so show_text measures with
                    // it from then on.
                    SendMessage(WM_SETFONT, static_cast<WPARAM>(font), TRUE);
                    SendDlgItemMessage(PIXEL_POPUP_TEXT, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
                }
            }
            SetWindowPos(nullptr, 0, 0, width_, height_,
                         SWP_NOMOVE | SWP_NOREDRAW | SWP_NOOWNERZORDER | SWP_NOZORDER | SWP_NOACTIVATE);
            if (port::afx::CWnd* label = GetDlgItem(PIXEL_POPUP_TEXT))
                label->SetWindowPos(nullptr, 0, 0, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
            // The timer runs only while the box is visible; hiding it, also from the timer itself,
            // brings the branch that stops it.
            SetTimer(PIXEL_POPUP_TIMER, PIXEL_POPUP_PERIOD_MS);
        } else {
            KillTimer(PIXEL_POPUP_TIMER);
        }
        break;
    case WM_TIMER:
        if (w == PIXEL_POPUP_TIMER) {
            POINT p{};
            GetCursorPos(&p);
            if (const HWND main = frame()) ::port::win::ScreenToClient(main, &p);
            // Straight down or across keeps it: both must change.
            if (p.x != shown_at_.x && p.y != shown_at_.y) ShowWindow(SW_HIDE);
            return 0;
        }
        break;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        HDC dc(static_cast<uint32_t>(w));
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        // Windows paints the background with the returned brush, so the brush must live as long as
        // the window; the destructor deletes it.
        return static_cast<LRESULT>(brush_.id());
    }
    default:
        break;
    }
    return CNTDialog::WindowProc(message, w, l);
}
