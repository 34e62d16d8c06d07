// Queues and jobs on both databases: new rows, making ready by queue title,
// the close time set once, the announcements reaching the queue's service,
// folder items going with their job, loading by column name, and database
// failures that leave the queue cache to be read again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/odbc_stmt.h"
#include "platform/qeb_queue.h"
#include "platform/qeb_status.h"
#include "tests/platform/signal_fixture.h"

namespace {

// Takes jobs from creation to deletion and follows each step into the qeb_job row and to the
// signals that services receive. Set-up builds on the base fixture: a listening receiver as
// service 2001 on AE 11, then queue 500 pointing at it, and queue 501 on service 2002 of AE 12.
// One job object serves the steps of a test and may remember a job between calls, so a second
// object is made where the row itself has to be read.
class QebQueueTest : public rq_signal_db_test {
protected:
    void SetUp() override {
        rq_signal_db_test::SetUp();
        // A skip or fatal failure in the base set-up ends only that function. Without this check
        // the inserts below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        queue_service_ = &receiver(2001, 11, "127.0.0.2");
        // The title is stored with trailing blanks, while the tests ask for "send_queue" and
        // "SEND_QUEUE". The lookup has to ignore both padding and case.
        sql("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (500, 'SEND_QUEUE  ', 'send', "
            "2001)");
        service(2002, 12, "127.0.0.9", 1);
        sql("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (501, 'PRINT', 'print', 2002)");
    }

    // The check is an EXPECT because an ASSERT can't be used in a function that returns a value. A
    // failed create is therefore recorded and the test goes on with whatever number came back.
    int32_t new_job(const char* object_type = "STUDY", int32_t object_ref = 12, int32_t notify = 0) {
        int32_t job_ref = 0;
        EXPECT_EQ(jobs_.create_job(&job_ref, "doctor", "SEND", 3, "ACC-1", "it's here", "ARCHIVE", object_ref,
                                   object_type, "cls", notify, "a1", "a2", "", "a4"),
                  QEB_OK);
        return job_ref;
    }
    // Reads the job over the outside query, not through the job object. The columns text is pasted
    // in as an SQL expression, so callers can join many columns into one line.
    std::string row(int32_t job_ref, const std::string& columns) {
        return outside_query("select " + columns + " from qeb_job where job_ref = " + std::to_string(job_ref));
    }

