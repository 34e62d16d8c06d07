// The scout window's button row and the routing of the mouse on its scout:
// the buttons switch the scout's tools and mirror the scout controller's
// settings; the canvas's messages become the router's image messages so
// the active mode sees a click on the scout like one on any image.
#include <algorithm>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/controller/interface_controller.h"
#include "display/layout/layout_shell.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/markup/spine_annotation.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/scout/scout_window_nt.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"

namespace {

// One button of the row. OnInitDialog and lay_out_buttons both walk k_row in order, so the order
// of the table is the order on screen. A new entry also touches the fixed numbers in those two
// methods: the slot offset c for the last two buttons and the division by 7.
struct row_button {
    int32_t id;
    int32_t states;
    int32_t face_0, face_1;
    uint32_t label;
    const char* fallback;
    bool vantrel;  // in the row of that edition too
};
// In row order; the first four sit side by side, the rest after a gap.
const row_button k_row[] = {
    {SCOUT_DOCK_BUTTON, 2, 207, 206, 2398, "*Dock scout window", true},
    {SCOUT_WINDOW_LEVEL_BUTTON, 2, 205, 0, 1590, "*Window level", true},
    {SCOUT_MULTILINE_BUTTON, 2, 203, 0, 1540, "*Multiline scout", true},
    {SCOUT_CROP_BUTTON, 2, 209, 208, 116, "*Crop", true},
    {SCOUT_SUMMARY_BUTTON, 1, 210, 0, 1108, "*Summary series", false},
    {SCOUT_NAVIGATION_BUTTON, 2, 212, 211, 2403, "*Scout Navigation", true},
    {SCOUT_SPINE_BUTTON, 2, 188, 0, 2624, "*Spine Annotation", false},
};

// A non-zero result from load_string means the string was not found, and the built-in text is used
// instead, so a button is never left without a label for that reason.
norva_string_class row_label(uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) text = fallback;
    return text;
}

// Gives -1 when there is no image controller, so callers can compare modes without a null test of
// their own.
int32_t current_mode() {
    image_controller_class* c = the_image_controller();
    return c ? c->get_current_operating_mode() : -1;
}

// Sets a button that may be missing; false without it.
bool set_button(CMultibutton* b, int32_t state) {
    if (!b) return false;
    b->set_current_state(state);
    return true;
}

// The state the button holds once asked for that one: a state it does not
// have leaves it, and the setting it mirrors follows the button.
int32_t hold(CMultibutton* b, int32_t state) {
    if (!b) return state;
    b->set_current_state(state);
    return b->get_current_state();
}

}  // namespace

// Finds the button through its window handle instead of a kept pointer, so it also works before
// the window exists and for buttons the edition leaves out: both give null. FromHandlePermanent
// returns only objects attached for good, never a temporary wrapper, and the dynamic_cast turns a
// control of another class into null. Callers must test the result.
CMultibutton* scout_zoom_dialog_class_nt::button(int32_t id) {
    if (!GetSafeHwnd()) return nullptr;
    const port::win::HWND h = port::win::GetDlgItem(GetSafeHwnd(), id);
    return h ? dynamic_cast<CMultibutton*>(port::afx::CWnd::FromHandlePermanent(h)) : nullptr;
}

// States start at 0, so -1 can only mean that the button is missing. Handlers test for a value
// below 0 before they use the state, for example before they compute 1 - state.
int32_t scout_zoom_dialog_class_nt::button_state(int32_t id) {
    CMultibutton* b = button(id);
    return b ? b->get_current_state() : -1;
}

