// The navigation's paging on random scenes, headless. The input's first
// bytes choose the grid of series cells and of image cells and the series'
// sizes; the rest is a sequence of operations: paging to a position, steps
// by image and by page, percentages, the toggle's steps from a cell (the
// toggle sometimes unreadable), the ends, drags' positions, linking and
// unlinking by position, moves alone, study paging by series, by page and
// to a position, the link state's bit, and direction texts. After each,
// every series view's first position lies in its images (or marks an
// empty screen), a study view's first series in its series, some linked
// series is in step, and 1142/1159 and 1193/1222 come in pairs.
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/shell_messages.h"

#include "fuzz/fuzz_quiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "fuzz/study_cells_scene.h"
#include "tools/navigation/navigate_dialog.h"

namespace w = port::win;

namespace {

const int32_t k_side = 512;
const int k_most_operations = 32;

class fuzz_navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

// Aborts on an opening message while its pair is open, or a closing one
// while none is.
class pair_receiver : public messaging_dialog_class {
public:
    pair_receiver() {
        pair(navigation_start_message, navigation_end_message, navigating);
        pair(series_rearrange_start_message, series_rearrange_end_message, rearranging);
    }
    bool navigating = false, rearranging = false;

private:
    void pair(uint32_t open, uint32_t close, bool& state) {
        add_message_handler(open, [&state](shell_word*, int) -> w::LRESULT {
            if (state) std::abort();
            state = true;
            return 1;
        });
        add_message_handler(close, [&state](shell_word*, int) -> w::LRESULT {
            if (!state) std::abort();
            state = false;
            return 1;
        });
    }
};

rq_fuzz_study_scene& the_scene() {
    return rq_fuzz_the_study_scene("navigation fuzz", k_side, [] {
        // No engine: the redisplays answer as if shown.
        navigate_display_hooks& h = get_navigate_display_hooks();
        h.redisplay_entire_series_for_screen = [](const widget_series_ref&) { return 0; };
        h.redisplay_widget_study = [](const widget_study_ref&) { return 0; };
        h.initialize_series_position_information_for_specific_study_view = [](int32_t, int32_t, int32_t,
                                                                               study_view_base_class&) { return 0; };
    });
}

void check(const widget_topnode_ref& top, fuzz_navigator& nav, const pair_receiver& r) {
    if (r.navigating || r.rearranging) std::abort();
    widget_screen_ref on;
    if (top->get_screen_widget_by_val(on, 0, 1) != 0) std::abort();
    widget_study_ref study;
    if (on->get_study_widget_by_val(study, 0) != 0) std::abort();
    if (const study_view_ref& view = study->get_study_view()) {
        const int32_t n = static_cast<int32_t>(view->get_children().size());
        if (view->current_position < 0 || view->current_position >= std::max(n, 1)) std::abort();
        for (const view_controller_ref& child : view->get_children()) {
            auto* series = dynamic_cast<series_view_controller_class*>(child.get());
            if (!series) continue;
            const int32_t images = static_cast<int32_t>(series->get_image_views().size());
            const int32_t first = series->first_image_position[0];
            if (first != VIEW_POSITION_NONE && (first < 0 || first >= std::max(images, 1))) std::abort();
        }
    }
    bool any_in_step = nav.get_tracking_items().empty();
    for (const tracking_item_ref& item : nav.get_tracking_items())
        if (item->pending_offset == 0) any_in_step = true;
    if (!any_in_step) std::abort();
}

// A direction text's reading agrees with its text.
void check_direction(const std::string& text) {
    const navigate_direction d = parse_navigate_direction(text.c_str());
    if (text.empty() != (d.kind == navigate_direction::EMPTY)) std::abort();
    if (d.kind == navigate_direction::NUMBER) {
        size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
        if (i < text.size() && (text[i] < '0' || text[i] > '9') && d.number != 0) std::abort();
        if (text[0] == '-' && d.number > 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    rq_fuzz_study_scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };
    pair_receiver receiver;
    if (!receiver.Create(141, nullptr) || receiver.register_with_router() != 0) std::abort();

    rq_fuzz_study_cells cells;
    const screen_layout_ref& layout = cells.layout;
    layout->series_rows = 1 + byte() % 2;
    layout->series_columns = 1 + byte() % 2;
    layout->image_rows = 1 + byte() % 4;
    layout->image_columns = 1 + byte() % 4;
    c.m_state_map = new state_map_class;
    c.m_state_map->set_state(STATE_NAVIGATE_TOGGLE, byte() % 4);
    c.m_state_map->set_state(STATE_LINK_SERIES_MASK, byte() & 2);

    qdz_object_class row;
    study_tree_ref study(new study_tree_class(row));
    const int series_count = 1 + byte() % 5;
    for (int s = 0; s < series_count; ++s) study->add_series_to_tail(rq_fuzz_plain_series(byte() % 41));
    cells.show(sc, study);
    const widget_study_ref& study_cell = cells.study_cell;

    norva_ref_ptr<fuzz_navigator> nav(new fuzz_navigator);
    auto series_cell = [&](uint8_t b) { return cells.series_cell(b); };
    auto cell_uid = [&](uint8_t b) { return cells.cell_uid(b); };
    auto position = [&] { return static_cast<int32_t>(byte()) - 48; };
    for (int n = 0; n < k_most_operations && left > 0; ++n) {
        const uint8_t op = byte() % 12, b = byte();
        const int32_t flags = byte() & 15;
        const widget_series_ref s = series_cell(b);
        switch (op) {
            case 0: nav->page_series(s, position(), flags); break;
            case 1: nav->page_series(s, b & 1, (b >> 1) & 1, flags); break;
            case 2: nav->page_series_by_percentage(s, position() * 2, flags); break;
            case 3:
                if (b & 8) c.m_state_map = new state_map_class;
                if (b & 1)
                    nav->page_forward(1, 2, cell_uid(b), static_cast<int32_t>(byte() % 5) - 1, flags);
                else
                    nav->page_backward(1, 2, cell_uid(b), static_cast<int32_t>(byte() % 5) - 1, flags);
                break;
            case 4:
                if (b & 1)
                    nav->page_to_end(cell_uid(b), flags);
                else
                    nav->page_to_start(cell_uid(b), flags);
                break;
            case 5: nav->page_to_percentage(cell_uid(b), position(), flags); break;
            case 6:
                if (s) {
                    s->set_selected(1);
                    nav->OnLinkSeries(cell_uid(b), 0);
                }
                break;
            case 7:
                if (s) {
                    s->set_selected(0);
                    nav->OnLinkSeries(cell_uid(b), 0);
                }
                break;
            case 8: nav->page_series(s, position(), flags | navigate_flag::move_alone); break;
            case 9:
                if (b & 1)
                    nav->page_study(0, study_cell, (b >> 1) & 1, 1 + ((b >> 2) & 1), flags);
                else
                    nav->page_study_to_position(study_cell, position(), flags);
                break;
            case 10: c.m_state_map->set_state(STATE_LINK_SERIES_MASK, b & 3); break;
            default: {
                std::string text;
                for (int k = b % 8; k > 0; --k) text += static_cast<char>(std::max<uint8_t>(byte(), 1));
                check_direction(text);
                break;
            }
        }
        check(cells.top, *nav, receiver);
    }
    the_navigate_controller().release();
    nav.release();
    cells.take_down(sc);
    return 0;
}
