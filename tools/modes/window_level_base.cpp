/*
 * Turns pointer movement into window width and centre for the images of a study, and also inverts,
 * restores and records window levels. perform_window_level must come first: it fills the lists,
 * works out the pixel value range and picks the image whose limits steer the drag. Each mouse move
 * then becomes two ratios, which are corrected against that image and passed on for the screen's
 * images. Two lists are kept apart: the visible cells, which get repainted, and the images, whose
 * values change. Changes to image lists are bracketed as one undo action by a small scope object.
 */
#include "tools/modes/window_level_base.h"
#include "shell/seam/message_router.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/undo_redo_controller.h"
#include "imaging/presentation/presentation_curve.h"
#include "port/ui/ui.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_master_base.h"

namespace {
// The DICOM SOP class UID of CT Image Storage. It is compared whole, so Enhanced CT, which has a
// longer UID, does not match.
const char k_ct_storage[] = "1.2.840.10008.5.1.4.1.1.2";

// Keeps a ratio strictly between 0 and 1: 0 becomes 0.0001 and 1 becomes 0.9999. The first test is
// written negated so that NaN, which fails each comparison, also ends at 0.0001.
float clamped_ratio(float r) {
    if (!(r > 0.0001f)) return 0.0001f;
    if (r >= 1.0f) return 0.9999f;
    return r;
}

// Brackets a list's changes as one undo action.
class undo_action {
public:
    undo_action() : undo_(the_undo_controller()) {
        if (undo_) undo_->begin_action();
    }
    // Ends the action on every way out of the scope, early returns included, and on the same
    // controller that began it.
    ~undo_action() {
        if (undo_) undo_->end_action();
    }

private:
    undo_redo_controller_class* undo_;
};

}  // namespace

image_tree_ref window_level_base_class::image_of(const widget_base_ref& base) {
    image_tree_ref image;
    // The cast gives null for an empty reference as well as for a cell that is no image cell; both
    // return an empty image.
    if (const auto* cell = dynamic_cast<const widget_image_class*>(base.get())) cell->get_associated_image(image);
    return image;
}

// Looks only at the front of the visible list. The caller passes two texts so that the log tells a
// missing cell from a cell without an image.
image_tree_ref window_level_base_class::first_visible_image(const char* name, const char* no_cell,
                                                            const char* no_image) const {
    if (visible_image_list.empty() || !dynamic_cast<widget_image_class*>(visible_image_list.front().get())) {
        norva_log_error() << name << no_cell << norva_log_eol;
        return image_tree_ref();
    }
    const image_tree_ref image = image_of(visible_image_list.front());
    if (!image) norva_log_error() << name << no_image << norva_log_eol;
    return image;
}

int window_level_base_class::check_screens(const char* name, int32_t pointer, int32_t study_screen) {
    // The study's screen is checked before pointer_screen is assigned, so a bad study screen
    // leaves the member as it was.
    if (check_for_valid_screen_number(study_screen) != 0) {
        norva_log_error() << name << ": Invalid screen number " << study_screen << norva_log_eol;
        return -1;
    }
    pointer_screen = pointer;
    if (check_for_valid_screen_number(pointer_screen) != 0) {
        norva_log_error() << name << ": Invalid screen number " << pointer_screen << norva_log_eol;
        return -1;
    }
    return 0;
}

window_level_base_class* the_window_level() {
    // Null when the companion is absent or is of another type, so callers have to test the result.
    return dynamic_cast<window_level_base_class*>(get_controller_companions().window_level.get());
}

window_level_base_class::~window_level_base_class() {
    norva_log_debug() << "window_level_base_class::~window_level_base_class" << ": destructing" << norva_log_eol;
    pointer_image.release();
    clear_lists();
}

int window_level_base_class::check_for_valid_screen_number(int32_t screen) {
    // Screens are numbered 0 to 4, both ends included.
    if (screen >= 0 && screen <= 4) return 0;
    norva_log_error() << "window_level_base_class::check_for_valid_screen_number" << ": Invalid screen number "
                      << norva_log_eol;
    return -1;
}

void window_level_base_class::add_screen_images(const widget_list& list) {
    // Appends to what is there; a new operation has to call clear_lists first or it would also act
    // on the last one's cells.
    visible_image_list.insert(visible_image_list.end(), list.begin(), list.end());
}

void window_level_base_class::add_qdz_images(const series_image_list& list) {
    qdz_image_list.insert(qdz_image_list.end(), list.begin(), list.end());
}

void window_level_base_class::clear_lists() {
    visible_image_list.clear();
    qdz_image_list.clear();
}

