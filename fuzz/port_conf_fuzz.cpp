// The port.conf reader on arbitrary bytes: every kept key is a valid key in
// lower case and no value runs across a line.
#include "fuzz/fuzz_quiet.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "port/core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > (1u << 16)) return 0;
    std::map<std::string, std::string> values;
    port::config_parse(std::string(reinterpret_cast<const char*>(data), size), &values);
    for (const auto& v : values) {
        if (v.first.empty()) std::abort();
        for (char c : v.first) {
            unsigned char u = static_cast<unsigned char>(c);
            if (!(std::isdigit(u) || std::islower(u) || c == '.' || c == '_' || c == '-')) std::abort();
        }
        if (v.second.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
