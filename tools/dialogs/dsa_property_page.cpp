/*
 * Turns what the user does to the subtraction page's spins, sliders, boxes and switch into calls
 * on the tool, and writes the values the tool sends back into the controls. WindowProc and
 * PreTranslateMessage sort the messages and pass them on; the setters work the other way and keep
 * the page's fields and controls in step. The frame count has to be set before the mask frame,
 * which is held to it. Closing the toolset window around the page only hides it and stops the
 * tool.
 */
#include "tools/dialogs/dsa_property_page.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "port/controls/bar_controls.h"
#include "port/controls/controls.h"
#include "port/controls/menu.h"
#include "port/controls/std_controls.h"
#include "port/res/res.h"
#include "shell/seam/display_station.h"
#include "display/widgets/display_image_widget.h"
#include "tools/dialogs/dsa_dialog.h"

using namespace port::win;

namespace {

// Steps of 0.1 are not exact in binary: 0.3 less 0.1 three times leaves a tiny negative remainder,
// which the box would show as -0.000. This makes it a plain 0.
double snapped(double v) { return (v < 0.00001 && v > -0.00001) ? 0.0 : v; }

// Every control the box enables and disables.
const int32_t k_controls[] = {IDC_DSA_SERIES,      IDC_DSA_SERIES_SPIN,        IDC_DSA_MASK_SLIDER,
                              IDC_DSA_MASK,        IDC_DSA_HORIZONTAL,         IDC_DSA_HORIZONTAL_SPIN,
                              IDC_DSA_VERTICAL,    IDC_DSA_VERTICAL_SPIN,      IDC_DSA_LANDSCAPING_SLIDER,
                              IDC_DSA_LANDSCAPING, IDOK};

}  // namespace

DSA_PropertyPage::DSA_PropertyPage(dsa_dialog_class* tool) : CPropertyPage(DSA_PAGE_TEMPLATE), tool_(tool) {}

HWND DSA_PropertyPage::item(int32_t control) const { return m_hWnd ? port::win::GetDlgItem(m_hWnd, control) : HWND(); }

void DSA_PropertyPage::set_text(int32_t control, const char* text) {
    if (m_hWnd) port::win::SetDlgItemText(m_hWnd, control, text);
}

std::string DSA_PropertyPage::text_of(int32_t control) const {
    char buffer[64] = {};
    if (m_hWnd) port::win::GetDlgItemText(m_hWnd, control, buffer, sizeof buffer);
    return buffer;
}

