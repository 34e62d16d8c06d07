/*
 * Remembers what was last clicked and turns a context number into the records of studies, series,
 * images and widgets an action works on. The updates that start from a study widget or from the
 * selected study look for a cell with an image and end in the cell version, which clears the state
 * and refills it. acquire_context_for_operation picks a context the action allows, and
 * gather_context_list builds the records for it. Contexts up to CONTEXT_ALL_VISIBLE_STUDIES need
 * the widgets of that state; the later ones search the current patient and need no click.
 */
#include "tools/wizards/wizard_context.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "study/tree_iterators.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

// Appends every nth image to out, starting with the first, and leaves what out already holds. With
// n = 3 a series of seven images gives those at 0, 3 and 6. A step below 1 counts as 1, which also
// keeps the remainder below from dividing by zero.
int wizard_gather_series_images(series_tree_class& series, int32_t n, std::vector<image_tree_ref>& out) {
    if (n < 1) n = 1;
    qdz_dicom_tree_image_iterator images(&series);
    // Nothing else in the loop moves the iterator: over() does the stepping and is true while
    // there is a current image.
    for (int32_t index = 0; images.over(); ++index)
        if (index % n == 0) out.push_back(images.current());
    return 0;
}

// The count starts afresh in each series, so every series that has images gives at least its
// first. With n = 3, series of four and two images give 0 and 3 of the one and 0 of the other.
int wizard_gather_study_images(study_tree_class& study, int32_t n, std::vector<image_tree_ref>& out) {
    qdz_dicom_tree_series_iterator series(&study);
    while (series.over())
        if (wizard_gather_series_images(*series.current(), n, out) != 0) return -1;
    return 0;
}

namespace {

// The first cell of a series widget that shows an image, with that image.
bool first_cell_with_image(widget_series_class& series, widget_image_ref& cell, image_tree_ref& image) {
    // The outputs mean something only when true is returned. Cells without an image are passed
    // over, so the cell found need not be the first child.
    for (const widget_base_ref& child : series.get_children()) {
        auto* typed = dynamic_cast<widget_image_class*>(child.get());
        if (typed && get_wizard_display_hooks().get_associated_image(typed, image) == 0 && image) {
            cell = typed;
            return true;
        }
    }
    return false;
}

// One record over a list of series widgets: all of them, the images of all
// their series, and the study widget, study, series and first cell of the
// first; none when the first shows no image.
void append_series_record(const widget_list& widgets, wizard_object_lists_list& out) {
    // Returning without a record is no error to the callers: they still report success, and out
    // may stay empty.
    if (widgets.empty()) return;
    auto* first = dynamic_cast<widget_series_class*>(widgets.front().get());
    widget_image_ref cell;
    image_tree_ref image;
    if (!first || !first_cell_with_image(*first, cell, image)) return;
    wizard_object_lists_ref record(new wizard_object_lists);
    for (const widget_base_ref& w : widgets) {
        auto* typed = dynamic_cast<widget_series_class*>(w.get());
        if (!typed) continue;
        // The record lists all series widgets and gathers all their images, but its series, study
        // and cell come from the first widget only. Code that uses the record must not pair the
        // lists by index.
        record->widget_series.push_back(typed);
        series_tree_ref node;
        // A widget without a series node stays in the record and adds no images.
        if (typed->get_associated_series(node) == 0 && node) wizard_gather_series_images(*node, 1, record->images);
    }
    widget_study_ref study_widget;
    // On failure the study widget stays empty, which the study lookup below tests before using it.
    if (get_widget_study_parent(first, study_widget) == 0) record->widget_studies.push_back(study_widget);
    series_tree_ref series;
    study_tree_ref study;
    if (first->get_associated_series(series) == 0) record->series.push_back(series);
    if (study_widget && study_widget->get_associated_study(study) == 0) record->studies.push_back(study);
    record->widget_images.push_back(cell);
    out.push_back(record);
}

}  // namespace

