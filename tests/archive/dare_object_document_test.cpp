// Object documents: built from markup rows (the element table, justify
// codes, region flags, freeform contours chained from their first
// segment), read whole from the database whatever their size, and written
// in place of the old document and rows or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/dare_object_document.h"
#include "archive/dare_status.h"
#include "tests/archive/archive_rows.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// One markup row: type, text, param1 to param10, then pixel sizes and units.
struct row_values {
    // Frame -1 stands for the object as a whole; 0 is a real frame.
    int frame;
    const char* type;
    const char* text;
    // The first entry is param1, so a position in this list is one less than the param number.
    std::vector<const char*> params;
};

// The record is allocated here and belongs to whoever takes the pointer: the record list, a group
// or a counted pointer in the tests below. The pixel sizes and units are the same for each row and
// come out as calibration "0.5,0.25,mm".
dare_markup_record* make_row(const row_values& v) {
    auto* r = new dare_markup_record;
    r->frame_number = v.frame;
    std::snprintf(r->markup_type, sizeof r->markup_type, "%s", v.type);
    std::snprintf(r->markup_text, sizeof r->markup_text, "%s", v.text);
    // Params are numbered from 1, hence the + 1. A shorter list leaves the remaining params as the
    // new record has them, and longer texts are cut to the size of their field.
    for (size_t i = 0; i < v.params.size() && i < DARE_MARKUP_PARAMS; ++i)
        std::snprintf(r->param(static_cast<int>(i) + 1), dare_markup_record::param_size(static_cast<int>(i) + 1),
                      "%s", v.params[i]);
    std::snprintf(r->pixel_size_x, sizeof r->pixel_size_x, "0.5");
    std::snprintf(r->pixel_size_y, sizeof r->pixel_size_y, "0.25");
    std::snprintf(r->markup_units, sizeof r->markup_units, "mm");
    return r;
}

dare_markup_class markup_of(const std::vector<row_values>& values) {
    dare_markup_class m;
    for (const row_values& v : values) m.records.emplace_back(make_row(v));
    return m;
}

std::string text_of(dare_xml_base_class& doc) {
    norva_string_class text;
    EXPECT_EQ(doc.write_to_text(text), 0);
    return text.str();
}

// The document the rows make.
std::string built(const std::vector<row_values>& values) {
    // Starts from an empty document each time, so nothing of an earlier call shows in the text.
    dare_object_document_class doc;
    EXPECT_EQ(doc.append_markup_to_xml_document(markup_of(values)), 0);
    return text_of(doc);
}

// The markup element of a document of one image_object without frame.
std::string in_markup(const std::string& elements) {
    // Rows with frame -1 make an image_object without a frame_number, which is the shape expected
    // here.
    return "<root><image_object><markup>" + elements + "</markup></image_object></root>";
}

// Param n holds the number n, so the written attributes show which param each came from: end="3,4"
// was made of param3 and param4.
const std::vector<const char*> TEN = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

TEST(DareObjectDocument, each_markup_type_becomes_its_element) {
    // Attributes come out in alphabetical order. The values follow from the ten numbers: the
    // rectangle's collimation is true because param8 is "8", the ellipse's roi is false because
    // param9 is "9", and the text has no justify because "3" is not a known code.
    struct {
        const char* type;
        const char* element;
    } cases[] = {
        {"CALIPER", "<caliper calibration=\"0.5,0.25,mm\" end=\"3,4\" start=\"1,2\" suffix=\"t&amp;\"/>"},
        {"angle", "<angle arm1_end=\"3,4\" arm1_start=\"1,2\" arm2_end=\"7,8\" arm2_start=\"5,6\"/>"},
        {"ELLIPSE", "<ellipse average_units=\"10\" avg=\"7\" calibration=\"0.5,0.25,mm\" points=\"1,2;3,4;5,6\" "
                    "roi=\"false\" std_dev=\"8\" suffix=\"t&amp;\"/>"},
        {"Arrow", "<arrow end=\"3,4\" rotation=\"5\" start=\"1,2\"/>"},
        {"RECTANGLE", "<rectangle average_units=\"9\" avg=\"6\" calibration=\"0.5,0.25,mm\" collimation=\"true\" "
                      "end=\"3,4\" rotation=\"5\" start=\"1,2\" std_dev=\"7\"/>"},
        {"LINEARROW", "<line_arrow end=\"3,4\" start=\"1,2\" weight=\"5\"/>"},
        {"PROFILE", "<profile calibration=\"0.5,0.25,mm\" end=\"3,4\" scale=\"5\" start=\"1,2\"/>"},
        {"TEXT", "<text font_name=\"4\" font_orientation=\"6\" font_size=\"5\" start=\"1,2\" text=\"t&amp;\"/>"},
    };
    // The types are written in mixed case to show that case does not matter, and the text "t&"
    // shows that special characters are escaped.
    for (auto& c : cases) EXPECT_EQ(built({{-1, c.type, "t&", TEN}}), in_markup(c.element)) << c.type;
}

