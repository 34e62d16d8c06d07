// CString: the class library's text, a thin std::string over UTF-8. Lengths
// and positions are in bytes; MakeUpper, MakeLower and CompareNoCase fold
// ASCII letters only. A CString is not passed through "..." itself: Format
// takes GetString().
#pragma once
#include <cstdarg>
#include <string>

#include "port/core/win_types.h"

namespace port {
namespace afx {

using LPCTSTR = const char*;
using LPTSTR = char*;
using TCHAR = char;

class CString {
public:
    CString() = default;
    CString(const char* text) : s_(text ? text : "") {}
    CString(const char* text, int length) : s_(text ? std::string(text, static_cast<size_t>(length > 0 ? length : 0)) : std::string()) {}
    CString(char ch, int repeat = 1) : s_(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
    CString(std::string text) : s_(std::move(text)) {}

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // 0 outside the text.
    char GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[static_cast<size_t>(i)] : '\0'; }
    void SetAt(int i, char ch) {
        if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
    }
    char operator[](int i) const { return GetAt(i); }
    operator const char*() const { return s_.c_str(); }
    const char* GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    CString& operator=(const char* text) {
        s_ = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& other) {
        s_ += other.s_;
        return *this;
    }
    CString& operator+=(const char* text) {
        if (text) s_ += text;
        return *this;
    }
    CString& operator+=(char ch) {
        s_ += ch;
        return *this;
    }
    void Append(const char* text) { *this += text; }
    void AppendChar(char ch) { s_ += ch; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }

    int Compare(const char* other) const { return s_.compare(other ? other : ""); }
    int CompareNoCase(const char* other) const;
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
    friend bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
    friend bool operator!=(const char* a, const CString& b) { return b.Compare(a) != 0; }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
    friend bool operator>(const CString& a, const CString& b) { return a.s_ > b.s_; }
    friend bool operator<=(const CString& a, const CString& b) { return a.s_ <= b.s_; }
    friend bool operator>=(const CString& a, const CString& b) { return a.s_ >= b.s_; }

    // Counts beyond the text are cut to it.
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // -1 when not found.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* chars) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& Trim(const char* chars);
    CString& TrimLeft();
    CString& TrimLeft(const char* chars);
    CString& TrimRight();
    CString& TrimRight(const char* chars);
    // How many were replaced or removed.
    int Replace(const char* old_text, const char* new_text);
    int Replace(char old_ch, char new_ch);
    int Remove(char ch);
    // The new length.
    int Insert(int at, const char* text);
    int Delete(int at, int count = 1);
    // The next token after start (start moves on; -1 and an empty result at
    // the end).
    CString Tokenize(const char* separators, int& start) const;

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Room for at least min_length bytes and a terminator; ReleaseBuffer
    // takes the length up to the first terminator (or new_length).
    char* GetBuffer(int min_length);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int new_length = -1);

    // The string of the resource module (AfxGetResourceHandle); FALSE and
    // unchanged when it has none.
    win::BOOL LoadString(win::UINT id);

private:
    std::string s_;
};

}  // namespace afx
}  // namespace port
