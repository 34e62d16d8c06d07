// The line tools of the engine: caliper, profile, ortho caliper, the two
// angles with their rotation variant, the annotation text, the arrow and the
// line arrow; and the steps every tool shares (the shape shown at the end of
// overlay 3, the cell test, the commit).
#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/roi_statistics.h"
#include "markup/geometry/image_plane.h"
#include "tools/markup/display_markup.h"

namespace {
// Ends the log text for a click or move in the wrong cell. The annotation and arrow tools pass
// their own wording to same_cell_or_log instead.
const char k_this_draw[] = "this draw";
// The arctangent of 1 is a quarter of pi, so four times it gives pi without relying on a platform
// macro.
const double k_pi = 4.0 * std::atan(1.0);
}  // namespace

// --- shared steps --------------------------------------------------------------------

ip_image_server_class* display_markup_class::get_controller_image_server() const {
    // A server set on this object wins over the controller's. With neither present the result is
    // null, and the profile tool passes it straight on to get_image_data.
    if (image_server) return image_server;
    image_controller_class* controller = the_image_controller();
    return controller ? &controller->get_image_server() : nullptr;
}

// Puts the item alone in a fresh drawing_list and merges that list into the markup overlay. The
// select steps use it when a shape first appears; later moves swap the shape in place, while the
// annotation and arrow tools come through here on every move. Returns 0, or -1 if the merge fails.
int display_markup_class::show_new_item(const char* name, const norva_ref_ptr<base_caption_item_class>& item) {
    drawing_list = new caption_class;
    drawing_list->add_a_caption(item, -1);
    if (merge_widget_caption(canvas.get(), drawing_list, markup_overlay, 1, 1, 1,
                             norva_ref_ptr<base_font_chooser_class>()) != 0) {
        norva_log_error() << name << ": can't merge with caption 0" << norva_log_eol;
        return -1;
    }
    force_widget_redraw(canvas.get());
    return 0;
}

// Swaps the temporary shape for a new version. n is the number of items in the overlay, not an
// index: the shape being drawn is the last one, so with n = 3 the item replaced is number 2. The
// caller's text goes into the log just before that index. A nonzero now forces a redraw, otherwise
// the canvas is only invalidated.
int display_markup_class::replace_last_item(const char* name, const norva_ref_ptr<base_caption_item_class>& item,
                                            int32_t n, const char* text, int32_t now) {
    norva_ref_ptr<base_caption_item_class> held(item);
    if (replace_widget_caption_item(canvas.get(), markup_overlay, n - 1, held, 1) != 0) {
        norva_log_error() << name << text << n - 1 << norva_log_eol;
        return -1;
    }
    if (now)
        force_widget_redraw(canvas.get());
    else
        canvas->canvas_invalidate();
    return 0;
}

// Returns 1 when the click is in the cell the drawing began in, and 0 otherwise. A stray click is
// logged as information and not as an error, and the callers pass the 0 on as an ordinary result.
int display_markup_class::same_cell_or_log(const char* name, const widget_image_ref& cell, const char* which) {
    if (refs_differ(cell, selected_widget_image)) {
        norva_log_info() << name << ": clicked image was not the correct one for " << which << norva_log_eol;
        return 0;
    }
    return 1;
}

// Gate for the motion methods, with three results: 1 means go on, 0 means the pointer is over
// another cell and the move is ignored, -1 means a real error. Callers return whatever is not 1.
// The count in n is only meaningful when the result is 1.
int display_markup_class::motion_checks(const char* name, const widget_image_ref& cell, bool have_item,
                                        const char* missing, int32_t& n) {
    // Before any select there is no cell to compare with: the missing item
    // is what is wrong then.
    if ((selected_widget_image || have_item) && refs_differ(cell, selected_widget_image)) {
        norva_log_info() << name << ": selected image was not the correct one for " << k_this_draw << norva_log_eol;
        return 0;
    }
    if (!have_item) {
        norva_log_error() << name << missing << norva_log_eol;
        return -1;
    }
    // The count is taken anew on each move, because the replacement goes to the last item and
    // needs a current index. An empty overlay would give index -1, so it is refused here.
    n = count_markup_overlay_items(canvas.get());
    if (n < 1) {
        norva_log_error() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
        return -1;
    }
    return 1;
}

