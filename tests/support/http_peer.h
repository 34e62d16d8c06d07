// A throwaway HTTP server (python3's http.server, threaded) on a loopback
// port serving the files of a fresh folder, with three paths of its own:
// /status/N answers status N, /silent never answers, /slow/NAME serves
// NAME after the first request to /release (or 30 s), /redirect/N redirects
// N times before it serves index.html, /to_ftp redirects to an ftp:// URL. Stopped with the
// object; start() answers false when python3 is missing.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/log_capture.h"

// Runs the server as a child process: start() writes a Python script into the temporary folder,
// forks, and waits for the child to report its port through a file. url() and root() are of use
// once start() has returned true. A pid_ above zero means a child that is still to be stopped and
// reaped.
class rq_http_peer {
public:
    rq_http_peer() = default;
    ~rq_http_peer() { stop(); }
    rq_http_peer(const rq_http_peer&) = delete;
    rq_http_peer& operator=(const rq_http_peer&) = delete;

    // A call while the child is still held returns true at once and keeps the same port.
    bool start() {
        if (pid_ > 0) return true;
        const std::string script = dir_.file("server.py");
        // Each request has its own thread, so /release can come in while a /slow request waits;
        // the event stays set, and later /slow requests pass straight through. /slow/a.txt loses
        // five characters and serves /a.txt. /redirect/2 leads to /redirect/1, then to
        // /redirect/0, which serves /index.html; /to_ftp takes the same branch with n = -1. Port 0
        // lets the system choose a free port, and its number is renamed into place, so the waiting
        // side reads a whole number or nothing.
        rq_write_file(script,
                      "import sys, os, time, threading, http.server\n"
                      "root, port_file = sys.argv[1:3]\n"
                      "released = threading.Event()\n"
                      "class H(http.server.SimpleHTTPRequestHandler):\n"
                      "    def __init__(self, *a, **k): super().__init__(*a, directory=root, **k)\n"
                      "    def log_message(self, *a): pass\n"
                      "    def do_GET(self):\n"
                      "        if self.path.startswith('/status/'):\n"
                      "            code = int(self.path[8:])\n"
                      "            self.send_response(code); self.send_header('Content-Type', 'text/html')\n"
                      "            body = b'<html><body>server says no</body></html>'\n"
                      "            self.send_header('Content-Length', str(len(body))); self.end_headers()\n"
                      "            self.wfile.write(body); return\n"
                      "        if self.path.startswith('/redirect/') or self.path == '/to_ftp':\n"
                      "            n = int(self.path[10:]) if self.path != '/to_ftp' else -1\n"
                      "            if n != 0:\n"
                      "                self.send_response(302)\n"
                      "                self.send_header('Location', '/redirect/%d' % (n - 1) if n > 0 else 'ftp://127.0.0.1/x')\n"
                      "                self.send_header('Content-Length', '0'); self.end_headers(); return\n"
                      "            self.path = '/index.html'\n"
                      "        if self.path == '/silent':\n"
                      "            time.sleep(3600); return\n"
                      "        if self.path == '/release':\n"
                      "            released.set(); self.path = '/'\n"
                      "        if self.path.startswith('/slow/'):\n"
                      "            released.wait(30); self.path = self.path[5:]\n"
                      "        super().do_GET()\n"
                      "http.server.ThreadingHTTPServer.daemon_threads = True\n"
                      "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
                      "open(port_file + '.tmp', 'w').write(str(s.server_address[1]))\n"
                      "os.rename(port_file + '.tmp', port_file)\n"
                      "s.serve_forever()\n");
        const std::string port_file = dir_.file("port");
        // The script and the port file stay one level above the served folder, out of its listing.
        root_ = dir_.path() + "/www";
        rq_run("mkdir -p '" + root_ + "'");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/bin/python3", "python3", script.c_str(), root_.c_str(), port_file.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A busy machine may take its time over starting python: a minute.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            const std::string text = rq_read_file(port_file);
            // The server is bound and listening before the file appears, so a caller may connect
            // as soon as this returns.
            if (!text.empty()) {
                port_ = std::stoi(text);
                return true;
            }
            int status = 0;
            // WNOHANG gives 0 while the child runs. A child that has ended (127 when python3 could
            // not be executed) is reaped here, and pid_ is cleared so that stop() does not signal
            // a number the system may have reused.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        stop();
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The folder the server serves.
    const std::string& root() const { return root_; }

private:
    // Destroyed after the destructor body has run stop(), so the child is gone before its folder
    // is removed.
    rq_temp_dir dir_;
    std::string root_;
    int port_ = 0;
    pid_t pid_ = -1;
};
