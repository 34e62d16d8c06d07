// The wizard mode and its host dialog on the real station commands over the
// two-study model, on both databases: the actions' order, one-state wizards
// run at once and recorded, click wizards held until a click on an image,
// the study positions gathered between a display operation's begin and end,
// the operating-mode step, the page step's placeholders and the export of
// an image's file below the wizards' output folder.
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "display/controller/interface_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "port/core/paths.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tests/tools/wizards/wizard_data_fixture.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"
#include "tools/wizards/wizard_script_steps.h"

namespace wizard_test {
namespace {

// Cells by the identifiers the mouse messages carry.
class mode_controller : public interface_controller_class {
public:
    int enable_toolbars(int32_t) override { return 0; }
    // An unknown identifier returns -1 and leaves the outputs untouched. A known one is reported
    // as index 0 on screen 0, and the caller may pass null for either number.
    int get_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index, widget_image_ref& out) override {
        auto it = cells.find(uid);
        if (it == cells.end()) return -1;
        out = it->second;
        if (screen) *screen = 0;
        if (index) *index = 0;
        return 0;
    }
    std::map<int32_t, widget_image_ref> cells;
};

// The local files by their paths, as the file-server client opens them.
class local_opener : public norva_file_opener_class {
public:
    // The caller's pointer is assigned only after the file has opened; a failure returns -5 and
    // leaves it as it was.
    int32_t open(int32_t, const char* path, norva_ref_ptr<norva_file_class>* file, int32_t, int32_t) override {
        norva_ref_ptr<norva_file_class> f(new norva_file_class);
        if (f->open_regular(path) != 0) return -5;
        *file = f;
        return 0;
    }
    int32_t drop_connections() override { return 0; }
    int32_t get_local_ae_ref(int32_t* ae_ref) override {
        *ae_ref = 1;
        return 0;
    }
};

// Sets up the station, the router, a controller whose cells the test chooses, the wizard store and
// the host dialog. Much of this is process-wide, so TearDown has to undo it for the next test.
class WizardModeTest : public data_commands_test {
protected:
    WizardModeTest() : display_(seam_test::two_screens()) {}
    void SetUp() override {
        data_commands_test::SetUp();
        // The base may skip or fail its own set-up; nothing below may then run on its half-made
        // state.
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
        // The router comes before the host dialog, and is released only after the dialog has been.
        create_message_router();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
        get_display_station().set_database(&db_);
        controller_.reset(new mode_controller);
        the_image_controller() = controller_.get();
        the_undo_controller() = &undo_;
        store_ = make_current_user_wizards();
        // start_mode needs a selected study on screen 0; one test clears this to see the error.
        model_->selected = model_->study_widgets[0];
        // Two clickable cells: 501 is a cell of the model that shows an image, 502 a bare widget
        // that counts as an empty area.
        controller_->cells[501] = model_->cell(0, 0, 0);
        controller_->cells[502] = widget_image_ref(new widget_image_class(model_->layout, 0, 0, 10, 10));
        // Refuses exactly one mode. As refused_mode_ starts at -1, modes are allowed until a test
        // names one to refuse.
        get_wizard_display_hooks().check_mode_access_for_study = [this](int32_t mode, study_tree_class*) {
            return mode == refused_mode_ ? 0 : 1;
        };
        ASSERT_EQ(wizard_step_host_dialog_singleton(dialog_), 0);
        ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(WIZARD_HOST_TEMPLATE, nullptr, 1), 0);
    }
    void TearDown() override {
        // The test's own reference goes first, then the singleton's, and the global pointers are
        // cleared before the controller they point to is destroyed.
        dialog_.release();
        release_wizard_step_host_dialog();
        study_get_services().file_opener = nullptr;
        current_user_wizards().release();
        the_undo_controller() = nullptr;
        the_image_controller() = nullptr;
        controller_.reset();
        get_display_station().set_database(nullptr);
        release_message_router();
        port::set_root_folder("");
        data_commands_test::TearDown();
    }
    // The number of states decides what start_mode does with the wizard: one state runs at once,
    // two wait for a click on an image.
    wizard_definition_ref add_wizard(int32_t id, const char* name, const std::string& script, int32_t states) {
        wizard_definition_ref d(new wizard_definition);
        d->set_id(id);
        d->set_name(name);
        d->set_group(WIZARD_GROUP_TOOLBAR);
        d->set_states(states);
        d->set_script(script.c_str());
        store_->add_wizard_to_map(d);
        return d;
    }
    // Reads what the scripts appended to the Tcl variable "ran" and clears it, so a call reports
    // only the runs since the previous one and "" means none. The value is copied before the
    // variable is unset, because it belongs to the interpreter.
    std::string ran() {
        const char* v = Tcl_GetVar(interp(), "ran", TCL_GLOBAL_ONLY);
        const std::string out = v ? v : "";
        Tcl_UnsetVar(interp(), "ran", TCL_GLOBAL_ONLY);
        return out;
    }
    int send(uint32_t message, std::initializer_list<int32_t> words) { return send_message_words(message, words); }

