/*
 * Turns or crops the images in a screen's scope from a caption the user has just drawn: an angle
 * gives the turn, a rectangle the collimation. The markup engine raises a completed flag, and the
 * click handler that finds it up clears it, reads the caption's points, removes the caption,
 * gathers the screen's cells and images and hands them to the geometry base. The middle button
 * resets the images directly within one undo action, then redraws the gathered cells. Each tool
 * also has a wizard step that carries the final numbers, so a replay works on the context's images
 * without any caption or screen.
 */
#include "tools/markup_modes/markup_geometry_modes.h"

#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_rectangle.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tools/markup/geometry_base.h"
#include "tools/modes/cell_image_source.h"
#include "tools/modes/controller_mode.h"
#include "tools/modes/zoom_dialog.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Brackets a reset over the gathered images as one undo action, even when
// nothing was turned or collimated: the user's click is one step to undo.
class undo_action {
public:
    // The controller is looked up once and kept, so the begin and the end reach the same one.
    // Without a controller the bracket does nothing and the reset still runs.
    undo_action() : undo_(the_undo_controller()) {
        if (undo_) undo_->begin_action();
    }
    ~undo_action() {
        if (undo_) undo_->end_action();
    }
    // A copy would end the same action a second time.
    undo_action(const undo_action&) = delete;
    undo_action& operator=(const undo_action&) = delete;

private:
    undo_redo_controller_class* undo_;
};

// The last caption of the cell's image, the one the tool just completed:
// 0, 1 (logged at info) when the image holds none, or -1.
int last_caption(const char* name, const widget_image_ref& cell, norva_ref_ptr<base_caption_item_class>& item) {
    // Both callers give up on any result but 0, so 1 and -1 differ in what is logged, not in what
    // happens next.
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ":could not get associated image " << norva_log_eol;
        return -1;
    }
    const norva_ref_ptr<caption_class> list = image->get_markup_list();
    if (!list) {
        norva_log_debug() << name << ": markup_captions is null" << norva_log_eol;
        return 1;
    }
    const int32_t n = list->get_number_of_captions();
    if (n < 1) {
        norva_log_info() << name << ": no caption items to perform smooth rotation" << norva_log_eol;
        return 1;
    }
    // Captions count from 0, so with three on the image the one asked for is number 2. A caption
    // added between the tool's completion and this call would be taken in its place, which is why
    // callers also check the type.
    if (list->get_caption(n - 1, item) != 0 || !item) {
        norva_log_error() << name << ": could not get last caption " << norva_log_eol;
        return -1;
    }
    return 0;
}

// The cell of the uid with its screen's cells and images: 0, or -1 (logged).
int cell_and_scope(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell, widget_list& cells,
                   series_image_list& images) {
    // The lookup needs somewhere to put the index, but the callers have no use for it. They do
    // look at the cell after a failure: a null cell makes the middle click return 1, a set one -1.
    int32_t index = 0;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return -1;
    image_controller_class* controller = the_image_controller();
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
        norva_log_error() << name << ":can't gather screen images" << norva_log_eol;
        return -1;
    }
    if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
        norva_log_error() << name << ":failed to gather qdz images" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Called after the images have been changed in place, with the cells gathered before the change. A
// -1 therefore means the picture was not redrawn; the change itself stays.
int redisplay(const char* name, int32_t screen, widget_list& cells) {
    if (the_image_controller()->redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << "rotation occurred but couldn't redisplay the navigate images" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The action's descriptor with the master, its step made by make: 0, or -1.
int register_action(const char* action, int32_t text, int16_t count, int32_t mode, const int32_t names[5],
                    const int32_t types[5], wizard_change_ref (*make)()) {
    wizard_master_base_class* master = the_wizard_master();
    // No master and an action already entered both count as success, so registering twice adds no
    // second descriptor.
    if (!master || master->find_registered_action(action) >= 0) return 0;
    wizard_script_details_ref details(new wizard_script_details_class(action, text, count, 1, mode, 0, 0, 1, 1));
    int32_t contexts[WIZARD_CONTEXTS];
    // Every context is allowed; the array must be filled in full because it starts uninitialized.
    for (int32_t& c : contexts) c = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action(make, details) != 0 ? -1 : 0;
}

// Callers build the step whether or not a recording runs; it goes to the master only while the
// flag is 1.
void record(const wizard_change_ref& step) {
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1) master->record_action(step, 0);
}

}  // namespace

