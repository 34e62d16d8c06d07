#include "base/norva_system_error.h"

#include <cstring>

namespace {
// strerror_r comes in two shapes; both end up here.
[[maybe_unused]] const char* pick(int rc, const char* buf) { return rc == 0 ? buf : "Unknown error"; }
[[maybe_unused]] const char* pick(const char* text, const char*) { return text ? text : "Unknown error"; }
}  // namespace

norva_string_class norva_system_error_text(int error_number) {
    char buf[256];
    buf[0] = 0;
    return norva_string_class(pick(strerror_r(error_number, buf, sizeof buf), buf));
}
