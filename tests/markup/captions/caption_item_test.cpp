// The item base: rotation snapping, switches, measurement numbers, XML
// attributes, the registry, text extents from a table and the keep-inside
// move; and the region line segment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "markup/captions/roi_line_segment.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

// Copies the names and values out before the clear releases the nodes, so the result stays valid
// afterwards. The loop ends at null or at the sentinel, which holds no data. The list comes back
// empty, and the attribute test depends on that: it writes into the same list twice and expects 4
// entries the second time, not 3 + 4.
std::vector<std::pair<std::string, std::string>> attributes_of(caption_attribute_list& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next()) {
        norva_name_value_class* r = norva_ref_list_element<norva_name_value_class>(n);
        out.emplace_back(r->name.str(), r->value.str());
    }
    norva_ref_list_clear<norva_name_value_class>(list);
    return out;
}

TEST(CaptionItem, TextRotationSnapsToQuarterTurns) {
    struct Case {
        int32_t tenths;
        int32_t stored;
        bool logged;
    };
    // The input is rounded to the nearest multiple of 900, with a half going up, then wrapped into
    // 0 to 2700. 449 gives 0 and 450 gives 900; 3150 rounds to 3600 and wraps to 0; -900 wraps to
    // 2700; 8100 is two turns plus 900. The log line is expected just for inputs that are not
    // multiples of 900, so wrapping alone is silent.
    const Case cases[] = {{-900, 2700, false}, {400, 0, true},     {449, 0, true},     {450, 900, true},
                          {3149, 2700, true},  {3150, 0, true},    {1800, 1800, false}, {7200 + 900, 900, false},
                          {1349, 900, true},   {2249, 1800, true}, {2250, 2700, true}};
    for (const Case& c : cases) {
        rq_log_capture cap;
        caption_text_class t;
        // Rounding is not a refusal: the result is 0 even where the value had to be changed and
        // logged.
        EXPECT_EQ(t.set_text_rotation(c.tenths), 0);
        EXPECT_EQ(t.font_orientation, c.stored) << c.tenths;
        EXPECT_EQ(rq_logged(cap, 'I', "Unsupported text rotation of"), c.logged) << c.tenths;
    }
    caption_text_class t;
    t.set_text_rotation(1800);
    EXPECT_EQ(t.get_text_rotation_quarters(), 2);
    rq_log_capture cap;
    // Unlike the setter above, the quarter setter does not wrap: 4 is refused with -1 and the
    // stored 1800 survives.
    EXPECT_EQ(t.set_text_rotation_quarters(4), -1);
    EXPECT_EQ(t.font_orientation, 1800);
    EXPECT_TRUE(rq_logged(cap, 'E', "We do not support horizontal flip for text 4"));
    EXPECT_EQ(t.set_text_rotation_quarters(3), 0);
    EXPECT_EQ(t.font_orientation, 2700);
}

TEST(CaptionItem, SwitchesAndColourIndex) {
    caption_text_class t;
    t.set_colour_index(16);
    EXPECT_EQ(t.get_colour_index(), 16);
    // The range is 0 to 16 with both ends included. A value outside it resets the index to 0 and
    // does not keep the previous one, which is why 5 is stored before -1 is tried.
    t.set_colour_index(17);
    EXPECT_EQ(t.get_colour_index(), 0);
    t.set_colour_index(5);
    t.set_colour_index(-1);
    EXPECT_EQ(t.get_colour_index(), 0);
    // 0x05 has bits 0 and 2 set, which switch on the pixel count and the area. The remaining
    // switches are expected to be cleared, not left alone.
    t.set_measurement_show_flags(0x05);
    EXPECT_EQ(t.show_pixel_count, 1);
    EXPECT_EQ(t.show_perimeter, 0);
    EXPECT_EQ(t.show_area, 1);
    EXPECT_EQ(t.show_average + t.show_deviation + t.show_volume, 0);
}

