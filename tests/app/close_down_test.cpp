// The application inside the test program, on the test kit's display: its
// one close-down, from SIGTERM while a modal dialog is open or a script
// spins and from the main window's close, with the window positions
// written for the user and applied at the next login; the connection
// server's handle; a missing main-window template.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_base.h"
#include "app/automation.h"
#include "app/main_window.h"
#include "app/save_tools.h"
#include "reports/sr/report_controller_nt.h"
#include "display/controller/image_controller.h"
#include "display/widgets/display_image_widget.h"
#include "port/com/dispatch.h"
#include "port/afx/sheet.h"
#include "port/components/components.h"
#include "port/testkit/display.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"
#include "study/patient_tree.h"
#include "study/study_seams.h"
#include "study/topnode_tree.h"
#include "tests/app/station_fixture.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/support/state_guard.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/study_save_dialog.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

using namespace port::win;

class application : public shell_test::application_fixture {
protected:
    // A box open when the station is told to stop: the stop ends the box,
    // then the station closes down with the line.
    void stop_with_a_box_open(void (*stop)(), const char* line);
    rq_state_guard guard_{"PORT_DB_CONNECT_HANDLE"};
};

// What the timers of the main loop made and saw.
std::unique_ptr<seam_test::recorder> g_receiver;
std::vector<std::string> g_log;
int g_box_answer = -2;

void (*g_stop)() = nullptr;

void application::stop_with_a_box_open(void (*stop)(), const char* line) {
    g_log.clear();
    g_box_answer = -2;
    g_stop = stop;
    display_->on_dialog(MESSAGE_BOX_TEMPLATE, [](port::win::HWND) { g_stop(); });
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        g_receiver.reset(new seam_test::recorder("receiver", &g_log, {close_modal_dialogs_message, cleanup_for_exit_message}));
        g_receiver->Create(HIDDEN_DIALOG_TEMPLATE, nullptr);
        g_receiver->register_with_router();
        messagebox_class box;
        g_box_answer = box.show(0, MESSAGE_ICON_QUESTION, "Yes", "No", "Still busy?", "Test");
        g_log.push_back("box ended");
    });
    {
        app_base app("rq7410");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    g_receiver.reset();
    EXPECT_EQ(g_box_answer, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"receiver:1251", "box ended", "receiver:1169"}));
    EXPECT_TRUE(logged(line));
    EXPECT_TRUE(logged("app_base::close_down: closed down"));
    EXPECT_EQ(the_image_controller(), nullptr);
    EXPECT_EQ(get_message_router(), nullptr);
}

TEST_P(application, sigterm_with_a_modal_dialog_open_ends_it_then_closes_down) {
    stop_with_a_box_open([] { raise(SIGTERM); }, "station_request_close_down: SIGTERM: closing the station down");
}

// The worklist's sign-off comes in through the box's own loop.
TEST_P(application, sign_off_with_a_modal_dialog_open_ends_it_then_closes_down) {
    stop_with_a_box_open(
        [] {
            if (auto* main = dynamic_cast<CMainWindow*>(the_main_window())) main->zelto_signoff();
        },
        "station_request_close_down: ZELTO_SIGNOFF: closing the station down");
}

// SIGTERM while the study menu is open, as after a click on a label: the
// menu's loop ends with nothing picked and the station closes down without
// its watchdog.
UINT g_menu_pick = 1;

TEST_P(application, sigterm_with_a_menu_open_ends_it_then_closes_down) {
    g_log.clear();
    g_menu_pick = 1;
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        main_window_base_class_nt* main = the_main_window_base();
        ASSERT_NE(main, nullptr);
        main->study_menu().AppendMenu(MF_STRING, 33000, "01/15/24 09:30:00 CT DEMO CHEST");
        SetTimer(port::win::HWND(), 0, 50, [](port::win::HWND, UINT, UINT_PTR inner, DWORD) {
            KillTimer(port::win::HWND(), inner);
            raise(SIGTERM);
        });
        g_menu_pick = TrackPopupMenu(main->study_menu().m_hMenu, TPM_RETURNCMD, 100, 100, 0, main->m_hWnd, nullptr);
        g_log.push_back("menu ended");
    });
    {
        app_base app("rq7410");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    EXPECT_EQ(g_menu_pick, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"menu ended"}));
    EXPECT_TRUE(logged("station_request_close_down: SIGTERM: closing the station down"));
    EXPECT_TRUE(logged("app_base::close_down: closed down"));
    EXPECT_FALSE(logged("stop_signals_watchdog"));
}

