/*
 * Plays and steps through the images of one series in its screen cell, and applies zoom, pan,
 * window and sharpen changes to the whole series. Setup binds the cell, the study and the list of
 * images; after that the step methods move one shared position between two trims and draw through
 * a common routine. Timer steps may turn, wrap or go on to another series, while manual steps stop
 * at the ends. Read-ahead follows the walk with a position of its own and builds image server
 * requests, which a free function hands to the controller.
 */
#include "tools/cine/cine_series.h"

#include <algorithm>
#include <cstdlib>

#include "base/norva_elapsed.h"
#include "base/norva_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/format_engine.h"
#include "display/controller/image_cell_setup_request.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "display/widgets/widget_screen.h"
#include "imaging/server/ip_image_server_request.h"
#include "port/mm/mmsystem.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "study/displayable_image.h"
#include "tools/modes/invert_dialog.h"

int32_t cine_interval_ms(float rate) {
    const double ms = 1000.0 / static_cast<double>(rate);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // lands on the minimum, as does a negative rate.
    if (!(ms >= port::win::MM_TIMER_PERIOD_MIN)) return port::win::MM_TIMER_PERIOD_MIN;
    if (ms > port::win::MM_TIMER_PERIOD_MAX) return port::win::MM_TIMER_PERIOD_MAX;
    return static_cast<int32_t>(ms);
}

// Keeps a window fraction strictly between 0 and 1: zero, negative values and NaN become 0.0001,
// and 1.0 becomes 0.9999.
float cine_clamp_fraction(float value) {
    if (!(value > 0.0001f)) return 0.0001f;
    if (value >= 1.0f) return 0.9999f;
    return value;
}

// Reads only what the chain of parent widgets can give. The image cell, series and study are bound
// in initialize, which has to run before any step. A null widget ends the constructor early and
// later makes initialize return -1.
cine_series_class::cine_series_class(const widget_series_ref& w) : widget_series(w) {
    static const char name[] = "cine_series_class::cine_series_class";
    if (!w) return;
    series_index = w->get_val();
    widget_base_class* study_widget = w->get_parent();
    if (!study_widget) {
        norva_log_error() << name << ": the series widget has no parent" << norva_log_eol;
    } else {
        study_index = study_widget->get_val();
        if (auto* screen = dynamic_cast<widget_screen_class*>(study_widget->get_parent())) {
            screen_number = screen->get_screen_number();
        }
    }
    int32_t value = 1;
    const auto& internals = get_controller_companions().internals;
    // The 1 put into value beforehand is not the default: when the setting can't be read the
    // result is 0.
    force_single_frame_read =
        internals && internals->get_integer_value("FORCE_SINGLE_FRAME_READ", value) == 0 ? value : 0;
}

// The order matters: bind_entries counts the series of the study, get_maximum_mag_level reads the
// modality and body part, and update_series_properties needs the cell and the screen format. A
// missing series, study or screen is logged and setup goes on; a missing image cell or canvas
// returns -1.
int cine_series_class::initialize(int32_t) {
    static const char name[] = "cine_series_class::initialize";
    if (!widget_series || widget_series->get_image_widget_by_val(image_cell, 0) != 0 || !image_cell) {
        norva_log_error() << name << ": making new cine series, can't get image widget for widget series"
                          << norva_log_eol;
        return -1;
    }
    series_view = widget_series->get_series_view();
    std::vector<image_tree_ref> found;
    if (series_view) {
        for (const view_controller_ref& v : series_view->get_image_views()) {
            image_tree_ref image;
            if (v) image = image_tree_ref(dynamic_cast<image_tree_class*>(v->get_model().get()));
            // A view without an image still adds an empty entry, so that an index in this list
            // stays equal to the index of the view.
            found.push_back(image);
        }
    }
    if (widget_series->get_associated_series(series) != 0 || !series)
        norva_log_error() << name << ": cant get qdz_series from widget series" << norva_log_eol;
    if (series && (get_study_parent(series, study) != 0 || !study))
        norva_log_error() << name << ":parent is gonzo" << norva_log_eol;
    if (image_cell->get_image_widget_screen(screen_number) != 0)
        norva_log_error() << name << ": could not get the screen for this widget image" << norva_log_eol;
    bind_entries(found);
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (image_cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget for cine" << norva_log_eol;
        cell_width = cell_height = -1;
        return -1;
    }
    get_widget_dimensions(canvas.get(), cell_width, cell_height);
    if (image_controller_class* controller = the_image_controller())
        controller->get_current_screen_format(screen_number, screen_format);
    magnification = 0;
    minimum_magnification = 0;
    maximum_magnification = get_maximum_mag_level();
    update_series_properties(0);
    return 0;
}

