// The three ways a cell hands its frame to the canvas other than plainly:
// magnified by the canvas about the view centre, turned (and scaled) in the
// program's one scale-and-rotate buffer, or cut to the collimation in the
// one collimate buffer.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/cell_setup_internal.h"
#include "display/widgets/display_image_widget.h"

namespace {

const char k_ct_image_storage[] = "1.2.840.10008.5.1.4.1.1.2";
// Stored-size CT frames show nothing below this many units.
const double k_ct_floor_units = -2048.0;
// The output square of a free turn is this much larger than the diagonal.
const double k_turn_margin = 1.25;
// Sides the scale-and-rotate buffer takes.
const int32_t k_largest_side = 4096;

// Samples are compared as signed 16-bit values; full 16-bit unsigned data
// would turn its upper half negative, so it is left alone.
bool reads_as_signed(const presentation_lut_class& record) {
    // Unsigned samples of 12 bits reach 4095 and fit, while an unsigned 16-bit 40000 would read as
    // -25536 and be raised by mistake.
    return record.is_signed != 0 || record.bits_stored < 16;
}

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters. The
// bytes 0x12 0x34 give 0x3412, and 0x1234 when swapped.
int16_t read_sample(const uint8_t* p, bool swapped) {
    const uint16_t low = swapped ? p[1] : p[0], high = swapped ? p[0] : p[1];
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// The mirror of read_sample: what it writes reads back the same with the same swapped. -2 is
// 0xFFFE and is written as FE FF, or FF FE when swapped.
void write_sample(uint8_t* p, int16_t value, bool swapped) {
    const uint16_t v = static_cast<uint16_t>(value);
    p[swapped ? 1 : 0] = static_cast<uint8_t>(v & 0xFF);
    p[swapped ? 0 : 1] = static_cast<uint8_t>(v >> 8);
}

// A copy of the frame at index frame of buffer with every sample below
// threshold raised to it: the fetched frame is shared with the server's
// caches and with the other frames of its portion, so it stays as it is.
// Null when the frame cannot be had or copied (logged).
norva_ref_ptr<base_memory_class> clamped_frame_copy(const char* name, const base_memory_class& buffer,
                                                    const pixel_info_class& layout, int32_t frame, int16_t threshold) {
    // Computed in 64 bits so that large sides cannot wrap around before the bounds are checked.
    const uint64_t samples = static_cast<uint64_t>(layout.width) * layout.height;
    // A layout may give a frame more bytes than its samples need; only without a size of its own
    // are two bytes a sample assumed, as 524288 for 512 by 512.
    const uint64_t frame_bytes = layout.bytes_per_image > 0 ? static_cast<uint64_t>(layout.bytes_per_image)
                                                            : samples * 2;
    // frame is an index, not a byte offset: with frames of 524288 bytes, frame 3 starts at
    // 1572864.
    const uint64_t start = static_cast<uint64_t>(frame) * frame_bytes;
    // The whole frame must lie in the buffer, and the samples in the frame, because the copy and
    // the loop below do no checks of their own. A negative index has become a huge start by now
    // and is refused by its sign.
    if (frame < 0 || samples * 2 > frame_bytes || start + frame_bytes > buffer.size() || !buffer.data()) {
        norva_log_error() << name << ": the frame lies outside its buffer" << norva_log_eol;
        return norva_ref_ptr<base_memory_class>();
    }
    norva_ref_ptr<malloc_memory_class> copy(new malloc_memory_class);
    uint8_t* out = static_cast<uint8_t*>(copy->malloc(static_cast<uint32_t>(frame_bytes)));
    if (!out) {
        norva_log_error() << name << ": no memory for a frame of " << frame_bytes << " bytes" << norva_log_eol;
        return norva_ref_ptr<base_memory_class>();
    }
    // Any bytes after the samples are copied too, so the layout of the original still describes
    // the copy.
    std::memcpy(out, static_cast<const uint8_t*>(buffer.data()) + start, static_cast<size_t>(frame_bytes));
    // The samples are written back in the order they were read in, so the layout's byte order also
    // holds for the copy.
    const bool swapped = layout.byte_order_inverted != 0;
    for (uint64_t i = 0; i < samples; ++i)
        if (read_sample(out + 2 * i, swapped) < threshold) write_sample(out + 2 * i, threshold, swapped);
    return norva_ref_ptr<base_memory_class>(copy.get());
}

}  // namespace

// Static, so all cells share this one and the one below, each made at its first use. A run sets
// the original data, then the output dimensions, then gets the buffer; another cell's run in
// between would replace those settings.
norva_ref_ptr<zelto_scale_and_rotate_buffer_class> display_image_widget_class::magnify_rotate_buffer;
norva_ref_ptr<zelto_collimate_buffer_class> display_image_widget_class::collimate_buffer;

// Leaves the magnifying to the canvas: the pixels go over at their stored size, with a zoom record
// that holds the factor and the centre. The caller's buffer and layout are not changed, even when
// a raised copy is shown, and the result is 0 in each case.
int display_image_widget_class::scale_pixel_data_on_request(NTnorvaImageCanvas* canvas, image_tree_class& image,
                                                            float magnification, int32_t, int32_t, float centre_x,
                                                            float centre_y, norva_ref_ptr<pixel_info_class>& layout,
                                                            norva_ref_ptr<base_memory_class>& frame_buffer,
                                                            int32_t frame_offset, int32_t setup_mode,
                                                            int32_t size_mode) {
    static const char name[] = "display_image_widget_class::scale_pixel_data_on_request";
    const norva_ref_ptr<presentation_lut_class> presentation = image.get_presentation_lut();
    norva_ref_ptr<base_memory_class> frame = frame_buffer;
    int32_t offset = frame_offset;
    // Only two-byte CT frames at stored size are raised. The slope must not be 0, as it is divided
    // by next, and the samples must bear being compared as signed.
    if (size_mode == SCREEN_FORMAT_KIND_PIXEL && strcasecmp(image.get_image_sop_class_uid(), k_ct_image_storage) == 0 &&
        layout && layout->bytes_per_plane_per_pixel == 2 && presentation && presentation->rescale_slope != 0.0f &&
        reads_as_signed(*presentation) && frame) {
        // Turns the floor from units back into a stored value: with slope 1 and intercept -1024 it
        // is -2048 + 1024 = -1024.
        const double threshold = (k_ct_floor_units - presentation->rescale_intercept) / presentation->rescale_slope;
        const int16_t floor_value = static_cast<int16_t>(static_cast<int32_t>(threshold));
        norva_ref_ptr<base_memory_class> copy = clamped_frame_copy(name, *frame, *layout, offset, floor_value);
        // The copy holds this one frame alone, so the index falls back to 0. If no copy could be
        // made, the frame is shown as fetched.
        if (copy) {
            frame = copy;
            offset = 0;
        }
    }
    canvas_zoom_info_class zoom(2, 2, CANVAS_ZOOM_MAGNIFY, magnification, centre_x, centre_y, 1, setup_mode == 2 ? 1 : 0,
                                -1.0, -1.0);
    set_widget_position_centered(canvas, setup_mode == 2 ? 0 : 1, 1);
    if (canvas) canvas->canvas_set_zoom_info(zoom);
    set_widget_pixel_data(canvas, frame, layout, presentation, 1, offset, 0);
    return 0;
}

// On success layout, frame_buffer and frame_offset are replaced by the turned frame, and
// scale_used tells the factor the buffer settled on. A failure up to the fetch of the buffer
// leaves all four as they were; the later one, on the original size, comes after they have
// changed.
int display_image_widget_class::scale_and_rotate_pixel_data_on_request(
    NTnorvaImageCanvas* canvas, const norva_ref_ptr<presentation_lut_class>& presentation, float magnification,
    float angle, int32_t, int32_t client_width, int32_t client_height, float centre_x, float centre_y,
    norva_ref_ptr<pixel_info_class>& layout, norva_ref_ptr<base_memory_class>& frame_buffer, int32_t& frame_offset,
    float& scale_used, int32_t setup_mode) {
    static const char name[] = "display_image_widget_class::scale_and_rotate_pixel_data_on_request";
    if (!magnify_rotate_buffer) magnify_rotate_buffer = new zelto_scale_and_rotate_buffer_class;
    if (!layout ||
        magnify_rotate_buffer->set_original_data(presentation.get(), layout.get(), frame_buffer.get(), frame_offset) !=
            0) {
        norva_log_error() << name << ": could not set original data" << norva_log_eol;
        return -1;
    }
    int32_t out_width = client_width, out_height = client_height;
    double x = centre_x, y = centre_y;
    double sx = 1.0, sy = 1.0;
    int32_t side = 0;
    // Only this case uses the larger square and turns the centre; otherwise the output has the
    // client's size and the centre is taken as image coordinates.
    const bool free_turn = setup_mode == 2 && magnification > 0.0f;
    if (free_turn) {
        // The diagonal is the side that holds the client area at any angle: 800 by 600 gives 1000,
        // and with the margin 1250.
        side = static_cast<int32_t>(std::sqrt(static_cast<double>(client_width) * client_width +
                                              static_cast<double>(client_height) * client_height) *
                                    k_turn_margin);
        out_width = out_height = side;
        // Image pixels to one client pixel: an image 512 wide in a client 1024 wide gives 0.5. An
        // empty client gives 1 and so avoids a division by zero.
        sx = client_width > 0 ? static_cast<double>(layout->width) / client_width : 1.0;
        sy = client_height > 0 ? static_cast<double>(layout->height) / client_height : 1.0;
        // Four times the arctangent of 1 is pi, so this is the angle in radians, negated to turn
        // the centre the opposite way.
        const double theta = -angle * 4.0 * std::atan(1.0) / 180.0;
        const int32_t half_w = client_width / 2, half_h = client_height / 2;
        // The centre is turned about the middle of the client and then scaled to image pixels. At
        // 90 degrees in a client of 800 by 600, the point 500, 300 becomes 400, 200 before
        // scaling.
        x = (std::cos(theta) * (centre_x - half_w) - std::sin(theta) * (centre_y - half_h) + half_w) * sx;
        y = (std::sin(theta) * (centre_x - half_w) + std::cos(theta) * (centre_y - half_h) + half_h) * sy;
    } else {
        // A centre of 0 or less, or one that is not a number, stands for the middle of the image.
        if (!(x > 0.0)) x = layout->width / 2;
        if (!(y > 0.0)) y = layout->height / 2;
    }
    // The buffer refuses an angle of 0 only to say that nothing turns: the
    // frame is still scaled then. Sizes it had to change fail.
    const bool sizes_taken = out_width >= 1 && out_width <= k_largest_side && out_height >= 1 &&
                             out_height <= k_largest_side;
    // The sizes were tested just before this call. A large client can fail by its margin alone:
    // 3000 by 2000 needs a square of 4506, above the 4096 allowed.
    const int set = magnify_rotate_buffer->set_output_dimensions(magnification, angle, out_width, out_height);
    if (!sizes_taken || (set != 0 && !(angle == 0.0f && magnification >= 0.0f))) {
        norva_log_error() << name << ": could not set output dimensions" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": original_x " << x << " original_y " << y << norva_log_eol;
    norva_timer timer = cell_timer();
    norva_ref_ptr<presentation_lut_class> lut_out;
    norva_ref_ptr<pixel_info_class> layout_out;
    norva_ref_ptr<base_memory_class> memory_out;
    int32_t origin_x = 0, origin_y = 0;
    // The centre goes in as whole pixels, with the fraction cut off. A call that reports success
    // but leaves the layout or memory null also counts as failed.
    if (magnify_rotate_buffer->get_buffer(static_cast<int32_t>(x), static_cast<int32_t>(y), lut_out, layout_out,
                                          memory_out, origin_x, origin_y) != 0 ||
        !layout_out || !memory_out) {
        norva_log_error() << name << ": could not get scaled image buffer" << norva_log_eol;
        return -1;
    }
    cell_setup_timing(name, ":(magnify_rotate_buffer->get_buffer): TIME ", timer);
    scale_used = magnify_rotate_buffer->get_scale_factor();
    // Kept because the next line replaces layout, while the original size is still needed to place
    // the widget.
    const norva_ref_ptr<pixel_info_class> original = layout;
    layout = layout_out;
    frame_buffer = memory_out;
    frame_offset = 0;
    if (canvas) canvas->canvas_take_zoom_mode();
    set_widget_pixel_data(canvas, frame_buffer, layout, presentation, 1, 0, 1);
    if (setup_mode == 2 || magnification > 0.0f) {
        int32_t w0 = 0, h0 = 0;
        // Asked of the layout as fetched, since the new one describes the turned output.
        if (original->get_unrotated_unscaled_size(w0, h0) != 0) {
            norva_log_error() << name << ": couldn't get original image size from "
                              << "pixel info class object.  Can't continue magnify" << norva_log_eol;
            return -1;
        }
        int32_t px = 1, py = 1;
        if (setup_mode == 2) {
            // The square is larger than the client, so half the excess is taken off on each axis
            // to keep their middles together: a side of 1250 in a client 800 wide shifts it 225 to
            // the left.
            px = static_cast<int32_t>((w0 / 2 - centre_x) / sx - (side - client_width) / 2.0);
            py = static_cast<int32_t>((h0 / 2 - centre_y) / sy - (side - client_height) / 2.0);
        }
        set_widget_position(canvas, px, py, 1);
        // Cleared on the new layout, which is the one the caller gets back.
        layout->actual_x_origin = 0;
        layout->actual_y_origin = 0;
    } else {
        set_widget_position_centered(canvas, 1, 1);
    }
    return 0;
}

// Cuts the frame to the rectangle given by the two corners and the angle. On success the caller's
// layout, buffer and offset are replaced by the cut frame; on failure they keep the uncut one.
// Zoom and position are not touched here.
int display_image_widget_class::collimate_image(NTnorvaImageCanvas* canvas,
                                                const norva_ref_ptr<presentation_lut_class>& presentation, int32_t,
                                                int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle,
                                                norva_ref_ptr<pixel_info_class>& layout,
                                                norva_ref_ptr<base_memory_class>& frame_buffer, int32_t& frame_offset) {
    static const char name[] = "display_image_widget_class::collimate_image";
    if (!collimate_buffer) collimate_buffer = new zelto_collimate_buffer_class;
    if (!layout ||
        collimate_buffer->set_original_data(presentation.get(), layout.get(), frame_buffer.get(), frame_offset) != 0) {
        norva_log_error() << name << ": could not set original data" << norva_log_eol;
        return -1;
    }
    // The output has the size of the frame itself, so collimating does not scale it.
    if (collimate_buffer->set_output_dimensions(static_cast<int32_t>(layout->width),
                                                static_cast<int32_t>(layout->height), x1, y1, x2, y2, angle) != 0) {
        norva_log_error() << name << ": could not set output dimensions" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<presentation_lut_class> lut_out;
    norva_ref_ptr<pixel_info_class> layout_out;
    norva_ref_ptr<base_memory_class> memory_out;
    // Success with a null layout or memory is treated as a failure, because both are handed to the
    // canvas below.
    if (collimate_buffer->get_buffer(lut_out, layout_out, memory_out) != 0 || !layout_out || !memory_out) {
        norva_log_error() << name << ": could not get scaled image buffer" << norva_log_eol;
        return -1;
    }
    // The first change to the caller's values, made after the last check that can fail. The offset
    // becomes 0 because the buffer holds this one frame.
    layout = layout_out;
    frame_buffer = memory_out;
    frame_offset = 0;
    set_widget_pixel_data(canvas, frame_buffer, layout, presentation, 1, 0, 1);
    return 0;
}
