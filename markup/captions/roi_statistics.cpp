/*
 * Measures the mean, deviation and number of the pixels inside a freeform contour, a rectangle or
 * an ellipse. Each calculation resets its results and opens a roi_pixel_reader through begin,
 * takes the shape's points towards the buffer, and cuts the shape into inclusive column spans row
 * by row. The reader adds the values of each span to one roi_totals, which finish turns into
 * rescaled results. Parts of a shape outside the buffer are clipped and flagged, not refused. The
 * reader holds the frame's address and format, so begin must succeed before columns are added.
 */
#include "markup/captions/roi_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/rotated_coordinates.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/region_spans.h"

namespace {

const double k_pi = 3.14159265358979;
// A pixel centre this close to a span end is inside it.
const double k_column_tolerance = 0.00001;

// The shift works on a promoted int and the cast drops what rises above 16 bits: 0x1234 gives
// 0x3400 | 0x12 = 0x3412.
inline uint16_t swapped(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

// The sums of a run of values of type T, read high byte first with swap,
// values of -2048 and below left out with low_rule. A row of 32767 squares
// of 16-bit values stays inside 64 bits.
template <class T, bool swap, bool low_rule>
void add_values(const uint8_t* p, int32_t n, roi_totals& totals) {
    // Signed values need a signed wide type, or a negative factor would turn into a huge unsigned
    // one. Unsigned values use the extra bit of uint64_t.
    typedef typename std::conditional<std::is_signed<T>::value, int64_t, uint64_t>::type wide;
    // Rows start on whole elements of the frame's own allocation.
    const T* values = reinterpret_cast<const T*>(p);
    int64_t count = n, sum = 0;
    wide squares = 0;
    for (int32_t i = 0; i < n; ++i) {
        T v = values[i];
        if constexpr (swap) v = static_cast<T>(swapped(static_cast<uint16_t>(v)));
        if constexpr (low_rule) {
            if (v <= -2048) {
                totals.left_out = 1;
                --count;
                continue;
            }
        }
        sum += v;
        // Both factors are widened before the product: 65535 * 65535 = 4294836225 does not fit a
        // 32-bit int.
        squares += static_cast<wide>(v) * static_cast<wide>(v);
    }
    // Added to what the totals already hold, so one roi_totals can gather all the spans of a
    // shape. The squares move to a double here because the 64-bit bound holds for one run, not for
    // a whole region.
    totals.count += count;
    totals.sum += sum;
    totals.sum_of_squares += static_cast<double>(squares);
}

// The mean and the deviation (sample or population) of the totals in
// modality units; deviation -1 with want_deviation 0.
void finish(const roi_totals& t, const presentation_lut_class& rescale, bool sample, int32_t want_deviation,
            float& average, float& deviation, int32_t& pixel_count) {
    // The count must be above zero, since the mean divides by it; each caller tests that first.
    const double n = static_cast<double>(t.count);
    const double mean = static_cast<double>(t.sum) / n;
    double d = -1.0;
    if (want_deviation) {
        // For the values 1, 2, 3 the sum is 6, the squares 14 and the mean 2. The population form
        // gives 14 / 3 - 4 = 0.67, the sample form (12 + 14 - 24) / 2 = 1. A sample of one pixel
        // keeps variance 0, which avoids dividing by n - 1 = 0.
        double v = 0;
        if (!sample)
            v = t.sum_of_squares / n - mean * mean;
        else if (t.count > 1)
            v = (mean * mean * n + t.sum_of_squares - 2 * mean * static_cast<double>(t.sum)) / (n - 1);
        // Rounding can leave equal values a tiny negative variance.
        d = v > 0 ? std::sqrt(v) : 0.0;
        // The intercept moves all values alike and does not change their spread, so only the size
        // of the slope counts. A negative slope must not give a negative deviation, because -1
        // stands for one that was not asked for.
        if (d > 0) d = std::fabs(d * rescale.rescale_slope);
    }
    average = static_cast<float>(mean * rescale.rescale_slope + rescale.rescale_intercept);
    deviation = static_cast<float>(d);
    // A count too large for the 32-bit result is held at the largest value instead of wrapping.
    pixel_count = t.count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                : static_cast<int32_t>(t.count);
}

// The first whole number at or above v, and the last at or below, with the
// tolerance of the span ends.
double first_whole(double v) { return std::ceil(v - k_column_tolerance); }
// 4.999995 gives 5, because it is within the tolerance of that pixel centre, while 4.9 gives 4.
double last_whole(double v) { return std::floor(v + k_column_tolerance); }

// The rows low..high that lie in the buffer; false when none does (or an
// end is not a number).
bool rows_inside(double low, double high, int32_t height, int32_t& from, int32_t& to) {
    // The comparisons are negated so that NaN, which fails each of them, is refused. With height
    // 10, rows -3..12 become 0..9 and rows -5..-1 give false. The ends are clamped before the
    // casts, so a huge double never reaches an int32_t.
    if (!(low <= high) || !(high >= 0) || !(low <= height - 1.0)) return false;
    from = low > 0 ? static_cast<int32_t>(low) : 0;
    to = high < height - 1.0 ? static_cast<int32_t>(high) : height - 1;
    return true;
}

}  // namespace

// Optical density wins over the CT flag. The kind is more than a label: open applies the rule for
// values of -2048 and below only to Hounsfield units. A null rescale is accepted here, so begin
// can call this before open has tested it.
int32_t roi_value_kind(const presentation_lut_class* rescale, int32_t ct_flag) {
    if (rescale && rescale->is_od) return ROI_VALUE_OPTICAL_DENSITY;
    return ct_flag ? ROI_VALUE_HOUNSFIELD : ROI_VALUE_GREY;
}

const char* roi_value_kind_text(int32_t value_kind) {
    switch (value_kind) {
        case ROI_VALUE_HOUNSFIELD:
            return "HU";
        case ROI_VALUE_OPTICAL_DENSITY:
            return "OD";
        default:
            return "GY";
    }
}

// Turns the real interval a..b into the whole columns inside it, clipped to the buffer. With width
// 100, 2.3..5.7 gives 3..5 and -4.2..5.7 gives 0..5. The interval 2.3..2.7 holds no pixel centre
// (first 3, last 2) and gives false, leaving first and last as they were.
bool roi_span_columns(double a, double b, int32_t width, int32_t& first, int32_t& last) {
    const double f = first_whole(a);
    const double l = last_whole(b);
    // NaN fails every comparison and so counts nothing.
    if (!(l >= 0) || !(f <= width - 1.0) || !(f <= l)) return false;
    first = f < 0 ? 0 : static_cast<int32_t>(f);
    last = l > width - 1.0 ? width - 1 : static_cast<int32_t>(l);
    return true;
}

bool roi_map_point(const pixel_info_class& layout, int32_t unrotated_width, int32_t unrotated_height, float x, float y,
                   int32_t& out_x, int32_t& out_y) {
    // The point is turned first, in the size of the unrotated image, and only then taken to the
    // buffer by the layout.
    double rx = x, ry = y;
    if (layout.rotation != 0)
        get_rotated_pixel(x, y, unrotated_width, unrotated_height, static_cast<int32_t>(layout.rotation), rx, ry);
    // Rounded to the nearest output position: the layout's whole-number
    // form truncates, which moves a point left of or above the buffer a
    // pixel inwards.
    double ox = 0, oy = 0;
    // The point is cut to its whole image pixel before the mapping, so 10.7 goes in as 10. Only
    // the mapped position is rounded to the nearest: 7.5 becomes 8, and -0.6 becomes -1 and so
    // stays outside the buffer.
    layout.stored_to_output_position(std::trunc(rx), std::trunc(ry), ox, oy);
    ox = std::floor(ox + 0.5);
    oy = std::floor(oy + 0.5);
    const double low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    // Converting NaN or a value beyond the int32_t range would be undefined, so such a point is
    // refused and the outputs are left untouched.
    if (!(ox >= low && ox <= high && oy >= low && oy <= high)) return false;
    out_x = static_cast<int32_t>(ox);
    out_y = static_cast<int32_t>(oy);
    return true;
}

// Sums the pixels of one row whose centres lie in x_from..x_to. A row outside the image or an
// interval without pixels is no error: it returns 0 with a count of 0. Only a null buffer returns
// -1. Without with_squares the sum of squares stays 0.
int sum_for_line(const uint16_t* pixels, int32_t width, int32_t height, int32_t line, int32_t with_squares,
                 double x_from, double x_to, int32_t swap_bytes, int32_t& count, int64_t& sum, double& sum_of_squares) {
    static const char name[] = "sum_for_line";
    count = 0;
    sum = 0;
    sum_of_squares = 0;
    if (!pixels) {
        norva_log_error() << name << ": pixel data is NULL" << norva_log_eol;
        return -1;
    }
    int32_t first = 0, last = 0;
    if (line < 0 || line >= height || !roi_span_columns(x_from, x_to, width, first, last)) return 0;
    roi_totals totals;
    // The row number is widened before the product, which could overflow 32 bits in a large image.
    // Rows follow one another with no padding.
    const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels + static_cast<size_t>(line) * width + first);
    if (swap_bytes)
        add_values<uint16_t, true, false>(row, last - first + 1, totals);
    else
        add_values<uint16_t, false, false>(row, last - first + 1, totals);
    count = static_cast<int32_t>(totals.count);
    sum = totals.sum;
    if (with_squares) sum_of_squares = totals.sum_of_squares;
    return 0;
}

