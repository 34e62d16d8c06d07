// The dictation tool's window half over the rules on both databases: the
// button of the study's first screen drawn by its letter, and the actions
// of the context-server link with the announcements they make.
#include <map>

#include "reports/dictation/dictation_dialog.h"
#include "tests/reports/dictation/dictation_fixture.h"
#include "tests/shell/seam/all_rights.h"
#include "reports/dictation/dictation_wizard.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/toolbars/multibutton.h"
#include "tools/wizards/wizard_master.h"

namespace dictation_test {
namespace {

// Every right; the privilege level by user.
class dictation_rights : public rq_all_rights {
public:
    int get_privilege_level(norva_database_class*, const char* user, norva_string_class& level) override {
        level = std::string(user) == "junior" ? "TRAINEE" : "RADIOLOGIST";
        return 0;
    }
    // With deny, no feature is granted.
    int get_feature_word(norva_database_class* db, const char* level, const char* feature, int32_t* word) override {
        if (!deny) return rq_all_rights::get_feature_word(db, level, feature, word);
        *word = 0;
        return 0;
    }
    bool deny = false;
};

// The window half with a button of its own per screen.
class button_dialog : public dictation_dialog_class_nt {
public:
    CMultibutton* buttons[2] = {};
    CMultibutton* dictation_button(int32_t screen) override { return screen < 2 ? buttons[screen] : nullptr; }
    int32_t screen_count() override { return 2; }

protected:
    // The test owns the object; its window, when made, goes first.
    void PostNcDestroy() override {}
};

class DictationDialog : public dictation_fixture {
protected:
    void SetUp() override {
        dictation_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rights_.reset(new dictation_rights);
        for (int s = 0; s < 2; ++s) {
            dialog_.buttons[s] = new CMultibutton;
            port::win::RECT r{s * 60, 0, s * 60 + 48, 48};
            ASSERT_EQ(dialog_.buttons[s]->create(r, &parent_window_, DICTATION_BUTTON, 0), 1);
            dialog_.buttons[s]->set_number_of_states(1);
        }
        context_.reset(new seam_test::recorder("context", &context_log_,
                                               {context_event_message, context_patient_id_message,
                                                context_study_uid_message, context_accession_number_message,
                                                context_study_status_message}));
        ASSERT_TRUE(context_->make());
        ASSERT_EQ(context_->register_with_router(), 0);
        context_->on_message = [this](uint32_t m, shell_word* w, int n) {
            if (m == context_event_message) {
                const auto* event = reinterpret_cast<const dictation_context_event*>(w[0]);
                events_.push_back(event->texts[3] ? event->texts[3] : "");
            } else {
                announced_.push_back(std::to_string(m) + "=" + std::string(*reinterpret_cast<const char* const*>(w[0])));
            }
        };
    }
    void TearDown() override {
        if (dialog_.m_hWnd) dialog_.DestroyWindow();
        context_.reset();
        for (CMultibutton* b : dialog_.buttons)
            if (b) port::win::DestroyWindow(b->GetSafeHwnd());
        rights_.reset();
        dictation_fixture::TearDown();
    }
    std::string label(int screen) { return dialog_.buttons[screen]->state_label(0); }
    // The study a screen selects, and its index among the patient's.
    study_tree_ref selected(int screen, int* index = nullptr) {
        study_tree_ref s;
        c_->get_selected_study_tree_for_screen(screen, s);
        for (int i = 0; s && index && i < patient_->get_number_of_children(); ++i)
            if (&study_of(i) == s.get()) *index = i;
        return s;
    }
    int action(const char* uids, const char* name) {
        const char* record[4] = {nullptr, uids, nullptr, name};
        return dialog_.OnAction(record);
    }

