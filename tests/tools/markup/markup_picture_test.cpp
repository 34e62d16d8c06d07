// What the engine draws, as the X server shows it: on an Xvfb of the test's
// own, the 512 x 512 CT in a cell of its stored size gets a caliper, a
// rectangle, a freeform outline, an angle and an arrow from canvas points.
// The pixels they change lie within one pixel of the segments Pillow draws
// from the same points (their labels and the angle's middle marks masked) and cover at least 95 % of
// them; the handle squares drawn then are Pillow's squares exactly where no
// shape was drawn before. The pictures go to RQ_TEST_PICTURES when it is set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "port/testkit/xvfb.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/tools/markup/markup_fixture.h"

namespace markup_test {
namespace {

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0; }

// Compares the grabs: "L x0 y0 x1 y1" segments, "M x0 y0 x1 y1" label boxes
// (masked), "S x y r" handle squares; prints "outside covered squares_off".
const char k_compare[] =
    "import sys, numpy as np\n"
    "from PIL import Image, ImageDraw\n"
    "before, after, squares, drawing, out = sys.argv[1:6]\n"
    "a = np.asarray(Image.open(before).convert('RGB')).astype(int)\n"
    "b = np.asarray(Image.open(after).convert('RGB')).astype(int)\n"
    "c = np.asarray(Image.open(squares).convert('RGB')).astype(int)\n"
    "h, w = a.shape[:2]\n"
    "lines = Image.new('L', (w, h)); dl = ImageDraw.Draw(lines)\n"
    "boxes = Image.new('L', (w, h)); sq = Image.new('L', (w, h)); ds = ImageDraw.Draw(sq)\n"
    "for row in open(drawing):\n"
    "    f = row.split(); n = [float(t) for t in f[1:]]\n"
    "    for d in (0, 1):\n"
    "        if f[0] == 'L': dl.line([(n[0] + d, n[1] + d), (n[2] + d, n[3] + d)], fill=255, width=1)\n"
    "        elif f[0] == 'S':\n"
    "            ds.rectangle([n[0] + d, n[1] + d, n[2] + d, n[3] + d], outline=255)\n"
    "    if f[0] == 'M': ImageDraw.Draw(boxes).rectangle([n[0], n[1], n[2], n[3]], fill=255)\n"
    "L = np.asarray(lines) > 0; M = np.asarray(boxes) > 0; S = np.asarray(sq) > 0\n"
    "def grow(m):\n"
    "    g = m.copy()\n"
    "    for dy in (-1, 0, 1):\n"
    "        for dx in (-1, 0, 1): g |= np.roll(np.roll(m, dy, 0), dx, 1)\n"
    "    return g\n"
    "changed = (a != b).any(axis=2)\n"
    "outside = changed & ~grow(L) & ~M\n"
    "covered = (L & grow(changed)).sum() / max(1, L.sum())\n"
    "added = (b != c).any(axis=2)\n"
    "free = ~grow(changed)\n"
    "squares_off = ((added != S) & free).sum()\n"
    "pic = np.zeros((h, w, 3), np.uint8); pic[L] = (0, 255, 0); pic[changed] = (255, 255, 255)\n"
    "pic[outside] = (255, 0, 0); pic[M] //= 2\n"
    "Image.fromarray(pic).save(out + '/markup_compare.png')\n"
    "Image.fromarray((S * 255).astype(np.uint8)).save(out + '/markup_squares_pillow.png')\n"
    "print(int(outside.sum()), '%.4f' % covered, int(squares_off), int(S.sum()))\n";

class markup_picture_test : public markup_engine_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb", "dump2dcm");
        RQ_REQUIRE_TOOL(pillow_available(), "python3 with PIL and numpy (python3-pil, python3-numpy)");
        start_x11_session(xserver_, scope_);
        if (HasFatalFailure()) return;
        markup_engine_test::SetUp();
    }
    void TearDown() override {
        markup_engine_test::TearDown();
        scope_.reset();
        xserver_.reset();
    }
    std::string folder() const {
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        return kept ? kept : dir_.path();
    }
    // The cell as the X server shows it, cut from the screen window's shot.
    void shoot(const widget_image_ref& cell, const std::string& name) {
        force_widget_redraw(cell->canvas_of());
        settle_x11(display_->display);
        port::x11::sync();
        const std::string whole = dir_.path() + "/" + name + "_window.png";
        shoot_x11_window(display_->parent, whole);
        if (HasFatalFailure()) return;
        const port::test::image shot = port::test::image::read_png(whole);
        port::win::POINT at{0, 0};
        port::win::MapWindowPoints(cell->canvas_of()->m_hWnd, display_->parent, &at, 1);
        int32_t w = 0, h = 0;
        get_widget_dimensions(cell->canvas_of(), w, h);
        port::test::image part(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) part.set(x, y, shot.at(at.x + x, at.y + y));
        ASSERT_TRUE(part.write_png(folder() + "/" + name + ".png"));
    }

    std::unique_ptr<port::test::xvfb> xserver_;
    std::unique_ptr<port::test::backend_scope> scope_;
};

