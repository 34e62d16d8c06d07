// The print tool against the recording component over the controller's
// screens of real widgets: what it hands the component for each scope,
// with and without saved settings, the scouts before their series, the
// counts that switch the Monochrome and Color groups, and its two wizard
// steps with the print steps it records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/components/components.h"
#include "port/components/recording.h"
#include "reports/export/print_component.h"
#include "reports/export/print_dialog.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"

namespace print_tool_test {
namespace {

using port::com::variant;
namespace wk = qdz_well_known;
using port::win::FALSE;

// Drives a real print dialog whose component is replaced by a recorder, and compares the calls
// that recorder took with exact expected strings. A test usually starts the mode, clicks a cell,
// chooses a scope, runs the job and then reads calls(), which also empties the record. Order
// matters: the recorder must be registered before the dialog is created, and a job needs a fresh
// click because it lets the cell go. The derived fixture adds a wizard master, so the same dialog
// can be run from script steps and can record its own.
class print_tool : public modes_test::modes_test {
protected:
    void SetUp() override {
        // The dialog makes its component while its window is initialised, so the recorder and its
        // prepared answer have to be registered before anything below creates the dialog.
        port::components::register_recording(port::components::print_progid, port::components::print_clsid, false,
                                              {{PRINT_SEPARATE_COLOUR, variant::boolean(separate_)}});
        modes_test::SetUp();
        // A return inside the base SetUp leaves only that function, so a skip or fatal failure
        // there has to be tested here before its study is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The saved-settings jobs pass this modality next to the object's number, which is where
        // the "CT" in expectations such as "60030017:41000,CT" comes from.
        a_->set_attribute(wk::study.modality, "CT");
        dialog_.reset(new print_dialog_class);
        dialog_->set_dialog_name("print_dialog_class");
        ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(PRINT_TEMPLATE, port::afx::CWnd::FromHandle(parent_),
                                                                1),
                  0);
        dialog_->unregister_from_router();
        enter_tool_dialog_keys(*the_controller_mode_map(), *dialog_, "print_dialog_class");
        // The recorder belongs to the component of this one dialog. A test that builds another
        // dialog has to fetch it again before it uses calls().
        rec_ = port::components::recording_of(dialog_->m_print_component.get());
        ASSERT_TRUE(rec_);
    }
    // Runs after a skipped or failed SetUp too, so the dialog may not exist and its window may
    // never have been made. The window goes before its object, and both go before the base
    // fixture's screens.
    void TearDown() override {
        if (dialog_) {
            if (dialog_->m_hWnd) dialog_->DestroyWindow();
            dialog_.reset();
        }
        // Tests replace the print component's registration, one of them with a factory that gives
        // nothing, so the components are registered again before the next test.
        port::components::register_components();
        modes_test::TearDown();
    }
    // The calls since the last look: ids in hexadecimal, a text argument of
    // the source, kind, mode and configuration calls after a colon, the
    // layout documents as "xml" with their image type.
    std::string calls() {
        std::string out;
        for (const port::components::recorded_call& c : rec_->calls()) {
            char id[16];
            std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(c.dispid));
            std::string item = id;
            // Only a first argument that is a string is converted; a call with no arguments or a
            // numeric first argument gives an empty text and never reads the wrong variant field.
            const std::string text = c.args.empty() || c.args[0].vt != port::win::VT_BSTR
                                         ? std::string()
                                         : port::com::utf8_of(c.args[0].bstrVal);
            // A layout document is told apart by its content: one containing LOCALIZER becomes
            // "scout", any other "xml". The id is dropped, so a series job reads as a countable
            // row of words.
            if (c.dispid == PRINT_ADD_XML)
                item = text.find("LOCALIZER") != std::string::npos ? "scout" : "xml";
            else if (c.dispid == PRINT_SET_SOURCE || c.dispid == PRINT_JOB_KIND || c.dispid == PRINT_SET_MODE ||
                     c.dispid == PRINT_SET_CONFIGURATION || c.dispid == PRINT_SET_MONITOR_SIZE)
                item += ":" + text;
            else if (c.dispid == PRINT_ADD_OBJECT)
                item += ":" + std::to_string(c.args[0].lVal) + "," + port::com::utf8_of(c.args[1].bstrVal);
            out += (out.empty() ? "" : " ") + item;
        }
        // Emptying the record makes each result cover only what happened since the previous call.
        // Tests also call this function just to discard earlier traffic.
        rec_->clear_calls();
        return out;
    }
    int32_t uid(int32_t series, int32_t value) { return cell(0, 0, series, value)->get_uid(); }
    // The assertions here leave only this helper, not the calling test, so after a failed click
    // the test goes on and later expectations fail as well.
    void click(int32_t series = 0, int32_t value = 0) {
        ASSERT_EQ(dialog_->image_left_up(0, 0, uid(series, value)), 1);
        ASSERT_TRUE(dialog_->m_image);
    }
    // Sets the members first and lets UpdateData(FALSE) copy them to the controls. The scouts box
    // is ticked directly on the control, and last, so that the copy cannot undo it.
    void choose(int scope, int saved, int scout) {
        dialog_->m_scope = scope;
        dialog_->m_use_saved_settings = saved;
        dialog_->UpdateData(FALSE);
        dialog_->CheckDlgButton(1114, scout);
    }
    series_tree_ref series_of_a(int32_t n) {
        series_tree_ref s;
        a_->get_series_by_position(s, n);
        return s;
    }
    void add_scouts(int count) {
        for (int i = 0; i < count; ++i) {
            image_tree_ref scout(image(9900 + i));
            ASSERT_EQ(series_of_a(0)->add_scout_image(scout), 0);
        }
    }
    bool enabled(int id) { return dialog_->GetDlgItem(id)->IsWindowEnabled() != 0; }
    std::string text_of(int id) {
        port::afx::CString t;
        dialog_->GetDlgItem(id)->GetWindowText(t);
        return t.GetString();
    }