// Turns a widget position into a pixel of the image without zoom or rotation, the space in which
// the shapes keep their points. Both outputs are zeroed before the call, so they never carry old
// values in.
int display_markup_class::canvas_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) {
    x_out = y_out = 0;
    return get_widget_unrotated_unscaled_pixel(canvas.get(), x, y, x_out, y_out);
}

// Moves a finished shape from the temporary overlay state into the image's own markup list. The
// order matters: the list must exist before the add, and the undo step comes after the shape is in
// the list. reset_markup_state runs last because the steps above still read selected_image. A
// step_text of 0 records no wizard step, and mark_changed and with_undo switch their steps the
// same way.
int display_markup_class::commit(const char* name, const norva_ref_ptr<base_caption_item_class>& item,
                                 int32_t step_text, int32_t mark_changed, int32_t with_undo) {
    // A first click that failed half-way leaves no image or no shape.
    if (!selected_image || !item) {
        norva_log_error() << name << ": no image or shape to commit" << norva_log_eol;
        reset_markup_state();
        return -1;
    }
    // An image without markup has no list yet, so one is made on the first commit.
    if (!selected_image->get_markup_list()) selected_image->set_markup_list(new caption_class);
    selected_image->get_markup_list()->add_a_caption(item, -1);
    if (mark_changed) selected_image->set_markup_changed(1);
    if (step_text) record_markup_wizard_step(item, step_text);
    if (with_undo && undo_for_new_caption(selected_image) != 0) {
        norva_log_error() << name << ": cannot perform undo for new caption" << norva_log_eol;
        return -1;
    }
    reset_markup_state();
    return 0;
}

// --- caliper -------------------------------------------------------------------------

int display_markup_class::perform_caliper_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                 int32_t screen_format, float magnification) {
    static const char name[] = "display_markup_class::perform_caliper_select";
    magnification_level = magnification;
    if (!caliper_in_progress) {
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        // Set before the image is prepared, so if that step fails a following click may take the
        // commit branch with no caliper. The check at the top of commit covers that case.
        caliper_in_progress = 1;
        int32_t px = 0, py = 0;
        if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": original image selected coordinates: x " << px << " y " << py << norva_log_eol;
        caliper_item = new caption_caliper_class;
        caliper_item->set_owner(owner_name);
        // Both ends start on the clicked pixel. Motion later reads point 0 back as the fixed end
        // and replaces the other.
        caliper_item->set_points(px, py, px, py);
        give_calibration(*caliper_item);
        return show_new_item(name, caliper_item);
    }
    if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
    // Cleared only after the cell check, so a click in another cell leaves the caliper in progress
    // and it can still be finished in the right one.
    caliper_in_progress = 0;
    return commit(name, caliper_item, MARKUP_STEP_CALIPER, 1, 1);
}

// Builds a new caliper from the old start point and the pointer's pixel, then swaps it in. Owner
// and calibration must be given again, since nothing but the start point is taken from the old
// object.
int display_markup_class::perform_caliper_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "display_markup_class::perform_caliper_motion";
    int32_t n = 0;
    const int go = motion_checks(name, cell, caliper_item.get() != nullptr, ": we don't have a caliper object set", n);
    if (go != 1) return go;
    float sx = 0, sy = 0;
    if (caliper_item->get_point(0, sx, sy) != 0) {
        norva_log_error() << name << ": error getting start point for caliper" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": start [x,y] [" << sx << "," << sy << "]" << norva_log_eol;
    norva_log_debug() << name << ": pos [x,y] [" << x << "," << y << "]" << norva_log_eol;
    int32_t ex = 0, ey = 0;
    canvas_pixel(x, y, ex, ey);
    norva_log_debug() << name << ": end [x,y] [" << ex << "," << ey << "]" << norva_log_eol;
    norva_ref_ptr<caption_caliper_class> item(new caption_caliper_class);
    item->set_owner(owner_name);
    item->set_points(sx, sy, ex, ey);
    give_calibration(*item);
    // The member must follow the replacement: the next move reads its start point from here, and
    // the second click commits this object.
    caliper_item = item;
    return motion_replace(name, item, n);
}

// --- profile -------------------------------------------------------------------------

