// Drops and clicks of texts on the series tray of a random study, headless:
// the input's first bytes choose the series cells and the study's series
// (some empty); the rest is a sequence of texts, each dropped on a cell
// (or an unknown one) or clicked. After each, the study view still holds
// each of the study's series once, and 1193 and 1222 come in pairs.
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
#include "tools/modes/thumbnail_cache.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/navigation/series_tray.h"

namespace w = port::win;
namespace wk = qdz_well_known;

namespace {

const int32_t k_side = 512;

// Checks that the two rearrange messages alternate: a second start before an end aborts, and so
// does an end without a start.
class pair_receiver : public messaging_dialog_class {
public:
    pair_receiver() {
        add_message_handler(series_rearrange_start_message, [this](shell_word*, int) -> w::LRESULT {
            if (open) std::abort();
            open = true;
            return 1;
        });
        add_message_handler(series_rearrange_end_message, [this](shell_word*, int) -> w::LRESULT {
            if (!open) std::abort();
            open = false;
            return 1;
        });
    }
    // True only between a start and its end, so it must be false again once a drop or click has
    // returned.
    bool open = false;
};

rq_fuzz_study_scene& the_scene() {
    return rq_fuzz_the_study_scene("tray drops fuzz", k_side, [] {
        get_navigate_display_hooks().redisplay_widget_study = [](const widget_study_ref&) { return 0; };
        // Thumbnails without pixel work: small blank bitmaps.
        thumbnail_hooks& h = get_thumbnail_hooks();
        // This hook and the next make a new bitmap on each call instead of sharing one, so
        // deleting one thumbnail cannot harm another.
        h.make = [](const image_tree_ref&, int32_t, int32_t, w::HBITMAP& out, w::HPALETTE& palette) {
            w::HDC screen = w::GetDC(w::HWND());
            out = w::CreateCompatibleBitmap(screen, 4, 4);
            w::ReleaseDC(w::HWND(), screen);
            palette = w::HPALETTE();
            return 0;
        };
        h.frame = [](w::HBITMAP, w::HBITMAP& out, int32_t, int32_t, int32_t width, int32_t height) {
            w::HDC screen = w::GetDC(w::HWND());
            out = w::CreateCompatibleBitmap(screen, width, height);
            w::ReleaseDC(w::HWND(), screen);
            return 0;
        };
    });
}

// Sorting by model address makes the result independent of the order of the cells. Moving series
// about leaves it equal, while a lost, added or doubled series changes it. The addresses are
// compared, never followed.
std::vector<const void*> series_of(const widget_study_ref& cell) {
    std::vector<const void*> out;
    for (const view_controller_ref& v : cell->get_study_view()->get_children()) out.push_back(v->get_model().get());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 11) return 0;
    rq_fuzz_study_scene& sc = the_scene();
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };
    pair_receiver receiver;
    // A receiver that failed to register would hear nothing and the pairing check would pass
    // emptily, so failure aborts.
    if (!receiver.Create(141, nullptr) || receiver.register_with_router() != 0) std::abort();

    rq_fuzz_study_cells cells;
    // One to four cells against one to eight series, so there can be more series than cells to
    // show them.
    cells.layout->series_rows = 1 + byte() % 2;
    cells.layout->series_columns = 1 + byte() % 2;
    qdz_object_class study_row;
    // The same number as in the "71," prefix below, so prefixed texts name this study.
    study_row.set_attribute(wk::study.study_ref, 71L);
    study_tree_ref study(new study_tree_class(study_row));
    const int series_count = 1 + byte() % 8;
    for (int s = 0; s < series_count; ++s) study->add_series_to_tail(rq_fuzz_plain_series(byte() % 4));
    cells.show(sc, study);
    const widget_study_ref& study_cell = cells.study_cell;
    study_screen_position where;
    where.screen = 0;
    where.one_cell = byte() & 1;
    study_cell->set_screen_position(where);
    // Taken once the study is shown and before the tray exists; each later operation is compared
    // with it.
    const std::vector<const void*> before = series_of(study_cell);

    auto* tray = new series_tray_dialog_class(study_cell, 50, 240);
    if (!tray->Create(SERIES_TRAY_TEMPLATE, port::afx::CWnd::FromHandle(sc.parent))) std::abort();
    int32_t n = 0;
    tray->intialize_series_tray(n);
    for (int op = 0; op < 16 && left > 0; ++op) {
        // Bit 0 chooses click or drop, bit 6 the long tail and bit 7 the study prefix, while bits
        // 1 to 7 also pick the cell. For example 0x84 is a drop with the prefix on index 66.
        const uint8_t kind = byte();
        std::string text;
        // Up to 39 bytes, fewer at the input's end. A zero byte among them hides the rest from the
        // callee, including the tail added below.
        for (int k = byte() % 40; k > 0 && left > 0; --k) text += static_cast<char>(byte());
        if (kind & 0x80) text = "71," + text;
        // As a number, 300 digits are far beyond 64 bits, which tries the parsing of overlong
        // references.
        if (kind & 0x40) text += std::string(300, '7');
        if (kind & 1) {
            tray->OnImageTrayItemClick(text.c_str());
        } else {
            // Bit 0 is clear here, so the index runs from 0 to 127, mostly past the four cells
            // there can be.
            tray->drop_on_cell(cells.cell_uid(kind >> 1, 0, kind * 1000), text.c_str());
        }
        if (receiver.open || series_of(study_cell) != before) std::abort();
    }
    // The tray was built on the study cell, so it goes before the cells. The receiver goes last
    // and still checks the pairing of messages sent during the teardown.
    tray->DestroyWindow();
    cells.take_down(sc);
    receiver.DestroyWindow();
    return 0;
}
