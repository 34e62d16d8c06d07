// The spine labelling dialog: the label list, the six buttons and the
// click on a slice, each handed to the station's labelling object, then
// the labelled image's cells redisplayed, the scout navigated and the save
// notice sent.
#include "tools/scout/spine_annotate_dialog.h"

#include <algorithm>

#include "base/norva_log.h"
#include "markup/geometry/image_plane.h"
#include "port/afx/app.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/markup/spine_annotation.h"
#include "tools/scout/scout_window_nt.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"

namespace {

// One row per button, read by OnInitDialog, which places it by its index and by log_places. With
// states at 1, face_1 stays 0 and is never loaded; the direction button has two states and so two
// faces.
struct spine_button {
    int32_t id;
    int32_t states;
    int32_t face_0, face_1;
    uint32_t label;  // 0: the fallback alone
    const char* fallback;
};
// Left to right below the label box.
const spine_button k_buttons[] = {
    {SPINE_APPLY_NEXT_BUTTON, 1, 213, 0, 0, "*Apply Label and Navigate to next image"},
    {SPINE_APPLY_BUTTON, 1, 213, 0, 2551, "*Apply Label"},
    {SPINE_SKIP_BUTTON, 1, 214, 0, 2552, "*Skip Label"},
    {SPINE_UNDO_BUTTON, 1, 215, 0, 884, "*Undo Last Label"},
    {SPINE_ERASE_BUTTON, 1, 31, 0, 2553, "*Erase Label"},
    {SPINE_DIRECTION_BUTTON, 2, 141, 124, 2750, "*Change Direction"},
};
// The change kind of the save notice: markup changed.
enum { SPINE_SAVE_CHANGE_KIND = 65 };

// Takes the caller's function name so that a failed load is logged under it. An id of 0 is no
// error: the fallback comes back without a log line, as for the first button of the table. A
// failed load is logged and gives the fallback too, so a caller has a text to show either way.
norva_string_class load_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (id == 0) return norva_string_class(fallback);
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

// The pointer is borrowed and may be null, so the handlers test it before use and treat null like
// a failed operation.
spine_annotate_scout_class* labeller() { return the_spine_annotate_scout().get(); }

}  // namespace

// Handles without an image, a plane or an axial orientation drop out, and an image that several
// handles share is taken once. Handles at z -120, -80 and -100 come out as -80, -100, -120; slices
// of equal z keep the order of their handles, since the sort is stable.
std::vector<image_tree_ref> axial_slices_head_to_foot(const scout_controller_class& scout) {
    // Holds z beside the image so that the sort compares plain numbers and need not ask for the
    // plane again.
    struct placed {
        double z;
        image_tree_ref image;
    };
    std::vector<placed> found;
    for (const scout_handle_record& handle : scout.get_handles()) {
        norva_ref_ptr<image_plane_class> plane;
        norva_string_class orientation;
        // Starts at -1 so that a code left unset is not taken for axial.
        int code = -1;
        // The order of the tests matters: each one makes sure of the pointer or value that the
        // next one uses.
        if (!handle.image || handle.image->get_image_plane_class(plane) != 0 || !plane ||
            plane->orientation(orientation, code) != 0 || code != IMAGE_PLANE_AXIAL)
            continue;
        // Compares the image objects themselves, not their positions, so two different images at
        // the same z both stay in.
        if (std::any_of(found.begin(), found.end(), [&](const placed& p) { return p.image.get() == handle.image.get(); }))
            continue;
        found.push_back({plane->position.z, handle.image});
    }
    // Falling z: the first step walks down the spine.
    std::stable_sort(found.begin(), found.end(), [](const placed& a, const placed& b) { return a.z > b.z; });
    std::vector<image_tree_ref> out;
    for (const placed& p : found) out.push_back(p.image);
    return out;
}

spine_annotate_scout_dialog_class_nt::spine_annotate_scout_dialog_class_nt(scout_zoom_dialog_class_nt* window)
    : scout_window(window) {
    set_dialog_name("spine_annotate_scout_dialog_class_nt");
}

