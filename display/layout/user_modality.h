// The logged-in user's display settings, one group for each pair of modality
// and body part, kept in norva_display_modality_config under the display
// station type "RQ7410". A group of modality or body part "DEFAULT" serves
// the pairs without a group of their own: (modality, body part), then
// (modality, "DEFAULT"), then ("DEFAULT", "DEFAULT"). Modalities and body
// parts compare without regard to case.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"
#include "display/layout/layout_columns.h"
#include "display/layout/screen_format.h"
#include "display/layout/toolbar_button_record.h"

enum {
    USER_MODALITY_MAX_GROUPS = 500,
    // Format numbers kept per group, and read from a stored row.
    USER_MODALITY_FORMATS = 13,
    USER_MODALITY_FORMATS_READ = 10,
    CINE_SETTINGS_MEMBERS = 22,
    CINE_FLAGS_LENGTH = 30,
    // The user's toolbars kept; a read meeting this many rows fails.
    MODALITY_TOOLBAR_MAX = 80,
    MODALITY_TOOLBAR_MODALITY_MAX = 16,
    MODALITY_TOOLBAR_BODY_PART_MAX = 32,
};

enum { CINE_TYPE_ROCK = 0, CINE_TYPE_LOOP = 1, CINE_TYPE_NONE = 2 };
enum { SETTINGS_SCOPE_IMAGE = 0, SETTINGS_SCOPE_SERIES = 1, SETTINGS_SCOPE_STUDY = 2 };

// The cine panel options of a group: 22 members, numbered from 1; member 3
// is the start percentage, the others are on (1) or off (0). Stored as 30
// "T"/"F" characters (cine_flags) and cine_start_percentage.
class cine_settings : public norva_refable_class {
public:
    // Members 1 and 11 on.
    cine_settings();
    virtual ~cine_settings() = default;
    // A copy takes the 22 members, never the count.
    cine_settings(const cine_settings&) = default;
    cine_settings& operator=(const cine_settings&) = default;

    int32_t& member(int n) { return members[n - 1]; }
    int32_t member(int n) const { return members[n - 1]; }
    // From the stored flags (characters past the text's end count as absent).
    void read_flags(const char* cine_flags, int32_t start_percentage);
    // The 30 characters to store.
    norva_string_class flags_text() const;

    int32_t members[CINE_SETTINGS_MEMBERS];
};

// The cine options as the customisation pages name them.
typedef cine_settings cine_settings_record;

// One of the user's toolbars: its id, the pair it is for and its type
// (1 context, 2 main, 4 cine, 0 any other).
struct modality_toolbar_entry {
    int32_t toolbar_id = 0;
    norva_string_class modality;
    norva_string_class body_part;
    int32_t toolbar_type = 0;
    // 1: "system"'s toolbar lent to a user who has none for the key; his
    // edit of it is stored as his own under a new id.
    int32_t borrowed = 0;
};

// A toolbar type's stored text ("none" for a type other than 1, 2 and 4),
// and the type of a text (0 for any other).
const char* modality_toolbar_type_text(int32_t type);
int32_t modality_toolbar_type_code(const char* text);

// One settings group.
class user_modality_container_class : public norva_refable_class {
public:
    user_modality_container_class() = default;
    user_modality_container_class(const user_modality_container_class&) = default;
    user_modality_container_class& operator=(const user_modality_container_class&) = default;
    virtual ~user_modality_container_class() = default;

    norva_string_class modality;
    norva_string_class body_part;
    int32_t regroup_series = 0;
    // 0 image, 1 series, 2 study.
    int32_t window_level_scope = SETTINGS_SCOPE_SERIES;
    int32_t magnify_scope = SETTINGS_SCOPE_SERIES;
    // Kept and copied with the group; nothing reads or writes them yet.
    norva_string_class reserved_text_1;
    norva_string_class reserved_text_2;
    int32_t roi_active = 0;
    int32_t geometry_active = 0;
    int32_t image_inversion_active = 0;
    int32_t reorder_images_active = 0;
    // 0 single study ("S"), 1 dual ("C"), 2 all ("A").
    int32_t study_startup_mode = 0;
    // 1 single ("S"), 0 dual ("D").
    int32_t series_startup_mode = 0;
    int32_t cine_type = CINE_TYPE_ROCK;
    // Tenths of the speed the user sees.
    int32_t cine_speed = 0;
    cine_settings cine;
    float perception_exponent = 1.0f;
    float perception_alpha = 2.2f;
    int32_t use_exponent_for_perception = 0;
    float dmax = 2.1f;
    norva_string_class max_scale_factor;
    int32_t active_format_count = 0;
    int32_t apply_presets = 0;
    int32_t window_level_with_dynamic_range = 0;
};

