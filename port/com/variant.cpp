// Automation strings, class identifiers and variants with their conversions.
#include "port/com/variant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <string.h>

#include "port/com/dispatch.h"
#include "port/core/unicode.h"

namespace port {
namespace win {

// Data1 to Data3 are compared as numbers and Data4 as raw bytes, so padding inside the struct,
// should there be any, takes no part.
bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// A BSTR points just past its length in bytes (32 bits) and ends with a zero unit.
BSTR SysAllocStringLen(const char16_t* text, UINT length) {
    // The 32-bit prefix, the text and the closing unit together must stay countable in a UINT.
    // With a 4-byte prefix and 2-byte units the longest length taken is (4294967295 - 4 - 2) / 2 =
    // 2147483644; one more returns null.
    if (length > (std::numeric_limits<UINT>::max() - sizeof(uint32_t) - sizeof(char16_t)) / sizeof(char16_t))
        return nullptr;
    size_t bytes = static_cast<size_t>(length) * sizeof(char16_t);
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    // The prefix counts bytes, not units, and leaves out the closing zero. "ab" stores 4 in a
    // block of 4 + 4 + 2 = 10 bytes, and the returned pointer lies 4 bytes into it.
    uint32_t n = static_cast<uint32_t>(bytes);
    std::memcpy(block, &n, sizeof n);
    auto* out = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    // Null text with a length gives a zeroed string of that length, which bstr_of uses as a block
    // to fill itself.
    if (text && length) std::memcpy(out, text, bytes);
    else if (length) std::memset(out, 0, bytes);
    out[length] = 0;
    return out;
}

BSTR SysAllocString(const char16_t* text) {
    if (!text) return nullptr;
    // The length stops at the first zero unit. Text with zeros inside must go through
    // SysAllocStringLen, whose prefix keeps its full length.
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

// A text may carry a secret (the database password some controls take):
// none stays behind in freed memory.
void SysFreeString(BSTR text) {
    if (!text) return;
    // The length is read from the prefix, so this must run before the free. explicit_bzero is not
    // dropped by the optimiser, as a plain memset just before a free may be.
    explicit_bzero(text, SysStringLen(text) * sizeof(char16_t));
    // malloc returned the address of the prefix, so that is what goes back to free. A pointer that
    // did not come from SysAllocStringLen must not be passed here.
    std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof n);
    return n / sizeof(char16_t);
}

}  // namespace win

namespace com {

using namespace win;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool guid_parse(std::string_view text, GUID* out) {
    // {8-4-4-4-12}
    static const int groups[] = {8, 4, 4, 4, 12};
    // 32 digits, 4 dashes and 2 braces make 38. Testing the size first keeps front(), back() and
    // every index below inside the text.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    uint8_t bytes[16];
    size_t at = 1;
    int b = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0 && text[at++] != '-') return false;
        for (int i = 0; i < groups[g]; i += 2) {
            int hi = hex_value(text[at]), lo = hex_value(text[at + 1]);
            if (hi < 0 || lo < 0) return false;
            // Two digits make a byte, the first being the high half: 'A' and 'F' give 10 << 4 | 15
            // = 0xAF.
            bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
            at += 2;
        }
    }
    GUID g{};
    // The first three groups are numbers written high byte first, so they are built by shifts
    // whatever the byte order of the machine: "1E51DA9B" becomes 0x1E51DA9B. The last two groups
    // are plain bytes and are copied in text order.
    g.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
              static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    // A null out makes this a mere check of the form. On failure *out keeps its old value.
    if (out) *out = g;
    return true;
}

std::string guid_text(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::string utf8_of(BSTR text) { return port::utf8_of(std::u16string_view(text ? text : u"", SysStringLen(text))); }

BSTR bstr_of(std::string_view utf8, bool* clean) {
    // Plain ASCII, the usual text of a call, widens straight into its block.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (clean) *clean = true;
        // The zeroed block is asked for first and then filled unit by unit, which saves the
        // intermediate u16string. Empty input also comes this way and gives a BSTR of length 0,
        // not null.
        BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(utf8.size()));
        if (out) std::copy(utf8.begin(), utf8.end(), out);
        return out;
    }
    std::u16string w = port::utf16_of(utf8, clean);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// ---- variants ----

variant::variant(const variant& o) : vt(o.vt), dblVal(o.dblVal) {
    // The initialiser copied the raw bits, so both variants name the same string or object at this
    // point. The copy needs its own string or reference, or the two destructors would free it
    // twice. A null BSTR is copied as an allocated empty one; by-reference pointers stay shared.
    if (vt == VT_BSTR) bstrVal = SysAllocStringLen(o.bstrVal, SysStringLen(o.bstrVal));
    else if (vt == VT_DISPATCH && pdispVal) pdispVal->add_ref();
}

variant& variant::operator=(const variant& o) {
    // The copy is complete before the move assignment clears the old value, so assigning from
    // something that the old value keeps alive works.
    if (this != &o) *this = variant(o);
    return *this;
}

// Callers test owns() first, so whatever is not a BSTR here is a dispatch pointer. vt is left as
// it was: clear() resets it, and the destructor has no need to.
void variant::free_owned() {
    if (vt == VT_BSTR) SysFreeString(bstrVal);
    else if (pdispVal) pdispVal->release();
}

