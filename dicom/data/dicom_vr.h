// Value representations by number, their texts, and the byte order and VR
// encoding of a transfer syntax.
#pragma once
#include <cstdint>

#include "base/norva_string.h"

enum dicom_vr_code : uint32_t {
    DICOM_VR_AE = 0,
    DICOM_VR_AS = 1,
    DICOM_VR_AT = 2,
    DICOM_VR_CS = 3,
    DICOM_VR_DA = 4,
    DICOM_VR_DS = 5,
    DICOM_VR_DT = 6,
    DICOM_VR_FD = 7,
    DICOM_VR_FL = 8,
    DICOM_VR_IS = 9,
    DICOM_VR_LO = 10,
    DICOM_VR_LT = 11,
    DICOM_VR_OB = 12,
    DICOM_VR_OW = 13,
    DICOM_VR_PN = 14,
    DICOM_VR_SH = 15,
    DICOM_VR_SL = 16,
    DICOM_VR_SQ = 17,
    DICOM_VR_SS = 18,
    DICOM_VR_ST = 19,
    DICOM_VR_TM = 20,
    DICOM_VR_UI = 21,
    DICOM_VR_UL = 22,
    DICOM_VR_UN = 23,
    DICOM_VR_US = 24,
    DICOM_VR_UT = 25,
    DICOM_VR_US_OR_SS = 26,
    DICOM_VR_OW_OR_OB = 27,
    DICOM_VR_UNDETERMINED = 28,  // "??"
    DICOM_VR_UNKNOWN = 29,
    DICOM_VR_RET = 30,
    // The later VRs of the standard, all with the long explicit header. Their
    // numbers start at 32: 31 has always named no VR.
    DICOM_VR_UC = 32,
    DICOM_VR_UR = 33,
    DICOM_VR_OD = 34,
    DICOM_VR_OF = 35,
    DICOM_VR_OL = 36,
    DICOM_VR_OV = 37,
    DICOM_VR_SV = 38,
    DICOM_VR_UV = 39,
};

// Transfer syntax properties.
enum {
    DICOM_BIG_ENDIAN = 1,
    DICOM_LITTLE_ENDIAN = 2,
    DICOM_IMPLICIT_VR = 1,
    DICOM_EXPLICIT_VR = 2,
};

// 0 and the number for one of the accepted texts; otherwise an error line,
// DICOM_VR_UNKNOWN and -1.
int dicom_get_vr(const char* text, dicom_vr_code& vr);
// Always assigns a text; -1 for the numbers that have no two-letter code.
int dicom_get_vr_name(dicom_vr_code vr, norva_string_class& name);

int32_t dicom_byte_order_of_transfer_syntax(const char* uid);
int32_t dicom_vr_type_of_transfer_syntax(const char* uid);
