// Whole DICOM objects with compressed pixel data turned into native ones, and
// the pixel description the decoders are given, read from the object.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"

class dicom_base_data_class;

// The pixel data description of one object.
class compress_parms : public norva_refable_class {
public:
    compress_parms();

    // 0 when every required value was read, else -1; the optional values are
    // read either way. The byte order is that of the given transfer syntax.
    int32_t read(dicom_base_data_class& data, const char* transfer_syntax_uid);
    // Bytes of one native frame.
    int64_t get_data_size() const;

    uint16_t rows;
    uint16_t columns;
    uint16_t samples_per_pixel;
    uint16_t bits_allocated;
    uint16_t bits_stored;
    uint16_t high_bit;
    uint16_t pixel_representation;
    uint16_t planar_configuration;
    int32_t number_of_frames;
    norva_string_class photometric_interpretation;
    norva_string_class pixel_aspect_ratio;
    norva_string_class modality;
    int32_t byte_order;
};

// Decodes every frame of the object's encapsulated pixel data into one native
// Pixel Data value (OB for 8 bits allocated, else OW) laid out as the object's
// Planar Configuration says. On success new_transfer_syntax is implicit VR
// little endian, which the caller writes into the meta information; no other
// attribute changes. Native and unknown syntaxes give 0 and touch nothing.
// 0 or -1; the object keeps its compressed pixel data on every failure but the
// last step's.
int32_t dicom_decompress(const char* transfer_syntax_uid, norva_string_class& new_transfer_syntax,
                         dicom_base_data_class& data);

// As dicom_decompress, but the frames are decoded only when the object is
// written, a few at a time through one reused block straight into the file:
// the native pixels are never held whole, and the Pixel Data value can only
// be written, as often as wanted. The compressed frames are read here, and a
// missing one fails here with the object untouched; a frame that does not
// decode fails the write instead, which leaves what it wrote behind it.
int32_t dicom_decompress_on_write(const char* transfer_syntax_uid, norva_string_class& new_transfer_syntax,
                                  dicom_base_data_class& data);
