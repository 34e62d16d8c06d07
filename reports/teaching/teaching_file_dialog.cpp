/*
 * Runs the tool window that hosts the teaching-file control and feeds it by drag and drop.
 * Starting the mode refreshes the control, sets the choice back to the single image and shows the
 * window on the pointer's screen. A left press on an image cell then moves the selection box to
 * that cell, builds a text of UIDs from the checked button and drags it. The boxed cell stays in
 * drag_source_ until the next press or stop_mode takes the box off. Closing the window only
 * changes the operating mode; the hiding is done by stop_mode or by the shell's exit and
 * new-patient messages.
 */
#include "reports/teaching/teaching_file_dialog.h"

#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "port/core/unicode.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

BEGIN_EVENTSINK_MAP(teaching_file_dialog_class_nt, base_controller_mode_dialog_class)
    ON_EVENT(teaching_file_dialog_class_nt, teaching_file_dialog_class_nt::IDC_CONTROL, C_teaching_file_ctl::event_1,
             close_teaching_file, C_teaching_file_ctl::event_1_params)
END_EVENTSINK_MAP()

teaching_file_dialog_class_nt::teaching_file_dialog_class_nt() {
    // The handlers are entered in the constructor, before there is a window, so those that hide it
    // test m_hWnd first.
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 0;
    });
    // A new study leaves the window as it is; a new patient, below, hides it.
    add_message_handler(new_study_message, [](shell_word*, int) -> LRESULT { return 1; });
    add_message_handler(new_patient_message, [this](shell_word*, int) -> LRESULT {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 1;
    });
    // A message without words counts as code 0, which still refreshes the screens but not the
    // control.
    add_message_handler(update_form_message, [this](shell_word* words, int count) -> LRESULT {
        return OnUpdateForm(words && count >= 1 ? static_cast<int32_t>(words[0]) : 0);
    });
}

// The target was registered on m_control, a member of this object, so the registration is
// withdrawn while both still exist.
teaching_file_dialog_class_nt::~teaching_file_dialog_class_nt() { drop_target_.Revoke(); }

void teaching_file_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    base_controller_mode_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, IDC_CONTROL, m_control);
    DDX_Control(dx, IDC_IMAGE, m_image);
    DDX_Control(dx, IDC_SERIES, m_series);
    DDX_Control(dx, IDC_STUDY, m_study);
    DDX_Control(dx, IDC_SELECTED, m_selected);
}

BOOL teaching_file_dialog_class_nt::OnInitDialog() {
    static const char name[] = "teaching_file_dialog_class_nt::OnInitDialog";
    // The base goes first: in MFC its initialization runs DoDataExchange, and until that has
    // attached m_control there is no control to take the settings below.
    base_controller_mode_dialog_class::OnInitDialog();
    norva_string_class user;
    if (image_controller_class* c = the_image_controller()) c->get_user_id(user);
    const station_environment_class env(screen_number, user.text());
    m_control.SetDbConnection(env.db_connection);
    m_control.SetLogFile(env.log_file.text());
    m_control.SetLogLevel(env.log_level);
    m_control.SetMonitorSize(env.monitor_size.text());
    m_control.SetLanguage(env.language.text());
    m_control.SetAeTitle(env.ae_title.text());
    m_control.SetUserId(env.user_id.text());
    m_control.SetMonitorsAcross(env.monitors_across);
    m_control.SetMonitorsDown(env.monitors_down);
    norva_string_class title;
    // A failed load and an empty string are treated alike: the window opens under a placeholder
    // title instead of failing.
    if (get_string_table().load_string(1603, title) != 0 || !title.length()) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "XXXXX";
    }
    SetWindowText(title.text());
    // Revoking first keeps a repeated initialization from registering the target twice.
    drop_target_.Revoke();
    if (m_control.m_hWnd) drop_target_.Register(&m_control);
    return TRUE;
}

int32_t teaching_file_dialog_class_nt::pointer_screen() {
    main_window_handler_class* main = the_main_window();
    return main ? main->last_mouse_move_screen : 0;
}

