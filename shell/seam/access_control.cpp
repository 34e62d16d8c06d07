#include "shell/seam/access_control.h"

#include "base/norva_log.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"

namespace {

struct mode_feature {
    int32_t mode;
    const char* feature;
};
const mode_feature k_features[] = {
    {9, "PRINT"},
    {100, "PRINT_CONFIG"},
    {101, "PRINT_ADMIN"},
    {102, "PRINT_ADVANCED"},
};

}  // namespace

const char* access_control_base_class::feature_of_mode(int32_t mode) {
    for (const mode_feature& f : k_features)
        if (f.mode == mode) return f.feature;
    return nullptr;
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

int access_control_base_class::check_mode_access(int32_t mode, int32_t mask) {
    static const char name[] = "access_control_base_class::check_mode_access";
    const char* feature = feature_of_mode(mode);
    if (!feature) return 1;
    norva_string_class level;
    user_display_config_class* profile = current_user_profile().get();
    int32_t word = 0;
    const int rc = profile && profile->get_string_setting(level) == 0
                       ? get_shell_site_services().get_feature_word(get_display_station().database(), level.text(),
                                                                    feature, &word)
                       : -1;
    if (rc < 0) {
        norva_log_error() << name << ": could not get user features" << norva_log_eol;
        return -1;
    }
    if (rc > 0) return 0;
    return (word & mask) != 0 ? 1 : 0;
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
