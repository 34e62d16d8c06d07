// Regrouping a study's series by modality, the acquisition-time copy of
// merged CR and US series, and the series-time merge of the PQ CT studies.
#include <sstream>
#include <string>
#include <vector>

#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

// One series of a study under test. images: image numbers, a leading "h"
// for a hidden image, "@t" after the number for its acquisition time.
struct series_layout {
    const char* modality;
    const char* number;
    const char* images;
    int multiframe = 0;
    // An empty text leaves the attribute unset, so a series without a series time is one that
    // lacks the attribute.
    const char* description = "";
    const char* series_time = "";
};

class SeriesRegroupingTest : public StudyNodesTest {
protected:
    void TearDown() override {
        // The request strings come from new and sit in a list of the plain list type, so the clear
        // has to be told their type. It runs before the base class tears down.
        norva_ref_list_clear<norva_string_class>(regroup);
        StudyNodesTest::TearDown();
    }

    // The model name goes on every series: the study reads the first one's.
    static study_tree_ref make_study(const std::vector<series_layout>& layouts, const char* uid = "1.2.3",
                                     const char* model = "") {
        study_tree_ref st = study(1, "", "", uid);
        // One counter runs over all series, so each image of a study has an object ref of its own,
        // from 101 on. Frames that share an object have to be added by hand.
        long object_ref = 100;
        for (const series_layout& want : layouts) {
            series_tree_ref s = series(want.number);
            s->set_attribute(wk::series.modality, want.modality);
            if (*want.description) s->set_attribute(wk::series.series_description, want.description);
            if (*want.series_time) s->set_attribute(wk::series.series_time, want.series_time);
            if (*model) s->set_attribute(wk::series.manufacturer_model_name, model);
            s->set_multiframe(want.multiframe);
            std::istringstream words(want.images);
            std::string word;
            while (words >> word) {
                // The "h" comes off before the "@" is looked for, so "h1@5" gives hidden image 1
                // with acquisition time 5. Without an "@" the whole word is the number, as substr
                // with npos takes all of it.
                const bool hidden = word[0] == 'h';
                if (hidden) word.erase(0, 1);
                const std::string::size_type at = word.find('@');
                image_tree_ref im = image(word.substr(0, at).c_str(), ++object_ref);
                if (at != std::string::npos)
                    im->set_attribute(wk::object_detail.acquisition_time, word.substr(at + 1).c_str());
                if (hidden) {
                    im->set_hidden(1);
                    s->add_hidden_image(im);
                } else {
                    s->add_image_to_tail(im);
                }
            }
            st->add_series_to_tail(s);
        }
        return st;
    }
    // "number modality[*]: visible [/ hidden]" per series, "; " between;
    // "*" marks a multi-frame series.
    static std::string layout(study_tree_class& st) {
        std::string out;
        for (int32_t i = 0; i < st.get_number_of_children(); ++i) {
            auto* s = static_cast<series_tree_class*>(st.child_at(i));
            if (i) out += "; ";
            out += std::string(s->get_series_number()) + " " + s->get_series_modality() +
                   (s->is_multiframe() ? "*" : "") + ":";
            for (int32_t c = 0; c < s->get_number_of_children(); ++c) {
                auto* im = static_cast<image_tree_class*>(s->child_at(c));
                // Each layout also checks that a moved image points to its new series; the text
                // alone would not show a stale parent.
                EXPECT_EQ(im->parent(), s) << "image " << im->get_image_number();
                out += std::string(" ") + im->get_image_number();
            }
            if (s->get_number_of_hidden_images()) out += " /";
            for (const image_tree_ref& im : s->hidden_list) out += std::string(" ") + im->get_image_number();
        }
        return out;
    }
    void request(std::initializer_list<const char*> modalities) {
        for (const char* m : modalities) norva_ref_list_push_back(regroup, new norva_string_class(m));
    }

    norva_list_class regroup;
};

