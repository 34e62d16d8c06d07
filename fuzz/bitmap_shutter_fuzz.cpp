// Overlay planes of any size and bits through the bitmap shutter's region
// maker: a plane too short for its size is refused, and every span it makes
// lies in the plane, covers clear bits only and is bounded by set bits or
// the row's ends.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "markup/captions/image_shutter.h"

namespace {

bool bit(const uint8_t* bits, int64_t n) { return (bits[n / 8] >> (n % 8)) & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 5 || size > (1 << 16)) return 0;
    int16_t rows = 0, columns = 0;
    std::memcpy(&rows, data, 2);
    std::memcpy(&columns, data + 2, 2);
    const uint8_t bits_allocated = data[4];
    const uint8_t* plane = data + 5;
    const uint32_t bytes = static_cast<uint32_t>(size - 5);

    norva_ref_ptr<overlay_holder_class> overlay(new overlay_holder_class());
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
    if (bytes) std::memcpy(memory->malloc(bytes), plane, bytes);
    overlay->bits = norva_ref_ptr<base_memory_class>(memory.get());
    overlay->rows = rows;
    overlay->columns = columns;
    overlay->bits_allocated = bits_allocated & 1 ? 1 : bits_allocated;

    norva_ref_ptr<region_list_class> region;
    const int result = make_bitmap_shutter_region(region, overlay.get());
    const bool usable = overlay->bits_allocated == 1 && rows > 0 && columns > 0 &&
                        static_cast<int64_t>(bytes) * 8 >= static_cast<int64_t>(rows) * columns;
    if ((result == 0) != usable || (result == 0) != static_cast<bool>(region)) __builtin_trap();
    if (result != 0) return 0;
    const region_span* s = region->spans();
    for (int32_t i = 0; i < region->span_count(); ++i) {
        const region_span& x = s[i];
        if (x.row < 0 || x.row >= rows || x.first < 0 || x.last >= columns || x.first > x.last) __builtin_trap();
        if (i > 0 && (x.row < s[i - 1].row || (x.row == s[i - 1].row && x.first <= s[i - 1].last + 1)))
            __builtin_trap();
        const int64_t base = static_cast<int64_t>(x.row) * columns;
        for (int32_t c = x.first; c <= x.last; ++c)
            if (bit(plane, base + c)) __builtin_trap();
        if (x.first > 0 && !bit(plane, base + x.first - 1)) __builtin_trap();
        if (x.last < columns - 1 && !bit(plane, base + x.last + 1)) __builtin_trap();
    }
    return 0;
}