// Starts the tool, or for mode 1 merely passes that mode on to the image controller. The base must
// accept the mode and the window must exist, otherwise nothing is changed here and the answer is
// -1.
int teaching_file_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "teaching_file_dialog_class_nt::start_mode";
    if (base_controller_mode_dialog_class::start_mode(mode) != 0 || !m_hWnd) {
        norva_log_error() << name << ": Could not execute base_controller_mode_dialog_class::start_mode()"
                          << norva_log_eol;
        return -1;
    }
    image_controller_class* c = the_image_controller();
    if (mode == 1) {
        if (c) c->set_operating_mode(1);
        return 0;
    }
    // Image tracking stays suspended while the tool is in use; stop_mode sends the matching resume
    // message.
    send_message_words(image_tracking_suspend_message, {0});
    norva_string_class user;
    if (c) c->get_user_id(user);
    // The control reloads its user's collections only when he changes.
    if (!(user == user_id_)) {
        // user_id_ starts empty, so the first start with a named user also takes this branch,
        // although OnInitDialog has already given the control a user.
        user_id_ = user;
        m_control.SetUserId(user.text());
        m_control.ChangeUser();
    }
    m_control.Refresh();
    // Setting a button's check from code does not clear the others in its group, so all four are
    // set to leave exactly one checked.
    m_image.SetCheck(BST_CHECKED);
    m_series.SetCheck(BST_UNCHECKED);
    m_study.SetCheck(BST_UNCHECKED);
    m_selected.SetCheck(BST_UNCHECKED);
    // A window that is already up keeps its place; only a hidden one is moved to the pointer's
    // screen. The control gets the station-wide monitor number: starting monitor 2 with the
    // pointer on screen 1 gives 3.
    if (!IsWindowVisible()) {
        const station_environment_class env(screen_number, nullptr, false);
        const int32_t screen = pointer_screen();
        m_control.SetMonitorNumber(env.starting_monitor + screen);
        move_to_screen(screen);
        ShowWindow(SW_SHOW);
    }
    return 0;
}

int teaching_file_dialog_class_nt::stop_mode() {
    static const char name[] = "teaching_file_dialog_class_nt::stop_mode";
    // The reference is empty when no press has boxed a cell. Otherwise the box comes off before
    // the reference goes, since afterwards the tool could no longer find the cell.
    if (drag_source_) {
        if (drag_source_->select_box(0, 1) != 0) {
            norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
            return -1;
        }
        drag_source_.release();
    }
    if (m_hWnd) ShowWindow(SW_HIDE);
    if (message_router_class* router = get_message_router())
        router->send_message(image_tracking_resume_message, nullptr, 0);
    return base_controller_mode_dialog_class::stop_mode();
}

// Tests the buttons in a fixed order: selected images, image, series, and study as the fallback
// when none of those is checked. The first choice does not look at the cell; the other three need
// the cell to have an image, even when a series or study is dragged.
int teaching_file_dialog_class_nt::drag_text(const widget_image_ref& cell, int32_t screen, std::string& out) {
    static const char name[] = "teaching_file_dialog_class_nt::image_left_down";
    image_tree_ref image;
    if (m_selected.GetCheck() == BST_CHECKED) {
        image_controller_class* c = the_image_controller();
        series_image_list selected;
        if (c) c->gather_all_selected_images(pointer_screen(), selected);
        if (selected.empty()) {
            norva_log_debug() << name << ": selected images all_image_list is empty!" << norva_log_eol;
            return 1;
        }
        out = "Display+Image~Finder~";
        // UIDs 1.2 and 1.3 give "Display+Image~Finder~1.2\1.3". One image without a UID ends the
        // whole drag with -1, so a partial selection is not dragged; the half-built text is then
        // ignored by image_left_down.
        for (size_t i = 0; i < selected.size(); ++i) {
            const char* uid = selected[i] ? selected[i]->get_image_sop_instance_uid() : nullptr;
            if (!uid || !*uid) {
                norva_log_error() << name << ": could not get selected image uid" << norva_log_eol;
                return -1;
            }
            if (i) out += "\\";
            out += uid;
        }
        return 0;
    }
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // Set for series and study drags too, whereas series_ and study_ change only once their own
    // UID has been found.
    image_ = image;
    if (m_image.GetCheck() == BST_CHECKED) {
        const char* uid = image->get_image_sop_instance_uid();
        if (!uid || !*uid) {
            norva_log_error() << name << ": could not get image uid" << norva_log_eol;
            return -1;
        }
        out = std::string("Display+Image~Finder~") + uid;
        return 0;
    }
    if (m_series.GetCheck() == BST_CHECKED) {
        widget_series_ref series_cell;
        series_tree_ref series;
        if (cell->get_widget_series_parent(series_cell) == 0 && series_cell) series_cell->get_associated_series(series);
        // A failed parent lookup leaves the series empty and so the UID null, which lets the one
        // test below catch every failure; the study branch works the same way.
        const char* uid = series ? series->get_series_uid() : nullptr;
        if (!uid || !*uid) {
            norva_log_error() << name << ": could not get series uid" << norva_log_eol;
            return -1;
        }
        series_ = series;
        out = std::string("Display+Series~Finder~") + uid;
        return 0;
    }
    widget_study_ref study_cell;
    study_tree_ref study;
    if (cell->get_widget_study_grandparent(study_cell) == 0 && study_cell) study_cell->get_associated_study(study);
    const char* uid = study ? study->get_study_uid() : nullptr;
    if (!uid || !*uid) {
        norva_log_error() << name << ": could not get study uid" << norva_log_eol;
        return -1;
    }
    study_ = study;
    out = std::string("Display+Study~Finder~") + uid;
    (void)screen;
    return 0;
}

