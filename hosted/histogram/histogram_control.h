// The histogram window the region tool runs: the host hands it a region's
// counts value by value, then Show, which holds the host's call in a window
// of its own until the user applies or cancels. Bars of five values over a
// count scale of round numbers, the value axis labelled; two markers the
// user drags (or moves with the arrow keys) pick a window, Apply raises the
// picked event with its two ends and answers the host's questions after
// Show with them. The next value handed after a Show starts a new histogram.
#pragma once
#include <cstdint>
#include <string>

#include "hosted/core/host_font.h"
#include "hosted/core/hosted_control.h"
#include "hosted/histogram/histogram_model.h"
#include "port/gdi/gdi.h"

namespace hosted {

class histogram_control : public hosted_control {
public:
    enum : port::win::DISPID {
        signed_put = 0x68030000,
        font_name_put = 0x68030001,
        font_size_put = 0x68030002,
        half_height_put = 0x68030003,
        height_put = 0x68030004,
        width_put = 0x68030005,
        half_width_put = 0x68030006,
        size_put = 0x6803000A,
        layout_method = 0x6003000D,
        bin_method = 0x6003000F,
        show_method = 0x60030011,
        first_method = 0x60030012,
        second_method = 0x60030013,
        picked_method = 0x60030014,
    };
    // Raised by Apply with the window's low and high ends (floats).
    enum : port::win::DISPID { picked_event = 1 };
    enum { apply_id = 100, cancel_id = 101, values_id = 102 };

    explicit histogram_control(database_provider database);
    ~histogram_control() override;

    const histogram_counts& counts() const { return counts_; }
    // The plot's client rectangle and how values map onto it, as last drawn.
    const port::win::RECT& plot() const { return plot_; }
    const histogram_counts::bars& bars() const { return bars_; }
    int32_t bar_width() const { return bar_width_; }
    int64_t count_top() const { return count_top_; }
    int32_t low() const { return low_; }
    int32_t high() const { return high_; }
    // The value under a client column, and the column a value's marker
    // stands on (value_at of it is the value again).
    int32_t value_at(int32_t x) const;
    int32_t x_of(int32_t value) const;

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    // Shows the window and holds until Apply (0) or cancel (1); -1 when the
    // window cannot be made.
    int show();
    void place_window();
    void lay_out();
    void paint(port::win::HDC dc);
    void set_marker(int which, int32_t value);
    void say_values();
    void apply();
    void cancel();
    void log_places(const char* caller);
    void make_font();

    histogram_counts counts_;
    histogram_counts::bars bars_;
    bool fresh_ = true;  // the next value starts a new histogram
    bool picked_ = false;
    bool holding_ = false;
    float first_ = 0, second_ = 0;
    int32_t low_ = 0, high_ = 0;
    int dragging_ = -1;  // 0 the low marker, 1 the high one
    int active_ = 0;
    int32_t columns_ = 1, rows_ = 1, monitor_ = 1;
    port::win::RECT plot_{};
    int32_t bar_width_ = 1;
    int64_t count_top_ = 1, count_tick_ = 1;
    port::win::HWND apply_{}, cancel_{}, values_{};
    host_font font_;
    int32_t text_height_ = 14;
};

}  // namespace hosted
