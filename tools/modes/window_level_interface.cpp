/*
 * Ties a window-level drag to the pointer and to the cells on a screen. Across the image area, x
 * stands for the width ratio and inverted y for the centre ratio. The drag starts by saving the
 * pointer and seeding both ratios from the first visible image; later calls write ratio pairs into
 * the images' presentation records and refresh their cells. Accepting or cancelling then clears
 * the lists and can put the saved pointer back. The start has to run first, because it sets the
 * image area, ratios and CT offset the rest work with.
 */
#include "tools/modes/window_level_interface.h"

#include "shell/seam/nt_dialog.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_text.h"
#include "study/study_tree.h"

// Stores just the maker; the object is built when the factory is called and goes straight into the
// reference that is returned.
void install_window_level() {
    get_controller_factories().window_level = [] { return controller_companion_ref(new window_level_interface_class); };
}

namespace {
// The first characters of text, compared ignoring case.
bool starts_with(const char* text, const char* prefix) {
    // Null text counts as no match, so a study without a maker or model name needs no test of its
    // own.
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A value truncated toward zero, held to 32 bits (0 when not finite).
int32_t truncated(double v) {
    // The tests come before the cast because converting a double outside the 32-bit range is
    // undefined in C++.
    if (!std::isfinite(v)) return 0;
    if (v <= INT32_MIN) return INT32_MIN;
    if (v >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// A point of the image area, truncated toward zero.
int32_t along(int32_t start, int32_t extent, float fraction) {
    // With start 100 and extent 1024, a fraction of 0.5 gives 612. A fraction of 0.9999 gives
    // offset 1023, still inside the area.
    return truncated(static_cast<double>(start) + static_cast<double>(extent) * fraction);
}
}  // namespace

// Takes client coordinates of the main window. Returns 1 when the pointer moved and 0 when it did
// not, the reverse of the 0-for-success methods around it, hence the callers' negated tests.
int window_level_interface_class::set_cursor_position(int32_t x, int32_t y) {
    port::afx::CWnd* main = port::afx::AfxGetMainWnd();
    if (!main || !main->m_hWnd) return 0;
    port::win::POINT p{x, y};
    if (!port::win::ClientToScreen(main->m_hWnd, &p)) return 0;
    return port::win::SetCursorPos(p.x, p.y) ? 1 : 0;
}

// Gives -1 when there is no image, no record or no finite ratio to start from; the pointer has
// been saved by then. A pointer that cannot be warped is logged and still gives 0.
int window_level_interface_class::set_initial_pointer_position(int32_t screen) {
    static const char name[] = "window_level_interface_class::set_initial_pointer_position";
    port::win::POINT p{};
    if (get_cursor_pos_in_main_window(&p)) {
        saved_cursor_x = p.x;
        saved_cursor_y = p.y;
    } else {
        norva_log_error() << name << ": could not get cursor position" << norva_log_eol;
        saved_cursor_x = saved_cursor_y = 100;
    }
    // This square is what remains in force if read_image_area leaves the members alone.
    image_area_left = image_area_top = 0;
    image_area_width = image_area_height = 1024;
    read_image_area(screen);
    fine_mode = 0;
    const image_tree_ref image =
        first_visible_image(name, ": can't get first image on visible_image_list", ": Can't get associated image");
    if (!image) return -1;
    presentation_lut_class* record = image->get_presentation_lut().get();
    if (!record) {
        norva_log_error() << name << ": presentation class of first image is NULL" << norva_log_eol;
        return -1;
    }
    float c = 0, w = 0;
    if (record->get_frac_wl(c, w) != 0 || !std::isfinite(c) || !std::isfinite(w)) {
        norva_log_error() << name << ": couldn't get center and width ratios" << norva_log_eol;
        return -1;
    }
    center_ratio = c;
    width_ratio = w;
    ct_center_offset = 0;
    study_tree_ref study;
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_study(screen, 0, study) == 0 && study) {
        const char* maker = study->get_first_series_manufacturer();
        const char* model = study->get_first_series_model_name();
        // Two maker prefixes qualify alone, the third only together with the model prefix. The
        // modality must be CT as well, otherwise the offset stays at the 0 set above.
        const bool scanner = starts_with(maker, "Pi") || starts_with(maker, "TO") ||
                             (starts_with(maker, "GE") && starts_with(model, "ProS"));
        const char* first_modality = study->get_modality();
        if (scanner && first_modality && strcasecmp(first_modality, "CT") == 0) ct_center_offset = 1;
    }
    float offset = 0.0f;
    if (ct_center_offset == 1) {
        offset = -0.25f;
        norva_log_info() << name << ": setting center_ratio to " << center_ratio << " due to Picker CT hack"
                         << norva_log_eol;
    }
    // Subtracting -0.25 adds a quarter: a centre ratio of 0.25 puts the pointer at 0.5.
    // set_window_level_for_screen_image_list takes the same quarter off again before storing.
    const float pointer = center_ratio - offset;
    // The limits apply to the pointer's place, not to the ratio. With the offset on, a ratio of
    // -0.3 would mean pointer -0.05, so the ratio becomes -0.2499 and the pointer 0.0001.
    if (!(pointer > 0.0001f))
        center_ratio = 0.0001f + offset;
    else if (pointer >= 1.0f)
        center_ratio = 0.9999f + offset;
    if (!(width_ratio > 0.0001f))
        width_ratio = 0.0001f;
    else if (width_ratio >= 1.0f)
        width_ratio = 0.9999f;
    const int32_t x = along(image_area_left, image_area_width, width_ratio);
    // Screen y grows downwards, so the ratio is inverted: 0.75 in an area 1024 high from 0 gives y
    // 256, and a higher centre sits nearer the top.
    const int32_t y = along(image_area_top, image_area_height, 1.0f - (center_ratio - offset));
    if (!set_cursor_position(x, y))
        norva_log_error() << name << ": could not warp cursor to position x " << x << " y " << y << norva_log_eol;
    return 0;
}

int window_level_interface_class::set_window_level_for_screen_image_list(int32_t screen, float centre, float width) {
    static const char name[] = "window_level_interface_class::set_window_level_for_screen_image_list";
    if (visible_image_list.empty()) {
        norva_log_error() << name << ": trying to w/l but no images selected" << norva_log_eol;
        return -1;
    }
    // Takes the pointer's quarter back out: with the offset on, a centre of 0.5 is stored as 0.25.
    const float offset = ct_center_offset == 1 ? 0.25f : 0.0f;
    const int found = each_visible_image(name, [&](widget_image_class* cell, image_tree_class& image) {
        presentation_lut_class* record = image.get_presentation_lut().get();
        if (!record) {
            norva_log_error() << name << ": image without presentation record, skipped" << norva_log_eol;
            return;
        }
        record->set_frac_wl(centre - offset, width);
        // The members take what the record reports back, not what was asked for. With several
        // images the last finite reading stays.
        float c = 0, w = 0;
        if (record->get_frac_wl(c, w) == 0 && std::isfinite(c) && std::isfinite(w)) {
            center_ratio = c;
            width_ratio = w;
        }
        refresh_screen_image(cell);
    });
    if (found != 0) return -1;
    set_window_level_indicator(screen);
    return 0;
}

int window_level_interface_class::redraw_list() {
    static const char name[] = "window_level_interface_class::redraw_list";
    if (visible_image_list.empty()) {
        norva_log_debug() << name << ": widget image list was empty" << norva_log_eol;
        return -1;
    }
    return each_visible_image(name, [this](widget_image_class* cell, image_tree_class& image) {
        presentation_lut_class* record = image.get_presentation_lut().get();
        displayable_image_attributes* attributes = image.get_displayable_image_attributes().get();
        // The inversion is kept in the displayable attributes, so it is copied into the record
        // before the cell is refreshed. Missing attributes count as not inverted.
        if (record) record->invert_on_output = attributes && attributes->get_inverted() ? 1 : 0;
        refresh_screen_image(cell);
    });
}

int window_level_interface_class::refresh_screen_image(widget_image_ref cell) {
    static const char name[] = "win_lev_interface::refresh_screen_image";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": Can't get image display widget" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ":trying to update the screen, but no qdz image with nav image" << norva_log_eol;
        return -1;
    }
    presentation_lut_class* record = image->get_presentation_lut().get();
    if (!record) {
        norva_log_error() << name << ": image without presentation record" << norva_log_eol;
        return -1;
    }
    canvas->canvas_set_presentation_record(record);
    // Images with a scout mark get the redraw without caption or marker. Here a failed redraw
    // reaches the caller, unlike the one at the end.
    if (image->get_scout_mark() > 0) return force_widget_redraw(canvas.get()) == 0 ? 0 : -1;
    if (strcasecmp(modality.text(), "US") != 0) {
        norva_string_class centre_text, width_text;
        if (record->get_data_window_strings(centre_text, width_text) != 0) {
            norva_log_error() << name << ": cannot get window width and center" << norva_log_eol;
            return -1;
        }
        norva_string_class text("W ");
        text += width_text;
        text += " : L ";
        text += centre_text;
        // The window shown, for scripts that read it while a drag goes on.
        norva_log_debug() << name << ": " << text.text() << norva_log_eol;
        norva_ref_ptr<caption_text_class> item(new caption_text_class);
        item->set_text_and_position(text, 0.5f, -0.5f, 2, 0);
        norva_ref_ptr<caption_class> list(new caption_class);
        list->add_a_caption(item, -1);
        // A caption that cannot be sent is logged, and the marker and redraw still follow.
        if (set_widget_caption_typed(canvas.get(), list, WINDOW_LEVEL_CAPTION, 0, 1, 1, 1) != 0)
            norva_log_error() << name << "error sending window level caption to widget" << norva_log_eol;
    }
    displayable_image_attributes* attributes = image->get_displayable_image_attributes().get();
    if (attributes && attributes->get_inverted())
        canvas->canvas_show_marker(INVERT_MARKER);
    else
        canvas->canvas_hide_marker(INVERT_MARKER);
    force_widget_redraw(canvas.get());
    return 0;
}

int window_level_interface_class::toggle_window_level_fine_mode(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                                                int32_t level) {
    static const char name[] = "window_level_interface_class::toggle_window_level_fine_mode";
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image)
        norva_log_debug() << name
                          << ": called w/l on navigate image w/ no displayable. Fine...allow stuff to happen if on "
                             "blank area of screen"
                          << norva_log_eol;
    int32_t cx = 0, cy = 0;
    // x and y come relative to the cell, so its position is added; without a cell or a position
    // they are used as given.
    if (cell && cell->get_position(cx, cy) == 0) {
        x += cx;
        y += cy;
    }
    if (level == 0) {
        fine_mode = 0;
        fine_factor = 0.125f;
        norva_log_info() << name << ": zoom mode turned off" << norva_log_eol;
        // The ratios are taken from the position first, then the pointer is moved to the point
        // computed from them.
        set_ratios_from_position(x, y, 1);
        if (!set_cursor_position(along(image_area_left, image_area_width, width_ratio),
                                 along(image_area_top, image_area_height, 1.0f - center_ratio)))
            norva_log_error() << name << ": could not set cursor position" << norva_log_eol;
        return 0;
    }
    fine_mode = 1;
    // Fine steps start from the middle of the area, which leaves equal room to move in every
    // direction.
    if (!set_cursor_position(along(image_area_left, image_area_width, 0.5f), along(image_area_top, image_area_height, 0.5f)))
        norva_log_error() << name << ": could not set cursor position" << norva_log_eol;
    // Each level halves the factor of the one before; a level outside 1 to 3 keeps the factor
    // already set.
    if (level == 1)
        fine_factor = 0.125f;
    else if (level == 2)
        fine_factor = 0.0625f;
    else if (level == 3)
        fine_factor = 0.03125f;
    // The current ratios become the base again at each switch, so going from one fine level to the
    // next starts from the window reached so far.
    fine_base_width_ratio = width_ratio;
    fine_base_center_ratio = center_ratio;
    return 0;
}

