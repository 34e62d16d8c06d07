/*
 * Shows what the program holds about a clicked image in a window with two read-only panes: the
 * DICOM header above, object dumps and file paths below. OnInitDialog makes the panes, and
 * start_mode sizes the window and empties them; a left click then marks the cell, keeps it in
 * selected_, has build_report_text gather the text and shows the window. The text comes from
 * hijack_print, which turns what the objects print to the log into strings. A short timer places
 * the panes after a size change, and a right click hides the window.
 */
#include "tools/dialogs/service_dialog_nt.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/display_station.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/shared_info.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;

void hijack_print(const std::function<void()>& print, int32_t level, std::string& target) {
    // The calling thread's lines alone, in memory: other threads' lines stay
    // in the log file, and no patient data is left in a file.
    target.clear();
    norva_log_thread_capture capture(level, target);
    // A capture inside another one does not run print at all, and target stays empty as cleared
    // above. Otherwise the capture lasts until this function returns, so target is complete only
    // then.
    if (!capture.active()) {
        norva_log_error() << "service_dialog_class_nt - hijack_print: a capture is running already" << norva_log_eol;
        return;
    }
    print();
}

service_dialog_class_nt::~service_dialog_class_nt() {
    // WM_SETFONT does not hand the font over to the panes, so it is deleted here. With an object
    // owned by its window this comes after the panes are destroyed.
    if (font_) DeleteObject(font_);
}

BOOL service_dialog_class_nt::OnInitDialog() {
    controller_mode_dialog_class::OnInitDialog();
    // The negative height asks for characters 13 units high, not a 13 unit line cell. A
    // fixed-pitch face keeps the columns of the dumps in line.
    font_ = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
    RECT r{};
    GetWindowRect(&r);
    // Both panes start at the full window size, one over the other, until layout places them. They
    // are made without WS_VISIBLE, so start_mode has to show them; the id passed as the menu
    // handle is what GetDlgItem finds them by.
    for (int id : {IDC_HEADER, IDC_SERVICE}) {
        HWND pane = CreateWindowEx(0, "EDIT", "",
                                   WS_CHILD | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                       ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                   0, 0, r.right - r.left, r.bottom - r.top, m_hWnd, static_cast<HMENU>(id),
                                   HINSTANCE(), nullptr);
        if (pane && font_) port::win::SendMessage(pane, WM_SETFONT, static_cast<WPARAM>(font_.id()), TRUE);
    }
    return TRUE;
}

int service_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "service_dialog_class_nt::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    // Mode 1 only sets the controller's current and base operating modes and leaves the window and
    // its timer alone.
    if (mode == 1) {
        if (image_controller_class* c = the_image_controller()) {
            c->set_operating_mode(1);
            c->set_base_operating_mode(1);
        }
        return 0;
    }
    screen_rectangle first{};
    get_display_station().get_screen(0, first);
    // Reaches from the origin to the first screen's far corner: a screen at left 100 and 1280 wide
    // gives a width of 1380. The flags keep the stacking order and the focus as they are.
    SetWindowPos(nullptr, 0, 0, first.left + first.width, first.top + first.height, SWP_NOZORDER | SWP_NOACTIVATE);
    for (int id : {IDC_HEADER, IDC_SERVICE}) {
        SetDlgItemText(id, "");
        if (HWND pane = port::win::GetDlgItem(m_hWnd, id)) port::win::ShowWindow(pane, SW_SHOW);
    }
    SetTimer(LAYOUT_TIMER, 100, nullptr);
    return 0;
}

int service_dialog_class_nt::reset_mode() {
    drop_and_hide();
    return 0;
}

void service_dialog_class_nt::drop_and_hide() {
    // The mark is taken off while the reference is still held; once it is released, nothing here
    // could find the cell to unmark.
    if (selected_) {
        selected_->select_box(0, 1);
        selected_.release();
    }
    if (m_hWnd && IsWindowVisible()) {
        ShowWindow(SW_HIDE);
        norva_log_debug() << "service_dialog_class_nt::drop_and_hide: hidden" << norva_log_eol;
    }
}

int service_dialog_class_nt::image_right_up(int32_t x, int32_t y, int32_t cell) {
    // A right click on an image hides the window but leaves the cell marked and selected_ held,
    // unlike one on the window itself, which goes through drop_and_hide.
    if (m_hWnd) ShowWindow(SW_HIDE);
    return controller_mode_dialog_class::image_right_up(x, y, cell);
}

