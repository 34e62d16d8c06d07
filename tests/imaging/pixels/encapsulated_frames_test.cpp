// Encapsulated pixel data: the window over the value, item headers, frame
// starts from the offset table or learnt item by item, whole and streamed
// frames, the per-image cache and the data sources; over values built here
// and over files dcmtk compresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_file_prefix.h"
#include "imaging/pixels/encapsulated_frames.h"
#include "imaging/pixels/is_data_source.h"
#include "imaging/pixels/is_encapsulated_frame_cache.h"
#include "tests/imaging/support/codec_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Low byte first: 0xFFFE goes out as FE FF, the little-endian order in which the item tags and
// lengths are read back.
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
// Low half first, so together with put16 the value 0x12345678 is stored as 78 56 34 12.
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}
// An item is 8 bytes of header (group, element, 32-bit length) followed by the body. The length is
// the body's real size with no padding added, so a body has to have an even size or
// read_tag_length refuses the item. Offsets worked out in the tests count these 8 bytes for each
// item.
std::string item(const std::string& body, uint16_t element = 0xE000) {
    std::string s;
    put16(s, 0xFFFE);
    put16(s, element);
    put32(s, static_cast<uint32_t>(body.size()));
    return s + body;
}
// The sequence delimiter is a bare 8-byte header with length 0. It ends the last frame, and it is
// where a walk without a table stops.
std::string delimiter() { return item("", 0xE0DD); }
// A fragment of n bytes whose bytes tell it apart.
std::string fragment(size_t n, char seed) {
    std::string s(n, '\0');
    // The step of 7 shares no factor with 256, so the pattern repeats only after 256 bytes. A
    // piece taken from a slightly wrong position therefore compares unequal.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// A value of frames, each a list of fragments, with or without an offset
// table (with: one entry a frame, or the entries given).
std::string value(const std::vector<std::vector<std::string>>& frames, bool table,
                  const std::vector<uint32_t>* entries = nullptr) {
    std::string body, bot;
    std::vector<uint32_t> starts;
    for (const auto& f : frames) {
        // The start is noted before the frame's items are added, so entries count from the first
        // item after the table, not from the start of the value. Fragments of 20 and 22 bytes take
        // 28 + 30 bytes, so the next frame starts at 58.
        starts.push_back(static_cast<uint32_t>(body.size()));
        for (const auto& piece : f) body += item(piece);
    }
    // Given entries win over the table flag, which lets a test write a table that disagrees with
    // the frames.
    if (entries)
        for (uint32_t e : *entries) put32(bot, e);
    else if (table)
        for (uint32_t s : starts) put32(bot, s);
    // The table item is written in either case; without a table it is just a header of length 0,
    // so the first fragment then lies at offset 8 of the value.
    return item(bot) + body + delimiter();
}

// The value behind a window, through a memory data source and file.
struct over_memory {
    // The same start is given to the file and the window, so a value can lie behind other bytes of
    // the source while window positions still count from 0. Allocating at least one byte keeps an
    // empty value from asking for a block of size 0.
    explicit over_memory(const std::string& bytes, int32_t at = 0) {
        memory = new malloc_memory_class();
        memory->malloc(static_cast<uint32_t>(bytes.size() ? bytes.size() : 1));
        std::memcpy(memory->data(), bytes.data(), bytes.size());
        source = new is_memory_data_source_class(memory.get());
        file = new is_memory_file_class(source.get(), at);
        window = new is_pixel_data_window_class(file.get(), at);
    }
    // Members are destroyed in reverse order, so the window lets go of its file before the file,
    // the source and the memory beneath them are released.
    norva_ref_ptr<malloc_memory_class> memory;
    norva_ref_ptr<is_data_source_class> source;
    norva_ref_ptr<norva_file_class> file;
    norva_ref_ptr<is_pixel_data_window_class> window;
};

// The result of one request, copied out of the buffers it was delivered in. A failed request
// leaves the bytes and both lists empty, so a comparison with expected data fails as well.
struct whole_frame {
    int result = -1;
    std::string bytes;
    std::vector<int32_t> positions, lengths;
};

// Fetches frame k and copies everything before returning. The copy is needed because the frame
// pointer may lead into the local scratch block, which goes away here, or into the window, which
// the next request may move.
whole_frame get(encapsulated_multiframe_class& frames, int32_t k, is_pixel_data_window_class* window) {
    whole_frame w;
    const uint8_t* p = nullptr;
    int32_t count = -1;
    array_storage_class<int32_t> positions, lengths;
    norva_ref_ptr<malloc_memory_class> scratch;
    w.result = frames.get_frame_data(k, window, &p, &count, positions, lengths, scratch);
    if (w.result != 0) return w;
    for (int32_t i = 0; i < count; ++i) {
        w.positions.push_back(positions[i]);
        w.lengths.push_back(lengths[i]);
    }
    // The frame's size is where its last fragment ends: with positions 0, 30, 3030 and lengths 30,
    // 3000, 10 that is 3040. This relies on a successful request reporting at least one fragment,
    // since it indexes count - 1.
    w.bytes.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(positions[count - 1] + lengths[count - 1]));
    return w;
}

