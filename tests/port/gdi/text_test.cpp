// Faces, metrics against the font files' own tables (dumped by fontTools'
// ttx), extents, text drawing, DrawText's layout and bad input.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "port/core/unicode.h"
#include "port/text/text.h"
#include "tests/port/gdi/gdi_fixture.h"

namespace gdi_test {
namespace {

// Checks text output against independent answers: metrics recomputed from the font file's tables,
// extents summed from single characters, line breaks from a simple greedy fill, and pixels from a
// reference that blends glyph coverage itself. Text is drawn with a font held by a canvas, and the
// ink is then found as whatever is no longer white. Measuring, drawing and the face cache
// underneath are tested together, because layout done on one DC must hold on another. Tests that
// change the cache or the font folder set their own starting state first.
constexpr COLORREF white = RGB(255, 255, 255);

// unitsPerEm, usWinAscent, usWinDescent, xAvgCharWidth and lineGap of a face file.
std::map<std::string, long> ttx_values(const std::string& file) {
    // Runs the font dumper as a separate program and reads its XML from the pipe. Errors are
    // discarded, so a missing tool shows up as an empty map, which the caller rejects by its size.
    std::string cmd = "/usr/bin/python3 -m fontTools.ttx -q -t OS/2 -t hhea -t head -o - '" + file + "' 2>/dev/null";
    std::map<std::string, long> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string xml;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) xml.append(buf, got);
    pclose(p);
    // The name must follow the opening bracket directly, so lineGap from hhea matches and
    // sTypoLineGap from OS/2 does not.
    std::regex field("<(unitsPerEm|usWinAscent|usWinDescent|xAvgCharWidth|lineGap) value=\"(-?[0-9]+)\"/>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), field), end; it != end; ++it)
        out[(*it)[1].str()] = std::stol((*it)[2].str());
    return out;
}

// A negative height asks for that em size, and a positive one for the height of the whole cell,
// ascent plus descent.
LOGFONT logfont(const char* face, LONG height, LONG width = 0, LONG weight = FW_NORMAL, LONG escapement = 0) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfEscapement = escapement;
    lf.lfCharSet = DEFAULT_CHARSET;
    // At most LF_FACESIZE - 1 bytes are copied into a zeroed struct, so the name stays terminated
    // even when it is cut.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// A canvas with a font selected; both freed at the end of the scope.
class text_canvas : public canvas {
public:
    text_canvas(int w, int h, const LOGFONT& lf) : canvas(w, h) {
        font_ = CreateFontIndirect(&lf);
        old_ = SelectObject(dc(), font_);
        // With no background painted, each pixel that is not white belongs to a glyph or an
        // underline.
        SetBkMode(dc(), TRANSPARENT);
    }
    // Runs before the base class frees the DC, so the font can still be swapped out and then
    // deleted.
    ~text_canvas() {
        SelectObject(dc(), old_);
        DeleteObject(font_);
    }
    HFONT font() const { return font_; }

private:
    HFONT font_;
    HGDIOBJ old_;
};

// The extent of the ink with inclusive edges: left 3 and right 5 make a width of 3. The starting
// values lie beyond any image, so a box that never met ink has right below left and reports 0.
struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right < left ? 0 : right - left + 1; }
    int height() const { return bottom < top ? 0 : bottom - top + 1; }
};

box ink_box(const port::test::image& img) {
    box b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y) != white) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

class text_test : public gdi_fixture {};

TEST_F(text_test, the_face_map_picks_the_files_by_name_and_weight) {
    struct face_case {
        const char* face;
        int weight;
        const char* file;
    };
    // Names match without regard to case, a weight of semibold or a name ending in Bold selects
    // the bold file, and an unknown name gets DejaVu Sans.
    const face_case cases[] = {
        {"arial", FW_NORMAL, "/LiberationSans-Regular.ttf"},
        {"MS Sans Serif", FW_NORMAL, "/LiberationSans-Regular.ttf"},
        {"Arial", FW_BOLD, "/LiberationSans-Bold.ttf"},
        {"Arial", FW_SEMIBOLD, "/LiberationSans-Bold.ttf"},
        {"Arial Bold", FW_NORMAL, "/LiberationSans-Bold.ttf"},
        {"Courier New", FW_NORMAL, "/LiberationMono-Regular.ttf"},
        {"Times New Roman", FW_BOLD, "/LiberationSerif-Bold.ttf"},
        {"DejaVu Sans Mono", FW_NORMAL, "/DejaVuSansMono.ttf"},
        {"No Such Face", FW_NORMAL, "/DejaVuSans.ttf"},
    };
    for (const face_case& c : cases) {
        std::string f = port::text::face_file(c.face, c.weight);
        // The length is checked first, because the subtraction below would wrap around for a path
        // shorter than the expected ending. Only the ending is compared, as the folder depends on
        // the machine.
        ASSERT_GE(f.size(), std::strlen(c.file)) << c.face;
        EXPECT_EQ(f.substr(f.size() - std::strlen(c.file)), c.file) << c.face << " " << c.weight;
    }
    // A character only DejaVu has is drawn from it.
    text_canvas cv(40, 40, logfont("Arial", -20));
    ABC abc{};
    ASSERT_TRUE(GetCharABCWidths(cv.dc(), 0x2603, 0x2603, &abc));
    // The inked width of the snowman: a few pixels at least, so it was not left empty.
    EXPECT_GT(abc.abcB, 5u);
}