void segment(std::ostringstream& s, double x0, double y0, double x1, double y1) {
    s << "L " << x0 << " " << y0 << " " << x1 << " " << y1 << "\n";
}

void label_box(std::ostringstream& s, const base_caption_item_class& label) {
    region_rect r;
    label.get_bounding_box(r);
    if (r.width <= 0 || r.height <= 0) return;
    s << "M " << r.x - 1 << " " << r.y - 1 << " " << r.right() + 1 << " " << r.y + r.height + 1 << "\n";
}

TEST_P(markup_picture_test, ShapesAndHandlesX11DrawPillowsSegments) {
    // A window wider than the values: every pixel a middle grey, so that
    // both the white lines and their black shadows change what they cover.
    image_values s = ct_values();
    s.window_centre = "1024";
    s.window_width = "8192";
    widget_image_ref cell = show(s);
    ASSERT_TRUE(cell);
    shoot(cell, "markup_before");
    if (HasFatalFailure()) return;
    std::ostringstream drawing;

    // Caliper from (60, 60) to (200, 90), ticks of 0.01 of the image's extent.
    ASSERT_EQ(engine_->perform_caliper_select(0, 60, 60, cell, 0, 1.0f), 0);
    ASSERT_EQ(engine_->perform_caliper_motion(0, 200, 90, cell), 0);
    ASSERT_EQ(engine_->perform_caliper_select(0, 200, 90, cell, 0, 1.0f), 0);
    {
        const double len = std::hypot(140.0, 30.0), ux = 140 / len, uy = 30 / len, q = 5.12;
        segment(drawing, 60, 60, 200, 90);
        for (auto p : {std::pair<double, double>{60, 60}, {200, 90}})
            segment(drawing, p.first - q * uy, p.second + q * ux, p.first + q * uy, p.second - q * ux);
    }
    // Rectangle from (260, 60) to (420, 180), measured.
    ASSERT_EQ(engine_->perform_rectangle_select(0, 260, 60, cell, 0, nullptr, 1.0f, 0), 0);
    ASSERT_EQ(engine_->perform_rectangle_motion(0, 420, 180, cell, 0), 0);
    ASSERT_EQ(engine_->perform_rectangle_select(0, 420, 180, cell, 0, nullptr, 1.0f, 0), 0);
    segment(drawing, 260, 60, 420, 60);
    segment(drawing, 420, 60, 420, 180);
    segment(drawing, 420, 180, 260, 180);
    segment(drawing, 260, 180, 260, 60);
    // Freeform (60, 260), (200, 280), (150, 400), closed.
    ASSERT_EQ(engine_->perform_freeform_select(0, 60, 260, cell, 0, nullptr, 1.0f, 0), 0);
    for (auto p : {std::pair<int, int>{200, 280}, {150, 400}}) {
        ASSERT_EQ(engine_->perform_freeform_motion(0, p.first, p.second, cell), 0);
        ASSERT_EQ(engine_->perform_freeform_select(0, p.first, p.second, cell, 0, nullptr, 1.0f, 0), 0);
    }
    ASSERT_EQ(engine_->accept_freeform(), 0);
    segment(drawing, 60, 260, 200, 280);
    segment(drawing, 200, 280, 150, 400);
    segment(drawing, 150, 400, 60, 260);
    // Angle: arm 1 from (300, 300) to (420, 300), arm 2 from (300, 320) to (330, 440).
    for (auto c : {std::pair<int, int>{300, 300}, {420, 300}, {300, 320}, {330, 440}}) {
        if (engine_->angle_item) ASSERT_EQ(engine_->perform_angle_motion(0, c.first, c.second, cell, 0), 0);
        ASSERT_EQ(engine_->perform_angle_select(0, c.first, c.second, cell, 0, 1.0f, 0), 0);
    }
    segment(drawing, 300, 300, 420, 300);
    segment(drawing, 300, 320, 330, 440);
    // The small marks at the arms' middles, which the labels hang from.
    drawing << "M 357 297 363 305\nM 312 377 318 385\n";
    // Arrow at (100, 460), turned -45 degrees, 51 pixels long: its outline.
    arrow_orientation = -45;
    arrow_previous_point[0] = 100;
    arrow_previous_point[1] = 460;
    ASSERT_EQ(engine_->perform_arrow_motion(0, 100, 460, cell, 0), 0);
    ASSERT_EQ(engine_->perform_arrow_select(0, 0, 0, cell, 1.0f), 0);
    {
        const double outline[8][2] = {{0, 0}, {7, -7}, {7, -3}, {19, -3}, {19, 3}, {7, 3}, {7, 7}, {0, 0}};
        const double unit = 51.0 / 19.0, t = -45 * std::acos(-1.0) / 180, cs = std::cos(t), sn = std::sin(t);
        double px = 100, py = 460;
        for (int i = 1; i < 8; ++i) {
            const double x = outline[i][0], y = outline[i][1];
            const double nx = std::round(100 + unit * (x * cs + y * sn)), ny = std::round(460 + unit * (y * cs - x * sn));
            segment(drawing, px, py, nx, ny);
            px = nx, py = ny;
        }
    }
    ASSERT_EQ(markup_count(), 5);
    shoot(cell, "markup_shapes");
    if (HasFatalFailure()) return;
    // Labels as laid out on this canvas.
    caption_class shown;
    ASSERT_EQ(get_widget_caption_copy(cell->canvas_of(), shown, 3), 0);
    for (const caption_entry& e : shown.entries) {
        if (auto* c = dynamic_cast<caption_caliper_class*>(e.item.get())) label_box(drawing, c->label_item);
        if (auto* a = dynamic_cast<caption_angle_class*>(e.item.get())) {
            label_box(drawing, a->angle_label);
            label_box(drawing, a->supplement_label);
        }
        if (auto* r = dynamic_cast<caption_region_item_class*>(e.item.get()))
            for (const caption_text_class* t : {&r->pixel_count_label, &r->perimeter_label, &r->area_label,
                                                &r->area_exponent_label, &r->average_label, &r->deviation_label})
                label_box(drawing, *t);
    }

    // Every handle, squares of half side 3 (the reset's magnification).
    ASSERT_EQ(engine_->create_image_objects(cell, 0), 0);
    ASSERT_EQ(engine_->draw_all_squares(1, norva_string_class(""), 0), 0);
    ASSERT_EQ(engine_->get_square_radius(), 3);
    for (const caption_entry& e : image()->get_markup_list()->entries) {
        std::vector<caption_point_f> handles;
        std::vector<uint8_t> large;
        ASSERT_EQ(display_markup_class::caption_handles("t", *e.item, handles, &large), 0);
        // The corners on the canvas, rounded half away from zero as every
        // caption point is.
        for (size_t i = 0; i < handles.size(); ++i) {
            const double r = large[i] ? 4.5 : 3.0;
            drawing << "S " << caption_round(handles[i].x - r) << " " << caption_round(handles[i].y - r) << " "
                 << caption_round(handles[i].x + r) << " " << caption_round(handles[i].y + r) << "\n";
        }
    }
    shoot(cell, "markup_squares");
    if (HasFatalFailure()) return;

    const std::string spec_path = dir_.path() + "/markup_spec.txt", script = dir_.path() + "/compare.py";
    ASSERT_TRUE(rq_write_file(spec_path, drawing.str()));
    ASSERT_TRUE(rq_write_file(script, k_compare));
    std::string out;
    ASSERT_EQ(rq_run("/usr/bin/python3 '" + script + "' '" + folder() + "/markup_before.png' '" + folder() +
                         "/markup_shapes.png' '" + folder() + "/markup_squares.png' '" + spec_path + "' '" + folder() +
                         "' 2>&1",
                     &out),
              0)
        << out;
    std::istringstream result(out);
    int outside = -1, squares_off = -1, square_pixels = 0;
    double covered = 0;
    result >> outside >> covered >> squares_off >> square_pixels;
    EXPECT_EQ(outside, 0) << "changed pixels farther than one pixel from every segment: " << out;
    EXPECT_GE(covered, 0.95) << out;
    EXPECT_GT(square_pixels, 100) << out;
    EXPECT_EQ(squares_off, 0) << "square pixels unlike Pillow's: " << out;
}

