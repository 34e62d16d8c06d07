/*
 * Turns a just-drawn rectangle caption into an action on the image beneath it, in three modes that
 * share the helpers at the top. On a left-button release the base markup handler runs first, then
 * the markup tool's completed flag says whether a rectangle was finished. The modes then resolve
 * the uid to a cell, read the corners of the image's last caption, and remove that caption before
 * the work or, in the histogram window mode, after it. Corners become either a pixel region for a
 * histogram of stored data or a zoom factor and centre. The zoom mode also keeps a panning flag
 * that decides whether mouse events draw or pan.
 */
#include "tools/markup_modes/rectangle_region_tools.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_rectangle.h"
#include "port/afx/app.h"
#include "port/gdi/icon.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "study/image_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/mode_dialogs.h"

using port::win::DISPATCH_METHOD;
using port::win::DISPATCH_PROPERTYPUT;
using port::win::VT_BOOL;
using port::win::VT_EMPTY;
using port::win::VT_R4;

// --- arithmetic -------------------------------------------------------------------------------

namespace {
// The int32 range a float may be truncated into.
bool fits_int32(double v) { return std::isfinite(v) && v > -2147483648.0 && v < 2147483647.0; }
}  // namespace

// Position and size are truncated separately, so the far edge can fall one pixel short of the
// truncated far corner. Corners (10.7, 20.2) and (4.9, 8.5) give x 4, y 8, width 5 (from 5.8) and
// height 11 (from 11.7): x plus width is 9, though 10.7 truncates to 10.
int rectangle_corner_region(float x1, float y1, float x2, float y2, region_rect& out) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // Tested before the casts, since converting a float outside the int32 range is undefined. The
    // sides need their own test: corners at -2e9 and 2e9 each fit, but the width of 4e9 does not.
    // A NaN corner passes the swaps unchanged and is refused here.
    if (!fits_int32(x1) || !fits_int32(y1) || !fits_int32(x2) || !fits_int32(y2) || !fits_int32(w) || !fits_int32(h))
        return -1;
    out.x = static_cast<int32_t>(x1);
    out.y = static_cast<int32_t>(y1);
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    return 0;
}

// A rectangle from (10, 10) to (60, 30) in a 200 x 100 cell has sides 50 and 20, so the ratios are
// 4 and 5. The level is 4, the largest at which both sides still fit, and the centre is (35, 20).
int magnify_rectangle_factor(float x0, float y0, float x1, float y1, int32_t w, int32_t h, float& level, int32_t& cx,
                             int32_t& cy) {
    if (w <= 0 || h <= 0) return -1;
    const float dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
    const float mx = static_cast<float>(w) / dx, my = static_cast<float>(h) / dy;
    // A side of zero length gives an infinite ratio, which the other wins.
    const float m = std::fmin(mx, my);
    // Summed as doubles, so that two large float corners cannot overflow before the halving.
    const double centre_x = (static_cast<double>(x0) + x1) * 0.5, centre_y = (static_cast<double>(y0) + y1) * 0.5;
    // Each test catches a different input. A point makes both ratios infinite, an infinite corner
    // makes a ratio of 0, and a NaN corner, which fmin may hide behind the other ratio, still
    // shows up in the centre.
    if (!std::isfinite(m) || !(m > 0) || !fits_int32(centre_x) || !fits_int32(centre_y)) return -1;
    // The outputs are written only after every check, so a caller's values stay as they were on
    // -1.
    level = m;
    cx = static_cast<int32_t>(centre_x);
    cy = static_cast<int32_t>(centre_y);
    return 0;
}

// --- shared steps -----------------------------------------------------------------------------

