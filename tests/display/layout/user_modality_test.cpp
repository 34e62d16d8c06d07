// The user's settings groups on both databases: the read with its NULL
// defaults and limits, the fallback lookups, setters that copy a fallback
// group first, the write of one group with the regroup update as one
// transaction, and a group's screen layouts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/layout/layout_shell.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// One stored row; null texts and a null number (INT32_MIN) are NULL.
struct settings_row {
    const char* user = "SMITH";
    // DEFAULT for both keys is the last group a lookup falls back to, so most tests store at least
    // this row.
    const char* modality = "DEFAULT";
    const char* body_part = "DEFAULT";
    // Format indexes separated by colons, in the order of their positions: position 0 is format 1
    // and position 1 is format 2.
    const char* screen_format = "1:2";
    // The regroup flag: T reads back as regroup_series 1.
    const char* series_presentation = "F";
    // Two scopes in one text, window level first and magnify second. "IS" is image for window
    // level and series for magnify.
    const char* feature_scope = "SS";
    const char* roi = "F";
    const char* geometry = "F";
    const char* image_inversion = "F";
    const char* reorder_images = "F";
    const char* study_mode = "S";
    const char* cine_type = "LOOP";
    // Tenths of the speed the getters and setters use, so 100 stands for 10.0.
    int32_t cine_speed = 100;
    // Thirty characters, T or F, one position to a setting; the CineSettings test at the end has
    // the map.
    const char* cine_flags = "TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF";
    // The one cine setting that is a number and not a flag, so it has a column of its own; in
    // memory it is member 3.
    int32_t cine_start_percentage = 0;
    const char* max_scale_factor = "4";
    // Written by a save, but the read counts the formats in screen_format: "3:7:12" with 2 stored
    // here gives three.
    int32_t active_formats = 2;
    const char* series_mode = "S";
    // The first character is apply_presets and the second window_level_with_dynamic_range.
    const char* modality_flags = "TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    const char* use_exp = "F";
    const char* perception_exp = "1";
    const char* perception_alpha = "2.2";
    const char* dmax = "2.1";
    const char* station = "RQ7410";
};

// INT32_MIN stands for NULL because an int32_t has no spare value; no test can store that number
// itself.
std::string number(int32_t n) { return n == INT32_MIN ? "null" : std::to_string(n); }

// Puts the shell's seams back.
struct shell_guard {
    // Clearing the station's format table matters most: it is read once and then kept, so the next
    // test would otherwise look up its formats in this test's rows.
    ~shell_guard() {
        set_display_string_loader(nullptr);
        set_display_error_box(nullptr);
        set_station_screen_formats(nullptr);
    }
};

// Starts each test with an empty settings table and an um_ that has read nothing, so a test has to
// add its rows and then read them.
class UserModalityTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // The same check as in any derived SetUp: a skip or failure in the base doesn't stop this
        // function by itself.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(run_sql("delete from norva_display_modality_config"), 0);
    }
    void add(const settings_row& r) {
        // The columns are named, so the values must follow this list, whose order differs from
        // that of settings_row. The literals take care of NULLs and of quotes such as the one in
        // O'BRIEN.
        std::string sql =
            "insert into norva_display_modality_config (user_id, display_station, modality, body_part, screen_format, "
            "series_presentation, feature_scope, roi, geometry, image_inversion, reorder_images, study_mode, "
            "cine_type, cine_speed, cine_flags, cine_start_percentage, max_scale_factor, active_formats, "
            "series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax) values (" +
            rq_sql_literal(r.user) + ", " + rq_sql_literal(r.station) + ", " + rq_sql_literal(r.modality) + ", " +
            rq_sql_literal(r.body_part) + ", " + rq_sql_literal(r.screen_format) + ", " +
            rq_sql_literal(r.series_presentation) + ", " + rq_sql_literal(r.feature_scope) + ", " +
            rq_sql_literal(r.roi) + ", " + rq_sql_literal(r.geometry) + ", " + rq_sql_literal(r.image_inversion) +
            ", " + rq_sql_literal(r.reorder_images) + ", " + rq_sql_literal(r.study_mode) + ", " +
            rq_sql_literal(r.cine_type) + ", " + number(r.cine_speed) + ", " + rq_sql_literal(r.cine_flags) + ", " +
            number(r.cine_start_percentage) + ", " + rq_sql_literal(r.max_scale_factor) + ", " +
            number(r.active_formats) + ", " + rq_sql_literal(r.series_mode) + ", " + rq_sql_literal(r.modality_flags) +
            ", " + rq_sql_literal(r.use_exp) + ", " + rq_sql_literal(r.perception_exp) + ", " +
            rq_sql_literal(r.perception_alpha) + ", " + rq_sql_literal(r.dmax) + ")";
        ASSERT_EQ(run_sql(sql), 0) << sql;
    }
    // Only the three keys differ from the defaults. The row keeps the pointers, so the strings
    // have to live until add has run.
    settings_row row(const char* modality, const char* body_part, const char* user = "SMITH") {
        settings_row r;
        r.modality = modality;
        r.body_part = body_part;
        r.user = user;
        return r;
    }
    // Returns a borrowed pointer into um_, or null when no group is found. It takes no reference,
    // so it mustn't be used after um_ has let go of the group.
    const user_modality_container_class* group(const char* modality, const char* body_part) {
        int32_t i = -1;
        return um_.find_attribute_for_modality_and_body_part(modality, body_part, i) ? um_.attributes[i].get()
                                                                                     : nullptr;
    }
    user_modality_class um_;
    shell_guard shell_;
};

