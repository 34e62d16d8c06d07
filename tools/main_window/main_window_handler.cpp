/*
 * Turns what reaches the main window into work for the rest of the station. WindowProc takes
 * canvas messages, label menu commands, idle time and resizing. Mouse input on images leaves
 * through the handle_..._image methods as router messages, while menu choices go to the image
 * controller. Signals arrive as records at handle_signal, which looks the name up in
 * k_signal_routes and calls the controller, the router or one of the window's own methods.
 * layout_screens fills the shared screen area record, which screen_at and the background painting
 * read, so it must have run before either gives a useful answer. Code without a pointer to the
 * window finds it through the_main_window, which is null outside the window's lifetime.
 */
#include "tools/main_window/main_window_handler.h"

#include <strings.h>

#include <algorithm>

#include "archive/qsl/qsl_destinations.h"
#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/controller/snapshots.h"
#include "display/widgets/widget_screen.h"
#include "platform/qsl_signals.h"
#include "port/controls/menu.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/user_profile.h"
#include "tools/main_window/more_patients_dialog.h"
#include "tools/main_window/status_bar.h"
#include "tools/main_window/signal_listener.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/wizards/user_wizard.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

// Set at the end of the constructor and cleared by the destructor. The window constructed last
// holds it.
main_window_handler_class* g_main_window = nullptr;

// The program's icon in the graphics library.
constexpr int k_program_icon = 20000;

// Cuts negative values to 0 before the cast; a width of -200 would otherwise become 4294967096.
uint32_t clamped(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; }

// What a signal's name leads to.
enum signal_road {
    ROAD_DISPLAY,      // bring_up_display
    ROAD_STUDY_INFO,   // the message with {name, ref}
    ROAD_HIERARCHY,    // the controller adds the object
    ROAD_REF_NAME,     // the message with {ref, name}
    ROAD_TEACHING,     // the message with {the address of {name, first text}}
    ROAD_PLAIN,        // the message without words
    ROAD_UPDATE_FORM,  // the message with {code, argument}
    // Both timing names take this road. The name itself is handed to handle_timing_signal, and the
    // signal's result stays 0.
    ROAD_TIMING,
    ROAD_LOGIN,
    ROAD_LOGOUT,
    ROAD_SIGNOFF,
    ROAD_BOOKMARK,     // the user's bookmark the text names, shown as the bookmark tool shows it
    ROAD_SNAPSHOT,     // the user's stored snapshot the text names, shown as the snapshot tool shows it
    ROAD_NOTED,        // a line: nothing of the station shows what it names
};

// One row of the signal table. The message is read by the roads that go through route_message; the
// other roads carry 0 there.
struct signal_route {
    const char* name;
    signal_road road;
    uint32_t message;
};

// Searched from the top without regard to case, and the first match ends the search, so a second
// row with the same name would not be reached. A new signal on an existing road needs a row here;
// a new road also needs a case in handle_signal.
const signal_route k_signal_routes[] = {
    {"WL_DISPLAY", ROAD_DISPLAY, 0},
    {"CD_DISPLAY", ROAD_DISPLAY, 0},
    {"WL_STUDY_INFO", ROAD_STUDY_INFO, study_info_message},
    {"WL_STUDY_INFO_AND_DISPLAY", ROAD_STUDY_INFO, study_info_message},
    {"WL_STUDY_INFO_NEXT", ROAD_STUDY_INFO, study_info_message},
    {"WL_SERIES_INFO", ROAD_HIERARCHY, 0},
    {"WL_IMAGE_INFO", ROAD_HIERARCHY, 0},
    {"WL_STATUS_CHANGED", ROAD_REF_NAME, worklist_status_changed_message},
    {"DICTATION_STARTED", ROAD_REF_NAME, dictation_started_message},
    {"DICTATION_COMPLETED", ROAD_REF_NAME, dictation_completed_message},
    {"TRAINEE_DICTATION_STARTED", ROAD_REF_NAME, trainee_dictation_started_message},
    {"TRAINEE_DICTATION_COMPLETED", ROAD_REF_NAME, trainee_dictation_completed_message},
    {"TEACHING_AE", ROAD_TEACHING, teaching_ae_message},
    {"REFRESH_WORKSTATION", ROAD_PLAIN, refresh_workstation_message},
    {"UPDATE_FORM", ROAD_UPDATE_FORM, update_form_message},
    {"ZELTO_TIMING_ON", ROAD_TIMING, 0},
    {"ZELTO_TIMING_OFF", ROAD_TIMING, 0},
    {"ZELTO_LOGIN", ROAD_LOGIN, 0},
    {"ZELTO_LOGOUT", ROAD_LOGOUT, 0},
    {"ZELTO_SIGNOFF", ROAD_SIGNOFF, 0},
    {"WL_DISPLAY_BOOKMARK", ROAD_BOOKMARK, 0},
    {"WL_DISPLAY_SNAPSHOT", ROAD_SNAPSHOT, 0},
    {"WL_ROND_INFO", ROAD_NOTED, 0},
    {"WL_ROND_BATCH_INFO", ROAD_NOTED, 0},
};

