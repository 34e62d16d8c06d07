/*
 * Keeps one scout window in step with the study cell it stands for and turns clicks on slices into
 * selections on the scout. The constructor ties program messages to handlers that close the
 * window, set the scout up again, or move the highlight. am_i_active must run before setup_scout,
 * because it fetches the study widget, hands the study's scout to the controller, and gives the
 * active flag its value. The highlight is kept twice: the current cell and uid, which
 * clean_up_highlighting drops, and the last ones, which outlive it so that rehighlight can find
 * the slice again. A click also stores its series, which OnNavigation compares with the series
 * being paged.
 */
#include "tools/scout/scout_zoom_dialog.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/widgets/widget_screen.h"
#include "shell/seam/shell_messages.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Gives an empty reference for a null image, for one without a parent, and for a parent that is
// not a series, so callers need a single test.
series_tree_ref series_of(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

// Null when the cell is empty or shows no image; callers test for that before comparing or storing
// the uid.
const char* uid_of(const widget_image_ref& cell) {
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) return nullptr;
    return image->get_image_sop_instance_uid();
}

}  // namespace

scout_zoom_dialog_class::scout_zoom_dialog_class(int32_t screen_number, int32_t position)
    : screen(screen_number), study_position(position) {
    // The display changed under the window: it goes.
    for (uint32_t message : {cleanup_for_exit_message, patient_change_end_message, study_change_end_message,
                             study_mode_change_end_message, format_change_end_message})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            close_scout_window();
            return 1;
        });
    // The active flag is worked out first: setup_scout returns at once on an inactive window and
    // reads the study widget that am_i_active fetches.
    for (uint32_t message : {series_mode_changed_message, study_positions_changed_message})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            active = am_i_active();
            setup_scout();
            return 1;
        });
    add_message_handler(series_rearrange_end_message, [this](shell_word*, int) -> port::win::LRESULT {
        OnUpdateActiveState();
        return 1;
    });
    add_message_handler(navigation_start_message, [this](shell_word* words, int count) -> port::win::LRESULT {
        return OnNavigation(words, count);
    });
    // OnNavigation may have taken the highlight off at the start of the paging; the last
    // highlighted uid survives that, so the box can go to whichever cell shows the slice now.
    add_message_handler(navigation_end_message, [this](shell_word*, int) -> port::win::LRESULT {
        update_highlighting();
        return 1;
    });
}

int scout_zoom_dialog_class::register_scout_window() {
    // The outcome is remembered so that the destructor leaves the router only if the window joined
    // it.
    registered = register_with_router() == 0;
    return registered ? 0 : -1;
}

scout_zoom_dialog_class::~scout_zoom_dialog_class() {
    // Leaving the router comes before the releases, since the handlers capture this object and use
    // the members cleared below.
    if (registered) unregister_from_router();
    scout_controller.release();
    highlighted_uid.clear();
    last_highlighted_uid.clear();
}

// Returns 1 only if the study widget at study_position on this screen holds a study with a scout
// and this is the screen that acts for it. A failed lookup also gives 0, so callers cannot tell an
// error from an inactive window except by the log. It changes state as well: study_widget is
// fetched anew and the controller gets the scout and the widget.
int scout_zoom_dialog_class::am_i_active() {
    static const char name[] = "scout_zoom_dialog_class::am_i_active";
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (!controller || controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return 0;
    }
    widget_screen_ref on;
    if (!controller->get_widget_hierarchy() ||
        controller->get_widget_hierarchy()->get_screen_widget_by_val(on, screen, format) != 0 || !on) {
        norva_log_error() << name << ": could not get screen widget by val" << norva_log_eol;
        return 0;
    }
    // Dropped before the lookup so that the widget of an earlier layout is not taken for the
    // present one.
    study_widget.release();
    if (on->get_study_widget_by_val(study_widget, study_position) != 0) {
        norva_log_error() << name << ": could not get study widget by val" << norva_log_eol;
        return 0;
    }
    if (!study_widget) return 0;
    study_tree_ref study;
    if (study_widget->get_associated_study(study) != 0 || !study) return 0;
    // Only the window of the first screen of the study's slot acts.
    if (screen != layout_count_for_mode(controller->get_study_mode(), screen)) return 0;
    image_tree_ref scout;
    if (study->does_scout_exist(scout) != 1 || !scout) return 0;
    // The window can be asked before it has a controller; the answer is the same, only nothing is
    // handed over. With one, this replaces whatever scout was current, including one that
    // OnUpdateActiveState took from a displayed series.
    if (scout_controller) {
        scout_controller->set_current_scout_image(scout);
        scout_controller->set_scout_study_widget(study_widget);
    }
    return 1;
}