int display_markup_class::profile_graph(const char* name, caption_profile_class& item, float scale) {
    double px = 1.0, py = 1.0;
    int32_t units = 0, precision = 3, source = 0;
    // Without a calibration the item keeps the scale it was built with, and the graph is still
    // drawn.
    if (get_calibration(px, py, units, precision, source, owner_name) == 0)
        item.set_scale(static_cast<float>(px), static_cast<float>(py), units, precision);
    float xs = 1, ys = 1;
    // The pixel size is read back from the item and not taken from px and py, so the graph uses
    // the same size as the item in either case.
    item.get_pixel_size(xs, ys, units);
    // The label is what the image's values are, as a region's would be, not
    // what its lengths are measured in.
    const int32_t ct = ct_flag();
    item.set_value_label(roi_value_kind_text(roi_value_kind(presentation_copy.get(), ct)));
    caption_point_f start{0, 0}, end{0, 0};
    item.get_point(0, start.x, start.y);
    item.get_point(1, end.x, end.y);
    norva_ref_ptr<profile_info_class> record(new profile_info_class(xs, ys, start, end, scale));
    if (record->calculate_profile_graph(ct, presentation_copy.get(), pixel_layout.get(), pixel_data.get(),
                                        data_mode) != 0) {
        norva_log_error() << name << ": error calculating profile graph." << norva_log_eol;
        return -1;
    }
    item.set_image(scale);
    item.set_graph(*record);
    return 0;
}

int display_markup_class::perform_profile_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                 int32_t screen_format, float magnification) {
    static const char name[] = "display_markup_class::perform_profile_select";
    magnification_level = magnification;
    // The second click commits the profile as the last motion left it, so its position is not
    // used.
    if (profile_in_progress) {
        if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
        profile_in_progress = 0;
        return commit(name, profile_item, MARKUP_STEP_PROFILE, 1, 1);
    }
    if (create_image_objects(cell, screen_format) != 0) {
        norva_log_error() << name << ": could not create image objects" << norva_log_eol;
        return -1;
    }
    profile_in_progress = 1;
    int32_t px = 0, py = 0;
    if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
        norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": original image selected coordinates: x " << px << " y " << py << norva_log_eol;
    norva_ref_ptr<caption_profile_class> item(new caption_profile_class);
    item->set_owner(owner_name);
    profile_item = item;
    // The pixels must be loaded before profile_graph runs, since the graph is computed from them.
    if (get_image_data(get_controller_image_server()) != 0) {
        norva_log_error() << name << ": could not get image data" << norva_log_eol;
        return -1;
    }
    item->set_points(px, py, px, py);
    // The graph starts at a scale of 0.2, which the wheel changes later in the motion method.
    if (profile_graph(name, *item, 0.2f) != 0) return -1;
    // The plane is fetched only as a check: an image that can't supply one is refused before the
    // profile is shown.
    norva_ref_ptr<image_plane_class> plane;
    if (selected_image->get_image_plane_class(plane) != 0 || !plane) {
        norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
        return -1;
    }
    return show_new_item(name, item);
}

