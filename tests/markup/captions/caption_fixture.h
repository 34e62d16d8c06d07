// What the caption tests share: a font-extents table of fixed-size glyphs,
// layout calls with the usual arguments, and items built in a line.
#pragma once
#include <string>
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

// The screen points of primitive i of kind 1; empty when it is refused.
inline std::vector<port::win::POINT> primitive(base_caption_item_class& item, int32_t i) {
    const port::win::POINT* points = nullptr;
    int32_t n = 0;
    if (item.get_primitive(i, CAPTION_PRIMITIVE_POLYLINE, points, n) != 0) return {};
    return std::vector<port::win::POINT>(points, points + n);
}

// Text i of an item; "<refused>" when the item refuses it.
inline std::string text_of(base_caption_item_class& item, int32_t i) {
    norva_string_class text;
    int32_t x = 0, y = 0;
    if (item.get_text(i, text, x, y) != 0) return "<refused>";
    return text.str();
}

// The item's attributes as written, "name=value" in order.
inline std::vector<std::string> attributes_of(base_caption_item_class& item) {
    caption_attribute_list list;
    item.write_xml_attributes(list);
    std::vector<std::string> out;
    norva_iterator_class it(list);
    while (it.next()) {
        const norva_name_value_class* a = norva_ref_list_element<norva_name_value_class>(it.node());
        out.push_back(a->name.str() + "=" + a->value.str());
    }
    norva_ref_list_clear<norva_name_value_class>(list);
    return out;
}

// Reads one attribute into the item.
inline int read_attribute(base_caption_item_class& item, const char* name, const char* value) {
    const norva_name_value_class attribute(name, value);
    return item.update_with_xml_attribute(attribute);
}

}  // namespace caption_test
