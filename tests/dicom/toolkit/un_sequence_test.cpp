// Sequences a node left as UN: an undefined-length UN is a sequence whose
// items are implicit VR little endian, a defined-length UN is bytes. Read
// whole and in chunks, walked element by element and read by typed access,
// checked against dcmdump; the later VR codes read without a complaint; the
// deflated syntax refused by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "tests/dicom/support/dataset_builder.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"

namespace {

using namespace dsb;

const char k_ct[] = "1.2.840.10008.5.1.4.1.1.2";

// An explicit VR little endian Part 10 file around a data set.
std::string part10(const std::string& data_set, const char* syntax = "1.2.840.10008.1.2.1") {
    const enc& e = k_ele;
    const std::string meta = element(0x0002, 0x0001, "OB", std::string("\0\1", 2), e) +
                             text(0x0002, 0x0002, "UI", k_ct, e) + text(0x0002, 0x0003, "UI", "1.2.3.4.5.6", e) +
                             text(0x0002, 0x0010, "UI", syntax, e) + text(0x0002, 0x0012, "UI", "1.2.3.4", e);
    return std::string(128, '\0') + "DICM" +
           element(0x0002, 0x0000, "UL", u32(static_cast<uint32_t>(meta.size()), e), e) + meta + data_set;
}

// A UN header (explicit little endian) of the given length.
std::string un_header(uint16_t g, uint16_t el, uint32_t length) { return header(g, el, "UN", length, k_ele); }

struct un_fixture {
    std::string data_set;
    // Offsets in the data set of parts the damage cases change.
    size_t first_inner_item = 0;
    size_t inner_length = 0;
};

// (0008,1111) UN of defined length holding an implicit item; (0008,1115)
// UN of undefined length: two items, the first with a nested implicit
// sequence of a defined-length item; a private UN sequence; then plain
// explicit elements around them.
un_fixture make_un_fixture() {
    const enc& i = k_ile;
    const enc& e = k_ele;
    un_fixture f;
    const std::string defined_item = item_defined(text(0x0008, 0x1150, "UI", "1.2.840.10008.3.1.2.3.3", i), i);
    const std::string nested = sequence(0x0008, 0x1140,
                                        item_defined(text(0x0008, 0x1150, "UI", k_ct, i) +
                                                         text(0x0008, 0x1155, "UI", "1.2.3.4.5.99", i),
                                                     i),
                                        i);
    const std::string series_items =
        item(nested + text(0x0008, 0x1150, "UI", k_ct, i) + text(0x0020, 0x000E, "UI", "1.2.3.4.5.7", i), i) +
        item(text(0x0020, 0x000E, "UI", "1.2.3.4.5.8", i), i);
    const std::string head = text(0x0008, 0x0016, "UI", k_ct, e) + text(0x0008, 0x0018, "UI", "1.2.3.4.5.6", e) +
                             text(0x0008, 0x0060, "CS", "CT", e) +
                             un_header(0x0008, 0x1111, static_cast<uint32_t>(defined_item.size())) + defined_item +
                             un_header(0x0008, 0x1115, k_undefined);
    f.first_inner_item = head.size();
    // The first item's first element is the nested sequence; the length
    // field of its item follows that sequence's 8-byte header and the item tag.
    f.inner_length = head.size() + 8 + 8 + 4;
    f.data_set = head + series_items + header(0xFFFE, 0xE0DD, "", 0, i) + text(0x0009, 0x0010, "LO", "ACME 1", e) +
                 un_header(0x0009, 0x1010, k_undefined) +
                 item(text(0x0008, 0x0100, "SH", "T-1234", i) + text(0x0010, 0x0010, "PN", "INNER^NAME", i), i) +
                 header(0xFFFE, 0xE0DD, "", 0, i) + text(0x0010, 0x0010, "PN", "DOE^JANE", e) +
                 text(0x0010, 0x0020, "LO", "ID 7", e);
    return f;
}

// Each element as "depth tag" in walk order, delimiters and items left out
// (dcmdump adds delimiters of its own for defined lengths).
std::vector<std::string> walk(dtk_ddo_class& ddo, std::vector<std::string>* vrs = nullptr) {
    dtk_ddo_iterator_class it(ddo);
    std::vector<std::string> out;
    int depth = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        uint32_t tag = 0;
        char vr[16];
        const int r = it.over(tag, vr, sizeof vr);
        if (r == DTK_END_OF_LEVEL) {
            if (depth == 0) break;
            it.ascend();
            --depth;
            continue;
        }
        if ((tag >> 16) != 0xFFFE) {
            char line[32];
            // A sequence and its item make one level, as dcmdump indents them.
            std::snprintf(line, sizeof line, "%d %04x,%04x", depth / 2, tag >> 16, tag & 0xFFFF);
            out.push_back(line);
            if (vrs) vrs->push_back(vr);
        }
        if (it.descend() == 0) ++depth;
    }
    return out;
}

