/*
 * Passes the mouse and wheel events of the markup tools on to a shared engine object, which holds
 * the drawing in progress, the points and the squares drawn as handles. A select call starts or
 * extends a drawing, motion calls update it until the handles are shown, and the button releases
 * finish it, cancel it or leave the tool through the image controller. The dialogs themselves keep
 * little more than flags such as the line style or whether the left button is down. At the end, a
 * table creates one dialog per tool and enters each in the controller-mode map before its mode can
 * be used.
 */
#include "tools/markup_modes/markup_tool_modes.h"

#include <memory>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/afx/app.h"
#include "shell/seam/message_router.h"
#include "tools/markup_modes/markup_geometry_modes.h"
#include "tools/markup_modes/markup_window_modes.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

// The engine, or null (the tools then do nothing).
display_markup_class* engine() { return markup_base_dialog_class::markup(); }

// A missing engine also answers 0, the same as an engine with no handles on screen. The motion
// methods use this as their gate: once the handles are drawn, moving the mouse no longer changes
// the drawing.
int handles_shown() {
    display_markup_class* e = engine();
    return e && e->get_squares_drawn() == 1 ? 1 : 0;
}

// A tool call's answer: -1 logged under name with text, else 0.
int tool_answer(int rc, const char* name, const char* text) {
    // Only -1 counts as failure. Any other engine result is flattened to 0, so an rc of 1 comes
    // back as 0 and the caller cannot tell it from a plain success.
    if (rc == -1) {
        norva_log_error() << name << text << norva_log_eol;
        return -1;
    }
    return 0;
}

// These texts start with a colon because tool_answer() writes them straight after the method name
// with nothing in between.
const char k_select_failed[] = ": could not perform markup select";
const char k_edit_failed[] = ": could not perform markup edit";

// The pointer refers to the server that the controller hands out by reference, so callers must not
// delete it. Without a controller the answer is null, and the engine is then called with a null
// server.
ip_image_server_class* controller_server() {
    image_controller_class* controller = the_image_controller();
    return controller ? &controller->get_image_server() : nullptr;
}

}  // namespace

// --- caliper ----------------------------------------------------------------------------------

int markup_caliper_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                       int32_t format, float magnification) {
    display_markup_class* e = engine();
    // A missing engine is turned into -1 here, so it is logged and answered just like a select
    // that the engine itself refused. The other select methods that go through tool_answer()
    // follow the same pattern.
    return tool_answer(e ? e->perform_caliper_select(screen, x, y, cell, format, magnification) : -1,
                       "markup_caliper_dialog_class::perform_markup_select", k_select_failed);
}

int markup_caliper_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    // Answers 0, not an error, while the handles are up: the drawing is finished and the pointer
    // merely passes over it.
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_caliper_motion(screen, x, y, cell),
                       "markup_caliper_dialog_class::perform_markup_motion", k_edit_failed);
}

// --- angle ------------------------------------------------------------------------------------

int markup_angle_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                     int32_t format, float magnification) {
    display_markup_class* e = engine();
    // The same angle_variant goes into the select and the motion call. The two must agree, since
    // both work on the same unfinished angle in the engine.
    return tool_answer(e ? e->perform_angle_select(screen, x, y, cell, format, magnification, angle_variant) : -1,
                       "markup_angle_dialog_class::perform_markup_select", k_select_failed);
}

int markup_angle_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_angle_motion(screen, x, y, cell, angle_variant),
                       "markup_angle_dialog_class::perform_markup_motion", k_edit_failed);
}

