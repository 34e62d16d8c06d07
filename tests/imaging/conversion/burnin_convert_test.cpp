// Overlays burnt into pixels: the kernels against a pixel-by-pixel reference
// over origins, widths and word positions; the plain converter on grey,
// separate-plane and four-sample colour; the composites' colour step followed
// by the burn in place.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/norva_byte_order.h"
#include "imaging/conversion/ip_burnin_convert.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// A one-bit plane from a rule over (column, row), packed as the overlay reader
// packs it.
std::vector<uint16_t> packed_bits(int32_t columns, int32_t rows, const std::function<bool(int32_t, int32_t)>& set) {
    // The size is rounded up to whole words: a plane of 13 x 9 has 117 bits, so (117 + 15) / 16 =
    // 8 words. The spare bits of the last word stay 0.
    std::vector<uint16_t> words(static_cast<size_t>((columns * rows + 15) / 16), 0);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            if (set(c, r)) {
                // Rows follow each other with no padding, so a row may begin in the middle of a
                // word. With 13 columns, column 4 of row 1 is bit 17: word 1, bit 1, counted from
                // the low end.
                const int32_t k = r * columns + c;
                words[k / 16] = static_cast<uint16_t>(words[k / 16] | (1u << (k % 16)));
            }
    return words;
}

// Builds an overlay whose bitmap is its own copy of the words, two bytes each in host order. The
// size of the bitmap comes from the words and not from columns and rows, and the two are not
// compared here, so a test can state a plane larger than its data.
norva_ref_ptr<overlay_holder_class> overlay(int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t type,
                                            const std::vector<uint16_t>& words) {
    norva_ref_ptr<overlay_holder_class> o(new overlay_holder_class());
    norva_ref_ptr<malloc_memory_class> bits(new malloc_memory_class());
    bits->malloc(static_cast<uint32_t>(words.size() * 2));
    std::memcpy(bits->data(), words.data(), words.size() * 2);
    o->bits = bits.get();
    o->columns = columns;
    o->rows = rows;
    o->origin_column = x;
    o->origin_row = y;
    o->overlay_type = type;
    o->bits_allocated = 1;
    return o;
}

// Rows with whole words set and clear besides scattered bits, so that every
// path of the word walk is taken.
bool pattern(int32_t c, int32_t r) { return (c / 16 + r) % 3 == 0 || (c * 7 + r * 3) % 5 == 0; }

// Gives each test an allocation context and a way to run one converter over one frame.
class BurnIn : public ::testing::Test {
protected:
    BurnIn() : count_(new is_memory_count_class()), context(1, count_.get()) {}

    // A failed conversion is recorded without ending the test, and the pointer returned may then
    // be empty. Callers that go on to read the frame in several steps therefore assert it first.
    norva_ref_ptr<ip_returned_data_class> burn(ip_base_image_convert_class& converter,
                                               norva_ref_ptr<ip_returned_data_class> in) {
        norva_ref_ptr<ip_returned_data_class> out;
        EXPECT_EQ(converter.convert(in, out, 0, 2), 0);
        return out;
    }

    // Must stay declared before the context: members are built in the order of declaration, and
    // the context is given this object's pointer.
    norva_ref_ptr<is_memory_count_class> count_;
    is_allocation_context context;
};

