// The wizard recorder on the test kit's display over the two-study model,
// on both databases: the step panel's rows, scrolling and write-back, its
// action, delete and insert handlers; the recording window's roll-up and
// end; the editor's checks and the rows it stores, read back by the
// database's own client.
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/controller/interface_controller.h"
#include "port/controls/std_controls.h"
#include "port/testkit/input.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/shell/seam/seam_fixture.h"
#include "port/testkit/image.h"
#include "resources/zeltog32/zeltog32.h"
#include "tests/support/log_capture.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/button_details.h"
#include "tools/customise/customize_wizards.h"
#include "tests/tools/wizards/wizard_data_fixture.h"
#include "tools/wizard_windows/record_wizard_dialog.h"
#include "tools/wizard_windows/wizard_editor_dialog.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"

namespace wizard_test {
namespace {

using port::win::HWND;

// A step of seven integer parameters "p1".."p7" (values below 100 valid).
class seven_step : public wizard_step<seven_step> {
public:
    // Every parameter starts as "1", so a changed entry is easy to tell from the others.
    seven_step() : values(7, "1") {}
    int get_parameter_count() override { return 7; }
    int get_parameter_name(int32_t index, norva_wide_string_class& out) override {
        out = ("p" + std::to_string(index + 1)).c_str();
        return 0;
    }
    int is_valid_script_value(int32_t, const char* text) override {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        // The text must be non-empty and a number up to its last character, from 0 to 99: "42"
        // passes, "500" and "12ab" do not.
        return *text && !*end && v >= 0 && v < 100 ? 1 : 0;
    }
    int get_parameter_display_value(int32_t index, norva_wide_string_class& out) override {
        out = values[index].c_str();
        return 0;
    }
    int get_parameter_script_value(int32_t index, norva_string_class& out) override {
        out = values[index].c_str();
        return 0;
    }
    int set_parameter_by_script_value(int32_t index, const char* text) override {
        values[index] = text;
        return 0;
    }
    // Adds nothing to the list, so the parameters have no fixed choices and take typed text.
    int get_parameter_values_list(int32_t, wizard_parameter_value_list&) override { return 0; }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
    std::vector<std::string> values;
};

// Sets up the station with the two-study model, a wizard store and the host dialog, and registers
// the seven-parameter step as a real action. Message boxes are answered as they open and their
// texts kept in boxes_.
class WizardRecordTest : public data_commands_test {
protected:
    WizardRecordTest() : display_(seam_test::two_screens()) {}
    void SetUp() override {
        data_commands_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        create_message_router();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
        get_display_station().set_database(&db_);
        store_ = make_current_user_wizards();
        model_->selected = model_->study_widgets[0];
        // Access is looked up in rights_ at the moment of the call, so a test can change the
        // rights between two windows. The map starts empty, which refuses every mode.
        get_wizard_display_hooks().check_mode_access_for_study = [this](int32_t mode, study_tree_class*) {
            return rights_.count(mode) ? 1 : 0;
        };
        ASSERT_EQ(wizard_step_host_dialog_singleton(host_), 0);
        ASSERT_EQ(host_->create_and_register_dialog_on_demand(WIZARD_HOST_TEMPLATE, nullptr, 1), 0);
        const int32_t names[WIZARD_PARAMETERS] = {}, types[WIZARD_PARAMETERS] = {};
        wizard_script_details_ref details(new wizard_script_details_class("seven", 0, 5, 1, 0, 0, 0, 0, 1));
        details->set_parameter_name_ids(names);
        details->set_parameter_types(types);
        int32_t allowed[WIZARD_CONTEXTS] = {};
        // Only these three contexts are offered for the step; the tests choose the study context
        // from the list by its name.
        allowed[CONTEXT_CLICKED_IMAGE] = allowed[CONTEXT_NTH_IN_SERIES] = allowed[CONTEXT_STUDY] = 1;
        details->set_allowed_contexts(allowed);
        // The factory makes a new object for each step, so two recorded steps of this action do
        // not share their values.
        master_->register_wizard_action([] { return wizard_change_ref(new seven_step); }, details);
        seven_ = master_->find_registered_action("seven");
        // Despite its name, invert_ holds the identifier of the set_operating_mode action.
        invert_ = master_->find_registered_action("set_operating_mode");
        // A message box runs modally, so it has to be answered from here for the test to go on. OK
        // is clicked each time, which also says yes to a question.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [this](HWND dlg) {
            char text[200] = "";
            port::win::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            boxes_.push_back(text);
            port::test::click(dlg, port::win::IDOK);
        });
    }
    void TearDown() override {
        // The hook is static and may refer to variables of the finished test, so it is cleared
        // before anything else. The panel goes before the host dialog, which is its parent.
        record_wizard_dialog_class_nt::editor_hook() = nullptr;
        panel_.reset();
        recorder_.reset();
        host_.release();
        release_wizard_step_host_dialog();
        current_user_wizards().release();
        get_display_station().set_database(nullptr);
        release_message_router();
        data_commands_test::TearDown();
    }
    wizard_change_ref step_of(int32_t action) {
        wizard_change_ref step;
        master_->create_change(action, step);
        return step;
    }
    // A recording of the steps, shown in a panel of the layout.
    record_wizard_child_class_nt& panel_over(std::initializer_list<int32_t> actions, int32_t layout = 1) {
        // The steps are recorded before the panel starts, so that it finds them in the master's
        // record list; the window itself must exist before start().
        master_->start_recording();
        for (int32_t a : actions) master_->record_action(step_of(a), 0);
        panel_.reset(new record_wizard_child_class_nt(host_.get(), layout));
        EXPECT_EQ(panel_->create_window(host_.get()), 0);
        panel_->start();
        return *panel_;
    }
    static std::string table(uint32_t id) {
        // Expected texts come from the station's own string table, so the tests name an identifier
        // and not a wording.
        norva_string_class text;
        get_string_table().load_string(id, text);
        return text.c_str();
    }
    static std::string text_of(port::afx::CWnd& w) {
        port::afx::CString t;
        w.GetWindowText(t);
        return t.GetString();
    }
    // The editor run modally with the recording window's hook, acted on by do_it.
    void run_editor(const std::function<void(wizard_editor_dialog_class_nt&)>& do_it,
                    button_details_list* buttons = nullptr, int32_t size = 40) {
        recorder_.reset(new record_wizard_dialog_class_nt);
        ASSERT_EQ(recorder_->create_and_register_dialog_on_demand(RECORD_WINDOW_TEMPLATE, nullptr, 1), 0);
        recorder_->set_steps(master_.get());
        recorder_->set_button_details(buttons, size);
        editor_runs_ = 0;
        // end_recording hands the editor to this hook, which counts the call and runs the editor
        // itself. The hook refers to do_it, so it is good only while this function runs.
        record_wizard_dialog_class_nt::editor_hook() = [&](wizard_editor_dialog_class_nt& editor) {
            ++editor_runs_;
            // Registered before DoModal, which returns only once the editor has closed. do_it must
            // therefore close it, by saving or cancelling.
            display_.on_dialog(WIZARD_EDITOR_TEMPLATE, [&](HWND) { do_it(editor); });
            editor.DoModal();
        };
        recorder_->end_recording(1);
    }

