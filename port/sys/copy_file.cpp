/*
 * Copies a file through a 64 KiB buffer with plain POSIX calls and turns each errno into a Windows
 * last error. The source is opened and checked before the target is touched, so a bad source
 * neither creates nor truncates anything. Once the target is open, a failure closes both
 * descriptors and removes it.
 */
#include "port/sys/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/win_errors.h"

namespace port {
namespace win {
namespace {

BOOL fail_with(int posix_errno) {
    SetLastError(static_cast<DWORD>(system_error_of(posix_errno)));
    return FALSE;
}

// Every byte of the source into the target: 0, or the errno.
int copy_bytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

}  // namespace

BOOL CopyFile(const char* existing, const char* new_name, BOOL fail_if_exists) {
    if (!existing || !new_name || !*existing || !*new_name) return fail_with(EINVAL);
    const std::string from_path = port::map_path(existing);
    const std::string to_path = port::map_path(new_name);
    int from = ::open(from_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return fail_with(errno);
    struct stat st;
    // A source that is not a regular file, a device or pipe included, is refused as EISDIR.
    const int e_stat = ::fstat(from, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EISDIR);
    if (e_stat != 0) {
        ::close(from);
        return fail_with(e_stat);
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
    int to = ::open(to_path.c_str(), flags, 0600);
    if (to < 0) {
        // Kept before close, which may change errno.
        const int e = errno;
        ::close(from);
        return fail_with(e);
    }
    int e = copy_bytes(from, to);
    ::close(from);
    // close can report a delayed write error; an earlier copy error takes precedence.
    if (::close(to) != 0 && e == 0) e = errno;
    if (e != 0) {
        ::unlink(to_path.c_str());
        return fail_with(e);
    }
    return TRUE;
}

}  // namespace win
}  // namespace port
