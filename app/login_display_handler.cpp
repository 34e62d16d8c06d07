
/*
 * Brings the display up and down as users log in, studies arrive and worklists run empty. A study
 * message goes through study_info_signal, which adds to a display that is already up or calls
 * bring_up_display; leaving runs through leave_display, whether the cause is an empty worklist, a
 * logout or a sign-off. The controller's display-up flag is the shared state that decides between
 * these paths. User tables are read at login or before the first display, so patients are shown
 * under the right user's settings.
 */
#include "app/login_display_handler.h"

#include <strings.h>

#include "app/app_base.h"
#include "app/main_window.h"
#include "archive/qsl/qsl_users.h"
#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "platform/qsl_signals.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/topnode_tree.h"
#include "tools/wizards/user_wizard.h"

using namespace port::win;

namespace {

// The text of the bookmark a logout asks to be kept.
const uint32_t k_last_login_text = 6348;

// Logs the missing controller under the caller's name, so callers only have to test for null and
// return.
image_controller_class* controller_for(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller) norva_log_error() << name << ": no image controller" << norva_log_eol;
    return controller;
}

// A signal that cannot be sent is logged and nothing more: the display has already changed by
// then, and the caller does not undo it.
void send_station_signal(const char* name, const char* signal) {
    qsl_database_handle_class handle(get_display_station().database(), 0);
    if (qsl_send_signal(&handle, 0, signal, 0) != 0)
        norva_log_error() << name << ": could not send " << signal << norva_log_eol;
}

int send_to_router(uint32_t message, shell_word* words, int count) {
    message_router_class* router = get_message_router();
    return router ? router->send_message(message, words, count) : -1;
}

// Does nothing until the main window has a handle. Hiding ends after the first step; showing goes
// on to load the toolbars, raise the window and repaint it.
void show_main_window(bool shown) {
    main_window_handler_class* main = the_main_window();
    if (!main || !main->m_hWnd) return;
    main->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    if (!shown) return;
    // The user's toolbars, when they wait for the window to show, before
    // the display is announced.
    main->SendMessage(CMainWindow::reload_toolbars_message(), 0, 0);
    main->BringWindowToTop();
    // The screens were filled while the window was hidden: every cell paints now.
    main->RedrawWindow(nullptr, port::win::HRGN(),
                       port::win::RDW_INVALIDATE | port::win::RDW_ERASE | port::win::RDW_ALLCHILDREN |
                           port::win::RDW_UPDATENOW);
}

}  // namespace

// The handlers capture this and are called through the router, once create has registered the
// dialog.
login_and_display_signal_handler_class::login_and_display_signal_handler_class()
    : messaging_dialog_class(HIDDEN_DIALOG_TEMPLATE, nullptr) {
    set_dialog_name("login_and_display_signal_handler_class");
    add_message_handler(empty_worklist_message, [this](shell_word*, int) -> LRESULT {
        leave_display("the worklist is empty");
        return 1;
    });
    add_message_handler(study_info_message, [this](shell_word* words, int count) -> LRESULT {
        // The first word carries a pointer to the signal's name and the second its ref, so both
        // the count and the pointer are checked before the cast. A malformed message is logged and
        // still answered with 1.
        if (!words || count < 2 || !words[0]) {
            norva_log_error() << "login_and_display_signal_handler_class::study_info_signal: " << count
                              << " words, a name and a ref needed" << norva_log_eol;
            return 1;
        }
        study_info_signal(reinterpret_cast<const char*>(words[0]), static_cast<int32_t>(words[1]));
        return 1;
    });
    add_message_handler(add_to_retrieve_queue_message, [this](shell_word* words, int count) -> LRESULT {
        if (words && count >= 1) add_to_retrieve_queue(static_cast<int32_t>(words[0]));
        return 1;
    });
}

// The window is created before the router learns of the dialog, so no message arrives for a dialog
// without a window.
int login_and_display_signal_handler_class::create(port::afx::CWnd* parent) {
    if (!Create(HIDDEN_DIALOG_TEMPLATE, parent)) {
        norva_log_error() << "login_and_display_signal_handler_class::create: could not create its window"
                          << norva_log_eol;
        return -1;
    }
    return register_with_router() == 0 ? 0 : -1;
}

