// Palette colour lookup tables read from data sets that dcmtk's dump2dcm
// writes, checked against dcmdump and prepared for lookup with their repairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "dicom/data/dicom_data.h"
#include "imaging/pixels/is_raw_dicom_palette.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"

namespace {

// One colour's table as two DICOM elements. The descriptor holds the number of entries, the first
// mapped value and the bits per entry; leaving it empty drops that element from the dump too.
struct table_spec {
    std::vector<uint16_t> descriptor;
    std::vector<uint16_t> data;  // empty: no data element
};

// Joins decimal values with the backslash that separates DICOM values, so {256, 0, 8} becomes
// 256\0\8. The same text goes into the dump and is later looked for in dcmdump's listing.
std::string us_values(const std::vector<uint16_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "\\" : "") + std::to_string(v[i]);
    return s;
}

// OW words in a dump are hexadecimal: each value takes four digits, so 257 becomes 0101.
std::string ow_values(const std::vector<uint16_t>& v) {
    std::string s;
    // Room for a backslash, four digits and the terminator. A uint16_t cannot need more than four
    // hex digits, so nothing is cut off.
    char word[8];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(word, sizeof word, "%s%04x", i ? "\\" : "", v[i]);
        s += word;
    }
    return s;
}

class PaletteFromDcmtk : public ::testing::Test {
protected:
    // Runs before each test body, so the need for dcmtk is checked before a dump2dcm command is
    // tried.
    void SetUp() override {
        RQ_REQUIRE_DCMTK();
    }

    // Writes the three tables (red, green, blue) with dump2dcm in the given
    // transfer syntax option and reads them back.
    int read(const table_spec (&tables)[3], const std::string& syntax, is_raw_dicom_palette_class& palette) {
        std::ostringstream dump;
        dump << "(0028,0004) CS [PALETTE COLOR]\n";
        // All descriptors are written before any data, which keeps the tags in the ascending order
        // of a DICOM data set. The colour index plus one gives the last digit: red is 1101, green
        // 1102, blue 1103.
        for (int c = 0; c < 3; ++c)
            if (!tables[c].descriptor.empty())
                dump << "(0028,110" << c + 1 << ") US " << us_values(tables[c].descriptor) << "\n";
        for (int c = 0; c < 3; ++c)
            if (!tables[c].data.empty()) dump << "(0028,120" << c + 1 << ") OW " << ow_values(tables[c].data) << "\n";
        const std::string in = dir_.file("palette.dump");
        path_ = dir_.file("palette.dcm");
        // The ASSERT macros work only in functions returning void, so a failed step here is
        // recorded and the read carries on to its return value.
        EXPECT_TRUE(rq_write_file(in, dump.str()));
        // The 65,536-entry table is one dump line of more than 327,000 characters, hence the
        // raised line limit. -F writes a bare data set without file meta information, so the file
        // does not name its own transfer syntax.
        EXPECT_EQ(rq_run("dump2dcm -q -F +l 1000000 " + syntax + " " + dcmtk::quote(in) + " " + dcmtk::quote(path_)), 0);
        norva_file_class f;
        EXPECT_EQ(f.open(path_.c_str(), 0, 0), 0);
        // The reader has to be told the encoding: 1 goes with implicit VR (+ti), 2 with explicit
        // VR (+te).
        dicom_data_class data(2, syntax == "+ti" ? 1 : 2);
        EXPECT_EQ(data.read_dicom_header(f, 4096), 0);
        return palette.retrieve_lut_data(data);
    }

    rq_temp_dir dir_;
    // Set by read() and overwritten by the next one, so it names the file of the latest read for
    // the dcmdump check.
    std::string path_;
};

// The scale decides where the byte lands: 1 fills the low byte, 256 the high byte and 257 both.
// The largest product is 255 * 257 = 65535, which still fits the word. From entry 256 on the ramp
// starts again at 0.
std::vector<uint16_t> ramp(size_t n, uint16_t scale) {
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>((i % 256) * scale);
    return v;
}