// The RLE Lossless transfer syntax. The fragments built here are not RLE streams; that does no
// harm because the tests only compare the bytes handed out and nothing decodes them.
const char k_rle[] = "1.2.840.10008.1.2.5";

TEST(EncapsulatedFrames, OneFrameOfThreeFragmentsIsTheirConcatenation) {
    const std::string a = fragment(30, 'a'), b = fragment(3000, 'b'), c = fragment(10, 'c');
    over_memory m(value({{a, b, c}}, false));
    encapsulated_multiframe_class frames(1, 7, k_rle);
    whole_frame w = get(frames, 1, m.window.get());
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.bytes, a + b + c);
    // Positions are offsets in the joined frame, not in the value: the 8-byte item headers between
    // the fragments are left out.
    EXPECT_EQ(w.positions, (std::vector<int32_t>{0, 30, 3030}));
    EXPECT_EQ(w.lengths, (std::vector<int32_t>{30, 3000, 10}));
    EXPECT_EQ(frames.entry_count(), 1);
    EXPECT_EQ(frames.table_complete(), 1);

    // Empty fragments, even leading ones, add nothing (with a table: without
    // one an empty first fragment is refused).
    over_memory gaps(value({{"", "", c, ""}}, true));
    encapsulated_multiframe_class gapped(1, 9, k_rle);
    whole_frame g = get(gapped, 1, gaps.window.get());
    ASSERT_EQ(g.result, 0);
    EXPECT_EQ(g.bytes, c);
    // Empty fragments keep their place in the lists with length 0, so the number of lengths is the
    // number of items and not of those that hold data.
    EXPECT_EQ(g.lengths, (std::vector<int32_t>{0, 0, 10, 0}));

    // A frame of one fragment is handed out where it lies in the window.
    over_memory one(value({{b}}, false));
    encapsulated_multiframe_class single(1, 8, k_rle);
    const uint8_t* p = nullptr;
    int32_t count = 0;
    array_storage_class<int32_t> positions, lengths;
    norva_ref_ptr<malloc_memory_class> scratch;
    ASSERT_EQ(single.get_frame_data(1, one.window.get(), &p, &count, positions, lengths, scratch), 0);
    EXPECT_EQ(count, 1);
    // A scratch size of 0 shows that nothing was copied for a single fragment; joining several
    // would have needed the block.
    EXPECT_EQ(scratch->size(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), b.size()), b);
}

