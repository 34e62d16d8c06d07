// The sending requester on both databases: its transfer settings, the
// association with storescp on loopback, and dial-up through the test's
// remote-access library (tests/archive/module/rasapi32.cpp), whose calls
// are recorded in a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "archive/dare_requester.h"
#include "dicom/toolkit/dtk_status.h"
#include "port/core/clock.h"
#include "port/sys/modules.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

// Runs the requester end to end: each database test inserts settings rows for a destination
// number, calls request_association with that number, then checks the requester's fields, the
// captured log and the dial record. SetUp points the process at the test's dial-up library and a
// new record file before a requester can dial. The record grows during a test, so later
// expectations repeat the earlier lines. start_peer must run before destination() wherever a real
// association is wanted, because it chooses the port.
const char k_verification[] = "1.2.840.10008.1.1";
// Implicit VR Little Endian is the DICOM default transfer syntax, so a verification context
// offering it needs no extra storescp options.
const char k_implicit[] = "1.2.840.10008.1.2";

// Locates the library beside the running program, so the tests don't depend on the working
// directory: /build/tests/run gives /build/tests/archive_modules/rasapi32.
std::string module_path() {
    char program[4096];
    ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    // readlink writes no terminating zero, so the length comes from n. If it fails, "." has no
    // slash, rfind returns npos and the path becomes ./archive_modules/rasapi32.
    std::string folder = n > 0 ? std::string(program, static_cast<size_t>(n)) : std::string(".");
    return folder.substr(0, folder.rfind('/')) + "/archive_modules/rasapi32";
}

class DareRequesterTest : public rq_cached_tables_test<rq_schema_db_test> {
protected:
    void SetUp() override {
        // Loaded before the database driver and kept for the process, as
        // the extension tests do; the requester's own loads are counted.
        port::win::LoadLibrary(module_path().c_str());
        dare_set_ras_library_name(module_path().c_str());
        record_ = dir_.file("ras.txt");
        // guard_ was built with the fixture, so it exists before the variable is changed here.
        setenv("RQ_RAS_RECORD", record_.c_str(), 1);
        rq_cached_tables_test<rq_schema_db_test>::SetUp();
    }
    // The library name is set through a free function rather than on a requester, so it would
    // otherwise outlast this test's object.
    void TearDown() override {
        dare_set_ras_library_name(nullptr);
        rq_cached_tables_test<rq_schema_db_test>::TearDown();
    }

    // storescp under the title DEST, its debug log in the folder.
    void start_peer() {
        // A skip or a failed ASSERT leaves only this helper, not the test that called it. Callers
        // therefore check IsSkipped() and HasFatalFailure() straight afterwards.
        RQ_REQUIRE_COMMANDS("storescp");
        port_ = rq_free_port();
        ASSERT_TRUE(peer_.start({"storescp", "-d", "-aet", "DEST", std::to_string(port_)}, dir_.path(),
                                dir_.file("scp.log")));
        // A started process may not be listening yet; without this wait the first association
        // could be refused.
        ASSERT_TRUE(rq_wait_for_port(port_));
    }
    // Takes port_ as it stands, which is 0 until start_peer has run. The failed-dial test can use
    // it that way because its requests end at the dial.
    qeb_service_configuration_record destination(int32_t ae_ref) {
        qeb_service_configuration_record d;
        d.ae_ref = ae_ref;
        d.ae_title = "DEST";
        d.host = "127.0.0.1";
        d.port = port_;
        d.connect_timeout = 10;
        d.read_timeout = 30;
        return d;
    }
    // The 'T' turns dial-up on. The entry name also steers the test library: "fail691" makes the
    // dial fail with 691, while "office" connects. The text is joined in unquoted form, so it must
    // hold no single quote.
    void dialup_row(int ae_ref, const char* entry) {
        sql("insert into dare_remote_access values (" + std::to_string(ae_ref) + ", 'T', '" + entry +
            "', 'C:\\book.pbk', 'dialer', 's3cret')");
    }
    std::string record() { return rq_read_file(record_); }

    // Members are destroyed in reverse order, so peer_ goes before the folder holding its log, and
    // guard_ goes last.
    rq_state_guard guard_{"RQ_RAS_RECORD"};
    rq_temp_dir dir_;
    std::string record_;
    rq_process peer_;
    int port_ = 0;
    qsl_database_handle_class handle_{&db_, 0};
};