    port::test::display display_;
    user_wizard_ref store_;
    wizard_step_host_dialog_ref host_;
    std::unique_ptr<record_wizard_child_class_nt> panel_;
    std::unique_ptr<record_wizard_dialog_class_nt> recorder_;
    std::map<int32_t, int> rights_;
    std::vector<std::string> boxes_;
    int32_t seven_ = -1, invert_ = -1;
    int editor_runs_ = 0;
};

// A study or series number is typed from one and stored from zero: "3" is stored as 2 and "0" as
// -1. An image in CONTEXT_NTH_IN_SERIES is stored as typed, so "4" stays 4. Reading stops at the
// first character that is no digit ("12ab" gives 11), while "00" is refused. The smallest integer
// is refused where one would be subtracted, as that would overflow, and taken where it is not.
TEST(RecordPanelValues, ContextTextsReadAndShowCountedFromOne) {
    const int32_t S = CONTEXT_PARAMETER_STUDY, I = CONTEXT_PARAMETER_IMAGE, R = CONTEXT_PARAMETER_SERIES;
    struct row {
        const char* text;
        int32_t context, kind, ok, stored;
    } rows[] = {
        {"", CONTEXT_STUDY, S, 0, 0},       {"abc", CONTEXT_STUDY, S, 0, 0},
        {"0", CONTEXT_STUDY, S, 1, -1},     {"3", CONTEXT_STUDY, S, 1, 2},
        {"12ab", CONTEXT_SERIES_IN_STUDY, R, 1, 11}, {" -2", CONTEXT_STUDY, S, 1, -3},
        {"0", CONTEXT_NTH_IN_SERIES, I, 1, 0}, {"4", CONTEXT_NTH_IN_SERIES, I, 1, 4},
        {"4", CONTEXT_IMAGE_IN_SERIES_IN_STUDY, I, 1, 3}, {"00", CONTEXT_STUDY, S, 0, 0},
        {"-2147483648", CONTEXT_STUDY, S, 0, 0}, {"-2147483648", CONTEXT_NTH_IN_STUDY, I, 1, INT32_MIN},
    };
    for (const row& r : rows) {
        int32_t stored = 0;
        EXPECT_EQ(record_panel_context_value(r.text, r.context, r.kind, &stored), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(stored, r.stored) << r.text;
            // What is stored shows as a text that reads back the same.
            int32_t again = 0;
            // For instance, a stored study number of 2 shows as "3", and that text must give 2
            // again.
            EXPECT_EQ(record_panel_context_value(record_panel_context_text(stored, r.context, r.kind).c_str(),
                                                 r.context, r.kind, &again),
                      1);
            EXPECT_EQ(again, stored) << r.text;
        }
    }
}

