// bring define BOOL as a macro.
#include "display/controller/image_controller.h"

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/controller/snapshots.h"
#include "display/views/view_controllers.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/shell_messages.h"
#include "study/patient_tree.h"
#include "study/topnode_tree.h"

namespace {
const char k_ctor[] = "image_controller_class::image_controller_class";

// Single keys and their defaults, then the per-screen keys (screen as the
// second key, for screens 0 to the station's count inclusive).
const int32_t k_single_states[][2] = {{2002, 1}, {2013, 0}, {2091, 0}, {2157, 0}, {2164, 0}, {2180, 0},
                                      {2181, 0}, {2194, 2}, {2205, 0}, {2226, 0}, {2243, 0}, {2244, 0},
                                      {2251, 0}, {2268, 0}, {2400, 1}, {2450, 1}};
const int32_t k_screen_states[][2] = {{2011, 0}, {2012, 0}, {2014, 0}, {2024, 1},
                                      {2097, 0}, {2169, 0}, {2287, 0}};

// A companion from its factory; without one, a debug line.
template <class Ref>
Ref make_companion(const char* declaring, const std::function<Ref()>& f) {
    norva_log_debug() << k_ctor << declaring << norva_log_eol;
    // Calling an empty std::function throws, so a factory that was not registered is caught here.
    // The caller then gets an empty reference and construction continues without that companion.
    if (!f) {
        norva_log_debug() << k_ctor << ": no maker registered," << declaring << norva_log_eol;
        return Ref();
    }
    return f();
}
}  // namespace

// The study model's view of the controller for image presentation set-ups.
class controller_presentation_host : public study_presentation_host {
public:
    // Keeps a plain reference to the controller. That holds because the controller owns this host
    // through m_presentation_host and withdraws it from the study services in its destructor.
    explicit controller_presentation_host(image_controller_class& controller) : controller_(controller) {}
    query_image_parameters_class* get_query_image_parameters() override {
        return controller_.get_query_image_parameters();
    }
    ip_image_server_class* get_image_server() override { return &controller_.get_image_server(); }
    void get_screen_formats(std::vector<int32_t>& out) override { controller_.get_screen_formats_current_first(out); }
    int apply_presets(const char* modality, const char* body_part) override {
        user_modality_class* settings = get_controller_companions().user_modality.get();
        // Without user settings there are no presets to apply, and the study model gets -1.
        if (!settings) return -1;
        return settings->apply_presets(norva_string_class(modality), norva_string_class(body_part));
    }

private:
    image_controller_class& controller_;
};

// Built on the first call. Factories have to be registered before the controller is constructed,
// because its constructor reads each of them once and does not come back for late ones.
controller_factories& get_controller_factories() {
    static controller_factories factories;
    return factories;
}

// Kept outside the controller, so code that has no controller at hand can still reach the shared
// objects. The controller's constructor fills them in, so before that callers must expect empty
// references.
controller_companions& get_controller_companions() {
    static controller_companions companions;
    return companions;
}

