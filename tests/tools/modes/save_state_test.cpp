// The save-state tracking over the controller's screens of real widgets,
// with the user's rights and save_auto_prompt read from the database: the
// flags follow the studies' change lists, the save buttons of a screen
// follow the flags the user may save and wants offered, and the offers
// come once per changed study when the station leaves the patient.
#include <algorithm>

#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/save_dialog.h"

namespace modes_test {
namespace {

// The save operations recorded, and the kinds consulted.
class recording_save_dialog : public save_dialog_class {
public:
    int save_study_without_prompt(study_tree_class* s) override { return note("save", s); }
    int configurable_prompt_to_save_study(study_tree_class* s) override { return note("offer", s); }
    int prompt_to_save_study(study_tree_class* s) override { return note("prompt", s); }
    int is_kind_savable(const study_save_state* state, study_tree_class* study, int32_t kind,
                        int32_t& prompt) override {
        consulted.push_back(kind);
        return save_dialog_class::is_kind_savable(state, study, kind, prompt);
    }
    std::vector<std::string> calls;
    std::vector<int32_t> consulted;

private:
    int note(const char* what, study_tree_class* s) {
        calls.push_back(std::string(what) + " " + std::to_string(study_tree_class::get_study_ref_checked(s)));
        return 0;
    }
};

class SaveStateTest : public modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // In the station's order: the tracking hears a patient change before
        // the undo tool drops the history.
        dialogs_->undo_redo.unregister_from_router();
        save_ = new recording_save_dialog;
        owned_.reset(save_);
        save_->set_dialog_name("save_dialog_class");
        ASSERT_EQ(save_->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE,
                                                              port::afx::CWnd::FromHandle(parent_), 1),
                  0);
        enter_tool_dialog_keys(*the_controller_mode_map(), *save_, "save_dialog_class");
        ASSERT_EQ(dialogs_->undo_redo.register_with_router(), 0);
        get_controller_hooks().set_main_toolbar_button_state = [this](int32_t s, int32_t f, int32_t v) {
            main_[{s, f}] = v;
            return 0;
        };
        // Two privilege levels: every save right, and all but geometry's.
        ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('rad_all', 'SAVE_ALL')"), 0);
        ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('rad_nogeo', 'SAVE_NOGEO')"), 0);
        for (const char* word : {"FEATURE_63", "FEATURE_64", "FEATURE_65", "FEATURE_66", "FEATURE_67", "FEATURE_118",
                                 "FEATURE_150", "FEATURE_2167", "FEATURE_2189", "FEATURE_2012", "FEATURE_2010", "FEATURE_2025"})
            for (const char* level : {"SAVE_ALL", "SAVE_NOGEO"})
                if (std::string(level) != "SAVE_NOGEO" || std::string(word) != "FEATURE_64")
                    ASSERT_EQ(run_sql(std::string("insert into dare_privileges values ('") + level +
                                      "', 'DISPLAY', '" + word + "', 'T', 'T', 'T', 'T', 'T', 'T')"),
                              0);
        set_shell_site_services(nullptr);
    }
    void TearDown() override {
        owned_.reset();
        set_shell_site_services(&rights_);
        modes_test::TearDown();
    }
    // The user logs in with his save_auto_prompt text.
    void log_in(const std::string& user, const std::string& prompt) {
        run_sql("delete from norva_display_config where user_id = '" + user + "'");
        ASSERT_EQ(run_sql("insert into norva_display_config (user_id, save_auto_prompt) values ('" + user + "', '" +
                          prompt + "')"),
                  0);
        norva_ref_ptr<user_display_config_class> profile(new user_display_config_class);
        ASSERT_EQ(profile->read_user_info_from_database(&db_, user.c_str()), 0);
        profile->user_id = user.c_str();
        current_user_profile() = profile;
    }
    int report(int32_t ref, int32_t kind) {
        shell_word w[2] = {ref, kind};
        return get_message_router()->send_message(update_save_state_message, w, 2);
    }
    int say(uint32_t message, shell_word word = 0) {
        shell_word w[1] = {word};
        return get_message_router()->send_message(message, w, 1);
    }
    int32_t shown(int32_t screen, int32_t feature) const {
        auto it = main_.find({screen, feature});
        return it == main_.end() ? -1 : it->second;
    }
    image_tree_ref first_image(const study_tree_ref& s) {
        series_image_list images;
        s->gather_all_images(images);
        return images.front();
    }

    recording_save_dialog* save_ = nullptr;
    std::unique_ptr<save_dialog_class> owned_;
    std::map<std::pair<int32_t, int32_t>, int32_t> main_;
};

