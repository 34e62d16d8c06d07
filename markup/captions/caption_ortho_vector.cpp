/*
 * Turns polylines given in template coordinates into one flat array of screen points and an array
 * of point counts, the form a poly-polyline drawing call takes. add_vector collects copies and
 * set_transform replaces the matrix, and a change through either marks the layout as outdated.
 * setup_object then builds one combined matrix, runs the points through it and computes the box.
 * get_poly_polyline hands out the arrays filled there, while get_text and get_primitive refuse.
 */
#include "markup/captions/caption_ortho_vector.h"

#include <cstring>
#include <limits>

#include "base/norva_log.h"
#include "imaging/planes/orientation_codes.h"
#include "imaging/planes/rotated_coordinates.h"
#include "markup/captions/caption_polyline.h"

using port::win::DWORD;
using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

affine_matrix_class caption_rotation_transform(int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    // The rotation is affine: the images of the origin and of the two unit
    // points give its matrix.
    double x0 = 0, y0 = 0;
    get_rotated_pixel(0, 0, image_width, image_height, rotation_kind, x0, y0);
    affine_matrix_class r;
    if (!orientation_code_is_valid(rotation_kind)) return r;
    double x1 = 1, y1 = 0, x2 = 0, y2 = 1;
    get_rotated_pixel(1, 0, image_width, image_height, rotation_kind, x1, y1);
    get_rotated_pixel(0, 1, image_width, image_height, rotation_kind, x2, y2);
    // Each column is the step caused by one unit along x or y, and the image of the origin is the
    // shift. If (0,0) goes to (99,0), (1,0) to (99,1) and (0,1) to (98,0), then a = 0, c = 1, b =
    // -1, d = 0 and tx = 99.
    r.a = x1 - x0;
    r.c = y1 - y0;
    r.b = x2 - x0;
    r.d = y2 - y0;
    r.tx = x0;
    r.ty = y0;
    return r;
}

caption_ortho_vector_item_class::caption_ortho_vector_item_class()
    : is_set_up(0),
      total_points(0),
      vector_count(0),
      has_control_point(0),
      control_point{0, 0},
      control_screen{0, 0} {}

caption_ortho_vector_item_class::~caption_ortho_vector_item_class() = default;

void caption_ortho_vector_item_class::set_transform(const affine_matrix_class& value) {
    // An equal matrix keeps the present layout; a different one makes get_control_point refuse
    // until setup_object has run again.
    if (!transform.is_equal(value)) is_set_up = 0;
    transform = value;
}

// Extends vectors and total_points together, so total_points stays the sum of the counts, which
// setup_object needs to size its flat array. The limit is tested by subtraction because
// total_points + n could itself overflow. A refused call or a failed buffer allocation leaves the
// item as it was.
void caption_ortho_vector_item_class::add_vector(int32_t n, const caption_point_f* points) {
    static const char name[] = "caption_ortho_vector_item_class::add_vector";
    if (n < 2 || !points) return;
    // The laid-out points of all vectors are counted in an int.
    if (n > std::numeric_limits<int32_t>::max() - total_points) return;
    norva_buffer_ptr<caption_point_f[]> copy = norva_alloc_buffer<caption_point_f>(static_cast<size_t>(n));
    if (!copy) {
        norva_log_error() << name << ": unable to allocate " << n << " points." << norva_log_eol;
        return;
    }
    std::memcpy(copy.get(), points, static_cast<size_t>(n) * sizeof(caption_point_f));
    caption_point_array_class* vector = new caption_point_array_class();
    vector->count = n;
    vector->points = std::move(copy);
    vectors.emplace_back(vector);
    total_points += n;
    is_set_up = 0;
}

void caption_ortho_vector_item_class::set_control_point(const caption_point_f& point) {
    has_control_point = 1;
    control_point = point;
}

void caption_ortho_vector_item_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x,
                                                   float zoom_y, const region_rect*, const region_rect*,
                                                   int32_t line_thickness, HDC, TEXTMETRIC, int32_t, int32_t,
                                                   const caption_char_extents*, int32_t rotation_kind,
                                                   int32_t image_width, int32_t image_height) {
    if (total_points <= 0) return;
    affine_matrix_class full;
    // The order matters: template to image pixels, rotation, zoom, then origin. The origin is in
    // screen pixels and must not be zoomed, so x = 10 with zoom 2 and origin 5 gives 25, not 30.
    caption_rotation_transform(rotation_kind, image_width, image_height).multiply(transform, full);
    full.scale(zoom_x, zoom_y);
    full.translate(image_origin_x, image_origin_y);

    const int32_t n_vectors = static_cast<int32_t>(vectors.size());
    // A new layout with unchanged vectors, such as after a zoom, reuses the arrays.
    if (screen_points.length() != total_points || counts.length() != n_vectors) {
        screen_points.set_array_length(total_points);
        counts.set_array_length(n_vectors);
    }
    if (screen_points.length() != total_points || counts.length() != n_vectors) {
        // The arrays could not be had: nothing to draw until the next layout.
        is_set_up = 0;
        vector_count = 0;
        return;
    }
    // One pointer runs on through all vectors without gaps, and counts marks the borders: vectors
    // of 3 and 2 points give counts 3, 2 and five points, the second vector starting at index 3.
    POINT* out = screen_points.array();
    for (int32_t v = 0; v < n_vectors; ++v) {
        const caption_point_array_class& vector = *vectors[static_cast<size_t>(v)];
        counts[v] = static_cast<DWORD>(vector.count);
        for (int32_t i = 0; i < vector.count; ++i, ++out) {
            double x = 0, y = 0;
            full.transform_point(vector.points[static_cast<size_t>(i)].x, vector.points[static_cast<size_t>(i)].y,
                                 x, y);
            out->x = caption_round(x);
            out->y = caption_round(y);
        }
    }
    is_set_up = 1;
    vector_count = n_vectors;
    double x = 0, y = 0;
    full.transform_point(control_point.x, control_point.y, x, y);
    control_screen = caption_point_f{static_cast<float>(x), static_cast<float>(y)};
    caption_polyline_bounding_box(screen_points.array(), total_points, line_thickness, bounding_box);
}

int caption_ortho_vector_item_class::get_text(int32_t, norva_string_class& text, int32_t& x, int32_t& y) {
    text.clear();
    x = 0;
    y = 0;
    return -1;
}

int caption_ortho_vector_item_class::get_primitive(int32_t, int32_t, const POINT*& points, int32_t& count) {
    points = nullptr;
    count = 0;
    return -1;
}

int caption_ortho_vector_item_class::get_poly_polyline(int32_t i, int32_t kind, const POINT*& points,
                                                       const DWORD*& out_counts, int32_t& n) {
    points = nullptr;
    out_counts = nullptr;
    n = 0;
    if (kind != CAPTION_PRIMITIVE_POLY_POLYLINE || i != 0) return -1;
    points = screen_points.array();
    out_counts = counts.array();
    // The count comes from the last layout, not from vectors, so it matches the arrays even when a
    // polyline has been added since. It is 0 before the first layout.
    n = vector_count;
    return 0;
}

// Without a control point of its own the item answers with the first screen point of its first
// vector. Before a layout the outputs are zeroed and -1 is returned.
int caption_ortho_vector_item_class::get_control_point(int32_t& x, int32_t& y) {
    x = 0;
    y = 0;
    if (!is_set_up) return -1;
    if (has_control_point) {
        x = caption_round(control_screen.x);
        y = caption_round(control_screen.y);
    } else if (total_points > 0 && screen_points.length() > 0) {
        x = screen_points[0].x;
        y = screen_points[0].y;
    }
    return 0;
}
