/*
 * Shows the image under a screen point enlarged, in a one-cell display with its own screen format,
 * widget tree and canvas. The glass size and screen position are recorded first;
 * setup_magnify_image then finds the cell below, builds the glass cell, loads the full-size pixels
 * and draws. After that a move either shifts the centre or, over another image, builds everything
 * again, while the wheel and home change only the level. All drawing ends in perform_roam, which
 * hands the shared zoom record to the canvas. Window and inversion changes reach the image itself,
 * so its first window is saved and given back when the glass leaves it or closes.
 */
#include "tools/modes/magnify_glass_controller.h"

#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/image_fetch_parameters.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "study/series_tree.h"
#include "study/shown_markup_filter.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/window_level_base.h"
#include "tools/modes/window_level_dialog.h"

namespace {

// The caption slot of the glass canvas, the level asked for in the full-size request, and the
// reduction algorithm fixed in the zoom record. The enlarging algorithm is not fixed here:
// perform_roam reads it from the controller's state at each draw.
enum { GLASS_CAPTION_SLOT = 3, FULL_SIZE_REQUEST_LEVEL = 7, GLASS_MINIFY_ALGORITHM = 2 };

// Gives an empty reference for a null image, for a failed parent lookup and for a parent that is
// not a series, since the dynamic_cast then yields null. Callers need only test the result.
series_tree_ref parent_series(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

// Two images differ by SOP instance, or as frames of one object by frame.
bool same_image(image_tree_class* a, image_tree_class* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // Two tree nodes can stand for one image, so pointers alone do not settle it. The frame test
    // below counts only when both nodes are frames: frames 3 and 4 of one object differ, but a
    // frame and a non-frame node with the same UID are taken as the same image.
    const char* ua = a->get_image_sop_instance_uid();
    const char* ub = b->get_image_sop_instance_uid();
    // Without a UID only the node itself is the same image.
    if (!ua || !ub || !*ua || std::strcmp(ua, ub) != 0) return false;
    if (a->get_is_frame() == 1 && b->get_is_frame() == 1 && a->get_frame_number() != b->get_frame_number())
        return false;
    return true;
}

}  // namespace

// Reserves a screen format for this glass number, which keeps its displayables apart from those of
// the normal screens. If none can be had the object still exists, but with format -1, and
// setup_magnify_image refuses to run.
magnify_glass_controller_class::magnify_glass_controller_class(int32_t glass_number, port::afx::CWnd* owner_window)
    : owner(owner_window) {
    static const char name[] = "magnify_glass_controller_class::magnify_glass_controller_class";
    if (image_controller_class* controller = the_image_controller()) {
        controller->set_magnify_glass_number(glass_number);
        if (controller->allocate_magnify_glass_format(glass_screen_format) != 0) {
            norva_log_error() << name << ": no screen format for magnify glass " << glass_number << norva_log_eol;
            glass_screen_format = -1;
        }
    }
    zoom.mode = CANVAS_ZOOM_MAGNIFY;
    zoom.minify_algorithm = GLASS_MINIFY_ALGORITHM;
    // Neutral start values; perform_magnification and perform_roam replace the factor and the
    // centre before the record reaches a canvas.
    zoom.set_magnify_factor(1.0);
    zoom.set_displayed_centre(0.0, 0.0, 1);
}

// Frees what is still held: the screen widget, the cell's window and the reserved format. After a
// complete close_magnify_glass all three are already gone and nothing is done twice. The image's
// window and greyscale are not restored here, only by close_magnify_glass.
magnify_glass_controller_class::~magnify_glass_controller_class() {
    image_controller_class* controller = the_image_controller();
    if (controller && screen_widget && controller->get_widget_hierarchy())
        controller->get_widget_hierarchy()->remove_screen_widget(screen_widget);
    if (glass_cell) glass_cell->destroy_image_widget();
    if (controller && glass_screen_format >= 0) controller->release_magnify_glass_format(glass_screen_format);
}

// Only records the size. A glass already on screen keeps its old size until make_glass_cell and
// create_widget_tree next run.
int magnify_glass_controller_class::set_glass_size(int32_t w, int32_t h) {
    width = w;
    height = h;
    return 0;
}

int magnify_glass_controller_class::get_glass_size(int32_t& w, int32_t& h) const {
    w = width;
    h = height;
    return 0;
}

// Records the centre and the screen it lies on, without touching the picture; OnMagnifyGlassMove
// or a set-up has to follow. A point for which no screen is found keeps the former screen number,
// and the answer is 0 all the same.
int magnify_glass_controller_class::set_screen_position(int32_t x, int32_t y) {
    centre_x = x;
    centre_y = y;
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1;
    if (controller && controller->get_screen_number_from_point(x, y, screen) == 0) screen_number = screen;
    return 0;
}

// Empty both when there is no glass cell and when the glass is blank, so callers cannot tell the
// two apart by this alone.
image_tree_ref magnify_glass_controller_class::glass_image() const {
    image_tree_ref image;
    if (glass_cell) glass_cell->get_associated_image(image);
    return image;
}

// --- levels ---------------------------------------------------------------------------------

int magnify_glass_controller_class::calculate_starting_magnification_level(float scale, float& out) {
    static const char name[] = "magnify_glass_controller_class::calculate_starting_magnification_level";
    float increment = 0.0f;
    // The comparison is written as a negation so that a NaN increment is refused too. An increment
    // of 1 or less would make the steps stand still or run backwards.
    if (!glass_displayable || glass_displayable->get_magnification_increment(increment) != 0 || !(increment > 1.0f)) {
        norva_log_error() << name << ": could not get magnification increment" << norva_log_eol;
        return -1;
    }
    // log2 of zero, a negative number, infinity or NaN would give no usable exponent, and
    // converting such a value to an integer is undefined.
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        norva_log_error() << name << ": bad scale " << scale << norva_log_eol;
        return -1;
    }
    const float n = 8.0f * std::log2(scale);
    if (n == 0.0f) {
        out = increment * scale;
    } else {
        // The cast cuts towards zero. For a scale of 0.7, n is about -4.12, n + 1 about -3.12 and
        // k becomes -3, so below 1 the level can lie more than one step above the scale.
        const int32_t k = static_cast<int32_t>(n + 1.0f);
        out = std::pow(increment, static_cast<float>(k));
    }
    return 0;
}

