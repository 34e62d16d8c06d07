// The graphics library's exports: shared images, composed cursors drawn over
// a known background, mapped, overlaid, stretched and filled bitmaps, the id
// list; nothing left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "port/core/handles.h"
#include "port/res/res.h"
#include "port/testkit/image.h"
#include "resources/zeltog32/zeltog32.h"
#include "tests/resources/support/module_symbols.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;
using port::test::image;

// A COLORREF is laid out as 0x00BBGGRR, so this is full blue and green with no red.
constexpr COLORREF cyan = 0x00FFFF00;
constexpr COLORREF green = RGB(0, 255, 0), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
constexpr COLORREF white = RGB(255, 255, 255), magenta = RGB(255, 0, 255);

// Every test ends with no GDI object more than it started with.
class zeltog32_fixture : public ::testing::Test {
protected:
    // As a member, the guard exists before SetUp runs. A derived fixture that overrides TearDown
    // must call this one after its own cleanup, or its objects count as leaks.
    void TearDown() override { EXPECT_EQ(guard_.leaks(), ""); }
    port::test::gdi_object_guard guard_;
};

// The picture of a new bitmap, which is deleted.
image taken(HBITMAP b) {
    // A null handle becomes an empty image, which lets callers test for a null result with
    // empty(). Otherwise the bitmap is consumed: the caller must not use or delete the handle
    // afterwards.
    if (!b) return image();
    image out = image::from_bitmap(b);
    DeleteObject(b);
    return out;
}

// Where grabs go to be looked at, when asked.
void keep(const image& picture, const std::string& name) {
    if (const char* dir = std::getenv("RQ_TEST_PICTURES")) picture.write_png(std::string(dir) + "/" + name + ".png");
}

TEST(zeltog32_library, exports_and_needs_of_the_program) {
    RQ_REQUIRE_COMMANDS("nm");
    std::set<std::string> exported = resources_test::dynamic_symbols(RQ_GRAPHICS_FILE, true);
    for (const char* name : {"get_icon", "get_cursor", "get_cursor_with_mask", "get_cursor_with_overlay",
                             "get_cursor_with_mask_and_overlay", "get_scaled_bitmap", "get_scaled_mapped_bitmap",
                             "get_scaled_mapped_bitmap_ex", "get_scaled_bitmap_with_overlay", "get_filled_bitmap",
                             "get_graphics_id_list"})
        EXPECT_TRUE(exported.count(name)) << name;
    EXPECT_EQ(resources_test::port_symbols_missing(RQ_GRAPHICS_FILE, RQ_PROGRAM_FILE), "") << "missing in rq7410";
    EXPECT_EQ(resources_test::port_symbols_missing(RQ_GRAPHICS_FILE, resources_test::own_program()), "")
        << "missing in the test";
}

// GetModuleHandle takes no reference on the module, so there is no FreeLibrary to match it.
TEST_F(zeltog32_fixture, found_by_name_as_linked) {
    HMODULE graphics = GetModuleHandle("zeltog32");
    ASSERT_TRUE(graphics);
    EXPECT_EQ(zeltog32::module_handle(), graphics);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(graphics, "get_filled_bitmap")),
              reinterpret_cast<void*>(&get_filled_bitmap));
}

// Adding 0x10000 leaves the low 16 bits alone: 20010 becomes 85546 and must still give the icon of
// 20010. The repeated calls compare handles, not pictures, so a fresh copy of the same image would
// fail.
TEST_F(zeltog32_fixture, shared_images_are_the_same_handle_and_ids_use_their_low_bits) {
    struct row {
        const char* what;
        std::function<HICON(int)> get;
        int id;
    } rows[] = {
        {"icon", [](int id) { return get_icon(id, 32, 32); }, 20010},
        {"icon at its own size", [](int id) { return get_icon(id, 0, 0); }, 20044},
        {"cursor", [](int id) { return get_cursor(id, 48, 48); }, 10005},
        {"cursor", [](int id) { return get_cursor(id, 32, 32); }, 11004},
    };
    for (const row& r : rows) {
        HICON first = r.get(r.id);
        ASSERT_TRUE(first) << r.what << " " << r.id;
        EXPECT_EQ(r.get(r.id), first) << r.what << " " << r.id;
        EXPECT_EQ(r.get(r.id + 0x10000), first) << r.what << " " << r.id;
        EXPECT_TRUE(DestroyCursor(first));  // shared: no effect
        EXPECT_EQ(r.get(r.id), first);
    }
}