// Serves both pointer moves and wheel turns. With wheel at 0 the end point follows the pointer and
// the scale stays. With any other value the end point stays, x and y are ignored, and only the
// scale changes.
int display_markup_class::perform_profile_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                                 int32_t wheel) {
    static const char name[] = "display_markup_class::perform_profile_motion";
    int32_t n = 0;
    const int go = motion_checks(name, cell, profile_item.get() != nullptr, ": we don't have a profile object set", n);
    if (go != 1) return go;
    float sx = 0, sy = 0;
    if (profile_item->get_point(0, sx, sy) != 0) {
        norva_log_error() << name << ": error getting start point for profile" << norva_log_eol;
        return -1;
    }
    float scale = profile_item->get_profile_scale();
    // Only the sign of wheel counts, not its size: from 0.2 a positive turn gives 0.225 and a
    // negative one 0.175.
    if (wheel > 0) scale += 0.025f;
    if (wheel < 0) scale -= 0.025f;
    float ex = 0, ey = 0;
    if (wheel == 0) {
        int32_t mx = 0, my = 0;
        canvas_pixel(x, y, mx, my);
        ex = static_cast<float>(mx);
        ey = static_cast<float>(my);
    } else if (profile_item->get_point(1, ex, ey) != 0) {
        norva_log_error() << name << ": error getting end point for profile" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<caption_profile_class> item(new caption_profile_class);
    item->set_owner(owner_name);
    // Motion is called over and over, so the pixels are fetched only when they aren't already
    // held.
    if (!have_pixel_data() && get_image_data(get_controller_image_server()) != 0) {
        norva_log_error() << name << ": could not get image data" << norva_log_eol;
        return -1;
    }
    item->set_points(sx, sy, ex, ey);
    // The graph is computed before profile_item is replaced. If it fails, the earlier profile
    // stays both on screen and in the member.
    if (profile_graph(name, *item, scale) != 0) return -1;
    profile_item = item;
    return motion_replace(name, item, n);
}

// --- ortho caliper -------------------------------------------------------------------

int display_markup_class::perform_ortho_caliper_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                       int32_t screen_format, float magnification) {
    static const char name[] = "display_markup_class::perform_ortho_caliper_select";
    magnification_level = magnification;
    // While squares_drawn is 1, a click in the right cell belongs to editing: it drops the current
    // handle and calls draw_all_squares, and it neither starts nor advances a caliper.
    if (squares_drawn == 1) {
        if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
        markup_edit_handle = -1;
        draw_all_squares(1, norva_string_class(""), 0);
        return 0;
    }
    switch (ortho_caliper_stage) {
    case 0: {
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        ortho_caliper_completed = 0;
        ortho_caliper_stage = 1;
        int32_t px = 0, py = 0;
        if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": original image selected coordinates: x " << px << " y " << py << norva_log_eol;
        ortho_caliper_item = new caption_ortho_caliper_class;
        ortho_caliper_item->set_owner(owner_name);
        // Points 0 and 1 start together on the clicked pixel. Point 0 is never moved afterwards,
        // while point 1 follows the pointer until the second click.
        ortho_caliper_item->set_point(0, px, py);
        ortho_caliper_item->set_point(1, px, py);
        give_calibration(*ortho_caliper_item);
        return show_new_item(name, ortho_caliper_item);
    }
    // The point just placed already sits where the last move put it, so the click only passes
    // control to the next point.
    case 1:
    case 2:
        ++ortho_caliper_stage;
        return 0;
    default:
        ortho_caliper_stage = 0;
        if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
        ortho_caliper_completed = 1;
        return commit(name, ortho_caliper_item, MARKUP_STEP_ORTHO_CALIPER, 1, 1);
    }
}

int display_markup_class::perform_ortho_caliper_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "display_markup_class::perform_ortho_caliper_motion";
    int32_t n = 0;
    const int go = motion_checks(name, cell, ortho_caliper_item.get() != nullptr, ": we don't have a Ortho_caliper object set", n);
    if (go != 1) return go;
    // The values read here are thrown away. The loop makes sure that all four points can be read
    // before the item is cloned and changed.
    for (int32_t i = 0; i < 4; ++i) {
        float px = 0, py = 0;
        if (ortho_caliper_item->get_point(i, px, py) != 0) {
            norva_log_error() << name << ": error getting point for Ortho_caliper" << norva_log_eol;
            return -1;
        }
    }
    int32_t ex = 0, ey = 0;
    canvas_pixel(x, y, ex, ey);
    norva_log_debug() << name << ": end [x,y] [" << ex << "," << ey << "]" << norva_log_eol;
    // A clone keeps the points placed so far, so only the one for the current stage has to be set.
    norva_ref_ptr<caption_ortho_caliper_class> item(
        static_cast<caption_ortho_caliper_class*>(ortho_caliper_item->clone()));
    // The stage doubles as the point index, so only 1 to 3 are allowed through. At any other stage
    // the copy is swapped in with its points unchanged.
    if (ortho_caliper_stage >= 1 && ortho_caliper_stage <= 3) item->set_point(ortho_caliper_stage, ex, ey);
    give_calibration(*item);
    ortho_caliper_item = item;
    return motion_replace(name, item, n);
}

// --- angles --------------------------------------------------------------------------

float rotation_variant_degrees(double x2, double y2, double x3, double y3) {
    const double d = std::atan2(y2 - y3, x3 - x2) * 180.0 / k_pi;
    return static_cast<float>(d > 0.0 && d <= 180.0 ? d - 90.0 : d + 90.0);
}

