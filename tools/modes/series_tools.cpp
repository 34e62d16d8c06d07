/*
 * Carries out what a click on an image cell does under several tools (selecting, pinning a study,
 * tab stops, two ways of linking series, splitting a series) and replays some of them as wizard
 * steps. A click arrives as a cell uid, which the image controller turns into a screen and a cell;
 * the tool then climbs to the series or study it changes. While the wizard master records, the
 * selecting, linking and splitting tools add a step, and its specific_apply repeats the change on
 * the objects of a context. Linking and splitting keep their core in a function that click and
 * replay share. The last class shows a warning box for a study by its status letter, at most once
 * until the cleanup message.
 */
#include "tools/modes/series_tools.h"

#include <algorithm>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/widget_screen.h"
#include "markup/geometry/image_plane.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Both link tools show and hide this same marker number, so the marker on a cell does not tell
// which of them linked the series.
enum { LINK_MARKER = 1, PAGE_STUDY_MODE = 3 };

// The pointer is borrowed from the controller companions and can be null; callers test it before
// use.
screen_format_engine_base_class* format_engine() {
    return get_controller_companions().screen_format_engine.get();
}

// The clicked cell found and verified under the tool's name: 0, or -1
// (logged with the tool's texts).
int verified_cell(const char* name, const char* unverified, int32_t uid, int32_t& screen, widget_image_ref& cell) {
    // A result of 0 also proves that the controller exists, which is why callers go on to use
    // the_image_controller() without testing it again. On -1 the screen and cell may already be
    // filled in, since the verification comes after the lookup, so they are not to be used then.
    image_controller_class* controller = the_image_controller();
    int32_t index = -1;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << unverified << norva_log_eol;
        return -1;
    }
    return 0;
}

// The wizard contexts "Clicked Image", "Clicked Series" and "Clicked Study".
int register_click_action(const char* action, int32_t text, int32_t mode, int16_t redisplay,
                          std::function<wizard_change_ref()> make) {
    wizard_master_base_class* master = the_wizard_master();
    // Having no wizard master counts as success: the tools still work by click, there is just
    // nowhere to register the action.
    if (!master) return 0;
    wizard_script_details_ref details(new wizard_script_details_class(action, text, 0, 1, mode, 3, 0, redisplay, 1));
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[0] = contexts[1] = contexts[4] = 1;
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action(std::move(make), details);
}

// Whether the image has a plane in patient space, the tool's debug lines
// when not.
bool has_patient_plane(const char* name, const image_tree_ref& image) {
    norva_ref_ptr<image_plane_class> plane;
    // Debug lines rather than errors, because an image without a plane is an expected case: the
    // link and split steps that ask here then return 0 and change nothing.
    if (image->get_image_plane_class(plane) != 0 || !plane) {
        norva_log_debug() << name << ": could not get image plane" << norva_log_eol;
        return false;
    }
    // Getting a plane object is not enough; it can exist without having been initialized, and such
    // an image is treated like one with no plane.
    if (!plane->is_initialized()) {
        norva_log_debug() << name << ": the clicked image does not support an image_plane_class" << norva_log_eol;
        return false;
    }
    return true;
}

}  // namespace

// ---- image selection

int image_selection_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("select_image", 1547, 1, 1, IMAGE_SELECTION_MODE, 0, 0, 1, 1));
    // The action has one parameter, an integer in the first place; the zeros fill the places it
    // does not use.
    const int32_t names[WIZARD_PARAMETERS] = {719, 0, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    // Every context is allowed except the one at index 5.
    for (int32_t& c : contexts) c = 1;
    contexts[5] = 0;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    // The factory's step starts with value 0, which clears the selection; a step recorded from a
    // click is built with the value that click produced.
    return master->register_wizard_action([] { return wizard_change_ref(new select_image_wizard_class(0)); },
                                          details);
}

