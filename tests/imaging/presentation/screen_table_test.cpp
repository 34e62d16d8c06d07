// Screen lookup tables: both builders, every layout, the output flags, the
// refusals, fast against slow on random records, and dcm2pnm's rendering of
// dump2dcm-made images as an outside check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/presentation/image_chain.h"
#include "imaging/presentation/screen_table.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// Marks bytes that a builder has not written. The refusal tests expect it throughout the table,
// and the layout tests look for it just past the part that should be filled.
const uint8_t k_untouched = 0xCD;

// Only the kind and the gamma vary between tests; the other arguments stay fixed so that results
// from different records can be compared.
norva_ref_ptr<display_response_lut_class> response(int32_t kind, double gamma = 2.1) {
    return norva_ref_ptr<display_response_lut_class>(
        new display_response_lut_class(kind, 8, gamma, 1.5, 150.0, 0.0, 2.3));
}

// A record with an identity presentation stage and a barten response on
// screen 0.
norva_ref_ptr<presentation_lut_class> make_record(int32_t bits, int32_t centre, int32_t width, float slope = 1,
                                                  float intercept = 0, int32_t is_signed = 0) {
    norva_ref_ptr<presentation_lut_class> rec(new presentation_lut_class(bits));
    rec->window_center = centre;
    rec->window_width = width;
    rec->rescale_slope = slope;
    rec->rescale_intercept = intercept;
    rec->is_signed = is_signed;
    // 255 in and 255 out makes this stage pass values through unchanged; a later test checks that
    // 10 evaluates to 10.
    rec->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
    // Only screen 0 gets a response. A test that builds for another screen must set one or expect
    // the default and its message.
    rec->set_display_response(0, response(DISPLAY_RESPONSE_BARTEN));
    return rec;
}

// FAST and SLOW call one builder directly, while SELECT goes through find_table_for_screen, which
// chooses between them.
enum builder { FAST, SLOW, SELECT };

// One build into a table of the right size, prefilled so that untouched
// entries show.
struct built {
    int rc = 0;
    std::vector<uint8_t> bytes;
    // The flags start at -5, a value that no successful build in these tests leaves there, so a
    // refusal can be shown not to have touched them.
    int32_t densities = -5;
    int32_t twelve = -5;

    // at() throws on an index past the table, so a wrong layout fails the test instead of reading
    // foreign memory.
    uint8_t byte(uint32_t i) const { return bytes.at(i); }
    uint16_t word(uint32_t i) const {
        // The low byte comes first: bytes 0xA0, 0xB0 read as 0xB0A0.
        return static_cast<uint16_t>(bytes.at(2 * i) | (bytes.at(2 * i + 1) << 8));
    }
};

// The sizes are 256 or 65536 entries, doubled for words, and so powers of two. The helper at()
// relies on this when it masks a stored value with size - 1.
size_t table_bytes(int32_t input_bits, bool words) { return (input_bits == 8 ? 256u : 65536u) * (words ? 2 : 1); }

built build(builder which, const presentation_lut_class& rec, int32_t input_bits, int32_t want_bits = LOOKUP_IS_8_BIT,
            int32_t swap = 0, int32_t pair = 0, const uint8_t* map = nullptr, int32_t screen = 0,
            uint8_t prefill = k_untouched) {
    built b;
    // The "if deep" option counts as words even for 8-bit input, where the output stays in bytes;
    // the table is then larger than needed and its tail keeps the prefill.
    const bool words = want_bits == LOOKUP_IS_12_BIT || pair || want_bits == LOOKUP_IS_12_BIT_IF_DEEP;
    // A pair table is 65536 words; it is given that room whenever the option is asked.
    b.bytes.assign(pair ? 131072 : table_bytes(input_bits, words), prefill);
    // The conditional needs one common function type, so the three functions must keep the same
    // parameter list.
    auto fn = which == FAST ? find_table_for_screen_fast : which == SLOW ? find_table_for_screen_slow : find_table_for_screen;
    b.rc = fn(rec, screen, map, b.bytes.data(), input_bits, swap, &b.densities, &b.twelve, want_bits, pair);
    return b;
}

// The entry of a stored value in an 8-bit table of its signedness.
uint8_t at(const built& b, int32_t v) { return b.byte(static_cast<uint32_t>(v) & (b.bytes.size() - 1)); }

}  // namespace

TEST(ScreenTable, IdentityEightBitTableIsSilent) {
    auto rec = make_record(8, 128, 256);
    // The capture must exist before the build, since the test is that an ordinary identity table
    // logs nothing at all.
    rq_log_capture cap;
    built fast = build(FAST, *rec, 8);
    ASSERT_EQ(fast.rc, 0);
    EXPECT_TRUE(cap.lines().empty()) << cap.text();
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(fast.byte(v), v, 1) << v;
    EXPECT_EQ(fast.twelve, 0);
    EXPECT_EQ(fast.densities, 0);
    built slow = build(SLOW, *rec, 8);
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(slow.byte(v), v, 1) << v;
    // A screen map gives the byte of each level.
    uint8_t map[256];
    // A reversed map turns level L into 255 - L, so the mapped table must mirror the plain one
    // exactly, without the tolerance used above.
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(255 - i);
    built mapped = build(FAST, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, map);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(mapped.byte(v), 255 - fast.byte(v)) << v;
}

