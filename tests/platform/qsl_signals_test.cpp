// The qsl signal calls: the status mapping, the signals every program
// handles (log levels, caches, DICOM tracing), the log level call, and on
// both databases the local signal service, its targets and sends by AE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/norva_log_categories.h"
#include "dicom/data/dicom_debug_flags.h"
#include "platform/qeb_cache.h"
#include "platform/qsl_signals.h"
#include "platform/qsl_status.h"
#include "tests/platform/signal_fixture.h"
#include "tests/support/state_guard.h"

namespace {

TEST(QslStatus, LowerCodesMapOntoTheQslFamily) {
    // Each pair is a lower code and the qsl code it must become. Several codes can meet in one: 1,
    // 20001, 21001, 22001 and 30501 all give 20501. Codes without an entry pass through unchanged,
    // such as 66 and 83, which lie close to mapped numbers, so the mapping cannot be done by
    // ranges.
    const int rows[][2] = {
        {0, 0},          {12345, 12345},  {1, 20501},      {20001, 20501},  {21001, 20501},  {22001, 20501},
        {30501, 20501},  {7, 20502},      {20002, 20502},  {30502, 20502},  {13, 20503},     {20003, 20503},
        {22003, 20503},  {20, 20504},     {20004, 20504},  {21004, 20504},  {30504, 20504},  {10, 20508},
        {20110, 20508},  {79, 20509},     {11, 20510},     {20111, 20510},  {121, 20511},    {20112, 20511},
        {4, 20515},      {3, 20526},      {6, 20527},      {110, 20528},    {120, 20529},    {20100, 20529},
        {20101, 20530},  {20103, 20532},  {21100, 20533},  {22100, 20534},  {22103, 20537},  {22110, 20538},
        {22113, 20541},  {2, 20542},      {5, 20543},      {8, 20544},      {9, 20545},      {23, 20546},
        {25, 20548},     {51, 20549},     {52, 20550},     {67, 20551},     {78, 20562},     {80, 20563},
        {82, 20565},     {100, 20566},    {109, 20575},    {111, 20576},    {119, 20584},    {26, 20585},
        {22116, 20587},  {66, 66},        {83, 83},        {22114, 22114},  {11005, 11005},  {-1, -1},
    };
    for (const auto& r : rows) EXPECT_EQ(qsl_map_status(r[0]), r[1]) << r[0];
}

// The trace bits belong to the whole process. They are cleared before and after each test, so that
// none starts with bits another has left.
class QslDefaultSignals : public ::testing::Test {
protected:
    void SetUp() override { clear_dicom_debug_flags(0x3F); }
    void TearDown() override { clear_dicom_debug_flags(0x3F); }
    rq_state_guard guard_;
};

TEST_F(QslDefaultSignals, LogLevelsAndTraceBitsByName) {
    struct row {
        const char* name;
        char letter;
        const char* line;
        int level;      // the global level afterwards, or 0
        int32_t bits;   // the trace bits afterwards, or -1
    };
    // The rows must stay in this order, because the trace bits carry over from one to the next.
    // Setting adds 1, 2, 16, 4 and 8 in turn, giving 1, 3, 19, 23 and 31. Clearing removes them in
    // the same order and leaves 30, 28, 12, 8 and 0.
    const row rows[] = {
        {"set_log_level_debug", 'A', ": about to set log level to debug", 7, -1},
        {"SET_LOG_LEVEL_INFO", 'A', ": about to set log level to info", 6, -1},
        {"SET_LOG_LEVEL_ERROR", 'A', ": about to set log level to error", 3, -1},
        {"SET_LOG_LEVEL_AUDIT", 'A', ": about to set log level to audit", 1, -1},
        {"SET_DEBUG_DICOM_ASSOC", 'A', ": about to set debugging for DICOM associations", 0, 1},
        {"SET_DEBUG_DICOM_COMMAND", 'A', ": about to set debugging for DICOM commands", 0, 3},
        {"SET_DEBUG_DICOM_OBJECT", 'A', ": about to set debugging for DICOM objects", 0, 19},
        {"SET_DEBUG_DICOM_QUERY", 'A', ": about to set debugging for DICOM querys", 0, 23},
        {"SET_DEBUG_DICOM_STATE", 'A', ": about to set debugging for DICOM states", 0, 31},
        {"CLEAR_DEBUG_DICOM_ASSOC", 'A', ": about to clear debugging for DICOM associations", 0, 30},
        {"CLEAR_DEBUG_DICOM_COMMAND", 'A', ": about to clear debugging for DICOM commands", 0, 28},
        {"CLEAR_DEBUG_DICOM_OBJECT", 'A', ": about to clear debugging for DICOM objects", 0, 12},
        {"CLEAR_DEBUG_DICOM_QUERY", 'A', ": about to clear debugging for DICOM querys", 0, 8},
        {"CLEAR_DEBUG_DICOM_STATE", 'A', ": about to clear debugging for DICOM states", 0, 0},
        {"SET_DEBUG_DICOM_ALL", 'A',
         ": about to set debugging for DICOM associations, commands, objects, queries and states", 0, 31},
        {"CLEAR_DEBUG_DICOM_ALL", 'A',
         ": about to clear debugging for DICOM associations, commands, objects, queries  and states", 0, 0},
        {"PARSE_LOG_LEVEL", 'A', ": missing incoming log level, ignoring signal", 0, -1},
        {"WHAT_IS_THIS", 'I', ": unrecognized signal with name \"WHAT_IS_THIS\" with ref 9", 0, -1},
    };
    for (const row& r : rows) {
        // A fresh capture for each row keeps a line logged by an earlier row from satisfying the
        // check.
        rq_log_capture log;
        // The call returns 0 even for an unknown name or a missing text. What happened can be told
        // only from the log and the changed state.
        EXPECT_EQ(qsl_handle_default_signal(r.name, 9, 0, 0, 0, nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(rq_logged(log, r.letter, std::string("qsl_handle_default_signal") + r.line)) << r.name;
        if (r.level) {
            EXPECT_EQ(norva_log_get_level() & 0x3F, r.level) << r.name;
        }
        if (r.bits >= 0) {
            EXPECT_EQ(test_dicom_debug_flags(0x3F), r.bits) << r.name;
        }
        // Every name the handler knows, including the one with a missing argument, must not also
        // fall through to the line for unknown signals.
        if (std::strcmp(r.name, "WHAT_IS_THIS") != 0) {
            EXPECT_FALSE(rq_logged(log, 'I', "unrecognized signal")) << r.name;
        }
    }

    // Starting from level 3 makes sure that the 7 found below comes from the parsed text.
    rq_set_log_level(3);
    rq_log_capture log;
    // The last part of the text is the level and what stands before it is the category: db.timing
    // is set to debug, which is 7.
    EXPECT_EQ(qsl_handle_default_signal("PARSE_LOG_LEVEL", 0, 0, 0, 0, "db.timing.debug", nullptr, nullptr), 0);
    EXPECT_TRUE(rq_logged(log, 'A', "qsl_handle_default_signal: about to parse log level of \"db.timing.debug\""));
    EXPECT_EQ(norva_log_category_db_timing.effective_level, 7);

    // Every named cache of the site services is forgotten.
    qeb_set_domain_cache_valid("SOME_CACHE");
    EXPECT_EQ(qsl_handle_default_signal("database_updated", 0, 0, 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(rq_logged(log, 'D', "qsl_handle_default_signal: about to invalidate database cache"));
    EXPECT_TRUE(rq_logged(log, 'D', "caches have been cleared for domain DATABASE_UPDATE_REF"));
    // One cache was marked valid just before, so a count of zero would mean that the signal had
    // not reached it.
    EXPECT_FALSE(rq_logged(log, 'D', "qeb_clear_domain_local_cache: 0 caches have been cleared"));
}

TEST_F(QslDefaultSignals, OnlyTheLowSixteenBitsOfALevelCount) {
    rq_log_capture log;
    rq_set_log_level(3);
    // 0x10007 has the low sixteen bits 0x0007, so it counts as level 7 and the higher bit is
    // ignored.
    EXPECT_EQ(qsl_set_log_level(0x10007), 0);
    EXPECT_EQ(norva_log_get_level() & 0x3F, 7);
    EXPECT_TRUE(rq_logged(log, 'D', "qsl_set_log_level: set log level to 7"));
    // None of these is a level. 0x10005 is first reduced to 5 and then refused like the plain 5.
    // The level set before must survive each refusal.
    for (int bad : {5, 0, 2, 0x10005}) {
        EXPECT_EQ(qsl_set_log_level(bad), QSL_BAD_LOG_LEVEL) << bad;
        EXPECT_EQ(norva_log_get_level() & 0x3F, 7) << bad;
    }
    qsl_set_dicom_debug(DICOM_DEBUG_QUERIES | DICOM_DEBUG_COMMANDS);
    // Clearing touches only the bits it is given, so the query bit set together with this one
    // remains.
    qsl_clear_dicom_debug(DICOM_DEBUG_COMMANDS);
    EXPECT_EQ(test_dicom_debug_flags(0x3F), DICOM_DEBUG_QUERIES);
}

class QslSignalTest : public rq_signal_db_test {
protected:
    // The handle points at the fixture's own connection, so the qsl calls and the fixture's
    // statements work on the same database.
    qsl_database_handle_class handle_{&db_, 0};
};

TEST_P(QslSignalTest, TheLocalServiceAndItsTargetsOnEveryAeOrOne) {
    rq_loopback_listener local("127.0.0.1");
    ASSERT_TRUE(local.ok());
    int32_t ae_ref = 0, service_ref = 0;
    // There is room for 64 and 16 characters with their terminator. Sixteen is the longest AE
    // title DICOM allows.
    char host[65] = "";
    char ae_title[17] = "";
    ASSERT_EQ(qsl_add_local_signal_service(&handle_, &ae_ref, &service_ref, host, sizeof host, ae_title,
                                           sizeof ae_title, nullptr, "DISPLAY", local.port(), -1),
              0);
    // The caller gets the machine's real name, while the row checked next holds localhost as the
    // host to connect to. The AE title is the same name in capitals.
    EXPECT_STREQ(host, "station-7");
    EXPECT_STREQ(ae_title, "STATION-7");
    EXPECT_EQ(outside_query("select type || '|' || protocol || '|' || host || '|' || port || '|' || connect_timeout || "
                            "'|' || read_timeout || '|' || concurrency || '|' || packet_size from qeb_service where "
                            "service_ref = " + std::to_string(service_ref)),
              "PUBLIC|SIGNAL|localhost|" + std::to_string(local.port()) + "|300|-1|-1|100000\n");

    // Registered again with small buffers: the texts come back cut and ended.
    char small_host[4] = "xxx";
    // Four bytes leave room for three characters and the terminator, so "station-7" becomes "sta".
    // In the same way six bytes give "STATI".
    char small_title[6] = "";
    int32_t again = 0;
    // The pointer for the AE ref may be null when the caller does not want it.
    ASSERT_EQ(qsl_add_local_signal_service(&handle_, nullptr, &again, small_host, sizeof small_host, small_title,
                                           sizeof small_title, nullptr, "DISPLAY", local.port(), -1),
              0);
    // The same name and port lead back to the existing service and do not make a second one.
    EXPECT_EQ(again, service_ref);
    EXPECT_STREQ(small_host, "sta");
    EXPECT_STREQ(small_title, "STATI");

    // This receiver belongs to an AE of its own, so the send by AE below can be told from the send
    // to everyone.
    rq_loopback_listener& other = receiver(2001, 4321, "127.0.0.3");
    ASSERT_EQ(qsl_add_signal_target(&handle_, "WL_STATUS_CHANGED", service_ref), 0);
    ASSERT_EQ(qsl_add_signal_target(&handle_, "WL_STATUS_CHANGED", 2001), 0);

    // An AE ref of 0 means every target of the name, so both receivers get the signal.
    ASSERT_EQ(qsl_send_signal(&handle_, 0, "WL_STATUS_CHANGED", 5, 1, 0, 3, "a", nullptr, "c"), 0);
    ASSERT_TRUE(local.wait_for(1) && other.wait_for(1));
    rq_signal_record record;
    ASSERT_TRUE(rq_parse_signal_record(other.received()[0], &record));
    EXPECT_EQ(record.signal_ref, 5);
    EXPECT_EQ(record.long_arg1, 1);
    EXPECT_EQ(record.long_arg2, 0);
    EXPECT_EQ(record.long_arg3, 3);
    EXPECT_EQ(record.string_arg1, "a");
    // The null text travels as an empty one and keeps its place, so the third argument does not
    // move up.
    EXPECT_EQ(record.string_arg2, "");
    EXPECT_EQ(record.string_arg3, "c");

    // With the AE of the local service only that service receives it. The count of the other one
    // stays at 1.
    ASSERT_EQ(qsl_send_signal(&handle_, ae_ref, "WL_STATUS_CHANGED", 6), 0);
    ASSERT_TRUE(local.wait_for(2));
    qeb_signal_sender_shutdown();
    EXPECT_EQ(other.count(), 1u);
    // Index 1 is the second arrival at the local service, the one that was sent by AE.
    ASSERT_TRUE(rq_parse_signal_record(local.received()[1], &record));
    EXPECT_EQ(record.signal_ref, 6);

    // Failures below come back in the qsl family, logged once.
    sql("drop table qeb_signal_target");
    rq_log_capture log;
    EXPECT_EQ(qsl_send_signal(&handle_, 0, "WL_STATUS_CHANGED", 7), QSL_DATABASE_FAILURE);
    // The log keeps the lower code 20004, while the caller gets the code it is mapped to, 20504 in
    // the table of the status test.
    EXPECT_TRUE(rq_logged(log, 'E', "qsl_send_signal: failed to send signal to all signal handlers, code is 20004"));
    EXPECT_EQ(qsl_add_signal_target(&handle_, "WL_STATUS_CHANGED", 2001), QSL_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(log, 'E', "qsl_add_signal_target: failed to add signal target, code is 20004"));
}

INSTANTIATE_TEST_SUITE_P(Databases, QslSignalTest, ::testing::Values("sqlite", "pg"));

}  // namespace
