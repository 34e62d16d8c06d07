// Window/level presets and perception calibration on both databases: the
// user probes, the cached groups and their DEFAULT fallback, the value
// getters, the saves (one transaction each, every value bound) and the
// screen and modality readings with their ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/presentation/perception_calibration.h"
#include "imaging/presentation/wl_preset.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Gives each preset test a database from the base fixture and one preset object working on it.
// Rows go in through plain SQL and are read back through outside_query, so a check of stored data
// does not go through the object's cache.
class PresetsTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // An ASSERT or skip inside the base SetUp only leaves that function, so the state has to
        // be asked for here before db_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        presets_ = new wl_preset_object_class(&db_);
    }
    void TearDown() override {
        // The preset object was built on db_, so it goes before the base class takes the database
        // down. GoogleTest also calls TearDown after a skipped or failed SetUp, when presets_ is
        // still empty.
        presets_.release();
        rq_schema_db_test::TearDown();
    }
    // A row; a null text is NULL.
    void row(const char* user, const char* modality, const char* body_part, const char* id1, const char* id2,
             int centre, int width, int ordinal, const char* use_exp = nullptr, const char* exponent = nullptr,
             const char* alpha = nullptr, const char* non_linear = nullptr) {
        // The insert names no columns, so the values must follow the column order of the table. A
        // failing ASSERT here only ends this helper; the calling test carries on.
        ASSERT_EQ(run_sql("insert into dare_wl_preset values (" + rq_sql_literal(user) + ", " +
                          rq_sql_literal(modality) + ", " + rq_sql_literal(body_part) + ", " + rq_sql_literal(id1) +
                          ", " + rq_sql_literal(id2) + ", " + std::to_string(centre) + ", " + std::to_string(width) +
                          ", " + std::to_string(ordinal) + ", " + rq_sql_literal(use_exp) + ", " +
                          rq_sql_literal(exponent) + ", " + rq_sql_literal(alpha) + ", " + rq_sql_literal(non_linear) +
                          ")"),
                  0);
    }
    // Returns the preset names in the order delivered, or the single entry "-1" when the call
    // fails, which keeps a failure distinct from an empty list. The buffer has 20 places, so
    // maximum must not be larger.
    std::vector<std::string> names(const char* modality, const char* body_part, int maximum = 20) {
        wl_preset_values v[20];
        int32_t count = -1;
        std::vector<std::string> out;
        if (presets_->get_window_values(modality, body_part, maximum, count, v) != 0) return {"-1"};
        for (int32_t i = 0; i < count; ++i) out.push_back(v[i].name.c_str());
        return out;
    }
    // Gives the rows of one user as text, with columns split by a bar, NULL as nothing and a
    // newline after each row. Sorting by ordinal and then id1 makes the result the same on both
    // databases.
    std::string stored(const std::string& user) {
        return outside_query("select id1, id2, window_center, window_width, ordinal, use_exp_for_perception, "
                             "perception_exp, perception_alpha, use_non_linear from dare_wl_preset where user_id = " +
                             rq_sql_literal(user) + " order by ordinal, id1");
    }
    norva_ref_ptr<wl_preset_object_class> presets_;
};