// Gives the turn that stands the arm upright, between -90 and 90. Rows grow downward, hence y2 -
// y3. From (100,300) to (200,100) the arm rises at 63.4 degrees, cut to 63, and the turn is -27;
// from (100,100) to (200,300) it is -63 and the turn 27. Arm angle less turn is 90 or -90 in both
// cases.
float smooth_rotation_for_arm(double x2, double y2, double x3, double y3) {
    const double pi = 4.0 * std::atan2(1.0, 1.0);
    // The cut to whole degrees comes before the sign is tested. An arm rising by 0.6 degrees
    // becomes 0 and takes the plus branch, giving 90, while one rising by 1.5 becomes 1 and gives
    // -89. Two equal points also yield 0 and so 90.
    const int32_t degrees = static_cast<int32_t>(std::atan2(y2 - y3, x3 - x2) * 180.0 / pi);
    return static_cast<float>(degrees > 0 && degrees <= 180 ? degrees - 90 : degrees + 90);
}

// --- smooth rotation --------------------------------------------------------------------------

int markup_smooth_rotation_dialog_class::start_mode(int32_t mode) {
    // Calls the controller mode's start directly, past the markup base's own, so the markup toggle
    // is raised here and this body sets no scope.
    static const char name[] = "markup_base_dialog_class::start_mode";
    controller_mode_dialog_class::start_mode(mode);
    image_controller_class* controller = the_image_controller();
    // Without a controller the loop is skipped and the start still succeeds. A failure on one
    // screen returns at once: screens before it keep their markup shown, and the tracking message
    // below is not sent.
    for (int32_t screen = 0; controller && screen < get_display_station().screen_count(); ++screen) {
        int32_t shown = 0;
        if (controller->get_state(STATE_MARKUP_SHOWN, screen, &shown) != 0) {
            norva_log_error() << name << ": could not get markup toggle state" << norva_log_eol;
            return -1;
        }
        // A screen that already shows markup is left alone, which spares it the refresh of its
        // entire study.
        if (shown != 0) continue;
        if (controller->set_state(STATE_MARKUP_SHOWN, screen, 1) != 0) {
            norva_log_error() << name << ": could not set markup toggle state" << norva_log_eol;
            return -1;
        }
        if (controller->refresh_widget_images_for_entire_study(screen) != 0) {
            norva_log_error() << name << ": could not display series for screen" << norva_log_eol;
            return -1;
        }
    }
    send_message_words(image_tracking_suspend_message, {0});
    return 0;
}

// Returns 0 when the access check refuses the image and 1 otherwise, whether the click placed a
// point, turned the images or failed on the way.
int markup_smooth_rotation_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_smooth_rotation_dialog_class::image_left_up";
    static access_control_class access;
    access.set_image_source(&the_cell_image_source());
    // A magnified image is never turned: not even a point of the angle goes on it.
    if (access.check_image_specific_access(MARKUP_SMOOTH_ROTATION_MODE, uid, nullptr) != 1) {
        norva_log_debug() << name << ": could not smooth rotate this image " << uid << norva_log_eol;
        return 0;
    }
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return 1;
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return 1;
    }
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return 1;
    }
    // For a multiframe series the scope becomes the series before the click is passed on, so the
    // base handler and the later gathering run under it. This happens on every left release that
    // gets this far, including those that merely place a point.
    if (series->is_multiframe() == 1 && the_image_controller()->set_global_scope(GLOBAL_SCOPE_SERIES) != 0) {
        norva_log_error() << name << ": could not set geometry state" << norva_log_eol;
        return 1;
    }
    // The base handler places the point. Its result is not used: whether the angle is finished is
    // read from the engine's flag.
    markup_base_dialog_class::image_left_up(x, y, uid);
    display_markup_class* e = markup();
    if (!e || e->get_angle_completed() != 1) return 1;
    // Lowered before the turn is tried, so a turn that fails is not tried again by the next click
    // with whatever caption is then last.
    e->set_angle_completed(0);
    rotate_by_last_angle(name, screen, cell);
    return 1;
}