// Where one stored value spans several levels the fast builder gives each
// value the level its own output has reached, within the one level by
// which the slow builder's rounding may pass it: not the level of the value
// half a step above (a window one wide steps at its low end; slope 16.06 at
// width 400 spans ten levels a value).
TEST(ScreenTable, SteepWindowsTakeEachValuesOwnLevel) {
    // In the two signed cases the steep stretch lies around stored 0. With centre -8 the window
    // -208..192 divided by 16.06 covers about -13..12, so the table is read across the jump from
    // index 65535 to index 0.
    const struct {
        int32_t bits, centre, width;
        float slope, intercept;
        int32_t is_signed, inverted;
    } cases[] = {{8, 100, 1, 1, 0, 0, 0},
                 {8, 1024, 400, 16.06f, -1024, 0, 0},
                 {8, 1024, 400, 16.06f, -1024, 0, 1},
                 {16, -8, 400, 16.06f, 0, 1, 0},
                 {16, 40, 400, -16.06f, 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, window " << c.width << "/" << c.centre << ", slope "
                                          << c.slope << ", inverted " << c.inverted);
        auto rec = make_record(c.bits, c.centre, c.width, c.slope, c.intercept, c.is_signed);
        rec->invert_on_output = c.inverted;
        built fast = build(FAST, *rec, c.bits);
        built slow = build(SLOW, *rec, c.bits);
        ASSERT_EQ(fast.rc, 0);
        ASSERT_EQ(slow.rc, 0);
        // Signed tables run from -n/2 to n/2 - 1, for 16 bits -32768..32767; at() folds the
        // negative half into the upper indices.
        const int32_t n = c.bits == 8 ? 256 : 65536, vmin = c.is_signed ? -n / 2 : 0;
        for (int32_t v = vmin; v < vmin + n; ++v) ASSERT_NEAR(at(fast, v), at(slow, v), 1) << "stored " << v;
    }
    // Forwards, 99 is the window's low end.
    auto rec = make_record(8, 100, 1);
    built fast = build(FAST, *rec, 8);
    // A window one wide has no levels in between: 0 up to stored 99 and 255 from stored 100.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(fast.byte(v), v < 100 ? 0 : 255) << v;
    // 116 x 16.06 - 1024 lies 15 of the window's 400 above its low end: 9.5
    // levels of 255, as the barten response gives them, not the 15 of 116.5.
    auto ct = make_record(8, 1024, 400, 16.06f, -1024);
    built eight = build(FAST, *ct, 8);
    EXPECT_NEAR(eight.byte(116), 10, 1);
    EXPECT_LT(eight.byte(116), 12);
}