// The bookmark of the user's folder named (any case), shown: 0, or -1
// after a line naming what is missing.
int show_named_bookmark(const char* name, const char* wanted) {
    image_controller_class* controller = the_image_controller();
    // The dialog object serves here as the loader and holder of the user's bookmark list; it is
    // not run as a dialog.
    bookmark_dialog_class bookmarks(controller);
    const norva_string_class& user = current_user_name();
    if (!controller || bookmarks.load_bookmarks(user.c_str()) != 0) {
        norva_log_error() << name << ": the bookmarks of user \"" << user << "\" cannot be read" << norva_log_eol;
        return -1;
    }
    // The first match in list order wins: if the list holds both "Chest" and "CHEST", asking for
    // "chest" shows whichever comes first.
    for (const bookmark_ref& bookmark : bookmarks.get_bookmarks()) {
        norva_string_class text;
        bookmark->get_name(text);
        if (strcasecmp(text.c_str(), wanted) != 0) continue;
        // A bookmark that matches but cannot be shown ends the search with -1; later ones of the
        // same name are not tried.
        if (bookmark->show() != 0) {
            norva_log_error() << name << ": unable to show bookmark \"" << text << "\"" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": showed bookmark \"" << text << "\"" << norva_log_eol;
        return 0;
    }
    norva_log_error() << name << ": user \"" << user << "\" has no bookmark \"" << wanted << "\"" << norva_log_eol;
    return -1;
}

// The user's stored snapshot of that name, shown: 0, or -1 after a line.
int show_named_snapshot(const char* name, const char* wanted) {
    // The wanted name goes in through the constructor, and the load below fills the snapshot from
    // the station's database.
    snapshot_ref snapshot(new snapshot_class(wanted));
    if (snapshot->load_snapshot_from_database(get_display_station().database()) != 0) {
        norva_log_error() << name << ": user \"" << current_user_name() << "\" has no snapshot \"" << wanted << "\""
                          << norva_log_eol;
        return -1;
    }
    // take_snapshot is the call that shows the loaded snapshot, so it must follow a successful
    // load.
    if (snapshot->take_snapshot() != 0) {
        norva_log_error() << name << ": unable to show snapshot \"" << wanted << "\"" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": showing snapshot \"" << wanted << "\"" << norva_log_eol;
    return 0;
}

// Sends a message for a signal or a posted form update and reduces the router's answer to 0 or -1:
// an answer of 3 becomes 0, an answer of -2 becomes -1. ROAD_PLAIN passes null words with a count
// of 0.
int route_message(uint32_t message, shell_word* words, int count) {
    message_router_class* router = get_message_router();
    if (!router) {
        norva_log_error() << "main_window_handler_class::handle_signal: no message router for message "
                          << static_cast<int32_t>(message) << norva_log_eol;
        return -1;
    }
    return router->send_message(message, words, count) < 0 ? -1 : 0;
}

// The registered message other windows of the station post for a form.
UINT update_form_registered_message() {
    // Windows gives the same number for the same text to every program of the session, which is
    // how other windows can post it. The static keeps it after the first call.
    static const UINT message = RegisterWindowMessage("UPDATE_FORM");
    return message;
}

}  // namespace

main_window_handler_class* the_main_window() { return g_main_window; }

// Returned by reference so that other code can assign it. It is empty until then, so callers must
// test it before calling. The function object is allocated once and not deleted, which keeps it
// usable while other statics are being destroyed.
std::function<int(int32_t, int32_t)>& wizard_button_hook() {
    static std::function<int(int32_t, int32_t)>* hook = new std::function<int(int32_t, int32_t)>;
    return *hook;
}

// Creates both label menus as empty pop-ups; their entries are added elsewhere. The window
// registers itself last, after the menus exist.
main_window_handler_class::main_window_handler_class(UINT template_id, CWnd* parent)
    : forwarding_dialog_class(template_id, parent) {
    set_dialog_name("main_window_handler_class");
    patient_menu_.CreatePopupMenu();
    study_menu_.CreatePopupMenu();
    g_main_window = this;
}

main_window_handler_class::~main_window_handler_class() {
    // The test keeps a newer window registered when an older one is destroyed after it.
    if (g_main_window == this) g_main_window = nullptr;
    screen_area_record& areas = get_screen_area_record();
    // The screen area record outlives the window, so a pointer to this window must not stay in it.
    // A parent set by another window is left alone.
    if (areas.parent == this) areas.parent = nullptr;
}

// --- the screens ---------------------------------------------------------------------------------

int main_window_handler_class::layout_screens() {
    static const char name[] = "main_window_handler_class::layout_screens";
    if (!m_hWnd) {
        norva_log_error() << name << ": no window" << norva_log_eol;
        return -1;
    }
    display_station_class& station = get_display_station();
    RECT client{};
    GetClientRect(&client);
    // The client area's top left corner in desktop coordinates. Monitor rectangles are in desktop
    // coordinates too, so subtracting it turns them into client coordinates.
    POINT origin{0, 0};
    port::win::ClientToScreen(m_hWnd, &origin);
    const monitor_geometry_record monitors = station.monitor_geometry();
    screen_area_record& areas = get_screen_area_record();
    areas.count = monitors.count;
    areas.parent = this;
    for (int32_t i = 0; i < areas.count; ++i) {
        // Example: the client area starts at desktop x 100 and is 3740 wide, over two monitors
        // 1920 wide. Monitor 0 gives left max(-100, 0) = 0 and right 1820, so its width is 1820.
        // Monitor 1 starts at 1920 and gives left 1820 and right 3740, so its width is 1920.
        const screen_rectangle& s = monitors.screen[i];
        // The part of the screen the client area covers.
        const int32_t left = std::max<int32_t>(s.left - origin.x, 0);
        const int32_t top = std::max<int32_t>(s.top - origin.y, 0);
        const int32_t right = std::min<int32_t>(s.left - origin.x + s.width, client.right);
        const int32_t bottom = std::min<int32_t>(s.top - origin.y + s.height, client.bottom);
        screen_area a;
        a.x = clamped(left);
        a.y = clamped(top);
        // A monitor the client area does not reach has right below left; the negative width is cut
        // to 0 and screen_at finds no point in it.
        a.width = clamped(right - left);
        a.height = clamped(bottom - top);
        // Both areas start out as the whole covered part. screen_at and the background painting
        // use current, so a layout that takes room for bars has to change that one after this.
        areas.current[i] = areas.full[i] = a;
        station.study_row_reserve[i] = 0;
    }
    // The colour depth is read again at each layout, and is 0 when the window gives no device
    // context. The context must be released once read.
    const HDC dc = GetDC(m_hWnd);
    get_monitor_layout_record().bits_per_pixel = dc ? GetDeviceCaps(dc, BITSPIXEL) : 0;
    if (dc) ReleaseDC(m_hWnd, dc);
    return 0;
}

// Left and top edges belong to a screen, right and bottom edges do not: an area at x 1820 of width
// 1920 holds 1820 to 3739. The 64-bit casts make a negative client position compare as negative
// and keep x plus width from wrapping. Gives -1 for a point on no screen.
int32_t main_window_handler_class::screen_at(POINT client) const {
    const screen_area_record& areas = get_screen_area_record();
    for (int32_t i = 0; i < areas.count; ++i) {
        const screen_area& a = areas.current[i];
        if (client.x >= static_cast<int64_t>(a.x) && client.x < static_cast<int64_t>(a.x) + a.width &&
            client.y >= static_cast<int64_t>(a.y) && client.y < static_cast<int64_t>(a.y) + a.height)
            return i;
    }
    return -1;
}

// --- image input ---------------------------------------------------------------------------------

int main_window_handler_class::send_image_message(uint32_t message, shell_word* words, int count) {
    // Hands image input to the router and returns its answer unchanged. Without a router the input
    // is dropped with 0 and no log line, unlike route_message, which logs and gives -1.
    message_router_class* router = get_message_router();
    return router ? router->send_message(message, words, count) : 0;
}

// The unnamed first argument is ignored, here and in the sibling handlers. Receivers get x, y and
// cell in that order, in an array that lives just for the duration of the call.
int main_window_handler_class::handle_left_down_image(int32_t, int32_t x, int32_t y, int32_t cell) {
    shell_word words[3] = {x, y, cell};
    return send_image_message(image_left_down_message, words, 3);
}

int main_window_handler_class::handle_left_up_image(int32_t, int32_t x, int32_t y, int32_t cell) {
    shell_word words[3] = {x, y, cell};
    return send_image_message(image_left_up_message, words, 3);
}

// Pressing the middle button sends nothing; the tools hear of it on release. The right button
// works the same way.
int main_window_handler_class::handle_middle_down_image(int32_t, int32_t, int32_t, int32_t) { return 0; }

int main_window_handler_class::handle_middle_up_image(int32_t, int32_t x, int32_t y, int32_t cell) {
    shell_word words[3] = {x, y, cell};
    return send_image_message(image_middle_up_message, words, 3);
}

int main_window_handler_class::handle_right_down_image(int32_t, int32_t, int32_t, int32_t) { return 0; }

// Passes the click straight to the tools. main_window_base_class_nt overrides this to bring up the
// context toolbar first when the base mode is on.
int main_window_handler_class::handle_right_up_image(int32_t, int32_t x, int32_t y, int32_t cell) {
    shell_word words[3] = {x, y, cell};
    return send_image_message(image_right_up_message, words, 3);
}

int main_window_handler_class::handle_mouse_move_image(int32_t, int32_t x, int32_t y, int32_t cell) {
    // The cell is remembered with every move, even when the pointer's screen cannot be found
    // below.
    last_image_mouse_move = cell;
    POINT p{};
    // The screen comes from the system's pointer position, turned into the client coordinates
    // screen_at works in, not from the x and y passed in.
    if (m_hWnd && GetCursorPos(&p) && port::win::ScreenToClient(m_hWnd, &p)) {
        const int32_t screen = screen_at(p);
        // A pointer on no screen leaves the last known screen in place, so the wizards'
        // get_pointer_screen hook still answers with a real one.
        if (screen >= 0) last_mouse_move_screen = screen;
    }
    shell_word words[3] = {x, y, cell};
    return send_image_message(image_mouse_move_message, words, 3);
}

int main_window_handler_class::handle_mouse_wheel_image(int32_t, int32_t x, int32_t y, int32_t cell, int32_t keys,
                                                        int32_t delta) {
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // Turns the wheel for users who want it the other way round: a notch of 120 goes on as -120.
    // Without a profile the direction is kept.
    if (profile && profile->user_flags[USER_FLAG_INVERT_MOUSE_WHEEL]) delta = -delta;
    shell_word words[5] = {x, y, cell, keys, delta};
    return send_image_message(image_mouse_wheel_message, words, 5);
}

// Works on the canvas under the pointer, not on the focused control. Returns 1 when the key was
// used, and 0 for other keys, for a pointer over no canvas or when paging finds no navigate
// controller; the caller then lets the key go on as usual.
int main_window_handler_class::handle_paging_key(int32_t vk) {
    if (vk != VK_HOME && vk != VK_END && vk != VK_PRIOR && vk != VK_NEXT) return 0;
    int32_t x = 0, y = 0, uid = 0;
    if (canvas_under_pointer(x, y, uid) != 0) return 0;
    // Home and End go to whichever tool listens on the router and count as used whatever the
    // answer. Page Up and Page Down call the navigate controller directly.
    if (vk == VK_HOME || vk == VK_END) {
        shell_word words[3] = {x, y, uid};
        send_image_message(vk == VK_HOME ? home_key_message : end_key_message, words, 3);
        return 1;
    }
    navigate_controller_interface* navigator = the_navigate_controller().get();
    if (!navigator) return 0;
    if (vk == VK_NEXT)
        navigator->page_forward(x, y, uid, NAVIGATE_MODE_TOGGLE, navigate_flag::keys);
    else
        navigator->page_backward(x, y, uid, NAVIGATE_MODE_TOGGLE, navigate_flag::keys);
    return 1;
}

// Sees the key before the focused control does. TRUE stops it there, so with the pointer over a
// canvas Page Down turns images instead of moving a list or a text field.
BOOL main_window_handler_class::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && handle_paging_key(static_cast<int32_t>(msg->wParam)) == 1) return TRUE;
    return forwarding_dialog_class::PreTranslateMessage(msg);
}

