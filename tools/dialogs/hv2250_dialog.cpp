/*
 * Docks the m_qc control over the top quarter of a screen and turns clicks on image cells into
 * marks, which are kept in each image's value table, drawn on its canvas and reported to the
 * control. start_mode saves the screen formats, study mode, toggle state and image area in members
 * before it changes them, and stop_mode puts them back from there. In between, the control's
 * events mark or clear a whole study or finish it, and a study change loads the new study into the
 * control. These paths share study, study_ref, working_screen, mark_value and anchor.
 */
#include "tools/dialogs/hv2250_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/widgets/widget_screen.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {
enum { VIRTUAL_SCREEN_FUNCTION = 2097 };

std::string text_of(uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << "hv2250_dialog_class: unable to load Language resource string" << norva_log_eol;
        return fallback;
    }
    return text.text();
}

void back_to_base() {
    // The mode is left through the controller; the window is not closed here.
    if (image_controller_class* c = the_image_controller()) c->restore_base_operating_mode();
}
}  // namespace

// Events are matched by the control's dialog id, so the id here has to be the one DoDataExchange
// binds m_qc to.
BEGIN_EVENTSINK_MAP(hv2250_dialog_class, embedded_dialog_class_nt)
    ON_EVENT(hv2250_dialog_class, QC_CONTROL_ID, C_QCControl::event_1, OnEvent1Qccontrol, C_QCControl::event_1_params)
    ON_EVENT(hv2250_dialog_class, QC_CONTROL_ID, C_QCControl::AllDone, OnAllDoneQccontrol,
             C_QCControl::AllDone_params)
    ON_EVENT(hv2250_dialog_class, QC_CONTROL_ID, C_QCControl::event_3, OnClearAllQccontrol,
             C_QCControl::event_3_params)
    ON_EVENT(hv2250_dialog_class, QC_CONTROL_ID, C_QCControl::event_4, OnMarkAllQccontrol,
             C_QCControl::event_4_params)
END_EVENTSINK_MAP()

hv2250_dialog_class::hv2250_dialog_class() {
    embed_location = EMBED_TOP;
    shift_held = [] { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; };
    // The lambda keeps this and reads working_screen when the box is shown, so the box appears on
    // the screen of the latest start. The object must stay at its address for as long as show_box
    // can be called.
    show_box = [this](const char* text, const char* title) {
        messagebox_class box(this);
        box.show(working_screen, MESSAGE_ICON_INFORMATION, text_of(402, "*OK").c_str(), nullptr, text, title);
    };
    add_message_handler(study_change_end_message, [this](shell_word*, int) -> LRESULT {
        reset_qc_with_new_study();
        return 1;
    });
    for (uint32_t ignored : {patient_change_end_message, study_mode_change_end_message, cleanup_for_exit_message})
        add_message_handler(ignored, [](shell_word*, int) -> LRESULT { return 1; });
}

hv2250_dialog_class::~hv2250_dialog_class() {
    // Done here while m_qc and this class's overrides still exist; by the time a base destructor
    // runs they are gone.
    if (m_hWnd) DestroyWindow();
}

void hv2250_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    embedded_dialog_class_nt::DoDataExchange(dx);
    DDX_Control(dx, QC_CONTROL_ID, m_qc);
}

BOOL hv2250_dialog_class::OnInitDialog() {
    static const char name[] = "hv2250_dialog_class::OnInitDialog";
    // Has to come first: as in MFC, the base call runs DoDataExchange, which attaches m_qc to its
    // window, and the setters below need it attached.
    embedded_dialog_class_nt::OnInitDialog();
    norva_string_class user;
    if (image_controller_class* c = the_image_controller()) c->get_user_id(user);
    const station_environment_class env(screen_number, user.text());
    m_qc.SetDbConnection(env.db_connection);
    m_qc.SetLogFile(env.log_file.text());
    m_qc.SetOption02(7);
    m_qc.SetMonitorSize(env.monitor_size.text());
    m_qc.SetFontName(env.font_name.text());
    m_qc.SetFontSize(env.font_size);
    m_qc.SetMonitorsAcross(env.monitors_across);
    m_qc.SetMonitorsDown(env.monitors_down);
    m_qc.SetMonitorNumber(env.starting_monitor);
    m_qc.SetAeRef(env.ae_ref);
    m_qc.SetAeTitle(env.ae_title.text());
    // Connected after all the settings have been handed over. A failure is just logged and the
    // window stays; the user hears of trouble when load_study fails.
    if (const LONG rc = m_qc.ConnectHis())
        norva_log_error() << name << ": could not connect to HIS.  Error code = " << rc << norva_log_eol;
    return TRUE;
}