TEST_P(UserModalityTest, AUserWithoutRowsHasNoGroupsAndEveryOperationFails) {
    // A row of another user: the zero groups below show that the read filters by user.
    add(row("DEFAULT", "DEFAULT", "OTHER"));
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    EXPECT_EQ(um_.attribute_count, 0);
    const norva_string_class ct("CT"), chest("CHEST");
    int32_t n = 0;
    float f = 0;
    norva_string_class text;
    cine_settings cine;
    // Each name is the prefix its log line must carry. apply_presets has no output argument: it
    // returns the setting itself, and so -1 is its only sign of failure.
    const std::vector<std::pair<const char*, std::function<int()>>> getters = {
        {"regroup_series", [&] { return um_.regroup_series(ct, chest, n); }},
        {"window_level_scope", [&] { return um_.window_level_scope(ct, chest, n); }},
        {"roi_active", [&] { return um_.roi_active(ct, chest, n); }},
        {"cine_speed", [&] { return um_.cine_speed(ct, chest, f); }},
        {"max_scale_factor", [&] { return um_.max_scale_factor(ct, chest, text); }},
        {"get_cine_settings", [&] { return um_.get_cine_settings(ct, chest, cine); }},
        {"apply_presets", [&] { return um_.apply_presets(ct, chest); }},
        {"get_index_info_for_format", [&] { return um_.get_index_info_for_format(ct, chest, 0, n); }},
    };
    for (const auto& g : getters) {
        // A new capture for each call, so a line from an earlier one can't satisfy the check.
        rq_log_capture log;
        EXPECT_EQ(g.second(), -1) << g.first;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("user_modality_class::") + g.first +
                                            ": could not attribute index from modality and body part for CT CHEST"))
            << g.first;
    }
    // These need a group of their own and make one by copying a fallback. With no group to copy
    // they fail. The last two read values, yet belong here because they create groups as well.
    const std::vector<std::pair<const char*, std::function<int()>>> setters = {
        {"set_regroup_series", [&] { return um_.set_regroup_series(ct, chest, 1); }},
        {"set_cine_speed", [&] { return um_.set_cine_speed(ct, chest, 2.0f); }},
        {"set_cine_settings", [&] { return um_.set_cine_settings(ct, chest, cine); }},
        {"modify_format_info_for_format_using_index",
         [&] { return um_.modify_format_info_for_format_using_index(ct, chest, 0, 3); }},
        {"presentation_lut", [&] { return um_.presentation_lut(ct, chest, f, f, n, f); }},
        {"window_level_with_dynamic_range", [&] { return um_.window_level_with_dynamic_range(ct, chest); }},
    };
    for (const auto& s : setters) {
        rq_log_capture log;
        EXPECT_EQ(s.second(), -1) << s.first;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("user_modality_class::") + s.first +
                                            ": could not create attribute container "))
            << s.first;
        EXPECT_TRUE(rq_logged(log, 'E', "Cannot find default attribute index"));
    }
    // The failed calls left no half-made group behind.
    EXPECT_EQ(um_.attribute_count, 0);
}

TEST_P(UserModalityTest, GettersFallBackAndSettersCopyTheFallbackFirst) {
    settings_row ct = row("CT", "DEFAULT");
    ct.roi = "T";
    ct.cine_speed = 75;
    // Three formats, so that the copy made below can be checked at its last position.
    ct.screen_format = "4:9:2";
    add(ct);
    settings_row any = row("DEFAULT", "DEFAULT");
    any.roi = "F";
    add(any);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    ASSERT_EQ(um_.attribute_count, 2);
    int32_t roi = -1, format = -1;
    // There is no CT HEAD group, so the CT DEFAULT group answers, and the lower-case key finds it
    // too.
    EXPECT_EQ(um_.roi_active("ct", "HEAD", roi), 0);  // without regard to case
    EXPECT_EQ(roi, 1);
    // MR has no group at all and falls through to DEFAULT DEFAULT. roi was 1 before, so the 0 was
    // really written by this call.
    EXPECT_EQ(um_.roi_active("MR", "HEAD", roi), 0);
    EXPECT_EQ(roi, 0);
    EXPECT_EQ(um_.attribute_count, 2);  // getters make nothing

    // Creates CT HEAD as a copy of CT DEFAULT and then changes one value in it. The roi of 1 and
    // the speed of 75 checked below come from that copy.
    ASSERT_EQ(um_.set_cine_type("CT", "HEAD", CINE_TYPE_NONE), 0);
    ASSERT_EQ(um_.attribute_count, 3);
    const user_modality_container_class* head = group("CT", "HEAD");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->cine_type, CINE_TYPE_NONE);
    EXPECT_EQ(head->roi_active, 1);
    EXPECT_EQ(head->cine_speed, 75);
    EXPECT_STREQ(head->body_part.text(), "HEAD");
    // The group copied from keeps its own cine type, so the two share no state.
    EXPECT_EQ(group("CT", "DEFAULT")->cine_type, CINE_TYPE_LOOP);
    // The row of formats is copied along with the group: position 2 of "4:9:2" is format 2.
    EXPECT_EQ(um_.get_index_info_for_format("CT", "HEAD", 2, format), 0);
    EXPECT_EQ(format, 2);

    // The two creating getters add a group as a setter does.
    float exponent = 0, alpha = 0, dmax = 0;
    int32_t use = -1;
    // Neither US nor NECK is stored, so the new group is a copy of DEFAULT DEFAULT, and alpha is
    // its 2.2.
    ASSERT_EQ(um_.presentation_lut("US", "NECK", exponent, alpha, use, dmax), 0);
    EXPECT_EQ(um_.attribute_count, 4);
    EXPECT_FLOAT_EQ(alpha, 2.2f);
    // The return is the setting and not a status: 0 is the F in the second character of the copied
    // flags.
    EXPECT_EQ(um_.window_level_with_dynamic_range("XA", "HEART"), 0);
    EXPECT_EQ(um_.attribute_count, 5);
    EXPECT_EQ(um_.apply_presets("XA", "HEART"), 1);
}