// A rectangle drawn, then moved by its centre, stretched by its far corner
// and turned 30 degrees by its rotation handle: what the cell shows after
// is Pillow's turned rectangle from the stored corners and angle.
TEST_P(markup_picture_test, RectangleMovedResizedAndTurnedByHandleDragsX11DrawsPillowsRectangle) {
    image_values s = ct_values();
    s.window_centre = "1024";
    s.window_width = "8192";
    widget_image_ref cell = show(s);
    ASSERT_TRUE(cell);
    shoot(cell, "edit_before");
    if (HasFatalFailure()) return;
    // A rectangle without statistics, so that only its outline shows.
    ASSERT_EQ(engine_->perform_rectangle_select(0, 100, 100, cell, 0, nullptr, 1.0f, 0), 0);
    ASSERT_EQ(engine_->perform_rectangle_motion(0, 260, 200, cell, 0), 0);
    ASSERT_EQ(engine_->perform_rectangle_select(0, 260, 200, cell, 0, nullptr, 1.0f, 0), 0);
    auto drag = [&](int32_t gx, int32_t gy, int32_t mx, int32_t my) {
        ASSERT_EQ(engine_->create_image_objects(cell, 0), 0);
        ASSERT_EQ(engine_->perform_edit_motion(gx, gy, cell, 0, ""), 0);
        ASSERT_EQ(engine_->perform_edit_motion((gx + mx) / 2, (gy + my) / 2, cell, 0, ""), 0);
        ASSERT_EQ(engine_->perform_edit_motion(mx, my, cell, 0, ""), 0);
        ASSERT_EQ(engine_->perform_edit_completed(cell), 0);
        engine_->set_markup_edit_handle(-1);
    };
    drag(180, 150, 200, 170);  // centre: now (120, 120) to (280, 220)
    drag(280, 220, 300, 240);  // far corner: (120, 120) to (300, 240)
    drag(300, 120, 276, 30);   // rotation handle at 30 degrees from (120, 120)
    auto* rect = dynamic_cast<caption_rectangle_class*>(markup(0).get());
    ASSERT_TRUE(rect);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, theta = 0;
    rect->get_point(0, x0, y0);
    rect->get_point(1, x1, y1);
    rect->get_rotation(theta);
    EXPECT_EQ(x0, 120.0f);
    EXPECT_EQ(y0, 120.0f);
    EXPECT_EQ(x1, 300.0f);
    EXPECT_EQ(y1, 240.0f);
    EXPECT_NEAR(theta, 30.0, 0.1);
    shoot(cell, "edit_after");
    if (HasFatalFailure()) return;
    std::ostringstream drawing;
    const double a = -theta * std::acos(-1.0) / 180, c = std::cos(a), sn = std::sin(a);
    const double corners[5][2] = {{0, 0}, {x1 - x0, 0}, {x1 - x0, y1 - y0}, {0, y1 - y0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        auto at = [&](int k, double& X, double& Y) {
            X = x0 + corners[k][0] * c - corners[k][1] * sn;
            Y = y0 + corners[k][0] * sn + corners[k][1] * c;
        };
        double ax = 0, ay = 0, bx = 0, by = 0;
        at(i, ax, ay);
        at(i + 1, bx, by);
        segment(drawing, ax, ay, bx, by);
    }
    const std::string spec_path = dir_.path() + "/edit_spec.txt", script = dir_.path() + "/compare.py";
    ASSERT_TRUE(rq_write_file(spec_path, drawing.str()));
    ASSERT_TRUE(rq_write_file(script, k_compare));
    std::string out;
    const std::string after = folder() + "/edit_after.png";
    ASSERT_EQ(rq_run("/usr/bin/python3 '" + script + "' '" + folder() + "/edit_before.png' '" + after + "' '" +
                         after + "' '" + spec_path + "' '" + folder() + "' 2>&1",
                     &out),
              0)
        << out;
    std::istringstream result(out);
    int outside = -1, squares_off = -1, square_pixels = 0;
    double covered = 0;
    result >> outside >> covered >> squares_off >> square_pixels;
    EXPECT_EQ(outside, 0) << "changed pixels farther than one pixel from the turned rectangle: " << out;
    EXPECT_GE(covered, 0.95) << out;
}

INSTANTIATE_TEST_SUITE_P(Databases, markup_picture_test, ::testing::Values("sqlite"));

}  // namespace
}  // namespace markup_test
