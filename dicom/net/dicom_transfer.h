// The callbacks through which values move their bytes to and from an
// association as presentation data values, and the state one transfer
// shares with them. Data objects inherit these callbacks unchanged.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

class dicom_assoc_class;
class dicom_literal_class;
class dicom_file_ref_class;
class norva_file_class;

struct literal_transfer_record {
    dicom_literal_class* value;
    // The association received from, whose spare block a receive borrows.
    dicom_assoc_class* assoc;
    unsigned char* data_start;
    uint32_t total;
    unsigned char* packet;
    uint32_t packet_length;
    // The largest packet.
    uint32_t packet_limit;
    // 1 when the current packet is the value's last.
    int32_t last;
};

struct file_ref_transfer_record {
    dicom_file_ref_class* value;
    norva_file_class* file;
    // Owned by the record from init to end.
    unsigned char* buffer;
    uint32_t packet_length;
    uint32_t buffer_size;
    int32_t last;
};

class dicom_transfer_class : public norva_refable_class {
public:
    dicom_transfer_class() = default;
    virtual ~dicom_transfer_class() = default;

    virtual int file_ref_send_init(dicom_assoc_class& assoc, file_ref_transfer_record& record, norva_file_class* file,
                                   uint32_t start);
    virtual int file_ref_send_end(file_ref_transfer_record& record);
    // Reads the next packet; the first short one is the last.
    virtual int file_ref_send_get_data(file_ref_transfer_record& record);
    virtual int file_ref_receive_init(dicom_assoc_class& assoc, file_ref_transfer_record& record,
                                      norva_file_class* file, uint32_t start);
    virtual int file_ref_receive_end(file_ref_transfer_record& record);
    // Writes the packet at the file's position.
    virtual int file_ref_receive_set_data(file_ref_transfer_record& record, int32_t final_packet);
    virtual int literal_send_init(dicom_assoc_class& assoc, literal_transfer_record& record, unsigned char* data,
                                  uint32_t total);
    virtual int literal_send_end(literal_transfer_record& record);
    // Advances to the next packet.
    virtual int literal_send_get_data(literal_transfer_record& record);
    // Empties the value, keeping room for two packets (the association's
    // spare block when the value has less).
    virtual int literal_receive_init(dicom_assoc_class& assoc, literal_transfer_record& record, unsigned char* data,
                                     uint32_t length);
    virtual int literal_receive_end(literal_transfer_record& record);
    // Counts the packet just received in place and makes room for the next;
    // a short value ends in a block of its size, and the association keeps
    // the block it was received in.
    virtual int literal_receive_set_data(literal_transfer_record& record, int32_t final_packet);
};
