// The display's one image controller: the loaded study trees, the widget
// tree of the screens, the in-process image server with its file-server
// clients, the state map of toolbar and tool states, the user's modality
// hanging-protocol table and the worklist inputs. Its constructor makes the
// program-wide companions (those of higher subsystems through the factory
// table their libraries fill at start-up) and starts the background fetch,
// disabled until a display request enables it.
// Everything runs on the GUI thread but the fetch.
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <vector>
#include <memory>

#include "base/norva_elapsed.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_vector.h"
#include "display/canvas/canvas_resources.h"
#include "display/controller/display_internals.h"
#include "display/controller/format_engine.h"
#include "display/controller/state_map.h"
#include "display/layout/hanging_protocol.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"
#include "display/widgets/widget_screen.h"
#include "imaging/server/ip_image_server.h"
#include "platform/norva_kavro_multiclient.h"
#include "study/background_fetch.h"
#include "study/image_tree.h"
#include "study/query_image_parameters.h"
#include "study/shown_markup_filter.h"
#include "study/study_sorting.h"

class image_controller_class;
class markup_engine_interface_class;
class cursor_line_base_class;

// A companion of a higher subsystem, known here only by its lifetime.
class controller_companion_class : public norva_refable_class {
public:
    virtual ~controller_companion_class() = default;
};
typedef norva_ref_ptr<controller_companion_class> controller_companion_ref;

// The makers the higher libraries register at start-up; a missing one
// leaves its companion null.
struct controller_factories {
    std::function<controller_companion_ref()> display_motion, display_markup, spine_annotation,
        spine_annotate_scout, magnify_controller, geometry, dictation;
    std::function<screen_format_engine_ref()> screen_format_engine;
    // The interactive window level's one object.
    std::function<controller_companion_ref()> window_level;
};
controller_factories& get_controller_factories();

// The program-wide companions and published values the constructor sets.
struct controller_companions {
    controller_companion_ref display_motion, display_markup, spine_annotation, spine_annotate_scout,
        magnify_controller, geometry, dictation;
    screen_format_engine_ref screen_format_engine;
    controller_companion_ref window_level;
    norva_ref_ptr<user_modality_class> user_modality;
    norva_ref_ptr<screen_format_class> screen_formats;
    norva_ref_ptr<canvas_resources_class> canvas_resources;
    norva_ref_ptr<display_internals_loader_class> internals;
    norva_ref_ptr<study_sorting_class> study_sorting;
    norva_ref_ptr<norva_kavro_multiclient_class> kavro_client;
    norva_database_class* database = nullptr;
    int32_t ae_ref = 0;
    // The folder whose DICOMDIR the Vantrel edition reads (beside the
    // program).
    norva_string_class media_folder;
};
controller_companions& get_controller_companions();

// What the controller calls in libraries above it, set at start-up: the
// "First time study viewed" wizards (0 without them), and the main
// window's toolbar behind the button slots of the concrete controller
// (without it they answer 0 and change nothing).
struct controller_hooks {
    std::function<int()> trigger_study_viewed_automation;
    // The "Patient viewed" wizards (0 without them).
    std::function<int()> trigger_patient_viewed_automation;
    std::function<int(int32_t button, int32_t screen, int32_t state)> set_button_state;
    std::function<int(int32_t button, int32_t screen, int32_t* state)> get_button_state;
    std::function<int(int32_t button, int32_t screen, int32_t enabled)> set_button_enabled_state;
    std::function<int(int32_t button, int32_t screen, int32_t shown)> set_button_show_state;
    std::function<int(int32_t button, int32_t screen, int32_t* shown)> get_button_show_state;
    // The main window's toolbars enabled or not (0 without it).
    std::function<int(int32_t enable)> enable_toolbars;
    // The feature's button enabled or greyed on every toolbar, and its
    // state on the main toolbar of a screen's selected study (0 without
    // them).
    std::function<int(int32_t feature, int32_t enabled)> enable_feature_button;
    std::function<int(int32_t screen, int32_t feature, int32_t state)> set_main_toolbar_button_state;
    // A state set while a wizard is being recorded becomes a step (screen
    // -1 for a state of no screen); the wizards set it.
    std::function<int(int32_t key, int32_t screen, int32_t value)> record_state_step;
};
controller_hooks& get_controller_hooks();

// One item of a worklist input: a type ("STUDY", "SERIES") and ref, or a
// study UID in the text.
class worklist_item_class : public norva_refable_class {
public:
    worklist_item_class(const char* text_value, int32_t ref_value) : text(text_value), ref(ref_value) {}
    virtual ~worklist_item_class() = default;
    norva_string_class text;
    int32_t ref;
};
typedef std::list<norva_ref_ptr<worklist_item_class>> worklist_list;

