// A series' set-up and the rules that reshape a series: multi-frame objects,
// phases, echoes, interleave tags, repeated numbers, shared frames of
// reference and copies of images.
#include <string>
#include <vector>

#include "markup/captions/caption_text.h"
#include "study/study_tree.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

// One image row of a test series; empty texts stay absent.
struct image_fields {
    const char* number = "";
    const char* echo = "";
    const char* image_type = "";
    const char* frame_of_reference = "";
    const char* tag = "";
    const char* frames = "";
    const char* uid = "";
    long object_ref = 0;
};

class SeriesSetupTest : public StudyNodesTest {
protected:
    static image_tree_ref make_image(const image_fields& f) {
        qdz_object_class row;
        if (*f.number) row.set_attribute(wk::object.image_number, f.number);
        if (*f.uid) row.set_attribute(wk::object.sop_instance_uid, f.uid);
        if (f.object_ref) row.set_attribute(wk::object.object_ref, f.object_ref);
        if (*f.frames) row.set_attribute(wk::object.number_of_frames, f.frames);
        if (*f.image_type) row.set_attribute(wk::object_detail.image_type, f.image_type);
        if (*f.frame_of_reference) row.set_attribute(wk::object_detail.frame_of_reference_uid, f.frame_of_reference);
        if (*f.tag) row.set_attribute(wk::object_detail.elscint_interleaved_tag, f.tag);
        if (*f.echo) row.set_attribute(wk::object_detail.echo_numbers, f.echo);
        return image_tree_ref(new image_tree_class(row));
    }
    // A series of images in the order given (no sort by number).
    static series_tree_ref make_series(const std::vector<image_fields>& images, long series_ref = 30) {
        series_tree_ref s = series("4", series_ref, "1.2.3.4");
        for (const image_fields& f : images) s->add_image_to_tail(make_image(f));
        return s;
    }
    static image_fields echo(const char* number, const char* echo_number) {
        image_fields f;
        f.number = number;
        f.echo = echo_number;
        return f;
    }
    static image_fields numbered(const char* number) {
        image_fields f;
        f.number = number;
        return f;
    }
    // Image number and echo number along the walk.
    static std::vector<std::string> echoes(series_tree_class& s) {
        std::vector<std::string> out;
        qdz_dicom_tree_image_iterator it(&s);
        while (it.over())
            out.push_back(std::string(it.current()->get_image_number()) + "/" + it.current()->get_image_echo_numbers());
        return out;
    }
};

TEST_P(SeriesSetupTest, echo_numbers_differ_by_text_without_case) {
    struct row {
        const char* first;
        const char* second;
        int differ;
    // Attribute texts lose the blanks that pad them to even length, so
    // "1 " is "1"; a leading blank stays and differs.
    } rows[] = {{"1", "2", 1}, {"1", " 1", 1}, {"1", "1 ", 0}, {"1", "01", 1},
                {"a", "A", 0}, {"", "", 0},    {"2", "", 1}};
    for (const row& r : rows) {
        series_tree_ref s = make_series({echo("1", r.first), echo("2", r.second)});
        EXPECT_EQ(s->more_than_one_echo_in_series(), r.differ) << r.first << "/" << r.second;
    }
    rq_log_capture log;
    series_tree_ref empty = make_series({});
    EXPECT_EQ(empty->more_than_one_echo_in_series(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "series_tree_class::more_than_one_echo_in_series: could not get first image"));
}

TEST_P(SeriesSetupTest, echo_removal_keeps_one_echo_and_updates_the_members) {
    struct row {
        std::vector<const char*> echoes;
        int first;  // remove_first_echo, else remove_second_echo
        std::vector<std::string> kept;
        const char* first_echo;
        int double_echo;
    } rows[] = {
        {{"1", "2", "1", "2"}, 0, {"1/1", "3/1"}, "1", 0},
        {{"1", "2", "1", "2"}, 1, {"2/2", "4/2"}, "2", 0},
        {{"A", "b", "a", "B"}, 1, {"2/b", "4/B"}, "b", 0},
        {{"1", "2", "3", "2"}, 1, {"2/2", "3/3", "4/2"}, "2", 1},
        {{"1", "2", "3", "2"}, 0, {"1/1"}, "1", 0},
        {{"1", "1"}, 1, {}, "", 0},
    };
    for (const row& r : rows) {
        std::vector<image_fields> images;
        std::vector<std::string> numbers;
        for (size_t i = 0; i < r.echoes.size(); ++i) numbers.push_back(std::to_string(i + 1));
        for (size_t i = 0; i < r.echoes.size(); ++i) images.push_back(echo(numbers[i].c_str(), r.echoes[i]));
        series_tree_ref s = make_series(images);
        s->set_first_echo_number(r.echoes[0]);
        s->set_double_echo(1);
        rq_log_capture log;
        EXPECT_EQ(r.first ? s->remove_first_echo() : s->remove_second_echo(), 0);
        const std::string what = std::string(r.first ? "first " : "second ") + r.echoes[0] + r.echoes[1];
        EXPECT_EQ(echoes(*s), r.kept) << what;
        EXPECT_EQ(std::string(s->get_first_echo_number().c_str()), r.first_echo) << what;
        EXPECT_EQ(s->get_double_echo(), r.double_echo) << what;
        EXPECT_TRUE(rq_logged(log, 'I', std::string(r.first ? "series_tree_class::remove_first_echo"
                                                     : "series_tree_class::remove_second_echo") +
                                 ": first echo number : " + r.echoes[0]))
            << what;
    }
}

