
/*
 * Runs the station's main window as a modal dialog: OnInitDialog builds the toolbars, the signal
 * handling and the tool dialogs, and WindowProc then takes the timer turns, key commands and
 * close-down. A key press goes from PreTranslateMessage through the accelerator table to
 * WindowProc, which checks the tool's permission before the command is carried out. Display and
 * login requests pass on to the login and display handler. The toolbars_pending_ flag carries
 * toolbar work from a hidden window to its next showing. The customise sheet is prepared once and
 * opened modally for the study of the clicked screen.
 */
#include "app/main_window.h"

#include "app/app_base.h"
#include "archive/qsl/qsl_destinations.h"
#include "base/norva_log.h"
#include <cstring>
#include <string>

#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/widgets/display_image_widget.h"
#include "study/study_tree.h"
#include "tools/dialogs/dsa_dialog.h"
#include "tools/dialogs/series_leftovers.h"
#include "tools/dialogs/wl_preset_dialog_nt.h"
#include "tools/main_window/feature_catalogue.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/socket_listener.h"

using namespace port::win;

namespace {

// The warm-up's turns: a timer, so that the loop waits on the listener and
// the display between steps as it does between any two messages.
const UINT_PTR k_warm_up_timer = 0x7761;
// One step runs for each timer message, so this is the least gap between steps, not the time a
// step may take.
const UINT k_warm_up_period_ms = 1;

}  // namespace

// The vector is made on first use and not destroyed, so rows can be added from start-up code
// whatever the order of initialisation. A row's make must not add rows: initialize_dialogs is
// iterating over this same vector, and a push_back could invalidate its iterators.
std::vector<main_window_dialog_row>& main_window_dialog_rows() {
    static std::vector<main_window_dialog_row>* rows = new std::vector<main_window_dialog_row>;
    return *rows;
}

CMainWindow::CMainWindow() : main_window_base_class_nt(MAIN_WINDOW_TEMPLATE, nullptr) { set_dialog_name("CMainWindow"); }

// Has to come before the dialog is made, because OnInitDialog reads both values once. A null title
// becomes an empty one.
void CMainWindow::set_placement(const RECT& area, const char* title) {
    area_ = area;
    title_ = title ? title : "";
}

// Registering the same string gives the same number throughout the session, in a range that does
// not collide with the window's own messages.
UINT CMainWindow::end_main_loop_message() {
    static const UINT message = RegisterWindowMessage("rq7410 end of the main loop");
    return message;
}

