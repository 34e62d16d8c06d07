// Overlay planes read from headers that dump2dcm writes, their blank test,
// levels and rotation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imaging/pixels/overlay_planes.h"
#include "imaging/planes/rotate_plane.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// A header for a 4 x 4 image. It ends in a newline so that the lines of plane() can be appended
// directly; several tests use overlays larger than the image.
const char k_image[] =
    "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 4\n(0028,0011) US 4\n"
    "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n";

// The attributes of one overlay group; data is "=path" of raw words.
std::string plane(int group, int rows, int columns, const std::string& data, const std::string& type = "G",
                  const std::string& origin = "1\\1", const std::string& extra = "") {
    char g[8];
    std::snprintf(g, sizeof g, "%04x", group);
    // Stops right after the group digits, so each element below only adds its comma, element
    // number and value.
    const std::string p = std::string("(") + g;
    return p + ",0010) US " + std::to_string(rows) + "\n" + p + ",0011) US " + std::to_string(columns) + "\n" + p +
           ",0040) CS [" + type + "]\n" + p + ",0050) SS " + origin + "\n" + p + ",0100) US 1\n" + p +
           ",0102) US 0\n" + extra + p + ",3000) OW " + data + "\n";
}

// Packs a plane of rows x columns bits into 16-bit words, lowest bit first, with at most one bit
// set. Bit 24 lands in word 1 as bit 8. A bit of -1 leaves the plane blank, and the product is
// taken in 64 bits so that large sizes don't overflow.
std::vector<uint16_t> words_with_bit(int32_t rows, int32_t columns, int64_t bit) {
    std::vector<uint16_t> w(static_cast<size_t>((int64_t{rows} * columns + 15) / 16), 0);
    if (bit >= 0)
        w[static_cast<size_t>(bit >> 4)] = static_cast<uint16_t>(1u << (bit & 15));
    return w;
}

// Checks the result code here, so each caller also asserts that reading succeeded, even where
// planes were dropped. The check doesn't stop the test, and the list is returned either way.
overlay_holder_list read_planes(lutfx::files& f, const std::string& path, int expected_result = 0) {
    overlay_holder_list planes;
    auto ddo = f.read(path);
    EXPECT_EQ(read_overlay_information(ddo->get_data_object(), planes), expected_result);
    return planes;
}

// The value 24578 of (0018,1623) is 0x6002 and names the overlay group used as the shutter, so
// only the second plane is marked. Origins count from 1 in the header and from 0 in the holder:
// 3\5 becomes row 2, column 4.
TEST(OverlayPlanes, ReadsAFullPlaneWithOriginAndLevels) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    const std::string path = f.make(
        "", std::string("(0018,1623) US 24578\n") + k_image +
                plane(0x6000, 512, 512, f.words(words_with_bit(512, 512, 70000)), "G", "1\\1",
                      "(6000,1100) US 4\n(6000,1200) US 15\n") +
                plane(0x6002, 8, 8, f.words(words_with_bit(8, 8, 3)), " r ", "3\\5"));
    overlay_holder_list planes = read_planes(f, path);
    ASSERT_EQ(planes.size(), 2u);
    const overlay_holder_class& a = *planes[0];
    EXPECT_EQ(a.rows, 512);
    EXPECT_EQ(a.columns, 512);
    ASSERT_TRUE(a.bits);
    // 512 x 512 bits are 16384 words of two bytes.
    EXPECT_EQ(a.bits->size(), 16384u * 2);
    // Bit 70000 is bit 0 of word 4375, so the word is expected to be exactly 1.
    EXPECT_EQ(static_cast<const uint16_t*>(a.bits->data())[70000 / 16], 1u << (70000 % 16));
    EXPECT_EQ(a.origin_column, 0);
    EXPECT_EQ(a.origin_row, 0);
    EXPECT_EQ(a.has_colour, 1);
    // The descriptor gives 4 bits and the level is 15, the highest they hold, which becomes the
    // full 255.
    EXPECT_EQ(a.red, 255);
    EXPECT_EQ(a.blue, 255);
    EXPECT_EQ(a.overlay_type, 1);
    EXPECT_EQ(a.is_shutter_plane, 0);
    const overlay_holder_class& b = *planes[1];
    EXPECT_EQ(b.plane_index, 1);
    EXPECT_EQ(b.is_shutter_plane, 1);  // 0x6002
    // The type was written as " r ", so padding and lower case must not keep it from being
    // recognised.
    EXPECT_EQ(b.overlay_type, 2);      // a region of interest stays one
    EXPECT_EQ(b.origin_row, 2);
    EXPECT_EQ(b.origin_column, 4);
    EXPECT_EQ(b.origin_read_column, 4);
    EXPECT_EQ(b.has_colour, 0);
}

