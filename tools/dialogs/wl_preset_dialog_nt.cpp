/*
 * Builds the window-level preset menu, handles its picks and runs the editor dialog where presets
 * are added, deleted, reordered and made default. start_mode finds the selected study, rebuilds
 * the menu for its modality and body part and shows it at the cursor; the pick comes back to
 * OnPresetCommand, which either arms an action for the next image click or opens the editor. The
 * menu, the list box and the command numbers all index the shared presets list, so they are
 * rebuilt together by initialize_wl_preset_menu. Editor handlers store a changed row order before
 * they save or delete, then rebuild from the store. The dialog lives as long as its window and is
 * hidden, not destroyed, between uses.
 */
#include "tools/dialogs/wl_preset_dialog_nt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;
using port::afx::CString;
using port::afx::CWnd;

namespace {
// The two defaults are in tenths, the unit of parameter_value and the slider: 10 stands for an
// exponent of 1.0 and 22 for an alpha of 2.2. EDIT_BYTES bounds what is read from the label, width
// and level fields.
enum { EDIT_BYTES = 31, EXP_DEFAULT = 10, ALPHA_DEFAULT = 22 };

// A string of the table, else the fallback after the line under name.
norva_string_class table_text(const char* name, uint32_t id, const char* fallback, const char* line) {
    // A non-zero result of load_string means failure, so callers get a usable text either way and
    // need no check of their own.
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << name << line << norva_log_eol;
        return norva_string_class(fallback);
    }
    return text;
}

// Text that does not begin with a number reads as 0.
int32_t edit_number(const CString& text) {
    // Reading stops at the first character that is no digit after an optional sign, so "-600"
    // gives -600 and "12.7" gives 12.
    return static_cast<int32_t>(std::strtol(wl_preset_cut(text.GetString(), EDIT_BYTES).c_str(), nullptr, 10));
}
}  // namespace

// The range entry sends every menu pick to one handler, which works out the entry from the command
// number. Slider, close and help messages are not in this map; WindowProc takes them before it.
BEGIN_MESSAGE_MAP(wl_preset_dialog_class_nt, port::afx::CDialog)
    ON_BN_CLICKED(ID_ADD, &wl_preset_dialog_class_nt::OnWlPresetAdd)
    ON_BN_CLICKED(ID_DELETE, &wl_preset_dialog_class_nt::OnWlPresetDelete)
    ON_BN_CLICKED(ID_SET_DEFAULT, &wl_preset_dialog_class_nt::OnWlPresetSetDefault)
    ON_BN_CLICKED(ID_CLOSE, &wl_preset_dialog_class_nt::OnWlPresetClose)
    ON_CONTROL(LBN_SELCHANGE, ID_LIST, &wl_preset_dialog_class_nt::OnWlPresetSelect)
    ON_BN_CLICKED(ID_LINEAR, &wl_preset_dialog_class_nt::OnWlPresetLinear)
    ON_BN_CLICKED(ID_NON_LINEAR, &wl_preset_dialog_class_nt::OnWlPresetNonLinear)
    ON_BN_CLICKED(ID_EXP, &wl_preset_dialog_class_nt::OnWlPresetExp)
    ON_BN_CLICKED(ID_ALPHA, &wl_preset_dialog_class_nt::OnWlPresetAlpha)
    ON_COMMAND_RANGE(WL_PRESET_FIRST_COMMAND, WL_PRESET_LAST_COMMAND, &wl_preset_dialog_class_nt::OnPresetCommand)
END_MESSAGE_MAP()

wl_preset_dialog_class_nt::wl_preset_dialog_class_nt() {
    // The popup menu is made with the object, not with the window, so it can be filled while the
    // editor's controls do not exist yet.
    set_dialog_name(WL_PRESET_DIALOG_NAME);
    preset_menu_.CreatePopupMenu();
}

wl_preset_dialog_class_nt::~wl_preset_dialog_class_nt() = default;

