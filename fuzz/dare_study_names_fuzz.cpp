// Names, dates and times as any bytes through the study record's
// conversions and its patient-name comparison: the first byte picks the
// conversion, the site's mode and raw mode, the second the maximum length;
// the rest is the text (for the comparison, two texts split at the first
// NUL). A converted text keeps within its maximum; raw mode keeps it whole.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/dare_site.h"
#include "archive/dare_study.h"
#include "base/norva_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 2 || size > 1 << 16) return 0;
    const uint8_t how = data[0];
    const int32_t max_length = static_cast<int32_t>(data[1]) - 8;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const int32_t length = static_cast<int32_t>(size - 2);
    dare_study_site_values& site = dare_study_site();
    site.oem_mode = how & 4 ? DARE_OEM_MODE_BRISEL : DARE_OEM_MODE_ZELTO;
    site.raw_mode = how & 8 ? 1 : 0;
    if ((how & 3) == 3) {
        const void* nul = std::memchr(text, 0, static_cast<size_t>(length));
        const int32_t split = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text) : length / 2;
        norva_string_class a, b;
        a.assign(text, split);
        b.assign(text + split, length - split);
        const int same = dare_study_object_class::same_name(a, b);
        if (same != 0 && same != 1) std::abort();
        return 0;
    }
    void (*const convert[])(norva_string_class&, int32_t) = {convert_name, convert_date, convert_time};
    norva_string_class value;
    value.assign(text, length);
    const norva_string_class before = value;
    convert[how & 3](value, max_length);
    if (site.raw_mode) {
        if (value.length() != before.length() || std::memcmp(value.text(), before.text(), before.length()) != 0)
            std::abort();
    } else if (value.length() > (max_length > 0 ? max_length : 0)) {
        std::abort();
    }
    return 0;
}
