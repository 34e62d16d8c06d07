/*
 * Runs whole-buffer reads and writes over a descriptor, turning many partial transfers into one
 * result. Both directions share one loop that sets an alarm, calls the object's virtual raw
 * transfer until the count is met, and on failure asks the object whether the error is fatal
 * before pausing and waiting for readiness. Derived classes change the behaviour by overriding
 * those steps, not the loop. A failing raw step must leave its cause in errno, because the default
 * save_last_error takes it from there and turns it into the number that the fatal test and the log
 * texts use.
 */
#include "base/norva_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/norva_log.h"
#include "base/norva_log_categories.h"
#include "port/core/clock.h"
#include "port/core/win_errors.h"

namespace {

struct error_text {
    int32_t number;
    const char* text;
};

const error_text k_socket_texts[] = {
    {10004, "WSAEINTR - Interrupted"},
    {10009, "WSAEBADF - Bad file number"},
    {10013, "WSAEACCES - Permission denied"},
    {10014, "WSAEFAULT - Bad address"},
    {10022, "WSAEINVAL - Invalid argument"},
    {10024, "WSAEMFILE - Too many open files"},
    {10035, "WSAEWOULDBLOCK - Socket marked as non-blocking"},
    {10036, "WSAEINPROGRESS - Blocking call in progress"},
    {10037, "WSAEALREADY - Command already completed"},
    {10038, "WSAENOTSOCK - Descriptor is not a socket"},
    {10039, "WSAEDESTADDRREQ - Destination address required"},
    {10040, "WSAEMSGSIZE - Data size too large"},
    {10041, "WSAEPROTOTYPE - Protocol is of wrong type for this socket"},
    {10042, "WSAENOPROTOOPT - Protocol option not supported for this socket type"},
    {10043, "WSAEPROTONOSUPPORT - Protocol is not supported"},
    {10044, "WSAESOCKTNOSUPPORT - Socket type not supported by this address family"},
    {10045, "WSAEOPNOTSUPP - Option not supported"},
    {10046, "WSAEPFNOSUPPORT - Protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT - Address family not supported by this protocol"},
    {10048, "WSAEADDRINUSE - Address is in use"},
    {10049, "WSAEADDRNOTAVAIL - Address not available from local machine"},
    {10050, "WSAENETDOWN - Network subsystem is down"},
    {10051, "WSAENETUNREACH - Network cannot be reached"},
    {10052, "WSAENETRESET - Connection has been dropped"},
    {10053, "WSAECONNABORTED - Software caused connection abort"},
    {10054, "WSAECONNRESET - Connection reset by peer"},
    {10055, "WSAENOBUFS - No buffer space available"},
    {10056, "WSAEISCONN - Socket is already connected"},
    {10057, "WSAENOTCONN - Socket is not connected"},
    {10058, "WSAESHUTDOWN - Socket has been shut down"},
    {10059, "WSAETOOMANYREFS - Too many references: can't splice"},
    {10060, "WSAETIMEDOUT - Connection timed out"},
    {10061, "WSAECONNREFUSED - Connection refused"},
    {10062, "WSAELOOP - Symblic link loop"},
    {10063, "WSAENAMETOOLONG - Path name is too long"},
    {10064, "WSAEHOSTDOWN - Host is down"},
    {10065, "WSAEHOSTUNREACH - No route to host"},
    {10066, "WSAENOTEMPTY - Directory not empty"},
    {10067, "WSAEPROCLIM - "},
    {10068, "WSAEUSERS - Too many users"},
    {10069, "WSAEDQUOT - Disc quota exceeded"},
    {10070, "WSAESTALE - Stale NFS handle"},
    {10071, "WSAEREMOTE - The object is remote"},
    {10091, "WSASYSNOTREADY - Network subsystem not ready"},
    {10092, "WSAVERNOTSUPPORTED - Version not supported"},
    {10093, "WSANOTINITIALISED - WSAStartup() has not been successfully called"},
    {11001, "WSAHOST_NOT_FOUND - Host not found"},
    {11002, "WSATRY_AGAIN - Host not found or SERVERFAIL"},
    {11003, "WSANO_RECOVERY - Non-recoverable error"},
    {11004, "WSANO_DATA - No data record of requested type"},
};

// Whole seconds still to wait, rounded up, for the log lines.
int64_t seconds_of(int64_t ms) { return (ms + 999) / 1000; }

}  // namespace