TEST(OverlayPlanes, BlankPlanesAreDroppedAndGapsSkipped) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    // 5 x 5 bits: the only set bit lies in the last, partial word.
    const std::string path = f.make(
        "", k_image + plane(0x6000, 16, 16, f.words(words_with_bit(16, 16, -1))) +
                plane(0x6004, 5, 5, f.words(words_with_bit(5, 5, 24))) +
                plane(0x600E, 3, 3, f.words(words_with_bit(3, 3, 0))));
    overlay_holder_list planes = read_planes(f, path);
    // Group 0x6000 is blank and dropped. The others keep the index that follows from their group,
    // (group - 0x6000) / 2, so 0x6004 is 2 and 0x600E is 7, whatever their position in the list.
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0]->plane_index, 2);
    EXPECT_EQ(planes[1]->plane_index, 7);

    // Group 0x6002 is absent here, and the missing group must not end the search before 0x6004.
    const std::string both = f.make("", k_image + plane(0x6000, 4, 4, f.words(words_with_bit(4, 4, 1))) +
                                            plane(0x6004, 4, 4, f.words(words_with_bit(4, 4, 2))));
    planes = read_planes(f, both);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0]->plane_index, 0);
    EXPECT_EQ(planes[1]->plane_index, 2);
}

// The plane has a set bit, so an empty list can only come from the frame count and not from the
// blank test.
TEST(OverlayPlanes, OverlayFramesOtherThanOneSuppressAll) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    for (const char* frames : {"2", "0"}) {
        const std::string path =
            f.make("", k_image + plane(0x6000, 4, 4, f.words(words_with_bit(4, 4, 1)), "G", "1\\1",
                                       std::string("(6000,0015) IS ") + frames + "\n"));
        EXPECT_TRUE(read_planes(f, path).empty()) << frames;
    }
    // The same plane with a count of 1 is read, which shows that the count and not the mere
    // presence of the element decides.
    const std::string one = f.make("", k_image + plane(0x6000, 4, 4, f.words(words_with_bit(4, 4, 1)), "G", "1\\1",
                                                        "(6000,0015) IS 1\n"));
    EXPECT_EQ(read_planes(f, one).size(), 1u);
}

