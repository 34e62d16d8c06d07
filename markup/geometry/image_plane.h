// The geometry of one image in patient space (x toward the patient's left,
// y toward the back, z toward the head, millimetres), and the operations that
// relate images, scouts and the screen through it.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_vector.h"
#include "imaging/planes/region_rect.h"
#include "markup/captions/clipped_line.h"
#include "markup/captions/caption_sink.h"

class dicom_base_data_class;

enum { IMAGE_PLANE_AXIAL = 0, IMAGE_PLANE_SAGITTAL = 1, IMAGE_PLANE_CORONAL = 2 };

class image_plane_class : public norva_refable_class {
public:
    image_plane_class();
    image_plane_class(const image_plane_class&) = delete;
    image_plane_class& operator=(const image_plane_class&) = delete;

    void reset();

    // From an image header: 0, or -1 when a required value is missing.
    int initialize(dicom_base_data_class& data);
    // From the nine header texts, multi-valued ones split at backslashes.
    int initialize(norva_string_class slice_thickness_text, norva_string_class spacing_between_slices_text,
                   norva_string_class image_number_text, norva_string_class image_position_text,
                   norva_string_class image_orientation_text, norva_string_class frame_of_reference_uid_text,
                   norva_string_class rows_text, norva_string_class columns_text,
                   norva_string_class pixel_spacing_text);

    int is_initialized() const { return initialized; }
    int is_pixel_spacing_valid() const { return pixel_spacing_valid; }
    int is_reflected_left_right() const { return reflected_left_right; }
    int is_reflected_back_front() const { return reflected_back_front; }
    int is_reflected_top_bottom() const { return reflected_top_bottom; }

    int get_width_height(int& width, int& height) const;
    int get_pixel_spacings(double& x, double& y) const;
    int get_row_vector(triplet_class& out) const;
    int get_column_vector(triplet_class& out) const;
    int get_geometry(triplet_class& out) const;
    int get_frame_of_reference_uid(norva_string_class& out) const;
    int get_image_number(norva_string_class& out) const;
    // name "AXIAL", "SAGITTAL" or "CORONAL" and its code.
    int orientation(norva_string_class& name, int& code) const;

    // Pixels are (column, row).
    int patient_position_from_pixel(int column, int row, triplet_class& out) const;
    int pixel_from_patient_position(const triplet_class& point, int& column, int& row) const;
    // Signed distance of the point from the plane, positive on the normal's side.
    int relative_position(const triplet_class& point, double& distance) const;
    // 1 equal, 0 different, -1 either plane not initialized.
    int frame_of_references_equal(const image_plane_class& other) const;
    // The line where other cuts this plane: a point and a direction in this
    // image's pixels.
    int intersection(const image_plane_class& other, double& column, double& row, double& dx, double& dy) const;
    // The edge, centre and other edge lines of other's slab on this image.
    int intersection_lines(const image_plane_class& other, norva_ref_ptr<clipped_line_class>& edge_line,
                           norva_ref_ptr<clipped_line_class>& centre_line,
                           norva_ref_ptr<clipped_line_class>& other_edge_line) const;
    // Bounding box of other's corners in this image's pixels.
    int bounding_projection(const image_plane_class& other, region_rect& out) const;
    int reflect_left_right_if_required(int& reflected);
    int reflect_back_front_if_required(int& reflected);

    // Orientation labels of the four sides and the pixels per 50 mm.
    int calculate_overlay(const region_rect& rect, int head_foot_letters, int positions, int same_side,
                          norva_string_class& left, norva_string_class& right, norva_string_class& top,
                          norva_string_class& bottom, float& x_scale, float& y_scale) const;
    int calculate_overlay_with_positions(const region_rect& rect, norva_string_class& left, norva_string_class& right,
                                         norva_string_class& top, norva_string_class& bottom, float& y_scale) const;
    // The fragment one patient axis adds to the labels of an image axis (a, b, c).
    int generate_label(double a, double b, double c, char negative_letter, char positive_letter, float origin,
                       int extent, int start, double spacing, norva_string_class& start_label,
                       norva_string_class& end_label, int positions, int same_side) const;

    triplet_class row_direction;
    triplet_class column_direction;
    triplet_class position;
    double x_spacing;
    double y_spacing;
    uint16_t rows;
    uint16_t columns;
    norva_string_class frame_of_reference_uid;
    double slice_spacing;
    int slice_spacing_valid;
    norva_string_class image_number;
    int image_number_valid;
    double slice_thickness;
    int slice_thickness_valid;
    int initialized;
    int pixel_spacing_valid;
    int reflected_left_right;
    int reflected_back_front;
    int reflected_top_bottom;

private:
    int check_initialized(const char* name) const;
    int check_pair(const char* name, const image_plane_class& other, const char* other_text) const;
};

// The plane of the list (nodes holding a norva_ref_ptr to a plane) nearest
// the point, among those of the frame of reference; the first of equals wins.
int get_closest_slice(triplet_class point, const norva_string_class& frame_of_reference_uid,
                      norva_list_class& planes, norva_ref_ptr<image_plane_class>& out);

// The orientation labels and the 50 mm ruler of a CT or MR image; the ruler
// is the fifth caption appended.
int generate_scale_overlay(const norva_ref_ptr<image_plane_class>& plane, caption_sink_class& captions,
                           float rotation, int flip);
// The part of the scout the slices cover, scaled about its centre.
int get_scout_bounding_box(const norva_ref_ptr<image_plane_class>& scout, norva_list_class& slices, float factor,
                           region_rect& whole, region_rect& important);
// The window rectangle at which the whole scout is drawn so that the
// important part fills the window.
int find_desired_scout_scaling(const norva_ref_ptr<image_plane_class>& scout, const region_rect& whole,
                               const region_rect& important, int window_width, int window_height,
                               region_rect& out);
int determine_final_scout_position(const norva_ref_ptr<image_plane_class>& scout, const region_rect& whole,
                                   const region_rect& important, int window_width, int window_height,
                                   double x_scale, double y_scale, int x_offset, int y_offset, int& out_x,
                                   int& out_y);
// The outline of the image on the scout with up to two labels beside it.
int intersect_with_scout(const norva_ref_ptr<image_plane_class>& image, const norva_ref_ptr<image_plane_class>& scout,
                         caption_sink_class& captions, const norva_string_class& first_label,
                         const norva_string_class& second_label, int orientation_flag, int alt_colour);
