/*
 * Reads the stored pixels along a line and turns each into a graph point pushed off that line in
 * proportion to its value. calculate_caption runs the walk in profile_info_class, then takes over
 * its graph and extremes, all in image pixels. setup_object carries the line, graph and labels to
 * the screen, and the move and primitive calls refuse to work before it has run. get_text can
 * answer earlier, from the image positions. New graph points do not reach the screen list until
 * the next setup_object.
 */
#include "markup/captions/caption_profile.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/rotated_coordinates.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_region.h"
#include "markup/captions/roi_statistics.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

const double k_pi = 3.14159265358979;
// A walk longer than this on either axis leaves any image the station shows.
const int64_t k_longest_walk = 65536;

// Every pixel read ends here. A position outside the buffer is a success with value 0, so the
// result alone does not tell it from a stored 0. The frame number is not compared with anything,
// so the caller must pass one the buffer holds.
template <class T>
int read_pixel(const T* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame, int32_t& value) {
    static const char name[] = "get_pixel_value";
    if (!pixels) {
        norva_log_error() << name << ": pixel data is NULL" << norva_log_eol;
        return -1;
    }
    value = 0;
    // With a factor of 0.5, x 7 becomes 3.5 and reads column 3. The results stay double so that
    // the range test comes before any conversion to an integer.
    const double xd = std::trunc(x * layout.x_scale_factor), yd = std::trunc(y * layout.y_scale_factor);
    // Asked once per read, so that a long walk does not format messages nobody will see.
    const bool logging = norva_log_debug().live();
    if (logging) {
        norva_log_debug() << name << ": corrected for non-square pixels, new x: " << xd << " y:" << yd << norva_log_eol;
        norva_log_debug() << name << ": swap_bytes = " << layout.byte_order_inverted << norva_log_eol;
    }
    // Written as a negated "inside" test so that a NaN coordinate fails it too. Casting such a
    // value to size_t further down would be undefined.
    if (!(xd >= 0 && xd < layout.width && yd >= 0 && yd < layout.height)) {
        if (logging)
            norva_log_debug() << name << ": pixel is out of range, width = " << layout.width
                              << " height = " << layout.height << norva_log_eol;
        return 0;
    }
    if (logging) norva_log_debug() << name << ": getting value for frame number: " << frame << norva_log_eol;
    // The casts make the products size_t, where 32-bit arithmetic could overflow on a large
    // multi-frame buffer. With width 4 and height 3, pixel (1, 2) of frame 1 is element 1 + 4 * (2
    // + 1 * 3) = 21.
    const size_t at =
        static_cast<size_t>(xd) +
        static_cast<size_t>(layout.width) * (static_cast<size_t>(yd) + static_cast<size_t>(frame) * layout.height);
    T v = pixels[at];
    if (sizeof(T) == 2 && layout.byte_order_inverted) {
        // Swapping through uint16_t keeps the sign bits of a negative int16_t out of the right
        // shift. 0x1234 becomes 0x3412, and the inner cast drops what the left shift pushed above
        // 16 bits.
        const uint16_t u = static_cast<uint16_t>(v);
        v = static_cast<T>(static_cast<uint16_t>((u << 8) | (u >> 8)));
    } else if (sizeof(T) == 1 && layout.byte_order_inverted) {
        norva_log_info() << name << ": swap_bytes can only be True when the data is two bytes "
                         << "in size.  Not doing swap, and continuing" << norva_log_eol;
    }
    // Widening from T keeps the sign: the byte 0xFF gives -1 when read as int8_t and 255 when read
    // as uint8_t.
    value = v;
    if (logging) norva_log_debug() << name << ": pixel value is: " << value << norva_log_eol;
    return 0;
}

// Undoes the display rotation, then rounds to whole image pixels. ix and iy start as the input, so
// they hold a defined point whatever the call writes.
caption_point_f to_image(double x, double y, int32_t width, int32_t height, int32_t rotation) {
    double ix = x, iy = y;
    get_pixel_on_unrotated_image(x, y, width, height, rotation, ix, iy);
    return caption_point_f{static_cast<float>(caption_round(ix)), static_cast<float>(caption_round(iy))};
}

}  // namespace

