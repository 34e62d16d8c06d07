/*
 * Turns a photometric interpretation string and a planar configuration into the pair of data type
 * and planar type that describes a buffer. The answer comes from a linear search of a fixed table,
 * where each row holds one planar type for configuration 0 and one for other values. Both outputs
 * are written on success and on failure alike.
 */
#include "imaging/pixels/xdisplay_types.h"

#include <cstring>

#include "base/norva_log.h"

int xdisplay_types_from_photometric_interpretation(const char* text, int32_t planar_configuration,
                                                   int32_t& data_type_out, int32_t& planar_type_out) {
    static const char name[] = "xdisplay_types_from_photometric_interpretation";
    // Set before the search, so both -1 returns leave these "none" values rather than whatever the
    // caller had.
    data_type_out = XDISPLAY_NO_CONFIG;
    planar_type_out = XDISPLAY_NO_PLANAR_TYPE;
    struct form {
        const char* text;
        int32_t data;
        int32_t planar_0;
        int32_t planar_other;  // -1: not with separate planes
    };
    static const form forms[] = {
        {"MONOCHROME1", XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, XDISPLAY_NO_PLANAR_TYPE},
        {"MONOCHROME2", XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, XDISPLAY_NO_PLANAR_TYPE},
        {"PALETTE COLOR", XDISPLAY_PSEUDOCOLOR, XDISPLAY_NO_PLANAR_TYPE, XDISPLAY_NO_PLANAR_TYPE},
        {"PALETTE_COLOR", XDISPLAY_PSEUDOCOLOR, XDISPLAY_NO_PLANAR_TYPE, XDISPLAY_NO_PLANAR_TYPE},
        {"RGB", XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, XDISPLAY_RGB_SEPARATE},
        {"YBR_FULL", XDISPLAY_RGB, XDISPLAY_YBR_FULL_INTERLEAVED, XDISPLAY_YBR_FULL_SEPARATE},
        {"YBR_FULL_422", XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_INTERLEAVED, XDISPLAY_YBR_FULL_422_SEPARATE},
        {"YBR_PARTIAL_422", XDISPLAY_RGB, XDISPLAY_YBR_PARTIAL_422_INTERLEAVED, XDISPLAY_YBR_PARTIAL_422_SEPARATE},
        {"ARGB", XDISPLAY_RGB, XDISPLAY_ARGB_INTERLEAVED, -1},
    };
    for (const form& f : forms) {
        // A null text matches no row and ends at the last error. The match is exact, so "rgb" or
        // "RGB " with a trailing space is refused.
        if (!text || std::strcmp(text, f.text) != 0) continue;
        // Any nonzero configuration picks the second column: "RGB" gives XDISPLAY_RGB_INTERLEAVED
        // for 0 and XDISPLAY_RGB_SEPARATE for 1.
        const int32_t planar = planar_configuration == 0 ? f.planar_0 : f.planar_other;
        // XDISPLAY_RGB_SEPARATE is 0 and valid, so only a negative entry may mean refusal.
        if (planar < 0) {
            norva_log_error() << name << ": planar configuration " << planar_configuration << " is not supported for "
                              << text << norva_log_eol;
            return -1;
        }
        data_type_out = f.data;
        planar_type_out = planar;
        return 0;
    }
    norva_log_error() << name << ": unsupported photometric interpretation " << (text ? text : "(null)")
                      << norva_log_eol;
    return -1;
}
