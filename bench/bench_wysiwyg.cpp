// The page composer's two costs. A drag's payload of a 512 x 512 12-bit CT
// (its print element and the 512 x 512 picture packed as a DIB in global
// memory) next to the picture alone (bitmap_from_image_tree); and a page of
// two dropped pictures (read from their DIBs and written as a PDF) next to
// cairo drawing the same two pictures on a PDF page by itself.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "imaging/server/ip_image_server.h"
#include "port/ole/global.h"
#include "reports/export/template_chooser_component.h"
#include "reports/export/wysiwyg_print_dialog.h"
#include "reports/output/image_thumbnail.h"
#include "study/image_tree.h"
#include "study/patient_tree.h"
#include "study/series_tree.h"
#include "study/shared_info.h"
#include "study/study_seams.h"
#include "study/study_tree.h"
#include "tests/display/support/pixel_road.h"
#include "tests/support/log_capture.h"

using namespace port::win;

namespace {

namespace wk = qdz_well_known;

// The least a presentation host can answer here: the image server is the one real service. There
// are no query parameters, the format list holds a single 0, and applying presets reports 0
// without doing anything.
struct server_host : study_presentation_host {
    ip_image_server_class* server = nullptr;
    query_image_parameters_class* get_query_image_parameters() override { return nullptr; }
    ip_image_server_class* get_image_server() override { return server; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return 0; }
};

// The log is quieted by the first member, before the files and the server are made. The trees are
// declared last and so are destroyed first, while the server and the host still exist.
struct fixture {
    bool quiet = rq_fuzz_quiet_log();
    rq_pixel_road::files files{"", true};
    ip_image_server_class server{45000000, 50, 0, 1, 1, 2, 2};
    server_host host;
    patient_tree_ref patient;
    study_tree_ref study;
    series_tree_ref series;

