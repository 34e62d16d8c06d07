// The undo, redo and reset tool over the controller's screens of real
// widgets: every reset a step of its own over the selected study's images,
// "reset all" undone and redone as one step, the buttons following the
// history, the messages around each step, and the undo-by-click mode.
#include <algorithm>

#include "markup/captions/caption_arrows.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/geometry_base.h"
#include "tools/modes/magnify_controller.h"

namespace modes_test {
namespace {

// What the tests compare of an image: its geometry, window, inversion,
// palette, tab stop, sharpening, equalisation, markup count and the
// magnification of its view in the screens' format.
struct look {
    int32_t rotation, centre, width, inverted, palette, tabstop, sharpen, equalised, captions;
    float magnification;
    bool operator==(const look& o) const {
        return rotation == o.rotation && centre == o.centre && width == o.width && inverted == o.inverted &&
               palette == o.palette && tabstop == o.tabstop && sharpen == o.sharpen && equalised == o.equalised &&
               captions == o.captions && magnification == o.magnification;
    }
};

std::ostream& operator<<(std::ostream& out, const look& l) {
    return out << "rotation " << l.rotation << " window " << l.centre << "/" << l.width << " inverted " << l.inverted
               << " palette " << l.palette << " tabstop " << l.tabstop << " sharpen " << l.sharpen << " equalised "
               << l.equalised << " captions " << l.captions << " magnification " << l.magnification;
}

class UndoRedoTest : public modes_test {
protected:
    void SetUp() override {
        install_geometry_base();
        install_display_markup();
        install_magnify_controller();
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        undo_hooks_recorded();
        controller_hooks& h = get_controller_hooks();
        h.enable_feature_button = [this](int32_t f, int32_t v) { return button("enable", f, 0, v); };
        steps_.reset(new seam_test::recorder("steps", &steps_log_,
                                             {undo_start_message, undo_message, redo_message, undo_done_message,
                                              redo_done_message, study_reset_message}));
        ASSERT_TRUE(steps_->make());
        ASSERT_EQ(steps_->register_with_router(), 0);
        steps_->on_message = [this](uint32_t m, shell_word* w, int n) {
            std::string text = std::to_string(m);
            for (int i = 0; i < n; ++i) text += " " + std::to_string(w[i]);
            sent_.push_back(text);
        };
        a_->gather_all_images(images_);
        for (const image_tree_ref& image : images_) {
            norva_ref_ptr<displayable_image_class> d(new displayable_image_class(controller_test::k_format));
            image->add_displayable(d);
            image->set_markup_list(new caption_class);
        }
        undo_.clear_history();
    }
    void TearDown() override {
        steps_.reset();
        reset_undo_redo_display_hooks();
        the_display_markup() = display_markup_ref();
        modes_test::TearDown();
    }
    void undo_hooks_recorded() {
        undo_redo_display_hooks& h = get_undo_redo_display_hooks();
        h.display_all_studies = [this] { return redisplay("all"); };
        h.redisplay_widget_study = [this](const widget_study_ref& s) { return redisplay("study " + names_[s.get()]); };
        h.automate_redisplay_of_all_studies = [this] { return redisplay("extended"); };
    }
    int redisplay(const std::string& what) {
        redisplays_.push_back(what);
        return redisplay_result_;
    }
    static look look_of(const image_tree_ref& i) {
        const displayable_image_attributes& a = *i->get_displayable_image_attributes();
        norva_ref_ptr<histogram_class> h;
        i->get_histogram_equalization(h);
        norva_ref_ptr<displayable_image_class> d;
        // Without a view (a geometry reset drops them) the next is made at
        // rest.
        float level = 0.0f;
        if (i->get_displayable_by_screen_format(d, controller_test::k_format) == 0) d->get_magnification_level(level);
        return {i->get_rotation(), a.get_window_center(), a.get_window_width(), a.get_inverted(), a.get_palette(),
                i->get_tabstop(), i->get_sharpen_level(), h ? 1 : 0,
                i->get_markup_list() ? i->get_markup_list()->get_number_of_captions() : 0, level};
    }
    std::vector<look> looks() const {
        std::vector<look> out;
        for (const image_tree_ref& image : images_) out.push_back(look_of(image));
        return out;
    }
    // Every kind a reset puts back, changed on each image of study A
    // outside the history.
    void change_everything() {
        for (const image_tree_ref& i : images_) {
            i->set_rotation(1);
            i->apply_window_level(100, 300);
            i->set_invert(1);
            i->set_palette(7);
            i->set_tabstop(1 - i->get_stored_tabstop());
            i->set_sharpen_level(3);
            i->set_histogram_equalization(new histogram_class);
            i->get_markup_list()->add_a_caption(new caption_arrow_class, 0);
            i->set_magnification(controller_test::k_format, 2.5f, 10.0f, 20.0f);
        }
        undo_.clear_history();
    }
    int press(int32_t feature, int32_t variant = 0) { return start_mode_for_button(0, feature, variant); }
    std::vector<std::string> last_enables(size_t n) const {
        std::vector<std::string> out;
        for (const std::string& b : buttons_)
            if (b.rfind("enable", 0) == 0) out.push_back(b);
        if (out.size() > n) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(n));
        return out;
    }
    void clear() {
        sent_.clear();
        redisplays_.clear();
        buttons_.clear();
    }
    // One step of the history: study A's palette.
    void one_palette_step(int32_t palette) {
        undo_.begin_action();
        for (const image_tree_ref& i : images_) i->set_palette(palette);
        undo_.end_action();
    }

