// A 512 x 512 12-bit CT exported as JPEG at quality 90: the export's road
// (the image server's fetch, rendered off-screen at 512 x 512 at its window
// through the grey palette, the picture handed to the JPEG tools component,
// which encodes and writes the file), next to dcmtk's dcmj2pnm +oj in
// process (DicomImage from the file, the same window, the JPEG plug-in
// writing the file).
#include <benchmark/benchmark.h>

#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/dipijpeg.h>

#include <cstdio>
#include <string>

#include "imaging/server/ip_image_server.h"
#include "port/com/picture.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "reports/output/image_thumbnail.h"
#include "reports/output/jpeg_tools.h"
#include "study/image_tree.h"
#include "study/patient_tree.h"
#include "study/series_tree.h"
#include "study/shared_info.h"
#include "study/study_seams.h"
#include "study/study_tree.h"
#include "tests/display/support/pixel_road.h"

using namespace port::win;

namespace {

namespace wk = qdz_well_known;

// Exports one CT slice as JPEG again and again, by the station's own classes and by dcmtk, from
// the same native file and at the same quality. A fixture built once holds the image server, the
// JPEG tools and a patient, study and series tree; the host below is how the study code reaches
// that server. Each station pass hangs a new image node in the series, renders it to a bitmap,
// wraps that as a picture, has it written and takes the node out again.
struct server_host : study_presentation_host {
    ip_image_server_class* server = nullptr;
    query_image_parameters_class* get_query_image_parameters() override { return nullptr; }
    ip_image_server_class* get_image_server() override { return server; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return 0; }
};

// The study services keep a bare pointer to the host member, and the host one to the server, so
// the fixture has to stay at one address for as long as images are fetched. The host gets its
// server before it is published.
struct fixture {
    rq_pixel_road::files files{"", true};
    rq_temp_dir root;
    ip_image_server_class server{45000000, 50, 0, 1, 1, 2, 2};
    server_host host;
    jpeg_tools_class tools;
    bool ok = false;
    patient_tree_ref patient;
    study_tree_ref study;
    series_tree_ref series;

    fixture() {
        host.server = &server;
        study_get_services().presentation = &host;
        qdz_object_class patient_row, study_row, series_row;
        series_row.set_attribute(wk::series.modality, "CT");
        patient = new patient_tree_class(patient_row);
        study = new study_tree_class(study_row);
        series = new series_tree_class(series_row);
        patient->add_study_to_head(study);
        study->add_series_to_tail(series);
        port::components::register_components();
        port::set_root_folder(root.path());
        // The folder c/bench under the root is where the export's C:\bench path is meant to land.
        // The checks run left to right and stop at the first failure, so the JPEG tools are
        // created only once the files and the folder exist.
        ok = files.ok && rq_run("mkdir -p '" + root.path() + "/c/bench'") == 0 && tools.create() == 0;
    }
    // A fresh image node each time: nothing of an earlier fetch is kept.
    image_tree_ref image(int32_t object_ref) {
        qdz_object_class row;
        row.set_attribute(wk::object.sop_class_uid, "1.2.840.10008.5.1.4.1.1.2");
        row.set_attribute(wk::object.object_ref, static_cast<long>(object_ref));
        image_tree_ref i(new image_tree_class(row));
        series->add_child_to_tail(i);
        i->get_shared_info()->set_paths(files.native.c_str(), files.native.c_str(), 0);
        return i;
    }
};

// Built on first use and then shared by both benchmarks, which keeps the setup out of the timed
// loops.
fixture& shared() {
    static fixture f;
    return f;
}

void BM_jpeg_export(benchmark::State& state) {
    fixture& f = shared();
    if (!f.ok) return state.SkipWithError("dcmtk tools or the JPEG tools missing");
    int32_t object_ref = 1;
    for (auto _ : state) {
        // A new reference number for each pass gives every node its own identity, though all of
        // them point to the same file.
        image_tree_ref image = f.image(object_ref++);
        HBITMAP bitmap;
        HPALETTE palette;
        norva_ref_ptr<pixel_info_class> layout;
        int32_t size[2];
        BITMAPINFOHEADER* header = nullptr;
        void* bits = nullptr;
        int32_t bytes = 0;
        if (bitmap_from_image_tree(image, 512, 512, bitmap, palette, layout, size, header, bits, bytes, 0) != 0 ||
            !bitmap)
            return state.SkipWithError("no 512 x 512 rendering");
        port::com::ref<port::com::dispatch> picture = port::com::make_picture(bitmap, palette, false);
        if (!f.tools.write_jpeg("C:\\bench\\export.jpg", picture.get(), 90))
            return state.SkipWithError("the JPEG tools wrote nothing");
        // Assigning an empty reference lets go of the picture while its bitmap and palette still
        // exist; the two handles are deleted here by the loop, after their last user.
        picture = port::com::ref<port::com::dispatch>();
        DeleteObject(bitmap);
        DeleteObject(palette);
        // Without this the series would grow by one node per pass, and later passes would run on a
        // longer list than earlier ones.
        f.series->remove_image(image);
    }
}
// CPU time is taken for the whole process, so work done on other threads counts as well.
BENCHMARK(BM_jpeg_export)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_jpeg_export_dcmtk(benchmark::State& state) {
    fixture& f = shared();
    if (!f.ok) return state.SkipWithError("dcmtk tools or the JPEG tools missing");
    const std::string out = f.root.path() + "/c/bench/dcmtk.jpg";
    for (auto _ : state) {
        DicomImage image(f.files.native.c_str());
        // Centre 40 and width 400 span the values from -160 to 240.
        if (image.getStatus() != EIS_Normal || !image.setWindow(40, 400))
            return state.SkipWithError("dcmtk cannot read");
        DiJPEGPlugin plugin;
        plugin.setQuality(90);
        FILE* file = std::fopen(out.c_str(), "wb");
        // A file that could not be opened counts as nothing written, so both failures end in the
        // one check below, after the file has been closed.
        const int written = file ? image.writePluginFormat(&plugin, file) : 0;
        if (file) std::fclose(file);
        if (!written) return state.SkipWithError("dcmtk wrote nothing");
    }
}
BENCHMARK(BM_jpeg_export_dcmtk)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
