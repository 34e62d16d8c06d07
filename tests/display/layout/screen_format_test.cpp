// The screen format table on both databases: the rows of this station type,
// monitor strings well and badly formed, the limit of 200 formats, the
// layout of one screen, descriptions, names and extended layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/layout/layout_shell.h"
#include "display/layout/screen_format.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Puts the station type and the text loader back.
struct shell_guard {
    // As a fixture member this runs when the fixture is destroyed, so it also restores the
    // settings after an ASSERT has left a test body early. Both settings outlive a single test,
    // and a changed station type would make the next test read no rows.
    ~shell_guard() {
        set_display_station_type("RQ7410");
        set_display_string_loader(nullptr);
    }
};

// Fails for whatever id is asked and leaves the string alone, which forces the built-in
// description texts.
int no_strings(uint32_t, norva_string_class&) { return -1; }

// Starts each test with an empty format table, so the counts and indexes a test expects come from
// its own add calls alone.
class ScreenFormatTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it has to be
        // checked here before any SQL is run.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(run_sql("delete from norva_display_special_format"), 0);
    }
    // A row; null texts are NULL, monitors not given are NULL.
    void add(int index, std::vector<const char*> monitors, const char* station = "RQ7410") {
        // The insert names no columns, so it needs the full row: station, index and four pairs of
        // monitor text and dockable text. {"1:1:1:1:1:1:N", ""} is padded with six NULLs.
        monitors.resize(8, nullptr);
        std::string sql = "insert into norva_display_special_format values (" + rq_sql_literal(station) + ", " +
                          std::to_string(index);
        for (const char* m : monitors) sql += ", " + rq_sql_literal(m);
        ASSERT_EQ(run_sql(sql + ")"), 0) << sql;
    }
    // Walks the list for an index and returns a borrowed pointer, valid only while the table holds
    // the entry. Null is how tests see that a row was dropped.
    screen_format_entry* entry(screen_format_class& t, int index) {
        norva_iterator_class it(t.formats);
        while (it.next()) {
            auto* e = norva_ref_list_element<screen_format_entry>(it.node());
            if (e->format_index == index) return e;
        }
        return nullptr;
    }
    shell_guard shell_;
};

// Two rows belong to the default station type and one each to two others, so a read without the
// station filter would count four formats.
TEST_P(ScreenFormatTest, OnlyTheRowsOfThisStationTypeAreRead) {
    add(1, {"1:1:1:1:1:1:N", ""});
    add(2, {"1:2:1:1:1:1:N", "", "1:1:1:1:1:1:N", ""});
    add(3, {"2:2:1:1:1:1:N", ""}, "PW8147");
    add(4, {"3:3:1:1:1:1:N", ""}, "X'Y");
    screen_format_class t;
    rq_log_capture log;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    EXPECT_EQ(t.format_count, 2);
    EXPECT_TRUE(log.contains("screen_format_class::read_all_screen_formats_from_database: about to execute statement: "
                             "select screen_format_index, screen_format_info_0, dockable_info_0, "));
    ASSERT_NE(entry(t, 2), nullptr);
    EXPECT_EQ(entry(t, 2)->monitor_count, 2);
    // Each monitor adds its text, a slash, its dockable text and another slash. Empty dockable
    // texts therefore leave two slashes in a row.
    EXPECT_STREQ(entry(t, 2)->format_name.text(), "1:2:1:1:1:1:N//1:1:1:1:1:1:N//");
    EXPECT_EQ(entry(t, 3), nullptr);

    // The type is a bound value: another type, apostrophe and all, reads its own rows.
    for (const char* type : {"PW8147", "X'Y"}) {
        // The type is set before the new table reads, because it is the read that uses it.
        set_display_station_type(type);
        screen_format_class other;
        ASSERT_EQ(other.read_all_screen_formats_from_database(&db_), 0);
        EXPECT_EQ(other.format_count, 1) << type;
    }
    // Without a database the table is emptied and nothing is read.
    EXPECT_EQ(t.read_all_screen_formats_from_database(nullptr), -1);
    // t still held two formats from its first read, so zero shows that the failing call emptied
    // it.
    EXPECT_EQ(t.format_count, 0);
    EXPECT_TRUE(log.contains("screen_format_class::read_all_screen_formats_from_database: no database"));
}