// Shared by the plain and the ortho angle, which differ only in the name they log. It answers 1 on
// each path, failures included, so the caller learns of a problem from the log alone.
int angle_middle_up(const char* name, markup_base_dialog_class& mode, int32_t x, int32_t y, int32_t uid) {
    image_controller_class* controller = the_image_controller();
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    // A cell found by uid may still fail the controller's check for that screen. Stopping here
    // keeps the engine's state untouched, because neither the user id nor the cancel has been
    // reached yet.
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    display_markup_class* e = engine();
    if (!e) return 1;
    e->set_user_id(controller->get_user_id());
    // A pending second arm or preview is markup without a drawing: the
    // base's cancel does not reach it.
    const bool only_pending = e->is_markup_in_progress() && !e->is_drawing_in_progress();
    // The state is sampled above, before this call, because the base handler may change it. The
    // qualified name bypasses virtual dispatch: a plain mode.image_middle_up() would land in the
    // override, which calls this function again without end. Example: with markup in progress but
    // no drawing, only_pending is true and the working state is cleared afterwards; with a drawing
    // in progress it is false and the base handler is left to deal with it.
    mode.markup_base_dialog_class::image_middle_up(x, y, uid);
    if (only_pending) e->clear_working_state();
    return 1;
}

int markup_angle_dialog_class::image_middle_up(int32_t x, int32_t y, int32_t uid) {
    return angle_middle_up("markup_angle_dialog_class::image_middle_up", *this, x, y, uid);
}

// --- ellipse and region of interest -----------------------------------------------------------

int markup_ellipse_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                       int32_t format, float magnification) {
    display_markup_class* e = engine();
    // The pixels are read only for a measured region.
    ip_image_server_class* server = statistics_flag == 1 ? controller_server() : nullptr;
    return tool_answer(
        e ? e->perform_ellipse_select(screen, x, y, cell, format, server, magnification, statistics_flag) : -1,
        "markup_ellipse_dialog_class::perform_markup_select", k_select_failed);
}

int markup_ellipse_dialog_class::perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_ellipse_motion(screen, x, y, cell),
                       "markup_ellipse_dialog_class::perform_drawing_motion", k_edit_failed);
}

// The completed flag lives in the engine and not in this dialog, so it stays in step with the
// drawing it describes. Without an engine it reads as 0, and set_edit_flag() drops the value and
// answers 0.
int markup_ellipse_dialog_class::get_edit_flag() {
    display_markup_class* e = engine();
    return e ? e->get_ellipse_completed() : 0;
}

int markup_ellipse_dialog_class::set_edit_flag(int32_t value) {
    display_markup_class* e = engine();
    return e ? e->set_ellipse_completed(value) : 0;
}

// --- rectangle --------------------------------------------------------------------------------

int markup_rectangle_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                         int32_t format, float magnification) {
    display_markup_class* e = engine();
    // As with the ellipse, the server is looked up only when statistics_flag is 1. For other
    // values the engine receives null together with the flag, so the two arguments always tell the
    // same story.
    ip_image_server_class* server = statistics_flag == 1 ? controller_server() : nullptr;
    return tool_answer(
        e ? e->perform_rectangle_select(screen, x, y, cell, format, server, magnification, statistics_flag) : -1,
        "markup_rectangle_dialog_class::perform_markup_select", k_select_failed);
}

int markup_rectangle_dialog_class::perform_drawing_motion(int32_t screen, int32_t x, int32_t y,
                                                          widget_image_ref cell) {
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_rectangle_motion(screen, x, y, cell, statistics_flag),
                       "markup_rectangle_dialog_class::perform_drawing_motion",
                       ": could not perform rectangle motion");
}

int markup_rectangle_dialog_class::get_edit_flag() {
    display_markup_class* e = engine();
    return e ? e->get_rectangle_completed() : 0;
}

int markup_rectangle_dialog_class::set_edit_flag(int32_t value) {
    display_markup_class* e = engine();
    return e ? e->set_rectangle_completed(value) : 0;
}

// --- arrow and text previews ------------------------------------------------------------------

int markup_preview_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    // The arrow and the text tool share this routine and supply their own preview_motion(). The
    // name is built from log_name() so that a failure is logged under the tool in use; the string
    // must outlive the calls below, which take its c_str().
    const std::string name = std::string(log_name()) + "::perform_markup_motion";
    int32_t format = 0;
    // The format is fetched before the handles are checked, so a screen without a usable format
    // gives -1 even when the motion would have been ignored.
    if (screen_format(name.c_str(), screen, format) != 0) return -1;
    if (handles_shown()) return 0;
    return tool_answer(preview_motion(screen, x, y, cell, format), name.c_str(), motion_failure());
}