TEST(DareObjectDocument, justify_codes_and_region_flags_follow_their_tables) {
    // Case is ignored but the underscore is not. The codes are irregular: "BOTTOM_LEFT" and
    // "middle_right" need theirs, "bottommiddle" and "TOPLEFT" have none, and "BOTTOMLEFT" and
    // "MIDDLERIGHT" are unknown.
    struct {
        const char* stored;
        const char* written;  // null: no attribute
    } justify[] = {
        {"BOTTOM_LEFT", "bottom_left"},     {"bottommiddle", "bottom_middle"}, {"BottomRight", "bottom_right"},
        {"MIDDLELEFT", "middle_left"},      {"MiddleMiddle", "middle_middle"}, {"middle_right", "middle_right"},
        {"TOPLEFT", "top_left"},            {"topleft", "top_left"},           {"tOpLeFt", "top_left"},
        {"TOPMIDDLE", "top_middle"},        {"TOPRIGHT", "top_right"},         {"BOTTOMLEFT", nullptr},
        {"MIDDLERIGHT", nullptr},           {"", nullptr},
    };
    for (auto& j : justify) {
        rq_log_capture cap;
        dare_object_document_class doc;
        ASSERT_EQ(doc.append_markup_to_xml_document(markup_of({{-1, "TEXT", "x", {"1", "2", j.stored}}})), 0);
        dare_dom_element root, image_object, markup, text;
        ASSERT_EQ(doc.get_root_element(root), 0);
        ASSERT_EQ(root.find_child("image_object", image_object), 0);
        ASSERT_EQ(image_object.find_child("markup", markup), 0);
        ASSERT_EQ(markup.find_child("text", text), 0);
        // The attributes are walked one by one, so that an absent justify can be told from one
        // that is present but empty.
        norva_list_class pairs;
        text.get_attributes(pairs);
        bool has_justify = false;
        norva_iterator_class it(pairs);
        while (it.next()) {
            norva_string_pair_class* p = norva_ref_list_element<norva_string_pair_class>(it.node());
            if (p->first != "justify") continue;
            has_justify = true;
            EXPECT_EQ(p->second.str(), j.written ? j.written : "") << j.stored;
        }
        norva_ref_list_clear<norva_string_pair_class>(pairs);
        // The check in the loop would accept an empty justify for an unknown code; this one does
        // not.
        EXPECT_EQ(has_justify, j.written != nullptr) << j.stored;
        if (!j.written) {
            EXPECT_TRUE(rq_logged(cap, 'D', "text markup with the unknown justification '" + std::string(j.stored) +
                                                "' is placed without one"));
        }
    }
    // The two flags read opposite ways. Of the values tried, the rectangle's is false for 0 and 1
    // and true for 2 and -1, while the ellipse's is true for 0, 1 and an empty text and false for
    // 2.
    struct {
        const char* type;
        const char* value;
        const char* flag;
    } flags[] = {
        {"RECTANGLE", "2", "collimation=\"true\""},  {"RECTANGLE", "1", "collimation=\"false\""},
        {"RECTANGLE", "0", "collimation=\"false\""}, {"RECTANGLE", "-1", "collimation=\"true\""},
        {"ELLIPSE", "1", "roi=\"true\""},            {"ELLIPSE", "0", "roi=\"true\""},
        {"ELLIPSE", "2", "roi=\"false\""},           {"ELLIPSE", "", "roi=\"true\""},
    };
    for (auto& f : flags) {
        std::vector<const char*> params(10, "0");
        // Index 7 is param8, the rectangle's collimation, and index 8 is param9, the ellipse's
        // roi.
        params[std::string(f.type) == "RECTANGLE" ? 7 : 8] = f.value;
        std::string out = built({{-1, f.type, "", params}});
        EXPECT_NE(out.find(f.flag), std::string::npos) << f.type << " " << f.value << ": " << out;
    }
}

