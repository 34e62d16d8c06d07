// Variants, automation strings, class ids and the one crossing between
// UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include "port/com/dispatch.h"

namespace {

using namespace port::win;
using port::com::variant;

// BSTRs cross through port/core's converter (its own table tests it):
// characters past the Basic Multilingual Plane as pairs, bad bytes as U+FFFD.
TEST(com_text, bstrs_cross_through_the_one_converter) {
    // Where the input is well formed, the back column equals the input. Each malformed piece turns
    // into U+FFFD, which returns as the three bytes EF BF BD. The last row holds two surrogate
    // halves, each coded as three bytes: they give two replacement characters, not six and not one
    // emoji.
    const struct {
        std::string utf8;
        std::u16string utf16;
        bool clean;
        std::string back;
    } cases[] = {
        {"plain", u"plain", true, "plain"},
        {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe", true, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"\xF0\x9F\x98\x80 x", u"\xD83D\xDE00 x", true, "\xF0\x9F\x98\x80 x"},
        {"a\xFFz", u"a\uFFFDz", false, "a\xEF\xBF\xBDz"},
        {"\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        // Starts as the opposite of the expected answer, so a converter that never writes the flag
        // fails the check below.
        bool clean = !c.clean;
        BSTR b = port::com::bstr_of(c.utf8, &clean);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.utf16);
        EXPECT_EQ(clean, c.clean);
        EXPECT_EQ(port::com::utf8_of(b), c.back);
        SysFreeString(b);
    }
}

TEST(com_text, bstrs_carry_their_length) {
    // Four characters, the second of them null. Code that measured up to the first null would
    // report 1 and lose "bc" on the way to UTF-8.
    BSTR s = SysAllocStringLen(u"a\0bc", 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(s[4], u'\0');
    EXPECT_EQ(port::com::utf8_of(s), std::string("a\0bc", 4));
    SysFreeString(s);
    // A null BSTR stands for the empty string: allocating from null gives null, its length is 0,
    // it converts to "" and freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(port::com::utf8_of(static_cast<BSTR>(nullptr)), "");
    SysFreeString(nullptr);
    BSTR g = port::com::bstr_of("Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(std::u16string(g, SysStringLen(g)), u"Gr\u00FC\u00DFe");
    SysFreeString(g);
}

TEST(com_guid, class_ids_parse_in_their_braced_form_only) {
    GUID g{};
    // The digits are given in mixed case here. guid_text below writes them in upper case, so a
    // round trip normalises the text.
    ASSERT_TRUE(port::com::guid_parse("{30b9ff81-7EB2-4a74-BD50-714331429A1B}", &g));
    EXPECT_EQ(g.Data1, 0x30B9FF81u);
    EXPECT_EQ(g.Data2, 0x7EB2);
    EXPECT_EQ(g.Data4[7], 0x1B);
    EXPECT_EQ(port::com::guid_text(g), "{30B9FF81-7EB2-4A74-BD50-714331429A1B}");
    // One fault in each: empty, no braces, no closing brace, a hyphen missing, a digit that is not
    // hex, and a character after the brace. The one without its last hyphen has a 0 added, so it
    // keeps the right length of 38 and a length check alone would let it pass.
    for (const char* bad : {"", "30B9FF81-7EB2-4A74-BD50-714331429A1B", "{30B9FF81-7EB2-4A74-BD50-714331429A1B",
                            "{30B9FF81-7EB2-4A74-BD50714331429A1B0}", "{30B9FF8G-7EB2-4A74-BD50-714331429A1B}",
                            "{30B9FF81-7EB2-4A74-BD50-714331429A1B}x"})
        EXPECT_FALSE(port::com::guid_parse(bad, &g)) << bad;
}

// Counts its references as they go.
class probe : public port::com::dispatch {
public:
    // Goes up in the constructor and down in the destructor, so it counts living probes and not
    // references to them. It reaches 0 when the last reference has let go.
    static int alive;
    probe() { ++alive; }
    ~probe() override { --alive; }

protected:
    HRESULT on_invoke(DISPID, WORD, variant*, size_t, variant*, EXCEPINFO*) override { return S_OK; }
};
int probe::alive = 0;

TEST(com_variant, owns_its_text_and_object_and_not_what_it_points_at) {
    {
        // The references go from p alone to p, a and b. The move hands a's to c without adding
        // one. Dropping p leaves b and c, and clearing b leaves c as the last holder.
        port::com::ref<probe> p = port::com::make<probe>();
        variant a = variant::object(p.get());
        variant b = a;  // another reference
        variant c = std::move(a);
        EXPECT_EQ(a.vt, VT_EMPTY);
        p = nullptr;
        EXPECT_EQ(probe::alive, 1) << "the variants hold it";
        b.clear();
        EXPECT_EQ(probe::alive, 1);
        // Assigning a number over an object must release that object first. This was the last
        // reference, so the probe dies here and not at the end of the block.
        c = variant::i4(3);
        EXPECT_EQ(probe::alive, 0);
    }
    variant t = variant::text("Gr\xC3\xBC\xC3\x9F" "e");
    // Both variants free their text when they go, so a copy that shared the pointer would free it
    // twice.
    variant u = t;
    ASSERT_EQ(u.vt, VT_BSTR);
    EXPECT_NE(u.bstrVal, t.bstrVal) << "a copy has its own text";
    EXPECT_EQ(port::com::utf8_of(u.bstrVal), "Gr\xC3\xBC\xC3\x9F" "e");
    // The test owns this string. The by-reference variants hold the address of the variable, and
    // copying one copies just that address. If their destructors freed the text, the check after
    // the block would read freed memory.
    BSTR mine = SysAllocString(u"mine");
    {
        variant r = variant::ref_bstr(&mine);
        variant r2 = r;
        EXPECT_EQ(r2.pbstrVal, &mine);
    }
    EXPECT_EQ(std::u16string(mine), u"mine") << "a reference frees nothing";
    SysFreeString(mine);
}

TEST(com_variant, coerce_follows_the_platform_rules) {
    LONG seven = 7;
    VARIANT_BOOL yes = VARIANT_TRUE;
    // The number is compared only where the conversion succeeds, so the 0 in a failing row means
    // nothing. True is -1 on this platform, which is why 1 becomes -1 as a boolean. The overflow
    // rows lie just past a type's reach or far past it: 40000 against 32767, 3e9 against
    // 2147483647.
    const struct {
        variant in;
        VARTYPE to;
        HRESULT hr;
        double number;  // of the result
    } cases[] = {
        {variant::i4(1), VT_BOOL, S_OK, -1},
        {variant::boolean(true), VT_I4, S_OK, -1},
        {variant::boolean(false), VT_I2, S_OK, 0},
        {variant::r8(2.5), VT_I4, S_OK, 2},  // to even
        {variant::r8(3.5), VT_I4, S_OK, 4},
        {variant::r8(-2.5), VT_I2, S_OK, -2},
        {variant::r4(1.5f), VT_R8, S_OK, 1.5},
        {variant::i4(40000), VT_I2, DISP_E_OVERFLOW, 0},
        {variant::r8(3e9), VT_I4, DISP_E_OVERFLOW, 0},
        {variant::r8(1e300), VT_R4, DISP_E_OVERFLOW, 0},
        {variant(), VT_I4, S_OK, 0},
        {variant::text("12"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {variant::null(), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {variant::i4(1), VT_BSTR, DISP_E_TYPEMISMATCH, 0},
        {variant::ref_i4(&seven), VT_R8, S_OK, 7},
        {variant::ref_bool(&yes), VT_I4, S_OK, -1},
        {variant::ref_i4(nullptr), VT_I4, S_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vt " << c.in.vt << " to " << c.to);
        variant out;
        EXPECT_EQ(port::com::coerce(c.in, c.to, &out), c.hr);
        if (c.hr != S_OK) continue;
        variant r8;
        // Converting the result once more to a double lets one column check results of several
        // types. The type itself is checked separately on the next line.
        ASSERT_EQ(port::com::coerce(out, VT_R8, &r8), S_OK);
        EXPECT_EQ(out.vt, c.to);
        EXPECT_EQ(r8.dblVal, c.number);
    }
    variant s;
    ASSERT_EQ(port::com::coerce(variant(), VT_BSTR, &s), S_OK);
    EXPECT_EQ(SysStringLen(s.bstrVal), 0u);
    // Asking for VT_VARIANT leaves the value in the type it has, so the text stays a BSTR. The
    // call also replaces the empty string that s held.
    ASSERT_EQ(port::com::coerce(variant::text("x"), VT_VARIANT, &s), S_OK);
    EXPECT_EQ(port::com::utf8_of(s.bstrVal), "x");
}

}  // namespace
