// ".bmk" files as any bytes: a bookmark either reads a document whose
// navigation states answer every lookup within their ranges, or refuses it;
// nothing crashes.
#include "fuzz/fuzz_quiet.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/controller/snapshots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // The process id in the name keeps fuzz processes that run side by side from overwriting one
    // another's file. The path stays the same for the run, so a new input replaces the last one.
    static const std::string path = "/tmp/bookmark_read_fuzz." + std::to_string(::getpid()) + ".bmk";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    bookmark_ref bookmark(new bookmark_class(path.c_str(), 1, nullptr));
    for (const std::string& id : bookmark->get_patients()) {
        snapshot_navigate_ref nav;
        // An id that the bookmark lists itself must also be found, so a failed lookup here is a
        // failure of the reader, not of the input.
        if (bookmark->get_navigate_data(id.c_str(), nav) != 0 || !nav) std::abort();
        for (int32_t screens = 1; screens <= 4; ++screens) {
            const int32_t mode = nav->get_study_mode(screens);
            // Modes run from 0 to 2, and with one screen just 0 is allowed.
            if (mode < 0 || mode > 2 || (screens < 2 && mode != 0)) std::abort();
        }
        for (int32_t s = 0; s < 4; ++s) {
            int32_t position = 0;
            if (nav->get_series_mode(s) < 0 || nav->get_screen_format(s) < 0) std::abort();
            // The position is checked only when its lookup succeeds; a refusal is a valid answer.
            if (nav->get_study_position(s, 0, position) == 0 && position < 0) std::abort();
        }
        const int32_t covered = nav->get_screens_covered();
        if (covered < 1 || covered > 4) std::abort();
    }
    if (bookmark->has_document() == 0 && !bookmark->get_patients().empty()) std::abort();
    return 0;
}
