// The report controller over the share store of the demo site: studies
// loaded once per screen, descriptions of new reports, screens refused.
#include <gtest/gtest.h>

#include "reports/reports/report_controller.h"
#include "tests/reports/reports/sr_fixture.h"

namespace {

// Study source without a database: it knows every study as CT, fails on demand and counts its
// calls, so the tests can tell a study that was loaded again from one that was kept.
class fake_studies : public report_study_source_class {
public:
    int get_study_by_ref(int32_t study_ref, norva_string_class& modality) override {
        // Counted before the failure check, so refused calls are part of the total.
        ++asks;
        if (fail) return -1;
        modality = "CT";
        return 0;
    }
    int asks = 0;
    bool fail = false;
};

// Answers the dialog call with success and ignores the window, so a controller can run without any
// user interface.
class test_controller : public report_controller_class {
public:
    using report_controller_class::report_controller_class;
    int set_report_dialog(int32_t, report_window_class*) override { return 0; }
};

class sr_controller : public sr_db_test {
protected:
    void SetUp() override {
        sr_db_test::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        set_sr_database_type_source([](norva_database_class*) { return int32_t(4); });
    }
    void TearDown() override {
        // The text source is global, and one test installs a failing one. Clearing it here also
        // works when an ASSERT ends that test early.
        set_report_text_source(nullptr);
        sr_db_test::TearDown();
    }
    // Stores a small report for the study now shown on the screen, so study_changed() must have
    // succeeded for that screen first.
    int store_one(test_controller& c, int screen) {
        norva_ref_ptr<sr_object_class> report(new sr_object_class);
        report->study_ref = c.current_study_ref(screen);
        report->format = "xml";
        return c.store_report(screen, report);
    }
    fake_studies studies_;
};

TEST_P(sr_controller, a_study_is_loaded_once_and_a_failure_is_tried_again) {
    norva_ref_ptr<test_controller> c(new test_controller(&db_, &studies_));
    rq_log_capture cap;
    studies_.fail = true;
    EXPECT_EQ(c->study_changed(0, 100), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class::study_changed: could not get study for study_ref 100"));
    studies_.fail = false;
    // With no active configuration the study itself is found, but its storage manager cannot be
    // set up, so this attempt fails one step later than the first.
    ASSERT_EQ(run_sql("update norva_sr_config set active='F'"), 0);
    EXPECT_EQ(c->study_changed(0, 100), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class::study_changed: could not initialize report storage manager "
                                    "for new study 100, modality 'CT'."));
    // A failed load leaves the screen without a study, which is what makes the next call with the
    // same number try again.
    EXPECT_EQ(c->current_study_ref(0), -1);
    ASSERT_EQ(run_sql("update norva_sr_config set active='T'"), 0);
    EXPECT_EQ(c->study_changed(0, 100), 0);
    EXPECT_EQ(c->study_changed(0, 100), 0);
    // One call for each of the two failures and one for the success; repeating the loaded study
    // asked nothing.
    EXPECT_EQ(studies_.asks, 3);
    EXPECT_EQ(c->current_study_ref(0), 100);
    // Another screen with the same study has its own manager.
    EXPECT_EQ(c->study_changed(1, 100), 0);
    EXPECT_EQ(studies_.asks, 4);

    norva_list_class exams;
    EXPECT_EQ(c->get_exams(0, exams), 0);
    EXPECT_EQ(exams.count(), 1);
    norva_ref_list_clear<sr_exam_class>(exams);
    EXPECT_EQ(c->set_exam_associated_by_ref(0, 1, 1), 0);
    EXPECT_EQ(c->set_exam_associated_by_ref(0, 99, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class::set_exam_associated_by_ref: could not associate exam ref 99"));
    norva_list_class reports;
    // While the study has no report, the call fails instead of giving an empty list. After the
    // store further down it answers 0.
    EXPECT_EQ(c->get_reports(0, reports), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class::get_reports: could not get report list copy."));
    norva_ref_ptr<sr_config_class> config;
    EXPECT_EQ(c->get_current_config(0, config), 0);
    EXPECT_STREQ(config->host.text(), "srv");
    // Screen 2 is in range but was never given a study, so it has no configuration to hand out.
    EXPECT_EQ(c->get_current_config(2, config), -1);

    // A stored report carries the exams marked at that moment.
    ASSERT_EQ(store_one(*c, 0), 0) << cap.text();
    ASSERT_EQ(c->get_reports(0, reports), 0);
    EXPECT_EQ(norva_ref_list_element<sr_object_class>(reports.first())->exams.count(), 1);
    // The row ties report 1 to exam 1, the one marked by set_exam_associated_by_ref above; the
    // failed mark of exam 99 left nothing behind.
    EXPECT_EQ(rows("select report_ref, exam_ref from norva_sr_map_exam"), "1|1\n");
    norva_ref_list_clear<sr_object_class>(reports);
    EXPECT_EQ(c->clear_local_caches(), 0);
}

TEST_P(sr_controller, descriptions_count_the_reports_with_and_without_the_language_texts) {
    norva_ref_ptr<test_controller> c(new test_controller(&db_, &studies_));
    ASSERT_EQ(c->study_changed(0, 100), 0);
    norva_wide_string_class description;
    // With no report stored yet the text is Existing; after that it is an addendum numbered by the
    // count of stored reports, 1 after the first.
    EXPECT_EQ(c->create_report_description(0, description), 0);
    EXPECT_STREQ(description.c_str(), "Existing");
    ASSERT_EQ(store_one(*c, 0), 0);
    EXPECT_EQ(c->create_report_description(0, description), 0);
    EXPECT_STREQ(description.c_str(), "Addendum 1");
    ASSERT_EQ(store_one(*c, 0), 0);
    ASSERT_EQ(store_one(*c, 0), 0);
    // From here every language text fails to load, so the built-in words with a leading asterisk
    // appear, now with the count 3.
    set_report_text_source([](uint32_t, norva_string_class&) { return -1; });
    rq_log_capture cap;
    EXPECT_EQ(c->create_report_description(0, description), 0);
    EXPECT_STREQ(description.c_str(), "*Addendum 3");
    EXPECT_TRUE(rq_logged(cap, 'D', "could not get language resource for LANGUAGE_RESOURCES_ADDENDUM"));
    // Screen 1 never had a study, yet it is described like a study without reports instead of
    // being refused.
    EXPECT_EQ(c->create_report_description(1, description), 0);
    EXPECT_STREQ(description.c_str(), "*Existing");
}

TEST_P(sr_controller, screens_outside_zero_to_four_are_refused) {
    norva_ref_ptr<test_controller> c(new test_controller(&db_, &studies_));
    rq_log_capture cap;
    norva_list_class list;
    norva_wide_string_class description;
    norva_ref_ptr<sr_object_class> report(new sr_object_class);
    // The nearest values outside the range on either side.
    for (int screen : {5, -1}) {
        EXPECT_EQ(c->study_changed(screen, 100), -1);
        EXPECT_EQ(c->get_reports(screen, list), -1);
        EXPECT_EQ(c->create_report_description(screen, description), -1);
        EXPECT_EQ(c->store_report(screen, report), -1);
        EXPECT_EQ(c->copy_referenced_object_to_cache(screen, report), -1);
        // Returns nothing to check; the call only has to come back without harm for a bad screen.
        c->clear_exam_associations(screen);
    }
    // The range is tested before the study source is asked.
    EXPECT_EQ(studies_.asks, 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class::study_changed: screen number 5 is not 0 to 4."));
    // Only the test's own reference is left, so the refused calls kept no hold on the report.
    EXPECT_EQ(report->ref_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, sr_controller, ::testing::Values("sqlite", "pg"));

}  // namespace
