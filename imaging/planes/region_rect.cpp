/*
 * Moves, overlaps and joins integer rectangles held as a position and a size. Edges are worked out
 * in 64 bits and cut back to 32 on storing, so extreme positions saturate instead of wrapping.
 * Overlaps are solved one axis at a time by a shared helper.
 */
#include "imaging/planes/region_rect.h"

#include <algorithm>
#include <limits>

namespace {

// Edges are summed in 64 bits; a span wider than the int range is cut to it.
int32_t clamp_span(int64_t v) {
    if (v < 0) return 0;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

int32_t clamp_coordinate(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// One axis of the overlap: the range that starts further on gives the start.
void overlap(int32_t a_pos, int32_t a_size, int32_t b_pos, int32_t b_size, int32_t& pos, int32_t& size) {
    // On equal starts b counts as the later one; the result is then simply the smaller size.
    const bool a_later = b_pos < a_pos;
    const int32_t s_pos = a_later ? a_pos : b_pos;
    const int32_t s_size = a_later ? a_size : b_size;
    const int32_t r_pos = a_later ? b_pos : a_pos;
    const int32_t r_size = a_later ? b_size : a_size;
    // How far the earlier range extends past the later start; negative when they are apart. Ranges
    // 0 size 10 and 4 size 10 give 0 + 10 - 4 = 6, so the overlap is 4 size 6.
    const int64_t reach = static_cast<int64_t>(r_pos) + r_size - s_pos;
    pos = s_pos;
    size = clamp_span(std::min<int64_t>(std::max<int64_t>(reach, 0), s_size));
}

}  // namespace

region_rect::region_rect(int32_t w, int32_t h, int32_t x_value, int32_t y_value) { set(w, h, x_value, y_value); }

void region_rect::clear() { x = y = width = height = 0; }

void region_rect::set(int32_t w, int32_t h, int32_t x_value, int32_t y_value) {
    x = x_value;
    y = y_value;
    width = w < 0 ? 0 : w;
    height = h < 0 ? 0 : h;
}

void region_rect::assign(const region_rect& other) { *this = other; }

void region_rect::offset(int32_t dx, int32_t dy) {
    // A move cut at the limit is not undone by the opposite move: 2147483640 plus 10 stops at
    // 2147483647, and minus 10 then gives 2147483637.
    x = clamp_coordinate(static_cast<int64_t>(x) + dx);
    y = clamp_coordinate(static_cast<int64_t>(y) + dy);
}

void region_rect::intersect(const region_rect& a, const region_rect& b) {
    const region_rect first = a;
    const region_rect second = b;
    overlap(first.x, first.width, second.x, second.width, x, width);
    overlap(first.y, first.height, second.y, second.height, y, height);
}

void region_rect::unite(const region_rect& other) {
    if (other.is_empty()) return;
    if (is_empty()) {
        *this = other;
        return;
    }
    // The far edges must be taken before x and y change, because right() and bottom() read them.
    // With x 10, width 5 joined to x 0, width 3, r is 15 and the width becomes 15; moving x first
    // would make right() 5.
    const int64_t r = std::max(right(), other.right());
    const int64_t b = std::max(bottom(), other.bottom());
    x = std::min(x, other.x);
    y = std::min(y, other.y);
    width = clamp_span(r - x);
    height = clamp_span(b - y);
}