LRESULT main_window_handler_class::forward_canvas_message(UINT message, const shell_word* words, int count) {
    static const char name[] = "main_window_handler_class::forward_canvas_message";
    // The number of words each message must bring, checked before any is read: x, y and cell for
    // most, a fourth for drag and drop, and keys and delta as well for the wheel. A wheel message
    // with 4 words is logged and ignored.
    int needed = 3;
    if (message == CANVAS_MOUSE_WHEEL) needed = 5;
    if (message == CANVAS_DROP || message == CANVAS_DRAG_OVER) needed = 4;
    // Answered before the word check, so these two may arrive with no words at all.
    if (message == CANVAS_LBUTTON_DBLCLK || message == CANVAS_DRAG_LEAVE) return 0;
    if (!words || count < needed) {
        norva_log_error() << name << ": canvas message " << static_cast<int32_t>(message) << " with " << count
                          << " words, " << needed << " needed; ignored" << norva_log_eol;
        return 0;
    }
    const int32_t x = static_cast<int32_t>(words[0]), y = static_cast<int32_t>(words[1]);
    const int32_t cell = static_cast<int32_t>(words[2]);
    // The handlers are called as methods of this window, so an override such as the base class's
    // handle_right_up_image takes part.
    switch (message) {
    case CANVAS_LBUTTON_DOWN: return handle_left_down_image(0, x, y, cell);
    case CANVAS_LBUTTON_UP: return handle_left_up_image(0, x, y, cell);
    case CANVAS_MBUTTON_DOWN: return handle_middle_down_image(0, x, y, cell);
    case CANVAS_MBUTTON_UP: return handle_middle_up_image(0, x, y, cell);
    case CANVAS_RBUTTON_DOWN: return handle_right_down_image(0, x, y, cell);
    case CANVAS_RBUTTON_UP: return handle_right_up_image(0, x, y, cell);
    case CANVAS_MOUSE_MOVE: return handle_mouse_move_image(0, x, y, cell);
    case CANVAS_MOUSE_WHEEL:
        return handle_mouse_wheel_image(0, x, y, cell, static_cast<int32_t>(words[3]), static_cast<int32_t>(words[4]));
    // Anything here that is not a drop is sent on as a drag-over with four words, so a new canvas
    // message needs its own case above.
    default: {
        // The dragged or dropped text goes on with its address.
        shell_word copy[4] = {words[0], words[1], words[2], words[3]};
        // The router takes words it could change, while the canvas's are const, which is why the
        // copy is sent.
        return send_image_message(message == CANVAS_DROP ? image_drop_message : image_drag_over_message, copy, 4);
    }
    }
}

