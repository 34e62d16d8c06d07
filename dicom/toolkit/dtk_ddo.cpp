/*
 * Couples a DICOM data object with the identity texts of its file: SOP class and instance,
 * transfer syntax, implementation and source title. Reading takes these texts from the file prefix
 * first, because the transfer syntax sets the encoding in which the data set is then parsed;
 * writing builds a new prefix from the same texts and puts the data set behind it. Typed getters
 * and setters, private blocks, sequences and items work on that data object through 32-bit tags.
 * The iterator walks its elements by byte offset, with a stack of levels for nested sequences and
 * items, and over() has to stand on an element before descend() can enter it.
 */
#include "dicom/toolkit/dtk_ddo.h"

#include <cstring>
#include <unordered_map>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_value_hdr.h"

namespace {

// The array size is taken from the argument, so a field cannot be passed with a wrong length.
// Longer text is cut without notice: a char[4] given "ABCDE" holds "ABC". Null empties the field,
// and strncpy fills the rest with zeros, so nothing of an older, longer text remains. The last
// byte is set by hand because strncpy writes no terminator when the text fills the space.
template <size_t N>
void copy_field(char (&field)[N], const char* text) {
    std::strncpy(field, text ? text : "", N - 1);
    field[N - 1] = 0;
}

// The upper 16 bits are the group and the lower 16 the element: 0x00080016 gives group 0x0008,
// element 0x0016.
dicom_string_tag_class string_tag(uint32_t tag) { return dicom_string_tag_class(tag >> 16, tag & 0xFFFF); }
dicom_integer_tag_class integer_tag(uint32_t tag) { return dicom_integer_tag_class(tag >> 16, tag & 0xFFFF); }
dicom_binary_tag_class binary_tag(uint32_t tag) { return dicom_binary_tag_class(tag >> 16, tag & 0xFFFF); }

// Folds every non-zero result into one code, so a caller cannot tell an absent element from
// another failure.
int status(int result) { return result == 0 ? DTK_OK : DTK_ATTRIBUTE_FAILED; }

norva_string_class quoted(const char* path) {
    norva_string_class s("\"");
    s += path ? path : "";
    s += "\"";
    return s;
}

}  // namespace

// ------------------------------------------------------------------ construction

dtk_ddo_class::dtk_ddo_class()
    : preamble_(),
      data_(new dicom_data_class(DICOM_LITTLE_ENDIAN, DICOM_IMPLICIT_VR)),
      owns_data_(1),
      sop_class_uid_(),
      sop_instance_uid_(),
      transfer_syntax_uid_(),
      implementation_class_uid_(),
      implementation_version_name_(),
      source_ae_title_() {
    // These defaults agree with the data object created above, which is implicit VR, little
    // endian. If one is changed the other has to follow, as read_prefix() falls back on this text
    // when a file names no syntax.
    copy_field(transfer_syntax_uid_, DICOM_TS_IMPLICIT_LITTLE_ENDIAN);
    copy_field(implementation_class_uid_, DICOM_IMPLEMENTATION_CLASS_UID);
    copy_field(implementation_version_name_, DICOM_IMPLEMENTATION_VERSION_NAME);
}

dtk_ddo_class::dtk_ddo_class(dicom_data_class* data, const char* transfer_syntax_uid, int32_t owns_data)
    : dtk_ddo_class() {
    // The delegated constructor has already made a data object of its own, which has to go before
    // the caller's pointer takes its place. A null pointer is accepted: the UIDs then stay empty
    // and only the transfer syntax text is stored.
    delete data_;
    data_ = data;
    owns_data_ = owns_data;
    norva_string_class s;
    // The UIDs come from the data set's own SOP elements here, whereas set_data_object() looks for
    // the file meta elements.
    if (data_ && data_->get_string(DICOM_tag_sop_class_uid, s) == 0) copy_field(sop_class_uid_, s.text());
    if (data_ && data_->get_string(DICOM_tag_sop_instance_uid, s) == 0) copy_field(sop_instance_uid_, s.text());
    set_transfer_syntax_uid(transfer_syntax_uid);
}

dtk_ddo_class::~dtk_ddo_class() {
    // Only the value 1 means ownership; with any other value the data object is left to its owner.
    // dtk_item_class relies on this by setting 0.
    if (owns_data_ == 1) delete data_;
    data_ = nullptr;
    // The data object's values may lie in the file: it goes first.
    open_file_.reset();
}

// These setters change the texts that go into the file prefix, not the elements of the data set.
// The SOP class also decides which fallback VR table the iterator uses.
void dtk_ddo_class::set_sop_class_uid(const char* uid) { copy_field(sop_class_uid_, uid); }
void dtk_ddo_class::set_sop_instance_uid(const char* uid) { copy_field(sop_instance_uid_, uid); }
void dtk_ddo_class::set_implementation_class_uid(const char* uid) { copy_field(implementation_class_uid_, uid); }
void dtk_ddo_class::set_implementation_version_name(const char* name) {
    copy_field(implementation_version_name_, name);
}
void dtk_ddo_class::set_source_ae_title(const char* title) { copy_field(source_ae_title_, title); }

int dtk_ddo_class::set_transfer_syntax_uid(const char* uid) {
    // The text is stored even without a data object, so -1 means that no encoding was switched,
    // not that the UID was dropped.
    copy_field(transfer_syntax_uid_, uid);
    if (!data_) return -1;
    return data_->set_transfer_vr(dicom_vr_type_of_transfer_syntax(transfer_syntax_uid_),
                                  dicom_byte_order_of_transfer_syntax(transfer_syntax_uid_));
}

