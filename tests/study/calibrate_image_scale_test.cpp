// The scale calibration store on both databases: the four sources in their
// order, the aspect checks, the units, and the station calibrations kept in
// norva_user_calibration (bound values, one transaction per write), with
// headers made by dump2dcm and dcmodify.
#include <string>
#include <vector>

#include "study/calibrate_image_scale.h"
#include "study/study_tree.h"
#include "tests/study/presentation_fixture.h"

namespace study_nodes {
namespace {
using namespace presentation_test;

// Sets up a study of station ROOM1 with one CR series and a store on the test database. Tests add
// images to the series, write calibrations for a user, modality and station, and ask the store
// which scale applies to an image and where it came from.
class CalibrateImageScaleTest : public presentation_db_test {
protected:
    void SetUp() override {
        presentation_db_test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(run_sql("delete from norva_user_calibration"), 0);
        store_ = new calibrate_image_scale_class(&db_);
        qdz_object_class study_row;
        study_row.set_attribute(wk::study.study_ref, 1L);
        study_row.set_attribute(wk::study.station_name, "ROOM1");
        study_ = new study_tree_class(study_row);
        series_ = series("1");
        series_->set_attribute_by_name("series", "modality", "CR");
        study_->add_series_to_tail(series_);
        // The length is sqrt(30 * 30 + 40 * 40) = 50, the pixel count in the expected rows and
        // scales below.
        caliper_.set_points(0, 0, 30, 40);  // 50 pixels long
    }
    void TearDown() override {
        // The tree and the store are let go before the base class tears down, since the store was
        // given the address of db_.
        series_.release();
        study_.release();
        store_.release();
        presentation_db_test::TearDown();
    }
    // An image of the series; a plane from the texts when a spacing is given.
    image_tree_ref add_image(const char* spacing) {
        qdz_object_class row;
        row.set_attribute(wk::object.image_number, "1");
        row.set_attribute(wk::object.object_ref, 60L);
        // An empty text means an image without spacing; the pointer itself must not be null. With
        // a spacing, the position, orientation and size are set too, because a plane needs them
        // all. The backslash separates the values, as in DICOM.
        if (*spacing) {
            row.set_attribute(wk::object_detail.pixel_spacing, spacing);
            row.set_attribute(wk::object_detail.image_position_patient, "0\\0\\0");
            row.set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\1\\0");
            row.set_attribute(wk::object_detail.rows, 64L);
            row.set_attribute(wk::object_detail.columns, 64L);
        }
        image_tree_ref image(new image_tree_class(row));
        series_->add_image_to_tail(image);
        return image;
    }
    // An image whose header dump2dcm wrote and dcmodify changed ("-m ..."), read.
    image_tree_ref add_header_image(const std::vector<std::string>& modify) {
        image_header h;
        h.sop = k_cr;
        h.modality = "CR";
        const std::string path = files_.make(h.lines());
        // The file has to be changed before the header is read below, as the image answers from
        // the header it has read.
        dcmodify_file(path, modify);
        // No spacing is given, so the pixel shape can come only from the header.
        image_tree_ref image = add_image("");
        image->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0);
        EXPECT_EQ(image->get_shared_info()->read_header_at_known_path(nullptr, 1, nullptr), 0);
        return image;
    }
    struct answer {
        int status;
        double x, y;
        int32_t units, precision, source;
    };
    answer ask(image_tree_class& image, const char* user = "doc") {
        // Zeroed first, so that the fields hold defined values even when the call fails and leaves
        // them alone.
        answer a{};
        a.status = store_->get_calibration(a.x, a.y, a.units, a.precision, a.source, image, user);
        return a;
    }
    std::string rows() {
        // The casts to integer make both databases print the floating point columns alike, and the
        // ordering fixes the sequence of the rows. Each row becomes one line with its fields
        // joined by "|".
        return outside_query("select user_id, modality, station_name, cast(calib_x_pixels as integer), "
                             "cast(calib_y_pixels as integer), cast(calib_pixels as integer), cast(user_measurement as "
                             "integer), calib_units from norva_user_calibration order by user_id, modality, "
                             "station_name");
    }

