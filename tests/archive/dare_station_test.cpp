// Station records on both databases: the DEFAULT station and its copies,
// the department a load chooses, archive queues and attribute mappings of a
// new station, threads asking for one new station, and caches re-read after
// another program moved the update counter.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "archive/dare_remote_access.h"
#include "archive/dare_station.h"
#include "archive/dare_status.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/schema_fixture.h"

namespace {

// The tests build on the seeded station 1 in department 1, both named DEFAULT. Rows that the
// tested code creates get refs from 1000 up, so the helpers are called with smaller ones.
class DareStationTest : public rq_cached_tables_test<rq_schema_db_test> {
protected:
    // A station row as a copy of the DEFAULT row under another ref, name and
    // department.
    void add_station(int ref, const std::string& name, int department_ref, const std::string& his = "BROKER") {
        // The insert names no columns, so the list must follow the column order of dare_station.
        // The name is used for the alias as well, and the values go into the SQL unescaped, so
        // they must not contain quotes.
        sql("insert into dare_station select " + std::to_string(ref) + ", '" + name + "', '" + name + "', " +
            std::to_string(department_ref) + ", '" + his +
            "', verify_flag, notify_started, notify_completed, notify_verified, notify_read, archive_flag, "
            "archive_multiframe, routing_name, allow_null_accession_number, ignore_accession_number, "
            "verify_patient_id, verify_patient_name, verify_modality, ocr_flag, demog_layout_name, acquisition_mode, "
            "ocr_layouts, ocr_patient_name_filter, ocr_patient_id_filter, ocr_accession_number_filter, "
            "ocr_study_description_filter from dare_station where station_ref = 1");
    }
    void add_department(int ref, const std::string& institution, const std::string& name) {
        // The table has the department name before the institution, the reverse of this helper's
        // parameters.
        sql("insert into dare_department values (" + std::to_string(ref) + ", '" + name + "', '" + institution +
            "', 'T', 'F', 1, 365, 'F', 'F', 'NONE', 'X', 'X', 'F')");
    }
    // Joins the refs in the order the record holds them, so comparisons check the order too. A
    // station without queues gives an empty string.
    static std::string queues(const dare_station_record_class& s) {
        std::string out;
        for (int32_t q : s.archive_queue_refs) out += (out.empty() ? "" : ",") + std::to_string(q);
        return out;
    }
};

// The names are passed as institution, department and station. Blanks count as no name, and no
// name means DEFAULT. That station is the pattern for new ones, so when it is missing the load
// fails and must not invent it.
TEST_P(DareStationTest, ABlankNameLoadsTheDefaultStationWhichIsNeverCreated) {
    dare_station_record_class s;
    ASSERT_EQ(s.load(&db_, "", "", "   "), 0);
    EXPECT_EQ(s.station_ref, 1);
    EXPECT_STREQ(s.station_name.text(), "DEFAULT");
    EXPECT_EQ(s.department_ref, 1);
    EXPECT_STREQ(s.institution_name.text(), "DEFAULT");
    EXPECT_STREQ(s.his_ae_title.text(), "BROKER");
    EXPECT_EQ(s.archive_flag, 1);
    EXPECT_EQ(s.verify_patient_id, 1);
    EXPECT_EQ(s.verify_patient_name, 0);

    sql("delete from dare_station");
    rq_log_capture log;
    dare_station_record_class none;
    // Null pointers are taken like blank names, as the logged station name "DEFAULT" shows.
    EXPECT_EQ(none.load(&db_, nullptr, nullptr, nullptr), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_station_record_class::load: failed to find parameters for station_name "
                                    "\"DEFAULT\""));
    EXPECT_EQ(outside_query("select count(*) from dare_station"), "0\n");
}

