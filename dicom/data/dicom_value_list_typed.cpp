// Typed get and set of one element by tag, on the encoded bytes in place.
#include <cstring>

#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_value_list.h"
#include "dicom/data/dicom_syntax.h"

namespace {
const uint32_t k_short_size = 2;
const uint32_t k_long_size = 4;
const uint32_t k_float_size = 4;
const uint32_t k_double_size = 8;

// The byte form fills the array from its position 0.
int unpack_into(dicom_value_class& s, uint32_t at, dicom_char_array_class& a, uint32_t bytes) {
    return s.unpack_array(at, a, bytes, 0);
}
template <class A>
int unpack_into(dicom_value_class& s, uint32_t at, A& a, uint32_t bytes) {
    return s.unpack_array(at, a, bytes);
}
}  // namespace

// Shared first step of the getters. find_tag leaves in start the element's position in the whole
// list and in p its position inside segment s; reading the header at p then leaves v just past it,
// where the value begins if it is in the same segment. Nonzero means the tag is absent or the
// header cannot be read.
int dicom_value_list_class::find_value(const dicom_tag_class& tag, uint32_t& start, dicom_value_hdr_class& h,
                                       dicom_value_class*& s, uint32_t& p, uint32_t& v) {
    p = 0;
    dicom_segment_node* node = nullptr;
    if (find_tag(tag.get_group(), tag.get_element(), start, p, node) != 0) return -1;
    s = node->ref.get();
    v = 0;
    return h.read(*s, p, v);
}

// Turns the position after the header into one that can be read. If v still lies in s it is kept;
// otherwise v - p, the length of the header, is added to the element's list position. With start
// 100, p 40 and v 48 in a segment of 48 bytes, list position 108 is located, and s and v are
// replaced.
int dicom_value_list_class::follow_value(uint32_t start, uint32_t p, uint32_t& v, dicom_value_class*& s) {
    if (v < s->length()) return 0;
    // The header ends its segment; the value begins in a following one.
    const uint64_t at = static_cast<uint64_t>(start) + (v - p);
    if (at > UINT32_MAX || locate(static_cast<uint32_t>(at), v, s) != 0) return -1;
    return 0;
}

template <class T, class F>
int dicom_value_list_class::typed_get(const dicom_tag_class& tag, uint32_t start, uint32_t size, T& out, F unpack) {
    dicom_value_hdr_class h;
    dicom_value_class* s = nullptr;
    uint32_t p = 0, v = 0;
    if (find_value(tag, start, h, s, p, v) != 0) return -1;
    // A longer value passes and only its first item is decoded: a 6-byte value of three shorts
    // yields the first one. An empty value fails here.
    if (h.get_length() < size) return -1;
    if (follow_value(start, p, v, s) != 0) return -1;
    return unpack(*s, v, out, h.get_length());
}

int dicom_value_list_class::get_short(const dicom_tag_class& tag, uint16_t& v, uint32_t start) {
    return typed_get(tag, start, k_short_size, v,
                     [](dicom_value_class& s, uint32_t at, uint16_t& o, uint32_t) { return s.unpack_short(at, o); });
}

// Reads the unsigned form and reinterprets its bits, so 0xFFFE comes out as -2. v is assigned only
// after success and keeps its old content on failure.
int dicom_value_list_class::get_short(const dicom_tag_class& tag, int16_t& v, uint32_t start) {
    uint16_t u = 0;
    if (get_short(tag, u, start) != 0) return -1;
    v = static_cast<int16_t>(u);
    return 0;
}

int dicom_value_list_class::get_long(const dicom_tag_class& tag, uint32_t& v, uint32_t start) {
    return typed_get(tag, start, k_long_size, v,
                     [](dicom_value_class& s, uint32_t at, uint32_t& o, uint32_t) { return s.unpack_long(at, o); });
}

