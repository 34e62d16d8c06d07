// The study record and the operations on a whole study on both databases:
// loads and writes with their follow-ups, the name rules and conversions,
// counts and the removal of an empty study, name conflicts, sends, routes
// and the archive check.
#include <gtest/gtest.h>

#include <string>

#include "archive/dare_site.h"
#include "archive/dare_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

using StudyRecordTest = StudyRecordsTest;

// The one-text extensions write this line when no library is configured.
bool ran(const rq_log_capture& cap, const std::string& event) {
    // The event name is matched with its closing quote, so a name that merely begins another one
    // cannot match. The line exists only while no library is configured for the event, so false
    // does not prove that the event never ran once a library is set up for it.
    return rq_logged(cap, 'I', "failed to find dll extension for event_type\"" + event + "\"");
}

// One object answers from what it holds, while a fresh object has to go to the database. The test
// uses that difference: after the row is deleted the first object still returns 0 and the second
// returns DARE_NOT_FOUND.
TEST_P(StudyRecordTest, a_study_loads_once_with_its_patient_and_bad_refs_are_refused) {
    dare_study_object_class study;
    ASSERT_EQ(study.load_study(&db_, 12), 0);
    // The study's own columns and its patient's are filled by the same load, each read through its
    // own attribute group.
    EXPECT_STREQ(study.get_string_attribute(wk::patient.patient_id), "DEMO0001");
    EXPECT_STREQ(study.get_string_attribute(wk::study.study_uid), "1.2.826.0.1.3680043.9.7410.12");
    // Held already: the row is not read again.
    sql("delete from dare_study where study_ref = 12");
    EXPECT_EQ(study.load_study(&db_, 12), 0);
    rq_log_capture cap;
    dare_study_object_class other;
    EXPECT_EQ(other.load_study(&db_, 12), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'D', "dare_study_object_class::load_study: failed to find study_ref 12"));
    // Zero and negative refs give the same return code as an absent row and differ only in the
    // log: an error here, a debug line for a ref that is merely not there.
    for (int32_t ref : {0, -3}) {
        EXPECT_EQ(other.load_study(&db_, ref), DARE_NOT_FOUND);
        EXPECT_TRUE(rq_logged(cap, 'E', "load_study: failed to load study with study_ref of " + n(ref)));
    }
    // Without the patient table the query itself fails, so the failure must not be reported as a
    // study that was not found. The object has loaded nothing yet, so ref 7 does reach the
    // database. The same code is expected on both databases.
    sql("drop table patient");
    EXPECT_EQ(other.load_study(&db_, 7), 30504);
    EXPECT_TRUE(rq_logged(cap, 'E', "load_study: failed to execute and bind query, code is 30504"));
}

