// Study-modality texts of any bytes through the combined context toolbar,
// headless: each two-letter code's context toolbar (codes CT, PT and MR
// have their own, DEFAULT serves the rest) joins it, later buttons moved to
// free cells. No button may be on it twice or off the grid, and the same
// text again must not rebuild it.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/bitmap_colour.h"
// After the window headers: the settings bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"

using namespace port::win;

namespace {

struct scene {
    user_modality_class settings;
    main_window_base_class_nt* window;
    HBITMAP face;

    scene() {
        setenv("PORT_DISPLAY", "headless", 1);
        port::register_control_classes();
        face = screen_compatible_bitmap(8, 8);
        for (int32_t id = 2001; id <= 2040; ++id) {
            button_details* d = new button_details;
            d->button_id = id;
            d->state_faces[0] = face.id();
            global_button_details()->append(d);
        }
        const char* modalities[] = {"CT", "PT", "MR", "DEFAULT"};
        for (int32_t t = 0; t < 4; ++t) {
            modality_toolbar_entry& e = settings.toolbar_entries[settings.toolbar_entry_count++];
            e.toolbar_id = 10 + t;
            e.modality = modalities[t];
            e.body_part = "DEFAULT";
            e.toolbar_type = TOOLBAR_TYPE_CONTEXT;
            // Overlapping cells and shared ids between the toolbars.
            for (int32_t b = 0; b < 12; ++b)
                norva_ref_list_push_back(settings.button_list,
                                         new toolbar_button_record(10 + t, 2001 + (t * 7 + b) % 40, b % 5, b / 5));
        }
        window = new main_window_base_class_nt(102, nullptr);
        window->set_user_modality(&settings);
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 256) return 0;
    scene& s = the_scene();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string body_part = size % 2 ? "HEAD" : "";
    const bool same = text == s.window->combined_modalities().text();
    const int built = s.window->build_combined_context_toolbar(text.c_str(), body_part.c_str());
    // The text up to its first zero byte is what the toolbar was built for.
    if (same && built != 0) std::abort();
    toolbar_dialog_class& c = s.window->combined_context_toolbar();
    std::set<int32_t> seen;
    for (int32_t id = c.get_first_button_id(); id >= 0; id = c.get_next_button_id(id)) {
        if (!seen.insert(id).second) std::abort();
        int32_t column = -1, row = -1;
        if (c.get_button_location(id, column, row) != 1 || column < 0 || column >= TOOLBAR_GRID || row < 0 ||
            row >= TOOLBAR_GRID)
            std::abort();
    }
    if (static_cast<int32_t>(seen.size()) != c.get_button_count()) std::abort();
    if (s.window->build_combined_context_toolbar(text.c_str(), body_part.c_str()) != 0) std::abort();
    return 0;
}
