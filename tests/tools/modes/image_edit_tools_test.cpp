// The hide, delete and rearrange tools over the four screens of real
// widgets, started as their toolbar buttons start them.
#include "display/views/hanging_protocols.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/image_edit_tools.h"

namespace modes_test {
namespace {

// Drives the hide, delete, recombine, rearrange and reverse tools and checks what each leaves in
// the study tree, in the engine's call list and in the messages sent. Tools that work on clicks
// are started through their toolbar feature and then get button events on a cell; recombining and
// reversing do their work inside start_mode itself. The global scope decides what one click
// covers, so tests set it just before the click it applies to. Message boxes are answered by a
// handler that has to be installed before the click that opens them.
class ImageEditToolsTest : public modes_test {
protected:
    // A failed assertion here leaves only this helper, so the calling test carries on with its
    // next line. Both the button's result and the resulting mode are checked, since later clicks
    // go to whichever mode is current.
    void start(int32_t feature, int32_t mode) {
        ASSERT_EQ(start_mode_for_button(0, feature, 1), 1);
        ASSERT_EQ(c_->get_current_mode(), mode);
    }
    // Sends the down and up events at the same point, so the pair is a click and not a drag. Only
    // x can be chosen, because the rearrange tool reads the drop side from it.
    void left_click(const widget_image_ref& cell, int32_t x = 5) {
        send(image_left_down_message, x, 5, cell);
        send(image_left_up_message, x, 5, cell);
    }
    // Finds the image's index among its series' current children by identity. The image needs a
    // parent series; -1 means the parent no longer lists it.
    static int32_t position(const image_tree_ref& image) {
        series_tree_class* series = static_cast<series_tree_class*>(image->parent());
        for (int32_t i = 0; i < series->get_number_of_children(); ++i)
            if (series->child_at(i) == image.get()) return i;
        return -1;
    }
    // The message boxes' texts, each answered with the first button or not.
    std::vector<std::string> answer_boxes(bool yes) {
        boxes_.clear();
        // The handler runs later, when a box opens, so the texts arrive in boxes_ only after this
        // method has returned. It captures this, and therefore works on the fixture's own list.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [this, yes](port::win::HWND dlg) {
            char text[300] = "";
            port::win::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            boxes_.push_back(text);
            port::test::click(dlg, yes ? port::win::IDOK : port::win::IDCANCEL);
        });
        return boxes_;
    }
    std::vector<std::string> boxes_;
};

// Hides with one tool at three scopes in turn, on the same study, so each step starts from what
// the one before left hidden.
TEST_P(ImageEditToolsTest, hiding_by_scope_tells_the_study_change_and_a_shown_series_count_change) {
    std::vector<std::string> heard;
    // Listens for the message that should go out only when the number of shown series changes.
    seam_test::recorder refs("refs", &heard, {study_ref_changed_message});
    ASSERT_TRUE(refs.make());
    ASSERT_EQ(refs.register_with_router(), 0);
    start(2167, HIDE_IMAGE_MODE);
    series_tree_ref s410, s411;
    ASSERT_EQ(a_->get_series_by_position(s410, 0), 0);
    ASSERT_EQ(a_->get_series_by_position(s411, 1), 0);
    // Image scope: the clicked image alone leaves the shown list; the study
    // still shows two series.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
    // Taken before the click, so the later check follows this image whatever the cell shows
    // afterwards.
    const image_tree_ref image = image_of(cell(0, 0, 0, 1));
    // Drops calls made while the tool was starting, so the list compared below holds only the
    // click's own.
    engine_->calls.clear();
    left_click(cell(0, 0, 0, 1));
    EXPECT_EQ(image->is_hidden(), 1);
    EXPECT_EQ(s410->get_number_of_children(), 5);
    // A hidden image leaves the children and is counted apart: six images become five children and
    // one hidden.
    EXPECT_EQ(s410->get_number_of_hidden_images(), 1);
    EXPECT_EQ(event_words_, std::vector<std::string>({"1198 41 46"}));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"setup_and_redisplay_current_patient"}));
    // Series scope: the whole second series goes, the count changes.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    event_words_.clear();
    left_click(cell(0, 0, 1, 0));
    EXPECT_EQ(s411->get_number_of_children(), 0);
    // The series object stays in the study with no children; the count of unhidden series is what
    // falls, from two to one, and that sends the single message heard.
    EXPECT_EQ(a_->get_number_of_unhidden_series(), 1);
    EXPECT_EQ(event_words_, std::vector<std::string>({"1198 41 46"}));
    EXPECT_EQ(heard.size(), 1u);
    // Study scope: a line, nothing else.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_STUDY), 0);
    event_words_.clear();
    rq_log_capture cap;
    left_click(cell(0, 0, 0, 0));
    EXPECT_TRUE(rq_logged(cap, 'E', "hide_image_dialog_class::image_left_up: study scope not supported "));
    EXPECT_TRUE(event_words_.empty());
    EXPECT_EQ(s410->get_number_of_children(), 5);
    refs.unregister_from_router();
}

