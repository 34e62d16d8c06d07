/*
 * Lays implant templates over a calibrated image and lets the user move, turn, flip, exchange and
 * delete them, with a hosted implant manager control as their list and panel. start_mode feigns a
 * press in the first image cell, and image_left_down takes the cell: it checks the calibration,
 * fills the control and selects the last implant. After that mouse handlers and control events
 * both work on selected_implants in current_widget and finish in redraw_overlay. Implant and label
 * positions are image pixels, pivot and mouse points canvas pixels, so conversions stand between
 * them. Looking up a cell also sets image_screen. Calls into the control can raise its events
 * again, which two guards absorb.
 */
#include "tools/ortho/ortho_template.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "port/afx/afx.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "study/study_tree.h"
#include "tools/main_window/main_window_base.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/geometry_base.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/modes/zoom_dialog.h"
#include "shell/seam/mode_table.h"
#include "tools/wrappers/station_environment.h"

using port::win::BOOL;
using port::win::LONG;

namespace {

// The second constant is exactly twice the first. An implant at 0 that is given two half turns
// therefore reaches k_two_pi_short itself, and ortho_angle_in_range takes it back to 0.
constexpr double k_pi_short = 3.14159265358979;
constexpr double k_two_pi_short = 6.28318530717958;
constexpr const char k_dialog_name[] = "ortho_template_class";

// The control's 16-bit values.
int32_t low16(LONG v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// The size is 0 x 0 when there is no canvas, so callers that don't look at the result still work
// with defined numbers.
int32_t canvas_width_height(NTnorvaImageCanvas* canvas, int32_t& w, int32_t& h) {
    w = h = 0;
    return canvas ? canvas->widget_canvas_get_client_size(w, h) : -1;
}

// Canvas pixel to image pixel, with the display's zoom and turn taken out. The outputs start as
// the inputs because the result of the conversion is not looked at.
void to_image(NTnorvaImageCanvas* canvas, double x, double y, double& ix, double& iy) {
    ix = x, iy = y;
    get_widget_unrotated_unscaled_pixel(canvas, x, y, ix, iy);
}

// The way back from to_image: where an image pixel stands on the canvas at the present zoom and
// turn.
void to_canvas(NTnorvaImageCanvas* canvas, double x, double y, double& cx, double& cy) {
    cx = x, cy = y;
    get_widget_rotated_image_pixel(canvas, x, y, cx, cy);
}

}  // namespace

// A quarter of a degree in radians: half of pi over 90 is one degree, 0.0174533, and a quarter of
// it 0.0043633. Four steps turn an implant by one degree, 360 by a right angle.
const double k_ortho_wheel_step = k_pi_short * 0.5 * (1.0 / 90.0) * 0.25;

// Half the side of the pivot square, in image pixels. Dividing by the magnification keeps the
// square about the same size on the screen: a 1600 x 1200 canvas gives 8 at magnification 1 and 2
// at magnification 4. The minimum keeps it visible on small canvases.
int32_t ortho_pivot_radius(int32_t width, int32_t height, float magnification) {
    int32_t minimum = 3;
    if (magnification > 1.0f && magnification <= 2.0f)
        minimum = 2;
    else if (magnification > 2.0f && magnification <= 4.0f)
        minimum = 1;
    // A magnification not above 0 (unread) would divide by zero.
    if (!(magnification > 0.0f)) return minimum;
    // This is an integer division, so a canvas under 200 pixels on its longer side gives 0 and
    // ends at the minimum.
    const int32_t side = std::max(width, height) / 200;
    // A magnification near 0 would give a radius past an integer: none is
    // wider than the picture.
    const double r = std::min(static_cast<double>(side) / magnification, static_cast<double>(std::max(width, height)));
    // At magnification 0.001 a side of 8 would give 8000; on a canvas 1600 wide the line above
    // holds it at 1600, which also keeps the cast within range.
    return r > minimum ? static_cast<int32_t>(r) : minimum;
}

// The factors turn centimetres (units 2) and inches (units 3) into millimetres: 0.01 with units 3
// becomes 0.254. With another code the values are taken as millimetres already and stay as they
// are.
void ortho_calibration_in_mm(int32_t units, double& x, double& y) {
    if (units == 2) {
        x *= 10.0;
        y *= 10.0;
    } else if (units == 3) {
        x *= 25.4;
        y *= 25.4;
    }
}

// With a text each character is one layer, so "135" gives 1, 3 and 5, and a character that is not
// a digit gives 0. Without a text at most one layer is chosen, the first available in the order
// below: of 1, 5 and 7 it is 5. The result is empty when none of them is available. The order
// reads indexes 0 to 9 of availability.
std::vector<int32_t> ortho_new_implant_layers(const char* text, const int32_t availability[HPGL_PEN_COUNT]) {
    std::vector<int32_t> out;
    if (text && *text) {
        for (const char* c = text; *c; ++c) out.push_back(*c >= '0' && *c <= '9' ? *c - '0' : 0);
        return out;
    }
    static const int32_t k_order[] = {4, 5, 3, 6, 2, 7, 1, 8, 0, 9};
    for (int32_t layer : k_order)
        if (availability[layer] == 1) {
            out.push_back(layer);
            break;
        }
    return out;
}

double ortho_angle_in_range(double angle) {
    if (!std::isfinite(angle)) return 0.0;
    // A far angle from the control would take the steps below forever (or
    // never move at all once a step is below its precision).
    if (std::fabs(angle) > 64.0 * k_two_pi_short) angle = std::fmod(angle, k_two_pi_short);
    while (angle < 0.0) angle += k_two_pi_short;
    while (angle >= k_two_pi_short) angle -= k_two_pi_short;
    return angle;
}

// The angle the pointer has gone round the pivot, from offsets cut to whole pixels. From (10, 0)
// to (0, 10) beside the pivot it is 1.5708. Where the pointer crosses the negative x axis the
// difference is off by a full turn, for example -6.2 for a small step, which comes to the same
// place once the angle is brought into range. On the pivot itself there is no direction: the
// answer is false and angle is not written.
bool ortho_pointer_turn(double previous_x, double previous_y, double now_x, double now_y, double pivot_x,
                        double pivot_y, double& angle) {
    const double a = std::trunc(previous_x - pivot_x), b = std::trunc(previous_y - pivot_y);
    if (a == 0.0 && b == 0.0) return false;
    const double c = std::trunc(now_x - pivot_x), d = std::trunc(now_y - pivot_y);
    if (c == 0.0 && d == 0.0) return false;
    angle = std::atan2(d, c) - std::atan2(b, a);
    return true;
}

// Walks through the pairs of own and target markers, the target index running fastest. With 2 own
// and 3 targets, forward from (0, 2) leads to (1, 0), and from (1, 2) round to (0, 0); back from
// (0, 0) leads to (1, 2). The start value -1 for both also ends within range: forward gives (1,
// 0). Both counts have to be at least 1, or the indexes stay outside the lists.
void ortho_step_snap_indexes(int32_t direction, int32_t owns, int32_t targets, int32_t& own, int32_t& target) {
    target += direction == 1 ? 1 : -1;
    if (target > targets - 1) {
        target = 0;
        ++own;
    }
    if (target < 0) {
        --own;
        target = targets - 1;
    }
    if (own > owns - 1) own = 0;
    if (own < 0) own = owns - 1;
}

// --- the dialog -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ortho_template_class, controller_mode_dialog_class)
ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(ortho_template_class, controller_mode_dialog_class)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::RequestData,
             OnRequestDataImplantManager1, C_Implant_manager::RequestData_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_2,
             OnSelectImplantImplantManager1, C_Implant_manager::event_2_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::AddImplant,
             OnAddImplantImplantManager1, C_Implant_manager::AddImplant_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_4,
             OnSetManipulationModeImplantManager1, C_Implant_manager::event_4_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_5,
             OnMoveLabelModeImplantManager1, C_Implant_manager::event_5_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_6, OnSetLayerImplantManager1,
             C_Implant_manager::event_6_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_7,
             OnAlignImageToImplantImplantManager1, C_Implant_manager::event_7_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::ResetImplantToOriginalCoordinates,
             OnResetImplantToOriginalCoordinatesImplantManager1,
             C_Implant_manager::ResetImplantToOriginalCoordinates_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_9,
             OnDeleteImplantImplantManager1, C_Implant_manager::event_9_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_10,
             OnRotateImplantImplantManager1, C_Implant_manager::event_10_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_11,
             OnMoveImplantImplantManager1, C_Implant_manager::event_11_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_12, OnFlipImplantImplantManager1,
             C_Implant_manager::event_12_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::GotoNextComponentInModel,
             OnGotoNextComponentInModelImplantManager1, C_Implant_manager::GotoNextComponentInModel_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_14, OnSetStyleImplantManager1,
             C_Implant_manager::event_14_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::event_15, OnCloseImplantManager1,
             C_Implant_manager::event_15_params)
    ON_EVENT(ortho_template_class, ORTHO_IMPLANT_MANAGER_ID, C_Implant_manager::InterfaceSaverEvent2,
             OnInterfaceSaverEvent2ImplantManager1, C_Implant_manager::InterfaceSaverEvent2_params)
END_EVENTSINK_MAP()