// The window goes first, while this class's WindowProc still receives its messages: WM_DESTROY
// deletes the font and clears the handle there. The second line then acts only on a font that is
// still held without a window.
spine_annotate_scout_dialog_class_nt::~spine_annotate_scout_dialog_class_nt() {
    if (GetSafeHwnd()) DestroyWindow();
    if (label_font) port::win::DeleteObject(label_font);
}

// May be called again: with the window already there it returns 0 and creates nothing.
int spine_annotate_scout_dialog_class_nt::create_dialog() {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::create_dialog";
    if (GetSafeHwnd()) return 0;
    if (!Create(SPINE_DIALOG_TEMPLATE, scout_window)) {
        norva_log_error() << name << ": could not create the spine annotation dialog" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Null before the dialog has a window, for an unknown id, or when the control has no permanent
// wrapper of the CMultibutton class. Callers must test the result, as a button that could not be
// created is left out and the dialog runs on without it.
CMultibutton* spine_annotate_scout_dialog_class_nt::button(int32_t id) {
    if (!GetSafeHwnd()) return nullptr;
    const port::win::HWND h = port::win::GetDlgItem(GetSafeHwnd(), id);
    return h ? dynamic_cast<CMultibutton*>(port::afx::CWnd::FromHandlePermanent(h)) : nullptr;
}

port::win::HWND spine_annotate_scout_dialog_class_nt::label_list() {
    return GetSafeHwnd() ? port::win::GetDlgItem(GetSafeHwnd(), SPINE_LABEL_LIST) : port::win::HWND();
}

// The choice is the line at the top of the one-line list, not the list's selection, because
// scrolling changes what is shown without selecting anything. Code that sets the label must
// therefore set the top index as well as the selection.
int32_t spine_annotate_scout_dialog_class_nt::chosen_label() {
    const port::win::HWND list = label_list();
    if (!list) return -1;
    return static_cast<int32_t>(port::win::SendMessage(list, port::win::LB_GETTOPINDEX, 0, 0));
}

// The steps build on each other: the font decides the line height, the list and its box grow to
// that height, the buttons go below the box, and the window is sized last from the last button.
// Without the list or the box the rest cannot be placed, so the set-up stops there, logged, and
// still returns TRUE.
port::win::BOOL spine_annotate_scout_dialog_class_nt::OnInitDialog() {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::OnInitDialog";
    controller_mode_skeleton_class::OnInitDialog();
    SetWindowText(load_text(name, 2624, "*Spine Annotation").c_str());
    if (port::afx::CWnd* group = GetDlgItem(SPINE_LABEL_GROUP))
        group->SetWindowText(load_text(name, 1612, "*Label").c_str());
    const port::win::HWND list = label_list();
    if (!list) {
        norva_log_error() << name << ": could not get spine list_box widget" << norva_log_eol;
        return port::win::TRUE;
    }
    // 96 dots per inch stands in when no device context can be had.
    int dpi_x = 96, dpi_y = 96;
    if (const port::win::HDC dc = port::win::GetDC(GetSafeHwnd())) {
        dpi_x = port::win::GetDeviceCaps(dc, port::win::LOGPIXELSX);
        dpi_y = port::win::GetDeviceCaps(dc, port::win::LOGPIXELSY);
        port::win::ReleaseDC(GetSafeHwnd(), dc);
    }
    // The sizes are meant for 120 dots per inch and scaled to the real resolution. With scale_y()
    // at 1, 96 dpi gives a height of 22 (22.4 cut down) and a width of 7 (0.8 * 22 * 0.4 = 7.04);
    // 120 dpi gives 28 and 11.
    const int height = static_cast<int>(dpi_y / 120.0 * (scale_y() * 28));
    const int width = static_cast<int>(dpi_x / 120.0 * height * 0.4);
    label_font = port::win::CreateFont(height, width, 0, 0, port::win::FW_NORMAL, 0, 0, 0, port::win::DEFAULT_CHARSET, 0,
                                       0, 0, port::win::VARIABLE_PITCH, "Arial");
    // WM_SETFONT does not hand the font over, so label_font has to stay alive as long as the list
    // uses it. It must also be set before the item height is asked for below, which depends on it.
    if (label_font)
        port::win::SendMessage(list, port::win::WM_SETFONT, static_cast<port::win::WPARAM>(label_font.id()),
                               port::win::TRUE);
    port::afx::CWnd* group = GetDlgItem(SPINE_LABEL_GROUP);
    if (!group) {
        norva_log_error() << name << ": could not get spine label_box widget" << norva_log_eol;
        return port::win::TRUE;
    }
    port::win::RECT box{};
    group->GetWindowRect(&box);
    ScreenToClient(&box);
    // One line of the label font shows whole: the list, and the box round
    // it, grow to it where the template's units give less.
    port::win::RECT line{};
    port::win::GetWindowRect(list, &line);
    ScreenToClient(&line);
    port::win::RECT inside{};
    port::win::GetClientRect(list, &inside);
    const int item = static_cast<int>(port::win::SendMessage(list, port::win::LB_GETITEMHEIGHT, 0, 0));
    // The height the list's frame takes, outside its client area. A list 20 pixels high with 16
    // inside has a border of 4, so an item of 22 makes it 26 high.
    const int border = (line.bottom - line.top) - (inside.bottom - inside.top);
    if (item > inside.bottom - inside.top) {
        line.bottom = line.top + item + border;
        port::win::SetWindowPos(list, port::win::HWND(), 0, 0, line.right - line.left, line.bottom - line.top,
                                port::win::SWP_NOMOVE | port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
        // Keeps at least 6 pixels between the list's lower edge and that of the box; a box that
        // already has them is left as it is. The buttons' y comes from box.bottom, so this has to
        // happen before they are placed.
        if (box.bottom < line.bottom + 6) {
            box.bottom = line.bottom + 6;
            group->SetWindowPos(nullptr, 0, 0, box.right - box.left, box.bottom - box.top,
                                port::win::SWP_NOMOVE | port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
        }
    }
    const int32_t b = get_display_station().config().button_size();
    const int32_t y = box.bottom + 5;
    // Buttons stand 6 pixels apart from x 0: with a button size of 32 they start at 0, 38, 76 and
    // so on, the sixth at 190. The same configured size is used by the creating function, which
    // keeps the step and the width in agreement.
    for (size_t k = 0; k < sizeof k_buttons / sizeof k_buttons[0]; ++k) {
        const spine_button& r = k_buttons[k];
        // Besides the return value, the control is looked up by its id, so a button that cannot be
        // found afterwards counts as failed too. A failure costs only that button. The text from
        // load_text is a temporary that lives until the whole condition has been evaluated, long
        // enough for the call.
        if (create_multibutton_from_dll_default_size(r.id, static_cast<int32_t>(k) * (b + 6), y, r.states, r.face_0,
                                                     r.face_1, 0, 0, this,
                                                     load_text(name, r.label, r.fallback).c_str()) != 0 ||
            !button(r.id))
            norva_log_error() << name << ": Unable to create multibutton, continuing..." << norva_log_eol;
    }
    // The list must keep the order of vertebra_labels, since a list index is used directly as
    // current_vertebra_label_index and the other way round.
    for (const char* label : vertebra_labels) {
        const port::win::LRESULT added =
            port::win::SendMessage(list, port::win::LB_ADDSTRING, 0, reinterpret_cast<port::win::LPARAM>(label));
        // LB_ADDSTRING answers with the new line's index, or a negative value for an error or lack
        // of memory.
        if (added < 0) {
            norva_log_error() << name << ": could not add string to m_label_list_box" << norva_log_eol;
            return port::win::FALSE;
        }
    }
    port::win::SendMessage(list, port::win::LB_SETCURSEL, current_vertebra_label_index, 0);
    port::win::SendMessage(list, port::win::LB_SETTOPINDEX, current_vertebra_label_index, 0);
    // Sized to reach the last button's right edge and 10 pixels below it.
    if (CMultibutton* last = button(SPINE_DIRECTION_BUTTON)) {
        port::win::RECT edge{}, window{}, client{};
        last->GetWindowRect(&edge);
        ScreenToClient(&edge);
        GetWindowRect(&window);
        GetClientRect(&client);
        // What the title bar and borders add to the client area. The button's edge is in client
        // coordinates while SetWindowPos takes the outer size, so the frame has to be added back.
        const int frame_x = (window.right - window.left) - client.right;
        const int frame_y = (window.bottom - window.top) - client.bottom;
        SetWindowPos(nullptr, 0, 0, edge.right + frame_x, edge.bottom + 10 + frame_y,
                     port::win::SWP_NOMOVE | port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
    }
    return port::win::TRUE;
}

// Button clicks, scrolling and closing are dealt with here and do not reach the base class;
// showing and destroying do their part here and then go on to it.
port::win::LRESULT spine_annotate_scout_dialog_class_nt::WindowProc(port::win::UINT message, port::win::WPARAM w,
                                                                    port::win::LPARAM l) {
    switch (message) {
    case WM_MULTIBUTTON_CLICK: return on_button(static_cast<int32_t>(w), static_cast<int32_t>(l));
    case port::win::WM_SHOWWINDOW:
        if (w) on_shown();
        break;
    case port::win::WM_CLOSE:
        // Closing goes through the scout window's own switch for spine labelling, with state 0,
        // and the message ends here. Passed on, it would get the default treatment of WM_CLOSE,
        // which destroys a window.
        if (scout_window) scout_window->OnClickSpineAnnotation(0);
        return 0;
    // Only the position in the high word is passed on, as a signed 16-bit value; the scroll code
    // in the low word is not looked at.
    case port::win::WM_VSCROLL: OnVScroll(static_cast<int16_t>((w >> 16) & 0xffff)); return 0;
    case port::win::WM_DESTROY:
        if (label_font) port::win::DeleteObject(label_font);
        // Cleared so that the destructor does not delete the same font a second time.
        label_font = port::win::HFONT();
        break;
    default: break;
    }
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}

// Each showing starts afresh: the default label, no record of labelled slices, the undo button
// unlit and the direction back at 0. Since the record is cleared, labels from an earlier showing
// no longer count for the undo highlight.
void spine_annotate_scout_dialog_class_nt::on_shown() {
    current_vertebra_label_index = DEFAULT_VERTEBRA_LABEL_INDEX;
    if (const port::win::HWND list = label_list()) {
        port::win::SendMessage(list, port::win::LB_SETCURSEL, current_vertebra_label_index, 0);
        port::win::SendMessage(list, port::win::LB_SETTOPINDEX, current_vertebra_label_index, 0);
    }
    if (labeller()) labeller()->clear_labelled_slices();
    set_undo_highlight(0);
    reset_direction();
}

// Acts only at the two ends, which makes the list go round: 0 brings up the last label and
// VERTEBRA_LABEL_COUNT, one past the last index, the first. Positions between them change nothing
// here.
void spine_annotate_scout_dialog_class_nt::OnVScroll(int32_t position) {
    const port::win::HWND list = label_list();
    if (!list) return;
    if (position == 0)
        port::win::SendMessage(list, port::win::LB_SETTOPINDEX, VERTEBRA_LABEL_COUNT - 1, 0);
    else if (position == VERTEBRA_LABEL_COUNT)
        port::win::SendMessage(list, port::win::LB_SETTOPINDEX, 0, 0);
}

// Sets the member and the button's picture together; changing one alone would show a direction
// other than the one handed to the labeller.
void spine_annotate_scout_dialog_class_nt::reset_direction() {
    direction = 0;
    if (CMultibutton* b = button(SPINE_DIRECTION_BUTTON)) b->set_current_state(0);
}

// The highlight tells that there is a label to take back. It goes on after a label has been
// applied and off when the labeller has no labelled slices left, or when the dialog is shown anew.
void spine_annotate_scout_dialog_class_nt::set_undo_highlight(int flag) {
    if (CMultibutton* b = button(SPINE_UNDO_BUTTON)) b->set_highlight(flag);
}

int spine_annotate_scout_dialog_class_nt::centre_on_screen() { return move_to_screen(screen); }

void spine_annotate_scout_dialog_class_nt::log_places() {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::log_places";
    // Windows that are missing or give no rectangle are passed over without a line. The positions
    // are screen coordinates: edges at 100 and 340 are logged as left 100 and width 240.
    auto place = [&](const char* what, int32_t id, port::win::HWND window) {
        port::win::RECT r{};
        if (!window || !port::win::GetWindowRect(window, &r)) return;
        norva_log_info() << name << ": " << what << " " << id << " at " << r.left << ", " << r.top << " ("
                         << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    };
    place("dialog", 0, GetSafeHwnd());
    place("list", SPINE_LABEL_LIST, label_list());
    for (const spine_button& b : k_buttons)
        if (CMultibutton* button_window = button(b.id)) place("button", b.id, button_window->GetSafeHwnd());
}

// The answer is 1 for every id, known or not; a handler's failure shows up in the log and not in
// the result.
int spine_annotate_scout_dialog_class_nt::on_button(int32_t id, int32_t state) {
    switch (id) {
    case SPINE_APPLY_NEXT_BUTTON: OnClickSpineApplyLabelAndNext(state); break;
    case SPINE_APPLY_BUTTON: OnClickSpineApplyLabel(state); break;
    case SPINE_SKIP_BUTTON: OnClickSpineSkipLabel(state); break;
    case SPINE_UNDO_BUTTON: OnClickSpineUndoLabel(state); break;
    case SPINE_ERASE_BUTTON: OnClickSpineEraseLabel(state); break;
    case SPINE_DIRECTION_BUTTON: OnClickSpineChangeDirection(state); break;
    default: break;
    }
    return 1;
}

// The same image can be shown in several cells on several screens, so each screen is asked for its
// cells and redisplayed by itself. A screen that fails is logged and the remaining ones still get
// their turn.
void spine_annotate_scout_dialog_class_nt::redisplay_image_cells(const char* name, const image_tree_ref& image) {
    image_controller_class* controller = the_image_controller();
    if (!controller || !image) return;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t s = 0; s < screens; ++s) {
        widget_list cells;
        if (controller->gather_widget_image_by_image_tree(image, cells, s) != 0) {
            norva_log_error() << name << ": could not gather the widget images from image tree" << norva_log_eol;
            continue;
        }
        if (!cells.empty() && controller->redisplay_screen_image_list(s, cells) != 0)
            norva_log_error() << name << ": could not redisplay the screen image list" << norva_log_eol;
    }
}

// A missing scout window, a null image and a failed navigation are all reported alike, so callers
// can hand over an image without testing it first.
int spine_annotate_scout_dialog_class_nt::navigate_scout(const char* name, const image_tree_ref& image) {
    if (!scout_window || !image || scout_window->navigate_scout_to_image(screen, image) != 0) {
        norva_log_error() << name << ": could not perform scout navigation" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The study is the one selected on this dialog's screen at the time of the call, so set_screen
// must have given the right screen before. Without a study no notice goes out.
int spine_annotate_scout_dialog_class_nt::update_save() {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::update_save";
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message,
                       {static_cast<int32_t>(study->get_study_ref()), SPINE_SAVE_CHANGE_KIND});
    return 0;
}

// The label index has to be brought up to date from the list first, because the labeller is not
// handed a label here. It gives back the slice it labelled, and that image is then redisplayed and
// navigated to, so the scout stays on the slice.
int spine_annotate_scout_dialog_class_nt::OnClickSpineApplyLabel(int32_t) {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::OnClickSpineApplyLabel";
    const int32_t chosen = chosen_label();
    // A missing list answers -1, and the label chosen before then stays in force.
    if (chosen >= 0) current_vertebra_label_index = chosen;
    image_tree_ref labelled;
    if (!labeller() || labeller()->apply_label_to_current_axial_slice(screen, labelled, direction) != 0) {
        norva_log_error() << name << ": could not apply label to all axial slices" << norva_log_eol;
        return -1;
    }
    redisplay_image_cells(name, labelled);
    if (navigate_scout(name, labelled) != 0) return -1;
    set_undo_highlight(1);
    update_save();
    return 0;
}

// Differs from the plain apply in working with two images: the cells of the slice just labelled
// are redisplayed, while the scout moves on to the next one. The label comes before the advance,
// since advancing changes which slice is current.
int spine_annotate_scout_dialog_class_nt::OnClickSpineApplyLabelAndNext(int32_t) {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::OnClickSpineApplyLabelAndNext";
    const int32_t chosen = chosen_label();
    if (chosen >= 0) current_vertebra_label_index = chosen;
    image_tree_ref labelled, next;
    if (!labeller() || labeller()->apply_label_to_current_axial_slice(screen, labelled, direction) != 0) {
        norva_log_error() << name << ": could not apply label to all axial slices" << norva_log_eol;
        return -1;
    }
    if (labeller()->advance_axial_slice(next, direction) != 0) {
        norva_log_error() << name << " could not advance to the next axial slice" << norva_log_eol;
        return -1;
    }
    redisplay_image_cells(name, labelled);
    if (navigate_scout(name, next) != 0) return -1;
    set_undo_highlight(1);
    update_save();
    return 0;
}

// The slice comes from the clicked cell instead of the labeller's current slice, and no direction
// is passed. This handler itself neither redisplays nor navigates; it lights the undo button and
// sends the save notice.
int spine_annotate_scout_dialog_class_nt::spine_apply_label(const widget_image_ref& cell) {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::spine_apply_label";
    const int32_t chosen = chosen_label();
    if (chosen >= 0) current_vertebra_label_index = chosen;
    if (!labeller() || labeller()->apply_label_to_specific_axial_slice(screen, cell) != 0) {
        norva_log_error() << name << ": could not apply label to current axial slice" << norva_log_eol;
        return -1;
    }
    set_undo_highlight(1);
    update_save();
    return 0;
}

// Moves the labeller on without applying a label, so neither the undo highlight nor the save
// notice is touched. The wait cursor lasts until the function returns.
int spine_annotate_scout_dialog_class_nt::OnClickSpineSkipLabel(int32_t) {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::OnClickSpineSkipLabel";
    port::afx::CWaitCursor wait;
    image_tree_ref next;
    if (!labeller() || labeller()->skip_labelling_of_slices(screen, next, direction) != 0) {
        norva_log_error() << name << ": could not skip the label" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": on to image " << (next ? next->get_image_sop_instance_uid() : "") << norva_log_eol;
    return navigate_scout(name, next);
}

// The labeller decides which slice was labelled last and gives back its image, which need not be
// the one on view; the scout goes there first and then that image's cells are redrawn without the
// labels.
int spine_annotate_scout_dialog_class_nt::OnClickSpineUndoLabel(int32_t) {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::OnClickSpineUndoLabel";
    port::afx::CWaitCursor wait;
    image_tree_ref image;
    if (!labeller() || labeller()->delete_last_spine_annotation(screen, image, direction) != 0) {
        norva_log_error() << name << ": could not remove line intersection captions" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": took back the labels of image " << image->get_image_sop_instance_uid()
                     << norva_log_eol;
    if (navigate_scout(name, image) != 0) return -1;
    redisplay_image_cells(name, image);
    // One undo may leave earlier labels in the record, so the highlight goes off only once none
    // remain.
    if (!labeller()->has_labelled_slices()) set_undo_highlight(0);
    update_save();
    return 0;
}

int spine_annotate_scout_dialog_class_nt::OnClickSpineEraseLabel(int32_t) {
    static const char name[] = "spine_annotate_scout_dialog_class_nt::OnClickSpineEraseLabel";
    port::afx::CWaitCursor wait;
    image_tree_ref image;
    // Only the image is tested afterwards. With no labeller it stays null as well, so the one
    // check below also covers the uses of labeller() further down.
    if (labeller()) labeller()->get_current_axial_slice(image);
    // Without a current slice nothing is erased.
    if (!image) {
        norva_log_error() << name << ": there is no current axial slice" << norva_log_eol;
        return -1;
    }
    if (labeller()->delete_current_spine_annotation(screen, image) != 0) {
        norva_log_error() << name << ": could not remove line intersection captions" << norva_log_eol;
        return -1;
    }
    if (navigate_scout(name, image) != 0) return -1;
    redisplay_image_cells(name, image);
    if (!labeller()->has_labelled_slices()) set_undo_highlight(0);
    update_save();
    return 0;
}

// Only stores the direction for the next apply, skip or undo; any state other than 0 counts as 1.
int spine_annotate_scout_dialog_class_nt::OnClickSpineChangeDirection(int32_t state) {
    port::afx::CWaitCursor wait;
    direction = state == 0 ? 0 : 1;
    return 0;
}