    // Read once, in SetUp, so changing it in a test body comes too late. A test that needs the
    // other answer registers the recorder again and builds a new dialog.
    bool separate_ = true;
    std::unique_ptr<print_dialog_class> dialog_;
    port::components::recording_component* rec_ = nullptr;
};

TEST_P(print_tool, the_component_gets_the_station_at_start_and_the_right_on_each_mode_start) {
    // Made by the window's initialisation, in the table's order.
    // (The recording made then is read through the dialog's own driver.)
    dialog_->DestroyWindow();
    // The old dialog is deleted before the next is constructed. With reset(new ...) alone the new
    // object would be built while the old one still existed.
    dialog_.reset();
    dialog_.reset(new print_dialog_class);
    dialog_->set_dialog_name("print_dialog_class");
    ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(PRINT_TEMPLATE, port::afx::CWnd::FromHandle(parent_), 1),
              0);
    dialog_->unregister_from_router();
    rec_ = port::components::recording_of(dialog_->m_print_component.get());
    ASSERT_TRUE(rec_);
    // The whole string is compared, so an added, missing or reordered start call fails. Starting
    // the mode afterwards adds just the one ADVANCED call.
    EXPECT_EQ(calls(), "6003000A 6003000B 6003000C 6003000F:SMALL 68030007 68030008 68030009 60030011");
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    EXPECT_EQ(calls(), "60030014:ADVANCED");
}