TEST_P(DareRequesterTest, DestinationsWithoutDialUpAssociateDirectlyWithTheirSettings) {
    start_peer();
    if (IsSkipped() || HasFatalFailure()) return;
    // The row has a complete set of dial details but the flag 'F', so the flag alone must keep
    // this destination off the phone.
    sql("insert into dare_remote_access values (21, 'F', 'office', '', 'dialer', 's3cret')");
    sql("insert into dare_compression values (21, 'T', 'JPEG2000', 70)");
    sql("insert into dare_simplification values (21, 'T', 512, 256, 'F', 'T', 'F', 'F', 'F', 'F', 'F')");
    struct {
        int32_t ae_ref;
        int32_t compression, q_factor, simplification, max_width, max_height, eight_bit;
        const char* algorithm;
    } cases[] = {
        {0, 0, 100, 0, 4096, 4096, 0, ""},
        {21, 1, 70, 1, 512, 256, 1, "JPEG2000"},
    };
    for (auto& c : cases) {
        rq_log_capture log;
        // A new requester for each case keeps the settings loaded for one destination from showing
        // up in the next.
        dare_requester_class requester(&handle_);
        ASSERT_EQ(requester.add_presentation_context(k_verification, k_implicit, "", ""), 0);
        ASSERT_EQ(requester.request_association(destination(c.ae_ref), "SENDER"), 0) << c.ae_ref;
        EXPECT_EQ(requester.dialup_flag, 0);
        EXPECT_EQ(requester.compression_flag, c.compression);
        EXPECT_STREQ(requester.algorithm, c.algorithm);
        EXPECT_EQ(requester.q_factor, c.q_factor);
        EXPECT_EQ(requester.simplification_flag, c.simplification);
        EXPECT_EQ(requester.max_width, c.max_width);
        EXPECT_EQ(requester.max_height, c.max_height);
        EXPECT_EQ(requester.eight_bit, c.eight_bit);
        EXPECT_EQ(requester.close_association(), 0);
        if (c.ae_ref == 0)
            EXPECT_TRUE(rq_logged(log, 'D', "dare_requester_class::load_destination_parameters: zero ae_ref given, "
                                            "using default values"));
        EXPECT_FALSE(log.contains("RAS"));
    }
    // The remote-access library was never asked for anything.
    EXPECT_EQ(record(), "");
    // The peer is stopped before its log is read, so that its output is finished.
    peer_.stop();
    std::string scp = rq_read_file(dir_.file("scp.log"));
    EXPECT_NE(scp.find("Calling Application Name:    SENDER"), std::string::npos) << scp;
    EXPECT_NE(scp.find("Called Application Name:     DEST"), std::string::npos);
}

TEST_P(DareRequesterTest, ADialledDestinationHangsUpOnCloseAndTheLogHoldsNoPassword) {
    start_peer();
    if (IsSkipped() || HasFatalFailure()) return;
    dialup_row(22, "office");
    // Declared outside the block so that it also captures what the requester logs while being
    // destroyed.
    rq_log_capture log;
    {
        dare_requester_class requester(&handle_);
        ASSERT_EQ(requester.add_presentation_context(k_verification, k_implicit, "", ""), 0);
        ASSERT_EQ(requester.request_association(destination(22), "SENDER"), 0);
        // The password reaches the library in clear, which is why the log is checked separately
        // for the masked form.
        EXPECT_EQ(record(), "dial C:\\book.pbk|office|dialer|s3cret|1052|\n");
        EXPECT_EQ(requester.close_association(), 0);
        EXPECT_EQ(record(), "dial C:\\book.pbk|office|dialer|s3cret|1052|\nhangup 7\n");
    }
    // Each line is looked up by itself, so this loop doesn't fix the order in which they are
    // logged.
    for (const char* line : {"dare_requester_class::reset: RAS connection has been hung up",
                             "dare_requester_class::reset: RAS library has been unloaded",
                             "dare_requester_class::reset: RAS lock has been opened",
                             "dare_requester_class::load_destination_parameters: dialup_flag = 1, dialup_entry_name = "
                             "office, phone_book_path = C:\\book.pbk, dialup_user = dialer, dialup_password = ********"})
        EXPECT_TRUE(rq_logged(log, 'D', line)) << line;
    EXPECT_FALSE(log.contains("s3cret"));
    // Destroyed after its close: nothing is hung up twice.
    EXPECT_EQ(record(), "dial C:\\book.pbk|office|dialer|s3cret|1052|\nhangup 7\n");
}

