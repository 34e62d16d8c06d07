// Study locations per AE and volume type, the detail counts per object kind
// and storage class, and markup rows, on both databases; the extension
// library records "EventStudyLocationUpdated".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/dare_markup.h"
#include "archive/dare_status.h"
#include "archive/dare_study_location.h"
#include "archive/qdz_attribute.h"
#include "platform/qeb_dialect.h"
#include "tests/archive/archive_fixture.h"
#include "tests/archive/archive_rows.h"
#include "tests/archive/extension_env.h"

namespace {

// Each test seeds rows through the rows member, runs a counter on db_, and then compares the
// stored rows as text. The extension's own log tells how often a write was announced. The test
// parameter picks the database, so each body runs once on sqlite and once on pg.
class DareStudyLocationTest : public rq_extension_db_test {
protected:
    // A fatal failure or skip in the base SetUp only returns from that function, so both are
    // tested here before db_ is used. The attribute list is loaded before a counter runs, and
    // ext_text is registered for the event that events() counts.
    void SetUp() override {
        rq_extension_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qdz_initialize_attribute_list(&db_), 0);
        add("EventStudyLocationUpdated", DLL_NAME, "ext_text", "T", "T");
    }

    // A new counter for each call keeps state held in the object from reaching the next count.
    // What a second call finds unchanged must therefore come from the database.
    int count(int study_ref, int ae_ref) {
        dare_study_location_class counter(&db_);
        return counter.count(study_ref, ae_ref);
    }
    // Takes no AE: the detail row belongs to the study as a whole, across its AEs.
    int detail(int study_ref) {
        dare_study_location_detail_class counter(&db_);
        return counter.count(study_ref);
    }
    // "ae|type|num_objects|protected" per row.
    std::string locations(int study_ref) {
        // Sorting by AE and then type makes the text the same on both databases, so a test can
        // compare all rows at once. A study without rows gives an empty string.
        return outside_query("select ae_ref, volume_type, num_objects, protected from dare_study_location where "
                             "study_ref = " + std::to_string(study_ref) + " order by ae_ref, volume_type");
    }
    std::string is_cached(int study_ref) {
        return outside_query("select is_cached from dare_study where study_ref = " + std::to_string(study_ref));
    }
    // Calls of the extension for the uid.
    size_t events(const std::string& uid) {
        size_t n = 0;
        // rfind with position 0 is a prefix test, and its bool result adds 0 or 1. The space after
        // the uid keeps 1.2.10 from also matching lines for 1.2.100.
        for (const std::string& line : env_->lines()) n += line.rfind("begin ext_text " + uid + " ", 0) == 0;
        return n;
    }
    // Changes dare_site and then clears the domain local cache, so that a later count in the same
    // test works with the new settings and not with ones kept from before. The assignments go into
    // the statement as they are, so text values need their own quotes.
    void site(const std::string& assignments) {
        rows.sql("update dare_site set " + assignments);
        qeb_clear_domain_local_cache();
    }
    // The total, cache, nearline, offline and PACS counts of FULL_SINGLE
    // objects, then the carriers.
    std::string detail_row(int study_ref) {
        // Carriers that are not set print as nothing. "1|1|0|0|0|||" is therefore five counts
        // followed by three empty carriers.
        return outside_query("select num_fssf_images, num_fssf_cache_images, num_fssf_nearline_images, "
                             "num_fssf_offline_images, num_fssf_pacs_images, nearline_carrier_id, offline_carrier_id, "
                             "pacs_carrier_id from dare_sl_detail where study_ref = " + std::to_string(study_ref));
    }

    // The helper sends its statements through run_sql of the running fixture. The lambda holds
    // this, so the helper must not outlive the fixture, which being a member ensures.
    rq_archive_rows rows{[this](const std::string& text) { return run_sql(text); }};
};

