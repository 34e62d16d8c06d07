// The station's signals as another program sends them (scripts/signal.py)
// to the main window's listener: each name reaches its message with its
// words, or its operation, then the handling every program does; the
// registered "UPDATE_FORM" of the station's own windows; and the peer rule
// over real addresses: who is heard, and whose log-level signals are obeyed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/qeb_cache.h"
#include "shell/seam/display_station.h"
#include "tests/shell/seam/signal_script.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"
#include "tests/support/state_guard.h"
#include "tests/tools/main_window/main_window_fixture.h"

namespace {

using namespace main_window_test;

// The signal messages with their words as text: numbers, and the texts
// that words point at.
struct heard {
    // Zero stands for "no message expected": in the signal rows it sends the check to the log
    // instead of to heard_.
    uint32_t message;
    std::vector<std::string> words;
    // Lets gtest compare whole vectors of heard, so a missing, extra or reordered message fails as
    // well as a wrong word.
    bool operator==(const heard& o) const { return message == o.message && words == o.words; }
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of heard; a
// failed comparison then prints as "1248 { 3 7 }" rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const heard& h) {
    out << h.message << " {";
    for (const std::string& w : h.words) out << " " << w;
    return out << " }";
}

// A word can be a number or an address cast to an integer, and just the message id tells which.
// Reading a number as an address would crash, so a new message that carries text needs its own
// case here. Texts are copied into strings, so the result holds no pointer of the sender's.
std::vector<std::string> words_of(uint32_t message, shell_word* words, int count) {
    std::vector<std::string> out;
    const auto text = [](shell_word w) { return std::string(reinterpret_cast<const char*>(w)); };
    if (message == study_info_message) return {text(words[0]), std::to_string(words[1])};
    // The ids run from 1180 to 1185 and carry a ref, then the signal's name: "DICTATION_STARTED
    // 42" gives {"42", "DICTATION_STARTED"}. 1184 lies inside the range but holds no ref, so it is
    // left out here and read below. Study info, above, has the opposite order: name, then ref.
    if (message >= dictation_started_message && message <= worklist_status_changed_message &&
        message != teaching_ae_message)
        return {std::to_string(words[0]), text(words[1])};
    // The first word is the address of two text pointers, the signal's name and then the text sent
    // with it: "--text AE_TEACH TEACHING_AE" gives {"TEACHING_AE", "AE_TEACH"}.
    if (message == teaching_ae_message) {
        const char* const* texts = reinterpret_cast<const char* const*>(words[0]);
        return {texts[0], texts[1]};
    }
    // The remaining messages carry plain numbers, as many as count says: "3" and "7" for a form
    // update, an empty list for a refresh.
    for (int i = 0; i < count; ++i) out.push_back(std::to_string(words[i]));
    return out;
}

// Puts a recording listener on the message router beside the main window. What the router delivers
// to it is turned into text at once and appended to heard_, which the tests poll while they run
// the display's loop.
class signals : public main_window_fixture {
protected:
    void SetUp() override {
        main_window_fixture::SetUp();
        listener_.reset(new seam_test::recorder(
            "signals", &log_,
            {study_info_message, dictation_started_message, dictation_completed_message,
             trainee_dictation_started_message, trainee_dictation_completed_message, teaching_ae_message,
             worklist_status_changed_message, refresh_workstation_message, update_form_message}));
        ASSERT_TRUE(listener_->Create(141, nullptr));
        ASSERT_EQ(listener_->register_with_router(), 0);
        listener_->on_message = [this](uint32_t m, shell_word* words, int count) {
            heard_.push_back(heard{m, words_of(m, words, count)});
        };
    }
    void TearDown() override {
        // The handler captures this and writes to heard_. Members are destroyed in reverse order,
        // heard_ before listener_, so the listener is dropped here while heard_ still exists.
        listener_.reset();
        // A global that the ZELTO_TIMING_ON row sets to 1; put back so that later tests start from
        // 0.
        display_timing_switch = 0;
        main_window_fixture::TearDown();
    }