TEST_P(UserModalityTest, ModalityOnlyModeReadsAndFindsTheDefaultBodyPartOnly) {
    settings_row ct = row("CT", "DEFAULT");
    ct.roi = "T";
    add(ct);
    settings_row head = row("CT", "HEAD");
    head.roi = "F";
    add(head);
    // Has to be set before the read, which then leaves out rows with another body part; the CT
    // HEAD row never reaches memory.
    um_.modality_only = 1;
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    ASSERT_EQ(um_.attribute_count, 1);
    int32_t roi = -1;
    // The answer 1 comes from CT DEFAULT; the stored HEAD row would have given 0.
    EXPECT_EQ(um_.roi_active("CT", "HEAD", roi), 0);
    EXPECT_EQ(roi, 1);
    // In this mode a setter doesn't create a HEAD group either. It changes CT DEFAULT, the only
    // group there is.
    ASSERT_EQ(um_.set_study_startup_mode("CT", "HEAD", 2), 0);
    EXPECT_EQ(um_.attribute_count, 1);
    EXPECT_EQ(um_.attributes[0]->study_startup_mode, 2);
}

TEST_P(UserModalityTest, NullColumnsReadAsTheirDefaults) {
    settings_row r = row("DEFAULT", "DEFAULT");
    r.screen_format = nullptr;
    r.series_presentation = r.feature_scope = r.roi = r.study_mode = r.cine_type = r.series_mode = nullptr;
    r.cine_flags = r.modality_flags = r.max_scale_factor = r.use_exp = nullptr;
    r.perception_exp = r.perception_alpha = r.dmax = nullptr;
    // INT32_MIN is written as NULL, so the number columns are covered along with the texts.
    r.cine_speed = r.cine_start_percentage = r.active_formats = INT32_MIN;
    add(r);
    settings_row set = row("MR", "DEFAULT");
    // An empty text, unlike the NULL in the other row, yet the exponent has to read as the same
    // 1.0.
    set.perception_exp = "";
    set.dmax = "1.8";
    // Has T at positions that belong to no setting, to show below that they are not carried
    // through.
    set.cine_flags = "FTFTFTTTTTTFTTTTFTTTTTTTTTTTTT";
    set.cine_start_percentage = 40;
    set.modality_flags = "FT";
    add(set);
    rq_log_capture log;
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    const user_modality_container_class* g = group("DEFAULT", "DEFAULT");
    ASSERT_NE(g, nullptr);
    // A NULL flags column reads as this text. It has more switched on than a new cine_settings,
    // which starts with members 1 and 11 only.
    EXPECT_STREQ(g->cine.flags_text().text(), "TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF");
    // The T characters at 0, 8, 11 and 12 are members 1, 8, 11 and 12.
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n)
        EXPECT_EQ(g->cine.member(n), n == 1 || n == 8 || n == 11 || n == 12 ? 1 : 0) << n;
    // NULL modality flags mean presets on and dynamic range off.
    EXPECT_EQ(g->apply_presets, 1);
    EXPECT_EQ(g->window_level_with_dynamic_range, 0);
    EXPECT_EQ(g->window_level_scope, SETTINGS_SCOPE_SERIES);
    EXPECT_EQ(g->cine_speed, 0);
    // A group without formats is still kept and the read succeeds; the only sign is the error line
    // checked below.
    EXPECT_EQ(g->active_format_count, 0);
    EXPECT_FLOAT_EQ(g->perception_exponent, 1.0f);
    EXPECT_FLOAT_EQ(g->perception_alpha, 2.2f);
    EXPECT_FLOAT_EQ(g->dmax, 2.1f);
    EXPECT_TRUE(rq_logged(log, 'E', "read_user_info_from_database: number of active formats for modality is zero, "
                                    "modality: DEFAULT, body_part: DEFAULT"));

    const user_modality_container_class* mr = group("MR", "DEFAULT");
    ASSERT_NE(mr, nullptr);
    EXPECT_FLOAT_EQ(mr->perception_exponent, 1.0f);
    EXPECT_FLOAT_EQ(mr->dmax, 1.8f);
    EXPECT_EQ(mr->cine.member(1), 0);
    // Member 3 has no character and comes from cine_start_percentage, here 40.
    EXPECT_EQ(mr->cine.member(3), 40);
    // Character 11 is F. This member is on unless its character is F, so the stored text has to be
    // able to switch it off.
    EXPECT_EQ(mr->cine.member(11), 0);
    EXPECT_EQ(mr->cine.member(16), 1);  // character 17
    EXPECT_EQ(mr->cine.member(20), 1);  // character 18
    // Writing the text again gives T only where a member is on. The T characters stored at 24 to
    // 29 belong to no member and come back as F.
    EXPECT_STREQ(mr->cine.flags_text().text(), "FTFTFTTTTTTFTTTTFTTTTTTTFFFFFF");
    // A text of two characters is enough, as both settings are at its start: F for presets and T
    // for dynamic range.
    EXPECT_EQ(mr->apply_presets, 0);
    EXPECT_EQ(mr->window_level_with_dynamic_range, 1);
}