// Numbers from 10000 up are looked up in the table, and one that is not listed falls through to
// the C library like the small numbers. The result may point into a buffer that the next call on
// the same thread overwrites, so copy the text if it must last.
const char* norva_io_strerror(int32_t error) {
    if (error >= 10000) {
        for (const error_text& t : k_socket_texts)
            if (t.number == error) return t.text;
    }
    static thread_local char buffer[128];
    // The GNU form returns either a constant text or the buffer.
    return strerror_r(port::errno_for_text(error), buffer, sizeof buffer);
}

norva_io_class::norva_io_class()
    : descriptor_(-1), alarm_start_ms_(0), alarm_deadline_ms_(0), timeout_(0), last_error_(0), transfer_deadline_ms_(0) {}

// Does not call actual_close, so a descriptor still open at this point has to be closed by a
// derived class or the caller beforehand.
norva_io_class::~norva_io_class() = default;

namespace {

// What read and write say in the log, and how they fail; the loop is shared.
struct io_direction {
    int32_t direction;
    // Returned only when an error stops the transfer before any byte has moved; after that the
    // byte count is returned instead.
    int32_t failed;
    const char* name;
    const char* verb;
    const char* gerund;
    // This text and the next carry their own separators, since the log lines join them directly to
    // the name and the count.
    const char* chunk;
    const char* moved;
};

const io_direction io_reading = {NORVA_IO_READING, NORVA_IO_READ_FAILED, "norva_io_class::read", "read", "reading",
                                 ": read a chunk of ", " bytes read"};
const io_direction io_writing = {NORVA_IO_WRITING, NORVA_IO_WRITE_FAILED, "norva_io_class::write", "write", "writing",
                                 ": wrote a chunk of ", " bytes written"};

// Moves n bytes through transfer(offset, count), the object's read_bytes or
// write_bytes, under its alarm.
template <class transfer_fn>
int32_t io_transfer(norva_io_class& io, const io_direction& d, int32_t n, transfer_fn transfer) {
    norva_log_category_class& log = norva_log_category_io;
    log.info() << d.name << ": Trying to " << d.verb << " " << n << " bytes" << norva_log_eol;
    // One alarm covers the whole transfer: chunks that arrive do not extend it, so a slow peer
    // cannot stretch the time-out by sending a little at a time.
    int32_t r = io.set_alarm(io.timeout());
    if (r != 0) {
        log.error() << d.name << ": unable to set start and end times for timeout" << norva_log_eol;
        return r;
    }
    // From here on every way out calls disable_nbio first, and a new exit must do the same, or a
    // derived class that switches modes would stay in non-blocking mode.
    io.enable_nbio();
    int32_t errors = 0;
    int32_t total = 0;
    const char* stop;
    for (;;) {
        // Tested before the first transfer, so a count of zero or less returns 0 without touching
        // the descriptor or the buffer.
        if (total >= n) {
            io.disable_nbio();
            log.info() << d.name << ": Completed " << d.verb << " of " << total << " bytes" << norva_log_eol;
            return total;
        }
        r = transfer(total, n - total);
        // A zero result ends the loop in both directions. The caller sees a short count, or 0 when
        // nothing had moved, and not an error code.
        if (r == 0) {
            io.disable_nbio();
            log.info() << d.name << ": found EOF after " << total << d.moved << norva_log_eol;
            return total;
        }
        if (!io.is_invalid_handle(r, d.direction)) {
            log.debug() << d.name << d.chunk << r << " bytes" << norva_log_eol;
            // Only failures in a row count towards the limit, so any progress starts the tally
            // afresh.
            errors = 0;
            total += r;
            continue;
        }
        log.debug() << d.name << ": actual_" << d.verb << " returned with an error" << norva_log_eol;
        int32_t e = io.save_last_error();
        if (io.is_fatal_error(e)) {
            log.error() << d.name << ": fatal error " << d.gerund << ", errno is " << e << ", " << norva_io_strerror(e)
                        << norva_log_eol;
            io.disable_nbio();
            stop = ": fatal error occurred after ";
            break;
        }
        // Eight soft failures in a row are tolerated and the ninth gives up.
        if (++errors > 8) {
            log.error() << d.name << ": too many non-fatal errors in a row" << ", last errno is " << e << ", "
                        << norva_io_strerror(e) << norva_log_eol;
            io.disable_nbio();
            stop = ": too many non-fatal errors after ";
            break;
        }
        // The first failure goes straight to the wait. From the second on the pause doubles: 400
        // ms at two, 800 ms at three, up to 25600 ms at eight. It runs before the alarm check, so
        // the time slept counts against the deadline.
        if (errors >= 2) port::sleep_ms((1u << errors) * 100u);
        int32_t c = io.check_and_reset_alarm(io.timeout(), d.direction);
        if (c != 0) {
            io.disable_nbio();
            // With nothing moved the caller gets the wait's own code, such as -2 for a time-out.
            // With 300 of 1000 bytes moved it gets 300, and must compare that with what it asked
            // for to notice the early stop.
            if (total == 0) return c;
            log.info() << d.name << ": timeout after " << total << d.moved << norva_log_eol;
            return total;
        }
    }
    if (total == 0) return d.failed;
    log.info() << d.name << stop << total << d.moved << norva_log_eol;
    return total;
}

}  // namespace