// Until the controller's constructor has stored a database in the companions, the station's own is
// used, which is also where the constructor takes it from.
norva_database_class* controller_database() {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// Returns a reference to the pointer, so the same call both reads and sets it. It is null until
// someone assigns it, and the constructor does not do so; callers have to test it.
image_controller_class*& the_image_controller() {
    static image_controller_class* controller = nullptr;
    return controller;
}

// Builds in order of need: the dictionary and archive clients, the background readers, the
// companions, the background fetch, the state defaults and the screen formats. Only at the end are
// the view and study services given pointers to the results. Failures on the way are logged and
// construction goes on.
image_controller_class::image_controller_class() : m_image_server(45000000, 50, 0, 1, 1, 2, 2) {
    for (int32_t s = 0; s < CONTROLLER_SCREENS; ++s) m_current_screen_format[s] = m_series_mode[s] = 0;

    norva_log_debug() << k_ctor << ": Declaring image_hier" << norva_log_eol;
    m_image_hierarchy = new topnode_tree_class("R");
    m_widget_hierarchy.release();

    // The dictionary is read only when no attribute is known yet, shown by a negative maximum
    // reference, and only when the station has a database.
    display_station_class& station = get_display_station();
    // Every study read maps its rows through the object store's dictionary.
    if (qdz_max_attribute_ref() < 0 && station.database() && qdz_initialize_attribute_list(station.database()) != 0)
        norva_log_error() << k_ctor << ": could not load the object store's dictionary" << norva_log_eol;
    controller_companions& c = get_controller_companions();
    int32_t ae_ref = 0;
    station.site().get_ae_ref(ae_ref);
    norva_log_debug() << k_ctor << ": Declaring kavro_client" << norva_log_eol;
    m_kavro_client = new norva_kavro_multiclient_class(station.database(), ae_ref);
    c.kavro_client = m_kavro_client;
    c.database = station.database();
    c.ae_ref = ae_ref;
    norva_log_debug() << k_ctor << ": image_server.set_kavro_client" << norva_log_eol;
    m_image_server.set_kavro_client(m_kavro_client.get());
    // Each of the two background readers gets a client of its own, apart from the one the image
    // server uses directly. The array carries plain pointers for the call; m_background_clients
    // keeps the clients alive. The count passed below must match the array's length.
    norva_file_opener_class* readers[2];
    for (int i = 0; i < 2; ++i) {
        m_background_clients[i] = new norva_kavro_multiclient_class(station.database(), ae_ref);
        readers[i] = m_background_clients[i].get();
    }
    m_image_server.start_background_readers(2, readers);

    m_study_mode = 0;
    for (widget_base_ref& tree : m_screen_tree) tree.release();

    // These companions come from registered factories and may be empty afterwards. The user
    // settings are made directly between them, so they exist whatever was registered.
    controller_factories& f = get_controller_factories();
    c.display_motion = make_companion(": Declaring display_motion", f.display_motion);
    c.display_markup = make_companion(": Declaring display_markup", f.display_markup);
    c.spine_annotation = make_companion(": Declaring spine_annotation", f.spine_annotation);
    c.spine_annotate_scout = make_companion(": Declaring spine annotate scout", f.spine_annotate_scout);
    norva_log_debug() << k_ctor << ": Declaring user_modality: " << norva_log_eol;
    c.user_modality = new user_modality_class;
    c.magnify_controller = make_companion(": Declaring magnify controller", f.magnify_controller);
    c.geometry = make_companion(": Declaring geometry class", f.geometry);
    c.dictation = make_companion(": Declaring dictation class", f.dictation);
    c.window_level = make_companion(": Declaring window level", f.window_level);

    norva_log_debug() << k_ctor << ": Starting background " << norva_log_eol;
    // Started without a grouping list. set_image_hierarchy supplies the list and sets the fetch
    // going again when a new patient tree arrives.
    m_background_fetch = new background_fetch_class(station.database());
    m_background_fetch->start();

    m_state_map = new state_map_class;
    for (const auto& s : k_single_states) m_state_map->set_state(s[0], s[1]);
    // The upper bound is inclusive: a station with 2 screens gets entries for screens 0, 1 and 2,
    // which makes 21 entries for the seven per-screen keys.
    const int32_t screens = station.screen_count();
    for (const auto& s : k_screen_states)
        for (int32_t screen = 0; screen <= screens; ++screen) m_state_map->set_state(s[0], screen, s[1]);

    m_display_up = 0;
    c.screen_format_engine = make_companion(": Declaring screen format engine", f.screen_format_engine);
    c.screen_formats = new screen_format_class;
    if (c.screen_formats->read_all_screen_formats_from_database(station.database()) != 0)
        norva_log_error() << k_ctor << ":unable to read all screen formats from database" << norva_log_eol;
    // The one table of the station: the extended screens and the users'
    // formats read it too.
    set_station_screen_formats(c.screen_formats.get());

    forget_auto_zoom_formats();

    c.canvas_resources = new canvas_resources_class;
    set_shared_canvas_resources(c.canvas_resources);
    c.internals = new display_internals_loader_class;
    c.study_sorting = new study_sorting_class;
    c.study_sorting->load_sort_rules(station.database());

    m_nondatabase_worklist.clear();
    m_database_worklist.clear();
    m_magnify_glass_count = 0;
    m_bookmark_saved = 0;

    // What the views read of the controller.
    view_services& views = get_view_services();
    // Points at a member of this object, so the destructor has to take the pointer back.
    views.hanging_table = &m_hanging_protocol;
    views.database = station.database();
    // Holds the name as it is now; set_user_id assigns it again whenever the user changes.
    views.user_id = m_user_id;
    views.user_modality = c.user_modality.get();

    // What the study model's image set-ups read through the controller.
    m_presentation_host.reset(new controller_presentation_host(*this));
    // These are mostly plain pointers to objects owned by the controller, the companions or the
    // station. The host must exist before it is published here, and the destructor uses that same
    // pointer to tell whether the services are still this controller's.
    study_services& study = study_get_services();
    study.presentation = m_presentation_host.get();
    study.database = station.database();
    study.local_ae_ref = ae_ref;
    study.file_opener = m_kavro_client.get();
    study.sorting = c.study_sorting.get();
    study.rights = &controller_study_rights();
}

// The user name is kept in several places, and they must change together. The query parameters are
// updated only if they exist already; otherwise get_query_image_parameters gives them the stored
// name when it makes them, so either order ends with the right user.
void image_controller_class::set_user_id(const char* user) {
    m_user_id = user;
    get_view_services().user_id = m_user_id;
    study_get_services().current_user = m_user_id;
    if (m_query_image_parameters) m_query_image_parameters->set_user_name(m_user_id.c_str());
}

query_image_parameters_class* image_controller_class::get_query_image_parameters() {
    // Made on first use and kept afterwards, with the presets refreshed just this once. If the
    // user name cannot be set, that is logged and the object is still returned, so the result is
    // not null.
    if (!m_query_image_parameters) {
        controller_companions& c = get_controller_companions();
        m_query_image_parameters = new query_image_parameters_class(c.database, c.ae_ref);
        if (m_query_image_parameters->set_user_name(m_user_id.c_str()) != 0)
            norva_log_error() << "image_controller_class::get_query_image_parameters"
                              << ": could not set user name for query image parameters object" << norva_log_eol;
        m_query_image_parameters->refresh_presets(0);
    }
    return m_query_image_parameters.get();
}

// Lists each format once, those on the screens first in screen order, then the rest of the table.
// With screens holding 5, 0 and 5 and a table of 0, 5 and 9, the result is 5, 0, 9. A screen still
// at its initial 0 contributes that 0 as well.
void image_controller_class::get_screen_formats_current_first(std::vector<int32_t>& out) const {
    out.clear();
    auto add = [&out](int32_t format) {
        for (int32_t f : out)
            if (f == format) return;
        out.push_back(format);
    };
    for (int32_t format : m_current_screen_format) add(format);
    const norva_ref_ptr<screen_format_class>& table = get_controller_companions().screen_formats;
    // Without a table the list holds just the screens' current formats.
    if (!table) return;
    norva_iterator_class it(table->formats);
    while (it.next()) add(norva_ref_list_element<screen_format_entry>(it.node())->format_index);
}

// Takes back the shared pointers first, then ends the fetch thread, and only then lets go of the
// widgets and the studies. Releasing the trees earlier would leave the thread or the services
// pointing at objects that are gone.
image_controller_class::~image_controller_class() {
    norva_log_debug() << "~image_controller_class(): destructing" << norva_log_eol;
    study_services& study = study_get_services();
    // The services are shared, so they are cleared only while they still name this controller's
    // host. If another controller has registered itself since, its entries stay.
    if (study.presentation == m_presentation_host.get()) {
        study.presentation = nullptr;
        study.database = nullptr;
        study.local_ae_ref = -1;
        study.file_opener = nullptr;
        study.sorting = nullptr;
        study.rights = nullptr;
    }
    if (get_view_services().hanging_table == &m_hanging_protocol) get_view_services().hanging_table = nullptr;
    // The fetch thread reads the loaded studies: it ends before they go.
    if (m_background_fetch) m_background_fetch->stop_and_join();
    m_nondatabase_worklist.clear();
    m_database_worklist.clear();
    for (widget_base_ref& tree : m_screen_tree) tree.release();
    m_state_map.release();
    m_hanging_protocol.clear();
    for (auto& saved : m_saved_format_widgets)
        for (widget_base_ref& w : saved) w.release();
    // The cache holds a counted reference to a cell, which would otherwise keep that cell alive
    // beyond its tree.
    clear_uid_cache();
    m_kavro_client.release();
    m_widget_hierarchy.release();
    m_image_hierarchy.release();
}

// Empties the controller without destroying it. The fetch is stopped and made to forget its
// pointers before the patients go, and unlike in forget_all_patients it is not set going again.
// Passing an empty widget hierarchy also destroys the windows of the cells.
int image_controller_class::cleanup_for_exit() {
    if (m_background_fetch) {
        m_background_fetch->stop();
        m_background_fetch->clear();
    }
    if (m_image_hierarchy) m_image_hierarchy->remove_all_children();
    set_widget_hierarchy(widget_topnode_ref());
    for (int32_t s = 0; s < CONTROLLER_SCREENS; ++s) set_screen_tree(s, widget_base_ref());
    return 0;
}

// Keeps the top of the image tree and removes the patients below it, whereas set_image_hierarchy
// replaces the top itself. The display positions, saved formats and engine views that belonged to
// those patients are reset too.
int image_controller_class::forget_all_patients() {
    // The fetch holds plain pointers into the patients: it forgets them
    // before they go, and waits for the next ones.
    if (m_background_fetch) {
        m_background_fetch->stop();
        m_background_fetch->clear();
    }
    if (m_image_hierarchy) m_image_hierarchy->remove_all_children();
    if (m_background_fetch) m_background_fetch->go();
    clear_for_new_patient();
    for (int32_t s = 0; s < CONTROLLER_SCREENS; ++s) {
        // Both saved tables are indexed by saved slot first and by screen second, so this clears
        // one screen's column in every slot.
        for (auto& saved : m_saved_format_state) saved[s] = 0;
        for (auto& saved : m_saved_format_widgets) saved[s].release();
    }
    // -1 stands for no position, the same value set_image_hierarchy leaves, so a new patient is
    // not taken for one already on display.
    m_current_patient_position = -1;
    m_current_study_position = -1;
    m_bookmark_saved = 0;
    m_image_server.clear_caches();
    if (screen_format_engine_base_class* e = get_controller_companions().screen_format_engine.get()) {
        e->forget_all_patient_views();
        e->set_bookmark(norva_ref_ptr<snapshot_navigate_data_class>());
        e->set_current_snapshot("");
    }
    return 0;
}

int image_controller_class::clear_display_up() {
    m_display_up = 0;
    return 0;
}

int image_controller_class::add_new_study(const char* signal_name, int32_t study_ref) {
    static const char name[] = "image_controller_class::add_new_study";
    screen_format_engine_base_class* e = engine(name);
    // The engine is given the study itself, not its number, so the lookup comes first. A missing
    // engine, a failed lookup or an empty result all end in -1 before the engine is asked to do
    // anything. A null signal name is passed on as an empty string.
    study_tree_ref study;
    if (!e || get_study_by_ref(study_ref, study) != 0 || !study) {
        norva_log_error() << name << ": no study " << study_ref << " to add" << norva_log_eol;
        return -1;
    }
    return e->add_new_study(study, norva_string_class(signal_name ? signal_name : ""));
}

// Items are appended in order of arrival with no check for duplicates; only an empty reference is
// refused.
int image_controller_class::add_database_worklist(const norva_ref_ptr<worklist_item_class>& item) {
    if (!item) {
        norva_log_debug() << "image_controller_class::add_database_worklist: Database worklist input is empty."
                          << norva_log_eol;
        return -1;
    }
    m_database_worklist.push_back(item);
    return 0;
}

int image_controller_class::send_words(uint32_t message, std::initializer_list<int32_t> words) {
    return send_message_words(message, words);
}

namespace {
// Valid modes run from 0 to MODE_TABLE_SIZE - 1, so MODE_TABLE_SIZE itself is refused. Both mode
// setters ask this before permit_mode, so a bad number is turned away before rights are checked or
// a button is touched.
bool known_mode(const char* name, int32_t mode) {
    if (mode >= 0 && mode < MODE_TABLE_SIZE) return true;
    norva_log_error() << name << ": mode " << mode << " is outside 0 to " << MODE_TABLE_SIZE - 1 << norva_log_eol;
    return false;
}
}  // namespace

// Returns 1 when the mode may start and 0 when not; any answer from the rights other than 1 is a
// refusal. The button and the message to the user are dealt with here, so a caller only has to
// stop.
int image_controller_class::permit_mode(int32_t mode) {
    access_control_base_class rights;
    if (rights.may_start_mode(mode) == 1) return 1;
    grey_mode_button(mode);
    // Said where the user looks, not only in the trace log.
    send_words(mode_refused_message, {mode});
    return 0;
}

// Changes the base and the current mode together, so nothing is left for restore_base_mode to
// return to. With base 2 and current 3, set_mode(5) releases buttons 3 and 2 and sends 5, 5, 2, 3.
// Setting the mode already in force still releases its button and sends the message.
int image_controller_class::set_mode(int32_t mode) {
    if (!known_mode("image_controller_class::set_mode", mode) || permit_mode(mode) != 1) return -1;
    // Saved before the members are overwritten, because both the button releases and the message
    // need the old values.
    const int32_t old_base = m_base_mode, old_current = m_current_mode;
    release_mode_button(old_current);
    // When base and current were the same mode, its button has been released by the line above and
    // is not released twice.
    if (old_base != old_current) release_mode_button(old_base);
    m_base_mode = m_current_mode = mode;
    norva_log_debug() << "image_controller_class::set_mode: mode " << mode << " (was " << old_current << ")"
                      << norva_log_eol;
    send_words(operating_mode_changed_message, {mode, mode, old_base, old_current});
    return 0;
}

// Changes only the current mode and leaves the base for restore_base_mode to go back to. Asking
// for the mode already current succeeds with no message and no button change, though the rights
// are still checked first.
int image_controller_class::set_current_mode(int32_t mode) {
    if (!known_mode("image_controller_class::set_current_mode", mode) || permit_mode(mode) != 1) return -1;
    if (mode == m_current_mode) return 0;
    const int32_t old_base = m_base_mode, old_current = m_current_mode;
    release_mode_button(old_current);
    // For these three pairs of base and current mode the base button stays as it is. With base 2
    // and current 3, a change to 7 releases only button 3; with base 2 and current 5 it would
    // release 5 and then 2.
    const bool held_pair = (old_base == 2 && old_current == 3) || (old_base == 83 && old_current == 3) ||
                           (old_base == 2 && old_current == 140);
    if (old_base != old_current && !held_pair) release_mode_button(old_base);
    m_current_mode = mode;
    norva_log_debug() << "image_controller_class::set_current_mode: mode " << mode << " (was " << old_current
                      << ", base " << m_base_mode << ")" << norva_log_eol;
    // The words are new base, new current, old base, old current; all senders of this message must
    // keep that order. The base appears unchanged in the first and third places.
    send_words(operating_mode_changed_message, {m_base_mode, mode, old_base, old_current});
    return 0;
}

// Ends a temporary mode set by set_current_mode. The rights are not asked again, and only the
// temporary mode's button is released. With base 2 and current 3 the message carries 2, 2, 2, 3;
// when the two are already equal nothing is sent.
int image_controller_class::restore_base_mode() {
    if (m_base_mode == m_current_mode) return 0;
    const int32_t old_base = m_base_mode, old_current = m_current_mode;
    release_mode_button(old_current);
    m_current_mode = m_base_mode;
    norva_log_debug() << "image_controller_class::restore_base_mode: mode " << m_base_mode << " (was " << old_current
                      << ")" << norva_log_eol;
    send_words(operating_mode_changed_message, {m_base_mode, m_base_mode, old_base, old_current});
    return 0;
}

// The scope is the single-key state 2400, which the constructor sets to 1.
int image_controller_class::get_global_scope(int32_t* value) { return get_state(2400, value); }

int image_controller_class::set_global_scope(int32_t scope) {
    send_words(global_scope_changed_message, {scope});
    return 0;
}

// Must run whenever a widget tree is replaced. Otherwise get_widget_image_by_uid could go on
// returning a cell of the old tree, and the reference held here would keep that cell alive.
void image_controller_class::clear_uid_cache() {
    m_uid_cache_key = m_uid_cache_screen = m_uid_cache_index = m_uid_cache_result = -1;
    m_uid_cache_widget.release();
}

int image_controller_class::find_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index,
                                                     widget_image_ref& out) {
    // With no hierarchy the outputs are left untouched, so the caller's starting values stand.
    if (!m_widget_hierarchy) return -1;
    return m_widget_hierarchy->get_widget_image_by_uid(uid, screen, index, out);
}