int markup_preview_dialog_class::image_middle_up(int32_t x, int32_t y, int32_t uid) {
    const std::string name = std::string(log_name()) + "::image_middle_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name.c_str(), uid, screen, cell) != 0) return 1;
    display_markup_class* e = engine();
    // The base handler is not called here, so the middle button does not cancel through it. With
    // no markup in progress nothing happens; otherwise the preview is drawn once more at the point
    // of release.
    if (!e || !e->is_markup_in_progress()) return 1;
    int32_t format = 0;
    if (screen_format(name.c_str(), screen, format) != 0) return -1;
    if (preview_motion(screen, x, y, cell, format) == -1) {
        norva_log_error() << name << motion_failure() << norva_log_eol;
        // A preview that cannot be drawn ends the tool: the previous mode is restored rather than
        // leaving a half-made preview active. A failure to restore is only logged, and the answer
        // is still 1.
        if (the_image_controller()->restore_previous_mode() == -1)
            norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
    }
    return 1;
}

int markup_arrow_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                     int32_t, float magnification) {
    display_markup_class* e = engine();
    // The format parameter is left unnamed because the arrow's select does not need it. The engine
    // gets the format later, with each motion, through preview_motion().
    return tool_answer(e ? e->perform_arrow_select(screen, x, y, cell, magnification) : -1,
                       "markup_arrow_dialog_class::perform_markup_select", k_select_failed);
}

int markup_arrow_dialog_class::preview_motion(int32_t screen, int32_t x, int32_t y, const widget_image_ref& cell,
                                              int32_t format) {
    display_markup_class* e = engine();
    return e ? e->perform_arrow_motion(screen, x, y, cell, format) : -1;
}

int markup_annotate_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                        int32_t, float magnification) {
    display_markup_class* e = engine();
    return tool_answer(e ? e->perform_annotate_select(screen, x, y, cell, magnification) : -1,
                       "markup_annotate_dialog_class::perform_markup_select", k_select_failed);
}

int markup_annotate_dialog_class::preview_motion(int32_t screen, int32_t x, int32_t y, const widget_image_ref& cell,
                                                 int32_t format) {
    display_markup_class* e = engine();
    return e ? e->perform_annotate_motion(screen, x, y, cell, format) : -1;
}

int markup_annotate_dialog_class::image_right_up(int32_t x, int32_t y, int32_t uid) {
    // The pasted string is replaced before the base handler runs, so whatever that handler does
    // already meets the new value. Swapping the two calls would let it work with the old text.
    if (display_markup_class* e = engine()) e->set_pasted_string(norva_string_class(""));
    markup_base_dialog_class::image_right_up(x, y, uid);
    return 1;
}

// --- freeform ---------------------------------------------------------------------------------

int markup_freeform_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                        int32_t format, float magnification) {
    static const char name[] = "markup_freeform_dialog_class::perform_markup_select";
    image_controller_class* controller = the_image_controller();
    // The scope is set to the single image before the engine is asked for a point. If that is
    // refused, the method returns with the region unchanged.
    if (controller->set_global_scope(GLOBAL_SCOPE_IMAGE) != 0) {
        norva_log_error() << name << ": could not set global scope" << norva_log_eol;
        return -1;
    }
    display_markup_class* e = engine();
    return tool_answer(
        e ? e->perform_freeform_select(screen, x, y, cell, format, &controller->get_image_server(), magnification, 1)
          : -1,
        name, k_select_failed);
}

int markup_freeform_dialog_class::perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_freeform_motion(screen, x, y, cell),
                       "markup_freeform_dialog_class::perform_drawing_motion", ": could not perform freeform motion");
}

int markup_freeform_dialog_class::get_edit_flag() {
    display_markup_class* e = engine();
    return e ? e->get_freeform_completed() : 0;
}

int markup_freeform_dialog_class::set_edit_flag(int32_t value) {
    // Unlike the ellipse and rectangle, this writes the engine's member directly and answers 0
    // whether or not there is an engine, so the result says nothing about success.
    if (display_markup_class* e = engine()) e->freeform_completed = value;
    return 0;
}