int service_dialog_class_nt::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "service_dialog_class_nt::image_left_up";
    image_controller_class* c = the_image_controller();
    if (!c || c->get_current_operating_mode() != SERVICE_MODE) return -1;
    // The earlier mark goes before the new cell is looked up, so a failed lookup leaves no cell
    // selected.
    if (selected_) {
        selected_->select_box(0, 1);
        selected_.release();
    }
    int32_t screen = 0;
    widget_image_ref cell;
    if (c->get_widget_image_by_uid(uid, &screen, nullptr, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (c->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    selected_ = cell;
    cell->select_box(1, 1);
    std::string header, service;
    // The result is not needed: build_report_text fails before it writes to either string, so on
    // failure both panes are emptied and keep no text of the previous image.
    build_report_text(cell, header, service);
    SetDlgItemText(IDC_HEADER, header.c_str());
    SetDlgItemText(IDC_SERVICE, service.c_str());
    // A click before the layout timer has run would show the panes one
    // over the other.
    layout();
    ShowWindow(SW_SHOW);
    RECT at{};
    GetWindowRect(&at);
    POINT client{0, 0};
    ClientToScreen(&client);
    norva_log_debug() << name << ": shown at " << at.left << ", " << at.top << " (" << at.right - at.left << " x "
                      << at.bottom - at.top << "), client at " << client.x << ", " << client.y << norva_log_eol;
    return 0;
}

int service_dialog_class_nt::build_report_text(const widget_image_ref& cell, std::string& header,
                                               std::string& service) {
    static const char name[] = "service_dialog_class_nt::build_report_text";
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    const norva_ref_ptr<shared_info_class>& shared = image->get_shared_info();
    if (!shared) {
        norva_log_error() << name << ": could not get shared info" << norva_log_eol;
        return -1;
    }
    dicom_base_data_class* data = shared->get_header();
    if (!data) {
        norva_log_error() << name << ": could not get the dicom header" << norva_log_eol;
        return -1;
    }
    // hijack_print clears its target first, so header is replaced, while service is added to. That
    // is also why dump can be used again for the series and the study below, both of which are
    // left out when the cell has none.
    hijack_print([data] { data->print(0, 0); }, NORVA_LOG_AUDIT, header);
    int32_t ae_ref = 0;
    get_display_station().site().get_ae_ref(ae_ref);
    std::string dump;
    hijack_print([&image] { image->dump(); }, NORVA_LOG_DEBUG, dump);
    service += dump;
    series_tree_ref series;
    if (cell->get_series_parent(series) == 0 && series) {
        hijack_print([&series] { series->dump(); }, NORVA_LOG_DEBUG, dump);
        service += dump;
    }
    widget_study_ref study_cell;
    study_tree_ref study;
    if (cell->get_widget_study_grandparent(study_cell) == 0 && study_cell &&
        study_cell->get_associated_study(study) == 0 && study) {
        hijack_print([&study] { study->dump(); }, NORVA_LOG_DEBUG, dump);
        service += dump;
    }
    // Lines end in CR LF because a multi-line edit control does not break at a lone LF.
    service += "---\r\n";
    service += "Object ref: " + std::to_string(image->get_image_object_ref()) + "\r\n";
    if (image->get_frame_number() >= 0)
        service += " - frame number: " + std::to_string(image->get_frame_number()) + "\r\n";
    norva_database_class* db = get_display_station().database();
    norva_string_class header_path, pixel_path;
    shared->get_header_path(db, ae_ref, header_path);
    shared->get_pixel_data_path(db, ae_ref, pixel_path);
    service += std::string(" - header path: ") + header_path.c_str() + "\r\n";
    // The pixel data path is added only when it differs from the header path, so an image with
    // both in one file shows a single path.
    if (std::string(pixel_path.c_str()) != header_path.c_str())
        service += std::string(" - pixel data path: ") + pixel_path.c_str() + "\r\n";
    return 0;
}

void service_dialog_class_nt::layout() {
    RECT r{};
    GetWindowRect(&r);
    // The outer size, frame included, is split two to one. For a height of 900 the header pane
    // runs from 5 to 595 and the service pane from 605 to 865; for a width of 1280 both are 1260
    // wide.
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (HWND header = port::win::GetDlgItem(m_hWnd, IDC_HEADER))
        port::win::MoveWindow(header, 5, 5, w - 20, h * 2 / 3 - 10, TRUE);
    if (HWND service = port::win::GetDlgItem(m_hWnd, IDC_SERVICE))
        port::win::MoveWindow(service, 5, h * 2 / 3 + 5, w - 20, h / 3 - 40, TRUE);
}

LRESULT service_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_TIMER:
        if (w == LAYOUT_TIMER) {
            layout();
            KillTimer(LAYOUT_TIMER);
            return 0;
        }
        break;
    case WM_SIZE:
        // Restarting the timer turns a run of size messages into one layout, 100 ms after the
        // last. A hidden, minimized or very small window is skipped, as the margins would leave
        // the panes little or no room.
        if (IsWindowVisible() && w != SIZE_MINIMIZED && LOWORD(l) > 150 && HIWORD(l) > 150) {
            KillTimer(LAYOUT_TIMER);
            SetTimer(LAYOUT_TIMER, 100, nullptr);
        }
        break;
    case WM_RBUTTONUP:
        drop_and_hide();
        return 0;
    default:
        break;
    }
    return controller_mode_dialog_class::WindowProc(message, w, l);
}

void service_dialog_class_nt::PostNcDestroy() {
    controller_mode_dialog_class::PostNcDestroy();
    // Deletion comes last, and only for an object that make_service_dialog has given to its
    // window; otherwise the creator still owns it.
    if (owned_by_window_) delete this;
}

int make_service_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_service_dialog";
    static const char dialog_name[] = "service_dialog_class_nt";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new service_dialog_class_nt;
    dialog->set_dialog_name(dialog_name);
    if (dialog->create_and_register_dialog_on_demand(service_dialog_class_nt::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the display service tool" << norva_log_eol;
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    // Set only after creation has succeeded. In the failure path above, DestroyWindow therefore
    // does not delete the object, and the explicit delete is the only one.
    dialog->set_owned_by_window();
    // Registered while its mode is current: the mode's start registers it.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
