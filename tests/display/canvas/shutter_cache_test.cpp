// Display shutters carried onto the display: the regions drawn into a DC
// (visible white, hidden black) and grabbed, then compared with the shapes
// Pillow draws and numpy turns and zooms; the width and radius rules; the
// one-span-per-row form; and bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/canvas/shutter_cache.h"
#include "imaging/planes/rotated_coordinates.h"
#include "port/gdi/gdi.h"
#include "port/testkit/image.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/markup/support/shutter_plane.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;

// The layout of an image of w x h shown in orientation code at a whole zoom,
// the stored image's (0, 0) at origin on the display.
norva_ref_ptr<pixel_info_class> layout(int32_t w, int32_t h, int32_t code, int32_t zoom, int32_t ox = 0,
                                       int32_t oy = 0) {
    int32_t sw = 0, sh = 0;
    get_rotated_dimensions(w, h, code, sw, sh);
    norva_ref_ptr<pixel_info_class> p(new pixel_info_class(
        static_cast<uint32_t>(sw * zoom), static_cast<uint32_t>(sh * zoom), 8, 1, 0, 0, sw * zoom * sh * zoom, 0,
        zoom, zoom, ox, oy, static_cast<uint32_t>(code), -1, -1, 1.0f, 1.0f));
    p->set_unrotated_unscaled_size(w, h);
    return p;
}

struct regions {
    norva_ref_ptr<region_list_class> visible, hidden;
    norva_ref_ptr<region_row_index_class> visible_index, hidden_index;
};

regions shutter_regions(const image_shutter_class* shutter, const pixel_info_class* info, int32_t x_offset,
                        int32_t y_offset, int32_t w, int32_t h, const region_box* clip = nullptr,
                        int32_t pair = 1) {
    shutter_cache_class cache(0);
    regions r;
    cache.get_region_list(pair, shutter, clip, info, x_offset, y_offset, w, h, r.visible, r.hidden, r.visible_index,
                          r.hidden_index);
    return r;
}

void fill_spans(HDC dc, const region_list_class& region, HBRUSH brush) {
    const region_span* s = region.spans();
    for (int32_t i = 0; i < region.span_count(); ++i) {
        RECT rect{s[i].first, s[i].row, s[i].last + 1, s[i].row + 1};
        FillRect(dc, &rect, brush);
    }
}

// The buffer as the canvas leaves it: the visible spans looked up (white),
// then the hidden spans filled (black).
port::test::image draw(const regions& r, int32_t w, int32_t h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    RECT all{0, 0, w, h};
    FillRect(dc, &all, black);
    if (r.visible) fill_spans(dc, *r.visible, white);
    if (r.hidden) fill_spans(dc, *r.hidden, black);
    port::test::image picture = port::test::image::from_dc(dc);
    SelectObject(dc, old);
    DeleteObject(white);
    DeleteObject(black);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return picture;
}

// Cases for the oracle, one JSON object each; pictures go to
// $RQ_SHUTTER_PICTURES when set (to look at them), else to a temporary folder.
class oracle_cases {
public:
    oracle_cases() {
        const char* keep = std::getenv("RQ_SHUTTER_PICTURES");
        folder_ = keep && *keep ? keep : temp_.path();
    }

    // Draws the shutter on the layout and records the case.
    void add(const std::string& name, const image_shutter_class& shutter, int32_t w, int32_t h, int32_t code,
             int32_t zoom, int32_t ox, int32_t oy, int32_t xoff, int32_t yoff, int32_t out_w, int32_t out_h,
             const std::string& shape) {
        norva_ref_ptr<pixel_info_class> info = layout(w, h, code, zoom, ox, oy);
        regions r = shutter_regions(&shutter, info.get(), xoff, yoff, out_w, out_h);
        const std::string png = folder_ + "/" + name + ".png";
        EXPECT_TRUE(draw(r, out_w, out_h).write_png(png)) << name;
        std::ostringstream s;
        s << "{\"name\": \"" << name << "\", \"png\": \"" << png << "\", \"out_w\": " << out_w
          << ", \"out_h\": " << out_h << ", \"image_w\": " << w << ", \"image_h\": " << h << ", \"code\": " << code
          << ", \"zoom\": " << zoom << ", \"origin\": [" << ox << ", " << oy << "], \"offset\": [" << xoff << ", "
          << yoff << "], " << shape << "}";
        cases_.push_back(s.str());
    }

