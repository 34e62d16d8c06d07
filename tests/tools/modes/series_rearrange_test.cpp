// The series rearrangement and series link tools over the four screens of
// real widgets, started by their toolbar buttons: a series dragged over and
// dropped onto a cell of its study goes before, swaps or goes to the end
// by the third of the target series the point lies in; drops from another
// study or with bad texts change nothing; the link window's boxes, its
// stored state and its place at the pointer.
#include <string>

#include "display/views/view_controllers.h"
#include "shell/seam/nt_dialog.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/series_link_dialog_nt.h"
#include "tools/dialogs/series_rearrange_dialog_nt.h"
#include "tools/modes/controller_mode_map.h"

namespace modes_test {
namespace {

// An image cell is a quarter of a study cell's width: 320 / 2 / 2 / 2.
constexpr int32_t k_cell_width = 40;

class SeriesRearrangeTest : public modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(make_series_rearrange_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        ASSERT_EQ(make_series_link_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        heard_.reset(new seam_test::recorder("rearranged", &heard_log_,
                                             {series_rearrange_start_message, series_rearrange_end_message,
                                              series_link_changed_message}));
        ASSERT_TRUE(heard_->make());
        ASSERT_EQ(heard_->register_with_router(), 0);
        heard_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string text = std::to_string(m);
            for (int i = 0; i < count; ++i) text += " " + std::to_string(words[i]);
            heard_words_.push_back(text);
        };
    }
    void TearDown() override {
        heard_.reset();
        modes_test::TearDown();
    }
    void over(const widget_image_ref& target, int32_t x, const char* text) {
        shell_word w[4] = {x, 5, target->get_uid(), reinterpret_cast<shell_word>(text)};
        get_message_router()->send_message(image_drag_over_message, w, 4);
    }
    void drop(const widget_image_ref& target, int32_t x, const char* text) {
        shell_word w[4] = {x, 5, target->get_uid(), reinterpret_cast<shell_word>(text)};
        get_message_router()->send_message(image_drop_message, w, 4);
    }
    // Each cell's frame edges, left right top bottom.
    static std::string frames(const widget_series_ref& series) {
        std::string out;
        for (const widget_base_ref& w : series->get_children()) {
            const display_2d_image_class& p = static_cast<widget_image_class*>(w.get())->canvas_of()->painter();
            out += std::to_string(p.frame_left) + std::to_string(p.frame_right) + std::to_string(p.frame_top) +
                   std::to_string(p.frame_bottom) + " ";
        }
        return out;
    }
    // Study A's series in its view's order, by series ref.
    std::string order() {
        std::string out;
        for (const view_controller_ref& v : views_[0]->get_children())
            out += (out.empty() ? "" : " ") +
                   std::to_string(static_cast<series_tree_class*>(v->get_model().get())->get_series_ref());
        return out;
    }

