/*
 * Shows the series of a clicked image in a window of its own, usually on a neighbouring screen,
 * and marks the cells elsewhere that show the window's current image. A left click leads through
 * check_for_projection_mode and project_image to the virtual setup_projection, which fills the
 * window. After navigation the window's image is read again and the markers are set to match.
 * cleanup_projection hides the window and drops all references, so markers must be cleared before
 * it. The compare variant adds a clone of the series beside the original.
 */
#include "tools/dialogs/projection_dialog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/controller/interface_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/views/view_controllers.h"
#include "display/widgets/extended_navigate_tree.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/displayable_image.h"
#include "study/image_mathematics.h"
#include "tools/dialogs/projection_wizard.h"
#include "tools/main_window/main_window_base.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/multibutton.h"
#include "tools/toolbars/toolbar_dialog.h"

namespace w = port::win;

namespace {

enum {
    PROJECTION_TITLE = 2674,
    // Used twice with different fallbacks: "Compare" in the window's caption and "Original" over
    // the left series. A text added under this id would replace both.
    COMPARE_TITLE = 9999,
    SERIES_TEXT = 568,
    CLONE_TEXT = 5237,
    NEXT_LABEL = 6622,
    PREVIOUS_LABEL = 6624,
    NEXT_FACE = 141,
    PREVIOUS_FACE = 124,
    // While one of these two operating modes is current, canvas_message sends pointer moves on
    // with the coordinates of the cell underneath.
    MODE_GLASS_LEVEL = 71,
    MODE_SCOUT_LEVEL = 72,
    // The commands of accelerator table 172.
    COMMAND_PAGE_UP = 33804,
    COMMAND_PAGE_DOWN = 33805,
    COMMAND_HOME = 33806,
    COMMAND_END = 33807,
    COMMAND_PAGE_BACK = 33808,
    COMMAND_PAGE_FORWARD = 33809,
    COMMAND_NEXT_SERIES = 33810,
    COMMAND_PREVIOUS_SERIES = 33811,
    // The three labels of the compare window share this id. They are reached through their handles
    // in labels_, so the id need not tell them apart.
    LABEL_ID = 0xffff,
};

// An empty text is treated like a missing one, so a caption or label does not go blank while a
// fallback exists.
std::string language_text(const char* name, int32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        // The compare window's own text is absent by design: its fallback is no fault.
        if (id == COMPARE_TITLE)
            norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        else
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        return fallback;
    }
    return text.c_str();
}