// The fast builder's level of each stored value is the count of levels its
// output reaches (a level counts from a millionth below it), for straight
// chains of every kind: steps on whole stored values (widths of 255 and its
// multiples), the first and last levels at the ends of the values or past
// them, outputs a thousandth short of a level, steep windows of several
// levels a value, falling chains, rescales,
// and one so steep that the rounding of its line leaves it to the search.
TEST(ScreenTable, StraightWindowsStepWhereTheOutputReachesEachLevel) {
    // Width 255 over 255 levels moves exactly one level per stored value, so a rounding error of
    // either sign shows as a step one value too early or too late. Input_bits serves both as the
    // record's depth and as the table's index width.
    const struct {
        const char* what;
        int32_t input_bits, is_signed;
        float slope, intercept;
        int32_t centre, width;
        int32_t invert_on_input, invert_on_output, monochrome1;
    } cases[] = {
        {"ct soft tissue", 16, 0, 1, -1024, 40, 400, 0, 0, 0},
        {"width 255 from 0", 16, 0, 1, 0, 128, 255, 0, 0, 0},
        {"level 1 at the first value", 16, 0, 1, 0, 127, 255, 0, 0, 0},
        {"level 255 at the last value", 16, 0, 1, 0, 65408, 255, 0, 0, 0},
        {"level 255 past the last value", 16, 0, 1, 0, 65409, 255, 0, 0, 0},
        {"width 510", 16, 0, 1, 0, 1000, 510, 0, 0, 0},
        {"width 4080", 16, 0, 1, 0, 2047, 4080, 0, 0, 0},
        {"width 1", 16, 0, 1, 0, 2000, 1, 0, 0, 0},
        {"width 3", 16, 0, 1, 0, 17, 3, 0, 0, 0},
        {"below every value", 16, 0, 1, 0, -500, 100, 0, 0, 0},
        {"above every value", 16, 0, 1, 0, 70000, 100, 0, 0, 0},
        {"signed across 0", 16, 1, 1, 0, 0, 800, 0, 0, 0},
        {"signed level 1 at the first value", 16, 1, 1, 0, -32641, 255, 0, 0, 0},
        {"signed at the top", 16, 1, 1, 0, 32700, 510, 0, 0, 0},
        {"negative slope", 16, 0, -1, 1000, -200, 600, 0, 0, 0},
        {"inverted on input", 16, 0, 1, -1024, 40, 400, 1, 0, 0},
        {"inverted on output", 16, 1, 1, -1024, -600, 1500, 0, 1, 0},
        {"monochrome1", 16, 1, 1, 0, 33, 999, 0, 0, 1},
        {"rescaled 0.37", 16, 0, 0.37f, 12.5f, 5000, 900, 0, 0, 0},
        {"rescaled 2.5", 16, 1, 2.5f, -3000, 100, 700, 0, 1, 0},
        {"each value a little short of its level", 16, 0, 0.999f, 0, 128, 255, 0, 0, 0},
        {"steep rescale", 16, 0, 1000, 0, 300000, 400, 0, 0, 0},
        {"8 bits, width 51", 8, 0, 1, 0, 100, 51, 0, 0, 0},
        {"8 bits signed, inverted", 8, 1, 1, 0, -20, 255, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rec = make_record(c.input_bits, c.centre, c.width, c.slope, c.intercept, c.is_signed);
        // The flags set on the record here must be repeated on the hand-made chain below, or the
        // two would describe different curves.
        rec->invert_on_input = c.invert_on_input;
        rec->invert_on_output = c.invert_on_output;
        rec->is_monochrome1 = c.monochrome1;
        built fast = build(FAST, *rec, c.input_bits);
        ASSERT_EQ(fast.rc, 0);
        // The chain as the builder sets its stages for 8-bit output.
        norva_ref_ptr<voi_lut_container_class> voi(new voi_lut_container_class(nullptr, c.centre, c.width));
        // The stages are new objects and not the record's own, so the expected levels do not
        // depend on anything the build did to the record.
        voi->set_output_range(255.0);
        norva_ref_ptr<dicom_presentation_lut_class> presentation(new dicom_presentation_lut_class(255.0, 255.0));
        // The record's three inversion flags go into two setters: is_monochrome1 into this one,
        // the input and output flags together into the next.
        presentation->set_invert_input_first(c.monochrome1);
        presentation->set_inversion(c.invert_on_input, c.invert_on_output);
        norva_ref_ptr<display_response_lut_class> display = response(DISPLAY_RESPONSE_BARTEN);
        display->set_input_bits(255.0);
        display->set_output_bits(255.0);
        // The stages are passed in the order modality, window, presentation and display response.
        image_chain_lut_class chain(new modality_lut_container_class(nullptr, c.slope, c.intercept), voi, presentation,
                                    display);
        const int32_t n = c.input_bits == 8 ? 256 : 65536, vmin = c.is_signed ? -n / 2 : 0;
        for (int32_t v = vmin; v < vmin + n; ++v) {
            const double out = chain.evaluate(v);
            // Counts the levels reached by the output. An output of 0.999 stays at level 0 because
            // it is below 0.999999, whereas 0.9999995 counts as level 1.
            int32_t level = 0;
            while (level < 255 && out >= level + 1 - 1e-6) ++level;
            // Exact equality here, unlike the comparisons of the two builders, which allow one
            // level. ASSERT ends the test at the first wrong value and prints the chain's output
            // for it.
            ASSERT_EQ(at(fast, v), level) << "stored " << v << " output " << out;
        }
    }
}

TEST(ScreenTable, SignedSixteenBitWithIntercept) {
    // The window 40 +/- 200 covers modality values -160..240. With the intercept of -1024 taken
    // off, that is stored 864..1264 with the centre at 1064, which is where the values below come
    // from.
    auto rec = make_record(16, 40, 400, 1, -1024, 1);
    for (builder which : {FAST, SLOW}) {
        built b = build(which, *rec, 16);
        ASSERT_EQ(b.rc, 0);
        // Stored -1000 (modality -2024) sits at its two's-complement index.
        EXPECT_EQ(b.byte(0xFC18), 0);
        EXPECT_EQ(at(b, -32768), 0);
        EXPECT_EQ(at(b, 863), 0);
        EXPECT_NEAR(at(b, 1064), 128, 1);
        EXPECT_EQ(at(b, 1264), 255);
        EXPECT_EQ(at(b, 32767), 255);
        for (int v = 864; v < 1264; ++v) EXPECT_LE(at(b, v), at(b, v + 1)) << v;
    }
    // Unsigned data of the same window: the negative values are not there.
    rec->is_signed = 0;
    // Index 0xFC18 now means stored 64536, far above the window, where the signed table had -1000
    // far below it.
    built b = build(FAST, *rec, 16);
    EXPECT_EQ(b.byte(0xFC18), 255);
    EXPECT_EQ(b.byte(0), 0);
}

TEST(ScreenTable, OutputWidthsAndTheirFlag) {
    // The window covers the 4096 values of 12 bits, so stored values and 12-bit output levels run
    // almost one to one.
    auto rec = make_record(12, 2048, 4096);
    struct row {
        builder which;
        int32_t input_bits, want_bits;
        bool twelve;
    };
    // The "if deep" option gives 12-bit output for 16-bit input and 8-bit output for 8-bit input;
    // plain 12-bit output applies to both. The last row asks the fast builder directly, without
    // the selector.
    for (const row& r : std::vector<row>{{SELECT, 16, LOOKUP_IS_12_BIT, true},
                                         {SELECT, 8, LOOKUP_IS_12_BIT, true},
                                         {SELECT, 16, LOOKUP_IS_12_BIT_IF_DEEP, true},
                                         {SELECT, 8, LOOKUP_IS_12_BIT_IF_DEEP, false},
                                         {FAST, 16, LOOKUP_IS_12_BIT, true}}) {
        // A new capture for each row, so that a message from one build cannot count against the
        // next.
        rq_log_capture cap;
        built b = build(r.which, *rec, r.input_bits, r.want_bits);
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(b.twelve, r.twelve ? 1 : 0);
        if (!r.twelve) continue;
        const uint32_t n = r.input_bits == 8 ? 256 : 65536;
        uint16_t top = 0;
        for (uint32_t i = 0; i < n; ++i) {
            top = std::max(top, b.word(i));
            // Rising order is checked over the stored values 0..4095, which are the ones a 12-bit
            // image can hold.
            if (i > 0 && i < 4096) {
                EXPECT_GE(b.word(i), b.word(i - 1)) << i;
            }
        }
        // With 8-bit input only stored 0..255 exist, which reach just the bottom of the 4096-wide
        // window, so the highest word is 255.
        EXPECT_EQ(top, r.input_bits == 8 ? 255 : 4095);
        EXPECT_EQ(b.word(0), 0);
        EXPECT_NEAR(b.word(r.input_bits == 8 ? 255 : 2048), r.input_bits == 8 ? 255 * 4095 / 4096 : 2047, 1);
        // The selector sends 12-bit output to the slow builder, unannounced.
        EXPECT_FALSE(cap.contains("forward LUT chain"));
    }
    // An unknown option is said and gives 8-bit output.
    rq_log_capture cap;
    auto rec8 = make_record(8, 128, 256);
    // Option 7 makes the helper allocate 256 bytes, so the fallback has to write bytes; words
    // would not fit. The logged name shows that the selector passed this request to the fast
    // builder.
    built b = build(SELECT, *rec8, 8, 7);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.twelve, 0);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "find_table_for_nema_data_fast: invalid option for want_bits :7. setting output_bits to "
                          "LOOKUP_IS_8_BIT"));
    EXPECT_NEAR(b.byte(200), 200, 1);
}

