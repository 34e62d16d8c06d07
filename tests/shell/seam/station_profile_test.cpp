// The station's identity and configuration, the user's profile as stored,
// and the timing switch.
#include <gtest/gtest.h>

#include "shell/seam/display_station.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/user_profile.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Stands in for the site when the station asks for its AE. A successful read gives number 7 and a
// title; a failing one returns -1 before either output is written, so the caller's values stay as
// they were.
class fake_site : public refusing_site {
public:
    int read_station_ae(norva_database_class*, int32_t* ae_ref, norva_string_class& title) override {
        // Counted before the failure check, so a refused read counts as well as a successful one.
        ++reads;
        if (fail) return -1;
        *ae_ref = 7;
        title = "DEMO_STATION";
        return 0;
    }
    int reads = 0;
    bool fail = false;
};

TEST(station, the_ae_is_read_once_and_a_failure_is_logged_and_retried) {
    fake_site site;
    set_shell_site_services(&site);
    rq_log_capture cap;
    norva_display_site_class station;
    // -5 is neither zero nor the 7 the site answers, so the check after the failed read shows that
    // the caller's number was not written at all.
    int32_t ref = -5;
    site.fail = true;
    EXPECT_EQ(station.get_ae_ref(ref), -1);
    EXPECT_EQ(ref, -5);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_display_site_class::get_ae_ref: could not read this station's AE"));
    // The failure must not be remembered: with the site answering again, the same station object
    // has to ask once more and get 7.
    site.fail = false;
    EXPECT_EQ(station.get_ae_ref(ref), 0);
    norva_string_class title;
    EXPECT_EQ(station.get_ae_title(title), 0);
    EXPECT_EQ(ref, 7);
    EXPECT_STREQ(title.text(), "DEMO_STATION");
    // One failed read plus one successful read make 2. The title was fetched after the number and
    // added no third read, so a single successful read supplies both.
    EXPECT_EQ(site.reads, 2);
    // The site is a local object, so its registration has to end before it does. The checks above
    // are EXPECT and not ASSERT, so a failed one still reaches this line.
    set_shell_site_services(nullptr);
}

TEST(station, monitor_codes_scale_and_language) {
    // The monitor type is matched exactly: "PORTRAIT_2" in capitals gets code 2, the same as
    // "landscape" and an empty text. Of these codes only 1 has the wide button size of 70; 2 and 4
    // both give 40.
    struct row {
        const char* monitor_type;
        int32_t code;
        int32_t button;
    } rows[] = {{"portrait_2", 1, 70}, {"portrait_1", 4, 40}, {"landscape", 2, 40}, {"", 2, 40}, {"PORTRAIT_2", 2, 40}};
    for (const row& r : rows) {
        ae_config_class c;
        c.set_monitor_type(r.monitor_type);
        EXPECT_EQ(c.monitor_type, r.code) << r.monitor_type;
        EXPECT_EQ(c.button_size(), r.button) << r.monitor_type;
    }
    ae_config_class c;
    // The scale is the font size over 8, so 8 gives 1, 10 gives 1.25, 12 gives 1.5 and 6 gives
    // 0.75. The 8.0f keeps the expected value from being an integer division, which would turn 10
    // / 8 into 1.
    for (int size : {8, 10, 12, 6}) {
        c.font_size = size;
        EXPECT_FLOAT_EQ(c.font_scale(), size / 8.0f);
    }
    // A configuration whose language was never set answers English, so callers get a usable name
    // without a check of their own.
    EXPECT_STREQ(c.language().text(), "English");
    c.language_of_choice = "German";
    EXPECT_STREQ(c.language().text(), "German");
}

