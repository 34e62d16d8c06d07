// The panes around the outside controls, on both databases, over a worklist
// of patients whose studies the archive holds as rows: the calls each pane
// makes on its recording control (in order), the priors button's label and
// face, the study list's events turned into messages (refused for a study
// of another patient), the study information pane following the studies
// and rights, the comments window and the keywords tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/layout/screen_format.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/main_window/worklist_fixture.h"
#include "tools/dialogs/keywords_dialog_nt.h"
#include "tools/dialogs/service_dialog_nt.h"
#include "tools/dialogs/show_all_comments_dialog.h"
#include "tools/dialogs/study_info_dialog.h"
#include "tools/dialogs/study_list_dialog.h"

namespace {

using namespace port::win;
using port::com::variant;
using port::components::recorded_call;
using port::components::recording_component;
namespace pc = port::components;
namespace wk = qdz_well_known;

// Follows the window that hosts a control to its dispatch interface, and from there to the
// recording component behind it. The result is a plain pointer taken from a temporary reference,
// so it is usable only while something else, such as the hosting window, keeps the component
// alive. The tests check it for null before reading calls.
recording_component* recording_of_control(HWND site) {
    return pc::recording_of(port::com::control_dispatch(site).get());
}

// "0x68030012 put" for each call, one line each.
std::string dispids(const std::vector<recorded_call>& calls) {
    std::string out;
    char line[40];
    for (const recorded_call& c : calls) {
        // The id is zero-padded to eight hex digits and followed by a space, so the expected
        // strings in the tests also end in a space. The cast is needed because a DISPID is a
        // signed long while %x takes an unsigned int.
        std::snprintf(line, sizeof line, "%08x ", static_cast<unsigned>(c.dispid));
        out += line;
    }
    return out;
}

// The type tag is looked at before a union member is read. A type not covered here becomes "?", so
// an argument of an unexpected type shows up as a failed comparison.
std::string text_of(const variant& v) {
    switch (v.vt) {
    case VT_BSTR: return port::com::utf8_of(v.bstrVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_BOOL: return v.boolVal ? "true" : "false";
    default: return "?";
    }
}

// The calls of one dispatch id: their first arguments as text.
std::vector<std::string> arguments(const std::vector<recorded_call>& calls, DISPID id) {
    std::vector<std::string> out;
    // A call without arguments adds an empty string instead of being left out, so the size of the
    // result is the number of calls with that id. Several tests use only that size.
    for (const recorded_call& c : calls)
        if (c.dispid == id) out.push_back(c.args.empty() ? "" : text_of(c.args[0]));
    return out;
}

// The study list with its button recorded.
class recorded_study_list : public study_list_dialog_class {
public:
    // Each entry joins label and face, so one comparison covers both: the label "1 Prior Study"
    // with priors true is stored as "1 Prior Study / 183".
    std::vector<std::string> faces;
    std::vector<int32_t> flags;

protected:
    // Replaces the step that would touch the real button, so a test can see each labelling as one
    // entry in faces. The 0 tells the caller it succeeded.
    int set_priors_button(const char* label, bool priors) override {
        faces.push_back(std::string(label) + (priors ? " / 183" : " / 545"));
        return 0;
    }
    int set_priors_button_flag(int32_t flag) override {
        flags.push_back(flag);
        return 0;
    }
};

// The study information pane with its screen's study and rights given.
class given_study_info : public study_info_dialog_class {
public:
    // Keyed by screen number. A screen without an entry counts as having no study.
    std::map<int32_t, study_tree_ref> selected;
    // Modes listed here are answered with 0 by study_access, whatever the study; the others get 1.
    std::set<int32_t> refused_modes;

protected:
    int study_access(int32_t mode, study_tree_class&) override { return refused_modes.count(mode) ? 0 : 1; }
    // Sets out in both cases: a missing entry gives an empty reference and -1, so nothing from an
    // earlier call stays in the caller's variable.
    int selected_study(int32_t screen, study_tree_ref& out) override {
        auto it = selected.find(screen);
        out = it == selected.end() ? study_tree_ref() : it->second;
        return it == selected.end() ? -1 : 0;
    }
};

class given_keywords : public keywords_dialog_class_nt {
public:
    study_tree_ref selected;

protected:
    // Answers 0 even while selected is empty, so it is left to the dialog itself to notice the
    // null study. The first start in the keywords test depends on this.
    int selected_study(int32_t, study_tree_ref& out) override {
        out = selected;
        return 0;
    }
};

// The controller whose study mode the tests set.
class panes_controller : public main_window_test::worklist_controller {
public:
    void store_study_mode(int32_t mode) { m_study_mode = mode; }
};

// Shared setup for the pane tests, run once per database name. Dialogs are made only when a test
// asks for them, so a test can set the station's configuration, the profile or a component
// registration first and have the new window pick it up.
class Panes : public main_window_test::worklist_fixture {
protected:
    void SetUp() override {
        worklist_fixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before anything is built on it. TearDown still runs afterwards and
        // must cope with members that were never set.
        if (IsSkipped() || HasFatalFailure()) return;
        // This table holds the prior study texts that the button labels are compared with.
        // TearDown switches back to English.
        ASSERT_EQ(get_string_table().set_language("Dialogtest"), 0);
        controller_ = new panes_controller;
        controller_->set_image_hierarchy(top_);
        the_image_controller() = controller_.get();
        // A copy, taken before any test changes fonts or monitor counts, so that TearDown can put
        // the station back as it was.
        saved_ = get_display_station().config();
        messages_.reset(new seam_test::recorder("panes", &message_log_,
                                                {study_info_message, show_his_report_message,
                                                 add_to_retrieve_queue_message}));
        ASSERT_TRUE(messages_->make());
        ASSERT_EQ(messages_->register_with_router(), 0);
        // Turns a message into one line of text: its number, then its words. A word is read as a
        // string pointer only where the message carries one: the first word of study_info_message,
        // and the words after the first of show_his_report_message. The rest print as numbers.
        // Three words 42, "ACC 1" and "20240101" on message 1196 give "1196 42 ACC 1 20240101".
        // The strings are copied during the send, so no pointer is kept.
        messages_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string text = std::to_string(m);
            for (int i = 0; i < count; ++i)
                text += " " + (m == study_info_message && i == 0 ? std::string(reinterpret_cast<const char*>(words[i]))
                               : m == show_his_report_message && i > 0
                                   ? std::string(reinterpret_cast<const char*>(words[i]))
                                   : std::to_string(words[i]));
            words_.push_back(text);
        };
    }
    void TearDown() override {
        // The windows go before the objects behind them are reset. A test makes only the dialogs
        // it needs, and some are already destroyed by then, so both the pointer and the window
        // handle are checked.
        for (CNTDialog* d : std::initializer_list<CNTDialog*>{list_.get(), info_.get(), comments_.get(), keywords_.get()})
            if (d && d->m_hWnd) d->DestroyWindow();
        list_.reset();
        info_.reset();
        comments_.reset();
        keywords_.reset();
        messages_.reset();
        // Without a controller, SetUp stopped before saved_ was filled, and writing it back would
        // replace the station's configuration with a default one.
        if (controller_) get_display_station().config() = saved_;
        // Some tests register a study list that fails to start, or give the keywords class id to
        // another name. Registering the components again keeps that from reaching the next test.
        pc::register_components();
        get_string_table().set_language("English");
        worklist_fixture::TearDown();
    }

    // Archive rows: a patient and its studies (refs given).
    void archive(const char* patient_id, int patient_ref, std::initializer_list<long> study_refs) {
        // Rows an earlier test left go first.
        ASSERT_EQ(run_sql("delete from dare_study where patient_ref = " + std::to_string(patient_ref)), 0);
        ASSERT_EQ(run_sql("delete from patient where patient_ref = " + std::to_string(patient_ref)), 0);
        // A study reference may also be left under a different patient, which the delete by
        // patient_ref does not reach, so the studies are removed by their own reference too.
        for (long ref : study_refs) ASSERT_EQ(run_sql("delete from dare_study where study_ref = " + std::to_string(ref)), 0);
        // The patient row goes in before the studies that name it. A failed assertion in this
        // helper returns from the helper alone; the test that called it runs on.
        ASSERT_EQ(run_sql("insert into patient (patient_ref, patient_id) values (" + std::to_string(patient_ref) +
                          ", '" + patient_id + "')"),
                  0);
        for (long ref : study_refs)
            ASSERT_EQ(run_sql("insert into dare_study (study_ref, patient_ref) values (" + std::to_string(ref) + ", " +
                              std::to_string(patient_ref) + ")"),
                      0);
    }
    // A loaded study of the patient with that ref and status.
    study_tree_ref loaded(const patient_tree_ref& p, long ref, const char* status = "N", const char* uid = "") {
        qdz_object_class row;
        row.set_attribute(wk::study.study_ref, ref);
        row.set_attribute(wk::study.status, status);
        row.set_attribute(wk::study.study_id, ("ID" + std::to_string(ref)).c_str());
        // Without a uid the study gets one from its reference, for example "1.2.600" for 600, so
        // different references mean different studies. Passing a uid lets two references share
        // one. The temporary string lives until the end of the whole statement, so the pointer is
        // valid during the call.
        row.set_attribute(wk::study.study_uid, *uid ? uid : ("1.2." + std::to_string(ref)).c_str());
        study_tree_ref s(new study_tree_class(row));
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
        // used in a function that returns one. The same holds in make().
        EXPECT_EQ(p->add_study_to_tail(s), 0);
        return s;
    }

    // Creates the dialog object and its window, and replaces whatever the pointer held. A window
    // that belongs to an earlier object must be destroyed by the caller beforehand, as the
    // comments test does in its loop.
    template <class D>
    D& make(std::unique_ptr<D>& d, uint32_t template_id) {
        d = std::make_unique<D>();
        EXPECT_EQ(d->create_and_register_dialog_on_demand(template_id, nullptr, 1), 0);
        return *d;
    }
    // Makes the pane on first use and returns the same one afterwards. Configuration that matters
    // at creation must therefore be set before the first call, including a call made through
    // list_control().
    recorded_study_list& list() { return list_ ? *list_ : make(list_, study_list_dialog_class::IDD); }
    recording_component* list_control() { return recording_of_control(list().m_control.m_hWnd); }
    int send(uint32_t message, shell_word* words = nullptr, int count = 0) {
        return get_message_router()->send_message(message, words, count);
    }
    // Takes the arguments by value so that each event has its own modifiable array to pass on.
    // S_OK is expected even for events the pane refuses.
    void fire(recording_component* r, DISPID id, std::vector<variant> args) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->fire(id, args.data(), args.size()), S_OK);
    }

    rq_all_rights rights_;
    norva_ref_ptr<panes_controller> controller_;
    ae_config_class saved_;
    std::unique_ptr<recorded_study_list> list_;
    std::unique_ptr<given_study_info> info_;
    std::unique_ptr<show_all_comments_dialog_class> comments_;
    std::unique_ptr<given_keywords> keywords_;
    std::unique_ptr<seam_test::recorder> messages_;
    std::vector<std::string> message_log_;
    std::vector<std::string> words_;
};

