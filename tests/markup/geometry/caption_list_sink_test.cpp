// The geometry functions writing into a real caption list: the items equal
// what the recording list records of the same calls, and drawn on a canvas
// they put their lines and texts where the record says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "markup/geometry/image_plane.h"
#include "port/testkit/recording_dc.h"
#include "tests/markup/support/plane_fixtures.h"
#include "tests/markup/support/recording_captions.h"

namespace {

using namespace port::win;

// Each item of the list against the record of the same append.
void expect_same_items(caption_class& list, const recording_captions& record) {
    ASSERT_EQ(list.get_number_of_captions(), static_cast<int32_t>(record.items.size()));
    for (size_t i = 0; i < record.items.size(); ++i) {
        SCOPED_TRACE(i);
        const recorded_caption& want = record.items[i];
        norva_ref_ptr<base_caption_item_class> item;
        ASSERT_EQ(list.get_caption(static_cast<int32_t>(i), item), 0);
        uint8_t flag_1 = 9, flag_2 = 9;
        float dx = -9, dy = -9;
        item->get_font_orientation(flag_1, flag_2, dx, dy);
        EXPECT_EQ(flag_1, want.has_orientation ? want.orientation.flag_1 : 0);
        EXPECT_EQ(flag_2, want.has_orientation ? want.orientation.flag_2 : 0);
        EXPECT_FLOAT_EQ(dx, want.has_orientation ? want.orientation.dx : 0);
        EXPECT_FLOAT_EQ(dy, want.has_orientation ? want.orientation.dy : 0);
        switch (want.kind) {
            case recorded_caption::text: {
                auto* text = dynamic_cast<caption_text_class*>(item.get());
                ASSERT_NE(text, nullptr);
                norva_string_class value;
                float x = 0, y = 0;
                int32_t pos = -1, justify = -1;
                text->get_text_and_position(value, x, y, pos, justify);
                EXPECT_EQ(value.str(), want.value);
                EXPECT_FLOAT_EQ(x, want.x);
                EXPECT_FLOAT_EQ(y, want.y);
                EXPECT_EQ(pos, want.layout_1);
                EXPECT_EQ(justify, want.layout_2);
                break;
            }
            case recorded_caption::multiline_text: {
                auto* text = dynamic_cast<caption_multiline_text_class*>(item.get());
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->text.str(), want.value);
                EXPECT_FLOAT_EQ(text->x, want.x);
                EXPECT_FLOAT_EQ(text->y, want.y);
                EXPECT_EQ(text->pos_enum, want.layout_1);
                EXPECT_EQ(text->justification, want.layout_2);
                break;
            }
            case recorded_caption::polyline: {
                auto* line = dynamic_cast<caption_polyline_class*>(item.get());
                ASSERT_NE(line, nullptr);
                ASSERT_EQ(line->get_num_points(), static_cast<int32_t>(want.xs.size()));
                for (size_t k = 0; k < want.xs.size(); ++k) {
                    float x = 0, y = 0;
                    ASSERT_EQ(line->get_point(static_cast<int32_t>(k), x, y), 0);
                    EXPECT_FLOAT_EQ(x, want.xs[k]);
                    EXPECT_FLOAT_EQ(y, want.ys[k]);
                }
                EXPECT_EQ(line->get_alt_colour(), want.alt_colour);
                break;
            }
        }
    }
}

// The list drawn at zoom 1 on a canvas of the image's size, plain style,
// white pen and red alternate pen.
struct canvas {
    port::test::recording_dc dc{512, 512, RGB(0, 0, 0)};
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    ~canvas() {
        DeleteObject(white);
        DeleteObject(red);
    }
    void draw(caption_class& list) {
        const region_rect rect(512, 512, 0, 0);
        TEXTMETRIC tm{};
        list.setup_and_draw_caption(0, 0, 1, 1, &rect, &rect, 1, dc.dc(), tm, 0, 512, 512, CAPTION_STYLE_PLAIN,
                                    white, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, CAPTION_DRAW_ALL, -1, red);
    }
};

// The points of a recorded polyline as the device gets them.
std::string device_points(const recorded_caption& line) {
    std::string out;
    for (size_t k = 0; k < line.xs.size(); ++k)
        out += (k ? " " : "") + std::to_string(caption_round(line.xs[k])) + "," + std::to_string(caption_round(line.ys[k]));
    return out;
}