TEST_P(UserModalityTest, TheFormatTextGivesAtMostTenFormats) {
    settings_row three = row("CT", "DEFAULT");
    // The row still says 2 active formats, so the 3 expected below can only come from counting the
    // text.
    three.screen_format = "3:7:12";
    add(three);
    settings_row eleven = row("MR", "DEFAULT");
    eleven.screen_format = "1:2:3:4:5:6:7:8:9:10:11";
    add(eleven);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    int32_t count = 0, format = 0;
    ASSERT_EQ(um_.active_formats("CT", "DEFAULT", count), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(um_.get_index_info_for_format("CT", "DEFAULT", 2, format), 0);
    EXPECT_EQ(format, 12);
    rq_log_capture log;
    // Positions start at 0, so 3 is the first one past the end of three formats. It is refused and
    // not answered with what the slot holds.
    EXPECT_EQ(um_.get_index_info_for_format("CT", "DEFAULT", 3, format), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_index_info_for_format: invalid format number3"));
    ASSERT_EQ(um_.active_formats("MR", "DEFAULT", count), 0);
    // Of eleven formats the first ten are kept, the last at position 9; the eleventh is dropped
    // and the read goes on.
    EXPECT_EQ(count, 10);
    ASSERT_EQ(um_.get_index_info_for_format("MR", "DEFAULT", 9, format), 0);
    EXPECT_EQ(format, 10);
}

TEST_P(UserModalityTest, PositionsOfTheFormatRow) {
    settings_row two = row("CT", "DEFAULT");
    two.screen_format = "5:6";
    add(two);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    // Fills two slots beyond the two active formats directly, to show what they hold once the
    // count grows past them.
    um_.formats[0][2] = 22;
    um_.formats[0][3] = 33;
    // Writing position 4 raises the count to 5. The slots skipped over, 2 and 3, become active
    // with whatever they held, here 22 and 33.
    ASSERT_EQ(um_.modify_format_info_for_format_using_index("CT", "DEFAULT", 4, 44), 0);
    int32_t count = 0, format = 0;
    ASSERT_EQ(um_.active_formats("CT", "DEFAULT", count), 0);
    EXPECT_EQ(count, 5);
    for (const auto& p : std::vector<std::pair<int, int>>{{0, 5}, {1, 6}, {2, 22}, {3, 33}, {4, 44}}) {
        ASSERT_EQ(um_.get_index_info_for_format("CT", "DEFAULT", p.first, format), 0);
        EXPECT_EQ(format, p.second);
    }
    // A write inside the active range replaces the format and leaves the count at 5; it never cuts
    // the row short.
    ASSERT_EQ(um_.modify_format_info_for_format_using_index("CT", "DEFAULT", 1, 16), 0);
    ASSERT_EQ(um_.active_formats("CT", "DEFAULT", count), 0);
    EXPECT_EQ(count, 5);
    // 12 is the last position accepted, which makes 13 active formats, more than the ten a read
    // takes from the text.
    ASSERT_EQ(um_.modify_format_info_for_format_using_index("CT", "DEFAULT", 12, 1), 0);
    // The two values just outside 0 to 12; the count checked afterwards shows that neither changed
    // the row.
    for (int bad : {-1, 13}) {
        rq_log_capture log;
        EXPECT_EQ(um_.modify_format_info_for_format_using_index("CT", "DEFAULT", bad, 1), -1);
        EXPECT_TRUE(rq_logged(log, 'E', "modify_format_info_for_format_using_index: invalid position " +
                                            std::to_string(bad)));
    }
    ASSERT_EQ(um_.active_formats("CT", "DEFAULT", count), 0);
    EXPECT_EQ(count, 13);
}

TEST_P(UserModalityTest, EverySettingRoundTripsThroughSaveAndRead) {
    // The user name has an apostrophe, so the read and the save must both quote it properly.
    add(row("DEFAULT", "DEFAULT", "O'BRIEN"));
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "O'BRIEN"), 0);
    const norva_string_class m("MR"), b("KNEE");
    cine_settings cine;
    // Switches on each third member, which gives a pattern that would show any two swapped
    // positions. Member 3 is then replaced, as it is a percentage and not a flag.
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n) cine.member(n) = n % 3 == 0 ? 1 : 0;
    cine.member(3) = 55;
    // This first call makes the MR KNEE group from DEFAULT DEFAULT; the later ones find it and
    // change it in place.
    ASSERT_EQ(um_.set_regroup_series(m, b, 1), 0);
    ASSERT_EQ(um_.set_window_level_scope(m, b, SETTINGS_SCOPE_IMAGE), 0);
    ASSERT_EQ(um_.set_magnify_scope(m, b, SETTINGS_SCOPE_SERIES), 0);
    ASSERT_EQ(um_.set_cine_type(m, b, CINE_TYPE_ROCK), 0);
    ASSERT_EQ(um_.set_cine_speed(m, b, 12.5f), 0);
    ASSERT_EQ(um_.set_study_startup_mode(m, b, 2), 0);
    ASSERT_EQ(um_.set_series_startup_mode(m, b, 0), 0);
    ASSERT_EQ(um_.set_max_scale_factor(m, b, "2.5"), 0);
    ASSERT_EQ(um_.set_apply_presets(m, b, 0), 0);
    // The arguments are exponent, alpha, use of the exponent and dmax, in that order.
    ASSERT_EQ(um_.set_presentation_lut(m, b, 0.75f, 3.5f, 1, 1.8f), 0);
    ASSERT_EQ(um_.set_cine_settings(m, b, cine), 0);
    ASSERT_EQ(um_.set_window_level_with_dynamic_range(m, b, 1), 0);
    // The copied row starts as 1:2. Positions 0 and 1 are overwritten and position 2 extends it,
    // so 3:7:12 with a count of 3 is saved.
    ASSERT_EQ(um_.modify_format_info_for_format_using_index(m, b, 0, 3), 0);
    ASSERT_EQ(um_.modify_format_info_for_format_using_index(m, b, 1, 7), 0);
    ASSERT_EQ(um_.modify_format_info_for_format_using_index(m, b, 2, 12), 0);
    // A new group goes to the end, so the last one is MR KNEE. The four switches below are set in
    // it directly.
    user_modality_container_class* g = um_.attributes[um_.attribute_count - 1].get();
    g->roi_active = 1;
    g->geometry_active = 1;
    g->image_inversion_active = 1;
    g->reorder_images_active = 1;
    ASSERT_EQ(um_.save_user_info_from_database(&db_, "O'BRIEN", m, b), 0);
    // Looks at the stored columns themselves, since a mistake made alike in save and read would
    // cancel out in the round trip. Speed 12.5 is 125, study mode 2 is A and series mode 0 is D.
    // Members 6, 9, 12, 15, 18 and 21 put T at 6, 9, 12, 15, 19 and 22.
    EXPECT_EQ(outside_query("select user_id, display_station, screen_format, series_presentation, feature_scope, roi, "
                            "geometry, image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, "
                            "cine_start_percentage, max_scale_factor, active_formats, series_mode, modality_flags, "
                            "use_exp_for_perception, perception_exp, perception_alpha, dmax from "
                            "norva_display_modality_config where modality = 'MR'"),
              "O'BRIEN|RQ7410|3:7:12|T|IS|T|T|T|T|A|ROCK|125|FFFFFFTFFTFFTFFTFFFTFFTFFFFFFF|55|2.5|3|D|"
              "FTFFFFFFFFFFFFFFFFFFFFFFFFFFFF|T|0.75|3.5|1.8\n");

    // A second object, so that the values can only have come from the database and not from the
    // memory of um_.
    user_modality_class back;
    ASSERT_EQ(back.read_user_info_from_database(&db_, "O'BRIEN"), 0);
    int32_t i = -1;
    ASSERT_TRUE(back.find_attribute_for_modality_and_body_part(m, b, i));
    const user_modality_container_class& r = *back.attributes[i];
    EXPECT_EQ(r.regroup_series, 1);
    EXPECT_EQ(r.window_level_scope, SETTINGS_SCOPE_IMAGE);
    EXPECT_EQ(r.magnify_scope, SETTINGS_SCOPE_SERIES);
    // Each switch is 0 or 1, so 4 means that all four came back on.
    EXPECT_EQ(r.roi_active + r.geometry_active + r.image_inversion_active + r.reorder_images_active, 4);
    EXPECT_EQ(r.study_startup_mode, 2);
    EXPECT_EQ(r.series_startup_mode, 0);
    EXPECT_EQ(r.cine_type, CINE_TYPE_ROCK);
    float speed = 0;
    // The getter turns the stored 125 back into 12.5.
    ASSERT_EQ(back.cine_speed(m, b, speed), 0);
    EXPECT_FLOAT_EQ(speed, 12.5f);
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n) EXPECT_EQ(r.cine.member(n), cine.member(n)) << n;
    EXPECT_STREQ(r.max_scale_factor.text(), "2.5");
    EXPECT_EQ(r.active_format_count, 3);
    EXPECT_EQ(r.apply_presets, 0);
    EXPECT_EQ(r.window_level_with_dynamic_range, 1);
    EXPECT_EQ(r.use_exponent_for_perception, 1);
    EXPECT_FLOAT_EQ(r.perception_exponent, 0.75f);
    EXPECT_FLOAT_EQ(r.perception_alpha, 3.5f);
    EXPECT_FLOAT_EQ(r.dmax, 1.8f);
    EXPECT_EQ(back.formats[i][2], 12);
}