TEST_F(zeltog32_fixture, null_for_unknown_ids_negative_sizes_and_an_unset_module) {
    struct row {
        const char* what;
        // An id of 0 stands for a known id chosen in the lambda, so null(0, 20) is the case that
        // must succeed and any other id replaces the known one. Each lambda also releases what it
        // got, as the leak check in TearDown requires.
        std::function<bool(int id, int size)> null;  // whether the export gave null
    } rows[] = {
        {"get_icon", [](int id, int s) { return !get_icon(id ? id : 20000, s, s); }},
        {"get_cursor", [](int id, int s) { return !get_cursor(id ? id : 10005, s, s); }},
        {"get_cursor_with_mask",
         [](int id, int s) {
             // Null gives true at once; a real cursor is destroyed here and gives false, provided
             // the destruction succeeds.
             HCURSOR c = get_cursor_with_mask(id ? id : 10005, s, s, 10006);
             return !c || !DestroyCursor(c);
         }},
        {"get_cursor_with_overlay",
         [](int id, int s) {
             // The id under test is the overlay's here, while the cursor below it stays a known
             // one.
             HCURSOR c = get_cursor_with_overlay(10005, s, s, id ? id : 10006);
             return !c || !DestroyCursor(c);
         }},
        {"get_cursor_with_mask_and_overlay",
         [](int id, int s) {
             // The mask comes last in this call, after the overlay, so it is the mask that is
             // unknown here.
             HCURSOR c = get_cursor_with_mask_and_overlay(10005, s, s, 10007, id ? id : 10006);
             return !c || !DestroyCursor(c);
         }},
        {"get_scaled_bitmap", [](int id, int s) { return taken(get_scaled_bitmap(id ? id : 10, s, s)).empty(); }},
        {"get_scaled_mapped_bitmap",
         [](int id, int s) { return taken(get_scaled_mapped_bitmap(id ? id : 10, s, s, cyan, red)).empty(); }},
        {"get_scaled_mapped_bitmap_ex",
         [](int id, int s) { return taken(get_scaled_mapped_bitmap_ex(id ? id : 10, s, s, cyan, red)).empty(); }},
        {"get_scaled_bitmap_with_overlay",
         [](int id, int s) {
             // The tested id is the picture's. An unknown overlay id does not give null: it leaves
             // the mapped picture, as the overlay test checks.
             return taken(get_scaled_bitmap_with_overlay(id ? id : 10, s, s, cyan, red, 11, cyan)).empty();
         }},
        {"get_filled_bitmap", [](int id, int s) { return taken(get_filled_bitmap(id ? id : 10, s, s, red)).empty(); }},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(r.null(0, 20)) << r.what << " gives a result for a known id";
        // One list serves each export, so none of these ids may name an icon, a cursor or a
        // bitmap. Some lie right beside ids used above: 10004 before 10005, 19999 before 20000 and
        // 20045 after 20044.
        for (int unknown : {5, 678, 19999, 20045, 10004, 10052, 12000})
            EXPECT_TRUE(r.null(unknown, 20)) << r.what << " " << unknown;
        EXPECT_TRUE(r.null(0, -1)) << r.what << " negative size";
    }
    HMODULE graphics = zeltog32::module_handle();
    // The handle is shared by the whole process, so it has to be put back for the tests that
    // follow. The checks in between are EXPECT and not ASSERT, because an early return would skip
    // that.
    zeltog32::set_module_handle(nullptr);
    for (const row& r : rows) EXPECT_TRUE(r.null(0, 20)) << r.what << " without its module";
    const int* table = nullptr;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_EQ(get_graphics_id_list(1, &table, &count), 0) << "without its module";
    EXPECT_EQ(count, 0);
    zeltog32::set_module_handle(graphics);
}

