// A screen's widget tree built for its format, the study widgets set up
// for the studies placed, and the redisplays and refreshes of cells.
// The window headers before ODBC's, which define BOOL.
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"

#include <algorithm>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/layout_shell.h"

namespace {
// Draws studies into the widget trees of the screens. A display request first makes sure that the
// screen's tree fits its record and area, building a new one if not, then sets up the study widget
// of each slot from positional_info and hands the collected image cells to the controller. The
// screen_formats records are the shared state: they give the rows and columns, and the range of
// screens that one study spans. The refresh methods are the lighter road, gathering cells from
// trees that already stand. Callers must have placed the studies beforehand.
const char k_no_hierarchy[] = ": no widget hierarchy available.";
const char k_not_displayed[] = ": could not display image widgets";

// The array holds four words, so a longer list would write past it. Words not given stay zero, and
// the router is told how many were set. Without a router the message is dropped.
void send_words(uint32_t message, std::initializer_list<int32_t> words) {
    message_router_class* router = get_message_router();
    if (!router) return;
    shell_word w[4] = {};
    int n = 0;
    for (int32_t v : words) w[n++] = v;
    router->send_message(message, w, n);
}

// Whether the tree was built from another layout than the record.
bool layout_differs(const screen_format_record_class& a, const screen_format_record_class& b) {
    // Study mode and series mode are left out on purpose of this comparison:
    // display_study_for_screen copies them into the tree's own record, so a change of mode alone
    // needs no new tree.
    return a.format_index != b.format_index || a.width != b.width || a.height != b.height ||
           a.study_rows != b.study_rows || a.study_columns != b.study_columns || a.series_rows != b.series_rows ||
           a.series_columns != b.series_columns || a.image_rows != b.image_rows ||
           a.image_columns != b.image_columns;
}

// The operating mode whose scouts may take a cell of the study.
const int32_t k_scout_mode = 2;

// Whether the study's scout keeps the first cell of its first series.
bool scout_takes_a_cell(image_controller_class& c, const study_tree_ref& study,
                        const screen_format_record_class& widget_record) {
    // Dock state 2 docks the scout whatever the profile says, 1 keeps it undocked, and any other
    // value follows the profile. So state 0 with a docking profile counts as docked. The format
    // must also have more than one image slot, or the scout would take the sole cell.
    if (c.get_base_mode() != k_scout_mode || !study || study->scout_shown != 1) return false;
    const user_profile_class* profile = current_user_profile().get();
    const bool docked = study->scout_dock_state == 2 ||
                        (profile && profile->scout_docked && study->scout_dock_state != 1);
    return docked && widget_record.is_base_screen() && widget_record.image_slots > 1;
}

// A docked scout's cell is opened as a layout area in the screen's record
// and the one its tree was built from; a cell the format itself does not
// leave free, opened for an earlier scout, is closed again.
void mark_scout_area(image_controller_class& c, const study_tree_ref& study, screen_format_record_class& record,
                     screen_format_record_class& widget_record, int32_t row, int32_t column) {
    // Row and column name the study's cell on the screen; the two zero positions stand for its
    // first series and that series' first image.
    const layout_position at{row, column}, first{0, 0};
    auto both = [&](void (screen_format_record_class::*change)(layout_position, layout_position, layout_position)) {
        (record.*change)(at, first, first);
        // When the tree was built from the very record the screen holds, both names mean one
        // object, and the change must be made once.
        if (&widget_record != &record) (widget_record.*change)(at, first, first);
    };
    if (scout_takes_a_cell(c, study, widget_record)) {
        image_tree_ref scout;
        // The return below is taken even when no scout is found, so in that case the areas stay as
        // an earlier display left them.
        if (study->does_scout_exist(scout) == 1) both(&screen_format_record_class::open_image_area);
        return;
    }
    // From here on the scout takes no cell. An area can be left over from an earlier study solely
    // if the first cell lies in one now.
    if (!widget_record.has_layout_areas() || widget_record.is_image_cell_in_layout_area(at, first, first) != 1)
        return;
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    screen_format_record_ref fresh;
    int32_t monitors = 0;
    // The format is parsed again into a fresh record, which carries the areas the format itself
    // defines and none opened for a scout. If the cell is an area there too, it belongs to the
    // format and stays open. A failed parse also leaves it open.
    if (!formats || formats->parse_screen_format_info(0, record.format_index, monitors, fresh) != 0 || !fresh ||
        fresh->is_image_cell_in_layout_area(at, first, first) != 0)
        return;
    both(&screen_format_record_class::close_image_area);
}
}  // namespace