// The same from a dcmdump listing: nesting from the indentation.
std::vector<std::string> dcmdump_walk(const std::vector<std::string>& lines, std::vector<std::string>* vrs) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        const size_t first = l.find('(');
        if (l.compare(first, 5, "(0002") == 0 || l.compare(first, 5, "(fffe") == 0) continue;
        // Two blanks per level, an item counting one.
        out.push_back(std::to_string(first / 4) + " " + l.substr(first + 1, 9));
        vrs->push_back(l.substr(first + 12, 2));
    }
    return out;
}

class UnSequences : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(rq_write_file(path, bytes));
        return path;
    }
    rq_temp_dir dir_;
};

TEST_F(UnSequences, WalkAndTypedAccessAgreeWithDcmdump) {
    const un_fixture f = make_un_fixture();
    const std::string path = write("un.dcm", part10(f.data_set));
    std::vector<std::string> want, want_vrs;
    RQ_REQUIRE_DCMTK();
    int status = 0;
    std::string raw;
    const auto lines = dcmtk::dump(path, "", &status, &raw);
    ASSERT_EQ(status, 0) << raw;
    want = dcmdump_walk(lines, &want_vrs);
    for (int smart = 0; smart <= 1; ++smart) {
        SCOPED_TRACE(smart ? "read_smart" : "read");
        rq_log_capture cap(7);
        dtk_ddo_class ddo;
        ASSERT_EQ(smart ? ddo.read_smart(path.c_str()) : ddo.read(path.c_str()), DTK_OK) << cap.text();
        std::vector<std::string> vrs;
        EXPECT_EQ(dcmtk::joined(walk(ddo, &vrs)), dcmtk::joined(want));
        ASSERT_EQ(vrs.size(), want_vrs.size());
        for (size_t k = 0; k < vrs.size(); ++k) {
            // Bytes of unknown kind are UN for our walk as for dcmdump.
            if (want_vrs[k] == "SQ" || want_vrs[k] == "UN") EXPECT_EQ(vrs[k], want_vrs[k]) << want[k];
        }

        // Typed access: the undefined-length UN is a sequence of implicit items.
        dtk_seq_class series;
        ASSERT_EQ(ddo.get_sequence(0x00081115, series), DTK_OK);
        dtk_item_class item;
        std::string seen;
        while (series.next_item(item) == DTK_OK) {
            norva_string_class s;
            if (item.get_string(0x00081150, s) == DTK_OK) seen += "class " + s.str() + ";";
            ASSERT_EQ(item.get_string(0x0020000E, s), DTK_OK);
            seen += "series " + s.str() + ";";
            dtk_seq_class images;
            if (item.get_sequence(0x00081140, images) != DTK_OK) continue;
            dtk_item_class image;
            while (images.next_item(image) == DTK_OK) {
                ASSERT_EQ(image.get_string(0x00081155, s), DTK_OK);
                seen += "image " + s.str() + ";";
            }
        }
        EXPECT_EQ(seen, std::string("class ") + k_ct + ";series 1.2.3.4.5.7;image 1.2.3.4.5.99;series 1.2.3.4.5.8;");

        dtk_seq_class private_sequence;
        ASSERT_EQ(ddo.get_sequence(0x00091010, private_sequence), DTK_OK);
        ASSERT_EQ(private_sequence.next_item(item), DTK_OK);
        norva_string_class s;
        ASSERT_EQ(item.get_string(0x00100010, s), DTK_OK);
        EXPECT_EQ(s.str(), "INNER^NAME");
        ASSERT_EQ(item.get_string(0x00080100, s), DTK_OK);
        EXPECT_EQ(s.str(), "T-1234");

        // A defined-length UN holds bytes and is no sequence.
        dtk_seq_class bytes;
        EXPECT_EQ(ddo.get_sequence(0x00081111, bytes), DTK_ATTRIBUTE_FAILED);
        EXPECT_TRUE(cap.contains("dicom_base_data_class::get_sq: (0008,1111) is stored as UN of defined length"));

        // Elements after the sequences are found as before.
        ASSERT_EQ(ddo.get_string(0x00100010, s), DTK_OK);
        EXPECT_EQ(s.str(), "DOE^JANE");
        EXPECT_FALSE(cap.contains("Unknown VR code")) << cap.text();
        EXPECT_FALSE(cap.contains(" E ")) << cap.text();
    }
}