TEST_P(UserModalityTest, CineSpeedIsKeptInTenths) {
    add(row("DEFAULT", "DEFAULT"));
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    // The fraction is cut off towards zero: 12.57 gives 125, and -3.25 gives -32 and not -33. 0.7
    // has no exact float but must still give 7 and not 6. A speed too large for the field stops at
    // INT32_MAX.
    const std::pair<float, int32_t> cases[] = {
        {12.5f, 125}, {12.57f, 125}, {0.7f, 7}, {-3.25f, -32}, {1e12f, INT32_MAX}};
    for (const auto& c : cases) {
        ASSERT_EQ(um_.set_cine_speed("CT", "DEFAULT", c.first), 0);
        EXPECT_EQ(group("CT", "DEFAULT")->cine_speed, c.second) << c.first;
    }
    ASSERT_EQ(um_.set_cine_speed("CT", "DEFAULT", 12.57f), 0);
    ASSERT_EQ(um_.save_user_info_from_database(&db_, "SMITH", "CT", "DEFAULT"), 0);
    EXPECT_EQ(outside_query("select cine_speed from norva_display_modality_config where modality = 'CT'"), "125\n");
}

TEST_P(UserModalityTest, SavingRegroupingReachesEveryRowOfTheModality) {
    // Three MR rows of this user, one CT row and one MR row of another user; only the first three
    // may change.
    add(row("MR", "DEFAULT"));
    add(row("MR", "KNEE"));
    add(row("MR", "HEAD"));
    add(row("CT", "HEAD"));
    add(row("MR", "HEAD", "OTHER"));
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    ASSERT_EQ(um_.set_regroup_series("MR", "KNEE", 1), 0);
    // The list holds modalities and not groups, because regrouping applies to a modality as a
    // whole whatever the body part.
    ASSERT_EQ(um_.regroup_list.count(), 1);
    EXPECT_STREQ(norva_ref_list_element<norva_string_class>(um_.regroup_list.first())->text(), "MR");
    // Only MR KNEE is written as a group. The other MR rows of SMITH get nothing but the new
    // series_presentation, and the CT row and the row of OTHER stay at F.
    ASSERT_EQ(um_.save_user_info_from_database(&db_, "SMITH", "MR", "KNEE"), 0);
    EXPECT_EQ(outside_query("select user_id, modality, body_part, series_presentation from "
                            "norva_display_modality_config order by user_id, modality, body_part"),
              "OTHER|MR|HEAD|F\nSMITH|CT|HEAD|F\nSMITH|MR|DEFAULT|T\nSMITH|MR|HEAD|T\nSMITH|MR|KNEE|T\n");
    int32_t on = -1;
    // Switching it off takes MR out of the list in memory; without a save the stored rows keep
    // their T.
    ASSERT_EQ(um_.set_regroup_series("MR", "KNEE", 0), 0);
    EXPECT_EQ(um_.regroup_list.count(), 0);
    // Reading builds the list again from the rows. Three of them have the flag, but MR is entered
    // once.
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    EXPECT_EQ(um_.regroup_list.count(), 1);
    ASSERT_EQ(um_.regroup_series("MR", "HEAD", on), 0);
    EXPECT_EQ(on, 1);
}

