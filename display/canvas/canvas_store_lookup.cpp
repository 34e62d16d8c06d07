// The lookup drivers of the canvas store: where the image goes in the
// window, which pixel loop a frame and screen need, and the shutter fill.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_lookup_loops.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "display/canvas/display_devices.h"
#include "imaging/kernels/uyvy_lookup.h"

// Handles the two axes separately with the same rule. An image smaller than the window ends up
// wholly inside it, and a larger one leaves no gap at an edge while its other side hangs outside.
// A position that already satisfies this comes back unchanged. The result is always 0.
int keep_image_in_window(int32_t image_width, int32_t image_height, int32_t window_width, int32_t window_height,
                         int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) {
    auto axis = [](int64_t pos, int64_t image, int64_t window) {
        // The two shifts that would align the near edges and the far edges. Equal signs mean the
        // image is off to one side, and the smaller shift cures it. With window 100, image 200 and
        // position -150 the shifts are 150 and 50, so the position becomes -100 and the image ends
        // exactly at 100. With image 40 at 80 they are -80 and -20, giving 60.
        const int64_t left = -pos, right = window - pos - image;
        if ((left > 0 && right > 0) || (left < 0 && right < 0)) return std::llabs(right) > std::llabs(left) ? pos + left : pos + right;
        return pos;
    };
    x_out = static_cast<int32_t>(axis(x, image_width, window_width));
    y_out = static_cast<int32_t>(axis(y, image_height, window_height));
    return 0;
}

// Settles the final position in a fixed order: centring replaces the given x and y, the window
// rule then corrects them, and rounding x to an even column comes last. Because of that order x
// can end one pixel to the left of where the window rule put it.
int check_center_before_redisplay(int32_t keep_in_window, int32_t centre, int32_t image_width, int32_t image_height,
                                  int32_t window_width, int32_t window_height, int32_t x, int32_t y, int32_t& x_out,
                                  int32_t& y_out) {
    auto clamp16 = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(32767, std::max<int64_t>(-32768, v))); };
    if (centre) {
        // The added 1 rounds a positive odd remainder up: window 101 and image 50 give 26. The
        // difference is taken in 64 bits and the result is then held to the signed 16-bit range.
        x = clamp16((static_cast<int64_t>(window_width) - image_width + 1) / 2);
        y = clamp16((static_cast<int64_t>(window_height) - image_height + 1) / 2);
    }
    // x and y serve as input and output at once. That works because the callee takes its inputs by
    // value and writes through separate references.
    if (keep_in_window) keep_image_in_window(image_width, image_height, window_width, window_height, x, y, x, y);
    // Rounds down to an even column, also below zero: 61 becomes 60 and -3 becomes -4. Integer
    // division would cut towards zero and turn -3 into -2. An even x puts the image's first column
    // on the first pixel of a pair, which matters for UYVY and YUY2, where two neighbours share
    // their colour.
    x_out = static_cast<int32_t>(2 * static_cast<int64_t>(std::floor(x / 2.0)));
    y_out = y;
    return 0;
}

// Shifts a block of pixels within one bitmap, row by row, where the old and new places may
// overlap. The size comes from old_rect, and new_rect supplies just the new corner. Both places
// must lie inside the buffer, and a pixel must take whole bytes, because the bit count is divided
// by 8.
void move_bitmap_rows(void* buffer, int32_t window_height, int32_t output_bytes_per_line, int32_t bits_per_pixel,
                      const region_rect& old_rect, const region_rect& new_rect, int32_t reverse) {
    auto* base = static_cast<uint8_t*>(buffer);
    const int64_t pixel = bits_per_pixel / 8;
    const size_t row_bytes = static_cast<size_t>(pixel * old_rect.width);
    auto row_at = [&](int64_t row, int64_t x) {
        // In a reversed bitmap the top screen row is the last one in memory: with a window height
        // of 100, row 0 is found at memory row 99.
        const int64_t r = reverse ? window_height - 1 - row : row;
        return base + r * output_bytes_per_line + x * pixel;
    };
    const bool down = new_rect.y > old_rect.y;
    for (int32_t k = 0; k < old_rect.height; ++k) {
        // A block moving down is copied from its last row up, otherwise from its first row down,
        // so a row is read before the copy overwrites it. For ten rows moving down by 3, row 9
        // goes to 12 first; starting with row 0 would destroy row 3 before its turn. Overlap
        // within a single row is left to memmove.
        const int32_t i = down ? old_rect.height - 1 - k : k;
        std::memmove(row_at(new_rect.y + i, new_rect.x), row_at(old_rect.y + i, old_rect.x), row_bytes);
    }
}

namespace {

// An empty rectangle passes wherever it lies, since it addresses no pixels. The right and bottom
// edges are exclusive, so they may equal the width and height.
bool inside(const region_rect& r, int64_t width, int64_t height) {
    return r.is_empty() || (r.x >= 0 && r.y >= 0 && r.right() <= width && r.bottom() <= height);
}

}  // namespace