    norva_ref_ptr<calibrate_image_scale_class> store_;
    study_tree_ref study_;
    series_tree_ref series_;
    caption_caliper_class caliper_;
};

TEST_P(CalibrateImageScaleTest, sources_in_order_with_units_and_aspect_checks) {
    // The first value is the spacing between rows, so it scales y, and the second scales x: 0.5 mm
    // gives y = 0.05 cm and 0.7 mm gives x = 0.07 cm. With no station calibration in the store,
    // the answer is in centimetres.
    image_tree_ref image = add_image("0.5\\0.7");
    answer a = ask(*image);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.source, CALIBRATION_SOURCE_MODALITY);
    EXPECT_EQ(a.units, LENGTH_UNITS_CM);
    EXPECT_DOUBLE_EQ(a.x, 0.07);
    EXPECT_DOUBLE_EQ(a.y, 0.05);
    EXPECT_EQ(a.precision, 4);

    // A station calibration in inches elsewhere turns the spacing into inches.
    ASSERT_EQ(store_->set_user_calibration("doc", "CR", "ROOM2", caliper_, 10.0f, LENGTH_UNITS_INCH), 0);
    a = ask(*image);
    // The ROOM2 entry does not fit this image's station, so the scale still comes from the spacing
    // and only the unit is taken over.
    EXPECT_EQ(a.source, CALIBRATION_SOURCE_MODALITY);
    EXPECT_EQ(a.units, LENGTH_UNITS_INCH);
    EXPECT_DOUBLE_EQ(a.x, 0.7 / 25.4);

    // Its own station's calibration needs the image's aspect (0.5 / 0.7) to agree.
    caliper_.set_scale(0.7f, 0.5f, 0, 3);
    // With these factors the caliper spans 30 * 0.7 = 21 by 40 * 0.5 = 20, a length of 29. Calling
    // that 5 mm gives x = 0.7 * 5 / 29, about 0.1207. The lower case names still match CR and
    // ROOM1.
    ASSERT_EQ(store_->set_user_calibration("doc", "cr", "room1", caliper_, 5.0f, LENGTH_UNITS_MM), 0);
    a = ask(*image);
    EXPECT_EQ(a.source, CALIBRATION_SOURCE_STATION);
    EXPECT_EQ(a.units, LENGTH_UNITS_MM);
    EXPECT_NEAR(a.x, 0.7 * 5 / 29.0, 1e-6);  // the caliper measures 29 in its factors
    EXPECT_NEAR(a.y, 0.5 * 5 / 29.0, 1e-6);

    // The user's calibration of the image itself comes first, even with another aspect.
    norva_ref_ptr<image_user_calibration_class> own(new image_user_calibration_class);
    // Equal factors mean an aspect of 1, which disagrees with the image's 0.5 / 0.7 on purpose.
    own->calib_x_pixels = own->calib_y_pixels = 2.0f;
    own->calib_pixels = 100.0f;
    own->user_measurement = 0.0f;
    own->calib_units = LENGTH_UNITS_CM;
    image->set_user_calibration(own);
    a = ask(*image);
    EXPECT_EQ(a.source, CALIBRATION_SOURCE_STATION);  // no typed length: passed over
    // The image shares this object, so the change takes effect without setting it again. The scale
    // becomes 2 * 5 / 100 = 0.1 cm, and the differing aspect is logged but does not stop its use.
    own->user_measurement = 5.0f;
    {
        rq_log_capture cap;
        a = ask(*image);
        EXPECT_TRUE(rq_logged(cap, 'E', "get_user_image_calibration: image aspect ratio not the same for the image as "
                                        "the user image calibration says it should be!"));
    }
    EXPECT_EQ(a.source, CALIBRATION_SOURCE_IMAGE);
    EXPECT_EQ(a.units, LENGTH_UNITS_CM);
    EXPECT_FLOAT_EQ(static_cast<float>(a.x), 0.1f);
}