TEST_F(text_test, metrics_follow_the_os2_and_hhea_tables) {
    struct metric_case {
        const char* face;
        LONG height, width;
    };
    const metric_case cases[] = {{"Arial", -13, 0}, {"Arial", -16, 0}, {"Arial", 20, 0}, {"Courier New", -13, 0}};
    for (const metric_case& c : cases) {
        std::map<std::string, long> t = ttx_values(port::text::face_file(c.face, FW_NORMAL));
        // Demands the five fields, since a missing key would otherwise be created as 0 by the
        // lookups that follow.
        ASSERT_EQ(t.size(), 5u) << "ttx gave no tables for " << c.face;
        double upem = t["unitsPerEm"], a = t["usWinAscent"], d = t["usWinDescent"];
        // For a cell height the em is found by scaling. With 2048 units per em and ascent plus
        // descent of 2288, a height of 20 gives 20 x 2048 / 2288 = 17.9 pixels. It stays unrounded
        // here, because the other metrics are scaled from it.
        double em = c.height < 0 ? -c.height : c.height * upem / (a + d);
        long ascent = c.height < 0 ? std::lround(a * em / upem) : std::lround(a * c.height / (a + d));
        // For a cell height the descent is what the rounded ascent leaves over. Rounding both
        // could make their sum miss the requested height by one.
        long descent = c.height < 0 ? std::lround(d * em / upem) : c.height - ascent;
        text_canvas cv(10, 10, logfont(c.face, c.height, c.width));
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(cv.dc(), &tm));
        EXPECT_EQ(tm.tmAscent, ascent) << c.face << " " << c.height;
        EXPECT_EQ(tm.tmDescent, descent) << c.face << " " << c.height;
        EXPECT_EQ(tm.tmHeight, ascent + descent);
        if (c.height > 0) {
            EXPECT_EQ(tm.tmHeight, c.height);
        }
        // Internal leading is the part of the cell beyond the em, taken from the rounded em.
        EXPECT_EQ(tm.tmInternalLeading, ascent + descent - std::lround(em));
        EXPECT_EQ(tm.tmExternalLeading, std::lround(t["lineGap"] * em / upem));
        EXPECT_EQ(tm.tmAveCharWidth, std::lround(t["xAvgCharWidth"] * em / upem));
    }
    // An explicit width sets the average character width and leaves the height alone.
    text_canvas cv(10, 10, logfont("Arial", 20, 8));
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(cv.dc(), &tm));
    EXPECT_EQ(tm.tmAveCharWidth, 8);
    EXPECT_EQ(tm.tmHeight, 20);
    // The size is in tenths of a point, 720 to the inch: 80 x 96 / 720 = 10.67 becomes -10 and
    // 13.33 becomes -13, so the fraction is dropped, not rounded.
    EXPECT_EQ(point_font_height(80, 96), -10);
    EXPECT_EQ(point_font_height(100, 96), -13);
    EXPECT_EQ(point_font_height(120, 96), -16);
}