// The UID root and the model name help to choose how images are placed. For images 5 3 and 12 1A,
// plain CT appends and gives 5 3 12 1A; the pq20abc model sorts 3 5 12 and leaves 1A at the tail;
// DF counts 1A as 1 and gives 1A 3 5 12. Under 1.2.124 the last US series is kept, and series 2
// and then 1 are added to it. The CR row prints 1 1 1 whatever the order, so the next test checks
// the order by the images themselves.
TEST_P(SeriesRegroupingTest, modality_merge_follows_the_regroup_list) {
    struct row {
        const char* why;
        std::vector<const char*> regroup;
        const char* uid;
        const char* model;
        std::vector<series_layout> series;
        const char* expected;
    } rows[] = {
        {"nothing requested", {}, "1.2.3", "", {{"MR", "1", "1 2"}, {"MR", "2", "3"}}, "1 MR: 1 2; 2 MR: 3"},
        {"a PQ study without CT regroups nothing", {"MR"}, "1.2.3", "PQ50 X",
         {{"MR", "1", "1"}, {"MR", "2", "2"}}, "1 MR: 1; 2 MR: 2"},
        {"one series, and the summary series never merges", {"MR", "CT"}, "1.2.3", "",
         {{"MR", "1", "1"}, {"CT", "2", "2"}, {"CT", "3", "3", 0, "summary series"}},
         "1 MR: 1; 2 CT: 2; 3 CT: 3"},
        // Case is ignored in the list; hidden images stay hidden.
        {"three MR series become one", {"mr"}, "1.2.3", "",
         {{"MR", "1", "1 2 h3"}, {"CT", "2", "9"}, {"MR", "3", "4 h5"}, {"MR", "4", "6"}},
         "1 MR: 1 2 4 6 / 3 5; 2 CT: 9"},
        {"XA single and multi-frame end as two", {"XA"}, "1.2.3", "",
         {{"XA", "1", "1 2"}, {"XA", "2", "3"}, {"XA", "3", "4 5", 1}}, "1 XA: 1 2 3; 2 XA*: 4 5"},
        // The second series takes the multi-frame images, whatever it held.
        {"a multi-frame first series", {"XA"}, "1.2.3", "",
         {{"XA", "1", "1 2", 1}, {"XA", "2", "3"}, {"XA", "3", "4 5", 1}}, "1 XA: 3; 2 XA*: 1 2 4 5"},
        {"only multi-frame series", {"XA"}, "1.2.3", "", {{"XA", "1", "1", 1}, {"XA", "2", "2 3", 1}},
         "1 XA*: 1 2 3"},
        {"the last US series is the target under 1.2.124", {"US"}, "1.2.124.7", "",
         {{"US", "1", "1"}, {"US", "2", "2"}, {"US", "3", "3"}}, "3 US: 3 2 1"},
        {"other roots keep the first US series", {"US"}, "1.2.125", "",
         {{"US", "1", "1"}, {"US", "2", "2"}, {"US", "3", "3"}}, "1 US: 1 2 3"},
        {"plain CT appends", {"CT"}, "1.2.3", "", {{"CT", "1", "5 3"}, {"CT", "2", "12 1A"}}, "1 CT: 5 3 12 1A"},
        {"DF goes by number", {"DF"}, "1.2.3", "", {{"DF", "1", "5 3"}, {"DF", "2", "12 1A"}}, "1 DF: 1A 3 5 12"},
        {"PQ plain numbers by number, 1A at the tail", {"CT"}, "1.2.3", "pq20abc",
         {{"CT", "1", "5 3"}, {"CT", "2", "12 1A"}}, "1 CT: 3 5 12 1A"},
        {"CR repeats in acquisition-time order", {"CR"}, "1.2.3", "",
         {{"CR", "1", "1@30 1@10"}, {"CR", "2", "1@20"}}, "1 CR: 1 1 1"},
    };
    for (const row& r : rows) {
        // The list is a member and keeps its entries, so each row starts by emptying it.
        norva_ref_list_clear<norva_string_class>(regroup);
        for (const char* m : r.regroup) norva_ref_list_push_back(regroup, new norva_string_class(m));
        study_tree_ref st = make_study(r.series, r.uid, r.model);
        // A row that merges nothing returns 0 as well, so the layout is what tells the cases
        // apart.
        EXPECT_EQ(st->manage_series_regrouping(regroup), 0) << r.why;
        EXPECT_EQ(layout(*st), r.expected) << r.why;
    }
}