TEST(EncapsulatedFrames, WithoutATableFramesAreLearntItemByItem) {
    rq_log_capture log;
    std::vector<std::vector<std::string>> four;
    // Sizes 40, 50, 60 and 70 with different seeds, so a frame mistaken for its neighbour differs
    // in both length and content.
    for (char f = 0; f < 4; ++f) four.push_back({fragment(40 + 10 * f, static_cast<char>('k' + f))});
    over_memory m(value(four, false));
    encapsulated_multiframe_class frames(4, 1, k_rle);

    // Asking for frame 3 first makes the walk pass frames 1 and 2. It also has to learn where
    // frame 4 starts, because that is where frame 3 ends; hence four entries after a request for
    // the third frame.
    whole_frame third = get(frames, 3, m.window.get());
    ASSERT_EQ(third.result, 0);
    EXPECT_EQ(third.bytes, four[2][0]);
    EXPECT_EQ(frames.entry_count(), 4);  // entries 0 to 3
    EXPECT_EQ(frames.table_complete(), 0);
    int32_t offset = 0;
    EXPECT_EQ(frames.get_frame_offset(4, &offset), 0);
    // Offsets given out count from the start of the value and so include the empty table item: 8 +
    // 48 + 58 + 68 = 182.
    EXPECT_EQ(offset, 8 + (8 + 40) + (8 + 50) + (8 + 60));

    // Frame 2 needs no walk.
    whole_frame second = get(frames, 2, m.window.get());
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(second.bytes, four[1][0]);
    EXPECT_EQ(frames.entry_count(), 4);

    log.clear();
    // The walk goes past frame 4 and meets the delimiter. The request fails, yet the delimiter's
    // place is kept as a fifth entry and the table is complete from then on.
    EXPECT_EQ(get(frames, 5, m.window.get()).result, -1);
    EXPECT_TRUE(rq_logged(log, 'E', "encapsulated_multiframe_class::find_frame: end tag found.  Can't find frame 5"));
    EXPECT_TRUE(rq_logged(log, 'E', "encapsulated_multiframe_class::get_frame_data: can't find frame 5 in "
                                    "encapsulated pixel data"));
    EXPECT_EQ(frames.entry_count(), 5);
    EXPECT_EQ(frames.table_complete(), 1);

    // Clearing the log ties the next message to this request alone. Frame 5 now has an entry, so
    // find_frame succeeds and the failure comes later, when get_frame_data reads the delimiter
    // there.
    log.clear();
    EXPECT_EQ(get(frames, 5, m.window.get()).result, -1);
    EXPECT_TRUE(rq_logged(log, 'E', "encapsulated_multiframe_class::get_frame_data: end of sequence tag found: no "
                                    "data for this frame."));
    log.clear();
    // Frame 6 lies past the five entries of a completed table, so it is refused by count. The five
    // in the message include the delimiter's entry, although the value holds four frames.
    EXPECT_EQ(get(frames, 6, m.window.get()).result, -1);
    EXPECT_TRUE(rq_logged(log, 'E', "encapsulated_multiframe_class::find_frame: frame 6 requested when there were "
                                    "only 5 frames found."));
    // What was learnt stays usable.
    EXPECT_EQ(get(frames, 4, m.window.get()).bytes, four[3][0]);
    EXPECT_EQ(get(frames, 0, m.window.get()).result, -1);
    EXPECT_TRUE(rq_logged(log, 'E', "find_frame: invalid frame number 0"));
}

TEST(EncapsulatedFrames, WithATableAFrameRunsToTheNextEntryAndTheLastToTheDelimiter) {
    const std::vector<std::vector<std::string>> frames_in = {
        {fragment(20, 'a'), fragment(21 + 1, 'b')}, {fragment(4, 'c')}, {fragment(6, 'd'), fragment(8, 'e')}};
    // The table holds 0, 58 and 70: frame 1 takes 28 + 30 bytes and frame 2 takes 12. Frame 3 has
    // no following entry and runs to the delimiter.
    over_memory m(value(frames_in, true));
    encapsulated_multiframe_class frames(3, 2, k_rle);
    for (int32_t k = 1; k <= 3; ++k) {
        whole_frame w = get(frames, k, m.window.get());
        ASSERT_EQ(w.result, 0) << k;
        std::string want;
        for (const auto& piece : frames_in[k - 1]) want += piece;
        EXPECT_EQ(w.bytes, want) << k;
        EXPECT_EQ(w.lengths.size(), frames_in[k - 1].size()) << k;
    }
    EXPECT_EQ(frames.bot_present(), 1);
    // With a table the delimiter gets no entry of its own, unlike after a walk that reaches it.
    EXPECT_EQ(frames.entry_count(), 3);

    // 12 table bytes for 5 frames: 3 entries.
    rq_log_capture log;
    // Each item takes 8 + 4 bytes, so 0, 12 and 24 are the true starts of frames 1 to 3; only the
    // entries for frames 4 and 5 are left out.
    const std::vector<uint32_t> entries = {0, 12, 24};
    std::vector<std::vector<std::string>> five;
    for (char f = 0; f < 5; ++f) five.push_back({fragment(4, static_cast<char>('p' + f))});
    over_memory short_table(value(five, true, &entries));
    encapsulated_multiframe_class cut(5, 3, k_rle);
    // The last entry runs to the delimiter, so frame 3 also takes in the fragments that belong to
    // frames 4 and 5.
    EXPECT_EQ(get(cut, 3, short_table.window.get()).bytes, five[2][0] + five[3][0] + five[4][0]);
    // A table that is present is taken as it stands: later frames are refused by count, and no
    // walk over the items goes looking for them.
    for (int32_t k : {4, 5}) {
        EXPECT_EQ(get(cut, k, short_table.window.get()).result, -1);
        EXPECT_TRUE(rq_logged(log, 'E', "find_frame: frame " + std::to_string(k) +
                                            " requested when there were only 3 frames found."));
    }
}