    std::unique_ptr<dictation_rights> rights_;
    button_dialog dialog_;
    std::unique_ptr<seam_test::recorder> context_;
    std::vector<std::string> context_log_, events_, announced_;
};

TEST_P(DictationDialog, the_button_of_a_slots_first_screen_follows_the_letter) {
    patient_with("ddd");
    study_tree_ref first = selected(0), second = selected(1);
    ASSERT_TRUE(first && second);
    // Closed rows: an "N" study says no more than its letter.
    ASSERT_EQ(run_sql("update dare_study set date_time_closed = 5"), 0);
    first->read_study_open_status_from_database(&db_);
    const struct {
        char letter;
        const char* label;
    } faces[] = {{'d', "Dictation in progress"}, {'D', "Dictation completed"}, {'t', "Trainee dictation in progress"},
                 {'R', "Interpretation approved"}, {'X', "Study conflicts due to inconsistent demographics"},
                 {'N', "Dictate"}};
    for (const auto& f : faces) {
        SCOPED_TRACE(std::string(1, f.letter));
        first->set_attribute(qdz_well_known::study.status, std::string(1, f.letter).c_str());
        if (f.letter == 'X') first->set_attribute_by_name("study", "num_conflicts", 2L);
        EXPECT_EQ(dialog_.study_status_change(static_cast<int32_t>(first->get_study_ref())), 0);
        EXPECT_EQ(label(0), f.label);
        EXPECT_NE(dialog_.buttons[0]->state_bitmap(0), port::win::HBITMAP());
        if (f.letter == 'X') first->set_attribute_by_name("study", "num_conflicts", 0L);
    }
    // Screen 1 joins screen 0's slot: its study's change draws no button.
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    EXPECT_EQ(dialog_.study_status_change(static_cast<int32_t>(second->get_study_ref())), 0);
    EXPECT_EQ(label(1), "");
    c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
    EXPECT_EQ(dialog_.study_status_change(static_cast<int32_t>(second->get_study_ref())), 0);
    EXPECT_EQ(label(1), "Dictation in progress");
    // Another study's change leaves the button alone; a letter outside the table: -1.
    EXPECT_EQ(dialog_.study_status_change(999), 0);
    EXPECT_EQ(label(0), "Dictate");
    first->set_attribute(qdz_well_known::study.status, "Z");
    EXPECT_EQ(dialog_.study_status_change(static_cast<int32_t>(first->get_study_ref())), -1);
}

TEST_P(DictationDialog, the_toolbars_shared_faces_outlive_the_button) {
    patient_with("N");
    // As a toolbar makes it: two states whose faces the toolbar's button
    // descriptions own.
    port::win::HBITMAP shared[2] = {port::win::CreateBitmap(8, 8, 1, 1, nullptr),
                                    port::win::CreateBitmap(8, 8, 1, 1, nullptr)};
    CMultibutton* button = dialog_.buttons[0];
    button->set_number_of_states(2);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(button->set_state_bitmap(shared[i], i), 1);
    EXPECT_EQ(dialog_.study_status_change(500), 0);
    EXPECT_EQ(dialog_.study_status_change(500), 0);
    button->DestroyWindow();
    dialog_.buttons[0] = nullptr;
    port::win::BITMAP bm{};
    for (port::win::HBITMAP b : shared) {
        EXPECT_NE(port::win::GetObject(b, sizeof bm, &bm), 0);
        port::win::DeleteObject(b);
    }
}

TEST_P(DictationDialog, an_open_new_study_says_it_is_still_in_progress) {
    patient_with("N");
    // A study of a future day whose row is not closed is open.
    study_tree_class& s = study_of(0);
    s.set_attribute(qdz_well_known::study.study_date, "29991231");
    s.read_study_open_status_from_database(&db_);
    EXPECT_EQ(dialog_.study_status_change(500), 0);
    EXPECT_EQ(label(0), "Dictate - Study is still in progress...");
    log_in("junior");
    EXPECT_EQ(dialog_.study_status_change(500), 0);
    EXPECT_EQ(label(0), "Trainee dictate - Study is still in progress...");
}

TEST_P(DictationDialog, one_click_starts_and_completes_through_the_context_server) {
    patient_with("N");
    profile_->single_click_to_dictate = 1;
    // The first of several UIDs is the study's.
    EXPECT_EQ(action("1.0\\1.7", "START_DICTATION"), 0);
    EXPECT_EQ(stored(500), "d");
    EXPECT_EQ(events_, (std::vector<std::string>{"DICTATION_STARTED", "DICTATION_COMPLETED"}));
    ASSERT_GE(announced_.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(announced_.begin(), announced_.begin() + 4),
              (std::vector<std::string>{"1238=1.0", "1237=PID1", "1239=ACC500", "1242=d"}));
}

TEST_P(DictationDialog, actions_that_have_nothing_to_act_on) {
    patient_with("D");
    const std::string uid = selected(0)->get_study_uid();
    EXPECT_EQ(action("9.9", "START_DICTATION"), -1);  // on no screen
    EXPECT_EQ(action(uid.c_str(), "COMPLETE_DICTATION"), -1);  // already "D"
    EXPECT_EQ(action(uid.c_str(), "PAUSE_DICTATION"), -1);
    EXPECT_EQ(dialog_.OnAction(nullptr), -1);
    EXPECT_EQ(stored(500), "D");
    patient_with("d", "PID1", 510);
    log_in("junior");
    EXPECT_EQ(action(uid.c_str(), "START_DICTATION"), 0);  // a trainee on "d": nothing
    EXPECT_EQ(stored(510), "d");
    EXPECT_TRUE(events_.empty());
}

TEST_P(DictationDialog, complete_dictation_finishes_the_study_and_announces_it) {
    patient_with("dd");
    int index = -1;
    const study_tree_ref study = selected(0, &index);
    ASSERT_GE(index, 0);
    EXPECT_EQ(action(study->get_study_uid(), "COMPLETE_DICTATION"), 0);
    EXPECT_EQ(stored(500 + index), "D");
    EXPECT_EQ(stored(501 - index), "d");
    EXPECT_EQ(events_, std::vector<std::string>{"DICTATION_COMPLETED"});
    // The toggle command is announced before the mode starts.
    events_.clear();
    dialog_.start_mode(TOGGLE_DICTATION_WINDOW_MODE);
    EXPECT_EQ(events_, std::vector<std::string>{"TOGGLE_DICTATION_WINDOW"});
}

// Mode 55 on the screen's study: a radiologist starts N, t and T and
// finishes d, a trainee starts N and finishes t; with single click a start
// finishes at once. Other letters do nothing and answer 0.
TEST_P(DictationDialog, the_mode_starts_and_finishes_by_letter_and_user) {
    ASSERT_EQ(dialog_.create_and_register_dialog_on_demand(dictation_dialog_class_nt::IDD, &parent_window_, 1), 0);
    struct row {
        const char* user;
        const char* letter;
        int single_click;
        const char* stored;
        std::vector<std::string> events;
        bool finished;
    } rows[] = {
        {"reader1", "N", 1, "D", {"DICTATION_STARTED"}, true},
        {"reader1", "N", 0, "d", {"DICTATION_STARTED"}, false},
        {"reader1", "T", 0, "d", {"DICTATION_STARTED"}, false},
        {"reader1", "d", 0, "D", {}, true},
        {"junior", "d", 1, "d", {}, false},
        {"junior", "T", 1, "T", {}, false},
        {"junior", "N", 0, "t", {"DICTATION_STARTED"}, false},
        {"junior", "t", 0, "T", {}, true},
    };
    int ref = 600;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.user) + " " + r.letter + " single " + std::to_string(r.single_click));
        patient_with(r.letter, "PID1", ref);
        log_in(r.user);
        profile_->single_click_to_dictate = r.single_click;
        events_.clear();
        const int64_t before = dialog_.last_finish_time();
        dialog_.screen_number = 0;
        EXPECT_EQ(dialog_.start_mode(DICTATE_MODE), 0);
        EXPECT_EQ(stored(ref), r.stored);
        EXPECT_EQ(events_, r.events);
        EXPECT_EQ(dialog_.last_finish_time() != before, r.finished);
        ++ref;
    }
}

