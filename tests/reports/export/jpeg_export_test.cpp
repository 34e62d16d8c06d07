// The JPEG export's paths: the extension, the drive check, the ".." parts
// refused, the numbered files of several images and the safe name parts of
// the default path.
#include <gtest/gtest.h>

#include <string>

#include "reports/export/jpeg_export_dialog.h"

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

}  // namespace