TEST_P(Panes, the_study_list_starts_its_control_in_order_and_labels_the_priors_button_by_the_archive) {
    get_display_station().config().font_name = "Arial";
    get_display_station().config().font_size = 9;
    recording_component* control = list_control();
    ASSERT_TRUE(control);
    // The calls made while the window is created, all properties first. The start call 6003001f
    // comes only after them; it is the one a later test makes answer false.
    EXPECT_EQ(dispids(control->calls()),
              "68030012 68030011 68030013 6803000d 6803000e 68030007 68030006 68030005 68030004 6803000c 6003001f "
              "60030022 ");
    EXPECT_TRUE(list().control_started());

    // The archive's studies against those loaded: the label, the face.
    archive("P1", 1, {11});
    archive("P2", 2, {21, 22});
    archive("P3", 3, {31, 32, 33});
    patient_tree_ref p1 = add_patient("One", "P1"), p2 = add_patient("Two", "P2"), p3 = add_patient("Three", "P3");
    loaded(p1, 11);
    loaded(p2, 21);
    for (long ref : {31L, 32L, 33L}) loaded(p3, ref);
    // The number in the label is the archived studies less one; the face depends on whether the
    // archive holds studies that are not loaded. One archived and one loaded gives 0 and face 545.
    // Two archived and one loaded gives 1 and face 183. Three archived and three loaded gives 2
    // but face 545, as nothing is left to fetch.
    const struct {
        int32_t position;
        const char* face;
    } cases[] = {
        {0, "0 Prior Studies / 545"},
        {1, "1 Prior Study / 183"},
        {2, "2 Prior Studies / 545"},
    };
    for (const auto& c : cases) {
        controller_->set_current_patient(c.position);
        // Cleared after the patient is set, so that the single entry expected below can only come
        // from the message.
        list().faces.clear();
        send(patient_change_end_message);
        ASSERT_EQ(list().faces.size(), 1u) << c.face;
        EXPECT_EQ(list().faces[0], c.face);
        // The button's flag follows the same rule.
        list().flags.clear();
        // This message updates the flag; the text and face were already checked through
        // patient_change_end_message.
        send(refresh_buttons_message);
        ASSERT_EQ(list().flags.size(), 1u);
        EXPECT_EQ(list().flags[0], c.position == 1 ? 1 : 0) << c.face;
    }

    // Without the texts: "XXXXX" with a line for each.
    get_string_table().set_language("English");
    rq_log_capture log;
    list().faces.clear();
    send(patient_change_end_message);
    ASSERT_EQ(list().faces.size(), 1u);
    // The third patient is still current, so the number 2 stays, and each of the two missing words
    // falls back to "XXXXX" on its own.
    EXPECT_EQ(list().faces[0], "2 XXXXX XXXXX / 545");
    EXPECT_TRUE(log.contains(": unable to load LR string LANGUAGE_RESOURCES_PRIOR")) << log.text();
    EXPECT_TRUE(log.contains(": unable to load LR string LANGUAGE_RESOURCES_STUDY")) << log.text();
}