    port::test::display display_;
    rq_temp_dir root_;
    std::unique_ptr<mode_controller> controller_;
    undo_redo_controller_class undo_;
    user_wizard_ref store_;
    wizard_step_host_dialog_ref dialog_;
    int32_t refused_mode_ = -1;
};

TEST_P(WizardModeTest, TheHostsThreeActionsComeBeforeTheGeneralOnes) {
    std::vector<norva_string_class> names;
    master_->get_registered_action_names(names);
    // Fourteen are needed because the entry at index 13 is read below.
    ASSERT_GE(names.size(), 14u);
    std::string first;
    for (size_t i = 0; i < 5; ++i) first += names[i].str() + " ";
    EXPECT_EQ(first, "set_operating_mode browser export_dcm_image select_script set_state ");
    EXPECT_EQ(names[13].str(), "wizard");
    wizard_step_host_dialog_ref again;
    wizard_step_host_dialog_singleton(again);
    EXPECT_EQ(again.get(), dialog_.get());
}

TEST_P(WizardModeTest, AOneStateWizardRunsAtOnceAndIsRecorded) {
    add_wizard(4201, "quick", "lappend ::ran quick", 1);
    // The mode is noted so that the test can show that a wizard run at once never switches it.
    const int32_t mode = controller_->get_current_mode();
    master_->recording_flag = 1;
    EXPECT_EQ(dialog_->start_mode(4201), 0);
    EXPECT_EQ(ran(), "quick");
    EXPECT_EQ(controller_->get_current_mode(), mode);
    ASSERT_EQ(master_->get_record_count(), 1);
    wizard_change_ref step;
    master_->get_record_entry(0, step);
    norva_string_class line;
    ASSERT_EQ(step->get_script_line(line), 0);
    // The first word is the Tcl command and the second the action, which is also called "wizard";
    // the name of the wizard that ran is its quoted parameter.
    EXPECT_EQ(line.str(), "wizard wizard \"quick\";");
    master_->recording_flag = 0;
    rq_log_capture log;
    // 4299 was never added, so the start fails with -1 and a log line.
    EXPECT_EQ(dialog_->start_mode(4299), -1);
    EXPECT_TRUE(log.contains("wizard_dialog_class::start_mode: could not get wizard #4299"));
    // Without a selected study the start still returns 0, but the error is logged and the script
    // does not run, as the empty ran() below shows.
    model_->selected = widget_study_ref();
    EXPECT_EQ(dialog_->start_mode(4201), 0);
    EXPECT_TRUE(log.contains("error getting qdz for screen 0"));
    EXPECT_EQ(ran(), "");
}