TEST(ScreenTable, PairAndSwapLayouts) {
    auto rec = make_record(8, 128, 256);
    built single = build(FAST, *rec, 8);
    ASSERT_EQ(single.rc, 0);
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
    // The marks go on the levels that stored 0x12 and 0x34 reach, which may be a level away from
    // 0x12 and 0x34. The asserts below confirm that they arrive.
    map[single.byte(0x12)] = 0xA0;
    map[single.byte(0x34)] = 0xB0;
    single = build(FAST, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, map);
    ASSERT_EQ(single.byte(0x12), 0xA0);
    ASSERT_EQ(single.byte(0x34), 0xB0);
    // The index carries two 8-bit values, 0x34 in its high byte and 0x12 in its low one, and the
    // word carries their mapped bytes in the same places: 0xB0 high and 0xA0 low.
    EXPECT_EQ(build(FAST, *rec, 8, LOOKUP_IS_8_BIT, 0, 1, map).word(0x3412), 0xB0A0);
    for (builder which : {FAST, SLOW}) {
        const built one = build(which, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, map);
        built pair = build(which, *rec, 8, LOOKUP_IS_8_BIT, 0, 1, map);
        ASSERT_EQ(pair.rc, 0);
        // All 65536 index pairs are compared with two lookups in the single table, so the pair
        // table must be just a shortcut for them.
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t j = 0; j < 256; ++j) ASSERT_EQ(pair.word(i * 256 + j), one.byte(i) * 256 + one.byte(j));
    }
    // The pair option is ignored for 16-bit input and for 12-bit output.
    built deep = build(FAST, *rec, 16, LOOKUP_IS_8_BIT, 0, 1);
    // The helper gave 131072 bytes because the option was asked. Byte 65536, the first past a
    // plain 8-bit output table, must still hold the prefill.
    EXPECT_EQ(deep.bytes[65536], k_untouched);
    built words = build(SLOW, *rec, 8, LOOKUP_IS_12_BIT, 0, 1);
    EXPECT_EQ(words.twelve, 1);
    // 256 words fill 512 bytes, so this is the first byte past them.
    EXPECT_EQ(words.bytes[512], k_untouched);
    EXPECT_NEAR(words.word(128), 2048, 1);

    // The window covers 3584..5632, so 0x1234 = 4660 lies inside it and 0x3412 = 13330 above it.
    // The two get different levels, which the swap check needs.
    auto rec16 = make_record(16, 0x1200, 0x800);
    for (int32_t want : {LOOKUP_IS_8_BIT, LOOKUP_IS_12_BIT}) {
        for (builder which : {FAST, SLOW}) {
            built plain = build(which, *rec16, 16, want);
            built swapped = build(which, *rec16, 16, want, 1);
            ASSERT_EQ(swapped.rc, 0);
            if (want == LOOKUP_IS_8_BIT) {
                EXPECT_EQ(swapped.byte(0x3412), plain.byte(0x1234));
                // If the two entries were equal, a table that ignored the swap would pass the line
                // above.
                EXPECT_NE(plain.byte(0x1234), plain.byte(0x3412));
            } else {
                EXPECT_EQ(swapped.word(0x3412), plain.word(0x1234));
            }
            // Goes through each index with its two bytes exchanged, so swapping must move entries
            // without changing any value.
            for (uint32_t h = 0; h < 256; ++h)
                for (uint32_t l = 0; l < 256; ++l)
                    ASSERT_EQ(want == LOOKUP_IS_8_BIT ? swapped.byte(h * 256 + l) : swapped.word(h * 256 + l),
                              want == LOOKUP_IS_8_BIT ? plain.byte(l * 256 + h) : plain.word(l * 256 + h));
        }
    }
    // Swapping means nothing for 8-bit input.
    built eight = build(FAST, *rec, 8, LOOKUP_IS_8_BIT, 1);
    EXPECT_EQ(eight.bytes, build(FAST, *rec, 8).bytes);
}

