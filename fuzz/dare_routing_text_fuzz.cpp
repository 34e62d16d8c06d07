// Routing rows as any text: the input's first four bytes pick the day
// (within about 300 years of 1970), the rest is split at newlines into a
// constraint type, an attribute name, a value and a constraint value; the
// whole rest is also read as a time string and each field as an age count.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/dare_routing.h"
#include "archive/dare_status.h"
#include "fuzz/fuzz_take.h"
#include "port/core/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    uint32_t day = rq_fuzz_take<uint32_t>(data, size) % (300 * 366);
    port::fake_clock clock(static_cast<int64_t>(day) * 86400000LL);
    port::clock_override use(&clock);

    std::string rest(reinterpret_cast<const char*>(data), size);
    rest = rest.substr(0, strnlen(rest.c_str(), rest.size()));
    std::vector<std::string> fields(4);
    size_t start = 0;
    for (size_t i = 0; i < fields.size() && start <= rest.size(); ++i) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        fields[i] = rest.substr(start, end - start);
        start = end + 1;
    }

    int a = -1, b = -1, c = -1, d = -1;
    if (parse_time_string(rest.c_str(), &a, &b, &c, &d) == DARE_OK && (a < 0 || b < 0 || c < 0 || d < 0))
        std::abort();
    for (auto& f : fields) {
        norva_string_class date;
        int rc = construct_date_string(f.c_str(), date);
        if (rc == DARE_OK && std::strlen(date.text()) != 8) std::abort();
        if (rc != DARE_OK && rc != DARE_BAD_VALUE) std::abort();
    }
    int valid = -1;
    int rc = dare_routing_compare(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str(), &valid);
    if ((rc != DARE_OK && rc != DARE_BAD_VALUE) || (valid != 0 && valid != 1)) std::abort();
    return 0;
}