// Uses the context's own master when it has one and the global one otherwise. The name is the
// calling method's, so the log shows where the lookup failed.
bool wizard_context_class::script_details(const char* name, int32_t action_id, wizard_script_details_ref& out) const {
    wizard_master_base_class* m = master ? master : the_wizard_master();
    if (m && m->get_script_details(action_id, out) == 0 && out) return true;
    norva_log_error() << name << ": could not get script details for this wizard action! ID=" << action_id
                      << norva_log_eol;
    return false;
}

// Drops the references as well as the screen number, so a failed update cannot leave nodes of an
// earlier click beside those of the new one.
int wizard_context_class::clear_last_clicked_state() {
    widget_image.release();
    image.release();
    screen_number = 0;
    base_widget_series.release();
    widget_series.release();
    series.release();
    base_widget_study.release();
    widget_study.release();
    study.release();
    return 0;
}

// Works from the cell up to its series and study, then to their model nodes. When this fails, the
// cell and perhaps the screen number are set while the other clicked fields stay empty, and
// gather_context_list refuses the clicked contexts by that.
int wizard_context_class::update_last_clicked_state(const widget_image_ref& cell) {
    static const char name[] = "wizard_context_class::update_last_clicked_state";
    clear_last_clicked_state();
    widget_image = cell;
    if (!cell) {
        norva_log_error() << name << ": the widget image is null " << norva_log_eol;
        return -1;
    }
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    widget_study_ref cell_study;
    wizard_screen_placement placement;
    if (get_widget_study_grandparent(cell, cell_study) == 0 && hooks.get_screen_placement(cell_study, placement) == 0)
        screen_number = placement.screen_number;

    // The ancestors are collected in locals and copied to the fields only once all of them are
    // found, so the fields do not end up half filled.
    widget_series_ref ancestor_series;
    image_tree_ref ancestor_image;
    series_tree_ref ancestor_series_node;
    study_tree_ref ancestor_study_node;
    if (get_widget_series_parent(cell, ancestor_series) != 0 || !cell_study ||
        hooks.get_associated_image(cell, ancestor_image) != 0 || !ancestor_image ||
        ancestor_series->get_associated_series(ancestor_series_node) != 0 ||
        cell_study->get_associated_study(ancestor_study_node) != 0) {
        norva_log_error() << name
                          << ": error updating last clicked state, dicom hierarchy not available from widget image"
                          << norva_log_eol;
        return -1;
    }
    widget_series = ancestor_series;
    widget_study = cell_study;
    image = ancestor_image;
    series = ancestor_series_node;
    study = ancestor_study_node;

    // The screen on which the study begins: 0 in mode 2, the even screen of a pair in mode 1,
    // otherwise the cell's own. In mode 1 the mask clears the lowest bit, so screens 2 and 3 both
    // give 2.
    int32_t first_screen = placement.screen_number;
    if (placement.study_mode == 2)
        first_screen = 0;
    else if (placement.study_mode == 1)
        first_screen = placement.screen_number & ~1;
    // An overflow cell away from the first screen takes its base series from the non-overflow
    // widget. In mode 1 an overflow cell on screen 3 does so, as 3 differs from 2; one on screen 2
    // is its own base.
    if (screen_number != first_screen && placement.overflow) {
        widget_series_ref standing;
        if (hooks.gather_non_overflow_widget_series(cell, standing) != 0 || !standing) {
            norva_log_error() << name << ": could not get the non-overflow series widget" << norva_log_eol;
            return -1;
        }
        base_widget_series = standing;
    } else {
        base_widget_series = widget_series;
        base_widget_study = widget_study;
    }
    return 0;
}

// Needs a study widget that is not null; both callers test it. The message in no_series follows
// the name directly and so brings its own colon. Until a cell with an image is found, the old
// state is left as it was.
int wizard_context_class::update_from_study_widget(const char* name, const widget_study_ref& study_widget,
                                                   const char* no_series) {
    widget_series_ref first;
    if (study_widget->get_series_widget_by_val(first, 0) != 0 || !first) {
        norva_log_error() << name << no_series << norva_log_eol;
        return -1;
    }
    widget_image_ref cell;
    image_tree_ref shown;
    if (!first_cell_with_image(*first, cell, shown)) {
        norva_log_error() << name << ": Could not get first widget image" << norva_log_eol;
        return -1;
    }
    if (update_last_clicked_state(cell) != 0) {
        norva_log_error() << name << ": probably ok, no dicom image for this associated " << norva_log_eol;
        return -1;
    }
    return 0;
}

