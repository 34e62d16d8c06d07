// A cine series without a display under random lengths (1 to 50), trims,
// positions, directions, rock, auto-advance and linked ranges, stepped by
// the timer's and the manual steps and walked by the read-ahead: whatever
// it shows and reads ahead lies in its series view. The rate attribute
// texts through the controller's reading: a finite rate or none, and the
// start rate within 0 to 60.
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "tools/cine/cine_controller.h"

namespace {

class fuzzed_series : public cine_series_class {
public:
    fuzzed_series(int32_t n, int32_t series) : cine_series_class(widget_series_ref()), series_(series) {
        bind_entries(std::vector<image_tree_ref>(static_cast<size_t>(n)));
    }
    int refresh_widget_on_screen(const image_tree_ref&, const widget_image_ref&, int32_t, int32_t, int32_t,
                                 int32_t) override {
        if (get_position() < 0 || get_position() >= get_image_count()) std::abort();
        return 0;
    }
    int display_specific_series(int32_t target) override {
        if (target < 0 || target >= series_) std::abort();
        return 0;
    }

protected:
    int32_t study_series_count() override { return series_; }
    int32_t current_series_position() override { return 0; }

private:
    int32_t series_;
};

bool quiet = rq_fuzz_quiet_log();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t left = size;
    const int32_t n = 1 + rq_fuzz_take<uint8_t>(p, left) % 50;
    fuzzed_series s(n, 1 + rq_fuzz_take<uint8_t>(p, left) % 4);
    for (int step = 0; step < 64 && left > 0; ++step) {
        const uint8_t op = rq_fuzz_take<uint8_t>(p, left);
        const int32_t value = rq_fuzz_take<int8_t>(p, left);
        switch (op % 14) {
        case 0: s.cine_next_image(); break;
        case 1: s.cine_link_next_image(); break;
        case 2: s.display_next_image(value & 7); break;
        case 3: s.display_prev_image(value & 7); break;
        case 4: s.change_position(value); break;
        case 5: s.change_low_trim(value); break;
        case 6: s.OnHighTrimChanged(value); break;
        case 7: s.set_direction(value & 1); break;
        case 8: s.rock = value & 1; break;
        case 9: s.set_auto_advance(value & 1); break;
        case 10: s.set_linked(std::abs(value) % 60, std::abs(rq_fuzz_take<int8_t>(p, left)) % 60); break;
        case 11: s.display_first_image(); break;
        case 12: s.display_last_image(); break;
        default: {
            std::vector<int32_t> positions;
            s.get_upcoming_positions(value, positions);
            if (static_cast<int32_t>(positions.size()) > std::max(0, s.get_high_trim() - s.get_low_trim() + 1))
                std::abort();
            for (int32_t k : positions)
                if (k < 0 || k >= n) std::abort();
        }
        }
    }
    // The rest as two texts: the recommended rate and the frame time.
    const std::string rest(reinterpret_cast<const char*>(p), left);
    const size_t cut = rest.find('\0');
    const std::string recommended = rest.substr(0, cut), frame_time = cut == std::string::npos ? "" : rest.substr(cut + 1);
    const float rate = cine_header_rate(recommended.c_str(), frame_time.c_str());
    if (!std::isfinite(rate)) std::abort();
    const float start = cine_initial_rate(rate);
    if (!(start >= 0 && start <= 60)) std::abort();
    return 0;
}