// Follows one row through its life: one visible copy of object 1001 on AE 5 gives a count of 1 and
// marks the study cached, an unchanged recount is silent, and hiding the copy takes the row and
// the mark away. Insert and removal each run the extension once, hence 1 and then 2 events.
TEST_P(DareStudyLocationTest, a_first_image_inserts_its_row_and_the_last_hidden_copy_removes_it) {
    rows.study(100, "1.2.100", "F");
    rows.object(1001, 100);
    rows.volume(1, 5, "C");
    rows.location(1, 1001, 1);
    ASSERT_EQ(count(100, 5), 0);
    EXPECT_EQ(locations(100), "5|C|1|F\n");
    EXPECT_EQ(is_cached(100), "T\n");
    EXPECT_EQ(events("1.2.100"), 1u);

    // Nothing changed: nothing is written and the extension is not run.
    ASSERT_EQ(count(100, 5), 0);
    EXPECT_EQ(events("1.2.100"), 1u);

    rows.hide(1);
    ASSERT_EQ(count(100, 5), 0);
    EXPECT_EQ(locations(100), "");
    EXPECT_EQ(is_cached(100), "F\n");
    EXPECT_EQ(events("1.2.100"), 2u);
}

// AE 5 has a seeded row but no objects, so its row goes. The row of AE 6 has no objects behind it
// either, yet it keeps its 4, because a count touches just the AE it is given. That remaining C
// row is what holds is_cached at T.
TEST_P(DareStudyLocationTest, another_aes_cache_row_keeps_the_study_cached) {
    rows.study(101, "1.2.101", "T");
    rows.study_location(101, 6, 4, "C");
    rows.study_location(101, 5, 1, "C");
    ASSERT_EQ(count(101, 5), 0);
    EXPECT_EQ(locations(101), "6|C|4|F\n");
    EXPECT_EQ(is_cached(101), "T\n");
    EXPECT_EQ(events("1.2.101"), 1u);
}

// Counts follow the locations: one object with two visible copies of one
// volume type counts once, hidden copies and other AEs count nowhere.
TEST_P(DareStudyLocationTest, each_volume_type_counts_its_visible_objects_once) {
    rows.study(102, "1.2.102", "F");
    for (int o : {1, 2, 3}) rows.object(1020 + o, 102);
    rows.volume(1, 5, "C");
    rows.volume(2, 5, "C");
    rows.volume(3, 5, "A");
    rows.volume(4, 6, "C");
    // For AE 5, object 1021 lies on volumes 1 and 2, both type C, and counts once; 1022 on volume
    // 1 makes C 2. The copy of 1023 on volume 1 is hidden, its copy on volume 3 makes A 1, and the
    // one on volume 4 belongs to AE 6 and is left out.
    rows.location(1, 1021, 1);
    rows.location(2, 1021, 2);
    rows.location(3, 1022, 1);
    rows.location(4, 1023, 1, "F");
    rows.location(5, 1023, 3);
    rows.location(6, 1023, 4);
    // An existing row is updated to the count.
    rows.study_location(102, 5, 9, "C", "T");
    ASSERT_EQ(count(102, 5), 0);
    EXPECT_EQ(locations(102), "5|A|1|F\n5|C|2|T\n");
    EXPECT_EQ(outside_query("select count(*) from dare_study_location where date_time_modified = 1"), "0\n");
    // The new A row and the changed C row are written by the same count, and together they run the
    // extension once, not once per row.
    EXPECT_EQ(events("1.2.102"), 1u);
}

// The studies here have no objects, so a recount finds nothing for the seeded row of 3. A row that
// stays keeps its 3 and raises no event; a row that goes raises one. The A and C cases run with
// ts_mode T to show that the mode protects P rows and not those types.
TEST_P(DareStudyLocationTest, e_rows_stay_and_p_rows_stay_only_in_ts_mode) {
    struct {
        const char* type;
        const char* ts_mode;
        bool stays;
    } cases[] = {
        {"E", "F", true}, {"E", "T", true}, {"P", "F", false}, {"P", "T", true}, {"A", "T", false}, {"C", "T", false},
    };
    int study = 110;
    for (auto& c : cases) {
        // The mode is set for each case because the site row keeps the value of the case before.
        site(std::string("ts_mode = '") + c.ts_mode + "'");
        // A study and uid of its own per case keeps the event count of one case out of the next.
        const std::string uid = "1.2." + std::to_string(study);
        rows.study(study, uid, "F");
        rows.study_location(study, 5, 3, c.type);
        ASSERT_EQ(count(study, 5), 0);
        EXPECT_EQ(locations(study), c.stays ? std::string("5|") + c.type + "|3|F\n" : "")
            << c.type << " ts " << c.ts_mode;
        EXPECT_EQ(events(uid), c.stays ? 0u : 1u) << c.type;
        ++study;
    }
}