// Gives an empty reference when the image is null, has no parent, or its parent is not a series.
// Callers test the reference instead of an error code.
series_tree_ref parent_series(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

// Takes the base type so that any tree node can be passed. A null series gives an empty study,
// which is how the setup_projection methods and drop_series refuse a missing series.
study_tree_ref parent_study(const base_tree_ref& series) {
    base_tree_ref parent;
    if (!series || series->get_parent(parent) != 0) return study_tree_ref();
    return study_tree_ref(dynamic_cast<study_tree_class*>(parent.get()));
}

// The cell's canvas, or null after the line every marker walk writes.
NTnorvaImageCanvas* canvas_of(const char* name, const widget_base_ref& node) {
    // A node that is not an image cell ends up like a cell without a canvas: null, with the same
    // log line.
    widget_image_class* cell = dynamic_cast<widget_image_class*>(node.get());
    NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
    if (!canvas) norva_log_error() << name << ": could not get image_control, continuing" << norva_log_eol;
    return canvas;
}

// Marker 9 put in the state given; the canvas redrawn at once on a change.
void set_marker(NTnorvaImageCanvas* canvas, int32_t show) {
    // Reduced to 0 or 1 so that it compares with show, which must be 0 or 1 as well. The early
    // return spares a redraw of every cell whose marker is already right; the marker walks pass
    // over many such cells.
    const int32_t shown = canvas->canvas_is_marker_shown(PROJECTION_MARKER) ? 1 : 0;
    if (shown == show) return;
    if (show)
        canvas->canvas_show_marker(PROJECTION_MARKER);
    else
        canvas->canvas_hide_marker(PROJECTION_MARKER);
    canvas->canvas_redraw_now();
}

// A whole decimal number of the text: the token must be digits alone.
bool whole_number(const char* token, long& out) {
    // Signs and digits alone: no blanks strtol would pass over.
    if (!token || !*token || !(std::isdigit(static_cast<unsigned char>(*token)) || *token == '-' || *token == '+'))
        return false;
    // strtol sets errno on overflow but does not reset it on success, so an old value would
    // otherwise be taken for a failure.
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(token, &end, 10);
    // The end pointer must stand on the terminator: "12a" stops at the letter, and a lone "-"
    // converts nothing and leaves it on the sign. The range test matters where long is wider than
    // 32 bits, because the callers cast to int32_t.
    if (errno != 0 || !end || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = v;
    return true;
}

}  // namespace

// Splits "study,series": "1234,2" gives study reference 1234 and series view 2. Both outputs are
// written only after both numbers have been accepted, and on failure refusal points to a constant
// text that the caller logs after its own name.
int parse_projection_drop(const char* text, int32_t& study_ref, int32_t& series_view, const char*& refusal) {
    // Read within its block: at most so many characters, whatever follows.
    char copy[PROJECTION_DROP_TEXT + 1] = "";
    // The buffer starts zeroed and is one character longer than the copy, so it stays terminated
    // even when strncpy fills its whole count and adds no terminator. A null text leaves it empty
    // and is refused as a study reference.
    if (text) std::strncpy(copy, text, PROJECTION_DROP_TEXT);
    char* comma = std::strchr(copy, ',');
    if (comma) *comma = '\0';
    long study = 0, view = 0;
    if (!whole_number(copy, study)) {
        refusal = ": invalid study ref token";
        return -1;
    }
    // Only the first comma splits. In "12,3,4" the second token is "3,4", which whole_number
    // refuses.
    if (!comma || !whole_number(comma + 1, view)) {
        refusal = ": invalid series view token";
        return -1;
    }
    study_ref = static_cast<int32_t>(study);
    series_view = static_cast<int32_t>(view);
    return 0;
}

// With 5 entries, -1 becomes 0 and 7 becomes 4. The lower bound has to come first: for an empty
// list, 0 is then lowered to -1, the value projection_series_navigation_absolute tests for.
int32_t projection_clamp_index(int32_t index, int32_t count) {
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    return index;
}

// Joins the text, date, time, accession number, modality and description. The parts are not equal
// on failure: an unreadable date is logged and leaves its blank in place, an unreadable time drops
// out together with its two blanks and is not logged.
std::string projection_caption(const char* name, const std::string& text, study_tree_class& study) {
    std::string caption = text;
    char date[32] = "", time[32] = "";
    if (convert_to_current_local_date_format(study.get_study_date(), date, sizeof date) != 0) {
        norva_log_error() << name << ": could not convert study date" << norva_log_eol;
        // Cleared so that nothing the failed conversion wrote into the buffer reaches the caption.
        date[0] = '\0';
    }
    caption += " ";
    caption += date;
    if (convert_to_current_local_time_format(study.get_study_time(), time, sizeof time) == 0) {
        caption += "  ";
        caption += time;
    }
    caption += " ";
    caption += study.get_study_accession_number();
    caption += " ";
    caption += study.get_study_modality();
    caption += " ";
    caption += study.get_study_description();
    return caption;
}

// --- the logic half ----------------------------------------------------------------------------

projection_mode_base_dialog_class::projection_mode_base_dialog_class() {
    // Four messages end the projection in the same way. A word the sender left out is read as 0,
    // and the router gets 0 whether or not the closing worked.
    for (uint32_t message : {cleanup_for_exit_message, new_patient_message, new_study_message, logout_message})
        add_message_handler(message, [this](shell_word* words, int count) -> w::LRESULT {
            OnZeltoExit(count > 0 ? static_cast<int32_t>(words[0]) : 0,
                        count > 1 ? static_cast<int32_t>(words[1]) : 0);
            return 0;
        });
    // After a resize the source widgets have to be looked up again; OnResizedImageArea does so
    // from values noted at projection time.
    add_message_handler(image_area_resized_message, [this](shell_word* words, int count) -> w::LRESULT {
        OnResizedImageArea(count > 0 ? static_cast<int32_t>(words[0]) : 0,
                           count > 1 ? static_cast<int32_t>(words[1]) : 0);
        return 0;
    });
}

projection_mode_base_dialog_class::~projection_mode_base_dialog_class() {
    // The window is gone by now: only the tree and the references.
    if (projection_screen_) {
        projection_screen_->destroy_tree();
        image_controller_class* controller = the_image_controller();
        if (controller && controller->get_widget_hierarchy())
            controller->get_widget_hierarchy()->remove_screen_widget(projection_screen_);
    }
}

// Prefers the screen before, then the one after, then the same one. With three screens 2 goes to
// 1, 1 to 0 and 0 to 1; with a single screen 0 gives -1, then 1, which is past the end, and so 0
// again.
int32_t projection_mode_base_dialog_class::target_screen(int32_t screen, int32_t count) {
    int32_t target = screen - 1;
    if (target < 0) target = screen + 1;
    if (target > count - 1) target = screen;
    return target;
}

// Answers 1 only for a verified image cell while one of the two projection modes is current. The
// outputs may be partly filled on a 0, so they are to be used only after a 1. Being in another
// mode is the ordinary case and is not logged.
int projection_mode_base_dialog_class::check_for_projection_mode(int32_t uid, int32_t& screen, int32_t& extra,
                                                                 widget_image_ref& cell) {
    static const char name[] = "projection_mode_base_dialog_class::check_for_projection_mode";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 0;
    const int32_t mode = controller->get_current_operating_mode();
    if (mode != PROJECTION_MODE && mode != PROJECTION_COMPARE_MODE) return 0;
    if (controller->get_widget_image_by_uid(uid, &screen, &extra, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 0;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 0;
    }
    // The tool windows' own cells (the projection window's too) are no source.
    if (cell->is_at_least_50()) {
        norva_log_debug() << name << ": cell " << uid << " is a tool window's, no source" << norva_log_eol;
        return 0;
    }
    return 1;
}

// The answer is 1 only when an image was really projected. The derived windows rely on that and
// record a wizard step on nothing else.
int projection_mode_base_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "projection_mode_base_dialog_class::image_left_up";
    if (take_drag_paged()) {
        norva_log_debug() << name << ": the release that ended a drag paging projects nothing" << norva_log_eol;
        return 0;
    }
    int32_t screen = 0, extra = 0;
    widget_image_ref cell;
    if (check_for_projection_mode(uid, screen, extra, cell) == 0) return 0;
    // Set before project_image, because setup_projection sizes the window and its cells from these
    // two fields. If the first screen cannot be read, the earlier size stays.
    screen_rectangle first;
    if (get_display_station().get_screen(0, first) == 0) {
        window_width_ = first.width;
        window_height_ = first.height;
    }
    if (project_image(screen, cell) != 0) {
        norva_log_debug() << name << ": could not project image" << norva_log_eol;
        return 0;
    }
    const int32_t target = target_screen(screen_number_, get_display_station().screen_count());
    // A window already on view stays where the user has put it; only a hidden one is placed.
    if (!m_hWnd || !w::IsWindowVisible(m_hWnd)) place_window_on_screen(target);
    show_window(1);
    norva_log_info() << name << ": series of image " << projection_image_->get_image_sop_instance_uid()
                     << " projected from screen " << screen_number_ << " to screen " << target << norva_log_eol;
    return 1;
}

// Notes the source cell, marks its image and fills the window. A 0 guarantees that
// projection_image_ and source_series_ are set, which image_left_up and the series navigation
// build on.
int projection_mode_base_dialog_class::project_image(int32_t screen, const widget_image_ref& cell) {
    static const char name[] = "projection_mode_base_dialog_class::project_image";
    // Must come before projection_image_ is released: the clearing finds the cells to unmark
    // through the old image as well as through the list of marked cells.
    if (source_cell_) clear_projection_marker();
    screen_number_ = screen;
    source_cell_ = cell;
    projection_image_.release();
    if (!cell || cell->get_associated_image(projection_image_) == -1 || !projection_image_) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    draw_projection_mark();
    // A projection that fails leaves no marker on cells whose image no window
    // shows, and no image a later marker walk would mark again.
    const auto unmarked = [this] {
        // Clears first and releases afterwards, since clear_projection_marker gathers its cells by
        // projection_image_.
        clear_projection_marker();
        projection_image_.release();
        source_cell_.release();
        return -1;
    };
    source_series_.release();
    if (cell->get_widget_series_parent(source_series_) != 0 || !source_series_) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return unmarked();
    }
    source_study_.release();
    source_series_->get_widget_study_parent(source_study_);
    cell->get_image_widget_screen_format(source_format_);
    // The widgets' values are kept beside the references. When the image area is resized,
    // OnResizedImageArea finds the widgets again by these values and by the screen format read
    // above.
    source_study_value_ = source_study_ ? source_study_->get_val() : 0;
    source_series_value_ = source_series_->get_val();
    source_cell_value_ = cell->get_val();
    // Stays 0, the first image, when the source study or its view is missing.
    int32_t position = 0;
    if (source_study_ && source_study_->get_study_view()) {
        // This lookup answers 1 for found, unlike the calls around it, where 0 is success.
        if (source_study_->get_study_view()->get_series_element_position(projection_image_.get(), position) != 1) {
            norva_log_error() << name << ": could not get image view position" << norva_log_eol;
            return unmarked();
        }
        if (position < 0) {
            norva_log_error() << name << ": could not get series view position on the current screen"
                              << norva_log_eol;
            return unmarked();
        }
    }
    // Virtual: the projection window and the compare window each fill themselves in their own way.
    // It uses the window size and source screen number that were set before this point.
    if (setup_projection(parent_series(projection_image_), position) != 0) {
        norva_log_error() << name << ": couldn't setup projection " << norva_log_eol;
        return unmarked();
    }
    return 0;
}

// Sets or clears the marker on every cell gathered for the current image. Clearing also covers
// cells this window marked earlier that have since moved to another image and so are no longer
// gathered.
int projection_mode_base_dialog_class::mark_projection_image(const char* name, int32_t show) {
    image_controller_class* controller = the_image_controller();
    widget_list cells;
    const bool gathered = controller && projection_image_ &&
                          controller->gather_widget_image_by_image_tree(projection_image_, cells, -1) != -1;
    if (!gathered) norva_log_error() << name << ": could not gather image widgets" << norva_log_eol;
    // The static cast is sound because canvas_of gives a canvas only after its own dynamic cast to
    // an image cell has worked.
    for (const widget_base_ref& node : cells)
        if (canvas_of(name, node)) set_cell_marker(static_cast<widget_image_class*>(node.get()), show);
    if (!show) {
        // What this window marked and now shows another image.
        const std::vector<int32_t> left = marked_cells_;
        // Goes over a copy, because set_cell_marker erases from marked_cells_ and would upset a
        // loop running over the list itself.
        for (int32_t uid : left) {
            widget_image_ref cell;
            if (controller && controller->get_widget_image_by_uid(uid, nullptr, nullptr, cell) == 0 && cell)
                set_cell_marker(cell.get(), 0);
        }
        // Uids whose cells no longer exist were passed over above and are still listed, so the
        // rest is dropped here.
        marked_cells_.clear();
    }
    // Without an image or controller the answer is -1. With a controller, the cells listed in
    // marked_cells_ have been cleared by then all the same.
    return gathered ? 0 : -1;
}

