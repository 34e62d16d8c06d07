/*
 * Implements the longer CString operations on one std::string, s_. Positions and counts given as
 * int are mostly cut to the text by clamp_index rather than rejected, while the searches turn npos
 * into -1. Formatting builds its result in a separate string before touching s_. GetBuffer and
 * GetBufferSetLength hand out a pointer into s_ for direct writing, and ReleaseBuffer must follow
 * to set the real length.
 */
#include "port/afx/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "port/afx/app.h"
#include "port/res/res.h"

namespace port {
namespace afx {

namespace {

const char k_space[] = " \t\r\n\v\f";

// The cast matters for UTF-8 bytes above 0x7F: as a negative char they would be outside what
// tolower accepts.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Maps negative values to 0 and values past the end to size, which keeps substr, insert and erase
// from throwing out_of_range.
size_t clamp_index(int i, size_t size) {
    return i <= 0 ? 0 : (static_cast<size_t>(i) > size ? size : static_cast<size_t>(i));
}

}  // namespace

int CString::CompareNoCase(const char* other) const {
    const char* a = s_.c_str();
    const char* b = other ? other : "";
    for (;; ++a, ++b) {
        char x = lower(*a), y = lower(*b);
        // The terminator takes part in the comparison, so a prefix sorts first: "ab" against "ABC"
        // compares 0 with 'c' and gives -1.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        if (!x) return 0;
    }
}

CString CString::Left(int count) const { return CString(s_.substr(0, clamp_index(count, s_.size()))); }

CString CString::Right(int count) const {
    size_t n = clamp_index(count, s_.size());
    return CString(s_.substr(s_.size() - n));
}

CString CString::Mid(int first) const { return CString(s_.substr(clamp_index(first, s_.size()))); }

CString CString::Mid(int first, int count) const {
    size_t at = clamp_index(first, s_.size());
    // The count is cut to what remains after at: Mid(2, 10) of "hello" takes 3 bytes, "llo".
    return CString(s_.substr(at, clamp_index(count, s_.size() - at)));
}

int CString::Find(char ch, int start) const {
    if (start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    size_t at = s_.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const {
    if (!sub || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    size_t at = s_.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
    size_t at = s_.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* chars) const {
    if (!chars) return -1;
    size_t at = s_.find_first_of(chars);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString& CString::MakeUpper() {
    for (char& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : s_) c = lower(c);
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(const char* chars) { return TrimRight(chars).TrimLeft(chars); }
CString& CString::TrimLeft() { return TrimLeft(k_space); }
CString& CString::TrimRight() { return TrimRight(k_space); }

CString& CString::TrimLeft(const char* chars) {
    // When every byte is in the set the search gives npos, and erasing npos bytes from 0 empties
    // the text.
    s_.erase(0, s_.find_first_not_of(chars ? chars : ""));
    return *this;
}

CString& CString::TrimRight(const char* chars) {
    size_t last = s_.find_last_not_of(chars ? chars : "");
    // last + 1 would wrap to 0 for npos anyway, but the case is spelled out: nothing to keep means
    // erase from the start.
    s_.erase(last == std::string::npos ? 0 : last + 1);
    return *this;
}

int CString::Replace(const char* old_text, const char* new_text) {
    // An empty search text matches everywhere, so the loop below would not end.
    if (!old_text || !*old_text) return 0;
    std::string with = new_text ? new_text : "";
    size_t len = std::strlen(old_text);
    int n = 0;
    // The search resumes after the inserted text, so replacing "a" by "aa" does not find its own
    // output again.
    for (size_t at = s_.find(old_text); at != std::string::npos; at = s_.find(old_text, at + with.size())) {
        s_.replace(at, len, with);
        ++n;
    }
    return n;
}

int CString::Replace(char old_ch, char new_ch) {
    int n = 0;
    for (char& c : s_)
        if (c == old_ch) {
            c = new_ch;
            ++n;
        }
    return n;
}

int CString::Remove(char ch) {
    size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
}

int CString::Insert(int at, const char* text) {
    if (text) s_.insert(clamp_index(at, s_.size()), text);
    return GetLength();
}

int CString::Delete(int at, int count) {
    size_t from = clamp_index(at, s_.size());
    s_.erase(from, clamp_index(count, s_.size() - from));
    return GetLength();
}

CString CString::Tokenize(const char* separators, int& start) const {
    const char* seps = separators ? separators : "";
    if (start < 0 || static_cast<size_t>(start) >= s_.size()) {
        start = -1;
        return CString();
    }
    // Leading separators are skipped, so "a,,b" yields "a" and "b" with no empty token between
    // them.
    size_t from = s_.find_first_not_of(seps, static_cast<size_t>(start));
    if (from == std::string::npos) {
        start = -1;
        return CString();
    }
    size_t to = s_.find_first_of(seps, from);
    if (to == std::string::npos) to = s_.size();
    // Steps over the separator but not past the end. For "a,b" start goes 0, 2, 3; the last token
    // leaves it at 3, and only the next call sets -1.
    start = static_cast<int>(std::min(to + 1, s_.size()));
    return CString(s_.substr(from, to - from));
}

void CString::FormatV(const char* format, va_list args) {
    if (!format) {
        s_.clear();
        return;
    }
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    if (n < 0) {
        va_end(again);
        s_.clear();
        return;
    }
    // vsnprintf counts without the terminator but writes one, hence the extra byte that is cut off
    // again below.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, again);
    va_end(again);
    out.resize(static_cast<size_t>(n));
    // s_ is replaced only now, so an argument may point into this string's own text.
    s_ = std::move(out);
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    s_ += more.s_;
}

char* CString::GetBuffer(int min_length) {
    size_t n = static_cast<size_t>(min_length > 0 ? min_length : 0);
    // Grows but does not shrink. The added zero bytes count in GetLength until ReleaseBuffer is
    // called.
    if (s_.size() < n) s_.resize(n);
    return &s_[0];
}

char* CString::GetBufferSetLength(int length) {
    s_.resize(static_cast<size_t>(length > 0 ? length : 0));
    return &s_[0];
}

void CString::ReleaseBuffer(int new_length) {
    // A negative length means measure up to the first zero; a given length can only shorten the
    // text.
    if (new_length < 0)
        s_.resize(std::strlen(s_.c_str()));
    else
        s_.resize(std::min(static_cast<size_t>(new_length), s_.size()));
}

win::BOOL CString::LoadString(win::UINT id) {
    auto text = res::string(AfxGetResourceHandle(), id);
    if (!text) return win::FALSE;
    s_ = *text;
    return win::TRUE;
}

}  // namespace afx
}  // namespace port
