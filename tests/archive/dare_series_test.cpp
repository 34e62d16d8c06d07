// Series and object records on both databases: loads, the series of a
// received object (also two stations at once), sends, deletes that hide
// copies on one AE with their counts and signals, and the sweep.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "archive/dare_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

using SeriesRecordTest = StudyRecordsTest;

// A received object of a series of a study.
void received(qdz_object_class& o, const char* series_uid, long study_ref, const char* description = "") {
    // The description is set only when it is not empty, so an object made without one lacks the
    // attribute altogether. Each object gets the same sop_instance_uid; what tells the cases apart
    // is the series uid, the study and the description.
    o.set_attribute(wk::series.series_uid, series_uid);
    o.set_attribute(wk::series.study_ref, study_ref);
    o.set_attribute(wk::series.modality, "CT");
    if (*description) o.set_attribute(wk::series.series_description, description);
    o.set_attribute(wk::object.sop_instance_uid, "1.9.9");
}

// The key 21 and the uid 1.2.3 lead to the same seeded series, which is checked in both
// directions. Every refused load returns DARE_NOT_FOUND, so the log is what separates the causes:
// 'E' for a key that cannot be valid (0, -1, empty), 'D' for a well-formed key without a row.
TEST_P(SeriesRecordTest, series_and_objects_load_by_key_and_refuse_bad_ones) {
    dare_series_object_class series;
    ASSERT_EQ(series.load_series(&db_, 21), 0);
    EXPECT_STREQ(series.get_string_attribute(wk::series.series_uid), "1.2.3");
    // Loads by uid into a record that already holds this series, which must succeed as well. The
    // fresh record below shows that the uid alone is enough to find key 21.
    EXPECT_EQ(series.load_series(&db_, "1.2.3"), 0);
    dare_series_object_class by_uid;
    ASSERT_EQ(by_uid.load_series(&db_, "1.2.3"), 0);
    EXPECT_EQ(by_uid.series_ref(), 21);
    dare_object_object_class object;
    ASSERT_EQ(object.load_object(&db_, 31), 0);
    EXPECT_STREQ(object.get_string_attribute(wk::object.sop_instance_uid), "1.2.3.1");
    rq_log_capture cap;
    EXPECT_EQ(dare_series_object_class().load_series(&db_, 0), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "load_series: failed to load series with series_ref of 0"));
    EXPECT_EQ(dare_series_object_class().load_series(&db_, ""), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "load_series: failed to load series with null uid"));
    // The quote has to reach the database as part of the value. The expected result is an ordinary
    // miss with the uid logged unchanged, not a database failure from a broken statement.
    EXPECT_EQ(dare_series_object_class().load_series(&db_, "9.9'9"), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'D', "load_series: failed to find series_uid 9.9'9"));
    EXPECT_EQ(dare_object_object_class().load_object(&db_, -1), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "load_object: failed to load object with object_ref of -1"));
    EXPECT_EQ(dare_object_object_class().load_object(&db_, 99), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'D', "load_object: failed to find object_ref 99"));
}

// Follows submit through its outcomes: nothing to do, row made, row found, uid refused, and
// summary series. Each submit gets its own dare_series_class and object, so a second one can learn
// the key only from what the first left behind.
TEST_P(SeriesRecordTest, a_received_object_finds_or_makes_its_one_series) {
    // A second study of patient 1, needed below as the wrong owner of uid 1.5.
    sql("insert into dare_study (study_ref, patient_ref, study_uid) values (13, 1, '1.13')");
    // Without a series uid: nothing is made.
    qdz_object_class loose;
    // An empty uid is not an error: submit returns 0, both series_ref attributes read as 0, and
    // the table keeps just its one seeded series.
    received(loose, "", 12);
    ASSERT_EQ(dare_series_class(&db_).submit(loose), 0);
    EXPECT_EQ(loose.get_long_attribute(wk::series.series_ref), 0);
    EXPECT_EQ(loose.get_long_attribute(wk::object.series_ref), 0);
    EXPECT_EQ(count("dare_series"), "1\n");
    // One uid twice for one study: one row, one key.
    qdz_object_class first, second;
    received(first, "1.5", 12);
    received(second, "1.5", 12);
    ASSERT_EQ(dare_series_class(&db_).submit(first), 0);
    ASSERT_EQ(dare_series_class(&db_).submit(second), 0);
    // The key is returned under two attributes, the one of the series and the one of the object.
    // Both must agree, because the object's row refers to its series through the second.
    const long ref = first.get_long_attribute(wk::series.series_ref);
    EXPECT_GT(ref, 0);
    EXPECT_EQ(second.get_long_attribute(wk::series.series_ref), ref);
    EXPECT_EQ(second.get_long_attribute(wk::object.series_ref), ref);
    EXPECT_EQ(count("dare_series", "series_uid = '1.5'"), "1\n");
    // The same uid for another study is refused.
    qdz_object_class other;
    // Uid 1.5 already belongs to study 12, so study 13 is turned down with a code of its own and
    // the existing row stays the only one with that uid.
    received(other, "1.5", 13);
    rq_log_capture cap;
    EXPECT_EQ(dare_series_class(&db_).submit(other), DARE_SERIES_OF_OTHER_STUDY);
    EXPECT_TRUE(rq_logged(cap, 'E', "submit: series already belongs to a different study, existing study_ref 12, new "
                                    "study_ref 13"));
    EXPECT_EQ(count("dare_series", "series_uid = '1.5'"), "1\n");
    // A summary series, whatever its letters.
    qdz_object_class summary;
    // The mixed case "Summary SERIES" must still be recognised. It has two effects: the new row
    // gets the type SUMMARY, and study 12 points to it through summary_series_ref.
    received(summary, "1.6", 12, "Summary SERIES");
    ASSERT_EQ(dare_series_class(&db_).submit(summary), 0);
    const std::string s = n(summary.get_long_attribute(wk::series.series_ref));
    EXPECT_EQ(outside_query("select norva_series_type from dare_series where series_ref = " + s), "SUMMARY\n");
    EXPECT_EQ(outside_query("select summary_series_ref from dare_study where study_ref = 12"), s + "\n");
}