// The only place that adds to marked_cells_, and each uid is held at most once. Uids are kept
// instead of references, so the list does not hold on to cells that are torn down; a uid that no
// longer resolves is skipped when clearing.
void projection_mode_base_dialog_class::set_cell_marker(widget_image_class* cell, int32_t show) {
    const auto known = std::find(marked_cells_.begin(), marked_cells_.end(), cell->get_uid());
    if (show && known == marked_cells_.end()) marked_cells_.push_back(cell->get_uid());
    if (!show && known != marked_cells_.end()) marked_cells_.erase(known);
    if (NTnorvaImageCanvas* canvas = cell->canvas_of()) set_marker(canvas, show);
}

int projection_mode_base_dialog_class::draw_projection_mark() {
    return mark_projection_image("projection_mode_base_dialog_class::draw_projection_mark", 1);
}

int projection_mode_base_dialog_class::clear_projection_marker() {
    return mark_projection_image("projection_mode_base_dialog_class::clear_projection_marker", 0);
}

// Visits the selected study of every screen and compares each cell's image with the projected one,
// so a single pass both sets and clears. It stops at the first screen without a selected study, or
// cell without a readable image association, and the cells after that keep the markers they had.
int projection_mode_base_dialog_class::update_projection_markers() {
    static const char name[] = "projection_mode_base_dialog_class::update_projection_markers";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t s = 0; s < screens; ++s) {
        widget_study_ref study;
        widget_list cells;
        if (controller->get_currently_selected_study(s, study) != 0 || !study ||
            study->gather_widget_images(cells, 0) != 0) {
            norva_log_error() << name << ": could not get list of widget images" << norva_log_eol;
            return -1;
        }
        for (const widget_base_ref& node : cells) {
            widget_image_class* cell = static_cast<widget_image_class*>(node.get());
            image_tree_ref image;
            if (cell->get_associated_image(image) == -1) {
                norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
                return -1;
            }
            if (!canvas_of(name, node)) continue;
            // A cell without an image, or a window without a projected image, counts as no match
            // and loses its marker.
            set_cell_marker(cell, image && projection_image_ && image->is_same_image(projection_image_) ? 1 : 0);
        }
    }
    return 0;
}

// Reads back which image the window's first cell shows after paging. projection_image_ is replaced
// only when everything was found, so a failed call leaves the earlier image in place.
// projection_cell_uid_ is -1 when nothing is projected.
int projection_mode_base_dialog_class::get_projection_dicom_image() {
    static const char name[] = "projection_mode_base_dialog_class::get_projection_dicom_image";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t screen = 0, index = 0;
    if (!controller || controller->get_widget_image_by_uid(projection_cell_uid_, &screen, &index, cell) != 0 || !cell) {
        norva_log_debug() << name << ": could not get widget image by uid " << projection_cell_uid_ << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) == -1 || !image) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    projection_image_ = image;
    return 0;
}