// The gate in front of the lookups: it brings the lookup table up to date, then makes sure that
// pixels, layout and presentation exist. On success planes is at least 1, which callers rely on
// because they divide by it. A null layout means the store's own pixel_info is asked.
int canvas_pixel_data_store_class::ready_for_lookup(const char* name, const pixel_info_class* layout,
                                                    int32_t& planes) {
    if (calculate_lookup() != 0) {
        norva_log_info() << name << ": couldn't calculate the lookup table." << norva_log_eol;
        return -1;
    }
    if (!pixel_info || !pixel_buffer || !presentation) {
        norva_log_debug() << name << ": not complete data.  Not doing lookup" << norva_log_eol;
        return -1;
    }
    int32_t samples = 0, bits = 0;
    if ((layout ? layout : pixel_info.get())->get_planes(samples, planes, bits) != 0 || planes < 1) {
        norva_log_error() << name << ": error getting planes information" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Works out where the image goes without drawing anything. d receives the visible part in window
// coordinates and s the same part in image coordinates, ready for lookup_part. It also checks that
// the buffer reaches to the end of the current frame, a check that lookup_part does not repeat, so
// this call belongs before it.
int canvas_pixel_data_store_class::lookup_place(int32_t window_width, int32_t window_height, int32_t x, int32_t y,
                                                int32_t centre, int32_t keep_in_window, region_rect& d,
                                                region_rect& s, int32_t& x_out, int32_t& y_out) {
    static const char name[] = "canvas_pixel_data_store_class::do_lookup";
    int32_t planes = 0;
    if (ready_for_lookup(name, pixel_info.get(), planes) != 0) return -1;
    // Frames count from 0, so showing frame 4 needs room for 5 frames.
    if (pixel_info->verify_buffer_size(pixel_buffer->size(), frame_number + 1) != 0) {
        norva_log_error() << name << ": frame # " << frame_number << " does not fit inside passed-in-buffer"
                          << norva_log_eol;
        return -1;
    }
    const int32_t image_width = static_cast<int32_t>(pixel_info->width);
    const int32_t image_height = static_cast<int32_t>(pixel_info->height);
    check_center_before_redisplay(keep_in_window, centre, image_width, image_height, window_width, window_height, x,
                                  y, x_out, y_out);
    d.intersect(region_rect(window_width, window_height, 0, 0), region_rect(image_width, image_height, x_out, y_out));
    // Subtracting the image's place turns window coordinates into image coordinates. For a 512
    // wide image at x = -100 in a 300 wide window, d starts at 0 with width 300 and s starts at
    // column 100. Both keep the same size, which internal_do_lookup insists on.
    s = region_rect(d.width, d.height, d.x - x_out, d.y - y_out);
    // This path draws the image unscaled, so a scaled layout stored by an earlier
    // do_zoom_buffer_lookup no longer describes what is shown.
    output_pixel_info.release();
    return 0;
}

// Draws one pair of matching rectangles from the current frame at its original size. Since it can
// be called several times after a single lookup_place, it checks the store's readiness itself. The
// image height must not be zero.
int canvas_pixel_data_store_class::lookup_part(void* destination, int32_t window_width, int32_t window_height,
                                               const region_rect& d, const region_rect& s,
                                               int32_t output_bytes_per_line, int32_t reverse) {
    static const char name[] = "canvas_pixel_data_store_class::lookup_part";
    int32_t planes = 0;
    if (ready_for_lookup(name, pixel_info.get(), planes) != 0) return -1;
    // Three one-byte planes of 512 x 512 take 786432 bytes in total, which gives a plane size of
    // 262144 and a line of 512 bytes.
    const int32_t plane_size = pixel_info->bytes_per_image / planes;
    const int32_t in_line = pixel_info->bytes_per_image / static_cast<int32_t>(pixel_info->height) / planes;
    return internal_do_lookup(destination, pixel_buffer->data(), window_width, window_height, d, s,
                              output_bytes_per_line, in_line, plane_size, pixel_info->bytes_per_image, frame_number,
                              reverse, pixel_info.get());
}

// Places the whole image and draws its visible part in one call. The out values are set before the
// drawing starts, so they hold the intended place even when the lookup then fails.
int canvas_pixel_data_store_class::do_lookup(void* destination, int32_t window_width, int32_t window_height,
                                             int32_t x, int32_t y, int32_t centre, int32_t keep_in_window,
                                             int32_t output_bytes_per_line, int32_t reverse, region_box& drawn,
                                             int32_t& x_out, int32_t& y_out) {
    region_rect d, s;
    if (lookup_place(window_width, window_height, x, y, centre, keep_in_window, d, s, x_out, y_out) != 0) return -1;
    // The box stores edges instead of a size, and its right and bottom lie just past the last
    // pixel drawn.
    drawn = region_box{d.x, d.y, static_cast<int32_t>(d.right()), static_cast<int32_t>(d.bottom())};
    return lookup_part(destination, window_width, window_height, d, s, output_bytes_per_line, reverse);
}

// Tells whether the current frame can go from 16-bit pixels straight to 32-bit colours, with the
// store's 8-bit result as the step between. It is not const because it may first have to
// recalculate the table that the answer depends on.
bool canvas_pixel_data_store_class::can_look_up_through_colours() {
    if (calculate_lookup() != 0 || !pixel_info || !pixel_buffer || !presentation || !final_lookup_table) return false;
    int32_t samples = 0, planes = 0, bits = 0;
    if (pixel_info->get_planes(samples, planes, bits) != 0) return false;
    return samples == 1 && pixel_info->data_type != XDISPLAY_RGB && pixel_info->bytes_per_plane_per_pixel == 2 &&
           lookup_type == SINGLE_PIXEL_16_LOOKUP && display_depth_bits_per_pixel(display_depth) == 8 &&
           final_lookup_table->size() >= 65536;
}

// Draws an 8-bit store on a 32-bit target by joining its lookup table and the caller's colours
// into one level table. It returns 1 when the store does not qualify and nothing was drawn, so the
// caller can choose another way, -1 on an error and 0 when done. The joined table is kept between
// calls and made anew when its inputs differ. colours needs an entry for each index from 0 to 255.
int canvas_pixel_data_store_class::lookup_through_colours(void* destination, int32_t stride, const uint32_t* colours,
                                                          int32_t window_width, int32_t window_height,
                                                          const region_rect& d, const region_rect& s) {
    static const char name[] = "canvas_pixel_data_store_class::lookup_through_colours";
    if (!can_look_up_through_colours()) return 1;
    const int32_t is_signed = presentation->is_signed;
    // The table is compared by address and the colours by content. through_source_ holds a
    // reference to the table it was made from, so that address cannot be given to a new table
    // while the comparison still depends on it.
    if (through_source_.get() != final_lookup_table.get() || through_source_signed_ != is_signed ||
        std::memcmp(through_source_colours_, colours, sizeof through_source_colours_) != 0) {
        // Forgetting the old source first means that a failed allocation below leaves nothing that
        // matches, and the next call tries again instead of drawing with a half-made table.
        through_source_.release();
        // A palette screen's indices are the window's steps through the
        // palette's range: a line of the steps may serve them.
        const uint8_t* stage = display_depth == DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE && palette_index_table
                                   ? static_cast<const uint8_t*>(palette_index_table->data())
                                   : nullptr;
        norva_ref_ptr<malloc_memory_class> kept;
        // Another store with the same table, sign and colours may already have put the joined
        // table in the cache, which saves building it here.
        if (lookup_cache) kept = lookup_cache->find_levels(final_lookup_table.get(), is_signed, colours, stage);
        if (kept) {
            through_levels_ = kept;
        } else {
            // A table other stores share stays as it is.
            if (!through_levels_ || through_levels_->ref_count() > 1) through_levels_ = new malloc_memory_class();
            auto* levels = static_cast<level_table*>(through_levels_->data());
            // Memory that is reused still has its block, so it is allocated just the first time.
            if (!levels) levels = static_cast<level_table*>(through_levels_->malloc(sizeof(level_table)));
            if (!levels) {
                norva_log_error() << name << ": no memory for the table" << norva_log_eol;
                return -1;
            }
            std::memcpy(levels->levels, final_lookup_table->data(), sizeof levels->levels);
            std::memcpy(levels->colours, colours, sizeof levels->colours);
            // This has to follow the two copies, since the levels and colours reach the function
            // only through the table it is given.
            finish_level_table(*levels, is_signed, stage);
            // Once in the cache the table can be picked up by other stores, which is why the
            // reference count is looked at before an old one is overwritten.
            if (lookup_cache) lookup_cache->keep_levels(final_lookup_table, is_signed, colours, stage, through_levels_);
        }
        std::memcpy(through_source_colours_, colours, sizeof through_source_colours_);
        through_source_signed_ = is_signed;
        through_source_ = final_lookup_table;
    }
    // A member carries the colours down through lookup_part to the shutter fill and to run_loop,
    // where it switches both to 32-bit output. It is cleared straight afterwards because the array
    // belongs to the caller, and because a later ordinary lookup must not take this branch.
    through_colours_ = colours;
    const int rc = lookup_part(destination, window_width, window_height, d, s, stride, 0);
    through_colours_ = nullptr;
    return rc;
}

// The common end of the plain and the zoomed path. It checks the rectangles, finds the first
// output row, prepares the shutter's spans and fill colour, steps to the wanted frame and lets
// run_loop choose the pixel loop. The plain path passes the store's own layout and the zoomed path
// that of the scaled picture. With a null layout the store's own is used, but the shutter is left
// out.
int canvas_pixel_data_store_class::internal_do_lookup(void* destination, const void* frames, int32_t window_width,
                                                      int32_t window_height, const region_rect& destination_rect,
                                                      const region_rect& image_rect, int32_t output_bytes_per_line,
                                                      int32_t input_bytes_per_line, int32_t plane_size,
                                                      int32_t bytes_per_frame, int32_t frame, int32_t reverse,
                                                      const pixel_info_class* layout) {
    static const char name[] = "canvas_pixel_data_store_class::internal_do_lookup";
    int32_t planes = 0;
    if (ready_for_lookup(name, layout, planes) != 0) return -1;
    const pixel_info_class& frame_layout = layout ? *layout : *pixel_info;
    // The loops trust their rectangles: both must lie inside what they address.
    if (destination_rect.width != image_rect.width || destination_rect.height != image_rect.height ||
        !inside(destination_rect, window_width, window_height) ||
        !inside(image_rect, frame_layout.width, frame_layout.height)) {
        norva_log_error() << name << ": rectangle " << destination_rect.width << "x" << destination_rect.height
                          << " lies outside the window or the image" << norva_log_eol;
        return -1;
    }
    // The row in memory where the rectangle begins. In a reversed bitmap that is its bottom screen
    // line: window height 100, y 10 and height 30 give row 60, and the rectangle fills memory rows
    // 60 to 89.
    const int32_t row =
        reverse ? window_height - destination_rect.y - destination_rect.height : destination_rect.y;
    // These references must live until run_loop returns, because the span lists below hold plain
    // pointers taken from them. Without a shutter they stay null.
    norva_ref_ptr<region_list_class> visible, covered;
    norva_ref_ptr<region_row_index_class> visible_index, covered_index;
    if (!layout) {
        norva_log_info() << name << ": ERROR, scaled_pixel_info passed in NULL" << norva_log_eol;
    } else if (shutter && !image_rect.is_empty()) {
        // The regions are asked for in the coordinates of the layout being drawn, so a zoomed
        // picture gets a shutter that fits its scaled size.
        shutter_cache->get_region_list(display_depth_is_yuv(display_depth) ? 1 : 0, shutter.get(),
                                       shutter_clip_set ? &shutter_clip : nullptr, layout, image_rect.x,
                                       image_rect.y, image_rect.width, image_rect.height, visible, covered,
                                       visible_index, covered_index);
    }
    // The shutter is painted in one of two colours: a presentation value of 16384 or more gives
    // white, a lower one black.
    const bool white = shutter && shutter->get_presentation_value() > 16383;
    int32_t code = SPAN_FILL_8;
    uint32_t value = white ? 0xFFFFFFFFu : 0;
    // Through colours the shutter takes the colour of the index it would be.
    switch (through_colours_ ? -1 : display_depth) {
    case -1:
        code = SPAN_FILL_32;
        // The value is all ones or zero at this point, so the index is 255 for white and 0 for
        // black.
        value = through_colours_[value & 0xFF];
        break;
    case DISPLAY_DEPTH_32_BIT:
        code = SPAN_FILL_32;
        break;
    case DISPLAY_DEPTH_24_BIT:
        code = SPAN_FILL_24;
        break;
    case DISPLAY_DEPTH_16_BIT:
    case DISPLAY_DEPTH_15_BIT:
        code = SPAN_FILL_16;
        break;
    case DISPLAY_DEPTH_UYVY:
        code = SPAN_FILL_UYVY;
        // Read from the low byte up, white is 80 FF 80 FF and black 80 00 80 00, which is U, Y, V,
        // Y with both colour parts at the neutral 0x80.
        value = white ? 0xFF80FF80u : 0x00800080u;
        break;
    case DISPLAY_DEPTH_YUY2:
        code = SPAN_FILL_UYVY;
        // YUY2 puts the brightness byte first, so the same two colours have their bytes swapped in
        // pairs: white is FF 80 FF 80 from the low byte up.
        value = white ? 0x80FF80FFu : 0x80008000u;
        break;
    default:
        break;
    }
    norva_ref_ptr<span_fill_class> fill(new span_fill_class(code, value, value >> 8 & 0xFF, value >> 16 & 0xFF));
    lookup_span_lists spans;
    spans.visible = visible_index.get();
    spans.covered = covered_index.get();
    spans.fill = fill.get();
    // The offset is multiplied in 64 bits because long series pass the 32-bit limit: frame 5000 of
    // 524288-byte frames starts at byte 2621440000.
    const uint8_t* source = static_cast<const uint8_t*>(frames) + static_cast<int64_t>(bytes_per_frame) * frame;
    return run_loop(name, source, destination, destination_rect, image_rect, row, output_bytes_per_line,
                    input_bytes_per_line, plane_size, reverse, frame_layout, &spans);
}

// Chooses the pixel loop from the bytes per sample (n), the lookup type (t), the display bits (b)
// and the planar type (p). The first branch that matches does the drawing and returns, so the
// order of the tests matters where conditions overlap. Rectangles must have been checked by the
// caller, and spans_ptr must point to a lookup_span_lists, as the cast cannot verify it.
int canvas_pixel_data_store_class::run_loop(const char* name, const uint8_t* source, void* destination,
                                            const region_rect& d, const region_rect& s, int32_t row,
                                            int32_t out_line, int32_t in_line, int32_t plane_size, int32_t reverse,
                                            const pixel_info_class& layout, const void* spans_ptr) {
    const lookup_span_lists& spans = *static_cast<const lookup_span_lists*>(spans_ptr);
    int32_t samples = 0, planes = 0, bits = 0;
    layout.get_planes(samples, planes, bits);
    const int32_t n = layout.bytes_per_plane_per_pixel;
    const int32_t t = lookup_type;
    const int32_t b = display_depth_bits_per_pixel(display_depth);
    const int32_t p = layout.planar_type;
    const int32_t depth = display_depth;
    const bool yuv = display_depth_is_yuv(depth);
    const bool colour = layout.data_type == XDISPLAY_RGB;
    const void* table = final_lookup_table ? final_lookup_table->data() : nullptr;
    // Three views of the same table. Which entry width is right depends on the lookup type and the
    // display bits together, so a branch must pair its conditions with the matching view.
    const auto* t8 = static_cast<const uint8_t*>(table);
    const auto* t16 = static_cast<const uint16_t*>(table);
    const auto* t32 = static_cast<const uint32_t*>(table);
    const int32_t sx = s.x, sy = s.y, dx = d.x, w = d.width, h = d.height;
    if (!colour && samples == 1) {
        // This has to come before the plain 16-to-8-bit branch, whose conditions are also met
        // here. That branch would write one-byte indices into a target with 32-bit pixels.
        if (through_colours_ && n == 2 && t == SINGLE_PIXEL_16_LOOKUP && b == 8) {
            single_pixel_16_level_32_lookup(source, destination,
                                            static_cast<const level_table*>(through_levels_->data()), sx, sy, dx, row,
                                            w, h, in_line, out_line, reverse, spans);
            return 0;
        }
        if (n == 1 && t == DOUBLE_PIXEL_8_LOOKUP && b == 8) {
            if (do_double_pixel_lookup(source, destination, table, 0, sx, sy, dx, row, w, h, in_line, out_line,
                                       reverse, spans) != 0) {
                norva_log_error() << name << ": internal lookup error.  Probably wrong lookup table type"
                                  << norva_log_eol;
                return -1;
            }
            return 0;
        }
        if (n == 2 && t == SINGLE_PIXEL_16_LOOKUP && b == 8) {
            single_pixel_16_8_lookup(source, destination, t8, sx, sy, dx, row, w, h, in_line, out_line, reverse, spans);
            return 0;
        }
        // With the double lookup one table entry serves two neighbouring pixels, so it is read as
        // 32 bits, room for two 16-bit results. The single lookup needs 16.
        if (n == 1 && b == 16 && (t == SINGLE_PIXEL_8_LOOKUP || t == DOUBLE_PIXEL_8_LOOKUP)) {
            if (t == SINGLE_PIXEL_8_LOOKUP)
                single_pixel_8_16_lookup(source, destination, t16, sx, sy, dx, row, w, h, in_line, out_line, reverse,
                                         spans);
            else
                my_double_pixel_8_16_lookup(source, destination, t32, sx, sy, dx, row, w, h, in_line, out_line,
                                            reverse, spans);
            return 0;
        }
        if (n == 2 && t == SINGLE_PIXEL_16_LOOKUP && b == 16) {
            single_pixel_16_16_lookup(source, destination, t16, sx, sy, dx, row, w, h, in_line, out_line, reverse,
                                      spans);
            return 0;
        }
        if (n == 1 && t == SINGLE_PIXEL_8_LOOKUP && b == 32) {
            my_single_pixel_reversed_row_8_32_lookup(source, destination, t32, sx, sy, dx, row, w, h, in_line,
                                                     out_line, reverse, spans);
            return 0;
        }
        if (n == 1 && t == SINGLE_PIXEL_8_LOOKUP && b == 24) {
            canvas_8_to_24_le_lookup(source, destination, t32, sx, sy, dx, row, w, h, in_line, out_line, reverse,
                                     spans);
            return 0;
        }
        if (n == 2 && t == SINGLE_PIXEL_16_LOOKUP && b == 32) {
            single_pixel_16_32_lookup(source, destination, t32, sx, sy, dx, row, w, h, in_line, out_line, reverse,
                                      spans);
            return 0;
        }
        // Here the store's final table is itself a level table, unlike the branch for
        // passed-through colours, which uses the separately joined one.
        if (n == 2 && t == SINGLE_PIXEL_16_LEVEL_LOOKUP && b == 32) {
            single_pixel_16_level_32_lookup(source, destination, static_cast<const level_table*>(table), sx, sy, dx,
                                            row, w, h, in_line, out_line, reverse, spans);
            return 0;
        }
        if (n == 2 && t == SINGLE_PIXEL_16_LOOKUP && b == 24) {
            canvas_16_to_24_le_lookup(source, destination, t32, sx, sy, dx, row, w, h, in_line, out_line, reverse,
                                      spans);
            return 0;
        }
    }
    auto* out = static_cast<uint8_t*>(destination);
    // The YBR blocks walk top-down: reversed, they go one row at a time.
    auto ybr_rows = [&](auto block) {
        if (!reverse) return block(sy, row, h);
        for (int32_t i = 0; i < h; ++i)
            if (block(sy + i, row + h - 1 - i, 1) != 0) return -1;
        return 0;
    };
    auto slow_warning = [&]() {
        // The flag belongs to the store, so redrawing the same image many times does not fill the
        // log.
        if (slow_grey_warned_) return;
        slow_grey_warned_ = 1;
        norva_log_error() << name << ": WARNING -- RGB to gray lookup is slow.  "
                          << "Why isn't the image-server doing it?" << norva_log_eol;
    };
    if (colour && n == 1) {
        // The two RGB layouts, each with two channel orders. The odd type of a pair, 1 or 3, is
        // the one most loops below are told about through a flag.
        const bool separate = p == 0 || p == 1, interleaved = p == 2 || p == 3;
        if (separate && samples == 3 && t == SINGLE_PIXEL_8_LOOKUP && b == 8) {
            slow_warning();
            canvas_rgb_separate_to_gray(source, destination, t8, sx, sy, dx, row, w, h, plane_size, in_line, out_line,
                                        p == 1, reverse, spans);
            return 0;
        }
        if (separate && samples == 3 && t == SINGLE_PIXEL_8_LOOKUP && b == 24) {
            // The order flag has the opposite sense in this loop: it is set for type 0, while the
            // other loops for separate planes receive it for type 1.
            rgb_separate_to_interleaved_lookup(source, destination, t8, sx, sy, dx, row, w, h, plane_size, in_line,
                                               out_line, p == 0, reverse);
            return 0;
        }
        if (p == 6 && samples == 3 && b == 16 && yuv) {
            if (t != DOUBLE_PIXEL_8_LOOKUP) return 0;
            if (ybr_rows([&](int32_t y0, int32_t r0, int32_t hh) {
                    return ybr_full_separate_to_UYVY_double_byte_lookup(source, out, t16, sx, y0, dx, r0, w, hh,
                                                                         plane_size, in_line, out_line);
                }) != 0) {
                norva_log_error() << name << ": error doing double byte lookup to UYVY from YBR" << norva_log_eol;
                return -1;
            }
            return 0;
        }
        if ((p == 11 || p == 12) && samples == 2 && b == 16 && yuv) {
            if (t != DOUBLE_PIXEL_8_LOOKUP) {
                if (p == 12) return 0;
                norva_log_error() << name << ": incorrect lookup type for UYVY from YBR" << norva_log_eol;
                return -1;
            }
            if (ybr_rows([&](int32_t y0, int32_t r0, int32_t hh) {
                    return ybr_full_422_separate_to_UYVY_double_byte_lookup(source, out, t16, sx, y0, dx, r0, w, hh,
                                                                             plane_size, in_line, out_line, p == 12);
                }) != 0) {
                norva_log_error() << name << ": error doing double byte lookup to UYVY from YBR" << norva_log_eol;
                return -1;
            }
            return 0;
        }
        // 4:2:2 data averages two samples per pixel, one brightness and one of the two colour
        // parts, so type 7 must report 2 samples where type 10 reports 3.
        if ((p == 7 || p == 10) && b == 16 && yuv && samples == (p == 7 ? 2 : 3)) {
            const char* what = p == 7 ? " from YBR 422" : " from YBR interleaved";
            if (t != SINGLE_PIXEL_8_LOOKUP) {
                norva_log_error() << name << ": incorrect lookup type for UYVY" << (p == 7 ? " from YBR 422 interleaved" : what)
                                  << norva_log_eol;
                return -1;
            }
            if (ybr_rows([&](int32_t y0, int32_t r0, int32_t hh) {
                    return p == 7 ? ybr_full_422_interleaved_to_UYVY_single_byte_lookup(
                                        source, out, t8, sx, y0, dx, r0, w, hh, plane_size, in_line, out_line)
                                  : ybr_full_interleaved_to_UYVY_single_byte_lookup(source, out, t8, sx, y0, dx, r0,
                                                                                     w, hh, plane_size, in_line,
                                                                                     out_line);
                }) != 0) {
                norva_log_error() << name << ": error doing single byte lookup to UYVY" << what << norva_log_eol;
                return -1;
            }
            return 0;
        }
        if ((p == 11 || p == 12) && samples == 2 && t == SINGLE_PIXEL_8_LOOKUP && (b == 32 || b == 24)) {
            // The 32-bit loop goes through ybr_rows for reversed bitmaps, while the 24-bit loop
            // takes the reverse flag itself and is called once for the whole rectangle.
            const int rc = b == 32 ? ybr_rows([&](int32_t y0, int32_t r0, int32_t hh) {
                return ybr_422_separate_to_bgrx_lookup(source, out, t8, sx, y0, dx, r0, w, hh, plane_size, in_line,
                                                       out_line, p == 12);
            })
                                   : ybr_422_separate_to_bgr_lookup(source, out, t8, sx, sy, dx, row, w, h, plane_size,
                                                                    in_line, out_line, reverse, p == 12);
            return rc == 0 ? 0 : -1;
        }
        if (p == 6 && samples == 3 && t == SINGLE_PIXEL_8_LOOKUP && (b == 32 || b == 24)) {
            // The same division as for 4:2:2 above: the 32-bit loop depends on ybr_rows for the
            // reversed order and the 24-bit one receives the flag.
            if (b == 32)
                return ybr_rows([&](int32_t y0, int32_t r0, int32_t hh) {
                           return ybr_full_separate_to_bgrx_lookup(source, out, t8, sx, y0, dx, r0, w, hh, plane_size,
                                                                   in_line, out_line);
                       }) == 0
                           ? 0
                           : -1;
            if (ybr_full_separate_to_bgr_lookup(source, out, t8, sx, sy, dx, row, w, h, plane_size, in_line, out_line,
                                                reverse) != 0) {
                norva_log_error() << name << ": error doing double byte lookup to UYVY from YBR" << norva_log_eol;
                return -1;
            }
            return 0;
        }
        if ((p == 11 || p == 12) && samples == 2 && t == DOUBLE_PIXEL_8_LOOKUP && b == 8) {
            // The loop for grey images is reused. It gets no plane size, so it reads the source as
            // a single plane from its start and leaves the planes behind it alone.
            if (do_double_pixel_lookup(source, destination, table, 0, sx, sy, dx, row, w, h, in_line, out_line,
                                       reverse, spans) != 0) {
                norva_log_error() << name << ": error doing double byte lookup to gray from YBR" << norva_log_eol;
                return -1;
            }
            return 0;
        }
        if (separate && samples == 3 && t == SINGLE_PIXEL_8_LOOKUP && b == 16) {
            // The display bits are 16 on this branch, so the 15-bit depth has to be passed as a
            // separate flag for the loop to pack its channels differently.
            canvas_rgb_separate_to_16_bit_RGB(source, destination, t8, sx, sy, dx, row, w, h, plane_size, in_line,
                                              out_line, p == 1, depth == DISPLAY_DEPTH_15_BIT, reverse, spans);
            return 0;
        }
        if (separate && samples == 3 && t == SINGLE_PIXEL_8_LOOKUP && b == 32) {
            rgb_separate_to_BGRA_interleaved_lookup(source, destination, t8, sx, sy, dx, row, w, h, plane_size,
                                                    in_line, out_line, p == 1, reverse, spans);
            return 0;
        }
        if (interleaved && samples == 3 && t == SINGLE_PIXEL_8_LOOKUP) {
            switch (b) {
            case 8:
                slow_warning();
                canvas_rgb_interleaved_to_gray(source, destination, t8, sx, sy, dx, row, w, h, in_line, out_line,
                                               p == 3, reverse);
                return 0;
            case 16:
                canvas_rgb_interleaved_to_16_bit_RGB(source, destination, t8, sx, sy, dx, row, w, h, in_line,
                                                     out_line, p == 3, depth == DISPLAY_DEPTH_15_BIT, reverse);
                return 0;
            case 24:
                // As with separate planes, the loop with 24-bit output takes the order flag the
                // other way round: set for type 2, where its neighbours in this switch test for
                // type 3.
                canvas_rgb_interleaved_to_interleaved_lookup(source, destination, t8, sx, sy, dx, row, w, h, in_line,
                                                             out_line, p == 2, reverse);
                return 0;
            case 32:
                canvas_rgb_interleaved_to_BGRA_interleaved_lookup(source, destination, t8, sx, sy, dx, row, w, h,
                                                                  in_line, out_line, p == 3, reverse);
                return 0;
            default:
                break;
            }
        }
    }
    // Reached when no branch matched, so nothing has been written to the target.
    norva_log_error() << name << ": unsupported image type, display depth combination: " << " image bits = " << 8 * n
                      << ", image planes = " << samples << ", display bits = " << b << norva_log_eol;
    return -1;
}

// Draws the image scaled to the target and tries to do as little lookup work as it can. The zoom
// buffer supplies the scaled picture and its place. From the place of the previous call this works
// out how far the picture moved, shifts the pixels that are still good and looks up the remaining
// strips. With a surface, the locked memory replaces destination and its stride. If a strip fails
// the others are still drawn and the result is -1.
int canvas_pixel_data_store_class::do_zoom_buffer_lookup(const canvas_zoom_info_class& zoom_info,
                                                         double screen_pixel_size, int32_t incremental,
                                                         const region_rect* changed_in, void* destination,
                                                         port::win::IDirectDrawSurface2* surface,
                                                         int32_t target_width, int32_t target_height,
                                                         int32_t output_bytes_per_line, int32_t reverse,
                                                         region_box& drawn, int32_t& x_out, int32_t& y_out,
                                                         region_rect& changed_out) {
    static const char name[] = "canvas_pixel_data_store_class::do_zoom_buffer_lookup";
    // Cleared first, so an early return reports no changed area.
    changed_out.clear();
    if (!pixel_buffer) {
        norva_log_debug() << name << ": no source buffer to lookup" << norva_log_eol;
        return -1;
    }
    if (!pixel_info) {
        norva_log_debug() << name << ": no source pixel_info for data" << norva_log_eol;
        return -1;
    }
    if (target_width < 1 || target_height < 1) {
        norva_log_error() << name << ": target_image_size zero" << norva_log_eol;
        return -1;
    }
    // Pixels on the screen can be reused only if they came from the same data and the same table.
    // The test must stand before the next line, which creates the zoom buffer and would hide that
    // there was none.
    if (!zoom_buffer || pixel_data_changed || lookup_needs_recalculation) incremental = 0;
    if (!zoom_buffer) zoom_buffer = new image_canvas_zoom_buffer_class();
    if (pixel_info->verify_buffer_size(pixel_buffer->size(), frame_number + 1) != 0) {
        norva_log_error() << name << ": frame # " << frame_number << " does not fit inside passed-in-buffer"
                          << norva_log_eol;
        return -1;
    }
    float factor = 1.0f;
    double cx = 0, cy = 0;
    if (zoom_info.find_pixel_scaling_factor(pixel_info.get(), screen_pixel_size, target_width, target_height, factor,
                                            cx, cy) != 0) {
        norva_log_error() << name << ": no zoom to be done" << norva_log_eol;
        return -1;
    }
    // A factor of exactly 1 counts as magnifying. A refusal here is logged and the scaling goes
    // on, unlike the failures before and after it, which end the call.
    if (zoom_buffer->set_output_dimensions(factor,
                                           factor >= 1.0f ? zoom_info.magnify_algorithm : zoom_info.minify_algorithm,
                                           target_width, target_height) != 0)
        norva_log_error() << name << ": Bad output dimension parameters.  Trying to make due." << norva_log_eol;
    if (zoom_buffer->set_original_data_test_if_changed(presentation.get(), pixel_info.get(), pixel_buffer.get(),
                                                       frame_number) != 0) {
        norva_log_error() << name << ": Bad input parameters.  Can do zoom_buffer scaling" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<presentation_lut_class> data;
    norva_ref_ptr<pixel_info_class> scaled;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t frame = 0, x = 0, y = 0, translation[2] = {0, 0}, whole = 1;
    region_rect changed, second;
    // Returns the scaled layout and pixels, their place on the target (x, y), the move inside the
    // zoomed image and whether the whole picture has to be redrawn. A missing layout or buffer is
    // treated like a failure, since both are used from here on.
    if (zoom_buffer->get_buffer_fast_scale(cx, cy, data, scaled, buffer, frame, zoom_info.pan_mode, x, y, translation,
                                           changed, second, whole) != 0 ||
        !scaled || !buffer) {
        norva_log_error() << name << ": Error doing buffer scaling" << norva_log_eol;
        return -1;
    }
    const pixel_info_class& out = *scaled;
    int32_t samples = 0, planes = 0, bits = 0;
    if (out.get_planes(samples, planes, bits) != 0 || planes < 1) return -1;
    const int32_t w = static_cast<int32_t>(out.width), h = static_cast<int32_t>(out.height);
    const region_rect target(target_width, target_height, 0, 0);
    region_rect visible;
    // The part of the target that the picture covers; the strips to look up are parts of it.
    visible.intersect(region_rect(w, h, x, y), target);
    // The picture's shift on the screen since the last call: the change of
    // its place plus the zoom buffer's own move inside the zoomed image.
    const int32_t shift_x = x - previous_x_offset + translation[0];
    const int32_t shift_y = y - previous_y_offset + translation[1];
    region_rect strips[4];
    int32_t strip_count = 0;
    if (!incremental || whole) {
        strips[strip_count++] = visible;
    } else if (changed_in) {
        // The caller's changed area is enough only while the picture stands still. After a shift
        // the pixels outside it are in the wrong place too, so everything visible is drawn.
        if (!shift_x && !shift_y)
            strips[strip_count++].intersect(*changed_in, visible);
        else
            strips[strip_count++] = visible;
    } else {
        region_rect old_visible, from, block;
        // Finds what can be reused. The new visible area is shifted back to where its pixels were
        // and cut with what was visible then. With a 100 wide target, a 300 wide picture and a
        // shift of -20, that leaves columns 20 to 99 as the source, and they land on columns 0 to
        // 79.
        old_visible.intersect(region_rect(w, h, previous_x_offset, previous_y_offset), target);
        from.intersect(old_visible, region_rect(visible.width, visible.height, visible.x - shift_x, visible.y - shift_y));
        block = region_rect(from.width, from.height, from.x + shift_x, from.y + shift_y);
        bool moved = !block.is_empty() && !display_depth_is_yuv(display_depth);
        if (!block.is_empty() && display_depth_is_yuv(display_depth))
            norva_log_debug() << name << ": can't translate a YBR surface" << norva_log_eol;
        if (moved && surface) {
            if (norva_log_debug().live())
                norva_log_debug() << name << ": directX translate (" << from.x << "," << from.y << ") " << from.width
                                  << "x" << from.height << " TO (" << block.x << "," << block.y << ") " << block.width
                                  << "x" << block.height << norva_log_eol;
            port::win::RECT to{block.x, block.y, static_cast<int32_t>(block.right()), static_cast<int32_t>(block.bottom())};
            port::win::RECT at{from.x, from.y, static_cast<int32_t>(from.right()), static_cast<int32_t>(from.bottom())};
            // The copy within the surface has to be done before Lock below, since DirectDraw does
            // not blit on a locked surface.
            const port::win::HRESULT hr = surface->Blt(&to, surface, &at, port::win::DDBLT_WAIT, nullptr);
            if (hr != port::win::DD_OK) {
                norva_log_info() << name << ": Copy scroll within directX buffer failed, error is "
                                 << directdraw_error_name(hr) << norva_log_eol;
                // A failed copy leaves the old pixels where they were, so this leads to a lookup
                // of the whole visible area instead of the strips.
                moved = false;
            }
        } else if (moved) {
            move_bitmap_rows(destination, target_height, output_bytes_per_line,
                             display_depth_bits_per_pixel(display_depth), from, block, reverse);
        }
        if (!moved) {
            strips[strip_count++] = visible;
        } else {
            const int32_t vr = static_cast<int32_t>(visible.right()), vb = static_cast<int32_t>(visible.bottom());
            const int32_t br = static_cast<int32_t>(block.right()), bb = static_cast<int32_t>(block.bottom());
            // What the moved block leaves open: full-width strips above and below it, then the
            // pieces to its left and right at the block's own height, so no pixel is looked up
            // twice. In the example with the shift of -20 the right strip is 20 wide and starts at
            // column 80, and the other three are empty.
            strips[strip_count++] = region_rect(visible.width, block.y - visible.y, visible.x, visible.y);
            strips[strip_count++] = region_rect(visible.width, vb - bb, visible.x, bb);
            strips[strip_count++] = region_rect(block.x - visible.x, block.height, visible.x, block.y);
            strips[strip_count++] = region_rect(vr - br, block.height, br, block.y);
        }
    }
    // Kept for the shift of the next call. The old values were needed for the shift and the
    // reusable block above, so they cannot be replaced any earlier.
    previous_x_offset = x;
    previous_y_offset = y;
    // The strides come from the scaled layout, because the loops read the zoom buffer's pixels and
    // not the original frame.
    const int32_t in_line = out.bytes_per_image / h / planes;
    const int32_t plane_size = out.bytes_per_image / planes;
    if (surface) {
        port::win::DDSURFACEDESC locked{};
        // DirectDraw requires the structure's size to be filled in before Lock. From a successful
        // lock on, every way out has to unlock the surface again.
        locked.dwSize = sizeof locked;
        const port::win::HRESULT hr = surface->Lock(nullptr, &locked, port::win::DDLOCK_WAIT, nullptr);
        if (hr != port::win::DD_OK) {
            norva_log_error() << name << ": failed to lock offscreen buffer, error is " << directdraw_error_name(hr)
                              << norva_log_eol;
            return -1;
        }
        // The lookups may not write beyond the locked memory.
        if (static_cast<int64_t>(locked.dwWidth) < target_width ||
            static_cast<int64_t>(locked.dwHeight) < target_height) {
            norva_log_error() << name << ": target " << target_width << "x" << target_height
                              << " larger than the surface" << norva_log_eol;
            surface->Unlock(nullptr);
            return -1;
        }
        // The surface dictates its own pitch, which can be larger than the visible line, so the
        // caller's stride does not apply to it.
        destination = locked.lpSurface;
        output_bytes_per_line = locked.lPitch;
    }
    int rc = 0;
    for (int32_t i = 0; i < strip_count; ++i) {
        const region_rect& d = strips[i];
        // Strips beside a block that reaches the edge of the visible area have no width or height
        // and are passed over here.
        if (d.is_empty() || d.width < 0 || d.height < 0) continue;
        // Back from target to picture coordinates: with the picture at x = -120, the strip that
        // starts at column 80 reads from picture column 200.
        const region_rect s(d.width, d.height, d.x - x, d.y - y);
        // A failure is remembered without leaving the loop, so the remaining strips are drawn and
        // the unlock below is still reached.
        if (internal_do_lookup(destination, buffer->data(), target_width, target_height, d, s, output_bytes_per_line,
                               in_line, plane_size, out.bytes_per_image, frame, reverse, scaled.get()) != 0)
            rc = -1;
    }
    if (surface && surface->Unlock(nullptr) != port::win::DD_OK)
        norva_log_error() << name << ": ERROR: failed to unlock the offscreen surface" << norva_log_eol;
    // The smaller area is reported only when the caller's changed area was all that had to be
    // considered. If pixels were moved, they changed across the visible area and not just in the
    // strips.
    changed_out = strip_count == 1 && (incremental && changed_in && !whole) ? strips[0] : visible;
    drawn = region_box{visible.x, visible.y, static_cast<int32_t>(visible.right()), static_cast<int32_t>(visible.bottom())};
    x_out = x;
    y_out = y;
    // Holds on to the layout of what was really drawn, which has the scaled size; lookup_place
    // drops it again when the image is next placed unscaled.
    output_pixel_info = scaled;
    return rc;
}