TEST(ScreenTable, RefusalsWriteNothing) {
    struct row {
        const char* what;
        int32_t width;
        float slope;
        int32_t screen;
        const char* line;
    };
    const std::vector<row> rows = {
        {"width 0", 0, 1, 0, ": incorrect window width: 0"},
        {"width -5", -5, 1, 0, ": incorrect window width: -5"},
        {"slope 0", 256, 0, 0, ": illegal rescale slope of 0"},
        {"screen 10", 256, 1, 10, ": invalid screen number of 10"},
        {"screen -1", 256, 1, -1, ": invalid screen number of -1"},
    };
    for (const row& r : rows) {
        auto rec = make_record(8, 128, r.width, r.slope);
        // A copy taken before the calls, compared afterwards, shows that a refused build leaves
        // the record as it was.
        const presentation_lut_class before(*rec);
        for (builder which : {FAST, SLOW}) {
            rq_log_capture cap;
            built b = build(which, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, nullptr, r.screen);
            EXPECT_EQ(b.rc, -1) << r.what;
            // The messages carry the names of the inner builders and not of the per-screen
            // functions that the helper calls.
            const std::string name = which == FAST ? "find_table_for_nema_data_fast" : "find_table_for_nema_data_slow";
            EXPECT_TRUE(rq_logged(cap, 'E', name + r.line)) << r.what << cap.text();
            // A refusal logs one line and stops, so no second complaint may follow the first.
            EXPECT_EQ(cap.lines().size(), 1u) << r.what << cap.text();
            EXPECT_EQ(b.twelve, -5) << r.what;
            EXPECT_EQ(b.densities, -5) << r.what;
            for (uint8_t v : b.bytes) ASSERT_EQ(v, k_untouched) << r.what;
            EXPECT_TRUE(*rec == before);
        }
    }
    // The builders themselves refuse a missing table or stage.
    auto rec = make_record(8, 128, 256);
    norva_ref_ptr<dicom_presentation_lut_class> p(new dicom_presentation_lut_class(255, 255));
    auto d = response(DISPLAY_RESPONSE_BARTEN);
    uint8_t table[256];
    struct missing {
        void* table;
        bool presentation, display;
        const char* line;
    };
    // Each row leaves out a single argument, so the expected message can come only from that
    // check. The call goes straight to the inner builder, because the per-screen function takes
    // its stages from the record.
    for (const missing& m : std::vector<missing>{{nullptr, true, true, ": array table[] is NULL"},
                                                 {table, false, true, ": DICOM presentation LUT is NULL"},
                                                 {table, true, false, ": display response class is NULL"}}) {
        rq_log_capture cap;
        int32_t twelve = -5;
        EXPECT_EQ(find_table_for_nema_data_fast(256, 128, 1, 0, 0, 0, 0, 0, nullptr, m.table, 8, 0, 0, 0, nullptr,
                                                m.presentation ? p : nullptr, m.display ? d : nullptr, nullptr,
                                                nullptr, nullptr, &twelve, 0, 0),
                  -1);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("find_table_for_nema_data_fast") + m.line)) << cap.text();
        EXPECT_EQ(twelve, -5);
    }
}

