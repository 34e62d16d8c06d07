// The study rules that reshape series after set-up: double echoes,
// interleaved scouts, the scout knock-out by maker and model, adoption of
// localizers, MR scouts by geometry and repeated image numbers.
#include <functional>
#include <string>
#include <vector>

#include "study/scout_rules.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

// One image as the tests describe it; the label is its SOP instance UID.
struct shot {
    // The tests fill this struct by position, so a new member belongs at the end; in the middle it
    // would shift the values of the existing rows. The pointers are borrowed, and their text must
    // live until the images are made.
    const char* label;
    const char* number = "1";
    const char* type = "ORIGINAL\\PRIMARY\\AXIAL";
    // Empty here, as for echo, tag and time, means that the attribute is not set on the image at
    // all.
    const char* frame_uid = "";
    // Independent of the image type: several tests flag an image whose type is just "T".
    int localizer = 0;
    const char* echo = "";
    const char* tag = "";
    const char* time = "";
};

// Three values of one DICOM attribute, separated by a backslash, which C++ needs doubled.
const char* const localizer_type = "ORIGINAL\\PRIMARY\\LOCALIZER";

// The helpers build a study in memory, and layout() then writes it as one string after a rule has
// run. A single comparison thus covers the order of series and images, the labels, the scout lists
// and their marks.
class ScoutRulesTest : public StudyNodesTest {
protected:
    static image_tree_ref make_image(const shot& s) {
        qdz_object_class row;
        row.set_attribute(wk::object.sop_instance_uid, s.label);
        row.set_attribute(wk::object.image_number, s.number);
        row.set_attribute(wk::object_detail.image_type, s.type);
        // Skipping the empty ones keeps "absent" apart from "present but empty".
        if (*s.frame_uid) row.set_attribute(wk::object_detail.frame_of_reference_uid, s.frame_uid);
        if (*s.echo) row.set_attribute(wk::object_detail.echo_numbers, s.echo);
        if (*s.tag) row.set_attribute(wk::object_detail.elscint_interleaved_tag, s.tag);
        if (*s.time) row.set_attribute(wk::object_detail.acquisition_time, s.time);
        image_tree_ref image(new image_tree_class(row));
        // Set by hand from the shot, as nothing here derives it from the image type.
        image->set_localizer(s.localizer);
        return image;
    }
    // A series of the images in this order, appended to the study.
    series_tree_ref add_series(study_tree_class& st, const std::vector<shot>& shots, const char* maker = "GE",
                               const char* model = "") {
        const long ref = st.get_number_of_children() + 1;
        series_tree_ref s = series(std::to_string(ref).c_str(), ref, ("1.2.3." + std::to_string(ref)).c_str());
        s->set_attribute(wk::series.manufacturer, maker);
        s->set_attribute(wk::series.manufacturer_model_name, model);
        // EXPECT, because the function returns a value and the ASSERT macros work only in
        // functions returning void.
        for (const shot& one : shots) EXPECT_EQ(s->add_image_to_tail(make_image(one)), 0);
        EXPECT_EQ(st.add_series_to_tail(s), 0);
        return s;
    }
    static study_tree_ref make_study(const char* modality = "CT") {
        study_tree_ref st = study(1);
        st->set_attribute(wk::study.modality, modality);
        return st;
    }
    // The labels along a series' walk (children, then hidden images).
    static std::string labels(series_tree_class& s) {
        std::string out;
        // over() both moves to the next node and tells whether there is one. That is why the loops
        // never advance the iterator themselves, and why current() is read only after it.
        qdz_dicom_tree_image_iterator it(&s);
        while (it.over()) out += (out.empty() ? "" : ",") + std::string(it.current()->get_image_sop_instance_uid());
        return out;
    }
    // The scout list as label:mark.
    static std::string scouts(series_tree_class& s) {
        // The marks expected in this file count up from 0 in the order of the list, so L1:0,L3:1
        // means that L1 comes first.
        std::string out;
        for (const image_tree_ref& image : s.scout_list)
            out += (out.empty() ? "" : ",") + std::string(image->get_image_sop_instance_uid()) + ":" +
                   std::to_string(image->get_scout_mark());
        return out;
    }
    // Every series as label[walk]{scouts}.
    static std::string layout(study_tree_class& st) {
        // Each series ends with a blank, the last one too, so the expected strings need that
        // trailing blank. An unsplit series has an empty label and starts directly with its
        // bracket.
        std::string out;
        qdz_dicom_tree_series_iterator it(&st);
        while (it.over()) {
            series_tree_class& s = *it.current();
            out += std::string(s.get_display_label().c_str()) + "[" + labels(s) + "]";
            // Braces appear only for a non-empty scout list, so "[A] " also states that the series
            // has no scouts.
            if (!s.scout_list.empty()) out += "{" + scouts(s) + "}";
            out += " ";
        }
        return out;
    }
};

