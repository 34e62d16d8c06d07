// The event extension library of the tests (built from module/) copied into
// the extensions folder of a temporary root folder, the record file of its
// calls, and a database test that has it loaded and can add table rows.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/dare_dll_extension.h"
#include "platform/qeb_cache.h"
#include "port/core/paths.h"
#include "port/sys/modules.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"
#include "tests/support/state_guard.h"

inline const char LIBRARY_FILE[] = "libarchive_test_extension.so";
inline const char DLL_NAME[] = "ARCHIVE_TEST_EXTENSION.dll";

inline std::string program_folder() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// A root folder with the test library in its extensions folder, and the
// library's record file.
class extension_env {
public:
    extension_env() : guard_({"RQ_EXT_RECORD", "RQ_EXT_RESULT"}) {
        port::set_root_folder(root_.path());
        folder_ = root_.path() + "/extensions";
        mkdir(folder_.c_str(), 0755);
        chmod(folder_.c_str(), 0755);
        library_ = folder_ + "/" + LIBRARY_FILE;
        rq_run("cp '" + program_folder() + "/" + LIBRARY_FILE + "' '" + library_ + "'");
        chmod(library_.c_str(), 0644);
        record_ = root_.file("record.txt");
        setenv("RQ_EXT_RECORD", record_.c_str(), 1);
        unsetenv("RQ_EXT_RESULT");
    }
    ~extension_env() { port::set_root_folder(""); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = rq_read_file(record_), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            out.push_back(line);
            line.clear();
        }
        return out;
    }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (auto& l : lines()) n += l == line;
        return n;
    }
    void hold(const std::string& uid) { rq_write_file(record_ + ".hold." + uid, ""); }
    void release(const std::string& uid) { unlink((record_ + ".hold." + uid).c_str()); }
    // Whether this copy of the library is mapped into the process.
    bool loaded() const { return rq_read_file("/proc/self/maps").find(library_) != std::string::npos; }

    static dare_dll_extension_record_class record(const char* function, int ignore = 1, int unload = 0) {
        dare_dll_extension_record_class r;
        r.dll_name = DLL_NAME;
        r.function_name = function;
        r.is_enabled = 1;
        r.ignore_return_code = ignore;
        r.unload_after_execute = unload;
        return r;
    }

    rq_state_guard guard_;
    rq_temp_dir root_;
    std::string folder_, library_, record_;
};

class rq_extension_db_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        // Loaded before the database driver, and kept: a library loaded
        // after the driver's libraries with thread-local data came and went
        // makes the leak checker's thread scan fail at exit.
        env_.reset(new extension_env);
        port::win::LoadLibrary((env_->folder_ + "/" + DLL_NAME).c_str());
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qeb_clear_domain_local_cache();
    }
    void TearDown() override {
        env_.reset();
        rq_schema_db_test::TearDown();
    }
    // One row of dare_dll_extension, seen at once.
    void add(const char* event_type, const char* dll, const char* function, const char* enabled,
             const char* ignore) {
        ASSERT_EQ(run_sql(std::string("insert into dare_dll_extension (event_type, dll_name, function_name, "
                                      "is_enabled, ignore_return_code, unload_after_execute, usage_comments) "
                                      "values ('") +
                          event_type + "', '" + dll + "', '" + function + "', '" + enabled + "', '" + ignore +
                          "', 'F', 'test')"),
                  0);
        qeb_clear_domain_local_cache();
    }
    std::unique_ptr<extension_env> env_;
};
