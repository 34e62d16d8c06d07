/*
 * Draws overlays into the pixels of a frame. For every frame, burn_in_frame copies or clears the
 * destination if needed, then passes each usable overlay to do_all_overlay_burnin, once per pixel
 * block or once per colour plane. That function works out the two fill values and picks a kernel
 * by overlay depth and container width, and the kernel clips the overlay to the image and writes
 * the pixels. update_output_image_info must run before the frames, because it sets the frame size
 * and image rectangle they rely on, and post_conversion must run after them. The composites run
 * their colour base class first, then burn into the result in place through ip_burnin_stage.
 */
#include "imaging/conversion/ip_burnin_convert.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "base/norva_byte_order.h"
#include "base/norva_log.h"
#include "imaging/pixels/overlay_planes.h"

namespace {

// The two overlay types covered_part lets through. Graphics write where the overlay is set,
// regions where it is clear, so the same bitmap changes opposite pixels under the two types.
enum { OVERLAY_GRAPHICS = 1, OVERLAY_REGION = 2 };

// Only the low 16 bits of v take part, so a fill value held in 32 bits can be passed as it is:
// 0x7FFF becomes 0xFF7F.
inline uint16_t swap16(uint32_t v) { return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF)); }

// Copies the word out with memcpy, so the load itself makes no demand on alignment; the bitmap
// arrives as a plain void pointer. The word is taken in the machine's own byte order.
inline uint16_t overlay_word(const uint16_t* words, int64_t i) {
    uint16_t w;
    std::memcpy(&w, words + i, sizeof w);
    return w;
}

// What both kernel walks check first: 1 with the part of the image the
// overlay covers in common, 0 when it covers nothing, -1 after a refusal.
int covered_part(const char* name, const void* image, int32_t image_width, int32_t image_height, const void* overlay,
                 int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type, region_rect& common) {
    // Sizes are tested before the rectangles are built, so the intersection below works on
    // positive widths and heights only.
    if (image_width <= 0 || image_height <= 0 || columns <= 0 || rows <= 0) {
        norva_log_error() << name << ": image buffer or overlay size is 0 or negative" << norva_log_eol;
        return -1;
    }
    if (!image) {
        norva_log_error() << name << ": image data pointer is NULL" << norva_log_eol;
        return -1;
    }
    if (!overlay) {
        norva_log_error() << name << ": overlay image pointer is NULL" << norva_log_eol;
        return -1;
    }
    if (overlay_type != OVERLAY_GRAPHICS && overlay_type != OVERLAY_REGION) {
        norva_log_error() << name << ": can only burn in graphics and roi overlays" << norva_log_eol;
        return -1;
    }
    // Both rectangles are in image coordinates, so x and y may be negative or past the edge. A 20
    // x 20 overlay at (-5, 90) on a 100 x 100 image leaves x 0, y 90, width 15, height 10. The
    // kernels take x and y off again to find the matching overlay pixel, here column 5, row 0.
    common.intersect(region_rect(image_width, image_height, 0, 0), region_rect(columns, rows, x, y));
    if (common.is_empty()) {
        norva_log_debug() << name << ": no intersection of image and overlay" << norva_log_eol;
        return 0;
    }
    return 1;
}

