// The part of a scout that a list of slices covers, the window rectangle
// that shows it, and the outline of one image on a scout.
#include <algorithm>
#include <cmath>

#include "base/norva_log.h"
#include "markup/geometry/image_plane.h"
#include "markup/geometry/plane_math.h"

namespace {

// Grows important to hold r; an r with neither width nor height adds nothing.
void accumulate_bounding_rect(region_rect& important, const region_rect& r) {
    // A rectangle with one zero side is a line and still counts, so both sides must be zero before
    // r is dropped.
    if (r.width == 0 && r.height == 0) return;
    // An area without size means nothing has been gathered yet. The first rectangle replaces it,
    // since joining would stretch the box to the x and y that important happens to hold.
    if (important.width == 0 && important.height == 0) {
        important = r;
        return;
    }
    // The far edges are taken in 64 bits and before x and y change. Joining x 10, width 20 with x
    // 25, width 10 gives right 35, x 10 and width 25.
    const int64_t right = std::max(important.right(), r.right());
    const int64_t bottom = std::max(important.bottom(), r.bottom());
    const int32_t x = std::min(important.x, r.x);
    const int32_t y = std::min(important.y, r.y);
    const int64_t w = right - x;
    const int64_t h = bottom - y;
    // A union wider or higher than an int32 can hold is cut to INT32_MAX instead of wrapping to a
    // negative size. The arguments run width, height, x, y.
    important.set(w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w), h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h),
                  x, y);
}

// The centre stays put while the sides grow: x 100 and width 200 with factor 1.5 give width 300
// and x 100 + 100 - 150 = 50.
int scale_rect_about_centre(region_rect& r, float factor) {
    const double w = r.width;
    const double h = r.height;
    int x = 0, y = 0, width = 0, height = 0;
    // All four values are converted before r is touched, so a result out of range leaves the
    // rectangle as it was.
    if (plane_to_int(r.x + w / 2 - w * factor / 2, x) != 0 || plane_to_int(r.y + h / 2 - h * factor / 2, y) != 0 ||
        plane_to_int(w * factor, width) != 0 || plane_to_int(h * factor, height) != 0)
        return -1;
    r.set(width, height, x, y);
    return 0;
}