TEST_P(DareStationTest, ANewNameCopiesTheDefaultStationWithItsQueuesAndMappings) {
    // Values unlike the seeded ones, so that a real copy can be told from built-in defaults. The
    // doubled quote stores a'b, which the copy has to escape again when it is written.
    sql("update dare_station set his_ae_title = 'HIS1', notify_read = 'true', ocr_layouts = 'a''b' "
        "where station_ref = 1");
    sql("insert into dare_archive_destination values (1, 11)");
    sql("insert into dare_archive_destination values (1, 12)");
    sql("insert into dare_mapping values (1, 'study', 'institution_name', 'upper(x)')");
    sql("insert into dare_mapping values (1, 'series', 'station_name', 'y')");
    // Belongs to another station and must not turn up among the copied mappings.
    sql("insert into dare_mapping values (7, 'study', 'other', 'z')");
    rq_log_capture log;
    dare_station_record_class s;
    // The spaces around the name are removed before the lookup and before the new row is saved;
    // both the name and the alias become CT1.
    ASSERT_EQ(s.load(&db_, "", "", " CT1 "), 0);
    EXPECT_EQ(s.station_ref, 1000);
    EXPECT_STREQ(s.station_name.text(), "CT1");
    EXPECT_STREQ(s.alias.text(), "CT1");
    EXPECT_EQ(s.department_ref, 1);
    EXPECT_STREQ(s.his_ae_title.text(), "HIS1");
    EXPECT_EQ(s.notify_read, 1);
    EXPECT_EQ(queues(s), "11,12");
    EXPECT_TRUE(rq_logged(log, 'A', "dare_station_record_class::load: \"CT1\" has been configured with default "
                                    "values"));
    // Reads the saved row itself, not the record. The flag text 'true' was read as 1 and written
    // back as 'T', and the quote in ocr_layouts survived the round trip.
    EXPECT_EQ(outside_query("select station_ref, station_name, alias, department_ref, his_ae_title, notify_read, "
                            "archive_flag, ocr_layouts from dare_station where station_ref = 1000"),
              "1000|CT1|CT1|1|HIS1|T|T|a'b\n");
    EXPECT_EQ(outside_query("select queue_ref from dare_archive_destination where station_ref = 1000 order by 1"),
              "11\n12\n");
    EXPECT_EQ(outside_query("select attribute_class, attribute_name, attribute_expression from dare_mapping where "
                            "station_ref = 1000 order by 1"),
              "series|station_name|y\nstudy|institution_name|upper(x)\n");

    // Loading it again into the same record changes nothing.
    s.his_ae_title = "LOCAL";
    ASSERT_EQ(s.load(&db_, "DEFAULT", "", "ct1"), 0);
    EXPECT_STREQ(s.his_ae_title.text(), "LOCAL");
    // A fresh record finds the row.
    dare_station_record_class again;
    ASSERT_EQ(again.load(&db_, "", "", "ct1"), 0);
    EXPECT_EQ(again.station_ref, 1000);
    EXPECT_EQ(queues(again), "11,12");
    EXPECT_EQ(outside_query("select count(*) from dare_station"), "2\n");
}