TEST_P(PresetsTest, user_probe_falls_back_to_system_reporting_the_first_miss_as_an_error) {
    row("smith", "CT", "HEAD", "Brain", nullptr, 40, 80, 1);
    // The flag belongs to the class, not to one object, so an earlier test may have set it.
    // Clearing it makes the next miss the first one, logged as an error; the second miss below is
    // logged as information.
    wl_preset_object_class::missing_user_reported() = 0;
    {
        rq_log_capture cap;
        EXPECT_EQ(presets_->set_user_name("nobody"), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "wl_preset_object_class::set_user_name: No entries in dare_wl_preset table "
                                        "for user id 'nobody' , Setting to default system"));
    }
    EXPECT_STREQ(presets_->get_user_name().c_str(), "system");
    {
        rq_log_capture cap;
        // The quote in the name must not break the query: the result has to be an ordinary miss,
        // with the name shown unchanged in the log.
        EXPECT_EQ(presets_->set_user_name("o'brien"), -1);
        EXPECT_TRUE(rq_logged(cap, 'I', "for user id 'o'brien' , Setting to default system"));
        EXPECT_FALSE(rq_logged(cap, 'E', "set_user_name"));
    }
    EXPECT_EQ(presets_->set_user_name("smith"), 0);
    {
        rq_log_capture cap;
        // The comparison with the loaded name ignores case, so no new probe is made and the stored
        // spelling remains 'smith'.
        EXPECT_EQ(presets_->set_user_name("SMITH"), 0);
        EXPECT_TRUE(rq_logged(cap, 'D', "user name 'smith' is the same as previously loaded.  Doing nothing"));
    }
    struct {
        const char* name;
        const char* line;
    } bad[] = {{nullptr, ": user_name NULL.  Setting to default system"},
               {"", ": user_name is blank  Setting to default system"}};
    for (const auto& b : bad) {
        // Starts each case from a real user, so that "system" afterwards can only come from the
        // rejected name.
        EXPECT_EQ(presets_->set_user_name("smith"), 0);
        rq_log_capture cap;
        EXPECT_EQ(presets_->set_user_name(b.name), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', b.line));
        EXPECT_STREQ(presets_->get_user_name().c_str(), "system");
    }
}

