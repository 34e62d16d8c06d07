// The qsl archive calls on both databases: objects and lists, sends, the
// move of a series, status updates with the HIS on loopback, the best cache
// copy and whether an AE may be sent to.
#include <gtest/gtest.h>

#include <string>

#include "archive/qsl/qsl_objects.h"
#include "platform/qsl_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

// Exercises the C style qsl calls: handling of objects and lists, sending and moving, study status
// changes, and lookups of cache copies and transmit rights. Calls report through a return code,
// output parameters and the log, and the tests check these together with the rows left in the
// database. Tests that reach the HIS start a his_peer on loopback, point a service row at its port
// and join it before looking at the received commands. The constant is the SOP class UID of the
// Modality Performed Procedure Step, which that peer is set up with.
const char k_mpps[] = "1.2.840.10008.3.1.2.3.3";

class QslObjectsTest : public SiteRecordsTest {
protected:
    void SetUp() override {
        SiteRecordsTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the statements below would run on an unprepared database.
        if (IsSkipped() || HasFatalFailure()) return;
        site();
        // The sends, moves and status changes below are all made in the name of this user.
        sql("insert into dare_user (user_id, privilege_level) values ('doctor', 'RADIOLOGIST')");
    }
    qsl_database_handle_class handle_{&db_, 0};
};

// What the alloc calls hand out is released with the matching free call. Null arguments are
// refused with QSL_STEP_FAILED, which differs from the QSL_NOT_FOUND of an empty list.
TEST(QslObjects, objects_and_lists_belong_to_the_caller) {
    EXPECT_EQ(qsl_free_object_list(nullptr), QSL_STEP_FAILED);
    EXPECT_EQ(qsl_free_object(nullptr), QSL_STEP_FAILED);
    norva_list_class* list = nullptr;
    ASSERT_EQ(qsl_alloc_object_list(&list), 0);
    qdz_object_class* object = nullptr;
    ASSERT_EQ(qsl_alloc_object(&object), 0);
    EXPECT_EQ(qsl_remove_first_object_from_object_list(list, object), QSL_NOT_FOUND);
    EXPECT_EQ(qsl_remove_first_object_from_object_list(nullptr, object), QSL_STEP_FAILED);
    // Both start at 7 so that the -1 and 0 below prove that the outputs are written even if the
    // attribute is missing.
    int32_t value = 7, length = 7;
    rq_log_capture cap;
    EXPECT_EQ(qsl_get_object_long_attribute(object, "study", "study_ref", &value, &length), QSL_NOT_FOUND);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_get_object_long_attribute: attribute study.study_ref is set to -1"));
    // The old content must be gone as well: a failed read leaves an empty text, not the previous
    // one.
    char text[8] = "x";
    EXPECT_EQ(qsl_get_object_string_attribute(object, "study", "study_uid", text, sizeof text, &length), QSL_NOT_FOUND);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(qsl_free_object(object), 0);
    ASSERT_EQ(qsl_free_object_list(list), 0);
}

