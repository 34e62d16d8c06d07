/*
 * Gives a study's scout image a window of its own, with a scroll control, a button bar and
 * highlighting that follows the study's cells. Messages arrive through WindowProc, the event sink
 * map and handlers added in the constructor. A scroll goes to the scout controller first, and the
 * highlight, number and canvas are then brought into line with the scout it holds. Changes of size
 * wait on a timer before the image is rebuilt. open_scout_window creates, places, sets up and
 * shows a window in that order, and the scout mode closes windows through the list they share from
 * construction to destruction.
 */
#include "tools/scout/scout_window_nt.h"

#include <algorithm>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/widget_screen.h"
#include "shell/seam/display_station.h"
#include "study/displayable_image.h"
#include "tools/modes/controller_mode_map.h"
#include "display/engine/screen_format_engine.h"
#include "shell/seam/message_box.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "tools/modes/mode_dialogs.h"
#include "port/controls/std_controls.h"
#include "tools/toolbars/multibutton.h"

namespace {

// Holds plain pointers without owning them: the constructor adds a window and the destructor takes
// it out. The vector is never freed, so a window destroyed late in process exit still finds it.
std::vector<scout_zoom_dialog_class_nt*>& windows() {
    static std::vector<scout_zoom_dialog_class_nt*>* open = new std::vector<scout_zoom_dialog_class_nt*>;
    return *open;
}

// Without a stored place: the scout's square of SCOUT_DEFAULT_SIDE below
// the button bar, wide enough for the whole button row, centred on its
// study's screen. Once moved, the stored place wins.
void place_by_default(scout_zoom_dialog_class_nt& window) {
    // SetWindowPos takes the outer size, while the size wanted is that of the client area. The
    // frame's share is therefore measured first: an outer width of 416 around a client width of
    // 400 gives an extra_w of 16.
    port::win::RECT outer{}, client{};
    window.GetWindowRect(&outer);
    window.GetClientRect(&client);
    const int extra_w = (outer.right - outer.left) - (client.right - client.left);
    const int extra_h = (outer.bottom - outer.top) - (client.bottom - client.top);
    int width = SCOUT_DEFAULT_SIDE;
    // The first button found decides the width. The navigation button counts only where the dialog
    // has no spine button, because the loop stops at the first hit.
    for (int32_t id : {SCOUT_SPINE_BUTTON, SCOUT_NAVIGATION_BUTTON})
        if (port::afx::CWnd* last = window.GetDlgItem(id)) {
            port::win::RECT r{};
            last->GetWindowRect(&r);
            // GetWindowRect answers in screen coordinates. After the conversion r.right is the
            // distance from the client's left edge and can be compared with width: a button ending
            // at 510 asks for at least 520.
            window.ScreenToClient(&r);
            width = std::max<int>(width, r.right + 10);
            break;
        }
    // The bar's height is added to the side, so that the area left for the image keeps the full
    // default height. SWP_NOMOVE leaves the place to the call that follows.
    window.SetWindowPos(nullptr, 0, 0, width + extra_w, SCOUT_DEFAULT_SIDE + scout_button_bar_height() + extra_h,
                        port::win::SWP_NOMOVE | port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
    window.set_default_window_position(DEFAULT_POSITION_CENTRE);
}

}  // namespace

// ------------------------------------------------------------------ the controller's window half

int scout_controller_class_nt::setup_scout_image(int32_t screen, const image_tree_ref& image) {
    static const char name[] = "scout_controller_class_nt::setup_scout_image";
    // The setup call takes no image, so the image has to be made current before it. The final 1
    // marks a new scout, where a resize of the same scout passes 0.
    set_current_scout_image(image);
    if (setup_scout_zoom_image(screen, 0, 1) == -1) {
        norva_log_error() << name << ": could not setup scout" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The unnamed second argument is ignored: the controller's crop_setting goes to the base class
// instead, so the 0 that callers here pass has no effect. The widget objects are removed before
// the base class sets the image up, and stay removed if that fails.
int scout_controller_class_nt::setup_scout_zoom_image(int32_t screen, int32_t, int32_t new_scout) {
    remove_widget_objects(1);
    return scout_controller_class::setup_scout_zoom_image(screen, crop_setting, new_scout);
}

// Adds the controller's multiple_lines_setting to the base class call, the same setting that
// toggle_appropriate_lines uses, so single lines and the multiple lines follow one choice.
int scout_controller_class_nt::draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice,
                                                            const image_tree_ref& scout, NTnorvaImageCanvas* canvas,
                                                            int32_t cell_index) {
    static const char name[] = "scout_controller_class_nt::draw_scout_intersection_line";
    if (scout_controller_class::draw_scout_intersection_line(screen, slice, scout, canvas, cell_index,
                                                             multiple_lines_setting) == -1) {
        norva_log_error() << name << ": could not draw intersection line" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Navigation takes precedence: with navigation_setting at 1 the multiple lines are not drawn,
// whatever their own setting. The two calls report failure differently, any nonzero value for
// navigation but only -1 for the lines.
int scout_controller_class_nt::toggle_appropriate_lines(int32_t screen) {
    static const char name[] = "scout_controller_class_nt::toggle_appropriate_lines";
    if (navigation_setting == 1) {
        if (setup_navigation(screen, 1) != 0) {
            norva_log_error() << name << ": could not setup navigation" << norva_log_eol;
            return -1;
        }
    } else if (draw_multiple_scout_lines(screen, multiple_lines_setting) == -1) {
        norva_log_error() << name << ": could not draw the multiple scout lines" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Only a failed toggle gives -1. A failure of the navigation setup after it is logged and the
// result is still 0, so a caller can't learn of it from the return value.
int scout_controller_class_nt::refresh_lines(int32_t screen) {
    static const char name[] = "scout_controller_class_nt::refresh_lines";
    if (toggle_appropriate_lines(screen) == -1) {
        norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
        return -1;
    }
    if (setup_navigation(screen, 1) != 0) norva_log_error() << name << ": could not setup navigation" << norva_log_eol;
    return 0;
}

// Finds the scout's widget from the control id of its canvas. Only cells[1] is looked at, and on a
// miss both screen and out keep what the caller had in them.
int scout_controller_class_nt::find_scout_zoom_widget_image(int32_t canvas_id, int32_t& screen,
                                                            widget_image_ref& out) {
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!cells[1] || cells[1]->get_image_display_widget(canvas) != 0 || !canvas ||
        canvas->GetDlgCtrlID() != canvas_id)
        return -1;
    screen = 0;
    out = cells[1];
    return 0;
}

// ------------------------------------------------------------------ the scout window

BEGIN_EVENTSINK_MAP(scout_zoom_dialog_class_nt, port::afx::CDialog)
    ON_EVENT(scout_zoom_dialog_class_nt, SCOUT_SCROLL_CONTROL, C_ScrollControl::LeftArrow, OnScrollLeft, VTS_I4)
    ON_EVENT(scout_zoom_dialog_class_nt, SCOUT_SCROLL_CONTROL, C_ScrollControl::RightArrow, OnScrollRight, VTS_I4)
    ON_EVENT(scout_zoom_dialog_class_nt, SCOUT_SCROLL_CONTROL, C_ScrollControl::PageLeft, OnScrollPageLeft, VTS_I4)
    ON_EVENT(scout_zoom_dialog_class_nt, SCOUT_SCROLL_CONTROL, C_ScrollControl::PageRight, OnScrollPageRight, VTS_I4)
    ON_EVENT(scout_zoom_dialog_class_nt, SCOUT_SCROLL_CONTROL, C_ScrollControl::ThumbDragged, OnScrollThumb, VTS_I4)
END_EVENTSINK_MAP()


namespace {
// The id depends on the edition, so setting, killing and recognising the timer all go through this
// function. An id written out in one of those places could leave a timer running that no one
// handles.
uint32_t resize_timer() {
    return display_vantrel_edition() ? SCOUT_RESIZE_TIMER_VANTREL : SCOUT_RESIZE_TIMER;
}
}  // namespace

// Cases that return keep the message from the base class, while those that break, such as
// WM_MOVING and WM_CLOSE, do their part and then pass it on. Adding a case means choosing between
// the two.
port::win::LRESULT scout_zoom_dialog_class_nt::WindowProc(port::win::UINT message, port::win::WPARAM w,
                                                         port::win::LPARAM l) {
    if (message == port::win::WM_SIZE) {
        // WM_SIZE packs the client width in the low word and the height in the high word:
        // 0x01900258 gives a cx of 600 and a cy of 400.
        OnSize(static_cast<port::win::UINT>(w), static_cast<int>(l & 0xffff), static_cast<int>((l >> 16) & 0xffff));
        return 0;
    }
    // Timers with another id fall through to the base class.
    if (message == port::win::WM_TIMER && w == resize_timer()) {
        OnTimer(w);
        return 0;
    }
    switch (message) {
    case WM_MULTIBUTTON_CLICK: return on_button(static_cast<int32_t>(w), static_cast<int32_t>(l));
    case port::win::WM_PAINT: OnPaint(); return 0;
    // Nothing needs erasing, since OnPaint fills the whole client area itself. Erasing first would
    // only add flicker.
    case port::win::WM_ERASEBKGND: return 0;
    case port::win::WM_HSCROLL:
        // The position is the high word, widened through int16_t so that 0xffff arrives as -1 and
        // not as 65535. The long parameter is the scroll bar's handle, zero for a window's own
        // bar, which OnHScroll ignores.
        OnHScroll(static_cast<port::win::UINT>(w & 0xffff), static_cast<int>(static_cast<int16_t>((w >> 16) & 0xffff)),
                  port::win::HWND(static_cast<uint32_t>(l)));
        return 0;
    case port::win::WM_SYSCOMMAND: OnSysCommand(static_cast<port::win::UINT>(w), l); return 0;
    case port::win::WM_MOVING:
        // During a drag the long parameter points to the rectangle the window is about to take, in
        // screen coordinates. Keeping it here lets the docking code know the free place while the
        // drag is still going on.
        if (l) docking.set_undocked_rect(*reinterpret_cast<const port::win::RECT*>(l));
        break;
    case port::win::WM_MOVE: {
        // The base class handles the move first, and its result is what gets returned.
        // UpdateWindow then carries out any pending paint at once, so the black fill of OnPaint
        // comes before the canvas is redrawn and not after it.
        const port::win::LRESULT done = scout_zoom_dialog_class::WindowProc(message, w, l);
        if (scout_controller && scout_controller->has_scout_image()) {
            UpdateWindow();
            redraw_scout_zoom_image();
        }
        return done;
    }
    case port::win::WM_HELP:
        if (handle_context_help(reinterpret_cast<const port::win::HELPINFO*>(l)) != 0)
            norva_log_error() << "scout_zoom_dialog_class_nt::OnHelpInfo: Problem displaying context Help "
                              << norva_log_eol;
        return 1;
    // Hides the scout and redisplays the study while the window still exists; the base class gets
    // the message afterwards.
    case port::win::WM_CLOSE: show_scout(0, 1); break;
    default: break;
    }
    return scout_zoom_dialog_class::WindowProc(message, w, l);
}

void scout_zoom_dialog_class_nt::OnSize(port::win::UINT type, int cx, int cy) {
    image_controller_class* controller = the_image_controller();
    // Window level on the scout ends with a change of the window's size.
    if (controller && controller->get_current_operating_mode() == 72 && controller->restore_previous_mode() != 0)
        norva_log_error() << "scout_zoom_dialog::OnSize: Unable to reset to base operating mode" << norva_log_eol;
    // resize_now asks for one immediate rebuild and is cleared after it, so the next change of
    // size goes back to waiting on the timer.
    if (resize_now == 1) {
        resize_scout_zoom_image(screen);
        resize_now = 0;
    } else {
        // The scout's fetch and scaling wait until the size stops changing.
        KillTimer(resize_timer());
        SetTimer(resize_timer(), SCOUT_RESIZE_DELAY_MS, nullptr);
    }
    // The buttons are cheap to move, so they follow every size at once, also while the image is
    // still waiting.
    lay_out_buttons(cx);
}

void scout_zoom_dialog_class_nt::OnTimer(port::win::UINT_PTR id) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnTimer";
    norva_log_debug() << name << ": Start" << norva_log_eol;
    if (id == resize_timer()) {
        norva_log_debug() << name << ": nIDEvent == IDC_SCOUT_ZOOM " << norva_log_eol;
        // A window timer repeats until it is killed. Killing it before the rebuild makes it fire
        // once for each pause in the sizing.
        const port::win::BOOL killed = KillTimer(resize_timer());
        norva_log_debug() << name << ": KillTimer Returned: " << killed << norva_log_eol;
        resize_scout_zoom_image(screen);
        // A docked window's rectangle belongs to the layout. Storing it would overwrite the place
        // the window returns to when freed.
        if (!docked) docking.store_undocked_rect();
    }
}

// Rebuilds the scout for the present window size. Without a controller, a zoom widget or a canvas
// that is a control of this dialog there is nothing to rebuild, and that counts as success with 0.
// The counter goes up before these tests, so it counts calls and not completed rebuilds.
int scout_zoom_dialog_class_nt::resize_scout_zoom_image(int32_t on_screen) {
    static const char name[] = "scout_zoom_dialog_class_nt::resize_scout_zoom_image";
    ++resizes;
    widget_image_ref zoom;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!scout_controller || scout_controller->get_scout_widget_image(1, zoom) != 0 || !zoom ||
        zoom->get_image_display_widget(canvas) != 0 || !canvas || !GetDlgItem(canvas->GetDlgCtrlID()))
        return 0;
    const image_tree_ref scout = scout_controller->get_current_scout_image();
    if (scout) {
        norva_ref_ptr<displayable_image_class> old;
        // The displayable held for format 1 was made before the new size. It is removed if
        // present, and a fresh one added, so that the setup below doesn't start from the old one.
        if (scout->get_displayable_by_screen_format(old, 1) == 0 && old) scout->remove_displayable(old);
        scout->add_displayable(norva_ref_ptr<displayable_image_class>(new displayable_image_class(1)));
    }
    // The controller has to hold the new area before the setup, which is given no size of its own.
    size_scout_zoom_image_area();
    if (scout_controller->setup_scout_zoom_image(on_screen, 0, 0) == -1) {
        norva_log_error() << name << ": could not setup scout zoom image" << norva_log_eol;
        return -1;
    }
    // The highlighted cell is selected again on the rebuilt scout, using the zero-based position
    // from get_scout_position. With no cell highlighted this step is skipped.
    if (highlighted_cell &&
        scout_controller->perform_scout_select(on_screen, highlighted_cell, get_scout_position(), 1) != 0) {
        norva_log_error() << name << ": could not perform scout select" << norva_log_eol;
        return -1;
    }
    port::win::RECT client{};
    GetClientRect(&client);
    norva_log_debug() << name << ": the scout rebuilt for " << client.right - client.left << " x "
                      << client.bottom - client.top << norva_log_eol;
    redraw_scout_zoom_image();
    return 0;
}

void scout_zoom_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    scout_zoom_dialog_class::DoDataExchange(dx);
    // m_scroll is bound only where the dialog has this control. Elsewhere its handle stays null,
    // which is how get_scout_position and set_scout_scrollbar know to use the plain scroll bar.
    if (GetDlgItem(SCOUT_SCROLL_CONTROL)) DDX_Control(dx, SCOUT_SCROLL_CONTROL, m_scroll);
}

// Returns a position counted from 0, while both kinds of scroll control count from 1: a control
// standing at 3 gives 2. With neither control present the result is -1.
int scout_zoom_dialog_class_nt::get_scout_position() {
    if (!m_scroll.GetSafeHwnd()) {
        if (const port::win::HWND bar = scroll_bar())
            return static_cast<int>(port::win::SendMessage(bar, port::win::SBM_GETPOS, 0, 0)) - 1;
        norva_log_error() << "scout_zoom_dialog_class_nt::get_scout_position: could not get scout scroll bar widget"
                          << norva_log_eol;
        return -1;
    }
    return static_cast<int>(m_scroll.GetValue()) - 1;
}

// Brings the scroll control and the number in line with the scout the controller holds, never the
// other way round. For the third scout of five the walk passes two images, place ends at 2, and
// the control and the number both show 3 in a range of 1 to 5.
int scout_zoom_dialog_class_nt::set_scout_scrollbar() {
    static const char name[] = "scout_zoom_dialog_class_nt::set_scout_scrollbar";
    const image_tree_ref scout = scout_controller ? scout_controller->get_current_scout_image() : image_tree_ref();
    series_tree_ref series;
    if (!scout || get_series_parent(scout, series) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    if (!series) {
        norva_log_error() << name << ": current series was NULL" << norva_log_eol;
        return -1;
    }
    const int32_t count = series->get_number_of_scout_images();
    int32_t place = 0;
    image_tree_ref walk;
    // The walk stops at the same image object, compared by pointer. The current image is passed as
    // a copy because walk is also the output, and writing the result would otherwise change the
    // input during the call.
    for (int rc = series->get_first_scout_image(walk); rc == 0 && walk && walk.get() != scout.get(); ++place)
        rc = series->get_next_scout_image(image_tree_ref(walk), walk);
    if (m_scroll.GetSafeHwnd()) {
        // The limits go in before the value, so that the value is set against this series' range
        // and not that of the series before it.
        m_scroll.SetMinimum(1);
        m_scroll.SetMaximum(count);
        m_scroll.SetValue(place + 1);
    } else if (const port::win::HWND bar = scroll_bar()) {
        // SBM_SETRANGE doesn't redraw the bar. The TRUE on SBM_SETPOS does, so range and position
        // appear together in one redraw.
        port::win::SendMessage(bar, port::win::SBM_SETRANGE, 1, count);
        port::win::SendMessage(bar, port::win::SBM_SETPOS, place + 1, port::win::TRUE);
    } else {
        norva_log_error() << name << ":no study scroll on main panel..." << norva_log_eol;
        return -1;
    }
    SetDlgItemText(SCOUT_NUMBER_STATIC, std::to_string(place + 1).c_str());
    norva_log_debug() << name << ": scout " << place + 1 << " of " << count << norva_log_eol;
    return 0;
}

// Gives a null handle before the window exists and in a dialog without this bar. Callers test for
// it and don't treat it as an error by itself.
port::win::HWND scout_zoom_dialog_class_nt::scroll_bar() {
    return GetSafeHwnd() ? port::win::GetDlgItem(GetSafeHwnd(), SCOUT_SCROLL_BAR_VANTREL) : port::win::HWND();
}

// Serves the plain scroll bar, which leaves it to its parent to work out the new position. The
// result is checked against the bar's own range before a scout is asked for.
void scout_zoom_dialog_class_nt::OnHScroll(port::win::UINT code, int position, port::win::HWND bar) {
    if (!bar) return;
    const int now = static_cast<int>(port::win::SendMessage(bar, port::win::SBM_GETPOS, 0, 0));
    int low = 0, high = 0;
    port::win::SendMessage(bar, port::win::SBM_GETRANGE, reinterpret_cast<port::win::WPARAM>(&low),
                           reinterpret_cast<port::win::LPARAM>(&high));
    // The position sent with the message has a meaning only for the thumb codes. For the line,
    // page and end codes it is replaced by one step from where the bar stands now.
    int next = position;
    switch (code) {
    case port::win::SB_LINELEFT:
    case port::win::SB_PAGELEFT:
    case port::win::SB_LEFT: next = now - 1; break;
    case port::win::SB_LINERIGHT:
    case port::win::SB_PAGERIGHT:
    case port::win::SB_RIGHT: next = now + 1; break;
    default: break;
    }
    // At either end a step leaves the range and is dropped: in a range of 1 to 5, a step left from
    // 1 gives 0, below low. A series with one scout has equal limits and never scrolls.
    if (next == now || next < low || next > high || low == high) return;
    if (next < now)
        handle_hscroll_left_click_event(screen, next);
    else
        handle_hscroll_right_click_event(screen, next);
    // A plain scroll bar doesn't move its own thumb, so it is set from the scout actually shown.
    set_scout_scrollbar();
}

// Common ending of the scroll handlers. A failed move is logged but the rest still runs, so the
// control returns to the scout that stayed. The result is 1 in either case.
int scout_zoom_dialog_class_nt::after_scroll(const char* name, int moved) {
    if (moved == -1) norva_log_error() << name << ": could not setup and display new scout" << norva_log_eol;
    if (scout_controller) {
        // Navigation has to run before the navigated cell is read, since that cell is its outcome
        // for the new scout. Highlighting then follows the cell.
        if (scout_controller->perform_scout_navigation(screen) != 0)
            norva_log_error() << name << ": could not setup intersected scout image list" << norva_log_eol;
        widget_image_ref navigated;
        scout_controller->get_navigated_cell(navigated);
        set_highlighted_widget_image(navigated);
    }
    // The number follows the scout shown, also when the control's value
    // went where no scout is.
    set_scout_scrollbar();
    redraw_scout_zoom_image();
    return 1;
}

// The position isn't used here: a step is relative, and prev_scout finds the neighbour itself. A
// missing controller is treated as a failed move. The handler for the right arrow works the same
// way with next_scout.
int scout_zoom_dialog_class_nt::handle_hscroll_left_click_event(int32_t on_screen, int32_t) {
    return after_scroll("scout_zoom_dialog_class_nt::handle_hscroll_left_click_event",
                        scout_controller ? scout_controller->prev_scout(on_screen) : -1);
}

int scout_zoom_dialog_class_nt::handle_hscroll_right_click_event(int32_t on_screen, int32_t) {
    return after_scroll("scout_zoom_dialog_class_nt::handle_hscroll_right_click_event",
                        scout_controller ? scout_controller->next_scout(on_screen) : -1);
}

// Paging and dragging give an absolute position. The control counts from 1 and drag_scout is given
// a position counted from 0, so a value of 4 asks for 3.
int scout_zoom_dialog_class_nt::handle_hscroll_page_up_event(int32_t on_screen, int32_t position) {
    return after_scroll("scout_zoom_dialog_class_nt::handle_hscroll_page_up_event",
                        scout_controller ? scout_controller->drag_scout(on_screen, position - 1) : -1);
}

int scout_zoom_dialog_class_nt::handle_hscroll_page_down_event(int32_t on_screen, int32_t position) {
    return after_scroll("scout_zoom_dialog_class_nt::handle_hscroll_page_down_event",
                        scout_controller ? scout_controller->drag_scout(on_screen, position - 1) : -1);
}

int scout_zoom_dialog_class_nt::handle_hscroll_thumb_drag_event(int32_t on_screen, int32_t position) {
    return after_scroll("scout_zoom_dialog_class_nt::handle_hscroll_thumb_drag_event",
                        scout_controller ? scout_controller->drag_scout(on_screen, position - 1) : -1);
}

scout_zoom_dialog_class_nt::scout_zoom_dialog_class_nt(int32_t screen_number, int32_t position)
    : scout_zoom_dialog_class(screen_number, position) {
    set_dialog_name("DISPLAY_SCOUT");
    this->screen_number = screen_number;
    study_number = position;
    scout_controller = new scout_controller_class_nt;
    scout_controller->set_parent_window(screen_number, this);
    // Entered before the window is created, so the list can hold a window without a handle. The
    // destructor takes it out again even if creation never succeeds.
    windows().push_back(this);
    // The canvas's words: x, y, control id (the wheel: then key flags, delta).
    auto canvas = [this](int (scout_zoom_dialog_class_nt::*handle)(int32_t, int32_t, int32_t)) {
        return [this, handle](shell_word* w, int n) -> port::win::LRESULT {
            if (w && n >= 3)
                (this->*handle)(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]));
            return 0;
        };
    };
    add_message_handler(CANVAS_LBUTTON_DOWN, canvas(&scout_zoom_dialog_class_nt::handle_left_down_image));
    add_message_handler(CANVAS_LBUTTON_UP, canvas(&scout_zoom_dialog_class_nt::handle_left_up_image));
    add_message_handler(CANVAS_RBUTTON_UP, canvas(&scout_zoom_dialog_class_nt::handle_right_up_image));
    add_message_handler(CANVAS_MBUTTON_UP, canvas(&scout_zoom_dialog_class_nt::handle_middle_up_image));
    add_message_handler(CANVAS_MOUSE_MOVE, canvas(&scout_zoom_dialog_class_nt::handle_mouse_move_image));
    add_message_handler(CANVAS_MOUSE_WHEEL, [this](shell_word* w, int n) -> port::win::LRESULT {
        // The wheel needs all five words; the leading 0 is supplied here and doesn't come from the
        // message.
        if (w && n >= 5)
            handle_mouse_wheel_image(0, static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]),
                                     static_cast<int32_t>(w[2]), static_cast<int32_t>(w[3]),
                                     static_cast<int32_t>(w[4]));
        return 0;
    });
    add_message_handler(window_level_ended_message, [this](shell_word*, int) -> port::win::LRESULT {
        return OnEnableNavigation();
    });
    add_message_handler(image_mouse_move_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (w && n >= 3)
            OnImageMouseMove(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]));
        return 1;
    });
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (w && n >= 5)
            OnImageMouseWheel(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                              static_cast<int32_t>(w[3]), static_cast<int32_t>(w[4]));
        return 1;
    });
}