TEST_P(PresetsTest, groups_come_in_ordinal_order_cached_once_with_the_default_fallback) {
    // Inserted as 3, 1, 2 so that the order of insertion cannot pass for the order by ordinal.
    row("system", "CT", "ABDOMEN", "third", nullptr, 3, 30, 3);
    row("system", "CT", "ABDOMEN", "first", nullptr, 1, 10, 1);
    row("system", "CT", "ABDOMEN", "second", nullptr, 2, 20, 2);
    EXPECT_EQ(names("CT", "ABDOMEN"), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(names("CT", "abdomen"), (std::vector<std::string>{"first", "second", "third"}));
    // A body part without presets: the modality's DEFAULT ones, both groups cached.
    EXPECT_EQ(names("CT", "KNEE"), (std::vector<std::string>{"Soft tissue", "Bone", "Brain"}));
    // With the table empty, the answers that follow can only come from the cache. Asking for two
    // of the three ABDOMEN presets also shows that the limit is applied to the cached group, not
    // just to the query.
    ASSERT_EQ(run_sql("delete from dare_wl_preset"), 0);
    EXPECT_EQ(names("CT", "KNEE"), (std::vector<std::string>{"Soft tissue", "Bone", "Brain"}));
    EXPECT_EQ(names("CT", "ABDOMEN", 2), (std::vector<std::string>{"first", "second"}));
    {
        rq_log_capture cap;
        // MR was not asked for before the delete, so nothing is cached for it and both the body
        // part and the DEFAULT lookup come back empty.
        EXPECT_EQ(names("MR", "KNEE"), (std::vector<std::string>{"-1"}));
        EXPECT_TRUE(rq_logged(cap, 'I', "find_modality_body_part_or_default: no 'KNEE' or 'DEFAULT' organ found "
                                        "for modality 'MR' in the dare_wl_presets for user system"));
        EXPECT_TRUE(rq_logged(cap, 'I', "get_window_values: couldn't find match in database"));
    }
    // Once the cache is dropped, the same KNEE request that succeeded above reaches the empty
    // table and fails.
    presets_->clear_cache();
    EXPECT_EQ(names("CT", "KNEE"), (std::vector<std::string>{"-1"}));

    struct {
        const char* modality;
        const char* body_part;
        char level;
        const char* line;
    } bad[] = {{nullptr, "HEAD", 'E', "get_window_values: modality is NULL"},
               {"", "HEAD", 'I', "get_window_values: modality has zero length"},
               {"CT", nullptr, 'E', "get_window_values: body_part is NULL"},
               {"CT", "", 'I', "get_window_values: input specific organ name has zero length"}};
    // A null argument is logged as an error and an empty one as information, but both make the
    // call fail.
    for (const auto& b : bad) {
        rq_log_capture cap;
        EXPECT_EQ(names(b.modality, b.body_part), (std::vector<std::string>{"-1"}));
        EXPECT_TRUE(rq_logged(cap, b.level, b.line)) << b.line;
    }
}

TEST_P(PresetsTest, values_read_null_columns_as_defaults_and_flags_by_exact_letters) {
    // Names four columns only, so centre, width, ordinal and the curve columns are NULL. This row
    // is expected first; SQLite and PostgreSQL place NULLs at opposite ends by default, so the
    // order cannot be left to the database.
    ASSERT_EQ(run_sql("insert into dare_wl_preset (user_id, modality, body_part, id1) values ('system', 'CR', "
                      "'HAND', 'bare')"),
              0);
    row("system", "CR", "HAND", "curve", nullptr, 500, 1000, 2, "F", "1.5", "0.8", "T");
    // Lower-case letters do not count: "f" leaves the exponent flag at its default of 1, and "t"
    // leaves non_linear at 0. Only the exact "F" and "T" of the row before change them.
    row("system", "CR", "HAND", "lower", nullptr, 500, 1000, 3, "f", "x", "", "t");
    // Twelve rows against a limit of 10: the count stops at 10 and the last entry is p9. Sorting
    // by name would have put p10 and p11 ahead of p2.
    for (int i = 0; i < 12; ++i) row("system", "CT", "SPINE", ("p" + std::to_string(i)).c_str(), nullptr, i, 1, i);
    wl_preset_values v[20];
    int32_t count = 0;
    ASSERT_EQ(presets_->get_window_values("CR", "HAND", 10, count, v), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(v[0].center, 127);
    EXPECT_EQ(v[0].width, 255);
    EXPECT_EQ(v[0].exponent_flag, 1);
    EXPECT_EQ(v[0].non_linear, 0);
    EXPECT_EQ(v[0].exponent, 0.0f);
    EXPECT_EQ(v[1].exponent_flag, 0);
    EXPECT_EQ(v[1].non_linear, 1);
    EXPECT_FLOAT_EQ(v[1].exponent, 1.5f);
    EXPECT_FLOAT_EQ(v[1].alpha, 0.8f);
    EXPECT_EQ(v[2].exponent_flag, 1);
    EXPECT_EQ(v[2].non_linear, 0);
    ASSERT_EQ(presets_->get_window_values("CT", "SPINE", 10, count, v), 0);
    EXPECT_EQ(count, 10);
    EXPECT_STREQ(v[9].name.c_str(), "p9");
}

TEST_P(PresetsTest, mr_presets_by_exact_echo_and_orientation) {
    int32_t centre = 0, width = 0;
    ASSERT_EQ(presets_->get_mr_window_level("BRAIN", "T2", "SAGITTAL", centre, width), 0);
    EXPECT_EQ(centre, 700);
    EXPECT_EQ(width, 1400);
    {
        rq_log_capture cap;
        // The echo name is compared with its case, so "t2" misses the "T2" row. The outputs do not
        // keep the 700 and 1400 of the call before but are set to the defaults 127 and 255.
        EXPECT_EQ(presets_->get_mr_window_level("BRAIN", "t2", "SAGITTAL", centre, width), -1);
        EXPECT_EQ(centre, 127);
        EXPECT_EQ(width, 255);
        EXPECT_TRUE(rq_logged(cap, 'I', ": couldn't find match for echo t2, orientation SAGITTAL for modality MR "
                                        "and body_part BRAIN in zelto_wl_table"));
    }
    wl_preset_values v[20];
    int32_t count = 0;
    ASSERT_EQ(presets_->get_mr_window_values("MR", "BRAIN", 20, count, v), 0);
    EXPECT_EQ(count, 12);
    // For MR presets the second name carries the orientation.
    EXPECT_STREQ(v[3].second_name.c_str(), "AXIAL");
    rq_log_capture cap;
    EXPECT_EQ(presets_->get_mr_window_level("BRAIN", "", "AXIAL", centre, width), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "get_mr_window_level: input echo name has zero length"));
}

TEST_P(PresetsTest, saves_append_or_prepend_bound_and_failures_keep_the_old_row) {
    // The ordinal 5 leaves a gap below it, so the next append for CT HEAD must give 6, the highest
    // value plus one, rather than the number of rows plus one. The quotes in the user and preset
    // names test that values are passed without breaking the statement.
    row("o'neil", "CT", "HEAD", "Brain", nullptr, 40, 80, 5);
    ASSERT_EQ(presets_->set_user_name("o'neil"), 0);
    // The first preset of a modality and body part: 1 after, -1 before.
    ASSERT_EQ(presets_->save_modality_preset("CT", "CHEST", "Lung's", -600, 1500, 1, 1.23456f, 2.2f, 1), 0);
    ASSERT_EQ(presets_->save_preset_first("CT", "NECK", "Soft", 50, 350, 0, 1.0f, 2.2f, 0), 0);
    ASSERT_EQ(presets_->save_mr_preset("CT", "HEAD", "Bone", "AX'", 300, 2000, 0, 1.0f, 10.5f, 0), 0);
    // Rows appear by ordinal: -1 for the prepended one, 1 for the first of CHEST, then 5 and 6 for
    // HEAD. The exponent 1.23456 is stored shortened as 1.23, and the row inserted by hand keeps
    // its empty curve columns.
    EXPECT_EQ(stored("o'neil"), "Soft||50|350|-1|F|1|2.2|F\nLung's||-600|1500|1|T|1.23|2.2|T\n"
                                "Brain||40|80|5||||\nBone|AX'|300|2000|6|F|1|10.5|F\n");
    // The cache was emptied: the new presets read back.
    EXPECT_EQ(names("CT", "HEAD"), (std::vector<std::string>{"Brain", "Bone"}));

    // Saving a preset again replaces it; a failing insert keeps the old one.
    ASSERT_EQ(presets_->save_modality_preset("CT", "HEAD", "Brain", 45, 90, 1, 1.0f, 2.2f, 0), 0);
    // Makes the database itself reject one particular width, so the save fails at its insert,
    // after the old row would have been removed. The row still reading 45, 90 and 7 shows that the
    // removal was undone with it.
    refuse_inserts("dare_wl_preset", "new.window_width = 9999");
    {
        rq_log_capture cap;
        EXPECT_EQ(presets_->save_modality_preset("CT", "HEAD", "Brain", 45, 9999, 1, 1.0f, 2.2f, 0), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "wl_preset_object_class::save_modality_preset: could not execute insert "
                                        "statement"));
        EXPECT_TRUE(rq_logged(cap, 'E', " SQL:  insert into dare_wl_preset"));
    }
    EXPECT_EQ(outside_query("select window_center, window_width, ordinal from dare_wl_preset where user_id = "
                            "'o''neil' and id1 = 'Brain'"),
              "45|90|7\n");

    // The four-argument form names the orientation too, while the preset saved without one is
    // deleted by three arguments. Soft and Brain remain, hence the count of 2.
    ASSERT_EQ(presets_->delete_preset("CT", "HEAD", "Bone", "AX'"), 0);
    ASSERT_EQ(presets_->delete_preset("CT", "CHEST", "Lung's"), 0);
    EXPECT_EQ(outside_query("select count(*) from dare_wl_preset where user_id = 'o''neil'"), "2\n");

    // Only exactly "system" is refused.
    row("System", "CT", "HEAD", "x", nullptr, 1, 1, 1);
    ASSERT_EQ(presets_->set_user_name("System"), 0);
    EXPECT_EQ(presets_->save_preset_first("CT", "HEAD", "y", 1, 1, 0, 1.0f, 2.2f, 0), 0);
    EXPECT_EQ(presets_->delete_preset("CT", "HEAD", "x"), 0);
    // A user without rows reads "system"'s, yet saves his first preset as
    // himself and reads his own from then on; no user at all is refused.
    ASSERT_EQ(presets_->set_user_name("nobody at all"), -1);
    EXPECT_STREQ(presets_->get_user_name().c_str(), "system");
    EXPECT_EQ(presets_->save_modality_preset("CT", "HEAD", "z", 1, 1, 0, 1.0f, 2.2f, 0), 0);
    EXPECT_EQ(outside_query("select count(*) from dare_wl_preset where user_id = 'system' and id1 = 'z'"), "0\n");
    // Only "z" comes back, so after the save the user's own rows replace those of "system" instead
    // of being added to them.
    EXPECT_EQ(names("CT", "HEAD"), std::vector<std::string>{"z"});
    EXPECT_EQ(presets_->delete_preset("CT", "HEAD", "z"), 0);
    EXPECT_EQ(outside_query("select count(*) from dare_wl_preset where user_id = 'nobody at all'"), "0\n");
    // A blank name leaves no user to save as, unlike an unknown one, so both the save and the
    // delete below are refused.
    presets_->set_user_name("");
    rq_log_capture cap;
    EXPECT_EQ(presets_->save_modality_preset("CT", "HEAD", "z", 1, 1, 0, 1.0f, 2.2f, 0), -1);
    EXPECT_EQ(presets_->delete_preset("CT", "HEAD", "Soft tissue"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": cannot save window level preset as default user"));
    EXPECT_TRUE(rq_logged(cap, 'E', ": cannot delete window level preset as default user"));
}

