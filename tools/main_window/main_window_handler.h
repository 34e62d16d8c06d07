// The main window's handler: the one window that spans the station's
// monitors and parents the screen widgets. It lays the screens out in its
// client area, hands the image canvases' mouse and drag messages on to the
// message router as the image messages (through the image handlers, which
// wizards replay), lets the wizard interpreter work while the loop idles,
// owns the patient and study menus that the labels of the screens'
// toolbars pop up, and is the handler the toolbars forward their clicks
// to. The toolbar layer and the program's main window derive from it.
// GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "base/norva_database.h"
#include "port/afx/afx.h"
#include "port/afx/menu.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/signal_record.h"

class signal_listener_class;

// The labels of a screen's toolbars that pop the menus up, and the menus'
// commands.
enum {
    LABEL_PATIENT_FIRST = 3001,  // 3001, 3004 and 3006: the patient menu
    LABEL_STUDY_FIRST = 3002,    // 3002, 3003 and 3005: the study menu
    LABEL_LAST = 3006,
    PATIENT_COMMAND_FIRST = 32800,
    PATIENT_COMMAND_LAST = 32898,
    MORE_PATIENTS_COMMAND = 32899,
    STUDY_COMMAND_FIRST = 33000,
    STUDY_COMMAND_LAST = 33999,
    // The buffer read_modality_list fills.
    MODALITY_LIST_SIZE = 32000,
};

class main_window_handler_class : public forwarding_dialog_class {
public:
    main_window_handler_class(port::win::UINT template_id, port::afx::CWnd* parent);
    ~main_window_handler_class() override;

    // The screens: each screen's area in the client area (the station's
    // screen rectangles less the window's corner), current and full alike,
    // its study-row reserve 0, the main window as the widgets' parent, and
    // the screen's colour depth. Run when the window is made and resized.
    virtual int layout_screens();
    // The screen whose area holds the client point; -1 for none.
    int32_t screen_at(port::win::POINT client) const;

    // The image handlers: (0, x, y, cell value); each sends its image
    // message with {x, y, cell} through the router and answers what the
    // send did (1 consumed, 0 not, negative refused). The button-down
    // handlers of the middle and right buttons have no message and answer 0.
    virtual int handle_left_down_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    virtual int handle_left_up_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    virtual int handle_middle_down_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    virtual int handle_middle_up_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    virtual int handle_right_down_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    virtual int handle_right_up_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    // Keeps the cell and the screen under the pointer first.
    virtual int handle_mouse_move_image(int32_t unused, int32_t x, int32_t y, int32_t cell);
    // {x, y, cell, keys, delta}, the delta negated for a user who turned
    // the wheel round.
    virtual int handle_mouse_wheel_image(int32_t unused, int32_t x, int32_t y, int32_t cell, int32_t keys,
                                         int32_t delta);
    // Home, End, Page Up and Page Down with the pointer over an image cell
    // page its series: Home and End as 1173 and 1202 {x, y, cell}, the
    // pages through the NavigateController (the navigate toggle's step,
    // flags 3). 1 when the key was taken.
    int handle_paging_key(int32_t vk);
    port::win::BOOL PreTranslateMessage(port::win::MSG* msg) override;
    // The wizards' replays reach the handlers above (set at start-up; the
    // handlers go with the window).
    void install_wizard_hooks();

    // The canvas under the pointer at the last mouse move over an image,
    // and the screen the pointer was on.
    int32_t last_image_mouse_move = 0;
    int32_t last_mouse_move_screen = 0;

    // The window's own idle work: 1 asks for another idle turn. The
    // wizards' events are pumped after it unless it answered 1.
    virtual int do_idle_work(int32_t count);

    // The two menus the labels pop up; the screen updater fills them.
    port::afx::CMenu& patient_menu() { return patient_menu_; }
    port::afx::CMenu& study_menu() { return study_menu_; }
    // The screen whose label popped a menu last.
    int32_t menu_screen() const { return menu_screen_; }
    // 32800 + position shows the patient at that position; 32899 the
    // further patients.
    virtual int OnPatientCommand(port::win::UINT id);
    // 33000 + position shows that study of the current patient on the
    // screen whose label popped the menu.
    virtual int OnStudyCommand(port::win::UINT id);
    // The further-patients dialog; -1 (a line) without one.
    virtual int show_more_patients();

    // The labels' clicks pop the menus up.
    int handle_command_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t command) override;
    // Where the toolbars' button clicks end: a feature's tool starts.
    // Without a tool for it a line and 0.
    int handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t feature,
                                       int32_t state) override;
    // A toolbar's horizontal scroll paged down: nothing here (0).
    virtual int handle_hscroll_page_down_event(int32_t screen, int32_t toolbar_id, int32_t third) { return 0; }
    // A change of the user's settings (a change code) for the toolbars.
    virtual int announce_change(int32_t change_code);

    // A signal another program sent: its message, or its operation, by
    // name (any case), then the handling every program of the site does,
    // which obeys the log and trace signals from this machine only. 0, or
    // -1 when the signal's own handling failed.
    virtual int handle_signal(const signal_record& record);
    // The display and login operations the signals reach; the program's
    // main window gives them their handler. Here each refuses (-1, a line).
    virtual int bring_up_display(const char* signal_name, int32_t ref);
    virtual int zelto_login();
    virtual int zelto_logout();
    virtual int zelto_signoff();

    // The station's signal listener on the port: 0, or -1 (logged) when
    // the station hears no signals.
    int start_signal_listener(port::win::UINT port);
    void close_signal_listener();
    // The port it listens on; 0 without one.
    port::win::UINT signal_listener_port() const;

    // Every open modal dialog ends (1251 posted to the router's dialogs).
    static int close_all_modal_dialogs();
    // The archive's modality values, comma-separated, within size bytes
    // with the terminator: 0, or the qsl status (logged).
    static int read_modality_list(norva_database_class* db, char* buffer, int32_t size);
    // The archive's body part values, as read_modality_list.
    static int read_body_part_list(norva_database_class* db, char* buffer, int32_t size);

    // The program's icon, 32 and 16 pixels (shared: never destroyed).
    static port::win::HICON big_icon();
    static port::win::HICON small_icon();

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    // A canvas message: its image message with the words, or a line when
    // it carries too few.
    port::win::LRESULT forward_canvas_message(port::win::UINT message, const shell_word* words, int count);
    // The main window or one of its children is in front.
    bool in_front() const;

private:
    int send_image_message(uint32_t message, shell_word* words, int count);

    port::afx::CMenu patient_menu_;
    port::afx::CMenu study_menu_;
    int32_t menu_screen_ = 0;
    std::unique_ptr<signal_listener_class> listener_;
};

// The program's main window while it exists; null otherwise.
main_window_handler_class* the_main_window();
// Where a toolbar button of a stored wizard (a feature above 3999) goes:
// the wizard mode, which lies above this library, sets it at start-up
// (screen, feature; 1 when taken). Without it the wizard's script runs.
std::function<int(int32_t screen, int32_t feature)>& wizard_button_hook();