int get_pixel_value(const uint8_t* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame,
                    int32_t& value) {
    return read_pixel(pixels, layout, x, y, frame, value);
}

int get_pixel_value(const int16_t* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame,
                    int32_t& value) {
    return read_pixel(pixels, layout, x, y, frame, value);
}

int get_pixel_value(const uint16_t* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame,
                    int32_t& value) {
    return read_pixel(pixels, layout, x, y, frame, value);
}

// ---------------------------------------------------------------- the graph

profile_info_class::profile_info_class(float x_scale_value, float y_scale_value, caption_point_f start_point,
                                       caption_point_f end_point, float graph_scale_value)
    : graph_points(new profile_graph_points_class()),
      start(start_point),
      end(end_point),
      graph_scale(graph_scale_value),
      max_point{0, 0},
      min_point{0, 0},
      max_value(-1.0e8),
      min_value(1.0e8),
      x_scale(x_scale_value),
      y_scale(y_scale_value) {}

profile_info_class::~profile_info_class() = default;

// Picks the reader from the byte count and the signedness. The frame is 0 because pixels already
// points at the first pixel of the wanted image. Signed bytes go straight to read_pixel, as no
// get_pixel_value overload takes int8_t.
int profile_info_class::get_real_pixel_value(int32_t x, int32_t y, const presentation_lut_class& rescale,
                                             const pixel_info_class& layout, const uint8_t* pixels, int32_t& value) {
    static const char name[] = "profile_info_class::get_real_pixel_value";
    value = 0;
    // Samples must already be in native order here, so a layout still marked as inverted is
    // refused instead of being swapped.
    if (layout.byte_order_inverted) {
        norva_log_error() << name << ": shouldn't have to swap bytes " << norva_log_eol;
        return -1;
    }
    int r = -1;
    if (layout.bytes_per_plane_per_pixel == 1 && rescale.is_signed)
        r = read_pixel(reinterpret_cast<const int8_t*>(pixels), layout, x, y, 0, value);
    else if (layout.bytes_per_plane_per_pixel == 1)
        r = get_pixel_value(pixels, layout, x, y, 0, value);
    else if (layout.bytes_per_plane_per_pixel == 2 && rescale.is_signed)
        r = get_pixel_value(reinterpret_cast<const int16_t*>(pixels), layout, x, y, 0, value);
    else if (layout.bytes_per_plane_per_pixel == 2)
        r = get_pixel_value(reinterpret_cast<const uint16_t*>(pixels), layout, x, y, 0, value);
    else
        norva_log_error() << name << ": unknown image pixel parameters" << norva_log_eol;
    if (r != 0) value = 0;
    return r;
}

// Compares the crossing with the next whole x to the crossing with the next whole y and moves to
// the closer one. From (0, 0) with slope 0.5 these are (1, -0.5) and (2, -1), so the point goes to
// (1, -0.5). The slope must not be 0, because the second crossing divides by it.
void profile_info_class::step_to_next_crossing(float& x, float& y, double slope) {
    const double nx = std::floor(x + 1.0);
    // y grows downwards, so a rising line looks for the next smaller whole y. Adding or
    // subtracting 1 first makes a point already on a whole coordinate move on: y 3 goes to 2 or 4,
    // not 3 again.
    const double ny = slope > 0 ? std::ceil(y - 1.0) : std::floor(y + 1.0);
    const double vx = nx, vy = y - slope * (nx - x);
    const double hx = (y - ny) / slope + x, hy = ny;
    const double dv = std::hypot(vx - x, vy - y), dh = std::hypot(hx - x, hy - y);
    if (dv < dh) {
        x = static_cast<float>(vx);
        y = static_cast<float>(vy);
    } else {
        x = static_cast<float>(hx);
        y = static_cast<float>(hy);
    }
}