port::win::BOOL scout_zoom_dialog_class_nt::OnInitDialog() {
    static const char name[] = "scout_zoom_dialog_class_nt::OnInitDialog";
    scout_zoom_dialog_class::OnInitDialog();
    docking.window = GetSafeHwnd();
    norva_string_class title;
    if (get_string_table().load_string(1542, title) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "*Display Scout";
    }
    SetWindowText(title.c_str());
    // The row starts right of the scout number, which sits beside the
    // scroll control.
    port::win::RECT anchor{};
    // Stays 10 when the scout number control is missing. With the number ending at client x 60 the
    // row starts at 70.
    int32_t x0 = 10;
    if (port::afx::CWnd* number = GetDlgItem(SCOUT_NUMBER_STATIC)) {
        number->GetWindowRect(&anchor);
        ScreenToClient(&anchor);
        x0 = anchor.right + 10;
    }
    // With a button size of 32 and x0 at 70, the full row puts crop at 166, summary at 198,
    // navigation at 70 + 5 * 32 + 2 = 232 and spine at 264. The vantrel row has no summary button,
    // so c is 3 and navigation lies one place further left, at 200.
    const int32_t b = get_display_station().config().button_size();
    const bool vantrel = display_vantrel_edition();
    const int32_t c = vantrel ? 3 : 4;
    int32_t slot = 0;
    for (const row_button& r : k_row) {
        if (vantrel && !r.vantrel) continue;
        int32_t x = x0 + slot * b;
        if (r.id == SCOUT_NAVIGATION_BUTTON) x = x0 + (c + 1) * b + 2;
        if (r.id == SCOUT_SPINE_BUTTON) x = x0 + (c + 2) * b + 2;
        // Counted before the creation is tried, so a button that fails leaves its place empty and
        // the ones after it do not shift.
        ++slot;
        // Success is tested twice: by the return code and by looking the new button up, because
        // every later use goes through button(). A failure costs only that one button; the dialog
        // still opens and the handlers cope with the gap.
        if (create_multibutton_from_dll_default_size(r.id, x, 0, r.states, r.face_0, r.face_1, 0, 0, this,
                                                     row_label(r.label, r.fallback).c_str()) != 0 ||
            !button(r.id)) {
            norva_log_error() << name << ": Unable to create multibutton, continuing..." << norva_log_eol;
            continue;
        }
        // The dock button's created width becomes the full size of the row. lay_out_buttons uses
        // it as the upper limit and to tell whether the row has been shrunk.
        if (r.id == SCOUT_DOCK_BUTTON) initial_button_size = button(r.id)->get_width();
    }
    // The labelling dialog belongs to this window and exists only outside the vantrel edition.
    // Screen and scale are set before create_dialog. If creation fails the pointer is emptied, so
    // a non-null spine_dialog elsewhere means a dialog that was created.
    if (!vantrel) {
        spine_dialog.reset(new spine_annotate_scout_dialog_class_nt(this));
        spine_dialog->set_screen(screen);
        spine_dialog->set_dialog_scale(scale_x(), scale_y());
        if (spine_dialog->create_dialog() != 0) spine_dialog.reset();
    }
    return port::win::TRUE;
}

// Shrinks the row when the window gets narrow and lets it grow back up to its first size. Returns
// the number of buttons moved, 0 when nothing was done. Unlike the first placing, the buttons here
// follow each other without the 2 pixel gap.
int scout_zoom_dialog_class_nt::lay_out_buttons(int cx) {
    // The number beside the scroll control anchors the row in both editions.
    port::afx::CWnd* anchor = GetDlgItem(SCOUT_NUMBER_STATIC);
    if (!anchor) return 0;
    port::win::RECT r{};
    anchor->GetWindowRect(&r);
    ScreenToClient(&r);
    int32_t x = r.right + 10;
    // Seven is the length of the full row, and 10 pixels stay free at the right. With x at 70, a
    // width of 500 gives (500 - 70 - 10) / 7 = 60, a width of 300 gives 31 and a width of 200
    // gives 17.
    int32_t side = (cx - x - 10) / 7;
    CMultibutton* dock = button(SCOUT_DOCK_BUTTON);
    // There is room for full size and the dock button already has it, so nothing needs to move.
    // Its width is tested as well because a row shrunk earlier must pass on to be enlarged again.
    if (side >= initial_button_size && dock && dock->get_width() >= initial_button_size) return 0;
    side = std::min(side, initial_button_size);
    // Below 20 pixels the buttons keep the size and place they have: a width of 200 in the example
    // above changes nothing.
    if (side < 20) return 0;
    int moved = 0;
    for (const row_button& row : k_row) {
        CMultibutton* b = button(row.id);
        if (!b) break;
        b->resize_state_bitmaps(side, side);
        b->MoveWindow(x, 0, side, side, port::win::TRUE);
        x += side;
        ++moved;
    }
    return moved;
}

// Passes a click to its handler by button id. The handlers' results are dropped and 1 is returned
// for unknown ids too, so a failure shows only in the log.
int scout_zoom_dialog_class_nt::on_button(int32_t id, int32_t state) {
    switch (id) {
    case SCOUT_DOCK_BUTTON: OnClickDockScoutZoom(state); break;
    case SCOUT_WINDOW_LEVEL_BUTTON: OnClickWinlevScoutZoom(state); break;
    case SCOUT_MULTILINE_BUTTON: OnClickMultilineScoutZoom(state); break;
    case SCOUT_CROP_BUTTON: OnClickMagnifyScoutZoom(state); break;
    case SCOUT_SUMMARY_BUTTON: OnClickScoutZoomSummarySeries(state); break;
    case SCOUT_NAVIGATION_BUTTON: OnClickScoutNavigation(state); break;
    case SCOUT_SPINE_BUTTON: OnClickSpineAnnotation(state); break;
    default: break;
    }
    return 1;
}