namespace {
// The cell of the uid, verified, and its screen's format: 0, or -1 (logged).
int cell_and_format(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell, int32_t& format) {
    int32_t index = 0;
    // The index is needed by the lookup but not by the callers, so it is dropped here.
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return -1;
    image_controller_class* controller = the_image_controller();
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The rectangle's corners of the last caption of the cell's image, when
// it has captions: 0, 1 (none: the info line), or -1 (logged).
int last_rectangle_corners(const char* name, const char* nothing_line, const widget_image_ref& cell,
                           float corners[4]) {
    image_tree_ref image;
    // Both the return code and the reference are tested, as the image is dereferenced right after.
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ":could not get associated image " << norva_log_eol;
        return -1;
    }
    caption_class* list = image->get_markup_list().get();
    if (!list || list->get_number_of_captions() == 0) {
        norva_log_info() << name << nothing_line << norva_log_eol;
        // Kept apart from -1 because an image without captions is not an error here; callers that
        // only need corners treat both as a stop.
        return 1;
    }
    // Holds the caption while the raw rectangle pointer below is in use.
    norva_ref_ptr<base_caption_item_class> item;
    // Only the last caption is looked at: with three captions, index 2. If it is of another type
    // the cast gives null and the call fails, rather than searching back for an older rectangle
    // that the user did not just draw.
    auto* rectangle = list->get_caption(list->get_number_of_captions() - 1, item) == 0
                          ? dynamic_cast<caption_rectangle_class*>(item.get())
                          : nullptr;
    if (!rectangle || rectangle->get_point(0, corners[0], corners[1]) != 0 ||
        rectangle->get_point(1, corners[2], corners[3]) != 0) {
        norva_log_error() << name << ": could not get last caption " << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": original points:  x1 " << corners[0] << " y1 " << corners[1] << " x2 "
                      << corners[2] << " y2 " << corners[3] << norva_log_eol;
    return 0;
}

// Removes whichever caption is last, not a particular one. It must therefore run before anything
// else adds a caption to the image, or the wrong one goes.
int remove_rectangle(const char* name, int32_t screen, int32_t format, const widget_image_ref& cell) {
    display_markup_class* e = markup_base_dialog_class::markup();
    if (!e || e->remove_last_caption_on_image(screen, 0, 0, cell, format) != 0) {
        norva_log_error() << name << ": could not remove last caption on image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// 1 once the markup tool finished a rectangle (the report cleared).
int take_completed_rectangle() {
    display_markup_class* e = markup_base_dialog_class::markup();
    if (!e || e->get_rectangle_completed() != 1) return 0;
    // Clearing the flag makes each finished rectangle count once; left set, the next button
    // release would act on it again.
    e->set_rectangle_completed(0);
    return 1;
}

// The controller redraws lists of cells, so the one cell is wrapped in a list of its own.
int redisplay_cell(const char* name, int32_t screen, const widget_image_ref& cell) {
    widget_list cells{cell};
    if (the_image_controller()->redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << ": could not redisplay screen image list" << norva_log_eol;
        return -1;
    }
    return 0;
}
}  // namespace

// The corners are copied out before the caption is removed, as they cannot be read from it
// afterwards. An image without captions (1 from the reader) also becomes -1, and a failed removal
// returns -1 even though the corners are already filled in.
int take_last_rectangle(const char* name, const char* nothing_line, int32_t screen, int32_t format,
                        const widget_image_ref& cell, float corners[4]) {
    const int rc = last_rectangle_corners(name, nothing_line, cell, corners);
    if (rc != 0) return -1;
    return remove_rectangle(name, screen, format, cell);
}

// Goes from the cell to its image, then to the displayable for the screen's format, whose request
// is turned into a full-size one. That request is fetched on the spot, and the histogram is taken
// from the returned frame, so the result comes from the fetched data and not from screen pixels.
int stored_region_histogram(const char* name, const widget_image_ref& cell, int32_t format, const region_rect& region,
                            norva_ref_ptr<histogram_class>& out) {
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": image was not there?" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> shown;
    if (image->get_displayable_by_screen_format(shown, format) != 0 || !shown) {
        norva_log_error() << name << ": could not get the image that was displayed on the screen?" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_image_server_request_class> full;
    if (is_get_histogram_image_request(shown->request.get(), full) != 0 || !full) {
        norva_log_error() << name << ": could not get full size request" << norva_log_eol;
        return -1;
    }
    ip_image_server_class& server = the_image_controller()->get_image_server();
    // Starts as failure and changes only when a histogram was made, so the failing branches need
    // no return of their own and all reach the forget_request below.
    int rc = -1;
    if (server.fetch_now(full.get()) != 0) {
        norva_log_error() << name << ": could not fetch full size request" << norva_log_eol;
    } else {
        norva_ref_ptr<ip_returned_data_class> data;
        norva_ref_ptr<base_memory_class> memory;
        int32_t frame = 0, error = 0;
        full->get_returned_buffer_frame(&data, &memory, &frame, &error);
        // A reported error is only logged. Whether the work goes on depends on data having come
        // back and the histogram call succeeding.
        if (error) norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
        if (!data || is_get_histogram(data.get(), full->frame, region, out) != 0 || !out) {
            norva_log_error() << name << ": could not get histogram from full size request" << norva_log_eol;
            out.release();
        } else {
            rc = 0;
        }
    }
    // Runs after a failed fetch as well as a good one. An early return added between the fetch and
    // this line would leave the request with the server.
    server.forget_request(full.get());
    return rc;
}

// --- histogram equalisation -------------------------------------------------------------------

int markup_histogram_eq_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_histogram_eq_dialog_class::image_left_up";
    // The base handler comes first, since the completed flag is read only after it has dealt with
    // the release.
    markup_base_dialog_class::image_left_up(x, y, uid);
    if (!take_completed_rectangle()) return 1;
    int32_t screen = 0, format = 0;
    widget_image_ref cell;
    if (cell_and_format(name, uid, screen, cell, format) != 0) return 1;
    float c[4];
    // The rectangle is removed here, before the histogram is fetched, so it disappears even when a
    // later step fails.
    if (take_last_rectangle(name, ": no caption items to perform smooth rotation", screen, format, cell, c) != 0)
        return 1;
    region_rect region;
    if (rectangle_corner_region(c[0], c[1], c[2], c[3], region) != 0) {
        norva_log_error() << name << ": could not get histogram from full size request" << norva_log_eol;
        return 1;
    }
    norva_ref_ptr<histogram_class> histogram;
    if (stored_region_histogram(name, cell, format, region, histogram) != 0) return 1;
    image_tree_ref image;
    // The return code is not looked at; the null test on image below decides whether there is
    // anything to change.
    cell->get_associated_image(image);
    undo_redo_controller_class* undo = the_undo_controller();
    // The change is bracketed as one undo action. end_action is called whatever the result, so a
    // failed change does not leave the action open.
    if (undo) undo->begin_action();
    const int rc = image ? image->set_histogram_equalization(histogram) : -1;
    if (undo) undo->end_action();
    if (rc != 0) {
        norva_log_error() << name << ": could not set histogram in image tree object" << norva_log_eol;
        return 1;
    }
    // A failed redraw is logged by the helper and does not undo the equalisation.
    redisplay_cell(name, screen, cell);
    norva_log_info() << name << ": equalised cell " << uid << " by region " << region.x << " " << region.y << " "
                     << region.width << " " << region.height << norva_log_eol;
    return 1;
}

// --- magnify rectangle ------------------------------------------------------------------------

markup_magnify_rectangle_dialog_class::markup_magnify_rectangle_dialog_class() : markup_rectangle_dialog_class(0) {}

markup_magnify_rectangle_dialog_class::~markup_magnify_rectangle_dialog_class() { destroy_cursors(); }

// Each handle is reset after it is destroyed, so calling this again does nothing. That matters
// because make_cursors calls it before building a new set and the destructor calls it once more.
void markup_magnify_rectangle_dialog_class::destroy_cursors() {
    for (port::win::HCURSOR& c : cursors) {
        if (c) port::win::DestroyCursor(c);
        c = port::win::HCURSOR();
    }
}

void markup_magnify_rectangle_dialog_class::make_cursors() {
    // Made at the start, as the graphics library is loaded by then and the
    // station's monitor type is read.
    destroy_cursors();
    const int32_t size = get_display_station().config().high_resolution() ? 96 : 48;
    // The order here is the scope order: scope_cursor uses the scope value as the index into
    // cursors. Reordering these three would show the wrong cursor for a scope.
    const int overlays[3] = {10044, 10081, 10088};
    for (int32_t i = 0; i < 3; ++i) cursors[i] = get_cursor_with_mask_and_overlay(10128, size, size, overlays[i], 10096);
}

// An empty handle is sent as id 0, which is how the other methods withdraw the pan cursor.
void markup_magnify_rectangle_dialog_class::send_cursor(port::win::HCURSOR cursor) {
    send_message_words(override_cursor_message, {static_cast<int32_t>(cursor ? cursor.id() : 0)});
}

// Calls the markup base directly and does not use its result. The cursors are rebuilt at each
// start, and panning is cleared so that a pan left pending by an earlier use does not take the
// first press, which should draw a rectangle.
int markup_magnify_rectangle_dialog_class::start_mode(int32_t mode) {
    markup_base_dialog_class::start_mode(mode);
    make_cursors();
    panning = 0;
    send_cursor(port::win::HCURSOR());
    return 1;
}

// Turns off image tracking and wheel navigation while the mode runs. notify_mode_stopped sends the
// two opposite messages, so a message added to one needs its counterpart in the other.
int markup_magnify_rectangle_dialog_class::notify_mode_started() {
    send_message_words(image_tracking_suspend_message, {0});
    send_message_words(wheel_navigation_off_message, {0});
    return 0;
}

int markup_magnify_rectangle_dialog_class::notify_mode_stopped() {
    send_message_words(image_tracking_resume_message, {0});
    send_message_words(wheel_navigation_on_message, {0});
    return 0;
}

// While a pan is pending, a right release only cancels it and puts the cursor back; the base
// handler does not see that click. The zoom itself stays.
int markup_magnify_rectangle_dialog_class::image_right_up(int32_t x, int32_t y, int32_t uid) {
    if (panning) {
        panning = 0;
        send_cursor(port::win::HCURSOR());
        return 1;
    }
    markup_editable_dialog_class::image_right_up(x, y, uid);
    return 1;
}

// The panning flag picks the receiver: the panner when a zoom has just been made, otherwise the
// markup code that draws the rectangle. Press, move and release must all test the same flag, or a
// drag would be split between the two.
int markup_magnify_rectangle_dialog_class::image_left_down(int32_t x, int32_t y, int32_t uid) {
    if (panning) {
        norva_log_debug() << "markup_magnify_rectangle_dialog_class::image_left_down" << ": pan starts at " << x
                          << ", " << y << norva_log_eol;
        return panner.image_left_down(x, y, uid);
    }
    return markup_editable_dialog_class::image_left_down(x, y, uid);
}

int markup_magnify_rectangle_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    if (panning) {
        norva_log_debug() << "markup_magnify_rectangle_dialog_class::image_mouse_move" << ": pan to " << x << ", "
                          << y << " (pressed " << panner.pressed << ")" << norva_log_eol;
        return panner.image_mouse_move(x, y, uid);
    }
    return markup_base_dialog_class::image_mouse_move(x, y, uid);
}

// One method ends both halves of the tool. The first release finishes the rectangle, zooms and
// sets panning; the next ends the pan and clears it, so the press after that draws a new
// rectangle.
int markup_magnify_rectangle_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_magnify_rectangle_dialog_class::image_left_up";
    // Sent on every release, before the two cases part.
    send_message_words(restore_magnify_window_level_message, {x, y, uid});
    if (panning) {
        panning = 0;
        // A drag whose last move came with the button still down leaves the
        // roam open: it ends with the pan.
        int32_t screen = 0, index = 0;
        widget_image_ref cell;
        // If the cell cannot be found the roam is not ended, but the pressed flag and the pan are
        // still cleared.
        if (find_verified_cell(name, uid, screen, index, cell) == 0) panner.end_roam(screen, cell);
        panner.pressed = 0;
        norva_log_info() << name << ": pan ended on cell " << uid << norva_log_eol;
        return 1;
    }
    markup_base_dialog_class::image_left_up(x, y, uid);
    display_markup_class* e = markup();
    // The flag is only read here and is cleared once the cell and format are known, unlike in
    // take_completed_rectangle, which clears it at once.
    if (!e || e->get_rectangle_completed() != 1) return 1;
    int32_t screen = 0, format = 0;
    widget_image_ref cell;
    if (cell_and_format(name, uid, screen, cell, format) != 0) return 1;
    e->set_rectangle_completed(0);
    float c[4];
    if (take_last_rectangle(name, ": no caption items to perform smooth rotation", screen, format, cell, c) != 0)
        return 1;
    int32_t w = 0, h = 0, cx = 0, cy = 0;
    float level = 0;
    // The sizes start at 0, so if they are not filled in, the factor below is refused instead of
    // being worked out from stray values.
    cell->get_dimensions(w, h);
    if (magnify_rectangle_factor(c[0], c[1], c[2], c[3], w, h, level, cx, cy) != 0) {
        // A point or a degenerate cell: no factor to zoom by.
        norva_log_info() << name << ": rectangle of no size ignored" << norva_log_eol;
        return 1;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    // The controller takes the cell's screen (the uid names no screen).
    if (!magnify || magnify->perform_magnify_select(screen, level, static_cast<float>(cx), static_cast<float>(cy), cell,
                                                    0, 0) == -1) {
        norva_log_error() << name << ": could not perform magnify select for magnification level " << level
                          << norva_log_eol;
        return 1;
    }
    // Set only after the zoom succeeded; from here the next press goes to the panner.
    panning = 1;
    int32_t scope = 0;
    // Scope starts at 0, and scope_cursor maps values outside 0 to 2 to the first cursor, so the
    // index stays inside the array.
    the_image_controller()->get_global_scope(&scope);
    send_cursor(scope_cursor(scope));
    norva_log_info() << name << ": magnified cell " << uid << " by " << level << " about " << cx << " " << cy
                     << norva_log_eol;
    return 1;
}

// Undoes the zoom. The pan is dropped before anything that can fail, so the mode is back to
// drawing even when the reset returns -1.
int markup_magnify_rectangle_dialog_class::image_middle_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_magnify_rectangle_dialog_class::image_middle_up";
    int32_t screen = 0, format = 0;
    widget_image_ref cell;
    if (cell_and_format(name, uid, screen, cell, format) != 0) return 1;
    panning = 0;
    send_cursor(port::win::HCURSOR());
    image_controller_class* controller = the_image_controller();
    widget_list cells;
    // The cells are gathered before the magnification changes, and the same list is redrawn at the
    // end.
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
        norva_log_error() << name << ":can't gather screen images" << norva_log_eol;
        return -1;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    // Level 0 with a centre of -1, -1 is the call used here for a reset, in place of a real factor
    // and point.
    if (!magnify || magnify->perform_magnify_select(screen, 0.0f, -1.0f, -1.0f, cell, 0, 0) == -1) {
        norva_log_error() << name << ": could not perform magnify select for magnification level " << 0
                          << norva_log_eol;
        return -1;
    }
    // Drops a finished or half-drawn rectangle, so that the next left release does not zoom by it.
    if (display_markup_class* e = markup()) {
        e->set_rectangle_completed(0);
        e->clear_working_state();
    }
    if (controller->redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << "rotation occurred but couldn't redisplay the navigate images" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": magnification reset on screen " << screen << norva_log_eol;
    return 1;
}

// --- histogram window -------------------------------------------------------------------------

namespace {
const char k_histogram_progid[] = "norva_histogram.histogram_class";

// The members are invoked by these numbers and not looked up by name, so they must match the
// component's own ids. Those starting 0x6803 are set as properties, those starting 0x6003 are
// called as methods.
enum : port::win::DISPID {
    HISTOGRAM_SIGNED = 0x68030000,
    HISTOGRAM_FONT_NAME = 0x68030001,
    HISTOGRAM_FONT_SIZE = 0x68030002,
    HISTOGRAM_HALF_HEIGHT = 0x68030003,
    HISTOGRAM_HEIGHT = 0x68030004,
    HISTOGRAM_WIDTH = 0x68030005,
    HISTOGRAM_HALF_WIDTH = 0x68030006,
    HISTOGRAM_SIZE = 0x6803000A,
    HISTOGRAM_LAYOUT = 0x6003000D,
    HISTOGRAM_BIN = 0x6003000F,
    HISTOGRAM_SHOW = 0x60030011,
    HISTOGRAM_FIRST = 0x60030012,
    HISTOGRAM_SECOND = 0x60030013,
    HISTOGRAM_PICKED = 0x60030014,
};

// The change kind of a window the histogram window picked.
const int32_t k_histogram_window_change = 63;

// Used at the start of the histogram mode and again at each left release, as the scope is global
// and can change in between.
int set_image_scope(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_global_scope(GLOBAL_SCOPE_IMAGE) != 0) {
        norva_log_error() << name << ":  could not set scope to image" << norva_log_eol;
        return -1;
    }
    return 0;
}
}  // namespace

histogram_dialog_class_nt::histogram_dialog_class_nt() : markup_rectangle_dialog_class(0) {
    // The handler reads two words, so a shorter message is answered with -1 before they are
    // touched.
    add_message_handler(histogram_values_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return n >= 2 ? OnHistogramValues(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1])) : -1;
    });
}

