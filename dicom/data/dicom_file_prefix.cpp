/*
 * Builds, reads and writes what stands before a DICOM data set. The constructors fill the meta
 * group from a data set or from given texts; read tells the standard from the old form by where
 * the DICM mark stands, then walks the group 0002 elements through a file reference value and
 * stores them in meta_group; write sends the mark and those elements out again. The prefix style
 * ties these together: read and set_preamble set it, and write sends the preamble only in the
 * standard form. Reading also relies on the position of the shared file, which each unpack call
 * moves.
 */
#include "dicom/data/dicom_file_prefix.h"

#include <cstdio>
#include <cstring>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_hdr.h"

// A const object at namespace scope has internal linkage unless it was declared extern before. The
// header included above does that, so these three can be linked from elsewhere.
const char DICOM_IMPLEMENTATION_CLASS_UID[] = "1.2.124.806417.1.1";
const char DICOM_IMPLEMENTATION_VERSION_NAME[] = "NORVA22JAN97";
const char DICOM_SOURCE_AE_TITLE[] = "DUREZ30";

namespace {
const char k_read[] = "dicom_file_prefix_class::read";
const char k_write[] = "dicom_file_prefix_class::write";
// The array holds five bytes with its NUL; comparisons and writes use just the first four.
const char k_dicm[] = "DICM";

const char* hex4(unsigned v) { return norva_itoa_hex4(v); }
}  // namespace

// preamble_() zeroes all 128 bytes, so a prefix whose preamble was not set or read is written with
// a blank one.
dicom_file_prefix_class::dicom_file_prefix_class()
    : meta_group(DICOM_LITTLE_ENDIAN, DICOM_EXPLICIT_VR), preamble_(), prefix_style_(DICOM_PREFIX_STANDARD) {}

// Delegating first puts the meta group in explicit VR little endian before an element is added. A
// UID missing from the data set, or a null transfer syntax, is replaced by an empty text, so the
// element is still set.
dicom_file_prefix_class::dicom_file_prefix_class(dicom_base_data_class& data, const char* transfer_syntax_uid)
    : dicom_file_prefix_class() {
    norva_string_class sop_class, sop_instance;
    if (data.get_string(DICOM_tag_sop_class_uid, sop_class) != 0) sop_class = "";
    if (data.get_string(DICOM_tag_sop_instance_uid, sop_instance) != 0) sop_instance = "";
    add_version();
    meta_group.set_uid(DICOM_tag_file_sop_class_uid, sop_class);
    meta_group.set_uid(DICOM_tag_file_sop_instance_uid, sop_instance);
    meta_group.set_uid(DICOM_tag_file_transfer_syntax_uid, transfer_syntax_uid ? transfer_syntax_uid : "");
    meta_group.set_uid(DICOM_tag_file_implementation_class_uid, DICOM_IMPLEMENTATION_CLASS_UID);
    meta_group.set_string(DICOM_tag_file_implementation_version_name, DICOM_IMPLEMENTATION_VERSION_NAME);
    meta_group.set_string(DICOM_tag_file_source_application_entity_title, DICOM_SOURCE_AE_TITLE);
}

// The texts are passed on as given. The identity constants above are not used here: the caller
// supplies its own class UID, version name and AE title.
dicom_file_prefix_class::dicom_file_prefix_class(const char* sop_class_uid, const char* sop_instance_uid,
                                                 const char* transfer_syntax_uid,
                                                 const char* implementation_class_uid,
                                                 const char* implementation_version_name,
                                                 const char* source_ae_title)
    : dicom_file_prefix_class() {
    add_version();
    meta_group.set_uid(DICOM_tag_file_sop_class_uid, sop_class_uid);
    meta_group.set_uid(DICOM_tag_file_sop_instance_uid, sop_instance_uid);
    meta_group.set_uid(DICOM_tag_file_transfer_syntax_uid, transfer_syntax_uid);
    meta_group.set_uid(DICOM_tag_file_implementation_class_uid, implementation_class_uid);
    meta_group.set_string(DICOM_tag_file_implementation_version_name, implementation_version_name);
    meta_group.set_string(DICOM_tag_file_source_application_entity_title, source_ae_title);
}

dicom_file_prefix_class::~dicom_file_prefix_class() = default;

// The version is a byte array, not a number, so no byte order applies to it: 00 stands first in
// the file, then 01.
void dicom_file_prefix_class::add_version() {
    dicom_char_array_class version(2);
    version[0] = 0x00;
    version[1] = 0x01;
    meta_group.set_char_array(DICOM_tag_file_meta_information_version, version);
}

