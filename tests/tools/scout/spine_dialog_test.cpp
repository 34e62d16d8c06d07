// The spine labelling dialog of a scout window over the scout scene: the
// spine button shows it centred on the window's screen at "L1" with undo
// off, its buttons label the slices walked from head to foot, each apply
// sends the save notice of the screen's study, a click on the scout labels
// the slice clicked, and its close box releases the spine button.
#include "display/controller/undo_redo_controller.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_text.h"
#include "port/components/components.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "study/study_seams.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/tools/scout/scout_fixture.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/spine_annotation.h"
#include "tools/scout/scout_window_nt.h"
#include "tools/toolbars/multibutton.h"

namespace scout_test {

class SpineDialogTest : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::components::register_components();
        the_display_markup() = new display_markup_class;
        the_spine_annotate_scout() = new spine_annotate_scout_class;
        undo_before_ = study_get_services().undo;
        study_get_services().undo = &undo_;
        ASSERT_EQ(c_->set_mode(SCOUT_OPERATING_MODE), 0);
        window_ = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(window_->spine_dialog);
        dialog_ = window_->spine_dialog.get();
        saves_.reset(new seam_test::recorder("saves", &save_log_, {update_save_state_message}));
        ASSERT_TRUE(saves_->make());
        ASSERT_EQ(saves_->register_with_router(), 0);
        saves_->on_message = [this](uint32_t, shell_word* w, int n) {
            saved_.push_back(n == 2 ? std::to_string(w[0]) + " " + std::to_string(w[1]) : "?");
        };
    }
    void TearDown() override {
        saves_.reset();
        if (window_) window_->close_scout_window();
        study_get_services().undo = undo_before_;
        the_spine_annotate_scout() = spine_annotate_scout_ref();
        the_display_markup() = display_markup_ref();
        ScoutTest::TearDown();
    }
    void press(port::afx::CWnd* to, int32_t id, int32_t state) {
        to->SendMessage(WM_MULTIBUTTON_CLICK, static_cast<port::win::WPARAM>(id), state);
    }
    void scroll_list_to(int32_t index) {
        port::win::SendMessage(dialog_->label_list(), port::win::LB_SETTOPINDEX, index, 0);
    }
    std::vector<std::string> labels(const image_tree_ref& image) {
        std::vector<std::string> out;
        if (!image->get_markup_list()) return out;
        for (int32_t i = 0; i < image->get_markup_list()->get_number_of_captions(); ++i) {
            norva_ref_ptr<base_caption_item_class> item;
            image->get_markup_list()->get_caption(i, item);
            if (item && is_vertebra_label(*item)) {
                norva_string_class text;
                float x = 0, y = 0;
                int32_t pos = 0, justify = 0;
                static_cast<caption_text_class&>(*item).get_text_and_position(text, x, y, pos, justify);
                out.push_back(text.str());
            }
        }
        return out;
    }
    int32_t undo_lit() { return dialog_->button(SPINE_UNDO_BUTTON)->is_enabled(); }
    std::string study_save() { return std::to_string(a_->get_study_ref()) + " 65"; }

    scout_zoom_dialog_class_nt* window_ = nullptr;
    spine_annotate_scout_dialog_class_nt* dialog_ = nullptr;
    undo_redo_controller_class undo_;
    study_undo_service* undo_before_ = nullptr;
    std::unique_ptr<seam_test::recorder> saves_;
    std::vector<std::string> save_log_, saved_;
    rq_all_rights rights_;
};