histogram_dialog_class_nt::~histogram_dialog_class_nt() { histogram.ReleaseDispatch(); }

// Goes back to the previous mode while the window still exists. A failure there is logged, and the
// window is destroyed all the same.
port::win::BOOL histogram_dialog_class_nt::DestroyWindow() {
    image_controller_class* controller = the_image_controller();
    if (controller && controller->restore_previous_mode() != 0)
        norva_log_error() << "print_dialog_class::DestroyWindow" << ": Unable to switch to reset to base operating mode"
                          << norva_log_eol;
    return markup_rectangle_dialog_class::DestroyWindow();
}

int histogram_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "histogram_dialog_class_nt::start_mode";
    // Comes before the two messages below, so this failure can return with nothing to turn back
    // on.
    if (set_image_scope(name) != 0) return -1;
    send_message_words(wheel_navigation_off_message, {0});
    send_message_words(image_tracking_suspend_message, {0});
    // Lets go of an object from an earlier start before another is created.
    histogram.ReleaseDispatch();
    if (!histogram.CreateDispatch(k_histogram_progid)) {
        norva_log_error() << name << ": Could not initialize norva_histogram.dll. Is it registered on the system?"
                          << norva_log_eol;
        // Wheel and drag paging come back: no stop follows a failed start.
        send_message_words(wheel_navigation_on_message, {0});
        send_message_words(image_tracking_resume_message, {0});
        return -1;
    }
    const ae_config_class& config = get_display_station().config();
    // InvokeHelper reads its variable arguments by these type strings, so each must agree with the
    // values passed in number, type and order.
    static const port::win::BYTE text[] = VTS_BSTR, real[] = VTS_R4;
    histogram.InvokeHelper(HISTOGRAM_SIZE, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, text,
                           config.high_resolution() ? "LARGE" : "SMALL");
    histogram.InvokeHelper(HISTOGRAM_FONT_NAME, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, text,
                           config.font_name.c_str());
    // A float passed through variable arguments travels as a double, and the cast says so openly.
    histogram.InvokeHelper(HISTOGRAM_FONT_SIZE, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, real,
                           static_cast<double>(config.font_size));
    return controller_mode_dialog_class::start_mode(mode);
}