TEST_P(Panes, the_study_list_queries_the_patient_and_turns_its_events_into_messages) {
    archive("Q1", 1, {41, 42});
    // Study 99 is in the archive, but its patient is never added to the worklist, which makes it
    // the study to be refused below.
    archive("Q9", 9, {99});
    patient_tree_ref p = add_patient("Q", "Q1");
    // Only 41 of the two archived studies is loaded. It is the one handed to the control, while 42
    // remains as the prior study that the events ask for.
    loaded(p, 41);
    controller_->set_current_patient(0);
    recording_component* control = list_control();
    ASSERT_TRUE(control);
    // Drops the calls made at creation, so the sequence below is that of show_form alone.
    control->clear_calls();
    ASSERT_EQ(list().show_form(1), 0);
    EXPECT_TRUE(IsWindowVisible(list().m_hWnd));
    EXPECT_EQ(dispids(control->calls()), "60030018 60030015 68030010 60030016 60030019 6003001a ");
    EXPECT_EQ(arguments(control->calls(), 0x60030016), std::vector<std::string>{"Q1"});
    EXPECT_EQ(arguments(control->calls(), 0x6003001a), std::vector<std::string>{"41"});

    // Add, add and display, a report, a retrieve: the messages with their values.
    fire(control, 5, {variant::i4(42)});
    fire(control, 13, {variant::i4(42)});
    fire(control, 3, {variant::i4(42), variant::text("ACC 1"), variant::text("20240101")});
    fire(control, 4, {variant::i4(42), variant::i4(0), variant::i4(0), variant::text("")});
    // Events 5 and 13 both become message 1178 and differ only in the leading text. Event 3
    // becomes 1196 with all three values, and event 4 becomes 1197 with the study reference alone.
    EXPECT_EQ(words_, (std::vector<std::string>{"1178 WL_STUDY_INFO 42", "1178 WL_STUDY_INFO_AND_DISPLAY 42",
                                                 "1196 42 ACC 1 20240101", "1197 42"}));

    // A study of a patient not listed is refused, with a line.
    words_.clear();
    {
        rq_log_capture log;
        fire(control, 5, {variant::i4(99)});
        fire(control, 4, {variant::i4(99), variant::i4(0), variant::i4(0), variant::text("")});
        // Unlike 99, this reference is not in the archive at all. It must not produce a message
        // either.
        fire(control, 5, {variant::i4(12345)});
        EXPECT_TRUE(log.contains(": study 99 is not a study of the listed patients, refused")) << log.text();
    }
    EXPECT_TRUE(words_.empty());

    // After an add the next refresh is skipped, the one after runs.
    control->clear_calls();
    // Call 60030019 marks a query. Several add events came before, yet just one refresh is
    // swallowed: the skip does not add up per event.
    send(studies_changed_message);
    EXPECT_EQ(arguments(control->calls(), 0x60030019).size(), 0u);
    send(studies_changed_message);
    EXPECT_EQ(arguments(control->calls(), 0x60030019).size(), 1u);

    // Right clicks in the control hide the pane; another button does not.
    fire(control, 10, {variant::i4(1)});
    EXPECT_TRUE(IsWindowVisible(list().m_hWnd));
    fire(control, 10, {variant::i4(2)});
    EXPECT_FALSE(IsWindowVisible(list().m_hWnd));
    // Shown again, because the next event could prove nothing on a pane that is already hidden.
    // Event 7 gives the button as a short, where event 10 gives it as a long.
    ASSERT_EQ(list().show_form(1), 0);
    fire(control, 7, {variant::i2(2), variant::i2(0), variant::r4(1), variant::r4(1)});
    EXPECT_FALSE(IsWindowVisible(list().m_hWnd));
    // Hidden: no query.
    control->clear_calls();
    send(studies_changed_message);
    EXPECT_TRUE(control->calls().empty());
}

