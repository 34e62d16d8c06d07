// Values whose bytes are not copied into memory: bytes left in a file, and a
// read-only concatenation of other values.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "dicom/data/dicom_value.h"

// Only pointers to the file appear in this header, so a declaration is enough here; code that
// calls the file's methods needs its full definition.
class norva_file_class;

// The bytes from a start position to the end of an open file. Every access
// seeks first; the value can be packed in place but never changes length.
class dicom_file_ref_class : public dicom_value_class {
public:
    // start is the file's current position; the file must stay open while
    // the value exists and is not closed by it.
    dicom_file_ref_class(norva_file_class* file, const dicom_byte_order_class& file_byte_order,
                         const dicom_byte_order_class& byte_order, const int32_t& vr_encoding);
    ~dicom_file_ref_class() override;

    int read(norva_io_class& file, uint32_t offset, uint32_t& length, uint32_t block_size) override;
    int write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) override;
    int write(norva_io_class& file, uint32_t block_size) override;
    uint32_t length() override;
    uint32_t file_offset() override { return start_; }

    // Splitting, growing and shrinking would each change the length, which is fixed for a value
    // that runs to the end of its file.
    int split(uint32_t at, norva_ref_ptr<dicom_value_class> other) override;
    int expand(uint32_t at, uint32_t count) override;
    int contract(uint32_t at, uint32_t count) override;

    // Packing overwrites bytes of the file itself, so whoever else reads the same open file sees
    // the change. Nothing can be packed past the end, since that would lengthen the value.
    int pack_blank(uint32_t at, uint32_t count) override;
    int pack_char(uint32_t at, uint8_t v) override;
    int pack_short(uint32_t at, uint16_t v) override;
    int pack_long(uint32_t at, uint32_t v) override;
    int pack_float(uint32_t at, float v) override;
    int pack_double(uint32_t at, double v) override;
    int pack_string(uint32_t at, const char* text) override;
    int pack_bytes(uint32_t at, const void* source, uint32_t count) override;
    int pack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_char_array_class& a, uint32_t count) override;

    int unpack_bytes(uint32_t at, void* destination, uint32_t count) override;
    int unpack_char(uint32_t at, uint8_t& v) override;
    int unpack_short(uint32_t at, uint16_t& v) override;
    int unpack_long(uint32_t at, uint32_t& v) override;
    int unpack_float(uint32_t at, float& v) override;
    int unpack_double(uint32_t at, double& v) override;
    int unpack_string(uint32_t at, norva_string_class& text, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_char_array_class& a, uint32_t count, uint32_t position) override;

    int swap_bytes(uint32_t from, uint32_t to, uint32_t size) override;

    int send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag, int32_t last_flag) override;
    // Writes one message into the file from the value's start.
    int receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) override;

    norva_file_class* file() const { return file_; }
    const dicom_byte_order_class& file_byte_order() const { return file_byte_order_; }

private:
    // True when count bytes from at lie inside the value. The sum is made in 64 bits because it
    // could wrap in 32: at 0xFFFFFFF0 with count 0x20 gives 0x100000010 here, but would give 0x10
    // in 32 bits and pass. An empty range at exactly length() fits.
    bool fits(uint32_t at, uint64_t count) { return static_cast<uint64_t>(at) + count <= length(); }
    // position is 64 bits wide because the sum of a start and an offset, each of 32 bits, can need
    // 33.
    int seek(const char* name, uint64_t position);
    int put(const char* name, uint32_t at, const void* bytes, uint32_t count);
    int get(const char* name, uint32_t at, void* bytes, uint32_t count);
    int copy_out(norva_io_class& file, uint32_t block_size, uint32_t from, uint32_t count);
    // Being templates, these two can serve several array types with one body. The bodies are not
    // in this header, so they can only be instantiated where their definitions are visible.
    template <class A>
    int pack_numbers(const char* name, uint32_t at, A& a, uint32_t count);
    template <class A>
    int unpack_numbers(const char* name, uint32_t at, A& a, uint32_t count);

    // Borrowed, not owned. Each access moves the position of this shared file, so other code that
    // uses the same file must seek again before it reads or writes.
    norva_file_class* file_;
    // The order of the bytes as they lie in the file, held apart from the byte_order that the
    // constructor also takes, so the two may differ. It is held by value, so the caller's object
    // need not outlive this one.
    dicom_byte_order_class file_byte_order_;
    // File position of the value's first byte. The offsets given to the methods count from here:
    // with start_ 1000, at 20 means file position 1020. Being 32 bits wide, it can only name a
    // start below 4 GiB.
    uint32_t start_;
};