// The base class's cancel is not called, so Escape leaves the mode and does not end the dialog by
// itself.
void hv2250_dialog_class::OnCancel() { back_to_base(); }

// An operation code less QC_MARK_BASE is the slot in the image's table. A slot that cannot be
// read, or that holds anything but 1, counts as unmarked.
int32_t hv2250_dialog_class::mark_of(image_tree_class& image, int32_t code) {
    int32_t value = 0;
    return image.get_table_value(code - QC_MARK_BASE, value) == 0 && value == 1 ? 1 : 0;
}

// Undoes the shrinking done in start_mode, which changes y and height alone. area_taken makes a
// second call do nothing, so the failure paths and stop_mode can both call it.
void hv2250_dialog_class::give_back_area() {
    screen_area_record& areas = get_screen_area_record();
    if (area_taken && working_screen >= 0 && working_screen < std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) {
        areas.current[working_screen].y = static_cast<uint32_t>(saved_area_y);
        areas.current[working_screen].height = static_cast<uint32_t>(saved_area_height);
    }
    area_taken = false;
}

// The control has to know the study before LoadStudy is called. On failure the user has been told,
// the control hidden and the base mode asked for by the time -1 is returned, so the caller has
// nothing left to report.
int hv2250_dialog_class::load_study(const char* name) {
    m_qc.SetStudyRef(study_ref);
    if (m_hWnd) ShowWindow(SW_SHOW);
    if (m_qc.m_hWnd) m_qc.ShowWindow(SW_SHOW);
    if (m_qc.LoadStudy() == 0) return 0;
    norva_log_error() << name << ": could not connect to HIS." << norva_log_eol;
    show_box(text_of(6248, "Could not connect to HIS. Check configuration and try again.").c_str(), "");
    if (m_qc.m_hWnd) m_qc.ShowWindow(SW_HIDE);
    back_to_base();
    return -1;
}

