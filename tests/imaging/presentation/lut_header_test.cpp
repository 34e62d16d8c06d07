// The VOI, modality and presentation LUT readers over data sets that dcmtk
// wrote, with the refusals of bad tables and the stage left cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/data/dicom_data.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/presentation_lut_table.h"
#include "imaging/presentation/voi_lut.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"

using lutfx::k_modality;
using lutfx::k_presentation;
using lutfx::k_voi;
using lutfx::lut_sequence;

namespace {

// Copies the table out so that a whole one can be compared, and printed on failure, in a single
// expectation.
std::vector<int> entries_of(const base_voi_lut_class& lut) {
    std::vector<int> v;
    for (int32_t i = 0; i < lut.get_number_of_entries(); ++i) v.push_back(lut.entry(i));
    return v;
}

// files::make adds its default SOP class only when the header has no (0008,0016), so these lines
// replace the default and do not duplicate it.
const char k_ct[] = "(0008,0016) UI =CTImageStorage\n";
const char k_cr[] = "(0008,0016) UI =ComputedRadiographyImageStorage\n";

}  // namespace

// Reads one table under different headers to separate two effects on the first mapped value: its
// sign, and the shift caused by dropping repeated entries at the start.
TEST(VoiLutHeader, FirstValueSignednessAndConstantEndsTrimmed) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    struct row {
        const char* what;
        std::string header;
        std::string descriptor;
        int first;
        std::vector<int> entries;
    };
    // Two of the leading 5s and one of the trailing 9s are dropped, leaving 5, 7, 9. Only the
    // leading ones move the first mapped value, here by 2.
    const std::string table = "5\\5\\5\\7\\9\\9";
    // Signed, 64536 is 64536 - 65536 = -1000, and the trim makes it -998; 65534 is -2 and becomes
    // 0. Left unsigned, 64536 becomes 64538.
    const std::vector<row> rows = {
        {"CT class signs the first value even with unsigned pixels", std::string(k_ct) + "(0028,0103) US 0\n",
         "6\\64536\\16", -998, {5, 7, 9}},
        {"signed pixels sign it", "(0028,0103) US 1\n", "6\\65534\\16", 0, {5, 7, 9}},
        {"unsigned pixels of another class keep it", "(0028,0103) US 0\n", "6\\64536\\16", 64538, {5, 7, 9}},
        {"ends trimmed to one entry each", "", "6\\100\\16", 102, {5, 7, 9}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto ddo = f.read(f.make(r.header, lut_sequence(k_voi, r.descriptor, table, "SOFT")));
        dicom_voi_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        EXPECT_EQ(lut.get_first_mapped_value(), r.first);
        EXPECT_EQ(entries_of(lut), r.entries);
        EXPECT_EQ(lut.get_kind(), 2);
        EXPECT_EQ(lut.get_bits_per_entry(), 16);
        EXPECT_EQ(lut.get_minimum_output(), 5);
        EXPECT_EQ(lut.get_maximum_output(), 9);
        EXPECT_EQ(lut.get_minimum_input(), r.first);
        // Three entries remain, so the last input is two above the first.
        EXPECT_EQ(lut.get_maximum_input(), r.first + 2);
        norva_string_class text;
        lut.get_explanation(text);
        EXPECT_EQ(text, "SOFT");
        EXPECT_EQ(lut.is_logarithmic(), 0);
    }
}

