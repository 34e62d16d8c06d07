#include "shell/seam/access_control.h"

#include <string>

#include "base/norva_log.h"
#include "shell/seam/display_station.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/user_profile.h"

namespace {

// Buttons the site's privilege rows know by a name of their own.
struct named_button {
    int32_t button;
    const char* word;
};
const named_button k_named_buttons[] = {
    {2193, "PRINT"},
};

// Modes that only carry a right (no button starts them), by name.
struct named_mode {
    int32_t mode;
    const char* word;
};
const named_mode k_named_modes[] = {
    {100, "PRINT_CONFIG"},
    {101, "PRINT_ADMIN"},
    {102, "PRINT_ADVANCED"},
    // The kinds of saved change that no tool's button governs: the save's
    // right of each is named by the kind.
    {63, "FEATURE_63"},
    {64, "FEATURE_64"},
    {65, "FEATURE_65"},
    {66, "FEATURE_66"},
    {67, "FEATURE_67"},
    {118, "FEATURE_118"},
    {150, "FEATURE_150"},
};

// Modes a button starts though the mode table shows no button pressed for
// them: one-shot buttons and buttons that open a window.
struct started_mode {
    int32_t mode;
    int32_t button;
};
// Modes reached inside a tool or by a key rather than by a button of their
// own carry the right of that tool's button: the preset editor (32) the
// presets', the reversal of a study's images (105) the rearrangement's, the
// editing of series descriptions (125) the customisation's.
const started_mode k_started_modes[] = {
    {10, 2180}, {11, 2181}, {89, 2405}, {106, 2232}, {111, 2237},
    {112, 2237}, {120, 2255}, {121, 2256}, {151, 2292},
    {32, 2065}, {105, 2189}, {125, 2069},
};

// Every mode's word, made once from the tables above and the mode table.
struct mode_words {
    std::string word[MODE_TABLE_SIZE];
    mode_words() {
        for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
            if (mode == MODE_BASE) continue;
            for (const named_mode& n : k_named_modes)
                if (n.mode == mode) word[mode] = n.word;
            const int32_t button = access_control_base_class::rights_button_of_mode(mode);
            if (!word[mode].empty() || button == 0) continue;
            word[mode] = "FEATURE_" + std::to_string(button);
            for (const named_button& n : k_named_buttons)
                if (n.button == button) word[mode] = n.word;
        }
    }
};

const char* the_user() {
    user_display_config_class* profile = current_user_profile().get();
    if (profile && profile->user_id.length() > 0) return profile->user_id.text();
    return current_user_name().length() > 0 ? current_user_name().text() : "(nobody)";
}

}  // namespace

int32_t access_control_base_class::rights_button_of_mode(int32_t mode) {
    // The wizard mode's row names the record button: waiting for a click
    // needs no right of its own, each step of the wizard asks for its own.
    if (mode == 104) return 0;
    mode_toolbar_row row;
    if (!mode_toolbar_table(mode, row)) return 0;
    if (row.feature != 0) return row.feature;
    for (const started_mode& s : k_started_modes)
        if (s.mode == mode) return s.button;
    return 0;
}

const char* access_control_base_class::feature_of_mode(int32_t mode) {
    static const mode_words words;
    if (mode < 0 || mode >= MODE_TABLE_SIZE || words.word[mode].empty()) return nullptr;
    return words.word[mode].c_str();
}

int32_t access_control_base_class::status_bit(char status) {
    switch (status) {
        case 'N': return RIGHT_STUDY_NEW;
        case 'd':
        case 't': return RIGHT_STUDY_OPEN;
        case 'D':
        case 'T': return RIGHT_STUDY_DICTATED;
        case 'r': return RIGHT_STUDY_REPORTED;
        case 'R': return RIGHT_STUDY_APPROVED;
        default: return RIGHT_ANY;
    }
}

int access_control_base_class::read_feature_word(const char* feature, int32_t* word) {
    norva_string_class level;
    user_display_config_class* profile = current_user_profile().get();
    if (!profile || profile->get_string_setting(level) != 0) return -2;
    const int rc = get_shell_site_services().get_feature_word(get_display_station().database(), level.text(), feature,
                                                              word);
    return rc < 0 ? -1 : rc > 0 ? 1 : 0;
}

int access_control_base_class::check_mode_access(int32_t mode, int32_t mask) {
    static const char name[] = "access_control_base_class::check_mode_access";
    const char* feature = feature_of_mode(mode);
    if (!feature) return 1;
    int32_t word = 0;
    const int rc = read_feature_word(feature, &word);
    if (rc < 0) {
        norva_log_error() << name << ": could not get user features" << norva_log_eol;
        return -1;
    }
    if (rc > 0) return 0;
    return (word & mask) != 0 ? 1 : 0;
}

int access_control_base_class::may_start_mode(int32_t mode) {
    if (check_mode_access(mode, RIGHT_ANY) == 1) return 1;
    log_refusal(mode, "start");
    return 0;
}

void access_control_base_class::log_refusal(int32_t mode, const char* what) {
    static const char name[] = "access_control_base_class::log_refusal";
    const char* word = feature_of_mode(mode);
    norva_log_audit() << name << ": user \"" << the_user() << "\" may not use mode " << mode << " (feature "
                      << (word ? word : "none") << "): " << (what ? what : "start") << " refused" << norva_log_eol;
}

int access_control_base_class::check_mode_access_for_study(int32_t mode, const access_study_view* study) {
    static const char name[] = "access_control_base_class::check_mode_access_for_study";
    if (!study) {
        norva_log_error() << name << ":Serious error, trying to check access for null study" << norva_log_eol;
        return 0;
    }
    if (mode == MODE_SEGMENT_STUDY && study->study_date_time_verified() < 0) return 0;
    if (mode == MODE_FIX_UP && study->study_date_time_verified() >= 0) return 0;
    return check_mode_access(mode, status_bit(study->study_status())) == 1 ? 1 : 0;
}

int access_control_base_class::check_mode_access_for_modality(int32_t mode, const char*, const char*) {
    return check_mode_access(mode, RIGHT_ANY) == 1 ? 1 : 0;
}

int access_control_class::check_image_specific_access(int32_t mode, int32_t image_uid, int32_t* out) {
    static const char name[] = "access_control_class::check_image_specific_access";
    int result = 1;
    if (mode == MODE_SMOOTH_ROTATION) {
        int32_t level = 0;
        const int rc = images_ ? images_->magnification_level(image_uid, &level) : -2;
        if (rc == -1)
            norva_log_error() << name << ": could not get image parent" << norva_log_eol;
        else if (rc != 0)
            norva_log_error() << name << ": could not get magnification level" << norva_log_eol;
        result = rc == 0 && level <= 0 ? 1 : 0;
    } else if (mode == MODE_TABLE_INCREMENTS) {
        if (!images_ || images_->table_increments(image_uid) != 0) {
            norva_log_error() << name << ": could not get incremental data" << norva_log_eol;
            result = 0;
        }
    }
    if (out) *out = result;
    return result;
}

int access_control_class::check_image_tree_specific_access(int32_t mode, int32_t image_uid, int32_t* out) {
    static const char name[] = "access_control_class::check_image_tree_specific_access";
    std::unique_ptr<access_study_view> study;
    int result = 0;
    if (!images_ || images_->image_study(image_uid, study) != 0 || !study)
        norva_log_error() << name << ": could not get the study of image " << image_uid << norva_log_eol;
    else if (check_mode_access_for_study(mode, study.get()) == 1)
        result = check_image_specific_access(mode, image_uid, nullptr);
    if (out) *out = result;
    return result;
}
