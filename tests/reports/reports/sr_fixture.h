// A database test of report storage: the schema freshly loaded, the root
// folder a temporary one, and helpers for objects and their files.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "port/core/paths.h"
#include "reports/reports/sr_report_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

class sr_db_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
    }
    void TearDown() override {
        port::set_root_folder("");
        set_sr_database_type_source(nullptr);
        rq_schema_db_test::TearDown();
    }

    static void set_content(sr_object_class* o, const std::string& bytes) {
        ASSERT_EQ(o->content->resize(static_cast<int64_t>(bytes.size())), 0);
        if (!bytes.empty()) std::memcpy(o->content->data(), bytes.data(), bytes.size());
    }
    static std::string content_of(const sr_object_class* o) {
        return std::string(reinterpret_cast<const char*>(o->content->data()), static_cast<size_t>(o->content->size()));
    }
    // A file of the station's local cache "c:\sr\cache\".
    std::string cached(const std::string& name) const { return root_.path() + "/c/sr/cache/" + name; }
    static bool exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
    static unsigned mode_of(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // A picture under the root folder, named as the report window names it.
    std::string make_picture(const std::string& name, const std::string& bytes) {
        rq_run("mkdir -p '" + root_.path() + "/c/images'");
        rq_write_file(root_.path() + "/c/images/" + name, bytes);
        return "file:///c:/images/" + name;
    }
    std::string rows(const std::string& sql) { return outside_query(sql); }

    rq_temp_dir root_;
};