// Runs both kernels over the same geometry, burn_in on packed bits and add_overlay_image on one
// byte per overlay pixel, and holds them to a reference worked out from the rule itself. The last
// part covers arguments that are turned down with -1 and an error line.
TEST_F(BurnIn, KernelsWriteExactlyTheCoveredPixels) {
    // The origins may be negative or lie past the image. 7 x 3 at 33,27 ends exactly in the bottom
    // right corner; 16 x 16 at -16,0 and 33 x 31 at 40,0 just miss the image on the left and
    // right, so no pixel may change; 100 columns at -40 show their columns 40 to 56 in an image 17
    // wide.
    struct geometry {
        int32_t image_w, image_h, columns, rows, x, y;
    } cases[] = {
        {40, 30, 40, 30, 0, 0},    {40, 30, 13, 9, 5, 4},     {40, 30, 64, 20, -10, -10},
        {40, 30, 50, 50, 20, 15},  {40, 30, 7, 3, 33, 27},     {40, 30, 16, 16, -16, 0},
        {40, 30, 33, 31, 40, 0},   {17, 5, 100, 2, -40, 1},
    };
    for (const geometry& g : cases) {
        for (int32_t type : {1, 2}) {
            SCOPED_TRACE(testing::Message() << g.columns << "x" << g.rows << " at " << g.x << "," << g.y << " type "
                                            << type);
            const auto words = packed_bits(g.columns, g.rows, pattern);
            // The same plane as bytes: the top bit carries the overlay and the low seven bits
            // carry the column as noise. Column 5 gives 0x85 when set and 0x05 when clear, so a
            // kernel that tested for a nonzero byte would fail here.
            std::vector<uint8_t> bytes;
            for (int32_t r = 0; r < g.rows; ++r)
                for (int32_t c = 0; c < g.columns; ++c) bytes.push_back(pattern(c, r) ? 0x80 | (c & 0x7F) : c & 0x7F);
            const int32_t n = g.image_w * g.image_h;
            std::vector<uint8_t> reference(n), one(n), eight(n);
            std::vector<uint16_t> wide(n), wide8(n);
            std::vector<uint32_t> four(n);
            // Marks the pixels the rule writes. The byte reference cannot serve the wider types
            // alone, because its untouched values have wrapped at 256.
            std::vector<bool> changed(n, false);
            for (int32_t i = 0; i < n; ++i) {
                // Neighbouring pixels start with different values, so a write that lands one pixel
                // off shows up. Pixel 100 starts as 301 in the wider types and as 301 - 256 = 45
                // in the bytes.
                reference[i] = one[i] = eight[i] = static_cast<uint8_t>(i * 3 + 1);
                wide[i] = wide8[i] = static_cast<uint16_t>(i * 3 + 1);
                four[i] = static_cast<uint32_t>(i * 3 + 1);
            }
            for (int32_t Y = 0; Y < g.image_h; ++Y)
                for (int32_t X = 0; X < g.image_w; ++X) {
                    // Goes from image to overlay coordinates. With an origin of -10, image column
                    // 0 is overlay column 10; pixels outside the plane are left alone for both
                    // types.
                    const int32_t c = X - g.x, r = Y - g.y;
                    if (c < 0 || r < 0 || c >= g.columns || r >= g.rows) continue;
                    const bool set = pattern(c, r);
                    // Type 1 writes the high value, 200, where the bit is set; type 2 writes the
                    // low value, 9, where the bit is clear. For type 2 that means the pixels of
                    // the plane outside the marked region, not those beyond the plane's edges.
                    if ((type == 1) == set) {
                        reference[Y * g.image_w + X] = type == 1 ? 200 : 9;
                        changed[Y * g.image_w + X] = true;
                    }
                }
            ASSERT_EQ(burn_in(one.data(), g.image_w, g.image_h, words.data(), g.columns, g.rows, g.x, g.y, type, 9,
                              200),
                      0);
            ASSERT_EQ(burn_in(wide.data(), g.image_w, g.image_h, words.data(), g.columns, g.rows, g.x, g.y, type, 9,
                              200),
                      0);
            ASSERT_EQ(burn_in(four.data(), g.image_w, g.image_h, words.data(), g.columns, g.rows, g.x, g.y, type, 9u,
                              200u),
                      0);
            ASSERT_EQ(add_overlay_image(eight.data(), g.image_w, g.image_h, bytes.data(), g.columns, g.rows, g.x, g.y,
                                        type, 9, 200),
                      0);
            ASSERT_EQ(add_overlay_image(wide8.data(), g.image_w, g.image_h, bytes.data(), g.columns, g.rows, g.x,
                                        g.y, type, 9, 200),
                      0);
            EXPECT_EQ(one, reference);
            EXPECT_EQ(eight, reference);
            for (int32_t i = 0; i < n; ++i) {
                // A written pixel has 200 or 9 in each width, so the byte reference holds for it;
                // any other pixel must still have its full starting value.
                const uint32_t want = changed[i] ? reference[i] : static_cast<uint32_t>(i * 3 + 1);
                ASSERT_EQ(wide[i], static_cast<uint16_t>(want)) << i;
                ASSERT_EQ(wide8[i], static_cast<uint16_t>(want)) << i;
                ASSERT_EQ(four[i], want) << i;
            }
        }
    }
    rq_log_capture log;
    uint8_t pixel = 0;
    const uint16_t word = 0xFFFF;
    EXPECT_EQ(burn_in(&pixel, 0, 1, &word, 1, 1, 0, 0, 1, 0, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "burn_in: image buffer or overlay size is 0 or negative"));
    // The cast names the pixel type, which a bare nullptr would leave open among the 8, 16 and
    // 32-bit forms used above.
    EXPECT_EQ(burn_in(static_cast<uint8_t*>(nullptr), 1, 1, &word, 1, 1, 0, 0, 1, 0, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "burn_in: image data pointer is NULL"));
    EXPECT_EQ(add_overlay_image(&pixel, 1, 1, nullptr, 1, 1, 0, 0, 1, 0, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "add_overlay_image: overlay image pointer is NULL"));
    EXPECT_EQ(burn_in(&pixel, 1, 1, &word, 1, 1, 0, 0, 3, 0, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "burn_in: can only burn in graphics and roi overlays"));
}

