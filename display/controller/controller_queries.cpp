// What the tools, dialogs and wizards ask the controller of the screens:
// the current patient and study, screen formats and ranges, the cell under
// the cursor or of an identifier, a series' description, the image area,
// and the redisplay after a show state changed.
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "display/controller/image_controller.h"

#include <algorithm>

#include "base/norva_log.h"
#include "study/topnode_tree.h"

namespace {

// Screens whose per-screen members the controller keeps.
bool controller_screen(int32_t screen) { return screen >= 0 && screen < CONTROLLER_SCREENS; }

// The show mask of a cell from the profile's markup statistics, in their
// order.
int16_t show_mask_from_profile() {
    // Entry i of the statistics switches on bits[i], so the order must match that of markup_stats.
    // With entries 0 and 2 set to 1 and the rest 0, the mask is 0x4 | 0x8 = 0xC.
    static const int16_t bits[MARKUP_STATS_LENGTH] = {0x4, 0x20, 0x8, 0x2, 0x10, 0x1};
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    int16_t mask = 0;
    // The profile is tested in the loop condition, so without a current user the mask stays 0.
    // Only the value 1 switches a bit on.
    for (int i = 0; profile && i < MARKUP_STATS_LENGTH; ++i)
        if (profile->markup_stats[i] == 1) mask = static_cast<int16_t>(mask | bits[i]);
    return mask;
}

// The user's largest scale factor for the modality and body part, as an
// integer: 0, or -1 without one.
int get_max_scale_factor(const norva_string_class& modality, const norva_string_class& body_part, int32_t& out) {
    user_modality_class* settings = get_controller_companions().user_modality.get();
    norva_string_class factor;
    // A missing settings object and a missing factor give the same -1; redisplay_screen_image_list
    // then falls back to its own default.
    if (!settings || settings->max_scale_factor(modality, body_part, factor) != 0) return -1;
    return controller_leading_integer(factor.c_str(), out) ? 0 : -1;
}

}  // namespace

// Looks up the engine on each call instead of keeping a pointer, and logs its absence under the
// caller's name. The result is a plain pointer and can be null, so every caller tests it.
screen_format_engine_base_class* image_controller_class::engine(const char* name) const {
    screen_format_engine_base_class* e = get_controller_companions().screen_format_engine.get();
    if (!e) norva_log_error() << name << ": no screen format engine" << norva_log_eol;
    return e;
}

// The screen is checked here, then the engine decides which study the number means. A return of 0
// is not taken as proof of a study: the callers in these queries also test the reference for null.
int image_controller_class::get_study(int32_t screen, int32_t study_number, study_tree_ref& out) {
    static const char name[] = "image_controller_class::get_study";
    if (!controller_screen(screen)) {
        norva_log_error() << name << ": invalid screen number" << norva_log_eol;
        return -1;
    }
    screen_format_engine_base_class* e = engine(name);
    return e ? e->get_study(screen, study_number, out) : -1;
}

// Asks each patient in turn and stops at the first that knows the reference. A study that is not
// found returns -1 without a log line, whereas a missing hierarchy or an unusable child is logged.
int image_controller_class::get_study_by_ref(long study_ref, study_tree_ref& out) {
    static const char name[] = "image_controller_class::get_study_by_ref";
    if (!m_image_hierarchy) {
        norva_log_error() << name << ": no image hierarchy, cannot get study by ref." << norva_log_eol;
        return -1;
    }
    const int32_t count = m_image_hierarchy->get_number_of_children();
    // The i == 0 test runs the body once even when the count is 0, so the check for a first
    // patient is made on an empty hierarchy too.
    for (int32_t i = 0; i < count || i == 0; ++i) {
        // The cast gives null for a child that is not a patient; the search then ends with an
        // error instead of skipping the child.
        patient_tree_class* patient = dynamic_cast<patient_tree_class*>(m_image_hierarchy->child_at(i));
        if (!patient) {
            norva_log_error() << name << (i == 0 ? ": unable to get the first patient" : ": unable to get the next patient")
                              << norva_log_eol;
            return -1;
        }
        if (patient->get_study_by_ref(out, study_ref) == 0) return 0;
    }
    return -1;
}

