/*
 * Builds DICOM data sets and sequences, in memory and from a file, then checks both their encoded
 * bytes and what the accessors read back. The expected bytes are put together separately by the
 * dsb helpers. Reading goes inwards in steps: get_sq places a sequence object on an element of the
 * data set, first, next, next_item or go_to places an item on one of its entries, and the item's
 * getters then see only that entry. Refused changes must log a line and leave the encoded bytes as
 * they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_hdr.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"

using namespace dsb;

namespace {

std::string bytes_of_object(dicom_base_data_class& d) {
    // get_list takes a position by reference, so it needs a variable even though its value is not
    // used here.
    uint32_t p = 0;
    return bytes_of(*d.get_list(p));
}

// A data set with a Referenced Image Sequence of three items, built in memory.
void build_three_items(dicom_data_class& d, const enc& e) {
    d.set_string(DICOM_tag_modality, "CT");
    dicom_sq_class sq(e.order, e.encoding);
    for (const char* uid : {"1.1", "1.2", "1.3"}) {
        dicom_sq_item_class item(e.order, e.encoding);
        // ASSERT_EQ leaves only this function, which therefore has to return void; after a failure
        // the calling test still goes on.
        ASSERT_EQ(item.set_uid(DICOM_tag_referenced_sop_instance_uid, uid), 0);
        ASSERT_EQ(sq.add(item), 0);
    }
    ASSERT_EQ(d.set_sq(DICOM_tag_referenced_image_sequence, sq), 0);
    d.set_short(DICOM_tag_rows, static_cast<uint16_t>(4));
}

TEST(DicomData, SequencesBuiltInMemoryEncodeAndWalk) {
    for (const enc& e : {k_ile, k_ele, k_ebe}) {
        dicom_data_class d(e.order, e.encoding);
        build_three_items(d, e);
        std::string items;
        for (const char* uid : {"1.1", "1.2", "1.3"}) items += item(text(0x0008, 0x1155, "UI", uid, e), e);
        // The elements must come out in ascending tag order, with the sequence between modality
        // and rows, under each of the three encodings.
        EXPECT_EQ(bytes_of_object(d), text(0x0008, 0x0060, "CS", "CT", e) + sequence(0x0008, 0x1140, items, e) +
                                          us(0x0028, 0x0010, 4, e));

        dicom_sq_class sq(e.order, e.encoding);
        ASSERT_EQ(d.get_sq(DICOM_tag_referenced_image_sequence, sq), 0);
        dicom_sq_item_class item(e.order, e.encoding);
        // When next_item returns 0 at the end it also rewinds, so the second pass must see the
        // same three items.
        for (int loop = 0; loop < 2; ++loop) {
            std::string seen;
            while (sq.next_item(item) == 1) {
                norva_string_class uid;
                ASSERT_EQ(item.get_string(DICOM_tag_referenced_sop_instance_uid, uid), 0);
                seen += uid.str() + ";";
            }
            EXPECT_EQ(seen, "1.1;1.2;1.3;");
        }
        uint16_t rows = 0;
        EXPECT_EQ(d.get_short(DICOM_tag_rows, rows), 0);
        EXPECT_EQ(rows, 4);
    }
}

TEST(DicomData, ItemWindowsFindTheirOwnElementsInAFile) {
    rq_temp_dir dir;
    const enc e = k_ele;
    const std::string inner = sequence(0x0018, 0x6011, item(us(0x0018, 0x6012, 7, e), e), e);
    // The tag (0008,1155) occurs in both items and again after the sequence. A window that ran
    // past its end would pick up "9.9" or the neighbour's value instead of its own. The second
    // item also carries a nested sequence.
    const std::string bytes = text(0x0008, 0x0060, "CS", "MR", e) +
                              sequence_defined(0x0008, 0x1140,
                                               item_defined(text(0x0008, 0x1155, "UI", "2.1", e), e) +
                                                   item_defined(text(0x0008, 0x1155, "UI", "2.2", e) + inner, e),
                                               e) +
                              text(0x0008, 0x1155, "UI", "9.9", e) + us(0x0028, 0x0010, 8, e);
    const std::string path = dir.file("seq.bin");
    ASSERT_TRUE(rq_write_file(path, bytes));
    norva_file_class f;
    ASSERT_EQ(f.open(path.c_str(), 0, 0), 0);
    dicom_data_class d(2, 2);
    ASSERT_EQ(d.read_dicom_header(f, 32), 0);

    dicom_sq_class sq(2, 2);
    ASSERT_EQ(d.get_sq(DICOM_tag_referenced_image_sequence, sq), 0);
    dicom_sq_item_class item(2, 2);
    ASSERT_EQ(sq.first(item), 0);
    norva_string_class uid;
    ASSERT_EQ(item.get_string(DICOM_tag_referenced_sop_instance_uid, uid), 0);
    EXPECT_EQ(uid, "2.1");
    ASSERT_EQ(sq.next(item), 0);
    ASSERT_EQ(item.get_string(DICOM_tag_referenced_sop_instance_uid, uid), 0);
    EXPECT_EQ(uid, "2.2");
    // A sequence inside the second item.
    dicom_sq_class regions(2, 2);
    ASSERT_EQ(item.get_sq(dicom_tag_class(0x0018, 0x6011), regions), 0);
    dicom_sq_item_class region(2, 2);
    ASSERT_EQ(regions.first(region), 0);
    uint16_t v = 0;
    EXPECT_EQ(region.get_short(dicom_integer_tag_class(0x0018, 0x6012), v), 0);
    EXPECT_EQ(v, 7);
    // first and next report the end with -1, whereas next_item returns 0.
    EXPECT_EQ(regions.next(region), -1);
    // The defined-length sequence ends after its second item, although an
    // element with the same tag follows it.
    EXPECT_EQ(sq.next(item), -1);
    // At the top level the same tag skips the values inside the items and finds the element after
    // the sequence.
    EXPECT_EQ(d.get_string(DICOM_tag_referenced_sop_instance_uid, uid), 0);
    EXPECT_EQ(uid, "9.9");

    // Items are reached by file offset too; the sequence's own start holds
    // its header, not an item.
    rq_log_capture cap(7);
    EXPECT_EQ(sq.go_to(item, sq.get_start_offset()), -1);
    EXPECT_TRUE(cap.contains("dicom_sq_class::goto: tag other than an Item tag found at specified position."));
    // An explicit VR sequence header takes 12 bytes (tag 4, VR 2, reserved 2, length 4), so the
    // first item starts right behind it.
    ASSERT_EQ(sq.go_to(item, sq.get_start_offset() + 12), 0);
    ASSERT_EQ(item.get_string(DICOM_tag_referenced_sop_instance_uid, uid), 0);
    EXPECT_EQ(uid, "2.1");
    // One byte before the sequence is refused by a range check, with its own message, rather than
    // by the check for an Item tag.
    EXPECT_EQ(sq.go_to(item, sq.get_start_offset() - 1), -1);
    EXPECT_TRUE(cap.contains("dicom_sq_class::goto: Offset is before sequence."));

    dicom_element_cursor_class cursor;
    ASSERT_EQ(item.get_element_header(cursor, 0), 0);
    EXPECT_EQ(cursor.get_tag(), 0xFFFEE000u);
    // The length includes the item's 8-byte header. The 12 bytes of content are an 8-byte element
    // header and "2.1" padded to 4.
    EXPECT_EQ(cursor.get_element_length(), 8u + 12u);
    EXPECT_EQ(d.get_element_vr(DICOM_tag_rows), DICOM_VR_US);
    EXPECT_EQ(d.get_element_vr(DICOM_tag_columns), DICOM_VR_UNKNOWN);
    dicom_value_hdr_class h(d, 0);
    EXPECT_EQ(h.get_group(), 0x0008);
    EXPECT_EQ(h.get_element(), 0x0060);
    uint32_t next = 0;
    // Offset 8 skips the item header. The element header read there is 8 bytes long, so next is
    // 16, where the value begins.
    ASSERT_EQ(h.read(item, 8, next), 0);  // relative to the item's window
    EXPECT_EQ(h.get_element(), 0x1155);
    EXPECT_EQ(next, 16u);
}

TEST(DicomData, EmptySequencesAndRefusedPlacements) {
    rq_log_capture cap(7);
    const enc e = k_ile;
    dicom_data_class d(e.order, e.encoding);
    dicom_sq_class empty(e.order, e.encoding);
    ASSERT_EQ(d.set_sq(DICOM_tag_referenced_image_sequence, empty), 0);
    dicom_sq_class sq(e.order, e.encoding);
    ASSERT_EQ(d.get_sq(DICOM_tag_referenced_image_sequence, sq), 0);
    dicom_sq_item_class item(e.order, e.encoding);
    // With no items the first call already reports the end, and rewinding must not make the second
    // call return anything else.
    EXPECT_EQ(sq.next_item(item), 0);
    EXPECT_EQ(sq.next_item(item), 0);

    const std::string before = bytes_of_object(d);
    dicom_sq_class again(e.order, e.encoding);
    EXPECT_EQ(d.set_sq(DICOM_tag_referenced_image_sequence, again), -1);
    EXPECT_TRUE(cap.contains("Sequence already exists. Cannot currently overwrite it."));
    // This attempt uses a tag that is not yet in the data set, so the byte order is the only
    // ground for refusal.
    dicom_sq_class big_endian(1, 2);
    EXPECT_EQ(d.set_sq(DICOM_tag_referenced_study_sequence, big_endian), -1);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::set_sq: Byte order of sequence does not match object, cannot set."));
    EXPECT_EQ(bytes_of_object(d), before);

    // A sequence whose header carries a defined length takes no items.
    dicom_sq_class fixed(e.order, e.encoding);
    // The sequence's own header is read at offset 0, given a length of 0 and written back in
    // place, which turns it into a defined-length sequence.
    dicom_value_hdr_class h(fixed, 0);
    h.set_length(0);
    ASSERT_EQ(h.write(fixed, 0), 0);
    const std::string fixed_before = bytes_of_object(fixed);
    EXPECT_EQ(fixed.add(item), -1);
    EXPECT_TRUE(cap.contains("dicom_sq_class::add: Cannot add to an explicit length sequence yet"));
    EXPECT_EQ(bytes_of_object(fixed), fixed_before);
}

TEST(DicomData, QueryLevelKeepsAPresentKey) {
    dicom_data_class d(2, 1);
    ASSERT_EQ(d.set_uid(DICOM_tag_series_instance_uid, "1.2.3"), 0);
    ASSERT_EQ(d.set_query_level(DICOM_QUERY_SERIES), 0);
    norva_string_class s;
    ASSERT_EQ(d.get_string(DICOM_tag_series_instance_uid, s), 0);
    EXPECT_EQ(s, "1.2.3");
    ASSERT_EQ(d.get_string(DICOM_tag_query_retrieve_level, s), 0);
    EXPECT_EQ(s, "SERIES");
    // Setting a level adds its key with an empty value when the key is absent: the patient ID is
    // found, but holds "". The series UID above was already present and kept its value.
    ASSERT_EQ(d.set_query_level(DICOM_QUERY_PATIENT), 0);
    EXPECT_EQ(d.get_string(DICOM_tag_patient_id, s), 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(d.set_query_level(4), -1);
}

TEST(DicomData, AssignmentSharesAndCopyFromCopies) {
    const enc e = k_ele;
    dicom_data_class a(e.order, e.encoding);
    build_three_items(a, e);
    // shared starts with another encoding than a; the assignment has to bring over a's VR type
    // along with the data.
    dicom_data_class shared(2, 1);
    shared = a;
    EXPECT_EQ(shared.get_vr_type(), 2);
    ASSERT_EQ(a.set_string(DICOM_tag_modality, "MR"), 0);
    norva_string_class s;
    ASSERT_EQ(shared.get_string(DICOM_tag_modality, s), 0);
    EXPECT_EQ(s, "MR");  // the same segments

    dicom_sq_class sq(e.order, e.encoding);
    ASSERT_EQ(a.get_sq(DICOM_tag_referenced_image_sequence, sq), 0);
    dicom_sq_item_class it(e.order, e.encoding);
    ASSERT_EQ(sq.first(it), 0);
    ASSERT_EQ(sq.next(it), 0);
    dicom_data_class copy(2, 1);
    // The item is a window on the middle of a's bytes. copy_from gives copy storage of its own
    // holding just that item, wrapper included, in a's encoding rather than the one copy was built
    // with.
    ASSERT_EQ(copy.copy_from(it), 0);
    EXPECT_FALSE(copy.is_window());
    EXPECT_EQ(bytes_of_object(copy), item(text(0x0008, 0x1155, "UI", "1.2", e), e));
    ASSERT_EQ(copy.get_string(DICOM_tag_referenced_sop_instance_uid, s), 0);
    EXPECT_EQ(s, "1.2");

    dicom_sop_instance_class sop(2, 1);
    ASSERT_EQ(sop.set_sop_uids("1.2.840.10008.5.1.4.1.1.7", "1.2.3.4"), 0);
    EXPECT_EQ(bytes_of_object(sop), text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7", k_ile) +
                                        text(0x0008, 0x0018, "UI", "1.2.3.4", k_ile));
}

}  // namespace
