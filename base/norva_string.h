// The system's 8-bit text type: a growable, counted buffer that writes numbers
// in a per-string radix and, unless told otherwise, compares without case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/norva_refable.h"

// While text_ is set, length_ is below capacity_ and a NUL follows the last byte; while text_ is
// null, length_ is 0. The radix and the case flag belong to the object and not to its contents, so
// assigning another text leaves them as they are.
class norva_string_class : public norva_refable_class {
public:
    norva_string_class();
    // A char becomes one character, but an int becomes its digits: 'A' gives "A" and 65 gives
    // "65". None of these constructors is explicit, so either value also converts silently where a
    // text is expected.
    norva_string_class(char c);
    norva_string_class(const char* s);
    norva_string_class(const unsigned char* s);
    norva_string_class(const std::string& s);
    norva_string_class(const norva_string_class& o);
    norva_string_class(norva_string_class&& o) noexcept;
    norva_string_class(short v);
    norva_string_class(int v);
    norva_string_class(long v);
    norva_string_class(long long v);
    norva_string_class(unsigned short v);
    norva_string_class(unsigned int v);
    norva_string_class(unsigned long v);
    norva_string_class(unsigned long long v);
    norva_string_class(float v);
    norva_string_class(double v);
    ~norva_string_class();

    norva_string_class& operator=(char c);
    norva_string_class& operator=(const char* s);
    norva_string_class& operator=(const std::string& s);
    norva_string_class& operator=(const norva_string_class& o);
    norva_string_class& operator=(norva_string_class&& o) noexcept;
    norva_string_class& operator=(short v);
    norva_string_class& operator=(int v);
    norva_string_class& operator=(long v);
    norva_string_class& operator=(long long v);
    norva_string_class& operator=(unsigned short v);
    norva_string_class& operator=(unsigned int v);
    norva_string_class& operator=(unsigned long v);
    norva_string_class& operator=(unsigned long long v);
    norva_string_class& operator=(float v);
    norva_string_class& operator=(double v);

    // The text becomes these n bytes (NULs included) plus a terminating NUL.
    void assign(const char* p, int32_t n);
    // A null p, or an n of zero or less, changes nothing. A result that would be too long is
    // refused and the text stays as it was.
    void append(const char* p, int32_t n);

    norva_string_class& operator+=(char c);
    // Without this overload an unsigned char would be promoted to int and appended as digits: 65
    // would add "65" and not "A". The same holds for signed char below.
    norva_string_class& operator+=(unsigned char c);
    norva_string_class& operator+=(signed char c);
    norva_string_class& operator+=(const char* s);
    norva_string_class& operator+=(const unsigned char* s);
    norva_string_class& operator+=(const std::string& s);
    norva_string_class& operator+=(const norva_string_class& s);
    norva_string_class& operator+=(short v);
    norva_string_class& operator+=(int v);
    norva_string_class& operator+=(long v);
    norva_string_class& operator+=(long long v);
    norva_string_class& operator+=(unsigned short v);
    norva_string_class& operator+=(unsigned int v);
    norva_string_class& operator+=(unsigned long v);
    norva_string_class& operator+=(unsigned long long v);
    norva_string_class& operator+=(float v);
    norva_string_class& operator+=(double v);

    // n includes the NUL, so ten characters need reserve(11). The block never shrinks here. If
    // memory runs out, the text becomes empty and buffer() returns null.
    void reserve(int32_t n);
    void clear();

    // Comparison by the left operand's case flag; null means empty.
    int compare(const char* s) const;
    // Passes text_ itself, which may be null for an empty text; the other overload accepts that.
    int compare(const norva_string_class& s) const { return compare(s.text_); }
    bool operator==(const char* s) const { return compare(s) == 0; }
    bool operator==(const norva_string_class& s) const { return compare(s) == 0; }
    bool operator!=(const char* s) const { return compare(s) != 0; }
    bool operator!=(const norva_string_class& s) const { return compare(s) != 0; }
    // Since only the left flag counts, texts that are sorted together need the same flag, or a < b
    // and b < a could follow different rules.
    bool operator<(const norva_string_class& s) const { return compare(s) < 0; }
    bool operator<(const char* s) const { return compare(s) < 0; }
    bool operator>=(const norva_string_class& s) const { return compare(s) >= 0; }
    bool operator>(const char* s) const { return compare(s) > 0; }
    bool operator>(const norva_string_class& s) const { return compare(s) > 0; }
    bool operator<=(const norva_string_class& s) const { return compare(s) <= 0; }

