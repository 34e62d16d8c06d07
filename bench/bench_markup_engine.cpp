// The markup engine's hot paths on a headless cell showing a 512 x 512 CT
// frame at its stored size: a rectangle drag motion with its statistics
// beside the rectangle statistics alone on the same rectangles (the motion
// should stay within 1.5 times), and the handle hit test over 200 calipers
// beside a plain nearest-point loop over the same 400 points (within 3
// times). The drag's paint is left to the next paint message, as the
// engine leaves it; the hit test is its search, without the pointer's warp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/norva_log.h"
#include "bench/support/bench_markup_cell.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/roi_statistics.h"
#include "tools/markup/display_markup.h"

namespace {

const int32_t k_side = bench_markup_cell::side;

struct scene : bench_markup_cell {
    scene() : bench_markup_cell("markup bench") {}
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// The drag's end points: two 200 x 200 rectangles from (100, 100).
const int32_t k_ends[2][2] = {{300, 300}, {301, 299}};

void BM_RectangleDragMotionWithStatistics(benchmark::State& state) {
    scene& s = the_scene();
    s.bind();
    s.engine->perform_rectangle_select(0, 100, 100, s.cell, 0, nullptr, 1.0f, 0);
    // The first click asked for no data; the drag measures on the frame.
    s.engine->presentation_copy = s.record;
    s.engine->pixel_layout = s.layout;
    s.engine->pixel_data = s.buffer;
    int i = 0;
    for (auto _ : state) {
        const int32_t* e = k_ends[i++ & 1];
        if (s.engine->perform_rectangle_motion(0, e[0], e[1], s.cell, 1) != 0) state.SkipWithError("motion failed");
    }
    s.engine->cancel_drawing();
}
BENCHMARK(BM_RectangleDragMotionWithStatistics);

void BM_RectangleStatisticsAlone(benchmark::State& state) {
    scene& s = the_scene();
    int i = 0;
    for (auto _ : state) {
        const int32_t* e = k_ends[i++ & 1];
        rectangle_roi_info_class roi(0.5f, 0.5f);
        roi.set_corners(100, 100, static_cast<float>(e[0]), static_cast<float>(e[1]), 0);
        roi.calculate_rectangle_roi(1, s.record.get(), s.layout.get(), s.buffer.get(), 0);
        benchmark::DoNotOptimize(roi.average);
    }
}
BENCHMARK(BM_RectangleStatisticsAlone);

// 200 calipers spread over the image.
void fill_calipers(scene& s) {
    norva_ref_ptr<caption_class> list(new caption_class);
    for (int32_t i = 0; i < 200; ++i) {
        norva_ref_ptr<caption_caliper_class> c(new caption_caliper_class);
        c->set_points(static_cast<float>((i * 37) % 500), static_cast<float>((i * 91) % 500),
                      static_cast<float>((i * 53) % 500), static_cast<float>((i * 29) % 500));
        list->add_a_caption(c, -1);
    }
    s.image->set_markup_list(list);
}

void BM_HitTestOver200Captions(benchmark::State& state) {
    scene& s = the_scene();
    fill_calipers(s);
    caption_class& list = *s.image->get_markup_list();
    const norva_string_class anyone("");
    int32_t x = 0;
    for (auto _ : state) {
        int32_t handle = 0, caption = 0;
        caption_point_f at{0, 0};
        display_markup_class::find_closest_handle("bench", list, x % k_side, (x * 7) % k_side, 0, anyone, caption,
                                                  handle, at);
        benchmark::DoNotOptimize(caption);
        ++x;
    }
}
BENCHMARK(BM_HitTestOver200Captions);

void BM_PlainNearestPointLoop(benchmark::State& state) {
    scene& s = the_scene();
    fill_calipers(s);
    std::vector<caption_point_f> points;
    for (const caption_entry& e : s.image->get_markup_list()->entries) {
        auto& c = static_cast<caption_caliper_class&>(*e.item);
        for (int32_t k = 0; k < 2; ++k) {
            caption_point_f p{0, 0};
            c.get_point(k, p.x, p.y);
            points.push_back(p);
        }
    }
    int32_t x = 0;
    for (auto _ : state) {
        const float mx = static_cast<float>(x % k_side), my = static_cast<float>((x * 7) % k_side);
        float best = 9999999.0f;
        size_t at = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const float dx = points[i].x - mx, dy = points[i].y - my;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < best) best = d, at = i;
        }
        benchmark::DoNotOptimize(at);
        ++x;
    }
}
BENCHMARK(BM_PlainNearestPointLoop);

}  // namespace
