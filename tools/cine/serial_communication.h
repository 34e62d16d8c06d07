// One serial port for a device: opened for overlapped I/O with the line
// settings given, a listener thread that hands every block of received bytes
// (1 to 80, NUL-terminated) to the owner window with a synchronous message
// 5120 (w: the bytes, l: their number; valid only during the call), and
// writes. A line that hangs up or fails ends the listener with one line and
// message 5121 posted to the owner, which closes the port. It knows nothing
// of the device's protocol. Made, opened, closed and
// deleted on the owner's GUI thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "port/serial/comm.h"
#include "port/ui/ui.h"

enum : int32_t {
    SERIAL_BLOCK_MAX = 80,
    SERIAL_BUFFER_SIZE = 84,
    SERIAL_QUEUE_SIZE = 4096,
    SERIAL_READ_TOTAL_MS = 1000,
};

class serial_communication_class {
public:
    // Port number (COMn), bits per second, data bits, parity and stop-bit
    // codes (0: none, one), and the window the bytes go to.
    serial_communication_class(uint8_t port_number, int32_t baud_rate, uint8_t byte_size, uint8_t parity,
                               uint8_t stop_bits, port::win::HWND owner);
    ~serial_communication_class();
    serial_communication_class(const serial_communication_class&) = delete;
    serial_communication_class& operator=(const serial_communication_class&) = delete;

    // 0, or -1 (logged) with the port closed.
    int open_connection();
    // The line settings onto the open port: 0 or -1.
    int setup_connection();
    // Ends the listener (serving its pending block meanwhile), then closes
    // the port: 0.
    int close_connection();
    // 0 when every byte went out, else -1 (logged).
    int write_date(const uint8_t* bytes, int32_t count);

    bool is_open() const { return open_.load() == 1; }
    // Whether the listener stopped on a line that hung up or failed.
    bool line_lost() const { return line_lost_.load(); }
    bool listener_running() const { return thread_handle_ != port::win::HANDLE(); }
    port::win::HANDLE port_handle() const { return port_handle_; }
    // Blocks the listener has begun to hand over since construction.
    int32_t blocks_handed() const { return blocks_handed_.load(); }

private:
    static port::win::DWORD comm_listener_proc(void* self);
    int32_t read_comm_block(uint8_t* buffer, int32_t max);
    void log_port_errors(const char* name);

    port::win::HANDLE port_handle_;
    uint8_t port_number_;
    uint8_t byte_size_;
    int32_t baud_rate_;
    uint8_t parity_;
    uint8_t stop_bits_;
    std::atomic<int32_t> open_{0};
    port::win::HANDLE thread_handle_;
    port::win::DWORD thread_id_ = 0;
    port::win::HWND owner_;
    port::win::OVERLAPPED write_overlapped_{};
    port::win::OVERLAPPED read_overlapped_{};
    std::atomic<bool> listener_done_{true};
    std::atomic<bool> line_lost_{false};
    std::atomic<int32_t> blocks_handed_{0};
};
