// The signal listener over loopback: a record is read until its sender
// closes, whatever pieces it comes in; bytes that are no record, a record
// of 512 bytes or more and a sender that stalls are refused with a line and
// closed; the records are handled on the loop's thread. A burst of senders
// all connect at once, and none of their records is lost, also when their
// handling keeps the loop's thread longer than a sender's time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/qeb_signal.h"
#include "platform/qeb_signal_task.h"
#include "port/testkit/display.h"
#include "shell/seam/socket_listener.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

// Run after each record is kept (the test's own work while the loop is busy).
std::function<void()> g_after_keep;

// A listener that keeps each record it reads, with the thread it ran on.
class keeping_listener : public socket_listener_class {
public:
    explicit keeping_listener(std::vector<signal_record>* kept, int32_t kind = SOCKET_LISTENER_LISTENING)
        : socket_listener_class(kind), kept_(kept) {}
    int handle_signal() override {
        kept_->push_back(m_record);
        handled_on = std::this_thread::get_id();
        if (g_after_keep) g_after_keep();
        return 0;
    }
    socket_listener_class* create_connection_socket() override {
        return new keeping_listener(kept_, SOCKET_LISTENER_CONNECTION);
    }
    static std::thread::id handled_on;

private:
    std::vector<signal_record>* kept_;
};
std::thread::id keeping_listener::handled_on;

// A listener whose handling takes the loop's thread a while, as showing a
// study does.
class busy_listener : public keeping_listener {
public:
    busy_listener(std::vector<signal_record>* kept, std::chrono::milliseconds work,
                  int32_t kind = SOCKET_LISTENER_LISTENING)
        : keeping_listener(kept, kind), kept_(kept), work_(work) {}
    int handle_signal() override {
        std::this_thread::sleep_for(work_);
        return keeping_listener::handle_signal();
    }
    socket_listener_class* create_connection_socket() override {
        return new busy_listener(kept_, work_, SOCKET_LISTENER_CONNECTION);
    }

private:
    std::vector<signal_record>* kept_;
    std::chrono::milliseconds work_;
};

std::string le32(int32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return out;
}

// The bytes of a record, written here independently of the product.
std::string record_bytes(int32_t ref, const std::string& name, const std::string& t1 = "", const std::string& t2 = "",
                         const std::string& t3 = "", int32_t l1 = 0, int32_t l2 = 0, int32_t l3 = 0) {
    return le32(ref) + le32(l1) + le32(l2) + le32(l3) + name + '\0' + t1 + '\0' + t2 + '\0' + t3 + '\0';
}

// A blocking loopback client of the port.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// The peer closed (or reset) the connection.
bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char c = 0;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

class listener_test : public ::testing::Test {
protected:
    explicit listener_test(bool virtual_clock = false) : display_(options(virtual_clock)) {}
    static port::test::display_options options(bool virtual_clock) {
        port::test::display_options o;
        o.virtual_clock = virtual_clock;
        return o;
    }
    void SetUp() override { ASSERT_EQ(listener_.listen_on(0, 5), 0); }
    void TearDown() override { g_after_keep = nullptr; }

    port::test::display display_;
    std::vector<signal_record> kept_;
    keeping_listener listener_{&kept_};
};

