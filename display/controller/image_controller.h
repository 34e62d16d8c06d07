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
#include <memory>

#include "base/norva_elapsed.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/controller/display_internals.h"
#include "display/controller/state_map.h"
#include "display/layout/hanging_protocol.h"
#include "display/layout/screen_format.h"
#include "display/widgets/canvas_resources.h"
#include "display/widgets/widget_screen.h"
#include "imaging/server/ip_image_server.h"
#include "platform/norva_kavro_multiclient.h"
#include "study/background_fetch.h"
#include "study/image_tree.h"
#include "study/query_image_parameters.h"
#include "study/study_sorting.h"
#include "tools/toolbars/user_modality.h"

class image_controller_class;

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
        spine_annotate_scout, magnify_controller, geometry, dictation, screen_format_engine;
};
controller_factories& get_controller_factories();

// The program-wide companions and published values the constructor sets.
struct controller_companions {
    controller_companion_ref display_motion, display_markup, spine_annotation, spine_annotate_scout,
        magnify_controller, geometry, dictation, screen_format_engine;
    norva_ref_ptr<user_modality_class> user_modality;
    norva_ref_ptr<screen_format_class> screen_formats;
    norva_ref_ptr<canvas_resources_class> canvas_resources;
    norva_ref_ptr<display_internals_loader_class> internals;
    norva_ref_ptr<study_sorting_class> study_sorting;
    norva_ref_ptr<norva_kavro_multiclient_class> kavro_client;
    norva_database_class* database = nullptr;
    int32_t ae_ref = 0;
};
controller_companions& get_controller_companions();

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

class image_controller_class : public norva_refable_class {
public:
    image_controller_class();
    virtual ~image_controller_class();
    image_controller_class(const image_controller_class&) = delete;
    image_controller_class& operator=(const image_controller_class&) = delete;

    virtual int display_image_widgets(int32_t* screen_formats, float max_scale_factor, widget_list& cells,
                                      int32_t unused, int32_t implants_shown, int32_t demographics_shown,
                                      int32_t this_cell_only) = 0;
    virtual int cleanup_for_exit();
    virtual int clear_display_up();
    // The display road the signal handlers, the menus and start-up call:
    // the user's profile, the named objects into the hierarchy, a patient
    // and a study of the current patient shown. Here each refuses (-1, one
    // line); the display's own classes do the work.
    virtual int initialize_user();
    virtual int add_to_image_hierarchy(const char* signal_name, int32_t ref, int32_t flush);
    virtual int setup_and_display_new_patient(int32_t position, norva_refable_class* bookmark);
    virtual int setup_and_display_new_study(int32_t screen, int32_t study_widget, int32_t position, int32_t unused);
    virtual int set_mode(int32_t mode);
    virtual int set_current_mode(int32_t mode);
    virtual int restore_base_mode();
    virtual int32_t get_current_mode() const { return m_current_mode; }
    virtual int32_t get_base_mode() const { return m_base_mode; }
    virtual int release_mode_button(int32_t mode) = 0;
    virtual int get_global_scope(int32_t* value);
    virtual int set_global_scope(int32_t scope);
    virtual int get_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index, widget_image_ref& out);
    virtual int set_button_state(int32_t button, int32_t screen, int32_t state);
    virtual int get_button_state(int32_t button, int32_t screen, int32_t* state);
    virtual int set_button_enabled_state(int32_t button, int32_t screen, int32_t enabled);
    virtual int set_button_show_state(int32_t button, int32_t screen, int32_t shown);
    virtual int get_button_show_state(int32_t button, int32_t screen, int32_t* shown);
    virtual int set_toolbars_enabled(int32_t enable);
    virtual int get_state(int32_t key, int32_t second, int32_t third, int32_t* value);
    virtual int get_state(int32_t key, int32_t second, int32_t* value);
    virtual int get_state(int32_t key, int32_t* value);
    virtual int set_state(int32_t key, int32_t second, int32_t third, int32_t value);
    virtual int set_state(int32_t key, int32_t second, int32_t value);
    virtual int set_state(int32_t key, int32_t value);

    // Screens in a study group: 1, 2 or the station's; -1 for another mode.
    int get_number_of_overflow_screens();
    int get_study_ref_from_image(const image_tree_ref& image, long& study_ref);
    // The study of that ref among the loaded patients; -1 when none.
    int get_study_by_ref(long study_ref, study_tree_ref& out);

    // The trees; replacing or releasing one empties the cell cache, since
    // cell identifiers repeat.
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
    void set_study_mode(int32_t mode) { m_study_mode = mode; }
    // The display parameters of the logged-in user: made on first use for
    // the station, its user given and its presets read, then kept.
    query_image_parameters_class* get_query_image_parameters();
    // The current screen format of each screen (distinct), then the others
    // of the table: where an image's cell may be shown.
    void get_screen_formats_current_first(std::vector<int32_t>& out) const;
    // Appends the item to the database worklist the next display request
    // reads: 0, or -1 (a debug line) for no item.
    int add_database_worklist(const norva_ref_ptr<worklist_item_class>& item);
    worklist_list& get_database_worklist() { return m_database_worklist; }
    worklist_list& get_nondatabase_worklist() { return m_nondatabase_worklist; }
    background_fetch_class* get_background_fetch() const { return m_background_fetch.get(); }

protected:
    // The widget tree's answer for a cell identifier (the cache asks it).
    virtual int find_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index, widget_image_ref& out);
    // Sends an internal message with its integers through the router.
    int send_words(uint32_t message, std::initializer_list<int32_t> words);
    void clear_uid_cache();

    base_tree_ref m_image_hierarchy;
    norva_string_class m_user_id;
    norva_ref_ptr<background_fetch_class> m_background_fetch;
    int32_t m_current_screen_format[CONTROLLER_SCREENS];
    int32_t m_current_patient_position = -1;
    int32_t m_display_up = 0;
    int32_t m_magnify_glass_count = 0;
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
    // Four arrays, each with an entry per screen and one more.
    int32_t m_saved_format_state[4][SAVED_FORMAT_ENTRIES] = {};
    widget_base_ref m_saved_format_widgets[4][SAVED_FORMAT_ENTRIES];
    Hanging_protocol m_hanging_protocol;
    norva_ref_ptr<state_map_class> m_state_map;
    widget_base_ref m_screen_tree[CONTROLLER_SCREENS];
    worklist_list m_database_worklist;
    worklist_list m_nondatabase_worklist;
    norva_ref_ptr<query_image_parameters_class> m_query_image_parameters;
    // What the study model's presentation set-up asks of the controller.
    std::unique_ptr<study_presentation_host> m_presentation_host;
};

// The program's one controller, set by the application at start-up.
image_controller_class*& the_image_controller();