// Checks everything the row loops rely on and sets pixels_ last, so after a failed open
// add_columns finds a null address and adds nothing. The reader keeps a plain address into
// pixel_data, which must therefore outlive it.
int roi_pixel_reader::open(const char* name, int32_t value_kind, const presentation_lut_class* rescale,
                           const pixel_info_class* layout, const base_memory_class* pixel_data, int32_t image_number) {
    pixels_ = nullptr;
    if (!rescale || !layout) {
        norva_log_error() << name << ": the pixel layout or the presentation record is NULL" << norva_log_eol;
        return -1;
    }
    if (layout->data_type != XDISPLAY_GRAYSCALE && layout->data_type != XDISPLAY_PSEUDOCOLOR) {
        norva_log_error() << name << ": This method does not support RGB images" << norva_log_eol;
        return -1;
    }
    const uint32_t size = pixel_data ? pixel_data->size() : 0;
    // The size check wants the number of frames, image_number + 1, so the largest int32_t is
    // refused before the addition can overflow.
    if (image_number < 0 || image_number == std::numeric_limits<int32_t>::max() ||
        layout->verify_buffer_size(size, image_number + 1) != 0) {
        norva_log_error() << name << ": Image buffer not big enough to support image #" << image_number << " of size "
                          << layout->width << "x" << layout->height << norva_log_eol;
        return -1;
    }
    // The negated tests refuse zero, negative and NaN scale factors alike. The ellipse later
    // divides by these factors.
    if (layout->verify_data() != 0 || !(layout->x_scale_factor > 0) || !(layout->y_scale_factor > 0)) {
        norva_log_error() << name << ": problem with the pixel information for this image" << norva_log_eol;
        return -1;
    }
    if (layout->get_unrotated_unscaled_size(unrotated_width, unrotated_height) != 0) {
        norva_log_info() << name << ": unable to get image size" << norva_log_eol;
        return -1;
    }
    if (!pixel_data->data()) {
        norva_log_error() << "sum_for_line"
                          << ": pixel data is NULL" << norva_log_eol;
        return -1;
    }
    width = static_cast<int32_t>(layout->width);
    height = static_cast<int32_t>(layout->height);
    bytes_per_pixel_ = layout->bytes_per_plane_per_pixel;
    is_signed_ = rescale->is_signed ? 1 : 0;
    swap_ = layout->byte_order_inverted ? 1 : 0;
    // Unsigned pixels cannot reach -2048, so the rule is set for signed ones alone. It compares
    // stored values, before slope and intercept are applied.
    low_rule_ = value_kind == ROI_VALUE_HOUNSFIELD && is_signed_;
    // Frames lie one after another without gaps. A 512 x 512 frame of 2-byte pixels takes 524288
    // bytes, so image 3 starts at byte 1572864.
    const size_t frame = static_cast<size_t>(width) * height * bytes_per_pixel_;
    pixels_ = static_cast<const uint8_t*>(pixel_data->data()) + frame * static_cast<size_t>(image_number);
    return 0;
}

