// Reordering children by an attribute, by reversal and by slice position,
// and the user's list of ordering attributes.
#include <string>
#include <vector>

#include "study/image_ordering.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

// Supplies the builders for images with sort keys or planes, and reads the resulting order back as
// image numbers. Since images are numbered by their place at insertion, an expected list such as
// 2, 1, 3 says directly which original image ends up where.
class ImageOrderingTest : public StudyNodesTest {
protected:
    // A series of images labelled by image number, each with one key text.
    series_tree_ref keyed_series(int32_t attribute, const std::vector<std::string>& keys) {
        // A key of "-" leaves the attribute unset, which is how the cases tell a missing value
        // from an empty or zero one.
        series_tree_ref s = series("1");
        for (size_t i = 0; i < keys.size(); ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.image_number, std::to_string(i + 1).c_str());
            if (keys[i] != "-") row.set_attribute(attribute, keys[i].c_str());
            // EXPECT is used because the ASSERT macros return without a value and so cannot stand
            // in a function that returns a series.
            EXPECT_EQ(s->add_image_to_tail(image_tree_ref(new image_tree_class(row))), 0);
        }
        return s;
    }
    // An image with a plane: orientation cosines and a position.
    static image_tree_ref planar(const char* number, const char* orientation, const char* position) {
        // Orientation is given as six numbers, the row direction and then the column direction,
        // and position as x, y, z, separated by backslashes. An empty position makes an image that
        // slice sorting has to refuse.
        qdz_object_class row;
        row.set_attribute(wk::object.image_number, number);
        row.set_attribute_by_name("object_detail", "image_orientation_patient", orientation);
        row.set_attribute_by_name("object_detail", "image_position_patient", position);
        row.set_attribute_by_name("object_detail", "pixel_spacing", "1\\1");
        row.set_attribute_by_name("object_detail", "rows", 8L);
        row.set_attribute_by_name("object_detail", "columns", 8L);
        image_tree_ref image(new image_tree_class(row));
        image->initialize_rest_of_image_variables("", "", "");
        return image;
    }
    static std::vector<std::string> numbers(series_tree_class& s) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < s.get_number_of_children(); ++i) {
            base_tree_class* child = s.child_at(i);
            // Every order check also verifies that the stored positions were renumbered to match
            // the places of the children, so a sort that moved nodes without updating them would
            // fail here.
            EXPECT_EQ(child->position(), i);
            out.push_back(static_cast<image_tree_class*>(child)->get_image_number());
        }
        return out;
    }
};

TEST_P(ImageOrderingTest, attribute_sorts_by_text_number_or_integer_with_ties_in_present_order) {
    const int32_t text_key = rq_ref("object_detail", "acquisition_number");
    const int32_t long_key = rq_ref("object", "norva_rotation");
    // Direction 1 is ascending and 2 descending; as_number makes text compare by value. Keys 10,
    // 9, 10.5 sort as numbers to 9, 10, 10.5, hence images 2, 1, 3, but as text to 10, 10.5, 9,
    // hence 1, 3, 2. In the row with "nan", the missing key ties with the words at 0, behind -1
    // and ahead of 1.
    struct row {
        int32_t attribute, type, as_number, direction;
        std::vector<std::string> keys;
        std::vector<std::string> expected;  // image numbers after the sort
    } rows[] = {
        {text_key, QDZ_STRING, 1, 1, {"10", "9", "10.5"}, {"2", "1", "3"}},
        {text_key, QDZ_STRING, 0, 1, {"10", "9", "10.5"}, {"1", "3", "2"}},
        {text_key, QDZ_STRING, 1, 2, {"10", "9", "10.5"}, {"3", "1", "2"}},
        // Case is ignored; equal keys keep their present order both ways.
        {text_key, QDZ_STRING, 0, 1, {"b", "a", "B", "a"}, {"2", "4", "1", "3"}},
        {text_key, QDZ_STRING, 0, 2, {"b", "a", "B", "a"}, {"1", "3", "2", "4"}},
        // A missing text is empty and comes first; "nan" and words count as 0.
        {text_key, QDZ_STRING, 1, 1, {"nan", "-1", "x", "1", "-"}, {"2", "1", "3", "5", "4"}},
        {long_key, QDZ_LONG, 0, 1, {"3", "-", "0", "3"}, {"2", "3", "1", "4"}},
        // A type that compares neither way keeps the order, descending too.
        {text_key, 7, 0, 2, {"3", "1", "2", "1"}, {"1", "2", "3", "4"}},
    };
    for (const row& r : rows) {
        series_tree_ref s = keyed_series(r.attribute, r.keys);
        // The builder stores keys as text, so for the integer type they are written again as
        // numbers. Keys of "-" are skipped here too and stay missing.
        if (r.type == QDZ_LONG) {
            for (size_t i = 0; i < r.keys.size(); ++i)
                if (r.keys[i] != "-") s->child_at(static_cast<int32_t>(i))->set_attribute(r.attribute, std::stol(r.keys[i]));
        }
        // The orderer rearranges the series it is given, so the result is read from the same
        // series afterwards.
        qdz_dicom_tree_image_ordering_class orderer(s);
        EXPECT_EQ(orderer.sort_by_attribute(qdz_attribute_container_class(r.attribute, r.type, r.as_number), r.direction),
                  0);
        EXPECT_EQ(numbers(*s), r.expected) << r.keys.size() << " keys, type " << r.type << " direction " << r.direction;
    }
}

