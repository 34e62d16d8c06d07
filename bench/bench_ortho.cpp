// The template tool's drawing: redraw_overlay of five implants (a 100 mm
// square and a stem of 64 points each, labelled) on a headless 1024 x 1024
// cell, painted at once, against cairo painting the same frame and
// stroking the same polylines (the target: within 2 times); and one step
// of a translating drag through the mode against redraw_overlay alone
// (within 1.2 times).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "fuzz/markup_modes_scene.h"
#include "port/components/components.h"
#include "tools/ortho/ortho_template.h"

namespace {

constexpr int32_t k_side = 1024;
constexpr int k_implants = 5;

// A square and a stem: 4000 plotter units are 100 mm.
std::string stem_template() {
    std::string text = "IN;SP4;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU2000,0;PD";
    for (int i = 1; i <= 64; ++i) {
        const double t = i / 64.0;
        const int x = static_cast<int>(2000 + 1200 * std::sin(t * 3.14159));
        const int y = static_cast<int>(-6000 * t);
        text += std::to_string(x) + "," + std::to_string(y) + (i < 64 ? "," : ";");
    }
    return text;
}

struct ortho_scene {
    ortho_scene() : scene(k_side, k_side) {
        if (scene.made != 0 || make_ortho_template_dialog(port::afx::CWnd::FromHandle(scene.parent)) != 0) return;
        controller_mode_skeleton_class* d = nullptr;
        the_controller_mode_map()->get_controller_mode_dialog(ORTHO_TEMPLATE_FEATURE, 1, d);
        tool = dynamic_cast<ortho_template_class*>(d);
        cell = scene.cells[0];
        cell->get_associated_image(image);
        canvas = cell->canvas_of();
        const std::string text = stem_template();
        hpgl = new norva_hpgl_class();
        hpgl->process_string(text.c_str(), static_cast<int32_t>(text.size()));
        for (int k = 0; k < k_implants; ++k) {
            ortho_overlay_ref o(new orthopedic_vector_overlay_class());
            o->set_pixel_spacing(0.5, 0.5);
            o->set_hpgl(hpgl.get());
            o->set_layer(4, 1);
            o->set_position(200 + 150 * k, 300 + 80 * k);
            o->set_rotation(0.3 * k);
            image->get_implant_overlays().push_back(o);
        }
    }
    ~ortho_scene() {
        if (image) image->get_implant_overlays().clear();
    }

    markup_modes_scene scene;
    ortho_template_class* tool = nullptr;
    widget_image_ref cell;
    image_tree_ref image;
    NTnorvaImageCanvas* canvas = nullptr;
    norva_ref_ptr<norva_hpgl_class> hpgl;
};

// The implant manager's stand-in, registered once for the program.
void register_once() {
    static const bool registered = [] {
        norva_log_set_level(NORVA_LOG_AUDIT);
        norva_log_set_file_name("/dev/null");
        port::components::register_components();
        return true;
    }();
    (void)registered;
}

void BM_OrthoRedrawOverlay(benchmark::State& state) {
    register_once();
    // A station of its own, gone with its dialogs at the end.
    ortho_scene s;
    if (!s.tool) {
        state.SkipWithError("no template tool");
        return;
    }
    for (auto _ : state)
        if (s.tool->redraw_overlay(*s.image, s.canvas) != 0) state.SkipWithError("redraw failed");
}
BENCHMARK(BM_OrthoRedrawOverlay)->Unit(benchmark::kMicrosecond);

void BM_OrthoCairoStrokes(benchmark::State& state) {
    register_once();
    // A station of its own, gone with its dialogs at the end.
    ortho_scene s;
    if (!s.tool) {
        state.SkipWithError("no template tool");
        return;
    }
    // The implants' polylines in canvas pixels, as the overlay places them.
    std::vector<std::vector<std::pair<double, double>>> lines;
    for (const ortho_overlay_ref& o : s.image->get_implant_overlays()) {
        o->update_transform();
        const norva_list_class& strokes = s.hpgl->get_pen(4);
        for (norva_listable_class* node = strokes.first(); node && node != strokes.sentinel(); node = node->next()) {
            const hpgl_polyline_class* line = norva_ref_list_element<hpgl_polyline_class>(node);
            std::vector<std::pair<double, double>> points;
            for (const hpgl_point& p : line->points) {
                double x = 0, y = 0;
                o->transform.transform_point(p.x, p.y, x, y);
                points.emplace_back(x, y);
            }
            lines.push_back(points);
        }
    }
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, k_side, k_side);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, k_side, k_side);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, frame, 0, 0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 0);
        cairo_set_line_width(cr, 1);
        for (const auto& line : lines) {
            cairo_move_to(cr, line[0].first, line[0].second);
            for (size_t i = 1; i < line.size(); ++i) cairo_line_to(cr, line[i].first, line[i].second);
        }
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_surface_destroy(target);
    cairo_surface_destroy(frame);
}
BENCHMARK(BM_OrthoCairoStrokes)->Unit(benchmark::kMicrosecond);

void BM_OrthoTranslateDragStep(benchmark::State& state) {
    register_once();
    // A station of its own, gone with its dialogs at the end.
    ortho_scene s;
    if (!s.tool) {
        state.SkipWithError("no template tool");
        return;
    }
    ortho_template_class& t = *s.tool;
    const int32_t uid = s.cell->get_uid();
    t.current_widget = uid;
    t.manipulation_mode = ORTHO_TRANSLATE;
    t.selected_implants.assign(1, s.image->get_implant_overlays().front());
    t.left_button_down = 1;
    t.last_mouse_x = t.last_mouse_y = 500;
    double x0 = 0, y0 = 0;
    t.selected_implants.front()->get_position(x0, y0);
    int32_t step = 0;
    for (auto _ : state) {
        // Back and forth by a pixel: the implant stays about its place.
        const int32_t x = 500 + (step++ & 1);
        t.image_mouse_move(x, 500, uid);
    }
    double x1 = 0, y1 = 0;
    t.selected_implants.front()->get_position(x1, y1);
    if (std::fabs(x1 - x0) > 1.0 || y1 != y0) state.SkipWithError("the drag did not move the implant by the steps");
    t.left_button_down = 0;
    t.selected_implants.clear();
}
BENCHMARK(BM_OrthoTranslateDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
