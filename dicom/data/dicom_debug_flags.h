// The process-wide switches of the optional DICOM printouts: association
// request and accept (1), command sets (2), query identifiers (4), upper-layer
// state transitions (8), data sets of the requester (16), and the offset
// column of every data set printout (32).
#pragma once
#include <cstdint>

enum : int32_t {
    DICOM_DEBUG_ASSOCIATION = 1,
    DICOM_DEBUG_COMMANDS = 2,
    DICOM_DEBUG_QUERIES = 4,
    DICOM_DEBUG_STATE_MACHINE = 8,
    DICOM_DEBUG_DATA_SETS = 16,
    DICOM_DEBUG_OFFSETS = 32,
};

// Each returns the word after the change.
int32_t set_dicom_debug_flags(int32_t bits);
int32_t clear_dicom_debug_flags(int32_t bits);
// The word AND bits.
int32_t test_dicom_debug_flags(int32_t bits);