TEST_P(SeriesSetupTest, echo_removal_reaches_hidden_images) {
    series_tree_ref s = make_series({echo("1", "1"), echo("2", "2"), echo("3", "1"), echo("4", "2")});
    image_tree_ref hidden;
    ASSERT_EQ(s->get_image_by_position(hidden, 3), 0);
    hidden->set_hidden(1);
    ASSERT_EQ(s->hide_all_images(), 0);
    s->set_first_echo_number("1");
    ASSERT_EQ(s->remove_second_echo(), 0);
    EXPECT_EQ(echoes(*s), (std::vector<std::string>{"1/1", "3/1"}));
    EXPECT_EQ(s->get_number_of_hidden_images(), 0);

    series_tree_ref t = make_series({echo("1", "1"), echo("2", "2"), echo("3", "1")});
    ASSERT_EQ(t->get_image_by_position(hidden, 0), 0);
    hidden->set_hidden(1);
    ASSERT_EQ(t->hide_all_images(), 0);
    t->set_first_echo_number("2");
    ASSERT_EQ(t->remove_first_echo(), 0);
    EXPECT_EQ(echoes(*t), (std::vector<std::string>{"3/1", "1/1"}));
    EXPECT_EQ(std::string(t->get_first_echo_number().c_str()), "1");

    series_tree_ref empty = make_series({});
    EXPECT_EQ(empty->remove_first_echo(), -1);
    EXPECT_EQ(empty->remove_second_echo(), -1);
}

TEST_P(SeriesSetupTest, interleave_tags_become_echo_numbers_and_new_tags_are_collected) {
    auto tagged = [](const char* number, const char* tag, const char* type = "ORIGINAL\\PRIMARY") {
        image_fields f;
        f.number = number;
        f.tag = tag;
        f.echo = "9";
        f.image_type = type;
        return f;
    };
    series_tree_ref s = make_series({tagged("1", "A"), tagged("2", "B"), tagged("3", "a"), tagged("4", ""),
                                     tagged("5", "C", "ORIGINAL\\PRIMARY\\LOCALIZER"),
                                     tagged("6", "D", "ORIGINAL\\PRIMARY\\localizer")});
    std::vector<norva_string_class> tags{"b"};
    ASSERT_EQ(s->manage_elscint_scout_image_interleaving(tags), 0);
    std::vector<std::string> texts;
    for (const norva_string_class& t : tags) texts.push_back(t.c_str());
    // The substring test is exact: a lower-case localizer is tagged too.
    EXPECT_EQ(texts, (std::vector<std::string>{"b", "A", "D"}));
    EXPECT_EQ(echoes(*s), (std::vector<std::string>{"1/A", "2/B", "3/a", "4/9", "5/9", "6/D"}));
    EXPECT_EQ(s->get_interleaved(), 1);

    series_tree_ref known = make_series({tagged("1", "b"), tagged("2", "")});
    ASSERT_EQ(known->manage_elscint_scout_image_interleaving(tags), 0);
    EXPECT_EQ(tags.size(), 3u);
    EXPECT_EQ(known->get_interleaved(), 0);

    rq_log_capture log;
    series_tree_ref empty = make_series({});
    EXPECT_EQ(empty->manage_elscint_scout_image_interleaving(tags), -1);
    EXPECT_TRUE(
        rq_logged(log, 'E', "series_tree_class::manage_elscint_scout_image_interleaving: could not get first image"));
}

TEST_P(SeriesSetupTest, repeated_image_numbers) {
    struct row {
        std::vector<const char*> numbers;
        int status, repeated;
    } rows[] = {
        {{"1", "2", "1"}, 0, 1}, {{"2", "1", "1"}, 0, 1}, {{"1", "2", "3"}, 0, 0}, {{"5", "5"}, 0, 1},
        {{"1"}, 0, 0},           {{"3", "1", "2"}, 0, 0}, {{}, -1, 0},
    };
    for (const row& r : rows) {
        std::vector<image_fields> images;
        for (const char* n : r.numbers) images.push_back(numbered(n));
        series_tree_ref s = make_series(images);
        int repeated = 7;
        std::string what;
        for (const char* n : r.numbers) what += std::string(n) + " ";
        EXPECT_EQ(s->check_for_distinct_image_numbers(repeated), r.status) << what;
        EXPECT_EQ(repeated, r.repeated) << what;
    }
}