// Held until a left click on an image: an empty cell keeps waiting, a
// right click runs nothing, a click on an image runs it and ends the mode.
TEST_P(WizardModeTest, AClickWizardWaitsForAnImage) {
    // Two states, so start_mode holds the wizard and switches to the wizard mode instead of
    // running the script.
    add_wizard(4202, "clicked", "lappend ::ran clicked", 2);
    ASSERT_EQ(dialog_->start_mode(4202), 0);
    EXPECT_EQ(controller_->get_current_mode(), WIZARD_MODE);
    {
        rq_log_capture log(NORVA_LOG_DEBUG);
        // The last word is the cell's identifier. 502 has no image, so the wizard stays held and
        // the mode stays on.
        send(image_left_up_message, {5, 5, 502});
        EXPECT_TRUE(log.contains("dicom image not found, can't activate wizard on this..."));
    }
    EXPECT_EQ(controller_->get_current_mode(), WIZARD_MODE);
    EXPECT_EQ(dialog_->get_held_wizard()->get_id(), 4202);
    // The right click lands on a cell that does have an image, so it is the button and not the
    // place that cancels the wizard.
    send(image_right_up_message, {5, 5, 501});
    EXPECT_EQ(controller_->get_current_mode(), controller_->get_base_mode());
    EXPECT_EQ(ran(), "");
    {
        // Starting a second time must not register the mode's handlers again; the log would tell.
        rq_log_capture log;
        ASSERT_EQ(dialog_->start_mode(4202), 0);
        EXPECT_FALSE(log.contains("already registered")) << log.text();
    }
    // Recording is on only around this click, so the single entry counted below comes from the
    // held wizard's run.
    master_->recording_flag = 1;
    send(image_left_up_message, {5, 5, 501});
    master_->recording_flag = 0;
    EXPECT_EQ(ran(), "clicked");
    EXPECT_EQ(controller_->get_current_mode(), controller_->get_base_mode());
    EXPECT_EQ(master_->get_record_count(), 1);
    // Not the mode: a click does nothing.
    send(image_left_up_message, {5, 5, 501});
    EXPECT_EQ(ran(), "");
}

TEST_P(WizardModeTest, PositionsOnlyBetweenABeginAndItsEnd) {
    // No operation has begun yet, so the position is dropped. After new_patient_message two
    // positions are gathered; the format change begins anew and empties them; one more is
    // gathered, and the one sent after the end is ignored, leaving 1.
    send(study_viewed_first_time_message, {0, 20, 0});
    EXPECT_EQ(master_->get_pending_count(), 0);
    send(new_patient_message, {0});
    send(study_viewed_first_time_message, {0, 20, 0});
    send(display_study_for_screen_message, {1, 20, 0, 0});
    EXPECT_EQ(master_->get_pending_count(), 2);
    send(format_change_start_message, {0, 0});
    EXPECT_EQ(master_->get_pending_count(), 0) << "a begin discards what was gathered";
    send(display_study_for_screen_message, {1, 20, 0, 0});
    send(format_change_end_message, {0});
    send(display_study_for_screen_message, {0, 20, 0, 0});
    EXPECT_EQ(master_->get_pending_count(), 1);
}

TEST_P(WizardModeTest, OperatingModes) {
    set_operating_mode_wizard_class step;
    wizard_parameter_value_list list;
    ASSERT_EQ(step.get_parameter_values_list(0, list), 0);
    size_t rows = 0;
    operating_mode_rows(rows);
    // One choice for each row of the operating mode table, neither fewer nor more.
    EXPECT_EQ(list.size(), rows);
    std::map<std::string, std::string> shown;
    for (const auto& item : list) shown[item->script_text.str()] = item->display_text.text().str();
    EXPECT_EQ(shown["12"], "Zoom");
    EXPECT_EQ(shown["0"], "Exit");
    for (const char* text : {"12", "0"}) EXPECT_EQ(step.is_valid_script_value(0, text), 1) << text;
    EXPECT_EQ(step.is_valid_script_value(0, "17"), 0);
    rq_log_capture log;
    // The fixture's hook now refuses mode 12, so applying the step fails and logs the mode, though
    // 12 is a valid value for the parameter.
    refused_mode_ = 12;
    step.parameters[0].set_integer(12);
    EXPECT_EQ(step.specific_apply(nullptr), -1);
    EXPECT_TRUE(log.contains("mode 12 refused on the selected study of screen 0"));
    // Mode 0 is "Exit": the step also returns -1, but it sets the evaluation mode to exiting as
    // well, which stops the rest of the script with the message checked below.
    step.parameters[0].set_integer(0);
    EXPECT_EQ(step.specific_apply(nullptr), -1);
    EXPECT_EQ(master_->get_evaluation_mode(), EVALUATION_EXITING);
    EXPECT_EQ(master_->get_last_error().str(), "Wizard is exiting display, cannot proceed with script evaluation.");
    // The step leaves the master in the exiting mode, so it is put back.
    master_->set_evaluation_mode(EVALUATION_NORMAL);
}

