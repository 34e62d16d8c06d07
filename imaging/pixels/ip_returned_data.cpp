/*
 * Describes one decoded or header-only image and works out from its geometry how many bytes a
 * frame takes and where each plane lies in it. Both size methods work from the public geometry
 * fields as they stand at the call, so callers must fill those in first. Copies share pixel
 * memory, palette and overlay holders, while each copy has its own overlay list. Whether a frame
 * is present is answered by the multi-frame object when there is one, else by the single pixel
 * memory.
 */
#include "imaging/pixels/ip_returned_data.h"


#include "base/norva_log.h"
#include "imaging/pixels/is_log.h"

namespace {

// The list links these nodes and not the holders themselves, so one holder can stand in the lists
// of several images.
typedef norva_ref_node<overlay_holder_class> overlay_node;

const int32_t k_copy_buffer_limit = 2097152;

}  // namespace

// Width and height start at -1 so that the frame size is refused until both are set. One plane of
// one byte is already a valid default, so an 8-bit grayscale image needs only its dimensions.
ip_returned_data_class::ip_returned_data_class()
    : transfer_syntax(""),
      byte_swap_state(0),
      image_ref(-1),
      key_word_1(-1),
      key_word_2(-1),
      has_graphics_overlays(0),
      has_roi_overlays(0),
      has_overlays(0),
      has_pixel_data(1),
      width(-1),
      height(-1),
      unrotated_width(-1),
      unrotated_height(-1),
      bytes_per_plane_per_pixel(1),
      num_planes(1),
      byte_order(1),
      pixel_representation(0),
      actual_x_origin(0),
      actual_y_origin(0),
      data_type(XDISPLAY_GRAYSCALE),
      planar_type(XDISPLAY_NO_PLANAR_TYPE),
      rotation(0),
      x_scale_factor(1.0f),
      y_scale_factor(1.0f),
      unscaled_unrotated_width(-1),
      unscaled_unrotated_height(-1),
      x_aspect_factor(1.0f),
      y_aspect_factor(1.0f),
      overlay_burn_state(2),
      scale_method(3),
      scale_mode(9),
      sharpen_strength(0),
      bits_stored(8) {}

// The base is built afresh, not copied from the source. Plain fields are copied one by one, so a
// new member must be added here too or copies will lose its value.
ip_returned_data_class::ip_returned_data_class(const ip_returned_data_class& source, int32_t full)
    : norva_refable_class(),
      transfer_syntax(source.transfer_syntax),
      byte_swap_state(source.byte_swap_state),
      palette(source.palette),
      image_ref(source.image_ref),
      key_word_1(source.key_word_1),
      key_word_2(source.key_word_2),
      has_graphics_overlays(source.has_graphics_overlays),
      has_roi_overlays(source.has_roi_overlays),
      has_overlays(source.has_overlays),
      has_pixel_data(source.has_pixel_data),
      width(source.width),
      height(source.height),
      unrotated_width(source.unrotated_width),
      unrotated_height(source.unrotated_height),
      bytes_per_plane_per_pixel(source.bytes_per_plane_per_pixel),
      num_planes(source.num_planes),
      byte_order(source.byte_order),
      pixel_representation(source.pixel_representation),
      actual_x_origin(source.actual_x_origin),
      actual_y_origin(source.actual_y_origin),
      data_type(source.data_type),
      planar_type(source.planar_type),
      rotation(source.rotation),
      x_scale_factor(source.x_scale_factor),
      y_scale_factor(source.y_scale_factor),
      unscaled_unrotated_width(source.unscaled_unrotated_width),
      unscaled_unrotated_height(source.unscaled_unrotated_height),
      x_aspect_factor(source.x_aspect_factor),
      y_aspect_factor(source.y_aspect_factor),
      overlay_burn_state(source.overlay_burn_state),
      scale_method(source.scale_method),
      scale_mode(source.scale_mode),
      sharpen_strength(source.sharpen_strength),
      bits_stored(source.bits_stored) {
    // Data without a multi-frame object copies none, whole or header only.
    if (source.multiframe) {
        if (full)
            multiframe = multiframe_pixel_data_class::copy(*source.multiframe);
        else
            multiframe = multiframe_pixel_data_class::repartition(*source.multiframe, source.multiframe->bytes_per_frame(),
                                                                  MULTIFRAME_KEEP_PORTIONS, k_copy_buffer_limit);
    }
    // A header-only copy keeps a null pixel_memory, so without a multi-frame object it reports
    // frame 0 as absent.
    if (full) pixel_memory = source.pixel_memory;
    for (int32_t i = 0; i < source.get_overlay_count(); ++i) add_overlay(source.get_overlay(i));
}