// With the image scope the click flips the dot of the clicked cell alone. With any other scope it
// gathers the cells and images that go with the clicked one on its screen, and gives them all the
// opposite of the clicked cell's present dot. Only this wider path reaches the recording at the
// end. The result is 1 on every path, failures included.
int image_selection_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "image_selection_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": Unable to get global scope" << norva_log_eol;
        return 1;
    }
    if (scope == GLOBAL_SCOPE_IMAGE) {
        if (cell->toggle_additive_selection_dot() != 0)
            norva_log_error() << name << ": unable to toggle additive selection flag" << norva_log_eol;
        return 1;
    }
    // The same set is gathered twice, as cells for the dots and as images for the selected flags;
    // the type of the third argument picks the overload. Both come before the first change, so a
    // failed gather leaves the selection untouched.
    widget_list cells;
    series_image_list images;
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
        norva_log_error() << name << ": could not gather screen images " << norva_log_eol;
        return 1;
    }
    if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
        norva_log_error() << name << ": could not gather qdz images " << norva_log_eol;
        return 1;
    }
    int32_t dot = 0;
    if (cell->get_additive_selection_dot(dot) != 0) {
        norva_log_error() << name << ": unable to toggle additive selection flag" << norva_log_eol;
        return 1;
    }
    // The clicked cell decides for the whole set. If its dot is 1, the value is 0 and all the
    // images are cleared, including those that were selected while others were not; if its dot is
    // 0, all become selected.
    const int32_t value = dot ? 0 : 1;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        if (value)
            image->set_selected();
        else
            image->clear_selected();
    }
    // The list holds base widgets, so the cast passes over anything that is not an image cell. The
    // value is handed along so that cells with differing dots are not each simply flipped.
    for (const widget_base_ref& w : cells)
        if (auto* each = dynamic_cast<widget_image_class*>(w.get())) each->toggle_additive_selection_dot(value);
    wizard_master_base_class* master = the_wizard_master();
    // The step stores the resulting value rather than "toggle", so a replay selects or clears
    // whatever state the images are in by then.
    if (master && master->recording_flag == 1) master->record_action(new select_image_wizard_class(value), 0);
    return 1;
}

select_image_wizard_class::select_image_wizard_class(int32_t value)
    : wizard_step<select_image_wizard_class, wizard_change_boolean_class>(758, 757, 1, 0, "true", "false") {
    // The value lives in the first parameter as an integer, which is where specific_apply reads
    // it.
    parameters[0].set_integer(value);
}

int select_image_wizard_class::specific_apply(wizard_object_lists_ref context) {
    // Only an integer of exactly 1 selects; any other value clears.
    const int32_t value = parameters[0].integer_value == 1 ? 1 : 0;
    // A null context ends the loop before its first pass and the step returns 0. Null images are
    // passed over. Just the images' selected flags change here; the cells' dots are not touched.
    for (size_t i = 0; context && i < context->images.size(); ++i) {
        if (!context->images[i]) continue;
        if (value)
            context->images[i]->set_selected();
        else
            context->images[i]->clear_selected();
    }
    return 0;
}

// ---- study pin

int pinnable_study_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "pinnable_study_dialog_class::image_left_up";
    screen_format_engine_base_class* engine = format_engine();
    // Pinning needs a format that shows several studies on at least one screen. Without one, or
    // without an engine to ask, the user gets an information box and nothing is pinned.
    if (!engine || engine->is_multiple_study_format_on_any_screen() != 1) {
        norva_string_class title, message, ok;
        display_load_string(288, title);
        display_load_string(2752, message);
        display_load_string(402, ok);
        messagebox_class box;
        box.show(0, MESSAGE_ICON_INFORMATION, ok.c_str(), "", message.c_str(), title.c_str());
        return 1;
    }
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref found;
    if (!controller || controller->get_widget_image_by_uid(cell, &screen, &index, found) != 0 || !found) {
        norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 1;
    }
    widget_study_ref study;
    // The pin belongs to the study, so the search goes from the cell past its series to the study
    // above; any cell of a study therefore pins or unpins the same one.
    if (get_widget_study_grandparent(found, study) != 0 || !study) {
        norva_log_error() << name << ": could not get widget study grandparent" << norva_log_eol;
        return -1;
    }
    if (engine->toggle_study_pin(study) != 0)
        norva_log_error() << name << ": toggling the study pin unsuccessful " << norva_log_eol;
    return 1;
}

// ---- tab stops

