// Named mutexes between processes, as the station uses them: to learn whether
// another process (or an earlier call) already holds the name. A name is a
// file lock (flock) on <root>/run/<name>.lock; characters other than letters,
// digits, '.', '_' and '-' are written as %XX, so no name leaves that folder.
#pragma once
#include <string>

#include "port/core/win_types.h"

namespace port {
namespace win {

// A handle in every case but failure. When another holder has the name, the
// handle holds nothing and the last error is ERROR_ALREADY_EXISTS (183); else
// the last error is 0 and the name is this handle's until CloseHandle.
// attributes must be null; initial_owner makes no difference (the name is
// either held or not). null with ERROR_INVALID_PARAMETER for a null or empty
// name, or the mapped errno when the lock file cannot be made.
HANDLE CreateMutex(const void* attributes, BOOL initial_owner, const char* mutex_name);

// Closes a kernel handle: a mutex (the name is free again), or a serial port,
// event or thread of port/serial. FALSE with ERROR_INVALID_HANDLE for
// anything else.
BOOL CloseHandle(HANDLE handle);

}  // namespace win

// The lock file of a mutex name: <root>/run/<encoded name>.lock.
std::string mutex_lock_path(const char* name);

}  // namespace port