TEST(ScreenTable, MissingStagesGetDefaultsAndTheRecordKeepsItsSlots) {
    norva_ref_ptr<presentation_lut_class> rec(new presentation_lut_class(8));
    rec->window_center = 128;
    rec->window_width = 256;
    for (builder which : {FAST, SLOW}) {
        rq_log_capture cap;
        // The record has neither a presentation stage nor a response for screen 4, so both
        // defaults are needed in one build.
        built b = build(which, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, nullptr, 4);
        ASSERT_EQ(b.rc, 0);
        const std::string name = which == FAST ? "find_table_for_nema_data_fast" : "find_table_for_nema_data_slow";
        EXPECT_TRUE(rq_logged(cap, 'E',
                              name + ": NO dicom_presentation_lut_class set.  Creating a default one, but it may not "
                                     "be right."));
        // The class name in the message differs between the two builders. The texts are matched as
        // logged, so a change to either message has to be made here too.
        const std::string response_word = which == FAST ? "display_respose_lut_class" : "display_response_lut_class";
        EXPECT_TRUE(rq_logged(cap, 'E',
                              name + ": NO " + response_word +
                                  " set.  Creating a default one for NEMA response, but it may not be right."))
            << cap.text();
        for (int v = 0; v < 256; ++v) EXPECT_NEAR(b.byte(v), v, 1);
        // The defaults serve the one build and are not stored in the record. This also makes the
        // second builder in the loop start without stages and log its own messages.
        EXPECT_FALSE(rec->presentation_lut);
        EXPECT_FALSE(rec->display_response[4]);
    }
    // The copies take the build's settings, the record's stages do not.
    auto full = make_record(8, 128, 256);
    full->is_monochrome1 = 1;
    built b = build(SLOW, *full, 8, LOOKUP_IS_12_BIT);
    ASSERT_EQ(b.rc, 0);
    // With is_monochrome1 set the lowest stored value takes the highest output, 4095 for 12 bits.
    EXPECT_EQ(b.word(0), 4095);
    // The build worked with a 12-bit range and an inversion, yet the record's response still ends
    // at 255 and its presentation stage still maps 10 to 10. Had the build set up the shared
    // stages, later builds from this record would inherit them.
    EXPECT_EQ(full->display_response[0]->get_output_maximum(), 255.0);
    EXPECT_DOUBLE_EQ(full->presentation_lut->evaluate(10), 10.0);
}

TEST(ScreenTable, DensitiesFlagFollowsTheResponse) {
    auto rec = make_record(8, 128, 256);
    // One record with three kinds of response, so the flag can be seen to depend on the screen
    // asked for and not on the record.
    rec->set_display_response(1, response(DISPLAY_RESPONSE_OD));
    rec->set_display_response(2, response(DISPLAY_RESPONSE_GAMMA, 2.2));
    struct row {
        int32_t screen;
        int32_t densities;
    };
    for (const row& r : std::vector<row>{{0, 0}, {1, 1}, {2, 0}}) {
        for (builder which : {FAST, SLOW}) {
            built b = build(which, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, nullptr, r.screen);
            ASSERT_EQ(b.rc, 0);
            EXPECT_EQ(b.densities, r.densities) << r.screen;
            // Every entry written: another prefill gives the same table.
            EXPECT_EQ(b.bytes, build(which, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, nullptr, r.screen, 0x11).bytes);
        }
    }
    // Film: the densest output for the darkest value, and the fast builder
    // follows the falling response.
    built od = build(FAST, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, nullptr, 1);
    built od_slow = build(SLOW, *rec, 8, LOOKUP_IS_8_BIT, 0, 0, nullptr, 1);
    EXPECT_EQ(od_slow.byte(0), 255);
    // The bound is looser than the slow builder's exact 255 because the curve drops several levels
    // per value at this end.
    EXPECT_GE(od.byte(0), 250);
    EXPECT_LE(od.byte(255), 1);
    // The response is steep at the dark end (four levels a value): compare
    // where it is gentle.
    for (int v = 1; v < 255; ++v) {
        EXPECT_LE(od.byte(v + 1), od.byte(v)) << v;
        // A value is compared only if the slow table moves by at most one level on both sides of
        // it; the check above, that the table never rises, applies everywhere.
        if (std::abs(od_slow.byte(v + 1) - od_slow.byte(v)) <= 1 && std::abs(od_slow.byte(v) - od_slow.byte(v - 1)) <= 1) {
            EXPECT_NEAR(od.byte(v), od_slow.byte(v), 1) << v;
        }
    }
}

TEST(ScreenTable, TablesFromHeaderStagesAreBuiltForwards) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    // The descriptor reads 4 entries, first input 10, 16 bits, so inputs 10, 11, 12 and 13 give 0,
    // 100, 200 and 300.
    auto voi_ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_voi, "4\\10\\16", "0\\100\\200\\300")));
    norva_ref_ptr<dicom_voi_lut_class> voi(new dicom_voi_lut_class);
    ASSERT_EQ(voi->read_from_header(*voi_ddo->get_data_object()), 0);
    auto rec = make_record(8, 12, 4);
    rec->voi_lut = voi;
    rq_log_capture cap;
    built fast = build(FAST, *rec, 8);
    ASSERT_EQ(fast.rc, 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "find_table_for_nema_data_fast: using forward LUT chain"));
    built slow = build(SLOW, *rec, 8);
    // With a table in the chain the fast builder evaluates forwards too, so the two results must
    // agree byte for byte and not just within a level.
    EXPECT_EQ(fast.bytes, slow.bytes);
    // Inputs below the table's first take its first entry and those above its last take the last
    // one, hence 0 and 255 at the ends.
    EXPECT_EQ(fast.byte(0), 0);
    EXPECT_EQ(fast.byte(255), 255);

    // A modality table: the slow builder covers the table's input range.
    auto mod_ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_modality, "4\\100\\16", "0\\1000\\2000\\3000")));
    norva_ref_ptr<dicom_modality_lut_class> modality(new dicom_modality_lut_class);
    ASSERT_EQ(modality->read_from_header(*mod_ddo->get_data_object()), 0);
    auto mrec = make_record(8, 1500, 3000);
    mrec->modality_lut = modality;
    built m = build(FAST, *mrec, 8);
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(m.byte(99), 0);
    EXPECT_NEAR(m.byte(101), 1000 * 255 / 3000.0, 1);
    EXPECT_NEAR(m.byte(102), 2000 * 255 / 3000.0, 1);
    EXPECT_EQ(m.byte(200), 255);
}