int tab_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "tab_dialog_class::OnImageLeftUp";
    int32_t screen = -1;
    widget_image_ref found;
    if (verified_cell(name, ": widget image failed verification", cell, screen, found) != 0) return 1;
    // The controller needs no test here, because verified_cell returns 0 only when there is one.
    if (the_image_controller()->toggle_tabstop_for_image(screen, found) != 0)
        norva_log_error() << name << ": could not toggle tabstop for image" << norva_log_eol;
    else
        norva_log_debug() << name << ": tab stop toggled on cell " << cell << norva_log_eol;
    return 1;
}

// Flips the link of a series, and of its counterparts on the other screens when its study is laid
// over a group of screens. The counterpart is found by the study's and the series' position
// values, not by comparing series. The reference returned is the series on the group's first
// screen, or the given series when there is no group. On -1 from within the group, the screens
// already visited keep their flipped link.
int toggle_series_link_over_screens(const char* name, int32_t screen, const widget_series_ref& series,
                                    widget_series_ref& reference) {
    image_controller_class* controller = the_image_controller();
    reference = series;
    widget_study_ref study;
    // Without a controller the mode counts as one screen, so the code below falls through to
    // toggling just the given series.
    int32_t study_mode = controller ? controller->get_study_mode() : STUDY_MODE_ONE_SCREEN;
    // A study laid over a group of screens links the same series position
    // on each screen of the group; the group's first screen's series is the
    // reference.
    if (controller && series && controller->get_series_mode_of_screen(screen) == 1 &&
        study_mode != STUDY_MODE_ONE_SCREEN && get_widget_study_parent(series, study) == 0 && study) {
        // The group is the one the cell's own layout was made in.
        int32_t slot_screen = screen, slot_mode = study_mode;
        // The layout the series was made in wins over the controller's present mode. If the slot
        // cannot be read, or says one screen, the screen passed in and the controller's mode stay
        // in use.
        if (series->get_screen_slot(slot_screen, slot_mode) == 0 && slot_mode != STUDY_MODE_ONE_SCREEN) {
            screen = slot_screen;
            study_mode = slot_mode;
        }
        const int32_t count = get_display_station().screen_count();
        // In the two-screen mode a pair starts at an even number: screen 3 gives 3 - 1 = 2 as the
        // first and min(3, count - 1) as the last. With three screens, screen 2 has no partner,
        // and min(3, 2) = 2 keeps the loop on that one. In the other group mode the range is 0 to
        // count - 1.
        const int32_t first = study_mode == STUDY_MODE_TWO_SCREENS ? screen - screen % 2 : 0;
        const int32_t last = study_mode == STUDY_MODE_TWO_SCREENS ? std::min(first + 1, count - 1) : count - 1;
        for (int32_t s = first; s <= last; ++s) {
            int32_t shown = 0;
            // Each screen is asked for its own current format, as the screen widget is looked up
            // by screen and format together.
            controller->get_current_screen_format(s, shown);
            widget_screen_ref on;
            widget_study_ref other_study;
            widget_series_ref other;
            if (controller->get_screen_widget_by_val(on, s, shown) != 0 || !on) {
                norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
                return -1;
            }
            if (on->get_study_widget_by_val(other_study, study->get_val()) != 0 || !other_study) {
                norva_log_error() << name << ": could not get study widget by val" << norva_log_eol;
                return -1;
            }
            if (other_study->get_series_widget_by_val(other, series->get_val()) != 0 || !other) {
                norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
                return -1;
            }
            if (other->toggle_linked() != 0) {
                norva_log_error() << name << ": could not toggle widget series selection" << norva_log_eol;
                return -1;
            }
            // The link state and marker of a group are read from and drawn on one series; taking
            // the first screen's gives the same one whichever screen was clicked.
            if (s == first) reference = other;
        }
    } else if (!series || series->toggle_linked() != 0) {
        norva_log_error() << name << ": could not toggle widget series selection" << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---- linking by slice position

int link_by_attribute_dialog_class::register_wizard_actions() {
    return register_click_action("link_by_attribute", 5003, LINK_BY_ATTRIBUTE_MODE, 1,
                                 [] { return wizard_change_ref(new link_by_slice_position_wizard_class); });
}

int link_by_attribute_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    shared_step(cell, 1);
    wizard_master_base_class* master = the_wizard_master();
    // The step has no parameters, as a replay takes its series from the context and toggles each
    // of them.
    if (master && master->recording_flag == 1) master->record_action(new link_by_slice_position_wizard_class, 0);
    return 1;
}

// Shared by the click, which passes redraw 1, and the wizard step, which passes 0. It checks the
// clicked image, toggles the series link, announces the change and then sets the marker on the
// series' first cell. A result of 0 does not prove that the link changed, since an image without a
// patient plane also ends with 0.
int link_by_attribute_dialog_class::shared_step(int32_t uid, int32_t redraw) {
    static const char name[] = "link_by_attribute_dialog_class::shared_step";
    int32_t screen = -1;
    widget_image_ref cell;
    if (verified_cell(name, ": problems verifying widget image", uid, screen, cell) != 0) return -1;
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": cannot find displayed associated image" << norva_log_eol;
        return -1;
    }
    // Tested before the toggle, so that a series whose clicked image has no position in patient
    // space is left as it was.
    if (!has_patient_plane(name, image)) return 0;
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    widget_series_ref series;
    if (cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return -1;
    }
    widget_series_ref reference;
    if (toggle_series_link_over_screens(name, screen, series, reference) != 0) return -1;
    widget_image_ref first_cell;
    // The cell at position 0 stands for the series: the marker goes there and its uid goes into
    // the message, whichever cell was clicked.
    if (series->get_image_widget_by_val(first_cell, 0) != 0 || !first_cell) {
        norva_log_error() << name << ": could not get image widget by val" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": series " << (series->is_linked() == 1 ? "linked" : "unlinked") << " at cell "
                      << first_cell->get_uid() << norva_log_eol;
    // Sent after the toggle, so a receiver that looks at the series finds the new state. The
    // second word is 1 here and 0 from the series link tool, which also sends the clicked uid
    // rather than the first cell's.
    send_message_words(series_link_changed_message, {first_cell->get_uid(), 1});
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    // A cell without a canvas is no error: the link stands and there is just no marker to show or
    // hide.
    if (first_cell->get_image_display_widget(canvas) == 0 && canvas) {
        if (series->is_linked() == 1)
            canvas->canvas_show_marker(LINK_MARKER);
        else
            canvas->canvas_hide_marker(LINK_MARKER);
        if (redraw == 1) force_widget_redraw(canvas.get());
    }
    return 0;
}

int link_by_slice_position_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "link_by_slice_position_wizard_class::specific_apply";
    if (!context) return 0;
    // shared_step starts from a cell uid, so each series is entered through its first cell. A
    // series with no first cell ends the replay with -1, whereas the result of shared_step is not
    // looked at, so a series it turns down does not stop the rest.
    for (const widget_series_ref& series : context->widget_series) {
        widget_image_ref first;
        if (!series || series->get_image_widget_by_val(first, 0) != 0 || !first) {
            norva_log_error() << name << ": could not get image widget by val" << norva_log_eol;
            return -1;
        }
        link_by_attribute_dialog_class::shared_step(first->get_uid(), 0);
    }
    return 0;
}

