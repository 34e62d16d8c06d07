/*
 * Lays out two caption items for drawing: a polyline, and a graph assembled from polylines for its
 * axes and plots. A polyline keeps its points twice, as given and as screen pixels; setup_object
 * derives the second set from the first, and editing a point marks the layout as outdated. The
 * graph maps data values to screen positions itself, writes them into its child lines and has each
 * child lay itself out without further zoom or rotation. In both classes setup_object has to come
 * before do_final_move, get_primitive and get_control_point, which refuse otherwise.
 */
#include "markup/captions/caption_polyline.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/planes/rotated_coordinates.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// A scale over a range that is empty or not finite puts every value on the
// axis rather than dividing by zero.
double scale_of(double size, double range) {
    // A range that is not a number passes the comparison with zero, so the finite test is needed
    // as well. For ordinary input, 200 pixels over a range of 50 give 4 pixels per unit.
    if (!(range != 0.0) || !std::isfinite(range)) return 0.0;
    const double s = size / range;
    // A tiny range can still overflow the quotient, and an infinite size gives no usable scale
    // either.
    return std::isfinite(s) ? s : 0.0;
}

// A range that only widens; name is the caller's, for the log.
int widen_range(const char* name, float minimum, float maximum, float& low, float& high) {
    // Both ends are tested before either is stored, so a refused call changes nothing. With a
    // range of 2 to 8, the pair 0 and 10 is taken while 3 and 10 is refused; equal ends are
    // accepted.
    if (minimum > low) {
        norva_log_error() << name << ": minimum value must be less than " << low << norva_log_eol;
        return -1;
    }
    if (maximum < high) {
        norva_log_error() << name << ": maximum value must be greater than " << high << norva_log_eol;
        return -1;
    }
    low = minimum;
    high = maximum;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- polyline

caption_polyline_class::caption_polyline_class() : point_count(0), filled(0), point_mode(0) {}

// point_count starts at 0 and the buffers start empty, so the object is a valid empty line before
// copy_from fills it.
caption_polyline_class::caption_polyline_class(const caption_polyline_class& other)
    : placed_caption_item_class(other), point_count(0) {
    copy_from(other);
}

caption_polyline_class& caption_polyline_class::operator=(const caption_polyline_class& other) {
    // copy_from releases this object's buffers before it reads the other's, so assigning a line to
    // itself would lose its points without this test.
    if (this != &other) {
        placed_caption_item_class::operator=(other);
        copy_from(other);
    }
    return *this;
}

caption_polyline_class::~caption_polyline_class() = default;

// Copies both point sets, so a line that was laid out can be drawn from the copy without another
// setup_object. The copy is complete or empty: point_count is raised after both buffers are filled
// and so does not promise points that are missing.
void caption_polyline_class::copy_from(const caption_polyline_class& other) {
    static const char name[] = "caption_polyline_class::copy_from";
    filled = other.filled;
    point_mode = other.point_mode;
    points.reset();
    screen_points.reset();
    point_count = 0;
    if (other.point_count <= 0) return;
    const size_t n = static_cast<size_t>(other.point_count);
    points = norva_alloc_buffer<caption_point_f>(n);
    screen_points = norva_alloc_buffer<POINT>(n);
    if (!points || !screen_points) {
        points.reset();
        screen_points.reset();
        // The base part was copied earlier and may have brought a finished layout's flag with it,
        // which an empty line must not keep.
        is_set_up = 0;
        norva_log_error() << name << ": unable to allocate " << other.point_count << " points." << norva_log_eol;
        return;
    }
    std::memcpy(points.get(), other.points.get(), n * sizeof(caption_point_f));
    std::memcpy(screen_points.get(), other.screen_points.get(), n * sizeof(POINT));
    point_count = other.point_count;
}

// Starts the line afresh: old points are dropped even when n is unchanged. A negative n counts as
// 0, which succeeds with an empty line. After a failed allocation the line is empty too, so
// point_count agrees with both buffers. A caller passing 0 for zero_fill has to set each point
// itself.
int caption_polyline_class::set_num_points(int32_t n, int32_t zero_fill) {
    static const char name[] = "caption_polyline_class::set_num_points";
    points.reset();
    screen_points.reset();
    is_set_up = 0;
    point_count = n < 0 ? 0 : n;
    if (point_count == 0) return 0;
    const size_t count = static_cast<size_t>(point_count);
    points = norva_alloc_buffer<caption_point_f>(count, zero_fill != 0);
    if (!points) {
        norva_log_error() << name << ": unable to allocate " << n << " points." << norva_log_eol;
        point_count = 0;
        return -1;
    }
    screen_points = norva_alloc_buffer<POINT>(count, zero_fill != 0);
    if (!screen_points) {
        norva_log_error() << name << ": unable to allocate " << n << " xpoints." << norva_log_eol;
        // The first buffer is given up as well, since the other methods take a positive
        // point_count to mean that both exist.
        points.reset();
        point_count = 0;
        return -1;
    }
    return 0;
}

int caption_polyline_class::set_point(int32_t i, float x_value, float y_value) {
    if (point_count <= 0 || i < 0 || i >= point_count) return -1;
    points[static_cast<size_t>(i)] = caption_point_f{x_value, y_value};
    // The screen point still belongs to the old position, so the line has to be laid out again
    // before it is drawn.
    is_set_up = 0;
    return 0;
}

// An index out of range leaves both outputs as the caller had them.
int caption_polyline_class::get_point(int32_t i, float& x_value, float& y_value) const {
    if (point_count <= 0 || i < 0 || i >= point_count) return -1;
    x_value = points[static_cast<size_t>(i)].x;
    y_value = points[static_cast<size_t>(i)].y;
    return 0;
}

void caption_polyline_bounding_box(const POINT* points, int32_t n, int32_t line_thickness, region_rect& out) {
    static const char name[] = "caption_polyline_class::set_bounding_box";
    if (line_thickness < 0) {
        norva_log_info() << name << ": negative line thickness is illegal" << norva_log_eol;
        line_thickness = 0;
    }
    // The margin around the points grows with the pen: 1 plus three quarters of the thickness,
    // rounded up. A thickness of 1 gives trunc(-1.749) = -1 and so m = 2; thickness 2 gives 3,
    // thickness 4 gives 4, and thickness 0 still leaves 1.
    const int64_t m = 1 - static_cast<int64_t>(std::trunc(-0.999 - 0.75 * line_thickness));
    // 64-bit values keep the differences below from overflowing when points lie at opposite ends
    // of the int range.
    int64_t min_x = 32767, min_y = 32767, max_x = -32768, max_y = -32768;
    if (n > 0) {
        // The extremes start at the first point, so points beyond the 16-bit
        // range still get a box that holds them.
        min_x = max_x = points[0].x;
        min_y = max_y = points[0].y;
    }
    for (int32_t i = 0; i < n; ++i) {
        const POINT& p = points[i];
        if (p.x < min_x) min_x = p.x;
        if (p.x > max_x) max_x = p.x;
        if (p.y < min_y) min_y = p.y;
        if (p.y > max_y) max_y = p.y;
    }
    // Every sum is a whole number well inside a double's exact range.
    auto fit = [](int64_t v) { return caption_trunc(static_cast<double>(v)); };
    // The arguments are width, height, left and top. The extra 1 counts both end pixels: x from 10
    // to 20 with m = 2 gives width 15 and left 8, covering pixels 8 to 22.
    out.set(fit(max_x - min_x + 2 * m + 1), fit(max_y - min_y + 2 * m + 1), fit(min_x - m), fit(min_y - m));
}

// Measures the screen points, so it has to run after they have been computed.
void caption_polyline_class::set_bounding_box(int32_t line_thickness) {
    caption_polyline_bounding_box(screen_points.get(), point_count, line_thickness, bounding_box);
}

void caption_polyline_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                          float zoom_y_value, const region_rect* image_rect,
                                          const region_rect* window_rect, int32_t line_thickness, HDC, TEXTMETRIC,
                                          int32_t, int32_t, const caption_char_extents*, int32_t rotation_kind,
                                          int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_polyline_class::setup_object";
    const region_rect none;
    // A null window rectangle is replaced by a default one, so the fractions below have a width
    // and height to read.
    const region_rect& window = window_rect ? *window_rect : none;
    for (int32_t i = 0; i < point_count; ++i) {
        const caption_point_f& p = points[static_cast<size_t>(i)];
        POINT& s = screen_points[static_cast<size_t>(i)];
        // In this mode the points are fractions of the window and ignore image origin, zoom and
        // rotation: 0.5 in a window 800 wide lands at 400.
        if (point_mode == 1) {
            s.x = caption_round(static_cast<double>(p.x) * window.width);
            s.y = caption_round(static_cast<double>(p.y) * window.height);
        } else {
            // The position stays in double until the end, so it is rounded once and not after each
            // step of the mapping.
            double sx = 0, sy = 0;
            caption_image_to_screen(p.x, p.y, image_origin_x, image_origin_y, zoom_x_value, zoom_y_value,
                                    rotation_kind, image_width, image_height, sx, sy);
            s.x = caption_round(sx);
            s.y = caption_round(sy);
        }
    }
    // The order counts: the box needs the new screen points, and keep_inside comes last, when
    // points, box and flag describe a finished layout. do_final_move refuses a line whose flag is
    // still 0.
    start_layout(image_origin_x, image_origin_y, zoom_x_value, zoom_y_value);
    set_bounding_box(line_thickness);
    is_set_up = 1;
    keep_inside(name, image_rect, window_rect);
}

