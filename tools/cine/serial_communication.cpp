/*
 * Runs one serial port with overlapped reads and writes and a listener thread that hands received
 * blocks to the owner window. open_connection sets up the port and starts the thread; write_date
 * sends from the caller's thread and waits for the result; close_connection stops the thread
 * before it releases the handle. The atomic flags open_, listener_done_ and line_lost_ tie the two
 * threads together: the first tells the listener to go on, the others report how it ended.
 */
#include "tools/cine/serial_communication.h"

#include <chrono>
#include <string>

#include "base/norva_log.h"
#include "port/core/last_error.h"
#include "port/sys/mutex.h"
#include "shell/seam/shell_messages.h"

using namespace port::win;

serial_communication_class::serial_communication_class(uint8_t port_number, int32_t baud_rate, uint8_t byte_size,
                                                       uint8_t parity, uint8_t stop_bits, HWND owner)
    : port_number_(port_number), byte_size_(byte_size), baud_rate_(baud_rate), parity_(parity),
      stop_bits_(stop_bits), owner_(owner) {
    static const char name[] = "serial_communication_class::serial_communication_class";
    // Reads and writes each have an event of their own, as the listener may be reading while
    // another thread writes. Both are manual-reset and start unsignalled.
    read_overlapped_.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!read_overlapped_.hEvent) norva_log_error() << name << " failed to create read event" << norva_log_eol;
    write_overlapped_.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!write_overlapped_.hEvent) norva_log_error() << name << " failed to create write event" << norva_log_eol;
}

serial_communication_class::~serial_communication_class() {
    // Must come first: the listener may still be using the read event closed below.
    close_connection();
    if (read_overlapped_.hEvent) CloseHandle(read_overlapped_.hEvent);
    if (write_overlapped_.hEvent) CloseHandle(write_overlapped_.hEvent);
}

