/*
 * Turns SIGTERM and SIGINT into an orderly close-down with a time limit. The signal handler writes
 * the signal's number into two pipes: one wakes the GUI thread's loop, which asks for the
 * close-down, the other wakes a watchdog thread that starts counting. Calling unwatch_stop_signals
 * within the grace closes the second pipe and so sends the watchdog away; otherwise the watchdog
 * ends the process.
 */
#include "app/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "base/norva_log.h"
#include "port/core/config.h"
#include "port/ui/ui.h"
#include "app/app_base.h"
#include "tools/wizards/wizard_limits.h"

namespace {

const long long k_default_grace_ms = 10000;

// The GUI thread's pipe, and the watchdog's: the handler writes the
// signal's number into both.
int g_stop_pipe[2] = {-1, -1};
int g_watch_pipe[2] = {-1, -1};
std::thread* g_watchdog = nullptr;

void on_stop_signal(int signal_number) {
    // write can change errno, and the code the signal interrupted may be about to read it.
    const int saved = errno;
    request_wizard_scripts_stop();
    const char c = static_cast<char>(signal_number);
    // A full pipe already holds a request.
    if (write(g_stop_pipe[1], &c, 1) < 0) {
    }
    if (write(g_watch_pipe[1], &c, 1) < 0) {
    }
    errno = saved;
}

// Waits for a signal, then for the close-down (its pipe's write end
// closed) until the grace has passed; then the signal ends the program.
void watch(int fd, long long grace_ms) {
    static const char name[] = "stop_signals_watchdog";
    char signal_number = 0;
    for (;;) {
        const ssize_t n = read(fd, &signal_number, 1);
        if (n == 1) break;
        // End of file before any signal means the watch was taken down: there is nothing to time.
        if (n == 0 || errno != EINTR) return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        // Worked out anew each turn against a fixed end, so a second signal's byte or an
        // interrupted poll does not lengthen the grace: with 10000 ms and a byte at 4000, the next
        // poll waits 6000.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        char more = 0;
        if (ready > 0 && read(fd, &more, 1) == 0) return;
    }
    const int number = signal_number == SIGINT ? SIGINT : SIGTERM;
    norva_log_error() << name << ": the station did not close down within " << grace_ms << " ms of "
                      << (number == SIGINT ? "SIGINT" : "SIGTERM") << ": the signal ends it" << norva_log_eol;
    signal(number, SIG_DFL);
    kill(getpid(), number);
    // A blocked signal still ends it.
    _exit(128 + number);
}

}  // namespace

void watch_stop_signals() {
    static const char name[] = "watch_stop_signals";
    if (g_stop_pipe[0] >= 0) return;
    // The watchdog's read end stays blocking, since the thread sleeps in read; both write ends are
    // non-blocking, so the handler cannot hang on a full pipe.
    if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(g_watch_pipe, O_CLOEXEC) != 0 ||
        fcntl(g_watch_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        norva_log_error() << name << ": no pipe for the stop signals, errno " << errno << norva_log_eol;
        for (int* fd : {&g_stop_pipe[0], &g_stop_pipe[1], &g_watch_pipe[0], &g_watch_pipe[1]})
            if (*fd >= 0) close(*fd), *fd = -1;
        return;
    }
    port::watch_fd(g_stop_pipe[0], POLLIN, [](int fd, short) {
        char c = 0, last = 0;
        while (read(fd, &c, 1) == 1) last = c;
        station_request_close_down(last == SIGINT ? "SIGINT" : "SIGTERM");
    });
    g_watchdog =
        new std::thread(watch, g_watch_pipe[0], port::config_positive("station.stop_grace", k_default_grace_ms));
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void unwatch_stop_signals() {
    if (g_stop_pipe[0] < 0) return;
    // The defaults come back before a pipe closes, or a late signal would write to a closed
    // descriptor.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    port::unwatch_fd(g_stop_pipe[0]);
    // The watchdog sees the end of its pipe and goes.
    close(g_watch_pipe[1]);
    // Joined before its read end is closed below, as the thread may still be polling it.
    g_watchdog->join();
    delete g_watchdog;
    g_watchdog = nullptr;
    for (int* fd : {&g_stop_pipe[0], &g_stop_pipe[1], &g_watch_pipe[0]}) close(*fd);
    g_stop_pipe[0] = g_stop_pipe[1] = g_watch_pipe[0] = g_watch_pipe[1] = -1;
}
