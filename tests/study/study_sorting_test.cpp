// The station's series and image order from norva_display_study_sorting.
#include <string>
#include <vector>

#include "study/study_sorting.h"
#include "study/study_tree.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

// Each test writes rules as table rows, loads them, and compares the tree of a hand-built study
// with an expected text.
class StudySortingTest : public StudyNodesTest {
protected:
    void rule(const char* station, const std::string& attributes) {
        std::string xml = "<sorting " + attributes + "/>";
        std::string quoted;
        // The attributes are written with single quotes and the XML goes into an SQL literal, so
        // each quote is doubled: 'a' becomes ''a'' in the statement and is stored as 'a'.
        for (char c : xml) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        sql(std::string("insert into norva_display_study_sorting values ('") + station + "', '" + quoted + "')");
    }
    // Series numbered as given, each with images of the given numbers.
    study_tree_ref make_study(const std::vector<std::pair<const char*, std::vector<const char*>>>& layout) {
        study_tree_ref st = study(1);
        for (const auto& s : layout) {
            // Series and images are appended in the order given, so the layout is also the order
            // expected when no rule applies.
            series_tree_ref node = series(s.first);
            for (const char* n : s.second) node->add_image_to_tail(image(n));
            // EXPECT is used because this function returns a value, which ASSERT does not allow.
            EXPECT_EQ(st->add_series_to_tail(node), 0);
        }
        return st;
    }
    // "series:image,image;series:..." in tree order.
    static std::string order(study_tree_class& st) {
        std::string out;
        for (int32_t i = 0; i < st.get_number_of_children(); ++i) {
            // The static casts rely on what make_study builds: series directly under the study and
            // images directly under the series.
            auto* s = static_cast<series_tree_class*>(st.child_at(i));
            out += std::string(i ? ";" : "") + s->get_series_number() + ":";
            for (int32_t j = 0; j < s->get_number_of_children(); ++j)
                out += std::string(j ? "," : "") + static_cast<image_tree_class*>(s->child_at(j))->get_image_number();
        }
        return out;
    }
};

TEST_P(StudySortingTest, first_rule_of_a_station_wins_and_values_ignore_case) {
    rule("ct1", "series_order_primary_attribute='series_number' series_order_primary_direction='descending' "
                "series_order_primary_sort_string_as_number='t' image_order_primary_attribute='image_number' "
                "image_order_primary_sort_string_as_number='t'");
    // Same station as the rule above but for case. Were it used for Ct1, the series would stay as
    // 9, 10, 1 and the images would be descending.
    rule("CT1", "image_order_primary_attribute='image_number' image_order_primary_direction='DESCENDING'");
    // Only images; an abbreviated direction is ascending; the name is of class object only.
    rule("MR2", "image_order_primary_attribute='image_number' image_order_primary_direction='DESC'");
    rule("BAD", "series_order_primary_attribute='no_such_name'");
    // Written directly, since rule() can only produce a closed element.
    sql("insert into norva_display_study_sorting values ('XML', '<unclosed')");
    study_sorting_class sorting;
    rq_log_capture cap;
    ASSERT_EQ(sorting.load_sort_rules(&db_), 0);
    // Five rows were stored and three rules come out, while the load still returns 0: a row that
    // cannot be used does not fail the others.
    ASSERT_EQ(sorting.rules().size(), 3u);
    EXPECT_TRUE(cap.contains(" : adding sorting for station : ct1 series = series_number image = image_number"))
        << cap.text();

    // Ct1 sorts series downwards as numbers, 10, 9, 1, and images upwards as numbers, 2, 9, 10.
    // For mr2 the series stay as built and the images compare as text, so "10" comes before "2"
    // and "9". Where the status is -1 the study keeps the order it was built in.
    struct row {
        const char* station;
        int status;
        const char* expected;
    } rows[] = {
        {"Ct1", 0, "10:2,9,10;9:1;1:"},
        {"mr2", 0, "9:1;10:10,2,9;1:"},
        {"BAD", -1, "9:1;10:10,9,2;1:"},
        {"XML", -1, "9:1;10:10,9,2;1:"},
        {"other", -1, "9:1;10:10,9,2;1:"},
    };
    for (const row& r : rows) {
        // A new study for each station, so that one station's order is not the next one's starting
        // point. Series 1 has no images and shows as "1:", which also takes the sort through an
        // empty series.
        study_tree_ref st = make_study({{"9", {"1"}}, {"10", {"10", "9", "2"}}, {"1", {}}});
        EXPECT_EQ(sorting.sort_study_for_station(st, r.station), r.status) << r.station;
        EXPECT_EQ(order(*st), r.expected) << r.station;
    }
}

TEST_P(StudySortingTest, an_image_rule_needs_series_and_a_failed_load_keeps_the_rules) {
    rule("CR", "image_order_primary_attribute='acquisition_number'");
    study_sorting_class sorting;
    ASSERT_EQ(sorting.load_sort_rules(&db_), 0);
    ASSERT_EQ(sorting.rules().size(), 1u);
    // The rule names only the attribute; the loader has to find that it belongs to the
    // object_detail class.
    EXPECT_EQ(sorting.rules()[0]->image_attribute, rq_ref("object_detail", "acquisition_number"));
    // A value of 0 or less means that the rule has no series attribute.
    EXPECT_LE(sorting.rules()[0]->series_attribute, 0);

    study_tree_ref empty = study(2);
    rq_log_capture cap;
    // The rule sorts images only, yet a study without any series is still an error and not a sort
    // with nothing to do.
    EXPECT_EQ(sorting.sort_study_for_station(empty, "cr"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get first series")) << cap.text();

    // With the table gone the select itself fails, unlike the unusable rows of the test above, and
    // the load returns -1.
    sql("drop table norva_display_study_sorting");
    EXPECT_EQ(sorting.load_sort_rules(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_sorting_class::load_sort_rules: could not execute text ")) << cap.text();
    // The rule from the first load is still there, so the list may be replaced only once the new
    // rows have been read.
    EXPECT_EQ(sorting.rules().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Databases, StudySortingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
