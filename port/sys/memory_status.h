// The machine's memory as the station sizes its image cache from it.
#pragma once
#include "port/core/win_types.h"

namespace port {
namespace win {

struct MEMORYSTATUSEX {
    DWORD dwLength;  // the caller sets sizeof(MEMORYSTATUSEX)
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};

// Physical memory is the smaller of the machine's and the memory.max of the
// process's control group and its parents, so what the station sizes from it
// fits where it runs. FALSE with ERROR_INVALID_PARAMETER when dwLength is wrong.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

}  // namespace win

// Test seam: the file naming the process's control group (instead of
// /proc/self/cgroup) and the folder the groups are found in (instead of
// /sys/fs/cgroup); nullptr restores both.
void set_cgroup_paths_for_test(const char* cgroup_file, const char* cgroup_root);

}  // namespace port
