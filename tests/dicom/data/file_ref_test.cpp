/*
 * Tests two kinds of value that refer to bytes held elsewhere: one backed by a stretch of an open
 * file, the other by a list of further values. The file-backed value starts at the file position
 * found on construction and runs to the end of the file; it can be overwritten in place but never
 * resized. The list-backed value presents its members as one run of bytes and refuses writes.
 * Offsets passed to either are relative to the value, not to the file or member behind it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_file_ref.h"
#include "tests/support/log_capture.h"

namespace {

// Order 1 is big endian and 2 little endian. Arrays below are also built with 3, the order of the
// host.
const dicom_byte_order_class k_le(2), k_be(1);
const int32_t k_explicit = 2;

class DicomFileRef : public ::testing::Test {
protected:
    // A file of size bytes 0, 1, 2 ... (mod 256), open for reading and writing.
    void open_file(size_t size) {
        path_ = dir_.file("data.bin");
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i);
        ASSERT_TRUE(rq_write_file(path_, bytes));
        ASSERT_EQ(file_.open(path_.c_str(), 2, 0), 0);
    }
    // Reads the file afresh by its path and not through file_, so a packed value counts only once
    // it is visible from outside.
    std::string contents() { return rq_read_file(path_); }

    rq_temp_dir dir_;
    std::string path_;
    norva_file_class file_;
};

TEST_F(DicomFileRef, LengthRunsToTheEndOfTheFile) {
    open_file(5000);
    file_.lseek(1000, SEEK_SET);
    // The first order given is that of the bytes in the file. The start is taken from the file
    // position at this moment: 5000 - 1000 leaves a length of 4000.
    dicom_file_ref_class v(&file_, k_be, k_le, k_explicit);
    EXPECT_EQ(v.length(), 4000u);
    EXPECT_EQ(v.file_offset(), 1000u);
    EXPECT_EQ(v.storage_kind(), 1);
    file_.lseek(6000, SEEK_SET);
    dicom_file_ref_class past(&file_, k_be, k_le, k_explicit);
    // Starting past the end gives an empty value; a plain unsigned 5000 - 6000 would wrap to a
    // huge length.
    EXPECT_EQ(past.length(), 0u);
    uint8_t c = 9;
    EXPECT_EQ(past.unpack_char(0, c), -1);
    // A failed unpack leaves the caller's variable alone.
    EXPECT_EQ(c, 9);
}

TEST_F(DicomFileRef, PacksInPlaceWithinTheFile) {
    rq_log_capture cap(7);
    open_file(100);
    file_.lseek(90, SEEK_SET);
    dicom_file_ref_class v(&file_, k_be, k_le, k_explicit);
    // The value covers file bytes 90 to 99. A short at 9 would need bytes 9 and 10, and a double
    // at 3 would need 3 to 10, so both go one byte past the end.
    ASSERT_EQ(v.length(), 10u);
    const std::string before = contents();
    EXPECT_EQ(v.pack_short(9, 0x1234), -1);  // would grow the value
    EXPECT_EQ(v.pack_double(3, 1.0), -1);
    EXPECT_EQ(contents(), before);
    // These two refusals are silent: nothing from this class may show up in the log.
    EXPECT_EQ(cap.text().find("dicom_file_ref_class"), std::string::npos);
    ASSERT_EQ(v.pack_short(8, 0x1234), 0);
    EXPECT_EQ(contents().substr(98), "\x12\x34");  // the file's byte order
    ASSERT_EQ(v.pack_string(0, "HELLO"), 0);
    // The blanks are zero bytes, not spaces, and so they end the text when it is unpacked below.
    ASSERT_EQ(v.pack_blank(5, 2), 0);
    EXPECT_EQ(contents().substr(90, 7), std::string("HELLO\0\0", 7));
    EXPECT_EQ(v.length(), 10u);
    uint16_t s = 0;
    ASSERT_EQ(v.unpack_short(8, s), 0);
    EXPECT_EQ(s, 0x1234);
    norva_string_class text("keep");
    // A length of 0 succeeds without touching the output; it does not mean "the whole value".
    ASSERT_EQ(v.unpack_string(0, text, 0), 0);
    EXPECT_EQ(text.str(), "keep");
    ASSERT_EQ(v.unpack_string(0, text, 6), 0);
    EXPECT_EQ(text.str(), "HELLO");
    // From 5 only five bytes are left. The request for 6 is refused, not shortened.
    EXPECT_EQ(v.unpack_string(5, text, 6), -1);
    char buf[4];
    EXPECT_EQ(v.unpack_bytes(8, buf, 4), -1);
    EXPECT_TRUE(cap.contains("dicom_file_ref_class::unpack_bytes: Referenced list shorter than requested size."));

    cap.clear();
    // Calls that would change the length or structure are refused even where the range fits, as
    // with contracting 4 bytes at 4.
    EXPECT_EQ(v.expand(0, 4), -1);
    EXPECT_TRUE(cap.contains("dicom_file_ref_class::expand: Attempt to write to read only value"));
    EXPECT_EQ(v.contract(4, 4), -1);
    EXPECT_EQ(v.split(2, new dicom_literal_class(k_le, k_explicit)), -1);
    // Single bytes have no order to swap, so this succeeds with nothing to do, while two-byte
    // units are refused.
    EXPECT_EQ(v.swap_bytes(0, 4, 1), 0);
    EXPECT_EQ(v.swap_bytes(0, 4, 2), -1);
    EXPECT_TRUE(cap.contains("dicom_file_ref_class::swap_bytes: Cannot swap bytes in this type of value yet"));
}

TEST_F(DicomFileRef, ArraysSwapAgainstTheFileOrder) {
    rq_log_capture cap(3);
    open_file(16);
    file_.lseek(0, SEEK_SET);
    dicom_file_ref_class v(&file_, k_be, k_le, k_explicit);
    dicom_double_array_class d(3);  // host (little endian)
    // unpack_array takes its size in bytes, whereas pack_array takes a count of elements: the same
    // two doubles are 16 here and 2 when written back.
    ASSERT_EQ(v.unpack_array(0, d, 16), 0);
    ASSERT_EQ(d.count(), 2u);
    unsigned char want[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(std::memcmp(d.data(), want, 8), 0);
    dicom_double_array_class raw(1);  // the file's own order: as it is
    ASSERT_EQ(v.unpack_array(8, raw, 8), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(raw.data())[0], 8);
    EXPECT_EQ(v.unpack_array(8, raw, 16), -1);
    EXPECT_TRUE(cap.contains("dicom_file_ref_class::unpack_array: Error, size of file is smaller than requested length."));

    // Written back reversed, so the file holds the same bytes again.
    const std::string before = contents();
    ASSERT_EQ(v.pack_array(0, d, 2), 0);
    EXPECT_EQ(contents(), before);
    dicom_short_array_class s(2u, 3);
    s[0] = 0x0102;
    s[1] = 0x0304;
    // Two shorts at 12 fill bytes 12 to 15 exactly; at 14 they would run two bytes past the end.
    ASSERT_EQ(v.pack_array(12, s, 2), 0);
    EXPECT_EQ(contents().substr(12), "\x01\x02\x03\x04");
    EXPECT_EQ(v.pack_array(14, s, 2), -1);
    EXPECT_EQ(v.pack_array(0, s, 3), -1);  // more elements than the array has

    dicom_char_array_class bytes;
    bytes.assign("ab", 2);
    // The last argument is the index in the array where the new bytes go, so the two already there
    // are kept and the array grows to 5.
    ASSERT_EQ(v.unpack_array(4, bytes, 3, 2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), bytes.length()), "ab\x04\x05\x06");
}

TEST_F(DicomFileRef, LargeMismatchedArraysGoThroughTheBuffer) {
    open_file(100000);
    file_.lseek(0, SEEK_SET);
    dicom_file_ref_class v(&file_, k_be, k_le, k_explicit);
    dicom_short_array_class s(40000u, 3);
    for (uint32_t i = 0; i < 40000; ++i) s[i] = static_cast<uint16_t>(i);
    // The order of the host differs from that of the file, so 80000 bytes have to be swapped on
    // the way. The values stay below 65536 and therefore survive the cast to 16 bits.
    ASSERT_EQ(v.pack_array(10, s, 40000), 0);
    dicom_short_array_class back(3);
    ASSERT_EQ(v.unpack_array(10, back, 80000), 0);
    ASSERT_EQ(back.count(), 40000u);
    for (uint32_t i = 0; i < 40000; i += 997) EXPECT_EQ(back[i], i);
    // Element 300 is 0x012C and lies at 10 + 2 * 300 = 610, high byte first.
    EXPECT_EQ(contents().substr(10 + 2 * 300, 2), "\x01\x2C");
}

TEST_F(DicomFileRef, CopiesBetweenFiles) {
    rq_log_capture cap(7);
    open_file(64);
    file_.lseek(16, SEEK_SET);
    dicom_file_ref_class v(&file_, k_le, k_le, k_explicit);

    const std::string src_path = dir_.file("src.bin");
    ASSERT_TRUE(rq_write_file(src_path, "abcdefghij"));
    norva_file_class src;
    ASSERT_EQ(src.open(src_path.c_str(), 0, 0), 0);
    uint32_t n = 4;
    // Copies from offset 2 of the source to the start of this value. The count goes both ways: in
    // as the bytes wanted, out as the bytes copied.
    ASSERT_EQ(v.read(src, 2, n, 3), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(contents().substr(16, 4), "cdef");
    n = 100;  // the source ends first
    ASSERT_EQ(v.read(src, 6, n, 3), 0);
    EXPECT_EQ(n, 4u);
    // From 6 the ten-byte source has four bytes left. Byte 20 of the target still holds its
    // original 0x14, so nothing beyond the copied bytes was touched.
    EXPECT_EQ(contents().substr(16, 5), "ghij\x14");
    EXPECT_EQ(v.length(), 48u);

    const std::string out_path = dir_.file("out.bin");
    norva_file_class out;
    ASSERT_EQ(out.open(out_path.c_str(), 1 | 0x100 | 0x200, 0644), 0);
    ASSERT_EQ(v.write(out, 7, 0, 6), 0);
    // Only two of the 48 bytes remain from 46, so the request for 10 is cut to file bytes 62 and
    // 63, which are 0x3E and 0x3F.
    ASSERT_EQ(v.write(out, 5, 46, 10), 0);
    EXPECT_TRUE(cap.contains("dicom_file_ref_class::write: Asked to write more than value length, truncating"));
    EXPECT_EQ(v.write(out, 5, 49, 1), -1);
    EXPECT_TRUE(cap.contains("dicom_file_ref_class::write: Asked to write from past end of value"));
    out.close();
    EXPECT_EQ(rq_read_file(out_path), "ghij\x14\x15\x3E\x3F");
}

// A reference over literals of lengths 10, 0 and 6.
class DicomRef : public ::testing::Test {
protected:
    // The members start at 0, 10 and 10. The empty one in the middle makes sure that looking up an
    // offset steps over members without bytes.
    void SetUp() override {
        members_ = new norva_list_class;
        add(std::string("0123456789"));
        add(std::string());
        add(std::string("ABCDEF"));
        ref_ = new dicom_ref_class(k_le, k_explicit, members_);
    }
    // The list's creator empties it when it lets it go.
    void TearDown() override {
        // The reference goes first, while its members still exist. The list may already be null
        // here, because a test can release it itself.
        ref_.release();
        if (members_) members_->delete_all();
    }
    // The new literal starts empty and grows as the bytes are packed, which a file-backed value
    // would refuse.
    void add(const std::string& bytes) {
        auto* v = new dicom_literal_class(k_le, k_explicit);
        v->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        norva_ref_list_push_back<dicom_value_class>(*members_, v);
    }
    norva_ref_ptr<norva_list_class> members_;
    norva_ref_ptr<dicom_ref_class> ref_;
};

TEST_F(DicomRef, ReadsAcrossMembers) {
    rq_log_capture cap(7);
    EXPECT_EQ(ref_->length(), 16u);
    EXPECT_EQ(ref_->storage_kind(), 0);
    uint8_t c = 0;
    ASSERT_EQ(ref_->unpack_char(12, c), 0);
    EXPECT_EQ(c, 'C');
    uint16_t s = 0;
    // A number has to lie within one member, so this fails although bytes 9 and 10 both exist.
    // unpack_bytes has no such limit and gathers "89" and "AB" from two members.
    EXPECT_EQ(ref_->unpack_short(9, s), -1);  // crosses into the next member
    ASSERT_EQ(ref_->unpack_short(10, s), 0);
    EXPECT_EQ(s, 'A' | ('B' << 8));
    char d[4];
    ASSERT_EQ(ref_->unpack_bytes(8, d, 4), 0);
    EXPECT_EQ(std::string(d, 4), "89AB");
    EXPECT_EQ(ref_->unpack_char(16, c), -1);
    EXPECT_EQ(ref_->unpack_bytes(14, d, 4), -1);
    EXPECT_TRUE(cap.contains("dicom_ref_class::unpack_bytes: Referenced list is shorter than requested size."));
    norva_string_class text;
    ASSERT_EQ(ref_->unpack_string(11, text, 3), 0);
    EXPECT_EQ(text.str(), "BCD");

    uint32_t pos = 0;
    norva_ref_ptr<dicom_value_class> holder;
    // Offset 15 less the 10 bytes before the last member gives position 5 in it; the holder is
    // that member.
    ASSERT_EQ(ref_->resolve(15, pos, holder), 0);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(holder->length(), 6u);

    // Nested references resolve to the value that holds the bytes.
    norva_ref_ptr<norva_list_class> outer(new norva_list_class);
    norva_ref_list_push_back<dicom_value_class>(*outer, new dicom_literal_class(k_le, k_explicit));
    norva_ref_list_push_back<dicom_value_class>(*outer, ref_.get());
    dicom_ref_class nested(k_le, k_explicit, outer);
    // The empty literal adds nothing, so 13 goes on into ref_ and there becomes 3 in its last
    // member. The holder is never an intermediate reference.
    ASSERT_EQ(nested.resolve(13, pos, holder), 0);
    EXPECT_EQ(pos, 3u);
    ASSERT_EQ(nested.unpack_char(13, c), 0);
    EXPECT_EQ(c, 'D');
    outer->delete_all();
}

TEST_F(DicomRef, RefusesChangesAndWritesWholeMembers) {
    rq_log_capture cap(7);
    EXPECT_EQ(ref_->pack_char(0, 1), -1);
    EXPECT_TRUE(cap.contains("dicom_ref_class::pack_char: Attempt to write to read only value"));
    dicom_short_array_class a(1u, 3);
    EXPECT_EQ(ref_->pack_array(0, a, 1), -1);
    EXPECT_TRUE(cap.contains("dicom_ref_class::pack_array: Attempt to write to read only value"));
    EXPECT_EQ(ref_->expand(0, 1), -1);
    EXPECT_EQ(ref_->swap_bytes(0, 4, 2), -1);
    EXPECT_EQ(ref_->swap_bytes(4, 4, 2), 0);
    rq_temp_dir dir;
    norva_file_class f;
    ASSERT_EQ(f.open(dir.file("o.bin").c_str(), 2 | 0x100, 0644), 0);
    uint32_t n = 1;
    EXPECT_EQ(ref_->read(f, 0, n, 10), -1);
    EXPECT_TRUE(cap.contains("dicom_ref_class::read: Attempt to write to read only value"));

    cap.clear();
    // Starting at 5 would split the first member, so the call fails before anything is written.
    EXPECT_EQ(ref_->write(f, 4, 5, 20), -1);
    EXPECT_TRUE(cap.contains("dicom_ref_class::write(f,l,l,l): Should write partial value: need to start part way"));
    EXPECT_EQ(ref_->write(f, 4, 0, 12), -1);  // the whole first member is out before the failure
    EXPECT_TRUE(cap.contains("Should write partial value: need to end part way"));
    ASSERT_EQ(ref_->write(f, 4, 0, 10), 0);
    ASSERT_EQ(ref_->write(f, 4, 10, 6), 0);
    ASSERT_EQ(ref_->write(f, 4), 0);
    f.close();
    // In order: 10 bytes from the write that failed part way, 10 and 6 from the two ranges that
    // end on member bounds, then 16 from the full write. The refused start at 5 left nothing.
    EXPECT_EQ(rq_read_file(dir.file("o.bin")), "0123456789" "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(ref_->file_offset(), 0u);
    dicom_ref_class empty(k_le, k_explicit, new norva_list_class);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.file_offset(), 0u);
}

TEST_F(DicomRef, SeesLaterChangesOfItsMembers) {
    // Added after ref_ was built: the reference shares the list and does not copy it, so 16 + 2
    // gives 18 and offset 17 is the second byte of "XY".
    add("XY");
    EXPECT_EQ(ref_->length(), 18u);
    uint8_t c = 0;
    ASSERT_EQ(ref_->unpack_char(17, c), 0);
    EXPECT_EQ(c, 'Y');
    // The last holder of the list releases the members with it.
    members_.release();
    // TearDown releases ref_ once more, so releasing an empty pointer has to be harmless; with
    // members_ null it skips delete_all.
    ref_.release();
}

}  // namespace
