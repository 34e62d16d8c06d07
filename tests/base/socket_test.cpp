#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "port/core/clock.h"
#include "tests/support/log_capture.h"

namespace {

struct io_log : rq_log_capture {
    io_log() : rq_log_capture(7) {
        norva_log_parse_level("io.debug");
        norva_log_parse_level("io.ip.debug");
    }
};

// The server's end of an accepted connection.
struct accepted : norva_ip_class {
    explicit accepted(int32_t fd) { descriptor_ = fd; }
    ~accepted() override { close(); }
};

// A listener on a free loopback port.
struct listener_fixture : ::testing::Test {
    norva_tcp_server_class server{SOCK_STREAM, 0};
    int32_t port = 0;
    void SetUp() override {
        ASSERT_EQ(server.bind_and_listen(0, 5, nullptr), 0);
        port = server.local_port();
        ASSERT_GT(port, 0);
    }
};

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

using SocketTest = listener_fixture;

TEST_F(SocketTest, TransfersBothWaysAndHalfCloses) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        norva_tcp_client_class client(SOCK_STREAM, 0);
        client.set_timeout(5);
        ASSERT_EQ(client.connect(port, host), 0) << host;
        server.set_timeout(5);
        accepted peer(server.accept(nullptr, nullptr));
        ASSERT_GE(peer.descriptor(), 0);
        peer.set_timeout(5);

        ASSERT_EQ(client.write("ping", 4), 4);
        ASSERT_EQ(client.half_close(), 0);
        char buf[100];
        ASSERT_EQ(peer.read(buf, 100), 4);  // the data, then the end of the stream
        EXPECT_EQ(std::string(buf, 4), "ping");
        ASSERT_EQ(peer.write(std::string(40, 'r').data(), 40), 40);
        peer.close();
        EXPECT_EQ(client.read(buf, 100), 40);  // replies still arrive after the half-close
        EXPECT_EQ(client.read(buf, 100), 0);
    }
    norva_tcp_client_class none(99, 0);  // no such socket type: no descriptor
    EXPECT_EQ(none.descriptor(), -1);
    EXPECT_EQ(none.connect(port, "127.0.0.1"), -1);
    EXPECT_EQ(none.half_close(), 0);
}

TEST_F(SocketTest, ReadTimeoutGivesMinusTwoOrThePartialCount) {
    io_log cap;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    ASSERT_EQ(client.connect(port, "127.0.0.1"), 0);
    accepted peer(server.accept(nullptr, nullptr));
    ASSERT_GE(peer.descriptor(), 0);
    char buf[100];

    client.set_timeout(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.read(buf, 100), -2);  // real time: the peer stays silent
    long long waited = elapsed_ms(start);
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);
    EXPECT_TRUE(rq_logged(cap, 'I', "norva_ip_class::read: timeout reading 100 bytes, waited 1 seconds"));

    ASSERT_EQ(peer.write("0123456789", 10), 10);
    port::fake_clock fake;
    port::clock_override o(&fake);
    client.set_timeout(5);
    EXPECT_EQ(client.read(buf, 100), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_TRUE(rq_logged(cap, 'I', "norva_ip_class::read: returning 10 sucessful bytes despite timeout"));
}

// A peer that reads nothing: the write fills the socket buffers and times out
// with the count that went out, as a read does with what came in.
TEST_F(SocketTest, WriteTimeoutGivesThePartialCount) {
    io_log cap;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    ASSERT_EQ(client.connect(port, "127.0.0.1"), 0);
    accepted peer(server.accept(nullptr, nullptr));
    ASSERT_GE(peer.descriptor(), 0);
    port::fake_clock fake;
    port::clock_override o(&fake);
    client.set_timeout(5);
    const int32_t n = 32 * 1024 * 1024;
    std::vector<char> data(static_cast<size_t>(n), 'w');
    int32_t r = client.write(data.data(), n);
    EXPECT_GT(r, 0);
    EXPECT_LT(r, n);
    EXPECT_TRUE(rq_logged(cap, 'I', "norva_ip_class::write: timeout writing " + std::to_string(n - r) +
                                        " bytes, waited 5 seconds"));
    EXPECT_TRUE(rq_logged(cap, 'I', "norva_ip_class::write: returning " + std::to_string(r) +
                                        " sucessful bytes despite timeout"));
}

