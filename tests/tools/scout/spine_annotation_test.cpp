// The spine labelling object over the scout scene's 12 axial slices, the
// markup engine and the program's undo controller: labels replace labels
// (a typed one in small letters too) and leave other captions, the walk
// wraps both ways, the undo history takes back the last slice's labels,
// a click on an image that is no axial slice keeps its labels, and a label
// written without its undo entry stays pending.
#include <string>
#include <vector>

#include "display/controller/undo_redo_controller.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "study/study_seams.h"
#include "tests/tools/scout/scout_fixture.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/spine_annotation.h"

namespace scout_test {

// Checks which captions the spine labelling object removes, writes and records as it walks a list
// of slices. Each test seeds captions on the scene's images, moves the cursor with the advance,
// skip or click calls, applies or deletes labels, then reads the captions and the labelled and
// pending lists back. The text written comes from the global current_vertebra_label_index, not
// from an argument. SetUp also swaps the program-wide markup engine and undo service for the
// test's own, and TearDown puts the undo service back. An apply needs a current slice, so the
// cursor has to be placed first.
class SpineAnnotationTest : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        the_display_markup() = new display_markup_class;
        undo_before_ = study_get_services().undo;
        study_get_services().undo = &undo_;
        spine_ = new spine_annotate_scout_class;
        std::vector<image_tree_ref> slices;
        for (int i = 0; i < 5; ++i) slices.push_back(slice(i));
        spine_->set_axial_slices(slices);
        // The index is global and tests change it, so it is set back here; expectations of "L1"
        // depend on it.
        current_vertebra_label_index = DEFAULT_VERTEBRA_LABEL_INDEX;
    }
    void TearDown() override {
        spine_.release();
        // The services hold the address of undo_, a member of this fixture, so the former service
        // must be back before the fixture is destroyed.
        study_get_services().undo = undo_before_;
        the_display_markup() = display_markup_ref();
        ScoutTest::TearDown();
    }
    static void add_text(const image_tree_ref& image, const char* text) {
        // A list is made only when the image has none, so repeated calls add to the captions
        // already there.
        if (!image->get_markup_list()) image->set_markup_list(norva_ref_ptr<caption_class>(new caption_class));
        norva_ref_ptr<caption_text_class> caption(new caption_text_class);
        caption->set_text_and_position(text, 10, 10, 0, 0);
        image->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(caption.get()), -1);
    }
    // Adds a caption that is not text, which an apply must never take for a label.
    static void add_line(const image_tree_ref& image) {
        if (!image->get_markup_list()) image->set_markup_list(norva_ref_ptr<caption_class>(new caption_class));
        caption_polyline_record line;
        line.set_num_points(2, 1);
        line.set_point(0, 1, 1);
        line.set_point(1, 20, 20);
        image->get_markup_list()->add_polyline(line);
    }
    // The image's captions: the texts, a line as "-".
    static std::vector<std::string> captions(const image_tree_ref& image) {
        std::vector<std::string> out;
        // An image without a list and one with an empty list both give an empty result, so a check
        // against {} does not tell them apart.
        if (!image->get_markup_list()) return out;
        for (int32_t i = 0; i < image->get_markup_list()->get_number_of_captions(); ++i) {
            norva_ref_ptr<base_caption_item_class> item;
            image->get_markup_list()->get_caption(i, item);
            if (auto* text = dynamic_cast<caption_text_class*>(item.get())) {
                norva_string_class value;
                float x = 0, y = 0;
                int32_t pos = 0, justify = 0;
                text->get_text_and_position(value, x, y, pos, justify);
                out.push_back(value.str());
            } else {
                out.push_back("-");
            }
        }
        return out;
    }
    // Finds the cursor's image by identity among all 12 slices, not just the walked ones. The
    // result is -1 both when there is no current slice and when it is none of the 12.
    int current() {
        image_tree_ref image;
        spine_->get_current_axial_slice(image);
        for (int i = 0; i < 12; ++i)
            if (image && image.get() == slice(i).get()) return i;
        return -1;
    }
    // Gives slice numbers in the order of the labelled list. A slice listed twice would appear
    // twice, so the comparisons also catch duplicates.
    std::vector<int> labelled() {
        std::vector<int> out;
        for (const image_tree_ref& image : spine_->get_labelled_slices())
            for (int i = 0; i < 12; ++i)
                if (image.get() == slice(i).get()) out.push_back(i);
        return out;
    }
    // The cursor on slice i by forward steps from before the first.
    void stand_on(int i) {
        image_tree_ref out;
        // Emptying the list before filling it drops the current slice, so the steps below count
        // from before the first one.
        spine_->set_axial_slices({});
        std::vector<image_tree_ref> slices;
        for (int k = 0; k < 5; ++k) slices.push_back(slice(k));
        spine_->set_axial_slices(slices);
        // Takes i + 1 steps: for i = 2 the cursor goes to 0, 1, 2. With five slices i must stay
        // below 5, since a sixth step would wrap to slice 0.
        for (int k = 0; k <= i; ++k) spine_->advance_axial_slice(out, 0);
    }

    undo_redo_controller_class undo_;
    study_undo_service* undo_before_ = nullptr;
    spine_annotate_scout_ref spine_;
};

