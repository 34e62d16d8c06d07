/*
 * Moves a tool window between lying over a study slot's first image cell, as a frameless child
 * window, and lying free with a frame. position_dockable_window reads docked, moves and restyles
 * the window first, then finds the study widget and redisplays the study if its layout does not
 * agree with docked. Lookups go from the engine's controller to the screen's current format, its
 * screen widget and the study widget. The owner sets docked before that call, and undocked_rect
 * carries the free position from one undocking to the next.
 */
#include "display/engine/docking.h"

#include "shell/seam/display_station.h"
#include "shell/seam/nt_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"

namespace w = port::win;

namespace {
const w::DWORD k_free_styles =
    w::WS_POPUP | w::WS_BORDER | w::WS_SYSMENU | w::WS_DLGFRAME | w::WS_THICKFRAME | w::DS_MODALFRAME;

// The style switched and the frame drawn again: false when refused.
bool switch_style(w::HWND window, w::DWORD remove, w::DWORD add) {
    if (!w::IsWindow(window)) return false;
    const w::LONG_PTR style = w::GetWindowLongPtr(window, w::GWL_STYLE);
    // The old style, never 0 for a child or pop-up, comes back on success.
    if (w::SetWindowLongPtr(window, w::GWL_STYLE, (style & ~static_cast<w::LONG_PTR>(remove)) | add) == 0)
        return false;
    // A changed frame style takes effect only when SWP_FRAMECHANGED has the frame worked out
    // again; the zeros for place and size are ignored because of the flags.
    w::SetWindowPos(window, w::HWND(), 0, 0, 0, 0,
                    w::SWP_FRAMECHANGED | w::SWP_NOMOVE | w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    return true;
}

// Half of a difference, rounded down.
int32_t floor_half(int32_t value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }
}  // namespace

docking_class_nt::docking_class_nt(w::HWND tool_window, screen_format_engine_controller_class* engine)
    : window(tool_window), engine_(engine) {}

screen_format_engine_controller_class* docking_class_nt::engine() const {
    return engine_ ? engine_ : the_screen_format_engine();
}

int docking_class_nt::find_study_widget(const char* name, int32_t screen, int32_t study, widget_study_ref& out,
                                        int32_t& format) {
    screen_format_engine_controller_class* e = engine();
    image_controller_class* c = e ? e->get_controller() : nullptr;
    // The range test comes before the screen is used, and position_dockable_window relies on it
    // when it indexes screen_formats.
    if (!c || screen < 0 || screen >= ENGINE_SCREENS || c->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    widget_screen_ref screen_widget;
    if (!c->get_widget_hierarchy() ||
        c->get_widget_hierarchy()->get_screen_widget_by_val(screen_widget, screen, format) != 0 || !screen_widget) {
        norva_log_debug() << name << ": could not get screen widget by val" << norva_log_eol;
        return -1;
    }
    if (screen_widget->get_study_widget_by_val(out, study) != 0 || !out) {
        norva_log_debug() << name << ": could not get study widget by val" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The window is moved even when the study widget is then not found, so -1 does not mean that it
// stayed where it was.
int docking_class_nt::position_dockable_window(int32_t screen, int32_t study) {
    static const char name[] = "docking_class_nt::position_dockable_window";
    if (docked == 1)
        dock_window(screen, study);
    else
        undock_window(screen);
    widget_study_ref study_widget;
    int32_t format = 0;
    if (find_study_widget(name, screen, study, study_widget, format) != 0) return -1;
    // The successful lookup has shown that there is an engine and that screen is in range, so
    // neither is tested again.
    const screen_format_record_ref& record = engine()->screen_formats[screen];
    int32_t row = 0, column = 0;
    if (!record || study_widget->get_study_widget_position(row, column) != 0) return -1;
    // The layout already agrees with docked, so no redisplay is needed. The comparison relies on
    // docked being 0 or 1.
    if (record->is_image_cell_in_layout_area({row, column}, {0, 0}, {0, 0}) == docked) return 0;
    if (redisplay_study(screen, study) == -1) {
        norva_log_error() << name << ": could not redisplay study" << norva_log_eol;
        return -1;
    }
    return 0;
}

int docking_class_nt::redisplay_study(int32_t screen, int32_t study) {
    static const char name[] = "docking_class_nt::redisplay_study";
    widget_study_ref study_widget;
    int32_t format = 0;
    if (find_study_widget(name, screen, study, study_widget, format) != 0) return -1;
    if (engine()->redisplay_widget_study(study_widget, 0) != 0)
        norva_log_error() << name << ": unable to redisplay pinned study " << norva_log_eol;
    return 0;
}

int docking_class_nt::get_docked_dimensions(int32_t screen, int32_t study, int32_t& x, int32_t& y, int32_t& width,
                                            int32_t& height) {
    static const char name[] = "docking_class_nt::get_docked_dimensions";
    widget_study_ref study_widget;
    int32_t format = 0;
    if (find_study_widget(name, screen, study, study_widget, format) != 0) return -1;
    widget_series_ref series;
    widget_image_ref cell;
    if (study_widget->get_series_widget_by_val(series, 0) != 0 || !series ||
        series->get_image_widget_by_val(cell, 0) != 0 || !cell) {
        norva_log_debug() << name << ": could not get series widget by val" << norva_log_eol;
        return -1;
    }
    if (cell->get_position(x, y) != 0 || cell->get_dimensions(width, height) != 0) return -1;
    return 1;
}

int docking_class_nt::dock_window(int32_t screen, int32_t study) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    get_docked_dimensions(screen, study, x, y, width, height);
    positioned = 1;
    // The cell's place is relative to the main window's client area, while the move wants screen
    // coordinates: a cell at (10, 20) with that area at (100, 50) goes to (110, 70).
    w::POINT at{x, y};
    if (port::afx::CWnd* main = get_screen_area_record().parent) w::ClientToScreen(main->GetSafeHwnd(), &at);
    CNTDialog::set_window_pos_in_screen_coordinates(port::afx::CWnd::FromHandle(window), nullptr, at.x, at.y, width,
                                                    height, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    if (!switch_style(window, k_free_styles, w::WS_CHILD))
        norva_log_debug() << "docking_class_nt::dock_window" << ": could not modify window style" << norva_log_eol;
    return 0;
}

int docking_class_nt::undock_window(int32_t screen) {
    positioned = 1;
    // Equal left and right edges mean that no free position has been stored yet.
    if (undocked_rect.left == undocked_rect.right) {
        w::RECT now{};
        w::GetWindowRect(window, &now);
        screen_rectangle area;
        if (get_display_station().get_screen(screen, area) == 0) {
            const int32_t ww = now.right - now.left, wh = now.bottom - now.top;
            // A window 800 wide on a screen that starts at 1920 and is 1920 wide gets left = 1920
            // + 1120 / 2 = 2480.
            int32_t left = area.left + floor_half(area.width - ww), top = area.top + floor_half(area.height - wh);
            CNTDialog::set_window_pos_in_screen_coordinates(port::afx::CWnd::FromHandle(window), nullptr,
                                                            left < 0 ? 0 : left, top < 0 ? 0 : top, ww, wh,
                                                            w::SWP_NOZORDER | w::SWP_NOACTIVATE | w::SWP_NOSIZE);
        }
        // Later undockings use this rectangle, even if the screen was not found. Docking does not
        // store the place, so a free window that has been moved returns to the old rectangle
        // unless the owner stores the new one first.
        store_undocked_rect();
    } else {
        CNTDialog::set_window_pos_in_screen_coordinates(
            port::afx::CWnd::FromHandle(window), nullptr, undocked_rect.left, undocked_rect.top,
            undocked_rect.right - undocked_rect.left, undocked_rect.bottom - undocked_rect.top,
            w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    }
    if (!switch_style(window, w::WS_CHILD, k_free_styles))
        norva_log_debug() << "docking_class_nt::undock_window" << ": could not modify scout window style"
                          << norva_log_eol;
    return 0;
}

void docking_class_nt::store_undocked_rect() { w::GetWindowRect(window, &undocked_rect); }
