// The station environment: the values read from the configuration, the
// site's AE (and the lines when it cannot be read), the trace log, the
// connection handle start-up keeps, the host's screen and user.
#include <gtest/gtest.h>

#include "shell/seam/display_station.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/support/log_capture.h"
#include "tools/wrappers/station_environment.h"

namespace {

// Checks what a station_environment_class holds right after it is constructed. Its values come
// from shared state: the display station's configuration, the trace log, the stored connection
// handle and the site services. Each test therefore sets that state first, constructs the object,
// and compares its fields, while the fixture saves the configuration and puts everything back
// afterwards. This site answers the AE question with fixed values, and refusing_site is used where
// the answer must fail.
class answering_site : public refusing_site {
public:
    int read_station_ae(norva_database_class*, int32_t* ae_ref, norva_string_class& ae_title) override {
        *ae_ref = 41;
        ae_title = "RQ_STATION";
        return 0;
    }
};

class station_environment_test : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy by value, since the tests write straight into the station's own configuration.
        saved_ = get_display_station().config();
        get_display_station().site().forget();
    }
    void TearDown() override {
        get_display_station().config() = saved_;
        get_display_station().site().forget();
        set_shell_site_services(nullptr);
        // Zero is what the first test expects before start-up sets a handle, so a handle such as
        // 77 must not stay behind.
        set_station_db_connection(0);
    }
    // Returns a reference, so an assignment through it changes the configuration the constructor
    // reads.
    ae_config_class& config() { return get_display_station().config(); }

    ae_config_class saved_;
};

TEST_F(station_environment_test, the_values_come_from_the_station_the_log_and_the_host) {
    answering_site site;
    set_shell_site_services(&site);
    EXPECT_EQ(get_station_db_connection(), 0) << "no connection server until start-up sets one";
    set_station_db_connection(77);
    config().num_x_monitors = 2;
    config().num_y_monitors = 1;
    config().display_starting_monitor_x = 1;
    config().font_name = "Tahoma";
    config().font_size = 10;
    config().language_of_choice = "Testish";
    // The capture has to exist before env is built, because its path and its level 6 are the log
    // values expected below.
    rq_log_capture log(6);
    station_environment_class env(2, "doctor");
    EXPECT_EQ(env.db_connection, 77);
    EXPECT_STREQ(env.log_file.text(), log.path().c_str());
    EXPECT_EQ(env.log_level, 6);
    EXPECT_EQ(env.ae_ref, 41);
    EXPECT_STREQ(env.ae_title.text(), "RQ_STATION");
    EXPECT_EQ(env.monitors_across, 2);
    EXPECT_EQ(env.monitors_down, 1);
    EXPECT_EQ(env.starting_monitor, 1);
    EXPECT_EQ(env.monitor_number, 3) << "starting monitor 1 on screen 2";
    EXPECT_EQ(env.screen_number, 2);
    EXPECT_STREQ(env.user_id.text(), "doctor");
    EXPECT_STREQ(env.language.text(), "Testish");
    EXPECT_TRUE(env.font_given());
    EXPECT_STREQ(env.font_name.text(), "Tahoma");
    EXPECT_EQ(env.font_size, 10);
    EXPECT_EQ(log.text().find("Unable to get global"), std::string::npos);
}

TEST_F(station_environment_test, monitor_size_language_and_the_font_pair) {
    // The rows show three rules. Only portrait_2 gives LARGE, and an empty language becomes
    // English. A font counts as given only with both a name and a size: Arial with 0 does not
    // count, and neither does an empty name with 9.
    const struct {
        const char* monitor_type;
        const char* language;
        const char* font_name;
        int32_t font_size;
        const char* size;
        const char* language_passed;
        bool font;
    } rows[] = {
        {"portrait_2", "", "Arial", 8, "LARGE", "English", true},
        {"portrait_1", "French", "Arial", 0, "SMALL", "French", false},
        {"landscape", "", "", 9, "SMALL", "English", false},
        {"", "German", "", 0, "SMALL", "German", false},
    };
    answering_site site;
    set_shell_site_services(&site);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.monitor_type);
        config().set_monitor_type(r.monitor_type);
        config().language_of_choice = r.language;
        config().font_name = r.font_name;
        config().font_size = r.font_size;
        // A null user id is accepted and becomes empty text.
        station_environment_class env(0, nullptr);
        EXPECT_STREQ(env.monitor_size.text(), r.size);
        EXPECT_STREQ(env.language.text(), r.language_passed);
        EXPECT_EQ(env.font_given(), r.font);
        EXPECT_STREQ(env.user_id.text(), "");
    }
}

TEST_F(station_environment_test, an_ae_that_cannot_be_read_is_logged_and_the_host_goes_on) {
    refusing_site site;
    set_shell_site_services(&site);
    config().display_starting_monitor_x = 0;
    rq_log_capture log;
    station_environment_class env(1, "u");
    // After the refusal the reference and the title keep their empty values, and each has its own
    // error line.
    EXPECT_EQ(env.ae_ref, 0);
    EXPECT_STREQ(env.ae_title.text(), "");
    EXPECT_TRUE(rq_logged(log, 'E', "station_environment_class::station_environment_class: Unable to get global ae_ref"));
    EXPECT_TRUE(rq_logged(log, 'E', "station_environment_class::station_environment_class: Unable to get global ae_title"));
    // Starting monitor 0 on screen 1 gives 0 + 1 = 1.
    EXPECT_EQ(env.monitor_number, 1) << "the rest is read all the same";
    EXPECT_STREQ(env.user_id.text(), "u");

    // A host that passes no AE values reads none.
    log.clear();
    // The same refusing site is still set, so an attempt to read the AE would show in the log,
    // which was cleared just before for that reason.
    station_environment_class without(1, "u", false);
    EXPECT_EQ(log.text().find("Unable to get global"), std::string::npos);
    EXPECT_EQ(log.text().find("could not read this station's AE"), std::string::npos);
}

}  // namespace
