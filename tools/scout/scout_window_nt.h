// The window halves of the scout: the scout controller's (its zoom cell
// rebuilt in the scout window, lines by its own settings), the scout window
// (template 125: a pop-up whose canvas is made in code below its button
// bar; a click on the scout navigates to the nearest slice, the wheel steps
// through the slices), and the scout mode (operating mode 2, button 2091),
// which opens a scout window for each displayed study that has a scout and
// closes them when another mode takes over. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/scout/scout_controller.h"
#include "tools/scout/scout_mode.h"
#include "tools/scout/scout_zoom_dialog.h"
#include "tools/wrappers/scroll_control.h"

enum { SCOUT_WINDOW_TEMPLATE = 125, SCOUT_DEFAULT_SIDE = 256 };
// The scroll control that steps through the study's scouts, and the static
// beside it that shows the scout's number.
enum { SCOUT_SCROLL_CONTROL = 1244, SCOUT_NUMBER_STATIC = 1744 };
// The timer that rebuilds the scout once the window's size stops changing.
enum { SCOUT_RESIZE_TIMER = 125, SCOUT_RESIZE_TIMER_VANTREL = 193, SCOUT_RESIZE_DELAY_MS = 50 };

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

    C_ScrollControl m_scroll;
    // The next size change rebuilds at once instead of through the timer.
    int32_t resize_now = 0;
    // How many rebuilds the size changes have asked for.
    int32_t resizes = 0;

    // The windows open now, in the order they were made.
    static const std::vector<scout_zoom_dialog_class_nt*>& open_windows();

protected:
    void PostNcDestroy() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;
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
    int on_scout_click(int32_t x, int32_t y);
    int on_scout_wheel(int32_t delta);
};

// Opens the window of (screen, study position) when the study cell there
// shows a study with a scout: the window, or null.
scout_zoom_dialog_class_nt* open_scout_window(port::afx::CWnd* parent, int32_t screen, int32_t study_position);

class scout_mode_dialog_class_nt : public scout_mode_dialog_class {
public:
    enum { IDD = 141 };
    scout_mode_dialog_class_nt() = default;

    // Hidden, named "DISPLAY_SCOUT", at its stored place or beside the
    // study, set up and registered: 1, or 0 when the cell has no scout.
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
