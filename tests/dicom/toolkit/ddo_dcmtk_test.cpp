// Files made by dcmtk and gdcm, read by the toolkit data object, checked
// against dcmdump: attribute values, the data set written back, pixel data
// left in the file, and the fragments of encapsulated pixel data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/data/dicom_file_ref.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/dicom/support/dcmtk_support.h"

namespace {

// The sequences nest two deep, so delimiters and item ends are exercised at both levels. Rows and
// columns of 4 need exactly the 16 words of the last line, and the largest, 0x0010, fits the 12
// bits stored.
const char k_dump[] =
    "(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]\n"
    "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n"
    "(0008,0018) UI [1.2.3.4.5.6]\n"
    "(0008,0060) CS [CT]\n"
    "(0008,1140) SQ (Sequence)\n"
    "(fffe,e000) na (Item)\n"
    "(0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]\n"
    "(0008,1155) UI [1.2.3.4.5.7]\n"
    "(0018,6011) SQ (Sequence)\n"
    "(fffe,e000) na (Item)\n"
    "(0018,6018) UL 10\n"
    "(0018,602c) FD 0.25\n"
    "(fffe,e00d) na (ItemDelimitationItem)\n"
    "(fffe,e0dd) na (SequenceDelimitationItem)\n"
    "(fffe,e00d) na (ItemDelimitationItem)\n"
    "(fffe,e0dd) na (SequenceDelimitationItem)\n"
    "(0010,0010) PN [DOE^JOHN]\n"
    "(0010,0020) LO [ID 42]\n"
    "(0018,0050) DS [1.25]\n"
    "(0020,0013) IS [17]\n"
    "(0028,0002) US 1\n"
    "(0028,0004) CS [MONOCHROME2]\n"
    "(0028,0010) US 4\n"
    "(0028,0011) US 4\n"
    "(0028,0100) US 16\n"
    "(0028,0101) US 12\n"
    "(0028,0102) US 11\n"
    "(0028,0103) US 0\n"
    "(0028,1052) DS [-1024]\n"
    "(0028,1053) DS [1]\n"
    "(7fe0,0010) OW 0001\\0002\\0003\\0004\\0005\\0006\\0007\\0008\\0009\\000a\\000b\\000c\\000d\\000e\\000f\\0010\n";

// Offset of the data set in a DICOM file: after the preamble, "DICM" and
// the meta group whose length (0002,0000) gives.
size_t data_set_offset(const std::string& bytes) {
    // 144 is 128 bytes of preamble, 4 of "DICM" and 12 for the whole (0002,0000) element: tag 4,
    // VR 2, length 2, value 4. Anything shorter can't hold the group length.
    if (bytes.size() < 144) return std::string::npos;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 140;
    // The value at 140 is little endian in every transfer syntax and counts the bytes that follow
    // it. A length of 192 puts the data set at 144 + 192 = 336.
    return 144 + (b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

// Drops the meta group, which may differ between a file and its rewritten copy. Nested lines start
// with blanks and are kept.
std::vector<std::string> data_set_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.compare(0, 5, "(0002") != 0) out.push_back(l);
    return out;
}

// Top-level values dcmdump shows as [text] or as numbers of US.
std::map<uint32_t, std::string> dcmdump_values(const std::vector<std::string>& lines, std::map<uint32_t, std::string>* vrs) {
    // Relies on dcmdump's fixed columns: in "(0028,0010) US 4" the tag fills positions 0 to 10,
    // the VR 12 and 13, and the value starts at 15. Lines inside sequences are indented, so the
    // test for an opening parenthesis leaves them out.
    std::map<uint32_t, std::string> out;
    for (const auto& l : lines) {
        if (l.size() < 15 || l[0] != '(' || l.compare(0, 5, "(0002") == 0) continue;
        // The two halves are joined without the comma: "0028" and "0010" become 0x00280010.
        const uint32_t tag = static_cast<uint32_t>(std::strtoul((l.substr(1, 4) + l.substr(6, 4)).c_str(), nullptr, 16));
        const std::string vr = l.substr(12, 2);
        const std::string value = l.substr(15);
        if (value.size() >= 2 && value[0] == '[' && value.back() == ']') {
            // Only the outer brackets go; the backslashes between several values stay, as in
            // ORIGINAL\PRIMARY\AXIAL.
            out[tag] = value.substr(1, value.size() - 2);
        } else if (value == "(no value available)") {
            out[tag] = "";
        } else if (vr == "US") {
            // Keeps the first of several numbers. With a single one find returns npos and the
            // whole text is taken.
            out[tag] = value.substr(0, value.find('\\'));
        } else {
            // Sequences, pixel data and UIDs that dcmdump prints by name have no bracketed text to
            // compare. Skipping here also keeps them out of vrs, so both maps hold the same tags.
            continue;
        }
        (*vrs)[tag] = vr;
    }
    return out;
}

struct fixture {
    std::string name;
    std::string command;  // makes the file from $IN (dump2dcm output) into $OUT
};

// Holds a temporary directory with a text dump in it, from which make() builds one file per
// fixture. A test may overwrite the dump before it calls make().
class DtkDdoDcmtk : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_DCMTK();
        dump_ = dir_.file("in.dump");
        ASSERT_TRUE(rq_write_file(dump_, k_dump));
    }
    // Encodes the current dump as base.dcm, then runs the fixture's command on it. The check is an
    // EXPECT because gtest's fatal assertions can't be used in a function that returns a value;
    // after a failure the path is still returned.
    std::string make(const fixture& f) {
        const std::string base = dir_.file("base.dcm");
        const std::string out = dir_.file(f.name + ".dcm");
        std::string cmd = f.command;
        for (const auto& kv : {std::make_pair(std::string("$DUMP"), dcmtk::quote(dump_)),
                               std::make_pair(std::string("$IN"), dcmtk::quote(base)),
                               std::make_pair(std::string("$OUT"), dcmtk::quote(out))}) {
            // Searches from the start again after each replacement until the placeholder is gone,
            // so a command may use it more than once. The path put in must not contain the
            // placeholder, or the loop would not end.
            for (size_t at; (at = cmd.find(kv.first)) != std::string::npos;) cmd.replace(at, kv.first.size(), kv.second);
        }
        EXPECT_EQ(rq_run("dump2dcm -q -e " + dcmtk::quote(dump_) + " " + dcmtk::quote(base) + " && " + cmd), 0) << cmd;
        return out;
    }
    rq_temp_dir dir_;
    std::string dump_;
};