    // Runs the oracle over every case; "" when all match.
    std::string check() {
        const std::string list = temp_.file("cases.json");
        std::string text = "[";
        for (size_t i = 0; i < cases_.size(); ++i) text += (i ? ",\n" : "") + cases_[i];
        rq_write_file(list, text + "]");
        const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
        const std::string script = std::string(top ? top : ".") + "/tests/display/canvas/data/shutter_oracle.py";
        std::string out;
        const int status = rq_run("/usr/bin/python3 '" + script + "' '" + list + "' 2>&1", &out);
        return status == 0 ? "" : out;
    }

    std::string raw_file(const std::vector<uint16_t>& words) {
        const std::string path = temp_.file("plane" + std::to_string(raw_count_++) + ".raw");
        std::string bytes;
        for (uint16_t v : words) {
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        }
        rq_write_file(path, bytes);
        return path;
    }

private:
    rq_temp_dir temp_;
    std::string folder_;
    std::vector<std::string> cases_;
    int raw_count_ = 0;
};

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0; }

image_shutter_class* rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t value = 0) {
    return new image_shutter_class(0, 0, 0, 0, 0, 1, left, right, top, bottom, 0, 0, nullptr, value);
}

image_shutter_class* circle(int32_t column, int32_t row, int32_t radius_columns, int32_t radius_rows) {
    return new image_shutter_class(1, column, row, radius_columns, radius_rows, 0, 0, 0, 0, 0, 0, 0, nullptr, 0);
}

image_shutter_class* polygon(const std::vector<int32_t>& values) {
    return new image_shutter_class(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, static_cast<int32_t>(values.size()),
                                   values.data(), 0);
}

// The transforms every shape goes through: zoom 2, mirrors, quarter turns,
// and all of them with a shifted origin and display offset.
struct view {
    const char* name;
    int32_t code, zoom, ox, oy, xoff, yoff;
};
const view k_views[] = {
    {"plain", 0, 1, 0, 0, 0, 0},          {"zoom2", 0, 2, 0, 0, 0, 0},          {"mirror", 4, 1, 0, 0, 0, 0},
    {"mirror_zoom2", 4, 2, 0, 0, 0, 0},   {"turn1", 1, 1, 0, 0, 0, 0},          {"turn2", 2, 1, 0, 0, 0, 0},
    {"turn3", 3, 1, 0, 0, 0, 0},          {"turn1_zoom2", 1, 2, 0, 0, 0, 0},    {"flip_turn5", 5, 1, 0, 0, 0, 0},
    {"flip6", 6, 2, 0, 0, 0, 0},          {"flip_turn7", 7, 1, 0, 0, 0, 0},     {"shifted_turn3", 3, 2, 30, -20, 10, 15},
};