int hv2250_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "hv2250_dialog_class::start_mode";
    if (create_now() != 0) {
        norva_log_error() << name << ": Could not execute base implementations " << norva_log_eol;
        return 0;
    }
    image_controller_class* c = the_image_controller();
    // Kept for the whole run: the docking, the area and the toggle are undone on this screen even
    // if screen_number changes meanwhile.
    working_screen = screen_number;
    study_tree_ref selected;
    if (!c || c->get_selected_study_tree_for_screen(working_screen, selected) != 0 || !selected) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    // Ends with 0 before tracking is suspended or any layout state saved, so there is nothing to
    // undo.
    if (selected->get_study_date_time_verified() < 0 && mode == QC_SEGMENT_MODE) return 0;
    // The counterparts of these two messages are sent by stop_mode and by the failed layout change
    // below.
    send_message_words(image_tracking_suspend_message, {0});
    send_message_words(auto_format_change_start_message, {});
    // Every screen's format and the study mode: the mode's study mode
    // spans the screens, and the stop gives them all back.
    saved_format.fill(0);
    // Screens not read here keep the 0 of the fill, and stop_mode gives back only formats above 0.
    for (int32_t screen = 0; screen < std::min<int32_t>(get_display_station().screen_count(), QC_SCREENS); ++screen)
        c->get_current_screen_format(screen, saved_format[screen]);
    saved_study_mode = c->get_study_mode();
    saved_toggle = 0;
    c->get_state(VIRTUAL_SCREEN_FUNCTION, working_screen, &saved_toggle);
    int32_t format = QC_SEGMENT_FORMAT;
    if (mode == QC_SPLIT_MODE) {
        m_qc.SetSplitMode(1);
        SetWindowText("Split Study");
        format = QC_SPLIT_FORMAT;
    } else {
        // Any mode other than split runs as segment; an unexpected one is logged and goes on.
        if (mode != QC_SEGMENT_MODE)
            norva_log_error() << name << ": operation mode " << mode
                              << " unexpected. Defaulting to segment study mode" << norva_log_eol;
        m_qc.SetSplitMode(0);
        SetWindowText("Segment Study");
    }
    fit_to_image_area_width();
    const monitor_geometry_record monitors = get_display_station().monitor_geometry();
    // Clamped, so a negative screen uses the first rectangle and one too high the last.
    const screen_rectangle monitor = monitors.screen[std::max(0, std::min(working_screen, STATION_MAX_SCREENS - 1))];
    const int32_t dock_height = monitor.height / 4;
    move_window_in_screen_coordinates(monitor.left, monitor.top, monitor.width, dock_height, TRUE);
    if (m_qc.m_hWnd) m_qc.MoveWindow(0, 0, monitor.width, dock_height, TRUE);
    // The cells laid out below the control, without the resize message: the
    // format change below lays them out.
    screen_area_record& areas = get_screen_area_record();
    if (working_screen >= 0 && working_screen < std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) {
        screen_area& a = areas.current[working_screen];
        saved_area_y = static_cast<int32_t>(a.y);
        saved_area_height = static_cast<int32_t>(a.height);
        // The area's bottom edge stays put. With y 100, height 1100 and a dock of 300, top becomes
        // 300 and the height 1200 - 300 = 900. An area that already starts below the dock is
        // unchanged, and one wholly covered gets height 0. The sums are done signed, since an
        // unsigned difference would wrap before max could catch it.
        const int32_t top = std::max<int32_t>(saved_area_y, dock_height);
        a.height = static_cast<uint32_t>(std::max(0, saved_area_y + saved_area_height - top));
        a.y = static_cast<uint32_t>(top);
        area_taken = true;
    }
    norva_log_info() << name << ": docked " << monitor.width << " x " << dock_height << " on screen "
                     << working_screen << norva_log_eol;
    const char* failed = nullptr;
    // Each step runs only if the one before succeeded, and the first failure names the message.
    // The old cells have to go before the format change, which makes the new ones.
    if (c->set_study_mode(2) != 0)
        failed = ": could not change study mode";
    else if (renew_cells(c) != 0)
        failed = ": could not destroy tree";
    else if (c->change_view_format(format, working_screen, 1, 0) != 0)
        failed = ": could not change view format";
    if (failed) {
        // Nothing runs: the screen and the pop-ups are given back.
        norva_log_error() << name << failed << norva_log_eol;
        give_back_area();
        ShowWindow(SW_HIDE);
        send_message_words(image_tracking_resume_message, {0});
        send_message_words(auto_format_change_end_message, {});
        return -1;
    }
    if (embedded_dialog_class_nt::start_mode(mode) != 0) {
        give_back_area();
        return -1;
    }
    // Fetched again now that the study mode and the cells have been renewed. This reference, not
    // the one checked at the top, is what the mark-all, clear-all and finish events work on.
    if (c->get_selected_study_tree_for_screen(working_screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    study_ref = static_cast<int32_t>(study->get_study_ref());
    if (load_study(name) != 0) return -1;
    // The state is stored before the message goes out, so a receiver that asks the controller
    // finds the new value.
    if (c->set_toggle_state(VIRTUAL_SCREEN_FUNCTION, working_screen, 1) != 0) {
        norva_log_error() << name << ": could not set virtual screen toggle state" << norva_log_eol;
        return -1;
    }
    send_message_words(virtual_screen_toggle_message, {working_screen, 1});
    // Escape reaches the window's Cancel.
    SetActiveWindow();
    SetFocus();
    return 0;
}

int hv2250_dialog_class::stop_mode() {
    static const char name[] = "hv2250_dialog_class::stop_mode";
    // The receivers are left before the window goes: its destruction leaves
    // them too, and a second leave is an error.
    const int left = embedded_dialog_class_nt::stop_mode();
    if (m_hWnd) DestroyWindow();
    // Has to precede the format changes below, which lay the cells out in whatever area is
    // recorded at that moment.
    give_back_area();
    image_controller_class* c = the_image_controller();
    patient_tree_ref patient;
    if (!c || c->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
    } else {
        series_image_list images;
        for (int32_t s = 0; s < patient->get_number_of_children(); ++s)
            if (auto* each = dynamic_cast<study_tree_class*>(patient->child_at(s))) {
                // Emptied for each study, so images of an earlier one are not reset again if
                // gathering appends.
                images.clear();
                each->gather_all_images(images);
                for (const image_tree_ref& image : images)
                    if (image) image->set_table_size(0);
            }
    }
    // The series tray the start showed goes as it came.
    if (c && saved_study_mode >= 0 && saved_toggle != 1) {
        // A saved study mode of 0 or more shows that start_mode got as far as saving. A toggle
        // that was already 1 before the start stays as it is.
        c->set_toggle_state(VIRTUAL_SCREEN_FUNCTION, working_screen, saved_toggle);
        send_message_words(virtual_screen_toggle_message, {working_screen, saved_toggle});
    }
    if (c && saved_study_mode >= 0 && c->get_study_mode() != saved_study_mode &&
        c->set_study_mode(saved_study_mode) != 0)
        norva_log_error() << name << ": could not change study mode" << norva_log_eol;
    // Every screen's format back and laid out again in the given-back area,
    // one screen after the other: each keeps its tree until its own change
    // replaces it, so what hears of a change finds every screen's cells.
    for (int32_t screen = 0; c && screen < std::min<int32_t>(get_display_station().screen_count(), QC_SCREENS);
         ++screen)
        if (saved_format[screen] > 0 && c->change_view_format(saved_format[screen], screen, 1, 0) != 0) {
            norva_log_error() << name << ": could not change view format" << norva_log_eol;
            return -1;
        }
    if (screen_format_engine_controller_class* e = the_screen_format_engine()) e->display_all_studies();
    // Marks the saved values as used: another stop without a start in between skips the toggle and
    // the study mode.
    saved_study_mode = -1;
    redisplay_screen();
    send_message_words(image_tracking_resume_message, {0});
    send_message_words(auto_format_change_end_message, {});
    // The anchor is a position in a series clicked during this run. Without the reset, the first
    // Shift click of the next run would mark a range from it.
    anchor = -1;
    return left;
}

// Replaces the whole cell hierarchy by an empty one. A failed destroy_tree is remembered and
// returned as -1, but the new top node is set and the screens are cleared all the same, so no
// screen is left pointing into the old tree.
int hv2250_dialog_class::renew_cells(image_controller_class* c) {
    static const char name[] = "hv2250_dialog_class::renew_cells";
    const widget_topnode_ref& top = c->get_widget_hierarchy();
    const int rc = top ? top->destroy_tree() : 0;
    if (rc != 0) norva_log_error() << name << ": could not destroy tree" << norva_log_eol;
    // The cells are made again under a new top node by the format change;
    // no screen keeps a tree of the old one, which the engine would try to
    // take off the new.
    c->set_widget_hierarchy(widget_topnode_ref(new widget_topnode_class(get_display_station().screen_count())));
    for (int32_t screen = 0; screen < get_display_station().screen_count(); ++screen)
        c->set_screen_tree(screen, widget_base_ref());
    return rc == 0 ? 0 : -1;
}

// Brings the canvas's marks in line with the image's table: all are cleared, then each slot
// holding 1 is set under its own index. A cell without an image ends up unmarked, which is no
// error. Nothing is painted here; the caller invalidates or redraws the canvas.
int hv2250_dialog_class::update_widget_before_display(widget_image_ref cell, image_tree_ref image) {
    static const char name[] = "hv2250_dialog_class::update_widget_before_display";
    NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
    if (!canvas) {
        norva_log_error() << name << ": could not get image canvas" << norva_log_eol;
        return -1;
    }
    canvas->canvas_clear_qc_marks();
    if (!image) return 0;
    for (int32_t i = 0; i < image->get_table_size(); ++i) {
        int32_t value = 0;
        if (image->get_table_value(i, value) == 0 && value == 1) canvas->canvas_set_qc_mark(i);
    }
    return 0;
}

// Refreshes the marks on every screen, not just the working one. A screen or cell that fails is
// logged and passed over, and the result is 0 regardless.
int hv2250_dialog_class::redisplay_screen() {
    static const char name[] = "hv2250_dialog_class::redisplay_screen";
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    for (int32_t screen = 0; screen < get_display_station().screen_count(); ++screen) {
        widget_list cells;
        if (c->gather_all_widget_images(screen, cells, 0) != 0) {
            norva_log_error() << name << ":couldn't gather all widget images" << norva_log_eol;
            continue;
        }
        for (const widget_base_ref& base : cells) {
            // The cast gives null for a widget that is not an image cell, and that case then
            // shares the missing-canvas path.
            widget_image_ref cell = dynamic_cast<widget_image_class*>(base.get());
            NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
            if (!canvas) {
                norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
                continue;
            }
            canvas->canvas_reset_marks();
            image_tree_ref image;
            if (cell->get_associated_image(image) != 0)
                norva_log_info() << name << ": could not get associated dicom image" << norva_log_eol;
            update_widget_before_display(cell, image);
            // Painted at the next paint, once for every cell changed.
            canvas->canvas_invalidate();
        }
    }
    return 0;
}

// Records mark_value in the image's table and reports it to the control. The value comes from the
// member, not from an argument, so callers have to set mark_value first.
void hv2250_dialog_class::apply_mark(const image_tree_ref& image, int32_t code) {
    if (!image) return;
    // stop_mode sets the tables to size 0, so an image's first mark in a run comes through here.
    // The slots are zeroed before use, because setting one mark must not leave the others
    // undefined.
    if (image->get_table_size() != QC_MARK_SLOTS) {
        image->set_table_size(QC_MARK_SLOTS);
        for (int32_t i = 0; i < QC_MARK_SLOTS; ++i) image->set_table_value(i, 0);
    }
    // A code outside the slots still reaches the control.
    image->set_table_value(code - QC_MARK_BASE, mark_value);
    // Local copies, because the control takes both values by address.
    LONG operation = code, object_ref = static_cast<LONG>(image->get_image_object_ref());
    if (mark_value == 1) {
        std::string localizers;
        series_image_list scouts;
        if (image_controller_class* c = the_image_controller())
            c->find_matching_scouts_for_images({image}, scouts, 1);
        // Marking also names the matching scouts as a comma-separated list of object refs: 12 and
        // 15 become "12,15", and no match gives an empty string. The scouts' own tables are not
        // touched, and unmarking sends no list.
        for (const image_tree_ref& scout : scouts) {
            if (!localizers.empty()) localizers += ",";
            localizers += std::to_string(scout->get_image_object_ref());
        }
        m_qc.MarkImage(&operation, &object_ref, localizers.c_str());
    } else {
        m_qc.UnmarkImage(&operation, &object_ref);
    }
}

// Resolves the clicked uid to cell, image and study before anything is changed; a failed lookup is
// logged and ends with 1. A click whose marks were applied ends with 0.
int hv2250_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "hv2250_dialog_class::image_left_up";
    image_controller_class* c = the_image_controller();
    int32_t screen = -1;
    widget_image_ref cell;
    if (!c || c->get_widget_image_by_uid(uid, &screen, nullptr, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (c->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get image associated with widget" << norva_log_eol;
        return 1;
    }
    widget_study_ref study_cell;
    if (cell->get_widget_study_grandparent(study_cell) != 0 || !study_cell) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return 1;
    }
    study_tree_ref clicked_study;
    if (study_cell->get_associated_study(clicked_study) != 0 || !clicked_study) {
        norva_log_error() << name << ": could not get associated study tree" << norva_log_eol;
        return 1;
    }
    // The control is pointed at the clicked study before it is asked for its operation. The member
    // study does not follow, so the mark-all and clear-all events keep working on the study last
    // loaded.
    m_qc.SetStudyRef(static_cast<LONG>(clicked_study->get_study_ref()));
    const int32_t code = m_qc.GetOperation();
    // With -1 there is no operation to apply, and the click changes no mark.
    if (code == -1) return 1;
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get widget series parent" << norva_log_eol;
        return 1;
    }
    // The clicked image's place in its series.
    int32_t position = -1;
    // Stays -1 if the image is not found among the children. A Shift click then acts as a plain
    // one, and the anchor becomes -1 as well.
    for (int32_t i = 0; i < series->get_number_of_children(); ++i)
        if (series->child_at(i) == image.get()) position = i;
    int32_t scope = 0;
    if (c->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope. " << norva_log_eol;
        return 1;
    }
    if (scope == 1) {
        // The clicked image decides for the whole group: if it is marked, all gathered images are
        // unmarked, otherwise all are marked, whatever state each had.
        mark_value = mark_of(*image, code) == 1 ? 0 : 1;
        series_image_list images;
        if (c->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
            norva_log_error() << name << ": Could not gather the images in the series" << norva_log_eol;
            return -1;
        }
        for (const image_tree_ref& each : images) apply_mark(each, code);
        redisplay_screen();
        return 0;
    }
    bool ranged = false;
    if (!shift_held()) {
        // A plain click toggles the image, and the value chosen stays in mark_value for a Shift
        // click that follows.
        mark_value = mark_of(*image, code) == 1 ? 0 : 1;
    } else if (anchor >= 0 && position >= 0) {
        // The range repeats the last mark_value instead of toggling. Anchor 2 and a click at 5
        // apply 3, 4 and 5; anchor 5 and a click at 2 apply 3, 4 and 5 too, and the call after the
        // branches adds 2. The low end can be skipped because it is either the anchor, handled by
        // its own click, or the clicked image, handled below.
        const int32_t low = std::min(position, anchor), high = std::max(position, anchor);
        for (int32_t i = low + 1; i <= high; ++i)
            if (i < series->get_number_of_children())
                apply_mark(image_tree_ref(static_cast<image_tree_class*>(series->child_at(i))), code);
        ranged = true;
    } else {
        // Shift without an anchor: the plain click's choice.
        mark_value = mark_of(*image, code) == 1 ? 0 : 1;
    }
    apply_mark(image, code);
    // Moves on with every click that gets here, so the next Shift range starts from this image,
    // also after a range.
    anchor = position;
    // A range touches several cells, so all of them are refreshed. A single click refreshes its
    // own cell and repaints it at once.
    if (ranged) {
        redisplay_screen();
        return 0;
    }
    NTnorvaImageCanvas* canvas = cell->canvas_of();
    if (!canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return 0;
    }
    canvas->canvas_reset_marks();
    update_widget_before_display(cell, image);
    canvas->canvas_redraw_now();
    return 0;
}

