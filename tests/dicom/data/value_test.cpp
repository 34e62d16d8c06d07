/*
 * Checks byte-order packing and the in-memory DICOM value that list elements are stored in:
 * growth, editing, typed and array access, file transfer and ownership of its buffer. Most checks
 * pack known data into a value and compare its raw bytes, so a wrong byte order cannot hide behind
 * a matching pack and unpack. Positions are byte offsets, and writing past the end lengthens the
 * value, while reading past the end fails. Many steps reuse the value left by the step before, so
 * inserting or moving one changes the expected lengths below it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/norva_file.h"
#include "dicom/data/dicom_byte_order.h"
#include "dicom/data/dicom_value.h"
#include "tests/support/log_capture.h"

namespace {

const dicom_byte_order_class k_le(2), k_be(1);
const int32_t k_explicit = 2;

// Goes by the length and not by a terminator, so zero bytes inside a value take part in the
// comparison.
std::string bytes_of(dicom_literal_class& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.length());
}

TEST(DicomByteOrder, PacksBothOrders) {
    unsigned char b[8];
    k_be.pack_32(b, 0x01020304u);
    EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04", 4), 0);
    k_le.pack_32(b, 0x01020304u);
    EXPECT_EQ(std::memcmp(b, "\x04\x03\x02\x01", 4), 0);
    uint32_t v = 0;
    k_le.unpack_32(b, v);
    EXPECT_EQ(v, 0x01020304u);
    // The buffer still holds the little-endian bytes 04 03 02 01, so reading them as big endian
    // must give the reversed number.
    k_be.unpack_32(b, v);
    EXPECT_EQ(v, 0x04030201u);
    k_be.pack_double(b, 1.0);
    EXPECT_EQ(std::memcmp(b, "\x3F\xF0\0\0\0\0\0\0", 8), 0);
    double d = 0;
    k_be.unpack_double(b, d);
    EXPECT_EQ(d, 1.0);
    k_le.pack_float(b, -2.5f);
    float f = 0;
    k_le.unpack_float(b, f);
    EXPECT_EQ(f, -2.5f);
    k_be.pack_16(b, 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    uint16_t s = 0;
    // The buffer starts with AB CD from the big-endian pack, which reads as 0xCDAB in little
    // endian.
    dicom_byte_order_class(7).unpack_16(b, s);  // anything but 1 is little endian
    EXPECT_EQ(s, 0xCDAB);
}

TEST(DicomLiteral, GrowthRule) {
    dicom_literal_class v(k_le, k_explicit);
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    // Packing 2 bytes at offset 10 of an empty value makes the length 10 + 2 = 12, with room
    // reserved beyond that. Little endian puts the low byte 0x34 first.
    ASSERT_EQ(v.pack_short(10, 0x1234), 0);
    EXPECT_EQ(v.length(), 12u);
    EXPECT_EQ(v.capacity(), 128u);
    EXPECT_EQ(v.data()[10], 0x34);

    // Small requests get some slack, here 88 bytes. A large buffer does not double: 100000 grows
    // by 16384 to 116384. Near the 32-bit limit the result is held at 0xFFFFFFFF, since wrapping
    // round would give a buffer smaller than asked for.
    EXPECT_EQ(dicom_literal_class::grown_capacity(0, 1000), 1088u);
    EXPECT_EQ(dicom_literal_class::grown_capacity(100000, 100100), 116384u);
    EXPECT_EQ(dicom_literal_class::grown_capacity(200, 300), 400u);  // doubling wins
    EXPECT_EQ(dicom_literal_class::grown_capacity(0xF0000000u, 0xFFFFFFF0u), 0xFFFFFFFFu);
    // With 0 as the second argument the growth rule applies and 1000 becomes 1088; with 1 the
    // capacity is exactly what was asked, even when that shrinks the buffer. The 12 bytes in use
    // are kept either way.
    ASSERT_NE(v.realloc(1000, 0), nullptr);
    EXPECT_EQ(v.capacity(), 1088u);
    ASSERT_NE(v.realloc(50, 1), nullptr);
    EXPECT_EQ(v.capacity(), 50u);
    EXPECT_EQ(v.length(), 12u);
    // A position past 4 GiB cannot be written.
    EXPECT_EQ(v.pack_long(0xFFFFFFFEu, 1), -1);
    EXPECT_EQ(v.length(), 12u);
}

TEST(DicomLiteral, Editing) {
    dicom_literal_class v(k_le, k_explicit);
    std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    ASSERT_EQ(v.pack_bytes(0, twenty.data(), 20), 0);
    // The position marks the end of the removed range: 4 bytes before offset 10 are offsets 6 to
    // 9, "GHIJ".
    ASSERT_EQ(v.contract(10, 4), 0);
    EXPECT_EQ(bytes_of(v), "ABCDEFKLMNOPQRST");
    // Only three bytes lie before offset 3, so four cannot be removed. The next call fails because
    // offset 17 is past the 16 bytes left.
    EXPECT_EQ(v.contract(3, 4), -1);
    EXPECT_EQ(v.contract(17, 1), -1);
    // Opens a 3-byte gap at offset 2 and moves the rest up, so "CDEF" now starts at offset 5. The
    // gap's content is not checked, so callers should fill it themselves.
    ASSERT_EQ(v.expand(2, 3), 0);
    EXPECT_EQ(v.length(), 19u);
    EXPECT_EQ(bytes_of(v).substr(5), "CDEFKLMNOPQRST");

    dicom_literal_class w(k_le, k_explicit);
    ASSERT_EQ(w.pack_bytes(0, twenty.data(), 20), 0);
    // Expanding beyond the end first stretches the value to offset 30 and then adds 5, giving 35
    // bytes.
    ASSERT_EQ(w.expand(30, 5), 0);
    EXPECT_EQ(w.length(), 35u);
    EXPECT_EQ(bytes_of(w).substr(0, 20), twenty);

    norva_ref_ptr<dicom_value_class> tail(new dicom_literal_class(k_le, k_explicit));
    // The first 15 bytes stay and the other 20 move to the tail, which begins with the letters
    // from offset 15. Splitting at 16 then fails because only 15 bytes are left.
    ASSERT_EQ(w.split(15, tail), 0);
    EXPECT_EQ(w.length(), 15u);
    EXPECT_EQ(tail->length(), 20u);
    char t[5];
    ASSERT_EQ(tail->unpack_bytes(0, t, 5), 0);
    EXPECT_EQ(std::string(t, 5), "PQRST");
    EXPECT_EQ(w.split(16, tail), -1);

    dicom_literal_class s(k_le, k_explicit);
    ASSERT_EQ(s.pack_string(0, "0123456"), 0);
    // Seven bytes make three pairs; the odd last byte stays where it is. In the 4-byte swap below,
    // only "1032" forms a full group and "546" is left alone.
    ASSERT_EQ(s.swap_bytes(0, 7, 2), 0);
    EXPECT_EQ(bytes_of(s), "1032546");
    ASSERT_EQ(s.swap_bytes(0, 100, 4), 0);  // a range past the end swaps what is there
    EXPECT_EQ(bytes_of(s), "2301546");
    // Four zero bytes from offset 5 overwrite the last two characters and lengthen the value from
    // 7 to 9.
    ASSERT_EQ(s.pack_blank(5, 4), 0);
    EXPECT_EQ(bytes_of(s), std::string("23015\0\0\0\0", 9));
}

TEST(DicomLiteral, TypedPackAndUnpack) {
    rq_log_capture cap(7);
    dicom_literal_class be(k_be, k_explicit);
    ASSERT_EQ(be.pack_long(0, 0x01020304u), 0);
    ASSERT_EQ(be.pack_double(4, 1.0), 0);
    ASSERT_EQ(be.pack_float(12, 2.0f), 0);
    ASSERT_EQ(be.pack_char(16, 0x7F), 0);
    EXPECT_EQ(bytes_of(be).substr(0, 12), std::string("\x01\x02\x03\x04\x3F\xF0\0\0\0\0\0\0", 12));
    uint32_t l = 0;
    double d = 0;
    float f = 0;
    uint8_t c = 0;
    uint16_t s = 0;
    EXPECT_EQ(be.unpack_long(0, l), 0);
    EXPECT_EQ(l, 0x01020304u);
    EXPECT_EQ(be.unpack_double(4, d), 0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(be.unpack_float(12, f), 0);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(be.unpack_char(16, c), 0);
    EXPECT_EQ(c, 0x7F);
    // Reads past the end fail without touching the output or logging.
    s = 77;
    // The value is 17 bytes long, so a 2-byte read at offset 16 lacks one byte, and the 8-byte
    // read at offset 10 would end at 18.
    EXPECT_EQ(be.unpack_short(16, s), -1);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(be.unpack_double(10, d), -1);
    // Offset plus size would wrap round to 2 in 32 bits, so a plain sum compared with the length
    // would let this read through.
    EXPECT_EQ(be.unpack_long(0xFFFFFFFEu, l), -1);
    EXPECT_EQ(cap.text(), "");
    char buf[4];
    // Unlike the typed reads above, a failed raw byte read does log.
    EXPECT_EQ(be.unpack_bytes(15, buf, 4), -1);
    EXPECT_TRUE(cap.contains("dicom_literal_class::unpack_bytes: Referenced list shorter than requested size."));

    dicom_literal_class t(k_le, k_explicit);
    t.pack_bytes(0, "1.2.3\0ABC ", 10);
    norva_string_class text("old");
    // The string ends at the zero byte even though six bytes were asked for. Trailing blanks are
    // kept, a length of 0 gives an empty string, and a range running past the tenth byte fails.
    EXPECT_EQ(t.unpack_string(0, text, 6), 0);
    EXPECT_EQ(text.str(), "1.2.3");
    EXPECT_EQ(t.unpack_string(6, text, 4), 0);
    EXPECT_EQ(text.str(), "ABC ");
    EXPECT_EQ(t.unpack_string(3, text, 0), 0);
    EXPECT_EQ(text.str(), "");
    EXPECT_EQ(t.unpack_string(8, text, 3), -1);
}

TEST(DicomLiteral, ArraysConvertBetweenOrders) {
    dicom_literal_class be(k_be, k_explicit);
    dicom_short_array_class host(3u, 3);
    host[0] = 0x0102;
    host[1] = 0x0304;
    host[2] = 0x0506;
    // Packing counts elements, so 2 writes four bytes and leaves out the third element. Unpacking
    // below takes a length in bytes, so 4 gives two elements.
    ASSERT_EQ(be.pack_array(0, host, 2), 0);
    EXPECT_EQ(bytes_of(be), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(be.pack_array(4, host, 4), -1);  // more elements than the array has

    dicom_short_array_class back(3);
    ASSERT_EQ(be.unpack_array(0, back, 4), 0);
    ASSERT_EQ(back.count(), 2u);
    EXPECT_EQ(back[0], 0x0102);
    EXPECT_EQ(back[1], 0x0304);

    // An array in the value's own order takes the bytes as they are.
    dicom_short_array_class raw(1);
    ASSERT_EQ(be.pack_char(4, 9), 0);
    ASSERT_EQ(be.unpack_array(0, raw, 5), 0);  // 5 bytes: two elements
    ASSERT_EQ(raw.count(), 2u);
    EXPECT_EQ(std::memcmp(raw.data(), "\x01\x02\x03\x04", 4), 0);
    // ... and packs them back into a little-endian value reversed.
    dicom_literal_class le(k_le, k_explicit);
    ASSERT_EQ(le.pack_array(0, raw, 2), 0);
    EXPECT_EQ(bytes_of(le), std::string("\x02\x01\x04\x03", 4));

    dicom_double_array_class ds(2u, 3);
    ds[0] = 1.0;
    ds[1] = -3.25;
    ASSERT_EQ(be.pack_array(8, ds, 2), 0);
    EXPECT_EQ(bytes_of(be).substr(8, 8), std::string("\x3F\xF0\0\0\0\0\0\0", 8));
    dicom_double_array_class dback(3);
    ASSERT_EQ(be.unpack_array(8, dback, 16), 0);
    EXPECT_EQ(dback[1], -3.25);

    dicom_long_array_class ls(1u, 3);
    ls[0] = 0xA0B0C0D0u;
    dicom_float_array_class fs(1u, 3);
    fs[0] = 0.5f;
    ASSERT_EQ(le.pack_array(4, ls, 1), 0);
    ASSERT_EQ(le.pack_array(8, fs, 1), 0);
    dicom_long_array_class lback(3);
    dicom_float_array_class fback(3);
    ASSERT_EQ(le.unpack_array(4, lback, 4), 0);
    ASSERT_EQ(le.unpack_array(8, fback, 4), 0);
    EXPECT_EQ(lback[0], 0xA0B0C0D0u);
    EXPECT_EQ(fback[0], 0.5f);
    // The value ends at offset 12, so only 4 of the 8 bytes asked for exist.
    EXPECT_EQ(le.unpack_array(8, fback, 8), -1);

    dicom_char_array_class bytes;
    bytes.assign("wxyz", 4);
    ASSERT_EQ(le.pack_array(12, bytes, 3), 0);
    EXPECT_EQ(le.pack_array(12, bytes, 5), -1);
    dicom_char_array_class into;
    into.assign("0123456789", 10);
    // The last argument is the offset in the array: the first two characters stay, three bytes
    // follow them, and the old tail is cut off, leaving five of ten.
    ASSERT_EQ(le.unpack_array(12, into, 3, 2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(into.data()), into.length()), "01wxy");
}

TEST(DicomLiteral, FileInputAndOutput) {
    rq_temp_dir dir;
    rq_log_capture cap(7);
    const std::string path = dir.file("in.bin");
    ASSERT_TRUE(rq_write_file(path, "0123456789"));
    norva_file_class in;
    ASSERT_EQ(in.open(path.c_str(), 0, 0), 0);

    dicom_literal_class v(k_le, k_explicit);
    v.pack_string(0, "ab");
    uint32_t n = 4;
    // Reading appends to the value and takes bytes from the file's current position. The 500 is
    // only recorded as the file offset; the ten-byte file is not moved there. The count is both
    // input and output, and comes back as the number of bytes received.
    ASSERT_EQ(v.read(in, 500, n, 1024), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(v.file_offset(), 500u);
    EXPECT_EQ(bytes_of(v), "ab0123");
    n = 100;  // only six bytes remain: the value keeps what came
    ASSERT_EQ(v.read(in, 504, n, 1024), 0);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(bytes_of(v), "ab0123456789");
    n = 5;  // nothing is left
    // Getting no bytes at all is an error, whereas the short read above succeeded. The value keeps
    // its 12 bytes.
    EXPECT_EQ(v.read(in, 510, n, 1024), -1);
    EXPECT_EQ(v.length(), 12u);
    EXPECT_TRUE(cap.contains("dicom_literal_class::read: Error reading file, expecting 5, received 0"));

    const std::string out_path = dir.file("out.bin");
    norva_file_class out;
    ASSERT_EQ(out.open(out_path.c_str(), 1 | 0x100 | 0x200, 0644), 0);
    ASSERT_EQ(v.write(out, 5), 0);
    // From offset 10 only "89" is left of the 12 bytes, so the request for 50 is cut to 2, and the
    // output file ends in "8989".
    ASSERT_EQ(v.write(out, 3, 10, 50), 0);  // truncated to the two last bytes
    EXPECT_TRUE(cap.contains("dicom_literal_class::write(f,l,l,l): Asked to write more than length, truncating"));
    EXPECT_EQ(v.write(out, 3, 13, 1), -1);
    EXPECT_TRUE(cap.contains("dicom_literal_class::write(f,l,l,l): Asked to write from past end of value"));
    out.close();
    EXPECT_EQ(rq_read_file(out_path), "ab012345678989");
}

// Every write the system is asked for, and where its bytes came from.
class recording_io : public norva_io_class {
public:
    int32_t write_bytes(const void* data, int32_t n) override {
        writes.emplace_back(static_cast<const unsigned char*>(data), n);
        // A partial write now and then, as a pipe or a full disk gives.
        return partial_first && writes.size() == 1 ? n / 3 : n;
    }
    // Holds the caller's pointers and not copies, so they can be compared with the value's own
    // buffer, but only while that buffer stays in place.
    std::vector<std::pair<const unsigned char*, int32_t>> writes;
    bool partial_first = false;
};

// A value goes out straight from its own bytes in one write whatever block
// size the caller names; only what the system leaves over is written again.
TEST(DicomValue, AWholeValueGoesOutInOneWriteFromItsOwnBytes) {
    const uint32_t n = 3u << 20;
    std::string bytes(n, '\0');
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 31 >> 3);
    dicom_literal_class v(k_le, k_explicit);
    ASSERT_EQ(v.pack_bytes(0, reinterpret_cast<const unsigned char*>(bytes.data()), n), 0);
    struct ask {
        uint32_t block_size, start, count;
        bool partial_first;
        size_t writes;
    };
    // The block sizes include 0 and 1, which would stall or cause 5000 tiny writes if they steered
    // the loop. The last case has the first write accept only a third, so a second must follow.
    const ask asks[] = {
        {16384, 0, n, false, 1},
        {0, 0, n, false, 1},
        {1, 1000, 5000, false, 1},
        {16384, 0, n, true, 2},
    };
    for (const ask& a : asks) {
        recording_io out;
        out.partial_first = a.partial_first;
        ASSERT_EQ(v.write(out, a.block_size, a.start, a.count), 0) << a.block_size;
        ASSERT_EQ(out.writes.size(), a.writes) << a.block_size;
        EXPECT_EQ(out.writes[0].first, v.data() + a.start);
        EXPECT_EQ(out.writes[0].second, static_cast<int32_t>(a.count));
        // The first write accepted 1048576 of 3145728 bytes, so the second has to start exactly
        // there, without repeating or skipping any.
        if (a.partial_first) EXPECT_EQ(out.writes[1].first, v.data() + a.count / 3);
    }
}

TEST(DicomValue, ResolveAndEncoding) {
    norva_ref_ptr<dicom_value_class> v(new dicom_literal_class(k_le, k_explicit));
    uint32_t pos = 0;
    norva_ref_ptr<dicom_value_class> holder;
    // A plain value resolves to itself with the position unchanged.
    ASSERT_EQ(v->resolve(7, pos, holder), 0);
    EXPECT_EQ(holder.get(), v.get());
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(v->storage_kind(), 3);
    v->set_encoding(1, 1);
    EXPECT_EQ(v->vr_encoding(), 1);
    EXPECT_TRUE(v->byte_order().is_big_endian());

    dicom_literal_class a(k_le, k_explicit);
    auto* block = static_cast<unsigned char*>(std::malloc(16));
    // A length of 17 cannot fit a capacity of 16. The refusal must leave the block with the
    // caller, because the next call hands over the same one.
    EXPECT_EQ(a.adopt(block, 17, 16), -1);
    ASSERT_EQ(a.adopt(block, 4, 16), 0);
    EXPECT_EQ(a.length(), 4u);
    EXPECT_EQ(a.capacity(), 16u);
    // Growing through set_length gives exactly 40 bytes of capacity, without the slack that
    // packing adds.
    ASSERT_EQ(a.set_length(40), 0);
    EXPECT_EQ(a.capacity(), 40u);
}

}  // namespace