TEST_F(zeltog32_fixture, graphics_id_list) {
    const int* table = nullptr;
    int count = -1;
    EXPECT_EQ(get_graphics_id_list(1, &table, &count), 1);
    ASSERT_EQ(count, 15);
    // Reads one entry past count: the table ends with a 0 that count leaves out, 15 ids in 16
    // entries.
    EXPECT_EQ(std::vector<int>(table, table + 16),
              (std::vector<int>{494, 495, 496, 498, 499, 500, 593, 594, 497, 294, 295, 296, 297, 298, 299, 0}));
    // 0x10001 has 1 in its low 16 bits, yet it is not taken for kind 1, unlike the image ids. An
    // unknown kind gives 0 but still hands out a table, which holds just the closing 0, so a
    // caller can walk it without looking at the result.
    for (int kind : {2, 0, -1, 0x10001}) {
        table = nullptr;
        count = -1;
        EXPECT_EQ(get_graphics_id_list(kind, &table, &count), 0) << kind;
        ASSERT_TRUE(table) << kind;
        EXPECT_EQ(table[0], 0) << kind;
        EXPECT_EQ(count, 0) << kind;
    }
    // Both output pointers are optional: with either or both null the result is still 1.
    EXPECT_EQ(get_graphics_id_list(1, &table, nullptr), 1);
    EXPECT_EQ(table[14], 299);
    EXPECT_EQ(get_graphics_id_list(1, nullptr, nullptr), 1);
}

// Composed cursors over a green field. The test module holds 16 x 16 cursors: 1 red on its left half (hot spot 3, 5), 2 white
// everywhere, 3 transparent everywhere, 4 blue on its top half.
class composed_cursors : public zeltog32_fixture {
protected:
    // Points the library at the test module, so its cursor exports load from there. The real
    // handle is saved first, because TearDown puts it back even when the load fails and the
    // assertion leaves early.
    void SetUp() override {
        graphics_ = zeltog32::module_handle();
        cursors_ = LoadLibrary("zeltog32_test_cursors");
        ASSERT_TRUE(cursors_) << "the test cursors are not beside the test program";
        zeltog32::set_module_handle(cursors_);
    }
    void TearDown() override {
        // The real handle goes back before the test module is freed, so the library is not left
        // with the handle of an unloaded module. The leak check of the base class comes last.
        zeltog32::set_module_handle(graphics_);
        if (cursors_) FreeLibrary(cursors_);
        zeltog32_fixture::TearDown();
    }
    // The cursor drawn over green at its size, then destroyed.
    static image drawn(HCURSOR cursor, int size) {
        std::vector<uint32_t> field(static_cast<size_t>(size * size), 0x00FF00);
        HBITMAP b = port::bitmap_from_rgb(size, size, field.data());
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, b);
        DrawIconEx(dc, 0, 0, cursor, size, size, 0, nullptr, DI_NORMAL);
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one is selected back before taken() deletes b.
        SelectObject(dc, old);
        DeleteDC(dc);
        // The cursor is consumed here; anything else wanted from it, such as its hot spot, has to
        // be read before the call.
        DestroyCursor(cursor);
        return taken(b);
    }
    HMODULE graphics_, cursors_;
};

TEST_F(composed_cursors, drawn_over_a_known_background) {
    // Inside row, the members mask and overlay hide these enumerators; in the table and in the
    // comparisons with r.how, the plain names mean the enumerators.
    enum { mask, overlay, both };
    // The colours are those expected in the four quarters. A mask keeps the cursor where the
    // mask's own picture is opaque: red on the left cut by 4, opaque on top, leaves red at the top
    // left. An overlay mixes with what lies below, so blue over red gives magenta. With both, the
    // mask cuts the cursor first and does not touch the overlay: under the transparent mask 3 the
    // red is gone and the top is plain blue.
    struct row {
        const char* name;
        int how, cursor, mask, overlay;
        COLORREF top_left, top_right, bottom_left, bottom_right;
    } rows[] = {
        {"opaque_mask", mask, 1, 2, 0, red, green, red, green},
        {"transparent_mask", mask, 1, 3, 0, green, green, green, green},
        {"half_mask", mask, 1, 4, 0, red, green, green, green},
        {"overlay", overlay, 1, 0, 4, magenta, blue, red, green},
        {"overlay_on_nothing", overlay, 3, 0, 4, blue, blue, green, green},
        {"both_opaque_mask", both, 1, 2, 4, magenta, blue, red, green},
        {"both_transparent_mask", both, 1, 3, 4, blue, blue, green, green},
        {"both_cut_then_nothing", both, 2, 4, 3, white, white, green, green},
    };
    // 16 is the cursors' own size and 32 doubles them; the quarters meet at half the size in both
    // cases.
    for (int size : {16, 32}) {
        for (const row& r : rows) {
            // The combined export takes the overlay before the mask, the reverse of the order in
            // the table.
            HCURSOR c = r.how == mask      ? get_cursor_with_mask(r.cursor, size, size, r.mask)
                        : r.how == overlay ? get_cursor_with_overlay(r.cursor, size, size, r.overlay)
                                           : get_cursor_with_mask_and_overlay(r.cursor, size, size, r.overlay, r.mask);
            ASSERT_TRUE(c) << r.name;
            image got = drawn(c, size);
            keep(got, std::string("cursor_") + r.name + "_" + std::to_string(size));
            image want(size, size);
            int half = size / 2;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    want.set(x, y, y < half ? (x < half ? r.top_left : r.top_right)
                                            : (x < half ? r.bottom_left : r.bottom_right));
            EXPECT_EQ(port::test::compare(want, got), "") << r.name << " at " << size;
        }
    }
}

