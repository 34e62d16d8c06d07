/*
 * Offers three check boxes whose states travel as one small number. A click packs the boxes into
 * that number and sends it to the image controller. start_mode unpacks the number kept as text in
 * window_data, sets boxes and controller from it and shows the window at the pointer; stop_mode
 * reads the controller's number back into window_data. While the mode runs, a timer hides the
 * window once the pointer is outside it.
 */
#include "tools/dialogs/series_link_dialog_nt.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using port::win::BOOL;

namespace {
const char k_dialog_name[] = "series_link_dialog_class";
const char k_position_name[] = "DISPLAY_SERIES_LINK";
}  // namespace

// Bit 1 stands for navigation, bit 2 for window level and bit 3 for magnification, while bit 0 is
// always set. No box gives 1, navigation with magnification gives 3 + 8 = 11, and all three give
// 15.
int32_t series_link_value(bool navigation, bool window_level, bool magnification) {
    return (navigation ? 3 : 1) + (window_level ? 4 : 0) + (magnification ? 8 : 0);
}

// Reads the kept text back into a link state. Missing or empty text is a quiet 0; anything else
// that isn't a number from 0 to 15 is logged and also becomes 0, so "11" gives 11, but "16", "1a"
// and "123" give 0.
int32_t series_link_value_of_data(const char* data) {
    static const char name[] = "series_link_value_of_data";
    if (!data || !*data) return 0;
    const size_t length = std::strlen(data);
    // More than two characters can't be a valid state. Refusing them here also keeps the
    // multiplication below from overflowing on long text.
    int32_t value = length <= 2 ? 0 : -1;
    for (size_t i = 0; value >= 0 && i < length; ++i)
        value = data[i] >= '0' && data[i] <= '9' ? value * 10 + (data[i] - '0') : -1;
    if (value < 0 || value > 15) {
        norva_log_info() << name << ": window data is not a link state; taken as 0" << norva_log_eol;
        return 0;
    }
    return value;
}

// Centres the window under the pointer, with its top edge at the pointer, then pushes it back
// inside the monitor. On 1920 by 1080, a 200 by 100 window at pointer 1900,1000 first gets x 1800
// and y 1000, then 1720 and 980.
void series_link_place(int32_t px, int32_t py, int32_t width, int32_t height, int32_t mw, int32_t mh, int32_t& x,
                       int32_t& y, int32_t& w, int32_t& h) {
    // The size is cut to the monitor first, so mw - w and mh - h below can't be negative.
    w = std::min(width, mw);
    h = std::min(height, mh);
    x = std::max(px - width / 2, 0);
    y = std::max(py, 0);
    if (x + w > mw) x = mw - w;
    if (y + h > mh) y = mh - h;
}

