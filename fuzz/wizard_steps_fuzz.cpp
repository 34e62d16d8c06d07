// Bytes as the values of a general wizard step: the first byte picks one of
// the fourteen actions of the wizard mode's host dialog, the rest, split at
// zero bytes, are its script values. Each value goes through the step's
// validation and setting and the step's line is written; the steps that only
// change the display are applied to a controller, the markup step to an
// image (its value as the caption's XML). The last value is also given to
// the page window's placeholders as a URL template and as each placeholder's
// value, and to the output folder's check as a location.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/controller/interface_controller.h"
#include "tools/web_pages/web_browser_base_dialog.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"
#include "tools/wizards/wizard_master.h"
#include "tools/wizards/wizard_test_ds.h"

namespace {

struct world {
    interface_controller_class controller;
    wizard_master_ref master{new wizard_master_class};
    wizard_step_host_dialog_class host;
    web_browser_base_dialog_class* page = new web_browser_base_dialog_class(0, 0);
    world() {
        the_image_controller() = &controller;
        host.register_wizard_actions();
    }
};

// The steps whose application stays inside the controller and the image.
bool safe_to_apply(const std::string& action) {
    for (const char* name : {"set_state", "set_state_screen", "set_scope", "set_study_mode", "set_series_mode",
                             "limit_window_level", "markup", "set_series_hanging_protocol"})
        if (action == name) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static world* w = new world;
    if (size == 0) return 0;
    const int32_t count = w->master->get_registered_action_count();
    const int32_t index = data[0] % count;
    std::vector<norva_string_class> texts;
    std::string current;
    for (size_t i = 1; i < size && texts.size() < 24; ++i) {
        if (data[i] == 0) {
            texts.push_back(current.c_str());
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    texts.push_back(current.c_str());

    wizard_change_ref step;
    norva_string_class error;
    if (w->master->create_change_from_script(index, texts, step, error) == 0 && step) {
        for (int32_t p = 0; p < WIZARD_PARAMETERS && p < static_cast<int32_t>(texts.size()); ++p) {
            step->is_valid_script_value(p, texts[p].text());
            step->set_parameter_by_script_value(p, texts[p].text());
        }
        norva_string_class line;
        step->get_script_line(line);
        wizard_script_details_ref details;
        if (w->master->get_script_details(index, details) == 0 && safe_to_apply(details->name.str())) {
            qdz_object_class row;
            wizard_object_lists_ref record(new wizard_object_lists);
            image_tree_ref image(new image_tree_class(row));
            image->set_displayable_image_attributes(new displayable_image_attributes(-1, -1, -1, -1, -1.0f, -1.0f, 0, 0));
            record->images = {image};
            step->specific_apply(record);
        }
    }
    norva_string_class url;
    const norva_string_class& last = texts.back();
    w->page->substitute_url_placeholders(last, last, last, last, url);
    wizard_output_name_allowed(last.str());
    return 0;
}