// Shared by both angle tools; ortho only picks which set of state is used. stage is -1 when idle,
// 0 for the first line and 1 for the second, and pending is 1 while a line waits for its closing
// click. With variant 0 the clicks go: start line one (stage 0), end it (stage 1), start line two,
// end it and commit. With variant 1 the first line is supplied, so two clicks are enough.
int display_markup_class::angle_select(const char* name, int32_t x, int32_t y, const widget_image_ref& cell,
                                       int32_t screen_format, float magnification, int32_t variant, bool ortho) {
    // These are references, so every assignment below changes the members of the chosen tool.
    int32_t& stage = ortho ? ortho_angle_stage : angle_stage;
    int32_t& pending = ortho ? ortho_angle_click_pending : angle_click_pending;
    int32_t& drawing = ortho ? ortho_angle_drawing : angle_drawing;
    int32_t& completed = ortho ? ortho_angle_completed : angle_completed;
    norva_ref_ptr<caption_angle_class>& item = ortho ? ortho_angle_item : angle_item;
    magnification_level = magnification;
    if (pending == 1) {
        if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
        pending = 0;
        // This click closed the first line. The angle stays on screen, and the next click will
        // place the start of the second line.
        if (stage != 1) {
            stage = 1;
            return 0;
        }
        if (!selected_image || !item) {
            norva_log_error() << name << ": no image or angle to commit" << norva_log_eol;
            reset_markup_state();
            return -1;
        }
        stage = -1;
        drawing = 0;
        completed = 1;
        if (!selected_image->get_markup_list()) selected_image->set_markup_list(new caption_class);
        selected_image->get_markup_list()->add_a_caption(item, -1);
        record_markup_wizard_step(item, MARKUP_STEP_ANGLE);
        // Variant 0 is a lasting mark on the image, so it sets the changed flag and gets an undo
        // step. The other variants skip both and only make sure that the item carries a rotation.
        if (variant == 0) {
            selected_image->set_markup_changed(1);
            if (undo_for_new_caption(selected_image) != 0) {
                norva_log_error() << name << ": cannot perform undo for new caption" << norva_log_eol;
                return -1;
            }
        } else {
            float value = 0;
            int32_t show = 0;
            item->get_smooth_rotation(value, show);
            // Without a motion call no rotation was set and show may still be 0. The item is then
            // given 0 degrees with the flag on, so that a commit always carries a rotation.
            if (show == 0) item->set_smooth_rotation(0, 1);
        }
        reset_markup_state();
        return 0;
    }
    // The second line must start in the cell of the first. At stage -1 there is no such tie, since
    // the click itself chooses the cell.
    if (stage == 1 && !same_cell_or_log(name, cell, k_this_draw)) return 0;
    pending = 1;
    drawing = 1;
    int32_t px = 0, py = 0;
    // Only the click that starts an angle sets up the image. For the second line the image is
    // already in place and the position just needs converting.
    if (stage == -1) {
        completed = 0;
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        if (prepare_image_for_draw(0, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
    } else {
        canvas_pixel(x, y, px, py);
    }
    // The first line is made here as a vertical stub of 2 pixels, from (px, py) to (px, py - 2).
    // Setting stage to 1 lets the code run on into the next block, which starts the second line in
    // the same click. The item must be shown first, because that block replaces the last item of
    // the overlay.
    if (variant == 1 && stage == -1) {
        stage = 1;
        item = new caption_angle_class;
        item->set_owner(owner_name);
        item->set_points(px, py, px, py - 2, px, py, px, py);
        item->set_scale(6, 1);
        if (show_new_item(name, item) != 0) return -1;
    }
    if (stage == 1) {
        if (!item) {
            norva_log_error() << name << ": caption_angle_class object can't be "
                              << "NULL when drawing the second line of the angle" << norva_log_eol;
            return -1;
        }
        // The clone keeps points 0 and 1, the finished first line. Points 2 and 3 both go to the
        // clicked pixel, so the second line starts with no length.
        norva_ref_ptr<caption_angle_class> copy(static_cast<caption_angle_class*>(item->clone()));
        copy->set_point(2, px, py);
        copy->set_point(3, px, py);
        item = copy;
        return replace_last_item(name, copy, count_markup_overlay_items(canvas.get()),
                                 ": can't replace caption 0, item #");
    }
    // All four points start on the clicked pixel, and the moves then pull points 1 and 3 away from
    // it.
    stage = 0;
    item = new caption_angle_class;
    item->set_owner(owner_name);
    item->set_points(px, py, px, py, px, py, px, py);
    item->set_scale(6, 1);
    return show_new_item(name, item);
}

// Moves the open end of the angle with the pointer by changing a clone and swapping it in. Unlike
// the select method it only reads the stage, so moves never advance the drawing.
int display_markup_class::angle_motion(const char* name, int32_t x, int32_t y, const widget_image_ref& cell,
                                       int32_t variant, bool ortho) {
    int32_t stage = ortho ? ortho_angle_stage : angle_stage;
    norva_ref_ptr<caption_angle_class>& item = ortho ? ortho_angle_item : angle_item;
    int32_t n = 0;
    const int go = motion_checks(name, cell, item.get() != nullptr, ": we don't have a angle object set", n);
    if (go != 1) return go;
    float sx = 0, sy = 0;
    // The start point is read only as a check that the item is usable; the clone carries it over
    // by itself.
    if (item->get_point(0, sx, sy) != 0) {
        norva_log_error() << name << ": error getting start point for angle" << norva_log_eol;
        return -1;
    }
    int32_t mx = 0, my = 0;
    canvas_pixel(x, y, mx, my);
    norva_ref_ptr<caption_angle_class> copy(static_cast<caption_angle_class*>(item->clone()));
    // Point 3 follows the pointer at every stage. During the first line point 1 goes with it, and
    // as points 0 and 2 are still on the first click, the two lines lie on top of each other until
    // the second one is started.
    copy->set_point(3, mx, my);
    if (stage == 0) copy->set_point(1, mx, my);
    if (variant == 1) {
        float x2 = 0, y2 = 0, x3 = 0, y3 = 0;
        copy->get_point(2, x2, y2);
        copy->get_point(3, x3, y3);
        if (!canvas) {
            norva_log_error() << name << "> could not get image-display widget" << norva_log_eol;
            return -1;
        }
        double cx2 = 0, cy2 = 0, cx3 = 0, cy3 = 0;
        // The points are kept in unrotated pixels, so they are first mapped through the canvas's
        // present rotation. The correction is then measured on the line as it appears on screen.
        get_widget_rotated_image_pixel(canvas.get(), static_cast<double>(x2), static_cast<double>(y2), cx2, cy2);
        get_widget_rotated_image_pixel(canvas.get(), static_cast<double>(x3), static_cast<double>(y3), cx3, cy3);
        const float corrected = rotation_variant_degrees(cx2, cy2, cx3, cy3);
        norva_log_debug() << name << ": corrected degrees " << corrected << norva_log_eol;
        copy->set_smooth_rotation(corrected, 1);
    }
    item = copy;
    return motion_replace(name, copy, n);
}

// The false picks the angle_ members as state; the ortho version below differs only in passing
// true and its own log name.
int display_markup_class::perform_angle_select(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                               int32_t screen_format, float magnification, int32_t variant) {
    return angle_select("display_markup_class::perform_angle_select", x, y, cell, screen_format, magnification,
                        variant, false);
}

int display_markup_class::perform_ortho_angle_select(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                                     int32_t screen_format, float magnification, int32_t variant) {
    return angle_select("display_markup_class::perform_ortho_angle_select", x, y, cell, screen_format,
                        magnification, variant, true);
}

int display_markup_class::perform_angle_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell, int32_t variant) {
    return angle_motion("display_markup_class::perform_angle_motion", x, y, cell, variant, false);
}

int display_markup_class::perform_ortho_angle_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                                     int32_t variant) {
    return angle_motion("display_markup_class::perform_ortho_angle_motion", x, y, cell, variant, true);
}