// A part that fails is logged and counted and the next is still tried, so one missing tool does
// not keep the others from being made.
int CMainWindow::initialize_dialogs() {
    static const char name[] = "CMainWindow::initialize_dialogs";
    int failed = 0;
    // Hidden; it keeps the info bars, menus and image areas in step with
    // what the controller announces.
    screen_updater_.reset(new screen_updater_class_nt(this));
    // The router registration is tried only once the window exists; either failure counts as one.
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

// The order matters: the button details are filled before the bars and the customise sheet use
// them, and the login handler is created before the listener can bring in a signal.
BOOL CMainWindow::OnInitDialog() {
    static const char name[] = "CMainWindow::OnInitDialog";
    main_window_base_class_nt::OnInitDialog();
    SetWindowText(title_.text());
    SendMessage(WM_SETICON, ICON_BIG, static_cast<LPARAM>(big_icon().id()));
    SendMessage(WM_SETICON, ICON_SMALL, static_cast<LPARAM>(small_icon().id()));
    // Right and bottom lie just outside the area, so an area from 1920 to 3840 is 1920 wide.
    MoveWindow(area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, FALSE);
    fill_button_details_from_catalogue(feature_button_catalogue(), *global_button_details());
    load_button_details(get_display_station().config().button_size(), *global_button_details());
    // Screen format buttons are half as large again as the tool buttons, in whole pixels: 32 gives
    // 48, 33 gives 49. The sheet is given the same product elsewhere, so a change here belongs
    // there too.
    create_button_details_from_screen_format_details(get_display_station().config().button_size() * 3 / 2);
    create_info_bars();
    create_info_bar_labels();
    create_status_bar();
    // The user's toolbars once he is set up; his wizards' buttons once
    // they are read at his login.
    add_message_handler(initialize_user_message, [this](shell_word*, int) -> LRESULT {
        // Toolbar windows made anew while this window is hidden leave it
        // unpainted on the X display: then they are made once it shows.
        if (IsWindowVisible())
            reload_user_toolbars();
        else
            toolbars_pending_ = true;
        return 0;
    });
    add_message_handler(login_message, [this](shell_word*, int) -> LRESULT {
        add_wizard_button_details();
        return 0;
    });
    layout_screens();
    prepare_customize_sheet();
    install_wizard_hooks();
    install_controller_hooks();
    login_and_display_.create(this);
    // The Vantrel edition runs alone, from its CD: nobody sends it signals.
    if (!vantrel_edition) start_signal_listener(station_signal_port());
    initialize_dialogs();
    ShowWindow(SW_SHOW);
    // Records that the window was shown once; it stays true when the display goes down and the
    // window hides.
    shown_ = true;
    if (station_warm_up_wanted()) {
        warm_up_.add("the heap's pages touched", [] { return station_warm_heap(); });
        // The handler answers 1 when nobody is logged in or the display is already up. That is no
        // failure, so 1 becomes 0 here and only a negative answer is passed on as -1.
        warm_up_.add("the logged-in user set up",
                     [this] { return login_and_display_.set_up_logged_in_user() < 0 ? -1 : 0; });
        warm_up_.add("a series tray made and destroyed", [] {
            series_leftovers_class* trays = the_series_leftovers();
            return trays ? trays->warm_tray_resources() : 0;
        });
        SetTimer(k_warm_up_timer, k_warm_up_period_ms, nullptr);
    }
    norva_log_audit() << name << ": main window of " << (area_.right - area_.left) << " x "
                      << (area_.bottom - area_.top) << " at " << area_.left << ", " << area_.top << " over "
                      << get_screen_area_record().count << " screens" << norva_log_eol;
    // A close-down asked for while the window was being made.
    if (station_close_down_requested()) PostMessage(end_main_loop_message(), 0, 0);
    // FALSE tells the dialog manager not to move the focus to the first control.
    return FALSE;
}

// Reached directly when the user is set up while the window is visible, otherwise through the
// posted reload message after the window shows.
void CMainWindow::reload_user_toolbars() {
    toolbars_pending_ = false;
    load_user_toolbars();
    sheet_.set_screen_format_details(&screen_format_descriptions(),
                                     get_display_station().config().button_size() * 3 / 2);
    // The windows gone left this one's pixels unpresented: all of it again.
    if (IsWindowVisible())
        RedrawWindow(nullptr, HRGN(), RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // A patient shown already gets his toolbars back.
    image_controller_class* controller = the_image_controller();
    // A negative position means no patient is displayed, so there are no toolbars to put back.
    if (!controller || controller->get_current_patient_position() < 0) return;
    for (int32_t s = 0; s < screen_count(); ++s) {
        study_tree_ref study;
        if (current_main_toolbar(s) && controller->get_study(s, 0, study) == 0 && study) show_main_toolbar(s, 1);
    }
    show_context_toolbar();
}

UINT CMainWindow::reload_toolbars_message() {
    static const UINT message = RegisterWindowMessage("rq7410 the user's toolbars made once shown");
    return message;
}

LRESULT CMainWindow::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // When run_next reports nothing more to do, the timer is stopped; otherwise it would go on
    // sending idle turns.
    if (message == WM_TIMER && w == k_warm_up_timer) {
        if (!warm_up_.run_next()) KillTimer(k_warm_up_timer);
        return 0;
    }
    // This message arrives before the window is actually visible, so the reload is posted instead
    // of run here. There is no return, as the base class still has to see the message.
    if (message == WM_SHOWWINDOW && w && toolbars_pending_) PostMessage(reload_toolbars_message(), 0, 0);
    if (message == reload_toolbars_message()) {
        // Several showings may each have posted a reload; the first clears the flag and the later
        // ones do nothing.
        if (toolbars_pending_) reload_user_toolbars();
        return 0;
    }
    // Closing only asks for the close-down and is kept from the base class. The dialog itself ends
    // later, at the end-of-loop message.
    if (message == WM_CLOSE) {
        station_request_close_down("the main window was closed");
        return 0;
    }
    // A high word of 1 marks a command from an accelerator key; menus send 0 and take the ordinary
    // road below.
    const int32_t key_mode = message == WM_COMMAND && HIWORD(w) == 1 ? main_window_key_mode(LOWORD(w)) : -1;
    if (key_mode >= 0) {
        // A key starts its tool only as far as the tool's button would.
        image_controller_class* controller = the_image_controller();
        // Without a controller, or with any answer but 1, the key is swallowed and nothing starts.
        if (!controller || controller->permit_mode(key_mode) != 1) return 0;
        if (LOWORD(w) == MAIN_WINDOW_REVERSE_IMAGES_COMMAND) {
            if (mode_dialogs_) {
                mode_dialogs_->rearrange.screen_number = current_screen();
                mode_dialogs_->rearrange.start_mode(REVERSE_IMAGE_ORDER_MODE);
            }
        } else {
            OnPresetCommand(LOWORD(w));
        }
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

// The key table is loaded at the first key press and kept; a failed load is tried again at the
// next. A match sends WM_COMMAND to this window before TranslateAccelerator returns, so the key
// must not be dispatched again.
BOOL CMainWindow::PreTranslateMessage(MSG* msg) {
    if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && m_hWnd) {
        if (!keys_) keys_ = LoadAccelerators(port::afx::AfxGetResourceHandle(), MAIN_WINDOW_TEMPLATE);
        if (keys_ && TranslateAccelerator(m_hWnd, keys_, msg)) return TRUE;
    }
    return main_window_base_class_nt::PreTranslateMessage(msg);
}

// The pointer is converted to client coordinates, which can be negative left of or above the
// window, hence the signed casts. Right and bottom edges are excluded: with two areas 1920 wide
// side by side, x = 1920 belongs to screen 1. A result of 0 can also mean that no area holds the
// pointer.
int32_t CMainWindow::current_screen() const {
    POINT at{};
    if (!m_hWnd || !GetCursorPos(&at)) return 0;
    port::win::ScreenToClient(m_hWnd, &at);
    const screen_area_record& areas = get_screen_area_record();
    for (int32_t s = 0; s < areas.count && s < STATION_MAX_SCREENS; ++s) {
        const screen_area& a = areas.full[s];
        if (at.x >= static_cast<long>(a.x) && at.y >= static_cast<long>(a.y) &&
            at.x < static_cast<long>(a.x + a.width) && at.y < static_cast<long>(a.y + a.height))
            return s;
    }
    return 0;
}

// The seven preset commands run from 33797 to 33803, so 33800 gives WL_PRESET_MODE while 33814
// gives REVERSE_IMAGE_ORDER_MODE.
int32_t main_window_key_mode(UINT command) {
    if (command >= WL_PRESET_FIRST_COMMAND && command < WL_PRESET_FIRST_COMMAND + 7) return WL_PRESET_MODE;
    if (command == MAIN_WINDOW_DSA_COMMAND) return DSA_MODE;
    if (command >= DSA_KEYPAD_FIRST_COMMAND && command <= DSA_KEYPAD_LAST_COMMAND) return DSA_MODE;
    if (command == MAIN_WINDOW_REVERSE_IMAGES_COMMAND) return REVERSE_IMAGE_ORDER_MODE;
    return -1;
}

// Three kinds of command are told apart in turn: keypad shifts, the subtraction switch, and
// whatever is left, taken as a preset.
void CMainWindow::OnPresetCommand(UINT command) {
    static const char name[] = "CMainWindow::OnPresetCommand";
    if (command >= DSA_KEYPAD_FIRST_COMMAND && command <= DSA_KEYPAD_LAST_COMMAND) {
        // The keypad moves the mask while the subtraction tool is active.
        dsa_dialog_class* tool = the_dsa_dialog();
        if (tool && tool->is_active()) tool->PixelShiftChange(dsa_keypad_direction(command));
        return;
    }
    if (command == MAIN_WINDOW_DSA_COMMAND) {
        dsa_enabled = dsa_enabled ? 0 : 1;
        norva_log_info() << name << ": subtraction " << (dsa_enabled ? "on" : "off") << norva_log_eol;
        // The switch shows at the cells' next set-up: every study again.
        image_controller_class* controller = the_image_controller();
        screen_format_engine_controller_class* engine = the_screen_format_engine();
        // The studies are redisplayed inside this condition, and only with a patient shown and an
        // engine present. Without them the switch still changes and no error is logged.
        if (controller && controller->get_current_patient_position() >= 0 && engine &&
            engine->display_all_studies() != 0)
            norva_log_error() << name << ": could not show the studies again" << norva_log_eol;
        return;
    }
    controller_mode_skeleton_class* found = nullptr;
    controller_mode_map_class* map = the_controller_mode_map().get();
    // A dialog of another class registered for this mode makes the cast give null, which is
    // handled like a missing dialog.
    auto* dialog = map && map->get_controller_mode_dialog(WL_PRESET_MODE, found) == 1
                       ? dynamic_cast<wl_preset_dialog_class_nt*>(found)
                       : nullptr;
    if (!dialog) {
        norva_log_error() << name << ": no window level preset dialog" << norva_log_eol;
        return;
    }
    const int32_t screen = current_screen();
    study_tree_ref study;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get the selected study of screen " << screen << norva_log_eol;
        return;
    }
    dialog->screen_number = screen;
    norva_string_class modality, body_part;
    wl_preset_pair_of(study.get(), modality, body_part);
    norva_log_info() << name << ": command " << command << " on screen " << screen << " for " << modality << "/"
                     << body_part << norva_log_eol;
    // The menu is built for this study's pair before the command is sent, so the command does not
    // meet a menu left from another study.
    dialog->initialize_wl_preset_menu(modality.c_str(), body_part.c_str());
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// The warm-up is stopped first, so that its remaining steps do not compete with the request.
int CMainWindow::bring_up_display(const char* signal_name, int32_t ref) {
    warm_up_.stop(signal_name);
    return login_and_display_.bring_up_display(signal_name, ref);
}

int CMainWindow::zelto_login() {
    warm_up_.stop("ZELTO_LOGIN");
    return login_and_display_.zelto_login();
}

int CMainWindow::zelto_logout() { return login_and_display_.zelto_logout(); }

int CMainWindow::zelto_signoff() { return login_and_display_.zelto_signoff(); }

void CMainWindow::prepare_customize_sheet() {
    static const char name[] = "CMainWindow::prepare_customize_sheet";
    const ae_config_class& config = get_display_station().config();
    if (config.font_name.length() && config.font_size > 0) {
        // A negative height asks for character height in pixels. Points are converted at 96 dots
        // per inch with the fraction dropped: 12 points give -16, 10 points give -13.
        sheet_font_ = CreateFont(-(config.font_size * 96 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                                 config.font_name.text());
        if (sheet_font_)
            sheet_.set_font(sheet_font_, config.font_scale());
        else
            norva_log_error() << name << ": could not make the font " << config.font_name.text() << norva_log_eol;
    }
    const int32_t size = config.button_size();
    sheet_.set_button_details(global_button_details().get(), size);
    sheet_.set_screen_format_details(&screen_format_descriptions(), size * 3 / 2);
    norva_database_class* db = get_display_station().database();
    // The buffer starts as zeros and is read back up to the first zero. With no database or a
    // failed read the stored list stays empty, and the sheet is still offered the study's own
    // value.
    std::string modalities(MODALITY_LIST_SIZE, '\0');
    if (db && read_modality_list(db, &modalities[0], MODALITY_LIST_SIZE) == 0)
        modality_list_ = modalities.c_str();
    std::string body_parts(MODALITY_LIST_SIZE, '\0');
    if (db && read_body_part_list(db, &body_parts[0], MODALITY_LIST_SIZE) == 0)
        body_part_list_ = body_parts.c_str();
    sheet_.set_handler(this);
}

// The click counts as handled, with 1, whatever the sheet answers; the call does not return until
// the sheet closes.
int CMainWindow::handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t feature,
                                                int32_t state) {
    if (feature == CUSTOMIZE_FEATURE) {
        show_customize_sheet(screen);
        return 1;
    }
    return main_window_base_class_nt::handle_multibutton_click_event(screen, toolbar_id, third, feature, state);
}

int CMainWindow::show_customize_sheet(int32_t screen) {
    static const char name[] = "CMainWindow::show_customize_sheet";
    // A window handle means the sheet is already open, and the one sheet object cannot run a
    // second modal loop.
    if (sheet_.m_hWnd) return -1;
    // The DEFAULT pair stands when the screen has no selected study.
    norva_string_class modality("DEFAULT"), body_part("DEFAULT");
    study_tree_ref study;
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_selected_study_tree_for_screen(screen, study) == 0 && study) {
        modality = study->get_modality();
        body_part = study->get_study_body_part();
    }
    // The site's values, the fallback pair and the study's own.
    sheet_.set_modality_list(qsl_offered_values(modality_list_.text(), modality.text()).c_str());
    sheet_.set_body_part_list(qsl_offered_values(body_part_list_.text(), body_part.text()).c_str());
    sheet_.set_screen(screen);
    sheet_.set_current_modality(modality.text());
    sheet_.set_current_body_part(body_part.text());
    norva_log_info() << name << ": the customisation sheet on screen " << screen << " for " << modality.text() << ", "
                     << body_part.text() << norva_log_eol;
    // DoModal runs its own message loop, so announce_change can be called on this window before it
    // returns.
    const int result = static_cast<int>(sheet_.DoModal());
    norva_log_info() << name << ": the sheet closed with " << result << norva_log_eol;
    // A change stored while the sheet was open reaches the toolbars shown.
    show_context_toolbar();
    return result;
}

// The base class goes first, so the toolbars have taken the change before the open sheet's pages
// hear of it.
int CMainWindow::announce_change(int32_t change_code) {
    main_window_base_class_nt::announce_change(change_code);
    if (sheet_.m_hWnd) sheet_.forward_change(change_code);
    return 0;
}