TEST_P(ImageEditToolsTest, deleting_refuses_in_order_and_asks_the_question_of_the_scope_and_description) {
    // The study scope is refused first, whatever the counts: 1 series and 1 image still give the
    // study text. At series scope only the series count matters, so 2 series with 1 image is
    // allowed, while at image scope 1 series with 2 images is allowed.
    const struct {
        int32_t scope, series, images;
        const char* refusal;
    } rows[] = {
        {GLOBAL_SCOPE_SERIES, 1, 5, "Deletion not allowed: there is only one series left in this study."},
        {GLOBAL_SCOPE_IMAGE, 1, 1, "Deletion not allowed: there is only one image left in this study."},
        {GLOBAL_SCOPE_STUDY, 2, 5, "Deletion not allowed: cannot delete entire study (study scope)."},
        {GLOBAL_SCOPE_STUDY, 1, 1, "Deletion not allowed: cannot delete entire study (study scope)."},
        {GLOBAL_SCOPE_IMAGE, 1, 2, nullptr},
        {GLOBAL_SCOPE_SERIES, 2, 1, nullptr},
    };
    for (const auto& row : rows) {
        const char* got = delete_image_dialog_class::refusal(row.scope, row.series, row.images);
        // A null refusal means the deletion may go on; it is compared as empty text.
        EXPECT_STREQ(got ? got : "", row.refusal ? row.refusal : "") << row.scope << " " << row.series;
    }
    EXPECT_TRUE(delete_image_dialog_class::reformatted("Sagittal Reformatted"));
    EXPECT_TRUE(delete_image_dialog_class::reformatted("MPR Reformatted"));
    EXPECT_FALSE(delete_image_dialog_class::reformatted("Sagittal"));

    // Starting the tool puts the scope to image.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    start(2168, DELETE_IMAGE_MODE);
    int32_t scope = -1;
    ASSERT_EQ(c_->get_global_scope(&scope), 0);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);
    series_tree_ref s420, s421;
    ASSERT_EQ(b_->get_series_by_position(s420, 0), 0);
    ASSERT_EQ(b_->get_series_by_position(s421, 1), 0);
    // Makes this series count as reformatted, so its question at series scope comes without the
    // warning that the other series gets.
    s420->set_attribute(qdz_well_known::series.series_description, "Sagittal Reformatted");
    while (s421->get_number_of_children() > 1) s421->remove_child(s421->child_at(1));
    // Answered No: the questions, nothing deleted.
    answer_boxes(false);
    left_click(cell(2, 0, 0, 0));
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    left_click(cell(2, 0, 0, 0));
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
    // The series is down to one image, so deleting it at image scope would take the whole series,
    // and the series question is asked instead of the image one.
    left_click(cell(2, 0, 1, 0));
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_STUDY), 0);
    left_click(cell(2, 0, 1, 0));
    EXPECT_EQ(boxes_, std::vector<std::string>(
                          {"Are you sure you want to delete this image?", "Are you sure you want to delete this series?",
                           "This is not a reformatted series. Are you sure you want to delete this series?",
                           "Deletion not allowed: cannot delete entire study (study scope).  To permanently delete "
                           "study see your system administrator."}));
    EXPECT_EQ(s420->get_number_of_children(), 6);
    EXPECT_EQ(s421->get_number_of_children(), 1);
}