// Covers a series with two alternating echoes, one with three, one that is exempt and one without
// images. The three-echo series takes two passes: the first leaves T1 and the pair T2,T3, the
// second parts that pair.
TEST_P(ScoutRulesTest, double_echo_series_split_into_neighbours_sharing_one_number) {
    study_tree_ref st = make_study();
    add_series(*st, {{"P1", "1"}});
    series_tree_ref two = add_series(*st, {{"E1a", "1", "T", "", 0, "1"},
                                           {"E2a", "2", "T", "", 0, "2"},
                                           {"E1b", "3", "T", "", 0, "1"},
                                           {"E2b", "4", "T", "", 0, "2"}});
    series_tree_ref three =
        add_series(*st, {{"T1", "1", "T", "", 0, "1"}, {"T2", "2", "T", "", 0, "2"}, {"T3", "3", "T", "", 0, "3"}});
    series_tree_ref summary = add_series(*st, {{"S1", "1", "T", "", 0, "1"}, {"S2", "2", "T", "", 0, "2"}});
    // The description keeps this series whole, although it is flagged and holds echoes 1 and 2
    // like the series that is split.
    summary->set_attribute(wk::series.series_description, "summary series");
    for (const series_tree_ref& s : {two, three, summary}) {
        // The first echo number and the flag are set by hand here, since the split starts from
        // them.
        s->set_first_echo_number("1");
        s->set_double_echo(1);
    }
    // A flagged series without children is left alone.
    series_tree_ref empty = add_series(*st, {});
    empty->set_double_echo(1);

    ASSERT_EQ(st->manage_double_echo(), 0);
    // Three echoes split again in the second pass: the copy becomes "a" too.
    EXPECT_EQ(layout(*st), "[P1] a[E1a,E1b] b[E2a,E2b] a[T1] a[T2] b[T3] [S1,S2] [] ");
    // Run after the layout check because it changes the tree: the walk afterwards yields seven
    // series and not eight, the empty one being gone. The parts of one split share a number, so E1
    // and E2 both show 2 and the three T series show 3.
    ASSERT_EQ(st->manage_scout_images(), 0);
    std::vector<int32_t> numbers;
    qdz_dicom_tree_series_iterator it(st.get());
    while (it.over()) numbers.push_back(it.current()->get_display_series_number());
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 2, 3, 3, 3, 4}));
}

// Each pass takes one echo off the front of what is left. After fifty passes echoes 1 to 50 stand
// alone, and 51, 52 and 53 remain together in the fifty-first series, which is still flagged.
TEST_P(ScoutRulesTest, double_echo_passes_stop_after_fifty) {
    study_tree_ref st = make_study();
    std::vector<std::string> echoes;
    for (int i = 1; i <= 53; ++i) echoes.push_back(std::to_string(i));
    std::vector<shot> shots;
    // The shots keep pointers into echoes, so that vector is filled completely first. Adding to it
    // later could move its strings and leave the pointers dangling.
    for (const std::string& e : echoes) shots.push_back({e.c_str(), e.c_str(), "T", "", 0, e.c_str()});
    series_tree_ref s = add_series(*st, shots);
    s->set_first_echo_number("1");
    s->set_double_echo(1);
    ASSERT_EQ(st->manage_double_echo(), 0);
    // One split per pass: fifty copies, the last still holding three echoes.
    ASSERT_EQ(st->get_number_of_children(), 51);
    series_tree_ref last;
    ASSERT_EQ(st->get_last_series(last), 0);
    EXPECT_EQ(labels(*last), "51,52,53");
    EXPECT_EQ(last->get_double_echo(), 1);
}