// Rebuilds menu and list box from the stored presets of one modality and body part; null texts
// count as empty. Returns -1 when the preset set, an MR list or a menu item fails, while a failed
// read of any other modality only leaves the list empty.
int wl_preset_dialog_class_nt::initialize_wl_preset_menu(const char* modality_text, const char* body_part_text) {
    static const char name[] = "wl_preset_dialog_class_nt::initialize_wl_preset_menu";
    // Comes before the read because the preset set depends on the logged-in user, who may have
    // changed since the last build.
    if (initialize_wl_preset() != 0) {
        norva_log_error() << name << ": could not initialize WL preset" << norva_log_eol;
        return -1;
    }
    const char* m = modality_text ? modality_text : "";
    const char* b = body_part_text ? body_part_text : "";
    if (!wl_preset_is_mr(m, false)) {
        if (read_presets(m, b, false, presets) != 0) {
            norva_log_debug() << name << "Unable to get preset list, modality: " << m << ", body part: " << b
                              << ", assuming no entries" << norva_log_eol;
            // With a count of 0 the menu still offers the two automatic entries and the add entry.
            presets.count = 0;
        }
        // The list is reused between reads, so second names from an earlier MR study could remain.
        // OnWlPresetSelect would then append them to a label that has none.
        for (int32_t i = 0; i < WL_PRESET_MAXIMUM; ++i) presets.values[i].second_name = "";
    } else if (read_presets(m, b, true, presets) != 0) {
        norva_log_error() << name << "Unable to get preset list, modality: " << m << ", body part: " << b
                          << norva_log_eol;
        return -1;
    }
    while (preset_menu_.GetMenuItemCount() > 0) preset_menu_.DeleteMenu(0, MF_BYPOSITION);
    // The list box is attached in OnInitDialog, so before that only the menu is filled.
    if (preset_list_.m_hWnd) preset_list_.ResetContent();

    const int32_t n = presets.count;
    for (int32_t i = 0; i < n; ++i) {
        norva_string_class cut;
        std::string item;
        wl_preset_menu_texts(presets.values[i], cut, item);
        // The command number carries the index: OnPresetCommand subtracts WL_PRESET_FIRST_COMMAND
        // to get i back. Order and numbering must stay those of presets.values.
        if (!preset_menu_.AppendMenu(MF_STRING, WL_PRESET_FIRST_COMMAND + i, item.c_str())) {
            norva_log_error() << name << ": Unable to add menu item to WL Preset menu" << norva_log_eol;
            return -1;
        }
        if (preset_list_.m_hWnd) {
            const int row = preset_list_.InsertString(i, cut.c_str());
            // The item data keeps the preset's index even when the row is moved. Selection uses it
            // to find the preset, and arrange_preset_list compares it with the row number to
            // detect a new order.
            if (row >= 0) preset_list_.SetItemData(row, static_cast<DWORD_PTR>(i));
        }
    }
    // The texts once per language: the menu is built at every hot key.
    string_table_class& strings = get_string_table();
    if (!texts_read_ || std::strcmp(texts_language_.c_str(), strings.language().c_str()) != 0) {
        texts_language_ = strings.language();
        // Set before the loads, so a text that fails to load keeps its fallback, and is not tried
        // again, until the language changes.
        texts_read_ = true;
        if (strings.load_string(4387, auto_text_) != 0) {
            norva_log_error() << name << " : unable to load language resource : " << 4387 << norva_log_eol;
            auto_text_ = "*Auto";
        }
        if (strings.load_string(12, add_text_) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            add_text_ = "Add";
        }
    }
    const norva_string_class& auto_text = auto_text_;
    const norva_string_class& add_text = add_text_;
    const std::string tail[3] = {std::string(auto_text.c_str()) + " 1", std::string(auto_text.c_str()) + " 2",
                                 std::string(add_text.c_str()) + "..."};
    // The three fixed entries follow the presets directly, so their numbers shift with n. With 3
    // presets the automatic entries are 33800 and 33801 and the add entry 33802; with 20 the add
    // entry is 33819, the last number the message map accepts.
    for (int32_t k = 0; k < 3; ++k)
        if (!preset_menu_.AppendMenu(MF_STRING, WL_PRESET_FIRST_COMMAND + n + k, tail[k].c_str())) {
            norva_log_error() << name << ": Unable to add menu item to WL Preset menu" << norva_log_eol;
            return -1;
        }
    // Save, delete and rebuild all work on this remembered pair, so the editor stays with the
    // study the menu was last built for.
    modality = m;
    body_part = b;
    if (m_hWnd) {
        SetDlgItemText(ID_MODALITY, m);
        SetDlgItemText(ID_BODY_PART, b);
        UpdateWindow();
    }
    // Must follow the assignment of modality above, which decides whether the first row gets a
    // mark.
    mark_default_preset();
    return 0;
}