// Works out the next level without storing it. Only the sign of delta counts, so a fast wheel turn
// still moves one step, and a delta of 0 returns the present level.
int magnify_glass_controller_class::calculate_magnification_level(int32_t delta, float& out) {
    static const char name[] = "magnify_glass_controller_class::calculate_magnification_level";
    float increment = 0.0f;
    if (!glass_displayable || glass_displayable->get_magnification_increment(increment) != 0 || !(increment > 1.0f)) {
        norva_log_error() << name << ": could not get magnification increment" << norva_log_eol;
        return -1;
    }
    out = level;
    if (delta > 0) {
        // The zoom record would refuse more: the level stays.
        const float next = level * increment;
        if (next <= MAGNIFY_GLASS_LEVEL_LIMIT) out = next;
    } else if (delta < 0) {
        // Going down stops at the starting level of floor_scale. With a floor of 0.5 and an
        // increment of about 1.0905 the bound is about 0.545; from 0.58 the candidate would be
        // about 0.532, so 0.545 is returned. A blank glass has a floor of 0, for which no bound
        // exists, and the step down fails.
        float bound = 0.0f;
        if (calculate_starting_magnification_level(floor_scale, bound) != 0) return -1;
        const float candidate = level / increment;
        out = candidate <= bound ? bound : candidate;
    }
    return 0;
}

