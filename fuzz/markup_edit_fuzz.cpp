// The markup engine's edits over any bytes, headless and without a
// database: an image of the input's size, spacing, kind and Pixel Aspect
// Ratio text in a cell; captions of every kind drawn or added, then handle
// drags (start, motions, completion) with owner filters, erasing and the
// calibrate tool's clicks at points from the input. Nothing may crash and
// every caption's handles stay finite.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas/canvas_widget_functions.h"
#include "fuzz/cell_scene.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/markup_image.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_spline.h"
#include "tools/markup/display_markup.h"

using namespace port::win;

namespace {

const int32_t k_side = 128;

// One scene serves all inputs, so its server also carries over from one to the next; the end of
// each run clears what that server kept.
rq_fuzz_cell_scene& the_scene() {
    static rq_fuzz_cell_scene* s = new rq_fuzz_cell_scene("markup edit fuzz", k_side);
    return *s;
}

// The invariant: every handle of every caption of the image is finite.
void check(const image_tree_ref& image) {
    const norva_ref_ptr<caption_class>& list = image->get_markup_list();
    // An image without a list counts as having no captions and passes.
    const int32_t n = list ? list->get_number_of_captions() : 0;
    for (int32_t i = 0; i < n; ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        // An index below the reported count must yield a caption, so a failed or null fetch is
        // itself a broken invariant.
        if (list->get_caption(i, item) != 0 || !item) std::abort();
        std::vector<caption_point_f> handles;
        display_markup_class::caption_handles("fuzz", *item, handles, nullptr);
        for (const caption_point_f& h : handles)
            if (!std::isfinite(h.x) || !std::isfinite(h.y)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    rq_fuzz_cell_scene& s = the_scene();
    // Counts up with each accepted input, so every image shown to the shared server has a ref and
    // UID of its own.
    static int32_t image_ref = 0;
    // Accepts 16 to 4096 bytes, both ends included.
    if (size < 16 || size > 1 << 12) return 0;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&]() { return rq_fuzz_take<uint8_t>(p, left); };

    const std::string uid = "1.2.826.0.1.3680043.2.1143.90." + std::to_string(++image_ref);
    const rq_fuzz_markup_image made(p, left, uid, true);
    // The path is fixed once per process, and the write below replaces the contents for each
    // input. A failed write skips the input and does not count as a finding.
    static const rq_fuzz_file dicom(rq_fuzz_path("markup_edit_fuzz_", ".dcm"));
    if (!dicom.write(made.file.data(), made.file.size())) return 0;
    rq_fuzz_shown_image shown(dicom.path(), image_ref, made.sop_class, uid.c_str(), made.modality, 16, 12, made.rows,
                              made.columns);
    if (shown.make_cells(s.parent, k_side, k_side) != 0) return 0;
    shown.set_up(s.server.get());
    const screen_layout_ref& layout = shown.layout;
    const widget_image_ref& shown_cell = shown.cell;
    const image_tree_ref& image = shown.image;

    display_markup_ref engine(new display_markup_class);
    engine->set_owner_name("fuzz");
    engine->set_image_server(s.server.get());
    ip_image_server_class* server = s.server.get();
    // A cell without an image, for clicks and moves that land beside the image.
    widget_image_ref empty(new widget_image_class(layout, 0, 0, 8, 8));
    int steps = 0;
    // Six bytes are the fixed head of a step: one for what, two each for x and y, one for the
    // cell. The increment comes before the test, so at most 47 steps run.
    while (left >= 6 && ++steps < 48) {
        const uint8_t what = byte();
        const int32_t x = rq_fuzz_take<int16_t>(p, left) % 200, y = rq_fuzz_take<int16_t>(p, left) % 200;
        // The empty cell is taken when the low three bits are all set, one byte value in eight.
        const widget_image_ref& cell = (byte() & 7) == 7 ? empty : shown_cell;
        // One byte picks the operation, this flag and the owner together, so they are not
        // independent: 200 means operation 0, flag 1 and owner FUZZ.
        const int32_t flag = what >> 7;
        // FUZZ differs from the engine's owner name only in case, while "other" is a different
        // name. Bit 0x40 wins when both bits are set.
        const norva_string_class owner(what & 0x40 ? "FUZZ" : (what & 0x20 ? "other" : ""));
        display_markup_class& e = *engine;
        switch (what % 20) {
        // Captions of every kind, drawn by their tools or added whole.
        case 0: e.perform_caliper_select(0, x, y, cell, 0, 1.0f); break;
        case 1: e.perform_caliper_motion(0, x, y, cell); break;
        case 2: e.perform_rectangle_select(0, x, y, cell, 0, server, 1.0f, flag ^ 1); break;
        case 3: e.perform_ellipse_select(0, x, y, cell, 0, server, 1.0f, flag ^ 1); break;
        case 4: e.perform_freeform_select(0, x, y, cell, 0, server, 1.0f, 1); break;
        case 5: e.accept_freeform(); break;
        case 6: e.perform_arrow_select(0, x, y, cell, 1.0f); break;
        case 7: e.perform_profile_select(0, x, y, cell, 0, 1.0f); break;
        case 8: {
            // No earlier step need have made a list, and the graph branch adds to it directly.
            if (!image->get_markup_list()) image->set_markup_list(new caption_class);
            if (flag) {
                norva_ref_ptr<caption_graph_class> g(new caption_graph_class);
                g->set_point(0, static_cast<float>(x), static_cast<float>(y));
                // With the flag set and what % 20 equal to 8, the width comes out as 8 or 28 and
                // the height as 1 to 21, so neither is zero.
                g->set_size(static_cast<float>(what % 40), static_cast<float>(what % 23));
                image->get_markup_list()->add_a_caption(g, -1);
            } else {
                norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(1.0));
                // The offsets follow from what: 28 gives 28 across and 11 down. For 68 the second
                // offset is 0, so the third control point falls on the first.
                const norva_float_point controls[] = {{static_cast<float>(x), static_cast<float>(y)},
                                                      {static_cast<float>(x + what % 30), static_cast<float>(y)},
                                                      {static_cast<float>(x), static_cast<float>(y + what % 17)}};
                curve->set_control_points(3, controls);
                norva_ref_ptr<caption_spline_class> spline(new caption_spline_class);
                spline->initialize_end_points_list(curve, 1);
                spline->set_group_num(what % 3);
                e.apply_current_spline_caption_to_image(image, spline);
            }
            break;
        }
        // Edits: start, motion, completion, with handles and owners.
        case 9:
        case 10:
        case 11:
            // Binds the cell to the engine before the motion. No start is required first, so
            // motions also arrive with no drag under way.
            e.create_image_objects(cell, 0);
            e.perform_edit_motion(x, y, cell, flag, owner);
            break;
        // The handle is reset after completion so that a later motion does not carry on with the
        // one just finished.
        case 12: e.perform_edit_completed(cell); e.set_markup_edit_handle(-1); break;
        case 13: e.start_markup_edit(x, y, cell, flag, owner); break;
        // Erasing.
        case 14: e.perform_eraser_select(0, x, y, cell, 0, owner); break;
        case 15: e.remove_last_caption_on_image(0, x, y, cell, 0); break;
        // Covers the same 0 to 2 as the group numbers given to splines in case 8.
        case 16: e.erase_last_spline_caption(image, what % 3); break;
        // Calibration through the calibrate clicks.
        case 17: e.perform_calibrate_select(0, x, y, cell, 0, what % 4); break;
        case 18: e.perform_calibrate_motion(0, x, y, cell); break;
        default:
            // Reached only for 19. It binds the shown cell, whichever was picked, because the text
            // goes to that cell's image; the number passed runs from -49 to 49.
            e.create_image_objects(shown_cell, 0);
            e.accept_user_image_calibrate_text(image, what % 4, static_cast<float>(x % 50));
            break;
        }
        // Checks the shown image even after a step on the empty cell, which must not damage its
        // captions either.
        check(image);
    }
    // Paints the captions that are left while the engine and the image are still alive.
    shown_cell->canvas_of()->canvas_redraw_now();
    // The engine was given the server's raw pointer, so it goes before the server's request and
    // caches are cleared.
    engine.release();
    if (shown.displayable->request) s.server->forget_request(shown.displayable->request.get());
    s.server->clear_caches();
    shown_cell->destroy_image_widget();
    return 0;
}