class user_modality_class : public norva_refable_class {
public:
    user_modality_class();
    virtual ~user_modality_class();
    user_modality_class(const user_modality_class&) = delete;
    user_modality_class& operator=(const user_modality_class&) = delete;

    // Every group of the user for this station type: 0, or -1 with the
    // groups read so far.
    int read_user_info_from_database(norva_database_class* database, const char* user_id);
    // Replaces the stored row of the key by the group (or its fallback) and
    // stores its regrouping for every row of the modality, as one transaction.
    int save_user_info_from_database(norva_database_class* database, const char* user_id,
                                     const norva_string_class& modality, const norva_string_class& body_part);
    // A group of exactly this pair; no fallback, no logging.
    bool find_attribute_for_modality_and_body_part(const norva_string_class& modality,
                                                   const norva_string_class& body_part, int32_t& index) const;
    // The pair's group, made from its fallback when there is none: 0, or -1
    // when no fallback exists or the table is full.
    int create_attribute_for_modality_and_body_part(const norva_string_class& modality,
                                                    const norva_string_class& body_part, int32_t& index);
    // The best group of the pair; never creates one.
    int get_attribute_index_from_modality_and_body_part(const norva_string_class& modality,
                                                        const norva_string_class& body_part, int32_t& index) const;
    int get_modality_body_part(int32_t index, norva_string_class& modality, norva_string_class& body_part) const;
    int empty_regroup_list();
    int build_regroup_list();

    // Setters change memory only; a pair without a group of its own gets a
    // copy of its fallback first.
    int modify_format_info_for_format_using_index(const norva_string_class& modality,
                                                  const norva_string_class& body_part, int32_t position,
                                                  int32_t format_number);
    int set_regroup_series(const norva_string_class& modality, const norva_string_class& body_part, int32_t value);
    int set_window_level_scope(const norva_string_class& modality, const norva_string_class& body_part,
                               int32_t scope);
    int set_magnify_scope(const norva_string_class& modality, const norva_string_class& body_part, int32_t scope);
    int set_cine_type(const norva_string_class& modality, const norva_string_class& body_part, int32_t type);
    int set_cine_speed(const norva_string_class& modality, const norva_string_class& body_part, float speed);
    int set_study_startup_mode(const norva_string_class& modality, const norva_string_class& body_part,
                               int32_t mode);
    int set_series_startup_mode(const norva_string_class& modality, const norva_string_class& body_part,
                                int32_t mode);
    int set_max_scale_factor(const norva_string_class& modality, const norva_string_class& body_part,
                             const norva_string_class& factor);
    int set_active_formats(const norva_string_class& modality, const norva_string_class& body_part, int32_t count);
    int set_apply_presets(const norva_string_class& modality, const norva_string_class& body_part, int32_t value);
    int set_presentation_lut(const norva_string_class& modality, const norva_string_class& body_part,
                             float perception_exponent, float perception_alpha, int32_t use_exponent, float dmax);
    int set_cine_settings(const norva_string_class& modality, const norva_string_class& body_part,
                          const cine_settings& settings);
    int set_window_level_with_dynamic_range(const norva_string_class& modality, const norva_string_class& body_part,
                                            int32_t value);

