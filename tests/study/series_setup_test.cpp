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
    // The fields are plain pointers and own no text. Strings built at run time must therefore live
    // until the image is made, which is why the tests below fill a vector of strings completely
    // before taking c_str() from it: a vector that grows moves its strings.
    const char* number = "";
    const char* echo = "";
    const char* image_type = "";
    const char* frame_of_reference = "";
    const char* tag = "";
    const char* frames = "";
    const char* uid = "";
    const char* position = "";
    const char* hidden = "";
    const char* tabstop = "";
    long object_ref = 0;
};

// Records each frame an object document fills, with the document.
struct frame_recorder : study_document_handler {
    // The document's address is kept and not its contents: equal addresses show that one document
    // in memory served several frames.
    std::vector<std::pair<int32_t, const dare_object_document_class*>> fills;
    int fill_image(dare_object_document_class& document, image_tree_class&, int32_t frame) override {
        fills.push_back({frame, &document});
        return 0;
    }
    int save_markup(dare_object_document_class&, image_tree_class&) override { return 0; }
    int save_implants(dare_object_document_class&, image_tree_class&) override { return 0; }
    int save_user_calibration(dare_object_document_class&, image_tree_class&, const char*) override { return 0; }
    int get_image_user_calibration(dare_object_document_class&, image_tree_class&, const char*,
                                   norva_ref_ptr<image_user_calibration_class>&) override {
        return 0;
    }
};

