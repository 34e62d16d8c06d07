/*
 * Checks the typed gets and sets of a DICOM value list by building data sets as byte strings,
 * changing them through the list and comparing the bytes that come out. Because list_of takes
 * whole encoded data sets and bytes_of gives them back, one comparison covers headers, padding,
 * tag order and neighbouring elements. The first two tests run under three encodings; the others
 * fix the one whose header layout they depend on. The last test works on a real file, where a set
 * on the pixel data reaches the disk. Steps within a test build on the state left by earlier ones,
 * so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_list.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"

using namespace dsb;

namespace {

// Passed as the VR, this leaves the choice to the list: a newly inserted patient name comes out as
// PN.
const dicom_vr_code k_dict = DICOM_VR_UNKNOWN;

TEST(DicomTypedAccess, GetsReadTheFirstValueAndCheckLengths) {
    for (const enc& e : {k_ile, k_ele, k_ebe}) {
        // Each element probes one length rule: an empty DS, a US with three values, a blank-padded
        // SH, a US one byte too short, a DS holding four raw bytes and a US with five values.
        const std::string bytes = element(0x0018, 0x0050, "DS", "", e) + element(0x0018, 0x1310, "US", u16(3, e) + u16(4, e) + u16(5, e), e) +
                                  element(0x0020, 0x0010, "SH", " AB ", e) + element(0x0028, 0x0010, "US", "\x01", e) +
                                  element(0x0028, 0x1050, "DS", u32(0x01020304, e), e) +
                                  element(0x0028, 0x3006, "US", u16(1, e) + u16(2, e) + u16(3, e) + u16(4, e) + u16(5, e), e);
        auto l = list_of(bytes, e);
        uint16_t s = 0;
        EXPECT_EQ(l->get_short(DICOM_tag_rows, s, 0), -1);  // a 1-byte value
        EXPECT_EQ(l->get_short(DICOM_tag_acquisition_matrix, s, 0), 0);
        EXPECT_EQ(s, 3);
        uint32_t u = 0;
        // The read goes by the four bytes present and not by the VR: DS is normally text, yet the
        // value comes back as a binary number in the list's byte order.
        EXPECT_EQ(l->get_long(dicom_tag_class(0x0028, 0x1050), u, 0), 0);
        EXPECT_EQ(u, 0x01020304u);
        norva_string_class t("junk");
        // A present but empty value is a success that clears the output, unlike the absent patient
        // ID below.
        EXPECT_EQ(l->get_string(DICOM_tag_slice_thickness, t, 0), 0);
        EXPECT_EQ(t, "");
        EXPECT_EQ(l->get_string(DICOM_tag_study_id, t, 0), 0);
        EXPECT_EQ(t.str(), " AB");  // leading blanks stay
        EXPECT_EQ(l->get_string(DICOM_tag_patient_id, t, 0), -1);
        EXPECT_EQ(t.str(), " AB");  // untouched on failure

        dicom_short_array_class a;
        // The last two arguments are the first element and the count; a count of 0 takes all five.
        ASSERT_EQ(l->get_short_array(dicom_tag_class(0x0028, 0x3006), a, 0, 0, 0), 0);
        ASSERT_EQ(a.count(), 5u);
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(a[4], 5);
        // From element 1 only four values remain, so asking for five fails instead of returning a
        // shorter array. Asking for three gives 2, 3 and 4.
        EXPECT_EQ(l->get_short_array(dicom_tag_class(0x0028, 0x3006), a, 0, 1, 5), -1);
        ASSERT_EQ(l->get_short_array(dicom_tag_class(0x0028, 0x3006), a, 0, 1, 3), 0);
        ASSERT_EQ(a.count(), 3u);
        EXPECT_EQ(a[0], 2);
        dicom_char_array_class c;
        // Skipping one byte of " AB " and taking two leaves out the blanks at both ends.
        ASSERT_EQ(l->get_char_array(DICOM_tag_study_id, c, 0, 1, 2), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(c.data()), c.length()), "AB");
    }
}

TEST(DicomTypedAccess, SetsInsertInTagOrderAndResizeInPlace) {
    for (const enc& e : {k_ile, k_ele, k_ebe}) {
        const std::string a = text(0x0008, 0x0060, "CS", "CT", e), z = us(0x0028, 0x0100, 16, e);
        auto l = list_of(a + z, e);
        // Rows is absent, so this set inserts it between (0008,0060) and (0028,0100). The next set
        // finds it and replaces the value without adding a second element.
        ASSERT_EQ(l->set_short(DICOM_tag_rows, static_cast<uint16_t>(512), k_dict, 1, 1, 0), 0);
        const std::string rows = us(0x0028, 0x0010, 512, e);
        EXPECT_EQ(bytes_of(*l), a + rows + z);
        ASSERT_EQ(l->set_short(DICOM_tag_rows, static_cast<uint16_t>(256), k_dict, 1, 1, 0), 0);
        EXPECT_EQ(bytes_of(*l), a + us(0x0028, 0x0010, 256, e) + z);

        // A 10-byte text replaced by three letters: value 4 bytes, pad last.
        ASSERT_EQ(l->set_string(DICOM_tag_patient_name, "ROE^JANE^X", k_dict, 1, 1, 0, ' '), 0);
        ASSERT_EQ(l->set_string(DICOM_tag_patient_name, "ABC", k_dict, 1, 1, 0, ' '), 0);
        const std::string name = element(0x0010, 0x0010, "PN", "ABC ", e);
        EXPECT_EQ(bytes_of(*l), a + name + us(0x0028, 0x0010, 256, e) + z);
        // An empty string keeps the element with a zero-length value; it does not remove the tag.
        ASSERT_EQ(l->set_string(DICOM_tag_patient_name, "", k_dict, 1, 1, 0, ' '), 0);
        EXPECT_EQ(bytes_of(*l), a + element(0x0010, 0x0010, "PN", "", e) + us(0x0028, 0x0010, 256, e) + z);
        // (0008,0018) sorts before (0008,0060), so the UID lands at the front. Its 14 bytes are an
        // 8-byte header, five characters and one '\0' that makes the length even.
        ASSERT_EQ(l->set_string(DICOM_tag_sop_instance_uid, "1.2.3", k_dict, 1, 1, 0, '\0'), 0);
        EXPECT_EQ(bytes_of(*l).substr(0, 14), text(0x0008, 0x0018, "UI", "1.2.3", e));

        // A 32-bit set on a 2-byte element grows it and rewrites the header;
        // the VR the element carries stays.
        ASSERT_EQ(l->set_long(DICOM_tag_rows, static_cast<uint32_t>(70000), k_dict, 1, 1, 0), 0);
        uint32_t v = 0;
        EXPECT_EQ(l->get_long(DICOM_tag_rows, v, 0), 0);
        EXPECT_EQ(v, 70000u);
        EXPECT_NE(bytes_of(*l).find(element(0x0028, 0x0010, "US", u32(70000, e), e)), std::string::npos);

        dicom_short_array_class arr(3, 3);
        arr[0] = 1;
        arr[1] = 2;
        arr[2] = 3;
        ASSERT_EQ(l->set_short_array(dicom_tag_class(0x0028, 0x1101), arr, DICOM_VR_US, 1, 1, 0), 0);
        dicom_short_array_class back;
        ASSERT_EQ(l->get_short_array(dicom_tag_class(0x0028, 0x1101), back, 0, 0, 0), 0);
        ASSERT_EQ(back.count(), 3u);
        EXPECT_EQ(back[2], 3);
        // DICOM values have even length, so three bytes are stored as four with a zero byte at the
        // end.
        dicom_char_array_class odd(3);
        odd[0] = 'x';
        odd[1] = 'y';
        odd[2] = 'z';
        ASSERT_EQ(l->set_char_array(dicom_tag_class(0x0029, 0x1010), odd, DICOM_VR_OB, 1, 1, 0), 0);
        EXPECT_NE(bytes_of(*l).find(element(0x0029, 0x1010, "OB", std::string("xyz\0", 4), e)), std::string::npos);
        EXPECT_EQ(l->check_structure("t", 0, 0xFFFFFFFF), 0);
    }
}

// Explicit encoding matters here: its header for this text element has a 16-bit length, so 65535
// is the limit and 70000 cannot be stored. The implicit form has a 32-bit length and would not hit
// this limit.
TEST(DicomTypedAccess, TooLongForTheShortFormIsRefusedUnchanged) {
    const enc e = k_ele;
    auto l = list_of(us(0x0028, 0x0010, 1, e), e);
    const std::string before = bytes_of(*l);
    const std::string big(70000, 'a');
    EXPECT_EQ(l->set_string(DICOM_tag_institution_name, big.c_str(), k_dict, 1, 1, 0, ' '), -1);
    EXPECT_EQ(bytes_of(*l), before);
}

TEST(DicomTypedAccess, SetInsideAnItemStaysInTheItem) {
    const enc e = k_ile;
    const std::string head = us(0x0008, 0x0000, 0, e);
    const std::string body = text(0x0008, 0x1150, "UI", "1.2", e) + text(0x0008, 0x1155, "UI", "1.3", e);
    const std::string bytes = head + sequence(0x0008, 0x1140, item(body, e), e) + us(0x0028, 0x0010, 9, e);
    auto l = list_of(bytes, e);
    // The implicit sequence header is 4 bytes of tag and 4 of length, so the item starts 8 bytes
    // after the head element.
    const uint32_t item_at = static_cast<uint32_t>(head.size() + 8);
    ASSERT_EQ(l->set_string(DICOM_tag_referenced_sop_class_uid, "9.9", k_dict, 1, 1, item_at, '\0'), 0);
    // Rows exists outside the item with value 9, but the search is confined to the item. A new
    // element is therefore added at the item's end, and the outer one keeps its 9.
    ASSERT_EQ(l->set_short(DICOM_tag_rows, static_cast<uint16_t>(4), k_dict, 1, 1, item_at), 0);
    const std::string want_body = text(0x0008, 0x1150, "UI", "9.9", e) + text(0x0008, 0x1155, "UI", "1.3", e) +
                                  us(0x0028, 0x0010, 4, e);
    EXPECT_EQ(bytes_of(*l), head + sequence(0x0008, 0x1140, item(want_body, e), e) + us(0x0028, 0x0010, 9, e));
}

TEST(DicomTypedAccess, ValuesLeftInTheFileTakeSameLengthSetsOnly) {
    rq_temp_dir dir;
    const enc e = k_ele;
    const std::string head = us(0x0028, 0x0010, 2, e);
    const std::string bytes = head + element(0x7FE0, 0x0010, "OW", u16(1, e) + u16(2, e), e);
    const std::string path = dir.file("f.dcm");
    ASSERT_TRUE(rq_write_file(path, bytes));
    norva_file_class f;
    // The file is opened for writing as well as reading, because the pixel data set below changes
    // its bytes.
    ASSERT_EQ(f.open(path.c_str(), 2, 0), 0);
    dicom_value_list_class l(2, 2);
    ASSERT_EQ(l.read_dicom_header(f, 16, 1), 0);
    const int before = segment_count(l);
    // A tag after the pixel data goes into a new segment; the file is not written.
    ASSERT_EQ(l.set_short(dicom_tag_class(0x7FE1, 0x0010), static_cast<uint16_t>(7), DICOM_VR_US, 1, 1, 0), 0);
    EXPECT_EQ(segment_count(l), before + 1);
    EXPECT_EQ(rq_read_file(path), bytes);
    uint16_t v = 0;
    EXPECT_EQ(l.get_short(dicom_tag_class(0x7FE1, 0x0010), v, 0), 0);
    EXPECT_EQ(v, 7);
    // The pixel data itself can be rewritten at its length, not resized.
    dicom_short_array_class same(2, 3);
    same[0] = 0x0A0B;
    same[1] = 0x0C0D;
    ASSERT_EQ(l.set_short_array(DICOM_tag_pixel_data, same, DICOM_VR_OW, 1, 1, 0), 0);
    // The explicit OW header takes 12 bytes: tag 4, VR 2, reserved 2 and length 4. The new values
    // must start right after it.
    EXPECT_EQ(rq_read_file(path).substr(head.size() + 12), u16(0x0A0B, e) + u16(0x0C0D, e));
    rq_log_capture cap(7);
    dicom_short_array_class longer(3, 3);
    // Three shorts need 6 bytes where the file holds 4, so the set fails and the file keeps its
    // size.
    EXPECT_EQ(l.set_short_array(DICOM_tag_pixel_data, longer, DICOM_VR_OW, 1, 1, 0), -1);
    EXPECT_EQ(rq_read_file(path).size(), bytes.size());
}

}  // namespace