// Goes through the source series to its study each time and refreshes source_study_ on the way.
// The outputs are for use only after a 0.
int projection_mode_base_dialog_class::source_study_view(const char* name, study_view_ref& view) {
    widget_study_ref study;
    if (!source_series_ || source_series_->get_widget_study_parent(study) != 0 || !study) {
        norva_log_error() << name << ": could not get original widget study" << norva_log_eol;
        return -1;
    }
    source_study_ = study;
    view = study->get_study_view();
    if (!view) {
        norva_log_error() << name << ": could not get original widget study view" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Shows the series at the given place in the source study's view. Places outside are clamped: with
// 4 series, asking for 4 from the last one sets up the last one again. An empty view gives -1
// after the clamp and is refused.
int projection_mode_base_dialog_class::projection_series_navigation_absolute(int32_t index) {
    static const char name[] = "projection_mode_base_dialog_class::projection_series_navigation_absolute";
    study_view_ref view;
    if (source_study_view(name, view) != 0) return -1;
    const view_vector& elements = view->get_children();
    const int32_t n = static_cast<int32_t>(elements.size());
    index = projection_clamp_index(index, n);
    if (index < 0 || !elements[static_cast<size_t>(index)]) {
        norva_log_error() << name << ": could not get series view" << norva_log_eol;
        return -1;
    }
    series_view_controller_class* element =
        dynamic_cast<series_view_controller_class*>(elements[static_cast<size_t>(index)].get());
    const series_tree_ref series(dynamic_cast<series_tree_class*>(elements[static_cast<size_t>(index)]->get_model().get()));
    // Opens the series at the image its view stands on, not at its first image; an element of
    // another type gives position 0. A missing series is refused inside setup_projection.
    if (setup_projection(series, element ? element->current_image_position : 0) != 0) {
        norva_log_error() << name << ": could not setup projection" << norva_log_eol;
        return -1;
    }
    // The order counts. setup_projection has stored the uid of the new cell, this call reads its
    // image, and the markers are then compared with that image. Failures of the two calls do not
    // undo the change of series.
    get_projection_dicom_image();
    update_projection_markers();
    refresh_all_screens();
    return 0;
}

// The argument is a choice, not a distance: 0 goes to the next series, any other value to the
// previous one.
int projection_mode_base_dialog_class::projection_series_navigation_relative(int32_t step) {
    static const char name[] = "projection_mode_base_dialog_class::projection_series_navigation_relative";
    study_view_ref view;
    if (source_study_view(name, view) != 0) return -1;
    series_tree_ref associated;
    // Only the success of this lookup matters here; the starting place is taken from the series
    // now in the window.
    if (source_series_->get_associated_series(associated) != 0 || !associated) {
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
        return -1;
    }
    int32_t position = 0;
    // Looked up from projected_series_, not from the clicked series, so repeated steps continue
    // from where the last one ended. Found is 1 here, not 0.
    if (view->get_series_element_position_by_tree(projected_series_.get(), position) != 1) {
        norva_log_error() << name << ": could not find series in view" << norva_log_eol;
        return -1;
    }
    // Steps past either end are left to the clamp: from place 0, previous asks for -1 and gets 0.
    return projection_series_navigation_absolute(step == 0 ? position + 1 : position - 1);
}

// Without a format engine there is nothing to refresh and the answer is 0. The first screen that
// fails ends the loop.
int projection_mode_base_dialog_class::refresh_all_screens() {
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    if (!engine) return 0;
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s)
        if (engine->refresh_widget_images_for_entire_screen(s) != 0) return -1;
    return 0;
}

// Hides the window, takes its cells out of the controller's widget hierarchy and drops every
// reference to the source. It can be called with nothing projected, as start_mode does at each
// start. If the tree cannot be destroyed, the references stay and the answer is -1.
int projection_mode_base_dialog_class::cleanup_projection() {
    static const char name[] = "projection_mode_base_dialog_class::cleanup_projection";
    show_window(0);
    if (projection_screen_) {
        if (projection_screen_->destroy_tree() == -1) {
            norva_log_error() << name << ": could not destroy widget tree" << norva_log_eol;
            return -1;
        }
        image_controller_class* controller = the_image_controller();
        // The screen was added to this hierarchy in setup_projection and has to leave it too, or
        // later walks through the hierarchy would still meet it.
        if (controller && controller->get_widget_hierarchy())
            controller->get_widget_hierarchy()->remove_screen_widget(projection_screen_);
        projection_screen_.release();
    }
    source_cell_.release();
    source_series_.release();
    source_study_.release();
    projection_image_.release();
    projected_series_.release();
    projection_cell_uid_ = -1;
    return 0;
}

// If the clean-up fails, the base class is not told to stop and the answer is 1.
int projection_mode_base_dialog_class::stop_mode() {
    if (cleanup_projection() != 0) {
        norva_log_error() << "projection_mode_base_dialog_class::stop_mode: could not close projection"
                          << norva_log_eol;
        return 1;
    }
    return base_controller_mode_dialog_class::stop_mode();
}

int projection_mode_base_dialog_class::OnZeltoExit(int32_t, int32_t) {
    if (cleanup_projection() == -1) {
        norva_log_error() << "projection_mode_base_dialog_class::OnZeltoExit: could not close projection"
                          << norva_log_eol;
        return 1;
    }
    return 0;
}

// Finds the source again from the top down: the study by screen, format and value, the series
// within it, then the cell within that. Each reference is replaced as soon as its level is found,
// so a failure further down leaves the lower ones as they were. With no source cell there is
// nothing to do.
int projection_mode_base_dialog_class::OnResizedImageArea(int32_t, int32_t) {
    static const char name[] = "projection_mode_base_dialog_class::OnResizedImageArea";
    if (!source_cell_) return 0;
    image_controller_class* controller = the_image_controller();
    widget_study_ref study;
    if (!controller || !controller->get_widget_hierarchy() ||
        controller->get_widget_hierarchy()->get_widget_study(screen_number_, source_format_, source_study_value_,
                                                             study) != 0 ||
        !study) {
        norva_log_error() << name << ": could not reaquire original widget study" << norva_log_eol;
        return 1;
    }
    source_study_ = study;
    widget_series_ref series;
    if (study->get_series_widget_by_val(series, source_series_value_) != 0 || !series) {
        norva_log_error() << name << ": could not reaquire original widget series" << norva_log_eol;
        return 1;
    }
    source_series_ = series;
    widget_image_ref cell;
    if (series->get_image_widget_by_val(cell, source_cell_value_) != 0 || !cell) {
        norva_log_error() << name << ": could not reaquire original widget image" << norva_log_eol;
        return 1;
    }
    source_cell_ = cell;
    return 0;
}

// --- the window half ---------------------------------------------------------------------------

projection_mode_base_dialog_class_nt::projection_mode_base_dialog_class_nt() {
    accelerators_ = w::LoadAccelerators(nullptr, w::MAKEINTRESOURCE(PROJECTION_ACCELERATORS));
    // All three endings are treated as navigation. The third word carries the uid of the cell
    // concerned; a shorter message gives -1.
    for (uint32_t message : {navigation_end_message, format_change_end_message, series_rearrange_end_message})
        add_message_handler(message, [this](shell_word* words, int count) -> w::LRESULT {
            OnNavigationEnd(count > 2 ? static_cast<int32_t>(words[2]) : -1);
            return 1;
        });
    // Only acknowledged here. The compare window gives this message a handler of its own, which
    // closes the projection.
    add_message_handler(format_change_start_message, [](shell_word*, int) -> w::LRESULT { return 1; });
}

projection_mode_base_dialog_class_nt::~projection_mode_base_dialog_class_nt() = default;

// The object ends with its window, so these dialogs must be made with new, as make_projection_mode
// and make_projection_compare_mode do.
void projection_mode_base_dialog_class_nt::PostNcDestroy() { delete this; }

// One study with one row of series, one image to each: series_columns is 1 for the projection
// window and 2 for original and clone. format_index ties the record to this window's own
// identifier.
screen_layout_ref projection_mode_base_dialog_class_nt::make_format_record(int32_t series_columns) const {
    screen_layout_ref record(new screen_format_record_class);
    record->format_index = screen_identifier_;
    record->study_rows = record->study_columns = 1;
    record->series_rows = 1;
    record->series_columns = series_columns;
    record->image_rows = record->image_columns = 1;
    record->width = 512;
    record->height = 512;
    record->special_kind = SCREEN_FORMAT_KIND_NORMAL;
    record->extended = 1;
    // Called last, since it works from the row and column counts set above. The compare window
    // reads series_slots to learn how many clones it needs.
    record->compute_slots();
    return record;
}

int projection_mode_base_dialog_class_nt::mode_change(int32_t new_base, int32_t new_current, int32_t old_base,
                                                      int32_t old_current) {
    // A wizard's window stays whatever the modes do.
    if (registered_) return 1;
    return base_controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
}

// Fails until a mode start has set a record, which in turn makes setup_projection fail.
int projection_mode_base_dialog_class_nt::get_projection_screen_format(screen_layout_ref& out) {
    if (!format_record_) return -1;
    out = format_record_;
    return 0;
}

// Fills the window with the series at the given image position. The caption and size come first,
// then the widget screen if there is none yet, then new views and the display of their cells. A
// later call reuses the widget screen, so changing the series replaces only the views.
int projection_mode_base_dialog_class_nt::setup_projection(const series_tree_ref& series, int32_t position) {
    static const char name[] = "projection_mode_base_dialog_class_nt::setup_projection";
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy() || !m_hWnd) return -1;
    screen_layout_ref format;
    if (get_projection_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get screen format." << norva_log_eol;
        return -1;
    }
    const study_tree_ref study = parent_study(base_tree_ref(series.get()));
    if (!series || !study) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    projected_series_ = series;
    set_caption_text(study);
    // Sized before the client area is read, because the widget screen is laid out in that area.
    // The flags leave position and stacking as they are, so a window the user has moved stays
    // there.
    set_window_pos_in_screen_coordinates(nullptr, 0, 0, window_width_, window_height_,
                                         w::SWP_NOMOVE | w::SWP_NOZORDER);
    w::RECT client{};
    GetClientRect(&client);
    if (!projection_screen_) {
        screen_layout_ref layout;
        widget_screen_ref made;
        // The cells start below the caption bar and lose its height: a client area 1000 high with
        // a bar of 32 leaves 968. The bar's height must therefore be final before the screen is
        // first made.
        if (extended_navigate_tree_construction_class::create_widget_screen(
                screen_number_, screen_identifier_, format, 0, caption_bar_height_, client.right - client.left,
                client.bottom - client.top - caption_bar_height_, made, layout, this) != 0 ||
            !made) {
            norva_log_error() << name << ": could not create extended screen widget" << norva_log_eol;
            return -1;
        }
        const widget_topnode_ref& top = controller->get_widget_hierarchy();
        if (top->add_screen_widget(top->get_highest_screen(), screen_identifier_, made) != 0) {
            norva_log_error() << name << ": could not add screen widget" << norva_log_eol;
            // The hierarchy did not take the screen, so its tree is destroyed here;
            // projection_screen_ stays empty and the next call tries again.
            made->destroy_tree();
            return -1;
        }
        projection_screen_ = made;
    }
    patient_tree_ref patient;
    if (controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current parent" << norva_log_eol;
        return -1;
    }
    // A new patient view for every projection, separate from the views the main screens page
    // through.
    patient_view_ = new patient_view_controller_class(patient);
    widget_list cells;
    if (extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
            patient_view_, 0, 0, study, series, position, projection_screen_, cells) != 0) {
        norva_log_error() << name << ": could not create views" << norva_log_eol;
        return -1;
    }
    // The first cell stands for the window: get_projection_dicom_image later finds the current
    // image through this uid. An empty list keeps the earlier uid.
    if (!cells.empty()) projection_cell_uid_ = static_cast<widget_image_class*>(cells.front().get())->get_uid();
    if (controller->redisplay_screen_image_list(screen_number_, cells) != 0) {
        norva_log_error() << name << ": could not display image widgets" << norva_log_eol;
        return -1;
    }
    return 0;
}