// Tags are grouped without regard to case, and the label keeps the spelling of the group's first
// image: B1 has "b" and B2 has "B", so the series is called b. With one distinct tag, or with
// another maker, the series stays whole and unlabelled.
TEST_P(ScoutRulesTest, interleaved_scouts_become_one_series_per_tag) {
    struct row {
        const char* maker;
        std::vector<shot> shots;
        const char* expected;
    } rows[] = {
        // The copies stand after the series in reverse tag order; a
        // localizer carries no tag and so stays in none.
        {"ELSCINT",
         {{"L", "1", localizer_type, "", 1, "", "A"},
          {"A1", "2", "T", "", 0, "", "A"},
          {"B1", "3", "T", "", 0, "", "b"},
          {"C1", "4", "T", "", 0, "", "C"},
          {"A2", "5", "T", "", 0, "", "a"},
          {"B2", "6", "T", "", 0, "", "B"}},
         "C[C1] b[B1,B2] A[A1,A2] "},
        {"elscint", {{"A1", "1", "T", "", 0, "", "A"}, {"B1", "2", "T", "", 0, "", "B"}}, "B[B1] A[A1] "},
        {"ELSCINT", {{"A1", "1", "T", "", 0, "", "A"}, {"A2", "2", "T", "", 0, "", "a"}}, "[A1,A2] "},
        {"GE", {{"A1", "1", "T", "", 0, "", "A"}, {"B1", "2", "T", "", 0, "", "B"}}, "[A1,B1] "},
    };
    for (const row& r : rows) {
        // The rule changes the tree, so each row starts from a new study.
        study_tree_ref st = make_study();
        add_series(*st, r.shots, r.maker);
        ASSERT_EQ(st->manage_elscint_scout_image_interleaving(), 0);
        EXPECT_EQ(layout(*st), r.expected) << r.maker;
        series_tree_ref first;
        ASSERT_EQ(st->get_first_series(first), 0);
        // Checked only where a split took place, as the unsplit rows make no statement about the
        // flag.
        if (st->get_number_of_children() > 1) EXPECT_EQ(first->get_interleaved(), 0);
    }
}

// The same three images go through each maker and model, and two things are compared: where the
// localizer ends up and which log line names the rule. Several rules give the same layout, so the
// log line is needed to tell them apart.
TEST_P(ScoutRulesTest, maker_and_model_choose_the_rearrangement) {
    struct row {
        const char* maker;
        const char* model;
        const char* line;  // "" for none of the lines
        const char* expected;
    } rows[] = {
        // The general rule sends an unshared localizer to the end of its
        // series; the picker rule puts it on the series' own scout list.
        {"ELSCINT", "CT Twin", ": using Elscint scout knockout function", "[A,B,L] "},
        {"elscint", "2400 Elite", ": using Elsc-Pick scout knockout function", "[A,B]{L:0} "},
        {"Picker International", "PQ5000", ": using elscint (general) scout knockout function", "[A,B,L] "},
        {"PICKER", "mxtwin", ": using elscint (general) scout knockout function", "[A,B,L] "},
        {"Picker International", "Vista", ": using Picker scout knockout function", "[A,B]{L:0} "},
        {"GE MEDICAL", "9800 HiLight", "", "[A,B]{L:0} "},
        {"GE MEDICAL", "LightSpeed", ": using GE scout knockout function", "[A,B,L] "},
        {"Acme", "", ": using GE scout knockout function", "[A,B,L] "},
        {"TOSHIBA", "Aquilion", "", "[A,B,L] "},
        {"SIEMENS", "", "", "[A,B,L] "},
        // That maker's localizers go to every series with an ordinary image.
        {"Philips", "", "", "[A,B]{L:0} "},
    };
    const char* const lines[] = {": using Elscint scout knockout function", ": using Elsc-Pick scout knockout function",
                                 ": using elscint (general) scout knockout function",
                                 ": using Picker scout knockout function", ": using GE scout knockout function"};
    for (const row& r : rows) {
        study_tree_ref st = make_study();
        // The localizer's frame 9.9 differs from the 1.1 of A and B, so no series shares it. It
        // also stands first, so that a move to the end or to the scout list is visible.
        add_series(*st, {{"L", "1", localizer_type, "9.9", 1}, {"A", "2", "T", "1.1"}, {"B", "3", "T", "1.1"}},
                   r.maker, r.model);
        rq_log_capture cap;
        ASSERT_EQ(st->manage_scout_images(), 0) << r.maker;
        EXPECT_EQ(layout(*st), r.expected) << r.maker << " " << r.model;
        // Each line is checked for absence as well as presence: a row with "" demands that none of
        // the five was logged.
        for (const char* line : lines)
            EXPECT_EQ(rq_logged(cap, 'D', line), std::string(line) == r.line) << r.maker << " " << r.model << line;
    }
}

