/*
 * Builds encapsulated Pixel Data byte by byte and checks that an index over its fragments answers
 * as the older one-fragment reads do. An index is first built on a value list, then asked for
 * fragments by number, or told to group them into frames, which can be read only after that. Where
 * the reading itself is at stake, the same bytes go in once from memory and once from a file. Log
 * text is captured around the calls, because the reason for a refusal or for giving up an offset
 * table shows there and not in the return code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "dicom/data/dicom_fragment_index.h"
#include "dicom/data/dicom_value_list.h"
#include "tests/dicom/support/dataset_builder.h"
#include "tests/support/log_capture.h"

using namespace dsb;

namespace {

const enc x = k_ele;

// Encapsulated Pixel Data after one other element, with this table.
std::string pixel_data(const std::vector<std::string>& fragments, const std::string& table) {
    // The element in front keeps the pixel data from starting at offset 0. The one after the
    // delimiter gives the stream something beyond the last fragment, so a walk over the items has
    // to stop at the delimiter and not at the end of the data.
    std::string s = us(0x0028, 0x0010, 2, x) + header(0x7FE0, 0x0010, "OB", k_undefined, x) + item_defined(table, x);
    for (const std::string& f : fragments) s += item_defined(f, x);
    return s + header(0xFFFE, 0xE0DD, "", 0, x) + us(0xFFFC, 0xFFFC, 0, x);
}

// The table a writer makes: where each fragment's item starts.
std::string table_of(const std::vector<std::string>& fragments) {
    std::string t;
    uint32_t at = 0;
    for (const std::string& f : fragments) {
        t += u32(at, x);
        // An item puts 8 bytes, tag and length, before its contents. Fragments of 4, 40000 and 6
        // bytes therefore start at 0, 12 and 40020, counted from the first item after the table.
        at += 8 + static_cast<uint32_t>(f.size());
    }
    return t;
}

std::string read_fragment(dicom_fragment_index_class& index, int32_t k, int* result) {
    const unsigned char* data = nullptr;
    uint32_t length = 0;
    *result = index.read(k, data, length);
    // A failed read gives an empty string, as an empty fragment would, so result has to tell the
    // two apart. The bytes are copied at once, since data points into storage this function does
    // not own.
    return *result == 0 ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
}

std::string old_fragment(dicom_value_list_class& l, int32_t k, int* result) {
    dicom_char_array_class a;
    *result = l.get_encapsulated_pixel_data(a, k, 0);
    // Unlike read_fragment, this returns whatever the array holds even when the call failed.
    return std::string(reinterpret_cast<const char*>(a.data()), a.length());
}

struct table_case {
    std::string name;
    std::vector<std::string> fragments;
    std::string table;
    // What from_offset_table must answer: false for an empty table as well as for one that is
    // given up.
    bool table_used;
    std::string line;  // logged when the table is given up
};

// Every fragment comes out as the one-fragment read gives it, in memory and
// from a file read through its window; a table is used only when it names
// the fragments exactly.
TEST(DicomFragmentIndex, FragmentsMatchTheSingleReadsWithAndWithoutTable) {
    const std::vector<std::string> three = {"AAAA", std::string(40000, 'B'), "CCCCCC"};
    const std::vector<std::string> five = {"11", "2222", std::string(70000, '3'), "44", std::string(300000, '5')};
    // The items of three start at 0, 12 and 40020 and end at 40034, which is what the bad tables
    // miss: 900000 is past the end, 100 falls inside the second item, and 40016 is 4 bytes before
    // the last one. In the final case the items start at 0, 10 and 20. Entries 0 and 20 name frame
    // starts there, but the 2-byte item at 0 does not reach 20, so the table cannot serve as a
    // list of fragments.
    const std::vector<table_case> cases = {
        {"no table", three, "", false, ""},
        {"table", three, table_of(three), true, ""},
        {"large fragments", five, table_of(five), true, ""},
        {"entry past the end", three, u32(0, x) + u32(12, x) + u32(900000, x), false,
         "an entry points past the end of the data"},
        {"decreasing entries", three, u32(0, x) + u32(40020, x) + u32(12, x), false,
         "its entries do not increase by whole items"},
        {"first entry not 0", three, u32(4, x) + u32(12, x) + u32(40020, x), false, "its first entry is not 0"},
        {"length not whole entries", three, std::string(6, '\0'), false,
         "its length is not a whole number of entries"},
        {"entry inside a fragment", three, u32(0, x) + u32(100, x) + u32(40020, x), false,
         "does not point at an item of its length"},
        {"last entry inside a fragment", three, u32(0, x) + u32(12, x) + u32(40016, x), false,
         "its last entry does not point at an item"},
        {"frame of two fragments", {"AA", "BB", "CC"}, u32(0, x) + u32(20, x), false,
         "does not point at an item of its length"},
    };
    rq_temp_dir dir;
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = pixel_data(c.fragments, c.table);
        {
            // The unnamed stream is destroyed at the end of the statement, so the bytes are
            // written out before the file is opened for reading. Each case overwrites the same
            // file.
            std::ofstream(dir.file("f.dcm"), std::ios::binary) << bytes;
        }
        // Declared before the list that is given its address, so it is destroyed after that list.
        norva_file_class file;
        ASSERT_EQ(file.open(dir.file("f.dcm").c_str(), port::crt_o_rdonly, 0), 0);
        norva_ref_ptr<dicom_value_list_class> in_file(new dicom_value_list_class(&file, x.order, x.encoding));
        auto in_memory = list_of(bytes, x);
        for (dicom_value_list_class* l : {in_memory.get(), in_file.get()}) {
            // A fresh capture for each list keeps the lines of the memory run from satisfying the
            // checks of the file run.
            rq_log_capture log(7);
            dicom_fragment_index_class index;
            ASSERT_EQ(index.build(*l, 0), 0);
            // Fragments count from 1, and the table item is not one of them.
            for (int32_t k = 1; k <= static_cast<int32_t>(c.fragments.size()); ++k) {
                int got = 0, want = 0;
                EXPECT_EQ(read_fragment(index, k, &got), old_fragment(*l, k, &want)) << k;
                EXPECT_EQ(got, 0);
                EXPECT_EQ(want, 0);
            }
            EXPECT_EQ(index.from_offset_table(), c.table_used);
            if (!c.line.empty()) {
                EXPECT_TRUE(log.contains(c.line)) << log.text();
                EXPECT_TRUE(log.contains(", walking the items")) << log.text();
            }
            int got = 0, want = 0;
            // For -1 only agreement is asked, in bytes and in return code, without fixing here
            // what either should be.
            EXPECT_EQ(read_fragment(index, -1, &got), old_fragment(*l, -1, &want));
            EXPECT_EQ(got, want);
            const int32_t beyond = static_cast<int32_t>(c.fragments.size()) + 1;
            // One past the last fragment both reads must fail. Only the codes are compared, as the
            // bytes left after a failure are no part of the check.
            read_fragment(index, beyond, &got);
            old_fragment(*l, beyond, &want);
            EXPECT_EQ(got, -1);
            EXPECT_EQ(want, -1);
        }
    }
}

// Streams the index cannot serve are turned down by build, with the reason logged after the
// method's name. A fragment length that is too large is different: it passes build and stops the
// reads and the grouping.
TEST(DicomFragmentIndex, RefusesWhatTheSingleReadsRefuse) {
    struct refusal {
        std::string name;
        std::string bytes;
        enc e;
        std::string line;
    };
    // The last two cases differ in where the stream stops: one has the sequence delimiter where
    // the table item belongs, the other ends right after the pixel data header.
    const std::vector<refusal> cases = {
        {"implicit VR", us(0x0028, 0x0010, 2, k_ile), k_ile, ": VR is implicit"},
        {"no pixel data", us(0x0028, 0x0010, 2, x), x, ": Could not find tag"},
        {"defined length", us(0x0028, 0x0010, 2, x) + element(0x7FE0, 0x0010, "OB", "abcd", x), x,
         ": Element has explicit length, not encapsulated"},
        {"no table item", us(0x0028, 0x0010, 2, x) + header(0x7FE0, 0x0010, "OB", k_undefined, x) +
                              header(0xFFFE, 0xE0DD, "", 0, x), x, ": No basic offset table item"},
        {"no items at all", us(0x0028, 0x0010, 2, x) + header(0x7FE0, 0x0010, "OB", k_undefined, x), x,
         ": Could not find value with contents"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = list_of(c.bytes, c.e);
        rq_log_capture log(7);
        dicom_fragment_index_class index;
        EXPECT_EQ(index.build(*l, 0), -1);
        EXPECT_TRUE(log.contains("dicom_fragment_index_class::build" + c.line)) << log.text();
    }
    // A fragment whose length runs past the end fails when it is read.
    auto cut = list_of(us(0x0028, 0x0010, 2, x) + header(0x7FE0, 0x0010, "OB", k_undefined, x) + item_defined("", x) +
                           header(0xFFFE, 0xE000, "", 5000, x) + "abcd",
                       x);
    dicom_fragment_index_class index;
    // The item claims 5000 bytes and only 4 follow, yet build must succeed and leave that length
    // to the later calls.
    ASSERT_EQ(index.build(*cut, 0), 0);
    int got = 0;
    read_fragment(index, 1, &got);
    EXPECT_EQ(got, -1);
    read_fragment(index, -1, &got);
    EXPECT_EQ(got, -1);
    // One frame asked of one fragment makes the count right, so the refusal can only be about the
    // cut length.
    EXPECT_EQ(index.group_frames(1, false), -1);
}

// Whether the frames are all there is known without reading them: a table
// entry that points elsewhere is walked past, a missing or cut fragment is
// refused with the line a read would give.
TEST(DicomFragmentIndex, GroupingChecksEveryFragmentWithoutReadingIt) {
    const std::vector<std::string> three = {"abcd", "efghij", "kl"};
    std::string shifted = table_of(three);
    // The items start at 0, 12 and 26. Entry 2 takes bytes 4 to 7, low byte first, so adding 2 to
    // byte 4 turns 12 into 14.
    shifted[4] = static_cast<char>(shifted[4] + 2);  // entry 2 two bytes into fragment 2
    struct holds_case {
        std::string name;
        std::string bytes;
        uint32_t asked;
        bool held;
        std::string line;
    };
    // Three fragments cannot fill 4 frames. In the cut case the count of 2 is right and fragment 1
    // is whole, so the line must name fragment 2.
    const std::vector<holds_case> cases = {
        {"table", pixel_data(three, table_of(three)), 3, true, ""},
        {"no table", pixel_data(three, ""), 3, true, ""},
        {"an entry inside a fragment", pixel_data(three, shifted), 3, true, ""},
        {"one frame too many", pixel_data(three, table_of(three)), 4, false,
         "group_frames: Could not find requested frame"},
        {"a cut fragment",
         us(0x0028, 0x0010, 2, x) + header(0x7FE0, 0x0010, "OB", k_undefined, x) + item_defined("", x) +
             item_defined("ab", x) + header(0xFFFE, 0xE000, "", 5000, x) + "abcd",
         2, false, "group_frames: Could not unpack pixel data, encapsulated fragment 2"},
    };
    for (const holds_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = list_of(c.bytes, x);
        dicom_fragment_index_class index;
        ASSERT_EQ(index.build(*l, 0), 0);
        // Started after build, so that only lines logged by the grouping can match.
        rq_log_capture log(7);
        EXPECT_EQ(index.group_frames(c.asked, false) == 0, c.held);
        if (!c.line.empty()) EXPECT_TRUE(log.contains("dicom_fragment_index_class::" + c.line)) << log.text();
        if (!c.held) continue;
        for (int32_t k = 1; k <= 3; ++k) {
            int got = -1;
            // A failed read would give an empty string, which none of the three is, so got needs
            // no check of its own. Comparing with three works because every case expected to hold
            // is made from it.
            EXPECT_EQ(read_fragment(index, k, &got), three[k - 1]);
        }
    }
}

// The fragments gathered into frames as the station's image reader gathers
// them: at the frame starts a table names, at the JPEG start markers of a
// table-less JPEG syntax, else one per frame; in memory and from a file.
TEST(DicomFragmentIndex, FramesOfSeveralFragmentsComeWhole) {
    // The two bytes that open a JPEG image. In the marker search a fragment beginning with them
    // starts a new frame.
    const std::string soi = "\xFF\xD8";
    // Three frames: one fragment, three, two.
    const std::vector<std::string> split = {soi + "1x", soi + "2a", "2b", "2c", soi + "3a", "3b"};
    // The pieces of a frame are joined in order with nothing between them, and the marker stays at
    // the front.
    const std::vector<std::string> whole = {soi + "1x", soi + "2a2b2c", soi + "3a3b"};
    // Where frames 1, 2 and 3 start: the items of fragments 1, 2 and 5.
    const std::string starts = u32(0, x) + u32(12, x) + u32(12 + 12 + 10 + 10, x);
    // The last frame alone split: the table looks like one of a fragment per frame.
    const std::vector<std::string> last_split = {soi + "1x", soi + "2x", soi + "3a", "3b"};
    // The four items start at 0, 12, 24 and 36. The first two end exactly where the next entry
    // points, so only the item left over at 36 shows that frame 3 goes on.
    const std::string last_starts = u32(0, x) + u32(12, x) + u32(24, x);
    struct group_case {
        std::string name;
        std::vector<std::string> fragments;
        std::string table;
        bool jpeg;
        uint32_t frames;
        std::vector<std::string> want;  // empty: refused
        std::string line;
    };
    // The items of split start at 0, 12, 24, 34, 44 and 56, so entries 0, 12 and 44 name the frame
    // starts while 14 hits no item. With neither table nor markers, three frames asked of six
    // fragments take the first three and leave the rest. Split holds three markers, so asking for
    // 4 frames is refused.
    const std::vector<group_case> cases = {
        {"one fragment per frame, table", whole, table_of(whole), true, 3, whole, ""},
        {"one fragment per frame, no table", whole, "", false, 3, whole, ""},
        {"a table naming the frame starts", split, starts, false, 3, whole, ""},
        {"JPEG frames found by their markers", split, "", true, 3, whole, ""},
        {"the last frame split under a table", last_split, last_starts, true, 3,
         {soi + "1x", soi + "2x", soi + "3a3b"}, ""},
        {"not JPEG and no table: one fragment per frame", split, "", false, 3, {split[0], split[1], split[2]}, ""},
        {"a table entry inside a fragment, then the markers", split, u32(0, x) + u32(14, x) + u32(44, x), true, 3,
         whole, "group_frames: Basic offset table of 3 entries does not name 3 frame starts at items, looking for "
                "their markers"},
        {"a table naming too few frames, then the markers", split, u32(0, x) + u32(12, x), true, 3, whole,
         "group_frames: Basic offset table of 2 entries does not name 3 frame starts at items"},
        {"fewer frames than asked", split, "", true, 4, {}, "group_frames: Could not find requested frame"},
    };
    rq_temp_dir dir;
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = pixel_data(c.fragments, c.table);
        {
            std::ofstream(dir.file("f.dcm"), std::ios::binary) << bytes;
        }
        norva_file_class file;
        ASSERT_EQ(file.open(dir.file("f.dcm").c_str(), port::crt_o_rdonly, 0), 0);
        norva_ref_ptr<dicom_value_list_class> in_file(new dicom_value_list_class(&file, x.order, x.encoding));
        auto in_memory = list_of(bytes, x);
        for (dicom_value_list_class* l : {in_memory.get(), in_file.get()}) {
            rq_log_capture log(7);
            dicom_fragment_index_class index;
            // The order matters: build finds the items, group_frames assigns them to frames, and
            // read_frame depends on that grouping.
            ASSERT_EQ(index.build(*l, 0), 0);
            EXPECT_EQ(index.group_frames(c.frames, c.jpeg), c.want.empty() ? -1 : 0);
            if (!c.line.empty()) EXPECT_TRUE(log.contains("dicom_fragment_index_class::" + c.line)) << log.text();
            for (size_t k = 1; k <= c.want.size(); ++k) {
                const unsigned char* data = nullptr;
                uint32_t length = 0;
                ASSERT_EQ(index.read_frame(static_cast<int32_t>(k), data, length), 0) << k;
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), c.want[k - 1]) << k;
            }
            if (c.want.empty()) {
                const unsigned char* data = nullptr;
                uint32_t length = 0;
                // The first fragment is present and whole, but a refused grouping must leave no
                // frame readable, not even one it could have filled.
                EXPECT_EQ(index.read_frame(1, data, length), -1) << "nothing grouped";
            }
        }
    }
}

}  // namespace