// With no colour stated, a type 1 overlay writes the largest value of the sample type and a type 2
// overlay the smallest, so the result depends on both the sample's width and its sign.
TEST_F(BurnIn, GraphicsAndRegionsTakeTheExtremesOfTheSampleType) {
    struct sample_case {
        int32_t bytes, is_signed, type;
        int64_t burnt;  // the value written
    } cases[] = {
        {1, 0, 1, 255}, {1, 1, 1, 127}, {2, 0, 1, 65535}, {2, 1, 1, 32767},
        {1, 0, 2, 0},   {1, 1, 2, -128}, {2, 0, 2, 0},     {2, 1, 2, -32768},
    };
    const int32_t w = 20, h = 6;
    // A rectangle of 6 x 3, that is 18 of the 120 pixels: type 1 changes these 18 and type 2 the
    // other 102.
    const auto inside = [](int32_t c, int32_t r) { return c >= 3 && c < 9 && r >= 1 && r < 4; };
    for (const sample_case& s : cases) {
        SCOPED_TRACE(testing::Message() << s.bytes << " bytes signed " << s.is_signed << " type " << s.type);
        std::vector<uint16_t> values;
        // The values run from 40 to 159 and so cross 127: as signed bytes, those from pixel 88 on
        // are negative, 128 becoming -128.
        for (int32_t i = 0; i < w * h; ++i) values.push_back(static_cast<uint16_t>(40 + i));
        std::vector<uint8_t> pixels;
        if (s.bytes == 1)
            for (uint16_t v : values) pixels.push_back(static_cast<uint8_t>(v));
        else
            pixels = rq_words(values, norva_host_byte_order);
        auto in = rq_returned_data({w, h, s.bytes, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE,
                                    norva_host_byte_order, s.is_signed},
                                   pixels, context);
        in->add_overlay(overlay(w, h, 0, 0, s.type, packed_bits(w, h, inside)).get());
        ip_convert_burnin_overlay_class plain(context, 1);
        auto out = burn(plain, in);
        ASSERT_TRUE(out);
        const auto bytes = rq_bytes_of(*out);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                const int32_t i = r * w + c;
                // Samples are widened to 64 bits, so that 65535 and -32768 can be compared by the
                // same line whatever the sample type.
                int64_t got = s.bytes == 1 ? (s.is_signed ? static_cast<int8_t>(bytes[i]) : bytes[i]) : 0;
                if (s.bytes == 2) {
                    uint16_t v;
                    // Copied out because the bytes need not be aligned for a 16-bit read. No swap
                    // is needed, as the input was laid out in host order.
                    std::memcpy(&v, &bytes[2 * i], 2);
                    got = s.is_signed ? static_cast<int16_t>(v) : v;
                }
                const bool changes = (s.type == 1) == inside(c, r);
                int64_t kept = values[i];
                // The expected value must wrap as the stored byte did: 130 went in and reads back
                // as -126.
                if (s.bytes == 1 && s.is_signed) kept = static_cast<int8_t>(values[i]);
                ASSERT_EQ(got, changes ? s.burnt : kept) << c << "," << r;
            }
        // The input had one overlay; once it is burnt in, the result carries none and its burn
        // state is 0.
        EXPECT_EQ(out->get_overlay_count(), 0);
        EXPECT_EQ(out->overlay_burn_state, 0);
    }
}

