/*
 * Keeps each text in one heap block beside its length. The writing methods ask reserve for room
 * for the bytes plus a NUL and then test text_, because a failed allocation leaves the object
 * empty and without a block. Constructors begin from the empty state and fill it through assign,
 * append or the number writers; assigning a number clears the text first and then appends the
 * digits. Escaping builds a second text and assigns it back, while trimming, compacting and
 * translating work in place. The plain C helpers at the end edit the caller's buffer or format a
 * number without using the class.
 */
#include "base/norva_string.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"

namespace {
// append_unsigned indexes this with v % radix, so it must hold a digit for the largest radix
// set_radix accepts, 16.
const char k_digits[] = "0123456789abcdef";

// The longest text: its length and the terminating NUL must fit the 32-bit
// capacity.
const int64_t k_longest = INT32_MAX - 1;

int32_t c_len(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

// Whether a text of that many bytes can be held; a refusal is logged.
bool fits(const char* name, int64_t length) {
    // The length arrives in 64 bits so that append can pass a sum that has not wrapped:
    // 1,500,000,000 + 1,500,000,000 arrives as 3,000,000,000 and is refused, where a 32-bit sum
    // would overflow.
    if (length <= k_longest) return true;
    norva_log_error() << name << ": a text of " << static_cast<long long>(length) << " bytes is longer than "
                      << static_cast<long long>(k_longest) << "; refused" << norva_log_eol;
    return false;
}
}  // namespace

// An empty text takes no block until it is given bytes; until then it
// counts one byte of room, its NUL, for the growth rule.
norva_string_class::norva_string_class()
    : text_(nullptr), length_(0), capacity_(1), radix_(10), case_sensitive_(0) {}

norva_string_class::norva_string_class(char c) : norva_string_class() {
    // Room for c and its NUL. The growth rule makes it 65 bytes: the largest of 2, 1 + 64 and 1 *
    // 2.
    reserve(2);
    if (!text_) return;
    text_[0] = c;
    length_ = 1;
    terminate();
}

norva_string_class::norva_string_class(const char* s) : norva_string_class() { assign(s, c_len(s)); }
norva_string_class::norva_string_class(const unsigned char* s)
    : norva_string_class(reinterpret_cast<const char*>(s)) {}
norva_string_class::norva_string_class(const std::string& s) : norva_string_class() {
    assign(s.data(), static_cast<int32_t>(s.size()));
}
// Copies by the source's length, so embedded NULs survive. The radix and the case flag are not
// copied: the new text starts at 10 and 0.
norva_string_class::norva_string_class(const norva_string_class& o) : norva_string_class() {
    assign(o.text_, o.length_);
}
// Takes over the block instead of copying it. The source must lose its pointer, or both
// destructors would free the same block; it is left empty and can be filled again, since reserve
// allocates whenever text_ is null.
norva_string_class::norva_string_class(norva_string_class&& o) noexcept
    : norva_refable_class(), text_(o.text_), length_(o.length_), capacity_(o.capacity_), radix_(10),
      case_sensitive_(0) {
    o.text_ = nullptr;
    o.length_ = 0;
    o.capacity_ = 0;
}
norva_string_class::norva_string_class(short v) : norva_string_class() { append_signed(v); }
norva_string_class::norva_string_class(int v) : norva_string_class() { append_signed(v); }
norva_string_class::norva_string_class(long v) : norva_string_class() { append_signed(v); }
norva_string_class::norva_string_class(long long v) : norva_string_class() { append_signed(v); }
norva_string_class::norva_string_class(unsigned short v) : norva_string_class() { append_unsigned(v); }
norva_string_class::norva_string_class(unsigned int v) : norva_string_class() { append_unsigned(v); }
norva_string_class::norva_string_class(unsigned long v) : norva_string_class() { append_unsigned(v); }
norva_string_class::norva_string_class(unsigned long long v) : norva_string_class() { append_unsigned(v); }
norva_string_class::norva_string_class(float v) : norva_string_class() { append_double(v); }
norva_string_class::norva_string_class(double v) : norva_string_class() { append_double(v); }

norva_string_class::~norva_string_class() { std::free(text_); }

void norva_string_class::reserve(int32_t n) {
    // The capacity alone does not show that a block exists: a fresh text counts 1 while text_ is
    // null, and reserve(1) must still allocate.
    if (text_ && capacity_ >= n) return;
    // Doubling keeps a run of appends linear in their bytes; small texts
    // still grow by at least 64.
    const int64_t cap = std::min<int64_t>(
        INT32_MAX, std::max({static_cast<int64_t>(n), int64_t{capacity_} + 64, int64_t{capacity_} * 2}));
    char* p = static_cast<char*>(std::realloc(text_, static_cast<size_t>(cap)));
    if (!p) {
        // A failed realloc leaves the old block allocated, so it has to be freed here. The
        // contents are lost, and the fields are reset together so that the object is an ordinary
        // empty text; callers detect this by testing text_.
        std::free(text_);
        text_ = nullptr;
        capacity_ = 0;
        length_ = 0;
        return;
    }
    // A first block comes with undefined bytes; the NUL makes it a valid empty text for a caller
    // that only reserves.
    if (!text_) p[0] = 0;
    text_ = p;
    capacity_ = static_cast<int32_t>(cap);
}

void norva_string_class::clear() {
    // Whatever the text held, it ends with a block of exactly 64 bytes: a large block is given
    // back, and one that is already 64 bytes is reused. If malloc fails, the capacity becomes 0
    // and terminate does nothing.
    if (!text_ || capacity_ != 64) {
        std::free(text_);
        text_ = static_cast<char*>(std::malloc(64));
        capacity_ = text_ ? 64 : 0;
    }
    length_ = 0;
    terminate();
}

void norva_string_class::assign(const char* p, int32_t n) {
    if (!p || n < 0) n = 0;
    if (n == 0 && !text_) {
        length_ = 0;
        return;
    }
    // Refusal comes before any change, so the old text stays. Without it, n + 1 would overflow for
    // n = INT32_MAX.
    if (!fits("norva_string_class::assign", n)) return;
    reserve(n + 1);
    if (!text_) return;
    // memmove, because p may be a part of this same text. Such a part needs at most length_ + 1
    // bytes, which the block already has, so reserve does not move it and p stays valid.
    if (n) std::memmove(text_, p, static_cast<size_t>(n));
    length_ = n;
    terminate();
}

void norva_string_class::append(const char* p, int32_t n) {
    if (!p || n <= 0) return;
    // p may point into our own buffer, which reserve can move.
    if (text_ && p >= text_ && p < text_ + capacity_) {
        // The copy lies outside the block, so the nested call takes the ordinary path below and
        // cannot recurse again.
        std::string copy(p, static_cast<size_t>(n));
        append(copy.data(), n);
        return;
    }
    if (!fits("norva_string_class::append", int64_t{length_} + n)) return;
    reserve(length_ + n + 1);
    if (!text_) return;
    std::memcpy(text_ + length_, p, static_cast<size_t>(n));
    length_ += n;
    terminate();
}

void norva_string_class::recompute_length() { length_ = text_ ? static_cast<int32_t>(std::strlen(text_)) : 0; }

norva_string_class& norva_string_class::operator=(char c) {
    assign(&c, 1);
    return *this;
}
norva_string_class& norva_string_class::operator=(const char* s) {
    assign(s, c_len(s));
    return *this;
}
norva_string_class& norva_string_class::operator=(const std::string& s) {
    assign(s.data(), static_cast<int32_t>(s.size()));
    return *this;
}
norva_string_class& norva_string_class::operator=(const norva_string_class& o) {
    if (this != &o) assign(o.text_, o.length_);
    return *this;
}
// Only the block changes hands; the target keeps its own radix and case flag. Moving a text onto
// itself is skipped, as the free would destroy the very bytes being moved.
norva_string_class& norva_string_class::operator=(norva_string_class&& o) noexcept {
    if (this != &o) {
        std::free(text_);
        text_ = o.text_;
        length_ = o.length_;
        capacity_ = o.capacity_;
        o.text_ = nullptr;
        o.length_ = 0;
        o.capacity_ = 0;
    }
    return *this;
}
// clear leaves the radix alone, so the digits come out in the target's own: with radix 16,
// assigning 255 gives "ff". The other integer assignments work the same way.
norva_string_class& norva_string_class::operator=(short v) {
    clear();
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(int v) {
    clear();
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(long v) {
    clear();
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(long long v) {
    clear();
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(unsigned short v) {
    clear();
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(unsigned int v) {
    clear();
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(unsigned long v) {
    clear();
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(unsigned long long v) {
    clear();
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(float v) {
    clear();
    append_double(v);
    return *this;
}
norva_string_class& norva_string_class::operator=(double v) {
    clear();
    append_double(v);
    return *this;
}

// Digits are produced lowest first and then reversed: 26 in radix 16 yields 'a', then '1', and is
// written "1a". The loop body runs once even for 0, which gives "0". The longest result, 64 binary
// digits, fits the 72 bytes.
void norva_string_class::append_unsigned(unsigned long long v) {
    char buf[72];
    int i = 0;
    const unsigned long long r = static_cast<unsigned long long>(radix_);
    do {
        buf[i++] = k_digits[v % r];
        v /= r;
    } while (v);
    char out[72];
    for (int j = 0; j < i; ++j) out[j] = buf[i - 1 - j];
    append(out, i);
}

void norva_string_class::append_signed(long long v) {
    if (v < 0) {
        append("-", 1);
        // Negated in unsigned arithmetic, because the lowest long long has no positive counterpart
        // of its own type.
        append_unsigned(0ULL - static_cast<unsigned long long>(v));
    } else {
        append_unsigned(static_cast<unsigned long long>(v));
    }
}

// The radix plays no part here. %g keeps six significant digits, so 1234567.0 becomes
// "1.23457e+06".
void norva_string_class::append_double(double v) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%g", v);
    if (n > 0) append(buf, n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1);
}

norva_string_class& norva_string_class::operator+=(char c) {
    if (!c) return *this;
    // Readers that build a text a character at a time: room is usually there.
    if (text_ && length_ + 1 < capacity_) {
        // The room test leaves a byte for the NUL as well. With a capacity of 65 the 64th
        // character is still stored here; the 65th goes through append, which grows the block to
        // 130.
        text_[length_++] = c;
        text_[length_] = 0;
        return *this;
    }
    append(&c, 1);
    return *this;
}
norva_string_class& norva_string_class::operator+=(unsigned char c) { return *this += static_cast<char>(c); }
norva_string_class& norva_string_class::operator+=(signed char c) { return *this += static_cast<char>(c); }
norva_string_class& norva_string_class::operator+=(const char* s) {
    append(s, c_len(s));
    return *this;
}
norva_string_class& norva_string_class::operator+=(const unsigned char* s) {
    return *this += reinterpret_cast<const char*>(s);
}
norva_string_class& norva_string_class::operator+=(const std::string& s) {
    append(s.data(), static_cast<int32_t>(s.size()));
    return *this;
}
// Takes the right side up to its first NUL, not by its length. Appending a text to itself works
// because append copies bytes that lie in its own block.
norva_string_class& norva_string_class::operator+=(const norva_string_class& s) {
    append(s.text_, c_len(s.text_));
    return *this;
}
norva_string_class& norva_string_class::operator+=(short v) {
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(int v) {
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(long v) {
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(long long v) {
    append_signed(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(unsigned short v) {
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(unsigned int v) {
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(unsigned long v) {
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(unsigned long long v) {
    append_unsigned(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(float v) {
    append_double(v);
    return *this;
}
norva_string_class& norva_string_class::operator+=(double v) {
    append_double(v);
    return *this;
}

// Both sides are read up to their first NUL, whatever the length says. Callers may rely on the
// sign only: the case-sensitive branch returns -1, 0 or 1, but strcasecmp may return other
// numbers.
int norva_string_class::compare(const char* s) const {
    const char* a = text();
    const char* b = s ? s : "";
    if (case_sensitive_) {
        int r = std::strcmp(a, b);  // strcmp compares as unsigned char
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    return strcasecmp(a, b);
}

// The cast matters where char is signed: bytes above 127 would be negative, and toupper is
// undefined for negative values other than EOF.
void norva_string_class::to_upper() {
    for (int32_t i = 0; i < length_; ++i) text_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[i])));
}

void norva_string_class::to_lower() {
    for (int32_t i = 0; i < length_; ++i) text_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i])));
}

// Cuts the text to n bytes, and also makes sure the block holds n + 1 bytes even when the text is
// shorter. truncate(10) on "abc" leaves "abc" but gives buffer() room for ten characters and a
// NUL.
void norva_string_class::truncate(int32_t n) {
    if (n < 0) n = 0;
    if (!fits("norva_string_class::truncate", n)) return;
    reserve(n + 1);
    if (!text_) return;
    if (n < length_) length_ = n;
    terminate();
}

// Extends the text to n bytes and never shortens it: pad(5, '.') turns "ab" into "ab..." and
// leaves "abcdef" alone.
void norva_string_class::pad(int32_t n, char fill) {
    if (length_ >= n || !fits("norva_string_class::pad", n)) return;
    reserve(n + 1);
    if (!text_) return;
    std::memset(text_ + length_, fill, static_cast<size_t>(n - length_));
    length_ = n;
    terminate();
}

void norva_string_class::trim_trailing_blanks() {
    while (length_ > 0 && text_[length_ - 1] == ' ') --length_;
    terminate();
}

void norva_string_class::trim_leading_blanks() { trim_leading(" "); }

// The loop tests for NUL before calling strchr, because strchr also finds the terminator of the
// set and would count an embedded NUL as a member.
void norva_string_class::trim_leading(const char* set) {
    if (!set || !*set || !text_) return;
    int32_t i = 0;
    while (i < length_ && text_[i] && std::strchr(set, text_[i])) ++i;
    remove_head(i);
}

void norva_string_class::remove_head(int32_t n) {
    if (n <= 0 || !text_) return;
    // Asking for more than there is empties the text; without the limit the byte count for memmove
    // would go negative.
    if (n > length_) n = length_;
    std::memmove(text_, text_ + n, static_cast<size_t>(length_ - n));
    length_ -= n;
    terminate();
}

// Rewrites the text in place; out never passes i, since each byte written stands for one already
// read. Tabs count as blanks, other unprintable bytes vanish, and blanks and commas are held back
// until it is known whether they are needed. For example, "  a ,  b  c ," becomes "a,b c".
void norva_string_class::compact() {
    if (!text_) return;
    int32_t out = 0;
    bool written_since = false;
    bool pending_blank = false;
    int pending_commas = 0;
    for (int32_t i = 0; i < length_; ++i) {
        unsigned char c = static_cast<unsigned char>(text_[i]);
        if (c == '\t') c = ' ';
        if (!std::isprint(c)) continue;
        if (c == ' ') {
            // A blank is only noted, so a run of them yields one. At the start of the text or
            // after a comma written_since is false and the blank is dropped.
            if (written_since) pending_blank = true;
        } else if (c == ',') {
            // Counted instead of written, so commas still pending when the loop ends disappear.
            // Clearing pending_blank drops a blank that stood before the comma.
            ++pending_commas;
            pending_blank = false;
            written_since = false;
        } else if (c == '.') {
            text_[out++] = '.';
            pending_blank = false;
            written_since = true;
        } else {
            for (; pending_commas > 0; --pending_commas) text_[out++] = ',';
            if (pending_blank) text_[out++] = ' ';
            pending_blank = false;
            text_[out++] = static_cast<char>(c);
            written_since = true;
        }
    }
    length_ = out;
    terminate();
}

// The result is built in a second text because append_escaped reads its source while its target
// grows. Assigning it back keeps this object's radix and case flag.
void norva_string_class::escape_chars(const char* set, char escape) {
    if (!set || !*set || !text_) return;
    norva_string_class out;
    out.append_escaped(set, escape, text_);
    assign(out.text_, out.length_);
}

// Pairs are applied one after another over the whole text, so a later pair sees the results of
// earlier ones: from "ab" to "bc" turns "a" into "b" and then into "c". Surplus characters in the
// longer list are ignored.
void norva_string_class::translate_chars(const char* from, const char* to) {
    if (!from || !to || !text_) return;
    size_t n = std::strlen(from);
    if (std::strlen(to) < n) n = std::strlen(to);
    for (size_t k = 0; k < n; ++k)
        for (int32_t i = 0; i < length_; ++i)
            if (text_[i] == from[k]) text_[i] = to[k];
}

void norva_string_class::escape_sql_quotes() {
    if (!text_) return;
    norva_string_class out;
    out.append_sql_escaped(text_);
    assign(out.text_, out.length_);
}

// A null s gives the empty literal '' and not the word NULL. Quotes inside are doubled: it's
// becomes 'it''s'.
void norva_string_class::append_sql_literal(const char* s) {
    *this += '\'';
    append_sql_escaped(s);
    *this += '\'';
}

void norva_string_class::append_sql_escaped(const char* s) { append_escaped("'", '\'', s); }

void norva_string_class::append_escaped(const char* set, char escape, const char* s) {
    if (!s) return;
    for (; *s; ++s) {
        // The escape character itself is escaped only if the set contains it. The loop ends before
        // *s is 0, so strchr cannot match the set's terminator.
        if (set && std::strchr(set, *s)) *this += escape;
        *this += *s;
    }
}

// Reads a decimal number after leading white space and stops at the first byte that does not fit:
// "12ab" gives 12, and a text without a number gives 0. The radix is not consulted, so "ff" gives
// 0 even at radix 16.
int norva_string_class::to_int() const {
    int v = 0;
    std::sscanf(text(), "%d", &v);
    return v;
}
short norva_string_class::to_short() const {
    short v = 0;
    std::sscanf(text(), "%hd", &v);
    return v;
}
long norva_string_class::to_long() const {
    long v = 0;
    std::sscanf(text(), "%ld", &v);
    return v;
}
unsigned short norva_string_class::to_unsigned_short() const {
    unsigned short v = 0;
    std::sscanf(text(), "%hu", &v);
    return v;
}
float norva_string_class::to_float() const {
    float v = 0;
    std::sscanf(text(), "%f", &v);
    return v;
}
double norva_string_class::to_double() const {
    double v = 0;
    std::sscanf(text(), "%lf", &v);
    return v;
}

// Points into the text's own bytes, so the result lasts only until the text changes. tail(3) of
// "abcdef" is "def"; a negative or too large n gives the whole text.
const char* norva_string_class::tail(int32_t n) const {
    if (n < 0 || n >= length_) return text();
    return text() + (length_ - n);
}

norva_string_class operator+(const norva_string_class& a, char c) {
    norva_string_class r(a);
    r += c;
    return r;
}
norva_string_class operator+(const norva_string_class& a, const char* s) {
    norva_string_class r(a);
    r += s;
    return r;
}
norva_string_class operator+(const norva_string_class& a, const norva_string_class& s) {
    norva_string_class r(a);
    r += s;
    return r;
}
// The number is written in decimal whatever the radix of a, because the copy r starts again at
// radix 10.
norva_string_class operator+(const norva_string_class& a, int v) {
    norva_string_class r(a);
    r += v;
    return r;
}

char* norva_str_upper(char* s) {
    if (!s) return nullptr;
    for (char* p = s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return s;
}

namespace {
// Works in passes over the caller's buffer, each writing at or behind the place it reads. "a ,
// b\tc ." first becomes "a ,  b c .", then "a ,b c ." and finally "a,b c.".
char* normalize(char* s, bool upper) {
    if (!s) return nullptr;
    const char* src = s;
    while (*src && !std::isprint(static_cast<unsigned char>(*src))) ++src;
    char* out = s;
    for (; *src; ++src) {
        unsigned char c = static_cast<unsigned char>(*src);
        if (c == '\t')
            *out++ = ' ';
        else if (std::isprint(c))
            *out++ = upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    }
    *out = 0;
    size_t n = static_cast<size_t>(out - s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1]))) --n;
    while (n > 0 && s[n - 1] == ',') --n;
    s[n] = 0;
    // Collapse runs of blanks and drop blanks after a comma.
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        char c = s[r];
        if (c == ' ' && w > 0 && (s[w - 1] == ' ' || s[w - 1] == ',')) continue;
        s[w++] = c;
    }
    // The last pass must see the collapsed text: it looks only one byte ahead, which is enough
    // once at most one blank can stand before a comma or full stop.
    n = w;
    // Drop a blank directly before a comma or a full stop.
    w = 0;
    for (size_t r = 0; r < n; ++r) {
        char c = s[r];
        if (c == ' ' && r + 1 < n && (s[r + 1] == ',' || s[r + 1] == '.')) continue;
        s[w++] = c;
    }
    s[w] = 0;
    return s;
}
}  // namespace

char* norva_str_normalize_upper(char* s) { return normalize(s, true); }
char* norva_str_normalize(char* s) { return normalize(s, false); }

// The eighth call after this one writes into the same buffer, so a result that is kept longer must
// be copied. Leading zeros stay: 26 gives "001A", and 0x1234ABCD gives "ABCD".
const char* norva_itoa_hex4(unsigned int v) {
    static char buffers[8][24];
    static int last = 7;
    last = (last + 1) & 7;
    char* b = buffers[last];
    static const char hex[] = "0123456789ABCDEF";
    b[0] = hex[(v >> 12) & 0xF];
    b[1] = hex[(v >> 8) & 0xF];
    b[2] = hex[(v >> 4) & 0xF];
    b[3] = hex[v & 0xF];
    b[4] = 0;
    return b;
}
