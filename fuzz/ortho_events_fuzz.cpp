// The template tool's arithmetic under random control values and pointer
// paths: implants on a template with head and insertion markers are placed,
// turned by pointer drags about random pivots, by wheel steps and by
// control angles (NaN and infinities among them), flipped and given random
// layers; the snap indexes step over random marker counts. Every angle
// stays finite and in [0, 2 pi), every index within its list.
//
// Input: a stream of little records: an operation byte and its values.
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "markup/templates/ortho_overlay.h"
#include "tools/ortho/ortho_template.h"

namespace {

const char k_template[] = "IN;SP4;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;SP5;PA2000,2000;CI100;";

struct reader {
    const uint8_t* p;
    size_t left;
    bool take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

void check(double angle) {
    if (!std::isfinite(angle) || angle < 0.0 || angle >= 6.28318530717958) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 14) return 0;
    norva_ref_ptr<norva_hpgl_class> hpgl(new norva_hpgl_class());
    hpgl->process_string(k_template, static_cast<int32_t>(sizeof k_template - 1));
    std::vector<ortho_overlay_ref> implants;
    for (int i = 0; i < 3; ++i) {
        ortho_overlay_ref o(new orthopedic_vector_overlay_class());
        o->set_pixel_spacing(0.5, 0.5);
        o->set_hpgl(hpgl.get());
        o->set_layer(4, 1);
        implants.push_back(o);
    }
    int32_t own = -1, target = -1;
    reader in{data, size};
    uint8_t op = 0;
    while (in.take(&op, 1)) {
        orthopedic_vector_overlay_class& implant = *implants[op % implants.size()];
        switch ((op >> 2) % 6) {
            case 0: {  // a pointer step about a pivot
                float v[6];
                if (!in.take(v, sizeof v)) return 0;
                double angle = 0;
                if (ortho_pointer_turn(v[0], v[1], v[2], v[3], v[4], v[5], angle) && std::isfinite(angle)) {
                    implant.rotate_about_point(v[4], v[5], angle);
                    implant.set_rotation(ortho_angle_in_range(implant.get_rotation()));
                }
                break;
            }
            case 1: {  // a wheel step or a control angle
                float v = 0;
                if (!in.take(&v, sizeof v)) return 0;
                const double step = std::isfinite(v) ? k_ortho_wheel_step * v : 0.0;
                implant.rotate_about_point(10, 10, step);
                implant.set_rotation(ortho_angle_in_range(implant.get_rotation()));
                break;
            }
            case 2:  // a flip without an axis
                implant.set_reflection(implant.get_reflection() == 0 ? 1 : 0);
                implant.set_rotation(ortho_angle_in_range(implant.get_rotation() + 3.14159265358979));
                break;
            case 3: {  // layers from the control's text
                char text[4] = {};
                if (!in.take(text, 3)) return 0;
                array_storage_class<int32_t> a;
                int32_t available[HPGL_PEN_COUNT] = {};
                if (implant.get_layer_availability(a) == 0)
                    for (int32_t i = 0; i < HPGL_PEN_COUNT; ++i) available[i] = a[i];
                for (int32_t layer : ortho_new_implant_layers(text, available)) {
                    if (layer < 0 || layer >= HPGL_PEN_COUNT) std::abort();
                    implant.set_layer(layer, 1);
                }
                break;
            }
            case 4: {  // a snap press over random marker counts
                uint8_t v[3];
                if (!in.take(v, sizeof v)) return 0;
                const int32_t owns = 1 + v[1] % 5, targets = 1 + v[2] % 7;
                if (own >= owns) own = -1;
                if (target >= targets) target = -1;
                ortho_step_snap_indexes(v[0] & 1, owns, targets, own, target);
                if (own < 0 || own >= owns || target < 0 || target >= targets) std::abort();
                break;
            }
            default: {  // the pivot marker's size
                int16_t v[2];
                float m = 0;
                if (!in.take(v, sizeof v) || !in.take(&m, sizeof m)) return 0;
                if (ortho_pivot_radius(v[0], v[1], m) < 1) std::abort();
                break;
            }
        }
        check(implant.get_rotation());
    }
    for (const ortho_overlay_ref& o : implants) {
        std::vector<caption_point_f> markers;
        o->get_point_markers(ORTHO_MARKER_HEAD, markers);
        norva_ref_ptr<base_caption_item_class> item;
        o->get_caption_item(item);
    }
    return 0;
}
