/*
 * Serves files from a folder or from memory over loopback TCP, in frames of a big-endian length
 * word, a four-letter tag and a body. accept_loop gives each connection a thread running serve,
 * which reads a request, records it, and sends back either the next queued script's reply or the
 * one answer builds. File handles belong to their connection, while requests, scripts, memory
 * files and settings are shared under lock_. stop() must finish before start() is called, and
 * recorded requests and memory files outlive that restart.
 */
#include "tests/platform/support/kavro_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Shifts fix the byte order whatever the host's: 12 goes out as 00 00 00 0C.
void put_word(std::string& out, int32_t w) {
    const uint32_t u = static_cast<uint32_t>(w);
    const char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
    out.append(b, 4);
}

int32_t get_word(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Without the unsigned cast a byte of 0x80 or above would sign-extend and overwrite the higher
    // bytes already gathered.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return static_cast<int32_t>(v);
}

// True only when all n bytes came; an end of stream part way counts as failure, so callers never
// see half a frame.
bool read_all(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a peer that has gone into a false return; a SIGPIPE would end the
        // whole process.
        ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

int listen_on(int port, int* bound) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets start() bind the same port again while connections from before the stop linger in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, so getsockname reads back the port really bound.
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(a.sin_port);
    return fd;
}
}  // namespace

std::string rq_kavro_frame(const char* tag, const std::vector<int32_t>& words, const std::string& raw) {
    std::string out;
    // The length counts itself and the tag, 8 bytes, besides the body: one word and no raw bytes
    // make 12.
    put_word(out, static_cast<int32_t>(8 + 4 * words.size() + raw.size()));
    out.append(tag, 4);
    for (int32_t w : words) put_word(out, w);
    out += raw;
    return out;
}

rq_kavro_server::rq_kavro_server(const std::string& folder, int port) : folder_(folder) {
    listen_fd_ = listen_on(port, &port_);
    if (listen_fd_ >= 0) {
        const int fd = listen_fd_;
        acceptor_ = std::thread([this, fd] { accept_loop(fd); });
    }
}

rq_kavro_server::~rq_kavro_server() { stop(); }

// Shutdown wakes threads blocked in accept4 or recv. The acceptor is joined first, so no worker
// can be added once the list is taken. Workers are joined without lock_, because serve needs it to
// finish. The listener is closed last, so its number cannot be reused while accept4 may still use
// it. A second call finds nothing left to do.
void rq_kavro_server::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
        for (int fd : live_) ::shutdown(fd, SHUT_RDWR);
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> hold(lock_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    std::lock_guard<std::mutex> hold(lock_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
}

// Binds the port of the first run again, so clients keep their address. The old acceptor must have
// been joined, as assigning over a joinable std::thread terminates the program.
bool rq_kavro_server::start() {
    int bound = 0;
    const int fd = listen_on(port_, &bound);
    if (fd < 0) return false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        listen_fd_ = fd;
    }
    acceptor_ = std::thread([this, fd] { accept_loop(fd); });
    return true;
}

void rq_kavro_server::accept_loop(int listen_fd) {
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that gave up early does not end the loop; other
            // errors, such as the one after stop() shuts the listener down, do.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> hold(lock_);
        live_.insert(fd);
        ++connections_;
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void rq_kavro_server::serve(int fd) {
    std::map<int32_t, open_file> handles;
    std::string out;
    for (;;) {
        char length_bytes[4];
        if (!read_all(fd, length_bytes, 4)) break;
        const int32_t length = get_word(std::string(length_bytes, 4), 0);
        // 8 is a bare length and tag, 1048576 the upper bound; outside that range the connection
        // ends without a reply.
        if (length < 8 || length > (1 << 20)) break;
        rq_kavro_request r;
        r.frame.assign(length_bytes, 4);
        r.frame.resize(static_cast<size_t>(length));
        // The length word is already in the frame, so only the rest is read: 4 bytes when length
        // is 8.
        if (!read_all(fd, &r.frame[4], static_cast<size_t>(length) - 4)) break;
        r.tag = r.frame.substr(4, 4);
        size_t words = 0;
        if (r.tag == "ROSR") words = 3;
        else if (r.tag == "ROPN") words = 1;
        else if (r.tag == "RRED") words = 3;
        else if (r.tag == "RCLS") words = 1;
        // A short frame yields fewer words, and answer then refuses it. A ROSR of 16 bytes gives
        // two words of three, since the third would end at 20.
        for (size_t i = 0; i < words && 8 + 4 * i + 4 <= r.frame.size(); ++i)
            r.words.push_back(get_word(r.frame, 8 + 4 * i));
        if ((r.tag == "ROSR" || r.tag == "ROPN") && r.words.size() == words)
            r.path = r.frame.substr(8 + 4 * words);
        rq_kavro_script script;
        {
            // Recorded before the reply is sent, so a client holding its reply can count on
            // finding its request in requests(). The script is taken here but run after lock_ is
            // released, so it may call the server's own methods.
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(r);
            if (!scripts_.empty()) {
                script = scripts_.front();
                scripts_.pop_front();
            }
        }
        rq_kavro_reply reply;
        if (script) {
            reply = script(r);
        } else {
            // One reply buffer per connection: large reads reuse its room.
            answer(r, handles, out);
            reply.bytes.swap(out);
        }
        if (!write_all(fd, reply.bytes.data(), reply.bytes.size()) || reply.close) break;
        if (!script) out.swap(reply.bytes);
    }
    for (auto& h : handles) close_file(h.second);
    // Erasing and closing under one lock keeps stop() from shutting down a descriptor number that
    // has since been reused.
    std::lock_guard<std::mutex> hold(lock_);
    live_.erase(fd);
    ::close(fd);
}

bool rq_kavro_server::open_path(const std::string& path, open_file* f) {
    {
        // Memory files win over the folder and match the path as sent, before backslashes become
        // slashes.
        std::lock_guard<std::mutex> hold(lock_);
        auto it = memory_.find(path);
        if (it != memory_.end()) {
            f->memory = &it->second;
            return true;
        }
    }
    if (path.empty()) return false;
    std::string local = path;
    std::replace(local.begin(), local.end(), '\\', '/');
    f->fd = ::open((folder_ + "/" + local).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // open succeeds on a directory too, so anything but a regular file is closed again, and fd =
    // -1 makes the result false.
    if (f->fd >= 0 && (::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode))) close_file(*f);
    return f->fd >= 0;
}

int64_t rq_kavro_server::file_size(const open_file& f) {
    if (f.memory) return static_cast<int64_t>(f.memory->size());
    struct stat st;
    return ::fstat(f.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void rq_kavro_server::close_file(open_file& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
}

// Cuts the range into DATA frames: 10 bytes with a limit of 4 go as 4, 4 and 2. Callers must clip
// offset and count to the file size first, as the memory branch copies unchecked.
void rq_kavro_server::append_data(std::string& out, const open_file& f, int64_t offset, int64_t count) {
    int32_t piece_limit;
    {
        std::lock_guard<std::mutex> hold(lock_);
        piece_limit = data_piece_;
    }
    while (count > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, piece_limit));
        // 12 covers the length, the tag and the count word that precede the bytes.
        put_word(out, 12 + piece);
        out += "DATA";
        put_word(out, piece);
        if (f.memory) {
            out.append(f.memory->data() + offset, static_cast<size_t>(piece));
        } else {
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(piece));
            ssize_t got = ::pread(f.fd, &out[at], static_cast<size_t>(piece), offset);
            // A failed or short read is sent as zeros, so the frame still holds the number of
            // bytes it announced.
            if (got != piece) std::memset(&out[at], 0, static_cast<size_t>(piece));
        }
        offset += piece;
        count -= piece;
    }
}