// The cursors the station shows over its images in its base mode, the
// window-level tool's: each level's cursor with each scope's overlay and
// the mask, as the library composes them from its own drawn pictures,
// equals Pillow's composition of those pictures over the same field; the
// hot spot is the arrow's tip.
TEST_F(composed_cursors, the_window_level_cursors_are_the_library_s_drawn_pictures) {
    RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0, "/usr/bin/python3 with Pillow (python3-pil)");
    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    ASSERT_TRUE(source);
    const std::string pictures = std::string(source) + "/resources/zeltog32/pictures/";
    // SetUp has selected the test cursors; this test needs the real library's pictures, so it
    // switches back. TearDown sets the same handle once more, which changes nothing.
    zeltog32::set_module_handle(graphics_);
    rq_temp_dir folder;
    for (int level : {10106, 10121, 10122, 10123}) {
        for (int scope : {10044, 10081, 10088, 10056}) {
            const std::string name = std::to_string(level) + "_" + std::to_string(scope);
            HCURSOR c = get_cursor_with_mask_and_overlay(level, 32, 32, scope, 10096);
            ASSERT_TRUE(c) << name;
            port::icon_picture p;
            // The hot spot is read before drawn() destroys the cursor.
            ASSERT_TRUE(port::icon_picture_of(c, &p));
            EXPECT_EQ(p.hot_x, 1) << name;
            EXPECT_EQ(p.hot_y, 1) << name;
            image got = drawn(c, 32);
            keep(got, "window_level_" + name);
            const std::string want_file = folder.file(name + ".png");
            const auto png = [&](int id) { return "'" + pictures + "cursor." + std::to_string(id) + ".png'"; };
            // The script gets the output file, then the cursor, the mask and the overlay, whereas
            // the export above takes the overlay before the mask. A swap on either side would
            // compare different compositions.
            ASSERT_EQ(rq_run("/usr/bin/python3 '" + std::string(source) +
                             "/tests/resources/zeltog32/data/composed_cursor.py' '" + want_file + "' " + png(level) +
                             " " + png(10096) + " " + png(scope) + " 2>&1"),
                      0);
            EXPECT_EQ(port::test::compare(image::read_png(want_file), got), "") << name;
        }
    }
}

TEST_F(composed_cursors, keep_the_hot_spot_and_leave_nothing_behind) {
    // The shared cursors load once; then every composition's handles go.
    DestroyCursor(get_cursor_with_mask_and_overlay(1, 0, 0, 4, 2));
    // Taken after a first composition has loaded the shared cursors, whose handles stay; counted
    // earlier, they would look like leaks.
    uint32_t handles = port::handle_count();
    // The list is built before the first pass, so all three cursors exist at once and the count is
    // compared only after the last is destroyed. Each must carry the hot spot 3, 5 of cursor 1,
    // not that of the mask or the overlay.
    for (HCURSOR c : {get_cursor_with_mask(1, 0, 0, 2), get_cursor_with_overlay(1, 0, 0, 4),
                      get_cursor_with_mask_and_overlay(1, 0, 0, 4, 2)}) {
        port::icon_picture p;
        ASSERT_TRUE(port::icon_picture_of(c, &p));
        EXPECT_TRUE(p.cursor);
        EXPECT_EQ(p.hot_x, 3);
        EXPECT_EQ(p.hot_y, 5);
        EXPECT_TRUE(DestroyCursor(c));
    }
    EXPECT_EQ(port::handle_count(), handles);
    // A missing part gives null and still frees what was made.
    EXPECT_FALSE(get_cursor_with_mask_and_overlay(1, 0, 0, 9, 2));
    // Id 9 is not in the test module. It stands for the mask here and for the overlay in the call
    // before, so both failure paths must release the parts already loaded.
    EXPECT_FALSE(get_cursor_with_mask_and_overlay(1, 0, 0, 4, 9));
    EXPECT_EQ(port::handle_count(), handles);
}

