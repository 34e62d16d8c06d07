/*
 * Converts between UTF-8 and UTF-16 without stopping at malformed input: U+FFFD takes its place
 * and the optional clean flag turns false. utf16_of steps through its text with utf8_next, while
 * utf8_of joins surrogate pairs and writes each code through append_utf8. utf8_cut converts
 * nothing and only finds a length that does not split a character.
 */
#include "port/core/unicode.h"

namespace port {

namespace {

const uint32_t k_replacement = 0xFFFD;

bool is_surrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

// *at must be below n, as the first byte is read unchecked. Each call moves *at forward by at
// least one, so a caller's loop ends even on garbage.
uint32_t utf8_next(const char* text, int32_t n, int32_t* at) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const int32_t i = *at;
    const unsigned char c = s[i];
    int more = 0;
    uint32_t code = 0, least = 0;
    if (c < 0x80) {
        *at = i + 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        // least is the smallest code that needs this many bytes; C0 AF would give 0x2F, below
        // 0x80, and is refused as overlong.
        more = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        more = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        more = 3, code = c & 0x07, least = 0x10000;
    } else {
        *at = i + 1;
        return k_replacement;
    }
    int32_t j = i + 1;
    for (int k = 0; k < more; ++k, ++j) {
        // The byte that breaks a sequence is not consumed: E2 41 gives U+FFFD, then "A" on the
        // next call.
        if (j >= n || (s[j] & 0xC0) != 0x80) {
            *at = j;
            return k_replacement;
        }
        code = (code << 6) | (s[j] & 0x3F);
    }
    *at = j;
    if (code < least || code > 0x10FFFF || is_surrogate(code)) return k_replacement;
    return code;
}

size_t utf8_cut(std::string_view text, size_t max) {
    if (text.size() <= max) return text.size();
    // Backs up while the first byte left out is a continuation byte: for 61 C3 A9 and max 2, A9
    // moves n to 1, where C3 starts a character.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::u16string utf16_of(std::string_view utf8, bool* clean) {
    std::u16string out;
    // Enough for any input, since no byte yields more than one UTF-16 unit.
    out.reserve(utf8.size());
    bool ok = true;
    for (size_t pos = 0; pos < utf8.size();) {
        // A character is at most four bytes: the decoder never needs more.
        int32_t at = 0;
        const int32_t room = static_cast<int32_t>(utf8.size() - pos < 4 ? utf8.size() - pos : 4);
        uint32_t code = utf8_next(utf8.data() + pos, room, &at);
        // A U+FFFD properly encoded in the input decodes to the same code as an error, so its
        // bytes are compared to tell them apart.
        if (code == k_replacement && utf8.compare(pos, 3, "\xEF\xBF\xBD") != 0) ok = false;
        pos += static_cast<size_t>(at);
        if (code >= 0x10000) {
            // For U+1F600 this leaves 0xF600, whose upper bits 0x3D and lower ten 0x200 give D83D
            // DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    if (clean) *clean = ok;
    return out;
}

std::string utf8_of(std::u16string_view utf16, bool* clean) {
    std::string out;
    out.reserve(utf16.size());
    bool ok = true;
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t code = utf16[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
            ++i;
        } else if (is_surrogate(code)) {
            // Only the lone surrogate is replaced; the unit after it is handled on its own in the
            // next round.
            code = k_replacement;
            ok = false;
        }
        append_utf8(out, code);
    }
    if (clean) *clean = ok;
    return out;
}

}  // namespace port
