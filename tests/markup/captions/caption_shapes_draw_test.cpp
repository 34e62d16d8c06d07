// The shapes drawn through a caption list on a recording device: the
// polylines the device receives are the shapes' screen points, the grabbed
// picture matches Pillow's rendering of those polylines within one pixel of
// every stroke, and a line arrow of weight 3 draws with the thick pens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "markup/captions/caption_anchor_text.h"
#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_ortho_caliper.h"
#include "markup/captions/caption_ortho_vector.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_spline.h"
#include "port/testkit/recording_dc.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/markup/captions/roi_frame.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace caption_test {
namespace {

using namespace port::win;

// One stroke as x,y pairs in device pixels, so whole strokes can be compared with == and any
// extra, missing or reordered point shows up.
typedef std::vector<std::pair<int, int>> point_list;

// The points of every polyline the device drew, in order.
std::vector<point_list> recorded_strokes(const port::test::recording_dc& canvas) {
    // Each recorded call becomes one entry, so the order of the result is the drawing order. The
    // expected lists in shape_cases depend on that order.
    std::vector<point_list> out;
    for (const std::string& call : canvas.calls()) {
        // rfind with a start of 0 can match only at the beginning of the string, which makes it a
        // prefix test. Calls of other kinds, such as text output, are passed over.
        if (call.rfind("Polyline ", 0) != 0 && call.rfind("PolyPolyline ", 0) != 0) continue;
        const size_t at = call.find("points=");
        if (at == std::string::npos) continue;
        // Skips the seven characters of "points=" and reads the rest as blank-separated x,y
        // tokens, so the points have to be the last field of the recorded call. "points=10,10
        // 90,10" gives {10,10}, {90,10}.
        std::istringstream in(call.substr(at + 7));
        point_list line;
        std::string pair;
        while (in >> pair) {
            const size_t comma = pair.find(',');
            line.emplace_back(std::atoi(pair.substr(0, comma).c_str()), std::atoi(pair.substr(comma + 1).c_str()));
        }
        out.push_back(line);
    }
    return out;
}

// The boxes of the texts the list's items show, a pixel wider all round.
std::string text_masks(caption_class& list, HDC dc) {
    // The metrics come from the font selected in dc at the time of the call, so dc should be the
    // one the list was drawn on. Otherwise the boxes would not fit the text in the picture.
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    std::ostringstream out;
    for (int32_t i = 0; i < list.get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        list.get_caption(i, item);
        for (int32_t t = 0; t < item->get_number_of_texts(); ++t) {
            norva_string_class text;
            int32_t x = 0, y = 0;
            // A slot that reports an error or holds an empty string has put nothing on the
            // picture, so it gets no box.
            if (item->get_text(t, text, x, y) != 0 || text.empty()) continue;
            SIZE size{0, 0};
            GetTextExtentPoint32(dc, text.c_str(), text.length(), &size);
            // Writes left, top, width and height, taking y as the text's baseline and leaving two
            // pixels on every side. With x 100, y 50, a width of 30, ascent 12 and descent 3 the
            // line reads "98 36 34 19".
            out << x - 2 << " " << y - tm.tmAscent - 2 << " " << size.cx + 4 << " " << tm.tmAscent + tm.tmDescent + 4
                << "\n";
        }
    }
    return out.str();
}

// Writes one stroke per line with its points separated by blanks, for example "10,10 90,10". The
// separator goes before every point but the first, so no line ends in a blank.
std::string strokes_text(const std::vector<point_list>& strokes) {
    std::ostringstream out;
    for (const point_list& line : strokes) {
        for (size_t i = 0; i < line.size(); ++i) out << (i ? " " : "") << line[i].first << "," << line[i].second;
        out << "\n";
    }
    return out.str();
}

// The label item behind text i of a region shape or a profile; null for
// the other shapes.
const caption_text_class* label_of(base_caption_item_class& item, int32_t i) {
    // The tables must follow the order in which get_text numbers the texts, since i is used as the
    // index without a range check. The spline is tried first because its order differs: its volume
    // pair takes slots 4 and 5, which moves the average to 6, while in the region table the
    // average is slot 4.
    if (auto* spline = dynamic_cast<caption_spline_class*>(&item)) {
        const caption_text_class* labels[8] = {&spline->pixel_count_label, &spline->perimeter_label,
                                               &spline->area_label,        &spline->area_exponent_label,
                                               &spline->volume_label,      &spline->volume_exponent_label,
                                               &spline->average_label,     &spline->deviation_label};
        return labels[i];
    }
    if (auto* region = dynamic_cast<caption_region_item_class*>(&item)) {
        const caption_text_class* labels[6] = {&region->pixel_count_label, &region->perimeter_label,
                                               &region->area_label,        &region->area_exponent_label,
                                               &region->average_label,     &region->deviation_label};
        return labels[i];
    }
    // A profile has two texts: slot 0 is the maximum, and any other index gives the minimum.
    if (auto* profile = dynamic_cast<caption_profile_class*>(&item)) return i ? &profile->min_label : &profile->max_label;
    return nullptr;
}

// Every text a region shape or profile draws lies in its label's box, and
// the strokes are the shape's own primitives (the device records the first
// points of a long one), which go to Pillow whole.
void region_check(caption_class& list, std::vector<point_list>& strokes, HDC dc) {
    // The ASSERT macros return from this function only. After such a failure the caller goes on
    // with the strokes as recorded, because they are replaced only on the last line.
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    std::vector<point_list> primitives;
    for (int32_t n = 0; n < list.get_number_of_captions(); ++n) {
        norva_ref_ptr<base_caption_item_class> item;
        list.get_caption(n, item);
        for (int32_t p = 0; p < item->get_number_of_primitives(CAPTION_PRIMITIVE_POLYLINE); ++p) {
            point_list line;
            for (const POINT& point : primitive(*item, p)) line.emplace_back(point.x, point.y);
            // A primitive with fewer than two points makes no line. Keeping it would shift the
            // pairing by index with the recorded strokes further down.
            if (line.size() >= 2) primitives.push_back(line);
        }
        int32_t shown = 0;
        for (int32_t t = 0; t < item->get_number_of_texts(); ++t) {
            norva_string_class text;
            int32_t x = 0, y = 0;
            ASSERT_EQ(item->get_text(t, text, x, y), 0);
            if (text.empty()) continue;
            ++shown;
            // t is both the text slot and the label index, so a shape that label_of does not know
            // fails at the next line instead of going unchecked.
            const caption_text_class* label = label_of(*item, t);
            ASSERT_TRUE(label);
            region_rect box;
            label->get_bounding_box(box);
            SIZE size{0, 0};
            GetTextExtentPoint32(dc, text.c_str(), text.length(), &size);
            // The text reaches from tmAscent above its baseline y to tmDescent below it, and from
            // x over its measured width. It may touch the box's edges but not cross them.
            EXPECT_TRUE(x >= box.x && x + size.cx <= box.x + box.width && y - tm.tmAscent >= box.y &&
                        y + tm.tmDescent <= box.y + box.height)
                << "\"" << text.str() << "\" at " << x << "," << y << " outside its label's box " << box.x << "," << box.y
                << " " << box.width << "x" << box.height;
        }
        // Without this an item whose texts are all empty would pass, as the loop above would have
        // compared nothing.
        EXPECT_GT(shown, 0) << item->get_xml_type_name();
    }
    ASSERT_EQ(strokes.size(), primitives.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        // The recorded stroke may be a shortened copy, so it only has to be a prefix of the
        // primitive. The size check must come first because std::equal is given no end for the
        // second range and would read past a shorter primitive.
        ASSERT_LE(strokes[i].size(), primitives[i].size());
        EXPECT_TRUE(std::equal(strokes[i].begin(), strokes[i].end(), primitives[i].begin())) << "stroke " << i;
    }
    // Hands the full point lists back through the reference, so that the strokes file written by
    // the caller describes the whole shape and not just the recorded beginning.
    strokes = primitives;
}

// One shape and the way to judge it. The test looks at region first, then at check, and compares
// with strokes only when neither is set, so a case that fills in more than one of them has just
// the first one used.
struct shape_case {
    // Also the base name of the files written for the case and part of a quoted shell command, so
    // it has to be unique in the list and free of quotes and slashes.
    const char* name;
    int32_t origin_x;
    int32_t rotation_kind;
    std::function<void(caption_class&)> fill;
    // The strokes expected, in drawing order; none: checked by the case's own test.
    std::vector<point_list> strokes;
    std::function<void(caption_class&, const std::vector<point_list>&)> check;
    // Checked by region_check.
    bool region = false;
};

// Each fill creates its items with new and passes them to the list without deleting them; the
// checks read them back through norva_ref_ptr. Coordinates are set on the item, while the expected
// strokes are on the screen, after origin and rotation.
std::vector<shape_case> shape_cases() {
    std::vector<shape_case> cases;
    // The whole caliper is one stroke that doubles back on itself: a tick from 195 to 205 at the
    // first end, back to y 200, along the line, then the same tick of five pixels either way at x
    // 100.
    cases.push_back({"caliper", 0, 0,
                     [](caption_class& list) {
                         caption_caliper_class* c = new caption_caliper_class();
                         c->set_points(300, 200, 100, 200);
                         list.add_a_caption(c, -1);
                     },
                     {{{300, 195}, {300, 205}, {300, 200}, {100, 200}, {100, 195}, {100, 205}}},
                     nullptr});
    // Each leg is a stroke with a tick at its midpoint, 150. The first leg's tick goes three
    // pixels to one side only, the second's to both sides, 103 and 97. The repeated {100, 150} is
    // part of the expected result, because the comparison is exact.
    cases.push_back({"angle", 0, 0,
                     [](caption_class& list) {
                         caption_angle_class* a = new caption_angle_class();
                         a->set_points(100, 100, 200, 100, 100, 100, 100, 200);
                         list.add_a_caption(a, -1);
                     },
                     {{{100, 100}, {150, 100}, {150, 103}, {150, 100}, {200, 100}},
                      {{100, 100}, {100, 150}, {103, 150}, {97, 150}, {100, 150}, {100, 150}, {100, 200}}},
                     nullptr});
    // The origin of 100 moves every x right by 100. Points 0 and 1 at x 0 and 200 land on 100 and
    // 300, and the base line runs 50 pixels past each, from 50 to 350. Points 2 and 3 land on x
    // 150 and 250 and are joined to the base line at y 100.
    cases.push_back({"ortho_caliper", 100, 0,
                     [](caption_class& list) {
                         caption_ortho_caliper_class* o = new caption_ortho_caliper_class();
                         o->set_point(0, 0, 100);
                         o->set_point(1, 200, 100);
                         o->set_point(2, 50, 40);
                         o->set_point(3, 150, 70);
                         list.add_a_caption(o, -1);
                     },
                     {{{50, 100}, {350, 100}}, {{150, 100}, {150, 40}}, {{250, 100}, {250, 70}}},
                     nullptr});
    // The same arrow at 0 and at 90 degrees. The tip stays at (100, 100), and an offset (dx, dy)
    // from it turns into (dy, -dx): the shaft corner at (19, -3) moves to (-3, -19), which is the
    // point {97, 81}. The outline repeats the tip to close itself.
    cases.push_back({"arrows", 0, 0,
                     [](caption_class& list) {
                         for (float rotation : {0.0f, 90.0f}) {
                             caption_arrow_class* a = new caption_arrow_class();
                             a->set_point(0, 100, 100);
                             a->set_point(1, 119, 100);
                             a->set_rotation(rotation);
                             list.add_a_caption(a, -1);
                         }
                     },
                     {{{100, 100}, {107, 93}, {107, 97}, {119, 97}, {119, 103}, {107, 103}, {107, 107}, {100, 100}},
                      {{100, 100}, {93, 93}, {97, 93}, {97, 81}, {103, 81}, {103, 93}, {107, 93}, {100, 100}}},
                     nullptr});
    // Fixes the point order of a line arrow: barb, tip, tail, tip, other barb, tip. The tip is the
    // second point given to set_points. The two cases that follow rely on this order when they
    // pick the tail at index 2 and the tip at index 1.
    cases.push_back({"line_arrow", 0, 0,
                     [](caption_class& list) {
                         caption_line_arrow_class* a = new caption_line_arrow_class();
                         a->set_points(10, 10, 90, 10);
                         a->set_weight(1);
                         list.add_a_caption(a, -1);
                     },
                     {{{80, 20}, {90, 10}, {10, 10}, {90, 10}, {80, 0}, {90, 10}}},
                     nullptr});
    // Labelled arrows: the label off each tail, never across its shaft.
    cases.push_back({"line_arrow_label", 0, 0,
                     [](caption_class& list) {
                         // One arrow runs straight down and one diagonally, so the label's
                         // placement is tried for two shaft directions.
                         const float ends[2][4] = {{200, 100, 200, 300}, {300, 300, 450, 450}};
                         const char* labels[2] = {"Lesion", "Cyst"};
                         for (int i = 0; i < 2; ++i) {
                             caption_line_arrow_class* a = new caption_line_arrow_class();
                             a->set_points(ends[i][0], ends[i][1], ends[i][2], ends[i][3]);
                             a->set_weight(1);
                             a->set_text_string(labels[i]);
                             list.add_a_caption(a, -1);
                         }
                     },
                     {},
                     [](caption_class& list, const std::vector<point_list>& strokes) {
                         ASSERT_EQ(strokes.size(), 2u);
                         for (int32_t i = 0; i < 2; ++i) {
                             norva_ref_ptr<base_caption_item_class> item;
                             list.get_caption(i, item);
                             auto* arrow = dynamic_cast<caption_line_arrow_class*>(item.get());
                             ASSERT_TRUE(arrow);
                             region_rect box;
                             arrow->label_item.get_bounding_box(box);
                             // An empty box contains no point, so without this a label that was
                             // never laid out would pass the test below.
                             ASSERT_GT(box.width, 0);
                             const auto& tail = strokes[i][2];
                             const auto& tip = strokes[i][1];
                             // Tests 101 points from tail to tip, both ends included. The shaft of
                             // 200 pixels is sampled every 2 pixels, the diagonal one every 1.5
                             // pixels along each axis, which is fine enough to hit a label of
                             // readable size.
                             for (int k = 0; k <= 100; ++k) {
                                 const double x = tail.first + (tip.first - tail.first) * k / 100.0;
                                 const double y = tail.second + (tip.second - tail.second) * k / 100.0;
                                 EXPECT_FALSE(x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height)
                                     << "the label of arrow " << i << " lies across its shaft at " << x << "," << y;
                             }
                         }
                     }});
    cases.push_back({"anchor_point_text", 0, 0,
                     [](caption_class& list) {
                         caption_anchor_pt_text_class* t = new caption_anchor_pt_text_class();
                         t->set_parameters(1, {60, 60}, {260, 120}, 1, {300, 300}, "Lesion", CAPTION_TOP_LEFT);
                         list.add_a_caption(t, -1);
                     },
                     {},
                     [](caption_class& list, const std::vector<point_list>& strokes) {
                         norva_ref_ptr<base_caption_item_class> item;
                         list.get_caption(0, item);
                         int32_t x = 0, y = 0;
                         // The tail is expected where the item itself reports its control point,
                         // so the case does not have to fix the place of the text. The fixed part
                         // is the tip, which must lie on the anchor at (300, 300).
                         ASSERT_EQ(item->get_control_point(x, y), 0);
                         ASSERT_EQ(strokes.size(), 1u);
                         ASSERT_EQ(strokes[0].size(), 6u);
                         EXPECT_EQ(strokes[0][1], std::make_pair(300, 300));
                         EXPECT_EQ(strokes[0][2], std::make_pair(x, y));
                         EXPECT_EQ(strokes[0][5], std::make_pair(300, 300));
                     }});
    // Rotation kind 2 on a 512 by 512 picture maps x to 511 - x and y to 511 - y, so {300, 260}
    // comes out as {211, 251}. Each add_vector call gives a stroke of its own.
    cases.push_back({"ortho_vector", 0, 2,
                     [](caption_class& list) {
                         caption_ortho_vector_item_class* v = new caption_ortho_vector_item_class();
                         const caption_point_f three[3] = {{0, 0}, {100, 0}, {100, 100}};
                         const caption_point_f four[4] = {{200, 200}, {300, 200}, {300, 260}, {200, 200}};
                         v->add_vector(3, three);
                         v->add_vector(4, four);
                         list.add_a_caption(v, -1);
                     },
                     {{{511, 511}, {411, 511}, {411, 411}}, {{311, 311}, {211, 311}, {211, 251}, {311, 311}}},
                     nullptr});
    // The last point repeats the first, so the outline is closed by its own data.
    cases.push_back({"freeform", 0, 0,
                     [](caption_class& list) {
                         caption_freeform_class* f = new caption_freeform_class();
                         for (const caption_point_f& p : {caption_point_f{120, 140}, caption_point_f{260, 110},
                                                          caption_point_f{300, 230}, caption_point_f{210, 200},
                                                          caption_point_f{150, 280}, caption_point_f{120, 140}})
                             f->add_point(p.x, p.y);
                         f->set_statistics(41.5f, 6.25f, 1);
                         f->set_average_units("HU");
                         list.add_a_caption(f, -1);
                     },
                     {},
                     nullptr,
                     true});
    cases.push_back({"rectangle", 0, 0,
                     [](caption_class& list) {
                         caption_rectangle_class* r = new caption_rectangle_class();
                         r->set_points(200, 300, 330, 380);
                         r->set_rotation(25);
                         r->set_scale(0.5f, 0.5f, 1, 3);
                         r->set_statistics(-12.25f, 3.5f, 1);
                         r->set_average_units("HU*");
                         list.add_a_caption(r, -1);
                     },
                     {},
                     nullptr,
                     true});
    cases.push_back({"ellipse", 0, 0,
                     [](caption_class& list) {
                         caption_ellipse_class* e = new caption_ellipse_class();
                         // Seen from the first point the other two lie at (80, -60) and (-30,
                         // -40). These offsets are perpendicular, 100 and 50 long, and not
                         // parallel to the picture's axes.
                         e->set_points(260, 260, 340, 200, 230, 220);
                         e->set_scale(1, 1, 0, 3);
                         e->set_show_region_lines(1);
                         e->set_statistics(880, 20, 1);
                         e->set_average_units("GY");
                         list.add_a_caption(e, -1);
                     },
                     {},
                     nullptr,
                     true});
    cases.push_back({"spline", 0, 0,
                     [](caption_class& list) {
                         caption_spline_class* s = new caption_spline_class();
                         const norva_float_point controls[5] = {{100, 300}, {200, 250}, {330, 320}, {260, 450},
                                                                {120, 420}};
                         norva_ref_ptr<shifted_catmull_rom_spline_class> c(new shifted_catmull_rom_spline_class(1.0));
                         c->set_control_points(5, controls);
                         s->initialize_end_points_list(c, 1);
                         // Gives the spline's volume slots a value, the two that the other region
                         // shapes do not have and for which label_of keeps a separate table.
                         s->set_volume(12.5f);
                         s->set_statistics(7, 1.5f, 1);
                         list.add_a_caption(s, -1);
                     },
                     {},
                     nullptr,
                     true});
    cases.push_back({"profile", 0, 0,
                     [](caption_class& list) {
                         // A ramp that rises to the right and drops at x = 300.
                         static const roi_test::frame ramp(512, 512, roi_test::k_forms[2],
                                                           [](int32_t x, int32_t, int32_t) { return x < 300 ? x / 2 : 20; });
                         caption_profile_class* p = new caption_profile_class();
                         // The line crosses the drop at x = 300. Pixel values along it climb from
                         // 50 at x 100 to 149 at x 299 and then stay at 20, so maximum and minimum
                         // are clearly different and neither sits at the line's start.
                         p->set_points(100, 380, 420, 300);
                         p->set_needs_calculation(1);
                         p->calculate_caption(new roi_test::frame_source(ramp, 0));
                         list.add_a_caption(p, -1);
                     },
                     {},
                     nullptr,
                     true});
    return cases;
}

// The import fails with a non-zero exit status when Python or Pillow is absent; the error text is
// dropped because only the status counts.
bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

TEST(CaptionShapesDraw, DeviceGetsTheScreenPointsAndPillowAgrees) {
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    ASSERT_TRUE(source);
    const std::string script = std::string(source) + "/tests/markup/captions/stroke_reference.py";
    rq_temp_dir scratch;
    // Pictures are kept for a look when RQ_TEST_PICTURES names a folder.
    const char* keep = std::getenv("RQ_TEST_PICTURES");
    // White on the black canvas gives the strokes full contrast. All the cases share this pen, so
    // it is deleted only after the loop, when no canvas is left that could have it selected.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    for (const shape_case& c : shape_cases()) {
        SCOPED_TRACE(c.name);
        // A new canvas and a new list for each case keep the recorded calls and the picture down
        // to a single shape.
        port::test::recording_dc canvas(512, 512, RGB(0, 0, 0));
        caption_class list;
        c.fill(list);
        const region_rect rect(512, 512, 0, 0);
        TEXTMETRIC tm{};
        list.setup_and_draw_caption(c.origin_x, 0, 1, 1, &rect, &rect, 1, canvas.dc(), tm, c.rotation_kind, 512,
                                    512, CAPTION_STYLE_PLAIN, pen, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, CAPTION_DRAW_ALL, -1);
        // Has to follow the draw call, and the text checks depend on it too, since they read the
        // labels as they stand after drawing.
        std::vector<point_list> strokes = recorded_strokes(canvas);
        if (c.region)
            region_check(list, strokes, canvas.dc());
        else if (c.check)
            c.check(list, strokes);
        else
            EXPECT_EQ(strokes, c.strokes);

        // From here on strokes holds the full primitives for a region case and the recorded points
        // for the others. Both the picture and the text files are made from the same drawing.
        const std::string base = scratch.file(c.name);
        ASSERT_TRUE(canvas.grab().write_png(base + ".png"));
        ASSERT_TRUE(rq_write_file(base + ".strokes", strokes_text(strokes)));
        // The strokes file says nothing about text, although the picture contains it, so the
        // script is given the text boxes separately.
        ASSERT_TRUE(rq_write_file(base + ".masks", text_masks(list, canvas.dc())));
        std::string out;
        // The script takes the picture, the strokes, the masks and the path for its reference
        // picture. Standard error is merged into out so that a failure shows the script's own
        // message, and the single quotes keep paths with blanks in one piece.
        const int status = rq_run("/usr/bin/python3 '" + script + "' '" + base + ".png' '" + base + ".strokes' '" + base +
                                      ".masks' '" + base + ".reference.png' 2>&1",
                                  &out);
        EXPECT_EQ(status, 0) << out;
        // Comes after an EXPECT, which does not stop the test, so the pictures are kept for
        // failing cases as well. The results of the copying are ignored, and a folder that cannot
        // be written does not fail the test.
        if (keep) {
            canvas.grab().write_png(std::string(keep) + "/" + c.name + ".png");
            rq_run("cp '" + base + ".reference.png' '" + keep + "/" + c.name + ".reference.png'");
        }
    }
    DeleteObject(pen);
}