TEST_P(SeriesRegroupingTest, repeated_cr_numbers_take_a_copy_in_acquisition_time_order_in_place) {
    request({"CR"});
    study_tree_ref st = make_study({{"MR", "1", "7"}, {"CR", "2", "1@30 h1@5"}, {"CR", "3", "1@10 2@20"}, {"MR", "4", "8"}});
    series_tree_ref target, after;
    // The reference keeps the old target alive after the merge, so its address cannot be used
    // again for the new series and the comparison below means something.
    ASSERT_EQ(st->get_series_by_position(target, 1), 0);
    std::vector<image_tree_ref> images;
    // Takes the first visible image of each CR series: images[0] has time 30 and images[1] has
    // time 10.
    for (int32_t i = 0; i < 2; ++i) {
        series_tree_ref s;
        ASSERT_EQ(st->get_series_by_position(s, 1 + i), 0);
        images.push_back(image_tree_ref(static_cast<image_tree_class*>(s->child_at(0))));
    }
    // The scout is there to show that the new series takes it over and becomes its parent.
    target->add_scout_image(image("99"));
    ASSERT_EQ(st->manage_series_regrouping(regroup), 0);
    // Times 10, 20, 30 with the hidden image (5) hidden again.
    EXPECT_EQ(layout(*st), "1 MR: 7; 2 CR: 1 2 1 / 1; 4 MR: 8");
    ASSERT_EQ(st->get_series_by_position(after, 1), 0);
    // Repeated numbers make the study replace the target with a new series at the same place, so a
    // pointer to the target taken before the merge is out of date afterwards.
    EXPECT_NE(after.get(), target.get());
    EXPECT_EQ(after->get_number_of_scout_images(), 1);
    image_tree_ref scout;
    ASSERT_EQ(after->get_first_scout_image(scout), 0);
    EXPECT_EQ(scout->parent(), after.get());
    // The images themselves moved, not copies of them.
    EXPECT_EQ(after->child_at(2), images[0].get());
    EXPECT_EQ(after->child_at(0), images[1].get());
}

// The series are put in order by time, then by series number; a number lower than the one before
// starts a new run, and each run becomes one series. In the third row image 1 goes before 4 and
// image 3 after 2B, although 4 and 2B are not sorted themselves.
TEST_P(SeriesRegroupingTest, pq_series_with_repeated_numbers_merge_by_series_time) {
    request({"CT"});
    struct row {
        std::vector<series_layout> series;
        const char* expected;
    } rows[] = {
        // Ordered (90, 1), (100, 1), (100, 2): one rising run.
        {{{"CT", "2", "1", 0, "", "100"}, {"CT", "1", "2", 0, "", "100"}, {"CT", "1", "3", 0, "", "90"}},
         "1 CT: 1 2 3"},
        // Numbers 1, 2, 1 in time order: two runs, two series.
        {{{"CT", "1", "1", 0, "", "080000"}, {"CT", "2", "2", 0, "", "090000"}, {"CT", "1", "3", 0, "", "100000"}},
         "1 CT: 1 2; 1 CT: 3"},
        // A summary series takes no part; the target's own images stay, the
        // others go in by number (2B counts as 2 where it stands).
        {{{"CT", "1", "4 2B", 0, "", "1"}, {"CT", "1", "3 1", 0, "", "2"}, {"CT", "1", "9", 0, "Summary Series", ""}},
         "1 CT: 1 4 2B 3; 1 CT: 9"},
    };
    for (const row& r : rows) {
        // Two things lead to the merge by time: a PQ model and series numbers that repeat. The
        // pq20abc row above has distinct series numbers and merges by image number alone.
        study_tree_ref st = make_study(r.series, "1.2.3", "PQ50");
        EXPECT_EQ(st->manage_series_regrouping(regroup), 0);
        EXPECT_EQ(layout(*st), r.expected);
    }
}