TEST_P(ImageEditToolsTest, recombining_a_study_without_multiframes_makes_one_series_at_its_head) {
    const int32_t before = a_->get_number_of_children();
    // The tool is started directly and not by a button, so the screen it works on has to be set
    // first.
    dialogs_->deletion.screen_number = 0;
    engine_->calls.clear();
    EXPECT_EQ(dialogs_->deletion.start_mode(RECOMBINE_SERIES_MODE), 1);
    // The source series stay in the study; the combined one is added in front of them.
    ASSERT_EQ(a_->get_number_of_children(), before + 1);
    series_tree_ref head;
    ASSERT_EQ(a_->get_series_by_position(head, 0), 0);
    EXPECT_STREQ(head->get_series_description(), "Recombined Series (A+B)");
    EXPECT_EQ(head->get_number_of_children(), 9);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"setup_and_redisplay_current_patient"}));
}

TEST_P(ImageEditToolsTest, rearranging_by_the_third_of_the_target_cell) {
    start(2189, REARRANGE_IMAGES_SELECT_MODE);
    image_rearrange_dialog_class& tool = dialogs_->rearrange;
    // x by the thirds of the cell's width (the first x of the middle and
    // of the right third read off the cell); the right edge counts right.
    int32_t middle = -1, right = -1;
    // Scans from the left and keeps the first x reported as side 0 and the first as side 1,
    // stopping there. The test thus needs no fixed cell width.
    for (int32_t x = 0; x < 400 && right < 0; ++x) {
        int32_t side = -2;
        ASSERT_EQ(cell(0, 0, 0, 2)->get_insert_position(x, 5, side, 0), 0);
        if (side == 0 && middle < 0) middle = x;
        if (side == 1) right = x;
    }
    ASSERT_GT(middle, 2);
    ASSERT_GT(right, middle + 1);
    // The widths leave remainders 0, 1 and 2 when divided by three, so rounding of the thirds is
    // covered at the edge.
    for (int32_t w : {9, 40, 161}) EXPECT_EQ(image_rearrange_dialog_class::drop_kind_of_side(widget_insert_side(w, w)), DROP_AFTER);
    // Each boundary is tried on both sides: the last x before it and the first x on it.
    const struct {
        int32_t x, kind;
    } rows[] = {{0, DROP_BEFORE}, {middle - 1, DROP_BEFORE}, {middle, DROP_SWAP}, {right - 1, DROP_SWAP},
                {right, DROP_AFTER}, {right + middle, DROP_AFTER}};
    // Each row starts from the order the previous drop left, so the checks compare picked and
    // target with each other and not with fixed indexes.
    for (const auto& row : rows) {
        const image_tree_ref picked = image_of(cell(0, 0, 0, 0)), target = image_of(cell(0, 0, 0, 2));
        const int32_t at = position(target);
        left_click(cell(0, 0, 0, 0));
        ASSERT_EQ(c_->get_current_mode(), IMAGE_MOVE_MODE);
        EXPECT_EQ(tool.picked(), picked);
        // The move event sets the drop kind that is checked before the second click carries it
        // out.
        send(image_mouse_move_message, row.x, 5, cell(0, 0, 0, 2));
        EXPECT_EQ(tool.drop_kind(), row.kind) << row.x;
        left_click(cell(0, 0, 0, 2), row.x);
        EXPECT_EQ(c_->get_current_mode(), REARRANGE_IMAGES_SELECT_MODE) << row.x;
        if (row.kind == DROP_SWAP) EXPECT_EQ(position(picked), at) << row.x;
        // With picked at 0 and target at 2, a drop before gives 1 and 2, and a drop after gives 2
        // and 1, because taking the image out shifts the target down.
        if (row.kind == DROP_BEFORE) EXPECT_EQ(position(picked) + 1, position(target)) << row.x;
        if (row.kind == DROP_AFTER) EXPECT_EQ(position(picked), position(target) + 1) << row.x;
    }
    // The picked image's own middle third: nothing moves.
    const image_tree_ref own = image_of(cell(0, 0, 0, 1));
    const int32_t own_at = position(own);
    left_click(cell(0, 0, 0, 1));
    send(image_mouse_move_message, 20, 5, cell(0, 0, 0, 1));
    left_click(cell(0, 0, 0, 1), 20);
    EXPECT_EQ(position(own), own_at);
    // Another series: no drop, the click ends the move.
    series_tree_ref s410;
    ASSERT_EQ(a_->get_series_by_position(s410, 0), 0);
    std::vector<image_tree_class*> order;
    // Records the whole order, so a change anywhere in the series would show, not just one to the
    // picked image.
    for (int32_t i = 0; i < s410->get_number_of_children(); ++i)
        order.push_back(static_cast<image_tree_class*>(s410->child_at(i)));
    left_click(cell(0, 0, 0, 0));
    send(image_mouse_move_message, 20, 5, cell(0, 0, 1, 0));
    EXPECT_EQ(tool.drop_kind(), DROP_NONE);
    left_click(cell(0, 0, 1, 0), 20);
    EXPECT_EQ(c_->get_current_mode(), REARRANGE_IMAGES_SELECT_MODE);
    for (int32_t i = 0; i < s410->get_number_of_children(); ++i) EXPECT_EQ(s410->child_at(i), order[i]) << i;
    // A right click in 51 lets the image go, one in 50 leaves the tool.
    left_click(cell(0, 0, 0, 0));
    send(image_right_up_message, 5, 5, cell(0, 0, 0, 0));
    EXPECT_EQ(c_->get_current_mode(), REARRANGE_IMAGES_SELECT_MODE);
    EXPECT_FALSE(tool.picked());
    send(image_right_up_message, 5, 5, cell(0, 0, 0, 0));
    EXPECT_EQ(c_->get_current_mode(), 1);
}

