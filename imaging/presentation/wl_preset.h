// Named window/level presets per user, modality and body part (table
// dare_wl_preset), each optionally with the perceptual curve it asks for.
// Reads go through a cache of one group per (modality, body part), which
// every change empties. The user "system" holds the site's presets: read
// only, and the read fallback of a user without presets of his own, whose
// saves and deletes still go to his own rows. Used on the user-interface
// thread alone.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

enum { WL_PRESET_NAME_SIZE = 32, WL_PRESET_FLAG_SIZE = 2, WL_PRESET_NUMBER_SIZE = 4 };

extern const char WL_PRESET_DEFAULT_USER[];

// Whether a text argument is there: a null one writes name + null_line
// (error), an empty one name + empty_line (info).
bool presentation_text_given(const char* name, const char* text, const char* null_line, const char* empty_line);

// A value of a select: the text, or the number when the text is null.
using presentation_value = qeb_value;
// The select run with each "?" of the text written as the database's
// marker and bound to the next value; null after name + ": error executing
// statement: " + the text.
std::unique_ptr<odbc_stmt_class> presentation_select(const char* name, norva_database_class* db, const char* text,
                                                     std::initializer_list<presentation_value> values);

// What the user probes of the preset and perception tables differ in.
struct presentation_user_table {
    const char* name;    // the operation, as its lines begin
    const char* select;  // the probe, "?" for the user
    const char* table;   // as the line of a user without rows names it
    const char* column;  // the probed column, as its bind failure names it
    int32_t size;        // its width in characters
};
// The user becomes the name when the table has rows for it: 0. A null or
// empty name, or one without rows, makes it "system" and gives -1, the first
// miss of the run (reported) on the error stream and later ones on the info
// stream; a failed probe gives -1 with the user unchanged. forget empties
// what was read for the old user: before every probe, and when the user
// falls back from another to "system".
int presentation_set_user(norva_database_class* db, const presentation_user_table& table, const char* name,
                          norva_string_class& user, int& reported, const std::function<void()>& forget);

// One row; NULL columns read as these defaults.
class wl_preset_record_class : public norva_refable_class {
public:
    norva_string_class id1;
    norva_string_class id2;
    int32_t window_center = 127;
    int32_t window_width = 255;
    int32_t ordinal = 0;
    norva_string_class use_exp_for_perception;
    norva_string_class perception_exp;
    norva_string_class perception_alpha;
    norva_string_class use_non_linear;
};

// The presets of one modality and body part in ascending ordinal; equal
// ordinals keep the order in which they were read.
class wl_preset_group_class : public norva_refable_class {
public:
    wl_preset_group_class(const char* modality_text, const char* body_part_text)
        : modality(modality_text), body_part(body_part_text) {}
    void insert_by_ordinal(const norva_ref_ptr<wl_preset_record_class>& record);

    norva_string_class modality;
    norva_string_class body_part;
    std::vector<norva_ref_ptr<wl_preset_record_class>> presets;
};

// One preset as the value getters hand it out.
struct wl_preset_values {
    int32_t center = 0;
    int32_t width = 0;
    norva_string_class name;
    // MR presets only: the orientation.
    norva_string_class second_name;
    // 1 only for a use_non_linear beginning with "T".
    int32_t non_linear = 0;
    float exponent = 0;
    float alpha = 0;
    // 0 only for a use_exp_for_perception beginning with "F".
    int32_t exponent_flag = 1;
};

class wl_preset_object_class : public norva_refable_class {
public:
    explicit wl_preset_object_class(norva_database_class* db);
    virtual ~wl_preset_object_class();
    wl_preset_object_class(const wl_preset_object_class&) = delete;
    wl_preset_object_class& operator=(const wl_preset_object_class&) = delete;

    void clear_cache();
    // The user whose rows are read ("system" for one without rows).
    const norva_string_class& get_user_name() const { return user_name_; }
    // The user whose rows saves and deletes change.
    const norva_string_class& get_owner_name() const { return owner_name_; }
    // 0 when the user has presets; -1 (the user "system" then) when the
    // name is null or empty or has none, or -1 with the user unchanged when
    // the probe fails.
    int set_user_name(const char* name);

    // A new group read from the table into out (empty after a failure);
    // -1 also when it holds no preset.
    int read_database(const char* modality, const char* body_part, norva_ref_ptr<wl_preset_group_class>& out);
    // The cached group, else read once and cached even when empty.
    int get_preset_group(const char* modality, const char* body_part, norva_ref_ptr<wl_preset_group_class>& out);
    // The body part's group, else its modality's "DEFAULT" group; -1 when
    // the one finally held has no preset.
    int find_modality_body_part_or_default(const char* modality, const char* body_part,
                                           norva_ref_ptr<wl_preset_group_class>& out);

    // At most maximum presets into the caller's array, in order.
    int get_window_values(const char* modality, const char* body_part, int32_t maximum, int32_t& count,
                          wl_preset_values* out);
    int get_mr_window_values(const char* modality, const char* body_part, int32_t maximum, int32_t& count,
                             wl_preset_values* out);
    // The MR preset of that echo type and orientation (exact case); 127 and
    // 255 when there is none.
    int get_mr_window_level(const char* body_part, const char* echo_type, const char* orientation,
                            int32_t& centre, int32_t& width);

    int delete_preset(const char* modality, const char* body_part, const char* first_name, const char* second_name);
    int delete_preset(const char* modality, const char* body_part, const char* first_name) {
        return delete_preset(modality, body_part, first_name, "");
    }
    // Replaces a preset of the same names and places it after the user's
    // others (ordinal max + 1), in one transaction.
    int save_modality_preset(const char* modality, const char* body_part, const char* first_name,
                             const char* second_name, int32_t centre, int32_t width, int32_t exponent_flag,
                             float exponent, float alpha, int32_t non_linear);
    int save_modality_preset(const char* modality, const char* body_part, const char* first_name, int32_t centre,
                             int32_t width, int32_t exponent_flag, float exponent, float alpha, int32_t non_linear) {
        return save_modality_preset(modality, body_part, first_name, "", centre, width, exponent_flag, exponent,
                                    alpha, non_linear);
    }
    // The MR form, a preset named by a label and a second label (the echo
    // type): the editor's name for it.
    int save_mr_preset(const char* modality, const char* body_part, const char* first_name, const char* second_name,
                       int32_t centre, int32_t width, int32_t exponent_flag, float exponent, float alpha,
                       int32_t non_linear) {
        return save_modality_preset(modality, body_part, first_name, second_name, centre, width, exponent_flag,
                                    exponent, alpha, non_linear);
    }
    // The same before the user's others (ordinal min - 1): the new default.
    int save_preset_first(const char* modality, const char* body_part, const char* first_name, int32_t centre,
                          int32_t width, int32_t exponent_flag, float exponent, float alpha, int32_t non_linear);

    // Set once a user without presets was reported on the error stream;
    // later reports in the run go to the info stream.
    static int& missing_user_reported();

private:
    // The shared steps of both saves: min_first 0 places after, 1 before.
    int save(const char* modality, const char* body_part, const char* first_name, const char* second_name,
             int32_t centre, int32_t width, int32_t exponent_flag, float exponent, float alpha, int32_t non_linear,
             int min_first);
    // Copies up to maximum presets of the group into out.
    int copy_values(const char* name, const char* modality, const char* body_part, const char* empty_body_part,
                    int32_t maximum, int32_t& count, wl_preset_values* out);
    norva_database_class* db_;
    norva_string_class user_name_;
    norva_string_class owner_name_;
    std::vector<norva_ref_ptr<wl_preset_group_class>> cache_;
};
