// The image server's fetch: a 512 x 512 16-bit frame served from the
// originals in another orientation, and read fresh from a native local file,
// each beside memcpy of the frame; and 20 frames of a multi-frame file read
// ahead by the worker beside the same frames fetched one by one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_pixel_files.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/server/ip_image_server.h"

namespace {

const size_t k_frame_bytes = rq_bench_pixel_files::frame_bytes;

struct files {
    files() : native("rq_bench_server", 20), one(native.one), multi(native.multi), ok(native.ok) {}
    rq_bench_pixel_files native;
    std::string one, multi;
    bool ok;
};

files& shared_files() {
    static files f;
    return f;
}

norva_ref_ptr<ip_image_server_request_class> make_request(const std::string& path, int32_t image_ref,
                                                          int32_t rotation, int32_t frame = 0, int32_t single = 1) {
    return new ip_image_server_request_class(path.c_str(), path.c_str(), 0, image_ref, XDISPLAY_GRAYSCALE,
                                             XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1,
                                             8.0f, 0, 0, 0, rotation, 3, frame, nullptr, "", 0, single);
}

void BM_memcpy_frame(benchmark::State& state) { rq_bench_copy_frame(state, false); }
BENCHMARK(BM_memcpy_frame);

void BM_memcpy_frame_into_new_buffer(benchmark::State& state) { rq_bench_copy_frame(state, true); }
BENCHMARK(BM_memcpy_frame_into_new_buffer);

// The original is held; each fetch turns it by a quarter into a new request.
void BM_fetch_from_originals_turned(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    norva_ref_ptr<ip_image_server_class> server(new ip_image_server_class(200000000, 50, 1, 1, 1, 2, 2));
    auto first = make_request(shared_files().one, 1, 0);
    if (server->fetch_now(first.get()) != 0) return state.SkipWithError("fetch failed");
    server->forget_request(first.get());
    int32_t code = 1;
    for (auto _ : state) {
        norva_ref_ptr<ip_image_server_request_class> r(new ip_image_server_request_class(*first, 1));
        r->set_requested_final_rotation(code, nullptr);
        if (server->fetch_now(r.get()) != 0) return state.SkipWithError("fetch failed");
        server->forget_request(r.get());
        code = code == 1 ? 3 : 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_frame_bytes));
}
BENCHMARK(BM_fetch_from_originals_turned);

// A new image each time: header, mapped read, nothing converted.
void BM_fetch_fresh_native(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    norva_ref_ptr<ip_image_server_class> server(new ip_image_server_class(200000000, 50, 1, 1, 1, 2, 2));
    int32_t ref = 1;
    for (auto _ : state) {
        auto r = make_request(shared_files().one, ref++, 0);
        if (server->fetch_now(r.get()) != 0) return state.SkipWithError("fetch failed");
        server->forget_request(r.get());
        server->clear_caches();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_frame_bytes));
}
BENCHMARK(BM_fetch_fresh_native);

// 20 frames, headers read, then either read ahead by the worker (ahead 1)
// until every request holds its frame, or fetched one by one (ahead 0);
// frame by frame (single_frame 1) or in blocks of 8, the server's default. One
// server for the run, as the station has, its worker started before the
// timing and its caches emptied between passes.
void BM_twenty_frames(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    const bool ahead = state.range(0) != 0;
    const int32_t single = static_cast<int32_t>(state.range(1));
    norva_ref_ptr<ip_image_server_class> server(new ip_image_server_class(400000000, 50, 0, 1, 1, 2, 2));
    if (ahead) server->worker_task()->start_worker(server->worker_task());
    int32_t ref = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<norva_ref_ptr<ip_image_server_request_class>> requests;
        norva_list_class list;
        for (int32_t f = 0; f < 20; ++f) {
            requests.push_back(make_request(shared_files().multi, ref, 0, f, single));
            norva_ref_ptr<norva_file_class> file;
            int32_t local = 0;
            requests.back()->read_and_parse_header(nullptr, nullptr, 1.01f, 1.01f, 0.98f, 0.98f, &file, &local);
            norva_ref_list_push_back(list, requests.back().get());
        }
        ++ref;
        state.ResumeTiming();
        if (ahead) {
            server->add_prefetch_requests(list);
            // Polled without sleeping: a sleep's granularity (50 us asked
            // is 100 us or more on a busy machine) would be timed as the
            // server's, while the worker waits for the next requests.
            for (;;) {
                server->run_prefetch();
                bool all = true;
                for (auto& r : requests) all = all && r->returned_data;
                if (all) break;
                std::this_thread::yield();
            }
        } else {
            for (auto& r : requests)
                if (server->fetch_now(r.get()) != 0) return state.SkipWithError("fetch failed");
        }
        state.PauseTiming();
        norva_ref_list_clear<ip_image_server_request_class>(list);
        for (auto& r : requests) server->forget_request(r.get());
        requests.clear();
        server->clear_caches();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 20 * k_frame_bytes));
}
BENCHMARK(BM_twenty_frames)->ArgNames({"ahead", "single_frame"})->ArgsProduct({{0, 1}, {1, 0}})->UseRealTime();

}  // namespace