// ---- the series link tool

int series_link_dialog_class::register_wizard_actions() {
    return register_click_action("link_series", 1545, SERIES_LINK_MODE, 1,
                                 [] { return wizard_change_ref(new link_series_wizard_class); });
}

int series_link_dialog_class::image_left_up(int32_t, int32_t, int32_t cell) {
    shared_step(cell, 1);
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1) master->record_action(new link_series_wizard_class, 0);
    return 1;
}

// Much like the step of the slice position tool, but it asks for access first and needs no patient
// plane. It also takes the link state and the marked cell from the reference series, so that for a
// study over several screens the marker sits on the group's first screen.
int series_link_dialog_class::shared_step(int32_t uid, int32_t interactive) {
    static const char name[] = "series_link_dialog_class::shared_step";
    static access_control_class access;
    // Asked before the cell is even looked up, so a refused image leaves links, markers and
    // messages alone. The access object is static: it is made on the first call and kept for later
    // ones.
    if (access.check_image_specific_access(SERIES_LINK_MODE, uid, nullptr) != 1) {
        norva_log_debug() << name << ": no access to link this image " << uid << norva_log_eol;
        return -1;
    }
    int32_t screen = -1;
    widget_image_ref cell;
    if (verified_cell(name, ": problems verifying widget image", uid, screen, cell) != 0) return -1;
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    widget_series_ref series;
    if (cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return -1;
    }
    widget_series_ref reference;
    if (toggle_series_link_over_screens(name, screen, series, reference) != 0) return -1;
    widget_image_ref marked;
    if (reference->get_image_widget_by_val(marked, 0) != 0 || !marked) {
        norva_log_error() << name << ": could not get image widget by val" << norva_log_eol;
        return -1;
    }
    // Read after the toggle, so this is the new state; the marker below follows it.
    const bool linked = reference->get_link_selection() == 1;
    norva_log_debug() << name << ": series " << (linked ? "linked" : "unlinked") << " at cell " << marked->get_uid()
                      << norva_log_eol;
    send_message_words(series_link_changed_message, {uid, 0});
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (marked->get_image_display_widget(canvas) == 0 && canvas) {
        if (linked)
            canvas->canvas_show_marker(LINK_MARKER);
        else
            canvas->canvas_hide_marker(LINK_MARKER);
        // Only a click redraws at once; a replay passes 0 and leaves the canvas with its marker
        // changed but no forced redraw.
        if (interactive == 1) force_widget_redraw(canvas.get());
    }
    return 0;
}

