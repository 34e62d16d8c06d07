/*
 * Decides whether the current user may make a write, and logs one line when not. A mode is turned
 * into a feature name, the feature's word is read through access_control_base_class, and the word
 * is tested against a mask. The study form derives the mask from the study's status and then joins
 * the same path.
 */
#include "shell/seam/access_control.h"
#include "shell/seam/write_rights.h"

#include "base/norva_log.h"
#include "shell/seam/user_profile.h"

namespace {

struct write_feature {
    int32_t mode;
    const char* feature;
};
// For the modes whose tools have no feature (no button starts them), and
// for the others until the tool table names one.
const write_feature k_write_features[] = {
    {WRITE_RIGHT_DELETE_IMAGES, "DELETE_IMAGES"},
    {WRITE_RIGHT_PRIVILEGE_WIZARDS, "PRIVILEGE_WIZARDS"},
    {WRITE_RIGHT_SITE_WIZARDS, "SITE_WIZARDS"},
    {WRITE_RIGHT_SITE_HANGING_PROTOCOLS, "SITE_HANGING_PROTOCOLS"},
    {WRITE_RIGHT_OTHERS_MARKUP, "OTHERS_MARKUP"},
};

// Looks the feature up again from the mode, so that it also works when there is none. Without a
// current profile the user is logged as an empty name.
void refuse(const char* name, const char* what, int32_t mode, const char* why) {
    const user_display_config_class* profile = current_user_profile().get();
    const char* feature = write_right_feature(mode);
    norva_log_error() << name << ": user \"" << (profile ? profile->user_id.text() : "") << "\" may not " << what
                      << ": " << why << " (" << (feature ? feature : "no feature") << ", mode " << mode << ")"
                      << norva_log_eol;
}

// The header gives this bit as a plain number; the build stops here if it drifts from
// RIGHT_CACHED_ONLY.
static_assert(int(WRITE_RIGHT_SITE_HANGING_MASK) == int(RIGHT_CACHED_ONLY), "the site hanging protocols' bit");

}  // namespace

const char* write_right_feature(int32_t mode) {
    if (const char* feature = access_control_base_class::feature_of_mode(mode)) return feature;
    for (const write_feature& w : k_write_features)
        if (w.mode == mode) return w.feature;
    return nullptr;
}

// One common bit is enough: with mask 32, word 33 passes and word 31 is refused. A mask of 0
// refuses whatever the word holds.
int check_write_right(const char* name, int32_t mode, int32_t mask, const char* what) {
    const char* feature = write_right_feature(mode);
    if (!feature) {
        refuse(name, what, mode, "no right is named for it");
        return 0;
    }
    int32_t word = 0;
    const int rc = access_control_base_class::read_feature_word(feature, &word);
    // Tested before the general rc < 0, which would otherwise hide this more exact reason.
    if (rc == -2) {
        refuse(name, what, mode, "the user's privilege level is not known");
        return 0;
    }
    if (rc < 0) {
        refuse(name, what, mode, "the rights cannot be read");
        return 0;
    }
    if (rc > 0 || (word & mask) == 0) {
        refuse(name, what, mode, "not granted");
        return 0;
    }
    return 1;
}

int check_write_right(const char* name, int32_t mode, const access_study_view* study, const char* what) {
    if (!study) {
        refuse(name, what, mode, "no study to hold the right on");
        return 0;
    }
    return check_write_right(name, mode, access_control_base_class::status_bit(study->study_status()), what);
}
