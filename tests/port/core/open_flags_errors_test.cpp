/*
 * Checks how numbers cross between the Windows side and POSIX, for open flags and for errors, and
 * how the fake clock treats a timed poll. The conversions are table-driven; the clock test runs a
 * real pipe under a clock override.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "port/core/clock.h"
#include "port/core/open_flags.h"
#include "port/core/win_errors.h"

namespace {

// The flag values differ between the two sides, so bits are translated one by one: 0x0001 | 0x0100
// | 0x0200 becomes O_WRONLY | O_CREAT | O_TRUNC, while 0x8000 adds nothing.
TEST(OpenFlags, RunTimeNumbersBecomePosixFlags) {
    struct {
        int32_t crt;
        int posix;
    } cases[] = {
        {0x0000, O_RDONLY},
        {0x8000, O_RDONLY},
        {0x0001 | 0x0100 | 0x0200 | 0x8000, O_WRONLY | O_CREAT | O_TRUNC},
        {0x0002 | 0x0008, O_RDWR | O_APPEND},
        {0x0001 | 0x0100 | 0x0400, O_WRONLY | O_CREAT | O_EXCL},
        {0x0000 | 0x0080 | 0x4000, O_RDONLY | O_CLOEXEC},
    };
    for (const auto& c : cases) EXPECT_EQ(port::open_flags(c.crt), c.posix) << std::hex << c.crt;
}

// The same errno can need three answers: EALREADY passes through as a system error, is 10037 for a
// socket and 10036 for a connect. ENOENT and ENOSPC pass through in all three.
TEST(WinErrors, SystemAndSocketErrorsTakeTheWindowsNumbers) {
    struct {
        int e;
        int32_t system, socket, connect;
    } cases[] = {
        {EAGAIN, 10035, 10035, 10035},
        {EINTR, 10035, 10035, 10035},
        {EINPROGRESS, 10036, 10036, 10036},
        {EALREADY, EALREADY, 10037, 10036},
        {EISCONN, EISCONN, 10056, 10056},
        {ECONNREFUSED, ECONNREFUSED, 10061, 10061},
        {ECONNRESET, ECONNRESET, 10054, 10054},
        {EPIPE, EPIPE, 10058, 10058},
        {EEXIST, 183, 183, 183},
        {ENOENT, ENOENT, ENOENT, ENOENT},
        {ENOSPC, ENOSPC, ENOSPC, ENOSPC},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port::system_error_of(c.e), c.system) << c.e;
        EXPECT_EQ(port::socket_error_of(c.e), c.socket) << c.e;
        EXPECT_EQ(port::connect_error_of(c.e), c.connect) << c.e;
    }
    EXPECT_EQ(port::resolver_error_of(EAI_NONAME), 11001);
    EXPECT_EQ(port::resolver_error_of(EAI_AGAIN), 11002);
    EXPECT_EQ(port::errno_for_text(183), EEXIST);
}

TEST(Clock, FakeClockEndsTimedWaitsAtOnce) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    port::fake_clock fake;
    // In force until the end of the test, so the empty pipe's 30,000 ms timeout moves the fake
    // time instead of waiting.
    port::clock_override o(&fake);
    pollfd f{p[0], POLLIN, 0};
    int64_t t0 = port::wall_ms();
    EXPECT_EQ(port::poll_fds(&f, 1, 30000), 0);
    EXPECT_EQ(port::wall_ms() - t0, 30000);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(port::poll_fds(&f, 1, 30000), 1);  // ready: no time passes
    EXPECT_EQ(port::wall_ms() - t0, 30000);
    // Time passed in a poll is not counted as slept.
    EXPECT_EQ(fake.slept_ms(), 0u);
    close(p[0]);
    close(p[1]);
}

}  // namespace
