// The road from a file name to the screen, beside dcmtk's own rendering in
// process (DicomImage, setWindow, getOutputData) on the same files at the
// same window (400/40): a 512 x 512 12-bit CT native, 64 frames RLE and
// lossless JPEG. Ours ends in a 32-bit DIB section of the screen's format;
// dcmtk's in its 8-bit output buffer, so dcmtk is spared the screen pixels.
//   first_frame: from the file name to the first frame shown (file 0 native,
//     1 RLE, 2 lossless; ours with frames read in blocks of 8, the server's
//     default, or one by one);
//   window_change: a new window on a frame already shown (ours: a new table
//     and one lookup pass; dcmtk: setWindow and getOutputData);
//   step_64_frames: every frame of the RLE file shown in turn from the file
//     name (dcmtk: all frames loaded at once, or with partial access one
//     frame at a time, whichever is faster).
// RQ_PIXEL_ROAD_FILES=<folder> leaves the files there for
// bench/pixel_road_pydicom.py, the numpy peer, which times the same steps.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include "base/norva_log.h"
#include "tests/display/support/pixel_road.h"

namespace {

const int32_t k_width = 400, k_centre = 40;

struct fixture {
    fixture() : files(std::getenv("RQ_PIXEL_ROAD_FILES") ? std::getenv("RQ_PIXEL_ROAD_FILES") : "") {
        norva_log_set_level(NORVA_LOG_ERROR);
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
    }
    const std::string& path(int64_t which) const {
        return which == 0 ? files.native : which == 1 ? files.rle : files.lossless;
    }
    rq_pixel_road::files files;
};

fixture& shared() {
    static fixture f;
    return f;
}

const char* file_label(int64_t which) { return which == 0 ? "native" : which == 1 ? "RLE 64" : "lossless"; }

void BM_first_frame(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    rq_pixel_road::road road;
    if (!road.ready()) return state.SkipWithError("no 32-bit screen");
    const std::string& path = shared().path(state.range(0));
    const int32_t single = static_cast<int32_t>(state.range(1));
    int32_t image_ref = 1;
    for (auto _ : state) {
        road.clear();
        if (road.show(path, image_ref++, 0, k_width, k_centre, single) != 0) return state.SkipWithError("not shown");
        benchmark::DoNotOptimize(road.bits());
    }
    state.SetLabel(file_label(state.range(0)));
}
BENCHMARK(BM_first_frame)
    ->ArgNames({"file", "single_frame"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_first_frame_dcmtk(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const std::string& path = shared().path(state.range(0));
    for (auto _ : state) {
        DicomImage image(path.c_str(), CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() != EIS_Normal || !image.setWindow(k_centre, k_width))
            return state.SkipWithError("dcmtk cannot render");
        const void* out = image.getOutputData(8, 0);
        if (!out) return state.SkipWithError("no output");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(file_label(state.range(0)));
}
BENCHMARK(BM_first_frame_dcmtk)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Between two windows, so that each pass has a table to build.
void BM_window_change(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    rq_pixel_road::road road;
    if (!road.ready() || road.show(shared().files.native, 1, 0, k_width, k_centre) != 0)
        return state.SkipWithError("not shown");
    int32_t width = k_width;
    for (auto _ : state) {
        width = width == k_width ? k_width + 1 : k_width;
        if (road.window(width, k_centre) != 0) return state.SkipWithError("not shown");
        benchmark::DoNotOptimize(road.bits());
    }
}
BENCHMARK(BM_window_change)->Unit(benchmark::kMicrosecond);

void BM_window_change_dcmtk(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    DicomImage image(shared().files.native.c_str());
    if (image.getStatus() != EIS_Normal || !image.setWindow(k_centre, k_width) || !image.getOutputData(8, 0))
        return state.SkipWithError("dcmtk cannot render");
    double width = k_width;
    for (auto _ : state) {
        width = width == k_width ? k_width + 1 : k_width;
        image.setWindow(k_centre, width);
        const void* out = image.getOutputData(8, 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_window_change_dcmtk)->Unit(benchmark::kMicrosecond);

void BM_step_64_frames(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    rq_pixel_road::road road;
    if (!road.ready()) return state.SkipWithError("no 32-bit screen");
    const int32_t single = static_cast<int32_t>(state.range(0));
    int32_t image_ref = 1;
    for (auto _ : state) {
        road.clear();
        for (int32_t f = 0; f < rq_pixel_road::k_frames; ++f)
            if (road.show(shared().files.rle, image_ref, f, k_width, k_centre, single) != 0)
                return state.SkipWithError("not shown");
        ++image_ref;
        benchmark::DoNotOptimize(road.bits());
    }
}
BENCHMARK(BM_step_64_frames)->ArgName("single_frame")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// partial 0: every frame decoded when the image is made; 1: one frame at a time.
void BM_step_64_frames_dcmtk(benchmark::State& state) {
    if (!shared().files.ok) return state.SkipWithError("dcmtk tools missing");
    const bool partial = state.range(0) != 0;
    for (auto _ : state) {
        DicomImage image(shared().files.rle.c_str(), partial ? CIF_UsePartialAccessToPixelData : 0, 0,
                         partial ? 1 : 0);
        if (image.getStatus() != EIS_Normal || !image.setWindow(k_centre, k_width))
            return state.SkipWithError("dcmtk cannot render");
        for (int32_t f = 0; f < rq_pixel_road::k_frames; ++f) {
            if (partial && f > 0 && !image.processNextFrames(1)) return state.SkipWithError("next frame failed");
            const void* out = image.getOutputData(8, partial ? 0 : static_cast<unsigned long>(f));
            if (!out) return state.SkipWithError("no output");
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_step_64_frames_dcmtk)->ArgName("partial")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
