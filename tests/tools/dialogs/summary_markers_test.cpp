// The summary series' marks over real widgets (the modes' fixture, both
// databases): marker 6 on the cells whose image a summary image of their
// base screen's tray refers to (paired screens share the tray), only
// changed canvases touched; the copies' own UIDs and frame numbers as keys;
// the label lookup of a summary image's source; and the summary series
// replaced by a list of images.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "display/canvas/image_canvas.h"
#include "display/controller/summary_images.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/summary_series_dialog_nt.h"

namespace summary_markers_test {
namespace {
namespace wk = qdz_well_known;

// The trays' lists without their windows (their faces are the series
// trays' tests'): the images each base screen's tray holds.
class listed_trays : public summary_series_dialog_class_nt {
public:
    int tray_images(int32_t base_screen, std::vector<image_tree_ref>& out) override {
        out = held[base_screen];
        return 0;
    }
    std::map<int32_t, std::vector<image_tree_ref>> held;
};

class summary_markers : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Study a's images get UIDs, its summary series the copies of two.
        int n = 0;
        for (int32_t s = 0; s < a_->get_number_of_children(); ++s)
            for (int32_t i = 0; i < a_->child_at(s)->get_number_of_children(); ++i)
                static_cast<image_tree_class*>(a_->child_at(s)->child_at(i))
                    ->set_attribute(wk::object.sop_instance_uid, ("1.41.7." + std::to_string(++n)).c_str());
    }
    // The copy of a_'s image into a_'s summary series, held in the tray.
    image_tree_ref hold(const image_tree_ref& source) {
        series_tree_ref summary;
        if (a_->get_summary_series(summary) != 0) EXPECT_EQ(a_->create_summary_series(summary), 0);
        image_tree_ref copy;
        EXPECT_EQ(summary->copy_image_into_series(source, copy), 0);
        dialog_.held[0].push_back(copy);
        return copy;
    }
    // "screen.study.series.cell" of the cells of a's screens showing one of
    // the images.
    std::vector<std::string> showing(const std::vector<image_tree_ref>& images) {
        std::vector<std::string> out;
        for (int32_t screen : {0, 1})
            for (int32_t series : {0, 1})
                for (int32_t value : {0, 1, 2, 3}) {
                    widget_image_ref c = cell(screen, 0, series, value);
                    if (!c) continue;
                    for (const image_tree_ref& image : images)
                        if (image && image_of(c).get() == image.get())
                            out.push_back(std::to_string(screen) + ".0." + std::to_string(series) + "." +
                                          std::to_string(value));
                }
        return out;
    }
    // The same of every cell of a's screens showing marker 6.
    std::vector<std::string> marked() {
        std::vector<std::string> out;
        for (int32_t screen : {0, 1})
            for (int32_t series : {0, 1})
                for (int32_t value : {0, 1, 2, 3}) {
                    widget_image_ref c = cell(screen, 0, series, value);
                    if (c && c->canvas_of() && c->canvas_of()->canvas_is_marker_shown(SUMMARY_SERIES_MARKER))
                        out.push_back(std::to_string(screen) + ".0." + std::to_string(series) + "." +
                                      std::to_string(value));
                }
        return out;
    }

    listed_trays dialog_;
};

TEST_P(summary_markers, the_sources_of_the_trays_images_are_marked_on_paired_screens) {
    // Screen 1 pairs with screen 0: both compare with the base screen's tray.
    int32_t base = -1, offset = 0;
    ASSERT_EQ(c_->get_base_screen_for_screen(1, base, offset), 0);
    ASSERT_EQ(base, 0);
    const std::vector<image_tree_ref> sources{image_of(cell(0, 0, 0, 1)), image_of(cell(1, 0, 0, 0))};
    for (const image_tree_ref& source : sources) hold(source);
    ASSERT_EQ(dialog_.update_summary_series_markers(), 0);
    const std::vector<std::string> wanted = showing(sources);
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), "1.0.0.0"), wanted.end());
    EXPECT_EQ(marked(), wanted);

    // Nothing changed: no canvas is touched again; the tray emptied hides all.
    ASSERT_EQ(dialog_.update_summary_series_markers(), 0);
    dialog_.held.clear();
    ASSERT_EQ(dialog_.update_summary_series_markers(), 0);
    EXPECT_TRUE(marked().empty());

    // A summary image without a source UID stands for itself.
    image_tree_ref copy = hold(image_of(cell(0, 0, 1, 0)));
    copy->set_attribute(wk::object.original_sop_instance_uid, "");
    copy->set_attribute(wk::object.sop_instance_uid, image_of(cell(0, 0, 0, 0))->get_image_sop_instance_uid());
    ASSERT_EQ(dialog_.update_summary_series_markers(), 0);
    EXPECT_EQ(marked(), showing({image_of(cell(0, 0, 0, 0))}));

    ASSERT_EQ(dialog_.clear_all_summary_series_markers(), 0);
    EXPECT_TRUE(marked().empty());
}