// --- annotation text, arrow, line arrow ----------------------------------------------

int32_t arrow_orientation_for_move(int32_t orientation, int32_t prev_x, int32_t prev_y, int32_t x, int32_t y) {
    if (y == prev_y || x == prev_x) return orientation;
    // The y difference is reversed so that moving up the screen gives a positive angle.
    const double d = std::atan2(static_cast<double>(prev_y - y), static_cast<double>(x - prev_x));
    const double s = k_pi / 8.0;
    if (d >= s && d < 3 * s) return -135;
    if (d >= 5 * s && d <= 7 * s) return -45;
    if (d >= -3 * s && d < -s) return 135;
    if (d >= -7 * s && d < -5 * s) return 45;
    return orientation;
}

// The text follows the pointer before any click, so this method and not the select one sets up the
// image. Every move makes a new text item from the pasted text and font and shows it afresh.
int display_markup_class::perform_annotate_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                  int32_t screen_format) {
    static const char name[] = "display_markup_class::perform_annotate_motion";
    // On entering another cell the old drawing is cancelled before the new objects are created, so
    // the text moves over to the new cell.
    if (refs_differ(cell, selected_widget_image)) {
        norva_log_debug() << name << ": setting up image widget for a temporary annotation caption" << norva_log_eol;
        cancel_drawing();
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
    }
    annotate_in_progress = 1;
    int32_t px = 0, py = 0;
    if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
        norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
        return -1;
    }
    text_item = new caption_text_class;
    text_item->set_owner(owner_name);
    text_item->set_text_and_position(pasted_text, px, py, 0, 4);
    text_item->set_font(pasted_font_name, pasted_font_size, pasted_font_orientation);
    return show_new_item(name, text_item);
}

