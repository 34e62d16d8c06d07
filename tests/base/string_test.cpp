/*
 * Pins down the growable byte string, its wide counterpart and a few C-string helpers, to the
 * exact capacity, length and log text. Each test builds its own objects, so the tests do not
 * depend on one another, but inside a test most checks rest on what the calls before them left
 * behind. The table-driven tests send every row through the same steps. Refused calls are checked
 * twice: the text must be unchanged and the log must hold a line with the length that was asked
 * for.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "tests/support/log_capture.h"

namespace {

// The expected capacities are the largest of twice the current one, the current one plus 64, and
// the bytes asked for. From 1 that gives 65; then 130 beats 129 and 70; then 500 beats 260 and
// 194.
TEST(NorvaString, GrowthAndClearFollowTheSixtyFourByteRule) {
    norva_string_class s;
    EXPECT_EQ(s.length(), 0);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.capacity(), 1);
    s += 'x';
    EXPECT_EQ(s.capacity(), 65);
    s.reserve(70);
    EXPECT_EQ(s.capacity(), 130);  // twice the capacity beats capacity + 64 and 70
    s.reserve(500);
    EXPECT_EQ(s.capacity(), 500);
    s = 12;  // numeric assignment clears to exactly 64 bytes
    EXPECT_EQ(s.capacity(), 64);
    EXPECT_STREQ(s.c_str(), "12");
    // Five characters and the terminator fit in the 64 bytes left by the numeric assignment, so
    // the block is kept.
    s = "short";  // text assignment only grows
    EXPECT_EQ(s.capacity(), 64);
}

// A string that was never given bytes holds no block: every operation on it
// reads it as "" and gives the same text as on an emptied one.
TEST(NorvaString, NeverFilledStringsActAsEmptyOnes) {
    const struct {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so one operation can be run
        // on both strings of a row.
        void (*op)(norva_string_class&);
        const char* text;
    } cases[] = {
        {"copy", [](norva_string_class& s) { s = norva_string_class(norva_string_class()); }, ""},
        {"empty assign", [](norva_string_class& s) { s = ""; }, ""},
        {"append", [](norva_string_class& s) { s += norva_string_class(); s += "ab"; }, "ab"},
        {"character", [](norva_string_class& s) { s += 'c'; }, "c"},
        {"cases and trims", [](norva_string_class& s) {
             s.to_upper(); s.trim_trailing_blanks(); s.trim_leading_blanks(); s.compact(); s.remove_head(1);
         }, ""},
        {"escapes", [](norva_string_class& s) { s.escape_chars("'", '\\'); s.escape_sql_quotes(); }, ""},
        {"pad", [](norva_string_class& s) { s.pad(2, '-'); }, "--"},
        {"truncate", [](norva_string_class& s) { s.truncate(0); }, ""},
    };
    for (const auto& c : cases) {
        // Both strings read as "", but emptied has held a character and fresh has never been given
        // any. Running the same operation on each shows whether the missing block leaks into the
        // result.
        norva_string_class fresh, emptied("x");
        emptied.truncate(0);
        c.op(fresh);
        c.op(emptied);
        EXPECT_STREQ(fresh.c_str(), c.text) << c.what;
        EXPECT_STREQ(emptied.c_str(), c.text) << c.what;
        EXPECT_EQ(fresh.length(), emptied.length()) << c.what;
        EXPECT_TRUE(fresh == emptied) << c.what;
    }
    norva_string_class s;
    EXPECT_EQ(s.first_char(), 0);
    // Asking for more characters than there are is allowed, here with none at all.
    EXPECT_STREQ(s.tail(3), "");
    EXPECT_EQ(s.to_int(), 0);
}

// Appends cost time linear in their bytes (a 4 MiB message read in
// 2,047-byte pieces, a long comment read a character at a time), and no
// length passes the 32-bit limit.
TEST(NorvaString, GrowthIsGeometricAndLengthsStayWithinTheLimit) {
    const std::string piece(2047, 'p');
    norva_string_class s;
    int grown = 0;
    // last holds the capacity from before the append, so a difference afterwards means the block
    // was enlarged. The loop makes 2,050 appends, because 2,049 pieces of 2,047 bytes stop one
    // byte short of 4 MiB.
    for (int32_t last = s.capacity(); s.length() < (4 << 20); last = s.capacity()) {
        s.append(piece.data(), static_cast<int32_t>(piece.size()));
        if (s.capacity() != last) ++grown;
    }
    // Doubling from about 2 KiB reaches 4 MiB in roughly a dozen steps. Growing by a fixed 64
    // bytes would enlarge the block on every append and fail this bound.
    EXPECT_LE(grown, 24);
    norva_string_class c;
    for (int i = 0; i < 500000; ++i) c += 'c';
    EXPECT_EQ(c.length(), 500000);
    // The last growth starts from at most 500,000 bytes, so neither doubling nor adding 64 can
    // reach this bound.
    EXPECT_LT(c.capacity(), 2 * 500000 + 64);

    // Each refusal leaves the text as it was, with a line; nothing is read
    // from the source.
    rq_log_capture cap;
    norva_string_class t("0123456789");
    // 10 + 2147483642 is 2147483652, which does not fit in int32_t. The log line can show that
    // number only if the sum is not formed in signed 32-bit arithmetic. The piece holds just 2,047
    // bytes, so the refusal has to come before any copying.
    t.append(piece.data(), INT32_MAX - 5);
    t.pad(INT32_MAX, 'x');
    t.truncate(INT32_MAX);
    t.assign(piece.data(), INT32_MAX);
    EXPECT_STREQ(t.c_str(), "0123456789");
    EXPECT_EQ(t.length(), 10);
    for (const char* line : {"norva_string_class::append: a text of 2147483652 bytes is longer than 2147483646; refused",
                             "norva_string_class::pad: a text of 2147483647 bytes",
                             "norva_string_class::truncate: a text of 2147483647 bytes",
                             "norva_string_class::assign: a text of 2147483647 bytes"})
        EXPECT_TRUE(rq_logged(cap, 'E', line)) << line << "\n" << cap.text();
}

TEST(NorvaString, NumbersInRadix) {
    norva_string_class s;
    // INT_MIN has no positive counterpart in int, so formatting it by negating first would
    // overflow.
    s += INT_MIN;
    EXPECT_STREQ(s.c_str(), "-2147483648");
    norva_string_class h;
    h.set_radix(16);
    h += 255u;
    // Signed and unsigned 255 both give "ff" in radix 16, and the second is appended to the first.
    h += 255;
    EXPECT_STREQ(h.c_str(), "ffff");
    // The radix survives an assignment, and a negative number is written as a sign and a
    // magnitude, not as its two's complement bits.
    h = -255;
    EXPECT_STREQ(h.c_str(), "-ff");
    norva_string_class copy(h);
    EXPECT_EQ(copy.radix(), 10);  // radix and flag are not copied
    copy = 255;
    EXPECT_STREQ(copy.c_str(), "255");
    EXPECT_STREQ(norva_string_class(2.5).c_str(), "2.5");
    // The casts choose the 16-bit overloads: 65535 must not turn into -1, and -1 must not turn
    // into 65535.
    EXPECT_STREQ(norva_string_class((unsigned short)65535).c_str(), "65535");
    EXPECT_STREQ(norva_string_class((short)-1).c_str(), "-1");
}

TEST(NorvaString, CharactersAndNuls) {
    norva_string_class s("ab");
    // Appending a NUL adds nothing, whereas constructing from one, as below, gives a string of
    // length 1.
    s += '\0';
    EXPECT_EQ(s.length(), 2);
    norva_string_class z('\0');
    EXPECT_EQ(z.length(), 1);
    // The typed variable makes both calls below take the text overload with a null pointer, which
    // counts as empty text.
    const char* null_text = nullptr;
    norva_string_class n(null_text);
    EXPECT_EQ(n.length(), 0);
    n += null_text;
    EXPECT_EQ(n.length(), 0);
    norva_string_class bytes;
    // An explicit count keeps the embedded NUL. Copy construction keeps all three bytes as well,
    // but += stops at the NUL.
    bytes.assign("a\0b", 3);
    EXPECT_EQ(bytes.length(), 3);
    norva_string_class appended("x");
    appended += bytes;  // up to the first NUL
    EXPECT_STREQ(appended.c_str(), "xa");
    norva_string_class copy(bytes);
    EXPECT_EQ(copy.length(), 3);
}

TEST(NorvaString, ComparisonFollowsLeftOperandFlag) {
    norva_string_class a("ABC"), b("abc");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == "abc");
    a.set_case_sensitive(1);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(b == a);  // only the left flag counts
    EXPECT_EQ(a.compare("ABD"), -1);
    EXPECT_EQ(a.compare("ABB"), 1);
    // 0x41 is below 0xFF only when bytes compare as unsigned; as signed char 0xFF is -1 and the
    // result would flip.
    EXPECT_EQ(a.compare("\xff"), -1);  // unsigned bytes
    EXPECT_TRUE(norva_string_class("") == static_cast<const char*>(nullptr));
    EXPECT_TRUE(norva_string_class("b") > "A");
    // Only case folding makes this true, since the raw byte of 'a' (0x61) is above that of 'B'
    // (0x42).
    EXPECT_TRUE(norva_string_class("a") < norva_string_class("B"));
}

TEST(NorvaString, EditingInPlace) {
    struct {
        const char* in;
        const char* out;
    } compact_cases[] = {
        {" a , \t b , , c . ", "a,b,,c."}, {"  x   y  ", "x y"}, {",,a,,", ",,a"}, {"a .b", "a.b"}, {"\x01\x02", ""}};
    // Blanks next to a comma or period vanish and other inner runs shrink to one space. Trailing
    // commas go while leading ones stay, so ",,a,," becomes ",,a". Text of control bytes alone
    // becomes empty.
    for (const auto& c : compact_cases) {
        norva_string_class s(c.in);
        s.compact();
        EXPECT_STREQ(s.c_str(), c.out) << "[" << c.in << "]";
        // Compacting shortens the text in place, so the stored length has to follow the new
        // terminator.
        EXPECT_EQ(s.length(), (int)std::strlen(c.out));
    }

    norva_string_class s("  hello  ");
    s.trim_trailing_blanks();
    EXPECT_STREQ(s.c_str(), "  hello");
    s.trim_leading_blanks();
    EXPECT_STREQ(s.c_str(), "hello");
    // The first argument of pad is the final length, not the number of characters to add: 5
    // letters and 3 stars make 8.
    s.pad(8, '*');
    EXPECT_STREQ(s.c_str(), "hello***");
    s.truncate(4);
    EXPECT_STREQ(s.c_str(), "hell");
    s.remove_head(2);
    EXPECT_STREQ(s.c_str(), "ll");
    s.remove_head(0);
    s.remove_head(-1);
    EXPECT_STREQ(s.c_str(), "ll");
    s.to_upper();
    EXPECT_STREQ(s.c_str(), "LL");
    EXPECT_EQ(s.first_char(), 'L');
    EXPECT_EQ(norva_string_class().last_char(), 0);
    EXPECT_STREQ(norva_string_class("abcdef").tail(2), "ef");
    EXPECT_STREQ(norva_string_class("ab").tail(5), "ab");

    norva_string_class t("50%_off");
    t.escape_chars("%_", '\\');
    EXPECT_STREQ(t.c_str(), "50\\%\\_off");
    norva_string_class tr("abc");
    // The pairs run one after another over the whole text: a to b turns "abc" into "bbc", then b
    // to x gives "xxc".
    tr.translate_chars("ab", "bx");  // later pairs see earlier results
    EXPECT_STREQ(tr.c_str(), "xxc");
    norva_string_class q("it's");
    q.escape_sql_quotes();
    EXPECT_STREQ(q.c_str(), "it''s");
    norva_string_class lit("name = ");
    // The literal gets its surrounding quotes here, and a quote inside it is doubled.
    lit.append_sql_literal("O'Brien");
    EXPECT_STREQ(lit.c_str(), "name = 'O''Brien'");
    norva_string_class lead("xxyab");
    // The argument is a set of characters, not a prefix: x, x and y are dropped until 'a', which
    // is not in the set.
    lead.trim_leading("xy");
    EXPECT_STREQ(lead.c_str(), "ab");
}

TEST(NorvaString, ConversionsAndOperators) {
    EXPECT_EQ(norva_string_class("42abc").to_int(), 42);
    EXPECT_EQ(norva_string_class("-7").to_short(), -7);
    // 65000 is above the signed 16-bit maximum of 32767, so it must not pass through a short.
    EXPECT_EQ(norva_string_class("65000").to_unsigned_short(), 65000);
    EXPECT_DOUBLE_EQ(norva_string_class("1.25").to_double(), 1.25);
    EXPECT_FLOAT_EQ(norva_string_class("0.5").to_float(), 0.5f);
    norva_string_class a("a");
    // The chain starts from a string object, so each + is the class operator, and 5 is appended as
    // decimal text.
    EXPECT_STREQ((a + 'b' + "c" + norva_string_class("d") + 5).c_str(), "abcd5");
}

TEST(TextHelpers, NormalisationAndHex) {
    struct {
        const char* in;
        const char* upper;
    } cases[] = {{"   smith ,  john . ", " SMITH,JOHN."},
                 {"\x01\x02", ""},
                 {"doe\tjane", "DOE JANE"},
                 {"  lead", " LEAD"},
                 {"a ,b", "A,B"}};
    for (const auto& c : cases) {
        // The helpers edit their argument in place, so each literal is first copied into a
        // writable buffer. Unlike compact, they keep a leading run of blanks as one space.
        std::string buf = c.in;
        EXPECT_STREQ(norva_str_normalize_upper(buf.data()), c.upper) << "[" << c.in << "]";
    }
    std::string keep = "Mc Donald";
    EXPECT_STREQ(norva_str_normalize(keep.data()), "Mc Donald");
    std::string up = "abc";
    EXPECT_STREQ(norva_str_upper(up.data()), "ABC");
    EXPECT_EQ(norva_str_upper(nullptr), nullptr);

    const char* first = norva_itoa_hex4(8);
    EXPECT_STREQ(first, "0008");
    // 74565 is 0x12345, and only the low four hex digits are kept.
    EXPECT_STREQ(norva_itoa_hex4(74565), "2345");
    // Two calls came before, so these six bring the total to eight and use each buffer once
    // without touching the first.
    for (int i = 0; i < 6; ++i) norva_itoa_hex4(0xABCD);
    EXPECT_STREQ(first, "0008");  // eight buffers rotate
    norva_itoa_hex4(0xFFFF);      // ninth call reuses the first buffer
    EXPECT_STREQ(first, "FFFF");
}

TEST(WideString, SixteenBitTextBecomesUtf8) {
    const char16_t text[] = u"Gr\u00fc\u00df \u00c5se \u65e5\u672c";
    norva_wide_string_class w(text);
    EXPECT_STREQ(w.c_str(), "Gr\xc3\xbc\xc3\x9f \xc3\x85se \xe6\x97\xa5\xe6\x9c\xac");
    // The length counts UTF-8 bytes, not the 11 characters: five ASCII characters take 5, three
    // accented letters and sharp s take 6, the two ideographs 6, and the remaining space 1.
    EXPECT_EQ(w.get_length(), 18);
    const char16_t* back = w.get_wide();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back), std::u16string(text));

    norva_wide_string_class copy(w);
    EXPECT_TRUE(copy == w);
    w.assign_wide(nullptr);  // null leaves the text as it was
    EXPECT_TRUE(copy == w);
    norva_wide_string_class empty(u"");
    EXPECT_EQ(empty.get_length(), 0);
    norva_wide_string_class num(42);
    num += norva_wide_string_class("x");
    EXPECT_STREQ(num.c_str(), "42x");
    num.truncate(1);
    EXPECT_STREQ(num.c_str(), "4");
    EXPECT_TRUE(norva_wide_string_class("ABC") == norva_wide_string_class("abc"));
}

// Characters past the Basic Multilingual Plane are four UTF-8 bytes, never a
// pair of three-byte surrogates; a lone surrogate is U+FFFD; and the 16-bit
// form of each is what the converter of port/core gives.
TEST(WideString, TextPastTheBasicPlaneIsUtf8) {
    const struct {
        std::u16string wide;
        std::string utf8;
        // The column back differs from wide only where a lone surrogate was replaced. In the
        // second row the UTF-8 literal is split before 'b', because 'b' is a hex digit and would
        // be read as part of the escape before it.
        std::u16string back;
    } cases[] = {
        {u"\U0001F600", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {u"a\U00010348b\u00e9", "a\xF0\x90\x8D\x88" "b\xC3\xA9", u"a\U00010348b\u00e9"},
        {u"x\xD83Dy", "x\xEF\xBF\xBDy", u"x\uFFFDy"},
        {u"\xDE00", "\xEF\xBF\xBD", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        norva_wide_string_class w(c.wide.c_str());
        EXPECT_EQ(std::string(w.c_str()), c.utf8);
        EXPECT_EQ(std::u16string(w.get_wide()), c.back);
    }
    // Text that came as UTF-8 widens the same way, invalid bytes included.
    norva_wide_string_class typed("\xF0\x9F\x98\x80\xFF");
    EXPECT_EQ(std::u16string(typed.get_wide()), u"\U0001F600\uFFFD");
    // The count is in UTF-8 bytes: four keep the whole first character and drop the invalid 0xFF.
    // The earlier get_wide result is out of date from here on.
    typed.truncate(4);
    EXPECT_EQ(std::u16string(typed.get_wide()), u"\U0001F600") << "a change drops the 16-bit form";
}

}  // namespace