// The spacings of a scout that the scaling can divide by.
int scout_spacings(const norva_ref_ptr<image_plane_class>& scout, const char* name, double& xs, double& ys) {
    // Written as !(xs > 0), the test turns away NaN as well as zero and negative spacings;
    // infinity needs the separate isfinite check.
    if (!scout || scout->get_pixel_spacings(xs, ys) != 0 || !(xs > 0) || !(ys > 0) || !std::isfinite(xs) ||
        !std::isfinite(ys)) {
        norva_log_error() << name << ": cannot get pixel spacings from scout image plane" << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// Joins the projections of the slices on the scout into one rectangle and scales it by factor
// about its centre. If the scout's size cannot be read, whole and important are left untouched.
int get_scout_bounding_box(const norva_ref_ptr<image_plane_class>& scout, norva_list_class& slices, float factor,
                           region_rect& whole, region_rect& important) {
    static const char name[] = "get_scout_bounding_box";
    int width = 0, height = 0;
    if (!scout || scout->get_width_height(width, height) != 0) {
        norva_log_error() << name << ": cannot get scout width or height" << norva_log_eol;
        return -1;
    }
    whole.set(width, height, 0, 0);
    // The early failures below return with this value, so important then covers the whole scout.
    important = whole;
    if (slices.is_empty()) {
        norva_log_error() << name << ": no elements in the image list" << norva_log_eol;
        return -1;
    }
    // A null first element ends the call, while a null element later in the list is just logged
    // and skipped by add.
    image_plane_class* first = norva_ref_list_element<image_plane_class>(slices.first());
    if (!first) {
        norva_log_error() << name << ": no image_plane elements in slice_list" << norva_log_eol;
        return -1;
    }
    if (slices.count() < 2) {
        norva_log_error() << name << ": cannot calculate relavent scout area with one slice" << norva_log_eol;
        return -1;
    }
    image_plane_class* last = norva_ref_list_element<image_plane_class>(slices.last());

    // important still holds the whole scout here. Without clearing it the union would start from
    // that and could never come out smaller.
    important.clear();
    auto add = [&](const image_plane_class* plane) {
        if (!plane) {
            norva_log_debug() << name << ": plane element is NULL. Continuing" << norva_log_eol;
            return;
        }
        region_rect r;
        scout->bounding_projection(*plane, r);
        accumulate_bounding_rect(important, r);
    };
    // The end slices first: they usually bound the stack already.
    add(first);
    add(last);
    // The walk meets the two end slices a second time, which changes nothing, as joining a
    // rectangle already inside the box leaves the box alone.
    norva_iterator_class it(slices);
    it.reset();
    while (it.next()) add(norva_ref_list_element<image_plane_class>(it.node()));

    // No slice left a mark on the scout. The caller gets -1 but also a usable area, the whole
    // scout, which is not scaled by factor.
    if (important.width == 0 && important.height == 0) {
        norva_log_error() << name << ": no images with matching frame of reference "
                          << "uids intersect with the scout.  Setting important "
                          << "scout area equal to the whole area." << norva_log_eol;
        important = whole;
        return -1;
    }
    // On failure important keeps the unscaled union.
    if (scale_rect_about_centre(important, factor) != 0) {
        norva_log_error() << name << ": scaled scout area out of range" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Works out where the whole scout must be drawn so that the important area fits the window and
// sits at its centre. For a 512 x 512 scout at 0.5 mm, an important area of 200 x 100 at (100,
// 150) and a 400 x 400 window, a is 0.25, b is 0.125 and z is 4 window pixels per millimetre. The
// scout is drawn 1024 wide, and x is 200 - 200 * 4 * 0.5 = -200.
int find_desired_scout_scaling(const norva_ref_ptr<image_plane_class>& scout, const region_rect& whole,
                               const region_rect& important, int window_width, int window_height, region_rect& out) {
    static const char name[] = "find_desired_scout_scaling";
    // Each failure below leaves out equal to whole.
    out = whole;
    // Both sides must be under 10 to fail, so a strip of 200 x 3 passes. One side of at least 10
    // also keeps the larger of a and b above zero for the division.
    if (important.width < 10 && important.height < 10) {
        norva_log_error() << name << ": important scout width and height too small." << norva_log_eol;
        return -1;
    }
    if (window_width < 1 || window_height < 1) {
        norva_log_error() << name << ": window width and height zero or negative" << norva_log_eol;
        return -1;
    }
    double xs = 0, ys = 0;
    if (scout_spacings(scout, name, xs, ys) != 0) return -1;

    // Millimetres per window pixel on each axis; the tighter one decides.
    const double a = important.width * xs / window_width;
    const double b = important.height * ys / window_height;
    double z = a > b ? 1.0 / a : 1.0 / b;
    const double m = std::max(whole.width * xs, whole.height * ys);
    // The longer side of the drawn scout is held to 2048 window pixels: 400 mm at z 8 would be
    // 3200, so z drops to 5.12. The important area then fills less of the window.
    if (m * z > 2048) z = 2048 / m;

    // The sum is made in 64 bits because x plus half the width can pass the int range.
    const int64_t cx = static_cast<int64_t>(important.x) + important.width / 2;
    const int64_t cy = static_cast<int64_t>(important.y) + important.height / 2;
    int width = 0, height = 0, x = 0, y = 0;
    // x and y are often negative, which puts the scout's top left corner outside the window.
    if (plane_to_int(whole.width * xs * z + 0.5, width) != 0 || plane_to_int(whole.height * ys * z + 0.5, height) != 0 ||
        plane_to_int(window_width / 2 - cx * z * xs, x) != 0 || plane_to_int(window_height / 2 - cy * z * ys, y) != 0) {
        norva_log_error() << name << ": scout scaling out of range" << norva_log_eol;
        return -1;
    }
    out.set(width, height, x, y);
    return 0;
}

// Moves the centre of the important area to the window's centre and then adds the offset. With
// centre 200, scale 2, window 400 and offset 10, x is 10 - (400 - 200) = -190.
int determine_final_scout_position(const norva_ref_ptr<image_plane_class>& scout, const region_rect& whole,
                                   const region_rect& important, int window_width, int window_height, double x_scale,
                                   double y_scale, int x_offset, int y_offset, int& out_x, int& out_y) {
    static const char name[] = "determine_final_scout_position";
    double xs = 0, ys = 0;
    // The spacings do not enter the sums, since x_scale and y_scale already turn scout pixels into
    // window pixels; a scout without usable spacings is still refused.
    if (scout_spacings(scout, name, xs, ys) != 0) return -1;
    const int64_t cx = static_cast<int64_t>(important.x) + important.width / 2;
    const int64_t cy = static_cast<int64_t>(important.y) + important.height / 2;
    int x = 0, y = 0;
    if (plane_to_int(x_offset - (cx * x_scale - window_width * 0.5), x) != 0 ||
        plane_to_int(y_offset - (cy * y_scale - window_height * 0.5), y) != 0) {
        norva_log_error() << name << ": scout position out of range" << norva_log_eol;
        return -1;
    }
    // Written only once both values are in range, so a failure never changes one output without
    // the other.
    out_x = x;
    out_y = y;
    return 0;
}

// Projects the image's four corners through patient space onto the scout and adds them as a closed
// outline with up to two labels. A corner that fails to project stops the call before a caption is
// added, but a label that fails leaves the outline in place.
int intersect_with_scout(const norva_ref_ptr<image_plane_class>& image, const norva_ref_ptr<image_plane_class>& scout,
                         caption_sink_class& captions, const norva_string_class& first_label,
                         const norva_string_class& second_label, int orientation_flag, int alt_colour) {
    static const char name[] = "intersect_with_scout";
    caption_polyline_record outline;
    // Four corners, plus the first again to close the line.
    if (outline.set_num_points(5, 1) != 0) {
        norva_log_error() << name << ": cannot allocate the outline" << norva_log_eol;
        return -1;
    }
    int w = 0, h = 0;
    if (!image || !scout || image->get_width_height(w, h) != 0) {
        norva_log_error() << name << ": can't find width or height of image" << norva_log_eol;
        return -1;
    }
    // The corners go round the image, so neighbours in the list share an edge and corners 1 and 3
    // are diagonal opposites, which the code below counts on.
    const int corner_pixels[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    int px[4] = {0, 0, 0, 0};
    int py[4] = {0, 0, 0, 0};
    int rightmost = 0, leftmost = 0;
    for (int k = 0; k < 4; ++k) {
        triplet_class p;
        if (image->patient_position_from_pixel(corner_pixels[k][0], corner_pixels[k][1], p) != 0) {
            norva_log_error() << name
                              << (k == 0 ? ": can't get the patient position for pixel (0,0)"
                                         : ": can't get the patient position for pixel")
                              << norva_log_eol;
            return -1;
        }
        if (scout->pixel_from_patient_position(p, px[k], py[k]) != 0) {
            norva_log_error() << name << ": can't get position in scout given position wrt. patient" << norva_log_eol;
            return -1;
        }
        outline.set_point(k, static_cast<float>(px[k]), static_cast<float>(py[k]));
        if (px[k] > px[rightmost]) rightmost = k;
        if (px[k] < px[leftmost]) leftmost = k;
    }
    outline.set_point(4, static_cast<float>(px[0]), static_cast<float>(py[0]));
    // The two agree only when all four corners share one x and both stayed at 0. Corner 3 then
    // carries the second label, so that the labels use different corners.
    if (rightmost == leftmost) leftmost = 3;

    // The direction of the outline's longer-running edge, for vertical labels.
    double dx = static_cast<double>(px[1]) - px[0];
    double dy = static_cast<double>(py[1]) - py[0];
    const double dx2 = static_cast<double>(px[2]) - px[1];
    if (std::fabs(dx2) > std::fabs(dx)) {
        dx = dx2;
        dy = static_cast<double>(py[2]) - py[1];
    }

    outline.set_alt_colour(alt_colour);
    if (captions.add_polyline(outline) < 0) {
        norva_log_error() << name << ": could not add caption" << norva_log_eol;
        return -1;
    }

    const double span_x = std::fabs(static_cast<double>(px[3]) - px[1]);
    const double span_y = std::fabs(static_cast<double>(py[3]) - py[1]);
    // The diagonal from corner 1 to 3 decides: 20 across and 40 down gives 2, which is upright,
    // while 40 by 40 gives 1. The zero test avoids the division, and an outline shrunk to a point
    // is not upright.
    const bool upright = span_x == 0 ? span_y != 0 : span_y / span_x > 1.5;

    // One record serves both labels, so the second inherits the orientation set here and must
    // replace the text, position and layout.
    caption_text_record label;
    if (orientation_flag) {
        label.has_orientation = 1;
        label.orientation.flag_1 = 1;
        label.orientation.flag_2 = 1;
        label.orientation.dx = static_cast<float>(dx);
        label.orientation.dy = static_cast<float>(dy);
    }
    if (!first_label.empty()) {
        int added = 0;
        if (upright) {
            label.text = caption_one_character_per_line(first_label);
            label.x = static_cast<float>(px[rightmost]);
            label.y = static_cast<float>(py[rightmost]);
            label.layout_1 = 0;
            label.layout_2 = 7;
            added = captions.add_multiline_text(label);
        } else {
            label.text = first_label;
            label.x = static_cast<float>(static_cast<double>(px[rightmost]) + 2);
            label.y = static_cast<float>(py[rightmost]);
            label.layout_1 = 0;
            label.layout_2 = 1;
            added = captions.add_text(label);
        }
        if (added < 0) {
            norva_log_error() << name << ": could not add caption" << norva_log_eol;
            return -1;
        }
    }
    if (!second_label.empty()) {
        label.text = second_label;
        label.x = static_cast<float>(static_cast<double>(px[leftmost]) - 2);
        label.y = static_cast<float>(py[leftmost]);
        label.layout_1 = 0;
        label.layout_2 = 7;
        if (captions.add_text(label) < 0) {
            norva_log_error() << name << ": could not add caption" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
