// The caption font follows the canvas size within the chooser's limits, and
// is made only when the size it works out changes.
#include <gtest/gtest.h>

#include <cstring>

#include "display/canvas/canvas_font_chooser.h"
#include "port/testkit/image.h"

namespace {

using namespace port::win;

// A canvas size and the font size expected for it.
struct size_case {
    int32_t canvas_w, canvas_h, font_w, font_h;
};

TEST(base_font_chooser, font_size_follows_the_canvas) {
    // The sizes follow from whole-number division: the height is the smallest of canvas height /
    // height divisor, (canvas width / width divisor) / aspect and the maximum, but at least the
    // minimum. For captions at 512 by 512 that is 512 / 20 = 25, 8 / 0.4 = 20 and 25, so 20. The
    // width is the height times the aspect, rounded: 12 * 0.4 = 4.8 gives 5.
    struct chooser_case {
        const char* what;
        int32_t maximum, width_divisor, height_divisor;
        float aspect;
        int32_t minimum;
        std::vector<size_case> sizes;
    } cases[] = {
        {"captions", 25, 60, 20, 0.4f, 12, {{1200, 600, 10, 25}, {512, 512, 8, 20}, {100, 100, 5, 12}, {0, 0, 5, 12}}},
        {"large monitors", 40, 60, 20, 0.4f, 12, {{2400, 1200, 16, 40}, {1200, 600, 12, 30}}},
        {"maximum 3 is 7", 3, 60, 20, 0.4f, 5, {{2400, 1200, 3, 7}}},
        {"maximum above 1000 is 1000", 5000, 10, 3, 1.0f, 5, {{100000, 100000, 1000, 1000}}},
        {"aspect 0.05 is 0.1", 25, 10, 20, 0.05f, 5, {{1000, 500, 3, 25}}},
        {"aspect 50 is 10", 25, 10, 20, 50.0f, 5, {{1000, 100, 50, 5}}},
        {"divisors held", 100, 1, 1, 1.0f, 5, {{90, 90, 9, 9}}},  // width 10, height 3
        {"minimum below 5 is 5", 25, 60, 20, 0.4f, 1, {{10, 10, 2, 5}}},
        {"negative canvas", 25, 60, 20, 0.4f, 12, {{-600, -600, 5, 12}}},
    };
    for (const chooser_case& c : cases) {
        // One chooser serves all sizes of its row in turn, so later sizes are also tested against
        // a font already made.
        base_font_chooser_class chooser(c.maximum, c.width_divisor, c.height_divisor, nullptr, c.aspect, c.minimum);
        for (const size_case& s : c.sizes) {
            // No expected size is negative, so an output that was not written shows up.
            int32_t w = -1, h = -1;
            HFONT font = chooser.getFontBySize(s.canvas_w, s.canvas_h, &w, &h);
            EXPECT_TRUE(font) << c.what;
            EXPECT_EQ(w, s.font_w) << c.what << " " << s.canvas_w << "x" << s.canvas_h;
            EXPECT_EQ(h, s.font_h) << c.what << " " << s.canvas_w << "x" << s.canvas_h;
            EXPECT_EQ(chooser.font_description().lfHeight, h);
            EXPECT_EQ(chooser.font_description().lfWidth, w);
        }
    }
}

TEST(base_font_chooser, one_font_per_size_worked_out) {
    // Declared outside the inner block, so that the chooser and its last font are gone before the
    // leaks are read.
    port::test::gdi_object_guard guard;
    {
        base_font_chooser_class chooser(25, 60, 20, nullptr, 0.4f, 12);
        int32_t w, h;
        // The height is 600 / 20 = 30, held to the maximum of 25. At 1300 by 700 it would be 35
        // and is held to 25 again, which is why the same font must come back.
        HFONT first = chooser.getFontBySize(1200, 600, &w, &h);
        ASSERT_TRUE(first);
        EXPECT_EQ(chooser.getFontBySize(1200, 600, &w, &h), first) << "the same canvas size";
        // Another canvas of the same font size keeps the font.
        EXPECT_EQ(chooser.getFontBySize(1300, 700, &w, &h), first);
        EXPECT_EQ(h, 25);
        // Both size outputs may be null when the caller wants just the font.
        EXPECT_EQ(chooser.getFontBySize(1200, 600, nullptr, nullptr), first);
        // A new size makes a new font in place of the old one.
        HFONT second = chooser.getFontBySize(512, 512, &w, &h);
        EXPECT_EQ(h, 20);
        LOGFONT made{};
        // Asks GDI about the font itself, since the chooser's description could be right while the
        // font was made from something else.
        ASSERT_TRUE(GetObject(second, sizeof made, &made));
        EXPECT_EQ(made.lfHeight, 20);
        EXPECT_EQ(made.lfWidth, 8);
        EXPECT_FALSE(GetObject(first, sizeof made, &made)) << "the old font is deleted";
    }
    EXPECT_EQ(guard.leaks(), "");
}

TEST(base_font_chooser, description_and_face_name) {
    base_font_chooser_class plain(25, 60, 20, nullptr, 0.4f, 12);
    EXPECT_STREQ(plain.font_description().lfFaceName, "Arial");
    EXPECT_EQ(plain.font_description().lfWeight, 400);
    EXPECT_EQ(plain.font_description().lfPitchAndFamily, VARIABLE_PITCH);
    EXPECT_EQ(plain.font_description().lfCharSet, DEFAULT_CHARSET);

    // Starts from the default description so that the fields not set here keep usable values.
    LOGFONT bold = base_font_chooser_class::default_font_description();
    bold.lfWeight = FW_BOLD;
    std::strcpy(bold.lfFaceName, "Courier New");
    base_font_chooser_class given(25, 60, 20, &bold, 0.4f, 12);
    EXPECT_EQ(given.font_description().lfWeight, FW_BOLD);

    int32_t w, h;
    HFONT before = given.getFontBySize(1200, 600, &w, &h);
    given.set_face_name("Times New Roman");
    EXPECT_EQ(given.getFontBySize(1200, 600, &w, &h), before) << "the face waits for the next font";
    // At 512 by 512 the height drops from 25 to 20. That forces a new font, the moment at which
    // the new face is taken up; the weight given at construction must survive.
    HFONT after = given.getFontBySize(512, 512, &w, &h);
    LOGFONT made{};
    ASSERT_TRUE(GetObject(after, sizeof made, &made));
    EXPECT_STREQ(made.lfFaceName, "Times New Roman");
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    // A face name too long for the description is cut, terminated.
    given.set_face_name(std::string(100, 'x').c_str());
    // LF_FACESIZE counts the terminator, so 31 of the 100 characters are kept.
    EXPECT_EQ(std::strlen(given.font_description().lfFaceName), size_t(LF_FACESIZE - 1));
}

}  // namespace