TEST(DareObjectDocument, frames_get_one_image_object_each_and_a_second_pass_reuses_them) {
    dare_object_document_class doc;
    // Frame 0 has rows on both sides of the row for frame 3, so grouping has to gather them and
    // not just follow the order of the rows.
    dare_markup_class rows = markup_of({{0, "ARROW", "", {"1", "1", "2", "2", "0"}},
                                        {3, "ARROW", "", {"3", "3", "4", "4", "0"}},
                                        {0, "TEXT", "a", {"5", "5", "TOPLEFT"}}});
    ASSERT_EQ(doc.append_markup_to_xml_document(rows), 0);
    const std::string three = "<arrow end=\"4,4\" rotation=\"0\" start=\"3,3\"/>";
    const std::string text_zero = "<text font_name=\"\" font_orientation=\"\" font_size=\"\" justify=\"top_left\" start=\"5,5\" text=\"a\"/>";
    std::string arrow_zero = "<arrow end=\"2,2\" rotation=\"0\" start=\"1,1\"/>";
    // The image_objects stand in the order in which their frames first appear, and the elements of
    // a frame keep the order of their rows.
    EXPECT_EQ(text_of(doc), "<root><image_object frame_number=\"0\"><markup>" + arrow_zero + text_zero +
                                "</markup></image_object><image_object frame_number=\"3\"><markup>" + three +
                                "</markup></image_object></root>");
    ASSERT_EQ(doc.append_markup_to_xml_document(rows), 0);
    // The second pass adds to the markup that is there. Calling it twice with the same rows
    // therefore doubles the elements but not the image_objects.
    EXPECT_EQ(text_of(doc), "<root><image_object frame_number=\"0\"><markup>" + arrow_zero + text_zero + arrow_zero +
                                text_zero + "</markup></image_object><image_object frame_number=\"3\"><markup>" +
                                three + three + "</markup></image_object></root>");
    // The whole object's markup joins the first image_object.
    ASSERT_EQ(doc.append_markup_to_xml_document(markup_of({{-1, "ARROW", "", {"9", "9", "9", "9", "9"}}})), 0);
    dare_dom_element root, first, markup, arrow;
    ASSERT_EQ(doc.get_root_element(root), 0);
    ASSERT_EQ(root.get_first_child_element(first), 0);
    ASSERT_EQ(first.find_child("markup", markup), 0);
    // Found under the first image_object although that one belongs to frame 0: markup without a
    // frame makes no image_object of its own when there is one already.
    ASSERT_EQ(markup.find_child("arrow", "start", "9,9", arrow), 0);
}

