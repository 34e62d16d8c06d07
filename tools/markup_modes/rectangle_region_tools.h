// The tools that act on a rectangle drawn as the rectangle annotation is:
// histogram equalisation of the stored pixels inside it, a zoom that makes
// it fill the cell (then a drag pans), and the histogram of its rescaled
// values handed to the outside histogram window, whose picked window the
// image then takes. The rectangle caption goes once the tool has read it.
// GUI thread only.
#pragma once
#include <cstdint>

#include "imaging/planes/region_rect.h"
#include "port/afx/dispatch.h"
#include "port/ui/cursor.h"
#include "tools/markup_modes/markup_tool_modes.h"
#include "tools/modes/zoom_dialog.h"

enum rectangle_region_tool_mode {
    MARKUP_HISTOGRAM_EQ_MODE = 58,
    MARKUP_MAGNIFY_RECTANGLE_MODE = 81,
    HISTOGRAM_WINDOW_MODE = 108,
};

// The stored-pixel region of two corners: ordered (a pair swapped only when
// the first is greater), position and size truncated toward zero after the
// float subtraction. 0, or -1 for a corner that is not finite or a region
// past the 32-bit range (out untouched).
int rectangle_corner_region(float x1, float y1, float x2, float y2, region_rect& out);

// The zoom that makes the rectangle fill a cell of w x h: the smaller of
// the two ratios (a side of zero length takes no part), the centre
// truncated toward zero. 0, or -1 for no finite positive factor (a point,
// a corner not finite, a cell of no size).
int magnify_rectangle_factor(float x0, float y0, float x1, float y1, int32_t w, int32_t h, float& level,
                             int32_t& cx, int32_t& cy);

// The histogram window's bins: each stored value from the histogram's
// minimum, rescaled (b + v s), sent as (truncated value, count) when above
// -2048. Calls send for each; the number sent.
template <class Send>
int32_t rescaled_histogram_bins(const int32_t* counts, int32_t entries, int32_t minimum, float slope,
                                float intercept, Send send) {
    int32_t sent = 0;
    for (int32_t i = 0; i < entries; ++i) {
        const long double r = static_cast<long double>(intercept) +
                              static_cast<long double>(minimum + i) * static_cast<long double>(slope);
        if (!(r > -2048.0L) || r >= 2147483647.0L) continue;
        send(static_cast<int32_t>(r), counts[i]);
        ++sent;
    }
    return sent;
}

// The rectangle's caption of the cell read and removed, its corners in
// out: 0, or -1 (logged under name; nothing_line is the info line for an
// image without captions).
int take_last_rectangle(const char* name, const char* nothing_line, int32_t screen, int32_t format,
                        const widget_image_ref& cell, float corners[4]);

// The histogram of the stored, full-size frame the cell shows, within
// region: 0, or -1 (logged under name).
int stored_region_histogram(const char* name, const widget_image_ref& cell, int32_t format, const region_rect& region,
                            norva_ref_ptr<histogram_class>& out);

class markup_histogram_eq_dialog_class : public markup_rectangle_dialog_class {
public:
    markup_histogram_eq_dialog_class() : markup_rectangle_dialog_class(0) {}
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int apply_current_caption_to_study(int32_t, int32_t, widget_image_ref) override { return 0; }
    int update_save(int32_t) override { return 0; }
};

class markup_magnify_rectangle_dialog_class : public markup_rectangle_dialog_class {
public:
    markup_magnify_rectangle_dialog_class();
    // The mode's cursors are its own: the tracker only shows them.
    ~markup_magnify_rectangle_dialog_class() override;
    int start_mode(int32_t mode) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_down(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t uid) override;
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int update_save(int32_t) override { return 0; }
    int notify_mode_started() override;
    int notify_mode_stopped() override;

    int32_t get_panning() const { return panning; }
    port::win::HCURSOR scope_cursor(int32_t scope) const { return cursors[scope < 0 || scope > 2 ? 0 : scope]; }

private:
    void send_cursor(port::win::HCURSOR cursor);
    void make_cursors();
    void destroy_cursors();
    panning_dialog_class panner;
    int32_t panning = 0;
    port::win::HCURSOR cursors[3] = {};
};

class histogram_dialog_class_nt : public markup_rectangle_dialog_class {
public:
    histogram_dialog_class_nt();
    ~histogram_dialog_class_nt() override;
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    port::win::BOOL DestroyWindow() override;
    // The two picked values: the window's ends in rescaled units, applied
    // to the image last shown in the histogram window. 0, or -1.
    int OnHistogramValues(int32_t a, int32_t b);

    port::afx::COleDispatchDriver& driver() { return histogram; }

private:
    port::afx::COleDispatchDriver histogram;
    int32_t last_uid = 0;
};

// The three modes made under parent, their keys entered into the
// program's controller-mode map: 0, or the number that failed (each
// logged).
int make_rectangle_region_dialogs(port::afx::CWnd* parent);
