// Decoding a 512 x 512 x 16-bit frame: lossless JPEG and RLE, beside dcmtk's
// dcmdjpeg and dcmdrle on the same data, and the same pixels as a wavelet
// stream (12 bits stored, two-ten, Huffman version 16, tiled). dcmtk's time per frame is taken as
// the difference between decoding a file of many frames and one of a single
// frame, so that its start-up and file handling do not count. Whole files of
// 64 frames are made native in the process beside dcmtk's tools on the same files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "imaging/codecs/dicom_decompress.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/rle_decoder.h"
#include "tests/imaging/support/wavelet_fixtures.h"

namespace {

const int k_size = 512;
const int k_frames = 16;
const int k_file_frames = 64;

struct bench_data {
    std::string folder;
    std::string lossless_one, lossless_many, rle_one, rle_many;
    std::string lossless_frame, rle_frame, wavelet_frame;
    // Whole files of k_file_frames frames: RLE with and without the Basic
    // Offset Table, lossless JPEG.
    std::string rle_file, rle_file_no_table, lossless_file;
    bool ok = false;
};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A CT-like picture: smooth structures, an edge and noise, in 16 bits.
std::string picture(int frame) {
    std::string px;
    px.reserve(static_cast<size_t>(k_size) * k_size * 2);
    uint32_t state = 12345u + static_cast<uint32_t>(frame);
    for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x) {
            state = state * 1103515245u + 12345u;
            const double r = std::hypot(x - 256.0, y - 256.0);
            double v = r < 220 ? 1000 + 300 * std::sin(x / 23.0 + frame) * std::cos(y / 31.0) : 24;
            v += static_cast<int>((state >> 16) % 41) - 20;
            const uint16_t s = static_cast<uint16_t>(v < 0 ? 0 : v);
            px.push_back(static_cast<char>(s & 0xFF));
            px.push_back(static_cast<char>(s >> 8));
        }
    return px;
}

std::string native_file(const std::string& folder, const std::string& name, int frames) {
    std::string pixels;
    for (int f = 0; f < frames; ++f) pixels += picture(f);
    std::ofstream(folder + "/" + name + ".raw", std::ios::binary) << pixels;
    std::ofstream dump(folder + "/" + name + ".dump");
    dump << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.99." << frames << "\n(0028,0002) US 1\n"
         << "(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [" << frames << "]\n(0028,0010) US " << k_size
         << "\n(0028,0011) US " << k_size << "\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
         << "(0028,0103) US 0\n(7fe0,0010) OW =" << folder << "/" << name << ".raw\n";
    dump.close();
    const std::string path = folder + "/" + name + ".dcm";
    run("dump2dcm '" + folder + "/" + name + ".dump' '" + path + "'");
    return path;
}

std::string first_fragment(const std::string& folder, const std::string& path) {
    const std::string items = path + "_items";
    run("mkdir -p '" + items + "' && dcmdump -q +W '" + items + "' '" + path + "'");
    return read_file(items + "/" + path.substr(path.find_last_of('/') + 1) + ".1.raw");
}

const bench_data& data() {
    static bench_data d = [] {
        bench_data b;
        char tmpl[] = "/tmp/rq_bench_codecs.XXXXXX";
        if (!mkdtemp(tmpl)) return b;
        b.folder = tmpl;
        norva_log_set_level(1);
        const std::string one = native_file(b.folder, "one", 1);
        const std::string many = native_file(b.folder, "many", k_frames);
        b.lossless_one = b.folder + "/l1.dcm";
        b.lossless_many = b.folder + "/lm.dcm";
        b.rle_one = b.folder + "/r1.dcm";
        b.rle_many = b.folder + "/rm.dcm";
        b.ok = run("dcmcjpeg +e1 '" + one + "' '" + b.lossless_one + "'") &&
               run("dcmcjpeg +e1 '" + many + "' '" + b.lossless_many + "'") &&
               run("dcmcrle '" + one + "' '" + b.rle_one + "'") && run("dcmcrle '" + many + "' '" + b.rle_many + "'");
        const std::string file = native_file(b.folder, "file", k_file_frames);
        b.rle_file = b.folder + "/rf.dcm";
        b.rle_file_no_table = b.folder + "/rf_no_table.dcm";
        b.lossless_file = b.folder + "/lf.dcm";
        b.ok = b.ok && run("dcmcrle '" + file + "' '" + b.rle_file + "'") &&
               run("dcmcrle -ot '" + file + "' '" + b.rle_file_no_table + "'") &&
               run("dcmcjpeg +e1 '" + file + "' '" + b.lossless_file + "'");
        b.lossless_frame = first_fragment(b.folder, b.lossless_one);
        b.rle_frame = first_fragment(b.folder, b.rle_one);
        b.ok = b.ok && !b.lossless_frame.empty() && !b.rle_frame.empty();
        // The picture's samples stay below 4096.
        const std::string px = picture(0);
        std::vector<int32_t> samples;
        for (size_t i = 0; i + 1 < px.size(); i += 2)
            samples.push_back(static_cast<uint8_t>(px[i]) | (static_cast<uint8_t>(px[i + 1]) << 8));
        wavelet_spec spec;
        spec.rows = spec.columns = k_size;
        spec.bits_allocated = 16;
        spec.bits_stored = 12;
        spec.tile_rows = spec.tile_columns = 64;
        b.wavelet_frame = wavelet_encode(spec, {samples});
        return b;
    }();
    return d;
}