// Converts stored pixel limits to a range after slope and intercept. Limits 0 to 4095 with slope 1
// and intercept -1024 give width 4096 and bottom -1024, so low is -1024 and high is 4096 - 1024 +
// 2 = 3074. Reversed limits give no range, and low and high are then left untouched.
bool window_level_base_class::dynamic_range_of(int32_t smallest, int32_t largest, float slope, float intercept,
                                               bool ct, int32_t& low, int32_t& high) {
    if (largest < smallest) return false;
    // Done in double, since the difference of two int32 limits can overflow an int32.
    double width = (static_cast<double>(largest) - smallest + 1) * slope;
    double bottom = smallest * static_cast<double>(slope) + intercept;
    // CT values are cut off below -2048, and the width shrinks by the same amount so that the top
    // stays put. With limits 0 to 4095, slope 1 and intercept -3000, bottom rises by 952, width
    // falls from 4096 to 3144 and the top is 1098 either way.
    if (ct && bottom < -2048) {
        width -= -2048 - bottom;
        bottom = -2048;
    }
    const double top = width + bottom + 2;
    // Must come before the casts: converting a double that does not fit an int32 is undefined
    // behaviour.
    if (!std::isfinite(bottom) || !std::isfinite(top) || bottom < INT32_MIN || bottom > INT32_MAX ||
        top < INT32_MIN || top > INT32_MAX)
        return false;
    low = static_cast<int32_t>(bottom);
    high = static_cast<int32_t>(top);
    return true;
}

void window_level_base_class::set_dynamic_range(int32_t low, int32_t high) {
    dynamic_range_low = low;
    dynamic_range_high = high;
    dynamic_range_set = 1;
}

int window_level_base_class::read_image_area(int32_t screen) {
    image_controller_class* controller = the_image_controller();
    // Without a controller the four area members keep their last values.
    if (!controller) return -1;
    // A screen without its screen widget still gives the screen's whole
    // rectangle.
    return controller->get_image_area(screen, image_area_left, image_area_top, image_area_width, image_area_height);
}

// Prepares a drag: lists, pointer position and indicator first, then the value range and the
// steering image. Empty lists are logged but do not stop it.
int window_level_base_class::perform_window_level(int32_t pointer, int32_t study_screen,
                                                  const widget_list& screen_images, const series_image_list& images,
                                                  widget_image_ref clicked) {
    static const char name[] = "window_level_base_class::perform_window_level";
    if (check_screens(name, pointer, study_screen) != 0) return -1;
    clear_lists();
    if (screen_images.empty() || images.empty())
        norva_log_error() << name << ": trying to window level, no images given though." << norva_log_eol;
    add_screen_images(screen_images);
    add_qdz_images(images);
    if (set_initial_pointer_position(pointer_screen) != 0) {
        norva_log_error() << name << ": Could not set initial cursor position" << norva_log_eol;
        return -1;
    }
    if (set_window_level_indicator(study_screen) != 0) {
        norva_log_error() << name << ": Could not set window level indicator" << norva_log_eol;
        return -1;
    }
    // The front of an empty vector may not be read, so an empty list gives an empty reference,
    // which the steps below test for.
    const image_tree_ref first = images.empty() ? image_tree_ref() : images.front();
    series_tree_ref series;
    if (first) {
        study_tree_ref study;
        if (get_series_parent(first, series) != 0 || get_study_parent(series, study) != 0) {
            norva_log_error() << name << ":couldn't get first series " << norva_log_eol;
            return 0;
        }
        modality = series->get_series_modality();
        body_part = study->get_study_body_part();
    }
    // An image without its record gives no dynamic range.
    user_modality_class* settings = get_controller_companions().user_modality.get();
    presentation_lut_class* record = first ? first->get_presentation_lut().get() : nullptr;
    int32_t low = 0, high = 0;
    const char* sop = first ? first->get_image_sop_class_uid() : nullptr;
    // The null tests stand before the calls that use the pointers, and low and high hold a range
    // only if dynamic_range_of, the last condition, succeeds. In each other case a range left from
    // an earlier drag is cleared.
    if (settings && series && record && settings->window_level_with_dynamic_range(modality, body_part) == 1 &&
        dynamic_range_of(series->get_min_pixel_value(), series->get_max_pixel_value(), record->rescale_slope,
                         record->rescale_intercept, sop && std::strcmp(sop, k_ct_storage) == 0, low, high))
        set_dynamic_range(low, high);
    else
        clear_dynamic_range();
    image_tree_ref chosen;
    if (clicked) clicked->get_associated_image(chosen);
    // The clicked cell's image steers the drag; without one, the first image of the list does.
    // With neither, pointer_image is empty and the ratios are used uncorrected.
    if (!chosen && !qdz_image_list.empty()) chosen = qdz_image_list.front();
    pointer_image = chosen;
    return 0;
}

