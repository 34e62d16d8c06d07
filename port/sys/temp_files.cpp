/*
 * Creates an empty, uniquely named file and hands its path to the caller. The wanted folder is
 * used if it exists after mapping; otherwise <root>/tmp is made and used. mkstemp picks the name
 * and creates the file in one step, so two callers cannot be given the same path.
 */
#include "port/sys/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "port/core/win_errors.h"

namespace port {
namespace win {

char* _tempnam(const char* dir, const char* prefix) {
    static const char name[] = "port::_tempnam";
    std::string folder = dir && *dir ? port::map_path(dir) : std::string();
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::string root = port::root_folder();
        folder = root + "/tmp";
        // An empty folder string marks failure. The second mkdir is then skipped, so errno still
        // tells why the first one failed.
        if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) folder.clear();
        if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) folder.clear();
        if (folder.empty()) {
            int e = errno;
            log_line(log_level::error, name, "cannot make %s/tmp: %s", root.c_str(), std::strerror(e));
            SetLastError(static_cast<DWORD>(port::system_error_of(e)));
            return nullptr;
        }
    }
    std::string pattern = folder + "/";
    // The prefix is a file name part: it may not lead out of the folder.
    for (const char* p = prefix; p && *p; ++p) pattern += (*p == '/' || *p == '\\') ? '_' : *p;
    pattern += "XXXXXX";
    // mkstemp writes the chosen letters over the six X in place, so it needs a writable,
    // terminated buffer of its own.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = ::mkstemp(path.data());  // mode 0600
    if (fd < 0) {
        int e = errno;
        log_line(log_level::error, name, "cannot make a file %s: %s", pattern.c_str(), std::strerror(e));
        SetLastError(static_cast<DWORD>(port::system_error_of(e)));
        return nullptr;
    }
    ::close(fd);
    // The caller releases the path with free, hence strdup. If the copy fails, the file is removed
    // again, as nobody would learn its name.
    char* out = ::strdup(path.data());
    if (!out) {
        log_line(log_level::error, name, "out of memory");
        ::unlink(path.data());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return out;
}

}  // namespace win
}  // namespace port