    rq_loopback_listener* queue_service_ = nullptr;
    qeb_job_class jobs_{&db_};
};

TEST_P(QebQueueTest, ANewJobWaitsOnNoQueueWithEqualTimes) {
    const int32_t job = new_job();
    // Numbering starts at 1000 in a new schema and goes up by one for each job.
    EXPECT_EQ(job, 1000);
    EXPECT_EQ(new_job(), 1001);
    // A null in any joined column would make the whole text null, so this also proves that each of
    // them is filled. The empty arg3 shows as the two bars between a2 and a4.
    EXPECT_EQ(row(job, "queue_ref || '|' || status || '|' || num_tries || '|' || date_time_closed || '|' || remaining "
                       "|| '|' || completed || '|' || failed || '|' || originating_user_id || '|' || type || '|' || "
                       "priority || '|' || identifier || '|' || source || '|' || destination || '|' || object_ref || "
                       "'|' || object_type || '|' || object_class || '|' || arg1 || '|' || arg2 || '|' || arg3 || '|' "
                       "|| arg4"),
              "0|NEW|0|0|0|0|0|doctor|SEND|3|ACC-1|it's here|ARCHIVE|12|STUDY|cls|a1|a2||a4\n");
    EXPECT_EQ(row(job, "count(*)") , "1\n");
    // The count must be 2, so both jobs carry equal, non-zero times.
    EXPECT_EQ(outside_query("select count(*) from qeb_job where date_time_created = date_time_modified and "
                            "date_time_modified = delivery_date_time and date_time_created > 0"),
              "2\n");
}

TEST_P(QebQueueTest, ReadyOnAQueueByTitleThenClosedOnce) {
    const int32_t job = new_job();
    // The title finds queue 500. Then 123 is the delivery time, and 5, 1 and 0 are the remaining,
    // completed and failed counts, as the row shows.
    ASSERT_EQ(jobs_.make_job_ready(job, "OPEN", "send_queue", 11, 123, 5, 1, 0), QEB_OK);
    EXPECT_EQ(row(job, "queue_ref || '|' || status || '|' || delivery_date_time || '|' || date_time_closed || '|' || "
                       "remaining || '|' || completed || '|' || failed"),
              "500|OPEN|123|0|5|1|0\n");
    // JOB_READY reaches the queue's service, numbered by the job.
    ASSERT_TRUE(queue_service_->wait_for(1));
    rq_signal_record record;
    ASSERT_TRUE(rq_parse_signal_record(queue_service_->received()[0], &record));
    EXPECT_EQ(record.name, "JOB_READY");
    EXPECT_EQ(record.signal_ref, job);

    ASSERT_EQ(jobs_.set_job_status(job, "BATCHED", 500, 124, 4, 2, 0), QEB_OK);
    // Kept to compare with later reads. The sleep below moves the clock on, so a close time
    // written again would differ from this one.
    const std::string closed = row(job, "date_time_closed");
    EXPECT_NE(closed, "0\n");
    ::sleep(1);
    // A second closing status, also from a job object that reads the row.
    ASSERT_EQ(jobs_.set_job_status(job, "DONE", 500, 125, 0, 6, 0), QEB_OK);
    qeb_job_class other(&db_);
    ASSERT_EQ(other.set_job_status(job, "FAILED", 500, 126, 0, 6, 1), QEB_OK);
    EXPECT_EQ(row(job, "date_time_closed"), closed);
    EXPECT_EQ(row(job, "status || '|' || failed"), "FAILED|1\n");
    EXPECT_NE(row(job, "date_time_modified"), closed);

    // Progress changes counts and times only, and announces nothing.
    ASSERT_TRUE(queue_service_->wait_for(4));
    // The status argument is passed but not stored: the row stays FAILED while the delivery time
    // becomes 130 and the counts 9, 8 and 7.
    ASSERT_EQ(jobs_.set_job_progress(job, 500, "IGNORED", 130, 9, 8, 7), QEB_OK);
    EXPECT_EQ(row(job, "status || '|' || delivery_date_time || '|' || remaining || '|' || completed || '|' || failed"),
              "FAILED|130|9|8|7\n");
    // The sender is stopped before the final count. The four signals are JOB_READY and one for
    // each of the three status changes.
    qeb_signal_sender_shutdown();
    EXPECT_EQ(queue_service_->count(), 4u);
}

TEST_P(QebQueueTest, AnUnknownQueueChangesNothing) {
    const int32_t job = new_job();
    rq_log_capture log;
    // PRINT exists, but on another AE.
    for (const char* title : {"NO_SUCH", "PRINT"}) {
        EXPECT_EQ(jobs_.make_job_ready(job, "OPEN", title, 11, 1, 1, 1, 1), QEB_NOT_FOUND) << title;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("qeb_job_class::make_job_ready: failed to get queue_ref from "
                                                    "queue_title \"") +
                                             title + "\" on ae_ref 11, code is 20003"));
    }
    // The lookup reports the miss as information, and its caller reports it again as an error, so
    // one miss leaves two lines.
    EXPECT_TRUE(rq_logged(log, 'I', "failed to find queue_ref for queue_title \"NO_SUCH\" on ae_ref 11"));
    // The title is resolved before the job is written, so a miss leaves queue 0 and status NEW in
    // place.
    EXPECT_EQ(row(job, "queue_ref || '|' || status"), "0|NEW\n");
    EXPECT_EQ(jobs_.set_job_status(999, "OPEN", 500, 1, 1, 1, 1), QEB_NOT_FOUND);

    int32_t service_ref = 0;
    EXPECT_EQ(qeb_queue_class(&db_).get_service_ref(501, &service_ref), QEB_OK);
    EXPECT_EQ(service_ref, 2002);
}