// When the name exists in another department, that station is the pattern and not DEFAULT. The
// copy therefore has HIS2, the ocr flag and queue 21 of station 50, but the spelling "us1" that
// was asked for.
TEST_P(DareStationTest, AKnownNameInANewDepartmentCopiesThatStation) {
    add_station(50, "US1", 1, "HIS2");
    sql("update dare_station set ocr_flag = 'T' where station_ref = 50");
    sql("insert into dare_archive_destination values (50, 21)");
    // Queue 11 of the DEFAULT station is there to be left out; finding it in the new record would
    // mean that the wrong pattern was copied.
    sql("insert into dare_archive_destination values (1, 11)");
    dare_station_record_class s;
    ASSERT_EQ(s.load(&db_, "Hospital", "Cardio", "us1"), 0);
    EXPECT_EQ(s.station_ref, 1000);
    EXPECT_STREQ(s.station_name.text(), "us1");
    EXPECT_STREQ(s.institution_name.text(), "Hospital");
    EXPECT_STREQ(s.department_name.text(), "Cardio");
    // The department did not exist either and is created along with the station. Both get 1000,
    // because each table numbers its rows separately.
    EXPECT_EQ(s.department_ref, 1000);
    EXPECT_STREQ(s.his_ae_title.text(), "HIS2");
    EXPECT_EQ(s.ocr_flag, 1);
    EXPECT_EQ(queues(s), "21");
    EXPECT_EQ(outside_query("select department_name, institution_name from dare_department where department_ref = "
                            "1000"),
              "Cardio|Hospital\n");
    EXPECT_EQ(outside_query("select station_name, department_ref, his_ae_title from dare_station where station_ref = "
                            "1000"),
              "us1|1000|HIS2\n");
    EXPECT_EQ(outside_query("select queue_ref from dare_archive_destination where station_ref = 1000"), "21\n");
}

TEST_P(DareStationTest, WithoutNamesTheOneStationOfTheNameChoosesTheDepartmentAndTwoDoNot) {
    add_department(20, "East", "MR");
    add_department(21, "West", "MR");
    add_station(60, "MR1", 20, "EAST_HIS");
    dare_station_record_class one;
    // "default" as a department counts like no name at all. Only station 60 is called MR1, so its
    // department 20 decides and no row is made.
    ASSERT_EQ(one.load(&db_, "", "default", "MR1"), 0);
    EXPECT_EQ(one.station_ref, 60);
    EXPECT_STREQ(one.institution_name.text(), "East");

    // A second MR1 in department 21 makes the name ambiguous, so it can no longer decide the
    // department.
    add_station(61, "MR1", 21, "WEST_HIS");
    dare_station_record_class two;
    ASSERT_EQ(two.load(&db_, "", "", "MR1"), 0);
    // Neither station's department: DEFAULT/DEFAULT, and a new row there
    // copying the first station of the name.
    EXPECT_EQ(two.department_ref, 1);
    EXPECT_EQ(two.station_ref, 1000);
    EXPECT_STREQ(two.his_ae_title.text(), "EAST_HIS");
    // Stations 60 and 61, and the new 1000 in the DEFAULT department.
    EXPECT_EQ(outside_query("select count(*) from dare_station where station_name = 'MR1'"), "3\n");
}

TEST_P(DareStationTest, FlagsQueuesAndFailuresWhileReading) {
    // Covers several spellings in one row: 'true' and 't' are read as 1, while 'F', an empty text,
    // 'x' and 'no' are read as 0.
    sql("update dare_station set verify_flag = 'true', notify_started = 't', notify_completed = 'F', "
        "notify_verified = '', notify_read = 'x', archive_flag = 'no' where station_ref = 1");
    // Queue 11 is listed twice and must be kept once. Queue 13 belongs to station 99, which does
    // not exist, and must not disturb the reading of the others.
    sql("insert into dare_archive_destination values (1, 11)");
    sql("insert into dare_archive_destination values (1, 11)");
    sql("insert into dare_archive_destination values (1, 12)");
    sql("insert into dare_archive_destination values (99, 13)");
    rq_log_capture log;
    dare_station_record_class s;
    ASSERT_EQ(s.load(&db_, "", "", "DEFAULT"), 0);
    const int32_t flags[] = {s.verify_flag, s.notify_started, s.notify_completed, s.notify_verified, s.notify_read,
                             s.archive_flag};
    const int32_t expected[] = {1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_EQ(queues(s), "11,12");
    // Counts the matching lines, since each comparison adds 0 or 1. Exactly one is expected for
    // the one repeated row.
    size_t duplicates = 0;
    for (auto& l : log.lines())
        duplicates += l.find("dare_station_record_class::add_archive_queue_ref: ignoring duplicate queue_ref of 11 "
                             "for station_ref 1") != std::string::npos;
    EXPECT_EQ(duplicates, 1u);

    // A station whose department is gone is read with DEFAULT names; loading
    // it without names cannot choose its department.
    add_station(70, "GONE", 77);
    dare_station_record_class gone;
    // The row itself is read without trouble. The load then takes department 77 from it, the only
    // station of that name, and fails because that department cannot be loaded.
    EXPECT_EQ(gone.load(&db_, "", "", "GONE"), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'D', "freshen_stations: failed to load parameters for department_ref 77, setting "
                                    "institution and department names to defaults"));
    EXPECT_TRUE(rq_logged(log, 'E', "dare_station_record_class::load: failed to load department information, code "
                                    "is 22003"));

    sql("drop table dare_archive_destination");
    // The record already holds DEFAULT, so a different name is needed to make it look further. A
    // failed read of the queues fails the whole refresh, which the direct call below confirms.
    EXPECT_EQ(s.load(&db_, "", "", "OTHER"), DARE_DATABASE_FAILURE);
    EXPECT_EQ(freshen_stations(&db_), DARE_DATABASE_FAILURE);
}

