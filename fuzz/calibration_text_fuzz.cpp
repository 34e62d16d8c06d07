// Texts typed into the calibration dialog's value, key by key through its
// filter (digits and "." kept, anything else puts the last accepted text
// back), then converted as Save converts them: what is stored is always a
// finite length of 0 or more, and the proposal of any caliper over any
// stored calibration is empty or a finite number.
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/markup_modes/calibration_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 12) return 0;
    std::string accepted, typed;
    for (size_t i = 0; i < size; ++i) {
        typed = accepted + static_cast<char>(data[i] ? data[i] : '0');
        if (calibration_dialog::acceptable_text(typed.c_str())) accepted = typed;
    }
    if (!calibration_dialog::acceptable_text(accepted.c_str())) std::abort();
    float value = -1.0f;
    if (calibration_dialog::value_of_text(accepted.c_str(), value) && (!std::isfinite(value) || value < 0.0f))
        std::abort();
    if (size >= 12) {
        float numbers[3];
        std::memcpy(numbers, data, sizeof numbers);
        const norva_string_class text = calibration_dialog::proposed_text(numbers[0], numbers[1], numbers[2]);
        if (!text.empty()) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (!end || *end || !std::isfinite(v)) std::abort();
        }
    }
    return 0;
}