// Adds the columns first..last of one row, both included. A range that does not lie wholly in the
// buffer is ignored, not clipped, so callers clip it first with roi_span_columns.
void roi_pixel_reader::add_columns(int32_t line, int32_t first, int32_t last, roi_totals& totals) const {
    static const char name[] = "sum_for_line";
    if (!pixels_ || line < 0 || line >= height || first < 0 || last >= width || last < first) return;
    const uint8_t* p = pixels_ + (static_cast<size_t>(line) * width + first) * bytes_per_pixel_;
    const int32_t n = last - first + 1;
    // The format is settled once per span by choosing an instance of add_values, which keeps these
    // tests out of the loop over the pixels. A pixel size other than 2 is read as single bytes.
    if (bytes_per_pixel_ == 2) {
        if (is_signed_) {
            if (swap_)
                low_rule_ ? add_values<int16_t, true, true>(p, n, totals)
                          : add_values<int16_t, true, false>(p, n, totals);
            else
                low_rule_ ? add_values<int16_t, false, true>(p, n, totals)
                          : add_values<int16_t, false, false>(p, n, totals);
        } else {
            swap_ ? add_values<uint16_t, true, false>(p, n, totals) : add_values<uint16_t, false, false>(p, n, totals);
        }
        return;
    }
    if (swap_)
        norva_log_info() << name << ": swap_bytes can only be True when the data is two bytes "
                         << "in size.  Not doing swap, and continuing" << norva_log_eol;
    // Signed bytes never reach -2048.
    is_signed_ ? add_values<int8_t, false, false>(p, n, totals) : add_values<uint8_t, false, false>(p, n, totals);
}

// The results are set before open can fail, so after an error the caller reads average 0,
// deviation -1 and count 0 instead of the values of an earlier run. A shape that covers no pixels
// keeps the same values.
int roi_result_class::begin(const char* name, int32_t ct_flag, const presentation_lut_class* rescale,
                            const pixel_info_class* layout, const base_memory_class* pixel_data, int32_t image_number,
                            roi_pixel_reader& reader) {
    average = 0.0f;
    deviation = -1.0f;
    pixel_count = 0;
    value_kind = roi_value_kind(rescale, ct_flag);
    return reader.open(name, value_kind, rescale, layout, pixel_data, image_number);
}

// ---------------------------------------------------------------- freeform

namespace {

// One edge of a mapped contour that is not horizontal, low end first; at each
// end it gives a crossing unless the contour passes straight through that
// vertex, where the other edge gives it.
struct scan_edge {
    int32_t y_low;
    int32_t y_high;
    // The x at y_low, not the smaller x: the edge from (9, 2) to (3, 8) has x_low 9 and x_high 3.
    int32_t x_low;
    int32_t x_high;
    uint8_t at_low;
    uint8_t at_high;
};

// A horizontal edge has no single crossing with its row, so its pixels are kept as a run of their
// own. A repeated point becomes a run of one pixel.
struct flat_edge {
    int32_t y;
    int32_t x_from;
    int32_t x_to;
};

struct column_span {
    int32_t first;
    int32_t last;
};

// The row must lie in y_low..y_high. The ends return their stored x without arithmetic, and the
// division cannot be by zero because horizontal edges are never stored as scan_edge. From (0, 0)
// to (5, 10), row 4 gives 4 * 5 / 10 = 2.
double crossing_x(const scan_edge& e, int32_t y) {
    if (y == e.y_low) return e.x_low;
    if (y == e.y_high) return e.x_high;
    // Exact in the wide mantissa, so a crossing on a pixel centre is whole.
    const long double part = static_cast<long double>(y - static_cast<int64_t>(e.y_low)) *
                             (static_cast<int64_t>(e.x_high) - e.x_low) / (static_cast<int64_t>(e.y_high) - e.y_low);
    return static_cast<double>(e.x_low + part);
}

// Rows strictly between the ends always cross. At an end row the flag decides, so that a vertex
// the contour passes through is not counted twice, which would upset the pairing of crossings.
bool edge_gives_crossing(const scan_edge& e, int32_t y) {
    if (y > e.y_low && y < e.y_high) return true;
    return (y == e.y_low && e.at_low) || (y == e.y_high && e.at_high);
}

}  // namespace

freeform_roi_info_class::freeform_roi_info_class(float x_scale_value, float y_scale_value)
    : excluded(0), x_scale(x_scale_value), y_scale(y_scale_value) {}

// Appends to the points already held, so a second call extends the contour instead of replacing
// it.
void freeform_roi_info_class::set_points(const std::vector<caption_point_f>& list) {
    points.insert(points.end(), list.begin(), list.end());
}