TEST_P(UserModalityTest, AWriteWithoutAGroupOrWithAFailedInsertChangesNothing) {
    settings_row stored = row("CT", "HEAD");
    stored.cine_speed = 50;
    add(stored);
    settings_row other = row("MR", "DEFAULT");
    // The speed has to differ from the 50 of the first row, or the unique index below could not be
    // created.
    other.cine_speed = 90;
    add(other);
    // Memory holds no group at all: nothing is deleted.
    {
        rq_log_capture log;
        // Nothing was read into um_ yet, so there is no group to write. The save must find that
        // out before its delete, or the stored row would be lost.
        EXPECT_EQ(um_.save_user_info_from_database(&db_, "SMITH", "CT", "HEAD"), -1);
        EXPECT_TRUE(rq_logged(log, 'E', "save_user_info_from_database: Could not get default attributes"));
    }
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_config"), "2\n");

    // The insert breaks an index: the delete and the regroup update go back with it.
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    // Stands in for any insert that fails: one user may no longer have two rows with the same
    // speed.
    ASSERT_EQ(run_sql("create unique index settings_one_speed on norva_display_modality_config (user_id, cine_speed)"),
              0);
    // 9.0 is stored as 90, the speed of the MR row, so the insert breaks the index after the old
    // CT row has been deleted.
    ASSERT_EQ(um_.set_cine_speed("CT", "HEAD", 9.0f), 0);
    ASSERT_EQ(um_.set_regroup_series("CT", "HEAD", 1), 0);
    rq_log_capture log;
    EXPECT_EQ(um_.save_user_info_from_database(&db_, "SMITH", "CT", "HEAD"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "user_modality_class::save_user_info_from_database: could not execute statement "
                                    ":insert into norva_display_modality_config"));
    // The CT row is back with its old speed of 50 and its F. Without one transaction around all
    // the statements it would be gone.
    EXPECT_EQ(outside_query("select modality, body_part, cine_speed, series_presentation from "
                            "norva_display_modality_config order by modality"),
              "CT|HEAD|50|F\nMR|DEFAULT|90|F\n");
}

TEST_P(UserModalityTest, TheFiveHundredthRowFailsTheRead) {
    for (int i = 0; i < 500; ++i) {
        // A named string, because the row keeps only its pointer and add uses it on a later line.
        const std::string modality = "M" + std::to_string(i);
        settings_row r = row(modality.c_str(), "DEFAULT");
        add(r);
        // At this point 499 rows are stored, the most a read accepts; the next one makes it fail.
        if (i == 498) {
            ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
            EXPECT_EQ(um_.attribute_count, 499);
        }
    }
    rq_log_capture log;
    EXPECT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_user_info_from_database: total number of modalities limit exceeded"));
    norva_string_class modality, body_part;
    // The failed read doesn't empty the groups: index 499, the 500th group, still answers, and 500
    // is the first index refused.
    EXPECT_EQ(um_.get_modality_body_part(499, modality, body_part), 0);
    EXPECT_EQ(um_.get_modality_body_part(500, modality, body_part), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_modality_body_part: attribute_index > number_of_attributes"));
    int32_t index = 0;
    // With the groups used up, no copy can be made for a new body part.
    EXPECT_EQ(um_.create_attribute_for_modality_and_body_part("M1", "KNEE", index), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "reached maximum number of attribute groups"));
}