// Tries the two forms in turn from the current position, which is kept in start so that each -1
// return can go back to it. After the mark is found, failures return -2 and leave the file where
// the last access put it. preamble_ is overwritten even when no prefix is found.
int dicom_file_prefix_class::read(norva_file_class& file) {
    const int64_t start = file.lseek(0, SEEK_CUR);
    // These four bytes are either the old form's mark or the start of a preamble, so they are read
    // straight into preamble_ and the remaining 124 follow them later.
    if (file.read(preamble_, 4) != 4) {
        norva_log_error() << k_read << ": Could not read first four bytes of file." << norva_log_eol;
        file.lseek(start, SEEK_SET);
        return -1;
    }
    if (std::memcmp(preamble_, k_dicm, 4) == 0) {
        norva_log_info() << k_read << ": DICM prefix before preamble" << ", assuming old style prefix" << norva_log_eol;
        prefix_style_ = DICOM_PREFIX_OLD_STYLE;
    } else {
        // 132 is the 128-byte preamble plus the four bytes of the mark; a file ending exactly
        // there still passes.
        if (file.get_size() < start + 132) {
            norva_log_debug() << k_read << ": File is not big enough to have a preamble" << norva_log_eol;
            file.lseek(start, SEEK_SET);
            return -1;
        }
        if (file.read(preamble_ + 4, 124) != 124) {
            norva_log_info() << k_read << ": Could not read possible preamble" << norva_log_eol;
            file.lseek(start, SEEK_SET);
            return -1;
        }
        char magic[4];
        if (file.read(magic, 4) != 4) {
            norva_log_info() << k_read << ": Error reading file past the end of possible preamble." << norva_log_eol;
            file.lseek(start, SEEK_SET);
            return -1;
        }
        if (std::memcmp(magic, k_dicm, 4) != 0) {
            norva_log_info() << k_read << ": No DICM sequence before or after preamble." << norva_log_eol;
            file.lseek(start, SEEK_SET);
            return -1;
        }
        norva_log_debug() << k_read << ": DICM sequence after preamble" << ", assuming new style prefix"
                          << norva_log_eol;
        prefix_style_ = DICOM_PREFIX_STANDARD;
    }

    const bool standard = prefix_style_ == DICOM_PREFIX_STANDARD;
    meta_group.reset_at_file_offset(standard ? 132 : 0);
    // The value begins at the file's current position, just behind the mark, so offset 0 is the
    // first meta element in both forms.
    dicom_file_ref_class v(&file, DICOM_LITTLE_ENDIAN, DICOM_LITTLE_ENDIAN,
                           standard ? DICOM_EXPLICIT_VR : DICOM_IMPLICIT_VR);
    const uint64_t available = v.length();
    // Kept in 64 bits so that adding a header and a length near 4294967295 cannot wrap round and
    // slip under the size of the file.
    uint64_t s = 0;
    uint16_t group = 0;
    // A file that ends right after the mark still counts as having a prefix.
    if (v.unpack_short(0, group) != 0) {
        norva_log_info() << k_read << ": could not retreive next group number" << norva_log_eol;
        return 0;
    }
    // Starting at -1 lets element 0x0000 through the order test. An equal element passes too; only
    // a smaller one ends the meta group.
    int32_t previous = -1;
    // On entry to each round the group at offset s has been read already, by the call above the
    // loop or by the one at its end.
    while (group == 2) {
        const uint32_t at = static_cast<uint32_t>(s);
        uint16_t element = 0;
        if (v.unpack_short(at + 2, element) != 0) {
            norva_log_error() << k_read << ": Could not find element for a group 2 item" << norva_log_eol;
            return -2;
        }
        if (element < previous) {
            norva_log_error() << k_read << ": Group 2 element but not ascending, treating as part of file body"
                              << norva_log_eol;
            // The last two unpack calls left the file four bytes on, behind group and element.
            // Stepping back over both makes this element the first of the data set.
            file.lseek(-4, SEEK_CUR);
            return 0;
        }
        previous = element;
        // Eight bytes cover the tag and a 32-bit length in implicit VR, or the tag, two VR letters
        // and a 16-bit length in explicit VR. The long explicit form has two reserved bytes and a
        // 32-bit length after the letters, which makes 12.
        uint32_t header = 8;
        uint32_t length = 0;
        char vr[3] = {0, 0, 0};
        if (standard) {
            uint8_t c0 = 0, c1 = 0;
            if (v.unpack_char(at + 4, c0) != 0 || v.unpack_char(at + 5, c1) != 0) {
                norva_log_error() << k_read << ": Could not find vr for a group 2 item" << norva_log_eol;
                return -2;
            }
            vr[0] = static_cast<char>(c0);
            vr[1] = static_cast<char>(c1);
            if ((vr[0] == 'S' && vr[1] == 'Q') || (vr[0] == 'O' && vr[1] == 'B')) {
                if (v.unpack_long(at + 8, length) != 0) {
                    norva_log_error() << k_read << ": Could not find long length for a group 2 item" << norva_log_eol;
                    return -2;
                }
                header = 12;
            } else {
                uint16_t short_length = 0;
                if (v.unpack_short(at + 6, short_length) != 0) {
                    norva_log_error() << k_read << ": Could not find short length for a group 2 item"
                                      << norva_log_eol;
                    return -2;
                }
                length = short_length;
            }
        } else if (v.unpack_long(at + 4, length) != 0) {
            norva_log_error() << k_read << ": Could not find length for a group 2 item" << norva_log_eol;
            return -2;
        }
        // Nothing is allocated for a length the file cannot hold.
        if (s + header + length > available) {
            norva_log_error() << k_read << ": Length " << length << " of (0002," << hex4(element)
                              << ") runs past the end of the file" << norva_log_eol;
            return -2;
        }
        // The value follows its header: an element at offset 20 with a header of 8 has its value
        // at 28.
        const uint32_t value = at + header;
        const dicom_string_tag_class text_tag(2, element);
        if (standard) {
            const std::string code(vr, 2);
            if (code == "AE" || code == "AS" || code == "CS" || code == "DA" || code == "DS" || code == "DT" ||
                code == "IS" || code == "LO" || code == "LT" || code == "PN" || code == "SH" || code == "ST" ||
                code == "TM" || code == "UT" || code == "UI") {
                norva_string_class t;
                // An empty value skips the read and is stored as an empty text, so the element
                // itself is kept.
                if (length > 0 && v.unpack_string(value, t, length) != 0) return -2;
                if (code == "UI")
                    meta_group.set_uid(text_tag, t);
                else
                    meta_group.set_string(text_tag, t);
            } else if (code == "OB" || code == "UN") {
                dicom_char_array_class a;
                if (v.unpack_array(value, a, length, 0) != 0) return -2;
                meta_group.set_char_array(text_tag, a);
            } else if (code == "SL" || code == "UL") {
                const dicom_integer_tag_class tag(2, element);
                // Four bytes are one number; other lengths become an array. unpack_array takes its
                // count in bytes, and dividing and multiplying by 4 drops an incomplete tail: 10
                // bytes give 8, two numbers.
                if (length == 4) {
                    uint32_t n = 0;
                    if (v.unpack_long(value, n) != 0) return -2;
                    if (code == "SL")
                        meta_group.set_long(tag, static_cast<int32_t>(n));
                    else
                        meta_group.set_long(tag, n);
                } else {
                    dicom_long_array_class a;
                    if (v.unpack_array(value, a, length / 4 * 4) != 0) return -2;
                    meta_group.set_long_array(tag, a);
                }
            } else if (code == "SS" || code == "US" || code == "AT") {
                const dicom_integer_tag_class tag(2, element);
                // An attribute tag is a pair of 16-bit numbers, so two bytes cannot hold one. The
                // element is logged and left out, and the walk goes on behind it.
                if (length == 2 && code == "AT") {
                    norva_log_error() << k_read << ": AT with length 2" << norva_log_eol;
                } else if (length == 2) {
                    uint16_t n = 0;
                    if (v.unpack_short(value, n) != 0) return -2;
                    if (code == "SS")
                        meta_group.set_short(tag, static_cast<int16_t>(n));
                    else
                        meta_group.set_short(tag, n);
                } else {
                    dicom_short_array_class a;
                    if (v.unpack_array(value, a, length / 2 * 2) != 0) return -2;
                    meta_group.set_short_array(tag, a);
                }
            } else {
                // The value is not stored, but its length is known, so the loop steps over it and
                // continues.
                norva_log_error() << k_read << ": Unhandled value type in header, VR is " << vr << norva_log_eol;
            }
        } else {
            // Implicit VR carries no type in the file, so the element number chooses it. Unlisted
            // elements are stepped over, among them the group length 0x0000, which write works out
            // anew.
            switch (element) {
            case 0x0001: {
                uint16_t n = 0;
                if (v.unpack_short(value, n) != 0) return -2;
                dicom_char_array_class a(2);
                // The number was read as little endian, so its low byte is the first in the file:
                // bytes 00 01 arrive as 0x0100 and are stored as 00 01 again.
                a[0] = static_cast<unsigned char>(n & 0xFF);
                a[1] = static_cast<unsigned char>(n >> 8);
                meta_group.set_char_array(text_tag, a);
                break;
            }
            case 0x0002:
            case 0x0003:
            case 0x0010:
            case 0x0012:
            case 0x0100:
            case 0x0013:
            case 0x0016: {
                norva_string_class t;
                if (length > 0 && v.unpack_string(value, t, length) != 0) return -2;
                if (element == 0x0013 || element == 0x0016)
                    meta_group.set_string(text_tag, t);
                else
                    meta_group.set_uid(text_tag, t);
                break;
            }
            default:
                break;
            }
        }
        s += static_cast<uint64_t>(header) + length;
        // The limit keeps both bytes of the next group number within 32-bit offsets. Running out
        // of file here is a normal end: the meta group was whole and no data set follows.
        if (s > UINT32_MAX - 2 || v.unpack_short(static_cast<uint32_t>(s), group) != 0) {
            norva_log_info() << k_read << ": could not retreive next group number" << norva_log_eol;
            return 0;
        }
    }
    // The group number that ended the loop belongs to the data set, so its two bytes are given
    // back.
    file.lseek(-2, SEEK_CUR);
    return 0;
}