int dicom_value_list_class::get_long(const dicom_tag_class& tag, int32_t& v, uint32_t start) {
    uint32_t u = 0;
    if (get_long(tag, u, start) != 0) return -1;
    v = static_cast<int32_t>(u);
    return 0;
}

int dicom_value_list_class::get_float(const dicom_tag_class& tag, float& v, uint32_t start) {
    return typed_get(tag, start, k_float_size, v,
                     [](dicom_value_class& s, uint32_t at, float& o, uint32_t) { return s.unpack_float(at, o); });
}

int dicom_value_list_class::get_double(const dicom_tag_class& tag, double& v, uint32_t start) {
    return typed_get(tag, start, k_double_size, v,
                     [](dicom_value_class& s, uint32_t at, double& o, uint32_t) { return s.unpack_double(at, o); });
}

int dicom_value_list_class::get_string(const dicom_tag_class& tag, norva_string_class& v, uint32_t start) {
    dicom_value_hdr_class h;
    dicom_value_class* s = nullptr;
    uint32_t p = 0, at = 0;
    if (find_value(tag, start, h, s, p, at) != 0) return -1;
    const uint32_t length = h.get_length();
    // An empty value has no byte to follow, and as the last element it would make follow_value
    // fail. Returning first keeps an empty element (0) distinct from a missing one (-1).
    if (length == 0) {
        v = "";
        return 0;
    }
    if (follow_value(start, p, at, s) != 0) return -1;
    if (s->unpack_string(at, v, length) != 0) return -1;
    // Values are stored at even length, so an odd text may carry a pad; blanks at the end, padding
    // or not, are dropped from the result.
    v.trim_trailing_blanks();
    return 0;
}

// Common path of the array getters. first and count are in elements of size bytes, and a count of
// 0 asks for everything from first on.
template <class A>
int dicom_value_list_class::array_get(const dicom_tag_class& tag, A& a, uint32_t start, uint32_t first, uint32_t count,
                                      uint32_t size) {
    dicom_value_hdr_class h;
    dicom_value_class* s = nullptr;
    uint32_t p = 0, v = 0;
    if (find_value(tag, start, h, s, p, v) != 0) return -1;
    const uint32_t length = h.get_length();
    if (length == DICOM_UNDEFINED_LENGTH) return -1;
    // Bytes that do not fill an element are left out: length 13, size 4 and first 1 give 13 / 4 -
    // 1 = 2 elements. The check on first keeps the subtraction from wrapping; first equal to the
    // number of elements gives 0.
    if (count == 0) {
        if (first > length / size) return -1;
        count = length / size - first;
    } else if (static_cast<uint64_t>(length) < static_cast<uint64_t>(size) * (static_cast<uint64_t>(first) + count)) {
        // The 64-bit product keeps a huge first or count from wrapping into range. Past this check
        // size * count is at most length, so it fits 32 bits below.
        return -1;
    }
    // An empty value at the end of the list has no position to locate; that is success, and the
    // array is left as it was.
    if (follow_value(start, p, v, s) != 0) return length != 0 ? -1 : 0;
    const uint64_t from = static_cast<uint64_t>(v) + static_cast<uint64_t>(size) * first;
    if (from > UINT32_MAX) return -1;
    return unpack_into(*s, static_cast<uint32_t>(from), a, size * count);
}

int dicom_value_list_class::get_char_array(const dicom_tag_class& tag, dicom_char_array_class& a, uint32_t start,
                                           uint32_t first, uint32_t count) {
    return array_get(tag, a, start, first, count, 1);
}

int dicom_value_list_class::get_short_array(const dicom_tag_class& tag, dicom_short_array_class& a, uint32_t start,
                                            uint32_t first, uint32_t count) {
    return array_get(tag, a, start, first, count, k_short_size);
}

int dicom_value_list_class::get_long_array(const dicom_tag_class& tag, dicom_long_array_class& a, uint32_t start,
                                           uint32_t first, uint32_t count) {
    return array_get(tag, a, start, first, count, k_long_size);
}