ortho_template_class::ortho_template_class() {
    // The handler reads words 0 to 2 and word 4, so a message with fewer than five words is turned
    // away before it would read past the end. Word 2 is the cell's uid and word 4 the wheel
    // amount.
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 5) return 1;
        return OnImageMouseWheel(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                                 static_cast<int32_t>(w[4]));
    });
    // After any of these messages the cell the tool works on may be gone or show something else,
    // so a running tool goes back to the previous mode instead of holding on to its uid.
    for (uint32_t message :
         {static_cast<uint32_t>(cleanup_for_exit_message), static_cast<uint32_t>(new_patient_message),
          static_cast<uint32_t>(series_mode_change_start_message), static_cast<uint32_t>(study_mode_change_message),
          static_cast<uint32_t>(new_study_message), static_cast<uint32_t>(study_position_change_start_message),
          static_cast<uint32_t>(format_change_start_message), static_cast<uint32_t>(display_study_for_screen_message),
          static_cast<uint32_t>(refresh_buttons_message)})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            // Only a running tool leaves; an idle one has nothing to give back.
            return mode_active ? OnBailImplantDialog() : 0;
        });
}

// The derived part is already gone here, so this DestroyWindow reaches the base PostNcDestroy and
// not the override below that deletes the object; the object is not deleted twice.
ortho_template_class::~ortho_template_class() {
    if (m_hWnd) DestroyWindow();
    selected_implants.clear();
}

// One value for all instances of the class: the uid of the cell that carries the selection box, 0
// for none.
int32_t& ortho_template_class::boxed_widget() {
    static int32_t boxed = 0;
    return boxed;
}

// The user the control was last activated for, shared by all instances. start_mode compares it
// with the present user to decide whether the control has to be told.
norva_string_class& ortho_template_class::control_user_id() {
    static norva_string_class id;
    return id;
}

void ortho_template_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, ORTHO_IMPLANT_MANAGER_ID, implant_manager);
}

BOOL ortho_template_class::OnInitDialog() {
    static const char name[] = "ortho_template_class::OnInitDialog";
    controller_mode_dialog_class::OnInitDialog();
    const station_environment_class env(screen_number, "", true);
    // A dialog without its control is still a dialog: TRUE is returned, and the code that calls
    // the control later tests m_hWnd first.
    if (!implant_manager.m_hWnd) {
        norva_log_error() << name << ": the implant manager is not there" << norva_log_eol;
        return port::win::TRUE;
    }
    // The control gets its database, monitors, language and font before Start, so that it starts
    // with its surroundings already known.
    implant_manager.SetDbConnection(env.db_connection);
    implant_manager.SetMonitorsAcross(env.monitors_across);
    implant_manager.SetMonitorsDown(env.monitors_down);
    implant_manager.SetMonitorNumber(screen_number);
    implant_manager.SetLanguage(env.language.text());
    // An unread AE reference goes over as 0.
    if (env.ae_ref == 0) norva_log_error() << name << "Unable to get global ae_ref" << norva_log_eol;
    implant_manager.SetAeRef(env.ae_ref);
    implant_manager.SetMonitorSize(get_display_station().config().high_resolution() ? "LARGE" : "SMALL");
    // Both the size and the name are needed; with one missing neither is passed on. The size goes
    // over by pointer, hence the local copy.
    if (env.font_size != 0 && env.font_name.length() > 0) {
        LONG size = env.font_size;
        implant_manager.SetFontSize(&size);
        implant_manager.SetFontName(env.font_name.text());
    }
    implant_manager.Start();
    implant_manager.Notify45(1, 0);
    return port::win::TRUE;
}

void ortho_template_class::OnDestroy() {
    // WM_DESTROY reaches a dialog before its child windows are destroyed, so the control can still
    // be told at this point.
    if (implant_manager.m_hWnd) implant_manager.Notify47(0, "");
    controller_mode_dialog_class::OnDestroy();
}

// --- life as a mode ---------------------------------------------------------------------

void ortho_template_class::toggle_implant_buttons(int32_t flag) {
    // start_mode passes 0 and stop_mode 1. With the buttons off while the tool runs, the user
    // can't change the shown state that start_mode has remembered and stop_mode puts back.
    if (main_window_base_class_nt* main = the_main_window_base())
        main->set_button_enabled_everywhere(STATE_IMPLANTS_SHOWN, flag);
}

int ortho_template_class::set_implants_shown(int32_t value) {
    image_controller_class* controller = the_image_controller();
    if (controller->set_state(STATE_IMPLANTS_SHOWN, value) != 0) return -1;
    return 0;
}

// The order matters: the user and the scope first, then the implants made visible, then the tool's
// state reset, and last the feigned press that takes a cell and needs all of these. A return of 0
// does not prove that the tool is still running: when the cell has no calibration the mode has
// already been left.
int ortho_template_class::start_mode(int32_t mode) {
    static const char name[] = "ortho_template_class::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": could not start mode" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    const norva_string_class user = controller->get_user_id();
    // The control is told of the user and activated on a change of user, not at each start.
    if (std::strcmp(user.c_str(), control_user_id().c_str()) != 0) {
        if (implant_manager.m_hWnd) {
            implant_manager.SetUserId(user.c_str());
            implant_manager.Activate();
        }
        control_user_id() = user;
    }
    if (controller->set_global_scope(GLOBAL_SCOPE_IMAGE) != 0) {
        norva_log_error() << name << ":  could not set scope to image" << norva_log_eol;
        return -1;
    }
    // The state from before the tool is kept in markup_was_shown for stop_mode. When implants were
    // hidden they are switched on and the images of each screen refreshed; when they were shown
    // already, that work is skipped.
    if (controller->get_state(STATE_IMPLANTS_SHOWN, &markup_was_shown) != 0) {
        norva_log_error() << name << ": could not get markup toggle state" << norva_log_eol;
        return -1;
    }
    if (markup_was_shown == 0) {
        if (set_implants_shown(1) != 0) {
            norva_log_error() << name << ": could not set markup toggle state" << norva_log_eol;
            return -1;
        }
        for (int32_t s = 0; s < get_display_station().screen_count(); ++s)
            if (controller->refresh_widget_images_for_entire_study(s) != 0) {
                norva_log_error() << name << ": could not display series for screen" << norva_log_eol;
                return -1;
            }
    }
    toggle_implant_buttons(0);
    calibration_refused = 0;
    implants_changed = 0;
    mode_active = 1;
    // -1 stands for no marker pair yet, so the first snap starts the walk anew.
    own_marker_index = target_marker_index = -1;
    // While the tool runs the wheel exchanges or turns implants, so it must not page images as
    // well. stop_mode sends the two opposite messages.
    send_message_words(wheel_navigation_off_message, {0});
    send_message_words(image_tracking_suspend_message, {0});
    unset_rotation_point();
    manipulation_mode = ORTHO_TRANSLATE;
    // With current_widget at -1 the press below counts as a change of cell, so the cell is filled
    // in even if it was the last one used before.
    current_widget = last_event_widget = image_screen = -1;
    left_button_down = 0;
    pivot_x = pivot_y = last_mouse_x = last_mouse_y = 0;
    if (implant_manager.m_hWnd) implant_manager.SetRotateTranslateMode(0);
    widget_list cells;
    if (controller->gather_all_widget_images(0, cells, 0) != 0)
        norva_log_error() << name << ": could not get current study " << norva_log_eol;
    // last_user_id is this dialog's own memory, apart from the shared control_user_id: a new user
    // finds the window on the first screen, the same user where it was left.
    if (std::strcmp(user.c_str(), last_user_id.c_str()) != 0) {
        move_to_screen(0);
        screen_number = 0;
    }
    last_user_id = user;
    if (!cells.empty()) {
        auto* cell = static_cast<widget_image_class*>(cells.front().get());
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
            norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
            return -1;
        }
        int32_t w = 0, h = 0;
        canvas_width_height(canvas.get(), w, h);
        // A press in the middle of the first cell, as if the user had clicked there: 800 x 600
        // gives (400, 300). It runs the whole taking of the cell, calibration check included.
        image_left_down(w / 2, h / 2, cell->get_uid());
        // image_left_down has already asked for the previous mode in this case; going on would
        // show the window of a tool that is no longer running.
        if (calibration_refused == 1) return 0;
    }
    // The feigned press set this flag though no button is held; left at 1, the next pointer move
    // would drag the selected implant.
    left_button_down = 0;
    if (m_hWnd) {
        ShowWindow(port::win::SW_SHOW);
        // Topmost keeps the window above the image windows, and without activation the keyboard
        // stays with the window that has it.
        port::win::SetWindowPos(m_hWnd, port::win::HWND_TOPMOST, 0, 0, 0, 0,
                                port::win::SWP_NOMOVE | port::win::SWP_NOSIZE | port::win::SWP_NOACTIVATE);
    }
    return 0;
}

