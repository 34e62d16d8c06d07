// Arbitrary bytes as a face file: metrics read and "Hg" rendered at three
// sizes and four quarter turns. Nothing may crash or read out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "port/core/port_log.h"
#include "port/text/text.h"

namespace {

void no_log(port::log_level, const char*) {}

std::string scratch_file() {
    char path[] = "/tmp/rq_face_fuzz_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    static std::string made = path;
    std::atexit([] { unlink(made.c_str()); });
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (port::set_log_hook(no_log), true);
    (void)quiet;
    static const std::string path = scratch_file();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    port::text::cache_clear();  // the same path holds new bytes each run
    for (int height : {-9, 20, -64}) {
        for (int turns = 0; turns < 4; ++turns) {
            auto face = port::text::open_sized({path, height, turns == 1 ? 8 : 0, turns, turns == 3});
            if (!face) continue;
            const port::text::metrics& m = port::text::face_metrics(*face);
            if (m.height < 0) __builtin_trap();
            for (uint32_t c : {uint32_t('H'), uint32_t('g'), 0xFFFDu}) {
                const port::text::glyph& g = port::text::face_glyph(*face, c);
                if (g.coverage.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) __builtin_trap();
            }
        }
    }
    port::text::cache_clear();
    return 0;
}