TEST(CaptionItem, MeasurementNumbers) {
    struct Case {
        float value;
        int32_t digits;
        int32_t cap;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The digits are significant digits and the cap limits the decimals, with -1 for no cap.
    // 12.345 at 4 digits has two before the point, which leaves two decimals; a cap of 1 cuts that
    // to 12.3. Digits before the point are never dropped: 1234.5 at 3 digits is 1235, not 1230.
    // The half is rounded away from zero on both signs, where printf would normally give 1234 for
    // this exact half. Zero prints without decimals, and infinities and NaN print as words.
    const Case cases[] = {
        {12.345f, 4, -1, "12.35"}, {12.345f, 4, 1, "12.3"},  {0.5f, 3, -1, "0.50"},  {1234.5f, 3, -1, "1235"},
        {-1234.5f, 3, -1, "-1235"}, {0.0f, 3, -1, "0"},       {7.0f, 0, -1, "7"},     {0.012345f, 2, -1, "0.01"},
        {inf, 3, -1, "inf"},        {-inf, 3, -1, "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), 3, -1, "nan"},
    };
    for (const Case& c : cases) {
        norva_string_class out;
        base_caption_item_class::format_measurement_value(c.value, out, c.digits, c.cap);
        EXPECT_EQ(out.str(), c.text) << c.value << " " << c.digits;
    }
    // A value past the int range prints all its digits, without a conversion.
    char expected[64];
    // The expected text is made from the same float, because 3e38f is the nearest float and its
    // digits are not a 3 followed by zeros.
    std::snprintf(expected, sizeof expected, "%.0f", static_cast<double>(3e38f));
    norva_string_class out;
    base_caption_item_class::format_measurement_value(3e38f, out, 3, -1);
    EXPECT_EQ(out.str(), expected);
    base_caption_item_class::format_measurement_value_capped(12.345f, out, 4, 0, 0, 1);
    EXPECT_EQ(out.str(), "12.3");
    // A last argument of 0 leaves the two decimals in place; it does not mean a cap of zero
    // decimals, which would print 12.
    base_caption_item_class::format_measurement_value_capped(12.345f, out, 4, 0, 0, 0);
    EXPECT_EQ(out.str(), "12.35");
}

TEST(CaptionItem, BaseAttributesWrittenLastAndReadInAnyCase) {
    // The text item puts its own attributes first and the shared ones, owner and orientation,
    // after them. Reading runs the other way: a name the text item does not know ends up in the
    // base class, whose name is in the error line for "colour".
    caption_text_class t;
    caption_attribute_list list;
    t.write_xml_attributes(list);
    // Empty text and owner are left out; start, justify and the orientation stay.
    auto written = attributes_of(list);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].first, "start");
    EXPECT_EQ(written[1], std::make_pair(std::string("justify"), std::string("bottom_left")));
    EXPECT_EQ(written[2], std::make_pair(std::string("font_orientation"), std::string("0")));

    norva_name_value_class owner("OWNER", "dr who");
    EXPECT_EQ(t.update_with_xml_attribute(owner), 0);
    norva_string_class got;
    t.get_owner(got);
    EXPECT_EQ(got.str(), "dr who");
    // The attribute goes through the same rounding and wrapping as the setter, so -900 is stored,
    // and later written, as 2700.
    norva_name_value_class rotation("Font_Orientation", "-900");
    EXPECT_EQ(t.update_with_xml_attribute(rotation), 0);
    EXPECT_EQ(t.font_orientation, 2700);
    rq_log_capture cap;
    norva_name_value_class unknown("colour", "red");
    EXPECT_EQ(t.update_with_xml_attribute(unknown), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "base_caption_item_class::update_with_xml_attribute: unrecognized XML attribute: colour"));
    t.write_xml_attributes(list);
    written = attributes_of(list);
    // The owner is no longer empty and now takes its place between justify and the orientation.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[2], std::make_pair(std::string("owner"), std::string("dr who")));
    EXPECT_EQ(written[3], std::make_pair(std::string("font_orientation"), std::string("2700")));
}