// Recorded, a single-click dictation gives a start and a finish step; a
// finish replayed on three studies stops at the first that fails, and a
// user without the right to dictate changes nothing and fails nothing.
TEST_P(DictationDialog, the_steps_record_and_replay_through_the_mode) {
    ASSERT_EQ(dialog_.create_and_register_dialog_on_demand(dictation_dialog_class_nt::IDD, &parent_window_, 1), 0);
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    ASSERT_EQ(dialog_.register_wizard_actions(), 0);
    ASSERT_GE(master->find_registered_action("start_dictation"), 0);
    ASSERT_GE(master->find_registered_action("finish_dictation"), 0);
    patient_with("N");
    profile_->single_click_to_dictate = 1;
    master->recording_flag = 1;
    EXPECT_EQ(dialog_.start_mode(DICTATE_MODE), 0);
    master->recording_flag = 0;
    ASSERT_EQ(master->get_record_count(), 2);
    wizard_change_ref first, second;
    master->get_record_entry(0, first);
    master->get_record_entry(1, second);
    EXPECT_NE(dynamic_cast<start_dictate_wizard_class*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<finish_dictate_wizard_class*>(second.get()), nullptr);

    // No mode 55 in the map: the line, nothing done.
    wizard_object_lists_ref context(new wizard_object_lists);
    finish_dictate_wizard_class finish;
    rq_log_capture log;
    EXPECT_EQ(finish.specific_apply(context), -1);
    EXPECT_TRUE(log.contains("finish_dictate_wizard_class::specific_apply: unable to get controller mode dialog."));

    norva_ref_ptr<controller_mode_map_class> saved = the_controller_mode_map();
    the_controller_mode_map() = new controller_mode_map_class;
    the_controller_mode_map()->insert_controller_mode(DICTATION_BUTTON, 0, DICTATE_MODE, &dialog_);
    patient_with("ddd", "PID1", 700);
    for (int i = 0; i < 3; ++i) context->studies.push_back(study_ref_of(i));
    rights_->deny = true;
    EXPECT_EQ(finish.specific_apply(context), 0);
    EXPECT_EQ(stored(700) + stored(701) + stored(702), "ddd");
    rights_->deny = false;
    run_sql("delete from dare_study where study_ref = 701");
    EXPECT_EQ(finish.specific_apply(context), -1);
    EXPECT_TRUE(log.contains("finish_dictate_wizard_class::specific_apply: error doing automate."));
    EXPECT_EQ(stored(700) + stored(702), "Dd");
    the_controller_mode_map() = saved;
}

INSTANTIATE_TEST_SUITE_P(Databases, DictationDialog, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace dictation_test