int wizard_context_class::update_last_clicked_state(const widget_study_ref& study_widget) {
    static const char name[] = "wizard_context_class::update_last_clicked_state";
    if (!study_widget) {
        norva_log_error() << name << ": passing null widget study to update function " << norva_log_eol;
        return -1;
    }
    return update_from_study_widget(name, study_widget, ": can't grab current context ");
}

// Asks for the selected study of the remembered screen, so screen_number must be read before the
// cell version clears it. After a clear it asks for screen 0.
int wizard_context_class::update_last_clicked_state() {
    static const char name[] = "wizard_context_class::update_last_clicked_state";
    widget_study_ref selected;
    if (get_wizard_display_hooks().get_currently_selected_study(screen_number, selected) != 0 || !selected) {
        norva_log_error() << name << ": couldn't refresh old context " << norva_log_eol;
        return -1;
    }
    return update_from_study_widget(name, selected, ": can't grab current context ");
}

// Sets model nodes only and leaves the widgets empty, so the clicked contexts are refused until a
// cell update succeeds. It returns 0 even when no series or image is found; callers have to look
// at the nodes themselves.
int wizard_context_class::limited_update_of_current_context(const study_tree_ref& study_node) {
    static const char name[] = "wizard_context_class::limited_update_of_current_context";
    clear_last_clicked_state();
    study = study_node;
    if (!study_node || study_node->get_first_series(series) != 0) {
        norva_log_error() << name << ": Error getting first series in study" << norva_log_eol;
        return 0;
    }
    if (series->get_first_image(image) != 0)
        norva_log_error() << name << ": Error getting first image in series" << norva_log_eol;
    return 0;
}

// Returns 0 in any case; the references are empty when nothing was clicked or the last update
// failed.
int wizard_context_class::get_last_clicked(study_tree_ref& out_study, series_tree_ref& out_series,
                                           image_tree_ref& out_image) const {
    out_study = study;
    out_series = series;
    out_image = image;
    return 0;
}

// Goes by the screen that holds the base study widget and not by screen_number, which is the
// clicked cell's. On failure out is 0, the number of a real screen too, so the return code has to
// be checked.
int wizard_context_class::get_wizard_screen_number(int32_t& out) const {
    static const char name[] = "wizard_context_class::get_wizard_screen_number";
    out = 0;
    widget_screen_ref screen;
    if (!base_widget_study || get_widget_screen_parent(base_widget_study, screen) != 0) {
        norva_log_error() << name << ": could not get the base study screen parent" << norva_log_eol;
        return -1;
    }
    out = screen->get_screen_number();
    return 0;
}

// Gives 1 when at least one bit of the mask is set: flags 5 with mask 4 give 1, with mask 2 they
// give 0. An unknown action also gives 0.
int wizard_context_class::get_action_state(int32_t action_id, int32_t mask) const {
    wizard_script_details_ref details;
    if (!script_details("wizard_context_class::get_action_state", action_id, details)) return 0;
    return (details->get_action_state_flags() & mask) != 0 ? 1 : 0;
}

// Takes the preferred context if the action allows it, otherwise the allowed one with the lowest
// number. With none allowed the preferred one comes back all the same. An unknown action, or one
// that uses no context, gives -1.
int wizard_context_class::acquire_and_return_best_context_for_operation(int32_t action_id, int32_t preferred) const {
    wizard_script_details_ref details;
    if (!script_details("wizard_context_class::acquire_and_return_best_context_for_operation", action_id, details) ||
        !details->get_uses_context())
        return -1;
    if (details->is_context_allowed(preferred)) return preferred;
    for (int32_t c = 0; c < WIZARD_CONTEXTS; ++c)
        if (details->is_context_allowed(c)) return c;
    return preferred;
}