    fixture() {
        host.server = &server;
        // The services keep the address of the host member, so the fixture must stay in place;
        // shared() holds it in a static.
        study_get_services().presentation = &host;
        qdz_object_class patient_row, study_row, series_row;
        series_row.set_attribute(wk::series.modality, "CT");
        patient = new patient_tree_class(patient_row);
        study = new study_tree_class(study_row);
        series = new series_tree_class(series_row);
        patient->add_study_to_head(study);
        study->add_series_to_tail(series);
    }
    // Adds a CT image to the shared series, with the object reference also ending its instance
    // UID: 5 gives 1.2.3.5. Each image names the same file on disk. The caller must take the image
    // out with remove_image, or the series grows with every iteration.
    image_tree_ref image(int32_t object_ref) {
        qdz_object_class row;
        row.set_attribute(wk::object.sop_class_uid, "1.2.840.10008.5.1.4.1.1.2");
        row.set_attribute(wk::object.object_ref, static_cast<long>(object_ref));
        row.set_attribute(wk::object.sop_instance_uid, ("1.2.3." + std::to_string(object_ref)).c_str());
        image_tree_ref i(new image_tree_class(row));
        series->add_child_to_tail(i);
        i->get_shared_info()->set_paths(files.native.c_str(), files.native.c_str(), 0);
        return i;
    }
};

fixture& shared() {
    static fixture f;
    return f;
}

void BM_drag_payload(benchmark::State& state) {
    fixture& f = shared();
    // Tested before the loop because image() hands out the path of the prepared file.
    if (!f.files.ok) return state.SkipWithError("dcmtk tools missing");
    int32_t object_ref = 1;
    for (auto _ : state) {
        image_tree_ref image = f.image(object_ref++);
        wysiwyg_drag_payload payload;
        if (wysiwyg_build_drag_payload("bench", 0, image, nullptr, payload) != 0)
            return state.SkipWithError("no payload");
        benchmark::DoNotOptimize(payload.dib_block);
        // Undoes the add_child_to_tail of image(), so each iteration meets a series of the same
        // length.
        f.series->remove_image(image);
    }
}
// Process CPU time includes work done on other threads of the process, not only on the one running
// the loop.
BENCHMARK(BM_drag_payload)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_drag_picture_alone(benchmark::State& state) {
    fixture& f = shared();
    if (!f.files.ok) return state.SkipWithError("dcmtk tools missing");
    int32_t object_ref = 1;
    for (auto _ : state) {
        image_tree_ref image = f.image(object_ref++);
        HBITMAP bitmap;
        HPALETTE palette;
        norva_ref_ptr<pixel_info_class> layout;
        int32_t size[2];
        BITMAPINFOHEADER* header = nullptr;
        void* bits = nullptr;
        int32_t bytes = 0;
        // Asks for the same 512 x 512 size as the payload's picture. A result of 0 is not enough
        // by itself; the bitmap handle must be set as well.
        if (bitmap_from_image_tree(image, 512, 512, bitmap, palette, layout, size, header, bits, bytes, 1) != 0 ||
            !bitmap)
            return state.SkipWithError("no picture");
        benchmark::DoNotOptimize(bits);
        // The bitmap and the palette belong to the caller, and without these two calls each
        // iteration would leave GDI objects behind.
        DeleteObject(bitmap);
        DeleteObject(palette);
        f.series->remove_image(image);
    }
}
BENCHMARK(BM_drag_picture_alone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A grey 512 x 512 DIB as a drag carries it.
std::vector<uint8_t> grey_dib() {
    // 1064 is the 40-byte header plus 256 colour entries of 4 bytes. The pixels follow at one byte
    // each, and a 512-byte row is already a multiple of 4, so no row padding is needed.
    std::vector<uint8_t> dib(1064 + 512 * 512);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 512;
    // A positive height means the rows are stored bottom-up.
    h.biHeight = 512;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biClrUsed = 256;
    std::memcpy(dib.data(), &h, sizeof h);
    // Entry i gets i in its three colour bytes, which makes index and grey level equal; the fourth
    // byte stays 0. Entry 200, for example, starts at byte 840.
    for (int i = 0; i < 256; ++i) dib[40 + 4 * i] = dib[41 + 4 * i] = dib[42 + 4 * i] = static_cast<uint8_t>(i);
    // i >> 9 is the row number, as a row has 512 pixels. For i = 1000 this is 7000 ^ 1 = 7001,
    // stored as 89. BM_page_pdf_cairo_alone uses the same formula, so keep the two alike.
    for (size_t i = 0; i < 512u * 512u; ++i) dib[1064 + i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    return dib;
}

void BM_page_pdf(benchmark::State& state) {
    rq_temp_dir dir;
    const std::vector<uint8_t> dib = grey_dib();
    for (auto _ : state) {
        // New pictures in each iteration, so reading the DIBs is timed along with the PDF;
        // building the DIB itself is not.
        std::vector<print_picture> pictures(2);
        for (print_picture& p : pictures)
            if (chooser_picture_from_dib("bench", dib.data(), dib.size(), p) != 0)
                return state.SkipWithError("the DIB was refused");
        if (print_write_pdf(dir.file("page.pdf"), 2, 1, pictures) != 0) return state.SkipWithError("no PDF");
    }
}
BENCHMARK(BM_page_pdf)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_page_pdf_cairo_alone(benchmark::State& state) {
    rq_temp_dir dir;
    std::vector<uint32_t> pixels(512 * 512);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t v = static_cast<uint8_t>((i * 7) ^ (i >> 9));
        // RGB24 takes 32 bits a pixel with the top byte unused, so a grey of 89 becomes 0x595959.
        pixels[i] = v << 16 | v << 8 | v;
    }
    const std::string path = dir.file("cairo.pdf");
    for (auto _ : state) {
        // The size is in points; 595 x 842 is an A4 page.
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
        cairo_t* cr = cairo_create(surface);
        for (int k = 0; k < 2; ++k) {
            // Cairo uses the pixels in place and does not copy them here, so the vector must
            // outlive the image surface.
            cairo_surface_t* image = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, 512, 512, 512 * 4);
            cairo_save(cr);
            // At half scale a picture is 256 points wide: the first spans 30 to 286, the second
            // 310 to 566, both within the 595 of the page.
            cairo_translate(cr, 30 + k * 280, 200);
            cairo_scale(cr, 0.5, 0.5);
            cairo_set_source_surface(cr, image, 0, 0);
            // The filter belongs to the current source pattern, so it has to be set after the
            // source is.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, 0, 0, 512, 512);
            cairo_fill(cr);
            // Drops the shift and the scale; otherwise the second picture would be placed relative
            // to the first and halved again.
            cairo_restore(cr);
            cairo_surface_destroy(image);
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        // Releasing the last reference finishes the PDF, which keeps the writing of the file
        // inside the timed loop.
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_page_pdf_cairo_alone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
