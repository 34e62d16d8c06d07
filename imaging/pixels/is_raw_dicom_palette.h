// The three palette colour lookup tables of a PALETTE COLOR image as read
// from its header, and each table checked and repaired for lookup.
#pragma once
#include <cstdint>

#include "base/array_storage.h"
#include "base/norva_refable.h"
#include "dicom/data/dicom_array.h"

class dicom_base_data_class;

enum {
    IS_PALETTE_RED = 89,
    IS_PALETTE_GREEN = 90,
    IS_PALETTE_BLUE = 91,
};

class is_raw_dicom_palette_class : public norva_refable_class {
public:
    is_raw_dicom_palette_class();
    ~is_raw_dicom_palette_class() = default;
    is_raw_dicom_palette_class(const is_raw_dicom_palette_class&) = delete;
    is_raw_dicom_palette_class& operator=(const is_raw_dicom_palette_class&) = delete;

    // The descriptors and the data of the three tables: 0 or -1.
    int retrieve_lut_data(dicom_base_data_class& data);
    // One table (89 red, 90 green, 91 blue) masked to its bits, with the
    // number of entries (0 in the descriptor means 65,536), the first mapped
    // value (into the low 16 bits of first_mapped) and the bits; null when
    // the table cannot be had.
    norva_ref_ptr<array_storage_class<uint16_t>> massage_lut_data(int32_t which_lut, int32_t& first_mapped,
                                                                   int32_t& entries, int32_t& bits);

    const dicom_short_array_class& descriptor(int32_t colour) const { return *descriptors_[colour]; }
    const dicom_short_array_class& lut_data(int32_t colour) const { return *data_[colour]; }

private:
    norva_ref_ptr<dicom_short_array_class> descriptors_[3];
    norva_ref_ptr<dicom_short_array_class> data_[3];
};
