/*
 * Stores and compares the two image points of a caption and converts them to and from attributes,
 * on top of either base class. A change of a point clears is_set_up, which marks the screen points
 * as out of date until the next layout. Attributes read from XML go through set_point, so they
 * clear it too.
 */
#include "markup/captions/caption_two_point.h"

#include <strings.h>

#include "markup/captions/caption_region.h"

template <class Base>
int caption_two_point_item_class<Base>::set_point(int32_t index, float x, float y) {
    // A bad index changes nothing, not even is_set_up.
    if (index < 0 || index > 1) return -1;
    image_points[index] = caption_point_f{x, y};
    is_set_up = 0;
    return 0;
}

template <class Base>
void caption_two_point_item_class<Base>::set_points(float x0, float y0, float x1, float y1) {
    image_points[0] = caption_point_f{x0, y0};
    image_points[1] = caption_point_f{x1, y1};
    is_set_up = 0;
}

template <class Base>
int caption_two_point_item_class<Base>::get_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index > 1) return -1;
    // Image coordinates; screen_points are not consulted.
    x = image_points[index].x;
    y = image_points[index].y;
    return 0;
}

template <class Base>
bool caption_two_point_item_class<Base>::same_points(const caption_two_point_item_class& other) const {
    for (int i = 0; i < 2; ++i)
        if (image_points[i].x != other.image_points[i].x || image_points[i].y != other.image_points[i].y) return false;
    return true;
}

template <class Base>
void caption_two_point_item_class<Base>::write_end_points(caption_attribute_list& list) const {
    Base::add_xml_attribute(list, "start", caption_format_pair(image_points[0].x, image_points[0].y));
    Base::add_xml_attribute(list, "end", caption_format_pair(image_points[1].x, image_points[1].y));
}

template <class Base>
bool caption_two_point_item_class<Base>::read_two_point_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    // Either key counts as handled, whatever its value holds.
    if (strcasecmp(key, "start") == 0 || strcasecmp(key, "end") == 0) {
        float x = 0, y = 0;
        caption_read_pair(attribute.value.c_str(), x, y);
        set_point(strcasecmp(key, "start") == 0 ? 0 : 1, x, y);
        return true;
    }
    return this->read_calibration(attribute, 6);
}

// The member bodies are visible in this source file only, so a further Base needs its own line
// here or its users fail to link.
template class caption_two_point_item_class<caption_calibrated_item_class>;
template class caption_two_point_item_class<caption_region_item_class>;