TEST(ScreenTable, EqualizationIsMadeInvertibleAndSpreadOverTheWindow) {
    // Stored 0..255 with no pixels at 1..9.
    norva_ref_ptr<histogram_class> h(new histogram_class);
    ASSERT_EQ(h->initialize(0, 255, 256), 0);
    // The nine empty bins leave the cumulative curve flat over 1..9. Several inputs then share one
    // output, which is why the curve cannot be inverted.
    for (int i = 0; i < 256; ++i) h->get_addr_hist()[i] = (i >= 1 && i <= 9) ? 0 : 10;
    // The 247 filled bins of 10 hold 2470 pixels, and the region must have that same size.
    h->set_region(0, 0, 2470, 1);
    norva_ref_ptr<histogram_equalization_lut_class> eq(new histogram_equalization_lut_class);
    ASSERT_EQ(eq->create_lut(h), 0);
    ASSERT_FALSE(eq->is_invertible());
    auto rec = make_record(8, 128, 256);
    rec->set_equalization_lut(eq);
    rq_log_capture cap;
    built fast = build(FAST, *rec, 8);
    ASSERT_EQ(fast.rc, 0);
    EXPECT_TRUE(rq_logged(cap, 'I',
                          "find_table_for_nema_data_fast: hist. equal. curve is not invertible.  Attempting to fix."));
    EXPECT_TRUE(rq_logged(cap, 'D', "make_invertible: Not invertible at 0 "));
    // The record's own stage was mended and given the window's stored values.
    EXPECT_TRUE(eq->is_invertible());
    EXPECT_EQ(eq->get_range_low(), 0.0);
    EXPECT_EQ(eq->get_range_high(), 255.0);
    // Built after the fast table on purpose of sharing: the record still holds the stage mended by
    // that build, so both tables come from the same curve.
    built slow = build(SLOW, *rec, 8);
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(fast.byte(v), slow.byte(v), 1) << v;
    // The empty stretch 1..9 takes few levels; the rest spreads evenly.
    EXPECT_LT(slow.byte(10), 15);
    EXPECT_NEAR(slow.byte(128), 128, 8);
}

TEST(ScreenTable, FastMatchesSlowOnRandomInvertibleRecords) {
    // The fixed seed repeats the same engine sequence in each run. The values that
    // uniform_real_distribution makes from it may still differ between standard libraries.
    std::mt19937 rng(26);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto coin = [&]() { return static_cast<int32_t>(rng() & 1); };
    int checked = 0, steep = 0;
    for (int round = 0; round < 160; ++round) {
        const int32_t input_bits = coin() ? 8 : 16;
        const int32_t is_signed = coin();
        const int32_t bits = input_bits == 8 ? 8 : (coin() ? 12 : 16);
        // The slope's size stays within 0.25..4 with either sign, so it is never the 0 that the
        // builders refuse.
        const float slope = static_cast<float>((coin() ? 1 : -1) * uniform(0.25, 4));
        const float intercept = static_cast<float>(std::floor(uniform(-2000, 2000)));
        // The stored values the image holds; the table covers all of 8 or 16 bits.
        const int32_t data_n = input_bits == 8 ? 256 : 4096;
        const int32_t data_min = is_signed ? -data_n / 2 : 0;
        const double stored_centre = data_min + uniform(-0.2, 1.2) * data_n;
        const double stored_width = uniform(400, 6000);
        norva_ref_ptr<presentation_lut_class> rec(new presentation_lut_class(bits));
        rec->is_signed = is_signed;
        rec->rescale_slope = slope;
        rec->rescale_intercept = intercept;
        // The window is drawn in stored units and converted to modality units. Stored centre 1000
        // and width 500 with slope -2 and intercept 100 give centre -1900 and width 1000. The
        // width uses the slope's size, so it stays positive, at least 400 * 0.25 = 100.
        rec->window_center = static_cast<int32_t>(std::lround(stored_centre * slope + intercept));
        rec->window_width = static_cast<int32_t>(std::lround(stored_width * std::fabs(slope)));
        rec->invert_on_input = coin();
        rec->invert_on_output = coin();
        rec->is_monochrome1 = coin();
        rec->is_od = (rng() % 4) == 0;
        rec->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        const int kind = coin() ? DISPLAY_RESPONSE_BARTEN : DISPLAY_RESPONSE_GAMMA;
        rec->set_display_response(0, response(kind, uniform(1.6, 2.8)));
        if (rng() % 3 == 0) {
            // Equalisation by the image's own histogram: every stored value
            // it holds, no bin empty.
            norva_ref_ptr<histogram_class> h(new histogram_class);
            const int32_t n = data_n;
            const int32_t minimum = data_min;
            ASSERT_EQ(h->initialize(minimum, minimum + n - 1, n), 0);
            int32_t total = 0;
            // Each bin gets 50 to 69 pixels and total adds up exactly what was stored, so the
            // region size matches the histogram. With no bin empty the curve rises throughout and
            // needs no mending.
            for (int32_t i = 0; i < n; ++i) total += h->get_addr_hist()[i] = 50 + static_cast<int32_t>(rng() % 20);
            h->set_region(0, 0, total, 1);
            norva_ref_ptr<histogram_equalization_lut_class> eq(new histogram_equalization_lut_class);
            ASSERT_EQ(eq->create_lut(h), 0);
            rec->set_equalization_lut(eq);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " bits " << input_bits << " signed " << is_signed
                                          << " slope " << slope << " intercept " << intercept << " centre "
                                          << rec->window_center << " width " << rec->window_width << " response "
                                          << kind);
        built fast = build(FAST, *rec, input_bits);
        built slow = build(SLOW, *rec, input_bits);
        ASSERT_EQ(fast.rc, 0);
        ASSERT_EQ(slow.rc, 0);
        const int32_t n = input_bits == 8 ? 256 : 65536;
        const int32_t vmin = is_signed ? -n / 2 : 0;
        // Where the chain moves several levels per stored value too.
        bool gentle = true;
        for (int32_t v = vmin; v < vmin + n - 1 && gentle; ++v)
            gentle = std::abs(at(slow, v + 1) - at(slow, v)) <= 1;
        // The one-level tolerance holds for both kinds of round; they are only counted, so that
        // the minimums at the end prove the random records covered gentle and steep chains.
        ++(gentle ? checked : steep);
        // The whole table is compared, including the stored values outside the 4096 that the image
        // holds.
        for (int32_t v = vmin; v < vmin + n; ++v) ASSERT_NEAR(at(fast, v), at(slow, v), 1) << "stored " << v;
    }
    EXPECT_GE(checked, 40);
    EXPECT_GE(steep, 10);
}