TEST_P(print_tool, each_scope_hands_over_its_job_with_and_without_saved_settings) {
    add_scouts(2);
    series_tree_ref first = series_of_a(0);
    image_tree_ref second_image;
    first->get_image_by_position(second_image, 1);
    second_image->set_selected();
    image_tree_ref fourth;
    first->get_image_by_position(fourth, 3);
    fourth->set_selected();
    // Discards the calls left over from the dialog's creation in SetUp, so that the next reading
    // starts with the mode start.
    calls();
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    click();
    EXPECT_EQ(calls(), "60030014:ADVANCED 6003001F 68030022 60030026");
    const std::string head = "6003000D 60030012 60030015:SIMPLE ";
    // Unsaved jobs send documents, saved ones send numbers. The first series has six images and
    // the second three, so the study row shows six "xml" and then three, each group behind its own
    // 60030019:XML and one more in front for the study. Positions 1 and 3 were selected, which
    // gives two documents in the unsaved row and 41001 and 41003 in the saved one. Saved rows have
    // no 68030006 call.
    const struct {
        int scope, saved, scout;
        std::string want;
    } cases[] = {
        {PRINT_SCOPE_IMAGE, 0, 1, "60030019:XML scout scout xml 68030006:IMAGE 6003001C"},
        {PRINT_SCOPE_IMAGE, 0, 0, "60030019:XML xml 68030006:IMAGE 6003001C"},
        {PRINT_SCOPE_SELECTED, 0, 0, "60030019:XML xml xml 68030006:IMAGES 6003001C"},
        {PRINT_SCOPE_SERIES, 0, 1, "60030019:XML scout scout xml xml xml xml xml xml 68030006:SERIES 6003001C"},
        {PRINT_SCOPE_STUDY, 0, 0,
         "60030019:XML 60030019:XML xml xml xml xml xml xml 60030019:XML xml xml xml 68030006:STUDY 6003001C"},
        {PRINT_SCOPE_IMAGE, 1, 0, "60030019:OBJECT 60030017:41000,CT 6003001C"},
        {PRINT_SCOPE_SELECTED, 1, 0, "60030019:OBJECT 60030017:41001,CT 60030017:41003,CT 6003001C"},
        {PRINT_SCOPE_SERIES, 1, 0, "60030019:SERIES 60030017:410,CT 6003001C"},
        {PRINT_SCOPE_STUDY, 1, 0, "60030019:STUDY 60030017:41,CT 6003001C"},
    };
    for (const auto& c : cases) {
        // The previous job hid the dialog and released its cell, so each row clicks again. The
        // click makes component calls of its own, which are dropped before the job runs.
        click();
        calls();
        choose(c.scope, c.saved, c.scout);
        ASSERT_EQ(dialog_->do_print(), 0) << c.want;
        EXPECT_EQ(calls(), head + c.want) << c.scope << " " << c.saved;
        // The job hides the dialog and lets the cell go.
        EXPECT_FALSE(dialog_->IsWindowVisible());
        EXPECT_FALSE(dialog_->m_selected_widget);
    }
    // An MR series prints its first scout alone.
    first->set_attribute(wk::series.modality, "MR");
    // The study is still CT and the series still holds two scouts; only the series' own modality
    // changed, and "scout scout" becomes a single "scout".
    click();
    calls();
    choose(PRINT_SCOPE_SERIES, 0, 1);
    ASSERT_EQ(dialog_->do_print(), 0);
    EXPECT_EQ(calls(), "6003000D 60030012 60030015:SIMPLE 60030019:XML scout xml xml xml xml xml xml 68030006:SERIES "
                       "6003001C");
}