TEST(DareObjectDocument, unknown_types_are_skipped_and_tags_are_named) {
    rq_log_capture cap;
    // The unknown row comes first, so the arrow in the result shows that the work goes on after
    // it.
    EXPECT_EQ(built({{-1, "SPLINE", "", TEN}, {-1, "ARROW", "", TEN}}),
              in_markup("<arrow end=\"3,4\" rotation=\"5\" start=\"1,2\"/>"));
    EXPECT_TRUE(rq_logged(cap, 'D', "dare_object_document_class::add_dare_markup_item_as_child: Encountered an "
                                    "unhandled dare markup type, the markup of type 'SPLINE' could not be placed in "
                                    "the XML object document"));
    EXPECT_STREQ(dare_object_document_class::get_xml_tag(DARE_XML_TAG_ROOT), "root");
    EXPECT_STREQ(dare_object_document_class::get_xml_tag(DARE_XML_TAG_IMAGE_OBJECT), "image_object");
    EXPECT_STREQ(dare_object_document_class::get_xml_tag(DARE_XML_TAG_MARKUP), "markup");
    // An unknown id gives an empty text and not a null pointer, so the result can be used as a
    // string in either case.
    EXPECT_STREQ(dare_object_document_class::get_xml_tag(4), "");
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_object_document_class::get_xml_tag: unrecognized tag id = 4"));
    // A freeform row handed to an ordinary group ends it.
    dare_markup_group group;
    group.rows.emplace_back(make_row({-1, "ARROW", "", TEN}));
    // Grouping puts freeform rows in groups of their own, so this mix is made by hand to reach the
    // check.
    group.rows.emplace_back(make_row({-1, "freeform", "", TEN}));
    dare_dom_element markup;
    ASSERT_EQ(markup.initialize("markup"), 0);
    dare_object_document_class doc;
    // Stops with an error at the freeform row instead of skipping it as an unknown type is
    // skipped.
    EXPECT_EQ(doc.add_dare_markup_item_as_child(group, markup), DARE_BAD_VALUE);
    EXPECT_TRUE(rq_logged(cap, 'D', "Faulty logic handing freeform markup, encountered freeform after it was sorted "
                                    "out, this is not good."));
    dare_dom_element arrow;
    // What was placed before the error stays in the markup.
    EXPECT_EQ(markup.find_child("arrow", arrow), 0);
}

// A contour's segments: (p2,p3) to (p4,p5), p1 the contour, p10 1 on the first.
row_values segment(const char* contour, const char* x1, const char* y1, const char* x2, const char* y2,
                   bool first = false, int frame = -1) {
    // The fixed "6", "7" and "9" come out as avg, std_dev and average_units of the contour. The
    // "8" does not appear in the written element.
    return {frame, "FREEFORM", "", {contour, x1, y1, x2, y2, "6", "7", "8", "9", first ? "1" : "0"}};
}

TEST(DareObjectDocument, a_freeform_contour_is_chained_from_its_first_segment_in_any_order) {
    // Each segment starts where another one ends, and the fourth leads back to 1.5,2.25. The
    // coordinates have fractions, so joining them depends on reading the numbers properly.
    std::vector<row_values> square = {
        segment("1", "1.5", "2.25", "10.125", "2.25", true),
        segment("1", "10.125", "2.25", "10.125", "20"),
        segment("1", "10.125", "20", "1.5", "20"),
        segment("1", "1.5", "20", "1.5", "2.25"),
    };
    // The first point is written again at the end, so four segments give five points.
    const std::string expected = in_markup(
        "<freeform average_units=\"9\" avg=\"6\" calibration=\"0.5,0.25,mm\" "
        "points=\"1.5,2.25;10.125,2.25;10.125,20;1.5,20;1.5,2.25\" std_dev=\"7\"/>");
    // Has to start in ascending order: next_permutation stops after the last arrangement, and from
    // here it goes through all 24.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        std::vector<row_values> rows;
        for (int i : order) rows.push_back(square[static_cast<size_t>(i)]);
        // The order of the rows must not change the text, as rows may arrive in an order other
        // than the one they were drawn in.
        EXPECT_EQ(built(rows), expected) << order[0] << order[1] << order[2] << order[3];
    } while (std::next_permutation(order.begin(), order.end()));

    // Six significant digits, the shortest form.
    EXPECT_EQ(built({segment("2", "0.1234567", "1e3", "5", "5", true), segment("2", "5", "5", "0.1234567", "1000")}),
              in_markup("<freeform average_units=\"9\" avg=\"6\" calibration=\"0.5,0.25,mm\" "
                        "points=\"0.123457,1000;5,5;0.123457,1000\" std_dev=\"7\"/>"));
}