// L1 and L3 leave the first series for the scout lists of the two series that hold an image in
// frame F1. Their marks are the same in both lists. C in frame F2 receives nothing.
TEST_P(ScoutRulesTest, localizers_are_adopted_by_the_series_sharing_their_frame_of_reference) {
    study_tree_ref st = make_study();
    // The second frame is written in lower case on purpose: f1 has to match F1.
    add_series(*st, {{"L1", "1", localizer_type, "F1", 1}, {"L3", "2", localizer_type, "f1", 1}});
    add_series(*st, {{"A", "1", "T", "F1"}});
    // A mixed series: it adopts the localizers of another series while its own L2, in a frame that
    // nobody shares, moves behind B.
    add_series(*st, {{"L2", "1", localizer_type, "F9", 1}, {"B", "2", "T", "F1"}});
    add_series(*st, {{"C", "1", "T", "F2"}});
    ASSERT_EQ(st->manage_scout_images(), 0);
    // The emptied series is removed; an unshared localizer goes to the end
    // of its own series.
    EXPECT_EQ(layout(*st), "[A]{L1:0,L3:1} [B,L2]{L1:0,L3:1} [C] ");
    image_tree_ref found;
    // Of the localizers present in several lists, the query returns the first one of the first
    // list.
    ASSERT_EQ(st->does_scout_exist(found), 1);
    EXPECT_STREQ(found->get_image_sop_instance_uid(), "L1");

    // With that maker a localizer goes to every series holding an ordinary
    // image, whatever its frame of reference.
    study_tree_ref ph = make_study();
    add_series(*ph, {{"L", "1", localizer_type, "F1", 1}}, "Philips");
    add_series(*ph, {{"A", "1", "T", "F2"}});
    // K shares its frame F3 with B alone, yet it is expected on A's list too, which shows that the
    // frame plays no part for this maker.
    add_series(*ph, {{"B", "1", "T", "F3"}, {"K", "2", localizer_type, "F3", 1}});
    ASSERT_EQ(ph->manage_scout_images(), 0);
    EXPECT_EQ(layout(*ph), "[A]{L:0,K:1} [B]{L:0,K:1} ");

    // The adoption itself: the flag tells whether a series took the image.
    study_tree_ref one = make_study();
    add_series(*one, {{"A", "1", "T", "F1"}});
    for (const char* uid : {"F1", "F2"}) {
        // Starts at -1 so that both answers, 1 and 0, must have been written by the call. The
        // return code is 0 in either case and does not tell them apart.
        int adopted = -1;
        ASSERT_EQ(one->add_scout_to_study(make_image({"X", "1", localizer_type, uid, 1}), adopted), 0);
        EXPECT_EQ(adopted, std::string(uid) == "F1" ? 1 : 0);
    }
}