int image_controller_class::get_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index,
                                                    widget_image_ref& out) {
    // Only a lookup that produced a cell is reused. After a miss the widget is empty, so the same
    // uid is searched for again and a cell added in the meantime can be found.
    if (uid != m_uid_cache_key || !m_uid_cache_widget) {
        // The search writes to locals, since the caller may pass null for the screen or index
        // while the cache needs both.
        int32_t s = -1, i = -1;
        widget_image_ref found;
        m_uid_cache_result = find_widget_image_by_uid(uid, &s, &i, found);
        m_uid_cache_key = uid;
        m_uid_cache_screen = s;
        m_uid_cache_index = i;
        m_uid_cache_widget = found;
    }
    if (screen) *screen = m_uid_cache_screen;
    if (index) *index = m_uid_cache_index;
    out = m_uid_cache_widget;
    return m_uid_cache_result;
}

// Replaces all the loaded patients. The order is essential: stop the fetch, swap the tree, drop
// the cells and views built on the old one, and start the fetch again last.
void image_controller_class::set_image_hierarchy(const base_tree_ref& top) {
    // The fetch holds plain pointers into the old patients: it stops and
    // forgets them before they go.
    if (m_background_fetch) {
        m_background_fetch->stop();
        m_background_fetch->clear();
    }
    // An empty tree, or one whose top is of another type, casts to null. The link table is then
    // not carried over, and the fetch is not restarted at the end.
    auto* old_top = dynamic_cast<topnode_tree_class*>(m_image_hierarchy.get());
    auto* new_top = dynamic_cast<topnode_tree_class*>(top.get());
    // A table the new tree brings with it takes precedence; the old one is handed on only where
    // there is none.
    if (old_top && new_top && !new_top->get_patient_link_table())
        new_top->set_patient_link_table(old_top->get_patient_link_table());
    m_image_hierarchy = top;
    // Nothing of the new patients is shown yet, whatever position the old
    // ones' display had: the next patient display builds its screens anew.
    m_current_patient_position = -1;
    m_current_study_position = -1;
    set_widget_hierarchy(widget_topnode_ref());
    for (widget_base_ref& tree : m_screen_tree) tree.release();
    // The engine's views hold the old patients: a patient loaded again
    // gets a view over its new tree (a login's display must not keep what
    // the user before was shown).
    if (screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get())
        engine->forget_all_patient_views();
    if (m_background_fetch && new_top) {
        if (user_modality_class* settings = get_controller_companions().user_modality.get())
            m_background_fetch->set_grouplist(settings->regroup_list);
        m_background_fetch->go();
    }
}