TEST_P(WizardRecordTest, SevenParametersScrollFiveRowsAndAPageGoesToTheEnd) {
    record_wizard_child_class_nt& p = panel_over({seven_});
    // Seven parameters in five rows leave 7 - 5 = 2 positions to scroll, hence the range from 0 to
    // 2.
    EXPECT_EQ(p.wizard_rows_shown, 5);
    int lo = -1, hi = -1;
    p.scroll_bar().GetScrollRange(&lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
    EXPECT_TRUE(p.scroll_bar().GetStyle() & port::win::WS_VISIBLE);
    // A page down stops at the end of the range, at 2, and does not run past it.
    p.SendMessage(port::win::WM_VSCROLL, port::win::SB_PAGEDOWN, 0);
    EXPECT_EQ(p.scroll_bar().GetScrollPos(), 2);
    // The first row now holds the third parameter; a change there is written
    // into it, not into the first.
    port::afx::CWnd* label = p.GetDlgItem(record_wizard_child_class_nt::ID_WIZARD_LABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(text_of(*label), "p3");
    // Row 0 at scroll position 2 stands for the parameter at index 0 + 2, so save_current must
    // write "42" to values[2] and leave values[0] alone.
    p.wizard_value(0).SetWindowText("42");
    // The text was put in by the test and not typed, so the panel is told directly that there is
    // something to save.
    p.modified = 1;
    EXPECT_EQ(p.save_current(), 1);
    auto* step = dynamic_cast<seven_step*>(p.current_step.get());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->values[2], "42");
    EXPECT_EQ(step->values[0], "1");
}

TEST_P(WizardRecordTest, RefusedValuesNameTheirRowAndChangeNothing) {
    record_wizard_child_class_nt& p = panel_over({seven_, seven_});
    p.select_step(0);
    // The list is searched by the context's displayed name, because its place in the list depends
    // on which contexts the action allows.
    const int at = p.context_list().FindStringExact(-1, context_lookup_table::name(CONTEXT_STUDY).c_str());
    ASSERT_GE(at, 0);
    p.context_list().SetCurSel(at);
    // SetCurSel sends no change notification, so the handler a user's choice would start is called
    // by hand.
    p.OnContextChange();
    struct row {
        const char* wizard_value;
        const char* context_value;
        const char* named;
    } rows[] = {{"1", "", "Study"}, {"1", "x2", "Study"}, {"500", "2", "p1"}};
    // The first two rows have a context value that is empty or no number, and the panel names
    // "Study". In the third the context is fine, but 500 is above the step's limit of 99, and it
    // names "p1".
    for (const row& r : rows) {
        p.wizard_value(0).SetWindowText(r.wizard_value);
        p.context_value(0).SetWindowText(r.context_value);
        p.modified = 1;
        EXPECT_EQ(p.save_current(), 0) << r.named;
        EXPECT_NE(std::string(p.invalid_parameter_name.c_str()).find(r.named), std::string::npos)
            << p.invalid_parameter_name.c_str();
        // The step keeps no context even when only its parameter was wrong: nothing is written
        // until all the values have passed.
        EXPECT_EQ(p.current_step->get_context_parameters().context_number, CONTEXT_NONE);
        // Moving on is refused with the box and the step number put back.
        boxes_.clear();
        // show_step saves the current step first. As that fails it returns -1, shows one message
        // box and sets the list back to the first step.
        EXPECT_EQ(p.show_step(1), -1);
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(p.step_list().GetCurSel(), 0);
        EXPECT_EQ(p.list_closed, 1);
    }
    // With both values valid the same step is saved, and the typed "0" is stored as study number
    // -1.
    p.context_value(0).SetWindowText("0");
    p.wizard_value(0).SetWindowText("7");
    EXPECT_EQ(p.save_current(), 1);
    EXPECT_EQ(p.current_step->get_context_parameters().context_number, CONTEXT_STUDY);
    EXPECT_EQ(p.current_step->get_context_parameters().study_number, -1);
}

TEST_P(WizardRecordTest, ActionsReplaceOrAppendAndDeleteAndInsertEditTheRecordList) {
    record_wizard_child_class_nt& p = panel_over({seven_, seven_});
    EXPECT_EQ(p.step_list().GetCount(), 3);  // "1", "2" and the new-step item
    p.select_step(0);
    // A changed value marks the old step, which the choice of another action then replaces.
    dynamic_cast<seven_step*>(p.current_step.get())->values[0] = "9";
    // Finds the action by the identifier kept as item data, not by its text, and calls the handler
    // because SetCurSel alone does not notify.
    const auto choose = [&](int32_t action) {
        for (int i = 0; i < p.action_list().GetCount(); ++i)
            if (static_cast<int32_t>(p.action_list().GetItemData(i)) == action) p.action_list().SetCurSel(i);
        p.OnActionChange();
    };
    choose(invert_);
    wizard_change_ref first;
    ASSERT_EQ(master_->get_record_entry(0, first), 1);
    EXPECT_EQ(first->get_action_id(), invert_);
    // Still two steps: choosing an action on an existing step replaces it.
    EXPECT_EQ(master_->get_record_count(), 2);
    // On the new-step item another action appends.
    p.select_step(2);
    choose(seven_);
    // The third item stood for no step yet, so the choice adds one, and the panel's position 2 now
    // belongs to a recorded step.
    EXPECT_EQ(master_->get_record_count(), 3);
    EXPECT_EQ(p.step_position, 2);
    // Deletes the step just appended, as the panel still stands on it.
    p.OnDelete();
    EXPECT_EQ(master_->get_record_count(), 2);
    p.select_step(0);
    p.OnInsert();
    EXPECT_EQ(master_->get_record_count(), 3);
    wizard_change_ref second;
    // Before the insertion index 1 held a seven_ step. Now it has the action that was chosen for
    // the first one.
    ASSERT_EQ(master_->get_record_entry(1, second), 1);
    EXPECT_EQ(second->get_action_id(), invert_);
}

TEST_P(WizardRecordTest, ANewSetStateIdentifierKeepsThePlaceInItsStates) {
    // Looked up by name, since identifiers are given out at registration.
    const int32_t set_state = master_->find_registered_action("set_state");
    ASSERT_GE(set_state, 0);
    record_wizard_child_class_nt& p = panel_over({set_state});
    ASSERT_GE(p.wizard_rows_shown, 2);
    ASSERT_GE(p.wizard_value(0).GetCount(), 2);
    ASSERT_GE(p.wizard_value(1).GetCount(), 2);
    p.wizard_value(1).SetCurSel(1);
    // Picks an entry that is surely not the current one, 0 if 1 is selected and otherwise 1, so
    // that the identifier really changes.
    const int other = p.wizard_value(0).GetCurSel() == 1 ? 0 : 1;
    p.wizard_value(0).SetCurSel(other);
    // SetCurSel tells nobody, so the test sends the notification the list would: its control
    // identifier and the change code in one word, its window handle in the other.
    p.SendMessage(port::win::WM_COMMAND,
                  MAKEWPARAM(record_wizard_child_class_nt::ID_WIZARD_VALUE, port::win::CBN_SELCHANGE),
                  static_cast<port::win::LPARAM>(p.wizard_value(0).m_hWnd.id()));
    EXPECT_EQ(p.wizard_value(0).GetCurSel(), other);
    // Changing the identifier may not throw the second list back to its first entry.
    EXPECT_EQ(p.wizard_value(1).GetCurSel(), 1);
    norva_string_class identifier;
    p.current_step->get_parameter_script_value(0, identifier);
    wizard_parameter_value_list values;
    p.current_step->get_parameter_values_list(0, values);
    ASSERT_GT(values.size(), static_cast<size_t>(other));
    // The step itself must hold the new identifier, not just the list on the screen.
    EXPECT_STREQ(identifier.c_str(), values[other]->script_text.c_str());
}

TEST_P(WizardRecordTest, TheWindowRollsUpUnlessAStepWithRowsIsUnderThePointerOrAListIsOpen) {
    recorder_.reset(new record_wizard_dialog_class_nt);
    ASSERT_EQ(recorder_->create_and_register_dialog_on_demand(RECORD_WINDOW_TEMPLATE, nullptr, 1), 0);
    recorder_->set_steps(master_.get());
    master_->start_recording();
    // One step with parameters is needed: a panel without rows gives the window no reason to stay
    // open.
    master_->record_action(step_of(seven_), 0);
    ASSERT_EQ(recorder_->start_recording(), 0);
    port::win::RECT r;
    recorder_->GetWindowRect(&r);
    EXPECT_EQ(r.left, RECORD_WINDOW_X);
    EXPECT_EQ(r.top, RECORD_WINDOW_Y);
    // A timer that is not the window's own is turned away with -1 and leaves the height as it was.
    EXPECT_EQ(recorder_->roll(RECORD_TIMER + 1), -1);
    port::win::RECT after;
    recorder_->GetWindowRect(&after);
    EXPECT_EQ(after.bottom, r.bottom);
    record_wizard_child_class_nt& p = recorder_->panel();
    // The argument tells whether the pointer is over the window. With rows to show that is enough
    // to keep it open; without the pointer it rolls up.
    EXPECT_EQ(recorder_->wants_expanded(1), 1);
    EXPECT_EQ(recorder_->wants_expanded(0), 0);
    // An open drop-down list keeps the window expanded even with the pointer outside, since the
    // list may reach beyond the window.
    p.list_closed = 0;
    EXPECT_EQ(recorder_->wants_expanded(0), 1);
    p.list_closed = 1;
    p.select_step(1);  // the new-step item: no rows
    EXPECT_EQ(recorder_->wants_expanded(1), 0);
    // The clean-up message ends the recording cut short: no editor.
    int runs = 0;
    // The hook only counts here and runs no editor, so an unwanted opening shows up as a number
    // instead of a modal window.
    record_wizard_dialog_class_nt::editor_hook() = [&](wizard_editor_dialog_class_nt&) { ++runs; };
    send_message_words(cleanup_for_exit_message, {});
    EXPECT_EQ(master_->recording_flag, 0);
    EXPECT_FALSE(recorder_->IsWindowVisible());
    // An end without steps opens nothing either.
    master_->start_recording();
    // The same call opens the editor in run_editor; here it is the empty record list that prevents
    // it.
    recorder_->end_recording(1);
    EXPECT_EQ(runs, 0);
}

TEST_P(WizardRecordTest, SaveNeedsANameAndStoresTheRecordedScript) {
    master_->start_recording();
    master_->record_action(step_of(invert_), 0);
    run_editor([&](wizard_editor_dialog_class_nt& e) {
        // With no name the save is refused with a message box, and the editor stays open for the
        // second attempt below.
        e.OnSave();
        EXPECT_EQ(boxes_, std::vector<std::string>{table(3594)});
        // The recording has already stopped by the time the editor is on the screen.
        EXPECT_EQ(master_->recording_flag, 0);
        e.GetDlgItem(wizard_editor_dialog_class_nt::ID_NAME)->SetWindowText("flip it");
        // The trigger is found by the group number kept as its item data; its place in the list is
        // not fixed.
        int jog = -1;
        for (int i = 0; i < e.trigger_list().GetCount(); ++i)
            if (e.trigger_list().GetItemData(i) == 105) jog = i;
        ASSERT_GE(jog, 0);
        e.trigger_list().SetCurSel(jog);
        // The handler is called by hand after SetCurSel. For this trigger a modality has no
        // meaning, so that list is switched off.
        e.OnTriggerChange();
        EXPECT_FALSE(e.modality_list().IsWindowEnabled());
        e.OnSave();
    });
    EXPECT_EQ(editor_runs_, 1);
    wizard_definition_ref stored;
    ASSERT_EQ(master_->get_recording_definition(stored), 0);
    const std::string id = std::to_string(stored->get_id());
    // The row is read through a separate client, so it shows what was really stored. Only a name
    // was entered, and it serves as the description too; group 105 is the trigger chosen, and
    // modality and body part stay empty.
    EXPECT_EQ(outside_query("select wizard_name, wizard_description, wizard_group, wizard_bitmap, "
                            "coalesce(wizard_modality, ''), coalesce(wizard_body_part, '') from norva_display_wizards "
                            "where wizard_id = " + id),
              "flip it|flip it|105|0||\n");
    const std::string script = outside_query("select wizard_script from norva_display_wizards where wizard_id = " + id);
    EXPECT_NE(script.find("wizard set_operating_mode"), std::string::npos) << script;
}

// The picture of a graphics-library face as the editor shows it.
port::test::image library_face(int32_t id, int32_t size) {
    const port::win::HBITMAP b = get_scaled_mapped_bitmap(id, size, size, port::win::RGB(0, 255, 255),
                                                          port::win::GetSysColor(port::win::COLOR_BTNFACE));
    // The pixels are copied out, so the bitmap can be deleted here and callers have nothing to
    // free.
    port::test::image out = port::test::image::from_bitmap(b);
    port::win::DeleteObject(b);
    return out;
}

TEST_P(WizardRecordTest, TheButtonImageFollowsTheUpDownAndTheNameAndSaveHandsItToTheToolbars) {
    master_->start_recording();
    master_->record_action(step_of(invert_), 0);
    button_details_list buttons;
    const int32_t size = 40;
    port::test::image saved_face;
    run_editor([&](wizard_editor_dialog_class_nt& e) {
        // A new wizard opens on the text face, which is also the last position of the up-down.
        EXPECT_EQ(e.image_position, WIZARD_EDITOR_TEXT_FACE);
        int lo = -1, hi = -1;
        e.image_spin().GetRange32(lo, hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, WIZARD_EDITOR_TEXT_FACE);
        // Typing the name redraws the text face.
        const port::test::image unnamed = port::test::image::from_bitmap(e.picture());
        ASSERT_FALSE(unnamed.empty());
        // Typed input goes to the control with the focus, so the name field needs it first.
        e.GetDlgItem(wizard_editor_dialog_class_nt::ID_NAME)->SetFocus();
        display_.input().text("Go");
        const port::test::image named = port::test::image::from_bitmap(e.picture());
        // compare returns an empty text for equal pictures, so anything else means that the name
        // has changed the face.
        EXPECT_NE(port::test::compare(unnamed, named), "");
        // The up-down's arrows by real clicks: the lower one steps down.
        port::win::RECT r;
        e.image_spin().GetWindowRect(&r);
        // Two points just inside the top and bottom edges, one on each arrow. A rectangle's bottom
        // lies just outside the control, hence the 3.
        const int x = (r.left + r.right) / 2, up = r.top + 2, down = r.bottom - 3;
        struct row {
            int y;
            int32_t position, bitmap;
        } rows[] = {{down, 5, 299}, {down, 4, 298}, {up, 5, 299}, {up, 6, 0}, {up, 6, 0}};
        // The clicks go from the text face at 6 down to 5 and 4, back up to 5 and 6, and once more
        // at the end, where the position stays 6 and does not wrap. Positions 4 and 5 show bitmaps
        // 298 and 299; bitmap 0 stands for the text face, which must look as it did after the
        // typing.
        for (const row& step : rows) {
            display_.input().move(x, step.y).click(port::test::button::left);
            EXPECT_EQ(e.image_position, step.position) << step.y;
            EXPECT_EQ(wizard_editor_dialog_class_nt::image_bitmap(e.image_position), step.bitmap);
            const port::test::image shown = port::test::image::from_bitmap(e.picture());
            if (step.bitmap)
                EXPECT_EQ(port::test::compare(library_face(step.bitmap, size), shown), "") << step.position;
            else
                EXPECT_EQ(port::test::compare(named, shown), "");
        }
        // Taken before the save, because saving closes the editor and its picture with it.
        saved_face = port::test::image::from_bitmap(e.picture());
        e.OnSave();
    }, &buttons, size);
    wizard_definition_ref stored;
    ASSERT_EQ(master_->get_recording_definition(stored), 0);
    // A bitmap number of 0 in the row records that the wizard uses its name as its face.
    EXPECT_EQ(outside_query("select wizard_name, wizard_bitmap from norva_display_wizards where wizard_id = " +
                            std::to_string(stored->get_id())),
              "Go|0\n");
    // The toolbars' description of the wizard carries the face shown.
    const button_details* d = buttons.find(stored->get_id());
    // Saving must have added the wizard's button to the list the test passed in.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->group_mask, BUTTON_GROUP_WIZARDS);
    EXPECT_EQ(port::test::compare(saved_face, port::test::image::from_bitmap(d->face_bitmap(0))), "");
    EXPECT_EQ(d->list_face, d->state_faces[0]) << "the sheet's lists draw it too";
    // The face stays with the button description after the editor is gone, so the test frees it.
    port::win::DeleteObject(d->face_bitmap(0));
}

TEST_P(WizardRecordTest, AStoredPictureChoosesItsPositionAndShowsOnOpening) {
    struct row {
        int32_t bitmap, position, spin;
    } rows[] = {{296, 2, 2}, {299, 5, 5}, {250, -1, 0}};
    // 296 and 299 belong to the up-down's range and open at 2 and 5. 250 does not: its position is
    // -1 and the up-down rests at 0, but the stored picture is still the one shown.
    for (const row& r : rows) {
        wizard_definition_ref d(new wizard_definition);
        d->set_name("w");
        d->set_group(WIZARD_GROUP_TOOLBAR);
        d->set_bitmap(r.bitmap);
        d->set_script("wizard invert");
        d->set_recorded_by_user(0);
        // Makes d the definition the master works on, which is how the editor finds it when it
        // opens.
        master_->edit_wizard(d);
        wizard_editor_dialog_class_nt editor(nullptr);
        // The checks run while the editor is open; cancelling it at the end is what lets DoModal
        // return.
        display_.on_dialog(WIZARD_EDITOR_TEMPLATE, [&](HWND) {
            EXPECT_EQ(editor.image_position, r.position) << r.bitmap;
            EXPECT_EQ(editor.image_spin().GetPos32(), r.spin) << r.bitmap;
            // A definition with a stored bitmap must not open on the text face.
            EXPECT_EQ(editor.text_face_shown, 0);
            EXPECT_EQ(port::test::compare(library_face(r.bitmap, get_display_station().config().button_size()),
                                          port::test::image::from_bitmap(editor.picture())),
                      "")
                << r.bitmap;
            editor.OnCancelWizard();
        });
        editor.DoModal();
    }
}

// The main window as far as the editor reaches it: the button clicks it is
// handed, and the controller's switches of the toolbars.
class click_recorder : public main_window_base_class_nt {
public:
    click_recorder() : main_window_base_class_nt(1, nullptr) {}
    // Notes the screen and the feature of each click and returns 1 without opening anything.
    int handle_multibutton_click_event(int32_t screen, int32_t, int32_t, int32_t feature, int32_t) override {
        clicks.push_back({screen, feature});
        return 1;
    }
    std::vector<std::pair<int32_t, int32_t>> clicks;
};
class toolbar_switches : public interface_controller_class {
public:
    // Keeps every switch in its order, so a test can tell off-then-on from any other sequence.
    int enable_toolbars(int32_t enable) override {
        switches.push_back(enable);
        return 0;
    }
    std::vector<int32_t> switches;
};

TEST_P(WizardRecordTest, SavingAToolbarWizardOpensTheSheetAndTheToolbarsComeBackAfter) {
    struct row {
        int32_t group;
        std::vector<std::pair<int32_t, int32_t>> clicks;
    } rows[] = {{100, {{0, 2069}}}, {101, {}}, {105, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.group);
        // Both are made anew for each row, so their lists start empty. The global controller
        // pointer refers to this local one and is cleared before the row ends.
        click_recorder main;
        toolbar_switches controller;
        the_image_controller() = &controller;
        button_details_list buttons;
        std::vector<int32_t> switches_at_save;
        master_->start_recording();
        master_->record_action(step_of(invert_), 0);
        run_editor([&](wizard_editor_dialog_class_nt& e) {
            e.GetDlgItem(wizard_editor_dialog_class_nt::ID_NAME)->SetWindowText("placed");
            for (int i = 0; i < e.trigger_list().GetCount(); ++i)
                if (static_cast<int32_t>(e.trigger_list().GetItemData(i)) == r.group) e.trigger_list().SetCurSel(i);
            // Called by hand, since SetCurSel does not notify the editor of the new trigger.
            e.OnTriggerChange();
            // A copy of the switches while the editor is still open; the controller's own list
            // goes on growing until the editor has closed.
            switches_at_save = controller.switches;
            e.OnSave();
        }, &buttons);
        the_image_controller() = nullptr;
        EXPECT_EQ(switches_at_save, std::vector<int32_t>{0}) << "the toolbars are off while the editor runs";
        // Switched off once and on again once, whichever trigger was saved.
        EXPECT_EQ(controller.switches, (std::vector<int32_t>{0, 1}));
        // Only group 100 leads to a click, the one with feature 2069 on screen 0; the other two
        // groups save without it.
        EXPECT_EQ(main.clicks, r.clicks);
        wizard_definition_ref stored;
        ASSERT_EQ(master_->get_recording_definition(stored), 0);
        ASSERT_NE(buttons.find(stored->get_id()), nullptr);
        // The saved wizard's face is left to the owner of the button list, here the test.
        port::win::DeleteObject(buttons.find(stored->get_id())->face_bitmap(0));
    }
}

TEST_P(WizardRecordTest, TheEditorShowsTriggersAndTypesByTheDefinitionAndTheRights) {
    struct row {
        int32_t group;
        std::set<int32_t> rights;
        uint32_t trigger;
        bool trigger_enabled;
        int types;
    } rows[] = {{WIZARD_GROUP_STUDY_SETUP, {}, 1280, false, 1},
                {150, {MODE_PRIVILEGE_WIZARDS}, 677, false, 2},
                {WIZARD_GROUP_TOOLBAR, {MODE_PRIVILEGE_WIZARDS, MODE_SITE_WIZARDS}, 881, true, 3}};
    for (const row& r : rows) {
        // The rights are replaced for each row before the editor opens, because the hook reads
        // them when the editor asks.
        rights_.clear();
        for (int32_t m : r.rights) rights_[m] = 1;
        wizard_definition_ref d(new wizard_definition);
        d->set_group(r.group);
        d->set_name("w");
        d->set_script("wizard invert");
        d->set_recorded_by_user(0);
        // The editor shows the definition the master is editing, so this has to come before it is
        // opened.
        master_->edit_wizard(d);
        wizard_editor_dialog_class_nt editor(nullptr);
        display_.on_dialog(WIZARD_EDITOR_TEMPLATE, [&](HWND) {
            port::afx::CString t;
            editor.trigger_list().GetLBText(editor.trigger_list().GetCurSel(), t);
            EXPECT_EQ(std::string(t.GetString()), table(r.trigger));
            // A trigger that may not be changed is the only entry of its list, and the list is
            // disabled too.
            if (!r.trigger_enabled) EXPECT_EQ(editor.trigger_list().GetCount(), 1);
            EXPECT_EQ(editor.trigger_list().IsWindowEnabled() != 0, r.trigger_enabled);
            // One type without special rights, one more for each of the two rights: 1, 2 and 3 in
            // these rows.
            EXPECT_EQ(editor.type_list().GetCount(), r.types);
            editor.OnCancelWizard();
        });
        editor.DoModal();
        // Cancelling the editor of an existing wizard must not leave a recording switched on.
        EXPECT_EQ(master_->recording_flag, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardRecordTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test

// --- the Wizards page of the customisation sheet ---------------------------

namespace wizard_test {
namespace {

wizard_definition_ref definition(int32_t id, const char* name, int32_t level, int32_t group, const char* script,
                                 int32_t recorded = 1) {
    // Builds a definition with one state and its name as the description. It is in no store and no
    // database until the test puts it there.
    wizard_definition_ref d(new wizard_definition);
    d->set_id(id);
    d->set_name(name);
    d->set_description(name);
    d->set_assignment_level(level);
    d->set_group(group);
    d->set_script(script);
    d->set_recorded_by_user(recorded);
    d->set_states(1);
    return d;
}

// A user's own wizard allows everything but the export, which needs the system right. A wizard of
// a higher level can be changed only with the right of that level, and without it copied only if
// it was recorded by a user. Identifier 100 is not treated as the user's own even at user level.
// Flags in the script's first line take rights away even from the holder of the system right, and
// in these rows each flagged script loses the export too.
TEST(WizardPageRules, RowRightsFollowLevelIdFlagsAndTheUsersRights) {
    const int32_t U = WIZARD_LEVEL_USER, P = WIZARD_LEVEL_PRIVILEGE, S = WIZARD_LEVEL_SITE;
    struct row {
        int32_t id, level;
        const char* script;
        int32_t recorded, site_disabled, privilege, system;
        wizard_row_rights want;  // edit, remove, copy, disable, export
    } rows[] = {
        {5001, U, "", 1, 0, 0, 0, {true, true, true, true, false}},
        {5001, U, "", 1, 0, 0, 1, {true, true, true, true, true}},
        {5002, P, "", 1, 0, 0, 0, {false, false, true, true, false}},
        {5002, P, "", 0, 0, 0, 0, {false, false, false, true, false}},
        {5002, P, "", 0, 0, 1, 0, {true, true, true, true, false}},
        {5003, S, "", 0, 1, 1, 0, {false, false, false, false, false}},
        {5003, S, "", 0, 1, 0, 1, {true, true, true, true, true}},
        {100, U, "", 0, 0, 0, 0, {false, false, false, true, false}},
        {100, U, "", 1, 0, 0, 0, {false, false, true, true, false}},
        {100, U, "", 0, 0, 0, 1, {true, true, true, true, true}},
        {5004, U, "#!no_copy\nwizard invert", 1, 0, 0, 1, {true, true, false, true, false}},
        {5004, U, "#!no_edit no_disable\nwizard invert", 1, 0, 0, 1, {false, true, true, false, false}},
    };
    for (const row& r : rows) {
        wizard_definition_ref d = definition(r.id, "w", r.level, 100, r.script, r.recorded);
        // Site-wide disabling matters for the site rows: without the system right, nothing at all
        // may be done with such a wizard.
        d->set_disabled(r.site_disabled);
        const wizard_row_rights got = wizard_rights_for(*d, r.privilege, r.system);
        EXPECT_TRUE(got == r.want) << r.id << " level " << r.level << " " << r.script << " rights " << r.privilege
                                   << r.system << ": " << got.edit << got.remove << got.copy << got.disable
                                   << got.export_;
    }
}

TEST(WizardPageRules, ImportedBytesLoseTheCrBeforeEachLfAndExportsLeaveNoPartialFile) {
    struct row {
        std::string bytes, script;
    } rows[] = {{"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"\r\r\n", "\r\n"}, {"x\r", "x\r"}, {"", ""}};
    // Only the one CR directly before an LF is dropped, so "\r\r\n" keeps its first CR, and a CR
    // in the middle or at the end of the text stays.
    for (const row& r : rows) EXPECT_EQ(wizard_script_from_file_bytes(r.bytes), r.script) << r.bytes;
    rq_temp_dir dir;
    const std::string good = dir.path() + "/out.tcl";
    ASSERT_EQ(write_wizard_file(good.c_str(), "wizard invert\n"), 0);
    std::string back;
    ASSERT_EQ(read_wizard_file(good.c_str(), back), 0);
    EXPECT_EQ(back, "wizard invert\n");
    // The folder does not exist, so the write fails with -1, and no ".part" file may stay behind.
    const std::string nowhere = dir.path() + "/missing/out.tcl";
    EXPECT_EQ(write_wizard_file(nowhere.c_str(), "x"), -1);
    EXPECT_NE(access((nowhere + ".part").c_str(), F_OK), 0);
    const std::string huge = dir.path() + "/huge.tcl";
    {
        std::ofstream f(huge, std::ios::binary);
        // One byte above the limit, the smallest size that must be refused.
        f << std::string(CUSTOMIZE_WIZARDS_IMPORT_LIMIT + 1, 'x');
    }
    EXPECT_EQ(read_wizard_file(huge.c_str(), back), -1);
    EXPECT_EQ(read_wizard_file((dir.path() + "/none.tcl").c_str(), back), -1);
}

// Adds a wizard store with known entries and the customisation page to the recorder's fixture.
class WizardPageTest : public WizardRecordTest {
protected:
    void SetUp() override {
        WizardRecordTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Three wizards that should be listed, two of them of the same level and one with the
        // no_copy flag, and one in the unlisted group that should not.
        for (const wizard_definition_ref& d :
             {definition(5101, "beta", WIZARD_LEVEL_USER, 100, "wizard invert"),
              definition(5102, "alpha", WIZARD_LEVEL_USER, 100, "wizard invert"),
              definition(5103, "aardvark", WIZARD_LEVEL_PRIVILEGE, 101, "#!no_copy\nwizard invert"),
              definition(5104, "hidden", WIZARD_LEVEL_USER, WIZARD_GROUP_UNLISTED, "wizard invert")})
            store_->add_wizard_to_map(d);
    }
    void TearDown() override {
        // The page has the host dialog as its parent, so it must go before the base releases that
        // dialog.
        page_.reset();
        WizardRecordTest::TearDown();
    }
    CCustomizeWizards& page() {
        // Each call replaces the page with a new one, which fills its list from the store and
        // reads the rights as they are then. Changes to either must be made first.
        page_.reset(new CCustomizeWizards);
        EXPECT_TRUE(page_->Create(CUSTOMIZE_WIZARDS_PAGE_TEMPLATE, host_.get()));
        return *page_;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Column 0 is the name, read in the order of the rows on the screen.
        for (int i = 0; i < page_->list().GetItemCount(); ++i) out.push_back(page_->list().GetItemText(i, 0).GetString());
        return out;
    }
    bool enabled(int id) { return page_->GetDlgItem(id)->IsWindowEnabled() != 0; }
    std::unique_ptr<CCustomizeWizards> page_;
};

TEST_P(WizardPageTest, ListsAllButUnlistedWizardsSortedWithTiesByName) {
    // Cleared before the page is made, so that its buttons are set without a study.
    model_->selected = widget_study_ref();
    CCustomizeWizards& p = page();
    EXPECT_EQ(names(), (std::vector<std::string>{"aardvark", "alpha", "beta"}));
    // Without a study on screen 0 nothing may be imported.
    EXPECT_FALSE(enabled(CUSTOMIZE_WIZARDS_IMPORT));
    // Alpha and beta have equal entries in column 2 and fall back to their names; aardvark, first
    // by name, moves to the end.
    p.sort_by(2);
    p.sort_by(2);
    // Twice the same column stays ascending; the two user wizards by name.
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "beta", "aardvark"}));
    p.select_wizard_row(5103);
    wizard_definition_ref no_copy;
    ASSERT_EQ(store_->get_wizard(5103, no_copy), 1);
    // The wizard's no_copy flag switches off the export together with the copy.
    p.update_buttons_for_wizard(no_copy.get());
    EXPECT_FALSE(enabled(CUSTOMIZE_WIZARDS_COPY));
    EXPECT_FALSE(enabled(CUSTOMIZE_WIZARDS_EXPORT));
}

TEST_P(WizardPageTest, ImportStoresAUserWizardWhoseExportIsTheStoredScript) {
    // Given before the page is made; exporting a wizard needs this right.
    rights_[MODE_SITE_WIZARDS] = 1;
    rq_temp_dir dir;
    const std::string in = dir.path() + "/foo.tcl", out = dir.path() + "/foo-out.tcl";
    {
        std::ofstream f(in, std::ios::binary);
        // The lines end in CR LF, while the stored script and the exported file must have LF
        // alone.
        f << "wizard invert { 1 } \"1\";\r\nwizard set_state \"demographics\" \"true\";\r\n";
    }
    CCustomizeWizards& p = page();
    EXPECT_TRUE(enabled(CUSTOMIZE_WIZARDS_IMPORT));
    // Stands in for the file dialog: it gives the prepared file when asked to open one and the
    // output path when asked to save, and true means that the user made a choice.
    p.choose_file = [&](int open, std::string& path) {
        path = open ? in : out;
        return true;
    };
    p.OnImportWizard();
    const std::string rows = outside_query(
        "select wizard_name, wizard_group, wizard_states, wizard_bitmap from norva_display_wizards where "
        "wizard_name = 'foo'");
    // The name is the file's name without its extension. The wizard lands in group 100 with no
    // picture, and with two states, since its script sets a state.
    EXPECT_EQ(rows, "foo|100|2|0\n");
    const int row = p.get_selected_index();
    // The import must leave the new row selected, as the export below works on the selection.
    ASSERT_GE(row, 0);
    EXPECT_EQ(std::string(p.list().GetItemText(row, 0).GetString()), "foo");
    p.OnExportWizard();
    std::string exported, stored;
    ASSERT_EQ(read_wizard_file(out.c_str(), exported), 0);
    EXPECT_EQ(exported, "wizard invert { 1 } \"1\";\nwizard set_state \"demographics\" \"true\";\n");
    // A deletion the database refuses leaves the row and the store alone.
    get_display_station().set_database(nullptr);
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [](HWND dlg) { port::test::click(dlg, port::win::IDOK); });
    // The identifier was given out by the import, so it is taken from the row before the deletion
    // is tried.
    const int32_t id = static_cast<int32_t>(p.list().GetItemData(row));
    p.OnDeleteWizard();
    // The database is connected again before the checks, which read the table to show that the row
    // survived.
    get_display_station().set_database(&db_);
    wizard_definition_ref still;
    EXPECT_EQ(store_->get_wizard(id, still), 1);
    EXPECT_GE(p.find_wizard_row(id), 0);
    EXPECT_EQ(outside_query("select count(*) from norva_display_wizards where wizard_name = 'foo'"), "1\n");
}

TEST_P(WizardPageTest, RowsShowTheirPicturesAndADeletionTakesTheButtonFromTheSharedList) {
    wizard_definition_ref pictured;
    ASSERT_EQ(store_->get_wizard(5101, pictured), 1);
    // 5101 gets a library picture and 5102 keeps none, so one row shows a bitmap and the other its
    // name.
    pictured->set_bitmap(296);
    button_details_list buttons;
    std::vector<port::win::HBITMAP> faces;
    // Only two of the wizards get a button in the shared list. The handles are also kept in faces,
    // so that the test can free what is left.
    for (int32_t id : {5101, 5102}) {
        button_details* d = new button_details;
        d->button_id = id;
        d->group_mask = BUTTON_GROUP_WIZARDS;
        faces.push_back(get_scaled_mapped_bitmap(294, 40, 40, port::win::RGB(0, 255, 255), 0));
        d->state_faces[0] = faces.back().id();
        buttons.append(d);
    }
    page_.reset(new CCustomizeWizards);
    // The shared list is handed over before Create, so the page has it from the start.
    page_->set_button_details(&buttons, 40);
    ASSERT_TRUE(page_->Create(CUSTOMIZE_WIZARDS_PAGE_TEMPLATE, host_.get()));
    CCustomizeWizards& p = *page_;
    // One picture for each of the three listed wizards; the unlisted one gets none.
    ASSERT_EQ(p.row_images().GetImageCount(), 3);
    // Each row's 20 x 20 picture as the list draws it: the library's face,
    // or the name written on the button face.
    const auto drawn = [&](int32_t id) {
        port::win::LVITEM item{};
        item.mask = port::win::LVIF_IMAGE;
        item.iItem = p.find_wizard_row(id);
        EXPECT_TRUE(p.list().GetItem(&item));
        // Any 20 x 20 bitmap would do as a surface: the row's picture is drawn over it.
        const port::win::HBITMAP target = get_scaled_mapped_bitmap(294, 20, 20, 0, 0);
        const port::win::HDC dc = port::win::CreateCompatibleDC(port::win::HDC());
        const port::win::HGDIOBJ before = port::win::SelectObject(dc, target);
        p.row_images().Draw(dc, item.iImage, port::win::POINT{0, 0}, port::win::ILD_NORMAL);
        port::test::image out = port::test::image::from_dc(dc);
        // A bitmap still selected into a device context cannot be deleted, so the earlier object
        // is put back first.
        port::win::SelectObject(dc, before);
        port::win::DeleteDC(dc);
        port::win::DeleteObject(target);
        return out;
    };
    EXPECT_EQ(port::test::compare_within(library_face(296, CUSTOMIZE_WIZARDS_ROW_IMAGE), drawn(5101)), "");
    const port::test::image text = drawn(5102);
    ASSERT_EQ(text.width(), CUSTOMIZE_WIZARDS_ROW_IMAGE);
    const port::test::image blank(CUSTOMIZE_WIZARDS_ROW_IMAGE, CUSTOMIZE_WIZARDS_ROW_IMAGE,
                                  port::win::GetSysColor(port::win::COLOR_BTNFACE));
    // Compared with the plain button face at zero tolerance, so the slightest trace of writing
    // counts as a difference.
    EXPECT_NE(port::test::compare_within(blank, text, 0.0), "") << "the name is written on the face";
    // A refill draws nothing again; a renamed wizard gets its new name.
    ASSERT_EQ(p.populate_wizard_list(-1), 0);
    EXPECT_EQ(p.row_images().GetImageCount(), 3);
    wizard_definition_ref renamed;
    ASSERT_EQ(store_->get_wizard(5102, renamed), 1);
    renamed->set_name("omega");
    ASSERT_EQ(p.populate_wizard_list(-1), 0);
    // The new name needs a new picture, which is added as the fourth; the old one stays in the
    // image list, and the other rows keep theirs.
    EXPECT_EQ(p.row_images().GetImageCount(), 4);
    EXPECT_NE(port::test::compare(text, drawn(5102)), "");
    EXPECT_EQ(port::test::compare_within(library_face(296, CUSTOMIZE_WIZARDS_ROW_IMAGE), drawn(5101)), "");
    // Yes to the question: the store, the database and the shared list lose it.
    p.select_wizard_row(5102);
    // The fixture's message box handler clicks OK, which is the yes to the question.
    p.OnDeleteWizard();
    wizard_definition_ref gone;
    EXPECT_NE(store_->get_wizard(5102, gone), 1);
    EXPECT_EQ(p.find_wizard_row(5102), -1);
    EXPECT_EQ(buttons.find(5102), nullptr);
    EXPECT_NE(buttons.find(5101), nullptr);
    // Only the face of the button still in the list is freed here; the other button went with its
    // wizard.
    port::win::DeleteObject(faces[0]);
}

TEST_P(WizardPageTest, DisableAsksAboutTheSiteOnlyWithTheLevelsRightAndStoresWhereTheFlagLives) {
    rq_all_rights rights;
    const int32_t P = WIZARD_LEVEL_PRIVILEGE, S = WIZARD_LEVEL_SITE;
    struct row {
        int32_t id, level, site_disabled;
        std::set<int32_t> rights;
        int answer;  // the question's button: IDOK "Yes", IDCANCEL "No", 0 no question
        uint32_t button;  // the text Disable shows before
        const char* site_flag;  // the wizard's row after, "" for none
        const char* user_rows;
    } rows[] = {
        // Off site-wide, with the right: back on site-wide, nothing asked.
        {5201, S, 1, {MODE_SITE_WIZARDS}, 0, 975, "F\n", "0\n"},
        // On, with the right: asked; "No" switches it off for the user.
        {5202, P, 0, {MODE_PRIVILEGE_WIZARDS}, port::win::IDCANCEL, 963, "", "1\n"},
        // "Yes": off for everyone, on the wizard's row.
        {5203, S, 0, {MODE_SITE_WIZARDS}, port::win::IDOK, 963, "T\n", "0\n"},
        // Without the right: for the user alone, nothing asked.
        {5204, S, 0, {}, 0, 963, "", "1\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        wizard_definition_ref d = definition(r.id, ("w" + std::to_string(r.id)).c_str(), r.level, 100, "wizard invert");
        // The flag belongs to the definition and has to be set before the page is made, because
        // the text of the button depends on it.
        d->set_disabled(r.site_disabled);
        store_->add_wizard_to_map(d);
        rights_.clear();
        for (int32_t m : r.rights) rights_[m] = 1;
        CCustomizeWizards& p = page();
        // Disable works on the selected row, so the wizard must have been found and selected
        // first.
        ASSERT_GE(p.select_wizard_row(r.id), 0);
        EXPECT_EQ(text_of(*p.GetDlgItem(CUSTOMIZE_WIZARDS_DISABLE)), table(r.button));
        boxes_.clear();
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](HWND dlg) {
            char text[200] = "";
            port::win::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            boxes_.push_back(text);
            // A row that expects no question has the answer 0 but still clicks OK. An unexpected
            // box then appears in boxes_ and fails the check, instead of leaving the test waiting.
            port::test::click(dlg, r.answer ? r.answer : port::win::IDOK);
        });
        p.OnDisableWizard();
        EXPECT_EQ(boxes_, r.answer ? std::vector<std::string>{table(6288)} : std::vector<std::string>{});
        const std::string id = std::to_string(r.id);
        // The definitions were only put in the store, so the wizard table has a row only if the
        // page wrote the site-wide flag there; "" means that it did not. The second query counts
        // the entries that switch the wizard off for a single user.
        EXPECT_EQ(outside_query("select disabled from norva_display_wizards where wizard_id = " + id), r.site_flag);
        EXPECT_EQ(outside_query("select count(*) from norva_display_disabled_wizards where wizard_id = " + id),
                  r.user_rows);
        // Wherever the flag was stored, the definition in memory must have changed over: off if it
        // was on, on if it was off.
        EXPECT_EQ(d->is_disabled(), r.site_disabled ? 0 : 1);
    }
}

TEST_P(WizardPageTest, TheSheetsFontScalesThePageFromItsCorner) {
    // Makes a page with the font and scale and measures its Export button. In the result, left and
    // top are the distance from the page's corner, while right and bottom hold the width and
    // height.
    const auto place = [&](port::win::HFONT font, float scale) {
        page_.reset(new CCustomizeWizards);
        page_->set_font_and_scale(font, scale);
        EXPECT_TRUE(page_->Create(CUSTOMIZE_WIZARDS_PAGE_TEMPLATE, host_.get()));
        port::win::RECT own, r;
        page_->GetWindowRect(&own);
        page_->GetDlgItem(CUSTOMIZE_WIZARDS_EXPORT)->GetWindowRect(&r);
        return port::win::RECT{r.left - own.left, r.top - own.top, r.right - r.left, r.bottom - r.top};
    };
    // Measured with no font and at scale 1, these numbers are the base for all the rows below.
    const port::win::RECT plain = place(port::win::HFONT(), 1.0f);
    port::win::LOGFONT lf{};
    // A negative height asks for the height of the characters themselves, here 14 pixels, not that
    // of the whole text cell.
    lf.lfHeight = -14;
    std::strcpy(lf.lfFaceName, "Arial");
    const port::win::HFONT font = port::win::CreateFontIndirect(&lf);
    for (float scale : {1.0f, 1.5f, 0.75f}) {
        const port::win::RECT got = place(font, scale);
        // Scaled values are cut off and not rounded: a distance of 101 would become 151 at 1.5 and
        // 75 at 0.75.
        EXPECT_EQ(got.left, static_cast<int>(plain.left * scale)) << scale;
        EXPECT_EQ(got.top, static_cast<int>(plain.top * scale)) << scale;
        EXPECT_EQ(got.right, static_cast<int>(plain.right * scale)) << scale;
        EXPECT_EQ(got.bottom, static_cast<int>(plain.bottom * scale)) << scale;
        // The control must have been given this very font, not just a new size.
        EXPECT_EQ(page_->GetDlgItem(CUSTOMIZE_WIZARDS_EXPORT)->SendMessage(port::win::WM_GETFONT, 0, 0),
                  static_cast<port::win::LRESULT>(font.id()));
    }
    // The page's controls still use the font, so the page is destroyed before the font is deleted.
    page_.reset();
    port::win::DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardPageTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