TEST(ShutterRegions, ShapesOnTheDisplayMatchPillow) {
    RQ_REQUIRE_TOOL(pillow_available(), "python3 with PIL and numpy (python3-pil, python3-numpy)");
    oracle_cases cases;
    const int32_t w = 120, h = 90;
    norva_ref_ptr<image_shutter_class> rect(rectangle(20, 10, 95, 70));
    norva_ref_ptr<image_shutter_class> round(circle(61, 46, 30, 30));
    const std::vector<int32_t> star = {5, 60, 40, 110, 85, 90, 60, 60, 85, 15, 40, 10};
    norva_ref_ptr<image_shutter_class> poly(polygon(star));
    for (const view& v : k_views) {
        const int32_t out_w = 260, out_h = 260;
        const std::string n = v.name;
        std::ostringstream r;
        r << "\"shape\": \"rectangle\", \"left\": 20, \"top\": 10, \"right\": 95, \"bottom\": 70";
        cases.add("rectangle_" + n, *rect, w, h, v.code, v.zoom, v.ox, v.oy, v.xoff, v.yoff, out_w, out_h, r.str());
        cases.add("circle_" + n, *round, w, h, v.code, v.zoom, v.ox, v.oy, v.xoff, v.yoff, out_w, out_h,
                  "\"shape\": \"circle\", \"column\": 61, \"row\": 46, \"radius\": 30");
        std::string values;
        for (size_t i = 0; i < star.size(); ++i) values += (i ? ", " : "") + std::to_string(star[i]);
        cases.add("polygon_" + n, *poly, w, h, v.code, v.zoom, v.ox, v.oy, v.xoff, v.yoff, out_w, out_h,
                  "\"shape\": \"polygon\", \"values\": [" + values + "]");
    }
    EXPECT_EQ(cases.check(), "");
}

// A plane of 48 columns: rows run on across word boundaries.
std::vector<uint16_t> width_48_plane(int32_t rows) {
    std::vector<uint16_t> words(static_cast<size_t>((rows * 48 + 15) / 16), 0);
    auto set = [&words](int32_t bit) { words[static_cast<size_t>(bit / 16)] |= static_cast<uint16_t>(1u << (bit % 16)); };
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < 48; ++c) {
            // Hidden: a frame two pixels wide, a diagonal band and a notch that marks the orientation.
            const bool frame = r < 2 || c < 2 || r >= rows - 2 || c >= 46;
            const bool band = c - r >= 10 && c - r < 14;
            const bool notch = r >= 4 && r < 9 && c >= 30 && c < 33;
            if (frame || band || notch) set(r * 48 + c);
        }
    }
    return words;
}

TEST(ShutterRegions, BitmapShutterFollowsTheDisplayInAllEightOrientations) {
    LUTFX_REQUIRE_DCMTK();
    RQ_REQUIRE_TOOL(pillow_available(), "python3 with PIL and numpy (python3-pil, python3-numpy)");
    const int32_t rows = 20;
    const std::vector<uint16_t> words = width_48_plane(rows);
    // The plane as a presentation state carries it, written by dump2dcm and read back.
    lutfx::files f;
    overlay_holder_list planes;
    std::string dump;
    read_width_48_shutter_plane(f, rows, words, planes, dump);
    ASSERT_EQ(planes.size(), 1u);
    norva_ref_ptr<region_list_class> plane_region;
    ASSERT_EQ(make_bitmap_shutter_region(plane_region, planes[0].get()), 0);
    norva_ref_ptr<image_shutter_class> shutter(new image_shutter_class(plane_region, 100));

    oracle_cases cases;
    const std::string raw = cases.raw_file(words);
    const std::string shape = "\"shape\": \"bitmap\", \"raw\": \"" + raw + "\", \"rows\": 20, \"columns\": 48";
    for (int32_t code = 0; code < 8; ++code) {
        // The display as large as the turned plane, then larger, zoomed and shifted.
        int32_t sw = 0, sh = 0;
        get_rotated_dimensions(48, rows, code, sw, sh);
        cases.add("bitmap_" + std::to_string(code), *shutter, 48, rows, code, 1, 0, 0, 0, 0, sw, sh, shape);
        cases.add("bitmap_zoom2_" + std::to_string(code), *shutter, 48, rows, code, 2, 7, 5, 3, -4, 2 * sw + 20,
                  2 * sh + 12, shape);
    }
    EXPECT_EQ(cases.check(), "");
}

TEST(ShutterRegions, MirroredRectangleKeepsItsFullWidth) {
    norva_ref_ptr<image_shutter_class> rect(rectangle(10, 5, 40, 25));
    for (int32_t zoom : {1, 2}) {
        norva_ref_ptr<pixel_info_class> info = layout(100, 50, 4, zoom);
        regions r = shutter_regions(rect.get(), info.get(), 0, 0, 100 * zoom, 50 * zoom, nullptr, 0);
        ASSERT_TRUE(r.visible);
        ASSERT_EQ(r.visible->span_count(), 20 * zoom);
        const region_span& s = r.visible->spans()[0];
        EXPECT_EQ(s.row, 5 * zoom);
        EXPECT_EQ(s.first, (100 - 40) * zoom);
        EXPECT_EQ(s.last, (100 - 10) * zoom - 1);
    }
}