// Lets the wizards replay recorded or scripted input through the same handlers the canvases use.
// The hooks hold no pointer to this window: each looks it up when called, so they can stay
// installed after it is gone and then answer -1, or screen 0 for the pointer's screen.
void main_window_handler_class::install_wizard_hooks() {
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    using handler = int (main_window_handler_class::*)(int32_t, int32_t, int32_t, int32_t);
    // Wraps one handler in a hook. Calling through the member pointer still picks a derived
    // class's override, so a replayed click behaves like a real one.
    auto replay = [](handler h) -> wizard_image_handler {
        return [h](int32_t unused, int32_t x, int32_t y, int32_t cell) {
            main_window_handler_class* main = the_main_window();
            return main ? (main->*h)(unused, x, y, cell) : -1;
        };
    };
    hooks.handle_left_down_image = replay(&main_window_handler_class::handle_left_down_image);
    hooks.handle_left_up_image = replay(&main_window_handler_class::handle_left_up_image);
    hooks.handle_middle_down_image = replay(&main_window_handler_class::handle_middle_down_image);
    hooks.handle_middle_up_image = replay(&main_window_handler_class::handle_middle_up_image);
    hooks.handle_right_down_image = replay(&main_window_handler_class::handle_right_down_image);
    hooks.handle_right_up_image = replay(&main_window_handler_class::handle_right_up_image);
    hooks.handle_mouse_move_image = replay(&main_window_handler_class::handle_mouse_move_image);
    hooks.get_pointer_screen = [] {
        main_window_handler_class* main = the_main_window();
        return main ? main->last_mouse_move_screen : 0;
    };
    // The wheel handler takes two more arguments than the others, so replay cannot wrap it.
    hooks.handle_mouse_wheel_image = [](int32_t unused, int32_t x, int32_t y, int32_t cell, int32_t keys,
                                        int32_t delta) {
        main_window_handler_class* main = the_main_window();
        return main ? main->handle_mouse_wheel_image(unused, x, y, cell, keys, delta) : -1;
    };
}