void hv2250_dialog_class::OnEvent1Qccontrol() { back_to_base(); }

void hv2250_dialog_class::OnClearAllQccontrol(LONG* code) {
    if (!code || *code == -1 || !study) return;
    // Tells apply_mark to unmark. The value also remains for the next Shift range, which would
    // then clear the images it covers.
    mark_value = 0;
    series_image_list images;
    study->gather_all_images(images);
    for (const image_tree_ref& image : images) apply_mark(image, *code);
    if (screen_format_engine_controller_class* e = the_screen_format_engine()) e->display_all_studies();
}

// The same path as clearing, with 1: every image of the study is recorded and reported to the
// control one by one, and the displayed studies are then shown again. A null code, -1 or no study
// does nothing.
void hv2250_dialog_class::OnMarkAllQccontrol(LONG* code) {
    if (!code || *code == -1 || !study) return;
    mark_value = 1;
    series_image_list images;
    study->gather_all_images(images);
    for (const image_tree_ref& image : images) apply_mark(image, *code);
    if (screen_format_engine_controller_class* e = the_screen_format_engine()) e->display_all_studies();
}

// Takes the finished study away and goes on to the next. If the patient has more studies, this one
// is removed and the layout renewed; if it was the last study of the last patient, the user is
// told and the dialogs are hidden; otherwise the patient leaves the worklist and the mode starts
// again on the one now current. The first and third cases meet at the end, where the patient's
// first study is loaded.
void hv2250_dialog_class::OnAllDoneQccontrol() {
    static const char name[] = "hv2250_dialog_class::OnAllDoneQccontrol";
    image_controller_class* c = the_image_controller();
    patient_tree_ref patient;
    const char* failed = nullptr;
    if (!c || c->get_current_patient(patient) != 0 || !patient) {
        failed = ": could not get current patient";
    } else if (patient->get_number_of_children() > 1) {
        // The number is read before the removal, as the signal sent afterwards still has to name
        // the study.
        const long done = study ? study->get_study_ref() : -1;
        if (!study || patient->remove_study(study) != 0) {
            failed = ": could not remove deleting study";
        } else {
            if (screen_format_engine_controller_class* e = the_screen_format_engine()) e->remove_study(patient, study);
            c->send_study_removal_signal(done);
            send_message_words(studies_changed_message, {});
            if (c->set_study_mode(2) != 0)
                failed = ": could not change study mode";
            else if (c->change_view_format(QC_SPLIT_FORMAT, working_screen, 1, 0) != 0)
                failed = ": could not change view format";
        }
    } else if (c->get_number_of_patients() <= 1) {
        show_box(text_of(4458, "*There are no more studies left to display").c_str(),
                 text_of(4459, "*No more studies").c_str());
        send_message_words(hide_dialogs_message, {});
        return;
    } else {
        if (c->delete_patient_from_worklist(patient) != 0) norva_log_error() << name
                                                                              << ": could not delete patient from worklist"
                                                                              << norva_log_eol;
        // Asked of the control, so that the restart keeps the kind of mode that was running.
        const int32_t restart = m_qc.GetSplitMode() == 1 ? QC_SPLIT_MODE : QC_SEGMENT_MODE;
        start_mode(restart);
        // The old reference is to the deleted patient, so the current one is fetched again before
        // its first study is taken.
        if (c->get_current_patient(patient) != 0 || !patient) failed = ": could not get current patient";
    }
    if (!failed) {
        study_tree_ref first;
        if (patient->get_first_study(first) != 0 || !first) {
            failed = ": could not get first study";
        } else {
            study = first;
            study_ref = static_cast<int32_t>(first->get_study_ref());
            // The result can be dropped: load_study reports a failure and leaves the mode itself.
            load_study(name);
            return;
        }
    }
    norva_log_error() << name << failed << norva_log_eol;
    back_to_base();
}

