// The pixel layout of each photometric interpretation and planar
// configuration, the one mapping the decoders and the display share.
#include <gtest/gtest.h>

#include "imaging/pixels/xdisplay_types.h"
#include "tests/support/log_capture.h"

namespace {

// The text must match exactly: lower case or a trailing space is refused. Palette colour is
// accepted with a space or an underscore.
TEST(PixelLayout, PhotometricInterpretationsGiveTheirColourCodes) {
    struct form {
        const char* text;
        int32_t configuration;
        int result;
        int32_t data, planar;
    };
    // Configuration 0 selects the interleaved type and a non-zero one the separate type, so 2
    // gives YBR_PARTIAL_422 type 12. ARGB has only the interleaved form. Refused rows still set
    // both outputs, to 3 and 9.
    const form forms[] = {
        {"MONOCHROME1", 0, 0, 0, 9},       {"MONOCHROME2", 1, 0, 0, 9},    {"PALETTE COLOR", 0, 0, 1, 9},
        {"PALETTE_COLOR", 1, 0, 1, 9},     {"RGB", 0, 0, 2, 2},            {"RGB", 1, 0, 2, 0},
        {"YBR_FULL", 0, 0, 2, 10},         {"YBR_FULL", 1, 0, 2, 6},       {"YBR_FULL_422", 0, 0, 2, 7},
        {"YBR_FULL_422", 1, 0, 2, 11},     {"YBR_PARTIAL_422", 0, 0, 2, 8}, {"YBR_PARTIAL_422", 2, 0, 2, 12},
        {"ARGB", 0, 0, 2, 4},              {"ARGB", 1, -1, 3, 9},          {"CMYK", 0, -1, 3, 9},
        {"monochrome2", 0, -1, 3, 9},      {"RGB ", 0, -1, 3, 9},          {"", 0, -1, 3, 9},
    };
    rq_log_capture log;
    for (const form& f : forms) {
        // -5 is not a code in the table, so a call that left an output unwritten would show up, on
        // refusals too.
        int32_t data = -5, planar = -5;
        EXPECT_EQ(xdisplay_types_from_photometric_interpretation(f.text, f.configuration, data, planar), f.result)
            << f.text << "/" << f.configuration;
        EXPECT_EQ(data, f.data) << f.text;
        EXPECT_EQ(planar, f.planar) << f.text;
    }
    int32_t data = 0, planar = 0;
    // A null text is refused like an unknown one. The message checked next dates from the CMYK
    // row, as the log spans the whole loop.
    EXPECT_EQ(xdisplay_types_from_photometric_interpretation(nullptr, 0, data, planar), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "xdisplay_types_from_photometric_interpretation: unsupported photometric "
                                    "interpretation CMYK"));
}

}  // namespace