// The toolbar pictures of the real library: placeholders on cyan.
TEST_F(zeltog32_fixture, mapped_bitmaps_take_the_colour_then_stretch) {
    HMODULE graphics = zeltog32::module_handle();
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct row {
        int id, w, h;
        COLORREF from, to;
        bool ex;
    } rows[] = {
        {10, 32, 32, cyan, face, false}, {494, 32, 32, cyan, face, true}, {677, 60, 20, cyan, red, false},
        {299, 40, 40, cyan, red, true},  {295, 7, 3, cyan, blue, false},  {20, 40, 40, 0, 0, false},
    };
    for (const row& r : rows) {
        // Both exports are held to the same results, so one set of checks serves them and each row
        // picks which one it calls.
        auto get = r.ex ? get_scaled_mapped_bitmap_ex : get_scaled_mapped_bitmap;
        image raw = taken(LoadBitmap(graphics, r.id));
        // One zero side is enough to get the picture at its own size: the width is 0 here while
        // the height stays r.h, and the result must still measure as the raw bitmap does.
        image own = taken(get(r.id, 0, r.h, r.from, r.to));
        ASSERT_EQ(own.width(), raw.width()) << r.id;
        ASSERT_EQ(own.height(), raw.height()) << r.id;
        int mapped = 0;
        for (int y = 0; y < raw.height(); ++y) {
            for (int x = 0; x < raw.width(); ++x) {
                bool from = raw.at(x, y) == r.from;
                mapped += from;
                // Only exact matches of the colour change. Row 20 maps black to black, so its
                // picture must come back untouched.
                ASSERT_EQ(own.at(x, y), from ? r.to : raw.at(x, y)) << r.id << " at " << x << "," << y;
            }
        }
        // Makes sure the mapping had something to do: a 40 x 40 picture needs more than 800 cyan
        // pixels. Without this, a bitmap with no cyan would pass the loop above unmapped.
        if (r.from == cyan) EXPECT_GT(mapped, raw.width() * raw.height() / 2) << r.id << ": mostly cyan";

        // The stretched one equals a stretch of the mapped picture.
        COLORMAP map{r.from, r.to};
        // The expected picture is built by hand in the order the export must follow, colours first
        // and then the stretch, with the stretch mode left at the context's default.
        HBITMAP source = CreateMappedBitmap(graphics, r.id, 0, &map, 1);
        HDC sdc = CreateCompatibleDC(nullptr);
        HGDIOBJ sold = SelectObject(sdc, source);
        // Needs sdc with the source already selected: a new memory context holds a monochrome
        // bitmap, and a bitmap made compatible with that would lose the colours.
        HBITMAP expected = CreateCompatibleBitmap(sdc, r.w, r.h);
        HDC ddc = CreateCompatibleDC(nullptr);
        HGDIOBJ dold = SelectObject(ddc, expected);
        StretchBlt(ddc, 0, 0, r.w, r.h, sdc, 0, 0, raw.width(), raw.height(), SRCCOPY);
        // Both bitmaps are deselected before their contexts go, so that source can be deleted here
        // and expected by taken() below.
        SelectObject(ddc, dold);
        SelectObject(sdc, sold);
        DeleteDC(ddc);
        DeleteDC(sdc);
        DeleteObject(source);
        image stretched = taken(get(r.id, r.w, r.h, r.from, r.to));
        keep(stretched, "mapped_" + std::to_string(r.id) + "_" + std::to_string(r.w) + "x" + std::to_string(r.h));
        EXPECT_EQ(port::test::compare(taken(expected), stretched), "") << r.id;
    }
    // The plain export maps nothing.
    EXPECT_EQ(port::test::compare(taken(LoadBitmap(graphics, 10)), taken(get_scaled_bitmap(10, 0, 0))), "");
}

