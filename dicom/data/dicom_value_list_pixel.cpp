// Re-encoding a data set for another transfer syntax, and pixel data.
#include <cstdlib>

#include "base/norva_log.h"
#include "dicom/data/dicom_local_scope.h"
#include "dicom/data/dicom_produced.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_value_list.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// Rewrites a data set in place from one VR encoding and byte order to another, and inserts or
// extracts the pixel data element (7FE0,0010). The conversion is one forward pass over the segment
// list: headers are resized and rewritten as they are met, while value bytes are swapped later,
// once the next header or the end of the segment is reached. A scope stack carries pixel type and
// enclosing lengths through nested sequences. Both insertion calls share one routine that links
// new segments into the list; extraction walks the encapsulated items by global offset.
const char k_set_transfer_vr[] = "dicom_value_list_class::set_transfer_vr";

// Header size of an element in an encoding.
uint32_t header_size(int32_t encoding, uint16_t group, dicom_vr_code vr) {
    // An implicit header is a 4-byte tag and a 4-byte length. An explicit one adds a 2-byte VR
    // with a 2-byte length, still 8 bytes, or for long VRs 2 reserved bytes and a 4-byte length,
    // giving 12. Item and delimiter tags carry no VR in either encoding.
    return (encoding == DICOM_EXPLICIT_VR && group != DICOM_ITEM_GROUP && dicom_value_hdr_class::is_long_vr(vr)) ? 12 : 8;
}

const char* hex4(unsigned v) { return norva_itoa_hex4(v); }

// Bits Allocated or Pixel Representation, read from a value not yet swapped.
void read_pixel_type(dicom_value_class& g, uint32_t at, bool bits, const char* where,
                     dicom_local_scope_allocated_class& scope) {
    uint16_t v = 0;
    // If the read fails, the scope keeps the width or sign it already had and the conversion goes
    // on.
    if (g.unpack_short(at, v) != 0) {
        if (bits)
            norva_log_error() << k_set_transfer_vr << ": Could not unpack bits allocated contents"
                              << ", not changing swapping type" << norva_log_eol;
        else
            norva_log_error() << k_set_transfer_vr << ": Could not unpack pixel representation contents"
                              << ", not changing sign type" << norva_log_eol;
        return;
    }
    if (bits) {
        // Exactly 8 bits gives width 1; every other value gives 2, so 12 and 16 both count as
        // words.
        scope.pixel_width = v == 8 ? 1 : 2;
        if (v == 8)
            norva_log_debug() << k_set_transfer_vr << ": Pixel data is byte-wide by " << 8 << where << norva_log_eol;
        else
            norva_log_debug() << k_set_transfer_vr << ": Pixel data is word-wide by " << v << where << norva_log_eol;
    } else if (v != 0) {
        scope.pixel_signed = 1;
        norva_log_debug() << k_set_transfer_vr << ": Pixel data is signed by " << v << where << norva_log_eol;
    } else {
        scope.pixel_signed = 0;
        norva_log_debug() << k_set_transfer_vr << ": Pixel data is unsigned by " << 0 << where << norva_log_eol;
    }
}

void log_back(dicom_local_scope_allocated_class& scope, const char* how) {
    // Meant to run after pop(), so that the type printed is that of the scope returned to.
    norva_log_debug() << k_set_transfer_vr << ": Pixel data is back to " << (scope.pixel_signed ? "signed" : "unsigned")
                      << (scope.pixel_width == 1 ? " byte" : " word") << how << norva_log_eol;
}

// Opens the scope of a sequence or item. One of defined length ends at end,
// and its header, at offset header in segment, learns of later length changes.
int enter_nesting(dicom_local_scope_allocated_class& scope, uint32_t length, uint64_t end,
                  const norva_ref_ptr<dicom_value_class>& segment, uint64_t header) {
    if (scope.push() != 0) return -1;
    // With undefined length there is no end offset to watch for and no stored length to correct; a
    // delimitation item closes such a scope instead.
    if (length != DICOM_UNDEFINED_LENGTH) {
        scope.reduce_scope(static_cast<uint32_t>(end));
        scope.nesting_header_segment = segment;
        scope.nesting_header_offset = static_cast<uint32_t>(header);
    }
    return 0;
}