void rq_kavro_server::answer(const rq_kavro_request& r, std::map<int32_t, open_file>& handles, std::string& out) {
    out.clear();
    auto new_handle = [&](const open_file& f) {
        std::lock_guard<std::mutex> hold(lock_);
        const int32_t h = forced_handle_ ? forced_handle_ : next_handle_++;
        // A forced handle may already be open on this connection; the old file is closed before
        // its entry is replaced, or its descriptor would leak.
        auto old = handles.find(h);
        if (old != handles.end()) close_file(old->second);
        handles[h] = f;
        return h;
    };
    if ((r.tag == "ROSR" && r.words.size() == 3) || (r.tag == "ROPN" && r.words.size() == 1)) {
        open_file f;
        if (!open_path(r.path, &f)) {
            out += rq_kavro_frame("OERR", {2});
            return;
        }
        if (r.tag == "ROSR") {
            const int64_t size = file_size(f);
            // Stays zeroed for a memory file, which therefore reports both times as 0.
            struct stat st {};
            if (f.fd >= 0) ::fstat(f.fd, &st);
            std::string stat;
            for (int32_t w : {0, 0, static_cast<int32_t>(size), static_cast<int32_t>(st.st_mtime),
                              static_cast<int32_t>(st.st_atime)})
                put_word(stat, w);
            // The five words above are the 20 raw bytes announced here.
            out += rq_kavro_frame("DAST", {20}, stat);
            const int64_t start = r.words[0], count = r.words[1];
            // A ROSR opens and reads in one request, with data ahead of the handle. For a file of
            // 10 bytes, start 4 and count 100 send 6.
            if (start >= 0 && start < size && count > 0) append_data(out, f, start, std::min(count, size - start));
        }
        out += rq_kavro_frame("OKFD", {new_handle(f)});
        return;
    }
    if (r.tag == "RRED" && r.words.size() == 3) {
        auto it = handles.find(r.words[2]);
        if (it == handles.end()) {
            out += rq_kavro_frame("OERR", {9});
            return;
        }
        // An offset at or past the end is no error: the reply is then OKOK without DATA.
        const int64_t size = file_size(it->second), offset = r.words[0], count = r.words[1];
        if (offset >= 0 && offset < size && count > 0)
            append_data(out, it->second, offset, std::min(count, size - offset));
        out += rq_kavro_frame("OKOK", {0});
        return;
    }
    if (r.tag == "RCLS" && r.words.size() == 1) {
        auto it = handles.find(r.words[0]);
        if (it == handles.end()) {
            out += rq_kavro_frame("OERR", {9});
            return;
        }
        close_file(it->second);
        handles.erase(it);
        out += rq_kavro_frame("OKDF", {0});
        return;
    }
    out += rq_kavro_frame("OERR", {1});
}

// Scripts are used up one per request, in order, by whichever connection asks next.
void rq_kavro_server::script(rq_kavro_script s) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_.push_back(std::move(s));
}

void rq_kavro_server::set_data_piece(int32_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    data_piece_ = bytes;
}

// 0 goes back to counted handles.
void rq_kavro_server::force_handle(int32_t handle) {
    std::lock_guard<std::mutex> hold(lock_);
    forced_handle_ = handle;
}

void rq_kavro_server::add_memory_file(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    memory_[path] = bytes;
}

std::vector<rq_kavro_request> rq_kavro_server::requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void rq_kavro_server::clear_requests() {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.clear();
}

// Counts connections accepted since construction, including ended ones; stop() does not reset it.
int rq_kavro_server::connections() {
    std::lock_guard<std::mutex> hold(lock_);
    return connections_;
}