TEST_P(StudyRecordTest, an_update_writes_changes_and_runs_the_follow_ups_of_the_change) {
    // The status has to be in the row before the load, because the follow-ups depend on the change
    // from the loaded value to the new one.
    sql("update dare_study set study_status_id = 'VERIFIED', num_images = 1 where study_ref = 12");
    dare_study_object_class study;
    ASSERT_EQ(study.load_study(&db_, 12), 0);
    {
        // Nothing changed: no extension at all.
        rq_log_capture cap;
        ASSERT_EQ(study.update_study(&db_), 0);
        EXPECT_FALSE(cap.contains("dll extension for event_type"));
    }
    study.set_attribute(wk::study.study_status_id, "READ");
    study.set_attribute(wk::study.study_description, "CT HEAD");
    // The stored count is 1. The 99 is there to be ignored: if the update wrote this column, the
    // query below would read 99.
    study.set_attribute(wk::study.num_objects, 99L);
    // The apostrophe checks that the value survives quoting on its way to the patient row and
    // arrives unchanged at the extension.
    study.set_attribute(wk::patient.patient_id, "O'BRIEN-1");
    // This event gets a real library, so it is checked by the text the library writes and not by
    // ran(). Events without such a row still leave the log line ran() looks for.
    sql("insert into dare_dll_extension (event_type, dll_name, function_name, is_enabled, ignore_return_code, "
        "unload_after_execute, usage_comments) values ('EventStudyPatientIDUpdated', '" + std::string(DLL_NAME) +
        "', 'ext_three_texts', 'T', 'T', 'F', 'test')");
    rq_log_capture cap;
    ASSERT_EQ(study.update_study(&db_), 0);
    // From VERIFIED to READ: read, not verified.
    EXPECT_TRUE(ran(cap, "EventStudyMarkedAsRead"));
    // The study was VERIFIED before this update, so arriving at READ is not a verification, and
    // nothing has left READ yet.
    EXPECT_FALSE(ran(cap, "EventStudyVerified"));
    EXPECT_FALSE(ran(cap, "EventStudyUnmarkedAsRead"));
    EXPECT_TRUE(ran(cap, "EventNorvaStudyRecordUpdated"));
    // The extension receives the study UID, then the new patient id, then the old one. The old id
    // must therefore be kept until the follow-up has run. Exactly one call is expected.
    EXPECT_EQ(env_->count("begin ext_three_texts 1.2.826.0.1.3680043.9.7410.12 O'BRIEN-1 DEMO0001 1"), 1u);
    // The counts stay count's; the patient's values go to its own row; the
    // description brings its specialty and body part.
    EXPECT_EQ(outside_query("select num_objects, num_images, study_status_id, specialty, body_part from dare_study "
                            "where study_ref = 12"),
              "1|1|READ|NEURO|HEAD\n");
    // The id was set through the study object, but its home is the patient table, so one update
    // has to write two tables.
    EXPECT_EQ(outside_query("select patient_id from patient where patient_ref = 1"), "O'BRIEN-1\n");
    // Back from READ.
    study.set_attribute(wk::study.study_status_id, "VERIFIED");
    // The first update's lines must go, or its EventStudyMarkedAsRead would make the check for
    // absence below fail.
    cap.clear();
    // The same object is updated again without a reload. The event can only run if the object now
    // compares with the READ it wrote; against the VERIFIED it first loaded, this would be no
    // change at all.
    ASSERT_EQ(study.update_study(&db_), 0);
    EXPECT_TRUE(ran(cap, "EventStudyUnmarkedAsRead"));
    EXPECT_FALSE(ran(cap, "EventStudyMarkedAsRead"));
    // Without a study_ref nothing is written.
    dare_study_object_class empty;
    EXPECT_EQ(empty.update_study(&db_), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "update_study: missing required study_ref"));
}

// The comparison has two rule sets, chosen by the site's oem_mode, and the same pair can differ
// between them: SMITH^JOHN and SMITH^J match under ZELTO, where the first letter of the given name
// is enough, and do not match under BRISEL, where whole components are compared. Case is ignored
// in both.
TEST(StudyNames, same_name_follows_the_site_s_rules) {
    // The order of a and b matters under ZELTO: "A" against an empty name matches, an empty name
    // against "SMITH" does not. Under BRISEL, blanks around the carets and empty trailing
    // components do not count, and only the first five components are compared: a different fifth
    // one (X or E) is a mismatch, a different sixth one (F or G) is not.
    struct {
        int oem;
        const char *a, *b;
        int same;
    } cases[] = {
        {DARE_OEM_MODE_ZELTO, "SMITH^JOHN", "SMITH^J", 1},
        {DARE_OEM_MODE_ZELTO, "SMITH^JOHN", "SMITH", 0},
        {DARE_OEM_MODE_ZELTO, "SMITH", "smith", 1},
        {DARE_OEM_MODE_ZELTO, "smith,john", "SMITH^ JANE", 1},
        {DARE_OEM_MODE_ZELTO, "SMITH^JOHN", "SMYTH^JOHN", 0},
        {DARE_OEM_MODE_ZELTO, "SMITH^JOHN", "SMITH^MARY", 0},
        {DARE_OEM_MODE_ZELTO, "A", "", 1},
        {DARE_OEM_MODE_ZELTO, "", "SMITH", 0},
        {DARE_OEM_MODE_BRISEL, "SMITH^JOHN", "SMITH^J", 0},
        {DARE_OEM_MODE_BRISEL, "SMITH^JOHN", "smith^john", 1},
        {DARE_OEM_MODE_BRISEL, "SMITH^JOHN^^^", "SMITH^JOHN", 1},
        {DARE_OEM_MODE_BRISEL, "SMITH ^ JOHN", "SMITH^JOHN", 1},
        {DARE_OEM_MODE_BRISEL, "A^B^C^D^E^F", "A^B^C^D^E^G", 1},
        {DARE_OEM_MODE_BRISEL, "A^B^C^D^X", "A^B^C^D^E", 0},
    };
    // The site settings are shared by the tests in this process, so the mode is put back after the
    // loop. The loop uses EXPECT and not ASSERT, because a failed ASSERT would return before that
    // happens.
    const int kept = dare_study_site().oem_mode;
    for (auto& c : cases) {
        dare_study_site().oem_mode = c.oem;
        norva_string_class a = c.a, b = c.b;
        EXPECT_EQ(dare_study_object_class::same_name(a, b), c.same) << c.a << " / " << c.b << " oem " << c.oem;
    }
    dare_study_site().oem_mode = kept;
}