TEST_P(WizardModeTest, ThePageTakesTheStudysValuesEncoded) {
    // Both values hold a character that must be encoded: "A 1" becomes "A%201" and "P&2" becomes
    // "P%262". The accession number stands twice in the URL and both places are filled.
    model_->studies[0]->set_attribute_by_name("study", "accession_number", "A 1");
    model_->patient->set_attribute_by_name("patient", "patient_id", "P&2");
    show_web_browser_wizard_class step("file:///c:/{ACCESSION_NUMBER}/{PATIENT_ID}/{ACCESSION_NUMBER}.html", "Page");
    wizard_object_lists_ref record(new wizard_object_lists);
    record->studies = {model_->studies[0]};
    rq_log_capture log;
    ASSERT_EQ(step.specific_apply(record), 0);
    EXPECT_TRUE(log.contains("showing file:///c:/A%201/P%262/A%201.html")) << log.text();
    // The window stays after the step; the close-down closes it.
    get_message_router()->broadcast_message(cleanup_for_exit_message, 0, 0);
    display_.settle();
}

TEST_P(WizardModeTest, AnExportCopiesTheWholeFileBelowTheFolder) {
    // Static, because the study services keep a bare pointer to it; TearDown clears that pointer.
    static local_opener opener;
    study_get_services().file_opener = &opener;
    // mkdir makes one level at a time, so the output folder is built from the top down.
    mkdir((root_.path() + "/c").c_str(), 0700);
    mkdir((root_.path() + "/c/zelto").c_str(), 0700);
    mkdir((root_.path() + "/c/zelto/wizard_output").c_str(), 0700);
    image_tree_ref image = model_->shown[model_->cell(0, 0, 0).get()];
    wizard_object_lists_ref record(new wizard_object_lists);
    record->widget_images = {model_->cell(0, 0, 0)};
    // 393233, 131072 and 5 bytes. The sizes go down while the target name stays the same, so a
    // tail left over from the longer copy before would make the comparison fail.
    for (size_t size : {size_t(131072 * 3 + 17), size_t(131072), size_t(5)}) {
        std::string bytes(size, '\0');
        // The first term alone would repeat every 256 bytes; the second changes the pattern every
        // 512, so that misplaced pieces show up as different bytes.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        const std::string source = root_.path() + "/header.dcm";
        // The stream is a temporary and closes at the end of the statement, so the whole file is
        // on disk before the export reads it.
        std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        image->set_shared_info(new shared_info_class(7));
        image->get_shared_info()->set_paths(source.c_str(), source.c_str(), 1);
        export_dcm_image_wizard_class step("copy.dcm");
        ASSERT_EQ(step.specific_apply(record), 0) << size;
        std::ifstream in(root_.path() + "/c/zelto/wizard_output/copy.dcm", std::ios::binary);
        const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(copied == bytes) << size << " bytes arrived as " << copied.size();
    }
    rq_log_capture log;
    // A step up with either slash, an absolute path and a drive letter are each refused.
    for (const char* location : {"../x", "..\\x", "/etc/x", "c:\\x"}) {
        export_dcm_image_wizard_class step(location);
        EXPECT_EQ(step.specific_apply(record), -1) << location;
    }
    struct stat st;
    // This is where "../x" would have landed, one level above the output folder.
    EXPECT_NE(stat((root_.path() + "/c/zelto/x").c_str(), &st), 0);
    EXPECT_TRUE(log.contains("not a name below the wizard output folder"));
    // Cell 502 has no image, so there is no file to copy and the step fails.
    record->widget_images = {controller_->cells[502]};
    export_dcm_image_wizard_class empty("y.dcm");
    EXPECT_EQ(empty.specific_apply(record), -1);
    EXPECT_TRUE(log.contains("an empty image area was clicked"));
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardModeTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
