/*
 * Checks a data set held as a chain of value segments whose bytes are addressed by one running
 * offset. Searches and walks start at an offset and move it, so a test resets it before a fresh
 * search. Other tests cut the same bytes into different segments, remove, share or copy elements,
 * and read or write files, expecting the joined bytes not to depend on the cut. Damaged input has
 * to end in an error or a zero length, not in a loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_value_list.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"

using namespace dsb;

namespace {

// (0008,0016) UI, (0010,0010) PN, (0028,0008) IS, (0028,0010) US, (0028,0011) US, (0028,0100) US.
std::string flat(const enc& e) {
    // All these VRs have the short form, so the layout is the same in each encoding: the elements
    // start at 0, 14, 28, 38, 48 and 58, and the whole is 68 bytes. Tests below count on these
    // numbers.
    return text(0x0008, 0x0016, "UI", "1.2.3", e) + text(0x0010, 0x0010, "PN", "DOE^J", e) +
           text(0x0028, 0x0008, "IS", "1", e) + us(0x0028, 0x0010, 512, e) + us(0x0028, 0x0011, 256, e) +
           us(0x0028, 0x0100, 16, e);
}

TEST(DicomValueList, FindTagStopsWhereTheTagBelongs) {
    for (const enc& e : {k_ile, k_ele, k_ebe}) {
        const std::string bytes = flat(e);
        auto l = list_of(bytes, e);
        uint32_t start = 0, in_seg = 99;
        dicom_segment_node* seg = nullptr;
        EXPECT_EQ(l->find_tag(0x0002, 0x0010, start, in_seg, seg), -1);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(in_seg, 0u);
        start = 0;
        EXPECT_EQ(l->find_tag(0x7FE0, 0x0010, start, in_seg, seg), -1);
        EXPECT_EQ(start, bytes.size());
        EXPECT_EQ(in_seg, bytes.size());
        start = 0;
        ASSERT_EQ(l->find_tag(0x0028, 0x0010, start, in_seg, seg), 0);
        EXPECT_EQ(start, bytes.find(us(0x0028, 0x0010, 512, e)));
        // An absent tag stops at the first greater one.
        start = 0;
        EXPECT_EQ(l->find_tag(0x0028, 0x0009, start), -1);
        EXPECT_EQ(start, bytes.find(us(0x0028, 0x0010, 512, e)));
    }
}

TEST(DicomValueList, FindTagEntersAnItemOnlyFromItsHeader) {
    const enc e = k_ele;
    const std::string inner = us(0x0028, 0x0010, 7, e);
    const std::string before = us(0x0008, 0x0000, 0, e);
    const std::string bytes = before + sequence(0x0008, 0x1140, item(inner, e), e) + us(0x0028, 0x0010, 9, e);
    auto l = list_of(bytes, e);
    const uint32_t item_at = static_cast<uint32_t>(before.size() + 12);
    // Tags inside an item have an order of their own, so the start decides which Rows is meant.
    // From the item header at 10 + 12 = 22 the search goes inside and finds 7 at 30; from an
    // element of the outer level it finds 9.
    uint32_t start = item_at;
    ASSERT_EQ(l->find_tag(0x0028, 0x0010, start), 0);
    EXPECT_EQ(start, item_at + 8);
    uint16_t v = 0;
    EXPECT_EQ(l->get_short(dicom_tag_class(0x0028, 0x0010), v, item_at), 0);
    EXPECT_EQ(v, 7);
    // From an ordinary element the sequence is passed over whole.
    EXPECT_EQ(l->get_short(dicom_tag_class(0x0028, 0x0010), v, 0), 0);
    EXPECT_EQ(v, 9);
}

TEST(DicomValueList, SearchHintsResumeWhereTheLastSearchLeftOff) {
    const enc e = k_ele;
    const std::string bytes = flat(e);
    auto l = list_of(bytes, e);
    l->set_list_mode(1);
    uint32_t start = 0;
    ASSERT_EQ(l->find_tag(0x0028, 0x0010, start), 0);
    // Spoil (0008,0016)'s length: a search from the data set's start would
    // now overshoot, so a success shows the search resumed at the hint.
    auto* lit = static_cast<dicom_literal_class*>(l->first_segment()->ref.get());
    const std::string saved = bytes.substr(6, 2);
    // In explicit VR the length of a UI element is at offset 6, after tag and VR. 0x7000 is 28672,
    // far past the 68 bytes of the data set.
    lit->pack_short(6, 0x7000);
    start = 0;
    EXPECT_EQ(l->find_tag(0x0028, 0x0011, start), 0);
    start = 0;
    EXPECT_EQ(l->find_tag(0x0028, 0x0008, start), 0);  // from the first element of group 0028
    start = 0;
    // A failed search must leave the hints usable, which the next search in the same group proves.
    EXPECT_EQ(l->find_tag(0x0028, 0x0009, start), -1);
    start = 0;
    EXPECT_EQ(l->find_tag(0x0028, 0x0008, start), 0);
    // A new mode drops the hints: the spoiled length now misleads the search.
    l->set_list_mode(0);
    start = 0;
    EXPECT_EQ(l->find_tag(0x0028, 0x0011, start), -1);
    lit->pack_bytes(6, saved.data(), 2);
    start = 0;
    EXPECT_EQ(l->find_tag(0x0028, 0x0011, start), 0);
}

TEST(DicomValueList, LocateSkipsEmptySegmentsAndStopsAtTheEnd) {
    const enc e = k_ile;
    auto l = list_of_pieces({us(0x0028, 0x0010, 1, e), "", us(0x0028, 0x0011, 2, e)}, e);
    uint32_t in_seg = 0;
    dicom_segment_node* seg = nullptr;
    // Offset 10 is the end of the first segment and also the place of the empty second one, but
    // the byte there belongs to the third. Returning the empty node would give callers a segment
    // with nothing to read at in_seg 0.
    ASSERT_EQ(l->locate(10, in_seg, seg), 0);
    EXPECT_EQ(seg, l->next_segment(l->next_segment(l->first_segment())));
    EXPECT_EQ(in_seg, 0u);
    EXPECT_EQ(l->locate(20, in_seg, seg), -1);
    EXPECT_EQ(l->get_length(), 20u);
}

TEST(DicomValueList, UndefinedLengthsResolveToTheirDelimiters) {
    for (const enc& e : {k_ile, k_ele}) {
        const uint32_t hl = e.encoding == 2 ? 12 : 8;
        const std::string seq = sequence(0x0008, 0x1140, item("", e) + item("", e), e);
        const std::string after = us(0x0028, 0x0010, 3, e);
        auto l = list_of(seq + after, e);
        // Header, two items of 8 bytes with an 8-byte delimiter each, and the sequence delimiter:
        // 12 + 40 = 52 in explicit VR, 8 + 40 = 48 in implicit. The closing delimiter counts as
        // part of the value, so adding the length to the value's offset lands on the next element.
        EXPECT_EQ(l->get_element_length(0), hl + 8 + 8 + 8 + 8 + 8);
        EXPECT_EQ(l->get_value_length(0), 8u * 5);
        EXPECT_EQ(l->get_element_length(hl), 16u);  // the first item with its delimiter
        uint32_t offset = 0, length = 0;
        dicom_tag_class tag;
        ASSERT_EQ(l->get_gelv_tag_length(offset, tag, length), 0);
        EXPECT_EQ(offset, hl);
        EXPECT_EQ(length, 40u);

        offset = 0;
        // From a sequence the step goes to its delimiter, past the items in one go; one more step
        // leaves the sequence. Entering the items takes an offset at an item header, as tried
        // below.
        ASSERT_EQ(l->get_next_tag(offset, tag, length), 0);
        EXPECT_EQ(tag, 0xFFFEE0DDu);
        EXPECT_EQ(offset, seq.size() - 8);
        ASSERT_EQ(l->get_next_tag(offset, tag, length), 0);
        EXPECT_EQ(tag, 0x00280010u);
        EXPECT_EQ(offset, seq.size());
        EXPECT_EQ(l->get_next_tag(offset, tag, length), -1);  // nothing follows

        // An item steps into its first element.
        offset = hl;
        ASSERT_EQ(l->get_next_tag(offset, tag, length), 0);
        EXPECT_EQ(tag, 0xFFFEE00Du);
        uint32_t at = hl;
        l->skip_item_header(at);
        EXPECT_EQ(at, hl + 8);
        l->skip_item_header(at);  // not an item: unchanged
        EXPECT_EQ(at, hl + 8);
    }
}

TEST(DicomValueList, BrokenStructureGivesZeroLengthsNotLoops) {
    rq_log_capture cap(7);
    const enc e = k_ile;
    // A sequence with no delimiter, an item where only items may stand, and
    // items nested far too deep.
    auto open = list_of(sequence(0x0008, 0x1140, item("", e), e).substr(0, 8 + 16), e);
    // The 24 bytes kept are the 8-byte sequence header and the 16-byte item, without the
    // sequence's delimiter. 0 stands for failure here, so a loop adding this length to an offset
    // has to test for 0 first or it stays in place forever.
    EXPECT_EQ(open->get_element_length(0), 0u);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::get_gelv_tag_length: Error finding value for offset"));
    auto stray = list_of(header(0x0008, 0x1140, "SQ", k_undefined, e) + us(0x0028, 0x0010, 1, e), e);
    EXPECT_EQ(stray->get_element_length(0), 0u);
    EXPECT_TRUE(cap.contains(": Item tag not found."));
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += header(0x0008, 0x1140, "SQ", k_undefined, e) + header(0xFFFE, 0xE000, "", k_undefined, e);
    auto nested = list_of(deep, e);
    EXPECT_EQ(nested->get_element_length(0), 0u);
    EXPECT_TRUE(cap.contains("nested deeper than 256 levels"));
    EXPECT_NE(nested->check_structure("t", 0, 0xFFFFFFFF), 0);
    // A length that would wrap past 4 GiB ends the search instead of looping.
    auto wrap = list_of(header(0x0008, 0x0016, "UI", 0xFFFFFFF0u, e) + us(0x0028, 0x0010, 1, e), e);
    // The element after it would be at 8 + 0xFFFFFFF0 = 0xFFFFFFF8, and 8 bytes further the 32-bit
    // offset is 0 again, back at the first element.
    uint32_t start = 0;
    EXPECT_EQ(wrap->find_tag(0x0028, 0x0010, start), -1);
    EXPECT_NE(wrap->check_structure("t", 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(list_of(flat(e) + "\x01\x02\x03", e)->check_structure("t", 0, 0xFFFFFFFF), 0);
}

TEST(DicomValueList, RemoveElementAcrossSegments) {
    const enc e = k_ele;
    const std::string a = us(0x0028, 0x0010, 1, e), b = text(0x0028, 0x0030, "DS", "0.5\\0.5", e),
                      c = us(0x0028, 0x0100, 16, e);
    {
        auto l = list_of(a + b + c, e);
        // Removing an absent tag succeeds and changes nothing, so callers need not look for it
        // first.
        EXPECT_EQ(l->remove_element(0x0028, 0x0011, 0), 0);
        EXPECT_EQ(bytes_of(*l), a + b + c);
        EXPECT_EQ(l->remove_element(0x0028, 0x0030, 0), 0);
        EXPECT_EQ(bytes_of(*l), a + c);
    }
    {
        // The value of b spans two segments; both shrink.
        auto l = list_of_pieces({a + b.substr(0, 10), b.substr(10) + c}, e);
        // b has 16 bytes. The first segment loses 10 of them, the header and two value bytes, and
        // the second loses 6.
        EXPECT_EQ(l->remove_element(0x0028, 0x0030, 0), 0);
        EXPECT_EQ(bytes_of(*l), a + c);
        EXPECT_EQ(segment_count(*l), 2);
    }
    {
        // A whole segment goes with its element, unless it is the only one.
        auto l = list_of_pieces({a, b, c}, e);
        EXPECT_EQ(l->remove_element(0x0028, 0x0030, 0), 0);
        EXPECT_EQ(segment_count(*l), 2);
        EXPECT_EQ(bytes_of(*l), a + c);
        auto only = list_of(b, e);
        // The last segment is kept, emptied to length 0, so the list still has a first segment.
        EXPECT_EQ(only->remove_element(0x0028, 0x0030, 0), 0);
        EXPECT_EQ(segment_count(*only), 1);
        EXPECT_EQ(only->get_length(), 0u);
    }
}

// A shared element keeps reading its bytes once the source drops it: whole
// segments are the source's own, partial ones copies, and a source made of
// the element alone gives copies only (its removal changes its one segment).
TEST(DicomValueList, SharedElementOutlivesItsRemovalFromTheSource) {
    const enc e = k_ele;
    const std::string a = us(0x0028, 0x0010, 1, e), b = text(0x0028, 0x0030, "DS", "0.5\\0.5\\0.25", e),
                      c = us(0x0028, 0x0100, 16, e);
    struct share_case {
        const char* name;
        std::vector<std::string> pieces;
        int shared;  // segments of the share that are the source's own
    };
    // b is 8 + 12 = 20 bytes. In the first case it is cut into 9, 4 and 7, and just the middle
    // piece is a segment with nothing else in it, so 1 is shared and the other two are copied.
    const std::vector<share_case> cases = {
        {"spans three segments", {a + b.substr(0, 9), b.substr(9, 4), b.substr(13) + c}, 1},
        {"segments of its own", {a, b.substr(0, 8), b.substr(8), c}, 2},
        {"inside one segment", {a + b + c}, 0},
        {"the whole source", {b.substr(0, 8), b.substr(8)}, 0},
    };
    for (const share_case& k : cases) {
        SCOPED_TRACE(k.name);
        auto source = list_of_pieces(k.pieces, e);
        dicom_value_list_class share(2, 2);
        ASSERT_EQ(share.share_element(*source, 0x0028, 0x0030, 0), 0);
        EXPECT_EQ(bytes_of(share), b);
        int shared = 0;
        for (dicom_segment_node* n = share.first_segment(); n; n = share.next_segment(n))
            for (dicom_segment_node* m = source->first_segment(); m; m = source->next_segment(m))
                shared += n->ref.get() == m->ref.get();
        EXPECT_EQ(shared, k.shared);
        // The removal shortens or drops source segments, and the share must still read b
        // afterwards. That would fail if a segment shortened here were also part of the share.
        ASSERT_EQ(source->remove_element(0x0028, 0x0030, 0), 0);
        std::string rest = bytes_of(*list_of_pieces(k.pieces, e));
        rest.erase(rest.find(b), b.size());
        EXPECT_EQ(bytes_of(*source), rest);
        EXPECT_EQ(bytes_of(share), b);
    }
    rq_log_capture cap(7);
    dicom_value_list_class share(2, 2);
    // Here an absent tag is an error, unlike in remove_element, as there is nothing to put into
    // the share.
    EXPECT_EQ(share.share_element(*list_of(a + c, e), 0x0028, 0x0030, 0), -1);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::share_element: No (0028,0030) to share")) << cap.text();
}

// An element that cannot be passed over is a failure of the removal, not an
// absent tag: nothing is removed and the list says why.
TEST(DicomValueList, RemoveElementFailsWhereTheWalkCannotGoOn) {
    const enc e = k_ele;
    const std::string a = us(0x0008, 0x0016, 1, e), c = us(0x0028, 0x0100, 16, e);
    const struct {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"header cut short", a + std::string("\x10\x00\x10\x00PN", 6),
         "dicom_value_list_class::remove_element: Error retrieving next header."},
        {"undefined length never closed", a + header(0x0008, 0x1140, "SQ", k_undefined, e) + c,
         "dicom_value_list_class::remove_element: Received zero length element."},
    };
    for (const auto& x : cases) {
        rq_log_capture cap(7);
        auto l = list_of(x.bytes, e);
        // In the first case the walk meets 6 bytes where a header needs 8. In the second the
        // target does exist behind the open sequence but cannot be reached. Returning 0 would tell
        // the caller that the tag is gone.
        EXPECT_EQ(l->remove_element(0x0028, 0x0100, 0), -1) << x.what;
        EXPECT_TRUE(rq_logged(cap, 'E', x.line)) << x.what << cap.text();
        EXPECT_EQ(bytes_of(*l), x.bytes) << x.what;
    }
}

// Inside the walk of an undefined length, a header that cannot be decoded is
// told in each caller's words, and the item it leaves open has no length.
TEST(DicomValueList, UndefinedLengthWalksTellWhatFailed) {
    const enc e = k_ile;
    // Both walkers open the sequence and the item and then meet 3 bytes where an 8-byte header
    // should be. Two lines are expected from each: one for the header, and one for the item, whose
    // length stays 0.
    const std::string bytes = header(0x0008, 0x1140, "SQ", k_undefined, e) + header(0xFFFE, 0xE000, "", k_undefined, e) +
                              std::string("\x28\x00\x10", 3);
    auto l = list_of(bytes, e);
    {
        rq_log_capture cap(7);
        uint32_t offset = 0, length = 0;
        dicom_tag_class tag;
        EXPECT_EQ(l->get_next_tag(offset, tag, length), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_value_list_class::get_next_tag: Error retrieving next header."))
            << cap.text();
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_value_list_class::get_next_tag: Received zero length item."));
    }
    {
        rq_log_capture cap(7);
        uint32_t offset = 0, length = 0;
        dicom_tag_class tag;
        EXPECT_EQ(l->get_gelv_tag_length(offset, tag, length), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_value_list_class::get_gelv_tag_length: Error retrieving tag."))
            << cap.text();
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_value_list_class::get_gelv_tag_length: Received zero length item."));
    }
}

TEST(DicomValueList, CopyFromTakesARangeOrNothing) {
    rq_log_capture cap(7);
    const enc e = k_ebe;
    const std::string bytes = flat(e);
    auto source = list_of_pieces({bytes.substr(0, 20), bytes.substr(20)}, e);
    dicom_value_list_class l(2, 1);
    // Bytes 10 to 39 come from both source segments, which meet at 20, and are joined into one.
    ASSERT_EQ(l.copy_from(*source, 10, 30), 0);
    EXPECT_EQ(bytes_of(l), bytes.substr(10, 30));
    EXPECT_EQ(l.get_byte_order().get(), 1);
    EXPECT_EQ(l.get_vr_encoding(), 2);
    EXPECT_EQ(segment_count(l), 1);
    // 10 + 68 is 78, ten past the end. The earlier content must survive, so the copy may replace
    // it no sooner than it is complete.
    EXPECT_EQ(l.copy_from(*source, 10, static_cast<uint32_t>(bytes.size())), -1);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::copy_from: Did not copy as much as I thought I would"));
    EXPECT_EQ(bytes_of(l), bytes.substr(10, 30));
}

class DicomValueListFile : public ::testing::Test {
protected:
    void open(const std::string& bytes) {
        path_ = dir_.file("ds.bin");
        ASSERT_TRUE(rq_write_file(path_, bytes));
        ASSERT_EQ(file_.open(path_.c_str(), 0, 0), 0);
    }
    rq_temp_dir dir_;
    std::string path_;
    norva_file_class file_;
};

TEST_F(DicomValueListFile, ChunkSizeIsCheckedAndRounded) {
    rq_log_capture cap(7);
    const enc e = k_ile;
    open(flat(e));
    dicom_value_list_class l(2, 1);
    // 15 is rounded down to 8, which is below the minimum of 16. The refusal comes before any
    // reading: the next call gets all 68 bytes without a seek in between.
    EXPECT_EQ(l.read_dicom_header(file_, 15, 1), -1);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::read_dicom_header: Buffer size is not a multiple of 8, 15, rounding down to 8"));
    EXPECT_TRUE(cap.contains("Buffer size to use is too small, 8, minimum allowable is 16 bytes"));
    ASSERT_EQ(l.read_dicom_header(file_, 1001, 1), 0);
    EXPECT_TRUE(cap.contains("rounding down to 1000"));
    EXPECT_TRUE(cap.contains("Reading chunk of size 68"));
    EXPECT_EQ(bytes_of(l), flat(e));
}

TEST_F(DicomValueListFile, ChunksEndOnElementsAndLargeValuesStandAlone) {
    const enc e = k_ele;
    const std::string big = element(0x0008, 0x0081, "ST", std::string(300, 'x'), e);
    const std::string bytes = flat(e).substr(0, 38) + big + us(0x0028, 0x0010, 5, e);
    open(bytes);
    dicom_value_list_class l(2, 2);
    // The 300-byte value is far larger than the 64-byte chunk, so the reader cannot fit it into
    // one and gives it its own segment.
    ASSERT_EQ(l.read_dicom_header(file_, 64, 1), 0);
    EXPECT_EQ(bytes_of(l), bytes);
    // Every segment ends on an element boundary or right after big's header,
    // and big's value is a segment of its own.
    bool own = false;
    for (dicom_segment_node* n = l.first_segment(); n; n = l.next_segment(n)) {
        EXPECT_LE(n->ref->length(), 300u);
        if (n->ref->length() == 300) own = true;
    }
    EXPECT_TRUE(own);
    uint16_t v = 0;
    EXPECT_EQ(l.get_short(dicom_tag_class(0x0028, 0x0010), v, 0), 0);
    EXPECT_EQ(v, 5);
}

TEST_F(DicomValueListFile, PixelDataStaysInTheFileIsSharedOrIsLeftOut) {
    const enc e = k_ele;
    const std::string head = flat(e);
    const std::string pixels = element(0x7FE0, 0x0010, "OW", std::string(4000, '\x11'), e);
    open(head + pixels);
    dicom_value_list_class kept(2, 2);
    // The last argument 1 keeps Pixel Data, as a reference into the file rather than in memory:
    // the value begins at 68 + 12 = 80, after flat and the explicit OW header.
    ASSERT_EQ(kept.read_dicom_header(file_, 64, 1), 0);
    EXPECT_EQ(kept.get_length(), head.size() + pixels.size());
    dicom_segment_node* last = kept.first_segment();
    while (kept.next_segment(last)) last = kept.next_segment(last);
    EXPECT_EQ(last->ref->storage_kind(), DICOM_STORAGE_FILE_REF);
    EXPECT_EQ(last->ref->length(), 4000u);
    EXPECT_EQ(last->ref->file_offset(), head.size() + 12);
    // Shared, the value stays the file's and still reads once the list has
    // dropped the element.
    const dicom_value_class* in_file = last->ref.get();
    dicom_value_list_class share(2, 2);
    ASSERT_EQ(share.share_element(kept, 0x7FE0, 0x0010, 0), 0);
    EXPECT_EQ(share.next_segment(share.first_segment())->ref.get(), in_file);
    ASSERT_EQ(kept.remove_element(0x7FE0, 0x0010, 0), 0);
    EXPECT_EQ(bytes_of(kept), head);
    EXPECT_EQ(bytes_of(share), pixels);

    file_.lseek(0, SEEK_SET);
    dicom_value_list_class left(2, 2);
    ASSERT_EQ(left.read_dicom_header(file_, 1024, 0), 0);
    EXPECT_EQ(left.get_length(), head.size());
    // Left out, Pixel Data ends the list in front of its header, but the header has been consumed:
    // the file stands at 80, on the first pixel byte.
    EXPECT_EQ(file_.lseek(0, SEEK_CUR), static_cast<int64_t>(head.size() + 12));
}

TEST_F(DicomValueListFile, StrayTrailingBytesStayAsTheLastSegment) {
    const enc e = k_ile;
    // One US element is 10 bytes, so the substr keeps all of it; the 5 bytes behind it are too few
    // for a header. They are kept, not dropped, so the list still holds the whole file.
    const std::string bytes = us(0x0028, 0x0010, 1, e).substr(0, 10) + "\x01\x02\x03\x04\x05";
    open(bytes);
    dicom_value_list_class l(2, 1);
    ASSERT_EQ(l.read_dicom_header(file_, 16, 1), 0);
    EXPECT_EQ(bytes_of(l), bytes);
}

TEST_F(DicomValueListFile, BadInputFailsTheRead) {
    const enc e = k_ele;
    struct {
        const char* what;
        std::string bytes;
        const char* log;
    } cases[] = {
        {"length past the end", flat(e) + header(0x0028, 0x1050, "DS", 40, e) + "1.0", "runs past the end of the file"},
        {"huge value", flat(e) + header(0x0029, 0x1010, "OB", 0x7FFFFFF0u, e) + "abcd", "runs past the end of the file"},
        {"pixel data cut short", flat(e) + header(0x7FE0, 0x0010, "OW", 4000, e) + std::string(100, '\0'),
         "Pixel data length 4000"},
        {"sequence never closed", flat(e) + header(0x0040, 0x0275, "SQ", k_undefined, e) + item(us(0x0028, 0x0010, 1, e), e),
         "File ends inside 1 open sequences or items"},
        {"truncated long header", flat(e) + header(0x7FE1, 0x0010, "OB", 2, e).substr(0, 10),
         "Error unpacking gelv header"},
    };
    for (const auto& c : cases) {
        rq_log_capture cap(7);
        // Sizes are checked against what the file has: 40 bytes declared with 3 present, 4000 with
        // 100, or 10 bytes where a long header needs 12. In the unclosed sequence the item has its
        // own delimiter, so 1 level is left open.
        open(c.bytes);
        dicom_value_list_class l(2, 2);
        EXPECT_EQ(l.read_dicom_header(file_, 64, 1), -1) << c.what;
        EXPECT_TRUE(cap.contains(c.log)) << c.what << "\n" << cap.text();
        file_.close();
    }
    std::string deep;
    // A pair takes 20 bytes in explicit VR, so 256 open headers fill 2560 bytes, more than two
    // chunks of 1024; the depth has to be carried from chunk to chunk.
    for (int i = 0; i < 3000; ++i) deep += header(0x0008, 0x1140, "SQ", k_undefined, e) + header(0xFFFE, 0xE000, "", k_undefined, e);
    rq_log_capture cap(7);
    open(deep);
    dicom_value_list_class l(2, 2);
    EXPECT_EQ(l.read_dicom_header(file_, 1024, 1), -1);
    EXPECT_TRUE(cap.contains("nested deeper than 256 levels"));
}

TEST(DicomValueList, WriteRangeWritesOnlyTheRange) {
    rq_temp_dir dir;
    const enc e = k_ile;
    const std::string bytes = flat(e);
    auto l = list_of_pieces({bytes.substr(0, 17), bytes.substr(17, 20), bytes.substr(37)}, e);
    // The segments are 17, 20 and 31 bytes. The ranges cover part of one segment, 5 to 14; all
    // three, 10 to 49; exactly the middle one, 17 to 36; and two ask for more than the 68 bytes,
    // where writing stops at the end without an error.
    for (auto r : {std::make_pair(0u, 80u), std::make_pair(5u, 10u), std::make_pair(10u, 40u), std::make_pair(37u, 43u),
                   std::make_pair(17u, 20u)}) {
        norva_file_class f;
        const std::string path = dir.file("out.bin");
        ASSERT_EQ(f.open(path.c_str(), 0x0301, 0666), 0);
        ASSERT_EQ(l->write_range(f, 7, r.first, r.second), 0);
        f.close();
        EXPECT_EQ(rq_read_file(path), bytes.substr(r.first, r.second)) << r.first << "+" << r.second;
    }
}

}  // namespace

namespace {

// An undefined-length UN in explicit VR holds items in implicit VR little
// endian, whatever the data set's syntax.
std::string with_un(const enc& e) {
    const std::string inner = item(us(0x0028, 0x0010, 7, k_ile) + text(0x0029, 0x1021, "LO", "inner", k_ile), k_ile) +
                              header(0xFFFE, 0xE0DD, "", 0, k_ile);
    return text(0x0008, 0x0060, "CS", "CT", e) + us(0x0028, 0x0010, 2, e) + text(0x0029, 0x0010, "LO", "PRIV", e) +
           header(0x0029, 0x1020, "UN", k_undefined, e) + inner + text(0x0029, 0x1030, "LO", "after", e);
}

TEST(DicomValueList, UndefinedLengthUnIsWalkedAsImplicitLittleEndian) {
    for (const enc& e : {k_ele, k_ebe}) {
        const std::string bytes = with_un(e);
        auto l = list_of(bytes, e);
        EXPECT_EQ(l->check_structure("t", 0, 0xFFFFFFFF), 0);
        uint32_t start = 0;
        ASSERT_EQ(l->find_tag(0x0029, 0x1020, start), 0);
        // 12 for the UN header, 8 for the item, 10 and 14 for its elements and 8 for each
        // delimiter make 60. Read in the outer syntax the inner headers would give wrong lengths,
        // and the walk would miss the delimiters.
        EXPECT_EQ(l->get_element_length(start), 12u + 8u + 10u + 14u + 8u + 8u);
        norva_string_class s;
        EXPECT_EQ(l->get_string(dicom_tag_class(0x0029, 0x1030), s, 0), 0);
        EXPECT_EQ(s, "after");

        rq_temp_dir dir;
        const std::string path = dir.file("un.bin");
        ASSERT_TRUE(rq_write_file(path, bytes));
        norva_file_class f;
        ASSERT_EQ(f.open(path.c_str(), 0, 0), 0);
        dicom_value_list_class read(e.order, e.encoding);
        // 16 is the smallest chunk allowed, so the 48 bytes of UN content take several chunks and
        // the reader has to remember across them that it is inside the UN.
        ASSERT_EQ(read.read_dicom_header(f, 16, 1), 0);
        EXPECT_EQ(bytes_of(read), bytes);

        // Re-encoded, the UN's content stays as it is.
        ASSERT_EQ(l->set_transfer_vr(1, 2), 0);
        // The UN header itself shrinks to 8 bytes like other long ones, while its content, being
        // implicit little endian already, equals what with_un builds for the new syntax.
        std::string want = with_un(k_ile);
        EXPECT_EQ(bytes_of(*l), want);
    }
}

}  // namespace
