// The image node's window-level record against the presentation table. The
// record's ratio value 1 is the window's width and ratio value 2 its centre,
// both as fractions of the image's value range; the table takes them centre
// first.
#pragma once
#include <cstdint>

#include "imaging/presentation/presentation_record.h"

// The table takes an absolute window in modality units.
void study_set_table_window(presentation_lut_class& table, int32_t width, int32_t center);
// The table works out its integer window from the two ratios, which the
// caller reads back as the table holds it; 0 or the table's -1 (the table
// unchanged).
int study_set_table_window_from_ratios(presentation_lut_class& table, float ratio_1, float ratio_2, int32_t& width,
                                       int32_t& center);