TEST(EncapsulatedFrames, BadItemsAreRefusedAndABadTableClosesTheObject) {
    rq_log_capture log;
    // An undefined length reads as odd.
    std::string odd = item("");
    std::string bad;
    put16(bad, 0xFFFE);
    put16(bad, 0xE000);
    put32(bad, 0xFFFFFFFF);
    // The bad item lies at offset 8, right behind the empty table item, and the whole value is 8 +
    // 8 + 64 = 80 bytes. A tag read at 100 therefore falls past its end.
    over_memory m(odd + bad + std::string(64, 'x'));
    uint16_t group = 0, element = 0;
    uint32_t length = 0;
    EXPECT_EQ(read_tag_length(m.window.get(), 8, &group, &element, &length), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_tag_length: non-even bot length of 4294967295"));
    EXPECT_EQ(read_tag_length(nullptr, 0, &group, &element, &length), -1);
    EXPECT_EQ(read_tag_length(m.window.get(), 100, &group, &element, &length), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_tag_length: not enough bytes to read tag"));

    // A first item that is no item: every request fails from then on.
    std::string wrong;
    put16(wrong, 0x0008);
    put16(wrong, 0x0010);
    put32(wrong, 0);
    over_memory w(wrong + item(fragment(10, 'z')) + delimiter());
    encapsulated_multiframe_class frames(2, 4, k_rle);
    log.clear();
    EXPECT_EQ(get(frames, 1, w.window.get()).result, -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_tag_length: unexpected group or element (0008,0010)"));
    EXPECT_TRUE(rq_logged(log, 'E', "encapsulated_multiframe_class::read_bot: error reading BOT header"));
    EXPECT_TRUE(rq_logged(log, 'E', "find_frame: error finding frame.  Bad BOT."));
    // Without this the tag message of the first request would still be in the log. Its absence
    // below shows that the failure is remembered and the table header is not read a second time.
    log.clear();
    EXPECT_EQ(get(frames, 2, w.window.get()).result, -1);
    EXPECT_FALSE(rq_logged(log, 'E', "unexpected group"));
    EXPECT_TRUE(rq_logged(log, 'E', "find_frame: error finding frame.  Bad BOT."));

    // A fragment longer than the value, or a table entry past 32 bits, is
    // refused without asking for the memory it names.
    std::string huge;
    put16(huge, 0xFFFE);
    put16(huge, 0xE000);
    // 0xFFFFFFFE is even, so it passes the check for odd lengths and has to be caught by comparing
    // it with the bytes the value really has.
    put32(huge, 0xFFFFFFFE);
    over_memory h(item("") + huge + std::string(100, 'q'));
    encapsulated_multiframe_class big(1, 5, k_rle);
    log.clear();
    EXPECT_EQ(get(big, 1, h.window.get()).result, -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_frame_data: "));
    // A window still under 4096 bytes shows that the length named by the item was never used to
    // size a read.
    EXPECT_LT(h.window->window_length(), 4096);
    std::string far_table;
    put32(far_table, 0xFFFFFFF0);
    over_memory f(item(far_table) + item("abcd") + delimiter());
    encapsulated_multiframe_class far(1, 6, k_rle);
    EXPECT_EQ(get(far, 1, f.window.get()).result, -1);
    // An entry far beyond the 32 bytes of this value leaves no entries at all, so the object
    // cannot go on with part of a table.
    EXPECT_EQ(far.entry_count(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "read_bot: offset of frame 1 lies beyond the pixel data"));

    // A native object has no items.
    encapsulated_multiframe_class native(1, 9, "1.2.840.10008.1.2.1");
    // Explicit VR Little Endian is an uncompressed syntax, so both calls fail for this object.
    // They log at level I, not E.
    int32_t single = 0, offset = 0;
    EXPECT_EQ(native.find_frame(1, m.window.get(), &single), -1);
    EXPECT_EQ(native.get_frame_offset(1, &offset), -1);
    EXPECT_TRUE(rq_logged(log, 'I', "find_frame: transfer syntax indicates the image is not encapsulated"));
    EXPECT_TRUE(rq_logged(log, 'I', "get_frame_offset: transfer syntax indicates the image is not encapsulated"));
}

TEST(EncapsulatedFrames, StreamingDeliversPiecesUpToTheFrameEnd) {
    // Two frames with a table: frame 1 is fragments of 100 and 50 bytes.
    const std::string a = fragment(100, 'a'), b = fragment(50, 'b');
    over_memory m(value({{a, b}, {fragment(30, 'c')}}, true));
    encapsulated_multiframe_class frames(2, 1, "1.2.840.10008.1.2.4.70");
    // Progress through the frame is kept in the cursor and not in the frames object. Each cursor
    // starts the frame afresh, while repeated calls with one cursor carry on where the last
    // stopped.
    encapsulated_frame_cursor cursor(1, m.window.get());
    const uint8_t* p = nullptr;
    norva_ref_ptr<malloc_memory_class> scratch;
    ASSERT_EQ(frames.read_frame_data(cursor, 120, &p, scratch), 120);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 120), a + b.substr(0, 20));
    // The 120 bytes span two fragments, 100 from the first and 20 from the second, so they have to
    // be gathered in scratch to be contiguous.
    EXPECT_EQ(p, scratch->data());
    // Only 30 of the 150 bytes are left. The short count is a success; the next call, with nothing
    // left to give, returns -1.
    ASSERT_EQ(frames.read_frame_data(cursor, 120, &p, scratch), 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 30), b.substr(20));
    EXPECT_EQ(frames.read_frame_data(cursor, 120, &p, scratch), -1);

    // A single frame ends at the delimiter: a call that meets it before
    // taking anything gives 0, the next -1.
    over_memory s(value({{a, b}}, false));
    encapsulated_multiframe_class single(1, 2, "1.2.840.10008.1.2.4.70");
    encapsulated_frame_cursor c(1, s.window.get());
    // Exactly 150 bytes are taken, so this call never meets the delimiter. The next one meets it
    // with nothing in hand and gives 0.
    EXPECT_EQ(single.read_frame_data(c, 150, &p, scratch), 150);
    EXPECT_EQ(single.read_frame_data(c, 150, &p, scratch), 0);
    EXPECT_EQ(single.read_frame_data(c, 150, &p, scratch), -1);
    encapsulated_frame_cursor d(1, s.window.get());
    EXPECT_EQ(single.read_frame_data(d, 120, &p, scratch), 120);
    // Here the delimiter is met after 30 bytes were taken, so the end is already known and the
    // following call gives -1 with no 0 in between.
    EXPECT_EQ(single.read_frame_data(d, 120, &p, scratch), 30);
    EXPECT_EQ(single.read_frame_data(d, 120, &p, scratch), -1);
}

TEST(EncapsulatedFrames, TheWindowKeepsItsTailAndRefusesBytesPastTheValue) {
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    // The value starts 256 bytes into the source.
    over_memory m(std::string(256, 'h') + bytes, 256);
    const uint8_t* p = nullptr;
    ASSERT_EQ(m.window->get_bytes(0, 8, &p), 0);
    // Asking for 8 bytes loads 2048, so the small header reads that follow can be served from the
    // window.
    EXPECT_EQ(m.window->window_length(), 2048);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 8), bytes.substr(0, 8));
    // Straddling the end: the tail is kept and at least 2048 more are read.
    ASSERT_EQ(m.window->get_bytes(2040, 16, &p), 0);
    // Bytes 2040 to 2047 are kept from the old window and 2048 more are read behind them, so the
    // window now covers 2040 to 4095.
    EXPECT_EQ(m.window->window_start(), 2040);
    EXPECT_EQ(m.window->window_length(), 8 + 2048);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 16), bytes.substr(2040, 16));
    ASSERT_EQ(m.window->get_bytes(9992, 8, &p), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 8), bytes.substr(9992));
    // 9992 + 8 ends exactly at the value's 10000 bytes and is allowed; 9993 + 8 is one past and
    // gives -1 instead of a shorter piece.
    EXPECT_EQ(m.window->get_bytes(9993, 8, &p), -1);
    EXPECT_EQ(m.window->get_bytes(10000, 8, &p), -1);
    EXPECT_EQ(m.window->get_bytes(-1, 8, &p), -1);
    // The sum still fits in 32 bits, so this huge request has to be refused for going past the
    // value, not for overflowing.
    EXPECT_EQ(m.window->get_bytes(0, 0x7FFFFFF0, &p), -1);
}