// Reads the same file before and after its pixel representation is changed, into the same object,
// so the second read must replace what the first one left.
TEST(VoiLutHeader, SignedPixelsAddedByDcmodifyTurnTheFirstValueNegative) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    const std::string path = f.make("(0028,0103) US 0\n", lut_sequence(k_voi, "3\\65436\\16", "1\\2\\3"));
    dicom_voi_lut_class lut;
    // The data set is a temporary that is gone after this statement, yet the table is used further
    // down, so the reader may not depend on the header once it returns.
    ASSERT_EQ(lut.read_from_header(*f.read(path)->get_data_object()), 0);
    // The entries 1, 2, 3 have no repeats at the ends, so no trimming shifts the value.
    EXPECT_EQ(lut.get_first_mapped_value(), 65436);
    ASSERT_TRUE(f.modify(path, "(0028,0103)=1"));
    // Makes sure that the edit reached the file; otherwise a wrong sign below could be blamed on
    // the reader.
    ASSERT_NE(f.dump(path).find("(0028,0103) US 1"), std::string::npos);
    ASSERT_EQ(lut.read_from_header(*f.read(path)->get_data_object()), 0);
    // 65436 - 65536 = -100.
    EXPECT_EQ(lut.get_first_mapped_value(), -100);
    // A value that is already negative is left alone: the call succeeds and does not subtract
    // 65536 a second time.
    EXPECT_EQ(lut.make_first_value_signed(), 0);
    EXPECT_EQ(lut.get_first_mapped_value(), -100);
}

TEST(VoiLutHeader, ConstantTableStaysAndLogarithmicCrKeepsItsEnds) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    {
        rq_log_capture cap;
        auto ddo = f.read(f.make("", lut_sequence(k_voi, "3\\100\\16", "5\\5\\5")));
        dicom_voi_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        // Every entry belongs to the constant run, so trimming would leave no useful table. All
        // three entries and the first value 100 stay, and the reader logs the case.
        EXPECT_EQ(entries_of(lut), (std::vector<int>{5, 5, 5}));
        EXPECT_EQ(lut.get_first_mapped_value(), 100);
        EXPECT_TRUE(rq_logged(cap, 'I',
                              "dicom_voi_lut_class::remove_constant_range_on_ends: There must be a constant LUT!"));
    }
    struct row {
        const char* what;
        std::string header;
        // 1 when the table counts as logarithmic, which is also what spares its ends from
        // trimming.
        int keeps;
    };
    // The ends are kept only when SOP class, maker and rescale type all match. The last three rows
    // each break one of these conditions, and the first shows that case does not matter.
    const std::vector<row> rows = {
        {"log CR", std::string(k_cr) + "(0008,0070) LO [brek]\n(0028,1054) LO [log_e rel]\n", 1},
        {"OD CR", std::string(k_cr) + "(0008,0070) LO [BREK]\n(0028,1054) LO [OD]\n", 1},
        {"other maker", std::string(k_cr) + "(0008,0070) LO [OTHER]\n(0028,1054) LO [LOG_E REL]\n", 0},
        {"not CR", std::string(k_ct) + "(0008,0070) LO [BREK]\n(0028,1054) LO [LOG_E REL]\n", 0},
        {"other rescale type", std::string(k_cr) + "(0008,0070) LO [BREK]\n(0028,1054) LO [US]\n", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto ddo = f.read(f.make(r.header, lut_sequence(k_voi, "6\\100\\16", "5\\5\\5\\7\\9\\9")));
        dicom_voi_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        EXPECT_EQ(lut.is_logarithmic(), r.keeps);
        // Six entries are the table as written, three are what remains after trimming.
        EXPECT_EQ(lut.get_number_of_entries(), r.keeps ? 6 : 3);
    }
}