// SIGTERM from another thread while a script spins with no bound of its
// own near (a minute's time limit, no command limit to speak of): the
// script stops at the next tick with its line, and the station closes down
// as it does for any SIGTERM.
std::thread g_signaller;
int g_script_rc = 0;
std::string g_script_result;

TEST_P(application, sigterm_while_a_script_spins_stops_it_then_closes_down) {
    rq_state_guard limits{"PORT_WIZARD_TIME_LIMIT", "PORT_WIZARD_COMMAND_LIMIT"};
    setenv("PORT_WIZARD_TIME_LIMIT", "60000", 1);
    setenv("PORT_WIZARD_COMMAND_LIMIT", "2000000000", 1);
    wizard_script_commands().push_back({"sigterm_soon", [](ClientData, Tcl_Interp*, int, Tcl_Obj* const*) {
                                            g_signaller = std::thread([] { kill(getpid(), SIGTERM); });
                                            return TCL_OK;
                                        }});
    g_script_rc = 0;
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        zelto_automation_class automation;
        norva_string_class result;
        g_script_rc = automation.run_script("sigterm_soon; while 1 {}", result);
        g_script_result = result.str();
    });
    const auto start = std::chrono::steady_clock::now();
    {
        app_base app("rq7410");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (g_signaller.joinable()) g_signaller.join();
    auto& commands = wizard_script_commands();
    commands.erase(std::remove_if(commands.begin(), commands.end(),
                                  [](const wizard_script_command& c) { return std::string(c.name) == "sigterm_soon"; }),
                   commands.end());
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(g_script_rc, -1);
    EXPECT_EQ(g_script_result, "wizard script stopped: the station is closing down");
    EXPECT_TRUE(logged("wizard_script_guard::stop: the script was stopped: the station is closing down"));
    EXPECT_TRUE(logged("station_request_close_down: SIGTERM: closing the station down"));
    EXPECT_TRUE(logged("app_base::close_down: closed down"));
    EXPECT_FALSE(logged("stop_signals_watchdog"));
}

// A tool window the user moved.
std::unique_ptr<CNTDialog> g_tool;

TEST_P(application, the_window_positions_are_written_at_close_down_and_applied_at_the_next_login) {
    current_user_name() = "alice";
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        g_tool.reset(new CNTDialog(HIDDEN_DIALOG_TEMPLATE, nullptr));
        g_tool->set_dialog_name("cine");
        g_tool->screen_number = 1;
        g_tool->window_data = "rate 12";
        g_tool->Create(HIDDEN_DIALOG_TEMPLATE, nullptr);
        g_tool->MoveWindow(1400, 200, 150, 100, FALSE);
        g_tool->update_window_position();
        // The user closes the main window.
        the_main_window()->PostMessage(WM_CLOSE, 0, 0);
    });
    {
        app_base app("rq7410");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    g_tool.reset();
    EXPECT_TRUE(logged("station_request_close_down: the main window was closed"));
    EXPECT_EQ(outside_query("select window_name, screen_number, sub_index, x_position, y_position, width, height, "
                            "window_data from norva_window_positions where ae_ref = " + std::to_string(ae_ref_) +
                            " and user_id = 'alice'"),
              "cine|1|0|1400|200|150|100|rate 12\n");

    // The next login reads them, and the window comes back where it was.
    get_window_positions().clear();
    ASSERT_EQ(get_window_positions().read_from_database(&db_, ae_ref_, "alice"), 0);
    CNTDialog again(HIDDEN_DIALOG_TEMPLATE, nullptr);
    again.set_dialog_name("cine");
    again.screen_number = 1;
    ASSERT_TRUE(again.Create(HIDDEN_DIALOG_TEMPLATE, nullptr));
    EXPECT_EQ(again.set_stored_window_position(), 0);
    RECT r{};
    again.GetWindowRect(&r);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{1400, 200, 1550, 300}));
    EXPECT_STREQ(again.window_data.text(), "rate 12");
}

