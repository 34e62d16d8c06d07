// The series and image click tools over the four screens of real widgets,
// started as their toolbar buttons start them: tab stops, the study pin,
// linking series by slice position across a screen pair, splitting a
// multiphasic series; and the demographics notice's once-per-study rule.
#include "display/canvas/image_canvas.h"
#include "study/shared_info.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/ordering_dialog.h"
#include "tools/modes/series_tools.h"

namespace modes_test {
namespace {

using controller_test::k_format;

class SeriesToolsTest : public modes_test {
protected:
    // The image gets an axial plane at height z.
    static void give_plane(const image_tree_ref& image, double z) {
        norva_ref_ptr<shared_info_class> info(new shared_info_class(1000));
        image_plane_texts t;
        t.slice_thickness = t.slice_spacing = t.sop_instance_uid = "1";
        t.image_position = "-128\\-128\\" + std::to_string(z);
        t.image_orientation = "1\\0\\0\\0\\1\\0";
        t.frame_of_reference_uid = "1.2";
        t.rows = t.columns = "256";
        t.pixel_spacing = "0.5\\0.5";
        ASSERT_EQ(info->initialize_image_plane(t), 0);
        image->set_shared_info(info);
    }
    void start(int32_t feature, int32_t mode) {
        ASSERT_EQ(start_mode_for_button(0, feature, 1), 1);
        ASSERT_EQ(c_->get_current_mode(), mode);
    }
    void left_click(const widget_image_ref& cell) {
        send(image_left_down_message, 5, 5, cell);
        send(image_left_up_message, 5, 5, cell);
    }
    int32_t linked(int32_t screen, int32_t series) { return series_widget(screen, 0, series)->is_linked(); }
    int32_t marker(int32_t screen, int32_t series) {
        return cell(screen, 0, series, 0)->canvas_of()->canvas_is_marker_shown(1);
    }
};

TEST_P(SeriesToolsTest, selection_toggles_one_dot_in_image_scope_and_makes_the_series_uniform) {
    start(2165, IMAGE_SELECTION_MODE);
    auto dot = [](const widget_image_ref& c) {
        int32_t on = -1;
        c->get_additive_selection_dot(on);
        return on;
    };
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
    left_click(cell(0, 0, 0, 1));
    EXPECT_EQ(dot(cell(0, 0, 0, 1)), 1);
    EXPECT_EQ(dot(cell(0, 0, 0, 0)) + dot(cell(0, 0, 0, 2)), 0);
    // Series scope: the mixed set takes the clicked dot's new value.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    left_click(cell(0, 0, 0, 0));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dot(cell(0, 0, 0, i)), 1) << i;
    EXPECT_EQ(image_of(cell(0, 0, 0, 3))->get_selected(), 1);
    left_click(cell(0, 0, 0, 2));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dot(cell(0, 0, 0, i)), 0) << i;
    EXPECT_EQ(image_of(cell(0, 0, 0, 0))->get_selected(), 0);
    EXPECT_EQ(dot(cell(0, 0, 1, 0)), 0);
    // The replayed step selects the context's images.
    select_image_wizard_class step(1);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images.push_back(image_of(cell(0, 0, 1, 0)));
    EXPECT_EQ(step.specific_apply(context), 0);
    EXPECT_EQ(image_of(cell(0, 0, 1, 0))->get_selected(), 1);
}

TEST_P(SeriesToolsTest, two_tab_clicks_leave_the_image_unmarked_and_a_right_click_leaves_the_tool) {
    start(2184, TAB_STOP_MODE);
    const image_tree_ref image = image_of(cell(0, 0, 0, 1));
    left_click(cell(0, 0, 0, 1));
    EXPECT_EQ(image->get_tabstop(), 1);
    EXPECT_EQ(image_of(cell(0, 0, 0, 0))->get_tabstop(), 0);
    left_click(cell(0, 0, 0, 1));
    EXPECT_EQ(image->get_tabstop(), 0);
    send(image_right_up_message, 5, 5, cell(0, 0, 0, 1));
    EXPECT_EQ(c_->get_current_mode(), 1);
}

TEST_P(SeriesToolsTest, the_pin_toggles_the_clicked_study_only_in_a_multi_study_format) {
    start(2228, PIN_STUDY_MODE);
    engine_->calls.clear();
    left_click(cell(2, 0, 1, 0));
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"toggle_study_pin 0"}));
    // A format of one study a screen: the box says why, nothing is pinned.
    engine_->multiple_studies = 0;
    engine_->calls.clear();
    std::string told;
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](port::win::HWND dlg) {
        char text[160] = "";
        port::win::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
        told = text;
        port::test::click(dlg, port::win::IDOK);
    });
    left_click(cell(2, 0, 1, 0));
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_EQ(told, "Pinning studies is only possible in a multi-study per screen format");
}

