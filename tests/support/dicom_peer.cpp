/*
 * Gives DICOM network tests something to talk to: it claims loopback ports, runs programs such as
 * Orthanc in the background, and plays the accepting side of an association byte by byte. A
 * scripted peer accepts one connection and hands it to a script on its own thread. The script
 * usually calls read_request, then accept, then exchanges messages and ends with expect_release.
 * Command sets are built and searched as strings with little-endian fields, while PDU and PDV
 * headers are big-endian. Failures come back as false.
 */
#include "tests/support/dicom_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace {

// The kernel hands out its outgoing connections' own ends from this range:
// a port found there free may be some client's before the peer binds it.
int ephemeral_low() {
    // Stands when the file is missing or holds no number.
    int low = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1) low = 32768;
        std::fclose(f);
    }
    // A bound of 21000 or less would leave at most 1000 ports from 20000 up, or none at all, so
    // 32768 is taken instead.
    return low > 21000 ? low : 32768;
}

// Binds the port for a moment and lets it go again. It only tells that no other socket holds the
// port now; the claim file is what keeps other tests off afterwards.
bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Below that range, claimed by a lock on a file of its own that this process
// holds until it ends (scripts/test_ports.py takes the same locks), so that
// tests side by side never pick one port.
int rq_free_port() {
    static const char claims[] = "/tmp/rq-test-ports";
    ::mkdir(claims, 01777);
    ::chmod(claims, 01777);
    // Seeded at random, so that processes started together try different ports first.
    static std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> in_range(20000, ephemeral_low() - 1);
    for (int tries = 0; tries < 2000; ++tries) {
        const int port = in_range(pick);
        const std::string claim = std::string(claims) + "/" + std::to_string(port);
        // O_CLOEXEC keeps started programs from inheriting the descriptor, and with it the lock,
        // beyond the life of this process.
        const int fd = ::open(claim.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        // The lock comes before the bind test, so two tests cannot both find the same port free.
        // Each open has a lock of its own, so a later call in this process is refused a port
        // already claimed here too.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && bindable(port)) return port;  // fd kept: the claim
        ::close(fd);
    }
    // No port could be claimed in 2000 tries; callers see 0.
    return 0;
}

// The probe is a real connection, closed at once. A peer that serves a single connection, like
// rq_scripted_peer, would spend it on the probe.
bool rq_wait_for_port(int port, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(fd);
        if (r == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Reads the whole file anew each round, so text written in several pieces is still found. A file
// that does not exist yet counts as empty. The time is checked after the search, so even a cap of
// 0 gets one look.
bool rq_wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::string held;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) held.append(buffer, n);
            std::fclose(f);
        }
        if (held.find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// True means only that the fork worked. A program that cannot be run ends the child with 127, a
// folder that cannot be entered with 126, so callers must wait for a port or a line of output to
// know that it is up.
bool rq_process::start(const std::vector<std::string>& argv, const std::string& folder, const std::string& output) {
    // pid_ holds one child, so an earlier one is ended before it is overwritten.
    stop();
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) _exit(126);
        // Opened after the change of folder, so a relative output path is taken from that folder.
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        std::vector<char*> args;
        for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
    return true;
}

void rq_process::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // 200 rounds of 10 ms give the program about two seconds to end by itself before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped and its number may be used again, so it must not be
            // signalled by a later stop().
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// folder should be an absolute path: the child changes into it before it opens the paths built
// from it. On a time-out the program may still be running, and it is the caller's process object
// that stops it.
bool rq_start_orthanc(rq_process& process, const std::string& folder, int& port) {
    port = rq_free_port();
    const std::string config = "{\n"
                               "  \"Name\" : \"rq-test\",\n"
                               "  \"StorageDirectory\" : \"" + folder + "/storage\",\n"
                               "  \"IndexDirectory\" : \"" + folder + "/storage\",\n"
                               "  \"Plugins\" : [],\n"
                               "  \"HttpServerEnabled\" : false,\n"
                               "  \"HttpPort\" : " + std::to_string(rq_free_port()) + ",\n"
                               "  \"DicomServerEnabled\" : true,\n"
                               "  \"DicomAet\" : \"ORTHANC\",\n"
                               "  \"DicomPort\" : " + std::to_string(port) + ",\n"
                               "  \"DicomCheckCalledAet\" : false,\n"
                               "  \"DicomAlwaysAllowStore\" : true,\n"
                               "  \"DicomAlwaysAllowFind\" : true,\n"
                               "  \"RemoteAccessAllowed\" : false,\n"
                               "  \"SaveJobs\" : false\n"
                               "}\n";
    const std::string path = folder + "/orthanc.json";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(config.data(), 1, config.size(), f) == config.size();
    // The file must be closed, and so flushed, before Orthanc reads it.
    if (std::fclose(f) != 0 || !written) return false;
    if (!process.start({"Orthanc", path}, folder, folder + "/orthanc.log")) return false;
    return rq_wait_for_port(port);
}

// ---------------------------------------------------------------- encoding

namespace {

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Each byte goes through unsigned char first, for a plain char of 0x80 or more could be
// sign-extended and spoil the higher bits. The caller makes sure that four bytes are there.
uint32_t get_le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24);
}