TEST(station, one_to_four_screens) {
    display_station_class s;
    EXPECT_EQ(s.screen_count(), 1);
    EXPECT_STREQ(s.station_type().text(), "RQ7410");
    s.set_station_type("PW8147");
    EXPECT_STREQ(s.station_type().text(), "PW8147");
    // An empty type reads back as the default RQ7410; it neither shows as an empty text nor leaves
    // PW8147 in force.
    s.set_station_type("");
    EXPECT_STREQ(s.station_type().text(), "RQ7410");
    // Five screens are one too many and an empty list is one too few; both are refused with -1.
    // Dropping one entry then brings the same list to the upper limit of four.
    std::vector<screen_rectangle> five(5, screen_rectangle{0, 0, 100, 100});
    EXPECT_EQ(s.set_screens(five), -1);
    EXPECT_EQ(s.set_screens({}), -1);
    five.pop_back();
    EXPECT_EQ(s.set_screens(five), 0);
    EXPECT_EQ(s.screen_count(), 4);
    // All four rectangles start at x 0 and are 100 wide, so 400 is the sum of the widths and not
    // the extent the rectangles cover together.
    EXPECT_EQ(s.screen_width(), 400);
    screen_rectangle r;
    // With four screens the valid indexes are 0 to 3, so 4 is the first one past the end. It and
    // the negative index are both refused.
    EXPECT_EQ(s.get_screen(4, r), -1);
    EXPECT_EQ(s.get_screen(-1, r), -1);
    // The name depends on the machine that runs the test, so only its not being empty can be
    // checked.
    EXPECT_FALSE(s.host_name().length() == 0);
}

TEST(station, the_timing_switch_picks_the_stream) {
    // Addresses are compared, so this checks which stream object is handed out and not what is
    // written to it. Until a signal arrives it is the service log.
    EXPECT_EQ(&timing_stream(), &norva_log_service());
    // The result tells whether the signal was one for the timing switch: 1 if it was handled, 0 if
    // not. The "on" signal is given in small letters and the "off" signal below in capitals, and
    // both count.
    EXPECT_EQ(handle_timing_signal("zelto_timing_on"), 1);
    EXPECT_EQ(&timing_stream(), &norva_log_audit());
    // A signal with another name is left to others, and the switch keeps the 1 set before it.
    EXPECT_EQ(handle_timing_signal("WL_DISPLAY"), 0);
    EXPECT_EQ(display_timing_switch, 1);
    // The switch is global state, so turning it off also puts back the service log that this test
    // expects at its start.
    EXPECT_EQ(handle_timing_signal("ZELTO_TIMING_OFF"), 1);
    EXPECT_EQ(&timing_stream(), &norva_log_service());
    EXPECT_EQ(vantrel_edition, 0);
    EXPECT_EQ(orvik_edition, 0);
}

// The side is given out only for a study order of exactly one capital letter, L or R. "LR" starts
// with a valid letter and "l" differs only in case, yet both are refused.
TEST(profile, side_setting_only_for_l_or_r) {
    for (const char* order : {"L", "R", "", "X", "LR", "l"}) {
        user_display_config_class p;
        p.study_order = order;
        // The text put in beforehand shows that a refusal leaves the caller's string alone and
        // does not empty it.
        norva_string_class out("kept");
        const bool valid = std::string(order) == "L" || std::string(order) == "R";
        EXPECT_EQ(p.get_side_setting(out), valid ? 0 : -1) << order;
        EXPECT_STREQ(out.text(), valid ? order : "kept");
    }
}

class profile_db : public rq_schema_db_test {
protected:
    // Puts a raw row in the table without going through the profile's own save, so that texts the
    // save would not write can be decoded too. The values go into the statement as they are: the
    // caller quotes the texts and gives all 19 values in column order.
    void store(const std::string& values) {
        // A failed ASSERT returns from the function it stands in, which must be void. Here it ends
        // store and not the test that called it.
        ASSERT_EQ(run_sql("insert into norva_display_config (user_id, mouse_repeat_timing, calibration_unit, "
                          "show_summary, show_demographic_info, encode_patient_name, clinical_info, prev_report, "
                          "study_order, worklist_active_flag, scout_docked, save_auto_prompt, markup_stats, "
                          "single_click_to_dictate, body_part_disabled, show_remaining_series, auto_hide_status_bar, "
                          "user_flags, snapshot_flags) values (" + values + ")"),
                  0);
    }
};