// Turns the ends into the display's orientation, walks from the left end to the right one and
// turns each graph point back into image pixels. The refusals come before any member is written,
// so after -1 the previous graph and extremes still stand.
int profile_info_class::calculate_profile_graph(int32_t ct_flag, const presentation_lut_class* rescale,
                                                const pixel_info_class* layout, const base_memory_class* pixel_data,
                                                int32_t image_number) {
    static const char name[] = "profile_info_class::calculate_profile_graph";
    roi_pixel_reader reader;
    if (reader.open(name, ct_flag ? ROI_VALUE_HOUNSFIELD : ROI_VALUE_GREY, rescale, layout, pixel_data, image_number) !=
        0)
        return -1;
    const int32_t w = reader.unrotated_width, h = reader.unrotated_height;
    const int32_t rotation = static_cast<int32_t>(layout->rotation);
    double ends[2][2];
    for (int32_t i = 0; i < 2; ++i) {
        const caption_point_f& p = i ? end : start;
        double x = p.x, y = p.y;
        get_rotated_pixel(p.x, p.y, w, h, rotation, x, y);
        // Whole pixels at both ends let the vertical and horizontal cases below be recognised by
        // exact comparison.
        ends[i][0] = caption_trunc(x);
        ends[i][1] = caption_trunc(y);
    }
    // Bounds the number of samples and the growth of the graph list. Each axis is tested by
    // itself, and a difference of exactly 65536 still passes.
    if (std::fabs(ends[1][0] - ends[0][0]) > k_longest_walk || std::fabs(ends[1][1] - ends[0][1]) > k_longest_walk) {
        norva_log_error() << name << ": the profile is longer than any image" << norva_log_eol;
        return -1;
    }
    // From here start and end hold the turned, truncated ends, not the ones passed to the
    // constructor. Use a new object for each calculation, as calculate_caption does, or a rotation
    // would be applied twice.
    start = caption_point_f{static_cast<float>(ends[0][0]), static_cast<float>(ends[0][1])};
    end = caption_point_f{static_cast<float>(ends[1][0]), static_cast<float>(ends[1][1])};
    // A new list, not a cleared one, because a caption may still share the old one through
    // set_graph_points.
    graph_points = new profile_graph_points_class();
    max_value = -1.0e8;
    min_value = 1.0e8;
    max_point = caption_point_f{0, 0};
    min_point = caption_point_f{0, 0};

    const uint8_t* pixels = reader.image_pixels();
    // One sample: the pixel's value pushes the graph point off the line along
    // (ux, uy), the point goes back to the image, and the extremes follow.
    auto add = [&](int32_t px, int32_t py, double x, double y, double ux, double uy) {
        int32_t v = 0;
        // The result is ignored on purpose of the walk: v is 0 after a refusal or outside the
        // buffer, and that sample still counts in the graph and the extremes.
        get_real_pixel_value(px, py, *rescale, *layout, pixels, v);
        // The height of the graph comes from the stored value, the extremes from the rescaled one.
        // A stored 100 with graph scale 0.2 lies about 20 pixels off the line, while slope 2 and
        // intercept -1000 make its value -800.
        const double d = v * static_cast<double>(graph_scale);
        const caption_point_f g = to_image(x + ux * d, y + uy * d, w, h, rotation);
        const double value = std::trunc(v * static_cast<double>(rescale->rescale_slope) + rescale->rescale_intercept);
        // The strict comparisons keep the first of several equal samples. The two tests are
        // independent because the first sample normally has to set both extremes.
        if (value > max_value) {
            max_value = value;
            max_point = g;
        }
        if (value < min_value) {
            min_value = value;
            min_point = g;
        }
        graph_points->points.push_back(g);
    };
    // Orders the ends by x through references, leaving start and end as they are. The walks below
    // can then count x upwards.
    const caption_point_f& s = start.x <= end.x ? start : end;
    const caption_point_f& e = start.x <= end.x ? end : start;
    if (s.x == e.x) {
        // The lower end is left out: y from 3 to 6 samples rows 3, 4 and 5. Two equal ends give no
        // samples and an empty graph. Values push the graph to the right here.
        for (int32_t y = static_cast<int32_t>(std::min(s.y, e.y)); y < std::max(s.y, e.y); ++y)
            add(static_cast<int32_t>(s.x), y, s.x, y, 1, 0);
        return 0;
    }
    // The y difference is taken as left minus right, so a line rising on the screen has a positive
    // slope: (0, 10) to (10, 5) gives 0.5. The division needs the vertical case to have returned
    // already.
    const double slope = (static_cast<double>(s.y) - e.y) / (static_cast<double>(e.x) - s.x);
    if (slope == 0) {
        // Handled apart because step_to_next_crossing would divide by the zero slope. Values push
        // the graph straight up, which is towards smaller y.
        for (int32_t x = static_cast<int32_t>(s.x); x < e.x; ++x) add(x, static_cast<int32_t>(s.y), x, s.y, 0, -1);
        return 0;
    }
    // The graph stands on the line's upper side, perpendicular to it.
    const double theta = std::atan(slope), phi = k_pi / 2 - std::fabs(theta);
    // For slope 1 both angles are 45 degrees and the unit vector is about (-0.71, -0.71), at right
    // angles to the line's direction (1, -1). For slope -1 only ux changes sign, so the graph
    // stays above the line.
    const double ux = theta > 0 ? -std::cos(phi) : std::cos(phi), uy = -std::sin(phi);
    float x = s.x, y = s.y;
    while (x < e.x) {
        // At a fractional y a rising line reads the row above and a falling one the row below: y
        // 4.5 gives row 4 or row 5. The exact crossing, not the pixel's corner, is the foot of the
        // graph point.
        add(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(slope < 0 ? std::ceil(y) : std::floor(y)), x, y,
            ux, uy);
        step_to_next_crossing(x, y, slope);
    }
    return 0;
}