int markup_freeform_dialog_class::image_middle_up(int32_t x, int32_t y, int32_t uid) {
    display_markup_class* e = engine();
    // Takes back the last point while more than one exists. A count of 2 still removes a point,
    // whereas a count of 1, or no freeform in progress, falls through to the base handler, so the
    // first point is never removed on its own here.
    if (e && e->get_freeform_in_progress() && e->get_freeform_point_count() > 1) {
        e->remove_last_point();
        return 1;
    }
    markup_base_dialog_class::image_middle_up(x, y, uid);
    return 1;
}

// The right button means different things by state, tested in this order: a completed region is
// put away and the tool stays; one or two points leave the tool; any other open region is offered
// for closing; with nothing open the tool is left. The order matters, because the completed flag
// must be handled before the point count is looked at.
int markup_freeform_dialog_class::image_right_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_freeform_dialog_class::image_right_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 1;
    give_user_id();
    display_markup_class* e = engine();
    image_controller_class* controller = the_image_controller();
    if (!e) return 1;
    if (get_edit_flag() == 1) {
        // The handles are erased while the working state still stands, and only then is that state
        // cleared. A failed erase is logged but does not stop the clean-up, so the next right
        // click starts from a cleared flag.
        if (e->draw_all_squares(0, norva_string_class(), 0) == -1)
            norva_log_error() << name << ": could not erase last caption" << norva_log_eol;
        e->clear_working_state();
        set_edit_flag(0);
        return 1;
    }
    // The count is forced to 0 when no freeform is open, so points left over from an earlier
    // region cannot trigger the early exit below. Example: no open region but a stored count of 2
    // gives 0 here, and control reaches the final restore.
    const int32_t points = e->get_freeform_in_progress() ? e->get_freeform_point_count() : 0;
    if (points == 1 || points == 2) {
        // A region needs three points: the tool is left.
        if (controller->restore_previous_mode() == -1) {
            norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    int32_t format = 0;
    if (screen_format(name, screen, format) != 0) return -1;
    if (e->get_freeform_in_progress()) {
        if (e->accept_freeform() == -1) {
            norva_log_error() << name << ": could not accept freeform" << norva_log_eol;
            return -1;
        }
        // Refused (too few points, or an end that cannot close): the
        // region stays open, with nothing to show or save yet.
        if (e->get_freeform_in_progress()) return 1;
        // From here the region is accepted. The magnification is set before the image objects are
        // made and the handles drawn, so both steps run with the value for this cell's slot.
        int32_t base = 0;
        float magnification = 0;
        if (slot_magnification(name, screen, cell, base, magnification) != 0) return -1;
        e->set_magnification(magnification);
        e->create_image_objects(cell, format);
        e->draw_last_caption_squares(1, user_id(), 0);
        // No handle is selected after closing. In the edit tool's reset_mode() a handle index of 0
        // or more counts as held, so -1 stands for none.
        e->set_edit_handle(-1);
        if (e->get_image_data(&controller->get_image_server()) == -1) {
            norva_log_error() << name << ": could not get image data" << norva_log_eol;
            return -1;
        }
        // Reached only once the image data has been read. The flag makes the next right click put
        // the region away, and the save notice goes to the base screen from slot_magnification(),
        // not to the clicked screen.
        set_edit_flag(1);
        update_freeform_save(base);
        return 1;
    }
    if (controller->restore_previous_mode() == -1) {
        norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
        return -1;
    }
    return 1;
}

int markup_freeform_dialog_class::update_freeform_save(int32_t screen) {
    return send_save_notice("markup_freeform_dialog_class::update_freeform_save", screen);
}

// --- eraser -----------------------------------------------------------------------------------

int markup_eraser_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                      int32_t format, float) {
    static const char name[] = "markup_eraser_dialog_class::perform_markup_select";
    // The filter starts as the current user's id and is replaced only when the markup state is 1
    // and may_touch_others() answered 1. Example: state 1 with answer 0 keeps the user's id, and
    // so does a state other than 0 or 1 with answer 1. An answer of -1 stops before anything is
    // erased.
    norva_string_class filter = user_id();
    const int others = may_touch_others(name, cell);
    if (others == -1) return -1;
    const int32_t shown = markup_shown(screen);
    // Hidden markup is not erased unseen.
    if (shown == 0) return 0;
    if (shown == 1 && others == 1) filter = norva_string_class("");
    int32_t base = 0;
    float magnification = 0;
    if (slot_magnification(name, screen, cell, base, magnification) != 0) return -1;
    display_markup_class* e = engine();
    if (!e) return -1;
    e->set_magnification(magnification);
    if (e->perform_eraser_select(screen, x, y, cell, format, filter) == -1) {
        norva_log_error() << name << ": could not perform eraser select" << norva_log_eol;
        return -1;
    }
    return 0;
}

