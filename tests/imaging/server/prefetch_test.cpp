// Reading ahead on the worker thread: the mailbox, a few requests ahead, and
// its refusals, the worker's one-image file cache, prefetch lists read in
// order, a synchronous fetch meeting the read in flight, parking, cancelling
// (what the worker has not begun goes back) and the server without a
// worker. Opens are counted on the opener; a gate holds the
// worker's opens so that a read can be caught in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/imaging/server/server_fixture.h"

namespace {

// Holds every open made off the test's own thread while closed.
class gated_opener_class : public local_opener_class {
public:
    gated_opener_class() : local_opener_class(1), main_(std::this_thread::get_id()) {}
    int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file, int32_t a,
                 int32_t b) override {
        if (std::this_thread::get_id() != main_) {
            ++worker_opens;
            std::unique_lock<std::mutex> l(m_);
            ++waiting_;
            cv_.notify_all();
            cv_.wait(l, [this] { return open_; });
            --waiting_;
        }
        return local_opener_class::open(ae_ref, path, file, a, b);
    }
    using local_opener_class::open;
    void close_gate() {
        std::lock_guard<std::mutex> l(m_);
        open_ = false;
    }
    void open_gate() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Until the worker waits at the gate.
    bool wait_for_worker() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [this] { return waiting_ > 0; });
    }
    std::atomic<int32_t> worker_opens{0};

private:
    std::thread::id main_;
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
    int waiting_ = 0;
};