// Finding no row and then inserting one is a race between two connections. Both callers must still
// get code 0 and the same key, so the one that comes second has to end up with the row of the
// first instead of an error or a second row.
TEST_P(SeriesRecordTest, two_stations_submitting_one_series_make_one_row) {
    // The second station: a connection of its own.
    norva_database_class other;
    other.set_data_source(source_.dsn.c_str());
    other.set_user(source_.user.c_str());
    other.set_password(source_.password.c_str());
    ASSERT_EQ(other.connect(), 0);
    // Each round takes a fresh uid, 1.7.0 to 1.7.3, so the two threads compete to create a row
    // every time. A repeated uid would only test finding it.
    for (int round = 0; round < 4; ++round) {
        const std::string uid = "1.7." + n(round);
        long refs[2] = {0, 0};
        // Starts at -1 so that a slot no submit has written cannot pass for the success code 0.
        int codes[2] = {-1, -1};
        // Each thread has its own object and connection and writes only its own slot of the two
        // arrays, so the test needs no lock. The slots are read after both joins.
        std::thread a([&] {
            qdz_object_class o;
            received(o, uid.c_str(), 12);
            codes[0] = dare_series_class(&db_).submit(o);
            refs[0] = o.get_long_attribute(wk::series.series_ref);
        });
        std::thread b([&] {
            qdz_object_class o;
            received(o, uid.c_str(), 12);
            codes[1] = dare_series_class(&other).submit(o);
            refs[1] = o.get_long_attribute(wk::series.series_ref);
        });
        a.join();
        b.join();
        EXPECT_EQ(codes[0], 0) << uid;
        EXPECT_EQ(codes[1], 0) << uid;
        EXPECT_EQ(refs[0], refs[1]) << uid;
        EXPECT_EQ(count("dare_series", "series_uid = '" + uid + "'"), "1\n") << uid;
    }
    other.disconnect();
}

