// The quality-control tool's handlers on random series, headless, over the
// recording control. The input's first bytes choose the series cells and
// the image counts; the rest is a sequence of the control's answers and
// events (operation codes of any value, a study-wide mark or clear, a
// lost cell) and the user's clicks (any cell, Shift or not, image or series
// scope). After each: every image with the 14 slots holds 0 or 1 in each,
// and the anchor lies within its series or is -1. The stop leaves no slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "display/widgets/display_image_widget.h"
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/study_cells_scene.h"
#include "port/com/site.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "tools/dialogs/hv2250_dialog.h"

namespace w = port::win;
namespace pc = port::components;

namespace {

const int32_t k_side = 512;
const int k_most_operations = 40;

rq_fuzz_study_scene& the_scene() {
    return rq_fuzz_the_study_scene("quality control fuzz", k_side, [] {
        pc::register_components();
    });
}

void check(const study_tree_ref& study, const hv2250_dialog_class& tool, bool stopped) {
    int32_t longest = 0;
    for (int32_t s = 0; s < study->get_number_of_children(); ++s) {
        auto* series = dynamic_cast<series_tree_class*>(study->child_at(s));
        longest = std::max(longest, series ? series->get_number_of_children() : 0);
        for (int32_t i = 0; series && i < series->get_number_of_children(); ++i) {
            auto* image = static_cast<image_tree_class*>(series->child_at(i));
            const int32_t slots = image->get_table_size();
            // Marked images hold the 14 slots; the stop leaves none.
            if (stopped && slots != 0) std::abort();
            if (slots != QC_MARK_SLOTS) continue;
            for (int32_t k = 0; k < slots; ++k) {
                int32_t value = -1;
                if (image->get_table_value(k, value) != 0 || (value != 0 && value != 1)) std::abort();
            }
        }
    }
    if (tool.get_anchor() < -1 || tool.get_anchor() >= longest) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    rq_fuzz_study_scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    std::unique_ptr<hv2250_dialog_class> made(new hv2250_dialog_class);
    hv2250_dialog_class& tool = *made;
    if (tool.create_and_register_dialog_on_demand(QC_DIALOG_TEMPLATE, port::afx::CWnd::FromHandle(sc.parent), 1) !=
        0)
        std::abort();
    tool.unregister_from_router();
    bool shift = false;
    tool.shift_held = [&shift] { return shift; };
    tool.show_box = [](const char*, const char*) {};
    pc::recording_component* control = pc::recording_of(port::com::control_dispatch(tool.m_qc.m_hWnd).get());
    if (!control) std::abort();
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    rq_fuzz_study_cells cells;
    const screen_layout_ref& layout = cells.layout;
    layout->series_columns = 1 + byte() % 3;
    layout->image_rows = layout->image_columns = 1 + byte() % 2;

    qdz_object_class row;
    study_tree_ref study(new study_tree_class(row));
    const int series_count = 1 + byte() % 3;
    int32_t ref = 0;
    for (int s = 0; s < series_count; ++s) {
        series_tree_ref node(new series_tree_class(row));
        node->set_display_series_number(s + 1);
        const int images = 1 + byte() % 20;
        for (int i = 0; i < images; ++i) {
            image_tree_ref image(new image_tree_class(row));
            image->set_image_object_ref(++ref);
            image->add_displayable(new displayable_image_class(1));
            node->add_child_to_tail(image);
        }
        study->add_series_to_tail(node);
    }
    cells.show(sc, study);
    auto cell_uid = [&](uint8_t b) {
        return cells.cell_uid(b, (b >> 2) % layout->image_slots, static_cast<int32_t>(b) * 1000);
    };

    for (int n = 0; n < k_most_operations && left > 0; ++n) {
        const uint8_t op = byte() % 7, b = byte();
        switch (op) {
        case 0: {
            const int32_t code =
                (b & 1) ? QC_MARK_BASE + static_cast<int8_t>(byte()) % 20 : rq_fuzz_take<int32_t>(p, left);
            control->answer(0x6803000e, port::com::variant::i4(code));
            break;
        }
        case 1: shift = (b & 1) != 0; break;
        case 2: c.set_global_scope((b & 1) ? GLOBAL_SCOPE_SERIES : GLOBAL_SCOPE_IMAGE); break;
        case 3: {
            w::LONG code = QC_MARK_BASE + static_cast<int8_t>(byte()) % 20;
            if (b & 1)
                tool.OnMarkAllQccontrol(&code);
            else
                tool.OnClearAllQccontrol(&code);
            break;
        }
        case 5: tool.reset_qc_with_new_study(); break;
        default: tool.image_left_up(1, 1, cell_uid(b)); break;
        }
        control->clear_calls();
        check(study, tool, false);
    }
    tool.stop_mode();
    check(study, tool, true);
    cells.take_down(sc);
    return 0;
}