TEST_P(SpineDialogTest, TheSpineButtonShowsTheDialogCentredAtL1WithTheSlicesHeadToFoot) {
    EXPECT_FALSE(dialog_->IsWindowVisible());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        press(window_, SCOUT_SPINE_BUTTON, 1);
        ASSERT_TRUE(dialog_->IsWindowVisible());
        EXPECT_EQ(c_->get_current_mode(), SPINE_LABEL_MODE);
        // The scout window still hears the router in the labelling's mode.
        EXPECT_TRUE(get_message_router()->is_registered(window_));
        EXPECT_EQ(dialog_->chosen_label(), DEFAULT_VERTEBRA_LABEL_INDEX);
        EXPECT_EQ(current_vertebra_label_index, DEFAULT_VERTEBRA_LABEL_INDEX);
        EXPECT_EQ(undo_lit(), 0);
        EXPECT_EQ(dialog_->get_direction(), 0);
        EXPECT_EQ(dialog_->button(SPINE_DIRECTION_BUTTON)->get_current_state(), 0);
        EXPECT_FALSE(the_spine_annotate_scout()->has_labelled_slices());
        // Head to foot: the slices' z rises with their number.
        const std::vector<image_tree_ref>& walked = the_spine_annotate_scout()->get_axial_slices();
        ASSERT_EQ(walked.size(), 12u);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(walked[i].get(), slice(11 - i).get()) << i;
        screen_rectangle area;
        ASSERT_EQ(get_display_station().get_screen(0, area), 0);
        port::win::RECT r{};
        dialog_->GetWindowRect(&r);
        EXPECT_NEAR((r.left + r.right) / 2, area.left + area.width / 2, 1);
        EXPECT_NEAR((r.top + r.bottom) / 2, area.top + area.height / 2, 1);
        // The six buttons in a row below the label box.
        port::win::RECT box{};
        dialog_->GetDlgItem(SPINE_LABEL_GROUP)->GetWindowRect(&box);
        const int32_t step = get_display_station().config().button_size() + 6;
        int32_t k = 0, first = 0;
        for (int32_t id : {SPINE_APPLY_NEXT_BUTTON, SPINE_APPLY_BUTTON, SPINE_SKIP_BUTTON, SPINE_UNDO_BUTTON,
                           SPINE_ERASE_BUTTON, SPINE_DIRECTION_BUTTON}) {
            port::win::RECT b{};
            ASSERT_NE(dialog_->button(id), nullptr) << id;
            dialog_->button(id)->GetWindowRect(&b);
            if (k == 0) first = b.left;
            EXPECT_EQ(b.left - first, k++ * step) << id;
            EXPECT_EQ(b.top, box.bottom + 5) << id;
            EXPECT_LE(b.right, r.right) << id;
        }
        // Something else chosen and the direction turned before the next showing.
        scroll_list_to(3);
        press(dialog_, SPINE_DIRECTION_BUTTON, 1);
        EXPECT_EQ(dialog_->get_direction(), 1);
        image_tree_ref out;
        ASSERT_EQ(the_spine_annotate_scout()->advance_axial_slice(out, 0), 0);
        press(dialog_, SPINE_APPLY_BUTTON, 0);
        EXPECT_EQ(undo_lit(), 1);
        press(window_, SCOUT_SPINE_BUTTON, 0);
        EXPECT_FALSE(dialog_->IsWindowVisible());
        EXPECT_EQ(dialog_->get_direction(), 0);
        EXPECT_NE(c_->get_current_mode(), SPINE_LABEL_MODE);
    }
    // Over a scout mode that is current but not the base, releasing the
    // button returns to the scout mode, not to the base.
    ASSERT_EQ(c_->set_mode(1), 0);
    ASSERT_EQ(c_->set_current_mode(SCOUT_OPERATING_MODE), 0);
    window_->show_scout(1, 0);
    press(window_, SCOUT_SPINE_BUTTON, 1);
    EXPECT_EQ(c_->get_current_mode(), SPINE_LABEL_MODE);
    press(window_, SCOUT_SPINE_BUTTON, 0);
    EXPECT_EQ(c_->get_current_mode(), SCOUT_OPERATING_MODE);
}

// Skip, apply, apply-and-next, undo and erase on the walk from the head:
// each step's labels of the slices and the undo highlight, each apply
// sending the save notice of the screen's study.
TEST_P(SpineDialogTest, TheButtonsLabelTheWalkedSlicesAndTellTheSave) {
    press(window_, SCOUT_SPINE_BUTTON, 1);
    const struct {
        const char* what;
        int32_t id, state, list_top;
        int slice;                   // whose labels are checked (slice number)
        std::vector<std::string> labels;
        int32_t undo;
        int saves;                   // notices so far
    } steps[] = {
        {"skip to the first", SPINE_SKIP_BUTTON, 0, -1, 11, {}, 0, 0},
        {"apply the list's T12/L1", SPINE_APPLY_BUTTON, 0, 37, 11, {"T12/L1"}, 1, 1},
        {"apply L1 over it", SPINE_APPLY_BUTTON, 0, 38, 11, {"L1"}, 1, 2},
        {"apply L1/2 and go on", SPINE_APPLY_NEXT_BUTTON, 0, 39, 11, {"L1/2"}, 1, 3},
        {"apply L2 on the next", SPINE_APPLY_BUTTON, 0, 40, 10, {"L2"}, 1, 4},
        {"undo takes L2 back", SPINE_UNDO_BUTTON, 0, -1, 10, {}, 1, 5},
        {"undo takes L1/2 back and the highlight", SPINE_UNDO_BUTTON, 0, -1, 11, {}, 0, 6},
        {"undo with nothing to undo changes nothing", SPINE_UNDO_BUTTON, 0, -1, 11, {}, 0, 6},
        {"turned round, apply C1", SPINE_DIRECTION_BUTTON, 1, 0, 11, {}, 0, 6},
        {"apply C1 on the first", SPINE_APPLY_NEXT_BUTTON, 0, 0, 11, {"C1"}, 1, 7},
        {"backward from the first is the last", SPINE_APPLY_BUTTON, 0, 2, 0, {"C2"}, 1, 8},
        {"erase the current slice's label", SPINE_ERASE_BUTTON, 0, -1, 0, {}, 1, 9},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.list_top >= 0) scroll_list_to(s.list_top);
        press(dialog_, s.id, s.state);
        EXPECT_EQ(labels(slice(s.slice)), s.labels);
        EXPECT_EQ(undo_lit(), s.undo);
        ASSERT_EQ(static_cast<int>(saved_.size()), s.saves);
        if (!saved_.empty()) EXPECT_EQ(saved_.back(), study_save());
    }
}