TEST(CaptionItem, RegistryCreatesByNameInAnyCase) {
    // The registry hands out a raw pointer to a new object, and the reference pointer takes charge
    // of it. An unknown name and a null name both give null, so a caller has to test the result.
    norva_ref_ptr<base_caption_item_class> text(create_caption_by_type_name("TEXT"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get_caption_type(), CAPTION_TYPE_TEXT);
    EXPECT_STREQ(text->get_xml_type_name(), "text");
    EXPECT_EQ(create_caption_by_type_name("no_such_shape"), nullptr);
    EXPECT_EQ(create_caption_by_type_name(nullptr), nullptr);
    // Names compare in their first 32 characters only.
    const std::string long_name(40, 'q');
    // The registered name has 40 characters and the one looked up has 35, in the other case; they
    // agree in the first 32, which is enough. The type number 99 does not mark the object: it
    // still reports the polyline type of the class that the factory builds.
    register_caption_type(99, long_name.c_str(), []() -> base_caption_item_class* { return new caption_polyline_class(); });
    norva_ref_ptr<base_caption_item_class> line(create_caption_by_type_name((std::string(32, 'Q') + "xyz").c_str()));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->get_caption_type(), CAPTION_TYPE_POLYLINE);
    caption_polyline_class base_only;
    // The polyline class gives no XML name or clone of its own, so it shows the base behaviour:
    // the name "BASE" and a null clone, which callers must be ready for.
    EXPECT_STREQ(base_only.get_xml_type_name(), "BASE");
    EXPECT_EQ(base_only.clone(), nullptr);
}

TEST(CaptionItem, TextExtentsFromATable) {
    std::vector<caption_char_extents> table(256, caption_char_extents{0, 0, 0, 0, 0, 0});
    table['H'] = caption_char_extents{1, 9, 10, 12, 0, 0};
    table['i'] = caption_char_extents{-1, 3, 4, 11, 0, 0};
    table['g'] = caption_char_extents{0, 7, 8, 8, 4, 0};
    int32_t ascent = 0, descent = 0;
    caption_char_extents e{};
    // Each glyph is placed at the sum of the widths before it: H at 0, i at 10, g at 14. The left
    // bearing is the smallest of 0 + 1, 10 - 1 and 14 + 0, the right bearing the largest of 9, 13
    // and 21, and the width the sum 10 + 4 + 8. Ascent and descent are the largest found, 12 from
    // H and 4 from g.
    ASSERT_EQ(get_text_extents("Hig", 0, 255, table.data(), ascent, descent, e), 0);
    EXPECT_EQ(ascent, 12);
    EXPECT_EQ(descent, 4);
    EXPECT_EQ(e.lbearing, 1);
    EXPECT_EQ(e.rbearing, 21);  // 14 + 7
    EXPECT_EQ(e.width, 22);
    EXPECT_EQ(e.ascent, 12);
    EXPECT_EQ(e.descent, 4);
    // Codes without a record, and UTF-8 bytes above 127, measure as 'H'.
    ASSERT_EQ(get_text_extents("\xc3\xa9z", 0, 127, table.data(), ascent, descent, e), 0);
    EXPECT_EQ(e.width, 30);
    // A table that starts at 'A': records are indexed from min_char.
    ASSERT_EQ(get_text_extents("HH", 'A', 'z', table.data() + 'A', ascent, descent, e), 0);
    EXPECT_EQ(e.width, 20);
    int32_t char_width = 0;
    // Empty text is not an error. Its width is 0, while the character width still comes from the
    // table and equals that of 'H'.
    ASSERT_EQ(base_caption_item_class::get_extents("", 'A', 'z', table.data() + 'A', char_width, ascent, descent, e), 0);
    EXPECT_EQ(char_width, 10);
    EXPECT_EQ(e.width, 0);

    struct Bad {
        int32_t min_char, max_char;
        const caption_char_extents* t;
        const char* line;
    };
    std::vector<caption_char_extents> no_h = table;
    no_h['H'].width = 0;
    // 'H' is the fallback for codes without a record, so a table is refused when 'H' lies outside
    // the range, as with a maximum of 'G', or has no width. The other two rows are an inverted
    // range and a null table. The adjacent literals in the third row join without a separator,
    // exactly as the message is logged.
    const Bad bad[] = {{10, 5, table.data(), "get_text_extents: invalid min and max_char values: 10, 5"},
                       {0, 255, nullptr, "get_text_extents: the font_extents pointer is NULL"},
                       {0, 'G', table.data(), "get_text_extents" "Error - the 'H' character is not present or has no width"},
                       {0, 255, no_h.data(), "the 'H' character is not present"}};
    for (const Bad& b : bad) {
        rq_log_capture cap;
        EXPECT_EQ(get_text_extents("H", b.min_char, b.max_char, b.t, ascent, descent, e), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', b.line)) << b.line;
        EXPECT_EQ(base_caption_item_class::get_extents("H", b.min_char, b.max_char, b.t, char_width, ascent, descent, e),
                  -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "base_caption_item_class::get_extents: unable to get text extents"));
    }
}