// A send queues a job and records an event, for a series and for an object alike. Both go to DEST,
// and both events carry the identifier ACC12.
TEST_P(SeriesRecordTest, series_and_objects_are_sent_through_jobs) {
    site();
    ASSERT_EQ(dare_series_class(&db_).send("doctor", 21, 1, 3, "STATION", "DEST", "QDZ_SCU", 0), 0);
    ASSERT_EQ(dare_object_class(&db_).send("doctor", 31, 1, 3, "STATION", "DEST", "QDZ_SCU", 0), 0);
    EXPECT_EQ(jobs(), "SEND|DEST|SERIES|21|NEW|101\nSEND|DEST|OBJECT|31|NEW|101\n");
    // Read in job_ref order, so the first value belongs to the series job and the second to the
    // object job.
    EXPECT_EQ(outside_query("select remaining from qeb_job order by job_ref"), "0\n1\n");
    EXPECT_EQ(outside_query("select event_type, object_type, object_ref, identifier from qeb_event"),
              "SERIES_TRANSMITTED|SERIES|21|ACC12\nOBJECT_TRANSMITTED|OBJECT|31|ACC12\n");
    rq_log_capture cap;
    // Key 99 exists neither as a series nor as an object. Each send stops at loading its record
    // and returns DARE_NOT_FOUND, which the log shows as 22003.
    EXPECT_EQ(dare_series_class(&db_).send("doctor", 99, 1, 3, "STATION", "DEST", "QDZ_SCU", 0), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_series_class::send: failed to load series object, code is 22003"));
    EXPECT_EQ(dare_object_class(&db_).send("doctor", 99, 1, 3, "STATION", "DEST", "QDZ_SCU", 0), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_object_class::send: failed to load object object, code is 22003"));
}

// Copies of the seeded objects: AE 1's cache volume 101 holds two of object
// 31, AE 2's volume 102 one; a signal receiver on each AE.
class SeriesDeleteTest : public StudyRecordsTest {
protected:
    void SetUp() override {
        StudyRecordsTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before rows are written to a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        rows.location(1, 31, 101);
        rows.location(2, 31, 101);
        rows.location(3, 31, 102);
        // AE 1 gets receiver 901 in hears[0] and AE 2 gets 902 in hears[1]. Both signal names are
        // targeted at both receivers, so either kind of delete can be heard on either AE.
        for (int ae : {1, 2}) {
            hears[ae - 1] = &receiver(900 + ae, ae, "127.0.0." + n(ae + 1));
            target("SERIES_DELETED", 1, 900 + ae);
            target("OBJECT_DELETED", 2, 900 + ae);
        }
    }
    // Indexed by AE number minus one. The pointers refer to what the fixture's receiver() hands
    // out by reference, so nothing is deleted here, and they stay null if SetUp returns early.
    rq_loopback_listener* hears[2] = {};
};

TEST_P(SeriesDeleteTest, a_series_is_hidden_on_one_ae_counted_and_signalled) {
    // Series 21 on AE 1 with volume type 'C' covers locations 1 and 2, both on volume 101.
    // Location 3 is a copy of the same object on AE 2 and must stay visible.
    ASSERT_EQ(dare_series_class(&db_).delete_series("doctor", 21, 1, 'C'), 0);
    EXPECT_EQ(outside_query("select location_ref, visible from voz_location order by location_ref"),
              "1|F\n2|F\n3|T\n");
    EXPECT_EQ(outside_query("select user_id, event_type, object_ref, event_info from qeb_event"),
              "doctor|SERIES_DELETED|21|volume_type=C\n");
    // The signal arrives over a connection, so the test waits for it before it looks at
    // received(). Calling front() on an empty list would be undefined.
    ASSERT_TRUE(hears[0]->wait_for(1));
    rq_signal_record signal;
    ASSERT_TRUE(rq_parse_signal_record(hears[0]->received().front(), &signal));
    EXPECT_EQ(signal.name, "SERIES_DELETED");
    EXPECT_EQ(signal.signal_ref, 21);
    // The seeded count of AE 1 followed the hidden copies.
    EXPECT_EQ(count("dare_study_location", "study_ref = 12 and ae_ref = 1"), "0\n");
    // Nothing visible there any more: still recorded, counted and signalled.
    sql("update dare_study_location set num_objects = 5 where study_ref = 12");
    // Type 'A' on AE 2 hides nothing, as location 3 keeps its 'T'. The call still returns 0, adds
    // a second event and signals the receiver of AE 2, so success does not mean that a copy was
    // hidden.
    ASSERT_EQ(dare_series_class(&db_).delete_series("doctor", 21, 2, 'A'), 0);
    EXPECT_EQ(count("qeb_event"), "2\n");
    ASSERT_TRUE(hears[1]->wait_for(1));
    EXPECT_EQ(outside_query("select visible from voz_location where location_ref = 3"), "T\n");
    rq_log_capture cap;
    EXPECT_EQ(dare_series_class(&db_).delete_series("doctor", 99, 1, 'C'), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "delete_series: failed to load series, code is 22003"));
}

// Unlike delete_series, this call names neither an AE nor a volume type. It hides copies on both
// AEs and records volume_type=ALL.
TEST_P(SeriesDeleteTest, an_object_s_copies_are_each_hidden_counted_and_signalled) {
    ASSERT_EQ(dare_object_class(&db_).delete_object("doctor", 31), 0);
    EXPECT_EQ(count("voz_location", "visible = 'T'"), "0\n");
    EXPECT_EQ(outside_query("select event_type, event_info from qeb_event"), "OBJECT_DELETED|volume_type=ALL\n");
    // Two copies on AE 1: signalled twice.
    ASSERT_TRUE(hears[0]->wait_for(2));
    ASSERT_TRUE(hears[1]->wait_for(1));
    EXPECT_EQ(names(*hears[0]), (std::vector<std::string>{"OBJECT_DELETED", "OBJECT_DELETED"}));
    // The rows stay; only a sweep removes them.
    EXPECT_EQ(count("dare_object", "object_ref = 31"), "1\n");
    rq_log_capture cap;
    EXPECT_EQ(dare_object_class(&db_).delete_object("doctor", 99), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "delete_object: failed to load object, code is 22003"));
}