TEST_P(CalibrateImageScaleTest, aspect_from_the_header_and_the_station_aspect_bounds) {
    image_tree_ref four_three = add_header_image({"-i '(0028,0034)=4\\3'"});
    double x = 0, y = 0;
    ASSERT_EQ(store_->get_aspect_ratio(*four_three, x, y), 0);
    // The ratio is stored with the vertical size first, so 4\3 gives y = 4 and x = 3.
    EXPECT_EQ(y, 4.0);
    EXPECT_EQ(x, 3.0);
    image_tree_ref single = add_header_image({"-i '(0028,0034)=4'"});
    {
        rq_log_capture cap;
        // A ratio with one value fails the whole question; it does not fall back to 1:1 as a
        // header that was never read does below.
        EXPECT_EQ(ask(*single).status, -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "get_aspect_ratio: pixel_spacing doesn't have the required 2 values"));
    }
    image_tree_ref headerless = add_image("");
    {
        rq_log_capture cap;
        ASSERT_EQ(store_->get_aspect_ratio(*headerless, x, y), 0);
        EXPECT_EQ(x, 1.0);
        EXPECT_TRUE(rq_logged(cap, 'E', ": shared info header not loaded - assuming pixel aspect ratio of 1:1"));
    }
    // Doc has no station calibration yet, and an assumed ratio gives no physical size, so no
    // source is left.
    EXPECT_EQ(ask(*headerless).source, CALIBRATION_SOURCE_NONE);

    // A calibration of aspect 1.0 for a station whose name carries an apostrophe.
    ASSERT_EQ(store_->set_user_calibration("doc", "CR", "O'NEIL ROOM", caliper_, 10.0f, LENGTH_UNITS_CM), 0);
    // The calibration has aspect 1. A ratio of 1.003 is too far from it and 1.0015 is close
    // enough, so the accepted difference lies between these two. A match gives 10 cm / 50 pixels =
    // 0.2 cm per pixel.
    struct {
        const char* aspect;
        int source;
    } rows[] = {{"1003\\1000", CALIBRATION_SOURCE_NONE},
                {"10015\\10000", CALIBRATION_SOURCE_STATION},
                {"1\\1", CALIBRATION_SOURCE_STATION}};
    for (const auto& r : rows) {
        image_tree_ref image =
            add_header_image({std::string("-i '(0028,0034)=") + r.aspect + "' -i \"(0008,1010)=O'NEIL ROOM\""});
        answer a = ask(*image);
        EXPECT_EQ(a.source, r.source) << r.aspect;
        if (r.source == CALIBRATION_SOURCE_STATION) EXPECT_FLOAT_EQ(static_cast<float>(a.x), 0.2f);
    }
}

TEST_P(CalibrateImageScaleTest, station_rows_written_replaced_and_removed_as_one) {
    ASSERT_EQ(store_->set_user_calibration("o'brien", "CR", "ROOM1", caliper_, 10.0f, LENGTH_UNITS_CM), 0);
    // The station differs only in case, so this replaces the first row instead of adding a second
    // one: a single row with 20 INCH is left.
    ASSERT_EQ(store_->set_user_calibration("o'brien", "CR", "room1", caliper_, 20.0f, LENGTH_UNITS_INCH), 0);
    EXPECT_EQ(rows(), "o'brien|CR|ROOM1|1|1|50|20|INCH\n");
    EXPECT_EQ(store_->user_calibration_exists("O'BRIEN", "cr", "Room1"), 1);
    float pixels = 0, measurement = 0;
    int32_t units = 0;
    ASSERT_EQ(store_->get_user_equivalence("o'brien", "CR", "ROOM1", pixels, measurement, units), 0);
    EXPECT_EQ(pixels, 50.0f);
    EXPECT_EQ(measurement, 20.0f);
    EXPECT_EQ(units, LENGTH_UNITS_INCH);

    // Refused calibrations change nothing.
    caption_caliper_class calibrated = caliper_;
    // A caliper that already has a unit measures a length and not pixels, so it cannot serve as
    // the base of a calibration.
    calibrated.set_scale(1.0f, 1.0f, LENGTH_UNITS_MM, 3);
    // Without points its length is 0, which could not be divided into the typed measurement.
    caption_caliper_class empty;
    {
        rq_log_capture cap;
        EXPECT_EQ(store_->set_user_calibration("o'brien", "CR", "ROOM1", caliper_, 5.0f, LENGTH_UNITS_NONE), -1);
        EXPECT_EQ(store_->set_user_calibration("o'brien", "CR", "ROOM1", calibrated, 5.0f, LENGTH_UNITS_MM), -1);
        EXPECT_EQ(store_->set_user_calibration("o'brien", "CR", "ROOM1", empty, 5.0f, LENGTH_UNITS_MM), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', ": cannot calibrate to LENGTH_UNITS_NONE. -- ignoring new user calibration"));
        EXPECT_TRUE(rq_logged(cap, 'E', ": the caliper should not be calibrated, but it is.  Improper caliper"));
        EXPECT_TRUE(rq_logged(cap, 'E', ": zero measurement from caliper.  Ignoring new user calibration"));
    }
    EXPECT_EQ(rows(), "o'brien|CR|ROOM1|1|1|50|20|INCH\n");

    // A failing insert keeps the row the write would have replaced.
    refuse_inserts("norva_user_calibration", "new.user_measurement = 99");
    {
        rq_log_capture cap;
        // The measurement 99 trips the refusal set up above. Removing the old row and inserting
        // the new one form one transaction, so the failure brings back the row with 20.
        EXPECT_EQ(store_->set_user_calibration("o'brien", "CR", "ROOM1", caliper_, 99.0f, LENGTH_UNITS_CM), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "set_user_calibration: could not write user calibration to database"));
    }
    EXPECT_EQ(rows(), "o'brien|CR|ROOM1|1|1|50|20|INCH\n");

    // A fresh store reads the user's rows; 0 removes the row and the entry.
    norva_ref_ptr<calibrate_image_scale_class> fresh(new calibrate_image_scale_class(&db_));
    // This store has read nothing yet, so the question itself must load the user's rows.
    EXPECT_EQ(fresh->user_calibration_exists("o'brien", "CR", "ROOM1"), 1);
    {
        rq_log_capture cap;
        // A measurement of 0 asks for removal. ROOM9 has no entry, so the call returns -1 and
        // leaves the ROOM1 row for the removal below.
        EXPECT_EQ(fresh->set_user_calibration("o'brien", "CR", "ROOM9", caliper_, 0.0f, LENGTH_UNITS_CM), -1);
        EXPECT_TRUE(rq_logged(cap, 'D', "Could not find user (aquisition station/modality) calibration for "
                                        "user='o'brien', modality='CR', station='ROOM9'.  Not removed."));
    }
    ASSERT_EQ(fresh->set_user_calibration("o'brien", "CR", "ROOM1", caliper_, 0.0f, LENGTH_UNITS_CM), 0);
    EXPECT_EQ(rows(), "");
    // The row and the entry in memory must both go, or this store would still answer from the
    // entry.
    EXPECT_EQ(fresh->user_calibration_exists("o'brien", "CR", "ROOM1"), 0);
    EXPECT_EQ(fresh->get_user_equivalence("o'brien", "CR", "ROOM1", pixels, measurement, units), -1);
}

