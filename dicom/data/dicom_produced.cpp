/*
 * Implements a data value that keeps only a length and a reference to a producer, and has its
 * bytes made at the moment it is written. The ranged write accepts nothing but the full range and
 * hands over to the plain write, which passes the file and the stored length to the producer and
 * returns its result. The remaining operations of the value interface end in one shared refusal
 * that logs the method's name and returns -1, except a byte swap that would change nothing, which
 * succeeds.
 */
#include "dicom/data/dicom_produced.h"

#include "base/norva_log.h"

// The producer is not run here, so length has to be right in advance: it is the number that
// length() reports and that produce is later asked to write. The storage kind passed to the base
// marks the value as other than literal, which is why set_sq in dicom_sq.cpp links a sequence
// before or after such a value but does not split it.
dicom_produced_class::dicom_produced_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding,
                                           uint32_t length, norva_ref_ptr<dicom_value_producer_class> producer)
    : dicom_value_class(byte_order, vr_encoding, DICOM_STORAGE_PRODUCED), length_(length), producer_(producer) {}

dicom_produced_class::~dicom_produced_class() = default;

// Returns -1 so that a caller can log and fail in a single return statement; name is the text put
// in front of the message.
int dicom_produced_class::refuse(const char* name) {
    norva_log_error() << name << ": A produced value is only written whole" << norva_log_eol;
    return -1;
}

int dicom_produced_class::write(norva_io_class& file, uint32_t block_size) {
    static const char name[] = "dicom_produced_class::write";
    (void)block_size;
    // A null producer is accepted at construction and only noticed here, before anything reaches
    // the file.
    if (!producer_) return refuse(name);
    return producer_->produce(file, length_);
}

int dicom_produced_class::write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) {
    // With a length of 1000, start 0 and count 1000 pass, while 0 and 500 or 500 and 500 are
    // refused before a byte is written. An empty value passes with 0 and 0.
    if (start != 0 || count != length_) return refuse("dicom_produced_class::write(f,l,l,l)");
    return write(file, block_size);
}

// Everything else refuses under its own name.
#define DICOM_PRODUCED_REFUSES(signature, label) \
    int dicom_produced_class::signature { return refuse("dicom_produced_class::" label); }

// The commas of a signature sit inside its own parentheses, so the macro still receives two
// arguments. Parameters stay unnamed because the body ignores them, which also means that output
// references keep the value the caller gave them.
DICOM_PRODUCED_REFUSES(read(norva_io_class&, uint32_t, uint32_t&, uint32_t), "read")
DICOM_PRODUCED_REFUSES(split(uint32_t, norva_ref_ptr<dicom_value_class>), "split")
DICOM_PRODUCED_REFUSES(expand(uint32_t, uint32_t), "expand")
DICOM_PRODUCED_REFUSES(contract(uint32_t, uint32_t), "contract")
DICOM_PRODUCED_REFUSES(pack_blank(uint32_t, uint32_t), "pack_blank")
DICOM_PRODUCED_REFUSES(pack_char(uint32_t, uint8_t), "pack_char")
DICOM_PRODUCED_REFUSES(pack_short(uint32_t, uint16_t), "pack_short")
DICOM_PRODUCED_REFUSES(pack_long(uint32_t, uint32_t), "pack_long")
DICOM_PRODUCED_REFUSES(pack_float(uint32_t, float), "pack_float")
DICOM_PRODUCED_REFUSES(pack_double(uint32_t, double), "pack_double")
DICOM_PRODUCED_REFUSES(pack_string(uint32_t, const char*), "pack_string")
DICOM_PRODUCED_REFUSES(pack_bytes(uint32_t, const void*, uint32_t), "pack_bytes")
DICOM_PRODUCED_REFUSES(pack_array(uint32_t, dicom_double_array_class&, uint32_t), "pack_array")
DICOM_PRODUCED_REFUSES(pack_array(uint32_t, dicom_float_array_class&, uint32_t), "pack_array")
DICOM_PRODUCED_REFUSES(pack_array(uint32_t, dicom_long_array_class&, uint32_t), "pack_array")
DICOM_PRODUCED_REFUSES(pack_array(uint32_t, dicom_short_array_class&, uint32_t), "pack_array")
DICOM_PRODUCED_REFUSES(pack_array(uint32_t, dicom_char_array_class&, uint32_t), "pack_array")
DICOM_PRODUCED_REFUSES(unpack_bytes(uint32_t, void*, uint32_t), "unpack_bytes")
DICOM_PRODUCED_REFUSES(unpack_char(uint32_t, uint8_t&), "unpack_char")
DICOM_PRODUCED_REFUSES(unpack_short(uint32_t, uint16_t&), "unpack_short")
DICOM_PRODUCED_REFUSES(unpack_long(uint32_t, uint32_t&), "unpack_long")
DICOM_PRODUCED_REFUSES(unpack_float(uint32_t, float&), "unpack_float")
DICOM_PRODUCED_REFUSES(unpack_double(uint32_t, double&), "unpack_double")
DICOM_PRODUCED_REFUSES(unpack_string(uint32_t, norva_string_class&, uint32_t), "unpack_string")
DICOM_PRODUCED_REFUSES(unpack_array(uint32_t, dicom_double_array_class&, uint32_t), "unpack_array")
DICOM_PRODUCED_REFUSES(unpack_array(uint32_t, dicom_float_array_class&, uint32_t), "unpack_array")
DICOM_PRODUCED_REFUSES(unpack_array(uint32_t, dicom_long_array_class&, uint32_t), "unpack_array")
DICOM_PRODUCED_REFUSES(unpack_array(uint32_t, dicom_short_array_class&, uint32_t), "unpack_array")
DICOM_PRODUCED_REFUSES(unpack_array(uint32_t, dicom_char_array_class&, uint32_t, uint32_t), "unpack_array")
DICOM_PRODUCED_REFUSES(send(dicom_assoc_class&, dicom_transfer_class&, int32_t, int32_t), "send")
DICOM_PRODUCED_REFUSES(receive(dicom_assoc_class&, dicom_transfer_class&, int32_t&), "receive")

#undef DICOM_PRODUCED_REFUSES

// Swapping nothing (an empty range, single bytes) is no edit.
int dicom_produced_class::swap_bytes(uint32_t from, uint32_t to, uint32_t size) {
    // A size of 1 or a range from 10 to 10 returns 0 without logging, while a range from 0 to 8
    // with size 2 is refused.
    if (size < 2 || from >= to) return 0;
    return refuse("dicom_produced_class::swap_bytes");
}