int ortho_template_class::stop_mode() {
    static const char name[] = "ortho_template_class::stop_mode";
    send_message_words(wheel_navigation_on_message, {0});
    send_message_words(image_tracking_resume_message, {0});
    // This comes before the lookup below, which writes image_screen anew; here it is still the
    // screen the changes were made on.
    if (implants_changed == 1 && image_screen != -1) Send_implants_need_to_be_saved_message(image_screen);
    if (m_hWnd) ShowWindow(port::win::SW_HIDE);
    // From here on the message handlers of the constructor see an idle tool and don't ask for the
    // previous mode a second time.
    mode_active = 0;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    // Takes the pivot square off the picture. If the cell is gone there is nothing to clean, so
    // that is logged and the stop goes on.
    if (validate_widget_id_and_get_current_image(current_widget, cell, image, canvas) == 0) {
        draw_square_at_point(canvas.get(), 0, 0, 0);
        force_widget_redraw(canvas.get());
    } else {
        norva_log_error() << name << ": could not validate widget" << norva_log_eol;
    }
    // Uid 0 removes the selection box without setting a new one.
    draw_box_around_image(0);
    toggle_implant_buttons(1);
    // Hides the implants again if start_mode had to switch them on; if the user had them shown
    // before, they stay.
    if (markup_was_shown == 0) {
        if (set_implants_shown(0) != 0) {
            norva_log_error() << name << ": could not set markup toggle state" << norva_log_eol;
            return -1;
        }
        image_controller_class* controller = the_image_controller();
        for (int32_t s = 0; s < get_display_station().screen_count(); ++s)
            if (controller->refresh_widget_images_for_entire_study(s) != 0) {
                norva_log_error() << name << ": could not display series for screen" << norva_log_eol;
                return -1;
            }
    }
    return controller_mode_dialog_class::stop_mode();
}

int ortho_template_class::mode_change(int32_t new_base, int32_t new_current, int32_t old_base,
                                      int32_t old_current) {
    // The image scope the tool set would else stay with the tools after it.
    if (!is_image_scope_mode(new_current) && new_current != operating_mode)
        apply_window_level_scope("ortho_template_class::mode_change", screen_number);
    return controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
}

// Just the control is told to reset; the implants on the image and the selection are not changed
// here.
int ortho_template_class::reset_mode() {
    if (implant_manager.m_hWnd) implant_manager.Reset();
    return 0;
}

// The answer is 1 whether or not the switch worked, so callers can't tell a failure from it; the
// log does.
int ortho_template_class::OnBailImplantDialog() {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() != 0)
        norva_log_error() << "ortho_template_class::OnBailImplantDialog"
                          << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    return 1;
}

// --- the image --------------------------------------------------------------------------

int ortho_template_class::validate_widget_id_and_get_current_image(int32_t uid, widget_image_ref& cell,
                                                                   image_tree_ref& image,
                                                                   norva_ref_ptr<NTnorvaImageCanvas>& canvas) {
    static const char name[] = "ortho_template_class::validate_widget_id_and_get_current_image";
    image_controller_class* controller = the_image_controller();
    int32_t index = 0;
    // This writes image_screen: looking up a cell on another screen moves the tool's idea of its
    // screen there. A caller that looks at a second cell has to look up the first again, as
    // image_left_down does, or put the value back, as draw_box_around_image does.
    if (!controller || controller->get_widget_image_by_uid(uid, &image_screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(image_screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // An image without implants is no error, because the first one is added to just such an image.
    if (image->get_implant_overlays().empty()) norva_log_debug() << name << ": no overlays" << norva_log_eol;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_debug() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    return 0;
}

bool ortho_template_class::current(widget_image_ref& cell, image_tree_ref& image,
                                   norva_ref_ptr<NTnorvaImageCanvas>& canvas) {
    return validate_widget_id_and_get_current_image(current_widget, cell, image, canvas) == 0;
}

// Gives the pixel size in millimetres, or -1 for an image without calibration. On -1
// image_left_down refuses the cell, and the add event places no implant.
int ortho_template_class::get_calibration(int32_t uid, double& pixel_width, double& pixel_height) {
    static const char name[] = "ortho_template_class::get_calibration";
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_error() << name << "could not validate widget" << norva_log_eol;
        return -1;
    }
    int32_t units = 0, precision = 0, source = 0;
    pixel_width = pixel_height = 1.0;
    display_markup_class::get_image_calibration(pixel_width, pixel_height, units, precision, source, image,
                                                the_image_controller()->get_user_id());
    // Without a calibration the lookup answers 1 mm a pixel: templates
    // would be drawn at a size that means nothing.
    if (source == 0) {
        norva_log_debug() << name << ": the image has no calibration" << norva_log_eol;
        return -1;
    }
    ortho_calibration_in_mm(units, pixel_width, pixel_height);
    return 0;
}

// The message names the study selected on the given screen together with the kind of change, not
// the single image or implant.
int ortho_template_class::Send_implants_need_to_be_saved_message(int32_t screen) {
    static const char name[] = "ortho_template_class::Send_implants_need_to_be_saved_message";
    study_tree_ref study;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message,
                       {static_cast<int32_t>(study->get_study_ref()), ORTHO_IMPLANTS_CHANGE_KIND});
    return 0;
}

// Two marks: the image's own tells which image has changed implants, and implants_changed makes
// image_left_up and stop_mode send the save message. start_mode clears the second one, so after a
// first change each button release sends the message again.
void ortho_template_class::mark_changed(image_tree_class& image) {
    image.set_implant_changed(1);
    implants_changed = 1;
}

// Compares the objects, not their component numbers: two implants of the same component on one
// image are told apart.
bool ortho_template_class::is_selected(const orthopedic_vector_overlay_class* implant) const {
    for (const ortho_overlay_ref& s : selected_implants)
        if (s.get() == implant) return true;
    return false;
}

// New implants are added at the back, so this selects the newest one. On an image without implants
// the selection ends up empty.
int ortho_template_class::set_active_implant_to_last_in_list(int32_t uid) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_debug() << "ortho_template_class::set_active_implant_to_last_in_list"
                          << "could not validate widget" << norva_log_eol;
        return -1;
    }
    selected_implants.clear();
    if (!image->get_implant_overlays().empty()) selected_implants.push_back(image->get_implant_overlays().back());
    return 0;
}

// The implant's image position becomes a whole canvas pixel, since the pivot is kept where mouse
// points are. It is right for the zoom and turn of this moment.
void ortho_template_class::set_pivot_to_implant_position(NTnorvaImageCanvas* canvas,
                                                         orthopedic_vector_overlay_class& implant) {
    double x = 0, y = 0, cx = 0, cy = 0;
    implant.get_position(x, y);
    to_canvas(canvas, x, y, cx, cy);
    pivot_x = static_cast<int32_t>(cx);
    pivot_y = static_cast<int32_t>(cy);
}

// --- the mouse --------------------------------------------------------------------------

int ortho_template_class::image_left_down(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "ortho_template_class::image_left_down";
    // Noted before the cell is looked up, so that the event's cell and the start point of a drag
    // are known even when the lookup fails.
    last_event_widget = uid;
    left_button_down = 1;
    last_mouse_x = x;
    last_mouse_y = y;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_debug() << name << ": could not validate widget" << norva_log_eol;
        return 0;
    }
    // A press in the cell already taken skips all this and just redraws; the selection, pivot and
    // control rows stay as they are.
    if (uid != current_widget) {
        // The pivot square belongs to the cell being left, so it is taken off there before the new
        // cell becomes current.
        if (current_widget != -1) {
            widget_image_ref old_cell;
            image_tree_ref old_image;
            norva_ref_ptr<NTnorvaImageCanvas> old_canvas;
            if (!current(old_cell, old_image, old_canvas)) {
                norva_log_debug() << name << ": could not validate widget" << norva_log_eol;
                return 0;
            }
            draw_square_at_point(old_canvas.get(), 0, 0, 0);
            force_widget_redraw(old_canvas.get());
            // The lookup above moved the screen to the old cell's.
            validate_widget_id_and_get_current_image(uid, cell, image, canvas);
        }
        std::vector<ortho_overlay_ref>& implants = image->get_implant_overlays();
        // Without implants the labels start one pixel in from the left edge, a third of the way
        // down: a canvas 900 high gives (1, 300), turned into image pixels. With implants the
        // first one's label gives the place, because redraw_overlay stacks the others below it.
        if (implants.empty()) {
            int32_t w = 0, h = 0, ix = 0, iy = 0;
            canvas_width_height(canvas.get(), w, h);
            get_widget_unrotated_unscaled_pixel(canvas.get(), 1, h / 3, ix, iy);
            label_x = ix;
            label_y = iy;
        } else {
            norva_ref_ptr<base_caption_item_class> label;
            if (implants.front()->get_label_caption(label, "Retired") == 0 && label) {
                norva_string_class text;
                float fx = 0, fy = 0;
                int32_t layout = 0, justification = 0;
                if (implants.front()->get_label(text, fx, fy, layout, justification, "Retired") == 0) {
                    label_x = static_cast<int32_t>(fx);
                    label_y = static_cast<int32_t>(fy);
                }
            }
        }
        // Checked before current_widget is set, so a refused cell does not become the current one.
        double pw = 0, ph = 0;
        if (get_calibration(uid, pw, ph) != 0) {
            calibration_refused = 1;
            norva_log_debug() << name << ": could not get image calibration" << norva_log_eol;
            norva_string_class ok, message, title;
            display_load_string_or(name, 402, "*Ok", ok);
            display_load_string_or(name, 4397,
                                   "*This image has no calibration information.  Images must be calibrated before "
                                   "this tool can be used.",
                                   message);
            display_load_string_or(name, 288, "*Information", title);
            // refusal_box, when set, is told of the refusal in place of the message box.
            if (refusal_box)
                refusal_box(image_screen, message.c_str());
            else {
                messagebox_class box;
                box.show(image_screen, MESSAGE_ICON_WARNING, ok.c_str(), "", message.c_str(), title.c_str());
            }
            return OnBailImplantDialog();
        }
        norva_log_info() << name << ": image cell " << uid << " taken at " << pw << " x " << ph << " mm a pixel"
                         << norva_log_eol;
        // Set before the control is filled, because the control's events and data requests are
        // answered for current_widget. Then the order is rows first, selection second, selection
        // into the control third: a row has to exist before it can be marked active.
        current_widget = uid;
        populate_control_with_implant_data_and_set_active_implant(uid);
        set_active_implant_to_last_in_list(uid);
        set_selected_implants_into_control(uid);
        // The pivot starts on the selected implant's position; the square is drawn in rotate mode
        // alone, as the pivot means nothing while moving.
        if (!selected_implants.empty()) {
            set_pivot_to_implant_position(canvas.get(), *selected_implants.back());
            if (manipulation_mode == ORTHO_ROTATE) draw_square_at_point(canvas.get(), pivot_x, pivot_y, 1);
        }
    }
    redraw_overlay(*image, canvas.get());
    draw_box_around_image(uid);
    return 1;
}

