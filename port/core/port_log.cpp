/*
 * Formats a line on the stack, puts the name before it and passes it to the installed hook, or to
 * standard error when there is none.
 */
#include "port/core/port_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace port {
namespace {
std::atomic<log_hook> g_hook{nullptr};
}

log_hook set_log_hook(log_hook hook) { return g_hook.exchange(hook, std::memory_order_acq_rel); }

void log_line(log_level level, const char* name, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 bytes is cut; the name is added later and does not count.
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
    std::string line = name ? name : "port";
    line += ": ";
    line += text;
    // Loaded once, so a concurrent set_log_hook cannot make it null between the test and the call.
    log_hook hook = g_hook.load(std::memory_order_acquire);
    if (hook)
        hook(level, line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace port