TEST_F(text_test, an_extent_is_the_sum_of_the_advances_and_glyph_extents_fill_the_table) {
    text_canvas cv(10, 10, logfont("Arial", -13));
    const char* text = "Hello, world";
    int sum = 0;
    for (const char* p = text; *p; ++p) {
        ABC abc{};
        ASSERT_TRUE(GetCharABCWidths(cv.dc(), static_cast<UINT>(*p), static_cast<UINT>(*p), &abc));
        // The advance is A + B + C. A and C are signed and may be negative where a glyph overhangs
        // its cell, so B is converted to int before adding.
        sum += abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
    }
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(cv.dc(), text, static_cast<int>(std::strlen(text)), &size));
    TEXTMETRIC tm{};
    GetTextMetrics(cv.dc(), &tm);
    EXPECT_EQ(size.cx, sum);
    EXPECT_EQ(size.cy, tm.tmHeight);

    static port::glyph_extent table[256];
    ASSERT_TRUE(port::glyph_extents(cv.font(), table));
    EXPECT_EQ(table[1].width, 0);  // a control code has no glyph
    EXPECT_EQ(table[1].ascent, 0);
    const port::glyph_extent& big_h = table[static_cast<unsigned char>('H')];
    EXPECT_GT(big_h.width, 0);
    EXPECT_GT(big_h.ascent, 0);
    EXPECT_GT(table[static_cast<unsigned char>('g')].descent, 0);
    EXPECT_LT(big_h.lbearing, big_h.rbearing);

    // Invalid UTF-8 measures as U+FFFD, never reading past the length.
    SIZE bad{}, fffd{};
    // The first byte can never start a character, and the second starts one that the length cuts
    // off. Each counts as one replacement character, the same as the two spelled out in the next
    // call.
    ASSERT_TRUE(GetTextExtentPoint32(cv.dc(), "\xff\xc3", 2, &bad));
    ASSERT_TRUE(GetTextExtentPoint32(cv.dc(), "\xef\xbf\xbd\xef\xbf\xbd", 6, &fffd));
    EXPECT_EQ(bad.cx, fffd.cx);
    // The third byte is really there in the array, so a decoder that ignored the length would find
    // a whole snowman. Within two bytes there is one broken character, hence half the width of two
    // replacements.
    char cut[3] = {'\xe2', '\x98', '\x83'};  // a snowman cut short by the length
    SIZE two{};
    ASSERT_TRUE(GetTextExtentPoint32(cv.dc(), cut, 2, &two));
    EXPECT_EQ(two.cx * 2, fffd.cx);
}

// Text is laid out on one DC and drawn on another (menus and fitted labels
// measure on a bare memory DC, whose bitmap is monochrome, and draw on a
// window's store): every target measures the same widths, and the ink drawn
// on a store stays inside the width measured anywhere.
TEST_F(text_test, every_target_measures_the_widths_the_drawing_takes) {
    struct face_case {
        const char* face;
        LONG height;
        LONG weight;
    };
    const face_case faces[] = {{"MS Sans Serif", -11, FW_NORMAL}, {"MS Sans Serif", -11, FW_BOLD},
                               {"Arial", -13, FW_NORMAL},         {"Arial", -17, FW_BOLD},
                               {"Arial", -29, FW_BOLD},           {"Courier New", -12, FW_NORMAL}};
    const char* texts[] = {"01/15/24 09:30:00 CT DEMO CHEST", "DEMO0001", "Interpretation approved",
                           "WWW mmm iii lll 1111", "DOE, JOHN"};
    // An 8-bit bitmap with just two palette entries: a third kind of target, which must not change
    // the widths.
    dib_info eight(8, 8, 8);
    eight.header.biClrUsed = 2;
    eight.colour(1, 0xFFFFFF);
    for (const face_case& f : faces) {
        const LOGFONT lf = logfont(f.face, f.height, 0, f.weight);
        HFONT font = CreateFontIndirect(&lf);
        HDC bare = CreateCompatibleDC(nullptr);  // its own one-bit bitmap
        HGDIOBJ bare_old = SelectObject(bare, font);
        memory_dc palette(make_dib(eight));
        HGDIOBJ palette_old = SelectObject(palette.dc(), font);
        for (const char* t : texts) {
            const int n = static_cast<int>(std::strlen(t));
            SIZE on_bare{}, on_palette{};
            ASSERT_TRUE(GetTextExtentPoint32(bare, t, n, &on_bare));
            ASSERT_TRUE(GetTextExtentPoint32(palette.dc(), t, n, &on_palette));
            // DT_CALCRECT draws nothing and grows the empty rectangle to the text, so its right
            // edge is the measured width.
            RECT calc{0, 0, 0, 0};
            DrawText(bare, t, n, &calc, DT_SINGLELINE | DT_CALCRECT);
            // Wider than the text by 40 pixels, so ink running past the measured width lands on
            // the canvas and is seen.
            text_canvas cv(static_cast<int>(on_bare.cx) + 40, 60, lf);
            SIZE on_store{};
            ASSERT_TRUE(GetTextExtentPoint32(cv.dc(), t, n, &on_store));
            EXPECT_EQ(on_bare.cx, on_store.cx) << f.face << " " << f.height << " \"" << t << "\"";
            EXPECT_EQ(on_palette.cx, on_store.cx) << f.face << " " << f.height << " \"" << t << "\"";
            EXPECT_EQ(calc.right, on_store.cx) << f.face << " " << f.height << " \"" << t << "\"";
            SetTextColor(cv.dc(), RGB(0, 0, 0));
            ASSERT_TRUE(TextOut(cv.dc(), 0, 0, t, n));
            const box ink = ink_box(cv.grab());
            EXPECT_LE(ink.right, on_bare.cx) << f.face << " " << f.height << " \"" << t << "\"";
        }
        // The font is selected in two DCs and has to leave both before it can be deleted. The
        // palette bitmap goes with its memory_dc at the end of the loop body.
        SelectObject(palette.dc(), palette_old);
        SelectObject(bare, bare_old);
        DeleteDC(bare);
        DeleteObject(font);
    }
}

