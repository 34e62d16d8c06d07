/*
 * Checks the DICOM element header codec against bytes written out by hand and against dcmtk. A
 * value object carries a byte order and a VR encoding, and the header class writes itself into it
 * or reads itself out of it, so the same header gives other bytes in another value. Table tests
 * cover both directions, the next ones repair, truncation and refusal, and the last exchanges
 * whole data sets with dcmdump and dump2dcm. Reads and writes hand back the offset behind the
 * header, where the value starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_value_hdr.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

const dicom_byte_order_class k_le(2), k_be(1);
// Implicit headers carry no VR and take 8 bytes with a 32-bit length. Explicit ones name the VR in
// two letters and take 8 or 12 bytes, depending on that VR.
const int32_t k_implicit = 1, k_explicit = 2;

std::string bytes_of(dicom_literal_class& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.length());
}

// Packs the bytes exactly as given, with no swapping; order and encoding merely tell a later read
// how to interpret them.
norva_ref_ptr<dicom_literal_class> literal(const std::string& bytes, int32_t order, int32_t encoding) {
    norva_ref_ptr<dicom_literal_class> v(new dicom_literal_class(order, encoding));
    v->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return v;
}

// In explicit VR the short form has a 16-bit length right after the VR, while OB, OW, SQ and UT
// have two zero bytes and then a 32-bit length. Item tags are the exception: (FFFE,E000) goes out
// without a VR even in explicit encoding. Types without a code of their own are narrowed to a
// writable one: US_OR_SS becomes US, OW_OR_OB becomes OW, and RET and a tag of unknown VR become
// OB.
TEST(DicomValueHdr, EncodesEveryForm) {
    struct {
        uint16_t group, element;
        uint32_t length;
        dicom_vr_code vr;
        int32_t order, encoding;
        std::string want;
    } cases[] = {
        {0x0010, 0x0010, 8, DICOM_VR_PN, 2, k_explicit, std::string("\x10\x00\x10\x00PN\x08\x00", 8)},
        {0x7FE0, 0x0010, 512, DICOM_VR_OW, 2, k_explicit, std::string("\xE0\x7F\x10\x00OW\0\0\x00\x02\x00\x00", 12)},
        {0x0028, 0x0010, 2, DICOM_VR_UNKNOWN, 2, k_implicit, std::string("\x28\x00\x10\x00\x02\0\0\0", 8)},
        {0xFFFE, 0xE000, DICOM_UNDEFINED_LENGTH, DICOM_VR_SQ, 2, k_explicit, std::string("\xFE\xFF\x00\xE0\xFF\xFF\xFF\xFF", 8)},
        {0x0010, 0x0010, 8, DICOM_VR_PN, 1, k_explicit, std::string("\x00\x10\x00\x10PN\x00\x08", 8)},
        {0x0008, 0x1140, DICOM_UNDEFINED_LENGTH, DICOM_VR_SQ, 1, k_explicit, std::string("\x00\x08\x11\x40SQ\0\0\xFF\xFF\xFF\xFF", 12)},
        {0x0028, 0x0010, 2, DICOM_VR_US, 1, k_implicit, std::string("\x00\x28\x00\x10\0\0\0\x02", 8)},
        {0x0028, 0x0106, 2, DICOM_VR_US_OR_SS, 2, k_explicit, std::string("\x28\x00\x06\x01US\x02\x00", 8)},
        {0x7FE0, 0x0010, 4, DICOM_VR_OW_OR_OB, 2, k_explicit, std::string("\xE0\x7F\x10\x00OW\0\0\x04\0\0\0", 12)},
        {0x0009, 0x1010, 4, DICOM_VR_UNKNOWN, 2, k_explicit, std::string("\x09\x00\x10\x10OB\0\0\x04\0\0\0", 12)},
        {0x0028, 0x0005, 6, DICOM_VR_RET, 2, k_explicit, std::string("\x28\x00\x05\x00OB\0\0\x06\0\0\0", 12)},
        {0x0018, 0x9999, 3, DICOM_VR_UT, 2, k_explicit, std::string("\x18\x00\x99\x99UT\0\0\x03\0\0\0", 12)},
    };
    for (const auto& c : cases) {
        dicom_literal_class v(c.order, c.encoding);
        dicom_value_hdr_class h(c.group, c.element, c.length, c.vr);
        uint32_t next = 0;
        ASSERT_EQ(h.write(v, 0, next), 0) << c.group << "," << c.element;
        EXPECT_EQ(next, c.want.size());
        EXPECT_EQ(h.header_length(v), c.want.size());
        EXPECT_EQ(bytes_of(v), c.want) << std::hex << c.group << "," << c.element;
    }
}

// Implicit input names no VR, so the dictionary supplies it: (0028,0010) gives US, the private
// creator (0009,0010) gives LO and the private (0009,1010) stays unknown. Items and delimiters
// come back as SQ in both encodings. A 16-bit length of FFFF is an ordinary 65535; undefined
// length exists in the 32-bit field. One literal is split before DA because D and A would be taken
// as further digits of the hex escape.
TEST(DicomValueHdr, DecodesEveryForm) {
    struct {
        std::string bytes;
        int32_t order, encoding;
        uint32_t tag;
        dicom_vr_code vr;
        uint32_t length, next;
    } cases[] = {
        {std::string("\x10\x00\x10\x00PN\x08\x00", 8), 2, k_explicit, 0x00100010, DICOM_VR_PN, 8, 8},
        {std::string("\xE0\x7F\x10\x00OW\0\0\x00\x02\x00\x00", 12), 2, k_explicit, 0x7FE00010, DICOM_VR_OW, 512, 12},
        {std::string("\x28\x00\x10\x00\x02\0\0\0", 8), 2, k_implicit, 0x00280010, DICOM_VR_US, 2, 8},
        {std::string("\xFE\xFF\x00\xE0\xFF\xFF\xFF\xFF", 8), 2, k_explicit, 0xFFFEE000, DICOM_VR_SQ, 0xFFFFFFFF, 8},
        {std::string("\xFE\xFF\xDD\xE0\0\0\0\0", 8), 2, k_implicit, 0xFFFEE0DD, DICOM_VR_SQ, 0, 8},
        {std::string("\x00\x10\x00\x10PN\x00\x08", 8), 1, k_explicit, 0x00100010, DICOM_VR_PN, 8, 8},
        {std::string("\x00\x28\x00\x10\0\0\0\x02", 8), 1, k_implicit, 0x00280010, DICOM_VR_US, 2, 8},
        {std::string("\x00\x09\x10\x10\0\0\0\x02", 8), 1, k_implicit, 0x00091010, DICOM_VR_UNKNOWN, 2, 8},
        {std::string("\x09\x00\x10\x00\x04\0\0\0", 8), 2, k_implicit, 0x00090010, DICOM_VR_LO, 4, 8},
        {std::string("\x08\x00\x20\x00" "DA\xFF\xFF", 8), 2, k_explicit, 0x00080020, DICOM_VR_DA, 0xFFFF, 8},
        {std::string("\x08\x00\x30\x00UN\0\0\x10\0\0\0", 12), 2, k_explicit, 0x00080030, DICOM_VR_UN, 16, 12},
    };
    for (const auto& c : cases) {
        auto v = literal(c.bytes, c.order, c.encoding);
        dicom_value_hdr_class h;
        uint32_t next = 0;
        ASSERT_EQ(h.read(*v, 0, next), 0) << std::hex << c.tag;
        dicom_tag_class tag;
        uint32_t length = 0;
        h.get_tag_and_length(tag, length);
        EXPECT_EQ(tag.get_value(), c.tag);
        EXPECT_EQ(h.get_vr(), c.vr) << std::hex << c.tag;
        EXPECT_EQ(length, c.length) << std::hex << c.tag;
        EXPECT_EQ(next, c.next) << std::hex << c.tag;
        EXPECT_EQ(bytes_of(*v), c.bytes);  // reading changes nothing
    }
}

// A wrong or unknown VR code does not fail the read. WQ is corrected in place, other codes fall
// back to the dictionary, and a tag the dictionary lacks as well ends up as DICOM_VR_UNKNOWN.
TEST(DicomValueHdr, RepairsWqAndCopesWithUnknownCodes) {
    rq_log_capture cap(7);
    auto v = literal(std::string("\x08\x00\x40\x11WQ\0\0\x10\0\0\0", 12), 2, k_explicit);
    dicom_value_hdr_class h;
    uint32_t next = 0;
    // The read changes the value itself: WQ turns into SQ and the length grows by 4, from 0x10 to
    // 0x14, in the header object and in the bytes alike.
    ASSERT_EQ(h.read(*v, 0, next), 0);
    EXPECT_EQ(h.get_vr(), DICOM_VR_SQ);
    EXPECT_EQ(h.get_length(), 0x14u);
    EXPECT_EQ(next, 12u);
    EXPECT_EQ(bytes_of(*v), std::string("\x08\x00\x40\x11SQ\0\0\x14\0\0\0", 12));
    EXPECT_TRUE(cap.contains("dicom_value_hdr_class::read(dvc,): Patched object for WQ"));

    // An undefined length stays undefined.
    auto u = literal(std::string("\x08\x00\x40\x11WQ\0\0\xFF\xFF\xFF\xFF", 12), 2, k_explicit);
    ASSERT_EQ(h.read(*u, 0, next), 0);
    EXPECT_EQ(h.get_length(), DICOM_UNDEFINED_LENGTH);

    cap.clear();
    auto p = literal(std::string("\x09\x00\x10\x10ZZ\x05\x00", 8), 2, k_explicit);
    ASSERT_EQ(h.read(*p, 0, next), 0);
    EXPECT_EQ(h.get_vr(), DICOM_VR_UNKNOWN);
    EXPECT_EQ(h.get_length(), 5u);
    EXPECT_EQ(next, 8u);
    // Order matters here: the code lookup complains first, then the header read says it falls back
    // to the dictionary.
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("dicom_get_vr: Unknown VR code ZZ"), std::string::npos);
    EXPECT_NE(lines[1].find("dicom_value_hdr_class::read(dvc,): Could not convert encoded to enumerated type, "
                            "attempting to look it up in the dictionary"),
              std::string::npos);

    // A code no VR has on a known tag takes the dictionary's VR and its form.
    auto k = literal(std::string("\x28\x00\x10\x00??\x02\x00", 8), 2, k_explicit);
    ASSERT_EQ(h.read(*k, 0, next), 0);
    EXPECT_EQ(h.get_vr(), DICOM_VR_UNDETERMINED);  // "??" is an accepted text
    auto z = literal(std::string("\x28\x00\x10\x00zz\x02\x00", 8), 2, k_explicit);
    ASSERT_EQ(h.read(*z, 0, next), 0);
    EXPECT_EQ(h.get_vr(), DICOM_VR_US);
    EXPECT_EQ(h.get_length(), 2u);

    // Non-zero reserved bytes on a long VR: warned about, read long anyway.
    cap.clear();
    auto r = literal(std::string("\xE0\x7F\x10\x00OB\x01\x00\x04\0\0\0", 12), 2, k_explicit);
    ASSERT_EQ(h.read(*r, 0, next), 0);
    EXPECT_EQ(next, 12u);
    EXPECT_EQ(h.get_length(), 4u);
    EXPECT_TRUE(cap.contains("Reserved length bytes not set to 0 at offset 6"));
    cap.clear();
    ASSERT_EQ(h.read_fast(*r, 0, next), 0);
    EXPECT_EQ(next, 12u);
    EXPECT_EQ(cap.text(), "");
}

// Cuts a 12-byte header to every length from 0 to 11, and both readers must refuse each piece. A
// long header is used so that cuts fall in the group, the VR and the 32-bit length, which the log
// checks at the end rely on.
TEST(DicomValueHdr, TruncatedHeadersFail) {
    rq_log_capture cap(7);
    const std::string whole("\x08\x00\x40\x11SQ\0\0\x14\0\0\0", 12);
    for (size_t n = 0; n < whole.size(); ++n) {
        auto v = literal(whole.substr(0, n), 2, k_explicit);
        dicom_value_hdr_class h;
        uint32_t next = 0;
        EXPECT_EQ(h.read(*v, 0, next), -1) << n;
        EXPECT_EQ(h.read_fast(*v, 0, next), -1) << n;
    }
    auto v = literal(whole, 2, k_explicit);
    dicom_value_hdr_class h;
    // The offset is chosen for overflow: 0xFFFFFFF8 plus 8 is 0 in 32 bits. A bounds check on the
    // wrapped sum could pass and let the read run on at the front of the value.
    EXPECT_EQ(h.read(*v, 0xFFFFFFF8u), -1);
    EXPECT_TRUE(cap.contains("dicom_value_hdr_class::read(dvc,): Could not unpack length (2)"));
    EXPECT_TRUE(cap.contains("dicom_value_hdr_class::read_fast: Could not unpack length"));
    EXPECT_TRUE(cap.contains("Could not unpack VR area"));
    EXPECT_TRUE(cap.contains("Could not unpack group"));
}

TEST(DicomValueHdr, RefusesWhatCannotBeEncodedAndInserts) {
    rq_log_capture cap(7);
    dicom_literal_class v(k_le, k_explicit);
    // 70000 is more than the 65535 a 16-bit length can hold, and LO has the short form in explicit
    // VR. The header can still be built; the refusal comes at write, where the encoding of the
    // target is known.
    dicom_value_hdr_class lo(DICOM_tag_institution_name, 70000, DICOM_VR_UNKNOWN);
    EXPECT_EQ(lo.get_vr(), DICOM_VR_LO);
    EXPECT_EQ(lo.write(v, 0), -1);
    EXPECT_TRUE(cap.contains("Length of item does not fit in 16 bits as required by this representation"));
    dicom_value_hdr_class undetermined(0x0010, 0x0010, 2, DICOM_VR_UNDETERMINED);
    EXPECT_EQ(undetermined.write(v, 0), -1);
    EXPECT_TRUE(cap.contains("dicom_value_hdr_class::write(dvc,): Could not get string code for VR"));
    dicom_value_hdr_class odd(0x0011, 0x0200, 2, DICOM_VR_UNKNOWN);  // the dictionary does not know it
    EXPECT_EQ(odd.get_vr(), DICOM_VR_UNKNOWN);
    EXPECT_EQ(odd.lookup_vr(), -1);

    dicom_literal_class w(k_le, k_explicit);
    w.pack_string(0, "HEAD|TAIL");
    dicom_value_hdr_class pn(DICOM_tag_patient_name, 4, DICOM_VR_UNKNOWN);
    uint32_t next = 0;
    // insert opens an 8-byte gap at 5, so TAIL moves from 5 to 13, the offset returned as next,
    // and the value grows from 9 to 17 bytes.
    ASSERT_EQ(pn.insert(w, 5, next), 0);
    EXPECT_EQ(next, 13u);
    EXPECT_EQ(bytes_of(w), std::string("HEAD|\x10\x00\x10\x00PN\x04\x00TAIL", 17));
    dicom_value_hdr_class back(w, 5);
    EXPECT_EQ(back.get_vr(), DICOM_VR_PN);
    EXPECT_EQ(back.get_length(), 4u);
}

// dcmtk's reader must find in our encoding exactly the elements we wrote,
// and our reader must find in dcmtk's encoding what dcmtk wrote.
TEST(DicomValueHdr, AgreesWithDcmtk) {
    RQ_REQUIRE_COMMANDS("dcmdump", "dump2dcm");
    rq_temp_dir dir;
    struct element {
        // The loop below compares these pointers to pick each element's length and value, so an
        // entry must point at the tag constant itself, not at an equal copy.
        const dicom_tag_class* tag;
        const char* text;
    };
    // In tag order; even-length values.
    const element elements[] = {
        {&DICOM_tag_sop_instance_uid, "1.2.3.4"},  // UI, padded below
        {&DICOM_tag_modality, "CT"},
        {&DICOM_tag_patient_name, "DOE^JOHN"},
        {&DICOM_tag_patient_id, "ID42"},
        {&DICOM_tag_rows, nullptr},
        {&DICOM_tag_pixel_data, nullptr},
    };
    for (int order : {2, 1}) {
        dicom_literal_class v(order, k_explicit);
        uint32_t at = 0;
        for (const auto& e : elements) {
            uint32_t length = 0;
            if (e.tag == &DICOM_tag_rows) length = 2;
            else if (e.tag == &DICOM_tag_pixel_data) length = 4;
            else length = static_cast<uint32_t>((std::strlen(e.text) + 1) & ~1u);
            dicom_value_hdr_class h(*e.tag, length, DICOM_VR_UNKNOWN);
            if (e.tag == &DICOM_tag_pixel_data) h.set_vr(DICOM_VR_OW);
            // The same variable is start and result: the header goes in at the old position, and
            // afterwards it points to the value.
            ASSERT_EQ(h.write(v, at, at), 0);
            if (e.tag == &DICOM_tag_rows) {
                v.pack_short(at, 512);
            } else if (e.tag == &DICOM_tag_pixel_data) {
                v.pack_short(at, 1);
                v.pack_short(at + 2, 2);
            } else {
                // The blanks go in first, over the full even length; packed afterwards they would
                // cover the text. What remains of them behind the text is the padding.
                v.pack_blank(at, length);
                v.pack_string(at, e.text);
            }
            at += length;
        }
        const std::string path = dir.file(order == 1 ? "be.dcm" : "le.dcm");
        ASSERT_TRUE(rq_write_file(path, bytes_of(v)));
        std::string out;
        // The file is a bare data set with no meta header to name its encoding, so -f announces
        // that, and -te or -tb says which explicit form to expect.
        ASSERT_EQ(rq_run(std::string("dcmdump -q -f ") + (order == 1 ? "-tb" : "-te") + " '" + path + "'", &out), 0);
        EXPECT_NE(out.find("(0008,0018) UI [1.2.3.4]"), std::string::npos) << out;
        EXPECT_NE(out.find("(0008,0060) CS [CT]"), std::string::npos) << out;
        EXPECT_NE(out.find("(0010,0010) PN [DOE^JOHN]"), std::string::npos) << out;
        EXPECT_NE(out.find("(0010,0020) LO [ID42]"), std::string::npos) << out;
        EXPECT_NE(out.find("(0028,0010) US 512"), std::string::npos) << out;
        EXPECT_NE(out.find("(7fe0,0010) OW 0001\\0002"), std::string::npos) << out;
    }

    // dump2dcm writes a data set; read its headers back in all three encodings.
    const std::string dump = dir.file("in.dump");
    ASSERT_TRUE(rq_write_file(dump,
                              "(0008,0060) CS [MR]\n(0010,0010) PN [ROE^JANE]\n(0018,0050) DS [1.5]\n"
                              "(0028,0010) US 256\n(0054,0016) SQ (Sequence with undefined length)\n"
                              "(fffe,e000) na (Item with undefined length)\n(0018,1071) DS [2]\n"
                              "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
                              "(7fe0,0010) OB 01\\02\\03\\04\n"));
    struct {
        const char* option;
        int32_t order, encoding;
        const char* pixel_vr;  // implicit VR takes the dictionary's OW_OR_OB
    } forms[] = {{"+te", 2, k_explicit, "OB"}, {"+tb", 1, k_explicit, "OB"}, {"+ti", 2, k_implicit, "OW"}};
    for (const auto& f : forms) {
        const std::string path = dir.file(std::string("out") + f.option + ".dcm");
        // -F leaves out the meta header, so the first element is at offset 0, and -e writes
        // sequences and items with undefined length, which the walk shows as -1.
        ASSERT_EQ(rq_run(std::string("dump2dcm -q -F -e ") + f.option + " '" + dump + "' '" + path + "'"), 0);
        const std::string bytes = rq_read_file(path);
        auto v = literal(bytes, f.order, f.encoding);
        std::ostringstream seen;
        uint32_t at = 0;
        while (at < v->length()) {
            dicom_value_hdr_class h;
            uint32_t next = 0;
            ASSERT_EQ(h.read(*v, at, next), 0) << f.option << " at " << at;
            norva_string_class vr;
            dicom_get_vr_name(h.get_vr(), vr);
            char tag[16];
            std::snprintf(tag, sizeof tag, "%04X,%04X", h.get_group(), h.get_element());
            seen << tag << ' ' << vr.str() << ' ' << (h.get_length() == DICOM_UNDEFINED_LENGTH ? -1 : int64_t(h.get_length()))
                 << ';';
            // Step into sequences and items; skip over element values.
            at = next;
            // Items and delimiters also read as SQ, so the walk goes on right behind their
            // headers. A delimiter has length 0, and an undefined length must not be added to the
            // offset at all.
            if (h.get_vr() != DICOM_VR_SQ) at += h.get_length();
        }
        EXPECT_EQ(seen.str(), std::string("0008,0060 CS 2;0010,0010 PN 8;0018,0050 DS 4;0028,0010 US 2;0054,0016 SQ -1;"
                                          "FFFE,E000 SQ -1;0018,1071 DS 2;FFFE,E00D SQ 0;FFFE,E0DD SQ 0;7FE0,0010 ") +
                                  f.pixel_vr + " 4;")
            << f.option;
    }
}

}  // namespace
