// An archive file server on loopback for tests, benchmarks and fuzz targets:
// it serves a folder (or files kept in memory) by the file-server frames,
// keeps every request frame it receives, and can be told how to answer the
// next requests (other frames, partial frames, a closed connection). It stops
// and starts again on the same port, as a restarted server would.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// One received request.
struct rq_kavro_request {
    std::string frame;  // every byte, the length word included
    std::string tag;
    std::vector<int32_t> words;  // after the tag
    std::string path;            // ROSR and ROPN
};

// What to send for a request, and whether to close the connection after it.
struct rq_kavro_reply {
    std::string bytes;
    bool close = false;
};

// Answers one request in place of the server, which then does nothing of
// its own for it (a scripted open opens nothing).
using rq_kavro_script = std::function<rq_kavro_reply(const rq_kavro_request&)>;

// A frame: total length, tag, words in network order, then raw bytes.
std::string rq_kavro_frame(const char* tag, const std::vector<int32_t>& words, const std::string& raw = "");

class rq_kavro_server {
public:
    // Serves the folder (paths relative to it, either separator); port 0
    // takes a free one.
    explicit rq_kavro_server(const std::string& folder, int port = 0);
    ~rq_kavro_server();
    rq_kavro_server(const rq_kavro_server&) = delete;
    rq_kavro_server& operator=(const rq_kavro_server&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }

    // Closes the listener and every connection; start listens again on the
    // same port (false when it cannot).
    void stop();
    bool start();

    // The next requests are answered by these, one each, in order.
    void script(rq_kavro_script s);
    // Data goes in frames of at most this many bytes (1 MiB unless set).
    void set_data_piece(int32_t bytes);
    // Every open answers this handle (0: handles count up from 100 over the
    // server's life, restarts included).
    void force_handle(int32_t handle);
    // A file served from memory instead of the folder.
    void add_memory_file(const std::string& path, const std::string& bytes);

    std::vector<rq_kavro_request> requests();
    void clear_requests();
    int connections();

private:
    struct open_file {
        int fd = -1;
        const std::string* memory = nullptr;
    };
    void accept_loop(int listen_fd);
    void serve(int fd);
    // The reply the server gives, into out; handles are the connection's.
    void answer(const rq_kavro_request& r, std::map<int32_t, open_file>& handles, std::string& out);
    bool open_path(const std::string& path, open_file* f);
    int64_t file_size(const open_file& f);
    // Appends DATA frames of the file's bytes [offset, offset + count), as
    // many as there are.
    void append_data(std::string& out, const open_file& f, int64_t offset, int64_t count);
    void close_file(open_file& f);

    std::string folder_;
    int port_ = 0;
    int listen_fd_ = -1;
    std::thread acceptor_;
    std::mutex lock_;
    std::set<int> live_;
    std::vector<std::thread> workers_;
    std::deque<rq_kavro_script> scripts_;
    std::vector<rq_kavro_request> requests_;
    std::map<std::string, std::string> memory_;
    int32_t data_piece_ = 1 << 20;
    int32_t forced_handle_ = 0;
    int32_t next_handle_ = 100;
    int connections_ = 0;
};
