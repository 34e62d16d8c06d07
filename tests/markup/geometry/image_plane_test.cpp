/*
 * Exercises image_plane_class and get_closest_slice, from parsing header texts through pixel and
 * patient mapping to comparing two planes. Planes are built by initialize from texts or by
 * make_plane from a plane_ref description, and results are checked against literal numbers or the
 * plane_ref helpers. A refusal shows in the -1 result, the state of the output arguments and the
 * log line, so an rq_log_capture has to be declared ahead of the call it watches. The randomised
 * tests use fixed seeds, so a failing case comes back on the next run.
 */
#include "markup/geometry/image_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/markup/support/plane_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

using plane_ref::make;

triplet_class to_triplet(const plane_ref::vec& v) { return triplet_class(v.v[0], v.v[1], v.v[2]); }

TEST(ImagePlaneTexts, PixelSpacingIsRowsThenColumns) {
    image_plane_class p;
    // The arguments are slice thickness, spacing between slices, image number, position,
    // orientation, frame of reference uid, rows, columns and pixel spacing. Rows come before
    // columns, so 50 and 60 mean a height of 50 and a width of 60.
    ASSERT_EQ(p.initialize("5", "", "9", "1\\2\\3", "1\\0\\0\\0\\1\\0", "1.2", "50", "60", "0.5\\0.7"), 0);
    EXPECT_TRUE(p.is_initialized());
    EXPECT_DOUBLE_EQ(p.y_spacing, 0.5);
    EXPECT_DOUBLE_EQ(p.x_spacing, 0.7);
    double xs = 0, ys = 0;
    EXPECT_EQ(p.get_pixel_spacings(xs, ys), 0);
    EXPECT_DOUBLE_EQ(xs, 0.7);
    EXPECT_DOUBLE_EQ(ys, 0.5);
    int w = 0, h = 0;
    EXPECT_EQ(p.get_width_height(w, h), 0);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 50);
    norva_string_class number;
    EXPECT_EQ(p.get_image_number(number), 0);
    EXPECT_EQ(number, "9");
    triplet_class t;
    p.get_geometry(t);
    EXPECT_DOUBLE_EQ(t.z, 3);
    p.get_column_vector(t);
    EXPECT_DOUBLE_EQ(t.y, 1);
}