// One-bit planes, a row of the covered part at a time, a 16-bit word at a
// time: a graphics overlay passes over words of clear bits and writes words
// of set bits whole, a region the reverse; mixed words and the row's ends
// visit only the pixels that change.
template <class T>
int burn_in_bits(T* image, int32_t image_width, int32_t image_height, const uint16_t* overlay, int32_t columns,
                 int32_t rows, int32_t x, int32_t y, int32_t overlay_type, T region_value, T graphics_value) {
    region_rect common;
    const int covers = covered_part("burn_in", image, image_width, image_height, overlay, columns, rows, x, y,
                                    overlay_type, common);
    // An overlay that lies wholly outside the image returns 0 here, which callers take as success
    // with nothing written.
    if (covers <= 0) return covers;
    const bool graphics = overlay_type == OVERLAY_GRAPHICS;
    const T value = graphics ? graphics_value : region_value;
    for (int32_t row = common.y; row < common.y + common.height; ++row) {
        // Rows follow each other without padding, so a row can begin in the middle of a word. With
        // 20 columns, overlay row 3 starts at bit 60, which is bit 12 of word 3. The 64-bit
        // product keeps large overlays from overflowing.
        const int64_t first = static_cast<int64_t>(row - y) * columns + (common.x - x);
        const int64_t end = first + common.width;
        // Overlay bit k lies over pixel line[k - first].
        T* line = image + static_cast<int64_t>(row) * image_width + common.x;
        // end is exclusive, so the last word is the one that holds bit end - 1. For bits 60 to 79
        // this visits words 3 and 4 and does not touch word 5.
        for (int64_t word = first >> 4; word <= (end - 1) >> 4; ++word) {
            const int64_t start = word << 4;
            uint32_t in_row = 0xFFFF;
            // Masks off bits that belong to the previous row or lie left of the covered part. With
            // first 60 and start 48 the shift is 12, which leaves 0xF000, bits 12 to 15.
            if (start < first) in_row &= 0xFFFFu << (first - start);
            // The same for the right end: with start 64 and end 70 the shift is 10, which leaves
            // 0x3F, bits 0 to 5. A narrow part inside a single word gets both masks.
            if (start + 16 > end) in_row &= 0xFFFFu >> (start + 16 - end);
            const uint32_t bits = overlay_word(overlay, word);
            // For a region the inversion also sets the upper 16 bits of the 32-bit value; the mask
            // with in_row clears them again, so no bit above 15 reaches the loops below.
            uint32_t change = (graphics ? bits : ~bits) & in_row;
            if (change == 0) continue;
            // This is negative when the row starts inside the word, for example 48 - 60 = -12. The
            // mask has removed bits 0 to 11 by then, so at plus a remaining bit number never falls
            // below 0.
            const int64_t at = start - first;
            // A full mask means that all 16 pixels lie inside the row, so the whole run can be
            // written without looking at single bits.
            if (change == 0xFFFF) {
                for (int32_t i = 0; i < 16; ++i) line[at + i] = value;
                continue;
            }
            // Each turn writes the pixel of the lowest set bit and then clears that bit.
            // __builtin_ctz is undefined for 0, which the loop condition keeps out.
            for (; change; change &= change - 1) line[at + __builtin_ctz(change)] = value;
        }
    }
    return 0;
}

// The eight-bit counterpart of burn_in_bits: it clips through the same covered_part and uses the
// same choice of value, but with one overlay byte per pixel it needs no word masks.
template <class T>
int burn_in_bytes(T* image, int32_t image_width, int32_t image_height, const uint8_t* overlay, int32_t columns,
                  int32_t rows, int32_t x, int32_t y, int32_t overlay_type, T region_value, T graphics_value) {
    region_rect common;
    const int covers = covered_part("add_overlay_image", image, image_width, image_height, overlay, columns, rows, x,
                                    y, overlay_type, common);
    if (covers <= 0) return covers;
    const bool graphics = overlay_type == OVERLAY_GRAPHICS;
    const T value = graphics ? graphics_value : region_value;
    for (int32_t row = common.y; row < common.y + common.height; ++row) {
        const uint8_t* o = overlay + static_cast<int64_t>(row - y) * columns + (common.x - x);
        T* p = image + static_cast<int64_t>(row) * image_width + common.x;
        // Only the top bit of the overlay byte counts, so 0x7F is clear and 0x80 is set. Comparing
        // it with graphics serves both types: graphics write where it is set, regions where it is
        // clear.
        for (int32_t i = 0; i < common.width; ++i)
            if (((o[i] & 0x80) != 0) == graphics) p[i] = value;
    }
    return 0;
}

// Bytes a plane of the overlay needs in its bitmap.
int64_t bitmap_bytes(const overlay_holder_class& overlay) {
    // burn_in_frame compares this number with the size of the bitmap before a kernel reads it. On
    // the byte path a size that is not positive gives -1, which the caller treats as unusable.
    // Depths other than 1 and 8 get a number here too, but do_all_overlay_burnin refuses them.
    if (overlay.bits_allocated == 1) return overlay_holder_class::packed_bytes(overlay.rows, overlay.columns);
    if (overlay.rows <= 0 || overlay.columns <= 0) return -1;
    return static_cast<int64_t>(overlay.rows) * overlay.columns * (overlay.bits_allocated / 8);
}

}  // namespace

