// The viewing events on both databases: written at once without the writer;
// with it, queued while the caller goes on, committed on the writer's own
// connection, and all of them stored once it finishes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/odbc_stmt.h"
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

// Another connection holds the table locked until the events have been
// handed over (or a minute passes): written at once, they would wait for
// the lock, and the caller with them. The writer waits instead, and stores
// them once the lock goes.
TEST_P(StudyViewAuditTest, TheCallerNeverWaitsForTheCommit) {
    ASSERT_EQ(audit_.start_writer(&db_), 0);
    norva_database_class other;
    other.set_data_source(source_.dsn.c_str());
    other.set_user(source_.user.c_str());
    other.set_password(source_.password.c_str());
    ASSERT_EQ(other.connect(), 0);
    {
        odbc_stmt_class hold(other.get_dbc());
        ASSERT_EQ(hold.begin_transaction(), 0);
        const bool sqlite = std::string(GetParam()) == "sqlite";
        ASSERT_EQ(hold.execute(sqlite ? "delete from qeb_event" : "lock table qeb_event in access exclusive mode"), 0)
            << hold.error_text();
        std::mutex lock;
        std::condition_variable changed;
        bool handed_over = false, let_go_on_hand_over = false;
        std::thread holder([&] {
            std::unique_lock<std::mutex> wait(lock);
            let_go_on_hand_over = changed.wait_for(wait, std::chrono::minutes(1), [&] { return handed_over; });
            hold.rollback();
        });
        view(2);
        {
            std::lock_guard<std::mutex> g(lock);
            handed_over = true;
        }
        changed.notify_one();
        holder.join();
        EXPECT_TRUE(let_go_on_hand_over);
    }
    other.disconnect();
    audit_.finish_writer();
    EXPECT_EQ(stored(), k_two_views);
}

INSTANTIATE_TEST_SUITE_P(Databases, StudyViewAuditTest, ::testing::Values("sqlite", "pg"));

}  // namespace
