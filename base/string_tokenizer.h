// Splits a copy of a text at delimiter characters, one token per call.
#pragma once

class string_tokenizer_class {
public:
    // The text is copied; when the copy cannot be made nothing is yielded.
    explicit string_tokenizer_class(const char* text);
    ~string_tokenizer_class();
    string_tokenizer_class(const string_tokenizer_class&) = delete;
    string_tokenizer_class& operator=(const string_tokenizer_class&) = delete;

    // The text up to the next delimiter (adjacent delimiters give an empty
    // token), the rest at the end, then null. A delimiter at the very end
    // gives no empty last token.
    const char* next_token(const char* delimiters);

private:
    char* buffer_;
    char* position_;
};