int markup_eraser_dialog_class::image_right_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_eraser_dialog_class::image_right_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 1;
    give_user_id();
    // The check below tolerates a missing engine: nothing can then be in progress, so the tool is
    // simply left.
    display_markup_class* e = engine();
    // The eraser's own flag (a caption erased, or handles offered) is the
    // only drawing this tool makes: the tool is left, its stop clears them.
    if (e && e->is_drawing_in_progress() && !e->eraser_in_progress) return 1;
    if (the_image_controller()->restore_previous_mode() == -1) {
        norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
        return -1;
    }
    return 1;
}

// --- line arrow -------------------------------------------------------------------------------

int markup_line_arrow_dialog_class::start_mode(int32_t mode) {
    markup_base_dialog_class::start_mode(mode);
    // The style is reset on each start because one dialog serves both line arrow modes; without
    // this a bold start would leave 3 behind for the next normal one. The choice rests on the
    // controller's current mode, not on the mode argument, so the controller must have switched
    // before this runs.
    line_style = 1;
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_current_operating_mode() == MARKUP_LINE_ARROW_BOLD_MODE) line_style = 3;
    return 1;
}

int markup_line_arrow_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                          int32_t format, float magnification) {
    display_markup_class* e = engine();
    return tool_answer(
        e ? e->perform_line_arrow_select(screen, x, y, cell, format, magnification, line_style, nullptr) : -1,
        "markup_line_arrow_dialog_class::perform_markup_select", k_select_failed);
}

int markup_line_arrow_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y,
                                                          widget_image_ref cell) {
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_line_arrow_motion(screen, x, y, cell),
                       "markup_line_arrow_dialog_class::perform_markup_motion", k_edit_failed);
}

// --- profile ----------------------------------------------------------------------------------

markup_profile_dialog_class::markup_profile_dialog_class() {
    // Words 0, 1, 2 and 4 are read, so at least five are required; word 3 is skipped. A shorter
    // message is ignored with the same answer of 1, and the result of OnImageMouseWheel() is not
    // passed on.
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 5) return 1;
        OnImageMouseWheel(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                          static_cast<int32_t>(w[4]));
        return 1;
    });
}

int markup_profile_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                       int32_t format, float magnification) {
    display_markup_class* e = engine();
    return tool_answer(e ? e->perform_profile_select(screen, x, y, cell, format, magnification) : -1,
                       "markup_profile_dialog_class::perform_markup_select", k_select_failed);
}

int markup_profile_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    if (handles_shown()) return 0;
    // The last argument is the wheel delta. Plain mouse motion passes 0, and OnImageMouseWheel()
    // uses the same engine call with the real delta.
    return tool_answer(engine()->perform_profile_motion(screen, x, y, cell, 0),
                       "markup_profile_dialog_class::perform_markup_motion", k_edit_failed);
}

int markup_profile_dialog_class::notify_mode_started() {
    markup_base_dialog_class::notify_mode_started();
    // Paired with the on message in notify_mode_stopped(). While the tool runs, the wheel belongs
    // to the profile; a stop that skipped its message would leave wheel navigation off for the
    // tools that follow.
    send_message_words(wheel_navigation_off_message, {0});
    return 0;
}

int markup_profile_dialog_class::notify_mode_stopped() {
    markup_base_dialog_class::notify_mode_stopped();
    send_message_words(wheel_navigation_on_message, {0});
    return 0;
}