void decode_frame(benchmark::State& state, const std::string& frame, const char* syntax) {
    const int32_t size = k_size * k_size * 2;
    std::vector<uint8_t> out(static_cast<size_t>(size) + 12);
    for (auto _ : state) {
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(frame.data(), static_cast<int32_t>(frame.size()), 0));
        norva_ref_ptr<compress_io_destination_class> destination(
            new compress_io_destination_class(out.data(), size + 12, 0, 1000, 0));
        if (decompress_frame(syntax, source, destination, 1, "MONOCHROME2", k_size, k_size, "1\\1", 16, 16, 15, 0, 0,
                             2) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_LosslessJpegDecode_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    decode_frame(state, data().lossless_frame, "1.2.840.10008.1.2.4.70");
}

void BM_WaveletDecode_512x512x12(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    decode_frame(state, data().wavelet_frame, "1.2.840.806417.3500.30.2");
}

void BM_RleDecode_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    decode_frame(state, data().rle_frame, "1.2.840.10008.1.2.5");
}

void BM_RleDecodeInMemory_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    const std::string& frame = data().rle_frame;
    std::vector<uint8_t> out(static_cast<size_t>(k_size) * k_size * 2);
    for (auto _ : state) {
        if (rle_decompress_with_planar_conversion(reinterpret_cast<const uint8_t*>(frame.data()),
                                                  static_cast<int32_t>(frame.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), 16, 1, "MONOCHROME2", k_size,
                                                  k_size, 0, 2) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

// Seconds for one run of a dcmtk tool.
double timed(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    run(command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void dcmtk_per_frame(benchmark::State& state, const std::string& tool, const std::string& one,
                     const std::string& many) {
    const std::string out = data().folder + "/out.dcm";
    for (auto _ : state) {
        const double t_many = timed(tool + " '" + many + "' '" + out + "'");
        const double t_one = timed(tool + " '" + one + "' '" + out + "'");
        state.SetIterationTime(std::max(1e-9, (t_many - t_one) / (k_frames - 1)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(k_size) * k_size * 2);
}

void BM_Dcmdjpeg_PerFrame_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    dcmtk_per_frame(state, "dcmdjpeg", data().lossless_one, data().lossless_many);
}

void BM_Dcmdrle_PerFrame_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    dcmtk_per_frame(state, "dcmdrle", data().rle_one, data().rle_many);
}

// A whole multi-frame file made native in the process: the header read, the
// fragments found and read from the file, every frame decoded.
void decode_file(benchmark::State& state, const std::string& path) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    for (auto _ : state) {
        dtk_ddo_class ddo;
        norva_string_class syntax;
        if (ddo.read_smart(path.c_str()) != DTK_OK ||
            dicom_decompress(ddo.get_transfer_syntax_uid(), syntax, *ddo.get_data_object()) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * k_file_frames);
}

void BM_RleFile64Frames(benchmark::State& state) { decode_file(state, data().rle_file); }
void BM_RleFile64FramesNoOffsetTable(benchmark::State& state) { decode_file(state, data().rle_file_no_table); }
void BM_LosslessJpegFile64Frames(benchmark::State& state) { decode_file(state, data().lossless_file); }

// dcmtk's tools on the same files, start-up and writing included.
void dcmtk_file(benchmark::State& state, const std::string& tool, const std::string& path) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    const std::string out = data().folder + "/out.dcm";
    for (auto _ : state)
        if (!run(tool + " '" + path + "' '" + out + "'")) state.SkipWithError((tool + " failed").c_str());
    state.SetItemsProcessed(state.iterations() * k_file_frames);
}

void BM_DcmdrleFile64Frames(benchmark::State& state) { dcmtk_file(state, "dcmdrle", data().rle_file); }
void BM_DcmdjpegFile64Frames(benchmark::State& state) { dcmtk_file(state, "dcmdjpeg", data().lossless_file); }

}  // namespace

BENCHMARK(BM_RleFile64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RleFile64FramesNoOffsetTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmdrleFile64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LosslessJpegFile64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmdjpegFile64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LosslessJpegDecode_512x512x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveletDecode_512x512x12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmdjpeg_PerFrame_512x512x16)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDecode_512x512x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDecodeInMemory_512x512x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmdrle_PerFrame_512x512x16)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