int scout_zoom_dialog_class::setup_scout() {
    static const char name[] = "scout_zoom_dialog_class::setup_scout";
    if (!active) return 0;
    study_tree_ref study;
    if (!study_widget || study_widget->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get_associated_study" << norva_log_eol;
        return -1;
    }
    // Studies are compared by object, and the same one means there is nothing to do. A caller that
    // needs a rebuild within the same study must release shown_study first, as OnUpdateActiveState
    // does.
    if (study.get() == shown_study.get()) return 0;
    shown_study = study;
    if (label_title_bar() == -1) {
        norva_log_error() << name << ": could not label title bar" << norva_log_eol;
        return -1;
    }
    // The area gets its size before the scout is set up in it.
    size_scout_zoom_image_area();
    if (!scout_controller || scout_controller->setup_scout_zoom_image(screen, 0, 1) == -1) {
        norva_log_error() << name << ": could not setup scout" << norva_log_eol;
        return -1;
    }
    return after_scout_setup();
}

// Answers 1 when the uid names a cell of this window's study while the scout mode is on. The out
// cell may be filled even when the answer is 0, so use it only after a 1.
int scout_zoom_dialog_class::is_this_message_for_me(int32_t uid, widget_image_ref& out) {
    static const char name[] = "scout_zoom_dialog_class::is_this_message_for_me";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_mode() != SCOUT_OPERATING_MODE || !active) return 0;
    int32_t cell_screen = 0, index = 0;
    if (controller->get_widget_image_by_uid(uid, &cell_screen, &index, out) != 0 || !out) {
        // The scout window passes its own canvas's clicks on by the canvas
        // id, which names no display cell: not this window's, no fault.
        norva_log_debug() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 0;
    }
    if (controller->verify_widget_image(cell_screen, out) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 0;
    }
    widget_series_ref series_widget;
    if (out->get_widget_series_parent(series_widget) != 0 || !series_widget) {
        norva_log_error() << name << ": could not get_widget_series_parent " << norva_log_eol;
        return 0;
    }
    series_tree_ref series;
    if (series_widget->get_associated_series(series) != 0 || !series) return 0;
    // Kept for OnNavigation. It is stored before the study is checked below, so a click in another
    // study's series replaces it too.
    clicked_series = series;
    widget_study_ref study;
    if (out->get_widget_study_grandparent(study) != 0 || !study) {
        norva_log_error() << name << ": could not get get_widget_study_grandparent " << norva_log_eol;
        return 0;
    }
    // A study can spread over several screens, so the cell's screen is first reduced to its base
    // screen. If a cell on screen 3 has base 2, the window whose screen is 2 takes the click,
    // provided the study position matches as well.
    int32_t base = 0, offset = 0;
    if (out->get_image_widget_screen(cell_screen) != 0 ||
        controller->get_base_screen_for_screen(cell_screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return 0;
    }
    return base == screen && study->get_val() == study_position ? 1 : 0;
}

// Moves the highlight to the clicked cell, then lets the controller select that slice on the
// scout. Every path returns 1, so failures show only in the log.
int scout_zoom_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "scout_zoom_dialog_class::image_left_up";
    widget_image_ref cell;
    if (is_this_message_for_me(uid, cell) == 0) return 1;
    reset_buttons(0, 1);
    clean_up_highlighting(0);
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return 1;
    }
    // Stored before the box is drawn, so that the next clean-up knows which cell to take it off.
    set_highlighted_widget_image(cell);
    if (highlighted_cell->select_box(1, 1) != 0) {
        norva_log_error() << name << ": could not select series widget" << norva_log_eol;
        return 1;
    }
    // A refused select is not fatal: the lines are put back by the settings and the scout is
    // redrawn, but the scroll bar stays as it was and no step is recorded.
    if (scout_controller->perform_scout_select(screen, cell, get_scout_position(), 1) != 0) {
        if (scout_controller->toggle_appropriate_lines(screen) == -1) {
            norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
            return 1;
        }
        redraw_scout_zoom_image();
        norva_log_debug() << name << ": could not perform scout select" << norva_log_eol;
        return 1;
    }
    show_scout(1, 1);
    if (set_scout_scrollbar() != 0) {
        norva_log_error() << name << ": could not set_scout_scrollbar" << norva_log_eol;
        return 1;
    }
    redraw_scout_zoom_image();
    // Reached only after the select and the scroll bar update succeeded, so a click that failed
    // earlier adds no step to the recording.
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag) {
        // The step of the action registered as "scout_mode"; without one
        // the master names the unregistered action.
        wizard_change_ref step;
        const int index = master->find_registered_action("scout_mode");
        if (index >= 0) master->create_change(index, step);
        master->record_action(step, 0);
    }
    return 1;
}

