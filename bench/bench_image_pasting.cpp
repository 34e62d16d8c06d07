// The image pasting of 20 fetched 512 x 512 frames of 16 bits, each 16 mm
// (32 rows at 0.5 mm) below the one before: the mode's pasting (the
// builder made from its parameters and frame buffers, the composite
// pasted and copied into the window's own block) against the builder's
// pasting of the same buffers alone (aim: within 1.2x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "shell/seam/display_station.h"
#include "tools/dialogs/image_pasting_dialog.h"

namespace {

const int32_t k_side = 512, k_frames = 20;

struct fetched_frames {
    image_pasting_parameters parameters;
    locked_ref_ptr_array buffers{5};

    fetched_frames() {
        // A screen too tall for the painted height to reach.
        get_display_station().set_screens({{0, 0, 1280, INT32_MAX}});
        image_pasting_parameters& p = parameters;
        p.pixel_type = 1;
        p.rows = p.columns = k_side;
        p.row_spacing = p.column_spacing = 0.5;
        for (int32_t k = 0; k < k_frames; ++k) {
            p.row_shifts.push_back(k ? 16.0 : 0.0);
            p.column_shifts.push_back(0.0);
            p.shift_index.push_back(k);
            norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
            uint16_t* out = static_cast<uint16_t*>(m->malloc(static_cast<uint32_t>(k_side * k_side * 2)));
            for (int32_t i = 0; i < k_side * k_side; ++i) out[i] = static_cast<uint16_t>((i * 7 + k * 131) & 0xFFF);
            norva_ref_ptr<base_memory_class> frame(m.get());
            p.pixel_buffers.push_back(frame);
            buffers.append(frame);
        }
        p.image_count = p.shift_count = static_cast<int16_t>(k_frames);
    }
};

fetched_frames& frames() {
    static fetched_frames f;
    return f;
}

void builder_alone(benchmark::State& state) {
    fetched_frames& f = frames();
    for (auto _ : state) {
        pasted_image_builder_class builder(f.parameters);
        if (builder.compose() != 0) state.SkipWithError("the builder refused the frames");
        benchmark::DoNotOptimize(builder.composite());
    }
}
BENCHMARK(builder_alone)->Unit(benchmark::kMillisecond);

void mode_pasting(benchmark::State& state) {
    fetched_frames& f = frames();
    image_pasting_parameters table = f.parameters;
    table.pixel_buffers.clear();
    for (auto _ : state) {
        image_pasting_mode_dialog_class_nt mode;
        mode.set_images(table, f.buffers);
        norva_ref_ptr<mmap_storage_class> pixels;
        if (mode.builder()->compose() != 0 || copy_pasted_composite(*mode.builder(), table.pixel_type, pixels) != 0)
            state.SkipWithError("the pasting failed");
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(mode_pasting)->Unit(benchmark::kMillisecond);

}  // namespace