TEST_F(SocketTest, AcceptWithoutCallerTimesOut) {
    port::fake_clock fake;
    port::clock_override o(&fake);
    int64_t t0 = port::wall_ms();
    server.set_timeout(30);
    EXPECT_EQ(server.accept(nullptr, nullptr), -2);
    EXPECT_GE(port::wall_ms() - t0, 30000);
    EXPECT_EQ(fake.slept_ms(), 0u);  // soft errors of a polled accept need no pause
}

TEST(SocketConnect, FailuresGiveTheirCodes) {
    // A port nobody listens on: bind one, note it, let it go.
    int32_t closed_port;
    {
        norva_socket_class s(SOCK_STREAM, 0);
        ASSERT_EQ(s.bind(0), 0);
        closed_port = s.local_port();
    }
    struct {
        const char* host;
        int32_t timeout;
        int32_t result;
    } cases[] = {{"127.0.0.1", 0, -7}, {"127.0.0.1", 5, -7}, {"localhost", 5, -7},
                 {"no-such-host.invalid", 5, -20}, {"", 5, -20}};
    for (const auto& c : cases) {
        io_log cap;
        norva_tcp_client_class client(SOCK_STREAM, 0);
        client.set_timeout(c.timeout);
        EXPECT_EQ(client.connect(closed_port, c.host), c.result) << c.host << " " << c.timeout;
        if (c.result == -7) {
            EXPECT_EQ(client.last_error(), 10061);
            EXPECT_TRUE(rq_logged(cap, 'D', std::string(": failed to connect to \"") + c.host + "\" on port " +
                                             std::to_string(closed_port) + ", errno is 10061, WSAECONNREFUSED"));
            EXPECT_FALSE(rq_logged(cap, 'E', "norva_tcp_client_class::connect"));  // refusals are routine
        } else {
            EXPECT_TRUE(rq_logged(cap, 'E', std::string(": unable to get host ") + c.host + " by name"));
        }
    }
}

// A listener whose accept queue is full drops further connection requests, so
// a connect stays pending; at its time-out it must say "time-out", not "failed".
TEST(SocketConnect, StillPendingAtTheTimeoutIsATimeout) {
    norva_tcp_server_class full(SOCK_STREAM, 0);
    ASSERT_EQ(full.bind_and_listen(0, 0, "tester"), 0);
    int32_t port = full.local_port();
    std::vector<norva_tcp_client_class*> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(new norva_tcp_client_class(SOCK_STREAM, 0));
        fillers.back()->set_timeout(1);
        fillers.back()->enable_nbio();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fillers.back()->descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    io_log cap;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    client.set_timeout(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.connect(port, "127.0.0.1"), -2);
    EXPECT_GE(elapsed_ms(start), 900);
    EXPECT_EQ(client.last_error(), 10036);  // "already" on the second try counts as in progress
    EXPECT_FALSE(rq_logged(cap, 'E', "failed to connect"));
    EXPECT_TRUE(rq_logged(cap, 'D', "norva_ip_class::check_and_reset_alarm: io timed out, on socket "));
    for (auto* f : fillers) delete f;
}