// The widest row of a region and how many rows it has.
void extent(const region_list_class& region, int32_t& rows, int32_t& widest) {
    rows = 0;
    widest = 0;
    int32_t last_row = -1;
    for (int32_t i = 0; i < region.span_count(); ++i) {
        const region_span& s = region.spans()[i];
        if (s.row != last_row) ++rows;
        last_row = s.row;
        widest = std::max(widest, s.last - s.first + 1);
    }
}

TEST(ShutterRegions, CircleRadiusFollowsZoomAndQuarterTurns) {
    struct {
        int32_t code, radius_columns, radius_rows, rx, ry;
    } cases[] = {
        {0, 100, 100, 200, 200},  // zoom 2 doubles the radius both ways
        {1, 100, 100, 200, 200},
        {0, 100, 50, 200, 100},   // the row radius scales with the column radius
        {1, 100, 50, 100, 200},   // a quarter turn takes the radius from y
        {3, 100, 50, 100, 200},
    };
    for (const auto& c : cases) {
        norva_ref_ptr<image_shutter_class> round(circle(257, 257, c.radius_columns, c.radius_rows));
        norva_ref_ptr<pixel_info_class> info = layout(512, 512, c.code, 2);
        regions r = shutter_regions(round.get(), info.get(), 0, 0, 1024, 1024, nullptr, 0);
        ASSERT_TRUE(r.visible);
        int32_t rows = 0, widest = 0;
        extent(*r.visible, rows, widest);
        SCOPED_TRACE(c.code);
        EXPECT_EQ(rows, 2 * c.ry - 1);
        EXPECT_EQ(widest, 2 * c.rx + 1);
    }
}