// ---------------------------------------------------------------- kernels

// Each instance forwards to the walk of its overlay depth.
#define RQ_BURN_KERNEL(function, walk, sample, overlay_word_type)                                               \
    int function(sample* image, int32_t w, int32_t h, const overlay_word_type* overlay, int32_t columns,        \
                 int32_t rows, int32_t x, int32_t y, int32_t type, sample region_value, sample graphics_value) { \
        return walk(image, w, h, overlay, columns, rows, x, y, type, region_value, graphics_value);            \
    }
// The sample type sets the step from pixel to pixel. One-bit overlays have unsigned instances
// only: signed fill values are passed as their bit pattern, so -128 goes in as 0x80 and the stored
// byte is the same.
RQ_BURN_KERNEL(burn_in, burn_in_bits, uint8_t, uint16_t)
RQ_BURN_KERNEL(burn_in, burn_in_bits, uint16_t, uint16_t)
RQ_BURN_KERNEL(burn_in, burn_in_bits, uint32_t, uint16_t)
RQ_BURN_KERNEL(add_overlay_image, burn_in_bytes, uint8_t, uint8_t)
RQ_BURN_KERNEL(add_overlay_image, burn_in_bytes, int8_t, uint8_t)
RQ_BURN_KERNEL(add_overlay_image, burn_in_bytes, uint16_t, uint8_t)
RQ_BURN_KERNEL(add_overlay_image, burn_in_bytes, int16_t, uint8_t)
RQ_BURN_KERNEL(add_overlay_image, burn_in_bytes, uint32_t, uint8_t)
RQ_BURN_KERNEL(add_overlay_image, burn_in_bytes, int32_t, uint8_t)
#undef RQ_BURN_KERNEL