int projection_mode_base_dialog_class_nt::place_on_screen(int32_t screen) {
    if (!m_hWnd) return -1;
    screen_rectangle area;
    if (get_display_station().get_screen(screen, area) != 0) return -1;
    // Half of the spare room goes to each side: on a screen that starts at 1920 and is 1920 wide,
    // a window of 1280 is placed at 1920 + 320 = 2240.
    int32_t left = area.left + ((area.width - window_width_) >> 1);
    int32_t top = area.top + ((area.height - window_height_) >> 1);
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    set_window_pos_in_screen_coordinates(nullptr, left, top, 0, 0, w::SWP_NOSIZE);
    w::SetWindowPos(m_hWnd, w::HWND_TOP, 0, 0, 0, 0, w::SWP_NOMOVE | w::SWP_NOSIZE);
    return 0;
}

// Showing is flag 1; any other value hides, clears the markers and ends a wizard's registration.
// The markers are cleared only while a source cell is held, so hiding twice does no extra work.
int projection_mode_base_dialog_class_nt::show_projection_window(int32_t flag) {
    if (flag == 1) {
        if (m_hWnd) ShowWindow(w::SW_SHOW);
        return 0;
    }
    if (m_hWnd) ShowWindow(w::SW_HIDE);
    if (source_cell_) clear_projection_marker();
    if (registered_) {
        unregister_from_router();
        registered_ = 0;
    }
    return 0;
}

// The wizard's way in: the caller gives the window's size and the cell, and no operating mode or
// mouse click is involved.
int projection_mode_base_dialog_class_nt::do_wizard_triggered_projection(const widget_image_ref& cell,
                                                                        int32_t width, int32_t height,
                                                                        int32_t register_flag) {
    static const char name[] = "projection_mode_base_dialog_class_nt::do_wizard_triggered_projection";
    window_width_ = width;
    window_height_ = height;
    int32_t screen = 0;
    // The order of the tests matters: the screen is filled in by the second one and used by the
    // third.
    if (!cell || cell->get_image_widget_screen(screen) != 0 || project_image(screen, cell) != 0) {
        norva_log_error() << name << ": error projecting image." << norva_log_eol;
        return -1;
    }
    const int32_t count = get_display_station().screen_count();
    // Prefers the screen after, unlike target_screen: of three screens 0 goes to 1, 1 to 2 and 2
    // back to 1. A single screen keeps the window.
    const int32_t target = screen < count - 1 ? screen + 1 : (screen > 0 ? screen - 1 : screen);
    if (!m_hWnd || !w::IsWindowVisible(m_hWnd)) place_on_screen(target);
    show_projection_window(1);
    if (register_flag == 1) {
        // Registered once at most, however many steps ask for it. While registered_ is set,
        // mode_change leaves the window alone; closing or hiding it ends the registration.
        if (!registered_) register_with_router();
        registered_ = 1;
    } else {
        registered_ = 0;
    }
    return 0;
}

// Shows the dropped series if it belongs to the study already in the window. The text carries only
// a place within a study's view, and that place would mean another series in another study.
int projection_mode_base_dialog_class_nt::drop_series(int32_t uid, const char* text) {
    static const char name[] = "projection_mode_base_dialog_class_nt::drop_series";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t screen = 0, index = 0;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    int32_t study_ref = 0, series_view = 0;
    const char* refusal = nullptr;
    if (parse_projection_drop(text, study_ref, series_view, refusal) != 0) {
        norva_log_error() << name << refusal << norva_log_eol;
        return -1;
    }
    // With nothing projected yet this is empty, so a drop can change a running projection but not
    // begin one.
    const study_tree_ref study = parent_study(base_tree_ref(projected_series_.get()));
    if (!study) {
        norva_log_error() << name << ": could not get parent of series tree" << norva_log_eol;
        return -1;
    }
    if (study_tree_class::get_study_ref_checked(study.get()) != study_ref) {
        norva_log_debug() << name << ": cannot show series from different studies" << norva_log_eol;
        return -1;
    }
    return projection_series_navigation_absolute(series_view);
}

// The uid is not needed here: whatever was paged, the window's own first cell is read again.
// Markers are touched only while the window is on view, and the message is answered with 1 in
// every case.
int projection_mode_base_dialog_class_nt::OnNavigationEnd(int32_t) {
    if (get_projection_dicom_image() != 0) {
        norva_log_debug() << "projection_mode_base_dialog_class_nt::OnNavigationEnd: Can not get projection image"
                          << norva_log_eol;
        return 1;
    }
    if (m_hWnd && w::IsWindowVisible(m_hWnd)) update_projection_markers();
    return 1;
}

void projection_mode_base_dialog_class_nt::show_context_toolbar() {
    static const char name[] = "projection_mode_base_dialog_class_nt::show_context_toolbar";
    image_controller_class* controller = the_image_controller();
    int32_t slot = 0;
    if (!controller || controller->get_currently_selected_study_position(screen_number_, slot) != 0) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        return;
    }
    main_window_base_class_nt* main = the_main_window_base();
    toolbar_dialog_class* bar = main ? main->get_modality_toolbar(screen_number_, slot, TOOLBAR_TYPE_CONTEXT) : nullptr;
    if (!bar) return;
    if (bar->scope != 0) {
        // Only a toolbar the window covers whole loses its scope row.
        w::RECT mine{}, its{};
        GetWindowRect(&mine);
        // The comparison is strict, so a toolbar that merely touches the window's edge does not
        // count as covered. A toolbar with a scope that is not covered is not displayed at all.
        if (!bar->m_hWnd || !w::GetWindowRect(bar->m_hWnd, &its) || !(mine.left < its.left && mine.top < its.top &&
                                                                         mine.right > its.right && mine.bottom > its.bottom))
            return;
        bar->set_scope_state(0);
    }
    if (main->display_context_toolbar(screen_number_, slot) != 0) {
        norva_log_debug() << name << ": could not display_context_toolbar" << norva_log_eol;
        return;
    }
    // Stopped after the toolbar is displayed, so that a timer still running from earlier does not
    // act on it now.
    if (bar->m_hWnd) w::KillTimer(bar->m_hWnd, TOOLBAR_HIDE_TIMER);
    if (update_projection_markers() != 0)
        norva_log_debug() << name << ": No images match on the main screen" << norva_log_eol;
}

// A key press has no pointer position, so the place and cell of the last pointer move over the
// canvas are used. Wheel messages carry five words with the step in the last one; Home and End
// send just the first three.
void projection_mode_base_dialog_class_nt::send_last(uint32_t message, int32_t delta) {
    shell_word words[5] = {last_x_, last_y_, last_cell_, 0, delta};
    get_message_router()->send_message(message, words, message == image_mouse_wheel_message ? 5 : 3);
}

