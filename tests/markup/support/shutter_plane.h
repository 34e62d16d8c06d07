// One-bit shutter planes 48 columns wide, as a presentation state carries
// them: written by dump2dcm, checked by dcmdump and read back.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/pixels/overlay_planes.h"
#include "tests/imaging/presentation/lut_fixture.h"

// The planes of a file holding rows x 48 bits in words; what dcmdump shows
// of it in dump. Callers assert on the planes' count.
inline void read_width_48_shutter_plane(lutfx::files& f, int32_t rows, const std::vector<uint16_t>& words,
                                        overlay_holder_list& planes, std::string& dump) {
    const std::string n = std::to_string(rows);
    const std::string path = f.make("", "(0028,0010) US " + n + "\n(0028,0011) US 48\n(6000,0010) US " + n +
                                            "\n(6000,0011) US 48\n(6000,0040) CS [G]\n(6000,0050) SS 1\\1\n"
                                            "(6000,0100) US 1\n(6000,0102) US 0\n(6000,3000) OW " +
                                            f.words(words) + "\n");
    dump = f.dump(path);
    EXPECT_NE(dump.find("(6000,0011) US 48"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(6000,3000) OW"), std::string::npos) << dump;
    auto ddo = f.read(path);
    EXPECT_EQ(read_overlay_information(ddo->get_data_object(), planes), 0);
}
