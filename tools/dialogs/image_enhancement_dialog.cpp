/*
 * Lets the user pick a sharpening or smoothing level in a small dialog and put it on images by
 * clicking them. The radio buttons are turned into one level number, held in sharpening_level, and
 * a left click on a cell hands that number to the image controller. A click that worked can also
 * be recorded as a wizard step, which later sets the same level on a whole list of images. The
 * dialog must be made and entered in the mode map before its mode can start; starting shows and
 * centres the window, stopping hides it.
 */
#include "tools/dialogs/image_enhancement_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;
using port::afx::CWnd;

// Serves both as the dialog's own name and as the name its keys are entered under, so the two
// cannot drift apart.
const char IMAGE_ENHANCEMENT_DIALOG_NAME[] = "image_enhancement_dialog_class_nt";

namespace {
// Each row's level equals its index, 0 to 12. The level is the number given to the images, and the
// wizard's value list is built from these rows, so a change here also changes what recorded steps
// can offer.
const image_enhancement_level_row k_levels[IMAGE_ENHANCEMENT_LEVELS] = {
    {0, "none", 389},           {1, "3x3_low_sharp", 3650},  {2, "3x3_med_sharp", 3651},
    {3, "3x3_hi_sharp", 3652},  {4, "5x5_low_sharp", 3653},  {5, "5x5_med_sharp", 3654},
    {6, "5x5_hi_sharp", 3655},  {7, "7x7_low_sharp", 3656},  {8, "7x7_med_sharp", 3657},
    {9, "7x7_hi_sharp", 3658},  {10, "3x3_low_smooth", 3659}, {11, "3x3_med_smooth", 3660},
    {12, "3x3_hi_smooth", 3661},
};

// A failed load is logged and gives the fallback instead, so a caption is not left blank; the
// leading asterisk in the dialog's fallbacks shows which text did not load.
norva_string_class table_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class(fallback);
    }
    return text;
}

// A missing controller and a refused switch are treated alike: logged, with nothing reported to
// the caller. The window is not hidden here; that is done in stop_mode.
void back_to_base_mode(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->return_to_base_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
}
}  // namespace

const image_enhancement_level_row* image_enhancement_levels() { return k_levels; }

// Strength picks the row and kernel the column: strength 2 with kernel 1 gives 5, the
// "5x5_med_sharp" row, and strength 3 with kernel 2 gives 12, "3x3_hi_smooth". Strength 0 gives 0
// whatever the kernel, as does an index out of range. Levels 7 to 9 are not in this table; they
// appear only in the wizard's value list.
int32_t image_enhancement_level(int32_t strength, int32_t kernel) {
    static const int32_t table[4][3] = {{0, 0, 0}, {1, 4, 10}, {2, 5, 11}, {3, 6, 12}};
    if (strength < 0 || strength > 3 || kernel < 0 || kernel > 2) return 0;
    return table[strength][kernel];
}

// Without a wizard master there is nothing to register with, and that counts as success.
int image_enhancement_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("image_enhancement", 1560, 1, 1, IMAGE_ENHANCEMENT_MODE, 0, 0, 1, 1));
    // Only the first parameter slot is used, matching parameters[0], where the action keeps its
    // level; the rest stay 0.
    const int32_t names[WIZARD_PARAMETERS] = {3561, 0, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_STRING, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    for (int32_t& c : contexts) c = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    // The factory makes a fresh action at level 0 on each call.
    return master->register_wizard_action([] { return wizard_change_ref(new image_enhancement_wizard_class(0)); },
                                          details);
}

// Returns 1 on every path, failures included; errors show only in the log.
int image_enhancement_dialog_class::OnImageLeftUp(const image_mouse_event& event) {
    static const char name[] = "image_enhancement_dialog_class::OnImageLeftUp";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(event.cell, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << event.cell << norva_log_eol;
        return 1;
    }
    // The lookup by uid also fills in the screen, which this check needs, so the two cannot be
    // swapped.
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    cell->get_associated_image(image);
    if (controller->toggle_sharpen_algorithm_on_image(cell, image, sharpening_level) != 0) {
        norva_log_error() << name << ": sharpening algorithm failed" << norva_log_eol;
        return 1;
    }
    norva_log_info() << name << ": level " << sharpening_level << " on cell " << event.cell << norva_log_eol;
    wizard_master_base_class* master = the_wizard_master();
    // Reached only after the controller accepted the change, so a failed click leaves no step in
    // the recording.
    if (master && master->recording_flag == 1)
        master->record_action(new image_enhancement_wizard_class(sharpening_level), 0);
    return 1;
}

image_enhancement_wizard_class::image_enhancement_wizard_class(int32_t level) { parameters[0].set_integer(level); }

