// The template tool over a headless station under random input: the first
// of two calibrated images holds three implants (a square with head and
// insertion markers), the second none; from the input, image messages
// (left down and up, moves, middle clicks, the wheel) at any point over the
// two cells' uids or any other uid, and the implant manager's events with
// random values (rows, selections, layers, styles, amounts, angles with
// NaN and infinities among them, requests). After each step every implant's
// angle and position are finite and every selected implant is one of the
// current image's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/markup_modes_scene.h"
#include "port/components/components.h"
#include "tools/ortho/ortho_template.h"

namespace {

const char k_template[] = "IN;SP4;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;SP5;PA2000,2000;CI100;";
const uint32_t k_messages[] = {image_left_down_message, image_left_up_message, image_mouse_move_message,
                               image_middle_up_message, image_mouse_wheel_message};

void calibrate(const widget_image_ref& cell) {
    image_tree_ref image;
    cell->get_associated_image(image);
    norva_ref_ptr<image_user_calibration_class> c(new image_user_calibration_class);
    c->calib_x_pixels = c->calib_y_pixels = 1.0f;
    c->calib_pixels = 1.0f;
    c->user_measurement = 0.5f;
    image->set_user_calibration(c);
}

bool finite_implants(const image_tree_ref& image) {
    for (const ortho_overlay_ref& o : image->get_implant_overlays()) {
        double x = 0, y = 0;
        o->get_position(x, y);
        if (!std::isfinite(o->get_rotation()) || !std::isfinite(x) || !std::isfinite(y)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        rq_fuzz_quiet_log();
        port::components::register_components();
        return true;
    }();
    (void)ready;
    // A station of its own for each input: its dialogs go with its window.
    std::unique_ptr<markup_modes_scene> scene(new markup_modes_scene);
    if (scene->made != 0 || make_ortho_template_dialog(port::afx::CWnd::FromHandle(scene->parent)) != 0) abort();
    controller_mode_skeleton_class* d = nullptr;
    the_controller_mode_map()->get_controller_mode_dialog(ORTHO_TEMPLATE_FEATURE, 1, d);
    auto* tool = dynamic_cast<ortho_template_class*>(d);
    if (!tool) abort();
    tool->refusal_box = [](int32_t, const char*) {};
    image_tree_ref images[2];
    for (int i = 0; i < 2; ++i) {
        calibrate(scene->cells[i]);
        scene->cells[i]->get_associated_image(images[i]);
    }
    norva_ref_ptr<norva_hpgl_class> hpgl(new norva_hpgl_class());
    hpgl->process_string(k_template, static_cast<int32_t>(sizeof k_template - 1));
    for (int k = 0; k < 3; ++k) {
        ortho_overlay_ref o(new orthopedic_vector_overlay_class());
        o->set_pixel_spacing(0.5, 0.5);
        o->set_hpgl(hpgl.get());
        o->set_layer(4, 1);
        o->set_layer(5, 1);
        o->set_position(60 + 40 * k, 80);
        images[0]->get_implant_overlays().push_back(o);
    }
    start_mode_for_button(0, ORTHO_TEMPLATE_FEATURE, 1);
    if (scene->controller->get_current_mode() != ORTHO_TEMPLATE_MODE) abort();
    const uint8_t* p = data;
    size_t left = size;
    const int32_t uids[] = {scene->cells[0]->get_uid(), scene->cells[1]->get_uid(), 4711};
    for (int step = 0; step < 64 && left > 0; ++step) {
        const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
        const int32_t a = rq_fuzz_take<int16_t>(p, left), b = rq_fuzz_take<int16_t>(p, left);
        switch (kind % 16) {
            case 0: tool->OnSelectImplantImplantManager1(a, b & 1); break;
            case 1: {
                float v = 0;
                const uint32_t bits = rq_fuzz_take<uint32_t>(p, left);
                std::memcpy(&v, &bits, sizeof v);
                tool->OnRotateImplantImplantManager1(v);
                break;
            }
            case 2: tool->OnMoveImplantImplantManager1(a, b); break;
            case 3: tool->OnFlipImplantImplantManager1(); break;
            case 4: tool->OnDeleteImplantImplantManager1(); break;
            case 5: tool->OnSetLayerImplantManager1(a, b & 1); break;
            case 6: tool->OnSetStyleImplantManager1(a); break;
            case 7: tool->OnSetManipulationModeImplantManager1(a & 1); break;
            case 8: tool->OnGotoNextComponentInModelImplantManager1(a); break;
            case 9: tool->OnInterfaceSaverEvent2ImplantManager1(a & 1, 0, 0); break;
            case 10: tool->OnResetImplantToOriginalCoordinatesImplantManager1(); break;
            case 11: tool->OnRequestDataImplantManager1(a); break;
            default: {
                const uint32_t message = k_messages[kind % (sizeof k_messages / sizeof k_messages[0])];
                const int32_t uid = uids[rq_fuzz_take<uint8_t>(p, left) % 3];
                shell_word w[5] = {a % 300, b % 300, uid, 0, rq_fuzz_take<int8_t>(p, left) * 8};
                get_message_router()->send_message(message, w, message == image_mouse_wheel_message ? 5 : 3);
                break;
            }
        }
        if (!finite_implants(images[0]) || !finite_implants(images[1])) abort();
        if (scene->controller->get_current_mode() == ORTHO_TEMPLATE_MODE && !tool->selected().empty()) {
            widget_image_ref cell;
            image_tree_ref image;
            norva_ref_ptr<NTnorvaImageCanvas> canvas;
            if (tool->validate_widget_id_and_get_current_image(tool->current_widget, cell, image, canvas) != 0) abort();
            for (const ortho_overlay_ref& s : tool->selected()) {
                bool found = false;
                for (const ortho_overlay_ref& o : image->get_implant_overlays()) found = found || o.get() == s.get();
                if (!found) abort();
            }
        }
        if (scene->controller->get_current_mode() != ORTHO_TEMPLATE_MODE) start_mode_for_button(0, ORTHO_TEMPLATE_FEATURE, 1);
    }
    scene->controller->restore_base_mode();
    return 0;
}
