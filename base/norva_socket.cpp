/*
 * Carries IPv4 socket traffic with time-outs, built on poll and non-blocking calls. Reads and
 * writes share one transfer loop, which tries the call first and waits only when the socket would
 * block. Connect and accept take another path: they set an alarm, switch the descriptor to
 * non-blocking around the system call and wait in check_and_reset_alarm between tries. Failures
 * are translated from errno into Windows-style codes and kept in last_error_. A descriptor of -1
 * marks a socket that is not open.
 */
#include "base/norva_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/norva_log.h"
#include "base/norva_log_categories.h"
#include "base/norva_thread.h"
#include "port/core/clock.h"
#include "port/core/win_errors.h"

namespace {

// Built on first use, so sockets made during static initialisation find it.
norva_semaphore_class& startup_lock() {
    // A semaphore with one unit serves as the lock. C++ constructs a local static once even when
    // threads arrive together.
    static norva_semaphore_class lock(1);
    return lock;
}
// Read and written only while startup_lock() is held.
bool g_first_time = true;

// Rounds up, so 1 ms is logged as 1 second and 1001 ms as 2, and a wait with time left does not
// show as 0.
int64_t seconds_of(int64_t ms) { return (ms + 999) / 1000; }

// How long the next wait may last: the time-out per wait (0 seconds: without
// limit, -1), cut short by the transfer deadline; 0 once that has passed.
int wait_ms(int32_t timeout_seconds, int64_t deadline_ms) {
    // With a time-out of 30 seconds and a deadline 5000 ms away the result is 5000; with no
    // time-out, -1 gives way to the same 5000. A deadline of 0 means there is none.
    int64_t ms = timeout_seconds != 0 ? static_cast<int64_t>(timeout_seconds) * 1000 : -1;
    if (deadline_ms != 0) {
        int64_t left = deadline_ms - port::wall_ms();
        if (left < 0) left = 0;
        // The -1 for no limit needs its own test, as it is smaller than the remaining time and
        // would win a plain minimum.
        if (ms < 0 || left < ms) ms = left;
    }
    return static_cast<int>(ms);
}

// Waits for one socket like an overlapped transfer waits on its event; a
// wait of 0 ms is a time-out without looking.
int wait_ready(int fd, short events, int ms) {
    if (ms == 0) return 0;
    pollfd p{fd, events, 0};
    int r;
    // A signal can end the wait with EINTR, which says nothing about the socket, so the wait
    // starts over. The result is above 0 when ready, 0 on time-out and below 0 on failure.
    do {
        r = port::poll_fds(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r;
}

// What differs between the two directions of a transfer.
struct transfer_direction {
    bool reading;
    short events;
    int flags;
    const char* verb;  // "timeout reading"
    const char* done;  // "bytes read"
    int32_t failed;    // the code of a failure before any byte moved
};
// MSG_DONTWAIT makes the single call non-blocking whatever mode the descriptor is in, so the
// waiting is left to wait_ready. Writing adds MSG_NOSIGNAL to get an error instead of SIGPIPE when
// the peer has gone.
const transfer_direction k_reading = {true, POLLIN, MSG_DONTWAIT, "reading", "read", NORVA_IO_READ_FAILED};
const transfer_direction k_writing = {false, POLLOUT, MSG_DONTWAIT | MSG_NOSIGNAL, "writing", "written",
                                      NORVA_IO_WRITE_FAILED};

// Moves n bytes at p in either direction, waiting for the socket whenever it
// would block (each wait within the time-out and the transfer's deadline).
// Bytes already moved are the caller's: a failure after some returns their
// count, before any its code.
int32_t transfer(norva_ip_class& io, const char* name, const transfer_direction& d, char* p, int32_t n) {
    norva_log_category_class& log = norva_log_category_io_ip;
    const int fd = io.descriptor();
    // One attempt at the bytes still missing; it starts at p + total, so a retry continues right
    // behind what has moved.
    auto once = [&](int32_t total) {
        const size_t left = static_cast<size_t>(n - total);
        return d.reading ? ::recv(fd, p + total, left, d.flags) : ::send(fd, p + total, left, d.flags);
    };
    int32_t total = 0;
    // If 4 of 10 bytes arrive and then the wait runs out, the caller gets 4 and meets the time-out
    // in its next call if the peer stays silent. An n of 0 returns 0 without a system call.
    while (total < n) {
        ssize_t moved = once(total);
        if (moved < 0) {
            int32_t e = io.save_last_error();
            // Would-block only means that there is no data or room yet. It stays in last_error_
            // even if the transfer then succeeds, so callers must look at the result first.
            if (e != port::win::WSAEWOULDBLOCK) {
                log.error() << name << ": io error " << norva_io_strerror(e) << " after " << total << " bytes "
                            << d.done << norva_log_eol;
                return total ? total : d.failed;
            }
            log.debug() << name << ": ip had to overlap io" << norva_log_eol;
            // Waiting for the peer: what arrives meanwhile is acknowledged at
            // once, so that a peer whose Nagle waits for that ACK is not held.
            if (d.reading) io.tickle(NORVA_IO_OPTION_QUICK_ACK, 1);
            // Worked out anew for each wait: the time-out starts again after a segment, while the
            // transfer deadline keeps coming closer. A slow but steady peer is therefore stopped
            // only by the deadline.
            int w = wait_ready(fd, d.events, wait_ms(io.timeout(), io.transfer_deadline_ms()));
            if (w == 0) {
                log.info() << name << ": timeout " << d.verb << " " << (n - total) << " bytes"
                           << ", waited " << io.timeout() << " seconds" << norva_log_eol;
                io_CancelIo(fd);
                // The time-out code is returned only when nothing moved; later it would hide bytes
                // that were already transferred.
                if (total == 0) return NORVA_IO_TIMEOUT;
                log.info() << name << ": returning " << total << " sucessful bytes despite timeout"
                           << norva_log_eol;
                return total;
            }
            if (w < 0) {
                log.info() << name << ": wait failed, code " << w << norva_log_eol;
                io_CancelIo(fd);
                if (total == 0) return NORVA_IO_WAIT_FAILED;
                log.info() << name << ": returning " << total << " sucessful bytes despite error waiting"
                           << norva_log_eol;
                return total;
            }
            moved = once(total);
            if (moved < 0) {
                int32_t e2 = io.save_last_error();
                // Readiness without room or data (a spurious wake): wait again.
                if (e2 == port::win::WSAEWOULDBLOCK) continue;
                log.info() << name << ": couldn't get overlapped result, code " << e2 << norva_log_eol;
                if (total == 0) return d.failed;
                log.info() << name << ": returning " << total << " sucessful bytes despite error getting result"
                           << norva_log_eol;
                return total;
            }
        }
        // recv gives 0 once the peer has closed its sending side. The total so far, possibly 0, is
        // returned and not an error code.
        if (moved == 0) {
            log.debug() << name << ": ip eof after " << total << " bytes " << d.done << norva_log_eol;
            return total;
        }
        log.debug() << name << ": ip got a segment of " << static_cast<long>(moved) << " bytes " << d.done
                    << norva_log_eol;
        total += static_cast<int32_t>(moved);
    }
    return total;
}

// Four dot-separated parts of 1 to 3 digits, each at most 255.
bool is_dotted_address(const char* host) {
    int parts = 0;
    const char* p = host;
    for (;;) {
        int digits = 0, value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p - '0');
            // Stopping at the fourth digit also keeps value from overflowing on a long run of
            // digits.
            if (++digits > 3) return false;
            ++p;
        }
        if (digits == 0 || value > 255) return false;
        ++parts;
        if (*p == 0) return parts == 4;
        if (*p != '.' || parts == 4) return false;
        ++p;
    }
}

}  // namespace