TEST_P(ImageEditToolsTest, reversing_the_image_order_twice_restores_the_stored_order) {
    // Joins the protocol names of screen 0's series views in child order, passing over children of
    // other kinds; a view without a protocol gives "none".
    auto names = [this] {
        std::string out;
        for (const view_controller_ref& child : views_[0]->get_children())
            if (auto* view = dynamic_cast<series_view_controller_class*>(child.get()))
                out += std::string(out.empty() ? "" : " ") +
                       (view->get_image_hanging_protocol() ? view->get_image_hanging_protocol()->get_name().c_str()
                                                            : "none");
        return out;
    };
    dialogs_->rearrange.screen_number = 0;
    EXPECT_EQ(dialogs_->rearrange.start_mode(REVERSE_IMAGE_ORDER_MODE), 1);
    EXPECT_EQ(names(), "inverse_image_hanging_protocol_base_class inverse_image_hanging_protocol_base_class");
    EXPECT_EQ(dialogs_->rearrange.start_mode(REVERSE_IMAGE_ORDER_MODE), 1);
    EXPECT_EQ(names(), "image_hanging_protocol_base_class image_hanging_protocol_base_class");
    // Reversing acts once inside start_mode and leaves the station in mode 1.
    EXPECT_EQ(c_->get_current_mode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ImageEditToolsTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
