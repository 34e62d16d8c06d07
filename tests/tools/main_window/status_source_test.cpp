// The status bar's reads of the program's controller, over real widgets on
// four screens: pane 7's series description with the MR and XA texts made
// from the series' first header (dump2dcm and dcmodify write them), and
// pane 4's calibration source as the calibration store and the image plane
// give it.
#include "tests/display/controller/screens_fixture.h"
// After the fixture's window headers (ODBC's headers define BOOL).
#include "markup/captions/caption_caliper.h"
#include "shell/seam/user_profile.h"
#include "study/calibrate_image_scale.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tools/main_window/status_bar.h"

namespace controller_test {
namespace {

// The DICOM storage classes for X-ray angiography and MR images. make_file writes the one it is
// given into (0008,0016) of the generated file.
const char k_xa[] = "1.2.840.10008.5.1.4.1.1.12.1";
const char k_mr[] = "1.2.840.10008.5.1.4.1.1.4";

// SetUp puts the controller, a fresh user profile and an emptied calibration store where the
// status source can reach them, and TearDown takes them away again before the base fixture goes. A
// test prepares a series or an image through series_of and image_of, points it at a header from
// make_file where it needs one, and then compares what read() returns with the expected pane text.
class StatusSourceTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function. Without
        // this check the scene and the SQL below would run on a fixture that was not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        build_scene(STUDY_MODE_ONE_SCREEN);
        // read() makes its controller_status_source without arguments, so the controller under
        // test is handed over through this global.
        the_image_controller() = c_.get();
        c_->set_user_id("reader1");
        current_user_profile() = new user_display_config_class;
        // The table and the store are emptied separately: the delete does not touch calibrations
        // the store already holds, and those could decide pane 4's text.
        ASSERT_EQ(run_sql("delete from norva_user_calibration"), 0);
        ASSERT_EQ(calibrate_image_scale_class::get_instance(store_), 0);
        store_->clear_user_calibrations();
    }
    void TearDown() override {
        // store_ is still null when SetUp returned early, and TearDown runs even then.
        if (store_) store_->read_user_calibration_from_database("");
        store_.release();
        current_user_profile() = nullptr;
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }

    // What the bar reads of a cell of screen 0's first study cell; the cell
    // shows at the scene's format.
    status_image_info read(int32_t series, int32_t value) {
        const widget_image_ref shown = cell(0, 0, series, value);
        image_tree_ref image;
        // These helpers return values, so they use EXPECT; gtest's ASSERT macros compile only in
        // functions that return void.
        EXPECT_EQ(shown->get_associated_image(image), 0);
        EXPECT_EQ(image->set_magnification(k_format, 1.0f, 0, 0), 0);
        status_image_info info;
        EXPECT_EQ(controller_status_source().read_image(shown->get_uid(), info), 0);
        EXPECT_TRUE(info.has_image);
        return info;
    }
    image_tree_ref image_of(int32_t series, int32_t value) {
        image_tree_ref image;
        EXPECT_EQ(cell(0, 0, series, value)->get_associated_image(image), 0);
        return image;
    }
    series_tree_ref series_of(int32_t series) {
        series_tree_ref out;
        EXPECT_EQ(a_->get_series_by_position(out, series), 0);
        return out;
    }
    // A file of the class with the values dcmodify inserts ("(0018,1510)=-30").
    std::string make_file(const char* sop_class, const std::vector<std::string>& values) {
        // The counter goes up first, so each file has its own name and instance UID: the first
        // call makes header1.dump and header1.dcm with a UID ending in .1.
        const std::string name = "header" + std::to_string(++files_);
        const std::string dump = dir_.file(name + ".dump"), path = dir_.file(name + ".dcm");
        EXPECT_TRUE(rq_write_file(dump, std::string("(0008,0016) UI [") + sop_class + "]" +
                                            "\n(0008,0018) UI [1.2.826.0.1.3680043.2.1." + std::to_string(files_) +
                                            "]\n(0028,0010) US 8\n(0028,0011) US 8\n"));
        std::string out;
        EXPECT_EQ(rq_run("dump2dcm +te " + dcmtk::quote(dump) + " " + dcmtk::quote(path) + " 2>&1", &out), 0) << out;
        // The -nb option stops dcmodify from leaving a backup copy beside the file.
        std::string modify = "dcmodify -nb";
        for (const std::string& v : values) modify += " -i " + dcmtk::quote(v);
        // With no values dcmodify is not run, and the file keeps just the four elements of the
        // dump.
        if (!values.empty()) EXPECT_EQ(rq_run(modify + " " + dcmtk::quote(path) + " 2>&1", &out), 0) << out;
        return path;
    }

    norva_ref_ptr<calibrate_image_scale_class> store_;
    rq_temp_dir dir_;
    int files_ = 0;
};