TEST_P(profile_db, decoding_of_letters_and_positions) {
    // This row holds the odd cases: a small 't', two nulls, and flag texts shorter than the arrays
    // they fill. The next row uses 'F', empty texts and a study order that is no side.
    store("'smith', 250, 1, 'T', 't', 'F', 'T', null, 'R', 'F', 'T', 'TFTF', 'FxT', 'T', 'T', null, 'T', "
          "'TFFT', 'TF'");
    store("'jones', 0, 0, 'F', 'F', 'F', 'F', 'F', 'Q', 'T', 'F', '', 'FFFFFF', 'F', 'F', 'F', 'F', '', ''");
    user_display_config_class p;
    ASSERT_EQ(p.read_user_info_from_database(&db_, "smith"), 0);
    EXPECT_EQ(p.mouse_repeat_timing, 250);
    EXPECT_EQ(p.calibration_unit, 1);
    // Only a capital 'T' switches a flag on, so the 't' of show_demographic_info gives 0. A null
    // means the setting's own default: prev_report becomes 0, but show_remaining_series becomes 1.
    const std::vector<int32_t> flags = {p.show_summary,   p.show_demographic_info, p.encode_patient_name,
                                        p.clinical_info,  p.prev_report,           p.worklist_active_flag,
                                        p.scout_docked,   p.single_click_to_dictate, p.body_part_disabled,
                                        p.show_remaining_series, p.auto_hide_status_bar};
    EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1}));
    // The stored "TFTF" covers four positions; the fifth lies past its end and is off. This is the
    // opposite of markup_stats, where missing positions are on.
    EXPECT_EQ(std::vector<int32_t>(p.save_auto_prompt, p.save_auto_prompt + 5), (std::vector<int32_t>{1, 0, 1, 0, 0}));
    // markup_stats: anything but 'F' is on, also past the text's end.
    EXPECT_EQ(std::vector<int32_t>(p.markup_stats, p.markup_stats + 6), (std::vector<int32_t>{0, 1, 1, 1, 1, 1}));
    // "TFFT" has its last letter at position 3, so position 4 is already past the text and reads
    // as off.
    EXPECT_EQ(p.user_flags[3], 1);
    EXPECT_EQ(p.user_flags[4], 0);
    EXPECT_EQ(p.snapshot_flags[0], 1);
    norva_string_class side;
    EXPECT_EQ(p.get_side_setting(side), 0);
    EXPECT_STREQ(side.text(), "R");

    // The same object is read again, so the values of jones have to replace those of smith. An
    // explicit 'F' turns show_remaining_series off, where the null in the row of smith left it on.
    ASSERT_EQ(p.read_user_info_from_database(&db_, "jones"), 0);
    EXPECT_EQ(p.show_remaining_series, 0);
    EXPECT_EQ(p.markup_stats[0], 0);
    // The stored 'Q' is loaded without an error, and only asking for the side refuses it.
    EXPECT_EQ(p.get_side_setting(side), -1);

    rq_log_capture cap;
    // A user without a row is no failure: the result is 0 and the defaults overwrite what the
    // object held. From jones it had show_remaining_series 0, markup_stats all off and study order
    // "Q"; these become 1, on and "L".
    ASSERT_EQ(p.read_user_info_from_database(&db_, "nobody"), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "no profile for user nobody, using defaults"));
    EXPECT_EQ(p.worklist_active_flag, 1);
    EXPECT_EQ(p.show_remaining_series, 1);
    EXPECT_EQ(p.markup_stats[5], 1);
    EXPECT_STREQ(p.study_order.text(), "L");
}

TEST_P(profile_db, a_round_trip_keeps_every_setting) {
    user_display_config_class p;
    p.mouse_repeat_timing = 120;
    p.calibration_unit = 2;
    p.show_summary = p.clinical_info = p.scout_docked = p.auto_hide_status_bar = 1;
    p.worklist_active_flag = 0;
    p.show_remaining_series = 0;
    p.study_order = "R";
    p.save_auto_prompt[SAVE_PROMPT_IMPLANTS] = 1;
    p.save_auto_prompt[12] = 1;  // past the used positions: stored 'F'
    p.markup_stats[MARKUP_STAT_VOLUME] = 0;
    p.user_flags[USER_FLAG_INVERT_MOUSE_WHEEL] = 1;
    p.user_flags[0] = 0;  // always stored 'T'
    p.snapshot_flags[SNAPSHOT_TAB_STOPS] = 1;
    // The user name holds a quote, so the save and the read below only work if the name is quoted
    // properly in their SQL.
    ASSERT_EQ(p.save_user_info_to_database(&db_, "o'brien"), 0);
    ASSERT_EQ(p.save_user_info_to_database(&db_, "o'brien"), 0);  // replaces its row
    // Looks at the stored letters themselves, one per position counted from 0. The implants prompt
    // is the 'T' at 8 of save_auto_prompt, the volume statistic the 'F' at 5 of markup_stats, and
    // the mouse wheel and tab stops flags are each the 'T' at 3 of their texts.
    EXPECT_EQ(outside_query("select save_auto_prompt, markup_stats, user_flags, snapshot_flags, study_order from "
                            "norva_display_config where user_id = 'o''brien'"),
              "FFFFFFFFTFFFFFF|TTTTTF|TFFTFFFFFFFFFFFFFFFFFFFFFFFFFF|FFFTFFFFFFFFFFFF|R\n");
    // A fresh object is read, so what is compared below comes from the database or the defaults
    // and not from what was set in p.
    user_display_config_class q;
    ASSERT_EQ(q.read_user_info_from_database(&db_, "o'brien"), 0);
    EXPECT_EQ(q.mouse_repeat_timing, 120);
    EXPECT_EQ(q.calibration_unit, 2);
    // With flags of 0 or 1 the sum is 4 only if all four came back on.
    EXPECT_EQ(q.show_summary + q.clinical_info + q.scout_docked + q.auto_hide_status_bar, 4);
    EXPECT_EQ(q.worklist_active_flag, 0);
    EXPECT_EQ(q.show_remaining_series, 0);
    EXPECT_EQ(q.save_auto_prompt[SAVE_PROMPT_IMPLANTS], 1);
    // Two values do not come back as they were set: position 12 went in as 1 and returns 0, and
    // user_flags[0] went in as 0 and returns 1.
    EXPECT_EQ(q.save_auto_prompt[12], 0);
    EXPECT_EQ(q.markup_stats[MARKUP_STAT_VOLUME], 0);
    EXPECT_EQ(q.user_flags[USER_FLAG_INVERT_MOUSE_WHEEL], 1);
    EXPECT_EQ(q.user_flags[0], 1);
    EXPECT_EQ(q.snapshot_flags[SNAPSHOT_TAB_STOPS], 1);
}

