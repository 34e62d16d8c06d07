// The cine panel's typed values and slider positions, headless, on both
// layouts: texts of any bytes (huge, negative, letters, empty) committed
// into every value edit, slider positions anywhere, frame steps and the
// series buttons. Every value the controller is given stays within the
// panel's ranges (Brightness and Contrast within 0 to 1, the frame within
// its limits, the series within 0 to the maximum).
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_take.h"
#include "fuzz/screen_row.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/cine_panel_dialog.h"

namespace {

const int FRAME_MIN = 1, FRAME_MAX = 120, SERIES_MAX = 4, SPEED_MIN = 1, SPEED_MAX = 60;
const float ZOOM_MIN = 0.5f, ZOOM_MAX = 3.0f;

void bounded(bool ok) {
    if (!ok) std::abort();
}

struct bounded_controller : cine_controller_dialog_class_nt {
    int play() override { return 0; }
    int stop() override { return 0; }
    int set_position(int32_t n) override { return bounded(n >= FRAME_MIN && n <= FRAME_MAX), 0; }
    int set_low_trim(int32_t n) override { return bounded(n >= FRAME_MIN && n <= FRAME_MAX), 0; }
    int set_high_trim(int32_t n) override { return bounded(n >= FRAME_MIN && n <= FRAME_MAX), 0; }
    int set_frame_rate(float r) override { return bounded(r >= SPEED_MIN && r <= SPEED_MAX), 0; }
    int enhance(int32_t l) override { return bounded(l >= 0 && l <= 9), 0; }
    int brightness(float v) override { return bounded(v >= 0 && v <= 1), 0; }
    int contrast(float v) override { return bounded(v >= 0 && v <= 1), 0; }
    int magnify(float v) override { return bounded(v >= ZOOM_MIN - 1e-5f && v <= ZOOM_MAX + 1e-5f), 0; }
    int switch_to_individual_series(int32_t n) override { return bounded(n >= 0 && n <= SERIES_MAX), 0; }
    int remove_ind_cine_off_screen(int32_t n) override { return bounded(n >= 1 && n <= SERIES_MAX), 0; }
    int change_pan_x(int32_t) override { return 0; }
    int change_pan_y(int32_t) override { return 0; }
};

uint32_t layout(int i) {
    const uint32_t common =
        CINE_PANEL_SHARPEN | CINE_PANEL_SPEED | CINE_PANEL_SERIES | CINE_PANEL_BRIGHTNESS_CONTRAST | CINE_PANEL_ZOOM;
    return i ? CINE_PANEL_VERTICAL | common : CINE_PANEL_HORIZONTAL | CINE_PANEL_TRIMS | common;
}

void set_ranges(cine_panel_dialog_class_nt& p) {
    p.set_frame_minimum(FRAME_MIN);
    p.set_frame_maximum(FRAME_MAX);
    p.set_speed_minimum(SPEED_MIN);
    p.set_speed_maximum(SPEED_MAX);
    p.set_series_minimum(0);
    p.set_series_maximum(SERIES_MAX);
    p.set_brightness_minimum(0);
    p.set_brightness_maximum(1);
    p.set_contrast_minimum(0);
    p.set_contrast_maximum(1);
    p.set_zoom_minimum(ZOOM_MIN);
    p.set_zoom_maximum(ZOOM_MAX);
}

const int tools[] = {CINE_TOOL_SHARPEN, CINE_TOOL_FRAME,      CINE_TOOL_SPEED,   CINE_TOOL_SERIES,
                     CINE_TOOL_BRIGHTNESS, CINE_TOOL_CONTRAST, CINE_TOOL_ZOOM};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool headless = rq_fuzz_headless_screen(1280, 1024);
    (void)quiet;
    if (!headless) std::abort();
    if (size > 1024) return 0;
    const uint8_t* p = data;
    size_t left = size;
    bounded_controller controller;
    cine_panel_dialog_class_nt panel(&controller);
    panel.panel_flags = layout(rq_fuzz_take<uint8_t>(p, left) & 1);
    if (!panel.Create(CINE_PANEL_TEMPLATE, nullptr)) std::abort();
    set_ranges(panel);
    panel.series_maximum = SERIES_MAX;
    panel.individual_series = 0;
    for (int op = 0; op < 32 && left > 0; ++op) {
        const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
        const int tool = tools[rq_fuzz_take<uint8_t>(p, left) % (sizeof tools / sizeof tools[0])];
        cine_panel_component_class* c = panel.component(tool);
        switch (kind % 5) {
        case 0: {
            // A typed text: up to 16 bytes, without its terminator.
            std::string text;
            const size_t n = std::min<size_t>(rq_fuzz_take<uint8_t>(p, left) % 17, left);
            for (size_t i = 0; i < n; ++i) {
                const char ch = static_cast<char>(rq_fuzz_take<uint8_t>(p, left));
                if (ch) text.push_back(ch);
            }
            if (c) c->set_value_text(text.c_str());
            panel.commit_edit(tool + CINE_EDIT_ID_OFFSET);
            break;
        }
        case 1:
            // The slider holds what it is given within its range, as the
            // window's scroll message then reports it (the multislide
            // reports by its own messages instead).
            if (c && c->get_kind() != CINE_COMPONENT_MULTISLIDE) {
                c->set_position(rq_fuzz_take<int32_t>(p, left), 0);
                panel.on_slider(tool, c->get_position(), rq_fuzz_take<uint8_t>(p, left) % 9);
            }
            break;
        case 2: rq_fuzz_take<uint8_t>(p, left) & 1 ? panel.next_frame_step() : panel.previous_frame_step(); break;
        case 3:
            rq_fuzz_take<uint8_t>(p, left) & 1 ? panel.OnNextSeriesButtonClicked()
                                                : panel.OnPreviousSeriesButtonClicked();
            break;
        default: panel.update_frame_rate(); break;
        }
        bounded(panel.individual_series >= 0 && panel.individual_series <= SERIES_MAX);
    }
    panel.DestroyWindow();
    return 0;
}