// --- idle --------------------------------------------------------------------------------------------

int main_window_handler_class::do_idle_work(int32_t) { return 0; }

// --- menus ---------------------------------------------------------------------------------------------

bool main_window_handler_class::in_front() const {
    // True when the foreground window is this one or a child inside it. A separate top-level
    // window, such as a dialog the station has opened, makes it false.
    const port::win::HWND front = GetForegroundWindow();
    return m_hWnd && front && (front == m_hWnd || port::win::IsChild(m_hWnd, front));
}

int main_window_handler_class::handle_command_event(int32_t screen, int32_t toolbar_id, int32_t third,
                                                    int32_t command) {
    static const char name[] = "main_window_handler_class::handle_command_event";
    // Label clicks alone are handled here; every other command goes to the base class with its
    // arguments unchanged.
    if (command < LABEL_PATIENT_FIRST || command > LABEL_LAST)
        return forwarding_dialog_class::handle_command_event(screen, toolbar_id, third, command);
    if (!in_front()) {
        norva_log_debug() << name << ": label " << command << " while another window is in front" << norva_log_eol;
        return 0;
    }
    // The patient's name, ID and counter open the patient menu. The remaining labels in the range
    // (accession, date and time, study counter) open the study menu.
    const bool patients = command == 3001 || command == 3004 || command == 3006;
    // Has to be set before the menu opens: the choice comes back later as a WM_COMMAND that
    // carries no screen, and OnStudyCommand reads it from here.
    menu_screen_ = screen;
    POINT at{};
    GetCursorPos(&at);
    // The result tells whether the menu was shown, not whether something was chosen. A choice
    // arrives in WindowProc as a command id.
    return TrackPopupMenu(patients ? patient_menu_.m_hMenu : study_menu_.m_hMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON,
                          at.x, at.y, 0, m_hWnd, nullptr)
               ? 1
               : 0;
}