// Mirrors start_mode: wheel and tracking come back and the object is released. image_left_up tests
// the dispatch pointer before using it.
int histogram_dialog_class_nt::stop_mode() {
    send_message_words(wheel_navigation_on_message, {0});
    send_message_words(image_tracking_resume_message, {0});
    histogram.ReleaseDispatch();
    return controller_mode_dialog_class::stop_mode();
}

// Takes the rectangle's histogram, fills the outside window with rescaled bins, shows it and
// passes on the picked values. All paths return 1; failures are only logged.
int histogram_dialog_class_nt::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "histogram_dialog_class_nt::image_left_up";
    if (set_image_scope(name) != 0) return 1;
    markup_base_dialog_class::image_left_up(x, y, uid);
    if (!take_completed_rectangle()) return 1;
    int32_t screen = 0, format = 0;
    widget_image_ref cell;
    if (cell_and_format(name, uid, screen, cell, format) != 0) return 1;
    float c[4];
    // Only reads the corners. Unlike in the other two modes the caption stays on the image while
    // the window is shown, and goes at the end.
    if (last_rectangle_corners(name, ": no caption items", cell, c) != 0) return 1;
    region_rect region;
    norva_ref_ptr<histogram_class> bins;
    const int fetched = rectangle_corner_region(c[0], c[1], c[2], c[3], region) == 0
                            ? stored_region_histogram(name, cell, format, region, bins)
                            : -1;
    if (fetched != 0 && !bins)
        norva_log_error() << name << ": could not get histogram from full size request" << norva_log_eol;
    image_tree_ref image;
    cell->get_associated_image(image);
    // A borrowed pointer into the image's record, so image has to stay in scope for as long as
    // record is used.
    const presentation_lut_class* record = image ? image->get_presentation_lut().get() : nullptr;
    // The modality stage: a table, else a rescale other than the identity
    // (the record keeps slope 1 and intercept 0 for an image without one).
    const bool modality = record && (record->modality_lut || record->rescale_slope != 1.0f ||
                                     record->rescale_intercept != 0.0f);
    if (fetched == 0 && bins && modality && histogram.m_lpDispatch) {
        static const port::win::BYTE boolean[] = VTS_BOOL, two[] = VTS_I4 VTS_I4, three[] = VTS_I4 VTS_I4 VTS_I4,
                                     one[] = VTS_I4;
        histogram.InvokeHelper(HISTOGRAM_SIGNED, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, boolean,
                               record->is_signed == 1 ? 1 : 0);
        // Each bin is sent as a call of its own. With minimum 10, slope 2 and intercept -1000,
        // entry 5 is stored value 15 and goes out as -970 with its count.
        rescaled_histogram_bins(bins->get_addr_hist(), bins->get_number_of_entries(), bins->get_minimum_value(),
                                record->rescale_slope, record->rescale_intercept, [&](int32_t value, int32_t count) {
                                    histogram.InvokeHelper(HISTOGRAM_BIN, DISPATCH_METHOD, VT_EMPTY, nullptr, two,
                                                           value, count);
                                });
        const ae_config_class& config = get_display_station().config();
        // Counts below 1 become 1, as both are divisors below.
        const int32_t nx = config.num_x_monitors > 0 ? config.num_x_monitors : 1;
        const int32_t ny = config.num_y_monitors > 0 ? config.num_y_monitors : 1;
        // One monitor's share of the whole width: 3840 over 2 monitors gives 1920, and 960 for the
        // half width. The height is worked out likewise from screen 0, and stays 0 if that screen
        // cannot be read.
        const int32_t width = get_display_station().screen_width() / nx;
        int32_t height = 0;
        screen_rectangle first;
        if (get_display_station().get_screen(0, first) == 0) height = first.height / ny;
        histogram.InvokeHelper(HISTOGRAM_LAYOUT, DISPATCH_METHOD, VT_EMPTY, nullptr, three, nx, ny,
                               config.display_starting_monitor_x + screen);
        for (auto [id, value] : {std::pair<port::win::DISPID, int32_t>{HISTOGRAM_HALF_WIDTH, width / 2},
                                 {HISTOGRAM_HALF_HEIGHT, height / 2},
                                 {HISTOGRAM_WIDTH, width},
                                 {HISTOGRAM_HEIGHT, height}})
            histogram.InvokeHelper(id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, one, value);
        // Bins, layout and sizes are all set before this call, and the pick is asked for as soon
        // as it returns.
        histogram.InvokeHelper(HISTOGRAM_SHOW, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
        port::win::BOOL picked = 0;
        histogram.InvokeHelper(HISTOGRAM_PICKED, DISPATCH_METHOD, VT_BOOL, &picked, nullptr);
        if (picked) {
            float a = 0, b = 0;
            histogram.InvokeHelper(HISTOGRAM_FIRST, DISPATCH_METHOD, VT_R4, &a, nullptr);
            histogram.InvokeHelper(HISTOGRAM_SECOND, DISPATCH_METHOD, VT_R4, &b, nullptr);
            // Both values are checked before the casts, which drop the fraction: 40.9 is sent as
            // 40.
            if (fits_int32(a) && fits_int32(b)) {
                // The message carries only the two values, so the cell has to be remembered first;
                // OnHistogramValues finds it through last_uid.
                last_uid = uid;
                send_message_words(histogram_values_message, {static_cast<int32_t>(a), static_cast<int32_t>(b)});
            } else {
                norva_log_error() << name << ": picked values out of range" << norva_log_eol;
            }
        }
    } else if (fetched == 0 && !modality) {
        norva_log_info() << name << ": no modality stage: nothing shown" << norva_log_eol;
    }
    // Reached whether or not the window was shown or a value picked, so the rectangle does not
    // linger when there was no histogram to show.
    remove_rectangle(name, screen, format, cell);
    return 1;
}

