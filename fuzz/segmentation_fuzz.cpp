// Bytes as one segmentation run or one image pasting. A run: sizes up to
// 64 x 64 x 6, a sample type (4 is none), seed, seed slice, growth limits,
// tolerance and the samples (a source may come up short) through
// batch_segment: exactly N captions, each with a control point, or -1 and
// none. A pasting: type, sizes, shifts (some not finite or far), shift
// indexes, spacings (some not above 0) and buffers (some short) through
// image_pasting_class: 0 with a composite that holds every image, or -1 and
// none. Every buffer is allocated to its exact size.
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "markup/segmentation/batch_segment.h"
#include "shell/seam/display_station.h"
#include "tools/modes/image_pasting.h"

namespace {

void expect(bool ok) {
    if (!ok) std::abort();
}

bool start() {
    rq_fuzz_quiet_log();
    // A screen too tall for the painted height to reach: the box would wait
    // for a user.
    get_display_station().set_screens({{0, 0, 1280, INT32_MAX}});
    return true;
}

norva_ref_ptr<base_memory_class> block_of(const uint8_t*& p, size_t& left, size_t bytes) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    uint8_t* out = static_cast<uint8_t*>(m->malloc(static_cast<uint32_t>(bytes ? bytes : 1)));
    for (size_t i = 0; i < bytes; ++i) out[i] = rq_fuzz_take<uint8_t>(p, left);
    return m;
}

void run_segmentation(const uint8_t* p, size_t left) {
    segmentation_parameters s;
    s.width = rq_fuzz_take<uint8_t>(p, left) % 65;
    s.height = rq_fuzz_take<uint8_t>(p, left) % 65;
    const int32_t n = rq_fuzz_take<uint8_t>(p, left) % 7;
    s.pixel_type = rq_fuzz_take<uint8_t>(p, left) % 5;
    s.seed_x = rq_fuzz_take<int8_t>(p, left);
    s.seed_y = rq_fuzz_take<int8_t>(p, left);
    s.seed_slice = rq_fuzz_take<int8_t>(p, left);
    s.left_bound = rq_fuzz_take<int8_t>(p, left);
    s.right_bound = rq_fuzz_take<int8_t>(p, left);
    s.top_bound = rq_fuzz_take<int8_t>(p, left);
    s.bottom_bound = rq_fuzz_take<int8_t>(p, left);
    const uint8_t short_slice = rq_fuzz_take<uint8_t>(p, left);
    batch_segment run;
    const uint8_t tolerance = rq_fuzz_take<uint8_t>(p, left);
    run.tuning.tolerance_factor = tolerance == 255 ? std::nan("") : tolerance / 16.0;
    run.tuning.criterion = 2;
    const size_t sample = s.pixel_type < 2 ? 2 : 1;
    const size_t bytes = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * sample;
    std::vector<norva_ref_ptr<base_memory_class>> slices;
    for (int32_t i = 0; i < n; ++i) slices.push_back(block_of(p, left, i == short_slice && bytes ? bytes - 1 : bytes));
    segmentation_spline_list list;
    if (run.set_slices(slices, s) != 0) {
        expect(run.get_boundary_spline_list(list, 1.0) == -1 && list.empty());
        return;
    }
    if (run.get_boundary_spline_list(list, 1.0) != 0) {
        expect(list.empty());
        return;
    }
    expect(static_cast<int32_t>(list.size()) == n);
    for (const norva_ref_ptr<caption_spline_class>& caption : list) expect(caption->get_number_of_control_points() >= 1);
}

double shift_of(uint8_t b) {
    switch (b) {
        case 250: return std::nan("");
        case 251: return HUGE_VAL;
        case 252: return -1e12;
        default: return (static_cast<int32_t>(b % 128) - 64) * 0.5;
    }
}

double spacing_of(uint8_t b) {
    static const double spacings[8] = {0.5, 1, 2, 0, -1, std::nan(""), HUGE_VAL, 1e-300};
    return spacings[b % 8];
}

void run_pasting(const uint8_t* p, size_t left) {
    image_pasting_parameters s;
    s.pixel_type = rq_fuzz_take<uint8_t>(p, left) % 5;
    s.rows = rq_fuzz_take<uint8_t>(p, left) % 33;
    s.columns = rq_fuzz_take<uint8_t>(p, left) % 33;
    s.image_count = rq_fuzz_take<uint8_t>(p, left) % 6;
    s.shift_count = rq_fuzz_take<uint8_t>(p, left) % 6;
    s.row_spacing = spacing_of(rq_fuzz_take<uint8_t>(p, left));
    s.column_spacing = spacing_of(rq_fuzz_take<uint8_t>(p, left));
    // The lists hold their counts, or one fewer now and then.
    const uint8_t trim = rq_fuzz_take<uint8_t>(p, left);
    for (int32_t i = 0; i < s.shift_count - (trim == 1); ++i) {
        s.row_shifts.push_back(shift_of(rq_fuzz_take<uint8_t>(p, left)));
        s.column_shifts.push_back(shift_of(rq_fuzz_take<uint8_t>(p, left)));
    }
    const size_t sample = s.pixel_type < 2 ? 2 : 1;
    const size_t bytes = static_cast<size_t>(s.rows) * static_cast<size_t>(s.columns) * sample;
    for (int32_t k = 0; k < s.image_count - (trim == 2); ++k) {
        s.shift_index.push_back(rq_fuzz_take<int8_t>(p, left) % 8);
        const bool short_one = rq_fuzz_take<uint8_t>(p, left) == 0 && bytes > 0;
        s.pixel_buffers.push_back(block_of(p, left, short_one ? bytes - 1 : bytes));
    }
    image_pasting_class paste(s);
    const int result = paste.pasting_image();
    if (result != 0) {
        expect(result == -1 && paste.composite() == nullptr && paste.images_pasted() == 0);
        return;
    }
    if (s.image_count < 1) {
        expect(paste.composite() == nullptr);
        return;
    }
    expect(paste.composite() != nullptr && paste.images_pasted() == s.image_count);
    expect(paste.composite_width() >= s.columns && paste.composite_height() >= s.rows);
    expect(paste.min_row_offset() <= paste.max_row_offset() && paste.max_row_offset() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start();
    (void)started;
    size_t left = size;
    const uint8_t* p = data;
    if (rq_fuzz_take<uint8_t>(p, left) & 1)
        run_pasting(p, left);
    else
        run_segmentation(p, left);
    return 0;
}
