// The AVI export's rules: safe file names, the path checks (refused
// characters anywhere, the drive, ".." parts), folders made prefix by
// prefix below the root, the frame rate from the header and the frame's
// shape from a zoomed cell or the image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "port/core/paths.h"
#include "reports/export/avi_export_dialog.h"
#include "tests/support/log_capture.h"

namespace {

TEST(avi_export_rules, names_and_paths) {
    EXPECT_EQ(make_file_name_safe("A B\"c*d/e:f<g>h?i^j|k\\l"), "A_B_c_d_e_f_g_h_i_j_k\\l");
    struct row {
        const char* typed;
        int refusal;
        const char* path;
    } rows[] = {
        {"D:/clips/a/b.avi", 0, "D:/clips/a/b.avi"},
        {"c:\\x\\film", 0, "c:\\x\\film.avi"},
        {"c:\\x\\film.AVI", 0, "c:\\x\\film.AVI"},
        {"c:\\x#y\\film", 6033, ""},
        {"c:\\x\\fi;lm", 6033, ""},
        {"c:\\x\\f,m", 6033, ""},
        {"film", 6034, ""},
        {"\\\\host\\x\\film", 6034, ""},
        {"xc:\\film", 6034, ""},
        {"c:\\x\\..\\..\\film", 6034, ""},
        {"1:\\x\\film", 6034, ""},
    };
    for (const row& r : rows) {
        std::string path;
        EXPECT_EQ(avi_export_check_path(r.typed, path), r.refusal) << r.typed;
        if (r.refusal == 0) EXPECT_EQ(path, r.path) << r.typed;
    }
}

TEST(avi_export_rules, folders_are_made_prefix_by_prefix_below_the_root) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    std::vector<std::string> made;
    avi_export_make_folders("D:/clips/a/b.avi", &made);
    EXPECT_EQ(made, (std::vector<std::string>{"D:/", "D:/clips/", "D:/clips/a/"}));
    struct stat st {};
    EXPECT_EQ(::stat((root.path() + "/d/clips/a").c_str(), &st), 0);
    EXPECT_NE(::stat((root.path() + "/d/clips/a/b.avi").c_str(), &st), 0);
    made.clear();
    avi_export_make_folders("D:\\clips\\c.avi", &made);
    EXPECT_TRUE(made.empty());
    port::set_root_folder("");
}

TEST(avi_export_rules, frame_rates_and_shapes) {
    struct rate_row {
        const char* cine;
        const char* recommended;
        const char* frame_time;
        float fps;
    } rates[] = {{"15", "10", "40", 15.0f}, {"", "10", "40", 10.0f}, {"", "", "40", 25.0f}, {"", "", "0", 0.0f},
                 {"", "", "", 7.0f}};
    for (const rate_row& r : rates) {
        dicom_data_class header(2, 2);
        if (*r.cine) header.set_string(DICOM_tag_cine_rate, r.cine, DICOM_VR_IS);
        if (*r.recommended) header.set_string(DICOM_tag_recommended_display_frame_rate, r.recommended, DICOM_VR_IS);
        if (*r.frame_time) header.set_string(DICOM_tag_frame_time, r.frame_time, DICOM_VR_DS);
        EXPECT_FLOAT_EQ(avi_export_frame_rate(&header), r.fps) << r.cine << "/" << r.recommended << "/" << r.frame_time;
    }
    EXPECT_FLOAT_EQ(avi_export_frame_rate(nullptr), 7.0f);
    int32_t w = 0, h = 0;
    float m = 0.0f;
    // A zoomed cell twice as wide as high at 512: 512 x 256, the level x 512 / cell width.
    avi_export_frame_shape(512, 2.0f, 400, 200, 64, 48, w, h, m);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    EXPECT_FLOAT_EQ(m, 2.0f * 512 / 400);
    // An unzoomed 512 x 1024 image: 256 x 512, no magnification.
    avi_export_frame_shape(512, 0.0f, 400, 200, 512, 1024, w, h, m);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(m, 0.0f);
    // The e2e series' 64 x 48 at 256: 256 x 192.
    avi_export_frame_shape(256, 0.0f, 319, 440, 64, 48, w, h, m);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 192);
}

}  // namespace
