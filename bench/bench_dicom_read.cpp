// Reading DICOM files: headers with the pixel data left in the file (the
// smart read), whole files, beside dcmtk's DcmFileFormat reading the same
// files in process (the peers to compare with) and dcmdump's listing of the
// same folder as a whole process (compare the "whole_cpu" counters: its CPU
// is a child's). The folder holds CT-sized files (512 x 512 x 16
// bits) made by this system's own writer; RQ_BENCH_DICOM_FILES sets their
// number (100 by default).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include "base/norva_log.h"
#include "bench/support/bench_temp_folder.h"
#include "bench/support/bench_whole_cpu.h"
#include "dicom/data/dicom_image.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_ddo.h"

namespace {

// The registered UID of CT Image Storage. It goes into the data set, into the written file's SOP
// class and into the items of the referenced image sequence.
const char k_ct[] = "1.2.840.10008.5.1.4.1.1.2";
const char k_explicit_little[] = "1.2.840.10008.1.2.1";

struct folder {
    std::string path;
    std::vector<std::string> files;
};

// Fills one slice. The number n changes the instance UID, the image number, the slice position and
// the pixels; the study, series and frame of reference UIDs stay the same, so all the files form
// one series.
void fill_ct(dicom_image_class& d, int n) {
    // ct_folder builds the same UID again for the file it writes, so the two expressions have to
    // stay alike.
    const std::string instance = "1.2.124.806417.99.1." + std::to_string(n);
    d.make_image(k_ct, instance.c_str());
    d.set_string(DICOM_tag_patient_name, "BENCH^PATIENT");
    d.set_string(DICOM_tag_patient_id, "BENCH0001");
    d.set_string(DICOM_tag_patient_birth_date, "19700101");
    d.set_string(DICOM_tag_patient_sex, "O");
    d.set_uid(DICOM_tag_study_instance_uid, "1.2.124.806417.99.2");
    d.set_uid(DICOM_tag_series_instance_uid, "1.2.124.806417.99.3");
    d.set_uid(DICOM_tag_frame_of_reference_uid, "1.2.124.806417.99.4");
    d.set_string(DICOM_tag_study_date, "20240101");
    d.set_string(DICOM_tag_study_time, "120000");
    d.set_string(DICOM_tag_modality, "CT");
    d.set_string(DICOM_tag_manufacturer, "BENCH SCANNERS");
    d.set_string(DICOM_tag_image_type, "ORIGINAL\\PRIMARY\\AXIAL");
    d.set_string(DICOM_tag_image_number, std::to_string(n + 1).c_str());
    d.set_string(DICOM_tag_slice_thickness, "1.25");
    d.set_string(DICOM_tag_kvp, "120");
    d.set_string(DICOM_tag_pixel_spacing, "0.683594\\0.683594");
    d.set_string(DICOM_tag_image_orientation_patient, "1\\0\\0\\0\\1\\0");
    // Slices lie 1.25 mm apart, the same as the slice thickness: n = 4 gives a z position of -5.
    // The backslash separates the three values of the one element.
    d.set_string(DICOM_tag_image_position_patient, ("-175\\-175\\" + std::to_string(-n * 1.25)).c_str());
    d.set_string(DICOM_tag_photometric_interpretation, "MONOCHROME2");
    // With slope 1 and intercept -1024 the stored values 0 to 4095 stand for -1024 to 3071.
    d.set_string(DICOM_tag_rescale_intercept, "-1024");
    d.set_string(DICOM_tag_rescale_slope, "1");
    d.set_short(DICOM_tag_samples_per_pixel, static_cast<uint16_t>(1));
    d.set_short(DICOM_tag_rows, static_cast<uint16_t>(512));
    d.set_short(DICOM_tag_columns, static_cast<uint16_t>(512));
    d.set_short(DICOM_tag_bits_allocated, static_cast<uint16_t>(16));
    // Twelve of the 16 allocated bits are used. The high bit is counted from 0, so it must be 12 -
    // 1 = 11, and the mask on the pixels below keeps to the same range.
    d.set_short(DICOM_tag_bits_stored, static_cast<uint16_t>(12));
    d.set_short(DICOM_tag_high_bit, static_cast<uint16_t>(11));
    d.set_short(DICOM_tag_pixel_representation, static_cast<uint16_t>(0));
    // Vendor-style private data: a block of texts and a binary value.
    d.set_string(dicom_string_tag_class(0x0029, 0x0010), "BENCH PRIVATE");
    // Writes 48 texts, elements 0x1010 to 0x103F. They lie in the block 0x1000 to 0x10FF, which
    // the creator name in element 0x0010 reserves.
    for (uint16_t e = 0x1010; e < 0x1040; ++e) d.set_string(dicom_string_tag_class(0x0029, e), "private value text");
    dicom_char_array_class blob(1500);
    // The cast keeps the low 8 bits, so the bytes count from 0 to 255 and start again.
    for (uint32_t i = 0; i < blob.length(); ++i) blob[i] = static_cast<unsigned char>(i);
    d.set_char_array(dicom_tag_class(0x0029, 0x1100), blob, DICOM_VR_OB);
    // The sequence and its items take over the byte order and VR type of the data set that will
    // hold them.
    dicom_sq_class sq(d.get_byte_order(), d.get_vr_type());
    for (int i = 0; i < 3; ++i) {
        dicom_sq_item_class item(d.get_byte_order(), d.get_vr_type());
        item.set_uid(DICOM_tag_referenced_sop_class_uid, k_ct);
        item.set_uid(DICOM_tag_referenced_sop_instance_uid, ("1.2.124.806417.99.5." + std::to_string(i)).c_str());
        sq.add(item);
    }
    // Set once the three items have been added, so the data set receives the complete sequence.
    d.set_sq(DICOM_tag_referenced_image_sequence, sq);
    const uint32_t bytes = 512 * 512 * 2;
    auto* pixels = static_cast<uint16_t*>(std::malloc(bytes));
    // Gives a pattern that differs from file to file and stays within 12 bits: i = 400 with n = 0
    // gives 5200 & 0x0FFF = 1104.
    for (uint32_t i = 0; i < bytes / 2; ++i) pixels[i] = static_cast<uint16_t>((i * 13 + n) & 0x0FFF);
    d.set_native_pixel_data(pixels, bytes, bytes);
}

// The static is built on the first call, and later calls return the same files. The benchmarks
// call this before their timed loops, so writing the files is not measured, and whichever runs
// first pays for it.
const folder& ct_folder() {
    static folder f = [] {
        folder made;
        const char* count_text = std::getenv("RQ_BENCH_DICOM_FILES");
        // Unset means 100 files. Text that does not start with a number gives 0 and thus an empty
        // list.
        const int count = count_text ? std::atoi(count_text) : 100;
        // A folder of this run's own, so that runs side by side do not share it.
        char folder_template[] = "/tmp/rq_bench_dicom_read.XXXXXX";
        // mkdtemp writes the final name over the X characters, which is why the template is an
        // array and not a pointer to a literal.
        if (!mkdtemp(folder_template)) std::abort();
        made.path = folder_template;
        rq_bench_remove_at_exit(made.path);
        norva_log_set_level(NORVA_LOG_ERROR);
        for (int n = 0; n < count; ++n) {
            // The byte order and VR type here must agree with the transfer syntax given to the
            // writer below, since a reader decodes the data set by that syntax.
            auto* image = new dicom_image_class(DICOM_LITTLE_ENDIAN, DICOM_EXPLICIT_VR);
            fill_ct(*image, n);
            dtk_ddo_class ddo(image, k_explicit_little, 1);
            ddo.set_sop_class_uid(k_ct);
            ddo.set_sop_instance_uid(("1.2.124.806417.99.1." + std::to_string(n)).c_str());
            char name[32];
            // Four padded digits keep the names in slice order when sorted: n = 7 gives
            // ct0007.dcm.
            std::snprintf(name, sizeof name, "/ct%04d.dcm", n);
            const std::string path = made.path + name;
            if (ddo.write(path.c_str()) != DTK_OK) std::abort();
            made.files.push_back(path);
        }
        return made;
    }();
    return f;
}

void BM_ReadSmartHeaders(benchmark::State& state) {
    const folder& f = ct_folder();
    int64_t files = 0;
    // Created after ct_folder has returned, so that the writing of the files on a first call comes
    // before it.
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        for (const std::string& path : f.files) {
            // A new object for each file, so that its construction and destruction count as part
            // of a read, as they do in the dcmtk run.
            dtk_ddo_class ddo;
            if (ddo.read_smart(path.c_str()) != DTK_OK) state.SkipWithError("read_smart failed");
            norva_string_class name;
            int16_t rows = 0;
            // Patient name and rows are fetched after each read, the same two values as in the
            // dcmtk run, so that both sides also pay for a lookup.
            ddo.get_string(0x00100010, name);
            ddo.get_short(0x00280010, rows);
            benchmark::DoNotOptimize(rows);
            ++files;
        }
    }
    state.SetItemsProcessed(files);
}
// Real time is used for the rates because waiting for the disk does not show in CPU time.
BENCHMARK(BM_ReadSmartHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadWholeFiles(benchmark::State& state) {
    const folder& f = ct_folder();
    int64_t files = 0, bytes = 0;
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        for (const std::string& path : f.files) {
            dtk_ddo_class ddo;
            if (ddo.read(path.c_str()) != DTK_OK) state.SkipWithError("read failed");
            // Adds the length the data object reports, not the size of the file on disk.
            bytes += ddo.get_data_object()->get_length();
            ++files;
        }
    }
    state.SetItemsProcessed(files);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadWholeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The in-process peers of the two reads: dcmtk's file format over the same
// files, long values left in the file (as dcmdump -M) or all loaded.
void BM_DcmtkFileFormat(benchmark::State& state) {
    const folder& f = ct_folder();
    // The benchmark is registered with arguments 0 and 1: 0 leaves long values in the file, 1
    // loads them all.
    const bool whole = state.range(0) != 0;
    // Silences dcmtk's own messages below fatal, so that logging does not enter the time.
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int64_t files = 0;
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        for (const std::string& path : f.files) {
            DcmFileFormat file;
            // The last argument is the longest value loaded at once; longer ones stay in the file
            // until asked for. EXS_Unknown lets dcmtk find the transfer syntax by itself.
            if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, whole ? DCM_MaxReadLength : 4096).bad())
                state.SkipWithError("loadFile failed");
            // Brings in the values that loadFile left behind, above all the 524288 bytes of pixel
            // data in each file.
            if (whole) file.loadAllDataIntoMemory();
            OFString name;
            Uint16 rows = 0;
            file.getDataset()->findAndGetOFString(DCM_PatientName, name);
            file.getDataset()->findAndGetUint16(DCM_Rows, rows);
            benchmark::DoNotOptimize(rows);
            ++files;
        }
    }
    state.SetItemsProcessed(files);
}
BENCHMARK(BM_DcmtkFileFormat)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// dcmdump over the same folder in one process, without loading long values.
void BM_DcmdumpHeaders(benchmark::State& state) {
    const folder& f = ct_folder();
    // The shell's command -v exits with a nonzero status when the program is not on the path, and
    // the benchmark is then skipped instead of timing a failing command.
    if (std::system("command -v dcmdump >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcmdump is not installed");
        return;
    }
    // The +sd option makes dcmdump go through the folder itself, so the cost of starting one
    // process is spread over all the files. The listing is still formatted, then thrown away.
    const std::string command = "dcmdump -q -M +sd " + f.path + " > /dev/null";
    int64_t files = 0;
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("dcmdump failed");
        // One command reads the whole folder, so each pass counts as many items as there are
        // files.
        files += static_cast<int64_t>(f.files.size());
    }
    state.SetItemsProcessed(files);
}
BENCHMARK(BM_DcmdumpHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();

// dcmdump reading whole files (pixel data loaded), for the full reads.
void BM_DcmdumpWholeFiles(benchmark::State& state) {
    const folder& f = ct_folder();
    if (std::system("command -v dcmdump >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcmdump is not installed");
        return;
    }
    // Differs from the header run in +M alone, which makes dcmdump load long values into memory.
    const std::string command = "dcmdump -q +M +sd " + f.path + " > /dev/null";
    int64_t files = 0;
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("dcmdump failed");
        files += static_cast<int64_t>(f.files.size());
    }
    state.SetItemsProcessed(files);
}
BENCHMARK(BM_DcmdumpWholeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
