// The archive's jobs on both databases: transfer jobs reused by their keys
// (every value bound, apostrophes and SQL in them), batch transmission,
// move jobs with their items, and each kind's rows going with its job.
#include <gtest/gtest.h>

#include <string>

#include "archive/dare_job.h"
#include "archive/dare_status.h"
#include "platform/qeb_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

class JobRecordTest : public StudyRecordsTest {
protected:
    void SetUp() override {
        StudyRecordsTest::SetUp();
        // An ASSERT or a skip in the base class leaves only the base SetUp. Without this check the
        // rows would be added with no database behind them.
        if (IsSkipped() || HasFatalFailure()) return;
        site();
    }
    // Holds everything but the type, user and destination fixed, so a test varies a single key of
    // the job. The 1 is the ae_ref on which the "QDZ_SCU" queue is looked up.
    int transfer(int32_t* job_ref, const char* type, const char* user = "doctor", const char* destination = "DEST") {
        return dare_job_class(&db_).transfer_objects(job_ref, user, type, 1, 2, "ACC12", "STATION", destination,
                                                     "QDZ_SCU", 12, "STUDY", 4, 0, 0, 0, "", "", "", "");
    }
};

TEST_P(JobRecordTest, a_transfer_job_is_reused_by_its_keys_whatever_its_status) {
    // Spliced into a statement, this value would end the string and empty the job table. Bound as
    // a value it is stored and compared like another name.
    const char* user = "o'brien'); delete from qeb_job; --";
    int32_t first = 0, again = 0;
    ASSERT_EQ(transfer(&first, "SEND", user), 0);
    sql("update qeb_job set status = 'COMPLETED'");
    rq_log_capture cap;
    ASSERT_EQ(transfer(&again, "SEND", user), 0);
    // A completed job is found again, so the status is not one of the keys.
    EXPECT_EQ(again, first);
    EXPECT_TRUE(rq_logged(cap, 'D', "transfer_objects: found existing job with ref " + n(first) +
                                        ", type SEND, identifier ACC12, object_type STUDY, object_ref 12"));
    // One row, still COMPLETED: finding the job neither adds a second one nor makes the old one
    // new again.
    EXPECT_EQ(jobs(), "SEND|DEST|STUDY|12|COMPLETED|101\n");
    EXPECT_EQ(outside_query("select originating_user_id, remaining from qeb_job"), std::string(user) + "|4\n");
    // Another key: another job.
    ASSERT_EQ(transfer(&again, "ROUTE", user), 0);
    // The type alone differs from the call before, which is enough for a job of its own.
    EXPECT_NE(again, first);
    // A queue that is not there.
    EXPECT_EQ(dare_job_class(&db_).transfer_objects(&again, user, "SEND", 9, 2, "X", "S", "DEST", "QDZ_SCU", 12,
                                                    "STUDY", 1, 0, 0, 0, "", "", "", ""),
              QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "transfer_objects: failed to find \"QDZ_SCU\" queue on ae_ref 9"));
    // The look-up failing is a database failure.
    sql("drop table qeb_job");
    EXPECT_EQ(transfer(&again, "SEND", "someone"), DARE_DATABASE_FAILURE);
}

TEST_P(JobRecordTest, sends_and_routes_to_a_batched_destination_wait) {
    // Turns on batch transmission for ae_ref 5, the destination the jobs below are sent to.
    sql("insert into dare_batch_transmission (ae_ref, batch_transmission, start_time, stop_time) values (5, 'T', "
        "'22:00', '06:00')");
    int32_t job_ref = 0;
    // Four types make four jobs, so "SEND" and "send" are different keys as well.
    for (const char* type : {"SEND", "ROUTE", "send", "COPY"}) ASSERT_EQ(transfer(&job_ref, type), 0) << type;
    // The type is compared as it is spelled: "SEND" and "ROUTE" wait as BATCHED, while "send" and
    // "COPY" start as NEW.
    EXPECT_EQ(outside_query("select type, status from qeb_job order by job_ref"),
              "SEND|BATCHED\nROUTE|BATCHED\nsend|NEW\nCOPY|NEW\n");
    // A move job to the same destination is not batched.
    ASSERT_EQ(dare_job_class(&db_).move_images_by_series(&job_ref, "doctor", 1, 2, "ACC12", "STATION", "DEST",
                                                         "ARCHIVE", "DEMO0001", "1.2.826.0.1.3680043.9.7410.12",
                                                         "1.2.3", "QDZ_SCU", 0),
              0);
    // The job points at its move item and not at a study, with one item remaining.
    EXPECT_EQ(outside_query("select type, status, object_type, remaining from qeb_job where job_ref = " + n(job_ref)),
              "MOVE_SERIES|NEW|MOVE_ITEM|1\n");
}