class SeriesSetupTest : public StudyNodesTest {
protected:
    // Goes through a row like one from the archive, so the image takes its members from
    // attributes. An attribute is set only for a text that is present, which lets a test tell a
    // missing value from a given one.
    static image_tree_ref make_image(const image_fields& f) {
        qdz_object_class row;
        if (*f.number) row.set_attribute(wk::object.image_number, f.number);
        if (*f.uid) row.set_attribute(wk::object.sop_instance_uid, f.uid);
        if (f.object_ref) row.set_attribute(wk::object.object_ref, f.object_ref);
        if (*f.frames) row.set_attribute(wk::object.number_of_frames, f.frames);
        if (*f.image_type) row.set_attribute(wk::object_detail.image_type, f.image_type);
        if (*f.frame_of_reference) row.set_attribute(wk::object_detail.frame_of_reference_uid, f.frame_of_reference);
        if (*f.tag) row.set_attribute(wk::object_detail.elscint_interleaved_tag, f.tag);
        if (*f.position) {
            row.set_attribute(wk::object_detail.image_position_patient, f.position);
            // A position alone gives no slice plane. The fixed orientation, rows along x and
            // columns along y, makes z the slice normal, so the third number of a position decides
            // the slice order. The doubled backslash is one DICOM value separator.
            row.set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\1\\0");
        }
        if (*f.hidden) row.set_attribute_by_name("object", "is_hidden", f.hidden);
        if (*f.tabstop) row.set_attribute(wk::object.norva_has_tabstop, f.tabstop);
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
    static image_fields frames(const char* number, const char* count, const char* uid) {
        image_fields f;
        f.number = number;
        f.frames = count;
        f.uid = uid;
        return f;
    }
    // The series of a study: each as its image numbers along the walk.
    static std::vector<std::vector<std::string>> layout(study_tree_class& st) {
        std::vector<std::vector<std::string>> out;
        for (int32_t i = 0; i < st.get_number_of_children(); ++i)
            out.push_back(walk(*tree_cast<series_tree_class>(base_tree_ref(st.child_at(i)))));
        return out;
    }
    // Image number and echo number along the walk.
    static std::vector<std::string> echoes(series_tree_class& s) {
        std::vector<std::string> out;
        qdz_dicom_tree_image_iterator it(&s);
        // over() moves to the next image and is true while there is one, in spite of its name; the
        // loop has no other step. Hidden images come after the visible ones.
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
    // Each row is one series of two images. A missing echo number against a present one counts as
    // a difference; two missing ones do not.
    for (const row& r : rows) {
        series_tree_ref s = make_series({echo("1", r.first), echo("2", r.second)});
        EXPECT_EQ(s->more_than_one_echo_in_series(), r.differ) << r.first << "/" << r.second;
    }
    rq_log_capture log;
    series_tree_ref empty = make_series({});
    // An empty series answers 0, the same as a single echo, so only the log line tells them apart;
    // the echo removals return -1 for it.
    EXPECT_EQ(empty->more_than_one_echo_in_series(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "series_tree_class::more_than_one_echo_in_series: could not get first image"));
}

// The two removals do not mirror each other. For echoes 1, 2, 3, 2 remove_first_echo drops just
// echo 1 and leaves 2, 3, 2, still a double echo with 2 as the new first; remove_second_echo drops
// all that differs from the first and leaves image 1 alone. With 1, 1 removing the first echo
// empties the series, which is no failure: the first echo number becomes empty.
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
        // No set-up has run on this series, so the members that it would fill are given by hand.
        // Double echo starts at 1, so that an expected 0 has to be written by the removal.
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
    // Position 3 is image 4 with echo 2, which is to be removed while hidden. hide_all_images
    // moves the images flagged as hidden to the hidden list; the others remain children.
    ASSERT_EQ(s->get_image_by_position(hidden, 3), 0);
    hidden->set_hidden(1);
    ASSERT_EQ(s->hide_all_images(), 0);
    s->set_first_echo_number("1");
    ASSERT_EQ(s->remove_second_echo(), 0);
    EXPECT_EQ(echoes(*s), (std::vector<std::string>{"1/1", "3/1"}));
    EXPECT_EQ(s->get_number_of_hidden_images(), 0);

    series_tree_ref t = make_series({echo("1", "1"), echo("2", "2"), echo("3", "1")});
    // Now the hidden image is one that stays: image 2 goes, image 3 is the one child left and
    // image 1 follows from the hidden list. The first echo number is then 1.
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
        // Echo 9 marks an untouched image: a tagged one has it replaced by its tag, so a 9 left in
        // the result means that the image was passed over.
        f.echo = "9";
        f.image_type = type;
        return f;
    };
    series_tree_ref s = make_series({tagged("1", "A"), tagged("2", "B"), tagged("3", "a"), tagged("4", ""),
                                     tagged("5", "C", "ORIGINAL\\PRIMARY\\LOCALIZER"),
                                     tagged("6", "D", "ORIGINAL\\PRIMARY\\localizer")});
    // The list comes in with b. Image 1 adds A; B of image 2 matches b and a of image 3 matches A,
    // as case is ignored, so neither is added, though each image gets its own spelling as echo
    // number. Image 4 has no tag and image 5 is a localizer, so both are passed over; image 6 adds
    // D.
    std::vector<norva_string_class> tags{"b"};
    ASSERT_EQ(s->manage_elscint_scout_image_interleaving(tags), 0);
    std::vector<std::string> texts;
    for (const norva_string_class& t : tags) texts.push_back(t.c_str());
    // The substring test is exact: a lower-case localizer is tagged too.
    EXPECT_EQ(texts, (std::vector<std::string>{"b", "A", "D"}));
    EXPECT_EQ(echoes(*s), (std::vector<std::string>{"1/A", "2/B", "3/a", "4/9", "5/9", "6/D"}));
    EXPECT_EQ(s->get_interleaved(), 1);

    // The list is carried on from the first series and already holds b, so it stays at three
    // entries and this series is not marked as interleaved.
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
        // 7 is neither answer, so the call must have written the 0 or 1. This holds for the empty
        // series as well, which returns -1 and still sets the output to 0.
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
    // The localizer is alone in frame 1.9.1 and the axial image alone in 1.9.2.A. Asking for 1.9.1
    // gives 0 because localizers are left out; 1.9.2.a matches without regard to case, while the
    // shorter 1.9.2 is no match, so whole UIDs are compared.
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
    // An empty series is no failure here: the call returns 0, reports nothing as shared and writes
    // only an 'I' line.
    EXPECT_EQ(make_series({})->check_for_shared_uid("1.9.1", shared), 0);
    EXPECT_EQ(shared, 0);
    EXPECT_TRUE(rq_logged(log, 'I', "zelto_series_class::check_for_shared_uid: could not get first image"));
}

