/*
 * Supplies the functions through which page windows ask about screens, patients and studies. Each
 * controller query looks up the image controller when it is called, so it can be set up before a
 * controller exists.
 */
#include "tools/web_pages/page_display.h"

#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"

namespace {
web_page_display defaults() {
    web_page_display d;
    d.get_base_screen_for_screen = [](int32_t screen, int32_t& base, int32_t& offset) {
        image_controller_class* c = the_image_controller();
        return c ? c->get_base_screen_for_screen(screen, base, offset) : -1;
    };
    d.get_number_of_overflow_screens = [] {
        image_controller_class* c = the_image_controller();
        return c ? c->get_number_of_overflow_screens() : -1;
    };
    d.get_selected_study_tree_for_screen = [](int32_t screen, study_tree_ref& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->get_selected_study_tree_for_screen(screen, out) : -1;
    };
    d.get_current_patient = [](patient_tree_ref& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->get_current_patient(out) : -1;
    };
    d.get_study_by_ref = [](long study_ref, study_tree_ref& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->get_study_by_ref(study_ref, out) : -1;
    };
    // Without a controller the answer is 0 and not -1, because callers test for a value other than
    // 0 and would take -1 for an active study mode.
    d.get_study_mode = []() -> int32_t {
        image_controller_class* c = the_image_controller();
        return c ? c->get_study_mode() : 0;
    };
    d.screen_count = []() -> int32_t { return get_display_station().screen_count(); };
    return d;
}
}  // namespace

// Made on first use and never deleted, so destructors that run at program exit can still use it.
web_page_display& the_web_page_display() {
    static web_page_display* display = new web_page_display(defaults());
    return *display;
}

// Assigns into the same object, so references already held stay valid.
void reset_web_page_display() { the_web_page_display() = defaults(); }
