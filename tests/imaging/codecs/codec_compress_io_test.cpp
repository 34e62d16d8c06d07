// Compressed data sources and destinations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/norva_file.h"
#include "base/norva_memory.h"
#include "tests/imaging/support/codec_fixtures.h"
#include "imaging/codecs/compress_io.h"

namespace {

// Exercises reading and writing of compressed data through a source and a destination object, each
// backed by several kinds of storage. The source tests cover short reads, rewinding, byte swapping
// and sign conversion over memory and a file. The destination tests cover what happens when a
// write does not fit: it fails, truncates or grows the storage, depending on how the destination
// was set up. Return values are checked together with byte counts and, where a log capture is
// created first, with the logged text. The last test checks the free byte-swapping helpers on
// their own.
const char k_ten[] = "0123456789";

TEST(CodecCompressIo, MemorySourceReadsInPiecesAndRewindsToItsStart) {
    compress_io_source_class source(k_ten, 10, 0);
    char buf[8];
    EXPECT_EQ(source.read_compress_io_data(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Ten bytes read in fours give 4, 4 and then 2. A short count is a normal result near the end,
    // and 0 means nothing is left.
    EXPECT_EQ(source.read_compress_io_data(buf, 4), 4);
    EXPECT_EQ(source.read_compress_io_data(buf, 4), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(source.read_compress_io_data(buf, 4), 0);
    EXPECT_EQ(source.get_source_size(), 10);

    // The third argument is the starting offset, and rewind() goes back to it rather than to byte
    // 0, so the read after it yields '5' again.
    compress_io_source_class later(k_ten, 10, 5);
    EXPECT_EQ(later.read_compress_io_data(buf, 2), 2);
    EXPECT_EQ(later.rewind(), 1);
    EXPECT_EQ(later.read_compress_io_data(buf, 1), 1);
    EXPECT_EQ(buf[0], '5');
}

TEST(CodecCompressIo, SourceSwapsPairsAndConvertsSign) {
    rq_log_capture log(7);
    compress_io_source_class source("\x01\x02\x03", 3, 0);
    // A value other than 1 also turns swapping on. Only whole pairs are exchanged: 01 02 03
    // becomes 02 01 03, with the unpaired last byte left in place and a warning logged, while the
    // read still reports 3.
    source.set_swap_bytes(5);
    uint8_t buf[3];
    EXPECT_EQ(source.read_compress_io_data(buf, 3), 3);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[2], 3);
    EXPECT_TRUE(log.contains("I ")) << log.text();
    EXPECT_TRUE(log.contains("compress_io_source_class::read_compress_io_data: WARNING -- we are changing the ENDIAN "
                             "of the input bytes, but we read on ODD number of bytes.  This may create/indicate "
                             "corruption of data"));

    // Mode 1 flips the top bit of each byte, so 0x80 becomes 0x00 and 0x00 becomes 0x80.
    compress_io_source_class bytes("\x80\x00", 2, 0);
    bytes.set_sign_conversion(1);
    EXPECT_EQ(bytes.read_compress_io_data(buf, 2), 2);
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 0x80);

    // Mode 2 flips the top bit of each 16-bit word, turning 0x8001 into 0x0001. Going through a
    // native uint16_t keeps the expected value independent of the host's byte order.
    const uint16_t word = 0x8001;
    compress_io_source_class words(&word, 2, 0);
    words.set_sign_conversion(2);
    uint16_t w = 0;
    EXPECT_EQ(words.read_compress_io_data(&w, 2), 2);
    EXPECT_EQ(w, 1);
}

TEST(CodecCompressIo, SourceWithoutDataFailsWithItsTexts) {
    rq_log_capture log(7);
    compress_io_source_class empty(nullptr, 0, 0);
    char buf[4];
    // With neither file nor buffer a read returns -1, which callers can tell apart from the 0 of
    // exhausted data. The size query has no such signal: it returns 0 and only logs.
    EXPECT_EQ(empty.read_compress_io_data(buf, 4), -1);
    EXPECT_EQ(empty.get_source_size(), 0);
    EXPECT_TRUE(log.contains("compress_io_source_class::read_compress_io_data: no source file or memory buffer in "
                             "this class.  Can't perform read."));
    EXPECT_TRUE(log.contains("compress_io_source_class::get_source_size(): "));
    compress_io_source_class source(k_ten, 10, 0);
    EXPECT_EQ(source.read_compress_io_data(nullptr, 4), -1);
    EXPECT_TRUE(log.contains("compress_io_source_class::read_compress_io_data_from_memory: can't fill a NULL buffer"));
    EXPECT_EQ(source.read_compress_io_data(buf, 0), 0);
}

TEST(CodecCompressIo, FileSourceReadsSizesAndRewinds) {
    rq_temp_dir dir;
    ASSERT_TRUE(rq_write_file(dir.file("f.bin"), "abcdefgh"));
    norva_file_class* file = new norva_file_class;
    ASSERT_EQ(file->open(dir.file("f.bin").c_str(), port::crt_o_rdonly | port::crt_o_binary, 0666), 0);
    norva_ref_ptr<compress_io_source_class> source(new compress_io_source_class(file));
    EXPECT_EQ(source->get_source_size(), 8);
    char buf[8];
    source->set_swap_bytes(1);
    EXPECT_EQ(source->read_compress_io_data(buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "badcfe");
    // Six of the eight bytes are consumed, so this request for six gets the remaining two.
    EXPECT_EQ(source->read_compress_io_data(buf, 6), 2);
    EXPECT_EQ(source->read_compress_io_data(buf, 6), 0);
    EXPECT_EQ(source->rewind(), 1);
    // The swap setting survives the rewind: the file starts with "ab" and the read gives "ba".
    EXPECT_EQ(source->read_compress_io_data(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "ba");
}

TEST(CodecCompressIo, FixedDestinationRefusesOverflow) {
    rq_log_capture log(7);
    uint8_t buf[8];
    // The third argument forbids reallocation and the fourth is the growth step, which is why the
    // refused size in the log is 8 + 1000 = 1008.
    compress_io_destination_class out(buf, 8, 0, 1000, 0);
    char data[9] = "12345678";
    EXPECT_EQ(out.write_data(data, 4), 0);
    EXPECT_EQ(out.bytes_written(), 4);
    // Four bytes are already stored, so nine more would need 13 of 8. The failure also resets the
    // count and the write offset to 0, so the earlier four bytes no longer count as written.
    EXPECT_EQ(out.write_data(data, 9), -1);
    EXPECT_EQ(out.bytes_written(), 0);
    EXPECT_EQ(out.write_offset(), 0);
    EXPECT_TRUE(log.contains("compress_io_destination_class::write_compress_io_data_to_memory: not allowed to realloc "
                             "raw buffer to new size 1008 from old size 8"));
    EXPECT_EQ(out.write_data(data, 0), 0);
    EXPECT_TRUE(log.contains("compress_io_destination_class::write_data: WARNING -- why are we asked to write 0 "
                             "bytes?  This is probably a bug."));
    EXPECT_EQ(out.write_data(nullptr, 3), -1);
    EXPECT_TRUE(log.contains("compress_io_destination_class::write_data: source data is NULL"));
}

TEST(CodecCompressIo, TruncatingDestinationKeepsWhatFits) {
    rq_log_capture log(7);
    uint8_t buf[8] = {};
    compress_io_destination_class out(buf, 8, 0, 1000, 0);
    out.set_truncate_on_overflow();
    char data[] = "abcdef";
    ASSERT_EQ(out.write_data(data, 6), 0);
    char more[] = "XYZWV";
    // Six of eight bytes are taken, so only "XY" is stored, yet the call returns 0. Data loss
    // shows up in bytes_written() and the log, not in the result.
    EXPECT_EQ(out.write_data(more, 5), 0);
    EXPECT_EQ(out.bytes_written(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "abcdefXY");
    EXPECT_TRUE(log.contains("write_compress_io_data_to_memory: WARNING: truncating write to 2 from 5.  Data will be "
                             "lost."));
    EXPECT_EQ(out.write_data(more, 5), 0);
    EXPECT_TRUE(log.contains("WARNING: truncating write to 0 from 5.  Data will be lost."));
    EXPECT_EQ(out.bytes_written(), 8);
}

TEST(CodecCompressIo, GrowingDestinationReallocatesAndSwaps) {
    rq_log_capture log(7);
    // The buffer comes from malloc because the destination may reallocate it. After the first
    // growth buf may be stale, so the test reads and finally frees out.data() instead.
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(8));
    compress_io_destination_class out(buf, 8, 1, 1000, 0);
    char data[] = "123456789";
    ASSERT_EQ(out.write_data(data, 9), 0);
    EXPECT_EQ(out.capacity(), 1008);
    out.set_swap_bytes(1);
    char pair[] = "ab";
    ASSERT_EQ(out.write_data(pair, 2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 11), "123456789ba");
    // Swapping must not disturb the caller's bytes; only the stored copy is reversed.
    EXPECT_EQ(std::string(pair), "ab");
    char odd[] = "xyz";
    ASSERT_EQ(out.write_data(odd, 3), 0);
    EXPECT_TRUE(log.contains("compress_io_destination_class::write_data: WARNING -- we are changing the ENDIAN "));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 14), "123456789bayxz");
    out.set_swap_bytes(0);
    char head[] = "HE";
    // write_ returns 1 on success, unlike write_data's 0. Here it overwrites the first two bytes,
    // and the total stays at 9 + 2 + 3 = 14.
    EXPECT_EQ(out.write_(head, 2), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 4), "HE34");
    EXPECT_EQ(out.bytes_written(), 14);
    std::free(out.data());
}

TEST(CodecCompressIo, MemoryObjectDestinationGrowsHeapAndCommittedKinds) {
    norva_ref_ptr<malloc_memory_class> heap(new malloc_memory_class);
    ASSERT_NE(heap->malloc(4), nullptr);
    compress_io_destination_class to_heap(heap.get(), 0, 16, 0);
    char data[] = "0123456789";
    ASSERT_EQ(to_heap.write_data(data, 10), 0);
    // Ten bytes do not fit in 4, so the object grows by the step of 16 to 20.
    EXPECT_EQ(heap->size(), 20u);
    EXPECT_EQ(std::string(static_cast<char*>(heap->data()), 10), "0123456789");

    norva_ref_ptr<mmap_storage_class> pages(new mmap_storage_class);
    ASSERT_NE(pages->malloc(4), nullptr);
    // With a growth step of 0 the storage must still reach offset 2 plus 10 bytes, hence the lower
    // bound of 12.
    compress_io_destination_class to_pages(pages.get(), 0, 0, 2);
    ASSERT_EQ(to_pages.write_data(data, 10), 0);
    EXPECT_GE(pages->size(), 12u);
    EXPECT_EQ(std::string(static_cast<char*>(pages->data()) + 2, 10), "0123456789");
}

TEST(CodecCompressIo, MemoryObjectOfAnotherKindKeepsWhatFitsAndFails) {
    rq_temp_dir dir;
    ASSERT_TRUE(rq_write_file(dir.file("m.bin"), "........"));
    norva_ref_ptr<mmap_class> mapped(new mmap_class);
    ASSERT_NE(mapped->map_by_path(dir.file("m.bin").c_str()), nullptr);
    // Starting at offset 5 of an 8-byte mapping leaves room for three bytes. "abc" is stored but
    // the call returns -1, whereas a truncating destination reports success.
    compress_io_destination_class out(mapped.get(), 1, 0, 5);
    char data[] = "abcdef";
    EXPECT_EQ(out.write_data(data, 6), -1);
    EXPECT_EQ(std::string(static_cast<char*>(mapped->data()), 8), ".....abc");
}

// A decoder may put bytes straight into the output only where write_data
// would have copied them unchanged and without growing; what it puts there
// then counts as written.
TEST(CodecCompressIo, InPlaceRowsOnlyWhereAPlainCopyWouldGo) {
    struct setting {
        int32_t swap, sign, offset, count;
        bool placed;
    };
    // Offset plus count may equal the 16-byte capacity (4 + 12) but not pass it (4 + 13 = 17).
    // Swapping, sign conversion or a zero count also yields a null place.
    const setting cases[] = {
        {0, 0, 0, 16, true},  {0, 0, 4, 12, true},  {0, 0, 2, 8, true},  {0, 0, 4, 13, false},
        {1, 0, 0, 16, false}, {0, 1, 0, 16, false}, {0, 0, 0, 0, false},
    };
    for (const setting& c : cases) {
        unsigned char buffer[16] = {};
        compress_io_destination_class d(buffer, 16, 0, 1000, c.offset);
        d.set_swap_bytes(c.swap);
        d.set_sign_conversion(c.sign);
        uint8_t* place = d.place_for(c.count);
        EXPECT_EQ(place != nullptr, c.placed) << c.offset << " " << c.count;
        if (!place) continue;
        EXPECT_EQ(place, buffer + c.offset);
        std::memset(place, 0x5A, static_cast<size_t>(c.count));
        // Bytes stored through the pointer are reported here. The count excludes the starting
        // offset: for offset 2 and count 8, bytes_written() is 8 and write_offset() is 10.
        d.wrote(c.count);
        EXPECT_EQ(d.bytes_written(), c.count);
        EXPECT_EQ(d.write_offset(), c.offset + c.count);
        // The next plain write follows on.
        unsigned char more = 0x33;
        // Only the case with offset 2 and count 8 has room left; the other placed cases fill the
        // buffer exactly.
        if (c.offset + c.count < 16) {
            EXPECT_EQ(d.write_data(&more, 1), 0);
            EXPECT_EQ(buffer[c.offset + c.count], 0x33);
        }
    }
}

TEST(CodecCompressIo, ByteOrderHelpers) {
    EXPECT_EQ(byte_swap_needed(1), 1);
    EXPECT_EQ(byte_swap_needed(2), 0);
    char odd[] = "abcde";
    swap_byte_pairs(odd, 5);
    EXPECT_EQ(std::string(odd), "badce");
    // The zeroed spare bytes terminate the four copied ones, which the std::string comparison
    // relies on.
    char copy[6] = {};
    copy_and_swap_byte_pairs("abcd", copy, 4);
    EXPECT_EQ(std::string(copy), "badc");
}

}  // namespace