// Gives the extremes of the mapped points in buffer positions. The first point seeds all four
// outputs, so their values on entry do not matter. If a later point cannot be mapped, they hold
// the extremes of the points before it.
int freeform_roi_info_class::determine_end_point_extremes(const pixel_info_class& layout, double& min_x, double& max_x,
                                                          double& min_y, double& max_y) const {
    static const char name[] = "freeform_roi_info_class::determine_end_point_extremes";
    int32_t w = 0, h = 0;
    if (layout.get_unrotated_unscaled_size(w, h) != 0) {
        norva_log_info() << name << ": unable to get image size" << norva_log_eol;
        return -1;
    }
    if (points.empty()) return -1;
    for (size_t i = 0; i < points.size(); ++i) {
        int32_t x = 0, y = 0;
        if (!roi_map_point(layout, w, h, points[i].x, points[i].y, x, y)) return -1;
        if (i == 0 || x < min_x) min_x = x;
        if (i == 0 || x > max_x) max_x = x;
        if (i == 0 || y < min_y) min_y = y;
        if (i == 0 || y > max_y) max_y = y;
    }
    return 0;
}

// Fills the contour by the even-odd rule on whole buffer positions. In each row the crossings of
// the sloped edges are sorted and paired into spans, the horizontal edges add their own runs, and
// overlaps are counted once. Pixels on the contour itself belong to the region.
int freeform_roi_info_class::calculate_freeform_roi(int32_t ct_flag, const presentation_lut_class* rescale,
                                                    const pixel_info_class* layout, const base_memory_class* pixel_data,
                                                    int32_t image_number) {
    static const char name[] = "freeform_roi_info_class::calculate_freeform_roi";
    roi_pixel_reader reader;
    if (begin(name, ct_flag, rescale, layout, pixel_data, image_number, reader) != 0) return -1;

    // The mapped contour, closed.
    const size_t n = points.size();
    // A contour of n points has at most n edges once closed, and the closing point needs one more
    // entry. An edge gives at most one crossing per row, so crossing pairs and flat runs together
    // stay within 2n + 2 spans.
    norva_buffer_ptr<region_point[]> mapped = norva_alloc_buffer<region_point>(n + 1);
    norva_buffer_ptr<scan_edge[]> edges = norva_alloc_buffer<scan_edge>(n + 1);
    norva_buffer_ptr<flat_edge[]> flats = norva_alloc_buffer<flat_edge>(n + 1);
    norva_buffer_ptr<double[]> crossings = norva_alloc_buffer<double>(n + 1);
    norva_buffer_ptr<column_span[]> spans = norva_alloc_buffer<column_span>(2 * n + 2);
    if (!mapped || !edges || !flats || !crossings || !spans) {
        norva_log_error() << name << ": cannot get work memory for " << static_cast<long long>(n) << " points"
                          << norva_log_eol;
        return -1;
    }
    int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (size_t i = 0; i < n; ++i) {
        region_point& p = mapped[i];
        if (!roi_map_point(*layout, reader.unrotated_width, reader.unrotated_height, points[i].x, points[i].y, p.x,
                           p.y)) {
            norva_log_error() << name << ": point " << static_cast<long long>(i) << " cannot be mapped into the buffer"
                              << norva_log_eol;
            return -1;
        }
        min_x = i ? std::min(min_x, p.x) : p.x;
        max_x = i ? std::max(max_x, p.x) : p.x;
        min_y = i ? std::min(min_y, p.y) : p.y;
        max_y = i ? std::max(max_y, p.y) : p.y;
    }
    if (n == 0) {
        norva_log_error() << name << ": number of pixels < 0 " << norva_log_eol;
        return -1;
    }
    // One mapped point outside the buffer is enough to set the flag. The measurement goes on with
    // the part inside.
    if (min_x < 0 || max_x >= reader.width || min_y < 0 || max_y >= reader.height) excluded = 1;
    // An open contour is measured as closed.
    size_t m = n;
    // A lone point is doubled as well, so that it forms one flat edge and measures its single
    // pixel. A contour whose last point already repeats the first is left as it is.
    if (n == 1 || mapped[n - 1].x != mapped[0].x || mapped[n - 1].y != mapped[0].y) mapped[m++] = mapped[0];

    // Edges: the sloped ones give crossings, the flat ones (and repeated
    // points) their own run of pixels.
    size_t edge_count = 0, flat_count = 0;
    // Remembers where in the contour each sloped edge starts. The edges are stored low end first
    // and so lose their direction, which the vertex test below needs.
    norva_buffer_ptr<size_t[]> sloped_at = norva_alloc_buffer<size_t>(m);
    if (!sloped_at) {
        norva_log_error() << name << ": cannot get work memory for " << static_cast<long long>(n) << " points"
                          << norva_log_eol;
        return -1;
    }
    for (size_t i = 0; i + 1 < m; ++i) {
        const region_point& a = mapped[i];
        const region_point& b = mapped[i + 1];
        if (a.y == b.y) {
            flats[flat_count++] = flat_edge{a.y, std::min(a.x, b.x), std::max(a.x, b.x)};
            continue;
        }
        sloped_at[edge_count] = i;
        const bool up = a.y < b.y;
        // Both ends start out giving a crossing; the next loop clears the ones that must not.
        edges[edge_count++] = scan_edge{up ? a.y : b.y, up ? b.y : a.y, up ? a.x : b.x, up ? b.x : a.x, 1, 1};
    }
    // Where the contour passes through a vertex (or a flat run) from one side
    // of the row to the other, only the edge that arrives gives the crossing;
    // where it turns back, both do.
    for (size_t k = 0; k < edge_count; ++k) {
        // Edges must still be in contour order here, so this runs before the sort. Rising through
        // rows 0, 5 and 10, both tests are true and the second edge loses its crossing at row 5.
        // Going 0, 5, 0 they differ, so the peak keeps two crossings that pair up. Flat runs
        // between two sloped edges are skipped, which is valid because they stay on the vertex
        // row.
        const size_t next = (k + 1) % edge_count;
        const region_point& before = mapped[sloped_at[k]];
        const int32_t vertex_y = mapped[sloped_at[k] + 1].y;
        const region_point& after = mapped[sloped_at[next] + 1];
        if ((before.y < vertex_y) == (after.y > vertex_y)) {
            scan_edge& e = edges[next];
            (e.y_low == vertex_y ? e.at_low : e.at_high) = 0;
        }
    }
    // With the lowest starts first, the row loop can take up new edges with a cursor that only
    // moves forward. From here on sloped_at no longer matches edges by index.
    std::sort(edges.get(), edges.get() + edge_count,
              [](const scan_edge& a, const scan_edge& b) { return a.y_low < b.y_low; });
    std::sort(flats.get(), flats.get() + flat_count, [](const flat_edge& a, const flat_edge& b) { return a.y < b.y; });

    norva_buffer_ptr<size_t[]> active = norva_alloc_buffer<size_t>(edge_count);
    if (!active) {
        norva_log_error() << name << ": cannot get work memory for " << static_cast<long long>(n) << " points"
                          << norva_log_eol;
        return -1;
    }
    roi_totals totals;
    // The sums with 1 are made in 64 bits because a mapped point may sit at either end of the
    // int32_t range. Clipping to the buffer leaves from > to, and so no rows, for a contour well
    // above or below it.
    const int32_t first_row = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(min_y) - 1, 0));
    const int32_t last_row =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(max_y) + 1, reader.height - 1));
    size_t started = 0, active_count = 0, flat_at = 0;
    for (int32_t y = first_row; y <= last_row; ++y) {
        while (started < edge_count && edges[started].y_low <= y) active[active_count++] = started++;
        // Edges that ended above this row are dropped by packing the active list in place. The
        // write position kept never passes the read position k, so no unread entry is overwritten.
        size_t c = 0, kept = 0;
        for (size_t k = 0; k < active_count; ++k) {
            const scan_edge& e = edges[active[k]];
            if (e.y_high < y) continue;
            active[kept++] = active[k];
            if (edge_gives_crossing(e, y)) crossings[c++] = crossing_x(e, y);
        }
        active_count = kept;
        // Neighbours in sorted order bound the inside: crossings 2, 6, 9, 14 give the columns 2..6
        // and 9..14, and columns 7 and 8 stay out.
        std::sort(crossings.get(), crossings.get() + c);
        size_t s = 0;
        int32_t first = 0, last = 0;
        for (size_t k = 0; k + 1 < c; k += 2)
            if (roi_span_columns(crossings[k], crossings[k + 1], reader.width, first, last))
                spans[s++] = column_span{first, last};
        while (flat_at < flat_count && flats[flat_at].y < y) ++flat_at;
        // flat_at stays on the first run of this row while k walks through them; the next row's
        // skip then passes them. Runs above the buffer are skipped the same way.
        for (size_t k = flat_at; k < flat_count && flats[k].y == y; ++k)
            if (roi_span_columns(flats[k].x_from, flats[k].x_to, reader.width, first, last))
                spans[s++] = column_span{first, last};
        // Spans that meet at a vertex or a flat run share pixels: each is
        // counted once.
        std::sort(spans.get(), spans.get() + s,
                  [](const column_span& a, const column_span& b) { return a.first < b.first; });
        // The last column already counted in this row. After 2..6, a span 4..9 adds only 7..9 and
        // a span 3..5 adds nothing. This relies on the spans being sorted by first column; -1 lets
        // column 0 count.
        int32_t done = -1;
        for (size_t k = 0; k < s; ++k) {
            const int32_t from = std::max(spans[k].first, done + 1);
            if (from > spans[k].last) continue;
            reader.add_columns(y, from, spans[k].last, totals);
            done = spans[k].last;
        }
    }
    if (totals.left_out) excluded = 1;
    // A contour without a single counted pixel is an error here, whereas the rectangle and the
    // ellipse return 0 in that case.
    if (totals.count < 1) {
        norva_log_error() << name << ": number of pixels < 0 " << norva_log_eol;
        return -1;
    }
    // The freeform deviation is the population one (divided by n); the other two shapes ask for
    // the sample form (divided by n - 1).
    finish(totals, *rescale, false, 1, average, deviation, pixel_count);
    return 0;
}