// Shifts the screen points, the box and the recorded move by the same amount, so they stay in
// step. The image points are left alone, and the next setup_object starts from them again.
int caption_polyline_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_polyline_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < point_count; ++i) {
        POINT& s = screen_points[static_cast<size_t>(i)];
        // The sum is formed in double because adding two large ints could overflow before the
        // rounding sees the result.
        s.x = caption_round(static_cast<double>(s.x) + dx);
        s.y = caption_round(static_cast<double>(s.y) + dy);
    }
    bounding_box.offset(dx, dy);
    // The move adds up over calls: shifts of 3 and then -5 change it by -2.
    moved_x = caption_trunc(static_cast<double>(moved_x) + dx);
    moved_y = caption_trunc(static_cast<double>(moved_y) + dy);
    return 0;
}

int caption_polyline_class::get_text(int32_t, norva_string_class& out, int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_polyline_class::get_text";
    out.clear();
    out_x = 0;
    out_y = 0;
    norva_log_error() << name << ": this type of object does not have any text" << norva_log_eol;
    return -1;
}

// Hands out the line's own screen buffer, not a copy. The pointer lasts until the points are
// reallocated or the line is destroyed, and a later do_final_move changes the values behind it. On
// failure the outputs are null and 0.
int caption_polyline_class::get_primitive(int32_t i, int32_t kind, const POINT*& out_points, int32_t& count) {
    static const char name[] = "get_primitive";
    out_points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a polyline, not primitive type " << kind << norva_log_eol;
        return -1;
    }
    if (i != 0) {
        norva_log_error() << name << ": incorrect object number: " << i << ", should be 0." << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_debug() << name << ": the setup_object() has not been run for this polyline." << norva_log_eol;
        return -1;
    }
    out_points = screen_points.get();
    count = point_count;
    return 0;
}