// A single set of hooks serves the whole process, made on the first call. An unset hook is
// skipped, so whoever draws tests each one before calling it.
engine_study_hooks& get_engine_study_hooks() {
    static engine_study_hooks hooks;
    return hooks;
}

// The record's own study mode decides, not the controller's current one. In pairs, screen 3 gives
// 2 * (3 / 2) = 2 to 3; with three screens, screen 2 has no partner and gives 2 to 2. Both ends
// are inclusive.
void screen_format_engine_controller_class::record_range(const screen_format_record_class& record, int32_t& first,
                                                         int32_t& last) const {
    if (record.study_mode == STUDY_MODE_ALL_SCREENS) {
        first = 0;
        last = screen_count() - 1;
    } else if (record.study_mode == STUDY_MODE_TWO_SCREENS) {
        first = 2 * (record.screen / 2);
        last = first + 1 < screen_count() ? first + 1 : first;
    } else {
        first = last = record.screen;
    }
}

// Replaces the screen's widget tree: the old one is destroyed and taken out of the hierarchy, the
// new one is built from the record in the screen's area and recorded with the controller. Needs an
// existing hierarchy and a format record. A failed build returns -1 with the old tree already
// gone.
int screen_format_engine_controller_class::build_tree_for_screen(int32_t screen) {
    static const char name[] = "SFEC::build_tree_for_screen";
    image_controller_class* c = controller();
    widget_topnode_class* top = c ? c->get_widget_hierarchy().get() : nullptr;
    if (!top) {
        norva_log_error() << name << k_no_hierarchy << norva_log_eol;
        return -1;
    }
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    // Cell identifiers repeat across trees: the scout look-up forgets its answer.
    c->set_widget_hierarchy(c->get_widget_hierarchy());
    norva_timer timer = {};
    norva_timer_start(&timer);
    // This ref holds the old tree while it is destroyed and removed from the top node. The
    // controller's entry is cleared afterwards so that it does not go on naming a destroyed tree.
    widget_base_ref old;
    if (c->get_screen_tree(screen, old) == 0 && old) {
        if (auto* old_screen = dynamic_cast<widget_screen_class*>(old.get())) {
            old_screen->destroy_tree();
            top->remove_screen_widget(widget_screen_ref(old_screen));
        }
        c->set_screen_tree(screen, widget_base_ref());
    }
    norva_timer_stop(&timer);
    timing_stream() << name << ": (deleting the old tree) TIME : " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    norva_timer_start(&timer);
    int32_t format = 0;
    c->get_current_screen_format(screen, format);
    widget_screen_ref current;
    // The tree the controller had recorded may belong to another format. This second look-up, by
    // screen and current format, finds one that still stands under the number about to be used.
    if (top->get_screen_widget_by_val(current, screen, format) == 0 && current && current->destroy_tree() != 0) {
        norva_log_error() << name << ": could not destroy tree for scr " << screen << norva_log_eol;
        return -1;
    }
    const screen_area_record& areas = get_screen_area_record();
    // The area is cut to whole numbers with the same casts that screen_widget_for uses when it
    // asks whether a tree still fits. Rounding differently in one place would make a good tree
    // look misplaced and have it rebuilt on each display.
    const screen_area& area = areas.current[screen];
    if (top->build_tree_for_screen(screen_formats[screen], static_cast<int32_t>(area.x), static_cast<int32_t>(area.y),
                                   static_cast<int32_t>(area.width), static_cast<int32_t>(area.height),
                                   areas.parent) != 0) {
        // No box: a display request comes from the worklist, and a modal
        // box there would hold it (and the sign-off behind it) until
        // someone at the station answered.
        norva_log_error() << name << ": could not build tree for screen " << screen
                          << ": Error building image hierarchy for this screen" << norva_log_eol;
        return -1;
    }
    widget_screen_ref built;
    // Recording the tree lets the next build find and destroy it.
    if (top->get_screen_widget_by_val(built, screen, format) == 0 && built) c->set_screen_tree(screen, built);
    norva_timer_stop(&timer);
    timing_stream() << name << "(building the new tree) TIME: " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}

