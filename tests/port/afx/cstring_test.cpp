// CString's cutting, searching and editing at the edges of the text.
#include <gtest/gtest.h>

#include "port/afx/cstring.h"

namespace afx_test {
namespace {

using port::afx::CString;

TEST(cstring, parts_and_searches_stay_inside_the_text) {
    const CString s("Image Series Study");
    EXPECT_EQ(s.Left(5), "Image");
    EXPECT_EQ(s.Left(99), s);
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(5), "Study");
    EXPECT_EQ(s.Right(99), s);
    EXPECT_EQ(s.Mid(6, 6), "Series");
    EXPECT_EQ(s.Mid(13, 99), "Study");
    EXPECT_EQ(s.Mid(99), "");
    // A start before the text moves to 0 and the count stays 5; shortening the count by the three
    // missing places would leave only "Im".
    EXPECT_EQ(s.Mid(-3, 5), "Image");
    EXPECT_EQ(s.Find('S'), 6);
    EXPECT_EQ(s.Find('S', 7), 13);
    EXPECT_EQ(s.Find("Study"), 13);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find('S', 99), -1);
    EXPECT_EQ(s.ReverseFind('e'), 10);
    EXPECT_EQ(s.FindOneOf("yz"), 17);
    EXPECT_EQ(s.GetAt(99), '\0');
    EXPECT_EQ(s.CompareNoCase("IMAGE SERIES STUDY"), 0);
    EXPECT_LT(s.CompareNoCase("image series studz"), 0);
}

TEST(cstring, edits_report_what_they_did) {
    CString s("  a-b-a  ");
    EXPECT_EQ(s.Trim(), "a-b-a");
    // The search goes on behind each replacement; looking again at the inserted "aa" would find
    // "a" without end.
    EXPECT_EQ(s.Replace("a", "aa"), 2);
    EXPECT_EQ(s, "aa-b-aa");
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Remove('-'), 2);
    EXPECT_EQ(s, "aabaa");
    EXPECT_EQ(s.Insert(99, "!"), 6);
    EXPECT_EQ(s.Delete(0, 2), 4);
    EXPECT_EQ(s, "baa!");
    EXPECT_EQ(s.MakeUpper(), "BAA!");
    s.Format("%s=%d", "id", 42);
    s.AppendFormat(" (%.1f)", 1.5);
    EXPECT_EQ(s, "id=42 (1.5)");

    // The length is passed because the text holds a zero byte: 2 + 1 + 7 = 10, where a plain C
    // string would stop after "id".
    CString tokens("id\0aetitle", 10);
    EXPECT_EQ(tokens.GetLength(), 10);
    int at = 0;
    CString words("one, two,,three");
    std::vector<std::string> got;
    // Tokenize moves at behind each token and sets it to -1 once none is left. Either character of
    // ", " separates, and a run of them is one gap, so ",," gives no empty token.
    for (CString t = words.Tokenize(", ", at); at != -1; t = words.Tokenize(", ", at)) got.push_back(t.str());
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));

    CString buffer;
    char* p = buffer.GetBuffer(16);
    std::snprintf(p, 16, "%s", "window text");
    buffer.ReleaseBuffer();
    EXPECT_EQ(buffer, "window text");
    EXPECT_EQ(buffer.GetLength(), 11);
}

}  // namespace
}  // namespace afx_test
