// The dialog template parser on arbitrary text: a template it accepts has a
// size, and its control ids are unique but for IDC_STATIC.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "port/res/dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > (1u << 16)) return 0;
    port::res::dialog_form form;
    int line = 0;
    std::string why;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!port::res::dialog_parse(text, &form, &line, &why)) {
        if (why.empty() || line < 0) std::abort();
        return 0;
    }
    if (form.w <= 0 || form.h <= 0) std::abort();
    std::set<int> ids;
    for (const port::res::dialog_control& c : form.controls) {
        if (c.w < 0 || c.h < 0) std::abort();
        if (c.id != port::res::IDC_STATIC && !ids.insert(c.id).second) std::abort();
    }
    return 0;
}