TEST_P(ImageOrderingTest, key_type_comes_from_the_dictionary_and_series_fall_back_to_first_images) {
    const int32_t number = rq_ref("object", "image_number");
    // No type is passed here, only the attribute and the wish to compare as numbers; the type has
    // to be looked up.
    qdz_attribute_container_class key(number, 1);
    EXPECT_EQ(key.get_attribute_type(), QDZ_STRING);

    study_tree_ref st = study(1);
    // Each series gets the same number as its one image, so the series numbers reveal how the
    // image numbers were ordered. By value the result is 3, 7, 12; by text 12 would come first.
    const char* firsts[] = {"12", "3", "7"};
    for (const char* n : firsts) {
        series_tree_ref s = series(n);
        s->add_image_to_tail(image(n));
        ASSERT_EQ(st->add_series_to_tail(s), 0);
    }
    // The capture is opened before the sort and stays open, so the log checks further down cover
    // the pairwise comparisons as well.
    rq_log_capture cap;
    qdz_dicom_tree_ordering_class orderer(base_tree_ref(st.get()));
    ASSERT_EQ(orderer.sort_by_attribute(key, 1), 0);
    std::vector<std::string> order;
    for (int32_t i = 0; i < st->get_number_of_children(); ++i)
        order.push_back(static_cast<series_tree_class*>(st->child_at(i))->get_series_number());
    EXPECT_EQ(order, (std::vector<std::string>{"3", "7", "12"}));

    // The pairwise comparison: fallback only when both nodes have children.
    series_tree_ref bare = series("9");
    // After the sort these two series stand for image numbers 3 and 7, taken from their first
    // images.
    EXPECT_TRUE(key.less_than(st->child_at(0), st->child_at(1)));
    // A null node makes the comparison false and logs an error instead of failing hard.
    EXPECT_FALSE(key.less_than(st->child_at(0), nullptr));
    // A childless first node compares as it is, against the other node itself.
    EXPECT_TRUE(key.equals(bare.get(), st->child_at(0)));
    EXPECT_TRUE(cap.contains("attribute not found in object and not in first child either")) << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'E', "object is null ")) << cap.text();

    // Reversal starts from the sorted 3, 7, 12, so series 12 must now lead, with its position
    // renumbered to 0.
    ASSERT_EQ(orderer.reverse_order(), 0);
    EXPECT_EQ(static_cast<series_tree_class*>(st->child_at(0))->get_series_number(), std::string("12"));
    EXPECT_EQ(st->child_at(0)->position(), 0);
}

// The sort orders by the comparison the key makes of each pair: a series
// without the attribute stands for its first image against another series
// with images, even one that holds the attribute itself.
TEST_P(ImageOrderingTest, the_sort_follows_the_pairwise_comparison) {
    const int32_t number = rq_ref("object", "image_number");
    qdz_attribute_container_class key(number, 1);
    study_tree_ref st = study(1);
    // The numbers are chosen so that two rules disagree. Taking each series' own value where it
    // has one would compare 3 with 5 and put series 1 first. The pairwise rule compares first
    // images, 7 with 5, and puts series 2 first.
    series_tree_ref holds = series("1"), lacks = series("2");
    holds->add_image_to_tail(image("7"));
    holds->set_attribute(number, "3");
    lacks->add_image_to_tail(image("5"));
    ASSERT_EQ(st->add_series_to_tail(holds), 0);
    ASSERT_EQ(st->add_series_to_tail(lacks), 0);
    EXPECT_TRUE(key.less_than(lacks.get(), holds.get()));
    EXPECT_FALSE(key.less_than(holds.get(), lacks.get()));
    qdz_dicom_tree_ordering_class orderer(base_tree_ref(st.get()));
    // The second pass begins with the order the first one left, 2 then 1, so descending has to
    // move the series again rather than find them already in place.
    for (int32_t direction : {1, 2}) {
        ASSERT_EQ(orderer.sort_by_attribute(key, direction), 0);
        std::vector<std::string> order;
        for (int32_t i = 0; i < st->get_number_of_children(); ++i)
            order.push_back(static_cast<series_tree_class*>(st->child_at(i))->get_series_number());
        EXPECT_EQ(order, direction == 1 ? (std::vector<std::string>{"2", "1"}) : (std::vector<std::string>{"1", "2"}))
            << "direction " << direction;
    }
}