int window_level_base_class::process_window_level_mouse_move_event(int32_t screen, int32_t x, int32_t y,
                                                                   widget_image_ref cell) {
    static const char name[] = "window_level_base_class::process_window_level_mouse_move_event";
    read_image_area(screen);
    int32_t cx = 0, cy = 0;
    // With a cell, x and y count from the cell's corner; its position is added because the ratios
    // are taken over the whole image area. A pointer at 30 in a cell placed at 500 becomes 530.
    if (cell && cell->get_position(cx, cy) == 0) {
        x += cx;
        y += cy;
    }
    // Only noted in the log: the move is still applied, to the screen it came from.
    if (screen != pointer_screen) {
        norva_log_debug() << name << ": warped off pointer screen" << norva_log_eol;
        norva_log_debug() << name << ": pointer_screen is " << pointer_screen << norva_log_eol;
    }
    set_ratios_from_position(x, y, fine_mode);
    norva_log_debug() << name << ": width ratio and center ratio " << width_ratio << ", " << center_ratio
                      << norva_log_eol;
    set_window_level_for_screen_image_list(screen, center_ratio, width_ratio);
    return 0;
}

// Maps the pointer to a width ratio across and a centre ratio upwards. In an area at 0, 0 of 1000
// x 1000, the point 250, 250 gives width 0.25 and centre 0.75, because y grows downwards and is
// turned round.
void window_level_base_class::set_ratios_from_position(int32_t x, int32_t y, int32_t fine) {
    // An empty area leaves the ratios as they are.
    if (image_area_width <= 0 || image_area_height <= 0) return;
    const float w = static_cast<float>((static_cast<double>(x) - image_area_left) / image_area_width);
    const float c = static_cast<float>(1.0 - (static_cast<double>(y) - image_area_top) / image_area_height);
    if (fine) {
        // In fine mode the middle of the area gives the base ratio and the factor scales the
        // distance from it. With factor 0.2 and base 0.4, a pointer at 0.75 gives 0.25 * 0.2 + 0.4
        // = 0.45.
        width_ratio = (w - 0.5f) * fine_factor + fine_base_width_ratio;
        center_ratio = (c - 0.5f) * fine_factor + fine_base_center_ratio;
    } else {
        width_ratio = w;
        center_ratio = c;
    }
    width_ratio = clamped_ratio(width_ratio);
    center_ratio = clamped_ratio(center_ratio);
    manipulate_ratios_accounting_for_win_level_min_max();
    // Uses the corrected ratios, so it has to stay after the call above. For a range of -1024 to
    // 3074, r is 4099, and a centre ratio of 0.5 gives 2049.5 - 1024 = 1025.5. The sum is done in
    // float so that a wide range cannot overflow.
    const float r = static_cast<float>(dynamic_range_high) - static_cast<float>(dynamic_range_low) + 1.0f;
    absolute_width = r * width_ratio;
    absolute_center = r * center_ratio + static_cast<float>(dynamic_range_low);
}

// Sends the ratios through the steering image's record and reads them back as the record sees
// them. This writes the record's window width and centre, so it changes that image and is no mere
// query.
void window_level_base_class::manipulate_ratios_accounting_for_win_level_min_max() {
    if (!pointer_image) return;
    presentation_lut_class* record = pointer_image->get_presentation_lut().get();
    displayable_image_attributes* attributes = pointer_image->get_displayable_image_attributes().get();
    int32_t lo = 0, hi = 0;
    if (!record || !attributes || attributes->get_value_range(lo, hi) != 0) return;
    const double span = static_cast<double>(hi) - lo;
    // For values 0 to 4000, ratios of 0.25 and 0.5 become width 1000 and centre 2000; fractions
    // are cut off.
    const int32_t width = static_cast<int32_t>(lo + width_ratio * span);
    const int32_t centre = static_cast<int32_t>(lo + center_ratio * span);
    record->window_width = width;
    record->window_center = centre;
    float c = 0, w = 0;
    // If the record gives no finite fractions, the pointer's own ratios stay in force.
    if (record->get_frac_wl(c, w) != 0 || !std::isfinite(c) || !std::isfinite(w)) {
        norva_log_error() << "window_level_base_class::manipulate_ratios_accounting_for_win_level_min_max"
                          << ":strange couldn't get fractional values from absolute WW:" << width << " WC: " << centre
                          << norva_log_eol;
    } else {
        center_ratio = c;
        width_ratio = w;
    }
    // Clamped again because the fractions read back replace the ratios clamped earlier.
    width_ratio = clamped_ratio(width_ratio);
    center_ratio = clamped_ratio(center_ratio);
}