// Each table is read, compared with dcmdump's view of the same file, and only then massaged, so a
// failure shows which of the two steps went wrong.
TEST_F(PaletteFromDcmtk, TablesComeOutMaskedRepairedOrRefused) {
    struct table_case {
        const char* what;
        table_spec table;
        int32_t want_entries;  // 0: refused, empty table
        int32_t want_bits;
        uint16_t scale_out;  // out[i] == ((i % 256) * scale_out) & 0xFFF for 12 bits
        const char* line;
    };
    // With high-byte data entry 5 is stored as 0x0500 and must come out as 5. A 16-bit table
    // holding only byte values keeps its values, but its reported bits drop to 8. A descriptor
    // count of 0 stands for 65,536, which 16 bits cannot hold, so 4,096 words are too few.
    const table_case cases[] = {
        {"256 entries of 8 bits", {{256, 0, 8}, ramp(256, 1)}, 256, 8, 1, nullptr},
        {"8-bit entries in the high bytes", {{256, 0, 8}, ramp(256, 256)}, 256, 8, 1,
         "is_raw_dicom_palette_class::massage_lut_data: Problem with color palette LUT.  Attempting to fix color "
         "palette, but image may not look right!!"},
        {"16-bit table using only 8 bits", {{256, 0, 16}, ramp(256, 1)}, 256, 8, 1,
         "is_raw_dicom_palette_class::massage_lut_data: 16-bit LUT incorrectly stored only 8-bits.  Trying to fix"},
        {"16-bit table using 16 bits", {{256, 0, 16}, ramp(256, 257)}, 256, 16, 257, nullptr},
        {"12 bits masked", {{256, 0, 12}, ramp(256, 257)}, 256, 12, 257, nullptr},
        {"bits beyond 16 keep the word", {{256, 0, 20}, ramp(256, 257)}, 256, 20, 257, nullptr},
        {"descriptor 0 with 65,536 entries", {{0, 0, 16}, ramp(65536, 257)}, 65536, 16, 257, nullptr},
        {"descriptor 0 with 4,096 words", {{0, 0, 16}, ramp(4096, 257)}, 0, 0, 0,
         "is_raw_dicom_palette_class::massage_lut_data: ERROR, palette data is smaller than the palette description "
         "field indicates"},
        {"data shorter than the descriptor", {{256, 0, 8}, ramp(100, 1)}, 0, 0, 0,
         "is_raw_dicom_palette_class::massage_lut_data: ERROR, palette data is smaller than the palette description "
         "field indicates"},
    };
    for (const char* syntax : {"+te", "+ti"}) {
        for (const table_case& c : cases) {
            // Green and blue stay small and valid, so the red table alone decides the outcome.
            const table_spec green{{4, 16, 8}, {1, 2, 3, 4}};
            const table_spec tables[3] = {c.table, green, green};
            is_raw_dicom_palette_class palette;
            // The tables refused later also read with 0: a data element that is too short is
            // reported by massage_lut_data, not by the read.
            ASSERT_EQ(read(tables, syntax, palette), 0) << c.what;

            // What the reader took agrees with dcmdump.
            const auto listing = dcmtk::joined(dcmtk::dump(path_, ""));
            // dcmdump names the VR of an implicit descriptor "xs" (US or SS).
            const std::string values = " " + us_values(c.table.descriptor) + "\n";
            // The value text ends in a newline, so the whole field has to match and 256\0\1 could
            // not pass for 256\0\16.
            EXPECT_TRUE(listing.find("(0028,1101) US" + values) != std::string::npos ||
                        listing.find("(0028,1101) xs" + values) != std::string::npos)
                << listing;
            const auto& d = palette.descriptor(0);
            ASSERT_EQ(d.count(), 3u);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(palette.descriptor(0).data()[i], c.table.descriptor[i]) << c.what;
            // Counted in 16-bit words and before any repair, so even a short table shows just what
            // was written.
            EXPECT_EQ(palette.lut_data(0).count(), c.table.data.size()) << c.what;

            // Started after the read, so it holds only what massage_lut_data logs.
            rq_log_capture log;
            // The -1 in entries is a marker: a refused table must leave it as it was.
            int32_t first = 0, entries = -1, bits = -1;
            auto table = palette.massage_lut_data(IS_PALETTE_RED, first, entries, bits);
            if (c.line) {
                EXPECT_TRUE(log.contains(c.line)) << c.what << "\n" << log.text();
            }
            if (c.want_entries == 0) {
                EXPECT_FALSE(table) << c.what;
                EXPECT_EQ(entries, -1) << c.what;
                continue;
            }
            ASSERT_TRUE(table) << c.what;
            EXPECT_EQ(entries, c.want_entries) << c.what;
            EXPECT_EQ(table->length(), c.want_entries) << c.what;
            EXPECT_EQ(bits, c.want_bits) << c.what;
            EXPECT_EQ(first, 0) << c.what;
            // Counting the mismatches gives one failure per table instead of up to 65,536.
            int wrong = 0;
            // For 12 bits entry 16 is stored as 16 * 257 = 0x1010 and comes out as 0x010. Other
            // depths, 20 bits included, are compared over the whole word.
            for (int32_t i = 0; i < entries; ++i)
                if ((*table)[i] != static_cast<uint16_t>(((i % 256) * c.scale_out) & (c.want_bits == 12 ? 0xFFF : 0xFFFF)))
                    ++wrong;
            EXPECT_EQ(wrong, 0) << c.what;
        }
    }
}

