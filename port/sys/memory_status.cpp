/*
 * Fills the Windows memory structure from sysconf page counts, lowered to the control group's
 * limit when that is smaller than the machine. The group's path comes from the process's cgroup
 * file, and the limit from the memory.max files along that path. Both locations can be replaced by
 * tests and are copied under a lock before use. The page file figures repeat the physical ones.
 */
#include "port/sys/memory_status.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace {

std::mutex g_paths_lock;
std::string g_cgroup_file = "/proc/self/cgroup";
std::string g_cgroup_root = "/sys/fs/cgroup";

// The smallest memory.max from the group up to the root; 0 when none is set.
uint64_t cgroup_limit() {
    std::string file, root;
    {
        std::lock_guard<std::mutex> hold(g_paths_lock);
        file = g_cgroup_file;
        root = g_cgroup_root;
    }
    std::ifstream f(file);
    std::string line, group;
    // The "0::" line names the version 2 group; lines of version 1 hierarchies start with other
    // numbers and are passed over.
    while (std::getline(f, line))
        if (line.compare(0, 3, "0::") == 0) group = line.substr(3);
    // A path with "/.." lies outside the visible hierarchy and cannot be followed below the root
    // folder.
    if (group.empty() || group[0] != '/' || group.find("/..") != std::string::npos) return 0;
    uint64_t limit = 0;
    // For "/a/b" this reads the files of /a/b, /a and /, since a parent's limit binds its children
    // too. Limits of 4 GiB in /a/b and 2 GiB in /a give 2 GiB. A missing file or "max" sets no
    // limit at that level.
    for (;;) {
        std::ifstream m(root + group + "/memory.max");
        std::string text;
        if (m && std::getline(m, text) && !text.empty() && text != "max") {
            char* end = nullptr;
            unsigned long long v = std::strtoull(text.c_str(), &end, 10);
            if (end != text.c_str() && *end == '\0' && v > 0 && (limit == 0 || v < limit)) limit = v;
        }
        if (group == "/" || group.empty()) break;
        size_t slash = group.rfind('/');
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    return limit;
}

}  // namespace

namespace win {

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    static const char name[] = "port::GlobalMemoryStatusEx";
    // The caller must set dwLength before the call.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        log_line(log_level::error, name, "the structure's length is not set");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long pages = sysconf(_SC_PHYS_PAGES), free_pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) {
        log_line(log_level::error, name, "the machine's memory size is not known");
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    uint64_t total = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
    uint64_t avail = free_pages > 0 ? static_cast<uint64_t>(free_pages) * static_cast<uint64_t>(page) : 0;
    uint64_t limit = cgroup_limit();
    if (limit && limit < total) total = limit;
    // The free pages are the whole machine's and may exceed the group's limit; unclamped, the
    // unsigned subtraction below would wrap.
    if (avail > total) avail = total;
    // Percent in use, rounded down: 8 GiB in total with 2 GiB available gives 75.
    status->dwMemoryLoad = static_cast<DWORD>(total ? (total - avail) * 100 / total : 0);
    status->ullTotalPhys = total;
    status->ullAvailPhys = avail;
    status->ullTotalPageFile = total;
    status->ullAvailPageFile = avail;
    // A 64-bit process's user address space (47 bits).
    status->ullTotalVirtual = 1ULL << 47;
    status->ullAvailVirtual = 1ULL << 47;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

}  // namespace win

void set_cgroup_paths_for_test(const char* cgroup_file, const char* cgroup_root) {
    std::lock_guard<std::mutex> hold(g_paths_lock);
    g_cgroup_file = cgroup_file ? cgroup_file : "/proc/self/cgroup";
    g_cgroup_root = cgroup_root ? cgroup_root : "/sys/fs/cgroup";
}

}  // namespace port
