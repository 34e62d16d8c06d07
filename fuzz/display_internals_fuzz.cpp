// The display's internal settings file as any bytes: the loader refuses or
// keeps entries, and every lookup answers without harm.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/controller/display_internals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    static display_internals_loader_class loader("/nonexistent/display_internal_config.xml");
    if (loader.read_from_text(text.c_str()) != 0 && loader.size() != 0) std::abort();
    for (const char* key : {"TOTAL_PREFETCH_REQUESTS_PER_SERIES", "UPFRONT_PERCENTAGE_OF_SERIES_TO_DOWNLOAD", "A", ""}) {
        int32_t i = 0;
        float f = 0;
        loader.get_integer_value(key, i);
        loader.get_float_value(key, f);
    }
    return 0;
}