void dtk_ddo_class::set_data_object(dicom_data_class* data, int32_t owns_data) {
    // Handing in the pointer already held must not delete it; such a call only changes who owns
    // it. A different pointer replaces the old object, which is deleted first if it was owned.
    if (owns_data_ == 1 && data_ != data) delete data_;
    data_ = data;
    owns_data_ = owns_data;
    norva_string_class s;
    // An absent or empty element leaves the UID that was set before.
    if (data_ && data_->get_string(DICOM_tag_file_sop_class_uid, s) == 0 && !s.empty())
        copy_field(sop_class_uid_, s.text());
    if (data_ && data_->get_string(DICOM_tag_file_sop_instance_uid, s) == 0 && !s.empty())
        copy_field(sop_instance_uid_, s.text());
}

// ------------------------------------------------------------------ files

// Steps shared by read and read_smart: the prefix and the header fields.
// 0 to go on with the data set, or a result to return.
int dtk_ddo_class::read_prefix(norva_file_class& file, const char* name, const char* path) {
    // Needs a data object: data_ is used below without a test, and both callers check it first.
    // The name argument is that of the caller, so the log shows which way of reading failed.
    dicom_file_prefix_class prefix;
    const int found = prefix.read(file);
    // Only -2 ends the read. Any other non-zero result is taken as a file without a prefix, and
    // the data set is then parsed in the transfer syntax this object already holds.
    if (found == -2) {
        norva_log_error() << name << ": reading of prefix failed for " << quoted(path) << norva_log_eol;
        return DTK_FAILED;
    }
    if (found != 0) {
        norva_log_error() << name << ": reading of prefix failed for " << quoted(path)
                          << ", ignoring and assuming file is little endian implicit" << norva_log_eol;
    } else {
        norva_string_class s;
        dicom_base_data_class& m = prefix.meta_group;
        // Each text is replaced only by a non-empty value, so what the prefix leaves out keeps its
        // former content.
        if (m.get_string(DICOM_tag_file_sop_class_uid, s) == 0 && !s.empty()) copy_field(sop_class_uid_, s.text());
        if (m.get_string(DICOM_tag_file_sop_instance_uid, s) == 0 && !s.empty())
            copy_field(sop_instance_uid_, s.text());
        if (m.get_string(DICOM_tag_file_transfer_syntax_uid, s) == 0 && !s.empty()) set_transfer_syntax_uid(s.text());
        if (m.get_string(DICOM_tag_file_implementation_class_uid, s) == 0 && !s.empty())
            copy_field(implementation_class_uid_, s.text());
        if (m.get_string(DICOM_tag_file_implementation_version_name, s) == 0 && !s.empty())
            copy_field(implementation_version_name_, s.text());
        if (m.get_string(DICOM_tag_file_source_application_entity_title, s) == 0 && !s.empty())
            copy_field(source_ae_title_, s.text());
    }
    // Its data set is one deflate stream: parsed as elements it would be garbage.
    if (std::strcmp(transfer_syntax_uid_, DICOM_TS_DEFLATED_EXPLICIT_LITTLE_ENDIAN) == 0) {
        norva_log_error() << name << ": the deflated transfer syntax " << transfer_syntax_uid_
                          << " cannot be read, refusing " << quoted(path) << norva_log_eol;
        return DTK_FAILED;
    }
    // Applied again although set_transfer_syntax_uid() may just have done it: the result was not
    // looked at there, and a file without a prefix never got that far. The encoding must be
    // settled before the first element is parsed, or VRs and lengths would be misread.
    if (data_->set_transfer_vr(dicom_vr_type_of_transfer_syntax(transfer_syntax_uid_),
                               dicom_byte_order_of_transfer_syntax(transfer_syntax_uid_)) != 0) {
        norva_log_error() << name << ": modifying ddo to correct transfer syntax failed for " << quoted(path)
                          << norva_log_eol;
        return DTK_FAILED;
    }
    return DTK_OK;
}

int dtk_ddo_class::read(const char* path) {
    static const char name[] = "dtk_ddo_class::read";
    // This file object ends with the call, unlike open_file_ in read_smart(), so no value may
    // depend on it afterwards.
    norva_file_class file;
    if (file.open(path, port::crt_o_rdonly, 0666) != 0) {
        norva_log_error() << name << ": failed to open " << quoted(path) << " for reading" << norva_log_eol;
        return DTK_FILE_OPEN_FAILED;
    }
    // Tested after the open, so a path that cannot be opened is reported as such even when there
    // is no data object.
    if (!data_) return DTK_FAILED;
    const int r = read_prefix(file, name, path);
    if (r != DTK_OK) return r;
    // The data set is loaded whole; a structure that does not hold together
    // is refused here rather than met half-way by a later access.
    if (data_->read_from_file(file, 16384) != 0 ||
        data_->get_own_list()->check_structure(name, 0, DICOM_WINDOW_UNDEFINED) != 0) {
        norva_log_error() << name << ": reading of ddo failed for " << quoted(path) << norva_log_eol;
        return DTK_FAILED;
    }
    return DTK_OK;
}

int dtk_ddo_class::read_smart(const char* path) {
    static const char name[] = "dtk_ddo_class::read_smart";
    // The order matters: the data object is reset while the old file still exists, and only then
    // is that file dropped.
    if (open_file_) {
        // Values of the data object may still lie in that file.
        if (data_) data_->reset_at_file_offset(0);
        open_file_.reset();
    }
    // The file is a member here because values may be fetched from it after this call returns. It
    // stays open as long as this object lives or until the next read_smart(). When the open fails
    // the pointer is cleared again, so a non-null open_file_ means that a file was opened.
    open_file_.reset(new norva_file_class);
    if (open_file_->open(path, port::crt_o_rdonly, 0666) != 0) {
        open_file_.reset();
        return DTK_FILE_OPEN_FAILED;
    }
    if (!data_) return DTK_FAILED;
    const int r = read_prefix(*open_file_, name, path);
    if (r != DTK_OK) return r;
    // Unlike read(), this path does not run check_structure(), so a success here says less about
    // the elements further on.
    if (data_->read_dicom_header(*open_file_, 1024, 1) != 0) {
        norva_log_error() << name << ": smart reading of ddo failed for " << quoted(path) << norva_log_eol;
        return DTK_FAILED;
    }
    return DTK_OK;
}