// Expects the caller to have found the engine and a completed angle. The points are read before
// the caption is removed, and the removal comes before the gathering, so a failure from there on
// leaves the images unturned but the angle already gone.
int markup_smooth_rotation_dialog_class::rotate_by_last_angle(const char* name, int32_t screen,
                                                              const widget_image_ref& cell) {
    int32_t format = 0;
    if (screen_format(name, screen, format) != 0) return -1;
    norva_ref_ptr<base_caption_item_class> item;
    if (last_caption(name, cell, item) != 0) return -1;
    // Guards the static_cast below, which does no check of its own.
    if (item->get_caption_type() != CAPTION_TYPE_ANGLE) {
        norva_log_error() << name << ": could not get last caption " << norva_log_eol;
        return -1;
    }
    const auto& angle = static_cast<const caption_angle_class&>(*item);
    float ox1 = 0, oy1 = 0, ox2 = 0, oy2 = 0;
    // Points 2 and 3 alone decide the turn; the angle's other points have no effect on it.
    angle.get_point(2, ox1, oy1);
    angle.get_point(3, ox2, oy2);
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    double x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    // The arm is measured in the canvas's rotated pixels, not in the stored ones, because the two
    // differ once the image has been turned.
    get_widget_rotated_image_pixel(canvas.get(), static_cast<double>(ox1), static_cast<double>(oy1), x2, y2);
    get_widget_rotated_image_pixel(canvas.get(), static_cast<double>(ox2), static_cast<double>(oy2), x3, y3);
    norva_log_debug() << name << " ox1 " << ox1 << " oy1 " << oy1 << " ox2 " << ox2 << " oy2 " << oy2 << " x1 " << x2
                      << " y1 " << y2 << " x2 " << x3 << " y2 " << y3 << norva_log_eol;
    const float rotation = smooth_rotation_for_arm(x2, y2, x3, y3);
    norva_log_debug() << name << ": corrected degrees " << rotation << norva_log_eol;
    if (markup()->remove_last_caption_on_image(screen, 0, 0, cell, format) != 0) {
        norva_log_error() << name << ": could not remove last caption on image" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    widget_list cells;
    series_image_list images;
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0 ||
        controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
        norva_log_debug() << name << ":failed to setup w/l default mode, screen image invalid?" << norva_log_eol;
        return -1;
    }
    // A turned image is never left collimated: the rectangle was drawn upright.
    for (const image_tree_ref& i : images)
        if (i->get_collimation_mode() == 1) i->set_collimation(0, 0, 0, 0, 0.0f, 0, 1);
    // No redisplay follows here as it does after a middle click; the cells go to the geometry base
    // together with the images.
    geometry_base_class* geometry = the_geometry_base();
    if (!geometry || geometry->perform_smooth_rotation(screen, cells, images, rotation) != 0) {
        norva_log_error() << name << ": could not perform smooth rotation" << norva_log_eol;
        return -1;
    }
    // Recorded once the turn has gone through, as degrees rather than points, so a replay turns
    // other images by the same amount.
    record(wizard_change_ref(new smooth_rotate_wizard_class(rotation)));
    norva_log_info() << name << ": turned by " << rotation << " on screen " << screen << norva_log_eol;
    return 0;
}

int markup_smooth_rotation_dialog_class::image_middle_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_smooth_rotation_dialog_class::image_middle_up";
    int32_t screen = 0;
    widget_image_ref cell;
    widget_list cells;
    series_image_list images;
    // A click on no valid cell returns 1, as a finished reset does; a failed gathering returns -1.
    if (cell_and_scope(name, uid, screen, cell, cells, images) != 0) return cell ? -1 : 1;
    give_user_id();
    {
        // The inner block ends the undo action before the redisplay, so nothing but the image
        // changes falls inside it.
        undo_action action;
        for (const image_tree_ref& i : images) i->reset_smooth_rotation();
    }
    if (redisplay(name, screen, cells) != 0) return -1;
    norva_log_info() << name << ": rotation reset on screen " << screen << norva_log_eol;
    return 1;
}

// --- collimation ------------------------------------------------------------------------------

int markup_collimation_dialog_class::notify_mode_started() {
    send_message_words(image_tracking_suspend_message, {0});
    send_message_words(wheel_navigation_off_message, {0});
    return 0;
}

// Must undo what notify_mode_started sent, message for message; one left out would keep tracking
// or wheel navigation off after the tool is left.
int markup_collimation_dialog_class::notify_mode_stopped() {
    send_message_words(image_tracking_resume_message, {0});
    send_message_words(wheel_navigation_on_message, {0});
    return 0;
}

