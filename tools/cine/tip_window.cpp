/*
 * Draws a tooltip-like pop-up whose text decides its size. create must come first; show_at then
 * sets the window text, and the WM_SETTEXT this sends reaches WindowProc, where size_to_text
 * splits the text into lines_, picks alignment and line height and resizes the window. After that
 * show_at moves the window, pulls it back from the right and bottom screen edges and forces a
 * repaint. paint reads what size_to_text left behind, so both must use the same font and margins.
 */
#include "tools/cine/tip_window.h"

#include <algorithm>
#include <cstring>

#include "base/norva_log.h"
#include "port/afx/app.h"
#include "port/controls/image_list.h"
#include "port/ui/screens.h"
#include "port/ui/ui.h"

using namespace port::win;

namespace {

// Registered once for the process; the tips of every control share it.
std::string tip_class_name;
HBRUSH halftone_brush;

// Destination AND pattern: darkens what lies under the shadow band.
const DWORD SHADOW_ROP = 0x00A000C9;
// Left-aligned, left-to-right: no extended style bits.
const DWORD EX_STYLE_LEFT = 0;

// Each 16-bit row supplies eight pixels, 0xAA being 10101010 and 0x55 its opposite, so the brush
// is a one-pixel checkerboard. It is built once and kept for the process; after a failure the next
// create tries again.
bool make_halftone() {
    if (halftone_brush) return true;
    static const uint16_t rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    if (!pattern) return false;
    halftone_brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    return bool(halftone_brush);
}

void fill_solid(HDC dc, int x, int y, int cx, int cy, COLORREF colour) {
    RECT r{x, y, x + cx, y + cy};
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Top and left edges stop one pixel short and the other two run full length, so the top-right and
// bottom-left corners take bottom_right. For 10 by 6: top 9 wide, left 5 high, right 6 high,
// bottom 10 wide.
void draw_3d_rect(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
    int x = r.left, y = r.top, cx = r.right - r.left, cy = r.bottom - r.top;
    fill_solid(dc, x, y, cx - 1, 1, top_left);
    fill_solid(dc, x, y, 1, cy - 1, top_left);
    fill_solid(dc, x + cx - 1, y, 1, cy, bottom_right);
    fill_solid(dc, x, y + cy - 1, cx, 1, bottom_right);
}

void line(HDC dc, int x0, int y, int x1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y, nullptr);
    LineTo(dc, x1, y);
    // A pen still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(pen);
}

}  // namespace

CTipWindow::~CTipWindow() {
    if (m_hWnd) DestroyWindow();
}

int CTipWindow::create(port::afx::CWnd* owner, int shadow) {
    static const char name[] = "CTipWindow::create";
    shadow_ = shadow;
    if (tip_class_name.empty()) {
        HBRUSH background = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
        if (!background) {
            norva_log_error() << name << " : unable to create the background brush" << norva_log_eol;
            return 0;
        }
        WNDCLASS wc{};
        wc.style = CS_BYTEALIGNCLIENT | CS_SAVEBITS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &port::win::DefWindowProc;
        wc.hInstance = port::afx::AfxGetInstanceHandle();
        wc.hbrBackground = background;
        wc.lpszClassName = "norva_tip_window";
        if (!RegisterClass(&wc)) {
            norva_log_error() << name << " : unable to register the window class" << norva_log_eol;
            // A registered class owns its background brush; only after a failure is it ours to
            // delete.
            DeleteObject(background);
            return 0;
        }
        // Set only after success, so a failed registration is tried again by the next create.
        tip_class_name = wc.lpszClassName;
    }
    if (!CreateEx(EX_STYLE_LEFT, tip_class_name.c_str(), "", WS_POPUP, 0, 0, 0, 0, owner ? owner->m_hWnd : HWND(),
                  HMENU())) {
        norva_log_error() << name << " : unable to create the window" << norva_log_eol;
        return 0;
    }
    if (!make_halftone()) norva_log_error() << name << " : unable to create the shadow brush" << norva_log_eol;
    return 1;
}

void CTipWindow::show_at(int x, int y, const char* text) {
    if (!m_hWnd) return;
    std::string t = text ? text : "";
    if (t == current_text_ && x == shown_x_ && y == shown_y_) return;
    SetWindowText(t.c_str());
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(&r);
    int right_limit = GetSystemMetrics(SM_CXFULLSCREEN);
    int bottom_limit = GetSystemMetrics(SM_CYFULLSCREEN) - BOTTOM_GAP;
    int left = r.left, top = r.top;
    // A tip 100 wide at x 1000 with a right limit of 1024 would end at 1100 and moves left to 924.
    if (r.right > right_limit) left = right_limit - (r.right - r.left);
    if (r.bottom > bottom_limit) top = bottom_limit - (r.bottom - r.top);
    if (left != r.left || top != r.top)
        SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
    port::win::RedrawWindow(m_hWnd, nullptr, HRGN(), RDW_INVALIDATE | RDW_UPDATENOW);
    current_text_ = t;
    shown_x_ = left;
    shown_y_ = top;
}