// The distance from PATIENT_COMMAND_FIRST is the patient's index: the first id gives 0, the third
// gives 2. The entry for more patients is tested first because its id lies in the same range but
// stands for no index.
int main_window_handler_class::OnPatientCommand(UINT id) {
    static const char name[] = "main_window_handler_class::OnPatientCommand";
    if (id == MORE_PATIENTS_COMMAND) return show_more_patients();
    image_controller_class* controller = the_image_controller();
    if (!controller) {
        norva_log_error() << name << ": no image controller" << norva_log_eol;
        return -1;
    }
    return controller->setup_and_display_new_patient(static_cast<int32_t>(id - PATIENT_COMMAND_FIRST), nullptr);
}

int main_window_handler_class::OnStudyCommand(UINT id) {
    static const char name[] = "main_window_handler_class::OnStudyCommand";
    image_controller_class* controller = the_image_controller();
    if (!controller) {
        norva_log_error() << name << ": no image controller" << norva_log_eol;
        return -1;
    }
    // The study goes into the screen's selected study slot.
    int32_t slot = 0;
    // The slot stays 0 when the screen has no tree or its root is not a widget_screen_class.
    widget_base_ref tree;
    if (controller->get_screen_tree(menu_screen_, tree) == 0 && tree)
        if (const auto* screen = dynamic_cast<const widget_screen_class*>(tree.get())) slot = screen->get_selected_study();
    return controller->setup_and_display_new_study(menu_screen_, slot, static_cast<int32_t>(id - STUDY_COMMAND_FIRST),
                                                   0);
}

// Closing the dialog in any way gives 0; -1 means that it could not be opened.
int main_window_handler_class::show_more_patients() {
    more_patients_dialog_class_nt dialog(this);
    return dialog.DoModal() == -1 ? -1 : 0;
}

// --- toolbars and the rest -------------------------------------------------------------------------

int main_window_handler_class::handle_multibutton_click_event(int32_t screen, int32_t, int32_t, int32_t feature,
                                                              int32_t state) {
    static const char name[] = "main_window_handler_class::handle_multibutton_click_event";
    // The order decides who gets a click: a tool mode for the button first, then the wizard button
    // hook, then the user's wizards.
    if (start_mode_for_button(screen, feature, state)) return 1;
    // With a hook installed, features from 4000 up end here, whatever the hook answers, and the
    // wizard lookup below is not reached for them.
    if (feature > 3999 && wizard_button_hook()) return wizard_button_hook()(screen, feature);
    // A button of the user's toolbar wizards runs the wizard's script.
    wizard_definition_ref wizard;
    wizard_master_base_class* master = the_wizard_master();
    // A wizard runs when it is found, belongs to a button group and is not disabled. Otherwise the
    // click falls through to the debug line and 0.
    if (master && current_user_wizards() && current_user_wizards()->get_wizard(feature, wizard) == 1 && wizard &&
        wizard->is_button_group() && !wizard->is_disabled()) {
        // A failing wizard is logged, yet the click still counts as handled because the button did
        // have a wizard.
        if (master->execute_wizard(wizard, RUN_WIZARD) != 0)
            norva_log_error() << name << ": wizard " << feature << " failed" << norva_log_eol;
        return 1;
    }
    norva_log_debug() << name << ": no tool for feature " << feature
                      << " (state " << state << ") on screen " << screen << norva_log_eol;
    return 0;
}

// Does nothing at this level. main_window_base_class_nt overrides it to carry changed settings to
// the toolbars.
int main_window_handler_class::announce_change(int32_t) { return 0; }

// --- signals -----------------------------------------------------------------------------------------