int link_series_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "link_series_wizard_class::specific_apply";
    if (!context) return 0;
    int result = 0;
    for (const widget_series_ref& series : context->widget_series) {
        widget_image_ref first;
        if (!series || series->get_image_widget_by_val(first, 0) != 0 || !first) {
            norva_log_error() << name << ": could not get image widget by val" << norva_log_eol;
            // Leaving the loop keeps the links already toggled for earlier series and reports -1
            // for the step as a whole.
            result = -1;
            break;
        }
        series_link_dialog_class::shared_step(first->get_uid(), 0);
    }
    return result;
}

// ---- multiphasic splitting

int multiphasic_splitting_dialog_class::register_wizard_actions() {
    return register_click_action("multiphasic_splitting", 5004, MULTIPHASIC_SPLITTING_MODE, 3,
                                 [] { return wizard_change_ref(new multiphasic_splitting_wizard_class); });
}

// The core shared by click and replay. The series' first image speaks for all of it: if that one
// has no patient plane, the series stays whole and the result is 0, the same as after a split.
int multiphasic_splitting_dialog_class::split_step(const series_tree_ref& series) {
    static const char name[] = "multiphasic_splitting_dialog_class::split_step";
    image_tree_ref first;
    if (!series || series->get_first_image(first) != 0 || !first) {
        norva_log_error() << name << ": cannot get_first_image" << norva_log_eol;
        return -1;
    }
    if (!has_patient_plane(name, first)) return 0;
    if (series->perform_multiphasic_splitting() != 0) {
        norva_log_error() << name << ": could not perform_multiphasic_splitting" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Splits the clicked cell's series, sets up the display again and only then records the step. Each
// failure returns -1 on the spot, so a split or redisplay that fails is never recorded.
int multiphasic_splitting_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "multiphasic_splitting_dialog_class::image_left_up";
    int32_t screen = -1;
    widget_image_ref found;
    if (verified_cell(name, ": problems verifying widget image", cell, screen, found) != 0) return -1;
    widget_series_ref series_cell;
    if (found->get_widget_series_parent(series_cell) != 0 || !series_cell) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (series_cell->get_associated_series(series) != 0 || !series) {
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
        return -1;
    }
    if (split_step(series) != 0) {
        norva_log_error() << name << ": error splitting series" << norva_log_eol;
        return -1;
    }
    // The split works on the series tree and not on the cells, so the current patient has to be
    // set up and shown again before the screens can reflect it.
    screen_format_engine_base_class* engine = format_engine();
    if (!engine || engine->setup_and_redisplay_current_patient(1, 1) != 0) {
        norva_log_error() << name << ": could not setup_and_redisplay_current_patient" << norva_log_eol;
        return -1;
    }
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1) master->record_action(new multiphasic_splitting_wizard_class, 0);
    return 0;
}