// Gives the rows their default marks by replacing each row whose text must change. It can run
// again on marked rows, since a row that already reads as wanted is left alone.
void wl_preset_dialog_class_nt::mark_default_preset() {
    if (!preset_list_.m_hWnd) return;
    const bool mr = wl_preset_is_mr(modality.c_str(), false);
    for (int row = 0; row < preset_list_.GetCount(); ++row) {
        CString text;
        preset_list_.GetText(row, text);
        const std::string old(text.GetString());
        const std::string wanted = wl_preset_marked_row(old, row == 0, mr);
        if (wanted == old) continue;
        const DWORD_PTR data = preset_list_.GetItemData(row);
        // A list box cannot change a row's text in place. The new row goes in at the same
        // position, takes over the item data so the preset index survives, and the old row, pushed
        // down to row + 1, is deleted.
        preset_list_.InsertString(row, wanted.c_str());
        preset_list_.SetItemData(row, data);
        preset_list_.DeleteString(row + 1);
    }
}

int wl_preset_dialog_class_nt::show_preset_menu(int32_t x, int32_t y) {
    norva_log_info() << "wl_preset_dialog_class_nt::show_preset_menu: " << preset_menu_.GetMenuItemCount()
                     << " entries at " << x << ", " << y << norva_log_eol;
    // The dialog is the menu's owner, so the pick arrives as a command message in OnPresetCommand
    // and not as this call's result. The dialog therefore needs a window first, which start_mode
    // sees to.
    if (!preset_menu_.TrackPopupMenu(TPM_CENTERALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON, x, y, this)) {
        norva_log_error() << "wl_preset_dialog_class_nt::show_preset_menu" << ": Could not show WL Preset Menu"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Ends with the menu shown, not with a preset applied; the argument is not used. It fails with -1
// when the window, the screen number or the selected study is missing, but not when only the menu
// could not be shown.
int wl_preset_dialog_class_nt::start_mode(int32_t) {
    static const char name[] = "wl_preset_dialog_class_nt::start_mode";
    // Creates the window if need be, as the menu needs an owner window to report the pick to.
    if (create_now() != 0) {
        norva_log_error() << name << ": could not call base implementation " << norva_log_eol;
        return -1;
    }
    operating_mode = WL_PRESET_MODE;
    if (screen_number < 0) {
        norva_log_error() << name << ": screen number invalid" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        return -1;
    }
    norva_string_class pair_modality, pair_body_part;
    wl_preset_pair_of(study.get(), pair_modality, pair_body_part);
    // Rebuilt on every start because the selected study, its presets or the user may differ from
    // the last time.
    initialize_wl_preset_menu(pair_modality.c_str(), pair_body_part.c_str());
    POINT at{};
    GetCursorPos(&at);
    show_preset_menu(at.x, at.y);
    return 0;
}

// Hides the editor and drops the pending pick, so that a later click on an image does not carry
// out a choice from a mode that has ended.
int wl_preset_dialog_class_nt::stop_mode() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    pending_action = WL_PRESET_NOTHING;
    return controller_mode_dialog_class::stop_mode();
}

// Turns a menu pick into an action. Presets and automatic entries switch to the preset mode and
// arm the next click, or act at once when there is nothing to choose; the add entry opens the
// editor in its own mode.
void wl_preset_dialog_class_nt::OnPresetCommand(UINT command) {
    static const char name[] = "wl_preset_dialog_class_nt::OnPresetCommand";
    const int32_t k = static_cast<int32_t>(command) - WL_PRESET_FIRST_COMMAND;
    // Must be the count the menu was built with, since it separates the kinds of entry. For n = 3,
    // k of 0 to 2 is a preset, 3 and 4 are automatic and 5 is the add entry.
    const int32_t n = presets.count;
    selected_preset = k;
    image_controller_class* controller = the_image_controller();
    if (!controller) return;
    if (k < n + 2) {
        widget_image_ref cell;
        if (controller->get_top_left_widget_image(screen_number, cell) != 0 || !cell) {
            norva_log_error() << name << ": could not get to left widget image" << norva_log_eol;
            return;
        }
        widget_study_ref widget_study;
        if (cell->get_widget_study_grandparent(widget_study) != 0 || !widget_study) {
            norva_log_error() << name << ": could not get widget study" << norva_log_eol;
            return;
        }
        int32_t scope = 0;
        if (controller->get_global_scope(&scope) != 0) {
            norva_log_error() << name << ": Unable to get global scope" << norva_log_eol;
            return;
        }
        study_tree_ref study;
        if (widget_study->get_associated_study(study) != 0 || !study) {
            norva_log_error() << name << ": couldnt get the qdz dicom study " << norva_log_eol;
            return;
        }
        // Read before the switch, while it still tells where the user comes from. The dialog
        // registers for the mouse only when entering from a foreign mode, as in its own two modes
        // it is taken to be registered already.
        const int32_t current = controller->get_current_mode();
        if (current != WL_PRESET_EDITOR_MODE && current != WL_PRESET_MODE) register_with_router();
        if (controller->set_current_operating_mode(WL_PRESET_MODE) != 0) {
            norva_log_error() << name << ": Unable to switch to CONTROLLER_MODE_WINDOW_LEVEL_PRESET" << norva_log_eol;
            return;
        }
        operating_mode = WL_PRESET_MODE;
        // This start value is an empty range, so the loop below runs only for screens the
        // controller reports.
        int32_t first = 0, last = -1;
        if (controller->get_screen_range_for_screen(screen_number, first, last) != 0) {
            norva_log_error() << name << ": Can't get the screen position" << norva_log_eol;
            return;
        }
        size_t gathered = 0;
        for (int32_t s = first; s <= last; ++s) {
            std::vector<series_tree_ref> series;
            // A screen that cannot be gathered is logged and the others are still counted, so one
            // failure does not drop the pick.
            if (controller->gather_all_series(s, series) != 0)
                norva_log_error() << name << ": strange unable to gather dicom series from screen " << s
                                  << norva_log_eol;
            gathered += series.size();
        }
        // Stored only after the mode switch has succeeded, since stop_mode clears it, and before
        // image_left_up, which carries out whatever is pending.
        pending_action = k == n ? WL_PRESET_AUTO_IMAGE : k == n + 1 ? WL_PRESET_AUTO_SERIES : WL_PRESET_APPLY;
        // With at most one series on these screens there is nothing to choose between, so the pick
        // is applied through the top left cell as if it had been clicked. In image scope the user
        // must still say which image is meant.
        if (gathered <= 1 && scope != GLOBAL_SCOPE_IMAGE) {
            // Success is 1 here, not the 0 most calls in this code return.
            if (image_left_up(0, 0, cell->get_uid()) != 1)
                norva_log_error() << name << ": could not auto-apply window level presets" << norva_log_eol;
        }
        return;
    }
    const int32_t current = controller->get_current_mode();
    if (current != WL_PRESET_EDITOR_MODE && current != WL_PRESET_MODE) register_with_router();
    if (controller->set_current_operating_mode(WL_PRESET_EDITOR_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to CONTROLLER_MODE_MODIFY_PRESET" << norva_log_eol;
        return;
    }
    operating_mode = WL_PRESET_EDITOR_MODE;
    // While the editor is open, a click on an image copies that image's window into the level and
    // width fields through set_window_center_and_level_values.
    pending_action = WL_PRESET_CAPTURE;
    if (create_now() != 0) return;
    move_to_screen(screen_number);
    ShowWindow(SW_SHOW);
    // Where the editor and its controls lie, for whoever drives it.
    auto where = [this](int id) {
        // An id of 0 stands for the dialog itself. A control that is not found leaves the
        // rectangle at zero, so it is logged as 0, 0 (0 x 0).
        RECT r{};
        if (CWnd* control = id ? GetDlgItem(id) : this) control->GetWindowRect(&r);
        return std::to_string(r.left) + ", " + std::to_string(r.top) + " (" + std::to_string(r.right - r.left) +
               " x " + std::to_string(r.bottom - r.top) + ")";
    };
    norva_log_info() << name << ": the editor at " << where(0) << ", label at " << where(ID_LABEL) << ", add at "
                     << where(ID_ADD) << ", close at " << where(ID_CLOSE) << norva_log_eol;
}

// Attaches the control wrappers first, because the slider and list methods do nothing until their
// wrappers have a window. Then it shows the current curve settings and fills in the texts of the
// user's language.
BOOL wl_preset_dialog_class_nt::OnInitDialog() {
    static const char name[] = "wl_preset_dialog_class_nt::OnInitDialog";
    CDialog::OnInitDialog();
    parameter_group_.SubclassDlgItem(ID_PARAMETER_GROUP, this);
    parameter_slider_.SubclassDlgItem(ID_SLIDER, this);
    preset_list_.SubclassDlgItem(ID_LIST, this);
    if (dialog_font().length()) rescale_to_station_font();
    give_controls();
    enable_non_linear_controls();
    update_parameter_text();
    set_parameter_range();
    static const char line[] = ": unable to load Language resource string";
    SetWindowText(table_text(name, 1287, "XXXXX", line).c_str());
    const struct {
        int control;
        uint32_t text;
    } texts[] = {{ID_MODALITY_GROUP, 364}, {ID_BODY_PART_GROUP, 53}, {ID_LABEL_GROUP, 1612},
                 {ID_NON_LINEAR_GROUP, 1575}, {ID_ADD, 12}, {ID_DELETE, 135}, {ID_CLOSE, 97}};
    // A missing string shows as "XXXXX" and is logged, so the dialog still opens.
    for (const auto& t : texts) SetDlgItemText(t.control, table_text(name, t.text, "XXXXX", line).c_str());
    return TRUE;
}

// Copies the radio buttons into curve_type and parameter_kind, the reverse of give_controls.
// Without a window the stored values stay as they are.
void wl_preset_dialog_class_nt::take_controls() {
    if (!m_hWnd) return;
    curve_type = IsDlgButtonChecked(ID_NON_LINEAR) ? 1 : 0;
    parameter_kind = IsDlgButtonChecked(ID_EXP) ? 1 : 0;
}

void wl_preset_dialog_class_nt::give_controls() {
    if (!m_hWnd) return;
    // CheckRadioButton clears every button whose id lies between the first two arguments, so the
    // ids of each pair must stay in this order with no other button between them.
    CheckRadioButton(ID_LINEAR, ID_NON_LINEAR, curve_type ? ID_NON_LINEAR : ID_LINEAR);
    CheckRadioButton(ID_ALPHA, ID_EXP, parameter_kind ? ID_EXP : ID_ALPHA);
}

// The curve controls are usable only for a non-linear preset. The group title follows the
// parameter kind and is left as it was while they are disabled.
void wl_preset_dialog_class_nt::enable_non_linear_controls() {
    if (!m_hWnd) return;
    const BOOL on = curve_type == 1 ? TRUE : FALSE;
    for (int id : {ID_PARAMETER_TEXT, ID_NON_LINEAR_GROUP, ID_PARAMETER_GROUP, ID_SLIDER, ID_ALPHA, ID_EXP})
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
    if (on) SetDlgItemText(ID_PARAMETER_GROUP, parameter_kind ? "Exp" : "Alpha");
}

void wl_preset_dialog_class_nt::update_parameter_text() {
    if (!m_hWnd) return;
    char text[32];
    // The value is held in tenths, so 22 is shown as 2.2.
    std::snprintf(text, sizeof text, "%4.1f", parameter_value * 0.1);
    SetDlgItemText(ID_PARAMETER_TEXT, text);
}

void wl_preset_dialog_class_nt::set_parameter_range() {
    if (!parameter_slider_.m_hWnd) return;
    // In tenths: an exponent runs from 0.3 to 3.0 and an alpha from 1.0 to 3.5. The range is set
    // before the position because a slider limits its position to the range in force.
    if (parameter_kind == 1) parameter_slider_.SetRange(3, 30, TRUE);
    else parameter_slider_.SetRange(10, 35, TRUE);
    parameter_slider_.SetPos(parameter_value);
}

void wl_preset_dialog_class_nt::OnWlPresetSelect() {
    const int row = preset_list_.GetCurSel();
    if (row < 0) return;
    // The preset comes from the item data and not from the row number, which differ once rows have
    // been moved. The check below rejects an index outside the present list.
    const int32_t i = static_cast<int32_t>(preset_list_.GetItemData(row));
    if (i < 0 || i >= presets.count) return;
    selected_preset = i;
    const wl_preset_values& v = presets.values[i];
    // An MR preset's two names are joined with " - ", the same separator OnWlPresetAdd splits at,
    // so a selected preset can be saved again under both names.
    std::string label = v.name.c_str();
    if (v.second_name.length()) label += std::string(" - ") + v.second_name.c_str();
    SetDlgItemText(ID_LABEL, label.c_str());
    SetDlgItemText(ID_WIDTH, std::to_string(v.width).c_str());
    SetDlgItemText(ID_LEVEL, std::to_string(v.center).c_str());
    curve_type = v.non_linear ? 1 : 0;
    parameter_kind = v.exponent_flag ? 1 : 0;
    // The flag tells which of the two stored factors is in use; it is brought back to tenths for
    // the slider and the text.
    parameter_value = static_cast<int32_t>((v.exponent_flag ? v.exponent : v.alpha) * 10);
    if (parameter_slider_.m_hWnd) parameter_slider_.SetPos(parameter_value);
    update_parameter_text();
    give_controls();
    enable_non_linear_controls();
}

void wl_preset_dialog_class_nt::OnWlPresetLinear() {
    take_controls();
    enable_non_linear_controls();
}

void wl_preset_dialog_class_nt::OnWlPresetNonLinear() {
    take_controls();
    // Choosing the non-linear curve starts again from the default of the checked kind, 1.0 or 2.2.
    // The kind must therefore be read from the buttons first.
    parameter_value = parameter_kind == 1 ? EXP_DEFAULT : ALPHA_DEFAULT;
    give_controls();
    set_parameter_range();
    update_parameter_text();
    enable_non_linear_controls();
}

// Switching the kind also resets the value, since exponent and alpha have different ranges and
// defaults and a value of one means nothing for the other.
void wl_preset_dialog_class_nt::OnWlPresetExp() {
    parameter_kind = 1;
    parameter_value = EXP_DEFAULT;
    set_parameter_range();
    update_parameter_text();
    enable_non_linear_controls();
}

void wl_preset_dialog_class_nt::OnWlPresetAlpha() {
    parameter_kind = 0;
    parameter_value = ALPHA_DEFAULT;
    set_parameter_range();
    update_parameter_text();
    enable_non_linear_controls();
}

void wl_preset_dialog_class_nt::OnHScroll(UINT, UINT, CWnd* bar) {
    // Scroll messages from other controls, or without a control, are ignored. The position is then
    // asked of the slider itself, as the message carries it only for some kinds of movement.
    if (!bar || bar->m_hWnd != parameter_slider_.m_hWnd) return;
    const int position = parameter_slider_.GetPos();
    if (position == parameter_value) return;
    parameter_value = position;
    update_parameter_text();
}

BOOL wl_preset_dialog_class_nt::OnHelpInfo(HELPINFO* info) {
    if (handle_context_help(info) != 0)
        norva_log_error() << "wl_preset_dialog_class_nt::OnHelpInfo" << ": Problem displaying context Help "
                          << norva_log_eol;
    return TRUE;
}

// Takes slider, close and help messages before the base class sees them. Slider messages are
// passed on afterwards; a close request is not, so the window is hidden with its mode ended
// instead of being closed by default handling.
LRESULT wl_preset_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_HSCROLL) {
        OnHScroll(LOWORD(w), HIWORD(w), CWnd::FromHandle(HWND(static_cast<uint32_t>(l))));
        return wl_preset_dialog_class::WindowProc(message, w, l);
    }
    if (message == WM_CLOSE) {
        OnWlPresetClose();
        return 0;
    }
    if (message == WM_HELP) return OnHelpInfo(reinterpret_cast<HELPINFO*>(l));
    return wl_preset_dialog_class::WindowProc(message, w, l);
}