enum { CONTROLLER_SCREENS = 4, SAVED_FORMAT_ENTRIES = 5 };
enum study_mode_enum { STUDY_MODE_ONE_SCREEN = 0, STUDY_MODE_TWO_SCREENS = 1, STUDY_MODE_ALL_SCREENS = 2 };
// The global scope (state 2400): what a click gathers.
enum global_scope_enum { GLOBAL_SCOPE_IMAGE = 0, GLOBAL_SCOPE_SERIES = 1, GLOBAL_SCOPE_STUDY = 2 };
// State keys: the two mode buttons, the per-screen shows, the link series
// mask.
enum {
    STATE_DEMOGRAPHICS_SHOWN = 2011,
    STATE_STUDY_MODE_BUTTON = 2013,
    STATE_SERIES_MODE_BUTTON = 2014,
    STATE_MARKUP_SHOWN = 2024,
    STATE_VIRTUAL_SCREEN = 2097,
    STATE_LINK_SERIES_MASK = 2157,
    STATE_IMPLANTS_SHOWN = 2251,
    STATE_GLOBAL_SCOPE = 2400,
};

class image_controller_class : public norva_refable_class {
public:
    image_controller_class();
    virtual ~image_controller_class();
    image_controller_class(const image_controller_class&) = delete;
    image_controller_class& operator=(const image_controller_class&) = delete;

