/*
 * Puts a window into a presentation table, either as given or worked out from ratios.
 */
#include "study/presentation_window.h"

void study_set_table_window(presentation_lut_class& table, int32_t width, int32_t center) {
    table.window_width = width;
    table.window_center = center;
}

int study_set_table_window_from_ratios(presentation_lut_class& table, float ratio_1, float ratio_2, int32_t& width,
                                       int32_t& center) {
    const int status = table.set_frac_wl(ratio_2, ratio_1);
    // Read back whatever the status: after a failure these are the old values.
    width = table.window_width;
    center = table.window_center;
    return status;
}