TEST_P(Panes, a_study_list_without_a_start_or_a_loaded_study_refuses) {
    // A patient without a loaded study: nothing queried.
    add_patient("Empty", "E1");
    controller_->set_current_patient(0);
    {
        rq_log_capture log;
        // The patient has no study to query by, so the refresh fails before it reaches the
        // control, as the count of 60030019 calls confirms.
        EXPECT_EQ(list().refresh_query(), -1);
        EXPECT_TRUE(log.contains("study_list_dialog_class::refresh_query: could not get first patient")) << log.text();
    }
    EXPECT_EQ(arguments(list_control()->calls(), 0x60030019).size(), 0u);

    // A control whose start answers false: every start refused.
    pc::register_recording(pc::study_list_progid, pc::study_list_clsid, true,
                           {{0x6003001f, variant::boolean(false)}});
    // Made after the changed registration, so that its control is the one that fails to start. It
    // is a local and not list_, so TearDown does not know it and the test must destroy the window
    // itself.
    std::unique_ptr<recorded_study_list> failed;
    rq_log_capture log;
    make(failed, study_list_dialog_class::IDD);
    EXPECT_FALSE(failed->control_started());
    EXPECT_EQ(failed->show_form(1), -1);
    // Asked twice to show that the refusal lasts and the first attempt does not leave the pane in
    // a state where the second succeeds.
    EXPECT_EQ(failed->show_form(1), -1);
    EXPECT_FALSE(IsWindowVisible(failed->m_hWnd));
    EXPECT_TRUE(log.contains(": study list control startup failed not proceeding...")) << log.text();
    // 1248 with 9 makes the window again: still refused.
    shell_word words[2] = {9, 0};
    // The message carries the address of the word array in WPARAM and the number of words in
    // LPARAM. SendMessage returns only when it has been handled, so the local array lives long
    // enough.
    SendMessage(failed->m_hWnd, update_form_message, reinterpret_cast<WPARAM>(words), 2);
    // The handle is read again from the object, because the window was made anew and the earlier
    // handle no longer counts.
    ASSERT_TRUE(failed->m_hWnd);
    EXPECT_EQ(failed->show_form(1), -1);
    failed->DestroyWindow();
}

