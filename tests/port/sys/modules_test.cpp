/*
 * Checks the Windows-style module calls on shared libraries loaded at run time, a library linked
 * at build time, the program itself and a built-in USER32. Windows names are mapped to library
 * files, and loads are counted per module, so a handle dies with the free that matches its last
 * load. Many checks set the last error to 0 first, so the code read afterwards must come from the
 * call under test. Tests that need a drive C: point the process-wide root at a temporary folder
 * and reset it at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/sys/modules.h"
#include "port/sys/mutex.h"
#include "tests/support/log_capture.h"

// C linkage keeps the names unmangled, so the same function can be called directly and looked up
// by its string.
extern "C" int port_test_linked_value();
extern "C" uint32_t port_test_linked_own_handle();

namespace {

using namespace port::win;

// The returned length does not count the terminator, so it gives the string exactly. Cutting at
// the last slash leaves the folder where the test module is expected, beside the program.
std::string program_folder() {
    char path[PATH_MAX];
    DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('/'));
}

// The cast is unchecked: F must match the export's real signature. A name that is not found comes
// back as null.
template <class F>
F export_of(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

TEST(Modules, LoadByWindowsNamesCallTheExportAndFree) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    ASSERT_EQ(rq_run("mkdir -p " + root.path() + "/c/Station && cp " + program_folder() +
                     "/libport_test_module.so " + root.path() + "/c/Station/"),
              0);
    // Case, the .dll ending, and a full or drive-less path must lead to the same library. For
    // example, Port_Test_Module.dll is lowered, loses .dll and becomes libport_test_module.so.
    const char* names[] = {"port_test_module", "port_test_module.dll", "PORT_TEST_MODULE.DLL",
                           "C:\\Station\\Port_Test_Module.dll", "\\Station\\port_test_module"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibrary(name);
        ASSERT_TRUE(module);
        auto answer = export_of<int (*)()>(module, "port_test_module_answer");
        ASSERT_NE(answer, nullptr);
        // Cleared so that the 7 read next must be the one that the module's own code set.
        SetLastError(0);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(GetLastError(), 7u);  // one last error, shared with the module
        // The module's start-up code found the handle it was loaded as.
        EXPECT_EQ(export_of<uint32_t (*)()>(module, "port_test_module_own_handle")(), module.id());
        char path[PATH_MAX];
        DWORD n = GetModuleFileName(module, path, sizeof path);
        EXPECT_EQ(std::string(path, n).substr(std::string(path, n).rfind('/') + 1), "libport_test_module.so");

        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, "no_such_export"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

        // This frees the round's single load, so the handle must be dead at once: lookups and a
        // second free both fail. The next name then starts from an unloaded module.
        ASSERT_TRUE(FreeLibrary(module));
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, "port_test_module_answer"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(FreeLibrary(module));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    port::set_root_folder("");
}

TEST(Modules, LoadsAreCountedAndLoadedModulesFoundByName) {
    HMODULE first = LoadLibrary("port_test_module");
    HMODULE second = LoadLibrary("port_test_module.dll");
    ASSERT_TRUE(first);
    EXPECT_EQ(second, first);
    // Finding a module by name adds no load, so the two frees below are enough to unload it.
    EXPECT_EQ(GetModuleHandle("PORT_TEST_MODULE"), first);
    ASSERT_TRUE(FreeLibrary(first));
    // One of two loads is still open, so the export must still resolve.
    EXPECT_NE(GetProcAddress(first, "port_test_module_answer"), nullptr);
    ASSERT_TRUE(FreeLibrary(second));
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandle("port_test_module"));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, PlatformAndSystemNamesAreNotFound) {
    rq_log_capture cap;
    // "c" and "stdc++" would turn into libc.so and libstdc++.so under the usual mapping, yet the
    // platform's own libraries must not be handed out. The ".." row tries to step out of the
    // folder. Missing names are a different error from unknown ones.
    struct {
        const char* name;
        DWORD error;
    } cases[] = {{"rasapi32", ERROR_MOD_NOT_FOUND},       {"qvyid32.dll", ERROR_MOD_NOT_FOUND},
                 {"netapi32", ERROR_MOD_NOT_FOUND},       {"c", ERROR_MOD_NOT_FOUND},
                 {"stdc++", ERROR_MOD_NOT_FOUND},         {"..\\port_test_module", ERROR_MOD_NOT_FOUND},
                 {"", ERROR_INVALID_PARAMETER},           {nullptr, ERROR_INVALID_PARAMETER}};
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(LoadLibrary(c.name)) << (c.name ? c.name : "null");
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "null");
    }
    EXPECT_TRUE(cap.contains("port::LoadLibrary: module \"rasapi32\" not found"));

    // A file by the right name that is no library.
    rq_temp_dir root;
    port::set_root_folder(root.path());
    ASSERT_EQ(rq_run("mkdir -p " + root.path() + "/c/x && echo junk > " + root.path() + "/c/x/libjunk.so"), 0);
    SetLastError(0);
    EXPECT_FALSE(LoadLibrary("C:\\x\\junk.dll"));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The error code is the same as for a missing file; the error-level log line with the full
    // path is what tells the two apart.
    EXPECT_TRUE(rq_logged(cap, 'E', "port::LoadLibrary: cannot load \"" + root.path() + "/c/x/libjunk.so\""));
    port::set_root_folder("");
}

TEST(Modules, ThreadsLoadCallAndFreeTogether) {
    std::vector<std::thread> threads;
    // Collects failures from the four threads and is judged once after they have joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 50; ++i) {
                HMODULE module = LoadLibrary("port_test_module");
                auto answer = export_of<int (*)()>(module, "port_test_module_answer");
                // The order matters: answer() runs first and sets this thread's last error to 7,
                // and nothing comes between that and the check.
                if (!answer || answer() != 42 || GetLastError() != 7) ++wrong;
                if (!FreeLibrary(module)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // All 200 loads were matched by frees, so a count upset by racing threads would show here as a
    // module still loaded.
    EXPECT_FALSE(GetModuleHandle("port_test_module"));
}

TEST(Modules, TheProgramAndLibrariesLinkedAtBuildTime) {
    HMODULE program = GetModuleHandle(nullptr);
    ASSERT_TRUE(program);
    // A module can be found from any address inside it; this function is part of the program.
    EXPECT_EQ(module_of(reinterpret_cast<const void*>(&program_folder)), program);
    char path[PATH_MAX];
    DWORD n = GetModuleFileName(program, path, sizeof path);
    char expected[PATH_MAX];
    // realpath resolves the link, so the module path must be the real file's path too.
    ASSERT_NE(realpath("/proc/self/exe", expected), nullptr);
    EXPECT_EQ(std::string(path, n), expected);
    EXPECT_NE(GetProcAddress(nullptr, "main"), nullptr);

    HMODULE linked = GetModuleHandle("port_test_linked.dll");
    ASSERT_TRUE(linked);
    EXPECT_EQ(module_of(reinterpret_cast<const void*>(&port_test_linked_value)), linked);
    EXPECT_EQ(port_test_linked_own_handle(), linked.id());  // found before main ran
    EXPECT_EQ(export_of<int (*)()>(linked, "port_test_linked_value")(), 9);
    // Loading it by name counts, but never unloads what the program links.
    EXPECT_EQ(LoadLibrary("port_test_linked"), linked);
    EXPECT_TRUE(FreeLibrary(linked));
    // One load but two frees: for a linked library the surplus free succeeds as well, unlike for a
    // module loaded at run time.
    EXPECT_TRUE(FreeLibrary(linked));
    EXPECT_NE(GetProcAddress(linked, "port_test_linked_value"), nullptr);

    // Cut to the buffer, terminated, and reported.
    char small[8];
    SetLastError(0);
    // Eight bytes hold seven characters and the terminator. The return value is then the buffer
    // size and not a string length, so callers have to compare the two to notice a cut.
    EXPECT_EQ(GetModuleFileName(program, small, sizeof small), 8u);
    EXPECT_EQ(std::string(small), std::string(expected).substr(0, 7));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

int fake_monitor_count() { return 2; }

TEST(Modules, BuiltInModuleExportsAndTheFailingLookupSeam) {
    // Found without any earlier load, since the module is built in and has no file behind it.
    HMODULE user = GetModuleHandle("USER32");
    ASSERT_TRUE(user);
    EXPECT_EQ(GetModuleHandle("user32.dll"), user);
    EXPECT_EQ(LoadLibrary("User32"), user);
    EXPECT_TRUE(FreeLibrary(user));
    port::register_builtin_export("USER32", "MonitorCountForTest", reinterpret_cast<FARPROC>(&fake_monitor_count));
    ASSERT_NE(GetProcAddress(user, "MonitorCountForTest"), nullptr);
    EXPECT_EQ(export_of<int (*)()>(user, "MonitorCountForTest")(), 2);

    // Makes a registered export look missing. Passing null as the name lifts this, and the export
    // is found again without being registered anew.
    port::fail_builtin_lookup_for_test("USER32", "MonitorCountForTest");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(user, "MonitorCountForTest"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    port::fail_builtin_lookup_for_test("USER32", nullptr);
    EXPECT_NE(GetProcAddress(user, "MonitorCountForTest"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(user, "GetSystemMetrics"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST(Modules, OtherKindsOfHandleAreRefused) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    HANDLE mutex = CreateMutex(nullptr, FALSE, "modules-test");
    ASSERT_TRUE(mutex);
    // Both handle types wrap a 32-bit id, so a mutex's id can be dressed as a module. The calls
    // must tell the kinds apart by the id alone.
    HMODULE as_module(static_cast<uint32_t>(mutex));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(as_module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(as_module, "main"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // and a module is no kernel handle
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(HANDLE(GetModuleHandle(nullptr).id())));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Still closes, so the refused FreeLibrary did not release the mutex.
    EXPECT_TRUE(CloseHandle(mutex));
    port::set_root_folder("");
}

}  // namespace
