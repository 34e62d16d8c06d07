// Plane initialisation from headers that dcmtk writes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dicom/data/dicom_data.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "markup/geometry/image_plane.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// Fixture that turns a small CT header into a DICOM file and feeds it to image_plane_class. A test
// edits elements before calling write, or passes write dcmodify options, then reads the file back
// through initialize_from. dumped confirms that an edit reached the file, so a tool that did
// nothing is not taken for a result of the plane.
class PlaneHeader : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dcmdump", "dump2dcm", "dcmconv", "dcmodify");
        // Keyed by tag so that a test can erase or replace one element. Rows and columns differ,
        // as do the two spacings, so swapped axes show up.
        elements = {
            {"(0008,0016)", "UI =CTImageStorage"},   {"(0008,0018)", "UI [1.2.826.0.1.77.1]"},
            {"(0008,0060)", "CS [CT]"},               {"(0018,0050)", "DS [5]"},
            {"(0020,0032)", "DS [-100\\-100\\20]"},   {"(0020,0037)", "DS [1\\0\\0\\0\\1\\0]"},
            {"(0020,0052)", "UI [1.2.826.0.1.77.9]"}, {"(0028,0010)", "US 256"},
            {"(0028,0011)", "US 128"},                {"(0028,0030)", "DS [0.5\\0.7]"},
        };
    }

    // Writes the elements with dump2dcm, then applies dcmodify's options.
    std::string write(const std::string& modify = "") {
        std::string dump;
        // std::map iterates in key order and the fixed-width tags sort as text, so the dump stays
        // in ascending tag order even after a test adds an element.
        for (const auto& e : elements) dump += e.first + " " + e.second + "\n";
        const std::string text = dir.file("header.dump");
        const std::string path = dir.file("header.dcm");
        // EXPECT and not ASSERT, because gtest's fatal assertions do not compile in a function
        // that returns a string.
        EXPECT_TRUE(rq_write_file(text, dump));
        EXPECT_EQ(rq_run("dump2dcm " + dcmtk::quote(text) + " " + dcmtk::quote(path) + " >/dev/null 2>&1"), 0);
        if (!modify.empty()) {
            // -nb keeps dcmodify from leaving a backup copy beside the file it changes in place.
            EXPECT_EQ(rq_run("dcmodify -nb " + modify + " " + dcmtk::quote(path) + " >/dev/null 2>&1"), 0);
        }
        return path;
    }

    // dcmdump's line of the tag, "" when absent.
    std::string dumped(const std::string& path, const std::string& tag) {
        // Compares the start of the line, so a caller can pass the bare tag to test for presence
        // or add VR and value, as in (0018,0088) DS [0], to test the content.
        for (const std::string& line : dcmtk::dump(path, ""))
            if (line.compare(0, tag.size(), tag) == 0) return line;
        return "";
    }

    int initialize_from(const std::string& path, image_plane_class& plane) {
        dtk_ddo_class ddo;
        EXPECT_EQ(ddo.read(path.c_str()), 0);
        // -99 is neither the 0 nor the -1 that the tests expect from initialize, so an unreadable
        // file does not pass for a refused header.
        if (!ddo.get_data_object()) return -99;
        return plane.initialize(*ddo.get_data_object());
    }

    std::map<std::string, std::string> elements;
    rq_temp_dir dir;
};

