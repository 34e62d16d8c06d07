// Values: reference-counted runs of encoded DICOM bytes that know the byte
// order and VR encoding they are written in. Positions ("at") are byte
// offsets into the value; every typed pack and unpack converts through the
// value's byte order.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_byte_order.h"

class norva_io_class;
class dicom_assoc_class;
class dicom_transfer_class;

// Storage kinds; the value list edits in place only kind 3.
enum : int32_t {
    DICOM_STORAGE_REF = 0,
    DICOM_STORAGE_FILE_REF = 1,
    DICOM_STORAGE_LITERAL = 3,
    // Written by a producer, held nowhere (dicom_produced.h).
    DICOM_STORAGE_PRODUCED = 4,
};

class dicom_value_class : public norva_refable_class {
public:
    dicom_value_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding, int32_t storage_kind);
    virtual ~dicom_value_class();
    dicom_value_class(const dicom_value_class&) = delete;
    dicom_value_class& operator=(const dicom_value_class&) = delete;

    // Appends length bytes read from the file (length is cut to what came).
    virtual int read(norva_io_class& file, uint32_t offset, uint32_t& length, uint32_t block_size) = 0;
    // Writes bytes [start, start + count) or all bytes to the file.
    virtual int write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) = 0;
    virtual int write(norva_io_class& file, uint32_t block_size) = 0;
    virtual uint32_t length() = 0;
    virtual uint32_t file_offset() = 0;

    // Moves the bytes from at to the end into other.
    virtual int split(uint32_t at, norva_ref_ptr<dicom_value_class> other) = 0;
    // Inserts count (undefined) bytes at at.
    virtual int expand(uint32_t at, uint32_t count) = 0;
    // Removes the count bytes that end at at.
    virtual int contract(uint32_t at, uint32_t count) = 0;

    virtual int pack_blank(uint32_t at, uint32_t count) = 0;
    virtual int pack_char(uint32_t at, uint8_t v) = 0;
    virtual int pack_short(uint32_t at, uint16_t v) = 0;
    virtual int pack_long(uint32_t at, uint32_t v) = 0;
    virtual int pack_float(uint32_t at, float v) = 0;
    virtual int pack_double(uint32_t at, double v) = 0;
    // The text's bytes without the terminating zero.
    virtual int pack_string(uint32_t at, const char* text) = 0;
    virtual int pack_bytes(uint32_t at, const void* source, uint32_t count) = 0;
    // count elements (bytes for the char array).
    virtual int pack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) = 0;
    virtual int pack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) = 0;
    virtual int pack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) = 0;
    virtual int pack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) = 0;
    virtual int pack_array(uint32_t at, dicom_char_array_class& a, uint32_t count) = 0;

    virtual int unpack_bytes(uint32_t at, void* destination, uint32_t count) = 0;
    virtual int unpack_char(uint32_t at, uint8_t& v) = 0;
    virtual int unpack_short(uint32_t at, uint16_t& v) = 0;
    virtual int unpack_long(uint32_t at, uint32_t& v) = 0;
    virtual int unpack_float(uint32_t at, float& v) = 0;
    virtual int unpack_double(uint32_t at, double& v) = 0;
    // count bytes as text, less a trailing zero byte.
    virtual int unpack_string(uint32_t at, norva_string_class& text, uint32_t count) = 0;
    // count is a byte count.
    virtual int unpack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) = 0;
    virtual int unpack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) = 0;
    virtual int unpack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) = 0;
    virtual int unpack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) = 0;
    virtual int unpack_array(uint32_t at, dicom_char_array_class& a, uint32_t count, uint32_t position) = 0;

    // Reverses the bytes of each whole unit of size bytes in [from, to).
    virtual int swap_bytes(uint32_t from, uint32_t to, uint32_t size) = 0;

    // Sends the bytes as presentation data values (command_flag 1: command
    // fragments; last_flag 1: the value ends the message). 0 or -1.
    virtual int send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag,
                     int32_t last_flag) = 0;
    // Receives one message (or one whole non-data PDU) and gives the type
    // of the PDU handled: 0; -10 when the connection timed out before a PDU
    // header; -1 on any other failure.
    virtual int receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) = 0;

    // The value that really holds position at, and the position in it.
    virtual int resolve(uint32_t at, uint32_t& position, norva_ref_ptr<dicom_value_class>& value);

    // Replaces both words; the bytes are not converted.
    int set_encoding(int32_t vr_encoding, int32_t byte_order);

    const dicom_byte_order_class& byte_order() const { return byte_order_; }
    int32_t vr_encoding() const { return vr_encoding_; }
    int32_t storage_kind() const { return storage_kind_; }

protected:
    dicom_byte_order_class byte_order_;
    int32_t vr_encoding_;
    int32_t storage_kind_;
};

// A value held in one growable heap block.
class dicom_literal_class : public dicom_value_class {
public:
    dicom_literal_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding);
    ~dicom_literal_class() override;

    virtual unsigned char* allocate(uint32_t size);
    // Sets the capacity to n (exact) or by the growth rule; null when the
    // block cannot be had, which leaves the old block and capacity in place.
    virtual unsigned char* realloc(uint32_t n, int exact);
    virtual void release_buffer();

    unsigned char* data() { return data_; }
    uint32_t capacity() const { return capacity_; }
    int set_length(uint32_t n);
    // Takes ownership of a block from std::malloc.
    int adopt(unsigned char* block, uint32_t length, uint32_t capacity);
    // Hands the block and its capacity to the caller, leaving the value empty.
    unsigned char* release_block(uint32_t& capacity);
    void set_file_offset(uint32_t offset) { file_offset_ = offset; }

    // The capacity the growth rule gives for a request of n bytes.
    static uint32_t grown_capacity(uint32_t capacity, uint32_t n);

    int read(norva_io_class& file, uint32_t offset, uint32_t& length, uint32_t block_size) override;
    int write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) override;
    int write(norva_io_class& file, uint32_t block_size) override;
    uint32_t length() override { return length_; }
    uint32_t file_offset() override { return file_offset_; }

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

    int send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag, int32_t last_flag) override;
    int receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) override;
    // The whole value as the body of one PDU of the type: 0 or -1.
    int send_pdu(dicom_assoc_class& assoc, int32_t pdu_type);
    int receive_pdu(dicom_assoc_class& assoc, int32_t& pdu_type);

private:
    // Room for count bytes at at (growing as needed); null on failure.
    unsigned char* room(uint32_t at, uint32_t count);
    bool holds(uint32_t at, uint32_t count) const {
        return static_cast<uint64_t>(at) + count <= length_;
    }
    template <class A>
    int pack_numbers(uint32_t at, A& a, uint32_t count);
    template <class A>
    int unpack_numbers(uint32_t at, A& a, uint32_t count);

    uint32_t file_offset_;
    uint32_t capacity_;
    uint32_t length_;
    unsigned char* data_;
};

// Converts count elements of size bytes between two byte orders (1 big
// endian, anything else little endian): a copy when they agree, each
// element's bytes reversed when they differ.
void dicom_convert_elements(unsigned char* dest, const void* src, uint32_t count, uint32_t size, int32_t from_order,
                            int32_t to_order);