TEST_P(summary_markers, a_frame_is_keyed_by_its_number) {
    image_tree_ref frame = image_of(cell(0, 0, 0, 2));
    frame->set_is_frame(1);
    frame->set_frame_number(3);
    image_tree_ref copy = hold(frame);
    const std::string uid = frame->get_image_sop_instance_uid();
    EXPECT_EQ(summary_series_dialog_class_nt::cell_key(*frame), uid + "3");
    // The copy's reference is the UID alone: no cell's key.
    ASSERT_EQ(dialog_.update_summary_series_markers(), 0);
    EXPECT_TRUE(marked().empty());
    copy->set_attribute(wk::object.original_sop_instance_uid, (uid + "3").c_str());
    ASSERT_EQ(dialog_.update_summary_series_markers(), 0);
    EXPECT_EQ(marked(), showing({frame}));
}

TEST_P(summary_markers, the_label_is_the_sources_numbers_when_it_is_loaded) {
    image_tree_ref source = image_of(cell(0, 0, 1, 0));
    source->set_attribute(wk::object.image_number, "12");
    series_tree_ref parent;
    ASSERT_EQ(get_series_parent(source, parent), 0);
    parent->set_attribute(wk::series.series_number, "5");
    image_tree_ref copy = hold(source);
    norva_string_class image_number("-"), series_number("-");
    ASSERT_EQ(dialog_.get_original_image_and_series_numbers(copy, a_, image_number, series_number), 0);
    EXPECT_STREQ(image_number.text(), "12");
    EXPECT_STREQ(series_number.text(), "5");
    // A source outside the study's loaded series: -1, the texts untouched.
    copy->set_attribute(wk::object.original_sop_instance_uid, "1.99.1");
    rq_log_capture cap;
    EXPECT_EQ(dialog_.get_original_image_and_series_numbers(copy, a_, image_number, series_number), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not find original image"));
    EXPECT_STREQ(image_number.text(), "12");
}

TEST_P(summary_markers, a_list_replaces_the_summary_series_and_none_removes_it) {
    const image_tree_ref first = image_of(cell(0, 0, 0, 0)), second = image_of(cell(0, 0, 1, 0));
    const int32_t before = a_->get_number_of_children();
    ASSERT_EQ(add_images_to_summary_series(a_, {second, first}), 0);
    series_tree_ref summary;
    ASSERT_EQ(a_->get_summary_series(summary), 0);
    ASSERT_EQ(summary->get_number_of_children(), 2);
    EXPECT_STREQ(static_cast<image_tree_class*>(summary->child_at(0))
                     ->get_string_attribute(wk::object.original_sop_instance_uid),
                 second->get_image_sop_instance_uid());
    ASSERT_EQ(add_images_to_summary_series(a_, {first}), 0);
    ASSERT_EQ(a_->get_summary_series(summary), 0);
    EXPECT_EQ(summary->get_number_of_children(), 1);
    ASSERT_EQ(add_images_to_summary_series(a_, {}), 0);
    EXPECT_EQ(a_->get_summary_series(summary), -1);
    EXPECT_EQ(a_->get_number_of_children(), before);
    // None and no series: nothing happens.
    EXPECT_EQ(add_images_to_summary_series(a_, {}), 0);
    EXPECT_EQ(a_->get_number_of_children(), before);
}

INSTANTIATE_TEST_SUITE_P(Databases, summary_markers, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace summary_markers_test