// The customisation sheet opened from a toolbar, the active window then:
// its Apply makes the user's toolbars again, which takes the old toolbar's
// window, and the sheet must outlive it.
std::unique_ptr<CNTDialog> g_toolbar;
HWND g_sheet_owner, g_main_window;
bool g_sheet_outlived_toolbar = false;
int g_sheet_result = -2;

TEST_P(application, the_customise_sheet_is_the_main_window_s_and_outlives_the_toolbar_that_opened_it) {
    g_sheet_owner = g_main_window = HWND();
    g_sheet_outlived_toolbar = false;
    g_sheet_result = -2;
    display_->on_dialog(port::afx::AFX_IDD_PROPSHEET, [](HWND sheet) {
        g_sheet_owner = GetWindow(sheet, GW_OWNER);
        g_toolbar.reset();
        g_sheet_outlived_toolbar = IsWindow(sheet) != FALSE;
        if (g_sheet_outlived_toolbar) PostMessage(sheet, WM_COMMAND, IDCANCEL, 0);
    });
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        auto* main = dynamic_cast<CMainWindow*>(the_main_window());
        ASSERT_NE(main, nullptr);
        g_main_window = main->m_hWnd;
        g_toolbar.reset(new CNTDialog(HIDDEN_DIALOG_TEMPLATE, nullptr));
        g_toolbar->Create(HIDDEN_DIALOG_TEMPLATE, nullptr);
        g_toolbar->ShowWindow(SW_SHOW);
        SetActiveWindow(g_toolbar->m_hWnd);
        g_sheet_result = main->show_customize_sheet(0);
        main->PostMessage(WM_CLOSE, 0, 0);
    });
    {
        app_base app("rq7410");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    g_toolbar.reset();
    EXPECT_TRUE(g_main_window);
    EXPECT_EQ(g_sheet_owner, g_main_window);
    EXPECT_TRUE(g_sheet_outlived_toolbar);
    EXPECT_EQ(g_sheet_result, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Databases, application, ::testing::Values("sqlite", "pg"));

class application_start : public application {};

TEST_P(application_start, the_connection_server_where_the_station_uses_it) {
    ASSERT_EQ(run_sql("update norva_ae_config set use_db_connect = 'T' where ae_ref = " + std::to_string(ae_ref_)), 0);
    setenv("PORT_DB_CONNECT_HANDLE", "4242", 1);
    {
        app_base app("rq7410");
        ASSERT_EQ(app.start_up(), 0);
        EXPECT_EQ(database_connection_value(), 4242);
        EXPECT_EQ(app.close_down(), 0);
    }
    // A server that cannot be made ends start-up.
    port::com::register_factory(port::components::db_connect_progid, port::components::db_connect_clsid,
                                [] { return port::com::ref<port::com::dispatch>(); });
    {
        app_base app("rq7410");
        EXPECT_EQ(app.start_up(), 1);
    }
    EXPECT_TRUE(logged("could not create the database connection server norva_db_connect.db_connect"));
    port::components::register_components();
    // Without it the station keeps 0.
    ASSERT_EQ(run_sql("update norva_ae_config set use_db_connect = 'F'"), 0);
    app_base app("rq7410");
    ASSERT_EQ(app.start_up(), 0);
    EXPECT_EQ(database_connection_value(), 0);
    app.close_down();
}

TEST_P(application_start, start_up_holds_one_report_controller_until_close_down) {
    app_base app("rq7410");
    ASSERT_EQ(app.start_up(), 0);
    ASSERT_NE(the_report_controller(), nullptr);
    EXPECT_EQ(the_report_controller()->ref_count(), 1);
    EXPECT_EQ(app.close_down(), 0);
    EXPECT_EQ(the_report_controller(), nullptr);
}

TEST_P(application_start, a_missing_main_window_template_ends_with_status_1) {
    // A module without dialog templates.
    port::afx::AfxSetResourceHandle(zeltog32::module_handle());
    {
        app_base app("rq7410");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 1);
    }
    port::afx::AfxSetResourceHandle(port::win::HINSTANCE());
    EXPECT_TRUE(logged("could not create the main window from template 102"));
}

