/*
 * Applies the navigation steps of a wizard. Each specific_apply reads its parameters, turns them
 * into a position or a direction, and hands the move to the NavigateController, or to the image
 * controller and the display hooks for studies and patients. The steps that walk a list log an
 * item that fails and go on, while move_to_selection takes the first entry of its lists and stops
 * at the first failure. Positions and screens in the parameters count from 1, the program's own
 * from 0. register_navigation_wizard_actions ties action names to factories and needs the wizard
 * master to exist by then.
 */
#include "tools/navigation/navigate_wizard_steps.h"

#include <strings.h>

#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "shell/seam/display_station.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Looks the controller up at each call, so a step uses whichever controller is installed when it
// is applied. The pointer is borrowed from the program's reference; null comes back after the log
// line, and the callers turn it into -1.
navigate_controller_interface* navigator(const char* name, const char* text = " : NavigateController not initialized") {
    navigate_controller_interface* n = the_navigate_controller().get();
    if (!n) norva_log_error() << name << text << norva_log_eol;
    return n;
}

// Returns the text by value: the c_str() the callers take from it lives until the end of the full
// expression, long enough for the parse or the comparison it is passed to.
norva_string_class text_of(const wizard_parameter_value& value) {
    norva_string_class out;
    value.get_string(out);
    return out;
}

// The low end wins when the range is empty: bounded(3, 0, -1) gives 0. The callers still raise the
// high end to 0 for an empty list.
int32_t bounded(int32_t value, int32_t low, int32_t high) { return std::max(low, std::min(value, high)); }

// The target a direction gives from p; a number counts from 1.
int32_t direction_target(const navigate_direction& d, int32_t p) {
    // The result is not limited here: PREV from 0 gives -1 and NEXT from the last one goes past
    // the end, so callers must pass it through bounded. The number 3 gives 2 whatever p is.
    switch (d.kind) {
        case navigate_direction::NEXT: return p + 1;
        case navigate_direction::PREV: return p - 1;
        default: return d.number - 1;
    }
}

}  // namespace

page_by_percent_wizard_class::page_by_percent_wizard_class(int32_t percent) { parameters[0].set_integer(percent); }

// A null context is no error and does nothing. A cell that cannot be paged is logged and the rest
// still move, so the step returns 0 even after failures; only a missing controller gives -1.
int page_by_percent_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "page_by_percent_wizard_class::specific_apply";
    navigate_controller_interface* n = navigator(name);
    if (!n) return -1;
    if (!context) return 0;
    for (const widget_image_ref& cell : context->widget_images)
        if (n->page_series_by_percentage(cell, parameters[0].integer_value, navigate_flag::wizard) != 0)
            norva_log_error() << name << " : Error paging series by percentage" << norva_log_eol;
    return 0;
}

page_by_image_wizard_class::page_by_image_wizard_class(int32_t position) { parameters[0].set_integer(position); }

int page_by_image_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "page_by_image_wizard_class::specific_apply";
    navigate_controller_interface* n = navigator(name);
    if (!n) return -1;
    if (!context) return 0;
    // Takes the parameter from counting from 1 to counting from 0: 5 gives 4, while 1, 0 and
    // negative values give 0. The upper end is not limited here, unlike in nav_images.
    const int32_t position = std::max(0, parameters[0].integer_value - 1);
    for (const widget_image_ref& cell : context->widget_images)
        if (n->page_series(cell, position, navigate_flag::wizard) != 0)
            norva_log_error() << name << " : Error paging series" << norva_log_eol;
    return 0;
}

