// Bytes as a context value typed into the step panel: the first byte picks
// the context (0 to 12) and the parameter's kind (study, series, image), the
// rest is the typed text. A value the panel takes is shown again as a text
// that reads back to the same stored value; a refused one stores nothing.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/wizard_windows/record_wizard_child.h"
#include "tools/wizards/wizard_script_details.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1) return 0;
    const int32_t kinds[3] = {CONTEXT_PARAMETER_STUDY, CONTEXT_PARAMETER_SERIES, CONTEXT_PARAMETER_IMAGE};
    const int32_t context = data[0] % WIZARD_CONTEXTS;
    const int32_t kind = kinds[(data[0] / WIZARD_CONTEXTS) % 3];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    int32_t stored = 12345;
    const int ok = record_panel_context_value(text.c_str(), context, kind, &stored);
    if (ok != 1) {
        if (ok != 0 || stored != 12345) std::abort();
        return 0;
    }
    int32_t again = 0;
    if (record_panel_context_value(record_panel_context_text(stored, context, kind).c_str(), context, kind, &again) !=
            1 ||
        again != stored)
        std::abort();
    return 0;
}
