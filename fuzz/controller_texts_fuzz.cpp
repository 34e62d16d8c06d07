// The controller's texts from the database and from headers as any bytes:
// pieces split at zero bytes, the first read as a pin_info column, the next
// two as the positioner angles of an XA header. A pin_info read must write
// back to a text that reads the same, and an angulation must name its sides.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/controller/image_controller.h"
#include "display/controller/pinned_studies.h"
#include "fuzz/fuzz_screen_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 12) return 0;
    std::vector<std::string> texts = rq_fuzz_pieces(data, size);
    texts.resize(3);
    int32_t fields[4] = {}, again[4] = {};
    if (parse_pin_info(texts[0].c_str(), fields) == 0) {
        norva_string_class written;
        format_pin_info(fields[0], fields[1], fields[2], fields[3], written);
        if (parse_pin_info(written.c_str(), again) != 0 || std::memcmp(fields, again, sizeof fields) != 0)
            std::abort();
    }
    norva_string_class angles = "kept";
    if (describe_xa_angulation(texts[1].c_str(), texts[2].c_str(), angles) == 0) {
        const char* text = angles.c_str();
        if ((std::strncmp(text, ": RAO ", 6) != 0 && std::strncmp(text, ": LAO ", 6) != 0) ||
            (!std::strstr(text, ": CRA ") && !std::strstr(text, ": CAU ")) || std::strchr(text, '-'))
            std::abort();
    } else if (angles != "kept") {
        std::abort();
    }
    return 0;
}