// ---------------------------------------------------------------- rectangle

rectangle_roi_info_class::rectangle_roi_info_class(float x_scale_value, float y_scale_value)
    : corners{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, x_scale(x_scale_value), y_scale(y_scale_value), excluded(0) {}

// Delegating first sets all four corners to (0, 0), which is what remains when a caption value
// cannot be read and the constructor returns early.
rectangle_roi_info_class::rectangle_roi_info_class(const caption_rectangle_class& caption, float x_scale_value,
                                                   float y_scale_value, const pixel_info_class* layout)
    : rectangle_roi_info_class(x_scale_value, y_scale_value) {
    static const char name[] = "rectangle_roi_info_class constructor";
    caption_point_f p[2];
    for (int32_t i = 0; i < 2; ++i) {
        if (caption.get_point(i, p[i].x, p[i].y) != 0) {
            norva_log_error() << name << ": error getting rectangle point # " << i << norva_log_eol;
            return;
        }
    }
    float rotation = 0;
    if (caption.get_rotation(rotation) != 0) {
        norva_log_error() << name << ": error getting angle" << norva_log_eol;
        return;
    }
    // The rotation turns counter-clockwise on the screen, which shows the
    // image as the buffer is laid out: a mirrored layout turns it the other
    // way in the image.
    if (layout && layout->rotation >= 4 && layout->rotation <= 7) rotation = -rotation;
    set_corners(p[0].x, p[0].y, p[1].x, p[1].y, rotation);
}

// Turns the rectangle about its first point, with y running downwards. From (10, 20) to (30, 50),
// no rotation gives (10, 20), (10, 50), (30, 50), (30, 20); 90 degrees gives (10, 20), (40, 20),
// (40, 0), (10, 0). The corners run round the outline, so index + 2 is the opposite one, and
// calculate_rectangle_roi depends on that.
void rectangle_roi_info_class::set_corners(float x0, float y0, float x1, float y1, float rotation_degrees) {
    const double r = rotation_degrees * k_pi / 180.0;
    const double s = std::sin(r), c = std::cos(r);
    const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
    corners[0] = caption_point_f{x0, y0};
    corners[1] = caption_point_f{static_cast<float>(x0 + dy * s), static_cast<float>(y0 + dy * c)};
    corners[2] = caption_point_f{static_cast<float>(x0 + dx * c + dy * s), static_cast<float>(y0 - dx * s + dy * c)};
    corners[3] = caption_point_f{static_cast<float>(x0 + dx * c), static_cast<float>(y0 - dx * s)};
}

// Finds where the left and right sides cut the height y, using the edges that
// calculate_rectangle_roi has set. It returns -1 when either side has no edge there, and the
// outputs are then not to be used.
int rectangle_roi_info_class::get_span_ends(double y, double& x_left, double& x_right) {
    // Near a corner both of its edges reach the height: the inner one bounds.
    auto end_of = [y](roi_line_segment_class* edges, bool left, double& out) {
        bool found = false;
        for (int32_t i = 0; i < 2; ++i) {
            roi_line_segment_class& e = edges[i];
            double slope = 0, intercept = 0;
            int32_t vertical = 0;
            e.get_line(slope, vertical, intercept);
            // A horizontal edge has no one crossing and bounds nothing sideways. In an upright
            // rectangle each side has one such edge and one vertical edge, which does the
            // bounding.
            if (!vertical && std::fabs(slope) < 1e-7) continue;
            float low = 0, high = 0;
            e.get_y_range(low, high);
            // Callers ask half a row above and below each pixel centre. For corners at rows 20 and
            // 50, row 20 is asked at 19.5, so the range is widened by half a row and the line is
            // followed past its end.
            if (y < low - 0.5 || y > high + 0.5) continue;
            double x = 0;
            e.get_x_at_y(y, x);
            if (!found || (left ? x > out : x < out)) out = x;
            found = true;
        }
        return found;
    };
    const bool left = end_of(left_edges, true, x_left);
    const bool right = end_of(right_edges, false, x_right);
    return left && right ? 0 : -1;
}

int rectangle_roi_info_class::calculate_rectangle_roi(int32_t ct_flag, const presentation_lut_class* rescale,
                                                      const pixel_info_class* layout,
                                                      const base_memory_class* pixel_data, int32_t image_number) {
    static const char name[] = "rectangle_roi_info_class::calculate_rectangle_roi";
    roi_pixel_reader reader;
    if (begin(name, ct_flag, rescale, layout, pixel_data, image_number, reader) != 0) return -1;

    roi_point_f mapped[4];
    int32_t leftmost = 0;
    double min_y = 0, max_y = 0;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t x = 0, y = 0;
        if (!roi_map_point(*layout, reader.unrotated_width, reader.unrotated_height, corners[i].x, corners[i].y, x,
                           y)) {
            norva_log_error() << name << ": corner " << i << " cannot be mapped into the buffer" << norva_log_eol;
            return -1;
        }
        mapped[i] = roi_point_f{static_cast<float>(x), static_cast<float>(y)};
        if (i == 0 || y < min_y) min_y = y;
        if (i == 0 || y > max_y) max_y = y;
        // The strict comparison keeps the first of two corners that share the smallest x, as in an
        // upright rectangle.
        if (mapped[i].x < mapped[leftmost].x) leftmost = i;
    }
    // The two edges that meet at the leftmost corner bound the region on the left, and the two at
    // the opposite corner bound it on the right. For (10, 20), (10, 50), (30, 50), (30, 20), l is
    // 0 and r is 2, with vertical edges at x = 10 and x = 30.
    const int32_t l = leftmost, r = (leftmost + 2) % 4;
    left_edges[0].set_points(mapped[l], mapped[(l + 1) % 4]);
    left_edges[1].set_points(mapped[(l + 3) % 4], mapped[l]);
    right_edges[0].set_points(mapped[r], mapped[(r + 1) % 4]);
    right_edges[1].set_points(mapped[(r + 3) % 4], mapped[r]);

    const double first_line = first_whole(min_y), last_line = last_whole(max_y);
    if (first_line < 0 || last_line >= reader.height) excluded = 1;
    roi_totals totals;
    int32_t from = 0, to = -1;
    // The return value is not needed: when no row lies in the buffer, from and to keep 0 and -1
    // and the loop does not run.
    rows_inside(first_line, last_line, reader.height, from, to);
    for (int32_t y = from; y <= to; ++y) {
        double left_top = 0, right_top = 0, left_bottom = 0, right_bottom = 0;
        // A pixel row reaches from y - 0.5 to y + 0.5, and a column counts only if its centre is
        // inside at both heights. A slanted left side at 10.4 on top and 11.2 below gives x_low
        // 11.2, so the first column is 12.
        if (get_span_ends(y - 0.5, left_top, right_top) != 0 || get_span_ends(y + 0.5, left_bottom, right_bottom) != 0)
            continue;
        const double x_low = std::max(left_top, left_bottom), x_high = std::min(right_top, right_bottom);
        if (x_low < 0 || x_high >= reader.width) excluded = 1;
        int32_t first = 0, last = 0;
        if (roi_span_columns(x_low, x_high, reader.width, first, last)) reader.add_columns(y, first, last, totals);
    }
    if (totals.left_out) excluded = 1;
    // No pixels is not an error: the results keep the values that begin gave them.
    if (totals.count == 0) return 0;
    finish(totals, *rescale, true, 1, average, deviation, pixel_count);
    return 0;
}

