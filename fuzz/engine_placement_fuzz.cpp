// The screen format engine's placement over any grid of each monitor,
// covered study slots, stored pins (of studies the patient has or lacks),
// the automatic pin, study modes, screen and study counts and start
// studies: every slot holds a study position of the patient, -2 or -3 (the
// second pair of study mode 1 may hold the one past the last), only slots
// of the station's screens under their formats hold one, and in study mode
// 0 no pinned study shows twice.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/placement_scene.h"
#include "shell/seam/user_profile.h"

namespace {

[[noreturn]] void fail(const char* what, int32_t screen, int32_t slot, int32_t position) {
    std::fprintf(stderr, "%s: screen %d slot %d position %d\n", what, screen, slot, position);
    std::abort();
}

struct reader {
    const uint8_t* data;
    size_t size;
    int next(int range) {
        if (!size) return 0;
        --size;
        return *data++ % range;
    }
};

const int32_t k_format = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    reader in{data, size};
    const int32_t screens = 1 + in.next(4);
    placement_scene::set_screens(screens);
    // One controller for the run: it starts a fetch thread.
    static placement_scene scene;
    scene.clear_formats();
    scene.engine->cleanup_for_exit();
    scene.engine->autopin_study_uid = "";
    std::vector<std::string> info, dockable;
    for (int32_t m = 0, monitors = 1 + in.next(4); m < monitors; ++m) {
        const int rows = 1 + in.next(3), columns = 1 + in.next(3);
        info.push_back(std::to_string(rows) + ":" + std::to_string(columns) + ":" + std::to_string(1 + in.next(2)) +
                       ":" + std::to_string(1 + in.next(2)) + ":1:1:N");
        std::string covers;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (in.next(4) == 0)
                    covers += (covers.empty() ? "ST" : ":ST") + std::to_string(r) + "-" + std::to_string(c);
        dockable.push_back(covers);
    }
    if (!scene.add_format(k_format, info, dockable)) std::abort();
    const int32_t studies = in.next(16);
    scene.make_patient(studies);
    current_user_profile() = new user_profile_class;
    current_user_profile()->last_study_location_pinned = in.next(2);
    scene.engine->autopin_unpinned = in.next(4) == 0;
    for (int pins = in.next(5); pins > 0; --pins) {
        screen_format_record_ref record;
        int32_t monitors = 0;
        const int32_t screen = in.next(screens);
        if (scene.formats->parse_screen_format_info(screen, k_format, monitors, record) != 0 || !record) continue;
        record->screen = screen;
        const std::string uid = "1." + std::to_string(in.next(studies + 2));
        const int32_t row = in.next(record->study_rows);
        const int32_t column = in.next(record->study_columns);
        scene.engine->pinnable_view_controller->pin_study_in_memory(record, row, column, uid.c_str());
    }
    // The study modes a station of that many screens takes.
    int32_t mode = in.next(3);
    if (screens < 3 && mode == STUDY_MODE_ALL_SCREENS) mode = STUDY_MODE_TWO_SCREENS;
    if (screens < 2) mode = STUDY_MODE_ONE_SCREEN;
    const int placed = scene.place(k_format, mode, in.next(studies + 2) - 1);
    if (studies == 0 && placed == 0) fail("a patient without studies placed", -1, -1, -1);
    std::map<int32_t, int> pinned_shown;
    for (const auto& entry : scene.engine->positional_info) {
        const int32_t screen = entry.first.first, slot = entry.first.second, position = entry.second;
        if (screen < 0 || screen >= screens || !scene.engine->screen_formats[screen] || slot < 0 ||
            slot >= scene.engine->screen_formats[screen]->study_slots)
            fail("a slot outside the screens' formats", screen, slot, position);
        // The second pair of study mode 1 keeps the study after the first
        // pair's even past the last one: an empty slot to its readers.
        const int32_t past_last = mode == STUDY_MODE_TWO_SCREENS && screen >= 2 ? 1 : 0;
        if (position != POSITION_NO_STUDY_LEFT && position != POSITION_COVERED &&
            (position < 0 || position >= studies + past_last))
            fail("no study of the patient", screen, slot, position);
        if (position >= 0 && scene.view->is_study_view_pinned_at(position)) ++pinned_shown[position];
    }
    if (mode == STUDY_MODE_ONE_SCREEN)
        for (const auto& shown : pinned_shown)
            if (shown.second > 1) fail("a pinned study shown twice", -1, -1, shown.first);
    current_user_profile().release();
    return 0;
}