// Passing the hierarchy already in place destroys no windows; it only clears the uid cache.
void image_controller_class::set_widget_hierarchy(const widget_topnode_ref& top) {
    // A tool may still hold a cell or series of the tree that goes: its
    // windows go with the tree, or the next patient's cells open under them.
    if (m_widget_hierarchy && m_widget_hierarchy != top && m_widget_hierarchy->destroy_tree() != 0)
        norva_log_error() << "image_controller_class::set_widget_hierarchy: could not destroy the old cells' windows"
                          << norva_log_eol;
    // The new tree is taken even when destroying the old windows failed, which is only logged.
    m_widget_hierarchy = top;
    clear_uid_cache();
}

// An empty tree is allowed and is how cleanup_for_exit releases a screen. A screen outside 0 to
// CONTROLLER_SCREENS - 1 gives -1 and changes nothing.
int image_controller_class::set_screen_tree(int32_t screen, const widget_base_ref& tree) {
    if (screen < 0 || screen >= CONTROLLER_SCREENS) return -1;
    m_screen_tree[screen] = tree;
    clear_uid_cache();
    return 0;
}

// Returning 0 means only that the screen number is valid. A screen without a tree yields an empty
// reference, so callers must test the result too.
int image_controller_class::get_screen_tree(int32_t screen, widget_base_ref& out) const {
    if (screen < 0 || screen >= CONTROLLER_SCREENS) return -1;
    out = m_screen_tree[screen];
    return 0;
}

