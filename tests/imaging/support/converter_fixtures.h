// Returned data for converter tests: image info and pixel bytes in counted
// memory of one account, single-frame or cut into multi-frame portions.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/is_counted_buffers.h"

// The first six fields have no default, so a brace list must give them in this order; one left out
// at its end becomes 0. The byte order numbering matches rq_words, where 2 puts the low byte
// first.
struct rq_image_form {
    int32_t width, height, bytes, planes, data_type, planar_type;
    int32_t byte_order = 2;
    int32_t pixel_representation = 0;
};

inline norva_ref_ptr<base_memory_class> rq_counted_bytes(const std::vector<uint8_t>& bytes,
                                                         const is_allocation_context& context) {
    norva_ref_ptr<is_memory_buffer_class> b;
    // Empty input and a failed allocation both end in a null pointer, so a caller can't tell them
    // apart.
    if (bytes.empty() || is_allocate_memory_buffer(static_cast<uint32_t>(bytes.size()), context, 0, b) != 0)
        return norva_ref_ptr<base_memory_class>();
    std::memcpy(b->data(), bytes.data(), bytes.size());
    // The result is built while b still holds the buffer, so the memory stays alive across the
    // change to the base type.
    return norva_ref_ptr<base_memory_class>(b.get());
}

inline norva_ref_ptr<ip_returned_data_class> rq_returned_data(const rq_image_form& f,
                                                               const std::vector<uint8_t>& pixels,
                                                               const is_allocation_context& context) {
    // Nothing compares the pixel count with width, height, planes and bytes, so a test may pair
    // them freely. With empty pixels the object still comes back, its pixel_memory null.
    norva_ref_ptr<ip_returned_data_class> d(new ip_returned_data_class());
    d->width = d->unrotated_width = f.width;
    d->height = d->unrotated_height = f.height;
    d->bytes_per_plane_per_pixel = f.bytes;
    d->num_planes = f.planes;
    d->data_type = f.data_type;
    d->planar_type = f.planar_type;
    d->byte_order = f.byte_order;
    d->pixel_representation = f.pixel_representation;
    d->pixel_memory = rq_counted_bytes(pixels, context);
    return d;
}

// Frames of frame_bytes each in portions of at most limit bytes; only the
// portions listed in filled get their bytes (from the frames vector).
inline void rq_make_multiframe(ip_returned_data_class& d, const std::vector<std::vector<uint8_t>>& frames,
                               int32_t limit, const std::vector<int32_t>& filled,
                               const is_allocation_context& context) {
    // The first frame sets the size for the whole set, so frames must not be empty and its members
    // should have equal length.
    const int32_t frame_bytes = static_cast<int32_t>(frames[0].size());
    d.pixel_memory.release();
    d.multiframe = new multiframe_pixel_data_class(static_cast<int32_t>(frames.size()), frame_bytes, limit);
    for (int32_t index : filled) {
        auto portion = d.multiframe->get_buffer_portion_by_index(index);
        std::vector<uint8_t> bytes;
        for (int32_t k = 0; k < portion->frame_count; ++k)
            bytes.insert(bytes.end(), frames[portion->first_frame + k].begin(), frames[portion->first_frame + k].end());
        auto memory = rq_counted_bytes(bytes, context);
        d.multiframe->set_buffer_data(index, memory.get(), 1);
        // pixel_memory shares the buffer of the first index in filled that got memory, so the
        // order of that list matters: {2, 0} leaves portion 2 there.
        if (!d.pixel_memory) d.pixel_memory = memory;
    }
}

inline std::vector<uint8_t> rq_bytes_of(const ip_returned_data_class& d) {
    if (!d.pixel_memory) return {};
    const auto* p = static_cast<const uint8_t*>(d.pixel_memory->data());
    return std::vector<uint8_t>(p, p + d.pixel_memory->size());
}

inline std::vector<uint8_t> rq_words(const std::vector<uint16_t>& v, int32_t byte_order) {
    std::vector<uint8_t> out;
    for (uint16_t w : v) {
        // 0x1234 becomes 34 12 for order 2 and 12 34 for any other value.
        if (byte_order == 2) {
            out.push_back(static_cast<uint8_t>(w & 0xFF));
            out.push_back(static_cast<uint8_t>(w >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(w >> 8));
            out.push_back(static_cast<uint8_t>(w & 0xFF));
        }
    }
    return out;
}

inline std::vector<uint16_t> rq_host_words(const ip_returned_data_class& d) {
    // An odd last byte is dropped. The copy swaps nothing, so the words are right only when the
    // data is already in host order.
    std::vector<uint16_t> v(d.pixel_memory ? d.pixel_memory->size() / 2 : 0);
    if (!v.empty()) std::memcpy(v.data(), d.pixel_memory->data(), v.size() * 2);
    return v;
}
