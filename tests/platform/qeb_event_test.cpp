// Events on both databases: the stored row, the QEB_EVENT settings written
// back with their defaults, which classes reach the collector (a loopback
// receiver that parses the message), the commit under manual commit, and
// the settings re-read only when the domain moves and 10 seconds pass.
#include <gtest/gtest.h>

#include <string>

#include "platform/qeb_cache.h"
#include "platform/qeb_event.h"
#include "platform/qeb_status.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "port/sys/host.h"
#include "tests/platform/support/loopback_listener.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/schema_fixture.h"

namespace {

// Gives each test a fixed host name, a root folder of its own and settings that are read afresh.
// An event is recorded through events_ on the fixture's connection, and its results are looked up
// in the table, in the log and at a loopback receiver.
class QebEventTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_host_name_for_test("station-7");
        port::set_root_folder(root_.path());
        // The cached event settings belong to the process. Without this, a test would start with
        // those of the test or database before it.
        qeb_clear_domain_local_cache();
    }
    // Takes back the process-wide root folder and host name first and leaves the base to finish,
    // the reverse of SetUp.
    void TearDown() override {
        port::set_root_folder("");
        port::set_host_name_for_test(nullptr);
        rq_schema_db_test::TearDown();
    }

    // Replaces the row whether or not it exists. The settings already held in memory are not
    // touched: a caller who wants the new value used at once has to clear the domain cache too.
    void setting(const std::string& key, const std::string& value) {
        ASSERT_EQ(run_sql("delete from qeb_ini where ini_section = 'QEB_EVENT' and ini_key = '" + key + "'"), 0);
        ASSERT_EQ(run_sql("insert into qeb_ini (ini_section, ini_key, ini_value) values ('QEB_EVENT', '" + key +
                          "', '" + value + "')"),
                  0);
    }
    // Messages on, to a receiver.
    void collector(const rq_loopback_listener& receiver, const char* send_audit) {
        setting("QEB_EVENT_QVY_HOST", receiver.address());
        setting("QEB_EVENT_QVY_PORT", std::to_string(receiver.port()));
        setting("QEB_EVENT_QVY_ENABLED", "T");
        setting("QEB_EVENT_QVY_SEND_AUDIT", send_audit);
        setting("QEB_EVENT_QVY_MODULE_NAME", "mod");
        setting("QEB_EVENT_QVY_DEVICE_NAME", "ws-dev");
        // Clears once after all six settings are stored, so the next event reads them together.
        qeb_clear_domain_local_cache();
    }
    // Gives the numeric fields different values, so two swapped ones would be noticed. The
    // apostrophe in the last text has to survive both the SQL statement and the message. The
    // source is empty unless a test passes one.
    int record(const char* event_class, const char* user = "doctor", const char* source = "") {
        return events_.record_stat(user, event_class, "STUDY_SENT", 3, 4, "cls", "STUDY", 12, "ACC-1", source,
                                   "ARCHIVE", 5, 6, 7, "it's done");
    }

    rq_temp_dir root_;
    qeb_event_class events_{&db_};
};

// Null texts are stored as a single space, which shows as "| |" in the joined row. The fields are
// joined with ||, where a database null would make the whole result null.
TEST_P(QebEventTest, WithoutSettingsTheRowIsStoredTheDefaultsWrittenAndNothingSent) {
    rq_log_capture log;
    ASSERT_EQ(events_.record_stat(nullptr, "AUDIT", "PATIENT_VIEWED", 0, 0, nullptr, "PATIENT", 77, "P-1", nullptr,
                                  nullptr, 0, 0, 0, nullptr),
              0);
    EXPECT_EQ(outside_query("select host || '|' || user_id || '|' || event_class || '|' || event_type || '|' || "
                            "object_class || '|' || object_type || '|' || object_ref || '|' || identifier || '|' || "
                            "source || '|' || destination || '|' || event_info || '|' || viewed from qeb_event"),
              "station-7| |AUDIT|PATIENT_VIEWED| |PATIENT|77|P-1| | | |F\n");
    // One event is enough to write all eight settings with their defaults. ENABLED is F among
    // them, so an untouched installation stores rows but sends no messages.
    EXPECT_EQ(outside_query("select ini_key || '=' || ini_value from qeb_ini where ini_section = 'QEB_EVENT' order by "
                            "ini_key"),
              "QEB_EVENT_QVY_COMPONENT_FILE_NAME=QDZ\nQEB_EVENT_QVY_DEVICE_NAME=unknown\n"
              "QEB_EVENT_QVY_ENABLED=F\nQEB_EVENT_QVY_HOST=localhost\nQEB_EVENT_QVY_MODULE_NAME=qeb_event\n"
              "QEB_EVENT_QVY_PORT=5000\nQEB_EVENT_QVY_SEND_AUDIT=F\nQEB_EVENT_QVY_USER_INFO=\n");
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_event_send_qvy_message: using default qvy message destination host localhost"));
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_event_send_qvy_message: qvy messages have been turned OFF"));
}

