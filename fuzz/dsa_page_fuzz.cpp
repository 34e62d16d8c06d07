// The subtraction tool and its DSA page on random multi-frame series,
// headless. The input's first bytes choose the series cells and the
// series' frame counts; the rest is a sequence of the user's actions on the
// page (spin presses of any delta, slider scrolls of any code and position,
// texts typed into the boxes and Enter, the box toggled) and of the tool's
// calls (shift codes, series steps, paging ends, a lost cell). After each:
// every image keeps a record whose mask is a frame of its own series, with
// finite shifts and landscaping within 0 to 100; the page's mask lies
// within 1 and its frame count, its landscaping box within 0 and 100; the
// switch is 0 or 1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "display/widgets/display_image_widget.h"
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/study_cells_scene.h"
#include "port/controls/bar_controls.h"
#include "port/controls/controls.h"
#include "tools/dialogs/dsa_dialog.h"
#include "tools/dialogs/dsa_property_page.h"

namespace w = port::win;

namespace {

const int32_t k_side = 512;
const int k_most_operations = 40;

class fuzz_tool : public dsa_dialog_class {
protected:
    int screen_from_cursor(int32_t& out) override {
        out = 0;
        return 0;
    }
};

rq_fuzz_study_scene& the_scene() {
    return rq_fuzz_the_study_scene("dsa page fuzz", k_side, [] {
        // No engine: the redisplays answer as if shown.
        dsa_display_hooks& h = get_dsa_display_hooks();
        h.redisplay_series = [](const widget_series_ref&) { return 0; };
        h.display_all_studies = [] { return 0; };
    });
}

int read_int(w::HWND page, int control) {
    char text[64] = {};
    w::GetDlgItemText(page, control, text, sizeof text);
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

void check(const study_tree_ref& study, dsa_dialog_class& tool) {
    if (dsa_enabled != 0 && dsa_enabled != 1) std::abort();
    for (int32_t s = 0; s < study->get_number_of_children(); ++s) {
        auto* series = dynamic_cast<series_tree_class*>(study->child_at(s));
        for (int32_t i = 0; series && i < series->get_number_of_children(); ++i) {
            image_tree_ref image;
            if (series->get_image_by_position(image, i) != 0 || !image) std::abort();
            const norva_ref_ptr<dsa_info_class>& record = image->get_dsa_info();
            if (!record) std::abort();
            const image_tree_ref mask = record->get_mask_image<image_tree_class>();
            if (!mask || mask->parent() != series) std::abort();
            double h = 0, v = 0;
            record->get_pixel_shift(h, v);
            if (!std::isfinite(h) || !std::isfinite(v)) std::abort();
            if (record->get_weight() < 0 || record->get_weight() > 100) std::abort();
        }
    }
    advanced_toolset_dialog_class_nt* toolset = tool.toolset();
    if (!toolset) return;
    DSA_PropertyPage& page = toolset->page();
    const int mask = read_int(page.m_hWnd, IDC_DSA_MASK);
    if (mask < 1 || mask > std::max(page.get_frame_count(), 1)) std::abort();
    const int weight = read_int(page.m_hWnd, IDC_DSA_LANDSCAPING);
    if (weight < 0 || weight > 100) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    rq_fuzz_study_scene& sc = the_scene();
    // A tool of its own for each input, its windows gone with it.
    std::unique_ptr<fuzz_tool> made(new fuzz_tool);
    if (made->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(sc.parent), 1) != 0) std::abort();
    made->unregister_from_router();
    dsa_dialog_class& tool = *made;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    rq_fuzz_study_cells cells;
    cells.layout->series_columns = 1 + byte() % 3;

    qdz_object_class row;
    study_tree_ref study(new study_tree_class(row));
    const int series_count = 1 + byte() % 3;
    for (int s = 0; s < series_count; ++s) {
        series_tree_ref node(new series_tree_class(row));
        node->set_multiframe(1);
        node->set_display_series_number(s + 1);
        norva_ref_ptr<dsa_info_class> record(new dsa_info_class);
        const int frames = 1 + byte() % 40;
        for (int i = 0; i < frames; ++i) {
            image_tree_ref image(new image_tree_class(row));
            image->set_frame_number(i);
            image->set_is_frame(1);
            image->add_displayable(new displayable_image_class(1));
            image->set_dsa_info(record);
            if (i == 0) record->set_mask_image(image);
            node->add_child_to_tail(image);
        }
        study->add_series_to_tail(node);
    }
    cells.show(sc, study);
    auto cell_uid = [&](uint8_t b) { return cells.cell_uid(b); };

    dsa_enabled = 1;
    tool.start_mode(DSA_MODE);
    DSA_PropertyPage& page = tool.toolset()->page();
    const w::HWND h = page.m_hWnd;
    const int32_t spins[] = {IDC_DSA_HORIZONTAL_SPIN, IDC_DSA_VERTICAL_SPIN, IDC_DSA_SERIES_SPIN};
    const int32_t sliders[] = {IDC_DSA_MASK_SLIDER, IDC_DSA_LANDSCAPING_SLIDER};
    const int32_t boxes[] = {IDC_DSA_HORIZONTAL, IDC_DSA_VERTICAL, IDC_DSA_MASK, IDC_DSA_LANDSCAPING};
    for (int n = 0; n < k_most_operations && left > 0; ++n) {
        const uint8_t op = byte() % 8, b = byte();
        switch (op) {
        case 0: {
            w::NMUPDOWN nm{};
            const int32_t control = spins[b % 3];
            nm.hdr.hwndFrom = w::GetDlgItem(h, control);
            nm.hdr.idFrom = static_cast<w::UINT_PTR>(control);
            nm.hdr.code = w::UDN_DELTAPOS;
            nm.iDelta = static_cast<int8_t>(byte());
            w::SendMessage(h, w::WM_NOTIFY, control, reinterpret_cast<w::LPARAM>(&nm));
            break;
        }
        case 1: {
            const w::HWND bar = w::GetDlgItem(h, sliders[b % 2]);
            w::SendMessage(bar, w::TBM_SETPOS, 1, static_cast<int8_t>(byte()));
            w::SendMessage(h, w::WM_HSCROLL, byte() % 10, static_cast<w::LPARAM>(bar.id()));
            break;
        }
        case 2: {
            std::string text;
            for (int k = byte() % 12; k > 0; --k) text += static_cast<char>(std::max<uint8_t>(byte(), 1));
            const int32_t box = boxes[b % 4];
            w::SetDlgItemText(h, box, text.c_str());
            page.enter_in(box);
            break;
        }
        case 3: tool.ActiveSeriesChange(static_cast<int32_t>(b % 4) - 1); break;
        case 4: {
            shell_word words[3] = {0, 0, cell_uid(b)};
            tool.OnNavigateEnd(words, 3);
            break;
        }
        case 5:
            w::CheckDlgButton(h, IDC_DSA_ON, (b & 1) ? w::BST_CHECKED : w::BST_UNCHECKED);
            w::SendMessage(h, w::WM_COMMAND, w::MAKEWPARAM(IDC_DSA_ON, w::BN_CLICKED), 0);
            break;
        case 6: tool.cell_uid = (b & 1) ? cell_uid(b >> 1) : static_cast<int32_t>(b) * 977; break;
        default: tool.PixelShiftChange(static_cast<int32_t>(b % 6) - 1); break;
        }
        check(study, tool);
    }
    tool.stop_dsa();
    cells.take_down(sc);
    return 0;
}