uint32_t ip_four_sample_value(uint8_t s1, uint8_t s2, uint8_t s3) {
    // Building the value from bytes fixes the order in memory whatever the machine's byte order,
    // so storing it as one uint32_t puts 0xFF at the lowest address. For samples 1, 2, 3 a
    // little-endian machine holds the number 0x030201FF.
    const uint8_t bytes[4] = {0xFF, s1, s2, s3};
    uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// Checks the widths and depths, derives the fill values, then dispatches on overlay depth,
// container width and sign. It is given no length for either buffer: the caller must make sure
// that the bitmap holds every row and column stated, and the plane every pixel of the image.
int do_all_overlay_burnin(void* image_plane, int32_t container_width, int32_t image_width, int32_t image_height,
                          const void* overlay_bitmap, int32_t overlay_columns, int32_t overlay_rows,
                          int32_t overlay_x, int32_t overlay_y, int32_t overlay_type, int32_t sample_width,
                          int32_t overlay_bits_allocated, int32_t is_signed, int32_t swap, int32_t use_own_colour,
                          uint32_t own_colour_value) {
    static const char name[] = "do_all_overlay_burnin";
    if (!image_plane) {
        norva_log_error() << name << ": input image data is NULL" << norva_log_eol;
        return -1;
    }
    if (!overlay_bitmap) {
        norva_log_error() << name << "; overlay data is NULL" << norva_log_eol;
        return -1;
    }
    if (container_width != 1 && container_width != 2 && container_width != 4) {
        norva_log_error() << name << ": can only burnin image pointer to 1,2, or 4 byte type. " << container_width
                          << " passed in" << norva_log_eol;
        return -1;
    }
    if (sample_width != 1 && sample_width != 2) {
        norva_log_error() << name << ": can only burn-in 1 or 2 byte per " << "plane per pixel object. "
                          << sample_width << " passed in" << norva_log_eol;
        return -1;
    }
    if (overlay_bits_allocated != 1 && overlay_bits_allocated != 8) {
        norva_log_error() << name << ": overlay object must be 1 or 8 bits per pixel " << "for us to do it"
                          << norva_log_eol;
        return -1;
    }
    const int32_t bits = 8 * sample_width;
    // The fill values are the ends of the sample's range. Unsigned samples get 255 or 65535 for
    // graphics and 0 for regions; signed ones get 0x7F or 0x7FFF, and 0x80 or 0x8000, which is
    // -128 or -32768.
    uint32_t graphics = is_signed ? (1u << (bits - 1)) - 1 : (bits == 16 ? 0xFFFFu : 0xFFu);
    uint32_t region = is_signed ? 1u << (bits - 1) : 0;
    // A four-byte pixel is written whole, so the one-byte value is repeated in the three colour
    // samples. The alpha byte is 0xFF in both values, so pixels blanked outside a region stay
    // opaque.
    if (container_width == 4 && sample_width == 1) {
        graphics = ip_four_sample_value(static_cast<uint8_t>(graphics), static_cast<uint8_t>(graphics),
                                        static_cast<uint8_t>(graphics));
        region = ip_four_sample_value(static_cast<uint8_t>(region), static_cast<uint8_t>(region),
                                      static_cast<uint8_t>(region));
    }
    // The values above are in machine order. When the frame stays in the other byte order they
    // have to be turned to match it: signed graphics are then stored as 0xFF7F and signed regions
    // as 0x0080.
    if (sample_width == 2 && swap) {
        graphics = swap16(graphics);
        region = swap16(region);
    }
    // An overlay's own colour replaces the graphics value only, and only for one-byte samples.
    // Two-byte samples keep the largest value, and regions are still blanked with the smallest.
    if (sample_width == 1 && use_own_colour) graphics = container_width == 4 ? own_colour_value : own_colour_value & 0xFF;

    if (overlay_bits_allocated == 1) {
        const auto* words = static_cast<const uint16_t*>(overlay_bitmap);
        switch (container_width) {
            case 1:
                return burn_in(static_cast<uint8_t*>(image_plane), image_width, image_height, words, overlay_columns,
                               overlay_rows, overlay_x, overlay_y, overlay_type, static_cast<uint8_t>(region),
                               static_cast<uint8_t>(graphics));
            case 2:
                return burn_in(static_cast<uint16_t*>(image_plane), image_width, image_height, words, overlay_columns,
                               overlay_rows, overlay_x, overlay_y, overlay_type, static_cast<uint16_t>(region),
                               static_cast<uint16_t>(graphics));
            default:
                return burn_in(static_cast<uint32_t*>(image_plane), image_width, image_height, words, overlay_columns,
                               overlay_rows, overlay_x, overlay_y, overlay_type, region, graphics);
        }
    }
    const auto* bytes = static_cast<const uint8_t*>(overlay_bitmap);
    // The signed instances receive the same bit patterns as signed numbers: for one-byte samples
    // 0x80 becomes -128 and 0x7F stays 127.
    switch (container_width) {
        case 1:
            if (is_signed)
                return add_overlay_image(static_cast<int8_t*>(image_plane), image_width, image_height, bytes,
                                         overlay_columns, overlay_rows, overlay_x, overlay_y, overlay_type,
                                         static_cast<int8_t>(region), static_cast<int8_t>(graphics));
            return add_overlay_image(static_cast<uint8_t*>(image_plane), image_width, image_height, bytes,
                                     overlay_columns, overlay_rows, overlay_x, overlay_y, overlay_type,
                                     static_cast<uint8_t>(region), static_cast<uint8_t>(graphics));
        case 2:
            if (is_signed)
                return add_overlay_image(static_cast<int16_t*>(image_plane), image_width, image_height, bytes,
                                         overlay_columns, overlay_rows, overlay_x, overlay_y, overlay_type,
                                         static_cast<int16_t>(region), static_cast<int16_t>(graphics));
            return add_overlay_image(static_cast<uint16_t*>(image_plane), image_width, image_height, bytes,
                                     overlay_columns, overlay_rows, overlay_x, overlay_y, overlay_type,
                                     static_cast<uint16_t>(region), static_cast<uint16_t>(graphics));
        default:
            if (is_signed)
                return add_overlay_image(static_cast<int32_t*>(image_plane), image_width, image_height, bytes,
                                         overlay_columns, overlay_rows, overlay_x, overlay_y, overlay_type,
                                         static_cast<int32_t>(region), static_cast<int32_t>(graphics));
            return add_overlay_image(static_cast<uint32_t*>(image_plane), image_width, image_height, bytes,
                                     overlay_columns, overlay_rows, overlay_x, overlay_y, overlay_type, region,
                                     graphics);
    }
}

// ---------------------------------------------------------------- plain converter

ip_convert_burnin_overlay_class::ip_convert_burnin_overlay_class(const is_allocation_context& context,
                                                                 int32_t native_order)
    : ip_base_image_convert_class(context), native_order_(native_order), swap_output_(0), output_frame_size_(0) {}

// Stores what burn_in_frame needs to know about the output. The method has no return value, so a
// failed size calculation is passed on as a frame size of 0, which burn_in_frame refuses.
void ip_convert_burnin_overlay_class::update_output_image_info(ip_returned_data_class& output) {
    static const char name[] = "ip_convert_burnin_overlay_class::update_output_image_info";
    image_rect_.set(output.width, output.height, 0, 0);
    output_frame_size_ = 0;
    if (output.get_expected_frame_buffer_size(output_frame_size_) != 0) {
        output_frame_size_ = 0;
        norva_log_error() << name << ": couldn't calculate output frame buffer size for image " << norva_log_eol;
    }
}

// Turns down the forms that have to be converted first. A form that passes here but matches no
// branch of burn_in_frame still fails there, because no overlay gets counted.
int ip_convert_burnin_overlay_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_burnin_overlay_class::input_type_okay";
    const int32_t planar = input.planar_type;
    if (input.get_overlay_count() == 0) {
        norva_log_error() << name << ": no overlays in object.  " << "You shouldn't be calling this function"
                          << norva_log_eol;
        return 0;
    }
    if (input.data_type == XDISPLAY_RGB && (planar == XDISPLAY_RGB_INTERLEAVED || planar == XDISPLAY_BGR_INTERLEAVED ||
                                            planar == XDISPLAY_YBR_FULL_INTERLEAVED)) {
        norva_log_error() << name << ": overlay burn-in of RGB or YBR interleaved " << "images not supported."
                          << "  The image should have been converted to separate " << "planes first!"
                          << norva_log_eol;
        return 0;
    }
    // Besides the 4:2:2 forms, this refuses two planar types that burn_in_frame has no branch for.
    if (input.data_type == XDISPLAY_RGB && (xdisplay_planar_type_is_422(planar) || planar == XDISPLAY_NO_PLANAR_TYPE ||
                                            planar == XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY)) {
        norva_log_error() << name << ": overlay burn-in of YBR_422 images not supported."
                          << "  The image should have been converted to YBR_FULL" << " or RGB separate planes first!"
                          << norva_log_eol;
        return 0;
    }
    // These pixels are written as one uint32_t holding four one-byte samples, so wider samples
    // would not fit the container. The test does not depend on data_type.
    if ((planar == XDISPLAY_ARGB_INTERLEAVED || planar == XDISPLAY_ABGR_INTERLEAVED) &&
        input.bytes_per_plane_per_pixel != 1) {
        norva_log_error() << name << ": overlay burnin of ARGB or ABGR interleaved images"
                          << " are only supported for 1 byte per plane per pixel" << ", not "
                          << input.bytes_per_plane_per_pixel << norva_log_eol;
        return 0;
    }
    if (input.data_type == XDISPLAY_PSEUDOCOLOR) {
        norva_log_error() << name << ": overlay burn-in of pseudocolor image not"
                          << " supported yet.  It should have been changed to " << " RGB serparate plane first"
                          << norva_log_eol;
        return 0;
    }
    return 1;
}

