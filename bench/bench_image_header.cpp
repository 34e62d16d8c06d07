// The image server's header path over 100 CT files (512 x 512 x 16 bits,
// made by dump2dcm) beside dcmtk's DcmFileFormat reading the same headers in
// process (the peer to compare with) and dcmdump's header listing of the
// same folder as a whole process (compare the "whole_cpu" counters: its CPU
// is a child's), and
// reading the 16 frames of a multi-frame file through the predicting file
// with their ranges announced beside reading them from a plain file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include "base/norva_log.h"
#include "bench/support/bench_temp_folder.h"
#include "bench/support/bench_whole_cpu.h"
#include "imaging/server/is_file_read.h"
#include "imaging/server/norva_predict_file.h"

namespace {

// ct_files() and multi_frame() make their DICOM files once, on first use, in a common temporary
// folder, and signal failure with an empty list or a zero pixel_start, which the benchmarks turn
// into a skip. Three benchmarks go through the headers of the same 100 files and count files as
// items. The other two share read_frames and differ only in whether reads go through the
// predicting file.
const char* const k_folder = rq_bench_temp_folder("rq_bench_image_header");

// Writes the raw pixels, then the text dump that names them, and has dump2dcm join the two, so the
// pixel file must be complete before the command runs. Returns false if a file cannot be opened or
// the tool exits with an error.
bool make_file(const std::string& dump_text, const std::string& pixels_path, size_t pixel_bytes,
               const std::string& out) {
    {
        std::string bytes(pixel_bytes, '\0');
        // Keeps each byte in 0 to 15, so the high byte of a 16-bit sample is at most 0x0F and the
        // sample fits the 12 stored bits the dump declares. The first two bytes are 0 and 13,
        // which make the little-endian sample 0x0D00, or 3328.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 13) & 0x0F);
        FILE* f = std::fopen(pixels_path.c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string dump = out + ".dump";
    FILE* f = std::fopen(dump.c_str(), "w");
    if (!f)
        return false;
    std::fputs(dump_text.c_str(), f);
    std::fclose(f);
    // The option +te writes explicit VR little endian. The tool's output is thrown away, so its
    // exit status is the only sign of trouble.
    const bool ok = std::system(("dump2dcm +te " + dump + " " + out + " >/dev/null 2>&1").c_str()) == 0;
    // For the CT files the dump lies in the folder that dcmdump later scans, so it has to go or it
    // would be read as one more file.
    std::remove(dump.c_str());
    return ok;
}

// Each n gives its own instance UID and slice position: n = 5 puts the slice at z = -5. The number
// of frames is written only above 1, at the place that keeps the tags ascending. The "=" before
// the pixel path makes dump2dcm load the value from that file.
std::string ct_dump(int n, const std::string& pixels, int frames) {
    std::string s = "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2\n(0008,0018) UI 1.2.124.806417.98." + std::to_string(n) +
                    "\n(0008,0060) CS CT\n(0010,0010) PN BENCH^PATIENT\n(0010,0020) LO BENCH0001\n"
                    "(0018,0050) DS 1.25\n(0020,0032) DS [-175\\-175\\" + std::to_string(-n) +
                    "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n";
    if (frames > 1)
        s += "(0028,0008) IS " + std::to_string(frames) + "\n";
    s += "(0028,0010) US 512\n(0028,0011) US 512\n(0028,0030) DS [0.683594\\0.683594]\n"
         "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
         "(0028,1052) DS -1024\n(0028,1053) DS 1\n(7fe0,0010) OW =" + pixels + "\n";
    return s;
}

// One failure gives up the whole list, so the header benchmarks skip rather than run on a partial
// set.
const std::vector<std::string>& ct_files() {
    static std::vector<std::string> files = [] {
        std::vector<std::string> made;
        std::system((std::string("mkdir -p ") + k_folder + "/ct").c_str());
        // Kept beside the ct folder, not in it, so the scan of that folder meets only DICOM files.
        const std::string pixels = std::string(k_folder) + "/pixels.raw";
        for (int n = 0; n < 100; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/ct/ct%04d.dcm", k_folder, n);
            if (!make_file(ct_dump(n, pixels, 1), pixels, 512 * 512 * 2, name))
                return std::vector<std::string>();
            made.push_back(name);
        }
        return made;
    }();
    return files;
}

void BM_ReadAndParseHeaders(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    const auto& files = ct_files();
    if (files.empty()) {
        state.SkipWithError("dump2dcm could not make the files");
        return;
    }
    // Started after ct_files() has run, so the cost of making the files is not counted.
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        for (const std::string& path : files) {
            norva_ref_ptr<dicom_data_class> data;
            norva_string_class syntax;
            int32_t swap = 0, local = 0, invert = 0;
            // The two calls signal success differently: read_header with 1, parse_all_header_types
            // with 0.
            if (read_header(path.c_str(), 0, nullptr, nullptr, &data, 0, &syntax, &swap, &local) != 1)
                state.SkipWithError("read_header failed");
            ip_returned_data_class info;
            if (parse_all_header_types(data.get(), &info, &invert, 8) != 0)
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(info.width);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_ReadAndParseHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcmdumpHeaders(benchmark::State& state) {
    // Calling ct_files() here also makes sure the folder exists and is filled when this benchmark
    // runs alone. The shell's "command -v" checks that dcmdump can be found.
    if (ct_files().empty() || std::system("command -v dcmdump >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcmdump or the files are missing");
        return;
    }
    const std::string command = std::string("dcmdump -q -M +sd ") + k_folder + "/ct > /dev/null";
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("dcmdump failed");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ct_files().size()));
}
// Wall time is used because this process only waits while the child works; its own CPU time would
// show next to nothing.
BENCHMARK(BM_DcmdumpHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same headers read in process by dcmtk's file format, long values left
// unloaded as dcmdump -M leaves them, and the values the parse above reads
// first taken from the data set: the in-process peer of the read and parse.
void BM_DcmtkFileFormatHeaders(benchmark::State& state) {
    const auto& files = ct_files();
    if (files.empty()) {
        state.SkipWithError("dump2dcm could not make the files");
        return;
    }
    // Silences dcmtk's lower log levels, so that writing messages does not enter the timing.
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        for (const std::string& path : files) {
            DcmFileFormat file;
            // Values longer than 4096 bytes stay on disk. The pixel data, 524288 bytes per file,
            // is therefore not read.
            if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096).bad())
                state.SkipWithError("loadFile failed");
            DcmDataset* data = file.getDataset();
            Uint16 rows = 0, columns = 0, bits = 0;
            // Will point into the data set owned by file, so it is valid only within this pass of
            // the loop.
            const char* sop = nullptr;
            data->findAndGetUint16(DCM_Rows, rows);
            data->findAndGetUint16(DCM_Columns, columns);
            data->findAndGetUint16(DCM_BitsStored, bits);
            data->findAndGetString(DCM_SOPClassUID, sop);
            benchmark::DoNotOptimize(rows + columns + bits);
            benchmark::DoNotOptimize(sop);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_DcmtkFileFormatHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16-frame file; its frames are read one after another as a decoder reads
// its fragments.
struct frames_file {
    std::string path;
    // Offset of the first pixel byte. Zero means the file could not be made or its header not
    // read, and read_frames then skips.
    int64_t pixel_start = 0;
};

const frames_file& multi_frame() {
    static frames_file made = [] {
        frames_file f;
        f.path = std::string(k_folder) + "/multi.dcm";
        const std::string pixels = std::string(k_folder) + "/multi.raw";
        std::system((std::string("mkdir -p ") + k_folder).c_str());
        if (!make_file(ct_dump(0, pixels, 16), pixels, 16 * 512 * 512 * 2, f.path))
            return f;
        norva_ref_ptr<dicom_data_class> data;
        norva_ref_ptr<norva_file_class> file;
        norva_string_class syntax;
        int32_t swap = 0, local = 0;
        // This form of read_header also hands back the open file. Its position after the header is
        // taken as the start of the pixel data.
        if (read_header(f.path.c_str(), 0, nullptr, nullptr, &data, &file, 0, &syntax, &swap, &local) == 1)
            f.pixel_start = file->lseek(0, SEEK_CUR);
        return f;
    }();
    return made;
}

// Bytes in one frame, 524288; frame i starts at pixel_start + i * k_frame.
const int32_t k_frame = 512 * 512 * 2;

void read_frames(benchmark::State& state, bool predicted) {
    norva_log_set_level(NORVA_LOG_ERROR);
    const frames_file& f = multi_frame();
    if (f.pixel_start <= 0) {
        state.SkipWithError("the multi-frame file could not be made");
        return;
    }
    std::vector<char> frame(static_cast<size_t>(k_frame));
    for (auto _ : state) {
        // Opened anew each pass, so the time includes the opening and, in the predicted run, the
        // announcements.
        norva_ref_ptr<norva_file_class> plain(new norva_file_class());
        if (plain->open(f.path.c_str(), port::crt_o_rdonly, 0) != 0)
            state.SkipWithError("open failed");
        // Declared after plain, so it is destroyed first, while the file it wraps still exists.
        std::unique_ptr<norva_predict_file_class> ahead;
        norva_file_class* reader = plain.get();
        if (predicted) {
            ahead.reset(new norva_predict_file_class(plain.get(), 0));
            // All 16 ranges are announced before the first read, in the order they will be read.
            // The offset is computed in 64 bits.
            for (int i = 0; i < 16; ++i)
                ahead->predict(f.pixel_start + int64_t{i} * k_frame, k_frame);
            reader = ahead.get();
        }
        // The only positioning in a pass: the frames lie back to back, so each read goes on where
        // the last one ended.
        reader->lseek(f.pixel_start, SEEK_SET);
        // Takes one byte in 64, which is 8192 per frame, and is given to DoNotOptimize so that the
        // walk over the data cannot be removed.
        int64_t sum = 0;
        for (int i = 0; i < 16; ++i) {
            if (reader->read(frame.data(), k_frame) != k_frame)
                state.SkipWithError("short read");
            // Stands for the decoder's work on the frame.
            for (size_t j = 0; j < frame.size(); j += 64)
                sum += frame[j];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FramesThroughPredictingFile(benchmark::State& state) { read_frames(state, true); }
void BM_FramesFromPlainFile(benchmark::State& state) { read_frames(state, false); }
// Wall time, so that waiting for the file counts, which CPU time would leave out.
BENCHMARK(BM_FramesThroughPredictingFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramesFromPlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