int ortho_template_class::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    // Going into another cell ends the drag, since the distance from the last point would mix two
    // canvases.
    if (uid != current_widget) left_button_down = 0;
    last_event_widget = uid;
    if (left_button_down != 1) return 1;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) return 1;
    bool applied = false;
    if (!selected_implants.empty()) {
        mark_changed(*image);
        // Translation takes the distance since the last event, rotation the pointer's own place,
        // which it compares with the previous rotation point.
        if (manipulation_mode == ORTHO_TRANSLATE)
            translate_selected_implants(x - last_mouse_x, y - last_mouse_y, canvas.get());
        else
            rotate_selected_implants(x, y, canvas.get());
        applied = true;
    }
    // The label block goes from image to canvas pixels, is shifted by the pointer's way there and
    // goes back, so it follows the pointer at any zoom.
    if (label_drag == 1) {
        double cx = 0, cy = 0, ix = 0, iy = 0;
        to_canvas(canvas.get(), label_x, label_y, cx, cy);
        to_image(canvas.get(), cx + (x - last_mouse_x), cy + (y - last_mouse_y), ix, iy);
        label_x = static_cast<int32_t>(ix);
        label_y = static_cast<int32_t>(iy);
        int32_t w = 0, h = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        canvas_width_height(canvas.get(), w, h);
        // The canvas corners in image pixels bound the visible part, and the block as
        // redraw_overlay last measured it has to stay inside. With a right edge at 1000 and a
        // block 200 wide, a label at 900 is put back to 800.
        get_widget_unrotated_unscaled_pixel(canvas.get(), 0, 0, x0, y0);
        get_widget_unrotated_unscaled_pixel(canvas.get(), w, h, x1, y1);
        if (label_x < x0)
            label_x = x0;
        else if (x1 < label_x + label_block_width)
            label_x = x1 - label_block_width;
        if (label_y < y0)
            label_y = y0;
        else if (y1 < label_y + label_block_height)
            label_y = y1 - label_block_height;
        applied = true;
    }
    if (applied) redraw_overlay(*image, canvas.get());
    // Moved on with each event of the drag: the distances above are steps, and from a fixed start
    // point they would add up too far.
    last_mouse_x = x;
    last_mouse_y = y;
    return 1;
}

int ortho_template_class::image_left_up(int32_t, int32_t, int32_t uid) {
    if (implants_changed == 1 && image_screen != -1) Send_implants_need_to_be_saved_message(image_screen);
    // The next drag then starts with a fresh reference point instead of turning the implant by the
    // way the pointer went with the button up.
    unset_rotation_point();
    left_button_down = 0;
    last_event_widget = uid;
    return 1;
}

// Switches between moving and turning. On the way to turning, the point clicked becomes the pivot
// and gets the square; on the way back the square stays off. In another cell, or with nothing
// selected, the mode does not change.
int ortho_template_class::image_middle_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "ortho_template_class::image_middle_up";
    last_event_widget = uid;
    if (!selected_implants.empty() && uid == current_widget) {
        widget_image_ref cell;
        image_tree_ref image;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
            norva_log_error() << name << ": could not validate widget" << norva_log_eol;
            return -1;
        }
        draw_square_at_point(canvas.get(), 0, 0, 0);
        last_mouse_x = x;
        last_mouse_y = y;
        if (manipulation_mode == ORTHO_TRANSLATE) {
            pivot_x = x;
            pivot_y = y;
            draw_square_at_point(canvas.get(), x, y, 1);
            manipulation_mode = ORTHO_ROTATE;
        } else if (manipulation_mode == ORTHO_ROTATE) {
            manipulation_mode = ORTHO_TRANSLATE;
        }
        force_widget_redraw(canvas.get());
    }
    // The control and the cursor are told even when nothing was switched, so both show the mode
    // that holds.
    if (implant_manager.m_hWnd) implant_manager.SetRotateTranslateMode(manipulation_mode);
    update_image_cursor();
    return 1;
}

// Drops the selection and the pivot square before the base class handles the click.
// OnCloseImplantManager1 comes here as well.
int ortho_template_class::image_right_up(int32_t x, int32_t y, int32_t uid) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (current(cell, image, canvas)) {
        draw_square_at_point(canvas.get(), 0, 0, 0);
        clear_selected_implants();
        force_widget_redraw(canvas.get());
    }
    return controller_mode_dialog_class::image_right_up(x, y, uid);
}

// In translate mode the wheel exchanges the component for its neighbour, in rotate mode it turns
// by a quarter of a degree. The idle tool, an empty selection and another cell are answered with 1
// before anything is marked as changed.
int ortho_template_class::OnImageMouseWheel(int32_t, int32_t, int32_t uid, int32_t amount) {
    static const char name[] = "ortho_template_class::OnImageMouseWheel";
    if (!mode_active || selected_implants.empty() || uid != current_widget) return 1;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_error() << name << ": could not validate widget" << norva_log_eol;
        return -1;
    }
    // A step turn or exchange is a change the save must see, as a drag is.
    mark_changed(*image);
    if (manipulation_mode == ORTHO_TRANSLATE)
        goto_next_component_for_selected_implants(uid, amount);
    else
        step_rotate_selected_implants(canvas.get(), amount);
    redraw_overlay(*image, canvas.get());
    return 1;
}

// --- drawing ----------------------------------------------------------------------------

int ortho_template_class::redraw_overlay(image_tree_class& image, NTnorvaImageCanvas* canvas) {
    static const char name[] = "ortho_template_class::redraw_overlay";
    norva_string_class retired;
    display_load_string_or(name, 6315, "Retired", retired);
    // The picture's implant caption is built anew each time and replaces the old one, so changed,
    // added and deleted implants need no separate handling. Overlays and labels go into the same
    // list.
    norva_ref_ptr<caption_class> list(new caption_class);
    std::vector<ortho_overlay_ref>& implants = image.get_implant_overlays();
    if (!implants.empty()) {
        int32_t y = label_y;
        // The block's size is measured again here, because texts and the number of implants
        // change; image_mouse_move keeps the labels in view with it.
        label_block_height = label_block_width = 0;
        norva_log_debug() << name << ": iterating over list of overlays" << norva_log_eol;
        port::win::HDC dc = nullptr;
        // The memory device context serves to measure the label texts, nothing is painted on it.
        // Both ways out of the loop have to free it and the window's context.
        port::win::HDC window_dc = canvas && canvas->m_hWnd ? port::win::GetDC(canvas->m_hWnd) : nullptr;
        if (window_dc) dc = port::win::CreateCompatibleDC(window_dc);
        port::win::TEXTMETRIC metrics{};
        if (dc) port::win::GetTextMetricsA(dc, &metrics);
        for (const ortho_overlay_ref& implant : implants) {
            norva_ref_ptr<base_caption_item_class> item;
            if (implant->get_caption_item(item) != 0 || !item) {
                norva_log_debug() << name
                                  << ": could not get ortho_overlay_item from orthopedic_vector_overlay_class"
                                  << norva_log_eol;
                if (dc) port::win::DeleteDC(dc);
                if (window_dc) port::win::ReleaseDC(canvas->m_hWnd, window_dc);
                return -1;
            }
            list->add_a_caption(item, -1);
            norva_string_class text;
            if (implant_manager.m_hWnd) {
                // The text is the control's two labels of the component joined by " : "; without
                // the control the separator alone is left.
                const int32_t ref = implant->get_component_ref();
                text = norva_string_class(implant_manager.GetComponentLabel1(ref).GetString()) + " : " +
                       norva_string_class(implant_manager.GetComponentLabel2(ref).GetString());
            } else {
                text = " : ";
            }
            implant->set_label(text, static_cast<float>(label_x), static_cast<float>(y));
            norva_ref_ptr<base_caption_item_class> label;
            implant->get_label_caption(label, retired.c_str());
            // An implant without this label keeps its overlay, already in the list, and takes no
            // room in the block.
            if (!label) continue;
            // The label gets the device context and text metrics first; the bounding box asked for
            // next rests on them.
            label->setup_object(0, 0, 1.0f, 1.0f, nullptr, nullptr, 1, dc, metrics, 0, 0, nullptr, 0, 0, 0);
            region_rect box;
            label->get_bounding_box(box);
            const int32_t w = box.width, h = box.height;
            label_block_width = std::max(label_block_width, w);
            // Labels are two heights apart: with a height of 12 they stand at y, y + 24 and y +
            // 48, and three of them make a block of 72.
            y += 2 * h;
            label_block_height += 2 * h;
            if (is_selected(implant.get())) label->set_colour_index(4);
            list->add_a_caption(label, -1);
        }
        if (dc) port::win::DeleteDC(dc);
        if (window_dc) port::win::ReleaseDC(canvas->m_hWnd, window_dc);
    }
    // With no implants left an empty list is set, which takes the last deleted one off the
    // picture.
    if (set_widget_caption_typed(canvas, list, ORTHO_IMPLANTS_CAPTION, 1, 1, 1, 1) != 0) {
        norva_log_error() << name << ": Could not set caption" << norva_log_eol;
        return -1;
    }
    force_widget_redraw(canvas);
    return 0;
}