BOOL DSA_PropertyPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // The spins' positions are not read, since spin_changed goes by the sign of each step. The
    // range gives the arrows room both ways and does not bound the shift.
    for (int32_t spin : {IDC_DSA_HORIZONTAL_SPIN, IDC_DSA_VERTICAL_SPIN})
        port::win::SendMessage(item(spin), UDM_SETRANGE32, WPARAM(-1000), LPARAM(1000));
    set_text(IDC_DSA_HORIZONTAL, "0.000");
    set_text(IDC_DSA_VERTICAL, "0.000");
    port::win::SendMessage(item(IDC_DSA_SERIES_SPIN), UDM_SETRANGE32, 1, 10000);
    port::win::SendMessage(item(IDC_DSA_SERIES_SPIN), UDM_SETPOS32, 0, 1);
    const HWND landscaping = item(IDC_DSA_LANDSCAPING_SLIDER);
    port::win::SendMessage(landscaping, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    port::win::SendMessage(landscaping, TBM_SETTICFREQ, 10, 0);
    port::win::SendMessage(landscaping, TBM_SETPAGESIZE, 0, 10);
    port::win::SendMessage(landscaping, TBM_SETPOS, TRUE, 100);
    set_text(IDC_DSA_LANDSCAPING, "100");
    const HWND mask = item(IDC_DSA_MASK_SLIDER);
    port::win::SendMessage(mask, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
    port::win::SendMessage(mask, TBM_SETTICFREQ, 1, 0);
    port::win::SendMessage(mask, TBM_SETPAGESIZE, 0, 1);
    port::win::SendMessage(mask, TBM_SETPOS, TRUE, 100);
    set_text(IDC_DSA_MASK, "100");
    port::win::SendMessage(item(IDC_DSA_MASK), EM_SETREADONLY, TRUE, 0);
    port::win::SendMessage(item(IDC_DSA_SERIES), EM_SETREADONLY, TRUE, 0);
    port::win::CheckDlgButton(m_hWnd, IDC_DSA_ON, dsa_on ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void DSA_PropertyPage::show_shift(int32_t control, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.3f", value);
    set_text(control, text);
}

void DSA_PropertyPage::set_horizontal_shift(double value) {
    horizontal_shift = value;
    show_shift(IDC_DSA_HORIZONTAL, value);
}

void DSA_PropertyPage::set_vertical_shift(double value) {
    vertical_shift = value;
    show_shift(IDC_DSA_VERTICAL, value);
}

// The sum starts from the stored shift and not from the box, so text typed there without Enter is
// overwritten.
void DSA_PropertyPage::step_horizontal_shift(double step) { set_horizontal_shift(snapped(horizontal_shift + step)); }

void DSA_PropertyPage::step_vertical_shift(double step) { set_vertical_shift(snapped(vertical_shift + step)); }

void DSA_PropertyPage::set_mask_frame(int32_t frame) {
    // The lower limit is applied last so that it wins: with 20 frames, 35 becomes 20 and 0 becomes
    // 1, and even a count of 0 gives frame 1.
    if (frame > frame_count) frame = frame_count;
    if (frame < 1) frame = 1;
    mask_frame = frame;
    port::win::SendMessage(item(IDC_DSA_MASK_SLIDER), TBM_SETPOS, TRUE, frame);
    set_text(IDC_DSA_MASK, std::to_string(frame).c_str());
}

// Changes the range but does not hold mask_frame to it again. Call this before set_mask_frame:
// while the count still stood at 10, a frame of 15 would be cut to 10 even if the new series had
// 20.
void DSA_PropertyPage::set_frame_count(int32_t n) {
    frame_count = n;
    port::win::SendMessage(item(IDC_DSA_MASK_SLIDER), TBM_SETRANGE, TRUE, MAKELPARAM(1, n));
}

void DSA_PropertyPage::set_series_position(int32_t position) {
    port::win::SendMessage(item(IDC_DSA_SERIES_SPIN), UDM_SETPOS32, 0, LPARAM(position & 0xFFFF));
    set_text(IDC_DSA_SERIES, std::to_string(position & 0xFFFF).c_str());
}

// Only the sign of delta counts, so a step of 5 from a held arrow still asks for one step. The
// page's fields are left alone until the tool calls its setters.
void DSA_PropertyPage::spin_changed(int32_t control, int32_t delta) {
    if (delta == 0 || !tool_) return;
    switch (control) {
    case IDC_DSA_HORIZONTAL_SPIN: tool_->PixelShiftChange(delta > 0 ? DSA_SHIFT_RIGHT : DSA_SHIFT_LEFT); break;
    case IDC_DSA_VERTICAL_SPIN: tool_->PixelShiftChange(delta > 0 ? DSA_SHIFT_UP : DSA_SHIFT_DOWN); break;
    case IDC_DSA_SERIES_SPIN: tool_->ActiveSeriesChange(delta > 0 ? 1 : -1); break;
    default: break;
    }
}

void DSA_PropertyPage::slider_scrolled(int32_t control, int32_t code, int32_t position) {
    // The codes sent while the thumb moves are dropped, so one drag makes one call to the tool
    // however many positions it passes.
    if (code != TB_ENDTRACK || !tool_) return;
    if (control == IDC_DSA_LANDSCAPING_SLIDER) {
        set_text(IDC_DSA_LANDSCAPING, std::to_string(position).c_str());
        tool_->SetPercentageLandscaping(position);
    } else if (control == IDC_DSA_MASK_SLIDER) {
        tool_->MaskFrameChange(position);
    }
}

// Hands the box's value to the tool and puts the stored one back when a shift or mask frame is
// refused. The success codes differ: SetPixelShift returns 1, MaskFrameChange 0. Axis 1 stands for
// horizontal here and 2 for vertical.
void DSA_PropertyPage::enter_in(int32_t control) {
    static const char name[] = "DSA_PropertyPage::enter_in";
    if (!tool_) return;
    const std::string text = text_of(control);
    switch (control) {
    case IDC_DSA_HORIZONTAL:
    case IDC_DSA_VERTICAL: {
        char* end = nullptr;
        // strtod stops at the first character it cannot use: 1.5mm is taken as 1.5, while abc
        // leaves end at the start. The isfinite test catches inf, nan and an overflowing 1e999.
        const double value = std::strtod(text.c_str(), &end);
        // A shift must be a finite number; any finite value is taken.
        if (end == text.c_str() || !std::isfinite(value)) {
            norva_log_error() << name << ": the shift typed is not a number: \"" << text << "\"" << norva_log_eol;
            show_shift(control, control == IDC_DSA_HORIZONTAL ? horizontal_shift : vertical_shift);
            return;
        }
        // A refused value leaves the box showing the shift in force.
        if (tool_->SetPixelShift(control == IDC_DSA_HORIZONTAL ? 1 : 2, value) != 1)
            show_shift(control, control == IDC_DSA_HORIZONTAL ? horizontal_shift : vertical_shift);
        break;
    }
    case IDC_DSA_MASK:
        if (tool_->MaskFrameChange(static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10))) != 0)
            set_mask_frame(mask_frame);
        break;
    case IDC_DSA_LANDSCAPING: {
        long value = std::strtol(text.c_str(), nullptr, 10);
        // Clamped before the cast to 32 bits: 150 becomes 100, -5 becomes 0, and text without a
        // number counts as 0. Box and slider are then rewritten to show the value taken.
        value = value < 0 ? 0 : value > 100 ? 100 : value;
        set_text(IDC_DSA_LANDSCAPING, std::to_string(value).c_str());
        port::win::SendMessage(item(IDC_DSA_LANDSCAPING_SLIDER), TBM_SETPOS, TRUE, value);
        tool_->SetPercentageLandscaping(static_cast<int32_t>(value));
        break;
    }
    default: break;
    }
}

// The program's switch is set before RedisplaySeries, so that the redrawn cells already go by the
// new state. The box itself is not in k_controls and stays usable for switching on again.
void DSA_PropertyPage::dsa_on_clicked() {
    dsa_on = port::win::IsDlgButtonChecked(m_hWnd, IDC_DSA_ON) == BST_CHECKED ? 1 : 0;
    dsa_enabled = dsa_on;
    for (int32_t control : k_controls) port::win::EnableWindow(item(control), dsa_on ? TRUE : FALSE);
    if (tool_) tool_->RedisplaySeries();
}

// Enter in one of these boxes takes its text and goes no further; ordinary dialog handling would
// let it press the default button.
BOOL DSA_PropertyPage::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_hWnd) {
        const HWND focus = port::win::GetFocus();
        for (int32_t control : {IDC_DSA_HORIZONTAL, IDC_DSA_VERTICAL, IDC_DSA_MASK, IDC_DSA_LANDSCAPING})
            if (focus && focus == item(control)) {
                enter_in(control);
                return TRUE;
            }
    }
    return CPropertyPage::PreTranslateMessage(msg);
}