// Tests the calibration object, which supplies four screen gammas by station and a perception
// curve by user and modality. Tests build their own object, since the station number is given to
// the constructor.
class PerceptionTest : public rq_schema_db_test {
protected:
    // The numbers are passed as text so that a test can store NULL, odd spellings or values
    // outside the range. Station and body part are the same for all rows made here.
    void modality_row(const char* user, const char* modality, const char* exponent, const char* alpha,
                      const char* dmax, const char* use_exp) {
        ASSERT_EQ(run_sql(std::string("insert into norva_display_modality_config (user_id, display_station, "
                                      "modality, body_part, perception_exp, perception_alpha, dmax, "
                                      "use_exp_for_perception) values (") +
                          rq_sql_literal(user) + ", 'RQ7410', " + rq_sql_literal(modality) + ", 'DEFAULT', " +
                          rq_sql_literal(exponent) + ", " + rq_sql_literal(alpha) + ", " + rq_sql_literal(dmax) +
                          ", " + rq_sql_literal(use_exp) + ")"),
                  0);
    }
    // Collects the outputs of one query. The start values, such as 0 for the gammas and -1 for the
    // flag, differ from the results expected of those fields, so an output that was never written
    // is noticed.
    struct factors {
        int32_t not_calibrated = 0;
        float g[4] = {0, 0, 0, 0};
        float exponent = 0, alpha = 0, dmax = 0;
        int32_t flag = -1;
        int status = 0;
    };
    static factors ask(perception_calibration_class& p, const char* modality) {
        factors f;
        f.status = p.get_gamma_factors(modality, f.not_calibrated, f.g[0], f.g[1], f.g[2], f.g[3], f.exponent,
                                       f.alpha, f.dmax, f.flag);
        return f;
    }
};