TEST_P(UserModalityTest, AFailedReadShowsTheErrorBoxWithItsThreeTexts) {
    // Static, so that the lambda below can use it without a capture. The hook is also reset to a
    // null pointer elsewhere, and a lambda with a capture would not convert to a plain function
    // pointer.
    static std::vector<std::string> shown;
    // The static outlives a single run, and this test runs once per database; the texts of the
    // first run would otherwise still be there.
    shown.clear();
    set_display_error_box([](const char* title, const char* button, const char* message) {
        shown = {title, button, message};
    });
    ASSERT_EQ(run_sql("drop table norva_display_modality_config"), 0);
    rq_log_capture log;
    EXPECT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_user_info_from_database: could not execute statement"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Error", "OK",
                                               "An error occurred reading the user modality information for this "
                                               "station. The station is not configured or the database schema is "
                                               "incompatible."}));
    // With no loaded strings the built-in texts are shown. They differ in small ways, "Ok" for
    // "OK" and no full stop at the end, which proves which set was used.
    set_display_string_loader([](uint32_t, norva_string_class&) { return -1; });
    EXPECT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), -1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Error", "Ok",
                                               "An error occurred reading the user modality information for this "
                                               "station. The station is not configured or the database schema is "
                                               "incompatible"}));
    EXPECT_TRUE(rq_logged(log, 'E', "read_user_info_from_database: unable to load Language resource string"));
}

TEST_P(UserModalityTest, AGroupsLayoutFallsBackToMonitorZero) {
    ASSERT_EQ(run_sql("delete from norva_display_special_format"), 0);
    // Format 3 has two monitors: 2x2 series in one study on monitor 0, and 1x2 studies on monitor
    // 1. Format 4, added next, has monitor 0 only, with 2x2 studies.
    ASSERT_EQ(run_sql("insert into norva_display_special_format (display_station, screen_format_index, "
                      "screen_format_info_0, dockable_info_0, screen_format_info_1, dockable_info_1) values "
                      "('RQ7410', 3, '1:1:2:2:1:1:N', '', '1:2:1:1:1:1:N', '')"),
              0);
    ASSERT_EQ(run_sql("insert into norva_display_special_format (display_station, screen_format_index, "
                      "screen_format_info_0) values ('RQ7410', 4, '2:2:1:1:1:1:N')"),
              0);
    settings_row r = row("DEFAULT", "DEFAULT");
    // Positions 0, 1 and 2 ask for formats 3, 4 and 9.
    r.screen_format = "3:4:9";
    add(r);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    // used is the monitor whose layout was taken, which is not always the monitor asked for.
    struct layout_case {
        int32_t monitor, position;
        int rc;
        int32_t used, study_slots;
    };
    // Format 9 is in no row: the group's first format stands in, said.
    const layout_case cases[] = {{0, 0, 0, 0, 1}, {1, 0, 0, 1, 2}, {2, 1, 0, 0, 4}, {1, 1, 0, 0, 4}, {0, 2, 0, 0, 1}};
    for (const layout_case& c : cases) {
        norva_ref_ptr<screen_format_record_class> layout;
        int32_t used = -1;
        rq_log_capture log;
        EXPECT_EQ(um_.get_format_from_modality("CT", "CHEST", c.monitor, c.position, layout, used), c.rc);
        if (c.position == 2) {
            EXPECT_TRUE(rq_logged(log, 'E', "get_format_from_modality: couldn't find screen format index: 9"));
            EXPECT_TRUE(rq_logged(log, 'E', "get_format_from_modality: screen format 3 shown instead of 9"));
        }
        if (c.rc != 0) continue;
        ASSERT_TRUE(layout);
        EXPECT_EQ(used, c.used) << c.monitor << " " << c.position;
        // The record carries the monitor asked for, even when the layout itself was taken from
        // monitor 0.
        EXPECT_EQ(layout->screen, c.monitor);
        EXPECT_EQ(layout->study_slots, c.study_slots) << c.monitor << " " << c.position;
    }
    ASSERT_NE(station_screen_formats(), nullptr);  // read once and kept
}

