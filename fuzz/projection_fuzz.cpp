// The projection tools' outside inputs without a display: dropped
// "study ref,series view" texts, the wizard steps' script values (sizes,
// "screen", format indexes) and series indexes and screens through the
// clamps. A text is whole numbers or refused with a line; a size is
// screen 0's or at least 100; an index lies in its view; a target screen
// among the station's.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_take.h"
#include "tools/dialogs/projection_dialog.h"
#include "tools/dialogs/projection_wizard.h"

namespace {
bool quiet = rq_fuzz_quiet_log();

bool digits_only(const std::string& token) {
    size_t i = token.size() > 0 && (token[0] == '-' || token[0] == '+') ? 1 : 0;
    if (i >= token.size()) return false;
    for (; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9') return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t left = size;
    const int32_t index = rq_fuzz_take<int32_t>(p, left);
    const int32_t count = rq_fuzz_take<uint8_t>(p, left);
    const int32_t clamped = projection_clamp_index(index, count);
    if (count > 0 ? clamped < 0 || clamped >= count : clamped != -1) std::abort();
    const int32_t screens = 1 + rq_fuzz_take<uint8_t>(p, left) % 4;
    const int32_t screen = rq_fuzz_take<uint8_t>(p, left) % screens;
    const int32_t target = projection_mode_base_dialog_class::target_screen(screen, screens);
    if (target < 0 || target >= screens || (screens > 1 && target == screen)) std::abort();
    const int32_t side = projection_base_wizard_class::window_side(rq_fuzz_take<int32_t>(p, left), 640);
    if (side < PROJECTION_WIZARD_LEAST_SIDE) std::abort();

    const std::string text(reinterpret_cast<const char*>(p), left);
    const char* c_text = text.c_str();
    int32_t study = 0, view = 0;
    const char* refusal = nullptr;
    if (parse_projection_drop(c_text, study, view, refusal) == 0) {
        // Accepted: the first 254 characters hold two whole numbers around a comma.
        const std::string block = std::string(c_text).substr(0, PROJECTION_DROP_TEXT);
        const size_t comma = block.find(',');
        if (comma == std::string::npos || !digits_only(block.substr(0, comma)) ||
            !digits_only(block.substr(comma + 1)) || std::to_string(study) != std::to_string(std::atol(block.c_str())))
            std::abort();
    } else if (!refusal || (std::strcmp(refusal, ": invalid study ref token") != 0 &&
                            std::strcmp(refusal, ": invalid series view token") != 0)) {
        std::abort();
    }

    projection_wizard_class step(256, 256, 0);
    for (int32_t k = 0; k < 3; ++k) {
        const int valid = step.is_valid_script_value(k, c_text);
        const int set = step.set_parameter_by_script_value(k, c_text);
        if ((valid == 1) != (set == 0)) std::abort();
        norva_string_class script;
        if (step.get_parameter_script_value(k, script) != 0) std::abort();
        // What a step writes it reads back.
        projection_wizard_class again(256, 256, 0);
        if (again.set_parameter_by_script_value(k, script.c_str()) != 0 ||
            again.parameters[k].integer_value != step.parameters[k].integer_value)
            if (!(k < 2 && step.parameters[k].integer_value < 0 && again.parameters[k].integer_value == -1))
                std::abort();
    }
    return 0;
}
