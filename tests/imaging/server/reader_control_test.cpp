/*
 * Exercises the control object that background readers take their read jobs from, and the
 * in-memory file through which a finished read is handed out. A job moves from the pending list to
 * the in-progress list when a reader takes it, and its result then answers lookups by name and AE
 * or by key. A lookup waits for a job in progress, while its last argument decides whether a job
 * still pending is withdrawn. Some tests start real readers on local openers; others start none
 * and move the jobs themselves, which holds a job in a chosen state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "imaging/server/is_reader_control.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/support/log_capture.h"

namespace {

// Nothing in the system queues a job; the tests do, as a queuing caller would.
class queuing_control_class : public is_reader_control_class {
public:
    // The job goes into the list before the signal, so a reader woken by it finds something to
    // take. Each job gets one signal.
    norva_ref_ptr<is_read_job_class> queue(int32_t key, int32_t ae_ref, const char* name) {
        norva_ref_ptr<is_read_job_class> job(new is_read_job_class(key, ae_ref, name));
        {
            norva_critical_section_guard g(lock_);
            pending_.push_back(job);
        }
        job_count_.signal();
        return job;
    }
    // A job a reader has taken and not yet finished.
    norva_ref_ptr<is_read_job_class> in_progress(int32_t key, int32_t ae_ref, const char* name) {
        // Goes straight into the in-progress list with no signal, so no reader will ever finish
        // it. A lookup for it blocks until the test pushes a result or stops the readers.
        norva_ref_ptr<is_read_job_class> job(new is_read_job_class(key, ae_ref, name));
        norva_critical_section_guard g(lock_);
        in_progress_.push_back(job);
        return job;
    }
    size_t pending_count() {
        norva_critical_section_guard g(lock_);
        return pending_.size();
    }
    size_t in_progress_count() {
        norva_critical_section_guard g(lock_);
        return in_progress_.size();
    }
};

// The binary mode keeps the byte count equal to the text's length, which the size check on "remote
// 0123" (11 bytes) relies on. A failed assertion here leaves only this helper, not the calling
// test.
void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Makes one read of at most 64 bytes from the file's current position, so it suits only short test
// texts. End of file and a failed read both give an empty string.
std::string read_all(norva_file_class* f) {
    char buf[64];
    int32_t n = f->read(buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ReaderControl, StartsAtMostFourReadersAndStopsThemAll) {
    // Declared before the control and so destroyed after it: the raw pointers handed to the
    // readers stay valid for as long as the control exists.
    norva_ref_ptr<local_opener_class> clients[6];
    norva_file_opener_class* raw[6];
    for (int i = 0; i < 6; ++i) {
        clients[i] = new local_opener_class(1);
        raw[i] = clients[i].get();
    }
    norva_ref_ptr<queuing_control_class> control(new queuing_control_class());
    control->start_readers(6, raw);
    EXPECT_EQ(control->number_of_readers(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(control->started(i), 1);
    control->start_readers(2, raw);  // slot 0 runs: nothing changes
    EXPECT_EQ(control->number_of_readers(), 4);
    control->stop_readers();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(control->started(i), 0);
    // Each reader left with its stop count: a new job stays pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    control->queue(1, 0, "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(control->pending_count(), 1u);

    norva_ref_ptr<queuing_control_class> none(new queuing_control_class());
    // With a count of zero the null opener array is accepted and no slot is started.
    none->start_readers(0, nullptr);
    EXPECT_EQ(none->number_of_readers(), 0);
    EXPECT_EQ(none->started(0), 0);
}

TEST(ReaderControl, FinishedReadsServeEveryLaterLookup) {
    rq_temp_dir local, remote;
    write_file(local.file("a.dcm"), "local file");
    write_file(remote.file("b.dcm"), "remote 0123");
    norva_ref_ptr<local_opener_class> client(new local_opener_class(3));
    client->add_ae(5, remote.path());
    norva_file_opener_class* raw = client.get();
    norva_ref_ptr<queuing_control_class> control(new queuing_control_class());
    control->start_readers(1, &raw);

    std::string local_name = local.file("a.dcm");
    control->queue(10, 0, local_name.c_str());
    control->queue(11, 5, "b.dcm");
    control->queue(12, 3, local_name.c_str());  // own AE: read locally

    norva_ref_ptr<norva_file_class> f1, f2, f3, f4;
    // The lookup waits for a job in progress, so give the reader time to take them.
    for (int i = 0; i < 500 && control->pending_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The reader may still be busy with a job when the pending list is empty; this lookup then
    // waits for it. Were the job still pending, the last argument of 1 would withdraw it instead.
    control->get_read_result_by_name("b.dcm", 5, &f1, 1);
    ASSERT_TRUE(f1);
    control->get_read_result_by_name("b.dcm", 5, &f2, 1);
    ASSERT_TRUE(f2);
    EXPECT_EQ(read_all(f1.get()), "remote 0123");
    EXPECT_EQ(read_all(f2.get()), "remote 0123");  // its own position
    EXPECT_EQ(f1->get_size(), 11);
    control->get_read_result(10, "", 0, 0, &f3, 0);
    ASSERT_TRUE(f3);
    EXPECT_EQ(read_all(f3.get()), "local file");
    control->get_read_result_by_name(local_name.c_str(), 3, &f4, 0);
    ASSERT_TRUE(f4);
    EXPECT_EQ(read_all(f4.get()), "local file");
    // Of the three jobs only the one for AE 5 went through the opener: AE 0 and the client's own
    // AE 3 were read locally. The second lookup of b.dcm was served from the same finished read.
    EXPECT_EQ(client->opens.load(), 1);
    norva_ref_ptr<norva_file_class> none;
    control->get_read_result_by_name("b.dcm", 6, &none, 1);  // other AE
    EXPECT_FALSE(none);
    control->stop_readers();
}

TEST(ReaderControl, FailedReadsWakeWaitersWithNoFile) {
    rq_log_capture cap;
    norva_ref_ptr<local_opener_class> client(new local_opener_class(3));
    norva_file_opener_class* raw = client.get();
    norva_ref_ptr<queuing_control_class> control(new queuing_control_class());
    control->start_readers(1, &raw);
    // AE 9 was never added to this client, so the open fails and the job ends without a result.
    control->queue(1, 9, "missing.dcm");
    for (int i = 0; i < 500 && control->in_progress_count() + control->pending_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    norva_ref_ptr<norva_file_class> f;
    control->get_read_result_by_name("missing.dcm", 9, &f, 1);
    EXPECT_FALSE(f);
    control->stop_readers();
    EXPECT_TRUE(rq_logged(cap, 'E', "is_background_reader_class::read_file: could not open remote image file "
                                    "missing.dcm on AE 9"));
}

TEST(ReaderControl, StopWakesAWaiterOnAJobInProgress) {
    norva_ref_ptr<queuing_control_class> control(new queuing_control_class());
    control->in_progress(4, 2, "c.dcm");
    auto waiter = std::async(std::launch::async, [&] {
        norva_ref_ptr<norva_file_class> f;
        control->get_read_result_by_name("c.dcm", 2, &f, 1);
        return static_cast<bool>(f);
    });
    // Still blocked after 50 ms, which shows that the lookup waits for the job rather than
    // returning empty at once.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // No reader was ever started here, yet stopping must still wake the waiter, which then returns
    // without a file.
    control->stop_readers();
    EXPECT_FALSE(waiter.get());
}

TEST(ReaderControl, CancelRemovesOnlyPendingJobs) {
    norva_ref_ptr<queuing_control_class> control(new queuing_control_class());
    control->queue(1, 0, "p.dcm");
    norva_ref_ptr<norva_file_class> f;
    // No reader runs, so the job stays pending. With 0 as the last argument the lookup returns
    // without waiting and leaves the job queued; the same call with 1 takes it out. Neither yields
    // a file.
    control->get_read_result_by_name("p.dcm", 0, &f, 0);
    EXPECT_EQ(control->pending_count(), 1u);
    control->get_read_result_by_name("p.dcm", 0, &f, 1);
    EXPECT_EQ(control->pending_count(), 0u);
    EXPECT_FALSE(f);

    // With the same name in progress, the lookup waits for it and cancels nothing.
    control->queue(2, 0, "q.dcm");
    norva_ref_ptr<is_read_job_class> job = control->in_progress(3, 0, "q.dcm");
    auto waiter = std::async(std::launch::async, [&] {
        norva_ref_ptr<norva_file_class> out;
        control->get_read_result_by_name("q.dcm", 0, &out, 1);
        return out;
    });
    // Gives the other thread time to block, so that its lookup meets job 3 in progress and not an
    // already finished read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
    std::memcpy(memory->malloc(4), "done", 4);
    // The test acts as the reader. The result has to be set before the job is pushed, because the
    // push releases the waiter, which goes on to use the data.
    job->set_result(memory.get());
    control->reader_push_result(job.get());
    norva_ref_ptr<norva_file_class> out = waiter.get();
    ASSERT_TRUE(out);
    EXPECT_EQ(read_all(out.get()), "done");
    // The job left is key 2, still queued although the lookup passed 1: the job of the same name
    // in progress took precedence.
    EXPECT_EQ(control->pending_count(), 1u);
    EXPECT_EQ(control->in_progress_count(), 0u);
}

TEST(ReadResultFile, ReadsAndSeeksWithinItsMemory) {
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
    std::memcpy(memory->malloc(10), "0123456789", 10);
    is_read_result_file_class f(memory.get());
    char buf[8] = {};
    // The steps share one file and run in order, each relative seek starting where the last one
    // ended. Over 10 bytes, the seek from the end is expected at 10, so -3 from there gives 7.
    // Origin 3 is none of the three known ones, and -20 from 7 would fall before the start; both
    // give -1.
    struct {
        int64_t offset;
        int32_t origin;
        int64_t position;
    } seeks[] = {{8, SEEK_SET, 8}, {-4, SEEK_END, 10}, {-3, SEEK_CUR, 7}, {2, 3, -1}, {-20, SEEK_CUR, -1}};
    for (const auto& s : seeks)
        EXPECT_EQ(f.lseek(s.offset, s.origin), s.position) << s.offset << " " << s.origin;
    EXPECT_EQ(f.lseek(8, SEEK_SET), 8);
    // From position 8 of 10 only two bytes are left, so a request for 5 returns 2. The next read
    // returns 0 for the end, distinct from the -1 for a null buffer.
    EXPECT_EQ(f.read(buf, 5), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(f.read(buf, 5), 0);
    EXPECT_EQ(f.read(nullptr, 5), -1);
    EXPECT_EQ(f.write(buf, 1), -1);
    // Opening ignores the name and rewinds: the next read starts again at "012".
    EXPECT_EQ(f.open("ignored", 0, 0), 0);
    EXPECT_EQ(f.read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    // A file without memory has size 0, but reading it is an error (-1) and not an end of file
    // (0).
    is_read_result_file_class empty(nullptr);
    EXPECT_EQ(empty.read(buf, 1), -1);
    EXPECT_EQ(empty.get_size(), 0);
}

}  // namespace
