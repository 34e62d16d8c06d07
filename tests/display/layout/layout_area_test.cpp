// Layout areas: the text form of a monitor's areas parsed into trees, the
// tree operations, and the area questions a screen's layout answers.
#include <gtest/gtest.h>

#include <string>

#include "display/layout/layout_area.h"
#include "display/layout/screen_format.h"

namespace {

// A tree as text: each node "<kind><row>,<column>", "*" when whole, its
// children in brackets; siblings separated by blanks.
std::string dump(const layout_area_class& node) {
    std::string out;
    norva_iterator_class it(const_cast<norva_list_class&>(node.children));
    while (it.next()) {
        const layout_area_class* child = norva_ref_list_element<layout_area_class>(it.node());
        if (!out.empty()) out += " ";
        const char* kind = dynamic_cast<const layout_study_area_class*>(child)    ? "ST"
                           : dynamic_cast<const layout_series_area_class*>(child) ? "SE"
                           : dynamic_cast<const layout_image_area_class*>(child)  ? "IM"
                                                                                  : "?";
        out += kind + std::to_string(child->row) + "," + std::to_string(child->column) + (child->whole ? "*" : "");
        if (child->has_children()) out += "[" + dump(*child) + "]";
    }
    return out;
}

// Every tree of a list, "|" between trees.
std::string dump_all(norva_list_class& trees) {
    std::string out;
    norva_iterator_class it(trees);
    bool first = true;
    while (it.next()) {
        if (!first) out += "|";
        first = false;
        out += dump(*norva_ref_list_element<layout_tree>(it.node()));
    }
    return out;
}

struct parse_case {
    const char* text;
    int trees;
    const char* expected;
};

TEST(LayoutAreaText, SpecsBecomeTreesOfTheNamedSlots) {
    const parse_case cases[] = {
        {"", 0, ""},
        {"  ", 0, ""},
        {"ST", 0, ""},
        {"ST0", 1, ""},  // a part without both numbers names no slot
        {"ST0-1", 1, "ST0,1*"},
        {"ST0-0:SE1-1", 1, "ST0,0[SE1,1*]"},
        {"ST0-0:SE0-0:IM0-1:IM1-1", 1, "ST0,0[SE0,0[IM0,1* IM1,1*]]"},
        {"ST0-0:ST0-1", 1, "ST0,0* ST0,1*"},
        {"ST0-1;ST1-1", 2, "ST0,1*|ST1,1*"},
        {"ST0-0;;ST1-1", 2, "ST0,0*|ST1,1*"},
        {"  ST0-0 ; ST1-1  ", 2, "ST0,0*|ST1,1*"},
        {"ST0-0; ;ST1-1", 3, "ST0,0*||ST1,1*"},  // a blank area text is an empty tree
        {"ST0-0::SE1-0", 1, "ST0,0[SE1,0*]"},     // runs of ":" are one
        {"ST12-34", 1, "ST12,34*"},
        {"STa-b", 1, "ST0,0*"},                    // numbers that are not there read as 0
        {"ST0-0:IM1-1", 1, ""},                    // an image part without a series part
        {"ST0-0:SE:IM0-0", 1, ""},                 // a series part without numbers
        {"ST0-0:XX", 1, ""},                       // the next part names nothing, so no study slot
        {"ST1-2:SE0-1:ST3-4", 1, "ST1,2[SE0,1*] ST3,4*"},
        {"st0-0", 1, ""},                          // the letters are capitals
        {"xxST0-1yy", 1, "ST0,1*"},                // "ST" anywhere; the numbers start at the third character
        {"ST0-0:SE0-0:SE0-1", 1, "ST0,0[SE0,0* SE0,1*]"},
    };
    for (const parse_case& c : cases) {
        norva_list_class trees;
        parse_layout_areas(c.text, trees);
        EXPECT_EQ(trees.count(), c.trees) << c.text;
        EXPECT_EQ(dump_all(trees), c.expected) << c.text;
        norva_ref_list_clear<layout_tree>(trees);
    }
}

const layout_position P00{0, 0}, P01{0, 1}, P10{1, 0}, P11{1, 1};

TEST(LayoutTree, WholeTestsLookAtTheFirstNodeOfEachLevel) {
    layout_tree tree("ST0-0:SE0-0");
    EXPECT_EQ(tree.is_study_whole(P00), 0);
    EXPECT_EQ(tree.is_series_whole(P00, P00), 1);
    EXPECT_EQ(tree.is_series_whole(P00, P01), 0);
    EXPECT_EQ(tree.is_image_whole(P00, P00, P11), 1);  // inside a whole series
    EXPECT_EQ(tree.is_image_whole(P00, P01, P00), 0);
    EXPECT_EQ(tree.is_series_whole(P01, P00), 0);

    // A whole study covers everything inside it; adding inside it changes nothing.
    layout_tree study("ST1-0");
    study.add_series_area(P10, P00);
    study.add_image_area(P10, P00, P00);
    EXPECT_EQ(dump(study), "ST1,0*");
    EXPECT_EQ(study.is_image_whole(P10, P11, P11), 1);
    study.add_study_area(P10);
    EXPECT_EQ(dump(study), "ST1,0*");

    // A study part after series areas at the same slot appends a second node
    // that the first-node lookups never see.
    layout_tree both("ST0-0:SE0-0:ST0-0");
    EXPECT_EQ(dump(both), "ST0,0[SE0,0*] ST0,0*");
    EXPECT_EQ(both.is_study_whole(P00), 0);
}

TEST(LayoutTree, ImageAreasOpenAndCloseLeavingTheirParents) {
    layout_tree tree("ST0-0:SE0-0:IM1-0");
    EXPECT_EQ(tree.is_image_whole(P00, P00, P10), 1);
    tree.remove_image_area(P00, P00, P10);
    EXPECT_EQ(dump(tree), "ST0,0[SE0,0]");
    EXPECT_EQ(tree.has_areas(), 1);
    EXPECT_EQ(tree.is_image_whole(P00, P00, P10), 0);

    // Adding makes the study and series nodes it needs, not whole.
    layout_tree empty;
    EXPECT_EQ(empty.has_areas(), 0);
    empty.remove_image_area(P00, P00, P00);  // nothing there: nothing happens
    empty.add_image_area(P01, P10, P11);
    empty.add_image_area(P01, P10, P00);
    empty.add_image_area(P01, P10, P00);  // already whole
    EXPECT_EQ(dump(empty), "ST0,1[SE1,0[IM1,1* IM0,0*]]");
    empty.add_series_area(P01, P11);
    EXPECT_EQ(dump(empty), "ST0,1[SE1,0[IM1,1* IM0,0*] SE1,1*]");

    // Inside a whole series or study no image is removed.
    layout_tree series("ST0-0:SE0-0");
    series.remove_image_area(P00, P00, P00);
    EXPECT_EQ(dump(series), "ST0,0[SE0,0*]");
}

// A record of screen `screen` under a study mode with the given areas.
norva_ref_ptr<screen_format_record_class> record(int32_t screen, int32_t study_mode, const char* areas) {
    norva_ref_ptr<screen_format_record_class> r(new screen_format_record_class);
    r->screen = screen;
    r->study_mode = study_mode;
    parse_layout_areas(areas, r->layout_areas);
    return r;
}

TEST(ScreenFormatRecordAreas, QuestionsAnyTreeAnswers) {
    auto r = record(0, 0, "ST0-0:SE0-0;ST0-1");
    EXPECT_EQ(r->has_layout_areas(), 1);
    EXPECT_EQ(r->are_all_layout_areas_whole(), 0);  // no tree is ever whole
    EXPECT_EQ(r->is_study_in_layout_area(P00), 0);
    EXPECT_EQ(r->is_series_in_layout_area(P00, P00), 1);
    EXPECT_EQ(r->is_study_in_layout_area(P01), 1);
    EXPECT_EQ(r->is_image_cell_in_layout_area(P01, P11, P11), 1);
    EXPECT_EQ(r->is_image_cell_in_layout_area(P10, P00, P00), 0);
    EXPECT_EQ(record(0, 0, "")->has_layout_areas(), 0);
    EXPECT_EQ(record(0, 0, "")->are_all_layout_areas_whole(), 0);
}

TEST(ScreenFormatRecordAreas, OnlyTheBaseScreenCountsItsImageCells) {
    struct base_case {
        int32_t screen, study_mode, base, covered;
    };
    const base_case cases[] = {
        {0, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 0, 0}, {2, 1, 2, 1}, {3, 1, 2, 0}, {0, 2, 0, 1}, {3, 2, 0, 0},
    };
    for (const base_case& c : cases) {
        auto r = record(c.screen, c.study_mode, "ST0-0");
        EXPECT_EQ(r->base_screen(), c.base) << c.screen << " " << c.study_mode;
        EXPECT_EQ(r->is_image_cell_in_layout_area(P00, P00, P00), c.covered) << c.screen << " " << c.study_mode;
        EXPECT_EQ(r->is_study_in_layout_area(P00), 1);  // the slot questions ignore the screen
    }
}

TEST(ScreenFormatRecordAreas, OpeningMakesTheFirstTreeAndReachesEveryTree) {
    auto r = record(0, 0, "");
    r->open_study_area(P00);
    EXPECT_EQ(dump_all(r->layout_areas), "ST0,0*");

    auto two = record(0, 0, "ST1-1;ST0-0:SE0-0");
    two->open_image_area(P01, P00, P10);
    two->open_series_area(P10, P11);
    EXPECT_EQ(dump_all(two->layout_areas),
              "ST1,1* ST0,1[SE0,0[IM1,0*]] ST1,0[SE1,1*]|ST0,0[SE0,0*] ST0,1[SE0,0[IM1,0*]] ST1,0[SE1,1*]");
    two->close_image_area(P01, P00, P10);
    EXPECT_EQ(two->is_image_cell_in_layout_area(P01, P00, P10), 0);
    EXPECT_EQ(dump_all(two->layout_areas), "ST1,1* ST0,1[SE0,0] ST1,0[SE1,1*]|ST0,0[SE0,0*] ST0,1[SE0,0] ST1,0[SE1,1*]");
}

}  // namespace