// The tables differ in length, first mapped value and contents, so a mix-up between colours shows
// in at least one check.
TEST_F(PaletteFromDcmtk, EachColourHasItsOwnTableAndFirstMappedValue) {
    const table_spec tables[3] = {{{2, 100, 8}, {10, 11}}, {{3, 65535, 8}, {20, 21, 22}}, {{1, 7, 8}, {30}}};
    is_raw_dicom_palette_class palette;
    ASSERT_EQ(read(tables, "+te", palette), 0);
    struct want {
        int32_t which;
        int32_t first_in, first_out, entries, value0;
    };
    // The first mapped value fills only the low 16 bits of the caller's integer.
    const want wants[] = {{IS_PALETTE_RED, 0, 100, 2, 10},
                          {IS_PALETTE_GREEN, -1, -1, 3, 20},
                          {IS_PALETTE_GREEN, 0, 65535, 3, 20},
                          {IS_PALETTE_BLUE, 0x10000, 0x10007, 1, 30}};
    for (const want& w : wants) {
        // The starting value matters because its high 16 bits survive the call. Green's 65535
        // written into -1 leaves -1, written into 0 it gives 65535, and blue's 7 written into
        // 0x10000 gives 0x10007.
        int32_t first = w.first_in, entries = 0, bits = 0;
        auto table = palette.massage_lut_data(w.which, first, entries, bits);
        ASSERT_TRUE(table) << w.which;
        EXPECT_EQ(first, w.first_out) << w.which;
        EXPECT_EQ(entries, w.entries) << w.which;
        EXPECT_EQ((*table)[0], w.value0) << w.which;
    }
    rq_log_capture log;
    // Distinct values that must still be there after both unknown selectors: a refused selector
    // writes to none of the three outputs.
    int32_t first = 5, entries = 6, bits = 7;
    for (int32_t which : {88, 92}) {
        EXPECT_FALSE(palette.massage_lut_data(which, first, entries, bits)) << which;
        EXPECT_TRUE(rq_logged(log, 'E', "is_raw_dicom_palette_class::massage_lut_data: unknown which_lut " +
                                            std::to_string(which)));
    }
    EXPECT_EQ(first, 5);
    EXPECT_EQ(entries, 6);
    EXPECT_EQ(bits, 7);
}

// Red and green are complete and only blue is broken, so the read must insist on all three
// colours.
TEST_F(PaletteFromDcmtk, MissingDescriptorsOrDataFailTheRead) {
    const table_spec full{{2, 0, 8}, {1, 2}};
    struct missing {
        table_spec blue;
        const char* line;
    };
    // In turn: no descriptor, a descriptor of two values instead of three, and a full descriptor
    // without data.
    const missing cases[] = {
        {{{}, {1, 2}}, "retrieve_lut_data: Unable to read PALETTE color LUT descriptors"},
        {{{2, 0}, {1, 2}}, "retrieve_lut_data: Unable to read PALETTE color LUT descriptors"},
        {{{2, 0, 8}, {}}, "retrieve_lut_data: Unable to read PALETTE color LUT data"},
    };
    for (const missing& m : cases) {
        const table_spec tables[3] = {full, full, m.blue};
        is_raw_dicom_palette_class palette;
        // Started before read(), since here the message comes from retrieve_lut_data inside it.
        rq_log_capture log;
        EXPECT_EQ(read(tables, "+te", palette), -1) << m.line;
        EXPECT_TRUE(rq_logged(log, 'E', m.line)) << log.text();
    }
}

// Needs no file and so no dcmtk fixture. A palette without data goes down the same refusal as one
// whose data is too short.
TEST(Palette, AnUnreadPaletteGivesNoTable) {
    is_raw_dicom_palette_class palette;
    rq_log_capture log;
    int32_t first = 0, entries = 0, bits = 0;
    EXPECT_FALSE(palette.massage_lut_data(IS_PALETTE_GREEN, first, entries, bits));
    EXPECT_TRUE(log.contains("palette data is smaller than the palette description field indicates"));
}

}  // namespace
