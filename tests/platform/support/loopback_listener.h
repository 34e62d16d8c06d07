// A receiver on one loopback address (127.0.0.x stands for a distinct
// host) that accepts connections in a thread of its own and keeps the bytes
// of each, read to its end; and the signal record as a receiver reads it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class rq_loopback_listener {
public:
    // Port 0 takes a free one.
    explicit rq_loopback_listener(const std::string& address = "127.0.0.1", int port = 0);
    ~rq_loopback_listener();
    rq_loopback_listener(const rq_loopback_listener&) = delete;
    rq_loopback_listener& operator=(const rq_loopback_listener&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }
    const std::string& address() const { return address_; }

    // Waits until at least n connections have ended; false at the time-out.
    bool wait_for(size_t n, int timeout_ms = 10000);
    // The bytes of each ended connection, in order of arrival.
    std::vector<std::string> received();
    size_t count();

private:
    void run();

    std::string address_;
    int port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> connections_;
    std::thread thread_;
};

struct rq_signal_record {
    int32_t signal_ref = 0, long_arg1 = 0, long_arg2 = 0, long_arg3 = 0;
    std::string name, string_arg1, string_arg2, string_arg3;
};

// false unless the bytes are exactly one record: four little-endian
// integers, then four NUL-ended texts and nothing after.
bool rq_parse_signal_record(const std::string& bytes, rq_signal_record* out);