TEST_P(DareStationTest, AFailedInsertReturnsItsCodeAndLeavesNoRef) {
    sql("drop table dare_station");
    // The check constraint makes the insert of this one name fail while everything before it still
    // works. The table starts empty, so there is no DEFAULT row to copy either.
    ASSERT_EQ(run_sql("create table dare_station (station_ref integer not null, station_name varchar(64), alias "
                      "varchar(64), department_ref integer, his_ae_title varchar(16), verify_flag varchar(8), "
                      "notify_started varchar(8), notify_completed varchar(8), notify_verified varchar(8), "
                      "notify_read varchar(8), archive_flag varchar(8), archive_multiframe varchar(8), routing_name "
                      "varchar(64), allow_null_accession_number varchar(8), ignore_accession_number varchar(8), "
                      "verify_patient_id varchar(8), verify_patient_name varchar(8), verify_modality varchar(8), "
                      "ocr_flag varchar(8), demog_layout_name varchar(64), acquisition_mode varchar(32), ocr_layouts "
                      "varchar(255), ocr_patient_name_filter varchar(32), ocr_patient_id_filter varchar(32), "
                      "ocr_accession_number_filter varchar(32), ocr_study_description_filter varchar(32), "
                      "check (station_name <> 'REFUSED'))"),
              0);
    // The table was rebuilt with run_sql, so rows cached from the old one have to be dropped by
    // hand.
    qeb_clear_domain_local_cache();
    rq_log_capture log;
    dare_station_record_class s;
    EXPECT_EQ(s.load(&db_, "", "", "REFUSED"), DARE_DATABASE_FAILURE);
    // The ref taken for the failed insert must not stay in the record, which would otherwise look
    // as if it had been saved.
    EXPECT_EQ(s.station_ref, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_station_record_class::load: failed to add new station configuration for "
                                    "\"REFUSED\", code is 22004"));
    // An explicit save of a record without a department finds one first.
    dare_station_record_class direct;
    direct.station_name = "DIRECT";
    direct.institution_name = "North";
    direct.department_name = "CT";
    // The record has no refs yet, so save first finds or makes the department North/CT and then
    // inserts the station. Number 1000 was used up by the refused insert and is not given out
    // again.
    ASSERT_EQ(direct.save(&db_), 0);
    EXPECT_EQ(direct.station_ref, 1001);  // the refused insert used 1000
    EXPECT_EQ(direct.department_ref, 1000);
    direct.alias = "renamed";
    // Now the record has a station_ref, so the same call updates its row. The query below finds
    // one row with the new alias, not two.
    ASSERT_EQ(direct.save(&db_), 0);
    EXPECT_EQ(outside_query("select station_ref, station_name, alias, department_ref from dare_station"),
              "1001|DIRECT|renamed|1000\n");
}

