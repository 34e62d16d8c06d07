// The cine panel's input: its buttons, sliders, edits, series buttons and
// multislide turned into calls on the cine controller; auto-hide; docking.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/controls/bar_controls.h"
#include "port/ui/screens.h"
#include "shell/seam/display_station.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/cine/multislide.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_dialog.h"
#include "tools/toolbars/toolbar_dialog.h"

using namespace port::win;

namespace {

// The high bit of GetAsyncKeyState is the key's state at the moment of the call. The mask drops
// the low bit, which can be set by a press that is already over.
bool key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// A typed number: leading blanks, then what strtod reads (0 for none).
double typed_number(const norva_string_class& text) { return std::strtod(text.c_str(), nullptr); }

// The integer part of a typed number, held within int.
int typed_integer(double v) {
    // NaN is the one value unequal to itself. It has to be caught here because it would pass both
    // comparisons below and reach the cast.
    if (!(v == v)) return 0;
    // Converting a double that does not fit is undefined in C++, so large values stop at the ends
    // of int: 1e12 gives 2147483647, while 12.9 passes through and is cut to 12.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

std::string format_g(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// Handlers that get true use controller without testing it again, so this check must come first in
// them. A null controller is refused with the same log line as customize mode.
bool cine_panel_dialog_class_nt::accepts_input(const char* handler) const {
    if (controller && !customize_mode) return true;
    norva_log_debug() << handler << " : CINE panel is in customize mode, input ignored" << norva_log_eol;
    return false;
}

// A press starts the repeat timer for the four pan tools and the two frame tools; on_timer does
// the repeating and OnMultibuttonClick stops it. Other tools have no repeat and leave repeat_tool_
// at 0.
int cine_panel_dialog_class_nt::OnMultibuttonDown(int tool, int) {
    if (!accepts_input("cine_panel_dialog_class_nt::OnMultibuttonDown")) return 1;
    // Cleared at each accepted press so that the click can tell whether the timer has already
    // panned during this hold.
    repeat_fired_ = 0;
    repeat_tool_ = tool;
    if (tool >= CINE_TOOL_SHIFT_UP && tool <= CINE_TOOL_SHIFT_RIGHT)
        SetTimer(CINE_PAN_REPEAT_TIMER, CINE_PAN_REPEAT_MS, nullptr);
    else if (tool == CINE_TOOL_NEXT_FRAME)
        SetTimer(CINE_NEXT_REPEAT_TIMER, CINE_FRAME_REPEAT_MS, nullptr);
    else if (tool == CINE_TOOL_PREVIOUS_FRAME)
        SetTimer(CINE_PREVIOUS_REPEAT_TIMER, CINE_FRAME_REPEAT_MS, nullptr);
    else
        repeat_tool_ = 0;
    return 1;
}

// Runs the tool once the click is complete. The repeat timers are stopped first, but repeat_fired_
// is kept because the pan cases below still read it.
int cine_panel_dialog_class_nt::OnMultibuttonClick(int tool, int state) {
    static const char name[] = "cine_panel_dialog_class_nt::OnMultibuttonClick";
    if (!accepts_input(name)) return 1;
    repeat_tool_ = 0;
    // Timers belong to the window, so without one there is nothing to stop.
    if (m_hWnd) {
        KillTimer(CINE_PAN_REPEAT_TIMER);
        KillTimer(CINE_PREVIOUS_REPEAT_TIMER);
        KillTimer(CINE_NEXT_REPEAT_TIMER);
    }
    switch (tool) {
    case CINE_TOOL_PLAY: state ? controller->play() : controller->stop(); break;
    case CINE_TOOL_LOOP: controller->set_rock(state ? 0 : 1); break;
    case CINE_TOOL_PIN:
        // State 1 of the pin means unpinned: the hide timer starts and on_timer hides the panel
        // once the cursor is outside it. Any other state pins the panel and stops that timer.
        if (state == 1) {
            pinned = 0;
            if (m_hWnd) SetTimer(CINE_PANEL_HIDE_TIMER, CINE_PANEL_HIDE_MS, nullptr);
        } else {
            pinned = 1;
            if (m_hWnd) KillTimer(CINE_PANEL_HIDE_TIMER);
        }
        break;
    case CINE_TOOL_DIRECTION: controller->set_direction(state); break;
    case CINE_TOOL_ALL_SERIES: controller->set_all_series(state); break;
    case CINE_TOOL_INVERT: controller->invert(); break;
    case CINE_TOOL_SHIFT_UP:
    case CINE_TOOL_SHIFT_DOWN:
        // A hold long enough for the timer to fire has already panned, so its click adds nothing.
        // A press shorter than CINE_PAN_REPEAT_MS has not, and pans here by one step of 10
        // percent.
        if (!repeat_fired_) controller->change_pan_y(tool == CINE_TOOL_SHIFT_UP ? -CINE_PAN_STEP : CINE_PAN_STEP);
        break;
    case CINE_TOOL_SHIFT_LEFT:
    case CINE_TOOL_SHIFT_RIGHT:
        if (!repeat_fired_) controller->change_pan_x(tool == CINE_TOOL_SHIFT_LEFT ? -CINE_PAN_STEP : CINE_PAN_STEP);
        break;
    case CINE_TOOL_NEXT_FRAME: next_frame_step(); break;
    case CINE_TOOL_PREVIOUS_FRAME: previous_frame_step(); break;
    case CINE_TOOL_PREVIOUS_SERIES: controller->show_previous_series(); break;
    case CINE_TOOL_NEXT_SERIES: controller->show_next_series(); break;
    case CINE_TOOL_PREVIOUS_SERIES_PAGE: controller->show_previous_series_page(); break;
    case CINE_TOOL_NEXT_SERIES_PAGE: controller->show_next_series_page(); break;
    case CINE_TOOL_INDIVIDUAL: controller->set_cine_operating_mode(state); break;
    // The same action as CINE_TOOL_INVERT, but for a button of the tool bar. Its state is put back
    // to 0 afterwards, so the button does not stay pressed.
    case 2006:
        controller->invert();
        if (toolbar_dialog_class* bar = get_tool_bar()) bar->set_button_state(2006, 0);
        break;
    default:
        // A user's cine tool of the main tool bars: run as if clicked there.
        norva_log_debug() << name << " : button click : " << tool << " , handled by main_window_handler"
                          << norva_log_eol;
        if (main_window_handler_class* main = the_main_window())
            main->handle_multibutton_click_event(0, 0, 0, tool, state);
        // Returns here so that a tool passed on to the main window is not also logged below as one
        // of the panel's own.
        return 1;
    }
    norva_log_info() << name << ": tool " << tool << " state " << state << norva_log_eol;
    return 1;
}

int cine_panel_dialog_class_nt::next_frame_step() { return frame_step(true); }
int cine_panel_dialog_class_nt::previous_frame_step() { return frame_step(false); }

// Moves one of three things by one: the high trim with right Ctrl alone, the low trim with left
// Ctrl (right Ctrl held or not), or the frame with neither. Answers 1 if something moved and 0 at
// a limit or without a frame component or controller.
int cine_panel_dialog_class_nt::frame_step(bool forward) {
    cine_panel_component_class* c = component(CINE_TOOL_FRAME);
    if (!c || !controller) return 0;
    const bool left = key_down(VK_LCONTROL), right = key_down(VK_RCONTROL);
    // The cast holds only for a multislide component. Other kinds leave slide null, which turns
    // off the trim branches.
    CMultislide* slide =
        c->get_kind() == CINE_COMPONENT_MULTISLIDE ? static_cast<CMultislide*>(c->get_slider()) : nullptr;
    const int position = c->get_position();
    if (slide && right && !left) {
        // The high trim stays between the current frame and the frame maximum. With the frame at 5
        // and the trim at 6, one step back gives 5 and the next is refused.
        int high = slide->get_high_trim();
        if (forward && high < get_frame_maximum())
            ++high;
        else if (!forward && high > position)
            --high;
        else
            return 0;
        slide->set_high_trim(high);
        controller->set_high_trim(high);
        c->show_high_trim_tip();
        return 1;
    }
    if (slide && left) {
        // The mirror of the high trim: the low trim may rise to the current frame but not past it,
        // and fall to the frame minimum.
        int low = slide->get_low_trim();
        if (forward && low < position)
            ++low;
        else if (!forward && low > get_frame_minimum())
            --low;
        else
            return 0;
        slide->set_low_trim(low);
        controller->set_low_trim(low);
        c->show_low_trim_tip();
        return 1;
    }
    // With a multislide, both Ctrl cases have returned by now. This refuses Ctrl on a plain
    // slider, which has no trims to move, instead of stepping the frame.
    if (left || right) return 0;
    int next = position;
    if (forward && position < get_high_limit())
        next = position + 1;
    else if (!forward && get_low_limit() < position)
        next = position - 1;
    else
        return 0;
    // A thumb left outside a new range steps nowhere.
    if (next < get_frame_minimum() || next > get_frame_maximum()) return 0;
    // The slider and the controller each hold the position, so both are told, here as in the trim
    // branches.
    c->set_position(next, 1);
    controller->set_position(next);
    return 1;
}

void cine_panel_dialog_class_nt::show_value(int tool, const char* text) {
    if (cine_panel_component_class* c = component(tool)) c->set_value_text(text);
}

// Brightness and contrast run opposite to the controller's scale, so it receives 1 - v: 0.3 on the
// panel is sent as 0.7. Zoom goes through unchanged. The controller is not tested here; on_slider
// and commit_edit have done that.
void cine_panel_dialog_class_nt::apply_scaled(int tool, float v) {
    if (tool == CINE_TOOL_BRIGHTNESS)
        controller->brightness(1.0f - v);
    else if (tool == CINE_TOOL_CONTRAST)
        controller->contrast(1.0f - v);
    else
        controller->magnify(v);
}

// Slider positions and ranges are whole hundredths, so position 150 means 1.5. The value is
// limited, sent to the controller and shown in the edit; a zoom may also start magnify mode.
void cine_panel_dialog_class_nt::scaled_slider(int tool, int position) {
    cine_panel_component_class* c = component(tool);
    if (!c) return;
    int low = 0, high = 0;
    c->get_range(&low, &high);
    const float lo = float(low) * 0.01f, hi = float(high) * 0.01f;
    float v = float(position) * 0.01f;
    if (tool == CINE_TOOL_ZOOM) {
        v = std::min(std::max(v, lo), hi);
    } else {
        // The window never reaches the ends of its range.
        if (v >= hi) v = hi - 0.01f;
        if (v <= lo) v = lo + 0.01f;
    }
    apply_scaled(tool, v);
    show_value(tool, format_g(v).c_str());
    if (tool != CINE_TOOL_ZOOM) return;
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    controller_mode_skeleton_class* found = nullptr;
    // Without a mode map, or a dialog registered for MAGNIFY_MODE, the zoom is already applied and
    // there is nothing to start.
    if (!map || map->get_controller_mode_dialog(MAGNIFY_MODE, found) != 1 || !found) return;
    magnify_dialog_class* magnify = dynamic_cast<magnify_dialog_class*>(found);
    // A mode that has started is left alone, so a drag that sends many positions does not restart
    // it, or the playback below, at each of them.
    if (!magnify || magnify->started) return;
    magnify->start_mode(MAGNIFY_MODE);
    if (controller->playing) {
        controller->stop();
        controller->play();
    }
}

// A typed value may equal the ends of the range, unlike a slider move: typing 1 for brightness
// with a range of 0 to 1 sends 0 to the controller. The edit text is rewritten when the value had
// to be limited, and otherwise stays as typed.
void cine_panel_dialog_class_nt::scaled_edit(int tool, double typed) {
    cine_panel_component_class* c = component(tool);
    if (!c) return;
    int low = 0, high = 0;
    c->get_range(&low, &high);
    const double lo = low * 0.01, hi = high * 0.01;
    // NaN fails both range tests below, so it is replaced by the lower end first. Infinity needs
    // no such care, since the limits catch it.
    double v = typed == typed ? typed : lo;
    if (v > hi || v < lo) {
        v = v > hi ? hi : lo;
        show_value(tool, format_g(v).c_str());
    }
    // The slider takes whole hundredths while the controller gets the value itself: 1.237 puts the
    // slider at 123 and applies 1.237.
    c->set_position(int(v * 100), 0);
    apply_scaled(tool, float(v));
}

// Position is the control's new value, and id selects the tool whose units it is in. Only the
// series case looks at code.
int cine_panel_dialog_class_nt::on_slider(int id, int position, int code) {
    static const char name[] = "cine_panel_dialog_class_nt::on_slider";
    if (!accepts_input(name)) return 1;
    switch (id) {
    case CINE_TOOL_SHARPEN: {
        // Levels run from 1 to 9; any other position means 0.
        const int level = position >= 1 && position <= 9 ? position : 0;
        controller->enhance(level);
        if (cine_panel_component_class* c = component(id)) {
            norva_string_class text;
            c->get_text(text, level);
            c->set_value_text(text.c_str());
        }
        return 1;
    }
    case CINE_TOOL_FRAME:
        controller->set_position(position);
        show_value(id, std::to_string(position).c_str());
        return 1;
    case CINE_TOOL_SPEED: {
        cine_panel_component_class* c = component(id);
        if (!c) return 1;
        norva_string_class text;
        c->get_value_text(text);
        const double typed = typed_number(text);
        // The slider moves in whole numbers, so the fraction in the edit is kept: with "12.5"
        // typed, moving to 20 shows 20.5. Infinity and NaN have no usable fraction and count as 0.
        const double fraction = std::isfinite(typed) ? typed - std::trunc(typed) : 0.0;
        // Must come before update_frame_rate, which reads the rate back from this text.
        c->set_value_text(format_g(position + fraction).c_str());
        update_frame_rate();
        return 1;
    }
    case CINE_TOOL_SERIES: {
        // The end of a drag brings no new number. Handling it would make leave_individual_series
        // take the series just chosen off the screen.
        if (code == TB_ENDTRACK) return 1;
        leave_individual_series();
        individual_series = position;
        if (cine_panel_component_class* c = component(id)) {
            norva_string_class text;
            c->get_text(text, position);
            c->set_value_text(text.c_str());
        }
        return 1;
    }
    case CINE_TOOL_BRIGHTNESS:
    case CINE_TOOL_CONTRAST:
    case CINE_TOOL_ZOOM: scaled_slider(id, position); return 1;
    default: return -1;
    }
}

// Reads the old number, so callers must run it before they change individual_series. A number of 0
// or above series_maximum names no series to remove, and the field itself is left unchanged.
void cine_panel_dialog_class_nt::leave_individual_series() {
    if (individual_series > 0 && individual_series <= series_maximum)
        controller->remove_ind_cine_off_screen(individual_series);
}

// Enter does not go on to the base class. The focused control's id is passed to commit_edit, whose
// answer is ignored, so Enter on a control it does not know does nothing.
void cine_panel_dialog_class_nt::OnOK() {
    if (!m_hWnd) return;
    port::afx::CWnd* focus = GetFocus();
    if (!focus || !focus->m_hWnd) return;
    commit_edit(focus->GetDlgCtrlID());
}

int cine_panel_dialog_class_nt::commit_edit(int id) {
    static const char name[] = "cine_panel_dialog_class_nt::commit_edit";
    if (!accepts_input(name)) return 1;
    // The id of a value edit is its tool number plus CINE_EDIT_ID_OFFSET, so subtracting the
    // offset gives the tool.
    const int tool = id - CINE_EDIT_ID_OFFSET;
    cine_panel_component_class* c = component(tool);
    if (!c || tool < CINE_TOOL_SHARPEN) return -1;
    norva_string_class text;
    c->get_value_text(text);
    const double v = typed_number(text);
    switch (tool) {
    case CINE_TOOL_FRAME: {
        // The trims limit the frame first, then the range. With trims 5 and 40 and a new range of
        // 1 to 30, a typed 50 becomes 40 and then 30. Text without a number reads as 0 and is
        // limited the same way.
        int n = std::min(std::max(typed_integer(v), get_low_limit()), get_high_limit());
        // Trims not yet inside a new range never carry the frame out of it.
        n = std::min(std::max(n, get_frame_minimum()), get_frame_maximum());
        c->set_position(n, 1);
        controller->set_position(n);
        // Shows the frame really set, which can differ from the one typed.
        c->set_value_text(std::to_string(n).c_str());
        return 1;
    }
    case CINE_TOOL_SPEED: update_frame_rate(); return 1;
    case CINE_TOOL_SERIES: {
        // Comes first because it needs the number of the series being left, which is overwritten
        // two lines down.
        leave_individual_series();
        const int n = std::min(std::max(typed_integer(v), series_minimum), series_maximum);
        individual_series = n;
        c->set_position(n, 1);
        controller->switch_to_individual_series(n);
        return 1;
    }
    case CINE_TOOL_BRIGHTNESS:
    case CINE_TOOL_CONTRAST:
    case CINE_TOOL_ZOOM: scaled_edit(tool, v); return 1;
    default: return -1;
    }
}

// Takes the rate from the text of the speed edit, so that fractions survive. on_slider writes that
// text before calling; commit_edit calls with the text as typed.
void cine_panel_dialog_class_nt::update_frame_rate() {
    static const char name[] = "cine_panel_dialog_class_nt::update_frame_rate";
    cine_panel_component_class* c = component(CINE_TOOL_SPEED);
    if (!c) {
        norva_log_debug() << name << " panel frame rate seems invalid " << norva_log_eol;
        return;
    }
    if (!controller) return;
    norva_string_class text;
    c->get_value_text(text);
    double r = typed_number(text);
    // Text without a number reads as 0. That, infinity and NaN all leave the controller's rate as
    // it was.
    if (r == 0 || !std::isfinite(r)) return;
    // The limits are int and the rate is double, so the template type is spelled out. With limits
    // of 1 and 60, 75 is sent as 60 and -3 as 1; the edit text is not corrected.
    r = std::min<double>(std::max<double>(r, get_speed_minimum()), get_speed_maximum());
    controller->set_frame_rate(float(r));
    c->set_selection(0, int(r));
    norva_log_debug() << name << " panel frame rate is  " << text.c_str() << " speed set in cine controller " << r
                      << norva_log_eol;
}

// Takes the current series off the screen, steps down and switches the controller to the new
// number. It stops at 0, which leave_individual_series treats as no series.
int cine_panel_dialog_class_nt::OnPreviousSeriesButtonClicked() {
    if (!accepts_input("cine_panel_dialog_class_nt::OnPreviousSeriesButtonClicked")) return 1;
    leave_individual_series();
    individual_series = std::max(0, individual_series - 1);
    if (cine_panel_component_class* c = component(CINE_TOOL_SERIES)) {
        norva_string_class text;
        c->get_text(text, individual_series);
        c->set_value_text(text.c_str());
    }
    controller->switch_to_individual_series(individual_series);
    return 1;
}

int cine_panel_dialog_class_nt::OnNextSeriesButtonClicked() {
    if (!accepts_input("cine_panel_dialog_class_nt::OnNextSeriesButtonClicked")) return 1;
    leave_individual_series();
    // Stops at series_maximum. A click there takes the same series off the screen and switches to
    // it again.
    individual_series = std::min(series_maximum, individual_series + 1);
    if (cine_panel_component_class* c = component(CINE_TOOL_SERIES)) {
        norva_string_class text;
        c->get_text(text, individual_series);
        c->set_value_text(text.c_str());
    }
    controller->switch_to_individual_series(individual_series);
    return 1;
}

// The multislide has already moved, so the controller and the edit text are brought into line and
// the slider is not set again.
int cine_panel_dialog_class_nt::OnMultislideChangePosition(int value) {
    if (!accepts_input("cine_panel_dialog_class_nt::OnMultislideChangePosition")) return 1;
    controller->set_position(value);
    show_value(CINE_TOOL_FRAME, std::to_string(value).c_str());
    return 1;
}

// A dragged trim is passed to the controller alone, as the multislide already has it. frame_step,
// which starts from the keys, has to set both.
int cine_panel_dialog_class_nt::OnMultislideChangeLowTrim(int value) {
    if (accepts_input("cine_panel_dialog_class_nt::OnMultislideChangeLowTrim")) controller->set_low_trim(value);
    return 1;
}

int cine_panel_dialog_class_nt::OnMultislideChangeHighTrim(int value) {
    if (accepts_input("cine_panel_dialog_class_nt::OnMultislideChangeHighTrim")) controller->set_high_trim(value);
    return 1;
}

// Serves the repeat timers of held buttons and the auto-hide timer. A repeat timer stops itself
// once the left mouse button is up, so it ends even if no click arrives.
void cine_panel_dialog_class_nt::on_timer(uintptr_t id) {
    const bool held = key_down(VK_LBUTTON);
    switch (id) {
    case CINE_PAN_REPEAT_TIMER:
        if (held && controller && repeat_tool_ >= CINE_TOOL_SHIFT_UP && repeat_tool_ <= CINE_TOOL_SHIFT_RIGHT) {
            const int step = repeat_tool_ == CINE_TOOL_SHIFT_UP || repeat_tool_ == CINE_TOOL_SHIFT_LEFT
                                 ? -CINE_PAN_STEP
                                 : CINE_PAN_STEP;
            // The tool numbers run with up and down before left and right, so one comparison
            // separates vertical from horizontal.
            if (repeat_tool_ <= CINE_TOOL_SHIFT_DOWN)
                controller->change_pan_y(step);
            else
                controller->change_pan_x(step);
            // Tells the click that ends this hold not to pan once more.
            repeat_fired_ = 1;
        } else {
            KillTimer(id);
        }
        break;
    case CINE_PREVIOUS_REPEAT_TIMER:
    case CINE_NEXT_REPEAT_TIMER:
        // frame_step reads the Ctrl keys at each tick, so a held frame button also repeats trim
        // steps, and pressing or releasing Ctrl during the hold changes what moves.
        if (held && controller)
            frame_step(id == CINE_NEXT_REPEAT_TIMER);
        else
            KillTimer(id);
        break;
    case CINE_PANEL_HIDE_TIMER: {
        POINT p{};
        GetCursorPos(&p);
        RECT r{};
        GetWindowRect(&r);
        // The right and bottom edges lie outside the window: with left 100 and right 300, x = 299
        // is inside and 300 is not.
        const bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        if (!inside && !pinned && !hidden) {
            ShowWindow(SW_HIDE);
            hidden = 1;
            // The timer must keep running while the panel is hidden, because this same check
            // brings it back when the cursor returns to its rectangle.
            SetTimer(CINE_PANEL_HIDE_TIMER, CINE_PANEL_HIDE_MS, nullptr);
        } else if (inside && hidden) {
            ShowWindow(SW_SHOW);
            hidden = 0;
        }
        break;
    }
    default: break;
    }
}

void cine_panel_dialog_class_nt::set_pin_highlight(bool on) {
    if (CMultibutton* pin = button(CINE_TOOL_PIN)) pin->set_highlight(on ? 1 : 0);
}

// Docks the panel unless it is docked already or the screen shows a multiple-study format. Failing
// to remove the displayables is logged and does not stop the docking.
void cine_panel_dialog_class_nt::embed_window_now() {
    static const char name[] = "cine_panel_dialog_class_nt::embed_window_now";
    if (!accepts_input(name)) return;
    if (embed_screen_is_multiple_study() == 1) return;
    if (embedded) return;
    if (controller->current_study && controller->current_study->remove_all_displayables() != 0)
        norva_log_error() << name << " : could not remove all displayables" << norva_log_eol;
    set_pin_highlight(false);
    // A docked panel must not hide itself, so it is pinned and the hide timer stopped. The pin
    // button keeps its own state, from which unembed_window_now later restores pinned.
    pinned = 1;
    if (m_hWnd) KillTimer(CINE_PANEL_HIDE_TIMER);
    embed_location =
        high_resolution_station_flag() || !(panel_flags & CINE_PANEL_VERTICAL) ? EMBED_BOTTOM : EMBED_RIGHT;
    embedded_dialog_class_nt::embed_window_now();
}

// Undocks and gives the pin button its effect back. Calling it on a panel that is not docked does
// nothing.
void cine_panel_dialog_class_nt::unembed_window_now() {
    static const char name[] = "embedded_dialog_class_nt::unembed_window_now";
    if (!embedded) return;
    if (controller && controller->current_study && controller->current_study->remove_all_displayables() != 0)
        norva_log_error() << name << " : could not remove all displayables" << norva_log_eol;
    // A place the base does not know leaves the panel docked: it stays
    // pinned then, so it never hides while docked.
    if (embed_location < EMBED_TOP || embed_location > EMBED_RIGHT) {
        embedded_dialog_class_nt::unembed_window_now();
        return;
    }
    if (CMultibutton* pin = button(CINE_TOOL_PIN)) {
        pin->set_highlight(1);
        // State 0 of the pin button means pinned, as in OnMultibuttonClick. A panel that was
        // unpinned before docking gets its hide timer back here; without a pin button it stays
        // pinned.
        pinned = pin->get_current_state() == 0 ? 1 : 0;
        if (!pinned && m_hWnd) SetTimer(CINE_PANEL_HIDE_TIMER, CINE_PANEL_HIDE_MS, nullptr);
    }
    embedded_dialog_class_nt::unembed_window_now();
}

void cine_panel_dialog_class_nt::OnClose() {
    static const char name[] = "cine_panel_dialog_class_nt::OnClose";
    // The call names the base class because this class's hide_and_unembed calls OnClose, and an
    // unqualified call would recurse without end.
    embedded_dialog_class_nt::hide_and_unembed();
    current_cine_toolbar() = nullptr;
    image_controller_class* images = the_image_controller();
    // A missing image controller and a refused mode change are logged alike. By then the panel is
    // already closed and is not brought back.
    if (!images || images->set_current_operating_mode(CINE_BASE_MODE) != 0)
        norva_log_error() << name << " : failed to change operating mode " << norva_log_eol;
}
