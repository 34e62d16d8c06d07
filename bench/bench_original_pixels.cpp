// Original pixel reading in process: a native 512 x 512 x 16-bit frame mapped
// through the reading chain (alone, and with its bytes copied out once) beside
// memcpy of the frame; a full-size one-bit overlay burnt into such a frame by
// the chain's converter and by the kernel alone beside the same memcpy; and a
// 16-frame lossless and RLE file read frame block by frame block. The
// whole-process comparison with dcmdjpeg and dcmdrle is in scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "bench/support/bench_pixel_files.h"
#include "imaging/conversion/ip_burnin_convert.h"
#include "imaging/server/ip_image_server_request.h"
#include "imaging/server/original_pixels.h"

namespace {

const int32_t k_side = 512;
const size_t k_frame_bytes = static_cast<size_t>(k_side) * k_side * 2;

// Files written once for the whole run: the native ones, and the 16-frame
// file compressed by dcmtk.
struct files {
    files() : native_files("rq_bench_pixels", 16) {
        native = native_files.one;
        rle = native_files.folder + "/rle16.dcm";
        lossless = native_files.folder + "/ljpeg16.dcm";
        ok = native_files.ok && rq_bench_pixel_files::run("dcmcrle '" + native_files.multi + "' '" + rle + "'") &&
             rq_bench_pixel_files::run("dcmcjpeg +e1 '" + native_files.multi + "' '" + lossless + "'");
    }
    rq_bench_pixel_files native_files;
    std::string native, rle, lossless;
    bool ok = false;
};

files& shared_files() {
    static files f;
    return f;
}

// One request parsed once; each read gets the file the header came from back
// at the pixel data, as the server's fetch hands it over.
struct reader {
    explicit reader(const std::string& path)
        : count(new is_memory_count_class()), memory(0, count.get()), cache(new is_encapsulated_frame_cache_class(50)) {
        request = new ip_image_server_request_class(path.c_str(), path.c_str(), 0, 1, XDISPLAY_GRAYSCALE,
                                                    XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
                                                    -1, 2.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
        int32_t local = 0;
        ok = request->read_and_parse_header(nullptr, nullptr, 1.02f, 1.02f, 0.85f, 0.85f, &file, &local) == 0 && file;
        if (ok) position = file->lseek(0, SEEK_CUR);
    }
    norva_ref_ptr<ip_returned_data_class> read(int32_t frame) {
        file->lseek(position, SEEK_SET);
        norva_ref_ptr<norva_file_class> header = file, kept;
        norva_ref_ptr<ip_returned_data_class> out;
        int64_t at = 0;
        int32_t local = 0;
        read_dicm_image(request->file_name.c_str(), &request->dicom_data, request->pixel_file_name.c_str(), nullptr,
                        &header, cache.get(), request->parsed_header.get(), &out, XDISPLAY_GRAYSCALE, memory, frame, 2,
                        0, 0, nullptr, nullptr, &kept, &at, &local);
        return out;
    }
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context memory;
    norva_ref_ptr<is_encapsulated_frame_cache_class> cache;
    norva_ref_ptr<ip_image_server_request_class> request;
    norva_ref_ptr<norva_file_class> file;
    int64_t position = 0;
    bool ok = false;
};

void BM_memcpy_frame(benchmark::State& state) { rq_bench_copy_frame(state, false); }
BENCHMARK(BM_memcpy_frame);

void BM_memcpy_frame_into_new_buffer(benchmark::State& state) { rq_bench_copy_frame(state, true); }
BENCHMARK(BM_memcpy_frame_into_new_buffer);

// copy_out 0: the frame mapped and described; 1: its bytes copied out once,
// so that every page of the view is touched.
void BM_read_native_mapped(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dcmtk tools missing");
    reader r(shared_files().native);
    if (!r.ok) return state.SkipWithError("header not read");
    std::vector<uint8_t> out(k_frame_bytes);
    for (auto _ : state) {
        auto data = r.read(0);
        if (!data) return state.SkipWithError("read failed");
        if (state.range(0)) std::memcpy(out.data(), data->pixel_memory->data(), k_frame_bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_frame_bytes));
}
BENCHMARK(BM_read_native_mapped)->ArgName("copy_out")->Arg(0)->Arg(1);

// A full-size overlay of scattered marks and filled boxes, as annotations
// leave it: mostly clear words, some full, some mixed.
std::vector<uint16_t> overlay_words() {
    std::vector<uint16_t> words(static_cast<size_t>(k_side) * k_side / 16, 0);
    for (int32_t y = 0; y < k_side; ++y)
        for (int32_t x = 0; x < k_side; ++x) {
            const bool box = (x / 64 + y / 64) % 5 == 0 && x % 64 < 40 && y % 64 < 24;
            const bool mark = (x * 7 + y * 13) % 97 == 0;
            if (box || mark) {
                const int32_t k = y * k_side + x;
                words[k / 16] = static_cast<uint16_t>(words[k / 16] | (1u << (k % 16)));
            }
        }
    return words;
}

void BM_burn_in_full_size_overlay(benchmark::State& state) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context context(1, count.get());
    norva_ref_ptr<ip_returned_data_class> in(new ip_returned_data_class());
    in->width = in->height = k_side;
    in->bytes_per_plane_per_pixel = 2;
    in->byte_order = 2;
    norva_ref_ptr<is_memory_buffer_class> pixels;
    is_allocate_memory_buffer(static_cast<uint32_t>(k_frame_bytes), context, 0, pixels);
    std::memset(pixels->data(), 0x11, k_frame_bytes);
    in->pixel_memory = pixels.get();
    const std::vector<uint16_t> words = overlay_words();
    norva_ref_ptr<overlay_holder_class> overlay(new overlay_holder_class());
    norva_ref_ptr<malloc_memory_class> bits(new malloc_memory_class());
    bits->malloc(static_cast<uint32_t>(words.size() * 2));
    std::memcpy(bits->data(), words.data(), words.size() * 2);
    overlay->bits = bits.get();
    overlay->columns = overlay->rows = k_side;
    overlay->bits_allocated = 1;
    in->add_overlay(overlay.get());
    for (auto _ : state) {
        if (state.range(0)) {
            // The chain's converter: a counted output frame, the copy, the burn.
            ip_convert_burnin_overlay_class burn(context, 1);
            norva_ref_ptr<ip_returned_data_class> out;
            if (burn.convert(in, out, 0, 2) != 0) return state.SkipWithError("burn-in failed");
            benchmark::DoNotOptimize(out->pixel_memory->data());
        } else {
            // The kernel alone, in place.
            burn_in(static_cast<uint16_t*>(pixels->data()), k_side, k_side, words.data(), k_side, k_side, 0, 0, 1, 0,
                    0xFFFF);
            benchmark::DoNotOptimize(pixels->data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_frame_bytes));
}
BENCHMARK(BM_burn_in_full_size_overlay)->ArgName("converter")->Arg(0)->Arg(1);

// All 16 frames, block by block (four frames a block), as the server reads them.
void BM_read_compressed_16_frames(benchmark::State& state) {
    if (!shared_files().ok) return state.SkipWithError("dcmtk tools missing");
    reader r(state.range(0) ? shared_files().lossless : shared_files().rle);
    if (!r.ok) return state.SkipWithError("header not read");
    for (auto _ : state) {
        for (int32_t frame = 0; frame < 16; frame += 4) {
            auto data = r.read(frame);
            if (!data) return state.SkipWithError("read failed");
            benchmark::DoNotOptimize(data->multiframe.get());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 16 * k_frame_bytes));
}
BENCHMARK(BM_read_compressed_16_frames)->ArgName("lossless")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