// Images are ordered by how far their positions lie along the normal of the first image's plane.
// For the axial rows that is z: 10, 0 and 5 give images 2, 3, 1, and the x of 5 in the second
// image has no effect. For the sagittal row it is x: 4, -2 and 1 give 2, 3, 1, whatever y and z
// hold.
TEST_P(ImageOrderingTest, slice_position_follows_the_first_image_normal_and_checks_every_plane_first) {
    const char* axial = "1\\0\\0\\0\\1\\0";
    const char* sagittal = "0\\1\\0\\0\\0\\-1";
    struct row {
        const char* orientation;
        std::vector<const char*> positions;
        int32_t direction;
        std::vector<std::string> expected;
    } rows[] = {
        {axial, {"0\\0\\10", "5\\0\\0", "0\\0\\5"}, 1, {"2", "3", "1"}},
        {axial, {"0\\0\\10", "5\\0\\0", "0\\0\\5"}, 2, {"1", "3", "2"}},
        {sagittal, {"4\\0\\0", "-2\\9\\9", "1\\0\\0"}, 1, {"2", "3", "1"}},
    };
    for (const row& r : rows) {
        series_tree_ref s = series("1");
        for (size_t i = 0; i < r.positions.size(); ++i)
            s->add_image_to_tail(planar(std::to_string(i + 1).c_str(), r.orientation, r.positions[i]));
        qdz_dicom_tree_image_ordering_class orderer(s);
        EXPECT_EQ(orderer.sort_by_slice_position(r.direction), 0);
        EXPECT_EQ(numbers(*s), r.expected) << r.orientation << " direction " << r.direction;
    }

    // One image without a position: -1 and nothing moved, first or later.
    for (int bad_first : {0, 1}) {
        // With the gap in the last image, the first two lie at 9 and 1, out of order, so any move
        // made before all planes were checked would show in the result.
        series_tree_ref s = series("1");
        s->add_image_to_tail(planar("1", axial, bad_first ? "" : "0\\0\\9"));
        s->add_image_to_tail(planar("2", axial, "0\\0\\1"));
        s->add_image_to_tail(planar("3", axial, bad_first ? "0\\0\\3" : ""));
        rq_log_capture cap;
        qdz_dicom_tree_image_ordering_class orderer(s);
        EXPECT_EQ(orderer.sort_by_slice_position(1), -1);
        EXPECT_EQ(numbers(*s), (std::vector<std::string>{"1", "2", "3"}));
        // The message depends on the place of the gap: the first image's plane is needed for the
        // normal and has its own text, later ones are reported by the check of the remaining
        // images.
        EXPECT_TRUE(rq_logged(cap, 'E', bad_first ? " : image plane null "
                                                  : " : image plane is null cannot sort by slice position "))
            << cap.text();
    }
}

TEST_P(ImageOrderingTest, ordering_list_reads_the_joined_rows_and_fails_without_its_table) {
    ordering_class list;
    // Starts with one entry so that the empty result proves the call clears what the caller passed
    // in. An empty list is a success with a debug line, not an error.
    std::vector<ordering_attribute_entry> out(1);
    {
        rq_log_capture cap;
        EXPECT_EQ(list.get_ordering_attribute_list(out), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(rq_logged(cap, 'D', "ordering_class::::get_ordering_attribute_list: ordering_attribute_list is empty "))
            << cap.text();
    }
    // A distinctive index is put into the dictionary so that finding 4711 in the entry proves the
    // value came through the join and not from the ordering table.
    sql("update qdz_data_dictionary set attribute_message_index = 4711 where attribute_class = 'object' and "
        "attribute_name = 'image_number'");
    // A row the dictionary does not know is left out by the join.
    sql("insert into norva_display_ordering values ('object', 'no_such_attribute')");
    ASSERT_EQ(list.read_ordering_list_from_database(&db_), 0);
    ASSERT_EQ(list.get_ordering_attribute_list(out), 0);
    std::vector<std::string> names;
    for (const ordering_attribute_entry& e : out) {
        names.push_back(std::string(e.attribute_class) + "." + e.attribute_name);
        if (names.back() == "object.image_number") EXPECT_EQ(e.message_index, 4711);
    }
    // Sorted here because the test does not rely on the order in which the database returns the
    // rows.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"object.image_number", "object_detail.acquisition_time",
                                               "series.series_number"}));

    // The list still holds three entries from the earlier read. After the failed read it must be
    // empty, so a caller that ignores the -1 gets no stale attributes, while fetching the list
    // still returns 0.
    sql("drop table norva_display_ordering");
    rq_log_capture cap;
    EXPECT_EQ(list.read_ordering_list_from_database(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not execute text ")) << cap.text();
    ASSERT_EQ(list.get_ordering_attribute_list(out), 0);
    EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, ImageOrderingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
