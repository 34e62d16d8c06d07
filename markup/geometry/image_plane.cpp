/*
 * Holds where one image lies in patient space and answers geometry questions about it: pixel to
 * patient point and back, distance of a point from the plane, and where another plane cuts this
 * one. An initialize call must succeed first; it parses decimal texts into origin, directions and
 * spacings and sets initialized, which nearly every query checks before it calculates. Queries on
 * two planes also need equal, non-empty frame of reference UIDs, as coordinates are comparable
 * only within one frame. The intersection of two planes feeds the slab lines, and the signed plane
 * distance feeds the search for the closest slice in a list.
 */
#include "markup/geometry/image_plane.h"

#include <cmath>

#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "markup/geometry/plane_math.h"

namespace {

// The first decimal value of a text, 0.0 when it has none.
double first_decimal(const norva_string_class& text) {
    // The count decides, not the value: a text without a number yields 0.0, which the callers
    // treat the same as a written zero, namely as an invalid spacing or thickness.
    double value = 0.0;
    int32_t count = 0;
    norva_split_decimal_string(text, 1, &value, count);
    return count > 0 ? value : 0.0;
}

}  // namespace

image_plane_class::image_plane_class() { reset(); }

void image_plane_class::reset() {
    row_direction.set(0, 0, 0);
    column_direction.set(0, 0, 0);
    position.set(0, 0, 0);
    x_spacing = 1.0;
    y_spacing = 1.0;
    rows = 0;
    columns = 0;
    frame_of_reference_uid = "";
    slice_spacing = 1.0;
    slice_spacing_valid = 0;
    image_number = "1";
    image_number_valid = 0;
    slice_thickness = 0.0;
    slice_thickness_valid = 0;
    initialized = 0;
    pixel_spacing_valid = 0;
    reflected_left_right = 0;
    reflected_back_front = 0;
    reflected_top_bottom = 0;
}

// Logs under the caller's name, so the line shows which query was refused.
int image_plane_class::check_initialized(const char* name) const {
    if (initialized) return 0;
    norva_log_info() << name << ": class was not successfully initialized" << norva_log_eol;
    return -1;
}