int main_window_handler_class::handle_signal(const signal_record& record) {
    static const char name[] = "main_window_handler_class::handle_signal";
    const char* signal = record.signal_name;
    norva_log_debug() << name << ": signal \"" << signal << "\" ref " << record.signal_ref << norva_log_eol;
    // Stays 0 for a name the table does not hold, so an unknown signal is not reported as a
    // failure.
    int result = 0;
    for (const signal_route& route : k_signal_routes) {
        if (strcasecmp(signal, route.name) != 0) continue;
        switch (route.road) {
        case ROAD_DISPLAY: result = bring_up_display(signal, record.signal_ref); break;
        case ROAD_STUDY_INFO: {
            // The word is the address of the record's own name, so a receiver that needs it after
            // the call must copy the text.
            shell_word words[2] = {reinterpret_cast<shell_word>(signal), record.signal_ref};
            result = route_message(route.message, words, 2);
            break;
        }
        case ROAD_HIERARCHY: {
            image_controller_class* controller = the_image_controller();
            result = controller ? controller->add_to_image_hierarchy(signal, record.signal_ref, 1) : -1;
            if (result != 0)
                norva_log_error() << name << ": could not add \"" << signal << "\" ref " << record.signal_ref
                                  << " to the image hierarchy" << norva_log_eol;
            break;
        }
        case ROAD_REF_NAME: {
            // The same two values as for study information but the other way round: the reference
            // first, then the name. Receivers depend on this order.
            shell_word words[2] = {record.signal_ref, reinterpret_cast<shell_word>(signal)};
            result = route_message(route.message, words, 2);
            break;
        }
        case ROAD_TEACHING: {
            // The one word sent is the address of this array, which in turn points at the two
            // texts. The array is gone once this case ends, so receivers must read it during the
            // call.
            const char* texts[2] = {signal, record.string_arg1};
            shell_word words[1] = {reinterpret_cast<shell_word>(texts)};
            result = route_message(route.message, words, 1);
            break;
        }
        case ROAD_PLAIN: result = route_message(route.message, nullptr, 0); break;
        case ROAD_UPDATE_FORM: {
            shell_word words[2] = {record.signal_ref, record.long_arg1};
            result = route_message(route.message, words, 2);
            break;
        }
        case ROAD_TIMING: handle_timing_signal(signal); break;
        case ROAD_LOGIN: result = zelto_login(); break;
        case ROAD_LOGOUT: result = zelto_logout(); break;
        case ROAD_SIGNOFF: result = zelto_signoff(); break;
        case ROAD_BOOKMARK:
        case ROAD_SNAPSHOT:
            // The signal's first text names what to show.
            if (!record.string_arg1[0]) {
                norva_log_error() << name << ": \"" << signal << "\" ref " << record.signal_ref
                                  << " names nothing to show" << norva_log_eol;
                result = -1;
            } else {
                result = route.road == ROAD_BOOKMARK ? show_named_bookmark(name, record.string_arg1)
                                                     : show_named_snapshot(name, record.string_arg1);
            }
            break;
        case ROAD_NOTED:
            norva_log_info() << name << ": \"" << signal << "\" ref " << record.signal_ref
                             << " noted; the station shows nothing for it" << norva_log_eol;
            break;
        }
        // Leaves the loop after the first match; the breaks inside the switch leave just the
        // switch.
        break;
    }
    // Reached by every signal, found in the table or not: the library's default handling runs as
    // well, except for a local-only signal from another host. It does not change the result.
    if (record.remote && signal_is_local_only(signal)) {
        norva_log_error() << name << ": \"" << signal << "\" from another host ignored: only this machine may change "
                          << "how the station logs" << norva_log_eol;
    } else {
        qsl_handle_default_signal(signal, record.signal_ref, record.long_arg1, record.long_arg2, record.long_arg3,
                                  record.string_arg1, record.string_arg2, record.string_arg3);
    }
    return result;
}

namespace {
// Shared ending of the four methods below: a line naming the operation, then -1. handle_signal
// passes that on, so a display or login signal that reaches them counts as failed.
int no_display_handler(const char* operation) {
    norva_log_error() << "main_window_handler_class::" << operation << ": no login and display handler"
                      << norva_log_eol;
    return -1;
}
}  // namespace

int main_window_handler_class::bring_up_display(const char*, int32_t) { return no_display_handler("bring_up_display"); }
int main_window_handler_class::zelto_login() { return no_display_handler("zelto_login"); }
int main_window_handler_class::zelto_logout() { return no_display_handler("zelto_logout"); }
int main_window_handler_class::zelto_signoff() { return no_display_handler("zelto_signoff"); }

