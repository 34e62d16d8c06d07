// Everything of a DICOM file before its data set: the 128-byte preamble,
// "DICM" and the File Meta Information (group 0002). The standard form has
// all three with the meta group in explicit VR little endian; an old form
// starts with "DICM" and carries the meta group in implicit VR.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "dicom/data/dicom_data.h"

class norva_file_class;
class norva_io_class;

enum : int32_t {
    DICOM_PREFIX_STANDARD = 34,
    DICOM_PREFIX_OLD_STYLE = 35,
};

// The system's identity in the files and associations it writes.
extern const char DICOM_IMPLEMENTATION_CLASS_UID[];
extern const char DICOM_IMPLEMENTATION_VERSION_NAME[];
extern const char DICOM_SOURCE_AE_TITLE[];

class dicom_file_prefix_class : public norva_refable_class {
public:
    dicom_file_prefix_class();
    // The meta group of a data set to be written in a transfer syntax.
    dicom_file_prefix_class(dicom_base_data_class& data, const char* transfer_syntax_uid);
    dicom_file_prefix_class(const char* sop_class_uid, const char* sop_instance_uid, const char* transfer_syntax_uid,
                            const char* implementation_class_uid, const char* implementation_version_name,
                            const char* source_ae_title);
    virtual ~dicom_file_prefix_class();
    dicom_file_prefix_class(const dicom_file_prefix_class&) = delete;
    dicom_file_prefix_class& operator=(const dicom_file_prefix_class&) = delete;

    // 0: a prefix was read and the file stands on the data set's first
    // byte. -1: there is none; the file is back where reading began. -2: a
    // prefix is there but its meta group is cut short or its lengths run
    // past the end of the file.
    int read(norva_file_class& file);
    int write(norva_io_class& out);
    // Length 0 makes the prefix old style; 1 to 128 standard with these
    // bytes, zero-filled; anything else is refused.
    int set_preamble(const void* bytes, int32_t length);
    int32_t get_prefix_style() const { return prefix_style_; }
    const unsigned char* get_preamble() const { return preamble_; }

    dicom_base_data_class meta_group;

private:
    void add_version();

    unsigned char preamble_[128];
    int32_t prefix_style_;
};