// The picks may come in either order. 400 and -100 are sorted to -100 and 400, which gives centre
// 150 and width 500.
int histogram_dialog_class_nt::OnHistogramValues(int32_t a, int32_t b) {
    static const char name[] = "histogram_dialog_class_nt::OnHistogramValues";
    int32_t screen = 0, format = 0;
    widget_image_ref cell;
    if (cell_and_format(name, last_uid, screen, cell, format) != 0) return -1;
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ":could not get associated image " << norva_log_eol;
        return -1;
    }
    // Held in 64 bits because the sum or difference of two int32 values can overflow 32.
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    const int32_t centre = static_cast<int32_t>((lo + hi) / 2);
    // Two equal picks would give width 0, so 1 is the least; picks of -2e9 and 2e9 are 4e9 apart
    // and are cut to INT32_MAX.
    const int32_t width = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(hi - lo, INT32_MAX)));
    undo_redo_controller_class* undo = the_undo_controller();
    if (undo) undo->begin_action();
    const int rc = image->apply_window_level(centre, width);
    if (undo) undo->end_action();
    if (rc != 0) {
        norva_log_error() << name << ": could not apply window level" << norva_log_eol;
        return -1;
    }
    // The window has already been applied at this point, so -1 here means it was not redrawn, and
    // the save-state message is not sent.
    if (redisplay_cell(name, screen, cell) != 0) return -1;
    // Without a selected study for the screen the message is left out, and the call still
    // succeeds.
    study_tree_ref study;
    if (the_image_controller()->get_selected_study_tree_for_screen(screen, study) == 0 && study)
        send_message_words(update_save_state_message,
                           {static_cast<int32_t>(study->get_study_ref()), k_histogram_window_change});
    norva_log_info() << name << ": window " << width << " : " << centre << " on cell " << last_uid << norva_log_eol;
    return 0;
}

