// The menus' entry texts: a blank before each value, "N/A" for an empty
// one, local dates and times, converted names, and the item names each
// menu does not know.
#include <gtest/gtest.h>

#include "tests/tools/main_window/worklist_fixture.h"
#include "tools/main_window/menu_entries.h"

namespace main_window_test {
namespace {

// Builds entry texts from patients and studies that the worklist fixture adds, and compares the
// whole string, leading blank included, along with the return code and the error line.
class MenuEntries : public worklist_fixture {
protected:
    static std::vector<norva_string_class> items(std::initializer_list<const char*> names) {
        std::vector<norva_string_class> out;
        for (const char* n : names) out.emplace_back(n);
        return out;
    }
};

TEST_P(MenuEntries, values_follow_the_list_each_after_a_blank) {
    patient_tree_ref p = add_patient("DOE^JOHN^Q", "ID7", "M", "19600229");
    study_tree_ref s = add_study(p, {"20030105", "093015", "CT", "Head", "ACC1", "R"});
    // The date holds just a year, so it cannot be converted, and the other values are empty; this
    // study feeds the rows for "N/A" and for the failed date.
    study_tree_ref bare = add_study(p, {"2003", "", "", "", "", ""});
    struct row {
        const char* name;
        menu_entry_kind kind;
        std::vector<norva_string_class> items;
        study_tree_class* study;
        const char* expected;
        const char* line;  // an error line the entry writes, or null
    } rows[] = {
        {"values in order", STUDY_MENU_ENTRY, items({"STUDY_DATE", "STUDY_TIME", "MODALITY", "STUDY_DESCRIPTION"}),
         s.get(), " 05/01/2003 09:30:15 CT Head", nullptr},
        {"item names in any case", STUDY_MENU_ENTRY, items({"accession_number", "Patient_Id"}), s.get(),
         " ACC1 ID7", nullptr},
        {"empty values", STUDY_MENU_ENTRY, items({"MODALITY", "STUDY_TIME", "STUDY_DESCRIPTION"}), bare.get(),
         " N/A N/A N/A", nullptr},
        {"a date that does not convert", STUDY_MENU_ENTRY, items({"STUDY_DATE"}), bare.get(), " 2003",
         ": could not convert study date"},
        {"study menu: the raw name converted", STUDY_MENU_ENTRY, items({"PATIENT_NAME"}), s.get(), " DOE,JOHN Q",
         nullptr},
        {"birth date, sex, status letter, numbers", PATIENT_MENU_ENTRY,
         items({"PATIENT_BIRTH_DATE", "PATIENT_SEX", "STATUS", "NUM_CONFLICTS", "SUMMARY_SERIES_REF"}), s.get(),
         " 29/02/1960 M R 0 -1", nullptr},
        {"no items", PATIENT_MENU_ENTRY, {}, s.get(), "", nullptr},
    };
    for (const row& r : rows) {
        rq_log_capture cap;
        // Starts with text, so the row with no items proves that the output is cleared and not
        // left as it was.
        norva_string_class out("kept");
        // A date that does not convert is no failure of the entry: 2003 is shown as stored, an
        // error line is logged and the result is still 0. A full date such as 20030105 becomes
        // 05/01/2003, day first, and the time 093015 becomes 09:30:15.
        EXPECT_EQ(build_menu_entry_text("caller", r.kind, r.items, p.get(), r.study, out), 0) << r.name;
        EXPECT_STREQ(out.text(), r.expected) << r.name;
        if (r.line) EXPECT_TRUE(rq_logged(cap, 'E', (std::string("caller") + r.line).c_str())) << r.name;
    }
    // The patient menu shows the display name, which differs from the study
    // menu's upper-case form only in case.
    norva_string_class display, raw;
    ASSERT_EQ(build_menu_entry_text("caller", PATIENT_MENU_ENTRY, items({"PATIENT_NAME"}), p.get(), s.get(), display),
              0);
    ASSERT_EQ(process_patient_name_for_display(p.get(), raw), 0);
    // The converter gives the name alone; the blank before it comes from the entry builder.
    EXPECT_EQ(std::string(display.text()), std::string(" ") + raw.text());
    EXPECT_EQ(process_patient_name_for_display(nullptr, raw), -1);
}

// One unknown item makes the whole call return -1, even though MODALITY before it is valid. What
// counts as known depends on the menu: SUMMARY_SERIES_REF gives a value in the patient menu but is
// refused in the study menu.
TEST_P(MenuEntries, an_item_the_menu_does_not_know_fails_the_entry_with_its_name) {
    patient_tree_ref p = add_patient("DOE^JANE", "ID8");
    study_tree_ref s = add_study(p, {"20030105", "", "MR", "", "", "F"});
    struct row {
        menu_entry_kind kind;
        const char* item;
        const char* line;
    } rows[] = {
        {STUDY_MENU_ENTRY, "SHOE_SIZE", "caller: invalid study menu item : SHOE_SIZE"},
        {STUDY_MENU_ENTRY, "SUMMARY_SERIES_REF", "caller: invalid study menu item : SUMMARY_SERIES_REF"},
        {PATIENT_MENU_ENTRY, "SHOE_SIZE", "caller: invalid patient menu item : SHOE_SIZE"},
    };
    for (const row& r : rows) {
        rq_log_capture cap;
        norva_string_class out;
        EXPECT_EQ(build_menu_entry_text("caller", r.kind, items({"MODALITY", r.item}), p.get(), s.get(), out), -1)
            << r.item;
        EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << r.item;
    }
}

// Both tests run once against each database, so the expected texts must not depend on which one
// holds the rows.
INSTANTIATE_TEST_SUITE_P(Databases, MenuEntries, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace main_window_test
