/*
 * A named mutex is an exclusive flock on a file whose name is derived from the mutex name.
 * CreateMutex makes the folders, opens the file and tries the lock once without waiting; the open
 * descriptor then lives in a record owned by the handle table. CloseHandle removes the record, and
 * closing its descriptor frees the name. The lock file stays on disk, which does no harm because
 * only the lock counts, and the kernel drops that when the holding process ends.
 */
#include "port/sys/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "port/core/win_errors.h"

namespace port {
namespace {

// Owns the descriptor that carries the lock. An fd of -1 marks a handle that holds nothing.
struct mutex_record {
    int fd = -1;
    ~mutex_record() {
        if (fd >= 0) ::close(fd);
    }
};

// A folder that is already there counts as success. On failure errno is left for the caller to
// report.
bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return false;
}

}  // namespace

// "Global\app 1" becomes "Global%5Capp%201.lock". '%' itself is encoded as well, so two different
// names cannot end up with the same file.
std::string mutex_lock_path(const char* name) {
    std::string out = port::root_folder() + "/run/";
    for (const char* p = name; p && *p; ++p) {
        // Needed for bytes above 127: as a negative char they would be invalid for isalnum and
        // print as more than two hex digits.
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out + ".lock";
}

namespace win {

HANDLE CreateMutex(const void* attributes, BOOL initial_owner, const char* mutex_name) {
    static const char name[] = "port::CreateMutex";
    if (!mutex_name || !*mutex_name || attributes) {
        log_line(log_level::error, name, "a named mutex without attributes is needed");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string root = port::root_folder();
    if (!make_folder(root) || !make_folder(root + "/run")) {
        int e = errno;
        log_line(log_level::error, name, "cannot make %s/run: %s", root.c_str(), std::strerror(e));
        SetLastError(static_cast<DWORD>(port::system_error_of(e)));
        return nullptr;
    }
    std::string path = mutex_lock_path(mutex_name);
    auto record = std::make_shared<mutex_record>();
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the name taken after CloseHandle. O_NOFOLLOW refuses a link in place of
    // the lock file.
    record->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (record->fd < 0) {
        int e = errno;
        log_line(log_level::error, name, "cannot open %s: %s", path.c_str(), std::strerror(e));
        SetLastError(static_cast<DWORD>(port::system_error_of(e)));
        return nullptr;
    }
    DWORD result = ERROR_SUCCESS;
    // The lock belongs to this opening of the file, not to the process, so a second CreateMutex of
    // the same name in one process also finds it held.
    if (::flock(record->fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        if (e != EWOULDBLOCK) {
            log_line(log_level::error, name, "cannot lock %s: %s", path.c_str(), std::strerror(e));
            SetLastError(static_cast<DWORD>(port::system_error_of(e)));
            return nullptr;
        }
        // Only the holder keeps the name: this handle holds nothing.
        ::close(record->fd);
        // Keeps the destructor from closing a descriptor number that may by then belong to another
        // file.
        record->fd = -1;
        log_line(log_level::info, name, "mutex \"%s\" is held elsewhere", mutex_name);
        result = ERROR_ALREADY_EXISTS;
    }
    uint32_t id = handle_insert(handle_kind::mutex, record);
    if (!id) {
        log_line(log_level::error, name, "no handle for mutex \"%s\"", mutex_name);
        return nullptr;
    }
    // Set as the last step, also on success, because callers tell a new mutex from a held one by
    // this value alone.
    SetLastError(result);
    return HANDLE(id);
}

BOOL CloseHandle(HANDLE handle) {
    static const char name[] = "port::CloseHandle";
    // The kernel objects: mutexes, serial ports, events and threads.
    const handle_kind kind = handle_kind_of(handle.id());
    const bool kernel = kind == handle_kind::mutex || kind == handle_kind::comm || kind == handle_kind::event ||
                        kind == handle_kind::thread;
    // Taking the handle out leaves this pointer to release the object on return. Handles of other
    // kinds, such as modules, are refused.
    std::shared_ptr<void> gone = kernel ? handle_remove(handle.id(), kind) : nullptr;
    if (!gone) {
        log_line(log_level::error, name, "handle %u is not open", handle.id());
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace win
}  // namespace port