// Gives back the standing tree when its area and layout still match the record, and otherwise
// builds one. The controller, the hierarchy and the screen's record are used without a test, so
// callers must have checked or made them.
int screen_format_engine_controller_class::screen_widget_for(const char* name, int32_t screen,
                                                             widget_screen_ref& out) {
    image_controller_class* c = controller();
    widget_topnode_class* top = c->get_widget_hierarchy().get();
    const screen_format_record_ref& record = screen_formats[screen];
    screen_layout_ref built_from;
    const bool found = top->get_screen_widget_by_val(out, screen, record->format_index) == 0 && out;
    // An embedded window that took or gave back a strip changed the area:
    // the cells are laid out again in it.
    const screen_area& area = get_screen_area_record().current[screen];
    const bool same_area = found && out->built_in(static_cast<int32_t>(area.x), static_cast<int32_t>(area.y),
                                                  static_cast<int32_t>(area.width), static_cast<int32_t>(area.height));
    // A tree whose layout cannot be read is kept as well; just a readable layout that differs, or
    // a changed area, leads to a rebuild.
    if (found && same_area &&
        (out->get_screen_layout(built_from) != 0 || !built_from || !layout_differs(*built_from, *record)))
        return 0;
    // A failed build is logged but does not end the method: the look-up further down decides, and
    // returns -1 if there is no tree.
    if (build_tree_for_screen(screen) != 0)
        norva_log_error() << name << ":couldn't build tree for screen " << screen << norva_log_eol;
    if (c->set_roi_show_measurement_flags(screen) == -1) {
        norva_log_error() << name << ": could set the roi show measurement flags" << norva_log_eol;
        return -1;
    }
    // For a first tree the record's format index is the key. When an earlier tree was replaced,
    // the controller's current format is asked instead, the same value build_tree_for_screen used
    // to record the new one.
    int32_t format = record->format_index;
    if (found) c->get_current_screen_format(screen, format);
    if (top->get_screen_widget_by_val(out, screen, format) != 0 || !out) {
        norva_log_error() << name << ": could not get new screen widget" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Brings the trees of a range up to date before anything is drawn in them. The range is cut to the
// existing screens, and screens without a record are passed over. Results are not reported here,
// because display_study_for_screen makes the same check again and returns the error.
void screen_format_engine_controller_class::lay_out_screens(const char* name, int32_t first, int32_t last) {
    image_controller_class* c = controller();
    if (!c) return;
    if (!c->get_widget_hierarchy()) c->set_widget_hierarchy(new widget_topnode_class(screen_count()));
    for (int32_t screen = std::max(first, 0); screen <= last && screen < std::min<int32_t>(screen_count(), ENGINE_SCREENS);
         ++screen) {
        widget_screen_ref built;
        if (screen_formats[screen]) screen_widget_for(name, screen, built);
    }
}

// Draws one slot from tree to messages. The tree is checked, the study widget told where it
// stands, the study looked up by its position and its cells set up and drawn; messages and hooks
// follow. An empty slot takes the same road with a null study up to the tabstop step. Row, column
// and slot must name the same cell, which display_study_at and display_study_in_slot see to.
int screen_format_engine_controller_class::display_study_for_screen(int32_t screen, int32_t row, int32_t column,
                                                                    int32_t slot, int32_t flags) {
    static const char name[] = "SFEC::display_study_for_screen";
    engine_study_hooks& hooks = get_engine_study_hooks();
    // This is called ahead of the checks, so a listener also hears of displays that then fail.
    if (hooks.slot_display_started) hooks.slot_display_started(screen, slot);
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << name << ": couldn' get the view for the current patient " << norva_log_eol;
        return -1;
    }
    image_controller_class* c = controller();
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    if (!c->get_widget_hierarchy()) c->set_widget_hierarchy(new widget_topnode_class(screen_count()));
    widget_screen_ref screen_widget;
    if (screen_widget_for(name, screen, screen_widget) != 0) return -1;
    const screen_format_record_ref& record = screen_formats[screen];
    screen_layout_ref widget_record;
    if (screen_widget->get_screen_layout(widget_record) == 0 && widget_record) {
        // The modes are brought over by hand because a tree is not rebuilt when they alone have
        // changed.
        widget_record->study_mode = record->study_mode;
        widget_record->series_mode = record->series_mode;
    }
    widget_study_ref study_widget;
    if (c->get_widget_hierarchy()->get_widget_study(screen, record->format_index, slot, study_widget) != 0 ||
        !study_widget) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return -1;
    }
    study_screen_position placed;
    placed.screen = screen;
    placed.span_mode = record->study_mode;
    placed.spans_screens = record->series_mode == 1 ? 1 : 0;
    placed.one_cell = record->study_rows * record->study_columns == 1 ? 1 : 0;
    study_widget->set_screen_position(placed);
    // A slot that was never placed is entered as position 0 and so shows the first study, if there
    // is one. The entry stays in the map for later displays.
    if (positional_info.find({screen, slot}) == positional_info.end()) positional_info[{screen, slot}] = 0;
    study_view_controller_class* study_view = study_view_at(*view, find_positional_info(screen, slot));
    const study_view_ref shown(study_view);
    const study_tree_ref study(study_view ? dynamic_cast<study_tree_class*>(study_view->get_model().get()) : nullptr);
    const int32_t empty = study ? 0 : 1;
    // The scout's area has to be opened or closed before setup_new_study lays out the cells.
    if (widget_record) mark_scout_area(*c, study, *record, *widget_record, row, column);
    widget_list cells;
    if (study_widget->setup_new_study(row, column, shown, empty, cells, 0) == -1) {
        norva_log_error() << name << ": could not setup new study" << norva_log_eol;
        return -1;
    }
    if (study_widget->manage_study_form_widget() == -1) {
        norva_log_error() << name << ": could note manage study form widget" << norva_log_eol;
        return -1;
    }
    // Bit 1 of the flags asks for the link markers to be cleared. A failure there is just logged
    // at debug level, and the study is still shown.
    if ((flags & 1) && c->clear_link_markers_on_widget_study(study_widget) != 0)
        norva_log_debug() << name << ": could not clear selection markers for screen: " << screen << norva_log_eol;
    int32_t format = 0;
    c->get_current_screen_format(screen, format);
    // Two messages with the same four words frame the drawing: this one goes out before the images
    // are redisplayed, the other after. An empty slot sends both, with 1 as the last word.
    send_words(study_displayed_message, {screen, format, slot, empty});
    // A study with waveforms skips the images but still goes through the messages, the viewed mark
    // and the hooks below.
    if (study && study->has_waveforms) {
        norva_log_debug() << name << ": this study has waveform objects, just show waveform right now! "
                          << norva_log_eol;
    } else if (study && c->redisplay_screen_image_list(screen, cells) == -1) {
        norva_log_error() << name << k_not_displayed << norva_log_eol;
        return -1;
    }
    send_words(display_study_for_screen_message, {screen, format, slot, empty});
    int32_t base = 0, offset = 0;
    if (c->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get base screen number" << norva_log_eol;
        return -1;
    }
    if (!study) return 0;
    // The tabstop setting is worked out on a base screen, where the offset is 0, and not again on
    // the screens that extend it.
    if (offset == 0 && hooks.determine_tabstop_activity_setting &&
        hooks.determine_tabstop_activity_setting(screen) == -1) {
        norva_log_error() << name << ": could not determine tabstop activity" << norva_log_eol;
        return -1;
    }
    // The message and the hook come before the study is marked, and the mark keeps both from being
    // repeated when the study is drawn again.
    if (!study->is_viewed()) {
        send_words(study_viewed_first_time_message, {screen, format, slot});
        if (hooks.study_shown) hooks.study_shown(study);
        if (study->set_study_to_viewed() == -1) {
            norva_log_error() << name << ": could not set study to viewed" << norva_log_eol;
            return -1;
        }
    }
    const int32_t mode = c->get_study_mode();
    // The end of a study is told on the last screen it covers: any screen in one-screen mode,
    // screens 1 and 3 of four in pairs, and screen 3 of four when it spans all. This relies on the
    // screens being drawn in rising order.
    if (hooks.end_study && (mode == STUDY_MODE_ONE_SCREEN || (mode == STUDY_MODE_TWO_SCREENS && screen % 2 == 1) ||
                            (mode == STUDY_MODE_ALL_SCREENS && screen == screen_count() - 1)))
        hooks.end_study(study);
    return 0;
}

