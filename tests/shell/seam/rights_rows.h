// A logged-in user of the shell for a test on one of the run's databases:
// the user's profile, the user's account with its privilege level, and the
// grants of that level in the archive's tables, read through the archive's
// own site services and the station's database. Everything is put back when
// it goes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/qeb_cache.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "shell/seam/write_rights.h"

class rq_rights_user {
public:
    using run_sql = std::function<int(const std::string&)>;

    rq_rights_user(norva_database_class* db, run_sql sql, const std::string& user, const std::string& level)
        : sql_(std::move(sql)), level_(level), station_db_(get_display_station().database()) {
        get_display_station().set_database(db);
        set_shell_site_services(nullptr);
        if (!user.empty())
            sql_("insert into dare_user (user_id, privilege_level) values ('" + user + "', '" + level + "')");
        qeb_clear_domain_local_cache();
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = user.c_str();
    }
    ~rq_rights_user() {
        current_user_profile().release();
        get_display_station().set_database(station_db_);
        qeb_clear_domain_local_cache();
    }

    // The level may make the write of the mode; flags are the six letters
    // of study_open, study_new, study_dictated, study_reported,
    // study_approved and cached_only.
    int grant(int32_t mode, const char* flags = "TTTTTT") { return grant(level_, mode, flags); }
    int grant(const std::string& level, int32_t mode, const char* flags) {
        std::string values;
        for (int i = 0; i < 6; ++i) values += std::string(", '") + flags[i] + "'";
        const int rc = sql_("insert into dare_privileges (privilege_level, context, operation, study_open, study_new, "
                            "study_dictated, study_reported, study_approved, cached_only) values ('" +
                            level + "', 'DISPLAY', '" + write_right_feature(mode) + "'" + values + ")");
        qeb_clear_domain_local_cache();
        return rc;
    }
    // No level holds any right.
    int revoke_all() {
        const int rc = sql_("delete from dare_privileges");
        qeb_clear_domain_local_cache();
        return rc;
    }
    // The rights cannot be read from here on.
    int break_rights() {
        const int rc = sql_("drop table dare_privileges");
        qeb_clear_domain_local_cache();
        return rc;
    }

private:
    run_sql sql_;
    std::string level_;
    norva_database_class* station_db_;
};
