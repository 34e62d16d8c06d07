// Every right for the user of a test about what the modes do rather than
// whom they serve: the site services in force keep answering everything
// else, every feature word has every bit, and a user profile exists while
// the object lives. Its tests' own profile and services come back after.
#pragma once
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"

class rq_all_rights : public shell_site_services {
public:
    rq_all_rights() : inner_(&get_shell_site_services()) {
        set_shell_site_services(this);
        if (!current_user_profile()) {
            current_user_profile() = new user_display_config_class;
            made_profile_ = true;
        }
    }
    ~rq_all_rights() override {
        set_shell_site_services(inner_);
        if (made_profile_) current_user_profile().release();
    }
    rq_all_rights(const rq_all_rights&) = delete;
    rq_all_rights& operator=(const rq_all_rights&) = delete;

    int read_station_ae(norva_database_class* db, int32_t* ae_ref, norva_string_class& ae_title) override {
        return inner_->read_station_ae(db, ae_ref, ae_title);
    }
    int get_message_translation(norva_database_class* db, const char* language, int32_t index, char* buffer,
                                int32_t size) override {
        return inner_->get_message_translation(db, language, index, buffer, size);
    }
    int get_privilege_level(norva_database_class*, const char*, norva_string_class& level) override {
        level = "EVERYTHING";
        return 0;
    }
    int get_feature_word(norva_database_class*, const char*, const char*, int32_t* word) override {
        *word = RIGHT_STUDY_OPEN | RIGHT_STUDY_NEW | RIGHT_STUDY_DICTATED | RIGHT_STUDY_REPORTED |
                RIGHT_STUDY_APPROVED | RIGHT_CACHED_ONLY;
        return 0;
    }

private:
    shell_site_services* inner_;
    bool made_profile_ = false;
};
