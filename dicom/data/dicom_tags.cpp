#include "dicom/data/dicom_tags.h"

// constexpr constructors: the constants are fixed at compile time and need no
// start-up code.
#define DICOM_TAG(kind, name, group, element) constexpr kind DICOM_tag_##name(group, element);
#include "dicom/data/dicom_tag_list.inc"
#undef DICOM_TAG