int markup_profile_dialog_class::OnImageMouseWheel(int32_t x, int32_t y, int32_t uid, int32_t delta) {
    static const char name[] = "markup_profile_dialog_class::OnImageMouseWheel";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 0;
    display_markup_class* e = engine();
    if (!e) return 0;
    // With handles drawn, the wheel only matters over the selected cell. This test must come
    // before may_continue_motion(): otherwise turning the wheel over some other cell could cancel
    // the markup. The cells are compared by pointer, so two references match only if they share
    // one object.
    if (e->get_squares_drawn() == 1) {
        widget_image_ref selected;
        if (e->get_selected_widget_image(selected) != 0 || !selected) {
            norva_log_debug() << name << ": selected widget image not set, exiting routine gracefully"
                              << norva_log_eol;
            return 0;
        }
        if (selected.get() != cell.get()) {
            norva_log_debug() << name
                              << ": current widget image different than selected widget image, exiting routine "
                                 "gracefully"
                              << norva_log_eol;
            return 0;
        }
    }
    if (may_continue_motion(cell) == 0) {
        norva_log_debug() << name << ": can't proceed since displayable not set" << norva_log_eol;
        e->cancel_markup();
        return 0;
    }
    int32_t format = 0;
    if (screen_format(name, screen, format) != 0) return 0;
    // Handles on screen stop the wheel here even over the selected cell, so a finished profile is
    // not changed. Only an unfinished one reaches the engine, and from there the answer is 1 even
    // if the motion fails and is logged.
    if (is_action_in_progress() != 1 || handles_shown()) {
        norva_log_debug() << name << ": No action in progress. Exit" << norva_log_eol;
        return 0;
    }
    if (e->perform_profile_motion(screen, x, y, cell, delta) == -1)
        norva_log_error() << name << k_edit_failed << norva_log_eol;
    return 1;
}

// --- handle edit ------------------------------------------------------------------------------

norva_string_class markup_edit_dialog_class::user_filter(int32_t screen) const {
    // Worked out afresh on each call because the markup display may change between a drag and its
    // release. Both conditions are needed: permission from the last select and a markup state of
    // 1. In all other cases the user's own id is the filter.
    return may_edit_others == 1 && markup_shown(screen) == 1 ? norva_string_class("") : user_id();
}

void markup_edit_dialog_class::erase_handles() {
    display_markup_class* e = engine();
    // The engine's own member: its getter logs a missing cell as an error.
    if (e && e->selected_widget_image) e->draw_all_squares(0, norva_string_class(), 0);
}

int markup_edit_dialog_class::perform_markup_select(int32_t, int32_t, int32_t, widget_image_ref cell, int32_t format,
                                                    float magnification) {
    static const char name[] = "markup_edit_dialog_class::perform_markup_select";
    display_markup_class* e = engine();
    if (!e) return -1;
    e->set_magnification(magnification);
    erase_handles();
    e->create_image_objects(cell, format);
    // Permission is withdrawn before it is asked for again, so when may_touch_others() answers -1
    // the permission from the previous cell does not linger.
    may_edit_others = 0;
    const int others = may_touch_others(name, cell);
    if (others == -1) return -1;
    may_edit_others = others;
    return 0;
}

int markup_edit_dialog_class::image_left_down(int32_t, int32_t, int32_t uid) {
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate("markup_edit_dialog_class::image_left_down", uid, screen, cell) != 0) return 1;
    give_user_id();
    // This flag is what turns pointer motion into a drag: perform_markup_motion() ignores movement
    // without it, and image_left_up() completes an edit only if it is set. It is set after
    // locate() so that a press outside a known cell starts nothing.
    left_button_down = 1;
    return 1;
}

int markup_edit_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "markup_edit_dialog_class::perform_markup_motion";
    if (markup_shown(screen) == 0) return 0;
    display_markup_class* e = engine();
    if (!e || !handles_shown() || left_button_down != 1) return 0;
    // The handles are taken off before the engine moves the caption, while their old positions are
    // still known. The release draws them again.
    e->draw_all_squares(0, norva_string_class(), 1);
    norva_log_debug() << name << ": edit motion at " << x << ", " << y << norva_log_eol;
    if (e->perform_edit_motion(x, y, cell, 0, user_filter(screen)) != 0) {
        norva_log_error() << name << ": could not perform markup motion" << norva_log_eol;
        return 1;
    }
    return 0;
}