TEST_P(ScreenFormatTest, MalformedMonitorStringsDropTheMonitorWithTheirLine) {
    // A null line means that no log line is checked for the case; level is the letter the line
    // must be logged with.
    struct monitor_case {
        const char* info;
        bool kept;
        int32_t kind;
        char level;
        const char* line;
    };
    // A monitor text is six counts, rows before columns for study, series and image, and then a
    // kind letter. The first seven cases each stop one field later. A missing study count is
    // logged at D and later faults at E. Text that is no number, as in "a", fails as a count below
    // 1, while an unknown letter such as X leaves the kind normal.
    const monitor_case cases[] = {
        {"", false, 0, 'D', "(study row) : "},
        {"1", false, 0, 'D', "(study column) : 1"},
        {"1:1", false, 0, 'E', "(series rows) : 1:1"},
        {"1:1:1", false, 0, 'E', "(series columns) : 1:1:1"},
        {"1:1:1:1", false, 0, 'E', "(image rows) : 1:1:1:1"},
        {"1:1:1:1:1", false, 0, 'E', "(image columns) : 1:1:1:1:1"},
        {"1:1:1:1:1:1", false, 0, 'E', "(special format) : 1:1:1:1:1:1"},
        {"1:0:1:1:1:1:N", false, 0, 'E', "(count below 1) : 1:0:1:1:1:1:N"},
        {"1:1:1:1:1:-2:N", false, 0, 'E', "(count below 1) : 1:1:1:1:1:-2:N"},
        {"a:1:1:1:1:1:N", false, 0, 'E', "(count below 1) : a:1:1:1:1:1:N"},
        {"1:1:1:1:1:1:X", true, SCREEN_FORMAT_KIND_NORMAL, 0, nullptr},
        {"1:1:1:1:1:1:P", true, SCREEN_FORMAT_KIND_PIXEL, 0, nullptr},
        {"1:1:1:1:1:1:True", true, SCREEN_FORMAT_KIND_TRUE, 0, nullptr},
        {"1:1:1:1:1:1:F", true, SCREEN_FORMAT_KIND_F, 0, nullptr},
        {"::1::2:1:1:1:1:N", true, SCREEN_FORMAT_KIND_NORMAL, 0, nullptr},
        {"+2x:1:1:1:1:1:N", true, SCREEN_FORMAT_KIND_NORMAL, 0, nullptr},
    };
    int index = 0;
    // Rows are numbered from 1 in case order, so the second loop can find each case again by
    // counting.
    for (const monitor_case& c : cases) add(++index, {c.info, "ST0-0"});
    screen_format_class t;
    rq_log_capture log;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    index = 0;
    for (const monitor_case& c : cases) {
        ++index;
        screen_format_entry* e = entry(t, index);
        EXPECT_EQ(e != nullptr, c.kept) << c.info;
        if (e) EXPECT_EQ(e->special_kind, c.kind) << c.info;
        if (c.line) {
            const std::string prefix = "screen_format_class::read_all_screen_formats_from_database: screen format: " +
                                       std::to_string(index) + ", screen_format_info string not properly formed ";
            EXPECT_TRUE(rq_logged(log, c.level, prefix + c.line)) << c.info;
        }
    }
    // Empty fields are skipped: "::1::2:1:1:1:1:N" splits into 1, 2, 1, 1, 1, 1 and N, which makes
    // 2 the study columns.
    EXPECT_EQ(entry(t, 15)->study_columns[0], 2);
    // The number is read up to the first character that doesn't belong to it, so "+2x" counts as
    // 2.
    EXPECT_EQ(entry(t, 16)->study_rows[0], 2);
    // The name keeps the stored text, unknown letter X included, although the kind was read as
    // normal.
    EXPECT_STREQ(entry(t, 11)->format_name.text(), "1:1:1:1:1:1:X/ST0-0/");
}

// Empty texts and NULLs both mean an unused monitor. A row with nothing else is left out, and the
// read still succeeds.
TEST_P(ScreenFormatTest, ARowWithoutAWellFormedMonitorIsNotAdded) {
    add(1, {"", "", "", "", "", "", "", ""});
    add(2, {});
    screen_format_class t;
    rq_log_capture log;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    EXPECT_EQ(t.format_count, 0);
    // The first character of a captured line is its level, so this allows debug lines but no
    // errors.
    for (const std::string& line : log.lines()) EXPECT_NE(line[0], 'E') << line;
}

