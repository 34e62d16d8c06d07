// The window halves of the scout: the scout controller's (its zoom cell
// rebuilt in the scout window, lines by its own settings), the scout window
// (template 125: a pop-up whose canvas is made in code below its button
// bar; a click on the scout navigates to the nearest slice, the wheel steps
// through the slices), and the scout mode (operating mode 2, button 2091),
// which opens a scout window for each displayed study that has a scout and
// closes them when another mode takes over. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "display/engine/docking.h"
#include "tools/scout/scout_controller.h"
#include "tools/scout/scout_mode.h"
#include "tools/scout/scout_zoom_dialog.h"
#include "tools/scout/spine_annotate_dialog.h"
#include "tools/wrappers/scroll_control.h"

enum { SCOUT_WINDOW_TEMPLATE = 125, SCOUT_WINDOW_TEMPLATE_VANTREL = 193, SCOUT_DEFAULT_SIDE = 256 };
// The other edition's plain scroll bar in the place of the scroll control.
enum { SCOUT_SCROLL_BAR_VANTREL = 1743 };
// The scroll control that steps through the study's scouts, and the static
// beside it that shows the scout's number.
enum { SCOUT_SCROLL_CONTROL = 1244, SCOUT_NUMBER_STATIC = 1744 };
// The timer that rebuilds the scout once the window's size stops changing.
enum { SCOUT_RESIZE_TIMER = 125, SCOUT_RESIZE_TIMER_VANTREL = 193, SCOUT_RESIZE_DELAY_MS = 50 };
// The button row, left to right.
enum {
    SCOUT_DOCK_BUTTON = 10097,
    SCOUT_WINDOW_LEVEL_BUTTON = 10084,
    SCOUT_MULTILINE_BUTTON = 10088,
    SCOUT_CROP_BUTTON = 10086,
    SCOUT_SUMMARY_BUTTON = 10100,
    SCOUT_NAVIGATION_BUTTON = 10101,
    SCOUT_SPINE_BUTTON = 2280,
};
// Operating modes the buttons switch between.
enum { SCOUT_WINDOW_LEVEL_MODE = 72, GLASS_WINDOW_LEVEL_MODE = 71, SCOUT_FROZEN_MODE = 3, SPINE_LABEL_MODE = 140 };
// The band above the scout painted in the face colour.
enum { SCOUT_BAR_PAINT_HEIGHT = 50 };

class CMultibutton;


class scout_controller_class_nt : public scout_controller_class {
public:
    scout_controller_class_nt() = default;

    using scout_controller_class::draw_scout_intersection_line;
    int setup_scout_image(int32_t screen, const image_tree_ref& image) override;
    // The zoom cell made anew, then the base set-up fitted by the crop
    // setting.
    int setup_scout_zoom_image(int32_t screen, int32_t fit_whole, int32_t new_scout) override;
    int clear_scout(int32_t screen) override { return scout_controller_class::clear_scout(screen); }
    int draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice, const image_tree_ref& scout,
                                     NTnorvaImageCanvas* canvas, int32_t cell_index) override;
    int toggle_appropriate_lines(int32_t screen) override;
    int refresh_lines(int32_t screen) override;
    int set_scroll(int32_t, int32_t, int32_t) override { return 0; }
    int find_scout_zoom_widget_image(int32_t canvas_id, int32_t& screen, widget_image_ref& out) override;
};

class scout_zoom_dialog_class_nt : public scout_zoom_dialog_class {
public:
    scout_zoom_dialog_class_nt(int32_t screen, int32_t study_position);
    ~scout_zoom_dialog_class_nt() override;

    int close_scout_window() override;
    int show_scout(int32_t show, int32_t redisplay) override;
    int redraw_scout_zoom_image() override;
    int label_title_bar() override;
    int size_scout_zoom_image_area() override;
    // The scroll control's value less 1; -1 without the control.
    int get_scout_position() override;
    int reset_buttons(int32_t multiline, int32_t navigation) override;
    // Range 1..the series' scouts, value and number the scout's place from 1.
    int set_scout_scrollbar() override;

    // The scroll control's five operations (screen, the control's new
    // value): the previous or next scout, or the one at that value; then
    // the navigation image is highlighted and the scout drawn. Each 1.
    int handle_hscroll_left_click_event(int32_t screen, int32_t position);
    int handle_hscroll_right_click_event(int32_t screen, int32_t position);
    int handle_hscroll_page_up_event(int32_t screen, int32_t position);
    int handle_hscroll_page_down_event(int32_t screen, int32_t position);
    int handle_hscroll_thumb_drag_event(int32_t screen, int32_t position);

    // The scout image made afresh at the window's size (a new displayable of
    // format 1, so that zoom and place start again), the highlighted slice
    // selected on it again: 0, or -1.
    int resize_scout_zoom_image(int32_t screen);

    // Docked (2 in the study's state) or free by the study's state, the
    // user's setting for a study never switched: 0 or -1.
    int position_scout();
    // Hidden, its free place stored, destroyed: 0.
    int close_scout_zoom();
    // The first screen none of whose cells shows an image: 1 with it, or 0.
    static int find_empty_screen(int32_t& out);