// Returns 0 when the first patient is shown and also when the worklist has no study, which is a
// normal outcome; -1 means that a step failed and the display stays down.
int login_and_display_signal_handler_class::bring_up_display(const char* signal_name, int32_t ref) {
    static const char name[] = "login_and_display_signal_handler_class::bring_up_display";
    image_controller_class* controller = controller_for(name);
    if (!controller) return -1;
    norva_log_audit() << name << ": " << signal_name << " ref " << ref << norva_log_eol;
    if (message_router_class* router = get_message_router()) router->broadcast_message(hide_dialogs_message, 0, 0);
    // Cleared before the work starts, so each early return below leaves the flag saying that the
    // display is down.
    controller->clear_display_up();
    if (set_up_user(*controller) != 0) {
        norva_log_error() << name << ": the user could not be set up: the display stays down" << norva_log_eol;
        return -1;
    }
    // "R" stands when there is no profile; otherwise the profile's side setting may replace it.
    norva_string_class order("R");
    if (const norva_ref_ptr<user_display_config_class>& profile = current_user_profile())
        profile->get_side_setting(order);
    // A new tree takes the place of the old one, so the studies of an earlier request are not
    // mixed with this one's.
    controller->set_image_hierarchy(base_tree_ref(new topnode_tree_class(order.text())));
    if (controller->add_to_image_hierarchy(signal_name, ref, 0) != 0) {
        norva_log_error() << name << ": could not add " << signal_name << " ref " << ref
                          << " to the image hierarchy: the display stays down" << norva_log_eol;
        return -1;
    }
    // An empty worklist shows nothing, least of all what was shown before.
    if (controller->get_number_of_patients() == 0) {
        norva_log_audit() << name << ": " << signal_name << " ref " << ref << ": no study to show" << norva_log_eol;
        controller->forget_all_patients();
        leave_display("the worklist is empty");
        return 0;
    }
    if (controller->setup_and_display_new_patient(0, nullptr) != 0) {
        norva_log_error() << name << ": could not display the first patient: the display stays down"
                          << norva_log_eol;
        return -1;
    }
    // The flag is set before the window shows, and the signal goes out last, when the toolbars are
    // loaded and the cells painted. Whoever waits for the signal finds a finished display.
    controller->set_display_up(1);
    show_main_window(true);
    send_station_signal(name, "ZELTO_DISPLAY_UP");
    return 0;
}

// The controller settles who the user is first, and the tables are then read only if the wizards
// in memory belong to someone else. After set_up_logged_in_user has read them for a user, that
// user's first display skips the reads.
int login_and_display_signal_handler_class::set_up_user(image_controller_class& controller) {
    if (controller.initialize_user() != 0) return -1;
    // Another user's wizards would run on this user's patients, under this
    // user's rights.
    const norva_string_class user = controller.get_user_id();
    if (!current_user_wizards() || current_user_wizards()->get_user_id() != user) read_user_tables(user);
    return 0;
}

