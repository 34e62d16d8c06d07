// The one crossing between UTF-8 and UTF-16: every length of character, the
// characters past the Basic Multilingual Plane as four bytes and as pairs,
// and what cannot be a character.
#include <gtest/gtest.h>

#include <string>

#include "port/core/unicode.h"

namespace {

// Broken input costs one U+FFFD for a lead byte together with the continuation bytes after it: E0
// 80 AF gives one, while ED A0 BD ED B8 80 holds two lead bytes and gives two. An ordinary byte
// after a cut character is kept, as the a after F0 9F 98 shows.
TEST(Unicode, Utf8AndUtf16CrossBothWays) {
    const struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
        bool clean;
        std::string back;  // utf8 of utf16
    } cases[] = {
        {"ASCII", "plain", u"plain", true, "plain"},
        {"two bytes", "Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe", true, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"three bytes", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C", true, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"four bytes, a pair of surrogates", "\xF0\x9F\x98\x80 x", u"\xD83D\xDE00 x", true, "\xF0\x9F\x98\x80 x"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true, "\xF4\x8F\xBF\xBF"},
        {"U+FFFD itself is text", "\xEF\xBF\xBD", u"\uFFFD", true, "\xEF\xBF\xBD"},
        {"a zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true, std::string("a\0b", 3)},
        {"a byte that starts nothing", "a\xFFz", u"a\uFFFDz", false, "a\xEF\xBF\xBDz"},
        {"a lone continuation byte", "a\x80z", u"a\uFFFDz", false, "a\xEF\xBF\xBDz"},
        {"cut in a character", "\xC3", u"\uFFFD", false, "\xEF\xBF\xBD"},
        {"cut in a four-byte character", "\xF0\x9F\x98" "a", u"\uFFFDa", false, "\xEF\xBF\xBD" "a"},
        {"an overlong form", "\xE0\x80\xAF", u"\uFFFD", false, "\xEF\xBF\xBD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD", false, "\xEF\xBF\xBD"},
        {"a surrogate in UTF-8", "\xED\xA0\x80", u"\uFFFD", false, "\xEF\xBF\xBD"},
        // The pair of U+1F600 each written as three bytes (CESU-8) is not UTF-8.
        {"surrogates written as three bytes each", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", false, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to the opposite of the expected answer, so a call that never sets the flag fails
        // the check.
        bool clean = !c.clean;
        EXPECT_EQ(port::utf16_of(c.utf8, &clean), c.utf16);
        EXPECT_EQ(clean, c.clean);
        clean = false;
        EXPECT_EQ(port::utf8_of(c.utf16, &clean), c.back);
        // Clean even for the broken rows: their UTF-16 already holds U+FFFD, which is an ordinary
        // character on the way back.
        EXPECT_TRUE(clean);
    }
}

// Each unpaired surrogate becomes its own EF BF BD, so a pair in the wrong order gives two, and
// the text around it is kept.
TEST(Unicode, LoneSurrogatesInUtf16BecomeTheReplacement) {
    const struct {
        const char* what;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"a low surrogate alone", u"a\xDC00" "b", "a\xEF\xBF\xBD" "b"},
        {"a high surrogate alone", u"a\xD83D" "b", "a\xEF\xBF\xBD" "b"},
        {"a high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"a pair the wrong way round", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool clean = true;
        EXPECT_EQ(port::utf8_of(c.utf16, &clean), c.utf8);
        EXPECT_FALSE(clean);
    }
}

// The decoder steps over each character, never past the end it is given;
// the cut never splits one.
TEST(Unicode, DecodingStepsAndCutsKeepCharactersWhole) {
    // Characters of one, two, three and four bytes, so they end at 1, 3, 6 and 10.
    const std::string text = "a\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80";
    const uint32_t codes[] = {'a', 0xFC, 0x65E5, 0x1F600};
    const int32_t ends[] = {1, 3, 6, 10};
    int32_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(port::utf8_next(text.data(), static_cast<int32_t>(text.size()), &at), codes[i]);
        EXPECT_EQ(at, ends[i]);
    }
    // The last character covers bytes 6 to 9; with the end at 8 only two of its bytes may be read,
    // and the position stops exactly there.
    at = 6;
    EXPECT_EQ(port::utf8_next(text.data(), 8, &at), 0xFFFDu) << "the end falls inside the character";
    EXPECT_EQ(at, 8);

    // The cut is the last character boundary at or below the limit: 5 falls inside the character
    // that ends at 6 and goes back to 3, and 50 is held to the text's length of 10.
    const struct {
        size_t max;
        size_t cut;
    } cuts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {50, 10}};
    for (const auto& c : cuts) EXPECT_EQ(port::utf8_cut(text, c.max), c.cut) << c.max;
}

}  // namespace