namespace {

// A variant of that type with its value set by set.
template <class F>
variant made(VARTYPE vt, F set) {
    variant v;
    v.vt = vt;
    set(v);
    return v;
}

}  // namespace

variant variant::null() {
    return made(VT_NULL, [](variant&) {});
}
variant variant::i2(int16_t x) {
    return made(VT_I2, [&](variant& v) { v.iVal = x; });
}
variant variant::i4(LONG x) {
    return made(VT_I4, [&](variant& v) { v.lVal = x; });
}
variant variant::r4(float x) {
    return made(VT_R4, [&](variant& v) { v.fltVal = x; });
}
variant variant::r8(double x) {
    return made(VT_R8, [&](variant& v) { v.dblVal = x; });
}
variant variant::boolean(bool x) {
    return made(VT_BOOL, [&](variant& v) { v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; });
}
variant variant::text(std::string_view utf8, bool* clean) {
    return made(VT_BSTR, [&](variant& v) { v.bstrVal = bstr_of(utf8, clean); });
}
variant variant::bstr(std::u16string_view utf16) {
    return made(VT_BSTR, [&](variant& v) { v.bstrVal = SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size())); });
}
variant variant::object(dispatch* d) {
    // The reference taken here is the one free_owned() later gives back.
    if (d) d->add_ref();
    return made(VT_DISPATCH, [&](variant& v) { v.pdispVal = d; });
}
variant variant::ref_bstr(BSTR* p) {
    // With VT_BYREF set, vt no longer equals VT_BSTR, so owns() is false and the pointed-to string
    // is left alone. It must outlive the variant.
    return made(VT_BYREF | VT_BSTR, [&](variant& v) { v.pbstrVal = p; });
}
variant variant::ref_i4(LONG* p) {
    return made(VT_BYREF | VT_I4, [&](variant& v) { v.plVal = p; });
}
variant variant::ref_bool(VARIANT_BOOL* p) {
    return made(VT_BYREF | VT_BOOL, [&](variant& v) { v.pboolVal = p; });
}
variant variant::ref_variant(variant* p) {
    return made(VT_BYREF | VT_VARIANT, [&](variant& v) { v.pvarVal = p; });
}

namespace {

// EMPTY counts as a number, read as 0 by number_of. NULL does not, so converting it to a number is
// a type mismatch.
bool numeric(VARTYPE t) { return t == VT_EMPTY || t == VT_I2 || t == VT_I4 || t == VT_R4 || t == VT_R8 || t == VT_BOOL; }

double number_of(const variant& v) {
    switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal ? -1 : 0;
    default: return 0;
    }
}

// What a reference points at, as a value (EMPTY for a null reference).
variant followed(const variant& in) {
    switch (in.vt) {
    case VT_BYREF | VT_BSTR: return in.pbstrVal ? variant::bstr(std::u16string_view(*in.pbstrVal ? *in.pbstrVal : u"", SysStringLen(*in.pbstrVal))) : variant();
    case VT_BYREF | VT_I4: return in.plVal ? variant::i4(*in.plVal) : variant();
    case VT_BYREF | VT_BOOL: return in.pboolVal ? variant::boolean(*in.pboolVal != 0) : variant();
    // One level is followed: a reference to a variant that is itself a reference gives EMPTY.
    case VT_BYREF | VT_VARIANT: return in.pvarVal && !in.pvarVal->by_ref() ? *in.pvarVal : variant();
    default: return variant();
    }
}

}  // namespace

HRESULT coerce(const variant& in, VARTYPE to, variant* out) {
    // followed() returns a value that is no reference, so this recursion goes one step deep.
    if (in.by_ref()) return coerce(followed(in), to, out);
    if (to == VT_VARIANT || in.vt == to) {
        *out = in;
        return S_OK;
    }
    if (to == VT_BSTR && in.vt == VT_EMPTY) {
        *out = variant::bstr(u"");
        return S_OK;
    }
    // Text is not parsed: a BSTR holding "5" asked for as I4 ends here.
    if (!numeric(in.vt) || !numeric(to) || to == VT_EMPTY) return DISP_E_TYPEMISMATCH;
    double x = number_of(in);
    if (to == VT_BOOL) {
        *out = variant::boolean(x != 0);
        return S_OK;
    }
    if (to == VT_R8) {
        *out = variant::r8(x);
        return S_OK;
    }
    if (to == VT_R4) {
        // Infinity and NaN pass through to float; a finite value too large for it, such as 1e39,
        // is an overflow.
        if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        *out = variant::r4(static_cast<float>(x));
        return S_OK;
    }
    double r = std::nearbyint(x);  // to even, the default rounding
    double lo = to == VT_I2 ? -32768.0 : -2147483648.0, hi = to == VT_I2 ? 32767.0 : 2147483647.0;
    // The range is tested after rounding: for I2, 32767.4 becomes 32767 and fits, while 32767.5
    // becomes 32768 and overflows. The test is written as a negation so that NaN, which fails both
    // comparisons, is refused too.
    if (!(r >= lo && r <= hi)) return DISP_E_OVERFLOW;
    *out = to == VT_I2 ? variant::i2(static_cast<int16_t>(r)) : variant::i4(static_cast<LONG>(r));
    return S_OK;
}

}  // namespace com
}  // namespace port
