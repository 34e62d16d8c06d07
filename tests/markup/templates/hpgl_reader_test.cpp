// The template reader: plotting, numbers, pens, arcs, circles, comments,
// tags, point markers, malformed commands and the ends of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "markup/templates/hpgl_reader.h"
#include "markup/templates/hpgl_template_codes.h"
#include "tests/markup/templates/hpgl_writer.h"
#include "tests/support/log_capture.h"

namespace hpgl_test {
namespace {

typedef std::vector<std::pair<int, int>> stroke;

// The strokes of one pen.
std::vector<stroke> strokes_of(const norva_hpgl_class& reader, int pen) {
    std::vector<stroke> out;
    const norva_list_class& list = reader.get_pen(pen);
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next()) {
        stroke s;
        for (const hpgl_point& p : norva_ref_list_element<hpgl_polyline_class>(n)->points) s.emplace_back(p.x, p.y);
        out.push_back(s);
    }
    return out;
}

int read(norva_hpgl_class& reader, const std::string& text) {
    return reader.process_string(text.data(), static_cast<int32_t>(text.size()));
}

struct plot_case {
    const char* text;
    int pen;
    std::vector<stroke> strokes;
};

TEST(HpglReader, PlottingNumbersAndPens) {
    const plot_case cases[] = {
        {"pa100,200;pd;pr50,0,0,50;pu;", 1, {{{100, 200}, {150, 200}, {150, 250}}}},
        {"PA100,200;Pd;pR50,0,0,50;Pu;", 1, {{{100, 200}, {150, 200}, {150, 250}}}},
        // Fractions are cut toward zero.
        {"PA10.9,-3.7;PD;PU;", 1, {{{10, -3}}}},
        {"PA10.5.5,2.;PD;PU;", 1, {{{10, 2}}}},
        // A separator after white space ends the numbers: no point is made.
        {"PA10 ,20;PD;PU;", 1, {{{0, 0}}}},
        {"PA 10, 20;PD;PU;", 1, {{{10, 20}}}},
        // A minus sign must touch its digits.
        {"PA5,- 3;PD;PU;", 1, {{{0, 0}}}},
        // A pair without its second number is dropped.
        {"PD;PA5,5,7;PU;", 1, {{{0, 0}, {5, 5}}}},
        {"SP12;PD;PU;", 4, {{{0, 0}}}},
        {"SP9;PD;PU;", 1, {{{0, 0}}}},
        {"SP3;SP0;PD;PU;", 3, {{{0, 0}}}},
        {"SP3;SP-3;PD;PU;", 3, {{{0, 0}}}},
        {"SP3;SP;PD;PU;", 3, {{{0, 0}}}},
        // The low 16 bits choose: 65536 is pen 0, 65537 pen 1.
        {"SP65536;PD;PU;", 0, {{{0, 0}}}},
        {"SP8;SP65537;PD;PU;", 1, {{{0, 0}}}},
        // A new pen ends the stroke in the old one's list.
        {"SP2;PD;PA5,5;SP3;PA9,9;PU;", 2, {{{0, 0}, {5, 5}}}},
        {"SP2;PD;PA5,5;SP3;PA9,9;PU;", 3, {{{9, 9}}}},
        // The pen left down at the end is lifted and its stroke kept.
        {"PD;", 1, {{{0, 0}}}},
        {"PD;PU;", 1, {{{0, 0}}}},
        // A number ended by the end of the text is kept.
        {"PD;PA10,20", 1, {{{0, 0}, {10, 20}}}},
        // Line breaks vanish, also inside numbers.
        {"PA1\n0,2\r0;PD;PU;", 1, {{{10, 20}}}},
        // A stray letter shifts the pairing: "XP" and "A1" are no commands.
        {"XPA10,10;PD;PU;", 1, {{{0, 0}}}},
        // Other commands and their parameters are passed over.
        {"IN;LT2,4;LBhello;VS10;PA1,1;PD;PU;", 1, {{{1, 1}}}},
        // Values beyond the int range saturate, also when relative moves add up.
        {"PA99999999999,-99999999999;PD;PU;", 1, {{{INT_MAX, INT_MIN}}}},
        {"PA2147483000,0;PR1000,0;PD;PU;", 1, {{{INT_MAX, 0}}}},
        // A byte 0xFF reads as the end of the text.
        {"PD;PA5,5\xffPA9,9;", 1, {{{0, 0}, {5, 5}}}},
    };
    for (const plot_case& c : cases) {
        norva_hpgl_class reader;
        EXPECT_EQ(read(reader, c.text), HPGL_READ) << c.text;
        EXPECT_EQ(strokes_of(reader, c.pen), c.strokes) << c.text;
    }
}

TEST(HpglReader, ArcsAndCircles) {
    const plot_case cases[] = {
        {"PA100,0;PD;AA0,0,90;PU;", 1, {{{100, 0}, {100, 0}, {87, 50}, {50, 87}, {0, 100}, {0, 100}}}},
        {"PA100,0;PD;AA0,0,-90;PU;", 1, {{{100, 0}, {100, 0}, {87, -49}, {50, -86}, {0, -99}, {0, -99}}}},
        {"PA100,0;PD;AA0,0,450;PU;", 1, {{{100, 0}, {100, 0}, {87, 50}, {50, 87}, {0, 100}, {0, 100}}}},
        {"PA100,0;PD;AR-100,0,90,5;PU;", 1, {{{100, 0}, {100, 0}, {87, 50}, {50, 87}, {0, 100}, {0, 100}}}},
        // No sweep, or the centre on the pen: nothing drawn.
        {"PA100,0;PD;AA0,0,0;PU;", 1, {{{100, 0}}}},
        {"PA100,0;PD;AA100,0,90;PU;", 1, {{{100, 0}}}},
        // Missing parameters drop the command.
        {"PA100,0;PD;AA;AA5;AA5,5;PU;", 1, {{{100, 0}}}},
    };
    for (const plot_case& c : cases) {
        norva_hpgl_class reader;
        EXPECT_EQ(read(reader, c.text), HPGL_READ) << c.text;
        EXPECT_EQ(strokes_of(reader, c.pen), c.strokes) << c.text;
    }

    // A circle with the pen up: a closed 61-point stroke from (0, 100); the
    // pen stays up and the position stays on its last point.
    norva_hpgl_class circle;
    ASSERT_EQ(read(circle, "CI100;PA;PD;PU;"), HPGL_READ);
    const std::vector<stroke> got = strokes_of(circle, 1);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].size(), 61u);
    EXPECT_EQ(got[0].front(), std::make_pair(0, 100));
    EXPECT_EQ(got[0].back(), std::make_pair(0, 100));
    // Negative coordinates are cut toward zero after the 0.5 is added.
    for (const auto& p : got[0]) EXPECT_NEAR(std::hypot(p.first, p.second), 100, 2);
    EXPECT_EQ(got[0][15], std::make_pair(100, 0));
    EXPECT_EQ(got[1], (stroke{{0, 100}}));
    int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    circle.get_bounding_box(min_x, min_y, max_x, max_y);
    EXPECT_EQ(min_x, -99);
    EXPECT_EQ(max_x, 100);
    EXPECT_EQ(min_y, -99);
    EXPECT_EQ(max_y, 100);

    // A sweep of whole turns draws one full circle (it would never end).
    struct turn {
        const char* text;
        std::pair<int, int> second;
    };
    // A positive sweep turns from +x toward +y, a negative one away.
    for (const turn& t : {turn{"PA100,0;PD;AA0,0,360;PU;", {99, 10}}, turn{"PA100,0;PD;AA0,0,-720;PU;", {99, -9}}}) {
        const char* text = t.text;
        norva_hpgl_class reader;
        ASSERT_EQ(read(reader, text), HPGL_READ);
        const std::vector<stroke> full = strokes_of(reader, 1);
        ASSERT_EQ(full.size(), 1u) << text;
        ASSERT_EQ(full[0].size(), 62u) << text;
        EXPECT_EQ(full[0][1], std::make_pair(100, 0));
        EXPECT_EQ(full[0][2], t.second) << text;
        EXPECT_EQ(full[0].back(), std::make_pair(100, 0));
        for (const auto& p : full[0]) EXPECT_NEAR(std::hypot(p.first, p.second), 100, 2);
    }
    rq_log_capture cap;
    norva_hpgl_class broken;
    read(broken, "PA100,0;AA;AA5;AA5,5;AA0,0,0;CI;CI0;");
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::aa_input: AA/AR with no X center."));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::aa_input: AA/AR with no Y center."));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::aa_input: AA/AR with no sweep angle."));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::aa_input: radius = 100 , sweep_angle = 0"));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::ci_input: CI with no radius."));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::ci_input: radius = 0"));
}

