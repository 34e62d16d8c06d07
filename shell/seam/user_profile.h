// The user's display profile: one row of norva_display_config per user id.
// Flags are 1 (on) or 0; a column of 'T' and 'F' characters holds one flag
// per position, position 0 first. A character reads as on only when it is
// 'T', except in markup_stats and show_remaining_series, which read as on
// unless 'F'.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

enum {
    SAVE_PROMPT_LENGTH = 15,    // positions 10 to 14 are always 'F'
    SAVE_PROMPT_USED = 10,
    MARKUP_STATS_LENGTH = 6,
    USER_FLAGS_LENGTH = 30,     // position 0 is always 'T'
    SNAPSHOT_FLAGS_LENGTH = 16,
    SNAPSHOT_FLAGS_USED = 4,
};

// Positions of save_auto_prompt.
enum {
    SAVE_PROMPT_STUDY = 0,
    SAVE_PROMPT_MARKUP = 1,
    SAVE_PROMPT_GEOMETRY = 2,
    SAVE_PROMPT_WINDOW_LEVEL = 3,
    SAVE_PROMPT_TAB_STOPS = 4,
    SAVE_PROMPT_IMAGE_ORDER = 5,
    SAVE_PROMPT_SUMMARY_SERIES = 6,
    SAVE_PROMPT_HIDDEN_IMAGES = 7,
    SAVE_PROMPT_IMPLANTS = 8,
    SAVE_PROMPT_USER_CALIBRATION = 9,
};
// Positions of markup_stats.
enum { MARKUP_STAT_AREA, MARKUP_STAT_AVERAGE, MARKUP_STAT_PERIMETER, MARKUP_STAT_DEVIATION, MARKUP_STAT_PIXELS, MARKUP_STAT_VOLUME };
// Positions of user_flags.
enum {
    USER_FLAG_MR_SERIES_DESCRIPTIONS = 1,
    USER_FLAG_EMBED_WINDOWS = 2,
    USER_FLAG_INVERT_MOUSE_WHEEL = 3,
    USER_FLAG_DISPLAY_ECG_CURVE = 4,
    USER_FLAG_DISPLAY_IMAGE_SHUTTER = 5,
    USER_FLAG_REMAINING_SERIES_SPACE = 6,
};
// Positions of snapshot_flags.
enum { SNAPSHOT_WINDOW_LEVEL, SNAPSHOT_GEOMETRY, SNAPSHOT_MARKUP, SNAPSHOT_TAB_STOPS };

// The privilege level a site grants nothing: a display nobody logged in to
// holds it unless the site names a user whose rights it takes instead.
inline constexpr char USER_VIEWING_ONLY_LEVEL[] = "VIEWING_ONLY";

class user_display_config_class : public norva_refable_class {
public:
    user_display_config_class() { set_defaults(); }
    virtual ~user_display_config_class() = default;

    // What a user without a row has: the worklist on, study order "L",
    // every markup statistic and the remaining series on, the rest off.
    void set_defaults();

    // The user's row: 0 (a user without one keeps the defaults, with a
    // line), or -1 (logged) when it cannot be read.
    int read_user_info_from_database(norva_database_class* db, const char* user_id);
    // Deletes the user's row and inserts the profile in one transaction: 0,
    // or -1 (logged) with the old row kept.
    int save_user_info_to_database(norva_database_class* db, const char* user_id);

    // 0 with the study order copied out when it is "L" or "R"; -1 with out
    // unchanged otherwise.
    int get_side_setting(norva_string_class& out) const;
    int get_study_order(norva_string_class& out) const { return get_side_setting(out); }
    // The study order ("R" right to left, "L"). 0.
    int set_side_setting(const char* text);
    // The ECG-curve flag (user_flags position 4), the curves then shown or
    // taken off the screens through the redisplay hook: the hook's answer,
    // 0 without one.
    int set_display_ecg_curve(int32_t flag);
    // The privilege level of the rights user (asked of the site once): 0,
    // or -1 (logged).
    int get_string_setting(norva_string_class& out);
    // Whose privilege level the rights are: the profile's own user unless
    // this names another, as for a display that shows an account's
    // settings to nobody logged in; an empty name gives
    // USER_VIEWING_ONLY_LEVEL. A read of the profile puts the own user back.
    void set_rights_user(const char* user);
    // The user named, else the profile's own.
    const norva_string_class& rights_user() const { return rights_named_ ? rights_user_ : user_id; }

    norva_string_class user_id;
    int32_t mouse_repeat_timing;
    // 0 "cm", 1 "mm", 2 "in".
    int32_t calibration_unit;
    int32_t show_summary;
    int32_t show_demographic_info;
    int32_t encode_patient_name;
    int32_t clinical_info;
    int32_t prev_report;
    norva_string_class study_order;
    int32_t worklist_active_flag;
    int32_t scout_docked;
    int32_t save_auto_prompt[SAVE_PROMPT_LENGTH];
    int32_t markup_stats[MARKUP_STATS_LENGTH];
    int32_t single_click_to_dictate;
    int32_t body_part_disabled;
    int32_t show_remaining_series;
    int32_t auto_hide_status_bar;
    int32_t user_flags[USER_FLAGS_LENGTH];
    int32_t snapshot_flags[SNAPSHOT_FLAGS_LENGTH];

    // The item names of the entries of the study and the patient menu, in
    // order: the user's rows of norva_select_user_context, else the
    // "default" user's. 0, or -1 (logged) with the lists unchanged.
    int read_menu_items_from_database(norva_database_class* db, const char* user_id);
    std::vector<norva_string_class> study_menu_items;
    std::vector<norva_string_class> patient_menu_items;

    // The settings by modality alone: the stored body-part switch.
    int32_t modality_only() const { return body_part_disabled; }
    // Kept in memory only.
    int32_t strict_cr_hanging_protocols;
    int32_t last_study_location_pinned;

private:
    bool privilege_read_ = false;
    norva_string_class privilege_level_;
    bool rights_named_ = false;
    norva_string_class rights_user_;
};

using user_profile_class = user_display_config_class;

// The logged-in user's profile; null until a user is set up.
norva_ref_ptr<user_display_config_class>& current_user_profile();
// The current user's name; empty until one logs in.
norva_string_class& current_user_name();
// Shows the screens again after a profile setting changed what they show
// (set by the controller's owner, which lies above this layer): 0, or -1.
std::function<int()>& profile_redisplay_hook();

// The user whose rights a display nobody logged in to holds: the site
// setting DISPLAY / NO_LOGIN_RIGHTS_USER, empty (viewing only) when the
// site names none or the setting cannot be read (with a line).
norva_string_class read_no_login_rights_user(norva_database_class* db);