    // Getters answer from the best group and never create one, except
    // presentation_lut and window_level_with_dynamic_range.
    int get_index_info_for_format(const norva_string_class& modality, const norva_string_class& body_part,
                                  int32_t position, int32_t& format_number) const;
    // The layout of the group's format at the position on the monitor, or
    // on monitor 0 when the format has fewer monitors; the layout's screen
    // is the monitor asked for either way.
    int get_format_from_modality(const norva_string_class& modality, const norva_string_class& body_part,
                                 int32_t monitor, int32_t position,
                                 norva_ref_ptr<screen_format_record_class>& layout, int32_t& monitor_used) const;
    int regroup_series(const norva_string_class& modality, const norva_string_class& body_part,
                       int32_t& value) const;
    int window_level_scope(const norva_string_class& modality, const norva_string_class& body_part,
                           int32_t& scope) const;
    int magnify_scope(const norva_string_class& modality, const norva_string_class& body_part, int32_t& scope) const;
    int roi_active(const norva_string_class& modality, const norva_string_class& body_part, int32_t& value) const;
    int geometry_active(const norva_string_class& modality, const norva_string_class& body_part,
                        int32_t& value) const;
    int image_inversion_active(const norva_string_class& modality, const norva_string_class& body_part,
                               int32_t& value) const;
    int reorder_images_active(const norva_string_class& modality, const norva_string_class& body_part,
                              int32_t& value) const;
    int cine_type(const norva_string_class& modality, const norva_string_class& body_part, int32_t& type) const;
    int cine_speed(const norva_string_class& modality, const norva_string_class& body_part, float& speed) const;
    int study_startup_mode(const norva_string_class& modality, const norva_string_class& body_part,
                           int32_t& mode) const;
    int series_startup_mode(const norva_string_class& modality, const norva_string_class& body_part,
                            int32_t& mode) const;
    int max_scale_factor(const norva_string_class& modality, const norva_string_class& body_part,
                         norva_string_class& factor) const;
    int active_formats(const norva_string_class& modality, const norva_string_class& body_part,
                       int32_t& count) const;
    // 0 or 1, or -1 when no group answers.
    int apply_presets(const norva_string_class& modality, const norva_string_class& body_part) const;
    int get_cine_settings(const norva_string_class& modality, const norva_string_class& body_part,
                          cine_settings& settings) const;
    int presentation_lut(const norva_string_class& modality, const norva_string_class& body_part,
                         float& perception_exponent, float& perception_alpha, int32_t& use_exponent, float& dmax);
    // 0 or 1, or -1 when no group can be had.
    int window_level_with_dynamic_range(const norva_string_class& modality, const norva_string_class& body_part);

    int32_t attribute_count = 0;
    // Slots beyond the count may still hold groups of an earlier read.
    norva_ref_ptr<user_modality_container_class> attributes[USER_MODALITY_MAX_GROUPS];
    // Per slot, the format numbers offered, the first active_format_count
    // of them meaningful.
    int32_t formats[USER_MODALITY_MAX_GROUPS][USER_MODALITY_FORMATS] = {};
    // References to norva_string_class: the modalities with a group that
    // regroups its series.
    norva_list_class regroup_list;
    // 1: only body part "DEFAULT" is read and looked up.
    int32_t modality_only = 0;

    // --- the user's toolbars (norva_display_modality_toolbar) and their
    // buttons (norva_display_toolbar_buttons). Entries match on modality and
    // body part without regard to case and on the type; the first counts.
    // Every value is bound; a save or delete is one transaction, and memory
    // changes only once it is committed.

    // Every toolbar of the user at this station type and their buttons: 0,
    // or -1 (80 toolbars or more: the entries read stay, no buttons).
    int read_toolbar_info_from_database(norva_database_class* database, const char* user_id,
                                        const char* display_station);
    // The other store's toolbars (and their buttons) for every key this
    // one has none of, marked borrowed, up to the limit: the number lent.
    int32_t lend_missing_toolbars(const user_modality_class& from);
    // The toolbar id, 0 when there is none; the body part is "DEFAULT" in
    // modality-only mode.
    int32_t get_modality_toolbar_id(const norva_string_class& modality, const norva_string_class& body_part,
                                    int32_t toolbar_type) const;
    // Appends a reference to each button of exactly that toolbar: 0, or -1
    // when there is none.
    int get_modality_toolbar_buttons(const norva_string_class& modality, const norva_string_class& body_part,
                                     int32_t toolbar_type, norva_list_class& out) const;
    // The entry at the index and its buttons: 0, or -1 for an index outside
    // the entries.
    int get_modality_toolbar_info_from_index(norva_string_class& modality, norva_string_class& body_part,
                                             int32_t& toolbar_type, int32_t& toolbar_id, int32_t index,
                                             norva_list_class& out) const;
    // Replaces the pair's toolbar of that type (the row of the id and every
    // stored row of the key, with the buttons of each) by a row of the id:
    // 0 or -1.
    int save_modality_toolbar(norva_database_class* database, const char* user_id, const char* display_station,
                              const char* modality, const char* body_part, int32_t toolbar_type, int32_t toolbar_id);
    // The same, then the kept buttons of the id become the given records
    // (which take the id); their rows are the toolbar window's to write.
    int save_modality_toolbar(norva_database_class* database, const char* user_id, const char* display_station,
                              const char* modality, const char* body_part, int32_t toolbar_type, int32_t toolbar_id,
                              norva_list_class& button_records);
    // The same with the buttons' rows (at the button size) written in the
    // same transaction: a failure stores neither and changes no memory. The
    // kept buttons of the id become copies of the records.
    int save_modality_toolbar_with_buttons(norva_database_class* database, const char* user_id,
                                           const char* modality, const char* body_part, int32_t toolbar_type,
                                           int32_t toolbar_id, const norva_list_class& button_records,
                                           int32_t button_size);
    // 1 deleted (the later entries move down), 0 no such toolbar in memory,
    // -1 when the tables could not be changed.
    int delete_modality_toolbar(norva_database_class* database, const char* user_id, const char* display_station,
                                const char* modality, const char* body_part, int32_t toolbar_type,
                                int32_t toolbar_id);