TEST_P(CalibrateImageScaleTest, rows_read_with_their_units_in_a_fixed_order) {
    ASSERT_EQ(run_sql("insert into norva_user_calibration values ('doc', 'CR', 'A', 1, 1, 50, 10, 'mm')"), 0);
    // Nulls must not stop the read: this row comes back with calib_x_pixels -1 and calib_pixels 0.
    ASSERT_EQ(run_sql("insert into norva_user_calibration values ('doc', 'CR', 'B', null, null, null, null, null)"), 0);
    // An unknown unit text keeps its row, but gives it LENGTH_UNITS_NONE.
    ASSERT_EQ(run_sql("insert into norva_user_calibration values ('doc', 'DX', 'Z', 1, 1, 50, 10, 'furlong')"), 0);
    ASSERT_EQ(store_->read_user_calibration_from_database("doc"), 0);
    const auto& entries = store_->get_calibrations();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(entries[0]->station_name.c_str(), "A");
    EXPECT_EQ(entries[0]->calib_units, LENGTH_UNITS_MM);
    EXPECT_EQ(entries[1]->calib_x_pixels, -1.0f);
    EXPECT_EQ(entries[1]->calib_pixels, 0.0f);
    EXPECT_EQ(entries[2]->calib_units, LENGTH_UNITS_NONE);
    // The last row's unknown unit leaves modality calibrations in millimetres.
    EXPECT_EQ(store_->get_units(), LENGTH_UNITS_NONE);
    image_tree_ref image = add_image("0.5\\0.7");
    answer a = ask(*image, "doc");
    EXPECT_EQ(a.source, CALIBRATION_SOURCE_MODALITY);
    EXPECT_EQ(a.units, LENGTH_UNITS_MM);
    // The spacing is passed on unconverted as 0.7 mm, whereas a store without any entries gave
    // 0.07 cm for the same image.
    EXPECT_DOUBLE_EQ(a.x, 0.7);

    // A failed read forgets the user, so the next question reads again.
    ASSERT_EQ(run_sql("drop table norva_user_calibration"), 0);
    rq_log_capture cap;
    // Nurse is not the user loaded above, so this call has to read, and the missing table makes
    // that read fail. The answer is still a plain 0.
    EXPECT_EQ(store_->user_calibration_exists("nurse", "CR", "A"), 0);
    EXPECT_EQ(store_->user_calibration_exists("nurse", "CR", "A"), 0);
    int failures = 0;
    for (const std::string& line : cap.lines())
        failures += line.find("read_user_calibration_from_database: could not execute statement") != std::string::npos;
    // One failure for each question. Had the failed read left nurse as the loaded user, the second
    // question would have been answered from the empty list and only one line logged.
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(store_->get_user_id().length() == 0);
}

// Runs each test of the fixture once per name, so the SQL and the conversions are checked on both
// databases.
INSTANTIATE_TEST_SUITE_P(Databases, CalibrateImageScaleTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