// The OEM mode decides whether count also recounts the detail row. Under the mode the fixture
// starts with, no detail row appears; under BRISEL one does.
TEST_P(DareStudyLocationTest, brisel_sites_recount_the_detail_row) {
    rows.study(120, "1.2.120", "F");
    rows.object(1201, 120);
    rows.volume(1, 5, "C");
    rows.location(1, 1201, 1);
    ASSERT_EQ(count(120, 5), 0);
    EXPECT_EQ(detail_row(120), "");
    site("oem_mode = 'BRISEL'");
    // The location rows have not changed since the first count, and the detail row is still made.
    // The detail recount must therefore not depend on a location row having been written.
    ASSERT_EQ(count(120, 5), 0);
    EXPECT_EQ(detail_row(120), "1|1|0|0|0|||\n");
    // An OEM mode that cannot be read counts as NORVA.
    rows.hide(1);
    site("oem_mode = 'WHAT'");
    rq_log_capture cap;
    ASSERT_EQ(count(120, 5), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_study_location_class::count: failed to get OEM mode from database, "
                                    "defaulting mode to: NORVA"));
    // The only copy is hidden by now, so a detail recount would have removed this row. That it
    // still shows the old counts proves that the fallback to NORVA leaves detail rows alone. The
    // count itself still returned 0, so an unreadable mode is logged but is not a failure.
    EXPECT_EQ(detail_row(120), "1|1|0|0|0|||\n");
}

// An unknown study gives its own code and a debug line, while a broken query gives the database
// failure code. The inner block ends the first log capture before the later one starts.
TEST_P(DareStudyLocationTest, a_missing_study_or_table_is_reported) {
    {
        rq_log_capture cap;
        EXPECT_EQ(count(999, 5), DARE_NOT_FOUND);
        EXPECT_TRUE(rq_logged(cap, 'D', "dare_study_location_class::count: failed to find study_ref 999"));
    }
    rows.study(130, "1.2.130", "F");
    // Both counters need the volume table to learn the type of each copy, so dropping it makes
    // both fail.
    rows.sql("drop table voz_volume");
    EXPECT_EQ(count(130, 5), DARE_DATABASE_FAILURE);
    EXPECT_EQ(detail(130), DARE_DATABASE_FAILURE);
    // With voz_volume gone as well, the line expected below is the one about loading the detail
    // record. The load is thus tried whether or not the volumes could be counted.
    rows.sql("drop table dare_sl_detail");
    rq_log_capture cap;
    EXPECT_EQ(detail(130), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_study_location_detail_class::count: failed to load dare_sl_detail record, "
                                    "code is 22004"));
}

// --- detail counts -------------------------------------------------------------------

TEST_P(DareStudyLocationTest, detail_rows_come_and_go_with_visible_objects) {
    rows.study(200, "1.2.200");
    ASSERT_EQ(detail(200), 0);
    EXPECT_EQ(detail_row(200), "");
    // Two visible cache copies of one object count once.
    rows.object(2001, 200);
    rows.volume(1, 5, "C");
    rows.volume(2, 6, "C");
    // The two copies lie on different AEs, 5 and 6. The detail row counts objects over the whole
    // study, so the total and the cache count are both 1.
    rows.location(1, 2001, 1);
    rows.location(2, 2001, 2);
    ASSERT_EQ(detail(200), 0);
    EXPECT_EQ(detail_row(200), "1|1|0|0|0|||\n");
    // A fresh row has the same created and modified time. The comparison is done in the database,
    // which prints a true result as t on pg and as 1 on sqlite.
    EXPECT_EQ(outside_query("select date_time_created = date_time_modified from dare_sl_detail"),
              GetParam() == std::string("pg") ? "t\n" : "1\n");
    rows.hide(1);
    rows.hide(2);
    ASSERT_EQ(detail(200), 0);
    EXPECT_EQ(detail_row(200), "");
}