BEGIN_MESSAGE_MAP(series_link_dialog_class_nt, port::afx::CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(ID_NAVIGATION, &series_link_dialog_class_nt::OnCheckBox)
ON_BN_CLICKED(ID_WINDOW_LEVEL, &series_link_dialog_class_nt::OnCheckBox)
ON_BN_CLICKED(ID_MAGNIFICATION, &series_link_dialog_class_nt::OnCheckBox)
END_MESSAGE_MAP()

series_link_dialog_class_nt::series_link_dialog_class_nt() {
    set_dialog_name(k_dialog_name);
    set_window_position_name(k_position_name);
}

BOOL series_link_dialog_class_nt::OnInitDialog() {
    static const char name[] = "series_link_dialog_class_nt::OnInitDialog";
    CDialog::OnInitDialog();
    if (dialog_font().length()) rescale_to_station_font();
    const struct {
        int control;
        uint32_t text;
        const char* fallback;
    } texts[] = {{ID_NAVIGATION, 2672, "*Navigation"},
                 {ID_WINDOW_LEVEL, 1590, "*Window level"},
                 {ID_MAGNIFICATION, 1005, "*Magnification"}};
    // A text that can't be loaded is replaced by its starred fallback, and the dialog still opens.
    for (const auto& t : texts) {
        norva_string_class text;
        if (get_string_table().load_string(t.text, text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = t.fallback;
        }
        SetDlgItemText(t.control, text.c_str());
    }
    return 1;
}

void series_link_dialog_class_nt::OnCheckBox() {
    static const char name[] = "series_link_dialog_class_nt::OnCheckBox";
    navigation = IsDlgButtonChecked(ID_NAVIGATION) ? 1 : 0;
    window_level = IsDlgButtonChecked(ID_WINDOW_LEVEL) ? 1 : 0;
    magnification = IsDlgButtonChecked(ID_MAGNIFICATION) ? 1 : 0;
    // The controller gets the combined state of all three boxes each time, not just the one
    // clicked.
    const int32_t value = series_link_value(navigation, window_level, magnification);
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_state_value(SERIES_LINK_STATE, value) != 0) {
        norva_log_error() << name << ": could not set link series checkbox state" << norva_log_eol;
        return;
    }
    norva_log_debug() << name << ": link state " << value << norva_log_eol;
}

int series_link_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "series_link_dialog_class_nt::start_mode";
    if (!m_hWnd && create_now() != 0) return -1;
    // Having no stored position is no failure, since the place is worked out from the pointer
    // below.
    if (set_stored_window_position() != 0)
        norva_log_info() << name << ": No stored window position for link series dialog" << norva_log_eol;
    const int32_t value = series_link_value_of_data(window_data.c_str());
    // Bit 0 sets no box, so 0 and 1 look the same here. The controller gets the number as read: 0
    // when nothing was kept, although a click that clears every box sends 1.
    navigation = (value & 2) ? 1 : 0;
    window_level = (value & 4) ? 1 : 0;
    magnification = (value & 8) ? 1 : 0;
    CheckDlgButton(ID_NAVIGATION, navigation);
    CheckDlgButton(ID_WINDOW_LEVEL, window_level);
    CheckDlgButton(ID_MAGNIFICATION, magnification);
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_state_value(SERIES_LINK_STATE, value) != 0) {
        norva_log_error() << name << ": could not set link series checkbox state" << norva_log_eol;
        return -1;
    }
    port::win::RECT r{};
    GetWindowRect(&r);
    port::win::POINT at{};
    port::win::GetCursorPos(&at);
    const ae_config_class& station = get_display_station().config();
    // Without a configured monitor size the window's own size stands in, which leaves its size
    // uncut and puts it at 0,0.
    const int32_t mw = station.monitor_width > 0 ? station.monitor_width : r.right - r.left;
    const int32_t mh = station.monitor_height > 0 ? station.monitor_height : r.bottom - r.top;
    int32_t x = 0, y = 0, w = 0, h = 0;
    series_link_place(at.x, at.y, r.right - r.left, r.bottom - r.top, mw, mh, x, y, w, h);
    port::win::SetWindowPos(m_hWnd, port::win::HWND_TOPMOST, x, y, w, h, port::win::SWP_SHOWWINDOW);
    // Cleared before the timer starts, because OnTimer ignores its ticks while this is set.
    hidden = 0;
    SetTimer(SERIES_LINK_TIMER, SERIES_LINK_TIMER_MS);
    norva_log_debug() << name << ": shown at " << x << "," << y << " " << w << "x" << h << ", link state " << value
                      << norva_log_eol;
    return series_link_dialog_class::start_mode(mode);
}

// Hides the window but doesn't end the mode: the timer keeps running, and later ticks return at
// the hidden test until start_mode shows the window again or stop_mode kills the timer.
void series_link_dialog_class_nt::OnTimer(port::win::UINT_PTR id) {
    if (id != SERIES_LINK_TIMER || hidden) return;
    port::win::RECT r{};
    GetWindowRect(&r);
    port::win::POINT at{};
    port::win::GetCursorPos(&at);
    // The right and bottom edges count as outside, as usual for a window rectangle.
    if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) return;
    ShowWindow(port::win::SW_HIDE);
    hidden = 1;
    norva_log_debug() << "series_link_dialog_class_nt::OnTimer: the pointer left; hidden" << norva_log_eol;
}

int series_link_dialog_class_nt::stop_mode() {
    static const char name[] = "series_link_dialog_class_nt::stop_mode";
    hidden = 0;
    int32_t value = 1;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_state_value(SERIES_LINK_STATE, &value) != 0) {
        norva_log_error() << name << ": could not set link series checkbox state" << norva_log_eol;
        return -1;
    }
    // Taken from the controller rather than the boxes, so a state set elsewhere is kept too. The
    // next start_mode reads this text through series_link_value_of_data.
    window_data = std::to_string(value).c_str();
    if (m_hWnd) {
        update_window_position();
        ShowWindow(port::win::SW_HIDE);
        KillTimer(SERIES_LINK_TIMER);
    }
    return series_link_dialog_class::stop_mode();
}

namespace {
class station_series_link_dialog final : public series_link_dialog_class_nt {
protected:
    // The dialog frees itself when its window is gone, so it must be made with new. The base call
    // comes first because no member may be touched after the delete.
    void PostNcDestroy() override {
        series_link_dialog_class_nt::PostNcDestroy();
        delete this;
    }
};
}  // namespace

int make_series_link_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_series_link_dialog";
    // Checked before anything is made, since the dialog is entered in this map at the end.
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_series_link_dialog;
    if (dialog->create_and_register_dialog_on_demand(SERIES_LINK_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the series link dialog" << norva_log_eol;
        // The dialog frees itself only through its window's end, so a failed creation has to
        // delete it here.
        delete dialog;
        return -1;
    }
    if (dialog->m_hWnd) dialog->ShowWindow(port::win::SW_HIDE);
    // Creation also registered the dialog with the router. That is undone, and the mode map entry
    // made next is how the dialog is found by its name.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