TEST_P(SeriesSetupTest, shared_frame_of_reference_ignores_localizers) {
    auto image_in = [](const char* type, const char* uid) {
        image_fields f;
        f.number = "1";
        f.image_type = type;
        f.frame_of_reference = uid;
        return f;
    };
    series_tree_ref s = make_series({image_in("ORIGINAL\\PRIMARY\\LOCALIZER", "1.9.1"),
                                     image_in("ORIGINAL\\PRIMARY\\AXIAL", "1.9.2.A")});
    struct row {
        const char* uid;
        int shared;
    } rows[] = {{"1.9.1", 0}, {"1.9.2.A", 1}, {"1.9.2.a", 1}, {"1.9.2", 0}, {"", 0}};
    for (const row& r : rows) {
        int shared = 7;
        EXPECT_EQ(s->check_for_shared_uid(r.uid, shared), 0) << r.uid;
        EXPECT_EQ(shared, r.shared) << r.uid;
    }
    rq_log_capture log;
    int shared = 7;
    EXPECT_EQ(make_series({})->check_for_shared_uid("1.9.1", shared), 0);
    EXPECT_EQ(shared, 0);
    EXPECT_TRUE(rq_logged(log, 'I', "zelto_series_class::check_for_shared_uid: could not get first image"));
}

TEST_P(SeriesSetupTest, copy_of_an_image_is_a_new_unsaved_object_of_this_series) {
    study_tree_ref st = study(70);
    series_tree_ref target = make_series({numbered("1"), numbered("2")}, 31);
    st->add_series_to_tail(target);

    image_fields f;
    f.number = "7";
    f.uid = "1.2.840.99.5";
    f.object_ref = 501;
    image_tree_ref frame = make_image(f);
    frame->set_attribute(wk::object.series_ref, 30L);
    frame->set_attribute(wk::object.study_ref, 69L);
    frame->set_is_frame(1);
    frame->set_frame_number(4);
    frame->get_window_level()->width = 400;
    frame->get_window_level()->center = 40;
    frame->set_rotation(5);
    frame->set_markup_list(new caption_class);
    caption_text_class* text = new caption_text_class;
    text->set_text_and_position("note", 3.0f, 5.0f, 0, 0);
    frame->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(text), 0);
    series_tree_ref source = make_series({}, 30);
    source->add_image_to_tail(frame);

    image_tree_ref copy;
    ASSERT_EQ(target->copy_image_into_series(frame, copy), 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::string(copy->get_image_sop_instance_uid()), "1.2.840.99.54");
    EXPECT_EQ(std::string(copy->get_string_attribute(wk::object.original_sop_instance_uid)), "1.2.840.99.5");
    EXPECT_EQ(copy->get_is_frame(), 1);
    EXPECT_EQ(copy->get_frame_number(), 4);
    EXPECT_EQ(std::string(copy->get_image_number()), "3");
    EXPECT_EQ(target->get_number_of_children(), 3);
    EXPECT_EQ(copy->parent(), target.get());
    EXPECT_NE(copy->get_shared_info().get(), frame->get_shared_info().get());
    EXPECT_EQ(copy->get_shared_info()->unsaved_copy, 1);
    EXPECT_EQ(frame->get_shared_info()->unsaved_copy, 0);
    EXPECT_EQ(copy->get_window_level()->width, 400);
    EXPECT_EQ(copy->get_window_level()->center, 40);
    EXPECT_EQ(copy->get_rotation(), 5);
    ASSERT_TRUE(copy->get_markup_list());
    EXPECT_NE(copy->get_markup_list().get(), frame->get_markup_list().get());
    ASSERT_EQ(copy->get_markup_list()->get_number_of_captions(), 1);
    norva_ref_ptr<base_caption_item_class> mine, theirs;
    copy->get_markup_list()->get_caption(0, mine);
    frame->get_markup_list()->get_caption(0, theirs);
    EXPECT_NE(mine.get(), theirs.get());
    EXPECT_EQ(std::string(copy->get_string_attribute(wk::object.has_markup)), "T");
    EXPECT_EQ(std::string(copy->get_series_description().c_str()), "SERIES");
    EXPECT_EQ(copy->get_long_attribute(wk::object.series_ref), 31);
    EXPECT_EQ(copy->get_long_attribute(wk::object.study_ref), 70);
    EXPECT_EQ(copy->get_long_attribute(wk::object.object_ref), 501);

    // A single-frame image keeps its UID; without a study the copy is in the
    // series all the same and the call fails.
    series_tree_ref lone = make_series({}, 32);
    image_tree_ref plain = make_image(f);
    image_tree_ref second;
    rq_log_capture log;
    EXPECT_EQ(lone->copy_image_into_series(plain, second), -1);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(second->get_image_sop_instance_uid()), "1.2.840.99.5");
    EXPECT_EQ(second->get_is_frame(), 0);
    EXPECT_EQ(std::string(second->get_image_number()), "1");
    EXPECT_FALSE(second->get_markup_list());
    EXPECT_EQ(lone->get_number_of_children(), 1);
    EXPECT_TRUE(rq_logged(log, 'E', "series_tree_class::copy_image_into_series: could not get study parent"));
}

INSTANTIATE_TEST_SUITE_P(Databases, SeriesSetupTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
