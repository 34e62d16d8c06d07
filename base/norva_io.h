// The one read/write interface of everything reached through a descriptor
// (files, TCP connections): whole-buffer transfers that retry soft errors with
// a growing pause, stop at a deadline and report through integer results.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

// Results of files, directories and sockets. A transfer that stops early
// after some bytes returns the smaller byte count instead.
enum : int32_t {
    NORVA_IO_OK = 0,
    NORVA_IO_ALREADY_OPEN = -1,
    NORVA_IO_TIMEOUT = -2,
    NORVA_IO_READ_FAILED = -3,
    NORVA_IO_WRITE_FAILED = -4,
    NORVA_IO_OPEN_FAILED = -5,
    NORVA_IO_CONNECT_FAILED = -7,
    NORVA_IO_BIND_FAILED = -8,
    NORVA_IO_SHUTDOWN_FAILED = -10,
    NORVA_IO_NO_SEARCH = -13,
    NORVA_IO_NO_MORE_ENTRIES = -14,
    NORVA_IO_NBIO_FAILED = -15,
    NORVA_IO_NOT_SUPPORTED = -18,
    NORVA_IO_WAIT_FAILED = -19,
    NORVA_IO_HOST_NOT_FOUND = -20,
    NORVA_IO_OPTION_NOT_SUPPORTED = 5546,
};

// Transport options of tickle.
enum : int32_t {
    NORVA_IO_OPTION_SEND_BUFFER = 7760,
    NORVA_IO_OPTION_RECEIVE_BUFFER = 7761,
    NORVA_IO_OPTION_NO_DELAY = 7762,
    // Hints that only TCP sockets take (everything else answers 5546): 1
    // holds partial segments back until 0 releases them at once; 1 acknowledges
    // what arrives at once instead of waiting for data to carry the ACK.
    NORVA_IO_OPTION_CORK = 7763,
    NORVA_IO_OPTION_QUICK_ACK = 7764,
};

// Directions of check_and_reset_alarm and is_invalid_handle.
enum : int32_t {
    NORVA_IO_READING = 1,
    NORVA_IO_WRITING = 2,
};

class norva_io_class : public norva_refable_class {
public:
    norva_io_class();
    virtual ~norva_io_class();
    norva_io_class(const norva_io_class&) = delete;
    norva_io_class& operator=(const norva_io_class&) = delete;

    // Moves n bytes: n, fewer when the data ended, the deadline passed or an
    // error stopped the loop after some bytes, else -2, -3 (read) or -4 (write).
    virtual int32_t read(void* buffer, int32_t n);
    virtual int32_t write(const void* data, int32_t n);
    virtual int32_t close();
    // Sets a transport option; 5546 when the object knows none by that code.
    virtual int32_t tickle(int32_t option, int32_t value);

    // One raw transfer: the count moved, 0 at the end, -1 on error.
    virtual int32_t read_bytes(void* buffer, int32_t n);
    virtual int32_t write_bytes(const void* data, int32_t n);
    virtual int32_t actual_close();
    // Stores and returns the error of the last failed operation (as the
    // Windows number where the station tests one).
    virtual int32_t save_last_error();
    // Whether a read_bytes (direction 1) or write_bytes (2) result is a failure.
    virtual int32_t is_invalid_handle(int32_t result, int32_t direction);
    virtual int32_t is_fatal_error(int32_t error);
    virtual int32_t set_alarm(int32_t timeout_seconds);
    // Waits until the descriptor is ready for the direction (1 reading, else
    // writing) or the deadline; -2 once the deadline has passed, else 0.
    virtual int32_t check_and_reset_alarm(int32_t timeout_seconds, int32_t direction);
    virtual int32_t enable_nbio();
    virtual int32_t disable_nbio();

    // 0 when the whole text was written, else -4.
    int32_t write_string(const char* text);

    int32_t descriptor() const { return descriptor_; }
    void set_descriptor(int32_t fd) { descriptor_ = fd; }
    // Seconds; 0 waits without limit.
    int32_t timeout() const { return timeout_; }
    void set_timeout(int32_t seconds) { timeout_ = seconds; }
    int32_t last_error() const { return last_error_; }
    // A bound on every wait of read and write, on the port clock's wall time
    // in milliseconds (0: none): past it a transfer ends as at a time-out, so
    // that a run of waits cannot outlast it.
    int64_t transfer_deadline_ms() const { return transfer_deadline_ms_; }
    void set_transfer_deadline_ms(int64_t wall_ms) { transfer_deadline_ms_ = wall_ms; }
    // The alarm as seconds since the epoch.
    int32_t alarm_start() const { return static_cast<int32_t>(alarm_start_ms_ / 1000); }
    int32_t alarm_deadline() const { return static_cast<int32_t>(alarm_deadline_ms_ / 1000); }

protected:
    // What is left of the alarm, in milliseconds (0 once it has passed).
    int64_t alarm_remaining_ms() const;

    int32_t descriptor_;
    // Kept in milliseconds so that a time-out of n seconds lasts n seconds.
    int64_t alarm_start_ms_;
    int64_t alarm_deadline_ms_;
    int32_t timeout_;
    int32_t last_error_;
    int64_t transfer_deadline_ms_;
};

// Text of an error number: the Windows Sockets table from 10000 up, else the
// C library's text.
const char* norva_io_strerror(int32_t error);