// Reads what the user sees, not the selected preset, so edited values are the ones saved. An empty
// width or level gives 0, and only the label is checked by the callers.
void wl_preset_dialog_class_nt::read_edits(norva_string_class& label, int32_t& centre, int32_t& width) {
    CString text;
    GetDlgItemText(ID_LABEL, text);
    label = wl_preset_cut(text.GetString(), EDIT_BYTES);
    GetDlgItemText(ID_WIDTH, text);
    width = edit_number(text);
    GetDlgItemText(ID_LEVEL, text);
    centre = edit_number(text);
}

// Only the factor of the chosen kind is stored and the other is 0. A parameter_value of 22 gives
// alpha 2.2 and exponent 0 for the alpha kind, or the reverse for the exponent kind.
void wl_preset_dialog_class_nt::saved_curve(float& exponent, float& alpha) const {
    const float value = static_cast<float>(parameter_value) / 10.0f;
    exponent = parameter_kind == 1 ? value : 0.0f;
    alpha = parameter_kind == 1 ? 0.0f : value;
}

void wl_preset_dialog_class_nt::rebuild_menu() {
    if (initialize_wl_preset_menu(modality.c_str(), body_part.c_str()) != 0)
        norva_log_error() << "wl_preset_dialog_class_nt::rebuild_menu"
                          << ": Unable to initialize WL preset dialog for, Modality: " << modality
                          << ", and Body part: " << body_part << norva_log_eol;
}

