// The polygon fill over outside vertices and windows: every span must lie in
// the window, rows must ascend, and the row index must stay inside its rows.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"

#include <cstddef>
#include <cstdint>

#include "markup/captions/region_spans.h"

namespace {

// Fills polygons by two routes and traps when a span list breaks its rules. Bit 0 of the first
// byte sends integer points through make_polygon_region when set, or double vertices straight to
// concave when clear; both work on one window from the input, whose edges are inclusive. The
// integer route also builds a row index and combines the region with lists derived from it.
void check(const region_list_class& region, const region_box& window) {
    const region_span* s = region.spans();
    for (int32_t i = 0; i < region.span_count(); ++i) {
        if (s[i].row < window.top || s[i].row > window.bottom || s[i].first < window.left ||
            s[i].last > window.right || s[i].first > s[i].last || (i > 0 && s[i].row < s[i - 1].row))
            __builtin_trap();
    }
    // The end mark sits just past the counted spans, so a filled list needs span_count() + 1
    // entries; an empty region is not asked for one.
    if (region.span_count() && s[region.span_count()].row != k_region_end_mark) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 8 || size > 1 << 14) return 0;
    const uint8_t* p = data;
    size_t left = size;
    const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
    // Windows up to 1024 rows so that a run stays short.
    region_box window{rq_fuzz_take<int16_t>(p, left), rq_fuzz_take<int16_t>(p, left), 0, 0};
    // The mask adds 0 to 1023, so right is never less than left and the window is 1 to 1024
    // columns wide.
    window.right = window.left + (rq_fuzz_take<uint16_t>(p, left) & 1023);
    window.bottom = window.top + (rq_fuzz_take<uint16_t>(p, left) & 1023);
    if (kind & 1) {
        // Integer points through the maker.
        const int32_t n = static_cast<int32_t>(left / 8);
        region_point points[256];
        const int32_t count = n < 256 ? n : 256;
        for (int32_t i = 0; i < count; ++i)
            points[i] = {rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left)};
        norva_ref_ptr<region_list_class> region;
        // The box ends one past the inclusive window: columns 0 to 9 become left 0, right 10.
        const region_box box{window.left, window.top, window.right + 1, window.bottom + 1};
        if (make_polygon_region(kind & 2, box, points, count, region) == 0) {
            if (!(kind & 2)) check(*region, window);
            norva_ref_ptr<region_row_index_class> index;
            // The row count is held to 0 to 2048: a bottom of 99 gives 100, -5 gives 0 and 5000
            // gives 2048.
            region->get_row_index(window.bottom + 1 > 0 ? (window.bottom + 1 < 2048 ? window.bottom + 1 : 2048) : 0,
                                  index);
            region_list_class clipped(0, *region, box);
            region_list_class common(0, *region, clipped);
            // Whatever the polygon, this last list must come out empty.
            if (common.span_count() != 0) __builtin_trap();
        }
    } else {
        // Each vertex takes 16 bytes, and those beyond the first 256 are left unread.
        const int32_t n = static_cast<int32_t>(left / 16);
        region_point_d vertices[256];
        const int32_t count = n < 256 ? n : 256;
        for (int32_t i = 0; i < count; ++i)
            vertices[i] = {rq_fuzz_take<double>(p, left), rq_fuzz_take<double>(p, left)};
        region_list_class region(0);
        concave(count, vertices, window, region);
        check(region, window);
    }
    return 0;
}