TEST(ShutterRegions, OneSpanPerRowTrimsAnOddWidth) {
    struct {
        int32_t pair, width, first, last, want_first, want_last;
    } cases[] = {
        {0, 7, 0, 6, 0, 5},   // the odd width's last column goes
        {1, 7, 0, 6, 0, 5},   // and stays out once the end is made odd
        {1, 7, 1, 4, 0, 5},   // pairs: even start, odd end rounded up
        {0, 8, 0, 7, 0, 7},   // an even width keeps its end
        {0, 7, 2, 4, 2, 4},
    };
    for (const auto& c : cases) {
        norva_ref_ptr<region_list_class> region(new region_list_class(0));
        region->add_span(0, c.first, c.last);
        region->add_span(2, c.first, c.first);
        region->add_span(2, c.last, c.last);  // two spans join into one
        ASSERT_EQ(change_to_one_region_per_line(region, c.pair, c.width, 3), 0);
        ASSERT_EQ(region->span_count(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(region->spans()[i].first, c.want_first) << c.width << " " << c.first;
            EXPECT_EQ(region->spans()[i].last, c.want_last) << c.width << " " << c.last;
        }
        EXPECT_EQ(region->spans()[1].row, 2);
    }
    norva_ref_ptr<region_list_class> none;
    rq_log_capture log;
    EXPECT_EQ(change_to_one_region_per_line(none, 0, 7, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'I', "change_to_one_region_per_line: can't get row list"));
}

TEST(ShutterRegions, HiddenRegionIsTheRestOfTheOutputAndIndexesCoverEveryRow) {
    norva_ref_ptr<image_shutter_class> rect(rectangle(10, 10, 30, 20));
    norva_ref_ptr<pixel_info_class> info = layout(64, 32, 0, 1);
    regions r = shutter_regions(rect.get(), info.get(), 0, 0, 64, 32);
    ASSERT_TRUE(r.visible && r.hidden && r.visible_index && r.hidden_index);
    EXPECT_EQ(r.visible_index->length(), 32);
    EXPECT_EQ(r.hidden_index->length(), 32);
    EXPECT_EQ((*r.visible_index)[9], nullptr);
    ASSERT_NE((*r.visible_index)[10], nullptr);
    EXPECT_EQ((*r.visible_index)[10]->first, 10);
    EXPECT_EQ((*r.visible_index)[10]->last, 29);
    // Hidden rows 10..19 hold two spans, the others one.
    EXPECT_EQ(r.hidden->span_count(), 22 + 10 * 2);
    EXPECT_EQ((*r.hidden_index)[10]->last, 9);
    EXPECT_EQ((*r.hidden_index)[10][1].first, 30);
}

TEST(ShutterRegions, ShapesCombineAndTheClipNarrowsTheRectangle) {
    // A rectangle and a circle: only what lies in both stays visible.
    norva_ref_ptr<image_shutter_class> both(
        new image_shutter_class(1, 11, 11, 5, 5, 1, 10, 30, 0, 30, 0, 0, nullptr, 7));
    norva_ref_ptr<pixel_info_class> info = layout(40, 40, 0, 1);
    regions r = shutter_regions(both.get(), info.get(), 0, 0, 40, 40, nullptr, 0);
    ASSERT_TRUE(r.visible);
    for (int32_t i = 0; i < r.visible->span_count(); ++i) EXPECT_GE(r.visible->spans()[i].first, 10);
    // A clip rectangle alone acts as a rectangle shutter.
    norva_ref_ptr<image_shutter_class> round(circle(21, 21, 15, 15));
    const region_box clip{0, 0, 40, 21};
    regions c = shutter_regions(round.get(), info.get(), 0, 0, 40, 40, &clip, 0);
    ASSERT_TRUE(c.visible);
    const region_span& last = c.visible->spans()[c.visible->span_count() - 1];
    EXPECT_EQ(last.row, 20);
}

TEST(ShutterRegions, BadShuttersLogAndHideOrSkip) {
    norva_ref_ptr<pixel_info_class> info = layout(64, 64, 0, 1);
    {
        // No shutter, no layout, no output: nothing at all.
        norva_ref_ptr<image_shutter_class> rect(rectangle(0, 0, 10, 10));
        EXPECT_FALSE(shutter_regions(nullptr, info.get(), 0, 0, 64, 64).visible);
        EXPECT_FALSE(shutter_regions(rect.get(), nullptr, 0, 0, 64, 64).hidden);
        EXPECT_FALSE(shutter_regions(rect.get(), info.get(), 0, 0, 0, 64).visible);
    }
    {
        // A rectangle outside the image, or empty, hides everything.
        for (auto* s : {rectangle(100, 100, 200, 200), rectangle(30, 30, 30, 40)}) {
            norva_ref_ptr<image_shutter_class> rect(s);
            regions r = shutter_regions(rect.get(), info.get(), 0, 0, 64, 64);
            ASSERT_TRUE(r.visible && r.hidden);
            EXPECT_EQ(r.visible->span_count(), 0);
            EXPECT_EQ(r.hidden->span_count(), 64);
        }
    }
    {
        // A circle of radius 0 is skipped with its line: nothing else hides.
        rq_log_capture log;
        norva_ref_ptr<image_shutter_class> round(circle(32, 32, 0, 0));
        regions r = shutter_regions(round.get(), info.get(), 0, 0, 64, 64);
        EXPECT_FALSE(r.visible);
        EXPECT_TRUE(rq_logged(log, 'I', "shutter_cache_class::get_region_list: error getting region for circle"));
    }
    {
        // A single value is no polygon; an odd count drops its last value.
        rq_log_capture log;
        norva_ref_ptr<image_shutter_class> one(polygon({5}));
        EXPECT_FALSE(shutter_regions(one.get(), info.get(), 0, 0, 64, 64).visible);
        EXPECT_TRUE(rq_logged(log, 'I', "shutter_cache_class::get_region_list: couldn't make polygon region"));
        norva_ref_ptr<image_shutter_class> odd(polygon({0, 0, 0, 40, 40, 40, 40, 0, 999}));
        norva_ref_ptr<image_shutter_class> even(polygon({0, 0, 0, 40, 40, 40, 40, 0}));
        regions a = shutter_regions(odd.get(), info.get(), 0, 0, 64, 64);
        regions b = shutter_regions(even.get(), info.get(), 0, 0, 64, 64);
        ASSERT_TRUE(a.visible && b.visible);
        ASSERT_EQ(a.visible->span_count(), b.visible->span_count());
        for (int32_t i = 0; i < a.visible->span_count(); ++i)
            EXPECT_EQ(a.visible->spans()[i].last, b.visible->spans()[i].last);
    }
    {
        // A bitmap on a layout without a scale is skipped with its line.
        rq_log_capture log;
        norva_ref_ptr<region_list_class> plane(new region_list_class(0));
        plane->add_span(0, 0, 5);
        norva_ref_ptr<image_shutter_class> bitmap(new image_shutter_class(plane, 0));
        norva_ref_ptr<pixel_info_class> flat = layout(64, 64, 0, 1);
        flat->x_scale_factor = 0;
        EXPECT_FALSE(shutter_regions(bitmap.get(), flat.get(), 0, 0, 64, 64).visible);
        EXPECT_TRUE(
            rq_logged(log, 'I', "shutter_cache_class::get_region_list: unable to do bitmap shuttering calculation"));
    }
}

// A region of scattered spans in the 13 x 7 box at (x0, y0) of a w x h image,
// turned by each code, lands where the orientation table puts its pixels.
void check_turns(int32_t w, int32_t h, int32_t x0, int32_t y0) {
    norva_ref_ptr<region_list_class> region(new region_list_class(0));
    std::vector<std::vector<bool>> in(h, std::vector<bool>(w, false));
    for (int32_t r = y0; r < y0 + 7; ++r) {
        for (int32_t c = x0 + (r * 5) % 4; c < x0 + 13; c += 3 + r % 3) {
            const int32_t last = std::min(x0 + 12, c + r % 2);
            region->add_span(r, c, last);
            for (int32_t x = c; x <= last; ++x) in[r][x] = true;
            c = last;
        }
    }
    for (int32_t code = 0; code < 8; ++code) {
        norva_ref_ptr<region_list_class> turned;
        ASSERT_EQ(rotate_region(*region, w, h, code, turned), 0);
        int32_t tw = 0, th = 0;
        get_rotated_dimensions(w, h, code, tw, th);
        std::vector<std::vector<bool>> out(th, std::vector<bool>(tw, false));
        int32_t last_row = -1, last_end = -1;
        for (int32_t i = 0; i < turned->span_count(); ++i) {
            const region_span& s = turned->spans()[i];
            ASSERT_TRUE(s.row > last_row || (s.row == last_row && s.first > last_end + 1)) << code;
            last_row = s.row;
            last_end = s.last;
            for (int32_t x = s.first; x <= s.last; ++x) out[s.row][x] = true;
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                double tx = 0, ty = 0;
                get_rotated_pixel(x, y, w, h, code, tx, ty);
                EXPECT_EQ(out[static_cast<int>(ty)][static_cast<int>(tx)], in[y][x]) << code << " " << x << "," << y;
            }
        }
    }
}

TEST(ShutterRegions, TurningARegionMatchesTurningItsPixels) {
    check_turns(13, 7, 0, 0);
    check_turns(40, 30, 17, 9);
    norva_ref_ptr<region_list_class> region(new region_list_class(0));
    norva_ref_ptr<region_list_class> turned;
    rq_log_capture log;
    EXPECT_EQ(rotate_region(*region, 10, 10, 8, turned), -1);
    EXPECT_EQ(rotate_region(*region, 0, 10, 1, turned), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "rotate_region: cannot turn a 0 x 10 region by code 1"));
}

}  // namespace