// Pages the series cells of the context in one of two ways: a number goes to an absolute position,
// next and prev make a step. The unit matters only for a step, where "page" in any case moves by a
// page and other text moves by one image.
int nav_images_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "nav_images_wizard_class::specific_apply";
    navigate_controller_interface* n = navigator(name);
    if (!n) return -1;
    if (!context) return 0;
    const navigate_direction d = parse_navigate_direction(text_of(parameters[0]).c_str());
    const bool by_page = strcasecmp(text_of(parameters[1]).c_str(), "page") == 0;
    for (const widget_series_ref& series : context->widget_series) {
        if (!series) continue;
        int result = 0;
        if (d.kind == navigate_direction::NUMBER) {
            // The number is limited at both ends: in a series of 25 images, 40 becomes min(39, 24)
            // = 24 and 0 becomes 0. An empty series gives 0, because the inner max keeps the upper
            // limit from being -1.
            int32_t target = std::max(0, d.number - 1);
            series_tree_ref tree;
            // Without the series tree the upper limit is unknown, so the target goes on limited
            // only at 0 and the paging call has to deal with it.
            if (series->get_associated_series(tree) != 0 || !tree)
                norva_log_error() << name << " : error getting associated series" << norva_log_eol;
            else
                target = std::min(target, std::max(0, tree->get_number_of_children() - 1));
            result = n->page_series(series, target, navigate_flag::wizard);
        } else if (d.kind != navigate_direction::EMPTY) {
            // With four arguments this is the stepping overload (backward, by_page, flags), not
            // the one taking a position as above. An EMPTY direction reaches neither call and
            // leaves result at 0.
            result = n->page_series(series, d.kind == navigate_direction::PREV ? 1 : 0, by_page ? 1 : 0,
                                    navigate_flag::wizard);
        }
        if (result != 0) norva_log_error() << name << " : error paging series" << norva_log_eol;
    }
    return 0;
}

// Works as nav_images does, but on study cells: the moves change which series a cell shows, so a
// number is limited by the study's count of series.
int nav_series_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "nav_series_wizard_class::specific_apply";
    navigate_controller_interface* n = navigator(name);
    if (!n) return -1;
    if (!context) return 0;
    const navigate_direction d = parse_navigate_direction(text_of(parameters[0]).c_str());
    const bool by_page = strcasecmp(text_of(parameters[1]).c_str(), "page") == 0;
    for (const widget_study_ref& study : context->widget_studies) {
        if (!study) continue;
        if (d.kind == navigate_direction::NUMBER) {
            // In a study of 6 series, 4 gives 3 and 9 gives min(8, 5) = 5.
            int32_t target = std::max(0, d.number - 1);
            study_tree_ref tree;
            if (study->get_associated_study(tree) != 0 || !tree)
                norva_log_error() << name << " : error getting associated study" << norva_log_eol;
            else
                target = std::min(target, std::max(0, tree->get_number_of_children() - 1));
            if (n->page_study_to_position(study, target, navigate_flag::keys) != 0)
                norva_log_error() << name << " : error paging series" << norva_log_eol;
        } else if (d.kind != navigate_direction::EMPTY) {
            // page_study needs the number of the screen the cell stands on. A cell without a
            // screen parent is passed over and the remaining cells still move.
            widget_screen_ref screen;
            if (study->get_widget_screen_parent(screen) != 0 || !screen) {
                norva_log_error() << name << " : Error getting widget screen parent" << norva_log_eol;
                continue;
            }
            // The step argument is 2 for a page and 1 for a single series, the same values the
            // series tray's buttons pass.
            if (n->page_study(screen->get_screen_number(), study, d.kind == navigate_direction::PREV ? 1 : 0,
                              by_page ? 2 : 1, navigate_flag::wizard) != 0)
                norva_log_error() << name << " : Error paging study" << norva_log_eol;
        }
    }
    return 0;
}

// Screen 0 stands for no choice: specific_apply takes 1 off and bounds the result, so it ends on
// the first screen just as 1 does.
nav_studies_wizard_class::nav_studies_wizard_class() {
    parameters[0].set_integer(0);
    parameters[1].set_string("");
}