// The three conversions share one signature, so a single table can drive them. Each changes its
// text in place, and the maximum limits the length of the result, not of the input.
TEST(StudyNames, the_conversions_keep_within_their_maximum) {
    using convert = void (*)(norva_string_class&, int32_t);
    struct {
        convert f;
        // A time is filled up with zeros: "1230" becomes "123000.000000". Seven digits without a
        // point stay without one and are filled to thirteen characters. A range such as "10-11" is
        // left alone, and text without digits ends up empty, for dates as well.
        const char* in;
        // With a maximum of 6 the time "1230" ends as "123000", because the cut comes after the
        // filling. The fraction has its own limit of six digits: "123456.123456789" ends at
        // thirteen characters although 16 are allowed.
        int32_t max;
        const char* out;
    } cases[] = {
        {convert_name, "SMITH JOHN", 200, "SMITH^JOHN"},
        {convert_name, "SMITH,  JOHN", 200, "SMITH^  JOHN"},
        {convert_name, "  smith  john ", 200, "SMITH^JOHN"},
        {convert_name, "SMITH,,JOHN", 200, "SMITH^JOHN"},
        {convert_name, "doe^jane", 200, "DOE^JANE"},
        {convert_name, "SMITH JOHN", 5, "SMITH"},
        {convert_date, "2024-01-05", 10, "2024-01-05"},
        {convert_date, "20240105x", 10, "20240105"},
        {convert_date, "240105", 10, "240105"},
        {convert_date, "abc", 10, ""},
        {convert_date, " 2024.01.05 ", 10, "20240105"},
        {convert_date, "20240105", 4, "2024"},
        {convert_time, "1230", 16, "123000.000000"},
        {convert_time, "12", 16, "120000.000000"},
        {convert_time, "12:30:45", 16, "123045.000000"},
        {convert_time, "1234567", 16, "1234567000000"},
        {convert_time, "123456.123456789", 16, "123456.123456"},
        {convert_time, "10-11", 16, "10-11"},
        {convert_time, "1230", 6, "123000"},
        {convert_time, "x", 16, ""},
    };
    for (auto& c : cases) {
        norva_string_class text = c.in;
        c.f(text, c.max);
        EXPECT_STREQ(text.text(), c.out) << c.in;
    }
    // Raw mode keeps every value as it came.
    dare_study_site().raw_mode = 1;
    // These values would change in normal mode: "smith john" would become "SMITH^JOHN" and "12"
    // would become "120000.000000". Unchanged text therefore shows that raw mode skips the
    // conversion.
    norva_string_class name = "smith john", date = "2024x", time = "12";
    convert_name(name, 200);
    convert_date(date, 10);
    convert_time(time, 16);
    // Raw mode is switched off before the checks, so the shared setting is back whatever their
    // outcome.
    dare_study_site().raw_mode = 0;
    EXPECT_STREQ(name.text(), "smith john");
    EXPECT_STREQ(date.text(), "2024x");
    EXPECT_STREQ(time.text(), "12");
}

// The conversion depends on the site's database_type and not on the connection, so it can be
// tested on both databases here by changing the setting around the load.
TEST_P(StudyRecordTest, oracle_sites_normalise_names_dates_and_times_on_load) {
    sql("update patient set patient_name = 'smith^john' where patient_ref = 1");
    sql("update dare_study set referring_physician_name = 'DOE JANE', study_time = '0930' where study_ref = 12");
    const int32_t kept = dare_study_site().database_type;
    dare_study_site().database_type = QEB_DATABASE_TYPE_ORACLE;
    dare_study_object_class study;
    // The result is kept and checked only after the setting is restored. An ASSERT around the call
    // itself would leave the site set to Oracle on failure.
    const int rc = study.load_study(&db_, 12);
    dare_study_site().database_type = kept;
    ASSERT_EQ(rc, 0);
    // A result that differs only in case is not stored.
    EXPECT_STREQ(study.get_string_attribute(wk::patient.patient_name), "smith^john");
    // The blank became a caret, which is more than a change of case, so the converted name
    // replaces the loaded one.
    EXPECT_STREQ(study.get_string_attribute(wk::study.referring_physician_name), "DOE^JANE");
    EXPECT_STREQ(study.get_string_attribute(wk::study.study_time), "093000.000000");
}