// A text with too few values fails the whole initialisation. In the last case orientation and
// spacing are both empty and the orientation's line is the one expected; an empty spacing alone is
// accepted, as the next test shows.
TEST(ImagePlaneTexts, MissingValuesAreRefusedWithTheirLogLines) {
    struct Case {
        const char* orientation;
        const char* position;
        const char* spacing;
        char level;
        const char* line;
    };
    const Case cases[] = {
        {"1\\0\\0\\0\\1\\0", "0\\0\\0", "0.5", 'E', ": pixel_spacing doesn't have the required 2 values"},
        {"1\\0\\0\\0\\1", "0\\0\\0", "0.5\\0.5", 'I', ": image_orientation_patient doesn't have the required 6 values"},
        {"1\\0\\0\\0\\1\\0", "0\\0", "0.5\\0.5", 'E', ": image_position_patient doesn't have the required 3 values"},
        {"", "0\\0\\0", "", 'I', ": image_orientation_patient doesn't have the required 6 values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        rq_log_capture cap;
        image_plane_class p;
        EXPECT_EQ(p.initialize("5", "", "1", c.position, c.orientation, "1.2", "10", "10", c.spacing), -1);
        EXPECT_FALSE(p.is_initialized());
        EXPECT_TRUE(rq_logged(cap, c.level, std::string("image_plane_class::initialize") + c.line));
        // A failed plane refuses every operation.
        triplet_class out;
        EXPECT_EQ(p.patient_position_from_pixel(0, 0, out), -1);
        EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::patient_position_from_pixel: class was not successfully initialized"));
    }
}

TEST(ImagePlaneTexts, SliceSpacingThicknessAndImageNumber) {
    struct Case {
        const char* thickness;
        const char* between;
        double spacing;
        int spacing_valid;
        double thick;
        int thick_valid;
        const char* line;
    };
    // An empty spacing between slices is filled from the thickness, so 5 and nothing give a valid
    // 5, while an explicit 0 stays 0 and invalid. A thickness of 0 is invalid and so is the
    // spacing taken from it. With neither text the spacing becomes 1.0 but is still marked
    // invalid.
    const Case cases[] = {
        {"5", "0", 0.0, 0, 5.0, 1, ": illegal slice spacing of 0.0"},
        {"5", "", 5.0, 1, 5.0, 1, nullptr},
        {"5", "2.5", 2.5, 1, 5.0, 1, nullptr},
        {"0", "", 0.0, 0, 0.0, 0, ": incorrect slice thickness of 0 found"},
        {"", "", 1.0, 0, 0.0, 0, ": no slice_spacing or slice thickness value (optional but important)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.thickness) + "/" + c.between);
        rq_log_capture cap;
        image_plane_class p;
        // Image number, frame uid and pixel spacing are empty in each case, yet the result is 0:
        // they are optional, and their getters report the gap later.
        ASSERT_EQ(p.initialize(c.thickness, c.between, "", "0\\0\\0", "1\\0\\0\\0\\1\\0", "", "4", "4", ""), 0);
        EXPECT_DOUBLE_EQ(p.slice_spacing, c.spacing);
        EXPECT_EQ(p.slice_spacing_valid, c.spacing_valid);
        EXPECT_DOUBLE_EQ(p.slice_thickness, c.thick);
        EXPECT_EQ(p.slice_thickness_valid, c.thick_valid);
        if (c.line) {
            EXPECT_TRUE(cap.contains(std::string("image_plane_class::initialize") + c.line));
        }
        EXPECT_TRUE(cap.contains("image_plane_class::initialize: no image_number value found (optional but important)"));
        EXPECT_TRUE(cap.contains("image_plane_class::initialize: no frame of reference uid found.  Cannot relate "
                                 "3-D positions to those of other images"));
        // Starts as x to show that the getter writes the default of 1 although it returns -1. The
        // pixel spacing getter below does the same with 1.0.
        norva_string_class number("x");
        EXPECT_EQ(p.get_image_number(number), -1);
        EXPECT_EQ(number, "1");
        norva_string_class uid("x");
        EXPECT_EQ(p.get_frame_of_reference_uid(uid), -1);
        EXPECT_TRUE(cap.contains("image_plane_class::get_frame_of_reference_uid: frame of reference uid not found"));
        double xs = 0, ys = 0;
        EXPECT_EQ(p.get_pixel_spacings(xs, ys), -1);
        EXPECT_DOUBLE_EQ(xs, 1.0);
    }
}

TEST(ImagePlaneOrientation, LargestNormalComponentWithTiesToAxialThenCoronal) {
    struct Case {
        const char* orientation;
        const char* name;
        int code;
    };
    // The normal is row cross column and its sign does not matter: the second case gives (-1,0,0)
    // and is still sagittal. The last gives about (-0.98, 0.099, 0.01), so x decides. The tied
    // cases repeat the same digits in both places so that the two components have exactly equal
    // size.
    const Case cases[] = {
        {"1\\0\\0\\0\\1\\0", "AXIAL", 0},
        {"0\\1\\0\\0\\0\\-1", "SAGITTAL", 1},
        {"1\\0\\0\\0\\0\\-1", "CORONAL", 2},
        // normal (0, -0.7071, 0.7071): |ny| = |nz| > |nx|
        {"1\\0\\0\\0\\0.70710678118654757\\0.70710678118654757", "AXIAL", 0},
        // normal (0.7071, 0.7071, 0): |nx| = |ny|
        {"0\\0\\1\\0.70710678118654757\\-0.70710678118654757\\0", "CORONAL", 2},
        // oblique but mostly sagittal
        {"0.1\\0.99\\0\\0\\0.1\\-0.99", "SAGITTAL", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        image_plane_class p;
        ASSERT_EQ(p.initialize("", "", "", "0\\0\\0", c.orientation, "1", "4", "4", "1\\1"), 0);
        norva_string_class name;
        int code = -1;
        EXPECT_EQ(p.orientation(name, code), 0);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(code, c.code);
    }
    image_plane_class blank;
    norva_string_class name;
    // 5 is not a code from the table, so the 0 expected below must have been written. A blank
    // plane fails but still reports AXIAL, so the return value has to be checked before the name
    // is used.
    int code = 5;
    EXPECT_EQ(blank.orientation(name, code), -1);
    EXPECT_EQ(name, "AXIAL");
    EXPECT_EQ(code, 0);
}

TEST(ImagePlaneMapping, RoundTripsOnRandomOrthonormalPlanesAndMatchesTheReference) {
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), offset(-300, 300), spacing(0.2, 2.0);
    std::uniform_int_distribution<int> pixel(0, 511);
    for (int n = 0; n < 200; ++n) {
        plane_ref::plane r;
        plane_ref::rotation(angle(rng), angle(rng) / 2, angle(rng), r.row, r.col);
        r.origin = make(offset(rng), offset(rng), offset(rng));
        r.xs = spacing(rng);
        r.ys = spacing(rng);
        r.thickness = 1;
        r.columns = r.rows = 512;
        auto p = make_plane(r);
        ASSERT_TRUE(p->is_initialized());
        const int column = pixel(rng), row = pixel(rng);
        triplet_class patient;
        ASSERT_EQ(p->patient_position_from_pixel(column, row, patient), 0);
        const plane_ref::vec expected = plane_ref::pixel_to_patient(r, column, row);
        EXPECT_NEAR(patient.x, expected.v[0], 1e-9);
        EXPECT_NEAR(patient.y, expected.v[1], 1e-9);
        EXPECT_NEAR(patient.z, expected.v[2], 1e-9);
        // Off the plane and a quarter pixel inside: the same pixel back.
        const plane_ref::vec n_hat = plane_ref::normal(r);
        // The step along the normal must not change the pixel, since the way back drops that
        // component. The quarter pixel on both axes keeps the value clear of truncation: a column
        // computed as 9.9999999999 instead of 10 would come back as 9.
        const plane_ref::vec moved = plane_ref::add(
            plane_ref::add(expected, plane_ref::mul(n_hat, offset(rng))),
            plane_ref::add(plane_ref::mul(r.row, 0.25 * r.xs), plane_ref::mul(r.col, 0.25 * r.ys)));
        int c = -1, rr = -1;
        ASSERT_EQ(p->pixel_from_patient_position(to_triplet(moved), c, rr), 0);
        EXPECT_EQ(c, column);
        EXPECT_EQ(rr, row);
        double d = 0;
        // The in-plane quarter steps add nothing here; the distance is the offset along the
        // normal, with its sign.
        ASSERT_EQ(p->relative_position(to_triplet(moved), d), 0);
        EXPECT_NEAR(d, plane_ref::signed_distance(r, moved), 1e-9);
    }
}

TEST(ImagePlaneMapping, TruncatesTowardZeroWithoutHalfPixelOffset) {
    const plane_ref::plane r = axial_plane(0, 100, 100, 0.5);
    auto p = make_plane(r);
    int c = -1, row = -1;
    // 0.7 pixel left of column 0 and 0.99 pixel below row 3.
    ASSERT_EQ(p->pixel_from_patient_position(to_triplet(plane_ref::pixel_to_patient(r, -0.7, 3.99)), c, row), 0);
    // Truncation turns -0.7 into 0 and 3.99 into 3, where flooring would give -1 and rounding 4.
    // Column 0 therefore takes in everything between -1 and 1, and getting 0 does not prove that
    // the point is on the image.
    EXPECT_EQ(c, 0);
    EXPECT_EQ(row, 3);
    ASSERT_EQ(p->pixel_from_patient_position(to_triplet(plane_ref::pixel_to_patient(r, -1.2, 0.5)), c, row), 0);
    // A position outside the image is no failure: the call returns 0 with column -1, so the caller
    // has to compare the result with the width and height.
    EXPECT_EQ(c, -1);
    EXPECT_EQ(row, 0);
}

TEST(ImagePlaneMapping, PositionsBeyondTheIntRangeAreRefused) {
    auto p = make_plane(axial_plane(0));
    rq_log_capture cap;
    int c = 11, r = 12;
    // Converting a NaN, an infinity or a value beyond the int range to int is undefined in C++, so
    // such positions must be refused before the conversion. The caller's column and row keep their
    // old values.
    EXPECT_EQ(p->pixel_from_patient_position(triplet_class(1e300, 0, 0), c, r), -1);
    EXPECT_EQ(p->pixel_from_patient_position(triplet_class(0, std::nan(""), 0), c, r), -1);
    EXPECT_EQ(p->pixel_from_patient_position(triplet_class(std::numeric_limits<double>::infinity(), 0, 0), c, r), -1);
    EXPECT_EQ(c, 11);
    EXPECT_EQ(r, 12);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_plane_class::pixel_from_patient_position: pixel position out of range"));
}

TEST(ImagePlaneMapping, DegenerateGeometryFailsTheDividingOperations) {
    struct Case {
        const char* orientation;
        const char* spacing;
        const char* line;
        int relative_fails;
        int as_other_fails;
    };
    // These planes initialise, but the last two numbers of each case tell what still works. A
    // missing or parallel axis leaves no normal, so relative_position fails, while spacing plays
    // no part in a distance. As the other plane, axes like (1,0,0) and (2,0,0) are accepted
    // because both have a length. An infinite spacing is reported with the same line as a zero
    // one.
    const Case cases[] = {
        {"0\\0\\0\\0\\1\\0", "1\\1", ": row direction has no length", 1, 1},
        {"1\\0\\0\\0\\0\\0", "1\\1", ": column direction has no length", 1, 1},
        {"1\\0\\0\\2\\0\\0", "1\\1", ": row and column directions are parallel", 1, 0},
        {"1\\0\\0\\0\\1\\0", "0\\1", ": pixel spacing is zero", 0, 0},
        {"1\\0\\0\\0\\1\\0", "1\\inf", ": pixel spacing is zero", 0, 0},
    };
    const auto good = make_plane(axial_plane(0));
    const auto across = make_plane(sagittal_plane(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        rq_log_capture cap;
        norva_ref_ptr<image_plane_class> p(new image_plane_class);
        ASSERT_EQ(p->initialize("2", "", "1", "0\\0\\0", c.orientation, "1.2.3", "16", "16", c.spacing), 0);
        int col = 0, row = 0;
        EXPECT_EQ(p->pixel_from_patient_position(triplet_class(1, 2, 3), col, row), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("image_plane_class::pixel_from_patient_position") + c.line));
        double d = 0;
        EXPECT_EQ(p->relative_position(triplet_class(1, 2, 3), d), c.relative_fails ? -1 : 0);
        double x = 0, y = 0, dx = 0, dy = 0;
        EXPECT_EQ(p->intersection(*across, x, y, dx, dy), -1);
        norva_ref_ptr<clipped_line_class> l1, l2, l3;
        EXPECT_EQ(p->intersection_lines(*across, l1, l2, l3), -1);
        EXPECT_FALSE(l2);
        // Starts with four ones whose sum must be 0 after the refusal, so a failed projection
        // clears the box and leaves no stale rectangle.
        region_rect box(1, 1, 1, 1);
        EXPECT_EQ(p->bounding_projection(*good, box), -1);
        EXPECT_EQ(box.width + box.height + box.x + box.y, 0);
        // As the other plane only the lengths of its axes matter.
        EXPECT_EQ(good->bounding_projection(*p, box), c.as_other_fails ? -1 : 0);
    }
}

// The result has three values: 1 for equal uids, 0 for unequal ones and -1 when either plane is
// not initialised, so testing it as a boolean would take the error for a match. Position plays no
// part: a and b lie at different heights and match.
TEST(ImagePlanePairs, FrameOfReferenceComparison) {
    auto a = make_plane(axial_plane(0), "1.2.840.5");
    auto b = make_plane(axial_plane(5), "1.2.840.5");
    auto c = make_plane(axial_plane(5), "1.2.840.6");
    auto empty = make_plane(axial_plane(5), "");
    image_plane_class blank;
    rq_log_capture cap;
    EXPECT_EQ(a->frame_of_references_equal(*b), 1);
    EXPECT_EQ(a->frame_of_references_equal(*c), 0);
    // An empty uid does not match even itself, because two images without one cannot be known to
    // share a coordinate system.
    EXPECT_EQ(empty->frame_of_references_equal(*empty), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "image_plane_class::frame_of_references_equal: frame of reference uid's don't match"));
    EXPECT_EQ(a->frame_of_references_equal(blank), -1);
    EXPECT_TRUE(cap.contains("image_plane_class::frame_of_references_equal: other slice was not successfully initialized"));
    EXPECT_EQ(blank.frame_of_references_equal(*a), -1);
}

TEST(ImagePlanePairs, ParallelOrUnrelatedPlanesGiveNoIntersection) {
    auto a = make_plane(axial_plane(0));
    auto parallel = make_plane(axial_plane(40));
    // A sagittal plane would cross the axial one, so its refusal below rests on the different
    // frame uid and not on the geometry.
    auto other_frame = make_plane(sagittal_plane(0), "9.9");
    image_plane_class blank;
    rq_log_capture cap;
    double x = 0, y = 0, dx = 0, dy = 0;
    EXPECT_EQ(a->intersection(*parallel, x, y, dx, dy), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "image_plane_class::intersection: planes parallel, so no intersection"));
    EXPECT_EQ(a->intersection(*other_frame, x, y, dx, dy), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::intersection: frame of reference uid's don't match"));
    EXPECT_EQ(a->intersection(blank, x, y, dx, dy), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::intersection: other class was not successfully initialized"));

    // l1 and l2 start with lines to show that a refused call resets them; otherwise a caller could
    // draw lines left from an earlier pair.
    norva_ref_ptr<clipped_line_class> l1(new clipped_line_class), l2(new clipped_line_class), l3;
    EXPECT_EQ(a->intersection_lines(*parallel, l1, l2, l3), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::intersection_lines: no intersection found"));
    EXPECT_FALSE(l1 || l2 || l3);
    EXPECT_EQ(a->intersection_lines(*other_frame, l1, l2, l3), -1);
    EXPECT_EQ(a->intersection_lines(blank, l1, l2, l3), -1);
    EXPECT_TRUE(cap.contains("image_plane_class::intersection_lines: other_plane was not successfully initialized"));
    EXPECT_FALSE(l1 || l2 || l3);
}

// The patient point of a fractional pixel of the image.
plane_ref::vec at(const plane_ref::plane& p, double column, double row) {
    return plane_ref::pixel_to_patient(p, column, row);
}

TEST(ImagePlanePairs, AxialSliceOnASagittalImageGivesTheCentreLineAndTheSlabEdges) {
    const plane_ref::plane image = sagittal_plane(0);
    plane_ref::plane slice = axial_plane(10);
    slice.thickness = 5;
    auto a = make_plane(image);
    auto b = make_plane(slice);
    double column = 0, row = 0, dx = 0, dy = 0;
    ASSERT_EQ(a->intersection(*b, column, row, dx, dy), 0);
    EXPECT_NEAR(plane_ref::signed_distance(slice, at(image, column, row)), 0, 1e-9);
    EXPECT_DOUBLE_EQ(column, 0);
    // Row 118 is where z = 10 falls on this sagittal image. The intersection runs along the image
    // rows, hence the direction (1,0) and the anchor at column 0.
    EXPECT_DOUBLE_EQ(row, 118);
    EXPECT_DOUBLE_EQ(dx, 1);
    EXPECT_DOUBLE_EQ(dy, 0);

    norva_ref_ptr<clipped_line_class> edge, centre, other_edge;
    ASSERT_EQ(a->intersection_lines(*b, edge, centre, other_edge), 0);
    ASSERT_TRUE(edge && centre && other_edge);
    struct Expected {
        const clipped_line_class* line;
        double distance;
    };
    // The planes are at right angles, so the edges lie half of the thickness of 5 from the slice.
    // The distances are signed: the first line is on the negative side of the slice normal and the
    // third on the positive side, so swapping them fails.
    const Expected lines[] = {{edge.get(), -2.5}, {centre.get(), 0}, {other_edge.get(), 2.5}};
    for (const Expected& e : lines) {
        // Both ends on the border of the image, at the expected distance from the slice.
        EXPECT_DOUBLE_EQ(e.line->x0, 0);
        EXPECT_DOUBLE_EQ(e.line->x1, image.columns - 1);
        EXPECT_NEAR(plane_ref::signed_distance(slice, at(image, e.line->x0, e.line->y0)), e.distance, 1e-9);
        EXPECT_NEAR(plane_ref::signed_distance(slice, at(image, e.line->x1, e.line->y1)), e.distance, 1e-9);
    }
}

TEST(ImagePlanePairs, ObliqueIntersectionLiesOnBothPlanes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), offset(-50, 50), spacing(0.3, 1.5);
    int checked = 0;
    for (int n = 0; n < 100; ++n) {
        plane_ref::plane pa, pb;
        plane_ref::rotation(angle(rng), angle(rng) / 2, angle(rng), pa.row, pa.col);
        plane_ref::rotation(angle(rng), angle(rng) / 2, angle(rng), pb.row, pb.col);
        pa.origin = make(offset(rng), offset(rng), offset(rng));
        pb.origin = make(offset(rng), offset(rng), offset(rng));
        pa.xs = spacing(rng);
        pa.ys = spacing(rng);
        pb.xs = pb.ys = 1;
        pa.thickness = 1;
        pb.thickness = 4;
        pa.columns = pa.rows = pb.columns = pb.rows = 256;
        // The cross product of two unit normals has the sine of the angle between the planes as
        // its length. Below 0.05, about 2.9 degrees, the intersection can lie far away and
        // rounding errors grow, so such pairs are left out.
        const double sine = plane_ref::norm(plane_ref::cross(plane_ref::normal(pa), plane_ref::normal(pb)));
        if (sine < 0.05) continue;
        auto a = make_plane(pa);
        auto b = make_plane(pb);
        double column = 0, row = 0, dx = 0, dy = 0;
        ASSERT_EQ(a->intersection(*b, column, row, dx, dy), 0);
        // The anchor is on plane b, on the first row or the first column of a.
        EXPECT_TRUE(column == 0 || row == 0);
        EXPECT_NEAR(plane_ref::signed_distance(pb, at(pa, column, row)), 0, 1e-6);
        // The direction runs within plane b, with the length of the sine.
        const plane_ref::vec along = plane_ref::sub(at(pa, column + dx, row + dy), at(pa, column, row));
        EXPECT_NEAR(plane_ref::dot(along, plane_ref::normal(pb)), 0, 1e-9);
        EXPECT_NEAR(plane_ref::norm(along), sine, 1e-9);

        norva_ref_ptr<clipped_line_class> edge, centre, other_edge;
        ASSERT_EQ(a->intersection_lines(*b, edge, centre, other_edge), 0);
        // The edges are shifted in-plane by half the thickness times the sine,
        // square to the line.
        const plane_ref::vec c0 = at(pa, column, row);
        const plane_ref::vec unit_along = plane_ref::unit(along);
        for (const auto* line : {edge.get(), other_edge.get()}) {
            // An edge whose two ends coincide has no piece on the image to measure, so it is
            // passed over.
            const bool clipped = !(line->x0 == line->x1 && line->y0 == line->y1);
            if (!clipped) continue;
            const plane_ref::vec p0 = at(pa, line->x0, line->y0);
            const plane_ref::vec rel = plane_ref::sub(p0, c0);
            // Removes the part of rel that runs along the line, because the clipped end can lie
            // anywhere on it. What is left is square to the line: for rel = (3,4,0) and a line
            // along x it is (0,4,0), a distance of 4.
            const plane_ref::vec square = plane_ref::sub(rel, plane_ref::mul(unit_along, plane_ref::dot(rel, unit_along)));
            EXPECT_NEAR(plane_ref::norm(square), 0.5 * sine * pb.thickness, 1e-6);
        }
        ++checked;
    }
    // Keeps the skip above from emptying the test: more than half of the 100 pairs must get
    // through.
    EXPECT_GT(checked, 50);
}

TEST(ImagePlanePairs, BoundingProjectionOfTheOtherImagesCorners) {
    // A coronal scout at 1 mm; an axial slice of 200 x 100 mm at z = 20.
    const plane_ref::plane scout = coronal_plane(0, 400, 400, 1.0);
    // 400 columns and 200 rows at 0.5 make up the 200 by 100 mm. The far corner is therefore at
    // column 400 and row 200, the outer end of the extent, and not at the last pixel, 399 and 199.
    const plane_ref::plane slice{make(-50, -60, 20), make(1, 0, 0), make(0, 1, 0), 0.5, 0.5, 5, 400, 200};
    auto s = make_plane(scout);
    auto p = make_plane(slice);
    region_rect box;
    ASSERT_EQ(s->bounding_projection(*p, box), 0);
    // Reference: corners at columns 0 and 400 (x from -50 to 150), z = 20 at row 108.
    double c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    plane_ref::patient_to_pixel(scout, at(slice, 0, 0), c0, r0);
    plane_ref::patient_to_pixel(scout, at(slice, 400, 200), c1, r1);
    EXPECT_EQ(box.x, static_cast<int>(c0));
    EXPECT_EQ(box.y, static_cast<int>(r0));
    EXPECT_EQ(box.width, static_cast<int>(c1) - static_cast<int>(c0));
    EXPECT_EQ(box.height, 0);
    // x = -50 falls on scout column 78 and x = 150 on column 278, hence the width of 200. The
    // slice is square to the scout and its corners share z = 20, so they fall on the same row and
    // the height is 0.
    EXPECT_EQ(box.x, 78);
    EXPECT_EQ(box.width, 200);
    EXPECT_EQ(box.y, 108);
}

TEST(ImagePlaneReflection, RowsTowardTheRightAreReflected) {
    const plane_ref::plane r{make(100, -20, 5), make(-1, 0, 0), make(0, 1, 0), 0.5, 0.8, 1, 64, 32};
    auto p = make_plane(r);
    triplet_class before;
    ASSERT_EQ(p->patient_position_from_pixel(10, 3, before), 0);
    int reflected = 0;
    ASSERT_EQ(p->reflect_left_right_if_required(reflected), 0);
    EXPECT_EQ(reflected, 1);
    EXPECT_EQ(p->is_reflected_left_right(), 1);
    EXPECT_DOUBLE_EQ(p->row_direction.x, 1);
    triplet_class after;
    // The flip moves the origin to the far end of the row. With 64 columns and spacing s, old
    // column 10 lies at x = 100 - 10s; the new origin is at 100 - 63s, and column 53 lies 53s
    // further on, at the same place.
    ASSERT_EQ(p->patient_position_from_pixel(63 - 10, 3, after), 0);
    EXPECT_NEAR(after.x, before.x, 1e-12);
    EXPECT_NEAR(after.y, before.y, 1e-12);

    auto upright = make_plane(axial_plane(0));
    reflected = 5;
    EXPECT_EQ(upright->reflect_left_right_if_required(reflected), 0);
    EXPECT_EQ(reflected, 0);

    // Columns toward the front only log.
    const plane_ref::plane front{make(0, 0, 0), make(1, 0, 0), make(0, -1, 0), 1, 1, 1, 8, 8};
    auto f = make_plane(front);
    rq_log_capture cap;
    reflected = 5;
    EXPECT_EQ(f->reflect_back_front_if_required(reflected), 0);
    EXPECT_EQ(reflected, 0);
    // The direction stays at -1 although the call returned 0, so success does not mean that the
    // columns now run toward the back.
    EXPECT_DOUBLE_EQ(f->column_direction.y, -1);
    EXPECT_EQ(f->is_reflected_back_front(), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "image_plane_class::reflect_back_front_if_required: automatic flipping feature turned off"));

    image_plane_class blank;
    // An uninitialised plane leaves this value alone, whereas a successful call that turns nothing
    // writes 0 over it.
    reflected = 7;
    EXPECT_EQ(blank.reflect_left_right_if_required(reflected), -1);
    EXPECT_EQ(reflected, 7);
}

// Holds the candidate planes given to get_closest_slice. The order of the add calls matters,
// because equal distances are settled by place in the list. TearDown also runs after the test that
// adds nothing, so the clear has to cope with an empty list.
class ClosestSlice : public ::testing::Test {
protected:
    void TearDown() override { norva_ref_list_clear<image_plane_class>(list); }
    void add(const norva_ref_ptr<image_plane_class>& p) { norva_ref_list_push_back(list, p.get()); }
    norva_list_class list;
};

TEST_F(ClosestSlice, FirstOfTheNearestInTheFrameWins) {
    auto z0 = make_plane(axial_plane(0), "1.2.3", "a");
    auto z10 = make_plane(axial_plane(10), "1.2.3", "b");
    auto z20 = make_plane(axial_plane(20), "1.2.3", "c");
    auto near_other_frame = make_plane(axial_plane(5), "4.5.6", "d");
    norva_ref_ptr<image_plane_class> blank(new image_plane_class);
    norva_ref_ptr<image_plane_class> flat(new image_plane_class);
    // Row and column are parallel, so this plane has no normal to measure along. At z = 5 in the
    // requested frame it would be the nearest to the first point if it were not passed over.
    flat->initialize("", "", "e", "0\\0\\5", "1\\0\\0\\1\\0\\0", "1.2.3", "4", "4", "1\\1");
    add(norva_ref_ptr<image_plane_class>());
    add(blank);
    add(near_other_frame);
    add(flat);
    add(z20);
    add(z0);
    add(z10);
    rq_log_capture cap;
    norva_ref_ptr<image_plane_class> out;
    // z0 and z10 are both 5 away and z0 was added first, so it wins; z20 is 15 away. The plane at
    // z = 5 in the other frame has distance 0 but does not count.
    ASSERT_EQ(get_closest_slice(triplet_class(3, 4, 5), "1.2.3", list, out), 0);
    EXPECT_EQ(out.get(), z0.get());
    // At z = 14 the distances to z0, z10 and z20 are 14, 4 and 6, so z10 wins although it comes
    // last in the list.
    ASSERT_EQ(get_closest_slice(triplet_class(3, 4, 14), "1.2.3", list, out), 0);
    EXPECT_EQ(out.get(), z10.get());
    EXPECT_TRUE(cap.contains("get_closest_slice: plane element NULL. Continuing"));
    EXPECT_TRUE(cap.contains("get_closest_slice: plane for image is not initialized.  Continuing"));
    EXPECT_TRUE(cap.contains("get_closest_slice: no frame of reference uid for image"));
    EXPECT_TRUE(cap.contains("get_closest_slice: frame of reference uid's don't match"));
    EXPECT_TRUE(cap.contains("get_closest_slice: couldn't get relative position to image e. Continuing"));

    ASSERT_EQ(get_closest_slice(triplet_class(0, 0, 5), "4.5.6", list, out), 0);
    EXPECT_EQ(out.get(), near_other_frame.get());
    // out still holds the plane found by the call before; a search without a match resets it to
    // null.
    EXPECT_EQ(get_closest_slice(triplet_class(0, 0, 5), "7.7", list, out), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_closest_slice: couldn't find any images which work"));
    EXPECT_EQ(get_closest_slice(triplet_class(0, 0, 5), "", list, out), -1);
    EXPECT_TRUE(cap.contains("get_closest_slice: frame of reference uid for comparison position is NULL.  "
                             "Can't get closest slice for safety reasons"));
}

TEST_F(ClosestSlice, EmptyListIsRefused) {
    rq_log_capture cap;
    // Starts with a plane so that the null check shows the refusal clearing it.
    norva_ref_ptr<image_plane_class> out(new image_plane_class);
    EXPECT_EQ(get_closest_slice(triplet_class(), "1", list, out), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_closest_slice: no elements in the image list"));
}

}  // namespace