TEST_P(SpineAnnotationTest, AnApplyReplacesEveryVertebraLabelAndLeavesTheOtherCaptions) {
    // In the second row "t12" equals a table label apart from letter case and goes, "L1 2" equals
    // none and stays, and the new "L1" is added at the end.
    const struct {
        const char* what;
        std::vector<const char*> before;  // "-" a line
        // An index into vertebra_labels: 0 is "C1", 38 "L1", 40 "L2" and 47 "L5/S1".
        int32_t label;
        std::vector<std::string> after;
    } cases[] = {
        {"L2 over L1", {"L1"}, 40, {"L2"}},
        {"a typed small-letter label goes, other texts and lines stay", {"t12", "-", "Note", "L1 2"}, 38,
         {"-", "Note", "L1 2", "L1"}},
        {"several labels, long disc names too", {"C1", "T9/T10", "-", "c1", "l5/s1"}, 47, {"-", "L5/S1"}},
        {"no markup list", {}, 0, {"C1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const image_tree_ref image = slice(7);
        image->set_markup_list(norva_ref_ptr<caption_class>());
        for (const char* t : c.before) t[0] == '-' ? add_line(image) : add_text(image, t);
        // Cleared so that the 1 expected at the end of the row cannot be left from an earlier row.
        image->set_markup_changed(0);
        std::vector<image_tree_ref> slices = {slice(6), image};
        spine_->set_axial_slices(slices);
        image_tree_ref out;
        spine_->advance_axial_slice(out, 0);
        spine_->advance_axial_slice(out, 0);
        ASSERT_EQ(out.get(), image.get());
        // All rows share one spine object and one image, so the earlier row's listing must go
        // before the size of 1 means anything.
        spine_->clear_labelled_slices();
        spine_->apply_label_to_current_axial_slice(0, out, 0);  // once before, so the image is listed
        current_vertebra_label_index = c.label;
        // The first apply changed the captions, so the row's own are put back. The image stays
        // listed, and the second apply must not list it again.
        image->set_markup_list(norva_ref_ptr<caption_class>());
        for (const char* t : c.before) t[0] == '-' ? add_line(image) : add_text(image, t);
        ASSERT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), 0);
        EXPECT_EQ(out.get(), image.get());
        EXPECT_EQ(captions(image), c.after);
        EXPECT_EQ(image->get_markup_changed(), 1);
        // Listed once, last.
        ASSERT_EQ(spine_->get_labelled_slices().size(), 1u);
        EXPECT_EQ(spine_->get_labelled_slices().back().get(), image.get());
        EXPECT_TRUE(spine_->get_pending_slices().empty());
    }
}

// The general undo puts back what an apply removed, the new label first.
TEST_P(SpineAnnotationTest, TheGeneralUndoBringsBackTheReplacedLabels) {
    const image_tree_ref image = slice(2);
    add_text(image, "C3");
    add_line(image);
    add_text(image, "c4");
    stand_on(2);
    // Starts the history empty after the seeding, so the loop below undoes only what the apply
    // recorded.
    undo_.clear_history();
    current_vertebra_label_index = 40;
    image_tree_ref out;
    ASSERT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), 0);
    ASSERT_EQ(captions(image), (std::vector<std::string>{"-", "L2"}));
    // Does not depend on how many entries one apply records. A non-zero result also ends the loop,
    // so a failing undo cannot repeat forever.
    while (undo_.can_undo() && undo_.undo() == 0) {
    }
    // The order matters too: "C3" and "c4" must return to their places on either side of the line.
    EXPECT_EQ(captions(image), (std::vector<std::string>{"C3", "-", "c4"}));
}

