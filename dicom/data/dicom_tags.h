// The dictionary's tag constants: one per data attribute, of the tag kind its
// value representation calls for (DICOM_tag_rows, DICOM_tag_patient_name ...).
// Curve (50xx) and overlay (60xx) constants stand for the first repetition;
// for_repeating_group gives the others.
#pragma once
#include "dicom/data/dicom_tag.h"

#define DICOM_TAG(kind, name, group, element) extern const kind DICOM_tag_##name;
#include "dicom/data/dicom_tag_list.inc"
#undef DICOM_TAG
