// The process-wide word of DICOM printout switches. Bits: 1 association
// request and accept, 2 command sets, 4 query identifiers, 8 upper-layer
// state transitions, 16 data sets of the requester, 32 offset column.
#pragma once
#include <cstdint>

enum : uint32_t {
    DICOM_DEBUG_ASSOCIATION = 1,
    DICOM_DEBUG_COMMAND = 2,
    DICOM_DEBUG_QUERY = 4,
    DICOM_DEBUG_STATE = 8,
    DICOM_DEBUG_DATA = 16,
    DICOM_DEBUG_OFFSETS = 32,
};

// word |= bits
void set_dicom_debug_flags(uint32_t bits);
// word &= ~bits
void clear_dicom_debug_flags(uint32_t bits);
// word & bits
uint32_t test_dicom_debug_flags(uint32_t bits);
