// A throwaway FTP server (python3's pyftpdlib) on a loopback port, with one
// temporary user whose home is a fresh folder; stopped with the object.
// start() answers false when Debian's python3 (the one python3-pyftpdlib
// installs into) or pyftpdlib is missing. A peer made to hide sizes answers
// no SIZE command, so that a client learns a file's size only as it comes.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/log_capture.h"

class rq_ftp_peer {
public:
    explicit rq_ftp_peer(bool hide_sizes = false)
        : user_("rquser"), password_("pw-" + std::to_string(::getpid()) + "-secret"), hide_sizes_(hide_sizes) {}
    ~rq_ftp_peer() { stop(); }
    rq_ftp_peer(const rq_ftp_peer&) = delete;
    rq_ftp_peer& operator=(const rq_ftp_peer&) = delete;

    static bool available() { return rq_run("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") == 0; }

    // Starts on a free port, or on the port of the last start.
    bool start() {
        if (pid_ > 0) return true;
        const std::string script = dir_.file("server.py");
        rq_write_file(script,
                      "import sys, logging\n"
                      "from pyftpdlib.authorizers import DummyAuthorizer\n"
                      "from pyftpdlib.handlers import FTPHandler\n"
                      "from pyftpdlib.servers import FTPServer\n"
                      "logging.basicConfig(level=logging.ERROR)\n"
                      "home, user, password, port, port_file, hide_sizes = sys.argv[1:7]\n"
                      "a = DummyAuthorizer()\n"
                      "a.add_user(user, password, home, perm='elradfmw')\n"
                      "FTPHandler.authorizer = a\n"
                      "if hide_sizes == '1':\n"
                      "    FTPHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != 'SIZE'}\n"
                      "s = FTPServer(('127.0.0.1', int(port)), FTPHandler)\n"
                      "open(port_file + '.tmp', 'w').write(str(s.socket.getsockname()[1]))\n"
                      "import os; os.rename(port_file + '.tmp', port_file)\n"
                      "s.serve_forever()\n");
        const std::string port_file = dir_.file("port");
        ::unlink(port_file.c_str());
        home_ = dir_.path() + "/home";
        rq_run("mkdir -p '" + home_ + "'");
        const std::string port_text = std::to_string(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/bin/python3", "python3", script.c_str(), home_.c_str(), user_.c_str(), password_.c_str(),
                     port_text.c_str(), port_file.c_str(), hide_sizes_ ? "1" : "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until the server says its port, or ends; a busy machine may take
        // its time over starting python, so the cap is a minute.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            const std::string text = rq_read_file(port_file);
            if (!text.empty()) {
                port_ = std::stoi(text);
                return true;
            }
            int status = 0;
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

    // The bytes of a file under the user's home, through the curl command.
    std::string fetch(const std::string& remote) const {
        const std::string out = dir_.file("fetched");
        ::unlink(out.c_str());
        const std::string cmd = "curl -s --ftp-port - -u '" + user_ + ":" + password_ + "' -o '" + out +
                                "' 'ftp://127.0.0.1:" + std::to_string(port_) + "/" + remote + "'";
        if (rq_run(cmd) != 0) return std::string("<no file>");
        return rq_read_file(out);
    }

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }

private:
    rq_temp_dir dir_;
    std::string user_;
    std::string password_;
    std::string home_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool hide_sizes_;
};