TEST_P(print_tool, scopes_switch_print_scout_and_the_counts_switch_the_groups) {
    // Two colour images among the first series' six.
    for (int32_t i = 0; i < 6; ++i) {
        image_tree_ref image;
        series_of_a(0)->get_image_by_position(image, i);
        // Gives the first series two colour and four monochrome images. The clicked image is the
        // first, an RGB one, so the image scope counts 0 and 1; the study adds the second series'
        // three to the colour side, 2 + 3 = 5.
        image->set_attribute(wk::object_detail.photometric_interpretation, i < 2 ? "RGB" : "MONOCHROME2");
    }
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    click(0, 0);
    const struct {
        int scope;
        int scout;
        const char* mono;
        const char* colour;
    } cases[] = {
        {PRINT_SCOPE_IMAGE, 0, "0", "1"},
        {PRINT_SCOPE_SERIES, 1, "4", "2"},
        // The second series' images name no interpretation: colour.
        {PRINT_SCOPE_STUDY, 1, "4", "5"},
    };
    for (const auto& c : cases) {
        dialog_->CheckDlgButton(c.scope == PRINT_SCOPE_IMAGE ? 10075 : c.scope == PRINT_SCOPE_SERIES ? 10076 : 10077,
                                1);
        // CheckDlgButton does not clear the other radio buttons of a group, so they are switched
        // off by hand and exactly one of these three is on when the command arrives.
        for (int id : {10075, 10076, 10077})
            if (id != (c.scope == PRINT_SCOPE_IMAGE ? 10075 : c.scope == PRINT_SCOPE_SERIES ? 10076 : 10077))
                dialog_->CheckDlgButton(id, 0);
        // Setting a check mark by code sends no click notification, so the command is sent
        // separately to run the dialog's handler.
        dialog_->SendMessage(port::win::WM_COMMAND,
                             c.scope == PRINT_SCOPE_IMAGE ? 10075 : c.scope == PRINT_SCOPE_SERIES ? 10076 : 10077, 0);
        EXPECT_EQ(dialog_->m_scope, c.scope);
        // Changing the scope also resets the scouts box: off for a single image, on for a series
        // or a study.
        EXPECT_EQ(dialog_->IsDlgButtonChecked(1114), static_cast<unsigned>(c.scout)) << c.scope;
        EXPECT_EQ(text_of(10157), c.mono) << c.scope;
        EXPECT_EQ(text_of(10092), c.colour) << c.scope;
        EXPECT_EQ(enabled(10160), std::string(c.mono) != "0") << c.scope;
        EXPECT_EQ(enabled(10152), std::string(c.mono) != "0") << c.scope;
        EXPECT_EQ(enabled(1746), std::string(c.colour) != "0") << c.scope;
        EXPECT_EQ(enabled(10161), std::string(c.colour) != "0") << c.scope;
    }
    // Saved settings take the scouts box away.
    dialog_->CheckDlgButton(1113, 1);
    dialog_->SendMessage(port::win::WM_COMMAND, 1113, 0);
    EXPECT_FALSE(enabled(1114));
    // No selected images: that scope is gone, and the print buttons with it.
    dialog_->m_scope = PRINT_SCOPE_SELECTED;
    // No image was selected in this test, so the selected scope cannot stand and falls back to
    // none, which leaves nothing to print.
    dialog_->enable_image_selection();
    EXPECT_EQ(dialog_->m_scope, PRINT_SCOPE_NONE);
    EXPECT_FALSE(enabled(10078));
    EXPECT_FALSE(enabled(10082));
    EXPECT_FALSE(enabled(10081));
}

TEST_P(print_tool, a_component_that_answers_false_counts_every_image_of_a_mixed_job_as_colour) {
    dialog_->DestroyWindow();
    dialog_.reset();
    port::components::register_recording(port::components::print_progid, port::components::print_clsid, false,
                                          {{PRINT_SEPARATE_COLOUR, variant::boolean(false)}});
    // The recorder fetched in SetUp belongs to the dialog just destroyed, so this test judges by
    // the controls and does not read calls().
    dialog_.reset(new print_dialog_class);
    dialog_->set_dialog_name("print_dialog_class");
    ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(PRINT_TEMPLATE, port::afx::CWnd::FromHandle(parent_), 1),
              0);
    dialog_->unregister_from_router();
    enter_tool_dialog_keys(*the_controller_mode_map(), *dialog_, "print_dialog_class");
    for (int32_t i = 0; i < 6; ++i) {
        image_tree_ref image;
        series_of_a(0)->get_image_by_position(image, i);
        image->set_attribute(wk::object_detail.photometric_interpretation, i == 0 ? "RGB" : "MONOCHROME2");
    }
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    // The scope is set before the click so that the click already counts the whole series: one RGB
    // and five monochrome images show as 0 and 6.
    dialog_->m_scope = PRINT_SCOPE_SERIES;
    click(0, 0);
    EXPECT_EQ(text_of(10157), "0");
    EXPECT_EQ(text_of(10092), "6");
    EXPECT_FALSE(enabled(10160));
    EXPECT_TRUE(enabled(1746));
}