// The action has one parameter, so an index other than 0 gives -1 and leaves the list untouched.
int image_enhancement_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    if (index != 0) return -1;
    for (const image_enhancement_level_row& row : k_levels) internal_add(row.text_id, row.wizard_name, row.level, out);
    return 0;
}

// Sets the level directly on each image, where a click goes through the controller's toggle. A
// null context is accepted as nothing to do, and null images are skipped.
int image_enhancement_wizard_class::specific_apply(wizard_object_lists_ref context) {
    const int32_t level = parameters[0].integer_value;
    if (!context) return 0;
    for (const image_tree_ref& image : context->images)
        if (image) image->set_sharpen_level(level);
    // The count is logged before the lists are cleared, as it would read 0 afterwards; it includes
    // null entries.
    norva_log_info() << "image_enhancement_wizard_class::specific_apply: level " << level << " on "
                     << context->images.size() << " images" << norva_log_eol;
    context->images.clear();
    context->series.clear();
    context->studies.clear();
    context->widget_images.clear();
    context->widget_series.clear();
    context->widget_studies.clear();
    return 0;
}

BEGIN_MESSAGE_MAP(image_enhancement_dialog_class_nt, port::afx::CDialog)
    ON_BN_CLICKED(ID_CLOSE, &image_enhancement_dialog_class_nt::OnClose)
    ON_COMMAND_RANGE(ID_NONE, ID_SMOOTH_3, &image_enhancement_dialog_class_nt::OnRadio)
END_MESSAGE_MAP()

image_enhancement_dialog_class_nt::image_enhancement_dialog_class_nt() {
    set_dialog_name(IMAGE_ENHANCEMENT_DIALOG_NAME);
    set_dialog_font(nullptr);
    set_dialog_scale(1.0f);
}

BOOL image_enhancement_dialog_class_nt::OnInitDialog() {
    static const char name[] = "image_enhancement_dialog_class_nt::OnInitDialog";
    CDialog::OnInitDialog();
    if (dialog_font().length()) apply_dialog_font();
    // Strength and kernel are two separate groups, each with its own call, because
    // CheckRadioButton clears the other buttons in its range. The opening choice, None with the
    // first kernel, corresponds to level 0.
    CheckRadioButton(ID_NONE, ID_HIGH, ID_NONE);
    CheckRadioButton(ID_SHARPEN_3, ID_SMOOTH_3, ID_SHARPEN_3);
    SetWindowText(table_text(name, 1560, "*Image sharpen").c_str());
    const struct {
        int control;
        uint32_t text;
        const char* fallback;
    } texts[] = {{ID_CLOSE, 97, "*Close"},  {ID_KERNEL_GROUP, 1570, "*Kernel"}, {ID_STRENGTH_GROUP, 1567, "*Strength"},
                 {ID_NONE, 389, "*None"},   {ID_LOW, 1591, "*Low"},           {ID_MEDIUM, 1592, "*Medium"},
                 {ID_HIGH, 1593, "*High"}};
    for (const auto& t : texts) SetDlgItemText(t.control, table_text(name, t.text, t.fallback).c_str());
    return TRUE;
}

void image_enhancement_dialog_class_nt::OnRadio(UINT) { set_current_sharpening_from_radio_buttons(); }

// Reads the buttons afresh on each click instead of relying on which one was pressed, since the
// level depends on both groups. If a control in the checked range is missing, the previous level
// stays in force.
void image_enhancement_dialog_class_nt::set_current_sharpening_from_radio_buttons() {
    static const char name[] = "image_enhancement_dialog_class_nt::set_current_sharpening_from_radio_buttons";
    for (int id = ID_NONE; id <= ID_SHARPEN_5; ++id)
        if (!GetDlgItem(id)) {
            norva_log_error() << name << ": Big Problem one of the Image enhancement dialog controls is NULL"
                              << norva_log_eol;
            return;
        }
    const int strengths[4] = {ID_NONE, ID_LOW, ID_MEDIUM, ID_HIGH};
    const int kernels[3] = {ID_SHARPEN_3, ID_SHARPEN_5, ID_SMOOTH_3};
    // These defaults stand when no button in a group is checked: strength 0 then gives level 0,
    // and kernel 0 means the first kernel.
    int32_t strength = 0, kernel = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (IsDlgButtonChecked(strengths[i])) {
            strength = i;
            break;
        }
    for (int32_t i = 0; i < 3; ++i)
        if (IsDlgButtonChecked(kernels[i])) {
            kernel = i;
            break;
        }
    sharpening_level = image_enhancement_level(strength, kernel);
    norva_log_info() << name << ": strength " << strength << ", kernel " << kernel << ": level " << sharpening_level
                     << norva_log_eol;
}