// The rule goes by the localizer flag, as these images all have a type other than LOCALIZER.
// Neighbouring localizers are the delicate case, since taking one out of the series moves the next
// into its place.
TEST_P(ScoutRulesTest, picker_localizers_move_to_their_own_scout_list) {
    struct row {
        std::vector<shot> shots;
        const char* expected;
    } rows[] = {
        {{{"A", "1"}, {"L", "2", "T", "", 1}, {"B", "3"}}, "[A,B]{L:0} "},
        // The image after a first localizer is looked at itself.
        {{{"L1", "1", "T", "", 1}, {"L2", "2", "T", "", 1}, {"A", "3"}}, "[A]{L1:0,L2:1} "},
        {{{"A", "1"}, {"L1", "2", "T", "", 1}, {"L2", "3", "T", "", 1}}, "[A]{L1:0,L2:1} "},
        {{{"L", "1", "T", "", 1}}, "[L] "},
    };
    for (const row& r : rows) {
        study_tree_ref st = make_study();
        add_series(*st, r.shots, "Picker");
        rq_log_capture cap;
        ASSERT_EQ(st->rearrange_picker_scout_series(), 0);
        EXPECT_EQ(layout(*st), r.expected);
        // The error line belongs to the series with a single image, which keeps its localizer as
        // an ordinary child. The call still returns 0.
        EXPECT_EQ(rq_logged(cap, 'E', ": only image in series"), r.shots.size() == 1) << cap.text();
    }
}

// H1 shares frame F1 with A and B and goes to the scout list, while H2 in frame F9 stays hidden.
TEST_P(ScoutRulesTest, hidden_localizers_leave_or_stay_in_the_hidden_list) {
    study_tree_ref st = make_study();
    series_tree_ref s = add_series(*st, {{"A", "1", "T", "F1"},
                                         {"H1", "2", localizer_type, "F1", 1},
                                         {"H2", "3", localizer_type, "F9", 1},
                                         {"B", "4", "T", "F1"}});
    for (const char* label : {"H1", "H2"}) {
        // The images are fetched by UID while they are still children, then flagged;
        // hide_all_images() acts on the flags afterwards.
        image_tree_ref image;
        ASSERT_EQ(s->get_image_by_uid(image, label), 0);
        image->set_hidden(1);
    }
    ASSERT_EQ(s->hide_all_images(), 0);
    ASSERT_EQ(st->rearrange_elscint_scout_series(), 0);
    EXPECT_EQ(layout(*st), "[A,B,H2]{H1:0} ");
    // The layout alone cannot show that H2 is still hidden, because the walk lists hidden images
    // after the children. The two counts settle it: A and B are children and H2 is the one hidden
    // image.
    EXPECT_EQ(s->get_number_of_children(), 2);
    EXPECT_EQ(s->get_number_of_hidden_images(), 1);
}

// An MR image of a stack: orientation cosines, a position, echo and time.
struct mr_shot {
    const char* label;
    // Six direction cosines, first along the row and then down the column. An empty string gives
    // an image without a plane.
    const char* orientation;
    const char* position;
    const char* echo;
    const char* time;
};

// Row (1,0,0) and column (0,1,0) have the normal (0,0,1), so axial slices are told apart by z. In
// the same way sagittal slices differ in x and coronal ones in y, which is why the positions below
// vary in just that coordinate.
const char* const axial = "1\\0\\0\\0\\1\\0";
const char* const sagittal = "0\\1\\0\\0\\0\\-1";
const char* const coronal = "1\\0\\0\\0\\0\\-1";

class MrScoutTest : public ScoutRulesTest {
protected:
    series_tree_ref add_stack(study_tree_class& st, const std::vector<mr_shot>& shots) {
        // Starts as an empty series with the default maker, and the images follow one by one
        // because they need geometry that a shot does not carry.
        series_tree_ref s = add_series(st, {});
        for (const mr_shot& m : shots) {
            image_tree_ref image = make_image({m.label});
            // Unlike in make_image, empty values are passed on here, as for S9, which has neither
            // orientation nor position.
            image->set_attribute(wk::object_detail.image_orientation_patient, m.orientation);
            image->set_attribute(wk::object_detail.image_position_patient, m.position);
            image->set_attribute(wk::object_detail.pixel_spacing, "1\\1");
            image->set_attribute(wk::object_detail.echo_numbers, m.echo);
            image->set_attribute(wk::object_detail.echo_time, m.time);
            // As the knock-out writes it before the choice.
            image->set_attribute(wk::series.series_uid, s->get_series_uid());
            EXPECT_EQ(s->add_image_to_tail(image), 0);
        }
        return s;
    }
};

