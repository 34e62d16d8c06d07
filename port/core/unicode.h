// The one crossing between UTF-8 and UTF-16 (char16_t, host order), and the
// UTF-8 decoding and cutting that text drawing and the text buffers share.
// Characters past the Basic Multilingual Plane are four UTF-8 bytes and a
// pair of surrogates. Whatever cannot be a character becomes U+FFFD.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace port {

// The next code point from text[*at], advancing *at, never past n. A byte
// that starts nothing, a cut or overlong sequence, an encoded surrogate or a
// value past U+10FFFF gives U+FFFD: the bytes read so far stand for one.
uint32_t utf8_next(const char* text, int32_t n, int32_t* at);

// How many bytes of text fit in max without cutting a character: backs off
// over continuation bytes.
size_t utf8_cut(std::string_view text, size_t max);

// UTF-8 to UTF-16 and back; *clean (when given) tells whether the input was
// well formed. U+FFFD itself is text. A lone surrogate in UTF-16 is U+FFFD.
std::u16string utf16_of(std::string_view utf8, bool* clean = nullptr);
std::string utf8_of(std::u16string_view utf16, bool* clean = nullptr);

}  // namespace port
