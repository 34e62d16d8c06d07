// The login and display signals: bringing the display up for a worklist
// request, a user's login, a study announced while the display is up or
// down, the retrieve queue, and leaving the display (an empty worklist, a
// logout, the sign-off). A receiver of the router for 1164, 1178 and 1197;
// the main window hands it the display and login signals. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "shell/seam/nt_dialog.h"

class image_controller_class;

class login_and_display_signal_handler_class : public messaging_dialog_class {
public:
    login_and_display_signal_handler_class();

    // Its window under the parent, registered with the router: 0, or -1.
    int create(port::afx::CWnd* parent);

    // Pop-ups hide (1134); the user is set up (a failure leaves the display
    // down), a user other than the one whose wizards are held (a login
    // recorded without a login signal) with its own tables read as a login
    // reads them; a fresh top node gets the request's objects and its first
    // patient is shown; the display is up, the main window shown and
    // raised, and "ZELTO_DISPLAY_UP" sent. With no patient to show (an
    // empty worklist) the display goes down as for an empty worklist,
    // holding nothing ("ZELTO_DISPLAY_DOWN"). 0, or -1 (a line).
    int bring_up_display(const char* signal_name, int32_t ref);
    // The user logged in at this station (the Vantrel edition's own) set up
    // as a display request sets him up, so that the first request finds him
    // ready: 0, 1 when nobody is logged in or the display is up already,
    // -1 (a line).
    int set_up_logged_in_user();
    // The user is set up, then the user's wizards, hanging protocols and
    // window positions are read and the login told (1177). 0, or -1.
    int zelto_login();
    // The user's wizards, hanging protocols and window positions, read as a
    // login reads them (each failure a line, the others still read).
    void read_user_tables(const norva_string_class& user);
    // 1178: the study joins the loaded patients, and the displayed patient
    // while the display is up; "WL_STUDY_INFO_AND_DISPLAY" brings a display
    // that is down up. 0, or -1.
    int study_info_signal(const char* signal_name, int32_t ref);
    // 1197: the study waits in the retrieve queue.
    int add_to_retrieve_queue(int32_t study_ref);
    const std::vector<int32_t>& retrieve_queue() const { return retrieve_queue_; }
    // The display goes down: the main window hides and "ZELTO_DISPLAY_DOWN"
    // is sent; the reason is logged.
    int leave_display(const char* reason);
    // Modal dialogs end (1251), the last login's bookmark is asked for
    // (1252), the display goes down and forgets every patient it held; the
    // station waits for a login.
    int zelto_logout();
    // The display goes down and the station closes down.
    int zelto_signoff();

private:
    // The controller's user, and his tables read unless his are held: 0, or -1.
    int set_up_user(image_controller_class& controller);

    std::vector<int32_t> retrieve_queue_;
};