TEST_P(QslObjectsTest, values_lists_and_sends) {
    qdz_object_class* object = nullptr;
    ASSERT_EQ(qsl_alloc_object(&object), 0);
    object->set_attribute(wk::study.study_ref, 12L);
    object->set_attribute(wk::study.study_uid, "1.2.826.0.1.3680043.9.7410.12");
    norva_list_class* list = nullptr;
    ASSERT_EQ(qsl_alloc_object_list(&list), 0);
    // From here on the test frees only the list, not object; the values come back out through
    // first.
    norva_ref_list_push_back(*list, object);
    qdz_object_class first;
    ASSERT_EQ(qsl_remove_first_object_from_object_list(list, &first), 0);
    int32_t value = 0, length = 0;
    ASSERT_EQ(qsl_get_object_long_attribute(&first, "study", "study_ref", &value, &length), 0);
    EXPECT_EQ(value, 12);
    // For a LONG the length is the size of the value in bytes, not its number of digits.
    EXPECT_EQ(length, 4);
    // Eight bytes leave room for seven characters, so the uid is cut to 1.2.826, and the length
    // reports those 7. The call still succeeds.
    char text[8];
    ASSERT_EQ(qsl_get_object_string_attribute(&first, "study", "study_uid", text, sizeof text, &length), 0);
    EXPECT_STREQ(text, "1.2.826");
    EXPECT_EQ(length, 7);
    ASSERT_EQ(qsl_free_object_list(list), 0);

    ASSERT_EQ(qsl_send_study(&handle_, "doctor", 12, 1, 2, "STATION", "DEST"), 0);
    ASSERT_EQ(qsl_send_series(&handle_, "doctor", 21, 1, 2, "STATION", "DEST"), 0);
    ASSERT_EQ(qsl_send_object(&handle_, "doctor", 31, 1, 2, "STATION", "DEST"), 0);
    // One job per send, each naming its level and the reference passed in: study 12, series 21,
    // object 31.
    EXPECT_EQ(jobs(), "SEND|DEST|STUDY|12|NEW|101\nSEND|DEST|SERIES|21|NEW|101\nSEND|DEST|OBJECT|31|NEW|101\n");
    rq_log_capture cap;
    EXPECT_EQ(qsl_send_study(&handle_, "doctor", 77, 1, 2, "STATION", "DEST"), QSL_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_send_study: failed to send study_ref 77, code is 22003"));
    // The series exists but the destination does not, which gives another code than the missing
    // study above.
    EXPECT_EQ(qsl_send_series(&handle_, "doctor", 21, 1, 2, "STATION", "NOWHERE"), QSL_STEP_FAILED);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_send_series: failed to send series, code is 22001"));
}

TEST_P(QslObjectsTest, a_series_moves_from_the_archive_the_station_prefers) {
    int32_t job_ref = 0;
    rq_log_capture cap;
    // No QDZ_SCP service is set up yet, so the move has to fail, and it must do so before a job is
    // written.
    EXPECT_EQ(qsl_move_series_ex(&handle_, &job_ref, "doctor", "ACC12", "DEMO0001", "1.2.826.0.1.3680043.9.7410.12",
                                 "1.2.3", 1, "STATION", "DEMO_STATION"),
              QSL_STEP_FAILED);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_move_series_ex: unable to create job to move series_uid 1.2.3, no QDZ_SCP "
                                    "found in cluster"));
    EXPECT_EQ(count("qeb_job"), "0\n");
    // Two archives; the seeded priorities toward the station, ascending,
    // put AE 3 (5) before AE 2 (10).
    for (int ae : {2, 3}) {
        // Numbers derive from the AE: for AE 3 these are services 300 and 301 and queue 302. The
        // 302 in the job below therefore shows that AE 3 was chosen.
        process_service(ae * 100, ae, "PUBLIC", "DICOM", "QDZ_SCP");
        process_service(ae * 100 + 1, ae, "PUBLIC", "QUEUE", "QDZ_SCU");
        queue(ae * 100 + 2, "QDZ_SCU", ae * 100 + 1);
    }
    ASSERT_EQ(qsl_move_series_ex(&handle_, &job_ref, "doctor", "ACC12", "DEMO0001", "1.2.826.0.1.3680043.9.7410.12",
                                 "1.2.3", 1, "STATION", "DEMO_STATION"),
              0);
    EXPECT_EQ(jobs(), "MOVE_SERIES|DEMO_STATION|MOVE_ITEM|0|NEW|302\n");
    // The item must carry the reference returned in job_ref, which ties it to the job just
    // created.
    EXPECT_EQ(outside_query("select job_ref, destination, series_uid from dare_move_item"),
              n(job_ref) + "|DEMO_ARCHIVE_2|1.2.3\n");
}