LRESULT DSA_PropertyPage::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NOTIFY && l) {
        const NMHDR* nm = reinterpret_cast<const NMHDR*>(l);
        if (nm->code == UDN_DELTAPOS) {
            spin_changed(static_cast<int32_t>(nm->idFrom), reinterpret_cast<const NMUPDOWN*>(l)->iDelta);
            return 0;
        }
    }
    if (message == WM_HSCROLL && l) {
        const HWND bar(static_cast<uint32_t>(l));
        const int32_t control = port::win::GetDlgCtrlID(bar);
        if (control == IDC_DSA_LANDSCAPING_SLIDER || control == IDC_DSA_MASK_SLIDER) {
            // The slider is asked for its position because WM_HSCROLL carries one only with the
            // thumb codes, not with TB_ENDTRACK, the code slider_scrolled acts on.
            slider_scrolled(control, LOWORD(w), static_cast<int32_t>(port::win::SendMessage(bar, TBM_GETPOS, 0, 0)));
            return 0;
        }
    }
    if (message == WM_COMMAND && LOWORD(w) == IDC_DSA_ON && HIWORD(w) == BN_CLICKED) {
        dsa_on_clicked();
        return 0;
    }
    return CPropertyPage::WindowProc(message, w, l);
}

// The base is not called, so the page is not ended here; on_exit leads to close_panel, which hides
// the whole toolset.
void DSA_PropertyPage::OnOK() {
    if (on_exit) on_exit();
}

void DSA_PropertyPage::OnCancel() {
    if (on_exit) on_exit();
}

// ---- the toolset window

advanced_toolset_dialog_class_nt::advanced_toolset_dialog_class_nt(dsa_dialog_class* tool)
    : tool_(tool), page_(tool), sheet_("Advanced Toolset") {
    page_.on_exit = [this] { close_panel(); };
    set_dialog_name("advanced_toolset_dialog_class_nt");
}