// One wheel step. The level is replaced only once the new one is known, and the point being looked
// at stays the same because source_x and source_y are not recalculated.
int magnify_glass_controller_class::OnMagnifyGlassMouseWheel(int32_t delta) {
    static const char name[] = "magnify_glass_controller_class::OnMagnifyGlassMouseWheel";
    float next = level;
    if (calculate_magnification_level(delta, next) != 0) {
        norva_log_error() << name << ": could not calculate magnification level" << norva_log_eol;
        return -1;
    }
    level = next;
    if (perform_magnification() != 0) {
        norva_log_error() << name << ": error magnifying image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Returns to the level a fresh set-up would choose for the current image, from the scale that
// set_pixel_data last stored. The centre is kept.
int magnify_glass_controller_class::OnMagnifyGlassHome() {
    static const char name[] = "magnify_glass_controller_class::OnMagnifyGlassHome";
    float start = 0.0f;
    if (calculate_starting_magnification_level(cell_scale, start) != 0) {
        norva_log_error() << name << ": could not set magnification level" << norva_log_eol;
        return -1;
    }
    level = start;
    if (perform_magnification() != 0) {
        norva_log_error() << name << ": error magnifying image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- the glass cell and its tree ------------------------------------------------------------

int magnify_glass_controller_class::glass_canvas(const char* name, norva_ref_ptr<NTnorvaImageCanvas>& out) const {
    if (!glass_cell || glass_cell->get_image_display_widget(out) != 0 || !out) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Takes the glass cell down and succeeds at once when there is none. On failure the cell is kept,
// so a later call can try again.
int magnify_glass_controller_class::drop_glass_cell(const char* name) {
    if (!glass_cell) return 0;
    if (glass_cell->destroy_image_widget() != 0) {
        norva_log_error() << name << ": could not destroy image widget" << norva_log_eol;
        return -1;
    }
    // The reference to the cell must still be held here, because the clean-up uses it to take the
    // cell out of its series widget. Releasing it first would leave the cell attached there.
    if (clean_up_widget_tree() != 0) {
        norva_log_error() << name << ": could not clean up widget tree" << norva_log_eol;
        return -1;
    }
    glass_cell.release();
    return 0;
}

// Builds a new cell of one study, one series and one image, inside the owner window. It overwrites
// glass_cell, so drop_glass_cell has to run first. The one_cell record made here is used again by
// create_widget_tree, which therefore comes after it.
int magnify_glass_controller_class::make_glass_cell(const char* name) {
    one_cell = new screen_format_record_class;
    one_cell->screen = screen_number;
    one_cell->format_index = glass_screen_format;
    one_cell->study_rows = one_cell->study_columns = 1;
    one_cell->series_rows = one_cell->series_columns = 1;
    one_cell->image_rows = one_cell->image_columns = 1;
    // These record values are fixed; the widget itself takes the glass's own width and height in
    // its constructor below.
    one_cell->width = 512;
    one_cell->height = 512;
    one_cell->special_kind = SCREEN_FORMAT_KIND_NORMAL;
    one_cell->extended = 1;
    one_cell->compute_slots();
    glass_cell = new widget_image_class(one_cell, 0, 0, width, height);
    if (glass_cell->create_image_widget(owner, 1) != 0) {
        norva_log_error() << name << ": could not create image widget" << norva_log_eol;
        glass_cell.release();
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    // Success also requires that the new cell really has a canvas, as the steps that follow draw
    // into it.
    return glass_canvas(name, canvas);
}

// Hangs the glass cell below its own screen, study and series widgets. The cell must exist and
// already have its image, since the series is found as that image's parent. The study is the one
// selected for the screen.
int magnify_glass_controller_class::create_widget_tree() {
    static const char name[] = "magnify_glass_controller_class::create_widget_tree";
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy()) return -1;
    // The screen widget is made once and kept through rebuilds, while the study and series widgets
    // are renewed each time. It borrows the layout window of the normal screen widget but is
    // registered under the glass format.
    if (!screen_widget) {
        widget_screen_ref normal;
        int32_t format = 0;
        if (controller->get_current_screen_format(screen_number, format) != 0 ||
            controller->get_widget_hierarchy()->get_screen_widget_by_val(normal, screen_number, format) != 0) {
            norva_log_error() << name << ": could not get screen widget by val" << norva_log_eol;
            return -1;
        }
        screen_widget = new widget_screen_class(screen_number, glass_screen_format, normal->get_screen_layout_window());
        const widget_topnode_ref& top = controller->get_widget_hierarchy();
        if (top->add_screen_widget(top->get_highest_screen(), glass_screen_format, screen_widget) != 0) {
            norva_log_error() << name << ": could not get screen widget by val" << norva_log_eol;
            // Dropped again so that the next call repeats the registration instead of taking this
            // widget for a registered one.
            screen_widget.release();
            return -1;
        }
    }
    if (clean_up_widget_tree() != 0) {
        norva_log_error() << name << ": could not clean up widget tree" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    // Both widgets are stored in members before the image and series checks, so when one of those
    // fails the next clean_up_widget_tree still finds and detaches them.
    study_widget = new widget_study_class(one_cell, 0, 0, width, height);
    study_widget->set_associated_study(study);
    screen_widget->add_study_widget(study_widget, 0);
    series_widget = new widget_series_class(one_cell, 0, 0, width, height);
    study_widget->add_series_widget(series_widget);
    const image_tree_ref image = glass_image();
    if (!image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    const series_tree_ref series = parent_series(image);
    if (!series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    series_widget->set_associated_series(series);
    series_widget->add_image_widget(glass_cell);
    return 0;
}

// Detaches from the bottom up: cell from series, series from study, study from screen. The series
// widget serves as the sign that a tree exists, so a second call does nothing. The screen widget
// stays for the next build.
int magnify_glass_controller_class::clean_up_widget_tree() {
    if (!series_widget) return 0;
    if (glass_cell) series_widget->remove_image_widget(glass_cell);
    if (study_widget) {
        study_widget->remove_series_widget(series_widget);
        if (screen_widget) screen_widget->remove_study_widget(study_widget);
    }
    series_widget.release();
    study_widget.release();
    return 0;
}

// --- building the picture -------------------------------------------------------------------

int magnify_glass_controller_class::setup_magnify_image(float wanted, int32_t take_window) {
    static const char name[] = "magnify_glass_controller_class::setup_magnify_image";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    // The format is -1 after a failed allocation and after close_magnify_glass. The constructor
    // alone reserves one, so a closed glass cannot be set up again.
    if (glass_screen_format < 0) {
        norva_log_error() << name << ": magnify glass has no screen format" << norva_log_eol;
        return -1;
    }
    widget_image_ref under;
    if (controller->get_current_widget_image_by_cursor_position(screen_number, centre_x, centre_y, under) != 0) {
        norva_log_error() << name << ": could not get_current_widget_image_by_cursor_position" << norva_log_eol;
        return -1;
    }
    source_cell = under;
    // Whoever rebuilds, the image the glass leaves gets its window and grey
    // scale back first, and the saved window is the new image's.
    image_tree_ref next;
    source_cell->get_associated_image(next);
    // Has to be read before the old cell is dropped, because glass_image goes through that cell.
    // The restore below needs the old cell as well, to undo an inversion.
    const image_tree_ref shown = glass_image();
    // When the glass is rebuilt over the same image the saved window is left alone here; saving
    // again would take a window changed through the glass for the original. On the first set-up
    // nothing is shown yet, so the images differ and the window is saved.
    if (!same_image(shown.get(), next.get())) {
        if (shown && restore_original_window_level_values() != 0)
            norva_log_error() << name << ": could not restore window level values of magnify glass" << norva_log_eol;
        if (next) save_window_of(next);
    }
    if (source_cell->has_no_image()) {
        // Nothing under the glass: a blank picture.
        floor_scale = 0.0f;
        // A new cell without an image replaces the old one, so glass_image comes back empty and
        // the next move onto an image is seen as a change.
        if (drop_glass_cell(name) != 0) return -1;
        if (make_glass_cell(name) != 0) return -1;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (glass_canvas(name, canvas) != 0) return -1;
        set_widget_clear(canvas.get(), 0);
        force_widget_redraw(canvas.get());
        return 0;
    }
    image_tree_ref image;
    source_cell->get_associated_image(image);
    if (!image) {
        norva_log_debug() << name << ": associated image is null " << norva_log_eol;
        return 0;
    }
    // Cleared first so that a failed lookup cannot leave the previous image's displayable in
    // place. A new one is added to the image under the glass format, so coming back to that image
    // can find it again, along with its full-size request.
    glass_displayable.release();
    if (image->get_displayable_by_screen_format(glass_displayable, glass_screen_format) != 0 || !glass_displayable) {
        norva_log_debug() << name << ": creating displayable for mag glass with screen format "
                          << glass_screen_format << norva_log_eol;
        glass_displayable = new displayable_image_class(glass_screen_format);
        image->add_displayable(glass_displayable);
    }
    norva_log_debug() << name << ": destroying the previous widget image if it exists" << norva_log_eol;
    if (drop_glass_cell(name) != 0) return -1;
    norva_log_debug() << name << ": setting up the controller's magnify objects" << norva_log_eol;
    if (make_glass_cell(name) != 0) return -1;
    // Must follow make_glass_cell and precede the two steps below, as both the tree and the pixel
    // loading get their image from the glass cell.
    glass_cell->set_associated_image(image);
    // Shared way out for failures once the cell holds an image; it logs, blanks the glass and
    // hands back -1.
    const auto failed = [&](const char* text) {
        norva_log_error() << name << text << norva_log_eol;
        // A blank glass rather than one holding an image it cannot show.
        glass_cell->set_associated_image(image_tree_ref());
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (glass_cell->get_image_display_widget(canvas) == 0 && canvas) set_widget_clear(canvas.get(), 1);
        return -1;
    };
    if (create_widget_tree() != 0) return failed(": could not create widget tree");
    glass_cell->set_image_shown(1);
    if (set_pixel_data() != 0) return failed(": could not set_pixel_data");
    if (take_window == 1) save_window_of(image);
    norva_log_debug() << name << ": setting magnification levels of the mag glass" << norva_log_eol;
    // set_pixel_data has just set cell_scale, which this test relies on. Moving at level 0.6 onto
    // an image shown at 0.8 fails the test, and with an increment of about 1.0905 the level
    // becomes about 0.917. A level of 2 would be kept. The negated form sends NaN to the starting
    // level too.
    if (!(wanted >= cell_scale) && calculate_starting_magnification_level(cell_scale, wanted) != 0)
        return failed(": could not set magnification level");
    // Here a level that is too high is cut to the limit, whereas a wheel step past the limit is
    // not taken at all.
    level = wanted > MAGNIFY_GLASS_LEVEL_LIMIT ? MAGNIFY_GLASS_LEVEL_LIMIT : wanted;
    // The displayable receives the scale of the normal display, not the glass level, which travels
    // only in the zoom record.
    if (glass_displayable->set_magnification_level(cell_scale) != 0)
        return failed(": could not set magnification level");
    // From now on this is the scale from which the lower end of the wheel range is worked out.
    floor_scale = cell_scale;
    // The source point has to be known before drawing, since perform_magnification centres the
    // picture on it.
    if (calculate_magnifying_position() != 0) return failed(": could not calculate_magnifying_position");
    if (perform_magnification() != 0) return failed(": error magnifying image");
    norva_log_debug() << name << ": magnify glass image has been setup" << norva_log_eol;
    return 0;
}

// Keeps the window as whole numbers, so a centre of 40.6 is saved as 40.
// restore_original_window_level_values cuts the current values the same way before comparing. An
// image without a LUT record leaves the earlier saved values untouched.
void magnify_glass_controller_class::save_window_of(const image_tree_ref& image) {
    presentation_lut_class* record = image ? image->get_presentation_lut().get() : nullptr;
    if (!record) return;
    saved_centre = static_cast<int32_t>(record->window_center);
    saved_width = static_cast<int32_t>(record->window_width);
    window_saved = 1;
}

// Loads the full-size image into the glass canvas and stores the scale of the normal display in
// cell_scale. It works with two displayables of the same image: the one of the screen's current
// format gives the scale, the one of the glass format holds the full-size request.
int magnify_glass_controller_class::set_pixel_data() {
    static const char name[] = "magnify_glass_controller_class::set_pixel_data";
    image_controller_class* controller = the_image_controller();
    const image_tree_ref image = glass_image();
    if (!controller || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    if (controller->get_current_screen_format(screen_number, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> normal;
    if (image->get_displayable_by_screen_format(normal, format) != 0 || !normal) {
        norva_log_error() << name << ": could not get displayable" << norva_log_eol;
        return -1;
    }
    ip_image_server_class& server = controller->get_image_server();
    // A request made here only to learn the full size is dropped again.
    const bool temporary = !normal->request;
    // The image may have no request in the normal format yet. One is then set up with the size and
    // canvas of the cell below the glass, and is removed once the scale and the full-size request
    // have been taken from it.
    if (temporary) {
        int32_t w = 0, h = 0, algorithm = 2;
        if (source_cell) source_cell->get_dimensions(w, h);
        controller->get_state(STATE_SCALE_ALGORITHM, &algorithm);
        image_fetch_parameters params(&server, image, w, h, normal, &algorithm, 0, 0,
                                      norva_ref_ptr<norva_file_opener_class>(), get_display_station().config().monitor_type,
                                      norva_ref_ptr<shown_markup_filter_base_class>(), current_user_name(), 0, 1, 0, 0,
                                      1.0f, 1.0f, 0, 0, 0, 0);
        params.cell = source_cell;
        norva_ref_ptr<display_image_widget_class> setup(new display_image_widget_class);
        NTnorvaImageCanvas* canvas = source_cell ? source_cell->canvas_of() : nullptr;
        if (setup->setup_image_server_request(params, norva_ref_ptr<base_memory_class>(), canvas, nullptr) != 0 ||
            !normal->request) {
            norva_log_error() << name << ": could not setup image server request..image may not be in cache: image ref "
                              << image->get_image_object_ref() << norva_log_eol;
            return -1;
        }
        if (server.fetch_now(normal->request.get()) != 0) {
            norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
            // Puts the displayable back to having no request, as it was found; otherwise the next
            // call would take the failed one for a usable request.
            normal->request.release();
            return -1;
        }
    }
    // The full-size request is derived from the normal one, so this must come before a temporary
    // request is released. An existing glass request is reused. Whether this worked is checked
    // further down, by testing the request itself.
    if (!glass_displayable->request && normal->request)
        request_image_frame_clamped(normal->request.get(), FULL_SIZE_REQUEST_LEVEL, glass_displayable->request);
    float scale = 0.0f;
    const int scale_failed = normal->get_minimum_magnification_level(scale);
    // Runs before the scale is checked, so the temporary request is removed whether or not the
    // scale turns out usable.
    if (temporary) {
        server.forget_request(normal->request.get());
        normal->request.release();
    }
    // A scale of nothing or beyond measure gives no level to start from.
    if (scale_failed != 0 || !(scale > 0.0f) || !std::isfinite(scale)) {
        norva_log_error() << name << ": could not get_parsed_scaling_factor" << norva_log_eol;
        return -1;
    }
    // Stored only after the check, so a bad scale never replaces the last good one.
    cell_scale = scale;
    if (!glass_displayable->request) {
        norva_log_error() << name << ": couldn't generate request for full size image" << norva_log_eol;
        return -1;
    }
    ip_image_server_request_class* full = glass_displayable->request.get();
    if (server.fetch_now(full) != 0) {
        norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t frame = 0, problem = 0;
    full->get_returned_buffer_frame(&data, &buffer, &frame, &problem);
    if (problem || !data || !buffer) {
        norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<pixel_info_class> layout;
    if (returned_data_to_pixel_info(full, data.get(), layout) != 0 || !layout) {
        norva_log_error() << name << ": could not make the pixel layout" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (glass_canvas(name, canvas) != 0) return -1;
    // The canvas gets the image's own presentation LUT rather than one for the glass alone. Window
    // changes therefore land in the image, which is why they are saved and given back.
    set_widget_pixel_data(canvas.get(), buffer, layout, image->get_presentation_lut(), 1, frame, 0);
    controller->set_roi_show_measurement_flags_for_image(glass_cell);

    // The pixels are already in place by now, so a missing markup filter costs only the captions
    // and the picture still counts as loaded.
    norva_ref_ptr<caption_class> captions(new caption_class);
    norva_ref_ptr<shown_markup_filter_base_class> filter;
    if (controller->get_shown_markup_filter(screen_number, filter) != 0 || !filter) {
        norva_log_debug() << name << ": could not get shown markup filter" << norva_log_eol;
        return 0;
    }
    int32_t implants = 0;
    if (controller->get_state(STATE_IMPLANTS_SHOWN, &implants) != 0)
        norva_log_error() << name << ": could not get implant toggle state" << norva_log_eol;
    filter->filter(image.get(), captions);
    set_widget_caption_list(canvas.get(), captions, GLASS_CAPTION_SLOT, 1, 1, 1, 1);
    return 0;
}

// Turns the glass centre into a pixel of the original image. With the centre at 700, 400 and the
// cell at 512, 0 the point inside the cell is 188, 400, which the source canvas then maps through
// its own display. The fraction is cut off, and on failure the former source point remains.
int magnify_glass_controller_class::calculate_magnifying_position() {
    static const char name[] = "magnify_glass_controller_class::calculate_magnifying_position";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (glass_canvas(name, canvas) != 0) return -1;
    norva_ref_ptr<NTnorvaImageCanvas> source;
    int32_t x = 0, y = 0;
    if (!source_cell || source_cell->get_position(x, y) != 0 || source_cell->get_image_display_widget(source) != 0 ||
        !source) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    float ox = 0.0f, oy = 0.0f;
    if (get_widget_original_pixel(source.get(), centre_x - x, centre_y - y, ox, oy) != 0) {
        norva_log_error() << name << ": cannot get original pixel position for " << "clicked position "
                          << centre_x - x << ", " << centre_y - y << norva_log_eol;
        return -1;
    }
    source_x = static_cast<int32_t>(ox);
    source_y = static_cast<int32_t>(oy);
    return 0;
}

// Puts the current level into the zoom record and leaves the drawing to perform_roam. A plain move
// calls perform_roam directly and so keeps the factor last set here.
int magnify_glass_controller_class::perform_magnification() {
    zoom.set_magnify_factor(level);
    return perform_roam();
}

// Sends the zoom record, with the current source point as centre, to the glass canvas and redraws.
// It fails when there is no glass cell.
int magnify_glass_controller_class::perform_roam() {
    static const char name[] = "magnify_glass_controller_class::perform_roam";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (glass_canvas(name, canvas) != 0) return -1;
    zoom.set_displayed_centre(source_x, source_y, 1);
    int32_t algorithm = 2;
    // Read at each draw, so a changed setting shows at the next move or wheel step. Without a
    // controller, or when the state cannot be read, algorithm 2 is used.
    if (image_controller_class* controller = the_image_controller())
        if (controller->get_state(STATE_SCALE_ALGORITHM, &algorithm) != 0) algorithm = 2;
    zoom.magnify_algorithm = algorithm;
    canvas->canvas_set_zoom_info(zoom);
    canvas->canvas_redraw_now();
    return 0;
}

// --- following the centre -------------------------------------------------------------------

int magnify_glass_controller_class::OnMagnifyGlassMove() {
    static const char name[] = "magnify_glass_controller_class::OnMagnifyGlassMove";
    if (!glass_cell) return 0;
    image_controller_class* controller = the_image_controller();
    widget_image_ref under;
    if (!controller ||
        controller->get_current_widget_image_by_cursor_position(screen_number, centre_x, centre_y, under) != 0) {
        norva_log_debug() << name << ": could not get current widget image uid" << norva_log_eol;
        return -1;
    }
    const image_tree_ref mine = glass_image();
    image_tree_ref theirs;
    under->get_associated_image(theirs);
    if (!mine && !theirs) return 0;
    if (same_image(mine.get(), theirs.get())) {
        // The same image may lie in another cell now, with its own position and zoom, and the
        // source point is calculated from this cell.
        source_cell = under;
        if (calculate_magnifying_position() != 0) {
            norva_log_error() << name << ": could not calculate_magnifying_position" << norva_log_eol;
            return -1;
        }
        if (perform_roam() != 0) {
            norva_log_error() << name << ": error magnifying image" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // The set-up gives the image left its window back and saves the next
    // one's, once: restoring here too would give the left image the next
    // one's window.
    if (setup_magnify_image(level, 0) != 0) {
        norva_log_debug() << name << ": could not setup magnify image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- window level and inversion -------------------------------------------------------------

int magnify_glass_controller_class::perform_magnify_window_level_select() {
    static const char name[] = "magnify_glass_controller_class::perform_magnify_window_level_select";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_current_operating_mode(WINDOW_LEVEL_MODE) != 0) {
        norva_log_error() << name << ": could not set minor operating mode " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Inverts the greyscale of the glass through the window level tool. That tool works by global
// scope and current screen format, so both are switched for the call, to the single image and the
// glass format, and put back afterwards. Calling it a second time undoes the inversion, which is
// how the restore uses it.
int magnify_glass_controller_class::invert_magnify_glass() {
    static const char name[] = "magnify_glass_controller_class::invert_magnify_glass";
    image_controller_class* controller = the_image_controller();
    window_level_base_class* wl = the_window_level();
    if (!controller || !wl) return -1;
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    if (controller->set_global_scope(GLOBAL_SCOPE_IMAGE) != 0) {
        norva_log_error() << name << ": could not set global scope" << norva_log_eol;
        return -1;
    }
    const image_tree_ref image = glass_image();
    if (!image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        controller->set_global_scope(scope);
        return -1;
    }
    // The changed marks of the image and its shared info are kept and written back at the end, so
    // that inverting the glass does not count as a window change of the image.
    const int changed = image->get_window_level_changed();
    shared_info_class* shared = image->get_shared_info().get();
    const int shared_changed = shared ? shared->window_level_changed : 0;
    const int32_t screens = get_display_station().screen_count();
    std::vector<int32_t> formats(static_cast<size_t>(screens > 0 ? screens : 0), 0);
    int result = 0;
    // Declared outside the loop because the restore below needs to know how many screens were
    // switched.
    int32_t s = 0;
    for (; s < screens; ++s) {
        if (controller->get_current_screen_format(s, formats[static_cast<size_t>(s)]) != 0) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            result = -1;
            break;
        }
        if (controller->set_current_screen_format(s, glass_screen_format) != 0) {
            norva_log_error() << name << ": could not set screen format" << norva_log_eol;
            result = -1;
            break;
        }
    }
    if (result == 0) {
        // The screen itself is the starting value for its base screen.
        int32_t base = screen_number, offset = 0;
        controller->get_base_screen_for_screen(screen_number, base, offset);
        if (wl->perform_invert(screen_number, base, widget_list{glass_cell}, series_image_list{image}) != 0) {
            norva_log_error() << name << ": could not perform invert" << norva_log_eol;
            result = -1;
        }
    }
    // Everything put back, whatever failed above.
    if (controller->set_global_scope(scope) != 0) {
        norva_log_error() << name << ": could not set global scope" << norva_log_eol;
        result = -1;
    }
    // Goes back over the screens that were switched. If the loop above stopped at screen 2, only
    // screens 0 and 1 get their format back, as screen 2 was never switched. One failed restore
    // does not stop the others.
    for (int32_t back = 0; back < s || (result == 0 && back < screens); ++back)
        if (controller->set_current_screen_format(back, formats[static_cast<size_t>(back)]) != 0) {
            norva_log_error() << name << ": could not set screen format" << norva_log_eol;
            result = -1;
        }
    image->set_window_level_changed(changed);
    if (shared) shared->window_level_changed = shared_changed;
    // Flips only when every step succeeded, the restoring included.
    if (result == 0) inverted = inverted ? 0 : 1;
    return result;
}

// Undoes an inversion first and then gives the image its saved window. Both go through the glass
// cell, so this must run before the cell is dropped or given another image. With no cell or no
// saved window there is nothing more to do, and a repeated call ends at the comparison below.
int magnify_glass_controller_class::restore_original_window_level_values() {
    static const char name[] = "magnify_glass_controller_class::restore_original_window_level_values";
    if (inverted && invert_magnify_glass() != 0) {
        norva_log_error() << name << ": could not invert greyscale of magnify glass" << norva_log_eol;
        return -1;
    }
    if (!glass_cell || !window_saved) return 0;
    const image_tree_ref image = glass_image();
    if (!image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    presentation_lut_class* record = image->get_presentation_lut().get();
    // Nothing to give back when the window is as it was.
    if (record && static_cast<int32_t>(record->window_center) == saved_centre &&
        static_cast<int32_t>(record->window_width) == saved_width)
        return 0;
    if (image->apply_window_level(saved_centre, saved_width) != 0) {
        norva_log_error() << name << ": could not set window level" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Gives the image its window back, then takes down the cell, the screen widget and the format, in
// that order. A failed restore or mode change is only logged so that closing goes on; a cell that
// cannot be dropped stops it, with the screen widget and format still held for another try or for
// the destructor.
int magnify_glass_controller_class::close_magnify_glass() {
    static const char name[] = "magnify_glass_controller_class::close_magnify_glass";
    if (restore_original_window_level_values() != 0)
        norva_log_debug() << name << ": could not restore window level values of magnify glass" << norva_log_eol;
    image_controller_class* controller = the_image_controller();
    // The base mode is restored only when the glass window level mode is the current one; any
    // other mode is left as it is.
    if (glass_cell && controller && controller->get_current_operating_mode() == WINDOW_LEVEL_GLASS_MODE &&
        controller->restore_base_operating_mode() != 0)
        norva_log_error() << name << ": could not reset to base operating mode, continuing..." << norva_log_eol;
    if (glass_cell) {
        if (drop_glass_cell(name) != 0) return -1;
    }
    if (screen_widget && controller && controller->get_widget_hierarchy())
        controller->get_widget_hierarchy()->remove_screen_widget(screen_widget);
    // Cleared, like the format below, so that the destructor does not remove or release the same
    // thing again.
    screen_widget.release();
    if (controller && glass_screen_format >= 0) controller->release_magnify_glass_format(glass_screen_format);
    glass_screen_format = -1;
    return 0;
}