// Does nothing and reports 1: transfers here try and then poll, so after a time-out no request is
// left pending that would need calling off.
int32_t io_CancelIo(int32_t descriptor) { return 1; }

// ---------------------------------------------------------------- norva_ip_class

norva_ip_class::norva_ip_class() {
    static const char name[] = "norva_ip_class::norva_ip_class";
    // The lock makes the first-time messages appear once even when several threads create sockets
    // together.
    norva_lock_guard g(startup_lock());
    if (g_first_time) {
        norva_log_category_class& log = norva_log_category_io_ip;
        log.debug() << name << ": initializing the socket software for the first time"
                    << norva_log_eol;
        // Nothing to start here; sends never raise SIGPIPE (MSG_NOSIGNAL).
        log.debug() << name << ": socket software has been initialized" << norva_log_eol;
        g_first_time = false;
    }
}

norva_ip_class::~norva_ip_class() = default;

int32_t norva_ip_class::read(void* buffer, int32_t n) {
    static const char name[] = "norva_ip_class::read";
    // The name goes along so that log lines from the shared loop show which method was called.
    return transfer(*this, name, k_reading, static_cast<char*>(buffer), n);
}

int32_t norva_ip_class::write(const void* data, int32_t n) {
    static const char name[] = "norva_ip_class::write";
    // Constness is dropped only to fit the shared signature; in this direction the pointer goes to
    // send, which does not modify the bytes.
    return transfer(*this, name, k_writing, const_cast<char*>(static_cast<const char*>(data)), n);
}