TEST(VoiLutHeader, BadTablesAreRefusedWithTheirLinesAndLeaveTheStageCleared) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    struct row {
        const char* what;
        std::string body;
        std::string line;  // empty: refused without a line
    };
    // The same wrapper that lut_sequence writes, spelled out for the row whose descriptor has two
    // values instead of three.
    const std::string item = "(0028,3010) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n";
    const std::string end = "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
    // In the packed row 513 and 1027 are 0x0201 and 0x0403, four bytes in two words. This reader
    // counts words and refuses the table, where the presentation reader would try to unpack it.
    const std::vector<row> rows = {
        {"no sequence", "", ""},
        {"count 0", lut_sequence(k_voi, "0\\0\\16", "1\\2"),
         ": there must be at least 2 elements in the VOI LUT for it to be useful, but there are only 0.  Not using VOI LUT"},
        {"count 1", lut_sequence(k_voi, "1\\0\\16", "1\\2"), ": there must be at least 2 elements in the VOI LUT for it to be useful, but there are only 1.  Not using VOI LUT"},
        {"short data", lut_sequence(k_voi, "4\\0\\16", "1\\2\\3"),
         ": the VOI LUT descriptor says there are 4 elements, but the data only has 3 elements."},
        {"packed 8-bit data", lut_sequence(k_voi, "4\\0\\8", "513\\1027"),
         ": the VOI LUT descriptor says there are 4 elements, but the data only has 2 elements."},
        {"10 bits", lut_sequence(k_voi, "2\\0\\10", "1\\2"),
         ": the output bits of the VOI LUT table must be 8, 12 or 16, not 10.  Not using VOI LUT"},
        {"no descriptor", lut_sequence(k_voi, "", "1\\2"),
         ": error retrieving LUT descriptor from first VOI LUT sequence item"},
        {"short descriptor", item + "(0028,3002) US 2\\0\n(0028,3006) US 1\\2\n" + end,
         ": error retrieving LUT descriptor from first VOI LUT sequence item"},
        {"no data", lut_sequence(k_voi, "2\\0\\16", ""), ": unable to get LUT data from first VOI LUT sequence item"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto ddo = f.read(f.make("", r.body));
        dicom_voi_lut_class lut;
        // Fills the stage with a valid curve first. Without it the checks at the end could not
        // tell a stage cleared by the failed read from one that was never filled.
        ASSERT_EQ(lut.set_new_normalized_curve(std::vector<float>{0, 1}.data(), std::vector<float>{0, 1}.data(), 2,
                                               "ramp"),
                  0);
        // Opened after the curve is set, so that only lines from the read are captured.
        rq_log_capture cap;
        EXPECT_EQ(lut.read_from_header(*ddo->get_data_object()), -1);
        if (r.line.empty()) {
            // A missing sequence is an ordinary case: it is refused with -1, but the reader writes
            // no line of its own.
            EXPECT_EQ(cap.text().find("read_from_header"), std::string::npos);
        } else {
            EXPECT_TRUE(rq_logged(cap, 'E', "dicom_voi_lut_class::read_from_header" + r.line)) << cap.text();
        }
        EXPECT_FALSE(lut.is_valid());
        EXPECT_EQ(lut.get_number_of_entries(), 0);
        // Starts at a value other than 0, so the 0 checked below must have been written by the
        // failing get_value.
        float out = 1.0f;
        EXPECT_EQ(lut.get_value(3.0f, out), -1);
        EXPECT_EQ(out, 0.0f);
    }
}

TEST(ModalityLutHeader, TwelveBitTableWithSignedPixelsAndItsLookup) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    std::vector<uint16_t> words(4096);
    // Entry i holds i, so a looked-up output directly shows which entry was used.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i);
    words[0] = 7;  // a repeated first value: no trimming for the modality table
    words[1] = 7;
    // With signed pixels 64512 becomes 64512 - 65536 = -1024.
    auto ddo = f.read(f.make("(0028,0103) US 1\n", lut_sequence(k_modality, "4096\\64512\\12", f.words(words), "HU")));
    dicom_modality_lut_class lut;
    ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
    int32_t first = 0, last = 0;
    ASSERT_EQ(lut.get_input_range(first, last), 0);
    EXPECT_EQ(first, -1024);
    // -1024 + 4095: all 4096 entries are there, the repeated first one included.
    EXPECT_EQ(last, 3071);
    int32_t lo = 0, hi = 0, bits = 0;
    ASSERT_EQ(lut.get_output_description(lo, hi, bits), 0);
    // The values 0 and 1 were overwritten with 7, so the lowest entry is the 2 at index 2.
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 4095);
    EXPECT_EQ(bits, 12);
    // This is the input at which the lowest output lies, -1024 + 2, and not the start of the
    // table.
    EXPECT_EQ(lut.get_minimum_input(), -1022);
    EXPECT_EQ(lut.get_output_bits(bits), 0);
    EXPECT_EQ(bits, 12);
    struct probe {
        float in;
        double out;
    };
    // Inputs outside the table take its first or last entry, even 1e30, which is far beyond any
    // 32-bit index. Between entries the fraction is dropped: -1000.5 is 23.5 entries in and reads
    // entry 23.
    for (const probe& p : std::vector<probe>{{-5000.0f, 7.00001},
                                            {-1024.0f, 7.00001},
                                            {-1023.0f, 7.0001},
                                            {-1000.5f, 23.0001},  // between entries: the lower one
                                            {-1000.0f, 24.0001},
                                            {3070.9f, 4094.0001},
                                            {3071.0f, 4095.00001},
                                            {1e30f, 4095.00001}}) {
        float out = 0.0f;
        ASSERT_EQ(lut.get_value(p.in, out), 0);
        // Floats near 4095 are about 0.00024 apart, so the match cannot be exact. The tolerance is
        // still far too small to let a neighbouring entry pass.
        EXPECT_NEAR(out, p.out, 2e-4) << p.in;
    }
}

