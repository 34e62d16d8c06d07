// Decoding a 512 x 512 x 16-bit frame of the noisy CT (bench_noisy_ct.h):
// lossless JPEG through the codec entry and its Huffman decoding with
// prediction alone (the rows decoded straight into one buffer), RLE, and the
// same pixels as a wavelet stream (12 bits stored, two-ten, Huffman version
// 16, tiled); and whole files of 64 frames made native in the process.
// dcmtk's tools on the same files are whole processes: scripts/bench.sh times
// them beside ours.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "bench/support/bench_noisy_ct.h"
#include "bench/support/bench_temp_folder.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "imaging/codecs/dicom_decompress.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/ljpeg_decoder.h"
#include "imaging/codecs/rle_decoder.h"
#include "tests/imaging/support/wavelet_fixtures.h"

namespace {

// Builds DICOM fixtures once with dcmtk's command-line tools, then times the decoders on them at
// three depths: the decoder classes alone, the codec entry on one frame, and a whole file from
// disk. The fixtures live in the static object returned by data(), which the first benchmark to
// run fills before its timed loop starts. Each benchmark checks the ok flag there and skips with
// an error if any fixture is lacking. Frame benchmarks report native bytes per second, file
// benchmarks report frames per second.
const int k_size = 512;
const int k_file_frames = 64;

struct bench_data {
    std::string folder;
    std::string lossless_one, rle_one;
    std::string lossless_frame, rle_frame, wavelet_frame;
    // Whole files of k_file_frames frames: RLE with and without the Basic
    // Offset Table, lossless JPEG.
    std::string rle_file, rle_file_no_table, lossless_file;
    // Set true only once every tool run has succeeded and both extracted fragments hold data.
    bool ok = false;
};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// True only for exit status 0, so a tool that is not installed counts as a failure like any other.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The noisy CT's stored values.
std::string picture(int frame) { return rq_bench::noisy_ct_words(frame); }

// Writes the frames as one raw file and a text dump that points to it, then has dump2dcm join
// them. The result of dump2dcm is not passed on: if it wrote nothing, the compressors in data()
// fail on the absent input and ok stays false.
std::string native_file(const std::string& folder, const std::string& name, int frames) {
    std::string pixels;
    for (int f = 0; f < frames; ++f) pixels += picture(f);
    std::ofstream(folder + "/" + name + ".raw", std::ios::binary) << pixels;
    std::ofstream dump(folder + "/" + name + ".dump");
    dump << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.99." << frames << "\n(0028,0002) US 1\n"
         << "(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [" << frames << "]\n(0028,0010) US " << k_size
         << "\n(0028,0011) US " << k_size << "\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
         << "(0028,0103) US 0\n(7fe0,0010) OW =" << folder << "/" << name << ".raw\n";
    // The stream buffers its text, so it must be closed before dump2dcm reads the dump from disk.
    dump.close();
    const std::string path = folder + "/" + name + ".dcm";
    run("dump2dcm '" + folder + "/" + name + ".dump' '" + path + "'");
    return path;
}

// Has dcmdump write the items of the compressed pixel data to separate files and reads one back.
// An unreadable file gives an empty string, which data() turns into ok = false.
std::string first_fragment(const std::string& folder, const std::string& path) {
    const std::string items = path + "_items";
    run("mkdir -p '" + items + "' && dcmdump -q +W '" + items + "' '" + path + "'");
    // Item 0 is the Basic Offset Table, so the first fragment is number 1: for /tmp/x/l1.dcm it is
    // read from /tmp/x/l1.dcm_items/l1.dcm.1.raw.
    return read_file(items + "/" + path.substr(path.find_last_of('/') + 1) + ".1.raw");
}

// The lambda initialises a static, so the folder, tool runs and encoding happen once per process,
// and references to the strings stay valid for later benchmarks.
const bench_data& data() {
    static bench_data d = [] {
        bench_data b;
        char tmpl[] = "/tmp/rq_bench_codecs.XXXXXX";
        if (!mkdtemp(tmpl)) return b;
        b.folder = tmpl;
        rq_bench_remove_at_exit(b.folder);
        norva_log_set_level(1);
        const std::string one = native_file(b.folder, "one", 1);
        b.lossless_one = b.folder + "/l1.dcm";
        b.rle_one = b.folder + "/r1.dcm";
        // The option +e1 writes lossless JPEG with selection value 1, which is the transfer syntax
        // BM_LosslessJpegDecode_512x512x16 names. Changing one means changing the other.
        b.ok = run("dcmcjpeg +e1 '" + one + "' '" + b.lossless_one + "'") && run("dcmcrle '" + one + "' '" + b.rle_one + "'");
        const std::string file = native_file(b.folder, "file", k_file_frames);
        b.rle_file = b.folder + "/rf.dcm";
        b.rle_file_no_table = b.folder + "/rf_no_table.dcm";
        b.lossless_file = b.folder + "/lf.dcm";
        // With -ot the offset table item is left empty, so a reader has to find where frames start
        // from the fragments themselves.
        b.ok = b.ok && run("dcmcrle '" + file + "' '" + b.rle_file + "'") &&
               run("dcmcrle -ot '" + file + "' '" + b.rle_file_no_table + "'") &&
               run("dcmcjpeg +e1 '" + file + "' '" + b.lossless_file + "'");
        b.lossless_frame = first_fragment(b.folder, b.lossless_one);
        b.rle_frame = first_fragment(b.folder, b.rle_one);
        b.ok = b.ok && !b.lossless_frame.empty() && !b.rle_frame.empty();
        // The picture's samples stay below 4096.
        const std::string px = picture(0);
        std::vector<int32_t> samples;
        // Joins little-endian byte pairs: 0x34 then 0x02 gives 0x0234 = 564. The casts to uint8_t
        // keep a byte of 0x80 or more from being sign-extended into the sample.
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

// Runs one compressed frame through decompress_frame again and again. The syntax has to match the
// way the frame was encoded, as it is passed separately from the bytes.
void decode_frame(benchmark::State& state, const std::string& frame, const char* syntax) {
    const int32_t size = k_size * k_size * 2;
    // One frame is 512 * 512 * 2 = 524288 bytes. The 12 bytes added here must match the size given
    // to the destination below, or it would be told of more room than the buffer has.
    std::vector<uint8_t> out(static_cast<size_t>(size) + 12);
    for (auto _ : state) {
        // Source and destination are made anew for each decode, so their construction is part of
        // the measured time.
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(frame.data(), static_cast<int32_t>(frame.size()), 0));
        norva_ref_ptr<compress_io_destination_class> destination(
            new compress_io_destination_class(out.data(), size + 12, 0, 1000, 0));
        if (decompress_frame(syntax, source, destination, 1, "MONOCHROME2", k_size, k_size, "1\\1", 16, 16, 15, 0, 0,
                             2) != 0) {
            state.SkipWithError("decode failed");
            // SkipWithError does not end the loop by itself, hence the break.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decoded bytes, not compressed ones, so the rates of the JPEG, RLE and wavelet runs
    // can be compared.
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_LosslessJpegDecode_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    decode_frame(state, data().lossless_frame, "1.2.840.10008.1.2.4.70");
}

// The decoder's Huffman decoding with prediction alone: the stream's
// headers and tables read, every row decoded straight into one buffer.
void BM_LosslessJpegHuffmanAndPrediction_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    const std::string& frame = data().lossless_frame;
    std::vector<uint16_t> out(static_cast<size_t>(k_size) * k_size);
    for (auto _ : state) {
        huffdecoder decoder;
        ljpg_decode_info info{};
        decoder.declare_input_buffer(frame.data(), static_cast<int32_t>(frame.size()));
        decoder.kind = row_putter::SHORT_ROWPUTTER;
        decoder.use_output_memory(reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(out.size() * 2));
        // The order matters: file header, scan header, decoder structure and Huffman tables each
        // prepare the next step, and && stops at the first one that fails.
        const bool ok = decoder.ReadFileHeader(&info) == 0 && decoder.ReadScanHeader(&info) == 0 &&
                        decoder.DecoderStructInit(&info) == 0 && decoder.init_huffman_decoder(&info) == 0 &&
                        decoder.decode_image(&info) == 0;
        // Freed before ok is tested, so the early return on failure releases the decode info as
        // well.
        ljpg_free_decode_info(&info);
        if (!ok) return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size() * 2));
}

void BM_WaveletDecode_512x512x12(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    decode_frame(state, data().wavelet_frame, "1.2.840.806417.3500.30.2");
}

void BM_RleDecode_512x512x16(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    decode_frame(state, data().rle_frame, "1.2.840.10008.1.2.5");
}

// Calls the RLE decoder directly on the same fragment as BM_RleDecode_512x512x16. The gap between
// the two times is what the codec entry and its source and destination objects add.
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

// A whole multi-frame file made native in the process: the header read, the
// fragments found and read from the file, every frame decoded.
void decode_file(benchmark::State& state, const std::string& path) {
    if (!data().ok) return state.SkipWithError("dcmtk fixtures could not be made");
    for (auto _ : state) {
        // A new object per iteration makes each pass read and decode the file from the start, with
        // its destruction timed too.
        dtk_ddo_class ddo;
        norva_string_class syntax;
        if (ddo.read_smart(path.c_str()) != DTK_OK ||
            dicom_decompress(ddo.get_transfer_syntax_uid(), syntax, *ddo.get_data_object()) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    // Each iteration decodes 64 frames, so items per second reads as frames per second.
    state.SetItemsProcessed(state.iterations() * k_file_frames);
}

void BM_RleFile64Frames(benchmark::State& state) { decode_file(state, data().rle_file); }
void BM_RleFile64FramesNoOffsetTable(benchmark::State& state) { decode_file(state, data().rle_file_no_table); }
void BM_LosslessJpegFile64Frames(benchmark::State& state) { decode_file(state, data().lossless_file); }

}  // namespace

// Wall-clock time is used for the whole files, so waiting on file reads counts in the result and
// in the frame rate, which CPU time would leave out.
BENCHMARK(BM_RleFile64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RleFile64FramesNoOffsetTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LosslessJpegFile64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LosslessJpegDecode_512x512x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessJpegHuffmanAndPrediction_512x512x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveletDecode_512x512x12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDecode_512x512x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDecodeInMemory_512x512x16)->Unit(benchmark::kMillisecond);