namespace {
// The common answer of the five button calls below. The getters among them leave their output
// unwritten, so a caller has to check for -1 before reading the value.
int must_be_at_interface(const char* name) {
    norva_log_error() << name << ": must be implemented at interface level " << norva_log_eol;
    return -1;
}
}  // namespace

int image_controller_class::set_button_state(int32_t, int32_t, int32_t) {
    return must_be_at_interface("image_controller_class::set_button_state");
}
int image_controller_class::get_button_state(int32_t, int32_t, int32_t*) {
    return must_be_at_interface("image_controller_class::get_button_state");
}
int image_controller_class::set_button_enabled_state(int32_t, int32_t, int32_t) {
    return must_be_at_interface("image_controller_class::set_button_enabled_state");
}
int image_controller_class::set_button_show_state(int32_t, int32_t, int32_t) {
    return must_be_at_interface("image_controller_class::set_button_show_state");
}
int image_controller_class::get_button_show_state(int32_t, int32_t, int32_t*) {
    return must_be_at_interface("image_controller_class::get_button_show_state");
}
// Unlike the button calls this succeeds silently, so a caller is not told that nothing was done.
int image_controller_class::enable_toolbars(int32_t) { return 0; }

namespace {
// The map is made partway through the constructor and released in the destructor. A state call
// outside that span gets a log line and -1 here, not a null dereference.
bool have_map(const char* name, state_map_class* map) {
    if (map) return true;
    norva_log_error() << name << ": m_state_map not initialized, big problem" << norva_log_eol;
    return false;
}
}  // namespace