TEST_P(ScreenFormatTest, TheLastWellFormedMonitorDecidesTheKindAndMonitorsFillTheirSlotsInOrder) {
    add(1, {"1:1:1:1:1:1:P", "", "1:1:1:1:1:1:T", ""});
    add(2, {"1:1:1:1:1:1:P", "", "1:1:1:1:1:1:Q", ""});
    // A malformed first monitor leaves the next one the first slot.
    add(3, {"1:2", "ST0-0", "1:2:1:1:2:2:N", "ST0-1"});
    screen_format_class t;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    // Row 1 goes from P to T and ends as true size. In row 2 the unknown Q changes nothing, so the
    // P of the first monitor stands.
    EXPECT_EQ(entry(t, 1)->special_kind, SCREEN_FORMAT_KIND_TRUE);
    EXPECT_EQ(entry(t, 2)->special_kind, SCREEN_FORMAT_KIND_PIXEL);
    screen_format_entry* e = entry(t, 3);
    ASSERT_NE(e, nullptr);
    // The dropped monitor "1:2" takes its dockable text ST0-0 with it. Slot 0 gets the second pair
    // whole, and the name is built from that pair only.
    EXPECT_EQ(e->monitor_count, 1);
    EXPECT_EQ(e->study_columns[0], 2);
    EXPECT_EQ(e->image_rows[0], 2);
    EXPECT_STREQ(e->dockable_info[0].text(), "ST0-1");
    EXPECT_STREQ(e->format_name.text(), "1:2:1:1:2:2:N/ST0-1/");
}

// The 201st row is logged as an error but doesn't fail the read, so callers get the first 200
// formats and a return of 0.
TEST_P(ScreenFormatTest, TwoHundredFormatsAreTheMost) {
    for (int i = 1; i <= 201; ++i) add(i, {"1:1:1:1:1:1:N", ""});
    screen_format_class t;
    rq_log_capture log;
    EXPECT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    EXPECT_EQ(t.format_count, 200);
    // format_count and the list are separate and have to agree at the limit too.
    EXPECT_EQ(t.formats.count(), 200);
    EXPECT_TRUE(rq_logged(log, 'E', "Maximum number of screen_formats reached"));
}

