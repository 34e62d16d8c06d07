// AE capabilities and the choice of the AE that sends a study, on both
// databases: the site's AEs, services, processes, queues, study locations
// and AE priorities written by hand.
#include <gtest/gtest.h>

#include <string>

#include "archive/dare_ae.h"
#include "archive/dare_status.h"
#include "platform/qeb_status.h"
#include "tests/archive/archive_fixture.h"
#include "tests/archive/archive_rows.h"
#include "tests/support/log_capture.h"

namespace {

// Fills the configuration tables by hand, calls the AE lookups on db_ and compares return codes,
// output arguments and log lines. DareAeTest supplies the insert helpers; DareSourceTest adds a
// small site whose AEs, services and processes stay fixed, so its tests differ in study locations,
// priorities and queues. The lookups work on cached tables, so the rows helper clears the
// domain-local cache after each statement it runs, and the next lookup reads what was just
// written. Rows therefore have to go in before the call they are meant for.
std::string n(int v) { return std::to_string(v); }

class DareAeTest : public rq_cached_tables_test<rq_schema_db_test> {
protected:
    void SetUp() override {
        rq_cached_tables_test<rq_schema_db_test>::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it has
        // to be asked for here; otherwise the delete would run on a database that was not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        // The seed's AE priorities would hide the pairs the tests add.
        sql("delete from voz_ae_priority");
    }
    // The title goes through rq_sql_literal because one test needs an apostrophe in it (O'BRIEN).
    // The helpers below put their text between quotes as it is, so their arguments must not
    // contain one.
    void ae(int ref, const std::string& title) {
        sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (" + n(ref) + ", " + rq_sql_literal(title) +
            ", 0)");
    }
    // A service of the AE run by a process of that title (one process per
    // service, numbered as it).
    void service(int ref, int ae_ref, const char* type, const char* protocol, const char* process,
                 const char* host = "archive-host") {
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (" + n(ref) + ", " +
            n(ae_ref) + ", '" + type + "', '" + protocol + "', '" + host + "', 104)");
        sql("insert into qeb_process (process_ref, process_title) values (" + n(ref) + ", '" + process + "')");
        // The link row uses the one number twice: service(21, 2, ...) makes service 21, process 21
        // and the pair (21, 21). Two services can therefore not share a process here.
        sql("insert into qeb_implements (process_ref, service_ref) values (" + n(ref) + ", " + n(ref) + ")");
    }
    // A queue reaches its AE through the service: queue 101 on service 11 belongs to AE 1 because
    // service 11 does.
    void queue(int ref, const char* title, int service_ref) {
        sql("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (" + n(ref) + ", '" + title +
            "', '', " + n(service_ref) + ")");
    }
    void priority(int source, int destination, int value) {
        sql("insert into voz_ae_priority (source, destination, priority) values (" + n(source) + ", " +
            n(destination) + ", " + n(value) + ")");
    }
    // The statement's code is kept before the cache is cleared, so the caller still gets the
    // result of its own insert.
    rq_archive_rows rows{[this](const std::string& s) {
        int rc = run_sql(s);
        qeb_clear_domain_local_cache();
        return rc;
    }};
};

// The flags do not share one rule for odd values: an 'X' in can_transmit reads as 0, while an
// empty communicate_lei_only reads as 1 and needs an 'f' to become 0. The validation text comes
// back in upper case and cut to four characters, so 'strict' gives "STRI".
TEST_P(DareAeTest, CapabilityFlagsFollowTheirReadingRulesAndMissesAreCounted) {
    ae(11, "EMPTY_LEI");
    ae(12, "LOWER_F");
    sql("insert into dare_ae (ae_ref, can_transmit, send_multiframe, dicom_validation, station_ref, "
        "communicate_lei_only) values (11, 't', 'F', 'warn', 7, '')");
    // This row leaves station_ref out, which has to read back as 0.
    sql("insert into dare_ae (ae_ref, can_transmit, send_multiframe, dicom_validation, communicate_lei_only) values "
        "(12, 'X', 'T', 'strict', 'f')");
    struct {
        int32_t ae_ref;
        int can_transmit, send_multiframe, communicate_lei_only;
        const char* title;
        const char* validation;
        int32_t station_ref;
    } cases[] = {
        {11, 1, 0, 1, "EMPTY_LEI", "WARN", 7},
        {12, 0, 1, 0, "LOWER_F", "STRI", 0},
    };
    for (auto& c : cases) {
        dare_dicom_capability_record r;
        ASSERT_EQ(dare_ae_class::get_dicom_capability_parameters(&db_, c.ae_ref, r), 0) << c.ae_ref;
        EXPECT_STREQ(r.ae_title.text(), c.title);
        EXPECT_EQ(r.can_transmit, c.can_transmit) << c.ae_ref;
        EXPECT_EQ(r.send_multiframe, c.send_multiframe) << c.ae_ref;
        EXPECT_EQ(r.communicate_lei_only, c.communicate_lei_only) << c.ae_ref;
        EXPECT_STREQ(r.dicom_validation.text(), c.validation);
        EXPECT_EQ(r.station_ref, c.station_ref);
    }
    // A miss hands out the defaults; the same miss again is 20003.
    struct {
        int32_t ae_ref;
        int rc;
    } misses[] = {{99, DARE_NOT_FOUND}, {99, QEB_NOT_FOUND}, {98, DARE_NOT_FOUND}, {99, DARE_NOT_FOUND}};
    // The order of the entries matters. Only the latest miss is remembered: 99 repeated at once
    // gives QEB_NOT_FOUND, but after 98 has taken its place, 99 counts as a first miss again and
    // gives DARE_NOT_FOUND.
    for (auto& m : misses) {
        dare_dicom_capability_record r;
        // Set to the opposite of the default, so the 0 expected below proves that a miss resets
        // the record instead of leaving it untouched.
        r.can_transmit = 1;
        EXPECT_EQ(dare_ae_class::get_dicom_capability_parameters(&db_, m.ae_ref, r), m.rc) << m.ae_ref;
        EXPECT_EQ(r.can_transmit, 0);
        EXPECT_EQ(r.communicate_lei_only, 1);
        EXPECT_STREQ(r.dicom_validation.text(), "NONE");
    }
    // Nothing was created for the missing AEs.
    EXPECT_EQ(outside_query("select count(*) from dare_ae"), "2\n");
}

// The site of the source-choice cases: the local station AE 1 with the
// SEND queue on its SCU, the archive's file server on AE 2, two SCU AEs 3
// and 4, and the destination AE 5 ("DEST") with a DICOM service.
class DareSourceTest : public DareAeTest {
protected:
    void SetUp() override {
        DareAeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Removes the AEs already there, so that refs 1 to 6 are free and the title lookups see
        // just the six below.
        sql("delete from qeb_ae");
        ae(1, "LOCAL");
        ae(2, "FILESERVER");
        ae(3, "SCU_A");
        ae(4, "SCU_B");
        ae(5, "DEST");
        ae(6, "O'BRIEN");
        service(11, 1, "PRIVATE", "QUEUE", "QDZ_SCU", "station-host");
        service(21, 2, "PRIVATE", "TCP", "VEZIRA");
        service(31, 3, "PUBLIC", "QUEUE", "QDZ_SCU");
        // A process titled "scu" qualifies its AE as well as QDZ_SCU does: the preference cases
        // below expect AE 4 as the source.
        service(41, 4, "PUBLIC", "QUEUE", "scu");
        service(51, 5, "PUBLIC", "DICOM", "STORE_SCP", "dest-host");
        // This service has no queue yet. The pull test adds queue 501 to it, which gives the
        // destination a place for its own copy job.
        service(52, 5, "PRIVATE", "QUEUE", "PULLER", "dest-host");
        queue(101, "SEND", 11);
    }
    // Source and type are both input and output. They start as the job stands, AE 1 and SEND, so a
    // test can tell a changed job from one left alone.
    int choose(int study_ref, int32_t* source, norva_string_class& type, const char* destination = "DEST") {
        *source = 1;
        type = "SEND";
        return find_better_job_parameters(&db_, study_ref, "SEND", destination, source, type);
    }
};

TEST_P(DareSourceTest, TheDestinationPullsAnOfflineStudyFromTheFileServer) {
    queue(501, "SEND", 52);
    // The only copy is offline on AE 2, which has no queue service. The job is therefore turned
    // round: the source becomes the destination's own AE 5 and the type COPY.
    rows.study_location(7, 2, 3, "O");
    int32_t source = 0;
    norva_string_class type;
    rq_log_capture log;
    ASSERT_EQ(choose(7, &source, type), 0);
    EXPECT_EQ(source, 5);
    EXPECT_STREQ(type.text(), "COPY");
    EXPECT_TRUE(rq_logged(log, 'D', "find_better_job_parameters: going to put copy job on queue of \"DEST\" to pull "
                                    "via VEZIRA"));
}

TEST_P(DareSourceTest, TheLocalAeSendsFromItsCacheWithoutAskingForTheDestination) {
    rows.study_location(7, 1, 3, "C");
    // SCU_A holds a cached copy too, so the local AE is not chosen for want of another.
    rows.study_location(7, 3, 3, "C");
    int32_t source = 0;
    norva_string_class type;
    ASSERT_EQ(choose(7, &source, type), 0);
    EXPECT_EQ(source, 1);
    EXPECT_STREQ(type.text(), "SEND");
    // No priority toward the destination was looked at.
    EXPECT_EQ(outside_query("select count(*) from voz_ae_priority"), "0\n");
}

TEST_P(DareSourceTest, AnScuAeHoldingTheStudyIsChosenByTheDestinationsPreference) {
    struct {
        int priority_a, priority_b;
        const char* type_a;  // volume types of the two AEs' copies
        const char* type_b;
        int32_t expected;
    } cases[] = {
        {5, 5, "C", "C", 3},  // a tie keeps the first listed
        {5, 6, "C", "C", 4},
        {9, 1, "A", "C", 4},  // the cache before the archive
        {9, 1, "O", "A", 4},  // the archive before offline
    };
    // The volume type is compared before the priority. In the third case AE 3 has priority 9
    // against 1, yet its archive copy loses to the cached copy on AE 4; priorities decide only
    // between copies of the same type, as 5 against 6 does in the second case.
    for (auto& c : cases) {
        sql("delete from dare_study_location");
        sql("delete from voz_ae_priority");
        priority(3, 5, c.priority_a);
        priority(4, 5, c.priority_b);
        // The locations go in last because their helper clears the cache, so nothing read for the
        // previous case can decide this one.
        rows.study_location(7, 3, 3, c.type_a);
        rows.study_location(7, 4, 3, c.type_b);
        int32_t source = 0;
        norva_string_class type;
        ASSERT_EQ(choose(7, &source, type), 0);
        EXPECT_EQ(source, c.expected) << c.priority_a << " " << c.priority_b << " " << c.type_a << c.type_b;
        EXPECT_STREQ(type.text(), "SEND");
    }
}

TEST_P(DareSourceTest, FailuresLeaveTheJobTypeAlone) {
    rows.study_location(7, 3, 3, "C");
    struct {
        int study_ref;
        const char* destination;
        int rc;
        const char* line;
    } cases[] = {
        {7, "NOWHERE", DARE_BAD_VALUE, "find_better_job_parameters: destination \"NOWHERE\"unable to receive study, "
                                       "send job not created"},
        {8, "DEST", DARE_BAD_VALUE, "find_better_job_parameters: study with study_ref 8 does not exist in the "
                                    "system, cannot find better job parameters"},
    };
    // Study 7 has a copy, so its case can fail only on the destination; study 8 has no location,
    // so its case fails on the study. Source and type must keep what choose() put in.
    for (auto& c : cases) {
        rq_log_capture log;
        int32_t source = 0;
        norva_string_class type;
        EXPECT_EQ(choose(c.study_ref, &source, type, c.destination), c.rc);
        EXPECT_EQ(source, 1);
        EXPECT_STREQ(type.text(), "SEND");
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << c.line;
    }
}

TEST_P(DareSourceTest, LookupsByTitleHostAndLinkedUpdate) {
    int32_t ref = 0;
    EXPECT_EQ(dare_get_ae_ref_by_title(&db_, "O'BRIEN", &ref), 0);
    EXPECT_EQ(ref, 6);
    // The whole text has to be compared as one title. If its quotes ended the literal, the
    // condition after them would match a row and the lookup would succeed.
    EXPECT_EQ(dare_get_ae_ref_by_title(&db_, "NOBODY' OR '1'='1", &ref), QEB_NOT_FOUND);

    norva_string_class title;
    // Two services run on dest-host, but both belong to AE 5, so the host still leads to one AE.
    // An unknown host sets the ref back to 0.
    EXPECT_EQ(dare_get_host_ae(&db_, "dest-host", &ref, title), 0);
    EXPECT_EQ(ref, 5);
    EXPECT_STREQ(title.text(), "DEST");
    EXPECT_EQ(dare_get_host_ae(&db_, "no-such-host", &ref, title), DARE_BAD_VALUE);
    EXPECT_EQ(ref, 0);

    // Only public queue services of QDZ_SCU count; the preferred one wins.
    rows.study_location(7, 1, 3, "C");
    rows.study_location(7, 3, 3, "C");
    priority(3, 5, 2);
    // AE 1 holds the study as well, but its queue service is private, which leaves AE 3.
    EXPECT_EQ(find_best_parameters_for_linked_update(&db_, 7, "DEST", &ref), 0);
    EXPECT_EQ(ref, 3);
    // A study without a usable copy is a success with ref 0 here, whereas
    // find_better_job_parameters answers DARE_BAD_VALUE for it. Callers have to check the ref as
    // well as the code.
    EXPECT_EQ(find_best_parameters_for_linked_update(&db_, 8, "DEST", &ref), 0);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(find_best_parameters_for_linked_update(&db_, 7, "NOWHERE", &ref), QEB_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Databases, DareAeTest, ::testing::Values("sqlite", "pg"));
// The derived fixture is a suite of its own and needs its own instantiation; the tests of
// DareAeTest are not repeated under it.
INSTANTIATE_TEST_SUITE_P(Databases, DareSourceTest, ::testing::Values("sqlite", "pg"));

}  // namespace