    rq_state_guard guard_;
    std::unique_ptr<seam_test::recorder> listener_;
    std::vector<heard> heard_;
};

TEST_F(signals, each_name_sent_by_another_program_reaches_its_message_or_operation) {
    RQ_REQUIRE_COMMANDS("python3");
    // Port 0 lets the system pick a free port, which is why the real number is read back
    // afterwards.
    ASSERT_EQ(window_->start_signal_listener(0), 0);
    const unsigned port = window_->signal_listener_port();
    const heard none{0, {}};
    struct row {
        const char* args;
        heard expected;
        // Matched as a fragment of the captured log. Rows that expect a message leave it null, and
        // it is not read for them.
        const char* line;  // a line the signal writes, or null
    } rows[] = {
        {"DICTATION_STARTED 42", {1180, {"42", "DICTATION_STARTED"}}, nullptr},
        {"DICTATION_COMPLETED 43", {1181, {"43", "DICTATION_COMPLETED"}}, nullptr},
        {"TRAINEE_DICTATION_STARTED 44", {1182, {"44", "TRAINEE_DICTATION_STARTED"}}, nullptr},
        {"TRAINEE_DICTATION_COMPLETED 45", {1183, {"45", "TRAINEE_DICTATION_COMPLETED"}}, nullptr},
        {"WL_STATUS_CHANGED 46", {1185, {"46", "WL_STATUS_CHANGED"}}, nullptr},
        {"WL_STUDY_INFO 7", {1178, {"WL_STUDY_INFO", "7"}}, nullptr},
        {"wl_study_info_and_display 8", {1178, {"wl_study_info_and_display", "8"}}, nullptr},
        {"WL_STUDY_INFO_NEXT 9", {1178, {"WL_STUDY_INFO_NEXT", "9"}}, nullptr},
        {"--text AE_TEACH TEACHING_AE", {1184, {"TEACHING_AE", "AE_TEACH"}}, nullptr},
        {"REFRESH_WORKSTATION", {1228, {}}, nullptr},
        {"UPDATE_FORM 3 7", {1248, {"3", "7"}}, nullptr},
        // Each goes on to the handling every program does.
        {"WL_DISPLAY 5", none, "main_window_handler_class::bring_up_display: no login and display handler"},
        {"ZELTO_LOGIN", none, "main_window_handler_class::zelto_login: no login and display handler"},
        {"ZELTO_LOGOUT", none, "main_window_handler_class::zelto_logout: no login and display handler"},
        {"WL_SERIES_INFO 11", none, "could not add \"WL_SERIES_INFO\" ref 11 to the image hierarchy"},
        {"WL_DISPLAY_BOOKMARK 12", none, "\"WL_DISPLAY_BOOKMARK\" ref 12 names nothing to show"},
        // Nobody logged in here: no user's bookmarks to look through.
        {"--text Ward WL_DISPLAY_BOOKMARK 12", none, "handle_signal: the bookmarks of user \"\" cannot be read"},
        {"--text Ward WL_DISPLAY_SNAPSHOT 14", none, "has no snapshot \"Ward\""},
        {"WL_ROND_INFO 15", none, "\"WL_ROND_INFO\" ref 15 noted; the station shows nothing for it"},
        {"WL_ROND_BATCH_INFO 16", none, "\"WL_ROND_BATCH_INFO\" ref 16 noted; the station shows nothing for it"},
        {"ZELTO_TIMING_ON", none, "unrecognized signal with name \"ZELTO_TIMING_ON\""},
        {"NOBODY_KNOWS_ME 13", none, "unrecognized signal with name \"NOBODY_KNOWS_ME\" with ref 13"},
    };
    // Both heard_ and the log capture start afresh for each row, before the signal is sent, so a
    // row cannot pass on what an earlier one left behind.
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        heard_.clear();
        rq_log_capture cap;
        ASSERT_EQ(seam_test::send_signal(port, r.args), 0);
        if (r.expected.message) {
            ASSERT_TRUE(display_.run_until([&] { return !heard_.empty(); }, std::chrono::seconds(5)));
            EXPECT_EQ(heard_, std::vector<heard>{r.expected});
        } else {
            // The log line is awaited first; it shows that the signal was handled, so an empty
            // heard_ then means that no message came of it, not that it is still on its way.
            EXPECT_TRUE(display_.run_until([&] { return cap.contains(r.line); }, std::chrono::seconds(5)));
            EXPECT_TRUE(heard_.empty());
        }
    }
    // Set by the ZELTO_TIMING_ON row, whose signal is also logged as unrecognized: it has both
    // effects.
    EXPECT_EQ(display_timing_switch, 1);

    // SET_LOG_LEVEL_DEBUG from this machine raises the level.
    norva_log_set_level(NORVA_LOG_ERROR);
    ASSERT_EQ(seam_test::send_signal(port, "SET_LOG_LEVEL_DEBUG"), 0);
    EXPECT_TRUE(display_.run_until([] { return norva_log_get_level() == NORVA_LOG_DEBUG; }, std::chrono::seconds(5)));
}

TEST_F(signals, the_registered_update_form_of_the_stations_own_windows_goes_on_as_1248) {
    // Registering the same text gives the same id everywhere, so this is the id the station's
    // windows use. The message is posted, not sent, and arrives once the loop runs below.
    window_->PostMessage(RegisterWindowMessage("UPDATE_FORM"), 6, 2);
    ASSERT_TRUE(display_.run_until([&] { return !heard_.empty(); }, std::chrono::seconds(1)));
    EXPECT_EQ(heard_, (std::vector<heard>{{1248, {"6", "2"}}}));
}

TEST_F(signals, a_port_in_use_leaves_the_station_without_signals_and_says_so) {
    // Another program holds the port.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&a), &n), 0);
    const unsigned port = ntohs(a.sin_port);
    rq_log_capture cap;
    EXPECT_EQ(window_->start_signal_listener(port), -1);
    // After a failed start the port reads 0, which callers can take as "not listening".
    EXPECT_EQ(window_->signal_listener_port(), 0u);
    EXPECT_TRUE(rq_logged(cap, 'E', "main_window_handler_class::start_signal_listener: the station hears no signals on "
                                    "port " + std::to_string(port)));
    ::close(other);
}