// Ignores the context: the move starts from the image controller's current study position. Only a
// missing controller gives -1.
int nav_studies_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "nav_studies_wizard_class::specific_apply";
    image_controller_class* controller = the_image_controller();
    if (!controller) {
        norva_log_error() << name << ": no image controller" << norva_log_eol;
        return -1;
    }
    // At least one screen is assumed, so that the range bounded gets is never empty. With 2
    // screens, a parameter of 5 becomes min(4, 1) = 1.
    const int32_t screens = std::max(1, get_display_station().screen_count());
    const int32_t screen = bounded(parameters[0].integer_value - 1, 0, screens - 1);
    // A negative current position counts as 0, so NEXT from there gives 1.
    const int32_t p = std::max(0, controller->get_current_study_position());
    const navigate_direction d = parse_navigate_direction(text_of(parameters[1]).c_str());
    if (d.kind == navigate_direction::EMPTY) return 0;
    // With 4 studies and p at 3, NEXT gives 4 and is brought back to 3: a step past an end asks
    // for the study at that end again.
    const int32_t target = bounded(direction_target(d, p), 0, std::max(0, controller->get_number_of_studies() - 1));
    navigate_display_hooks& hooks = get_navigate_display_hooks();
    // With a multiple study format on some screen the hook gets only the target, so the screen
    // parameter has no effect on this path.
    if (hooks.is_multiple_study_format_on_any_screen() == 1) {
        hooks.advance_study_positions_to_given_position(target);
        return 0;
    }
    // Stays 0 when the controller does not fill in a selected study position, so the first slot is
    // the fallback.
    int32_t slot = 0;
    controller->get_currently_selected_study_position(screen, slot);
    if (controller->setup_and_display_new_study(screen, slot, target, 0) != 0)
        norva_log_error() << name << ": could not setup and display new study" << norva_log_eol;
    return 0;
}

nav_patients_wizard_class::nav_patients_wizard_class() { parameters[0].set_string(""); }

int nav_patients_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "nav_patients_wizard_class::specific_apply";
    image_controller_class* controller = the_image_controller();
    if (!controller) {
        norva_log_error() << name << ": no image controller" << norva_log_eol;
        return -1;
    }
    const navigate_direction d = parse_navigate_direction(text_of(parameters[0]).c_str());
    const int32_t q = controller->get_current_patient_position();
    // The bounds also cover a current position of -1, from which NEXT gives 0, and an empty
    // patient list, for which the upper limit is raised to 0.
    const int32_t target =
        bounded(direction_target(d, q), 0, std::max(0, controller->get_number_of_patients() - 1));
    if (controller->setup_and_display_new_patient(target, nullptr) != 0)
        norva_log_error() << name << ": could not display patient from worklist, continuing..." << norva_log_eol;
    // Runs whether or not the patient could be shown, and is left out only when there is no wizard
    // master.
    if (wizard_master_base_class* master = the_wizard_master()) master->cleanup_after_wizard();
    return 0;
}

