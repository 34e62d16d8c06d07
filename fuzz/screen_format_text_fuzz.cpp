// Monitor strings and dockable texts of a screen format row as any bytes:
// four (info, dockable) pairs, each cut to its column's width, read into an
// entry; every screen's layout is built from it and its layout areas asked,
// opened and closed at positions taken from the input.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/layout/layout_shell.h"
#include "display/layout/screen_format.h"
#include "fuzz/fuzz_screen_format.h"

namespace {

int no_strings(uint32_t, norva_string_class&) { return -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    set_display_string_loader(no_strings);
    if (size > 1 << 12) return 0;
    std::vector<std::string> texts = rq_fuzz_pieces(data, size);
    texts.resize(9);
    norva_ref_ptr<screen_format_class> table(new screen_format_class);
    norva_ref_ptr<screen_format_entry> entry = rq_fuzz_format_entry(texts);
    if (entry->monitor_count < 0 || entry->monitor_count > SCREEN_FORMAT_MONITORS) std::abort();
    norva_ref_list_push_back(table->formats, entry.get());
    const std::string& probe = texts[8];
    for (int32_t screen = 0; screen < SCREEN_FORMAT_MONITORS; ++screen) {
        int32_t monitors = 0;
        norva_ref_ptr<screen_format_record_class> record;
        if (table->parse_screen_format_info(screen, 1, monitors, record) != 0) std::abort();
        if ((screen < entry->monitor_count) != static_cast<bool>(record)) std::abort();
        if (!record) continue;
        // A record never has a grid count below 1.
        if (record->study_rows < 1 || record->study_columns < 1 || record->series_rows < 1 ||
            record->series_columns < 1 || record->image_rows < 1 || record->image_columns < 1)
            std::abort();
        norva_string_class text;
        if (table->get_screen_format_description(screen, 1, text) != 0) std::abort();
        for (size_t i = 0; i + 6 <= probe.size() && i < 60; i += 6) {
            const layout_position study{probe[i] % 4, probe[i + 1] % 4};
            const layout_position series{probe[i + 2] % 4, probe[i + 3] % 4};
            const layout_position image{probe[i + 4] % 4, probe[i + 5] % 4};
            record->study_mode = probe[i] & 3;
            record->is_study_in_layout_area(study);
            record->is_series_in_layout_area(study, series);
            record->is_image_cell_in_layout_area(study, series, image);
            switch (probe[i + 5] & 3) {
            case 0: record->open_study_area(study); break;
            case 1: record->open_series_area(study, series); break;
            case 2: record->open_image_area(study, series, image); break;
            default: record->close_image_area(study, series, image); break;
            }
        }
    }
    int32_t index = 0;
    table->get_format_index_from_name(texts[8].c_str(), index);
    return 0;
}
