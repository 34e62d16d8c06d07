// A pseudo-terminal pair standing in for a serial device: the station opens
// the slave as COM<n> (the setting serial.COM<n>, through its environment
// override), the test plays the device on the master.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class rq_pty_peer {
public:
    explicit rq_pty_peer(int com = 1) : com_(com) {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &holder_, name, &raw, nullptr) != 0) return;
        path_ = name;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        setenv(variable().c_str(), path_.c_str(), 1);
    }
    ~rq_pty_peer() {
        unsetenv(variable().c_str());
        if (master_ >= 0) ::close(master_);
        if (holder_ >= 0) ::close(holder_);
    }
    rq_pty_peer(const rq_pty_peer&) = delete;
    rq_pty_peer& operator=(const rq_pty_peer&) = delete;

    bool ok() const { return master_ >= 0; }
    // The device goes away: the master closes, and the line hangs up for
    // whoever holds the slave.
    void hang_up() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

    bool send(const std::vector<uint8_t>& bytes) const {
        size_t put = 0;
        while (put < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + put, bytes.size() - put);
            if (n > 0) {
                put += static_cast<size_t>(n);
                continue;
            }
            pollfd p{master_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
        }
        return true;
    }
    // What the station wrote: until want bytes came or cap_ms passed.
    std::vector<uint8_t> receive(size_t want, int cap_ms = 5000) const {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(cap_ms);
        while (got.size() < want) {
            uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
        return got;
    }

private:
    std::string variable() const { return "PORT_SERIAL_COM" + std::to_string(com_); }
    int com_;
    int master_ = -1, holder_ = -1;
    std::string path_;
};
