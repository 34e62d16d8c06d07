// Stored wizards: one wizard's definition, and the store of the wizards the
// logged-in user sees (the site's, then the user's privilege level's, then
// the user's own, a later one of an id eclipsing an earlier), with their
// reading, saving, deleting and switching off in the five wizard tables.
#pragma once
#include <cstdint>
#include <list>
#include <map>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

enum wizard_assignment_level : int32_t {
    WIZARD_LEVEL_USER = 1,
    WIZARD_LEVEL_PRIVILEGE = 2,
    WIZARD_LEVEL_SITE = 3,
};

// Trigger groups.
enum wizard_group : int32_t {
    WIZARD_GROUP_TOOLBAR = 100,
    WIZARD_GROUP_PATIENT_VIEWED = 101,
    WIZARD_GROUP_FIRST_TIME_STUDY_VIEWED = 102,
    WIZARD_GROUP_STUDY_VIEWED = 103,
    WIZARD_GROUP_JOG_KEY_0 = 104,
    WIZARD_GROUP_STUDY_SETUP = 200,
    WIZARD_GROUP_UNLISTED = 201,
};

// Script flags from a first line "#!...".
enum wizard_script_flag : int32_t {
    WIZARD_NO_EDIT = 1,
    WIZARD_NO_DISABLE = 2,
    WIZARD_NO_COPY = 4,
};

enum {
    WIZARD_FIRST_COUNTED_ID = 5000,
    WIZARD_NAME_WIDTH = 32,
    WIZARD_DESCRIPTION_WIDTH = 128,
    WIZARD_MODALITY_WIDTH = 16,
    // Longer scripts are refused on save and skipped on reading.
    WIZARD_SCRIPT_LIMIT = 1 << 20,
    // Modes whose right a privilege-level or a site wizard needs to be
    // saved or deleted, on the selected study.
    MODE_PRIVILEGE_WIZARDS = 109,
    MODE_SITE_WIZARDS = 110,
};

class wizard_definition : public norva_refable_class {
public:
    wizard_definition() = default;

    const char* get_name() const { return name.text(); }
    void set_name(const char* text) { name = text ? text : ""; }
    const char* get_description() const { return description.text(); }
    void set_description(const char* text) { description = text ? text : ""; }
    const char* get_script() const { return script.text(); }
    const norva_string_class& get_script_text() const { return script; }
    // Also finds the script flags again.
    void set_script(const char* text);
    const char* get_modality() const { return modality.text(); }
    void set_modality(const char* text) { modality = text ? text : ""; }
    const char* get_body_part() const { return body_part.text(); }
    void set_body_part(const char* text) { body_part = text ? text : ""; }
    int32_t get_assignment_level() const { return assignment_level; }
    void set_assignment_level(int32_t level) { assignment_level = level; }
    int32_t get_group() const { return group; }
    void set_group(int32_t value) { group = value; }
    int32_t get_id() const { return id; }
    void set_id(int32_t value) { id = value; }
    int32_t get_states() const { return states; }
    void set_states(int32_t value) { states = value; }
    int32_t get_bitmap() const { return bitmap; }
    void set_bitmap(int32_t value) { bitmap = value; }
    int32_t get_recorded_by_user() const { return recorded_by_user; }
    void set_recorded_by_user(int32_t flag) { recorded_by_user = flag; }
    int32_t get_user_disabled() const { return user_disabled; }
    void set_user_disabled(int32_t flag) { user_disabled = flag; }
    int32_t get_disabled() const { return disabled; }
    void set_disabled(int32_t flag) { disabled = flag; }
    int32_t get_script_flags() const { return script_flags; }

    // The wizard's own switch, or for a site or privilege wizard also the
    // user's.
    int is_disabled() const;
    // The switch of the assignment level: the disabled column for a user
    // wizard, the user's row otherwise.
    int get_level_disabled() const;
    void set_level_disabled(int32_t flag);
    int is_button_group() const { return group != WIZARD_GROUP_STUDY_SETUP && group != WIZARD_GROUP_UNLISTED; }
    int is_listed_group() const { return group != WIZARD_GROUP_UNLISTED; }
    int is_predefined() const { return id < WIZARD_FIRST_COUNTED_ID; }

private:
    norva_string_class name;
    norva_string_class description;
    norva_string_class script;
    norva_string_class modality;
    norva_string_class body_part;
    int32_t assignment_level = WIZARD_LEVEL_USER;
    int32_t group = WIZARD_GROUP_TOOLBAR;
    int32_t id = 0;
    int32_t states = 0;
    int32_t bitmap = 0;
    int32_t recorded_by_user = 1;
    int32_t user_disabled = 0;
    int32_t disabled = 0;
    int32_t script_flags = 0;
};
typedef norva_ref_ptr<wizard_definition> wizard_definition_ref;
typedef std::list<wizard_definition_ref> wizard_definition_list;

// The script flags of a script.
int32_t wizard_script_flags(const char* script);

class user_wizard_class : public norva_refable_class {
public:
    user_wizard_class() = default;
    virtual ~user_wizard_class() = default;

    // Empties the store and reads the user's wizards: 0, or -1 when a
    // statement cannot be closed.
    int read_wizard_info_from_database(norva_database_class* db, norva_string_class user_id);
    // Replaces every row of the definition's id in one transaction: 0, or
    // -1 (logged) with the tables and the store as they were.
    int save_wizard_to_database(norva_database_class* db, wizard_definition_ref definition);
    // 0 (also for an id the store does not hold) or -1.
    int delete_wizard_from_database(norva_database_class* db, int32_t wizard_id);
    // Stores the switch of a wizard of the store, by the store's level of
    // its id: 0, or -1 (logged), also for an id the store does not hold.
    int save_wizard_disabled_state(norva_database_class* db, wizard_definition_ref definition);
    // Adds or replaces; a replaced one is logged.
    int add_wizard_to_map(const wizard_definition_ref& definition);
    // 1 with the definition, else 0.
    int get_wizard(int32_t wizard_id, wizard_definition_ref& out) const;
    // Appends every definition in ascending id.
    int gather_wizard_list(wizard_definition_list& out) const;
    int clear();

    const norva_string_class& get_user_id() const { return user_id; }
    int32_t size() const { return static_cast<int32_t>(wizards.size()); }

private:
    // The user may change wizards of the level: privilege and site wizards
    // need the write right of their mode on the selected study, refused
    // without one; a line under name when not.
    int may_change_level(const char* name, int32_t level) const;

    std::map<int32_t, wizard_definition_ref> wizards;
    norva_string_class user_id;
};
typedef norva_ref_ptr<user_wizard_class> user_wizard_ref;

// The program's current store, null until one is made.
user_wizard_ref& current_user_wizards();
// Makes a new store the current one (the previous one released) and
// returns it.
user_wizard_ref make_current_user_wizards();