// ---------------------------------------------------------------- ellipse

namespace {

// The angle in [0, 2 pi) of (x, y) and its slope.
double vector_angle(double x, double y, double& slope) {
    // Near-zero components are handled apart, so y / x never divides by almost nothing. The slope
    // of 1e30 for an upright vector is what calculate_roi recognises by its test against 1e20.
    // Elsewhere atan covers only half a turn and the signs supply the rest: (-1, 1) gives -45 +
    // 180 = 135 degrees and (1, -1) gives 360 - 45 = 315.
    if (std::fabs(y) < 1e-30) {
        slope = 0;
        return x >= 0 ? 0 : k_pi;
    }
    if (std::fabs(x) < 1e-30) {
        slope = y >= 0 ? 1e30 : -1e30;
        return y >= 0 ? k_pi / 2 : 3 * k_pi / 2;
    }
    slope = y / x;
    double angle = std::atan(slope);
    if (x < 0) angle += k_pi;
    if (x > 0 && y < 0) angle += 2 * k_pi;
    return angle;
}

// The chords of the ellipse of semi-axes a (along the unit vector (cs, sn))
// and b about the origin: the points (x, t) on it solve
// d x^2 + (m t) x + (c t^2 - k) = 0. The perpendicular axis is (-sn, cs)
// exactly: from an angle, cos(pi/2) would leave a trace that turns a row
// edge touching the ellipse into a miss.
class ellipse_chords {
public:
    ellipse_chords(double cs, double sn, double a, double b) {
        // The coefficients come from (p.u / a)^2 + (p.w / b)^2 = 1, with u and w the unit axes,
        // multiplied by a^4 b^4. For u = (1, 0), a = 2, b = 1 they are d = 4, m = 0, c = 16, k =
        // 16. Height 0 then gives 4 x^2 = 16, the chord -2..2.
        const double vx = -sn * b, vy = cs * b;
        const double a4 = a * a * a * a, b4 = b * b * b * b;
        d_ = b4 * (a * cs) * (a * cs) + a4 * vx * vx;
        m_ = 2 * (a4 * vy * vx + b4 * (a * sn) * (a * cs));
        c_ = b4 * (a * sn) * (a * sn) + a4 * vy * vy;
        k_ = a4 * b4;
    }
    // The chord at height t, x1 <= x2: 0, or -1 when the line misses it. A
    // line that touches it (within rounding) has the one point as chord.
    int at(double t, double& x1, double& x2) const {
        const double m = m_ * t;
        const double far = c_ * t * t - k_;
        double disc = m * m - 4 * d_ * far;
        // The self-comparison catches NaN, and a leading coefficient that is not positive would
        // make the division below meaningless.
        if (!(d_ > 0) || !(disc == disc)) return -1;
        if (disc < 0) {
            // The allowance grows with the terms of the discriminant, which hold high powers of
            // the axes, so a fixed limit would suit only one size of ellipse. A slightly negative
            // value within it counts as zero, and the chord shrinks to one point.
            if (disc < -k_touch * (m * m + 4 * d_ * std::fabs(far) + 4 * d_ * k_)) return -1;
            disc = 0;
        }
        const double root = std::sqrt(disc);
        x1 = (-m - root) / (2 * d_);
        x2 = (-m + root) / (2 * d_);
        if (x1 > x2) std::swap(x1, x2);
        return 0;
    }

private:
    // Relative to the terms of the discriminant: a few units of rounding.
    static constexpr double k_touch = 1e-12;
    // Fixed for one ellipse, so that each row edge costs only one small quadratic.
    double d_, m_, c_, k_;
};

}  // namespace

