// A display shutter: what of an image stays visible (inside a rectangle, a
// circle, a polygon, or the clear pixels of a bitmap plane) and the grey value
// that paints the rest. The presentation-state reader builds it; the canvas
// turns it into span regions for its display.
#pragma once
#include <cstdint>

#include "base/array_storage.h"
#include "base/norva_refable.h"
#include "imaging/pixels/overlay_planes.h"
#include "markup/captions/region_spans.h"

// The polygon's vertices as (row, column) pairs.
typedef array_storage_class<int32_t> shutter_vertices_class;

class image_shutter_class : public norva_refable_class {
public:
    // A shape whose flag is 0 keeps no numbers; the polygon is copied only
    // with its flag set, values given and a positive count.
    image_shutter_class(int32_t circle, int32_t centre_column, int32_t centre_row, int32_t radius_columns,
                        int32_t radius_rows, int32_t rectangle, int32_t left, int32_t right, int32_t top,
                        int32_t bottom, int32_t polygon, int32_t value_count, const int32_t* values,
                        uint16_t presentation_value);
    // A bitmap shutter: the region of visible image pixels, shared.
    image_shutter_class(const norva_ref_ptr<region_list_class>& region, uint16_t presentation_value);
    image_shutter_class(const image_shutter_class&) = delete;
    image_shutter_class& operator=(const image_shutter_class&) = delete;
    ~image_shutter_class() = default;

    bool has_circle() const { return circle_flag != 0; }
    void get_circle(int32_t& centre_column, int32_t& centre_row, int32_t& radius_columns,
                    int32_t& radius_rows) const;
    bool has_rectangle() const { return rectangle_flag != 0; }
    void get_rectangle(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;
    bool has_polygon() const { return static_cast<bool>(polygon_vertices); }
    norva_ref_ptr<shutter_vertices_class> get_polygon() const { return polygon_vertices; }
    norva_ref_ptr<region_list_class> get_bitmap_region() const { return bitmap_region; }
    uint16_t get_presentation_value() const { return presentation_value; }

    // Whether cached display regions and fill still hold for other: the same
    // shapes and numbers, the same polygon holder and bitmap region objects,
    // and the same presentation value whenever anything is hidden.
    bool is_same_as(const image_shutter_class& other) const;

private:
    int32_t circle_flag;
    int32_t circle_center_column;
    int32_t circle_center_row;
    int32_t circle_radius_columns;
    int32_t circle_radius_rows;
    int32_t rectangle_flag;
    int32_t rectangle_left;
    int32_t rectangle_top;
    int32_t rectangle_right;
    int32_t rectangle_bottom;
    norva_ref_ptr<shutter_vertices_class> polygon_vertices;
    uint16_t presentation_value;
    norva_ref_ptr<region_list_class> bitmap_region;
};

// The clear (0) bits of a one-bit shutter plane as a region of image pixels,
// one span per run: the plane's rows packed without padding, read as 32-bit
// little-endian words, least significant bit first; the plane's origin is not
// applied. 0, or -1 with a line for a missing, not one-bit, empty or short plane.
int make_bitmap_shutter_region(norva_ref_ptr<region_list_class>& region, const overlay_holder_class* overlay);