// --- the station's dialogs --------------------------------------------------------------------

namespace {
// Makes a mode's dialog own itself: it is deleted when its window is finally destroyed. Objects of
// this type must come from new, and nothing else may delete them once the window exists.
template <class Mode>
class station_region_dialog final : public Mode {
protected:
    void PostNcDestroy() override { delete this; }
};
}  // namespace

// A missing map returns -1 before any dialog is made; otherwise the result is a count from 0 to 3.
int make_rectangle_region_dialogs(port::afx::CWnd* parent) {
    static const char name[] = "make_rectangle_region_dialogs";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    struct row {
        const char* dialog;
        markup_base_dialog_class* (*make)();
    };
    static const row k_rows[] = {
        {"markup_histogram_eq_dialog_class", []() -> markup_base_dialog_class* {
             return new station_region_dialog<markup_histogram_eq_dialog_class>();
         }},
        {"markup_magnify_rectangle_dialog_class", []() -> markup_base_dialog_class* {
             return new station_region_dialog<markup_magnify_rectangle_dialog_class>();
         }},
        {"histogram_dialog_class_nt", []() -> markup_base_dialog_class* {
             return new station_region_dialog<histogram_dialog_class_nt>();
         }},
    };
    int failed = 0;
    for (const row& r : k_rows) {
        // Owns the dialog until its window has been created, so a failed creation deletes it on
        // the way to the next row.
        std::unique_ptr<markup_base_dialog_class> dialog(r.make());
        dialog->set_dialog_name(r.dialog);
        if (dialog->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) != 0) {
            norva_log_error() << name << ": could not create " << r.dialog << norva_log_eol;
            // One failure does not stop the others: the remaining modes are still made.
            ++failed;
            continue;
        }
        dialog->unregister_from_router();
        // The map is given the dialog only after creation succeeded, so no key leads to one that
        // was deleted.
        enter_tool_dialog_keys(*map, *dialog, r.dialog);
        // Ownership passes to the window, whose PostNcDestroy deletes the dialog. Without this
        // release it would be deleted at the end of the loop body while its window and keys were
        // still in use.
        dialog.release();
    }
    return failed;
}