int dicom_value_list_class::get_float_array(const dicom_tag_class& tag, dicom_float_array_class& a, uint32_t start,
                                            uint32_t first, uint32_t count) {
    return array_get(tag, a, start, first, count, k_float_size);
}

int dicom_value_list_class::get_double_array(const dicom_tag_class& tag, dicom_double_array_class& a, uint32_t start,
                                             uint32_t first, uint32_t count) {
    return array_get(tag, a, start, first, count, k_double_size);
}

// ------------------------------------------------------------------ sets

template <class F>
int dicom_value_list_class::typed_set(const dicom_tag_class& tag, uint32_t n, dicom_vr_code vr, uint32_t start,
                                      F pack) {
    // An existing element is resized and overwritten in place and keeps the VR in its header; vr
    // counts only for a new element. pack is called last, with the segment and position where n
    // bytes are ready.
    uint32_t p = 0;
    dicom_segment_node* node = nullptr;
    if (find_tag(tag.get_group(), tag.get_element(), start, p, node) == 0) {
        dicom_value_class* s = node->ref.get();
        dicom_value_hdr_class h;
        uint32_t v = 0;
        if (h.read(*s, p, v) != 0) return -1;
        const uint32_t length = h.get_length();
        if (length == DICOM_UNDEFINED_LENGTH) return -1;
        dicom_value_class* target = s;
        uint32_t w = v;
        // The value must lie wholly in the header's segment or wholly in the one located after it;
        // a value that runs across a boundary is refused. An empty value at the end of the segment
        // does not enter this branch, so its new bytes go right behind the header.
        if (static_cast<uint64_t>(length) + v > s->length()) {
            const uint64_t at = static_cast<uint64_t>(start) + (v - p);
            if (at > UINT32_MAX || locate(static_cast<uint32_t>(at), w, target) != 0) return -1;
            if (static_cast<uint64_t>(w) + length > target->length()) return -1;
        }
        if (length != n) {
            // A short explicit header holds the length in 16 bits, so 65536 bytes do not fit.
            // Checking before any byte moves leaves a refused element as it was.
            if (vr_encoding_ == DICOM_EXPLICIT_VR && !dicom_value_hdr_class::is_long_vr(h.get_vr()) && n > 0xFFFF)
                return -1;
            // With w = 20, going from 8 to 4 bytes calls contract(28, 4), which gets the value's
            // end, and going from 4 to 8 calls expand(20, 4), which gets its start.
            if (length > n) {
                if (target->contract(w + length, length - n) != 0) return -1;
            } else if (target->expand(w, n - length) != 0) {
                return -1;
            }
            // The header goes back to p in its own segment, which may differ from the one holding
            // the value. It is rewritten only once the resize has succeeded, so a failed resize
            // leaves the old length in force.
            h.set_length(n);
            if (h.write(*s, p) != 0) return -1;
        }
        return pack(*target, w);
    }

    norva_ref_ptr<dicom_value_class> value = node ? node->ref : norva_ref_ptr<dicom_value_class>();
    dicom_value_hdr_class h(tag.get_group(), tag.get_element(), n, vr);
    // A length the header cannot carry is refused before anything moves.
    if (vr_encoding_ == DICOM_EXPLICIT_VR && tag.get_group() != DICOM_ITEM_GROUP && !dicom_value_hdr_class::is_long_vr(h.get_vr()) &&
        n > 0xFFFF)
        return -1;
    if (prepare_insertion(p, value, node) != 0) return -1;
    const uint32_t hl = h.header_length(*value);
    if (static_cast<uint64_t>(hl) + n > UINT32_MAX || value->expand(p, hl + n) != 0) return -1;
    uint32_t v = 0;
    if (h.write(*value, p, v) != 0) return -1;
    return pack(*value, v);
}

int dicom_value_list_class::set_short(const dicom_tag_class& tag, uint16_t v, dicom_vr_code vr, int32_t, int32_t,
                                      uint32_t start) {
    return typed_set(tag, k_short_size, vr, start,
                     [v](dicom_value_class& s, uint32_t at) { return s.pack_short(at, v); });
}

