// The window-level preset tool, headless: the preset menu of 20 presets
// built from the table (the read, the texts, the items) against the bare
// select of those rows; a preset applied to 500 images through the replay's
// automate against the window-level list update on them alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "imaging/presentation/presentation_record.h"
#include "shell/seam/display_station.h"
#include "study/image_tree.h"
#include "tools/dialogs/wl_preset_dialog_nt.h"
#include "tools/modes/window_level_base.h"

namespace {
namespace wk = qdz_well_known;

// The benchmarks here share one scene: 20 preset rows in a database of its own, the dialog that
// reads them, and 500 images. The display station gets a plain pointer to the database, so the
// destructor sets it back to null before the member goes.
struct preset_scene {
    bench_database_class d{"wl_presets", NORVA_LOG_ERROR};
    wl_preset_dialog_class_nt dialog;
    std::vector<image_tree_ref> images;

    preset_scene() {
        setenv("PORT_DISPLAY", "headless", 1);
        get_display_station().set_database(&d.db);
        for (int i = 0; i < 20; ++i) {
            odbc_stmt_class s(d.db.get_dbc());
            // Row i gets i * 10, 100 + i and i + 1, so i = 7 gives 70, 107 and 8.
            // BM_ListUpdateOf500 passes the same 70 and 107, so a change to these formulas has to
            // be carried over there.
            const std::string sql = "insert into dare_wl_preset values ('system', 'CT', 'BENCH', 'Preset " +
                                    std::to_string(i) + "', null, " + std::to_string(i * 10) + ", " +
                                    std::to_string(100 + i) + ", " + std::to_string(i + 1) + ", 'F', '1', '2.2', 'F')";
            s.execute(sql.c_str());
        }
        for (long i = 0; i < 500; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.object_ref, i);
            image_tree_ref image(new image_tree_class(row));
            // A separate LUT object for each image, so the 500 do not share one.
            image->set_presentation_lut(new presentation_lut_class(12));
            images.push_back(image);
        }
    }
    ~preset_scene() { get_display_station().set_database(nullptr); }
};

preset_scene& scene() {
    static preset_scene* s = new preset_scene;
    return *s;
}

void BM_PresetMenuOf20(benchmark::State& state) {
    preset_scene& s = scene();
    for (auto _ : state) {
        // Emptied before each build so that the rows are read again; otherwise the cache could
        // stand in for the read being timed. The set pointer can be null, hence the test.
        if (s.dialog.preset_set()) s.dialog.preset_set()->clear_cache();
        if (s.dialog.initialize_wl_preset_menu("CT", "BENCH") != 0 || s.dialog.presets.count != 20)
            state.SkipWithError("no menu of 20");
    }
}
BENCHMARK(BM_PresetMenuOf20);

void BM_SelectOf20(benchmark::State& state) {
    preset_scene& s = scene();
    for (auto _ : state) {
        // The values are listed in the order of the question marks: modality, user_id, body_part.
        // They match what preset_scene inserts, so all 20 rows qualify.
        std::unique_ptr<odbc_stmt_class> stmt = presentation_select(
            "bench", &s.d.db,
            "select id1, id2, window_center, window_width, ordinal, use_exp_for_perception, perception_exp, "
            "perception_alpha, use_non_linear from dare_wl_preset where modality = ? and user_id = ? and "
            "body_part = ? order by ordinal",
            {{"CT", 0}, {"system", 0}, {"BENCH", 0}});
        // A null statement leaves rows at 0 and is caught by the same check as a short result.
        int rows = 0;
        while (stmt && stmt->fetch() == 0) ++rows;
        if (rows != 20) state.SkipWithError("not 20 rows");
    }
}
BENCHMARK(BM_SelectOf20);

void BM_PresetAppliedTo500(benchmark::State& state) {
    preset_scene& s = scene();
    for (auto _ : state)
        if (s.dialog.automate(s.images, "CT", "BENCH", 7) != 0) state.SkipWithError("not applied");
}
BENCHMARK(BM_PresetAppliedTo500);

void BM_ListUpdateOf500(benchmark::State& state) {
    preset_scene& s = scene();
    for (auto _ : state)
        window_level_base_class::update_window_level_absolute_for_list(s.images, 70, 107, 0, 1.0f, 2.2f, 0);
}
BENCHMARK(BM_ListUpdateOf500);

}  // namespace