TEST(EncapsulatedFrames, MemoryFileSeeksAsTheStationExpects) {
    over_memory m("0123456789");
    // The cast holds because over_memory always makes an is_memory_file_class as its file.
    is_memory_file_class& f = static_cast<is_memory_file_class&>(*m.file);
    EXPECT_EQ(f.lseek(4, SEEK_SET), 4);
    char c[3] = {};
    EXPECT_EQ(f.read(c, 2), 2);
    EXPECT_EQ(std::string(c, 2), "45");
    // The read moved the position from 4 to 6, and 2 more make 8.
    EXPECT_EQ(f.lseek(2, SEEK_CUR), 8);
    // Seeking to the size itself already counts as a failure, but the position still moves, to 10.
    // The seek back by 20 fails in the same way and stops at 0, so a caller cannot take -1 to mean
    // that the position is unchanged.
    EXPECT_EQ(f.lseek(10, SEEK_SET), -1);
    EXPECT_EQ(f.position(), 10);
    EXPECT_EQ(f.lseek(-20, SEEK_CUR), -1);
    EXPECT_EQ(f.position(), 0);
    EXPECT_EQ(f.get_size(), 10);
    EXPECT_EQ(f.open("x", 0, 0), -1);
    EXPECT_EQ(f.write("x", 1), -1);
    EXPECT_EQ(f.close(), 0);
    // The read below fails for want of a source, not for its position, which is back at 0; the
    // bytes themselves are still held by the fixture.
    m.source->release_source();
    EXPECT_EQ(f.read(c, 1), -1);
}