int dicom_file_prefix_class::write(norva_io_class& out) {
    uint32_t length = meta_group.get_length();
    if (prefix_style_ == DICOM_PREFIX_STANDARD && out.write(preamble_, 128) != 128) {
        norva_log_error() << k_write << ": Could not write file preamble" << norva_log_eol;
        return -1;
    }
    if (out.write(k_dicm, 4) != 4) {
        norva_log_error() << k_write << ": Could not write DICM prefix." << norva_log_eol;
        return -1;
    }
    // Storing a zero first makes sure the group length element exists and is counted. That element
    // takes 12 bytes in either VR form and does not count itself: with 100 bytes of other elements
    // the total is 112 and 100 is stored. An empty meta group gets no length element.
    if (length != 0) {
        if (meta_group.set_long(DICOM_tag_file_group_length, static_cast<uint32_t>(0)) != 0) return -1;
        length = meta_group.get_length();
        if (meta_group.set_long(DICOM_tag_file_group_length, length - 12) != 0) return -1;
    }
    // Checks the group of each element before the first of them is written. The preamble and the
    // mark are already out by then.
    uint32_t position = 0;
    while (position < length) {
        dicom_element_cursor_class cursor;
        if (meta_group.get_element_header(cursor, position) != 0) return -1;
        if (cursor.get_tag().get_group() != 2) {
            // A meta group with strangers in it is not written at all, and
            // the caller learns that the file is incomplete.
            norva_log_debug() << k_write << ": Trying to write elements that are not from group 2." << norva_log_eol;
            return -1;
        }
        const uint32_t element = meta_group.get_element_length(position);
        // A zero length would leave position where it is and the loop would not end.
        if (element == 0) return -1;
        position += element;
    }
    return meta_group.write(out, 16384);
}

int dicom_file_prefix_class::set_preamble(const void* bytes, int32_t length) {
    // Tested before bytes, so a null pointer is accepted with length 0. The old preamble bytes
    // stay in memory but are not written in this style.
    if (length == 0) {
        if (prefix_style_ == DICOM_PREFIX_STANDARD) meta_group.set_transfer_vr(DICOM_IMPLICIT_VR, DICOM_LITTLE_ENDIAN);
        prefix_style_ = DICOM_PREFIX_OLD_STYLE;
        return 0;
    }
    if (length < 0 || length > 128 || !bytes) return -1;
    // The meta group is re-encoded only when the style really changes, since the two styles differ
    // in VR form.
    if (prefix_style_ != DICOM_PREFIX_STANDARD) meta_group.set_transfer_vr(DICOM_EXPLICIT_VR, DICOM_LITTLE_ENDIAN);
    prefix_style_ = DICOM_PREFIX_STANDARD;
    std::memcpy(preamble_, bytes, static_cast<size_t>(length));
    // Five given bytes leave 123 zeros, so nothing of an earlier, longer preamble remains.
    std::memset(preamble_ + length, 0, static_cast<size_t>(128 - length));
    return 0;
}
