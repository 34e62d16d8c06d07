// Stored password columns as any bytes: decoded within the input's length
// into at most 64 bytes, or refused.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/dare_user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    char out[DARE_PASSWORD_MAX + 1];
    int32_t length = -1;
    int rc = dare_decode_password(reinterpret_cast<const char*>(data), size, "Qwertyuiop", out, &length);
    if (length < 0 || length > DARE_PASSWORD_MAX || out[length] != 0) std::abort();
    if (rc != 0 && length != 0) std::abort();
    if (rc == 0 && static_cast<size_t>(length) != (size < 128 ? (size + 1) / 2 : 64)) std::abort();
    return 0;
}