    std::unique_ptr<seam_test::recorder> heard_;
    std::vector<std::string> heard_log_, heard_words_;
};

TEST(SeriesDropText, three_decimal_fields_in_range_within_64_bytes) {
    const int32_t limits[3] = {4, 2, 3};
    const std::string long_text = "0,1,2" + std::string(70, ' ');
    const struct {
        const char* text;
        bool taken;
    } rows[] = {
        {"0,1,2", true},    {"3,0,0", true},     {"4,0,0", false},     {"0,2,0", false},   {"0,0,3", false},
        {"-1,0,0", false},  {"0,0", false},      {"0,0,1,2", false},   {"a,0,1", false},   {"0,,1", false},
        {"", false},        {"0,0,1 ", false},   {"0000000001,0,0", false},
        {long_text.c_str(), false},
    };
    for (const auto& row : rows) {
        int32_t fields[3] = {-1, -1, -1};
        EXPECT_EQ(parse_series_drop_text(row.text, limits, fields), row.taken) << row.text;
        if (row.taken) EXPECT_TRUE(fields[0] >= 0 && fields[1] >= 0 && fields[2] >= 0) << row.text;
    }
    int32_t fields[3];
    EXPECT_FALSE(parse_series_drop_text(nullptr, limits, fields));
}

TEST_P(SeriesRearrangeTest, a_drop_goes_before_swaps_or_to_the_end_by_the_third_of_the_target_series) {
    ASSERT_EQ(start_mode_for_button(0, 2095, 1), 1);
    ASSERT_EQ(c_->get_current_mode(), SERIES_REARRANGE_MODE);
    EXPECT_EQ(event_words_, std::vector<std::string>({"1221 0"}));
    const std::string original = order();
    ASSERT_EQ(original, "410 411");
    // Series 410 (series cell 0 on screen 0) dragged onto series cell 1:
    // the image cell of the point and x within it, the order after.
    const struct {
        int32_t cell;
        int32_t x;
        int32_t side;
        const char* after;
    } rows[] = {
        {0, 2, -1, "410 411"},
        {0, k_cell_width - 2, 0, "411 410"},
        {1, 2, 0, "411 410"},
        {1, k_cell_width - 2, 1, "411 410"},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(views_[0]->reset_series_order(), 0);
        engine_->calls.clear();
        heard_words_.clear();
        over(cell(0, 0, 1, row.cell), row.x, "0,0,0");
        drop(cell(0, 0, 1, row.cell), row.x, "0,0,0");
        EXPECT_EQ(order(), row.after) << row.cell << " " << row.x;
        EXPECT_EQ(engine_->calls, std::vector<std::string>({"redisplay_widget_study 0 0"})) << row.cell;
        EXPECT_EQ(heard_words_, std::vector<std::string>({"1193 0 0", "1222 0 0"})) << row.cell;
    }
    // A drop no drag-over prepared keeps the order but shows the study
    // again and ends the rearrangement.
    ASSERT_EQ(views_[0]->reset_series_order(), 0);
    ASSERT_EQ(c_->set_current_mode(1), 0);
    ASSERT_EQ(start_mode_for_button(0, 2095, 1), 1);
    engine_->calls.clear();
    heard_words_.clear();
    drop(cell(0, 0, 1, 0), 2, "0,0,0");
    EXPECT_EQ(order(), original);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"redisplay_widget_study 0 0"}));
    EXPECT_EQ(heard_words_, std::vector<std::string>({"1193 0 0", "1222 0 0"}));
}

TEST_P(SeriesRearrangeTest, drops_from_another_study_or_with_bad_texts_change_nothing) {
    ASSERT_EQ(start_mode_for_button(0, 2095, 1), 1);
    const char* texts[] = {"2,0,0", "0,0", "9,0,0", "0,0,7", "x"};
    for (const char* text : texts) {
        engine_->calls.clear();
        heard_words_.clear();
        over(cell(0, 0, 1, 0), k_cell_width - 2, text);
        drop(cell(0, 0, 1, 0), k_cell_width - 2, text);
        EXPECT_EQ(order(), "410 411") << text;
        EXPECT_TRUE(engine_->calls.empty()) << text;
        EXPECT_TRUE(heard_words_.empty()) << text;
        // The mark the drag-over drew is gone though nothing was shown again.
        EXPECT_EQ(frames(series_widget(0, 0, 1)), "0000 0000 0000 0000 ") << text;
    }
    // The drag-over marks the series cell it is over (the whole box in its
    // middle third); the drop takes the mark.
    over(cell(0, 0, 1, 0), k_cell_width - 2, "0,0,0");
    EXPECT_EQ(frames(series_widget(0, 0, 1)), "1010 0110 1001 0101 ");
    drop(cell(0, 0, 1, 0), k_cell_width - 2, "0,0,0");
    EXPECT_EQ(order(), "411 410");
    EXPECT_EQ(frames(series_widget(0, 0, 1)), "0000 0000 0000 0000 ");
    // Stopping the mode resumes the image tracking.
    event_words_.clear();
    ASSERT_EQ(c_->set_current_mode(1), 0);
    EXPECT_EQ(event_words_, std::vector<std::string>({"1220 0"}));
}