// Turns the messages of the window's canvases into the router's image messages. Words 0 to 2 are
// x, y and the cell's uid; a message with fewer is dropped.
void projection_mode_base_dialog_class_nt::canvas_message(w::UINT message, const shell_word* words, int count) {
    static const char name[] = "projection_mode_base_dialog_class_nt::canvas_message";
    if (!words || count < 3) return;
    // A copy, because the router takes words that may be written to, while the canvas's own are
    // const.
    shell_word three[3] = {words[0], words[1], words[2]};
    message_router_class* router = get_message_router();
    switch (message) {
        case CANVAS_LBUTTON_DOWN:
            router->send_message(image_left_down_message, three, 3);
            break;
        case CANVAS_LBUTTON_UP:
            router->send_message(image_left_up_message, three, 3);
            if (update_projection_markers() != 0)
                norva_log_debug() << name << ": No images match on the main screen" << norva_log_eol;
            break;
        case CANVAS_RBUTTON_UP:
            show_context_toolbar();
            router->send_message(image_right_up_message, three, 3);
            break;
        case CANVAS_MBUTTON_UP:
            router->send_message(image_middle_up_message, three, 3);
            break;
        case CANVAS_MOUSE_MOVE: {
            // Remembered even when the move is sent on with other coordinates below, since the key
            // commands work on this window's cell.
            last_x_ = static_cast<int32_t>(words[0]);
            last_y_ = static_cast<int32_t>(words[1]);
            last_cell_ = static_cast<int32_t>(words[2]);
            image_controller_class* controller = the_image_controller();
            const int32_t mode = controller ? controller->get_current_operating_mode() : 0;
            // In these modes the cell below is the one that should get the move. If it cannot be
            // found the move is dropped and not sent with this cell's coordinates.
            if (mode == MODE_GLASS_LEVEL || mode == MODE_SCOUT_LEVEL) {
                interface_controller_class* ic = dynamic_cast<interface_controller_class*>(controller);
                int32_t x = 0, y = 0, uid = 0;
                if (!ic || ic->get_underneath_widget_coordinates(x, y, uid) != 0) {
                    norva_log_error() << name << ": could not get_underneath_widget_coordinates" << norva_log_eol;
                    break;
                }
                shell_word under[3] = {x, y, uid};
                router->send_message(image_mouse_move_message, under, 3);
                break;
            }
            router->send_message(image_mouse_move_message, three, 3);
            break;
        }
        case CANVAS_MOUSE_WHEEL: {
            if (count < 5) break;
            shell_word five[5] = {words[0], words[1], words[2], words[3], words[4]};
            const norva_ref_ptr<user_display_config_class> profile = current_user_profile();
            // The user's setting turns the step round, 1 into -1. The Page Up and Page Down
            // commands go through send_last and are not affected by it.
            if (profile && profile->user_flags[USER_FLAG_INVERT_MOUSE_WHEEL]) five[4] = -five[4];
            router->send_message(image_mouse_wheel_message, five, 5);
            break;
        }
        case CANVAS_DROP:
            // The fourth word is a pointer to the dropped text. If it is missing, null is passed
            // on, and the parser refuses that as an invalid study reference.
            drop_series(static_cast<int32_t>(words[2]), count > 3 ? reinterpret_cast<const char*>(words[3]) : nullptr);
            break;
        default:
            break;
    }
}

// The window starts at the size of the first screen and takes over the main window's large and
// small icons. The caption set here stands until a projection puts the study's data in it.
w::BOOL projection_mode_base_dialog_class_nt::OnInitDialog() {
    static const char name[] = "projection_mode_base_dialog_class_nt::OnInitDialog";
    screen_rectangle first;
    if (get_display_station().get_screen(0, first) == 0) {
        window_width_ = first.width;
        window_height_ = first.height;
    }
    projection_mode_base_dialog_class::OnInitDialog();
    if (port::afx::CWnd* main = port::afx::AfxGetMainWnd()) {
        if (main->m_hWnd) {
            SetIcon(main->GetIcon(w::TRUE), w::TRUE);
            SetIcon(main->GetIcon(w::FALSE), w::FALSE);
        }
    }
    SetWindowText(language_text(name, PROJECTION_TITLE, "Projection").c_str());
    return 1;
}

w::BOOL projection_mode_base_dialog_class_nt::PreTranslateMessage(w::MSG* message) {
    // The keys first: the dialog keyboard would take Page Up and Down itself.
    if (accelerators_ && m_hWnd && w::TranslateAccelerator(m_hWnd, accelerators_, message)) return 1;
    return projection_mode_base_dialog_class::PreTranslateMessage(message);
}