// With a null transfer syntax the prefix states the one held by this object. The prefix and the
// data set are both written by dtk_ddo_internal_write(), which takes any norva_io_class and uses
// the path only for its messages.
int dtk_ddo_class::write(const char* path, const char* transfer_syntax_uid) {
    static const char name[] = "dtk_ddo_class::write(PATH)";
    norva_file_class file;
    // A new file in place of the old: values this object still reads from
    // the file it was read from stay there when it is written over itself.
    if (file.open_replacing(path, 0666) != 0) {
        norva_log_error() << name << ": failed to open " << quoted(path) << " for writing"
                          << norva_log_eol;
        return DTK_FILE_OPEN_FAILED;
    }
    return dtk_ddo_internal_write(*this, path, file, transfer_syntax_uid);
}

int dtk_ddo_internal_write(dtk_ddo_class& ddo, const char* path, norva_io_class& file, const char* transfer_syntax_uid) {
    static const char name[] = "dtk_ddo_internal_write";
    // Affects the prefix only; ddo.transfer_syntax_uid_ itself is not changed by a write.
    const char* syntax = transfer_syntax_uid ? transfer_syntax_uid : ddo.transfer_syntax_uid_;
    dicom_file_prefix_class prefix(ddo.sop_class_uid_, ddo.sop_instance_uid_, syntax, ddo.implementation_class_uid_,
                                   ddo.implementation_version_name_, ddo.source_ae_title_);
    // A preamble that cannot be set is only logged, as the write can go on without it; a prefix
    // that cannot be written ends the call.
    if (prefix.set_preamble(ddo.preamble_, 128) != 0)
        norva_log_error() << name << ": writing of preamble failed for " << quoted(path) << ", ignoring"
                          << norva_log_eol;
    // A file without its meta group is no DICOM file: the write fails.
    if (prefix.write(file) != 0) {
        norva_log_error() << name << ": writing of prefix failed for " << quoted(path) << norva_log_eol;
        return DTK_FILE_OPEN_FAILED;
    }
    dicom_data_class* data = ddo.data_;
    if (!data) return DTK_FAILED;
    const bool reencode = transfer_syntax_uid && dtk_is_encapsulated_transfer_syntax(ddo.transfer_syntax_uid_);
    // Both settings are saved before the switch, because afterwards the getters would return the
    // temporary encoding. Following a successful write they are put back, so that the object in
    // memory again matches its own transfer syntax text.
    const int32_t order = data->get_byte_order();
    const int32_t encoding = data->get_vr_type();
    if (reencode && data->set_transfer_vr(DICOM_IMPLICIT_VR, DICOM_LITTLE_ENDIAN) != 0) {
        norva_log_error() << name << ": unable to set vr and transfer syntax" << norva_log_eol;
        return DTK_FAILED;
    }
    if (data->write(file, 16384) != 0) {
        norva_log_error() << name << ": writing of ddo failed for " << quoted(path) << norva_log_eol;
        return DTK_FILE_OPEN_FAILED;
    }
    if (reencode && data->set_transfer_vr(encoding, order) != 0) {
        norva_log_error() << name << ": unable to set vr and transfer syntax" << norva_log_eol;
        return DTK_FAILED;
    }
    return DTK_OK;
}

int dtk_is_encapsulated_transfer_syntax(const char* uid) {
    if (!uid) return 0;
    // The size counts the closing zero, hence the 1 taken off. This holds for a string literal;
    // with a pointer, sizeof would give the pointer's size.
    const size_t n = sizeof DICOM_TS_JPEG_ROOT - 1;
    if (std::strncmp(uid, DICOM_TS_JPEG_ROOT, n) != 0) return 0;
    const char* tail = uid + n;
    // Exactly two digits must follow the root. A tail of "57" gives 5 * 10 + 7 = 57 and is
    // accepted; "80" is outside the ranges below, and "5" or "57.1" fails on its length.
    if (std::strlen(tail) != 2 || tail[0] < '0' || tail[0] > '9' || tail[1] < '0' || tail[1] > '9') return 0;
    const int v = (tail[0] - '0') * 10 + (tail[1] - '0');
    return (v >= 50 && v <= 66) || v == 70 ? 1 : 0;
}

// Compares whole UIDs, so one that merely starts like an entry, such as one ending in 88.11, is
// not matched. The answer selects the iterator's fallback VR table.
int dtk_is_sr_storage_class(const char* uid) {
    if (!uid) return 0;
    for (const char* c : {"1.2.840.10008.5.1.4.1.1.88.1", "1.2.840.10008.5.1.4.1.1.88.2", "1.2.840.10008.5.1.4.1.1.88.3",
                          "1.2.840.10008.5.1.4.1.1.88.4"})
        if (std::strcmp(uid, c) == 0) return 1;
    return 0;
}

// ------------------------------------------------------------------ typed access

