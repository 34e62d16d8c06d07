// Palette colour to grey and to RGB planes: tables from palettes that dump2dcm
// writes, their shifts, the clamping of indices out of range, the signed
// indices read as unsigned, and the refusals; and dcm2pnm as the reference.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/conversion/ip_pseudo_convert.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/imaging/support/dcmtk_images.h"

namespace {

// One palette colour. Count, first and bits become the descriptor, and data becomes the stored
// entries. Nothing ties count to data.size(), and tests rely on that: a count of 0 goes with 65536
// entries, and a count of 8 with only 4 entries must be refused.
struct colour_table {
    uint16_t count, first, bits;
    std::vector<uint16_t> data;
};

class PseudoConvert : public ::testing::Test {
protected:
    PseudoConvert() : count_(new is_memory_count_class()), context(1, count_.get()) {}
    void SetUp() override {
        RQ_REQUIRE_DCMTK();
    }

    // The palette of three tables as read from a file dump2dcm writes.
    norva_ref_ptr<is_raw_dicom_palette_class> palette(const colour_table (&t)[3], const std::string& extra = "") {
        std::ostringstream d;
        d << "(0028,0004) CS [PALETTE COLOR]\n";
        // Descriptors for all three colours come before any entries, so the tags rise as DICOM
        // orders them: (0028,1101) to (0028,1103), then (0028,1201) to (0028,1203). A table {4,
        // 10, 8} for red gives "(0028,1101) US 4\10\8".
        for (int c = 0; c < 3; ++c)
            d << "(0028,110" << c + 1 << ") US " << t[c].count << "\\" << t[c].first << "\\" << t[c].bits << "\n";
        for (int c = 0; c < 3; ++c)
            d << "(0028,120" << c + 1 << ") OW " << rq_dcmtk_image::hex_values(t[c].data, 4) << "\n";
        d << extra;
        std::string path;
        // EXPECT, not ASSERT: the gtest ASSERT macros return without a value, so they cannot be
        // used in a function that returns one. A failure here is recorded and the helper runs on.
        EXPECT_EQ(rq_dcmtk_image::write(dir_, "palette", d.str(), path), 0);
        dicom_data_class data(2, 2);
        EXPECT_EQ(rq_dcmtk_image::read(path, data), 0);
        norva_ref_ptr<is_raw_dicom_palette_class> p(new is_raw_dicom_palette_class());
        EXPECT_EQ(p->retrieve_lut_data(data), 0);
        return p;
    }

    // Builds a one-row, one-plane image as wide as the number of samples. A null p gives an image
    // without a palette, which the refusal test needs.
    norva_ref_ptr<ip_returned_data_class> image(int32_t bytes, int32_t is_signed, const std::vector<uint16_t>& samples,
                                                is_raw_dicom_palette_class* p) {
        std::vector<uint8_t> pixels;
        // One-byte samples keep only their low eight bits, so a negative index is passed as its
        // stored byte, 0xFE for -2. Any other size is packed as 16-bit words in byte order 2, the
        // order the form below declares.
        if (bytes == 1)
            for (uint16_t s : samples) pixels.push_back(static_cast<uint8_t>(s));
        else
            pixels = rq_words(samples, 2);
        auto d = rq_returned_data({static_cast<int32_t>(samples.size()), 1, bytes, 1, XDISPLAY_PSEUDOCOLOR,
                                   XDISPLAY_NO_PLANAR_TYPE, 2, is_signed},
                                  pixels, context);
        d->palette = p;
        return d;
    }

    // Looks the samples up through a new converter on each call, so no table built for an earlier
    // palette can affect the result. After a failed conversion it returns an empty vector, which
    // makes the caller's comparison fail instead of dereferencing a null output.
    std::vector<uint8_t> grey_of(ip_returned_data_ref in) {
        ip_convert_pseudo_to_grey_class grey(context);
        norva_ref_ptr<ip_returned_data_class> out;
        EXPECT_EQ(grey.convert(in, out, 0, 3), 0);
        if (out) {
            EXPECT_EQ(out->data_type, XDISPLAY_GRAYSCALE);
            // The output values have already been looked up, so the palette must not travel on
            // with them.
            EXPECT_FALSE(out->palette);
        }
        return out ? rq_bytes_of(*out) : std::vector<uint8_t>();
    }

    // Returns the planes one after another: for n samples, n reds, then n greens, then n blues.
    // Sample k of colour s is therefore at s * n + k, and the tests below index the result that
    // way.
    std::vector<uint8_t> rgb_of(ip_returned_data_ref in) {
        ip_convert_pseudo_to_rgb_class rgb(context);
        norva_ref_ptr<ip_returned_data_class> out;
        EXPECT_EQ(rgb.convert(in, out, 0, 3), 0);
        if (out) {
            EXPECT_EQ(out->planar_type, XDISPLAY_RGB_SEPARATE);
            EXPECT_EQ(out->num_planes, 3);
        }
        return out ? rq_bytes_of(*out) : std::vector<uint8_t>();
    }