// The variants cover byte order, implicit and explicit VR, undefined (-e) and defined (+e)
// sequence lengths, a second writer and compressed pixels. Names and order both matter: the tests
// choose the pixel header length and the VR rule by name, and one test takes the first two entries
// by position.
const fixture k_fixtures[] = {
    {"explicit_little", "dcmconv -q -e +te $IN $OUT"},
    {"implicit_little", "dcmconv -q -e +ti $IN $OUT"},
    {"explicit_big", "dcmconv -q -e +tb $IN $OUT"},
    {"defined_lengths", "dcmconv -q +e +te $IN $OUT"},
    {"gdcm_implicit", "gdcmconv --implicit $IN $OUT"},
    {"rle", "dcmcrle -q $IN $OUT"},
    {"jpeg_lossless", "dcmcjpeg -q +e1 $IN $OUT"},
};

// Each file is read twice, first with read_smart and then with read, and both must give dcmdump's
// values. The storage layout is checked only after read_smart, the rewritten data set after both.
TEST_F(DtkDdoDcmtk, ReadSmartAndReadAgreeWithDcmdumpAndWriteBackTheSameDataSet) {
    for (const fixture& f : k_fixtures) {
        const std::string path = make(f);
        const std::string input = rq_read_file(path);
        const size_t ds = data_set_offset(input);
        ASSERT_NE(ds, std::string::npos) << f.name;
        int status = 0;
        std::string raw;
        const auto lines = dcmtk::dump(path, "", &status, &raw);
        ASSERT_EQ(status, 0) << f.name << raw;
        std::map<uint32_t, std::string> vrs;
        const auto values = dcmdump_values(lines, &vrs);
        // Guards against a listing that was parsed to almost nothing, with which the loops below
        // would pass without comparing much.
        ASSERT_GT(values.size(), 10u) << f.name;

        for (int smart = 1; smart >= 0; --smart) {
            const std::string what = f.name + (smart ? " read_smart" : " read");
            dtk_ddo_class ddo;
            ASSERT_EQ(smart ? ddo.read_smart(path.c_str()) : ddo.read(path.c_str()), DTK_OK) << what;
            for (const auto& kv : values) {
                norva_string_class s;
                if (vrs[kv.first] == "US") {
                    int16_t v = 0;
                    ASSERT_EQ(ddo.get_short(kv.first, v), DTK_OK) << what << std::hex << kv.first;
                    // The 16 bits come back signed, so they are turned unsigned before the
                    // comparison: 65535 is read as -1 and has to print as 65535.
                    EXPECT_EQ(std::to_string(static_cast<uint16_t>(v)), kv.second) << what << std::hex << kv.first;
                } else {
                    ASSERT_EQ(ddo.get_string(kv.first, s), DTK_OK) << what << std::hex << kv.first;
                    EXPECT_EQ(s.str(), kv.second) << what << std::hex << kv.first;
                }
            }
            if (smart) {
                // Only the header was read into memory: the pixel data is one
                // value left in the file, starting at its first byte.
                uint32_t p = 0;
                dicom_value_list_class* list = ddo.get_data_object()->get_list(p);
                dicom_segment_node* last = list->first_segment();
                uint64_t in_memory = 0;
                // Adds up the segments held in memory and leaves last on the final one, which has
                // to be the reference into the file.
                for (dicom_segment_node* n = list->first_segment(); n; n = list->next_segment(n)) {
                    last = n;
                    if (n->ref->storage_kind() == DICOM_STORAGE_LITERAL) in_memory += n->ref->length();
                }
                ASSERT_EQ(last->ref->storage_kind(), DICOM_STORAGE_FILE_REF) << what;
                // Looks for the tag (7fe0,0010) from the end, first in little endian, then in big
                // endian order. The explicit length 4 is needed because the byte strings contain
                // zeros.
                const size_t pixel_header = input.rfind(std::string("\xE0\x7F\x10\x00", 4)) != std::string::npos
                                                ? input.rfind(std::string("\xE0\x7F\x10\x00", 4))
                                                : input.rfind(std::string("\x7F\xE0\x00\x10", 4));
                // Implicit VR has 4 bytes of tag and 4 of length. Explicit VR has 4 of tag, 2 of
                // VR, 2 reserved and 4 of length for OB and OW.
                const size_t header_length = f.name == "implicit_little" || f.name == "gdcm_implicit" ? 8 : 12;
                EXPECT_EQ(last->ref->file_offset(), pixel_header + header_length) << what;
                // Memory holds all from the start of the data set through the pixel data's header.
                // With the data set at 336 and a 12 byte header at 1000, the file reference starts
                // at 1012 and 676 bytes are in memory.
                EXPECT_EQ(in_memory, pixel_header + header_length - ds) << what;
            }
            // Written back, the data set is the same byte for byte.
            const std::string copy = dir_.file("copy.dcm");
            // After read_smart the pixel bytes are still in the input file, so the copy needs a
            // path of its own and the input must stay until the write is done.
            ASSERT_EQ(ddo.write(copy.c_str()), DTK_OK) << what;
            const std::string output = rq_read_file(copy);
            const size_t out_ds = data_set_offset(output);
            ASSERT_NE(out_ds, std::string::npos);
            // Compares from each file's own data set offset to its end, since the meta groups may
            // differ in length.
            EXPECT_TRUE(output.compare(out_ds, std::string::npos, input, ds, std::string::npos) == 0) << what;
            const auto again = dcmtk::dump(copy, "", &status, &raw);
            EXPECT_EQ(status, 0) << what << raw;
            EXPECT_EQ(dcmtk::joined(data_set_lines(again)), dcmtk::joined(data_set_lines(lines))) << what;
        }
    }
}