TEST_P(SeriesToolsTest, linking_walks_the_screens_of_the_study_and_needs_a_patient_plane) {
    start(2273, LINK_BY_ATTRIBUTE_MODE);
    std::vector<std::string> links;
    seam_test::recorder heard("links", &links, {series_link_changed_message});
    ASSERT_TRUE(heard.make());
    ASSERT_EQ(heard.register_with_router(), 0);
    // Without a plane: nothing changes, no error line.
    rq_log_capture cap;
    left_click(cell(3, 0, 0, 0));
    EXPECT_EQ(linked(2, 0) + linked(3, 0), 0);
    EXPECT_TRUE(links.empty());
    EXPECT_FALSE(rq_logged(cap, 'E', "link_by_attribute_dialog_class"));
    // Study mode 1, series mode 1: a click on screen 3 toggles the series
    // at the same position on screens 2 and 3, the marker follows.
    series_tree_ref b0;
    ASSERT_EQ(b_->get_series_by_position(b0, 0), 0);
    for (int32_t i = 0; i < b0->get_number_of_children(); ++i)
        give_plane(image_tree_ref(static_cast<image_tree_class*>(b0->child_at(i))), i);
    ASSERT_EQ(c_->set_series_mode(3, 1), 0);
    ASSERT_EQ(c_->get_series_mode_of_screen(3), 1);
    left_click(cell(3, 0, 0, 0));
    EXPECT_EQ(linked(2, 0), 1);
    EXPECT_EQ(linked(3, 0), 1);
    EXPECT_EQ(linked(0, 0) + linked(1, 0) + linked(3, 1), 0);
    EXPECT_EQ(marker(3, 0), 1);
    EXPECT_EQ(links.size(), 1u);
    left_click(cell(3, 0, 0, 0));
    EXPECT_EQ(linked(2, 0) + linked(3, 0), 0);
    EXPECT_EQ(marker(3, 0), 0);
    // Series mode 0: the clicked series alone.
    ASSERT_EQ(c_->set_series_mode(3, 0), 0);
    left_click(cell(3, 0, 0, 0));
    EXPECT_EQ(linked(3, 0), 1);
    EXPECT_EQ(linked(2, 0), 0);
}

TEST_P(SeriesToolsTest, splitting_a_two_run_series_and_a_series_without_planes) {
    start(2274, MULTIPHASIC_SPLITTING_MODE);
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    const int32_t before = a_->get_number_of_children();
    engine_->calls.clear();
    // No plane: no change, no error, the patient shown again.
    rq_log_capture cap;
    EXPECT_EQ(multiphasic_splitting_dialog_class::split_step(series), 0);
    EXPECT_EQ(a_->get_number_of_children(), before);
    EXPECT_FALSE(rq_logged(cap, 'E', "multiphasic_splitting"));
    // Six images up, then back down from the top: two runs.
    const double heights[] = {0, 1, 2, 3, 2, 1};
    for (int32_t i = 0; i < series->get_number_of_children(); ++i)
        give_plane(image_tree_ref(static_cast<image_tree_class*>(series->child_at(i))), heights[i]);
    left_click(cell(0, 0, 0, 0));
    EXPECT_EQ(a_->get_number_of_children(), before + 1);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"setup_and_redisplay_current_patient"}));
}

TEST_P(SeriesToolsTest, the_notice_warns_once_per_study_where_the_study_mode_lets_it) {
    // The station's own notice, made with its mode dialogs.
    demographics_notice_dialog_class& notice = dialogs_->notice;
    ASSERT_NE(notice.m_hWnd, port::win::HWND());
    std::vector<std::string> boxes;
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](port::win::HWND dlg) {
        char text[200] = "";
        port::win::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
        boxes.push_back(text);
        port::test::click(dlg, port::win::IDOK);
    });
    // A (screens 0, 1) unverified, B (screens 2, 3) with a conflict.
    a_->set_attribute(controller_test::wk::study.date_time_verified, -1L);
    ASSERT_EQ(a_->get_status_letter(), "F");
    // Screens in the order the study is shown on them, the boxes expected.
    const struct {
        int32_t study_mode;
        std::vector<int32_t> screens;
        size_t boxes;
    } rows[] = {
        // Study mode 1: an odd screen remembers the study unwarned.
        {STUDY_MODE_TWO_SCREENS, {1, 0}, 0},
        {STUDY_MODE_TWO_SCREENS, {0, 1, 0}, 1},
        // Study mode 0: every screen, once per study.
        {STUDY_MODE_ONE_SCREEN, {1, 0, 1}, 1},
        // Study mode 2: screen 0 alone.
        {STUDY_MODE_ALL_SCREENS, {1, 0}, 0},
        {STUDY_MODE_ALL_SCREENS, {0}, 1},
    };
    for (const auto& row : rows) {
        shell_word cleanup[1] = {0};
        get_message_router()->send_message(cleanup_for_exit_message, cleanup, 1);
        EXPECT_TRUE(notice.warned().empty());
        boxes.clear();
        c_->m_study_mode = row.study_mode;
        for (int32_t screen : row.screens) {
            shell_word words[4] = {screen, k_format, 0, 0};
            get_message_router()->send_message(display_study_for_screen_message, words, 4);
        }
        EXPECT_EQ(boxes.size(), row.boxes) << row.study_mode << " " << row.screens.front();
        if (!boxes.empty())
            EXPECT_EQ(boxes[0],
                      "The demographic information contained within this study could not be verified and may be "
                      "incorrect.");
    }
    // A verified study: no box.
    a_->set_attribute(controller_test::wk::study.date_time_verified, 1L);
    shell_word cleanup_words[1] = {0};
    get_message_router()->send_message(cleanup_for_exit_message, cleanup_words, 1);
    boxes.clear();
    c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
    shell_word words[4] = {0, k_format, 0, 0};
    get_message_router()->send_message(display_study_for_screen_message, words, 4);
    EXPECT_TRUE(boxes.empty());
}

