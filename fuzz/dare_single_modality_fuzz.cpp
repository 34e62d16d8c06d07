// A study's list of modalities as any bytes: reduced to one pair or to
// nothing, reading only the input's bytes.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/dare_body_part.h"
#include "base/norva_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    norva_string_class text;
    text.assign(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    if (dare_single_modality(text) != 0) std::abort();
    if (text.length() != 0 && text.length() != 2) std::abort();
    return 0;
}