// The user's rights and prompt text decide the two buttons of the screen
// showing the study after a change of one kind.
TEST_P(SaveStateTest, ButtonsFollowTheKindsTheUserMaySaveAndWantsOffered) {
    struct row {
        const char* user;
        const char* prompt;
        int32_t kind;
        int32_t save, quick;
    } rows[] = {
        {"rad_all", "TFFFFFFFFF", 64, 1, 0},   {"rad_all", "TFTFFFFFFF", 64, 1, 1},
        {"rad_nogeo", "TFTFFFFFFF", 64, 0, 0}, {"rad_nogeo", "TFTTFFFFFF", 63, 1, 1},
        {"rad_all", "TTTTTTTTTT", 63, 1, 1},   {"rad_all", "", 64, 1, 0},
        // A user the site does not know: his rights cannot be read.
        {"rad_unknown", "TTTTTTTTTT", 64, 0, 0},
    };
    for (const row& r : rows) {
        log_in(r.user, r.prompt);
        save_->OnCleanupForExit();
        say(new_study_message);
        ASSERT_EQ(save_->state_count(), 2u) << r.user << " " << r.prompt;
        EXPECT_EQ(save_->find_state(41)->flag_of(r.kind), 0);
        image_tree_ref image = first_image(a_);
        if (r.kind == 64)
            image->set_rotation(1);
        else
            image->apply_window_level(10, 20);
        main_.clear();
        report(41, r.kind);
        EXPECT_EQ(save_->find_state(41)->flag_of(r.kind), 1);
        EXPECT_EQ(shown(0, 2012), r.save) << r.user << " " << r.prompt << " " << r.kind;
        EXPECT_EQ(shown(0, 2010), r.quick) << r.user << " " << r.prompt << " " << r.kind;
        EXPECT_EQ(shown(0, r.kind == 64 ? 2032 : 2207), 1);
        int32_t state = -1;
        c_->get_screen_state(2012, 0, &state);
        EXPECT_EQ(state, r.save);
        // Undone by hand, the recheck of every shown study clears it.
        if (r.kind == 64)
            image->set_rotation(image->get_original_geometry());
        else
            image->apply_window_level(40, 400);
        say(undo_done_message);
        EXPECT_EQ(save_->find_state(41)->flag_of(r.kind), 0);
        EXPECT_EQ(shown(0, 2012), 0);
    }
}

// The kinds are consulted in their order until one is offered.
TEST_P(SaveStateTest, KindsAreConsultedInTheirOrder) {
    log_in("rad_all", "TFTFFFFFFF");
    say(new_study_message);
    image_tree_ref image = first_image(a_);
    image->set_rotation(1);
    image->apply_window_level(10, 20);
    report(41, 63);
    save_->consulted.clear();
    report(41, 64);
    EXPECT_EQ(save_->consulted, (std::vector<int32_t>{66, 63, 65, 64}));
    EXPECT_EQ(shown(0, 2010), 1);
}

// A report before any inventory met the study changes nothing and says so.
TEST_P(SaveStateTest, AStudyOutsideTheMapIsNotAdded) {
    log_in("rad_all", "TTTTTTTTTT");
    rq_log_capture log;
    EXPECT_EQ(save_->update_save_state(a_.get(), 64), -1);
    EXPECT_EQ(save_->state_count(), 0u);
    EXPECT_TRUE(log.contains("save_dialog_class::update_save_state: studies are being updated that didnt get in our "
                             "map "));
    EXPECT_EQ(save_->update_save_state(999, 64), -1);
}

// Leaving the patient offers each changed study once; prompt position 0
// off, a bookmark just made with nothing to undo: no offers, the buttons
// still follow.
TEST_P(SaveStateTest, LeavingThePatientOffersEachChangedStudyOnce) {
    struct row {
        const char* prompt;
        int32_t bookmark, undo_step;
        std::vector<std::string> offers;
    } rows[] = {
        {"TFTFFFFFFF", 0, 0, {"offer 41", "offer 42"}},
        {"FFTFFFFFFF", 0, 0, {}},
        {"TFTFFFFFFF", 1, 0, {}},
        {"TFTFFFFFFF", 1, 1, {"offer 41", "offer 42"}},
        {"TTFFFFFFFF", 0, 0, {}},
    };
    for (const row& r : rows) {
        log_in("rad_all", r.prompt);
        save_->OnCleanupForExit();
        say(new_study_message);
        first_image(a_)->set_rotation(1);
        first_image(b_)->set_rotation(2);
        report(41, 64);
        report(42, 64);
        c_->set_bookmark_saved(r.bookmark);
        for (uint32_t message : {new_patient_message, cleanup_for_exit_message, prompt_to_save_message}) {
            // The undo tool drops the history on a patient change and the exit.
            undo_.clear_history();
            if (r.undo_step) {
                undo_.begin_action();
                first_image(a_)->set_palette(2);
                undo_.end_action();
            }
            save_->calls.clear();
            say(message, 0);
            EXPECT_EQ(save_->calls, r.offers) << r.prompt << " " << message;
            say(new_study_message);
            report(41, 64);
            report(42, 64);
        }
        EXPECT_EQ(shown(0, 2012), 1);
        first_image(a_)->set_rotation(first_image(a_)->get_original_geometry());
        first_image(b_)->set_rotation(first_image(b_)->get_original_geometry());
    }
}

// A gather that fails cannot tell there is nothing to save: the flag stays
// set (a study without series gathers nothing).
TEST_P(SaveStateTest, AFailingGatherKeepsItsFlag) {
    log_in("rad_all", "TTTTTTTTTT");
    patient_->add_study_to_tail(study(43, "1.43"));
    say(new_study_message);
    for (int32_t kind : {46, 50, 63, 64, 65, 66, 118, 150}) EXPECT_EQ(save_->find_state(43)->flag_of(kind), 1) << kind;
    EXPECT_EQ(save_->find_state(41)->flag_of(64), 0);
}

// Save with the prompt from the text tool returns to the base mode first;
// the quick save goes without the prompt; both act on the screen's study.
TEST_P(SaveStateTest, SavesActOnTheScreensSelectedStudy) {
    log_in("rad_all", "TTTTTTTTTT");
    ASSERT_EQ(c_->set_current_operating_mode(17), 0);
    EXPECT_EQ(start_mode_for_button(2, 2012, 0), 1);
    EXPECT_EQ(c_->get_current_operating_mode(), c_->get_base_operating_mode());
    EXPECT_EQ(start_mode_for_button(0, 2010, 0), 1);
    EXPECT_EQ(save_->calls, (std::vector<std::string>{"prompt 42", "save 41"}));
    c_->selected_study[0] = 1;
    save_->screen_number = 0;
    EXPECT_EQ(save_->start_mode(SAVE_WITH_PROMPT_MODE), -1);
}

INSTANTIATE_TEST_SUITE_P(Databases, SaveStateTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