TEST_P(profile_db, a_failed_insert_keeps_the_stored_row) {
    // A table that refuses calibration units past 2, so only the insert fails.
    ASSERT_EQ(run_sql("drop table norva_display_config"), 0);
    // The column names have to match those the profile's save writes. The check constraint lets
    // calibration unit 1 through and refuses 7, so the refusal comes from the database while the
    // save is under way.
    ASSERT_EQ(run_sql("create table norva_display_config (user_id varchar(64) not null, mouse_repeat_timing integer, "
                      "calibration_unit integer check (calibration_unit < 3), show_summary varchar(1), "
                      "show_demographic_info varchar(1), encode_patient_name varchar(1), clinical_info varchar(1), "
                      "prev_report varchar(1), study_order varchar(1), worklist_active_flag varchar(1), "
                      "scout_docked varchar(1), save_auto_prompt varchar(15), markup_stats varchar(6), "
                      "single_click_to_dictate varchar(1), body_part_disabled varchar(1), "
                      "show_remaining_series varchar(1), auto_hide_status_bar varchar(1), user_flags varchar(30), "
                      "snapshot_flags varchar(16), primary key (user_id))"),
              0);
    user_display_config_class p;
    p.calibration_unit = 1;
    // This save must succeed first, so that there is a stored row which the failing one could
    // lose.
    ASSERT_EQ(p.save_user_info_to_database(&db_, "smith"), 0);
    rq_log_capture cap;
    p.calibration_unit = 7;
    EXPECT_EQ(p.save_user_info_to_database(&db_, "smith"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not save the profile of smith, the stored rows are kept"));
    // The value is still 1: whatever the failing save did to the old row on its way to the insert
    // has to be undone with it.
    EXPECT_EQ(outside_query("select calibration_unit from norva_display_config where user_id = 'smith'"), "1\n");
}

TEST_P(profile_db, menu_items_are_the_users_else_the_defaults_in_order) {
    // Item 2 is stored before item 1, so the expected "MODALITY,STATUS," can only come from
    // sorting by item_order and not from the order of insertion.
    ASSERT_EQ(run_sql("insert into norva_select_user_context (user_id, menu, item_order, item_name) values "
                      "('o''hara', 'STUDY', 2, 'STATUS')"),
              0);
    ASSERT_EQ(run_sql("insert into norva_select_user_context (user_id, menu, item_order, item_name) values "
                      "('o''hara', 'STUDY', 1, 'MODALITY')"),
              0);
    user_display_config_class p;
    ASSERT_EQ(p.read_menu_items_from_database(&db_, "o'hara"), 0);
    // Joins the items with a comma after each, so that one comparison checks their number, their
    // texts and their order.
    auto texts = [](const std::vector<norva_string_class>& items) {
        std::string out;
        for (const auto& i : items) out += std::string(i.text()) + ",";
        return out;
    };
    EXPECT_EQ(texts(p.study_menu_items), "MODALITY,STATUS,");
    // The defaults are chosen menu by menu: this user has rows for STUDY but none for PATIENT, so
    // only the patient menu falls back to them.
    EXPECT_EQ(texts(p.patient_menu_items), "PATIENT_NAME,PATIENT_ID,STUDY_DATE,");
    ASSERT_EQ(run_sql("drop table norva_select_user_context"), 0);
    rq_log_capture cap;
    // Without the table the read fails and does not fall back to the defaults; the study items
    // read earlier stay in place.
    EXPECT_EQ(p.read_menu_items_from_database(&db_, "o'hara"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not read the STUDY menu items of o'hara"));
    EXPECT_EQ(texts(p.study_menu_items), "MODALITY,STATUS,");
}

INSTANTIATE_TEST_SUITE_P(Databases, profile_db, ::testing::Values("sqlite", "pg"));

}  // namespace

// Gives these tests a suite of their own without adding to the fixture. It stands outside the
// unnamed namespace, so its name must be unique in the whole test program.
class station_db : public rq_schema_db_test {};

TEST_P(station_db, the_station_row_gives_the_configuration_and_empty_numbers_their_defaults) {
    ASSERT_EQ(run_sql("insert into norva_ae_config (ae_ref, font_name, font_size, monitor_type, num_x_monitors, "
                      "num_y_monitors, display_starting_monitor_x, monitor_width, monitor_height, language_of_choice, "
                      "help_path, broker_host, broker_http_report_mask, station_type, use_db_connect) values (7, "
                      "'Arial', 10, 'portrait_2', 2, 1, 2, 1600, 1200, '', 'C:\\help', 'broker', '/r?p={PATIENT_ID}', "
                      "'PW8147', 'T')"),
              0);
    // Station 8 has nothing but its number, so every other column read from its row has to turn
    // into a default.
    ASSERT_EQ(run_sql("insert into norva_ae_config (ae_ref) values (8)"), 0);
    ae_config_class c;
    ASSERT_EQ(c.read_from_database(&db_, 7), 0);
    EXPECT_STREQ(c.font_name.text(), "Arial");
    EXPECT_EQ((std::vector<int32_t>{c.font_size, c.monitor_type, c.num_x_monitors, c.num_y_monitors,
                                    c.display_starting_monitor_x, c.monitor_width, c.monitor_height, c.use_db_connect}),
              (std::vector<int32_t>{10, MONITOR_TYPE_HIGH_RESOLUTION, 2, 1, 2, 1600, 1200, 1}));
    EXPECT_STREQ(c.language().text(), "English");
    EXPECT_STREQ(c.help_path.text(), "C:\\help");
    EXPECT_STREQ(c.broker_http_report_mask.text(), "/r?p={PATIENT_ID}");
    EXPECT_STREQ(c.station_type.text(), "PW8147");
    // The screen pixel size for true size: a decimal text; empty, or no
    // positive number, is not configured.
    const struct {
        // Both are pieces of SQL with their own quotes, so that null can be given as well as a
        // text.
        const char* x;
        const char* y;
        float want_x, want_y;
    } sizes[] = {{"'0.25'", "'0.3'", 0.25f, 0.3f}, {"null", "''", 0.0f, 0.0f}, {"'-1'", "'abc'", 0.0f, 0.0f},
                 {"'0.2mm'", "'inf'", 0.0f, 0.0f}};
    // The whole text must be a number: "0.2mm" gives 0 and not 0.2, and "inf" counts as not
    // configured although number parsers often accept it.
    for (const auto& row : sizes) {
        ASSERT_EQ(run_sql(std::string("update norva_ae_config set pixel_size_x = ") + row.x + ", pixel_size_y = " +
                          row.y + " where ae_ref = 7"),
                  0);
        // A new object for each row keeps a size read in an earlier round from passing for this
        // one.
        ae_config_class sized;
        ASSERT_EQ(sized.read_from_database(&db_, 7), 0);
        EXPECT_EQ(sized.screen_pixel_size_x, row.want_x) << row.x;
        EXPECT_EQ(sized.screen_pixel_size_y, row.want_y) << row.y;
    }
    ae_config_class d;
    ASSERT_EQ(d.read_from_database(&db_, 8), 0);
    EXPECT_EQ((std::vector<int32_t>{d.font_size, d.monitor_type, d.num_x_monitors, d.num_y_monitors,
                                    d.display_starting_monitor_x, d.use_db_connect}),
              (std::vector<int32_t>{8, MONITOR_TYPE_STANDARD, 1, 1, 1, 0}));
    rq_log_capture cap;
    // Three results are told apart: 0 for a row that was read, 1 for a station without one and -1
    // for a failed read. The user's profile differs here, as it answers 0 for a missing row.
    EXPECT_EQ(d.read_from_database(&db_, 9), 1);
    EXPECT_TRUE(rq_logged(cap, 'I', "no configuration for station 9, using defaults"));
    ASSERT_EQ(run_sql("drop table norva_ae_config"), 0);
    EXPECT_EQ(d.read_from_database(&db_, 7), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not read the configuration of station 7"));
}

TEST_P(station_db, window_positions_go_whole_per_station_and_user) {
    window_position_class positions;
    // The fields follow the order of the columns queried below: name, screen, sub index, x, y,
    // width, height, data. The data holds a quote and a semicolon, which have to reach the table
    // unchanged.
    positions.store(window_position_record{"cine", 1, 0, 100, 200, 300, 150, "rate=12;o'clock"});
    positions.store(window_position_record{"tray", 0, 2, -5, 10, 40, 600, ""});
    ASSERT_EQ(positions.write_to_database(&db_, 1, "alice"), 0);
    window_position_class bob;
    // Bob's record has the same window name, screen and sub index as one of alice's, and is
    // written once for him on station 1 and once for alice on station 2. A write that took only
    // the user or only the station into account would disturb alice's rows on station 1.
    bob.store(window_position_record{"cine", 1, 0, 1, 2, 3, 4, "bob's"});
    ASSERT_EQ(bob.write_to_database(&db_, 1, "bob"), 0);
    ASSERT_EQ(bob.write_to_database(&db_, 2, "alice"), 0);
    EXPECT_EQ(outside_query("select window_name, screen_number, sub_index, x_position, y_position, width, height, "
                            "window_data from norva_window_positions where ae_ref = 1 and user_id = 'alice' "
                            "order by window_name"),
              "cine|1|0|100|200|300|150|rate=12;o'clock\ntray|0|2|-5|10|40|600|\n");
    window_position_class read;
    ASSERT_EQ(read.read_from_database(&db_, 1, "alice"), 0);
    // Exactly alice's two windows on station 1 are found; the rows of bob and of station 2 are not
    // mixed in.
    EXPECT_EQ(read.count(), 2);
    window_position_record r;
    ASSERT_EQ(read.find("cine", 1, 0, r), 0);
    EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}), (std::vector<int32_t>{100, 200, 300, 150}));
    EXPECT_STREQ(r.window_data.text(), "rate=12;o'clock");
    // Name, screen and sub index together identify a window, so a differing sub index alone means
    // it is not found.
    EXPECT_NE(read.find("cine", 1, 1, r), 0);

    // A rewrite replaces the user's rows; one that fails keeps them all.
    positions.clear();
    positions.store(window_position_record{"cine", 1, 0, 7, 7, 7, 7, ""});
    ASSERT_EQ(positions.write_to_database(&db_, 1, "alice"), 0);
    EXPECT_EQ(outside_query("select count(*) from norva_window_positions where ae_ref = 1 and user_id = 'alice'"),
              "1\n");
    // From here on the database refuses a row of width 9999. The store then holds one record it
    // accepts and one it refuses, so a write that is not all or nothing would show.
    refuse_inserts("norva_window_positions", "new.width = 9999");
    positions.store(window_position_record{"refused", 0, 0, 0, 0, 9999, 1, ""});
    rq_log_capture cap;
    EXPECT_EQ(positions.write_to_database(&db_, 1, "alice"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not save the window positions of user alice, the stored rows are kept"));
    EXPECT_EQ(outside_query("select window_name, x_position from norva_window_positions where ae_ref = 1 and "
                            "user_id = 'alice'"),
              "cine|7\n");
    // A store read from a table that cannot be read stays as it was.
    ASSERT_EQ(run_sql("drop table norva_window_positions"), 0);
    EXPECT_EQ(read.read_from_database(&db_, 1, "alice"), -1);
    // The two records are those of the earlier read, although the table held only one of alice's
    // rows for station 1 before it was dropped: a failed read does not clear the store first.
    EXPECT_EQ(read.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Databases, station_db, ::testing::Values("sqlite", "pg"));
