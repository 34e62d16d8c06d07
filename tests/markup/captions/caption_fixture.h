// What the caption tests share: a font-extents table of fixed-size glyphs,
// layout calls with the usual arguments, and items built in a line.
#pragma once
#include <vector>

#include "imaging/planes/region_rect.h"
#include "markup/captions/caption_item.h"

namespace caption_test {

// Every code 10 wide, ascent 10, descent 3.
inline std::vector<caption_char_extents> fixed_table(int16_t width = 10, int16_t ascent = 10,
                                                     int16_t descent = 3) {
    return std::vector<caption_char_extents>(256, caption_char_extents{0, width, width, ascent, descent, 0});
}

struct layout_args {
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    float zoom_x = 1.0f;
    float zoom_y = 1.0f;
    region_rect image_rect{512, 512, 0, 0};
    region_rect window_rect{512, 512, 0, 0};
    int32_t thickness = 1;
    port::win::HDC dc = nullptr;
    port::win::TEXTMETRIC metrics{};
    const caption_char_extents* table = nullptr;
    int32_t rotation_kind = 0;
    int32_t image_width = 512;
    int32_t image_height = 512;
};

inline void lay_out(base_caption_item_class& item, const layout_args& a) {
    item.setup_object(a.origin_x, a.origin_y, a.zoom_x, a.zoom_y, &a.image_rect, &a.window_rect, a.thickness, a.dc,
                      a.metrics, 0, 255, a.table, a.rotation_kind, a.image_width, a.image_height);
}

}  // namespace caption_test
