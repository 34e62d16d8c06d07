// The standard tables of the lookup cache and its most-recently-used cache
// of final tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/canvas/canvas_lookup_cache.h"

namespace {

// Picks entries where rounding, limits or byte order would show a mistake, as literal values that
// do not depend on the formulas in the next test.
TEST(LookupCacheTables, TellingEntries) {
    canvas_lookup_cache_class cache(20);
    const uint16_t* g565 = cache.get_gray_565_table();
    const uint16_t* g555 = cache.get_gray_555_table();
    ASSERT_TRUE(g565 && g555);
    // Red and blue round differently: for 4, red is (4 + 6) >> 3 = 1, green 4 >> 2 = 1 and blue (4
    // + 2) >> 3 = 0, which packs to 0x0820.
    EXPECT_EQ(g565[4], 0x0820);
    EXPECT_EQ(g565[128], 0x8410);
    EXPECT_EQ(g565[254], 0xFFFF);
    EXPECT_EQ(g555[4], 0x0401);
    EXPECT_EQ(g555[128], 0x4210);
    EXPECT_EQ(g555[254], 0x7FFF);
    EXPECT_EQ(cache.get_gray_32_table()[0x80], 0x808080u);
    const uint8_t* range = cache.get_palette_range_table();
    // Greys are squeezed into 11 to 245, so this table never points at the first 11 or the last 10
    // palette entries.
    EXPECT_EQ(range[0], 11);
    EXPECT_EQ(range[128], 128);
    EXPECT_EQ(range[250], 240);
    EXPECT_EQ(range[255], 245);
    // UYVY: chroma byte first, then luma; YUY2 the other way round.
    const uint8_t* uyvy = reinterpret_cast<const uint8_t*>(cache.get_uyvy_table(0));
    EXPECT_EQ(uyvy[255 * 2], 128);
    EXPECT_EQ(uyvy[255 * 2 + 1], 235);
    EXPECT_EQ(uyvy[1], 16);
    const uint8_t* uyvy_2 = reinterpret_cast<const uint8_t*>(cache.get_uyvy_table(2));
    // Black is a special case in the packed tables of type 2: entry 0 has luma 16, while the plain
    // luma table of that type starts at 18. From entry 1 on the curve holds, trunc(18.5 + 0.8844)
    // = 19.
    EXPECT_EQ(uyvy_2[1], 16);
    EXPECT_EQ(uyvy_2[2 + 1], 19);
    EXPECT_EQ(cache.get_luma_table(2)[0], 18);
    EXPECT_EQ(cache.get_luma_table(0)[255], 235);
    // Types 0 and 1 share one table; the pointers are compared, not the contents.
    EXPECT_EQ(cache.get_luma_table(1), cache.get_luma_table(0));
    const uint8_t* yuy2 = reinterpret_cast<const uint8_t*>(cache.get_yuy2_table(0));
    EXPECT_EQ(yuy2[255 * 2], 235);
    EXPECT_EQ(yuy2[255 * 2 + 1], 128);
    const uint8_t* yuy2_2 = reinterpret_cast<const uint8_t*>(cache.get_yuy2_table(2));
    EXPECT_EQ(yuy2_2[0], 16);
    EXPECT_EQ(yuy2_2[255 * 2], 244);
    const uint8_t* expansion = cache.get_luma_expansion_table();
    // Spreads 16 to 235 over 0 to 255: 128 gives (128 - 16) * 255 / 219 = 130.4, so 130. Luma
    // above 235 is held at 255.
    EXPECT_EQ(expansion[16], 0);
    EXPECT_EQ(expansion[17], 1);
    EXPECT_EQ(expansion[128], 130);
    EXPECT_EQ(expansion[235], 255);
    EXPECT_EQ(expansion[250], 255);
}

TEST(LookupCacheTables, CurvesAgreeWithTheirFormulas) {
    // A capacity of 0 turns off the caching of final tables only; the standard tables must still
    // be there.
    canvas_lookup_cache_class cache(0);
    for (int i = 0; i < 256; ++i) {
        // The limit of 31 matters at the top: (250 + 6) >> 3 = 32 would no longer fit the five
        // bits of red.
        const int r565 = std::min((i + 6) >> 3, 31), b565 = std::min((i + 2) >> 3, 31);
        EXPECT_EQ(cache.get_gray_565_table()[i], r565 << 11 | (i >> 2) << 5 | b565) << i;
        const int rb555 = std::min((i + 4) >> 3, 31);
        EXPECT_EQ(cache.get_gray_555_table()[i], rb555 << 10 | (i >> 3) << 5 | rb555) << i;
        EXPECT_EQ(cache.get_luma_table(0)[i], static_cast<int>(std::trunc(16 + 0.859 * i))) << i;
        EXPECT_EQ(cache.get_luma_table(2)[i], static_cast<int>(std::trunc(18.5 + 0.8844 * i))) << i;
        EXPECT_EQ(cache.get_palette_range_table()[i], static_cast<int>(std::trunc(0.9176470588235294 * i + 11.01)));
    }
}

// A pair table converts two pixels in one look-up. It has 65536 entries, and entry h * 256 + l
// holds the single entry of h in its upper 16 bits and that of l in its lower 16.
TEST(LookupCacheTables, EveryPairTableComesFromItsSingleTable) {
    canvas_lookup_cache_class cache(0);
    const struct {
        const char* name;
        const uint32_t* pairs;
        const uint16_t* single;
    } cases[] = {
        {"565", cache.get_gray_565_pair_table(), cache.get_gray_565_table()},
        {"555", cache.get_gray_555_pair_table(), cache.get_gray_555_table()},
        {"uyvy", cache.get_uyvy_pair_table(0), cache.get_uyvy_table(0)},
        {"uyvy 2", cache.get_uyvy_pair_table(2), cache.get_uyvy_table(2)},
        {"yuy2", cache.get_yuy2_pair_table(1), cache.get_yuy2_table(1)},
        {"yuy2 2", cache.get_yuy2_pair_table(2), cache.get_yuy2_table(2)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.pairs && c.single) << c.name;
        // Mismatches are counted and checked once per table, so a broken table gives one failure
        // and not thousands.
        int wrong = 0;
        for (uint32_t h = 0; h < 256; ++h)
            for (uint32_t l = 0; l < 256; ++l)
                wrong += c.pairs[h * 256 + l] != ((static_cast<uint32_t>(c.single[h]) << 16) + c.single[l]);
        EXPECT_EQ(wrong, 0) << c.name;
    }
    // Types 0 and 2 use different curves, so they must not end up sharing a pair table.
    EXPECT_NE(cache.get_uyvy_pair_table(2), cache.get_uyvy_pair_table(0));
}

// A final table that says which key it was built for.
norva_ref_ptr<base_memory_class> table_for(int n) {
    // The returned pointer takes its own reference before t gives up the first one, so the caller
    // ends up with a count of 1. The reference counts in the last test rely on that.
    norva_ref_ptr<malloc_memory_class> t(new malloc_memory_class());
    *static_cast<int*>(t->malloc(sizeof(int))) = n;
    return norva_ref_ptr<base_memory_class>(t.get());
}

// A null table gives -1, which no table in these tests is built for, so a miss can be compared
// like any other result.
int built_for(const norva_ref_ptr<base_memory_class>& t) { return t ? *static_cast<const int*>(t->data()) : -1; }

// Makes a new record on each call. Two calls with the same window are equal but not the same
// object, so a hit shows that keys are compared by content.
norva_ref_ptr<presentation_lut_class> record(int32_t window) {
    norva_ref_ptr<presentation_lut_class> p(new presentation_lut_class(12));
    p->window_width = window;
    return p;
}

// Capacities are held within 0 to 100. At 0 an add is accepted without effect and a later find
// misses.
TEST(LookupCache, CapacityIsHeldWithinItsRange) {
    EXPECT_EQ(canvas_lookup_cache_class(-5).capacity(), 0);
    EXPECT_EQ(canvas_lookup_cache_class(150).capacity(), 100);
    EXPECT_EQ(canvas_lookup_cache_class(20).capacity(), 20);
    canvas_lookup_cache_class none(0);
    none.add_table(table_for(1), record(400), 0, 2, 0, nullptr);
    EXPECT_EQ(none.entry_count(), 0);
    norva_ref_ptr<base_memory_class> out = table_for(9);
    EXPECT_EQ(none.find_table(out, record(400), 0, 2, 0, nullptr), 0);
}

TEST(LookupCache, LeastRecentlyUsedEntryMakesRoom) {
    canvas_lookup_cache_class cache(20);
    // Table n goes with window 100 + n. The 21st add exceeds the capacity of 20 and pushes out
    // table 0, the oldest.
    for (int n = 0; n < 21; ++n) cache.add_table(table_for(n), record(100 + n), 0, 2, 0, nullptr);
    EXPECT_EQ(cache.entry_count(), 20);
    norva_ref_ptr<base_memory_class> out;
    EXPECT_EQ(cache.find_table(out, record(100), 0, 2, 0, nullptr), 0);
    EXPECT_FALSE(out);
    ASSERT_EQ(cache.find_table(out, record(101), 0, 2, 0, nullptr), 1);
    EXPECT_EQ(built_for(out), 1);
    // Found, key 1 moved to the front: key 2 is the next to go.
    cache.add_table(table_for(21), record(121), 0, 2, 0, nullptr);
    EXPECT_EQ(cache.find_table(out, record(101), 0, 2, 0, nullptr), 1);
    // Without the move to the front, the add above would have dropped window 101 and kept 102.
    EXPECT_EQ(cache.find_table(out, record(102), 0, 2, 0, nullptr), 0);
    EXPECT_EQ(cache.find_table(out, record(103), 0, 2, 0, nullptr), 1);
    // Adding a key already held keeps the first table.
    cache.add_table(table_for(99), record(103), 0, 2, 0, nullptr);
    ASSERT_EQ(cache.find_table(out, record(103), 0, 2, 0, nullptr), 1);
    // Table 3 belongs to window 103, so the 99 offered for the same key was not taken.
    EXPECT_EQ(built_for(out), 3);
    EXPECT_EQ(cache.entry_count(), 20);
}

// The first two entries differ in their regions alone. Each case then changes one part of the key,
// so a part left out of the comparison would turn a miss into a hit.
TEST(LookupCache, EveryPartOfTheKeyCounts) {
    canvas_lookup_cache_class cache(20);
    norva_ref_ptr<image_canvas_area_color_class> regions(new image_canvas_area_color_class(0));
    regions->add_region(10, 20, 249);
    cache.add_table(table_for(1), record(400), 0, 2, 0, nullptr);
    cache.add_table(table_for(2), record(400), 0, 2, 0, regions.get());
    norva_ref_ptr<image_canvas_area_color_class> empty(new image_canvas_area_color_class(1));
    norva_ref_ptr<image_canvas_area_color_class> same_regions(new image_canvas_area_color_class(*regions));
    // The same region as above, but in a set constructed with 1 instead of 0; that value belongs
    // to the key as well.
    norva_ref_ptr<image_canvas_area_color_class> modality(new image_canvas_area_color_class(1));
    modality->add_region(10, 20, 249);
    struct {
        const char* what;
        norva_ref_ptr<presentation_lut_class> presentation;
        int32_t type, form, palette;
        // A plain pointer that holds no reference, so the sets above must live as long as the
        // table of cases.
        const image_canvas_area_color_class* area;
        int found;  // -1: miss
    } cases[] = {
        {"the same key", record(400), 0, 2, 0, nullptr, 1},
        {"an equal copy of the record", norva_ref_ptr<presentation_lut_class>(new presentation_lut_class(*record(400))),
         0, 2, 0, nullptr, 1},
        {"another window", record(401), 0, 2, 0, nullptr, -1},
        {"no record", norva_ref_ptr<presentation_lut_class>(), 0, 2, 0, nullptr, -1},
        {"another lookup type", record(400), 1, 2, 0, nullptr, -1},
        {"another form", record(400), 0, 3, 0, nullptr, -1},
        {"another palette", record(400), 0, 2, 7, nullptr, -1},
        {"equal regions", record(400), 0, 2, 0, same_regions.get(), 2},
        {"a set without regions against none cached", record(400), 0, 2, 0, empty.get(), -1},
        {"equal regions of modality values", record(400), 0, 2, 0, modality.get(), -1},
    };
    for (const auto& c : cases) {
        // A new pointer for each case, so a table found earlier cannot pass for a hit.
        norva_ref_ptr<base_memory_class> out;
        const int hit = cache.find_table(out, c.presentation, c.type, c.form, c.palette, c.area);
        EXPECT_EQ(hit ? built_for(out) : -1, c.found) << c.what;
    }
    // A null record is kept but never found.
    cache.add_table(table_for(3), norva_ref_ptr<presentation_lut_class>(), 0, 2, 0, nullptr);
    norva_ref_ptr<base_memory_class> out;
    EXPECT_EQ(cache.find_table(out, norva_ref_ptr<presentation_lut_class>(), 0, 2, 0, nullptr), 0);
    // A set without regions cached matches a null one given.
    cache.add_table(table_for(4), record(500), 0, 2, 0, empty.get());
    ASSERT_EQ(cache.find_table(out, record(500), 0, 2, 0, nullptr), 1);
    EXPECT_EQ(built_for(out), 4);
    // Each image holds its own presentation stage: the images of a series
    // at one window share a table when their stages draw the same curves.
    auto staged = [](int32_t kind) {
        norva_ref_ptr<presentation_lut_class> p = record(600);
        p->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        p->set_display_response(0, new display_response_lut_class(kind, 8, 2.2, 1.5, 150.0, 0.0, 2.3));
        return p;
    };
    cache.add_table(table_for(5), staged(DISPLAY_RESPONSE_BARTEN), 0, 2, 0, nullptr);
    ASSERT_EQ(cache.find_table(out, staged(DISPLAY_RESPONSE_BARTEN), 0, 2, 0, nullptr), 1);
    EXPECT_EQ(built_for(out), 5);
    EXPECT_EQ(cache.find_table(out, staged(DISPLAY_RESPONSE_GAMMA), 0, 2, 0, nullptr), 0);
}

// The cache copies the record and the regions for its key but shares the table itself.
TEST(LookupCache, CachedCopiesAreTheCachesOwn) {
    canvas_lookup_cache_class cache(5);
    norva_ref_ptr<presentation_lut_class> p = record(400);
    norva_ref_ptr<image_canvas_area_color_class> regions(new image_canvas_area_color_class(0));
    regions->add_region(1, 2, 10);
    norva_ref_ptr<base_memory_class> table = table_for(1);
    cache.add_table(table, p, 1, 0, 0, regions.get());
    // One reference is the test's and one the cache's. A count of 1 would mean that the cache had
    // copied the table or not kept it.
    EXPECT_EQ(table->ref_count(), 2);
    // Changing the caller's record and set afterwards does not change the key.
    p->window_width = 10;
    regions->add_region(3, 4, 10);
    norva_ref_ptr<base_memory_class> out;
    // Rebuilds the regions as they were when the table was added, since the caller's set now has a
    // second one.
    norva_ref_ptr<image_canvas_area_color_class> original(new image_canvas_area_color_class(0));
    original->add_region(1, 2, 10);
    ASSERT_EQ(cache.find_table(out, record(400), 1, 0, 0, original.get()), 1);
    EXPECT_EQ(out.get(), table.get());
    // The third reference is the one in out, so the table found stays valid even if its cache
    // entry is dropped later.
    EXPECT_EQ(table->ref_count(), 3);
}

}  // namespace