TEST_P(Panes, the_study_information_pane_follows_the_selected_study_its_status_and_rights) {
    patient_tree_ref p = add_patient("I", "I1");
    controller_->set_current_patient(0);
    controller_->store_study_mode(STUDY_MODE_TWO_SCREENS);
    current_user_profile()->clinical_info = 1;
    given_study_info& info = make(info_, study_info_dialog_class::IDD);
    recording_component* control = recording_of_control(info.m_control.m_hWnd);
    ASSERT_TRUE(control);
    EXPECT_EQ(dispids(control->calls()),
              "68030011 68030001 68030002 68030000 6803000b 6803000a 6803000e 6803000d 6803000c 6803000f 60030035 ");

    // The status decides: "N" and "d" show, the rest hide.
    const struct {
        const char* status;
        bool shown;
    } statuses[] = {{"N", true}, {"d", true}, {"D", false}, {"T", false}, {"r", false}, {"R", false}};
    long ref = 500;
    for (const auto& s : statuses) {
        // Counting up gives references 501 to 506, each with its own uid. A repeated uid would be
        // taken for the study already shown, and the show call expected below would not come.
        info.selected[0] = loaded(p, ++ref, s.status);
        // Hidden by hand first, so that a visible pane afterwards is the work of this message and
        // not left from the previous status.
        ShowWindow(info.m_hWnd, SW_HIDE);
        control->clear_calls();
        send(patient_change_end_message);
        EXPECT_EQ(IsWindowVisible(info.m_hWnd) != 0, s.shown) << s.status;
        if (s.shown) {
            EXPECT_EQ(dispids(control->calls()),
                      "6803000c 68030003 68030010 6803000f 68030009 68030008 68030007 68030006 68030005 68030004 "
                      "60030040 ");
            EXPECT_EQ(arguments(control->calls(), 0x68030003), std::vector<std::string>{std::to_string(ref)});
        }
    }

    // The same study again: shown, no second show call.
    info.selected[0] = loaded(p, 600, "N", "1.2.600");
    send(patient_change_end_message);
    control->clear_calls();
    // A new reference with the uid of study 600. The pane recognises the study by its uid, so it
    // makes no second show call.
    info.selected[0] = loaded(p, 601, "N", "1.2.600");
    send(selected_study_changed_message);
    EXPECT_EQ(arguments(control->calls(), 0x60030040).size(), 0u);
    EXPECT_TRUE(IsWindowVisible(info.m_hWnd));
    // A status change of its study shows it again; of another, not.
    control->clear_calls();
    shell_word other[1] = {999};
    send(study_status_change_message, other, 1);
    EXPECT_EQ(arguments(control->calls(), 0x60030040).size(), 0u);
    // The pane answers to 601 and not to 600: it took over the newly selected study even though it
    // made no show call for it.
    shell_word own[1] = {601};
    send(study_status_change_message, own, 1);
    EXPECT_EQ(arguments(control->calls(), 0x60030040).size(), 1u);

    // Without the right to view study information the pane hides.
    info.refused_modes = {STUDY_INFO_VIEW_MODE};
    // A study with a new uid and a status that would show, so the missing right is the only reason
    // left for hiding.
    info.selected[0] = loaded(p, 700, "N");
    send(selected_study_changed_message);
    EXPECT_FALSE(IsWindowVisible(info.m_hWnd));
    send(patient_change_end_message);
    EXPECT_FALSE(IsWindowVisible(info.m_hWnd));
    info.refused_modes.clear();

    // The second screen of a pair hides; a screen number past the last
    // (they count from 0) changes nothing.
    send(patient_change_end_message);
    // The right is back and the pane must be visible here, otherwise the check that the second
    // screen hides it would pass without testing anything.
    ASSERT_TRUE(IsWindowVisible(info.m_hWnd));
    info.screen_number = 1;
    EXPECT_EQ(info.OnNewPatient(), 1);
    EXPECT_FALSE(IsWindowVisible(info.m_hWnd));
    // The count itself is the first number past the end: with two screens, 0 and 1 are valid and 2
    // is not.
    info.screen_number = get_display_station().screen_count();
    control->clear_calls();
    EXPECT_EQ(info.OnCheckValidity(), 1);
    EXPECT_TRUE(control->calls().empty());

    // The profile's flag clear: a hidden pane stays hidden.
    info.screen_number = 0;
    // The pane was hidden by the second-screen step above. Study 700 and the rights would show it
    // again, so only the cleared flag keeps it hidden.
    current_user_profile()->clinical_info = 0;
    send(patient_change_end_message);
    EXPECT_FALSE(IsWindowVisible(info.m_hWnd));
}

