// The three-thumb slider's geometry under random ranges (low above high,
// equal, negative, at int's ends), client and channel rectangles, tick
// counts, thumb values and pointer points: layout, hit test, clamping,
// dragging and paging keep every thumb within its bounds and never divide
// by zero (the sanitizers watch the arithmetic).
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_take.h"
#include "tools/cine/multislide.h"

using port::win::POINT;
using port::win::RECT;

namespace {

RECT take_rect(const uint8_t*& p, size_t& left) {
    RECT r{};
    r.left = rq_fuzz_take<int16_t>(p, left);
    r.top = rq_fuzz_take<int16_t>(p, left);
    r.right = rq_fuzz_take<int16_t>(p, left);
    r.bottom = rq_fuzz_take<int16_t>(p, left);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t left = size;
    multislide_geometry g;
    g.vertical = rq_fuzz_take<uint8_t>(p, left) & 1;
    g.range_low = rq_fuzz_take<int32_t>(p, left);
    g.range_high = rq_fuzz_take<int32_t>(p, left);
    g.stored_position = rq_fuzz_take<int32_t>(p, left);
    RECT client = take_rect(p, left), channel = take_rect(p, left), thumb = take_rect(p, left);
    g.lay_out(client, channel, thumb, rq_fuzz_take<int16_t>(p, left));
    if (g.tick_step < 1) std::abort();
    while (left > 0) {
        const uint8_t op = rq_fuzz_take<uint8_t>(p, left) % 4;
        const int id = 1 + rq_fuzz_take<uint8_t>(p, left) % 3;
        POINT at{rq_fuzz_take<int16_t>(p, left), rq_fuzz_take<int16_t>(p, left)};
        int low = 0, high = 0;
        g.bounds(id, &low, &high);
        switch (op) {
        case 0: {
            // A drag step: the value under the pointer, clamped.
            int v = g.clamp(id, g.value_at(g.vertical ? at.y : at.x));
            if (low <= high && (v < low || v > high)) std::abort();
            g.thumbs[id].value = v;
            g.place(id);
            break;
        }
        case 1:
            if (g.hit_test(at) < 0 || g.hit_test(at) > 3) std::abort();
            break;
        case 2: {
            // A page: position moved by a page size, clamped.
            int side = g.paging_side(at);
            if (side < -1 || side > 1) std::abort();
            int64_t want = int64_t(g.thumbs[1].value) + side * int64_t(rq_fuzz_take<int16_t>(p, left));
            int v = g.clamp(1, int(want < INT32_MIN ? INT32_MIN : want > INT32_MAX ? INT32_MAX : want));
            g.bounds(1, &low, &high);
            if (low <= high && (v < low || v > high)) std::abort();
            g.thumbs[1].value = v;
            g.place(1);
            (void)g.pointer_beyond(side, at);
            break;
        }
        default:
            g.thumbs[id].value = rq_fuzz_take<int32_t>(p, left);
            g.place(id);
            (void)g.coordinate_of(g.thumbs[id].value);
            break;
        }
    }
    return 0;
}
