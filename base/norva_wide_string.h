// The holder of user-visible texts: accepts 16-bit text and keeps it as UTF-8,
// converted by port/core's one converter (port/core/unicode.h).
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_string.h"

class norva_wide_string_class {
public:
    norva_wide_string_class() = default;
    explicit norva_wide_string_class(const char16_t* w);
    norva_wide_string_class(const norva_wide_string_class& o) : text_(o.text_) {}
    norva_wide_string_class(char c) : text_(c) {}
    norva_wide_string_class(const char* s) : text_(s) {}
    norva_wide_string_class(const unsigned char* s) : text_(s) {}
    norva_wide_string_class(const norva_string_class& s) : text_(s) {}
    norva_wide_string_class(int v) : text_(v) {}
    norva_wide_string_class(long v) : text_(v) {}
    norva_wide_string_class(unsigned int v) : text_(v) {}
    norva_wide_string_class(float v) : text_(v) {}
    virtual ~norva_wide_string_class();

    norva_wide_string_class& operator=(const norva_wide_string_class& o);
    norva_wide_string_class operator=(const char16_t* w);

    // Replaces the text by the conversion of w; a null pointer changes nothing.
    void assign_wide(const char16_t* w);
    int32_t get_length() const { return text_.length(); }
    norva_wide_string_class& operator+=(const norva_wide_string_class& o);
    void truncate(int32_t n);
    bool operator==(const norva_wide_string_class& o) const { return text_ == o.text_; }

    const norva_string_class& text() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    // The 16-bit form of the text, cached in the object until it changes.
    const char16_t* get_wide();

private:
    void drop_wide();
    norva_string_class text_;
    std::u16string wide_;
    bool wide_made_ = false;
};
