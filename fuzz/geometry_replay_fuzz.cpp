// Replayed smooth rotation and collimation steps with any values (huge,
// negative, not numbers) over two images, in any order: after each step
// every image's turn is a finite number, a collimated image holds no
// negative corner, and a refused step changed nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "display/controller/undo_redo_controller.h"
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "study/image_tree.h"
#include "study/study_seams.h"
#include "tools/markup/geometry_base.h"
#include "tools/markup_modes/markup_geometry_modes.h"

namespace {

// Applies up to 32 steps, decoded one after another from the input, to two image objects and
// aborts the process when a rule is broken. Both images are captured as image_state values before
// a step, the step runs through a wizard's specific_apply on a shared context, and state_of reads
// them again for comparison. Images and context live for one input, so later steps build on
// earlier ones, while the undo controller is installed once per process.
struct image_state {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, mode = 0;
    float angle = 0, turn = 0;
    int turned = 0;
    // A plain == is false for two NaNs, so turn and angle count as equal when both are NaN;
    // otherwise an untouched image could look changed.
    bool operator==(const image_state& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && mode == o.mode && turned == o.turned &&
               (turn == o.turn || (std::isnan(turn) && std::isnan(o.turn))) &&
               (angle == o.angle || (std::isnan(angle) && std::isnan(o.angle)));
    }
};

image_state state_of(image_tree_class& image) {
    image_state s;
    image.get_collimation(s.x1, s.y1, s.x2, s.y2, s.angle);
    s.mode = image.get_collimation_mode();
    s.turned = image.is_smooth_rotated() ? 1 : 0;
    s.turn = image.get_smooth_rotation_angle();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // Runs on the first call only. The controller is static because the services keep its address
    // across later inputs.
    static bool installed = [] {
        static undo_redo_controller_class undo;
        study_get_services().undo = &undo;
        the_undo_controller() = &undo;
        install_geometry_base();
        return true;
    }();
    (void)installed;
    qdz_object_class row;
    row.set_attribute_by_name("object", "image_number", "1");
    wizard_object_lists_ref context(new wizard_object_lists);
    norva_ref_ptr<image_tree_class> images[2] = {new image_tree_class(row), new image_tree_class(row)};
    const uint8_t* p = data;
    size_t left = size;
    for (int step = 0; step < 32 && left > 0; ++step) {
        const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
        const image_state before[2] = {state_of(*images[0]), state_of(*images[1])};
        // Bit 0 picks the targets and bit 1 the step: kind 3 rotates both images, kind 0
        // collimates the first alone.
        context->images.assign(images, images + 1 + (kind & 1));
        int rc = 0;
        if (kind & 2) {
            rc = smooth_rotate_wizard_class(rq_fuzz_take<float>(p, left)).specific_apply(context);
        } else {
            // Separate declarations fix the order in which bytes are consumed; as constructor
            // arguments their order would be unspecified.
            const int32_t x1 = rq_fuzz_take<int32_t>(p, left), y1 = rq_fuzz_take<int32_t>(p, left);
            const int32_t x2 = rq_fuzz_take<int32_t>(p, left), y2 = rq_fuzz_take<int32_t>(p, left);
            rc = collimate_wizard_class(x1, y1, x2, y2, rq_fuzz_take<float>(p, left)).specific_apply(context);
        }
        for (int i = 0; i < 2; ++i) {
            const image_state now = state_of(*images[i]);
            // Both images are compared, including one the step did not target.
            if (rc != 0 && !(now == before[i])) abort();
            if (!std::isfinite(now.turn) || !std::isfinite(now.angle)) abort();
            if (now.mode == 1 && (now.x1 < 0 || now.y1 < 0 || now.x2 < 0 || now.y2 < 0)) abort();
        }
    }
    return 0;
}
