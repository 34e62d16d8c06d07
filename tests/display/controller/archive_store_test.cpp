// The station's own store of a folder of DICOM files: what links planted in
// the folder may bring in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "display/controller/display_archive_store.h"
#include "port/core/paths.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/require_tool.h"

namespace {

class ArchiveStoreTest : public rq_archive_db_test {
protected:
    void SetUp() override {
        rq_archive_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
    }
    void TearDown() override {
        port::set_root_folder("");
        rq_archive_db_test::TearDown();
    }
    // A small image of a patient of its own.
    static void make_file(const std::string& path, const std::string& patient, int n) {
        const std::string dump = path + ".dump", uid = "1.2.826.0.1.3680043.9.7410." + std::to_string(n);
        std::ofstream(dump) << "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" << uid << ".3]\n"
                            << "(0008,0060) CS [CT]\n(0010,0010) PN [" << patient << "]\n(0010,0020) LO [" << patient
                            << "]\n(0020,000d) UI [" << uid << ".1]\n(0020,000e) UI [" << uid << ".2]\n";
        EXPECT_EQ(rq_run("dump2dcm -q '" + dump + "' '" + path + "'"), 0);
        std::remove(dump.c_str());
    }

    rq_temp_dir root_;
};

// Only what lies in the folder named is stored: a link leading out of it
// (to another patient's file or folder) or nowhere is passed over with a
// line, a link that stays inside it is followed, and the rest is stored.
TEST_P(ArchiveStoreTest, links_that_lead_out_of_the_folder_stored_are_passed_over) {
    RQ_REQUIRE_COMMANDS("dump2dcm");
    rq_temp_dir source, outside;
    const std::string s = source.path();
    ASSERT_EQ(::mkdir((s + "/sub").c_str(), 0700), 0);
    make_file(s + "/a.dcm", "OURS", 1);
    make_file(s + "/sub/b.dcm", "OURS", 2);
    make_file(outside.file("secret.dcm"), "ANOTHER", 3);
    const struct {
        std::string link, target;
        const char* line;
    } links[] = {
        {s + "/link.dcm", outside.file("secret.dcm"), " not stored: a link that leads out of the folder stored"},
        {s + "/sub/up.dcm", outside.file("secret.dcm"), " not stored: a link that leads out of the folder stored"},
        {s + "/folder", outside.path(), " not stored: a link that leads out of the folder stored"},
        {s + "/dangling.dcm", outside.file("none.dcm"), " not stored: a symbolic link to nothing"},
        {s + "/again.dcm", s + "/a.dcm", nullptr},  // stays in its folder: the same image, known already
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), l.link.c_str()), 0) << l.link;
    rq_log_capture log(3);
    display_archive_store store(&db_);
    display_store_result result;
    store.store_path(s.c_str(), result);
    EXPECT_EQ(result.stored, 2);
    for (const auto& l : links)
        if (l.line) EXPECT_TRUE(rq_logged(log, 'E', "display_archive_store::store_path: " + l.link + l.line)) << l.link;
    EXPECT_EQ(outside_query("select count(*) from patient where patient_id = 'ANOTHER'"), "0\n");
    EXPECT_EQ(outside_query("select count(*) from dare_object where sop_instance_uid like '1.2.826.0.1.3680043.9.7410.%'"),
              "2\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, ArchiveStoreTest, ::testing::Values("sqlite", "pg"));

}  // namespace