TEST_P(PerceptionTest, screen_gammas_by_station_with_their_range) {
    // An "n" in the first column means not calibrated and is no error: 2.2 throughout and status
    // 0. Otherwise one bad or missing gamma rejects the whole set, as 0.1 does in the third row.
    // The fourth row marks the range: 10 is still accepted, 0.11 too, but 0.1 is not.
    struct {
        const char* gammas[4];
        int status, not_calibrated;
        float expected[4];
    } rows[] = {{{"n", nullptr, nullptr, nullptr}, 0, 1, {2.2f, 2.2f, 2.2f, 2.2f}},
                {{"1.8", "2.2", "2.4", "2.2"}, 0, 0, {1.8f, 2.2f, 2.4f, 2.2f}},
                {{"2.2", "2.2", "0.1", "2.2"}, -1, 0, {2.2f, 2.2f, 2.2f, 2.2f}},
                {{"10.0", "10", "0.11", "3"}, 0, 0, {10.0f, 10.0f, 0.11f, 3.0f}},
                {{"2.0", nullptr, "2.0", "2.0"}, -1, 0, {2.2f, 2.2f, 2.2f, 2.2f}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.gammas[0]);
        ASSERT_EQ(run_sql("delete from norva_ae_config"), 0);
        ASSERT_EQ(run_sql(std::string("insert into norva_ae_config (ae_ref, calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma) values (7, ") + rq_sql_literal(r.gammas[0]) +
                          ", " + rq_sql_literal(r.gammas[1]) + ", " + rq_sql_literal(r.gammas[2]) + ", " +
                          rq_sql_literal(r.gammas[3]) + ")"),
                  0);
        // A new object for each row, so no gamma of the row before can be carried over.
        perception_calibration_class p(&db_, 7);
        EXPECT_EQ(p.read_screen_calibration(), r.status);
        factors f = ask(p, "CT");
        EXPECT_EQ(f.not_calibrated, r.not_calibrated);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(f.g[i], r.expected[i]) << i;
    }
    perception_calibration_class missing(&db_, 8);
    rq_log_capture cap;
    EXPECT_EQ(missing.read_screen_calibration(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "read_screen_calibration: No entries in norva_ae_config table for ae_ref '8' , "
                                    "Setting screen gammas to default values"));
}