TEST_P(QebQueueTest, DestroyingAFolderJobTakesItsItemsAndIsAnnounced) {
    // A second receiver, apart from the queue's own, shows which service hears which signal.
    rq_loopback_listener& notified = receiver(2003, 13, "127.0.0.3");
    const int32_t job = new_job("FOLDER", 77, 2003);
    const int32_t plain = new_job("STUDY", 78);
    // Folder 77 gets two items and folder 78 one. The plain job also has object_ref 78, so
    // deleting items by number without checking the type would take that last row.
    for (const char* items : {"(77, 1, 'OBJECT', 5)", "(77, 2, 'OBJECT', 6)", "(78, 1, 'OBJECT', 7)"})
        sql(std::string("insert into qeb_folder_item (folder_ref, item_ref, object_type, object_ref) values ") + items);
    ASSERT_EQ(jobs_.make_job_ready(job, "OPEN", "SEND_QUEUE", 11, 0, 0, 0, 0), QEB_OK);
    ASSERT_EQ(jobs_.destroy_job(job), QEB_OK);
    EXPECT_EQ(row(job, "count(*)"), "0\n");
    EXPECT_EQ(outside_query("select folder_ref || '|' || item_ref from qeb_folder_item"), "78|1\n");
    // The queue's service hears both signals, the service to notify the deletion.
    ASSERT_TRUE(queue_service_->wait_for(2));
    ASSERT_TRUE(notified.wait_for(1));
    // The order counts too: the queue's service has to hear of the job being ready before it hears
    // of the deletion.
    EXPECT_EQ(names(*queue_service_), (std::vector<std::string>{"JOB_READY", "JOB_DELETED"}));
    EXPECT_EQ(names(notified), std::vector<std::string>{"JOB_DELETED"});
    // The job is gone for this object too.
    EXPECT_EQ(jobs_.set_job_status(job, "OPEN", 500, 0, 0, 0, 0), QEB_NOT_FOUND);
    // A job of another type leaves the items of its object_ref alone.
    ASSERT_EQ(jobs_.destroy_job(plain), QEB_OK);
    EXPECT_EQ(outside_query("select count(*) from qeb_folder_item"), "1\n");
}

TEST_P(QebQueueTest, ARowIsReadOnceAndBoundByColumnName) {
    const int32_t job = new_job();
    qeb_job_record_class record;
    ASSERT_EQ(record.load(&db_, job), QEB_OK);
    EXPECT_STREQ(record.source.text(), "it's here");
    EXPECT_EQ(record.priority, 3);
    sql("update qeb_job set source = 'changed' where job_ref = " + std::to_string(job));
    // The record already holds this job, so the second load succeeds without a query and keeps the
    // old text.
    ASSERT_EQ(record.load(&db_, job), QEB_OK);
    EXPECT_STREQ(record.source.text(), "it's here");
    // Asking for another job drops the held one even though 4242 is not found. The next load
    // therefore queries again and sees "changed".
    EXPECT_EQ(record.load(&db_, 4242), QEB_NOT_FOUND);
    ASSERT_EQ(record.load(&db_, job), QEB_OK);
    EXPECT_STREQ(record.source.text(), "changed");

    odbc_stmt_class stmt(db_.get_dbc());
    // The alias gives the status column a name the record doesn't know. Binding goes by name, so
    // it must fail rather than fall back on position.
    ASSERT_EQ(stmt.execute("select job_ref, status as state from qeb_job"), 0);
    rq_log_capture log;
    EXPECT_EQ(record.bind(stmt), QEB_STEP_FAILED);
    EXPECT_TRUE(rq_logged(log, 'E', "qeb_job_record_class::bind: failed to bind to \"state\", unexpected column name"));
    stmt.close();
}

TEST_P(QebQueueTest, ADatabaseFailureLeavesTheQueueCacheToBeReadAgain) {
    const int32_t job = new_job();
    // Renaming keeps the rows, so the same call can succeed once the name is back.
    sql("alter table qeb_queue rename to qeb_queue_away");
    rq_log_capture log;
    EXPECT_EQ(jobs_.make_job_ready(job, "OPEN", "SEND_QUEUE", 11, 0, 0, 0, 0), QEB_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(log, 'E', "freshen_queues: Database error executing query"));
    EXPECT_TRUE(rq_logged(log, 'E', "qeb_queue_class::get_queue_ref: failed to freshen queues"));
    ASSERT_EQ(run_sql("alter table qeb_queue_away rename to qeb_queue"), 0);
    // No local clearing here: only the failed read makes it read again.
    EXPECT_EQ(jobs_.make_job_ready(job, "OPEN", "SEND_QUEUE", 11, 0, 0, 0, 0), QEB_OK);

    sql("drop table qeb_job");
    // Made after the drop, this object knows nothing of the job and has to query the missing
    // table.
    qeb_job_class fresh(&db_);
    EXPECT_EQ(fresh.set_job_status(job, "OPEN", 500, 0, 0, 0, 0), QEB_DATABASE_FAILURE);
    int32_t job_ref = 0;
    EXPECT_EQ(fresh.create_job(&job_ref, "u", "T", 0, "", "", "", 0, "", "", 0, "", "", "", ""), QEB_DATABASE_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(Databases, QebQueueTest, ::testing::Values("sqlite", "pg"));

}  // namespace