// dcmdump lists the Basic Offset Table as the first item of the pixel data.
std::vector<std::string> dcmdump_fragments(const std::string& path) {
    // Returns the bytes of each pixel item in file order. Without +L dcmdump cuts long values
    // short, and the comparison would see only their beginning.
    std::string raw;
    rq_run("dcmdump +L " + dcmtk::quote(path), &raw);
    std::vector<std::string> out;
    std::istringstream in(raw);
    std::string line;
    bool pixels = false;
    while (std::getline(in, line)) {
        // Items of ordinary sequences come earlier in the listing, so nothing is collected before
        // the pixel data's own line.
        if (line.compare(0, 11, "(7fe0,0010)") == 0) pixels = true;
        const size_t at = line.find("(fffe,e000) pi");
        if (!pixels || at == std::string::npos) continue;
        // The value starts 15 characters after the item's tag: 11 for the tag, a blank, "pi" and
        // another blank. It ends at the next blank, before the comment column.
        std::string hex = line.substr(at + 15);
        hex = hex.substr(0, hex.find(' '));
        std::string bytes;
        // Each byte takes three characters, two hex digits and a backslash. "0a\ff" is read at 0
        // and 3 and gives the bytes 0A and FF.
        for (size_t i = 0; i + 1 < hex.size(); i += 3) bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        out.push_back(bytes);
    }
    return out;
}