TEST_F(text_test, rotated_text_covers_the_transposed_box) {
    box flat, up;
    {
        text_canvas cv(120, 120, logfont("Arial", -20));
        SetTextColor(cv.dc(), RGB(0, 0, 0));
        ASSERT_TRUE(TextOut(cv.dc(), 30, 30, "Hg", 2));
        flat = ink_box(cv.grab());
    }
    // Escapement is in tenths of a degree, so these are 90 and 270 degrees. The text starts at the
    // middle of the canvas because it runs up in one case and down in the other.
    for (LONG e : {900, 2700}) {
        text_canvas cv(120, 120, logfont("Arial", -20, 0, FW_NORMAL, e));
        ASSERT_TRUE(TextOut(cv.dc(), 60, 60, "Hg", 2));
        up = ink_box(cv.grab());
        // A quarter turn swaps the sides of the ink box.
        EXPECT_EQ(up.width(), flat.height()) << e;
        EXPECT_EQ(up.height(), flat.width()) << e;
        // The extent stays unrotated.
        SIZE s{};
        GetTextExtentPoint32(cv.dc(), "Hg", 2, &s);
        EXPECT_GT(s.cx, s.cy / 2);
    }
    // Two blank drawings would also have equal boxes, so this makes sure that ink was measured at
    // all.
    ASSERT_GT(flat.width(), 10);
}