TEST_P(SeriesRegroupingTest, pq_study_without_series_time_or_images_stays_as_it_was) {
    request({"CT"});
    struct row {
        std::vector<series_layout> series;
        const char* line;
    } rows[] = {
        {{{"CT", "1", "1", 0, "", ""}, {"CT", "1", "2", 0, "", ""}},
         ": could not yank series time from first image header"},
        {{{"CT", "1", "1", 0, "", "1"}, {"CT", "1", "", 0, "", "2"}}, ": could not get first image in first series"},
    };
    for (const row& r : rows) {
        study_tree_ref st = make_study(r.series, "1.2.3", "PQ50");
        const std::string before = layout(*st);
        rq_log_capture cap;
        // These failures write an 'E' line, but the call returns 0 and leaves the study alone, so
        // the log is the place to see them and not the status.
        EXPECT_EQ(st->manage_series_regrouping(regroup), 0);
        EXPECT_EQ(layout(*st), before);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("study_tree_class::manage_series_regrouping") + r.line))
            << cap.text();
    }
}

TEST_P(SeriesRegroupingTest, failures_log_their_line_and_lose_no_image) {
    request({"MR"});
    {
        // A study without series has nothing to merge: no failure.
        study_tree_ref st = study(1);
        rq_log_capture cap;
        EXPECT_EQ(st->manage_series_regrouping(regroup), 0);
        EXPECT_FALSE(cap.contains("could not get first series")) << cap.text();
    }
    // The empty series stands between two good ones. The merge ends there with -1, and the layout
    // below shows that series 3 still holds its own image.
    study_tree_ref st = make_study({{"MR", "1", "1"}, {"MR", "2", ""}, {"MR", "3", "3"}});
    rq_log_capture cap;
    EXPECT_EQ(st->manage_series_regrouping(regroup), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "manage_series_regrouping: could not get first image")) << cap.text();
    EXPECT_EQ(layout(*st), "1 MR: 1; 2 MR:; 3 MR: 3");
}

TEST_P(SeriesRegroupingTest, frames_of_one_object_all_stay_when_placed_by_number) {
    request({"CT"});
    // Two multi-frame series of a PQ study whose frames share their object.
    study_tree_ref st = make_study({{"CT", "1", "", 1}, {"CT", "2", "", 1}}, "1.2.3", "PQ20");
    for (int32_t i = 0; i < 2; ++i) {
        series_tree_ref s;
        ASSERT_EQ(st->get_series_by_position(s, i), 0);
        // f + 3 * i numbers the frames 1 to 3 in the first series and 4 to 6 in the second, while
        // the object ref is 500 or 501 for the whole series. A placement that took an equal object
        // ref for the same image would lose frames here.
        for (int f = 1; f <= 3; ++f)
            s->add_image_to_tail(image(std::to_string(f + 3 * i).c_str(), 500 + i, ("1.2.9." + std::to_string(i)).c_str()));
    }
    ASSERT_EQ(st->manage_series_regrouping(regroup), 0);
    EXPECT_EQ(layout(*st), "1 CT*: 1 2 3 4 5 6");
}

TEST_P(SeriesRegroupingTest, timing_line_goes_to_audit_while_timing_is_on) {
    // No merge is requested, yet the timing line is written either way; the switch only chooses
    // its stream, 'A' when on and 'S' when off.
    for (int on : {0, 1}) {
        study_get_services().timing_switch = on;
        study_tree_ref st = make_study({{"MR", "1", "1"}});
        // The service stream too.
        rq_log_capture cap(199);
        EXPECT_EQ(st->manage_series_regrouping(regroup), 0);
        EXPECT_TRUE(rq_logged(cap, on ? 'A' : 'S',
                              "study_tree_class::manage_series_regrouping:(series regrouping time): TIME "))
            << cap.text();
    }
    // For a PQ study an empty request is reported with an 'I' line, and the call still returns 0.
    study_tree_ref st = make_study({{"CT", "1", "1"}}, "1.2.3", "PQ50");
    rq_log_capture cap;
    EXPECT_EQ(st->manage_series_regrouping(regroup), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', ": no series regrouping requested")) << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Databases, SeriesRegroupingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