TEST(ScreenTable, AgreesWithDcm2pnmWithinTwoLevels) {
    LUTFX_REQUIRE_DCMTK();
    RQ_REQUIRE_COMMANDS("dcm2pnm");
    lutfx::files f;
    rq_temp_dir dir;
    struct row {
        const char* what;
        int32_t bits_stored, is_signed;
        float intercept;
        int32_t centre, width;
    };
    for (const row& r : std::vector<row>{{"12-bit", 12, 0, 0, 2048, 400},
                                         {"12-bit low", 12, 0, 0, 300, 400},
                                         {"signed 16-bit", 16, 1, -1024, 40, 400}}) {
        // 64 x 64 stored values sweeping the depth's range.
        std::vector<uint16_t> pixels(64 * 64);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int32_t v = r.is_signed ? -2048 + static_cast<int32_t>(i) : static_cast<int32_t>(i);
            // The cast keeps the two's-complement pattern, so -1 is stored as 65535. The same 16
            // bits serve as the table index further down.
            pixels[i] = static_cast<uint16_t>(v);
        }
        // The high bit is one below the bits stored, 11 for 12 bits. The intercept is cast to int
        // first so that it is written as -1024 and not with trailing decimals.
        const std::string header =
            "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 64\n(0028,0011) US 64\n"
            "(0028,0100) US 16\n(0028,0101) US " + std::to_string(r.bits_stored) + "\n(0028,0102) US " +
            std::to_string(r.bits_stored - 1) + "\n(0028,0103) US " + std::to_string(r.is_signed) +
            "\n(0028,1052) DS [" + std::to_string(static_cast<int>(r.intercept)) + "]\n(0028,1053) DS [1]\n";
        const std::string dcm = f.make(header, "(7fe0,0010) OW " + f.words(pixels) + "\n");
        // Signedness and centre make the names differ, u2048, u300 and s40, so the rows do not
        // overwrite each other's picture.
        const std::string pgm = dir.file(std::string(r.is_signed ? "s" : "u") + std::to_string(r.centre) + ".pgm");
        std::string out;
        // +Ww takes the centre before the width. The tool's error output is joined to its normal
        // output, so a failure prints its messages.
        ASSERT_EQ(rq_run("dcm2pnm +Ww " + std::to_string(r.centre) + " " + std::to_string(r.width) + " +op '" + dcm +
                             "' '" + pgm + "' 2>&1",
                         &out),
                  0)
            << out;
        int w = 0, h = 0;
        const std::vector<uint8_t> image = lutfx::read_pgm(pgm, w, h);
        // The sizes must agree before the loop below indexes both by the same pixel number.
        ASSERT_EQ(image.size(), pixels.size()) << r.what;

        auto rec = make_record(r.bits_stored, r.centre, r.width, 1, r.intercept, r.is_signed);
        built table = build(SLOW, *rec, 16);
        ASSERT_EQ(table.rc, 0);
        int worst = 0;
        // Keeps the largest difference over the image, so a failure reports one number instead of
        // thousands of pixels.
        for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(table.byte(pixels[i]) - image[i]));
        EXPECT_LE(worst, 2) << r.what;
    }
}