int main_window_handler_class::start_signal_listener(UINT port) {
    static const char name[] = "main_window_handler_class::start_signal_listener";
    // The old listener goes first, so that starting again on the same port does not collide with
    // it.
    close_signal_listener();
    listener_.reset(new signal_listener_class);
    // On failure the listener is dropped, so signal_listener_port gives 0 rather than a port
    // nobody hears.
    if (listener_->listen_on(port, SOCKET_LISTENER_BACKLOG) != 0) {
        listener_.reset();
        norva_log_error() << name << ": the station hears no signals on port " << static_cast<int32_t>(port)
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

void main_window_handler_class::close_signal_listener() { listener_.reset(); }

// 0 means that no listener is running.
UINT main_window_handler_class::signal_listener_port() const { return listener_ ? listener_->port() : 0; }

int main_window_handler_class::close_all_modal_dialogs() {
    // Closing the dialogs relies on the router, so its absence is reported here. The call that
    // follows needs its leading :: because without it this method would call itself.
    if (!get_message_router()) {
        norva_log_error() << "main_window_handler_class::close_all_modal_dialogs: no message router" << norva_log_eol;
        return -1;
    }
    ::close_all_modal_dialogs();
    return 0;
}

int main_window_handler_class::read_modality_list(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "main_window_handler_class::read_modality_list";
    // Wraps the caller's open database for the library call. The library writes the values into
    // the buffer within the given size, and its code is returned as it is, 0 for success.
    qsl_database_handle_class handle(db, 0);
    const int rc = qsl_get_enumerated_value_list(&handle, "series", "modality", buffer, size);
    if (rc != 0) norva_log_error() << name << ": could not read the modalities, code is " << rc << norva_log_eol;
    return rc;
}

// Works like read_modality_list, but body parts are kept with the study and modalities with the
// series.
int main_window_handler_class::read_body_part_list(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "main_window_handler_class::read_body_part_list";
    qsl_database_handle_class handle(db, 0);
    const int rc = qsl_get_enumerated_value_list(&handle, "study", "body_part", buffer, size);
    if (rc != 0) norva_log_error() << name << ": could not read the body parts, code is " << rc << norva_log_eol;
    return rc;
}

HICON main_window_handler_class::big_icon() { return get_icon(k_program_icon, 32, 32); }

HICON main_window_handler_class::small_icon() { return get_icon(k_program_icon, 16, 16); }

LRESULT main_window_handler_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // The first parameter is the address of the words and the second their number, so the sender
    // must keep the words alive until the message has been handled.
    if (message >= canvas_first_message && message <= canvas_last_message)
        return forward_canvas_message(message, reinterpret_cast<const shell_word*>(w), static_cast<int>(l));
    // The number is assigned at run time, so it cannot be a case label in the switch below. The
    // answer is 1 when the router took the message, else 0.
    if (message == update_form_registered_message()) {
        shell_word words[2] = {static_cast<shell_word>(w), static_cast<shell_word>(l)};
        return route_message(update_form_message, words, 2) == 0 ? 1 : 0;
    }
    switch (message) {
    case WM_KICKIDLE: {
        // An answer of 1 means more idle work is waiting. The wizards' events are pumped once
        // there is none, and returning 1 asks the message loop for another idle call.
        const int more = do_idle_work(static_cast<int32_t>(l));
        if (more != 1)
            if (wizard_master_base_class* master = the_wizard_master()) master->pump_events();
        return more == 1 ? 1 : 0;
    }
    case WM_ERASEBKGND: {
        // The image areas are black until the screens' widgets cover them.
        const HDC dc(static_cast<uint32_t>(w));
        // The whole client area is filled first and the image areas are painted over it. Returning
        // 1 tells Windows that the background is done.
        RECT client{};
        GetClientRect(&client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        const screen_area_record& areas = get_screen_area_record();
        for (int32_t i = 0; i < areas.count; ++i) {
            const screen_area& a = areas.current[i];
            const RECT r{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(a.x + a.width),
                         static_cast<int32_t>(a.y + a.height)};
            FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH).id()));
        }
        return 1;
    }
    case WM_SIZE: {
        // The base class handles the new size first, then the screens are laid out for it.
        // layout_screens is overridden in main_window_base_class_nt, so its bars are placed again
        // too.
        const LRESULT r = forwarding_dialog_class::WindowProc(message, w, l);
        layout_screens();
        return r;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(w);
        // MORE_PATIENTS_COMMAND closes the patient range, so one test covers both. The command's
        // result is dropped here: WM_COMMAND is answered with 0 whether or not the patient could
        // be shown.
        if (id >= PATIENT_COMMAND_FIRST && id <= MORE_PATIENTS_COMMAND) {
            OnPatientCommand(id);
            return 0;
        }
        if (id >= STUDY_COMMAND_FIRST && id <= STUDY_COMMAND_LAST) {
            OnStudyCommand(id);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return forwarding_dialog_class::WindowProc(message, w, l);
}