// Resets the trims to the full series and picks the start image in three stages, each overriding
// the one before: the percentage from the settings, the position kept in the series view, and the
// end at which auto advance begins.
int cine_series_class::bind_entries(const std::vector<image_tree_ref>& found) {
    static const char name[] = "cine_series_class::initialize";
    entries = found;
    image_count = static_cast<int32_t>(entries.size());
    images.clear();
    // The loops that change the whole series use this list and dereference its items unchecked, so
    // empty entries are left out. Its indexes therefore need not match position, which counts in
    // entries.
    for (const image_tree_ref& i : entries)
        if (i) images.push_back(i);
    low_trim_image = entry(0);
    if (!low_trim_image) norva_log_error() << name << ": SERIOUS cant get first qdz image from series view " << norva_log_eol;
    high_trim_image = entry(image_count - 1);
    if (!in_view(image_count - 1))
        norva_log_error() << name << ": SERIOUS cant get last qdz image from series view " << norva_log_eol;
    // The start image: a share of the series when the settings ask one.
    const int32_t percent = settings.member(3);
    int32_t start = 0;
    if (percent * 0.01 > 0 && image_count > 1) {
        // With 50 percent of 20 images the start is index 10. With 100 percent it is 20, one past
        // the last index, which is why the result is checked and can fall back to 0.
        start = static_cast<int32_t>(percent * 0.01 * image_count);
        if (!in_view(start)) start = 0;
    }
    position = start;
    current_image = entry(start);
    low_trim = 0;
    high_trim = image_count - 1;
    // Makes the first step, by timer or by hand, show the start image instead of moving past it.
    first_step_pending = 1;
    // A kept position of 0 counts as none, so the percentage start stands. A kept position that is
    // no longer in the view goes back to the first image.
    const int32_t k = series_view ? series_view->current_image_position : 0;
    if (k != 0) {
        if (in_view(k)) {
            current_image = entry(k);
            position = k;
        } else {
            current_image = low_trim_image;
            position = 0;
        }
    }
    // Auto advance plays a series from end to end, so both earlier choices are dropped: forward
    // play starts at the first image, backward play at the last. When the study has just one
    // series, auto advance is switched off instead.
    if (auto_advance == 1) {
        if (study_series_count() == 1) {
            auto_advance = 0;
        } else if (direction == 1) {
            current_direction = 1;
            position = 0;
            current_image = low_trim_image;
        } else {
            current_direction = 0;
            position = high_trim;
            current_image = high_trim_image;
        }
    }
    // Read-ahead starts at the shown image. get_upcoming_positions steps before it reports, so the
    // first request is for the image that follows.
    read_ahead_position = position;
    return 0;
}

// The limit is stored as text for a modality and body part. atof gives 0 for text that is not a
// number, so 0 counts as unusable and 3.0 is returned, as when the lookup fails.
float cine_series_class::get_maximum_mag_level() {
    static const char name[] = "cine_series_class::get_maximum_mag_level";
    user_modality_class* settings_table = get_controller_companions().user_modality.get();
    norva_string_class value;
    const norva_string_class modality(series ? series->get_series_modality() : "");
    const norva_string_class body_part(study ? study->get_study_body_part() : "");
    if (!settings_table || settings_table->max_scale_factor(modality, body_part, value) != 0) {
        norva_log_error() << name << ": could not get max_scale_factor from user_modality" << norva_log_eol;
        return 3.0f;
    }
    const double level = std::atof(value.text());
    if (level == 0.0) {
        norva_log_error() << name
                          << ": could not convert database value (norva_display_modality_config - max_scale_factor) "
                             "to a float.  value ="
                          << value << norva_log_eol;
        return 3.0f;
    }
    return static_cast<float>(level);
}

int cine_series_class::set_direction(int32_t value) {
    direction = value;
    // Between the trims the walk turns at once. On a trim current_direction is left alone, and the
    // edge branches of the step methods compare it with the new direction and turn there.
    if (position != low_trim && position != high_trim) current_direction = value;
    return 0;
}

// Needs the study that initialize binds: without it the series count is 0 and the flag ends up 0.
// The result is 0 even when the request is not granted.
int cine_series_class::set_auto_advance(int32_t flag) {
    auto_advance = flag && study_series_count() > 1 ? 1 : 0;
    return 0;
}

// A failing get_next_series ends the walk and keeps the count so far.
int32_t cine_series_class::study_series_count() {
    if (!study) return 0;
    int32_t n = 0;
    series_tree_ref s;
    if (study->get_first_series(s) != 0) return 0;
    while (s) {
        // Clones shown in a tool window are never played.
        n += s->is_clone() ? 0 : 1;
        series_tree_ref next;
        if (study->get_next_series(s, next) != 0) break;
        s = next;
    }
    return n;
}

int32_t cine_series_class::current_series_position() { return series_position_of(series); }

// Clones do not raise the count, as in study_series_count, so the result can be compared with that
// total and passed to display_specific_series. A clone itself gets the number of playable series
// before it. The result is -1 when the series is not found.
int32_t cine_series_class::series_position_of(const series_tree_ref& wanted) {
    if (!study || !wanted) return -1;
    int32_t n = 0;
    series_tree_ref s;
    if (study->get_first_series(s) != 0) return -1;
    while (s) {
        if (s.get() == wanted.get()) return n;
        n += s->is_clone() ? 0 : 1;
        series_tree_ref next;
        if (study->get_next_series(s, next) != 0) break;
        s = next;
    }
    return -1;
}

// --- drawing -----------------------------------------------------------------------------