// A plane whose data element holds fewer bits than its rows and columns ask
// is skipped with a line before it is made: the header's two sizes alone
// may not make the reader allocate (64515 x 16388 would be 132 MB). Another
// plane of the same header is still read.
TEST(OverlayPlanes, ShortDataSkipsThePlaneBeforeItIsMade) {
    LUTFX_REQUIRE_DCMTK();
    // The needed size is rounded up to whole 16-bit words: 5 x 5 is 25 bits, so 2 words or 4
    // bytes. In the same way 64515 x 16388 bits take 66079489 words, 132158978 bytes.
    struct {
        int rows, columns;
        size_t words;
        const char* line;
    } cases[] = {
        {64, 64, 2, "overlay plane 0 of 64 x 64 needs 512 bytes of overlay data, its element holds 4; plane skipped"},
        {64515, 16388, 20,
         "overlay plane 0 of 64515 x 16388 needs 132158978 bytes of overlay data, its element holds 40; plane skipped"},
        {5, 5, 1, "overlay plane 0 of 5 x 5 needs 4 bytes of overlay data, its element holds 2; plane skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        lutfx::files f;
        // All bits are set, so the plane can't be dropped for being blank instead of being short.
        std::vector<uint16_t> short_data(c.words, 0xFFFF);
        const std::string path = f.make("", k_image + plane(0x6000, c.rows, c.columns, f.words(short_data)) +
                                                plane(0x6002, 4, 4, f.words(words_with_bit(4, 4, 1))));
        rq_log_capture log;
        overlay_holder_list planes = read_planes(f, path);
        ASSERT_EQ(planes.size(), 1u);
        // The remaining plane is the one from 0x6002, and it keeps index 1 although plane 0 was
        // skipped.
        EXPECT_EQ(planes[0]->plane_index, 1);
        EXPECT_TRUE(rq_logged(log, 'E', std::string("read_overlay_information: ") + c.line));
    }
    // Exactly the bits the plane needs are enough: 5 x 5 in two words.
    lutfx::files f;
    const std::string path = f.make("", k_image + plane(0x6000, 5, 5, f.words(words_with_bit(5, 5, 24))));
    EXPECT_EQ(read_planes(f, path).size(), 1u);
}

TEST(OverlayPlanes, LevelsFromDescriptorBits) {
    // m is the number of bits and v the value, scaled to 8 bits. Wide values lose their low bits,
    // and narrow ones are shifted up with ones filled in below: 4 bits of 0 give 15, not 0. Bits
    // above m are ignored, so 0xF0FF in 12 bits is 0x0FF and gives 15. Widths of 0 and 40 give 0.
    struct {
        int32_t m, v, level;
    } cases[] = {{4, 15, 255}, {4, 0, 15}, {12, 4095, 255}, {8, 200, 200}, {1, 1, 255}, {16, 0xFFFF, 255},
                 {12, 0xF0FF, 15}, {0, 7, 0}, {40, 0xFFFF, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(overlay_level(c.m, c.v), c.level) << c.m << " " << c.v;
}

// Builds a holder without a file, from one byte per pixel in row order. It must not be given more
// entries than rows x columns, as the loop runs over the whole input.
norva_ref_ptr<overlay_holder_class> holder_from_bits(int32_t rows, int32_t columns, const std::vector<uint8_t>& flat) {
    norva_ref_ptr<overlay_holder_class> h(new overlay_holder_class());
    h->rows = rows;
    h->columns = columns;
    h->bits_allocated = 1;
    auto* m = new malloc_memory_class();
    const size_t bytes = static_cast<size_t>(overlay_holder_class::packed_bytes(rows, columns));
    // The words must start at zero: the loop below only sets bits, and the padding after the last
    // pixel is compared too when a test looks at the whole buffer.
    std::memset(m->malloc(static_cast<uint32_t>(bytes)), 0, bytes);
    h->bits = m;
    auto* w = static_cast<uint16_t*>(m->data());
    for (size_t i = 0; i < flat.size(); ++i)
        if (flat[i])
            w[i >> 4] = static_cast<uint16_t>(w[i >> 4] | (1u << (i & 15)));
    return h;
}

TEST(OverlayPlanes, BlankTestsEveryBit) {
    // Bits 0 and 31 are the ends of the whole 32-bit word, 32 and 62 the ends of the 31 bits left
    // over. A test that skipped either part or stopped one bit early would miss one of them.
    for (int64_t bit : {int64_t{-1}, int64_t{0}, int64_t{31}, int64_t{32}, int64_t{62}}) {
        std::vector<uint8_t> flat(63, 0);  // 7 x 9: one whole 32-bit word and a partial one
        if (bit >= 0)
            flat[static_cast<size_t>(bit)] = 1;
        EXPECT_EQ(holder_from_bits(7, 9, flat)->is_blank(), bit < 0) << bit;
    }
    // A holder with no bits at all counts as blank.
    overlay_holder_class none;
    EXPECT_TRUE(none.is_blank());
}

TEST(OverlayPlanes, RotationTurnsEachBitInAllModes) {
    // 2 x 3, clockwise: the top-left bit goes to the top-right corner.
    auto src = holder_from_bits(2, 3, {1, 0, 0, 0, 0, 0});
    src->red = 17;
    src->has_colour = 1;
    src->origin_row = 4;
    overlay_holder_class turned;
    ASSERT_EQ(turned.rotate_overlay(*src, 1), 0);
    EXPECT_EQ(turned.rows, 3);
    EXPECT_EQ(turned.columns, 2);
    // The turned plane has 3 rows of 2, so its top-right corner is bit 1 and the word is 0x2.
    EXPECT_EQ(static_cast<const uint16_t*>(turned.bits->data())[0], 0x2);
    // The rotation takes the bits away from its source, so a holder can be rotated from only once.
    EXPECT_FALSE(src->bits);
    EXPECT_EQ(turned.red, 17);
    EXPECT_EQ(turned.has_colour, 1);
    // The origin is carried over as it is and not turned with the plane.
    EXPECT_EQ(turned.origin_row, 4);

    // The fixed seed gives the same pattern on every run, so a failing mode can be reproduced.
    std::mt19937 rng(7);
    // 273 bits fill 17 words and one bit of the next, and no row but the first starts on a word
    // boundary, so bits have to move across words.
    const int32_t rows = 13, columns = 21;
    std::vector<uint8_t> flat(static_cast<size_t>(rows * columns));
    for (auto& b : flat)
        b = static_cast<uint8_t>(rng() & 1);
    for (int32_t mode = 0; mode < 8; ++mode) {
        // Made anew for each mode because the rotation empties it.
        auto source = holder_from_bits(rows, columns, flat);
        overlay_holder_class out;
        ASSERT_EQ(out.rotate_overlay(*source, mode), 0) << mode;
        std::vector<uint8_t> expect(flat.size());
        int er = 0, ec = 0;
        // rotate_plane turns the same pattern at one byte per pixel and serves as the reference;
        // it also gives the expected rows and columns, which are swapped in some modes.
        ASSERT_EQ(rotate_plane(flat.data(), rows, columns, expect.data(), &er, &ec, 8, mode), 0);
        ASSERT_EQ(out.rows, er);
        ASSERT_EQ(out.columns, ec);
        auto back = holder_from_bits(er, ec, expect);
        // Compares the whole buffer, so the unused bits of the last word have to be zero in the
        // rotated plane too.
        EXPECT_EQ(std::memcmp(out.bits->data(), back->bits->data(), back->bits->size()), 0) << mode;
    }
    overlay_holder_class empty_source, target;
    // A source without bits is refused with -1.
    EXPECT_EQ(target.rotate_overlay(empty_source, 1), -1);
}

}  // namespace
