// The widget tree under random screen formats and views, headless. The
// input's pieces between NUL bytes: four monitor strings with their
// dockable texts, read into a format row as the table reads them, then the
// bytes that choose the rest: study views of random series and images (some
// image views without an image), study modes and overflow flags, first
// series and image positions (-4 and past the end too), clear flags and
// later pages. Screen by screen the tree is built and the studies placed;
// no image may be shown twice on one screen, and once the screen's tree is
// destroyed none of its canvas windows may remain.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/widget_screen.h"
#include "fuzz/fuzz_screen_format.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"

using namespace port::win;

namespace {

const int32_t k_side = 384;
// Windows per screen are bounded so that an input stays quick.
const int64_t k_most_cells = 48;

int no_strings(uint32_t, norva_string_class&) { return -1; }

// One layout window and the shared resources for the whole run.
struct scene {
    HWND parent;

    scene() {
        parent = rq_fuzz_headless_window("widget tree fuzz", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        get_display_station().set_screens({{0, 0, k_side, k_side},
                                           {k_side, 0, k_side, k_side},
                                           {0, k_side, k_side, k_side},
                                           {k_side, k_side, k_side, k_side}});
        if (!rq_fuzz_load_image_dictionary()) std::abort();
        set_display_string_loader(no_strings);
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

struct chooser {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return rq_fuzz_take<uint8_t>(p, left); }
    // -4, another negative, or 0 .. limit.
    int32_t position(int32_t limit) {
        const uint8_t b = byte();
        if (b < 16) return VIEW_POSITION_NONE;
        if (b < 24) return -static_cast<int32_t>(b);
        return b % (limit + 2);
    }
};

study_view_ref make_study_view(chooser& c) {
    qdz_object_class row;
    study_tree_ref study(new study_tree_class(row));
    const int series = 1 + c.byte() % 6;
    for (int s = 0; s < series; ++s) {
        qdz_object_class series_row;
        series_tree_ref node(new series_tree_class(series_row));
        const int images = c.byte() % 13;
        for (int i = 0; i < images; ++i) {
            qdz_object_class image_row;
            node->add_child_to_tail(image_tree_ref(new image_tree_class(image_row)));
        }
        study->add_series_to_tail(node);
    }
    study_view_ref view(new study_view_controller_class(study));
    view->force_rebuild();
    for (view_controller_ref& child : view->get_children()) {
        auto* series = dynamic_cast<series_view_controller_class*>(child.get());
        if (!series) continue;
        for (view_controller_ref& image : series->get_image_views())
            if (c.byte() < 24) image = new view_controller_class(base_tree_ref());
    }
    return view;
}

// Aborts when one image is shown in two cells of the screen.
void check_each_image_once(widget_screen_class& screen) {
    widget_list cells;
    screen.gather_widget_images(cells, 1);
    std::set<image_tree_class*> seen;
    for (const widget_base_ref& w : cells) {
        auto* cell = static_cast<widget_image_class*>(w.get());
        image_tree_ref image;
        if (cell->get_image_shown() != 1 || cell->get_associated_image(image) != 0) continue;
        if (!seen.insert(image.get()).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 12) return 0;
    scene& s = the_scene();
    std::vector<std::string> texts = rq_fuzz_pieces(data, size);
    texts.resize(9);
    norva_ref_ptr<screen_format_class> table(new screen_format_class);
    norva_ref_ptr<screen_format_entry> entry = rq_fuzz_format_entry(texts);
    norva_ref_list_push_back(table->formats, entry.get());
    chooser c{reinterpret_cast<const uint8_t*>(texts[8].data()), texts[8].size()};

    std::vector<study_view_ref> views;
    for (int n = 1 + c.byte() % 4; n > 0; --n) views.push_back(make_study_view(c));

    widget_topnode_ref top(new widget_topnode_class(SCREEN_FORMAT_MONITORS));
    for (int32_t screen = 0; screen < SCREEN_FORMAT_MONITORS; ++screen) {
        int32_t monitors = 0;
        screen_layout_ref record;
        if (table->parse_screen_format_info(screen, 1, monitors, record) != 0 || !record) continue;
        if (static_cast<int64_t>(record->study_slots) * record->series_slots * record->image_slots > k_most_cells)
            continue;
        record->study_mode = c.byte() % 3;
        record->overflow = c.byte() & 1;
        if (top->build_tree_for_screen(record, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(s.parent)) != 0)
            continue;
        widget_screen_ref on;
        if (top->get_screen_widget_by_val(on, screen, 1) != 0) std::abort();
        widget_list cells;
        on->gather_widget_images(cells, 1);

        for (int32_t v = 0; v < on->get_child_count(); ++v) {
            widget_study_ref study;
            if (on->get_study_widget_by_val(study, v) != 0) std::abort();
            const study_view_ref view = static_cast<size_t>(v) < views.size() ? views[v] : study_view_ref();
            if (view) {
                const int32_t n = static_cast<int32_t>(view->get_children().size());
                view->first_position[screen] = c.position(n);
                for (view_controller_ref& child : view->get_children())
                    if (auto* series = dynamic_cast<series_view_controller_class*>(child.get()))
                        series->current_image_position = c.position(12);
            }
            const int32_t columns = record->study_columns;
            widget_list shown;
            study->setup_new_study(v / columns, v % columns, view, c.byte() < 16 ? 1 : 0, shown, c.position(12));
        }
        check_each_image_once(*on);
        // Later pages of a few series cells.
        widget_list series_cells;
        on->gather_widget_images(series_cells);
        for (const widget_base_ref& w : series_cells) {
            if (c.byte() < 128) continue;
            widget_list redrawn;
            static_cast<widget_series_class*>(w.get())->set_first_image_position(c.position(12), redrawn, c.byte() & 1);
        }
        check_each_image_once(*on);
        // The next screen's windows lie over the same area: this one's go first.
        if (top->destroy_standard_trees() != 0) std::abort();
        for (const widget_base_ref& w : cells)
            if (IsWindow(static_cast<widget_image_class*>(w.get())->canvas_of()->GetSafeHwnd())) std::abort();
    }
    return 0;
}