TEST_P(JobRecordTest, a_move_job_carries_one_item_and_is_undone_when_it_cannot_be_readied) {
    int32_t job_ref = 0;
    // The study uid is left empty and the destination has an apostrophe, to show how both are
    // stored.
    ASSERT_EQ(dare_job_class(&db_).move_images_by_series(&job_ref, "doctor", 1, 2, "ACC12", "STATION", "DEST",
                                                         "ARCH'IVE", "DEMO0001", "", "1.2.3", "QDZ_SCU", 0),
              0);
    // The empty study uid and the image uid, which a series move does not have, are stored as a
    // single space. The apostrophe comes through unchanged.
    EXPECT_EQ(outside_query("select job_ref, destination, patient_id, study_uid, series_uid, image_uid, ordinal, "
                            "status from dare_move_item"),
              n(job_ref) + "|ARCH'IVE|DEMO0001| |1.2.3| |0|1\n");
    EXPECT_EQ(outside_query("select event_type, object_type, event_info from qeb_event"),
              "SERIES_MOVED|SERIES|series_uid=1.2.3\n");
    // No such queue on the AE: the job and its item go again.
    sql("delete from qeb_job");
    // Both tables are emptied, so the counts at the end show what the failing call left and
    // nothing older.
    sql("delete from dare_move_item");
    rq_log_capture cap;
    // There is no queue on ae_ref 9, so the failure comes at the last step, after the job and its
    // item have been created.
    EXPECT_EQ(dare_job_class(&db_).move_images_by_series(&job_ref, "doctor", 9, 2, "ACC12", "STATION", "DEST", "A",
                                                         "P", "1.1", "1.2", "QDZ_SCU", 0),
              QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "move_images_by_series: failed to make job ready, code is 20003"));
    EXPECT_EQ(count("qeb_job") + count("dare_move_item"), "0\n0\n");
}

TEST_P(JobRecordTest, a_destroyed_job_takes_its_own_rows) {
    dare_job_class jobs_of(&db_);
    // Uses EXPECT because the lambda returns the reference, and an ASSERT can only be used where
    // nothing is returned.
    auto make = [&](const char* type, int32_t object_ref) {
        int32_t ref = 0;
        EXPECT_EQ(jobs_of.create_job(&ref, "doctor", type, 1, "I", "S", "D", object_ref, "STUDY", "", 0, "", "", "",
                                     ""),
                  0);
        return ref;
    };
    // One job of each kind with rows in a table of its own: move items, print documents and volume
    // entries. The print type is in lower case, and its rows still go.
    const int32_t move = make("MOVE_IMAGE", 0), print = make("print", 0), erase = make("ERASE_VOLUME", 0);
    int32_t item = 0;
    ASSERT_EQ(jobs_of.create_move_item(&item, move, "DEST", "P", "1.1", "1.2", "1.3", 4), 0);
    sql("insert into dare_print_document (job_ref, document_ref) values (" + n(print) + ", 1)");
    sql("insert into dare_volume_temp (job_ref, volume_ref) values (" + n(erase) + ", 1)");
    for (int32_t job : {move, print, erase}) ASSERT_EQ(jobs_of.destroy_job(job), 0);
    // Each job was destroyed by the same call, so the kind is taken from the stored job and not
    // from the caller.
    EXPECT_EQ(count("qeb_job") + count("dare_move_item") + count("dare_print_document") + count("dare_volume_temp"),
              "0\n0\n0\n0\n");
    // A store job checks the study's archive on its queue.
    destination(6, "ARCHIVE6");
    // Archive 6 gets a queue, a volume on that queue and a location on the volume, which together
    // with the study's destination row below are what the store job works on.
    queue(102, "ARCHIVE", 61);
    sql("insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (201, 6, 'P', 102, '/a')");
    rows.location(1, 31, 201);
    sql("insert into dare_study_destination (study_ref, queue_ref) values (12, 102)");
    const int32_t store = make("STORE", 12);
    // The store job has to be made ready on the archive's queue first, as the destination row is
    // found by study and queue.
    ASSERT_EQ(jobs_of.make_job_ready(store, "NEW", "ARCHIVE", 6, 0, 1, 0, 0), 0);
    ASSERT_EQ(jobs_of.destroy_job(store), 0);
    EXPECT_EQ(count("dare_study_destination"), "0\n");
    // An item delete that fails keeps the job.
    const int32_t kept = make("MOVE_SERIES", 0);
    // Makes the delete of the items fail while the job table still works.
    sql("drop table dare_move_item");
    rq_log_capture cap;
    EXPECT_EQ(jobs_of.destroy_job(kept), QEB_DATABASE_FAILURE);
    // The job outlives the failed delete, so its items are not left without a job.
    EXPECT_EQ(count("qeb_job", "job_ref = " + n(kept)), "1\n");
    EXPECT_EQ(jobs_of.destroy_job(12345), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "destroy_job: failed to load job with job_ref 12345"));
}

INSTANTIATE_TEST_SUITE_P(Databases, JobRecordTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