int32_t norva_io_class::read(void* buffer, int32_t n) {
    char* p = static_cast<char*>(buffer);
    // Goes through the virtual read_bytes, so a derived class that supplies bytes its own way
    // still gets the retries and the alarm. The offset places each chunk behind the bytes already
    // received.
    return io_transfer(*this, io_reading, n, [this, p](int32_t at, int32_t count) { return read_bytes(p + at, count); });
}

int32_t norva_io_class::write(const void* data, int32_t n) {
    const char* p = static_cast<const char*>(data);
    return io_transfer(*this, io_writing, n,
                       [this, p](int32_t at, int32_t count) { return write_bytes(p + at, count); });
}

int32_t norva_io_class::close() {
    static const char name[] = "norva_io_class::close";
    int32_t r = actual_close();
    if (r != 0) {
        // Relies on actual_close leaving the errno of the failed close in place.
        int32_t e = save_last_error();
        norva_log_category_io.error() << name << ": unable to close" << ", errno is " << e << ", "
                                      << norva_io_strerror(e) << norva_log_eol;
    }
    return r;
}

// The refusal is a positive number, so a caller must compare with 0 and not test for a negative
// result.
int32_t norva_io_class::tickle(int32_t option, int32_t value) { return NORVA_IO_OPTION_NOT_SUPPORTED; }

int32_t norva_io_class::read_bytes(void* buffer, int32_t n) {
    return static_cast<int32_t>(::read(descriptor_, buffer, static_cast<size_t>(n)));
}

int32_t norva_io_class::write_bytes(const void* data, int32_t n) {
    return static_cast<int32_t>(::write(descriptor_, data, static_cast<size_t>(n)));
}

int32_t norva_io_class::actual_close() {
    static const char name[] = "norva_io_class::actual_close";
    // Closing an object that is not open succeeds, which makes a repeated close harmless.
    if (descriptor_ == -1) return 0;
    int32_t r = ::close(descriptor_);
    if (r != 0) {
        // Logging may itself change errno, so it is kept and put back for the save_last_error in
        // close.
        int saved = errno;
        norva_log_category_io.error() << name << ": Unable to close fd " << descriptor_
                                      << norva_log_eol;
        errno = saved;
    }
    // Cleared even when the close failed: the system may already have given the number to another
    // file, which a second attempt would then close.
    descriptor_ = -1;
    return r;
}