// The image numbers of the series' images in their present order.
std::string numbers(const series_tree_ref& series) {
    std::string out;
    for (int32_t i = 0; i < series->get_number_of_children(); ++i)
        out += std::string(out.empty() ? "" : " ") +
               static_cast<image_tree_class*>(series->child_at(i))->get_string_attribute(
                   controller_test::wk::object.image_number);
    return out;
}

TEST_P(SeriesToolsTest, the_ordering_menu_and_its_sorts) {
    ordering_dialog_class::set_menu_shown(false);
    start(2310, ORDERING_MODE);
    ordering_dialog_class& tool = dialogs_->ordering;
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    // Stored in the order 3 1 2 6 4 5.
    const char* stored[] = {"3", "1", "2", "6", "4", "5"};
    for (int32_t i = 0; i < 6; ++i) {
        auto* image = static_cast<image_tree_class*>(series->child_at(i));
        image->set_attribute(controller_test::wk::object.image_number, stored[i]);
        image->set_attribute(controller_test::wk::object.original_order, static_cast<long>(i));
    }
    // No ordering rows: the defaults; no acquisition time, no plane.
    ASSERT_EQ(run_sql("delete from norva_display_ordering"), 0);
    left_click(cell(0, 0, 0, 0));
    std::string names;
    for (const ordering_attribute& a : tool.menu_list()) names += std::string(names.empty() ? "" : " ") + a.attribute_name;
    EXPECT_EQ(names, "Reverse original_order image_number acquisition_time slice_location");
    EXPECT_EQ(tool.greyed(), std::vector<uint32_t>({204, 205, 206, 207}));

    engine_->calls.clear();
    tool.OnMenuOrdering(203);
    EXPECT_EQ(numbers(series), "6 5 4 3 2 1");
    EXPECT_EQ(series->get_order_type(), 2);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"redisplay_entire_series_for_screen"}));
    tool.OnMenuOrdering(ORDERING_REVERSE);
    tool.OnMenuOrdering(ORDERING_REVERSE);
    EXPECT_EQ(numbers(series), "6 5 4 3 2 1");
    tool.OnMenuOrdering(ORDERING_REVERSE);
    EXPECT_EQ(numbers(series), "1 2 3 4 5 6");
    tool.OnMenuOrdering(ORDERING_ORIGINAL);
    EXPECT_EQ(numbers(series), "3 1 2 6 4 5");
    // The image number's replayed step: up.
    ordering_wizard_class step(1, 0);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->widget_series.push_back(series_widget(0, 0, 0));
    EXPECT_EQ(step.specific_apply(context), 0);
    EXPECT_EQ(numbers(series), "1 2 3 4 5 6");

    // Stored rows replace the defaults; a one-image series shows no menu.
    ASSERT_EQ(run_sql("insert into norva_display_ordering values ('object', 'image_number')"), 0);
    left_click(cell(0, 0, 0, 0));
    EXPECT_EQ(tool.menu_list().size(), 3u);
    series_tree_ref one;
    ASSERT_EQ(b_->get_series_by_position(one, 1), 0);
    while (one->get_number_of_children() > 1) one->remove_child(one->child_at(1));
    EXPECT_EQ(tool.image_left_up(5, 5, cell(2, 0, 1, 0)->get_uid()), -1);
    EXPECT_EQ(tool.menu_list().size(), 3u);
    ordering_dialog_class::set_menu_shown(true);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SeriesToolsTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