// Inverts the images it is given directly and keeps only the visible cells in a list, for the
// repaint. The image list stays empty throughout.
int window_level_base_class::perform_invert(int32_t pointer, int32_t study_screen, const widget_list& screen_images,
                                            const series_image_list& images) {
    static const char name[] = "window_level_base_class::perform_invert";
    if (check_screens(name, pointer, study_screen) != 0) return -1;
    clear_lists();
    if (screen_images.empty() || images.empty())
        norva_log_error() << name << ": trying to invert, no images given though." << norva_log_eol;
    add_screen_images(screen_images);
    {
        // The inner block ends the undo action before the repaint, so only the inversions fall
        // inside it.
        undo_action action;
        for (const image_tree_ref& image : images)
            if (image) image->toggle_presentation_lut();
    }
    if (redraw_list() != 0) {
        norva_log_error() << name << ": could not redraw visible image list" << norva_log_eol;
        return -1;
    }
    if (set_window_level_indicator(study_screen) != 0) {
        norva_log_error() << name << ": Could not set window level indicator" << norva_log_eol;
        return -1;
    }
    clear_lists();
    return 0;
}

// Runs visit on the visible cells in order and stops with -1 at the first one without an image;
// the cells before it have been visited by then.
int window_level_base_class::each_visible_image(
    const char* name, const std::function<void(widget_image_class*, image_tree_class&)>& visit) {
    // Every cell repainted, then one picture to the display.
    port::present_batch batch;
    for (const widget_base_ref& base : visible_image_list) {
        const image_tree_ref image = image_of(base);
        if (!image) {
            norva_log_error() << name << ": Can't get associated image" << norva_log_eol;
            return -1;
        }
        // The static cast is sound because image_of returns an image only for a
        // widget_image_class.
        visit(static_cast<widget_image_class*>(base.get()), *image);
    }
    return 0;
}

// Copies the window level held in each image's display attributes into its presentation record,
// then repaints the cell. An image lacking either is skipped and does not stop the others.
int window_level_base_class::reset_list_to_current_window_level() {
    static const char name[] = "window_level_base_class::reset_list_to_current_window_level";
    return each_visible_image(name, [this](widget_image_class* cell, image_tree_class& image) {
        presentation_lut_class* record = image.get_presentation_lut().get();
        displayable_image_attributes* attributes = image.get_displayable_image_attributes().get();
        if (!record || !attributes) {
            norva_log_error() << name << ": image without presentation record, skipped" << norva_log_eol;
            return;
        }
        // The attributes hold the level either as fractions or as absolute values, and this flag
        // tells which pair counts.
        if (attributes->get_apply_fractions()) {
            record->set_frac_wl(attributes->get_centre_fraction(), attributes->get_width_fraction());
        } else {
            record->window_center = attributes->get_window_center();
            record->window_width = attributes->get_window_width();
        }
        image.check_attribute_changed_enum_for_window_level();
        refresh_screen_image(cell);
    });
}

namespace {
// Puts back the initial centre and width and the stored inversion. The changed flags are cleared
// last, so they end at 0 whatever the two calls before did to them. Images without attributes are
// passed over.
void restore_stored_window_level(const series_image_list& images) {
    for (const image_tree_ref& image : images) {
        displayable_image_attributes* attributes = image ? image->get_displayable_image_attributes().get() : nullptr;
        if (!attributes) continue;
        image->apply_window_level(attributes->get_initial_window_center(), attributes->get_initial_window_width());
        image->apply_presentation_lut(attributes->get_stored_inverted());
        image->set_window_level_changed(0);
        if (shared_info_class* shared = image->get_shared_info().get()) shared->window_level_changed = 0;
    }
}
}  // namespace

int window_level_base_class::restore_list_to_stored_window_level() {
    restore_stored_window_level(qdz_image_list);
    return 0;
}

int window_level_base_class::reset_window_level_of_list() {
    // Same restore as above but over the reset list, so a study can be reset without disturbing
    // the lists of a drag.
    restore_stored_window_level(reset_image_list);
    return 0;
}

int window_level_base_class::apply_ratios_to_list(float centre_ratio, float ratio_width) {
    undo_action action;
    // Works on the image list, so images of the study that are not on screen change too.
    for (const image_tree_ref& image : qdz_image_list)
        if (image) image->set_window_level_for_ratio_image(centre_ratio, ratio_width);
    return 0;
}