TEST(ModalityLutHeader, RefusalsKeepTheirOwnLinesAndNoTrimming) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    {
        // Header, descriptor and data match the first VOI row, which came out signed and trimmed.
        // Here all six entries and the unsigned first value are kept.
        auto ddo = f.read(f.make(std::string(k_ct) + "(0028,0103) US 0\n",
                                 lut_sequence(k_modality, "6\\64536\\16", "5\\5\\5\\7\\9\\9")));
        dicom_modality_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        EXPECT_EQ(lut.get_first_mapped_value(), 64536);  // no CT rule here
        EXPECT_EQ(lut.get_number_of_entries(), 6);
        // The sign can still be applied on request: 64536 becomes -1000, with no shift because
        // nothing was trimmed.
        EXPECT_EQ(lut.make_first_value_signed(), 0);
        EXPECT_EQ(lut.get_first_mapped_value(), -1000);
    }
    struct row {
        std::string body;
        std::string line;
    };
    // The first row packs 4096 bytes into 2048 words. The modality reader refuses it as the VOI
    // reader does; only the presentation reader accepts such data.
    const std::vector<row> rows = {
        {lut_sequence(k_modality, "4096\\0\\8", f.words(std::vector<uint16_t>(2048, 0x0102))),
         ": the LUT descriptor says there are 4096 elements, but the data only has 2048 elements."},
        {lut_sequence(k_modality, "1\\0\\16", "4\\5"),
         ": there must be at least 2 elements in the LUT for it to be useful, but there are only 1.  Not using VOI LUT"},
        {lut_sequence(k_modality, "2\\0\\10", "4\\5"),
         ": the output bits of the LUT table must be 8, 12 or 16, not 10.  Not using LUT"},
        {lut_sequence(k_modality, "", "4\\5"), ": error retrieving LUT descriptor from first Modality LUT sequence item"},
        {lut_sequence(k_modality, "2\\0\\16", ""), ": unable to get LUT data from first Modality LUT sequence item"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        auto ddo = f.read(f.make("", r.body));
        dicom_modality_lut_class lut;
        rq_log_capture cap;
        EXPECT_EQ(lut.read_from_header(*ddo->get_data_object()), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_modality_lut_class::read_from_header" + r.line)) << cap.text();
        EXPECT_FALSE(lut.is_valid());
        int32_t bits = 0;
        // The call fails but still writes 8 to its argument, so a caller that ignores the result
        // gets a usable depth and not the 0 set above.
        EXPECT_EQ(lut.get_output_bits(bits), -1);
        EXPECT_EQ(bits, 8);
    }
}

// Covers data sets that give a shape keyword in place of a table, and one that gives neither.
TEST(PresentationLutHeader, ShapesAreReadWithBlanksTrimmedAndAnyCase) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    struct row {
        const char* shape;
        int result;
        int32_t kind;
        int32_t invert_output;
        // Outputs expected at inputs 0 and 51, enough to tell a rising line from a falling one and
        // from a refused shape, which gives 0 for both.
        double at_0, at_51;
    };
    // Inverse is stored as the linear shape with its output inverted, hence 255 - 0 and 255 - 51 =
    // 204. The lin od shape keeps a kind of its own but gives the same values as identity here.
    const std::vector<row> rows = {
        {"inverse ", 0, PRESENTATION_LUT_SHAPE_LINEAR, 1, 255.0, 204.0},
        {"IDENTITY", 0, PRESENTATION_LUT_SHAPE_LINEAR, 0, 0.0, 51.0},
        {" lin od", 0, PRESENTATION_LUT_SHAPE_LIN_OD, 0, 0.0, 51.0},
        {"LOG", -1, PRESENTATION_LUT_SHAPE_NONE, 0, 0.0, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.shape);
        auto ddo = f.read(f.make(std::string("(2050,0020) CS [") + r.shape + "]\n"));
        dicom_pres_lut_class lut;
        rq_log_capture cap;
        EXPECT_EQ(lut.read_from_header(*ddo->get_data_object()), r.result);
        EXPECT_EQ(lut.get_shape(), r.kind);
        EXPECT_EQ(lut.get_invert_output(), r.invert_output);
        EXPECT_EQ(lut.is_valid(), r.result == 0);
        EXPECT_DOUBLE_EQ(lut.evaluate(0.0), r.at_0);
        EXPECT_DOUBLE_EQ(lut.evaluate(51.0), r.at_51);
        if (r.result != 0) {
            EXPECT_TRUE(rq_logged(cap, 'D', "dicom_pres_lut_class::read_from_header: Presentation LUT shape of LOG is not a valid enumeration"));
        }
    }
    // With neither shape nor sequence the read also returns -1, logged at the same 'D' level as an
    // unknown shape and not as an error.
    rq_log_capture cap;
    dicom_pres_lut_class lut;
    EXPECT_EQ(lut.read_from_header(*f.read(f.make(""))->get_data_object()), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "dicom_pres_lut_class::read_from_header: No DICOM Presentation LUT sequence to get"));
}