// The identifier is the first of accession number, patient id and study id that is not empty, and
// "SR#" with the study_ref if all are empty. Blanks in front are dropped before the text is cut to
// 16 characters, so the 20-digit patient id keeps its first 16 digits.
TEST_P(StudyRecordTest, the_identifier_and_the_site_helpers) {
    struct {
        const char *accession, *patient_id, *study_id, *identifier;
    } cases[] = {
        {" ACC7 ", "P1", "S1", "ACC7"},
        {"", " 12345678901234567890", "S1", "1234567890123456"},
        {"", "", " S1", "S1"},
        {"", "", "", "SR#12"},
    };
    for (auto& c : cases) {
        dare_study_object_class study;
        // Set in every case though only the last one shows it, which proves that the study_ref is
        // used only when nothing better is there.
        study.set_attribute(wk::study.study_ref, 12L);
        study.set_attribute(wk::study.accession_number, c.accession);
        study.set_attribute(wk::patient.patient_id, c.patient_id);
        study.set_attribute(wk::study.study_id, c.study_id);
        norva_string_class out;
        study.get_identifier(out);
        EXPECT_STREQ(out.text(), c.identifier);
    }
    EXPECT_EQ(dare_get_best_guess_ae_ref(&db_), 1000);
    // The registry's order is by AE title: the last is DEMO_ARCHIVE_2.
    process_service(31, 3, "PUBLIC", "QUEUE", "QDZ_SCU");
    // The second service has the higher number and is added later, yet the answer below stays 3.
    // Neither the number nor the time of insertion decides.
    process_service(41, 2, "PUBLIC", "QUEUE", "QDZ_SCU");
    EXPECT_EQ(dare_get_best_guess_ae_ref(&db_), 3);
    norva_string_class delay;
    // The delay handed back and the value in qeb_ini are both checked, so the caller and the
    // stored setting must agree on "0".
    EXPECT_EQ(dare_get_brisel_routing_parameters(&db_, delay), 0);
    EXPECT_STREQ(delay.text(), "0");
    EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_section = 'BRISEL_CONFIG' and ini_key = "
                            "'ROUTING_DELAY'"),
              "0\n");
}

// --- counts --------------------------------------------------------------------------------

class StudyCountTest : public StudyRecordsTest {
protected:
    void object(int ref, const char* sop_class) {
        sql("insert into dare_object (object_ref, series_ref, study_ref, sop_class_uid) values (" + n(ref) +
            ", 21, 12, '" + sop_class + "')");
    }
    // One row of the study in each table a removal clears.
    void fill_study_tables() {
        // Only five of the eight tables need a row from here. The series, the location and the
        // study itself are already in the fixture's data for study 12.
        sql("insert into dare_study_keyword (study_ref, keyword) values (12, 'K')");
        sql("insert into dare_study_conflicts (study_ref, conflict_source, conflict_name, conflicting_value) values "
            "(12, 'recent_study', 'patient_name', 'X')");
        sql("insert into dare_study_destination (study_ref, queue_ref) values (12, 5)");
        sql("insert into dare_sl_detail (study_ref) values (12)");
        sql("insert into dare_uid_mapping (study_ref, original_uid) values (12, '1.2')");
    }
    // Gives one count per line in the order of the list. The destination table can be left out
    // because a test drops it, and a count on a missing table would fail.
    std::string rows_of_study(bool with_destination = true) {
        std::string out;
        for (const char* table : {"dare_series", "dare_study_location", "dare_study_keyword", "dare_study_conflicts",
                                  "dare_study_destination", "dare_sl_detail", "dare_uid_mapping", "dare_study"}) {
            // The conversion to std::string makes this a comparison of text; two plain pointers
            // would be compared by address.
            if (!with_destination && std::string(table) == "dare_study_destination") continue;
            out += count(table, "study_ref = 12");
        }
        return out;
    }
};

