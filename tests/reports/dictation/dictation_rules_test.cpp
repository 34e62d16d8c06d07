// The dictation rules on both databases: refusals naming who holds the
// study, the radiologist's own change kept without a read, the finish
// question and what a finish leads to, a failed update, and the signals of
// other stations with their removal question.
#include "tests/reports/dictation/dictation_fixture.h"

namespace dictation_test {
namespace {

class DictationRules : public dictation_fixture {};

// Starting a study someone else holds: the refusal names the event's user
// and host, nothing changes, the answer is 0.
TEST_P(DictationRules, a_refused_start_names_the_holder_and_changes_nothing) {
    const struct {
        const char* user;
        char stored;
        const char* text;
    } cases[] = {
        {"junior", 't', "'drb' on station ws9 is in the process of trainee dictating this study."},
        {"junior", 'D', "'drb' on station ws9 with radiologist privilege has completed dictation for this study."},
        {"reader1", 'd', "'drb' on station ws9 is in the process of dictating this study."},
    };
    int ref = 700;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.user) + " on " + k.stored);
        log_in(k.user);
        boxes_.clear();
        sent_words_.clear();
        patient_with(std::string(1, k.stored), "PID1", ref);
        event(ref, "drb", "ws9", "DICTATION_STARTED");
        answer_boxes(1);
        EXPECT_EQ(rules_->dictate_study_on_worklist(0, study_ref_of(0)), 0);
        EXPECT_EQ(boxes_, std::vector<std::string>{k.text});
        EXPECT_EQ(stored(ref), std::string(1, k.stored));
        EXPECT_EQ(letter(0), std::string(1, k.stored));
        EXPECT_EQ(sent(study_status_change_message), "");
        ++ref;
    }
}

// The node's letter older than the row's: no text names that pair, so no
// box shows and nothing changes.
TEST_P(DictationRules, a_refusal_no_text_names_shows_no_box) {
    patient_with("N");
    run_sql("update dare_study set status = 'd' where study_ref = 500");
    answer_boxes(1);
    EXPECT_EQ(rules_->dictate_study_on_worklist(0, study_ref_of(0)), 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(stored(500), "d");
    EXPECT_EQ(letter(0), "N");
}

TEST_P(DictationRules, a_radiologist_takes_a_trainee_study_without_reading_it_back) {
    int ref = 710;
    for (char old : {'t', 'T', 'N'}) {
        SCOPED_TRACE(std::string(1, old));
        sent_words_.clear();
        patient_with(std::string(1, old), "PID1", ref);
        answer_boxes(1);
        ASSERT_EQ(rules_->dictate_study_on_worklist(0, study_ref_of(0)), 0);
        EXPECT_EQ(stored(ref), "d");
        // The node is set here: a row changed behind it is not read back.
        run_sql("update dare_study set status = 'R' where study_ref = " + std::to_string(ref));
        EXPECT_EQ(letter(0), "d");
        EXPECT_EQ(sent(study_status_change_message), std::to_string(study_status_change_message) + " " +
                                                         std::to_string(ref));
        EXPECT_TRUE(boxes_.empty());
        ++ref;
    }
}

TEST_P(DictationRules, a_trainee_start_reads_the_stored_letter_back) {
    log_in("junior");
    patient_with("N");
    ASSERT_EQ(rules_->dictate_study_on_worklist(0, study_ref_of(0)), 0);
    EXPECT_EQ(stored(500), "t");
    EXPECT_EQ(letter(0), "t");
}

TEST_P(DictationRules, finishing_another_users_dictation_asks_first) {
    patient_with("dN");
    event(500, "drb", "ws9", "DICTATION_STARTED");
    answer_boxes(0);
    EXPECT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(0)), 0);
    EXPECT_EQ(boxes_, std::vector<std::string>{"You have attempted to complete dictation, but this dictation was "
                                               "originally started by user 'drb'. Do you wish to continue?"});
    EXPECT_EQ(stored(500), "d");
    EXPECT_EQ(sent(prompt_to_save_message), "");

    // OK goes on; the second study is still undictated, so the patient stays.
    boxes_.clear();
    answer_boxes(1);
    EXPECT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(0)), 0);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(stored(500), "D");
    EXPECT_EQ(letter(0), "D");
    EXPECT_EQ(sent(prompt_to_save_message), std::to_string(prompt_to_save_message));
    EXPECT_EQ(c_->get_number_of_patients(), 1);

    // No event recorded: no question.
    boxes_.clear();
    EXPECT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(1)), 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(stored(501), "D");
}

TEST_P(DictationRules, a_refused_finish_shows_its_text) {
    log_in("junior");
    patient_with("d");
    event(500, "drb", "ws9", "DICTATION_STARTED");
    event(500, "junior", "here", "TRAINEE_DICTATION_STARTED", 50);
    answer_boxes(1);
    EXPECT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(0)), 0);
    // The question (drb started it), then the refusal of (d, T).
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1], "'drb' on station ws9 with radiologist privilege is in the process of dictating this study.");
    EXPECT_EQ(stored(500), "d");
    EXPECT_EQ(sent(prompt_to_save_message), "");
}