void wl_preset_dialog_class_nt::OnWlPresetAdd() {
    static const char name[] = "wl_preset_dialog_class_nt::OnWlPresetAdd";
    // A moved row order exists only in the list box until it is stored. It must be saved before
    // rebuild_menu empties the list, or it would be lost.
    arrange_preset_list();
    take_controls();
    norva_string_class label;
    int32_t centre = 0, width = 0;
    read_edits(label, centre, width);
    if (!label.length()) {
        norva_log_debug() << name << ": label is blank not saving preset" << norva_log_eol;
        return;
    }
    float exponent = 0, alpha = 0;
    saved_curve(exponent, alpha);
    if (!preset_set_) return;
    if (wl_preset_is_mr(modality.c_str(), true)) {
        std::string first, second;
        // MR presets are stored under two names. "T2 - Brain" becomes "T2" and "Brain"; without
        // the separator the second name is empty.
        wl_preset_split_label(label.c_str(), first, second);
        if (preset_set_->save_mr_preset(modality.c_str(), body_part.c_str(), first.c_str(), second.c_str(), centre,
                                        width, parameter_kind, exponent, alpha, curve_type) != 0) {
            norva_log_error() << name << ": Unable to save_mr_preset" << norva_log_eol;
            return;
        }
    } else if (preset_set_->save_modality_preset(modality.c_str(), body_part.c_str(), label.c_str(), centre, width,
                                                 parameter_kind, exponent, alpha, curve_type) != 0) {
        norva_log_error() << name << ": Unable to save_modality_preset" << norva_log_eol;
        return;
    }
    norva_log_info() << name << ": saved \"" << label << "\" " << centre << "/" << width << " for " << modality << "/"
                     << body_part << norva_log_eol;
    rebuild_menu();
}