TEST(CaptionListSink, TheScaleOverlayOfA512CtEqualsItsRecord) {
    norva_ref_ptr<image_plane_class> ct = make_plane(axial_plane(0, 512, 512, 0.5));
    recording_captions record;
    norva_ref_ptr<caption_class> list(new caption_class);
    ASSERT_EQ(generate_scale_overlay(ct, record, 0.0f, 0), 0);
    ASSERT_EQ(generate_scale_overlay(ct, *list, 0.0f, 0), 0);
    expect_same_items(*list, record);

    canvas c;
    c.draw(*list);
    // The ruler, the fifth item, reaches the device as recorded, in the pen.
    const std::vector<std::string> lines = c.dc.calls("Polyline");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("#ffffff"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("points=" + device_points(record.items[4])), std::string::npos) << lines[0];
    // Every point but the last, which a polyline leaves out, is painted.
    const port::test::image picture = c.dc.grab();
    for (size_t k = 0; k + 1 < record.items[4].xs.size(); ++k)
        EXPECT_EQ(picture.at(caption_round(record.items[4].xs[k]), caption_round(record.items[4].ys[k])),
                  RGB(255, 255, 255))
            << k;
    // Every label character is drawn: the two single-line labels whole, the
    // side labels one character per line.
    std::string drawn;
    for (const std::string& call : c.dc.calls("TextOut")) drawn += call + "\n";
    for (const recorded_caption& item : record.items) {
        if (item.kind == recorded_caption::polyline) continue;
        size_t start = 0;
        while (start <= item.value.size()) {
            const size_t end = item.value.find('\n', start);
            const std::string line = item.value.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_NE(drawn.find("\"" + line + "\""), std::string::npos) << line;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
}

TEST(CaptionListSink, TheScoutOutlineEqualsItsRecordAndDrawsInTheAlternateColour) {
    norva_ref_ptr<image_plane_class> scout = make_plane(scout_ref());
    struct row {
        const char* what;
        plane_ref::plane slice;
        const char *first, *second;
        int orientation, alt_colour;
        int32_t quarters;
    } rows[] = {
        {"across the scout", slice_ref(20), "12", "S3", 0, 1, 0},
        // The outline collapses to a line down the scout: its edges have no
        // horizontal run, so there is no direction and the text stays level.
        {"edge-on", {plane_ref::make(10, -100, 100), plane_ref::make(0, 1, 0), plane_ref::make(0, 0, -1), 1, 1, 3,
                     200, 200},
         "AB", "", 1, 0, 0},
        // Rows falling 0.8 for 0.6 across: the labels turn a quarter clockwise.
        {"steeply tilted", {plane_ref::make(-50, 0, 50), plane_ref::make(0.6, 0, -0.8), plane_ref::make(0, 1, 0), 1,
                            1, 3, 100, 100},
         "T", "U", 1, 0, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        norva_ref_ptr<image_plane_class> slice = make_plane(r.slice);
        recording_captions record;
        norva_ref_ptr<caption_class> list(new caption_class);
        ASSERT_EQ(intersect_with_scout(slice, scout, record, r.first, r.second, r.orientation, r.alt_colour), 0);
        ASSERT_EQ(intersect_with_scout(slice, scout, *list, r.first, r.second, r.orientation, r.alt_colour), 0);
        expect_same_items(*list, record);
        norva_ref_ptr<base_caption_item_class> label;
        ASSERT_EQ(list->get_caption(1, label), 0);
        EXPECT_EQ(label->get_text_rotation_quarters(), r.quarters);

        canvas c;
        c.draw(*list);
        const std::vector<std::string> lines = c.dc.calls("Polyline");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(r.alt_colour ? "#ff0000" : "#ffffff"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("points=" + device_points(record.items[0])), std::string::npos) << lines[0];
    }
}

// A direction turns the text to the nearest quarter turn, counter-clockwise
// with y down; the exact vector is kept. Without the first flag, or with no
// direction, the orientation stays.
TEST(CaptionListSink, DirectionsSnapToQuarterTurns) {
    struct row {
        uint8_t flag_1;
        float dx, dy;
        int32_t quarters;
    } rows[] = {{1, 1, 0, 0},   {1, 0, -1, 1},  {1, -1, 0, 2},  {1, 0, 1, 3},  {1, 10, -9, 0},
                {1, 10, -11, 1}, {1, -3, 2.9f, 2}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (const row& r : rows) {
        caption_text_class item;
        item.set_font_orientation(r.flag_1, 1, r.dx, r.dy);
        EXPECT_EQ(item.get_text_rotation_quarters(), r.quarters) << r.dx << "," << r.dy;
        EXPECT_EQ(item.font_orientation, r.quarters * 900);
        uint8_t f1 = 0, f2 = 0;
        float dx = 0, dy = 0;
        item.get_font_orientation(f1, f2, dx, dy);
        EXPECT_EQ(f1, r.flag_1);
        EXPECT_EQ(f2, 1);
        EXPECT_EQ(dx, r.dx);
        EXPECT_EQ(dy, r.dy);
    }
}

}  // namespace