TEST(SeriesLinkValues, boxes_window_data_and_the_place_at_the_pointer) {
    EXPECT_EQ(series_link_value(false, false, false), 1);
    EXPECT_EQ(series_link_value(true, false, false), 3);
    EXPECT_EQ(series_link_value(false, true, true), 13);
    EXPECT_EQ(series_link_value(true, true, true), 15);
    const struct {
        const char* data;
        int32_t value;
    } data[] = {{"", 0}, {"0", 0}, {"11", 11}, {"15", 15}, {"16", 0}, {"-1", 0}, {"3a", 0}, {"015", 0}, {" 3", 0}};
    for (const auto& d : data) EXPECT_EQ(series_link_value_of_data(d.data), d.value) << d.data;
    // Pointer, window size, monitor; the place and size given.
    const struct {
        int32_t px, py, w, h, mw, mh;
        int32_t x, y, width, height;
    } places[] = {
        {300, 100, 100, 60, 640, 512, 250, 100, 100, 60},
        {10, 100, 100, 60, 640, 512, 0, 100, 100, 60},
        {630, 500, 100, 60, 640, 512, 540, 452, 100, 60},
        // Taller than the monitor: the monitor's height, at y 0.
        {300, 100, 100, 600, 640, 512, 250, 0, 100, 512},
    };
    for (const auto& p : places) {
        int32_t x = -1, y = -1, w = -1, h = -1;
        series_link_place(p.px, p.py, p.w, p.h, p.mw, p.mh, x, y, w, h);
        EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({p.x, p.y, p.width, p.height})) << p.px;
    }
}

TEST_P(SeriesRearrangeTest, the_link_tool_toggles_over_the_study_screens_and_keeps_its_state) {
    rq_log_capture cap;
    // Window data stored for the window comes back as its boxes and state.
    window_position_record stored;
    stored.window_name = "DISPLAY_SERIES_LINK";
    stored.width = 80;
    stored.height = 60;
    stored.window_data = "13";
    get_window_positions().store(stored);
    ASSERT_EQ(start_mode_for_button(0, 2157, 1), 1);
    ASSERT_EQ(c_->get_current_mode(), SERIES_LINK_MODE);
    int32_t value = 0;
    ASSERT_EQ(c_->get_state_value(SERIES_LINK_STATE, &value), 0);
    EXPECT_EQ(value, 13);
    // Study mode 1, series mode 1: a click on screen 3 toggles screens 2 and
    // 3; the mark goes on screen 2's series, the navigation is told {uid, 0}.
    ASSERT_EQ(c_->set_series_mode(3, 1), 0);
    heard_words_.clear();
    const widget_image_ref clicked = cell(3, 0, 0, 0);
    send(image_left_down_message, 5, 5, clicked);
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_EQ(series_widget(2, 0, 0)->get_link_selection() + series_widget(3, 0, 0)->get_link_selection(), 2);
    EXPECT_EQ(series_widget(0, 0, 0)->get_link_selection(), 0);
    EXPECT_EQ(cell(2, 0, 0, 0)->canvas_of()->canvas_is_marker_shown(1), 1);
    EXPECT_EQ(cell(3, 0, 0, 0)->canvas_of()->canvas_is_marker_shown(1), 0);
    EXPECT_EQ(heard_words_, std::vector<std::string>({"1215 " + std::to_string(clicked->get_uid()) + " 0"}));
    // A replay toggles off without a redraw and takes the mark away.
    ASSERT_EQ(series_link_dialog_class::shared_step(clicked->get_uid(), 0), 0);
    EXPECT_EQ(series_widget(2, 0, 0)->get_link_selection() + series_widget(3, 0, 0)->get_link_selection(), 0);
    EXPECT_EQ(cell(2, 0, 0, 0)->canvas_of()->canvas_is_marker_shown(1), 0);
    // Unticking Navigation keeps linking on: the value stays odd.
    ASSERT_EQ(c_->set_state_value(SERIES_LINK_STATE, 3), 0);
    ASSERT_EQ(c_->set_current_mode(1), 0);
    window_position_record kept;
    ASSERT_EQ(get_window_positions().find("DISPLAY_SERIES_LINK", 0, 0, kept), 0);
    EXPECT_STREQ(kept.window_data.c_str(), "3");
    // Through the database, as the program keeps it between runs, to the
    // next start.
    ASSERT_EQ(get_window_positions().write_to_database(&db_, 1, "linker"), 0);
    get_window_positions().clear();
    ASSERT_EQ(get_window_positions().read_from_database(&db_, 1, "linker"), 0);
    ASSERT_EQ(c_->set_state_value(SERIES_LINK_STATE, 0), 0);
    ASSERT_EQ(start_mode_for_button(0, 2157, 1), 1);
    ASSERT_EQ(c_->get_state_value(SERIES_LINK_STATE, &value), 0);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(c_->set_current_mode(1), 0);
    EXPECT_FALSE(rq_logged(cap, 'E', "series_link"));
    get_window_positions().clear();
}

INSTANTIATE_TEST_SUITE_P(Databases, SeriesRearrangeTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