TEST_P(SpineAnnotationTest, TheWalkWrapsBothWays) {
    // Direction 0 is forward and 1 backward. In "turning round" the steps reach 0 and 1, go back
    // to 0, wrap back to 2, then wrap forward to 0.
    const struct {
        const char* what;
        int slices;
        std::vector<int32_t> directions;
        std::vector<int> stands;  // after each step, -1 none
    } cases[] = {
        {"forward from the last gives the first", 3, {0, 0, 0, 0}, {0, 1, 2, 0}},
        {"backward from before the first gives the last", 3, {1, 1, 1, 1}, {2, 1, 0, 2}},
        {"turning round", 3, {0, 0, 1, 1, 0}, {0, 1, 0, 2, 0}},
        {"one slice stays", 1, {0, 1, 0}, {0, 0, 0}},
        {"none gives none", 0, {0, 1}, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<image_tree_ref> slices;
        for (int i = 0; i < c.slices; ++i) slices.push_back(slice(i));
        spine_->set_axial_slices({});
        spine_->set_axial_slices(slices);
        EXPECT_EQ(current(), -1);
        for (size_t k = 0; k < c.directions.size(); ++k) {
            image_tree_ref out;
            // The result is 0 even with no slices to walk; only the empty out shows that there is
            // no current slice.
            EXPECT_EQ(spine_->advance_axial_slice(out, c.directions[k]), 0);
            EXPECT_EQ(current(), c.stands[k]) << "step " << k;
            EXPECT_EQ(out.get(), c.stands[k] < 0 ? nullptr : slice(c.stands[k]).get());
        }
    }
}

TEST_P(SpineAnnotationTest, UndoTakesBackTheLastSlicesLabelsAndStandsOnIt) {
    rq_log_capture log;
    image_tree_ref out;
    EXPECT_EQ(spine_->delete_last_spine_annotation(0, out, 0), -1);
    EXPECT_TRUE(log.contains("List is empty, why are we trying to delete last annotation?"));
    // Apply on 0, skip 1, apply on 2 and 3.
    stand_on(0);
    ASSERT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), 0);
    // An apply leaves the cursor where it is, so two skips are needed to get from 0 to 2. Slice 1
    // is passed without a label and is not listed.
    ASSERT_EQ(spine_->skip_labelling_of_slices(0, out, 0), 0);
    ASSERT_EQ(spine_->skip_labelling_of_slices(0, out, 0), 0);
    ASSERT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), 0);
    ASSERT_EQ(spine_->skip_labelling_of_slices(0, out, 0), 0);
    ASSERT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), 0);
    EXPECT_EQ(labelled(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(spine_->has_labelled_slices(), 1);
    ASSERT_EQ(spine_->delete_last_spine_annotation(0, out, 0), 0);
    EXPECT_EQ(out.get(), slice(3).get());
    EXPECT_TRUE(captions(slice(3)).empty());
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(labelled(), (std::vector<int>{0, 2}));
    // Slice 2's captions go by other means: it stays listed, so the next
    // undo picks it again.
    slice(2)->get_markup_list()->delete_caption(0);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(spine_->delete_last_spine_annotation(0, out, 0), 0);
        EXPECT_EQ(out.get(), slice(2).get());
        EXPECT_EQ(current(), 2);
    }
    // An image no longer among the slices leaves the cursor past the last.
    spine_->set_axial_slices({slice(4)});
    // Slice 2 is still the last one listed but is no longer walked: the call succeeds, yet the
    // cursor has no slice to stand on.
    ASSERT_EQ(spine_->delete_last_spine_annotation(0, out, 0), 0);
    EXPECT_EQ(current(), -1);
    EXPECT_EQ(spine_->clear_labelled_slices(), 0);
    EXPECT_EQ(spine_->has_labelled_slices(), 0);
}