TEST_P(DareRequesterTest, AFailedDialKeepsTheLockUntilTheRequesterGoesAndTheNextDialWaits) {
    dialup_row(23, "fail691");
    dialup_row(24, "fail692");
    // Each run an hour past the last: later than any dial spacing an earlier
    // test of this process left.
    static int64_t start_ms = port::wall_ms();
    // start_ms is static, so the second database's run starts from the advanced value and not from
    // the same hour again.
    start_ms += 3600 * 1000;
    port::fake_clock clock(start_ms);
    port::clock_override use(&clock);
    rq_log_capture log;
    // Held by pointer so the test can choose the moment of destruction, which is what opens the
    // lock.
    std::unique_ptr<dare_requester_class> first(new dare_requester_class(&handle_));
    EXPECT_EQ(first->request_association(destination(23), "SENDER"), 22291);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_requester_class::request_association: failed to dialup remote "
                                    "destination, code is 22291"));
    // Never connected: the toolkit's code, and the lock stays held.
    EXPECT_EQ(first->close_association(), DTK_NOT_CONNECTED);

    // Atomic because this thread reads it while the other is running; second_result can be a plain
    // int since it is read only after join().
    std::atomic<bool> done{false};
    int second_result = 0;
    std::thread second([&] {
        dare_requester_class requester(&handle_);
        second_result = requester.request_association(destination(24), "SENDER");
        done = true;
    });
    // This is a real pause, not one on the fake clock, giving the second thread time to reach the
    // lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "the second dial did not wait for the lock";
    EXPECT_EQ(record(), "dial C:\\book.pbk|fail691|dialer|s3cret|1052|\n");
    // No simulated sleep yet: the spacing between dials is applied only once the lock has been
    // obtained.
    EXPECT_EQ(clock.slept_ms(), 0u);
    first.reset();
    second.join();
    EXPECT_EQ(second_result, 22292);
    // The five seconds pass on the fake clock, so the test doesn't really wait for them.
    EXPECT_EQ(clock.slept_ms(), 5000u);
    EXPECT_TRUE(rq_logged(log, 'D', "dare_requester_class::ras_dial: sleeping for 5 second before attempting to dial"));
    EXPECT_EQ(record(), "dial C:\\book.pbk|fail691|dialer|s3cret|1052|\ndial C:\\book.pbk|fail692|dialer|s3cret|1052|\n");

    // Without the library: 22114 with its line, and the lock opens again.
    dare_set_ras_library_name("rasapi32");
    {
        rq_log_capture missing;
        dare_requester_class requester(&handle_);
        EXPECT_EQ(requester.request_association(destination(23), "SENDER"), DARE_RAS_LIBRARY_MISSING);
        EXPECT_TRUE(rq_logged(missing, 'E', "dare_requester_class::ras_dial: failed to load rasapi32 library"));
    }
    dare_requester_class after(&handle_);
    dare_ras_connection connection = nullptr;
    // If the lock were still held, this call would block instead of returning the code.
    EXPECT_EQ(after.ras_dial("", "x", "", "", &connection), DARE_RAS_LIBRARY_MISSING);
}

// Codes 600 to 751 are raised by 21600, so 691 becomes 22291. The neighbours 599 and 752 and the
// success value 0 come back unchanged.
TEST(DareRasErrorCode, PlatformErrorsMapIntoTheDialUpRange) {
    struct {
        int in, out;
    } cases[] = {{600, 22200}, {691, 22291}, {751, 22351}, {599, 599}, {752, 752}, {0, 0}};
    for (auto& c : cases) EXPECT_EQ(dare_ras_error_code(c.in), c.out) << c.in;
}

// Both runs share one process when the whole program is executed, along with its static start time
// and dial lock.
INSTANTIATE_TEST_SUITE_P(Databases, DareRequesterTest, ::testing::Values("sqlite", "pg"));

}  // namespace
