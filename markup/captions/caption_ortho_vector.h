// The vector drawing of an implant template as one poly-polyline: polylines
// in template coordinates, carried to the screen through the template's
// transform into image pixels and then the image's rotation, zoom and origin.
// Not stored in documents.
#pragma once
#include <cstdint>
#include <vector>

#include "base/array_storage.h"
#include "base/norva_buffer.h"
#include "markup/captions/affine_matrix.h"
#include "markup/captions/caption_item.h"

// One polyline's points, shared by reference.
class caption_point_array_class : public norva_refable_class {
public:
    caption_point_array_class() : count(0) {}
    virtual ~caption_point_array_class() = default;

    int32_t count;
    norva_buffer_ptr<caption_point_f[]> points;
};

class caption_ortho_vector_item_class : public base_caption_item_class {
public:
    caption_ortho_vector_item_class();
    caption_ortho_vector_item_class(const caption_ortho_vector_item_class&) = delete;
    caption_ortho_vector_item_class& operator=(const caption_ortho_vector_item_class&) = delete;
    ~caption_ortho_vector_item_class() override;

    // Template coordinates to image pixels.
    void set_transform(const affine_matrix_class& value);
    // A copy of the points as one more polyline; fewer than 2 points are
    // ignored.
    void add_vector(int32_t n, const caption_point_f* points);
    // In template coordinates.
    void set_control_point(const caption_point_f& point);

    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t, int32_t) override { return 0; }
    int get_number_of_texts() override { return 0; }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLY_POLYLINE ? 1 : 0; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_poly_polyline(int32_t i, int32_t kind, const port::win::POINT*& points, const port::win::DWORD*& counts,
                          int32_t& n) override;
    int get_caption_type() const override { return CAPTION_TYPE_ORTHO_VECTOR; }
    int get_control_point(int32_t& x, int32_t& y) override;

    affine_matrix_class transform;
    int32_t is_set_up;
    std::vector<norva_ref_ptr<caption_point_array_class>> vectors;
    int32_t total_points;
    array_storage_class<port::win::POINT> screen_points;
    array_storage_class<port::win::DWORD> counts;
    int32_t vector_count;
    int32_t has_control_point;
    caption_point_f control_point;
    caption_point_f control_screen;
};

// The affine form of the image rotation of code rotation_kind on a w x h
// image (the identity, logged, for an unknown code).
affine_matrix_class caption_rotation_transform(int32_t rotation_kind, int32_t image_width, int32_t image_height);
