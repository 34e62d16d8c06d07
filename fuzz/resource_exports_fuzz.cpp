// Random ids, sizes, colours and maxima through every export of the graphics
// library and the language library's LRLoadString. Nothing may write past a
// caller's buffer, and every GDI object made is gone after each run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"
#include "port/gdi/screen.h"
#include "resources/qm58_english/qm58_english.h"
#include "resources/zeltog32/zeltog32.h"

using namespace port::win;

namespace {

void no_log(port::log_level, const char*) {}

// Half the ids fall where the library has pictures, the rest anywhere.
int id_from(const uint8_t*& p, size_t& left) {
    // The low two bits choose the range and the rest the offset. A negative input keeps its sign
    // through the remainder, so ids also fall below each base: 40 gives 10 + 10 = 20, but -4 gives
    // 10 - 1 = 9.
    int32_t raw = rq_fuzz_take<int32_t>(p, left);
    switch (raw & 3) {
    case 0: return 10 + (raw >> 2) % 680;
    case 1: return 10000 + (raw >> 2) % 1010;
    default: return raw;
    }
}

// Sizes from -8 to 119, so that each run stays small.
int size_from(const uint8_t*& p, size_t& left) { return static_cast<int>(rq_fuzz_take<uint8_t>(p, left) % 128) - 8; }

void load_string(int id, int max) {
    // The caller's max is at most 599, so a text of that length and its terminator just fill the
    // room, and the guard shows writes beyond it.
    constexpr int room = 600, guard = 64;
    char buffer[room + guard];
    std::memset(buffer, 0x5A, sizeof buffer);
    int result = LRLoadString(id, buffer, max);
    size_t used = 0;
    if (result) {
        used = std::strlen(buffer) + 1;
        // max counts characters without the terminator: with 10, up to 11 bytes may be used. A
        // negative max must not report success.
        if (max < 0 || used > static_cast<size_t>(max) + 1) std::abort();
    }
    // After a result of 0 nothing counts as used, so the whole buffer must be untouched.
    for (size_t i = used; i < sizeof buffer; ++i)
        if (buffer[i] != 0x5A) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (port::set_log_hook(no_log), rq_fuzz_quiet_log());
    (void)quiet;
    const uint32_t objects = port::gdi_object_count();
    const uint8_t* p = data;
    size_t left = size;
    for (int step = 0; step < 16 && left > 0; ++step) {
        uint8_t op = rq_fuzz_take<uint8_t>(p, left);
        // Every value is taken before the switch, whether the operation uses it or not, so that
        // all operations read the same layout from the input.
        int id = id_from(p, left), other = id_from(p, left), third = id_from(p, left);
        int w = size_from(p, left), h = size_from(p, left);
        COLORREF from = rq_fuzz_take<uint32_t>(p, left), to = rq_fuzz_take<uint32_t>(p, left);
        int max = rq_fuzz_take<int16_t>(p, left) % 600;
        HBITMAP b = nullptr;
        HCURSOR c = nullptr;
        switch (op % 13) {
        // Maps id 10 to 20000. The sum is made in unsigned numbers because an id near the largest
        // int would overflow a signed one.
        case 0: get_icon(static_cast<int>(static_cast<unsigned>(id) + 20000u - 10u), w, h); break;
        case 1: get_cursor(other, w, h); break;
        case 2: c = get_cursor_with_mask(other, w, h, third); break;
        case 3: c = get_cursor_with_overlay(other, w, h, third); break;
        case 4: c = get_cursor_with_mask_and_overlay(other, w, h, third, id); break;
        case 5: b = get_scaled_bitmap(id, w, h); break;
        case 6: b = get_scaled_mapped_bitmap(id, w, h, from, to); break;
        case 7: b = get_scaled_mapped_bitmap_ex(id, w, h, from, to); break;
        case 8: b = get_scaled_bitmap_with_overlay(id, w, h, from, to, third, to); break;
        case 9: b = get_filled_bitmap(id, w, h, from); break;
        case 10: {
            const int* table = nullptr;
            // Starts at -1, so a call that leaves the count unset is caught. For any id there must
            // be a table with a zero after its last entry, and the kind is 1 exactly when the
            // table has entries.
            int count = -1;
            int kind = get_graphics_id_list(id, &table, &count);
            if (!table || count < 0 || table[count] != 0 || (kind == 1) != (count > 0)) std::abort();
            break;
        }
        // Takes both 11 and 12, so strings come up twice as often as any other operation.
        default: load_string(id, max); break;
        }
        // At most one of the two handles is set in a step, and both stay null when the library
        // returns nothing.
        if (c) DestroyCursor(c);
        if (b) DeleteObject(b);
    }
    if (port::gdi_object_count() != objects) std::abort();
    return 0;
}