int screen_format_engine_controller_class::display_study_at(int32_t screen, int32_t row, int32_t column,
                                                            int32_t flags) {
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    // Slots are numbered along the rows: with 2 columns, row 1 and column 0 make slot 2.
    return display_study_for_screen(screen, row, column, row * screen_formats[screen]->study_columns + column, flags);
}

// The reverse of display_study_at: with 2 columns, slot 3 is row 1, column 1. A record with no
// columns is refused, as the division below needs at least one.
int screen_format_engine_controller_class::display_study_in_slot(int32_t screen, int32_t slot, int32_t flags) {
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen] || screen_formats[screen]->study_columns <= 0)
        return -1;
    const int32_t columns = screen_formats[screen]->study_columns;
    return display_study_for_screen(screen, slot / columns, slot % columns, slot, flags);
}

// Draws the slots row by row and stops at the first that fails. On a screen with several slots the
// first study is then selected, or the selection cleared if no study is there; a one-slot screen
// returns before that.
int screen_format_engine_controller_class::display_all_studies_on_screen(int32_t screen) {
    static const char name[] = "SFEC::display_all_studies_on_screen";
    image_controller_class* c = controller();
    if (!c || screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    c->set_selected_study_number(screen, 0);
    // A ref of its own keeps this record in use through the loops, even if the screen is given
    // another one meanwhile.
    const screen_format_record_ref record = screen_formats[screen];
    for (int32_t row = 0; row < record->study_rows; ++row)
        for (int32_t column = 0; column < record->study_columns; ++column)
            if (display_study_at(screen, row, column, 1) == -1) {
                norva_log_error() << name << ": couldn't display study on screen scr " << screen << norva_log_eol;
                return -1;
            }
    if (record->study_slots <= 1) return 0;
    if (!c->get_widget_hierarchy()) {
        norva_log_error() << name << k_no_hierarchy << norva_log_eol;
        return -1;
    }
    widget_screen_ref screen_widget;
    if (c->get_widget_hierarchy()->get_screen_widget_by_val(screen_widget, screen, record->format_index) != 0 ||
        !screen_widget) {
        norva_log_error() << name << ": could not get screen widget for scr " << screen << norva_log_eol;
        return -1;
    }
    if (!are_studies_present_on_screen(screen)) {
        if (screen_widget->unselect_all_studies() == -1) {
            norva_log_error() << name << ": could not unselect all studies" << norva_log_eol;
            return -1;
        }
    } else if (screen_widget->select_study(0) != 0) {
        norva_log_error() << name << ": could not select first study" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Trees for all screens are laid out first, then the studies are drawn, and the extended screens
// are refreshed last. A screen without a format record is passed over by the layout but ends the
// drawing with -1.
int screen_format_engine_controller_class::display_all_studies() {
    static const char name[] = "SFEC::display_all_studies";
    lay_out_screens(name, 0, screen_count() - 1);
    for (int32_t screen = 0; screen < screen_count(); ++screen)
        if (display_all_studies_on_screen(screen) == -1) {
            norva_log_error() << name << ": couldn't display all studies on screen " << screen << norva_log_eol;
            return -1;
        }
    if (refresh_extended_screens() == -1) {
        norva_log_error() << name << k_not_displayed << norva_log_eol;
        return -1;
    }
    return 0;
}

// Draws the same slot number on each screen the study spans. A screen that fails does not stop the
// others; the result is -1 if one of them failed.
int screen_format_engine_controller_class::redisplay_entire_study_for_screen(int32_t screen, int32_t slot,
                                                                             int32_t flags) {
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    int32_t first = 0, last = 0, result = 0;
    record_range(*screen_formats[screen], first, last);
    for (int32_t s = first; s <= last; ++s)
        if (display_study_in_slot(s, slot, flags) != 0) {
            norva_log_error() << "SFEC::redisplay_entire_study_for_screen: problems displaying study on screen"
                              << screen << norva_log_eol;
            result = -1;
        }
    return result;
}

int screen_format_engine_controller_class::redisplay_widget_study(const widget_study_ref& study, int32_t flags) {
    if (!study || !study->get_screen_layout()) return -1;
    int32_t slot = 0;
    widget_screen_ref parent;
    if (study->get_widget_screen_parent(parent) != 0 || !parent) return -1;
    // The slot is the widget's place among its parent's children: two children before it make it
    // slot 2.
    for (const widget_base_ref& child : parent->get_children()) {
        if (child.get() == study.get()) break;
        ++slot;
    }
    return redisplay_entire_study_for_screen(study->get_screen_layout()->screen, slot, flags);
}

// Collects the series' cells from all screens it may span and draws them in one call at the end.
// An error on any screen returns before that call, so the collected cells are not drawn in part.
int screen_format_engine_controller_class::redisplay_entire_series_for_screen(int32_t screen, int32_t study_slot,
                                                                              int32_t series_slot) {
    static const char name[] = "SFEC::redisplay_entire_series_for_screen";
    image_controller_class* c = controller();
    if (!c || screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    int32_t first = 0, last = 0;
    record_range(*screen_formats[screen], first, last);
    widget_list cells;
    for (int32_t s = first; s <= last; ++s) {
        int32_t format = 0;
        if (c->get_current_screen_format(s, format) == -1) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            return -1;
        }
        if (!c->get_widget_hierarchy()) {
            norva_log_error() << name << k_no_hierarchy << norva_log_eol;
            return -1;
        }
        widget_study_ref study;
        widget_series_ref series;
        if (c->get_widget_hierarchy()->get_widget_study(s, format, study_slot, study) != 0 || !study) {
            norva_log_error() << name << ": can't get widget study" << norva_log_eol;
            return -1;
        }
        if (study->get_series_widget_by_val(series, series_slot) != 0 || !series) return -1;
        const screen_format_record_class* record = screen_formats[s] ? screen_formats[s].get() : nullptr;
        const int32_t shown = find_positional_info(s, study_slot);
        patient_view_ref view;
        // The series is set up as empty when there is no patient view or no study view at the
        // slot's position. Each screen is asked on its own, since positions are kept per screen
        // and slot.
        const bool empty = get_current_patient_view(view) != 0 || !study_view_at(*view, shown);
        series->redisplay_series(record && record->are_all_layout_areas_whole() ? 1 : 0, empty ? 1 : 0, cells);
        // An extended format ends the walk after its own screen, even when the record's range goes
        // further.
        if (format >= WIDGET_EXTENDED_FORMAT_FIRST) break;
    }
    if (c->redisplay_screen_image_list(screen, cells) == -1) {
        norva_log_error() << name << k_not_displayed << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_format_engine_controller_class::redisplay_entire_series_for_screen(const widget_series_ref& series) {
    static const char name[] = "SFEC::redisplay_entire_series_for_screen";
    if (!series) return -1;
    widget_study_ref study;
    if (series->get_widget_study_parent(study) != 0 || !study) {
        norva_log_error() << name << ": why is this series detached from its parent " << norva_log_eol;
        return -1;
    }
    widget_screen_ref screen;
    if (study->get_widget_screen_parent(screen) != 0 || !screen || !study->get_screen_layout()) return -1;
    // The numbers stored in the two widgets serve as study and series slot, and the screen comes
    // from the layout the study widget belongs to.
    if (redisplay_entire_series_for_screen(study->get_screen_layout()->screen, study->get_val(), series->get_val()) ==
        -1) {
        norva_log_error() << name << ": had troubling redisplaying series " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Redraws the cells the trees already hold, without setting up studies again. A screen whose cells
// cannot be gathered is logged and the others are still drawn, all in one call made for the given
// screen.
int screen_format_engine_controller_class::refresh_screens(const char* name, int32_t screen, int32_t first,
                                                           int32_t last) {
    image_controller_class* c = controller();
    if (!c || !c->get_widget_hierarchy()) {
        norva_log_error() << name << k_no_hierarchy << norva_log_eol;
        return -1;
    }
    widget_list cells;
    for (int32_t s = first; s <= last; ++s) {
        int32_t format = 0;
        c->get_current_screen_format(s, format);
        if (c->get_widget_hierarchy()->gather_all_widget_images(s, format, c->get_study_mode(), cells, 0) != 0)
            norva_log_error() << name << ": could not gather all widget images" << norva_log_eol;
    }
    if (c->redisplay_screen_image_list(screen, cells) == -1) {
        norva_log_error() << name << k_not_displayed << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_format_engine_controller_class::refresh_widget_images_for_entire_screen(int32_t screen) {
    return refresh_screens("SFEC::refresh_widget_images_for_entire_screen", screen, screen, screen);
}

int screen_format_engine_controller_class::refresh_widget_images_for_entire_study(int32_t screen) {
    static const char name[] = "image_controller_class::refresh_widget_images_for_entire_study";
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    int32_t first = 0, last = 0;
    // The record's range widens the refresh to the screens the study spans: in pairs, a call for
    // screen 1 refreshes 0 and 1.
    record_range(*screen_formats[screen], first, last);
    return refresh_screens(name, screen, first, last);
}

// Each screen is refreshed in a call of its own, and the first failure ends the loop. The extended
// screens are reached by the separate step after it.
int screen_format_engine_controller_class::refresh_all_screens() {
    for (int32_t screen = 0; screen < screen_count(); ++screen)
        if (refresh_widget_images_for_entire_screen(screen) == -1) return -1;
    if (refresh_extended_screens() == -1) {
        norva_log_error() << "SFEC::refresh_all_screens" << k_not_displayed << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_format_engine_controller_class::refresh_extended_screens() {
    static const char name[] = "SFEC::refresh_extended_screens";
    image_controller_class* c = controller();
    if (!c || !c->get_widget_hierarchy()) {
        norva_log_error() << name << k_no_hierarchy << norva_log_eol;
        return -1;
    }
    widget_list cells;
    // No extended cells is the normal case and counts as success; a failed gathering returns 0 in
    // the same way.
    if (c->get_widget_hierarchy()->gather_all_extended_widget_images(cells) != 0 || cells.empty()) return 0;
    if (c->redisplay_screen_image_list(0, cells) == -1) {
        norva_log_error() << name << k_not_displayed << norva_log_eol;
        return -1;
    }
    return 0;
}