// The click on a cell: its slice is labelled and the cursor stays there; a
// cell showing an image that is no axial slice gives -1 and its labels stay.
TEST_P(SpineAnnotationTest, AClickLabelsTheCellsSliceAndNoOther) {
    widget_image_ref cell;
    // One cell serves every row; only its associated image changes, and the scout is put back at
    // the end.
    ASSERT_EQ(sc_->get_scout_widget_image(1, cell), 0);
    const struct {
        const char* what;
        image_tree_ref image;
        int result;
        std::vector<std::string> after;
    } cases[] = {
        {"an axial slice", slice(3), 0, {"L1"}},
        {"the scout", scout_, -1, {"L3"}},
        {"a slice of the series not walked", slice(9), -1, {"L3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        add_text(c.image, "L3");
        cell->set_associated_image(c.image);
        // The slice comes from the cell's image, not from the cursor. Slice 9 is in the same
        // series, but only slices 0 to 4 are walked, so it is refused like the scout.
        EXPECT_EQ(spine_->apply_label_to_specific_axial_slice(0, cell), c.result);
        EXPECT_EQ(captions(c.image), c.after);
    }
    // The two refused clicks came after the one on slice 3, so this also shows that a refusal
    // moves neither the cursor nor the list.
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(labelled(), (std::vector<int>{3}));
    cell->set_associated_image(scout_);
}

// Without the markup engine no undo entry can be recorded: a removal keeps
// the label, a write leaves its caption and the image pending until a skip
// moves it on. Without a current slice nothing is written.
TEST_P(SpineAnnotationTest, AWriteWithoutItsUndoEntryStaysPending) {
    rq_log_capture log;
    image_tree_ref out;
    // SetUp fills the slices but takes no step, so there is no current slice yet.
    EXPECT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), -1);
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_TRUE(log.contains("there is no current axial slice"));
    stand_on(1);
    add_text(slice(1), "T1");
    // Dropped only after the cursor and the "T1" caption are in place, so the apply gets as far as
    // its undo entries.
    the_display_markup() = display_markup_ref();
    EXPECT_EQ(spine_->apply_label_to_current_axial_slice(0, out, 0), -1);
    EXPECT_TRUE(log.contains("could not save information for undo"));
    EXPECT_TRUE(log.contains("cannot perform undo for new caption"));
    // "T1" stays because its removal could not be saved for undo, while "L1" is written all the
    // same, so the slice holds both labels despite the -1.
    EXPECT_EQ(captions(slice(1)), (std::vector<std::string>{"T1", "L1"}));
    ASSERT_EQ(spine_->get_pending_slices().size(), 1u);
    EXPECT_TRUE(labelled().empty());
    // Unlike a skip over an unlabelled slice, this one lists slice 1, because it was pending, and
    // then moves on to slice 2.
    ASSERT_EQ(spine_->skip_labelling_of_slices(0, out, 0), 0);
    EXPECT_TRUE(spine_->get_pending_slices().empty());
    EXPECT_EQ(labelled(), (std::vector<int>{1}));
    EXPECT_EQ(out.get(), slice(2).get());
}

TEST(SpineLabelTable, LabelsAreTheTablesTextsLetterCaseAside) {
    // Other tests choose labels by bare index, so moving a table entry would change the texts they
    // expect.
    EXPECT_STREQ(vertebra_labels[0], "C1");
    EXPECT_STREQ(vertebra_labels[31], "T9/T10");
    EXPECT_STREQ(vertebra_labels[37], "T12/L1");
    EXPECT_STREQ(vertebra_labels[DEFAULT_VERTEBRA_LABEL_INDEX], "L1");
    EXPECT_STREQ(vertebra_labels[47], "L5/S1");
    // The whole text has to match an entry: "L1 " fails on its trailing space, "T9/10" is not
    // "T9/T10", and "S1" occurs only inside "L5/S1".
    const struct {
        const char* text;
        int label;
    } cases[] = {{"t12", 1}, {"L5/s1", 1}, {"T9/10", 0}, {"L1 ", 0}, {"", 0}, {"S1", 0}};
    for (const auto& c : cases) {
        caption_text_class text;
        text.set_text_and_position(c.text, 0, 0, 0, 0);
        EXPECT_EQ(is_vertebra_label(text), c.label) << c.text;
    }
    caption_polyline_class line;
    EXPECT_EQ(is_vertebra_label(line), 0);
}

// The TEST_P bodies run only through an instantiation like this one; the label table test is a
// plain TEST and does not need it.
INSTANTIATE_TEST_SUITE_P(Sqlite, SpineAnnotationTest, ::testing::Values("sqlite"));

}  // namespace scout_test