TEST(DareObjectDocument, contours_that_do_not_close_or_read_are_dropped_and_the_rest_stays) {
    // The contours fail in different ways: the chain breaks, no segment is marked as first, a
    // coordinate is not a number, a single segment does not return to its start, or a coordinate
    // is empty.
    struct {
        std::vector<row_values> contour;
        const char* line;
    } cases[] = {
        // A gap: nothing starts where the chain ends.
        {{segment("2", "0", "0", "1", "0", true), segment("2", "5", "5", "0", "0")}, "Found excess freeform markup"},
        {{segment("2", "0", "0", "1", "0"), segment("2", "1", "0", "0", "0")},
         "Could not find the first point of the freeform markup, returning error condition."},
        // A decimal comma is not a number.
        {{segment("2", "0", "0", "1,5", "0", true), segment("2", "1,5", "0", "0", "0")},
         "Freeform markup not complete.  Freeform markupnot added to XML object document."},
        {{segment("2", "0", "0", "1", "0", true)}, "Freeform markup not complete."},
        {{segment("2", "", "0", "1", "0", true), segment("2", "1", "0", "", "0")}, "Freeform markup not complete."},
    };
    for (auto& c : cases) {
        // The broken contour 2 stands between an arrow and a good contour 3. Both must come out as
        // if contour 2 were not there.
        std::vector<row_values> rows = {{-1, "ARROW", "", TEN}};
        rows.insert(rows.end(), c.contour.begin(), c.contour.end());
        rows.push_back(segment("3", "0", "0", "1", "1", true));
        // Leads back to 0,0, so two segments are enough to close contour 3.
        rows.push_back(segment("3", "1", "1", "0", "0"));
        rq_log_capture cap;
        EXPECT_EQ(built(rows),
                  in_markup("<arrow end=\"3,4\" rotation=\"5\" start=\"1,2\"/><freeform average_units=\"9\" "
                            "avg=\"6\" calibration=\"0.5,0.25,mm\" points=\"0,0;1,1;0,0\" std_dev=\"7\"/>"));
        // A dropped contour shows in the log alone, as the call itself still returns 0.
        EXPECT_TRUE(rq_logged(cap, 'D', c.line)) << c.line;
    }
    // Of two marked segments the last counts; the other is dropped.
    rq_log_capture cap;
    // The chain starts at 0,0, the start of the last marked segment, and goes on through 1,1 and
    // 2,2. The earlier marked one, from 9,9 to 8,8, joins nothing and does not stop the contour
    // from closing.
    EXPECT_EQ(built({segment("4", "9", "9", "8", "8", true), segment("4", "1", "1", "2", "2"),
                     segment("4", "0", "0", "1", "1", true), segment("4", "2", "2", "0", "0")}),
              in_markup("<freeform average_units=\"9\" avg=\"6\" calibration=\"0.5,0.25,mm\" "
                        "points=\"0,0;1,1;2,2;0,0\" std_dev=\"7\"/>"));
    // A contour that closes with segments left over says so, and keeps what
    // closed.
    EXPECT_EQ(built({segment("5", "0", "0", "1", "1", true), segment("5", "1", "1", "0", "0"),
                     segment("5", "7", "7", "8", "8")}),
              in_markup("<freeform average_units=\"9\" avg=\"6\" calibration=\"0.5,0.25,mm\" "
                        "points=\"0,0;1,1;0,0\" std_dev=\"7\"/>"));
    EXPECT_TRUE(rq_logged(cap, 'D', "Found last point of freeform markup, yet there are still more points to process!"));
}