int32_t norva_io_class::save_last_error() {
    last_error_ = port::system_error_of(errno);
    return last_error_;
}

int32_t norva_io_class::is_invalid_handle(int32_t result, int32_t direction) { return result == -1 ? 1 : 0; }

// Only "would block" and "already exists" allow another try; any other number ends the transfer.
// The comparison uses Windows numbers, so pass what save_last_error returned and not a raw errno.
int32_t norva_io_class::is_fatal_error(int32_t error) {
    const int32_t exists = static_cast<int32_t>(port::win::ERROR_ALREADY_EXISTS);
    return (error == port::win::WSAEWOULDBLOCK || error == exists) ? 0 : 1;
}

int32_t norva_io_class::set_alarm(int32_t timeout_seconds) {
    alarm_start_ms_ = port::wall_ms();
    // Widened before multiplying, as a 32-bit product would overflow beyond 2147483 seconds. A
    // time-out of 0 puts the deadline at the start, which does no harm because
    // check_and_reset_alarm ignores the deadline in that case.
    alarm_deadline_ms_ = alarm_start_ms_ + static_cast<int64_t>(timeout_seconds) * 1000;
    return 0;
}

int64_t norva_io_class::alarm_remaining_ms() const {
    int64_t left = alarm_deadline_ms_ - port::wall_ms();
    return left > 0 ? left : 0;
}

// Leaves the alarm as set_alarm made it and only waits for what remains of it. The time-out
// argument merely tells a limited wait from an unlimited one; the length comes from the stored
// deadline.
int32_t norva_io_class::check_and_reset_alarm(int32_t timeout_seconds, int32_t direction) {
    static const char name[] = "norva_io_class::check_and_reset_alarm";
    norva_log_category_class& log = norva_log_category_io;
    const char* what = direction == NORVA_IO_READING ? "reading" : "writing";
    pollfd p{descriptor_, static_cast<short>(direction == NORVA_IO_READING ? POLLIN : POLLOUT), 0};
    // A negative wait makes poll block without limit, which is what a time-out of 0 asks for.
    int wait_ms = -1;
    if (timeout_seconds != 0) {
        int64_t left = alarm_remaining_ms();
        if (left <= 0) {
            log.debug() << name << ": io timed out" << ", on fd " << descriptor_
                        << norva_log_eol;
            return NORVA_IO_TIMEOUT;
        }
        log.debug() << name << ": will wait a maximum of " << seconds_of(left)
                    << " seconds for fd " << descriptor_ << " to be ready for " << what << norva_log_eol;
        wait_ms = static_cast<int>(left);
    } else {
        log.debug() << name << ": will wait indefinitely for fd " << descriptor_
                    << " to be ready for " << what << norva_log_eol;
    }
    // The outcome changes only the log line. After an expired or failed wait the caller tries the
    // transfer once more, and if that still would block, the next call finds the deadline passed
    // and returns -2.
    int r = port::poll_fds(&p, 1, wait_ms);
    if (r > 0)
        log.debug() << name << ": fd " << descriptor_ << " is ready for " << what
                    << norva_log_eol;
    else if (r == 0)
        log.debug() << name << ": wait expired before fd " << descriptor_
                    << " was ready" << norva_log_eol;
    else
        log.debug() << name << ": error occurred waiting on fd " << descriptor_
                    << norva_log_eol;
    return 0;
}

// Nothing to switch here, so a descriptor keeps the mode it was opened with. The transfer loop
// ignores the results of both methods.
int32_t norva_io_class::enable_nbio() { return 0; }
int32_t norva_io_class::disable_nbio() { return 0; }

int32_t norva_io_class::write_string(const char* text) {
    // A null text counts as empty and succeeds, because a transfer of 0 bytes never reads the
    // pointer.
    int32_t n = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    return write(text, n) == n ? 0 : NORVA_IO_WRITE_FAILED;
}