// A sweep removes rows for good, in contrast to the deletes above, which only hide copies. Object
// 32 shares study 12 with object 31, so the study survives the first removal and goes with the
// second.
TEST_P(SeriesRecordTest, a_sweep_removes_an_unreferenced_object_and_an_emptied_study) {
    sql("insert into dare_object_detail (object_ref) values (32)");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid) values (32, 21, 12, '1.2.3.2')");
    // Object 32 gets a row in each table that may refer to it, so that a table the sweep leaves
    // out shows up in the counts below. These four need only the object_ref; markup and implants
    // need a second column.
    for (const char* table : {"dare_transmitted_objects", "dare_pending_deletes", "dare_storage_commit",
                              "dare_object_document"})
        sql(std::string("insert into ") + table + " (object_ref) values (32)");
    sql("insert into dare_markup (object_ref, frame_number) values (32, -1)");
    sql("insert into ortho_implant (object_ref, component_ref) values (32, 1)");
    // Registers a function for the deletion of an object, so the test can count how often the
    // sweep calls it and with which uid.
    sql("insert into dare_dll_extension (event_type, dll_name, function_name, is_enabled, ignore_return_code, "
        "unload_after_execute, usage_comments) values ('EventObjectDeleted', '" + std::string(DLL_NAME) +
        "', 'ext_text_pointer', 'T', 'T', 'F', 'test')");
    // A location left: nothing goes.
    rows.location(7, 32, 101, "F");
    // The location is already hidden ("F") and still holds the object back: a sweep goes by
    // whether a location row exists, not by whether it is visible. Keeping the object is a normal
    // result, so the code is 0.
    dare_object_class objects(&db_);
    ASSERT_EQ(objects.sweep(32, 1), 0);
    EXPECT_EQ(count("dare_object", "object_ref = 32"), "1\n");
    // Without one every row of the object goes; the implants' only where
    // the site has them (not set: written "F").
    sql("delete from voz_location");
    ASSERT_EQ(objects.sweep(32, 1), 0);
    std::string left;
    for (const char* table : {"dare_transmitted_objects", "dare_pending_deletes", "dare_storage_commit",
                              "dare_markup", "dare_object_detail", "dare_object_document", "ortho_implant",
                              "dare_object"})
        left += count(table, "object_ref = 32");
    // In the order of the loop, the single 1 is ortho_implant, the seventh table. The setting had
    // no value yet, so the sweep took it as "F", stored that and left the implant row alone.
    EXPECT_EQ(left, "0\n0\n0\n0\n0\n0\n1\n0\n");
    EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_section = 'GENERAL' and ini_key = "
                            "'ORTHO_IMPLANT_EXISTS'"),
              "F\n");
    // Two sweeps of object 32 have run, but the function was called once: the sweep that kept the
    // object must not announce a deletion.
    EXPECT_EQ(env_->count("begin ext_text_pointer 1.2.826.0.1.3680043.9.7410.12 1.2.3.2 1"), 1u);
    EXPECT_EQ(outside_query("select num_objects from dare_study where study_ref = 12"), "1\n");
    // The last object of the study, the study with it.
    dare_forget_ortho_implant_setting();
    sql("update qeb_ini set ini_value = 'T' where ini_key = 'ORTHO_IMPLANT_EXISTS'");
    sql("insert into ortho_implant (object_ref, component_ref) values (31, 1)");
    // Object 31 is the last one of study 12, and the second argument 1 asks for an emptied study
    // to be removed with it.
    ASSERT_EQ(dare_object_class(&db_).sweep(31, 1), 0);
    EXPECT_EQ(count("ortho_implant", "object_ref = 31"), "0\n");
    EXPECT_EQ(count("dare_study", "study_ref = 12"), "0\n");
    rq_log_capture cap;
    // The row is gone after the first sweep, so repeating it reports DARE_NOT_FOUND, unlike an
    // object that is merely kept, which gives 0.
    EXPECT_EQ(dare_object_class(&db_).sweep(31, 1), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_object_class::sweep: failed to find object_ref 31"));
}

// With 0 as the second argument the sweep still takes object 31 and updates the counts, but the
// study stays as an empty row with 0 objects and 0 images.
TEST_P(SeriesRecordTest, a_sweep_that_keeps_empty_studies_leaves_the_study) {
    dare_object_class objects(&db_);
    ASSERT_EQ(objects.sweep(31, 0), 0);
    EXPECT_EQ(outside_query("select num_objects, num_images from dare_study where study_ref = 12"), "0|0\n");
}

// SeriesRecordTest is only an alias of StudyRecordsTest, which gives the tests of this file a
// suite name of their own. Every test in both suites runs once for each database.
INSTANTIATE_TEST_SUITE_P(Databases, SeriesRecordTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, SeriesDeleteTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