// Changes only the context number of the parameters. It returns 0 even when that number became -1,
// which gather_context_list then refuses in its default case.
int wizard_context_class::acquire_context_for_operation(int32_t action_id,
                                                        wizard_context_parameters& parameters) const {
    static const char name[] = "wizard_context_class::acquire_context_for_operation";
    int32_t scope = -1;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ":scope is bad! " << norva_log_eol;
        return -1;
    }
    // Scope 0 prefers the image and 2 the study; any other value falls to the series.
    const int32_t preferred = scope == 0   ? CONTEXT_CLICKED_IMAGE
                              : scope == 2 ? CONTEXT_CLICKED_STUDY
                                           : CONTEXT_CLICKED_SERIES;
    parameters.context_number = acquire_and_return_best_context_for_operation(action_id, preferred);
    return 0;
}

// Appends to out and never empties it. When it returns -1, out may already hold records of this
// call, so the list should be used only on 0.
int wizard_context_class::gather_context_list(int32_t action_id, const wizard_context_parameters& parameters,
                                              wizard_object_lists_list& out) {
    static const char name[] = "wizard_context_class::gather_context_list";
    wizard_script_details_ref details;
    if (!script_details(name, action_id, details)) return -1;
    const int32_t context = parameters.context_number;
    // A range test: it relies on the contexts that need widgets being numbered together between
    // these two.
    if (context >= CONTEXT_CLICKED_IMAGE && context <= CONTEXT_ALL_VISIBLE_STUDIES &&
        (!widget_image || !widget_series || !widget_study)) {
        norva_log_error() << name << ": detected widget level stuff is null...when we need it!" << norva_log_eol;
        return -1;
    }
    // image_value is a step in the nth contexts and a position from 0 in
    // CONTEXT_IMAGE_IN_SERIES_IN_STUDY. This raised value is for the steps alone: position 0, the
    // first image, would become 1 here.
    const int32_t n = parameters.image_value < 1 ? 1 : parameters.image_value;
    const int32_t flags = details->get_action_state_flags();
    wizard_display_hooks& hooks = get_wizard_display_hooks();

    // The record of what was clicked, its images left to the caller.
    auto clicked = [&] {
        // The record is in out before its images are known. The reference returned shares it, so
        // images added through it show up in the list.
        wizard_object_lists_ref record(new wizard_object_lists);
        record->series.push_back(series);
        record->studies.push_back(study);
        record->widget_images.push_back(widget_image);
        record->widget_series.push_back(widget_series);
        record->widget_studies.push_back(widget_study);
        out.push_back(record);
        return record;
    };
    // Gives the cases one way to fail. It only logs; records already appended stay in out.
    auto not_found = [&] {
        norva_log_error() << name << ":item not found in dicom tree...continuing" << norva_log_eol;
        norva_log_error() << name << ": Cleanup was started, error with operation" << context << norva_log_eol;
        return -1;
    };
    // The current patient's study at the parameters' position.
    auto study_at_position = [&](study_tree_ref& found) {
        // Each step runs only if the one before succeeded, so the position is not looked up
        // without a patient.
        patient_tree_ref patient;
        return hooks.get_current_patient(patient) == 0 && patient &&
               hooks.get_patient_study_by_position(patient, parameters.study_number, found) == 0 && found;
    };

    switch (context) {
        case CONTEXT_CLICKED_IMAGE: clicked()->images.push_back(image); return 0;
        case CONTEXT_CLICKED_SERIES: {
            widget_list widgets;
            // A linked series brings in the series gathered from its study, or from a call with an
            // empty study reference when the action's flag asks for all studies.
            // ACTION_STATE_CLICKED_SERIES_ONLY overrides the link. The base series is used, so a
            // click on an overflow cell acts on the standing widget.
            if (hooks.get_link_marker(base_widget_series) == 1 && !(flags & ACTION_STATE_CLICKED_SERIES_ONLY)) {
                const widget_study_ref scope = flags & ACTION_STATE_LINKED_IN_ALL_STUDIES ? widget_study_ref()
                                                                                           : widget_study;
                if (hooks.gather_widget_series_in_study(scope, widgets, 1) != 0) return not_found();
            } else {
                widgets.push_back(base_widget_series);
            }
            append_series_record(widgets, out);
            return 0;
        }
        case CONTEXT_NTH_IN_CLICKED_SERIES:
            if (!series) return not_found();
            wizard_gather_series_images(*series, n, clicked()->images);
            return 0;
        case CONTEXT_NTH_IN_CLICKED_STUDY:
        case CONTEXT_CLICKED_STUDY:
            // With this flag the study is handled like a group of series: one record over its
            // series widgets in place of the clicked record.
            if (context == CONTEXT_CLICKED_STUDY && (flags & ACTION_STATE_STUDY_AS_SERIES)) {
                widget_list widgets;
                if (hooks.gather_widget_series_in_study(widget_study, widgets, 0) != 0) return not_found();
                append_series_record(widgets, out);
                return 0;
            }
            // The study is tested first, so without one no record is appended. The whole-study
            // context passes 1 to get every image, whatever step the parameters hold.
            if (!study ||
                wizard_gather_study_images(*study, context == CONTEXT_CLICKED_STUDY ? 1 : n, clicked()->images) != 0)
                return not_found();
            return 0;
        case CONTEXT_ALL_VISIBLE_STUDIES: {
            widget_list studies;
            if (hooks.gather_all_widget_studies(studies) != 0) return not_found();
            // One record for each study widget whose first series shows an image. A study whose
            // series cannot be gathered is passed over and does not fail the call.
            for (const widget_base_ref& s : studies) {
                auto* typed = dynamic_cast<widget_study_class*>(s.get());
                widget_list widgets;
                if (typed && hooks.gather_widget_series_in_study(typed, widgets, 0) == 0)
                    append_series_record(widgets, out);
            }
            return 0;
        }
        case CONTEXT_IMAGE_IN_SERIES_IN_STUDY:
        case CONTEXT_SERIES_IN_STUDY:
        case CONTEXT_NTH_IN_SERIES: {
            study_tree_ref found_study;
            series_tree_ref found_series;
            if (!study_at_position(found_study) ||
                found_study->get_series_by_position(found_series, parameters.series_number) != 0 || !found_series)
                return not_found();
            // Built apart and appended only when its images are found, so a failure here leaves
            // out as it was. Its widget lists stay empty, since the nodes come from the model by
            // position.
            wizard_object_lists_ref record(new wizard_object_lists);
            record->studies.push_back(found_study);
            record->series.push_back(found_series);
            if (context == CONTEXT_IMAGE_IN_SERIES_IN_STUDY) {
                image_tree_ref found_image;
                // Uses the position as it stands: a script's image 1 arrives as 0.
                if (found_series->get_image_by_position(found_image, parameters.image_value) != 0 || !found_image)
                    return not_found();
                record->images.push_back(found_image);
            } else if (wizard_gather_series_images(*found_series, context == CONTEXT_NTH_IN_SERIES ? n : 1,
                                                   record->images) != 0) {
                return not_found();
            }
            out.push_back(record);
            return 0;
        }
        case CONTEXT_NTH_IN_STUDY:
        case CONTEXT_STUDY: {
            study_tree_ref found_study;
            if (!study_at_position(found_study)) return not_found();
            // The series list stays empty here; only the study and its images are recorded.
            wizard_object_lists_ref record(new wizard_object_lists);
            record->studies.push_back(found_study);
            if (wizard_gather_study_images(*found_study, context == CONTEXT_NTH_IN_STUDY ? n : 1, record->images) !=
                0)
                return not_found();
            out.push_back(record);
            return 0;
        }
        case CONTEXT_NTH_IN_ALL_STUDIES:
        case CONTEXT_ALL_STUDIES: {
            patient_tree_ref patient;
            if (hooks.get_current_patient(patient) != 0 || !patient) return not_found();
            qdz_dicom_tree_study_iterator studies(patient.get());
            while (studies.over()) {
                // A record for each study, so the images of different studies stay apart. Records
                // of earlier studies remain in out if a later one fails.
                wizard_object_lists_ref record(new wizard_object_lists);
                record->studies.push_back(studies.current());
                if (wizard_gather_study_images(*studies.current(), context == CONTEXT_NTH_IN_ALL_STUDIES ? n : 1,
                                               record->images) != 0)
                    return not_found();
                out.push_back(record);
            }
            return 0;
        }
        // Also catches the -1 that stands for an action without a usable context.
        default: return not_found();
    }
}