TEST_P(SeriesSetupTest, copy_of_an_image_is_a_new_unsaved_object_of_this_series) {
    study_tree_ref st = study(70);
    series_tree_ref target = make_series({numbered("1"), numbered("2")}, 31);
    st->add_series_to_tail(target);

    // The source differs from the target in each value that matters: number 7, series 30 and study
    // 69 against series 31 and study 70. The checks can thus tell what the copy keeps from what is
    // set anew.
    image_fields f;
    f.number = "7";
    f.uid = "1.2.840.99.5";
    f.object_ref = 501;
    image_tree_ref frame = make_image(f);
    frame->set_attribute(wk::object.series_ref, 30L);
    frame->set_attribute(wk::object.study_ref, 69L);
    // The copy of a frame needs a UID apart from its object's, so the frame number is put behind
    // it: 1.2.840.99.5 and 4 give 1.2.840.99.54. The object's UID is kept as the original one.
    frame->set_is_frame(1);
    frame->set_frame_number(4);
    frame->get_displayable_image_attributes()->set_window_width(400);
    frame->get_displayable_image_attributes()->set_window_center(40);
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
    // The copy is numbered by its place in the target, third after two images, and not by the 7 it
    // had in the source.
    EXPECT_EQ(std::string(copy->get_image_number()), "3");
    EXPECT_EQ(target->get_number_of_children(), 3);
    EXPECT_EQ(copy->parent(), target.get());
    // The copy needs information of its own so that the unsaved mark can be set on it without
    // marking the source.
    EXPECT_NE(copy->get_shared_info().get(), frame->get_shared_info().get());
    EXPECT_EQ(copy->get_shared_info()->unsaved_copy, 1);
    EXPECT_EQ(frame->get_shared_info()->unsaved_copy, 0);
    EXPECT_EQ(copy->get_displayable_image_attributes()->get_window_width(), 400);
    EXPECT_EQ(copy->get_displayable_image_attributes()->get_window_center(), 40);
    EXPECT_EQ(copy->get_rotation(), 5);
    ASSERT_TRUE(copy->get_markup_list());
    // Both the markup list and the caption in it are new objects, so a change to the copy's
    // caption does not reach the source.
    EXPECT_NE(copy->get_markup_list().get(), frame->get_markup_list().get());
    ASSERT_EQ(copy->get_markup_list()->get_number_of_captions(), 1);
    norva_ref_ptr<base_caption_item_class> mine, theirs;
    copy->get_markup_list()->get_caption(0, mine);
    frame->get_markup_list()->get_caption(0, theirs);
    EXPECT_NE(mine.get(), theirs.get());
    EXPECT_EQ(std::string(copy->get_string_attribute(wk::object.has_markup)), "T");
    EXPECT_EQ(std::string(copy->get_series_description().c_str()), "SERIES");
    // Series and study refs become those of the target, but object_ref stays 501 as in the source,
    // so that ref does not tell an unsaved copy from its source.
    EXPECT_EQ(copy->get_long_attribute(wk::object.series_ref), 31);
    EXPECT_EQ(copy->get_long_attribute(wk::object.study_ref), 70);
    EXPECT_EQ(copy->get_long_attribute(wk::object.object_ref), 501);

    // A single-frame image keeps its UID; without a study the copy is in the
    // series all the same and the call fails.
    series_tree_ref lone = make_series({}, 32);
    image_tree_ref plain = make_image(f);
    image_tree_ref second;
    rq_log_capture log;
    // The missing study is noticed after the image was added, so a failure leaves the copy both in
    // the series and in the output; a caller has to reckon with it.
    EXPECT_EQ(lone->copy_image_into_series(plain, second), -1);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(second->get_image_sop_instance_uid()), "1.2.840.99.5");
    EXPECT_EQ(second->get_is_frame(), 0);
    EXPECT_EQ(std::string(second->get_image_number()), "1");
    EXPECT_FALSE(second->get_markup_list());
    EXPECT_EQ(lone->get_number_of_children(), 1);
    EXPECT_TRUE(rq_logged(log, 'E', "series_tree_class::copy_image_into_series: could not get study parent"));
}