    void to_upper();
    void to_lower();
    void truncate(int32_t n);
    void pad(int32_t n, char fill);
    void trim_trailing_blanks();
    void trim_leading_blanks();
    void trim_leading(const char* set);
    void remove_head(int32_t n);
    void compact();
    void escape_chars(const char* set, char escape);
    void translate_chars(const char* from, const char* to);
    void escape_sql_quotes();

    void append_sql_literal(const char* s);
    void append_sql_escaped(const char* s);
    void append_escaped(const char* set, char escape, const char* s);

    int to_int() const;
    short to_short() const;
    long to_long() const;
    unsigned short to_unsigned_short() const;
    float to_float() const;
    double to_double() const;

    // Testing the length is enough, because a text with bytes has a block.
    char first_char() const { return length_ ? text_[0] : 0; }
    char last_char() const { return length_ ? text_[length_ - 1] : 0; }
    const char* tail(int32_t n) const;

    // Returns a constant empty text while there is no block, so the result is not null. The
    // pointer holds until the next change, which may move or free the block.
    const char* text() const { return text_ ? text_ : ""; }
    const char* c_str() const { return text(); }
    // Null while there is no block. To write n characters directly, call truncate(n) first, write
    // them with a closing NUL, and then call recompute_length; otherwise the next append starts at
    // the old length and overwrites them.
    char* buffer() { return text_; }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    // Copies by length, so embedded NULs are kept, which a std::string made from text() alone
    // would lose.
    std::string str() const { return std::string(text(), static_cast<size_t>(length_)); }
    char operator[](int32_t i) const { return (i >= 0 && i < length_) ? text_[i] : 0; }
    // After writing into buffer() directly: the length up to the first NUL.
    void recompute_length();

    int32_t radix() const { return radix_; }
    // Values outside 2 to 16 select 10, which keeps every digit inside the digit table and
    // prevents a division by zero. Text already written is not converted.
    void set_radix(int32_t r) { radix_ = (r >= 2 && r <= 16) ? r : 10; }
    int32_t case_sensitive() const { return case_sensitive_; }
    void set_case_sensitive(int32_t flag) { case_sensitive_ = flag; }

private:
    void append_unsigned(unsigned long long v);
    void append_signed(long long v);
    void append_double(double v);
    // The caller must have reserved length_ + 1 bytes. Without a block this does nothing, so
    // methods may call it on an empty text.
    void terminate() {
        if (text_) text_[length_] = 0;
    }

    char* text_;
    int32_t length_;
    // Bytes in the block, the NUL included. Without a block it is 1 in a fresh text and 0 after a
    // move or a failed allocation, values that only feed the growth rule.
    int32_t capacity_;
    int32_t radix_;
    int32_t case_sensitive_;
};

// Two texts held as one counted record: an attribute's name and value, a
// table name and the name it maps to.
class norva_string_pair_class : public norva_refable_class {
public:
    norva_string_pair_class() = default;
    // Either argument may be null and then gives an empty text.
    norva_string_pair_class(const char* first_text, const char* second_text) : first(first_text), second(second_text) {}

    norva_string_class first;
    norva_string_class second;
};

norva_string_class operator+(const norva_string_class& a, char c);
norva_string_class operator+(const norva_string_class& a, const char* s);
norva_string_class operator+(const norva_string_class& a, const norva_string_class& s);
norva_string_class operator+(const norva_string_class& a, int v);

// Helpers on C texts; they change the caller's buffer in place and return it.
char* norva_str_upper(char* s);
// Both need a writable buffer that ends in a NUL. The result is never longer than the input, so no
// extra room is required.
char* norva_str_normalize_upper(char* s);
char* norva_str_normalize(char* s);
// Four upper-case hex digits of the low 16 bits, in one of 8 rotating buffers.
const char* norva_itoa_hex4(unsigned int v);
