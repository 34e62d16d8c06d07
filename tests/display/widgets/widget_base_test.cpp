// The widget tree's base: values from the child count, removal and look-up
// by value, parents cleared when a parent goes, the parent getters and the
// gathering of linked series widgets over the screens of a study view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/widgets/widget_screen.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"

namespace {

// Widgets without a layout or windows: the base needs neither.
widget_image_ref new_cell() { return widget_image_ref(new widget_image_class(screen_layout_ref(), 0, 0, 0, 0)); }
widget_series_ref new_series() { return widget_series_ref(new widget_series_class(screen_layout_ref(), 0, 0, 0, 0)); }
widget_study_ref new_study() { return widget_study_ref(new widget_study_class(screen_layout_ref(), 0, 0, 0, 0)); }

// The children's values in list order, so that gaps and duplicates show.
std::vector<int32_t> values(const widget_base_class& w) {
    std::vector<int32_t> out;
    for (const widget_base_ref& c : w.get_children()) out.push_back(c->get_val());
    return out;
}

TEST(widget_base, values_follow_the_child_count_and_look_ups_take_the_first) {
    widget_series_ref series = new_series();
    widget_image_ref a = new_cell(), b = new_cell(), c = new_cell(), d = new_cell();
    for (const widget_image_ref& w : {a, b, c}) ASSERT_EQ(series->add_image_widget(w), 0);
    EXPECT_EQ(values(*series), (std::vector<int32_t>{0, 1, 2}));
    // Removing b takes value 1 out of the list and leaves 0 and 2; the remaining children are not
    // renumbered.
    ASSERT_EQ(series->remove_image_widget(b), 0);
    EXPECT_EQ(b->get_parent(), nullptr);
    EXPECT_EQ(series->get_child_count(), 2);
    ASSERT_EQ(series->add_image_widget(d), 0);
    // The new value is the child count before adding, here 2, which c already has. Values are
    // therefore not unique once a child has been removed.
    EXPECT_EQ(d->get_val(), 2);
    widget_image_ref found;
    ASSERT_EQ(series->get_image_widget_by_val(found, 2), 0);
    EXPECT_EQ(found.get(), c.get());
    // Removal goes by value too: d's value removes c, the first with it.
    ASSERT_EQ(series->remove_image_widget(d), 0);
    EXPECT_EQ(c->get_parent(), nullptr);
    EXPECT_EQ(d->get_parent(), series.get());

    // Each row names a call, its result and the line it must log. Removing from an empty list logs
    // but returns 0, while looking up in one returns -1.
    struct row {
        const char* what;
        int result;
        const char* line;
    } rows[] = {
        {"add null", -1, "widget_base_class::add_widget: widget not initialized"},
        {"remove null", -1, "widget_base_class::remove_widget: widget not initialized"},
        {"remove missing", -1, "widget_base_class::remove_widget: widget not found on list"},
        {"remove from empty", 0, "widget_base_class::remove_widget: widget_list empty"},
        {"find -1", -1, "widget_base_class::get_widget_by_valval (passed parameter) is not valid"},
        {"find in empty", -1, "widget_base_class::get_widget_by_val: widget_list empty"},
    };
    for (const row& r : rows) {
        // A new capture for each row, so that one row's line cannot satisfy another.
        rq_log_capture cap;
        widget_image_ref stray = new_cell();
        // The series now holds a with 0 and d with 2. Removal goes by value, so 40 makes sure that
        // nothing matches.
        stray->set_val(40);
        widget_series_ref empty = new_series();
        widget_base_ref out;
        const std::string what = r.what;
        // The last branch takes every name not listed above it, so a new row needs a branch of its
        // own or it runs as "find in empty".
        int result = what == "add null"            ? series->add_widget(nullptr)
                     : what == "remove null"       ? series->remove_widget(nullptr)
                     : what == "remove missing"    ? series->remove_widget(stray)
                     : what == "remove from empty" ? empty->remove_widget(stray)
                     : what == "find -1"           ? series->get_widget_by_val(out, -1)
                                                   : empty->get_widget_by_val(out, 0);
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_TRUE(cap.contains(r.line)) << r.what << "\n" << cap.text();
    }
}

TEST(widget_base, a_destroyed_parent_leaves_its_children_without_one) {
    widget_list held;
    // Declared outside the block so that it outlives the screen it is added to.
    widget_study_ref study = new_study();
    {
        widget_screen_ref screen(new widget_screen_class(1, 3, nullptr));
        widget_topnode_ref top(new widget_topnode_class(1));
        ASSERT_EQ(top->add_screen_widget(screen), 0);
        // Screen 1 with format 3: 1 * 200 + 3 = 203, one number for both parts.
        EXPECT_EQ(screen->get_val(), 203);
        ASSERT_EQ(screen->add_study_widget(study, 4), 0);
        // A value given by the caller is kept; the child count would have given 0.
        EXPECT_EQ(study->get_val(), 4);
        widget_screen_ref out;
        ASSERT_EQ(get_widget_screen_parent(study, out), 0);
        EXPECT_EQ(out.get(), screen.get());
        ASSERT_EQ(top->get_screen_widget_by_val(out, 1, 3), 0);
        // The screen leaves the top node here, but screen and out still hold it until the block
        // closes. Only then does it go and clear the study's parent.
        top->remove_screen_widget(screen);
    }
    rq_log_capture cap;
    widget_screen_ref out;
    EXPECT_EQ(get_widget_screen_parent(study, out), -1);
    EXPECT_TRUE(cap.contains("get_widget_screen_parent: parent was NULL"));
    widget_study_ref grand;
    // A cell on its own has no series parent, so the climb to the study ends at its first step.
    EXPECT_EQ(get_widget_study_grandparent(new_cell(), grand), -1);
    EXPECT_TRUE(cap.contains("get_widget_study_grandparent: could not get series parent"));
}

// Three screens, each with format 5: a study widget at 1 holding series
// widgets 0 and 1 with one cell each.
class gather_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The display station is shared by the whole program, so its screens are kept here and put
        // back in TearDown.
        for (int32_t i = 0; i < get_display_station().screen_count(); ++i) {
            screen_rectangle r;
            get_display_station().get_screen(i, r);
            saved.push_back(r);
        }
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}}),
                  0);
        top = new widget_topnode_class(3);
        for (int32_t s = 0; s < 3; ++s) {
            widget_screen_ref screen(new widget_screen_class(s, 5, nullptr));
            top->add_screen_widget(screen);
            widget_study_ref study = new_study();
            screen->add_study_widget(study, 1);
            study->set_associated_study(study_tree_ref());
            for (int k = 0; k < 2; ++k) {
                widget_series_ref series = new_series();
                // Added without a value, so the two series widgets get 0 and 1 from the child
                // count.
                study->add_series_widget(series);
                widget_image_ref cell = new_cell();
                series->add_image_widget(cell);
                cells[s][k] = cell;
                series_widgets[s][k] = series;
            }
        }
    }
    void TearDown() override {
        if (!saved.empty()) get_display_station().set_screens(saved);
    }

    std::vector<screen_rectangle> saved;
    widget_topnode_ref top;
    widget_image_ref cells[3][2];
    widget_series_ref series_widgets[3][2];
};