int image_controller_class::get_state(int32_t key, int32_t second, int32_t third, int32_t* value) {
    if (!have_map("image_controller_class::get_state", m_state_map.get())) return -1;
    return m_state_map->get_state(key, second, third, value);
}
int image_controller_class::get_state(int32_t key, int32_t second, int32_t* value) {
    if (!have_map("image_controller_class::get_state", m_state_map.get())) return -1;
    return m_state_map->get_state(key, second, value);
}
int image_controller_class::get_state(int32_t key, int32_t* value) {
    if (!have_map("image_controller_class::get_state", m_state_map.get())) return -1;
    return m_state_map->get_state(key, value);
}
int image_controller_class::set_state(int32_t key, int32_t second, int32_t third, int32_t value) {
    if (!have_map("image_controller_class::set_state", m_state_map.get())) return -1;
    return m_state_map->set_state(key, second, third, value);
}
// The last argument is the value, and the number of arguments alone picks the overload.
// set_state(2011, 1, 0) sets key 2011 of screen 1 to 0, while set_state(2011, 1) would set the
// single key 2011 to 1.
int image_controller_class::set_state(int32_t key, int32_t second, int32_t value) {
    if (!have_map("image_controller_class::set_state", m_state_map.get())) return -1;
    return m_state_map->set_state(key, second, value);
}
int image_controller_class::set_state(int32_t key, int32_t value) {
    if (!have_map("image_controller_class::set_state", m_state_map.get())) return -1;
    return m_state_map->set_state(key, value);
}