ip_returned_data_class::~ip_returned_data_class() { overlays.delete_all(); }

void ip_returned_data_class::add_overlay(overlay_holder_class* overlay) {
    overlays.push_back(new overlay_node(overlay));
}

// Walks from the head and counts nodes; a negative or too large index matches none and gives null.
// The cast relies on the public list holding only nodes of the kind add_overlay makes.
overlay_holder_class* ip_returned_data_class::get_overlay(int32_t index) const {
    int32_t i = 0;
    for (norva_listable_class* node = overlays.first(); node && node != overlays.sentinel(); node = node->next(), ++i)
        if (i == index) return static_cast<overlay_node*>(node)->ref.get();
    return nullptr;
}

// On failure bytes is left as the caller had it.
int ip_returned_data_class::get_expected_frame_buffer_size(int32_t& bytes) const {
    static const char name[] = "ip_returned_data_class::get_expected_frame_buffer_size";
    if (height < 1 || width < 1) {
        norva_log_error() << name << ": buffer height or width not set" << norva_log_eol;
        return -1;
    }
    if (bytes_per_plane_per_pixel < 1 || num_planes < 1) {
        norva_log_error() << name << ": bytes_per_plane_per_pixel or num_planes less than 1" << norva_log_eol;
        return -1;
    }
    // In 64 bits, so that a size past the 32-bit range is refused, not wrapped.
    int64_t size = static_cast<int64_t>(height) * width * bytes_per_plane_per_pixel * num_planes;
    // 512 x 512 with 3 one-byte planes is 786432 bytes, which becomes 524288. Reducing before the
    // limit check lets through a frame whose reduced size still fits.
    if (data_type == XDISPLAY_RGB && xdisplay_planar_type_is_422(planar_type)) size = (2 * size) / 3;
    if (size > INT32_MAX) {
        norva_log_error() << name << ": frame size of " << static_cast<long long>(size) << " bytes is too large"
                          << norva_log_eol;
        return -1;
    }
    bytes = static_cast<int32_t>(size);
    return 0;
}

int ip_returned_data_class::get_plane_size_and_offset_in_frame(int32_t plane, int32_t& size, int32_t& offset) const {
    static const char name[] = "ip_returned_data_class::get_plane_size_and_offset_in_frame";
    size = 0;
    offset = 0;
    if (plane < 0 || plane >= num_planes) {
        norva_log_error() << name << ": asked for size of plane " << plane << " when valid values are from 0 to "
                          << num_planes - 1 << norva_log_eol;
        return -1;
    }
    // Interleaved samples have no separate planes to point at; plane 0 still passes, with offset
    // 0.
    if (plane > 0 && is_interleaved()) {
        norva_log_error() << name << ": can't get plane offset for an INTERLEAVED image" << norva_log_eol;
        return -1;
    }
    const int64_t plane_size = static_cast<int64_t>(bytes_per_plane_per_pixel) * height * width;
    int64_t plane_offset = plane * plane_size;
    int64_t this_size = plane_size;
    if (data_type == XDISPLAY_RGB &&
        (planar_type == XDISPLAY_YBR_FULL_422_SEPARATE || planar_type == XDISPLAY_YBR_PARTIAL_422_SEPARATE) &&
        plane > 0) {
        this_size = plane_size / 2;
        // The second and third planes are half size, so the third starts after one and a half
        // planes. For 512 x 512 at one byte, the planes start at 0, 262144 and 393216, and the
        // last ends at 524288.
        plane_offset = plane == 1 ? plane_size : plane_size + plane_size / 2;
    }
    // Tests the end of the plane, so offset and size both fit 32 bits once it passes.
    if (plane_size < 0 || plane_offset + this_size > INT32_MAX) {
        norva_log_error() << name << ": frame size of " << static_cast<long long>(plane_offset + this_size)
                          << " bytes is too large" << norva_log_eol;
        return -1;
    }
    size = static_cast<int32_t>(this_size);
    offset = static_cast<int32_t>(plane_offset);
    return 0;
}

int ip_returned_data_class::desired_frame_is_in_image(int32_t frame) const {
    static const char name[] = "ip_returned_data_class::desired_frame_is_in_image";
    // With a multi-frame object pixel_memory is not consulted; without one, only frame 0 can
    // exist.
    const int present =
        multiframe ? multiframe->get_buffer_exists_for_frame(frame) : (frame == 0 && pixel_memory ? 1 : 0);
    if (present) is_log.debug() << name << ": Yup frame is in image, sir" << norva_log_eol;
    return present;
}