TEST_P(PerceptionTest, modality_curves_with_ranges_and_defaults) {
    // An exponent of 10 is outside the range here, although the same number is accepted as a
    // screen gamma. Only that field falls back to 1; alpha, dmax and the flag of the row are kept.
    modality_row("tester", "CT", "10.0", "0.5", "0.9", "t");
    modality_row("tester", "MR", "2.5", "12", "4.1", "F");
    perception_calibration_class p(&db_, 1);
    ASSERT_EQ(p.set_user_name("tester"), 0);
    rq_log_capture cap;
    // Asked in lower case, yet the row stored as "CT" is found and the log names 'CT'.
    factors ct = ask(p, "ct");
    EXPECT_EQ(ct.exponent, 1.0f);
    EXPECT_EQ(ct.alpha, 0.5f);
    EXPECT_FLOAT_EQ(ct.dmax, 0.9f);
    EXPECT_EQ(ct.flag, 1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": gamma_exp value of 10 for user 'tester' and modality 'CT' is invalid.  Using 1 "
                                    "instead"));
    // Alpha 12 is replaced by 2.2 while the valid exponent 2.5 and dmax 4.1 stay, so each field is
    // judged alone.
    factors mr = ask(p, "MR");
    EXPECT_EQ(mr.exponent, 2.5f);
    EXPECT_FLOAT_EQ(mr.alpha, 2.2f);
    EXPECT_FLOAT_EQ(mr.dmax, 4.1f);
    EXPECT_EQ(mr.flag, 0);
    // No CR row and no DEFAULT row: the built-in defaults.
    factors cr = ask(p, "CR");
    EXPECT_EQ(cr.status, 0);
    EXPECT_EQ(cr.exponent, 1.0f);
    EXPECT_FLOAT_EQ(cr.alpha, 2.2f);
    EXPECT_FLOAT_EQ(cr.dmax, 2.3f);
    EXPECT_EQ(cr.flag, 0);
    EXPECT_TRUE(rq_logged(cap, 'I', ": unable to find either the modality 'CR' or the modality 'DEFAULT' in the "
                                    "norva_display_modality_config table for user 'tester'"));
    // Another user's rows, read after the change of user emptied the list.
    modality_row("tester2", "DEFAULT", "1.2", "1.9", "3", "T");
    ASSERT_EQ(p.set_user_name("tester2"), 0);
    // The same modality now gets 1.2 from the DEFAULT row of the new user, where the built-in 1.0
    // was used before.
    cr = ask(p, "CR");
    EXPECT_FLOAT_EQ(cr.exponent, 1.2f);
    EXPECT_EQ(cr.flag, 1);
    EXPECT_EQ(ask(p, "").status, -1);
}

