/*
 * Decodes and encodes the header in front of each DICOM element: tag, value representation (VR)
 * and length. The value's VR encoding and the tag choose among three layouts: a tag with a 32-bit
 * length, an explicit VR with a 16-bit length, and an explicit VR with two reserved bytes and a
 * 32-bit length. The value reads share decode(), which can also repair a misspelled header in the
 * value itself. Overloads taking a data object first find the value that holds the offset, then
 * hand over to the value versions. On success, next is the offset just past the header, where the
 * element's data begins.
 */
#include "dicom/data/dicom_value_hdr.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_dict.h"
#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_syntax.h"

namespace {
const char k_read[] = "dicom_value_hdr_class::read(dvc,)";
const char k_read_fast[] = "dicom_value_hdr_class::read_fast";
const char k_write[] = "dicom_value_hdr_class::write(dvc,)";
const char k_insert[] = "dicom_value_hdr_class::insert(dvc,)";

// A position past 4 GiB lies in no value.
bool offset_plus(uint32_t o, uint32_t d, uint32_t& out) {
    const uint64_t p = static_cast<uint64_t>(o) + d;
    if (p > UINT32_MAX) return false;
    out = static_cast<uint32_t>(p);
    return true;
}

// Logs and returns -1 in one expression, so each failing step can leave its method with a single
// return.
int could_not(const char* name, const char* what) {
    norva_log_info() << name << ": Could not " << what << norva_log_eol;
    return -1;
}

// The VR code and the two bytes after it. Headers in memory are read in
// place; other values through their byte arrays.
bool unpack_vr_area(dicom_value_class& value, uint32_t at, unsigned char (&area)[4]) {
    if (value.storage_kind() == DICOM_STORAGE_LITERAL) {
        // The cast relies on the rule that only a dicom_literal_class carries the literal storage
        // kind.
        auto& literal = static_cast<dicom_literal_class&>(value);
        if (static_cast<uint64_t>(at) + 4 > literal.length()) return false;
        std::memcpy(area, literal.data() + at, 4);
        return true;
    }
    dicom_char_array_class bytes(4);
    // The size is checked as well as the result, since the copy below takes four bytes.
    if (value.unpack_array(at, bytes, 4, 0) != 0 || bytes.length() != 4) return false;
    std::memcpy(area, bytes.data(), 4);
    return true;
}

// Adds the "WQ" correction without turning an undefined length into a small one.
uint32_t plus_extra(uint32_t length, uint32_t extra) {
    // An undefined length, 0xFFFFFFFF, would wrap to 3 if 4 were added.
    return length > UINT32_MAX - extra ? length : length + extra;
}
}  // namespace

dicom_value_hdr_class::dicom_value_hdr_class() : group_(0), element_(0), vr_(DICOM_VR_UNKNOWN), length_(0) {}

// The read's result is dropped. After a failure the header holds whatever was decoded before it,
// starting from zeros and an unknown VR, so a caller that needs to know must call read itself.
dicom_value_hdr_class::dicom_value_hdr_class(dicom_value_class& value, uint32_t offset) : dicom_value_hdr_class() {
    read(value, offset);
}

dicom_value_hdr_class::dicom_value_hdr_class(dicom_base_data_class& object, uint32_t offset)
    : dicom_value_hdr_class() {
    read(object, offset);
}

// An unknown VR is a request to look it up by tag; a lookup that finds nothing is not reported.
dicom_value_hdr_class::dicom_value_hdr_class(uint16_t group, uint16_t element, uint32_t length, dicom_vr_code vr)
    : group_(group), element_(element), vr_(vr), length_(length) {
    if (vr_ == DICOM_VR_UNKNOWN) lookup_vr();
}

dicom_value_hdr_class::dicom_value_hdr_class(const dicom_tag_class& tag, dicom_vr_code vr)
    : dicom_value_hdr_class(tag.get_group(), tag.get_element(), 0, vr) {}

dicom_value_hdr_class::dicom_value_hdr_class(const dicom_tag_class& tag, uint32_t length, dicom_vr_code vr)
    : dicom_value_hdr_class(tag.get_group(), tag.get_element(), length, vr) {}