// Index 0 must return the offset table, higher indexes one fragment each, and -1 all fragments
// joined without the table.
TEST_F(DtkDdoDcmtk, EncapsulatedFragmentsMatchDcmdumpItems) {
    const std::string frames = dir_.file("frames.dump");
    std::string pixels;
    for (int i = 0; i < 48; ++i) pixels += (i ? "\\" : "") + std::to_string((i * 7) % 256);
    // Three frames of 4 by 4 single bytes need 48 values. Value i is i * 7 modulo 256, so the last
    // one is 329 - 256 = 73 = 0x49.
    ASSERT_TRUE(rq_write_file(frames, "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.9]\n"
                                      "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [3]\n"
                                      "(0028,0010) US 4\n(0028,0011) US 4\n(0028,0100) US 8\n(0028,0101) US 8\n"
                                      "(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB " +
                                          std::string() + "00\\07\\0e\\15\\1c\\23\\2a\\31\\38\\3f\\46\\4d\\54\\5b\\62\\69\\70\\77\\7e\\85\\8c\\93\\9a\\a1\\a8\\af\\b6\\bd\\c4\\cb\\d2\\d9\\e0\\e7\\ee\\f5\\fc\\03\\0a\\11\\18\\1f\\26\\2d\\34\\3b\\42\\49\n"));
    const std::string native = dir_.file("frames.dcm");
    ASSERT_EQ(rq_run("dump2dcm -q " + dcmtk::quote(frames) + " " + dcmtk::quote(native)), 0);
    for (const char* tool : {"dcmcrle -q", "dcmcjpeg -q", "img2dcm"}) {
        const std::string path = dir_.file("enc.dcm");
        if (std::string(tool) == "img2dcm") {
            const std::string pgm = dir_.file("a.pgm"), jpg = dir_.file("a.jpg");
            // A binary PGM header for 8 by 8 gray pixels with a maximum of 255. The ramp that
            // follows ends at 63 * 3 = 189, so no value wraps.
            std::string image = "P5 8 8 255\n";
            for (int i = 0; i < 64; ++i) image += static_cast<char>(i * 3);
            ASSERT_TRUE(rq_write_file(pgm, image));
            RQ_REQUIRE_COMMANDS("cjpeg", "img2dcm");
            ASSERT_EQ(rq_run("cjpeg " + dcmtk::quote(pgm) + " > " + dcmtk::quote(jpg) + " && img2dcm -q " +
                             dcmtk::quote(jpg) + " " + dcmtk::quote(path)),
                      0);
        } else {
            ASSERT_EQ(rq_run(std::string(tool) + " " + dcmtk::quote(native) + " " + dcmtk::quote(path)), 0) << tool;
        }
        const auto items = dcmdump_fragments(path);
        // The offset table and at least one fragment; with fewer, the joined value below would be
        // compared with nothing.
        ASSERT_GE(items.size(), 2u) << tool;
        dtk_ddo_class ddo;
        ASSERT_EQ(ddo.read_smart(path.c_str()), DTK_OK) << tool;
        std::string all;
        for (size_t k = 0; k < items.size(); ++k) {
            dicom_char_array_class a;
            ASSERT_EQ(ddo.get_data_object()->get_encapsulated_pixel_data(a, static_cast<int32_t>(k)), 0) << tool << k;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), a.length()), items[k]) << tool << k;
            // Item 0 is the offset table and is not part of the joined pixel data.
            if (k >= 1) all += items[k];
        }
        dicom_char_array_class a;
        ASSERT_EQ(ddo.get_data_object()->get_encapsulated_pixel_data(a, -1), 0) << tool;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), a.length()), all) << tool;
        // The first index past the last item has to be refused with -1.
        EXPECT_EQ(ddo.get_data_object()->get_encapsulated_pixel_data(a, static_cast<int32_t>(items.size())), -1);
    }
}

}  // namespace

