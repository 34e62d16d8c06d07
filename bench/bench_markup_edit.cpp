// The markup engine's edits and canned texts: a rectangle handle drag with
// its statistics on a headless 512 x 512 CT cell beside the rectangle
// statistics alone on the same rectangles (within 1.5 times), and adding a
// canned text on embedded SQLite beside the bare statements it runs (read,
// counter, count, maximum and insert; within 1.5 times). Each text goes to
// a user of its own, so that every add reads a list of the same length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "base/odbc_stmt.h"
#include "bench/support/bench_database.h"
#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/widget_image.h"
#include "markup/captions/roi_statistics.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_parameters.h"
#include "port/ui/ui.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/markup_text_list.h"

namespace {

const int32_t k_side = 512;

struct scene {
    port::win::HWND parent;
    image_tree_ref image;
    widget_image_ref cell;
    display_markup_ref engine{new display_markup_class};
    norva_ref_ptr<presentation_lut_class> record{new presentation_lut_class(12)};
    norva_ref_ptr<pixel_info_class> layout{new pixel_info_class(k_side, k_side, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                k_side * k_side * 2, 0, 1.0, 1.0, 0, 0, 0, k_side,
                                                                k_side, 1.0f, 1.0f)};
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<caption_rectangle_class> rectangle{new caption_rectangle_class};

    scene() {
        namespace w = port::win;
        norva_log_set_level(NORVA_LOG_AUDIT);
        norva_log_set_file_name("/dev/null");
        setenv("PORT_DISPLAY", "headless", 1);
        w::WNDCLASS wc{};
        wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM wp, w::LPARAM lp) -> w::LRESULT {
            return w::DefWindowProc(h, m, wp, lp);
        };
        wc.lpszClassName = "markup edit bench";
        w::RegisterClass(&wc);
        parent = w::CreateWindowEx(0, "markup edit bench", "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, k_side, k_side,
                                   w::HWND(), 0, w::HINSTANCE(), nullptr);
        set_shared_canvas_resources(new canvas_resources_class);
        qdz_object_class row;
        image = new image_tree_class(row);
        image->add_displayable(new displayable_image_class(0));
        record->rescale_intercept = -1024.0f;
        image->set_presentation_lut(record);
        screen_layout_ref l(new screen_format_record_class);
        cell = new widget_image_class(l, 0, 0, k_side, k_side);
        cell->create_image_widget(port::afx::CWnd::FromHandle(parent), 1);
        cell->set_associated_image(image);
        cell->set_image_shown(1);
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(k_side * k_side * 2);
        uint16_t* v = static_cast<uint16_t*>(memory->data());
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x) v[y * k_side + x] = static_cast<uint16_t>((x * 53 + y * 7) % 4096);
        buffer = memory.get();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
        engine->set_owner_name("bench");
        rectangle->set_points(100, 100, 300, 300);
        rectangle->set_region_flag(1);
        rectangle->set_owner("bench");
        norva_ref_ptr<caption_class> list(new caption_class);
        list->add_a_caption(rectangle, -1);
        image->set_markup_list(list);
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

const int32_t k_ends[2][2] = {{300, 300}, {301, 299}};

void BM_RectangleEditMotionWithStatistics(benchmark::State& state) {
    scene& s = the_scene();
    s.engine->reset_markup_state();
    s.engine->create_image_objects(s.cell, 0);
    s.engine->presentation_copy = s.record;
    s.engine->pixel_layout = s.layout;
    s.engine->pixel_data = s.buffer;
    // The first move takes the far corner.
    s.engine->perform_edit_motion(300, 300, s.cell, 0, "");
    int i = 0;
    for (auto _ : state) {
        const int32_t* e = k_ends[i++ & 1];
        if (s.engine->perform_edit_motion(e[0], e[1], s.cell, 0, "") != 0) state.SkipWithError("motion failed");
    }
    s.engine->set_markup_edit_handle(-1);
}
BENCHMARK(BM_RectangleEditMotionWithStatistics);

void BM_RectangleStatisticsAlone(benchmark::State& state) {
    scene& s = the_scene();
    int i = 0;
    for (auto _ : state) {
        const int32_t* e = k_ends[i++ & 1];
        rectangle_roi_info_class roi(1.0f, 1.0f);
        roi.set_corners(100, 100, static_cast<float>(e[0]), static_cast<float>(e[1]), 0);
        roi.calculate_rectangle_roi(1, s.record.get(), s.layout.get(), s.buffer.get(), 0);
        benchmark::DoNotOptimize(roi.average);
    }
}
BENCHMARK(BM_RectangleStatisticsAlone);

bench_database_class& texts_db() {
    static bench_database_class* d = new bench_database_class("markup_edit", NORVA_LOG_ERROR);
    return *d;
}

void BM_AddCannedText(benchmark::State& state) {
    bench_database_class& d = texts_db();
    if (!d.ok) {
        state.SkipWithError("no database");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        markup_text_list_class list(("add" + std::to_string(n++)).c_str(), "CT", &d.db);
        if (list.add_to_markup_text_list("Liver") != 0) state.SkipWithError("add failed");
    }
}
BENCHMARK(BM_AddCannedText);

// The statements an add runs, bound the same way, without the list.
void BM_CannedTextBareStatements(benchmark::State& state) {
    bench_database_class& d = texts_db();
    if (!d.ok) {
        state.SkipWithError("no database");
        return;
    }
    norva_database_class* db = &d.db;
    int n = 0;
    const char where[] = " from norva_display_markup_text where user_id = ? and modality = ?";
    for (auto _ : state) {
        const std::string user = "bare" + std::to_string(n++);
        {
            odbc_stmt_class stmt(db->get_dbc());
            qeb_execute(db, stmt, (std::string("select short_text") + where).c_str(),
                        {qeb_text_value(user.c_str()), qeb_text_value("CT")});
            char text[33] = {};
            stmt.bind(1, text, sizeof text);
            while (qeb_fetch_row("bench", stmt) == 1) {
            }
            stmt.close();
        }
        int32_t uid = 0;
        qeb_counter_class(db).get_next_value("markup_uid_number", &uid, 1, 1);
        qeb_write_in_one_transaction(db, "bench", "bench", [&](odbc_dbc_class* pool) {
            for (const char* what : {"select count(*)", "select max(ordinal)"}) {
                odbc_stmt_class stmt(pool);
                qeb_execute(db, stmt, (std::string(what) + where).c_str(),
                            {qeb_text_value(user.c_str()), qeb_text_value("CT")});
                long value = 0;
                stmt.bind(1, &value);
                qeb_fetch_row("bench", stmt);
                stmt.close();
            }
            return qeb_run_values_change(
                "bench", db, pool,
                "insert into norva_display_markup_text (user_id, uid_number, modality, short_text, ordinal) "
                "values (?, ?, ?, ?, ?)",
                {qeb_text_value(user.c_str()), qeb_number_value(uid), qeb_text_value("CT"), qeb_text_value("Liver"),
                 qeb_number_value(1)});
        });
    }
}
BENCHMARK(BM_CannedTextBareStatements);

}  // namespace
