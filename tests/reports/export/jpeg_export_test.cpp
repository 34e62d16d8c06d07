// The JPEG export's paths: the extension, the drive check, the ".." parts
// refused, the numbered files of several images, the safe name parts of
// the default path, the proposal the check takes, and the folders made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "port/core/paths.h"
#include "reports/export/avi_export_dialog.h"
#include "reports/export/jpeg_export_dialog.h"
#include "tests/support/log_capture.h"

namespace {

TEST(jpeg_export_paths, extension_drive_and_parent_parts) {
    struct row {
        const char* typed;
        const char* written;  // empty: refused
    } rows[] = {
        {"c:\\x\\a", "c:\\x\\a.jpg"},
        {"C:/x/a.JPG", "C:/x/a.JPG"},
        {"D:\\clips\\b.jpg", "D:\\clips\\b.jpg"},
        {"a", ""},
        {"a.jpg", ""},
        {"\\\\host\\x", ""},
        {"x\\c:a", ""},
        {"c:a.jpg", ""},
        {"c:\\x\\..\\..\\a", ""},
        {"c:\\..\\a", ""},
        {"c:\\x..\\a", "c:\\x..\\a.jpg"},
        {"!:\\x\\a", ""},
        {"1:/x/a", ""},
    };
    for (const row& r : rows) EXPECT_EQ(jpeg_export_path(r.typed), r.written) << r.typed;
    EXPECT_EQ(jpeg_export_numbered_path("c:\\x\\a.jpg", 3), "c:\\x\\a_3.jpg");
    EXPECT_EQ(jpeg_export_numbered_path("c:\\x\\a.JPG", 10), "c:\\x\\a_10.jpg");
    EXPECT_EQ(jpeg_export_name_part("E2E^ONE"), "E2E_ONE");
    EXPECT_EQ(jpeg_export_name_part("..\\..\\etc/pw"), "______etc_pw");
    EXPECT_EQ(jpeg_export_name_part("ACC-7_1"), "ACC-7_1");
    EXPECT_EQ(jpeg_export_name_part(nullptr), "");
}

// The proposed path is one the export takes as it stands, with or without
// the patient's and the study's folders.
TEST(jpeg_export_paths, the_proposal_is_taken_as_it_stands) {
    const std::string proposals[] = {
        jpeg_export_default_path("V6_CR_V6P3", "V6A3_20261201", 1070),
        jpeg_export_default_path(jpeg_export_name_part("..\\x"), "", 7),
        jpeg_export_default_path("", "", 12),
    };
    for (const std::string& p : proposals) EXPECT_EQ(jpeg_export_path(p), p) << p;
    EXPECT_EQ(proposals[0], "C:\\zelto\\jpeg\\V6_CR_V6P3\\V6A3_20261201\\1070.jpg");
}

// The folders of a path are made below the root; one that cannot be made
// (a file stands there) is named with the reason.
TEST(jpeg_export_paths, missing_folders_are_made_or_named) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    std::string why;
    EXPECT_EQ(avi_export_make_folders("C:\\zelto\\jpeg\\P_1\\A_2\\1070.jpg", nullptr, &why), 0) << why;
    struct stat st {};
    EXPECT_EQ(::stat((root.path() + "/c/zelto/jpeg/P_1/A_2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(rq_write_file(root.path() + "/c/zelto/jpeg/P_1/file", "x"));
    EXPECT_EQ(avi_export_make_folders("C:\\zelto\\jpeg\\P_1\\file\\a.jpg", nullptr, &why), -1);
    EXPECT_NE(why.find("C:\\zelto\\jpeg\\P_1\\file\\"), std::string::npos) << why;
    EXPECT_NE(why.find(std::strerror(ENOTDIR)), std::string::npos) << why;
    port::set_root_folder("");
}

}  // namespace