TEST_P(print_tool, a_missing_image_or_a_failing_component_prints_nothing_and_answers_minus_one) {
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    {
        // The inner block ends this capture before the second one starts, so the two messages are
        // looked for in separate logs. Nothing has been clicked yet, hence no study.
        rq_log_capture log;
        EXPECT_EQ(dialog_->do_print(), -1);
        EXPECT_TRUE(log.contains("Study NULL, really shouldn't be"));
    }
    click();
    calls();
    choose(PRINT_SCOPE_SERIES, 0, 0);
    rec_->fail_with(PRINT_ADD_XML, "full", 0x80004005);
    rq_log_capture log;
    EXPECT_EQ(dialog_->do_print(), -1);
    EXPECT_TRUE(log.contains("Caught Error in Print Dialog"));
    // 6003001C closes every completed job in the scope table, so its absence shows that the job
    // stopped at the failing document.
    EXPECT_EQ(calls().find("6003001C"), std::string::npos);
}

TEST_P(print_tool, without_a_component_the_dialog_still_works_and_prints_nothing) {
    dialog_->DestroyWindow();
    dialog_.reset();
    port::com::register_factory(port::components::print_progid, port::components::print_clsid,
                                [] { return port::com::ref<port::com::dispatch>(); });
    // The capture starts before the dialog is built because the message is logged during creation.
    rq_log_capture log;
    dialog_.reset(new print_dialog_class);
    dialog_->set_dialog_name("print_dialog_class");
    ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(PRINT_TEMPLATE, port::afx::CWnd::FromHandle(parent_), 1),
              0);
    EXPECT_TRUE(log.contains("Could not initialize norva_print.dll. Is it registered on the system?"));
    EXPECT_FALSE(dialog_->m_print_component);
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    ASSERT_EQ(dialog_->image_left_up(0, 0, uid(0, 0)), 1);
    EXPECT_TRUE(dialog_->IsWindowVisible());
    dialog_->m_scope = PRINT_SCOPE_SERIES;
    // Having no component at all is answered with 0 and the dialog is hidden as after a real job,
    // unlike a component that fails, which gives -1.
    EXPECT_EQ(dialog_->do_print(), 0);
    EXPECT_FALSE(dialog_->IsWindowVisible());
}

class print_steps : public print_tool {
protected:
    // The dialog records its steps in the master without being handed it, so the master is made
    // before the dialog and, in TearDown, released after it.
    void SetUp() override {
        master_ = new wizard_master_class;
        print_tool::SetUp();
    }
    void TearDown() override {
        print_tool::TearDown();
        master_.release();
    }
    // Builds a step as a script line would, from the action's name and its words. The checks are
    // EXPECT because a function that returns a value cannot use ASSERT; the result may therefore
    // be empty, and callers test it first.
    wizard_change_ref step(const char* action, std::vector<norva_string_class> texts) {
        const int32_t index = master_->find_registered_action(action);
        EXPECT_GE(index, 0) << action;
        wizard_change_ref out;
        norva_string_class error;
        EXPECT_EQ(master_->create_change_from_script(index, texts, out, error), 0) << error.text();
        return out;
    }
    // Gives a step the image of the first cell together with the widget that shows it, or empty
    // lists to stand for a context with nothing in it.
    wizard_object_lists_ref context(bool with_image = true) {
        wizard_object_lists_ref c(new wizard_object_lists);
        if (with_image) {
            image_tree_ref image;
            cell(0, 0, 0, 0)->get_associated_image(image);
            c->images = {image};
            c->widget_images = {cell(0, 0, 0, 0)};
        }
        return c;
    }
    norva_ref_ptr<wizard_master_class> master_;
};

