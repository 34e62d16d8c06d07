// The signals every program handles, under any name and text as a signal
// record carries them (a name of up to 127 characters, texts of up to 255).
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/qsl_signals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // name, then string_arg1, string_arg2 and string_arg3, split at line feeds.
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\n' && part < 3) {
            ++part;
            continue;
        }
        if (c == 0) break;
        parts[part] += c;
    }
    if (parts[0].size() > 127) parts[0].resize(127);
    for (int i = 1; i < 4; ++i)
        if (parts[i].size() > 255) parts[i].resize(255);
    int32_t ref = size >= 4 ? static_cast<int32_t>(data[size - 1]) : 0;
    if (qsl_handle_default_signal(parts[0].c_str(), ref, 0, 0, 0, parts[1].c_str(), parts[2].c_str(),
                                  parts[3].c_str()) != 0)
        std::abort();
    // The next input starts from the quiet level again.
    norva_log_set_level(NORVA_LOG_AUDIT);
    return 0;
}