// Answers with the first point as it was given, rounded, and not with its screen position. Without
// a layout the outputs stay untouched; with no points they become 0, and both cases return -1.
int caption_polyline_class::get_control_point(int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_polyline_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    if (point_count <= 0) {
        norva_log_info() << name << ": no points in object, returning default control point" << norva_log_eol;
        out_x = 0;
        out_y = 0;
        return -1;
    }
    out_x = caption_round(points[0].x);
    out_y = caption_round(points[0].y);
    return 0;
}

// ---------------------------------------------------------------- graph

caption_graph_class::caption_graph_class()
    : show_x_axis(1),
      show_y_axis(1),
      x_ticks_on(1),
      y_ticks_on(1),
      origin_x_image(0),
      origin_y_image(0),
      origin_x_screen(0),
      origin_y_screen(0),
      width_image(0),
      height_image(0),
      width_screen(0),
      height_screen(0),
      x_tick_count(10),
      y_tick_count(10),
      plot_count(0),
      x_max(-FLT_MAX),
      x_min(FLT_MAX),
      y_max(-FLT_MAX),
      y_min(FLT_MAX),
      y_axis_offset(0),
      is_set_up(0),
      layout_origin_x(0),
      layout_origin_y(0),
      layout_zoom_x(1.0f),
      layout_zoom_y(1.0f) {}