uint32_t get_be32(const std::string& s, size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

uint16_t get_be16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}

// An item of an association PDU: type, a zero byte, a 16-bit big-endian length, then the value.
// The length field limits the value to 65535 bytes.
std::string item(int type, const std::string& value) {
    return std::string(1, static_cast<char>(type)) + std::string(1, '\0') +
           rq_be16(static_cast<uint16_t>(value.size())) + value;
}

}  // namespace

std::string rq_be16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string rq_be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// The length leaves out the six header bytes: type 6 with four zero bytes becomes 06 00 00 00 00
// 04 and then the four zeros, ten bytes in all.
std::string rq_pdu(int type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + std::string(1, '\0') +
           rq_be32(static_cast<uint32_t>(body.size())) + body;
}

// The value is written as it comes, without padding. For example, rq_element_us(0x0000, 0x0800,
// 0x0101) gives 00 00 00 08, the length 02 00 00 00, then 01 01.
std::string rq_element(uint16_t group, uint16_t element, const std::string& value) {
    return le16(group) + le16(element) + le32(static_cast<uint32_t>(value.size())) + value;
}

std::string rq_element_us(uint16_t group, uint16_t element, uint16_t v) { return rq_element(group, element, le16(v)); }

std::string rq_element_ul(uint16_t group, uint16_t element, uint32_t v) { return rq_element(group, element, le32(v)); }

std::string rq_element_ui(uint16_t group, uint16_t element, const std::string& uid) {
    std::string v = uid;
    // Padded before rq_element takes the size, so the stated length includes the extra byte.
    if (v.size() & 1) v.push_back('\0');
    return rq_element(group, element, v);
}

std::string rq_element_text(uint16_t group, uint16_t element, const std::string& text) {
    std::string v = text;
    if (v.size() & 1) v.push_back(' ');
    return rq_element(group, element, v);
}

// The length does not count the 12 bytes of its own element: one 10-byte element gives the value
// 10 and a set of 22 bytes.
std::string rq_command(const std::string& elements) {
    return rq_element_ul(0x0000, 0x0000, static_cast<uint32_t>(elements.size())) + elements;
}

// Walks from header to header, eight bytes plus the value each, and takes the first match. The
// value keeps its padding, and is left untouched when nothing is found.
bool rq_find_element(const std::string& set, uint16_t group, uint16_t element, std::string& value) {
    size_t p = 0;
    while (p + 8 <= set.size()) {
        const uint16_t g = static_cast<uint16_t>(static_cast<unsigned char>(set[p]) | (static_cast<unsigned char>(set[p + 1]) << 8));
        const uint16_t e =
            static_cast<uint16_t>(static_cast<unsigned char>(set[p + 2]) | (static_cast<unsigned char>(set[p + 3]) << 8));
        const uint32_t n = get_le32(set, p + 4);
        // A length running past the end makes the set unreadable from here on, so the search
        // stops.
        if (p + 8 + n > set.size()) return false;
        if (g == group && e == element) {
            value = set.substr(p + 8, n);
            return true;
        }
        p += 8 + n;
    }
    return false;
}

// 0xFFFF stands for a value too short to read.
uint16_t rq_us_of(const std::string& value) {
    if (value.size() < 2) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<unsigned char>(value[0]) | (static_cast<unsigned char>(value[1]) << 8));
}

// ---------------------------------------------------------------- connection

rq_peer_connection::~rq_peer_connection() { close(); }