struct Prefetch : ServerFixture {
    void SetUp() override {
        ServerFixture::SetUp();
        gate_ = new gated_opener_class();
        gate_->add_ae(k_server_ae, dir_.path());
        gate_->add_ae(k_other_ae, dir_.path());
        server_ = new ip_image_server_class(45000000, 50, 0, 1, 1, 2, 2);
        server_->set_kavro_client(gate_.get());
    }
    void TearDown() override {
        gate_->open_gate();
        server_ = nullptr;
    }
    // A request with its header read on this thread, as display code has it.
    norva_ref_ptr<ip_image_server_request_class> parsed(const std::string& name, int32_t image_ref, int32_t frame,
                                                        int32_t ae = k_server_ae, int32_t single_frame = 1) {
        auto r = request(name, image_ref, 0, frame, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, ae, 3,
                         single_frame);
        norva_ref_ptr<norva_file_class> file;
        int32_t local = 0;
        EXPECT_EQ(r->read_and_parse_header(gate_.get(), nullptr, 1.01f, 1.01f, 0.98f, 0.98f, &file, &local), 0);
        return r;
    }
    // Runs the prefetch step until done says so or ten seconds pass.
    template <class F>
    bool run_until(F done) {
        for (int i = 0; i < 2000; ++i) {
            server_->run_prefetch();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The request read ahead, its worker held at the gate as it opens the file.
    bool read_ahead_held(const norva_ref_ptr<ip_image_server_request_class>& r) {
        norva_list_class list;
        norva_ref_list_push_back(list, r.get());
        gate_->close_gate();
        server_->add_prefetch_requests(list);
        norva_ref_list_clear<ip_image_server_request_class>(list);
        return gate_->wait_for_worker();
    }
    // Waits until the worker has posted its result.
    bool wait_done(is_worker_task_class& task) {
        for (int i = 0; i < 2000 && !task.has_done_request(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return task.has_done_request();
    }
    norva_ref_ptr<gated_opener_class> gate_;
    norva_ref_ptr<ip_image_server_class> server_;
};

TEST_F(Prefetch, MailboxRefusesMisuseAndChangesNothing) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    norva_ref_ptr<is_reader_control_class> readers(new is_reader_control_class());
    norva_ref_ptr<is_encapsulated_frame_cache_class> cache(new is_encapsulated_frame_cache_class(50));
    norva_ref_ptr<is_worker_task_class> task(
        new is_worker_task_class(count.get(), gate_.get(), readers.get(), cache.get(), 1.01f, 1.01f, 0.98f, 0.98f));
    rq_log_capture log;
    auto r = parsed(make(8, 8), 1, 0);
    EXPECT_EQ(task->push_request(r.get(), nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "is_worker_task_class::push_request: no background task running"));
    EXPECT_EQ(task->is_idle(), 0);

    task->start_worker(task.get());
    EXPECT_EQ(task->is_idle(), 1);
    norva_ref_ptr<ip_image_server_request_class> out_request;
    norva_ref_ptr<ip_returned_data_class> out_data;
    task->pop_request(&out_request, &out_data);
    EXPECT_FALSE(out_request);
    EXPECT_TRUE(log.contains("is_worker_task_class::pop_request: can't pop request: no request processed from "
                             "background worker"));
    EXPECT_EQ(task->push_request(nullptr, nullptr), -1);
    EXPECT_TRUE(log.contains("is_worker_task_class::push_request: NULL request attempted to push"));

    // A few requests ahead, read one after the other without a pop between
    // them; then no more until the oldest is popped.
    std::vector<norva_ref_ptr<ip_image_server_request_class>> pushed{r};
    ASSERT_EQ(task->push_request(r.get(), nullptr), 0);
    for (int32_t k = 1; k < is_worker_task_class::k_requests_ahead; ++k) {
        pushed.push_back(parsed(make(8, 8), 1 + k, 0));
        ASSERT_EQ(task->push_request(pushed.back().get(), nullptr), 0) << k;
    }
    EXPECT_EQ(task->is_idle(), 0);
    auto other = parsed(make(8, 8), 9, 0);
    EXPECT_EQ(task->push_request(other.get(), nullptr), -1);
    EXPECT_TRUE(log.contains("is_worker_task_class::push_request: can't push request: background worker not ready"));
    task->wait_for_image(pushed.back().get());
    for (const auto& p : pushed) {
        EXPECT_EQ(task->has_done_request(), 1);
        task->pop_request(&out_request, &out_data);
        EXPECT_EQ(out_request.get(), p.get());
        ASSERT_TRUE(out_data);
        EXPECT_TRUE(out_data->desired_frame_is_in_image(0));
        EXPECT_EQ(task->is_idle(), 1);
    }
    EXPECT_EQ(task->has_done_request(), 0);
    task->stop_worker();
    EXPECT_EQ(task->has_thread(), 0);
}

TEST_F(Prefetch, TheWorkersFileCacheServesFramesOfOneImage) {
    const std::string multi = make(16, 16, 20);
    const std::string single = make(16, 16);
    is_worker_task_class* task = server_->worker_task();
    task->start_worker(task);
    struct step {
        const std::string* name;
        int32_t image_ref, frame, ae, opens;
    };
    // Frame 3 opens the file; 4 is a seek in the open file; a single-frame
    // image empties the cache, so frame 5 opens again; so does another AE.
    const step steps[] = {
        {&multi, 1, 3, k_server_ae, 1}, {&multi, 1, 4, k_server_ae, 0}, {&single, 2, 0, k_server_ae, 1},
        {&multi, 1, 5, k_server_ae, 1}, {&multi, 1, 6, k_other_ae, 1},  {&multi, 1, 7, k_other_ae, 0},
    };
    for (const auto& s : steps) {
        auto r = request(*s.name, s.image_ref, 0, s.frame, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY,
                         s.ae, 3, 1);
        const int32_t before = gate_->worker_opens.load();
        ASSERT_EQ(task->push_request(r.get(), nullptr), 0);
        ASSERT_TRUE(wait_done(*task));
        norva_ref_ptr<ip_image_server_request_class> out;
        norva_ref_ptr<ip_returned_data_class> data;
        task->pop_request(&out, &data);
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->desired_frame_is_in_image(s.frame)) << s.frame;
        EXPECT_EQ(gate_->worker_opens.load() - before, s.opens) << "frame " << s.frame << " ae " << s.ae;
        // A header the worker keeps in its cache stays on its thread; one it
        // does not keep is handed to the request that had none.
        EXPECT_EQ(static_cast<bool>(out->parsed_header), s.name == &single) << s.frame;
    }
}

// A request parsed where it was made is read on the worker from the pixel
// data its header's read found, with no second read of the header: with
// the header spoilt on disk after the parse, it still gets its pixels,
// while a request the worker must parse itself fails on the same file.
TEST_F(Prefetch, AParsedRequestIsReadWithoutItsHeaderAgain) {
    is_worker_task_class* task = server_->worker_task();
    task->start_worker(task);
    const std::string name = make(16, 16);
    auto ahead = parsed(name, 1, 0);
    ASSERT_GT(ahead->pixel_data_position, 132);
    {
        FILE* f = std::fopen(dir_.file(name).c_str(), "r+b");
        ASSERT_TRUE(f);
        const std::string spoilt(static_cast<size_t>(ahead->pixel_data_position), '\xFF');
        ASSERT_EQ(std::fwrite(spoilt.data(), 1, spoilt.size(), f), spoilt.size());
        std::fclose(f);
    }
    std::vector<uint16_t> want;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) want.push_back(value(x, y, 0));
    const struct {
        norva_ref_ptr<ip_image_server_request_class> r;
        bool read;
    } cases[] = {{ahead, true},
                 {request(name, 2, 0, 0, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, k_server_ae, 3, 1),
                  false}};
    for (const auto& c : cases) {
        ASSERT_EQ(task->push_request(c.r.get(), nullptr), 0);
        ASSERT_TRUE(wait_done(*task));
        norva_ref_ptr<ip_image_server_request_class> out;
        norva_ref_ptr<ip_returned_data_class> data;
        task->pop_request(&out, &data);
        ASSERT_EQ(static_cast<bool>(data && data->pixel_memory), c.read) << c.read;
        if (!c.read) continue;
        ASSERT_GE(data->pixel_memory->size(), static_cast<int64_t>(want.size() * 2));
        std::vector<uint16_t> got(want.size());
        std::memcpy(got.data(), data->pixel_memory->data(), got.size() * 2);
        EXPECT_EQ(got, want);
    }
}

TEST_F(Prefetch, AnUnreadableHeaderPostsAnEmptyResultAndFailsTheRequest) {
    is_worker_task_class* task = server_->worker_task();
    task->start_worker(task);
    auto r = request("no-such-file", 4);
    ASSERT_EQ(task->push_request(r.get(), nullptr), 0);
    ASSERT_TRUE(wait_done(*task));
    EXPECT_EQ(server_->get_done_worker_data(), 0);
    EXPECT_EQ(r->list_kind, IS_LIST_ERROR);
    EXPECT_EQ(r->in_error, 1);
    EXPECT_EQ(server_->originals()->count(), 0);
    EXPECT_EQ(task->is_idle(), 1);
}

TEST_F(Prefetch, TwentyFramesAreReadInOrder) {
    RQ_REQUIRE_COMMANDS("dcmcjpeg");
    const std::string native = make(32, 32, 20);
    // The same frames losslessly compressed: decoded frame by frame.
    const std::string lossless = native + ".jpeg";
    std::string out;
    ASSERT_EQ(rq_run("dcmcjpeg +e1 '" + dir_.file(native) + "' '" + dir_.file(lossless) + "' 2>&1", &out), 0) << out;
    // Frame by frame, or in portions of 8: the frames of a portion in
    // flight wait for its read rather than read it again.
    const struct {
        const std::string* name;
        int32_t single_frame;
        int32_t reads;
    } runs[] = {{&native, 1, 20}, {&lossless, 1, 20}, {&native, 0, 3}};
    int32_t image_ref = 1;
    for (const auto& run : runs) {
        const std::string* name = run.name;
        const int32_t opens_before = gate_->worker_opens.load();
        const int32_t originals_before = server_->originals()->count();
        std::vector<norva_ref_ptr<ip_image_server_request_class>> requests;
        norva_list_class list;
        for (int32_t f = 0; f < 20; ++f) {
            requests.push_back(parsed(*name, image_ref, f, k_server_ae, run.single_frame));
            norva_ref_list_push_back(list, requests.back().get());
        }
        ++image_ref;
        server_->add_prefetch_requests(list);
        norva_ref_list_clear<ip_image_server_request_class>(list);
        std::vector<int32_t> order;
        ASSERT_TRUE(run_until([&] {
            for (int32_t f = 0; f < 20; ++f)
                if (requests[f]->returned_data && std::find(order.begin(), order.end(), f) == order.end())
                    order.push_back(f);
            return order.size() == 20;
        })) << *name;
        std::vector<int32_t> expected;
        for (int32_t f = 0; f < 20; ++f) expected.push_back(f);
        EXPECT_EQ(order, expected) << *name;
        for (int32_t f = 0; f < 20; ++f) {
            EXPECT_EQ(requests[f]->list_kind, IS_LIST_WITH_DATA) << f;
            std::vector<uint16_t> want;
            for (int32_t y = 0; y < 32; ++y)
                for (int32_t x = 0; x < 32; ++x) want.push_back(value(x, y, f));
            EXPECT_EQ(words(*requests[f]), want) << *name << " frame " << f;
        }
        // One open for the whole image: the worker kept the file.
        EXPECT_EQ(gate_->worker_opens.load() - opens_before, 1) << *name;
        EXPECT_EQ(server_->originals()->count() - originals_before, run.reads) << *name;
    }
}

TEST_F(Prefetch, AFetchOfTheFrameInFlightWaitsOnceAndAnotherPortionDoesNot) {
    const std::string name = make(32, 32, 20);
    auto ahead = parsed(name, 1, 5);
    ASSERT_TRUE(read_ahead_held(ahead));
    EXPECT_EQ(ahead->list_kind, IS_LIST_IN_BACKGROUND);

    rq_log_capture log;
    norva_log_parse_level("is_log.info");
    // Frame 6 is another portion (one frame a portion): read at once.
    auto other = parsed(name, 1, 6);
    ASSERT_EQ(server_->fetch_now(other.get()), 0);
    EXPECT_FALSE(log.contains("Waiting for worker request to complete."));

    // Frame 5: waits for the worker, then serves the original it read.
    auto same = parsed(name, 1, 5);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate_->open_gate();
    });
    const int32_t opens = gate_->opens.load();
    ASSERT_EQ(server_->fetch_now(same.get()), 0);
    release.join();
    norva_log_parse_level("is_log.error");
    int waits = 0;
    for (const auto& line : log.lines()) waits += line.find("Waiting for worker request to complete.") != std::string::npos;
    EXPECT_EQ(waits, 1);
    // Only the worker's open: the fetch read nothing itself.
    EXPECT_EQ(gate_->opens.load() - opens, 1);
    EXPECT_EQ(gate_->worker_opens.load(), 1);
    std::vector<uint16_t> want;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) want.push_back(value(x, y, 5));
    EXPECT_EQ(words(*same), want);
    // The prefetched request was served as well.
    EXPECT_TRUE(ahead->returned_data);
    EXPECT_NE(ahead->list_kind, IS_LIST_IN_BACKGROUND);
}