// The drag's outcome is not examined: once there is a text, the press is answered with 1.
int teaching_file_dialog_class_nt::run_drag(const std::u16string& text) {
    drag_utf16_text("teaching_file_dialog_class_nt::image_left_down", text);
    return 1;
}

int teaching_file_dialog_class_nt::image_left_down(int32_t, int32_t, int32_t uid) {
    static const char name[] = "teaching_file_dialog_class_nt::image_left_down";
    // While the tool is not the active one, a press is answered with 1 before any cell is looked
    // up or boxed.
    if (!is_active()) return 1;
    image_controller_class* c = the_image_controller();
    widget_image_ref cell;
    int32_t screen = 0, index = 0;
    if (!c || c->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 0;
    }
    if (c->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    // The old box is cleared before the new one is set, so pressing the same cell twice leaves it
    // boxed. In the opposite order the second press would remove its own box.
    if (drag_source_ && drag_source_->select_box(0, 1) != 0) {
        norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
        return 1;
    }
    if (cell->select_box(1, 1) != 0) {
        norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
        return 1;
    }
    // Stored only after the box is drawn, so the next press or stop_mode has a box to clear on
    // this cell. It is kept even when there turns out to be nothing to drag.
    drag_source_ = cell;
    std::string text;
    const int built = drag_text(cell, screen, text);
    // The two methods number their answers differently: "nothing to drag" is 1 from drag_text but
    // 0 from here, and a failure stays -1.
    if (built != 0) return built < 0 ? -1 : 0;
    return run_drag(port::utf16_of(text));
}

// Does not touch the window itself; the change of operating mode is all that is asked for.
void teaching_file_dialog_class_nt::close_teaching_file() {
    if (image_controller_class* c = the_image_controller()) c->set_operating_mode(1);
}

void teaching_file_dialog_class_nt::resize_control(int width, int height) {
    // WM_SIZE can arrive while the dialog is being created, before the control is attached.
    if (!m_control.m_hWnd) return;
    RECT client{}, control{};
    GetClientRect(&client);
    RECT screen = client;
    ClientToScreen(&screen);
    m_control.GetWindowRect(&control);
    // Widens the control by twice the distance its edge lies outside the client corner, once for
    // each side. With the client's left at 100, the control's at 98 and a width of 400, it becomes
    // 404. A control lying inside the corner adds nothing, because the difference is held at 0 or
    // more.
    m_control.SetWindowPos(nullptr, 0, 0, width + 2 * std::max<LONG>(0, screen.left - control.left),
                           height + 2 * std::max<LONG>(0, screen.top - control.top), SWP_NOZORDER);
}

int teaching_file_dialog_class_nt::OnUpdateForm(int32_t code) {
    static const char name[] = "teaching_file_dialog_class_nt::OnUpdateForm";
    // Only code 7 reloads the control; the screens are refreshed for every code.
    if (code == 7 && m_control.m_hWnd) m_control.Refresh();
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    if (!engine || engine->refresh_all_screens() == -1) {
        norva_log_error() << name << ": could not refresh all screens." << norva_log_eol;
        return -1;
    }
    return 0;
}

LRESULT teaching_file_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // Answered here and kept from the base, so the close button does not destroy a window that
    // later starts of the mode show again.
    if (message == WM_CLOSE) {
        close_teaching_file();
        return 0;
    }
    const LRESULT result = base_controller_mode_dialog_class::WindowProc(message, w, l);
    if (message == WM_SIZE) resize_control(LOWORD(l), HIWORD(l));
    return result;
}

void teaching_file_dialog_class_nt::PostNcDestroy() {
    base_controller_mode_dialog_class::PostNcDestroy();
    // Has to be the last statement, as the object is gone afterwards. The flag is set only for a
    // dialog that was made successfully.
    if (owned_by_window_) delete this;
}

int make_teaching_file_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_teaching_file_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    auto* dialog = new teaching_file_dialog_class_nt;
    dialog->set_dialog_name("teaching_file_dialog_class_nt");
    // The map is tested first, so without one no window is created.
    if (!map || dialog->create_and_register_dialog_on_demand(TEACHING_FILE_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": failed to create teaching file dialog" << norva_log_eol;
        // Ownership has not yet passed to the window, so PostNcDestroy leaves the object alone and
        // the delete below is the only one.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    // It takes the mouse only while its mode is current.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, "teaching_file_dialog_class_nt");
    // Comes after the last step that can fail; from here on destroying the window also deletes the
    // object.
    dialog->set_owned_by_window();
    return 0;
}