// Reads the user's tables ahead of the first request, so that request has less to wait for.
// Returns 0 when that was done, 1 when there was nothing to do, and -1 when it failed; a failure
// is not final, because bring_up_display sets the user up again.
int login_and_display_signal_handler_class::set_up_logged_in_user() {
    static const char name[] = "login_and_display_signal_handler_class::set_up_logged_in_user";
    image_controller_class* controller = controller_for(name);
    if (!controller) return -1;
    // A display brought up meanwhile set its user up itself.
    if (controller->get_display_up()) return 1;
    if (!vantrel_edition) {
        // Nobody logged in: the request's fallback user is not warmed, nor
        // its line written before anyone asks for a display.
        char user[QSL_USER_ID_MAX + 1] = {0};
        qsl_database_handle_class handle(get_display_station().database(), 0);
        if (qsl_get_current_user(&handle, get_controller_companions().ae_ref, user, sizeof user) != 0) return 1;
    }
    if (set_up_user(*controller) != 0) {
        norva_log_error() << name << ": the user could not be set up; the first request tries again"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Unlike set_up_user, this reads the tables even when the same user logs in again, so changes made
// in the database since the last login are picked up.
int login_and_display_signal_handler_class::zelto_login() {
    static const char name[] = "login_and_display_signal_handler_class::zelto_login";
    image_controller_class* controller = controller_for(name);
    if (!controller) return -1;
    if (controller->initialize_user() != 0) {
        norva_log_error() << name << ": the user could not be set up" << norva_log_eol;
        return -1;
    }
    const norva_string_class user = controller->get_user_id();
    norva_log_audit() << name << ": " << user << " logged in" << norva_log_eol;
    // The tables are read before the login message is sent, so the dialogs that receive it can
    // already use the new user's settings.
    read_user_tables(user);
    send_to_router(login_message, nullptr, 0);
    return 0;
}

// Each of the three reads is tried on its own: a failure is logged and the next one still runs, so
// a user with unreadable wizards still gets hanging protocols and window positions.
void login_and_display_signal_handler_class::read_user_tables(const norva_string_class& user) {
    static const char name[] = "login_and_display_signal_handler_class::read_user_tables";
    image_controller_class* controller = controller_for(name);
    if (!controller) return;
    display_station_class& station = get_display_station();
    norva_database_class* db = station.database();
    // The existing wizard store is filled again, and a new one is made only when there is none.
    user_wizard_ref wizards = current_user_wizards() ? current_user_wizards() : make_current_user_wizards();
    if (wizards->read_wizard_info_from_database(db, user) != 0)
        norva_log_error() << name << ": could not read the wizards of " << user << norva_log_eol;

    norva_timer timer;
    norva_timer_start(&timer);
    if (controller->get_hanging_protocol_table().read_modality_hanging_protocols(db, user.text()) != 0)
        norva_log_error() << name << ": could not read the hanging protocols of " << user << norva_log_eol;
    norva_timer_stop(&timer);
    timing_stream() << name << ":(read_modality_hanging_protocols): TIME " << norva_timer_elapsed_ms(&timer)
                    << norva_log_eol;

    int32_t ae_ref = -1;
    // Window positions are stored per station and user, so they are not read when the station's
    // ref cannot be found.
    if (station.site().get_ae_ref(ae_ref) != 0 ||
        get_window_positions().read_from_database(db, ae_ref, user.text()) != 0)
        norva_log_error() << name << ": could not read the window positions of " << user << norva_log_eol;
}

// The study enters the hierarchy first in each case. With the display up it is then added to what
// is on the screen; with the display down only WL_STUDY_INFO_AND_DISPLAY brings it up, and other
// names return 0 with the study left in the hierarchy.
int login_and_display_signal_handler_class::study_info_signal(const char* signal_name, int32_t ref) {
    static const char name[] = "login_and_display_signal_handler_class::study_info_signal";
    image_controller_class* controller = controller_for(name);
    if (!controller) return -1;
    if (controller->add_to_image_hierarchy(signal_name, ref, 1) != 0) {
        norva_log_error() << name << ": could not add " << signal_name << " ref " << ref << " to the image hierarchy"
                          << norva_log_eol;
        return -1;
    }
    if (controller->get_display_up()) {
        if (controller->add_new_study(signal_name, ref) == 0) return 0;
        norva_log_error() << name << ": could not add study " << ref << " to the display" << norva_log_eol;
        return -1;
    }
    // The comparison ignores case. bring_up_display starts a fresh tree and adds the study there
    // itself, so it does not appear twice.
    if (strcasecmp(signal_name, "WL_STUDY_INFO_AND_DISPLAY") == 0) return bring_up_display(signal_name, ref);
    return 0;
}

int login_and_display_signal_handler_class::add_to_retrieve_queue(int32_t study_ref) {
    retrieve_queue_.push_back(study_ref);
    norva_log_info() << "login_and_display_signal_handler_class::add_to_retrieve_queue: study " << study_ref
                     << " queued, " << static_cast<int32_t>(retrieve_queue_.size()) << " waiting" << norva_log_eol;
    return 0;
}

// A missing controller does not stop the rest: the window is still hidden and the signal still
// sent. The flag is cleared first, so a study that arrives afterwards is not added to a hidden
// display.
int login_and_display_signal_handler_class::leave_display(const char* reason) {
    static const char name[] = "login_and_display_signal_handler_class::leave_display";
    norva_log_audit() << name << ": " << reason << ": leaving the display" << norva_log_eol;
    if (image_controller_class* controller = controller_for(name)) controller->clear_display_up();
    show_main_window(false);
    send_station_signal(name, "ZELTO_DISPLAY_DOWN");
    return 0;
}

int login_and_display_signal_handler_class::zelto_logout() {
    static const char name[] = "login_and_display_signal_handler_class::zelto_logout";
    // Modal dialogs are closed first, so none stays open over a hidden display or waits for an
    // answer from a user who has left.
    main_window_handler_class::close_all_modal_dialogs();
    // The English text is the default passed to load_string, which may replace it with the one in
    // the station's language.
    norva_string_class bookmark("Last log in");
    get_string_table().load_string(k_last_login_text, bookmark);
    // The word carries a pointer into the local bookmark, so a receiver that wants the text after
    // this method returns has to copy it.
    shell_word words[1] = {reinterpret_cast<shell_word>(bookmark.text())};
    // Sent before the display goes down and the patients are forgotten, so receivers can still
    // save what belongs to the current session.
    send_to_router(logout_message, words, 1);
    leave_display("ZELTO_LOGOUT");
    // The next user sees nothing of this one's patients.
    if (image_controller_class* controller = controller_for(name)) controller->forget_all_patients();
    norva_log_audit() << name << ": waiting for the next login" << norva_log_eol;
    return 0;
}

// The display-down signal is handed over before the close is requested, and close_down then gives
// the senders time to deliver it.
int login_and_display_signal_handler_class::zelto_signoff() {
    leave_display("ZELTO_SIGNOFF");
    station_request_close_down("ZELTO_SIGNOFF");
    return 0;
}