    modality_toolbar_entry toolbar_entries[MODALITY_TOOLBAR_MAX];
    int32_t toolbar_entry_count = 0;
    // References to toolbar_button_record: the buttons of all the toolbars.
    norva_list_class button_list;

private:
    // The group a setter changes (found or made), logged under name.
    int group_to_change(const char* name, const norva_string_class& modality, const norva_string_class& body_part,
                        user_modality_container_class*& group, int32_t& index);
    // The group a getter answers from, logged under name.
    int group_to_read(const char* name, const norva_string_class& modality, const norva_string_class& body_part,
                      const user_modality_container_class*& group, int32_t& index) const;
    // Runs set on the group a setter changes: 0, or -1.
    template <class F>
    int change(const char* name, const norva_string_class& modality, const norva_string_class& body_part, F set);
    // The answer of get on the group a getter reads, or -1.
    template <class F>
    int answer(const char* name, const norva_string_class& modality, const norva_string_class& body_part,
               F get) const;
    // The first group of exactly this pair, -1 when none.
    int32_t scan(const norva_string_class& modality, const char* body_part) const;
    // The first toolbar entry of the key, -1 when none.
    int32_t find_toolbar(const norva_string_class& modality, const norva_string_class& body_part,
                         int32_t toolbar_type) const;
    // Deletes the toolbar row of the id and every row of the key, with
    // their buttons, then (insert) adds the row of the id, in one
    // transaction: 0 or -1.
    int replace_toolbar_rows(const char* name, norva_database_class* database, const char* user_id,
                             const char* modality, const char* body_part, int32_t toolbar_type, int32_t toolbar_id,
                             bool insert, const norva_list_class* buttons = nullptr, int32_t button_size = 0);
    int save_toolbar_entry(const char* name, norva_database_class* database, const char* user_id,
                           const char* modality, const char* body_part, int32_t toolbar_type, int32_t toolbar_id,
                           const norva_list_class* buttons, int32_t button_size);

    // The database the settings were last read from; the screen format table
    // is read from it when it is first needed.
    norva_database_class* database_ = nullptr;
};

// The columns of one stored settings row, in select order, at the widths
// kept (NULL told apart).
struct user_modality_row {
    layout_text_column<9> modality;
    layout_text_column<33> body_part;
    layout_text_column<65> screen_format;
    layout_text_column<3> series_presentation;
    layout_text_column<65> feature_scope;
    layout_text_column<3> roi;
    layout_text_column<3> geometry;
    layout_text_column<3> image_inversion;
    layout_text_column<3> reorder_images;
    layout_text_column<3> study_mode;
    layout_text_column<5> cine_type;
    layout_int_column cine_speed;
    layout_text_column<33> cine_flags;
    layout_int_column cine_start_percentage;
    layout_text_column<17> max_scale_factor;
    layout_int_column active_formats;
    layout_text_column<3> series_mode;
    layout_text_column<65> modality_flags;
    layout_text_column<4> use_exp_for_perception;
    layout_text_column<16> perception_exp;
    layout_text_column<16> perception_alpha;
    layout_text_column<16> dmax;

    template <class F>
    bool each(F f) {
        return f(modality) && f(body_part) && f(screen_format) && f(series_presentation) && f(feature_scope) &&
               f(roi) && f(geometry) && f(image_inversion) && f(reorder_images) && f(study_mode) && f(cine_type) &&
               f(cine_speed) && f(cine_flags) && f(cine_start_percentage) && f(max_scale_factor) &&
               f(active_formats) && f(series_mode) && f(modality_flags) && f(use_exp_for_perception) &&
               f(perception_exp) && f(perception_alpha) && f(dmax);
    }
    int bind(odbc_stmt_class& stmt) {
        int column = 0;
        return each([&](auto& c) { return c.bind(stmt, ++column) == 0; }) ? 0 : -1;
    }
    void clear() {
        each([](auto& c) {
            c.clear();
            return true;
        });
    }
};

// Sets a group's members and its format row (at most 10 numbers) from one
// fetched row, logging each decision under name.
void user_modality_read_row(const char* name, const user_modality_row& row, user_modality_container_class& group,
                            int32_t* format_row);
