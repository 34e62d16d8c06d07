/*
 * Sets, resets and roams the magnification of images shown in cells. A click or a given level
 * becomes a level plus a centre in original image pixels, which is written to the images in the
 * global scope (image, series or study) and then brought to the cells' canvases. Roaming runs
 * beside this: perform_magnify_motion starts a display_motion_class and feeds it pointer
 * positions, and reset_magnify_mode_from_motion copies the final centre to the series in scope and
 * clears it. Both objects are controller companions, made through the factories that
 * install_magnify_controller stores.
 */
#include "tools/modes/magnify_controller.h"

#include <cmath>
#include <cstdlib>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/widget_screen.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

namespace wk = qdz_well_known;

// Nothing is built here: the two lambdas are stored, and each call of one makes a fresh object.
// The accessors below read the companions, not these factories.
void install_magnify_controller() {
    controller_factories& f = get_controller_factories();
    f.magnify_controller = [] { return controller_companion_ref(new magnify_controller_class); };
    f.display_motion = [] { return controller_companion_ref(new display_motion_class); };
}

// The cast gives null when the slot is empty or holds another type, so the callers in this file
// test the pointer before using it.
magnify_controller_class* the_magnify_controller() {
    return dynamic_cast<magnify_controller_class*>(get_controller_companions().magnify_controller.get());
}

display_motion_class* the_display_motion() {
    return dynamic_cast<display_motion_class*>(get_controller_companions().display_motion.get());
}

// A null cell, or one without a layout, counts as the normal kind, so callers need no test of
// their own. The conditional may yield a temporary, and binding it to the const reference keeps it
// alive until the function returns.
int32_t cell_format_kind(const widget_image_ref& cell) {
    const screen_layout_ref& layout = cell ? cell->get_screen_layout() : screen_layout_ref();
    return layout ? layout->special_kind : SCREEN_FORMAT_KIND_NORMAL;
}

