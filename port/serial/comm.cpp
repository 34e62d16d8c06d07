/*
 * Serves COM ports over terminal devices, with events and threads as waitable objects, behind
 * Win32-style calls. A handle is looked up to a shared record, which a call holds until it
 * returns, so closing the handle meanwhile cannot pull a descriptor away from under it. Reads,
 * writes and event waits run to their end inside the call using poll; an OVERLAPPED is filled in
 * and its event signalled before the call returns, and GetOverlappedResult only reads it back.
 * Opening puts the device in raw non-blocking mode, on which the later time-out handling depends.
 * SetCommMask and WaitCommEvent meet through an eventfd, so one thread can end another's wait.
 */
#include "port/serial/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "port/core/config.h"
#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/core/win_errors.h"

namespace port {
namespace {

using namespace win;

// An open port. The destructor closes both descriptors, and -1 marks one not yet opened, so
// CreateFileA can give up at any step by just dropping the record. The mask is atomic because one
// thread may set it while another enters a wait; lock guards only the timeouts, which are copied
// out before any blocking.
struct comm_record {
    int fd = -1;
    int wake = -1;
    std::atomic<DWORD> mask{0};
    std::mutex lock;
    COMMTIMEOUTS timeouts{};
    ~comm_record() {
        if (fd >= 0) ::close(fd);
        if (wake >= 0) ::close(wake);
    }
};

// The state of an event; lock guards signalled. With manual false, the waiter that sees the signal
// clears it.
struct event_record {
    std::mutex lock;
    std::condition_variable changed;
    bool manual = true;
    bool signalled = false;
};

// A thread as a waitable object: done is set under lock once the start routine has returned, and
// stays set.
struct thread_record {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
    // The running thread holds a reference too, so the last one may be dropped on that very
    // thread, where a join would wait for itself; it detaches instead. Dropped elsewhere, the
    // routine has already ended and the join is short. A record whose thread never started is not
    // joinable.
    ~thread_record() {
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
};

// Null means the last error is already set to ERROR_INVALID_HANDLE, so callers just return FALSE.
std::shared_ptr<comm_record> comm_of(HANDLE h) {
    std::shared_ptr<comm_record> c = handle_get<comm_record>(h.id(), handle_kind::comm);
    if (!c) SetLastError(ERROR_INVALID_HANDLE);
    return c;
}

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

BOOL fail_errno(const char* name, const char* what) {
    // Saved first, since logging may itself change errno.
    const int e = errno;
    log_line(log_level::error, name, "%s: %s", what, std::strerror(e));
    return fail(static_cast<DWORD>(system_error_of(e)));
}

struct speed_row {
    DWORD baud;
    speed_t speed;
};
// The rates offered in both directions: SetCommState refuses a rate not listed here, and
// GetCommState reports 0 for one.
const speed_row speeds[] = {{110, B110},     {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
                            {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                            {115200, B115200}};

// Completes an overlapped record and signals its event.
void complete(OVERLAPPED* o, DWORD error, DWORD count) {
    // The record keeps the outcome for GetOverlappedResult: Internal is the error (0 for success),
    // InternalHigh the byte count. Both are written before the event is signalled, so a thread
    // woken by it finds them filled in.
    if (!o) return;
    o->Internal = error;
    o->InternalHigh = count;
    if (o->hEvent) SetEvent(o->hEvent);
}

// Milliseconds on the steady clock, so deadlines do not move when the system time is set. Only
// differences mean anything.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string comm_device_path(int number) {
    if (number < 1) return std::string();
    const std::string key = "serial.COM" + std::to_string(number);
    const std::string fallback = "/dev/ttyS" + std::to_string(number - 1);
    return config_value(key.c_str(), fallback.c_str());
}

namespace win {

HANDLE CreateFileA(const char* file_name, DWORD access, DWORD share, void*, DWORD disposition, DWORD,
                   HANDLE) {
    static const char name[] = "port::CreateFileA";
    // Only an existing port, opened unshared with read or write access, is accepted. Whichever
    // access is asked for, the device is opened for both.
    if (!file_name || disposition != OPEN_EXISTING || share != 0 || (access & (GENERIC_READ | GENERIC_WRITE)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HANDLE();
    }
    const char* p = file_name;
    // Ports may be given with the device prefix or without: \\.\COM10 and COM10 are the same port.
    if (std::strncmp(p, "\\\\.\\", 4) == 0) p += 4;
    // The first digit must be 1 to 9, which keeps out COM0 and COM01, and also the blanks and
    // signs strtol would accept.
    if (strncasecmp(p, "COM", 3) != 0 || p[3] < '1' || p[3] > '9') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return HANDLE();
    }
    char* end = nullptr;
    const long number = std::strtol(p + 3, &end, 10);
    // The number must end the name and stay below 256, so COM1x and COM256 are not found. The
    // range test comes before the cast to int.
    const std::string path = *end == 0 && number < 256 ? comm_device_path(static_cast<int>(number)) : std::string();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return HANDLE();
    }
    auto c = std::make_shared<comm_record>();
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves waiting to poll; O_NOCTTY
    // keeps the line from becoming the program's controlling terminal.
    c->fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (c->fd < 0) {
        fail_errno(name, path.c_str());
        return HANDLE();
    }
    // The configured path may name anything, and the termios calls further on need a terminal.
    if (!isatty(c->fd)) {
        log_line(log_level::error, name, "%s is not a terminal", path.c_str());
        SetLastError(ERROR_BAD_COMMAND);
        return HANDLE();
    }
    // Not shared: a second open of the device, here or elsewhere, is refused.
    if (flock(c->fd, LOCK_EX | LOCK_NB) != 0) {
        log_line(log_level::error, name, "%s is in use", path.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return HANDLE();
    }
    // Lets SetCommMask interrupt a WaitCommEvent that would otherwise sleep until input arrives.
    c->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c->wake < 0) {
        fail_errno(name, "eventfd");
        return HANDLE();
    }
    termios t{};
    if (tcgetattr(c->fd, &t) == 0) {
        // Raw mode passes bytes through without echo, line editing or translation. CLOCAL ignores
        // the modem status lines and CREAD enables the receiver. With VMIN and VTIME both 0 a read
        // returns at once even when nothing is there, so ReadFile does its own timing.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(c->fd, TCSANOW, &t);
    }
    const uint32_t id = handle_insert(handle_kind::comm, c);
    return HANDLE(id);
}

BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) {
    // The terminal driver's queues are its own; the sizes only have to be sane.
    if (!comm_of(port)) return FALSE;
    return in_queue && out_queue ? TRUE : fail(ERROR_INVALID_PARAMETER);
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    static const char name[] = "port::PurgeComm";
    auto c = comm_of(port);
    if (!c) return FALSE;
    // Abort and clear flags act alike here, since no transfer outlives its call. Both directions
    // together need TCIOFLUSH: the tcflush selectors are plain values, not bits to combine.
    const bool rx = flags & (PURGE_RXCLEAR | PURGE_RXABORT), tx = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
    if (!rx && !tx) return TRUE;
    if (tcflush(c->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) return fail_errno(name, "tcflush");
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts) {
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> hold(c->lock);
    c->timeouts = *timeouts;
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> hold(c->lock);
    *timeouts = c->timeouts;
    return TRUE;
}

BOOL GetCommState(HANDLE port, DCB* dcb) {
    static const char name[] = "port::GetCommState";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (!dcb) return fail(ERROR_INVALID_PARAMETER);
    termios t{};
    if (tcgetattr(c->fd, &t) != 0) return fail_errno(name, "tcgetattr");
    dcb->DCBlength = sizeof(DCB);
    // Stays 0 when the line runs at a rate outside the table.
    dcb->BaudRate = 0;
    for (const speed_row& r : speeds)
        if (r.speed == cfgetospeed(&t)) dcb->BaudRate = r.baud;
    dcb->fBinary = 1;
    const tcflag_t size = t.c_cflag & CSIZE;
    // Whatever is not CS5, CS6 or CS7 counts as 8 bits.
    dcb->ByteSize = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    dcb->Parity = !(t.c_cflag & PARENB) ? NOPARITY : (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb->StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    return TRUE;
}

BOOL SetCommState(HANDLE port, const DCB* dcb) {
    static const char name[] = "port::SetCommState";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (!dcb) return fail(ERROR_INVALID_PARAMETER);
    const speed_row* row = nullptr;
    for (const speed_row& r : speeds)
        if (r.baud == dcb->BaudRate) row = &r;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Everything is checked before the line is touched, so a refused DCB leaves the settings as
    // they were. Mark and space parity lie above EVENPARITY and are refused, as are one and a half
    // stop bits.
    if (!row || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > EVENPARITY ||
        (dcb->StopBits != ONESTOPBIT && dcb->StopBits != TWOSTOPBITS)) {
        log_line(log_level::error, name, "line settings %u baud, %u bits, parity %u, stop %u not offered",
                 dcb->BaudRate, dcb->ByteSize, dcb->Parity, dcb->StopBits);
        return fail(ERROR_INVALID_PARAMETER);
    }
    termios t{};
    // Starts from the current settings so that fields not handled here keep their values.
    if (tcgetattr(c->fd, &t) != 0) return fail_errno(name, "tcgetattr");
    cfmakeraw(&t);
    cfsetspeed(&t, row->speed);
    // The old size, parity and stop bits must be cleared before the new ones are or-ed in, or they
    // would mix. Hardware flow control is switched off with them.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // The range check above makes the index valid: ByteSize 7 gives sizes[2], CS7.
    t.c_cflag |= sizes[dcb->ByteSize - 5] | CLOCAL | CREAD;
    if (dcb->Parity != NOPARITY) t.c_cflag |= PARENB | (dcb->Parity == ODDPARITY ? PARODD : 0);
    if (dcb->StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(c->fd, TCSANOW, &t) != 0) return fail_errno(name, "tcsetattr");
    return TRUE;
}

BOOL SetCommMask(HANDLE port, DWORD mask) {
    auto c = comm_of(port);
    if (!c) return FALSE;
    // The mask is stored before the wake-up is written, so a waiter that returns and waits again
    // sees the new one. The wake-up stays pending until a wait reads it: with no waiter at the
    // moment, the next WaitCommEvent returns at once with event 0.
    c->mask.store(mask);
    const uint64_t one = 1;
    // A full counter already wakes the waiter.
    (void)!::write(c->wake, &one, sizeof one);
    return TRUE;
}

BOOL WaitCommEvent(HANDLE port, DWORD* event, OVERLAPPED* overlapped) {
    static const char name[] = "port::WaitCommEvent";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (!event) return fail(ERROR_INVALID_PARAMETER);
    *event = 0;
    // Read once per call, so a change during the wait counts from the next call. A zero mask is an
    // error, which ends a typical wait loop: SetCommMask(port, 0) wakes the waiter with event 0,
    // and its next wait fails here.
    const DWORD mask = c->mask.load();
    if (mask == 0) return fail(ERROR_INVALID_PARAMETER);
    pollfd fds[2] = {{c->fd, POLLIN, 0}, {c->wake, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(name, "poll");
        break;
    }
    // The wake-up is looked at before the input and leaves the event at 0. One read resets the
    // eventfd counter, so several mask changes may be taken up by one wake-up. Input that arrived
    // at the same time is not lost; the next wait reports it.
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(c->wake, &count, sizeof count);
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // A hung-up or failed line (an adapter unplugged, the peer of a
        // pseudo-terminal gone) polls ready for ever, with POLLIN too: what
        // it still holds is read, then the wait fails rather than spin.
        int in = 0;
        if (!(fds[0].revents & POLLIN) || ioctl(c->fd, FIONREAD, &in) != 0 || in <= 0) {
            complete(overlapped, ERROR_DEVICE_NOT_CONNECTED, 0);
            return fail(ERROR_DEVICE_NOT_CONNECTED);
        }
        *event = mask & EV_RXCHAR;
    } else if (fds[0].revents & POLLIN) {
        *event = mask & EV_RXCHAR;
    }
    // Success with event 0 is possible, after a mask change or when the mask lacks EV_RXCHAR. As
    // poll reports a level, unread bytes make the next wait return immediately, so the caller
    // should drain the port between waits.
    complete(overlapped, 0, 0);
    return TRUE;
}

BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) {
    static const char name[] = "port::ClearCommError";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (errors) *errors = 0;
    if (status) {
        int in = 0, out = 0;
        if (ioctl(c->fd, FIONREAD, &in) != 0) return fail_errno(name, "FIONREAD");
        // A device that cannot tell its output queue is reported as having none waiting, while a
        // failed input count fails the call.
        if (ioctl(c->fd, TIOCOUTQ, &out) != 0) out = 0;
        status->cbInQue = static_cast<DWORD>(in);
        status->cbOutQue = static_cast<DWORD>(out);
    }
    return TRUE;
}

BOOL ReadFile(HANDLE port, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    static const char name[] = "port::ReadFile";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (read) *read = 0;
    if (!buffer && count) return fail(ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS t;
    {
        // Copied so that the lock is not held while waiting, which would block SetCommTimeouts.
        std::lock_guard<std::mutex> hold(c->lock);
        t = c->timeouts;
    }
    // Bytes waiting come back at once; else the total time-out is how long to
    // wait for the first one.
    int64_t wait = int64_t(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
    // With an interval of MAXDWORD, zero totals mean take what is there and return. With any other
    // interval they mean no limit, and -1 makes poll wait without end.
    if (t.ReadIntervalTimeout != MAXDWORD && wait == 0) wait = -1;
    pollfd fd{c->fd, POLLIN, 0};
    // Fixed once for the whole call and not restarted by arriving bytes: multiplier 2, constant 50
    // and a count of 100 allow 250 ms in total.
    const int64_t deadline = now_ms() + wait;
    DWORD got = 0;
    while (got < count) {
        const ssize_t n = ::read(c->fd, static_cast<char*>(buffer) + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            // MAXDWORD asks for whatever is available, so the first successful read ends the call;
            // otherwise the loop goes on until count bytes or the deadline.
            if (t.ReadIntervalTimeout == MAXDWORD) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EIO) {
            const DWORD e = static_cast<DWORD>(system_error_of(errno));
            complete(overlapped, e, got);
            return fail_errno(name, "read");
        }
        // Reached when nothing could be read: a result of 0, EAGAIN or EIO. The poll then decides
        // whether there is reason to try again.
        const int64_t left = wait < 0 ? -1 : deadline - now_ms();
        if (wait >= 0 && left <= 0) break;
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0 || !(fd.revents & POLLIN)) break;
    }
    // Running out of time is a success with fewer bytes, possibly none, so callers must look at
    // the count.
    if (read) *read = got;
    complete(overlapped, 0, got);
    return TRUE;
}

BOOL WriteFile(HANDLE port, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
    static const char name[] = "port::WriteFile";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (written) *written = 0;
    if (!buffer && count) return fail(ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS t;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        t = c->timeouts;
    }
    // Unlike in ReadFile, a total of 0 always means no limit. The 64-bit product keeps a large
    // multiplier and count from wrapping.
    const int64_t wait = int64_t(t.WriteTotalTimeoutMultiplier) * count + t.WriteTotalTimeoutConstant;
    const int64_t deadline = now_ms() + wait;
    pollfd fd{c->fd, POLLOUT, 0};
    DWORD put = 0;
    while (put < count) {
        const ssize_t n = ::write(c->fd, static_cast<const char*>(buffer) + put, count - put);
        if (n > 0) {
            put += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            const DWORD e = static_cast<DWORD>(system_error_of(errno));
            complete(overlapped, e, put);
            if (written) *written = put;
            return fail_errno(name, "write");
        }
        const int64_t left = wait == 0 ? -1 : deadline - now_ms();
        if (wait != 0 && left <= 0) break;
        // Only a time-out or a failed poll stops the loop here. An error state on the line also
        // wakes poll, and the next write then reports it.
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    }
    // A time-out still gives TRUE, so a short write shows only in the count.
    if (written) *written = put;
    complete(overlapped, 0, put);
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL) {
    if (!comm_of(port)) return FALSE;
    if (!overlapped) return fail(ERROR_INVALID_PARAMETER);
    // The count is handed out even when the operation failed, so bytes moved before the error are
    // known. Nothing needs waiting for, which is why the last parameter is ignored.
    if (transferred) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    return overlapped->Internal == 0 ? TRUE : fail(static_cast<DWORD>(overlapped->Internal));
}

BOOL EscapeCommFunction(HANDLE port, DWORD function) {
    static const char name[] = "port::EscapeCommFunction";
    auto c = comm_of(port);
    if (!c) return FALSE;
    if (function != SETDTR && function != CLRDTR) return fail(ERROR_INVALID_PARAMETER);
    int bits = TIOCM_DTR;
    if (ioctl(c->fd, function == SETDTR ? TIOCMBIS : TIOCMBIC, &bits) == 0) return TRUE;
    // Devices without modem lines, such as pseudo-terminals, refuse the request; that counts as
    // done so they can stand in for a port.
    if (errno == ENOTTY || errno == EINVAL) return TRUE;
    return fail_errno(name, "DTR");
}

HANDLE CreateEvent(void*, BOOL manual_reset, BOOL initial_state, const char*) {
    auto e = std::make_shared<event_record>();
    e->manual = manual_reset != 0;
    e->signalled = initial_state != 0;
    return HANDLE(handle_insert(handle_kind::event, e));
}

BOOL SetEvent(HANDLE event) {
    auto e = handle_get<event_record>(event.id(), handle_kind::event);
    if (!e) return fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> hold(e->lock);
    e->signalled = true;
    // Wakes all waiters, but for an auto-reset event the first to take the lock clears the flag
    // and the others go back to waiting.
    e->changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = handle_get<event_record>(event.id(), handle_kind::event);
    if (!e) return fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> hold(e->lock);
    e->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    // Shared by events and threads. The predicate is tested under the lock, before sleeping and
    // after each wake-up, so an earlier signal is not missed, a spurious wake-up is ignored, and 0
    // milliseconds just tests the state.
    auto wait_on = [milliseconds](std::mutex& lock, std::condition_variable& changed, bool& flag, bool reset) {
        std::unique_lock<std::mutex> hold(lock);
        auto ready = [&flag] { return flag; };
        if (milliseconds == INFINITE)
            changed.wait(hold, ready);
        else if (!changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ready))
            return WAIT_TIMEOUT;
        // Still under the lock, so one signal of an auto-reset event releases one waiter.
        if (reset) flag = false;
        return WAIT_OBJECT_0;
    };
    if (auto e = handle_get<event_record>(object.id(), handle_kind::event))
        return wait_on(e->lock, e->changed, e->signalled, !e->manual);
    if (auto t = handle_get<thread_record>(object.id(), handle_kind::thread))
        return wait_on(t->lock, t->changed, t->done, false);
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* thread_id) {
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HANDLE();
    }
    static std::atomic<DWORD> next_id{1};
    auto t = std::make_shared<thread_record>();
    // Inserted before the thread starts, so a failure here leaves nothing running.
    const uint32_t handle = handle_insert(handle_kind::thread, t);
    if (!handle) return HANDLE();
    // Held until the thread member is assigned and the id is stored: a quick start routine may
    // return earlier, but done cannot be set, nor a waiter released, before then.
    std::lock_guard<std::mutex> hold(t->lock);
    // The thread holds its record, so a handle closed early leaves it whole.
    t->thread = std::thread([start, parameter, t] {
        start(parameter);
        std::lock_guard<std::mutex> done(t->lock);
        t->done = true;
        t->changed.notify_all();
    });
    // Ids come from a counter starting at 1 and are unrelated to the system's thread ids.
    const DWORD id = next_id++;
    if (thread_id) *thread_id = id;
    return HANDLE(handle);
}

}  // namespace win
}  // namespace port
