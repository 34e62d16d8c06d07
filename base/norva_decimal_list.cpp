/*
 * Walks backslash-separated text once, gathering each value in a fixed stack buffer and closing it
 * at the next backslash or the end of the text. Empty values, and values too long for the buffer,
 * are dropped whole and take no place in the count.
 */
#include "base/norva_decimal_list.h"

#include <cstdlib>

void norva_split_decimal_string(const norva_string_class& text, int32_t max_count, double* values, int32_t& count) {
    count = 0;
    if (!values || max_count <= 0) return;
    // atof follows the locale's decimal separator; a locale that writes commas
    // reads "0.1" as 0.
    const bool decimal_comma = std::atof("0.1") == 0;
    char buffer[256];
    int used = 0;
    bool too_long = false;
    auto store = [&]() {
        if (used > 0 && !too_long) {
            buffer[used] = 0;
            values[count++] = std::atof(buffer);
        }
        used = 0;
        too_long = false;
    };
    for (const char* p = text.text(); *p; ++p) {
        char c = *p;
        if (c == '\\') {
            store();
        } else if (used < 255) {
            buffer[used++] = (decimal_comma && c == '.') ? ',' : c;
        } else {
            too_long = true;
        }
        // Leaving as soon as values[] is full keeps store from writing past max_count.
        if (count >= max_count) return;
    }
    if (count < max_count) store();
}

void norva_nth_string_value(const norva_string_class& text, int32_t n, norva_string_class& value) {
    value = "";
    if (n < 1) return;
    char buffer[512];
    int used = 0;
    bool too_long = false;
    int32_t counted = 0;
    for (const char* p = text.text(); *p; ++p) {
        char c = *p;
        if (c == '\\') {
            if (used > 0 && !too_long) {
                if (++counted == n) {
                    value.assign(buffer, used);
                    return;
                }
            }
            used = 0;
            too_long = false;
        } else if (used < 511) {
            buffer[used++] = c;
        } else {
            too_long = true;
        }
    }
    // The last value has no backslash after it: for A\B and n = 2, counted is still 1 here and B
    // is returned.
    if (used > 0 && !too_long && counted == n - 1) value.assign(buffer, used);
}