// ---------------------------------------------------------------- the caption

caption_profile_class::caption_profile_class()
    : graph_scale(0.2f),
      screen_graph_points(new profile_graph_points_class()),
      image_graph_points(new profile_graph_points_class()),
      origin_x(0),
      origin_y(0),
      zoom_x(1.0f),
      zoom_y(1.0f),
      max_point{0, 0},
      min_point{0, 0},
      max_value(-1.0e8),
      min_value(1.0e8) {}

caption_profile_class::~caption_profile_class() = default;

void caption_profile_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                      int32_t precision_value) {
    store_scale("caption_profile_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
}

// A null list is replaced by an empty one, because label_text and setup_object use
// image_graph_points without a null test. The list is shared with the caller, not copied.
void caption_profile_class::set_graph_points(const norva_ref_ptr<profile_graph_points_class>& list, float scale) {
    image_graph_points = list ? list : norva_ref_ptr<profile_graph_points_class>(new profile_graph_points_class());
    graph_scale = scale;
}

// The points are in image pixels and the values are already rescaled, so the labels can print them
// as they are.
void caption_profile_class::set_extremes(const profile_info_class& computation) {
    max_point = computation.max_point;
    min_point = computation.min_point;
    max_value = computation.max_value;
    min_value = computation.min_value;
}

// The copy shares both point lists with the original. That works because this class replaces a
// list when it changes and does not edit it in place.
base_caption_item_class* caption_profile_class::clone() const { return new caption_profile_class(*this); }

norva_string_class caption_profile_class::label_text(int32_t i) const {
    // A profile that sampled nothing has no extremes to show.
    if (image_graph_points->points.empty()) return norva_string_class();
    char number[64];
    // %g prints at most six significant digits: -800 stays "-800", while 1234567 becomes
    // "1.23457e+06".
    std::snprintf(number, sizeof number, "%g", i == 0 ? max_value : min_value);
    norva_string_class text(number);
    text += ' ';
    text += value_units;
    return text;
}

// Removes from p the part of its offset from the right-hand end that runs along the line. With
// ends (10, 5) and (0, 5) and p at (4, 1), along is 6 and the anchor is (10, 1). A line of no
// length has no direction, so p comes back as it is.
caption_point_f caption_profile_class::label_anchor(const caption_point_f& p) const {
    const caption_point_f& a = image_points[0].x > image_points[1].x ? image_points[0] : image_points[1];
    const caption_point_f& b = image_points[0].x > image_points[1].x ? image_points[1] : image_points[0];
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const double l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 0)) return p;
    const double ux = dx / l, uy = dy / l;
    const double along = (p.x - a.x) * ux + (p.y - a.y) * uy;
    return caption_point_f{static_cast<float>(p.x - ux * along), static_cast<float>(p.y - uy * along)};
}

