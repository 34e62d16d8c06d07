/*
 * Decides whether a block's rows lie within their lines; a refusal is logged and answered with
 * false, and it is left to the caller to stop there.
 */
#include "imaging/kernels/block_check.h"

#include "base/norva_log.h"

bool block_fits(const char* name, int32_t source_x, int32_t source_y, int32_t destination_x,
                int32_t destination_y, int32_t width, int64_t source_end, int32_t input_bytes_per_line,
                int64_t destination_end, int32_t output_bytes_per_line) {
    // An end equal to the line length still fits, since it names the byte just past the row.
    bool ok = source_x >= 0 && source_y >= 0 && destination_x >= 0 && destination_y >= 0 &&
              source_end <= input_bytes_per_line && destination_end <= output_bytes_per_line;
    if (!ok) {
        norva_log_error() << name << ": block of width " << width << " at source (" << source_x << ", " << source_y
                          << ") and destination (" << destination_x << ", " << destination_y
                          << ") does not fit lines of " << input_bytes_per_line << " and " << output_bytes_per_line
                          << " bytes" << norva_log_eol;
    }
    return ok;
}