TEST(CaptionShapesDraw, FilledEllipsesAndSplinesAreFilledPolygons) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    // The same two shapes are drawn with filled off and on, so the flag alone accounts for the
    // different device calls.
    for (int32_t filled : {0, 1}) {
        port::test::recording_dc canvas(200, 200, RGB(0, 0, 0));
        caption_class list;
        caption_ellipse_class* e = new caption_ellipse_class();
        e->set_points(100, 100, 130, 100, 100, 120);
        e->filled = filled;
        list.add_a_caption(e, -1);
        caption_spline_class* s = new caption_spline_class();
        const norva_float_point controls[3] = {{20, 20}, {80, 30}, {40, 70}};
        norva_ref_ptr<shifted_catmull_rom_spline_class> c(new shifted_catmull_rom_spline_class(1.0));
        c->set_control_points(3, controls);
        s->initialize_end_points_list(c, 1);
        s->filled = filled;
        list.add_a_caption(s, -1);
        const region_rect rect(200, 200, 0, 0);
        TEXTMETRIC tm{};
        list.setup_and_draw_caption(0, 0, 1, 1, &rect, &rect, 1, canvas.dc(), tm, 0, 200, 200, CAPTION_STYLE_PLAIN,
                                    pen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, CAPTION_DRAW_ALL, -1);
        // Each filled shape must arrive as one polygon in winding mode and with no polyline
        // besides, while an unfilled one gives just a polyline. Checking both counts also catches
        // a shape that is drawn twice.
        const std::vector<std::string> polygons = canvas.calls("Polygon fill=winding");
        EXPECT_EQ(polygons.size(), filled ? 2u : 0u);
        EXPECT_EQ(canvas.calls("Polyline ").size(), filled ? 0u : 2u);
    }
    DeleteObject(pen);
}