// These VRs have the explicit form with reserved bytes and a 32-bit length. The unknown and RET
// kinds belong here because write spells them OB, which uses that form.
bool dicom_value_hdr_class::is_long_vr(dicom_vr_code vr) {
    switch (vr) {
    case DICOM_VR_OB:
    case DICOM_VR_OW:
    case DICOM_VR_SQ:
    case DICOM_VR_UN:
    case DICOM_VR_UT:
    case DICOM_VR_OW_OR_OB:
    case DICOM_VR_UNKNOWN:
    case DICOM_VR_RET:
    case DICOM_VR_UC:
    case DICOM_VR_UR:
    case DICOM_VR_OD:
    case DICOM_VR_OF:
    case DICOM_VR_OL:
    case DICOM_VR_OV:
    case DICOM_VR_SV:
    case DICOM_VR_UV:
        return true;
    default:
        return false;
    }
}

// 12 is tag 4, VR 2, reserved 2 and length 4; 8 is the tag plus four more bytes. insert opens a
// gap of this size, so the result has to match what write lays down.
uint32_t dicom_value_hdr_class::header_length(dicom_value_class& value) const {
    return (value.vr_encoding() == DICOM_EXPLICIT_VR && group_ != DICOM_ITEM_GROUP && is_long_vr(vr_)) ? 12 : 8;
}

// The dictionary is asked first. In odd, private groups the fallback goes by element: (0009,0010)
// lies in the range that names private creators and becomes LO, while (0009,1001) is private data
// and stays unknown yet counts as success. Other tags give -1.
int dicom_value_hdr_class::lookup_vr() {
    dicom_dict_class dict;
    if (dict.get_vr(group_, element_, vr_) == 0) return 0;
    if (group_ & 1) {
        if (element_ >= 0x1000) {
            vr_ = DICOM_VR_UNKNOWN;
            return 0;
        }
        if (element_ >= 0x0010 && element_ <= 0x00FF) {
            vr_ = DICOM_VR_LO;
            return 0;
        }
    }
    return -1;
}

// Returns 0 even when the lookup finds no VR.
int dicom_value_hdr_class::set_vr(dicom_vr_code vr) {
    vr_ = vr;
    if (vr_ == DICOM_VR_UNKNOWN) lookup_vr();
    return 0;
}

// The length is left as it was.
int dicom_value_hdr_class::set(uint16_t group, uint16_t element, dicom_vr_code vr) {
    group_ = group;
    element_ = element;
    return set_vr(vr);
}

int dicom_value_hdr_class::get_tag(dicom_tag_class& tag) const {
    tag.set(group_, element_);
    return 0;
}

int dicom_value_hdr_class::get_tag_and_length(dicom_tag_class& tag, uint32_t& length) const {
    tag.set(group_, element_);
    length = length_;
    return 0;
}

int dicom_value_hdr_class::read(dicom_value_class& value, uint32_t offset, uint32_t& next) {
    return decode(value, offset, next, false);
}

int dicom_value_hdr_class::read(dicom_value_class& value, uint32_t offset) {
    uint32_t next;
    return decode(value, offset, next, false);
}

// Fast reading skips the dictionary lookup for implicit VR, so vr_ keeps its earlier setting
// there, and it does not log nonzero reserved bytes. The tag, length and next come out the same.
int dicom_value_hdr_class::read_fast(dicom_value_class& value, uint32_t offset, uint32_t& next) {
    return decode(value, offset, next, true);
}