TEST_P(SeriesSetupTest, multi_frame_images_become_series_of_their_frames_in_image_order) {
    study_tree_ref st = study(70);
    // Counts of 12 and 3 are split into frames; a count of 1 is a single image, so image 5 stays
    // in the source. The source ends sorted by number, 2, 4, 5, although 4 was added before 2.
    series_tree_ref s = make_series({frames("1", "12", "1.2.9.1"), numbered("4"), frames("3", "3", "1.2.9.3"),
                                     numbered("2"), frames("5", "1", "1.2.9.5")});
    st->add_series_to_tail(s);
    image_tree_ref twelve;
    ASSERT_EQ(s->get_image_by_position(twelve, 0), 0);
    ASSERT_EQ(s->setup_images_and_series_for_series(&db_), 0);

    std::vector<std::string> one_to_twelve;
    for (int i = 1; i <= 12; ++i) one_to_twelve.push_back(std::to_string(i));
    EXPECT_EQ(layout(*st), (std::vector<std::vector<std::string>>{{"2", "4", "5"}, one_to_twelve, {"1", "2", "3"}}));
    EXPECT_EQ(s->is_multiframe(), 0);
    struct expected {
        const char* label;
        int32_t count;
        const char* uid;
    } made[] = {{":1", 12, "1.2.9.1"}, {":1", 3, "1.2.9.3"}};
    // Child 0 is the source series, so the series of frames start at child 1, in the order of the
    // images they came from: image 1 and then image 3.
    for (int k = 0; k < 2; ++k) {
        series_tree_ref m = tree_cast<series_tree_class>(base_tree_ref(st->child_at(k + 1)));
        EXPECT_EQ(std::string(m->get_display_label().c_str()), made[k].label);
        EXPECT_EQ(m->is_multiframe(), 1);
        EXPECT_EQ(std::string(m->get_series_uid()), "1.2.3.4");
        image_tree_ref first;
        ASSERT_EQ(m->get_first_image(first), 0);
        for (int32_t i = 0; i < made[k].count; ++i) {
            image_tree_ref frame;
            ASSERT_EQ(m->get_image_by_position(frame, i), 0);
            EXPECT_EQ(frame->get_is_frame(), 1);
            // Frame numbers count from 0 and original_order from 1, so the first frame has 0 in
            // one and 1 in the other.
            EXPECT_EQ(frame->get_frame_number(), i);
            EXPECT_EQ(frame->get_long_attribute(wk::object.original_order), i + 1);
            EXPECT_EQ(std::string(frame->get_image_sop_instance_uid()), made[k].uid);
            // With one information object for all frames, a change flag kept there, such as
            // geometry_changed, counts for the whole object and not for a single frame.
            EXPECT_EQ(frame->get_shared_info().get(), first->get_shared_info().get()) << i;
        }
    }
    // The frames share the object's one information with the image they
    // came from.
    series_tree_ref m = tree_cast<series_tree_class>(base_tree_ref(st->child_at(1)));
    image_tree_ref frame;
    ASSERT_EQ(m->get_image_by_position(frame, 11), 0);
    EXPECT_EQ(frame->get_shared_info().get(), twelve->get_shared_info().get());
    for (int32_t i = 0; i < s->get_number_of_children(); ++i) {
        image_tree_ref single;
        ASSERT_EQ(s->get_image_by_position(single, i), 0);
        EXPECT_EQ(single->get_is_frame(), 0);
        // -1 marks an image that is no frame, since 0 is already the number of a first frame.
        EXPECT_EQ(single->get_frame_number(), -1);
    }
}

