// The station program as a user starts it: on both databases it comes up
// with its steps in order and closes down on SIGTERM with status 0; a
// second display, a missing "db name" and a screen configuration it cannot
// show stop it with status 1 and a line; the Vantrel edition runs from a
// folder of its own with its database copied; no password is ever written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/station_fixture.h"
#include "tests/shell/seam/signal_script.h"
#include "tests/support/require_tool.h"

namespace {

using shell_test::station_process;

// Two 1280 x 1024 monitors side by side, the second starting at x = 1280, make the 2560 x 1024
// desktop the steps below name. The layout has to agree with the 2 by 1 configuration that SetUp
// stores for the station.
const char k_two_monitors[] = "PORT_DISPLAY_MONITORS=0,0,1280,1024;1280,0,1280,1024";

class station_program : public shell_test::station_db_test {
protected:
    // Each station_process reopens this file for writing, so it holds only what the latest process
    // said. Two stations that run at once need two files.
    std::string output() const { return root_.file("output.txt"); }
    // The program's stderr goes into the same file as its stdout, so a sanitizer's report can be
    // found in the text even when the exit status does not show it.
    static bool sanitizers_quiet(const std::string& text) {
        for (const char* s : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
            if (text.find(s) != std::string::npos) return false;
        return true;
    }
};

TEST_P(station_program, comes_up_with_its_steps_in_order_and_ends_on_sigterm) {
    station_process station(RQ7410_PROGRAM, root_.path(), output(), {"debug"}, {k_two_monitors});
    // The signal waits for the main window: a SIGTERM that nobody handles yet would end the
    // process itself, and wait_exit would give 128 + 15 = 143 instead of 0.
    ASSERT_TRUE(station.wait_for(trace_log(), "CMainWindow::OnInitDialog: main window")) << rq_read_file(output());
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(), 0) << rq_read_file(output());
    const std::string log = rq_read_file(trace_log());
    const std::string said = rq_read_file(output());
    const std::vector<std::string> steps = {
        "station_open_trace_log: trace log of rq7410 started",
        "app_base::start_up: connected to data source " + source_.dsn,
        "app_base::start_station_object: station " + std::to_string(ae_ref_) +
            " of type RQ7410 with 2 screens in 2560 x 1024",
        "app_base::start_up: texts in English",
        "app_base::start_up: the wizard master",
        "app_base::start_up: the image controller",
        "app_base::start_up: Bringing up main window...",
        "app_base::size_image_cache: image cache of ",
        "CMainWindow::OnInitDialog: main window of 2560 x 1024 at 0, 0 over 2 screens",
        "station_request_close_down: SIGTERM: closing the station down",
        "app_base::close_down: closed down",
    };
    // Each search starts where the last step was found, so a step logged too early counts as
    // missing. A missing step leaves the position alone, and the steps after it are still checked.
    std::string::size_type at = 0;
    for (const std::string& step : steps) {
        const std::string::size_type found = log.find(step, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    EXPECT_NE(said.find("rq7410: no X display: the station runs headless"), std::string::npos) << said;
    EXPECT_TRUE(sanitizers_quiet(said)) << said;
    // An empty password would be found at position 0 and fail here, so the fixture gives SQLite
    // one of its own and the other data source has to bring one.
    EXPECT_EQ(log.find(password_), std::string::npos) << "the password is in the trace log";
    EXPECT_EQ(said.find(password_), std::string::npos) << "the password is in the output";
}

// The worklist signs the station off: another program's record reaches
// its listener and the program ends with 0; started again it keeps one
// registration a signal name.
TEST_P(station_program, a_worklist_signs_it_off_and_a_second_start_keeps_one_target_row_a_name) {
    RQ_REQUIRE_COMMANDS("python3");
    // Both starts share one port. Left to itself, station_process would pick a new one each time,
    // and the query at the end expects a single port.
    const int port = rq_free_port();
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // Emptied before each start, or the first start's "listening on" line would end the second
        // wait before that station listens.
        rq_write_file(trace_log(), "");
        station_process station(RQ7410_PROGRAM, root_.path(), output(), {},
                                {k_two_monitors, "PORT_SIGNAL_PORT=" + std::to_string(port)});
        ASSERT_TRUE(station.wait_for(trace_log(), "listening on 127.0.0.1:" + std::to_string(port)))
            << rq_read_file(output());
        // If this or another assertion returns early, the destructor of station kills the process
        // and reaps it.
        ASSERT_EQ(seam_test::send_signal(port, "ZELTO_SIGNOFF"), 0);
        EXPECT_EQ(station.wait_exit(), 0) << rq_read_file(output());
        EXPECT_NE(rq_read_file(trace_log()).find("station_request_close_down: ZELTO_SIGNOFF"), std::string::npos);
        EXPECT_TRUE(sanitizers_quiet(rq_read_file(output()))) << rq_read_file(output());
    }
    // One group with 26 rows for 26 different names. Had the second start added its rows again,
    // the counts would be 52 and 26.
    EXPECT_EQ(outside_query("select qeb_service.port, count(*), count(distinct qeb_signal.signal_name) from "
                            "qeb_signal_target, qeb_signal, qeb_service where qeb_signal.signal_ref = "
                            "qeb_signal_target.signal_ref and qeb_service.service_ref = qeb_signal_target.service_ref "
                            "and qeb_service.ae_ref = " + std::to_string(ae_ref_) + " group by qeb_service.port"),
              std::to_string(port) + "|26|26\n");
}

// Every test above runs once for each value. SetUp reads it through GetParam to choose the
// password.
INSTANTIATE_TEST_SUITE_P(Databases, station_program, ::testing::Values("sqlite", "pg"));

// What one database shows as well as two.
class station_program_refusals : public station_program {};

// Each refusal has a block of its own, so its process is gone before the next one starts and
// writes to the same output file.
TEST_P(station_program_refusals, a_second_display_an_unknown_screen_layout_no_database_and_no_db_name_end_with_1) {
    {
        station_process first(RQ7410_PROGRAM, root_.path(), output(), {}, {k_two_monitors});
        // The second display starts only when the first is well up, so it is the second that finds
        // the other running. Both use the same root folder, where the instance lock lies.
        ASSERT_TRUE(first.wait_for(trace_log(), "Bringing up main window...")) << rq_read_file(output());
        const std::string second_output = root_.file("second.txt");
        station_process second(RQ7410_PROGRAM, root_.path(), second_output);
        EXPECT_EQ(second.wait_exit(), 1);
        EXPECT_NE(rq_read_file(second_output).find("another display is already running"), std::string::npos)
            << rq_read_file(second_output);
        // SIGINT takes the same orderly way out as SIGTERM; unhandled it would show as 128 + 2 =
        // 130.
        first.signal(SIGINT);
        EXPECT_EQ(first.wait_exit(), 0) << rq_read_file(output());
        EXPECT_NE(rq_read_file(trace_log()).find("station_request_close_down: SIGINT"), std::string::npos);
    }
    {
        // Three across and two down are more screens than a station has.
        configure(3, 2);
        station_process station(RQ7410_PROGRAM, root_.path(), output());
        EXPECT_EQ(station.wait_exit(), 1) << rq_read_file(output());
        EXPECT_NE(rq_read_file(trace_log()).find("unknown screen configuration of 3 x 2 monitors"), std::string::npos);
    }
    {
        rq_temp_dir elsewhere;
        write_registry(elsewhere.path(), "rq_no_such_source", source_.user, password_);
        station_process station(RQ7410_PROGRAM, elsewhere.path(), output());
        // The line is looked for in the output because trace_log() names a file under root_, not
        // under this folder.
        EXPECT_EQ(station.wait_exit(), 1);
        EXPECT_NE(rq_read_file(output()).find("cannot connect to data source \"rq_no_such_source\""),
                  std::string::npos)
            << rq_read_file(output());
    }
    {
        rq_temp_dir bare;
        // write_registry skips an empty name, so "db name" is absent here while the user and the
        // password are written.
        write_registry(bare.path(), "", source_.user, password_);
        station_process station(RQ7410_PROGRAM, bare.path(), output());
        EXPECT_EQ(station.wait_exit(), 1);
        EXPECT_NE(rq_read_file(output()).find("no \"db name\" under SOFTWARE\\Brek\\Zelto 4"), std::string::npos)
            << rq_read_file(output());
    }
}

// The Vantrel edition: the program run from a folder of its own (the built
// program and its libraries) with the edition's database and a DICOMDIR
// beside it.
TEST_P(station_program_refusals, the_vantrel_edition_copies_its_database_and_checks_screen_and_driver) {
    RQ_REQUIRE_COMMANDS("sqlite3");
    const char* sysini = std::getenv("ODBCSYSINI");
    RQ_REQUIRE_TOOL(sysini, "the run's ODBC drivers (scripts/test.sh sets ODBCSYSINI)");
    rq_temp_dir cd;
    const std::string built = RQ7410_PROGRAM;
    // Everything before the last slash: "/build/bin/rq7410" gives "/build/bin".
    const std::string folder = built.substr(0, built.rfind('/'));
    // Links where the folders share a file system, else copies.
    for (const char* file : {"rq7410", "libzeltog32.so", "libqm58_english.so"})
        ASSERT_TRUE(link((folder + "/" + file).c_str(), cd.file(file).c_str()) == 0 ||
                    rq_run("cp -p '" + folder + "/" + file + "' '" + cd.file(file) + "'") == 0)
            << file;
    const std::string schema = rq_test_schema_folder();
    // The shell expands the pattern in sorted order, so the schema files run in the order of their
    // names.
    ASSERT_EQ(rq_run("cat '" + schema + "'/*.sql | sqlite3 -batch '" + cd.file("zelto.db") + "'"), 0);
    // An empty DICOMDIR is enough, as only its presence counts.
    rq_write_file(cd.file("DICOMDIR"), "");
    rq_temp_dir root;
    write_registry(root.path(), "vantrel_cd", "", "");
    // This edition writes its trace log under c/temp, so trace_log() would name the wrong file.
    const std::string log = root.path() + "/c/temp/zelto.log";
    {
        station_process station(cd.file("rq7410"), root.path(), output());
        ASSERT_TRUE(station.wait_for(log, "Bringing up main window...")) << rq_read_file(output());
        station.signal(SIGTERM);
        EXPECT_EQ(station.wait_exit(), 0) << rq_read_file(output());
        EXPECT_NE(rq_read_file(log).find("app_base::start_up: the Vantrel edition"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(stat((root.path() + "/c/zelto/vantrel/zelto.db").c_str(), &st), 0);
        // The mask drops the file type bits; what is left must be reading and writing for the
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_NE(rq_read_file(root.file("odbc.ini")).find("[vantrel_cd]"), std::string::npos);
    }
    {
        // The same root folder serves again, which works because the station before has ended and
        // no longer holds the instance lock.
        station_process station(cd.file("rq7410"), root.path(), output(), {}, {"PORT_DISPLAY_MONITORS=0,0,640,480"});
        EXPECT_EQ(station.wait_exit(), 1);
        EXPECT_NE(rq_read_file(output()).find("at least 800 x 600 in 24-bit colour is needed"), std::string::npos)
            << rq_read_file(output());
    }
    {
        rq_temp_dir drivers;
        rq_write_file(drivers.file("odbcinst.ini"), "[Other]\nDriver=/nowhere.so\n");
        // The driver list is swapped in the child's environment only. A new process is needed,
        // since a driver manager that has read its list keeps it.
        station_process station(cd.file("rq7410"), root.path(), output(), {}, {"ODBCSYSINI=" + drivers.path()});
        EXPECT_EQ(station.wait_exit(), 1);
        EXPECT_NE(rq_read_file(output()).find("the SQLite3 ODBC driver is not installed"), std::string::npos)
            << rq_read_file(output());
    }
}

// A derived fixture does not run its base's tests again, so only the refusals run here, once each.
INSTANTIATE_TEST_SUITE_P(Database, station_program_refusals, ::testing::Values("sqlite"));

}  // namespace