TEST_F(text_test, draw_text_prefixes_underline_and_word_breaks) {
    // Draws into an image on a fresh canvas each time, so two calls can be compared directly. A
    // length of -1 lets DrawText find the end of the string.
    auto draw = [](const char* t, UINT format) {
        text_canvas cv(100, 40, logfont("Arial", -16));
        RECT r{0, 0, 100, 40};
        DrawText(cv.dc(), t, -1, &r, format);
        return cv.grab();
    };
    port::test::image plain = draw("Apply", DT_SINGLELINE), prefixed = draw("&Apply", DT_SINGLELINE);
    text_canvas probe(10, 10, logfont("Arial", -16));
    TEXTMETRIC tm{};
    GetTextMetrics(probe.dc(), &tm);
    SIZE a{};
    GetTextExtentPoint32(probe.dc(), "A", 1, &a);
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            if (plain.at(x, y) == prefixed.at(x, y)) continue;
            ++differing;
            // The prefix may change nothing but the underline: each differing pixel lies on the
            // single row below the baseline and under the letter A.
            EXPECT_EQ(y, tm.tmAscent + 1) << x;
            EXPECT_LT(x, a.cx);
        }
    EXPECT_GT(differing, 3);
    // With prefixes on, two ampersands show as one. With DT_NOPREFIX each is drawn as it stands,
    // so the same string then gives a different image.
    EXPECT_EQ(port::test::compare(draw("&", DT_SINGLELINE | DT_NOPREFIX), draw("&&", DT_SINGLELINE)), "");
    EXPECT_NE(port::test::compare(draw("&&", DT_SINGLELINE | DT_NOPREFIX), draw("&&", DT_SINGLELINE)), "");

    RECT r{0, 0, 60, 0};
    // The return value is the height of the lines, a whole multiple of the line height. The right
    // edge stays at 60 because no word here is wider than that.
    int h = DrawText(probe.dc(), "one two three four five", -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(h, 2 * tm.tmHeight);
    EXPECT_EQ(h % tm.tmHeight, 0);
    EXPECT_EQ(r.bottom, h);
    EXPECT_EQ(r.right, 60);
    // A word wider than the rectangle widens it to the word.
    RECT narrow{0, 0, 30, 0};
    SIZE word{};
    GetTextExtentPoint32(probe.dc(), "interpretation", 14, &word);
    ASSERT_GT(word.cx, 30);
    // The break falls after the short word, which leaves the long one on a line of its own: two
    // lines, with the right edge moved out from 30 to the word's width.
    EXPECT_EQ(DrawText(probe.dc(), "an interpretation", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
    EXPECT_EQ(narrow.right, word.cx);
    RECT one{0, 0, 0, 0};
    EXPECT_EQ(DrawText(probe.dc(), "one", -1, &one, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    SIZE ext{};
    GetTextExtentPoint32(probe.dc(), "one", 3, &ext);
    EXPECT_EQ(one.right, ext.cx);
}

TEST_F(text_test, opaque_backgrounds_alignment_and_clipping) {
    text_canvas cv(100, 40, logfont("Arial", -16));
    SetBkMode(cv.dc(), OPAQUE);
    SetBkColor(cv.dc(), RGB(0, 0, 255));
    // The given point is now the right end of the baseline. The background box therefore covers
    // columns 90 - width to 89 and rows 30 - ascent to 30 + descent - 1, and the probes below test
    // its corners and the pixels just outside.
    SetTextAlign(cv.dc(), TA_BASELINE | TA_RIGHT);
    ASSERT_TRUE(TextOut(cv.dc(), 90, 30, "ab", 2));
    SIZE s{};
    GetTextExtentPoint32(cv.dc(), "ab", 2, &s);
    TEXTMETRIC tm{};
    GetTextMetrics(cv.dc(), &tm);
    port::test::image img = cv.grab();
    EXPECT_EQ(img.at(90 - s.cx, 30 - tm.tmAscent), RGB(0, 0, 255));
    EXPECT_EQ(img.at(89, 30 + tm.tmDescent - 1), RGB(0, 0, 255));
    EXPECT_EQ(img.at(90, 30), white);
    EXPECT_EQ(img.at(90 - s.cx - 1, 30), white);

    text_canvas clipped(100, 40, logfont("Arial", -16));
    RECT r{0, 0, 5, 40};
    // The opaque fill uses the default white background and leaves no mark, so the box found is
    // that of the letters. Right edge 5 is exclusive, which makes column 4 the last one allowed.
    ASSERT_TRUE(ExtTextOut(clipped.dc(), 0, 0, ETO_CLIPPED | ETO_OPAQUE, &r, "WWWW", 4, nullptr));
    box b = ink_box(clipped.grab());
    EXPECT_LE(b.right, 4);
}

TEST_F(text_test, an_eight_bit_target_gets_only_palette_colours) {
    dib_info info(60, 30, 8);
    info.colour(0, 0xFFFFFF);
    info.colour(1, 0x000000);
    info.colour(2, 0xFF0000);
    // A grey that a smoothed edge between red and white might be matched to, which is why its
    // absence from the result means something.
    info.colour(3, 0x808080);
    info.header.biClrUsed = 4;
    void* bits = nullptr;
    memory_dc m(make_dib(info, &bits));
    LOGFONT lf = logfont("Arial", -20);
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(m.dc(), font);
    SetBkMode(m.dc(), TRANSPARENT);
    SetTextColor(m.dc(), RGB(255, 0, 0));
    ASSERT_TRUE(TextOut(m.dc(), 2, 2, "Hg", 2));
    std::set<int> seen;
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    // A row of 60 bytes is already a multiple of 4, so rows have no padding and the 1800 bytes are
    // exactly the pixels.
    for (int i = 0; i < 60 * 30; ++i) seen.insert(p[i]);
    EXPECT_EQ(seen, (std::set<int>{0, 2}));  // background and the text colour only: no grey blends
    SelectObject(m.dc(), old);
    DeleteObject(font);
}

// A line is drawn as its glyphs blended one by one in their order: a
// reference doing so over a patterned background equals TextOut for glyphs
// that overlap, lines leaving the canvas on every side, a clip region of two
// pieces, several sizes and colours, and a line of more distinct characters
// than a face's glyph cache holds.
TEST_F(text_test, a_line_equals_its_glyphs_blended_one_by_one) {
    struct line_case {
        std::string text;
        LONG height;
        int x, y;
        COLORREF colour;
        bool clipped;
    };
    std::string many;  // U+0100 to U+05FF, two bytes each
    for (uint32_t c = 0x100; c < 0x600; ++c) {
        // Two-byte UTF-8: the upper five bits follow 0xC0 and the lower six follow 0x80. U+0100
        // becomes C4 80. The loop adds 1280 characters.
        many += static_cast<char>(0xC0 | (c >> 6));
        many += static_cast<char>(0x80 | (c & 0x3F));
    }
    const line_case cases[] = {
        {"Doe^John  1954-03-12  M  CT CHEST W/O CONTRAST  WL 40/400", -13, 2, 2, RGB(0, 0, 0), false},
        {"ffj//\\AVAWjy_fff", -20, 3, 5, RGB(200, 30, 90), false},
        {"Image 117/240", -13, -7, -4, RGB(255, 255, 255), false},
        {"Series 4 edge", -40, 150, 20, RGB(10, 200, 40), false},
        {"WWWW mmmm iiii gggg", -13, 4, 20, RGB(0, 0, 255), true},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac 1954", -16, 1, 1, RGB(90, 90, 90), false},
        {many, -13, -3000, 10, RGB(0, 0, 0), false},
    };
    const int w = 220, h = 48;
    for (const line_case& c : cases) {
        text_canvas cv(w, h, logfont("Arial", c.height));
        // A varied background makes each blended value depend on its position, so a glyph shifted
        // by one pixel or blended with the wrong pixel shows up.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(cv.dc(), x, y, RGB((x * 7 + y * 3) & 255, (x * 5) & 255, (y * 11) & 255));
        std::vector<COLORREF> want(static_cast<size_t>(w) * h);
        // The reference starts from the background as the canvas stored it, and must be taken
        // before TextOut changes it.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) want[static_cast<size_t>(y) * w + x] = GetPixel(cv.dc(), x, y);
        // Repeats the clip in plain arithmetic: the canvas itself and, when clipped, columns 0 to
        // 39 and 70 to 99.
        auto inside = [&](int x, int y) {
            return x >= 0 && x < w && y >= 0 && y < h && (!c.clipped || x < 40 || (x >= 70 && x < 100));
        };
        if (c.clipped) {
            HRGN a = CreateRectRgn(0, 0, 40, h), b = CreateRectRgn(70, 0, 100, h);
            CombineRgn(a, a, b, RGN_OR);
            // The DC keeps its own copy of the region, so both handles can be deleted straight
            // away.
            SelectClipRgn(cv.dc(), a);
            DeleteObject(a);
            DeleteObject(b);
        }
        SetTextColor(cv.dc(), c.colour);
        ASSERT_TRUE(TextOut(cv.dc(), c.x, c.y, c.text.data(), static_cast<int>(c.text.size())));
        SelectClipRgn(cv.dc(), nullptr);  // GetPixel reads inside the clip only

        // Opens the same file at the same height directly, bypassing the GDI layer, so the
        // reference uses the glyphs TextOut should use.
        auto face = port::text::open_sized({port::text::face_file("Arial", FW_NORMAL), c.height, 0, 0, false});
        ASSERT_TRUE(face);
        const int ascent = port::text::face_metrics(*face).ascent;
        const uint32_t tr = GetRValue(c.colour), tg = GetGValue(c.colour), tb = GetBValue(c.colour);
        int pen = 0;
        for (int32_t at = 0; at < static_cast<int32_t>(c.text.size());) {
            const uint32_t code = port::utf8_next(c.text.data(), static_cast<int32_t>(c.text.size()), &at);
            const port::text::glyph& g = port::text::face_glyph(*face, code);
            // The left bearing is added to the pen position, and the glyph's top is counted
            // upwards from the baseline, which lies one ascent below the y that was passed in.
            const int gx = c.x + pen + g.left, gy = c.y + ascent - g.top;
            for (int r = 0; r < g.height; ++r)
                for (int k = 0; k < g.width; ++k) {
                    const uint32_t cov = g.coverage[static_cast<size_t>(r) * g.width + k];
                    if (cov == 0 || !inside(gx + k, gy + r)) continue;
                    // Read and written in place, so where glyphs overlap the later one blends over
                    // the result of the earlier. Blending both against the original background
                    // would give other colours.
                    COLORREF& p = want[static_cast<size_t>(gy + r) * w + gx + k];
                    // A weighted mean rounded to the nearest step: coverage 128 of black over 255
                    // gives (255 x 127 + 127) / 255 = 127. Full coverage returns the text colour
                    // exactly.
                    auto mix = [cov](uint32_t t, uint32_t s) { return (t * cov + s * (255 - cov) + 127) / 255; };
                    p = RGB(mix(tr, GetRValue(p)), mix(tg, GetGValue(p)), mix(tb, GetBValue(p)));
                }
            pen += g.advance_x;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(GetPixel(cv.dc(), x, y), want[static_cast<size_t>(y) * w + x])
                    << "\"" << c.text.substr(0, 20) << "\" at " << x << "," << y;
    }
}

// Every size shares its file's one face: many fonts open each file once, and
// a glyph drawn while other sizes of the same face are in use is the glyph a
// face opened for that size alone gives.
TEST_F(text_test, each_face_file_opens_once_and_sizes_sharing_it_draw_alike) {
    const std::string regular = port::text::face_file("Arial", FW_NORMAL);
    const std::string bold = port::text::face_file("Arial", FW_BOLD);
    const int32_t heights[] = {-9, 20, -13, -64, 7};
    const uint32_t codes[] = {'g', 'W', 0x00E9, 0x2603};  // the snowman DejaVu Sans supplies
    // Each glyph of each size from a face opened with nothing else in use.
    std::map<std::pair<int32_t, uint32_t>, std::vector<uint8_t>> alone;
    for (int32_t h : heights) {
        // Empties the cache for each height, so no other size has touched the face when its
        // reference glyphs are made.
        port::text::cache_clear();
        auto face = port::text::open_sized({regular, h, 0, 0, false});
        ASSERT_TRUE(face);
        for (uint32_t code : codes) alone[{h, code}] = port::text::face_glyph(*face, code).coverage;
    }
    port::text::cache_clear();
    // Taken after the cache is cleared, so the difference at the end counts the files opened by
    // the shared use alone.
    const size_t before = port::text::face_files_opened();
    // Keeps the faces of the five heights alive together, so that switching between sizes of one
    // file really happens below.
    std::vector<std::shared_ptr<port::text::sized_face>> held;
    for (int32_t h : heights)
        for (const std::string& file : {regular, bold}) {
            held.push_back(port::text::open_sized({file, h, 0, 0, false}));
            ASSERT_TRUE(held.back());
        }
    // The faces were stored as regular and bold in turn, so even index i is the regular face of
    // heights[i / 2]. Walking the heights for each character changes the size before almost every
    // glyph.
    for (uint32_t code : codes)
        for (size_t i = 0; i < held.size(); i += 2)
            EXPECT_EQ(port::text::face_glyph(*held[i], code).coverage, (alone[{heights[i / 2], code}]))
                << "height " << heights[i / 2] << " code " << code;
    // Odd sizes are bold and even ones regular, so both files stay in use while 38 fonts come and
    // go.
    for (int32_t p = 40; p >= 3; --p) {  // as a button's label tries its sizes
        text_canvas cv(60, 60, logfont("Arial", -p, 0, p % 2 ? FW_BOLD : FW_NORMAL));
        EXPECT_EQ(port::text::face_file("Arial", FW_NORMAL), regular);
        // Seven bytes for four characters: W and g take one each, the accented e two and the
        // snowman three. The last one brings in the fallback face.
        ASSERT_TRUE(TextOut(cv.dc(), 0, 0, "Wg\xc3\xa9\xe2\x98\x83", 7));
    }
    // Regular, bold and the fallback face, each once.
    EXPECT_EQ(port::text::face_files_opened() - before, 3u);
}

TEST_F(text_test, bad_text_input_fails_cleanly) {
    text_canvas cv(20, 20, logfont("Arial", -13));
    SIZE s{};
    struct bad_case {
        const char* text;
        int n;
    };
    // A missing text with a positive length, and a negative length other than the -1 that DrawText
    // accepts.
    for (const bad_case& c : {bad_case{nullptr, 3}, bad_case{"abc", -2}}) {
        SetLastError(0);
        EXPECT_FALSE(TextOut(cv.dc(), 0, 0, c.text, c.n));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(GetTextExtentPoint32(cv.dc(), c.text, c.n, &s));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A width of 0 means no ink, so the refused calls drew nothing.
    EXPECT_EQ(ink_box(cv.grab()).width(), 0);
    LOGFONT huge = logfont("Arial", -3000);
    SetLastError(0);
    // A size beyond what is supported is refused when the font is created, not later when it is
    // drawn.
    EXPECT_FALSE(CreateFontIndirect(&huge));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A font read back gives the LOGFONT it was made from.
    LOGFONT lf = logfont("Arial", -13, 0, FW_BOLD, 900), back{};
    HFONT f = CreateFontIndirect(&lf);
    ASSERT_EQ(GetObject(f, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfEscapement, 900);
    EXPECT_STREQ(back.lfFaceName, "Arial");
    DeleteObject(f);
    SetLastError(0);
    EXPECT_FALSE(SelectObject(cv.dc(), f));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A megabyte of words breaks into the lines a plain greedy fill of the
// words' own extents gives; a word wider than the rectangle stands alone.
TEST_F(text_test, a_megabyte_of_words_breaks_as_the_greedy_fill_of_its_words) {
    text_canvas probe(10, 10, logfont("Arial", -13));
    const char* const words[] = {"a", "study", "of", "the", "chest", "W/O", "contrast", "Series", "supercalifragilistic"};
    SIZE space{};
    GetTextExtentPoint32(probe.dc(), " ", 1, &space);
    const LONG limit = 120;
    std::string text;
    LONG line = -1;  // the width of the line being filled; -1 before its first word
    int lines = 1;
    for (size_t i = 0; text.size() < (1u << 20); ++i) {
        // A fixed but uneven mix, the same in each run: the first indexes are 0, 7, 5 and 4, which
        // give "a", "Series", "W/O" and "chest".
        const char* w = words[(i * 7 + i / 3) % 9];
        SIZE e{};
        GetTextExtentPoint32(probe.dc(), w, static_cast<int>(std::strlen(w)), &e);
        if (!text.empty()) text += ' ';
        text += w;
        // The greedy rule: a word joins the line if the line, one space and the word fit in the
        // limit. With a line of 100 and a space of 4, a word of 16 still fits in 120 and one of 17
        // starts a new line. The space at a break belongs to no line.
        if (line < 0) {
            line = e.cx;
        } else if (line + space.cx + e.cx <= limit) {
            line += space.cx + e.cx;
        } else {
            ++lines;
            line = e.cx;
        }
    }
    TEXTMETRIC tm{};
    GetTextMetrics(probe.dc(), &tm);
    RECT r{0, 0, limit, 0};
    int h = DrawText(probe.dc(), text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    // One line too many or too few anywhere in the text changes the height, so this single number
    // checks the count of breaks.
    EXPECT_EQ(h, lines * tm.tmHeight);
    EXPECT_EQ(r.bottom, h);
    EXPECT_EQ(r.right, limit);
}

TEST_F(text_test, a_corrupt_or_missing_face_falls_back_or_fails_with_2) {
    // Two font folders with a corrupt sans face: one with DejaVu Sans beside it.
    std::string dirs[2];
    for (std::string& d : dirs) {
        // mkdtemp writes the final name into the template, so it has to be an array and not a
        // string literal.
        char folder[] = "/tmp/rq_fonts_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        d = folder;
        std::ofstream(d + "/LiberationSans-Regular.ttf") << "not a font at all";
    }
    // Only the second folder gets a usable face, so the first must fail with file not found and
    // the second must fall back.
    ASSERT_EQ(symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", (dirs[1] + "/DejaVuSans.ttf").c_str()), 0);
    LOGFONT lf = logfont("Arial", -13);
    setenv("PORT_FONT_FOLDER", dirs[0].c_str(), 1);
    SetLastError(0);
    EXPECT_FALSE(CreateFontIndirect(&lf));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    setenv("PORT_FONT_FOLDER", dirs[1].c_str(), 1);
    // The corrupt file is present under the name the map looks for, so it has to be tried and
    // rejected, not merely found.
    EXPECT_EQ(port::text::face_file("Arial", FW_NORMAL), dirs[1] + "/DejaVuSans.ttf");
    HFONT f = CreateFontIndirect(&lf);
    EXPECT_TRUE(f);
    DeleteObject(f);
    // Tests that run later look for fonts through the same variable, so it is removed before the
    // folders are.
    unsetenv("PORT_FONT_FOLDER");
    for (const std::string& d : dirs) {
        // The first folder has no such link, and the failed removal is ignored. Removing the link
        // leaves the installed font in place, and rmdir needs the folder empty.
        std::remove((d + "/DejaVuSans.ttf").c_str());
        std::remove((d + "/LiberationSans-Regular.ttf").c_str());
        rmdir(d.c_str());
    }
}

}  // namespace
}  // namespace gdi_test