// Fields are filled in as they are decoded, so a failure can leave a mix of new and old ones, and
// next counts only when the result is 0. Reading may also write: the WQ repair below changes the
// value.
int dicom_value_hdr_class::decode(dicom_value_class& value, uint32_t o, uint32_t& next, bool fast) {
    const char* name = fast ? k_read_fast : k_read;
    uint32_t o2, o4, o6, o8;
    if (!offset_plus(o, 2, o2) || value.unpack_short(o, group_) != 0) return could_not(name, "unpack group");
    if (value.unpack_short(o2, element_) != 0) return could_not(name, "unpack element");
    if (!offset_plus(o, 4, o4) || !offset_plus(o, 6, o6) || !offset_plus(o, 8, o8))
        return could_not(name, "unpack length (2)");

    // Starts from the layout without a VR, a 32-bit length at o + 4; the explicit branch changes
    // it where needed.
    bool long_form = true;
    uint32_t length_at = o4;
    uint32_t extra = 0;
    // Item and delimiter tags carry no VR field, even in explicit encoding, so this test comes
    // before the encoding is considered.
    if (group_ == DICOM_ITEM_GROUP) {
        vr_ = DICOM_VR_SQ;
        next = o8;
    } else if (value.vr_encoding() == DICOM_IMPLICIT_VR) {
        if (!fast) lookup_vr();
        next = o8;
    } else {
        unsigned char area[4];
        if (!unpack_vr_area(value, o4, area)) return could_not(name, "unpack VR area");
        char code[3] = {static_cast<char>(area[0]), static_cast<char>(area[1]), 0};
        if (code[0] == 'W' && code[1] == 'Q') {
            // A writer that spelled SQ as WQ also left the length 4 short;
            // mend the element where it lies so later reads see it whole.
            code[0] = 'S';
            extra = 4;
            uint32_t stored;
            // The repair takes two writes, the code and then the length. If the second fails, the
            // W is put back, so that a later read still recognises the header and adds the 4 bytes
            // again.
            if (value.unpack_long(o8, stored) == 0) {
                dicom_char_array_class patch(4);
                patch.assign_at(area, 4, 0);
                patch[0] = 'S';
                if (value.pack_array(o4, patch, 4) != 0) {
                    norva_log_info() << name << ": Unable to patch object" << norva_log_eol;
                } else if (value.pack_long(o8, plus_extra(stored, 4)) != 0) {
                    patch[0] = 'W';
                    value.pack_array(o4, patch, 4);
                    norva_log_info() << name << ": Unable to patch object's length field for WQ" << norva_log_eol;
                } else {
                    norva_log_info() << name << ": Patched object for WQ" << norva_log_eol;
                    // The stored length now includes the 4 bytes and is read again below. A stored
                    // 20 has become 24, and adding extra once more would give 28; without the
                    // repair, 20 plus extra gives the same 24.
                    extra = 0;
                }
            }
        }
        if (dicom_get_vr(code, vr_) != 0) {
            norva_log_info() << name << ": Could not " << "convert encoded to enumerated type"
                             << ", attempting to look it up in the dictionary" << norva_log_eol;
            lookup_vr();
        }
        // For an unresolved or RET code, the two bytes after the VR decide the layout. Zeros are
        // taken as reserved bytes, with the length at o + 8; anything else is taken as a 16-bit
        // length, so 00 0A in big endian means 10 bytes of data starting at o + 8. Other long VRs
        // keep the long form whatever these bytes hold.
        const bool reserved_zero = area[2] == 0 && area[3] == 0;
        if (!is_long_vr(vr_)) {
            long_form = false;
        } else if (!reserved_zero && (vr_ == DICOM_VR_UNKNOWN || vr_ == DICOM_VR_RET)) {
            long_form = false;
        } else if (!reserved_zero && !fast) {
            norva_log_info() << name << ": Reserved length bytes not set to 0" << " at offset " << o6
                             << norva_log_eol;
        }
        if (long_form) {
            length_at = o8;
            if (!offset_plus(o, 12, next)) return could_not(name, "unpack length (2)");
        } else {
            next = o8;
        }
    }

    if (long_form) {
        uint32_t length;
        if (value.unpack_long(length_at, length) != 0)
            return could_not(name, fast ? "unpack length" : "unpack length (2)");
        length_ = plus_extra(length, extra);
    } else {
        // The 16-bit length is widened before it is stored, so length_ is 32 bits in each layout.
        uint16_t length;
        if (value.unpack_short(o6, length) != 0) return could_not(name, "unpack short length");
        length_ = plus_extra(length, extra);
    }
    return 0;
}