TEST_P(print_steps, parameters_are_clamped_and_no_prompt_prints_at_once) {
    // Each class keeps its own step type id once its action is registered.
    EXPECT_GE(print_wizard_class::get_step_type_id(), 0);
    EXPECT_GE(print_no_prompt_wizard_class::get_step_type_id(), 0);
    EXPECT_NE(print_wizard_class::get_step_type_id(), print_no_prompt_wizard_class::get_step_type_id());
    // Out-of-range values move to the nearest valid one: scope 7 becomes the study, -2 the image,
    // and saved 5 becomes 1, while scope 2 is kept as the series.
    const struct {
        int32_t scope, saved;
        int want_scope, want_saved;
    } cases[] = {{7, 0, PRINT_SCOPE_STUDY, 0}, {-2, 0, PRINT_SCOPE_IMAGE, 0}, {2, 5, PRINT_SCOPE_SERIES, 1}};
    for (const auto& c : cases) {
        print_wizard_class s(c.scope, c.saved);
        ASSERT_EQ(s.specific_apply(context()), 0);
        EXPECT_EQ(dialog_->m_scope, c.want_scope) << c.scope;
        EXPECT_EQ(dialog_->m_use_saved_settings, c.want_saved) << c.saved;
        EXPECT_TRUE(dialog_->IsWindowVisible());
    }
    calls();
    // From the script's words; no prompt: the job goes to the component.
    wizard_change_ref now = step("print_no_prompt", {"image", "use_current"});
    ASSERT_TRUE(now);
    dialog_->CheckDlgButton(1114, 0);
    ASSERT_EQ(now->specific_apply(context()), 0);
    const std::string done = calls();
    // The 68030006:IMAGE call appears only in jobs without saved settings, so this ending proves
    // both words: "image" as the scope and "use_current" as the settings.
    EXPECT_NE(done.find("68030006:IMAGE 6003001C"), std::string::npos) << done;
    // A context without an image prints nothing.
    rq_log_capture log;
    EXPECT_EQ(now->specific_apply(context(false)), -1);
    EXPECT_EQ(calls().find("6003001C"), std::string::npos);
}

TEST_P(print_steps, a_replay_prints_only_for_a_user_who_may_print) {
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    // The hooks are shared beyond this test, so the access check is kept here and put back after
    // both runs.
    const auto saved = hooks.check_mode_access_for_study;
    for (const bool may : {false, true}) {
        // Refuses only the print mode, and only in the first run; other modes are always allowed.
        hooks.check_mode_access_for_study = [may](int32_t mode, study_tree_class*) {
            return mode == PRINT_MODE && !may ? 0 : 1;
        };
        wizard_change_ref now = step("print_no_prompt", {"image", "use_current"});
        ASSERT_TRUE(now);
        dialog_->CheckDlgButton(1114, 0);
        // apply() takes its context from these handles, where specific_apply is given one as an
        // argument.
        now->set_context_handles({context()});
        calls();
        rq_log_capture log;
        now->apply();
        const std::string done = calls();
        EXPECT_EQ(done.find("6003001C") != std::string::npos, may) << done;
        if (!may) EXPECT_TRUE(log.contains("may not use mode 9")) << log.text();
    }
    hooks.check_mode_access_for_study = saved;
}

TEST_P(print_steps, print_then_close_records_two_steps) {
    ASSERT_EQ(dialog_->start_mode(PRINT_MODE), 0);
    click();
    choose(PRINT_SCOPE_SERIES, 1, 0);
    // Recording is on only around the two button presses. The click between them is needed because
    // the first job released the cell, and it adds no step: the count stays at 2.
    master_->recording_flag = 1;
    dialog_->on_multibutton_click(10082);
    click();
    choose(PRINT_SCOPE_IMAGE, 0, 0);
    dialog_->on_multibutton_click(10091);
    master_->recording_flag = 0;
    ASSERT_EQ(master_->get_record_count(), 2);
    wizard_change_ref first, second;
    ASSERT_EQ(master_->get_record_entry(0, first), 1);
    ASSERT_EQ(master_->get_record_entry(1, second), 1);
    norva_string_class line;
    ASSERT_EQ(first->get_script_line(line), 0);
    EXPECT_NE(std::string(line.text()).find("wizard print"), std::string::npos) << line.text();
    EXPECT_NE(std::string(line.text()).find("series"), std::string::npos) << line.text();
    EXPECT_NE(std::string(line.text()).find("use_saved"), std::string::npos) << line.text();
    // The first parameter holds the scope and the second the saved-settings choice, in the same
    // order as the words of a script line.
    EXPECT_EQ(second->parameters[0].integer_value, PRINT_SCOPE_IMAGE);
    EXPECT_EQ(second->parameters[1].integer_value, 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, print_tool, ::testing::Values("sqlite", "pg"));
// Tests belong to the fixture they name, so the derived fixture needs its own instantiation and
// does not repeat the tests of its base. Each suite runs once per database.
INSTANTIATE_TEST_SUITE_P(Databases, print_steps, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace print_tool_test
