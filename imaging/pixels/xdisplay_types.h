// The pixel forms shared by the image server, the converters and the display:
// what kind of samples a buffer holds and how colour samples are arranged.
#pragma once
#include <cstdint>

enum data_type {
    XDISPLAY_GRAYSCALE = 0,
    XDISPLAY_PSEUDOCOLOR = 1,
    XDISPLAY_RGB = 2,
    XDISPLAY_NO_CONFIG = 3,
};

enum planar_type {
    XDISPLAY_RGB_SEPARATE = 0,
    XDISPLAY_BGR_SEPARATE = 1,
    XDISPLAY_RGB_INTERLEAVED = 2,
    XDISPLAY_BGR_INTERLEAVED = 3,
    XDISPLAY_ARGB_INTERLEAVED = 4,
    XDISPLAY_ABGR_INTERLEAVED = 5,
    XDISPLAY_YBR_FULL_SEPARATE = 6,
    XDISPLAY_YBR_FULL_422_INTERLEAVED = 7,
    XDISPLAY_YBR_PARTIAL_422_INTERLEAVED = 8,
    XDISPLAY_NO_PLANAR_TYPE = 9,
    XDISPLAY_YBR_FULL_INTERLEAVED = 10,
    XDISPLAY_YBR_FULL_422_SEPARATE = 11,
    XDISPLAY_YBR_PARTIAL_422_SEPARATE = 12,
    XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY = 13,
};

// Whether all samples of a pixel lie side by side in one plane.
inline int xdisplay_planar_type_is_interleaved(int planar) {
    switch (planar) {
        case XDISPLAY_RGB_INTERLEAVED:
        case XDISPLAY_BGR_INTERLEAVED:
        case XDISPLAY_ARGB_INTERLEAVED:
        case XDISPLAY_ABGR_INTERLEAVED:
        case XDISPLAY_YBR_FULL_422_INTERLEAVED:
        case XDISPLAY_YBR_PARTIAL_422_INTERLEAVED:
        case XDISPLAY_YBR_FULL_INTERLEAVED:
            return 1;
        default:
            return 0;
    }
}

// The 4:2:2 forms, whose chroma is half the size of their luma.
inline int xdisplay_planar_type_is_422(int planar) {
    return planar == XDISPLAY_YBR_FULL_422_INTERLEAVED || planar == XDISPLAY_YBR_PARTIAL_422_INTERLEAVED ||
           planar == XDISPLAY_YBR_FULL_422_SEPARATE || planar == XDISPLAY_YBR_PARTIAL_422_SEPARATE;
}

// The data and planar types of a photometric interpretation and planar
// configuration: 0, or -1 for a form the display does not take.
int xdisplay_types_from_photometric_interpretation(const char* text, int32_t planar_configuration,
                                                   int32_t& data_type_out, int32_t& planar_type_out);