// Canvas messages carry a pointer to their words in wp and the number of words in lp. They are
// answered here and do not reach the base class.
w::LRESULT projection_mode_base_dialog_class_nt::WindowProc(w::UINT message, w::WPARAM wp, w::LPARAM lp) {
    static const char name[] = "projection_mode_base_dialog_class_nt::WindowProc";
    if (message >= canvas_first_message && message <= canvas_last_message) {
        canvas_message(message, reinterpret_cast<const shell_word*>(wp), static_cast<int>(lp));
        return 1;
    }
    switch (message) {
        // Closing is answered without the base class, so the window is hidden and emptied but not
        // destroyed, and the next click can use it again.
        case w::WM_CLOSE:
            if (registered_) {
                unregister_from_router();
                registered_ = 0;
            }
            // Has to run before cleanup_projection, which releases the image and source cell the
            // markers are found by.
            clear_projection_marker();
            cleanup_projection();
            return 0;
        case w::WM_HELP:
            if (handle_context_help(reinterpret_cast<const w::HELPINFO*>(lp)) != 0)
                norva_log_error() << name << ": Problem displaying context Help " << norva_log_eol;
            return 1;
        // Painted black and reported as erased, so the default background does not flash up behind
        // the images.
        case w::WM_ERASEBKGND: {
            w::RECT r{};
            GetClientRect(&r);
            w::FillRect(w::HDC(static_cast<uint32_t>(wp)), &r, static_cast<w::HBRUSH>(w::GetStockObject(w::BLACK_BRUSH)));
            return 1;
        }
        case w::WM_COMMAND: {
            // The low word is the command; the high word tells an accelerator from a menu and is
            // masked off.
            const int32_t id = static_cast<int32_t>(wp & 0xFFFF);
            navigate_controller_ref& navigate = the_navigate_controller();
            switch (id) {
                case COMMAND_PAGE_UP:
                    send_last(image_mouse_wheel_message, -1);
                    return 0;
                case COMMAND_PAGE_DOWN:
                    send_last(image_mouse_wheel_message, 1);
                    return 0;
                case COMMAND_HOME:
                    send_last(home_key_message, 0);
                    return 0;
                case COMMAND_END:
                    send_last(end_key_message, 0);
                    return 0;
                case COMMAND_PAGE_BACK:
                    if (navigate) navigate->page_backward(last_x_, last_y_, last_cell_, -1, 3);
                    return 0;
                case COMMAND_PAGE_FORWARD:
                    if (navigate) navigate->page_forward(last_x_, last_y_, last_cell_, -1, 3);
                    return 0;
                case COMMAND_NEXT_SERIES:
                    projection_series_navigation_relative(0);
                    return 0;
                case COMMAND_PREVIOUS_SERIES:
                    projection_series_navigation_relative(1);
                    return 0;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return projection_mode_base_dialog_class::WindowProc(message, wp, lp);
}

// --- the projection window ---------------------------------------------------------------------

namespace {

// The next extended format of the process for a window's own screen.
int32_t take_screen_identifier() {
    // Each window takes a number of its own, so that the projection and compare windows keep
    // separate screens in the hierarchy. The fixed first number is used only while there is no
    // hierarchy to allocate from.
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_widget_hierarchy())
        return controller->get_widget_hierarchy()->allocate_extended_format_number();
    return WIDGET_EXTENDED_FORMAT_FIRST;
}

}  // namespace

projection_mode_dialog_class_nt::projection_mode_dialog_class_nt() {
    set_dialog_name("projection_mode_dialog_class_nt");
    screen_identifier_ = take_screen_identifier();
}

// Whatever an earlier run left is removed first; if that fails, the start is logged and goes on.
// The format record must be set before the first click, because setup_projection refuses to work
// without one.
int projection_mode_dialog_class_nt::start_mode(int32_t mode) {
    if (cleanup_projection() != 0)
        norva_log_error() << "projection_mode_dialog_class_nt::start_mode: error cleaning up current projection, "
                             "proceeding anyways..."
                          << norva_log_eol;
    set_screen_format_record(make_format_record(1));
    // A drag that ended before the mode began swallows none of its clicks.
    take_drag_paged();
    return base_controller_mode_dialog_class::start_mode(mode);
}

int projection_mode_dialog_class_nt::image_left_up(int32_t x, int32_t y, int32_t cell) {
    if (projection_mode_base_dialog_class::image_left_up(x, y, cell) == 0) return 0;
    // The argument tells the two windows apart: 0 from here, 1 from the compare window. The step
    // is recorded after the projection has succeeded.
    record_projection_step(0);
    return 1;
}

int projection_mode_dialog_class_nt::register_wizard_actions() {
    register_projection_wizard_action();
    return 0;
}

void projection_mode_dialog_class_nt::set_caption_text(const study_tree_ref& study) {
    static const char name[] = "projection_mode_dialog_class_nt::set_caption_text";
    if (!study || !m_hWnd) return;
    SetWindowText(projection_caption(name, language_text(name, PROJECTION_TITLE, "Projection"), *study).c_str());
}

// --- the compare window ------------------------------------------------------------------------

projection_compare_dialog_class_nt::projection_compare_dialog_class_nt() {
    set_dialog_name("projection_compare_dialog_class_nt");
    screen_identifier_ = take_screen_identifier();
    // Its own re-reading runs on navigation; a format change re-projects nothing.
    add_message_handler(format_change_end_message, [](shell_word*, int) -> w::LRESULT { return 1; });
    // A starting format change closes the compare window's projection at once, which also takes
    // its clones out of the study.
    add_message_handler(format_change_start_message, [this](shell_word*, int) -> w::LRESULT {
        cleanup_projection();
        return 1;
    });
}

projection_compare_dialog_class_nt::~projection_compare_dialog_class_nt() {
    // The buttons go with their windows.
    drop_clones();
}

// Takes each clone out of the study it was hung into and then forgets it. A clone that has no
// parent is only forgotten. A second call finds an empty list, so every path may call this freely.
void projection_compare_dialog_class_nt::drop_clones() {
    for (const series_tree_ref& clone : clones_) {
        base_tree_ref parent;
        if (clone->get_parent(parent) == 0 && parent) parent->remove_child(base_tree_ref(clone.get()));
    }
    clones_.clear();
}

int projection_compare_dialog_class_nt::start_mode(int32_t mode) {
    if (cleanup_projection() != 0)
        norva_log_error() << "projection_compare_dialog_class_nt::start_mode: error cleaning up current projection, "
                             "proceeding anyways..."
                          << norva_log_eol;
    // Two series columns: the original in the first and one clone in the second.
    set_screen_format_record(make_format_record(2));
    // A drag that ended before the mode began swallows none of its clicks.
    take_drag_paged();
    return base_controller_mode_dialog_class::start_mode(mode);
}

int projection_compare_dialog_class_nt::image_left_up(int32_t x, int32_t y, int32_t cell) {
    if (projection_mode_base_dialog_class::image_left_up(x, y, cell) == 0) return 0;
    record_projection_step(1);
    return 1;
}

int projection_compare_dialog_class_nt::register_wizard_actions() {
    register_compare_wizard_action();
    return 0;
}

void projection_compare_dialog_class_nt::set_caption_text(const study_tree_ref& study) {
    static const char name[] = "projection_compare_dialog_class_nt::set_caption_text";
    if (!study || !m_hWnd) return;
    SetWindowText(projection_caption(name, language_text(name, COMPARE_TITLE, "Compare"), *study).c_str());
}

// An index outside 0 to 2, or a label not made yet, gives an empty text.
std::string projection_compare_dialog_class_nt::label_text(int which) const {
    char text[128] = "";
    if (which >= 0 && which < 3 && labels_[which]) w::GetWindowText(labels_[which], text, sizeof text);
    return text;
}

// Lays out the bar above the images: label, previous button, series label, next button, label.
// Controls are made on the first call and moved on later ones. With a button size of 48 and a
// window 1280 wide, a = 24, h = 32, m = 120 and c = 556: the labels span 0 to 556, 588 to 716 and
// 748 to 1280, the buttons 556 to 580 and 716 to 740.
int projection_compare_dialog_class_nt::place_controls(int32_t side_by_side) {
    static const char name[] = "projection_compare_dialog_class_nt::place_controls";
    if (!m_hWnd) return 0;
    const int32_t a = get_display_station().config().button_size() / 2;
    const int32_t h = a + 8;
    // The base setup_projection starts its cells below this height, so this method has to run
    // before it.
    caption_bar_height_ = h;
    const int32_t m = 5 * a;
    const int32_t c = static_cast<int32_t>(window_width_ * 0.5 - a - m * 0.5);
    const w::RECT boxes[3] = {{0, 0, c, h}, {a + c + 8, 0, a + c + m + 16, h}, {c + 7 * a + 24, 0, window_width_, h}};
    for (int i = 0; i < 3; ++i) {
        const w::RECT& r = boxes[i];
        if (!labels_[i]) {
            labels_[i] = w::CreateWindowEx(0, "STATIC", "", w::WS_CHILD | w::WS_VISIBLE | w::SS_CENTER | w::SS_CENTERIMAGE,
                                           r.left, r.top, r.right - r.left, r.bottom - r.top, m_hWnd,
                                           static_cast<w::HMENU>(LABEL_ID),
                                           w::HINSTANCE(), nullptr);
            // A control made by hand starts with the system font, so it is given the dialog's own.
            if (labels_[i]) w::SendMessage(labels_[i], w::WM_SETFONT, w::SendMessage(m_hWnd, w::WM_GETFONT, 0, 0), 0);
        } else {
            w::MoveWindow(labels_[i], r.left, r.top, r.right - r.left, r.bottom - r.top, 1);
        }
    }
    if (labels_[0])
        w::SetWindowText(labels_[0], side_by_side ? language_text(name, COMPARE_TITLE, "Original").c_str() : "");
    if (labels_[2])
        w::SetWindowText(labels_[2], side_by_side ? language_text(name, CLONE_TEXT, "Clone").c_str() : "");
    // The button member is a reference to previous_ or next_, so storing into a row sets the
    // window's own pointer.
    struct button_row {
        CMultibutton*& button;
        int32_t id, face, label, left;
        const char* fallback;
    };
    button_row rows[2] = {{previous_, PROJECTION_PREVIOUS_BUTTON, PREVIOUS_FACE, PREVIOUS_LABEL, c,
                           "Navigate previous series"},
                          {next_, PROJECTION_NEXT_BUTTON, NEXT_FACE, NEXT_LABEL, c + 6 * a + 16, "Navigate next series"}};
    for (button_row& row : rows) {
        const w::RECT r{row.left, 0, row.left + a, a};
        if (!row.button) {
            CMultibutton* b = new CMultibutton;
            if (!b->create(r, this, static_cast<w::UINT>(row.id), 1)) {
                // The pointer stays null after a failed creation, so the next call tries this
                // button again while the other one is still made.
                delete b;
                continue;
            }
            b->set_number_of_states(1);
            b->set_state_bitmap(get_scaled_mapped_bitmap(row.face, a, a, MULTIBUTTON_KEY_COLOUR,
                                                         w::GetSysColor(w::COLOR_BTNFACE)),
                                0);
            b->set_state_label(norva_wide_string_class(language_text(name, row.label, row.fallback).c_str()), 0);
            row.button = b;
        } else {
            row.button->MoveWindow(r.left, r.top, a, a, 1);
            row.button->resize_state_bitmaps(a + 8, a + 8);
        }
    }
    return 0;
}

// Puts the clones into the study first and then lets the base class build the views, so that they
// already exist when the second column is filled. The clones of the series shown before are
// removed at the start, and a failure on the way leaves the new ones listed for the next
// drop_clones.
int projection_compare_dialog_class_nt::setup_projection(const series_tree_ref& series, int32_t position) {
    static const char name[] = "projection_compare_dialog_class_nt::setup_projection";
    drop_clones();
    screen_layout_ref format;
    if (get_projection_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get screen format." << norva_log_eol;
        return -1;
    }
    place_controls(format->series_rows == 1 && format->series_columns == 2 ? 1 : 0);
    // View positions count from 0 and the label from 1, so position 0 reads "Series: 1".
    if (labels_[1] && series)
        w::SetWindowText(labels_[1], (language_text(name, SERIES_TEXT, "Series") + ": " +
                                      std::to_string(series->get_view_position() + 1))
                                         .c_str());
    const study_tree_ref study = parent_study(base_tree_ref(series.get()));
    // Also catches a null series, which must not reach the loop below where it is dereferenced.
    if (!study) {
        norva_log_error() << name << ": could not get parent of series tree" << norva_log_eol;
        return -1;
    }
    // Starts at 1 because slot 0 belongs to the original: two slots make one clone.
    for (int32_t k = 1; k < format->series_slots; ++k) {
        series_tree_ref clone;
        if (image_mathematics_class::clone_series(series, clone, 1) != 0 || !clone) {
            norva_log_error() << name << ": could not clone series" << norva_log_eol;
            return -1;
        }
        clone->set_clone(1);
        // Images are matched by their place in both series, so the shorter one sets the limit.
        const int32_t n = std::min(series->get_number_of_children(), clone->get_number_of_children());
        for (int32_t i = 0; i < n; ++i) {
            image_tree_class* from = dynamic_cast<image_tree_class*>(series->child_at(i));
            image_tree_class* to = dynamic_cast<image_tree_class*>(clone->child_at(i));
            norva_ref_ptr<displayable_image_class> shown;
            if (!from || !to || from->get_displayable_by_screen_format(shown, screen_identifier_) != 0 || !shown)
                continue;
            // The clone gets its own copy of the display state kept for this window's format, so a
            // change on one side does not alter the other. Images without such a state are left as
            // cloned.
            norva_ref_ptr<displayable_image_class> copy(new displayable_image_class(screen_identifier_));
            copy->copy_from(*shown);
            to->add_displayable(copy);
        }
        study->append_child(base_tree_ref(clone.get()), base_tree_ref(series.get()));
        // Listed only once it hangs in the study; drop_clones relies on the list to take it out
        // again.
        clones_.push_back(clone);
    }
    return projection_mode_base_dialog_class_nt::setup_projection(series, position);
}

// The clones leave the study even if the base class then fails to destroy the widget tree.
int projection_compare_dialog_class_nt::cleanup_projection() {
    drop_clones();
    return projection_mode_base_dialog_class_nt::cleanup_projection();
}

int projection_compare_dialog_class_nt::do_wizard_triggered_projection(const widget_image_ref& cell, int32_t width,
                                                                      int32_t height, int32_t register_flag) {
    // The size is set before place_controls, which works out its boxes from window_width_. The 0
    // blanks the outer labels until setup_projection finds the two-column format and fills them
    // in.
    window_width_ = width;
    window_height_ = height;
    place_controls(0);
    return projection_mode_base_dialog_class_nt::do_wizard_triggered_projection(cell, width, height, register_flag);
}

w::LRESULT projection_compare_dialog_class_nt::WindowProc(w::UINT message, w::WPARAM wp, w::LPARAM lp) {
    if (message == WM_MULTIBUTTON_CLICK) return OnMultibuttonClick(static_cast<int32_t>(wp));
    return projection_mode_base_dialog_class_nt::WindowProc(message, wp, lp);
}

// Does the same as the next and previous series keys. An unknown id is logged, and the message
// still counts as handled.
int projection_compare_dialog_class_nt::OnMultibuttonClick(int32_t id) {
    if (id == PROJECTION_NEXT_BUTTON)
        projection_series_navigation_relative(0);
    else if (id == PROJECTION_PREVIOUS_BUTTON)
        projection_series_navigation_relative(1);
    else
        norva_log_error() << "projection_compare_dialog_class_nt::OnMultibuttonClick: unrecognized button id: " << id
                          << norva_log_eol;
    return 1;
}

// Needs the uid of the cell that was paged. If it is missing or names no valid cell, the call ends
// before the base class reads the window's image again. The answer is 1 on every path.
int projection_compare_dialog_class_nt::OnNavigationEnd(int32_t uid) {
    static const char name[] = "projection_compare_dialog_class_nt::OnNavigationEnd";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t screen = 0, index = 0;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    widget_series_ref paged;
    if (cell->get_widget_series_parent(paged) != 0 || !paged) {
        norva_log_error() << name << ": could not get widget series parent" << norva_log_eol;
        return 1;
    }
    int32_t position = 0;
    if (paged->get_series_view()) {
        // The series view knows the image it stands on. Without a view, the position of the image
        // in the paged cell is used instead.
        position = paged->get_series_view()->current_image_position;
    } else {
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return 1;
        }
        position = image->get_view_position();
    }
    if (cell->is_at_least_50() && projection_screen_) {
        widget_list series_widgets;
        if (projection_screen_->gather_widget_images(series_widgets) != 0) {
            norva_log_error() << name << ": could not gather widget series" << norva_log_eol;
            return 1;
        }
        navigate_controller_ref& navigate = the_navigate_controller();
        for (const widget_base_ref& node : series_widgets) {
            widget_series_class* other = dynamic_cast<widget_series_class*>(node.get());
            if (!other || other->get_val() == paged->get_val() || !navigate) continue;
            navigate->page_series(widget_series_ref(other), position, 1);
        }
    }
    return projection_mode_base_dialog_class_nt::OnNavigationEnd(uid);
}

// --- start-up ----------------------------------------------------------------------------------

namespace {

// Takes over the dialog it is given: every failure deletes it here, and after success it is freed
// when its window is destroyed. The caller must not keep or delete the pointer.
int make_window(const char* name, projection_mode_base_dialog_class_nt* dialog, const char* dialog_name,
                port::afx::CWnd* parent) {
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        delete dialog;
        return -1;
    }
    if (dialog->create_and_register_dialog_on_demand(PROJECTION_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create " << dialog_name << norva_log_eol;
        delete dialog;
        return -1;
    }
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}

}  // namespace

int make_projection_mode(port::afx::CWnd* parent) {
    return make_window("make_projection_mode", new projection_mode_dialog_class_nt,
                       "projection_mode_dialog_class_nt", parent);
}

int make_projection_compare_mode(port::afx::CWnd* parent) {
    return make_window("make_projection_compare_mode", new projection_compare_dialog_class_nt,
                       "projection_compare_dialog_class_nt", parent);
}
