// An image cell's subtraction of a 1024 x 1024 12-bit frame against the
// subtract-frame object's own work (aim: within 1.2x), and the ECG curves of
// 5,000 x 3 points read from a header against a plain loop widening the
// 16-bit values to floats (aim: within 2x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "display/widgets/display_image_widget.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

namespace {

// The dump texts below spell out 1024, 5000 and 3 as literals, so a change here has to be made
// there too.
const int32_t k_side = 1024, k_points = 5000, k_leads = 3;

// Reports nothing when the file cannot be opened. The lack of it shows up later, when dump2dcm has
// no input and ok stays false.
void write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Writes the low byte first whatever the host's byte order, to suit the LittleEndianExplicit
// syntax named in the dumps: 0x0ABC becomes BC 0A.
std::string words(const std::vector<uint16_t>& values) {
    std::string out;
    for (uint16_t v : values) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

// A two-frame 12-bit XA run (frame 0 the mask) and a header with an ECG
// curve, written once by dump2dcm.
struct files {
    std::string folder, run, curve;
    std::vector<uint16_t> curve_values;
    bool ok = false;
    files() {
        norva_log_set_level(NORVA_LOG_ERROR);
        std::string pattern = "/tmp/rq_bench_dsa.XXXXXX";
        folder = mkdtemp(&pattern[0]) ? pattern : "/tmp";
        std::vector<uint16_t> pixels;
        // Frame 0 goes in whole before frame 1, as a multi-frame file stores them. At x = 10, y =
        // 20 the frames hold 30 + 40 + 30 = 100 and 500. The mask 0xFFF wraps large sums, so the
        // difference is 400 in most places and -3696 where only frame 1 has passed 4095.
        for (int32_t f = 0; f < 2; ++f)
            for (int32_t y = 0; y < k_side; ++y)
                for (int32_t x = 0; x < k_side; ++x)
                    pixels.push_back(static_cast<uint16_t>((x * 3 + y * 2 + f * 400 + ((x ^ y) & 0x3F)) & 0xFFF));
        // Holds 15,000 values with the leads interleaved: value i belongs to point i / 3 and lead
        // i % 3.
        for (int32_t i = 0; i < k_points * k_leads; ++i) curve_values.push_back(static_cast<uint16_t>(i * 37 % 4096));
        // The raw files have to be written before dump2dcm runs, because the dumps name them by
        // path and the tool reads the values from there.
        write(folder + "/run.raw", words(pixels));
        write(folder + "/curve.raw", words(curve_values));
        const std::string common = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.12.1\n"
                                   "(0008,0018) UI 1.2.3.4\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n";
        // Twelve bits stored in 16 with the high bit at 11, unsigned. Two frames of 1024 * 1024
        // words make 4,194,304 bytes, the length of run.raw.
        write(folder + "/run.dump", common + "(0028,0008) IS [2]\n(0028,0010) US 1024\n(0028,0011) US 1024\n"
                                             "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                                             "(0028,0103) US 0\n(7fe0,0010) OW =" + folder + "/run.raw\n");
        write(folder + "/curve.dump", common + "(5000,0005) US 3\n(5000,0010) US 5000\n(5000,0020) CS [ECG]\n"
                                               "(5000,3000) OW =" + folder + "/curve.raw\n");
        run = folder + "/run.dcm";
        curve = folder + "/curve.dcm";
        // A missing tool gives a non-zero status just as a failed conversion does, so ok is true
        // only if both files were made.
        ok = std::system(("dump2dcm '" + folder + "/run.dump' '" + run + "' >/dev/null 2>&1").c_str()) == 0 &&
             std::system(("dump2dcm '" + folder + "/curve.dump' '" + curve + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~files() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

files& shared_files() {
    // Made on first use and kept until the program ends, so the benchmarks share one pair of
    // converted files.
    static files f;
    return f;
}

// The contrast frame (1) fetched as a cell holds it.
struct shown_frame {
    norva_ref_ptr<ip_image_server_class> server{new ip_image_server_class(200000000, 50, 1, 1, 1, 2, 2)};
    norva_ref_ptr<ip_image_server_request_class> request;
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    int32_t index = 0;
    bool ok = false;
    // Fetches once, outside any timed loop. ok turns true only when the fetch, the returned frame
    // and the conversion to a layout have all succeeded, so users must check it before they touch
    // buffer or layout.
    shown_frame() {
        const std::string& path = shared_files().run;
        request = new ip_image_server_request_class(path.c_str(), path.c_str(), 0, 1, XDISPLAY_GRAYSCALE,
                                                    XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
                                                    -1, 8.0f, 0, 0, 0, 0, 3, 1, nullptr, "", 0, 1);
        if (server->fetch_now(request.get()) != 0) return;
        norva_ref_ptr<ip_returned_data_class> data;
        int32_t error = 0;
        request->get_returned_buffer_frame(&data, &buffer, &index, &error);
        ok = !error && returned_data_to_pixel_info(request.get(), data.get(), layout) == 0 && layout;
    }
};

void BM_create_dsa_frame(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    shown_frame shown;
    if (!shown.ok) return state.SkipWithError("fetch failed");
    // Lives across the rounds, so whatever it keeps between calls is set up in the first of them.
    norva_ref_ptr<is_subtract_frame_class> dsa(new is_subtract_frame_class());
    for (auto _ : state) {
        // The call puts its result into frame, so each round starts again from the fetched buffer;
        // otherwise the next one would subtract from a finished result. Only the pointer is copied
        // here, not the pixels.
        norva_ref_ptr<base_memory_class> frame = shown.buffer;
        int32_t index = shown.index;
        if (dsa->create_dsa_frame(0, shown.server.get(), shown.request.get(), *shown.layout, frame, index) != 0)
            return state.SkipWithError("subtraction failed");
        benchmark::DoNotOptimize(frame->data());
    }
}
BENCHMARK(BM_create_dsa_frame)->Unit(benchmark::kMillisecond);

// The cell's step on frame 1 of a series whose records are set up.
void BM_perform_dsa(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    shown_frame shown;
    if (!shown.ok) return state.SkipWithError("fetch failed");
    // Empty database rows are enough here: the paths, the frame numbers and the header are set by
    // hand below.
    qdz_object_class patient_row, study_row, series_row, image_row;
    norva_ref_ptr<patient_tree_class> patient(new patient_tree_class(patient_row));
    norva_ref_ptr<study_tree_class> study(new study_tree_class(study_row));
    series_tree_ref series(new series_tree_class(series_row));
    series->set_multiframe(1);
    patient->add_study_to_tail(study);
    study->add_series_to_tail(series);
    image_tree_ref mask(new image_tree_class(image_row)), contrast(new image_tree_class(image_row));
    mask->get_shared_info()->set_paths(shared_files().run.c_str(), shared_files().run.c_str(), 0);
    // The header is read once, through the mask. Both images are frames of the same file, so the
    // contrast image takes over the same shared info instead of reading it again.
    if (mask->get_shared_info()->read_header_at_known_path(nullptr, 0, nullptr) != 0)
        return state.SkipWithError("header failed");
    contrast->set_shared_info(mask->get_shared_info());
    // The mask is added first as frame 0 and the contrast image second as frame 1, matching the
    // order of the frames in the file.
    for (int32_t f = 0; f < 2; ++f) {
        const image_tree_ref& image = f ? contrast : mask;
        image->set_is_frame(1);
        image->set_frame_number(f);
        series->add_image_to_tail(image);
    }
    norva_ref_ptr<dsa_info_class> record(new dsa_info_class);
    // The record hangs on the contrast image and points to the mask; this is how the two frames
    // are paired.
    record->set_mask_image(mask);
    contrast->set_dsa_info(record);
    contrast->set_dsa_attributes(contrast->get_displayable_image_attributes());
    norva_ref_ptr<displayable_image_class> displayable(new displayable_image_class(0));
    // Hands over the request that shown_frame has already fetched, so fetching frame 1 stays out
    // of the timing.
    displayable->request = shown.request;
    image_fetch_parameters params(shown.server.get(), contrast, -1, -1, displayable, nullptr, 0, 0,
                                  norva_ref_ptr<norva_file_opener_class>(), 2,
                                  norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("bench"), 0, 1,
                                  0, 0, 1.0f, 1.0f, 0, 0, 0, 0);
    display_image_widget_class widget;
    // A switch from outside this function, turned on for the loop and off again after it.
    dsa_enabled = 1;
    for (auto _ : state) {
        norva_ref_ptr<base_memory_class> frame = shown.buffer;
        norva_ref_ptr<pixel_info_class> layout = shown.layout;
        int32_t index = shown.index;
        // A zero return is not enough: if frame still points to the fetched buffer, nothing was
        // subtracted, and the round would time a step that did no work.
        if (widget.perform_dsa(*contrast, params, layout, frame, index) != 0 || frame == shown.buffer)
            return state.SkipWithError("subtraction failed");
        benchmark::DoNotOptimize(frame->data());
    }
    dsa_enabled = 0;
    contrast->set_dsa_info(norva_ref_ptr<dsa_info_class>());
}
BENCHMARK(BM_perform_dsa)->Unit(benchmark::kMillisecond);

void BM_read_ecg_graph(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dump2dcm missing");
    norva_ref_ptr<shared_info_class> shared(new shared_info_class(1));
    shared->set_paths(shared_files().curve.c_str(), shared_files().curve.c_str(), 0);
    if (shared->read_header_at_known_path(nullptr, 0, nullptr) != 0) return state.SkipWithError("header failed");
    display_image_widget_class widget;
    for (auto _ : state) {
        // Drops the last round's curves, so that the check below cannot pass on old ones and each
        // round has to read them anew.
        shared->curves.release();
        if (widget.read_ecg_graph(shared) != 0 || !shared->curves) return state.SkipWithError("no curves");
        benchmark::DoNotOptimize(shared->curves->curves[0]->data());
    }
}
BENCHMARK(BM_read_ecg_graph)->Unit(benchmark::kMicrosecond);

// The same values widened by a plain loop into three float arrays.
void BM_widen_curve_values(benchmark::State& state) {
    // These values are filled in before dump2dcm is called, so this baseline needs no check of ok
    // and runs without the tool.
    const std::vector<uint16_t>& values = shared_files().curve_values;
    for (auto _ : state) {
        // The three arrays are allocated inside the loop, so their cost is part of the baseline.
        std::vector<std::vector<float>> curves(k_leads, std::vector<float>(k_points));
        // Takes the interleaved values apart by lead: point 2 of lead 1 comes from index 2 * 3 + 1
        // = 7.
        for (int32_t j = 0; j < k_points; ++j)
            for (int32_t k = 0; k < k_leads; ++k)
                curves[k][j] = static_cast<float>(values[static_cast<size_t>(j) * k_leads + k]);
        benchmark::DoNotOptimize(curves[0].data());
    }
}
BENCHMARK(BM_widen_curve_values)->Unit(benchmark::kMicrosecond);

}  // namespace