// Turns an option into a setsockopt level and name. The buffer and no-delay cases fill three
// variables and share the call after the switch; the two hint cases finish inside it, so their
// refusal is logged at debug level and not as an error.
int32_t norva_ip_class::tickle(int32_t option, int32_t value) {
    static const char name[] = "norva_ip_class::tickle";
    int level, option_name;
    const char* failure;
    switch (option) {
        case NORVA_IO_OPTION_SEND_BUFFER:
            level = SOL_SOCKET, option_name = SO_SNDBUF, failure = ": could not set output buffer size on socket";
            break;
        case NORVA_IO_OPTION_RECEIVE_BUFFER:
            level = SOL_SOCKET, option_name = SO_RCVBUF, failure = ": could not set input buffer size on socket";
            break;
        case NORVA_IO_OPTION_NO_DELAY:
            level = IPPROTO_TCP, option_name = TCP_NODELAY, failure = ": could not set use of tcp nagle algorithm on socket";
            break;
        case NORVA_IO_OPTION_CORK:
        case NORVA_IO_OPTION_QUICK_ACK: {
            // Hints only: a socket that is not TCP refuses them once, quietly,
            // and is not asked again.
            if (tcp_hints_refused_) return -1;
            int v = value;
            const int o = option == NORVA_IO_OPTION_CORK ? TCP_CORK : TCP_QUICKACK;
            if (::setsockopt(descriptor_, IPPROTO_TCP, o, &v, sizeof v) == 0) return 0;
            const int32_t e = save_last_error();
            // One refusal stops both hints on this object. transfer asks for quick acknowledgement
            // before each wait while reading, so without the flag a socket that is not TCP would
            // repeat a failing call each time.
            tcp_hints_refused_ = true;
            norva_log_category_io_ip.debug() << name << ": socket takes no tcp hints, errno is " << e << ", "
                                             << norva_io_strerror(e) << norva_log_eol;
            return -1;
        }
        default: return NORVA_IO_OPTION_NOT_SUPPORTED;
    }
    int v = value;
    int r = ::setsockopt(descriptor_, level, option_name, &v, sizeof v);
    if (r != 0) {
        int32_t e = save_last_error();
        norva_log_category_io.error() << name << failure << ", errno is " << e << ", "
                                      << norva_io_strerror(e) << norva_log_eol;
        return -1;
    }
    if (option == NORVA_IO_OPTION_NO_DELAY)
        norva_log_audit() << name << ": setsockopt() returned " << r << norva_log_eol;
    return 0;
}

