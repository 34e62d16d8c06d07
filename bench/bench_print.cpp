// Printing's costs: a 2 x 2 page of four 512 x 512 pictures through the
// component's page path (each cut to its roam rectangle and turned, then
// the PDF written whole and renamed) next to cairo drawing the same four
// ready bitmaps to a PDF surface; and 500 layout elements built and written
// next to appending their attributes' finished texts. The fetch of the
// pictures is the thumbnails' (bench_thumbnail).
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "reports/export/print_component.h"
#include "reports/export/print_layout_xml.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int side = 512;

// Grey pictures packed as 0x00RRGGBB, the layout that cairo's RGB24 format reads. For k = 1 and i
// = 40 the value is (280 + 31) & 0xFF = 55, or 0x37, and the pixel is 0x00373737. The k term
// shifts the pattern, so the four differ.
std::vector<print_picture> four_pictures() {
    std::vector<print_picture> out(4);
    for (int k = 0; k < 4; ++k) {
        out[k].width = out[k].height = side;
        out[k].pixels.resize(side * side);
        for (int i = 0; i < side * side; ++i) {
            const uint32_t v = static_cast<uint32_t>((i * 7 + k * 31) & 0xFF);
            out[k].pixels[i] = (v << 16) | (v << 8) | v;
        }
    }
    return out;
}

void page_through_component(benchmark::State& state) {
    rq_temp_dir dir;
    const std::string path = dir.file("page.pdf");
    // Made once and only read by the loop, so every iteration cuts from the same pixels.
    const std::vector<print_picture> whole = four_pictures();
    print_layout_entry entry;
    entry.sop_instance_uid = "1";
    entry.has_roam = true;
    entry.roam_x = entry.roam_y = side / 2;
    entry.roam_width = entry.roam_height = side;
    for (auto _ : state) {
        // Starts empty in each iteration, so the allocation of the cut pictures is timed with the
        // cutting.
        std::vector<print_picture> cut(4);
        for (int k = 0; k < 4; ++k) print_cut_and_turn(whole[k], entry, cut[k]);
        if (print_write_pdf(path, 2, 2, cut) != 0) state.SkipWithError("the page was not written");
    }
}
BENCHMARK(page_through_component)->Unit(benchmark::kMillisecond);

void page_by_cairo_alone(benchmark::State& state) {
    rq_temp_dir dir;
    const std::string path = dir.file("cairo.pdf");
    const std::vector<print_picture> whole = four_pictures();
    for (auto _ : state) {
        // The size is in points of 1/72 inch: 210 x 297 mm, an A4 page.
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595.276, 841.89);
        cairo_t* cr = cairo_create(surface);
        for (int k = 0; k < 4; ++k) {
            // cairo draws from these pixels without copying them, so whole must outlive the image
            // surface. The cast is there only because the call takes a non-const pointer. The last
            // argument is the row length in bytes, 512 x 4 = 2048.
            cairo_surface_t* image = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(whole[k].pixels.data())), CAIRO_FORMAT_RGB24,
                side, side, side * 4);
            // Saved and restored around each picture, or the shifts and scales would add up from
            // one to the next.
            cairo_save(cr);
            // Shifted before scaling, so the offsets are in full points. Picture 3 starts at (36 +
            // 265, 36 + 385) = (301, 421) and, halved to 256 points, ends at (557, 677), inside
            // the page.
            cairo_translate(cr, 36 + (k % 2) * 265, 36 + (k / 2) * 385);
            cairo_scale(cr, 0.5, 0.5);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(image);
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        // Finishing writes out the rest of the PDF, so the file's output falls inside the timed
        // iteration.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(page_by_cairo_alone)->Unit(benchmark::kMillisecond);

// Both element benchmarks fill their elements here, which gives them the same texts to write. Only
// the instance UID and the frame number, which runs 0, 1, 2, change with i.
void fill(controller_xml_print_image_element_class& e, int i) {
    e.sop_instance_uid = "1.2.840.113619.2.55.3.604688119.969.1234567890." + std::to_string(i);
    e.series_uid = "1.2.840.113619.2.55.3.604688119.969.1234567890";
    e.frame_number = i % 3;
    e.window_center = "40";
    e.window_width = "400";
    e.roam_x = "256";
    e.roam_y = "256";
    e.roam_width = "512";
    e.roam_height = "512";
    e.image_width = "512";
    e.image_height = "512";
    e.image_type = "NORMAL";
    e.pixel_spacing_x = e.pixel_spacing_y = "0.488281";
    e.auto_rotated = "T";
}

void elements_built_and_written(benchmark::State& state) {
    for (auto _ : state) {
        // A new job text for each iteration, so its growth from empty is timed, here and in the
        // reference below.
        norva_string_class job;
        for (int i = 0; i < 500; ++i) {
            controller_xml_print_image_element_class e;
            fill(e, i);
            job += "<ROOT>";
            job += e.create_xml();
            job += "</ROOT>";
        }
        benchmark::DoNotOptimize(job.text());
    }
}
BENCHMARK(elements_built_and_written)->Unit(benchmark::kMicrosecond);

// The same bytes appended from the attributes' finished texts: no element
// objects, no escaping.
void finished_texts_appended(benchmark::State& state) {
    // The texts are taken apart before the loop, which leaves only the appending to be timed.
    std::vector<std::vector<std::pair<std::string, std::string>>> elements;
    for (int i = 0; i < 500; ++i) {
        controller_xml_print_image_element_class e;
        fill(e, i);
        const std::string text = e.create_xml().text();
        std::vector<std::pair<std::string, std::string>> pairs;
        // From <IMAGE_ELEMENT A="x" B="y"/> this takes the pairs A, x and B, y. The search goes on
        // after each closing quote, so a space inside a value does not start a new pair, and the
        // loop ends when no space is left.
        for (size_t at = text.find(' '); at != std::string::npos && at < text.size(); at = text.find(' ', at)) {
            const size_t eq = text.find("=\"", at);
            if (eq == std::string::npos) break;
            const size_t close = text.find('"', eq + 2);
            // The value is kept as it was written, with any escapes in it, so it can be appended
            // again unchanged.
            pairs.emplace_back(text.substr(at + 1, eq - at - 1), text.substr(eq + 2, close - eq - 2));
            at = close + 1;
        }
        elements.push_back(std::move(pairs));
    }
    for (auto _ : state) {
        norva_string_class job;
        for (const auto& pairs : elements) {
            job += "<ROOT><IMAGE_ELEMENT";
            for (const auto& p : pairs) {
                job += ' ';
                job += p.first;
                job += "=\"";
                job += p.second;
                job += '"';
            }
            job += "/></ROOT>";
        }
        benchmark::DoNotOptimize(job.text());
    }
}
BENCHMARK(finished_texts_appended)->Unit(benchmark::kMicrosecond);

}  // namespace