// Takes the box off the current cell. With keep 0 the cell and uid are forgotten too; otherwise
// they stay. The last highlighted pair is left alone either way, as rehighlight depends on it. If
// the box cannot be removed, it returns 1 and forgets nothing.
int scout_zoom_dialog_class::clean_up_highlighting(int32_t keep) {
    static const char name[] = "scout_zoom_dialog_class::clean_up_highlighting";
    reset_buttons(0, 0);
    if (highlighted_cell && highlighted_cell->select_box(0, 1) != 0) {
        norva_log_error() << name << ": could not select series widget" << norva_log_eol;
        return 1;
    }
    if (keep == 0) {
        highlighted_cell.release();
        highlighted_uid.clear();
    }
    return 0;
}

int scout_zoom_dialog_class::set_highlighted_widget_image(const widget_image_ref& cell) {
    static const char name[] = "scout_zoom_dialog_class::set_highlighted_widget_image";
    // A null cell is accepted and leaves the earlier highlight in place; OnUpdateActiveState
    // passes on whatever cell the navigation gave.
    if (!cell) {
        norva_log_debug() << name << " : widget_image is null, returning no error" << norva_log_eol;
        return 0;
    }
    highlighted_cell = cell;
    last_highlighted_cell = cell;
    // A cell without an image becomes the highlighted cell but leaves the stored uids unchanged,
    // so a later search still looks for the previous slice.
    if (const char* uid = uid_of(cell)) {
        highlighted_uid = uid;
        last_highlighted_uid = uid;
    }
    return 0;
}