int dtk_ddo_class::set_string(uint32_t tag, const char* text) { return status(data_->set_string(string_tag(tag), text)); }
// The typed accessors here pass straight to data_ without testing it, so they need a data object.
// The setters and getters choose the tag class that the called method takes; the result goes
// through status().
int dtk_ddo_class::set_uid(uint32_t tag, const char* text) { return status(data_->set_uid(string_tag(tag), text)); }
int dtk_ddo_class::set_short(uint32_t tag, int16_t v) { return status(data_->set_short(integer_tag(tag), v)); }
int dtk_ddo_class::set_ushort(uint32_t tag, uint16_t v) { return status(data_->set_short(integer_tag(tag), v)); }
int dtk_ddo_class::set_text(uint32_t tag, const char* text) { return status(data_->set_string(string_tag(tag), text)); }
int dtk_ddo_class::set_long(uint32_t tag, int32_t v) { return status(data_->set_long(integer_tag(tag), v)); }
int dtk_ddo_class::set_float(uint32_t tag, float v) { return status(data_->set_float(binary_tag(tag), v)); }
int dtk_ddo_class::set_double(uint32_t tag, double v) { return status(data_->set_double(binary_tag(tag), v)); }
int dtk_ddo_class::set_sequence(uint32_t tag, dtk_seq_class& sequence) {
    return status(data_->set_sq(dicom_tag_class(tag), *sequence.get_sequence()));
}
int dtk_ddo_class::get_string(uint32_t tag, norva_string_class& out) {
    return status(data_->get_string(string_tag(tag), out));
}
int dtk_ddo_class::get_binary_string(uint32_t tag, norva_string_class& out) { return get_string(tag, out); }
// Text that does not fit is cut and the call still returns DTK_OK: with size 4, "ABCDEF" arrives
// as "ABC". Size has to be the true size of the buffer, since strncpy fills unused space with
// zeros. A null buffer or a size of 0 or less only tests whether the element can be read, and on
// failure the buffer is left as it was.
int dtk_ddo_class::get_string(uint32_t tag, char* buffer, int32_t size) {
    norva_string_class s;
    if (data_->get_string(string_tag(tag), s) != 0) return DTK_ATTRIBUTE_FAILED;
    if (buffer && size > 0) {
        std::strncpy(buffer, s.text(), static_cast<size_t>(size - 1));
        buffer[size - 1] = 0;
    }
    return DTK_OK;
}
int dtk_ddo_class::get_binary_string(uint32_t tag, char* buffer, int32_t size) { return get_string(tag, buffer, size); }
int dtk_ddo_class::get_short(uint32_t tag, int16_t& v) { return status(data_->get_short(binary_tag(tag), v)); }
// The type of v selects which get_short is called, as a plain int16_t reference cannot bind to an
// unsigned variable.
int dtk_ddo_class::get_ushort(uint32_t tag, uint16_t& v) { return status(data_->get_short(binary_tag(tag), v)); }
int dtk_ddo_class::get_long(uint32_t tag, int32_t& v) { return status(data_->get_long(integer_tag(tag), v)); }
int dtk_ddo_class::get_float(uint32_t tag, float& v) { return status(data_->get_float(binary_tag(tag), v)); }
int dtk_ddo_class::get_double(uint32_t tag, double& v) { return status(data_->get_double(binary_tag(tag), v)); }
int dtk_ddo_class::get_sequence(uint32_t tag, dtk_seq_class& sequence) {
    return status(data_->get_sq(dicom_tag_class(tag), *sequence.get_sequence()));
}
int dtk_ddo_class::remove_element(uint32_t tag) { return status(data_->remove_element(dicom_tag_class(tag))); }

int dtk_get_string(dtk_ddo_class* ddo, uint32_t tag, char* buffer, int32_t size) {
    // Gives a null object its own code, so that it is not mistaken for a missing element.
    if (!ddo) return DTK_NULL_DDO;
    return ddo->get_binary_string(tag, buffer, size);
}

// ------------------------------------------------------------------ private blocks

namespace {

// The element part of the tag is an offset within a private block, not the final element number;
// the block is found later from the creator. So 0x00090001 passes, 0x00080001 is refused for its
// even group, and 0x00091001 is refused because 0x1001 already contains a block number.
int check_private_tag(const char* name, uint32_t tag) {
    if (((tag >> 16) & 1) == 0) {
        norva_log_error() << name << ": the private group number must be an odd value" << norva_log_eol;
        return DTK_PRIVATE_TAG_REFUSED;
    }
    if ((tag & 0xFFFF) >= 256) {
        norva_log_error() << name << ": the private element number must be less than 256" << norva_log_eol;
        return DTK_PRIVATE_TAG_REFUSED;
    }
    return DTK_OK;
}

struct vr_name {
    const char* text;
    dicom_vr_code vr;
};
// The names are matched exactly and in lower case: "lo" is found, "LO" is not.
const vr_name k_private_vrs[] = {{"ae", DICOM_VR_AE}, {"as", DICOM_VR_AS}, {"cs", DICOM_VR_CS}, {"da", DICOM_VR_DA},
                                 {"ds", DICOM_VR_DS}, {"dt", DICOM_VR_DT}, {"is", DICOM_VR_IS}, {"lo", DICOM_VR_LO},
                                 {"lt", DICOM_VR_LT}, {"pn", DICOM_VR_PN}, {"sh", DICOM_VR_SH}, {"st", DICOM_VR_ST},
                                 {"ut", DICOM_VR_UT}, {"tm", DICOM_VR_TM}};

}  // namespace

// Creator texts sit in elements 0x10 to 0xFE of the group, and the slot number is the block
// number. The scan takes the first slot that already holds this creator or that cannot be read as
// a string, writing the creator into the latter. If 0x10 holds "A", asking for "B" fills 0x11 and
// returns block 0x11; asking again returns 0x11 without writing. A null data object or a null or
// empty creator gives -1, and block is then not set.
int allocate_private_blocknumber(dicom_data_class* data, uint16_t group, const char* creator, uint16_t& block) {
    static const char name[] = "allocate_private_blocknumber";
    if (!data || !creator || !*creator) return -1;
    for (uint16_t n = 0x10; n <= 0xFE; ++n) {
        const dicom_string_tag_class slot(group, n);
        norva_string_class present;
        if (data->get_string(slot, present) != 0) {
            if (data->set_string(slot, creator) != 0) return -1;
            block = n;
            return 0;
        }
        if (present == creator) {
            block = n;
            return 0;
        }
    }
    norva_log_error() << name << ": there must be 256 tags in this group.  "
                      << "Can't find a place to write the markup objects" << norva_log_eol;
    return -1;
}