TEST(CaptionShapesDraw, WeightThreeLineArrowUsesTheThickPens) {
    // The four pens differ in colour, so the pen named in a recorded call shows which argument of
    // the draw call was used.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN thick = CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
    HPEN thick_shadow = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HPEN shadow = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    struct Case {
        // The pen strings are the device's notation of style, width and colour; RGB(0, 255, 0) at
        // width 3 reads "solid/3/#00ff00".
        int32_t weight;
        const char* pen;
        const char* shadow;
    };
    // Weight 2 is the counterpart: it still draws with the ordinary pens of width 1, so a weight
    // above 1 is not enough to select the thick ones.
    for (const Case& c : {Case{3, "solid/3/#00ff00", "solid/3/#0000ff"}, Case{2, "solid/1/#ffffff", "solid/1/#010203"}}) {
        port::test::recording_dc canvas(200, 200, RGB(0, 0, 0));
        caption_class list;
        caption_line_arrow_class* arrow = new caption_line_arrow_class();
        arrow->set_points(10, 50, 150, 50);
        arrow->set_weight(c.weight);
        list.add_a_caption(arrow, -1);
        const region_rect rect(200, 200, 0, 0);
        TEXTMETRIC tm{};
        // Must exist before the draw call, or messages logged while drawing would be missed by the
        // check at the end of the loop.
        rq_log_capture cap;
        list.setup_and_draw_caption(0, 0, 1, 1, &rect, &rect, 1, canvas.dc(), tm, 0, 200, 200,
                                    CAPTION_STYLE_SHADOWED, pen, shadow, nullptr, nullptr, nullptr, nullptr, thick,
                                    thick_shadow, nullptr, nullptr, CAPTION_DRAW_ALL, -1);
        const std::vector<std::string> lines = canvas.calls("Polyline");
        ASSERT_EQ(lines.size(), 2u) << c.weight;
        // The shadow is expected first, so that the arrow itself is drawn over it where the two
        // overlap.
        EXPECT_NE(lines[0].find(c.shadow), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(c.pen), std::string::npos) << lines[1];
        EXPECT_FALSE(cap.contains("get_weight"));
    }
    // Done after the loop, when the canvases that drew with these pens have been destroyed.
    for (HPEN p : {pen, thick, thick_shadow, shadow}) DeleteObject(p);
}

}  // namespace
}  // namespace caption_test