// The window is destroyed while page_ and sheet_ still exist. Left to a base class destructor, it
// would go after these members, which are destroyed once this body ends.
advanced_toolset_dialog_class_nt::~advanced_toolset_dialog_class_nt() {
    restore_image_area();
    if (m_hWnd) DestroyWindow();
}

BOOL advanced_toolset_dialog_class_nt::OnInitDialog() {
    static const char name[] = "advanced_toolset_dialog_class_nt::OnInitDialog";
    embedded_dialog_class_nt::OnInitDialog();
    SetWindowText("Advanced Toolset");
    sheet_.AddPage(&page_);
    if (!sheet_.Create(this, WS_CHILD | WS_VISIBLE, 0)) {
        norva_log_error() << name << ": could not open DSA property sheet" << norva_log_eol;
        return FALSE;
    }
    // No taller than the image area it docks in, so that a small screen
    // still takes it.
    int32_t height = DSA_TOOLSET_HEIGHT;
    const screen_area_record& areas = get_screen_area_record();
    // embed_screen is checked before it serves as an index, and an area of height 0 is passed
    // over. An area 480 high makes the window 480 high instead of 630.
    if (embed_screen >= 0 && embed_screen < areas.count && embed_screen < STATION_MAX_SCREENS &&
        areas.current[embed_screen].height > 0 && static_cast<int32_t>(areas.current[embed_screen].height) < height)
        height = static_cast<int32_t>(areas.current[embed_screen].height);
    RECT r{};
    GetWindowRect(&r);
    // The corner is the one just read, so only the size changes. move_to_screen comes last and
    // finds the window at its final size.
    move_window_in_screen_coordinates(r.left, r.top, DSA_TOOLSET_WIDTH, height, TRUE);
    sheet_.SetWindowPos(nullptr, 0, 0, DSA_TOOLSET_WIDTH, height, SWP_NOZORDER | SWP_NOMOVE);
    move_to_screen(embed_screen);
    return TRUE;
}

LRESULT advanced_toolset_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        close_panel();
        return 0;
    }
    return embedded_dialog_class_nt::WindowProc(message, w, l);
}

BOOL advanced_toolset_dialog_class_nt::PreTranslateMessage(MSG* msg) {
    if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && m_hWnd) {
        const HWND focus = port::win::GetFocus();
        bool typing = false;
        // The mask box is not listed because it is read-only: with the focus there the main
        // window's keys still work.
        for (int32_t box : {IDC_DSA_HORIZONTAL, IDC_DSA_VERTICAL, IDC_DSA_LANDSCAPING})
            typing = typing || (focus && page_.m_hWnd && focus == port::win::GetDlgItem(page_.m_hWnd, box));
        const HWND owner = port::win::GetParent(m_hWnd);
        // Loaded at the first key that needs it and then kept; a failed load is tried again at the
        // next key.
        if (!keys_) keys_ = port::win::LoadAccelerators(port::afx::AfxGetResourceHandle(), DSA_MAIN_WINDOW_KEYS);
        if (!typing && owner && keys_ && port::win::TranslateAccelerator(owner, keys_, msg)) return TRUE;
    }
    return embedded_dialog_class_nt::PreTranslateMessage(msg);
}

void advanced_toolset_dialog_class_nt::close_panel() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    unembed_window_now();
    if (tool_) tool_->stop_dsa();
}

// Does nothing before the page's window exists. Edges become a position and a size: left 10 and
// right 90 are logged as 10 and a width of 80.
void advanced_toolset_dialog_class_nt::log_controls() {
    static const char name[] = "advanced_toolset_dialog_class_nt::log_controls";
    if (!page_.m_hWnd) return;
    for (int32_t control : {int32_t(IDC_DSA_ON), int32_t(IDC_DSA_HORIZONTAL_SPIN), int32_t(IDC_DSA_VERTICAL_SPIN),
                            int32_t(IDC_DSA_SERIES_SPIN), int32_t(IDC_DSA_MASK_SLIDER),
                            int32_t(IDC_DSA_LANDSCAPING_SLIDER), int32_t(IDC_DSA_LANDSCAPING)}) {
        RECT r{};
        if (!port::win::GetWindowRect(port::win::GetDlgItem(page_.m_hWnd, control), &r)) continue;
        norva_log_info() << name << ": control " << control << " at " << static_cast<int32_t>(r.left) << ", "
                         << static_cast<int32_t>(r.top) << " (" << static_cast<int32_t>(r.right - r.left) << " x "
                         << static_cast<int32_t>(r.bottom - r.top) << ")" << norva_log_eol;
    }
}