int window_level_base_class::apply_absolute_window_level_to_list(int32_t centre, int32_t width, int32_t use_exponent,
                                                                 float exponent, float old_way_alpha,
                                                                 int32_t use_curve) {
    // update_window_level_absolute_for_list opens no action itself; this bracket is what makes the
    // list one undo step.
    undo_action action;
    return update_window_level_absolute_for_list(qdz_image_list, centre, width, use_exponent, exponent, old_way_alpha,
                                                 use_curve);
}

// Sets centre and width on each image, then its curve: use_curve 0 means linear, otherwise
// use_exponent chooses between the exponent and old_way_alpha. The parameter not chosen is
// ignored.
int window_level_base_class::update_window_level_absolute_for_list(const series_image_list& list, int32_t centre,
                                                                   int32_t width, int32_t use_exponent,
                                                                   float exponent, float old_way_alpha,
                                                                   int32_t use_curve) {
    static const char name[] = "window_level_base_class::update_window_level_absolute_for_list";
    for (const image_tree_ref& image : list) {
        if (!image) continue;
        image->apply_window_level(centre, width);
        // A linear window keeps the curve the station set the image up
        // with: it pairs with the screens' response, so a bare linear stage
        // would bend the greys.
        const presentation_lut_class* initial = image->get_initial_presentation_lut().get();
        if (use_curve == 0 && initial && initial->presentation_lut) {
            if (presentation_lut_class* record = image->get_presentation_lut().get()) {
                record->set_presentation_lut(initial->presentation_lut);
                // Leaves the image with its initial curve. Without a record to put it in, the code
                // falls through and builds a linear stage instead.
                continue;
            }
        }
        // A new stage for each image, so that images do not share one curve object.
        norva_ref_ptr<dicom_presentation_lut_class> stage(new dicom_presentation_lut_class(255.0, 255.0));
        if (use_curve == 0) {
            // An exponent of 1 is the straight line.
            stage->set_video_lut_type_exponent_parameter(1.0);
            norva_log_debug() << name << ": dicom lut linear" << norva_log_eol;
        } else if (use_exponent) {
            stage->set_video_lut_type_exponent_parameter(exponent);
            norva_log_debug() << name << ": dicom lut exponent setup" << norva_log_eol;
        } else {
            stage->set_video_lut_type_display_old_way(old_way_alpha);
            norva_log_debug() << name << ": dicom lut old way setup" << norva_log_eol;
        }
        // An image without a record takes the curve through its own setter.
        if (presentation_lut_class* record = image->get_presentation_lut().get())
            record->set_presentation_lut(stage);
        else
            image->set_user_presentation_lut(stage);
    }
    return 0;
}

// Adds a window level step while a wizard is being recorded, and returns 0 without doing anything
// otherwise. The values come from the first visible image, so the visible list must still be
// filled when this is called.
int window_level_base_class::wizard_recording_step() {
    static const char name[] = "window_level_base_class::wizard_recording_step";
    wizard_master_base_class* master = the_wizard_master();
    if (!master || master->recording_flag != 1) return 0;
    const image_tree_ref image =
        first_visible_image(name, ": could not get widget image", ": could not get dicom tree image");
    if (!image) return -1;
    displayable_image_attributes* attributes = image->get_displayable_image_attributes().get();
    if (!attributes) {
        norva_log_error() << name << ": could not get displayable image attributes" << norva_log_eol;
        return -1;
    }
    master->record_action(new window_level_wizard_class(attributes->get_window_width(), attributes->get_window_center()),
                          0);
    return 0;
}

// --- the step ---------------------------------------------------------------------------------

window_level_wizard_class::window_level_wizard_class(int32_t width, int32_t centre) {
    // Slot 0 is the width and slot 1 the centre; specific_apply reads them back by these
    // positions, so both must change together.
    parameters[0].set_integer(width);
    parameters[1].set_integer(centre);
}

int window_level_wizard_class::specific_apply(wizard_object_lists_ref context) {
    const int32_t width = parameters[0].integer_value, centre = parameters[1].integer_value;
    long study_ref = 0;
    if (context) {
        // apply_window_level takes the centre first, the reverse of the slot order.
        for (const image_tree_ref& image : context->images)
            if (image) image->apply_window_level(centre, width);
        if (!context->studies.empty() && context->studies.front())
            study_ref = context->studies.front()->get_study_ref();
    }
    // Sent after the images have changed, and also without a context or study, in which case the
    // study ref is 0.
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), 63});
    return 0;
}
