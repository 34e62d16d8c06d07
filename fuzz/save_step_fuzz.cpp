// Script texts of any bytes through the "save" step's slots: a slot only
// ever holds a kind of the values list, a text the step calls invalid
// leaves the slot as it was, a valid one sets the slot to the kind whose
// script text it names, and what the step writes back reads in again to
// the same slot. Indexes outside the seven are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "tools/modes/save_wizard.h"

namespace {

bool listed(int32_t kind) { return kind == 0 || save_wizard_script_text(kind) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    save_wizard_class step;
    const uint8_t* p = data;
    size_t left = size;
    for (int round = 0; round < 16 && left > 0; ++round) {
        const int32_t index = static_cast<int8_t>(rq_fuzz_take<uint8_t>(p, left)) % 9;
        const size_t length = left ? rq_fuzz_take<uint8_t>(p, left) % 24 : 0;
        const std::string text(reinterpret_cast<const char*>(p), length < left ? length : left);
        p += text.size();
        left -= text.size();
        const bool inside = index >= 0 && index < SAVE_WIZARD_SLOTS;
        const int32_t before = inside ? step.slots[index] : 0;
        const int valid = step.is_valid_script_value(index, text.c_str());
        const int rc = step.set_parameter_by_script_value(index, text.c_str());
        if (!inside) {
            if (rc != -1) std::abort();
            continue;
        }
        if (rc != 0 || !listed(step.slots[index])) std::abort();
        // A text with a zero byte inside is read only up to it.
        if (text.find('\0') == std::string::npos && !valid && step.slots[index] != before) std::abort();
        norva_string_class written;
        if (step.get_parameter_script_value(index, written) != 0) std::abort();
        const int32_t now = step.slots[index];
        step.set_parameter_by_script_value(index, written.text());
        if (step.slots[index] != now) std::abort();
    }
    for (int32_t kind : step.slots)
        if (!listed(kind)) std::abort();
    return 0;
}