// The reading counterpart of the allocation: it adds nothing and gives up at the first slot
// without a string. That is enough for blocks made above, since allocation never skips a gap.
// Removing a creator from an early slot would therefore hide the creators behind it.
int find_private_blocknumber(dicom_data_class* data, uint16_t group, const char* creator, uint16_t& block) {
    if (!data || !creator || !*creator) return -1;
    for (uint16_t n = 0x10; n <= 0xFE; ++n) {
        norva_string_class present;
        if (data->get_string(dicom_string_tag_class(group, n), present) != 0) return -1;
        if (present == creator) {
            block = n;
            return 0;
        }
    }
    return -1;
}

int dtk_ddo_class::set_private_string(uint32_t tag, const char* creator, const char* value, const char* vr_text) {
    static const char name[] = "dtk_ddo_class::set_private_string";
    const int checked = check_private_tag(name, tag);
    if (checked != DTK_OK) return checked;
    const uint16_t group = static_cast<uint16_t>(tag >> 16);
    uint16_t block = 0;
    // Also catches a missing data object, which the allocation reports as -1. The creator is in
    // place before the value is set, so that the value is never stored in a block without a
    // creator.
    if (allocate_private_blocknumber(data_, group, creator, block) != 0) {
        norva_log_error() << name << ": unable to allocate private element block" << norva_log_eol;
        return DTK_ATTRIBUTE_FAILED;
    }
    // Block number in the high byte, offset in the low byte: block 0x11 and tag 0x00090001 give
    // 0x11 * 256 + 0x01 = 0x1101, thus element (0009,1101).
    const uint16_t element = static_cast<uint16_t>(block * 256 + (tag & 0xFF));
    dicom_vr_code vr = DICOM_VR_UNKNOWN;
    bool known = false;
    for (const auto& v : k_private_vrs) {
        if (vr_text && std::strcmp(vr_text, v.text) == 0) {
            vr = v.vr;
            known = true;
            break;
        }
    }
    // A null vr_text ends up here too. The value is still stored, with DICOM_VR_UNKNOWN passed on
    // as its VR.
    if (!known)
        norva_log_debug() << name << ": the requested vr is not a known value, a default vr will be used"
                          << norva_log_eol;
    return status(data_->set_string(dicom_string_tag_class(group, element), value, vr));
}

int dtk_ddo_class::get_private_string(uint32_t tag, const char* creator, norva_string_class& out) {
    static const char name[] = "dtk_ddo_class::get_private_string";
    const int checked = check_private_tag(name, tag);
    if (checked != DTK_OK) return checked;
    const uint16_t group = static_cast<uint16_t>(tag >> 16);
    uint16_t block = 0;
    // Searches instead of allocating, so that a read does not leave a new creator element in the
    // data set.
    if (find_private_blocknumber(data_, group, creator, block) != 0) {
        norva_log_debug() << name << ": unable to find private creator data element" << norva_log_eol;
        return DTK_ATTRIBUTE_FAILED;
    }
    const uint16_t element = static_cast<uint16_t>(block * 256 + (tag & 0xFF));
    return status(data_->get_string(dicom_string_tag_class(group, element), out));
}

// ------------------------------------------------------------------ switches

int dtk_set_debug_flags(int32_t bits) {
    set_dicom_debug_flags(bits);
    return 0;
}

int dtk_clear_debug_flags(int32_t bits) {
    clear_dicom_debug_flags(bits);
    return 0;
}

int dtk_set_log_level(int32_t level) {
    // Only the low 16 bits count: 0x10003 sets level 3.
    norva_log_set_level(level & 0xFFFF);
    return 0;
}

// ------------------------------------------------------------------ sequences and items

dtk_seq_class::dtk_seq_class() : sequence_(new dicom_sq_class(DICOM_LITTLE_ENDIAN, DICOM_IMPLICIT_VR)), transfer_syntax_uid_() {}

dtk_seq_class::dtk_seq_class(const char* transfer_syntax_uid)
    : sequence_(new dicom_sq_class(dicom_byte_order_of_transfer_syntax(transfer_syntax_uid),
                                   dicom_vr_type_of_transfer_syntax(transfer_syntax_uid))),
      transfer_syntax_uid_() {
    copy_field(transfer_syntax_uid_, transfer_syntax_uid);
}

dtk_seq_class::~dtk_seq_class() { delete sequence_; }

int dtk_seq_class::next_item(dtk_item_class& item) {
    // Only a result of 1 means that an item was delivered. An error also comes back as
    // DTK_NO_MORE, so a loop over the items ends in both cases.
    return sequence_->next_item(*item.get_item()) == 1 ? DTK_OK : DTK_NO_MORE;
}

int dtk_seq_class::add_item(dtk_item_class& item) { return status(sequence_->add(*item.get_item())); }

dtk_item_class::dtk_item_class() : item_(new dicom_sq_item_class(DICOM_LITTLE_ENDIAN, DICOM_IMPLICIT_VR)), owns_item_(1) {
    // The base constructor has made a plain data object, which is replaced by the item. From here
    // data_ and item_ point to the same object, so the typed accessors work on the item. Ownership
    // lies with owns_item_ alone; leaving owns_data_ at 1 would let two owners delete one object.
    delete data_;
    data_ = item_;
    owns_data_ = 0;
}

// Runs before the base destructor, so data_ is cleared here lest the base be left with a pointer
// to the deleted item.
dtk_item_class::~dtk_item_class() {
    if (owns_item_) delete item_;
    item_ = nullptr;
    data_ = nullptr;
}

