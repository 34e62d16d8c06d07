/*
 * Works out, row by row, which pixels of an output buffer a shutter leaves visible and which it
 * hides. get_region_list turns the rectangle with the clip, the circle, the polygon and the bitmap
 * into span lists in buffer coordinates, and combines them one after another. A bitmap shutter
 * takes a longer path: rotate_region turns it to the stored orientation, then
 * scale_bitmap_region_to_display samples it at the display's scale. The hidden list is made from
 * the exact shape, and only then is the visible list reduced to one span per row, so that order
 * matters. A shape that can't be worked out is logged and left out, while the others still count.
 */
#include "display/canvas/shutter_cache.h"

#include <algorithm>
#include <cmath>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "imaging/planes/orientation_codes.h"
#include "imaging/planes/rotated_coordinates.h"

namespace {

// Guards the sampling below against the last bit of floating error.
const double k_edge = 1e-6;

// The first span of row r in the index and how many follow it in that row.
int32_t row_spans(const region_row_index_class& index, int32_t r, const region_span*& first) {
    first = index[r];
    if (!first) return 0;
    // The loop has no bound of its own: it stops at the first entry with another row, so the list
    // behind the index must keep such an entry after its last span.
    int32_t n = 0;
    while (first[n].row == r) ++n;
    return n;
}

// The visible part of a display axis for stored pixels first..last, as
// display positions relative to the buffer: pixel u shows at every position
// p with floor((p + offset - origin) / scale) == u.
bool display_range(int64_t first, int64_t last, double scale, double origin, int64_t offset, int64_t size,
                   int64_t& lo, int64_t& hi) {
    // Solving the formula for p gives first * scale <= p + offset - origin < (last + 1) * scale.
    // Stored pixels 2..3 at scale 1.5 with origin 10 and offset 0 give a = ceil(13) = 13 and b =
    // ceil(16) - 1 = 15.
    const double a = std::ceil(first * scale + origin - static_cast<double>(offset) - k_edge);
    const double b = std::ceil((last + 1) * scale + origin - static_cast<double>(offset) - k_edge) - 1;
    // When the picture is shrunk a stored pixel can fall between two positions: pixel 1 at scale
    // 0.25 gives a = 1 and b = 0, so it shows nowhere. The negated comparison also turns away a
    // NaN.
    if (!(a <= b) || b < 0 || a > static_cast<double>(size - 1)) return false;
    // The limits are applied while the values are still doubles, so a position far outside the
    // buffer is never converted to an integer.
    lo = a < 0 ? 0 : static_cast<int64_t>(a);
    hi = b > static_cast<double>(size - 1) ? size - 1 : static_cast<int64_t>(b);
    return true;
}

// A stored position from an unrotated one, as the layout's transform turns it.
void stored_position(const pixel_info_class& layout, int32_t x, int32_t y, double& sx, double& sy) {
    sx = x;
    sy = y;
    if (layout.rotation == 0) return;
    int32_t w = 0, h = 0;
    layout.get_unrotated_unscaled_size(w, h);
    get_rotated_pixel(x, y, w, h, static_cast<int32_t>(layout.rotation), sx, sy);
}

// Used before a double is cast, because converting a value outside the target's range is
// undefined. NaN and infinities fail too.
bool fits_int32(double v) { return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0; }

}  // namespace