TEST(CaptionItem, MoveIntoRegion) {
    struct Case {
        const char* what;
        region_rect box;
        float dir_x, dir_y;
        int32_t dx, dy;
    };
    const region_rect region(100, 100, 0, 0);
    // The rectangles take width and height before x and y. A box at 95, 97 of size 10 ends at 105,
    // 107 and so moves by -5, -7. With a direction the box stays on its slanted path: coming back
    // 10 down along (1, 1) also costs 10 to the right, where a straight move would leave x alone.
    const Case cases[] = {
        {"inside", region_rect(10, 10, 20, 20), 0, 0, 0, 0},
        {"5 left, straight", region_rect(10, 10, -5, 20), 0, 0, 5, 0},
        {"over the right and bottom", region_rect(10, 10, 95, 97), 0, 0, -5, -7},
        // Slides along the direction from its anchor to the border.
        {"left, sliding right", region_rect(10, 10, -5, 20), 1, 0, 5, 0},
        {"above, sliding down and right", region_rect(10, 10, 40, -10), 1, 1, 10, 10},
    };
    for (const Case& c : cases) {
        // The outputs start at 99 so that the "inside" row fails if the function returns without
        // setting them.
        int32_t dx = 99, dy = 99;
        base_caption_item_class::compute_move_into_region(c.box, region, c.dir_x, c.dir_y, dx, dy);
        EXPECT_EQ(dx, c.dx) << c.what;
        EXPECT_EQ(dy, c.dy) << c.what;
    }
}

TEST(RoiLineSegment, CrossingsOfHorizontalLines) {
    roi_line_segment_class horizontal({0, 5}, {10, 5});
    double x = 7;
    // A horizontal line has no single crossing, even at its own height. The call fails and also
    // sets the output to 0, replacing the 7.
    EXPECT_EQ(horizontal.get_x_at_y(5, x), -1);
    EXPECT_EQ(x, 0);

    // The two x values are the same float, since 3.00000001f rounds to 3. The slope is then
    // reported as a finite 999999 together with the vertical flag, instead of dividing by zero.
    roi_line_segment_class vertical({3, 0}, {3.00000001f, 10});
    double slope = 0, intercept = 0;
    int32_t is_vertical = 0;
    vertical.get_line(slope, is_vertical, intercept);
    EXPECT_EQ(is_vertical, 1);
    EXPECT_EQ(slope, 999999.0);
    // The crossing belongs to the endless line, not to the segment: y = -40 lies far outside 0 to
    // 10 and still succeeds.
    EXPECT_EQ(vertical.get_x_at_y(-40, x), 0);
    EXPECT_FLOAT_EQ(x, 3);

    roi_line_segment_class diagonal({0, 0}, {10, 20});
    EXPECT_EQ(diagonal.get_x_at_y(10, x), 0);
    EXPECT_DOUBLE_EQ(x, 5);
    // New points must discard the computed line. With the old slope of 2 the crossing at y = 5
    // would be 2.5; the new slope of 0.5 gives 10.
    diagonal.set_points({0, 0}, {20, 10});
    EXPECT_EQ(diagonal.line_computed, 0);
    EXPECT_EQ(diagonal.get_x_at_y(5, x), 0);
    EXPECT_DOUBLE_EQ(x, 10);
    float low = 0, high = 0;
    roi_line_segment_class down({0, 9}, {1, -2});
    down.get_y_range(low, high);
    EXPECT_EQ(low, -2);
    EXPECT_EQ(high, 9);
}

}  // namespace
}  // namespace caption_test