int serial_communication_class::open_connection() {
    static const char name[] = "serial_communication_class::open_connection";
    if (open_.load() == 1) {
        norva_log_error() << name << " : already connect to COM port " << int(port_number_) << norva_log_eol;
        return -1;
    }
    const std::string port_name = "COM" + std::to_string(port_number_);
    norva_log_info() << name << " : attempting to open port : " << port_name.c_str() << norva_log_eol;
    port_handle_ = CreateFileA(port_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, HANDLE());
    if (!port_handle_) {
        norva_log_error() << name << " : failed to open " << port_name.c_str() << " (error " << GetLastError() << ")"
                          << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << " : opened " << port_name.c_str() << " successfully " << norva_log_eol;
    SetCommMask(port_handle_, EV_RXCHAR);
    SetupComm(port_handle_, SERIAL_QUEUE_SIZE, SERIAL_QUEUE_SIZE);
    PurgeComm(port_handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    // The write limit grows with the byte count: at 1200 baud, 19200 / 1200 allows 16 ms a byte,
    // about twice the 8.3 ms that ten bits take. Above 19200 baud the division gives 0, which
    // together with the zero constant means no write limit.
    const COMMTIMEOUTS timeouts{MAXDWORD, 0, SERIAL_READ_TOTAL_MS,
                                baud_rate_ > 0 ? static_cast<DWORD>(19200 / baud_rate_) : 0, 0};
    SetCommTimeouts(port_handle_, &timeouts);
    if (setup_connection() != 0) {
        CloseHandle(port_handle_);
        port_handle_ = HANDLE();
        norva_log_error() << name << " : failed to setup " << port_name.c_str() << norva_log_eol;
        return -1;
    }
    // The flags must be set before the thread starts, since the listener leaves its loop as soon
    // as it sees open_ other than 1.
    open_.store(1);
    line_lost_.store(false);
    listener_done_.store(false);
    thread_handle_ = CreateThread(nullptr, 0, &serial_communication_class::comm_listener_proc, this, 0, &thread_id_);
    if (!thread_handle_) {
        norva_log_error() << name << " failed to create listening thread" << norva_log_eol;
        open_.store(0);
        listener_done_.store(true);
        CloseHandle(port_handle_);
        port_handle_ = HANDLE();
        return -1;
    }
    EscapeCommFunction(port_handle_, SETDTR);
    return 0;
}

int serial_communication_class::setup_connection() {
    static const char name[] = "serial_communication_class::setup_connection";
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the port's current state, so that the settings not assigned below keep their
    // values. On failure the caller closes the handle.
    if (!GetCommState(port_handle_, &dcb)) {
        norva_log_error() << name << " : GetCommState failed " << GetLastError() << norva_log_eol;
        return -1;
    }
    dcb.BaudRate = static_cast<DWORD>(baud_rate_);
    dcb.fBinary = 1;
    dcb.ByteSize = byte_size_;
    dcb.Parity = parity_;
    dcb.StopBits = stop_bits_;
    norva_log_info() << name << " : Setting up comm port :" << norva_log_eol;
    norva_log_info() << "                   Baud rate = " << baud_rate_ << norva_log_eol;
    if (!SetCommState(port_handle_, &dcb)) {
        norva_log_error() << name << " : SetCommState failed " << GetLastError() << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << " : SetCommState successful" << norva_log_eol;
    return 0;
}

DWORD serial_communication_class::comm_listener_proc(void* self) {
    static const char name[] = "comm_listener_proc";
    auto* me = static_cast<serial_communication_class*>(self);
    if (!SetCommMask(me->port_handle_, EV_RXCHAR)) {
        norva_log_error() << name << " : failed to SetCommMask" << norva_log_eol;
    } else {
        uint8_t buffer[SERIAL_BUFFER_SIZE];
        bool lost = false;
        while (!lost && me->open_.load() == 1) {
            DWORD event = 0;
            if (!WaitCommEvent(me->port_handle_, &event, nullptr)) {
                // A close clears the mask, which fails the next wait too.
                lost = me->open_.load() == 1;
                continue;
            }
            if (!(event & EV_RXCHAR)) continue;
            // One event can stand for several bytes, so the queue is read until it is empty. An
            // event whose bytes were already taken just gives 0 and leads back to the wait.
            for (;;) {
                const int32_t n = me->read_comm_block(buffer, SERIAL_BLOCK_MAX);
                lost = n < 0;
                if (n <= 0) break;
                // Writes one past the block, so SERIAL_BLOCK_MAX must stay below
                // SERIAL_BUFFER_SIZE.
                buffer[n] = 0;
                me->blocks_handed_.fetch_add(1);
                // Sent, not posted: the buffer is on this thread's stack and is reused for the
                // next block, so the owner must take the bytes before it returns.
                SendMessage(me->owner_, serial_data_message, reinterpret_cast<WPARAM>(buffer), n);
            }
        }
        if (lost) {
            // One line, and the owner closes the port: a line that hung up
            // would otherwise wake this thread for ever.
            me->line_lost_.store(true);
            norva_log_error() << name << " : the line of COM" << int(me->port_number_) << " hung up or failed (error "
                              << GetLastError() << "); it is no longer read" << norva_log_eol;
            // Posted, not sent: an owner that closes the port in its handler waits for this thread
            // to end, while a sent message would hold the thread until that handler returned.
            PostMessage(me->owner_, serial_line_lost_message, 0, 0);
        }
    }
    me->listener_done_.store(true);
    return 0;
}

void serial_communication_class::log_port_errors(const char* name) {
    DWORD errors = 0;
    COMSTAT status{};
    // ClearCommError also resets the port's error state, so this does more than log.
    if (ClearCommError(port_handle_, &errors, &status) && errors)
        norva_log_error() << name << " : <CE-" << errors << ">" << norva_log_eol;
}

// Asks only for bytes already queued, up to max, so it does not wait for more to arrive. With 200
// queued and a max of 80, successive calls return 80, 80 and 40, then 0; -1 means failure.
int32_t serial_communication_class::read_comm_block(uint8_t* buffer, int32_t max) {
    static const char name[] = "read_comm_block";
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port_handle_, &errors, &status)) return -1;
    const DWORD n = status.cbInQue < static_cast<DWORD>(max) ? status.cbInQue : static_cast<DWORD>(max);
    if (n == 0) return 0;
    DWORD count = 0;
    if (ReadFile(port_handle_, buffer, n, &count, &read_overlapped_)) return static_cast<int32_t>(count);
    if (GetLastError() == ERROR_IO_PENDING) {
        for (;;) {
            if (GetOverlappedResult(port_handle_, &read_overlapped_, &count, TRUE)) return static_cast<int32_t>(count);
            if (GetLastError() != ERROR_IO_INCOMPLETE) break;
        }
    }
    log_port_errors(name);
    return -1;
}

// Blocks until the write has ended, which keeps bytes and write_overlapped_ valid throughout. That
// one structure serves each write, so calls must not overlap.
int serial_communication_class::write_date(const uint8_t* bytes, int32_t count) {
    static const char name[] = "serial_communication_class::write_date";
    if (open_.load() != 1) {
        norva_log_error() << name << " : failed to write_data, connection not open" << norva_log_eol;
        return -1;
    }
    // Zero bytes count as success, even with a null pointer; a negative count, or null with a
    // positive one, fails.
    if (!bytes || count <= 0) return count == 0 ? 0 : -1;
    DWORD written = 0;
    ResetEvent(write_overlapped_.hEvent);
    BOOL done = WriteFile(port_handle_, bytes, static_cast<DWORD>(count), &written, &write_overlapped_);
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        DWORD part = 0;
        for (;;) {
            if (GetOverlappedResult(port_handle_, &write_overlapped_, &part, TRUE)) {
                done = TRUE;
                break;
            }
            if (GetLastError() != ERROR_IO_INCOMPLETE) break;
        }
        written = part;
    }
    if (!done) {
        // A failed write is a failure, port errors or not.
        norva_log_error() << name << " : write failed (error " << GetLastError() << ")" << norva_log_eol;
        log_port_errors(name);
        return -1;
    }
    // A write that reaches its time limit can end with fewer bytes sent, which counts as failure
    // here.
    if (written != static_cast<DWORD>(count)) {
        norva_log_error() << name << " : only wrote " << written << " of " << count << " bytes" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << " : wrote " << written << " of " << count << " bytes" << norva_log_eol;
    return 0;
}

// Call it on the owner window's thread, where the listener's sent messages can be served, and
// never on the listener itself, which would wait for its own end.
int serial_communication_class::close_connection() {
    static const char name[] = "serial_communication_class::close_connection";
    if (open_.load() != 1) {
        norva_log_info() << name << " : connection already closed, doing nothing" << norva_log_eol;
        return 0;
    }
    norva_log_info() << name << " closing connection.." << norva_log_eol;
    // Cleared before the mask: the mask change wakes the listener, which must then find open_ at
    // 0, or it would take the failed wait for a lost line.
    open_.store(0);
    SetCommMask(port_handle_, 0);
    norva_log_info() << name << " waiting for listener thread to die.." << norva_log_eol;
    if (thread_handle_) {
        // The listener may be waiting for this thread to take its block:
        // serve that while waiting, or neither would go on.
        if (!port::wait_pumping_sends([this] { return listener_done_.load(); }, std::chrono::seconds(10)))
            norva_log_error() << name << " : the listener did not end in 10 s" << norva_log_eol;
        // Has no time limit even after the error above, because the thread still uses this object
        // and the handle closed below.
        WaitForSingleObject(thread_handle_, INFINITE);
        CloseHandle(thread_handle_);
        thread_handle_ = HANDLE();
        thread_id_ = 0;
    }
    norva_log_info() << name << " listener thread is dead" << norva_log_eol;
    // A line that hung up takes neither: each would only log its failure
    // after the one line that said it was lost.
    if (!line_lost_.load()) {
        EscapeCommFunction(port_handle_, CLRDTR);
        PurgeComm(port_handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    }
    CloseHandle(port_handle_);
    port_handle_ = HANDLE();
    return 0;
}