// Point 0 is the centre, and points 1 and 2 are the ends of the two semi-axes, as calculate_roi
// uses them. A point that cannot be read is logged and skipped, and one not finalized is logged
// but still used, so the constructor always completes.
roi_info_class::roi_info_class(const caption_ellipse_class& ellipse, float x_scale_value, float y_scale_value)
    : image_points{{0, 0}, {0, 0}, {0, 0}},
      rotated_points{{0, 0}, {0, 0}, {0, 0}},
      axis_vectors{{0, 0}, {0, 0}},
      x_scale(x_scale_value),
      y_scale(y_scale_value),
      rotated_x_scale(x_scale_value),
      rotated_y_scale(y_scale_value),
      pixels_left_out(0) {
    static const char name[] = "roi_info_class constructor";
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t finalized = 0;
        if (ellipse.get_point(i, image_points[i].x, image_points[i].y, finalized) != 0) {
            norva_log_error() << name << ": error getting ellipse point # " << i << norva_log_eol;
            continue;
        }
        if (!finalized)
            norva_log_error() << name << ": point " << i << " in ellipse is not finalized. "
                              << " One must pass in a calibrated, consistent object" << norva_log_eol;
    }
}

// Works in three spaces. The points are rotated into the image as laid out and multiplied by the
// scales, so that axes of unequal pixel size are measured in the same unit. The chords are solved
// there about the centre, and their ends are taken back to buffer columns. Unlike the other two
// shapes, the points are not rounded to whole positions.
int roi_info_class::calculate_roi(int32_t is_ct, const presentation_lut_class* rescale, const pixel_info_class* layout,
                                  const base_memory_class* pixel_data, int32_t want_deviation, int32_t image_number) {
    static const char name[] = "roi_info_class::calculate_roi";
    roi_pixel_reader reader;
    if (begin(name, is_ct, rescale, layout, pixel_data, image_number, reader) != 0) return -1;

    const int32_t rotation = static_cast<int32_t>(layout->rotation);
    for (int32_t i = 0; i < 3; ++i) {
        double x = image_points[i].x, y = image_points[i].y;
        get_rotated_pixel(x, y, reader.unrotated_width, reader.unrotated_height, rotation, x, y);
        rotated_points[i] = caption_point_f{static_cast<float>(x), static_cast<float>(y)};
    }
    for (int32_t i = 0; i < 2; ++i)
        axis_vectors[i] = caption_point_f{rotated_points[i + 1].x - rotated_points[0].x,
                                          rotated_points[i + 1].y - rotated_points[0].y};
    // The scales go through the same rotation as the points, so that each one belongs to the axis
    // it multiplies below.
    get_rotated_dimensions(x_scale, y_scale, rotation, rotated_x_scale, rotated_y_scale);
    const double sx = rotated_x_scale, sy = rotated_y_scale;
    const double ax = sx * axis_vectors[0].x, ay = sy * axis_vectors[0].y;
    const double bx = sx * axis_vectors[1].x, by = sy * axis_vectors[1].y;
    double slope = 0;
    const double theta = vector_angle(ax, ay, slope);
    const double a = std::sqrt(ax * ax + ay * ay), b = std::sqrt(bx * bx + by * by);
    const bool logging = norva_log_debug().live();
    if (logging)
        norva_log_debug() << name << ": mag0= " << static_cast<long long>(a) << ", mag1= " << static_cast<long long>(b)
                          << norva_log_eol;
    // A zero scale leaves no ellipse either.
    if (!(a >= 1e-20) || !(b >= 1e-20) || !(std::fabs(sx) > 0) || !(std::fabs(sy) > 0)) return 0;

    // A point of the ellipse is cos(phi) a u + sin(phi) b w, and its height is extreme where
    // tan(phi) = b / (a slope). A level first axis gives phi = pi / 2 and heights of +-b; an
    // upright one gives phi = 0 and +-a. With a = 10, b = 5 at 45 degrees, phi is atan(0.5) and
    // the height 7.9.
    const double phi = std::fabs(slope) < 1e-20 ? k_pi / 2 : std::fabs(slope) > 1e20 ? 0 : std::atan(b / a / slope);
    const double y1 = std::cos(theta) * std::sin(phi) * b + std::sin(theta) * std::cos(phi) * a;
    // Half a turn further lies the opposite extreme. Which of the two is lower depends on the
    // angle, hence the min and max below.
    const double y2 = std::cos(theta) * std::sin(phi + k_pi) * b + std::sin(theta) * std::cos(phi + k_pi) * a;
    const caption_point_f& centre = rotated_points[0];
    double unused = 0, row_y_low = 0, row_y_high = 0;
    layout->stored_to_output_position(centre.x, std::min(y1, y2) / sy + centre.y, unused, row_y_low);
    layout->stored_to_output_position(centre.x, std::max(y1, y2) / sy + centre.y, unused, row_y_high);
    const double row_low = first_whole(row_y_low), row_high = last_whole(row_y_high);
    if (row_low < 0 || row_high >= reader.height) pixels_left_out = 1;
    if (logging)
        norva_log_debug() << name << ": angle for max_y= " << phi << ", y_low= " << std::min(y1, y2)
                          << ", y_high= " << std::max(y1, y2) << ", row_low= " << row_low << ", row_high= " << row_high
                          << norva_log_eol;

    // Dividing by a gives the unit vector of the first axis; the test above has already ruled out
    // a zero length.
    const ellipse_chords chords(ax / a, ay / a, a, b);
    roi_totals totals;
    int32_t rows_used = 0;
    int32_t from = 0, to = -1;
    rows_inside(row_low, row_high, reader.height, from, to);
    // The chord at a row edge (a buffer height), in buffer columns: the
    // edge taken to the image, the chord's ends back to the buffer. Each
    // edge is the bottom of one row and the top of the next.
    const double x_factor = layout->x_scale_factor, y_factor = layout->y_scale_factor;
    const double x_origin = layout->actual_x_origin, y_origin = layout->actual_y_origin;
    auto chord = [&](double edge, double& low, double& high) {
        double x1 = 0, x2 = 0;
        if (chords.at(((edge - y_origin) / y_factor - centre.y) * sy, x1, x2) != 0) return false;
        low = x_factor * (x1 / sx + centre.x) + x_origin;
        high = x_factor * (x2 / sx + centre.x) + x_origin;
        return true;
    };
    double top_low = 0, top_high = 0, bottom_low = 0, bottom_high = 0;
    // The top edge of the first row is solved once before the loop, and only if there are rows at
    // all. Rows 5..8 then need five chords instead of eight.
    bool top = from <= to && chord(from - 0.5, top_low, top_high);
    for (int32_t r = from; r <= to; ++r) {
        const bool bottom = chord(r + 0.5, bottom_low, bottom_high);
        const bool spanned = top && bottom;
        // The narrower of the two chords on each side counts, so a pixel is in only if its centre
        // column is inside at both the top and the bottom of its row.
        const double x_low = std::max(top_low, bottom_low), x_high = std::min(top_high, bottom_high);
        // The bottom chord is handed on before the row can be skipped; otherwise the next row
        // would be measured with an outdated top edge.
        top = bottom;
        top_low = bottom_low;
        top_high = bottom_high;
        if (!spanned) continue;
        if (x_low < 0 || x_high >= reader.width) pixels_left_out = 1;
        ++rows_used;
        int32_t first = 0, last = 0;
        if (roi_span_columns(x_low, x_high, reader.width, first, last)) reader.add_columns(r, first, last, totals);
    }
    if (totals.left_out) pixels_left_out = 1;
    // Without pixels, or with an axis or scale of zero length above, the call still returns 0 and
    // the count of 0 tells the caller. With want_deviation 0 the deviation stays -1.
    if (totals.count > 0) {
        finish(totals, *rescale, true, want_deviation, average, deviation, pixel_count);
    } else if (logging) {
        norva_log_debug() << name << ": zero points in average.  Setting average to 0" << norva_log_eol;
    }
    if (logging)
        norva_log_debug() << name << ": num rows used = " << rows_used
                          << ", rows attempted = " << (row_high - row_low + 1) << norva_log_eol;
    return 0;
}
