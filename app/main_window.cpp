
#include "app/main_window.h"

#include "app/app_base.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "tools/main_window/feature_catalogue.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/socket_listener.h"

using namespace port::win;

std::vector<main_window_dialog_row>& main_window_dialog_rows() {
    static std::vector<main_window_dialog_row>* rows = new std::vector<main_window_dialog_row>;
    return *rows;
}

CMainWindow::CMainWindow() : main_window_base_class_nt(MAIN_WINDOW_TEMPLATE, nullptr) { set_dialog_name("CMainWindow"); }

void CMainWindow::set_placement(const RECT& area, const char* title) {
    area_ = area;
    title_ = title ? title : "";
}

UINT CMainWindow::end_main_loop_message() {
    static const UINT message = RegisterWindowMessage("rq7410 end of the main loop");
    return message;
}

int CMainWindow::initialize_dialogs() {
    static const char name[] = "CMainWindow::initialize_dialogs";
    int failed = 0;
    // Hidden; it keeps the info bars, menus and image areas in step with
    // what the controller announces.
    screen_updater_.reset(new screen_updater_class_nt(this));
    if (!screen_updater_->Create(HIDDEN_DIALOG_TEMPLATE, this) || screen_updater_->register_with_router() != 0) {
        norva_log_error() << name << ": could not create the screen updater" << norva_log_eol;
        ++failed;
    }
    // The window-level tool starts as the base mode (1); the map's keys go in.
    mode_dialogs_.reset(new station_mode_dialogs);
    failed += mode_dialogs_->create(this);
    // Tool dialogs enter their keys into the map just made: made before
    // it, they would be lost when it replaced the old one.
    for (const main_window_dialog_row& row : main_window_dialog_rows()) {
        if (row.make(*this) != 0) {
            norva_log_error() << name << ": could not create " << row.name << norva_log_eol;
            ++failed;
        }
    }
    return failed;
}

BOOL CMainWindow::OnInitDialog() {
    static const char name[] = "CMainWindow::OnInitDialog";
    main_window_base_class_nt::OnInitDialog();
    SetWindowText(title_.text());
    SendMessage(WM_SETICON, ICON_BIG, static_cast<LPARAM>(big_icon().id()));
    SendMessage(WM_SETICON, ICON_SMALL, static_cast<LPARAM>(small_icon().id()));
    MoveWindow(area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, FALSE);
    fill_button_details_from_catalogue(feature_button_catalogue(), *global_button_details());
    load_button_details(get_display_station().config().button_size(), *global_button_details());
    create_button_details_from_screen_format_details(get_display_station().config().button_size() * 3 / 2);
    create_info_bars();
    create_info_bar_labels();
    create_status_bar();
    // The user's toolbars once he is set up; his wizards' buttons once
    // they are read at his login.
    add_message_handler(initialize_user_message, [this](shell_word*, int) -> LRESULT {
        load_user_toolbars();
        return 0;
    });
    add_message_handler(login_message, [this](shell_word*, int) -> LRESULT {
        add_wizard_button_details();
        return 0;
    });
    layout_screens();
    install_wizard_hooks();
    install_controller_hooks();
    login_and_display_.create(this);
    // The Vantrel edition runs alone, from its CD: nobody sends it signals.
    if (!vantrel_edition) start_signal_listener(station_signal_port());
    initialize_dialogs();
    ShowWindow(SW_SHOW);
    shown_ = true;
    norva_log_audit() << name << ": main window of " << (area_.right - area_.left) << " x "
                      << (area_.bottom - area_.top) << " at " << area_.left << ", " << area_.top << " over "
                      << get_screen_area_record().count << " screens" << norva_log_eol;
    // A close-down asked for while the window was being made.
    if (station_close_down_requested()) PostMessage(end_main_loop_message(), 0, 0);
    return FALSE;
}

LRESULT CMainWindow::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        station_request_close_down("the main window was closed");
        return 0;
    }
    if (message == end_main_loop_message()) {
        // A menu open or a drag under way holds the pointer in a loop of
        // its own, which the close-down must not wait for.
        if (GetCapture()) ReleaseCapture();
        EndDialog(0);
        return 0;
    }
    return main_window_base_class_nt::WindowProc(message, w, l);
}

int CMainWindow::bring_up_display(const char* signal_name, int32_t ref) {
    return login_and_display_.bring_up_display(signal_name, ref);
}

int CMainWindow::zelto_login() { return login_and_display_.zelto_login(); }

int CMainWindow::zelto_logout() { return login_and_display_.zelto_logout(); }

int CMainWindow::zelto_signoff() { return login_and_display_.zelto_signoff(); }
