/*
 * Walks a private copy of the text, writing a terminator over each delimiter it meets, so tokens
 * point into that copy and die with the tokenizer.
 */
#include "base/string_tokenizer.h"

#include <cstdlib>
#include <cstring>

string_tokenizer_class::string_tokenizer_class(const char* text) : buffer_(nullptr), position_(nullptr) {
    const size_t n = text ? std::strlen(text) : 0;
    buffer_ = static_cast<char*>(std::malloc(n + 1));
    if (!buffer_) return;
    if (n) std::memcpy(buffer_, text, n);
    buffer_[n] = 0;
    position_ = buffer_;
}

string_tokenizer_class::~string_tokenizer_class() { std::free(buffer_); }

const char* string_tokenizer_class::next_token(const char* delimiters) {
    if (!position_) return nullptr;
    if (*position_ == 0) {
        position_ = nullptr;
        return nullptr;
    }
    char* start = position_;
    char* stop = std::strpbrk(start, delimiters ? delimiters : "");
    if (stop) {
        *stop = 0;
        // After the last delimiter of "a,b," this is the closing terminator, so the next call
        // gives null.
        position_ = stop + 1;
    } else {
        position_ = nullptr;
    }
    return start;
}