int markup_edit_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_edit_dialog_class::image_left_up";
    // Shows the wait cursor until the object goes out of scope, so it covers the early returns as
    // well.
    port::afx::CWaitCursor wait;
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return -1;
    display_markup_class* e = engine();
    if (!e) return -1;
    // The edit is completed before the button flag is cleared and before the base handler runs,
    // since this test depends on the flag. A click without handles skips completion and goes
    // straight on to the base handler.
    if (handles_shown() && left_button_down == 1 && e->perform_edit_completed(cell) != 0) {
        norva_log_error() << name << ": could not perform markup edit completed" << norva_log_eol;
        return -1;
    }
    left_button_down = 0;
    markup_base_dialog_class::image_left_up(x, y, uid);
    const int32_t shown = markup_shown(screen);
    // Any nonzero markup state draws the handles and 0 erases them. The filter is computed here,
    // after the base handler, so it reflects the permission as it stands now.
    e->draw_all_squares(shown != 0 ? 1 : 0, user_filter(screen), 0);
    e->set_edit_handle(-1);
    int32_t base = 0, offset = 0;
    // The save notice is addressed to the base screen of the study, so the clicked screen is
    // translated first. If that fails, no notice is sent and the answer is -1.
    if (the_image_controller()->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    update_save(base);
    return 0;
}

int markup_edit_dialog_class::image_right_up(int32_t, int32_t, int32_t uid) {
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate("markup_edit_dialog_class::image_right_up", uid, screen, cell) != 0) return 1;
    give_user_id();
    erase_handles();
    // The handles are already erased at this point. The base handler is not involved: one right
    // click always asks for the previous mode.
    the_image_controller()->restore_previous_mode();
    return 1;
}

int markup_edit_dialog_class::image_middle_up(int32_t x, int32_t y, int32_t uid) {
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate("markup_edit_dialog_class::image_middle_up", uid, screen, cell) != 0) return 1;
    give_user_id();
    erase_handles();
    markup_base_dialog_class::image_middle_up(x, y, uid);
    return 1;
}