// C is cache, O is offline, P is PACS, and T, M, R, D and H are all nearline. A type outside
// these, such as X, still adds to the total but to no class. The lower case c shows that the codes
// are compared with case.
TEST_P(DareStudyLocationTest, volume_types_decide_the_storage_class) {
    struct {
        const char* volume_type;
        const char* row;  // total, cache, nearline, offline, PACS
    } cases[] = {
        {"C", "1|1|0|0|0"}, {"T", "1|0|1|0|0"}, {"M", "1|0|1|0|0"}, {"R", "1|0|1|0|0"}, {"D", "1|0|1|0|0"},
        {"H", "1|0|1|0|0"}, {"O", "1|0|0|1|0"}, {"P", "1|0|0|0|1"}, {"X", "1|0|0|0|0"}, {"c", "1|0|0|0|0"},
    };
    int study = 210;
    for (auto& c : cases) {
        // The study number also serves as volume and location number, and ten times it as object
        // number, so the cases never share a row.
        rows.study(study, "1.2." + std::to_string(study));
        rows.object(study * 10, study);
        rows.volume(study, 5, c.volume_type);
        rows.location(study, study * 10, study);
        ASSERT_EQ(detail(study), 0);
        const std::string row = detail_row(study);
        // Five one-digit counts and four bars fill positions 0 to 8, so the bar found from
        // position 9 is the one before the carriers, and the cut leaves the counts. This holds
        // while each count has a single digit.
        EXPECT_EQ(row.substr(0, row.find("|", 9)), c.row) << c.volume_type;
        ++study;
    }
}

TEST_P(DareStudyLocationTest, each_object_kind_has_its_columns_and_others_count_nowhere) {
    rows.study(220, "1.2.220");
    rows.volume(1, 5, "C");
    // Seven objects, each with one cache copy. QTR_SINGLE comes twice so that its column shows 2
    // and cannot be mistaken for a neighbour. OTHER and the lower case full_single match no kind
    // and add nothing.
    const char* types[] = {"FULL_SINGLE", "QTR_SINGLE", "QTR_SINGLE", "FULL_MULTI", "QTR_MULTI", "OTHER", "full_single"};
    for (int i = 0; i < 7; ++i) {
        rows.object(2200 + i, 220, types[i]);
        rows.location(i + 1, 2200 + i, 1);
    }
    ASSERT_EQ(detail(220), 0);
    EXPECT_EQ(outside_query("select num_fssf_images, num_qssf_images, num_fsmf_images, num_qsmf_images, "
                            "num_fssf_cache_images, num_qssf_cache_images, num_fsmf_cache_images, "
                            "num_qsmf_cache_images from dare_sl_detail"),
              "1|2|1|1|1|2|1|1\n");
    // A study with only unknown kinds has nothing visible.
    rows.study(221, "1.2.221");
    rows.object(2210, 221, "OTHER");
    // The object does have a visible copy on volume 1, so it is the kind alone that leaves study
    // 221 without a row. Location 20 is clear of 1 to 7, used in the loop above.
    rows.location(20, 2210, 1);
    ASSERT_EQ(detail(221), 0);
    EXPECT_EQ(detail_row(221), "");
}

TEST_P(DareStudyLocationTest, carriers_and_the_pacs_are_named_and_moving_one_rewrites_nothing) {
    rows.study(230, "1.2.230");
    rows.object(2301, 230);
    rows.object(2302, 230);
    rows.volume(1, 5, "T");
    rows.volume(2, 5, "M");
    rows.volume(3, 5, "H");
    rows.volume(4, 5, "O");
    rows.volume(5, 5, "P");
    rows.carrier(1, 71, "B");
    rows.carrier(2, 72, "A");
    rows.carrier(4, 73, "OFF1");
    rows.pacs(5, 90, "OTHER_PACS");
    // Object 2301 has copies of types T and O, object 2302 copies of types M, H and P. Nearline
    // comes to 3 with just two objects, because an object counts once for each nearline type it is
    // on: T, M and H. Volume 3 has no carrier and adds no name. The carriers print as A/B although
    // B was seeded first.
    rows.location(1, 2301, 1);
    rows.location(2, 2302, 2);
    rows.location(3, 2302, 3);
    rows.location(4, 2301, 4);
    rows.location(5, 2302, 5);
    ASSERT_EQ(detail(230), 0);
    EXPECT_EQ(detail_row(230), "2|0|3|1|1|A/B|OFF1|OTHER_PACS\n");
    // The 7 is a marker: a rewrite of the row would replace it, so finding it again below proves
    // that nothing was written.
    rows.sql("update dare_sl_detail set date_time_modified = 7");

    // The carrier of volume 1 changes its name from B to C while the counts stay the same. The
    // stored A/B is kept, since the comparison looks at the counts and not at the names.
    rows.sql("update library_carrier set carrier_id = 'C' where carrier_ref = 71");
    rq_log_capture cap;
    ASSERT_EQ(detail(230), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "dare_study_location_detail_class::count: dare_sl_detail record unchanged for "
                                    "study_ref = 230 for study_ref 230"));
    EXPECT_EQ(detail_row(230), "2|0|3|1|1|A/B|OFF1|OTHER_PACS\n");
    EXPECT_EQ(outside_query("select date_time_modified from dare_sl_detail"), "7\n");

    // A changed count writes the carriers as they are now.
    rows.hide(4);
    ASSERT_EQ(detail(230), 0);
    EXPECT_EQ(detail_row(230), "2|0|3|0|1|A/C||OTHER_PACS\n");
}

