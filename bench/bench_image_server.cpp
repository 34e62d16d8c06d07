// The image server's fetch: a 512 x 512 16-bit frame served from the
// originals in another orientation, and read fresh from a native local file,
// each beside memcpy of the frame; and 20 frames of a multi-frame file read
// ahead by the worker beside the same frames fetched one by one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_log.h"
#include "imaging/server/ip_image_server.h"

namespace {

const int32_t k_side = 512;
const size_t k_frame_bytes = static_cast<size_t>(k_side) * k_side * 2;

struct files {
    files() {
        norva_log_set_level(NORVA_LOG_ERROR);
        char pattern[] = "/tmp/rq_bench_server.XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        std::string frames;
        for (int32_t f = 0; f < 20; ++f)
            for (int32_t y = 0; y < k_side; ++y)
                for (int32_t x = 0; x < k_side; ++x) {
                    const int32_t v = (x * 3 + y * 5 + f * 17) & 0xFFF;
                    frames.push_back(static_cast<char>(v & 0xFF));
                    frames.push_back(static_cast<char>(v >> 8));
                }
        write(folder + "/frames.raw", frames);
        write(folder + "/one.raw", frames.substr(0, k_frame_bytes));
        const std::string common = "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI 1.2.3.4\n"
                                   "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n"
                                   "(0028,0011) US 512\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                                   "(0028,0103) US 0\n";
        write(folder + "/one.dump", common + "(7fe0,0010) OW =" + folder + "/one.raw\n");
        write(folder + "/frames.dump", common + "(0028,0008) IS [20]\n(7fe0,0010) OW =" + folder + "/frames.raw\n");
        one = folder + "/one.dcm";
        multi = folder + "/frames.dcm";
        ok = run("dump2dcm +te '" + folder + "/one.dump' '" + one + "'") &&
             run("dump2dcm +te '" + folder + "/frames.dump' '" + multi + "'");
    }
    ~files() { run("rm -rf '" + folder + "'"); }
    static void write(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    std::string folder, one, multi;
    bool ok = false;
};

files& shared_files() {
    static files f;
    return f;
}

norva_ref_ptr<ip_image_server_request_class> make_request(const std::string& path, int32_t image_ref,
                                                          int32_t rotation, int32_t frame = 0) {
    return new ip_image_server_request_class(path.c_str(), path.c_str(), 0, image_ref, XDISPLAY_GRAYSCALE,
                                             XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1,
                                             8.0f, 0, 0, 0, rotation, 3, frame, nullptr, "", 0, 1);
}

void BM_memcpy_frame(benchmark::State& state) {
    std::vector<uint8_t> a(k_frame_bytes, 1), b(k_frame_bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), k_frame_bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_frame_bytes));
}
BENCHMARK(BM_memcpy_frame);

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

// 20 frames, headers read, then either read ahead by the worker (arg 1)
// until every request holds its frame, or fetched one by one (arg 0).
void BM_twenty_frames(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    const bool ahead = state.range(0) != 0;
    int32_t ref = 1;
    for (auto _ : state) {
        state.PauseTiming();
        norva_ref_ptr<ip_image_server_class> server(new ip_image_server_class(400000000, 50, 0, 1, 1, 2, 2));
        std::vector<norva_ref_ptr<ip_image_server_request_class>> requests;
        norva_list_class list;
        for (int32_t f = 0; f < 20; ++f) {
            requests.push_back(make_request(shared_files().multi, ref, 0, f));
            norva_ref_ptr<norva_file_class> file;
            int32_t local = 0;
            requests.back()->read_and_parse_header(nullptr, nullptr, 1.01f, 1.01f, 0.98f, 0.98f, &file, &local);
            norva_ref_list_push_back(list, requests.back().get());
        }
        ++ref;
        state.ResumeTiming();
        if (ahead) {
            server->add_prefetch_requests(list);
            for (;;) {
                server->run_prefetch();
                bool all = true;
                for (auto& r : requests) all = all && r->returned_data;
                if (all) break;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        } else {
            for (auto& r : requests)
                if (server->fetch_now(r.get()) != 0) return state.SkipWithError("fetch failed");
        }
        state.PauseTiming();
        norva_ref_list_clear<ip_image_server_request_class>(list);
        requests.clear();
        server = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 20 * k_frame_bytes));
}
BENCHMARK(BM_twenty_frames)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
