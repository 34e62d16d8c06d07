// The predicting file beside a plain read loop: 16 announced 512 KiB frames
// read at once, and 64 frames read while a stand-in decoder works on each,
// with the ranges announced (reading overlaps the work) beside reading each
// frame only when the decoder wants it. The 64-frame cases run on the file's
// cached pages, with the pages dropped before each run (from the disk), and
// from the archive file server on loopback.
// The stand-in decoder takes about 0.65 ms a frame, near a real 512 x 512 RLE
// frame's decode. read_ms is the caller's time inside reads, the part that
// reading ahead can take away.
// Run the pairs with --benchmark_enable_random_interleaving and repetitions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "imaging/server/norva_predict_file.h"
#include "platform/norva_kavro_file.h"
#include "tests/platform/support/kavro_server.h"
#include "tests/support/log_capture.h"

namespace {

const int32_t k_frame = 512 * 1024;

// A fresh folder with one file of 64 frames, made once.
const std::string& frames_path() {
    static rq_temp_dir dir;
    static const std::string path = [] {
        const std::string p = dir.file("frames.raw");
        std::vector<char> frame(static_cast<size_t>(k_frame));
        FILE* f = std::fopen(p.c_str(), "wb");
        for (int i = 0; f && i < 64; ++i) {
            for (size_t j = 0; j < frame.size(); ++j)
                frame[j] = static_cast<char>((j * 13 + static_cast<size_t>(i)) & 0x7F);
            std::fwrite(frame.data(), 1, frame.size(), f);
        }
        if (f)
            std::fclose(f);
        return p;
    }();
    return path;
}

// The file's pages leave the cache, so the next reads come from the disk.
void drop_cached_pages(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Stands for the decoder's work on a frame: a pass over every byte.
uint32_t decode(const std::vector<char>& frame, int32_t passes) {
    uint32_t h = 2166136261u;
    for (int32_t p = 0; p < passes; ++p)
        for (char c : frame)
            h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// The same 64 frames from the archive file server on loopback, through one
// client, as the station reads remote files.
struct remote_frames {
    std::unique_ptr<rq_kavro_server> server;
    norva_ref_ptr<norva_kavro_client_class> client;
    remote_frames() {
        norva_log_set_level(NORVA_LOG_ERROR);
        const std::string& path = frames_path();
        server.reset(new rq_kavro_server(path.substr(0, path.rfind('/'))));
        client = new norva_kavro_client_class();
        client->connect("127.0.0.1", static_cast<uint16_t>(server->port()));
    }
};

remote_frames& remote() {
    static remote_frames r;
    return r;
}

norva_ref_ptr<norva_file_class> open_frames(bool remote_file) {
    norva_ref_ptr<norva_file_class> f;
    if (remote_file)
        f = new norva_kavro_file_class(remote().client.get());
    else
        f = new norva_file_class();
    if (f->open(remote_file ? "frames.raw" : frames_path().c_str(), port::crt_o_rdonly, 0) != 0)
        return nullptr;
    return f;
}

// frames frames in order, each read when wanted and worked on passes times;
// announced first when predicted.
void read_frames(benchmark::State& state, bool predicted, int32_t frames, int32_t passes, bool cold,
                 bool remote_file = false) {
    norva_log_set_level(NORVA_LOG_ERROR);
    // Made before the first timed run.
    const std::string& path = frames_path();
    std::vector<char> frame(static_cast<size_t>(k_frame));
    // The caller's time inside reads, apart from the work between them.
    double in_reads = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            drop_cached_pages(path);
            state.ResumeTiming();
        }
        norva_ref_ptr<norva_file_class> plain = open_frames(remote_file);
        if (!plain) {
            state.SkipWithError("open failed");
            return;
        }
        std::unique_ptr<norva_predict_file_class> ahead;
        norva_file_class* reader = plain.get();
        if (predicted) {
            ahead.reset(new norva_predict_file_class(plain.get(), 0));
            for (int32_t i = 0; i < frames; ++i)
                ahead->predict(int64_t{i} * k_frame, k_frame);
            reader = ahead.get();
        }
        uint32_t sum = 0;
        for (int32_t i = 0; i < frames; ++i) {
            const auto before = std::chrono::steady_clock::now();
            const int32_t got = reader->read(frame.data(), k_frame);
            in_reads += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
            if (got != k_frame) {
                state.SkipWithError("short read");
                return;
            }
            sum += passes > 0 ? decode(frame, passes) : static_cast<uint32_t>(frame[static_cast<size_t>(i)]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{frames} * k_frame);
    state.counters["read_ms"] = benchmark::Counter(in_reads / static_cast<double>(state.iterations()));
}

void BM_SixteenFramesPredicted(benchmark::State& s) { read_frames(s, true, 16, 0, false); }
void BM_SixteenFramesPlainLoop(benchmark::State& s) { read_frames(s, false, 16, 0, false); }
void BM_SixtyFourFramesReadAheadWhileDecoding(benchmark::State& s) { read_frames(s, true, 64, 1, false); }
void BM_SixtyFourFramesReadWhenWanted(benchmark::State& s) { read_frames(s, false, 64, 1, false); }
void BM_SixtyFourColdFramesReadAheadWhileDecoding(benchmark::State& s) { read_frames(s, true, 64, 1, true); }
void BM_SixtyFourColdFramesReadWhenWanted(benchmark::State& s) { read_frames(s, false, 64, 1, true); }
void BM_SixtyFourRemoteFramesReadAheadWhileDecoding(benchmark::State& s) { read_frames(s, true, 64, 1, false, true); }
void BM_SixtyFourRemoteFramesReadWhenWanted(benchmark::State& s) { read_frames(s, false, 64, 1, false, true); }
BENCHMARK(BM_SixteenFramesPredicted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenFramesPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixtyFourFramesReadAheadWhileDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixtyFourFramesReadWhenWanted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixtyFourColdFramesReadAheadWhileDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixtyFourColdFramesReadWhenWanted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixtyFourRemoteFramesReadAheadWhileDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixtyFourRemoteFramesReadWhenWanted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