TEST_F(zeltog32_fixture, overlay_pixels_replace_the_picture_except_the_transparent_colour) {
    HMODULE graphics = zeltog32::module_handle();
    struct row {
        int id, overlay, w, h;
        COLORREF transparent;
        int reach;  // how far the overlay reaches (within the size asked)
    } rows[] = {
        {10, 11, 40, 40, cyan, 40},
        {494, 677, 40, 40, cyan, 40},
        {494, 677, 40, 40, RGB(1, 2, 3), 40},  // nothing transparent: the overlay covers all
        {10, 11, 0, 0, cyan, 0},               // own size: no overlay
    };
    for (const row& r : rows) {
        image raw = taken(LoadBitmap(graphics, r.id));
        image over = taken(LoadBitmap(graphics, r.overlay));
        image got = taken(get_scaled_bitmap_with_overlay(r.id, r.w, r.h, cyan, white, r.overlay, r.transparent));
        keep(got, "overlay_" + std::to_string(r.id) + "_" + std::to_string(r.overlay) + "_" + std::to_string(r.w));
        // The loops below index 40 x 40 pixels, so the width is asserted first.
        ASSERT_EQ(got.width(), 40) << r.id;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The colour mapping applies to the picture alone. The overlay is compared with
                // its raw pixels, so in the row where RGB(1, 2, 3) is transparent, a cyan overlay
                // pixel stays cyan and does not turn white.
                COLORREF picture = raw.at(x, y) == cyan ? white : raw.at(x, y);
                bool covered = x < r.reach && y < r.reach && over.at(x, y) != r.transparent;
                ASSERT_EQ(got.at(x, y), covered ? over.at(x, y) : picture)
                    << r.id << " over " << r.overlay << " at " << x << "," << y;
            }
        }
    }
    // An overlay id that does not exist leaves the picture as mapped.
    EXPECT_EQ(port::test::compare(taken(get_scaled_mapped_bitmap(10, 40, 40, cyan, white)),
                                  taken(get_scaled_bitmap_with_overlay(10, 40, 40, cyan, white, 5, cyan))),
              "");
}

TEST_F(zeltog32_fixture, filled_bitmap_centres_or_cuts) {
    HMODULE graphics = zeltog32::module_handle();
    const COLORREF fill = RGB(10, 20, 30);
    image raw = taken(LoadBitmap(graphics, 494));
    ASSERT_EQ(raw.width(), 40);
    // Each axis is handled by itself, with half the difference to the 40-pixel picture rounded
    // down. 60 wide starts the picture at (60 - 40) / 2 = 10; 30 wide takes it from (40 - 30) / 2
    // = 5; 1 takes it from 39 / 2 = 19; 41 and 39 both give 0. 60 x 20 centres across and cuts
    // down. If either side is 0, the result is the picture at its own 40 x 40.
    struct row {
        int w, h;
        int dx, dy, sx, sy;  // where the picture lands, from where it is taken
        int out_w, out_h;
    } rows[] = {
        {60, 50, 10, 5, 0, 0, 60, 50}, {30, 30, 0, 0, 5, 5, 30, 30}, {41, 39, 0, 0, 0, 0, 41, 39},
        {60, 20, 10, 0, 0, 10, 60, 20}, {1, 1, 0, 0, 19, 19, 1, 1},  {0, 30, 0, 0, 0, 0, 40, 40},
        {30, 0, 0, 0, 0, 0, 40, 40},
    };
    for (const row& r : rows) {
        image got = taken(get_filled_bitmap(494, r.w, r.h, fill));
        keep(got, "filled_" + std::to_string(r.w) + "x" + std::to_string(r.h));
        ASSERT_EQ(got.width(), r.out_w);
        ASSERT_EQ(got.height(), r.out_h);
        for (int y = 0; y < r.out_h; ++y) {
            for (int x = 0; x < r.out_w; ++x) {
                // Maps a result pixel back to the picture. For 60 x 50, x = 10 gives px 0 and x =
                // 49 gives 39, while x = 50 gives 40, past the edge, and must show the fill. For
                // 41 x 39 that leaves one filled column, at the right.
                int px = x - r.dx + r.sx, py = y - r.dy + r.sy;
                bool inside = x >= r.dx && y >= r.dy && px < 40 && py < 40;
                // raw.at is reached only when inside is true, so px and py are within the picture
                // whenever they are used.
                ASSERT_EQ(got.at(x, y), inside ? raw.at(px, py) : fill) << r.w << "x" << r.h << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
