// Backslash-separated multi-valued texts (DICOM decimal strings and the like).
#pragma once
#include <cstdint>

#include "base/norva_string.h"

// Converts up to max_count values of the text into values[]; count receives
// how many were stored. Empty values are skipped. Under a locale that writes
// decimal commas, points in the text are read as the decimal separator.
void norva_split_decimal_string(const norva_string_class& text, int32_t max_count, double* values, int32_t& count);

// The n-th (from 1) non-empty value of the text, or "" when there is none.
void norva_nth_string_value(const norva_string_class& text, int32_t n, norva_string_class& value);