TEST_P(QslObjectsTest, a_status_change_tells_the_his_once) {
    int32_t study_ref = 12;
    // Captures study_ref by reference, so the assignment of 77 near the end redirects the same
    // helper to a study that does not exist.
    auto update = [&](const char* letter) {
        return qsl_update_study_status(&handle_, "doctor", &study_ref, letter, "MOD1");
    };
    rq_log_capture cap;
    EXPECT_EQ(update("N"), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_update_study_status: nothing to do"));
    EXPECT_EQ(update("x"), QSL_STEP_FAILED);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_update_study_status: unexpected study_status of \"x\""));
    {
        // N to D makes the study read: the change tells the HIS, and the
        // call does not again (a second association would find nobody).
        his_peer peer(k_mpps, 1);
        his(peer.port(), {"MODALITY_PERFORMED_PROCEDURE_STEP"});
        // Short timeouts keep the test from hanging should the peer not answer.
        sql("update qeb_service set connect_timeout = 2, read_timeout = 2 where service_ref = 201");
        sql("update dare_study set status = 'N', study_status_id = null where study_ref = 12");
        ASSERT_EQ(update("D"), 0);
        // Waits until the peer is done; only then may its commands be counted.
        peer.join();
        EXPECT_EQ(peer.commands.size(), 1u);
        EXPECT_FALSE(cap.contains("unable to request association"));
        EXPECT_FALSE(cap.contains("failed to create performed procedure step"));
    }
    {
        // d to D at a station that asks for it: one message, the call's.
        his_peer peer(k_mpps, 1);
        // The second peer listens on a new port, so the existing service row is redirected instead
        // of being created again.
        sql("update qeb_service set port = " + n(peer.port()) + " where service_ref = 201");
        // The study is already READ, so the change of status alone has nothing to report.
        sql("update dare_study set status = 'd', study_status_id = 'READ' where study_ref = 12");
        ASSERT_EQ(update("D"), 0);
        peer.join();
        EXPECT_EQ(peer.commands.size(), 1u);
        EXPECT_FALSE(cap.contains("unable to request association"));
    }
    // D to R: none.
    cap.clear();
    // A further change after reading is stored without a message, and study_status_id keeps its
    // READ.
    ASSERT_EQ(update("R"), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_update_study_status: no notification will be sent to the his"));
    EXPECT_EQ(outside_query("select status, study_status_id from dare_study where study_ref = 12"), "R|READ\n");
    study_ref = 77;
    EXPECT_EQ(update("R"), QSL_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_update_study_status: unable to load study with study_ref: 77, code is 22003"));
}

TEST_P(QslObjectsTest, a_study_read_reaches_the_his_or_reports_why_not) {
    qdz_object_class study;
    study.set_attribute(wk::study.study_ref, 12L);
    rq_log_capture cap;
    EXPECT_EQ(qsl_study_read(&handle_, &study, "STATION", "NOHIS"), QSL_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_study_read: failed to get configuration for \"NOHIS\", code is 20003"));
    // A configured HIS with nobody listening on its port: the configuration is found this time and
    // the failure moves on to the association.
    his(rq_free_port(), {"MODALITY_PERFORMED_PROCEDURE_STEP"});
    EXPECT_NE(qsl_study_read(&handle_, &study, "STATION", "HIS"), 0);
    // Only the start of the message is compared, since the code depends on how the connection
    // fails.
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_study_read: unable to request association, code is "));
}

TEST_P(QslObjectsTest, the_best_cached_copy_and_transmittable_aes) {
    sql("update voz_cache_volume set dir_name = '/cache/c1' where volume_ref = 101");
    // Places object 31 on volume 101, whose directory was set just above; without a location row
    // there would be no copy to find.
    rows.location(1, 31, 101);
    int32_t location_ref = 0, volume_ref = 0, ae_ref = 0;
    char visible = 0, path[64];
    ASSERT_EQ(qsl_find_best_cache_location(&handle_, 1, 31, &location_ref, &volume_ref, &ae_ref, &visible, path,
                                           sizeof path),
              0);
    EXPECT_EQ(volume_ref, 101);
    EXPECT_EQ(visible, 'T');
    // Compares only the volume's directory, as the rest of the path is not fixed by this test.
    EXPECT_EQ(std::string(path).substr(0, 10), "/cache/c1/");
    rq_log_capture cap;
    // Object 99 has no location row, so the search must report a failure instead of a leftover
    // path.
    EXPECT_NE(qsl_find_best_cache_location(&handle_, 1, 99, &location_ref, &volume_ref, &ae_ref, &visible, path,
                                           sizeof path),
              0);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_find_best_cache_location(): failed to find best cache path, code is 21003"));

    sql("insert into dare_ae (ae_ref, can_transmit) values (5, 'T')");
    sql("insert into dare_ae (ae_ref, can_transmit) values (2, 'F')");
    cap.clear();
    EXPECT_EQ(qsl_ae_can_transmit(&handle_, 5), 1);
    EXPECT_EQ(qsl_ae_can_transmit(&handle_, 2), 0);
    // An AE without a dare_ae row counts as not transmittable, just like one marked F, but it
    // leaves no message in the log.
    EXPECT_EQ(qsl_ae_can_transmit(&handle_, 77), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_ae_can_transmit: ae_ref 5 is transmittable"));
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_ae_can_transmit: ae_ref 2 is not transmittable, the transmit value is 0"));
    EXPECT_FALSE(cap.contains("ae_ref 77"));
}

INSTANTIATE_TEST_SUITE_P(Databases, QslObjectsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