TEST(EncapsulatedFrameCache, HoldsFiftyImagesMostRecentlyUsedFirst) {
    is_encapsulated_frame_cache_class cache(50);
    norva_ref_ptr<encapsulated_multiframe_class> first, found;
    EXPECT_EQ(cache.get(3, 1, k_rle, first), 0);
    // With image 1 this fills all 50 places, so the next new image has to push one out.
    for (int32_t ref = 2; ref <= 50; ++ref) cache.get(1, ref, k_rle, found);
    // A find moves image 1 to the front, so image 2 is the one to go.
    EXPECT_EQ(cache.find(1, found), 0);
    EXPECT_EQ(found.get(), first.get());
    cache.get(1, 51, k_rle, found);
    EXPECT_EQ(cache.count(), 50);
    EXPECT_EQ(cache.find(1, found), 0);
    // A failed find also clears the out reference, which still held image 1 from the find before.
    EXPECT_EQ(cache.find(2, found), -1);
    EXPECT_FALSE(found);
    // Fifty new images replace everything that was held, image 1 included, even though it had just
    // been moved to the front.
    for (int32_t ref = 52; ref <= 101; ++ref) cache.get(1, ref, k_rle, found);
    EXPECT_EQ(cache.find(1, found), -1);
    // The entry pushed out lives on with its reader.
    EXPECT_EQ(first->number_of_frames(), 3);

    // A second object for a known image leaves the first in place.
    norva_ref_ptr<encapsulated_multiframe_class> again(new encapsulated_multiframe_class(9, 200, k_rle));
    // The cached object has 2 frames and the rival one 9, so the frame count below tells which of
    // them stayed. Adding null is accepted and changes nothing.
    cache.get(2, 200, k_rle, found);
    cache.add(again.get());
    cache.add(nullptr);
    EXPECT_EQ(cache.find(200, found), 0);
    EXPECT_EQ(found->number_of_frames(), 2);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
}

TEST(FileDataSource, ReadsFromThePositionItWasMadeAt) {
    rq_temp_dir dir;
    std::string bytes(5000, '\0');
    // The period of 251 makes the start visible: byte 1000 is 247 (1000 - 3 * 251), while a source
    // that ignored its starting position would give 0.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(rq_write_file(dir.file("f"), bytes));
    norva_ref_ptr<norva_file_class> file(new norva_file_class());
    ASSERT_EQ(file->open(dir.file("f").c_str(), 0, 0), 0);
    ASSERT_EQ(file->lseek(1000, SEEK_SET), 1000);
    norva_ref_ptr<is_file_data_source_class> source(new is_file_data_source_class(file.get()));
    // Size and read positions count from where the file stood when the source was made: 5000 -
    // 1000 = 4000.
    EXPECT_EQ(source->size(), 4000);
    EXPECT_EQ(source->is_open(), 1);
    char got[4] = {};
    EXPECT_EQ(source->read(0, 4, got), 4);
    EXPECT_EQ(std::string(got, 4), bytes.substr(1000, 4));
    // Only bytes 3998 and 3999 are left, so the read gives a short count of 2 and no error.
    EXPECT_EQ(source->read(3998, 4, got), 2);
    source->release_source();
    EXPECT_EQ(source->size(), 0);
    EXPECT_EQ(source->is_open(), 0);
    EXPECT_EQ(source->read(0, 4, got), -1);
}