void rq_peer_connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// recv may give fewer bytes than asked, so it loops until n have come. The time-out applies to
// each wait, not to the whole read.
bool rq_peer_connection::read_exact(void* p, size_t n, int timeout_ms) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        pollfd f{fd_, POLLIN, 0};
        if (::poll(&f, 1, timeout_ms) <= 0) return false;
        const ssize_t r = ::recv(fd_, c, n, 0);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool rq_peer_connection::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error here; otherwise
        // SIGPIPE could end the test process.
        const ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool rq_peer_connection::read_pdu(int& type, std::string& body, int timeout_ms) {
    unsigned char h[6];
    if (fd_ < 0 || !read_exact(h, 6, timeout_ms)) return false;
    type = h[0];
    const uint32_t n = (static_cast<uint32_t>(h[2]) << 24) | (h[3] << 16) | (h[4] << 8) | h[5];
    body.assign(n, '\0');
    return n == 0 || read_exact(&body[0], n, timeout_ms);
}

bool rq_peer_connection::read_request() {
    int type = 0;
    // The fixed part is 68 bytes: version 2, reserved 2, two titles of 16 and 32 reserved. The
    // titles keep their padding, so accept can send them back at the same width.
    if (!read_pdu(type, request_body) || type != 1 || request_body.size() < 68) return false;
    called_title = request_body.substr(4, 16);
    calling_title = request_body.substr(20, 16);
    size_t p = 68;
    while (p + 4 <= request_body.size()) {
        const int t = static_cast<unsigned char>(request_body[p]);
        const uint16_t n = get_be16(request_body, p + 2);
        if (t == 0x20) {
            rq_proposed_context c;
            c.id = static_cast<unsigned char>(request_body[p + 4]);
            // After the item's four-byte header come the context id and three more bytes; the
            // syntaxes start at p + 8 and the item ends at p + 4 + n.
            size_t q = p + 8;
            while (q + 4 <= p + 4 + n) {
                const int st = static_cast<unsigned char>(request_body[q]);
                const uint16_t sn = get_be16(request_body, q + 2);
                std::string uid = request_body.substr(q + 4, sn);
                if (st == 0x30) c.abstract_syntax = uid;
                if (st == 0x40) c.transfer_syntaxes.push_back(uid);
                q += 4 + sn;
            }
            contexts.push_back(c);
        } else if (t == 0x50) {
            size_t q = p + 4;
            while (q + 4 <= p + 4 + n) {
                const uint16_t sn = get_be16(request_body, q + 2);
                // peer_max_pdu stays 0 when the request has no such item.
                if (static_cast<unsigned char>(request_body[q]) == 0x51) peer_max_pdu = get_be32(request_body, q + 4);
                q += 4 + sn;
            }
        }
        p += 4 + n;
    }
    return true;
}

// Needs read_request first, since the titles and contexts sent back are those it kept.
// extra_user_items must already be encoded as items, as they are appended unchanged.
bool rq_peer_connection::accept(uint32_t max_pdu,
                                std::function<std::pair<int, std::string>(const rq_proposed_context&)> decide,
                                const std::string& extra_user_items) {
    std::string body = rq_be16(1) + rq_be16(0) + called_title + calling_title + std::string(32, '\0');
    body += item(0x10, "1.2.840.10008.3.1.1.1");
    for (const rq_proposed_context& c : contexts) {
        std::pair<int, std::string> d{0, c.transfer_syntaxes.empty() ? "" : c.transfer_syntaxes[0]};
        if (decide) d = decide(c);
        // Context id, a zero byte, the result and another zero byte; a refused context still
        // carries a transfer syntax item after them.
        std::string v{static_cast<char>(c.id), '\0', static_cast<char>(d.first), '\0'};
        v += item(0x40, d.second);
        body += item(0x21, v);
    }
    std::string user = item(0x51, rq_be32(max_pdu)) + item(0x52, "1.2.3.4") + extra_user_items;
    body += item(0x50, user);
    return write(rq_pdu(2, body));
}