// A single recv that may return fewer bytes than asked for. It applies no time-out of its own and
// leaves last_error_ alone, so on -1 the reason is in errno.
int32_t norva_ip_class::read_bytes(void* buffer, int32_t n) {
    return static_cast<int32_t>(::recv(descriptor_, buffer, static_cast<size_t>(n), 0));
}

// One attempt that may send only part of n. Without MSG_NOSIGNAL, sending to a closed peer would
// raise SIGPIPE, which ends the process by default.
int32_t norva_ip_class::write_bytes(const void* data, int32_t n) {
    return static_cast<int32_t>(::send(descriptor_, data, static_cast<size_t>(n), MSG_NOSIGNAL));
}

int32_t norva_ip_class::actual_close() {
    static const char name[] = "norva_io_class::actual_close";
    // A second close returns 0 without touching a descriptor number that may by then belong to
    // something else.
    if (descriptor_ == -1) return 0;
    int32_t r = ::close(descriptor_);
    if (r != 0) {
        // Logging may change errno, so the reason close gave is put back for the caller.
        int saved = errno;
        norva_log_category_io_ip.error() << name << ": Unable to close socket "
                                         << descriptor_ << norva_log_eol;
        errno = saved;
    }
    // Cleared after a failed close as well: Linux frees the number even then, and closing it again
    // could hit a descriptor another thread has just opened.
    descriptor_ = -1;
    return r;
}

// Call this straight after the failing system call, because logging or cleanup may replace errno.
// Callers compare the translated result with codes such as WSAEWOULDBLOCK.
int32_t norva_ip_class::save_last_error() {
    last_error_ = port::socket_error_of(errno);
    return last_error_;
}