// The right button has two roles. Until the engine reports a completed rectangle the click goes to
// the editable base, which looks after the handles; after that it collimates. Both the passed-on
// click and a successful collimation return 0, a failure 1.
int markup_collimation_dialog_class::image_right_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_collimation_dialog_class::image_right_up";
    display_markup_class* e = markup();
    if (!e || e->get_rectangle_completed() != 1) {
        norva_log_info() << name << ": no completed rectangle on cell " << uid << " (handles "
                         << (e ? e->get_squares_drawn() : 0) << ")" << norva_log_eol;
        markup_editable_dialog_class::image_right_up(x, y, uid);
        return 0;
    }
    int32_t screen = 0, index = 0, format = 0;
    widget_image_ref cell;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return 1;
    if (screen_format(name, screen, format) != 0) return 1;
    norva_ref_ptr<base_caption_item_class> item;
    if (last_caption(name, cell, item) != 0) return 1;
    // Lowered only once the caption is in hand: a click on a wrong cell or on an image without
    // captions leaves the rectangle ready for another right click. From here on it is used up,
    // even if a later step fails.
    e->set_rectangle_completed(0);
    if (item->get_caption_type() != CAPTION_TYPE_RECTANGLE) {
        norva_log_error() << name << ": could not get last caption " << norva_log_eol;
        return 1;
    }
    const auto& rectangle = static_cast<const caption_rectangle_class&>(*item);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, angle = 0;
    // Two opposite corners and a separate rotation describe the rectangle. They are copied out
    // before the caption is removed below.
    rectangle.get_point(0, x1, y1);
    rectangle.get_point(1, x2, y2);
    rectangle.get_rotation(angle);
    norva_log_debug() << name << ": original points:  x1 " << x1 << " y1 " << y1 << " x2 " << x2 << " y2 " << y2
                      << norva_log_eol;
    norva_log_debug() << name << ": angle:  " << angle << norva_log_eol;
    if (e->remove_last_caption_on_image(screen, x, y, cell, format) != 0) {
        norva_log_error() << name << ": could not remove last caption on image" << norva_log_eol;
        return 1;
    }
    image_controller_class* controller = the_image_controller();
    widget_list cells;
    series_image_list images;
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0 ||
        controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
        norva_log_debug() << name << ":failed to setup w/l default mode, screen image invalid?" << norva_log_eol;
        return 1;
    }
    // Truncated toward zero, the corners in the order they were drawn.
    const int32_t ix1 = static_cast<int32_t>(x1), iy1 = static_cast<int32_t>(y1);
    // Nothing sorts the corners: a drag from (300.7, 40.2) to (100.9, 200.5) gives 300 40 100 200,
    // with the first x the larger. A coordinate of -0.5 becomes 0, but -1.5 becomes -1, which the
    // wizard step refuses on replay.
    const int32_t ix2 = static_cast<int32_t>(x2), iy2 = static_cast<int32_t>(y2);
    geometry_base_class* geometry = the_geometry_base();
    // A missing geometry base counts as a failed collimation and ends in the same error branch.
    const int rc = geometry ? geometry->perform_collimate(screen, cells, images, ix1, iy1, ix2, iy2, angle) : -1;
    record(wizard_change_ref(new collimate_wizard_class(ix1, iy1, ix2, iy2, angle)));
    if (rc != 0) {
        norva_log_error() << name << ": could not perform collimate" << norva_log_eol;
        return 1;
    }
    norva_log_info() << name << ": collimated to " << ix1 << " " << iy1 << " " << ix2 << " " << iy2 << " on screen "
                     << screen << norva_log_eol;
    return 0;
}

int markup_collimation_dialog_class::image_middle_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_collimation_dialog_class::image_middle_up";
    // The handles belong to the rectangle still being shaped.
    if (get_edit_flag() == 1) return 1;
    int32_t screen = 0;
    widget_image_ref cell;
    widget_list cells;
    series_image_list images;
    if (cell_and_scope(name, uid, screen, cell, cells, images) != 0) return cell ? -1 : 1;
    {
        // One action spans all the gathered images, and it is closed before the engine's state is
        // touched.
        undo_action action;
        // The sixth argument is 0 to clear a collimation; the wizard step passes 1 there to lay
        // one.
        for (const image_tree_ref& i : images) i->set_collimation(0, 0, 0, 0, 0.0f, 0, 1);
    }
    if (display_markup_class* e = markup()) {
        // With the flag left up, the next right click would take the image's last caption for a
        // rectangle waiting to be applied.
        e->set_rectangle_completed(0);
        e->clear_working_state();
    }
    if (redisplay(name, screen, cells) != 0) return -1;
    // The save notice goes to the base screen, not to the clicked one, so the clicked screen is
    // mapped first; the offset is not needed.
    int32_t base = 0, offset = 0;
    if (the_image_controller()->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    // The qualified name bypasses virtual dispatch, so the markup base's notice is sent even where
    // a derived class overrides it. A failure does not change the result of the click.
    markup_base_dialog_class::update_save(base);
    norva_log_info() << name << ": collimation cleared on screen " << screen << norva_log_eol;
    return 1;
}