int window_level_interface_class::accept_window_level_changes() {
    static const char name[] = "window_level_interface_class::accept_window_level_changes";
    // A drag in absolute values is applied as whole numbers cut toward zero, so a centre of 40.7
    // becomes 40; otherwise the last ratios are applied.
    if (dynamic_range_set == 1)
        apply_absolute_window_level_to_list(truncated(absolute_center), truncated(absolute_width), 1, 1.0f, 2.2f, 0);
    else
        apply_ratios_to_list(center_ratio, width_ratio);
    // A failed recording is logged, and the drag still ends with the lists cleared and the pointer
    // moved back.
    if (wizard_recording_step() == -1) norva_log_error() << name << ": wizard_recording_step failed." << norva_log_eol;
    clear_lists();
    if (!set_cursor_position(saved_cursor_x, saved_cursor_y))
        norva_log_error() << name << ": could not set cursor position" << norva_log_eol;
    return 0;
}

int window_level_interface_class::cancel_window_level_changes(int32_t restore_pointer) {
    // The lists are cleared only once the reset has run.
    reset_list_to_current_window_level();
    clear_lists();
    // Any value other than 1 leaves the pointer where the user has it.
    if (restore_pointer == 1 && !set_cursor_position(saved_cursor_x, saved_cursor_y))
        norva_log_error() << "window_level_interface_class::cancel_window_level_changes"
                          << ": could not set cursor position" << norva_log_eol;
    return 0;
}