int image_controller_class::get_current_patient(patient_tree_ref& out) {
    static const char name[] = "image_controller_class::get_current_patient";
    // Positions are known to the top node class only, so the cast covers both a missing hierarchy
    // and a root of another type, and both are logged with the same text.
    topnode_tree_class* top = dynamic_cast<topnode_tree_class*>(m_image_hierarchy.get());
    if (!top) {
        norva_log_error() << name << ": No image hierarchy, cannot get current patient" << norva_log_eol;
        return -1;
    }
    if (top->get_patient_by_position(m_current_patient_position, out) != 0) {
        norva_log_error() << name << ": could not get patient by position = " << m_current_patient_position
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// A screen without a study is a normal case for the callers, so it is logged as debug only. On
// failure out is left as it was.
int image_controller_class::get_present_modality(int32_t screen, int32_t study_number, norva_string_class& out) {
    static const char name[] = "image_controller_class::get_present_modality";
    study_tree_ref study;
    if (get_study(screen, study_number, study) != 0 || !study) {
        norva_log_debug() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    out = study->get_modality();
    return 0;
}

int image_controller_class::get_present_body_part(int32_t screen, int32_t study_number, norva_string_class& out) {
    static const char name[] = "image_controller_class::get_present_body_part";
    study_tree_ref study;
    if (get_study(screen, study_number, study) != 0 || !study) {
        norva_log_debug() << name << ": could not get study" << norva_log_eol;
        return -1;
    }
    out = study->get_study_body_part();
    return 0;
}

int32_t image_controller_class::get_number_of_patients() const {
    // No hierarchy counts as no patients. set_study_mode relies on this to skip the engine when
    // there is nothing to hang.
    return m_image_hierarchy ? m_image_hierarchy->get_number_of_children() : 0;
}

int32_t image_controller_class::get_number_of_studies() {
    patient_tree_ref patient;
    // A negative position means no current patient. Testing it first gives 0 without the error
    // that get_current_patient would log.
    if (m_current_patient_position < 0 || get_current_patient(patient) != 0) return 0;
    return patient->get_number_of_children();
}

int image_controller_class::get_first_patient(patient_tree_ref& out) {
    topnode_tree_class* top = dynamic_cast<topnode_tree_class*>(m_image_hierarchy.get());
    if (!top || top->get_first_patient(out) != 0) {
        norva_log_error() << "image_controller_class::get_first_patient: could not get first patient"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// An extended format, while the widget has one, takes precedence over the stored format of any
// screen. The screen number is then not looked at, so even one out of range succeeds; otherwise it
// must be within the controller's arrays.
int image_controller_class::get_current_screen_format(int32_t screen, int32_t& format) {
    static const char name[] = "image_controller_class::get_current_screen_format";
    if (m_uid_cache_widget && m_uid_cache_widget->is_extended_format()) {
        if (m_uid_cache_widget->get_image_widget_screen_format(format) != 0) {
            norva_log_error() << name << ": could not get extended screen format" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (!controller_screen(screen)) {
        norva_log_error() << name << ": invalid screen number " << screen << norva_log_eol;
        return -1;
    }
    format = m_current_screen_format[screen];
    return 0;
}

// Only stores the number: no check against the format table, no spreading over the group and no
// redisplay, all of which change_view_format deals with. A screen out of range is ignored and
// still returns 0.
int image_controller_class::set_current_screen_format(int32_t screen, int32_t format) {
    if (controller_screen(screen)) m_current_screen_format[screen] = format;
    return 0;
}

// Splits a screen into the first screen of its group and its place in it. For screen 3 the result
// is base 3, offset 0 with one screen per study; base 2, offset 1 with pairs; and base 0, offset 3
// with all screens.
int image_controller_class::get_base_screen_for_screen(int32_t screen, int32_t& base, int32_t& offset) const {
    switch (m_study_mode) {
        case STUDY_MODE_ONE_SCREEN: base = screen; break;
        case STUDY_MODE_TWO_SCREENS: base = screen - screen % 2; break;
        case STUDY_MODE_ALL_SCREENS: base = 0; break;
        default: break;
    }
    offset = screen - base;
    return 0;
}

// Here last is part of the range, unlike the end that screen_group gives, so loops over it must
// use <=. With all screens on a three-screen station, any screen gives 0 to 2.
int image_controller_class::get_screen_range_for_screen(int32_t screen, int32_t& first, int32_t& last) const {
    switch (m_study_mode) {
        case STUDY_MODE_ONE_SCREEN: first = last = screen; break;
        case STUDY_MODE_TWO_SCREENS:
            first = screen - screen % 2;
            last = first + 1;
            break;
        case STUDY_MODE_ALL_SCREENS:
            first = 0;
            // The cap keeps last usable as an index into the controller's per-screen arrays on a
            // station with more screens.
            last = std::min<int32_t>(get_display_station().screen_count(), CONTROLLER_SCREENS) - 1;
            break;
        default: break;
    }
    return 0;
}

int image_controller_class::get_number_of_studies_per_screen(int32_t screen, int32_t& count) {
    screen_format_engine_base_class* e = engine("image_controller_class::get_number_of_studies_per_screen");
    return e ? e->get_number_of_studies_per_screen(screen, count) : -1;
}

int image_controller_class::get_screen_widget_by_val(widget_screen_ref& out, int32_t screen, int32_t format) {
    static const char name[] = "image_controller_class::get_screen_widget_by_val";
    // The screen widgets exist only once the hierarchy is built, so a call before that is refused.
    if (!m_widget_hierarchy) {
        norva_log_error() << name << ": asking for screen info before hierarchy is built " << screen << norva_log_eol;
        return -1;
    }
    if (m_widget_hierarchy->get_screen_widget_by_val(out, screen, format) != 0) {
        norva_log_error() << name << ": could not get screen widget for scr " << screen << norva_log_eol;
        return -1;
    }
    return 0;
}

// Tries every screen and, within it, every format below SCREEN_FORMAT_MAX, not just the one now
// shown. The first match wins, so the lowest screen comes first, then the lowest format.
int image_controller_class::find_scout_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* study,
                                                           widget_image_ref& out) {
    if (!m_widget_hierarchy) return -1;
    for (int32_t s = 0; s < CONTROLLER_SCREENS; ++s)
        for (int32_t f = 0; f < SCREEN_FORMAT_MAX; ++f) {
            widget_screen_ref on;
            // A pair of screen and format without a widget is passed over like one without the
            // image. The order matters: the second call uses the widget that the first one
            // fetched.
            if (m_widget_hierarchy->get_screen_widget_by_val(on, s, f) != 0 ||
                on->get_scout_widget_image_by_uid(uid, study, out) != 0)
                continue;
            // The screen pointer may be null for a caller that does not need it; the study pointer
            // is handed on untested.
            if (screen) *screen = s;
            return 0;
        }
    return -1;
}

int image_controller_class::find_magnify_glass_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* study,
                                                                   widget_image_ref& out) {
    if (!m_widget_hierarchy) return -1;
    for (int32_t s = 0; s < CONTROLLER_SCREENS; ++s)
        for (int32_t f : m_magnify_glass_formats) {
            widget_screen_ref on;
            if (m_widget_hierarchy->get_screen_widget_by_val(on, s, f) != 0 ||
                on->get_widget_image_by_uid(uid, study, out) != 0)
                continue;
            if (screen) *screen = s;
            return 0;
        }
    return -1;
}

// Gives a glass its own screen format number, using a released one before asking the hierarchy for
// a new one. Every success enters the number in m_magnify_glass_formats, and it must later go back
// through release_magnify_glass_format to be used again.
int image_controller_class::allocate_magnify_glass_format(int32_t& format) {
    static const char name[] = "image_controller_class::allocate_magnify_glass_format";
    enum { glass_format_limit = 200 };
    // Set first, so a caller that gets -1 as the result also holds -1 as the format.
    format = -1;
    if (!m_free_glass_formats.empty()) {
        // The lowest freed one, so formats stay few.
        auto lowest = std::min_element(m_free_glass_formats.begin(), m_free_glass_formats.end());
        // Copied before the erase, which makes the iterator invalid. With 12, 10 and 11 free, 10
        // is taken.
        format = *lowest;
        m_free_glass_formats.erase(lowest);
    } else if (m_widget_hierarchy) {
        // Checked only for new numbers. A highest format of 198 passes, since 199 is below 200,
        // and 199 is refused; a released number can still be reused at the limit.
        if (m_widget_hierarchy->get_highest_extended_format() + 1 >= glass_format_limit) {
            norva_log_error() << name << ": no screen format left for another magnifying glass" << norva_log_eol;
            return -1;
        }
        format = m_widget_hierarchy->allocate_extended_format_number();
    } else {
        norva_log_error() << name << ": no widget hierarchy" << norva_log_eol;
        return -1;
    }
    m_magnify_glass_formats.push_back(format);
    return 0;
}

void image_controller_class::release_magnify_glass_format(int32_t format) {
    auto it = std::find(m_magnify_glass_formats.begin(), m_magnify_glass_formats.end(), format);
    // A format that is not in use is ignored. This keeps a second release from entering the number
    // in the free list twice, which would later give two glasses the same format.
    if (it == m_magnify_glass_formats.end()) return;
    m_magnify_glass_formats.erase(it);
    m_free_glass_formats.push_back(format);
}

// Gathers the cells of the screen and returns the first whose rectangle holds the point. A point
// outside all of them gives -1 without a log line, as that is an ordinary cursor position.
int image_controller_class::get_current_widget_image_by_cursor_position(int32_t screen, int32_t x, int32_t y,
                                                                        widget_image_ref& out) {
    widget_list cells;
    if (gather_all_widget_images(screen, cells, 1) != 0) {
        norva_log_error() << "image_controller_class::get_current_widget_image_by_cursor_position"
                          << ": could not gather all widget images" << norva_log_eol;
        return -1;
    }
    for (const widget_base_ref& w : cells) {
        widget_image_class* cell = dynamic_cast<widget_image_class*>(w.get());
        int32_t x0 = 0, y0 = 0, width = 0, height = 0;
        // Entries that are not image cells, or that cannot tell their place or size, are skipped
        // so that one of them does not end the search.
        if (!cell || cell->get_position(x0, y0) != 0 || cell->get_dimensions(width, height) != 0) continue;
        // All four edges count as inside: a cell at x0 = 100 with width 50 takes x from 100 to
        // 150. Where two cells share an edge, the earlier one in the list wins.
        if (x >= x0 && x <= x0 + width && y >= y0 && y <= y0 + height) {
            out = cell;
            return 0;
        }
    }
    return -1;
}

int image_controller_class::get_image_area(int32_t screen, int32_t& x, int32_t& y, int32_t& width,
                                           int32_t& height) {
    static const char name[] = "image_controller_class::get_image_area";
    screen_rectangle monitor;
    if (get_display_station().get_screen(screen, monitor) != 0) return -1;
    // Filled in before the widget lookup, so when that fails the caller gets -1 but already holds
    // the full rectangle of the monitor. Only an unknown monitor leaves the four values untouched.
    x = monitor.left;
    y = monitor.top;
    width = monitor.width;
    height = monitor.height;
    widget_screen_ref on;
    // The order of the tests matters: the screen range is settled before it indexes
    // m_current_screen_format, and the hierarchy before it is used.
    if (!controller_screen(screen) || !m_widget_hierarchy ||
        m_widget_hierarchy->get_screen_widget_by_val(on, screen, m_current_screen_format[screen]) != 0) {
        norva_log_error() << name << ": Unable to get Screen widget, setting image_area to full" << norva_log_eol;
        norva_log_debug() << name << ": !!!!!!!!image x_offset and y_offset [x,y] [" << x << "," << y << "]"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Checks, without changing the cell, that it has what it needs to be drawn: a canvas, and, if it
// shows an image, that image with a displayable for the format now in use.
int image_controller_class::verify_widget_image(int32_t screen, widget_image_ref cell) {
    static const char name[] = "image_controller_class::verify_widget_image";
    if (!cell) {
        norva_log_error() << name << ": image is NULL" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    // A cell that shows nothing passes, as it needs no image or displayable. The canvas is asked
    // for earlier, so an empty cell must have one too.
    if (cell->get_image_shown() == 0) {
        norva_log_debug() << name << ": no displayable. Just return" << norva_log_eol;
        return 0;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    if (get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format for scr " << screen << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> displayable;
    // Displayables are looked up by format, so an image that has one for another format only still
    // fails here.
    if (image->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
        norva_log_error() << name << ": could not get displayable for screen format " << format << norva_log_eol;
        return -1;
    }
    return 0;
}

// MR and XA series get a generated text, which is remembered on the series so that it is made
// once; other modalities use the stored description. Only a null series gives -1. A failed
// generation still returns 0, so the result does not prove that text was filled.
int image_controller_class::lookup_series_description(series_tree_ref series, norva_string_class& text) {
    if (!series) return -1;
    study_tree_ref study;
    // Without a study the modality is unknown, so the stored description is the only choice.
    if (get_study_parent(series, study) != 0 || !study) {
        text = series->get_series_description();
        return 0;
    }
    const norva_string_class modality(study->get_modality());
    if (modality == "MR" || modality == "XA") {
        const norva_string_class& remembered = series->get_remembered_description();
        if (remembered.length() > 0) {
            text = remembered;
        } else if (modality == "MR") {
            // Remembered only on success, so a failed attempt is tried again at the next call.
            if (generate_series_description(series, text) == 0) series->set_remembered_description(text);
        } else {
            norva_string_class angles;
            if (generate_series_description_for_XA(series, angles) == 0) {
                // The angles are added to what text already holds and the joined string is
                // remembered, whereas the remembered and stored descriptions replace the text.
                text += angles;
                series->set_remembered_description(text);
            }
        }
        return 0;
    }
    text = series->get_series_description();
    return 0;
}

// Collects the settings for drawing and hands the cells to display_image_widgets. A screen without
// a study returns 0, as there is nothing to draw; a show state that cannot be read returns -1
// before any cell is drawn.
int image_controller_class::redisplay_screen_image_list(int32_t screen, widget_list& cells) {
    static const char name[] = "image_controller_class::redisplay_screen_image_list";
    norva_string_class modality, body_part;
    if (get_present_modality(screen, 0, modality) != 0) {
        norva_log_debug() << name << ": could not get present modality" << norva_log_eol;
        return 0;
    }
    if (get_present_body_part(screen, 0, body_part) != 0) {
        norva_log_debug() << name << ": could not get body part" << norva_log_eol;
        return 0;
    }
    int32_t demographics = 0, implants = 0;
    // Demographics are kept per screen, so this form takes the screen; the implants state below is
    // read with the form without a screen.
    if (get_state(STATE_DEMOGRAPHICS_SHOWN, screen, &demographics) != 0) {
        norva_log_error() << name << ": could not get demographics show state" << norva_log_eol;
        return -1;
    }
    if (get_state(STATE_IMPLANTS_SHOWN, &implants) != 0) {
        norva_log_error() << name << ": could not get implants show state" << norva_log_eol;
        return -1;
    }
    int32_t scale = 0;
    if (get_max_scale_factor(modality, body_part, scale) != 0) {
        norva_log_error() << name << ": could not get maximum scale factor defaulting to 4" << norva_log_eol;
        // A missing factor is no reason to leave the screen undrawn, so the redisplay goes on with
        // 4.
        scale = 4;
    }
    // The formats of all screens are passed, not just the entry of this screen.
    if (display_image_widgets(m_current_screen_format, static_cast<float>(scale), cells, 0, implants, demographics,
                              0) != 0) {
        norva_log_error() << name << ": could not display image widgets" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Takes the mask from the user's profile, puts it on the cells of the extended formats and of the
// given screen, then redraws them. Cells on other screens keep their old mask until this is called
// for them.
int image_controller_class::set_roi_show_measurement_flags(int32_t screen) {
    static const char name[] = "image_controller_class::set_roi_show_measurement_flags";
    widget_list cells;
    // Both gathers use the same list, so one redisplay serves both kinds of cell. The null test
    // comes first because the next call goes through the hierarchy.
    if (!m_widget_hierarchy || m_widget_hierarchy->gather_all_extended_widget_images(cells) != 0 ||
        gather_all_widget_images(screen, cells, 0) != 0) {
        norva_log_error() << name << ": could not gather all widget images" << norva_log_eol;
        return -1;
    }
    const int16_t mask = show_mask_from_profile();
    // The masks are all set before the redisplay below, which would otherwise draw cells with the
    // old one.
    for (const widget_base_ref& w : cells)
        if (widget_image_class* cell = dynamic_cast<widget_image_class*>(w.get())) cell->set_show_mask(mask);
    if (redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << ": redisplay_screen_image_list" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Sets the mask on one cell without redrawing it, so the caller must redisplay. A null cell is
// ignored and still returns 0.
int image_controller_class::set_roi_show_measurement_flags_for_image(widget_image_ref cell) {
    if (cell) cell->set_show_mask(show_mask_from_profile());
    return 0;
}

// Makes a new filter for the user and the markup state the screen has at this moment. If the state
// cannot be read, the caller's filter is left as it was.
int image_controller_class::get_shown_markup_filter(int32_t screen,
                                                    norva_ref_ptr<shown_markup_filter_base_class>& filter) {
    // The word shown after the label of a retired implant component.
    enum { retired_label_string = 6315 };
    int32_t markup = 0;
    if (get_state(STATE_MARKUP_SHOWN, screen, &markup) != 0) {
        norva_log_error() << "image_controller_class::get_shown_markup_filter: could not get markup show state"
                          << norva_log_eol;
        return -1;
    }
    // The reference takes ownership of the new filter and lets go of the one the caller passed in.
    filter = new shown_markup_filter_base_class(m_user_id.c_str(), markup);
    norva_string_class retired;
    get_string_table().load_string(retired_label_string, retired);
    filter->set_retired_label(retired.c_str());
    return 0;
}

// Turns the stored slot of the screen into its study widget. The slot counts within the format now
// shown, so the same number can mean another widget after a format change.
int image_controller_class::get_currently_selected_study(int32_t screen, widget_study_ref& out) {
    static const char name[] = "image_controller_class::get_currently_selected_study";
    // A screen out of range becomes slot -1, so it fails the same test as a bad slot and the array
    // is not read. Slots 0 to 8 are accepted.
    const int32_t n = controller_screen(screen) ? selected_study[screen] : -1;
    if (n < 0 || n > 8) {
        norva_log_error() << name << ":selected study is an invalid number (" << n << ") on screen " << screen
                          << norva_log_eol;
        return -1;
    }
    if (!m_widget_hierarchy) {
        norva_log_debug() << name << ": Widget hierachy is null" << norva_log_eol;
        return -1;
    }
    return m_widget_hierarchy->get_widget_study(screen, m_current_screen_format[screen], n, out);
}

int image_controller_class::get_selected_study_tree_for_screen(int32_t screen, study_tree_ref& out) {
    // Emptied first, so that a failure does not leave the caller with the study of an earlier
    // call.
    out.release();
    widget_study_ref study;
    if (get_currently_selected_study(screen, study) != 0 || !study) return -1;
    return study->get_associated_study(out);
}

// The slot is filled in even when the result is -1, for instance when the slot holds no study
// widget. The result says whether it can be used.
int image_controller_class::get_currently_selected_study_position(int32_t screen, int32_t& slot) {
    slot = controller_screen(screen) ? selected_study[screen] : -1;
    widget_study_ref study;
    return get_currently_selected_study(screen, study);
}

int image_controller_class::set_currently_selected_study(int32_t screen, int32_t slot) {
    static const char name[] = "image_controller_class::set_currently_selected_study";
    if (!controller_screen(screen)) return -1;
    // Selecting the same slot again succeeds without calling the engine or sending a message, so
    // listeners hear of real changes only.
    if (selected_study[screen] == slot) return 0;
    // Stored before the engine is called, and kept if the engine fails. In that case the change is
    // not announced.
    selected_study[screen] = slot;
    screen_format_engine_base_class* e = engine(name);
    if (!e || e->set_start_position_from_slot(screen, slot) != 0) {
        norva_log_error() << name << ": couldn't get the current patient view " << norva_log_eol;
        return -1;
    }
    // The message is marked as consumed before the new selection is announced. Without a router
    // this step is skipped and the announcement still goes out.
    if (message_router_class* router = get_message_router()) router->set_message_consumed(image_left_up_message);
    send_words(selected_study_changed_message, {screen, slot});
    return 0;
}

// Returns 0 whether or not the study is found, so callers must test found: screen 0 and slot 0 are
// valid answers as well as the values left when there is no match.
int image_controller_class::find_screen_of_selected_study(int32_t study_ref, int32_t& found, int32_t& screen,
                                                          int32_t& slot) {
    found = screen = slot = 0;
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), CONTROLLER_SCREENS);
    for (int32_t s = 0; s < screens; ++s) {
        study_tree_ref study;
        // A screen without a usable selection is passed over rather than ending the search. If
        // several screens have the study selected, the lowest is reported.
        if (get_selected_study_tree_for_screen(s, study) != 0 || !study || study->get_study_ref() != study_ref)
            continue;
        found = 1;
        screen = s;
        slot = selected_study[s];
        break;
    }
    return 0;
}