int ortho_template_class::draw_square_at_point(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t show) {
    static const char name[] = "ortho_template_class::draw_square_at_point";
    if (!canvas) return -1;
    // Clearing removes the caption but forces no redraw; the callers do that, often after drawing
    // the square at a new place.
    if (show == 0) {
        set_widget_caption_cleared(canvas, ORTHO_PIVOT_CAPTION, 1);
        return 0;
    }
    int32_t w = 0, h = 0;
    canvas_width_height(canvas, w, h);
    float magnification = 1.0f;
    magnify_controller_class* magnify = the_magnify_controller();
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> own;
    // The square is sized by the magnification of the current cell, so canvas has to be that
    // cell's. The lookup also sets image_screen, which the next call needs.
    validate_widget_id_and_get_current_image(current_widget, cell, image, own);
    if (!magnify || magnify->get_magnification_level_value(image_screen, cell, magnification) != 0) {
        norva_log_error() << name << ": could not get widget's mag level " << norva_log_eol;
        return -1;
    }
    const int32_t r = ortho_pivot_radius(w, h, magnification);
    norva_log_debug() << name << ": square radius " << r << norva_log_eol;
    int32_t px = x, py = y;
    // The caption is kept in image pixels, so the centre is converted from the canvas and the
    // radius is added after that.
    get_widget_unrotated_unscaled_pixel(canvas, x, y, px, py);
    norva_ref_ptr<caption_polyline_class> square(new caption_polyline_class);
    // Four corners take five points: the last repeats the first to close the line.
    square->set_num_points(5, 1);
    const float fx = static_cast<float>(px), fy = static_cast<float>(py), fr = static_cast<float>(r);
    square->set_point(0, fx - fr, fy - fr);
    square->set_point(1, fx + fr, fy - fr);
    square->set_point(2, fx + fr, fy + fr);
    square->set_point(3, fx - fr, fy + fr);
    square->set_point(4, fx - fr, fy - fr);
    square->set_colour_index(11);
    square->set_bounding_box(1);
    norva_ref_ptr<caption_class> list(new caption_class);
    list->add_a_caption(norva_ref_ptr<base_caption_item_class>(square.get()), -1);
    return set_widget_caption_typed(canvas, list, ORTHO_PIVOT_CAPTION, 1, 1, 1, 1) == 0 ? 0 : -1;
}

void ortho_template_class::draw_box_around_image(int32_t uid) {
    static const char name[] = "ortho_template_class::draw_box_around_image";
    int32_t& boxed = boxed_widget();
    if (uid == boxed) return;
    // The lookups below move image_screen to the boxed cells' screens. Each way out puts it back,
    // so drawing a box does not change the screen the tool works on.
    const int32_t keep_screen = image_screen;
    // The old box goes before the new one is set, so two cells are not boxed at once. boxed
    // changes at the very end: after a failure it still names the old cell.
    if (boxed != 0) {
        widget_image_ref cell;
        image_tree_ref image;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (validate_widget_id_and_get_current_image(boxed, cell, image, canvas) != 0) {
            norva_log_error() << name << ": could not validate widget" << norva_log_eol;
            image_screen = keep_screen;
            return;
        }
        if (cell->select_box(0, 1) != 0) {
            norva_log_error() << name << ": could not remove widget selection box " << norva_log_eol;
            image_screen = keep_screen;
            return;
        }
    }
    if (uid != 0) {
        widget_image_ref cell;
        image_tree_ref image;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
            norva_log_error() << name << ": could not validate widget" << norva_log_eol;
            image_screen = keep_screen;
            return;
        }
        if (cell->select_box(1, 1) != 0) {
            norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
            image_screen = keep_screen;
            return;
        }
    }
    image_screen = keep_screen;
    boxed = uid;
}

// With nothing selected the override is taken away. A mode other than the two known ones leaves
// the cursor as it is.
int32_t ortho_template_class::update_image_cursor() {
    int32_t id = 0;
    if (!selected_implants.empty()) {
        if (manipulation_mode == ORTHO_TRANSLATE)
            id = 10097;
        else if (manipulation_mode == ORTHO_ROTATE)
            id = 10077;
        else
            return 0;
    }
    if (id == 0) {
        send_message_words(override_cursor_message, {0});
        return 0;
    }
    const int32_t side = get_display_station().config().high_resolution() ? 96 : 48;
    port::win::HCURSOR cursor = get_cursor_with_mask(id, side, side, 10096);
    // A cursor that could not be made goes over as 0, which is the same as no override.
    send_message_words(override_cursor_message, {static_cast<int32_t>(cursor ? cursor.id() : 0)});
    return id;
}

// --- manipulation -----------------------------------------------------------------------

void ortho_template_class::set_implant_position_from_canvas_point(double x, double y,
                                                                  orthopedic_vector_overlay_class& implant,
                                                                  NTnorvaImageCanvas* canvas) {
    double ix = 0, iy = 0;
    to_image(canvas, x, y, ix, iy);
    implant.set_position(ix, iy);
}

// The implant's place is taken to the canvas, shifted there and taken back. At a zoom of 2 a drag
// of 10 canvas pixels thus moves it 5 image pixels, and on a turned image it still follows the
// pointer.
void ortho_template_class::translate_selected_implants(int32_t dx, int32_t dy, NTnorvaImageCanvas* canvas) {
    for (const ortho_overlay_ref& implant : selected_implants) {
        double px = 0, py = 0, cx = 0, cy = 0;
        implant->get_position(px, py);
        to_canvas(canvas, px, py, cx, cy);
        set_implant_position_from_canvas_point(cx + dx, cy + dy, *implant, canvas);
    }
}

void ortho_template_class::rotate_selected_implants(int32_t x, int32_t y, NTnorvaImageCanvas* canvas) {
    // rotate_implant_towards_point moves the previous point on to the pointer. Without putting it
    // back for each implant, the first would turn and the others would see no movement at all.
    const double px = previous_rotation_point.x, py = previous_rotation_point.y;
    for (const ortho_overlay_ref& implant : selected_implants) {
        previous_rotation_point.x = px;
        previous_rotation_point.y = py;
        rotate_implant_towards_point(x, y, *implant, canvas);
    }
}

void ortho_template_class::rotate_implant_towards_point(int32_t x, int32_t y, orthopedic_vector_overlay_class& implant,
                                                        NTnorvaImageCanvas* canvas) {
    double mx = 0, my = 0;
    to_image(canvas, x, y, mx, my);
    // -1 in either coordinate stands for no previous point: the first move of a drag records where
    // it starts and turns nothing.
    if (previous_rotation_point.x == -1.0 || previous_rotation_point.y == -1.0) {
        previous_rotation_point.x = mx;
        previous_rotation_point.y = my;
        return;
    }
    double px = 0, py = 0, angle = 0;
    to_image(canvas, pivot_x, pivot_y, px, py);
    // With the pointer on the pivot the previous point is kept, so the turn goes on from there
    // once the pointer has moved away.
    if (!ortho_pointer_turn(previous_rotation_point.x, previous_rotation_point.y, mx, my, px, py, angle)) return;
    implant.rotate_about_point(px, py, angle);
    validate_rotation_angle(implant);
    previous_rotation_point.x = mx;
    previous_rotation_point.y = my;
}

// The selected implants turn about the same pivot, so a group keeps its shape.
void ortho_template_class::step_rotate_selected_implants(NTnorvaImageCanvas* canvas, int32_t amount) {
    for (const ortho_overlay_ref& implant : selected_implants) step_rotate_implant(canvas, *implant, amount);
}