caption_graph_class::~caption_graph_class() = default;

// The origin is the one point a graph has, so any index but 0 is refused.
int caption_graph_class::set_point(int32_t index, float x_value, float y_value) {
    if (index != 0) return -1;
    origin_x_image = x_value;
    origin_y_image = y_value;
    is_set_up = 0;
    return 0;
}

int caption_graph_class::get_point(int32_t index, float& x_value, float& y_value) const {
    if (index != 0) return -1;
    x_value = origin_x_image;
    y_value = origin_y_image;
    return 0;
}

// Given in image pixels. setup_object may reduce both values to fit the image, and get_size then
// returns the reduced ones.
void caption_graph_class::set_size(float width, float height) {
    width_image = width;
    height_image = height;
    is_set_up = 0;
}

void caption_graph_class::get_size(float& width, float& height) const {
    width = width_image;
    height = height_image;
}

void caption_graph_class::set_axes_shown(int32_t x_shown, int32_t y_shown) {
    show_x_axis = x_shown;
    show_y_axis = y_shown;
    is_set_up = 0;
}

// The count is the number of intervals, not of ticks: 10 gives 11 ticks, as both ends carry one.
void caption_graph_class::set_y_ticks(int32_t on, int32_t count) {
    y_ticks_on = on;
    y_tick_count = count;
    is_set_up = 0;
}

// Begins a new graph: existing plots and their values are dropped, so the plots have to be added
// after this call. Null or empty input leaves no x values, and add_plot refuses until there are
// some.
void caption_graph_class::set_x_axis(const float* x_values, int32_t count) {
    is_set_up = 0;
    plot_lines.clear();
    plot_count = 0;
    // This line makes plot_lines one longer than plot_count. Plot i is drawn with plot_lines[i],
    // so the last line stays spare and is not set up.
    plot_lines.emplace_back(new caption_polyline_class());
    values = new caption_value_store();
    if (!x_values || count <= 0) return;
    values->arrays.emplace_back(x_values, x_values + count);
    // The range is read from the two ends without a search, so the values have to be in ascending
    // order.
    x_min = x_values[0];
    x_max = x_values[count - 1];
    // Pulls the y axis into the new range: an offset of 0 with x values from 5 to 20 becomes 5.
    if (y_axis_offset < x_min) y_axis_offset = x_min;
    if (y_axis_offset > x_max) y_axis_offset = x_max;
}

// The store keeps the x values in arrays[0] and plot i in arrays[i + 1], each of the same length,
// which lets setup_object pair them by index. A refused call changes nothing.
int caption_graph_class::add_plot(const float* y_values, int32_t count) {
    static const char name[] = "caption_graph_class::add_plot";
    if (!values || values->arrays.empty()) {
        norva_log_error() << name << ": trying to add plot without x-axis" << norva_log_eol;
        return -1;
    }
    if (!y_values || count < 0 || static_cast<size_t>(count) != values->arrays[0].size()) {
        norva_log_error() << name << ": the new plot has an incorrect size" << norva_log_eol;
        return -1;
    }
    caption_polyline_class* line = new caption_polyline_class();
    values->arrays.emplace_back(y_values, y_values + count);
    for (int32_t i = 0; i < count; ++i) {
        // y_min starts at FLT_MAX and y_max at -FLT_MAX, so the first plot sets the range and
        // later ones widen it.
        if (y_values[i] > y_max) y_max = y_values[i];
        if (y_values[i] < y_min) y_min = y_values[i];
    }
    plot_lines.emplace_back(line);
    ++plot_count;
    is_set_up = 0;
    return 0;
}