// Three cases in order: markup in progress is cancelled; a handle being held is left alone;
// otherwise the handles are erased and the working state cleared. Example: caption 0 with handle 2
// stays as it is, while caption 0 with handle -1 is cleaned up.
int markup_edit_dialog_class::reset_mode() {
    display_markup_class* e = engine();
    if (!e) return 0;
    if (e->is_markup_in_progress()) {
        if (e->cancel_markup() != 0) {
            norva_log_error() << "markup_edit_dialog_class::reset_mode" << ": could not cancel display markup"
                              << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // A handle held in a drag keeps its caption's handles until the release.
    if (e->get_markup_edit_caption() >= 0 && e->get_markup_edit_handle() >= 0) return 0;
    erase_handles();
    e->clear_working_state();
    return 0;
}

// --- ortho angle ------------------------------------------------------------------------------

int markup_ortho_angle_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y,
                                                           widget_image_ref cell, int32_t format,
                                                           float magnification) {
    display_markup_class* e = engine();
    return tool_answer(
        e ? e->perform_ortho_angle_select(screen, x, y, cell, format, magnification, drawing_variant) : -1,
        "markup_ortho_angle_dialog_class ::perform_markup_select", ": could not perform ortho angle select");
}

int markup_ortho_angle_dialog_class::perform_drawing_motion(int32_t screen, int32_t x, int32_t y,
                                                            widget_image_ref cell) {
    if (handles_shown()) return 0;
    return tool_answer(engine()->perform_ortho_angle_motion(screen, x, y, cell, drawing_variant),
                       "markup_ortho_angle_dialog_class::perform_drawing_motion",
                       ": could not perform ortho angle motion");
}

int markup_ortho_angle_dialog_class::get_edit_flag() {
    display_markup_class* e = engine();
    return e ? e->get_ortho_angle_completed() : 0;
}

int markup_ortho_angle_dialog_class::set_edit_flag(int32_t value) {
    display_markup_class* e = engine();
    return e ? e->set_ortho_angle_completed(value) : 0;
}

int markup_ortho_angle_dialog_class::image_middle_up(int32_t x, int32_t y, int32_t uid) {
    return angle_middle_up("markup_ortho_angle_dialog_class::image_middle_up", *this, x, y, uid);
}

// --- the station's tool dialogs ---------------------------------------------------------------

namespace {
// A tool dialog of the station goes with its window.
template <class Mode>
class station_markup_dialog final : public Mode {
public:
    template <class... Args>
    explicit station_markup_dialog(Args... args) : Mode(args...) {}

protected:
    // The framework calls this last, after the window is gone. Because of the delete, such a
    // dialog must be made with new, and nothing may use it afterwards.
    void PostNcDestroy() override { delete this; }
};

template <class Mode, class... Args>
markup_base_dialog_class* made(Args... args) {
    return new station_markup_dialog<Mode>(args...);
}
}  // namespace

// Answers -1 without a mode map, before any dialog is made. Otherwise the failed rows are counted
// and the result of make_markup_window_mode_dialogs() is added; one failed row does not stop the
// rest.
int make_markup_mode_dialogs(port::afx::CWnd* parent) {
    static const char name[] = "make_markup_mode_dialogs";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    struct row {
        // The text serves as dialog name, log text and key into the mode map, so a new row must
        // use the name the map expects. The maker is a plain function pointer, which works because
        // the lambdas capture nothing.
        const char* dialog;
        markup_base_dialog_class* (*make)();
    };
    static const row k_rows[] = {
        {"markup_caliper_dialog_class", [] { return made<markup_caliper_dialog_class>(); }},
        {"markup_angle_dialog_class", [] { return made<markup_angle_dialog_class>(0); }},
        {"markup_ellipse_dialog_class", [] { return made<markup_ellipse_dialog_class>(1); }},
        {"markup_roi_dialog_class", [] { return made<markup_roi_dialog_class>(); }},
        {"markup_arrow_dialog_class", [] { return made<markup_arrow_dialog_class>(); }},
        {"markup_freeform_dialog_class", [] { return made<markup_freeform_dialog_class>(); }},
        {"markup_eraser_dialog_class", [] { return made<markup_eraser_dialog_class>(); }},
        {"markup_rectangle_dialog_class", [] { return made<markup_rectangle_dialog_class>(1); }},
        {"markup_line_arrow_dialog_class", [] { return made<markup_line_arrow_dialog_class>(); }},
        {"markup_profile_dialog_class", [] { return made<markup_profile_dialog_class>(); }},
        {"markup_edit_dialog_class", [] { return made<markup_edit_dialog_class>(); }},
        {"markup_ortho_angle_dialog_class", [] { return made<markup_ortho_angle_dialog_class>(0); }},
        {"markup_smooth_rotation_dialog_class", [] { return made<markup_smooth_rotation_dialog_class>(); }},
        {"markup_collimation_dialog_class", [] { return made<markup_collimation_dialog_class>(); }},
    };
    int failed = 0;
    for (const row& r : k_rows) {
        // The unique_ptr owns the dialog only until its window exists and its keys are entered; a
        // row that fails before that is deleted on continue.
        std::unique_ptr<markup_base_dialog_class> dialog(r.make());
        dialog->set_dialog_name(r.dialog);
        // Made at once so that it goes with its parent; it takes the mouse
        // only while its mode is current.
        if (dialog->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) != 0) {
            norva_log_error() << name << ": could not create " << r.dialog << norva_log_eol;
            ++failed;
            continue;
        }
        dialog->unregister_from_router();
        enter_tool_dialog_keys(*map, *dialog, r.dialog);
        // Ownership passes to the window, whose PostNcDestroy() deletes the dialog. Without the
        // release the object would be destroyed at the end of this pass while its window and map
        // entry still refer to it.
        dialog.release();
    }
    return failed + make_markup_window_mode_dialogs(parent);
}