// A click on the scout near a slice's handle while spine labelling is on
// labels that slice; one on a slice not walked changes nothing.
TEST_P(SpineDialogTest, AClickOnTheScoutLabelsTheSliceClicked) {
    press(window_, SCOUT_SPINE_BUTTON, 1);
    scout_controller_ref sc = window_->get_scout_controller();
    widget_image_ref zoom;
    ASSERT_EQ(sc->get_scout_widget_image(1, zoom), 0);
    NTnorvaImageCanvas* canvas = zoom->canvas_of();
    ASSERT_NE(canvas, nullptr);
    // The scout's pixels, which the fixture's store cannot fetch.
    canvas_fx::frame frame = canvas_fx::grey_ramp(256, 256);
    ASSERT_EQ(frame.show(*canvas), 0);
    port::win::RECT client{};
    canvas->GetClientRect(&client);
    // The first canvas row whose nearest handle is slice 5's.
    const int32_t x = client.right / 2;
    int32_t y = -1;
    for (int32_t row = 0; row < client.bottom && y < 0; ++row) {
        image_tree_ref found;
        if (sc->find_closest_handle(0, x, row, found) == 0 && found.get() == slice(5).get()) y = row;
    }
    ASSERT_GE(y, 0);
    scroll_list_to(20);
    window_->handle_left_up_image(x, y, canvas->GetDlgCtrlID());
    EXPECT_EQ(labels(slice(5)), (std::vector<std::string>{"T4"}));
    EXPECT_EQ(undo_lit(), 1);
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_.back(), study_save());
    // The cursor stands on the clicked slice: apply-and-next goes on below it.
    image_tree_ref now;
    the_spine_annotate_scout()->get_current_axial_slice(now);
    EXPECT_EQ(now.get(), slice(5).get());
    // No slices to walk: the click labels nothing.
    the_spine_annotate_scout()->set_axial_slices({});
    scroll_list_to(21);
    window_->handle_left_up_image(x, y, canvas->GetDlgCtrlID());
    EXPECT_EQ(labels(slice(5)), (std::vector<std::string>{"T4"}));
    EXPECT_EQ(saved_.size(), 1u);
}

// The close box releases the spine button and leaves mode 140; the list's
// scroll wraps at both ends.
TEST_P(SpineDialogTest, TheCloseBoxReleasesTheSpineButtonAndTheListWraps) {
    press(window_, SCOUT_SPINE_BUTTON, 1);
    const struct {
        int32_t top, position, after;
    } scrolls[] = {{0, 0, 47}, {47, 48, 0}, {5, 6, 5}};
    for (const auto& s : scrolls) {
        scroll_list_to(s.top);
        dialog_->SendMessage(port::win::WM_VSCROLL, (static_cast<port::win::WPARAM>(s.position) << 16) | 5, 0);
        EXPECT_EQ(dialog_->chosen_label(), s.after) << s.position;
    }
    dialog_->SendMessage(port::win::WM_CLOSE, 0, 0);
    EXPECT_FALSE(dialog_->IsWindowVisible());
    EXPECT_EQ(window_->button_state(SCOUT_SPINE_BUTTON), 0);
    EXPECT_NE(c_->get_current_mode(), SPINE_LABEL_MODE);
    // Bad input: without a current slice apply and erase change nothing.
    rq_log_capture log;
    the_spine_annotate_scout()->set_axial_slices({});
    EXPECT_EQ(dialog_->OnClickSpineApplyLabel(0), -1);
    EXPECT_EQ(dialog_->OnClickSpineEraseLabel(0), -1);
    EXPECT_TRUE(log.contains("could not apply label to all axial slices"));
    EXPECT_TRUE(saved_.empty());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SpineDialogTest, ::testing::Values("sqlite"));

}  // namespace scout_test
