// Shutters with any circles, rectangles, vertex lists and bitmap planes
// through the shutter cache under any orientation, scale, origin, offset and
// output size: the visible region keeps at most one span per row, both
// regions stay inside the output, and the row indexes point at their rows.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/canvas/shutter_cache.h"

namespace {

struct reader {
    const uint8_t* p;
    size_t left;
    template <class T>
    T take() {
        return rq_fuzz_take<T>(p, left);
    }
};

// Each span is compared only with the one before it, which is enough to prove order and overlap
// for the whole list. A null region passes at once, its index not looked at; a null index ends the
// check after the spans.
void check(const norva_ref_ptr<region_list_class>& region, const norva_ref_ptr<region_row_index_class>& index,
           int32_t w, int32_t h, bool one_per_row) {
    if (!region) return;
    const region_span* s = region->spans();
    for (int32_t i = 0; i < region->span_count(); ++i) {
        // last is inclusive, so w - 1 is its greatest value, and an output 0 wide or high admits
        // no span.
        if (s[i].row < 0 || s[i].row >= h || s[i].first < 0 || s[i].last >= w || s[i].first > s[i].last)
            __builtin_trap();
        // Rows may not go back, and spans sharing a row may touch but not overlap: after 2..5, a
        // span 6..9 passes and 5..9 traps. With one_per_row both trap.
        if (i > 0 && (s[i].row < s[i - 1].row ||
                      (s[i].row == s[i - 1].row && (one_per_row || s[i].first <= s[i - 1].last))))
            __builtin_trap();
    }
    if (!index) return;
    if (index->length() != h) __builtin_trap();
    for (int32_t r = 0; r < h; ++r) {
        const region_span* first = (*index)[r];
        // A null entry is let through. Any other must point into this region's own span array, at
        // the first span of row r; first > s keeps first[-1] from reading before the array.
        if (first && (first < s || first >= s + region->span_count() || first->row != r ||
                      (first > s && first[-1].row == r)))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // The fields up to image_h take 19 bytes and those up to value 45, so a short input can run
    // out among the shapes.
    if (size < 24 || size > 4096) return 0;
    reader in{data, size};
    const uint8_t flags = in.take<uint8_t>();
    const uint8_t rotation = in.take<uint8_t>() % 10;
    static const double scales[] = {1, 2, 0.5, 3, 0.25, 1.5, 0, -1};
    const uint8_t scale_pick = in.take<uint8_t>();
    const double sx = scales[scale_pick & 7];
    // With 0x21 sx is 2 and sy is 0.5; 0x29 also has the 8 bit set, so sy follows sx and both are
    // 2.
    const double sy = scale_pick & 8 ? sx : scales[(scale_pick >> 4) & 7];
    const int16_t ox = in.take<int16_t>(), oy = in.take<int16_t>();
    const int16_t xoff = in.take<int16_t>(), yoff = in.take<int16_t>();
    const int32_t out_w = in.take<uint16_t>() % 512, out_h = in.take<uint16_t>() % 512;
    // The remainder keeps the sign, so sizes run from -1023 to 1023. The layout's first two
    // arguments are raised to at least 1, while the later pair stays raw.
    const int32_t image_w = in.take<int16_t>() % 1024, image_h = in.take<int16_t>() % 1024;

    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(
        static_cast<uint32_t>(image_w > 0 ? image_w : 1), static_cast<uint32_t>(image_h > 0 ? image_h : 1), 8, 1, 0,
        0, 0, 0, sx, sy, ox, oy, rotation, image_w, image_h, 1.0f, 1.0f));

    int16_t circle[4] = {}, rectangle[4] = {}, clip[4] = {};
    for (int16_t& v : circle) v = in.take<int16_t>();
    for (int16_t& v : rectangle) v = in.take<int16_t>();
    for (int16_t& v : clip) v = in.take<int16_t>();
    const uint16_t value = in.take<uint16_t>();

    norva_ref_ptr<image_shutter_class> shutter;
    if (flags & 8) {
        // A bitmap plane from what follows.
        norva_ref_ptr<overlay_holder_class> plane(new overlay_holder_class());
        plane->rows = in.take<uint8_t>();
        plane->columns = in.take<uint8_t>();
        plane->bits_allocated = 1;
        norva_ref_ptr<malloc_memory_class> bits(new malloc_memory_class());
        // The plane may hold fewer bits than its sizes ask for: 255 by 255 needs 65025 bits, over
        // 8000 bytes, and an input has at most 4096.
        if (in.left) std::memcpy(bits->malloc(static_cast<uint32_t>(in.left)), in.p, in.left);
        plane->bits = norva_ref_ptr<base_memory_class>(bits.get());
        norva_ref_ptr<region_list_class> region;
        if (make_bitmap_shutter_region(region, plane.get()) != 0) return 0;
        shutter = new image_shutter_class(region, value);
    } else {
        std::vector<int32_t> values;
        while (in.left >= 2 && values.size() < 64) values.push_back(in.take<int16_t>());
        shutter = new image_shutter_class(flags & 1, circle[0], circle[1], circle[2], circle[3], flags & 2,
                                          rectangle[0], rectangle[1], rectangle[2], rectangle[3], flags & 4,
                                          static_cast<int32_t>(values.size()), values.data(), value);
    }
    const region_box box{clip[0], clip[1], clip[2], clip[3]};
    shutter_cache_class cache(0);
    norva_ref_ptr<region_list_class> visible, hidden;
    norva_ref_ptr<region_row_index_class> visible_index, hidden_index;
    cache.get_region_list(flags & 32 ? 1 : 0, shutter.get(), flags & 16 ? &box : nullptr, layout.get(), xoff, yoff,
                          out_w, out_h, visible, hidden, visible_index, hidden_index);
    check(visible, visible_index, out_w, out_h, true);
    check(hidden, hidden_index, out_w, out_h, false);
    // check passes a null region, so one region without the other is caught only here.
    if (static_cast<bool>(visible) != static_cast<bool>(hidden)) __builtin_trap();
    return 0;
}