int dicom_value_list_class::set_short(const dicom_tag_class& tag, int16_t v, dicom_vr_code vr, int32_t x, int32_t y,
                                      uint32_t start) {
    return set_short(tag, static_cast<uint16_t>(v), vr, x, y, start);
}

int dicom_value_list_class::set_long(const dicom_tag_class& tag, uint32_t v, dicom_vr_code vr, int32_t, int32_t,
                                     uint32_t start) {
    return typed_set(tag, k_long_size, vr, start, [v](dicom_value_class& s, uint32_t at) { return s.pack_long(at, v); });
}

int dicom_value_list_class::set_long(const dicom_tag_class& tag, int32_t v, dicom_vr_code vr, int32_t x, int32_t y,
                                     uint32_t start) {
    return set_long(tag, static_cast<uint32_t>(v), vr, x, y, start);
}

int dicom_value_list_class::set_float(const dicom_tag_class& tag, float v, dicom_vr_code vr, int32_t, int32_t,
                                      uint32_t start) {
    return typed_set(tag, k_float_size, vr, start,
                     [v](dicom_value_class& s, uint32_t at) { return s.pack_float(at, v); });
}

int dicom_value_list_class::set_double(const dicom_tag_class& tag, double v, dicom_vr_code vr, int32_t, int32_t,
                                       uint32_t start) {
    return typed_set(tag, k_double_size, vr, start,
                     [v](dicom_value_class& s, uint32_t at) { return s.pack_double(at, v); });
}

int dicom_value_list_class::set_string(const dicom_tag_class& tag, const char* text, dicom_vr_code vr, int32_t,
                                       int32_t, uint32_t start, char pad) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    // UINT32_MAX is odd, so its pad would wrap n to 0.
    if (length >= UINT32_MAX) return -1;
    const bool padded = length % 2 != 0;
    const uint32_t n = static_cast<uint32_t>(length + (padded ? 1 : 0));
    // DICOM values have even length: "ABC" gives n = 4 with the pad at at + 3, while "AB" is
    // stored without one.
    return typed_set(tag, n, vr, start, [text, padded, n, pad](dicom_value_class& s, uint32_t at) {
        if (s.pack_string(at, text) != 0) return -1;
        return padded ? s.pack_char(at + n - 1, static_cast<uint8_t>(pad)) : 0;
    });
}

int dicom_value_list_class::set_char_array(const dicom_tag_class& tag, dicom_char_array_class& a, dicom_vr_code vr,
                                           int32_t, int32_t, uint32_t start) {
    const uint32_t count = a.length();
    if (count == UINT32_MAX) return -1;
    const bool padded = count % 2 != 0;
    const uint32_t n = count + (padded ? 1 : 0);
    return typed_set(tag, n, vr, start, [&a, count, padded, n](dicom_value_class& s, uint32_t at) {
        if (s.pack_array(at, a, count) != 0) return -1;
        return padded ? s.pack_char(at + n - 1, 0) : 0;
    });
}

int dicom_value_list_class::set_short_array(const dicom_tag_class& tag, dicom_short_array_class& a, dicom_vr_code vr,
                                            int32_t, int32_t, uint32_t start) {
    // The header length is in bytes, the pack count in elements: three shorts give 6 and 3. The
    // byte size is already even, so nothing is padded.
    return typed_set(tag, a.byte_size(), vr, start,
                     [&a](dicom_value_class& s, uint32_t at) { return s.pack_array(at, a, a.count()); });
}

int dicom_value_list_class::set_long_array(const dicom_tag_class& tag, dicom_long_array_class& a, dicom_vr_code vr,
                                           int32_t, int32_t, uint32_t start) {
    return typed_set(tag, a.byte_size(), vr, start,
                     [&a](dicom_value_class& s, uint32_t at) { return s.pack_array(at, a, a.count()); });
}