// The default is simply the first preset of the list, so the shown values are saved in front of
// the others. The moved order is stored first, otherwise it would be written over the new front.
// MR lists have no default and are left alone.
void wl_preset_dialog_class_nt::OnWlPresetSetDefault() {
    static const char name[] = "wl_preset_dialog_class_nt::OnWlPresetSetDefault";
    arrange_preset_list();
    take_controls();
    norva_string_class label;
    int32_t centre = 0, width = 0;
    read_edits(label, centre, width);
    if (!label.length()) {
        norva_log_debug() << name << ": label is blank not saving preset" << norva_log_eol;
        return;
    }
    if (wl_preset_is_mr(modality.c_str(), true) || !preset_set_) return;
    float exponent = 0, alpha = 0;
    saved_curve(exponent, alpha);
    if (preset_set_->save_preset_first(modality.c_str(), body_part.c_str(), label.c_str(), centre, width,
                                       parameter_kind, exponent, alpha, curve_type) != 0) {
        norva_log_error() << name << ": Unable to save_modality_preset_as_default" << norva_log_eol;
        return;
    }
    rebuild_menu();
}

void wl_preset_dialog_class_nt::OnWlPresetDelete() {
    arrange_preset_list();
    CString text;
    GetDlgItemText(ID_LABEL, text);
    // The label field names the preset to delete, not the selected row, so changing the text
    // changes the target.
    const norva_string_class label = wl_preset_cut(text.GetString(), EDIT_BYTES);
    if (wl_preset_is_mr(modality.c_str(), true) || !preset_set_) return;
    if (preset_set_->delete_preset(modality.c_str(), body_part.c_str(), label.c_str()) != 0) {
        norva_log_error() << "wl_preset_dialog_class_nt::OnWlPresetDelete" << ": Unable to delete modality"
                          << norva_log_eol;
        return;
    }
    SetDlgItemText(ID_LABEL, "");
    initialize_wl_preset_menu(modality.c_str(), body_part.c_str());
    // Leaves the editor blank after a deletion; add and set default both refuse a blank label, so
    // the deleted preset is not saved again by a stray click.
    SetDlgItemText(ID_LABEL, "");
    SetDlgItemText(ID_WIDTH, "");
    SetDlgItemText(ID_LEVEL, "");
}