// ------------------------------------------------------------------ iterator

void dtk_stack_push(dtk_level_class** top) {
    // A new level starts out zeroed; the caller fills in its end and its implicit flag after the
    // push.
    auto* level = new dtk_level_class{0, 0, nullptr, false};
    level->next = *top;
    *top = level;
}

// Three outcomes: 1 for an empty stack, DTK_END_OF_LEVEL when only the bottom level is left, which
// is not removed, and 0 after a level was freed. Keeping the bottom level means the iterator has a
// current level until it is destroyed.
int dtk_stack_pop(dtk_level_class** top) {
    static const char name[] = "dtk_stack_pop";
    if (!top || !*top) {
        norva_log_error() << name << ": dtk_stack empty" << norva_log_eol;
        return 1;
    }
    if (!(*top)->next) return DTK_END_OF_LEVEL;
    dtk_level_class* level = *top;
    *top = level->next;
    delete level;
    return 0;
}

namespace {

struct fallback_row {
    uint32_t tag;
    const char* vr;
};

const fallback_row k_sr_table[] = {
    {0x0040A007, "CS"}, {0x0040A020, "SQ"}, {0x0040A021, "UI"}, {0x0040A022, "UI"}, {0x0040A023, "DA"},
    {0x0040A024, "TM"}, {0x0040A026, "SQ"}, {0x0040A027, "LO"}, {0x0040A028, "SQ"}, {0x0040A032, "LO"},
    {0x0040A047, "LO"}, {0x0040A057, "CS"}, {0x0040A060, "LO"}, {0x0040A066, "SQ"}, {0x0040A067, "PN"},
    {0x0040A068, "SQ"}, {0x0040A070, "SQ"}, {0x0040A073, "LO"}, {0x0040A074, "OB"}, {0x0040A075, "PN"},
    {0x0040A076, "SQ"}, {0x0040A078, "SQ"}, {0x0040A080, "SQ"}, {0x0040A085, "SQ"}, {0x0040A088, "LO"},
    {0x0040A089, "OB"}, {0x0040A090, "CS"}, {0x0040A110, "DA"}, {0x0040A112, "TM"}, {0x0040A124, "SQ"},
    {0x0040A125, "CS"}, {0x0040A167, "SQ"}, {0x0040A170, "CS"}, {0x0040A171, "UI"}, {0x0040A172, "UI"},
    {0x0040A173, "CS"}, {0x0040A174, "CS"}, {0x0040A192, "DA"}, {0x0040A193, "TM"}, {0x0040A194, "CS"},
    {0x0040A224, "ST"}, {0x0040A290, "CS"}, {0x0040A296, "SQ"}, {0x0040A297, "ST"}, {0x0040A29A, "SL"},
    {0x0040A300, "SQ"}, {0x0040A307, "PN"}, {0x0040A313, "SQ"}, {0x0040A33A, "ST"}, {0x0040A340, "SQ"},
    {0x0040A352, "PN"}, {0x0040A358, "SQ"}, {0x0040A380, "SQ"}, {0x0040A402, "UI"}, {0x0040A403, "CS"},
    {0x0040A404, "SQ"}, {0x0040A600, "CS"}, {0x0040A601, "CS"}, {0x0040A603, "CS"}, {0x0040A730, "SQ"},
    {0x0040A731, "SQ"}, {0x0040A732, "SQ"}, {0x0040A744, "SQ"}, {0x0040A992, "ST"}, {0x0040DB73, "SQ"},
    {0x400800FF, "CS"}, {0x004000FF, "DT"},
};

// All five tags also stand in the SR table with another VR: 0x0040A073 is "SQ" here and "LO"
// there. The two tables can therefore not be merged, and a lookup must first settle which one
// applies.
const fallback_row k_small_table[] = {
    {0x0040A032, "DT"}, {0x0040A073, "SQ"}, {0x0040A088, "SQ"}, {0x0040A124, "UI"}, {0x0040DB73, "UL"},
};

// Goes through the rows in order and returns null for an unlisted tag, which callers have to test.
template <size_t N>
const char* lookup(const fallback_row (&table)[N], uint32_t tag) {
    for (const auto& row : table)
        if (row.tag == tag) return row.vr;
    return nullptr;
}

const char* vr_text_of(dicom_vr_code vr) {
    // Indexed directly by the enum value, so the 23 names must stay in the order of the codes up
    // to DICOM_VR_UL. The codes beyond that are handled one by one below. over() compares the
    // result with "UNKNOWN" to decide on a fallback, so that text must not change alone.
    static const char* const names[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB",
                                        "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL"};
    if (vr <= DICOM_VR_UL) return names[vr];
    if (vr == DICOM_VR_US) return "US";
    if (vr == DICOM_VR_UT) return "UT";
    if (vr == DICOM_VR_US_OR_SS) return "US_OR_SS";
    if (vr == DICOM_VR_OW_OR_OB) return "OW_OB";
    return "UNKNOWN";
}

}  // namespace

static_assert(sizeof(k_sr_table) / sizeof(k_sr_table[0]) == 67, "the SR table has 67 rows");

// Where the walk stands in the value list: the segment it reads (kept
// between steps, so a step never rewalks the segment chain) and the whole
// lengths of the undefined-length elements measured so far, each worked out
// once whatever the depth it is met at again.
struct dtk_ddo_iterator_class::walk_state {
    // A null list is allowed and makes an empty state. start() uses one as a placeholder, which
    // stand_on() replaces once it meets the real list.
    explicit walk_state(dicom_value_list_class* l) : list(l), reader(l), measurer(l) {
        if (list) {
            chain = list->segments();
            remember_chain();
        }
    }
    // The chain is let go through dicom_release_segments(). Copying is disabled below, so one
    // state answers for the reference it took.
    ~walk_state() { dicom_release_segments(chain); }
    walk_state(const walk_state&) = delete;
    walk_state& operator=(const walk_state&) = delete;