// Stricter than the other steps: a null context or an empty list gives -1 before anything has
// moved. The series list is only tested for entries; the series position comes from the first
// series cell's own tree.
int move_to_selection_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "move_to_selection_wizard_class::specific_apply";
    navigate_controller_interface* n = navigator(name, ": NavigateController object doesn't exist.");
    if (!n) return -1;
    if (!context) return -1;
    // The context's lists by the names the step knows them by.
    const std::vector<series_tree_ref>& dicom_series = context->series;
    const std::vector<image_tree_ref>& dicom_images = context->images;
    if (dicom_series.empty()) {
        norva_log_error() << name << ": context->dicom_series is empty." << norva_log_eol;
        return -1;
    }
    if (context->widget_studies.empty()) {
        norva_log_error() << name << ": context->widget_studies is empty." << norva_log_eol;
        return -1;
    }
    if (dicom_images.empty()) {
        norva_log_error() << name << ": context->dicom_images is empty." << norva_log_eol;
        return -1;
    }
    if (context->widget_series.empty()) {
        norva_log_error() << name << ": context->widget_series is empty." << norva_log_eol;
        return -1;
    }
    const image_tree_ref& image = dicom_images.front();
    const widget_series_ref& series = context->widget_series.front();
    const widget_study_ref& study = context->widget_studies.front();
    series_tree_ref tree;
    if (!series || series->get_associated_series(tree) != 0 || !tree) {
        norva_log_error() << name << ": cannot retrieve associated series tree." << norva_log_eol;
        return -1;
    }
    // A null first image pages the series to its start.
    const int32_t image_position = image ? image->position() : 0;
    if (n->page_series(series, image_position, 0) != 0) {
        norva_log_error() << name << ": move to selected image failed.." << norva_log_eol;
        return -1;
    }
    // tree was fetched before the image move, so the study goes to the series the cell was tied to
    // when the step began. A failure here leaves the image move in place.
    if (n->page_study_to_position(study, tree->position(), 0) != 0) {
        norva_log_error() << name << ": move to selected series failed.." << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {

// The wizard framework's descriptor of an action.
using wizard_action_descriptor = wizard_script_details_class;

// Builds the descriptor of one action and registers it with its factory. Returns 1 on failure and
// 0 on success, so that the caller can add the results up.
int register_one(wizard_master_base_class& master, const char* action, int32_t text, const int16_t numbers[7],
                 const int32_t names[WIZARD_PARAMETERS], const int32_t kinds[WIZARD_PARAMETERS],
                 std::initializer_list<int32_t> allowed, wizard_change_factory factory) {
    wizard_script_details_ref details(new wizard_action_descriptor(action, text, numbers[0], numbers[1], numbers[2],
                                                                   numbers[3], numbers[4], numbers[5], numbers[6]));
    // Turns the list of context numbers into flags: {1, 4, 5} sets entries 1, 4 and 5 to 1 and
    // leaves the others 0. Numbers outside the array are ignored, and an empty list allows no
    // context.
    int32_t contexts[WIZARD_CONTEXTS] = {};
    for (int32_t c : allowed)
        if (c >= 0 && c < WIZARD_CONTEXTS) contexts[c] = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(kinds);
    details->set_allowed_contexts(contexts);
    return master.register_wizard_action(std::move(factory), details) == 0 ? 0 : 1;
}

}  // namespace

// Returns how many registrations failed. Without a wizard master nothing is registered and the
// result is still 0, so 0 alone does not prove that the actions exist.
int register_navigation_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    const int32_t none[WIZARD_PARAMETERS] = {};
    // Entries not listed are zero by the rules of aggregate initialisation, so this holds the
    // percent text first and 0 for the remaining parameters.
    const int32_t percent[WIZARD_PARAMETERS] = {NAVIGATE_TEXT_PERCENT};
    const int32_t position[WIZARD_PARAMETERS] = {NAVIGATE_TEXT_POSITION};
    const int32_t integer[WIZARD_PARAMETERS] = {PARAMETER_INTEGER};
    const int32_t screen_and_text[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_STRING};
    const int32_t text[WIZARD_PARAMETERS] = {PARAMETER_STRING};
    const int16_t paging[7] = {1, 1, 0, 5, 0, 2, 1};
    const int16_t stepping[7] = {-1, 1, 0, 5, 0, 2, 0};
    const int16_t studies[7] = {2, 0, 0, 0, 0, 2, 0};
    const int16_t patients[7] = {1, 0, 0, 0, 0, 0, 0};
    const int16_t selection[7] = {0, 1, 0, 5, 0, 3, 1};
    int failed = 0;
    // The factory makes a new step at each call, so two wizards never share parameters; a fresh
    // "page" step starts at 50 and a fresh "page_to_position" step at 1.
    failed += register_one(*master, "page", NAVIGATE_TEXT_PAGE, paging, percent, integer, {1, 4, 5},
                           [] { return wizard_change_ref(new page_by_percent_wizard_class(50)); });
    failed += register_one(*master, "page_to_position", NAVIGATE_TEXT_PAGE_TO_POSITION, paging, position, integer,
                           {1}, [] { return wizard_change_ref(new page_by_image_wizard_class(1)); });
    failed += register_one(*master, "nav_images", 0, stepping, none, none, {1},
                           [] { return wizard_change_ref(new nav_images_wizard_class); });
    failed += register_one(*master, "nav_series", 0, stepping, none, none, {4},
                           [] { return wizard_change_ref(new nav_series_wizard_class); });
    failed += register_one(*master, "nav_studies", 0, studies, none, screen_and_text, {},
                           [] { return wizard_change_ref(new nav_studies_wizard_class); });
    failed += register_one(*master, "nav_patients", 0, patients, none, text, {},
                           [] { return wizard_change_ref(new nav_patients_wizard_class); });
    failed += register_one(*master, "move_to_selection", NAVIGATE_TEXT_MOVE_TO_SELECTION, selection, none, none,
                           {0}, [] { return wizard_change_ref(new move_to_selection_wizard_class); });
    return failed;
}