// With linked set, the walk starts at screen base and covers one, two or three screens for modes
// 0, 1 and 2, stopping at the last screen: base 2 with mode 1 gives screen 2 alone. Base 3 finds
// nothing but still returns 0, while base 4 and mode 3 are refused. Without linked, the cell's own
// series widget is returned whatever the base.
TEST_F(gather_test, linked_series_over_the_screens_of_the_study_view) {
    struct row {
        int32_t base, mode, linked;
        int result;
        std::vector<int> screens;
    } rows[] = {
        {0, 2, 1, 0, {0, 1, 2}}, {0, 1, 1, 0, {0, 1}}, {2, 1, 1, 0, {2}}, {1, 0, 1, 0, {1}},
        {3, 0, 1, 0, {}},        {3, 0, 0, 0, {0}},    {4, 0, 1, -1, {}}, {0, 3, 1, -1, {}},
    };
    for (const row& r : rows) {
        widget_list out;
        EXPECT_EQ(gather_widget_series(cells[0][1], r.base, 5, r.mode, r.linked, out), r.result)
            << r.base << " " << r.mode;
        std::vector<widget_base_class*> expected;
        // Index 1 because the cell asked is cells[0][1]: the walk picks the series widget with the
        // same value on each screen. The order of the screens is compared too.
        for (int s : r.screens) expected.push_back(series_widgets[s][1].get());
        std::vector<widget_base_class*> got;
        for (const widget_base_ref& w : out) got.push_back(w.get());
        EXPECT_EQ(got, expected) << r.base << " " << r.mode << " " << r.linked;
    }
    // A screen without the format ends the walk quietly with what was found.
    widget_screen_ref same_place(new widget_screen_class(1, 5, nullptr));
    // This widget never joins the top node, so its value is set by hand to that of screen 1 with
    // format 5. Removal by value then takes out the real screen 1.
    same_place->set_val(1 * SCREEN_WIDGET_VALUE_STRIDE + 5);
    ASSERT_EQ(top->remove_screen_widget(same_place), 0);
    widget_list out;
    // Mode 2 would cover screens 0 to 2. The walk ends at the gap and does not go on to screen 2,
    // which still has the format.
    EXPECT_EQ(cells[0][0]->gather_widget_series(0, 5, 2, 1, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().get(), series_widgets[0][0].get());
    // A cell without a series widget.
    rq_log_capture cap;
    EXPECT_EQ(gather_widget_series(new_cell(), 0, 5, 0, 0, out), -1);
    EXPECT_TRUE(cap.contains("gather_widget_series: could not get series widget parent"));
}

}  // namespace
