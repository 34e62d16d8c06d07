// Image objects: an empty image of one of the supported SOP classes with
// every attribute it needs present and empty, and the positioning of a raw
// pixel file at its first pixel.
#pragma once
#include <cstdint>

#include "dicom/data/dicom_data.h"

class norva_file_class;

class dicom_image_class : public dicom_sop_instance_class {
public:
    dicom_image_class(int32_t byte_order, int32_t vr_encoding) : dicom_sop_instance_class(byte_order, vr_encoding) {}
    dicom_image_class(norva_file_class* file, const char* transfer_syntax_uid)
        : dicom_sop_instance_class(file, transfer_syntax_uid) {}
    ~dicom_image_class() override = default;

    // -1 for a class not supported.
    int make_image(const char* sop_class_uid, const char* sop_instance_uid);

private:
    int patient_module();
    int general_study_module();
    int general_series_module();
    int frame_of_reference_module();
    int general_equipment_module();
    int general_image_module();
    int image_plane_module();
    int image_pixel_module();
};

// Old raw pixel files start with their pixels, new ones with a 256-byte
// header that holds "PIXL" at byte 128; leaves the file at the first pixel.
int durez30_identify_pixel_file(norva_file_class& file);