TEST_P(PerceptionTest, no_station_reads_nothing_and_a_user_without_rows_gets_the_defaults) {
    // With both tables gone, an attempt to read either would log a failed statement, so the
    // missing message proves that no query was sent.
    ASSERT_EQ(run_sql("drop table norva_ae_config"), 0);
    ASSERT_EQ(run_sql("drop table norva_display_modality_config"), 0);
    perception_calibration_class none(&db_, PERCEPTION_NO_STATION);
    rq_log_capture cap;
    factors f = ask(none, "MR");
    EXPECT_EQ(f.status, 0);
    // Having no station is not reported as uncalibrated, unlike the "n" entry of a station, though
    // the gammas are 2.2 in both cases.
    EXPECT_EQ(f.not_calibrated, 0);
    for (float g : f.g) EXPECT_FLOAT_EQ(g, 2.2f);
    EXPECT_EQ(f.exponent, 1.0f);
    EXPECT_FLOAT_EQ(f.alpha, 2.2f);
    EXPECT_FLOAT_EQ(f.dmax, 2.3f);
    EXPECT_EQ(f.flag, 0);
    EXPECT_FALSE(cap.contains("error executing statement"));
    EXPECT_TRUE(rq_logged(cap, 'D', "find_gammas: no ae_ref given.  Not reading from database."));
}

TEST_P(PerceptionTest, a_user_without_rows_reads_once_and_keeps_one_default_record) {
    perception_calibration_class p(&db_, 1);
    // Marks a missing user as already reported, so the miss below is logged as information
    // whatever ran before this test.
    perception_calibration_class::missing_user_reported() = 1;
    // The demo site's "system" rows are what this case takes away.
    ASSERT_EQ(run_sql("delete from norva_display_modality_config where user_id = 'system'"), 0);
    {
        rq_log_capture cap;
        EXPECT_EQ(p.set_user_name("it's nobody"), -1);
        EXPECT_TRUE(rq_logged(cap, 'I', "No entries in norva_display_modality_config table for user id 'it's nobody'"));
    }
    rq_log_capture cap;
    // The failed probe has switched the user to "system", whose rows were deleted above, so the
    // read finds nothing and returns -1 but leaves a default record behind.
    EXPECT_EQ(p.read_database(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": no entry found in norva_display_modality_config table for user'system'.  Using "
                                    "the standard gammas as a default ( gamma_s=1, gamma_alpha = 2.2 )"));
    // Dropping the table after the read turns a second read into a logged error. The query still
    // succeeds with dmax 2.3, so it is answered from the record already held.
    ASSERT_EQ(run_sql("drop table norva_display_modality_config"), 0);
    factors f = ask(p, "US");
    EXPECT_EQ(f.status, 0);
    EXPECT_FLOAT_EQ(f.dmax, 2.3f);
    EXPECT_FALSE(cap.contains("error executing statement"));
}

// Runs each test once per database, so the expected rows, orders and log texts must hold for both.
INSTANTIATE_TEST_SUITE_P(Databases, PresetsTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, PerceptionTest, ::testing::Values("sqlite", "pg"));

}  // namespace
