// The transfer syntax UIDs the system names, and the item and delimitation
// tags of sequences and encapsulated pixel data.
#pragma once
#include <cstdint>
#include <cstring>

inline constexpr char DICOM_TS_IMPLICIT_LITTLE_ENDIAN[] = "1.2.840.10008.1.2";
inline constexpr char DICOM_TS_EXPLICIT_LITTLE_ENDIAN[] = "1.2.840.10008.1.2.1";
// Explicit VR little endian compressed whole with deflate; not read here.
inline constexpr char DICOM_TS_DEFLATED_EXPLICIT_LITTLE_ENDIAN[] = "1.2.840.10008.1.2.1.99";
inline constexpr char DICOM_TS_EXPLICIT_BIG_ENDIAN[] = "1.2.840.10008.1.2.2";
// The station's own implicit VR big endian syntax.
inline constexpr char DICOM_TS_IMPLICIT_BIG_ENDIAN[] = "1.2.124.806417.1.2.3";
inline constexpr char DICOM_TS_RLE[] = "1.2.840.10008.1.2.5";
// The JPEG syntaxes are this root and a two-digit process number.
inline constexpr char DICOM_TS_JPEG_ROOT[] = "1.2.840.10008.1.2.4.";
inline constexpr char DICOM_TS_JPEG_BASELINE[] = "1.2.840.10008.1.2.4.50";
inline constexpr char DICOM_TS_JPEG_EXTENDED[] = "1.2.840.10008.1.2.4.51";
inline constexpr char DICOM_TS_JPEG_LOSSLESS[] = "1.2.840.10008.1.2.4.57";
inline constexpr char DICOM_TS_JPEG_LOSSLESS_SV1[] = "1.2.840.10008.1.2.4.70";
// Whether the syntax is one of the JPEG family.
inline bool dicom_is_jpeg_syntax(const char* uid) {
    return uid && std::strncmp(uid, DICOM_TS_JPEG_ROOT, sizeof DICOM_TS_JPEG_ROOT - 1) == 0;
}
// Whether a fragment's bytes open with the JPEG start-of-image marker, which
// opens the first fragment of every frame: without an offset table it tells
// where the frames of several fragments each start.
inline bool dicom_opens_jpeg_image(const unsigned char* bytes, uint32_t length) {
    return length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}
inline constexpr char DICOM_TS_WAVELET_V1_LOSSLESS[] = "1.2.840.806417.3500.30.2";
inline constexpr char DICOM_TS_WAVELET_V1_LOSSY[] = "1.2.840.806417.3500.30.1";

inline constexpr uint16_t DICOM_ITEM_GROUP = 0xFFFE;
inline constexpr uint16_t DICOM_ITEM_ELEMENT = 0xE000;
inline constexpr uint16_t DICOM_ITEM_DELIMITATION_ELEMENT = 0xE00D;
inline constexpr uint16_t DICOM_SEQUENCE_DELIMITATION_ELEMENT = 0xE0DD;
// The same tags as one number, group in the high half.
inline constexpr uint32_t DICOM_ITEM_TAG = 0xFFFEE000u;
inline constexpr uint32_t DICOM_ITEM_DELIMITATION_TAG = 0xFFFEE00Du;
inline constexpr uint32_t DICOM_SEQUENCE_DELIMITATION_TAG = 0xFFFEE0DDu;

inline bool dicom_is_item(uint16_t group, uint16_t element) {
    return group == DICOM_ITEM_GROUP && element == DICOM_ITEM_ELEMENT;
}
inline bool dicom_is_item_delimitation(uint16_t group, uint16_t element) {
    return group == DICOM_ITEM_GROUP && element == DICOM_ITEM_DELIMITATION_ELEMENT;
}
inline bool dicom_is_sequence_delimitation(uint16_t group, uint16_t element) {
    return group == DICOM_ITEM_GROUP && element == DICOM_SEQUENCE_DELIMITATION_ELEMENT;
}
