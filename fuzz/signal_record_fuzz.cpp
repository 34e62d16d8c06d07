// Bytes as a connection brings them to the station's signal listener: the
// reader either refuses them or gives a record that the site's writer
// lays out as the very same bytes.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/qeb_signal.h"
#include "shell/seam/signal_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1024) return 0;
    signal_record record;
    const char* reason = nullptr;
    if (parse_signal_record(data, static_cast<int32_t>(size), record, &reason) != 0) {
        if (!reason) std::abort();
        return 0;
    }
    qeb_signal_class signal(record.signal_name, record.signal_ref);
    signal.long_arg1 = record.long_arg1;
    signal.long_arg2 = record.long_arg2;
    signal.long_arg3 = record.long_arg3;
    signal.set_string_arg1(record.string_arg1);
    signal.set_string_arg2(record.string_arg2);
    signal.set_string_arg3(record.string_arg3);
    unsigned char again[QEB_SIGNAL_RECORD_LIMIT];
    const int32_t n = signal.marshal(again);
    if (n != static_cast<int32_t>(size) || std::memcmp(again, data, size) != 0) std::abort();
    return 0;
}