TEST_P(SeriesSetupTest, a_series_left_empty_leaves_its_study) {
    // Only a multi-frame image: the series of its frames replaces it.
    study_tree_ref st = study(70);
    series_tree_ref s = make_series({frames("1", "3", "1.2.9.1")});
    st->add_series_to_tail(s);
    ASSERT_EQ(s->setup_images_and_series_for_series(&db_), 0);
    EXPECT_EQ(layout(*st), (std::vector<std::vector<std::string>>{{"1", "2", "3"}}));
    // The frames went into a new series and the emptied source was taken out of the study, so a
    // caller that still holds the source has to look up the new series there.
    EXPECT_NE(st->child_at(0), s.get());

    // Only MR localizers: the image set-up takes them all out.
    image_fields localizer;
    localizer.number = "1";
    localizer.image_type = "ORIGINAL\\PRIMARY\\LOCALIZER";
    series_tree_ref mr = make_series({localizer, localizer});
    mr->set_attribute(wk::series.modality, "MR");
    st->add_series_to_tail(mr);
    ASSERT_EQ(mr->setup_images_and_series_for_series(&db_), 0);
    // The one child is the series of frames from above; the emptied MR series is gone, and the
    // call still returned 0.
    EXPECT_EQ(st->get_number_of_children(), 1);

    rq_log_capture log;
    // Taking the emptied series out needs a study, so an orphan with only localizers fails where
    // mr succeeded.
    series_tree_ref orphan = make_series({localizer});
    orphan->set_attribute(wk::series.modality, "MR");
    EXPECT_EQ(orphan->setup_images_and_series_for_series(&db_), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "setup_images_and_series_for_series: Cannot find study parent for series"));
    EXPECT_EQ(make_series({})->setup_images_and_series_for_series(&db_), -1);
    EXPECT_EQ(make_series({})->setup_series(&db_), -1);
}

TEST_P(SeriesSetupTest, series_members_come_from_the_first_image) {
    struct row {
        const char* modality;
        std::vector<image_fields> images;
        int localizer, double_echo, multiframe, tabstop;
        std::vector<std::string> visible, hidden;
    };
    // In the first row the localizer flag, the frame of reference and the first echo come from
    // this image, whereas the tab stop is found on image 3: one image with a stop is enough to set
    // the series flag.
    image_fields ct_localizer = numbered("1");
    ct_localizer.image_type = "ORIGINAL\\PRIMARY\\LOCALIZER";
    ct_localizer.frame_of_reference = "1.9.7";
    ct_localizer.echo = "1";
    image_fields hidden_two = echo("2", "1");
    hidden_two.hidden = "T";
    image_fields stop_three = echo("3", "1");
    stop_three.tabstop = "T";
    // Echo 2 would make this a double echo if the image were still counted. The expected 0 shows
    // that an MR localizer is taken out first, while the CT one above stays in its series.
    image_fields mr_localizer = echo("0", "2");
    mr_localizer.image_type = "ORIGINAL\\PRIMARY\\LOCALIZER";
    // Counts of "1", "" and "x12" all mean a single image: a text that does not begin with a
    // number is not searched for digits.
    image_fields ones = frames("2", "1", "1.2.9.2");
    image_fields blank = frames("3", "", "1.2.9.3");
    image_fields word = frames("4", "x12", "1.2.9.4");
    const row rows[] = {
        {"CT", {ct_localizer, hidden_two, stop_three}, 1, 0, 0, 1, {"1", "3"}, {"2"}},
        {"CT", {echo("1", "1"), echo("2", "1 "), echo("3", "2")}, 0, 1, 0, 0, {"1", "2", "3"}, {}},
        // The localizer leaves before the members are read: echo 1 is first.
        {"MR", {mr_localizer, echo("1", "1"), echo("2", "1")}, 0, 0, 0, 0, {"1", "2"}, {}},
        {"CT", {ones, blank, word}, 0, 0, 0, 0, {"2", "3", "4"}, {}},
    };
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; ++n) {
        const row& r = rows[n];
        study_tree_ref st = study(70);
        series_tree_ref s = make_series(r.images);
        s->set_attribute(wk::series.modality, r.modality);
        st->add_series_to_tail(s);
        ASSERT_EQ(s->setup_images_and_series_for_series(&db_), 0) << n;
        EXPECT_EQ(s->get_localizer(), r.localizer) << n;
        EXPECT_EQ(std::string(s->get_frame_of_reference_uid().c_str()), n == 0 ? "1.9.7" : "") << n;
        EXPECT_EQ(std::string(s->get_first_echo_number().c_str()), n == 3 ? "" : "1") << n;
        EXPECT_EQ(s->get_double_echo(), r.double_echo) << n;
        EXPECT_EQ(s->is_multiframe(), r.multiframe) << n;
        EXPECT_EQ(s->is_tabstop_series(), r.tabstop) << n;
        EXPECT_EQ(st->get_number_of_children(), 1) << n;
        std::vector<std::string> visible, hidden;
        // The children and the hidden list are read separately, because a walk would join them and
        // could not show which of the two holds image 2.
        for (int32_t i = 0; i < s->get_number_of_children(); ++i)
            visible.push_back(tree_cast<image_tree_class>(base_tree_ref(s->child_at(i)))->get_image_number());
        for (const image_tree_ref& h : s->hidden_list) hidden.push_back(h->get_image_number());
        EXPECT_EQ(visible, r.visible) << n;
        EXPECT_EQ(hidden, r.hidden) << n;
    }
}