// Damaged implicit content fails the read (or, read in chunks, the access)
// with the length checks' own lines, never reading out of bounds.
TEST_F(UnSequences, DamagedContentFailsTheReadOrTheWalk) {
    const un_fixture f = make_un_fixture();
    std::string past_end = f.data_set;
    past_end.replace(f.inner_length, 4, u32(0x00FFFF00u, k_ile));
    std::string no_item = f.data_set;
    no_item.replace(f.first_inner_item, 4, u16(0x0008, k_ile) + u16(0x0000, k_ile));
    struct damage {
        const char* name;
        std::string bytes;
    };
    for (const damage& d : {damage{"past_end", past_end}, damage{"no_item", no_item}}) {
        SCOPED_TRACE(d.name);
        const std::string path = write(std::string(d.name) + ".dcm", part10(d.bytes));
        for (int smart = 0; smart <= 1; ++smart) {
            rq_log_capture cap(7);
            dtk_ddo_class ddo;
            if ((smart ? ddo.read_smart(path.c_str()) : ddo.read(path.c_str())) == DTK_OK) {
                dtk_seq_class series;
                EXPECT_EQ(ddo.get_sequence(0x00081115, series), DTK_ATTRIBUTE_FAILED);
                // The walk stops at the damage: nothing after it is reached.
                const std::vector<std::string> seen = walk(ddo);
                EXPECT_LT(seen.size(), 6u);
            }
            EXPECT_TRUE(cap.contains("Item tag not found") || cap.contains("runs past the end") ||
                        cap.contains("Error finding value for offset"))
                << cap.text();
        }
    }
}

// Values of the later VRs are read with the long header and no complaint.
TEST_F(UnSequences, LaterVrCodesReadWithoutErrors) {
    const enc& e = k_ele;
    auto header = [&](uint16_t g, uint16_t el, const std::string& vr, uint32_t length, const enc& x) {
        if (vr == "LO") return dsb::header(g, el, vr, length, x);
        return u16(g, x) + u16(el, x) + vr + std::string(2, '\0') + u32(length, x);
    };
    const std::string data_set = text(0x0008, 0x0016, "UI", k_ct, e) + text(0x0008, 0x0018, "UI", "1.2.3.4.5.6", e) +
                                 header(0x0008, 0x0119, "UC", 10, e) + "LONG CODE " +
                                 header(0x0008, 0x0120, "UR", 18, e) + "http://example.org" +
                                 header(0x0009, 0x0010, "LO", 4, e) + "ACME" + header(0x0009, 0x1001, "OD", 8, e) +
                                 std::string(8, '\x01') + header(0x0009, 0x1002, "OF", 4, e) + std::string(4, '\x02') +
                                 header(0x0009, 0x1003, "OL", 4, e) + std::string(4, '\x03') +
                                 header(0x0009, 0x1004, "OV", 8, e) + std::string(8, '\x04') +
                                 header(0x0009, 0x1005, "SV", 8, e) + std::string(8, '\x05') +
                                 header(0x0009, 0x1006, "UV", 8, e) + std::string(8, '\x06') +
                                 text(0x0010, 0x0010, "PN", "DOE^JANE", e);
    const std::string path = write("vrs.dcm", part10(data_set));
    for (int smart = 0; smart <= 1; ++smart) {
        rq_log_capture cap(7);
        dtk_ddo_class ddo;
        ASSERT_EQ(smart ? ddo.read_smart(path.c_str()) : ddo.read(path.c_str()), DTK_OK);
        norva_string_class s;
        ASSERT_EQ(ddo.get_string(0x00080119, s), DTK_OK);
        EXPECT_EQ(s.str(), "LONG CODE");
        ASSERT_EQ(ddo.get_string(0x00080120, s), DTK_OK);
        EXPECT_EQ(s.str(), "http://example.org");
        ASSERT_EQ(ddo.get_string(0x00100010, s), DTK_OK);
        EXPECT_EQ(s.str(), "DOE^JANE");
        EXPECT_EQ(walk(ddo).size(), 12u);
        ddo.get_data_object()->print(1);
        EXPECT_FALSE(cap.contains("Unknown VR code")) << cap.text();
        EXPECT_FALSE(cap.contains(" E ")) << cap.text();
    }
    // A code no VR has still logs as before.
    rq_log_capture cap(7);
    dicom_vr_code vr = DICOM_VR_AE;
    EXPECT_EQ(dicom_get_vr("QQ", vr), -1);
    EXPECT_TRUE(cap.contains("dicom_get_vr: Unknown VR code QQ"));
    for (const char* code : {"UC", "UR", "OD", "OF", "OL", "OV", "SV", "UV"}) {
        ASSERT_EQ(dicom_get_vr(code, vr), 0) << code;
        norva_string_class name;
        EXPECT_EQ(dicom_get_vr_name(vr, name), 0);
        EXPECT_EQ(name.str(), code);
    }
}

TEST_F(UnSequences, DeflatedFilesAreRefusedByName) {
    // The bytes after the meta group are not elements at all.
    const std::string path =
        write("deflated.dcm", part10(std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10) + std::string(64, 'x'),
                                     "1.2.840.10008.1.2.1.99"));
    for (int smart = 0; smart <= 1; ++smart) {
        rq_log_capture cap(7);
        dtk_ddo_class ddo;
        EXPECT_EQ(smart ? ddo.read_smart(path.c_str()) : ddo.read(path.c_str()), DTK_FAILED);
        EXPECT_TRUE(cap.contains(std::string(smart ? "dtk_ddo_class::read_smart" : "dtk_ddo_class::read") +
                                 ": the deflated transfer syntax 1.2.840.10008.1.2.1.99 cannot be read"))
            << cap.text();
        EXPECT_FALSE(cap.contains("gelv")) << cap.text();
    }
}

}  // namespace
