#include "port/core/last_error.h"

namespace port {
namespace win {
namespace {
thread_local DWORD t_last_error = 0;
}

// Both in one object file: a shared library that calls SetLastError resolves
// it against the program, which links this file whenever it reads the error.
DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

}  // namespace win
}  // namespace port