// Gives the number of bytes to reverse as one unit. The caller swaps only for results above 1, so
// 0 and 1 both leave a value as it is.
uint32_t swap_unit(dicom_vr_code vr, uint32_t previous) {
    switch (vr) {
    // AT holds a group and an element, two 16-bit numbers, so it is swapped by 2 and not by 4.
    case DICOM_VR_AT:
    case DICOM_VR_OW:
    case DICOM_VR_SS:
    case DICOM_VR_US:
        return 2;
    case DICOM_VR_FL:
    case DICOM_VR_SL:
    case DICOM_VR_UL:
        return 4;
    case DICOM_VR_FD:
        return 8;
    case DICOM_VR_SQ:
    case DICOM_VR_UNKNOWN:
    case DICOM_VR_RET:
        return 0;
    // Keeps the unit of the element before, so after one that needed no swapping this value is
    // left alone too.
    case DICOM_VR_UNDETERMINED:
        return previous;
    default:
        return 1;
    }
}

}  // namespace

// Converts to VR encoding nv and byte order nb, returning 0 or -1. Each segment keeps its old
// encoding while its headers are read and takes the new one when it is finished. The list's own
// fields change after the last segment, because the lookups made during the pass must still see
// the old encoding.
int dicom_value_list_class::set_transfer_vr(int32_t nv, int32_t nb) {
    if (nv == vr_encoding_ && nb == byte_order_.get()) return 0;
    // Resized headers shift the elements behind them, so a hint taken from the old layout cannot
    // be kept.
    hint_group_ = DICOM_NO_HINT_GROUP;
    const int32_t old_encoding = vr_encoding_;
    const dicom_byte_order_class old_order = byte_order_;
    // When the byte order stays the same, as between implicit and explicit little endian, headers
    // are rewritten but no value bytes are touched.
    const bool swapping = old_order.is_big_endian() != (nb == DICOM_BIG_ENDIAN);
    dicom_local_scope_allocated_class scope;
    // Swap unit of the value last met; its swap is still outstanding until the walk reaches the
    // end of that value or of the segment.
    uint32_t u = 0;
    // w is where the current value starts and d where the next header starts, both relative to the
    // current segment; b is the global offset of that segment, counted in already converted bytes.
    // d may run past the segment when a value continues in the next one.
    uint64_t w = 0, d = 0, b = 0;
    // fragments is set between the header of encapsulated data and its closing delimiter, where
    // items hold raw bytes and not elements. The two pending flags mark a value whose header has
    // been passed but whose contents have not been read yet.
    bool fragments = false, bits_pending = false, sign_pending = false;

    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n)) {
        dicom_value_class* g = n->ref.get();
        if (bits_pending && g->length() >= 2) {
            bits_pending = false;
            read_pixel_type(*g, 0, true, " head", scope);
        }
        if (sign_pending && g->length() >= 2) {
            sign_pending = false;
            read_pixel_type(*g, 0, false, " head", scope);
        }
        while (d < g->length()) {
            const uint32_t glen = g->length();
            // This has to come before the swap below, since the number is unpacked in the old byte
            // order, and before the scopes are popped, so that it is stored with the item that
            // contains it.
            if (bits_pending && w + 2 <= glen) {
                bits_pending = false;
                read_pixel_type(*g, static_cast<uint32_t>(w), true, " body", scope);
            }
            if (sign_pending && w + 2 <= glen) {
                sign_pending = false;
                read_pixel_type(*g, static_cast<uint32_t>(w), false, " body", scope);
            }
            // Several scopes can end at the same offset. If an item and its sequence both end at
            // 120, both are popped before the header at 120 is handled.
            while (scope.scope_end != DICOM_UNDEFINED_LENGTH && scope.scope_end <= b + d) {
                scope.pop();
                log_back(scope, "-wide by length");
            }
            // Swaps the previous value now that its end is known. The test w < d skips empty
            // values and a value that ended exactly with the previous segment, where both are 0.
            if (u > 1 && w < d && g->swap_bytes(static_cast<uint32_t>(w), static_cast<uint32_t>(d), u) != 0) {
                norva_log_error() << k_set_transfer_vr << ": Could not swap required bytes" << " in value"
                                  << norva_log_eol;
                return -1;
            }
            dicom_value_hdr_class h;
            uint32_t next = 0;
            if (h.read(*g, static_cast<uint32_t>(d), next) != 0) {
                norva_log_error() << k_set_transfer_vr << ": Could not read gelv header" << norva_log_eol;
                return -1;
            }
            const uint16_t eg = h.get_group();
            const uint16_t ee = h.get_element();
            const uint32_t length = h.get_length();
            dicom_vr_code vr = h.get_vr();
            if (vr == DICOM_VR_UNKNOWN) {
                // A defined length is enough to step over the value, so an element of unknown VR
                // is treated as plain bytes and not swapped.
                if (length != DICOM_UNDEFINED_LENGTH) {
                    vr = DICOM_VR_OB;
                } else {
                    // The first header inside the value tells a sequence
                    // from encapsulated data.
                    vr = DICOM_VR_OB;
                    dicom_value_class* inner = nullptr;
                    uint32_t at = 0;
                    dicom_value_hdr_class ih;
                    // The inner header may lie in a later segment, so it is looked up by global
                    // offset and not read from g.
                    if (b + next > UINT32_MAX || locate(static_cast<uint32_t>(b + next), at, inner) != 0) {
                        norva_log_error() << k_set_transfer_vr
                                          << ": Could not got to next value to read internal item header"
                                          << norva_log_eol;
                    } else if (ih.read(*inner, at) != 0) {
                        norva_log_error() << k_set_transfer_vr << ": Could not read internal item header"
                                          << norva_log_eol;
                    } else if (dicom_is_sequence_delimitation(ih.get_group(), ih.get_element())) {
                        vr = DICOM_VR_SQ;
                    } else if (dicom_is_item(ih.get_group(), ih.get_element())) {
                        // Fragments of encapsulated data have a defined length, so an item of
                        // undefined length must belong to a sequence. An item of defined length is
                        // taken for a fragment.
                        vr = ih.get_length() == DICOM_UNDEFINED_LENGTH ? DICOM_VR_SQ : DICOM_VR_OB;
                    } else {
                        norva_log_error() << k_set_transfer_vr << ": Garbled contents of unknown length unknown VR attribute "
                                          << "( " << hex4(eg) << "," << hex4(ee) << ")" << norva_log_eol;
                        return -1;
                    }
                }
            } else if (vr == DICOM_VR_OW_OR_OB) {
                vr = DICOM_VR_OW;
            } else if (vr == DICOM_VR_US_OR_SS) {
                // The choice follows the Pixel Representation last read in this scope or inherited
                // from an outer one; without a signed setting the value becomes US.
                vr = scope.pixel_signed == 1 ? DICOM_VR_SS : DICOM_VR_US;
            }

            // An undefined-length UN holds implicit little endian items
            // whatever the syntax (so it stays); it is passed over whole.
            uint32_t opaque = 0;
            if (old_encoding == DICOM_EXPLICIT_VR && vr == DICOM_VR_UN && length == DICOM_UNDEFINED_LENGTH) {
                // Measured before the header is resized, so the result includes the old header
                // size f, which is subtracted again when d is advanced.
                opaque = get_element_length(static_cast<uint32_t>(b + d));
                if (opaque == 0) {
                    norva_log_error() << k_set_transfer_vr << ": Could not find the end of (" << hex4(eg) << ","
                                      << hex4(ee) << ")" << norva_log_eol;
                    return -1;
                }
            }
            // m is the new header size and f the old one. An OB element going from explicit to
            // implicit has f = 12 and m = 8, so 4 bytes are removed; the other way 4 are added.
            // For a short VR both are 8 and the data stays put.
            const uint32_t m = header_size(nv, eg, vr);
            const uint32_t f = next - static_cast<uint32_t>(d);
            if (f > m && g->contract(static_cast<uint32_t>(d) + f, f - m) != 0) {
                norva_log_error() << k_set_transfer_vr << ": Could not contract value for new header" << ", ("
                                  << hex4(eg) << "," << hex4(ee) << ")" << norva_log_eol;
                return -1;
            }
            if (f < m && g->expand(static_cast<uint32_t>(d), m - f) != 0) {
                norva_log_error() << k_set_transfer_vr << ": Could not expand value for new header" << ", ("
                                  << hex4(eg) << "," << hex4(ee) << ")" << norva_log_eol;
                return -1;
            }
            // The new encoding is needed for writing this header and for correcting enclosing
            // headers in this segment, which earlier rounds have already rewritten. The old one is
            // restored afterwards, even on failure, because the headers that follow are still
            // unconverted.
            g->set_encoding(nv, nb);
            int result = 0;
            // Enclosing sequences and items of defined length grow or shrink with the header, here
            // by +4 or -4.
            if (m != f && scope.apply_length_delta(static_cast<int32_t>(m) - static_cast<int32_t>(f)) != 0) {
                norva_log_error() << k_set_transfer_vr << ": Could not update enclosing object lengths" << ", ("
                                  << hex4(eg) << "," << hex4(ee) << ")" << norva_log_eol;
                result = -1;
            }
            uint32_t value_at = 0;
            if (result == 0) {
                dicom_value_hdr_class out(eg, ee, length, vr);
                if (out.write(*g, static_cast<uint32_t>(d), value_at) != 0) {
                    norva_log_error() << k_set_transfer_vr << ": Could not write new value for header" << ", ("
                                      << hex4(eg) << "," << hex4(ee) << ")" << norva_log_eol;
                    result = -1;
                }
            }
            g->set_encoding(old_encoding, old_order);
            if (result != 0) return -1;
            // The value start is taken after the resize, so the end offsets computed below from w
            // + length are in converted positions.
            w = value_at;

            if (eg == 0x0028 && ee == 0x0100 && length >= 2 && length != DICOM_UNDEFINED_LENGTH) bits_pending = true;
            if (eg == 0x0028 && ee == 0x0103 && length >= 2 && length != DICOM_UNDEFINED_LENGTH) sign_pending = true;
            // Overlay elements save nothing: their bits allocated only
            // colours the log lines, and no frame is left behind to unwind.
            if (eg >= 0x6000 && eg <= 0x60FF && eg % 2 == 0 && ee == 0x0100 && length >= 2 &&
                length != DICOM_UNDEFINED_LENGTH)
                bits_pending = true;

            if (dicom_is_item(eg, ee)) {
                if (fragments) {
                    if (length == DICOM_UNDEFINED_LENGTH) {
                        norva_log_error() << k_set_transfer_vr << ": Binary (OB) sequence with undefined length item"
                                          << norva_log_eol;
                        return -1;
                    }
                    // Inside encapsulated data an item is a fragment, so its bytes are stepped
                    // over and not searched for elements.
                    d = w + length;
                } else {
                    // The item's end is passed as a global offset, while its header position stays
                    // relative to this segment. Setting d to w then makes the first element inside
                    // the item the next header to be read.
                    if (enter_nesting(scope, length, b + w + length, n->ref, d) != 0) return -1;
                    d = w;
                }
            } else if (dicom_is_sequence_delimitation(eg, ee)) {
                if (length != 0)
                    norva_log_info() << k_set_transfer_vr << ": Sequence end tag with non-zero length"
                                     << ", treating as zero" << norva_log_eol;
                d = w;
                // The same delimiter closes encapsulated data and sequences. Encapsulated data
                // pushed no scope, so popping here would drop the scope of the element around it.
                if (fragments) {
                    fragments = false;
                } else {
                    scope.pop();
                    log_back(scope, " by end seq");
                }
            } else if (dicom_is_item_delimitation(eg, ee)) {
                if (length != 0)
                    norva_log_info() << k_set_transfer_vr << ": Item end tag with non-zero length"
                                     << ", treating as zero" << norva_log_eol;
                if (!fragments) {
                    scope.pop();
                    log_back(scope, " by end item");
                }
                fragments = false;
                d = w;
            } else if (eg == DICOM_ITEM_GROUP) {
                norva_log_info() << k_set_transfer_vr << ": Sequence construction tag group with unrecognized element"
                                 << ", element " << hex4(ee) << ", treating as data" << norva_log_eol;
                d = length == DICOM_UNDEFINED_LENGTH ? w : w + length;
            } else if (vr == DICOM_VR_SQ) {
                if (enter_nesting(scope, length, b + w + length, n->ref, d) != 0) return -1;
                d = w;
                fragments = false;
            } else if (opaque != 0) {
                // opaque - f is the length of the contents with their closing delimiter, so d
                // lands on the next element whatever size the new header has.
                d = w + (opaque - f);
            } else if (length == DICOM_UNDEFINED_LENGTH) {
                // Encapsulated data: the fragments pass unchanged.
                if (vr != DICOM_VR_OB && vr != DICOM_VR_OW && vr != DICOM_VR_UN) {
                    norva_log_error() << k_set_transfer_vr << ": Undefined length on (" << hex4(eg) << "," << hex4(ee)
                                      << "), which is neither a sequence nor encapsulated data" << norva_log_eol;
                    return -1;
                }
                d = w;
                fragments = true;
            } else {
                d = w + length;
            }
            // d <= w means an empty value or a descent into nested contents, and neither leaves
            // bytes to swap. Opaque contents keep their byte order.
            u = (!swapping || d <= w || opaque != 0) ? 0 : swap_unit(vr, u);
        }
        const uint32_t glen = g->length();
        // Swaps the part of the value that lies in this segment. With w = 4, d = 10 and a segment
        // of 8 bytes, bytes 4 to 8 are swapped here; then w becomes 0 and d becomes 2, and the
        // rest is swapped in the next segment with u unchanged.
        if (u > 1 && g->swap_bytes(static_cast<uint32_t>(w), glen, u) != 0) {
            norva_log_error() << k_set_transfer_vr << ": Could not swap required bytes" << " at end of value"
                              << norva_log_eol;
            return -1;
        }
        w = 0;
        d -= glen;
        b += glen;
        // All headers and values of this segment are converted by now, so its encoding can change
        // for good.
        g->set_encoding(nv, nb);
    }
    vr_encoding_ = nv;
    byte_order_ = nb;
    // A remainder means the last element declared more bytes than the list holds. The data that is
    // there has been converted and the fields above already match it.
    if (d > 0) {
        norva_log_error() << k_set_transfer_vr << ": The last value runs " << d << " bytes past the end of the data"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Takes over pixels, which must come from malloc since it is released with free when adopt fails.
// After the call the caller must not free the buffer, whatever the result.
int dicom_value_list_class::set_native_pixel_data(unsigned char* pixels, uint32_t count, uint32_t buffer_size,
                                                  uint32_t start, dicom_vr_code vr) {
    norva_ref_ptr<dicom_literal_class> data(new_literal());
    if (data->adopt(pixels, count, buffer_size) != 0) {
        std::free(pixels);
        return -1;
    }
    return insert_pixel_value("dicom_value_list_class::set_native_pixel_data", data.get(), start, vr);
}

// Adds pixel data whose bytes come from a producer object and not from a buffer. The list's
// current byte order and VR encoding are given to the new segment.
int dicom_value_list_class::set_produced_pixel_data(norva_ref_ptr<dicom_value_producer_class> producer,
                                                    uint32_t count, uint32_t start, dicom_vr_code vr) {
    return insert_pixel_value("dicom_value_list_class::set_produced_pixel_data",
                              new dicom_produced_class(byte_order_, vr_encoding_, count, producer), start, vr);
}

// Inserts a header segment and the given data segment at the position found for (7FE0,0010). An
// element that is already there is kept as it is, and the call still returns 0.
int dicom_value_list_class::insert_pixel_value(const char* name, norva_ref_ptr<dicom_value_class> data,
                                               uint32_t start, dicom_vr_code vr) {
    uint32_t p = 0;
    dicom_segment_node* node = nullptr;
    if (find_tag(0x7FE0, 0x0010, start, p, node) == 0) return 0;
    norva_ref_ptr<dicom_value_class> value = node ? node->ref : norva_ref_ptr<dicom_value_class>();
    // On success node must be non-null and value must be the segment it refers to, because the
    // split and the links below work on that pair.
    if (prepare_insertion(p, value, node) != 0 || value != node->ref) return -1;
    hint_group_ = DICOM_NO_HINT_GROUP;
    norva_ref_ptr<dicom_literal_class> h(new_literal());
    dicom_value_hdr_class header(0x7FE0, 0x0010, data->length(), vr);
    if (header.insert(*h, 0) != 0) return -1;
    dicom_segment_node* after = node;
    // If the position falls inside a segment, the bytes from p on move to a segment of their own.
    // At the end of the segment no split is needed.
    if (p != value->length()) {
        norva_ref_ptr<dicom_value_class> tail(new_literal());
        if (value->split(p, tail) != 0) {
            norva_log_error() << name << ": Error splitting value." << norva_log_eol;
            return -1;
        }
        auto* t = new dicom_segment_node(tail.get());
        // The tail is linked first, directly behind the node. The header then goes in at the same
        // place and pushes the tail back, which gives the order node, header, data, tail.
        t->link_after(segments_.get(), after);
    }
    auto* hn = new dicom_segment_node(h.get());
    hn->link_after(segments_.get(), after);
    auto* dn = new dicom_segment_node(data.get());
    dn->link_after(segments_.get(), hn);
    return 0;
}

// Checks that the element is encapsulated and gives the global offset of its first item. On
// success start is the offset of the element itself, which the caller uses as the base for the
// value offsets in its messages.
int dicom_value_list_class::find_encapsulated_pixel_data(const char* name, uint32_t& start, uint64_t& first_item) {
    if (vr_encoding_ != DICOM_EXPLICIT_VR) {
        norva_log_error() << name << ": VR is implicit : DICOM requires that encapsulated"
                          << " pixel data be sent in explicit VR only" << norva_log_eol;
        return -1;
    }
    uint32_t p = 0;
    dicom_segment_node* node = nullptr;
    if (find_tag(0x7FE0, 0x0010, start, p, node) != 0) {
        norva_log_debug() << name << ": Could not find tag" << norva_log_eol;
        return -1;
    }
    dicom_value_hdr_class h;
    uint32_t next = 0;
    if (h.read(*node->ref, p, next) != 0) {
        norva_log_error() << name << ": Could not read attribute header" << ", offset " << p << norva_log_eol;
        return -1;
    }
    // Some writers keep the OW of the native pixel data on the fragments; the
    // item walks still insist that the content starts with an item.
    const bool ow_fragments = h.get_vr() == DICOM_VR_OW && h.get_length() == DICOM_UNDEFINED_LENGTH;
    if (h.get_vr() != DICOM_VR_OB && h.get_vr() != DICOM_VR_OW_OR_OB && !ow_fragments) {
        norva_log_error() << name << ": Element has wrong VR, " << static_cast<int>(h.get_vr()) << norva_log_eol;
        return -1;
    }
    if (h.get_length() != DICOM_UNDEFINED_LENGTH) {
        norva_log_error() << name << ": Element has explicit length, not encapsulated" << ", length " << h.get_length()
                          << norva_log_eol;
        return -1;
    }
    // next - p is the header size within the segment; added to the global offset of the tag it
    // gives the first byte behind the header, for example 1000 + 12 = 1012.
    first_item = static_cast<uint64_t>(start) + (next - p);
    return 0;
}

// Item 0 is the basic offset table and the fragments count from 1. With k = -1 all fragments are
// joined in a; with k >= 0 item k alone is copied, so k = 0 yields the offset table.
int dicom_value_list_class::get_encapsulated_pixel_data(dicom_char_array_class& a, int32_t k, uint32_t start) {
    static const char name[] = "dicom_value_list_class::get_encapsulated_pixel_data";
    uint64_t g = 0;
    if (find_encapsulated_pixel_data(name, start, g) != 0) return -1;
    for (int64_t i = 0;; ++i) {
        // Reached with i = k + 1 once item k has been copied, so the rest of the stream is not
        // examined.
        if (k != -1 && k < i) return 0;
        dicom_value_class* v = nullptr;
        uint32_t at = 0;
        // g is kept in 64 bits so that adding item lengths cannot wrap; it is checked before being
        // narrowed for locate.
        if (g > UINT32_MAX || locate(static_cast<uint32_t>(g), at, v) != 0) {
            // When joining all fragments, data that stops without a delimiter still succeeds if at
            // least one fragment has been read.
            if (i > 1) {
                norva_log_error() << name << ": No termination tag" << norva_log_eol;
                return 0;
            }
            norva_log_error() << name << ": Could not find value with contents" << norva_log_eol;
            return -1;
        }
        dicom_value_hdr_class ih;
        uint32_t value_at = 0;
        if (ih.read(*v, at, value_at) != 0) {
            norva_log_error() << name << ": Could not read item header" << ", global offset " << g << ", value offset "
                              << (g - start) << norva_log_eol;
            return -1;
        }
        if (dicom_is_sequence_delimitation(ih.get_group(), ih.get_element())) {
            if (i == 0) {
                norva_log_error() << name << ": No basic offset table item" << norva_log_eol;
                return -1;
            }
            if (k == -1) return 0;
            norva_log_error() << name << ": Could not find requested frame" << norva_log_eol;
            return -1;
        }
        if (!dicom_is_item(ih.get_group(), ih.get_element())) {
            norva_log_error() << name << ": Invalid item header in pixel data stream" << ", global offset " << g
                              << ", value offset " << (g - start) << ", (" << hex4(ih.get_group()) << ","
                              << hex4(ih.get_element()) << ")" << norva_log_eol;
            return -1;
        }
        const uint32_t length = ih.get_length();
        if (length == DICOM_UNDEFINED_LENGTH) {
            norva_log_error() << name << ": Undefined length item in pixel data stream" << ", global offset " << g
                              << ", value offset " << (g - start) << norva_log_eol;
            return -1;
        }
        g += value_at - at;
        if (i == k || (k == -1 && i >= 1)) {
            // The contents can start in a later segment than the item header, so they are located
            // again. An empty item is not looked up, since there may be no byte at that offset.
            if (g > UINT32_MAX || (length > 0 && locate(static_cast<uint32_t>(g), at, v) != 0)) {
                norva_log_error() << name << ": Could not find value with a desired frame" << ", global offset " << g
                                  << ", value offset " << (g - start) << norva_log_eol;
                return -1;
            }
            // When joining, the first fragment is written at 0 and later ones at the end: 100 and
            // 50 bytes go to 0 and 100 if a was empty. A single item is appended to what a already
            // holds.
            const uint32_t position = (k == -1 && i == 1) ? 0 : a.length();
            if (length > 0 && v->unpack_array(at, a, length, position) != 0) {
                norva_log_error() << name << ": Could not unpack pixel data" << ", encapsulated fragment " << i
                                  << ", global offset " << g << ", value offset " << (g - start) << norva_log_eol;
                return -1;
            }
            // An empty first fragment skips the unpacking, so old contents of a are cleared here
            // before later fragments are appended.
            if (length == 0 && k == -1 && i == 1) a.resize(0);
        }
        g += length;
    }
}