// Checks which value each plane receives, with and without a stated colour, and then how a colour
// is reduced for grey frames.
TEST_F(BurnIn, ColourGoesIntoEachPlaneOfSeparateColour) {
    const int32_t w = 8, h = 4, n = w * h;
    // Despite its name the rule sets just the left four of the eight columns, which leaves column
    // 5 as an untouched pixel to check.
    const auto all = [](int32_t c, int32_t) { return c < 4; };
    // The wanted values stand in plane order, so the BGR case is the RGB one reversed. Without a
    // colour the mark is white, which in YBR is 255 with both chroma planes at 128. The colour
    // 200, 100, 50 becomes Y = 59.8 + 58.7 + 5.7 = 124.2, stored as 124, with chroma 86 and 182.
    struct colour_case {
        int32_t planar, has_colour;
        uint8_t want[3];
    } cases[] = {
        {XDISPLAY_RGB_SEPARATE, 1, {200, 100, 50}},   {XDISPLAY_BGR_SEPARATE, 1, {50, 100, 200}},
        {XDISPLAY_RGB_SEPARATE, 0, {255, 255, 255}},  {XDISPLAY_YBR_FULL_SEPARATE, 0, {255, 128, 128}},
        {XDISPLAY_YBR_FULL_SEPARATE, 1, {124, 86, 182}},
    };
    for (const colour_case& k : cases) {
        SCOPED_TRACE(testing::Message() << "planar " << k.planar << " colour " << k.has_colour);
        auto in = rq_returned_data({w, h, 1, 3, XDISPLAY_RGB, k.planar}, std::vector<uint8_t>(3 * n, 7), context);
        auto o = overlay(w, h, 0, 0, 1, packed_bits(w, h, all));
        o->has_colour = k.has_colour;
        o->red = 200 + 256;  // only the low 8 bits count
        o->green = 100;
        o->blue = 50;
        in->add_overlay(o.get());
        ip_convert_burnin_overlay_class plain(context, 1);
        auto out = burn(plain, in);
        ASSERT_TRUE(out);
        const auto bytes = rq_bytes_of(*out);
        // Plane p starts at byte p * n. Its first pixel is covered by the overlay, while the one
        // at offset 5 is not and keeps the fill value 7.
        for (int32_t p = 0; p < 3; ++p) {
            EXPECT_EQ(bytes[p * n], k.want[p]) << p;
            EXPECT_EQ(bytes[p * n + 5], 7) << p;
        }
    }
    // On 16-bit grey the colour is ignored.
    auto grey = rq_returned_data({w, h, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE},
                                 std::vector<uint8_t>(2 * n, 1), context);
    auto o = overlay(w, h, 0, 0, 1, packed_bits(w, h, all));
    o->has_colour = 1;
    o->red = o->green = o->blue = 30;
    grey->add_overlay(o.get());
    ip_convert_burnin_overlay_class plain(context, 1);
    const auto bytes = rq_bytes_of(*burn(plain, grey));
    // Both bytes at 0xFF make 65535 in either byte order; the stated level of 30 would have shown
    // in one of them.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    // On 8-bit grey it is the mean of the three.
    grey = rq_returned_data({w, h, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, std::vector<uint8_t>(n, 1),
                            context);
    // (30 + 60 + 91) / 3 is 60.33 and is stored as 60. The weights used for luma would give about
    // 55, so the test tells a plain mean from a weighted one.
    o->red = 30;
    o->green = 60;
    o->blue = 91;
    grey->add_overlay(o.get());
    ip_convert_burnin_overlay_class mean(context, 1);
    EXPECT_EQ(rq_bytes_of(*burn(mean, grey))[0], 60);
}

// A pixel here is four bytes written as a unit, so the order of the samples inside it has to
// follow the planar type of the frame.
TEST_F(BurnIn, FourSamplePixelsKeepTheConvertersLayout) {
    const int32_t w = 4, h = 2;
    for (int32_t planar : {XDISPLAY_ARGB_INTERLEAVED, XDISPLAY_ABGR_INTERLEAVED}) {
        for (int32_t colour : {0, 1}) {
            SCOPED_TRACE(testing::Message() << planar << " " << colour);
            auto in = rq_returned_data({w, h, 1, 4, XDISPLAY_RGB, planar}, std::vector<uint8_t>(4 * w * h, 3),
                                       context);
            // Just column 1 is set, so bytes 4 to 7 of the result are the burnt pixel and bytes 0
            // to 3 its untouched neighbour.
            auto o = overlay(w, h, 0, 0, 1, packed_bits(w, h, [](int32_t c, int32_t) { return c == 1; }));
            o->has_colour = colour;
            o->red = 10;
            o->green = 20;
            o->blue = 30;
            in->add_overlay(o.get());
            ip_convert_burnin_overlay_class plain(context, 1);
            const auto bytes = rq_bytes_of(*burn(plain, in));
            // The first byte is 0xFF in both layouts and the colour follows it, red first for ARGB
            // and blue first for ABGR. Without a colour all four bytes are 255, so the two layouts
            // give the same result.
            std::vector<uint8_t> want = {0xFF, 255, 255, 255};
            if (colour) want = planar == XDISPLAY_ARGB_INTERLEAVED ? std::vector<uint8_t>{0xFF, 10, 20, 30}
                                                                   : std::vector<uint8_t>{0xFF, 30, 20, 10};
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), want);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{3, 3, 3, 3}));
        }
    }
    // Regions write the opaque smallest value.
    uint32_t pixels[2] = {0x01010101, 0x01010101};
    // The single set bit belongs to pixel 0. Type 2 writes where the bit is clear, so pixel 1 is
    // the one that changes.
    const uint16_t word = 0x0001;
    ASSERT_EQ(do_all_overlay_burnin(pixels, 4, 2, 1, &word, 2, 1, 0, 0, 2, 1, 1, 1, 0, 0, 0), 0);
    uint8_t second[4];
    std::memcpy(second, &pixels[1], 4);
    // 128 is the byte 0x80, which is -128 as a signed sample; the leading byte is 0xFF and does
    // not follow that value.
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{0xFF, 128, 128, 128}));
    EXPECT_EQ(pixels[0], 0x01010101u);
}