// Records five events: AUDIT with the audit flag off, STATISTIC, error, NOTIFY, and AUDIT with the
// flag on. All five are stored as rows, but only STATISTIC and the last AUDIT reach the receiver.
TEST_P(QebEventTest, AuditGoesOnlyWithBothFlagsAndErrorsNever) {
    rq_loopback_listener receiver;
    ASSERT_TRUE(receiver.ok());
    collector(receiver, "F");
    {
        rq_log_capture log;
        // Holding a message back because of the settings is not a failure, so the result is still
        // 0.
        EXPECT_EQ(record("AUDIT"), 0);
        EXPECT_TRUE(rq_logged(log, 'D', "configured to NOT send audit events, will not send this message"));
    }
    // Another class goes without the audit flag; errors and notices never.
    EXPECT_EQ(record("STATISTIC"), 0);
    {
        rq_log_capture log;
        EXPECT_EQ(record("error"), 0);
        EXPECT_EQ(record("NOTIFY"), 0);
        EXPECT_TRUE(rq_logged(log, 'D', "Exception has no type. Check qeb_event to verify"));
    }
    // A lower-case "t" switches the flag on just as "T" does.
    setting("QEB_EVENT_QVY_SEND_AUDIT", "t");
    qeb_clear_domain_local_cache();
    EXPECT_EQ(record("AUDIT", "nurse"), 0);
    // Waits until both messages have arrived before the received list is read.
    ASSERT_TRUE(receiver.wait_for(2));
    EXPECT_EQ(outside_query("select count(*) from qeb_event"), "5\n");

    std::vector<std::string> got = receiver.received();
    // Stops the test on a wrong count, as the lines below take elements 0 and 1. They are in
    // sending order: STATISTIC first, then AUDIT.
    ASSERT_EQ(got.size(), 2u);
    qvy_object_class statistic, audit;
    ASSERT_EQ(statistic.parse_text(got[0].c_str()), QVY_OK);
    ASSERT_EQ(audit.parse_text(got[1].c_str()), QVY_OK);
    struct text_value {
        const char* name;
        const char* value;
    };
    for (const text_value& v : {text_value{"user_id", "nurse"}, text_value{"event_class", "AUDIT"},
                                text_value{"event_type", "STUDY_SENT"}, text_value{"object_class", "cls"},
                                text_value{"object_type", "STUDY"}, text_value{"identifier", "ACC-1"},
                                text_value{"source", ""}, text_value{"destination", "ARCHIVE"},
                                text_value{"event_info", "it's done"}}) {
        // A new string in every round, so a value left from the attribute before cannot pass for
        // this one.
        norva_string_class s;
        EXPECT_EQ(audit.get_string_attribute(v.name, s), QVY_OK) << v.name;
        EXPECT_STREQ(s.text(), v.value) << v.name;
    }
    struct number_value {
        const char* name;
        int32_t value;
    };
    for (const number_value& v : {number_value{"event_index", 3}, number_value{"event_level", 4},
                                  number_value{"object_ref", 12}, number_value{"num_objects", 5},
                                  number_value{"quantity", 6}, number_value{"elapsed_time", 7}}) {
        // Starts at 0, which is none of the expected values, so an attribute that was not filled
        // in fails the comparison.
        int32_t n = 0;
        EXPECT_EQ(audit.get_integer_attribute(v.name, n), QVY_OK) << v.name;
        EXPECT_EQ(n, v.value) << v.name;
    }
    // An empty source: the device name stands in the message source.
    qvy_sequence_class trace;
    ASSERT_EQ(audit.get_sequence_attribute("message_trace", trace), QVY_OK);
    qvy_object_class item(trace.item(0));
    norva_string_class producer;
    ASSERT_EQ(item.get_string_attribute("producer_name", producer), QVY_OK);
    // The producer name carries the module and then the device from the settings, because record
    // passed an empty source.
    EXPECT_NE(producer.str().find(":mod:ws-dev:"), std::string::npos) << producer.text();
}