    // Must stay declared before context: members are initialised in declaration order, and the
    // constructor passes count_.get() to context.
    norva_ref_ptr<is_memory_count_class> count_;
    is_allocation_context context;
    rq_temp_dir dir_;
};

// Entry i is from + i * step, cut to 16 bits. For example, ramp(4, 300, 300) gives 300, 600, 900,
// 1200.
std::vector<uint16_t> ramp(int n, int from, int step) {
    std::vector<uint16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(from + i * step);
    return v;
}

TEST_F(PseudoConvert, AllEqualPaletteGivesItsOwnValuesAsGrey) {
    // Grey weighs red, green and blue 1:2:1 and divides by 4, so three equal entries return
    // themselves: (17 + 2 * 17 + 17) >> 2 = 68 >> 2 = 17.
    const auto values = ramp(256, 0, 1);
    auto p = palette({{256, 0, 8, values}, {256, 0, 8, values}, {256, 0, 8, values}});
    EXPECT_EQ(grey_of(image(1, 0, {0, 17, 200, 255}, p.get())), std::vector<uint8_t>({0, 17, 200, 255}));
}

TEST_F(PseudoConvert, WideEntriesAreShiftedByTheirBits) {
    struct shift_case {
        uint16_t bits;
        uint16_t r, g, b;
        uint8_t grey, red, green, blue;
    };
    // Each colour is shifted down by bits - 8. Grey is shifted by two more, because its weights
    // add up to 4: 10 for 16-bit entries and 6 for 12-bit ones. In the 12-bit row the sum is 4095
    // + 4096 + 1024 = 9215, and 9215 >> 6 = 143.
    const shift_case cases[] = {
        {16, 0xFFFF, 0x8000, 0x0400, static_cast<uint8_t>((0xFFFF + 2 * 0x8000 + 0x0400) >> 10), 0xFF, 0x80, 0x04},
        {12, 0x0FFF, 0x0800, 0x0400, static_cast<uint8_t>((0x0FFF + 2 * 0x0800 + 0x0400) >> 6), 0xFF, 0x80, 0x40},
    };
    for (const auto& c : cases) {
        // Only entry 1 is not zero, so a lookup that is off by one in either direction gives 0 and
        // fails.
        auto p = palette({{4, 0, c.bits, {0, c.r, 0, 0}}, {4, 0, c.bits, {0, c.g, 0, 0}}, {4, 0, c.bits, {0, c.b, 0, 0}}});
        EXPECT_EQ(grey_of(image(1, 0, {1}, p.get())), std::vector<uint8_t>({c.grey})) << c.bits;
        EXPECT_EQ(rgb_of(image(1, 0, {1}, p.get())), std::vector<uint8_t>({c.red, c.green, c.blue})) << c.bits;
    }
}

TEST_F(PseudoConvert, IndicesOutOfRangeTakeEachColoursOwnEnds) {
    // Red maps 10..13, green 8..17, blue 10..13; 16-bit unsigned indices.
    auto p = palette({{4, 10, 8, {40, 41, 42, 43}}, {10, 8, 8, ramp(10, 100, 1)}, {4, 10, 8, {200, 201, 202, 203}}});
    // Indices 9 and 16 lie inside green's range but outside that of red and blue, so one range
    // shared by all colours would fail. Index 60000 would be negative if read as signed and would
    // then take the first entry instead of the last.
    const std::vector<uint16_t> samples = {0, 9, 12, 16, 60000};
    const auto rgb = rgb_of(image(2, 0, samples, p.get()));
    EXPECT_EQ(rgb, std::vector<uint8_t>({40, 40, 42, 43, 43,            // red clamps to 10..13
                                         100, 101, 104, 108, 109,       // green to 8..17
                                         200, 200, 202, 203, 203}));    // blue
    std::vector<uint8_t> grey;
    // Grey must clamp each colour separately too, so its expected values come from the planes
    // already checked. There are five samples, hence the offsets 5 and 10. Index 0 gives (40 + 2 *
    // 100 + 200) >> 2 = 110.
    for (size_t k = 0; k < samples.size(); ++k)
        grey.push_back(static_cast<uint8_t>((rgb[k] + 2 * rgb[5 + k] + rgb[10 + k]) >> 2));
    EXPECT_EQ(grey_of(image(2, 0, samples, p.get())), grey);
}

TEST_F(PseudoConvert, SignedIndicesReadAsUnsignedByEachBuildersRule) {
    const std::vector<uint16_t> samples = {0x00, 0x7F, 0x80, 0xFF};  // as stored bytes
    // 256 entries from 0: both read the indices as unsigned.
    const auto full = ramp(256, 0, 1);
    auto p256 = palette({{256, 0, 8, full}, {256, 0, 8, full}, {256, 0, 8, full}});
    EXPECT_EQ(grey_of(image(1, 1, samples, p256.get())), std::vector<uint8_t>({0, 127, 128, 255}));
    const auto rgb256 = rgb_of(image(1, 1, samples, p256.get()));
    // The three tables are the same, so the first four bytes, the red plane, are enough to show
    // how the indices were read.
    EXPECT_EQ(std::vector<uint8_t>(rgb256.begin(), rgb256.begin() + 4), std::vector<uint8_t>({0, 127, 128, 255}));
    // 128 entries from 0: the grey builder stays signed (bytes 0x80 and 0xFF
    // are negative, below the palette: entry 0), the RGB builder does not
    // (they lie above it: the last entry).
    const auto half = ramp(128, 1, 1);
    // The entries run from 1 to 128, so the two ends differ and neither is 0. Index 0x7F reaches
    // the last entry under both readings; only 0x80 and 0xFF tell the builders apart.
    auto p128 = palette({{128, 0, 8, half}, {128, 0, 8, half}, {128, 0, 8, half}});
    EXPECT_EQ(grey_of(image(1, 1, samples, p128.get())), std::vector<uint8_t>({1, 128, 1, 1}));
    const auto rgb128 = rgb_of(image(1, 1, samples, p128.get()));
    EXPECT_EQ(std::vector<uint8_t>(rgb128.begin(), rgb128.begin() + 4), std::vector<uint8_t>({1, 128, 128, 128}));
    // A palette starting below 0 keeps signed indices in both.
    auto negative = palette({{4, 0xFFFE, 8, {10, 20, 30, 40}}, {4, 0xFFFE, 8, {10, 20, 30, 40}},
                             {4, 0xFFFE, 8, {10, 20, 30, 40}}});
    // As a signed 16-bit number 0xFFFE is -2, so the four entries belong to indices -2, -1, 0 and
    // 1. Byte 0xFE is -2 and takes 10; byte 0x80 is -128, below the range, and clamps to 10 as
    // well.
    EXPECT_EQ(grey_of(image(1, 1, {0xFE, 0xFF, 0x00, 0x01, 0x80}, negative.get())),
              std::vector<uint8_t>({10, 20, 30, 40, 10}));
}

TEST_F(PseudoConvert, ACountOfZeroMeansAllSixteenBitEntries) {
    // 65536 does not fit the 16-bit count in the descriptor, so DICOM writes it as 0. Each entry
    // equals its index, and the planes show its high byte: index 0x1234 gives 0x12.
    std::vector<uint16_t> big(65536);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint16_t>(i);
    auto p = palette({{0, 0, 16, big}, {0, 0, 16, big}, {0, 0, 16, big}});
    EXPECT_EQ(rgb_of(image(2, 0, {0, 0x1234, 0xFFFF}, p.get())),
              std::vector<uint8_t>({0, 0x12, 0xFF, 0, 0x12, 0xFF, 0, 0x12, 0xFF}));
}

TEST_F(PseudoConvert, RefusalsBuildNoTable) {
    const auto values = ramp(4, 0, 1);
    auto p = palette({{4, 0, 8, values}, {4, 0, 8, values}, {4, 0, 8, values}});
    rq_log_capture log;
    ip_convert_pseudo_to_grey_class grey(context);
    norva_ref_ptr<ip_returned_data_class> out;
    // Each refusal starts from a valid image and spoils one property, so the logged message can be
    // matched to that property alone.
    auto two_planes = image(1, 0, {0, 1}, p.get());
    two_planes->num_planes = 2;
    EXPECT_EQ(grey.convert(two_planes, out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_pseudo_to_grey_class::input_type_okay: incorrect number of planes for pseudocolor image: 2"));
    EXPECT_FALSE(grey.grey_table());
    auto not_palette = image(1, 0, {0, 1}, p.get());
    not_palette->data_type = XDISPLAY_GRAYSCALE;
    EXPECT_EQ(grey.convert(not_palette, out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": called for the wrong input color type: 0"));
    EXPECT_EQ(grey.convert(image(1, 0, {0, 1}, nullptr), out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pseudo_to_grey: palette data is NULL"));
    EXPECT_TRUE(rq_logged(log, 'E', ": input image does not have a valid pseudocolor palette"));
    // The same output pointer went through all three refused calls, so this shows that none of
    // them left a result in it.
    EXPECT_FALSE(out);

    // Stored data shorter than its descriptor: refused, not read past.
    auto short_data = palette({{8, 0, 8, values}, {4, 0, 8, values}, {4, 0, 8, values}});
    ip_convert_pseudo_to_rgb_class rgb(context);
    // Index 7 is valid by red's descriptor, which claims 8 entries, but only 4 are stored. One
    // short table is enough to refuse the whole palette.
    EXPECT_EQ(rgb.convert(image(1, 0, {0, 7}, short_data.get()), out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pseudo_to_rgb_separate: no entries found in at least one of the color palletes"));

    // Entries said to be wider than 16 bits: refused by both builders.
    const auto wide = ramp(4, 300, 300);
    // With 72 bits the usual shift of bits - 8 would be 64. C++ leaves a shift by the operand's
    // width or more undefined, so the width has to be rejected before any entry is shifted.
    auto too_wide = palette({{4, 0, 72, wide}, {4, 0, 72, wide}, {4, 0, 72, wide}});
    EXPECT_EQ(rgb.convert(image(1, 0, {0, 3}, too_wide.get()), out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pseudo_to_rgb_separate: palette entries of 72 bits"));
    EXPECT_EQ(grey.convert(image(1, 0, {0, 3}, too_wide.get()), out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pseudo_to_grey: palette entries of 72 bits"));
}

// dcm2pnm renders the same files; 8-bit palettes must agree exactly.
TEST_F(PseudoConvert, RgbPlanesEqualDcm2pnm) {
    struct outside_case {
        int bits, is_signed;
        uint16_t first;
        std::vector<uint16_t> samples;
    };
    // Indices 300 and 65535 lie above the last entry, 255, so both must come out as that entry's
    // colour: red 255, green 0, blue (255 * 7) & 0xFF = 249.
    const outside_case cases[] = {
        {8, 0, 0, {0, 1, 2, 100, 200, 255, 7, 9}},
        {16, 0, 0, {0, 1, 2, 100, 200, 255, 300, 65535}},
        // Signed indices from a palette that starts at 0 are read as unsigned
        // here by design; dcm2pnm agrees on the indices that are not negative.
        {8, 1, 0, {0, 1, 2, 100, 127, 50, 60, 9}},
        {16, 1, 0, {0, 1, 2, 100, 200, 255, 300, 9}},
    };
    for (const auto& c : cases) {
        // Labels a failure with bits and sign in one number: 161 is the signed 16-bit case, 80 the
        // unsigned 8-bit one.
        SCOPED_TRACE(c.bits * 10 + c.is_signed);
        // The three tables differ so that swapped planes show up. Index 100 gives red 100, green
        // 155 and blue 700 & 0xFF = 188.
        std::vector<uint16_t> red(256), green(256), blue(256);
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<uint16_t>(i);
            green[i] = static_cast<uint16_t>(255 - i);
            blue[i] = static_cast<uint16_t>((i * 7) & 0xFF);
        }
        std::ostringstream d;
        d << rq_dcmtk_image::image_header(4, 2, 1, c.bits, c.bits, c.is_signed, "PALETTE COLOR");
        const std::vector<uint16_t>* t[3] = {&red, &green, &blue};
        for (int k = 0; k < 3; ++k) d << "(0028,110" << k + 1 << ") US 256\\" << c.first << "\\8\n";
        for (int k = 0; k < 3; ++k) d << "(0028,120" << k + 1 << ") OW " << rq_dcmtk_image::hex_values(*t[k], 4) << "\n";
        d << rq_dcmtk_image::pixel_data(c.samples, c.bits);
        std::string path;
        ASSERT_EQ(rq_dcmtk_image::write(dir_, "palette_image", d.str(), path), 0);
        dicom_data_class data(2, 2);
        ASSERT_EQ(rq_dcmtk_image::read(path, data), 0);
        norva_ref_ptr<is_raw_dicom_palette_class> p(new is_raw_dicom_palette_class());
        ASSERT_EQ(p->retrieve_lut_data(data), 0);
        auto in = image(c.bits / 8, c.is_signed, c.samples, p.get());
        // The helper made a row of eight pixels. The same eight samples are reshaped here to the 4
        // by 2 size written in the file's header.
        in->width = 4;
        in->height = 2;
        const auto planes = rgb_of(in);
        const auto rendered = rq_dcmtk_image::rendered_rgb(dir_, path);
        ASSERT_EQ(rendered.size(), 24u);
        // The converter returns whole planes while the rendered bytes go pixel by pixel, so the
        // planes are woven together first. Eight pixels of three colours make the 24 bytes
        // required above.
        std::vector<uint8_t> interleaved;
        for (size_t k = 0; k < 8; ++k)
            for (int s = 0; s < 3; ++s) interleaved.push_back(planes[s * 8 + k]);
        EXPECT_EQ(interleaved, rendered);
    }
}

}  // namespace