// Searches the last highlighted cell's series, with its overflow widgets, for the cell that now
// shows the last highlighted uid, and puts the box there. The callers make sure
// last_highlighted_cell is set. Returns -1 on a failure and 0 otherwise, even when the slice is
// not on display.
int scout_zoom_dialog_class::rehighlight(const char* name, int32_t changed_only) {
    widget_series_ref series_widget;
    if (last_highlighted_cell->get_widget_series_parent(series_widget) != 0 || !series_widget) return 0;
    image_controller_class* controller = the_image_controller();
    widget_list series_cells;
    if (!controller || controller->gather_overflow_widget_images(screen, series_widget, series_cells) != 0) {
        norva_log_error() << name << ": could not gather_overflow_widget_series" << norva_log_eol;
        return -1;
    }
    // The series itself goes in front of its overflow widgets, so its own cells are gathered
    // first.
    series_cells.push_front(widget_base_ref(series_widget.get()));
    widget_list cells;
    for (const widget_base_ref& node : series_cells) {
        auto* s = dynamic_cast<widget_series_class*>(node.get());
        if (s && s->gather_widget_images(cells, 1) != 0) {
            norva_log_error() << name << ": could not get all the widget study" << norva_log_eol;
            return -1;
        }
    }
    for (const widget_base_ref& node : cells) {
        widget_image_ref cell(dynamic_cast<widget_image_class*>(node.get()));
        const char* uid = uid_of(cell);
        if (!uid || last_highlighted_uid != uid) continue;
        // Say the slice was boxed in the third cell and paging moved it to the second. The second
        // cell matches by uid but is a different object, so the old box comes off and the new one
        // goes on. Had it stayed in the third, nothing would be touched, not even the buttons that
        // clean_up_highlighting resets.
        if (changed_only && cell.get() == last_highlighted_cell.get()) return 0;
        if (changed_only) clean_up_highlighting(0);
        set_highlighted_widget_image(cell);
        if (cell->select_box(1, 1) != 0) {
            norva_log_error() << name << ": could not select image widget" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // The slice has gone out of view. The last highlighted pair stays, so a later call can box it
    // once it is shown again.
    return 0;
}

// Draws the box again even if the slice is still in the same cell. With nothing highlighted yet it
// returns 1, where update_highlighting_if_changed returns 0.
int scout_zoom_dialog_class::update_highlighting() {
    if (!last_highlighted_cell) return 1;
    return rehighlight("scout_zoom_dialog_class::update_highlighting", 0);
}

int scout_zoom_dialog_class::update_highlighting_if_changed() {
    if (!last_highlighted_cell) return 0;
    return rehighlight("scout_zoom_dialog_class::update_highlighting_if_changed", 1);
}

// The third message word is the uid of the navigated cell, hence the minimum count of 3. Only
// paging in the last clicked series takes the highlight off; other series leave it.
int scout_zoom_dialog_class::OnNavigation(shell_word* words, int count) {
    static const char name[] = "scout_zoom_dialog_class::OnNavigation";
    // The paging came from the scout itself.
    if (mouse_over_docked_scout) return 1;
    if (!words || count < 3) return 1;
    const int32_t uid = static_cast<int32_t>(words[2]);
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t cell_screen = 0, index = 0;
    if (!controller || controller->get_widget_image_by_uid(uid, &cell_screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    widget_series_ref series_widget;
    if (cell->get_widget_series_parent(series_widget) != 0 || !series_widget) {
        norva_log_error() << name << ": could not get_widget_series_parent " << norva_log_eol;
        return 1;
    }
    series_tree_ref series;
    series_widget->get_associated_series(series);
    if (series && series.get() == clicked_series.get()) clean_up_highlighting(0);
    return 1;
}

// Checks whether the current scout still suits the series on display, changes it if not, then
// navigates and highlights afresh. It does not alter the active flag.
int scout_zoom_dialog_class::OnUpdateActiveState() {
    static const char name[] = "scout_zoom_dialog_class::OnUpdateActiveState";
    if (!active || !scout_controller) return 1;
    const series_tree_ref scout_series = series_of(scout_controller->get_current_scout_image());
    if (!scout_series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // Series with the same frame of reference uid share one patient coordinate system, which is
    // what lets a slice be placed on the scout. One displayed series with the scout's uid is
    // enough to keep the scout.
    const norva_string_class frame(scout_series->get_frame_of_reference_uid());
    image_controller_class* controller = the_image_controller();
    std::vector<series_tree_ref> shown;
    if (!controller || controller->gather_all_series(screen, shown) != 0) {
        norva_log_error() << name << ": could not gather all series" << norva_log_eol;
        return -1;
    }
    bool same_frame = false;
    for (const series_tree_ref& s : shown)
        if (s && frame == s->get_frame_of_reference_uid()) same_frame = true;
    bool new_scout = false;
    if (!same_frame) {
        // No displayed series matches, so the first one that has a scout of its own supplies the
        // new one. If none has, the old scout stays and only its lines are refreshed.
        for (const series_tree_ref& s : shown) {
            image_tree_ref scout;
            if (s && s->get_first_scout_image(scout) == 0 && scout) {
                scout_controller->set_current_scout_image(scout);
                // The study itself has not changed, so without this release setup_scout would stop
                // at its same-study test and the new scout would not be set up.
                shown_study.release();
                clicked_series.release();
                new_scout = true;
                break;
            }
        }
    }
    clean_up_highlighting(0);
    if (new_scout) {
        setup_scout();
    } else if (scout_controller->refresh_lines(screen) == -1) {
        norva_log_error() << name << ": could not refresh lines" << norva_log_eol;
        return 1;
    }
    // The starting image is chosen after the scout is settled, and before the navigation below.
    if (scout_controller->select_first_navigation_image() != 0) {
        norva_log_error() << name << ": could not set image" << norva_log_eol;
        return 1;
    }
    // While the scout is hidden the image is still chosen, but there is no navigation, highlight
    // or redraw.
    if (scout_shown) {
        if (scout_controller->perform_scout_navigation(screen) == -1) {
            norva_log_error() << name << ": could not perform scout select " << norva_log_eol;
        } else {
            widget_image_ref navigated;
            scout_controller->get_navigated_cell(navigated);
            set_highlighted_widget_image(navigated);
            redraw_scout_zoom_image();
        }
    }
    return 1;
}