// The tool dialogs of the table are made in order after the window-level
// tool has started and the controller-mode map is made, so the keys a
// dialog enters stay in the map the station uses; a failing one is logged.
TEST_P(application_start, the_main_window_makes_the_tool_dialogs_of_its_table_into_the_running_map) {
    g_log.clear();
    std::vector<std::string> made;
    int32_t mode_at_make = 0;
    int32_t entered_mode = 0;
    main_window_dialog_rows() = {
        {"first tool",
         [&](CMainWindow&) {
             made.push_back("first tool");
             if (image_controller_class* controller = the_image_controller())
                 mode_at_make = controller->get_operating_mode();
             if (!the_controller_mode_map()) return -1;
             return the_controller_mode_map()->insert_controller_mode(9990, 0, 9991, nullptr) == 0 ? 0 : -1;
         }},
        {"failing tool", [&](CMainWindow&) {
             made.push_back("failing tool");
             return -1;
         }},
    };
    static int32_t* seen = nullptr;
    seen = &entered_mode;
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        if (the_controller_mode_map()) the_controller_mode_map()->get_controller_mode(9990, 0, *seen);
        the_main_window()->PostMessage(WM_CLOSE, 0, 0);
    });
    {
        app_base app("rq7410");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    main_window_dialog_rows().clear();
    EXPECT_EQ(made, (std::vector<std::string>{"first tool", "failing tool"}));
    EXPECT_TRUE(logged("CMainWindow::initialize_dialogs: could not create failing tool"));
    EXPECT_EQ(mode_at_make, 1);
    EXPECT_EQ(entered_mode, 9991);
}

// The study save's row makes one save behind both save buttons, heard by
// the router for the whole run.
TEST_P(application_start, the_save_row_puts_the_study_save_behind_both_save_buttons) {
    main_window_dialog_rows().clear();
    install_save_tools();
    install_save_tools();
    ASSERT_EQ(main_window_dialog_rows().size(), 1u);
    static std::vector<std::string> seen;
    seen.clear();
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        controller_mode_skeleton_class* with_prompt = nullptr;
        controller_mode_skeleton_class* without = nullptr;
        if (the_controller_mode_map()) {
            the_controller_mode_map()->get_controller_mode_dialog(2012, 0, with_prompt);
            the_controller_mode_map()->get_controller_mode_dialog(2010, 0, without);
        }
        auto* save = dynamic_cast<save_dialog_class_rq7410*>(with_prompt);
        seen.push_back(save ? "save" : "none");
        seen.push_back(with_prompt == without ? "same" : "different");
        seen.push_back(save && get_message_router()->is_registered(save) ? "registered" : "unregistered");
        the_main_window()->PostMessage(WM_CLOSE, 0, 0);
    });
    {
        app_base app("rq7410");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    main_window_dialog_rows().clear();
    EXPECT_EQ(seen, (std::vector<std::string>{"save", "same", "registered"}));
}

