// The station's resource libraries: every picture id of the graphics library
// resolves (placeholders where no picture is drawn yet), and the English
// texts answer as the language library's callers expect.
#include <cstring>
#include <set>

#include "tests/port/res/res_fixture.h"

namespace res_test {
namespace {

class station_libraries : public ::testing::Test {
protected:
    void SetUp() override {
        graphics_ = LoadLibrary("zeltog32");
        texts_ = LoadLibrary("qm58_english.dll");
        ASSERT_TRUE(graphics_ && texts_);
    }
    void TearDown() override {
        FreeLibrary(graphics_);
        FreeLibrary(texts_);
    }
    HMODULE graphics_, texts_;
};

TEST_F(station_libraries, every_graphics_id_resolves_at_its_size) {
    struct range {
        UINT type;
        int first, last, size;
    } ranges[] = {
        {IMAGE_CURSOR, 10005, 10051, 48}, {IMAGE_CURSOR, 10053, 10125, 48}, {IMAGE_CURSOR, 10127, 10129, 48},
        {IMAGE_CURSOR, 11000, 11004, 48}, {IMAGE_ICON, 20000, 20044, 32},
    };
    // The drawn cursors (the window-level tool's, the plain pointer, the
    // refused one and the roaming glass) are drawn at the size the station
    // asks for.
    const std::set<int> drawn_cursors = {10006, 10011, 10019, 10044, 10056, 10081,
                                         10088, 10096, 10106, 10121, 10122, 10123};
    int count = 0;
    for (const range& r : ranges) {
        for (int id = r.first; id <= r.last; ++id) {
            HICON h = HICON(LoadImage(graphics_, id, r.type, 0, 0, LR_SHARED));
            port::icon_picture p;
            ASSERT_TRUE(port::icon_picture_of(h, &p)) << id;
            EXPECT_EQ(p.width, r.type == IMAGE_CURSOR && drawn_cursors.count(id) ? 32 : r.size) << id;
            EXPECT_EQ(p.cursor, r.type == IMAGE_CURSOR) << id;
            ++count;
        }
    }
    EXPECT_EQ(count, 128 + 45);
    for (const char* name : {"BMP_DELETE_LOGO", "BMP_REMOVEABLE_MEDIA"}) {
        HBITMAP b = LoadBitmap(graphics_, name);
        BITMAP bm{};
        ASSERT_TRUE(GetObject(b, sizeof bm, &bm)) << name;
        EXPECT_EQ(bm.bmWidth, 40);
        DeleteObject(b);
    }
    for (int id : {494, 495, 496, 498, 499, 500, 593, 594, 497, 294, 295, 296, 297, 298, 299}) {
        HBITMAP b = LoadBitmap(graphics_, id);
        EXPECT_TRUE(b) << id;
        DeleteObject(b);
    }
    EXPECT_TRUE(port::res::version_value(graphics_, "FileVersion"));
}

TEST_F(station_libraries, english_texts) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadString(texts_, 35, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(LoadString(texts_, 500, buffer, sizeof buffer), 26);
    EXPECT_STREQ(buffer, "Resource string not found.");
    EXPECT_EQ(port::res::string(texts_, 4704).value_or("?"), "One study per screen");
    EXPECT_EQ(port::res::string(texts_, 3).value_or("?"), "A <%1>-specific error occurred.");
}

}  // namespace
}  // namespace res_test