// Neither the department nor the station exists, so the threads race in both steps. All of them
// share db_, and each must come back with code 0 and the same two refs, whichever thread made the
// rows.
TEST_P(DareStationTest, EightThreadsAskingForOneNewStationMakeOneRow) {
    const int threads = 8;
    // Both vectors have their full size before a thread starts, so no element moves while it is in
    // use, and each thread touches only its own. The index is captured by value because the loop
    // goes on changing it.
    std::vector<dare_station_record_class> records(threads);
    std::vector<int> results(threads, -1);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] { results[i] = records[i].load(&db_, "Clinic", "Ortho", "XR9"); });
    for (auto& t : running) t.join();
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(records[i].station_ref, records[0].station_ref) << i;
        EXPECT_EQ(records[i].department_ref, records[0].department_ref) << i;
    }
    EXPECT_EQ(outside_query("select count(*) from dare_station where station_name = 'XR9'"), "1\n");
    EXPECT_EQ(outside_query("select count(*) from dare_department where department_name = 'Ortho'"), "1\n");
}

TEST_P(DareStationTest, AfterAnotherProgramMovesTheCounterTheNextCallPastTenSecondsReReads) {
    // Static, so that the run on the second database starts a day after the first. With the same
    // start time the check interval of the earlier run might not be over yet.
    static int64_t start = 2100000000000LL;
    start += 86400000LL;
    port::fake_clock clock(start);
    port::clock_override use(&clock);
    sql("insert into qeb_ref_count (name, ref_count) values ('DATABASE_UPDATE_REF', 5000)");
    // A second cached table, so that the test can show two caches reacting to one move of the
    // counter.
    sql("insert into dare_remote_access values (2, 'F', 'first', '', '', '')");
    dare_station_record_class s;
    ASSERT_EQ(s.load(&db_, "", "", ""), 0);
    dare_remote_access_class access(&db_);
    int dialup = -1;
    char entry[65], book[65], user[65], password[65];
    ASSERT_EQ(access.get_remote_access_parameters(2, &dialup, entry, 65, book, 65, user, 65, password, 65), 0);
    EXPECT_STREQ(entry, "first");
    // The first look at the domain reads the counter; from then on it is
    // read once per 10 seconds.
    ASSERT_EQ(s.load(&db_, "", "", "DEFAULT"), 0);

    // Another program changes both tables and moves the counter.
    outside_query("update dare_station set his_ae_title = 'MOVED' where station_ref = 1; "
                  "update dare_remote_access set dialup_entry_name = 'second'; "
                  "update qeb_ref_count set ref_count = ref_count + 1 where name = 'DATABASE_UPDATE_REF'");
    clock.advance(9000);
    // A new record is needed each time, as one that already holds the station is not filled again.
    // At 9 seconds both caches still answer with the old values.
    dare_station_record_class within;
    ASSERT_EQ(within.load(&db_, "", "", ""), 0);
    EXPECT_STREQ(within.his_ae_title.text(), "BROKER");
    ASSERT_EQ(access.get_remote_access_parameters(2, &dialup, entry, 65, book, 65, user, 65, password, 65), 0);
    EXPECT_STREQ(entry, "first");

    // 9 and 2 make 11 seconds, past the interval of 10. The station load is the first to notice
    // the new counter, and the remote access call after it must still re-read its own table.
    clock.advance(2000);
    dare_station_record_class past;
    ASSERT_EQ(past.load(&db_, "", "", ""), 0);
    EXPECT_STREQ(past.his_ae_title.text(), "MOVED");
    ASSERT_EQ(access.get_remote_access_parameters(2, &dialup, entry, 65, book, 65, user, 65, password, 65), 0);
    EXPECT_STREQ(entry, "second");
}

// The parameter names the database, so each test runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Databases, DareStationTest, ::testing::Values("sqlite", "pg"));

}  // namespace