TEST(HpglReader, CommentsTagsAndMarkers) {
    template_writer w;
    w.marker(0, 5, 5, 1)  // before the section: passed over
        .tag(0x1234abcd, "first")
        .marker_section()
        .marker(0, -250, 4000, 3)
        .marker(1, 120, -77, 9)
        .marker_section()
        .marker(1, 1, 1, 1)  // after it: passed over
        .tag(0x1234ABCD, "second")
        .tag(0xFF, "other")
        .stroke({{0, 0}, {10, 10}});
    norva_hpgl_class reader;
    rq_log_capture cap;
    ASSERT_EQ(read(reader, w.text()), HPGL_READ);
    const std::vector<hpgl_point_marker>& markers = reader.get_point_markers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].kind, 0);
    EXPECT_EQ(markers[0].x, -250);
    EXPECT_EQ(markers[0].y, 4000);
    EXPECT_EQ(markers[0].layer, 3);
    EXPECT_EQ(markers[1].kind, 1);
    EXPECT_EQ(markers[1].x, 120);
    EXPECT_EQ(markers[1].y, -77);
    EXPECT_EQ(markers[1].layer, 9);
    // Two tags of one number leave the later.
    std::vector<std::pair<uint32_t, std::string>> tags;
    const norva_list_class& list = reader.get_tags();
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next()) {
        const hpgl_tag_class* t = norva_ref_list_element<hpgl_tag_class>(n);
        tags.emplace_back(t->tag, t->comment.str());
    }
    EXPECT_EQ(tags, (std::vector<std::pair<uint32_t, std::string>>{{0x1234abcdu, "second"}, {0xffu, "other"}}));
    EXPECT_TRUE(rq_logged(cap, 'D', "norva_hpgl_class::set_info: removing conflicting tag :0x1234abcd, comment:\"first\""));
    EXPECT_TRUE(rq_logged(cap, 'D', "norva_hpgl_class::process: tag:0x000000ff, comment:\"other\""));
    EXPECT_EQ(strokes_of(reader, 1), (std::vector<stroke>{{{0, 0}, {10, 10}}}));

    // Comments that are not tags, a CO without its quote, a tag of odd digits.
    norva_hpgl_class odd;
    ASSERT_EQ(read(odd, "CO\"0x12345678-no colon\";CO\"0x1234:short\";COx;CO\"0x0000000G:g\";PD;PU;"), HPGL_READ);
    const hpgl_tag_class* only = norva_ref_list_element<hpgl_tag_class>(odd.get_tags().first());
    ASSERT_EQ(odd.get_tags().count(), 1);
    EXPECT_EQ(only->tag, 0x10u);
    EXPECT_EQ(strokes_of(odd, 1).size(), 1u);

    // An unclosed comment ends at the end of the text and is dropped;
    // what came before it stays.
    norva_hpgl_class open;
    cap.clear();
    ASSERT_EQ(read(open, "PD;PA5,5;CO\"unclosed PA9,9;"), HPGL_READ);
    EXPECT_EQ(strokes_of(open, 1), (std::vector<stroke>{{{0, 0}, {5, 5}}}));
    EXPECT_FALSE(cap.contains("comment found"));
    // A marker with a missing number is dropped.
    norva_hpgl_class short_marker;
    read(short_marker, std::string("CO\"") + k_hpgl_marker_section_comment + "\";PC1,2,3;");
    EXPECT_TRUE(short_marker.get_point_markers().empty());
}