TEST_F(BurnIn, BigEndianSamplesComeOutInTheHostOrder) {
    const int32_t w = 4, h = 1;
    const std::vector<uint16_t> values = {0x0102, 0x0304, 0x0506, 0x0708};
    auto in = rq_returned_data({w, h, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 1}, rq_words(values, 1),
                               context);
    in->add_overlay(overlay(w, h, 0, 0, 1, packed_bits(w, h, [](int32_t c, int32_t) { return c == 2; })).get());
    ip_convert_burnin_overlay_class plain(context, 1);
    auto out = burn(plain, in);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->byte_order, norva_host_byte_order);
    // Untouched samples keep their values, not their stored bytes: 0x0102 is laid out anew in host
    // order, and column 2 alone becomes 0xFFFF.
    EXPECT_EQ(rq_bytes_of(*out), rq_words({0x0102, 0x0304, 0xFFFF, 0x0708}, norva_host_byte_order));
    // Without the native order the frame stays as stored and the value is
    // swapped to it.
    uint8_t stored[4] = {0x12, 0x34, 0x56, 0x78};
    const uint16_t word = 0x0001;
    ASSERT_EQ(do_all_overlay_burnin(stored, 2, 2, 1, &word, 2, 1, 0, 0, 1, 2, 1, 1, 1, 0, 0), 0);
    // The value is 32767, or 0x7FFF, with its high byte first in memory. The second pixel keeps
    // its bytes as they were.
    EXPECT_EQ(stored[0], 0x7F);
    EXPECT_EQ(stored[1], 0xFF);
    EXPECT_EQ(stored[2], 0x56);
}