TEST_P(Panes, the_comments_window_hands_the_patient_only_while_shown) {
    patient_tree_ref p = add_patient("C", "C1");
    controller_->set_current_patient(0);
    // The calls 68030006 and 68030007 are made only when the font has both a name and a size other
    // than zero. If either is missing, both calls are left out and the rest keep their order.
    const struct {
        const char* font;
        int32_t size;
        const char* calls;
    } fonts[] = {
        {"Arial", 9, "68030002 68030003 68030005 68030001 68030006 68030007 6003000e "},
        {"", 9, "68030002 68030003 68030005 68030001 6003000e "},
        {"Arial", 0, "68030002 68030003 68030005 68030001 6003000e "},
    };
    for (const auto& f : fonts) {
        get_display_station().config().font_name = f.font;
        get_display_station().config().font_size = f.size;
        // make() replaces the object, so the window of the previous round has to go first.
        // TearDown sees only the last one.
        if (comments_ && comments_->m_hWnd) comments_->DestroyWindow();
        show_all_comments_dialog_class& comments = make(comments_, show_all_comments_dialog_class::IDD);
        recording_component* control = recording_of_control(comments.m_comments.m_hWnd);
        ASSERT_TRUE(control);
        EXPECT_EQ(dispids(control->calls()), f.calls) << f.font << " " << f.size;
    }
    show_all_comments_dialog_class& comments = *comments_;
    recording_component* control = recording_of_control(comments.m_comments.m_hWnd);
    // Hidden: a patient change leaves the control alone.
    control->clear_calls();
    send(patient_change_end_message);
    EXPECT_TRUE(control->calls().empty());
    // Started: the patient, then a refresh; the hide-dialogs message leaves it shown.
    ASSERT_EQ(comments.start_mode(show_all_comments_dialog_class::SHOW_ALL_COMMENTS_MODE), 0);
    EXPECT_EQ(dispids(control->calls()), "68030004 6003000f ");
    EXPECT_EQ(arguments(control->calls(), 0x68030004), std::vector<std::string>{"C1"});
    get_message_router()->broadcast_message(hide_dialogs_message, 0, 0);
    EXPECT_TRUE(IsWindowVisible(comments.m_hWnd));
    // Escape hides it.
    MSG esc{comments.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    // A true result means the key has been dealt with and is not to be dispatched any further.
    EXPECT_TRUE(comments.PreTranslateMessage(&esc));
    EXPECT_FALSE(IsWindowVisible(comments.m_hWnd));
}

TEST_P(Panes, the_keywords_tool_hands_the_component_its_values_in_order) {
    patient_tree_ref p = add_patient("K", "K1");
    ae_config_class& config = get_display_station().config();
    config.num_x_monitors = 2;
    config.num_y_monitors = 1;
    config.display_starting_monitor_x = 1;
    config.font_name = "Arial";
    config.font_size = 9;
    port::com::ref<port::com::dispatch> made;
    // The tool lets its component go after each use, so the factory keeps a reference of its own
    // in made. Without it the recorded calls would be gone before the test could read them.
    port::com::register_factory(pc::keywords_progid, pc::keywords_clsid, [&made] {
        made = port::com::ref<port::com::dispatch>(new recording_component(pc::keywords_progid, false));
        return made;
    });
    given_keywords& keywords = make(keywords_, keywords_dialog_class_nt::IDD);
    keywords.screen_number = 1;

    // No study: the station's values, never run.
    {
        rq_log_capture log;
        EXPECT_EQ(keywords.start_mode(keywords_dialog_class_nt::KEYWORDS_MODE), -1);
        EXPECT_TRUE(log.contains(": current study is NULL")) << log.text();
    }
    ASSERT_TRUE(pc::recording_of(made.get()));
    // The values are put before the study is looked at, so the eleven puts are recorded even
    // though the start fails. The three calls that need a study are missing.
    EXPECT_EQ(dispids(pc::recording_of(made.get())->calls()),
              "68030000 68030001 68030002 6803000a 6803000c 6803000b 68030006 6803000d 68030005 68030004 68030003 ");

    keywords.selected = loaded(p, 77);
    EXPECT_EQ(keywords.start_mode(keywords_dialog_class_nt::KEYWORDS_MODE), 0);
    // The second start made a new component and the factory stored it in made, so this record
    // starts from nothing and does not continue the first one.
    const std::vector<recorded_call>& calls = pc::recording_of(made.get())->calls();
    EXPECT_EQ(dispids(calls), "68030000 68030001 68030002 6803000a 6803000c 6803000b 68030006 6803000d 68030005 "
                              "68030004 68030003 6003000f 6003000e 60030010 ");
    EXPECT_EQ(arguments(calls, 0x68030003), std::vector<std::string>{"2"});
    EXPECT_EQ(arguments(calls, 0x6003000f), std::vector<std::string>{"77"});
    EXPECT_EQ(arguments(calls, 0x6003000e), std::vector<std::string>{"ID77"});
    // Let go after each use.
    EXPECT_EQ(keywords.m_keywords.m_lpDispatch, nullptr);

    // Nobody registered under the name (another name took its class id):
    // the line and -1.
    pc::register_recording("rq.test.nobody", pc::keywords_clsid, false);
    rq_log_capture log;
    // Study 77 is still selected, so this -1 comes from the missing component and not from a
    // missing study.
    EXPECT_EQ(keywords.start_mode(keywords_dialog_class_nt::KEYWORDS_MODE), -1);
    EXPECT_TRUE(log.contains(": Could not initialize norva_keywords.dll. Is it registered on the system?"))
        << log.text();
}

TEST_P(Panes, the_service_tool_covers_the_first_monitor_and_lays_out_its_panes) {
    auto* service = new service_dialog_class_nt;
    ASSERT_EQ(service->create_and_register_dialog_on_demand(service_dialog_class_nt::IDD, nullptr, 1), 0);
    // The test never deletes the object: it hands it over here and ends it through DestroyWindow
    // at the bottom.
    service->set_owned_by_window();
    // Another tool's mode: a click does nothing.
    EXPECT_EQ(service->image_left_up(1, 1, 12345), -1);
    ASSERT_EQ(service->start_mode(service_dialog_class_nt::SERVICE_MODE), 0);
    RECT r{};
    GetWindowRect(service->m_hWnd, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 1024);
    // The timer message is sent directly, so the layout has run by the time the call returns and
    // the test does not wait for a real timer.
    SendMessage(service->m_hWnd, WM_TIMER, service_dialog_class_nt::LAYOUT_TIMER, 0);
    // Integer arithmetic, multiplied before dividing: 1024 * 2 / 3 is 682 and 1024 / 3 is 341. The
    // upper pane runs from 5 to 677, the lower from 687 to 988, which leaves 10 pixels between
    // them.
    const struct {
        int id;
        RECT want;
    } panes[] = {{37, {5, 5, 5 + 1260, 5 + 1024 * 2 / 3 - 10}},
                 {38, {5, 1024 * 2 / 3 + 5, 5 + 1260, 1024 * 2 / 3 + 5 + 1024 / 3 - 40}}};
    for (const auto& p : panes) {
        RECT got{};
        GetWindowRect(GetDlgItem(service->m_hWnd, p.id), &got);
        // Sizes are compared as they come, but the position is in screen coordinates and has to be
        // converted to the dialog's client area first.
        POINT corner{got.left, got.top};
        ScreenToClient(service->m_hWnd, &corner);
        RECT origin{};
        GetWindowRect(service->m_hWnd, &origin);
        // Client coordinates of the pane against the window's outer size.
        EXPECT_EQ(got.right - got.left, p.want.right - p.want.left) << p.id;
        EXPECT_EQ(got.bottom - got.top, p.want.bottom - p.want.top) << p.id;
        EXPECT_EQ(corner.x, p.want.left) << p.id;
        EXPECT_EQ(corner.y, p.want.top) << p.id;
    }
    service->DestroyWindow();
}

// The dump of a capture is the calling thread's lines up to its level, in
// memory; another thread's line and a line above the level go to the log.
TEST(HijackPrint, captures_the_calling_threads_lines_alone) {
    rq_log_capture log(3);
    // Starts with text in it, to show that a capture replaces the target's content and does not
    // append to it.
    std::string target = "old";
    hijack_print(
        [] {
            norva_log_debug() << "dump line 1" << norva_log_eol;
            std::thread other([] { norva_log_error() << "another thread's line" << norva_log_eol; });
            // Joined before the next line is logged, so the other thread's line falls in the
            // middle of the running capture.
            other.join();
            norva_log_audit() << "dump line 2" << norva_log_eol;
            std::string nested;
            // A capture inside a running one is refused: its target stays empty, and the inner
            // line does not appear in the outer text either.
            hijack_print([] { norva_log_debug() << "nested" << norva_log_eol; }, 7, nested);
            EXPECT_EQ(nested, "");
        },
        7, target);
    // The refused nested capture's line is the calling thread's too.
    EXPECT_EQ(target, " dump line 1\r\n dump line 2\r\n service_dialog_class_nt - hijack_print: a capture is running "
                      "already\r\n");
    EXPECT_TRUE(log.contains("another thread's line")) << log.text();
    EXPECT_FALSE(log.contains("dump line")) << log.text();
    // A level of 1: debug lines are the log's again, not the capture's.
    hijack_print([] { norva_log_error() << "an error meanwhile" << norva_log_eol; }, 1, target);
    // The text of the first capture is gone even though this one caught nothing.
    EXPECT_EQ(target, "");
    EXPECT_TRUE(log.contains("an error meanwhile")) << log.text();
}

// The service text of a cell's image read from a file made by dcmtk: the
// header dump lists dcmdump's tags in order; the text ends with the object
// reference, the frame number of a frame of many, and the pixel data path
// only where it is not the header's.
TEST_P(Panes, the_service_report_of_an_image_read_from_its_file) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmdump");
    rq_temp_dir dir;
    const std::string dump = dir.file("ct.dump"), file = dir.file("ct.dcm");
    {
        FILE* f = std::fopen(dump.c_str(), "w");
        ASSERT_TRUE(f);
        // Eight elements for a 2 by 2 image of 16 bits, with four pixel values to match. Without
        // the pixel data, seven tags are left to compare.
        std::fputs("(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3.4]\n(0010,0020) LO [P-7]\n"
                   "(0020,000d) UI [1.2.3]\n(0028,0010) US 2\n(0028,0011) US 2\n(0028,0100) US 16\n"
                   "(7fe0,0010) OW 0\\1\\2\\3\n",
                   f);
        std::fclose(f);
    }
    ASSERT_EQ(rq_run("dump2dcm '" + dump + "' '" + file + "'"), 0);
    std::string theirs_text;
    ASSERT_EQ(rq_run("dcmdump -q '" + file + "'", &theirs_text), 0);
    // Collects the tags of a dump in order, each as eight digits such as "00100020". It reads both
    // notations, "(0010,0020)" from dcmdump and "0010 0020 " from the report. Groups 0002 and 7fe0
    // are dropped on both sides, so the comparison covers the remaining elements.
    auto tags = [](const std::string& text, bool parenthesised) {
        std::vector<std::string> out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            char g[5] = {}, e[5] = {};
            const char* at = line.c_str();
            while (*at == ' ') ++at;
            // A space in a sscanf format also matches no space at all, so the fixed positions 4
            // and 9 are checked as well. The length test comes before them and keeps the indexing
            // inside the line.
            if (parenthesised ? std::sscanf(at, "(%4[0-9a-f],%4[0-9a-f])", g, e) == 2
                              : std::sscanf(at, "%4[0-9a-f] %4[0-9a-f] ", g, e) == 2 && std::strlen(at) > 10 &&
                                    at[4] == ' ' && at[9] == ' ')
                if (std::string(g) != "0002" && std::string(g) != "7fe0") out.push_back(std::string(g) + e);
        }
        return out;
    };

    // A frame of -1 leaves out the frame number line. An empty pixels entry stands for pixel data
    // in the header's own file, for which no pixel path line is expected. The %h is replaced by
    // the file's path, known only at run time.
    const struct {
        int frame;
        const char* pixels;
        const char* tail;
    } cases[] = {
        {-1, "", "---\r\nObject ref: 77\r\n - header path: %h\r\n"},
        {3, "/elsewhere/pixels.raw",
         "---\r\nObject ref: 77\r\n - frame number: 3\r\n - header path: %h\r\n - pixel data path: "
         "/elsewhere/pixels.raw\r\n"},
    };
    for (const auto& c : cases) {
        qdz_object_class row;
        row.set_attribute(wk::object.object_ref, 77L);
        image_tree_ref image(new image_tree_class(row));
        image->set_frame_number(c.frame);
        norva_ref_ptr<shared_info_class> shared(new shared_info_class(77));
        shared->set_paths(file.c_str(), *c.pixels ? c.pixels : file.c_str(), 0);
        ASSERT_EQ(shared->read_header_at_known_path(nullptr, 0, nullptr), 0);
        image->set_shared_info(shared);
        widget_image_ref cell(new widget_image_class(screen_layout_ref(new screen_format_record_class), 0, 0, 8, 8));
        cell->set_associated_image(image);
        service_dialog_class_nt service;
        std::string header, text;
        rq_log_capture quiet;
        ASSERT_EQ(service.build_report_text(cell, header, text), 0);
        // Makes sure the parser found the tags at all; otherwise two empty lists would compare as
        // equal.
        EXPECT_EQ(tags(theirs_text, true).size(), 7u) << theirs_text;
        EXPECT_EQ(tags(header, false), tags(theirs_text, true)) << header;
        std::string tail = c.tail;
        tail.replace(tail.find("%h"), 2, file);
        ASSERT_GE(text.size(), tail.size());
        // Only the end of the text is compared, so what comes before it may vary.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        EXPECT_NE(text.find("Start of Object"), std::string::npos) << text;
    }

    // Without shared information or a header: nothing built, -1.
    qdz_object_class row;
    image_tree_ref bare(new image_tree_class(row));
    widget_image_ref cell(new widget_image_class(screen_layout_ref(new screen_format_record_class), 0, 0, 8, 8));
    cell->set_associated_image(bare);
    service_dialog_class_nt service;
    std::string header, text;
    rq_log_capture log;
    bare->set_shared_info(norva_ref_ptr<shared_info_class>());
    EXPECT_EQ(service.build_report_text(cell, header, text), -1);
    // Now there is shared information, but its header was never read. This reaches the second
    // failure, after the null reference above caused the first.
    bare->set_shared_info(norva_ref_ptr<shared_info_class>(new shared_info_class(1)));
    EXPECT_EQ(service.build_report_text(cell, header, text), -1);
    EXPECT_TRUE(log.contains(": could not get shared info")) << log.text();
    EXPECT_TRUE(log.contains(": could not get the dicom header")) << log.text();
    // Joining the two strings checks in one step that both failed calls left header and text
    // empty.
    EXPECT_EQ(header + text, "");
}

// Each TEST_P above runs once per name. The HijackPrint test is a plain TEST and runs only once.
INSTANTIATE_TEST_SUITE_P(Databases, Panes, ::testing::Values("sqlite", "pg"));

}  // namespace