// Stores the order shown in the list box when rows were moved, and does nothing for MR or without
// a list box. It takes the values from presets, so it must run before that list is read again.
int wl_preset_dialog_class_nt::arrange_preset_list() {
    static const char name[] = "wl_preset_dialog_class_nt::arrange_preset_list()";
    if (wl_preset_is_mr(modality.c_str(), true) || !preset_list_.m_hWnd) return 0;
    const int rows = preset_list_.GetCount();
    bool moved = false;
    // After a build each row's data equals its row number, so any difference means a row was
    // moved.
    for (int row = 0; row < rows; ++row)
        if (static_cast<int>(preset_list_.GetItemData(row)) != row) moved = true;
    if (!moved || !preset_set_) return 0;
    // Each save goes first, so saving from the bottom up leaves the shown
    // order.
    for (int row = rows - 1; row >= 0; --row) {
        const int32_t i = static_cast<int32_t>(preset_list_.GetItemData(row));
        if (i < 0 || i >= presets.count) continue;
        const wl_preset_values& v = presets.values[i];
        if (preset_set_->save_preset_first(modality.c_str(), body_part.c_str(), v.name.c_str(), v.center, v.width,
                                           v.exponent_flag, v.exponent, v.alpha, v.non_linear) != 0) {
            norva_log_error() << name << ": Unable to save_modality_preset_as_default" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Stores a moved order, gives the base mode back and hides the editor even if the mode could not
// be restored, so the window never stays open after a close.
void wl_preset_dialog_class_nt::OnWlPresetClose() {
    arrange_preset_list();
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_base_operating_mode() != 0)
        norva_log_error() << "wl_preset_dialog_class_nt::OnWlPresetClose"
                          << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    else
        norva_log_info() << "wl_preset_dialog_class_nt::OnWlPresetClose: back to mode "
                         << controller->get_current_mode() << norva_log_eol;
    if (m_hWnd) ShowWindow(SW_HIDE);
}

// The Enter key acts like the close button. The base class's OnOK is not called, as it would end
// the dialog while the object is still needed.
void wl_preset_dialog_class_nt::OnOK() { OnWlPresetClose(); }

// Gives the base mode back without storing a moved order, unlike OnWlPresetClose. The base class's
// OnCancel is not called here either.
void wl_preset_dialog_class_nt::OnCancel() {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_base_operating_mode() != 0)
        norva_log_error() << "wl_preset_dialog_class_nt::OnCancel"
                          << ": Unable to switch to reset to base operating mode" << norva_log_eol;
}

// Fills only level and width, so a label already typed and the curve settings stay. The result is
// -1 whether or not the fields were filled, so it says nothing about success.
int wl_preset_dialog_class_nt::set_window_center_and_level_values(int32_t centre, int32_t width) {
    if (m_hWnd) {
        SetDlgItemText(ID_LEVEL, std::to_string(centre).c_str());
        SetDlgItemText(ID_WIDTH, std::to_string(width).c_str());
        norva_log_info() << "wl_preset_dialog_class_nt::set_window_center_and_level_values: " << centre << "/"
                         << width << norva_log_eol;
    }
    return -1;
}

namespace {
// Owned by its window: it must be made with new and, once the window exists, must not be deleted
// by anyone else.
class station_wl_preset_dialog final : public wl_preset_dialog_class_nt {
protected:
    void PostNcDestroy() override {
        wl_preset_dialog_class_nt::PostNcDestroy();
        // PostNcDestroy is the last call a window object gets, so the object can go here; nothing
        // may use its members afterwards.
        delete this;
    }
};
}  // namespace

// Creates the program's one preset dialog under parent and enters it in the controller-mode map; 0
// or -1. The map is checked first, since without it the dialog could not be found.
int make_wl_preset_dialog(CWnd* parent) {
    static const char name[] = "make_wl_preset_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_wl_preset_dialog;
    // Made at once so that it goes with the main window; hidden until the
    // menu's add entry, and taking the mouse only while its modes are.
    if (dialog->create_and_register_dialog_on_demand(WL_PRESET_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the preset dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // Creation also registers the dialog with the router. It is taken off again so that it gets no
    // mouse input until OnPresetCommand registers it.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, WL_PRESET_DIALOG_NAME);
    return 0;
}