TEST_P(QebEventTest, AFailedMessageKeepsTheRowAndAFailedRowSendsNothing) {
    rq_loopback_listener receiver;
    ASSERT_TRUE(receiver.ok());
    collector(receiver, "T");
    // Replaces the receiver's port with a free one on which this test has nothing listening, so
    // the connection fails although messages are switched on.
    setting("QEB_EVENT_QVY_PORT", std::to_string(rq_free_port()));
    qeb_clear_domain_local_cache();
    rq_log_capture log;
    EXPECT_EQ(record("AUDIT"), QEB_STEP_FAILED);
    EXPECT_TRUE(rq_logged(log, 'E', "qeb_event_class::record_stat: failed to send qvy qeb_event message"));
    // The row is there in spite of the failed message: it is stored first and not taken back.
    EXPECT_EQ(outside_query("select count(*) from qeb_event"), "1\n");

    ASSERT_EQ(run_sql("drop table qeb_event"), 0);
    // A row that cannot be stored gives a code of its own, different from the QEB_STEP_FAILED of a
    // failed message.
    EXPECT_EQ(record("AUDIT"), QEB_DATABASE_FAILURE);
    EXPECT_EQ(receiver.count(), 0u);
}

// record_stat has to commit by itself, since on this connection nothing else would.
TEST_P(QebEventTest, TheRowIsCommittedUnderManualCommit) {
    norva_database_class manual;
    manual.set_data_source(source_.dsn.c_str());
    manual.set_user(source_.user.c_str());
    manual.set_password(source_.password.c_str());
    // Set before connecting, so the connection starts without automatic commits.
    manual.get_dbc()->set_autocommit_mode(ODBC_AUTOCOMMIT_OFF);
    ASSERT_EQ(manual.connect(), 0);
    qeb_event_class events(&manual);
    EXPECT_EQ(events.record_stat("doctor", "AUDIT", "STUDY_VIEWED", 0, 0, "", "STUDY", 9, "S", "", "", 0, 0, 0, ""),
              0);
    // Seen from another connection while this one is still open.
    EXPECT_EQ(outside_query("select event_type from qeb_event"), "STUDY_VIEWED\n");
    // Comes after the outside query on purpose, so that closing the connection cannot be what made
    // the row visible.
    manual.disconnect();
}

// Five events on a fake clock: three at 0 s and one at 5 s go to the first receiver, and the one
// at 11 s goes to the second. The domain counter starts at 1000 and is raised to 1001 shortly
// before the fourth event.
TEST_P(QebEventTest, ANewHostCountsOnlyAfterTheDomainMovesAndTenSecondsPass) {
    ASSERT_EQ(run_sql("delete from qeb_ref_count where name = 'DATABASE_UPDATE_REF'"), 0);
    ASSERT_EQ(run_sql("insert into qeb_ref_count (name, ref_count) values ('DATABASE_UPDATE_REF', 1000)"), 0);
    // Two addresses of the loopback network, so the receivers differ in host as well as in port.
    rq_loopback_listener first("127.0.0.2"), second("127.0.0.3");
    ASSERT_TRUE(first.ok() && second.ok());
    // A day after any earlier test's clock: the domain's last reading lies
    // in the past.
    static int64_t start = 1900000000000LL;
    // The static start runs on, so the run for the second database begins a day after the first.
    start += 86400000LL;
    port::fake_clock clock(start);
    port::clock_override use(&clock);
    collector(first, "T");
    // The first two events settle the domain's counter reading.
    ASSERT_EQ(record("AUDIT"), 0);
    ASSERT_EQ(record("AUDIT"), 0);
    ASSERT_TRUE(first.wait_for(2));

    setting("QEB_EVENT_QVY_HOST", second.address());
    setting("QEB_EVENT_QVY_PORT", std::to_string(second.port()));
    // The settings have changed but neither the clock nor the counter has moved, so the remembered
    // host still applies.
    ASSERT_EQ(record("AUDIT"), 0);
    ASSERT_EQ(run_sql("update qeb_ref_count set ref_count = ref_count + 1 where name = 'DATABASE_UPDATE_REF'"), 0);
    clock.advance(5000);
    ASSERT_EQ(record("AUDIT"), 0);
    // Waits for the fourth message at the first receiver before looking at the second, so a
    // message still under way cannot be missed.
    ASSERT_TRUE(first.wait_for(4));
    EXPECT_EQ(second.count(), 0u);

    // 5 + 6 s is past the interval. The counter now reads 1001 instead of 1000, so the settings
    // are read again and the new host takes effect.
    clock.advance(6000);
    ASSERT_EQ(record("AUDIT"), 0);
    ASSERT_TRUE(second.wait_for(1));
    // Still four, so the last event went to the new receiver alone and not to both.
    EXPECT_EQ(first.count(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Databases, QebEventTest, ::testing::Values("sqlite", "pg"));

}  // namespace