// dcmtk's encapsulation, with and without an offset table and with frames
// split into fragments (without a table, found by their opening markers),
// gives the fragments dcmdump extracts.
TEST(EncapsulatedFrames, FramesOfDcmtkFilesAreTheirFragments) {
    rq_temp_dir dir;
    dicom_image image = grey(40, 60, 8, 3);
    const std::string native = write_native_dicom(dir, "g", image);
    // One way of running dcmcjpeg. The table flag says whether an offset table is expected in the
    // result: -ot leaves it empty, and +fs 1 limits fragments to 1 kbyte, so that a frame may take
    // several.
    struct variant {
        const char* name;
        const char* options;
        bool table;
    } variants[] = {
        {"bot", "", true}, {"nobot", "-ot", false}, {"split", "+fs 1", true}, {"split nobot", "+fs 1 -ot", false}};
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string path = dir.file(std::string(v.name) + ".dcm");
        ASSERT_TRUE(run_tool(std::string("dcmcjpeg +e1 ") + v.options + " '" + native + "' '" + path + "'"));
        std::vector<std::string> items = dicom_pixel_items(dir, path);
        // The table item comes first, even when empty, and each of the three frames needs at least
        // one fragment.
        ASSERT_GE(items.size(), 4u);
        // The file positioned at the pixel data value, as the header reader leaves it.
        norva_ref_ptr<norva_file_class> file(new norva_file_class());
        ASSERT_EQ(file->open(path.c_str(), 0, 0), 0);
        // The prefix has to be read before the header, since both advance the same file and the
        // header reader starts where the prefix ends.
        dicom_file_prefix_class prefix;
        ASSERT_EQ(prefix.read(*file), 0);
        dicom_data_class header(2, 2);
        ASSERT_EQ(header.read_dicom_header(*file, 4096, 1), 0);
        // A seek by 0 only reports the position, which is where the pixel data value begins once
        // the header has been read.
        const int64_t value_at = file->lseek(0, SEEK_CUR);
        norva_ref_ptr<is_pixel_data_window_class> window(new is_pixel_data_window_class(file.get(), value_at));
        encapsulated_multiframe_class frames(3, 1, "1.2.840.10008.1.2.4.70");
        // Frames in and out of order.
        std::vector<std::string> seen(3);
        // Starting with frame 3 makes the variants without a table learn the earlier frames on the
        // way; frames 1 and 2 must then come out right from what was learnt.
        for (int32_t k : {3, 1, 2}) {
            whole_frame w = get(frames, k, window.get());
            ASSERT_EQ(w.result, 0) << k;
            seen[k - 1] = w.bytes;
        }
        std::string all;
        // Item 0 is the offset table and no pixel data, so joining starts at 1. Equality with the
        // three frames in order shows that no fragment was lost, repeated or given to the wrong
        // side of a frame border.
        for (size_t i = 1; i < items.size(); ++i) all += items[i];
        EXPECT_EQ(seen[0] + seen[1] + seen[2], all);
        // Each frame one whole stream: its own start and end markers only.
        for (const std::string& f : seen) {
            EXPECT_EQ(f.substr(0, 2), "\xFF\xD8");
            // The search starts at 2 to step over the frame's own start marker; a second one would
            // mean that the next frame had been joined on.
            EXPECT_EQ(f.find("\xFF\xD8", 2), std::string::npos);
            // The end marker is looked for anywhere and not just in the last two bytes, because a
            // fragment may carry a padding byte to make its length even.
            EXPECT_NE(f.find("\xFF\xD9"), std::string::npos);
        }
        if (!v.table) {
            EXPECT_EQ(items[0].size(), 0u);
        }
        EXPECT_EQ(frames.bot_present(), v.table ? 1 : 0);
    }
}

}  // namespace
