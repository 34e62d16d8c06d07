// Values whose bytes exist only while they are written: a producer makes them
// straight into the file (decoded frames, for one), so a large value is never
// held whole.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "dicom/data/dicom_value.h"

// Base for the objects that make the bytes. It is reference counted because a value holds its
// producer through norva_ref_ptr, so the producer lives at least as long as the values that refer
// to it.
class dicom_value_producer_class : public norva_refable_class {
public:
    // Has to be spelled out, since declaring the deleted copy constructor suppresses the implicit
    // default one.
    dicom_value_producer_class() = default;
    virtual ~dicom_value_producer_class() = default;
    // Copying is ruled out, so several holders share one producer through references.
    dicom_value_producer_class(const dicom_value_producer_class&) = delete;
    dicom_value_producer_class& operator=(const dicom_value_producer_class&) = delete;

    // Writes exactly length bytes, the whole value in order: 0 or -1 (logged).
    virtual int produce(norva_io_class& file, uint32_t length) = 0;
};

// It has a length and writes itself whole; every read, edit and send refuses.
class dicom_produced_class : public dicom_value_class {
public:
    // length must equal what the producer will write, as nothing here compares the two afterwards.
    dicom_produced_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding, uint32_t length,
                         norva_ref_ptr<dicom_value_producer_class> producer);
    ~dicom_produced_class() override;

    int read(norva_io_class& file, uint32_t offset, uint32_t& length, uint32_t block_size) override;
    // Only the whole value can be written.
    int write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) override;
    int write(norva_io_class& file, uint32_t block_size) override;
    // Answered from the stored number without running the producer, so sizes can be worked out
    // before any bytes exist.
    uint32_t length() override { return length_; }
    // A constant, since the bytes are not backed by a position in a file.
    uint32_t file_offset() override { return 0; }

    // With these three refused, the value can be neither cut nor resized, and length_ keeps the
    // number given at construction.
    int split(uint32_t at, norva_ref_ptr<dicom_value_class> other) override;
    int expand(uint32_t at, uint32_t count) override;
    int contract(uint32_t at, uint32_t count) override;

    // The pack calls refuse even for a count of 0, unlike swap_bytes, which lets an empty request
    // through.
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

    // Callers must check the result: on refusal the destination is left as it was, not cleared.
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

    // Refuses even when a producer is present; the bytes can leave only through write.
    int send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag, int32_t last_flag) override;
    int receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) override;

private:
    int refuse(const char* name);

    uint32_t length_;
    // May be null. length() then still reports length_, but write fails.
    norva_ref_ptr<dicom_value_producer_class> producer_;
};