// Has to follow the last frame: burn_in_frame reads the overlays deleted here and sets
// swap_output_. The byte order is changed only if the pixels really were swapped, so other output
// keeps the order it had.
void ip_convert_burnin_overlay_class::post_conversion(ip_returned_data_class& output) {
    output.overlays.delete_all();
    if (swap_output_) output.byte_order = norva_host_byte_order;
    output.overlay_burn_state = 0;
}

// in may be null, since missing_input_allowed returns 1 for this converter; the overlays are then
// drawn on a cleared frame.
int ip_convert_burnin_overlay_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                   uint8_t* out) {
    return burn_in_frame(input, in, out, 0);
}

// Prepares the destination, then burns the overlays in list order, so a later one overwrites an
// earlier one where both write. info describes the pixels being drawn on: the input for the plain
// converter, the output for a composite.
int ip_convert_burnin_overlay_class::burn_in_frame(const ip_returned_data_class& info, const uint8_t* source,
                                                   uint8_t* destination, int32_t in_place) {
    static const char name[] = "ip_convert_burnin_overlay_class::burn_in_frame";
    int32_t frame_size = 0;
    if (info.get_expected_frame_buffer_size(frame_size) != 0) {
        norva_log_error() << name << ": couldn't calculate input frame buffer size for image " << norva_log_eol;
        return -1;
    }
    // An output frame size of 0 means that update_output_image_info failed or has not run.
    if (frame_size == 0 || info.height <= 0 || output_frame_size_ == 0 || !destination) return -1;

    const int32_t sample_width = info.bytes_per_plane_per_pixel;
    int32_t swap_values = 0;
    // Two-byte samples in the other byte order are handled in one of two ways: with native_order_
    // the whole frame is swapped and the fill values stay as they are, otherwise the frame is left
    // alone and the fill values are swapped. Doing both would store the values the wrong way
    // round. swap_output_ stays set for post_conversion.
    if (sample_width == 2 && info.byte_order != norva_host_byte_order) {
        if (native_order_)
            swap_output_ = 1;
        else
            swap_values = 1;
    }
    // The smaller of the two sizes bounds both the read and the write. In place the pixels are
    // already in destination, and a null source must not clear them.
    if (!in_place) {
        if (source)
            std::memcpy(destination, source, static_cast<size_t>(frame_size < output_frame_size_ ? frame_size
                                                                                               : output_frame_size_));
        else
            std::memset(destination, 0, static_cast<size_t>(output_frame_size_));
    }
    // The swap comes after the copy and before the burn-in, because the fill values are written in
    // machine order. Swapping later would turn a burnt 0x7FFF into 0xFF7F.
    if (swap_output_) {
        for (int32_t i = 0; i + 1 < output_frame_size_; i += 2) std::swap(destination[i], destination[i + 1]);
    }

    const int32_t planar = info.planar_type;
    int32_t burnt = 0;
    for (int32_t index = 0; index < info.get_overlay_count(); ++index) {
        const overlay_holder_class* overlay = info.get_overlay(index);
        if (!overlay || !overlay->bits || !overlay->bits->data()) {
            norva_log_info() << name << ": overlay data object in overlay is NULL."
                             << "  Ignoring overlay and continuing" << norva_log_eol;
            continue;
        }
        const int64_t needed = bitmap_bytes(*overlay);
        // The kernels take no length, so a bitmap shorter than its stated plane would be read past
        // its end. An eight-bit overlay of 512 x 512 needs 262144 bytes.
        if (needed < 0 || needed > overlay->bits->size()) {
            norva_log_info() << name << ": overlay data of " << overlay->bits->size() << " bytes is short of its "
                             << overlay->columns << " x " << overlay->rows << " plane."
                             << "  Ignoring overlay and continuing" << norva_log_eol;
            continue;
        }
        const uint8_t c1 = static_cast<uint8_t>(overlay->red & 0xFF);
        const uint8_t c2 = static_cast<uint8_t>(overlay->green & 0xFF);
        const uint8_t c3 = static_cast<uint8_t>(overlay->blue & 0xFF);
        // image_rect_ starts at 0, 0, so x and y equal the overlay's origin, counted from 0. They
        // may be negative; covered_part does the clipping.
        const int32_t x = overlay->origin_column - image_rect_.x;
        const int32_t y = overlay->origin_row - image_rect_.y;
        // Holds the arguments that are the same for every layout, so the branches below supply
        // only the plane, the two widths and the colour.
        auto burn = [&](void* plane, int32_t container, int32_t width_of_sample, int32_t own_flag, uint32_t own) {
            return do_all_overlay_burnin(plane, container, image_rect_.width, image_rect_.height, overlay->bits->data(),
                                         overlay->columns, overlay->rows, x, y, overlay->overlay_type,
                                         width_of_sample, overlay->bits_allocated, info.pixel_representation,
                                         swap_values, own_flag, own);
        };
        auto keep_going = [&]() {
            norva_log_info() << name << ": error burning in overlay.  Try to keep going" << norva_log_eol;
        };
        if (info.data_type == XDISPLAY_RGB &&
            (planar == XDISPLAY_ARGB_INTERLEAVED || planar == XDISPLAY_ABGR_INTERLEAVED)) {
            if (sample_width >= 2) {
                norva_log_error() << name << ": can't burn-in overlay into interleaved " << "rgb buffer with "
                                  << sample_width << " bytes per plane per pixel" << norva_log_eol;
                return -1;
            }
            // The alpha byte comes first in both layouts and only the colour order differs. Pure
            // red is stored as FF FF 00 00 for ARGB and as FF 00 00 FF for ABGR.
            const uint32_t own = planar == XDISPLAY_ARGB_INTERLEAVED ? ip_four_sample_value(c1, c2, c3)
                                                                     : ip_four_sample_value(c3, c2, c1);
            if (burn(destination, 4, 1, overlay->has_colour, own) == 0)
                ++burnt;
            else
                keep_going();
        } else if (info.data_type == XDISPLAY_GRAYSCALE) {
            // Grey takes the plain mean of the three components, so pure red at 255 gives 85. The
            // value has an effect only for one-byte samples.
            const uint32_t own = (static_cast<uint32_t>(overlay->red) + overlay->green + overlay->blue) / 3;
            if (burn(destination, sample_width, sample_width, overlay->has_colour, own) == 0)
                ++burnt;
            else
                keep_going();
        } else if (info.data_type == XDISPLAY_RGB &&
                   (planar == XDISPLAY_RGB_SEPARATE || planar == XDISPLAY_BGR_SEPARATE ||
                    planar == XDISPLAY_YBR_FULL_SEPARATE)) {
            // At least one plane, so that the division that finds the plane size cannot be by
            // zero.
            const int32_t planes = info.num_planes > 0 ? info.num_planes : 1;
            uint32_t values[3] = {c1, c2, c3};
            int32_t own_flag = overlay->has_colour;
            if (planar == XDISPLAY_BGR_SEPARATE) {
                values[0] = c3;
                values[2] = c1;
            } else if (planar == XDISPLAY_YBR_FULL_SEPARATE) {
                // The default graphics value would put 255 in all three planes, which is not white
                // in YBR. The flag is therefore set even for an overlay without a colour, so that
                // the values chosen below are used.
                own_flag = 1;
                if (overlay->has_colour) {
                    // The casts cut off the fraction, and the added 0.0001 keeps a sum that should
                    // be whole from landing just below it: white gives 255, 128, 128. Pure red
                    // gives 76, 84, 255. The chroma sums stay between 0.5 and 255.51, so the cast
                    // to unsigned never sees a negative number.
                    values[0] = static_cast<uint32_t>(0.299 * c1 + 0.587 * c2 + 0.114 * c3 + 0.0001);
                    values[1] = static_cast<uint32_t>(-0.1687 * c1 - 0.3313 * c2 + 0.5 * c3 + 128.0001);
                    values[2] = static_cast<uint32_t>(0.5 * c1 - 0.4187 * c2 - 0.0813 * c3 + 128.0001);
                } else {
                    // White in YBR: full luma and both chroma planes at their neutral middle.
                    values[0] = 255;
                    values[1] = values[2] = 128;
                }
            }
            for (int32_t p = 0; p < planes; ++p) {
                // The planes are equal shares of the frame: 786432 bytes in 3 planes start at 0,
                // 262144 and 524288. Planes past the third have no colour component and get 255.
                uint8_t* plane = destination + static_cast<int64_t>(p) * (output_frame_size_ / planes);
                if (burn(plane, sample_width, sample_width, own_flag, p < 3 ? values[p] : 255) != 0) keep_going();
            }
            ++burnt;
        }
    }
    // Overlays that cannot be used are skipped, so the frame fails only when none was counted,
    // which includes an empty list. One that lies outside the image does count, because its kernel
    // returned 0.
    if (burnt == 0) {
        norva_log_error() << name << ": no overlay could be burnt into the frame" << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- composites

int ip_burnin_stage::burn(const char* name, int colour_result, const char* colour_failure, uint8_t* out) {
    // The colour step has already run here: the macro below passes the convert_frame call itself
    // as the argument. After a failure nothing is burnt, since out may not hold a whole frame.
    if (colour_result != 0) {
        norva_log_error() << name << colour_failure << norva_log_eol;
        return -1;
    }
    // output_ is null until update has run. The null source goes with in_place set to 1, so the
    // converted pixels are kept and drawn on. The overlays come from the output's info, so they
    // must stay there until post_conversion.
    if (!output_ || burn_.burn_in_frame(*output_, nullptr, out, 1) != 0) {
        norva_log_error() << name << ": error burning in overlay" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The colour class updates the output first, because the stage measures the frame in the form the
// colour step gives it. The stage keeps a pointer to output, which must therefore outlive the
// frames of this conversion.
#define RQ_BURNIN_COMPOSITE(composite, colour, colour_failure)                                              \
    void composite::update_output_image_info(ip_returned_data_class& output) {                            \
        colour::update_output_image_info(output);                                                         \
        stage_.update(output);                                                                            \
    }                                                                                                     \
    int composite::convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) {  \
        static const char name[] = #composite "::convert_frame";                                          \
        return stage_.burn(name, colour::convert_frame(input, in, out), colour_failure, out);             \
    }

ip_convert_pseudo_to_grey_burnin_overlay_class::ip_convert_pseudo_to_grey_burnin_overlay_class(
    const is_allocation_context& context)
    : ip_convert_pseudo_to_grey_class(context), stage_(context) {}
// The plain converter turns pseudocolor down, so the colour step has to come before the burn-in.
RQ_BURNIN_COMPOSITE(ip_convert_pseudo_to_grey_burnin_overlay_class, ip_convert_pseudo_to_grey_class,
                    ": error converting PSEUDOCOLOR to GRAY")

ip_convert_pseudo_to_rgb_burnin_overlay_class::ip_convert_pseudo_to_rgb_burnin_overlay_class(
    const is_allocation_context& context)
    : ip_convert_pseudo_to_rgb_class(context), stage_(context) {}
RQ_BURNIN_COMPOSITE(ip_convert_pseudo_to_rgb_burnin_overlay_class, ip_convert_pseudo_to_rgb_class,
                    ": error converting PSEUDOCOLOR to RGB")

ip_convert_ybr_to_grey_burnin_overlay_class::ip_convert_ybr_to_grey_burnin_overlay_class(
    const is_allocation_context& context)
    : ip_convert_ybr_to_grey_class(context), stage_(context) {}
RQ_BURNIN_COMPOSITE(ip_convert_ybr_to_grey_burnin_overlay_class, ip_convert_ybr_to_grey_class,
                    ": error converting rgb to gray")

ip_convert_ybr_to_rgb_burnin_overlay_class::ip_convert_ybr_to_rgb_burnin_overlay_class(
    const is_allocation_context& context, int32_t target_planar_type)
    : ip_convert_ybr_to_rgb_class(context, target_planar_type), stage_(context) {}
// The burn-in follows the planar type found in the output's info, so RGB and BGR plane orders both
// get the overlay's colour in the right planes.
RQ_BURNIN_COMPOSITE(ip_convert_ybr_to_rgb_burnin_overlay_class, ip_convert_ybr_to_rgb_class,
                    ": error converting YBR to RGB")

ip_convert_rgb_to_grey_burnin_overlay_class::ip_convert_rgb_to_grey_burnin_overlay_class(
    const is_allocation_context& context)
    : ip_convert_rgb_to_grey_class(context), stage_(context) {}
RQ_BURNIN_COMPOSITE(ip_convert_rgb_to_grey_burnin_overlay_class, ip_convert_rgb_to_grey_class,
                    ": error converting rgb to gray")

ip_convert_rgb_interleaved_to_separate_burnin_overlay_class::ip_convert_rgb_interleaved_to_separate_burnin_overlay_class(
    const is_allocation_context& context, int32_t target_planar_type)
    : ip_convert_rgb_interleaved_to_separate_class(context, target_planar_type == XDISPLAY_BGR_SEPARATE ? 0 : 1),
      stage_(context) {}
// burn_in_frame has no branch for three-sample interleaved pixels, so the planes are split first.
// In the constructor above, BGR separate passes 0 to the base class and every other target passes
// 1.
RQ_BURNIN_COMPOSITE(ip_convert_rgb_interleaved_to_separate_burnin_overlay_class,
                    ip_convert_rgb_interleaved_to_separate_class, ": error converting RGB to separate planes")