// Numbers in rows are read and written as the rows hold them under any
// locale (one with a decimal comma is made for the test).
TEST(DareObjectDocument, freeform_numbers_do_not_follow_the_locale) {
    rq_temp_dir dir;
    // The locale is built in a temporary folder, so the test does not depend on which locales the
    // machine has installed.
    ASSERT_EQ(rq_run("localedef -i de_DE -f UTF-8 '" + dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1"), 0)
        << "localedef and the locales package are needed";
    const char* old_path = std::getenv("LOCPATH");
    // Copied, since the pointer from getenv need not stay valid once the variable is set anew.
    std::string saved = old_path ? old_path : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    // Changes the number format alone; the other categories of the locale stay as they were.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    // Proves that the decimal comma is really in force. Without it the test could pass under a
    // locale that changes nothing.
    EXPECT_STREQ(probe, "1,5");
    std::string out = built({segment("1", "1.5", "0", "2.5", "0", true), segment("1", "2.5", "0", "1.5", "0")});
    // Set back before the result is checked, so a failure there does not carry the comma into
    // later tests.
    std::setlocale(LC_NUMERIC, "C");
    if (old_path)
        setenv("LOCPATH", saved.c_str(), 1);
    else
        unsetenv("LOCPATH");
    // Under a comma locale, strtod would stop at the point in "1.5" and read 1, and printf would
    // write "1,5", which cannot be told from two coordinates.
    EXPECT_NE(out.find("points=\"1.5,0;2.5,0;1.5,0\""), std::string::npos) << out;
}

TEST(DareObjectDocument, rows_group_by_frame_and_contour) {
    dare_markup_group_list groups;
    // Rows of one group are kept apart on purpose, and contour 7 occurs in two frames.
    group_markup_rows(markup_of({{0, "ARROW", "", TEN},
                                 segment("7", "0", "0", "1", "1", true, 0),
                                 {3, "TEXT", "", TEN},
                                 {0, "CALIPER", "", TEN},
                                 segment("7", "1", "1", "0", "0", false, 0),
                                 segment("7", "0", "0", "1", "1", true, 3),
                                 segment("8", "0", "0", "1", "1", true, 0)}),
                      groups);
    std::vector<std::string> got;
    for (auto& g : groups)
        got.push_back(std::to_string(g->frame_number) + "/" + std::to_string(g->freeform_number) + ":" +
                      std::to_string(g->rows.size()));
    // Read as frame/contour:rows, with -1 for rows that are no freeform. Groups come in the order
    // of their first row, and contour 7 of frame 0 and contour 7 of frame 3 are two groups.
    EXPECT_EQ(got, (std::vector<std::string>{"0/-1:2", "0/7:2", "3/-1:1", "3/7:1", "0/8:1"}));
}

// --- in the database -------------------------------------------------------------------

class DareObjectDocumentDbTest : public rq_schema_db_test {
protected:
    void add_row(int object_ref, const row_values& v) {
        // The counted pointer takes over the new record, so it is released even when the ASSERT
        // below leaves the function.
        norva_ref_ptr<dare_markup_record> r(make_row(v));
        ASSERT_EQ(r->insert(&db_, object_ref, v.frame), 0);
    }
    // Gives "size|text" and a line end for a stored document, and an empty text when the object
    // has none.
    std::string stored(int object_ref) {
        return outside_query("select document_size, xml_document from dare_object_document where object_ref = " +
                             std::to_string(object_ref));
    }
    std::string markup_count(int object_ref) {
        return outside_query("select count(*) from dare_markup where object_ref = " + std::to_string(object_ref));
    }
    // A document of exactly the size, of one text annotation.
    static std::string document_of_size(size_t size) {
        // The size has to be at least that of head and tail together, as the subtraction below is
        // unsigned and would wrap round to a huge number.
        std::string head = "<root><image_object><markup><text text=\"", tail = "\"/></markup></image_object></root>";
        std::string fill;
        // The letters run from a to z over and over, so a piece that is lost, doubled or moved
        // shows in the comparison, which it would not with a single repeated letter.
        for (size_t i = 0; fill.size() < size - head.size() - tail.size(); ++i) fill += static_cast<char>('a' + i % 26);
        return head + fill + tail;
    }
    // The row helper sends its statements through this fixture, and so to whichever database the
    // test is running on.
    rq_archive_rows rows{[this](const std::string& text) { return run_sql(text); }};
};

TEST_P(DareObjectDocumentDbTest, without_a_document_the_rows_make_one_and_without_rows_nothing) {
    dare_object_document_class doc;
    // Neither a document nor rows: the read fails and the document stays empty.
    EXPECT_EQ(doc.read_from_database(&db_, 31), DARE_BAD_VALUE);
    EXPECT_EQ(doc.is_empty(), 1);
    add_row(31, {2, "CALIPER", "it's", TEN});
    add_row(31, segment("1", "0", "0", "1", "0", true, 2));
    add_row(31, segment("1", "1", "0", "0", "0", false, 2));
    // A row of another object, which must appear neither in the document of 31 nor among the rows
    // its write deletes.
    add_row(32, {2, "ARROW", "", TEN});
    ASSERT_EQ(doc.read_from_database(&db_, 31), 0);
    EXPECT_EQ(text_of(doc),
              "<root><image_object frame_number=\"2\"><markup><caliper calibration=\"0.5,0.25,mm\" end=\"3,4\" "
              "start=\"1,2\" suffix=\"it's\"/><freeform average_units=\"9\" avg=\"6\" calibration=\"0.5,0.25,mm\" "
              "points=\"0,0;1,0;0,0\" std_dev=\"7\"/></markup></image_object></root>");

    // Written back, the document replaces the object's rows and only its.
    ASSERT_EQ(doc.write_to_database(&db_, 31), 0);
    EXPECT_EQ(markup_count(31), "0\n");
    EXPECT_EQ(markup_count(32), "1\n");
    const std::string text = text_of(doc);
    // The size column holds the length of the text in bytes.
    EXPECT_EQ(stored(31), std::to_string(text.size()) + "|" + text + "\n");
    // The stored document is read as it is, not rebuilt.
    add_row(31, {5, "ARROW", "", TEN});
    dare_object_document_class again;
    ASSERT_EQ(again.read_from_database(&db_, 31), 0);
    // The row for frame 5, added after the write, is not in the text, so rows are not looked at
    // once a document is stored.
    EXPECT_EQ(text_of(again), text);
}

TEST_P(DareObjectDocumentDbTest, documents_of_any_size_are_read_whole_and_the_size_column_is_not_trusted) {
    // The sizes run from a small document to two million bytes, with a neighbouring pair at 20479
    // and 20480 to catch a mistake by one byte.
    for (size_t size : {size_t(100), size_t(20479), size_t(20480), size_t(30000), size_t(2000000)}) {
        const std::string text = document_of_size(size);
        ASSERT_EQ(text.size(), size);
        dare_object_document_class doc, back;
        ASSERT_EQ(doc.read_from_text(text.c_str()), 0);
        // The same object is used on each round, so from the second one on the write also has to
        // replace a stored document.
        ASSERT_EQ(doc.write_to_database(&db_, 40), 0) << size;
        EXPECT_EQ(outside_query("select document_size from dare_object_document where object_ref = 40"),
                  std::to_string(size) + "\n");
        // A reader that believed this number would stop after 10 bytes. The read below must give
        // the whole text all the same.
        rows.sql("update dare_object_document set document_size = 10 where object_ref = 40");
        ASSERT_EQ(back.read_from_database(&db_, 40), 0) << size;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not two documents of
        // up to two million bytes.
        EXPECT_TRUE(text_of(back) == text) << size;
    }
    // Text beyond ASCII crosses both drivers unchanged.
    const std::string accented = "<root><image_object><markup><text text=\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac 5\"/>"
                                 "</markup></image_object></root>";
    dare_object_document_class doc, back;
    ASSERT_EQ(doc.read_from_text(accented.c_str()), 0);
    ASSERT_EQ(doc.write_to_database(&db_, 41), 0);
    ASSERT_EQ(back.read_from_database(&db_, 41), 0);
    EXPECT_EQ(text_of(back), accented);
}

TEST_P(DareObjectDocumentDbTest, a_stored_document_that_does_not_parse_leaves_no_document) {
    // The first text leaves both its elements open, and the second row has no text at all. Both
    // are stored documents, so the read reports an error and does not turn to the markup rows.
    rows.sql("insert into dare_object_document (object_ref, xml_document, document_size) values (42, '<root><a>', 9)");
    rows.sql("insert into dare_object_document (object_ref, xml_document, document_size) values (43, null, 0)");
    for (int ref : {42, 43}) {
        dare_object_document_class doc;
        // The document is filled first, to show that a failed read empties it and does not leave
        // the old content to be taken for that of the object.
        ASSERT_EQ(doc.read_from_text("<root><markup/></root>"), 0);
        rq_log_capture cap;
        EXPECT_EQ(doc.read_from_database(&db_, ref), DARE_BAD_VALUE);
        EXPECT_TRUE(rq_logged(cap, 'E', "An error occured during parsing"));
        EXPECT_EQ(doc.is_empty(), 1);
        dare_dom_element root;
        EXPECT_EQ(doc.get_root_element(root), DARE_BAD_VALUE);
    }
}

// The two deletes and the insert are one change: when the insert fails the
// old document and rows are still there.
TEST_P(DareObjectDocumentDbTest, a_write_whose_insert_fails_keeps_the_old_document_and_rows) {
    rows.sql("drop table dare_object_document");
    // The extra column must have a value and has no default. The insert of the write does not know
    // it and so fails, after the two deletes have gone through.
    rows.sql("create table dare_object_document (object_ref integer not null, xml_document text, document_size "
             "integer, required integer not null, primary key (object_ref))");
    // Names the extra column, so this row can be stored and serves as the old document.
    rows.sql("insert into dare_object_document (object_ref, xml_document, document_size, required) values (31, "
             "'<root/>', 7, 1)");
    add_row(31, {0, "ARROW", "", TEN});
    dare_object_document_class doc;
    ASSERT_EQ(doc.read_from_text("<root><image_object/></root>"), 0);
    rq_log_capture cap;
    EXPECT_EQ(doc.write_to_database(&db_, 31), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_object_document_class::write_to_database: could not store the document of "
                                    "object_ref 31, the stored one stays"));
    // The old text and the row are back, so the deletes were undone together with the failed
    // insert.
    EXPECT_EQ(stored(31), "7|<root/>\n");
    EXPECT_EQ(markup_count(31), "1\n");
    // Without a root there is nothing to write.
    dare_object_document_class empty;
    // Refused before the deletes: the stored document is still there afterwards.
    EXPECT_EQ(empty.write_to_database(&db_, 31), DARE_BAD_VALUE);
    EXPECT_EQ(stored(31), "7|<root/>\n");
}

// Nothing is stored that cannot be read back.
TEST_P(DareObjectDocumentDbTest, documents_over_the_limit_are_neither_written_nor_read) {
    // One byte more than the limit, and the attribute below has that length on its own, so the
    // document is too long whatever its tags add.
    const size_t over = static_cast<size_t>(DARE_OBJECT_DOCUMENT_MAX) + 1;
    {
        // In a scope of its own, so this large document is released before the second half makes
        // another one.
        dare_object_document_class doc;
        dare_dom_element root;
        ASSERT_EQ(doc.create_root_element("root", root), 0);
        ASSERT_EQ(root.set_attribute("a", std::string(over, 'a').c_str()), 0);
        rq_log_capture cap;
        EXPECT_EQ(doc.write_to_database(&db_, 44), DARE_NO_MEMORY);
        EXPECT_TRUE(rq_logged(cap, 'E', "that are read back; not written"));
        // The size is checked before anything is stored, and no row is left for object 44.
        EXPECT_EQ(stored(44), "");
    }
    // Both expressions make 67108864 letters inside the database, so the text need not be sent
    // there. SQLite has no repeat function: 33554432 zero bytes become twice as many "0" digits in
    // hex, and these are replaced by "a".
    const std::string fill = GetParam() == std::string("pg") ? "repeat('a', 67108864)"
                                                             : "replace(hex(zeroblob(33554432)), '0', 'a')";
    // The two tags add 7 bytes to the 67108864 and take the text over the limit. The size column
    // says 0, so the length has to be found from the text itself.
    rows.sql("insert into dare_object_document (object_ref, xml_document, document_size) values (44, '<r>' || " +
             fill + " || '</r>', 0)");
    dare_object_document_class doc;
    rq_log_capture cap;
    // The write above would not have stored such a text, so it is put in by hand to test the check
    // on reading by itself.
    EXPECT_EQ(doc.read_from_database(&db_, 44), DARE_NO_MEMORY);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_object_document_class::read_from_database: the document of object_ref 44 "
                                    "is longer than 67108864 bytes, not read"));
    EXPECT_EQ(doc.is_empty(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, DareObjectDocumentDbTest, ::testing::Values("sqlite", "pg"));

}  // namespace
