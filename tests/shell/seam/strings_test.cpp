// Texts come from the user's language library, else the English one, else
// the site; placeholders are filled; dates and times follow the locale.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/support/log_capture.h"

namespace {

// The site's texts: one for id 9999 in "Testish".
class fake_site : public refusing_site {
public:
    // Answers only id 9999 and names the language it was asked for. A text for any other id must
    // therefore come from a language library.
    int get_message_translation(norva_database_class*, const char* language, int32_t index, char* buffer,
                                int32_t size) override {
        ++asked;
        if (index != 9999) return -1;
        std::snprintf(buffer, static_cast<size_t>(size), "site text in %s", language);
        return 0;
    }
    int asked = 0;
};

class strings_test : public ::testing::Test {
protected:
    // Loading a text can end at the site, so it has to be registered before each test. TearDown
    // takes it back while site_ still exists, and gtest runs that even after a failed ASSERT.
    void SetUp() override { set_shell_site_services(&site_); }
    void TearDown() override { set_shell_site_services(nullptr); }
    fake_site site_;
};

TEST_F(strings_test, texts_by_language_then_english_then_the_site) {
    struct row {
        const char* language;
        uint32_t id;
        int result;
        const char* text;
    } rows[] = {
        {"English", 288, 0, "Information"},
        {"English", 402, 0, "OK"},
        {"Testish", 402, 0, "Okay"},
        {"Testish", 288, 0, "Information"},      // not in Testish: English
        {"French", 402, 0, "OK"},                // no such library: English
        {"French", 9999, 0, "site text in French"},
        {"English", 35, -1, "unchanged"},
    };
    for (const row& r : rows) {
        string_table_class table;
        // The name "French" is accepted although there is no such library. Its absence only shows
        // when a text is loaded and the English one is used instead.
        ASSERT_EQ(table.set_language(r.language), 0);
        norva_string_class out("unchanged");
        // Any result other than 0 is folded into -1, since the table of rows only tells success
        // from failure. On failure the caller's string keeps its text.
        EXPECT_EQ(table.load_string(r.id, out) == 0 ? 0 : -1, r.result) << r.language << " " << r.id;
        EXPECT_STREQ(out.text(), r.text) << r.language << " " << r.id;
    }
}

TEST_F(strings_test, language_names_are_letters_only) {
    rq_log_capture cap;
    string_table_class table;
    // Dots, slashes, spaces and digits are refused, as is an empty name. The last entry has 26
    // letters, one more than the longest accepted name tried at the end.
    for (const char* bad : {"../x", "", "Eng lish", "english2", "/tmp/qm58", "Abcdefghijklmnopqrstuvwxyz"}) {
        EXPECT_EQ(table.set_language(bad), -1) << bad;
    }
    EXPECT_EQ(table.set_language(nullptr), -1);
    // Refused names leave the language in use as it was.
    EXPECT_STREQ(table.language().text(), "English");
    EXPECT_TRUE(rq_logged(cap, 'E', "string_table_class::set_language: refused language name \"../x\""));
    EXPECT_EQ(table.set_language("Abcdefghijklmnopqrstuvwxy"), 0);  // 25 letters
}

TEST_F(strings_test, the_longest_text_fits_and_a_longer_one_is_cut) {
    string_table_class table;
    ASSERT_EQ(table.set_language("Testish"), 0);
    norva_string_class out;
    ASSERT_EQ(table.load_string(7000, out), 0);
    EXPECT_EQ(out.length(), 510u);
    // The '!' at the last index shows that the text of 510 characters arrived whole. The next one
    // is cut to 511 and still reported as a success.
    EXPECT_EQ(out.text()[509], '!');
    ASSERT_EQ(table.load_string(7001, out), 0);
    EXPECT_EQ(out.length(), 511u);
}

TEST_F(strings_test, replace_text_replaces_every_occurrence_once) {
    struct row {
        const char* text;
        const char* placeholder;
        const char* value;
        bool replaced;
        const char* result;
    } rows[] = {
        {"Closing of association with host '<%1>' failed.", "<%1>", "ARCHIVE", true,
         "Closing of association with host 'ARCHIVE' failed."},
        {"<%arg1> and <%arg1>", "<%arg1>", "x", true, "x and x"},
        {"<%1><%1>", "<%1>", "<%1>", true, "<%1><%1>"},      // a value holding its placeholder
        {"<%1>", "<%1>", "a<%1>b", true, "a<%1>b"},
        {"<%10> <%1>", "<%1>", "one", true, "<%10> one"},
        {"no placeholder", "<%1>", "x", false, "no placeholder"},
        {"<%1>", "<%1>", "", true, ""},
        {"text", "", "x", false, "text"},
    };
    for (const row& r : rows) {
        norva_string_class text(r.text);
        // The search goes on behind the inserted value, so a value that holds its own placeholder
        // is not replaced again. The closing bracket belongs to the placeholder, which keeps
        // "<%1>" from matching inside "<%10>".
        EXPECT_EQ(string_table_class::replace_text(text, r.placeholder, r.value), r.replaced) << r.text;
        EXPECT_STREQ(text.text(), r.result) << r.text;
    }
    norva_string_class numbered("A <%2>-specific error occurred.");
    // This overload takes the number and looks for "<%2>" itself.
    EXPECT_TRUE(string_table_class::replace_text(numbered, 2, "DICOM"));
    EXPECT_STREQ(numbered.text(), "A DICOM-specific error occurred.");
}

TEST_F(strings_test, dates_and_times_in_the_locale_or_empty) {
    // A fixed pattern makes the result independent of the machine's locale. Single letters give 5
    // and 3 without a leading zero, doubled ones give 05 and 03, and yy gives 24.
    set_date_pattern_source([]() -> std::string { return "d.M.yy / dd-MM-yyyy"; });
    char out[32] = "x";
    EXPECT_EQ(convert_to_current_local_date_format("20240305", out, sizeof out), 0);
    EXPECT_STREQ(out, "5.3.24 / 05-03-2024");
    struct row {
        const char* date;
        int size;
    } bad[] = {{"20240230", 32}, {"20230229", 32}, {"2024035", 32}, {"2024a305", 32}, {"", 32}, {nullptr, 32},
               {"20240305", 5}, {"20241301", 32}, {"00000101", 32}};
    for (const row& r : bad) {
        // Filled anew each time, so an empty buffer afterwards proves that the failing call
        // emptied it.
        std::strcpy(out, "x");
        EXPECT_EQ(convert_to_current_local_date_format(r.date, out, r.size), -1) << (r.date ? r.date : "null");
        EXPECT_STREQ(out, "");
    }
    // 2024 is a leap year, so 29 February is valid here while the same day of 2023 is refused
    // above.
    EXPECT_EQ(convert_to_current_local_date_format("20240229", out, sizeof out), 0);
    set_date_pattern_source(nullptr);
    // The fraction of a second is accepted and dropped.
    EXPECT_EQ(convert_to_current_local_time_format("134501.25", out, sizeof out), 0);
    EXPECT_STREQ(out, "13:45:01");
    // Six digits are required, and only a fraction may follow them: "134501x" fails where
    // "134501.25" passed.
    for (const char* t : {"246000", "1345", "13450x", "134501x"}) {
        EXPECT_EQ(convert_to_current_local_time_format(t, out, sizeof out), -1) << t;
        EXPECT_STREQ(out, "");
    }
}

}  // namespace