int rotate_region(region_list_class& region, int32_t w, int32_t h, int32_t code,
                  norva_ref_ptr<region_list_class>& out) {
    static const char name[] = "rotate_region";
    out.release();
    // The code is checked before it is used as an index into k_orientation_codes. Since out has
    // already been released, a failure leaves it null.
    if (!orientation_code_is_valid(code) || w < 1 || h < 1) {
        norva_log_error() << name << ": cannot turn a " << w << " x " << h << " region by code " << code
                          << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<region_row_index_class> index;
    if (region.get_row_index(h, index) != 0) return -1;
    const orientation_code_entry& e = k_orientation_codes[code];
    // The new list takes over the snap of the source, so spans are added under the same rule as
    // before.
    norva_ref_ptr<region_list_class> made(new region_list_class(region.snap()));
    // Without an axis swap each output row comes from one image row, taken from the bottom up when
    // flips_y is set, and the output rows are still added in rising order.
    if (!e.swaps_axes) {
        for (int32_t out_row = 0; out_row < h; ++out_row) {
            const int32_t r = e.flips_y ? h - 1 - out_row : out_row;
            const region_span* first = nullptr;
            const int32_t n = row_spans(*index, r, first);
            for (int32_t k = 0; k < n; ++k) {
                // A mirrored row is read from its last span to its first, so the results still run
                // left to right: in a width of 10, spans 1..2 and 6..8 become 1..3 and then 7..8.
                const region_span& s = first[e.flips_x ? n - 1 - k : k];
                // Spans are cut to the image's columns before mirroring; one that lies wholly
                // outside ends up with f > l and is skipped.
                const int32_t f = std::max(s.first, 0);
                const int32_t l = std::min(s.last, w - 1);
                if (f > l) continue;
                if (e.flips_x)
                    made->add_span(out_row, w - 1 - l, w - 1 - f);
                else
                    made->add_span(out_row, f, l);
            }
        }
        out = made;
        return 0;
    }
    // Output row y' is image column x; along it the image rows run one way or
    // the other. Each image row keeps a cursor into its spans that moves one
    // way as x does.
    norva_buffer_ptr<int32_t[]> cursor = norva_alloc_buffer<int32_t>(static_cast<size_t>(h));
    // The span count and first span of each image row are looked up once and kept, since the loops
    // below visit the same image rows again for every output row.
    norva_buffer_ptr<int32_t[]> count = norva_alloc_buffer<int32_t>(static_cast<size_t>(h));
    norva_buffer_ptr<const region_span*[]> start = norva_alloc_buffer<const region_span*>(static_cast<size_t>(h));
    if (!cursor || !count || !start) {
        norva_log_error() << name << ": out of memory turning a region of " << h << " rows" << norva_log_eol;
        return -1;
    }
    // With flips_y set the first output row shows the last image column, so x runs downwards and
    // each cursor has to start at its row's last span.
    const bool x_falls = e.flips_y != 0;
    // Only the region's bounding box can hold a pixel: the work stays within
    // the plane that made the region, whatever the image's size.
    int32_t row_lo = h, row_hi = -1, column_lo = w, column_hi = -1;
    for (int32_t r = 0; r < h; ++r) {
        count[r] = row_spans(*index, r, start[r]);
        cursor[r] = x_falls ? count[r] - 1 : 0;
        if (!count[r]) continue;
        // Rows are visited in rising order, so the latest row with spans is the highest. Within a
        // row the spans run left to right, so the first and the last give its column limits.
        row_lo = std::min(row_lo, r);
        row_hi = r;
        column_lo = std::min(column_lo, std::max(start[r][0].first, 0));
        column_hi = std::max(column_hi, std::min(start[r][count[r] - 1].last, w - 1));
    }
    // A region that is empty, or lies wholly outside the image's columns, is a success with an
    // empty list, not an error.
    if (row_hi < 0 || column_lo > column_hi) {
        out = made;
        return 0;
    }
    // The box is carried over to output coordinates, where a reversed axis also swaps its ends: in
    // a width of 100, columns 20..29 become output rows 70..79.
    const int32_t out_first = x_falls ? w - 1 - column_hi : column_lo;
    const int32_t out_last = x_falls ? w - 1 - column_lo : column_hi;
    const int32_t k_first = e.flips_x ? h - 1 - row_hi : row_lo;
    const int32_t k_last = e.flips_x ? h - 1 - row_lo : row_hi;
    for (int32_t out_row = out_first; out_row <= out_last; ++out_row) {
        const int32_t x = x_falls ? w - 1 - out_row : out_row;
        bool open = false;
        int32_t run = 0;
        for (int32_t k = k_first; k <= k_last; ++k) {
            const int32_t r = e.flips_x ? h - 1 - k : k;
            bool in = false;
            if (count[r]) {
                int32_t& c = cursor[r];
                const region_span* s = start[r];
                // Spans that x has already passed are dropped for good, so the cursor never goes
                // back. With spans 2..4 and 8..9 and x falling, x = 9 is inside the second; at x =
                // 7 the cursor moves to the first, which is entered at x = 4.
                if (x_falls) {
                    while (c >= 0 && s[c].first > x) --c;
                    in = c >= 0 && s[c].last >= x;
                } else {
                    while (c < count[r] && s[c].last < x) ++c;
                    in = c < count[r] && s[c].first <= x;
                }
            }
            // Neighbouring pixels along the output row are gathered into one run, which is added
            // when the first pixel outside follows.
            if (in && !open) {
                open = true;
                run = k;
            } else if (!in && open) {
                made->add_span(out_row, run, k - 1);
                open = false;
            }
        }
        // A run that reaches the edge of the box has no outside pixel after it to close it, so it
        // is closed here.
        if (open) made->add_span(out_row, run, k_last);
    }
    out = made;
    return 0;
}

int scale_bitmap_region_to_display(int32_t alignment, region_list_class& bitmap_region,
                                   const pixel_info_class& layout, int32_t x_offset, int32_t y_offset, int32_t width,
                                   int32_t height, norva_ref_ptr<region_list_class>& out) {
    static const char name[] = "scale_bitmap_region_to_display";
    out.release();
    const double sx = layout.x_scale_factor;
    const double sy = layout.y_scale_factor;
    // The comparisons are written as !(sx > 0) so that a NaN scale is refused along with zero and
    // negative ones; the later divisions rely on this.
    if (width < 1 || height < 1 || !(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy) ||
        layout.rotation > 7) {
        norva_log_info() << name << ": no display of " << width << " x " << height << " for scale " << sx << ", "
                         << sy << " and rotation " << layout.rotation << norva_log_eol;
        return -1;
    }
    // In the stored orientation the transform is a scale and a shift per axis.
    norva_ref_ptr<region_list_class> turned;
    // An unrotated bitmap is used in place, without a copy. Otherwise stored points into the list
    // held by turned, which must live until the end of the function.
    region_list_class* stored = &bitmap_region;
    if (layout.rotation != 0) {
        int32_t w = 0, h = 0;
        if (layout.get_unrotated_unscaled_size(w, h) != 0 ||
            rotate_region(bitmap_region, w, h, static_cast<int32_t>(layout.rotation), turned) != 0) {
            norva_log_info() << name << ": cannot turn the bitmap region by rotation " << layout.rotation
                             << norva_log_eol;
            return -1;
        }
        stored = turned.get();
    }
    norva_ref_ptr<region_list_class> made(new region_list_class(alignment));
    // An empty bitmap region is a success with an empty list, so the caller still combines it; on
    // -1 the caller leaves the bitmap out.
    const int32_t count = stored->span_count();
    if (count == 0) {
        out = made;
        return 0;
    }
    // Spans are ordered by row, so the last one gives the height the index needs. Display rows
    // that fall below it get no span.
    const int32_t rows = stored->spans()[count - 1].row + 1;
    norva_ref_ptr<region_row_index_class> index;
    if (rows < 1 || stored->get_row_index(rows, index) != 0) return -1;
    for (int32_t i = 0; i < height; ++i) {
        // Works backwards from each display row to the stored row it shows: with offset 0, origin
        // 10 and scale 2, row 13 gives floor(1.5) = 1. An enlarged picture reads the same stored
        // row several times, and a shrunk one skips some. k_edge keeps a quotient just under a
        // whole number from falling to the row before.
        const double v = std::floor((static_cast<double>(y_offset) + i - layout.actual_y_origin) / sy + k_edge);
        // The range is tested on the double, so the cast below gets only a valid row number.
        if (v < 0 || v >= rows) continue;
        const region_span* first = nullptr;
        const int32_t n = row_spans(*index, static_cast<int32_t>(v), first);
        for (int32_t k = 0; k < n; ++k) {
            int64_t lo = 0, hi = 0;
            // display_range has already cut the result to 0..width - 1, so both casts fit; a span
            // too narrow to show at this scale adds nothing.
            if (display_range(first[k].first, first[k].last, sx, layout.actual_x_origin, x_offset, width, lo, hi))
                made->add_span(i, static_cast<int32_t>(lo), static_cast<int32_t>(hi));
        }
    }
    out = made;
    return 0;
}

int change_to_one_region_per_line(norva_ref_ptr<region_list_class>& region, int32_t pair_alignment, int32_t width,
                                  int32_t height) {
    static const char name[] = "change_to_one_region_per_line";
    norva_ref_ptr<region_row_index_class> index;
    // A missing region counts as a failure, and in every failure the caller's region stays as it
    // was.
    if (!region || region->get_row_index(height, index) != 0) {
        norva_log_info() << name << ": can't get row list" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<region_list_class> made(new region_list_class(pair_alignment, 1));
    for (int32_t r = 0; r < height; ++r) {
        const region_span* first = nullptr;
        const int32_t n = row_spans(*index, r, first);
        // A row without spans stays without one, so it is still wholly outside the region.
        if (n == 0) continue;
        // The single span runs from the smallest start to the greatest end and takes in the gaps:
        // 3..5 and 9..12 become 3..12.
        int32_t lo = first[0].first, hi = first[0].last;
        for (int32_t k = 1; k < n; ++k) {
            lo = std::min(lo, first[k].first);
            hi = std::max(hi, first[k].last);
        }
        // Rounded up to an odd column the end would pass an odd width's last pixel.
        if ((width & 1) && hi >= width - 1) hi = width - 2;
        made->add_span(r, lo, hi);
    }
    // The caller's reference is moved to a new list and the old one isn't altered, so an index
    // made from the old list doesn't describe the new one.
    region = made;
    return 0;
}

void shutter_cache_class::get_region_list(int32_t pair_alignment, const image_shutter_class* shutter,
                                          const region_box* clip, const pixel_info_class* layout, int32_t x_offset,
                                          int32_t y_offset, int32_t output_width, int32_t output_height,
                                          norva_ref_ptr<region_list_class>& visible,
                                          norva_ref_ptr<region_list_class>& hidden,
                                          norva_ref_ptr<region_row_index_class>& visible_index,
                                          norva_ref_ptr<region_row_index_class>& hidden_index) {
    static const char name[] = "shutter_cache_class::get_region_list";
    visible.release();
    hidden.release();
    visible_index.release();
    hidden_index.release();
    // The four outputs are already null here and stay so. This includes a call with a clip but no
    // shutter: the clip counts only together with a shutter.
    if (!shutter || !layout || output_width < 1 || output_height < 1) return;
    const region_box area{0, 0, output_width, output_height};
    norva_ref_ptr<region_list_class> shown;
    // The first shape is taken as it is, sharing the list; each later one is merged with the
    // result so far into a new list.
    auto combine = [&shown](const norva_ref_ptr<region_list_class>& region) {
        if (shown)
            shown = new region_list_class(0, *shown, *region);
        else
            shown = region;
    };

    if (shutter->has_rectangle() || clip) {
        // The widest 64-bit limits stand for "no limit", so a rectangle or a clip alone passes
        // through unchanged. Together they give the overlap: columns 10 to 200 and 50 to 300 leave
        // 50 to 200.
        int64_t left = INT64_MIN, top = INT64_MIN, right = INT64_MAX, bottom = INT64_MAX;
        if (shutter->has_rectangle()) {
            int32_t l = 0, t = 0, r = 0, b = 0;
            shutter->get_rectangle(l, t, r, b);
            left = l, top = t, right = r, bottom = b;
        }
        if (clip) {
            left = std::max<int64_t>(left, clip->left);
            top = std::max<int64_t>(top, clip->top);
            right = std::min<int64_t>(right, clip->right);
            bottom = std::min<int64_t>(bottom, clip->bottom);
        }
        region_box box{0, 0, 0, 0};
        if (left < right && top < bottom) {
            // The two corner pixels in the stored orientation, then every
            // display pixel that shows a stored pixel between them.
            double ax = 0, ay = 0, bx = 0, by = 0;
            stored_position(*layout, static_cast<int32_t>(left), static_cast<int32_t>(top), ax, ay);
            // Right and bottom are exclusive, so the far corner pixel is one less: a range of 10
            // to 20 has the corner columns 10 and 19.
            stored_position(*layout, static_cast<int32_t>(right - 1), static_cast<int32_t>(bottom - 1), bx, by);
            int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            const bool scaled = layout->x_scale_factor > 0 && layout->y_scale_factor > 0;
            if (!scaled)
                norva_log_info() << name << ": scale factors " << layout->x_scale_factor << ", "
                                 << layout->y_scale_factor << " show no rectangle" << norva_log_eol;
            // Turning or mirroring can make the first corner the right or lower one, hence the min
            // and max. The 1 added to x1 and y1 makes the limits exclusive again.
            if (scaled &&
                display_range(static_cast<int64_t>(std::min(ax, bx)), static_cast<int64_t>(std::max(ax, bx)),
                              layout->x_scale_factor, layout->actual_x_origin, x_offset, output_width, x0, x1) &&
                display_range(static_cast<int64_t>(std::min(ay, by)), static_cast<int64_t>(std::max(ay, by)),
                              layout->y_scale_factor, layout->actual_y_origin, y_offset, output_height, y0, y1))
                box = region_box{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 + 1),
                                 static_cast<int32_t>(y1 + 1)};
        }
        // The box is combined even when it is still 0, 0, 0, 0, so a rectangle that misses the
        // buffer isn't mistaken for having no rectangle.
        combine(norva_ref_ptr<region_list_class>(new region_list_class(0, box)));
    }

    if (shutter->has_circle()) {
        int32_t cc = 0, cr = 0, rc = 0, rr = 0;
        shutter->get_circle(cc, cr, rc, rr);
        int32_t c_x = 0, c_y = 0, q_x = 0, q_y = 0;
        norva_ref_ptr<region_list_class> circle;
        bool made = false;
        // The subtraction is done in 64 bits so that the lowest 32-bit value can't overflow;
        // fits_int32 then refuses what can't be narrowed again.
        const int64_t column = static_cast<int64_t>(cc) - 1;
        const int64_t row = static_cast<int64_t>(cr) - 1;
        // The centre and the point rc columns beside it are both mapped, and their distance in the
        // output is the displayed radius. The test rc > 0 also guards the divisions by rc below.
        if (rc > 0 && fits_int32(static_cast<double>(column)) && fits_int32(static_cast<double>(row)) &&
            fits_int32(static_cast<double>(column + rc)) &&
            layout->unrotated_to_output_position(static_cast<int32_t>(column), static_cast<int32_t>(row), c_x, c_y) ==
                0 &&
            layout->unrotated_to_output_position(static_cast<int32_t>(column + rc), static_cast<int32_t>(row), q_x,
                                                 q_y) == 0) {
            double rx = 0, ry = 0;
            // Odd rotation codes turn columns into rows, so the mapped distance is then vertical.
            // The other radius follows from the ratio rr / rc: with rc = 50, rr = 60 and a
            // measured 100 it becomes 120.
            if (layout->rotation & 1) {
                ry = std::fabs(static_cast<double>(q_y) - c_y);
                rx = std::round(static_cast<double>(rr) * ry / rc);
            } else {
                rx = std::fabs(static_cast<double>(q_x) - c_x);
                ry = std::round(static_cast<double>(rr) * rx / rc);
            }
            // The mapped positions are in the whole output picture; subtracting the offsets makes
            // them relative to the buffer, as area is.
            const double centre_x = static_cast<double>(c_x) - x_offset;
            const double centre_y = static_cast<double>(c_y) - y_offset;
            if (fits_int32(rx) && fits_int32(ry) && fits_int32(centre_x) && fits_int32(centre_y))
                made = make_ellipse_region(0, area,
                                           region_point{static_cast<int32_t>(centre_x), static_cast<int32_t>(centre_y)},
                                           static_cast<int32_t>(rx), static_cast<int32_t>(ry), circle) == 0;
        }
        if (made)
            combine(circle);
        else
            norva_log_info() << name << ": error getting region for circle" << norva_log_eol;
    }

    if (shutter->has_polygon()) {
        norva_ref_ptr<shutter_vertices_class> vertices = shutter->get_polygon();
        // The vertices are a flat array of pairs, so an odd number left at the end is ignored. At
        // least one point is allocated even for an empty polygon.
        const int32_t n = vertices->length() / 2;
        norva_buffer_ptr<region_point[]> points = norva_alloc_buffer<region_point>(static_cast<size_t>(n > 0 ? n : 1));
        if (!points) {
            norva_log_error() << name << ": memory error creating " << n << " points for polygon" << norva_log_eol;
        } else {
            bool mapped = true;
            // The loop stops at the first vertex that can't be mapped, and the whole polygon is
            // then left out, since dropping one corner would give another shape.
            for (int32_t i = 0; i < n && mapped; ++i) {
                int32_t x = 0, y = 0;
                // Each pair holds the row first, while the mapping takes the column first: the
                // pair 10, 20 is mapped as (20, 10).
                const int32_t row = (*vertices)[2 * i];
                const int32_t column = (*vertices)[2 * i + 1];
                // The shifted position is tested as a double first, so the integer subtraction
                // below can't overflow.
                mapped = layout->unrotated_to_output_position(column, row, x, y) == 0 &&
                         fits_int32(static_cast<double>(x) - x_offset) && fits_int32(static_cast<double>(y) - y_offset);
                if (mapped) points[i] = region_point{x - x_offset, y - y_offset};
            }
            norva_ref_ptr<region_list_class> polygon;
            if (mapped && make_polygon_region(0, area, points.get(), n, polygon) == 0)
                combine(polygon);
            else
                norva_log_info() << name << ": couldn't make polygon region" << norva_log_eol;
        }
    }

    norva_ref_ptr<region_list_class> bitmap = shutter->get_bitmap_region();
    if (bitmap) {
        norva_ref_ptr<region_list_class> shown_bitmap;
        // The alignment stays 0 here and for the other shapes; pair_alignment is applied only when
        // the final list is made.
        if (scale_bitmap_region_to_display(0, *bitmap, *layout, x_offset, y_offset, output_width, output_height,
                                           shown_bitmap) == 0)
            combine(shown_bitmap);
        else
            norva_log_info() << name << ": unable to do bitmap shuttering calculation" << norva_log_eol;
    }

    // With no clip and no shape that could be worked out, all four outputs stay null.
    if (!shown) return;
    if (shown->get_row_index(output_height, visible_index) == 0) {
        // Made before the gaps are closed below. A gap between two visible spans of a row is later
        // covered by the visible list as well, so the hidden list is the one that keeps the exact
        // outline.
        hidden = new region_list_class(0, *shown, area);
        hidden->get_row_index(output_height, hidden_index);
    }
    // On success shown is a new list and needs a new index. On failure it is unchanged, and the
    // index made above still belongs to it.
    if (change_to_one_region_per_line(shown, pair_alignment, output_width, output_height) == 0)
        shown->get_row_index(output_height, visible_index);
    visible = shown;
}