// Runs for every window, created or not, and changes the shared list. Code that closes windows
// must therefore not be walking that list itself.
scout_zoom_dialog_class_nt::~scout_zoom_dialog_class_nt() {
    std::vector<scout_zoom_dialog_class_nt*>& open = windows();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

const std::vector<scout_zoom_dialog_class_nt*>& scout_zoom_dialog_class_nt::open_windows() { return windows(); }

// The framework's last call for a destroyed window, so a created window frees itself here. Nobody
// else may delete it once Create has succeeded.
void scout_zoom_dialog_class_nt::PostNcDestroy() { delete this; }

int scout_zoom_dialog_class_nt::close_scout_window() { return close_scout_zoom(); }

// Takes the window down in a fixed order: hide and clear the highlight, return to the free place,
// record the position, destroy. The study isn't redisplayed, as show_scout gets 0 for that.
int scout_zoom_dialog_class_nt::close_scout_zoom() {
    show_scout(0, 0);
    clean_up_highlighting(0);
    if (GetSafeHwnd()) {
        // The stored place is the free one, also for a docked window.
        if (docking.undocked_rect.right != docking.undocked_rect.left) {
            // A rectangle with equal left and right edges means no free place was recorded, and
            // the window then stays where it is.
            const port::win::RECT& r = docking.undocked_rect;
            set_window_pos_in_screen_coordinates(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                                 port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
        }
        update_window_position();
        // Destroying the window leads to PostNcDestroy, which deletes this object. No member may
        // be touched after this line.
        DestroyWindow();
    }
    return 0;
}

// Only 1 shows the scout; any other value hides it. Both paths keep the window's scout_shown and
// that of the study in step, and both also work without a study or a window handle.
int scout_zoom_dialog_class_nt::show_scout(int32_t show, int32_t redisplay) {
    static const char name[] = "scout_zoom_dialog_class_nt::show_scout";
    if (show == 1) {
        if (shown_study) shown_study->scout_shown = 1;
        position_scout();
        scout_shown = 1;
        // A minimised window is restored. Otherwise SW_SHOWNA shows it without activating it, so
        // the keyboard focus stays where the user was working.
        if (GetSafeHwnd())
            ShowWindow(port::win::IsIconic(GetSafeHwnd()) ? port::win::SW_SHOWNORMAL : port::win::SW_SHOWNA);
        if (update_highlighting_if_changed() != 0)
            norva_log_error() << name << ": could not update_highlighting_if_changed study" << norva_log_eol;
        return 0;
    }
    clean_up_highlighting(0);
    // What was highlighted last is dropped along with the highlight, so that nothing from before
    // the hide is carried into the next showing.
    last_highlighted_cell.release();
    last_highlighted_uid.clear();
    if (scout_controller) scout_controller->clean_up_highlighting();
    // The spine annotation is switched off through its own click handler, and only if the button
    // stands at 1. Navigation is reset directly, through its button's state and the controller's
    // navigation_setting, which have to agree.
    if (button_state(SCOUT_SPINE_BUTTON) == 1) OnClickSpineAnnotation(0);
    if (CMultibutton* navigation = button(SCOUT_NAVIGATION_BUTTON))
        navigation->set_current_state(0);
    else if (GetSafeHwnd())
        norva_log_error() << name << ": could not get the navigation button on scout zoom" << norva_log_eol;
    if (scout_controller) scout_controller->navigation_setting = 0;
    if (GetSafeHwnd()) ShowWindow(port::win::SW_HIDE);
    scout_shown = 0;
    if (shown_study) shown_study->scout_shown = 0;
    // Comes after scout_shown is cleared on both sides, so the study is laid out again with the
    // scout already counted as hidden.
    if (redisplay == 1) {
        if (docking.redisplay_study(screen, study_position) == -1)
            norva_log_error() << name << ": could not redisplay study" << norva_log_eol;
        if (update_highlighting_if_changed() != 0)
            norva_log_error() << name << ": could not update_highlighting_if_changed study" << norva_log_eol;
    }
    return 0;
}

// Settles whether the window is docked, then places it. Only a missing dock button gives -1; a
// failure to place the window is logged and still returns 0.
int scout_zoom_dialog_class_nt::position_scout() {
    static const char name[] = "scout_zoom_dialog_class_nt::position_scout";
    CMultibutton* dock = button(SCOUT_DOCK_BUTTON);
    if (!dock) {
        norva_log_error() << name << ": could not get dock button on scout zoom" << norva_log_eol;
        return -1;
    }
    // In the study's state 0 means no choice yet, 2 docked and any other value free. With 0 the
    // user's profile decides, and without a profile the window is free.
    const int32_t state = shown_study ? shown_study->scout_dock_state : 0;
    if (state == 0) {
        const user_profile_class* profile = current_user_profile().get();
        docked = profile && profile->scout_docked ? 1 : 0;
    } else {
        docked = state == 2 ? 1 : 0;
    }
    // A slot of one cell has no room for the scout beside its image.
    if (docked == 1 && slot_count() <= 1) {
        // slot_count also gives 0 when the format is unknown, so that case ends up free too.
        // Writing 1 to the study keeps it free at the next call, even if the layout then has more
        // cells.
        docked = 0;
        if (shown_study) shown_study->scout_dock_state = 1;
    }
    dock->set_current_state(docked);
    // The button, the window and the docking object each hold the docked state. They are made
    // equal before the placing, which takes no such argument.
    docking.docked = docked;
    if (docking.position_dockable_window(screen, study_position) != 0)
        norva_log_debug() << name << ": could not position the scout" << norva_log_eol;
    return 0;
}

// The range test guards the index into the engine's screen_formats. 0 stands for no engine, a
// screen out of range or a screen without a format.
int scout_zoom_dialog_class_nt::slot_count() const {
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    if (!engine || screen < 0 || screen >= ENGINE_SCREENS || !engine->screen_formats[screen]) return 0;
    return engine->screen_formats[screen]->image_slots;
}

// Returns 1 with the first screen on which no cell has an image, or 0 with out left alone. A
// screen whose widgets can't be gathered is passed over and not taken for empty, while one that
// yields no cells at all does count as empty.
int scout_zoom_dialog_class_nt::find_empty_screen(int32_t& out) {
    static const char name[] = "find_empty_screen";
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    const int32_t count = get_display_station().screen_count();
    for (int32_t s = 0; s < count; ++s) {
        widget_list cells;
        if (c->gather_all_widget_images(s, cells, 1) != 0) {
            norva_log_error() << name << ": Unable to gather all widget images" << norva_log_eol;
            continue;
        }
        bool shows = false;
        for (const auto& item : cells) {
            image_tree_ref image;
            auto* cell = dynamic_cast<widget_image_class*>(item.get());
            if (!cell) continue;
            if (cell->get_associated_image(image) != 0) {
                norva_log_debug() << name << ": Unable to get associated image from widget" << norva_log_eol;
                continue;
            }
            if (image) shows = true;
        }
        if (!shows) {
            out = s;
            return 1;
        }
    }
    return 0;
}

void scout_zoom_dialog_class_nt::OnSysCommand(port::win::UINT command, port::win::LPARAM parameter) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnSysCommand";
    const port::win::HWND h = GetSafeHwnd();
    // The target screen is chosen only from the normal state. A minimised or maximised window
    // keeps the earlier choice, so restoring it fills the same screen as before.
    if (!port::win::IsIconic(h) && !port::win::IsZoomed(h)) {
        int32_t empty = 0;
        const display_station_class& station = get_display_station();
        if (find_empty_screen(empty) == 1) {
            norva_log_debug() << name << ": Empty screen exists, so route maximize to that screen" << norva_log_eol;
            maximize_screen = empty;
        } else if (station.config().num_x_monitors == 1) {
            maximize_screen = 0;
        } else if (station.config().num_x_monitors == 2) {
            const monitor_geometry_record geometry = station.monitor_geometry();
            port::win::POINT cursor{};
            port::win::GetCursorPos(&cursor);
            const int32_t start = geometry.count > 0 ? geometry.screen[0].left : 0;
            // The middle of the whole width divides the two screens. With a start of -1600 and a
            // width of 3200 the border is at 0: a cursor at -5 picks screen 0 and one at 10 picks
            // screen 1.
            maximize_screen = cursor.x < start + geometry.monitors_width / 2 ? 0 : 1;
        } else {
            norva_log_error() << name << ": scout max setting: number_of_monitors_x error!" << norva_log_eol;
        }
    }
    bool fill = false;
    if (command == port::win::SC_MAXIMIZE) {
        fill = true;
    } else if (command == port::win::SC_MINIMIZE) {
        // Remembers whether the window was maximised, because once it is minimised IsZoomed can no
        // longer tell. A later SC_RESTORE reads this to decide whether to fill the screen again.
        show_state_before_minimize = port::win::IsZoomed(h) ? port::win::SW_SHOWMAXIMIZED : port::win::SW_SHOWNORMAL;
    } else if (command == port::win::SC_RESTORE && show_state_before_minimize == port::win::SW_SHOWMAXIMIZED) {
        // Any value but SW_SHOWMAXIMIZED will do here: it keeps the next SC_RESTORE from filling
        // the screen a second time.
        show_state_before_minimize = 9;
        fill = true;
    }
    // The system's own handling comes first, since it sets a size itself. The rectangle set below
    // then has the last word.
    scout_zoom_dialog_class::WindowProc(port::win::WM_SYSCOMMAND, command, parameter);
    if (!fill) return;
    screen_rectangle area;
    if (get_display_station().get_screen(maximize_screen, area) != 0) return;
    set_window_pos_in_screen_coordinates(nullptr, area.left, area.top, area.width, area.height,
                                         port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
    // The filled screen becomes the free place, so undocking later or closing the window uses it.
    docking.store_undocked_rect();
    norva_log_info() << name << ": filled screen " << maximize_screen << norva_log_eol;
}

// BeginPaint and EndPaint have to stay paired: they mark the area as painted, and without them
// Windows would keep sending WM_PAINT.
void scout_zoom_dialog_class_nt::OnPaint() {
    port::win::PAINTSTRUCT ps{};
    const port::win::HDC dc = port::win::BeginPaint(GetSafeHwnd(), &ps);
    port::win::RECT client{};
    GetClientRect(&client);
    port::win::RECT top = client, below = client;
    // In a window lower than the bar the upper band stops at the client's edge. With a height of
    // 20 and a bar of 40 it covers 0 to 20, and the black part below is empty.
    top.bottom = std::min<int>(client.bottom, SCOUT_BAR_PAINT_HEIGHT);
    below.top = top.bottom;
    port::win::FillRect(dc, &top, port::win::GetSysColorBrush(port::win::COLOR_3DFACE));
    // This brush is created here and has to be deleted again. The one from GetSysColorBrush
    // belongs to the system and must not be.
    const port::win::HBRUSH black = port::win::CreateSolidBrush(0);
    port::win::FillRect(dc, &below, black);
    port::win::DeleteObject(black);
    port::win::EndPaint(GetSafeHwnd(), &ps);
}

// Redraws only the canvas of the zoom widget, without fetching or scaling the scout. Gives -1 when
// there is no widget yet.
int scout_zoom_dialog_class_nt::redraw_scout_zoom_image() {
    widget_image_ref zoom;
    if (!scout_controller || scout_controller->get_scout_widget_image(1, zoom) != 0 || !zoom) return -1;
    return force_widget_redraw(zoom->canvas_of());
}

// Builds a title such as "Scout:  ", the study's date, two blanks and the accession number.
// Without a study the date is empty and the accession a single blank. If the string can't be
// loaded, "*Scout" stands in, so the window still has a title.
int scout_zoom_dialog_class_nt::label_title_bar() {
    static const char name[] = "scout_zoom_dialog_class_nt::label_title_bar";
    char date[32] = "";
    norva_string_class accession(" ");
    if (shown_study) {
        if (convert_to_current_local_date_format(shown_study->get_study_date(), date, sizeof date) != 0)
            norva_log_error() << name << ": could not convert study date" << norva_log_eol;
        accession = shown_study->get_study_accession_number();
    }
    norva_string_class title;
    if (get_string_table().load_string(1542, title) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "*Scout";
    }
    title += ":  ";
    title += date;
    title += "  ";
    title += accession;
    if (GetSafeHwnd()) SetWindowText(title.c_str());
    // The controller is told the window and screen again here, so that it follows a change of
    // screen since the constructor set them.
    if (scout_controller) scout_controller->set_parent_window(screen, this);
    return 0;
}

// Hands the controller the client area less the button bar: 600 x 640 with a bar of 40 leaves 600
// x 600 for the scout. Call it again after a change of size and before the scout is set up.
int scout_zoom_dialog_class_nt::size_scout_zoom_image_area() {
    if (!GetSafeHwnd() || !scout_controller) return -1;
    port::win::RECT client{};
    GetClientRect(&client);
    scout_controller->set_scout_window_size(client.right - client.left,
                                            client.bottom - client.top - scout_button_bar_height());
    return 0;
}

// Returns null in two cases that failed tells apart: an inactive window leaves it false, a failed
// creation sets it true. The returned window frees itself when destroyed, so callers must not
// delete it.
scout_zoom_dialog_class_nt* open_scout_window(port::afx::CWnd* parent, int32_t screen, int32_t study_position,
                                              float scale_x, float scale_y, bool* failed) {
    static const char name[] = "open_scout_window";
    if (failed) *failed = false;
    scout_zoom_dialog_class_nt* window = new scout_zoom_dialog_class_nt(screen, study_position);
    if (!window->check_active()) {
        delete window;
        return nullptr;
    }
    window->set_dialog_scale(scale_x, scale_y);
    if (!window->Create(display_vantrel_edition() ? SCOUT_WINDOW_TEMPLATE_VANTREL : SCOUT_WINDOW_TEMPLATE, parent)) {
        norva_log_error() << name << ": could not create the scout window" << norva_log_eol;
        delete window;
        if (failed) *failed = true;
        return nullptr;
    }
    // Nonzero means no stored place could be used, and only then does the default apply.
    if (window->set_stored_window_position() != 0) place_by_default(*window);
    // Freed later, the window goes back where it was first put.
    window->docking.store_undocked_rect();
    // Set up first, so that showing marks the study's scout shown.
    if (window->setup_scout() != 0) norva_log_error() << name << ": could not setup scout" << norva_log_eol;
    // The window is placed before this call, but showing it may still dock it, because
    // position_scout runs inside. The free place has been stored by then.
    window->show_scout(1, 0);
    window->register_scout_window();
    // Where the scout shows, in screen coordinates, for whoever checks the
    // lines on the screen.
    widget_image_ref zoom;
    port::win::RECT place{};
    if (window->get_scout_controller()->get_scout_widget_image(1, zoom) == 0 && zoom && zoom->canvas_of()) {
        zoom->canvas_of()->GetWindowRect(&place);
        norva_log_info() << name << ": canvas at " << place.left << ", " << place.top << " ("
                         << place.right - place.left << " x " << place.bottom - place.top << ")" << norva_log_eol;
    }
    if (window->m_scroll.GetSafeHwnd()) {
        window->m_scroll.GetWindowRect(&place);
        norva_log_info() << name << ": scroll control at " << place.left << ", " << place.top << " ("
                         << place.right - place.left << " x " << place.bottom - place.top << ")" << norva_log_eol;
    }
    // A button the dialog's template lacks is passed over without a message.
    for (int32_t id : {SCOUT_DOCK_BUTTON, SCOUT_NAVIGATION_BUTTON, SCOUT_SPINE_BUTTON})
        if (CMultibutton* b = window->button(id)) {
            b->GetWindowRect(&place);
            norva_log_info() << name << ": button " << id << " at " << place.left << ", " << place.top << " ("
                             << place.right - place.left << " x " << place.bottom - place.top << ")"
                             << norva_log_eol;
        }
    const image_tree_ref& scout = window->get_scout_controller()->get_current_scout_image();
    norva_log_info() << name << ": scout window of screen " << screen << " study " << study_position << " shows "
                     << (scout ? scout->get_image_sop_instance_uid() : "") << norva_log_eol;
    return window;
}

// ------------------------------------------------------------------ the scout mode

int scout_mode_dialog_class_nt::create_scout_window(int32_t screen, int32_t position) {
    // Turns the two kinds of null into results: 0 for an open window, 1 when the scout wasn't
    // active and nothing was opened, -1 when creation failed.
    bool failed = false;
    if (open_scout_window(window_parent ? window_parent : GetParent(), screen, position, scale_x(), scale_y(), &failed))
        return 0;
    return failed ? -1 : 1;
}

int scout_mode_dialog_class_nt::close_scout_windows() {
    // The list is copied because closing a window destroys it at once, and its destructor erases
    // it from the shared list. Walking that list directly would use iterators the erase has made
    // invalid.
    const std::vector<scout_zoom_dialog_class_nt*> open = scout_zoom_dialog_class_nt::open_windows();
    for (scout_zoom_dialog_class_nt* window : open) window->close_scout_window();
    if (!open.empty())
        norva_log_info() << "scout_mode_dialog_class_nt::close_scout_windows: " << open.size() << " closed"
                         << norva_log_eol;
    return 0;
}

// As with the scout window, the dialog frees itself once its window is gone.
void scout_mode_dialog_class_nt::PostNcDestroy() { delete this; }

// Creates the scout mode's dialog and enters it in the controller-mode map under its name. Without
// a map nothing is created, and the result is -1.
int make_scout_mode_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_scout_mode_dialog";
    static const char dialog_name[] = "scout_mode_dialog_class_nt";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    scout_mode_dialog_class_nt* dialog = new scout_mode_dialog_class_nt;
    dialog->set_dialog_name(dialog_name);
    dialog->set_window_parent(parent);
    if (dialog->create_and_register_dialog_on_demand(scout_mode_dialog_class_nt::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the scout mode" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // From here on the dialog's window exists and PostNcDestroy owns its deletion. The dialog
    // leaves the router before its keys go into the map under dialog_name.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