// Follows a study change by loading the study selected on the screen under the pointer, which need
// not be working_screen; if the pointer's screen cannot be found, screen 0 is used. Without a
// selected study, the one loaded before stays in place.
int hv2250_dialog_class::reset_qc_with_new_study() {
    static const char name[] = "hv2250_dialog_class::reset_qc_with_new_study";
    image_controller_class* c = the_image_controller();
    if (!c) return -1;
    POINT at{};
    int32_t screen = 0;
    if (get_cursor_pos_in_main_window(&at) != 0 || c->get_screen_number_from_point(at.x, at.y, screen) != 0) {
        norva_log_error() << name << ": could not determine screen number from coord.  Defaulting to zero"
                          << norva_log_eol;
        screen = 0;
    }
    study_tree_ref selected;
    if (c->get_selected_study_tree_for_screen(screen, selected) != 0 || !selected) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    study = selected;
    study_ref = static_cast<int32_t>(selected->get_study_ref());
    load_study(name);
    return 0;
}

int make_hv2250_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_hv2250_dialog";
    static const char dialog_name[] = "hv2250_dialog_class";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // Program-long: its window comes and goes with the mode.
    static std::vector<hv2250_dialog_class*>* made = new std::vector<hv2250_dialog_class*>;
    // Held through a vector that is itself allocated and not freed, so no static destructor takes
    // the dialog down at program exit.
    auto* dialog = new hv2250_dialog_class;
    made->emplace_back(dialog);
    dialog->set_dialog_name(dialog_name);
    if (dialog->create_and_register_dialog_on_demand(QC_DIALOG_TEMPLATE, parent, 0) != 0) {
        norva_log_error() << name << ": error creating ds split dialog" << norva_log_eol;
        // Taken out of the list before the delete, so that no dangling pointer stays behind.
        made->pop_back();
        delete dialog;
        return -1;
    }
    // Entered only after registration has succeeded; on the failure path above, the map would
    // otherwise keep a deleted dialog.
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