    void remember_chain() {
        count = chain ? chain->count() : 0;
        first = list->first_segment();
        last = chain ? chain->last() : nullptr;
    }
    // The segments changed under the walk (an edit between steps): the
    // positions kept no longer hold.
    bool chain_changed() const {
        // Compares the chain itself, its number of segments and its two ends with the snapshot; an
        // appended segment shows up in the count and in the last pointer. The list must not be
        // null, which stand_on() tests first.
        return list->segments() != chain.get() || chain->count() != count || list->first_segment() != first ||
               chain->last() != last;
    }

    dicom_value_list_class* list;
    // Held so that the chain compared against is never another one at the same address.
    norva_ref_ptr<norva_list_class> chain;
    int32_t count = 0;
    const void* first = nullptr;
    const void* last = nullptr;
    // Two cursors, because measuring an element of undefined length runs ahead through its
    // contents. With its own cursor the measuring leaves the reader where the walk stands.
    dicom_value_list_class::cursor reader;
    dicom_value_list_class::cursor measurer;
    // Keyed by the position used for reading in the value list, with the whole length, header
    // included, as the value.
    std::unordered_map<uint32_t, uint32_t> lengths;
    dicom_value_list_class::nested_lengths found;
    // The element the walk stands on, as encoded, and its whole length.
    dicom_walk_header current;
    // 0 means that no usable length is known; descend() refuses such an element.
    uint32_t total = 0;
    // It was read as an explicit UN: the encoded VR decides, not the dictionary.
    bool encoded_un = false;
};

// The bottom level ends at the length of the data object. Without a data object the end is 0, and
// over() reports the end of the level at once.
void dtk_ddo_iterator_class::start(dtk_ddo_class& ddo) {
    cursor_ = new dicom_element_cursor_class;
    walk_.reset(new walk_state(nullptr));
    dtk_stack_push(&levels_);
    levels_->end = ddo.get_data_object() ? ddo.get_data_object()->get_length() : 0;
}

dtk_ddo_iterator_class::dtk_ddo_iterator_class(dtk_ddo_class& ddo)
    : ddo_(&ddo), cursor_(nullptr), position_(0), levels_(nullptr) {
    start(ddo);
}

dtk_ddo_iterator_class::dtk_ddo_iterator_class(dtk_item_class& item)
    : ddo_(&item), cursor_(nullptr), position_(0), levels_(nullptr) {
    static const char name[] = "dtk_ddo_iterator_class::dtk_ddo_iterator_class(dtk_item_class &)";
    start(item);
    if (!item.get_data_object()) return;
    // Stands on the element at offset 0 and moves past it, as over() would have done. The caller
    // can thus call descend() straight away to enter it. If it cannot be read, the position stays
    // 0.
    const uint32_t length = stand_on(*item.get_data_object());
    if (length == 0) {
        norva_log_debug() << name << ": cannot get gelv at offset=" << 0 << ", assume that we are done"
                          << norva_log_eol;
        return;
    }
    position_ = length;
}

dtk_ddo_iterator_class::~dtk_ddo_iterator_class() {
    while (levels_) {
        dtk_level_class* level = levels_;
        levels_ = level->next;
        delete level;
    }
    delete cursor_;
}

const char* dtk_ddo_iterator_class::fallback_vr(uint32_t tag) const {
    // The SOP class is that of the ddo being walked, asked anew at each call. An object whose SOP
    // class text is empty gets the small table.
    return dtk_is_sr_storage_class(ddo_->get_sop_class_uid()) ? lookup(k_sr_table, tag) : lookup(k_small_table, tag);
}

// Reads the element header at position_, points the cursor at it and returns its whole length, or
// 0 when there is none to be had. position_ itself is not moved; that is left to the callers. The
// reads and the length cache use at, while the window test and the cursor use position_.
uint32_t dtk_ddo_iterator_class::stand_on(dicom_data_class& data) {
    walk_state& w = *walk_;
    uint32_t at = position_;
    dicom_value_list_class* list = data.get_list(at);
    if (list != w.list || (list && w.chain_changed())) {
        // Another data object under the ddo, or its segments changed:
        // nothing known about the old ones holds.
        walk_.reset(new walk_state(list));
        // After the reset, w refers to a destroyed state, so the method starts again instead of
        // going on. The new state was built from this very list, so the second pass finds nothing
        // changed and does not come back here.
        return stand_on(data);
    }
    // Cleared before anything can fail, so that descend() does not enter an element by the length
    // of an earlier one.
    w.total = 0;
    w.encoded_un = false;
    if (data.is_window() && data.get_window_length() != DICOM_WINDOW_UNDEFINED &&
        position_ >= data.get_window_length())
        return 0;
    const bool implicit = levels_->implicit;
    if (w.reader.read(at, implicit, w.current, false) != dicom_value_list_class::cursor::step_ok) return 0;
    dicom_walk_header& h = w.current;
    cursor_->set_data_object(&data);
    cursor_->set_tag(dicom_tag_class(h.group, h.element));
    cursor_->set_offset(position_);
    // Needs explicit VR both at this level and in the list, since only then is the VR in the
    // header one that the file stated.
    w.encoded_un = !implicit && h.vr == DICOM_VR_UN && list->get_vr_encoding() == DICOM_EXPLICIT_VR;
    if (h.length != DICOM_UNDEFINED_LENGTH) {
        // Summed in 64 bits because a length near the limit would wrap: a header of 12 and a
        // length of 0xFFFFFFF8 make 0x100000004, which in 32 bits would be 4 and send the walk to
        // a false position. Such a sum becomes 0, which callers take as the end.
        const uint64_t total = static_cast<uint64_t>(h.header_length) + h.length;
        w.total = total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
        return w.total;
    }
    const auto known = w.lengths.find(at);
    if (known != w.lengths.end()) {
        w.total = known->second;
        return w.total;
    }
    dicom_walk_header again;
    w.found.clear();
    // Undefined length: the end can be found only by walking through the contents. That pass also
    // reports the lengths of nested elements in found, and these are kept, so going down into them
    // later needs no second measuring.
    if (list->walk_element(w.measurer, at, implicit, again, w.total, &w.found) != 0) {
        w.total = 0;
        return 0;
    }
    for (const auto& f : w.found) w.lengths.emplace(f.first, f.second);
    return w.total;
}