// The running main window's screen updater answers a patient change: each
// screen's info bar labels name the patient, and the patient counter is
// written on every screen.
TEST_P(application_start, a_patient_change_relabels_the_info_bars_of_the_running_main_window) {
    static std::vector<std::string> labels;
    labels.clear();
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        auto* main = dynamic_cast<CMainWindow*>(the_main_window());
        if (main && main->screen_updater()) {
            qdz_object_class row;
            row.set_attribute(qdz_well_known::patient.patient_name, "DOE^JOHN");
            row.set_attribute(qdz_well_known::patient.patient_id, "P0");
            topnode_tree_ref top(new topnode_tree_class());
            top->add_patient_to_tail(patient_tree_ref(new patient_tree_class(row)));
            the_image_controller()->set_image_hierarchy(top);
            send_message_words(new_patient_message, {0});
            send_message_words(patient_change_end_message, {});
            for (int32_t s = 0; s < main->screen_count(); ++s)
                for (int label : {LABEL_PATIENT_NAME, LABEL_PATIENT_ID, LABEL_PATIENT_COUNTER}) {
                    port::afx::CWnd* control = main->info_bar(s).get_control(label);
                    char text[64] = "";
                    if (control) control->GetWindowText(text, sizeof text);
                    labels.push_back(control ? text : "no label " + std::to_string(label));
                }
        }
        the_main_window()->PostMessage(WM_CLOSE, 0, 0);
    });
    {
        app_base app("rq7410");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"DOE,JOHN", "P0", "0/1", "DOE,JOHN", "P0", "0/1"}));
    EXPECT_FALSE(logged("could not create the screen updater"));
}

// The main window's keys start their tools only under the tools' rights:
// with nobody's rights to read, subtraction stays off, no preset key (F8
// included, which past the presets opens the editor) reaches the preset
// tool and Ctrl+R reverses nothing; each refusal names its mode.
TEST_P(application_start, the_main_windows_keys_pass_the_rights_of_the_tools_they_start) {
    static int32_t subtraction_after = -1;
    const int32_t subtraction_before = dsa_enabled;
    soon([](port::win::HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(port::win::HWND(), id);
        current_user_profile().release();
        for (UINT command : {33813u, 33797u, 33803u, 33814u, 33816u})
            the_main_window()->SendMessage(WM_COMMAND, MAKEWPARAM(command, 1), 0);
        subtraction_after = dsa_enabled;
        the_main_window()->PostMessage(WM_CLOSE, 0, 0);
    });
    {
        app_base app("rq7410");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    EXPECT_EQ(subtraction_after, subtraction_before);
    for (const char* mode : {"mode 115 (feature FEATURE_2248)", "mode 6 (feature FEATURE_2065)",
                             "mode 105 (feature FEATURE_2189)"})
        EXPECT_TRUE(logged(std::string("may not use ") + mode + ": start refused")) << mode;
    EXPECT_FALSE(logged("CMainWindow::OnPresetCommand"));
    EXPECT_FALSE(logged("subtraction on"));
}

// The automation object's entries are plain calls inside the station.
TEST_P(application_start, automation_hands_the_controller_its_worklist_and_the_wizard_master_its_scripts) {
    zelto_automation_class automation;
    norva_string_class result;
    EXPECT_EQ(automation.add_worklist_item("STUDY", 12), -1) << "no station running";
    app_base app("rq7410");
    ASSERT_EQ(app.start_up(), 0);
    EXPECT_EQ(automation.add_worklist_item("STUDY", 12), 0);
    EXPECT_EQ(automation.add_worklist_item("1.2.3.4", 0), 0);
    const worklist_list& items = the_image_controller()->get_database_worklist();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items.front()->text.text(), "STUDY");
    EXPECT_EQ(items.front()->ref, 12);
    EXPECT_STREQ(items.back()->text.text(), "1.2.3.4");
    EXPECT_EQ(automation.run_script("expr {6 * 7}", result), 0);
    EXPECT_STREQ(result.text(), "42");
    EXPECT_EQ(automation.run_script("exec ls", result), -1) << "the safe interpreter has no exec";
    // The station's own commands are there, and the controller's triggers
    // reach the master.
    EXPECT_EQ(automation.run_script("llength [info commands get_studies]", result), 0);
    EXPECT_STREQ(result.text(), "1");
    ASSERT_TRUE(get_controller_hooks().trigger_study_viewed_automation);
    EXPECT_EQ(get_controller_hooks().trigger_study_viewed_automation(), 0);
    app.close_down();
}

INSTANTIATE_TEST_SUITE_P(Database, application_start, ::testing::Values("sqlite"));

}  // namespace
