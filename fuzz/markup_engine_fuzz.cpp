// The markup engine over any bytes, headless and without a database: an
// image whose size, pixel spacing (and so its aspect), rescale, kind (CT,
// other, optical density) and pixel bytes come from the input, shown in a
// cell; then selects, motions, wheel notches, cancels, point removals,
// closings, handle draws and hit tests of every tool at points from the
// input, some on a cell without an image. Nothing may crash, and overlay 3 may hold no more than the image's
// list and one shape being drawn.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/canvas/canvas_widget_functions.h"
#include "fuzz/cell_scene.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/markup_image.h"
#include "tools/markup/display_markup.h"

using namespace port::win;

namespace {

const int32_t k_side = 128;

rq_fuzz_cell_scene& the_scene() {
    static rq_fuzz_cell_scene* s = new rq_fuzz_cell_scene("markup engine fuzz", k_side);
    return *s;
}

// The invariant: the image's list and at most one shape being drawn.
void check(const display_markup_class& engine, const widget_image_ref& cell, const image_tree_ref& image) {
    const int32_t shown = count_markup_overlay_items(cell->canvas_of());
    const int32_t kept = image->get_markup_list() ? image->get_markup_list()->get_number_of_captions() : 0;
    if (shown > kept + 1) std::abort();
    (void)engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    rq_fuzz_cell_scene& s = the_scene();
    static int32_t image_ref = 0;
    if (size < 16 || size > 1 << 12) return 0;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&]() { return rq_fuzz_take<uint8_t>(p, left); };

    const std::string uid = "1.2.826.0.1.3680043.2.1143.89." + std::to_string(++image_ref);
    const rq_fuzz_markup_image made(p, left, uid, false);
    static const rq_fuzz_file dicom(rq_fuzz_path("markup_engine_fuzz_", ".dcm"));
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
    while (left >= 6 && ++steps < 48) {
        const uint8_t what = byte();
        const int32_t x = rq_fuzz_take<int16_t>(p, left) % 200, y = rq_fuzz_take<int16_t>(p, left) % 200;
        const widget_image_ref& cell = (byte() & 7) == 7 ? empty : shown_cell;
        const int32_t flag = what >> 7;
        const float level = (what & 0x40) ? 2.5f : 1.0f;
        display_markup_class& e = *engine;
        switch (what % 32) {
        case 0: e.perform_caliper_select(0, x, y, cell, 0, level); break;
        case 1: e.perform_caliper_motion(0, x, y, cell); break;
        case 2: e.perform_profile_select(0, x, y, cell, 0, level); break;
        case 3: e.perform_profile_motion(0, x, y, cell, (what >> 5) % 3 - 1); break;
        case 4: e.perform_ortho_caliper_select(0, x, y, cell, 0, level); break;
        case 5: e.perform_ortho_caliper_motion(0, x, y, cell); break;
        case 6: e.perform_angle_select(0, x, y, cell, 0, level, flag); break;
        case 7: e.perform_angle_motion(0, x, y, cell, flag); break;
        case 8: e.perform_ortho_angle_select(0, x, y, cell, 0, level, flag); break;
        case 9: e.perform_ortho_angle_motion(0, x, y, cell, flag); break;
        case 10: e.perform_freeform_select(0, x, y, cell, 0, server, level, flag ^ 1); break;
        case 11: e.perform_freeform_motion(0, x, y, cell); break;
        case 12: e.remove_last_point(); break;
        case 13: e.accept_freeform(); break;
        case 14: e.perform_rectangle_select(0, x, y, cell, 0, server, level, flag ^ 1); break;
        case 15: e.perform_rectangle_motion(0, x, y, cell, flag ^ 1); break;
        case 16: e.perform_ellipse_select(0, x, y, cell, 0, server, level, flag ^ 1); break;
        case 17: e.perform_ellipse_motion(0, x, y, cell); break;
        case 18: e.perform_annotate_motion(0, x, y, cell, 0); break;
        case 19: e.perform_annotate_select(0, x, y, cell, level); break;
        case 20: e.perform_arrow_motion(0, x, y, cell, 0); break;
        case 21: e.perform_arrow_select(0, x, y, cell, level); break;
        case 22: e.perform_line_arrow_select(0, x, y, cell, 0, level, what & 3, flag ? "text" : nullptr); break;
        case 23: e.perform_line_arrow_motion(0, x, y, cell); break;
        case 24: e.cancel_drawing(); break;
        case 25: e.draw_all_squares(flag ^ 1, norva_string_class(flag ? "fuzz" : ""), what & 1); break;
        case 26: e.draw_last_caption_squares(1, norva_string_class(""), 1); break;
        case 27: {
            int32_t handle = 0, caption = 0;
            e.find_and_warp_to_closest_handle(x, y, handle, caption, flag, norva_string_class(""));
            break;
        }
        case 28: e.create_caption_squares(norva_string_class("")); break;
        case 29: {
            // An erase as the eraser makes it: on the bound cell, outside a drawing.
            e.cancel_drawing();
            e.create_image_objects(cell, 0);
            const int32_t n = image->get_markup_list() ? image->get_markup_list()->get_number_of_captions() : 0;
            if (n > 0 && e.undo_for_erase(image, x % n < 0 ? -(x % n) : x % n) == 0) {
                image->get_markup_list()->delete_caption(x % n < 0 ? -(x % n) : x % n);
                e.refresh_image_captions(0);
            }
            break;
        }
        case 30:
            e.cancel_drawing();
            e.create_image_objects(cell, 0);
            e.perform_markup_reset({image});
            e.refresh_image_captions(0);
            break;
        default: e.create_image_objects(cell, 0); break;
        }
        check(e, shown_cell, image);
    }
    shown_cell->canvas_of()->canvas_redraw_now();
    engine.release();
    if (shown.displayable->request) s.server->forget_request(shown.displayable->request.get());
    s.server->clear_caches();
    shown_cell->destroy_image_widget();
    return 0;
}