namespace {

// Elements the station's dictionary does not know, private ones with their
// creator and a retired one, beside a known one.
const char k_unknown_dump[] =
    "(0008,0010) SH [RECOGNISED]\n"
    "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
    "(0008,0018) UI [1.2.3.4.5.8]\n"
    "(0011,0010) LO [RQTEST]\n"
    "(0011,1010) SH [PRIVATE]\n"
    "(0011,1011) FD 2.5\n"
    "(0018,9351) FL 0.25\n"
    "(0019,1000) OB 01\\02\\03\\04\n"
    "(0020,0013) IS [3]\n";

// The iterator's tag and VR text of each top-level element.
std::map<uint32_t, std::string> walked_vrs(dtk_ddo_class& ddo) {
    // The walk stops at the first result other than DTK_OK, whether that is the end or an error.
    // Tags it did not reach are missing from the map, which the caller checks before it looks up a
    // VR.
    std::map<uint32_t, std::string> out;
    dtk_ddo_iterator_class it(ddo);
    uint32_t tag = 0;
    char vr[32];
    while (it.over(tag, vr, sizeof vr) == DTK_OK) out[tag] = vr;
    return out;
}

// The walk names every element by the VR its file states (explicit VR) or,
// not known to the dictionary in implicit VR, as bytes (UN); each value
// stays, so the data set written back is dcmdump's same listing.
TEST_F(DtkDdoDcmtk, UnknownPrivateAndRetiredElementsKeepTheirVrAndValue) {
    // Replaces the dump SetUp wrote; make() reads it anew for each fixture.
    ASSERT_TRUE(rq_write_file(dump_, k_unknown_dump));
    // By position these are the explicit and the implicit little endian variants.
    for (const fixture& f : {k_fixtures[0], k_fixtures[1]}) {
        const bool implicit = f.name == "implicit_little";
        const std::string path = make(f);
        int status = 0;
        std::string raw;
        const auto lines = dcmtk::dump(path, "", &status, &raw);
        ASSERT_EQ(status, 0) << f.name << raw;
        std::map<uint32_t, std::string> stated;
        // Collects the VR dcmdump shows for each top-level element; indented lines belong to
        // sequence items and are passed over.
        for (const auto& l : data_set_lines(lines))
            if (l.size() > 14 && l[0] == '(')
                stated[static_cast<uint32_t>(std::strtoul((l.substr(1, 4) + l.substr(6, 4)).c_str(), nullptr, 16))] =
                    l.substr(12, 2);
        dtk_ddo_class ddo;
        ASSERT_EQ(ddo.read(path.c_str()), DTK_OK) << f.name;
        const auto walked = walked_vrs(ddo);
        for (uint32_t tag : {0x00080010u, 0x00110010u, 0x00111010u, 0x00111011u, 0x00189351u, 0x00191000u}) {
            // Must be fatal, because at() below throws for a tag that is not in the map.
            ASSERT_TRUE(walked.count(tag)) << f.name << " " << std::hex << tag;
            const std::string& vr = walked.at(tag);
            EXPECT_NE(vr, "UNKNOWN") << f.name << " " << std::hex << tag;
            if (!implicit) EXPECT_EQ(vr, stated[tag]) << f.name << " " << std::hex << tag;
            else EXPECT_TRUE(vr == stated[tag] || vr == "UN") << f.name << " " << std::hex << tag << " " << vr;
        }
        // The number is read only where the file itself states FL, since in implicit VR the
        // element may come back as UN. 0.25 is exact in binary, so nothing is lost to rounding.
        if (!implicit) {
            float value = 0;
            EXPECT_EQ(ddo.get_float(0x00189351, value), DTK_OK);
            EXPECT_FLOAT_EQ(value, 0.25f);
        }
        const std::string copy = dir_.file("copy_" + f.name + ".dcm");
        ASSERT_EQ(ddo.write(copy.c_str()), DTK_OK) << f.name;
        const auto again = dcmtk::dump(copy, "", &status, &raw);
        EXPECT_EQ(status, 0) << f.name << raw;
        // Comparing whole listings covers tags, order, VRs and values at once, including the
        // elements the loop above doesn't name.
        EXPECT_EQ(dcmtk::joined(data_set_lines(again)), dcmtk::joined(data_set_lines(lines))) << f.name;
    }
}

}  // namespace
