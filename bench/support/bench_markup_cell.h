// The setting the markup benchmarks draw in: a headless cell showing a
// 512 x 512 CT frame (a 12-bit ramp, rescaled by -1024) at its stored size,
// and a markup engine owned by "bench".
#pragma once
#include <cstdint>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "display/canvas/canvas_resources.h"
#include "display/widgets/widget_image.h"
#include "fuzz/fuzz_window.h"
#include "tools/markup/display_markup.h"

// After construction the cell already shows the frame, while the engine has only its owner name;
// bind() must run before the engine can draw on the cell or take statistics from its pixels.
struct bench_markup_cell {
    static const int32_t side = 512;
    port::win::HWND parent;
    image_tree_ref image;
    widget_image_ref cell;
    display_markup_ref engine{new display_markup_class};
    norva_ref_ptr<presentation_lut_class> record{new presentation_lut_class(12)};
    // The byte count side * side * 2 is 524288, the same product the constructor allocates; the
    // two must stay equal if the sample size changes.
    norva_ref_ptr<pixel_info_class> layout{new pixel_info_class(side, side, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                side * side * 2, 0, 1.0, 1.0, 0, 0, 0, side, side,
                                                                1.0f, 1.0f)};
    norva_ref_ptr<base_memory_class> buffer;

    explicit bench_markup_cell(const char* window_class) {
        norva_log_set_level(NORVA_LOG_AUDIT);
        norva_log_set_file_name("/dev/null");
        parent = rq_fuzz_headless_window(window_class, side, side);
        set_shared_canvas_resources(new canvas_resources_class);
        qdz_object_class row;
        image = new image_tree_class(row);
        image->add_displayable(new displayable_image_class(0));
        // Image, canvas and engine are all given this one record, so the intercept is set before
        // the first of them receives it.
        record->rescale_intercept = -1024.0f;
        image->set_presentation_lut(record);
        screen_layout_ref l(new screen_format_record_class);
        cell = new widget_image_class(l, 0, 0, side, side);
        cell->create_image_widget(port::afx::CWnd::FromHandle(parent), 1);
        cell->set_associated_image(image);
        cell->set_image_shown(1);
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(side * side * 2);
        uint16_t* v = static_cast<uint16_t*>(memory->data());
        // The modulo keeps samples within the 12 bits the record is made for. On row 0 the ramp
        // climbs by 53 a pixel and wraps: x = 77 gives 4081, x = 78 gives 4134 - 4096 = 38.
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) v[y * side + x] = static_cast<uint16_t>((x * 53 + y * 7) % 4096);
        // Kept in a member because bind() later hands the engine the same pixels that the canvas
        // shows.
        buffer = memory.get();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
        engine->set_owner_name("bench");
    }

    // The engine bound to the cell with the frame's data for statistics.
    void bind() {
        // The reset comes before the assignments below, so that it cannot undo them when bind() is
        // called again.
        engine->reset_markup_state();
        engine->create_image_objects(cell, 0);
        engine->presentation_copy = record;
        engine->pixel_layout = layout;
        engine->pixel_data = buffer;
        engine->data_mode = 0;
    }
};