// The gate for calculations on two planes. other_text is appended directly to the name, so it has
// to bring its own leading colon.
int image_plane_class::check_pair(const char* name, const image_plane_class& other, const char* other_text) const {
    if (check_initialized(name) != 0) return -1;
    if (!other.initialized) {
        norva_log_info() << name << other_text << norva_log_eol;
        return -1;
    }
    // Two empty UIDs count as a mismatch too: nothing then shows that both planes share one
    // coordinate system.
    if (frame_of_reference_uid.empty() || other.frame_of_reference_uid.empty() ||
        frame_of_reference_uid != other.frame_of_reference_uid) {
        norva_log_info() << name << ": frame of reference uid's don't match" << norva_log_eol;
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------ initialisation

int image_plane_class::initialize(dicom_base_data_class& data) {
    static const char name[] = "image_plane_class::initialize";
    if (initialized) {
        norva_log_info() << name << ": class already initialized, not redoing it" << norva_log_eol;
        return 0;
    }
    // The list mode is switched back to 0 further down, before the first return that follows, so
    // that both the refusal and the success path leave data in mode 0.
    data.set_list_mode(1);
    int error = 0;
    norva_string_class thickness_text, spacing_between_text, sop_instance_uid, position_text, orientation_text;
    norva_string_class pixel_spacing_text;
    if (data.get_string(DICOM_tag_slice_thickness, thickness_text) != 0) thickness_text = "";
    if (data.get_string(DICOM_tag_spacing_between_slices, spacing_between_text) != 0) spacing_between_text = "";
    // The SOP instance UID is passed on as the image number text, so after this path
    // get_image_number returns that UID.
    if (data.get_string(DICOM_tag_sop_instance_uid, sop_instance_uid) != 0) sop_instance_uid = "";
    if (data.get_string(DICOM_tag_image_position_patient, position_text) != 0) {
        position_text = "";
        norva_log_info() << name << ": no image_position_patient value" << norva_log_eol;
        error = 1;
    }
    if (data.get_string(DICOM_tag_image_orientation_patient, orientation_text) != 0) {
        orientation_text = "";
        norva_log_info() << name << ": no image_orientation_patient value" << norva_log_eol;
        error = 1;
    }
    if (data.get_string(DICOM_tag_frame_of_reference_uid, frame_of_reference_uid) != 0) frame_of_reference_uid = "";
    if (data.get_short(DICOM_tag_rows, rows) != 0) {
        norva_log_error() << name << ": no DICOM rows value" << norva_log_eol;
        error = 1;
    }
    if (data.get_short(DICOM_tag_columns, columns) != 0) {
        norva_log_error() << name << ": no DICOM columns value" << norva_log_eol;
        error = 1;
    }
    if (data.get_string(DICOM_tag_pixel_spacing, pixel_spacing_text) == 0) {
        pixel_spacing_valid = 1;
    } else {
        norva_log_info() << name << ": no pixel_spacing value" << norva_log_eol;
        error = 1;
        // The detector's spacing stands in when pixel spacing is absent. error stays 1, but with a
        // valid spacing it does not stop the set-up below.
        if (data.get_string(DICOM_tag_imager_pixel_spacing, pixel_spacing_text) == 0) {
            pixel_spacing_valid = 1;
        } else {
            pixel_spacing_text = "";
            norva_log_info() << name << ": no imager pixel spacing value" << norva_log_eol;
        }
    }
    // One maker's computed radiography writes a spacing that is not the
    // detector's; those images are measured in pixels.
    norva_string_class manufacturer;
    if (data.get_string(DICOM_tag_manufacturer, manufacturer) == 0) {
        norva_log_debug() << name << ": manufacturer is *" << manufacturer << "*" << norva_log_eol;
        if (manufacturer == "BREK") {
            norva_string_class modality;
            if (data.get_upper_string(DICOM_tag_modality, modality) == 0) {
                norva_log_debug() << name << ": modality is *" << modality << "*" << norva_log_eol;
                norva_string_class software_versions;
                // It is enough that a software versions value can be read; its content is only
                // fetched, not compared.
                if (modality == "CR" && data.get_string(DICOM_tag_software_versions, software_versions) == 0) {
                    norva_log_debug() << name << ": software versions exists" << norva_log_eol;
                    pixel_spacing_valid = 0;
                }
            }
        }
    }
    // The overload works out pixel_spacing_valid again from whether this text is empty, so
    // clearing the flag alone would be undone there. The empty text also makes it leave x_spacing
    // and y_spacing at their 1.0 from reset().
    if (!pixel_spacing_valid) pixel_spacing_text = "";
    data.set_list_mode(0);
    // A missing attribute ends the set-up here only if there is no spacing either. With a spacing,
    // the overload still refuses an empty position or orientation text because it finds too few
    // values. A spacing dropped on purpose without any other error passes, and the image is
    // measured in pixels.
    if (error && !pixel_spacing_valid) return -1;

    const norva_string_class uid_copy(frame_of_reference_uid);
    if (initialize(thickness_text, spacing_between_text, sop_instance_uid, position_text, orientation_text, uid_copy,
                   norva_string_class(static_cast<unsigned int>(rows)),
                   norva_string_class(static_cast<unsigned int>(columns)), pixel_spacing_text) != 0) {
        norva_log_error() << name << ": could not initialize image plane class" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Parses in the order spacing, orientation, position, and returns -1 at the first of them that is
// too short. initialized is set only at the end, but fields parsed before a refusal keep their new
// values. Slice spacing, thickness, image number and frame of reference are optional: their
// absence is logged or flagged and does not fail the call.
int image_plane_class::initialize(norva_string_class slice_thickness_text, norva_string_class spacing_between_slices_text,
                                  norva_string_class image_number_text, norva_string_class image_position_text,
                                  norva_string_class image_orientation_text,
                                  norva_string_class frame_of_reference_uid_text, norva_string_class rows_text,
                                  norva_string_class columns_text, norva_string_class pixel_spacing_text) {
    static const char name[] = "image_plane_class::initialize";
    double values[10];
    int32_t count = 0;

    pixel_spacing_valid = pixel_spacing_text.empty() ? 0 : 1;
    rows = rows_text.to_unsigned_short();
    columns = columns_text.to_unsigned_short();
    frame_of_reference_uid = frame_of_reference_uid_text;

    if (pixel_spacing_valid) {
        norva_split_decimal_string(pixel_spacing_text, 10, values, count);
        if (count < 2) {
            norva_log_error() << name << ": pixel_spacing doesn't have the required 2 values" << norva_log_eol;
            return -1;
        }
        // DICOM gives the distance between rows first, then the distance between columns. A text
        // with 0.7 and 0.5 therefore means y_spacing 0.7 and x_spacing 0.5; swapping them would
        // distort images with non-square pixels.
        y_spacing = values[0];
        x_spacing = values[1];
    }

    norva_split_decimal_string(image_orientation_text, 10, values, count);
    if (count < 6) {
        norva_log_info() << name << ": image_orientation_patient doesn't have " << "the required 6 values"
                         << norva_log_eol;
        return -1;
    }
    // The first three values point along a row, towards higher columns; the last three point down
    // a column, towards higher rows. They are stored as written, without normalising, which is why
    // later calculations divide by their lengths.
    row_direction.set(values[0], values[1], values[2]);
    column_direction.set(values[3], values[4], values[5]);

    norva_split_decimal_string(image_position_text, 10, values, count);
    if (count < 3) {
        norva_log_error() << name << ": image_position_patient doesn't have " << "the required 3 values"
                          << norva_log_eol;
        return -1;
    }
    position.set(values[0], values[1], values[2]);

    // The distance between slices is preferred, with the thickness as a substitute. The two differ
    // when slices overlap or leave gaps, so slice_spacing may be only an approximation when it
    // comes from the thickness.
    const norva_string_class& spacing_text =
        spacing_between_slices_text.empty() ? slice_thickness_text : spacing_between_slices_text;
    if (!spacing_text.empty()) {
        slice_spacing = first_decimal(spacing_text);
        if (slice_spacing == 0.0) {
            norva_log_debug() << name << ": illegal slice spacing of 0.0" << norva_log_eol;
            slice_spacing_valid = 0;
        } else {
            slice_spacing_valid = 1;
        }
    } else {
        norva_log_debug() << name << ": no slice_spacing or slice thickness value " << "(optional but important)"
                          << norva_log_eol;
        slice_spacing_valid = 0;
    }

    // Without a thickness text the field keeps its 0.0 from reset(), and intersection_lines then
    // draws both edges of this slab on its centre line.
    if (!slice_thickness_text.empty()) {
        slice_thickness = first_decimal(slice_thickness_text);
        if (slice_thickness == 0.0) {
            norva_log_error() << name << ": incorrect slice thickness of 0 found" << norva_log_eol;
            slice_thickness_valid = 0;
        } else {
            slice_thickness_valid = 1;
        }
    }

    if (!image_number_text.empty()) {
        image_number = image_number_text;
        image_number_valid = 1;
    } else {
        norva_log_info() << name << ": no image_number value found (optional but important)" << norva_log_eol;
        image_number_valid = 0;
    }

    if (frame_of_reference_uid.empty()) {
        norva_log_info() << name << ": no frame of reference uid found.  Cannot relate "
                         << "3-D positions to those of other images" << norva_log_eol;
    }
    initialized = 1;
    return 0;
}

// ------------------------------------------------------------------ accessors

int image_plane_class::get_width_height(int& width, int& height) const {
    static const char name[] = "image_plane_class::get_width_height";
    width = columns;
    height = rows;
    return check_initialized(name);
}

// Depends on pixel_spacing_valid, not on initialized: an initialized image without a known spacing
// also gets -1 here. x and y are filled in any case, with 1.0 where no spacing was parsed.
int image_plane_class::get_pixel_spacings(double& x, double& y) const {
    static const char name[] = "image_plane_class::get_pixel_spacings";
    x = x_spacing;
    y = y_spacing;
    if (!pixel_spacing_valid) {
        norva_log_info() << name << ": class was not successfully initialized" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_plane_class::get_row_vector(triplet_class& out) const {
    out = row_direction;
    return 0;
}

int image_plane_class::get_column_vector(triplet_class& out) const {
    out = column_direction;
    return 0;
}

int image_plane_class::get_geometry(triplet_class& out) const {
    out = position;
    return 0;
}

int image_plane_class::get_frame_of_reference_uid(norva_string_class& out) const {
    static const char name[] = "image_plane_class::get_frame_of_reference_uid";
    out = frame_of_reference_uid;
    if (check_initialized(name) != 0) return -1;
    if (frame_of_reference_uid.empty()) {
        norva_log_info() << name << ": frame of reference uid not found" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_plane_class::get_image_number(norva_string_class& out) const {
    static const char name[] = "image_plane_class::get_image_number";
    out = "1";
    if (check_initialized(name) != 0) return -1;
    if (!image_number_valid) {
        norva_log_info() << name << ": image_number was not found." << norva_log_eol;
        return -1;
    }
    out = image_number;
    return 0;
}

// Classifies by the largest component of the plane's normal, regardless of its sign. A row
// direction (1,0,0) with a column direction (0,0,-1) gives the normal (0,1,0), hence CORONAL. Ties
// go to AXIAL first and then to CORONAL, and a refused call still leaves AXIAL in the outputs.
int image_plane_class::orientation(norva_string_class& name_out, int& code) const {
    static const char name[] = "image_plane_class::orientation";
    name_out = "AXIAL";
    code = IMAGE_PLANE_AXIAL;
    if (check_initialized(name) != 0) return -1;
    triplet_class n;
    n.cross(row_direction, column_direction);
    const double nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    if (nz >= ny && nz >= nx) {
        name_out = "AXIAL";
        code = IMAGE_PLANE_AXIAL;
    } else if (ny >= nz && ny >= nx) {
        name_out = "CORONAL";
        code = IMAGE_PLANE_CORONAL;
    } else {
        name_out = "SAGITTAL";
        code = IMAGE_PLANE_SAGITTAL;
    }
    return 0;
}

// ----------------------------------------------------------- point mapping

int image_plane_class::patient_position_from_pixel(int column, int row, triplet_class& out) const {
    static const char name[] = "image_plane_class::patient_position_from_pixel";
    if (check_initialized(name) != 0) return -1;
    // position is the centre of pixel (0,0), so no half-pixel offset is added. With unit
    // directions, x_spacing 0.5 and column 10, the point lies 5 units along the row. Columns and
    // rows outside the image are extrapolated, not refused.
    out = position + row_direction * (column * x_spacing) + column_direction * (row * y_spacing);
    return 0;
}

int image_plane_class::pixel_from_patient_position(const triplet_class& point, int& column, int& row) const {
    static const char name[] = "image_plane_class::pixel_from_patient_position";
    if (check_initialized(name) != 0) return -1;
    plane_frame f;
    if (plane_frame_of(*this, name, PLANE_NEEDS_ALL, f) != 0) return -1;
    const triplet_class from_origin = point - position;
    // Removes the part of the offset that is perpendicular to the plane, so a point off the plane
    // gets the pixel at the foot of its perpendicular. How far away it was is not reported;
    // relative_position gives that.
    const triplet_class projected = from_origin - f.unit_normal * f.unit_normal.dot(from_origin);
    const double c = projected.dot(row_direction) / f.row_length / x_spacing;
    const double r = projected.dot(column_direction) / f.column_length / y_spacing;
    int c_int = 0, r_int = 0;
    // Both conversions have to succeed before either output is written, so the caller's column and
    // row are unchanged on failure. The result is not limited to the image: negative values or
    // values past the last column are possible.
    if (plane_to_int(c, c_int) != 0 || plane_to_int(r, r_int) != 0) {
        norva_log_error() << name << ": pixel position out of range" << norva_log_eol;
        return -1;
    }
    column = c_int;
    row = r_int;
    return 0;
}

// The distance is signed: positive on the side to which row direction cross column direction
// points. For an axial plane at z 10 with directions (1,0,0) and (0,1,0), a point at z 4 gives -6.
// Callers that want the nearest plane must compare absolute values.
int image_plane_class::relative_position(const triplet_class& point, double& distance) const {
    static const char name[] = "image_plane_class::relative_position";
    if (check_initialized(name) != 0) return -1;
    // Written out: the closest-slice search runs this for every plane of a series.
    const triplet_class& r = row_direction;
    const triplet_class& c = column_direction;
    const double nx = r.y * c.z - r.z * c.y;
    const double ny = r.z * c.x - r.x * c.z;
    const double nz = r.x * c.y - r.y * c.x;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negated comparison so that a NaN length is caught as well. plane_frame_of then
    // supplies the return value, and distance is left as it was.
    if (!(length > 0) || !std::isfinite(length)) {
        plane_frame f;
        return plane_frame_of(*this, name, PLANE_NEEDS_NORMAL, f);
    }
    distance = ((point.x - position.x) * nx + (point.y - position.y) * ny + (point.z - position.z) * nz) / length;
    return 0;
}

// ------------------------------------------------------------ two planes

int image_plane_class::frame_of_references_equal(const image_plane_class& other) const {
    static const char name[] = "image_plane_class::frame_of_references_equal";
    if (check_initialized(name) != 0) return -1;
    if (!other.initialized) {
        norva_log_info() << name << ": other slice was not successfully initialized" << norva_log_eol;
        return -1;
    }
    if (!frame_of_reference_uid.empty() && !other.frame_of_reference_uid.empty() &&
        frame_of_reference_uid == other.frame_of_reference_uid)
        return 1;
    norva_log_debug() << name << ": frame of reference uid's don't match" << norva_log_eol;
    return 0;
}

// Gives the line where the other plane cuts this one as an anchor point and a direction, both in
// this image's pixels. The outputs are written only at the end, so a refused call leaves them
// alone. The anchor lies on the line of the first row or of the first column, possibly beyond the
// image's extent.
int image_plane_class::intersection(const image_plane_class& other, double& column, double& row, double& dx,
                                    double& dy) const {
    static const char name[] = "image_plane_class::intersection";
    if (check_pair(name, other, ": other class was not successfully initialized") != 0) return -1;
    plane_frame a, b;
    if (plane_frame_of(*this, name, PLANE_NEEDS_ALL, a) != 0) return -1;
    if (plane_frame_of(other, name, PLANE_NEEDS_NORMAL, b) != 0) return -1;
    triplet_class line;
    line.cross(a.unit_normal, b.unit_normal);
    // The cross product of two unit normals has the sine of their angle as its length, so this
    // refuses planes that are almost parallel. The negated form refuses NaN too.
    if (!(line.length() >= 0.00001)) {
        norva_log_debug() << name << ": " << "planes parallel, so no intersection" << norva_log_eol;
        return -1;
    }
    const double d_other = b.unit_normal.dot(other.position);
    double ddx = line.dot(row_direction) / a.row_length;
    double ddy = line.dot(column_direction) / a.column_length;

    // Distances along the first row and the first column to the other plane;
    // a direction parallel to it never gets there.
    const double never = 1.5324e19;
    // How far the other plane lies from this image's origin, measured along the other plane's
    // normal. Dividing it by a direction's component along that normal gives the distance to walk
    // in that direction until the plane is reached.
    const double gap = d_other - b.unit_normal.dot(position);
    const double t_row = row_direction.dot(b.unit_normal);
    const double t_column = column_direction.dot(b.unit_normal);
    const double along_row = t_row != 0 ? gap / t_row : never;
    const double along_column = t_column != 0 ? gap / t_column : never;

    double anchor_x = 0, anchor_y = 0;
    // Takes the nearer of the two crossings, which keeps the anchor away from the huge values that
    // a nearly parallel direction gives. With gap 20, t_row 1 and t_column 0, along_row is 20 and
    // along_column is the never value, so the anchor is 20 along the first row; at x_spacing 0.5
    // that is column 40, row 0.
    if (std::fabs(along_column) > std::fabs(along_row))
        anchor_x = along_row;
    else
        anchor_y = along_column;

    double c = anchor_x / x_spacing;
    double r = anchor_y / y_spacing;
    ddx /= x_spacing;
    ddy /= y_spacing;
    // Point the direction into the image from an anchor on its edge.
    if (ddy < 0 && r == 0) {
        ddx = -ddx;
        ddy = -ddy;
    }
    if (ddx < 0 && c == 0) {
        ddx = -ddx;
        ddy = -ddy;
    }
    column = c;
    row = r;
    dx = ddx;
    dy = ddy;
    return 0;
}

// Draws the other image's slab on this one: its centre line and the two edges, each clipped to
// this image. The three pointers are released first, so a refusal before the lines are made leaves
// them empty rather than holding lines from an earlier call.
int image_plane_class::intersection_lines(const image_plane_class& other, norva_ref_ptr<clipped_line_class>& edge_line,
                                          norva_ref_ptr<clipped_line_class>& centre_line,
                                          norva_ref_ptr<clipped_line_class>& other_edge_line) const {
    static const char name[] = "image_plane_class::intersection_lines";
    edge_line.release();
    centre_line.release();
    other_edge_line.release();
    if (check_pair(name, other, ": other_plane was not successfully initialized") != 0) return -1;
    double column = 0, row = 0, dx = 0, dy = 0;
    if (intersection(other, column, row, dx, dy) != 0) {
        norva_log_info() << name << ": no intersection found" << norva_log_eol;
        return -1;
    }
    const region_rect image(columns, rows, 0, 0);
    clipped_line_class* centre = new clipped_line_class(dx, dy, column, row, image);
    centre_line = centre;
    // Both edges start as copies of the centre line, so all three pointers are set even if the
    // direction below turns out to be degenerate and -1 is returned.
    edge_line = new clipped_line_class(*centre);
    other_edge_line = new clipped_line_class(*centre);

    // The slab's half thickness, seen at the angle between the planes.
    plane_frame a, b;
    // The return values can be ignored: intersection has just succeeded with the same two requests
    // on the same unchanged planes.
    plane_frame_of(*this, name, PLANE_NEEDS_ALL, a);
    plane_frame_of(other, name, PLANE_NEEDS_NORMAL, b);
    triplet_class across;
    across.cross(a.unit_normal, b.unit_normal);
    const double sine = across.length();
    const double thickness = other.slice_thickness;
    // The direction turned by 90 degrees. It is first scaled from pixels to physical units, since
    // a perpendicular taken in pixels would be skewed when the two spacings differ. For dx 0, dy 1
    // and y_spacing 0.5 it is (-0.5, 0), across a vertical line.
    const double qx = -dy * y_spacing;
    const double qy = dx * x_spacing;
    const double q_length = std::sqrt(qx * qx + qy * qy);
    if (!(q_length > 0) || !std::isfinite(q_length)) {
        norva_log_error() << name << ": degenerate intersection direction" << norva_log_eol;
        return -1;
    }
    const double ox = sine * thickness * qx / q_length;
    const double oy = sine * thickness * qy / q_length;
    // Half the offset goes to each side, converted back to pixels. For that vertical line with
    // planes at right angles, thickness 5 and x_spacing 0.5, ox is -5, so this edge lies 5 pixels
    // to the left of the centre line and the other one 5 pixels to the right.
    edge_line = new clipped_line_class(dx, dy, column + 0.5 * ox / x_spacing, row + 0.5 * oy / y_spacing, image);
    other_edge_line = new clipped_line_class(dx, dy, column - 0.5 * ox / x_spacing, row - 0.5 * oy / y_spacing, image);
    return 0;
}

// Projects the four corners of the other image perpendicularly onto this plane and returns the box
// around their pixels. The box is not cut to this image, so its origin may be negative. If no
// corner can be mapped, the cleared rectangle is returned with 0, not an error.
int image_plane_class::bounding_projection(const image_plane_class& other, region_rect& out) const {
    static const char name[] = "image_plane_class::bounding_projection";
    out.clear();
    if (check_pair(name, other, ": other_plane was not successfully initialized") != 0) return -1;
    plane_frame a, b;
    if (plane_frame_of(*this, name, PLANE_NEEDS_ALL, a) != 0) return -1;
    if (plane_frame_of(other, name, PLANE_NEEDS_AXES, b) != 0) return -1;
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int64_t least_x = 0, least_y = 0, most_x = 0, most_y = 0;
    int seen = 0;
    for (const auto& corner : corners) {
        // The corners run from 0 to the full column and row count, one step past the last pixel's
        // index.
        const double i = corner[0] * other.columns;
        const double j = corner[1] * other.rows;
        const triplet_class p = other.position + other.row_direction * (i * other.x_spacing / b.row_length) +
                                other.column_direction * (j * other.y_spacing / b.column_length);
        int c = 0, r = 0;
        // A corner that has no pixel here cannot widen the box.
        if (pixel_from_patient_position(p, c, r) != 0) continue;
        if (!seen || c < least_x) least_x = c;
        if (!seen || c > most_x) most_x = c;
        if (!seen || r < least_y) least_y = r;
        if (!seen || r > most_y) most_y = r;
        seen = 1;
    }
    if (!seen) return 0;
    // Taken in 64 bits because the difference of two int values can exceed int: from -2000000000
    // to 2000000000 it is 4000000000, which is then capped at INT32_MAX. The size is the plain
    // difference, so columns 10 to 50 give a width of 40.
    const int64_t w = most_x - least_x;
    const int64_t h = most_y - least_y;
    out.set(w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w), h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h),
            static_cast<int32_t>(least_x), static_cast<int32_t>(least_y));
    return 0;
}

// ---------------------------------------------------------------- reflection

int image_plane_class::reflect_left_right_if_required(int& reflected) {
    static const char name[] = "image_plane_class::reflect_left_right_if_required";
    if (check_initialized(name) != 0) return -1;
    reflected = 0;
    const triplet_class& r = row_direction;
    if (std::fabs(r.x) > std::fabs(r.y) && std::fabs(r.x) > std::fabs(r.z) && r.x < 0) {
        reflected = 1;
        // The origin moves to the old last column before the direction is negated, because the
        // move needs the old direction. With 512 columns at 0.5 it shifts by 255.5, and column c
        // then names the place that 511 - c had. The plane's normal changes sign too, and with it
        // the sign of relative_position.
        position = position + row_direction * ((static_cast<int>(columns) - 1) * x_spacing);
        row_direction = row_direction * -1.0;
    }
    reflected_left_right = reflected;
    return 0;
}

int image_plane_class::reflect_back_front_if_required(int& reflected) {
    static const char name[] = "image_plane_class::reflect_back_front_if_required";
    if (check_initialized(name) != 0) return -1;
    reflected = 0;
    const triplet_class& c = column_direction;
    if (std::fabs(c.y) > std::fabs(c.x) && std::fabs(c.y) > std::fabs(c.z) && c.y < 0)
        norva_log_info() << name << ": automatic flipping feature turned off" << norva_log_eol;
    else
        reflected_back_front = 0;
    return 0;
}

// ------------------------------------------------------------ closest slice

int get_closest_slice(triplet_class point, const norva_string_class& frame_of_reference_uid, norva_list_class& planes,
                      norva_ref_ptr<image_plane_class>& out) {
    static const char name[] = "get_closest_slice";
    out.release();
    if (planes.is_empty()) {
        norva_log_error() << name << ": no elements in the image list" << norva_log_eol;
        return -1;
    }
    if (frame_of_reference_uid.empty()) {
        norva_log_error() << name << ": frame of reference uid for comparison "
                          << "position is NULL.  Can't get closest slice for " << "safety reasons" << norva_log_eol;
        return -1;
    }
    double best = 9.0e15;
    norva_iterator_class it(planes);
    it.reset();
    while (it.next()) {
        image_plane_class* plane = norva_ref_list_element<image_plane_class>(it.node());
        if (!plane) {
            norva_log_info() << name << ": plane element NULL. Continuing" << norva_log_eol;
            continue;
        }
        if (!plane->is_initialized())
            norva_log_info() << name << ": plane for image is not initialized.  Continuing" << norva_log_eol;
        // The accessor only for its refusal lines: a copy per plane is most
        // of the cost of a long list.
        if (!plane->is_initialized() || plane->frame_of_reference_uid.empty()) {
            norva_string_class uid;
            plane->get_frame_of_reference_uid(uid);
            norva_log_info() << name << ": no frame of reference uid for image" << norva_log_eol;
            continue;
        }
        if (plane->frame_of_reference_uid != frame_of_reference_uid) {
            norva_log_info() << name << ": frame of reference uid's don't match" << norva_log_eol;
            continue;
        }
        double d = 0;
        if (plane->relative_position(point, d) != 0) {
            norva_string_class number;
            plane->get_image_number(number);
            norva_log_info() << name << ": couldn't get relative position to image " << number << ". Continuing"
                             << norva_log_eol;
            continue;
        }
        // d is signed, so the absolute values are compared; otherwise planes far away on the
        // negative side would win. The strict comparison keeps the earlier plane on a tie and
        // passes over a NaN distance. out refers to the list's own plane object, not to a copy.
        if (std::fabs(best) > std::fabs(d)) {
            best = d;
            out = plane;
        }
    }
    if (!out) {
        norva_log_error() << name << ": couldn't find any images which work" << norva_log_eol;
        return -1;
    }
    return 0;
}