TEST_F(listener_test, a_record_is_read_until_its_sender_closes_and_anything_else_is_refused_whole) {
    const std::string whole = record_bytes(42, "DICTATION_STARTED", "dr. a", "", "x", -1, 7, 65536);
    const std::string longest = record_bytes(1, std::string(127, 'N'), std::string(255, 'a'), std::string(109, 'b'));
    ASSERT_EQ(longest.size(), 511u);
    const std::string too_long = record_bytes(1, std::string(127, 'N'), std::string(255, 'a'), std::string(110, 'b'));
    ASSERT_EQ(too_long.size(), 512u);
    struct row {
        const char* what;
        std::vector<std::string> pieces;
        const char* refusal;  // null: read
    } rows[] = {
        {"a record in three pieces", {whole.substr(0, 3), whole.substr(3, 17), whole.substr(20)}, nullptr},
        {"511 bytes", {longest}, nullptr},
        {"512 bytes", {too_long}, "512 bytes or more"},
        {"three NULs after the integers", {le32(1) + le32(0) + le32(0) + le32(0) + std::string("NAME\0a\0b\0", 9)},
         "fewer than four NULs after the integers"},
        {"a name of 128 characters", {record_bytes(1, std::string(128, 'N'))}, "a name of more than 127 characters"},
        {"a text of 256 characters", {record_bytes(1, "N", "", std::string(256, 't'))},
         "a text of more than 255 characters"},
        {"a byte after the fourth NUL", {record_bytes(1, "N") + "z"}, "no NUL at its end"},
        {"five NULs", {record_bytes(1, "N") + std::string(1, '\0')}, "more than four NULs after the integers"},
        {"the integers alone", {le32(1) + le32(2) + le32(3) + le32(4)}, "fewer than 20 bytes"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kept_.clear();
        rq_log_capture cap;
        const int fd = connect_to(static_cast<int>(listener_.port()));
        for (const std::string& piece : r.pieces) {
            ASSERT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
            // Each piece reaches the listener on its own.
            display_.run_until([] { return false; }, std::chrono::milliseconds(20));
        }
        ::shutdown(fd, SHUT_WR);
        const std::string line = r.refusal ? std::string("socket_listener_class::OnReceive: could not parse signal (") +
                                                 r.refusal + ") from 127.0.0.1:"
                                           : std::string();
        EXPECT_TRUE(display_.run_until([&] { return r.refusal ? rq_logged(cap, 'E', line) : !kept_.empty(); },
                                       std::chrono::seconds(5)));
        EXPECT_TRUE(display_.run_until([&] { return closed_by_peer(fd); }, std::chrono::seconds(5)));
        ::close(fd);
        if (r.refusal) {
            EXPECT_TRUE(kept_.empty());
            continue;
        }
        ASSERT_EQ(kept_.size(), 1u);
        EXPECT_EQ(keeping_listener::handled_on, std::this_thread::get_id());
        EXPECT_EQ(kept_[0].remote, 0);
    }
    // The record of three pieces, field by field; the peer is named.
    kept_.clear();
    rq_log_capture cap;
    const int fd = connect_to(static_cast<int>(listener_.port()));
    sockaddr_in self{};
    socklen_t n = sizeof self;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n), 0);
    ASSERT_EQ(::send(fd, whole.data(), whole.size(), MSG_NOSIGNAL), static_cast<ssize_t>(whole.size()));
    ::close(fd);
    ASSERT_TRUE(display_.run_until([&] { return !kept_.empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(rq_logged(cap, 'A', "socket_listener_class::OnAccept: Accepting connection from: 127.0.0.1:" +
                                        std::to_string(ntohs(self.sin_port))));
    const signal_record& got = kept_[0];
    EXPECT_EQ((std::vector<int32_t>{got.signal_ref, got.long_arg1, got.long_arg2, got.long_arg3}),
              (std::vector<int32_t>{42, -1, 7, 65536}));
    EXPECT_STREQ(got.signal_name, "DICTATION_STARTED");
    EXPECT_STREQ(got.string_arg1, "dr. a");
    EXPECT_STREQ(got.string_arg2, "");
    EXPECT_STREQ(got.string_arg3, "x");
}

TEST_F(listener_test, a_failed_handling_and_a_listener_of_no_kind_of_its_own_are_said) {
    socket_listener_class plain(SOCKET_LISTENER_LISTENING);
    ASSERT_EQ(plain.listen_on(0, 5), 0);
    rq_log_capture cap;
    const int fd = connect_to(static_cast<int>(plain.port()));
    const std::string bytes = record_bytes(3, "WL_DISPLAY");
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    EXPECT_TRUE(display_.run_until(
        [&] { return rq_logged(cap, 'E', "socket_listener_class::OnReceive : failed to handle signal \"WL_DISPLAY\""); },
        std::chrono::seconds(5)));
    EXPECT_TRUE(rq_logged(cap, 'E', "socket_listener_class::handle_signal: no handler for \"WL_DISPLAY\""));
    // A connection socket does not listen; a port in use is refused.
    socket_listener_class connection(SOCKET_LISTENER_CONNECTION);
    EXPECT_EQ(connection.listen_on(0, 5), -1);
    socket_listener_class second(SOCKET_LISTENER_LISTENING);
    EXPECT_EQ(second.listen_on(plain.port(), 5), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "socket_listener_class::listen_on: could not listen on port " +
                                        std::to_string(plain.port()) + ", error 10048"));
}

class stalled_sender_test : public listener_test {
protected:
    stalled_sender_test() : listener_test(true) {}
};

TEST_F(stalled_sender_test, a_sender_that_stalls_is_closed_after_5_s_and_the_listener_goes_on) {
    rq_log_capture cap;
    const int stalled = connect_to(static_cast<int>(listener_.port()));
    const std::string bytes = record_bytes(1, "WL_DISPLAY");
    ASSERT_EQ(::send(stalled, bytes.data(), 10, MSG_NOSIGNAL), 10);
    const uint64_t start = port::monotonic_ms();
    EXPECT_TRUE(display_.run_until(
        [&] {
            return rq_logged(cap, 'E', "could not parse signal (no whole record within 5 s) from 127.0.0.1:");
        },
        std::chrono::seconds(30)));
    EXPECT_GE(port::monotonic_ms() - start, 5000u);
    EXPECT_TRUE(display_.run_until([&] { return closed_by_peer(stalled); }, std::chrono::seconds(1)));
    ::close(stalled);
    EXPECT_TRUE(kept_.empty());
    // The next sender is heard.
    const int next = connect_to(static_cast<int>(listener_.port()));
    ASSERT_EQ(::send(next, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(next);
    EXPECT_TRUE(display_.run_until([&] { return kept_.size() == 1; }, std::chrono::seconds(1)));
}

TEST_F(stalled_sender_test, a_record_that_came_whole_while_the_loop_was_busy_past_5_s_is_handled) {
    rq_log_capture cap;
    // The second sender is accepted first and writes while the first
    // sender's record is being handled, which keeps the loop 6 s.
    const int late = connect_to(static_cast<int>(listener_.port()));
    ASSERT_TRUE(display_.run_until([&] { return rq_logged(cap, 'A', "Accepting connection from"); },
                                   std::chrono::seconds(5)));
    const std::string late_bytes = record_bytes(2, "WL_DISPLAY");
    port::fake_clock* clock = display_.clock();
    g_after_keep = [&] {
        if (kept_.size() != 1) return;
        EXPECT_EQ(::send(late, late_bytes.data(), late_bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(late_bytes.size()));
        ::shutdown(late, SHUT_WR);
        clock->advance(6000);
    };
    const int first = connect_to(static_cast<int>(listener_.port()));
    const std::string first_bytes = record_bytes(1, "WL_DISPLAY");
    ASSERT_EQ(::send(first, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(first_bytes.size()));
    ::close(first);
    EXPECT_TRUE(display_.run_until([&] { return kept_.size() == 2; }, std::chrono::seconds(30)));
    ::close(late);
    ASSERT_EQ(kept_.size(), 2u);
    EXPECT_EQ(kept_[1].signal_ref, 2);
    EXPECT_FALSE(rq_logged(cap, 'E', "could not parse signal"));
}

// Each sender delivers its signals one after another as the platform's
// sender tasks do (connect within its time-out, one write), then waits for
// the listener to close its end: the record was taken.
struct sender_result {
    int failures = 0;
    int unanswered = 0;
    uint64_t slowest_ms = 0;
};

void send_burst(int sender, int count, int port, sender_result& out) {
    for (int n = 0; n < count; ++n) {
        qeb_signal_class signal("WL_DISPLAY", sender * 100 + n);
        norva_silent_tcp_client_class client(SOCK_STREAM, 0);
        client.set_timeout(10);
        const auto start = std::chrono::steady_clock::now();
        if (client.connect(port, "127.0.0.1") != 0 || signal.write(client) != 0) {
            ++out.failures;
            continue;
        }
        const uint64_t took = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        out.slowest_ms = std::max(out.slowest_ms, took);
        client.half_close();
        pollfd p{client.descriptor(), POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 30000) != 1 || ::recv(client.descriptor(), &c, 1, 0) != 0) ++out.unanswered;
        client.close();
    }
}

TEST(signal_burst, twenty_senders_of_ten_signals_at_once_all_connect_at_once_and_every_record_is_handled) {
    port::test::display display;
    rq_log_capture cap;
    std::vector<signal_record> kept;
    // The loop's thread is busy 4 ms a record: 0.8 s for the burst, with
    // connections waiting for it all along.
    busy_listener listener(&kept, std::chrono::milliseconds(4));
    ASSERT_EQ(listener.listen_on(0, SOCKET_LISTENER_BACKLOG), 0);
    const int senders = 20, each = 10;
    std::vector<sender_result> results(senders);
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&, s] {
            send_burst(s, each, static_cast<int>(listener.port()), results[s]);
            ++done;
        });
    EXPECT_TRUE(display.run_until([&] { return done == senders; }, std::chrono::seconds(60)));
    for (std::thread& t : threads) t.join();
    std::set<int32_t> refs;
    for (const signal_record& r : kept) refs.insert(r.signal_ref);
    EXPECT_EQ(kept.size(), static_cast<size_t>(senders * each));
    EXPECT_EQ(refs.size(), static_cast<size_t>(senders * each));
    for (int s = 0; s < senders; ++s) {
        SCOPED_TRACE("sender " + std::to_string(s));
        EXPECT_EQ(results[s].failures, 0);
        EXPECT_EQ(results[s].unanswered, 0);
        // A connection the listen queue had no room for waits for the
        // sender's first retry, a second later.
        EXPECT_LT(results[s].slowest_ms, 900u);
    }
    EXPECT_FALSE(rq_logged(cap, 'E', "socket_listener_class"));
}

// A loopback client from a source address of its own (127.0.0.0/8 is all
// this machine), connected without waiting for the listener to accept.
int connect_from(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int open_descriptors() {
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// A line from the child's pipe, within the cap; empty when none came.
std::string read_line(int fd, std::chrono::seconds cap) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + cap;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::string();
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::string();
        if (c == '\n') return line;
        line += c;
    }
}

// Idle connections past the descriptors: the listener runs in a child
// process with few descriptors while idle senders (from addresses of their
// own) hold connections open; a record sent after them is still handled
// well inside the senders' 5 s time-out, the listener says so once per
// kind, and its thread does not spin while the queue waits.
TEST(signal_listener_limits, idle_connections_past_the_descriptors_leave_records_handled_and_the_loop_calm) {
    struct row {
        const char* what;
        int clients, each;
        const char* line;  // the listener's one line of the case
    } const rows[] = {
        {"one client past its share", 1, 60, "connections already: its further ones are closed"},
        {"many clients past the descriptors", 12, 8, "out of descriptors"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            int status = 3;
            {
                port::test::display display;
                rq_log_capture cap;
                std::vector<signal_record> kept;
                // The sanitizers check an object's type once, with a pipe of
                // their own: checked here, before no descriptor is left.
                { keeping_listener warm(&kept, SOCKET_LISTENER_CONNECTION); }
                // 48 descriptors free beyond those open (new ones take the
                // lowest free numbers).
                const rlim_t most = static_cast<rlim_t>(open_descriptors() + 48);
                rlimit few{most, most};
                if (::setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
                keeping_listener listener(&kept);
                if (listener.listen_on(0, SOCKET_LISTENER_BACKLOG) == 0) {
                    const std::string port = std::to_string(listener.port()) + "\n";
                    (void)!::write(pipe_fds[1], port.data(), port.size());
                    rusage before{};
                    getrusage(RUSAGE_SELF, &before);
                    const auto start = std::chrono::steady_clock::now();
                    const bool handled = display.run_until(
                        [&] { return !kept.empty() && kept.back().signal_ref == 7410; }, std::chrono::seconds(20));
                    rusage after{};
                    getrusage(RUSAGE_SELF, &after);
                    auto ms = [](const timeval& t) { return t.tv_sec * 1000 + t.tv_usec / 1000; };
                    const long cpu = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
                    const long wall = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - start)
                                                            .count());
                    const std::string text = cap.text();
                    int lines = 0;
                    for (size_t at = text.find(r.line); at != std::string::npos; at = text.find(r.line, at + 1))
                        ++lines;
                    const std::string result = std::to_string(handled ? 1 : 0) + " " + std::to_string(lines) + " " +
                                               std::to_string(cpu) + " " + std::to_string(wall) + "\n";
                    (void)!::write(pipe_fds[1], result.data(), result.size());
                    status = 0;
                }
            }
            _exit(status);
        }
        ::close(pipe_fds[1]);
        const std::string port_line = read_line(pipe_fds[0], std::chrono::seconds(20));
        ASSERT_FALSE(port_line.empty());
        const int port = std::atoi(port_line.c_str());
        std::vector<int> idle;
        for (int c = 0; c < r.clients; ++c) {
            const std::string source = "127.0.0." + std::to_string(c + 2);
            for (int i = 0; i < r.each; ++i) {
                const int fd = connect_from(source.c_str(), port);
                EXPECT_GE(fd, 0) << source;
                if (fd >= 0) idle.push_back(fd);
            }
        }
        const auto sent = std::chrono::steady_clock::now();
        const int fd = connect_to(port);
        const std::string record = record_bytes(7410, "WL_DISPLAY");
        ASSERT_EQ(::send(fd, record.data(), record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(record.size()));
        ::shutdown(fd, SHUT_WR);
        const std::string result = read_line(pipe_fds[0], std::chrono::seconds(30));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        int handled = 0, lines = 0;
        long cpu = 0, wall = 0;
        EXPECT_EQ(std::sscanf(result.c_str(), "%d %d %ld %ld", &handled, &lines, &cpu, &wall), 4) << result;
        EXPECT_EQ(handled, 1);
        EXPECT_LT(took.count(), 4000) << "handled only once the idle senders timed out";
        EXPECT_EQ(lines, 1) << result;
        EXPECT_LT(cpu * 2, wall + 200) << "the loop spun: " << cpu << " ms of CPU in " << wall << " ms";
        ::close(fd);
        for (int f : idle) ::close(f);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::close(pipe_fds[0]);
    }
}

TEST(signal_port, port_conf_names_the_port_and_a_value_that_is_no_port_gives_3250) {
    rq_state_guard guard{"PORT_SIGNAL_PORT"};
    rq_log_capture cap;
    struct row {
        const char* setting;
        port::win::UINT port;
    } rows[] = {{nullptr, 3250}, {"4321", 4321}, {"70000", 3250}, {"three", 3250}, {"-5", 3250}};
    for (const row& r : rows) {
        if (r.setting)
            setenv("PORT_SIGNAL_PORT", r.setting, 1);
        else
            unsetenv("PORT_SIGNAL_PORT");
        EXPECT_EQ(station_signal_port(), r.port) << (r.setting ? r.setting : "(none)");
    }
    EXPECT_TRUE(rq_logged(cap, 'E', "station_signal_port: signal.port 70000 is no port; 3250 it is"));
}

}  // namespace