TEST_F(PlaneHeader, PixelSpacingAndOrientationFromTheHeader) {
    struct Case {
        const char* orientation;
        const char* name;
    };
    // The normal is row cross column. The cases give (0,0,1), (-1,0,0), (0,1,0) and (0,-0.6,0.6);
    // in the last one y and z tie and axial wins. Its column vector is about 0.85 long, so
    // initialize does not insist on unit length.
    const Case cases[] = {
        {"1\\0\\0\\0\\1\\0", "AXIAL"},
        {"0\\1\\0\\0\\0\\-1", "SAGITTAL"},
        {"1\\0\\0\\0\\0\\-1", "CORONAL"},
        {"1\\0\\0\\0\\0.6\\0.6", "AXIAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string path = write(std::string("-m \"(0020,0037)=") + c.orientation + "\"");
        EXPECT_NE(dumped(path, "(0020,0037) DS [" + std::string(c.orientation) + "]"), "");
        image_plane_class plane;
        ASSERT_EQ(initialize_from(path, plane), 0);
        norva_string_class name;
        int code = -1;
        EXPECT_EQ(plane.orientation(name, code), 0);
        EXPECT_EQ(name, c.name);
        EXPECT_DOUBLE_EQ(plane.y_spacing, 0.5);
        EXPECT_DOUBLE_EQ(plane.x_spacing, 0.7);
        int w = 0, h = 0;
        EXPECT_EQ(plane.get_width_height(w, h), 0);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 256);
        norva_string_class text;
        // The header has no instance number; the text returned here is the SOP Instance UID from
        // (0008,0018).
        EXPECT_EQ(plane.get_image_number(text), 0);
        EXPECT_EQ(text, "1.2.826.0.1.77.1");
        EXPECT_EQ(plane.get_frame_of_reference_uid(text), 0);
        EXPECT_EQ(text, "1.2.826.0.1.77.9");
        EXPECT_DOUBLE_EQ(plane.position.x, -100);
        EXPECT_DOUBLE_EQ(plane.position.z, 20);
    }
}