// Checks how table entries are scaled to 0..255 output, and when 8-bit data packed two to a word
// is unpacked instead of refused.
TEST(PresentationLutHeader, TableMultipliersAndPackedEightBitData) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    {
        // One value per word: 256 words agree with the descriptor's 256 entries, so no unpacking
        // is tried although the depth is 8 bits.
        std::vector<uint16_t> ramp(256);
        for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>(i);
        auto ddo = f.read(f.make("", lut_sequence(k_presentation, "256\\0\\8", f.words(ramp))));
        dicom_pres_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        EXPECT_EQ(lut.get_shape(), PRESENTATION_LUT_SHAPE_TABLE);
        double in = 0, out = 0;
        ASSERT_EQ(lut.get_input_and_output_multipliers(in, out), 0);
        EXPECT_DOUBLE_EQ(in, 1.0);
        EXPECT_DOUBLE_EQ(out, 1.0);
        for (int v = 0; v < 256; ++v) ASSERT_DOUBLE_EQ(lut.evaluate(v), v) << v;
        // Inverts the output, 255 - 10. The next call inverts the input instead, which reads entry
        // 245; on a straight ramp both give 245.
        lut.set_inversion(0, 1);
        EXPECT_DOUBLE_EQ(lut.evaluate(10), 245.0);
        lut.set_inversion(1, 0);
        EXPECT_DOUBLE_EQ(lut.evaluate(10), 245.0);
    }
    {
        // A 10-bit table: outputs scale by 256 / 1024.
        std::vector<uint16_t> ramp(256);
        // Runs from 3 to 1023 and so fills the 10-bit range. Entry 100 is 403, and 403 * 0.25 is
        // 100.75.
        for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>(i * 4 + 3);
        auto ddo = f.read(f.make("", lut_sequence(k_presentation, "256\\0\\10", f.words(ramp))));
        dicom_pres_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        double in = 0, out = 0;
        ASSERT_EQ(lut.get_input_and_output_multipliers(in, out), 0);
        EXPECT_DOUBLE_EQ(in, 1.0);
        EXPECT_DOUBLE_EQ(out, 0.25);
        EXPECT_DOUBLE_EQ(lut.evaluate(100), 100.75);
        // The same first value keeps the multipliers; another one drops them.
        EXPECT_EQ(lut.multipliers_valid(), 1);
        EXPECT_EQ(lut.set_first_mapped_value(0), 0);
        EXPECT_EQ(lut.multipliers_valid(), 1);
        // Moving the start makes the stored multipliers stale, so they are marked invalid until
        // they are worked out again.
        EXPECT_EQ(lut.set_first_mapped_value(10), 0);
        EXPECT_EQ(lut.multipliers_valid(), 0);
        // The minimum is reported in the table's own units, before the multiplier of 0.25.
        EXPECT_EQ(lut.get_minimum_output(), 3);
        // With the table starting at 10, input 110 reads entry 100 and gives the same 100.75 as
        // before: evaluation still works after the multipliers were dropped.
        EXPECT_DOUBLE_EQ(lut.evaluate(110), 100.75);
    }
    std::vector<uint16_t> packed(2048);
    // Each word carries two consecutive entries with the earlier one in the low byte: word 0 is
    // 0x0100 for the entries 0 and 1. Being bytes, the values start again at 0 after every 256
    // entries.
    for (int i = 0; i < 2048; ++i) packed[i] = static_cast<uint16_t>(((2 * i + 1) & 0xFF) << 8 | ((2 * i) & 0xFF));
    {
        rq_log_capture cap;
        auto ddo = f.read(f.make("", lut_sequence(k_presentation, "4096\\0\\8", f.words(packed))));
        dicom_pres_lut_class lut;
        ASSERT_EQ(lut.read_from_header(*ddo->get_data_object()), 0);
        // The mismatch is logged as an error even though the read goes on to succeed, so this line
        // alone does not mean that the table was refused.
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_pres_lut_class::read_from_header: the LUT descriptor says there are 4096 elements, but the data only has 2048 elements.Attempting to load data as 8 bit vs 16 bit data."));
        ASSERT_EQ(lut.get_number_of_entries(), 4096);
        // Entry 300, for example, must be 300 - 256 = 44; swapped bytes would already show at
        // entry 0.
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(lut.entry(i), i & 0xFF) << i;
    }
    // 2047 words hold 4094 bytes, two short of 4096, so the data fits neither as words nor as
    // bytes and the read must fail.
    packed.pop_back();
    struct row {
        std::string body;
        std::string line;
    };
    // The accepted depths differ from the other two readers: 10 bits is allowed here and 12 is
    // not.
    const std::vector<row> rows = {
        {lut_sequence(k_presentation, "4096\\0\\8", f.words(packed)),
         ": the LUT descriptor says there are 4096 elements, but the data only has 2047 elements."},
        {lut_sequence(k_presentation, "1\\0\\8", "1\\2"),
         ": there must be at least 2 elements in the LUT for it to be useful, but there are only 1.  Not using LUT"},
        {lut_sequence(k_presentation, "2\\0\\12", "1\\2"),
         ": the output bits of the LUT table must be 8, 10 or 16, not 12.  Not using LUT"},
        {lut_sequence(k_presentation, "2\\0\\8", ""), ": unable to get LUT data from first LUT sequence item"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        auto ddo = f.read(f.make("", r.body));
        dicom_pres_lut_class lut;
        rq_log_capture cap;
        EXPECT_EQ(lut.read_from_header(*ddo->get_data_object()), -1);
        const std::vector<std::string> lines = cap.lines();
        // The line must end with the expected text, not merely contain it. The message for packed
        // data starts with the same words and then says that it tries 8-bit loading, so a plain
        // search would take that attempt for a refusal.
        bool exact = false;
        for (const std::string& l : lines)
            if (l.size() >= r.line.size() && l.compare(l.size() - r.line.size(), r.line.size(), r.line) == 0 &&
                l.find("dicom_pres_lut_class::read_from_header") != std::string::npos)
                exact = true;
        EXPECT_TRUE(exact) << cap.text();
        EXPECT_FALSE(lut.is_valid());
        // A stage left without a table evaluates to 0 and does not pass its input through.
        EXPECT_EQ(lut.evaluate(100.0), 0.0);
    }
}