TEST_P(DictationRules, the_last_undictated_study_takes_the_patient_off_the_worklist) {
    patient_with("dD");
    ASSERT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(0)), 0);
    EXPECT_EQ(c_->get_number_of_patients(), 0);
    EXPECT_EQ(c_->get_current_patient_position(), -1);
    EXPECT_EQ(sent(empty_worklist_message), std::to_string(empty_worklist_message));

    // With the worklist off the patient stays and nothing says it is empty.
    sent_words_.clear();
    patient_with("d", "PID1", 520);
    profile_->worklist_active_flag = 0;
    ASSERT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(0)), 0);
    EXPECT_EQ(c_->get_number_of_patients(), 1);
    EXPECT_EQ(sent(empty_worklist_message), "");
}

TEST_P(DictationRules, a_failed_update_finishes_nothing) {
    patient_with("d");
    run_sql("delete from dare_study where study_ref = 500");
    EXPECT_EQ(rules_->finish_dictating_study_on_worklist(0, study_ref_of(0)), -1);
    EXPECT_EQ(sent(prompt_to_save_message), "");
    EXPECT_EQ(c_->get_number_of_patients(), 1);
    EXPECT_EQ(letter(0), "d");
    // No study at all.
    EXPECT_EQ(rules_->dictate_study_on_worklist(0, study_tree_ref()), -1);
}

TEST_P(DictationRules, another_stations_signal_asks_to_remove_the_study) {
    patient_with("NN");
    run_sql("update dare_study set status = 'd' where study_ref = 500");
    event(500, "drb", "ws9", "DICTATION_STARTED");
    // A second signal for the study while its box is open opens no box.
    on_box = [this] { EXPECT_EQ(rules_->handle_dictation_signal(500, "DICTATION_STARTED"), 0); };
    answer_boxes(1);
    EXPECT_EQ(rules_->handle_dictation_signal(500, "DICTATION_STARTED"), 0);
    EXPECT_EQ(boxes_, std::vector<std::string>{
                          "Dictation has been started for study with accession number 'ACC500' and patient name "
                          "'DOE^JANE' by user 'drb' on station ws9. Would you like to remove this study from your "
                          "worklist?"});
    EXPECT_EQ(patient_->get_number_of_children(), 1);
    EXPECT_TRUE(dictation_base_class::pending_collision_popups().empty());

    // An unknown name after the refresh: -1.
    on_box = nullptr;
    boxes_.clear();
    event(501, "drb", "ws9", "DICTATION_STARTED");
    EXPECT_EQ(rules_->handle_dictation_signal(501, "DICTATION_PAUSED"), -1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(patient_->get_number_of_children(), 1);
}

TEST_P(DictationRules, this_stations_own_signal_only_refreshes_the_status) {
    patient_with("NN");
    run_sql("update dare_study set status = 'd' where study_ref = 501");
    event(501, "reader1", qeb_get_localhost_name(), "DICTATION_STARTED");
    answer_boxes(1);
    EXPECT_EQ(rules_->handle_dictation_signal(501, "DICTATION_STARTED"), 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(letter(1), "d");
    EXPECT_EQ(patient_->get_number_of_children(), 2);
    EXPECT_EQ(sent(study_status_change_message), std::to_string(study_status_change_message) + " 501");
}

TEST_P(DictationRules, a_study_of_another_patient_goes_without_a_box) {
    patient_with("N");
    other_patient(600, 'N');
    run_sql("update dare_study set status = 'd' where study_ref = 600");
    answer_boxes(1);
    EXPECT_EQ(rules_->handle_dictation_signal(600, "DICTATION_STARTED"), 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(c_->get_number_of_patients(), 1);
    EXPECT_EQ(c_->get_current_patient_position(), 0);
    // A study no longer loaded: nothing to do, and the controller says it is gone.
    EXPECT_EQ(rules_->handle_dictation_signal(600, "DICTATION_STARTED"), 0);
    EXPECT_EQ(c_->remove_study(600, 0), -1);
}

TEST_P(DictationRules, with_the_worklist_off_a_signal_only_refreshes_the_status) {
    patient_with("N");
    other_patient(600, 'N');
    profile_->worklist_active_flag = 0;
    run_sql("update dare_study set status = 'D' where study_ref = 600");
    EXPECT_EQ(rules_->handle_dictation_signal(600, "DICTATION_COMPLETED"), 0);
    EXPECT_EQ(c_->get_number_of_patients(), 2);
    study_tree_ref s;
    ASSERT_EQ(c_->get_study_by_ref(600, s), 0);
    EXPECT_STREQ(s->get_status_letter().c_str(), "D");
}

// Another station's names go into the texts as they are: a name holding a
// placeholder is not filled again by the next value.
TEST(DictationTexts, each_value_is_filled_in_once) {
    norva_string_class text;
    EXPECT_EQ(dictation_refusal_text('t', 't', 0, "<%2>x", "ws9", text), 1577);
    EXPECT_STREQ(text.c_str(), "'<%2>x' on station ws9 is in the process of trainee dictating this study.");
    EXPECT_EQ(dictation_signal_text("TRAINEE_DICTATION_COMPLETED", "A<%3>", "P<%4>", "drb", "ws9", text), 1584);
    EXPECT_STREQ(text.c_str(),
                 "Trainee dictation has been completed for study with accession number 'A<%3>' and patient name "
                 "'P<%4>' by user 'drb' on station ws9. Would you like to remove this study from your worklist?");
    EXPECT_EQ(dictation_refusal_text('N', 'd', 0, "u", "h", text), 0);
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(dictation_signal_text("DICTATION_PAUSED", "A", "P", "U", "H", text), -1);
    EXPECT_STREQ(text.c_str(), "");
}

INSTANTIATE_TEST_SUITE_P(Databases, DictationRules, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace dictation_test
