// The plain screen rectangle of captions, the canvas and the tools: a position
// and a size in whole pixels that is never negative.
#pragma once
#include <cstdint>

class region_rect {
public:
    region_rect() : x(0), y(0), width(0), height(0) {}
    // Size first, as every caller passes it.
    region_rect(int32_t w, int32_t h, int32_t x_value, int32_t y_value);

    void clear();
    void set(int32_t w, int32_t h, int32_t x_value, int32_t y_value);
    void assign(const region_rect& other);
    void offset(int32_t dx, int32_t dy);
    // This becomes the overlap of a and b; disjoint rectangles give a width or
    // height of 0 at the later position. a or b may be this rectangle.
    void intersect(const region_rect& a, const region_rect& b);
    // Grows this to hold other as well; an empty rectangle takes no part.
    void unite(const region_rect& other);

    bool is_empty() const { return width == 0 || height == 0; }
    int64_t right() const { return static_cast<int64_t>(x) + width; }
    int64_t bottom() const { return static_cast<int64_t>(y) + height; }

    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