TEST_P(SeriesSetupTest, a_failed_multi_frame_build_puts_every_image_back) {
    study_tree_ref st = study(70);
    // The object without a UID cannot be placed: its build fails after the
    // later one succeeded.
    series_tree_ref s = make_series(
        {numbered("1"), frames("2", "12", ""), frames("3", "4", "1.2.9.3"), numbered("4")});
    st->add_series_to_tail(s);
    rq_log_capture log;
    EXPECT_EQ(s->setup_series(&db_), -1);
    // Image 3 has already become a series of four frames and stays so; image 2 goes back between 1
    // and 4. A failure therefore does not undo a build that succeeded before it.
    EXPECT_EQ(layout(*st), (std::vector<std::vector<std::string>>{{"1", "2", "4"}, {"1", "2", "3", "4"}}));
    EXPECT_EQ(s->is_multiframe(), 0);
    for (int32_t i = 0; i < s->get_number_of_children(); ++i)
        EXPECT_EQ(tree_cast<image_tree_class>(base_tree_ref(s->child_at(i)))->get_is_frame(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "create_multiframe_series: could not get image position by image number"));
    EXPECT_TRUE(rq_logged(log, 'I', "manage_multiframe_images: could not create multiframe series ... fixing"));
    EXPECT_TRUE(rq_logged(log, 'I', "manage_multiframe_images: fixed"));
    EXPECT_TRUE(rq_logged(log, 'E', "setup_series: could not manage multiframe images"));

    // Without a study the frames have nowhere to go.
    series_tree_ref lone = make_series({numbered("1"), frames("2", "3", "1.2.9.2")});
    lone->set_multiframe(1);
    EXPECT_EQ(lone->manage_multiframe_images(&db_), -1);
    EXPECT_EQ(walk(*lone), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(make_series({})->manage_multiframe_images(&db_), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "manage_multiframe_images: should be some images here!!"));
}

// The set-up run again over the series of an object's frames leaves it as
// the first run made it.
TEST_P(SeriesSetupTest, a_second_set_up_splits_no_frames_again) {
    study_tree_ref st = study(70);
    series_tree_ref s = make_series({frames("1", "3", "1.2.9.1")});
    st->add_series_to_tail(s);
    ASSERT_EQ(s->setup_images_and_series_for_series(&db_), 0);
    const std::vector<std::vector<std::string>> once{{"1", "2", "3"}};
    ASSERT_EQ(layout(*st), once);
    series_tree_ref m = tree_cast<series_tree_class>(base_tree_ref(st->child_at(0)));
    // The frames come from an object with a count of 3. Splitting by that count alone would take
    // each frame apart once more, so frames must be recognised as such.
    ASSERT_EQ(m->setup_images_and_series_for_series(&db_), 0);
    EXPECT_EQ(layout(*st), once);
    EXPECT_EQ(m->is_multiframe(), 1);
}

// A frame count from the archive beyond what any file holds makes no nodes:
// the object stays one image, with a line.
TEST_P(SeriesSetupTest, a_frame_count_beyond_what_the_file_can_hold_is_refused) {
    // The first count still fits into a signed 32-bit integer and the second does not, so both the
    // limit and the reading of an overlong number are checked.
    for (const char* count : {"2000000000", "99999999999"}) {
        study_tree_ref st = study(70);
        series_tree_ref s = make_series({numbered("1"), frames("2", count, "1.2.9.2")});
        st->add_series_to_tail(s);
        rq_log_capture log;
        EXPECT_EQ(s->setup_series(&db_), -1) << count;
        EXPECT_EQ(layout(*st), (std::vector<std::vector<std::string>>{{"1", "2"}})) << count;
        EXPECT_TRUE(rq_logged(log, 'E', "create_multiframe_series: ")) << count;
        EXPECT_TRUE(log.contains(" can hold (536870911), refusing")) << log.text();
    }
}