int caption_graph_class::set_min_max_x(float minimum, float maximum) {
    static const char name[] = "caption_graph_class::set_min_max_x";
    return widen_range(name, minimum, maximum, x_min, x_max);
}

// Acts on the y range, y_min and y_max; set_min_max_x is the one for x.
int caption_graph_class::set_min_may_x(float minimum, float maximum) {
    static const char name[] = "caption_graph_class::set_min_may_x";
    return widen_range(name, minimum, maximum, y_min, y_max);
}

// The offset is an x value in data units, the place where the y axis crosses. Until a range has
// been set, x_min lies above x_max, so ordinary values are refused.
int caption_graph_class::set_y_axis_offset(float value) {
    static const char name[] = "caption_graph_class::set_y_axis_offset";
    if (value < x_min) {
        norva_log_error() << name << ": y axis offset must be greater than " << x_min << norva_log_eol;
        return -1;
    }
    if (value > x_max) {
        norva_log_error() << name << ": y axis offsetmust be less than " << x_max << norva_log_eol;
        return -1;
    }
    y_axis_offset = value;
    return 0;
}

void caption_graph_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                       float zoom_y_value, const region_rect* image_rect,
                                       const region_rect* window_rect, int32_t line_thickness, HDC device_context,
                                       TEXTMETRIC font_struct, int32_t min_char, int32_t max_char,
                                       const caption_char_extents* font_extents, int32_t rotation_kind,
                                       int32_t image_width, int32_t image_height) {
    is_set_up = 0;
    double rx = origin_x_image, ry = origin_y_image;
    get_rotated_pixel(origin_x_image, origin_y_image, image_width, image_height, rotation_kind, rx, ry);
    // Kept in double for the positions computed below; the float fields take a rounded copy.
    const double osx = static_cast<double>(zoom_x_value) * rx + image_origin_x;
    const double osy = static_cast<double>(zoom_y_value) * ry + image_origin_y;
    origin_x_screen = static_cast<float>(osx);
    origin_y_screen = static_cast<float>(osy);
    // Cuts the graph at the right edge of the image: origin 400 and width 200 on an image 500 wide
    // leave 100. The field itself is changed, so the cut lasts into later layouts.
    if (origin_x_image + width_image > image_width) width_image = image_width - origin_x_image;
    // The graph rises from its origin towards the top of the image, so its height cannot exceed
    // the origin's y.
    if (origin_y_image - height_image < 0) height_image = origin_y_image;
    const double far_x_image = static_cast<double>(origin_x_image) + width_image;
    const double far_y_image = static_cast<double>(origin_y_image) + height_image;
    double fx = far_x_image, fy = far_y_image;
    get_rotated_pixel(far_x_image, far_y_image, image_width, image_height, rotation_kind, fx, fy);
    // The image origin cancels out here, leaving the zoomed distance between the two corners. The
    // sign is kept, as a rotation can turn the direction round.
    const double wsc = static_cast<double>(zoom_x_value) * fx + image_origin_x - osx;
    const double hsc = static_cast<double>(zoom_y_value) * fy + image_origin_y - osy;
    width_screen = static_cast<float>(wsc);
    height_screen = static_cast<float>(hsc);
    layout_origin_x = image_origin_x;
    layout_origin_y = image_origin_y;
    layout_zoom_x = zoom_x_value;
    layout_zoom_y = zoom_y_value;

    const region_rect none;
    const region_rect& image = image_rect ? *image_rect : none;
    // Half the length of a tick, 1 percent of the longer image side: 1000 by 600 gives 10 pixels
    // to each side of the axis.
    const double tick = 0.01 * (image.width > image.height ? image.width : image.height);
    double ux = 1.0, uy = 0.0;
    // A graph of almost no size has no direction, so 1 and 0 stand. Otherwise a 300 by 400 graph
    // gives 0.6 and 0.8, which scale the ticks of the x and y axes.
    if (!(std::fabs(wsc) < 1e-8 && std::fabs(hsc) < 1e-8)) {
        const double length = std::hypot(wsc, hsc);
        if (length > 0 && std::isfinite(length)) {
            ux = wsc / length;
            uy = hsc / length;
        }
    }
    const double sx = scale_of(wsc, static_cast<double>(x_max) - x_min);
    const double sy = scale_of(hsc, static_cast<double>(y_max) - y_min);

    // The points handed to the child lines are screen pixels already, so origin 0, zoom 1 and
    // rotation 0 keep them from being transformed a second time.
    auto lay_out = [&](caption_polyline_class& line) {
        line.setup_object(0, 0, 1.0f, 1.0f, image_rect, window_rect, line_thickness, device_context, font_struct,
                          min_char, max_char, font_extents, 0, -1, -1);
    };
    // Within the value range a coordinate stays finite; a range of
    // FLT_MAX size may not, and the polyline's rounding saturates it.
    auto put = [](caption_polyline_class& line, int32_t i, double px, double py) {
        // set_point clears the line's layout flag, so lay_out has to follow the last point.
        line.set_point(i, static_cast<float>(px), static_cast<float>(py));
    };

    const std::vector<float>* xs = (values && !values->arrays.empty()) ? &values->arrays[0] : nullptr;
    for (int32_t i = 0; i < plot_count; ++i) {
        const size_t slot = static_cast<size_t>(i);
        // The lines made with the axis and the plots are laid out again in
        // place; set_num_points below starts each one afresh.
        caption_polyline_class* line = slot < plot_lines.size() ? plot_lines[slot].get() : nullptr;
        if (!line) {
            line = new caption_polyline_class();
            if (slot < plot_lines.size())
                plot_lines[slot] = line;
            else
                plot_lines.emplace_back(line);
        }
        // A plot without stored values becomes an empty line, so points from an earlier layout are
        // not drawn.
        if (!xs || slot + 1 >= values->arrays.size()) {
            line->set_num_points(0, 1);
            continue;
        }
        const std::vector<float>& ys = values->arrays[slot + 1];
        const int32_t n = static_cast<int32_t>(xs->size());
        // After a failed allocation the line is empty and not set up; get_primitive then reports
        // an error for this plot while the others still draw.
        if (line->set_num_points(n, 1) != 0) continue;
        // Every second plot is dotted to tell neighbours apart: plots 1, 3 and so on.
        line->set_dotted(i % 2 == 1 ? 1 : 0);
        // Values are measured from the range minimum and scaled; y is subtracted because screen y
        // grows downwards. With osy = 300, y_min = 0 and sy = 10, the value 4 lands at 260.
        for (int32_t j = 0; j < n; ++j)
            put(*line, j, osx + (static_cast<double>((*xs)[static_cast<size_t>(j)]) - x_min) * sx,
                osy - (static_cast<double>(ys[static_cast<size_t>(j)]) - y_min) * sy);
        lay_out(*line);
    }

    // An axis: 4 points per tick step (along, out, back, along), or its two ends.
    auto make_axis = [&](caption_polyline_class& line, int32_t shown, int32_t ticks_on, int32_t tick_count,
                         double start_x, double start_y, double step_x, double step_y, double out_x, double out_y,
                         double end_x, double end_y) {
        if (!shown) {
            line.set_num_points(0, 1);
            return;
        }
        // A tick count below 1 gives the axis without ticks.
        const bool ticks = ticks_on && tick_count >= 1 && tick_count < (1 << 24);
        if (!ticks) {
            if (line.set_num_points(2, 1) != 0) return;
            put(line, 0, start_x, start_y);
            put(line, 1, end_x, end_y);
        } else {
            // Both ends get a tick, hence the extra step: 10 intervals need 11 ticks and 44
            // points.
            if (line.set_num_points(4 * (tick_count + 1), 1) != 0) return;
            for (int32_t k = 0; k <= tick_count; ++k) {
                // Each position is computed from the start, so rounding errors do not add up along
                // the axis, and k = tick_count reaches the far end.
                const double px = start_x + k * step_x / tick_count;
                const double py = start_y + k * step_y / tick_count;
                // The path returns to the axis before moving on, so one polyline can draw axis and
                // ticks without slanted lines between them.
                put(line, 4 * k, px, py);
                put(line, 4 * k + 1, px + out_x, py + out_y);
                put(line, 4 * k + 2, px - out_x, py - out_y);
                put(line, 4 * k + 3, px, py);
            }
        }
        lay_out(line);
    };
    // This is the plot formula for the value 0, so the x axis lies at y = 0 in data units. With y
    // from -5 to 15 and sy = 10 it runs 50 pixels above the origin.
    const double y0 = osy + sy * y_min;
    make_axis(x_axis_line, show_x_axis, x_ticks_on, x_tick_count, osx, y0, wsc, 0.0, 0.0, tick * ux, osx + wsc, y0);
    // The y axis stands where a data point with x equal to y_axis_offset would be drawn.
    const double x1 = osx + (static_cast<double>(y_axis_offset) - x_min) * sx;
    make_axis(y_axis_line, show_y_axis, y_ticks_on, y_tick_count, x1, osy, 0.0, -hsc, -tick * uy, 0.0, x1,
              osy - hsc);

    // Built anew from the children's boxes, so it has to wait until the axes and plots have been
    // laid out.
    bounding_box.clear();
    bounding_box.unite(x_axis_line.bounding_box);
    bounding_box.unite(y_axis_line.bounding_box);
    bounding_box.unite(x_label.bounding_box);
    bounding_box.unite(y_label.bounding_box);
    for (int32_t i = 0; i < plot_count && static_cast<size_t>(i) < plot_lines.size(); ++i)
        if (plot_lines[static_cast<size_t>(i)]) bounding_box.unite(plot_lines[static_cast<size_t>(i)]->bounding_box);
    is_set_up = 1;
}