// Both failures return -1; only the log line tells a failed statement from a missing database.
TEST_P(ScreenFormatTest, AMissingTableIsAFailedRead) {
    ASSERT_EQ(run_sql("drop table norva_display_special_format"), 0);
    screen_format_class t;
    rq_log_capture log;
    EXPECT_EQ(t.read_all_screen_formats_from_database(&db_), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_all_screen_formats_from_database: could not execute statement"));
    // A station without a database (a controller made before one is set).
    EXPECT_EQ(t.read_all_screen_formats_from_database(nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_all_screen_formats_from_database: no database"));
}

TEST_P(ScreenFormatTest, TheLayoutOfOneScreen) {
    // Monitor 0 has 1x2 studies, 2x2 series and 1x3 images, with two areas separated by a
    // semicolon. Monitor 1 has 2x1 studies.
    add(5, {"1:2:2:2:1:3:N", "ST0-1;ST0-0:SE1-1", "2:1:1:1:1:1:N", "ST"});
    screen_format_class t;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    int32_t monitors = -1;
    norva_ref_ptr<screen_format_record_class> r;
    ASSERT_EQ(t.parse_screen_format_info(0, 5, monitors, r), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(monitors, 2);
    EXPECT_EQ(r->format_index, 5);
    // The call takes no size, and the record comes back as 512 by 512. The slots are rows times
    // columns: 1x2 is 2, 2x2 is 4 and 1x3 is 3.
    EXPECT_EQ(r->width, 512);
    EXPECT_EQ(r->height, 512);
    EXPECT_EQ(r->study_slots, 2);
    EXPECT_EQ(r->series_slots, 4);
    EXPECT_EQ(r->image_slots, 3);
    EXPECT_EQ(r->extended, 0);
    EXPECT_EQ(r->layout_areas.count(), 2);
    // ST0-1 covers the study at row 0, column 1. ST0-0:SE1-1 covers only the series at row 1,
    // column 1 of the study at 0,0.
    EXPECT_EQ(r->is_study_in_layout_area({0, 1}), 1);
    EXPECT_EQ(r->is_series_in_layout_area({0, 0}, {1, 1}), 1);

    ASSERT_EQ(t.parse_screen_format_info(1, 5, monitors, r), 0);
    EXPECT_EQ(r->study_rows, 2);
    EXPECT_EQ(r->layout_areas.count(), 0);  // two characters name no area

    // A screen beyond the format's monitors empties the record; an unknown
    // index leaves both outputs alone.
    norva_ref_ptr<screen_format_record_class> kept = r;
    // A return of 0 doesn't promise a record, so a caller has to test the pointer as well.
    EXPECT_EQ(t.parse_screen_format_info(2, 5, monitors, r), 0);
    EXPECT_FALSE(r);
    // One reference is left, the one in kept: the call released r, and the table holds none to a
    // record it has parsed.
    EXPECT_EQ(kept->ref_count(), 1);
    r = kept;
    monitors = 9;
    EXPECT_EQ(t.parse_screen_format_info(0, 77, monitors, r), -1);
    EXPECT_EQ(r.get(), kept.get());
    EXPECT_EQ(monitors, 9);

    EXPECT_EQ(t.is_multiple_study_format(5), 1);
    // An unknown index answers 0, the same as a format with a single study, and not -1.
    EXPECT_EQ(t.is_multiple_study_format(77), 0);
}

TEST_P(ScreenFormatTest, DescriptionsNameTheGridsThatAreNotOneByOne) {
    add(1, {"1:2:2:2:1:1:N", ""});
    add(2, {"1:1:1:1:1:1:N", ""});
    add(3, {"1:1:1:1:2:2:P", ""});
    add(4, {"1:1:1:1:1:1:T", ""});
    add(5, {"2:1:1:1:1:3:N", ""});
    screen_format_class t;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    // Study and series grids are named only when they are not 1x1, each followed by a space. The
    // image grid is named when it is not 1x1 or when nothing else was, which gives "Image:1x1" for
    // format 2. The kind text comes last.
    const std::pair<int, const char*> cases[] = {
        {1, "Study:1x2 Series:2x2 "}, {2, "Image:1x1"}, {3, "Image:2x2 1:1 pixel"},
        {4, "Image:1x1 True size"},    {5, "Study:2x1 Image:1x3"},
    };
    for (const auto& c : cases) {
        norva_string_class text;
        ASSERT_EQ(t.get_screen_format_description(0, c.first, text), 0);
        EXPECT_STREQ(text.text(), c.second);
    }

    // The built-in texts start with an asterisk, so the result shows which source was used. A
    // failed load is logged but doesn't fail the description.
    set_display_string_loader(no_strings);
    rq_log_capture log;
    norva_string_class text;
    ASSERT_EQ(t.get_screen_format_description(0, 1, text), 0);
    EXPECT_STREQ(text.text(), "*Study:1x2 *Series:2x2 ");
    ASSERT_EQ(t.get_screen_format_description(0, 4, text), 0);
    EXPECT_STREQ(text.text(), "*Image:1x1 *True Size");
    EXPECT_TRUE(rq_logged(log, 'E', "get_screen_format_description: unable to load Language resource string"));

    EXPECT_EQ(t.get_screen_format_description(0, 9, text), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_screen_format_description: could not get screen format info from index"));
    // Format 1 has no second monitor. That is a failure here, whereas parse_screen_format_info
    // returns 0 with an empty record.
    EXPECT_EQ(t.get_screen_format_description(1, 1, text), -1);
}

TEST_P(ScreenFormatTest, NamesFindTheirFormatWithoutTheTrailingSlashes) {
    add(7, {"1:1:1:1:1:1:N", ""});
    add(8, {"1:1:1:1:1:1:N", ""});
    add(9, {"1:1:2:2:1:1:N", "ST0-0:SE1-1"});
    screen_format_class t;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    norva_string_class name;
    ASSERT_EQ(t.get_format_name(7, name), 0);
    EXPECT_STREQ(name.text(), "1:1:1:1:1:1:N//");
    EXPECT_EQ(t.get_format_name(70, name), -1);
    // A match needs the whole stored name without its trailing slashes. "1:1:1:1:1:1:N/ST0-0/"
    // still finds 7 although no row has that dockable text, but the shorter "1:1:1:1:1:1:" finds
    // nothing. Formats 7 and 8 have the same name, and 7 is the answer.
    const std::pair<const char*, int> cases[] = {
        {"1:1:1:1:1:1:N", 7},          {"1:1:1:1:1:1:N//", 7},
        {"1:1:1:1:1:1:N/ST0-0/", 7},   {"1:1:2:2:1:1:N/ST0-0:SE1-1/", 9},
        {"1:1:2:2:1:1:N/ST0-0:SE1-1", 9}, {"1:1:1:1:1:1:P", -1},
        {"1:1:1:1:1:1:", -1},          {"", -1},
    };
    for (const auto& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(t.get_format_index_from_name(c.first, index), c.second < 0 ? -1 : 0) << c.first;
        if (c.second >= 0) EXPECT_EQ(index, c.second) << c.first;
    }
}

TEST_P(ScreenFormatTest, TheListTakesAReferenceToEveryEntry) {
    add(1, {"1:1:1:1:1:1:N", ""});
    add(2, {"1:2:1:1:1:1:N", ""});
    screen_format_class t;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    norva_list_class list;
    rq_log_capture log;
    ASSERT_EQ(t.get_screen_format_list(list), 0);
    EXPECT_EQ(list.count(), 2);
    // One reference belongs to the table and one to the list.
    EXPECT_EQ(norva_ref_list_element<screen_format_entry>(list.first())->ref_count(), 2);
    EXPECT_TRUE(log.contains("get_screen_format_list: number of items on return screen_format_list is 2"));
    // A list that already has elements is refused, so a second call can't add the same entries
    // twice.
    EXPECT_EQ(t.get_screen_format_list(list), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_screen_format_list: requested list was not empty"));
    // Gives back the references the list took; the table keeps its own.
    norva_ref_list_clear<screen_format_entry>(list);
}

TEST_P(ScreenFormatTest, ExtendedLayoutsAreKeptAndReusedWhenTheyMatch) {
    add(3, {"1:1:2:2:1:1:P", "ST0-0"});
    screen_format_class t;
    ASSERT_EQ(t.read_all_screen_formats_from_database(&db_), 0);
    int32_t monitors = 0;
    norva_ref_ptr<screen_format_record_class> base, extended, again, other;
    ASSERT_EQ(t.parse_screen_format_info(0, 3, monitors, base), 0);
    // Set on the base record only, to show below that the mode is carried over to the extended
    // one.
    base->study_mode = 1;
    ASSERT_EQ(t.get_extended_screen_format_record(extended, 90, 300, 200, base.get()), 0);
    ASSERT_TRUE(extended);
    EXPECT_NE(extended.get(), base.get());
    EXPECT_EQ(extended->extended, 1);
    // Index and size come from the arguments, while grid, kind and study mode come from the base
    // record. The layout area ST0-0 is not taken over.
    EXPECT_EQ(extended->format_index, 90);
    EXPECT_EQ(extended->width, 300);
    EXPECT_EQ(extended->height, 200);
    EXPECT_EQ(extended->series_slots, 4);
    EXPECT_EQ(extended->special_kind, SCREEN_FORMAT_KIND_PIXEL);
    EXPECT_EQ(extended->study_mode, 1);
    EXPECT_EQ(extended->has_layout_areas(), 0);
    EXPECT_EQ(t.extended_records.count(), 1);

    // The same index and size return the record kept earlier, even with that record itself as the
    // source. One pixel more in width makes a second one.
    ASSERT_EQ(t.get_extended_screen_format_record(again, 90, 300, 200, extended.get()), 0);
    EXPECT_EQ(again.get(), extended.get());
    ASSERT_EQ(t.get_extended_screen_format_record(other, 90, 301, 200, extended.get()), 0);
    EXPECT_NE(other.get(), extended.get());
    EXPECT_EQ(t.extended_records.count(), 2);
    EXPECT_EQ(t.get_extended_screen_format_record(other, 90, 1, 1, nullptr), -1);
}

// Runs each case once per database, so the SQL in the tests has to be valid in both dialects.
INSTANTIATE_TEST_SUITE_P(Databases, ScreenFormatTest, ::testing::Values("sqlite", "pg"));

}  // namespace
