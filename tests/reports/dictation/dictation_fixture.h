// The dictation rules over the program's controller and the real screen
// format engine on both databases: the patient's studies stored in
// dare_study with their status letters, the users' privileges in
// dare_user, dictation events written into qeb_event as another station
// writes them, every message box answered by a responder that records its
// text, and the messages the rules send recorded.
#pragma once
#include <string>
#include <vector>

#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"
#include "reports/dictation/dictation_base.h"
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"
#include "tests/display/engine/engine_fixture.h"

namespace dictation_test {

using controller_test::engine_test;

// Tests call log_in, then patient_with to give the tree node and the dare_study row the same
// letter, then event and answer_boxes before driving the rules. Results are read from both sides:
// stored() asks the database and letter() the loaded node, so a test can tell a written status
// from one merely held in memory.
class dictation_fixture : public engine_test {
protected:
    void SetUp() override {
        engine_test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the outcome has
        // to be tested here before db_ and the controller are used.
        if (IsSkipped() || HasFatalFailure()) return;
        get_controller_companions().database = &db_;
        rules_ = new dictation_base_class;
        get_controller_companions().dictation = rules_.get();
        ASSERT_EQ(the_dictation_rules(), rules_.get());
        profile_ = new user_profile_class;
        profile_->user_id = "reader1";
        profile_->worklist_active_flag = 1;
        current_user_profile() = profile_;
        for (const char* u : {"reader1 RADIOLOGIST", "junior TRAINEE", "drb RADIOLOGIST"}) {
            const std::string row = u;
            // One space parts user from privilege: "junior TRAINEE" splits at 6 into 'junior' and
            // 'TRAINEE'.
            const size_t space = row.find(' ');
            ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('" + row.substr(0, space) +
                              "', '" + row.substr(space + 1) + "')"),
                      0);
        }
        // The recorder is given a pointer to sent_log_, which is declared after sent_ and so
        // destroyed before it; TearDown therefore resets the recorder while the log still exists.
        sent_.reset(new seam_test::recorder("dictation", &sent_log_,
                                            {study_status_change_message, prompt_to_save_message,
                                             empty_worklist_message}));
        ASSERT_TRUE(sent_->make());
        ASSERT_EQ(sent_->register_with_router(), 0);
        // Each message becomes one line, its number followed by its words, such as "<number> 500"
        // for a status change of study 500. With no words, or a null pointer, the line is the
        // number alone.
        sent_->on_message = [this](uint32_t m, shell_word* w, int n) {
            std::string line = std::to_string(m);
            for (int i = 0; i < n && w; ++i) line += " " + std::to_string(w[i]);
            sent_words_.push_back(line);
        };
        c_->set_display_up(1);
        // A window object that outlives the idle turns of the boxes' loops.
        parent_window_.Attach(parent_);
        get_screen_area_record().parent = &parent_window_;
        the_image_controller() = c_.get();
    }
    // GoogleTest runs this even when SetUp skipped or failed part way, so each step has to cope
    // with members that were never filled.
    void TearDown() override {
        sent_.reset();
        the_image_controller() = nullptr;
        get_screen_area_record().parent = nullptr;
        parent_window_.Detach();
        // The list is static and outlives the fixture; an entry left by one test would still be
        // there in the next.
        dictation_base_class::pending_collision_popups().clear();
        rules_.release();
        profile_.release();
        engine_test::TearDown();
    }

