// The zoom record of a canvas: its constructors, the software zoom factor and
// the hardware scaling areas, with their limits and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/pixels/canvas_zoom_info.h"
#include "tests/support/log_capture.h"

namespace {

// Makes a frame of stored size w x h; the tests set scale factors and origins on it afterwards as
// they need them.
norva_ref_ptr<pixel_info_class> frame(uint32_t w, uint32_t h, uint32_t rotation = 0) {
    norva_ref_ptr<pixel_info_class> p(
        new pixel_info_class(w, h, 8, 1, 0, 0, static_cast<int32_t>(w * h), 0, 1.0, 1.0, 0, 0, rotation, -1, -1, 1.0f, 1.0f));
    return p;
}

// A magnify record centred at 0, 0; the spacings of -1 leave it without pixel spacing.
canvas_zoom_info_class magnify(double m) { return canvas_zoom_info_class(2, 2, CANVAS_ZOOM_MAGNIFY, m, 0, 0, 0, 0, -1.0, -1.0); }

// Counts matching lines, not matches: a line that holds the text twice adds one.
int count_lines(const rq_log_capture& log, const std::string& text) {
    int n = 0;
    for (const std::string& l : log.lines()) n += l.find(text) != std::string::npos;
    return n;
}

TEST(ZoomInfo, UnityScalingFactors) {
    // The axis with the larger factor gets the ratio of the two and the other gets 1: 0.5 and 0.25
    // give 0.5 / 0.25 = 2 for x. Factors as close as 0.5 and 0.5005 count as equal. Zero or
    // negative input gives 1 for both and a log line.
    const struct {
        double x, y, ax, ay;
        bool logged;
    } cases[] = {{0.5, 0.5005, 1, 1, false}, {0.5, 0.25, 2, 1, false}, {0.25, 0.5, 1, 2, false},
                 {1, 1, 1, 1, false},        {0, 1, 1, 1, true},         {1, -2, 1, 1, true}};
    for (const auto& c : cases) {
        rq_log_capture log;
        // Zero is not an expected result, so the call has to write both values, even for refused
        // factors.
        double ax = 0, ay = 0;
        get_unity_scaling_factors(c.x, c.y, ax, ay);
        EXPECT_EQ(ax, c.ax) << c.x << "," << c.y;
        EXPECT_EQ(ay, c.ay) << c.x << "," << c.y;
        EXPECT_EQ(rq_logged(log, 'I', "get_unity_scaling_factors: incorrect factors for square: "), c.logged);
    }
}

TEST(ZoomInfo, MagnificationIsHeldWithinItsRange) {
    canvas_zoom_info_class z = magnify(1.0);
    // A value out of range is reported with -1 but still stored at the nearest limit, so callers
    // cannot take -1 to mean unchanged. NaN has no nearest limit and leaves the old value.
    EXPECT_EQ(z.set_magnification(150), -1);
    EXPECT_EQ(z.magnification, 100);
    EXPECT_EQ(z.set_magnification(0.005), -1);
    EXPECT_EQ(z.magnification, 0.01);
    EXPECT_EQ(z.set_magnification(std::nan("")), -1);
    EXPECT_EQ(z.magnification, 0.01);
    z.mode = CANVAS_ZOOM_SCALE_TO_FIT;
    // Setting a magnification also switches the record to magnify mode, whatever mode it had.
    EXPECT_EQ(z.set_magnification(1.0), 0);
    EXPECT_EQ(z.mode, CANVAS_ZOOM_MAGNIFY);
    // The full constructor: true size becomes magnify, spacings of -1 mean none.
    canvas_zoom_info_class t(7, 6, CANVAS_ZOOM_TRUE_SIZE, 3.0, 10, 20, 1, 2, 0.5, 0.7);
    EXPECT_EQ(t.mode, CANVAS_ZOOM_MAGNIFY);
    EXPECT_EQ(t.magnification, 3.0);
    EXPECT_EQ(t.has_pixel_spacing, 1);
    EXPECT_EQ(t.pixel_spacing_2, 0.7);
    EXPECT_EQ(t.magnify_algorithm, 7);
    EXPECT_EQ(t.minify_algorithm, 6);
    EXPECT_EQ(t.pan_mode, 2);
    // Without zoom the given 3.0 is dropped for 1.0. One spacing of -1 discards the pair, so the
    // valid 0.7 is replaced by 1.0 too.
    canvas_zoom_info_class none(2, 2, CANVAS_ZOOM_NONE, 3.0, 0, 0, 0, 0, -1.0, 0.7);
    EXPECT_EQ(none.magnification, 1.0);
    EXPECT_EQ(none.has_pixel_spacing, 0);
    EXPECT_EQ(none.pixel_spacing_2, 1.0);
}

TEST(ZoomInfo, PresentationStateConstructor) {
    // The corners count from 1 and are both inside the area: 1 to 512 becomes origin 0 and width
    // 512, with the centre at 256.
    const int32_t tl[2] = {1, 1}, br[2] = {512, 512};
    canvas_zoom_info_class a(PRESENTATION_SIZE_SCALE_TO_FIT, tl, br, nullptr, 1.0, 2, 2);
    EXPECT_EQ(a.mode, CANVAS_ZOOM_SCALE_TO_FIT);
    EXPECT_EQ(a.displayed_area.x, 0);
    EXPECT_EQ(a.displayed_area.y, 0);
    EXPECT_EQ(a.displayed_area.width, 512);
    EXPECT_EQ(a.displayed_area.height, 512);
    EXPECT_EQ(a.centre_x, 256);
    EXPECT_EQ(a.centre_y, 256);
    EXPECT_EQ(a.centre_on_rotated_image, 0);
    EXPECT_EQ(a.has_pixel_spacing, 0);
    // Corners in either order; a spacing pair is kept.
    const int32_t tl2[2] = {300, 41}, br2[2] = {101, 240};
    const double spacing[2] = {0.25, 0.5};
    canvas_zoom_info_class b(PRESENTATION_SIZE_TRUE_SIZE, tl2, br2, spacing, 1.0, 2, 2);
    // This constructor keeps the true-size mode, while the one taking a magnification turns it
    // into magnify.
    EXPECT_EQ(b.mode, CANVAS_ZOOM_TRUE_SIZE);
    // The smaller corner less one gives the origin, and the size counts both ends: x 101 to 300
    // starts at 100 and is 300 - 101 + 1 = 200 wide, which puts the centre at 100 + 100.
    EXPECT_EQ(b.displayed_area.x, 100);
    EXPECT_EQ(b.displayed_area.y, 40);
    EXPECT_EQ(b.displayed_area.width, 200);
    EXPECT_EQ(b.displayed_area.height, 200);
    EXPECT_EQ(b.centre_x, 200);
    EXPECT_EQ(b.has_pixel_spacing, 1);
    EXPECT_EQ(b.pixel_spacing_1, 0.25);
    canvas_zoom_info_class c(PRESENTATION_SIZE_MAGNIFY, tl, br, nullptr, 150, 2, 2);
    EXPECT_EQ(c.mode, CANVAS_ZOOM_MAGNIFY);
    // The range limit also holds here: 150 is stored as 100.
    EXPECT_EQ(c.magnification, 100);
    rq_log_capture log;
    // A mode outside the known ones still builds a usable record, with no zoom, and leaves a log
    // line.
    canvas_zoom_info_class d(7, tl, br, nullptr, 1.0, 2, 2);
    EXPECT_EQ(d.mode, CANVAS_ZOOM_NONE);
    EXPECT_TRUE(rq_logged(log, 'I', "canvas_zoom_info_class constructor: invalid presentation_size_mode 7"));
}

TEST(ZoomInfo, CopyAndEqual) {
    canvas_zoom_info_class a(2, 7, CANVAS_ZOOM_MAGNIFY, 2.5, 10, 20, 1, 1, 0.3, 0.4);
    canvas_zoom_info_class b(a);
    EXPECT_EQ(b.equal(a), 1);
    // The copy is a new object that nothing holds by reference yet.
    EXPECT_EQ(b.ref_count(), 0);
    // Only the x of the centre differs from a, which is enough to make the records unequal.
    b.set_centre(11, 20, 1);
    EXPECT_EQ(b.equal(a), 0);
    b.copy(a);
    EXPECT_EQ(b.equal(a), 1);
    // The displayed area is part of the comparison as well.
    b.displayed_area.width = 5;
    EXPECT_EQ(b.equal(a), 0);
    // Spacings count only when known.
    canvas_zoom_info_class c = magnify(2.0), d = magnify(2.0);
    d.pixel_spacing_1 = 9;
    EXPECT_EQ(c.equal(d), 1);
    // The difference set above is now compared, because both records claim a known spacing.
    c.has_pixel_spacing = d.has_pixel_spacing = 1;
    EXPECT_EQ(c.equal(d), 0);
}

TEST(ZoomInfo, SoftwareZoomFactors) {
    // Fitting takes the smaller ratio, min(300 / 512, 200 / 512) = 0.390625, and multiplies it by
    // the magnification. The floor keeps the shorter side at 4 pixels: 4 / 100 = 0.04 replaces
    // 0.001. Fitting 2 pixels into 1000 would need 500 and is held at 100.
    struct {
        const char* what;
        int32_t mode;
        double magnification;
        uint32_t w, h;
        int32_t cw, ch;
        float factor;
    } cases[] = {
        {"fit 512 square into 300 x 200", CANVAS_ZOOM_FIT_IMAGE, 1.0, 512, 512, 300, 200, 0.390625f},
        {"fit, times the magnification", CANVAS_ZOOM_FIT_IMAGE, 2.0, 512, 512, 300, 200, 0.78125f},
        {"magnify", CANVAS_ZOOM_MAGNIFY, 3.0, 512, 512, 300, 200, 3.0f},
        {"nearly one is one", CANVAS_ZOOM_MAGNIFY, 1.00005, 512, 512, 300, 200, 1.0f},
        {"the 4-pixel floor", CANVAS_ZOOM_MAGNIFY, 0.001, 100, 1000, 300, 200, 0.04f},
        {"the upper limit", CANVAS_ZOOM_FIT_IMAGE, 1.0, 2, 2, 1000, 1000, 100.0f},
    };
    for (const auto& c : cases) {
        canvas_zoom_info_class z = magnify(1.0);
        z.mode = c.mode;
        // Written to the field directly, because set_magnification would raise 0.001 to 0.01 and
        // force magnify mode before the call.
        z.magnification = c.magnification;
        norva_ref_ptr<pixel_info_class> d = frame(c.w, c.h);
        float factor = 0;
        double cx = 0, cy = 0;
        rq_log_capture log;
        ASSERT_EQ(z.find_pixel_scaling_factor(d.get(), 0.2, c.cw, c.ch, factor, cx, cy), 0) << c.what;
        EXPECT_FLOAT_EQ(factor, c.factor) << c.what;
        // Only the two limited cases log a change; rounding 1.00005 to 1 is silent.
        const bool changed = c.factor == 0.04f || c.factor == 100.0f;
        EXPECT_EQ(count_lines(log, "canvas_zoom_info_class::find_pixel_scaling_factor: Had to change scale factor from "),
                  changed ? 1 : 0)
            << c.what;
    }
}

TEST(ZoomInfo, ScaleToFitAndTrueSize) {
    norva_ref_ptr<pixel_info_class> d = frame(256, 256, 1);
    d->x_scale_factor = d->y_scale_factor = 0.5;
    canvas_zoom_info_class fit = magnify(1.0);
    fit.mode = CANVAS_ZOOM_SCALE_TO_FIT;
    // The area is 100 wide and 200 high in unscaled pixels; the scale factor of 0.5 makes it 50 x
    // 100 in the stored frame.
    fit.displayed_area.set(100, 200, 0, 0);
    float f = 0;
    double cx = 0, cy = 0;
    ASSERT_EQ(fit.find_pixel_scaling_factor(d.get(), 0, 400, 400, f, cx, cy), 0);
    EXPECT_FLOAT_EQ(f, 4.0f);  // min(400 / 50, 400 / 100)
    fit.displayed_area.set(0, 200, 0, 0);
    // An area without width has no ratio to fit, so the call refuses.
    EXPECT_EQ(fit.find_pixel_scaling_factor(d.get(), 0, 400, 400, f, cx, cy), -1);

    canvas_zoom_info_class truth = magnify(1.5);
    truth.mode = CANVAS_ZOOM_TRUE_SIZE;
    {
        rq_log_capture log;
        // A missing hardware spacing is not a failure: the call succeeds, falls back to the
        // magnification of 1.5 and logs an error.
        ASSERT_EQ(truth.find_pixel_scaling_factor(d.get(), 0, 400, 400, f, cx, cy), 0);
        EXPECT_FLOAT_EQ(f, 1.5f);
        EXPECT_TRUE(rq_logged(log, 'E', ": True size requested, but hardware pixel spacing not set"));
    }
    {
        rq_log_capture log;
        // With the hardware spacing known, the image spacing is now the missing one; the fallback
        // is the same but the log level is lower.
        ASSERT_EQ(truth.find_pixel_scaling_factor(d.get(), 0.25, 400, 400, f, cx, cy), 0);
        EXPECT_FLOAT_EQ(f, 1.5f);
        EXPECT_TRUE(rq_logged(log, 'I', ": No image pixel spacing info for doing true-size"));
    }
    truth.has_pixel_spacing = 1;
    truth.pixel_spacing_1 = 0.1;
    truth.pixel_spacing_2 = 0.3;
    // A quarter turn takes the second spacing: 0.3 / 0.5 / 0.25.
    ASSERT_EQ(truth.find_pixel_scaling_factor(d.get(), 0.25, 400, 400, f, cx, cy), 0);
    // The first spacing would have given 0.1 / 0.5 / 0.25 = 0.8, so this shows which of the two is
    // used. The magnification of 1.5 has no part in it.
    EXPECT_FLOAT_EQ(f, 2.4f);
    d->x_scale_factor = 0;
    // The scale factor is a divisor here, so zero is refused.
    EXPECT_EQ(truth.find_pixel_scaling_factor(d.get(), 0.25, 400, 400, f, cx, cy), -1);
}

TEST(ZoomInfo, CentreComesThroughTheLayout) {
    norva_ref_ptr<pixel_info_class> d = frame(200, 100, 1);  // stored 200 x 100 of a 100 x 200 image
    d->x_scale_factor = d->y_scale_factor = 2;
    d->actual_x_origin = 5;
    // The quarter turn exchanges the sides, so the unrotated size is the stored one with width and
    // height swapped.
    d->set_unrotated_unscaled_size(100, 200);
    canvas_zoom_info_class z = magnify(2.0);
    z.set_centre(10, 20, 0);
    float f = 0;
    double cx = 0, cy = 0;
    ASSERT_EQ(z.find_pixel_scaling_factor(d.get(), 0, 300, 300, f, cx, cy), 0);
    // Unrotated (10, 20) turns to (200 - 1 - 20, 10), then scales.
    EXPECT_EQ(cx, 179 * 2 + 5);
    EXPECT_EQ(cy, 20);
    // A last argument of 1 says the centre is already on the rotated image, so it is scaled and
    // moved but not turned: 10 * 2 + 5 = 25 and 20 * 2 = 40.
    z.set_centre(10, 20, 1);
    ASSERT_EQ(z.find_pixel_scaling_factor(d.get(), 0, 300, 300, f, cx, cy), 0);
    EXPECT_EQ(cx, 25);
    EXPECT_EQ(cy, 40);
}

TEST(ZoomInfo, ZeroSizesAndModesRefuse) {
    const struct {
        const char* what;
        int32_t mode;
        uint32_t w, h;
        int32_t cw, ch;
        bool with_frame;
    } cases[] = {
        {"no zoom", CANVAS_ZOOM_NONE, 512, 512, 300, 300, true},
        {"no frame", CANVAS_ZOOM_MAGNIFY, 512, 512, 300, 300, false},
        {"zero image width", CANVAS_ZOOM_MAGNIFY, 0, 512, 300, 300, true},
        {"zero image height to fit", CANVAS_ZOOM_FIT_IMAGE, 512, 0, 300, 300, true},
        {"zero canvas", CANVAS_ZOOM_FIT_IMAGE, 512, 512, 0, 300, true},
        {"negative canvas", CANVAS_ZOOM_MAGNIFY, 512, 512, 300, -1, true},
        {"unknown mode", 9, 512, 512, 300, 300, true},
    };
    for (const auto& c : cases) {
        canvas_zoom_info_class z = magnify(2.0);
        z.mode = c.mode;
        norva_ref_ptr<pixel_info_class> d = frame(c.w, c.h);
        // No valid factor is negative, so finding -7 afterwards shows that a refused call left the
        // output alone.
        float f = -7;
        double cx = 0, cy = 0;
        EXPECT_EQ(z.find_pixel_scaling_factor(c.with_frame ? d.get() : nullptr, 0, c.cw, c.ch, f, cx, cy), -1)
            << c.what;
        EXPECT_EQ(f, -7) << c.what;
        region_rect s, dst;
        norva_ref_ptr<pixel_info_class> hw;
        // The hardware form must refuse the same cases, and hand back no frame.
        EXPECT_EQ(z.hardware_scale_info(0, c.with_frame ? d.get() : nullptr, 0, c.cw, c.ch, s, dst, hw), -1)
            << c.what;
        EXPECT_FALSE(hw) << c.what;
    }
}

TEST(ZoomInfo, HardwareScaling) {
    norva_ref_ptr<pixel_info_class> d = frame(512, 512);
    d->actual_x_origin = 200;
    d->actual_y_origin = 100;
    canvas_zoom_info_class z = magnify(2.0);
    // The centre is given without the origin, which the call adds back: 56 + 200 and 156 + 100
    // give 256, 256 in the frame.
    z.set_centre(256 - 200, 256 - 100, 1);  // the middle of the frame on the output
    region_rect source, destination;
    norva_ref_ptr<pixel_info_class> hw;
    ASSERT_EQ(z.hardware_scale_info(0, d.get(), 0, 600, 500, source, destination, hw), 0);
    EXPECT_EQ(destination.width, 600);
    EXPECT_EQ(destination.height, 500);
    EXPECT_EQ(destination.x, 0);
    EXPECT_EQ(destination.y, 0);
    // At twice the size the canvas of 600 x 500 shows 300 x 250 source pixels, starting at 256 -
    // 150 = 106 and 256 - 125 = 131.
    EXPECT_EQ(source.width, 300);
    EXPECT_EQ(source.height, 250);
    EXPECT_EQ(source.x, 106);
    EXPECT_EQ(source.y, 131);
    ASSERT_TRUE(hw);
    EXPECT_EQ(hw->width, 600u);
    EXPECT_EQ(hw->height, 500u);
    EXPECT_EQ(hw->x_scale_factor, 2.0);
    // The new origin is measured from the corner of the source area and then scaled; it may be
    // negative, as in y with 2 * (100 - 131) = -62.
    EXPECT_EQ(hw->actual_x_origin, 2 * (200 - 106));
    EXPECT_EQ(hw->actual_y_origin, 2 * (100 - 131));
    EXPECT_EQ(hw->square_x_scale_factor, 1.0f);
    // A smaller picture is centred in the canvas.
    z.set_magnification(1.0);
    // At size 1 the whole 512 x 512 frame fits, so the destination shrinks to it and y starts at
    // (700 - 512) / 2 = 94.
    ASSERT_EQ(z.hardware_scale_info(0, d.get(), 0, 601, 700, source, destination, hw), 0);
    EXPECT_EQ(destination.width, 512);
    EXPECT_EQ(destination.x, 45);  // 300.5 - 256 rounds away from zero
    EXPECT_EQ(destination.y, 94);
    // Hardware only magnifies, and only with the bilinear algorithms.
    z.set_magnification(0.5);
    EXPECT_EQ(z.hardware_scale_info(0, d.get(), 0, 600, 500, source, destination, hw), -1);
    z.set_magnification(2.0);
    z.magnify_algorithm = 6;
    EXPECT_EQ(z.hardware_scale_info(0, d.get(), 0, 600, 500, source, destination, hw), -1);
    z.magnify_algorithm = 7;
    // The same call succeeds once the algorithm is 7 again, so the refusal before it came from the
    // algorithm alone.
    EXPECT_EQ(z.hardware_scale_info(0, d.get(), 0, 600, 500, source, destination, hw), 0);
}

TEST(ZoomInfo, UyvySourceColumnIsEvenedBeforeAndAfterKeepingItInTheImage) {
    struct {
        double centre;
        uint32_t width;
        int32_t x, j;
    } cases[] = {
        {255, 512, 106, 300},  // 105 becomes 106
        {256, 512, 106, 300},
        {500, 511, 212, 299},  // kept in at 211, evened to 212, then one column short
        {100, 512, 0, 300},    // moved forward from -50 to 0
    };
    for (const auto& c : cases) {
        norva_ref_ptr<pixel_info_class> d = frame(c.width, 512);
        canvas_zoom_info_class z = magnify(2.0);
        z.set_centre(c.centre, 256, 1);
        region_rect source, destination;
        norva_ref_ptr<pixel_info_class> hw;
        // The first argument of 1 asks for a UYVY source, whose column must be even. For centre
        // 500 the start 500 - 150 = 350 would run past 511, so it moves back to 211 and is evened
        // up to 212, leaving 511 - 212 = 299 columns.
        ASSERT_EQ(z.hardware_scale_info(1, d.get(), 0, 600, 600, source, destination, hw), 0) << c.centre;
        EXPECT_EQ(source.x, c.x) << c.centre;
        EXPECT_EQ(source.width, c.j) << c.centre;
    }
}

TEST(ZoomInfo, KeepSourceInImage) {
    // A block past the far edge moves back by the smaller of its overhang and its start; one
    // starting before 0 moves forward by the smaller of its start and the room left. So 400 + 300
    // overhangs 512 by 188 and goes to 212, while 600 at 10 overhangs by 98 but moves back only
    // 10.
    struct {
        int32_t j, image, x, want;
    } cases[] = {
        {300, 512, 400, 212},   // overhangs the far edge: back by the overhang
        {300, 512, 100, 100},   // inside: stays
        {300, 512, -50, 0},     // starts before, room at the far edge: forward
        {600, 512, -50, -50},   // larger than the image: no room to move
        {600, 512, 10, 0},      // starts inside, overhangs: back by its start at most
        {100, 512, -600, 0},    // forward by its start, the smaller of the two
    };
    for (const auto& c : cases) {
        int32_t x = c.x, y = c.x;
        // Both axes get the same numbers, so the one expected value checks x and y alike.
        canvas_zoom_info_class::keep_source_in_image(c.j, c.j, c.image, c.image, x, y);
        EXPECT_EQ(x, c.want) << c.j << " " << c.x;
        EXPECT_EQ(y, c.want) << c.j << " " << c.x;
    }
}

}  // namespace
