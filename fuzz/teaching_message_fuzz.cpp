// The teaching-file listener's messages as any bytes (up to one read's
// 1999): the walk never reads past them, and what it takes are tokens of
// the message itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reports/teaching/teaching_listener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > TEACHING_MESSAGE_LIMIT) return 0;
    std::string ae_title, id;
    parse_teaching_message(data, static_cast<int32_t>(size), ae_title, id);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string body = size > 4 ? bytes.substr(4) : std::string();
    for (const std::string* taken : {&ae_title, &id}) {
        if (taken->find('\0') != std::string::npos) std::abort();
        if (!taken->empty() && body.find(*taken) == std::string::npos) std::abort();
    }
    // A message of 4 bytes or fewer names nothing.
    if (size <= 4 && (!ae_title.empty() || !id.empty())) std::abort();
    return 0;
}