// The member values, concatenated in list order, read as one run of bytes.
// The member list (of norva_ref_node<dicom_value_class>) is shared with its
// creator, so later changes to the members show through. Every operation
// that would change the value is refused.
class dicom_ref_class : public dicom_value_class {
public:
    // Takes a counted reference to the list, not a copy of it, so members may still be added or
    // altered by the creator after construction.
    dicom_ref_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding,
                    norva_ref_ptr<norva_list_class> members);
    ~dicom_ref_class() override;

    int read(norva_io_class& file, uint32_t offset, uint32_t& length, uint32_t block_size) override;
    int write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) override;
    int write(norva_io_class& file, uint32_t block_size) override;
    uint32_t length() override;
    // The first member's; 0 without members.
    uint32_t file_offset() override;

    int split(uint32_t at, norva_ref_ptr<dicom_value_class> other) override;
    int expand(uint32_t at, uint32_t count) override;
    int contract(uint32_t at, uint32_t count) override;

    int pack_blank(uint32_t at, uint32_t count) override;
    int pack_char(uint32_t at, uint8_t v) override;
    int pack_short(uint32_t at, uint16_t v) override;
    int pack_long(uint32_t at, uint32_t v) override;
    int pack_float(uint32_t at, float v) override;
    int pack_double(uint32_t at, double v) override;
    int pack_string(uint32_t at, const char* text) override;
    int pack_bytes(uint32_t at, const void* source, uint32_t count) override;
    int pack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) override;
    int pack_array(uint32_t at, dicom_char_array_class& a, uint32_t count) override;

    int unpack_bytes(uint32_t at, void* destination, uint32_t count) override;
    int unpack_char(uint32_t at, uint8_t& v) override;
    int unpack_short(uint32_t at, uint16_t& v) override;
    int unpack_long(uint32_t at, uint32_t& v) override;
    int unpack_float(uint32_t at, float& v) override;
    int unpack_double(uint32_t at, double& v) override;
    int unpack_string(uint32_t at, norva_string_class& text, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) override;
    int unpack_array(uint32_t at, dicom_char_array_class& a, uint32_t count, uint32_t position) override;

    int swap_bytes(uint32_t from, uint32_t to, uint32_t size) override;
    // Offsets run through the members in list order, so an offset into the whole has to be turned
    // into a member and a position inside it. With members of 10 and 6 bytes, offset 12 is byte 2
    // of the second member. The file value above does not override this.
    int resolve(uint32_t at, uint32_t& position, norva_ref_ptr<dicom_value_class>& value) override;

    int send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag, int32_t last_flag) override;
    // Refused: the value is read-only.
    int receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) override;

    // The pointer carries no reference of its own, so it must not outlive the last holder of the
    // list. Changing the list through it changes this value's contents, although the packing
    // methods refuse to.
    norva_list_class* members() const { return members_.get(); }

private:
    // Returns int as the operations do, so a refused operation can pass the result straight back
    // to its caller.
    int refuse(const char* name);

    // The reference keeps the list alive even after its creator lets go of it. Because the list is
    // shared, the length can differ between two calls, and an offset worked out before a change
    // may name other bytes after it.
    norva_ref_ptr<norva_list_class> members_;
};