// --- wizard steps -----------------------------------------------------------------------------

int markup_smooth_rotation_dialog_class::register_wizard_actions() {
    // One real parameter, the degrees; the count of 1 goes with it and the remaining slots stay 0.
    // The type must match the set_real and get_real the step uses on parameter 0.
    static const int32_t names[5] = {3557, 0, 0, 0, 0}, types[5] = {PARAMETER_REAL, 0, 0, 0, 0};
    return register_action("smooth_rotate", 1533, 1, MARKUP_SMOOTH_ROTATION_MODE, names, types,
                           [] { return wizard_change_ref(new smooth_rotate_wizard_class); });
}

int markup_collimation_dialog_class::register_wizard_actions() {
    static const int32_t names[5] = {0, 0, 0, 0, 0};
    // The order is the step's own: x1, y1, x2, y2, then the angle. The constructor and
    // specific_apply index the parameters by the same positions, so the three must change
    // together.
    static const int32_t types[5] = {PARAMETER_INTEGER, PARAMETER_INTEGER, PARAMETER_INTEGER, PARAMETER_INTEGER,
                                     PARAMETER_REAL};
    return register_action("collimate", 1519, 5, MARKUP_COLLIMATION_MODE, names, types,
                           [] { return wizard_change_ref(new collimate_wizard_class); });
}

smooth_rotate_wizard_class::smooth_rotate_wizard_class(float degrees) { parameters[0].set_real(degrees); }

// Adds the turn to the context's images, with every check made before the first image is touched.
// The context's lists stay as they are, so a following step can work on the same images.
int smooth_rotate_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "smooth_rotate_wizard_class::specific_apply";
    float degrees = 0;
    parameters[0].get_real(degrees);
    // A turn that is no number would make every later sum one as well.
    if (!std::isfinite(degrees)) {
        norva_log_error() << name << ": the turn is not a number" << norva_log_eol;
        return -1;
    }
    geometry_base_class* geometry = the_geometry_base();
    // Nothing to work on is a success, but a bad turn has already been refused above, even without
    // a context.
    if (!context || !geometry) return 0;
    // Huge replayed turns could sum past the largest float on one image:
    // the step is refused whole rather than half applied.
    for (const image_tree_ref& image : context->images)
        if (image && image->is_smooth_rotated() && !std::isfinite(image->get_smooth_rotation_angle() + degrees)) {
            // For example, 3e38 already on the image plus a turn of 1e38 exceeds the largest
            // float, about 3.4e38. An image not yet turned needs no test, since the finite turn
            // then stands alone.
            norva_log_error() << name << ": the turn would overflow" << norva_log_eol;
            return -1;
        }
    geometry->add_smooth_rotation(context->images, degrees);
    return 0;
}

collimate_wizard_class::collimate_wizard_class(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle) {
    parameters[0].set_integer(x1);
    parameters[1].set_integer(y1);
    parameters[2].set_integer(x2);
    parameters[3].set_integer(y2);
    parameters[4].set_real(angle);
}

// Validates the four corners and the angle before the first image is changed, so a refused step
// leaves every image as it was.
int collimate_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "collimate_wizard_class::specific_apply";
    const int32_t x1 = parameters[0].integer_value, y1 = parameters[1].integer_value;
    const int32_t x2 = parameters[2].integer_value, y2 = parameters[3].integer_value;
    float angle = 0;
    parameters[4].get_real(angle);
    // Zero is accepted, and the corners may come in either order, just as they were drawn.
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) {
        norva_log_error() << name << ":appears you have a negative collimation coordinate" << norva_log_eol;
        return -1;
    }
    if (!std::isfinite(angle)) {
        norva_log_error() << name << ": the angle is not a number" << norva_log_eol;
        return -1;
    }
    if (!context) return 0;
    for (const image_tree_ref& image : context->images)
        if (image) image->set_collimation(x1, y1, x2, y2, angle, 1, 1);
    // All six lists are emptied through the shared reference, so a later step given the same
    // context finds no images left to change.
    context->images.clear();
    context->series.clear();
    context->studies.clear();
    context->widget_images.clear();
    context->widget_series.clear();
    context->widget_studies.clear();
    return 0;
}