// Waits for the socket and leaves the verdict to the caller's next try. The alarm must have been
// set beforehand: timeout_seconds only tells whether there is a limit, and the length comes from
// alarm_remaining_ms().
int32_t norva_ip_class::check_and_reset_alarm(int32_t timeout_seconds, int32_t direction) {
    static const char name[] = "norva_ip_class::check_and_reset_alarm";
    norva_log_category_class& log = norva_log_category_io;
    bool reading = direction == NORVA_IO_READING;
    pollfd p{descriptor_, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
    int wait_ms = -1;
    if (timeout_seconds != 0) {
        int64_t left = alarm_remaining_ms();
        // An alarm that has run out is reported here, before any waiting; this is the one place in
        // the method that returns a time-out.
        if (left <= 0) {
            log.debug() << name << ": io timed out" << ", on socket " << descriptor_
                        << norva_log_eol;
            return NORVA_IO_TIMEOUT;
        }
        log.debug() << name << ": will wait a maximum of " << seconds_of(left)
                    << " seconds for socket descriptor " << descriptor_
                    << (reading ? " to be ready for reading" : " to be ready for writing") << norva_log_eol;
        // With 1200 ms left the wait lasts 1200 ms, while the log line above says 2 seconds.
        wait_ms = static_cast<int>(left);
    } else {
        log.debug() << name << ": will wait indefinitely for socket descriptor "
                    << descriptor_ << (reading ? " to become ready for reading" : " to become ready for writing")
                    << norva_log_eol;
    }
    int r = port::poll_fds(&p, 1, wait_ms);
    if (r > 0)
        log.debug() << name << ": socket " << descriptor_
                    << (reading ? " is ready for reading" : " is ready for writing") << norva_log_eol;
    else if (r == 0)
        log.debug() << name << ": wait expired before socket " << descriptor_
                    << " was ready" << norva_log_eol;
    else
        log.debug() << name << ": error occurred waiting on socket "
                    << descriptor_ << norva_log_eol;
    // An expired wait also gives 0. The caller then tries its system call once more, and if that
    // still would block, the next check finds no time left and returns NORVA_IO_TIMEOUT.
    return 0;
}

namespace {
int set_nonblocking(int fd, bool on) {
    // The flags are read first so that the others survive the change; F_SETFL is skipped when the
    // mode already fits.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags ? 0 : ::fcntl(fd, F_SETFL, wanted);
}
}  // namespace

int32_t norva_ip_class::enable_nbio() {
    static const char name[] = "norva_ip_class::enable_nbio";
    // Without a time-out the socket keeps its mode, and a blocking system call does the waiting
    // itself.
    if (timeout_ == 0) return 0;
    if (set_nonblocking(descriptor_, true) != 0) {
        int32_t e = save_last_error();
        // WSAEINVAL counts as success, and the caller carries on with the mode as it is.
        if (e == port::win::WSAEINVAL) return 0;
        norva_log_category_io_ip.error() << name << ": could not enable nbio"
                                         << ", errno is " << e << norva_log_eol;
        return NORVA_IO_NBIO_FAILED;
    }
    return 0;
}

int32_t norva_ip_class::disable_nbio() {
    static const char name[] = "norva_ip_class::disable_nbio";
    // The test mirrors enable_nbio(), so timeout_ must not change between the two calls: set to 0
    // in between, the socket would stay non-blocking.
    if (timeout_ == 0) return 0;
    if (set_nonblocking(descriptor_, false) != 0) {
        int32_t e = save_last_error();
        if (e == port::win::WSAEINVAL) return 0;
        norva_log_category_io.error() << name << ": could not disable nbio"
                                      << ", errno is " << e << norva_log_eol;
        return NORVA_IO_NBIO_FAILED;
    }
    return 0;
}

// ---------------------------------------------------------------- norva_socket_class

norva_socket_class::norva_socket_class(int32_t type, int32_t protocol) {
    static const char name[] = "norva_socket_class::norva_socket_class";
    // SOCK_CLOEXEC keeps programs started with exec from inheriting the descriptor. A constructor
    // has no result, so on failure descriptor_ is not assigned and the reason is kept in
    // last_error_.
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        int32_t e = save_last_error();
        norva_log_error() << name << ": could not create socket" << ", errno is "
                          << e << ", " << norva_io_strerror(e) << norva_log_eol;
        return;
    }
    descriptor_ = fd;
    // The options below are for stream sockets. A failure to set one is logged, and the socket
    // remains in use.
    if (type != SOCK_STREAM) return;
    int on = 1;
    // SO_REUSEADDR lets a restarted server bind its port while connections of the previous run are
    // still in TIME_WAIT. SO_KEEPALIVE, set after it, lets the system notice a peer that has
    // vanished from an idle connection.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        int32_t e = save_last_error();
        norva_log_category_io.error() << name
                                      << ": could not set socket option to reuse addresses" << ", errno is " << e
                                      << ", " << norva_io_strerror(e) << norva_log_eol;
    } else if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        int32_t e = save_last_error();
        norva_log_category_io.error() << name
                                      << ": could not set socket option to send socket keepalives" << ", errno is "
                                      << e << ", " << norva_io_strerror(e) << norva_log_eol;
    }
}

norva_socket_class::~norva_socket_class() { close(); }

int32_t norva_socket_class::bind(int32_t port) {
    static const char name[] = "norva_socket_class::bind";
    if (descriptor_ == -1) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // INADDR_ANY binds to all local IPv4 addresses. Address and port go in network byte order.
    // Port 0 asks the system for a free port, which local_port() then reports.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int32_t e = save_last_error();
        norva_log_error() << name << ": could not bind socket" << ", errno is " << e << ", "
                          << norva_io_strerror(e) << norva_log_eol;
        return NORVA_IO_BIND_FAILED;
    }
    return 0;
}