// A request put in its error state (by a synchronous fetch that failed)
// while its frame is read ahead is not served when the read comes back; the
// frame read joins the originals for later requests.
TEST_F(Prefetch, ARequestFailedWhileItsReadRunsIsNotServedByIt) {
    const std::string name = make(32, 32, 20);
    auto ahead = parsed(name, 1, 5);
    ASSERT_TRUE(read_ahead_held(ahead));
    ASSERT_EQ(ahead->list_kind, IS_LIST_IN_BACKGROUND);
    ASSERT_EQ(server_->put_request_in_error_state(ahead.get()), 0);
    gate_->open_gate();
    ASSERT_TRUE(run_until([&] { return server_->originals()->count() == 1; }));
    EXPECT_FALSE(ahead->returned_data);
    EXPECT_EQ(ahead->in_error, 1);
    EXPECT_EQ(ahead->list_kind, IS_LIST_ERROR);
}

// The caches cleared for another patient take back what the worker has not
// begun: only the read in flight ends, nothing of the list after it is read.
TEST_F(Prefetch, ClearingTheCachesLeavesNothingMoreToReadAhead) {
    const std::string name = make(32, 32, 20);
    std::vector<norva_ref_ptr<ip_image_server_request_class>> ahead;
    norva_list_class list;
    for (int32_t f = 0; f < 3; ++f) {
        ahead.push_back(parsed(name, 1, f));
        norva_ref_list_push_back(list, ahead.back().get());
    }
    gate_->close_gate();
    server_->add_prefetch_requests(list);
    norva_ref_list_clear<ip_image_server_request_class>(list);
    ASSERT_TRUE(gate_->wait_for_worker());
    server_->clear_caches();
    gate_->open_gate();
    ASSERT_TRUE(run_until([&] { return server_->worker_task()->is_idle() && !server_->worker_task()->has_done_request(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server_->run_prefetch();
    EXPECT_EQ(gate_->worker_opens.load(), 1);
    EXPECT_FALSE(ahead[1]->returned_data);
    EXPECT_FALSE(ahead[2]->returned_data);
}

TEST_F(Prefetch, ParkingCancellingAndNoWorker) {
    const std::string name = make(32, 32, 20);
    // Without a header: parked, never read.
    auto headerless = request(name, 1, 0, 2, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, k_server_ae, 3, 1);
    norva_list_class list;
    norva_ref_list_push_back(list, headerless.get());
    server_->add_prefetch_requests(list);
    norva_ref_list_clear<ip_image_server_request_class>(list);
    EXPECT_EQ(headerless->list_kind, IS_LIST_PREFETCH_PARKED);

    // Cancelled while frame 0 is read and frame 1 waits for the worker: the
    // read still reaches the originals, frame 1 is taken back unread.
    auto f0 = parsed(name, 1, 0), f1 = parsed(name, 1, 1);
    norva_ref_list_push_back(list, f0.get());
    norva_ref_list_push_back(list, f1.get());
    gate_->close_gate();
    server_->add_prefetch_requests(list);
    norva_ref_list_clear<ip_image_server_request_class>(list);
    ASSERT_TRUE(gate_->wait_for_worker());
    server_->cancel_prefetch();
    EXPECT_EQ(f1->list_kind, IS_LIST_WAITING);
    gate_->open_gate();
    ASSERT_TRUE(run_until([&] { return server_->originals()->count() == 1; }));
    EXPECT_TRUE(f0->returned_data);
    EXPECT_FALSE(f1->returned_data);
    EXPECT_EQ(gate_->worker_opens.load(), 1);
    EXPECT_EQ(server_->worker_task()->is_idle(), 1);

    // A server without a worker takes the list and reads nothing.
    norva_ref_ptr<ip_image_server_class> quiet(new ip_image_server_class(45000000, 50, 1, 1, 1, 2, 2));
    quiet->set_kavro_client(gate_.get());
    auto q = parsed(name, 7, 3);
    norva_ref_list_push_back(list, q.get());
    EXPECT_EQ(quiet->add_prefetch_requests(list), 0);
    norva_ref_list_clear<ip_image_server_request_class>(list);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    quiet->run_prefetch();
    EXPECT_EQ(q->list_kind, IS_LIST_PREFETCH_PENDING);
    EXPECT_FALSE(q->returned_data);
    EXPECT_EQ(quiet->worker_task()->has_thread(), 0);
}

}  // namespace