// The fixture's study already has one image object. Three more make 4 objects, but the one of
// class 88.1 is not an image, which leaves 3 images.
TEST_P(StudyCountTest, objects_and_images_are_counted_by_class) {
    object(32, "1.2.840.10008.5.1.4.1.1.2");
    object(33, "1.2.840.10008.5.1.4.1.1.2");
    object(34, "1.2.840.10008.5.1.4.1.1.88.1");
    dare_study_class study(&db_);
    ASSERT_EQ(study.count(12, 0), 0);
    EXPECT_EQ(outside_query("select num_objects, num_images from dare_study where study_ref = 12"), "4|3\n");
    rq_log_capture cap;
    // The 0 permits the removal of an empty study. With objects still referring to it the record
    // stays, and the call still succeeds.
    ASSERT_EQ(study.count(12, 0), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "count: found 4 objects still referencing study_ref 12, not deleting record"));
    // A missing study is refused with the load's code.
    EXPECT_EQ(study.count(77, 0), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_study_class::count: failed to find study_ref 77"));
}

TEST_P(StudyCountTest, an_empty_study_is_removed_from_its_eight_tables_or_kept_at_zero) {
    sql("delete from dare_object");
    fill_study_tables();
    {
        dare_study_class study(&db_);
        // With 1 as the second argument the empty study is kept and only its counts are written.
        // This has to run first, since the call with 0 further down removes the rows.
        ASSERT_EQ(study.count(12, 1), 0);
        EXPECT_EQ(outside_query("select num_objects, num_images from dare_study where study_ref = 12"), "0|0\n");
    }
    rq_log_capture cap;
    dare_study_class study(&db_);
    ASSERT_EQ(study.count(12, 0), 0);
    EXPECT_TRUE(ran(cap, "EventStudyDeleted"));
    EXPECT_EQ(rows_of_study(), "0\n0\n0\n0\n0\n0\n0\n0\n");
    // The patient stays.
    EXPECT_EQ(count("patient"), "1\n");
}

TEST_P(StudyCountTest, a_removal_that_fails_leaves_the_study_whole) {
    sql("delete from dare_object");
    fill_study_tables();
    const std::string before = rows_of_study(false);
    // Each remaining table must hold a row beforehand, or the comparison at the end could succeed
    // on tables that were empty all along.
    EXPECT_EQ(before, "1\n1\n1\n1\n1\n1\n1\n");
    // A missing table makes one of the deletes fail. Whatever was deleted before it has to come
    // back, so the removal must be all or nothing.
    sql("drop table dare_study_destination");
    dare_study_class study(&db_);
    rq_log_capture cap;
    EXPECT_EQ(study.count(12, 0), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(cap, 'E', "count: failed to delete from dare_study_destination for study_ref 12"));
    EXPECT_EQ(rows_of_study(false), before);
}

// --- name conflicts --------------------------------------------------------------------------

// Two studies of one patient id (apostrophes and SQL in it) under the names
// of two patient rows: study 40 is the earlier.
class StudyConflictTest : public StudyRecordsTest {
protected:
    void SetUp() override {
        StudyRecordsTest::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // Both rows carry the same patient id and differ only in patient_ref and name. The id and
        // the names contain apostrophes, so they go through rq_sql_literal.
        for (int p : {2, 3})
            sql("insert into patient (patient_ref, patient_id, patient_name) values (" + n(p) + ", " +
                rq_sql_literal(id) + ", " + rq_sql_literal(p == 2 ? "O'BRIEN^JOHN" : "SMYTH^JOHN") + ")");
        sql("insert into dare_study (study_ref, patient_ref, study_uid) values (40, 2, '1.40')");
        sql("insert into dare_study (study_ref, patient_ref, study_uid) values (41, 3, '1.41')");
    }
    // A new object for each call, so nothing held from an earlier call can stand in for what the
    // database says now.
    int reg(int32_t study_ref) { return dare_study_class(&db_).register_potential_name_conflict(study_ref, id); }
    // The conflict rows come first and the study's num_conflicts last. With no conflict left only
    // the number remains, as "0\n".
    std::string conflicts() {
        return outside_query("select conflict_source, conflict_name, conflicting_value from dare_study_conflicts "
                             "where study_ref = 41") +
               outside_query("select num_conflicts from dare_study where study_ref = 41");
    }
    const char* id = "ID'1'; drop table dare_study; --";
};

