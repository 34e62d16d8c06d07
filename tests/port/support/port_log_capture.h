// Keeps port/'s log lines while it lives (port/ logs through its own hook,
// below the trace log).
#pragma once
#include <string>
#include <vector>

#include "port/core/port_log.h"

namespace port_test {

class port_log_capture {
public:
    port_log_capture() {
        before_ = port::set_log_hook(&port_log_capture::keep);
        lines().clear();
        levels().clear();
    }
    ~port_log_capture() { port::set_log_hook(before_); }
    port_log_capture(const port_log_capture&) = delete;
    port_log_capture& operator=(const port_log_capture&) = delete;
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    // The lines at info level and above: the debug trace of calls is not
    // what a test of failures counts.
    size_t reported() const {
        size_t n = 0;
        for (port::log_level l : levels()) n += l != port::log_level::debug;
        return n;
    }
    int count(const std::string& needle) const {
        int n = 0;
        for (const std::string& l : lines()) n += l.find(needle) != std::string::npos;
        return n;
    }

private:
    static std::vector<port::log_level>& levels() {
        static std::vector<port::log_level> kept;
        return kept;
    }
    static void keep(port::log_level level, const char* line) {
        lines().push_back(line);
        levels().push_back(level);
    }
    port::log_hook before_;
};

}  // namespace port_test