    // The user logged in, by privilege.
    void log_in(const char* user) {
        c_->set_user_id(user);
        // A fresh profile drops settings made on the former one, so a test sets
        // single_click_to_dictate or worklist_active_flag after logging in.
        profile_ = new user_profile_class;
        profile_->user_id = user;
        profile_->worklist_active_flag = 1;
        current_user_profile() = profile_;
    }
    // A patient of studies 500.. with their letters, stored and loaded,
    // made current and shown.
    void patient_with(const std::string& letters, const char* id = "PID1", int first_ref = 500) {
        // One study is made per letter: "dN" gives study 500 with "d" and 501 with "N". Rows of an
        // earlier call stay in dare_study, so a test that loads again passes another first_ref.
        make_patient(static_cast<int>(letters.size()), 1, id);
        for (size_t i = 0; i < letters.size(); ++i) {
            study_tree_class& s = study_of(static_cast<int>(i));
            const int ref = first_ref + static_cast<int>(i);
            s.set_attribute(qdz_well_known::study.study_ref, static_cast<long>(ref));
            s.set_attribute(qdz_well_known::study.status, std::string(1, letters[i]).c_str());
            s.set_attribute(qdz_well_known::study.date_time_verified, 1L);
            s.set_attribute(qdz_well_known::study.accession_number, ("ACC" + std::to_string(ref)).c_str());
            store_study(ref, letters[i]);
        }
        patient_->set_attribute(qdz_well_known::patient.patient_name, "DOE^JANE");
        // This assertion, like those in store_study, returns only from the helper; the calling
        // test runs on with the failure recorded.
        ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    }
    // A second patient behind the current one, its study stored.
    patient_tree_ref other_patient(int ref, char letter) {
        patient_tree_ref p(new patient_tree_class);
        p->set_attribute(qdz_well_known::patient.patient_id, "PID2");
        p->set_attribute(qdz_well_known::patient.patient_name, "ROE^RICHARD");
        study_tree_ref s = study(ref, "1.9." + std::to_string(ref));
        s->add_series_to_tail(series(9000 + ref, "CT", 1));
        s->set_attribute(qdz_well_known::study.status, std::string(1, letter).c_str());
        s->set_attribute(qdz_well_known::study.date_time_verified, 1L);
        p->add_study_to_tail(s);
        // Added at the tail and not displayed, so the patient already shown keeps its position.
        c_->get_image_hierarchy()->add_child_to_tail(p);
        store_study(ref, letter);
        return p;
    }
    void store_study(int ref, char letter) {
        // Only the reference and the letter vary; study_status_id is 'READ' whatever the letter.
        // The UID built here, "1.9.600" for study 600, matches the one other_patient gives its
        // node.
        ASSERT_EQ(run_sql("insert into dare_study (study_ref, patient_ref, study_uid, status, study_status_id, "
                          "accession_number) values (" +
                          std::to_string(ref) + ", 1, '1.9." + std::to_string(ref) + "', '" + letter +
                          "', 'READ', 'ACC" + std::to_string(ref) + "')"),
                  0);
    }
    // The index must lie within the loaded studies, since the cast result is dereferenced at once.
    // Indexes shift down when a study is removed.
    study_tree_class& study_of(int i) { return *dynamic_cast<study_tree_class*>(patient_->child_at(i)); }
    study_tree_ref study_ref_of(int i) { return study_tree_ref(&study_of(i)); }
    // Another station's event for the study.
    void event(int ref, const char* user, const char* host, const char* type, int when = 100) {
        // The time tells events of one study apart: a test gives junior's start 50 against the
        // default 100 of drb's, and the texts then name drb.
        ASSERT_EQ(run_sql(std::string("insert into qeb_event (user_id, host, event_type, object_ref, "
                                      "date_time_created) values ('") +
                          user + "', '" + host + "', '" + type + "', " + std::to_string(ref) + ", " +
                          std::to_string(when) + ")"),
                  0);
    }
    // Answers "?" when the query fails and "-" when no row is fetched, as after a delete, so
    // neither can be mistaken for a status letter.
    std::string stored(int ref) {
        odbc_stmt_class s(db_.get_dbc());
        norva_string_class status;
        if (s.execute(("select status from dare_study where study_ref = " + std::to_string(ref)).c_str()) != 0)
            return "?";
        s.bind(1, status);
        const int rc = s.fetch();
        s.close();
        return rc == 0 ? status.c_str() : "-";
    }
    // Every box answered: its text recorded, then OK (answer 1) or Cancel.
    void answer_boxes(int answer) {
        // The order matters: the text is recorded, on_box runs while the box is still open, and
        // only then is the button clicked. That lets a test send a second signal during the first
        // one's question.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [this, answer](port::win::HWND dlg) {
            char text[1024] = "";
            port::win::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            boxes_.push_back(text);
            if (on_box) on_box();
            port::test::click(dlg, answer ? port::win::IDOK : port::win::IDCANCEL);
        });
    }
    // The messages of the kinds asked, with their words.
    std::string sent(uint32_t kind) const {
        // Matching lines are joined by commas in the order sent, and the result is empty when none
        // match, so comparing with "" proves that nothing of that kind went out.
        std::string out;
        for (const std::string& line : sent_words_)
            if (line.rfind(std::to_string(kind), 0) == 0) out += (out.empty() ? "" : ",") + line;
        return out;
    }
    // Reads the node, not the row; after a test updates dare_study directly the two differ until
    // something refreshes the node.
    std::string letter(int i) { return study_of(i).get_status_letter().c_str(); }

    port::afx::CWnd parent_window_;
    dictation_base_ref rules_;
    norva_ref_ptr<user_profile_class> profile_;
    std::unique_ptr<seam_test::recorder> sent_;
    std::vector<std::string> sent_log_, sent_words_, boxes_;
    // Empty unless a test sets it, and then run for every box until cleared.
    std::function<void()> on_box;
};

}  // namespace dictation_test