TEST_P(StudyConflictTest, a_name_mismatch_is_kept_once_and_goes_when_the_names_match) {
    // The conflict is stored on the later study, 41, and its value is the name found on the
    // earlier one, 40.
    ASSERT_EQ(reg(41), 0);
    EXPECT_EQ(conflicts(), "recent_study|patient_name|O'BRIEN^JOHN\n1\n");
    // The earlier name again, changed: the value follows, the count stays.
    sql("update patient set patient_name = 'O''BRIEN^JON' where patient_ref = 2");
    ASSERT_EQ(reg(41), 0);
    EXPECT_EQ(conflicts(), "recent_study|patient_name|O'BRIEN^JON\n1\n");
    // The names match again: the conflict goes and the count drops.
    sql("update patient set patient_name = 'o''brien^jane' where patient_ref = 3");
    // The names are still not equal as text: O'BRIEN^JON against o'brien^jane. They match because
    // case is ignored and the given names begin with the same letter, so the conflict must go by
    // the name rules and not by plain equality.
    ASSERT_EQ(reg(41), 0);
    EXPECT_EQ(conflicts(), "0\n");
    // The earliest study has nobody before it.
    rq_log_capture cap;
    ASSERT_EQ(reg(40), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', std::string(": No recent study found for patient ID = ") + id + ", continuing."));
    // Study 12 of the fixture plus 40 and 41. The count also shows that the statement inside the
    // patient id was handled as a value and did not drop the table.
    EXPECT_EQ(count("dare_study"), "3\n");
}

// --- sends, routes and the archive check ------------------------------------------------------

class StudySendTest : public StudyRecordsTest {
protected:
    void SetUp() override {
        StudyRecordsTest::SetUp();
        // The rows below need a working database, so a skipped or failed base SetUp ends here too.
        if (IsSkipped() || HasFatalFailure()) return;
        site();
        // The station's archive: AE 6 behind its queue 102.
        destination(6, "ARCHIVE6");
        queue(102, "ARCHIVE", 61);
        // This row ties queue 102 to station 1, the station the route calls below pass, which is
        // how a route finds the archive without a rule.
        sql("insert into dare_archive_destination (station_ref, queue_ref) values (1, 102)");
    }
};

TEST_P(StudySendTest, a_send_makes_one_job_and_records_its_audit) {
    dare_study_class study(&db_);
    ASSERT_EQ(study.send("doctor", 12, 1, 2, "STATION", "DEST", "QDZ_SCU", 0), 0);
    // The repeated send finds the job of the first one still NEW and adds no second job. The audit
    // is kept per request, so two events are expected for the one job.
    ASSERT_EQ(study.send("doctor", 12, 1, 2, "STATION", "DEST", "QDZ_SCU", 0), 0);
    EXPECT_EQ(jobs(), "SEND|DEST|STUDY|12|NEW|101\n");
    EXPECT_EQ(outside_query("select user_id, event_type, object_ref, identifier, destination, num_objects from "
                            "qeb_event"),
              "doctor|STUDY_SENT|12|ACC12|DEST|1\ndoctor|STUDY_SENT|12|ACC12|DEST|1\n");
    rq_log_capture cap;
    EXPECT_EQ(study.send("doctor", 77, 1, 2, "STATION", "DEST", "QDZ_SCU", 0), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_study_class::send: failed to load study object, code is 22003"));
    // The study loads this time, so the failure comes from looking for job parameters for a
    // destination that does not exist. The two failures have different codes and log lines.
    EXPECT_EQ(study.send("doctor", 12, 1, 2, "STATION", "NOWHERE", "QDZ_SCU", 0), DARE_BAD_VALUE);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_study_class::send: failed to find best job parameters, code is 22001"));
}

TEST_P(StudySendTest, a_route_adds_the_station_s_archives_unless_listed_or_the_source) {
    dare_study_class router(&db_);
    dare_study_object_class study;
    ASSERT_EQ(study.load_study(&db_, 12), 0);
    int32_t job_ref = 0;
    // The archive is the study's own source: no job.
    ASSERT_EQ(router.route(&job_ref, "system", study, 6, 1, 0, "SYSTEM"), 0);
    EXPECT_EQ(jobs(), "");
    // A basic rule that names the archive already: one job for it.
    sql("insert into dare_basic_routing_rules (rule_ref, modality, destination) values (1, 'CT', 'ARCHIVE6')");
    rq_log_capture cap;
    // The source is now AE 1, so the archive is allowed. The rule and the station both lead to
    // ARCHIVE6, which must still give one job. The 600 is a delay in seconds for the delivery.
    ASSERT_EQ(router.route(&job_ref, "system", study, 1, 1, 600, "SYSTEM"), 0);
    EXPECT_EQ(jobs(), "ROUTE|ARCHIVE6|STUDY|12|NEW|101\n");
    // The job list alone cannot tell which way the archive was chosen. The absent line shows that
    // it came from the rule.
    EXPECT_FALSE(cap.contains("going to automatically route to archive destination"));
    // The limit is 500 and not 600, which leaves room for the time that passes between the route
    // and this query.
    EXPECT_EQ(outside_query("select count(*) from qeb_job where delivery_date_time > " +
                            n(qeb_get_current_time() + 500)),
              "1\n");
    EXPECT_EQ(outside_query("select event_type, destination from qeb_event"), "STUDY_ROUTED|ARCHIVE6\n");
    // Without the rule the station's archive is added by itself.
    sql("delete from dare_basic_routing_rules");
    // The old job looks exactly like the one expected next, so it has to go for the check to prove
    // anything.
    sql("delete from qeb_job");
    ASSERT_EQ(router.route(&job_ref, "system", study, 1, 1, 0, "SYSTEM"), 0);
    EXPECT_EQ(jobs(), "ROUTE|ARCHIVE6|STUDY|12|NEW|101\n");
    EXPECT_TRUE(rq_logged(cap, 'D', "going to automatically route to archive destination \"ARCHIVE6\""));
}

TEST_P(StudySendTest, the_archive_check_counts_what_the_queue_lacks) {
    // An object counts as archived when it has a location on a volume of the queue. Volume 201
    // belongs to queue 102, and only object 31 gets a location there, so objects 32 and 33 are the
    // 2 that are lacking.
    sql("insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (201, 6, 'P', 102, '/a')");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_class_uid, number_of_frames) values (32, 21, "
        "12, '1.2.840.10008.5.1.4.1.1.88.22', '1')");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_class_uid, number_of_frames) values (33, 21, "
        "12, '1.2.840.10008.5.1.4.1.1.2', '3')");
    sql("insert into dare_study_destination (study_ref, queue_ref) values (12, 102)");
    rows.location(1, 31, 201);
    dare_study_class study(&db_);
    // Starts at -1, which no count can give, so a call that never sets it would be noticed.
    int32_t unarchived = -1;
    ASSERT_EQ(study.check_archived_status(12, 102, &unarchived), 0);
    EXPECT_EQ(unarchived, 2);
    // Structured reports may be ignored; a study that keeps multi-frame
    // images off the archive does not wait for them.
    sql("insert into qeb_ini (ini_section, ini_key, ini_value) values ('ARCHIVE_CHECK', 'IGNORE_SR_OBJECTS', 'TRUE')");
    // Object 32 is a structured report and object 33 has 3 frames. With both exceptions in force
    // the 2 lacking objects fall to 0.
    study.set_attribute(wk::study.archive_multiframe, "F");
    ASSERT_EQ(study.check_archived_status(12, 102, &unarchived), 0);
    EXPECT_EQ(unarchived, 0);
    // Once nothing is lacking the study no longer waits for the queue, so the check itself deletes
    // the destination row.
    EXPECT_EQ(count("dare_study_destination"), "0\n");
    // A cache volume behind an archive queue is called out.
    sql("update voz_volume set volume_type = 'C' where volume_ref = 201");
    rq_log_capture cap;
    // The wrong volume type is only logged: the check goes on and returns 0, so a caller has to
    // read the log to learn of it.
    ASSERT_EQ(study.check_archived_status(12, 102, &unarchived), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "Volume type for queue_ref is 'C'.  This is not an archive type!"));
}

// Each database suite needs its own line here, and its tests then run once per value. The
// StudyNames tests use no database and are plain tests, so they have none.
INSTANTIATE_TEST_SUITE_P(Databases, StudyRecordTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, StudyCountTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, StudyConflictTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, StudySendTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
