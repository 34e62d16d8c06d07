// The program's main window: the modal dialog whose loop is the program's
// main loop, placed over the station's monitors. It makes the tool dialogs
// when it starts, and closing it closes the station down.
#pragma once
#include <functional>
#include <vector>

#include "app/login_display_handler.h"
#include "app/station_warm_up.h"
#include "tools/main_window/main_window_base.h"
#include "tools/customise/customize_sheet.h"
#include "tools/main_window/screen_updater_nt.h"
#include "tools/modes/mode_dialogs.h"

enum {
    MAIN_WINDOW_TEMPLATE = 102,
    // The empty hidden dialog of the tools that show no window of their own.
    HIDDEN_DIALOG_TEMPLATE = 141,
    // Key D: digital subtraction on or off.
    MAIN_WINDOW_DSA_COMMAND = 33813,
    // Ctrl+R: the image order of the pointer's screen's study reversed.
    MAIN_WINDOW_REVERSE_IMAGES_COMMAND = 33814,
};

class CMainWindow;

// The mode of the tool a key of the window's table (a command of its own)
// starts, whose right the key needs; -1 for a command no key sends.
int32_t main_window_key_mode(port::win::UINT command);

// A tool dialog the main window makes when it starts: its name and what
// makes it (0, else non-zero: the failure is logged and the next row made).
struct main_window_dialog_row {
    const char* name;
    std::function<int(CMainWindow&)> make;
};
// The rows, made in order.
std::vector<main_window_dialog_row>& main_window_dialog_rows();

class CMainWindow : public main_window_base_class_nt {
public:
    CMainWindow();

    // Where the window goes (screen coordinates) and its title, before it
    // is made.
    void set_placement(const port::win::RECT& area, const char* title);

    // Makes the tool dialogs of the rows, the screen updater, then starts
    // the window-level tool (mode 1): 0, or the number that failed.
    int initialize_dialogs();
    port::win::BOOL OnInitDialog() override;
    // Enter and Esc leave the station as it is.
    void OnOK() override {}
    void OnCancel() override {}
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // F2 to F8 through the window's key table.
    port::win::BOOL PreTranslateMessage(port::win::MSG* msg) override;
    // A preset key (33797 to 33803): the preset dialog's menu built for the
    // current screen's selected study, then the command sent to it. The
    // subtraction key (33813) toggles the subtraction switch.
    void OnPresetCommand(port::win::UINT command);
    // The screen whose image area holds the pointer, else 0.
    int32_t current_screen() const;

    // The signals' display and login operations go to the login and
    // display handler.
    int bring_up_display(const char* signal_name, int32_t ref) override;
    int zelto_login() override;
    int zelto_logout() override;
    int zelto_signoff() override;
    login_and_display_signal_handler_class& login_and_display() { return login_and_display_; }
    // Null before the dialogs are made.
    station_mode_dialogs* mode_dialogs() const { return mode_dialogs_.get(); }
    // Null before the dialogs are made.
    screen_updater_class_nt* screen_updater() const { return screen_updater_.get(); }

    // The window was made and shown.
    bool shown() const { return shown_; }

    // Customize (2069) opens the sheet for the toolbar's screen; the
    // display-state and the tools' buttons take their roads.
    int handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t feature,
                                       int32_t state) override;
    // The sheet modally, centred on the screen, for the pair of the study
    // it shows: the sheet's answer, or -1 when it could not be shown.
    virtual int show_customize_sheet(int32_t screen);
    // The toolbars follow a change of the user's settings, then the open
    // sheet's pages.
    int announce_change(int32_t change_code) override;
    CCustomizeSheet& customize_sheet() { return sheet_; }
    // The sheet's font, descriptions, lists and handler (at start-up).
    void prepare_customize_sheet();
    // The user's toolbars made (again) and the shown ones put back.
    void reload_user_toolbars();
    static port::win::UINT reload_toolbars_message();

    // What the first display request would pay alone, warmed one step a
    // timer turn once the window is up; a display request or a login ends it.
    station_warm_up& warm_up() { return warm_up_; }

    // The message that ends the main loop (posted, so that it ends after
    // the modal dialogs it may be waiting on).
    static port::win::UINT end_main_loop_message();

private:
    port::win::RECT area_{};
    norva_string_class title_;
    bool shown_ = false;
    login_and_display_signal_handler_class login_and_display_;
    std::unique_ptr<station_mode_dialogs> mode_dialogs_;
    std::unique_ptr<screen_updater_class_nt> screen_updater_;
    // Owned by the main window, not by the toolbar whose click opened it:
    // Apply makes the user's toolbars again, and a window going takes the
    // windows it owns with it.
    CCustomizeSheet sheet_{"Customize", this, 0};
    // The site's modality and body part values, as read at start.
    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    port::win::HFONT sheet_font_{};
    bool toolbars_pending_ = false;
    station_warm_up warm_up_;
    port::win::HACCEL keys_{};
};
