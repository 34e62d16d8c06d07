// Hand encoding of small data sets for the value list and data object tests:
// elements, sequences and items in any of the three uncompressed encodings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_value_list.h"

namespace dsb {

struct enc {
    int32_t order;     // 1 big endian, 2 little endian
    int32_t encoding;  // 1 implicit, 2 explicit
};
const enc k_ile{2, 1}, k_ele{2, 2}, k_ebe{1, 2};
const uint32_t k_undefined = 0xFFFFFFFFu;

inline std::string u16(uint16_t v, const enc& e) {
    std::string s(2, '\0');
    if (e.order == 1) {
        s[0] = static_cast<char>(v >> 8);
        s[1] = static_cast<char>(v);
    } else {
        s[0] = static_cast<char>(v);
        s[1] = static_cast<char>(v >> 8);
    }
    return s;
}

inline std::string u32(uint32_t v, const enc& e) {
    return e.order == 1 ? u16(static_cast<uint16_t>(v >> 16), e) + u16(static_cast<uint16_t>(v), e)
                        : u16(static_cast<uint16_t>(v), e) + u16(static_cast<uint16_t>(v >> 16), e);
}

inline bool long_vr(const std::string& vr) {
    return vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT";
}

// A header with an explicit length (which may be undefined).
inline std::string header(uint16_t g, uint16_t el, const std::string& vr, uint32_t length, const enc& e) {
    std::string s = u16(g, e) + u16(el, e);
    if (g == 0xFFFE || e.encoding == 1) return s + u32(length, e);
    if (long_vr(vr)) return s + vr + std::string(2, '\0') + u32(length, e);
    return s + vr + u16(static_cast<uint16_t>(length), e);
}

inline std::string element(uint16_t g, uint16_t el, const std::string& vr, const std::string& value, const enc& e) {
    return header(g, el, vr, static_cast<uint32_t>(value.size()), e) + value;
}

inline std::string us(uint16_t g, uint16_t el, uint16_t v, const enc& e) { return element(g, el, "US", u16(v, e), e); }

// Text padded to even length with a blank (a zero byte for UI).
inline std::string text(uint16_t g, uint16_t el, const std::string& vr, std::string v, const enc& e) {
    if (v.size() % 2) v += vr == "UI" ? '\0' : ' ';
    return element(g, el, vr, v, e);
}

inline std::string item(const std::string& body, const enc& e) { return header(0xFFFE, 0xE000, "", k_undefined, e) + body + header(0xFFFE, 0xE00D, "", 0, e); }
inline std::string item_defined(const std::string& body, const enc& e) {
    return header(0xFFFE, 0xE000, "", static_cast<uint32_t>(body.size()), e) + body;
}
inline std::string sequence(uint16_t g, uint16_t el, const std::string& items, const enc& e) {
    return header(g, el, "SQ", k_undefined, e) + items + header(0xFFFE, 0xE0DD, "", 0, e);
}
inline std::string sequence_defined(uint16_t g, uint16_t el, const std::string& items, const enc& e) {
    return header(g, el, "SQ", static_cast<uint32_t>(items.size()), e) + items;
}

// A list whose one segment holds the bytes.
inline norva_ref_ptr<dicom_value_list_class> list_of(const std::string& bytes, const enc& e) {
    norva_ref_ptr<dicom_value_list_class> l(new dicom_value_list_class(e.order, e.encoding));
    l->first_segment()->ref->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return l;
}

// A list with one segment per piece.
inline norva_ref_ptr<dicom_value_list_class> list_of_pieces(const std::vector<std::string>& pieces, const enc& e) {
    norva_ref_ptr<dicom_value_list_class> l(new dicom_value_list_class(e.order, e.encoding));
    bool first = true;
    for (const auto& p : pieces) {
        dicom_value_class* v;
        if (first) {
            v = l->first_segment()->ref.get();
            first = false;
        } else {
            v = new dicom_literal_class(e.order, e.encoding);
            l->segments()->push_back(new dicom_segment_node(v));
        }
        v->pack_bytes(0, p.data(), static_cast<uint32_t>(p.size()));
    }
    return l;
}

// The list's bytes, every segment in order.
inline std::string bytes_of(dicom_value_list_class& l) {
    std::string out;
    for (dicom_segment_node* n = l.first_segment(); n; n = l.next_segment(n)) {
        std::string piece(n->ref->length(), '\0');
        if (!piece.empty()) n->ref->unpack_bytes(0, &piece[0], static_cast<uint32_t>(piece.size()));
        out += piece;
    }
    return out;
}

inline int segment_count(dicom_value_list_class& l) { return l.segments()->count(); }

}  // namespace dsb
