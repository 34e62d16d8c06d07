/*
 * Puts encoded DICOM elements into a data object, has it print itself to the log and compares
 * pieces of the captured table. One helper makes the object from bytes, the other runs the print
 * and cuts the table out of the log text. The checks look for exact text, blanks included, so a
 * change to a column width or a word of the printout breaks them. Return codes and the reports
 * about element order and differing VRs are checked beside the layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_tags.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"

using namespace dsb;

namespace {

const std::string k_rule(81, '-');

// The table as written to the log, from its first rule on.
std::string printout(dicom_base_data_class& d, int* result = nullptr, int dump = 0, std::string* log = nullptr) {
    // The capture has to exist before print runs, as its text is all a test sees of the table.
    rq_log_capture cap(7);
    const int r = d.print(dump, 0);
    if (result) *result = r;
    const std::string text = cap.text();
    if (log) *log = text;
    const size_t at = text.find(k_rule);
    // Whatever precedes the first rule is dropped. Without a rule the whole text comes back, so a
    // failing check still shows what was logged. The uncut text goes to log for checks on lines
    // outside the table.
    return at == std::string::npos ? text : text.substr(at);
}

// The caller owns the returned object; the tests here hold it in a unique_ptr.
dicom_data_class* object_of(const std::string& bytes, const enc& e) {
    auto* d = new dicom_data_class(e.order, e.encoding);
    uint32_t p = 0;
    // The bytes go straight into the first segment at offset 0, not through any element setter, so
    // even badly ordered data reaches print as it was written.
    d->get_list(p)->first_segment()->ref->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return d;
}

TEST(DicomPrint, EmptyObjectPrintsHeadAndRule) {
    dicom_data_class d(2, 1);
    // Starts at 1 so that the 0 expected below can only come from print.
    int r = 1;
    EXPECT_EQ(printout(d, &r), k_rule + "\nGrp  Elmt Length   | Description                          | VR | VM  | Value \n" +
                                   k_rule + "\n" + k_rule + "\n\n");
    EXPECT_EQ(r, 0);
}

TEST(DicomPrint, ValuesByRepresentation) {
    const enc x = k_ele;
    std::string fl;
    // Eight values, 0.5 to 4, are two more than the six the printed line shows before its dots.
    for (int i = 1; i <= 8; ++i) {
        float f = static_cast<float>(i) / 2;
        fl.append(reinterpret_cast<const char*>(&f), 4);
    }
    const std::string bytes = text(0x0008, 0x0060, "CS", "CT", x) + element(0x0018, 0x1310, "US", u16(1, x) + u16(2, x) + u16(3, x), x) +
                              text(0x0020, 0x4000, "LT", std::string(70, 'z'), x) +
                              element(0x0028, 0x0009, "AT", u16(0x0018, x) + u16(0x1063, x) + u16(0x0009, x) + u16(0x1001, x), x) +
                              element(0x0028, 0x0106, "SS", u16(0xFFFF, x), x) + element(0x0028, 0x0107, "OB", "\x01\x02", x) +
                              element(0x0070, 0x0022, "FL", fl, x);
    std::unique_ptr<dicom_data_class> d(object_of(bytes, x));
    std::string log;
    const std::string out = printout(*d, nullptr, 0, &log);
    EXPECT_NE(out.find("0008 0060        2 | modality                             | CS |   1 | \"CT\"\n"), std::string::npos) << out;
    // Three values are stored but the column says 4, and other lines say 1-n: it shows the
    // dictionary's multiplicity, not a count. Of the values only the first appears, in hex and in
    // decimal.
    EXPECT_NE(out.find("| US |   4 | 0x0001 1 ...\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" \"" + std::string(64, 'z') + "...\n"), std::string::npos) << out;
    // Values that are tags take a line each, by name if the dictionary knows them and by number if
    // not.
    EXPECT_NE(out.find("| AT | 1-n | frame_time\n                   |                                     |    |     | Unknown Tag (0009,1001)\n"),
              std::string::npos)
        << out;
    // The 16-bit 0xFFFF is widened with its sign, hence eight hex digits and -1.
    EXPECT_NE(out.find("| SS |   1 | 0xffffffff -1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("| OB |   1 | 0x01 0x02 1 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("| FL | 2-n | 0.5, 1, 1.5, 2, 2.5, 3, ...\n"), std::string::npos) << out;
    // The encoded OB wins over the dictionary's US or SS, with a log line.
    EXPECT_NE(log.find("dicom_base_data_class::print: encoded VR differs from known US_SS VR"), std::string::npos);
}

TEST(DicomPrint, UnknownPrivateValuesInImplicitVr) {
    const enc i = k_ile;
    // Implicit VR stores no type, and these private tags are unknown, so the value decides how it
    // is shown: printable bytes as quoted text, others as numbers. Only four of the six bytes in
    // the second value are printed.
    const std::string bytes = element(0x0009, 0x1010, "", "ABC ", i) + element(0x0009, 0x1011, "", std::string("\x05\x01\x02\x03\x04\x05", 6), i);
    std::unique_ptr<dicom_data_class> d(object_of(bytes, i));
    const std::string out = printout(*d);
    EXPECT_NE(out.find("| Unknown element                      | Unkn |  ?  | \"ABC \"\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 0x05 0x01 0x02 0x03 5 1 2 3 ...\n"), std::string::npos) << out;
}

TEST(DicomPrint, NestingIndentsAndClosesLevels) {
    const enc x = k_ele;
    const std::string inner = sequence_defined(0x0008, 0x1140, item_defined(text(0x0008, 0x1155, "UI", "1.2", x), x), x);
    const std::string bytes = text(0x0008, 0x0060, "CS", "CT", x) + inner +
                              sequence(0x0040, 0x0275, item(us(0x0028, 0x0010, 1, x), x), x);
    std::unique_ptr<dicom_data_class> d(object_of(bytes, x));
    const std::string out = printout(*d);
    // The first element takes 8 + 2 = 10 bytes and the sequence header 12, so the item starts at
    // 22. It holds one element of 8 + 4 bytes, since "1.2" is padded to 4, which gives length 12,
    // and with its own 8-byte header 20 for the sequence. Dashes close levels of defined length,
    // stars those ended by delimiters.
    const std::string want_inner =
        "0008 1140       20 | referenced_image_sequence            | SQ |   1 |\n"
        "    **** Item: length(12) offset(22)\n"
        "    0008 1155        4 | referenced_sop_instance_uid          | UI |   1 | \"1.2\"\n"
        "    ---- End Item\n"
        "---- End Seq\n";
    EXPECT_NE(out.find(want_inner), std::string::npos) << out;
    EXPECT_NE(out.find("**** End Item\n**** End sq\n" + k_rule), std::string::npos) << out;

    // Seven levels deep still indents by 24 blanks.
    std::string deep = us(0x0028, 0x0010, 1, x);
    // At 4 blanks a level the seventh would need 28, so both the item line and the element inside
    // it must stop at 24.
    for (int level = 0; level < 7; ++level) deep = sequence(0x0040, 0x0275, item(deep, x), x);
    std::unique_ptr<dicom_data_class> nested(object_of(deep, x));
    const std::string out7 = printout(*nested);
    EXPECT_NE(out7.find("\n" + std::string(24, ' ') + "**** Item"), std::string::npos);
    EXPECT_EQ(out7.find(std::string(25, ' ') + "**** Item"), std::string::npos);
    EXPECT_NE(out7.find("\n" + std::string(24, ' ') + "0028 0010"), std::string::npos) << out7;
}

TEST(DicomPrint, OrderProblemsAreReportedOnce) {
    const enc x = k_ele;
    // The tags fall twice, from 0016 to 0005 and again to 0001, which would give two reports if
    // each drop were reported.
    const std::string bytes = text(0x0008, 0x0016, "UI", "1.2", x) + text(0x0008, 0x0005, "CS", "ISO_IR 100", x) +
                              text(0x0008, 0x0001, "UL", "", x);
    std::unique_ptr<dicom_data_class> d(object_of(bytes, x));
    int r = 1;
    const std::string out = printout(*d, &r);
    const std::string block = k_rule + "\ndicom_base_data_class::print: Problems printing object. Elements out of order\n" + k_rule + "\n";
    const size_t at = out.find(block);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(block, at + 1), std::string::npos);
    // The report stands between the last element in order and the first one out of order, and
    // printing goes on after it with a result of 0.
    EXPECT_LT(out.find("0008 0016"), at);
    EXPECT_GT(out.find("0008 0005"), at);
    EXPECT_EQ(r, 0);
}

TEST(DicomPrint, OffsetsAndDumps) {
    const enc x = k_ele;
    const std::string bytes = text(0x0008, 0x0060, "CS", "CT", x) + element(0x0029, 0x1010, "OB", std::string(40, 'Q'), x);
    std::unique_ptr<dicom_data_class> d(object_of(bytes, x));
    set_dicom_debug_flags(DICOM_DEBUG_OFFSETS);
    const std::string out = printout(*d, nullptr, 1);
    // The flags outlive this object, so they are cleared before any check; otherwise later
    // printouts would carry the offset column too.
    clear_dicom_debug_flags(DICOM_DEBUG_OFFSETS);
    EXPECT_NE(out.find("OffsetGrp  Elmt"), std::string::npos) << out;
    // The first element fills bytes 0 to 9, so the second starts at 10.
    EXPECT_NE(out.find("\n    10 0029 1010       40 |"), std::string::npos) << out;
    EXPECT_NE(out.find("                   |43 54                                           |CT              \n"),
              std::string::npos)
        << out;
    // A full dump row holds 16 bytes, with a wider gap after the eighth. The shorter row above is
    // filled with blanks to the same width.
    EXPECT_NE(out.find("                   |51 51 51 51 51 51 51 51  51 51 51 51 51 51 51 51|QQQQQQQQQQQQQQQQ\n"),
              std::string::npos)
        << out;
}

}  // namespace
