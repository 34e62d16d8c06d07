// The road from a file name to the screen, beside dcmtk's own rendering in
// process (DicomImage, setWindow, getOutputData) on the same files at the
// same window (400/40): the noisy 512 x 512 12-bit CT of bench_noisy_ct.h,
// one frame and 64 frames, native, RLE and lossless JPEG. Ours ends in a
// 32-bit DIB section of the screen's format; dcmtk's in its 8-bit output
// buffer (or its 32-bit DIB where said).
//   first_frame: from the file name to the first frame shown (ours with
//     frames read in blocks of 8, the server's default, or one by one;
//     dcmtk with partial access, one frame decoded);
//   window_change: a new window on a frame already shown (ours: a new table
//     and one lookup pass; dcmtk: setWindow and its 8-bit output or 32-bit
//     DIB);
//   step_64_frames: every frame of a 64-frame file shown in turn from the
//     file name, seven passes after one not counted, each pass's time and the
//     peak memory above the start as counters (dcmtk: all frames loaded at
//     once, or with partial access one frame at a time).
// Ours runs in each lookup form (form 0 plain, 1 AVX2, 2 AVX-512 VBMI; a
// form the processor lacks is skipped with a line).
// Every row counts the process's CPU (the road works on the image server's
// threads too) beside wall time. glibc's malloc, which dcmtk's buffers come
// from, is held at its starting thresholds unless GLIBC_TUNABLES sets them,
// so that no row's figure depends on what ran before it; to let glibc keep
// its memory, run with
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967295
// RQ_PIXEL_ROAD_FILES=<folder> leaves the files there for
// bench/pixel_road_pydicom.py, the numpy peer, which times the same steps.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include "base/norva_block_pool.h"
#include "base/norva_log.h"
#include "bench/support/bench_dcmtk_output.h"
#include "bench/support/bench_lookup_forms.h"
#include "bench/support/bench_noisy_ct.h"

namespace {

const int32_t k_width = 400, k_centre = 40;
const int k_passes = 7;

[[maybe_unused]] const bool fixed_allocator = [] {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables || !std::strstr(tunables, "mmap_threshold")) {
        // glibc's own starting values; setting them stops their drift.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    return true;
}();

struct fixture {
    fixture() : files(std::getenv("RQ_PIXEL_ROAD_FILES") ? std::getenv("RQ_PIXEL_ROAD_FILES") : "") {
        norva_log_set_level(NORVA_LOG_ERROR);
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
    }
    rq_bench::noisy_ct_files files;
};

fixture& shared() {
    static fixture f;
    return f;
}

std::string label(int64_t kind, int32_t frames) {
    return std::string(rq_bench::noisy_ct_files::label(static_cast<int32_t>(kind))) + " " + std::to_string(frames);
}

// KiB of a field of /proc/self/status (VmRSS, VmHWM).
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return 0;
}

// The peak memory of the process from here on, above what it holds now.
class peak_memory {
public:
    peak_memory() {
        norva_block_pool().trim(0);
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = status_kib("VmRSS");
    }
    double above_start_mb() const { return (status_kib("VmHWM") - start_) / 1024.0; }

private:
    long start_;
};

// Each iteration's wall time, for the spread between passes.
class pass_times {
public:
    void start() { begin_ = std::chrono::steady_clock::now(); }
    void stop() {
        times_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_).count());
    }
    void report(benchmark::State& state, const peak_memory& memory) const {
        if (times_.empty()) return;
        state.counters["fastest_ms"] = *std::min_element(times_.begin(), times_.end());
        state.counters["slowest_ms"] = *std::max_element(times_.begin(), times_.end());
        state.counters["peak_MB"] = memory.above_start_mb();
    }

private:
    std::chrono::steady_clock::time_point begin_;
    std::vector<double> times_;
};