TEST_P(StatusSourceTest, pane_7_shows_the_generated_mr_and_xa_descriptions) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmodify");
    // Rows run along (0,1,0) and columns along (0,0,-1). Their cross product is (-1,0,0), a normal
    // along the patient's left-right axis, hence SAGITTAL in the expected text.
    const std::vector<std::string> plane = {"(0020,0032)=0\\0\\0", "(0020,0037)=0\\1\\0\\0\\0\\-1",
                                            "(0028,0030)=1\\1"};
    std::vector<std::string> t2 = plane;
    // An echo time of 90 ms and a repetition time of 3000 ms, which the expected text names T2.
    t2.insert(t2.end(), {"(0018,0081)=90", "(0018,0080)=3000"});
    // generate_mr goes into the user's profile flag. line is the end of the debug message expected
    // in the log, or null where the log is not checked.
    struct row {
        const char* what;
        const char* modality;
        int32_t generate_mr;
        const char* sop_class;
        std::vector<std::string> header;
        const char* shown;
        const char* line;
    } rows[] = {
        {"XA angles", "XA", 0, k_xa, {"(0018,1510)=-30", "(0018,1511)=20"}, "CORONARY: RAO 30: CRA 20", nullptr},
        {"XA angles, MR switch on", "XA", 1, k_xa, {"(0018,1510)=15", "(0018,1511)=-5"}, "CORONARY: LAO 15: CAU 5",
         nullptr},
        {"XA without angles", "XA", 0, k_xa, {}, "CORONARY", " : could not generate XA series description"},
        {"MR generated", "MR", 1, k_mr, t2, "T2 SAGITTAL", nullptr},
        {"MR generated empty", "MR", 1, k_mr, plane, "CORONARY", nullptr},
        {"MR switch off", "MR", 0, k_mr, t2, "CORONARY", nullptr},
        {"CT", "CT", 1, k_mr, t2, "CORONARY", nullptr},
    };
    // XA angles are appended to this text, while a generated MR text replaces it. It stays alone
    // when nothing can be generated, when the switch is off and for CT, even though the CT row has
    // the T2 header.
    image_of(0, 0)->set_series_description("CORONARY");
    const series_tree_ref series = series_of(0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        series->set_attribute(wk::series.modality, r.modality);
        current_user_profile()->user_flags[USER_FLAG_MR_SERIES_DESCRIPTIONS] = r.generate_mr;
        // The series' first image, whose header the texts are made from.
        image_tree_ref first = image(9000 + files_);
        first->initialize_rest_of_image_variables("", "", "");
        const std::string path = make_file(r.sop_class, r.header);
        ASSERT_EQ(first->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0), 0);
        // The image goes to the head because the texts come from the series' first header. It is
        // removed at the end of each pass, so the next row's header takes that place.
        ASSERT_EQ(series->add_child_to_head(first), 0);
        rq_log_capture cap;
        EXPECT_STREQ(read(0, 0).series_description.c_str(), r.shown);
        if (r.line) EXPECT_TRUE(rq_logged(cap, 'D', std::string("CDlgStatusBar::show_image_and_page_number") + r.line))
            << cap.text();
        ASSERT_EQ(series->remove_image(first), 0);
    }
}

TEST_P(StatusSourceTest, pane_4_names_where_the_calibration_comes_from) {
    // dcmodify is not required here: the one file this test makes has no values to insert.
    RQ_REQUIRE_COMMANDS("dump2dcm");
    // The station name must equal the one given to set_user_calibration below, or the third row
    // would not find the station's calibration.
    a_->set_attribute(wk::study.station_name, "CATH1");
    // Series 0 (CT) has the user's calibration of its station; series 1 (MR)
    // has none.
    series_of(1)->set_attribute(wk::series.modality, "MR");
    caption_caliper_class caliper;
    caliper.set_points(0, 0, 30, 40);
    caliper.set_scale(1, 1, 0, 3);
    ASSERT_EQ(store_->set_user_calibration("reader1", "CT", "CATH1", caliper, 10.0f, LENGTH_UNITS_MM), 0);
    // No plane texts; a plane from the image's position, orientation and
    // 1 x 1 spacing; a header that gives a plane of none of them.
    enum { no_texts, whole_plane, bare_header };
    norva_ref_ptr<image_user_calibration_class> own(new image_user_calibration_class);
    own->calib_x_pixels = own->calib_y_pixels = 1.0f;
    // 100 pixels measured as 5 cm make 0.05 cm, or 0.5 mm, per pixel. The expected texts name only
    // the source and the user, so this scale is not checked.
    own->calib_pixels = 100.0f;
    own->user_measurement = 5.0f;
    own->calib_units = LENGTH_UNITS_CM;
    // The rows also fix the precedence. The first image has its own calibration, a calibrated
    // station and a plane, and its own wins; in the third the station wins over the plane. A
    // header that gives no plane reads "None", while an image with neither header nor plane texts
    // reads as empty.
    struct row {
        const char* what;
        int32_t series, value;
        bool own_calibration;
        int plane;
        const char* shown;
    } rows[] = {
        {"the user's calibration of the image", 0, 0, true, whole_plane, "User/Image - reader1"},
        {"the user's calibration of the image, no plane", 0, 1, true, no_texts, "User/Image - reader1"},
        {"the user's calibration of the station", 0, 2, false, whole_plane, "User/Modality - reader1"},
        {"the image plane", 1, 0, false, whole_plane, "Modality"},
        {"a header without a plane", 1, 1, false, bare_header, "None"},
        {"no plane", 1, 2, false, no_texts, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row names a different cell, so the attributes and calibrations set on one image do
        // not reach a later row.
        const image_tree_ref image = image_of(r.series, r.value);
        if (r.plane == whole_plane) {
            image->set_attribute(wk::object_detail.pixel_spacing, "1\\1");
            image->set_attribute(wk::object_detail.rows, 64L);
            image->set_attribute(wk::object_detail.columns, 64L);
            image->set_attribute(wk::object_detail.image_position_patient, "0\\0\\0");
            image->set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\1\\0");
        }
        // This comes after the plane texts are set, so that the call finds them on the image.
        image->initialize_rest_of_image_variables("", "", "");
        if (r.plane == bare_header) {
            const std::string path = make_file(k_mr, {});
            ASSERT_EQ(image->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0), 0);
            ASSERT_EQ(image->get_shared_info()->read_header_at_known_path(nullptr, 1, nullptr), 0);
        }
        if (r.own_calibration) image->set_user_calibration(own);
        EXPECT_STREQ(read(r.series, r.value).calibration.c_str(), r.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, StatusSourceTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
