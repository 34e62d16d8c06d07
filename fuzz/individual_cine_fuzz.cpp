// The cine of one series in its own window, headless, over a synthetic
// series of 1 to 50 images: rates of any bit pattern, the row's buttons
// (previous, play/stop, next, pin), the tick message and the pointer watch,
// trims and rock in any order, while its own multimedia timer runs. Every
// image it shows lies in the view (and within the trims while they are in
// order), a refused rate leaves the interval as it was, an accepted one
// gives at least 1 ms, and a stopped window has no timer.
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "fuzz/screen_row.h"
#include "tools/cine/individual_cine.h"
#include "tools/toolbars/multibutton.h"

namespace {

void bounded(bool ok) {
    if (!ok) std::abort();
}

class bounded_series : public cine_series_class {
public:
    explicit bounded_series(int32_t n) : cine_series_class(widget_series_ref()) {
        bind_entries(std::vector<image_tree_ref>(static_cast<size_t>(n)));
    }
    int initialize(int32_t) override { return 0; }
    int update_series_properties(int32_t) override { return 0; }
    int refresh_widget_on_screen(const image_tree_ref&, const widget_image_ref&, int32_t, int32_t, int32_t,
                                 int32_t) override {
        // Trims set out of order (the panel's slider never does) leave
        // only the view to stay in.
        if (get_low_trim() <= get_high_trim())
            bounded(get_position() >= get_low_trim() && get_position() <= get_high_trim());
        bounded(get_position() >= 0 && get_position() < get_image_count());
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool headless = rq_fuzz_headless_screen(1280, 1024);
    (void)quiet;
    if (!headless) std::abort();
    if (size > 512) return 0;
    const uint8_t* p = data;
    size_t left = size;
    individual_cine_series_dialog_class_nt window;
    if (!window.Create(INDIVIDUAL_CINE_TEMPLATE, nullptr)) std::abort();
    bounded_series* series = new bounded_series(1 + rq_fuzz_take<uint8_t>(p, left) % 50);
    window.set_cine_series(cine_series_ref(series));
    const int32_t buttons[] = {INDIVIDUAL_CINE_PREVIOUS, INDIVIDUAL_CINE_PLAY, INDIVIDUAL_CINE_NEXT,
                               INDIVIDUAL_CINE_PIN};
    for (int op = 0; op < 48 && left > 0; ++op) {
        const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
        switch (kind % 8) {
        case 0: {
            const uint32_t bits = rq_fuzz_take<uint32_t>(p, left);
            float rate = 0;
            std::memcpy(&rate, &bits, sizeof rate);
            const int32_t before = window.get_timer_interval();
            const int rc = window.set_frame_rate(rate);
            bounded(rc == 0 ? std::isfinite(rate) && rate > 0 : window.get_timer_interval() == before);
            bounded(rc != 0 || window.get_timer_interval() >= 1);
            break;
        }
        case 1: {
            const int32_t id = buttons[rq_fuzz_take<uint8_t>(p, left) % 4];
            window.SendMessage(WM_MULTIBUTTON_CLICK, static_cast<port::win::WPARAM>(id),
                               static_cast<port::win::LPARAM>(rq_fuzz_take<uint8_t>(p, left) & 1));
            break;
        }
        case 2: window.SendMessage(port::win::WM_TIMER, INDIVIDUAL_CINE_TICK_ID, 0); break;
        case 3: window.SendMessage(port::win::WM_TIMER, INDIVIDUAL_CINE_WATCH_TIMER, 0); break;
        case 4: series->change_low_trim(rq_fuzz_take<int8_t>(p, left)); break;
        case 5: series->OnHighTrimChanged(rq_fuzz_take<int8_t>(p, left)); break;
        case 6: window.set_rock(rq_fuzz_take<uint8_t>(p, left) & 1); break;
        default: {
            const int32_t step = rq_fuzz_take<int8_t>(p, left) & 7;
            rq_fuzz_take<uint8_t>(p, left) & 1 ? window.next_image(step) : window.prev_image(step);
            bounded(window.is_running() == 0);
        }
        }
        if (!window.is_running()) bounded(window.timer_id() == 0);
    }
    window.stop();
    bounded(window.is_running() == 0 && window.timer_id() == 0);
    window.close();
    return 0;
}