// Rebuilds all screen data from the image points, so it can be called again after a zoom or
// scroll. The line and graph are converted here and laid out as screen points, while the labels
// keep image positions and convert them in their own setup_object.
void caption_profile_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                         float zoom_y_value, const region_rect* image_rect,
                                         const region_rect* window_rect, int32_t line_thickness, HDC device_context,
                                         TEXTMETRIC font_struct, int32_t min_char, int32_t max_char,
                                         const caption_char_extents* font_extents, int32_t rotation_kind,
                                         int32_t image_width, int32_t image_height) {
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x_value,   zoom_y_value, image_rect,
                                   window_rect,    line_thickness, device_context, font_struct,  min_char,
                                   max_char,       font_extents,   rotation_kind,  image_width,  image_height};
    for (int i = 0; i < 2; ++i) screen_points[i] = call.rounded_screen_point(image_points[i]);
    // Filled aside and then put in place, so a clone still holding the old screen list does not
    // see it change.
    norva_ref_ptr<profile_graph_points_class> graph(new profile_graph_points_class());
    graph->points.reserve(image_graph_points->points.size());
    for (const caption_point_f& p : image_graph_points->points) {
        double x = 0, y = 0;
        call.screen_point(p, x, y);
        graph->points.push_back(caption_point_f{static_cast<float>(x), static_cast<float>(y)});
    }
    screen_graph_points = graph;
    origin_x = image_origin_x;
    origin_y = image_origin_y;
    zoom_x = zoom_x_value;
    zoom_y = zoom_y_value;

    // The ticks as the caliper's, a hundredth (as a float) of the image's
    // larger side.
    caption_set_ticked_line(line_item, screen_points[0], screen_points[1], 0.01f * call.image_rect_extent());
    call.lay_out_on_screen(line_item);
    const int32_t count = static_cast<int32_t>(screen_graph_points->points.size());
    // The item must have its size before set_point is called. An empty image graph gives count 0
    // and skips the loop.
    graph_item.set_num_points(count, 1);
    for (int32_t i = 0; i < count; ++i)
        graph_item.set_point(i, screen_graph_points->points[static_cast<size_t>(i)].x,
                             screen_graph_points->points[static_cast<size_t>(i)].y);
    call.lay_out_on_screen(graph_item);

    // Holds a label to the image's left or top edge when its anchor lies beyond it: -12 becomes 0,
    // while 7 stays 7.
    auto at_least_zero = [](double v) { return static_cast<float>(v < 1 ? 0 : v); };
    const caption_point_f top = label_anchor(max_point), bottom = label_anchor(min_point);
    max_label.set_text_and_position(label_text(0), at_least_zero(caption_round(top.x)),
                                    at_least_zero(caption_trunc(top.y)), CAPTION_POS_IMAGE_PIXELS, CAPTION_BOTTOM_LEFT);
    // The extra 1 puts this label a pixel below its rounded anchor: y 20.4 gives 21, while the
    // largest value's label at the same height would get 20.
    min_label.set_text_and_position(label_text(1), at_least_zero(caption_round(bottom.x)),
                                    at_least_zero(caption_round(bottom.y) + 1.0), CAPTION_POS_IMAGE_PIXELS,
                                    CAPTION_BOTTOM_LEFT);
    for (caption_text_class* label : {&max_label, &min_label})
        label->setup_object(image_origin_x, image_origin_y, zoom_x_value, zoom_y_value, image_rect, window_rect,
                            line_thickness, device_context, font_struct, min_char, max_char, font_extents,
                            rotation_kind, image_width, image_height);
    // Starts from the graph's box and grows it by the line and both labels, so all four must have
    // been laid out first.
    graph_item.get_bounding_box(bounding_box);
    for (const base_caption_item_class* item :
         {static_cast<base_caption_item_class*>(&line_item), static_cast<base_caption_item_class*>(&max_label),
          static_cast<base_caption_item_class*>(&min_label)}) {
        region_rect box;
        item->get_bounding_box(box);
        bounding_box.unite(box);
    }
    // Set last, once everything the other methods hand out is in place. From here get_text takes
    // its answers from the label items.
    is_set_up = 1;
}

