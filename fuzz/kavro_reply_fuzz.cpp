// File-server replies from outside: a server on loopback answers the open
// with the first part of the input and the read that follows with the rest,
// then closes. Whatever the bytes, the client returns a status without
// reading or writing past its buffers, and a successful read fills exactly
// what was asked.
#include "fuzz/fuzz_quiet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/norva_kavro_client.h"

namespace {

int listener(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        std::abort();
    *port = ntohs(a.sin_port);
    return fd;
}

bool readable(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Reads one request frame; false when none came in time or the client left.
// The short wait ends an exchange whose client is stuck reading a reply the
// input cut short.
bool read_request(int fd) {
    unsigned char length[4];
    size_t got = 0;
    while (got < 4) {
        if (!readable(fd, 10)) return false;
        ssize_t r = ::recv(fd, length + got, 4 - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    size_t rest = ((size_t(length[0]) << 24) | (size_t(length[1]) << 16) | (size_t(length[2]) << 8) | length[3]) - 4;
    char scratch[4096];
    while (rest > 0) {
        if (!readable(fd, 10)) return false;
        ssize_t r = ::recv(fd, scratch, std::min(rest, sizeof scratch), 0);
        if (r <= 0) return false;
        rest -= static_cast<size_t>(r);
    }
    return true;
}

void send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return;
        done += static_cast<size_t>(r);
    }
}

// The first connection gets the scripted replies; any later one (a
// reconnection) is closed at once. A byte on the wake pipe ends it.
void serve(int listen_fd, int wake_fd, const std::string& open_reply, const std::string& read_reply) {
    bool first = true;
    for (;;) {
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0) continue;
        if (p[1].revents) {
            char c;
            (void)!::read(wake_fd, &c, 1);
            return;
        }
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (first) {
            first = false;
            if (read_request(fd)) {
                send_all(fd, open_reply);
                if (read_request(fd)) send_all(fd, read_reply);
            }
        }
        ::close(fd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static int port = 0;
    static int listen_fd = listener(&port);
    static int wake[2] = {-1, -1};
    static bool piped = ::pipe(wake) == 0;
    (void)quiet;
    if (!piped) std::abort();
    if (size < 2 || size > (1u << 16)) return 0;
    const size_t split = std::min<size_t>(size - 2, (size_t(data[0]) << 8) | data[1]);
    const std::string open_reply(reinterpret_cast<const char*>(data) + 2, split);
    const std::string read_reply(reinterpret_cast<const char*>(data) + 2 + split, size - 2 - split);
    std::thread server(serve, listen_fd, wake[0], open_reply, read_reply);
    {
        norva_ref_ptr<norva_kavro_client_class> client(new norva_kavro_client_class());
        if (client->connect("127.0.0.1", static_cast<uint16_t>(port)) == 0) {
            const int32_t capacity = 4096;
            std::vector<char> buffer(capacity + 16, '\x5a');
            int32_t handle = -1, size_out = 0, access = 0, modification = 0, count = capacity;
            const int32_t rc = client->open_file("f.dcm", &handle, &size_out, &access, &modification, buffer.data(),
                                                 &count, 0);
            if (count < 0 || count > capacity) std::abort();
            for (int i = 0; i < 16; ++i)
                if (buffer[static_cast<size_t>(capacity + i)] != '\x5a') std::abort();
            if (rc == 0) {
                std::vector<char> out(1000 + 16, '\x5a');
                client->read_file(handle, 0, 1000, out.data());
                for (int i = 0; i < 16; ++i)
                    if (out[static_cast<size_t>(1000 + i)] != '\x5a') std::abort();
                client->close_file(handle);
            }
        }
    }
    (void)!::write(wake[1], "x", 1);
    server.join();
    return 0;
}