int scout_zoom_dialog_class_nt::OnClickDockScoutZoom(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickDockScoutZoom";
    // In the frozen mode the window may not be docked or freed, so the handler changes nothing but
    // the button.
    if (current_mode() == SCOUT_FROZEN_MODE) {
        // The click already moved the button: it goes back.
        set_button(button(SCOUT_DOCK_BUTTON), docked);
        return 0;
    }
    // Navigation is cleaned up before the window moves, and only for a visible scout. A failure is
    // logged and the docking goes on.
    if (IsWindowVisible() && scout_controller && scout_controller->clean_up_navigation(screen) != 0)
        norva_log_error() << name << ": unable to clean_up_navigation" << norva_log_eol;
    // The choice is stored with the study shown, shifted by one: button state 0 is kept as 1, any
    // other state as 2. It is written before position_scout runs.
    if (shown_study) shown_study->scout_dock_state = state == 0 ? 1 : 2;
    clean_up_highlighting(1);
    position_scout();
    update_highlighting();
    // Where the window lies now, in screen coordinates, for whoever checks
    // the scout on the screen.
    port::win::RECT place{};
    if (GetSafeHwnd()) GetWindowRect(&place);
    norva_log_info() << name << ": " << (docked ? "docked" : "free") << " at " << place.left << ", " << place.top
                     << " (" << place.right - place.left << " x " << place.bottom - place.top << ")"
                     << norva_log_eol;
    return 0;
}