namespace {

// Cells of these two kinds may be roamed without being magnified. perform_magnify_motion and
// create_display_motion let them past their magnification checks, and
// reset_magnify_mode_from_motion does not redisplay them.
bool extended_kind(const widget_image_ref& cell) {
    const int32_t kind = cell_format_kind(cell);
    return kind == SCREEN_FORMAT_KIND_PIXEL || kind == SCREEN_FORMAT_KIND_TRUE;
}

// The cell's image, its screen format and the image's displayable for it,
// each failure logged under name with the texts the callers share.
int cell_displayable(const char* name, const widget_image_ref& cell, image_tree_ref& image, int32_t& format,
                     norva_ref_ptr<displayable_image_class>& displayable, const char* no_format,
                     const char* no_displayable) {
    // The lookups depend on each other: the image comes from the cell, and the displayable needs
    // both the image and the format. On -1 the out arguments may be partly filled, for example an
    // image without a displayable, so callers must not use them then.
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    if (cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << no_format << norva_log_eol;
        return -1;
    }
    if (image->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
        norva_log_error() << name << no_displayable << norva_log_eol;
        return -1;
    }
    return 0;
}

// A null canvas counts as a failure even when the call itself returned 0, so after a 0 from here
// the canvas can be dereferenced without another test.
int cell_canvas(const char* name, const widget_image_ref& cell, norva_ref_ptr<NTnorvaImageCanvas>& canvas) {
    if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Lists hold base widgets, so an entry that is not an image widget comes out null. Whoever uses
// the result must test it; in perform_magnify_select, cell_canvas does that.
widget_image_ref as_cell(const widget_base_ref& base) { return widget_image_ref(dynamic_cast<widget_image_class*>(base.get())); }

// The series of the clicked cell's study, the study scope's three lookups,
// each logged and passed over.
void study_scope_series(const char* name, image_controller_class& controller, const widget_image_ref& cell,
                        std::vector<series_tree_ref>& series) {
    widget_list series_widgets;
    if (controller.gather_widget_series_in_study(cell, series_widgets, 0, 1) != 0)
        norva_log_error() << name << ": could not gather all widget series in study" << norva_log_eol;
    study_tree_ref study;
    // Without a study the list stays as it was passed in. The callers pass an empty one, and
    // magnify_series_list returns 0 for an empty list, so they carry on with no series changed.
    if (get_associated_study_grandparent(cell, study) != 0 || !study) {
        norva_log_error() << name << ": could not gather associated study " << norva_log_eol;
        return;
    }
    if (study->gather_all_series(series) != 0)
        norva_log_error() << name << ": could not gather all_series_list in associated study " << norva_log_eol;
}

int demographics_state(image_controller_class& controller, int32_t screen, int32_t& shown) {
    // Zeroed before the read, so that shown has a defined value even when the state lookup fails.
    shown = 0;
    return controller.get_state(STATE_DEMOGRAPHICS_SHOWN, screen, &shown);
}

}  // namespace

// --- levels ---------------------------------------------------------------------------------

int magnify_controller_class::calculate_current_magnification_level(int32_t button, const widget_image_ref& cell,
                                                                    float& level, int32_t& at_limit) {
    // Works out the level that one click leads to: button 1 multiplies the current level by the
    // displayable's step, button 2 divides by it. It is not a pure query, because reducing far
    // enough writes to the displayable and to the image.
    static const char name[] = "magnify_controller_class::calculate_current_magnification_level";
    image_tree_ref image;
    int32_t format = 0;
    norva_ref_ptr<displayable_image_class> d;
    if (cell_displayable(name, cell, image, format, d, ": could not get widget screen format",
                         ": could not get displayable by screen format") != 0)
        return -1;
    float minimum = 0.0f, current = 0.0f, increment = 0.0f;
    if (d->get_minimum_magnification_level(minimum) != 0) {
        norva_log_error() << name << ": could not get minimum magnification level" << norva_log_eol;
        return -1;
    }
    if (d->get_current_magnification_level(current) != 0) {
        norva_log_error() << name << ": could not get magnification level" << norva_log_eol;
        return -1;
    }
    // The negated comparison also rejects NaN. A positive step is needed because button 2 divides
    // by it.
    if (d->get_magnification_step(increment) != 0 || !(increment > 0.0f)) {
        norva_log_error() << name << ": could not get magnification increment" << norva_log_eol;
        return -1;
    }
    at_limit = 0;
    float next = current;
    if (button == 1) {
        // With a current level of 1.5 and a step of 2 the next level is 3. No upper bound is
        // applied here; at_limit is set when the click changes the level by less than the
        // threshold.
        next = current * increment;
        at_limit = std::fabs(next - current) < MAGNIFY_THRESHOLD ? 1 : 0;
    } else if (button == 2) {
        next = current / increment;
        // A result less than one step above the minimum drops to 0, which stands for not
        // magnified. With minimum 0.5 and step 2 the border is 1.0: a current level of 1.5 gives
        // 0.75 and becomes 0, while 2.0 gives exactly 1.0 and is kept.
        if (next < increment * minimum) {
            next = 0.0f;
            // Going back to unmagnified also clears the fixed level and smooth rotation at once,
            // before the caller has stored the new level. perform_magnify_select later skips
            // images that still have smooth rotation on.
            d->set_fixed_magnification_level(0.0f);
            image->set_smooth_rotation_on(0);
        }
        // The second test catches a click made at the minimum. With current and minimum both 0.5,
        // next has already become 0, so the first difference is 0.5 and does not show the limit;
        // the second is 0 and does.
        at_limit = std::fabs(next - current) < MAGNIFY_THRESHOLD || std::fabs(current - minimum) < MAGNIFY_THRESHOLD
                       ? 1
                       : 0;
    } else {
        // Neither magnifies nor reduces: the level stays, at its limit.
        norva_log_error() << name << ": not button1 or button2" << norva_log_eol;
        at_limit = 1;
    }
    level = next;
    return 0;
}

int magnify_controller_class::verify_magnification_level(const widget_image_ref& cell, float& level) {
    static const char name[] = "verify_magnification_level";
    image_tree_ref image;
    int32_t format = 0;
    norva_ref_ptr<displayable_image_class> d;
    if (cell_displayable(name, cell, image, format, d, ": could not get widget screen format",
                         ": could not get displayable by screen format") != 0)
        return -1;
    float minimum = 0.0f;
    if (d->get_minimum_magnification_level(minimum) != 0) {
        norva_log_error() << name << ": could not get minimum magnification level" << norva_log_eol;
        return -1;
    }
    // level is corrected in place. With a minimum of 0.5, 0.2 becomes 0.5, -1 and NaN become 0,
    // and 0 and 3 stay as they are. Zero must survive because it means unmagnified, and there is
    // no upper bound.
    if (!std::isfinite(level) || level < 0.0f)
        level = 0.0f;
    else if (level > 0.0f && level < minimum)
        level = minimum;
    return 0;
}

// --- select, click form ---------------------------------------------------------------------

int magnify_controller_class::perform_magnify_select(int32_t screen, int32_t button, int32_t x, int32_t y,
                                                     const widget_image_ref& cell) {
    // The click form takes its level from the button and its centre from the clicked point. It
    // first writes both to the images in scope, then gives each gathered cell's canvas a zoom
    // record itself, unlike the level form, which leaves the drawing to display_image_widgets.
    static const char name[] = "magnify_controller_class::perform_magnify_select";
    image_controller_class* controller = the_image_controller();
    if (!controller || !cell) return -1;
    int32_t base = screen, offset = 0;
    controller->get_base_screen_for_screen(screen, base, offset);
    int32_t format = 0;
    if (cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get widget screen format" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell_canvas(name, cell, canvas) != 0) return -1;
    float level = 0.0f;
    int32_t at_limit = 0;
    if (calculate_current_magnification_level(button, cell, level, at_limit) != 0) {
        norva_log_error() << name << ": could not determine current mag level" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": current_mag_level " << level << norva_log_eol;
    float ox = 0.0f, oy = 0.0f;
    // The click is mapped while the canvas still has the zoom the user clicked on. Once the loop
    // at the end has set the new record, the same x and y would belong to a different image pixel.
    if (get_widget_original_pixel(canvas.get(), x, y, ox, oy) != 0) {
        norva_log_error() << name << ": cannot get original pixel position for " << "clicked position " << x << ", "
                          << y << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": clicked coordinates " << x << ", " << y << norva_log_eol;
    norva_log_info() << name << ": original coordinates " << ox << ", " << oy << norva_log_eol;

    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    widget_series_ref series_widget;
    cell->get_widget_series_parent(series_widget);
    // A series playing its own cine widens image scope to series scope, so the click reaches all
    // images of the series and not just the frame that happened to be clicked. This needs cine as
    // the base operating mode and a series widget.
    if (controller->get_base_operating_mode() == CINE_MODE && scope == GLOBAL_SCOPE_IMAGE && series_widget &&
        series_widget->get_individual_cine() == 1)
        scope = GLOBAL_SCOPE_SERIES;

    image_tree_ref image;
    norva_ref_ptr<displayable_image_class> d;
    if (cell_displayable(name, cell, image, format, d, ": could not get widget screen format",
                         ": could not get displayable by screen format") != 0)
        return -1;
    float minimum = 0.0f;
    // The clicked image's minimum serves the whole scope: it is written to the gathered series in
    // series and study scope, and it is the scale drawn when the new level is 0.
    if (d->get_minimum_magnification_level(minimum) != 0) {
        norva_log_error() << name << ": could not get minimum magnification level" << norva_log_eol;
        return -1;
    }

    widget_list cells;
    if (scope == GLOBAL_SCOPE_SERIES) {
        if (!series_widget) {
            norva_log_error() << name << ": widget series was NULL" << norva_log_eol;
            return -1;
        }
        int32_t links = 0;
        // A failed read is treated as no links, which leaves the click acting on its own series
        // instead of failing.
        if (controller->get_state(STATE_LINK_SERIES_MASK, &links) != 0) {
            norva_log_error() << name << ": could not get link series state" << norva_log_eol;
            links = 0;
        }
        widget_list series_widgets;
        // Linked magnification needs both the clicked series to be selected and the magnify bit in
        // the link mask. The selected series are then gathered from the base screen; otherwise the
        // series of the clicked cell is gathered from the clicked screen.
        const int gathered = series_widget->get_selected() == 1 && (links & LINK_MAGNIFY_BIT) != 0
                                 ? controller->gather_selected_widget_series(base, series_widgets)
                                 : controller->gather_widget_series(screen, cell, series_widgets);
        if (gathered != 0) {
            norva_log_error() << name << ": could not gather widget series list" << norva_log_eol;
            return -1;
        }
        std::vector<series_tree_ref> series;
        if (widget_topnode_class::gather_series(series_widgets, series) != 0) {
            norva_log_error() << name << ": could not gather series list from series widget list" << norva_log_eol;
            return -1;
        }
        // The level is written first, and a failure there keeps the minimum from being written.
        // The minimum step is the stricter one: it also refuses a series without images.
        if (magnify_series_list(format, series, level, ox, oy) != 0 ||
            set_minimum_mag_for_series_list(format, series, minimum) != 0) {
            norva_log_error() << name << ": could not magnify series " << norva_log_eol;
            return -1;
        }
        // The cells come from the same widget list as the series, so the canvases updated below
        // belong to the series just magnified.
        if (widget_topnode_class::gather_widget_images(series_widgets, cells) != 0) {
            norva_log_error() << name << ": could not gather widget images" << norva_log_eol;
            return -1;
        }
    } else if (scope == GLOBAL_SCOPE_IMAGE) {
        if (image->set_magnification(format, level, ox, oy) != 0) {
            norva_log_error() << name << ": could not set magnification for image " << norva_log_eol;
            return -1;
        }
        cells.push_back(cell);
    } else if (scope == GLOBAL_SCOPE_STUDY) {
        std::vector<series_tree_ref> series;
        // In study scope the level goes to the series of the study, displayed or not, while the
        // cells to redraw come from a separate gather for the clicked screen.
        study_scope_series(name, *controller, cell, series);
        if (magnify_series_list(format, series, level, ox, oy) != 0 ||
            set_minimum_mag_for_series_list(format, series, minimum) != 0) {
            norva_log_error() << name << ": could not magnify series " << norva_log_eol;
            return -1;
        }
        if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
            norva_log_debug() << name
                              << ":screen image gather invalid (must be image scope, clicked on image w/ no qdz image)"
                              << norva_log_eol;
            return -1;
        }
        series_image_list images;
        if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
            norva_log_debug() << name
                              << ":qdz image gather invalid (probably clicked on valid navigate series w/ invalid images)"
                              << norva_log_eol;
            return -1;
        }
    }

    // A level of 0 cannot be drawn as a scale, so the canvas gets the minimum instead: with level
    // 0 and minimum 0.5 it shows 0.5. The images themselves keep the 0, which is how later checks
    // know that they are not magnified.
    const float shown = level > MAGNIFY_THRESHOLD ? level : minimum;
    int32_t algorithm = 2;
    // 2 is assigned again on failure in case the call wrote something before it gave up.
    if (controller->get_state(STATE_SCALE_ALGORITHM, &algorithm) != 0) algorithm = 2;
    for (const widget_base_ref& base_cell : cells) {
        const widget_image_ref each = as_cell(base_cell);
        norva_ref_ptr<NTnorvaImageCanvas> each_canvas;
        // A cell without a canvas ends the whole call, whereas the lookups further down skip just
        // their own cell and go on with the next.
        if (cell_canvas(name, each, each_canvas) != 0) return -1;
        canvas_zoom_info_class zoom;
        each_canvas->canvas_get_zoom_info(zoom);
        // A canvas that has no zoom yet is given the full size image before its zoom record. One
        // that is already zoomed skips the fetch and takes the new level and centre directly.
        if (zoom.mode == CANVAS_ZOOM_NONE) {
            image_tree_ref each_image;
            if (each->get_associated_image(each_image) != 0 || !each_image) {
                norva_log_error() << name << ": could not get associated image" << norva_log_eol;
                continue;
            }
            // A smooth rotated image is left out entirely: the continue also passes over the zoom
            // record and the redraw. set_minimum_mag_for_series_list skips the same images.
            if (each_image->get_smooth_rotation_on()) {
                norva_log_debug() << name << ": associated image was smooth rotated" << norva_log_eol;
                continue;
            }
            norva_ref_ptr<displayable_image_class> each_d;
            if (each_image->get_displayable_by_screen_format(each_d, format) != 0 || !each_d) {
                norva_log_error() << name
                                  << ": could not get displayable by screen format..continuing to magnify images (are "
                                     "the various images in this format on different screen formats?)"
                                  << norva_log_eol;
                continue;
            }
            force_unrotated_unscaled_image_into_image_canvas(each, each_d);
        }
        // All cells get the same scale and the same centre in original pixels, so images of a
        // series show the same pixel position. The record has to be set before the widget is
        // positioned and redrawn, since it carries the new scale.
        canvas_zoom_info_class record(algorithm, MAGNIFY_SECOND_ALGORITHM, CANVAS_ZOOM_MAGNIFY, shown, ox, oy, 1, 0,
                                      -1.0, -1.0);
        each_canvas->canvas_set_zoom_info(record);
        set_widget_position_centered(each_canvas.get(), 1, 1);
        force_widget_redraw(each_canvas.get());
    }
    // This reads the level back from the clicked cell, so -1 at this point comes after the images
    // and canvases have already been changed.
    if (set_magnification_level_value(base, cell) != 0) {
        norva_log_error() << name << ": could not set mag level value on toolbar" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- select, level form ---------------------------------------------------------------------

int magnify_controller_class::perform_magnify_select(int32_t screen, float level, float x, float y,
                                                     const widget_image_ref& cell, int32_t centre_is_canvas_point,
                                                     int32_t this_cell_only) {
    // The level form takes the level from the caller and checks it against the clicked image's
    // minimum. It neither widens the scope for cine nor follows linked series, and it leaves the
    // images' stored minimum alone.
    static const char name[] = "magnify_controller_class::perform_magnify_select";
    image_controller_class* controller = the_image_controller();
    if (!controller || !cell) return -1;
    int32_t base = screen, offset = 0;
    controller->get_base_screen_for_screen(screen, base, offset);
    int32_t format = 0;
    if (cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get widget screen format" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell_canvas(name, cell, canvas) != 0) return -1;
    // level may be changed by this call, so the code below works with the corrected value and not
    // with the one passed in.
    if (verify_magnification_level(cell, level) != 0) {
        norva_log_error() << name << ": invalid mag level" << norva_log_eol;
        return -1;
    }
    // The centre is taken as original image pixels unless the flag is exactly 1. Then x and y are
    // canvas positions, cut to whole pixels (10.9 becomes 10) and mapped through the canvas.
    float ox = x, oy = y;
    if (centre_is_canvas_point == 1 &&
        get_widget_original_pixel(canvas.get(), static_cast<int32_t>(x), static_cast<int32_t>(y), ox, oy) != 0) {
        norva_log_error() << name << ": cannot get original pixel position for " << "clicked position " << x << ", "
                          << y << norva_log_eol;
        return -1;
    }
    int32_t scope = GLOBAL_SCOPE_IMAGE;
    // With this_cell_only set to 1 the global scope is not even read, and the image scope assigned
    // above stands.
    if (this_cell_only != 1 && controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    norva_ref_ptr<displayable_image_class> d;
    if (cell_displayable(name, cell, image, format, d, ": could not get widget screen format",
                         ": could not get displayable by screen format") != 0)
        return -1;
    widget_list cells;
    if (scope == GLOBAL_SCOPE_SERIES) {
        widget_list series_widgets;
        std::vector<series_tree_ref> series;
        if (controller->gather_widget_series(screen, cell, series_widgets) != 0) {
            norva_log_error() << name << ": could not gather widget series list" << norva_log_eol;
            return -1;
        }
        if (widget_topnode_class::gather_series(series_widgets, series) != 0) {
            norva_log_error() << name << ": could not gather series list from series widget list" << norva_log_eol;
            return -1;
        }
        // The level has to be on the images before the display call further down, which is given
        // the cells and a maximum scale but not the level.
        if (magnify_series_list(format, series, level, ox, oy) != 0) {
            norva_log_error() << name << ": could not magnify series " << norva_log_eol;
            return -1;
        }
        widget_topnode_class::gather_widget_images(series_widgets, cells);
    } else if (scope == GLOBAL_SCOPE_IMAGE) {
        if (image->set_magnification(format, level, ox, oy) != 0) {
            norva_log_error() << name << ": could not set magnification for image " << norva_log_eol;
            return -1;
        }
        cells.push_back(cell);
    } else if (scope == GLOBAL_SCOPE_STUDY) {
        std::vector<series_tree_ref> series;
        study_scope_series(name, *controller, cell, series);
        if (magnify_series_list(format, series, level, ox, oy) != 0) {
            norva_log_error() << name << ": could not magnify series " << norva_log_eol;
            return -1;
        }
        if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) return -1;
    }
    int32_t demographics = 0, implants = 0;
    // For a single cell neither state is read and both stay 0, so the display call is told to show
    // neither. Otherwise a failure of either read ends the call.
    if (this_cell_only != 1 && (demographics_state(*controller, screen, demographics) != 0 ||
                                controller->get_state(STATE_IMPLANTS_SHOWN, &implants) != 0)) {
        norva_log_error() << name << ": could not get demographics show state" << norva_log_eol;
        return -1;
    }
    norva_string_class modality, body_part;
    if (controller->get_present_modality(screen, 0, modality) != 0) {
        norva_log_error() << name << ": could not get present modality" << norva_log_eol;
        return -1;
    }
    if (controller->get_present_body_part(screen, 0, body_part) != 0) {
        norva_log_error() << name << ": could not get body part" << norva_log_eol;
        return -1;
    }
    float max_scale = 4.0f;
    norva_string_class factor;
    user_modality_class* settings = get_controller_companions().user_modality.get();
    // The factor arrives as text. atof gives 0 for text that does not start with a number, so the
    // comparison with 0 rejects such text as well as zero and negative factors, and 4 is kept. A
    // text of "6" gives 6.0.
    if (!settings || settings->max_scale_factor(modality, body_part, factor) != 0 ||
        !(std::atof(factor.text()) > 0.0)) {
        norva_log_error() << name << ": could not get maximum scale factor defaulting to 4" << norva_log_eol;
    } else {
        max_scale = static_cast<float>(std::atof(factor.text()));
    }
    // Redraws the gathered cells from what their images now hold. this_cell_only is passed on as
    // well, so the display code knows which form of the call it serves.
    if (controller->display_image_widgets(nullptr, max_scale, cells, 0, implants, demographics, this_cell_only) != 0) {
        norva_log_error() << name << ": could not display image widgets" << norva_log_eol;
        return -1;
    }
    // The base screen is passed, but the value is determined from the cell alone.
    if (set_magnification_level_value(base, cell) != 0) {
        norva_log_error() << name << ": could not set mag level value on toolbar" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- lists ----------------------------------------------------------------------------------

int magnify_controller_class::magnify_series_list(int32_t screen_format, const std::vector<series_tree_ref>& series,
                                                  float level, float centre_x, float centre_y) {
    // Stops at the first series that is null or fails; the ones before it keep the new level. An
    // empty list gives 0, which the study scope and the end of a drag rely on.
    for (const series_tree_ref& s : series)
        if (!s || s->magnify_series(screen_format, level, centre_x, centre_y) != 0) {
            norva_log_error() << "magnify_controller_class::magnify_series_list" << ": could not magnify series"
                              << norva_log_eol;
            return -1;
        }
    return 0;
}

int magnify_controller_class::set_minimum_mag_for_series_list(int32_t screen_format,
                                                              const std::vector<series_tree_ref>& series,
                                                              float minimum) {
    static const char name[] = "magnify_controller_class::set_minimum_mag_for_series_list";
    for (const series_tree_ref& s : series) {
        // An empty list of series is fine, but a series without images is an error.
        if (!s || s->get_number_of_children() == 0) {
            norva_log_error() << name << ": could not get next image" << norva_log_eol;
            return -1;
        }
        // Children are walked by index, and one that is not an image ends the call, so this
        // expects series whose direct children are all images.
        for (int32_t i = 0; i < s->get_number_of_children(); ++i) {
            image_tree_class* image = dynamic_cast<image_tree_class*>(s->child_at(i));
            if (!image) {
                norva_log_error() << name << ": could not get next image" << norva_log_eol;
                return -1;
            }
            // Smooth rotated images keep their own minimum, and they are passed over before the
            // displayable lookup, so they cannot fail the list by lacking one.
            if (image->get_smooth_rotation_on()) continue;
            norva_ref_ptr<displayable_image_class> d;
            // A displayable missing for this format ends the walk with -1, which
            // perform_magnify_select reports as a failure to magnify. Images earlier in the walk
            // already have the new minimum.
            if (image->get_displayable_by_screen_format(d, screen_format) != 0 || !d) {
                norva_log_debug() << name << ": could not get displayable by screen format." << norva_log_eol;
                return -1;
            }
            if (d->set_minimum_magnification_level(minimum) != 0) {
                norva_log_error() << name << ": could not set minimum magnification" << norva_log_eol;
                return -1;
            }
        }
    }
    return 0;
}

int magnify_controller_class::magnify_widget_images(const widget_list& cells, float level, float centre_x,
                                                    float centre_y) {
    static const char name[] = "magnify_controller_class::magnify_widget_images";
    for (const widget_base_ref& base : cells) {
        // The format is asked from each cell in turn, so a list may mix cells of different screen
        // formats. magnify_images takes one format for its whole list instead.
        const widget_image_ref cell = as_cell(base);
        image_tree_ref image;
        if (!cell || cell->get_associated_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return -1;
        }
        int32_t format = 0;
        if (cell->get_image_widget_screen_format(format) != 0) {
            norva_log_error() << name << ": could not get screen format" << norva_log_eol;
            return -1;
        }
        if (image->set_magnification(format, level, centre_x, centre_y) != 0) {
            norva_log_error() << name << ": could not set magnification" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int magnify_controller_class::magnify_images(int32_t screen_format, const series_image_list& images, int32_t level,
                                             float centre_x, float centre_y) {
    // The level is a whole number here and is widened for set_magnification. perform_magnify_reset
    // uses this with 0 to bring images back to unmagnified.
    for (const image_tree_ref& image : images)
        if (!image || image->set_magnification(screen_format, static_cast<float>(level), centre_x, centre_y) != 0) {
            norva_log_error() << "magnify_controller_class::magnify_images" << ": could not set magnification"
                              << norva_log_eol;
            return -1;
        }
    return 0;
}

int magnify_controller_class::get_magnified_widget_images(const widget_list& cells, widget_list& out) {
    static const char name[] = "magnify_controller_class::get_magnified_widget_images";
    // Matches are appended to out, which is not emptied first, so callers should pass an empty
    // list. An entry that cannot be examined ends the call with -1 and whatever was collected up
    // to then.
    for (const widget_base_ref& base : cells) {
        const widget_image_ref cell = as_cell(base);
        image_tree_ref image;
        if (!cell || cell->get_associated_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return -1;
        }
        int32_t format = 0;
        if (cell->get_image_widget_screen_format(format) != 0) {
            norva_log_error() << name << ": could not get screen format" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<displayable_image_class> d;
        if (image->get_displayable_by_screen_format(d, format) != 0 || !d) {
            norva_log_error() << name << ": could not get displayable by screen format." << norva_log_eol;
            return -1;
        }
        float level = 0.0f;
        if (d->get_magnification_level(level) != 0) {
            norva_log_error() << name << ": could not get mag level" << norva_log_eol;
            return -1;
        }
        // The base reference is stored rather than the cast cell, so the result can be passed on
        // to calls that take a widget_list.
        if (level > MAGNIFY_THRESHOLD) out.push_back(base);
    }
    return 0;
}

int magnify_controller_class::get_magnified_images(int32_t screen_format, const series_image_list& images,
                                                   series_image_list& out) {
    static const char name[] = "magnify_controller_class::get_magnified_images";
    for (const image_tree_ref& image : images) {
        norva_ref_ptr<displayable_image_class> d;
        // An image without a displayable for this format cannot be magnified in it, so it is
        // passed over. get_magnified_widget_images treats the same case as an error, because there
        // the image belongs to a cell.
        if (!image || image->get_displayable_by_screen_format(d, screen_format) != 0 || !d) {
            norva_log_debug() << name << ": could not get displayable by screen format."
                              << "  Image cannot be magnified. Continue." << norva_log_eol;
            continue;
        }
        float level = 0.0f;
        if (d->get_magnification_level(level) != 0) {
            norva_log_error() << name << ": could not get mag level" << norva_log_eol;
            return -1;
        }
        if (level > MAGNIFY_THRESHOLD) out.push_back(image);
    }
    return 0;
}

int magnify_controller_class::check_magnified_status(const widget_image_ref& cell, int32_t& magnified) {
    static const char name[] = "magnify_controller_class::check_magnified_status";
    image_tree_ref image;
    int32_t format = 0;
    norva_ref_ptr<displayable_image_class> d;
    if (cell_displayable(name, cell, image, format, d, ": could not get widget screen format",
                         ": could not get displayable") != 0)
        return -1;
    float level = 0.0f;
    if (d->get_magnification_level(level) != 0) {
        norva_log_error() << name << ": could not get mag level" << norva_log_eol;
        return -1;
    }
    // Levels from 0 up to the threshold count as not magnified, levels above it as magnified. A
    // negative level or NaN fits neither range and gives -1 with magnified left untouched, so
    // callers must look at the result first.
    if (level >= 0.0f && level < MAGNIFY_THRESHOLD) {
        magnified = 0;
    } else if (level > MAGNIFY_THRESHOLD) {
        magnified = 1;
    } else {
        norva_log_error() << name << ": incorrect magnification level" << norva_log_eol;
        return -1;
    }
    return 0;
}

int magnify_controller_class::perform_magnify_reset(int32_t screen, const widget_list& cells,
                                                    const series_image_list& images) {
    static const char name[] = "magnify_controller_class::perform_magnify_reset";
    image_controller_class* controller = the_image_controller();
    // At least one cell is needed even if no cell is magnified, because the format for the image
    // list is taken from the first one.
    if (cells.empty() || !controller) {
        norva_log_error() << name << ": could not get screen format" << norva_log_eol;
        return -1;
    }
    widget_list magnified;
    if (get_magnified_widget_images(cells, magnified) != 0) {
        norva_log_error() << name << ": could not get magnified image widgets" << norva_log_eol;
        return -1;
    }
    // Level 0 returns the images to unmagnified, and -1, -1 is passed in place of a centre, as
    // there is no point to centre on. This must precede the redisplay, which would otherwise show
    // the old level.
    if (magnify_widget_images(magnified, 0.0f, -1.0f, -1.0f) != 0) {
        norva_log_error() << name << ": could not magnify widget images " << norva_log_eol;
        return -1;
    }
    // With nothing magnified the redisplay is skipped, so a reset on plain images costs no redraw.
    if (!magnified.empty() && controller->redisplay_screen_image_list(screen, magnified) != 0) {
        norva_log_error() << name << ": could not display image widgets" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    const widget_image_ref first = as_cell(cells.front());
    if (!first || first->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get screen format" << norva_log_eol;
        return -1;
    }
    series_image_list magnified_images;
    // The second pass walks the image list, which can hold images that have no cell in the first
    // list. It uses the first cell's format for all of them, and nothing is redrawn after it.
    if (get_magnified_images(format, images, magnified_images) != 0) {
        norva_log_error() << name << ": could not get magnified images" << norva_log_eol;
        return -1;
    }
    if (magnify_images(format, magnified_images, 0, -1.0f, -1.0f) != 0) {
        norva_log_error() << name << ": could not magnify images " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Reads the current level, the same value a click steps from in
// calculate_current_magnification_level. The checks for magnified images read
// get_magnification_level instead, so the two should not be swapped.
int magnify_controller_class::get_magnification_level_value(int32_t, const widget_image_ref& cell, float& level) {
    static const char name[] = "magnify_controller_class::get_magnification_level_value";
    int32_t format = 0;
    if (!cell || cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get screen format" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> d;
    if (image->get_displayable_by_screen_format(d, format) != 0 || !d) {
        norva_log_error() << name << ": could not get displayable" << norva_log_eol;
        return -1;
    }
    if (d->get_current_magnification_level(level) != 0) {
        norva_log_error() << name << ": perhaps image not displayed. This should not happen" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Its result matters to the callers: both forms of perform_magnify_select return -1 when the level
// cannot be read back.
int magnify_controller_class::set_magnification_level_value(int32_t screen, const widget_image_ref& cell) {
    // No toolbar field shows the level: it is determined and logged.
    float level = 0.0f;
    if (get_magnification_level_value(screen, cell, level) != 0) return -1;
    norva_log_debug() << "magnify_controller_class::set_magnification_level_value" << ": level " << level
                      << norva_log_eol;
    return 0;
}

// Sets a magnification given relative to the image's minimum, with the centre as fractions of its
// width and height. The cell supplies the screen format and, if needed, a substitute minimum; the
// image may be a different one from the cell's own. Nothing is redrawn here.
int magnify_controller_class::automate_magnification(const widget_image_ref& cell, const image_tree_ref& image,
                                                     float relative, float fraction_x, float fraction_y) {
    static const char name[] = "magnify_controller_class::automate_magnification";
    if (!cell) {
        norva_log_error() << name << ": widget_image is null." << norva_log_eol;
        return -1;
    }
    if (!cell->get_screen_layout()) {
        norva_log_error() << name << ": the widget_image's format object is null" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    if (cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get screen format" << norva_log_eol;
        return -1;
    }
    if (!image) return -1;
    float minimum = 0.0f;
    norva_ref_ptr<displayable_image_class> d;
    // Any failure along the way ends in a minimum of 0, which sends the code on to the cell's own
    // image below.
    if (image->get_displayable_by_screen_format(d, format) != 0 || !d || d->get_minimum_magnification_level(minimum) != 0)
        minimum = 0.0f;
    // The image need not have been displayed in this format yet, so the minimum of the image now
    // in the cell stands in for it. Failures here are logged but do not end the call.
    if (!(minimum > 0.0f)) {
        image_tree_ref own;
        norva_ref_ptr<displayable_image_class> own_d;
        if (cell->get_associated_image(own) != 0 || !own) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        } else if (own->get_displayable_by_screen_format(own_d, format) != 0 || !own_d) {
            norva_log_error() << name << ": could not get associated displayable" << norva_log_eol;
        } else if (own_d->get_minimum_magnification_level(minimum) != 0) {
            minimum = 0.0f;
        }
    }
    // Last resort when neither image gave a usable minimum. NaN fails the first test and infinity
    // the second, so the multiplication below works with a finite value above the threshold.
    if (!(minimum > MAGNIFY_THRESHOLD) || !std::isfinite(minimum)) {
        norva_log_error() << name << ": could not get a valid minimum magnification, using 1.0" << norva_log_eol;
        minimum = 1.0f;
    }
    // With a minimum of 0.5, a relative value of 3 gives 1.5, while 0.5 gives 0.25 and is raised
    // to 0.5. Zero, negative and non-finite values end as 0, unmagnified.
    float level = std::isfinite(relative) ? minimum * relative : 0.0f;
    if (level < 0.0f)
        level = 0.0f;
    else if (level > 0.0f && level < minimum)
        level = minimum;
    // Keeps the centre within the image's extent: -0.2 becomes 0, 1.7 becomes 1, and NaN or
    // infinity becomes 0.
    auto clamp01 = [](float f) { return std::isfinite(f) ? (f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f)) : 0.0f; };
    fraction_x = clamp01(fraction_x);
    fraction_y = clamp01(fraction_y);
    const long columns = image->get_long_attribute(wk::object_detail.columns);
    const long rows = image->get_long_attribute(wk::object_detail.rows);
    // The centre is cut to a whole pixel: 512 columns at 0.25 give 128, and 511 at 0.5 give 255
    // from 255.5.
    const float cx = static_cast<float>(static_cast<int32_t>(static_cast<double>(columns) * fraction_x));
    const float cy = static_cast<float>(static_cast<int32_t>(static_cast<double>(rows) * fraction_y));
    // This form of the call also takes the minimum, so the image receives the one found above
    // along with its level.
    if (image->set_magnification(format, minimum, level, cx, cy) != 0) {
        norva_log_error() << name << ": could not set magnification for image " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Replaces the pixels in a cell's canvas with the full size image, so that a zoom can then be laid
// over them. The pixels come from the displayable's second request, and the canvas is filled
// before the function returns.
int magnify_controller_class::force_unrotated_unscaled_image_into_image_canvas(
    const widget_image_ref& cell, const norva_ref_ptr<displayable_image_class>& displayable) {
    static const char name[] = "magnify_controller_class::force_unrotated_unscaled_image_into_image_canvas";
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell_canvas(name, cell, canvas) != 0) return -1;
    image_controller_class* controller = the_image_controller();
    if (!displayable || !controller) return -1;
    // The second request is derived from the first one once and then stays on the displayable, so
    // later calls find it there and use it again.
    if (!displayable->second_request && displayable->request)
        request_image_frame_clamped(displayable->request.get(), 7, displayable->second_request);
    // What counts is whether a request now exists, not the return code above. This also covers a
    // displayable that never had a first request to derive one from.
    if (!displayable->second_request) {
        norva_log_error() << name << ": couldn't generate request for full size image" << norva_log_eol;
        return -1;
    }
    ip_image_server_request_class* full = displayable->second_request.get();
    // Copied on each call, since a kept second request may still carry the rotation of an earlier
    // display.
    if (displayable->request) full->requested_final_rotation = displayable->request->requested_final_rotation;
    // A fetch that reports success but leaves no returned data is a failure too, because the
    // buffer is read from that data next.
    if (controller->get_image_server().fetch_now(full) != 0 || !full->returned_data) {
        norva_log_error() << name << ": no returned data class from fetch requeset" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t frame = 0, problem = 0;
    full->get_returned_buffer_frame(&data, &buffer, &frame, &problem);
    // A problem with the image data itself is not an error to the caller: the canvas keeps what it
    // had, and 0 lets the caller go on to zoom or roam.
    if (problem || !data || !buffer) {
        norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<pixel_info_class> layout;
    // A non-zero return is accepted as long as a pixel layout was delivered.
    if (returned_data_to_pixel_info(full, data.get(), layout) != 0 && !layout) {
        norva_log_error() << name << ": could not make the pixel layout" << norva_log_eol;
        return -1;
    }
    // The image's presentation lut goes along with the pixels. That is the state the invert tool
    // toggles, so it has to accompany a replaced buffer.
    return set_widget_pixel_data(canvas.get(), buffer, layout, image->get_presentation_lut(), 1, frame, 0);
}

// --- roaming --------------------------------------------------------------------------------

int magnify_controller_class::perform_magnify_motion(int32_t screen, int32_t screen_format, float x, float y,
                                                     const widget_image_ref& cell, int32_t motion_flag) {
    // Serves every pointer position of a drag. The first call creates the display motion with that
    // point as its start, and later calls find it active and merely move the picture. The motion
    // stays active between calls until it is cleared.
    static const char name[] = "magnify_controller_class::perform_magnify_motion";
    image_controller_class* controller = the_image_controller();
    display_motion_class* motion = the_display_motion();
    if (!controller || !motion || !cell) return -1;
    // With motion_flag 0 the format passed in is replaced by the screen's current one; any other
    // flag keeps the caller's.
    if (motion_flag == 0 && controller->get_current_screen_format(screen, screen_format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    int32_t magnified = 0;
    if (check_magnified_status(cell, magnified) != 0) {
        norva_log_error() << name << ": problem checking if image magnified" << norva_log_eol;
        return -1;
    }
    // Dragging over an unmagnified image is normal, so this answers 0 without starting a motion.
    // The pixel and true kinds go on, as they can be roamed at any level.
    if (magnified == 0 && !extended_kind(cell)) {
        norva_log_debug() << name << ": image not magnified. Just return." << norva_log_eol;
        return 0;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    if (image->get_collimation_mode() != 0) {
        norva_log_debug() << name << ": no motion allowed on collimated image" << norva_log_eol;
        return 0;
    }
    // A motion begun under another screen format still points at the cell and canvas of that
    // format. Unless it is cleared, is_active below would hold and the old cell would be moved.
    // This applies when the remembered format is above 501.
    if (screen_format != motion_format && motion_format > 501) motion->clear();
    motion_format = screen_format;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell_canvas(name, cell, canvas) != 0) return -1;
    canvas_zoom_info_class zoom;
    canvas->canvas_get_zoom_info(zoom);
    // The image can be marked as magnified while its canvas has no zoom record. An ordinary cell
    // is refused then; the extended kinds pass, and create_display_motion prepares their canvas.
    if (zoom.mode == CANVAS_ZOOM_NONE && !extended_kind(cell)) {
        norva_log_error() << name << ":unhandled, panning even though image is not zoomed " << norva_log_eol;
        return -1;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return -1;
    // lround has no defined result for values that do not fit a long, so the position is first
    // limited to a million either way: 12.6 becomes 13 and 5e9 becomes 1000000. NaN and infinity
    // were turned away above.
    const int32_t ix = static_cast<int32_t>(std::lround(std::fmax(-1e6, std::fmin(1e6, x))));
    const int32_t iy = static_cast<int32_t>(std::lround(std::fmax(-1e6, std::fmin(1e6, y))));
    // The redraw below follows with the same point that started the motion, so the first call has
    // a distance of zero and the picture does not jump.
    if (!motion->is_active() && motion->create_display_motion(ix, iy, cell, &controller->get_image_server()) != 0) {
        norva_log_error() << name << ": could not create display motion" << norva_log_eol;
        return -1;
    }
    int32_t algorithm = 2;
    if (controller->get_state(STATE_SCALE_ALGORITHM, &algorithm) != 0) algorithm = 2;
    if (motion->do_motion_redraw(ix, iy, algorithm, 0) != 0) {
        norva_log_error() << name << ": could not do redraw during motion" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Ends a drag. While it ran, only the clicked image's displayable had its centre moved; here that
// centre and its level are spread to the series in scope, the cells are redrawn and the motion is
// cleared.
int magnify_controller_class::reset_magnify_mode_from_motion(int32_t screen, int32_t, int32_t) {
    static const char name[] = "magnify_controller_class::reset_magnify_mode_from_motion";
    norva_log_debug() << name << ": end of motion state. set display motion to NULL " << norva_log_eol;
    image_controller_class* controller = the_image_controller();
    display_motion_class* motion = the_display_motion();
    if (!controller || !motion) return -1;
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    widget_image_ref cell;
    // No stored cell means that no drag was started, for instance after a plain click, so this is
    // a normal end with 0.
    if (motion->get_clicked_widget_image(cell) != 0) {
        norva_log_debug() << name << ": could not get clicked widget image, magnify motion has not been initiated"
                          << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<displayable_image_class> d;
    if (motion->get_clicked_displayable(d) != 0) {
        norva_log_error() << name << ": could not get clicked widget image" << norva_log_eol;
        return -1;
    }
    std::vector<series_tree_ref> series;
    // The scope is the one in force now, at the end of the drag. In image scope the list stays
    // empty, and the clicked image already has its new centre.
    if (scope == GLOBAL_SCOPE_SERIES) {
        widget_list series_widgets;
        if (controller->gather_widget_series(screen, cell, series_widgets) != 0) {
            norva_log_error() << name << ": could not gather widget series list" << norva_log_eol;
            return -1;
        }
        if (widget_topnode_class::gather_series(series_widgets, series) != 0) {
            norva_log_error() << name << ": could not gather series list from series widget list" << norva_log_eol;
            return -1;
        }
    } else if (scope == GLOBAL_SCOPE_STUDY) {
        study_scope_series(name, *controller, cell, series);
    }
    float level = 0.0f;
    if (d->get_magnification_level(level) != 0) {
        norva_log_error() << name << ": could not get mag level" << norva_log_eol;
        return -1;
    }
    // Format, level and centre all come from the clicked displayable, where do_motion_redraw left
    // the last centre. Other images of the series thereby show the same region.
    if (magnify_series_list(d->get_screen_format(), series, level, d->get_view_center_x(), d->get_view_center_y()) !=
        0) {
        norva_log_error() << name << ": could not set minimum mag level for series " << norva_log_eol;
        return -1;
    }
    widget_list cells;
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
        norva_log_error() << name << ": could not gather widget image list" << norva_log_eol;
        return -1;
    }
    // Ordinary cells are redisplayed through the base screen so that the other images in scope
    // show the new centre. The pixel and true kinds are left as the drag drew them.
    if (!extended_kind(cell)) {
        int32_t base = screen, offset = 0;
        controller->get_base_screen_for_screen(screen, base, offset);
        controller->redisplay_screen_image_list(base, cells);
    }
    // Clearing comes last: it drops the held references and the active flag, so that the next
    // pointer move starts a new motion from its own point.
    motion->clear();
    return 0;
}

// Common end of a drag for callers outside the class; name is the caller's own and appears in the
// log lines. The demographics state has to be readable, since the motion is not reset without it.
int end_magnify_motion(const char* name, int32_t screen) {
    image_controller_class* controller = the_image_controller();
    int32_t shown = 0;
    if (!controller || controller->get_state(STATE_DEMOGRAPHICS_SHOWN, screen, &shown) != 0) {
        norva_log_error() << name << ": could not get demographics show state" << norva_log_eol;
        return -1;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    if (!magnify || magnify->reset_magnify_mode_from_motion(screen, shown, 0) != 0) {
        norva_log_error() << name << ": could not reset magnify mode" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- the drag state -------------------------------------------------------------------------

display_motion_class::display_motion_class() {
    norva_log_debug() << "display_motion_class::display_motion_class" << ": constructing" << norva_log_eol;
}

display_motion_class::~display_motion_class() {
    norva_log_debug() << "display_motion_class::~display_motion_class" << ": destructing" << norva_log_eol;
}

// Drops the references to the cell, image, displayable and canvas so that a finished drag does not
// hold on to them. The start point, centre and ratios keep their old values, which
// create_display_motion overwrites for the next drag.
void display_motion_class::clear() {
    image.release();
    cell.release();
    displayable.release();
    canvas.release();
    returned_data.release();
    active = 0;
}

// Doubles as the test for whether a drag was ever begun: reset_magnify_mode_from_motion takes -1
// as nothing to end, which fits the debug level of the message.
int display_motion_class::get_clicked_widget_image(widget_image_ref& out) const {
    if (!cell) {
        norva_log_debug() << "display_motion_class::get_clicked_widget_image" << ": clicked widget image is NULL"
                          << norva_log_eol;
        return -1;
    }
    out = cell;
    return 0;
}

// Asked for after a cell was found, when a missing displayable is unexpected, hence an error in
// the log.
int display_motion_class::get_clicked_displayable(norva_ref_ptr<displayable_image_class>& out) const {
    if (!displayable) {
        norva_log_error() << "display_motion_class::get_clicked_displayable" << ": clicked displayable is NULL"
                          << norva_log_eol;
        return -1;
    }
    out = displayable;
    return 0;
}

// Records the fixed points of a drag: the pointer position at its start and the original pixel
// then in the middle of the canvas. do_motion_redraw derives each later centre from this pair. The
// active flag is set once all lookups have succeeded.
int display_motion_class::create_display_motion(int32_t x, int32_t y, const widget_image_ref& clicked,
                                                ip_image_server_class*) {
    static const char name[] = "display_motion_class::create_display_motion";
    cell = clicked;
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    if (cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get widget screen format" << norva_log_eol;
        return -1;
    }
    if (image->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
        norva_log_debug() << name << ": could not get displayable by screen format. Create it." << norva_log_eol;
        // The new displayable is added to the image as well as kept here, so the centre written
        // during the drag belongs to the image too.
        displayable = new displayable_image_class(format);
        if (image->add_displayable(displayable) != 0) {
            norva_log_error() << name << ": could not add displayable to tail" << norva_log_eol;
            return -1;
        }
    }
    float level = 0.0f;
    if (displayable->get_magnification_level(level) != 0) {
        norva_log_error() << name << ": could not get mag level" << norva_log_eol;
        return -1;
    }
    // Repeats the check of perform_magnify_motion for the level found here, which may belong to
    // the displayable just created.
    if (level < MAGNIFY_THRESHOLD && !extended_kind(cell)) {
        norva_log_error() << name << ": Image not magnified.  Motion not possible." << " Should not be here."
                          << norva_log_eol;
        return -1;
    }
    if (cell_canvas(name, cell, canvas) != 0) return -1;
    int32_t width = 0, height = 0;
    // Without a usable client size, 256 by 256 is assumed, which puts the middle at 128, 128.
    if (canvas->widget_canvas_get_client_size(width, height) != 0 || width <= 0 || height <= 0) width = height = 256;
    canvas_zoom_info_class zoom;
    canvas->canvas_get_zoom_info(zoom);
    // perform_magnify_motion turns away ordinary cells without zoom, so coming from there this
    // serves the pixel and true kinds. They need the full size image in the canvas before they can
    // be moved.
    if (zoom.mode == CANVAS_ZOOM_NONE) {
        magnify_controller_class* controller = the_magnify_controller();
        if (!controller || controller->force_unrotated_unscaled_image_into_image_canvas(cell, displayable) != 0) {
            norva_log_error() << name
                              << ": could not get displayable by screen format..continuing to magnify images (are the "
                                 "various images in this format on different screen formats?)"
                              << norva_log_eol;
            return -1;
        }
        // Changes the local copy alone; the canvas gets the mode with canvas_set_zoom_info below,
        // together with the centre.
        zoom.mode = CANVAS_ZOOM_MAGNIFY;
    }
    int32_t cx = 0, cy = 0;
    // The middle of the canvas is mapped after the image may have been replaced above, so the
    // result refers to the pixels now in the canvas.
    if (get_widget_original_pixel_rounded(canvas.get(), width / 2, height / 2, cx, cy) != 0) {
        norva_log_error() << name << ": cannot get original pixel position for " << "center position " << width / 2
                          << ", " << height / 2 << norva_log_eol;
        return -1;
    }
    // The start is in canvas pixels and the centre in original pixels; the ratios set below
    // convert a distance from the first to the second.
    start_x = x;
    start_y = y;
    centre_x = cx;
    centre_y = cy;
    zoom.set_centre(cx, cy, 1);
    canvas->canvas_set_zoom_info(zoom);
    active = 1;
    // Stored pixels per canvas pixel: the inverse of the shown scale, so
    // that the picture follows the pointer.
    const double scale = zoom.magnification > 0.0 ? zoom.magnification : 1.0;
    x_ratio = y_ratio = 1.0 / scale;
    return 0;
}

int display_motion_class::do_motion_redraw(int32_t x, int32_t y, int32_t, int32_t) {
    static const char name[] = "display_motion_class::do_motion_redraw";
    if (!active || !canvas || !displayable) return -1;
    // Dragging right moves the centre left, so the picture goes with the pointer. At magnification
    // 2 the ratio is 0.5: with centre 100 and start 50, a pointer at 90 gives 100 - 40 * 0.5 = 80.
    // Each position is computed from the fixed start, so rounding does not add up over many moves.
    // The centre is not limited to the image here.
    const float nx = static_cast<float>(centre_x - (static_cast<double>(x) - start_x) * x_ratio);
    const float ny = static_cast<float>(centre_y - (static_cast<double>(y) - start_y) * y_ratio);
    // The displayable has to hold the centre as well as the canvas, because
    // reset_magnify_mode_from_motion reads it from there when the drag ends.
    if (displayable->set_view_center_x(nx) != 0) {
        norva_log_error() << name << ": could not set last center x" << norva_log_eol;
        return -1;
    }
    if (displayable->set_view_center_y(ny) != 0) {
        norva_log_error() << name << ": could not set last center y" << norva_log_eol;
        return -1;
    }
    canvas_zoom_info_class zoom;
    // The record is read back from the canvas before the new centre goes in, so its magnification
    // and mode carry over unchanged.
    canvas->canvas_get_zoom_info(zoom);
    zoom.set_centre(nx, ny, 1);
    zoom.pan_mode = 0;
    canvas->canvas_set_zoom_info(zoom);
    // Positioning and redrawing follow the new record, so that each pointer move shows at once.
    set_widget_position_centered(canvas.get(), 1, 1);
    force_widget_redraw(canvas.get());
    return 0;
}
