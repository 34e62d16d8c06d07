// The display station's application: start-up in its order, the main
// window's loop, and the one close-down, reached by closing the main
// window, SIGTERM, SIGINT and the sign-off signal.
//
// Start-up: the edition and the window title; one running display; the
// registry's connection values; in the Vantrel edition the screen and the
// database driver checked and the database installed; the trace log; the
// database; the station's signal service; the station object with its
// configuration and screens; the signal names; the language's texts; the
// services the study model reads; the wizard master and the user's wizard
// store; the image controller; the connection server where the station
// uses it; "Bringing up main window..."; the undo and report controllers;
// the image cache from the machine's memory; then the main window's loop.
// A step that fails logs its line and ends start-up with status 1.
//
// Close-down: every modal dialog is told to end (1251) and the main loop
// ends; then every dialog gets 1169, the controller cleans up, the window
// positions are written for the user, the listeners close, the signal
// senders get a moment for the last signals and stop, the lock goes:
// status 0.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "port/afx/app.h"

class CMainWindow;
class interface_controller_class;
class report_controller_class;
class undo_redo_controller_class;
class wizard_master_base_class;

// What start-up makes through makers that the classes fill in as they come
// (an empty one makes nothing): the report controller, kept for
// the program's life; the station's signal service and its signal names
// registered (0, else start-up ends); the listeners closed at close-down;
// the image controller (empty: the interface controller).
struct station_makers {
    std::function<norva_ref_ptr<report_controller_class>()> report_controller;
    std::function<norva_ref_ptr<interface_controller_class>()> image_controller;
    std::function<int(norva_database_class*)> register_signal_service, register_signal_names;
    std::function<void()> close_listeners;
};
station_makers& get_station_makers();

// The handle the database connection server gave start-up; 0 when the
// station uses none.
int32_t database_connection_value();

// Ends the main loop: 1251 to every dialog, then the main window's loop
// ends and close-down follows. The reason is logged.
void station_request_close_down(const char* reason);
bool station_close_down_requested();

class app_base : public port::afx::CWinApp {
public:
    explicit app_base(const char* program_name);
    ~app_base() override;

    // Start-up, the main loop, close-down; FALSE, so that ExitInstance
    // gives the status.
    port::win::BOOL InitInstance() override;
    int ExitInstance() override { return status_; }

    // 0, or 1 (logged) when the station cannot start; what was taken is
    // given back.
    int start_up();
    // The main window's loop: 0 when it ran, 1 when the window could not be
    // made.
    int run_main_window();
    // 0.
    int close_down();

    // The window title the edition chose.
    const std::string& title() const { return title_; }

private:
    int start_station_object();
    int start_connection_server();
    void size_image_cache();
    // Gives back what start-up took, in reverse order.
    void release();

    std::string program_name_;
    std::string title_;
    int status_ = 0;
    bool locked_ = false;
    norva_database_class database_;
    bool connected_ = false;
    int32_t ae_ref_ = -1;
    // The main window's place, over the station's monitors.
    port::win::RECT window_area_{};
    norva_ref_ptr<wizard_master_base_class> wizard_master_;
    norva_ref_ptr<interface_controller_class> controller_;
    norva_ref_ptr<undo_redo_controller_class> undo_controller_;
    norva_ref_ptr<report_controller_class> report_controller_;
    std::unique_ptr<CMainWindow> main_window_;
};