// SQRL lists the objects and they are counted here: the database type is
// the process's from its first use, so the count runs in a process of its
// own.
TEST(DareStudyLocationSqrl, objects_listed_by_the_database_are_counted_once) {
    for (const char* driver : {"sqlite", "pg"}) {
        rq_in_own_process(driver, [driver](norva_database_class& db) {
            rq_archive_rows rows([&db](const std::string& text) { return rq_run_sql(db, text); });
            // Has to come before anything asks for the database type, because the first answer
            // stays for the life of the process. The assertion below makes sure that the setting
            // took effect.
            rows.sql("update qeb_ini set ini_value = 'SQRL' where ini_section = 'GENERAL' and ini_key = "
                     "'DATABASE_TYPE'");
            ASSERT_EQ(qeb_get_database_type(&db), QEB_DATABASE_TYPE_SQRL);
            ASSERT_EQ(qdz_initialize_attribute_list(&db), 0);
            // Under BRISEL the single count call below fills the location rows and the detail row,
            // so both ways of counting are covered.
            rows.sql("update dare_site set oem_mode = 'BRISEL'");
            rows.study(300, "1.2.300");
            rows.object(3001, 300);
            rows.object(3002, 300, "QTR_MULTI");
            rows.volume(1, 5, "C");
            rows.volume(2, 5, "C");
            rows.volume(3, 5, "T");
            // Object 3001 has two cache copies and counts once; 3002 has one cache and one
            // nearline copy. That gives C 2 and T 1 in the location rows, and 3002 appears under
            // both cache and nearline in the detail row.
            rows.location(1, 3001, 1);
            rows.location(2, 3001, 2);
            rows.location(3, 3002, 1);
            rows.location(4, 3002, 3);
            dare_study_location_class counter(&db);
            ASSERT_EQ(counter.count(300, 5), 0);
            EXPECT_EQ(rq_schema_db_test::rq_outside_query(driver, "select volume_type, num_objects from "
                                                                  "dare_study_location where study_ref = 300 order "
                                                                  "by volume_type"),
                      "C|2\nT|1\n");
            EXPECT_EQ(rq_schema_db_test::rq_outside_query(driver, "select num_fssf_images, num_qsmf_images, "
                                                                  "num_fssf_cache_images, num_qsmf_cache_images, "
                                                                  "num_qsmf_nearline_images from dare_sl_detail"),
                      "1|1|1|1|1\n");
        });
    }
}

// --- markup rows -----------------------------------------------------------------

dare_markup_record* markup_row(int32_t frame, const char* type, const char* text) {
    // Returns a raw pointer from new, which the tests hand straight to the records list. The
    // copies are bounded by each field's size, so a text that is too long is cut and still ends in
    // a null.
    auto* r = new dare_markup_record;
    r->frame_number = frame;
    std::snprintf(r->markup_type, sizeof r->markup_type, "%s", type);
    std::snprintf(r->markup_text, sizeof r->markup_text, "%s", text);
    // These 24 characters are longer than the 12 that the other parameter columns hold in the
    // table created further down, so reading them back whole shows that param4 has its wider size.
    std::snprintf(r->param4, sizeof r->param4, "%s", "Arial Narrow Bold Italic");
    std::snprintf(r->markup_units, sizeof r->markup_units, "%s", "mm");
    return r;
}

class DareMarkupTest : public rq_schema_db_test {
protected:
    std::string stored(int object_ref) {
        // The text is the second sort key, so that several rows on one frame come out in a fixed
        // order.
        return outside_query("select frame_number, markup_type, markup_text from dare_markup where object_ref = " +
                             std::to_string(object_ref) + " order by frame_number, markup_text");
    }
    rq_archive_rows rows{[this](const std::string& text) { return run_sql(text); }};
};