    // The button row's handlers (the new state of the button).
    int OnClickDockScoutZoom(int32_t state);
    int OnClickWinlevScoutZoom(int32_t state);
    int OnClickMultilineScoutZoom(int32_t state);
    int OnClickMagnifyScoutZoom(int32_t state);
    int OnClickScoutZoomSummarySeries(int32_t state);
    int OnClickScoutNavigation(int32_t state);
    int OnClickSpineAnnotation(int32_t state);
    // A button's notification: the handler of its id; 1.
    int on_button(int32_t id, int32_t state);
    // The button of that id in the row, or null.
    CMultibutton* button(int32_t id);
    // Its state, -1 without the button.
    int32_t button_state(int32_t id);

    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    // Window level on an image ended: spine labelling takes the mouse back.
    int OnEnableNavigation();
    int OnImageMouseMove(int32_t x, int32_t y, int32_t uid);
    // Over the docked scout the wheel pages the scout and goes no further.
    int OnImageMouseWheel(int32_t x, int32_t y, int32_t uid, int32_t flags, int32_t delta);
    int navigate_scout_to_image(int32_t on_screen, const image_tree_ref& image);
    // The labelling object's axial slices from this scout's handles.
    void refill_spine_slices();
    int after_scout_setup() override;

    // The canvas's messages: each 1 (the wheel 0, 1 or -1).
    int handle_left_down_image(int32_t x, int32_t y, int32_t canvas_id);
    int handle_left_up_image(int32_t x, int32_t y, int32_t canvas_id);
    int handle_right_up_image(int32_t x, int32_t y, int32_t canvas_id);
    int handle_middle_up_image(int32_t x, int32_t y, int32_t canvas_id);
    int handle_mouse_move_image(int32_t x, int32_t y, int32_t canvas_id);
    int handle_mouse_wheel_image(int32_t ignored, int32_t x, int32_t y, int32_t canvas_id, int32_t flags,
                                 int32_t delta);

    // The buttons laid again for a client width: how many moved.
    int lay_out_buttons(int cx);
    // The image slots of the screen's format record, 0 without one.
    int slot_count() const;
    // The maximize command's screen and fill (the command whole).
    void OnSysCommand(port::win::UINT command, port::win::LPARAM parameter);
    // The plain scroll bar's steps: one scout back or on, from its position.
    void OnHScroll(port::win::UINT code, int position, port::win::HWND bar);
    port::win::HWND scroll_bar();

    C_ScrollControl m_scroll;
    // The spine labelling dialog (none in the other edition).
    std::unique_ptr<spine_annotate_scout_dialog_class_nt> spine_dialog;
    docking_class_nt docking{port::win::HWND()};
    int32_t docked = 0;
    int32_t initial_button_size = 0;
    int32_t maximize_screen = 0;
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    int32_t last_canvas_id = -1;
    int32_t show_state_before_minimize = 1;
    // The next size change rebuilds at once instead of through the timer.
    int32_t resize_now = 0;
    // How many rebuilds the size changes have asked for.
    int32_t resizes = 0;

    // The windows open now, in the order they were made.
    static const std::vector<scout_zoom_dialog_class_nt*>& open_windows();

protected:
    void PostNcDestroy() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnPaint();
    void OnScrollLeft(port::win::LONG value) { handle_hscroll_left_click_event(screen, value); }
    void OnScrollRight(port::win::LONG value) { handle_hscroll_right_click_event(screen, value); }
    void OnScrollPageLeft(port::win::LONG value) { handle_hscroll_page_up_event(screen, value); }
    void OnScrollPageRight(port::win::LONG value) { handle_hscroll_page_down_event(screen, value); }
    void OnScrollThumb(port::win::LONG value) { handle_hscroll_thumb_drag_event(screen, value); }
    void OnSize(port::win::UINT type, int cx, int cy);
    void OnTimer(port::win::UINT_PTR id);
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    DECLARE_EVENTSINK_MAP()

private:
    // What the five operations share once the scout moved (moved 0) or not.
    int after_scroll(const char* name, int moved);
};

// Opens the window of (screen, study position) when the study cell there
// shows a study with a scout, scaled by the opener's dialog factors: the
// window, or null (*failed set when it could not be made, not for a cell
// without a scout).
scout_zoom_dialog_class_nt* open_scout_window(port::afx::CWnd* parent, int32_t screen, int32_t study_position,
                                              float scale_x = 1.0f, float scale_y = 1.0f, bool* failed = nullptr);

class scout_mode_dialog_class_nt : public scout_mode_dialog_class {
public:
    enum { IDD = 141 };
    scout_mode_dialog_class_nt() = default;

    // Named "DISPLAY_SCOUT", scaled as this dialog, at its stored place or
    // beside the study, set up and registered: 0; 1 when the cell has no
    // scout (nothing opened); -1 when the window could not be made.
    int create_scout_window(int32_t screen, int32_t position) override;
    int close_scout_windows() override;
    void set_window_parent(port::afx::CWnd* parent) { window_parent = parent; }

protected:
    void PostNcDestroy() override;

private:
    port::afx::CWnd* window_parent = nullptr;
};

// The mode's window made under parent, its keys entered into the program's
// controller-mode map and the object left to its window. 0 or -1 (logged).
int make_scout_mode_dialog(port::afx::CWnd* parent);