void ortho_template_class::step_rotate_implant(NTnorvaImageCanvas* canvas, orthopedic_vector_overlay_class& implant,
                                               int32_t amount) {
    implants_changed = 1;
    double px = 0, py = 0;
    to_image(canvas, pivot_x, pivot_y, px, py);
    // The amount gives the direction and not the size: 120 and 240 both turn by one step of a
    // quarter degree, 0 and negative values the other way.
    implant.rotate_about_point(px, py, amount < 1 ? k_ortho_wheel_step : -k_ortho_wheel_step);
    validate_rotation_angle(implant);
}

// Turns add up in the implant's angle; bringing it back into one turn after each keeps it small
// and comparable.
void ortho_template_class::validate_rotation_angle(orthopedic_vector_overlay_class& implant) {
    const double angle = implant.get_rotation();
    norva_log_debug() << "ortho_template_class::validate_rotation_angle" << ": rotation angle is " << angle
                      << norva_log_eol;
    implant.set_rotation(ortho_angle_in_range(angle));
}

int ortho_template_class::load_template(int32_t component, orthopedic_vector_overlay_class& implant) {
    static const char name[] = "ortho_template_class::load_template";
    implant.set_component_ref(component);
    norva_log_debug() << name << ": BEGIN loading ortho implant hpgl data." << norva_log_eol;
    implant.load_hpgl(controller_database());
    norva_log_debug() << name << ": DONE loading ortho implant hpgl data." << norva_log_eol;
    implant.set_file_status(ORTHO_FILE_MATCHES);
    // The marker indexes counted the points of the component before; the one just loaded may have
    // fewer, so the next snap starts over.
    own_marker_index = target_marker_index = -1;
    return 0;
}

// Exchanges the implant's component for the neighbour in the same model and keeps the insertion
// point where it was on the image. An amount below 1 goes back, another goes forward, by one
// component either way.
void ortho_template_class::goto_next_component_for_implant(int32_t, orthopedic_vector_overlay_class& implant,
                                                           int32_t amount) {
    static const char name[] = "ortho_template_class::goto_next_component_for_implant";
    norva_log_debug() << name << ": start." << norva_log_eol;
    if (selected_implants.empty() || !implant_manager.m_hWnd) return;
    implants_changed = 1;
    const int32_t ref = implant.get_component_ref();
    const LONG model = implant_manager.GetComponentModel(ref);
    const LONG count = implant_manager.GetComponentCount(model);
    // A model the control cannot count leaves the implant as it is.
    if (count < 1) return;
    const LONG position = implant_manager.GetComponentPosition(ref);
    const int32_t next_ref = implant_manager.GetComponentAt(
        model, wrap_component_position(amount < 1 ? position - 1 : position + 1, count));
    // The old insertion point has to be read before load_template, which replaces the drawing it
    // comes from.
    std::vector<caption_point_f> old_points;
    if (implant.get_point_markers(ORTHO_MARKER_INSERTION, old_points) != 0)
        norva_log_debug() << name << " couldn't get insertion point list from active layers on implant, "
                          << "while loading component." << norva_log_eol;
    double x = 0, y = 0;
    implant.get_position(x, y);
    load_template(next_ref, implant);
    if (!old_points.empty()) {
        std::vector<caption_point_f> new_points;
        if (implant.get_point_markers(ORTHO_MARKER_INSERTION, new_points) != 0)
            norva_log_debug() << name
                              << " couldn't get insertion point list from active layers on implant, after loading "
                                 "component."
                              << norva_log_eol;
        if (!new_points.empty()) {
            // Shifts the implant by the way its insertion point moved. At x 100, with the old
            // point at 120 and the new one at 126, it goes to 94, so the new point lies at 120
            // again. If either component has no such point, the position stays.
            x -= new_points[0].x - old_points[0].x;
            y -= new_points[0].y - old_points[0].y;
        }
    }
    implant.set_position(x, y);
    norva_log_debug() << name << ": end." << norva_log_eol;
}

void ortho_template_class::goto_next_component_for_selected_implants(int32_t uid, int32_t amount) {
    static const char name[] = "ortho_template_class::goto_next_component_for_selected_implants";
    if (selected_implants.empty()) return;
    // Walks a copy, because calls into the control can raise its select event, whose handler adds
    // to and removes from selected_implants.
    for (const ortho_overlay_ref& implant : std::vector<ortho_overlay_ref>(selected_implants))
        goto_next_component_for_implant(uid, *implant, amount);
    refresh_control_with_info_from_selected_implants(uid);
    // The pivot goes to the insertion point of the first selected implant that has one, and the
    // loop ends there: one pivot serves the whole selection. Without such a point the pivot stays.
    for (const ortho_overlay_ref& implant : selected_implants) {
        std::vector<caption_point_f> points;
        if (implant->get_point_markers(ORTHO_MARKER_INSERTION, points) != 0) {
            norva_log_debug() << name << " couldn't get insertion point list from implant in selected list."
                              << norva_log_eol;
            continue;
        }
        if (points.empty()) continue;
        widget_image_ref cell;
        image_tree_ref image;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (!current(cell, image, canvas)) {
            norva_log_error() << name << "could not validate widget" << norva_log_eol;
            return;
        }
        int32_t cx = 0, cy = 0;
        get_widget_rotated_image_pixel(canvas.get(), static_cast<int32_t>(points[0].x),
                                       static_cast<int32_t>(points[0].y), cx, cy);
        pivot_x = cx;
        pivot_y = cy;
        if (manipulation_mode == ORTHO_ROTATE) {
            draw_square_at_point(canvas.get(), pivot_x, pivot_y, 1);
            force_widget_redraw(canvas.get());
        }
        return;
    }
}

// Turns the image, not the implant, so that the implant's axis comes to stand straight. The images
// shown together with this cell are gathered and turned with it, and the overlay is drawn again
// for the new view.
void ortho_template_class::peform_smooth_rotation(int32_t uid, double angle) {
    static const char name[] = "ortho_template_class::peform_smooth_rotation";
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_debug() << name << ": could not validate widget" << norva_log_eol;
        return;
    }
    image_controller_class* controller = the_image_controller();
    widget_list cells;
    series_image_list images;
    if (controller->gather_screen_images_given_image(image_screen, cell, cells, 0) != 0 ||
        controller->gather_screen_images_given_image(image_screen, cell, images, 0) != 0) {
        norva_log_debug() << name << ":failed to setup w/l default mode, screen image invalid?" << norva_log_eol;
        return;
    }
    for (const image_tree_ref& each : images)
        if (each && each->get_collimation_mode() == 1) each->set_collimation(0, 0, 0, 0, 0.0f, 0, 1);
    // The implant's angle in degrees, taken from a full turn to undo it: pi / 2 gives 270, pi
    // gives 180.
    const float degrees = static_cast<float>(360.0 - angle * (180.0 / k_pi_short));
    geometry_base_class* geometry = the_geometry_base();
    if (!geometry || geometry->perform_smooth_rotation(image_screen, cells, images, degrees) != 0) {
        norva_log_error() << name << " Unable to perform smooth rotation.  Degrees = " << degrees << norva_log_eol;
        return;
    }
    redraw_overlay(*image, canvas.get());
}

// --- the control ------------------------------------------------------------------------

BOOL ortho_template_class::acknowledge() {
    // The answer many control events end with; without a control there is no one to answer and it
    // is 0.
    return implant_manager.m_hWnd ? implant_manager.Notify46(0, 0) : 0;
}

// Writes the layer numbers one after the other without a separator, 1 and 3 as "13". It appends,
// so callers start with an empty text.
void ortho_template_class::get_empty_layers_text(orthopedic_vector_overlay_class& implant, norva_string_class& text) {
    std::vector<int32_t> empty;
    implant.get_empty_layers(empty);
    for (int32_t layer : empty) text += norva_string_class(std::to_string(layer).c_str());
}

// A refresh can bring the control's events back in before it returns. While the flag is set, the
// select handler ignores them and a nested refresh is dropped.
void ortho_template_class::notify_control_guarded() {
    if (control_update_busy == 1 || !implant_manager.m_hWnd) return;
    control_update_busy = 1;
    implant_manager.Refresh();
    control_update_busy = 0;
}

int ortho_template_class::populate_control_with_implant_data_and_set_active_implant(int32_t uid) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_debug() << "ortho_template_class::populate_control_with_implant_data_and_set_active_implant"
                          << "could not validate widget" << norva_log_eol;
        return -1;
    }
    if (!implant_manager.m_hWnd) return 0;
    // The rows are filled in the order of the image's list, since a row number from the control is
    // later used as an index into that list. Adding to one without the other would make the select
    // event pick the wrong implant.
    implant_manager.ClearImplants();
    std::vector<ortho_overlay_ref>& implants = image->get_implant_overlays();
    if (!implants.empty()) {
        redraw_overlay(*image, canvas.get());
        for (const ortho_overlay_ref& implant : implants) {
            norva_string_class layers, empty;
            implant->get_layers_string(layers);
            get_empty_layers_text(*implant, empty);
            implant_manager.AddImplantData(implant->get_component_ref(), implant->get_reflection(), layers.c_str(),
                                           empty.c_str(), implant->style);
        }
    }
    // Also called for an image without implants, so that the rows of the last cell disappear from
    // view.
    notify_control_guarded();
    return 0;
}

