/*
 * Runs an Xvfb child for the lifetime of an object and points DISPLAY at it. The constructor
 * forks, then reads the display number from a pipe as text ended by a newline, and changes DISPLAY
 * only once that number is complete. A failed start leaves a reason in error_ and no child behind.
 * The destructor ends and reaps a child that is still held, then restores the DISPLAY saved at the
 * start.
 */
#include "port/testkit/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace port {
namespace test {

xvfb::xvfb(const std::string& screen) {
    if (const char* d = std::getenv("DISPLAY")) {
        had_display_ = true;
        old_display_ = d;
    }
    int fds[2];
    // Close-on-exec keeps these two descriptors out of the server; the child's dup makes a copy
    // without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe (errno " + std::to_string(errno) + ")";
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "no fork (errno " + std::to_string(errno) + ")";
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // The write end stays open across exec; the server's chatter goes nowhere.
        int w = dup(fds[1]);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::string fd = std::to_string(w);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // If the parent kept its write end open, read would not report end of file when the server
    // dies early.
    close(fds[1]);
    pid_ = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error_ = "Xvfb told no display number within 20 s";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) {
            error_ = "Xvfb ended before telling its display number";
            break;
        }
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!error_.empty() || number.empty()) {
        if (error_.empty()) error_ = "Xvfb told an empty display number";
        kill();
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

// Reaps the child and resets pid_, so the destructor does not signal a process id that may have
// been reused. DISPLAY stays set until then.
void xvfb::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

xvfb::~xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (had_display_)
        setenv("DISPLAY", old_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace test
}  // namespace port