int scout_zoom_dialog_class_nt::OnClickWinlevScoutZoom(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickWinlevScoutZoom";
    image_controller_class* c = the_image_controller();
    // Set here as well as by the click, so that a direct call leaves the button and the mode in
    // step. It happens even when there is no controller and the method then returns -1.
    set_button(button(SCOUT_WINDOW_LEVEL_BUTTON), state);
    if (!c) return -1;
    // Switching on changes only the current mode, through set_current_mode, while switching off
    // below uses set_mode. Both steps are tried whatever the first one gives, and their failures
    // are only logged.
    if (state == 1) {
        if (c->set_current_mode(SCOUT_WINDOW_LEVEL_MODE) != 0)
            norva_log_error() << name << ": could not change controller modes." << norva_log_eol;
        if (scout_controller && scout_controller->perform_scout_window_level_select() == -1)
            norva_log_error() << name << ": could not perform window leveling on scout zoom" << norva_log_eol;
        return 0;
    }
    if (c->set_mode(SCOUT_OPERATING_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    // Going back to the scout mode would end a labelling that was running when window levelling
    // began. The spine button still shows it, so its mode is entered again. An edition without
    // that button has nothing to resume, which counts as success.
    const int32_t spine = button_state(SCOUT_SPINE_BUTTON);
    if (spine < 0) {
        norva_log_debug() << name << ": could not get the annotation_button when completing scout zoom."
                          << norva_log_eol;
        return 0;
    }
    if (spine == 1 && c->get_current_operating_mode() != SPINE_LABEL_MODE &&
        c->set_current_mode(SPINE_LABEL_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    return 0;
}

int scout_zoom_dialog_class_nt::OnClickMultilineScoutZoom(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickMultilineScoutZoom";
    if (current_mode() == SCOUT_FROZEN_MODE) {
        set_button(button(SCOUT_MULTILINE_BUTTON), scout_controller ? scout_controller->multiple_lines_setting : 0);
        return 0;
    }
    if (!scout_controller) return -1;
    // The setting takes what the button really holds after the request, not the state asked for,
    // so the two cannot drift apart. Without a button, hold returns the requested state.
    scout_controller->multiple_lines_setting = hold(button(SCOUT_MULTILINE_BUTTON), state);
    // Multiple lines and navigation exclude each other: choosing the lines button releases
    // navigation, whichever state the lines button went to. OnClickScoutNavigation does the
    // reverse. The setting is cleared before the clean-up call.
    if (button_state(SCOUT_NAVIGATION_BUTTON) == 1) {
        set_button(button(SCOUT_NAVIGATION_BUTTON), 0);
        scout_controller->navigation_setting = 0;
        if (scout_controller->clean_up_navigation(screen) != 0)
            norva_log_error() << name << ": could not clean up navigation" << norva_log_eol;
    }
    if (scout_controller->toggle_appropriate_lines(screen) == -1) {
        norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
        return -1;
    }
    if (scout_controller->perform_scout_navigation(screen) == -1) {
        norva_log_error() << name << ": could not perform scout select " << norva_log_eol;
        return -1;
    }
    // The controller decides which cell the scout now points at, so the highlight is read back
    // from it after the navigation step, not before. The redraw comes last, to show lines and
    // highlight together.
    widget_image_ref navigated;
    scout_controller->get_navigated_cell(navigated);
    set_highlighted_widget_image(navigated);
    redraw_scout_zoom_image();
    return 0;
}

int scout_zoom_dialog_class_nt::OnClickMagnifyScoutZoom(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickMagnifyScoutZoom";
    if (current_mode() == SCOUT_FROZEN_MODE) {
        set_button(button(SCOUT_CROP_BUTTON), scout_controller ? scout_controller->crop_setting : 0);
        return 0;
    }
    if (!scout_controller) return -1;
    // Both the setting and the local state follow the button, so the image below is set up for the
    // crop that the button shows.
    state = scout_controller->crop_setting = hold(button(SCOUT_CROP_BUTTON), state);
    if (scout_controller->setup_scout_zoom_image(screen, state, 1) == -1) {
        norva_log_error() << name << ": could not setup scout zoom image" << norva_log_eol;
        return -1;
    }
    // The scout image has just been set up again, so the selection is repeated for the highlighted
    // cell before the lines are toggled. Without a highlighted cell this step is skipped.
    if (highlighted_cell &&
        scout_controller->perform_scout_select(screen, highlighted_cell, get_scout_position(), 1) != 0) {
        norva_log_error() << name << ": could not perform scout select" << norva_log_eol;
        return -1;
    }
    if (scout_controller->toggle_appropriate_lines(screen) == -1) {
        norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
        return -1;
    }
    redraw_scout_zoom_image();
    return 0;
}

int scout_zoom_dialog_class_nt::OnClickScoutZoomSummarySeries(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickScoutZoomSummarySeries";
    set_button(button(SCOUT_SUMMARY_BUTTON), state);
    // The highlighted cell is passed on even when it is empty; only a missing controller is caught
    // here.
    if (!scout_controller || scout_controller->add_current_scout_image_to_summary_series(screen, highlighted_cell) != 0) {
        norva_log_error() << name << ": unable to add scout image to summary series" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Also called by a middle click while labelling, with the opposite of the button's state, so it
// must not rely on the button having moved already.
int scout_zoom_dialog_class_nt::OnClickScoutNavigation(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickScoutNavigation";
    image_controller_class* c = the_image_controller();
    if (!c || !scout_controller) return -1;
    const int32_t mode = c->get_current_operating_mode();
    // Navigation runs in the scout mode or in the labelling mode. From any other mode the scout
    // mode is entered first; labelling is left as it is, so that navigating does not end it.
    if (mode != SCOUT_OPERATING_MODE && mode != SPINE_LABEL_MODE && c->set_mode(SCOUT_OPERATING_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    clean_up_highlighting(0);
    set_button(button(SCOUT_MULTILINE_BUTTON), 0);
    scout_controller->multiple_lines_setting = 0;
    state = scout_controller->navigation_setting = hold(button(SCOUT_NAVIGATION_BUTTON), state);
    // The lines are toggled only when navigation goes off. When it goes on, setup_navigation
    // prepares the handles instead, and its failure does not stop the navigation that follows.
    if (state == 0 && scout_controller->toggle_appropriate_lines(screen) == -1) {
        norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
        return -1;
    }
    // The handles go out with the navigation.
    if (state == 1 && scout_controller->setup_navigation(screen, 1) != 0)
        norva_log_error() << name << ": could not setup navigation" << norva_log_eol;
    if (scout_controller->perform_scout_navigation(screen) == -1) {
        norva_log_error() << name << ": could not perform scout select " << norva_log_eol;
        return -1;
    }
    widget_image_ref navigated;
    scout_controller->get_navigated_cell(navigated);
    set_highlighted_widget_image(navigated);
    redraw_scout_zoom_image();
    norva_log_info() << name << ": navigation " << state << norva_log_eol;
    return 0;
}

// Labelling needs navigation, so this button drives the navigation button and setting as well:
// pressing it turns both on and multiple lines off, releasing it turns navigation off. The mode is
// entered first, on release too, so the mode change at the end always starts from an attempt to be
// in SPINE_LABEL_MODE.
int scout_zoom_dialog_class_nt::OnClickSpineAnnotation(int32_t state) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnClickSpineAnnotation";
    image_controller_class* c = the_image_controller();
    if (!c || !scout_controller) return -1;
    if (c->get_current_operating_mode() != SPINE_LABEL_MODE && c->set_current_mode(SPINE_LABEL_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    state = hold(button(SCOUT_NAVIGATION_BUTTON), state);
    if (state == 1) {
        set_button(button(SCOUT_MULTILINE_BUTTON), 0);
        scout_controller->multiple_lines_setting = 0;
    }
    scout_controller->navigation_setting = state;
    if (scout_controller->toggle_appropriate_lines(screen) == -1) {
        norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
        return -1;
    }
    clean_up_highlighting(0);
    if (!set_button(button(SCOUT_SPINE_BUTTON), state)) {
        norva_log_error() << name << ": could not get the spine annotation button on scout zoom" << norva_log_eol;
        return -1;
    }
    if (state == 1) {
        int32_t position = 0;
        // The position itself is not used. The call serves as a test that a study is selected on
        // this screen; without one the dialog stays hidden and the method fails.
        if (c->get_currently_selected_study_position(screen, position) != 0) {
            norva_log_error() << name << ": could not get selected study position" << norva_log_eol;
            return -1;
        }
        // Mode 140 was made current above: the mode map names no dialog for
        // the spine button, so the labelling dialog alone is shown.
        refill_spine_slices();
        // The dialog is kept and only shown or hidden, so it is given the current screen and
        // centred again each time it opens.
        if (spine_dialog) {
            spine_dialog->set_screen(screen);
            spine_dialog->centre_on_screen();
            spine_dialog->ShowWindow(port::win::SW_SHOW);
            spine_dialog->log_places();
        }
        return 0;
    }
    if (spine_dialog) {
        spine_dialog->reset_direction();
        if (spine_dialog->GetSafeHwnd()) spine_dialog->ShowWindow(port::win::SW_HIDE);
    }
    // Back to the scout mode the labelling ran over, where it is not the
    // base mode as well.
    const int rc = c->get_base_operating_mode() == SCOUT_OPERATING_MODE || !scout_shown
                       ? c->restore_previous_mode()
                       : c->set_current_mode(SCOUT_OPERATING_MODE);
    if (rc != 0) norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
    return 0;
}

// Replaces the labeller's whole slice list with the one taken from the scout controller. It runs
// when labelling starts and again after a new scout is set up, since the old list would belong to
// the previous scout.
void scout_zoom_dialog_class_nt::refill_spine_slices() {
    spine_annotate_scout_class* labeller = the_spine_annotate_scout().get();
    if (!labeller || !scout_controller) return;
    labeller->set_axial_slices(axial_slices_head_to_foot(*scout_controller));
    norva_log_info() << "scout_zoom_dialog_class_nt::refill_spine_slices: "
                     << labeller->get_axial_slices().size() << " axial slices" << norva_log_eol;
}

// Matters only while the spine button is down; otherwise a new scout needs nothing here.
int scout_zoom_dialog_class_nt::after_scout_setup() {
    if (button_state(SCOUT_SPINE_BUTTON) == 1) {
        // The new scout's handles first, then its slices.
        if (scout_controller && scout_controller->navigation_setting == 1) scout_controller->setup_navigation(screen, 1);
        refill_spine_slices();
    }
    return 0;
}

// An argument of 1 asks for that button to be released; any other value leaves it alone. A hidden
// or not yet created window is left untouched and counts as success.
int scout_zoom_dialog_class_nt::reset_buttons(int32_t multiline, int32_t navigation) {
    static const char name[] = "scout_zoom_dialog_class_nt::reset_buttons";
    if (!GetSafeHwnd() || !IsWindowVisible()) return 0;
    if (multiline == 1 && !set_button(button(SCOUT_MULTILINE_BUTTON), 0)) {
        norva_log_error() << name << ": could not get multiline_button on scout zoom" << norva_log_eol;
        return -1;
    }
    if (navigation == 1) {
        if (!set_button(button(SCOUT_NAVIGATION_BUTTON), 0)) {
            norva_log_error() << name << ": could not get nav_button on scout zoom" << norva_log_eol;
            return -1;
        }
        if (scout_controller && scout_controller->navigation_setting) {
            scout_controller->navigation_setting = 0;
            if (scout_controller->clean_up_navigation(screen) != 0) {
                norva_log_error() << name << ": could not clean up navigation" << norva_log_eol;
                return -1;
            }
        }
    }
    UpdateWindow();
    redraw_scout_zoom_image();
    return 0;
}

int scout_zoom_dialog_class_nt::mode_change(int32_t new_base, int32_t new_current, int32_t old_base,
                                            int32_t old_current) {
    static const char name[] = "scout_zoom_dialog_class_nt::mode_change";
    const bool from_tool = old_current == 1 || old_current == SCOUT_FROZEN_MODE ||
                           old_current == SCOUT_WINDOW_LEVEL_MODE || old_current == GLASS_WINDOW_LEVEL_MODE;
    if (from_tool && new_current == SCOUT_OPERATING_MODE && !set_button(button(SCOUT_WINDOW_LEVEL_BUTTON), 0)) {
        norva_log_debug() << name << ": could not get window level button on scout zoom" << norva_log_eol;
        return 1;
    }
    // Only the base mode is compared. A tool that changes just the current mode, such as window
    // levelling here, therefore leaves the scout open, while a new base mode closes it.
    if (old_base == SCOUT_OPERATING_MODE && new_base != SCOUT_OPERATING_MODE && scout_shown) show_scout(0, 1);
    // The window stays registered for as long as it lives, through its own
    // tools' modes too; only a window started as a mode stops with it.
    if (get_operating_mode() >= 0) scout_zoom_dialog_class::mode_change(new_base, new_current, old_base, old_current);
    return 1;
}

// Brings back the labelling mode when the spine button is still down but another mode has become
// current. With the button up, or the mode already current, it does nothing and returns 0.
int scout_zoom_dialog_class_nt::OnEnableNavigation() {
    static const char name[] = "scout_zoom_dialog_class_nt::OnEnableNavigation";
    if (!GetSafeHwnd() || !IsWindowVisible()) return 0;
    const int32_t spine = button_state(SCOUT_SPINE_BUTTON);
    if (spine < 0) {
        norva_log_debug() << name << ": could not get the annotation_button when completing scout zoom."
                          << norva_log_eol;
        return -1;
    }
    image_controller_class* c = the_image_controller();
    if (spine != 1 || !c || c->get_current_operating_mode() == SPINE_LABEL_MODE) return 0;
    if (c->set_current_mode(SPINE_LABEL_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    return 0;
}

int scout_zoom_dialog_class_nt::handle_left_down_image(int32_t, int32_t, int32_t) {
    static const char name[] = "scout_zoom_dialog_class_nt::handle_left_down_image";
    interface_controller_class* ic = the_interface_controller();
    int32_t x = 0, y = 0, uid = 0;
    if (!ic || ic->get_underneath_widget_coordinates(x, y, uid) != 0) {
        norva_log_error() << name << ": could not get_underneath_widget_coordinates" << norva_log_eol;
        return 1;
    }
    send_message_words(image_tracking_suspend_message, {0});
    return 1;
}

int scout_zoom_dialog_class_nt::handle_left_up_image(int32_t x, int32_t y, int32_t canvas_id) {
    static const char name[] = "scout_zoom_dialog_class_nt::handle_left_up_image";
    // Sent before anything can return early, so tracking resumes even when the handling below
    // fails.
    send_message_words(image_tracking_resume_message, {0});
    switch (current_mode()) {
    case SCOUT_OPERATING_MODE:
    case SPINE_LABEL_MODE: {
        const int32_t navigation = button_state(SCOUT_NAVIGATION_BUTTON);
        if (navigation < 0) {
            norva_log_error() << name << ": could not get navigation_button on scout zoom" << norva_log_eol;
            return 1;
        }
        // With navigation on, a click moves the scout to the point clicked. With it off, a click
        // in the scout mode starts window levelling instead, and in the labelling mode does
        // nothing more than forward the release.
        if (navigation == 1) {
            if (!scout_controller || scout_controller->perform_scout_navigation(screen, x, y) == -1) {
                norva_log_error() << name << ": could not perform scout select " << norva_log_eol;
                return 1;
            }
            widget_image_ref navigated;
            scout_controller->get_navigated_cell(navigated);
            set_highlighted_widget_image(navigated);
            const image_tree_ref& image = scout_controller->get_navigation_image();
            norva_log_info() << name << ": navigated to image " << (image ? image->get_image_sop_instance_uid() : "")
                             << norva_log_eol;
        } else if (current_mode() == SCOUT_OPERATING_MODE) {
            if (!set_button(button(SCOUT_WINDOW_LEVEL_BUTTON), 1)) {
                norva_log_error() << name << ": could not get window level button on scout zoom" << norva_log_eol;
                return 1;
            }
            if (!scout_controller || scout_controller->perform_scout_window_level_select() == -1) {
                norva_log_error() << name << ": could not perform window leveling on scout" << norva_log_eol;
                return 1;
            }
        }
        // The mode and cell are read after the navigation above, so the label goes to the image
        // just reached. Only that one cell is redisplayed, and only if spine_apply_label returned
        // 0.
        if (current_mode() == SPINE_LABEL_MODE && navigation == 1 && spine_dialog) {
            widget_image_ref navigated;
            scout_controller->get_navigated_cell(navigated);
            if (navigated && spine_dialog->spine_apply_label(navigated) == 0) {
                image_controller_class* c = the_image_controller();
                widget_list cells;
                cells.push_back(widget_base_ref(navigated.get()));
                if (!c || c->redisplay_screen_image_list(screen, cells) != 0)
                    norva_log_error() << name << ": could not redisplay the labelled cell" << norva_log_eol;
            }
        }
        break;
    }
    case SCOUT_WINDOW_LEVEL_MODE:
        if (!set_button(button(SCOUT_WINDOW_LEVEL_BUTTON), 0)) {
            norva_log_error() << name << ": could not get window level button on scout zoom" << norva_log_eol;
            return 1;
        }
        break;
    default: break;
    }
    // The early returns above skip this, so the active mode sees the release only when the scout's
    // own handling went through.
    send_message_words(image_left_up_message, {x, y, canvas_id});
    return 1;
}

int scout_zoom_dialog_class_nt::handle_right_up_image(int32_t x, int32_t y, int32_t canvas_id) {
    // A right click closes the scout except in the frozen and the two window level modes. The
    // release is forwarded in either case, after the window has been dealt with.
    const int32_t mode = current_mode();
    if (mode != SCOUT_FROZEN_MODE && mode != GLASS_WINDOW_LEVEL_MODE && mode != SCOUT_WINDOW_LEVEL_MODE)
        show_scout(0, 1);
    send_message_words(image_right_up_message, {x, y, canvas_id});
    return 1;
}

int scout_zoom_dialog_class_nt::handle_middle_up_image(int32_t, int32_t, int32_t) {
    static const char name[] = "scout_zoom_dialog_class_nt::handle_middle_up_image";
    const int32_t mode = current_mode();
    // In these modes the scout acts as if it were transparent: the click is sent with the
    // coordinates and id of the widget beneath, not those of the scout's canvas.
    if (mode == SCOUT_FROZEN_MODE || mode == GLASS_WINDOW_LEVEL_MODE || mode == SCOUT_WINDOW_LEVEL_MODE) {
        interface_controller_class* ic = the_interface_controller();
        int32_t x = 0, y = 0, uid = 0;
        if (!ic || ic->get_underneath_widget_coordinates(x, y, uid) != 0) {
            norva_log_error() << name << ": could not get_underneath_widget_coordinates" << norva_log_eol;
            return 1;
        }
        send_message_words(image_middle_up_message, {x, y, uid});
        return 1;
    }
    if (mode == SPINE_LABEL_MODE) {
        const int32_t navigation = button_state(SCOUT_NAVIGATION_BUTTON);
        if (navigation < 0) {
            norva_log_error() << name << ": could not get navigation_button on scout zoom" << norva_log_eol;
            return 1;
        }
        // A two-state toggle: 0 becomes 1 and 1 becomes 0. The click handler does the rest, so the
        // button, setting and lines follow as for a real click.
        OnClickScoutNavigation(1 - navigation);
        return 1;
    }
    const int32_t lines = button_state(SCOUT_MULTILINE_BUTTON);
    if (lines < 0 || !scout_controller) {
        norva_log_error() << name << ": could not get multiline button on scout zoom" << norva_log_eol;
        return 1;
    }
    set_button(button(SCOUT_MULTILINE_BUTTON), 1 - lines);
    scout_controller->multiple_lines_setting = 1 - lines;
    if (scout_controller->toggle_appropriate_lines(screen) == -1) {
        norva_log_error() << name << ": could not toggle multilines" << norva_log_eol;
        return 1;
    }
    redraw_scout_zoom_image();
    return 1;
}

int scout_zoom_dialog_class_nt::handle_mouse_move_image(int32_t, int32_t, int32_t canvas_id) {
    static const char name[] = "scout_zoom_dialog_class_nt::handle_mouse_move_image";
    // Kept before the lookup that may fail, because OnImageMouseWheel needs the id of the scout's
    // canvas to find its cell later.
    last_canvas_id = canvas_id;
    interface_controller_class* ic = the_interface_controller();
    int32_t x = 0, y = 0, uid = 0;
    if (!ic || ic->get_underneath_widget_coordinates(x, y, uid) != 0) {
        norva_log_debug() << name << ": could not get_underneath_widget_coordinates" << norva_log_eol;
        return 1;
    }
    send_message_words(image_mouse_move_message, {x, y, uid});
    return 1;
}

// Of the arguments only delta matters. The box of the old highlighted cell is dealt with first,
// because set_highlighted_widget_image replaces that cell once the controller has navigated.
int scout_zoom_dialog_class_nt::handle_mouse_wheel_image(int32_t, int32_t, int32_t, int32_t, int32_t,
                                                         int32_t delta) {
    static const char name[] = "scout_zoom_dialog_class_nt::handle_mouse_wheel_image";
    if (highlighted_cell && highlighted_cell->select_box(0, 1) != 0) {
        norva_log_error() << name << ": could not select series widget" << norva_log_eol;
        return 1;
    }
    if (!scout_controller || scout_controller->perform_mouse_wheel_navigation(screen, delta) == -1) {
        norva_log_error() << name << ": could not perform mouse wheel navigation" << norva_log_eol;
        return -1;
    }
    widget_image_ref navigated;
    scout_controller->get_navigated_cell(navigated);
    set_highlighted_widget_image(navigated);
    redraw_scout_zoom_image();
    return 0;
}

int scout_zoom_dialog_class_nt::OnImageMouseMove(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnImageMouseMove";
    image_controller_class* c = the_image_controller();
    if (!c) return 1;
    widget_image_ref cell;
    int32_t cell_screen = 0, index = 0;
    // Ordinary cells are tried first and must pass verification; an id that is not among them is
    // looked up among the scout's cells.
    if (c->get_widget_image_by_uid(uid, &cell_screen, &index, cell) == 0 && cell) {
        if (c->verify_widget_image(cell_screen, cell) != 0) {
            norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
            return 1;
        }
    } else if (c->find_scout_widget_image_by_uid(uid, &cell_screen, &index, cell) != 0 || !cell) {
        norva_log_debug() << name << ": No widget image " << uid << norva_log_eol;
        return 1;
    }
    int32_t left = 0, top = 0;
    cell->get_position(left, top);
    // The pointer comes relative to its cell, so the cell's position is added: a cell at 400, 300
    // with the pointer at 20, 15 gives 420, 315. OnImageMouseWheel compares this point with the
    // docked rectangle.
    last_mouse_x = x + left;
    last_mouse_y = y + top;
    return 1;
}

int scout_zoom_dialog_class_nt::OnImageMouseWheel(int32_t, int32_t, int32_t, int32_t flags, int32_t delta) {
    static const char name[] = "scout_zoom_dialog_class_nt::OnImageMouseWheel";
    // Highlights are dropped on every wheel message, also when the pointer is elsewhere. What
    // follows applies to a docked scout only.
    clean_up_highlighting(0);
    if (scout_controller) scout_controller->clean_up_highlighting();
    if (!docked) return 1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    mouse_over_docked_scout = 0;
    if (docking.get_docked_dimensions(screen, study_position, left, top, width, height) != 1) return 1;
    // The edges count as inside: with left 100 and width 200, x from 100 to 300 is over the scout.
    // The wheel event's own coordinates are ignored; the point is the one kept by the last mouse
    // move.
    if (last_mouse_x < left || last_mouse_x > left + width || last_mouse_y < top || last_mouse_y > top + height)
        return 1;
    mouse_over_docked_scout = 1;
    // Marked consumed as soon as the pointer is known to be over the scout, and so also when the
    // cell lookup below fails.
    if (message_router_class* router = get_message_router()) router->set_message_consumed(image_mouse_wheel_message);
    int32_t found_screen = 0;
    widget_image_ref cell;
    // The cell and screen found are not used further; the lookup only confirms that the last
    // canvas belongs to a scout before the wheel is acted on.
    if (!scout_controller || scout_controller->find_scout_zoom_widget_image(last_canvas_id, found_screen, cell) != 0) {
        norva_log_error() << name << ":exhausted possibilities, can't find widget_image by uid (not even mag/scout)"
                          << norva_log_eol;
        return 1;
    }
    handle_mouse_wheel_image(0, last_mouse_x, last_mouse_y, last_canvas_id, flags, delta);
    return 1;
}

// Navigates by image instead of by a point on the scout, and hands back the controller's result,
// or -1 without a controller. Highlight and redraw are left to the caller.
int scout_zoom_dialog_class_nt::navigate_scout_to_image(int32_t on_screen, const image_tree_ref& image) {
    return scout_controller ? scout_controller->perform_scout_navigation(on_screen, image) : -1;
}