void ortho_template_class::refresh_control_row_for_implant(orthopedic_vector_overlay_class& implant, int32_t row) {
    // A depth and not a flag, so nested refreshes don't open the guard too early. While it is
    // above 0, select events are taken as echoes of this filling.
    ++control_refresh_depth;
    norva_string_class layers, empty;
    implant.get_layers_string(layers);
    get_empty_layers_text(implant, empty);
    if (implant_manager.m_hWnd)
        implant_manager.AddComponentData(row, implant.get_component_ref(), implant.get_reflection() != 0,
                                         layers.c_str(), empty.c_str(), implant.style);
    --control_refresh_depth;
}

void ortho_template_class::refresh_control_with_info_from_selected_implants(int32_t uid) {
    if (selected_implants.empty()) return;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0) {
        norva_log_debug() << "ortho_template_class::refresh_control_with_info_from_selected_implants"
                          << "could not validate widget" << norva_log_eol;
        return;
    }
    const std::vector<ortho_overlay_ref>& implants = image->get_implant_overlays();
    // The row is the place of the same object in the image's list. A selected implant that is not
    // on this image finds no row and is passed over.
    for (const ortho_overlay_ref& s : selected_implants)
        for (size_t i = 0; i < implants.size(); ++i)
            if (implants[i].get() == s.get()) refresh_control_row_for_implant(*s, static_cast<int32_t>(i));
    set_selected_implants_into_control(uid);
}

void ortho_template_class::set_selected_implants_into_control(int32_t uid) {
    if (selected_implants.empty()) return;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (validate_widget_id_and_get_current_image(uid, cell, image, canvas) != 0 || !implant_manager.m_hWnd) return;
    // The control's old selection goes first; then the row of each selected implant is marked, so
    // several can be active together.
    implant_manager.ClearSelection();
    const std::vector<ortho_overlay_ref>& implants = image->get_implant_overlays();
    for (const ortho_overlay_ref& s : selected_implants)
        for (size_t i = 0; i < implants.size(); ++i)
            if (implants[i].get() == s.get()) {
                norva_log_debug() << "ortho_template_class::set_selected_implants_into_control"
                                  << "setting active implant in control on control's request" << norva_log_eol;
                implant_manager.SetActiveImplant(static_cast<LONG>(i));
                break;
            }
    notify_control_guarded();
}

BOOL ortho_template_class::OnRequestDataImplantManager1(LONG request) {
    static const char name[] = "ortho_template_class::OnRequestDataImplantManager1";
    // Request 0 fills everything and selects the last implant, 1 refreshes the rows of the
    // selection, 2 hands over the mode and 3 the selection. An idle tool does none of this but
    // still acknowledges.
    if (mode_active == 1) switch (low16(request)) {
            case 0:
                norva_log_debug() << name << "populating control with implant data on control's request"
                                  << norva_log_eol;
                populate_control_with_implant_data_and_set_active_implant(current_widget);
                set_active_implant_to_last_in_list(current_widget);
                set_selected_implants_into_control(current_widget);
                break;
            case 3: set_selected_implants_into_control(current_widget); break;
            case 1:
                norva_log_debug() << name << "refreshing control with implant data on control's request"
                                  << norva_log_eol;
                refresh_control_with_info_from_selected_implants(current_widget);
                break;
            case 2:
                if (!selected_implants.empty()) {
                    norva_log_debug() << name << "setting rotate/translate mode into control on control's request"
                                      << norva_log_eol;
                    implant_manager.SetRotateTranslateMode(manipulation_mode);
                }
                break;
            default: break;
        }
    return acknowledge();
}

BOOL ortho_template_class::OnSelectImplantImplantManager1(LONG row, LONG selected) {
    // The echo of the mode's own filling.
    if (control_refresh_depth >= 1 || control_update_busy == 1) return 0;
    // The low 16 bits count as a signed number: 65535 becomes -1, which means no row and changes
    // nothing but the cursor.
    const int32_t n = low16(row);
    if (n >= 0) {
        // A change of selection makes the marker pair of the last snap meaningless, so the walk
        // starts over.
        own_marker_index = target_marker_index = -1;
        widget_image_ref cell;
        image_tree_ref image;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (current(cell, image, canvas)) {
            std::vector<ortho_overlay_ref>& implants = image->get_implant_overlays();
            // The control's row number is checked against the image's list before it is used as an
            // index.
            if (static_cast<size_t>(n) < implants.size()) {
                const ortho_overlay_ref implant = implants[static_cast<size_t>(n)];
                if (selected == 1) {
                    // A row reported as selected twice must not enter the list twice, or each move
                    // would shift that implant by double the distance.
                    if (!is_selected(implant.get())) {
                        selected_implants.push_back(implant);
                        redraw_overlay(*image, canvas.get());
                    }
                } else if (is_selected(implant.get())) {
                    selected_implants.erase(std::remove(selected_implants.begin(), selected_implants.end(), implant),
                                            selected_implants.end());
                    redraw_overlay(*image, canvas.get());
                }
            }
        }
    }
    update_image_cursor();
    return 0;
}

BOOL ortho_template_class::OnAddImplantImplantManager1(LONG component, const char* layers, LONG style) {
    static const char name[] = "ortho_template_class::OnAddImplantImplantManager1";
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!current(cell, image, canvas)) {
        norva_log_error() << name << ": could not validate widget" << norva_log_eol;
        return 0;
    }
    Send_implants_need_to_be_saved_message(image_screen);
    mark_changed(*image);
    ortho_overlay_ref implant(new orthopedic_vector_overlay_class);
    norva_log_debug() << name << ": new implant created" << norva_log_eol;
    double pw = 0, ph = 0;
    if (get_calibration(current_widget, pw, ph) != 0) {
        norva_log_debug() << name << ": could not get image calibration" << norva_log_eol;
        return 0;
    }
    // The template is drawn to the image's scale, so the millimetres a pixel go in before it is
    // loaded.
    if (implant->set_pixel_spacing(pw, ph) != 0) {
        norva_log_error() << name << ": could not set image calibration into ortho overlay class" << norva_log_eol;
        return 0;
    }
    // 1 is the starting value of the reflection, the same one that the reset event gives back; a
    // flip without an axis switches it between 1 and 0.
    implant->set_reflection(1);
    load_template(component, *implant);
    int32_t w = 0, h = 0;
    canvas_width_height(canvas.get(), w, h);
    // New implants are placed at the middle of what is visible, not of the image: on a 900 x 700
    // canvas at (450, 350), converted to image pixels.
    set_implant_position_from_canvas_point(w / 2, h / 2, *implant, canvas.get());
    array_storage_class<int32_t> availability;
    // Left at zeros when the availability can't be read; without a layer text no layer is then
    // switched on.
    int32_t available[HPGL_PEN_COUNT] = {};
    if (implant->get_layer_availability(availability) == 0)
        for (int32_t i = 0; i < HPGL_PEN_COUNT; ++i) available[i] = availability[i];
    for (int32_t layer : ortho_new_implant_layers(layers, available)) implant->set_layer(layer, 1);
    implant->set_style(style);
    notify_control_guarded();
    // The new implant alone is selected, so the next drag moves it and leaves the others. At the
    // back of the image's list it is also the one set_active_implant_to_last_in_list finds.
    selected_implants.clear();
    selected_implants.push_back(implant);
    image->get_implant_overlays().push_back(implant);
    norva_log_debug() << name << ": implant added to list on image tree object" << norva_log_eol;
    redraw_overlay(*image, canvas.get());
    norva_log_debug() << name << ": screen redrawn." << norva_log_eol;
    return 0;
}

BOOL ortho_template_class::OnSetManipulationModeImplantManager1(LONG mode) {
    if (selected_implants.empty()) return 0;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (current(cell, image, canvas)) {
        manipulation_mode = low16(mode);
        // The square is removed first and drawn again in rotate mode alone, so it also goes when
        // the control switches to moving.
        draw_square_at_point(canvas.get(), 0, 0, 0);
        if (manipulation_mode == ORTHO_ROTATE) draw_square_at_point(canvas.get(), pivot_x, pivot_y, 1);
    }
    // canvas is still null when the lookup failed before reaching it, so it is tested before the
    // redraw.
    if (canvas) force_widget_redraw(canvas.get());
    update_image_cursor();
    return 0;
}

BOOL ortho_template_class::OnMoveLabelModeImplantManager1(LONG on) {
    // Sets a flag and moves nothing; image_mouse_move shifts the labels while it is on.
    label_drag = on != 0 ? 1 : 0;
    return 0;
}

BOOL ortho_template_class::OnSetLayerImplantManager1(LONG layer, LONG on) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (selected_implants.empty() || !current(cell, image, canvas)) return 0;
    mark_changed(*image);
    Send_implants_need_to_be_saved_message(image_screen);
    const int32_t l = low16(layer);
    // A layer number outside 0 to 10 changes no implant, though the image has already been marked
    // as changed and is redrawn.
    if (l >= 0 && l <= 10)
        for (const ortho_overlay_ref& implant : selected_implants) implant->set_layer(l, on == 1 ? 1 : 0);
    redraw_overlay(*image, canvas.get());
    return 0;
}

BOOL ortho_template_class::OnAlignImageToImplantImplantManager1() {
    // The image can follow one angle, so with several implants selected, or none, nothing is
    // turned.
    if (selected_implants.size() == 1) peform_smooth_rotation(current_widget, selected_implants.front()->get_rotation());
    return 0;
}