TEST(HpglReader, ScrambledNumbersRoundTrip) {
    for (int32_t depth : {0, 1, 2, 5})
        for (int32_t position : {0, 3, 9, 12})
            for (int32_t value : {0, 1, 7, 10, -1, -250, 4000, 123456, -98765}) {
                const int32_t scrambled = scramble_number(value, depth, position);
                EXPECT_EQ(hpgl_unscramble_number(scrambled, depth, position), value)
                    << value << " depth " << depth << " position " << position;
            }
    // The digit table holds every digit once.
    std::string digits(k_hpgl_digit_table);
    std::sort(digits.begin(), digits.end());
    EXPECT_EQ(digits, "0123456789");
    // Far values saturate instead of overflowing (the sanitizer would stop).
    for (int32_t far : {INT_MIN, INT_MAX, 1999999999, -1999999999})
        for (int32_t depth : {0, 3}) hpgl_unscramble_number(far, depth, 9);
}

TEST(HpglReader, ResultsScalingAndEmptyTexts) {
    // A length of INT_MIN stands for the whole text.
    struct Case {
        std::string text;
        int32_t length;
        int result;
    };
    const Case cases[] = {
        {"PA0,0;SC1,2,3,4;PD;PU;", INT_MIN, HPGL_SCALED},
        {"SC;PD;PU;", INT_MIN, HPGL_READ},
        {"PA1,1", 0, HPGL_EMPTY_TEXT},
        {"PA1,1", -5, HPGL_EMPTY_TEXT},
    };
    for (const Case& c : cases) {
        norva_hpgl_class reader;
        rq_log_capture cap;
        const int32_t length = c.length == INT_MIN ? static_cast<int32_t>(c.text.size()) : c.length;
        EXPECT_EQ(reader.process_string(c.text.data(), length), c.result) << c.text;
        if (c.result == HPGL_EMPTY_TEXT)
            EXPECT_TRUE(rq_logged(cap, 'E', "norva_hpgl_class::process_string: empty string"));
        if (c.result == HPGL_SCALED)
            EXPECT_TRUE(rq_logged(cap, 'D', "norva_hpgl_class::parse_file: image scaled at HPGL level."));
    }
    // A text is read within its length: no terminator needed.
    const char unterminated[4] = {'P', 'D', ';', 'X'};
    norva_hpgl_class reader;
    EXPECT_EQ(reader.process_string(unterminated, 3), HPGL_READ);
    EXPECT_EQ(strokes_of(reader, 1).size(), 1u);
    // Reading again starts afresh.
    EXPECT_EQ(read(reader, "SP2;PD;PU;"), HPGL_READ);
    EXPECT_TRUE(strokes_of(reader, 1).empty());
    EXPECT_EQ(strokes_of(reader, 2).size(), 1u);
}

}  // namespace
}  // namespace hpgl_test