TEST_F(PlaneHeader, ImagerPixelSpacingStandsInForAMissingPixelSpacing) {
    elements.erase("(0028,0030)");
    elements["(0018,1164)"] = "DS [0.3\\0.4]";
    const std::string path = write();
    EXPECT_EQ(dumped(path, "(0028,0030)"), "");
    rq_log_capture cap;
    image_plane_class plane;
    ASSERT_EQ(initialize_from(path, plane), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::initialize: no pixel_spacing value"));
    double xs = 0, ys = 0;
    EXPECT_EQ(plane.get_pixel_spacings(xs, ys), 0);
    EXPECT_DOUBLE_EQ(ys, 0.3);
    EXPECT_DOUBLE_EQ(xs, 0.4);
}

TEST_F(PlaneHeader, NeitherSpacingIsRefused) {
    elements.erase("(0028,0030)");
    const std::string path = write();
    rq_log_capture cap;
    image_plane_class plane;
    EXPECT_EQ(initialize_from(path, plane), -1);
    EXPECT_FALSE(plane.is_initialized());
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::initialize: no imager pixel spacing value"));
    // The general error line stays out when the spacing is missing, unlike for a missing position
    // or orientation in MissingGeometryIsRefused.
    EXPECT_FALSE(cap.contains("could not initialize image plane class"));
}

TEST_F(PlaneHeader, OneMakersComputedRadiographyIsMeasuredInPixels) {
    struct Case {
        const char* modify;
        int spacing_valid;
    };
    // Only the first case has manufacturer BREK, modality CR and a software version together. The
    // others break one condition each: no version, modality left at CT, another manufacturer.
    const Case cases[] = {
        {"-i \"(0008,0070)=BREK\" -m \"(0008,0060)=CR\" -i \"(0018,1020)=V2.1\"", 0},
        {"-i \"(0008,0070)=BREK\" -m \"(0008,0060)=CR\"", 1},
        {"-i \"(0008,0070)=BREK\" -i \"(0018,1020)=V2.1\"", 1},
        {"-i \"(0008,0070)=OTHER\" -m \"(0008,0060)=CR\" -i \"(0018,1020)=V2.1\"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modify);
        const std::string path = write(c.modify);
        rq_log_capture cap;
        image_plane_class plane;
        ASSERT_EQ(initialize_from(path, plane), 0);
        EXPECT_EQ(plane.is_pixel_spacing_valid(), c.spacing_valid);
        double xs = 0, ys = 0;
        // The getter fails although initialize succeeded, and still fills in 1.0 for both
        // spacings. A caller must look at the return value to tell pixels from millimetres.
        EXPECT_EQ(plane.get_pixel_spacings(xs, ys), c.spacing_valid ? 0 : -1);
        if (!c.spacing_valid) {
            EXPECT_NE(dumped(path, "(0018,1020) LO [V2.1]"), "");
            EXPECT_DOUBLE_EQ(xs, 1.0);
            EXPECT_DOUBLE_EQ(ys, 1.0);
            EXPECT_TRUE(rq_logged(cap, 'D', "image_plane_class::initialize: manufacturer is *BREK*"));
            EXPECT_TRUE(rq_logged(cap, 'D', "image_plane_class::initialize: modality is *CR*"));
            EXPECT_TRUE(rq_logged(cap, 'D', "image_plane_class::initialize: software versions exists"));
        }
    }
}

TEST_F(PlaneHeader, ZeroSpacingBetweenSlicesIsNotReplacedByTheThickness) {
    // An explicit 0 counts as present: the spacing stays 0 and is marked invalid, while the
    // thickness of 5 stays valid.
    const std::string path = write("-i \"(0018,0088)=0\"");
    EXPECT_NE(dumped(path, "(0018,0088) DS [0]"), "");
    image_plane_class plane;
    ASSERT_EQ(initialize_from(path, plane), 0);
    EXPECT_DOUBLE_EQ(plane.slice_spacing, 0.0);
    EXPECT_EQ(plane.slice_spacing_valid, 0);
    EXPECT_DOUBLE_EQ(plane.slice_thickness, 5.0);
    EXPECT_EQ(plane.slice_thickness_valid, 1);
}

TEST_F(PlaneHeader, MissingGeometryIsRefused) {
    struct Case {
        const char* erase;
        char level;
        const char* line;
    };
    const Case cases[] = {
        {"(0020,0032)", 'I', ": no image_position_patient value"},
        {"(0020,0037)", 'I', ": no image_orientation_patient value"},
        {"(0028,0010)", 'E', ": no DICOM rows value"},
        {"(0028,0011)", 'E', ": no DICOM columns value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = write(std::string("-e \"") + c.erase + "\"");
        EXPECT_EQ(dumped(path, c.erase), "");
        rq_log_capture cap;
        image_plane_class plane;
        const int result = initialize_from(path, plane);
        EXPECT_TRUE(rq_logged(cap, c.level, std::string("image_plane_class::initialize") + c.line));
        // Position and orientation cannot be made up; missing rows or columns
        // leave a plane of no pixels.
        if (c.level == 'I') {
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(plane.is_initialized());
            EXPECT_TRUE(rq_logged(cap, 'E', "image_plane_class::initialize: could not initialize image plane class"));
        } else {
            EXPECT_EQ(result, 0);
            // Start values of -1 multiply to 1, so the product check also fails if
            // get_width_height leaves them alone.
            int w = -1, h = -1;
            plane.get_width_height(w, h);
            EXPECT_EQ(w * h, 0);
        }
    }
}

TEST_F(PlaneHeader, AnInitializedPlaneIsNotRedone) {
    elements.erase("(0020,0052)");
    const std::string path = write();
    image_plane_class plane;
    ASSERT_EQ(initialize_from(path, plane), 0);
    norva_string_class uid("x");
    // A missing (0020,0052) does not stop initialisation, but the getter returns -1 and empties
    // the caller's string.
    EXPECT_EQ(plane.get_frame_of_reference_uid(uid), -1);
    EXPECT_EQ(uid, "");
    // Replaces the header's x of -100, which a second reading would bring back. That second call
    // reports 0 as well, so its return value does not tell whether values were loaded.
    plane.position.set(1, 2, 3);
    rq_log_capture cap;
    EXPECT_EQ(initialize_from(path, plane), 0);
    EXPECT_DOUBLE_EQ(plane.position.x, 1);
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::initialize: class already initialized, not redoing it"));
}

}  // namespace