void CTipWindow::hide() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    current_text_.clear();
}

void CTipWindow::size_to_text(const char* text) {
    std::string t = text ? text : "";
    alignment_ = 1;
    lines_.clear();
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old_font = dc ? SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)) : HGDIOBJ();
    TEXTMETRIC tm{};
    if (dc) GetTextMetrics(dc, &tm);
    line_height_ = std::max(minimum_line_height_, int(tm.tmHeight + tm.tmExternalLeading));
    int separators = int(std::count(t.begin(), t.end(), '\r')) * SEPARATOR_HEIGHT;
    int widest = 0;
    size_t start = 0;
    // Runs once even for empty text, so there is at least one line. "a\n\nb" gives "a", a single
    // space and "b".
    for (;;) {
        size_t end = t.find('\n', start);
        // One line is centred; a single '\n' switches the whole tip to left alignment.
        if (end != std::string::npos) alignment_ = 0;
        std::string piece = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty()) piece = " ";
        // The image number in front of a line takes no text width.
        size_t skip = piece[0] == '\a' ? std::min<size_t>(3, piece.size()) : 0;
        SIZE extent{};
        if (dc) GetTextExtentPoint32(dc, piece.c_str() + skip, int(piece.size() - skip), &extent);
        widest = std::max(widest, int(left_margin_ + extent.cx));
        lines_.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // With 1-pixel borders, no margin, text 80 wide and two 13-pixel lines: 6 + 80 + 10 = 96 by 6
    // + 26 = 32. A separator adds 5 to the height, a shadow 5 to both.
    int width = 6 * GetSystemMetrics(SM_CXBORDER) + widest + 10;
    int height = 6 * GetSystemMetrics(SM_CYBORDER) + int(lines_.size()) * line_height_ + separators;
    if (shadow_) {
        width += SHADOW_SIZE;
        height += SHADOW_SIZE;
    }
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (dc) {
        SelectObject(dc, old_font);
        ReleaseDC(m_hWnd, dc);
    }
}

void CTipWindow::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(&client);
    RECT r = client;
    if (shadow_) {
        r.right -= SHADOW_SIZE;
        r.bottom -= SHADOW_SIZE;
    }
    FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
    draw_3d_rect(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DDKSHADOW));
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    int y = r.top + 3 * GetSystemMetrics(SM_CYBORDER);
    for (const std::string& whole : lines_) {
        const char* text = whole.c_str();
        int x = left_margin_ + 5;
        if (*text == '\r') {
            line(dc, x, y, r.right - x, RGB(255, 255, 255));
            line(dc, x, y + 1, r.right - 5, RGB(0, 0, 0));
            ++text;
            y += SEPARATOR_HEIGHT;
        }
        // Both digits are tested before they are read, so a cut-off code cannot run past the
        // terminator. "\a07" draws image 7.
        if (*text == '\a' && image_list_ && text[1] && text[2]) {
            int image = (text[1] - '0') * 10 + (text[2] - '0');
            image_list_->Draw(dc, image, POINT{3, y}, ILD_NORMAL);
            text += 3;
        }
        RECT at{x, y, r.right, y + int(tm.tmHeight + tm.tmExternalLeading)};
        DrawText(dc, text, -1, &at, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (alignment_ == 1 ? DT_CENTER : DT_LEFT));
        y += line_height_;
    }
    SelectObject(dc, old_font);
    if (shadow_ && halftone_brush) {
        // The brush is monochrome: its 0 bits take the DC's text colour and its 1 bits the
        // background colour, white by default, which AND leaves unchanged. For a 105 by 45 client
        // the bands start at (5, 40) and (100, 5); their shared corner is darkened twice with no
        // further effect.
        HGDIOBJ old_brush = SelectObject(dc, halftone_brush);
        PatBlt(dc, r.left + SHADOW_SIZE, r.bottom, client.right - r.left - SHADOW_SIZE, SHADOW_SIZE, SHADOW_ROP);
        PatBlt(dc, r.right, r.top + SHADOW_SIZE, SHADOW_SIZE, client.bottom - r.top - SHADOW_SIZE, SHADOW_ROP);
        SelectObject(dc, old_brush);
    }
    EndPaint(m_hWnd, &ps);
}

LRESULT CTipWindow::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_SETTEXT:
            size_to_text(reinterpret_cast<const char*>(l));
            break;
        case WM_PAINT:
            paint();
            return 0;
        // Claims the erase is done, so that the pixels under the shadow band survive for paint to
        // darken; the body is filled there.
        case WM_ERASEBKGND:
            return TRUE;
        default:
            break;
    }
    return CWnd::WindowProc(message, w, l);
}