TEST_F(SocketTest, OptionsAndTheLowPortNotice) {
    io_log cap;
    norva_tcp_server_class low(SOCK_STREAM, 0);
    EXPECT_EQ(low.bind_and_listen(0, 5, nullptr), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', ": null user, should be \"root\" for UNIX compatability"));

    norva_tcp_client_class client(SOCK_STREAM, 0);
    EXPECT_EQ(client.tickle(7762, 1), 0);
    int v = 0;
    socklen_t len = sizeof v;
    ASSERT_EQ(getsockopt(client.descriptor(), IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(rq_logged(cap, 'A', "norva_ip_class::tickle: setsockopt() returned 0"));
    EXPECT_EQ(client.tickle(7760, 65536), 0);
    EXPECT_EQ(client.tickle(7761, 65536), 0);
    EXPECT_EQ(client.tickle(1234, 0), 5546);
    ASSERT_EQ(getsockopt(client.descriptor(), SOL_SOCKET, SO_KEEPALIVE, &v, &len), 0);
    EXPECT_EQ(v, 1);
    norva_file_class file;
    EXPECT_EQ(file.tickle(7762, 1), 5546);

    client.close();
    EXPECT_EQ(client.tickle(7762, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not set use of tcp nagle algorithm on socket, errno is 10009"));
}

// Cork and quick ACK are hints for TCP: set where TCP takes them, refused
// quietly (once) by any other socket, unknown to files.
TEST_F(SocketTest, TcpHints) {
    io_log cap;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    client.set_timeout(5);
    ASSERT_EQ(client.connect(port, "127.0.0.1"), 0);
    int v = 0;
    socklen_t len = sizeof v;
    EXPECT_EQ(client.tickle(NORVA_IO_OPTION_CORK, 1), 0);
    ASSERT_EQ(getsockopt(client.descriptor(), IPPROTO_TCP, TCP_CORK, &v, &len), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(client.tickle(NORVA_IO_OPTION_CORK, 0), 0);
    ASSERT_EQ(getsockopt(client.descriptor(), IPPROTO_TCP, TCP_CORK, &v, &len), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(client.tickle(NORVA_IO_OPTION_QUICK_ACK, 1), 0);

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    accepted local(fds[0]);
    EXPECT_EQ(local.tickle(NORVA_IO_OPTION_CORK, 1), -1);
    EXPECT_EQ(local.tickle(NORVA_IO_OPTION_QUICK_ACK, 1), -1);
    ::close(fds[1]);
    const std::vector<std::string> lines = cap.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("norva_ip_class::tickle: socket takes no tcp hints") != std::string::npos;
                            }),
              1)
        << cap.text();
    EXPECT_FALSE(rq_logged(cap, 'E', "norva_ip_class::tickle"));
    norva_file_class file;
    EXPECT_EQ(file.tickle(NORVA_IO_OPTION_CORK, 1), 5546);
}

// A transfer deadline cuts every wait short: a read that got some bytes
// returns them at the deadline rather than after the time-out per wait, and
// the next read past it times out without waiting.
TEST_F(SocketTest, TransferDeadlineBoundsTheWaits) {
    norva_tcp_client_class client(SOCK_STREAM, 0);
    client.set_timeout(5);
    ASSERT_EQ(client.connect(port, "127.0.0.1"), 0);
    accepted peer(server.accept(nullptr, nullptr));
    ASSERT_GE(peer.descriptor(), 0);
    ASSERT_EQ(peer.write("abc", 3), 3);
    port::fake_clock clock;
    port::clock_override use(&clock);
    const uint64_t start = clock.monotonic_ms();
    client.set_transfer_deadline_ms(clock.wall_ms() + 2000);
    char buffer[10];
    EXPECT_EQ(client.read(buffer, 10), 3);
    EXPECT_EQ(clock.monotonic_ms() - start, 2000u);
    EXPECT_EQ(client.read(buffer, 10), -2);
    EXPECT_EQ(clock.monotonic_ms() - start, 2000u);
    client.set_transfer_deadline_ms(0);
    EXPECT_EQ(client.read(buffer, 10), -2);
    EXPECT_EQ(clock.monotonic_ms() - start, 7000u);
}

// A peer that goes away in the middle of a long write: the call reports how
// much went out instead of a bare failure.
TEST_F(SocketTest, PeerClosingMidWriteGivesThePartialCount) {
    io_log cap;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    client.set_timeout(5);
    ASSERT_EQ(client.connect(port, "127.0.0.1"), 0);
    std::thread peer([this] {
        accepted p(server.accept(nullptr, nullptr));
        char one;
        p.read(&one, 1);
        // Closing with unread data resets the connection.
    });
    const int32_t n = 32 * 1024 * 1024;
    std::vector<char> data(static_cast<size_t>(n), 'd');
    int32_t r = client.write(data.data(), n);
    peer.join();
    EXPECT_GT(r, 0);
    EXPECT_LT(r, n);
    // The reset shows either on a plain send or on the one that follows a wait.
    bool plain = rq_logged(cap, 'E', "norva_ip_class::write: io error ") &&
                 rq_logged(cap, 'E', " after " + std::to_string(r) + " bytes written");
    bool after_wait = rq_logged(cap, 'I', "norva_ip_class::write: couldn't get overlapped result") &&
                      rq_logged(cap, 'I', ": returning " + std::to_string(r) + " sucessful bytes");
    EXPECT_TRUE(plain || after_wait);
}

}  // namespace