// Joins the fragments of one command or data set until the one marked last. A PDU may hold the end
// of a command and the start of its data, so what follows the last fragment stays in pending_ for
// the next call.
bool rq_peer_connection::read_pdvs(std::string& out, bool want_command, int& context_id, int timeout_ms) {
    out.clear();
    for (;;) {
        if (pending_.empty()) {
            int type = 0;
            std::string body;
            if (!read_pdu(type, body, timeout_ms) || type != 4) return false;
            pending_ = body;
        }
        while (pending_.size() >= 6) {
            const uint32_t n = get_be32(pending_, 0);
            // n counts the context id and the control byte besides the payload: with n = 12 the
            // payload is 10 bytes and the whole PDV takes 16.
            if (n < 2 || pending_.size() < 4 + n) return false;
            const int ctx = static_cast<unsigned char>(pending_[4]);
            const int control = static_cast<unsigned char>(pending_[5]);
            // Bit 0 marks a command. A PDV of the other kind is left in pending_, so the matching
            // read can still take it.
            if (((control & 1) != 0) != want_command) return false;
            context_id = ctx;
            out += pending_.substr(6, n - 2);
            pending_.erase(0, 4 + n);
            // Bit 1 marks the last fragment.
            if (control & 2) return true;
        }
        // A PDV must end within its PDU, so leftover bytes too few for a header are an error.
        if (!pending_.empty()) return false;
    }
}

bool rq_peer_connection::read_command(std::string& command, int& context_id, int timeout_ms) {
    return read_pdvs(command, true, context_id, timeout_ms);
}

bool rq_peer_connection::read_data(std::string& data, int timeout_ms) {
    int ctx = 0;
    return read_pdvs(data, false, ctx, timeout_ms);
}

bool rq_peer_connection::read_message(std::string& command, std::string& data, int& context_id, int timeout_ms) {
    data.clear();
    if (!read_command(command, context_id, timeout_ms)) return false;
    std::string type;
    // 0x0101 in (0000,0800) says that no data set follows; waiting for one would run into the
    // time-out. Command and data each get the full time-out.
    if (rq_find_element(command, 0x0000, 0x0800, type) && rq_us_of(type) != 0x0101) return read_data(data, timeout_ms);
    return true;
}

bool rq_peer_connection::send_message(int context_id, const std::string& command, const std::string& data,
                                      uint32_t max_pdu) {
    // Six bytes of each PDU body go to the PDV length, context id and control byte. With max_pdu
    // 16384, a data set of 20000 bytes goes out as 16378 and 3622. max_pdu must be greater than 6.
    const size_t limit = max_pdu - 6;
    auto send_part = [&](const std::string& bytes, int command_bit) {
        size_t at = 0;
        // The body runs at least once, so even an empty command is sent as a PDV marked last.
        do {
            const size_t n = std::min(limit, bytes.size() - at);
            const bool last = at + n == bytes.size();
            std::string pdv = rq_be32(static_cast<uint32_t>(n + 2)) + std::string(1, static_cast<char>(context_id)) +
                              std::string(1, static_cast<char>(command_bit | (last ? 2 : 0))) + bytes.substr(at, n);
            if (!write(rq_pdu(4, pdv))) return false;
            at += n;
        } while (at < bytes.size());
        return true;
    };
    if (!send_part(command, 1)) return false;
    return data.empty() || send_part(data, 0);
}

bool rq_peer_connection::expect_release() {
    int type = 0;
    std::string body;
    // Anything but a release request, an abort for instance, gives false and is not answered.
    if (!read_pdu(type, body) || type != 5) return false;
    return write(rq_pdu(6, std::string(4, '\0')));
}

// ---------------------------------------------------------------- scripted peer

rq_scripted_peer::rq_scripted_peer(std::function<void(rq_peer_connection&)> script) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_fd_, 4) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port_ = ntohs(a.sin_port);
    const int fd = listen_fd_;
    // The descriptor and the script are captured by value, so the thread does not use the object's
    // members.
    thread_ = std::thread([fd, script]() {
        pollfd f{fd, POLLIN, 0};
        // Gives up after ten seconds, so join() does not hang when no client comes.
        if (::poll(&f, 1, 10000) <= 0) return;
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return;
        // Closes the socket when the script returns, which the client sees as the end of the
        // stream.
        rq_peer_connection connection(c);
        script(connection);
    });
}

// Joins before closing, for the thread may still be polling the listening socket.
rq_scripted_peer::~rq_scripted_peer() {
    join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void rq_scripted_peer::join() {
    if (thread_.joinable()) thread_.join();
}
