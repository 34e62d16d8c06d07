// Re-encoding between the three uncompressed syntaxes must give, element for
// element, what dcmconv gives for the same input, both read back by dcmdump.
#include <gtest/gtest.h>

#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_value_list.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dcmtk_support.h"

namespace {

// Input for dump2dcm, 41 lines in all, delimiters included; a line added or removed here changes
// the count that the test requires of dcmconv's result. It mixes 2, 4 and 8 byte numbers, byte
// strings, tags and nested sequences, so a swap made with the wrong width shows up as a different
// value.
const char k_dump[] =
    "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
    "(0008,0018) UI [1.2.3.4.5]\n"
    "(0008,0060) CS [OT]\n"
    "(0008,1140) SQ (Sequence)\n"
    "(fffe,e000) na (Item)\n"
    "(0008,1150) UI [1.2.3]\n"
    "(0008,1155) UI [1.2.3.4]\n"
    "(0018,6011) SQ (Sequence)\n"
    "(fffe,e000) na (Item)\n"
    "(0018,6018) UL 10\n"
    "(0018,6020) SL -5\n"
    "(0018,602c) FD 0.25\n"
    "(fffe,e00d) na (ItemDelimitationItem)\n"
    "(fffe,e0dd) na (SequenceDelimitationItem)\n"
    "(fffe,e00d) na (ItemDelimitationItem)\n"
    "(fffe,e000) na (Item)\n"
    "(0008,1150) UI [1.2.4]\n"
    "(fffe,e00d) na (ItemDelimitationItem)\n"
    "(fffe,e0dd) na (SequenceDelimitationItem)\n"
    "(0010,0010) PN [DOE^JOHN]\n"
    "(0018,0050) DS [1.5]\n"
    "(0018,1310) US 0\\256\\256\\0\n"
    "(0020,0013) IS [7]\n"
    "(0020,0022) IS [3]\n"
    "(0028,0002) US 1\n"
    "(0028,0004) CS [MONOCHROME2]\n"
    "(0028,0009) AT (0018,1063)\n"
    "(0028,0010) US 2\n"
    "(0028,0011) US 2\n"
    "(0028,0100) US 16\n"
    "(0028,0101) US 12\n"
    "(0028,0102) US 11\n"
    "(0028,0103) US 1\n"
    "(0028,0106) SS -100\n"
    "(0028,1052) DS [-1024]\n"
    "(0028,1201) OW 0001\\0002\\0003\n"
    "(0028,6114) FL 0.5\\1.5\n"
    "(0029,0010) LO [PRIVATE]\n"
    "(0029,1010) OB 01\\02\\03\\04\n"
    "(0040,a160) UT [some text]\n"
    "(7fe0,0010) OW 0001\\0002\\0003\\fffe\n";

struct syntax {
    const char* write;  // dump2dcm and dcmconv output option
    const char* read;   // dcmdump input option
    // For encoding, 1 is implicit and 2 explicit VR; for order, 1 is big and 2 little endian.
    int32_t encoding, order;
};
const syntax k_syntaxes[] = {{"+te", "-te", 2, 2}, {"+ti", "-ti", 1, 2}, {"+tb", "-tb", 2, 1}};

// Where this system's dictionary deliberately differs from dcmtk's, the VR
// this system gives an element read in implicit VR is the expected one:
// Overlay Number is US here (IS there), an unknown private element becomes
// OB here (UN there).
const struct {
    // Exactly 11 characters, the length the test compares at the start of each line.
    const char* tag;
    // The number follows from the bytes: IS "3" is padded to "3 ", which is 33 20 in hex, and read
    // as a little endian US that gives 0x2033, or 8243.
    const char* ours;
} k_dictionary_differences[] = {
    {"(0020,0022)", "(0020,0022) US 8243"},
    {"(0029,1010)", "(0029,1010) OB 01\\02\\03\\04"},
};

// Runs 12 conversions: six ordered pairs of different syntaxes, each with both length forms. Files
// hold the bare data set without a meta header (-F on writing, -f on reading), so each tool must
// be told the syntax and can't find it in the file.
TEST(DicomTransferVrDcmtk, MatchesDcmconvBetweenUncompressedSyntaxes) {
    RQ_REQUIRE_DCMTK();
    rq_temp_dir dir;
    const std::string dump = dir.file("in.dump");
    ASSERT_TRUE(rq_write_file(dump, k_dump));
    for (const char* lengths : {"+e", "-e"}) {  // explicit, then undefined sequence lengths
        for (const syntax& from : k_syntaxes) {
            const std::string in = dir.file(std::string("in") + from.write + lengths + ".dcm");
            ASSERT_EQ(rq_run(std::string("dump2dcm -q -F ") + lengths + " " + from.write + " " + dcmtk::quote(dump) + " " +
                             dcmtk::quote(in)),
                      0);
            for (const syntax& to : k_syntaxes) {
                // Both loops walk the same array by reference, so equal addresses mean the same
                // syntax.
                if (&to == &from) continue;
                const std::string what = std::string(from.write) + lengths + " to " + to.write;
                norva_file_class f;
                ASSERT_EQ(f.open(in.c_str(), 0, 0), 0);
                // The constructor takes order before encoding, while set_transfer_vr below takes
                // encoding before order. Both are plain integers, so the compiler won't catch a
                // swap.
                dicom_value_list_class l(from.order, from.encoding);
                ASSERT_EQ(l.read_value_file(f, 16384), 0);
                ASSERT_EQ(l.set_transfer_vr(to.encoding, to.order), 0) << what;
                const std::string ours = dir.file("ours.dcm");
                norva_file_class out;
                ASSERT_EQ(out.open(ours.c_str(), 0x0301, 0666), 0);
                ASSERT_EQ(l.write(out, 16384), 0);
                // Closed here because dcmdump opens the same path further down.
                out.close();

                const std::string theirs = dir.file("theirs.dcm");
                ASSERT_EQ(rq_run(std::string("dcmconv -q -f ") + from.read + " -F " + to.write + " " +
                                 dcmtk::quote(in) + " " + dcmtk::quote(theirs)),
                          0);
                int status = 0;
                std::string raw;
                auto got = dcmtk::dump(ours, std::string("-f ") + to.read, &status, &raw);
                EXPECT_EQ(status, 0) << what << "\n" << raw;
                auto want = dcmtk::dump(theirs, std::string("-f ") + to.read);
                // Without this count, two empty dumps would compare equal and the test would pass
                // on no data.
                ASSERT_EQ(want.size(), 41u) << what;
                // Only from implicit to explicit does a dictionary choose the VR that ends up in
                // the output. Explicit input carries its own VR, and implicit output stores none,
                // so there dcmdump supplies the same VR for both files.
                if (from.encoding == 1 && to.encoding == 2) {
                    for (auto& line : want)
                        for (const auto& d : k_dictionary_differences)
                            if (line.compare(0, 11, d.tag) == 0) line = d.ours;
                }
                EXPECT_EQ(dcmtk::joined(got), dcmtk::joined(want)) << what;
                // The converted list must also be consistent in memory, not just in the bytes it
                // wrote.
                EXPECT_EQ(l.check_structure("t", 0, 0xFFFFFFFF), 0) << what;
            }
        }
    }
}

}  // namespace
