// New image files the station makes of its own (a summary series, an
// imported picture): raw pixels and the patient, study, series and image
// attributes become one Part 10 file in implicit VR little endian. And the
// public DICOM service such an image is sent to.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_image.h"
#include "platform/qeb_service.h"

class dcm_manager : public norva_refable_class {
public:
    dcm_manager() = default;
    virtual ~dcm_manager();
    dcm_manager(const dcm_manager&) = delete;
    dcm_manager& operator=(const dcm_manager&) = delete;

    // Writes the file: 0, or -1 (logged) with no file left behind. Bits
    // Allocated must be 8 (OB) or 16 (OW); the pixels hold Columns x Rows x
    // samples (3 for "RGB") samples at least. A manager used again keeps its
    // image and writes the new values into it.
    int write_new_image(const norva_string_class& path, norva_ref_ptr<base_memory_class> pixels,
                        int16_t instance_number, int16_t series_number, uint32_t columns, uint32_t rows,
                        uint32_t bits_allocated, uint32_t bits_stored, uint32_t high_bit, uint32_t samples_per_pixel,
                        uint32_t planar_configuration, const norva_string_class& photometric_interpretation,
                        const norva_string_class& series_instance_uid, const norva_string_class& series_description,
                        const norva_string_class& sop_instance_uid, const norva_string_class& sop_class_uid,
                        const norva_string_class& image_type, const norva_string_class& modality,
                        const norva_string_class& study_instance_uid, const norva_string_class& study_date,
                        const norva_string_class& study_time, const norva_string_class& accession_number,
                        const norva_string_class& referring_physician, const norva_string_class& patient_name,
                        const norva_string_class& patient_id, const norva_string_class& patient_birth_date,
                        const norva_string_class& patient_sex);
    // Sets the 24 attributes in order, stopping at the first failure: 0 or -1.
    int set_dcm_parms(const norva_string_class& modality, const norva_string_class& study_instance_uid,
                      const norva_string_class& study_date, const norva_string_class& study_time,
                      const norva_string_class& accession_number, const norva_string_class& referring_physician,
                      const norva_string_class& patient_name, const norva_string_class& patient_id,
                      const norva_string_class& patient_birth_date, const norva_string_class& patient_sex,
                      const norva_string_class& series_instance_uid, const norva_string_class& sop_instance_uid,
                      const norva_string_class& series_description, const norva_string_class& image_type,
                      const norva_string_class& photometric_interpretation, uint32_t planar_configuration,
                      const int16_t& instance_number, const int16_t& series_number, uint32_t columns, uint32_t rows,
                      uint32_t bits_allocated, uint32_t bits_stored, uint32_t high_bit, uint32_t samples_per_pixel);
    // Native Pixel Data from a block of std::malloc, which the image takes
    // over whatever the result: 0 or -1.
    int write_dcm_data(unsigned char* bytes, uint32_t length);
    // The prefix and the image to the path: 0 or -1.
    int write_dcm_file(const norva_string_class& path);

    dicom_image_class* image() const { return image_.get(); }

private:
    norva_ref_ptr<dicom_image_class> image_;
    norva_ref_ptr<dicom_file_prefix_class> prefix_;
    int32_t byte_order_ = 2;
    uint16_t bits_allocated_ = 16;
};

// The public DICOM service with the highest priority from the source AE (the
// first of equal ones, unless a later one is the preferred AE): 0 with the
// record, or -1.
int find_accepter(norva_database_class* db, qeb_service_configuration_record& out, int32_t preferred_ae,
                  int32_t source_ae);
