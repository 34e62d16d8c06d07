/*
 * Listens on one IPv4 address and stores what each peer sent, one string per connection, and
 * decodes one signal record from such bytes. The constructor binds the socket and starts a thread
 * that serves connections one after another, so a peer that stays open holds up the next. Finished
 * strings pass to the callers' thread under a lock, with a condition variable to wake waiters. A
 * pipe lets the destructor interrupt the thread wherever it is waiting.
 */
#include "tests/platform/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

rq_loopback_listener::rq_loopback_listener(const std::string& address, int port) : address_(address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t n = sizeof a;
    // The steps run in order and the first failure ends the chain, leaving listen_fd_ at -1 and no
    // thread. getsockname writes the bound address back into a, which is how a request for port 0
    // learns its real port.
    if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 || ::pipe(wake_) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    listen_fd_ = fd;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

rq_loopback_listener::~rq_loopback_listener() {
    if (thread_.joinable()) {
        // The value of the byte does not matter. It is never read, so the pipe stays readable and
        // both polls in run see it. The join comes before the closes because the thread still uses
        // these descriptors.
        char c = 0;
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void rq_loopback_listener::run() {
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string bytes;
        char buffer[4096];
        for (;;) {
            pollfd r[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // Ten seconds without data, a poll error or the wake byte ends the reading just as the
            // peer's close does, and what arrived so far is still stored.
            if (::poll(r, 2, 10000) <= 0 || r[1].revents) break;
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
        {
            std::lock_guard<std::mutex> hold(lock_);
            connections_.push_back(bytes);
        }
        arrived_.notify_all();
    }
}

bool rq_loopback_listener::wait_for(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return connections_.size() >= n; });
}

std::vector<std::string> rq_loopback_listener::received() {
    std::lock_guard<std::mutex> hold(lock_);
    return connections_;
}

size_t rq_loopback_listener::count() {
    std::lock_guard<std::mutex> hold(lock_);
    return connections_.size();
}

bool rq_parse_signal_record(const std::string& bytes, rq_signal_record* out) {
    if (bytes.size() < 20) return false;
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        // Goes from the highest byte down: 01 02 00 00 becomes 0x00000201, which is 513. The cast
        // to unsigned char keeps bytes above 7F from sign-extending into the upper bits.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return static_cast<int32_t>(v);
    };
    out->signal_ref = le32(0);
    out->long_arg1 = le32(4);
    out->long_arg2 = le32(8);
    out->long_arg3 = le32(12);
    size_t at = 16;
    // The order here is the order on the wire. An empty text is just its NUL, so the smallest
    // record is 16 + 4 = 20 bytes.
    for (std::string* text : {&out->name, &out->string_arg1, &out->string_arg2, &out->string_arg3}) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return false;
        *text = bytes.substr(at, end - at);
        at = end + 1;
    }
    return at == bytes.size();
}
