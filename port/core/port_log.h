// How port/ writes log lines. port/ lies below the trace log, so the trace
// log installs a hook when it starts; until then lines go to standard error.
#pragma once

namespace port {

enum class log_level { error = 3, info = 6, debug = 7 };

// Receives one finished line ("port::LoadLibrary: ..."), without line end.
using log_hook = void (*)(log_level level, const char* line);

// Installs the hook (nullptr: standard error again); returns the one before.
log_hook set_log_hook(log_hook hook);

// Writes "<name>: <formatted text>" through the hook.
void log_line(log_level level, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace port
