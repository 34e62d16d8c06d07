// The dictation tool's window half over the rules on both databases: the
// button of the study's first screen drawn by its letter, and the actions
// of the context-server link with the announcements they make.
#include <map>

#include "reports/dictation/dictation_dialog.h"
#include "tests/reports/dictation/dictation_fixture.h"
#include "tests/shell/seam/all_rights.h"
#include "tools/toolbars/multibutton.h"

namespace dictation_test {
namespace {

// Every right; the privilege level by user.
class dictation_rights : public rq_all_rights {
public:
    int get_privilege_level(norva_database_class*, const char* user, norva_string_class& level) override {
        level = std::string(user) == "junior" ? "TRAINEE" : "RADIOLOGIST";
        return 0;
    }
};

// The window half with a button of its own per screen.
class button_dialog : public dictation_dialog_class_nt {
public:
    CMultibutton* buttons[2] = {};
    CMultibutton* dictation_button(int32_t screen) override { return screen < 2 ? buttons[screen] : nullptr; }
    int32_t screen_count() override { return 2; }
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

// The toolbar lends the button of every screen the same face of its other
// state: once the button owns its faces it holds copies, so that its end
// frees nothing another screen's button shows.
TEST_P(DictationDialog, the_button_owns_copies_of_the_faces_the_toolbar_lent) {
    patient_with("d");
    study_tree_ref first = selected(0);
    ASSERT_TRUE(first);
    port::win::HBITMAP lent = port::win::CreateBitmap(8, 8, 1, 1, nullptr);
    ASSERT_NE(lent, port::win::HBITMAP());
    CMultibutton* button = dialog_.buttons[0];
    button->set_number_of_states(2);
    button->set_state_bitmap(lent, 1);
    ASSERT_EQ(dialog_.study_status_change(static_cast<int32_t>(first->get_study_ref())), 0);
    EXPECT_NE(button->state_bitmap(1), lent);
    EXPECT_NE(button->state_bitmap(1), port::win::HBITMAP());
    // A second change replaces the button's own copy.
    ASSERT_EQ(dialog_.study_status_change(static_cast<int32_t>(first->get_study_ref())), 0);
    button->DestroyWindow();
    dialog_.buttons[0] = nullptr;
    port::win::BITMAP bm{};
    EXPECT_NE(port::win::GetObject(lent, sizeof bm, &bm), 0);
    port::win::DeleteObject(lent);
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

INSTANTIATE_TEST_SUITE_P(Databases, DictationDialog, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace dictation_test