// Commits the text where the last move left it; the click's own position is unused. At least one
// motion call must have come first, as that is what creates text_item.
int display_markup_class::perform_annotate_select(int32_t, int32_t, int32_t, widget_image_ref cell,
                                                  float magnification) {
    static const char name[] = "display_markup_class::perform_annotate_select";
    magnification_level = magnification;
    if (!text_item) {
        norva_log_error() << name << ": Text should have been created by now" << norva_log_eol;
        return -1;
    }
    if (!annotate_in_progress) return 0;
    if (!same_cell_or_log(name, cell, "this annotate")) return 0;
    annotate_in_progress = 0;
    return commit(name, text_item, MARKUP_STEP_ANNOTATE, 1, 1);
}

// The arrow length is 5 percent of the image's width plus height, so it grows with the image: 512
// by 512 gives 51.2. The width is made a double before the sum, which keeps the addition out of
// integer range limits. Returns -1 if the size can't be read.
float display_markup_class::calculate_arrow_magnitude() {
    static const char name[] = "display_markup_class::calculate_arrow_magnitude";
    pixel_info_class layout;
    if (get_widget_pixel_info_object(canvas.get(), layout) != 0) {
        norva_log_error() << name << ": unable to get pixel_info information from image widget" << norva_log_eol;
        return -1.0f;
    }
    int32_t w = 0, h = 0;
    if (layout.get_unrotated_unscaled_size(w, h) != 0) {
        norva_log_error() << name << ": could not get unrotated unscaled size" << norva_log_eol;
        return -1.0f;
    }
    return static_cast<float>((static_cast<double>(w) + h) * 0.05);
}

// Works like the annotation's motion: the arrow hangs on the pointer with no click needed, and a
// new one is made on every move. Its rotation follows the direction the pointer travels in.
int display_markup_class::perform_arrow_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                               int32_t screen_format) {
    static const char name[] = "display_markup_class::perform_arrow_motion";
    if (refs_differ(cell, selected_widget_image)) {
        norva_log_debug() << name << ": setting up image widget for temporary arrow caption" << norva_log_eol;
        cancel_drawing();
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
    }
    arrow_in_progress = 1;
    int32_t px = 0, py = 0;
    if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
        norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
        return -1;
    }
    const float m = calculate_arrow_magnitude();
    arrow_item = new caption_arrow_class;
    arrow_item->set_owner(owner_name);
    arrow_item->set_point(0, px, py);
    // The arrow is always laid out level, with its second point to the side by the length cut to
    // whole pixels, 51 for 51.2. The direction comes only from set_rotation below.
    arrow_item->set_point(1, static_cast<float>(px + static_cast<int32_t>(m)), py);
    if (py != arrow_previous_point[1] && px != arrow_previous_point[0]) {
        const double d = std::atan2(static_cast<double>(arrow_previous_point[1] - py),
                                    static_cast<double>(px - arrow_previous_point[0]));
        norva_log_debug() << name << ": direction " << d << norva_log_eol;
        // Must run before the previous point is overwritten, as the direction is taken from that
        // point to this one. The orientation lives in a member, so it lasts through moves that
        // give no clear diagonal.
        arrow_orientation =
            arrow_orientation_for_move(arrow_orientation, arrow_previous_point[0], arrow_previous_point[1], px, py);
    }
    arrow_previous_point[0] = px;
    arrow_previous_point[1] = py;
    norva_log_debug() << name << ": orientation " << arrow_orientation << norva_log_eol;
    arrow_item->set_rotation(static_cast<float>(arrow_orientation));
    if (show_new_item(name, arrow_item) != 0) {
        norva_log_error() << name << ": can't merge with caption " << markup_overlay << norva_log_eol;
        return -1;
    }
    return 0;
}