// For each series of the context this first pages its study to the series and then splits it.
// Trouble with paging does not stop the split, but a series that cannot be found or split ends the
// loop.
int multiphasic_splitting_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "multiphasic_splitting_wizard_class::specific_apply";
    int result = 0;
    for (size_t i = 0; context && i < context->widget_series.size() && result == 0; ++i) {
        const widget_series_ref& series_cell = context->widget_series[i];
        series_tree_ref series;
        if (!series_cell || series_cell->get_associated_series(series) != 0 || !series) {
            norva_log_error() << name << ": could not get associated series" << norva_log_eol;
            result = -1;
            break;
        }
        widget_study_ref study;
        if (get_widget_study_parent(series_cell, study) != 0 || !study) {
            norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        } else if (const study_view_ref& view = study->get_study_view()) {
            // The position is looked up before the split, while the view still has the series as
            // it was. Success is 1 for this lookup, unlike the 0 of most calls around it.
            int32_t position = 0;
            navigate_controller_interface* navigator = the_navigate_controller().get();
            if (view->get_series_element_position_by_tree(series.get(), position) == 1 && navigator)
                navigator->page_study_to_position(study, position, PAGE_STUDY_MODE);
        }
        if (multiphasic_splitting_dialog_class::split_step(series) != 0) {
            norva_log_error() << name << ": error splitting series" << norva_log_eol;
            result = -1;
        }
    }
    // Errors leave the loop and not the method, so the wizard master gets its cleanup after a
    // failed replay too.
    if (wizard_master_base_class* master = the_wizard_master()) master->cleanup_after_wizard();
    return result;
}

// ---- the demographics notice

demographics_notice_dialog_class::demographics_notice_dialog_class() {
    add_message_handler(display_study_for_screen_message, [this](shell_word* words, int count) {
        // Word 0 is the screen and word 2 the study number. A message of one or two words means
        // study 0, and one without words shows nothing, yet still answers 1.
        if (words && count >= 1) display_study(static_cast<int32_t>(words[0]), count >= 3 ? static_cast<int32_t>(words[2]) : 0);
        return port::win::LRESULT(1);
    });
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) {
        // Once the list is emptied, a study met before can bring up its warning again.
        warned_studies_.clear();
        return port::win::LRESULT(1);
    });
}

// Notes each study the first time it is shown and, if its status letter calls for it, puts up a
// warning box. The result is 0 whether or not a box appeared; -1 means there was no controller or
// no study on the screen.
int demographics_notice_dialog_class::display_study(int32_t screen, int32_t study_number) {
    static const char name[] = "controller_mode_dialog_class::display_study";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    bool may_warn = false;
    // For a study spread over several screens one of them is picked to carry the box: in the
    // two-screen mode the even one, so screen 2 may warn and screen 3 may not, and in the
    // all-screens mode screen 0. In an unknown mode no screen warns.
    switch (controller->get_study_mode()) {
        case STUDY_MODE_ONE_SCREEN: may_warn = true; break;
        case STUDY_MODE_TWO_SCREENS: may_warn = screen % 2 == 0; break;
        case STUDY_MODE_ALL_SCREENS: may_warn = screen == 0; break;
        default: break;
    }
    study_tree_ref study;
    if (controller->get_study(screen, study_number, study) != 0 || !study) {
        norva_log_debug() << name << " no qdz study on this screen " << norva_log_eol;
        return -1;
    }
    const long ref = study->get_study_ref();
    if (std::find(warned_studies_.begin(), warned_studies_.end(), ref) != warned_studies_.end()) return 0;
    // Met first where it may not warn, the study is never warned about.
    warned_studies_.push_back(ref);
    // The letter is read only on this first meeting. A study noted with another letter that later
    // turns to F or X brings up no box until the list has been cleared.
    const norva_string_class letter = study->get_status_letter();
    const bool unverified = letter == "F", inconsistent = letter == "X";
    if (!may_warn || !(unverified || inconsistent)) return 0;
    norva_string_class title, message, ok;
    display_load_string(288, title);
    // One of two texts is chosen: 1976 for the letter F, 1977 for X. Any other letter has already
    // returned above.
    display_load_string(unverified ? 1976 : 1977, message);
    display_load_string(402, ok);
    box_.show(screen, MESSAGE_ICON_WARNING, ok.c_str(), "", message.c_str(), title.c_str());
    return 0;
}
