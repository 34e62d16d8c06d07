// The viewing events on both databases: written at once without the writer;
// with it, queued while the caller goes on, committed on the writer's own
// connection, and all of them stored once it finishes.
#include <gtest/gtest.h>

#include <string>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "display/controller/study_view_audit.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "tests/archive/archive_fixture.h"

namespace {

namespace wk = qdz_well_known;

class StudyViewAuditTest : public rq_archive_db_test {
protected:
    void SetUp() override {
        rq_archive_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qdz_object_class patient_row, study_row;
        patient_row.set_attribute(wk::patient.patient_id, "P-7");
        study_row.set_attribute(wk::study.study_ref, 12L);
        study_row.set_attribute(wk::study.accession_number, "ACC-12");
        study_row.set_attribute(wk::study.modality, "CT");
        patient_.reset(new patient_tree_class(patient_row));
        study_.reset(new study_tree_class(study_row));
    }
    void TearDown() override {
        audit_.finish_writer();
        rq_archive_db_test::TearDown();
    }
    void view(int patients) {
        for (int i = 0; i < patients; ++i) {
            EXPECT_EQ(audit_.patient_viewed(&db_, "doctor", *patient_, 40 + i), 0);
            audit_.slot_display_started(0, i);
            audit_.add_image_statistics(i, 1, 5, 300);
            EXPECT_EQ(audit_.end_study(&db_, "doctor", *study_), 0);
        }
    }
    std::string stored() {
        return outside_query("select user_id, event_type, object_type, object_ref, identifier, source, num_objects, "
                             "quantity, elapsed_time from qeb_event order by event_type, elapsed_time");
    }

    study_view_audit_class audit_;
    std::unique_ptr<patient_tree_class> patient_;
    std::unique_ptr<study_tree_class> study_;
};

const char* const k_two_views =
    "doctor|PATIENT_VIEWED|PATIENT|0|P-7| |0|0|40\n"
    "doctor|PATIENT_VIEWED|PATIENT|0|P-7| |0|0|41\n"
    "doctor|STUDY_VIEWED|STUDY|12|ACC-12|CT|1|300|5\n"
    "doctor|STUDY_VIEWED|STUDY|12|ACC-12|CT|1|300|5\n";

TEST_P(StudyViewAuditTest, EventsAreTheSameWrittenAtOnceOrByTheWriter) {
    view(2);
    EXPECT_EQ(stored(), k_two_views);
    ASSERT_EQ(run_sql("delete from qeb_event"), 0);

    ASSERT_EQ(audit_.start_writer(&db_), 0);
    EXPECT_EQ(audit_.start_writer(&db_), -1);  // one writer
    view(2);
    audit_.finish_writer();
    EXPECT_EQ(stored(), k_two_views);

    // Later events are written at once again.
    ASSERT_EQ(run_sql("delete from qeb_event"), 0);
    view(1);
    EXPECT_EQ(stored(),
              "doctor|PATIENT_VIEWED|PATIENT|0|P-7| |0|0|40\n"
              "doctor|STUDY_VIEWED|STUDY|12|ACC-12|CT|1|300|5\n");
}

// The caller's connection holds the table locked in a transaction that rolls
// back: events written on that connection would go with it. The writer's own
// connection waits for the lock instead, and stores them once it goes.
TEST_P(StudyViewAuditTest, TheCallerNeverWaitsForTheCommit) {
    ASSERT_EQ(audit_.start_writer(&db_), 0);
    {
        odbc_stmt_class hold(db_.get_dbc());
        ASSERT_EQ(hold.begin_transaction(), 0);
        const bool sqlite = std::string(GetParam()) == "sqlite";
        ASSERT_EQ(hold.execute(sqlite ? "delete from qeb_event" : "lock table qeb_event in access exclusive mode"), 0)
            << hold.error_text();
        view(2);
        ASSERT_EQ(hold.rollback(), 0);
    }
    audit_.finish_writer();
    EXPECT_EQ(stored(), k_two_views);
}

INSTANTIATE_TEST_SUITE_P(Databases, StudyViewAuditTest, ::testing::Values("sqlite", "pg"));

}  // namespace