// Packs over the bytes at o without shifting what follows; insert is the one that makes room. A
// failure part way leaves the fields already packed in place.
int dicom_value_hdr_class::write(dicom_value_class& value, uint32_t o, uint32_t& next) {
    uint32_t o2, o4, o6, o8, o12;
    if (!offset_plus(o, 2, o2) || value.pack_short(o, group_) != 0) return could_not(k_write, "pack group");
    if (value.pack_short(o2, element_) != 0) return could_not(k_write, "pack element");
    if (!offset_plus(o, 4, o4) || !offset_plus(o, 6, o6) || !offset_plus(o, 8, o8))
        return could_not(k_write, "pack length");

    if (group_ == DICOM_ITEM_GROUP) {
        if (value.pack_long(o4, length_) != 0) return could_not(k_write, "pack item type length");
        next = o8;
        return 0;
    }
    if (value.vr_encoding() == DICOM_IMPLICIT_VR) {
        if (value.pack_long(o4, length_) != 0) return could_not(k_write, "pack length");
        next = o8;
        return 0;
    }

    norva_string_class code;
    // The two-way and unknown kinds need one concrete code. Each choice has the same length form
    // that is_long_vr gives for the kind, so the test on vr_ further down agrees with the code
    // written here.
    switch (vr_) {
    case DICOM_VR_US_OR_SS: code = "US"; break;
    case DICOM_VR_OW_OR_OB: code = "OW"; break;
    case DICOM_VR_UNKNOWN:
    case DICOM_VR_RET: code = "OB"; break;
    default:
        if (dicom_get_vr_name(vr_, code) != 0) return could_not(k_write, "get string code for VR");
        break;
    }
    // pack_string writes just the characters it is given, so any other length would leave a gap
    // before the next field or run into it.
    if (code.length() != 2) {
        norva_log_error() << k_write << ": VR does not have a two character DICOM code." << norva_log_eol;
        return -1;
    }
    if (value.pack_string(o4, code.text()) != 0) return could_not(k_write, "pack VR code");

    if (is_long_vr(vr_)) {
        // The zeros matter when reading back: decode takes them as the sign of the long form if it
        // cannot resolve the code.
        if (value.pack_short(o6, 0) != 0) return could_not(k_write, "pack reserved padding");
        if (!offset_plus(o, 12, o12) || value.pack_long(o8, length_) != 0) return could_not(k_write, "pack long length");
        next = o12;
        return 0;
    }
    // 65535 still fits and 65536 does not. An undefined length, 0xFFFFFFFF, is refused here too,
    // so it can only be written in a layout with a 32-bit length.
    if (length_ > 0xFFFF) {
        norva_log_error() << k_write << ": Length of item does not fit in 16 bits"
                          << " as required by this representation" << norva_log_eol;
        return -1;
    }
    if (value.pack_short(o6, static_cast<uint16_t>(length_)) != 0) return could_not(k_write, "pack short length");
    next = o8;
    return 0;
}

int dicom_value_hdr_class::write(dicom_value_class& value, uint32_t offset) {
    uint32_t next;
    return write(value, offset, next);
}

// Later bytes are moved up first, then the header fills the gap: an 8-byte header at 100 moves the
// old byte 100 to 108, and next is 108. If the write fails, the gap stays in the value.
int dicom_value_hdr_class::insert(dicom_value_class& value, uint32_t offset, uint32_t& next) {
    if (value.expand(offset, header_length(value)) != 0) return could_not(k_insert, "expand object to hold header");
    if (write(value, offset, next) != 0) return could_not(k_insert, "write header into value");
    return 0;
}

int dicom_value_hdr_class::insert(dicom_value_class& value, uint32_t offset) {
    uint32_t next;
    return insert(value, offset, next);
}

namespace {
// The value holding a data object's offset, and the offset inside it.
int find_in_object(dicom_base_data_class& object, uint32_t offset, const char* name, dicom_value_class*& value,
                   uint32_t& at) {
    // Works on a copy, so the caller's offset is still intact when next is computed from it.
    uint32_t position = offset;
    dicom_value_list_class* list = object.get_list(position);
    if (!list || list->locate(position, at, value) != 0) return could_not(name, "find object location");
    return 0;
}
}  // namespace

// The whole header is read from the one value found, not gathered across neighbouring values.
int dicom_value_hdr_class::read(dicom_base_data_class& object, uint32_t offset, uint32_t& next) {
    static const char name[] = "dicom_value_hdr_class::read(dbdc,)";
    dicom_value_class* value = nullptr;
    uint32_t at = 0;
    if (find_in_object(object, offset, name, value, at) != 0) return -1;
    uint32_t value_next = 0;
    if (read(*value, at, value_next) != 0) return could_not(name, "read header from value");
    // value_next counts within the value, so the header's size is taken from it and added to the
    // object offset: offset 1000 found at 40 with value_next 52 gives 1012.
    next = value_next - at + offset;
    return 0;
}

int dicom_value_hdr_class::read(dicom_base_data_class& object, uint32_t offset) {
    uint32_t next;
    return read(object, offset, next);
}

int dicom_value_hdr_class::write(dicom_base_data_class& object, uint32_t offset, uint32_t& next) {
    static const char name[] = "dicom_value_hdr_class::write";
    dicom_value_class* value = nullptr;
    uint32_t at = 0;
    if (find_in_object(object, offset, name, value, at) != 0) return -1;
    uint32_t value_next = 0;
    if (write(*value, at, value_next) != 0) return could_not(name, "write header to value");
    // The same conversion as in read: the bytes written in the value are added to the object
    // offset.
    next = value_next - at + offset;
    return 0;
}

int dicom_value_hdr_class::write(dicom_base_data_class& object, uint32_t offset) {
    uint32_t next;
    return write(object, offset, next);
}
