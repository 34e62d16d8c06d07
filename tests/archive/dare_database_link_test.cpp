// Linked databases on both databases: the cached links and the update jobs
// of a changed study.
#include <gtest/gtest.h>

#include <string>

#include "archive/dare_database_link.h"
#include "archive/dare_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

class LinkedDatabaseTest : public StudyRecordsTest {
protected:
    void SetUp() override {
        StudyRecordsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        site();
    }
    void link(int ae_ref, const char* database_link, const char* updates) {
        sql("insert into dare_database_link (ae_ref, database_link, link_internal_queries, link_external_queries, "
            "link_database_updates, link_prefetch) values (" + n(ae_ref) + ", '" + database_link + "', 'F', 'F', '" +
            updates + "', 'F')");
    }
};

TEST_P(LinkedDatabaseTest, only_links_that_carry_updates_get_a_job) {
    ae(7, "QUERIES_ONLY");
    link(7, "T", "F");
    // A link whose AE has no title has no job parameters; the next still
    // gets its job.
    sql("insert into qeb_ae (ae_ref, parent_ae_ref) values (8, 0)");
    link(8, "t", "t");
    ae(9, "LINKED");
    link(9, "T", "True");
    dare_database_link_list out;
    ASSERT_EQ(dare_get_linked_update_destinations(&db_, out), 0);
    ASSERT_EQ(out.size(), 2u);
    rq_log_capture cap;
    dare_study_class study(&db_);
    ASSERT_EQ(study.update_linked_study(12, "doctor", "STATION"), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_update_linked_study: failed to find job parameters for linked update "
                                    "destination \"\", code is 20003, ignoring destination"));
    EXPECT_EQ(jobs(), "UPDATE_STUDY|LINKED|STUDY|12|NEW|101\n");
    ASSERT_EQ(study.update_linked_objects(12, "doctor", "STATION"), 0);
    EXPECT_EQ(outside_query("select type from qeb_job order by job_ref"), "UPDATE_STUDY\nUPDATE_OBJECTS\n");
    // A study without a row ends the update at the first AE.
    EXPECT_EQ(dare_study_class(&db_).update_linked_study(77, "doctor", "STATION"), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_update_linked_study: failed to find study_ref 77, code is 22003"));
    // The links are read once while the cache holds.
    cap.clear();
    ASSERT_EQ(dare_get_linked_update_destinations(&db_, out), 0);
    EXPECT_FALSE(cap.contains("re-reading database_link information"));
}

INSTANTIATE_TEST_SUITE_P(Databases, LinkedDatabaseTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