// Each series takes one image from each stack of another orientation. For the axial series, C1 is
// found first and S1, also rank 3, goes in front of it, giving S1,C1. For the sagittal series, X2
// of rank 1 is found first and C1 goes in front, giving C1,X2. S9 has no plane and does not
// disturb the middle, which is S1 at 0 between -10 and 10.
TEST_P(MrScoutTest, each_other_orientation_gives_its_middle_image_best_rank_first) {
    // Lower case on purpose: the modality has to be recognised as MR whatever its case.
    study_tree_ref st = make_study("mr");
    // Axial, late echo (rank 1); the middle of 0..40 is 20.
    add_stack(*st, {{"X0", axial, "0\\0\\0", "2", "80"},
                    {"X1", axial, "0\\0\\10", "2", "80"},
                    {"X2", axial, "0\\0\\20", "2", "80"},
                    {"X3", axial, "0\\0\\30", "2", "80"},
                    {"X4", axial, "0\\0\\40", "2", "80"}});
    // Coronal, first echo short (rank 3); 5 and 15 are as near the middle
    // 10: the first wins.
    add_stack(*st, {{"C0", coronal, "0\\0\\0", "1", "20"},
                    {"C1", coronal, "0\\5\\0", "1", "20"},
                    {"C2", coronal, "0\\15\\0", "1", "20"},
                    {"C3", coronal, "0\\20\\0", "1", "20"}});
    // Sagittal, first echo short (rank 3), and one image without a plane.
    add_stack(*st, {{"S0", sagittal, "-10\\0\\0", "1", "50"},
                    {"S1", sagittal, "0\\0\\0", "1", "50"},
                    {"S9", "", "", "1", "50"},
                    {"S2", sagittal, "10\\0\\0", "1", "50"}});
    ASSERT_EQ(st->manage_scout_images(), 0);
    // A rank-3 stack goes in front until a sagittal or axial one has.
    EXPECT_EQ(layout(*st),
              "[X0,X1,X2,X3,X4]{S1:0,C1:1} [C0,C1,C2,C3]{S1:0,X2:1} [S0,S1,S9,S2]{C1:0,X2:1} ");

    // The free function: the primary scout and an unknown series.
    study_attribute_object_list all;
    // Puts the images of all series into one flat list. The function then tells the series apart
    // by the series UID stored on each image.
    qdz_dicom_tree_series_iterator it(st.get());
    while (it.over()) {
        qdz_dicom_tree_image_iterator images(it.current().get());
        while (images.over()) all.push_back(norva_ref_ptr<qdz_object_class>(images.current().get()));
    }
    study_attribute_object_list out;
    norva_ref_ptr<qdz_object_class> primary;
    ASSERT_EQ(get_mr_scout_for_series("1.2.3.1", all, out, primary), 0);
    ASSERT_TRUE(primary);
    // The primary need not be the head of the list: S1 leads it, but C1 has the same rank 3 and
    // was met earlier.
    EXPECT_STREQ(primary->get_string_attribute(wk::object.sop_instance_uid), "C1");
    rq_log_capture cap;
    // Cleared so that the check for an empty list shows what the call for the unknown series did.
    out.clear();
    EXPECT_EQ(get_mr_scout_for_series("1.2.3.9", all, out, primary), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(rq_logged(cap, 'E', "get_mr_scout_for_series : could not find image object with given series_uid : "
                                    "1.2.3.9"))
        << cap.text();
    // Comes from S9. It is logged even though no series matched, so the plane is read from images
    // beyond the one asked for.
    EXPECT_TRUE(rq_logged(cap, 'E', "get_object_info: cannot get image_plane information from MR header"));
}

// An echo time of 50 still counts as short and 51 does not. A short first echo has rank 3, a short
// later echo 2, a long later echo 1 and a long first echo 0.
TEST_P(MrScoutTest, ranks_follow_echo_number_and_time) {
    struct row {
        const char* echo;
        const char* time;
        int rank;
    } rows[] = {{"1", "50", 3}, {"2", "10", 2}, {"3", "51", 1}, {"1", "90", 0}};
    // One sagittal stack per rank, in rising rank; the primary is the first
    // of the highest rank, and rank 3 leads the list.
    study_tree_ref st = make_study("MR");
    add_stack(*st, {{"T", axial, "0\\0\\0", "1", "10"}});
    // Runs backwards so that the stacks are added with ranks 0, 1, 2, 3. The rank doubles as the
    // label; its temporary string lives only until the add_stack call is complete.
    for (int i = 3; i >= 0; --i)
        add_stack(*st, {{std::to_string(rows[i].rank).c_str(), sagittal, "0\\0\\0", rows[i].echo, rows[i].time}});
    study_attribute_object_list all;
    qdz_dicom_tree_series_iterator it(st.get());
    while (it.over()) all.push_back(norva_ref_ptr<qdz_object_class>(it.current()->child_at(0)));
    study_attribute_object_list out;
    norva_ref_ptr<qdz_object_class> primary;
    ASSERT_EQ(get_mr_scout_for_series("1.2.3.1", all, out, primary), 0);
    std::string order;
    for (const auto& o : out) order += o->get_string_attribute(wk::object.sop_instance_uid);
    // Ranks 0, 1 and 2 are appended as they are met, and 3 then goes to the front: 0, 01, 012,
    // 3012.
    EXPECT_EQ(order, "3012");
    EXPECT_STREQ(primary->get_string_attribute(wk::object.sop_instance_uid), "3");
    // No stack of another orientation: no primary scout.
    out.clear();
    norva_ref_ptr<qdz_object_class> other, none;
    // Seen from a sagittal series, the other sagittal stacks do not count, so the one axial image
    // is the primary despite its number of rivals.
    EXPECT_EQ(get_mr_scout_for_series("1.2.3.2", all, out, other), 0);
    EXPECT_STREQ(other->get_string_attribute(wk::object.sop_instance_uid), "T");
    // Holds just T, the image of the series asked about, so there is nothing of another
    // orientation to choose.
    study_attribute_object_list only_axial(all.begin(), all.begin() + 1);
    out.clear();
    EXPECT_EQ(get_mr_scout_for_series("1.2.3.1", only_axial, out, none), -1);
    EXPECT_FALSE(none);
}

// One repeated number anywhere reorders the whole series, P included when only Q and R share a
// number. Distinct numbers leave the order alone. Compared as text, 95959 would come after 110000,
// so R in front proves the numeric comparison.
TEST_P(ScoutRulesTest, repeated_numbers_go_into_acquisition_time_order) {
    // Images P, Q, R acquired at 110000, 100000 and 95959: the times compare
    // as numbers, so R comes first.
    struct row {
        const char* maker;
        const char* numbers[3];
        // Only Q's type varies. For ELSCINT the first value decides, in any case: "deriv" there
        // keeps the order, while DERIVED as the second value does not.
        const char* q_type;
        const char* expected;
    } rows[] = {
        {"GE", {"1", "2", "1"}, "T", "[R,Q,P] "},
        {"GE", {"2", "1", "1"}, "T", "[R,Q,P] "},
        {"GE", {"1", "2", "3"}, "T", "[P,Q,R] "},
        // That maker's series with a derived image keeps its order.
        {"ELSCINT", {"1", "2", "1"}, "deriv\\SECONDARY", "[P,Q,R] "},
        {"ELSCINT", {"1", "2", "1"}, "ORIGINAL\\DERIVED", "[R,Q,P] "},
        {"GE", {"1", "2", "1"}, "DERIVED", "[R,Q,P] "},
    };
    for (const row& r : rows) {
        study_tree_ref st = make_study();
        add_series(*st,
                   {{"P", r.numbers[0], "T", "", 0, "", "", "110000"},
                    {"Q", r.numbers[1], r.q_type, "", 0, "", "", "100000"},
                    {"R", r.numbers[2], "T", "", 0, "", "", "95959"}},
                   r.maker);
        ASSERT_EQ(st->manage_similar_image_numbering(), 0);
        EXPECT_EQ(layout(*st), r.expected) << r.maker << " " << r.q_type;
    }
}

// First runs each rule on a study without series, then some of them on a series without images.
// The results differ by rule: the double echo, interleaving, MR and query calls return 0 on the
// empty study, the others -1.
TEST_P(ScoutRulesTest, missing_series_and_images_give_each_rule_its_line_and_code) {
    study_tree_ref st = make_study();
    image_tree_ref scout = make_image({"X", "1", localizer_type, "F1", 1});
    // Starts at -1, so the later check for 0 proves that the adoption reset the flag even though
    // it failed.
    int adopted = -1;
    struct row {
        const char* rule;
        int result;
        char level;
        const char* line;  // "" for none
        // The lambdas capture st, scout and adopted by reference, so they must run while these
        // locals exist.
        std::function<int()> run;
    };
    const std::vector<row> empty_study = {
        {"double echo", 0, 'D', "study_tree_class::manage_double_echo: entering manage_double_echo routine",
         [&] { return st->manage_double_echo(); }},
        {"interleaving", 0, 'E', "", [&] { return st->manage_elscint_scout_image_interleaving(); }},
        {"knock-out", -1, 'E', "study_tree_class::manage_scout_images: could not get first series",
         [&] { return st->manage_scout_images(); }},
        {"general", -1, 'E', "study_tree_class::rearrange_elscint_scout_series: could not get first series",
         [&] { return st->rearrange_elscint_scout_series(); }},
        {"picker", -1, 'E', "study_tree_class::rearrange_picker_scout_series: could not get first series",
         [&] { return st->rearrange_picker_scout_series(); }},
        {"adoption", -1, 'E', "study_class::add_scout_to_study: could not get first series",
         [&] { return st->add_scout_to_study(scout, adopted); }},
        {"MR", 0, 'E', "study_tree_class::setup_mr_scouts: could not get first series",
         [&] { return st->setup_mr_scouts(); }},
        {"numbering", -1, 'E', "study_tree_class::manage_similar_image_numbering: could not get first series",
         [&] { return st->manage_similar_image_numbering(); }},
        {"query", 0, 'E', "study_tree_class::does_scout_exist: could not get first series",
         [&] {
             image_tree_ref out;
             return st->does_scout_exist(out);
         }},
    };
    for (const row& r : empty_study) {
        rq_log_capture cap;
        EXPECT_EQ(r.run(), r.result) << r.rule;
        // An empty line skips the log check, so the level given in the interleaving row has no
        // effect.
        if (*r.line) EXPECT_TRUE(rq_logged(cap, r.level, r.line)) << r.rule << cap.text();
    }
    EXPECT_EQ(adopted, 0);

    // A series without images stops the rules that need its first image.
    add_series(*st, {}, "ELSCINT");
    // One capture serves the three calls that follow, so each check looks for a line of its own
    // rule.
    rq_log_capture cap;
    EXPECT_EQ(st->rearrange_elscint_scout_series(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not ger first image")) << cap.text();
    EXPECT_EQ(st->rearrange_picker_scout_series(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "rearrange_picker_scout_series: could not get first image")) << cap.text();
    EXPECT_EQ(st->manage_similar_image_numbering(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not check for distinct image numbers")) << cap.text();
    image_tree_ref out;
    // Finding no scout is an ordinary answer and not an error: the result is 0 and the reference
    // stays empty.
    EXPECT_EQ(st->does_scout_exist(out), 0);
    EXPECT_FALSE(out);
}

INSTANTIATE_TEST_SUITE_P(Databases, ScoutRulesTest, ::testing::Values("sqlite", "pg"));
// Deriving from ScoutRulesTest passes on its helpers but neither its tests nor its parameters, so
// this suite needs an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(Databases, MrScoutTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