// Asks the system for the port, so it also works after bind(0). The answer is 0 when the socket is
// not open, the query fails or nothing has been bound yet.
int32_t norva_socket_class::local_port() {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (descriptor_ == -1 || ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// ---------------------------------------------------------------- norva_tcp_server_class

norva_tcp_server_class::norva_tcp_server_class(int32_t type, int32_t protocol) : norva_socket_class(type, protocol) {}

// bind has to come first, since listening on an unbound TCP socket makes the system pick a port.
// The user argument only decides whether the message is logged; it does not change the rights of
// the process.
int32_t norva_tcp_server_class::bind_and_listen(int32_t port, int32_t backlog, const char* user) {
    static const char name[] = "norva_tcp_server_class::bind_and_listen";
    if (port <= 1024 && !user)
        norva_log_category_io.info() << name << ": null user" << ", should be "
                                     << "\"root\"" << " for UNIX compatability" << norva_log_eol;
    if (bind(port) != 0) return -1;
    if (listen(backlog) != 0) return -1;
    return 0;
}

int32_t norva_tcp_server_class::listen(int32_t backlog) {
    static const char name[] = "norva_tcp_server_class::listen";
    // The leading :: picks the system call over the method of the same name. The backlog limits
    // how many connections may queue up for accept().
    if (::listen(descriptor_, backlog) != 0) {
        int32_t e = save_last_error();
        norva_log_error() << name << ": failed to listen on socket" << ", errno is " << e
                          << ", " << norva_io_strerror(e) << norva_log_eol;
        return -1;
    }
    return 0;
}

// The result is a new descriptor, which the caller owns and must close; the listening socket stays
// open for further calls. With a time-out set, a round tries without blocking and then waits for
// the listening socket to turn readable, which is how poll reports a waiting connection.
int32_t norva_tcp_server_class::accept(struct sockaddr* address, socklen_t* address_length) {
    static const char name[] = "norva_tcp_server_class::accept";
    // Set once ahead of the loop so that the retries share a single limit; inside it, a retry
    // would start the time afresh.
    set_alarm(timeout_);
    const socklen_t given_length = address_length ? *address_length : 0;
    int32_t soft_errors = 0;
    for (;;) {
        // The system overwrites the length with the size of the peer's address, so each try starts
        // again from the size of the caller's buffer.
        if (address_length) *address_length = given_length;
        // A connection that poll reported may be gone before accept4 runs; a blocking call would
        // then wait past the time-out.
        enable_nbio();
        norva_log_category_io.debug() << name << ": about to call blocking accept()"
                                      << norva_log_eol;
        errno = 0;
        int fd = ::accept4(descriptor_, address, address_length, SOCK_CLOEXEC);
        if (fd >= 0) {
            norva_log_category_io.debug() << name << ": accept()'d a remote connection"
                                          << norva_log_eol;
            // The listening socket gets its blocking mode back on every way out of the loop, and
            // also before the wait below.
            disable_nbio();
            // The listening socket's non-blocking mode must not leak into the
            // connection, which waits through poll() anyway.
            set_nonblocking(fd, false);
            return fd;
        }
        int32_t e = save_last_error();
        if (e == 0) {
            // An error that translates to 0 is taken as passing. The pauses double from 200 ms
            // after the first to 25600 ms after the eighth, 51 seconds in all, and the ninth gives
            // up.
            if (++soft_errors > 8) {
                norva_log_error() << name
                                  << ": too many non-fatal errors in a row, accept failed" << norva_log_eol;
                disable_nbio();
                return -1;
            }
            port::sleep_ms((1u << soft_errors) * 100u);
        } else if (is_fatal_error(e)) {
            norva_log_error() << name << ": fatal error during accept" << ", errno is " << e
                              << ", " << norva_io_strerror(e) << ", code is " << static_cast<uint32_t>(-1)
                              << norva_log_eol;
            disable_nbio();
            return -1;
        }
        disable_nbio();
        // A result of 0 means another try; a time-out ends the call, and its code is returned in
        // place of a descriptor.
        int32_t c = check_and_reset_alarm(timeout_, NORVA_IO_READING);
        if (c != 0) return c;
    }
}

// ---------------------------------------------------------------- norva_tcp_client_class

norva_tcp_client_class::norva_tcp_client_class(int32_t type, int32_t protocol) : norva_socket_class(type, protocol) {}

int32_t norva_tcp_client_class::connect(int32_t port, const char* host) {
    return connect_as("norva_tcp_client_class::connect", port, host, false);
}

// Finds the address, then connects under the alarm. quiet moves connection failures to the debug
// log and adds the code to the message of a failed lookup; name is the method shown in the log.
int32_t norva_tcp_client_class::connect_as(const char* name, int32_t port, const char* host, bool quiet) {
    const char* host_name = host ? host : "";
    if (descriptor_ == -1) {
        norva_log_error() << name << ": failed to connect to \"" << host_name << "\" on port "
                          << port << ", invalid socket" << norva_log_eol;
        return -1;
    }
    // The alarm runs from before the name lookup, so the time getaddrinfo takes counts against the
    // limit, though the lookup itself is not cut short.
    set_alarm(timeout_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    in_addr_t direct = is_dotted_address(host_name) ? ::inet_addr(host_name) : INADDR_NONE;
    if (direct != INADDR_NONE) {
        a.sin_addr.s_addr = direct;
    } else {
        addrinfo hints{};
        // The socket was made for AF_INET, so only IPv4 answers are of use; the cast to
        // sockaddr_in below relies on this as well.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int g = ::getaddrinfo(host_name, nullptr, &hints, &found);
        if (g != 0 || !found) {
            // getaddrinfo gives its error as its result and not through errno, so
            // save_last_error() would not do here.
            last_error_ = port::resolver_error_of(g);
            norva_log_stream_class& s = norva_log_error();
            s << name << ": unable to get host " << host_name << " by name";
            if (quiet) s << ", code " << last_error_;
            s << norva_log_eol;
            if (found) ::freeaddrinfo(found);
            return NORVA_IO_HOST_NOT_FOUND;
        }
        // Takes the first answer only, and copies it out before the list is freed.
        a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    // With a time-out the connect must not block past it.
    enable_nbio();
    int32_t result = 0;
    // In non-blocking mode the first connect usually reports that it is in progress. After the
    // wait the same call is made again: success or WSAEISCONN means connected, while an error such
    // as a refusal is the outcome of the attempt.
    for (;;) {
        if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        int32_t e = port::connect_error_of(errno);
        last_error_ = e;
        if (e == port::win::WSAEWOULDBLOCK || e == port::win::WSAEINPROGRESS) {
            int32_t c = check_and_reset_alarm(timeout_, NORVA_IO_WRITING);
            if (c != 0) {
                // A time-out leaves the loop and not the method, so that disable_nbio() below
                // still runs.
                result = c;
                break;
            }
            continue;
        }
        if (e == port::win::WSAEISCONN) break;
        // A refused connection goes to the debug log even when quiet is off.
        norva_log_stream_class& s = quiet || e == port::win::WSAECONNREFUSED ? norva_log_debug() : norva_log_error();
        s << name << ": failed to connect to \"" << host_name << "\" on port " << port
          << ", errno is " << e << ", " << norva_io_strerror(e) << norva_log_eol;
        result = NORVA_IO_CONNECT_FAILED;
        break;
    }
    // The exits from the loop meet here to restore the blocking mode. After a failure the
    // descriptor stays open, and closing it is left to the object's owner.
    disable_nbio();
    return result;
}

// Ends the outgoing stream while receiving can go on: the peer reads the remaining data and then
// end of file. The descriptor stays open and still needs a close.
int32_t norva_tcp_client_class::half_close() {
    static const char name[] = "norva_tcp_client_class::half_close";
    if (descriptor_ == -1) {
        norva_log_debug() << name << ": not closing null file descriptor"
                          << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": closing outbound direction for socket descriptor "
                      << descriptor_ << norva_log_eol;
    int r = ::shutdown(descriptor_, SHUT_WR);
    if (r != 0) {
        norva_log_error() << name << ": failed to shutdown socket, code is " << r
                          << norva_log_eol;
        return NORVA_IO_SHUTDOWN_FAILED;
    }
    return 0;
}