int cine_series_class::refresh_widget_on_screen(const image_tree_ref& image, const widget_image_ref& cell, int32_t,
                                                int32_t, int32_t, int32_t) {
    static const char name[] = "cine_series_class::refresh_widget_on_screen";
    // Stored before the checks, so it changes even when drawing fails. The view is given the
    // member position, not one looked up from the image, so a caller that moves has to set
    // position first.
    current_image = image;
    if (series_view) series_view->current_image_position = position;
    if (!cell || !image) {
        norva_log_error() << name << ": problem-can't set the associate image for a series" << norva_log_eol;
        return -1;
    }
    cell->set_associated_image(image);
    image_controller_class* controller = the_image_controller();
    widget_list cells;
    cells.push_back(cell);
    // The cell must have its new image before the controller sets it up again, and the forced
    // redraw comes last so that the canvas paints the finished setup.
    if (!controller || controller->redisplay_screen_image_list(screen_number, cells) != 0) {
        norva_log_error() << name << ":could not setup widget" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget for cine" << norva_log_eol;
        return -1;
    }
    force_widget_redraw(canvas.get());
    norva_log_debug() << name << ": position " << position << norva_log_eol;
    return 0;
}

// Common end of the step methods: they set position, then pass their own texts for a position
// outside the view and for a failed draw. An entry without an image fails in the draw.
int cine_series_class::show_entry(const char* name, const char* outside, const char* failed) {
    if (!in_view(position)) {
        norva_log_error() << name << outside << norva_log_eol;
        return -1;
    }
    if (refresh_widget_on_screen(entry(position), image_cell, 4, 0, 0, 0) != 0) {
        norva_log_error() << name << failed << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {
const char k_prev_outside[] = ": problem-trying to get the prev cine image (at start of series?)";
const char k_next_outside[] = ": problem-trying to cine next image (at end of series?)";
const char k_next_failed[] = ": wasn't able to display refresh the next cine image";
const char k_prev_failed[] = ": wasn't able to display refresh the prev cine image";
const char k_auto_failed[] = ": auto advance had problems (at end, walking forward) ";
}  // namespace

// --- timer steps --------------------------------------------------------------------------

int cine_series_class::cine_next_image() {
    // One timer tick. direction is the way asked for, current_direction the way the walk goes now;
    // they differ on the return leg of a rock. With trims 2 to 5 going forward, plain play shows
    // 4, 5, 2, 3 and rock shows 4, 5, 4, 3.
    static const char name[] = "cine_series_class::cine_next_image";
    // With both trims on one image there is nothing to step through: auto advance goes straight to
    // another series, and otherwise the tick does nothing.
    if (low_trim == high_trim) {
        if (auto_advance == 1 && auto_advance_series() != 0) {
            norva_log_error() << name << k_auto_failed << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (first_step_pending == 1) {
        current_direction = direction == 1 ? 1 : 0;
        first_step_pending = 0;
    } else if (current_direction == 1) {
        if (position != high_trim) {
            ++position;
        } else if (direction != 1) {
            // The walk goes forward while backward is asked for, on the return leg of a rock or
            // after set_direction was called at this trim. It turns here whatever auto_advance and
            // rock say.
            current_direction = 0;
            --position;
        } else if (auto_advance == 1) {
            // Tested before rock, so auto advance wins when both are set. Changing the series
            // redisplays the study, so the tick ends without drawing an image itself.
            if (auto_advance_series() != 0) {
                norva_log_error() << name << k_auto_failed << norva_log_eol;
                return -1;
            }
            return 0;
        } else if (rock == 1) {
            current_direction = 0;
            --position;
        } else {
            position = low_trim;
        }
    } else {
        // Mirror of the forward branch with low_trim as the edge: backward play with trims 2 to 5
        // shows 3, 2 and then wraps to 5.
        if (position != low_trim) {
            --position;
        } else if (direction == 1) {
            current_direction = 1;
            ++position;
        } else if (auto_advance == 1) {
            if (auto_advance_series() != 0) {
                norva_log_error() << name << k_auto_failed << norva_log_eol;
                return -1;
            }
            return 0;
        } else if (rock == 1) {
            current_direction = 1;
            ++position;
        } else {
            position = high_trim;
        }
    }
    return show_entry(name, k_prev_outside, k_next_failed);
}

// Same walk as cine_next_image, but it moves linked_offset between -linked_back_range and
// linked_forward_range and derives the position from it. The edges are tested on the offset, so
// the walk can go on counting while the image stands still at a trim.
int cine_series_class::cine_link_next_image() {
    static const char name[] = "cine_series_class::cine_link_next_image";
    if (low_trim == high_trim) {
        if (auto_advance == 1 && auto_advance_series() != 0) {
            norva_log_error() << name << k_auto_failed << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (first_step_pending == 1) {
        current_direction = direction == 1 ? 1 : 0;
        first_step_pending = 0;
    } else if (current_direction == 1) {
        if (linked_offset != linked_forward_range) {
            ++linked_offset;
        } else if (direction != 1) {
            current_direction = 0;
            --linked_offset;
        } else if (auto_advance == 1) {
            return auto_advance_series() == 0 ? 0 : -1;
        } else if (rock == 1) {
            current_direction = 0;
            --linked_offset;
        } else {
            linked_offset = -linked_back_range;
        }
    } else {
        if (linked_offset != -linked_back_range) {
            --linked_offset;
        } else if (direction == 1) {
            current_direction = 1;
            ++linked_offset;
        } else if (auto_advance == 1) {
            return auto_advance_series() == 0 ? 0 : -1;
        } else if (rock == 1) {
            current_direction = 1;
            ++linked_offset;
        } else {
            linked_offset = linked_forward_range;
        }
    }
    // With linked_base 5, a forward range of 4 and trims 0 to 7, the offsets 1 to 4 show positions
    // 6, 7, 7, 7.
    position = clamp_to_trims(linked_base + linked_offset);
    return show_entry(name, k_prev_outside, k_next_failed);
}

// --- manual steps -------------------------------------------------------------------------

int cine_series_class::display_next_image(int32_t step) {
    // A manual step moves towards high_trim whatever the playing direction, and neither wraps nor
    // turns. A pending first step is used up by showing the current image, so the first call does
    // not move.
    static const char name[] = "cine_series_class::display_next_image";
    if (first_step_pending == 1) {
        current_direction = direction == 1 ? 1 : 0;
        first_step_pending = 0;
    } else {
        if (position == high_trim) return 0;
        // From position 8 with step 5 and high_trim 10 the result is 10, not 13. Already at the
        // trim, the method returned above without a redraw.
        position = std::min(position + step, high_trim);
    }
    return show_entry(name, k_next_outside, k_next_failed);
}

// Counterpart towards low_trim: from position 3 with step 5 and low_trim 0 it stops at 0.
int cine_series_class::display_prev_image(int32_t step) {
    static const char name[] = "cine_series_class::display_prev_image";
    if (first_step_pending == 1) {
        current_direction = direction == 1 ? 1 : 0;
        first_step_pending = 0;
    } else {
        if (position == low_trim) return 0;
        position = std::max(position - step, low_trim);
    }
    return show_entry(name, k_prev_outside, k_prev_failed);
}

// The end is reached when linked_offset equals the forward range, not when position meets
// high_trim. The offset thus keeps its place in the linked walk even while the position is held at
// a trim.
int cine_series_class::display_next_linked_image(int32_t step) {
    static const char name[] = "cine_series_class::display_next_linked_image";
    if (first_step_pending == 1) {
        current_direction = direction == 1 ? 1 : 0;
        first_step_pending = 0;
    } else {
        if (linked_offset == linked_forward_range) return 0;
        linked_offset += step;
        position = clamp_to_trims(linked_base + linked_offset);
    }
    return show_entry(name, k_next_outside, k_next_failed);
}

// The lower end is the negative of linked_back_range, because that range is kept as a positive
// count of images before linked_base.
int cine_series_class::display_prev_linked_image(int32_t step) {
    static const char name[] = "cine_series_class::display_prev_linked_image";
    if (first_step_pending == 1) {
        current_direction = direction == 1 ? 1 : 0;
        first_step_pending = 0;
    } else {
        if (linked_offset == -linked_back_range) return 0;
        linked_offset -= step;
        position = clamp_to_trims(linked_base + linked_offset);
    }
    return show_entry(name, k_prev_outside, k_prev_failed);
}

int cine_series_class::display_first_image() {
    static const char name[] = "cine_series_class::display_first_image";
    current_direction = direction == 1 ? 1 : 0;
    position = low_trim;
    // The offset has to jump along with the position; otherwise the next linked step would compute
    // its position from the old offset and leave this end again.
    if (is_linked()) linked_offset = -linked_back_range;
    return show_entry(name, k_next_outside, k_next_failed);
}

// The walk also takes the chosen direction again, dropping the return leg of a rock. In plain
// forward play the next tick after this wraps to low_trim.
int cine_series_class::display_last_image() {
    static const char name[] = "cine_series_class::display_last_image";
    current_direction = direction == 1 ? 1 : 0;
    position = high_trim;
    if (is_linked()) linked_offset = linked_forward_range;
    return show_entry(name, k_next_outside, k_next_failed);
}

// --- the panel's thumbs -----------------------------------------------------------------

int cine_series_class::change_position(int32_t value) {
    static const char name[] = "cine_series_class::change_position";
    // The panel counts images from 1 and positions count from 0, so a value of 1 means position 0.
    // A value beyond a trim is brought back to that trim.
    const int32_t p = clamp_to_trims(value - 1);
    if (!in_view(p)) {
        norva_log_error() << name << ":Couldn't find the image position passed from the cine trim" << norva_log_eol;
        return -1;
    }
    // A thumb that reports the place already shown causes no redraw.
    if (p == position) return 0;
    position = p;
    current_image = entry(p);
    return show_entry(name, k_next_outside, k_next_failed);
}

// Takes a value counted from 1, as change_position does. A value below 1 is ignored and still
// returns 0.
int cine_series_class::change_low_trim(int32_t value) {
    static const char name[] = "cine_series_class::change_low_trim";
    const int32_t p = value - 1;
    if (p < 0) return 0;
    if (!in_view(p)) {
        norva_log_error() << name << ":Couldn't find the image position passed from the cine trim" << norva_log_eol;
        return -1;
    }
    const bool up = p > low_trim;
    low_trim = p;
    low_trim_image = entry(p);
    // Only a trim that rises past the shown image moves it: from position 3, a value of 6 puts
    // both low_trim and position at 5. While the cine runs, drawing is left to the timer steps.
    if (up && position < p) {
        position = p;
        current_image = low_trim_image;
        if (running != 1) return show_entry(name, k_next_outside, k_next_failed);
    }
    return 0;
}

int cine_series_class::OnHighTrimChanged(int32_t value) {
    static const char name[] = "cine_series_class::OnHighTrimChanged";
    const int32_t p = value - 1;
    if (p < 0) return 0;
    if (!in_view(p)) {
        norva_log_error() << name << ":Couldn't find the image position passed from the cine trim" << norva_log_eol;
        return -1;
    }
    const bool down = p < high_trim;
    high_trim = p;
    high_trim_image = entry(p);
    // Mirror case: from position 8, a value of 6 lowers high_trim to 5 and takes the position with
    // it. Raising the trim leaves the image where it is.
    if (down && p < position) {
        position = p;
        current_image = high_trim_image;
        if (running != 1) return show_entry(name, k_next_outside, k_next_failed);
    }
    return 0;
}

// --- other series of the study ------------------------------------------------------------

int cine_series_class::auto_advance_series() {
    static const char name[] = "cine_series_class::auto_advance_series";
    const int32_t n = study_series_count();
    // With one series there is nowhere to go. Callers treat this -1 like any other failed advance.
    if (n <= 1) return -1;
    const int32_t k = current_series_position();
    // Wraps around the study: of 4 series, forward from position 3 goes to 0 and backward from
    // position 0 goes to 3.
    const int32_t target = direction == 1 ? (k + 1 == n ? 0 : k + 1) : (k == 0 ? n - 1 : k - 1);
    if (display_specific_series(target) != 0) {
        norva_log_error() << name << ": error advancing to series position 0" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Shows another series by swapping it with the current one in the study view and laying the study
// out again, so the cell stays and its content changes. target counts playable series from 0.
int cine_series_class::display_specific_series(int32_t target) {
    static const char name[] = "cine_series_class::display_specific_series";
    series_tree_ref s;
    if (!study || study->get_first_series(s) != 0 || !s) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    int32_t n = 0;
    // Stops at the first series that is no clone once target playable ones have been passed. With
    // target 1 and the order A, clone, B it passes A and the clone and stops at B.
    while (s && (n < target || s->is_clone())) {
        n += s->is_clone() ? 0 : 1;
        series_tree_ref next;
        if (study->get_next_series(s, next) != 0) next = series_tree_ref();
        s = next;
    }
    // Running off the end and landing on the series already shown are both refused, before any
    // message is sent.
    if (!s || s.get() == series.get()) {
        norva_log_error() << name << ":couldn't find " << target << " to display " << norva_log_eol;
        return -1;
    }
    widget_study_ref study_widget;
    if (!widget_series || widget_series->get_widget_study_parent(study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get series widget parent study" << norva_log_eol;
        return -1;
    }
    const study_view_ref& view = study_widget->get_study_view();
    if (!view) {
        norva_log_error() << name << ": view is null" << norva_log_eol;
        return -1;
    }
    const int32_t value = study_widget->get_val();
    // Must go out before the order of the series changes. A failure up to here returns -1, a
    // failure after it returns 1.
    send_message_words(series_rearrange_start_message, {screen_number, value});
    if (view->swap_series_elements(series.get(), s.get()) != 0) {
        norva_log_error() << name << ": could not swap series element " << norva_log_eol;
        return 1;
    }
    // Set by the first change only, so later changes do not overwrite the series from which the
    // walk began.
    if (!starting_series) starting_series = series;
    // With 0 here bind_entries finds no kept position for this view and uses its own choice of
    // start.
    if (series_view) series_view->current_image_position = 0;
    const screen_format_engine_ref& engine = get_controller_companions().screen_format_engine;
    if (!engine || engine->redisplay_widget_study(study_widget, 1) != 0) {
        norva_log_error() << name << ": could not display series for screen" << norva_log_eol;
        return 1;
    }
    send_message_words(series_rearrange_end_message, {screen_number, value});
    return 0;
}

// Gives the study position of the series in the first cell, which tells how far the study has been
// paged. out is -1 on failure.
int cine_series_class::get_first_series_pos(const widget_study_ref& study_widget, int32_t& out) {
    static const char name[] = "cine_series_class::get_first_series_pos";
    out = -1;
    widget_series_ref first;
    if (!study_widget || study_widget->get_series_widget_by_val(first, 0) != 0 || !first) {
        norva_log_error() << name << ": could not get first widget series" << norva_log_eol;
        return -1;
    }
    series_tree_ref s;
    if (first->get_associated_series(s) != 0 || !s) {
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
        return -1;
    }
    out = series_position_of(s);
    return out >= 0 ? 0 : -1;
}

// back is 0 for the next page and 1 for the previous one. The result is 0 even without a navigate
// controller, so it does not tell whether the page changed.
int cine_series_class::page_study(const widget_study_ref& study_widget, int32_t back) {
    const navigate_controller_ref& navigation = the_navigate_controller();
    if (navigation) navigation->page_study(screen_number, study_widget, back, 1, 3);
    return 0;
}

int cine_series_class::display_next_series() {
    static const char name[] = "cine_series_class::display_next_series";
    widget_study_ref study_widget;
    if (!widget_series || widget_series->get_widget_study_parent(study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get widget study parent." << norva_log_eol;
        return -1;
    }
    int32_t first = -1;
    if (get_first_series_pos(study_widget, first) != 0) {
        norva_log_error() << name << ": could not get first series position." << norva_log_eol;
        return -1;
    }
    // Paging on would leave the study's last series past the cells.
    const int32_t n = study_series_count(), v = widget_series->get_val();
    // With 10 series and series 4 in the first cell, the limit is 5: cells 0 to 4 may page, while
    // cell 5 stands for the last series and may not. Not paging still returns 0.
    if (v < n - first - 1 && first >= 0) page_study(study_widget, 0);
    return 0;
}

int cine_series_class::display_prev_series() {
    static const char name[] = "cine_series_class::display_prev_series";
    widget_study_ref study_widget;
    if (!widget_series || widget_series->get_widget_study_parent(study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get widget study parent" << norva_log_eol;
        return -1;
    }
    int32_t first = -1;
    if (get_first_series_pos(study_widget, first) != 0) {
        norva_log_error() << name << ": could not get first series position." << norva_log_eol;
        return -1;
    }
    const int32_t n = study_series_count(), v = widget_series->get_val();
    // Goes back only when something lies before the first cell and this cell is within the study:
    // with 10 series and first at 8, cells 0 and 1 qualify and cell 2 does not.
    if (n - first - 1 >= v && first > 0) page_study(study_widget, 1);
    return 0;
}

// --- read-ahead ---------------------------------------------------------------------------

int cine_series_class::get_upcoming_positions(int32_t count, std::vector<int32_t>& out) {
    // The cap at the size of the trim range keeps one call from listing an image twice. With trims
    // 0 to 9, forward play, a read-ahead position of 7 and count 4, the list gets 8, 9, 0, 1.
    const int32_t n = std::min(count, high_trim - low_trim + 1);
    // The trims may have moved since the last call, so the remembered position is first brought
    // back between them.
    int32_t l = std::max(low_trim, std::min(read_ahead_position, high_trim));
    for (int32_t i = 0; i < n; ++i) {
        if (current_direction == 1) {
            if (l == high_trim) {
                // At a turning point the walk would go back over positions it has just passed, so
                // the list ends early. Only plain play in the chosen direction wraps.
                if (direction == 0 || rock == 1) break;
                l = low_trim;
            } else {
                ++l;
            }
        } else {
            if (l == low_trim) {
                if (direction == 1 || rock == 1) break;
                l = high_trim;
            } else {
                --l;
            }
        }
        if (!in_view(l)) break;
        out.push_back(l);
    }
    // The next call goes on from here, so successive calls do not ask for the same stretch again.
    // An early end of the loop is remembered too.
    read_ahead_position = l;
    return 0;
}

int cine_series_class::get_upcoming_image_server_requests(int32_t count,
                                                         std::vector<ip_image_server_request_class*>& out) {
    // Appends to out without clearing it. An image that is missing or whose request can't be built
    // is left out, and the result is still 0, so the caller may get fewer requests than it asked
    // for.
    static const char name[] = "cine_series_class::get_upcoming_image_server_requests";
    norva_timer timer = {};
    norva_timer_start(&timer);
    std::vector<int32_t> positions;
    get_upcoming_positions(count, positions);
    const size_t before = out.size();
    for (int32_t k : positions) {
        const image_tree_ref image = entry(k);
        if (!image) continue;
        norva_ref_ptr<ip_image_server_request_class> request;
        if (build_read_ahead_request(image, request) != 0 || !request) continue;
        // The raw pointer carries one reference, which now belongs to the caller.
        // cine_hand_over_prefetch gives it up again.
        out.push_back(request.detach());
    }
    norva_timer_stop(&timer);
    if (display_timing_switch)
        timing_stream() << name << ":(setup " << static_cast<int32_t>(out.size() - before)
                    << " image_server_requests): TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}

int cine_series_class::build_read_ahead_request(const image_tree_ref& image,
                                                norva_ref_ptr<ip_image_server_request_class>& out) {
    static const char name[] = "cine_series_class::get_upcoming_image_server_requests";
    norva_ref_ptr<displayable_image_class> displayable;
    // The request needs a displayable for this screen format. A new one is attached to the image,
    // so that a later lookup for the same format finds it instead of making another.
    if (image->get_displayable_by_screen_format(displayable, screen_format) != 0 || !displayable) {
        displayable = new displayable_image_class(screen_format);
        if (image->add_displayable(displayable) != 0) {
            norva_log_error() << name << ": could not add new displayable to tail for cine" << norva_log_eol;
            return -1;
        }
    }
    // Uses the cell size measured in initialize, so a request is built for the cell as it was
    // then.
    image_cell_setup_request setup(image_cell, cell_width, cell_height, displayable, IMAGE_CELL_SETUP_READ_AHEAD,
                                   screen_format, 0, norva_ref_ptr<shown_markup_filter_base_class>(), 0, 0, 1,
                                   force_single_frame_read);
    if (setup.build_image_server_request(out) != 0) {
        norva_log_error() << name << ": could not setup image server request" << norva_log_eol;
        return -1;
    }
    if (!out) {
        norva_log_error() << name << ": could not retrieve request from flags" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Takes over the one reference that each pointer carries and leaves the vector empty, whatever the
// result, so the caller must not use or release the pointers afterwards. Without an image
// controller the requests are dropped and the result is 0.
int cine_hand_over_prefetch(std::vector<ip_image_server_request_class*>& requests) {
    if (requests.empty()) return 0;
    norva_list_class list;
    for (ip_image_server_request_class* r : requests)
        if (r) norva_ref_list_push_back(list, r);
    // The list took its own references.
    for (ip_image_server_request_class* r : requests)
        if (r) norva_ref_ptr<ip_image_server_request_class>().adopt(r);
    requests.clear();
    int rc = 0;
    if (image_controller_class* controller = the_image_controller())
        rc = controller->get_image_server().add_prefetch_requests(list);
    // Gives up the list's own references after the controller has had the list, also when adding
    // failed.
    norva_ref_list_clear<ip_image_server_request_class>(list);
    return rc;
}

// --- presentation -----------------------------------------------------------------------

int cine_series_class::refresh_if_stopped() {
    static const char name[] = "cine_series_class::refresh_if_stopped";
    // A running cine draws with its timer steps, so an extra redraw here is skipped and counts as
    // success.
    if (running == 1) return 0;
    if (refresh_widget_on_screen(current_image, image_cell, 4, 0, 0, 0) != 0) {
        norva_log_error() << name << k_next_failed << norva_log_eol;
        return -1;
    }
    return 0;
}

// Stores its own half of the window setting; update_window_level then applies brightness and
// contrast together.
int cine_series_class::brightness(float value) {
    brightness_value = cine_clamp_fraction(value);
    if (update_window_level() != 0) {
        norva_log_error() << "cine_series_class::brightness:problem updating w/l" << norva_log_eol;
        return -1;
    }
    return 0;
}

int cine_series_class::contrast(float value) {
    contrast_value = cine_clamp_fraction(value);
    if (update_window_level() != 0) {
        norva_log_error() << "cine_series_class::contrast:problem updating w/l" << norva_log_eol;
        return -1;
    }
    return 0;
}

int cine_series_class::update_window_level() {
    static const char name[] = "cine_series_class::update_window_level";
    // The setters clamp only the value they were given, so the pair is brought into range once
    // more before it is applied.
    brightness_value = cine_clamp_fraction(brightness_value);
    contrast_value = cine_clamp_fraction(contrast_value);
    if (!current_image || !current_image->get_presentation_lut()) {
        norva_log_error() << name << ":somehow the presentation for the image is not there! " << norva_log_eol;
        return -1;
    }
    {
        // One undo action for the whole series.
        undo_redo_controller_class* undo = the_undo_controller();
        if (undo) undo->begin_action();
        // Goes over the whole series, including images outside the trims.
        for (const image_tree_ref& i : images) i->apply_window_level_values(brightness_value, contrast_value);
        if (undo) undo->end_action();
    }
    if (refresh_if_stopped() != 0) {
        norva_log_error() << name << ":problem refreshing series " << norva_log_eol;
        return -1;
    }
    report_presentation_change();
    return 0;
}

// Reports the study as changed, with reference 0 when none is bound. Callers get here only after
// both the change and the refresh have succeeded.
void cine_series_class::report_presentation_change() {
    send_message_words(update_save_state_message,
                       {static_cast<int32_t>(study ? study->get_study_ref() : 0), CINE_PRESENTATION_CHANGE});
}

int cine_series_class::invert() {
    static const char name[] = "cine_series_class::invert";
    {
        undo_redo_controller_class* undo = the_undo_controller();
        if (undo) undo->begin_action();
        const int rc = invert_dialog_class::invert_image_list(images);
        // Closed before the result is tested, so the undo action does not stay open when inverting
        // fails.
        if (undo) undo->end_action();
        if (rc != 0) {
            norva_log_error() << name << ":problem inverting series " << norva_log_eol;
            return -1;
        }
    }
    if (refresh_if_stopped() != 0) {
        norva_log_error() << name << ":problem refreshing series " << norva_log_eol;
        return -1;
    }
    report_presentation_change();
    return 0;
}

// The level is kept in sharpen_level and set on the whole series, not just on the images between
// the trims.
int cine_series_class::enhance(int32_t level) {
    static const char name[] = "cine_series_class::enhance";
    sharpen_level = level;
    for (const image_tree_ref& i : images) i->set_sharpen_level(level);
    if (refresh_if_stopped() != 0) {
        norva_log_error() << name << ":problem refreshing series " << norva_log_eol;
        return -1;
    }
    return 0;
}

int cine_series_class::magnify(float factor) {
    static const char name[] = "cine_series_class::magnify";
    // A factor below the series minimum is raised to it: with a minimum of 1.0, asking for 0.5
    // gives 1.0. A negative result becomes 0.
    magnification = std::max(factor, minimum_magnification);
    if (magnification < 0) magnification = 0;
    if (!current_image) {
        norva_log_error() << name << ": could not get current displayable" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> shown;
    if (current_image->get_displayable_by_screen_format(shown, screen_format) != 0 || !shown) {
        norva_log_error() << name << ": could not get current displayable" << norva_log_eol;
        return -1;
    }
    // The centre of the shown image is used for the whole series, so the view does not jump from
    // image to image during play.
    const float x = shown->get_view_center_x(), y = shown->get_view_center_y();
    for (const image_tree_ref& i : images) {
        // A failure stops the loop, and the images handled before it keep the new magnification.
        if (i->set_magnification(screen_format, magnification, x, y) != 0) {
            norva_log_error() << name << ": could not set magnification for image " << norva_log_eol;
            return -1;
        }
    }
    return refresh_if_stopped();
}

// Moves the view centre by a percentage of the full image size, not of the visible part, and gives
// the whole series the same centre and magnification. A negative percentage moves towards 0.
int cine_series_class::pan(const char* name, int32_t percent, bool along_x) {
    norva_ref_ptr<displayable_image_class> shown;
    if (!current_image || current_image->get_displayable_by_screen_format(shown, screen_format) != 0 || !shown) {
        norva_log_error() << name << ": could not get current displayable" << norva_log_eol;
        return -1;
    }
    int32_t extent = 0;
    const norva_ref_ptr<shared_info_class>& shared = current_image->get_shared_info();
    dicom_base_data_class* header = shared ? shared->get_header() : nullptr;
    if (header) header->get_long(along_x ? DICOM_tag_columns : DICOM_tag_rows, extent);
    float x = shown->get_view_center_x(), y = shown->get_view_center_y();
    // Refers to the one coordinate that moves; the other is passed on unchanged.
    float& moved = along_x ? x : y;
    // With 512 columns, 10 percent and a centre of 256 the target is 51 + 256 = 307. The product
    // is formed in 64 bits so that a large percentage can't overflow it.
    const int32_t target = static_cast<int32_t>(static_cast<int64_t>(extent) * percent / 100) + static_cast<int32_t>(moved);
    // Keeps the centre on the image, between 0 and its width or height.
    moved = static_cast<float>(std::max(0, std::min(target, extent)));
    for (const image_tree_ref& i : images) {
        if (i->set_magnification(screen_format, magnification, x, y) != 0) {
            norva_log_error() << name << ": could not set magnification for image " << norva_log_eol;
            return -1;
        }
    }
    return refresh_if_stopped();
}

int cine_series_class::change_pan_x(int32_t percent) { return pan("cine_series_class::change_pan_x", percent, true); }
int cine_series_class::change_pan_y(int32_t percent) { return pan("cine_series_class::change_pan_y", percent, false); }

// Reads zoom, window and sharpen values back from the image now in the cell, so that later changes
// start from what is shown. A nonzero keep_minimum leaves the zoom limit found earlier in place.
int cine_series_class::update_series_properties(int32_t keep_minimum) {
    static const char name[] = "cine_series_class::update_series_properties";
    image_tree_ref image;
    norva_ref_ptr<displayable_image_class> shown;
    if (!image_cell || image_cell->get_associated_image(image) != 0 || !image ||
        image->get_displayable_by_screen_format(shown, screen_format) != 0 || !shown) {
        norva_log_error() << name << ":can't get qdz image or displayable " << norva_log_eol;
        return -1;
    }
    float level = 0;
    if (shown->get_current_magnification_level(level) != 0) {
        norva_log_error() << name << ": could not get minimum magnification level" << norva_log_eol;
        return -1;
    }
    magnification = level < 0 ? 0 : level;
    if (keep_minimum == 0) {
        float minimum = 0;
        if (shown->get_minimum_magnification_level(minimum) != 0) {
            norva_log_error() << name << ": could not get minimum magnification level" << norva_log_eol;
            return -1;
        }
        // A reported minimum of 0 gets a usable value here: at level 2.5 the minimum becomes 1.0,
        // at level 0.6 it becomes 0.6. At exactly 1.0 it is 1.0 whatever was reported, and at
        // level 0 the reported value stays.
        if (magnification == 1.0f || (magnification > 1.0f && minimum == 0)) minimum = 1.0f;
        else if (magnification > 0 && magnification < 1.0f && minimum == 0) minimum = magnification;
        minimum_magnification = minimum;
    }
    float b = 0, c = 0;
    // Without a presentation table or readable fractions the earlier brightness and contrast are
    // kept, and the method still succeeds.
    if (const norva_ref_ptr<presentation_lut_class>& shown_window = image->get_presentation_lut()) {
        if (shown_window->get_window_level_fractions(b, c) == 0) {
            brightness_value = cine_clamp_fraction(b);
            contrast_value = cine_clamp_fraction(c);
        }
    }
    sharpen_level = image->get_sharpen_level();
    return 0;
}
