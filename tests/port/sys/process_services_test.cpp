/*
 * Checks process and machine services: named mutexes, network adapter addresses, the host's
 * address, memory size, temporary files and the MMX flag. Most tests replace the system's data
 * with fixtures, either a temporary root folder or an override set through a ..._for_test
 * function, and remove them at the end because they are process-wide. Mutex ownership is checked
 * from a forked child, since the name has to be exclusive between processes and not just within
 * one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/sys/adapter.h"
#include "port/sys/cpu.h"
#include "port/sys/host.h"
#include "port/sys/memory_status.h"
#include "port/sys/mutex.h"
#include "port/sys/temp_files.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// The last error a forked child sees asking for the mutex, as its exit code.
int child_asks_for(const char* name) {
    // The child leaves through _exit, so it runs none of the test program's exit handlers. Exit
    // codes hold 0 to 255: 183 fits, 255 means that no handle was given, and -1 that the child did
    // not exit normally.
    pid_t child = fork();
    if (child == 0) {
        HANDLE h = CreateMutex(nullptr, FALSE, name);
        _exit(h ? static_cast<int>(GetLastError()) : 255);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NamedMutex, SecondHolderGets183UntilTheFirstCloses) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    HANDLE first = CreateMutex(nullptr, FALSE, "rq7410");
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(child_asks_for("rq7410"), 183);
    EXPECT_EQ(child_asks_for("other name"), 0);

    // A second open in the same process gives a working handle and also reports that the name
    // exists. Closing it must not free the name, which the first handle still holds.
    HANDLE again = CreateMutex(nullptr, TRUE, "rq7410");
    ASSERT_TRUE(again);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_EQ(child_asks_for("rq7410"), 183);

    EXPECT_TRUE(CloseHandle(first));
    // The first child's exit and the close above leave no holder, so a new process gets the name
    // with error 0.
    EXPECT_EQ(child_asks_for("rq7410"), 0);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    port::set_root_folder("");
}

TEST(NamedMutex, NamesStayInsideTheRunFolder) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    struct {
        const char* name;
        const char* file;
    } cases[] = {{"rq7410", "rq7410.lock"},
                 {"../escape", "..%2Fescape.lock"},
                 {"Global\\one display", "Global%5Cone%20display.lock"},
                 {"a.b_c-d", "a.b_c-d.lock"}};
    for (const auto& c : cases) {
        EXPECT_EQ(port::mutex_lock_path(c.name), root.path() + "/run/" + c.file);
        HANDLE h = CreateMutex(nullptr, FALSE, c.name);
        ASSERT_TRUE(h) << c.name;
        struct stat st {};
        EXPECT_EQ(stat((root.path() + "/run/" + c.file).c_str(), &st), 0) << c.name;
        EXPECT_TRUE(CloseHandle(h));
    }
    // This is where run/../escape.lock would have landed had the slash survived.
    EXPECT_NE(access((root.path() + "/escape.lock").c_str(), F_OK), 0);
    // The cast gives both entries one type, without which the list's type could not be deduced.
    for (const char* bad : {"", static_cast<const char*>(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(CreateMutex(nullptr, FALSE, bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    port::set_root_folder("");
}

// Creates the parent folders first. The path must contain a slash and no single quote, as it is
// put between quotes for the shell. A failed ASSERT ends just this helper.
void write(const std::string& path, const std::string& text) {
    ASSERT_EQ(rq_run("mkdir -p '" + path.substr(0, path.rfind('/')) + "'"), 0);
    ASSERT_TRUE(rq_write_file(path, text));
}

TEST(AdapterStatus, InterfacesInIndexOrderWithoutLoopback) {
    rq_temp_dir net;
    // Listed out of order on purpose. Sorted by ifindex they are lo 1, eth0 2, loop1 3, dummy0 5,
    // tun0 7, wlan0 9. Type 772 marks loopback and is dropped whatever the name, which leaves eth0
    // as number 0, dummy0 1, tun0 2 and wlan0 3.
    struct {
        const char* name;
        const char* ifindex;
        const char* type;
        const char* address;
    } interfaces[] = {{"lo", "1\n", "772\n", "00:00:00:00:00:00\n"},
                      {"wlan0", "9\n", "1\n", "zz:1a:2b:3c:4d:5e\n"},
                      {"eth0", "2\n", "1\n", "00:1a:2b:3c:4d:5e\n"},
                      {"dummy0", "5\n", "1\n", "00:00:00:00:00:00\n"},
                      {"loop1", "3\n", "772\n", "00:00:00:00:00:00\n"},
                      {"tun0", "7\n", "65534\n", "\n"}};
    for (const auto& i : interfaces) {
        std::string folder = net.path() + "/" + i.name;
        write(folder + "/ifindex", i.ifindex);
        write(folder + "/type", i.type);
        write(folder + "/address", i.address);
    }
    port::set_net_class_folder_for_test(net.path().c_str());
    // Numbers 0 to 99 are accepted, so 99 is merely not found, while 100 and -1 are invalid
    // arguments.
    struct {
        int lana;
        int result;
        uint8_t mac[6];
    } cases[] = {{0, 0, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
                 {1, 0, {0, 0, 0, 0, 0, 0}},  // all zero is the caller's to judge
                 {2, ERROR_INVALID_DATA, {}},  // tun0: no address
                 {3, ERROR_INVALID_DATA, {}},  // wlan0: malformed
                 {4, ERROR_FILE_NOT_FOUND, {}},
                 {99, ERROR_FILE_NOT_FOUND, {}},
                 {100, ERROR_INVALID_PARAMETER, {}},
                 {-1, ERROR_INVALID_PARAMETER, {}}};
    for (const auto& c : cases) {
        // Filled with ones so that the all-zero address of dummy0 must really have been written.
        uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
        SetLastError(0);
        EXPECT_EQ(port::adapter_status(c.lana, mac), c.result) << c.lana;
        if (c.result == 0) {
            EXPECT_EQ(std::string(mac, mac + 6), std::string(c.mac, c.mac + 6)) << c.lana;
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result)) << c.lana;
        }
    }
    rq_temp_dir empty;
    port::set_net_class_folder_for_test(empty.path().c_str());
    uint8_t mac[6];
    EXPECT_EQ(port::adapter_status(0, mac), ERROR_FILE_NOT_FOUND);
    port::set_net_class_folder_for_test(nullptr);
}

// The fakes have fixed signatures with no room for test data, so each row passes its lists through
// these globals.
port::ipv4_list g_resolved, g_interfaces;
bool g_resolve_fails = false;
// Refuses any other host, so a success through the resolver also proves that the overridden host
// name was the one looked up.
int fake_resolve(const std::string& host, port::ipv4_list& out) {
    if (g_resolve_fails || host != "ws-07") return -1;
    out = g_resolved;
    return 0;
}
int fake_interfaces(port::ipv4_list& out) {
    out = g_interfaces;
    return 0;
}

TEST(HostAddress, FirstAddressOutsideLoopback) {
    port::set_host_name_for_test("ws-07");
    port::ipv4_sources fake{fake_resolve, fake_interfaces};
    port::set_ipv4_sources_for_test(&fake);
    // Addresses are written with the first byte on top: 0x0A010203 must come out as 10, 1, 2, 3.
    // The resolver's list is tried first, then the interfaces, and 127.x entries are passed over
    // in both.
    struct {
        port::ipv4_list resolved, interfaces;
        bool resolve_fails;
        int result;
        uint32_t expected;
    } cases[] = {
        {{0x7F000101, 0x0A010203}, {0xC0A80507}, false, 0, 0x0A010203},  // 127.0.1.1, 10.1.2.3
        {{0x7F000101}, {0x7F000001, 0xC0A80507}, false, 0, 0xC0A80507},  // to the interfaces
        {{}, {0xC0A80507}, true, 0, 0xC0A80507},                          // name does not resolve
        {{0x7F000101}, {0x7F000001}, false, -1, 0},                       // only loopback
    };
    for (const auto& c : cases) {
        g_resolved = c.resolved;
        g_interfaces = c.interfaces;
        g_resolve_fails = c.resolve_fails;
        uint8_t a[4] = {};
        ASSERT_EQ(port::get_first_ipv4_address(a), c.result);
        if (c.result == 0) {
            // The casts matter: a byte is promoted to int, and shifting one of 128 or more by 24
            // would not fit there.
            EXPECT_EQ((uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3], c.expected);
        }
    }
    // The override was given the address of a local, so it is cleared before that local goes away.
    port::set_ipv4_sources_for_test(nullptr);
    port::set_host_name_for_test(nullptr);
}

// dwLength must hold the structure's size before the call; left at 0 the call fails, as the end of
// the next test shows. The available amount must stay within the total under a group limit too.
uint64_t total_phys() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    EXPECT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    return status.ullTotalPhys;
}

TEST(MemoryStatus, MachineTotalOrTheSmallerGroupLimit) {
    std::string pages, page_size;
    ASSERT_EQ(rq_run("getconf _PHYS_PAGES", &pages), 0);
    ASSERT_EQ(rq_run("getconf PAGE_SIZE", &page_size), 0);
    uint64_t machine = std::strtoull(pages.c_str(), nullptr, 10) * std::strtoull(page_size.c_str(), nullptr, 10);

    rq_temp_dir fixture;
    // The first path stands in for the process's group file, the second for the mounted group
    // tree. The group /station/display then has its limit in fs/station/display/memory.max and its
    // parent's one folder up.
    std::string groups = fixture.path() + "/cgroup", root = fixture.path() + "/fs";
    write(groups, "0::/station/display\n");
    port::set_cgroup_paths_for_test(groups.c_str(), root.c_str());
    EXPECT_EQ(total_phys(), machine);  // no memory.max anywhere
    write(root + "/station/display/memory.max", "max\n");
    EXPECT_EQ(total_phys(), machine);
    write(root + "/station/memory.max", "1048576\n");  // a parent's limit holds too
    EXPECT_EQ(total_phys(), 1048576u);
    // Now both levels have a limit, 524288 below 1048576, and the smaller one counts.
    write(root + "/station/display/memory.max", "524288\n");
    EXPECT_EQ(total_phys(), 524288u);
    // A limit above the machine's memory must not raise the total. The parent goes back to "max",
    // or its 1048576 would still win.
    write(root + "/station/display/memory.max", std::to_string(machine * 4) + "\n");
    write(root + "/station/memory.max", "max\n");
    EXPECT_EQ(total_phys(), machine);
    port::set_cgroup_paths_for_test(nullptr, nullptr);

    MEMORYSTATUSEX unset{};
    SetLastError(0);
    EXPECT_FALSE(GlobalMemoryStatusEx(&unset));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TempNames, PrivateFilesInTheMappedFolderElseUnderTheRoot) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    ASSERT_EQ(rq_run("mkdir -p " + root.path() + "/c/zelto/logs"), 0);
    // The first two rows name the folder created above, with and without a drive. A folder that
    // does not exist, or none at all, falls back to tmp under the root.
    struct {
        const char* dir;
        std::string folder;
    } cases[] = {{"\\zelto\\logs", root.path() + "/c/zelto/logs"},
                 {"C:\\zelto\\logs", root.path() + "/c/zelto/logs"},
                 {"\\missing\\folder", root.path() + "/tmp"},
                 {nullptr, root.path() + "/tmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir ? c.dir : "null");
        // The returned string belongs to the caller and is released with free. The file already
        // exists when the call returns, so the name is taken before anyone else can use it.
        char* one = _tempnam(c.dir, "tmpds");
        char* two = _tempnam(c.dir, "tmpds");
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        EXPECT_STRNE(one, two);
        for (const char* f : {one, two}) {
            // Six characters follow the folder: the slash and "tmpds".
            EXPECT_EQ(std::string(f).substr(0, c.folder.size() + 6), c.folder + "/tmpds");
            struct stat st {};
            ASSERT_EQ(stat(f, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            unlink(f);
        }
        std::free(one);
        std::free(two);
    }
    struct stat st {};
    // The test did not create this folder; the fallback did, and it must be open to its owner
    // alone.
    ASSERT_EQ(stat((root.path() + "/tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    port::set_root_folder("");
}

TEST(Cpu, MmxAsTheKernelReportsIt) {
#if defined(__x86_64__) || defined(__i386__)
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    bool listed = false;
    // The spaces around the word keep mmxext from counting as mmx, and the one added at the end
    // lets a last flag match.
    while (std::getline(info, line))
        if (line.compare(0, 5, "flags") == 0) listed = listed || (line + " ").find(" mmx ") != std::string::npos;
    EXPECT_EQ(port::cpu_has_mmx(), listed);
#else
    EXPECT_FALSE(port::cpu_has_mmx());
#endif
}

}  // namespace
