// Display shutters: their constructors and comparison, and the region of a
// bitmap shutter's plane, read from files dump2dcm writes and from planes
// made here against a bit-by-bit reading.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "markup/captions/image_shutter.h"
#include "tests/markup/support/shutter_plane.h"
#include "tests/support/log_capture.h"

namespace {

// The long constructor puts a flag before each shape's numbers. The rectangle goes in as left,
// right, top, bottom but comes back from get_rectangle as left, top, right, bottom, so 10, 20, 30,
// 40 is read as 10, 30, 20, 40.
TEST(ImageShutter, ConstructorsKeepOnlyTheShapesFlagged) {
    const int32_t values[] = {1, 2, 3, 4, 5, 6};
    image_shutter_class a(0, 5, 6, 7, 8, 1, 10, 20, 30, 40, 1, 6, values, 99);
    EXPECT_FALSE(a.has_circle());
    int32_t c1 = -1, c2 = -1, c3 = -1, c4 = -1;
    a.get_circle(c1, c2, c3, c4);
    // The OR of four numbers is 0 only when all four are 0. They started at -1, so this also shows
    // that the getter writes zeros for an unflagged shape instead of leaving its arguments alone.
    EXPECT_EQ(c1 | c2 | c3 | c4, 0);
    ASSERT_TRUE(a.has_rectangle());
    a.get_rectangle(c1, c2, c3, c4);
    EXPECT_EQ(c1, 10);  // left
    EXPECT_EQ(c2, 30);  // top
    EXPECT_EQ(c3, 20);  // right
    EXPECT_EQ(c4, 40);  // bottom
    ASSERT_TRUE(a.has_polygon());
    norva_ref_ptr<shutter_vertices_class> v = a.get_polygon();
    ASSERT_EQ(v->length(), 6);
    // A different address means the holder has its own copy, so the caller's array need not
    // outlive the shutter.
    EXPECT_NE(v->array(), values);
    EXPECT_EQ((*v)[5], 6);
    EXPECT_EQ(a.get_presentation_value(), 99);
    EXPECT_FALSE(a.get_bitmap_region());

    image_shutter_class b(1, 5, 6, 7, 8, 0, 10, 20, 30, 40, 1, 0, values, 0);
    ASSERT_TRUE(b.has_circle());
    b.get_circle(c1, c2, c3, c4);
    EXPECT_EQ(c1, 5);
    EXPECT_EQ(c4, 8);
    b.get_rectangle(c1, c2, c3, c4);
    EXPECT_EQ(c1 | c2 | c3 | c4, 0);
    EXPECT_FALSE(b.has_polygon());  // a count of 0
    // The polygon flag and a count are not enough: with no array there is no polygon either.
    image_shutter_class c(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, nullptr, 0);
    EXPECT_FALSE(c.has_polygon());

    norva_ref_ptr<region_list_class> region(new region_list_class(0));
    image_shutter_class bitmap(region, 7);
    EXPECT_FALSE(bitmap.has_circle() || bitmap.has_rectangle() || bitmap.has_polygon());
    bitmap.get_circle(c1, c2, c3, c4);
    // A bitmap shutter reports 1 for the last two circle numbers, where the long constructor gives
    // 0 for an unflagged circle.
    EXPECT_EQ(c3, 1);
    EXPECT_EQ(c4, 1);
    EXPECT_EQ(bitmap.get_bitmap_region().get(), region.get());
}

// Only what is in use is compared: the numbers of an unflagged rectangle do not count, and the
// presentation value counts only when something is hidden. Polygon holders and bitmap regions are
// compared by address, so two shutters built from the same six values differ.
TEST(ImageShutter, SameAsComparesHoldersAndRegionsByIdentity) {
    const int32_t values[] = {0, 0, 0, 9, 9, 9};
    norva_ref_ptr<region_list_class> region(new region_list_class(0));
    norva_ref_ptr<region_list_class> other_region(new region_list_class(0));
    norva_ref_ptr<image_shutter_class> poly(new image_shutter_class(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, values, 1));
    auto same = [](const image_shutter_class& a, const image_shutter_class& b) { return a.is_same_as(b); };
    const struct {
        const char* what;
        image_shutter_class* a;
        image_shutter_class* b;
        bool same;
    } cases[] = {
        {"equal circles", new image_shutter_class(1, 5, 5, 3, 3, 0, 0, 0, 0, 0, 0, 0, nullptr, 1),
         new image_shutter_class(1, 5, 5, 3, 3, 0, 1, 2, 3, 4, 0, 0, nullptr, 1), true},
        {"circle radius", new image_shutter_class(1, 5, 5, 3, 3, 0, 0, 0, 0, 0, 0, 0, nullptr, 1),
         new image_shutter_class(1, 5, 5, 3, 4, 0, 0, 0, 0, 0, 0, 0, nullptr, 1), false},
        {"rectangle edge", new image_shutter_class(0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 0, 0, nullptr, 1),
         new image_shutter_class(0, 0, 0, 0, 0, 1, 1, 2, 3, 5, 0, 0, nullptr, 1), false},
        {"presentation value", new image_shutter_class(0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 0, 0, nullptr, 1),
         new image_shutter_class(0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 0, 0, nullptr, 2), false},
        {"nothing hidden: the value does not count", new image_shutter_class(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 1),
         new image_shutter_class(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 2), true},
        {"equal vertices in two holders", new image_shutter_class(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, values, 1),
         new image_shutter_class(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, values, 1), false},
        {"the same bitmap region", new image_shutter_class(region, 3), new image_shutter_class(region, 3), true},
        {"the same bitmap, another value", new image_shutter_class(region, 3), new image_shutter_class(region, 4),
         false},
        {"another bitmap region", new image_shutter_class(region, 3), new image_shutter_class(other_region, 3),
         false},
    };
    for (const auto& c : cases) {
        // The table holds raw pointers from new. These reference pointers take them over for one
        // pass of the loop, so a table entry must not be used again afterwards.
        norva_ref_ptr<image_shutter_class> a(c.a), b(c.b);
        EXPECT_EQ(same(*a, *b), c.same) << c.what;
        // The answer must not depend on which of the two shutters is asked.
        EXPECT_EQ(same(*b, *a), c.same) << c.what;
    }
    // The polygon counterpart of the shared bitmap region: one holder on both sides compares
    // equal.
    EXPECT_TRUE(poly->is_same_as(*poly));
}

// The spans of a plane read one bit at a time: a run of clear bits is visible.
std::vector<region_span> reference_spans(const std::vector<uint8_t>& bytes, int32_t rows, int32_t columns) {
    // Row r starts at bit r * columns with no padding between rows, and the lowest bit of a byte
    // comes first. With 4 columns and a first byte of 6, bits 1 and 2 are set, so row 0 gives the
    // spans 0-0 and 3-3.
    std::vector<region_span> out;
    for (int32_t r = 0; r < rows; ++r) {
        // No run is open, shown by -1. Starting afresh on each row keeps a run at the end of one
        // row from joining the next.
        int32_t start = -1;
        // One step past the last column counts as not clear, which closes a run that reaches the
        // right edge.
        for (int32_t c = 0; c <= columns; ++c) {
            const int64_t bit = static_cast<int64_t>(r) * columns + c;
            // The column test comes first because at c == columns on the last row the bit can lie
            // past the end of the bytes.
            const bool clear = c < columns && !((bytes[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1);
            if (clear && start < 0) start = c;
            if (!clear && start >= 0) {
                out.push_back(region_span{r, start, c - 1});
                start = -1;
            }
        }
    }
    return out;
}

// The rows and columns are stored as given, without checking them against the number of bytes; the
// refusal cases need planes that are too short or have impossible sizes.
norva_ref_ptr<overlay_holder_class> plane_of(const std::vector<uint8_t>& bytes, int32_t rows, int32_t columns) {
    norva_ref_ptr<overlay_holder_class> o(new overlay_holder_class());
    norva_ref_ptr<malloc_memory_class> bits(new malloc_memory_class());
    void* p = bits->malloc(static_cast<uint32_t>(bytes.size()));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    o->bits = norva_ref_ptr<base_memory_class>(bits.get());
    o->rows = rows;
    o->columns = columns;
    o->bits_allocated = 1;
    return o;
}

// The counts are compared first so that the loop cannot index past the region's spans. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expect_spans(const region_list_class& region, const std::vector<region_span>& want, const std::string& what) {
    ASSERT_EQ(region.span_count(), static_cast<int32_t>(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const region_span& s = region.spans()[i];
        ASSERT_TRUE(s.row == want[i].row && s.first == want[i].first && s.last == want[i].last)
            << what << ": span " << i << " is " << s.row << ":" << s.first << "-" << s.last << ", expected "
            << want[i].row << ":" << want[i].first << "-" << want[i].last;
    }
}

TEST(BitmapShutterRegion, Width48PlaneFromAFileCarriesRowsAcrossWords) {
    LUTFX_REQUIRE_DCMTK();
    // Three rows of 48 columns in 32-bit words: row 1 starts in the high half of word 1.
    std::vector<uint16_t> words(9, 0xFFFF);
    // A row takes three 16-bit words, so row r starts at word 3 * r. Word 5 stays all ones and
    // ends the run that begins at column 12 of this word and goes on through word 4, across a
    // 32-bit boundary.
    words[3] = 0x0FF0;  // row 1, columns 0..15: clear at 0..3 and 12..15
    words[4] = 0x0000;  // row 1, columns 16..31: clear
    words[7] = 0xFFFE;  // row 2, columns 16..31: clear at 16
    lutfx::files f;
    overlay_holder_list planes;
    std::string dump;
    read_width_48_shutter_plane(f, 3, words, planes, dump);
    ASSERT_EQ(planes.size(), 1u);
    norva_ref_ptr<region_list_class> region;
    ASSERT_EQ(make_bitmap_shutter_region(region, planes[0].get()), 0);
    expect_spans(*region, {{1, 0, 3}, {1, 12, 31}, {2, 16, 16}}, "width 48");
}

TEST(BitmapShutterRegion, AgreesWithABitByBitReading) {
    std::mt19937 random(51);
    // The widths lie on and around multiples of 32, so rows start at many different bit offsets
    // within a word.
    for (int32_t columns : {1, 7, 31, 32, 33, 48, 64, 65, 100}) {
        for (int kind = 0; kind < 4; ++kind) {
            const int32_t rows = 11;
            const int64_t bits = static_cast<int64_t>(rows) * columns;
            // The length is rounded up to whole 16-bit words: 11 rows of 7 columns are 77 bits,
            // which take 5 words or 10 bytes.
            std::vector<uint8_t> bytes(static_cast<size_t>((bits + 15) / 16 * 2));
            for (uint8_t& b : bytes) {
                // Random, sparse, dense, and whole words of one kind.
                const uint32_t v = random();
                b = kind == 0 ? static_cast<uint8_t>(v)
                              : kind == 1 ? static_cast<uint8_t>(v % 7 == 0 ? 1u << (v % 8) : 0)
                                          : kind == 2 ? static_cast<uint8_t>(~(v % 5 == 0 ? 1u << (v % 8) : 0))
                                                      : static_cast<uint8_t>(v % 3 == 0 ? 0xFF : 0);
            }
            norva_ref_ptr<region_list_class> region;
            // The temporary plane lives only until this statement ends, while the region is read
            // after it.
            ASSERT_EQ(make_bitmap_shutter_region(region, plane_of(bytes, rows, columns).get()), 0);
            expect_spans(*region, reference_spans(bytes, rows, columns),
                         std::to_string(columns) + " columns, kind " + std::to_string(kind));
        }
    }
}

TEST(BitmapShutterRegion, RefusesMissingShortAndEmptyPlanes) {
    std::vector<uint8_t> six(6, 0);  // 48 bits
    struct {
        const char* what;
        norva_ref_ptr<overlay_holder_class> plane;
        int32_t bits_allocated;
        const char* line;
    } cases[] = {
        {"no plane", norva_ref_ptr<overlay_holder_class>(), 1, "make_bitmap_shutter_region: no overlay plane"},
        {"8 bits", plane_of(six, 6, 8), 8, "make_bitmap_shutter_region: overlay has 8 bits allocated, not 1"},
        {"short", plane_of(six, 7, 7), 1, "make_bitmap_shutter_region: overlay plane of 6 bytes holds fewer than 7 x 7 bits"},
        {"no rows", plane_of(six, 0, 8), 1, "make_bitmap_shutter_region: overlay of 0 rows and 8 columns is empty"},
        {"negative columns", plane_of(six, 2, -3), 1, "make_bitmap_shutter_region: overlay of 2 rows and -3 columns is empty"},
        {"no bits", plane_of({}, 2, 2), 1, "holds fewer than 2 x 2 bits"},
    };
    for (auto& c : cases) {
        if (c.plane) c.plane->bits_allocated = c.bits_allocated;
        // Starting with a region in the pointer shows that a refused call clears it.
        norva_ref_ptr<region_list_class> region(new region_list_class(0));
        rq_log_capture log;
        EXPECT_EQ(make_bitmap_shutter_region(region, c.plane.get()), -1) << c.what;
        EXPECT_FALSE(region) << c.what;
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << c.what << ": " << log.text();
    }
    // A plane exactly as long as its bits is enough.
    norva_ref_ptr<region_list_class> region;
    EXPECT_EQ(make_bitmap_shutter_region(region, plane_of(six, 6, 8).get()), 0);
    // Six rows of clear bits give one span per row, although the clear bits run on without a break
    // through the whole plane.
    EXPECT_EQ(region->span_count(), 6);
}

}  // namespace
