// A track bar with three thumbs on one scale: a low trim, the position and a
// high trim. The trims bound the frames cine plays; the position is the
// frame shown. Its painting is its own; mouse, timer and size messages are
// handled here first and then go on to the track bar. Every thumb movement
// is posted to the parent (1724 position, 1725 low trim, 1726 high trim,
// the value first, 0 second).
#pragma once
#include <memory>

#include "port/afx/bars.h"
#include "tools/cine/tip_window.h"

enum : int {
    MULTISLIDE_NONE = 0,
    MULTISLIDE_POSITION = 1,
    MULTISLIDE_LOW_TRIM = 2,
    MULTISLIDE_HIGH_TRIM = 3,
};

enum : port::win::UINT {
    MULTISLIDE_POSITION_MESSAGE = 1724,
    MULTISLIDE_LOW_TRIM_MESSAGE = 1725,
    MULTISLIDE_HIGH_TRIM_MESSAGE = 1726,
};

enum : port::win::UINT_PTR { MULTISLIDE_PAGE_TIMER = 101, MULTISLIDE_TIP_TIMER = 102 };

struct multislide_thumb {
    int value = 0;
    port::win::RECT body{};
    port::win::RECT first_tip{};
    port::win::RECT second_tip{};
};

// The control's geometry and rules without a window, so that layout, hit
// test, bounds and dragging can be driven with any numbers.
class multislide_geometry {
public:
    bool vertical = false;
    int range_low = 0;
    int range_high = 100;
    int stored_position = 0;
    int tick_step = 1;
    bool laid_out = false;
    port::win::RECT client{};
    port::win::RECT channel{};
    port::win::RECT travel{};
    port::win::RECT native_thumb{};
    // By thumb id; index 0 unused.
    multislide_thumb thumbs[4];

    // From the track bar's own channel and thumb rectangles and tick count;
    // puts the trims back to the range ends.
    void lay_out(const port::win::RECT& client_rect, port::win::RECT channel_rect, port::win::RECT thumb_rect,
                 int ticks);
    // Where value v lies along the travel (x horizontal, y vertical).
    int coordinate_of(int v) const;
    // The value nearest a coordinate along the travel, not clamped.
    int value_at(int coordinate) const;
    void place(int id);
    int hit_test(port::win::POINT p) const;
    void bounds(int id, int* low, int* high) const;
    int clamp(int id, int v) const;
    // 1 forward, -1 backward, 0 neither, for a click that hit no thumb.
    int paging_side(port::win::POINT p) const;
    // Whether paging in direction still has the pointer beyond the position.
    bool pointer_beyond(int direction, port::win::POINT p) const;
};

class CMultislide : public port::afx::CSliderCtrl {
public:
    CMultislide();
    ~CMultislide() override;

    void set_range(int low, int high);
    void get_range(int* low, int* high) const;
    int get_position() const { return geometry_.thumbs[MULTISLIDE_POSITION].value; }
    void set_position(int v);
    void set_low_trim(int v);
    void set_high_trim(int v);
    int get_low_trim() const { return geometry_.thumbs[MULTISLIDE_LOW_TRIM].value; }
    int get_high_trim() const { return geometry_.thumbs[MULTISLIDE_HIGH_TRIM].value; }
    void show_low_trim_tip();
    void show_high_trim_tip();

    const multislide_geometry& geometry() const { return geometry_; }
    CTipWindow& tip() { return *tip_; }
    int dragged() const { return dragged_; }

    // The control's picture into a device context (the paint's, or a test's).
    void draw(port::win::HDC dc);

protected:
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

private:
    void lay_out();
    void set_thumb(int id, int v);
    void move_thumb(int id, int delta);
    void page(int direction);
    void show_value_tip(int v);
    void on_left_down(port::win::POINT p);
    void on_mouse_move(port::win::POINT p);
    void on_left_up();
    void on_timer(port::win::UINT_PTR id);
    void paint();

    multislide_geometry geometry_;
    std::unique_ptr<CTipWindow> tip_;
    int dragged_ = MULTISLIDE_NONE;
    port::win::RECT hover_{};
    bool paging_forward_ = false;
    bool paging_backward_ = false;
};