// The peer rule over real addresses: the station's main window listens
// where socket.bind says, with the site's services registered or not.
class peers : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // gtest runs TearDown even after a skipped or failed SetUp, so its steps must also cope
        // with no window and no router made here.
        if (IsSkipped() || HasFatalFailure()) return;
        create_message_router();
        window_ = new main_window_handler_class(102, nullptr);
        ASSERT_TRUE(window_->Create(102, nullptr));
        get_display_station().set_database(&db_);
        // The service rows that the test inserts refer to this entry by its ae_ref, 9.
        ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title) values (9, 'WORKLIST')"), 0);
    }
    void TearDown() override {
        window_.release();
        // The station holds the address of the fixture's own db_, so it must let go before the
        // fixture is destroyed.
        get_display_station().set_database(nullptr);
        release_message_router();
        qeb_clear_domain_local_cache();
        rq_schema_db_test::TearDown();
    }
    // A client bound to from, connected to the address and port.
    static int connect_from(const std::string& from, const std::string& to, unsigned port) {
        // Binding first fixes the source address that the listener sees as its peer; port 0 leaves
        // the source port to the system. The failures checked here don't stop the test, and the
        // caller owns the returned descriptor and closes it.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &a.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << from;
        inet_pton(AF_INET, to.c_str(), &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << from << " to " << to;
        return fd;
    }

    port::test::display display_;
    rq_state_guard guard_{"PORT_SOCKET_BIND"};
    norva_ref_ptr<main_window_handler_class> window_;
};

TEST_P(peers, the_listener_hears_this_machine_and_registered_hosts_and_only_this_machine_sets_the_log_level) {
    const std::string outside = seam_test::outside_address();
    RQ_REQUIRE_TOOL(!outside.empty(), "an IPv4 address of this host outside 127/8");
    const std::string lo = "127.0.0.1";
    // An obeyed row is also a heard one. The outside address belongs to this same host, yet counts
    // as another host when the listener is bound beyond loopback.
    struct row {
        std::string bind, from, registered;
        bool heard, obeyed;
    } rows[] = {
        {lo, lo, "", true, true},
        {lo, outside, "", true, true},  // only this machine reaches a loopback address
        {"0.0.0.0", lo, "", true, true},
        {"0.0.0.0", outside, "", false, false},
        {"0.0.0.0", outside, outside, true, false},
        {outside, outside, outside, true, false},
        {outside, outside, "", false, false},
    };
    static const char bytes[] = "\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0SET_LOG_LEVEL_DEBUG\0\0\0";
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    // sizeof also counts the literal's closing null, so that is sent too.
    const std::string record(bytes, sizeof bytes);
    for (const row& r : rows) {
        SCOPED_TRACE("bound to " + r.bind + ", from " + r.from + ", registered " + r.registered);
        ASSERT_EQ(run_sql("delete from qeb_service"), 0);
        if (!r.registered.empty())
            ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (9, 9, "
                              "'PUBLIC', 'SIGNAL', '" + r.registered + "', 3250)"),
                      0);
        // Cleared after the table changes, so that the peer rule doesn't answer from services
        // cached during the previous row.
        qeb_clear_domain_local_cache();
        // Set before the listener starts, since that is when the address to bind is needed.
        setenv("PORT_SOCKET_BIND", r.bind.c_str(), 1);
        ASSERT_EQ(window_->start_signal_listener(0), 0);
        // An obeyed row leaves the level at debug; without this reset the refused row after it
        // would fail its level check.
        norva_log_set_level(NORVA_LOG_ERROR);
        rq_log_capture cap(NORVA_LOG_ERROR);
        const int fd = connect_from(r.from, r.bind == "0.0.0.0" ? r.from : r.bind, window_->signal_listener_port());
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        ASSERT_EQ(::send(fd, record.data(), record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(record.size()));
        ::shutdown(fd, SHUT_WR);
        // Each outcome has its own line: obeyed, heard but ignored, or refused at the connection.
        const std::string handled = r.obeyed ? "about to set log level to debug"
                                    : r.heard ? "\"SET_LOG_LEVEL_DEBUG\" from another host ignored"
                                              : "refused connection from " + r.from + ":";
        EXPECT_TRUE(display_.run_until([&] { return cap.contains(handled); }, std::chrono::seconds(5))) << cap.text();
        EXPECT_EQ(norva_log_get_level(), r.obeyed ? NORVA_LOG_DEBUG : NORVA_LOG_ERROR);
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        // Polling first bounds the wait to two seconds. recv gives 0 for an orderly close and a
        // negative value for a reset, which can follow when a socket is closed with bytes unread;
        // both count as closed.
        EXPECT_TRUE(::poll(&p, 1, 2000) == 1 && ::recv(fd, &c, 1, 0) <= 0) << "the connection is closed";
        ::close(fd);
    }
}

// Tests written with TEST_P run just for the values given here.
INSTANTIATE_TEST_SUITE_P(Database, peers, ::testing::Values("sqlite"));

}  // namespace