// The fixed modes answer 1 or 2 whatever the station has; only the all-screens mode asks the
// station. An unknown mode gives -1, which callers must catch before using the result as a count.
int image_controller_class::get_number_of_overflow_screens() {
    switch (m_study_mode) {
        case STUDY_MODE_ONE_SCREEN: return 1;
        case STUDY_MODE_TWO_SCREENS: return 2;
        case STUDY_MODE_ALL_SCREENS: return get_display_station().screen_count();
        default:
            norva_log_error() << "image_controller_class::get_number_of_overflow_screens" << ": Invalid Study Mode"
                              << norva_log_eol;
            return -1;
    }
}

// Climbs two levels, from the image to its series and on to the study. An empty image, a missing
// parent or a grandparent that is not a study all end in the same error, with study_ref left as it
// was.
int image_controller_class::get_study_ref_from_image(const image_tree_ref& image, long& study_ref) {
    static const char name[] = "image_controller_class::get_study_ref_from_image";
    base_tree_class* series = image ? image->parent() : nullptr;
    study_tree_class* study = series ? dynamic_cast<study_tree_class*>(series->parent()) : nullptr;
    if (!study) {
        norva_log_error() << name << ": could not get the study of the image" << norva_log_eol;
        return -1;
    }
    study_ref = study->get_study_ref();
    return 0;
}