void image_enhancement_dialog_class_nt::OnClose() { back_to_base_mode("image_enhancement_dialog_class_nt::OnClose"); }
// OK and Cancel leave the mode like the Close button. The CDialog handlers, which would end the
// dialog, are not called, so the window stays available for the next start.
void image_enhancement_dialog_class_nt::OnOK() { back_to_base_mode("image_enhancement_dialog_class_nt::OnOK"); }
void image_enhancement_dialog_class_nt::OnCancel() {
    back_to_base_mode("image_enhancement_dialog_class_nt::OnCancel");
}

BOOL image_enhancement_dialog_class_nt::OnHelpInfo(HELPINFO* info) {
    if (handle_context_help(info) != 0)
        norva_log_error() << "image_enhancement_dialog_class_nt::OnHelpInfo" << ": Problem displaying context Help "
                          << norva_log_eol;
    return TRUE;
}

// Help and close are answered before the base class sees them. Passing WM_CLOSE on could end the
// dialog, whereas here it only leaves the mode.
LRESULT image_enhancement_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_HELP) return OnHelpInfo(reinterpret_cast<HELPINFO*>(l));
    if (message == WM_CLOSE) {
        OnClose();
        return 0;
    }
    return image_enhancement_dialog_class::WindowProc(message, w, l);
}

// Centres a box on a monitor but keeps its top left corner on it. With left 1920 and monitor width
// 1280, a box 300 wide goes to x = 2410; one 1400 wide would start at 1860, so it is moved to 1920
// and runs over on the right.
void image_enhancement_centre(int32_t left, int32_t top, int32_t monitor_width, int32_t monitor_height, int32_t width,
                              int32_t height, int32_t& x, int32_t& y) {
    x = left + (monitor_width - width) / 2;
    y = top + (monitor_height - height) / 2;
    if (x < left) x = left;
    if (y < top) y = top;
}

int image_enhancement_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "image_enhancement_dialog_class_nt::start_mode";
    // The base start comes first, and a window must exist afterwards, because everything below
    // measures, moves or shows it.
    if (controller_mode_dialog_class::start_mode(mode) != 0 || !m_hWnd) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    const monitor_geometry_record monitors = get_display_station().monitor_geometry();
    // With no monitor reported the rectangle is all zeros, and the centring then puts the window
    // at 0, 0.
    const screen_rectangle monitor = monitors.count > 0 ? monitors.screen[0] : screen_rectangle{};
    RECT box{};
    GetWindowRect(&box);
    const int32_t width = box.right - box.left, height = box.bottom - box.top;
    int32_t x = 0, y = 0;
    image_enhancement_centre(monitor.left, monitor.top, monitor.width, monitor.height, width, height, x, y);
    // SWP_NOSIZE keeps the present size, so the width and height passed here have no effect; they
    // matter only for the centring above.
    set_window_pos_in_screen_coordinates(nullptr, x, y, width, height, SWP_NOSIZE);
    ShowWindow(SW_SHOW);
    // Where the window and its buttons lie, for those who drive it from outside.
    norva_log_stream_class& log = norva_log_info();
    log << name << ": the window at " << x << ", " << y << " (" << width << " x " << height << ")";
    for (int id : {ID_NONE, ID_LOW, ID_MEDIUM, ID_HIGH, ID_SHARPEN_3, ID_SHARPEN_5, ID_SMOOTH_3, ID_CLOSE}) {
        // Zeroed for each control, so a missing one is logged with zeros and not with the previous
        // control's place.
        RECT r{};
        if (CWnd* control = GetDlgItem(id)) control->GetWindowRect(&r);
        log << ", " << id << " at " << r.left << ", " << r.top << " (" << r.right - r.left << " x " << r.bottom - r.top
            << ")";
    }
    log << norva_log_eol;
    return 0;
}

// Hides the window without destroying it, so a later start can show it again. The base stop runs
// even when there is no window, and its result is returned.
int image_enhancement_dialog_class_nt::stop_mode() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    return image_enhancement_dialog_class::stop_mode();
}

namespace {
// Frees itself once its window is destroyed, so it must be created with new. The base handler runs
// first because no member may be touched after the delete.
class station_image_enhancement_dialog final : public image_enhancement_dialog_class_nt {
protected:
    void PostNcDestroy() override {
        image_enhancement_dialog_class_nt::PostNcDestroy();
        delete this;
    }
};
}  // namespace

int make_image_enhancement_dialog(CWnd* parent) {
    static const char name[] = "make_image_enhancement_dialog";
    // Checked before the dialog is allocated, so this early return has nothing to free.
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_image_enhancement_dialog;
    if (dialog->create_and_register_dialog_on_demand(IMAGE_ENHANCEMENT_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the image enhancement dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    // Done only after creation has succeeded, so the map gets no entry for a dialog deleted above.
    enter_tool_dialog_keys(*map, *dialog, IMAGE_ENHANCEMENT_DIALOG_NAME);
    return 0;
}