TEST_P(DareMarkupTest, writing_a_frame_replaces_that_frames_rows_and_minus_one_all) {
    // Two frames of object 31 and one of object 32. The last has the same frame number 3, so it
    // would be lost if a write forgot to limit itself to its object.
    for (const char* row : {"(31, 0, 'TEXT', 'zero')", "(31, 3, 'TEXT', 'three')", "(32, 3, 'TEXT', 'other')"})
        rows.sql(std::string("insert into dare_markup (object_ref, frame_number, markup_type, markup_text) values ") +
                 row);
    dare_markup_class markup;
    markup.records.emplace_back(markup_row(3, "ARROW", "new three"));
    ASSERT_EQ(markup.write_database(&db_, 31, 3), 0);
    EXPECT_EQ(stored(31), "0|TEXT|zero\n3|ARROW|new three\n");

    markup.records.clear();
    markup.records.emplace_back(markup_row(5, "CALIPER", "it's"));
    markup.records.emplace_back(markup_row(-1, "TEXT", "whole"));
    // With -1 the rows of frames 0 and 3 both go, and each new record keeps the frame number it
    // carries. A record may have -1 itself and is stored that way.
    ASSERT_EQ(markup.write_database(&db_, 31, -1), 0);
    EXPECT_EQ(stored(31), "-1|TEXT|whole\n5|CALIPER|it's\n");
    EXPECT_EQ(stored(32), "3|TEXT|other\n");

    // Read back as written, apostrophe and all; a frame alone, or all.
    dare_markup_class back;
    ASSERT_EQ(back.read_database(&db_, 31, 5), 0);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_STREQ(back.records[0]->markup_text, "it's");
    EXPECT_STREQ(back.records[0]->param4, "Arial Narrow Bold Italic");
    EXPECT_STREQ(back.records[0]->markup_units, "mm");
    EXPECT_STREQ(back.records[0]->param1, "");
    EXPECT_EQ(back.records[0]->frame_number, 5);
    // Reading does not fill in object_ref: it stays -1 although object 31 was asked for.
    EXPECT_EQ(back.records[0]->object_ref, -1);
    ASSERT_EQ(back.read_database(&db_, 31, -1), 0);
    EXPECT_EQ(back.records.size(), 2u);
    // An object without rows is a success and not an error. The records of the read before must be
    // gone, so a read replaces the list and does not add to it.
    ASSERT_EQ(back.read_database(&db_, 33, -1), 0);
    EXPECT_TRUE(back.records.empty());
}

// The old rows stay when a new one cannot be stored.
TEST_P(DareMarkupTest, a_write_that_fails_keeps_the_old_rows) {
    rows.sql("drop table dare_markup");
    // The table gets an extra column, required, that must not be null and that a markup insert
    // does not fill. The write therefore reaches the table and fails at storing the new row, which
    // is the point where the old rows could be lost.
    rows.sql("create table dare_markup (object_ref integer not null, frame_number integer not null, markup_type "
             "varchar(16), markup_text varchar(64), param1 varchar(12), param2 varchar(12), param3 varchar(12), "
             "param4 varchar(36), param5 varchar(12), param6 varchar(12), param7 varchar(12), param8 varchar(12), "
             "param9 varchar(12), param10 varchar(12), pixel_size_x varchar(12), pixel_size_y varchar(12), "
             "markup_units varchar(4), required integer not null)");
    rows.sql("insert into dare_markup (object_ref, frame_number, markup_type, markup_text, required) values (31, 0, "
             "'TEXT', 'old', 1)");
    dare_markup_class markup;
    markup.records.emplace_back(markup_row(0, "TEXT", "new"));
    rq_log_capture cap;
    EXPECT_EQ(markup.write_database(&db_, 31, -1), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_markup_class::write_database: failed to save markup item, code is 22004"));
    EXPECT_EQ(stored(31), "0|TEXT|old\n");
    // A record on its own commits; here it fails as well.
    EXPECT_EQ(markup.records[0]->insert(&db_, 31, 0), DARE_DATABASE_FAILURE);
    EXPECT_EQ(stored(31), "0|TEXT|old\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, DareStudyLocationTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, DareMarkupTest, ::testing::Values("sqlite", "pg"));

}  // namespace