// For z 0, 5, 10, 0, 5, 10 the steps are +5, +5, -10: the sign turns at image 4, which starts a
// second phase, and that phase takes its direction afresh from its own +5. A series that falls
// throughout, 15 to 0, is one phase, so the change of sign counts and not the sign. With 0, 5, 0,
// 5, 0, 5 new phases start at images 3 and 5.
TEST_P(SeriesSetupTest, phases_split_where_the_slice_direction_changes) {
    struct row {
        std::vector<const char*> z;
        std::vector<std::vector<std::string>> series;
    } rows[] = {
        {{"0", "5", "10", "0", "5", "10"}, {{"1", "2", "3"}, {"1", "2", "3"}}},
        {{"0", "5", "10", "15"}, {{"1", "2", "3", "4"}}},
        {{"15", "10", "5", "0"}, {{"1", "2", "3", "4"}}},
        {{"7"}, {{"1"}}},
        // A repeated position is a zero step: a new phase starts there.
        {{"0", "5", "10", "10", "15"}, {{"1", "2", "3"}, {"1", "2"}}},
        {{"0", "5", "0", "5", "0", "5"}, {{"1", "2"}, {"1", "2"}, {"1", "2"}}},
    };
    for (const row& r : rows) {
        study_tree_ref st = study(70);
        std::vector<image_fields> images;
        std::vector<std::string> positions, numbers;
        for (size_t i = 0; i < r.z.size(); ++i) {
            positions.push_back(std::string("0\\0\\") + r.z[i]);
            numbers.push_back(std::to_string(i + 1));
        }
        for (size_t i = 0; i < r.z.size(); ++i) {
            image_fields f = numbered(numbers[i].c_str());
            f.position = positions[i].c_str();
            images.push_back(f);
        }
        series_tree_ref s = make_series(images);
        st->add_series_to_tail(s);
        ASSERT_EQ(s->perform_multiphasic_splitting(), 0);
        // The copies keep their numbers: each phase holds the next images
        // of the source in order; the table counts them from 1 per phase.
        std::vector<std::vector<std::string>> got;
        // Runs on across the phases, so that together they must hold the source's images in the
        // old order; the comparison with r.z.size() after the loop catches a lost image.
        size_t taken = 0;
        for (const std::vector<std::string>& phase : layout(*st)) {
            std::vector<std::string> counted;
            for (size_t i = 0; i < phase.size() && taken < numbers.size(); ++i, ++taken) {
                EXPECT_EQ(phase[i], numbers[taken]);
                counted.push_back(std::to_string(i + 1));
            }
            got.push_back(counted);
        }
        EXPECT_EQ(got, r.series) << positions.back();
        EXPECT_EQ(taken, r.z.size());
        // Child 0 is the source, which keeps the first phase. The later phases are new series
        // under the same UID, so the UID does not single out one series within the study.
        for (int32_t i = 1; i < st->get_number_of_children(); ++i) {
            series_tree_ref phase = tree_cast<series_tree_class>(base_tree_ref(st->child_at(i)));
            EXPECT_EQ(std::string(phase->get_series_uid()), "1.2.3.4");
            EXPECT_NE(phase.get(), s.get());
        }
    }
}