    std::unique_ptr<seam_test::recorder> steps_;
    std::vector<std::string> steps_log_, sent_, redisplays_;
    series_image_list images_;
    int redisplay_result_ = 0;
};

TEST_P(UndoRedoTest, ResetAllIsOneStepUndoneAndRedoneWhole) {
    const std::vector<look> stored = looks();
    change_everything();
    const std::vector<look> changed = looks();
    ASSERT_NE(changed, stored);
    clear();
    EXPECT_EQ(press(2185), 1);
    EXPECT_EQ(looks(), stored);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1154 41", "1201 41"}));
    EXPECT_EQ(redisplays_, (std::vector<std::string>{"study 0.0", "extended"}));
    EXPECT_EQ(last_enables(2), (std::vector<std::string>{"enable 2180 0 1", "enable 2181 0 0"}));
    // Study B is left alone.
    series_image_list others;
    b_->gather_all_images(others);
    EXPECT_EQ(look_of(others.front()).palette, 0);

    clear();
    press(2180);
    EXPECT_EQ(looks(), changed);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1155", "1199"}));
    EXPECT_EQ(redisplays_, (std::vector<std::string>{"all"}));
    EXPECT_EQ(last_enables(2), (std::vector<std::string>{"enable 2180 0 0", "enable 2181 0 1"}));
    int32_t state = -1;
    c_->get_state_value(2180, &state);
    EXPECT_EQ(state, 0);
    // The states are the tool's bookkeeping: no button state (nor wizard
    // step) mirrors them.
    for (const std::string& b : buttons_) EXPECT_EQ(b.rfind("state 218", 0), std::string::npos) << b;

    clear();
    press(2181);
    EXPECT_EQ(looks(), stored);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1156", "1200"}));
    EXPECT_EQ(last_enables(2), (std::vector<std::string>{"enable 2180 0 1", "enable 2181 0 0"}));
}

// Each reset button puts back its own kind alone.
TEST_P(UndoRedoTest, EachResetPutsBackItsOwnKind) {
    const look stored = look_of(images_.front());
    struct row {
        int32_t feature;
        std::function<void(look&)> back;
    } rows[] = {
        {2207, [&](look& l) { l.centre = stored.centre, l.width = stored.width, l.inverted = stored.inverted; }},
        // The geometry reset drops the images' views, magnified ones too.
        {2032, [&](look& l) { l.rotation = stored.rotation, l.magnification = stored.magnification; }},
        {2206, [&](look& l) { l.captions = stored.captions; }},
        {2213, [&](look& l) { l.magnification = stored.magnification; }},
        {2227, [&](look& l) { l.palette = stored.palette; }},
    };
    for (const row& r : rows) {
        change_everything();
        const look changed = look_of(images_.front());
        look want = changed;
        r.back(want);
        press(r.feature);
        EXPECT_EQ(look_of(images_.front()), want) << r.feature;
        press(2180);
        EXPECT_EQ(look_of(images_.front()), changed) << r.feature;
    }
}

// A selected study without images: 1154 alone and no step; a screen
// without a selected study: nothing at all. Undo and redo with an empty
// history: no redisplay, no 1199 or 1200.
TEST_P(UndoRedoTest, NothingToResetOrUndoDoesNothingButTheFirstMessage) {
    for (int32_t s = 0; s < a_->get_number_of_children(); ++s) a_->child_at(s)->remove_all_children();
    clear();
    dialogs_->undo_redo.screen_number = 0;
    EXPECT_EQ(dialogs_->undo_redo.start_mode(RESET_ALL_MODE), -1);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1154 41"}));
    EXPECT_EQ(undo_.can_undo(), 0);
    EXPECT_EQ(undo_.is_action_in_progress(), 0);

    clear();
    c_->selected_study[2] = 1;
    dialogs_->undo_redo.screen_number = 2;
    EXPECT_EQ(dialogs_->undo_redo.start_mode(RESET_PALETTE_MODE), -1);
    EXPECT_TRUE(sent_.empty());

    clear();
    press(2180);
    press(2181);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1155", "1156"}));
    EXPECT_TRUE(redisplays_.empty());
}

// A failed redisplay is logged and the reset goes on to its end.
TEST_P(UndoRedoTest, AFailedRedisplayIsLoggedAndTheResetGoesOn) {
    rq_log_capture log;
    change_everything();
    redisplay_result_ = -1;
    clear();
    EXPECT_EQ(press(2227), 1);
    EXPECT_EQ(look_of(images_.front()).palette, 0);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1154 41", "1201 41"}));
    EXPECT_TRUE(log.contains("undo_redo_dialog_class::start_mode: redisplay failed "));
    EXPECT_TRUE(log.contains("undo_redo_dialog_class::start_mode: refresh extended screen failed "));
}

// Mode 106: clicks undo and redo in turn, a click with nothing to do only
// turns the toggle; its right click ends the mode and is consumed, other
// modes' right clicks pass on.
TEST_P(UndoRedoTest, UndoByClickAlternatesAndItsRightClickEndsTheMode) {
    const widget_image_ref on = cell(0, 0, 0, 0);
    press(2232, 1);
    ASSERT_EQ(c_->get_current_operating_mode(), UNDO_BY_CLICK_MODE);
    clear();
    send(image_left_up_message, 1, 1, on);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(dialogs_->undo_redo.click_toggle, 1);
    one_palette_step(4);
    send(image_left_up_message, 1, 1, on);  // tries a redo: none
    EXPECT_TRUE(sent_.empty());
    send(image_left_up_message, 1, 1, on);
    EXPECT_EQ(look_of(images_.front()).palette, 0);
    send(image_left_up_message, 1, 1, on);
    EXPECT_EQ(look_of(images_.front()).palette, 4);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1155", "1199", "1156", "1200"}));

    events_log_.clear();
    send(image_right_up_message, 1, 1, on);
    EXPECT_EQ(c_->get_current_operating_mode(), c_->get_base_operating_mode());
    EXPECT_TRUE(std::find(events_log_.begin(), events_log_.end(), "events:1126") == events_log_.end());
    send(image_right_up_message, 1, 1, on);
    EXPECT_TRUE(std::find(events_log_.begin(), events_log_.end(), "events:1126") != events_log_.end());
}

// A patient change, a study change, paging the study positions and the
// exit drop the history and grey both buttons.
TEST_P(UndoRedoTest, DisplayChangesDropTheHistory) {
    for (uint32_t message : {new_patient_message, new_study_message, study_position_change_start_message,
                             cleanup_for_exit_message}) {
        one_palette_step(3);
        press(2180);
        ASSERT_EQ(undo_.can_redo(), 1);
        one_palette_step(5);
        clear();
        shell_word w[1] = {0};
        get_message_router()->send_message(message, w, 1);
        EXPECT_EQ(undo_.can_undo(), 0) << message;
        EXPECT_EQ(undo_.can_redo(), 0) << message;
        EXPECT_EQ(last_enables(2), (std::vector<std::string>{"enable 2180 0 0", "enable 2181 0 0"})) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, UndoRedoTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