// Rows the format page can store but no screen can lay out, and rows that
// are no format: each is refused when read with a line, and a user whose
// modality asks for one is shown the group's next format instead.
TEST_P(UserModalityTest, FormatsNoScreenCanLayOutAreRefusedAndTheGroupsNextStandsIn) {
    ASSERT_EQ(run_sql("delete from norva_display_special_format"), 0);
    // Single counts may go up to 8 for studies, 16 for series and 32 for images. The cells are
    // limited as well: 32x16 passes the single limits but makes 512, while 16x16 makes exactly 256
    // and is kept. An empty text is dropped without an error line, so row 17 expects none.
    struct row_case {
        int32_t index;
        const char* info;
        bool kept;
        const char* line;
    } const rows[] = {
        {3, "1:1:2:2:1:1:N", true, nullptr},
        {10, "1:1:1:1:1000:1000:N", false, "a count past 32 cannot be laid out"},
        {11, "1:1:500:500:1:1:N", false, "a count past 16 cannot be laid out"},
        {12, "999:999:1:1:1:1:N", false, "a count past 8 cannot be laid out"},
        {13, "2147483647:1:1:1:1:1:N", false, "a count past 8 cannot be laid out"},
        {14, "1:1:-2:1:1:1:N", false, "(count below 1)"},
        {15, "garbage:1:1:1:1:1:N", false, "(count below 1)"},
        {16, "1:1:1:1", false, "(image rows)"},
        {17, "", false, nullptr},
        {18, "1:1:1:1:32:16:N", false, "512 image cells, past 256"},
        {19, "1:1:1:1:16:16:N", true, nullptr},
    };
    for (const row_case& r : rows)
        ASSERT_EQ(run_sql("insert into norva_display_special_format (display_station, screen_format_index, "
                          "screen_format_info_0, dockable_info_0) values ('RQ7410', " +
                          std::to_string(r.index) + ", '" + r.info + "', '')"),
                  0);
    screen_format_class table;
    // Stays open to the end of the test, because the last check needs a line logged by the
    // lookups.
    rq_log_capture log;
    ASSERT_EQ(table.read_all_screen_formats_from_database(&db_), 0);
    for (const row_case& r : rows) {
        norva_ref_ptr<screen_format_record_class> layout;
        int32_t monitors = 0;
        // A refused row isn't in the table at all, so asking for its index fails.
        EXPECT_EQ(table.parse_screen_format_info(0, r.index, monitors, layout) == 0, r.kept) << r.info;
        if (r.line)
            EXPECT_TRUE(rq_logged(log, 'E', "screen format: " + std::to_string(r.index) + ", ")) << r.info;
        // The check before this one matches only the start of the line with the row's index; this
        // one looks for the reason anywhere in the log.
        if (r.line) EXPECT_NE(log.text().find(r.line), std::string::npos) << r.info << log.text();
    }
    settings_row user = row("DEFAULT", "DEFAULT");
    // Of these, 12 and 17 were refused and only 3 can be shown, so the three positions must all
    // lead to 3.
    user.screen_format = "12:17:3";
    add(user);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    for (int32_t position : {0, 1, 2}) {
        norva_ref_ptr<screen_format_record_class> layout;
        int32_t used = -1;
        // um_ is never given the local table; it uses the station's own, which refuses the same
        // rows.
        ASSERT_EQ(um_.get_format_from_modality("MR", "HEAD", 0, position, layout, used), 0) << position;
        ASSERT_TRUE(layout) << position;
        EXPECT_EQ(layout->format_index, 3) << position;
    }
    EXPECT_TRUE(rq_logged(log, 'E', "get_format_from_modality: screen format 3 shown instead of 12"));
}

TEST_P(UserModalityTest, ScopesOutsideTheirRangeAnswerSeries) {
    add(row("DEFAULT", "DEFAULT"));
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "SMITH"), 0);
    // The setter stores 7 without checking it; the range is applied when the scope is read.
    ASSERT_EQ(um_.set_window_level_scope("CT", "DEFAULT", 7), 0);
    ASSERT_EQ(um_.set_magnify_scope("CT", "DEFAULT", SETTINGS_SCOPE_STUDY), 0);
    int32_t scope = -1;
    rq_log_capture log;
    // An unknown scope is no failure for the caller: the return is 0 with series as the answer,
    // and the bad value is only logged.
    EXPECT_EQ(um_.window_level_scope("CT", "DEFAULT", scope), 0);
    EXPECT_EQ(scope, SETTINGS_SCOPE_SERIES);
    EXPECT_TRUE(rq_logged(log, 'E', "window_level_scope: invalid value for scope 7"));
    // Study is a valid scope and comes back unchanged, so the fallback to series is for values out
    // of range only.
    EXPECT_EQ(um_.magnify_scope("CT", "DEFAULT", scope), 0);
    EXPECT_EQ(scope, SETTINGS_SCOPE_STUDY);
    EXPECT_EQ(um_.apply_presets("CT", "DEFAULT"), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, UserModalityTest, ::testing::Values("sqlite", "pg"));

TEST(CineSettings, EachMemberHasItsCharacter) {
    // Entry n - 1 is the character of member n. Member 3 has -1, as it is the percentage and isn't
    // in the text. From member 16 on the order is uneven: 17 is at 21 and 20 at 18. No member uses
    // characters 2, 4, 16 or 24 to 29.
    const int characters[CINE_SETTINGS_MEMBERS] = {0,  1,  -1, 3,  5,  6,  7,  8,  9,  10, 11,
                                                   12, 13, 14, 15, 17, 21, 19, 20, 18, 22, 23};
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n) {
        cine_settings c;
        // A new cine_settings has members already on, so all are cleared before the one under test
        // is set.
        for (int k = 1; k <= CINE_SETTINGS_MEMBERS; ++k) c.member(k) = 0;
        c.member(n) = 1;
        const std::string text = c.flags_text().text();
        ASSERT_EQ(text.size(), 30u);
        // Exactly one T is expected, and none when n is 3, because -1 matches no position.
        for (int i = 0; i < 30; ++i) EXPECT_EQ(text[i], i == characters[n - 1] ? 'T' : 'F') << n << " " << i;
        cine_settings back;
        // The 9 is the percentage, handed over beside the text, so member 3 reads 9 whichever flag
        // was set.
        back.read_flags(text.c_str(), 9);
        for (int k = 1; k <= CINE_SETTINGS_MEMBERS; ++k)
            EXPECT_EQ(back.member(k), k == 3 ? 9 : (k == n ? 1 : 0)) << n << " " << k;
    }
    cine_settings fresh;
    // The T characters at 0 and 11 are members 1 and 11, the two that are on from the start.
    EXPECT_STREQ(fresh.flags_text().text(), "TFFFFFFFFFFTFFFFFFFFFFFFFFFFFF");
    cine_settings short_text;
    // The text ends before character 11, so member 11 has no F to switch it off, while member 2
    // needs a T to be on.
    short_text.read_flags("T", 0);  // members 1 and 11 are on unless "F"
    EXPECT_EQ(short_text.member(1), 1);
    EXPECT_EQ(short_text.member(11), 1);
    EXPECT_EQ(short_text.member(2), 0);
}

}  // namespace