BOOL ortho_template_class::OnResetImplantToOriginalCoordinatesImplantManager1() {
    if (selected_implants.empty()) return 0;
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!current(cell, image, canvas)) {
        norva_log_debug() << "ortho_template_class::OnResetImplantToOriginalCoordinatesImplantManager1"
                          << ": could not validate widget" << norva_log_eol;
        return 0;
    }
    mark_changed(*image);
    Send_implants_need_to_be_saved_message(image_screen);
    int32_t w = 0, h = 0;
    canvas_width_height(canvas.get(), w, h);
    // The implant returns to the middle of the visible canvas, unturned and with the starting
    // reflection of a new one. Several selected implants come to lie on the same spot.
    for (const ortho_overlay_ref& implant : selected_implants) {
        set_implant_position_from_canvas_point(w / 2, h / 2, *implant, canvas.get());
        implant->set_rotation(0.0);
        implant->set_reflection(1);
    }
    redraw_overlay(*image, canvas.get());
    return acknowledge();
}

BOOL ortho_template_class::OnDeleteImplantImplantManager1() {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!selected_implants.empty() && current(cell, image, canvas)) {
        mark_changed(*image);
        Send_implants_need_to_be_saved_message(image_screen);
        std::vector<ortho_overlay_ref>& implants = image->get_implant_overlays();
        // The predicate asks the selection, so the selection may be cleared after this erase and
        // not before it. Then the last remaining implant becomes the selected one.
        implants.erase(std::remove_if(implants.begin(), implants.end(),
                                      [this](const ortho_overlay_ref& i) { return is_selected(i.get()); }),
                       implants.end());
        selected_implants.clear();
        set_active_implant_to_last_in_list(current_widget);
        redraw_overlay(*image, canvas.get());
    }
    update_image_cursor();
    return 0;
}

BOOL ortho_template_class::OnRotateImplantImplantManager1(float value) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    // A non-finite angle from the control would poison every later turn.
    if (!selected_implants.empty() && std::isfinite(value) && current(cell, image, canvas)) {
        Send_implants_need_to_be_saved_message(image_screen);
        mark_changed(*image);
        // The value counts quarter degrees: 4 turns by one degree, 360 by a right angle, and a
        // negative value turns the other way.
        const double angle = k_pi_short * 0.5 * (1.0 / 90.0) * 0.25 * value;
        double px = 0, py = 0;
        to_image(canvas.get(), pivot_x, pivot_y, px, py);
        for (const ortho_overlay_ref& implant : selected_implants) implant->rotate_about_point(px, py, angle);
        redraw_overlay(*image, canvas.get());
    }
    return acknowledge();
}

BOOL ortho_template_class::OnMoveImplantImplantManager1(LONG dx, LONG dy) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!selected_implants.empty() && current(cell, image, canvas)) {
        mark_changed(*image);
        // The distance is in canvas pixels, as for a drag, so one click moves an implant less of
        // the image when it is zoomed in.
        translate_selected_implants(dx, dy, canvas.get());
        redraw_overlay(*image, canvas.get());
    }
    return acknowledge();
}

BOOL ortho_template_class::OnFlipImplantImplantManager1() {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (selected_implants.empty() || !current(cell, image, canvas)) return 0;
    mark_changed(*image);
    Send_implants_need_to_be_saved_message(image_screen);
    image_line_class axis;
    bool found = false;
    // The first selected implant that has an insertion axis gives the line for the whole
    // selection. Mirroring them about one common line keeps parts that belong together in their
    // places to each other.
    for (const ortho_overlay_ref& implant : selected_implants)
        if (implant->get_insertion_axis_line(axis) == 0) {
            found = true;
            break;
        }
    for (const ortho_overlay_ref& implant : selected_implants) {
        if (found) {
            implant->set_insertion_line_reflection(axis);
            continue;
        }
        // Without an axis the reflection is switched and half a turn added: reflection 1 at angle
        // 0 becomes 0 at pi, and a second flip gives 1 at 0 again.
        implant->set_reflection(implant->get_reflection() == 0 ? 1 : 0);
        implant->set_rotation(implant->get_rotation() + k_pi_short);
        validate_rotation_angle(*implant);
    }
    redraw_overlay(*image, canvas.get());
    return 0;
}

BOOL ortho_template_class::OnGotoNextComponentInModelImplantManager1(LONG amount) {
    static const char name[] = "ortho_template_class::OnGotoNextComponentInModelImplantManager1";
    if (current_widget != -1) {
        // The amount is signed in its low 16 bits, so 65535 means -1, one component back.
        goto_next_component_for_selected_implants(current_widget, low16(amount));
        widget_image_ref cell;
        image_tree_ref image;
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (!current(cell, image, canvas)) {
            norva_log_error() << name << ": could not validate widget" << norva_log_eol;
            return 0;
        }
        // Marked after the exchange, and only if something is selected, since without a selection
        // the call above did nothing.
        if (!selected_implants.empty()) mark_changed(*image);
        redraw_overlay(*image, canvas.get());
    }
    return acknowledge();
}

BOOL ortho_template_class::OnSetStyleImplantManager1(LONG style) {
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (selected_implants.empty() || !current(cell, image, canvas)) return 0;
    mark_changed(*image);
    Send_implants_need_to_be_saved_message(image_screen);
    for (const ortho_overlay_ref& implant : selected_implants) implant->set_style(style);
    redraw_overlay(*image, canvas.get());
    return 0;
}

BOOL ortho_template_class::OnCloseImplantManager1(LONG, LONG, LONG) {
    // Closing the control's panel counts as a right click in the cell last used: the selection is
    // dropped and the base class does the rest.
    image_right_up(0, 0, last_event_widget);
    return 0;
}

BOOL ortho_template_class::OnInterfaceSaverEvent2ImplantManager1(LONG direction, LONG, LONG) {
    static const char name[] = "ortho_template_class::OnInterfaceSaverEvent2ImplantManager1";
    static const char k_no_markers[] =
        " couldn't get insertion point list from active layers on implant, while snapping to head marker.";
    widget_image_ref cell;
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!current(cell, image, canvas)) {
        norva_log_debug() << name << ": could not validate widget" << norva_log_eol;
        return 0;
    }
    // Snapping moves one implant onto another's head marker, so exactly one must be selected; the
    // markers of the other implants on the image are the targets.
    if (selected_implants.size() == 1) {
        orthopedic_vector_overlay_class& s = *selected_implants.front();
        std::vector<caption_point_f> own, targets;
        if (s.get_point_markers(ORTHO_MARKER_HEAD, own) != 0) {
            norva_log_debug() << name << k_no_markers << norva_log_eol;
            return 0;
        }
        if (!own.empty())
            for (const ortho_overlay_ref& other : image->get_implant_overlays()) {
                if (other.get() == &s) continue;
                std::vector<caption_point_f> markers;
                if (other->get_point_markers(ORTHO_MARKER_HEAD, markers) != 0) {
                    norva_log_debug() << name << k_no_markers << norva_log_eol;
                    return 0;
                }
                targets.insert(targets.end(), markers.begin(), markers.end());
            }
        // Targets are gathered only if the implant has markers of its own, so both counts are at
        // least 1 here, as ortho_step_snap_indexes needs.
        if (!targets.empty()) {
            ortho_step_snap_indexes(direction, static_cast<int32_t>(own.size()), static_cast<int32_t>(targets.size()),
                                    own_marker_index, target_marker_index);
            const caption_point_f o = own[static_cast<size_t>(own_marker_index)];
            const caption_point_f t = targets[static_cast<size_t>(target_marker_index)];
            int32_t cx = 0, cy = 0;
            get_widget_rotated_image_pixel(canvas.get(), static_cast<int32_t>(t.x), static_cast<int32_t>(t.y), cx, cy);
            // The pivot goes onto the point where the two markers meet, so a later turn keeps them
            // together.
            pivot_x = cx;
            pivot_y = cy;
            if (manipulation_mode == ORTHO_ROTATE) draw_square_at_point(canvas.get(), pivot_x, pivot_y, 1);
            double x = 0, y = 0;
            s.get_position(x, y);
            // The marker's offset from the implant's position is kept: with the position at 100,
            // its marker at 130 and the target at 200, the new position is 200 - 30 = 170, which
            // brings the marker to 200.
            s.set_position(t.x - (o.x - x), t.y - (o.y - y));
            // A snap moves the implant: the save must see it.
            mark_changed(*image);
        }
    }
    redraw_overlay(*image, canvas.get());
    return acknowledge();
}

// --- making -----------------------------------------------------------------------------

namespace {
class station_ortho_template final : public ortho_template_class {
protected:
    // The object is made with new and frees itself when its window has gone, so it must not be
    // made on the stack.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_ortho_template_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_ortho_template_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_ortho_template;
    dialog->set_dialog_name(k_dialog_name);
    if (dialog->create_and_register_dialog_on_demand(ORTHO_TEMPLATE_DIALOG, parent, 1) != 0) {
        norva_log_error() << name << ": could not prepare the template tool" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // From here on the tool is reached through the keys entered in the map. This function keeps no
    // pointer to it, since the object frees itself with its window.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
