// Implant templates: reading a 1 MiB template beside a plain strtol scan of
// the same text's numbers, and laying out an implant vector item of 100,000
// points beside a plain loop of the same affine transform and rounding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "markup/captions/caption_ortho_vector.h"
#include "markup/templates/hpgl_reader.h"

namespace {

// Strokes of 20 points with coordinates of up to five digits, pens 1 to 8.
const std::string& template_text() {
    // The text is built once, on the first call, and then shared, so template_read and strtol_scan
    // go over the same bytes. The fixed seed gives the same numbers on every run of the program.
    static const std::string text = [] {
        std::string t = "IN;";
        uint32_t seed = 12345;
        auto next = [&seed] {
            // The arithmetic is unsigned, so the product wraps modulo 2^32; in a signed type the
            // overflow would be undefined.
            seed = seed * 1103515245u + 12345u;
            // The low eight bits are dropped because they repeat with short periods in a generator
            // of this kind. The remainder 0 to 39999 is then shifted to -20000 to 19999.
            return static_cast<int>((seed >> 8) % 40000) - 20000;
        };
        int pen = 1;
        // The size is tested only between strokes, so the text ends on a whole stroke and may run
        // past 1 MiB by part of one.
        while (t.size() < (1u << 20)) {
            t += "SP" + std::to_string(pen) + ";PU" + std::to_string(next()) + "," + std::to_string(next()) + ";PD";
            for (int i = 0; i < 20; ++i) t += (i ? "," : "") + std::to_string(next()) + "," + std::to_string(next());
            t += ";PU;\n";
            // Pen 8 goes back to 1, since 8 % 8 + 1 is 1.
            pen = pen % 8 + 1;
        }
        return t;
    }();
    return text;
}

void template_read(benchmark::State& state) {
    const std::string& text = template_text();
    for (auto _ : state) {
        // A new reader for each pass keeps the result of one pass out of the next; making and
        // destroying it is part of the time.
        norva_hpgl_class reader;
        benchmark::DoNotOptimize(reader.process_string(text.data(), static_cast<int32_t>(text.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(template_read)->Unit(benchmark::kMillisecond);

// Every number of the text found and converted, nothing kept.
void strtol_scan(benchmark::State& state) {
    const std::string& text = template_text();
    for (auto _ : state) {
        long sum = 0;
        const char* p = text.c_str();
        const char* end = p + text.size();
        while (p < end) {
            if ((*p >= '0' && *p <= '9') || *p == '-') {
                char* after = nullptr;
                sum += std::strtol(p, &after, 10);
                // A minus sign with no digits after it converts nothing and leaves after equal to
                // p. Stepping on by one character then keeps the loop from standing still.
                p = after > p ? after : p + 1;
            } else {
                ++p;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(strtol_scan)->Unit(benchmark::kMillisecond);

const int k_vectors = 1000;
const int k_points_per_vector = 100;

// Points lie vector after vector, so vector v starts at index v * 100, which vector_item_layout
// relies on. For v = 2 and i = 5 the point is (11, -8).
std::vector<caption_point_f> vector_points() {
    std::vector<caption_point_f> points;
    for (int v = 0; v < k_vectors; ++v)
        for (int i = 0; i < k_points_per_vector; ++i)
            points.push_back(caption_point_f{static_cast<float>(v * 3 + i), static_cast<float>(v - i * 2)});
    return points;
}

affine_matrix_class template_transform() {
    affine_matrix_class m;
    m.translate(-500, -300);
    m.rotate(0.4, m);
    m.scale(0.18, 0.18);
    m.translate(250, 260);
    return m;
}

void vector_item_layout(benchmark::State& state) {
    const std::vector<caption_point_f> points = vector_points();
    caption_ortho_vector_item_class item;
    // The points are declared before the item and so outlive it, whether or not the item keeps the
    // pointers.
    for (int v = 0; v < k_vectors; ++v) item.add_vector(k_points_per_vector, &points[v * k_points_per_vector]);
    item.set_transform(template_transform());
    const region_rect rect(1024, 1024, 0, 0);
    for (auto _ : state) {
        item.setup_object(12, 7, 1.5f, 1.5f, &rect, &rect, 1, nullptr, port::win::TEXTMETRIC{}, 0, 255, nullptr, 1,
                          1024, 1024);
        benchmark::DoNotOptimize(item.screen_points.array());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_vectors * k_points_per_vector);
}
BENCHMARK(vector_item_layout)->Unit(benchmark::kMicrosecond);

// The same full transform (template, rotation, zoom, origin) composed once
// and applied to each point, rounded half away from zero.
void plain_affine_loop(benchmark::State& state) {
    const std::vector<caption_point_f> points = vector_points();
    affine_matrix_class full;
    // The arguments 1, 1024, 1024 here, and the 1.5 and 12, 7 below, repeat what
    // vector_item_layout gives to setup_object. Composing happens before the timed loop.
    caption_rotation_transform(1, 1024, 1024).multiply(template_transform(), full);
    full.scale(1.5, 1.5);
    full.translate(12, 7);
    std::vector<port::win::POINT> out(points.size());
    for (auto _ : state) {
        for (size_t i = 0; i < points.size(); ++i) {
            const double x = points[i].x, y = points[i].y;
            // std::round takes 2.5 to 3 and -2.5 to -3; the cast alone would cut both towards
            // zero.
            out[i].x = static_cast<int32_t>(std::round(full.a * x + full.b * y + full.tx));
            out[i].y = static_cast<int32_t>(std::round(full.c * x + full.d * y + full.ty));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(points.size()));
}
BENCHMARK(plain_affine_loop)->Unit(benchmark::kMicrosecond);

}  // namespace
