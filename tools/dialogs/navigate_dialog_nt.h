// The navigation tool's window: an invisible dialog (template 141) that
// turns the image cells' input into paging. The wheel pages the series
// under the pointer, Home and End go to its first and last image, a drag
// with the left button pages in proportion to the pointer's height (the
// pointer held to a 3-pixel column of the cell), and near a cell's left
// edge a narrow series scroll bar is offered, with the image number beside
// its thumb while it is dragged. Wheel and drag paging can each be turned
// off, and a locking turn-off holds against a plain turn-on.
// GUI thread only; the drag watch is a window timer.
#pragma once
#include <cstdint>
#include <memory>

#include "port/afx/ctrls.h"
#include "shell/seam/nt_dialog.h"
#include "tools/navigation/navigate_dialog.h"

enum {
    NAVIGATE_TEMPLATE = 141,
    SERIES_SCROLLBAR_TEMPLATE = 116,
    SERIES_SCROLLBAR_CONTROL = 1079,
    POSITION_POPUP_TEMPLATE = 107,
    POSITION_POPUP_CONTROL = 1080,
    DRAG_WATCH_TIMER = 1011,
    DRAG_WATCH_MS = 100,
    // Away from a cell's left edge only drags matter.
    SCROLLBAR_OFFER_WIDTH = 30,
    // The box around the press a drag must leave: 80 by 20 pixels.
    PRESS_BOX_HALF_WIDTH = 40,
    PRESS_BOX_HALF_HEIGHT = 10,
    SCROLLBAR_SHOW_TIMER = 1002,
    SCROLLBAR_SHOW_MS = 300,
    SCROLLBAR_HIDE_TIMER = 1001,
    SCROLLBAR_HIDE_MS = 1000,
};

// The series scroll bar (template 116): one vertical bar (control 1079)
// filling the window that tells its owner each scroll as 1624 (code,
// position). Started, it shows itself when the pointer is over it after
// 300 ms; shown, a check every 1000 ms hides it once the pointer has left
// it while its thumb is not dragged.
class navigate_scroll_dialog_class_nt : public CNTDialog {
public:
    navigate_scroll_dialog_class_nt() : CNTDialog(SERIES_SCROLLBAR_TEMPLATE, nullptr) {}
    // Made owned by owner (hidden): 0 or -1.
    int make(port::afx::CWnd* owner);
    // At the rectangle (screen coordinates), in front, not activated, not
    // shown yet.
    void place(int32_t x, int32_t y, int32_t width, int32_t height);
    void set_values(int32_t last, int32_t position, int32_t page);
    int32_t get_position() const;
    void set_position(int32_t position);
    // The show timer unless it runs: 0.
    int start_show_timer();
    int32_t is_thumb_tracking() const { return tracking_; }
    int32_t get_show_timer_id() const { return show_timer_id_; }

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

private:
    bool pointer_over() const;
    port::afx::CWnd* owner_ = nullptr;
    int32_t tracking_ = 0;
    uint32_t hide_timer_id_ = SCROLLBAR_HIDE_TIMER;
    uint32_t show_timer_id_ = 0;
    uint32_t hide_check_ms_ = SCROLLBAR_HIDE_MS;
};

// The image number beside the dragged thumb (template 107): one centred
// static text (control 1080) that the navigation window fills and places.
class navigate_info_dialog_class_nt : public CNTDialog {
public:
    navigate_info_dialog_class_nt() : CNTDialog(POSITION_POPUP_TEMPLATE, nullptr) {
        set_dialog_name("navigate_info_dialog_class_nt");
    }
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::afx::CStatic text;
};

class navigate_dialog_class_nt : public navigate_dialog_class {
public:
    navigate_dialog_class_nt();
    ~navigate_dialog_class_nt() override;

    // Made under parent and registered with the router for the program's
    // life: 0 or -1.
    int create_window(port::afx::CWnd* parent);

    int is_wheel_paging_enabled() override { return wheel_enabled; }
    int is_drag_paging_enabled() override { return drag_enabled; }

    // The handlers (each answers 1).
    int wheel_paging(int32_t x, int32_t y, int32_t cell, int32_t delta);
    int OnImageHomeKey(int32_t x, int32_t y, int32_t cell);
    int OnImageEndKey(int32_t x, int32_t y, int32_t cell);
    int image_mouse_move(int32_t x, int32_t y, int32_t cell);
    int image_left_down(int32_t x, int32_t y, int32_t cell);
    int image_left_up();
    int OnSeriesScrollbar(int32_t code, int32_t position);
    // 1171/1172 and 1220/1221.
    int set_wheel_paging(int32_t enable, int32_t argument);
    int set_drag_paging(int32_t enable, int32_t argument);
    // The drag watch: once the left button is up the drag ends.
    int drag_watch();
    void reset_drag() {
        dragging = 0;
        last_position = -1;
    }
    // The position of the image the series cell's first cell shows: 0, or
    // -1 (logged).
    static int get_series_image_position(const widget_series_ref& series, int32_t& position);

    int32_t get_dragging() const { return dragging; }
    int32_t get_last_position() const { return last_position; }
    int32_t get_press_cell() const { return press_cell; }
    navigate_scroll_dialog_class_nt* scrollbar() const { return bar_.get(); }

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    // The left button's state; a test may answer for it.
    virtual bool left_button_down() const;
    // The bar offered at the series cell of cell (x below 30, button up).
    int offer_scrollbar(const widget_image_ref& cell, const widget_series_ref& series, int32_t count);
    void end_drag();

    int32_t wheel_enabled = 1, wheel_locked = 0;
    int32_t drag_enabled = 1, drag_locked = 0;
    int32_t dragging = 0;
    // The drag watch runs: from a drag's start to the button seen up.
    int32_t watching = 0;
    int32_t press_cell = 0;
    port::win::RECT press_box{};
    int32_t last_position = -1;
    int32_t bar_placed = 0;
    int32_t thumb_tracking = 0;
    widget_series_ref bar_series_cell;
    widget_image_ref bar_cell;
    series_tree_ref bar_series;
    int32_t bar_page = 1;
    std::unique_ptr<navigate_scroll_dialog_class_nt> bar_;
    std::unique_ptr<navigate_info_dialog_class_nt> popup_;
};