    virtual int display_image_widgets(int32_t* screen_formats, float max_scale_factor, widget_list& cells,
                                      int32_t unused, int32_t implants_shown, int32_t demographics_shown,
                                      int32_t this_cell_only) = 0;
    // Gives the screen's study group the format; with redisplay the engine
    // shows it, bracketed by the format-change messages. -1 for a format
    // the table has not.
    virtual int change_view_format(int32_t format, int32_t screen, int32_t redisplay, int32_t automatic);
    virtual int cleanup_for_exit();
    // A logout: the display keeps nothing of the patients it held (the
    // hierarchy's patients, the fetch queue, the widget and screen trees,
    // the saved zoom formats, the current patient and study, the undo
    // history, the image server's caches, the engine's views, pins and
    // bookmark). 0.
    virtual int forget_all_patients();
    virtual int clear_display_up();
    // The selected series widgets of the screen's selected study over its
    // group (a link mask other than 0 asks that the link state share a bit
    // with it); and, without a mask, the first series widget of the group
    // whose first cell was cleared.
    virtual int gather_selected_widget_series(int32_t screen, widget_list& out, int32_t link_mask);
    virtual int gather_selected_widget_series(int32_t screen, widget_list& out);
    virtual int gather_summary_widget_series(int32_t screen, widget_list& out);
    // The first of the selected series widgets; -1 (a debug line) when none.
    virtual int get_first_selected_series(int32_t screen, widget_series_ref& out);
    // The display road the signal handlers, the menus and start-up call
    // (study_loading.cpp). The user's profile and modality settings, else
    // the "system" user's, under the user's own name; nothing while the
    // display is up or for the user already set up; 1167 after. 0 or -1.
    virtual int initialize_user();
    // The named study, series or image into the hierarchy and fetched, or
    // for "WL_DISPLAY" and "CD_DISPLAY" the worklist's; 0 for other names.
    // Nothing is shown here; 1163 says the worklist was loaded or a study
    // brought a new patient. 0 or -1.
    virtual int add_to_image_hierarchy(const char* signal_name, int32_t ref, int32_t flush);
    // The patient at the position shown by the engine (the same patient
    // again, without a bookmark and with a widget tree, does nothing),
    // bracketed by 1143 and 1144 (1144 only on success); mode 1 after.
    // A bookmark is the snapshot's navigation state.
    virtual int setup_and_display_new_patient(int32_t position, norva_refable_class* bookmark);
    // A study of the current patient into a study slot, bracketed by 1145
    // and 1146; the study the slot shows already: 0 and no messages.
    virtual int setup_and_display_new_study(int32_t screen, int32_t study_widget, int32_t position, int32_t unused);
    // A study that arrived while the display is up joins its patient's view
    // through the screen format engine (-1 for a study not in the hierarchy).
    virtual int add_new_study(const char* signal_name, int32_t study_ref);
    // The operating (base) mode, the tool the controller returns to, and the
    // current (active) one that mouse input goes to; each change announced
    // (1139: new base, new current, old base, old current). A mode outside
    // 0 to 158, or one the user may not use (permit_mode), is refused with
    // a line and -1, the modes unchanged.
    virtual int set_mode(int32_t mode);
    virtual int set_current_mode(int32_t mode);
    virtual int restore_base_mode();
    virtual int32_t get_current_mode() const { return m_current_mode; }
    virtual int32_t get_base_mode() const { return m_base_mode; }
    // The same under every name the tools use.
    int set_operating_mode(int32_t mode) { return set_mode(mode); }
    int set_base_operating_mode(int32_t mode) { return set_mode(mode); }
    int change_operating_mode(int32_t mode) { return set_mode(mode); }
    int set_current_operating_mode(int32_t mode) { return set_current_mode(mode); }
    int change_active_mode(int32_t mode) { return set_current_mode(mode); }
    int restore_base_operating_mode() { return restore_base_mode(); }
    int return_to_operating_mode() { return restore_base_mode(); }
    int restore_previous_mode() { return restore_base_mode(); }
    int return_to_base_mode() { return restore_base_mode(); }
    int32_t get_current_operating_mode() const { return get_current_mode(); }
    int32_t get_active_mode() const { return get_current_mode(); }
    int32_t get_base_operating_mode() const { return get_base_mode(); }
    int32_t get_operating_mode() const { return get_base_mode(); }
    virtual int release_mode_button(int32_t mode) = 0;
    // Where every start of a mode is checked against the user's rights: 1
    // when the user may use the mode; 0 when not, the refusal logged, the
    // mode's button released and greyed, the modes left as they are.
    int permit_mode(int32_t mode);
    // The mode's button up and greyed on every screen (nothing here).
    virtual int grey_mode_button(int32_t mode) { return 0; }
    virtual int get_global_scope(int32_t* value);
    virtual int set_global_scope(int32_t scope);
    virtual int get_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index, widget_image_ref& out);
    virtual int set_button_state(int32_t button, int32_t screen, int32_t state);
    virtual int get_button_state(int32_t button, int32_t screen, int32_t* state);
    virtual int set_button_enabled_state(int32_t button, int32_t screen, int32_t enabled);
    virtual int set_button_show_state(int32_t button, int32_t screen, int32_t shown);
    virtual int get_button_show_state(int32_t button, int32_t screen, int32_t* shown);
    // Enables (1) or disables (0) the modality toolbars and patient info
    // bars of the main window.
    virtual int enable_toolbars(int32_t enable);
    virtual int get_state(int32_t key, int32_t second, int32_t third, int32_t* value);
    virtual int get_state(int32_t key, int32_t second, int32_t* value);
    virtual int get_state(int32_t key, int32_t* value);
    virtual int set_state(int32_t key, int32_t second, int32_t third, int32_t value);
    virtual int set_state(int32_t key, int32_t second, int32_t value);
    virtual int set_state(int32_t key, int32_t value);
    virtual int set_roi_show_measurement_flags(int32_t screen);
    // The state map under the names the tools use: one key, a key per
    // screen, a toolbar function's toggle on a screen.
    int get_state_value(int32_t key, int32_t* value) { return get_state(key, value); }
    int set_state_value(int32_t key, int32_t value) { return set_state(key, value); }
    int get_screen_state(int32_t key, int32_t screen, int32_t* value) { return get_state(key, screen, value); }
    int set_toggle_state(int32_t function, int32_t screen, int32_t state) { return set_state(function, screen, state); }
    // The wizards' forms: states 2011, 2024 and 2097 on every screen, others
    // once; one screen's state; a screen's view format shown. 0, or the
    // format change's -1.
    int automate_set_state(int32_t key, int32_t value);
    int automate_set_state_on_screen(int32_t key, int32_t value, int32_t screen);
    int automate_view_format(int32_t format, int32_t screen);

    // ---- the tools' glue (controller_glue.cpp)
    // Before a new patient: the standard widget trees go, the cell caches
    // and the undo history are emptied, the bookmark mark and the automatic
    // zoom formats' kept formats and trees are forgotten.
    int clear_for_new_patient();
    // Every cell's canvas of the screens first to last takes text drags (or
    // stops): 0, or -1 (a line) for screens outside the station's.
    int start_all_images_to_accept_drag(int32_t first_screen, int32_t last_screen);
    int end_all_images_to_accept_drag(int32_t first_screen, int32_t last_screen);
    // The first cell of the screen's first study cell; of a study cell.
    int get_top_left_widget_image(int32_t screen, widget_image_ref& out);
    int get_first_widget_image_in_study(const widget_study_ref& study, widget_image_ref& out);
    // The cell of a canvas by its window identifier, with its screen and
    // position; the answer for the last canvas asked is kept.
    int get_widget_image_for_canvas(int32_t canvas_id, int32_t* screen, int32_t* position, widget_image_ref& out) {
        return get_widget_image_by_uid(canvas_id, screen, position, out);
    }
    // The screen whose area holds the point (main-window coordinates); -1
    // outside every screen.
    int get_screen_number_from_point(int32_t x, int32_t y, int32_t& screen);
    // A screen point into the client coordinates of the window the screens'
    // cells lie in (the main window). 0, or -1 without one.
    int screen_point_to_main_window(port::win::POINT& point);
    // The modality value under the cell's canvas point (x, y) and its unit:
    // "OD", "HU" or "OTHER". 0, or -1 off the image or without grey pixels.
    int get_true_pixel_value(int32_t x, int32_t y, const widget_image_ref& cell, int32_t& value,
                             norva_string_class& unit);
    // The link markers off every cell of the study cell, redrawn.
    int clear_link_markers_on_widget_study(const widget_study_ref& study);

    // ---- automatic zoom formats (zoom_formats.cpp)
    // 1 for the automatic formats: 1 true size, 2 full screen, 3 one to one.
    static int is_auto_zoom_format(int32_t format);
    // The screen shows the cell's series and image in the automatic format,
    // the format in force and the screen's tree kept; asked for the format
    // already shown, they restore instead. 0 or -1.
    int zoom_to_true_size_format(int32_t screen, const widget_image_ref& cell);
    int zoom_to_full_screen_format(int32_t screen, const widget_image_ref& cell);
    int zoom_to_one_to_one_format(int32_t screen, const widget_image_ref& cell);
    // The kept format and tree back: with redisplay 1 shown at once (a
    // screen marked by set_study_changed_while_auto_zoomed by showing the
    // current patient again), with 0 only stored for a change that shows
    // next. -1 for a screen in no automatic format.
    int restore_auto_change_to_specified_screen_format(int32_t screen, int32_t redisplay);
    int set_study_changed_while_auto_zoomed(int32_t screen, int32_t value);
    // No screen in an automatic format any more: what they kept is dropped.
    void forget_auto_zoom_formats();

    // ---- the cross-reference cursor (cursor_mode.cpp)
    // Every other shown series of the clicked image's frame of reference
    // pages to its slice nearest the point, and the cells showing that
    // slice get the clicked plane's lines from the line object (the slab's
    // two edges in mode 8, else its centre line); the screens shown again.
    // 0 or -1.
    int perform_cursor_select(int32_t screen, const triplet_class& point, const widget_image_ref& cell,
                              cursor_line_base_class* lines);
    // Caption overlay 2 emptied on every cell of the screen, or of every
    // cell showing the cell's study, and shown again.
    int remove_line_intersection_captions(int32_t screen);
    int remove_line_intersection_captions(const widget_image_ref& cell);

    // ---- the undo and save tools' buttons (save_state_calls.cpp)
    // Through the controller hooks: 0 without them.
    int enable_feature_button(int32_t feature, int32_t enabled);
    int set_main_toolbar_button_state(int32_t screen, int32_t feature, int32_t state);
    // A study changed in one kind of what can be saved: 1198 (ref, kind)
    // sent to the save tracking; the router's answer.
    int update_study_save_state(int32_t study_ref, int32_t kind);

    // ---- image edits (image_edits.cpp)
    // The cell's image (what 0) or its whole series (what 1) out of the
    // study model, the archive and the cache volume, then the screen shown
    // again. The user needs the write right of deleting images on the
    // study, and the only image of a series is refused (-1, a line):
    // deleting the series is the way. Every object and file is checked, and the files
    // moved aside, before the archive's first change: a failure until then
    // leaves study, rows and files alone; one among the archive's changes
    // puts the files back and leaves the study model as it was.
    int delete_selected_images(const widget_image_ref& cell, int32_t what);
    // Two images of one series trade places; an image moves before (after
    // 0) or after (after 1) another of its series. One undo step each,
    // announced (1198: study ref, 50) and shown again; images of two series
    // are refused.
    int swap_images(const image_tree_ref& first, const image_tree_ref& second);
    int insert_image(const image_tree_ref& image, const image_tree_ref& target, int32_t after);

    // ---- current state and screen lookups (controller_queries.cpp)
    int get_study(int32_t screen, int32_t study_number, study_tree_ref& out);
    int get_current_patient(patient_tree_ref& out);
    void reset_current_patient_position() { m_current_patient_position = 0; }
    int get_present_modality(int32_t screen, int32_t study_number, norva_string_class& out);
    int get_present_body_part(int32_t screen, int32_t study_number, norva_string_class& out);
    int get_user_id(norva_string_class& out) const {
        out = m_user_id;
        return 0;
    }
    int32_t get_number_of_patients() const;
    int32_t get_number_of_studies();
    int get_first_patient(patient_tree_ref& out);
    int32_t get_current_patient_position() const { return m_current_patient_position; }
    int32_t get_current_study_position() const { return m_current_study_position; }
    int get_current_screen_format(int32_t screen, int32_t& format);
    int set_current_screen_format(int32_t screen, int32_t format);
    int get_base_screen_for_screen(int32_t screen, int32_t& base, int32_t& offset) const;
    int get_screen_range_for_screen(int32_t screen, int32_t& first, int32_t& last) const;
    int get_number_of_studies_per_screen(int32_t screen, int32_t& count);
    int get_screen_widget_by_val(widget_screen_ref& out, int32_t screen, int32_t format);
    int find_scout_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* study, widget_image_ref& out);
    int find_magnify_glass_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* study, widget_image_ref& out);
    // A magnifying glass's screen format: one a closed glass freed, else the
    // top node's next extended format; none at or past 200 (screen x 200 +
    // format keys would collide). 0, or -1 (logged).
    int allocate_magnify_glass_format(int32_t& format);
    // A closed glass's format, free for the next glass.
    void release_magnify_glass_format(int32_t format);
    const std::vector<int32_t>& get_magnify_glass_formats() const { return m_magnify_glass_formats; }
    // The number of the latest glass made.
    void set_magnify_glass_number(int32_t number) { m_magnify_glass_count = number; }
    int32_t get_magnify_glass_number() const { return m_magnify_glass_count; }
    int get_current_widget_image_by_cursor_position(int32_t screen, int32_t x, int32_t y, widget_image_ref& out);
    int get_image_area(int32_t screen, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
    // The check every tool runs on a cell before it acts on it.
    int verify_widget_image(int32_t screen, widget_image_ref cell);
    int lookup_series_description(series_tree_ref series, norva_string_class& text);
    int redisplay_screen_image_list(int32_t screen, widget_list& cells);
    // The sharpening level on every image the global scope gathers with the
    // cell (the cell's image alone when none), as one undo step, and those
    // cells shown again: 0, or -1 (logged) when there is nothing to sharpen.
    int toggle_sharpen_algorithm_on_image(widget_image_ref cell, image_tree_ref image, int32_t level);
    int set_roi_show_measurement_flags_for_image(widget_image_ref cell);
    // The exports' name for it.
    int set_widget_roi_show_measurement_flags(widget_image_ref cell) {
        return set_roi_show_measurement_flags_for_image(cell);
    }
    int get_shown_markup_filter(int32_t screen, norva_ref_ptr<shown_markup_filter_base_class>& filter);
    // The study group of the screen shown again by the engine (the cells
    // filter their markup anew): 0, or -1 (logged).
    int refresh_widget_images_for_entire_study(int32_t screen);
    // The markup engine's calls: the caption just drawn copied to every
    // image of the cell's series or study, markup then shown on every
    // screen; the user's canned texts of a modality loaded. 0, or -1.
    int apply_current_caption_to_series(markup_engine_interface_class* markup, int32_t screen, widget_image_ref cell,
                                        int32_t screen_format);
    int apply_current_caption_to_study(markup_engine_interface_class* markup, int32_t screen, widget_image_ref cell,
                                       int32_t screen_format);
    int set_annotate_list(int32_t screen, const norva_string_class& modality);
    int show_copied_markup(const char* name);
    // The selected study widget of a screen, and its study.
    int get_currently_selected_study(int32_t screen, widget_study_ref& out);
    int get_selected_study_tree_for_screen(int32_t screen, study_tree_ref& out);
    // The slot number is stored whatever happens; the result is the
    // widget's look-up.
    int get_currently_selected_study_position(int32_t screen, int32_t& slot);
    // A new selection moves the current patient's start to the slot and is
    // announced (1176, after marker 1124); the same one does nothing.
    int set_currently_selected_study(int32_t screen, int32_t slot);
    // The first screen selecting the study of that ref: always 0.
    int find_screen_of_selected_study(int32_t study_ref, int32_t& found, int32_t& screen, int32_t& slot);
    // The stored number alone, as a screen's display starts.
    void set_selected_study_number(int32_t screen, int32_t slot) {
        if (screen >= 0 && screen < CONTROLLER_SCREENS) selected_study[screen] = slot;
    }

    // ---- study and series modes (controller_modes.cpp)
    int set_study_mode(int32_t mode);
    int set_series_mode(int32_t screen, int32_t mode);
    // -1 for a screen outside 0 to 3.
    int32_t get_series_mode_of_screen(int32_t screen) const {
        return screen >= 0 && screen < CONTROLLER_SCREENS ? m_series_mode[screen] : -1;
    }
    int set_study_mode_widget(int32_t mode);
    int set_series_mode_widget(int32_t screen, int32_t mode);
    int automate_study_mode(int32_t mode);
    int automate_series_mode(int32_t screen, int32_t mode);
    int automate_set_scope(int32_t scope);
    int set_state_for_all_screens(int32_t key, int32_t value);
    int set_screen_state(int32_t key, int32_t value, int32_t screen);
    // Every screen of a study group takes the format of the group's first.
    int adjust_screen_formats_for_study_mode();
    // The screens the study mode groups with a screen: base to end
    // (exclusive), clipped to the station's; -1 after a line under name.
    int screen_group(const char* name, int32_t screen, int32_t& base, int32_t& end) const;

    // ---- series descriptions (series_descriptions.cpp)
    int generate_series_description(series_tree_ref series, norva_string_class& text);
    int generate_series_description_for_XA(series_tree_ref series, norva_string_class& text);
    // The text a series is listed by (the status bar, the series tray): an
    // MR series' generated description when generate_mr is 1 and it gives
    // one, else own (the image's series description); an XA series' own
    // text followed by its angulation. A failed generation keeps own, with
    // a line under name.
    void shown_series_description(const char* name, const series_tree_ref& series, const char* own,
                                  int32_t generate_mr, norva_string_class& out);

    // ---- gathers (controller_gathers.cpp): each appends to the caller's
    // list, which keeps what was appended before a failure.
    int gather_all_selected_widget_images(int32_t screen, widget_list& out);
    int gather_all_widget_images(int32_t screen, widget_list& out, int32_t include_empty);
    int gather_all_selected_images(int32_t screen, series_image_list& out);
    // What a click on the cell means under the global scope: cells, or the
    // images behind them.
    int gather_screen_images_given_image(int32_t screen, widget_image_ref cell, widget_list& out, int32_t link_mask);
    int gather_screen_images_given_image(int32_t screen, widget_image_ref cell, series_image_list& out,
                                         int32_t link_mask);
    int gather_all_images_in_study(widget_image_ref cell, series_image_list& out);
    int gather_all_screen_images_in_study(widget_image_ref cell, widget_list& out);
    int gather_all_screen_images_in_study(study_tree_ref study, widget_list& out);
    int gather_all_series(int32_t screen, std::vector<series_tree_ref>& out);
    int gather_selected_series(int32_t screen, std::vector<series_tree_ref>& out);
    int gather_widget_series(int32_t screen, widget_image_ref cell, widget_list& out);
    int gather_all_widget_series(int32_t screen, widget_list& out);
    int gather_widget_studies_for_screen(int32_t screen, widget_list& out);
    int gather_all_widget_studies(widget_list& out, int32_t any_study, int32_t include_overflow);
    int gather_overflow_widget_images(int32_t screen, widget_series_ref series, widget_list& out);
    // The series widget that stands on the base screen for one on an
    // overflow screen; others are left as they are.
    int gather_non_overflow_widget_series(widget_image_ref cell, widget_series_ref& holder);
    int gather_non_overflow_widget_series(widget_series_ref& holder);
    int gather_widget_series_for_all_studies(widget_list& out, int32_t selected_only, int32_t include_overflow);
    int gather_widget_series_in_study(widget_image_ref cell, widget_list& out, int32_t selected_only,
                                      int32_t include_overflow);
    int gather_widget_series_in_study(widget_study_ref study, widget_list& out, int32_t selected_only,
                                      int32_t include_overflow);
    int gather_ancestors(widget_image_ref cell, widget_series_ref& series_widget, widget_study_ref& study_widget,
                         image_tree_ref& image, series_tree_ref& series, study_tree_ref& study);
    // Every cell on the screen, or on all screens (-1), showing the image.
    int gather_widget_image_by_image_tree(image_tree_ref image, widget_list& out, int32_t screen);
    int gather_all_related_widget_studies(widget_study_ref study, widget_list& out);

    // Screens in a study group: 1, 2 or the station's; -1 for another mode.
    int get_number_of_overflow_screens();
    int get_study_ref_from_image(const image_tree_ref& image, long& study_ref);
    // The study of that ref among the loaded patients; -1 when none.
    int get_study_by_ref(long study_ref, study_tree_ref& out);

    // ---- removal from the worklist (worklist_removal.cpp)
    // The loaded study of that ref leaves its patient and the display (the
    // current patient shown again); its patient with it when it was the
    // last. -1 when no loaded study has the ref (already removed, for
    // instance with another study of its patient). unused is 0.
    int remove_study(long study_ref, int32_t unused);
    // The patient leaves the hierarchy and the engine's views; when it was
    // current the next patient (else the one before) is shown, and with
    // none left the current position is -1. 0, or -1 for a patient not
    // loaded.
    int delete_patient_from_worklist(const patient_tree_ref& patient);
    // The worklist told the study is done ("REMOVE_FROM_WORKLIST" with its
    // ref): 0 or -1 (logged).
    int send_study_removal_signal(long study_ref);
    // The localizers of the images' series (mode 1: each once, in the
    // images' order) into out, emptied first: 0.
    int find_matching_scouts_for_images(const series_image_list& images, series_image_list& out, int32_t mode);

    // The trees; replacing or releasing one empties the cell cache, since
    // cell identifiers repeat. A new image hierarchy shows no patient yet:
    // the current patient position is -1 and the widget trees are released.
    const base_tree_ref& get_image_hierarchy() const { return m_image_hierarchy; }
    void set_image_hierarchy(const base_tree_ref& top);
    const widget_topnode_ref& get_widget_hierarchy() const { return m_widget_hierarchy; }
    void set_widget_hierarchy(const widget_topnode_ref& top);
    int set_screen_tree(int32_t screen, const widget_base_ref& tree);
    int get_screen_tree(int32_t screen, widget_base_ref& out) const;

    Hanging_protocol& get_hanging_protocol_table() { return m_hanging_protocol; }
    state_map_class* get_state_map() const { return m_state_map.get(); }
    ip_image_server_class& get_image_server() { return m_image_server; }
    const norva_string_class& get_user_id() const { return m_user_id; }
    // Also the user the views look hanging protocols up for.
    void set_user_id(const char* user);
    int32_t get_display_up() const { return m_display_up; }
    void set_display_up(int32_t up) { m_display_up = up; }
    int32_t get_study_mode() const { return m_study_mode; }
    // The modes as the engine chose them for a patient, stored alone; the
    // mode widgets are set apart.
    void store_study_mode(int32_t mode) {
        if (mode >= 0 && mode <= 2) m_study_mode = mode;
    }
    void store_series_mode(int32_t screen, int32_t mode) {
        if (screen >= 0 && screen < CONTROLLER_SCREENS) m_series_mode[screen] = mode;
    }
    // Set when a bookmark of the current patient was saved.
    int32_t get_bookmark_saved() const { return m_bookmark_saved; }
    void set_bookmark_saved(int32_t saved) { m_bookmark_saved = saved; }
    // The display parameters of the logged-in user: made on first use for
    // the station, its user given and its presets read, then kept.
    query_image_parameters_class* get_query_image_parameters();
    // The current screen format of each screen (distinct), then the others
    // of the table: where an image's cell may be shown.
    void get_screen_formats_current_first(std::vector<int32_t>& out) const;
    // Appends the item to the database worklist the next display request
    // reads: 0, or -1 (a debug line) for no item.
    int add_database_worklist(const norva_ref_ptr<worklist_item_class>& item);
    // A study UID for the media worklist: 0, or -1 (a debug line) for none.
    int add_database_worklist(const char* study_uid);
    void clear_database_worklist() { m_database_worklist.clear(); }
    void clear_nondatabase_worklist() { m_nondatabase_worklist.clear(); }

    // ---- showing a study (study_loading.cpp)
    // The worklist's patients and studies into the hierarchy: the first
    // patient's studies fetched at once, the later ones queued on the
    // background fetch (all fetched at once in the Vantrel edition). 0 or -1.
    int add_by_worklist(worklist_list& items);
    // The studies of the UIDs from the DICOMDIR of the media folder.
    int add_by_dicomdir_on_cd(worklist_list& items);
    int add_by_dicomdir_on_cd(const std::vector<norva_string_class>& study_uids);
    // The patient's studies still empty fetched in the foreground: 0 or -1.
    int check_patient_for_completeness();
    int check_patient_for_completeness(int32_t position);
    // With the profile's encode setting, each patient's birth date becomes
    // "PATIENT" and its ID (the name is left alone): 0 or -1.
    int encode_patient_names();

    // ---- saves of a study and tab stops (study_saves.cpp); each releases
    // the study reference it was given.
    int save_summary_series(int32_t unused, study_tree_ref study);
    int save_hidden_images(int32_t unused, study_tree_ref study);
    int save_tabstops(int32_t unused, study_tree_ref study);
    // Multi-frame series keep no tab stops (0, nothing changed); otherwise
    // the mark flips, is shown and announced (1198: study ref, 66).
    int toggle_tabstop_for_image(int32_t screen, widget_image_ref cell);
    // Whether the screen group's selected series show a tab stop (logged;
    // no button is set): 0, or -1.
    int determine_tabstop_activity_setting(int32_t screen);
    // The answer of the last determine_tabstop_activity_setting.
    int32_t get_tabstops_active() const { return m_tabstops_active; }
    worklist_list& get_database_worklist() { return m_database_worklist; }
    worklist_list& get_nondatabase_worklist() { return m_nondatabase_worklist; }
    background_fetch_class* get_background_fetch() const { return m_background_fetch.get(); }

protected:
    // The widget tree's answer for a cell identifier (the cache asks it).
    virtual int find_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index, widget_image_ref& out);
    // Sends an internal message with its integers through the router.
    int send_words(uint32_t message, std::initializer_list<int32_t> words);
    void clear_uid_cache();
    // The engine shows each study group again: 0, or -1 after a line under
    // name.
    int redisplay_all_screens(const char* name);
    // Moves images of one series (image and other, else -1 and a line) as
    // one undo step, announced and shown again.
    int reorder_series(const char* name, const image_tree_ref& image, const image_tree_ref& other,
                       const std::function<int(series_tree_class&)>& move);
    // The screen into an automatic format, or back when it shows it.
    int zoom_to_auto_format(const char* name, int32_t format, int32_t screen, const widget_image_ref& cell);
    // The engine, or null after a line under name.
    screen_format_engine_base_class* engine(const char* name) const;
    // Each screen of the screen's group with its current format into
    // visit(screen, format), logged under name; -1 when the group cannot be
    // had or a visit fails.
    template <class Visit>
    int each_group_screen(const char* name, int32_t screen, Visit visit);
    // Each screen's first study cell of the group into visit(study cell), as
    // each_group_screen; a screen without one is a failure.
    template <class Visit>
    int each_group_study(const char* name, int32_t screen, Visit visit);

    base_tree_ref m_image_hierarchy;
    norva_string_class m_user_id;
    norva_ref_ptr<background_fetch_class> m_background_fetch;
    int32_t m_current_screen_format[CONTROLLER_SCREENS];
    int32_t m_current_patient_position = -1;
    int32_t m_display_up = 0;
    int32_t m_magnify_glass_count = 0;
    // The formats the open glasses hold, and those closed glasses freed.
    std::vector<int32_t> m_magnify_glass_formats;
    std::vector<int32_t> m_free_glass_formats;
    int32_t m_bookmark_saved = 0;
    int32_t m_study_mode = 0;
    int32_t m_series_mode[CONTROLLER_SCREENS];
    widget_topnode_ref m_widget_hierarchy;
    // Start and stop of the elapsed-time lines.
    norva_timer m_timer = {};
    int32_t m_base_mode = 1;
    int32_t m_current_mode = 1;
    ip_image_server_class m_image_server;
    norva_ref_ptr<norva_kavro_multiclient_class> m_kavro_client;
    norva_ref_ptr<norva_kavro_multiclient_class> m_background_clients[2];
    int32_t m_uid_cache_key = -1, m_uid_cache_screen = -1, m_uid_cache_index = -1, m_uid_cache_result = -1;
    widget_image_ref m_uid_cache_widget;
    int32_t m_current_study_position = -1;
    // Four arrays, each with an entry per screen and one more: the format
    // before an automatic zoom, the automatic format in force (0 none), the
    // study-changed mark; the widget tree before in the first of the
    // widget arrays.
    int32_t m_saved_format_state[4][SAVED_FORMAT_ENTRIES] = {};
    widget_base_ref m_saved_format_widgets[4][SAVED_FORMAT_ENTRIES];
    Hanging_protocol m_hanging_protocol;
    norva_ref_ptr<state_map_class> m_state_map;
    widget_base_ref m_screen_tree[CONTROLLER_SCREENS];
    worklist_list m_database_worklist;
    worklist_list m_nondatabase_worklist;
    // The selected study slot of each screen.
    int32_t selected_study[CONTROLLER_SCREENS] = {};
    norva_ref_ptr<query_image_parameters_class> m_query_image_parameters;
    // What the study model's presentation set-up asks of the controller.
    std::unique_ptr<study_presentation_host> m_presentation_host;
    int32_t m_tabstops_active = 0;
};

// The leading decimal integer of a text, held to 32 bits: false when the
// text does not begin with one.
bool controller_leading_integer(const char* text, int32_t& out);
// The angulation of two positioner angle texts, truncated to whole degrees
// (": RAO 30: CRA 20"): 0, or -1 with out unchanged when either text is
// empty or does not begin with a number.
int describe_xa_angulation(const char* primary, const char* secondary, norva_string_class& out);

// The database the controller works on: its companions', else the
// station's.
norva_database_class* controller_database();

// The Vantrel edition's user for a monitor width.
const char* vantrel_user_for_width(int32_t width);

// The program's one controller, set by the application at start-up.
image_controller_class*& the_image_controller();

// The rights the study model's writes ask of the logged-in user, through
// the shell's write rights; a controller puts them in the study services.
study_rights& controller_study_rights();