// Delivers the element at the current position and moves past all of it, nested contents included;
// a caller who wants the contents calls descend() next. When the level is used up or the element
// cannot be measured, tag and vr_text are not written.
int dtk_ddo_iterator_class::over(uint32_t& tag, char* vr_text, int32_t size) {
    static const char name[] = "dtk_ddo_iterator_class::over";
    if (!levels_ || !ddo_->get_data_object()) return DTK_END_OF_LEVEL;
    const uint32_t end = levels_->end;
    if (position_ >= end) {
        norva_log_debug() << name << ": offset(" << position_ << ") >= length(" << end << "),  we are done."
                          << norva_log_eol;
        return DTK_END_OF_LEVEL;
    }
    const uint32_t length = stand_on(*ddo_->get_data_object());
    // A length that cannot be worked out would hold the walk in place.
    if (length == 0) {
        norva_log_debug() << name << ": cannot get gelv at offset=" << position_ << ", assume that we are done"
                          << norva_log_eol;
        return DTK_END_OF_LEVEL;
    }
    position_ += length;
    const uint32_t number = cursor_->get_tag().get_value();
    const char* text = nullptr;
    // Items and delimiters have group 0xFFFE and carry no VR, so they are kept out of the "UN"
    // substitution below and keep the text "UNKNOWN".
    const bool delimiter = (number >> 16) == 0xFFFE;
    // Declared out here because text may point into it until the copy near the end of the method.
    norva_string_class stated;
    if (walk_->encoded_un) {
        // Undefined length: a sequence whatever the tag; defined: bytes.
        text = walk_->current.length == DICOM_UNDEFINED_LENGTH ? "SQ" : "UN";
    } else {
        // The order of preference is the cursor's VR, then the fallback table, then the VR stated
        // in the file, and last "UN".
        text = vr_text_of(cursor_->get_vr());
        if (std::strcmp(text, "UNKNOWN") == 0) {
            const char* fallback = fallback_vr(number);
            if (fallback) {
                text = fallback;
            } else if (!delimiter) {
                // Unknown to the dictionary: the VR the file states, or
                // (implicit VR) bytes of unknown kind, kept as they are.
                const bool explicit_vr = !levels_->implicit;
                text = explicit_vr && dicom_get_vr_name(walk_->current.vr, stated) == 0 ? stated.text() : "UN";
            }
        }
    }
    tag = number;
    if (vr_text && size > 0) {
        // A buffer of 3 takes a two-letter VR with its terminator. The longer names are cut to
        // fit: "US_OR_SS" arrives there as "US" and "OW_OB" as "OW".
        std::strncpy(vr_text, text, static_cast<size_t>(size - 1));
        vr_text[size - 1] = 0;
    }
    // A delimiter closes a level of undefined length before or at its computed end. Its tag and VR
    // have been handed out and the position is already behind it.
    if (number == DICOM_SEQUENCE_DELIMITATION_TAG || number == DICOM_ITEM_DELIMITATION_TAG) return DTK_END_OF_LEVEL;
    return DTK_OK;
}

// Enters the element the walk last stood on, so it belongs directly after over() or after
// construction from an item. It returns 1 and changes nothing when that element has no nested
// contents or no usable length, and 0 once inside.
int dtk_ddo_iterator_class::descend() {
    if (!levels_) return 1;
    const walk_state& w = *walk_;
    const uint32_t number = cursor_->get_tag().get_value();
    bool enter = false;
    if (w.encoded_un) {
        enter = w.current.length == DICOM_UNDEFINED_LENGTH;
    } else {
        const char* fallback = fallback_vr(number);
        enter = cursor_->get_vr() == DICOM_VR_SQ || number == DICOM_ITEM_TAG ||
                (fallback && std::strcmp(fallback, "SQ") == 0);
    }
    if (!enter) return 1;
    const uint32_t total = w.total;
    const uint32_t header = w.current.header_length;
    // Protects the unsigned arithmetic below: a total smaller than the header, or a position
    // smaller than the total, would wrap to a huge number.
    if (total == 0 || header == 0 || total < header || position_ < total) return 1;
    const uint32_t value = total - header;
    // Worked out before the push, because afterwards levels_ is the new level with its flag still
    // false. Once a level is implicit, the levels inside it are implicit too.
    const bool implicit = levels_->implicit || w.current.opens_implicit;
    // Stored in the outer level, so it too must come before the push. Take an element at 100 with
    // a header of 12 and a total of 60: after over() the position is 160, which becomes resume.
    // The new position is 160 + 12 - 60 = 112, the value is 48 bytes long, and the inner level
    // ends at 112 + 48 = 160.
    levels_->resume = position_;
    dtk_stack_push(&levels_);
    position_ = position_ + header - total;
    levels_->end = position_ + value;
    levels_->implicit = implicit;
    return 0;
}

int dtk_ddo_iterator_class::ascend() {
    const int r = dtk_stack_pop(&levels_);
    if (r == 1) return 1;
    // The pop has made the outer level current again, and its resume is the position just behind
    // the element that was entered. An inner level can therefore be left before it has been read
    // to its end.
    position_ = levels_->resume;
    return 0;
}
