/*
 * Keeps one frame of a source image and produces the zoomed part of it that a window shows, with
 * the offset at which to draw it. The source and output setters store their input and clear
 * output_valid when it differs from what was held; get_buffer_fast_scale then decides how much
 * work is left. After a pan it shifts the pixels it has and scales only the strips that came into
 * view, using start_x and start_y as the position of the held output in the zoomed image. A source
 * must be set before a buffer is asked for. At zoom 1 with unit axis factors the source itself is
 * handed out.
 */
#include "display/canvas/canvas_zoom_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "imaging/planes/scaling_algorithms.h"

namespace {

const char k_set_name[] = "image_canvas_zoom_buffer_class::set_original_data_test_if_changed";
const char k_scale_name[] = "image_canvas_zoom_buffer_class::get_buffer_fast_scale";

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int32_t round_half_away(double v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// 4:2:2 separate frames: a full-width plane and two of half the width.
bool two_plane(const pixel_info_class& d) {
    return d.planar_type == XDISPLAY_YBR_FULL_422_SEPARATE || d.planar_type == XDISPLAY_YBR_PARTIAL_422_SEPARATE;
}

}  // namespace

image_canvas_zoom_buffer_class::image_canvas_zoom_buffer_class() { reset(); }

// Also the way out of each failed source check, so a refused source loses the zoom, algorithm and
// window size too. set_output_dimensions has to be called again after that.
void image_canvas_zoom_buffer_class::reset() {
    frame = 0;
    zoom = 1.0f;
    algorithm = GENERAL_BILINEAR;
    source_data.release();
    source_descriptor.release();
    source_buffer.release();
    window_width = 256;
    window_height = 256;
    output_buffer.release();
    output_valid = 0;
    output_descriptor.release();
    start_x = 0;
    start_y = 0;
    for (scaling_weight_map_slot& w : work) w.release();
}

int image_canvas_zoom_buffer_class::set_original_data_test_if_changed(const presentation_lut_class* data,
                                                                      const pixel_info_class* descriptor,
                                                                      base_memory_class* source, int32_t frame_value) {
    if (!source || !data) {
        norva_log_error() << k_set_name << ": input data is NULL" << norva_log_eol;
        reset();
        return -1;
    }
    if (!descriptor || descriptor->verify_data() != 0) {
        norva_log_error() << k_set_name << ": pixel_info does not verify.  Can't set up input data" << norva_log_eol;
        reset();
        return -1;
    }
    if (descriptor->width < 4 || descriptor->height < 4) {
        norva_log_error() << k_set_name << ": input dimensions of " << descriptor->width << "x" << descriptor->height
                          << " not allowed.  Original image must be at least of size 4" << norva_log_eol;
        reset();
        return -1;
    }
    int32_t samples = 0, planes = 0, bits = 0;
    descriptor->get_planes(samples, planes, bits);
    // The buffer must hold every frame up to the one asked for: frame 2 needs room for 3. The
    // negative test comes first, so the size check never sees a count below 1.
    if (frame_value < 0 || descriptor->verify_buffer_size(source->size(), frame_value + 1) != 0) {
        norva_log_error() << k_set_name << ": buffer size of " << source->size() << " for frame " << frame_value
                          << "does verify with pixel_info: size " << descriptor->width << "x" << descriptor->height
                          << " x " << bits << " bits, " << samples << " planes." << norva_log_eol;
        reset();
        return -1;
    }
    // Accepted are one plane of 1 or 3 samples, or as many planes as samples. One plane of 2
    // samples is refused, as is 2 planes for 3 samples.
    if (!(planes == 1 && (samples == 1 || samples == 3)) && planes != samples) {
        norva_log_error() << k_set_name << ": only support 3 interleaved planes, not " << samples << norva_log_eol;
        reset();
        return -1;
    }
    // Must run before the members below are overwritten. The buffer is compared by address, the
    // descriptor by value.
    if (source != source_buffer.get() || !source_descriptor || !source_descriptor->equal(*descriptor) ||
        frame_value != frame)
        output_valid = 0;
    frame = frame_value;
    source_buffer = source;
    // The presentation and descriptor are copied, so later changes to the caller's objects do not
    // reach the scaling; the pixel buffer is held, not copied.
    source_data = new presentation_lut_class(*data);
    source_descriptor = new pixel_info_class(*descriptor);
    return 0;
}

// A bad value is replaced by its default and the rest is still applied, so -1 means adjusted, not
// rejected. A width of 0 becomes 256, for example. NaN fails the greater-than-zero test and
// becomes zoom 1.
int image_canvas_zoom_buffer_class::set_output_dimensions(float zoom_value, int32_t algorithm_value,
                                                          int32_t width_value, int32_t height_value) {
    static const char name[] = "image_canvas_zoom_buffer_class::set_output_dimensions";
    int rc = 0;
    if (algorithm_value != 0 && algorithm_value != 2 && algorithm_value != 6 && algorithm_value != 7) {
        norva_log_error() << name << ": scale algorithm " << algorithm_value
                          << " not supported yet.  Setting to GENERAL_BILINEAR" << norva_log_eol;
        algorithm_value = GENERAL_BILINEAR;
        rc = -1;
    }
    if (width_value < 1 || width_value > 16384) {
        norva_log_error() << name << ": window width " << width_value
                          << " is not in the range 0 to 16384.  Setting to default 256" << norva_log_eol;
        width_value = 256;
        rc = -1;
    }
    if (height_value < 1 || height_value > 16384) {
        norva_log_error() << name << ": window height " << height_value
                          << " is not in the range 0 to 16384.  Setting to default 256" << norva_log_eol;
        height_value = 256;
        rc = -1;
    }
    // A zoom that is not a finite positive number would size nothing.
    if (!(zoom_value > 0.0f) || !std::isfinite(zoom_value)) {
        norva_log_error() << name << ": zoom of " << zoom_value << " is not usable.  Setting to 1" << norva_log_eol;
        zoom_value = 1.0f;
        rc = -1;
    }
    // Unchanged settings keep output_valid, which is what lets the next pan reuse the held pixels.
    if (zoom_value == zoom && algorithm_value == algorithm && width_value == window_width &&
        height_value == window_height)
        return rc;
    zoom = zoom_value;
    algorithm = algorithm_value;
    window_width = width_value;
    window_height = height_value;
    output_valid = 0;
    return rc;
}

const uint8_t* image_canvas_zoom_buffer_class::get_source_addr() const {
    static const char name[] = "image_canvas_zoom_buffer_class::get_source_addr";
    if (!source_buffer || !source_descriptor) {
        norva_log_error() << name << ": original data NULL" << norva_log_eol;
        return nullptr;
    }
    // The product is widened first, as many frames can pass 32 bits: frame 2000 of 2,000,000 bytes
    // each starts at 4,000,000,000.
    return static_cast<const uint8_t*>(source_buffer->data()) +
           static_cast<int64_t>(source_descriptor->bytes_per_image) * frame;
}

// Scales the w by h rectangle at x, y of the zw by zh zoomed image into output_buffer at ox, oy.
// The caller must have checked the source and allocated the output for out_width by out_height.
// For the half-width planes x, w, ox and out_width are halved, so they need to be even. Errors are
// logged under the name of get_buffer_fast_scale.
int image_canvas_zoom_buffer_class::scale_area(int32_t zw, int32_t zh, int32_t x, int32_t y, int32_t w, int32_t h,
                                               int32_t out_width, int32_t out_height, int32_t ox, int32_t oy) {
    const pixel_info_class& d = *source_descriptor;
    int32_t samples = 0, planes = 0, bits = 0;
    d.get_planes(samples, planes, bits);
    const int32_t bps = bits / 8;
    const uint8_t* src = get_source_addr();
    auto* out = static_cast<uint8_t*>(output_buffer->data());
    const int32_t sw = static_cast<int32_t>(d.width), sh = static_cast<int32_t>(d.height);
    if (planes == 1 && samples == 3) {
        // Offsets count three bytes a pixel: with out_width 100, ox 4 and oy 2 the target starts
        // at (200 + 4) * 3 = 612.
        if (general_subimage_RGB_scale_dispatcher(src, sh, sw, sw, out + (static_cast<int64_t>(oy) * out_width + ox) * 3,
                                                  zh, zw, x, y, w, h, algorithm, out_width * 3, work[0], work[1]) != 0) {
            norva_log_error() << k_scale_name << ": error doing integral scaling for plane " << 1 << norva_log_eol;
            return -1;
        }
        return 0;
    }
    const bool halves = two_plane(d);
    const int32_t count = halves ? 3 : planes;
    const int64_t source_plane = static_cast<int64_t>(bps) * sw * sh;
    const int64_t out_plane = static_cast<int64_t>(bps) * out_width * out_height;
    for (int32_t p = 0; p < count; ++p) {
        const bool half = halves && p > 0;
        const int32_t k = half ? 2 : 1;
        // The second half-width plane follows the first, half a full plane later. An 8x4 image of
        // one-byte samples has its planes at 0, 32 and 48 and ends at 64, the size of two full
        // planes.
        const int64_t in_at = halves ? (p == 0 ? 0 : (p == 1 ? source_plane : source_plane * 3 / 2)) : source_plane * p;
        const int64_t out_at = halves ? (p == 0 ? 0 : (p == 1 ? out_plane : out_plane * 3 / 2)) : out_plane * p;
        const int32_t row = out_width / k;
        uint8_t* target = out + out_at + (static_cast<int64_t>(oy) * row + ox / k) * bps;
        // The half-width planes are scaled between other widths than the full one, so they get
        // work slots of their own.
        if (general_int_scale_dispatcher(src + in_at, sh, sw / k, sw / k, target, zh, zw / k, row, x / k, y, w / k, h,
                                         algorithm, bps, source_data->is_signed, work[half ? 2 : 0],
                                         work[half ? 3 : 1]) != 0) {
            norva_log_error() << k_scale_name << ": error doing integral scaling for plane " << p + 1 << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Answers with a buffer, its descriptor and where to draw it. whole is 1 when the pixels are all
// new and 0 when the held ones were kept; translation and the two rectangles then tell what moved
// and what was refilled. The scaled buffer is shared with the caller, and a later pan shifts it in
// place, so pixels needed beyond the next call must be copied.
int image_canvas_zoom_buffer_class::get_buffer_fast_scale(double centre_x, double centre_y,
                                                          norva_ref_ptr<presentation_lut_class>& data_out,
                                                          norva_ref_ptr<pixel_info_class>& descriptor_out,
                                                          norva_ref_ptr<base_memory_class>& buffer_out,
                                                          int32_t& frame_out, int32_t pan_mode, int32_t& x_offset,
                                                          int32_t& y_offset, int32_t translation[2],
                                                          region_rect& changed, region_rect& second_changed,
                                                          int32_t& whole) {
    buffer_out.release();
    frame_out = 0;
    translation[0] = translation[1] = 0;
    changed.clear();
    second_changed.clear();
    whole = 1;
    if (!source_data || !source_descriptor || !source_buffer) {
        norva_log_error() << k_scale_name << ": some of the input information is NULL.  Can't do scaling"
                          << norva_log_eol;
        descriptor_out = new pixel_info_class();
        data_out = source_data;
        return -1;
    }
    const pixel_info_class& d = *source_descriptor;
    double cx = 0, cy = 0;
    d.stored_to_output_position(centre_x, centre_y, cx, cy);
    double ax = 1, ay = 1;
    get_unity_scaling_factors(d.square_x_scale_factor, d.square_y_scale_factor, ax, ay);
    int32_t zw = round_half_away(d.width * static_cast<double>(zoom) * ax);
    // Half-width planes need an even zoomed width. A width of 75 at zoom 1.5 gives 112.5, rounded
    // to 113 and raised to 114, and zoom becomes 114 / 75 = 1.52. The new zoom is stored, so the
    // next call arrives at 114 again, and the height below follows it to keep the proportions.
    if (zoom != 1.0f && (zw & 1)) {
        ++zw;
        zoom = static_cast<float>(zw / (d.width * ax));
    }
    const int32_t zh = round_half_away(d.height * static_cast<double>(zoom) * ay);
    data_out = new presentation_lut_class(*source_data);
    const int32_t ww = window_width, wh = window_height;
    const double sx0 = zoom * ax * cx - ww / 2;
    // Goes to the nearest even column, odd values upward: 344 stays 344 and 345 becomes 346. A
    // negative start is raised to 0 below.
    int32_t sx = static_cast<int32_t>(sx0 > 0 ? 2 * std::trunc((sx0 + 1.01) / 2) : 2 * std::trunc((sx0 - 0.98) / 2));
    int32_t sy = round_half_away(zoom * ay * cy - wh / 2);
    // Rounds down to even, so 5 gives 4 and 4 stays 4. 1 would give 0, which is why the results
    // below are held at 2 or more.
    auto even_down = [](int32_t v) { return v >= 1 ? static_cast<int32_t>(2 * std::trunc((v + 0.99) / 2)) : v; };
    const int32_t e = std::max(even_down(std::min(ww, zw)), 2);
    const int32_t f = std::max(even_down(std::min(wh, zh)), 2);
    sx = std::max(sx, 0);
    // Pulls the view back inside the zoomed image: with zw 1000 and e 512, a start of 600 becomes
    // 488.
    if (sx + e > zw) sx = zw - e;
    sy = std::max(sy, 0);
    if (sy + f > zh) sy = zh - f;
    const double gx = sx + ww / 2, gy = zoom * ay * cy;
    if (zoom != 1.0f || ax != 1.0 || ay != 1.0) {
        int32_t samples = 0, planes = 0, bits = 0;
        d.get_planes(samples, planes, bits);
        const int64_t out_size = static_cast<int64_t>(planes) * e * (bits / 8) * f;
        // How far the held pixels must move, opposite to the view: from start 100 to 110 gives dx
        // -10, a shift to the left.
        const int32_t dx = start_x - sx, dy = start_y - sy;
        const bool overlap = std::abs(dx) < e && std::abs(dy) < f;
        // output_valid alone is not enough, because the unscaled path below sets it while holding
        // no output buffer. Without overlap no held pixel could be kept, so that case scales
        // everything.
        if (output_valid && output_buffer && (dx || dy) && overlap) {
            whole = 0;
            if (!translate_buffer(static_cast<uint8_t*>(output_buffer->data()), bits / 8, planes,
                                  static_cast<int32_t>(out_size / planes), e, f, dx, dy) &&
                norva_log_debug().live())
                norva_log_debug() << k_scale_name << "translation did nothing!" << norva_log_eol;
            translation[0] = dx;
            translation[1] = dy;
            // The columns that came into view over the whole height, then the
            // rows that came into view beside them.
            const int32_t cw = std::abs(dx), rh = std::abs(dy);
            // With e and f 512, dx -10 and dy 4, the first strip is 10 wide and 512 high at column
            // 502. The second is 502 wide and 4 high at the top left, leaving out the columns
            // already covered so the corner is not scaled twice.
            const int32_t cx0 = dx > 0 ? 0 : e - cw, ry0 = dy > 0 ? 0 : f - rh;
            if (cw) changed.set(cw, f, cx0, 0);
            if (rh) second_changed.set(e - cw, rh, dx > 0 ? cw : 0, ry0);
            for (const region_rect* r : {&changed, &second_changed}) {
                if (r->is_empty()) continue;
                if (scale_area(zw, zh, sx + r->x, sy + r->y, r->width, r->height, e, f, r->x, r->y) != 0) {
                    // The pixels are already shifted but a strip is unfilled, so the buffer
                    // matches no start position and has to go.
                    output_valid = 0;
                    output_buffer.release();
                    return -1;
                }
            }
        } else if (output_valid && output_buffer && !dx && !dy) {
            // Both rectangles stay empty here, telling the caller that no pixel changed.
            whole = 0;
            if (norva_log_debug().live())
                norva_log_debug() << k_scale_name << ": same position.  return same buffer" << norva_log_eol;
        } else {
            whole = 1;
            // A large enough buffer is reused, so it may be longer than the image in it;
            // bytes_per_image in the descriptor gives the used length.
            if (!output_buffer || output_buffer->size() < out_size) {
                norva_ref_ptr<malloc_memory_class> made(new malloc_memory_class());
                // malloc takes a 32-bit size, so a larger one is refused before the cast could cut
                // it short.
                if (out_size > UINT32_MAX || !made->malloc(static_cast<uint32_t>(out_size))) {
                    norva_log_error() << k_scale_name << ": cannot get buffer of size " << static_cast<long long>(out_size)
                                      << ".  Cannot get scaled image" << norva_log_eol;
                    output_valid = 0;
                    return -1;
                }
                output_buffer = made;
            }
            start_x = sx;
            start_y = sy;
            if (scale_area(zw, zh, sx, sy, e, f, e, f, 0, 0) != 0) {
                output_valid = 0;
                output_buffer.release();
                return -1;
            }
            changed.set(e, f, 0, 0);
        }
        norva_ref_ptr<pixel_info_class> out(new pixel_info_class(d));
        out->width = static_cast<uint32_t>(e);
        out->height = static_cast<uint32_t>(f);
        out->bitmap_pad = 8;
        out->bytes_per_image = static_cast<int32_t>(out_size);
        // The factors multiply what the source already had, so they stay relative to the same
        // base: 1 at zoom 2 becomes 2.
        out->x_scale_factor *= ax * zoom;
        out->y_scale_factor *= ay * zoom;
        // Carries the source's origin into buffer coordinates: origin 10 at zoom 2 with sx 344
        // gives 20 - 344 = -324.
        out->actual_x_origin = round_half_away(d.actual_x_origin * zoom * ax - sx);
        out->actual_y_origin = round_half_away(d.actual_y_origin * zoom * ay - sy);
        // The axis factors are now in the pixels, and leaving them here would apply them a second
        // time.
        out->square_x_scale_factor = 1.0f;
        out->square_y_scale_factor = 1.0f;
        output_descriptor = out;
        // Remembered for the next call's dx and dy, so this must come after they are worked out.
        start_x = sx;
        start_y = sy;
        buffer_out = output_buffer;
        descriptor_out = output_descriptor;
        position_buffer_in_window(sx, sy, e, f, zw, zh, ww, wh, gx, gy, pan_mode, x_offset, y_offset);
        output_valid = 1;
        return 0;
    }
    output_buffer.release();
    output_descriptor.release();
    // Nothing needs scaling here, so a repeat call reports whole 0 and a pan shows up only in the
    // offsets.
    whole = output_valid ? 0 : 1;
    output_valid = 1;
    descriptor_out = source_descriptor;
    buffer_out = source_buffer;
    // The source buffer may hold several frames, so its frame number goes along; a scaled buffer
    // holds just one and reports 0.
    frame_out = frame;
    start_x = 0;
    start_y = 0;
    // The whole image starts at 0, so the pan becomes a negative offset: with ww 512 and sx 100, x
    // is first placed at -100.
    position_buffer_in_window(0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height), zw, zh, ww, wh, gx,
                              gy, pan_mode, x_offset, y_offset);
    changed.set(static_cast<int32_t>(d.width), static_cast<int32_t>(d.height), 0, 0);
    return 0;
}

// On each axis, closes a gap at one edge while the buffer runs past the other, moving by the
// smaller of the two amounts. Size 600 in a window of 512 goes from 30 to 0, and from -100 to -88.
// A buffer with gaps on both sides is left alone.
void keep_buffer_covering_window(int32_t& x, int32_t& y, int32_t buffer_width, int32_t buffer_height,
                                 int32_t window_width, int32_t window_height) {
    auto axis = [](int32_t& pos, int32_t size, int32_t window) {
        const int32_t gap_low = pos, gap_high = window - (pos + size);
        if (pos > 0 && gap_high < 0)
            pos -= std::min(gap_low, -gap_high);
        else if (pos < 0 && gap_high > 0)
            pos += std::min(-gap_low, gap_high);
    };
    axis(x, buffer_width, window_width);
    axis(y, buffer_height, window_height);
}

// Places the buffer so that point gx, gy of the zoomed image falls in the middle of the window,
// then adjusts for pan_mode. Mode 0 leaves no avoidable gap and centres a buffer that fits. Mode 1
// holds the point inside the image and centres an axis on which the image goes on past both buffer
// ends. Other modes keep the first placement.
void position_buffer_in_window(int32_t start_x, int32_t start_y, int32_t bw, int32_t bh, int32_t zw, int32_t zh,
                               int32_t ww, int32_t wh, double gx, double gy, int32_t pan_mode, int32_t& x_offset,
                               int32_t& y_offset) {
    auto place = [&](double cx, double cy, int32_t& x, int32_t& y) {
        x = round_half_away(start_x + bw / 2.0 - cx + (ww - bw) / 2.0);
        y = round_half_away(start_y + bh / 2.0 - cy + (wh - bh) / 2.0);
    };
    int32_t x = 0, y = 0;
    place(gx, gy, x, y);
    if (pan_mode == 0) {
        keep_buffer_covering_window(x, y, bw, bh, ww, wh);
        if (bw <= ww) x = (ww - bw) / 2;
        if (bh <= wh) y = (wh - bh) / 2;
    } else if (pan_mode == 1) {
        place(std::min<double>(std::max(gx, 0.0), zw - 1), std::min<double>(std::max(gy, 0.0), zh - 1), x, y);
        if (start_x > 0 && start_x + bw < zw) x = (ww - bw) / 2;
        if (start_y > 0 && start_y + bh < zh) y = (wh - bh) / 2;
    }
    // Rounds down to an even column on both sides of zero: 5 gives 4 and -5 gives -6. y needs no
    // such step.
    x_offset = static_cast<int32_t>(x > 0 ? 2 * std::trunc((x + 0.99) / 2) : 2 * std::trunc((x - 1.01) / 2));
    y_offset = y;
}

// Shifts the pixels of each plane in place by dx and dy. The uncovered strips keep their old
// contents, so the caller must refill them. plane_size is in bytes, and planes of 2 means one
// full-width plane and two of half width, whose shift is dx / 2. The answer is 0 only for null
// data.
int translate_buffer(uint8_t* data, int32_t bytes_per_sample, int32_t planes, int32_t plane_size, int32_t width,
                     int32_t height, int32_t dx, int32_t dy) {
    if (!data) return 0;
    if (!dx && !dy) return 1;
    const bool halves = planes == 2;
    const int32_t count = halves ? 3 : planes;
    for (int32_t p = 0; p < count; ++p) {
        const int32_t k = halves && p > 0 ? 2 : 1;
        const int64_t at = halves ? (p == 0 ? 0 : (p == 1 ? plane_size : plane_size * 3LL / 2)) : int64_t{plane_size} * p;
        const int32_t w = width / k, mx = dx / k;
        const int64_t line = static_cast<int64_t>(w) * bytes_per_sample;
        const int32_t keep_w = w - std::abs(mx), keep_h = height - std::abs(dy);
        if (keep_w <= 0 || keep_h <= 0) continue;
        uint8_t* base = data + at;
        for (int32_t i = 0; i < keep_h; ++i) {
            // Walk away from the rows still to be read.
            const int32_t r = dy > 0 ? keep_h - 1 - i : i;
            // With height 5 and dy 2 the rows go 2 to 4, 1 to 3, 0 to 2; the other order would
            // overwrite row 2 before it was read.
            const int32_t from = dy > 0 ? r : r - dy, to = dy > 0 ? r + dy : r;
            // Without a vertical shift source and target lie in the same row and overlap, which
            // memcpy does not allow.
            std::memmove(base + to * line + std::max(mx, 0) * bytes_per_sample,
                         base + from * line + std::max(-mx, 0) * bytes_per_sample,
                         static_cast<size_t>(keep_w) * bytes_per_sample);
        }
    }
    return 1;
}