TEST_F(BurnIn, MissingPixelsRefusalsAndShortPlanes) {
    rq_log_capture log;
    const int32_t w = 6, h = 2;
    // Input without pixels: a zero frame with the overlays burnt in.
    auto empty = rq_returned_data({w, h, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, {}, context);
    empty->add_overlay(overlay(w, h, 0, 0, 1, packed_bits(w, h, [](int32_t c, int32_t r) { return c == r; })).get());
    ip_convert_burnin_overlay_class plain(context, 1);
    auto out = burn(plain, empty);
    ASSERT_TRUE(out);
    // The rule c == r sets pixel 0 of the first row and pixel 1 of the second, which is index 1 *
    // 6 + 1 = 7.
    EXPECT_EQ(rq_bytes_of(*out), (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0}));

    // No overlays, interleaved and 4:2:2 colour, palette colour: refused.
    struct refusal {
        rq_image_form form;
        bool overlays;
        const char* line;
    } refusals[] = {
        {{w, h, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, false, ": no overlays in object.  "},
        {{w, h, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED}, true,
         ": overlay burn-in of RGB or YBR interleaved images not supported."},
        {{w, h, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_SEPARATE}, true,
         ": overlay burn-in of YBR_422 images not supported."},
        {{w, h, 2, 4, XDISPLAY_RGB, XDISPLAY_ARGB_INTERLEAVED}, true,
         ": overlay burnin of ARGB or ABGR interleaved images are only supported for 1 byte per plane per pixel"},
        {{w, h, 1, 1, XDISPLAY_PSEUDOCOLOR, XDISPLAY_NO_PLANAR_TYPE}, true,
         ": overlay burn-in of pseudocolor image not supported yet."},
    };
    for (const refusal& r : refusals) {
        // Four samples is the largest count among these forms, so the buffer is large enough for
        // each of them.
        auto in = rq_returned_data(r.form, std::vector<uint8_t>(4 * w * h * r.form.bytes, 0), context);
        // One word is enough for the 6 x 2 plane, which needs 12 bits.
        if (r.overlays) in->add_overlay(overlay(w, h, 0, 0, 1, {0xFFFF}).get());
        ip_convert_burnin_overlay_class refusing(context, 1);
        norva_ref_ptr<ip_returned_data_class> none;
        EXPECT_EQ(refusing.convert(in, none, 0, 2), -1) << r.line;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("ip_convert_burnin_overlay_class::input_type_okay") + r.line))
            << r.line;
    }

    // A plane whose bitmap is shorter than it says is passed over; with no
    // other overlay the frame fails.
    auto in = rq_returned_data({w, h, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, std::vector<uint8_t>(w * h),
                               context);
    // A plane of 64 x 64 needs 4096 bits, or 512 bytes, and gets two words, or 4 bytes.
    in->add_overlay(overlay(64, 64, 0, 0, 1, {0xFFFF, 0xFFFF}).get());
    auto bitless = overlay(w, h, 0, 0, 1, {0xFFFF});
    // The sizes stay and the bitmap goes, which is a separate reason for passing an overlay over.
    // Each skip is logged as information; the call returns -1 because nothing was left to burn.
    bitless->bits = nullptr;
    in->add_overlay(bitless.get());
    ip_convert_burnin_overlay_class skipping(context, 1);
    norva_ref_ptr<ip_returned_data_class> none;
    EXPECT_EQ(skipping.convert(in, none, 0, 2), -1);
    EXPECT_TRUE(rq_logged(log, 'I', ": overlay data of 4 bytes is short of its 64 x 64 plane."));
    EXPECT_TRUE(rq_logged(log, 'I', ": overlay data object in overlay is NULL.  Ignoring overlay and continuing"));
    EXPECT_TRUE(rq_logged(log, 'E', "burn_in_frame: no overlay could be burnt into the frame"));

    // Here w merely lends a non-null overlay pointer. These three calls are turned down for a null
    // image, 3 bytes per pixel and 4 overlay bits per pixel in turn.
    EXPECT_EQ(do_all_overlay_burnin(nullptr, 1, 1, 1, &w, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "do_all_overlay_burnin: input image data is NULL"));
    uint8_t p = 0;
    EXPECT_EQ(do_all_overlay_burnin(&p, 3, 1, 1, &w, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "can only burnin image pointer to 1,2, or 4 byte type. 3 passed in"));
    EXPECT_EQ(do_all_overlay_burnin(&p, 1, 1, 1, &w, 1, 1, 0, 0, 1, 1, 4, 0, 0, 0, 0), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": overlay object must be 1 or 8 bits per pixel for us to do it"));
}

