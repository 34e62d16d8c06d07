// A 1024 x 1024 24-bit bitmap imported into a Part 10 file: the picture
// import's reader (headers checked, rows turned top-down and BGR to RGB)
// and the station's writer of new images, next to dcmtk's img2dcm library
// in process (the bitmap source, the Secondary Capture output, the file
// saved in implicit VR little endian), each from the file each time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/libi2d/i2d.h>
#include <dcmtk/dcmdata/libi2d/i2dbmps.h>
#include <dcmtk/dcmdata/libi2d/i2dplsc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "archive/dcm_manager.h"
#include "bench/support/bench_temp_folder.h"
#include "reports/export/import_image_dialog.h"

namespace {

const int k_side = 1024;

// The bitmap, written once: bottom-up, a pattern in each channel.
const std::string& bitmap_file() {
    static const std::string path = [] {
        const std::string p = "/tmp/bench_import." + std::to_string(::getpid()) + ".bmp";
        const uint32_t stride = k_side * 3, bytes = stride * k_side;
        std::string s(54, '\0');
        auto put = [&s](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
        };
        s[0] = 'B';
        s[1] = 'M';
        put(2, 54 + bytes, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, k_side, 4);
        put(22, k_side, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(34, bytes, 4);
        s.reserve(54 + bytes);
        for (int y = 0; y < k_side; ++y)
            for (int x = 0; x < k_side; ++x) {
                s += static_cast<char>(x & 0xff);
                s += static_cast<char>(y & 0xff);
                s += static_cast<char>((x + y) & 0xff);
            }
        std::ofstream(p, std::ios::binary) << s;
        // Not through bitmap_file(): at exit its string is gone before the handler runs.
        rq_bench_remove_at_exit(p);
        return p;
    }();
    return path;
}

void BM_import_bitmap(benchmark::State& state) {
    const std::string out = bitmap_file() + ".station.dcm";
    for (auto _ : state) {
        import_image_dialog_class tool;
        tool.m_file_name = bitmap_file().c_str();
        dcm_manager writer;
        if (tool.convert_bmp_to_pixel_data() != 0) {
            state.SkipWithError("the station's bitmap reader failed");
            break;
        }
        if (writer.write_new_image(out.c_str(), tool.m_pixel_data, 1, 2, tool.m_columns, tool.m_rows, 8, 8, 7, 3, 0,
                                   "RGB", "1.2.7410.1.2", "Visible light images", "1.2.7410.1.2.1",
                                   "1.2.840.10008.5.1.4.1.1.7", "DERIVED\\SECONDARY", "OT", "1.2.7410.1", "20240101",
                                   "120000", "ACC", "", "BENCH^IMPORT", "BENCH", "", "") != 0) {
            state.SkipWithError("the station's writer failed");
            break;
        }
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_import_bitmap)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_import_bitmap_img2dcm(benchmark::State& state) {
    const std::string out = bitmap_file() + ".img2dcm.dcm";
    for (auto _ : state) {
        Image2Dcm converter;
        I2DBmpSource source;
        I2DOutputPlugSC plug;
        source.setImageFile(bitmap_file().c_str());
        converter.setValidityChecking(OFFalse);
        DcmDataset* dataset = nullptr;
        E_TransferSyntax syntax = EXS_Unknown;
        if (converter.convertFirstFrame(&source, &plug, 1, dataset, syntax).bad() || !dataset) {
            state.SkipWithError("img2dcm's conversion failed");
            break;
        }
        DcmFileFormat file(dataset);
        delete dataset;
        if (file.saveFile(out.c_str(), EXS_LittleEndianImplicit).bad()) {
            state.SkipWithError("img2dcm's file was not written");
            break;
        }
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_import_bitmap_img2dcm)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