// Commits the arrow with the place and rotation of the last move. Without a motion call before it
// there is no arrow_item, which is an error; an arrow no longer in progress is just ignored with
// 0.
int display_markup_class::perform_arrow_select(int32_t, int32_t, int32_t, widget_image_ref cell,
                                               float magnification) {
    static const char name[] = "display_markup_class::perform_arrow_select";
    magnification_level = magnification;
    if (!arrow_item) {
        norva_log_error() << name << ": Arrow should have been created by now" << norva_log_eol;
        return -1;
    }
    if (!arrow_in_progress) return 0;
    if (!same_cell_or_log(name, cell, "this arrow")) return 0;
    arrow_in_progress = 0;
    return commit(name, arrow_item, MARKUP_STEP_ARROW, 1, 1);
}

// Two clicks, as for the caliper. Weight and text are taken from the first one only; the values
// passed with the committing click are ignored.
int display_markup_class::perform_line_arrow_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                    int32_t screen_format, float magnification, int32_t weight,
                                                    const char* text) {
    static const char name[] = "display_markup_class::perform_line_arrow_select";
    magnification_level = magnification;
    if (line_arrow_in_progress) {
        if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
        line_arrow_in_progress = 0;
        return commit(name, line_arrow_item, MARKUP_STEP_LINE_ARROW, 1, 1);
    }
    if (create_image_objects(cell, screen_format) != 0) {
        norva_log_error() << name << ": could not create image objects" << norva_log_eol;
        return -1;
    }
    line_arrow_in_progress = 1;
    int32_t px = 0, py = 0;
    if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
        norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": original image selected coordinates: x " << px << " y " << py << norva_log_eol;
    line_arrow_item = new caption_line_arrow_class;
    line_arrow_item->set_owner(owner_name);
    line_arrow_item->set_points(px, py, px, py);
    line_arrow_item->set_weight(weight);
    // A null text is allowed and becomes an empty label.
    line_arrow_item->set_text_string(norva_string_class(text ? text : ""));
    return show_new_item(name, line_arrow_item);
}

int display_markup_class::perform_line_arrow_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "display_markup_class::perform_line_arrow_motion";
    int32_t n = 0;
    const int go = motion_checks(name, cell, line_arrow_item.get() != nullptr, ": we don't have a line arrow object set", n);
    if (go != 1) return go;
    float sx = 0, sy = 0;
    if (line_arrow_item->get_point(0, sx, sy) != 0) {
        norva_log_error() << name << ": could not get the start point" << norva_log_eol;
        return -1;
    }
    norva_string_class label;
    // The new item is built from scratch and not cloned, so label, weight and owner must be
    // carried over by hand. A property added to the line arrow has to be copied here too, or it
    // would be lost on the first move.
    line_arrow_item->get_text_string(label);
    norva_log_debug() << name << ": start [x,y] [" << sx << "," << sy << "]" << norva_log_eol;
    norva_log_debug() << name << ": pos [x,y] [" << x << "," << y << "]" << norva_log_eol;
    int32_t ex = 0, ey = 0;
    canvas_pixel(x, y, ex, ey);
    norva_log_debug() << name << ": end [x,y] [" << ex << "," << ey << "]" << norva_log_eol;
    norva_ref_ptr<caption_line_arrow_class> item(new caption_line_arrow_class);
    item->set_owner(owner_name);
    item->set_points(sx, sy, ex, ey);
    item->set_weight(line_arrow_item->get_weight());
    item->set_text_string(label);
    line_arrow_item = item;
    return motion_replace(name, item, n);
}