// The test comes before either item is touched, so a refused call moves nothing.
int caption_profile_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_profile_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the profile object has not been set up yet" << norva_log_eol;
        return -1;
    }
    line_item.do_final_move(dx, dy);
    graph_item.do_final_move(dx, dy);
    return 0;
}

// The outputs are cleared first, so a bad index leaves empty text at (0, 0). Index 0 is the
// largest value and 1 the smallest.
int caption_profile_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    text.clear();
    x = 0;
    y = 0;
    if (i != 0 && i != 1) return -1;
    // Laid out, the labels stand where their items were placed, the display's
    // rotation followed.
    if (is_set_up) return (i == 0 ? max_label : min_label).get_text(0, text, x, y);
    text = label_text(i);
    const caption_point_f anchor = label_anchor(i == 0 ? max_point : min_point);
    // The plain zoom and origin mapping used before layout: zoom 2, origin 10 and anchor 30 give
    // 70. With the constructor's zoom 1 and origin 0 it is the truncated image position.
    x = caption_trunc(static_cast<double>(zoom_x) * anchor.x + origin_x);
    y = caption_trunc(static_cast<double>(zoom_y) * anchor.y + origin_y);
    return 0;
}

int caption_profile_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    static const char name[] = "get_primitive";
    points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a profile.  There are no primitive types: " << kind << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this profile." << norva_log_eol;
        return -1;
    }
    // Primitive 0 is the ticked line and 1 the graph. The index test must come first, since the
    // choice after it would take any other number for the graph. Each item is asked for its own
    // primitive 0.
    if ((i != 0 && i != 1) || (i == 0 ? line_item : graph_item).get_primitive(0, kind, points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// The handle is the line's first end, at the rounded screen position setup_object stored.
int caption_profile_class::get_control_point(int32_t& x, int32_t& y) {
    return caption_point_control("caption_profile_class::get_control_point", "profile", is_set_up, &screen_points[0], x,
                                 y);
}

// The scale goes out under the same name that update_with_xml_attribute reads back. The graph and
// its extremes are not added here, since they can be calculated again from the pixels.
int caption_profile_class::write_xml_attributes(caption_attribute_list& list) {
    write_end_points(list);
    add_xml_attribute(list, "scale", norva_string_class(graph_scale));
    write_calibration(list);
    return base_caption_item_class::write_xml_attributes(list);
}

// The flag is raised for any attribute, recognised or not, and calculate_caption does its work
// only when it is 1. End points are tried first, then the scale, and the rest goes to the base
// class.
int caption_profile_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    // A profile from a document shows no graph until its pixels are read.
    needs_calculation = 1;
    if (read_two_point_attribute(attribute)) return 0;
    if (strcasecmp(attribute.name.c_str(), "scale") == 0) {
        // Text that is not a number gives 0, and with that scale the graph lies flat on the line.
        graph_scale = std::strtof(attribute.value.c_str(), nullptr);
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

// Returns 0 at once unless a calculation is wanted. When the walk is refused, the graph, extremes
// and unit keep their former values, because they are set only after it succeeds.
int caption_profile_class::calculate_caption(caption_pixel_source source) {
    static const char name[] = "caption_profile_class::calculate_caption";
    if (needs_calculation != 1) return 0;
    base_caption_item_class::calculate_caption(source);
    norva_ref_ptr<profile_info_class> profile(
        new profile_info_class(x_scale, y_scale, image_points[0], image_points[1], graph_scale));
    const caption_pixels pixels(source.get());
    if (profile->calculate_profile_graph(pixels.ct_flag, pixels.presentation.get(), pixels.layout.get(),
                                         pixels.buffer.get(), pixels.image_number) != 0) {
        norva_log_error() << name << ": error calculating profile graph." << norva_log_eol;
        return -1;
    }
    set_graph_points(profile->graph_points, graph_scale);
    set_extremes(*profile);
    const presentation_lut_class& rescale = *pixels.presentation;
    // is_od is tested first and wins over the CT flag. With neither, the unit is GY.
    value_units = rescale.is_od ? "OD" : pixels.ct_flag ? "HU" : "GY";
    return 0;
}