int caption_graph_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_graph_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the graph object has not been set up yet" << norva_log_eol;
        return -1;
    }
    // Hidden axes and the empty label slots are not set up and refuse the move.
    if (x_axis_line.is_set_up) x_axis_line.do_final_move(dx, dy);
    if (y_axis_line.is_set_up) y_axis_line.do_final_move(dx, dy);
    if (x_label.is_set_up) x_label.do_final_move(dx, dy);
    if (y_label.is_set_up) y_label.do_final_move(dx, dy);
    // Reaches the spare line too, which the flag test skips.
    for (norva_ref_ptr<caption_polyline_class>& line : plot_lines)
        if (line && line->is_set_up) line->do_final_move(dx, dy);
    bounding_box.offset(dx, dy);
    return 0;
}

// The indices run over the axes first: 0 is the x axis, 1 the y axis, and plot p is p + 2, so
// index 3 is plot 1. The numbers do not shift when an axis is hidden; that index succeeds with
// null points and count 0, which the caller has to accept.
int caption_graph_class::get_primitive(int32_t i, int32_t kind, const POINT*& out_points, int32_t& count) {
    static const char name[] = "get_primitive";
    out_points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a graph.  There are no primitive types: " << kind << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this graph." << norva_log_eol;
        return -1;
    }
    // A hidden axis is an empty line: the graph is drawn without it.
    if ((i == 0 && !show_x_axis) || (i == 1 && !show_y_axis)) return 0;
    caption_polyline_class* member = nullptr;
    if (i == 0)
        member = &x_axis_line;
    else if (i == 1)
        member = &y_axis_line;
    else if (i >= 2 && i < plot_count + 2 && static_cast<size_t>(i - 2) < plot_lines.size())
        member = plot_lines[static_cast<size_t>(i - 2)].get();
    if (!member || !member->is_set_up || member->get_primitive(0, kind, out_points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        out_points = nullptr;
        count = 0;
        return -1;
    }
    return 0;
}

// Gives the origin in image pixels, rounded, not its place on the screen. The outputs stay
// untouched when there is no layout.
int caption_graph_class::get_control_point(int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_graph_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": the graph object has not been set up yet" << norva_log_eol;
        return -1;
    }
    out_x = caption_round(origin_x_image);
    out_y = caption_round(origin_y_image);
    return 0;
}