TEST_P(SeriesSetupTest, a_failed_phase_split_leaves_the_series_as_it_was) {
    study_tree_ref st = study(70);
    // A second phase is due at image 4, just before image 5, whose missing position gives no
    // plane. In spite of that turn the series must keep all six images in order, with no extra
    // series left in the study.
    const char* z[] = {"0", "5", "10", "0", "", "10"};
    std::vector<image_fields> images;
    std::vector<std::string> numbers, positions;
    for (int i = 0; i < 6; ++i) {
        numbers.push_back(std::to_string(i + 1));
        positions.push_back(*z[i] ? std::string("0\\0\\") + z[i] : "");
    }
    for (int i = 0; i < 6; ++i) {
        image_fields f = numbered(numbers[i].c_str());
        f.position = positions[i].c_str();
        images.push_back(f);
    }
    series_tree_ref s = make_series(images);
    st->add_series_to_tail(s);
    rq_log_capture log;
    EXPECT_EQ(s->perform_multiphasic_splitting(), -1);
    EXPECT_EQ(layout(*st), (std::vector<std::vector<std::string>>{{"1", "2", "3", "4", "5", "6"}}));
    EXPECT_TRUE(rq_logged(log, 'D', "perform_multiphasic_splitting: couldn't get_image_plane_class"));

    // Without a study a second phase has nowhere to go.
    series_tree_ref lone = make_series(images);
    // Without image 5 all positions can be read, 0, 5, 10, 0, 10, so what fails now is the lack of
    // a study for the phase due at image 4, and not the plane.
    lone->remove_image(image_tree_ref(tree_cast<image_tree_class>(base_tree_ref(lone->child_at(4)))));
    EXPECT_EQ(lone->perform_multiphasic_splitting(), -1);
    EXPECT_EQ(walk(*lone), (std::vector<std::string>{"1", "2", "3", "4", "6"}));
    EXPECT_EQ(make_series({})->perform_multiphasic_splitting(), -1);
}

TEST_P(SeriesSetupTest, archive_rows_set_up_with_one_document_read_for_all_frames) {
    // Object 41 has twelve frames, 42 is hidden and 43 has a count of 1, so the set-up has to
    // split, hide and leave alone within one series.
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number, is_hidden, "
        "has_markup, number_of_frames) values (41, 22, 12, '1.2.3.41', '1', 'F', 'T', '12')");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number, is_hidden) "
        "values (42, 22, 12, '1.2.3.42', '2', 'T')");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number, is_hidden, "
        "number_of_frames) values (43, 22, 12, '1.2.3.43', '3', 'F', '1')");
    for (const char* ref : {"41", "42", "43"})
        sql(std::string("insert into dare_object_detail (object_ref, rows, columns, echo_numbers, image_type) "
                        "values (") +
            ref + ", 4, 4, '1', 'ORIGINAL\\PRIMARY\\AXIAL')");
    sql("insert into dare_object_document (object_ref, xml_document, document_size) values (41, '<root/>', 7)");
    frame_recorder recorder;
    study_get_services().document_handler = &recorder;
    study_tree_ref st = study(12);
    series_tree_ref s = series("5", 22, "1.2.3.22");
    s->set_attribute(wk::series.series_description, "HEAD");
    st->add_series_to_tail(s);
    ASSERT_EQ(s->retrieve_images_from_series_ref(&db_, 22), 0);
    ASSERT_EQ(s->setup_images_and_series_for_series(&db_), 0);

    std::vector<std::string> one_to_twelve;
    for (int i = 1; i <= 12; ++i) one_to_twelve.push_back(std::to_string(i));
    EXPECT_EQ(layout(*st), (std::vector<std::vector<std::string>>{{"3", "2"}, one_to_twelve}));
    EXPECT_EQ(s->get_number_of_hidden_images(), 1);
    ASSERT_EQ(recorder.fills.size(), 12u);
    for (int32_t i = 0; i < 12; ++i) {
        // The fills run through frames 0 to 11 in order, and each gets the same document object as
        // the first, so the document is not loaded anew for each frame.
        EXPECT_EQ(recorder.fills[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(recorder.fills[static_cast<size_t>(i)].second, recorder.fills[0].second);
    }
    series_tree_ref frames_series = tree_cast<series_tree_class>(base_tree_ref(st->child_at(1)));
    image_tree_ref last;
    ASSERT_EQ(frames_series->get_last_image(last), 0);
    EXPECT_EQ(last->get_image_object_ref(), 41);
    EXPECT_EQ(std::string(frames_series->get_display_label().c_str()), ":1");
    // Every frame shows its series' description, as the first does.
    EXPECT_EQ(std::string(last->get_series_description().c_str()), "HEAD");
}

INSTANTIATE_TEST_SUITE_P(Databases, SeriesSetupTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