// file: 0 native, 1 RLE, 2 lossless; frames 1 or 64.
void BM_first_frame(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const rq_bench::lookup_form_for_run form(state, state.range(3));
    if (!form.ok()) return;
    rq_pixel_road::road road;
    if (!road.ready()) return state.SkipWithError("no 32-bit screen");
    const int32_t frames = static_cast<int32_t>(state.range(1));
    const std::string path = shared().files.path(static_cast<int32_t>(state.range(0)), frames);
    const int32_t single = static_cast<int32_t>(state.range(2));
    int32_t image_ref = 1;
    for (auto _ : state) {
        road.clear();
        if (road.show(path, image_ref++, 0, k_width, k_centre, single) != 0) return state.SkipWithError("not shown");
        benchmark::DoNotOptimize(road.bits());
    }
    state.SetLabel(label(state.range(0), frames));
}
BENCHMARK(BM_first_frame)
    ->ArgNames({"file", "frames", "single_frame", "form"})
    ->ArgsProduct({{0, 1, 2}, {1, 64}, {0, 1}, {0, 1, 2}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_first_frame_dcmtk(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const int32_t frames = static_cast<int32_t>(state.range(1));
    const std::string path = shared().files.path(static_cast<int32_t>(state.range(0)), frames);
    for (auto _ : state) {
        DicomImage image(path.c_str(), CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() != EIS_Normal || !image.setWindow(k_centre, k_width))
            return state.SkipWithError("dcmtk cannot render");
        const void* out = image.getOutputData(8, 0);
        if (!out) return state.SkipWithError("no output");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(label(state.range(0), frames));
}
BENCHMARK(BM_first_frame_dcmtk)
    ->ArgNames({"file", "frames"})
    ->ArgsProduct({{0, 1, 2}, {1, 64}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Between two windows, so that each pass has a table to build.
void BM_window_change(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const rq_bench::lookup_form_for_run form(state, state.range(0));
    if (!form.ok()) return;
    rq_pixel_road::road road;
    if (!road.ready() || road.show(shared().files.path(0, 1), 1, 0, k_width, k_centre) != 0)
        return state.SkipWithError("not shown");
    int32_t width = k_width;
    for (auto _ : state) {
        width = width == k_width ? k_width + 1 : k_width;
        if (road.window(width, k_centre) != 0) return state.SkipWithError("not shown");
        benchmark::DoNotOptimize(road.bits());
    }
}
BENCHMARK(BM_window_change)->ArgName("form")->DenseRange(0, 2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// bits 8: dcmtk's 8-bit output; 32: its 32-bit DIB, into a buffer kept.
void BM_window_change_dcmtk(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    DicomImage image(shared().files.path(0, 1).c_str());
    if (image.getStatus() != EIS_Normal || !image.setWindow(k_centre, k_width) || !image.getOutputData(8, 0))
        return state.SkipWithError("dcmtk cannot render");
    const bool dib = state.range(0) == 32;
    std::vector<uint32_t> bitmap(static_cast<size_t>(rq_pixel_road::k_side) * rq_pixel_road::k_side);
    double width = k_width;
    for (auto _ : state) {
        width = width == k_width ? k_width + 1 : k_width;
        image.setWindow(k_centre, width);
        if (!rq_bench::dcmtk_output(image, dib, bitmap)) return state.SkipWithError("dcmtk gave no picture");
    }
}
BENCHMARK(BM_window_change_dcmtk)->ArgName("bits")->Arg(8)->Arg(32)->MeasureProcessCPUTime()->Unit(
    benchmark::kMicrosecond);

// One pass: every frame of the file shown in turn from its name.
int step_pass(rq_pixel_road::road& road, const std::string& path, int32_t image_ref, int32_t single) {
    road.clear();
    for (int32_t f = 0; f < rq_pixel_road::k_frames; ++f)
        if (road.show(path, image_ref, f, k_width, k_centre, single) != 0) return -1;
    return 0;
}

void BM_step_64_frames(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const std::string path = shared().files.path(static_cast<int32_t>(state.range(0)), rq_pixel_road::k_frames);
    const int32_t single = static_cast<int32_t>(state.range(1));
    const rq_bench::lookup_form_for_run form(state, state.range(2));
    if (!form.ok()) return;
    const peak_memory memory;
    rq_pixel_road::road road;
    if (!road.ready()) return state.SkipWithError("no 32-bit screen");
    int32_t image_ref = 1;
    if (step_pass(road, path, image_ref++, single) != 0) return state.SkipWithError("not shown");
    pass_times times;
    for (auto _ : state) {
        times.start();
        if (step_pass(road, path, image_ref++, single) != 0) return state.SkipWithError("not shown");
        benchmark::DoNotOptimize(road.bits());
        times.stop();
    }
    times.report(state, memory);
    state.SetLabel(label(state.range(0), rq_pixel_road::k_frames));
}
BENCHMARK(BM_step_64_frames)
    ->ArgNames({"file", "single_frame", "form"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->Iterations(k_passes)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// partial 0: every frame decoded when the image is made; 1: one frame at a time.
int step_pass_dcmtk(const std::string& path, bool partial) {
    DicomImage image(path.c_str(), partial ? CIF_UsePartialAccessToPixelData : 0, 0, partial ? 1 : 0);
    if (image.getStatus() != EIS_Normal || !image.setWindow(k_centre, k_width)) return -1;
    for (int32_t f = 0; f < rq_pixel_road::k_frames; ++f) {
        if (partial && f > 0 && !image.processNextFrames(1)) return -1;
        const void* out = image.getOutputData(8, partial ? 0 : static_cast<unsigned long>(f));
        if (!out) return -1;
        benchmark::DoNotOptimize(out);
    }
    return 0;
}

void BM_step_64_frames_dcmtk(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const std::string path = shared().files.path(static_cast<int32_t>(state.range(0)), rq_pixel_road::k_frames);
    const bool partial = state.range(1) != 0;
    const peak_memory memory;
    if (step_pass_dcmtk(path, partial) != 0) return state.SkipWithError("dcmtk cannot render");
    pass_times times;
    for (auto _ : state) {
        times.start();
        if (step_pass_dcmtk(path, partial) != 0) return state.SkipWithError("dcmtk cannot render");
        times.stop();
    }
    times.report(state, memory);
    state.SetLabel(label(state.range(0), rq_pixel_road::k_frames));
}
BENCHMARK(BM_step_64_frames_dcmtk)
    ->ArgNames({"file", "partial"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(k_passes)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