// Each composite converts the colour form first and then burns the overlay into its own result, so
// the mark must appear in the output planes at full value, not as a converted colour.
TEST_F(BurnIn, CompositesChangeTheColourFormThenBurnInPlace) {
    const int32_t w = 4, h = 2, n = w * h;
    const auto first_column = [](int32_t c, int32_t) { return c == 0; };
    std::vector<uint8_t> interleaved;
    for (int32_t i = 0; i < n; ++i) interleaved.insert(interleaved.end(), {10, 20, 30});
    struct composite_case {
        const char* name;
        int32_t planar;
        // A factory, since the constructors differ: two of the converters take the planar type to
        // produce and the two grey ones do not. It returns a bare pointer, which the caller must
        // put into a reference pointer at once.
        std::function<ip_base_image_convert_class*(const is_allocation_context&)> make;
        int32_t out_planes;
    } cases[] = {
        {"rgb interleaved to separate", XDISPLAY_RGB_INTERLEAVED,
         [](const is_allocation_context& c) {
             return new ip_convert_rgb_interleaved_to_separate_burnin_overlay_class(c, XDISPLAY_RGB_SEPARATE);
         },
         3},
        {"ybr to rgb", XDISPLAY_YBR_FULL_INTERLEAVED,
         [](const is_allocation_context& c) {
             return new ip_convert_ybr_to_rgb_burnin_overlay_class(c, XDISPLAY_RGB_SEPARATE);
         },
         3},
        {"rgb to grey", XDISPLAY_RGB_INTERLEAVED,
         [](const is_allocation_context& c) { return new ip_convert_rgb_to_grey_burnin_overlay_class(c); }, 1},
        {"ybr to grey", XDISPLAY_YBR_FULL_INTERLEAVED,
         [](const is_allocation_context& c) { return new ip_convert_ybr_to_grey_burnin_overlay_class(c); }, 1},
    };
    for (const composite_case& k : cases) {
        SCOPED_TRACE(k.name);
        auto in = rq_returned_data({w, h, 1, 3, XDISPLAY_RGB, k.planar}, interleaved, context);
        in->add_overlay(overlay(w, h, 0, 0, 1, packed_bits(w, h, first_column)).get());
        norva_ref_ptr<ip_base_image_convert_class> converter(k.make(context));
        auto out = burn(*converter, in);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->num_planes, k.out_planes);
        EXPECT_EQ(out->overlay_burn_state, 0);
        EXPECT_EQ(out->get_overlay_count(), 0);
        const auto bytes = rq_bytes_of(*out);
        for (int32_t p = 0; p < k.out_planes; ++p) {
            // Column 0 is covered in both rows, at offsets 0 and 4 of a plane. Offset 1 is not
            // covered and must differ from 255: the input 10, 20, 30 converts to 255 in none of
            // the cases, so a 255 there could come only from the burn.
            EXPECT_EQ(bytes[p * n], 255) << p;
            EXPECT_EQ(bytes[p * n + 4], 255) << p;
            EXPECT_NE(bytes[p * n + 1], 255) << p;
        }
    }
    // Without overlays the composite's burn fails the frame.
    rq_log_capture log;
    // The pixels are the same ones that convert to grey above; the missing overlay alone makes the
    // whole frame fail, and the error line carries the composite's own name.
    auto bare = rq_returned_data({w, h, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED}, interleaved, context);
    ip_convert_rgb_to_grey_burnin_overlay_class grey(context);
    norva_ref_ptr<ip_returned_data_class> none;
    EXPECT_EQ(grey.convert(bare, none, 0, 2), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_rgb_to_grey_burnin_overlay_class::convert_frame: error burning in "
                                    "overlay"));
}

}  // namespace
