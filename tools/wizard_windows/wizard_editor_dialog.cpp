/*
 * Runs the editor in which a recorded or scripted wizard gets its name, picture, level, trigger
 * and filters. OnInitDialog fills the controls from the master's recording definition and shows
 * either the step panel with its command list or the script text. The definition is not touched
 * while the user edits; copy_values writes the controls back when OnSave or OnContinue asks for
 * it. Saving stores the wizard, replaces its toolbar button and closes; continuing hands the
 * definition back to the master and restarts the recorder; cancelling ends the recording with 0.
 * Panel and command list follow each other through router messages, with selecting_ stopping the
 * echo.
 */
#include "tools/wizard_windows/wizard_editor_dialog.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "study/study_tree.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/button_details.h"
#include "tools/wizard_windows/record_wizard_dialog.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;
using port::afx::CString;
using port::afx::CWnd;

namespace {

// The index is the image position the spin control gives, and the value is the bitmap number
// stored in the definition. The order therefore decides what the user steps through, while the
// numbers must stay as they are for stored wizards to be recognised.
const int32_t k_images[WIZARD_EDITOR_TEXT_FACE] = {294, 295, 296, 297, 298, 299};
// The groups of the four jog shuttle entries in OnInitDialog's trigger table; they must stay
// contiguous there because OnTriggerChange tests them as a range.
const int32_t k_jog_first = 104, k_jog_last = 107;
// The toolbar trigger: a wizard saved for it is placed through the
// customisation sheet.
const int32_t k_toolbar_group = 100, k_customize_feature = 2069;

// The fallback is returned when the string cannot be loaded; the failure is logged only when the
// caller passes a name.
norva_string_class editor_text(uint32_t id, const char* fallback, const char* name = nullptr) {
    norva_string_class out;
    if (get_string_table().load_string(id, out) != 0) {
        if (name) norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class(fallback);
    }
    return out;
}

std::string window_string(CWnd* w) {
    if (!w) return "";
    CString text;
    w->GetWindowText(text);
    return text.GetString();
}

// At most the first 255 characters, cut at each ",".
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    const std::string cut = text.substr(0, 255);
    size_t start = 0;
    // The "<=" lets a text ending in a comma make one last pass with an empty item, which is
    // skipped. "CR,,CT" gives "CR" from 0 to 2, nothing at 3, then "CT" from 4 to the end, where
    // no comma is found and the loop stops.
    while (start <= cut.size()) {
        const size_t comma = cut.find(',', start);
        const std::string item = cut.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// A text that is not in the box selects the first entry, and an empty box is left without a
// selection. The match is on the whole string, so a stored "C" does not select "CT".
void select_text(port::afx::CComboBox& box, const char* text) {
    const int at = box.FindStringExact(-1, text ? text : "");
    box.SetCurSel(at >= 0 ? at : (box.GetCount() > 0 ? 0 : -1));
}

// The selected study of screen 0, or none.
study_tree_ref selected_study() {
    study_tree_ref study;
    widget_study_ref widget;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    if (hooks.get_currently_selected_study && hooks.get_currently_selected_study(0, widget) == 0 && widget)
        widget->get_associated_study(study);
    return study;
}

}  // namespace

BEGIN_MESSAGE_MAP(wizard_editor_dialog_class_nt, port::afx::CDialog)
    ON_BN_CLICKED(ID_SAVE, &wizard_editor_dialog_class_nt::OnSave)
    ON_BN_CLICKED(ID_CONTINUE, &wizard_editor_dialog_class_nt::OnContinue)
    ON_BN_CLICKED(ID_CANCEL, &wizard_editor_dialog_class_nt::OnCancelWizard)
    ON_CONTROL(LBN_SELCHANGE, ID_COMMANDS, &wizard_editor_dialog_class_nt::OnCommandSelect)
    ON_CONTROL(CBN_SELCHANGE, ID_TRIGGER, &wizard_editor_dialog_class_nt::OnTriggerChange)
    ON_CONTROL(EN_CHANGE, ID_NAME, &wizard_editor_dialog_class_nt::OnNameChange)
END_MESSAGE_MAP()

wizard_editor_dialog_class_nt::wizard_editor_dialog_class_nt(CWnd* parent)
    : messaging_dialog_class(WIZARD_EDITOR_TEMPLATE, parent) {
    set_dialog_name("wizard_editor_dialog_class_nt");
    panel_.reset(new record_wizard_child_class_nt(this, 0));
    button_size_ = get_display_station().config().button_size();
    // A recorded step changes the count and the numbering, so both views are rebuilt at the
    // position in the first word, or at 0 without one. Before the panel has a window there is
    // nothing to refresh.
    add_message_handler(wizard_step_recorded_message, [this](shell_word* words, int count) -> LRESULT {
        const int32_t at = words && count > 0 ? static_cast<int32_t>(words[0]) : 0;
        if (panel_->m_hWnd) {
            panel_->load_steps(at);
            fill_command_list(at);
        }
        return 1;
    });
    // Moves the list's selection back to the step in the first word. selecting_ keeps
    // OnCommandSelect from passing this move on to the panel as if the user had made it.
    add_message_handler(WM_USER + RECORD_PANEL_STEP_PUT_BACK, [this](shell_word* words, int count) -> LRESULT {
        selecting_ = 1;
        if (words && count > 0) commands_.SetCurSel(static_cast<int>(words[0]));
        selecting_ = 0;
        return 1;
    });
}

// close_editor clears registered_, so the router is left here only when the dialog goes away
// without it. picture_ belongs to the dialog and is deleted here.
wizard_editor_dialog_class_nt::~wizard_editor_dialog_class_nt() {
    if (registered_) unregister_from_router();
    if (picture_) DeleteObject(picture_);
    if (panel_ && panel_->m_hWnd) panel_->DestroyWindow();
}

// The texts are read once, in OnInitDialog, so this has to be called before the dialog is shown.
// Null counts as empty.
void wizard_editor_dialog_class_nt::set_texts(const char* title, const char* modality_text, const char* body_text) {
    title_ = title ? title : "";
    panel_->set_texts(modality_text, body_text);
    modalities_ = modality_text ? modality_text : "";
    body_parts_ = body_text ? body_text : "";
}

// Without this call the button size comes from the display station's configuration and
// replace_button_description uses the global list.
void wizard_editor_dialog_class_nt::set_button_list(button_details_list* list, int32_t size) {
    buttons_ = list;
    button_size_ = size;
}

void wizard_editor_dialog_class_nt::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// Positions in k_images give that bitmap at button size; any other position, -1 included, gives a
// face drawn from the text now in the name field. Callers holding -1 for a foreign picture must
// therefore not come here with it.
HBITMAP wizard_editor_dialog_class_nt::draw_face(int32_t position) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (position >= 0 && position < WIZARD_EDITOR_TEXT_FACE)
        return get_scaled_mapped_bitmap(k_images[position], button_size_, button_size_, RGB(0, 255, 255), face);
    if (!face_) {
        face_ = new button_face_text(100, 100, RGB(100, 100, 100), RGB(0, 0, 0), "Arial");
        face_->set_background_colour(face);
    }
    // The size is set on every call because set_button_list may have changed it since the face
    // object was made.
    face_->set_size(button_size_, button_size_);
    face_->set_text(window_string(GetDlgItem(ID_NAME)).c_str());
    return face_->get_bitmap();
}

// Positions from 0 up to and including WIZARD_EDITOR_TEXT_FACE are accepted and others are
// ignored. The position is noted before the check for the picture control, so a save uses it even
// when there is nothing to draw on.
void wizard_editor_dialog_class_nt::show_image(int32_t position) {
    static const char name[] = "wizard_editor_dialog_class_nt::show_image";
    if (position < 0 || position > WIZARD_EDITOR_TEXT_FACE) return;
    image_position = position;
    text_face_shown = position == WIZARD_EDITOR_TEXT_FACE ? 1 : 0;
    if (!GetDlgItem(ID_PICTURE)) return;
    const HBITMAP b = draw_face(position);
    if (!b) norva_log_error() << name << ": no face for image position " << position << norva_log_eol;
    set_picture(b);
}

// Takes over the bitmap: it is kept in picture_ until the next picture or the destructor, or
// deleted at once when there is no control to show it.
void wizard_editor_dialog_class_nt::set_picture(HBITMAP b) {
    CWnd* shown = GetDlgItem(ID_PICTURE);
    if (!shown) {
        if (b) DeleteObject(b);
        return;
    }
    // STM_SETIMAGE returns the bitmap shown before, which the program has to delete itself. The
    // comparisons here and below keep a handle from being deleted twice or while it is still on
    // show.
    const HBITMAP old(static_cast<uint32_t>(shown->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(b.id()))));
    if (old && old != b) DeleteObject(old);
    if (picture_ && picture_ != old && picture_ != b) DeleteObject(picture_);
    picture_ = b;
    shown->Invalidate();
}

// The text face is made from the name, so it is redrawn as the user types; a chosen picture does
// not depend on the name and is left alone.
void wizard_editor_dialog_class_nt::OnNameChange() {
    if (text_face_shown && m_hWnd) show_image(WIZARD_EDITOR_TEXT_FACE);
}

// The text face is stored as bitmap 0, which OnInitDialog reads back as the text face.
int32_t wizard_editor_dialog_class_nt::image_bitmap(int32_t position) {
    return position >= 0 && position < WIZARD_EDITOR_TEXT_FACE ? k_images[position] : 0;
}

// The controls are bound first, then filled from the definition, then the trigger rule is applied,
// and only at the end does the dialog register with the router, so that messages about recorded
// steps find the lists ready.
BOOL wizard_editor_dialog_class_nt::OnInitDialog() {
    static const char name[] = "wizard_editor_dialog_class_nt::OnInitDialog";
    messaging_dialog_class::OnInitDialog();
    if (font_) {
        SetFont(font_);
        scale_dialog_layout(m_hWnd, scale_, scale_);
        // A font set on a dialog does not reach its controls, so each child is given it in turn.
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) child->SetFont(font_);
    }
    spin_.SubclassDlgItem(ID_IMAGE_SPIN, this);
    type_.SubclassDlgItem(ID_TYPE, this);
    trigger_.SubclassDlgItem(ID_TRIGGER, this);
    modality_.SubclassDlgItem(ID_MODALITY, this);
    body_part_.SubclassDlgItem(ID_BODY_PART, this);
    commands_.SubclassDlgItem(ID_COMMANDS, this);
    // Pairs of control id and string id. A control missing from the template is skipped, and a
    // string that cannot be loaded shows as "XXXXX".
    const struct {
        int id;
        uint32_t text;
    } texts[] = {{1583, 2571}, {1148, 150},  {1585, 3582},  {1575, 3586},  {1578, 3588},  {1579, 3589}, {1580, 364},
                 {1581, 53},   {ID_SAVE, 515}, {ID_CANCEL, 63}, {ID_CONTINUE, 3587}, {1576, 3579}, {1577, 3580},
                 {1582, 746},  {1584, 763}};
    for (const auto& t : texts)
        if (CWnd* item = GetDlgItem(t.id))
            item->SetWindowText(editor_text(t.text, "XXXXX", "wizard_editor_dialog_class_nt::language_init_control").c_str());
    if (title_.length() > 0) SetWindowText(title_.c_str());

    wizard_master_base_class* master = the_wizard_master();
    wizard_definition_ref definition;
    // With no definition to edit, the controls are filled from a new one, so the code below needs
    // no null checks.
    if (!master || master->get_recording_definition(definition) != 0 || !definition) definition = new wizard_definition;

    if (CWnd* w = GetDlgItem(ID_DESCRIPTION)) {
        // EM_LIMITTEXT limits typing but not text set by the program, which is why copy_values
        // cuts both texts again.
        w->SendMessage(EM_LIMITTEXT, WIZARD_EDITOR_DESCRIPTION_CHARS, 0);
        w->SetWindowText(definition->get_description());
    }
    if (CWnd* w = GetDlgItem(ID_NAME)) {
        w->SendMessage(EM_LIMITTEXT, WIZARD_EDITOR_NAME_CHARS, 0);
        w->SetWindowText(definition->get_name());
    }
    spin_.SetRange(0, WIZARD_EDITOR_TEXT_FACE);
    image_position = WIZARD_EDITOR_TEXT_FACE;
    // Finds the spin position for the stored bitmap: 0 keeps the text face, 296 gives position 2,
    // and a number not in k_images, such as 300, leaves -1. That -1 later tells copy_values not to
    // overwrite the bitmap.
    if (definition->get_bitmap() != 0) {
        image_position = -1;
        for (int32_t i = 0; i < WIZARD_EDITOR_TEXT_FACE; ++i)
            if (k_images[i] == definition->get_bitmap()) image_position = i;
    }
    if (image_position >= 0) {
        show_image(image_position);
    } else {
        // A picture outside the six: shown, kept unless the user picks one.
        text_face_shown = 0;
        set_picture(get_scaled_mapped_bitmap(definition->get_bitmap(), button_size_, button_size_, RGB(0, 255, 255),
                                             GetSysColor(COLOR_BTNFACE)));
    }
    // The spin has no position for a foreign picture, so it rests at 0; image_position stays -1
    // until the user moves it.
    spin_.SetPos(image_position < 0 ? 0 : image_position);

    // Type: each level the user's rights on the selected study allow.
    const study_tree_ref study = selected_study();
    if (!study) norva_log_error() << name << ": current study is invalid somehow..." << norva_log_eol;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    // False without a selected study or without the hook, which leaves the user level as the only
    // one offered.
    const auto may = [&](int32_t mode) {
        return study && hooks.check_mode_access_for_study && hooks.check_mode_access_for_study(mode, study.get()) == 1;
    };
    const struct {
        uint32_t text;
        const char* fallback;
        int32_t level;
        bool offered;
    } types[] = {{684, "*User", WIZARD_LEVEL_USER, true},
                 {2194, "*Privilege", WIZARD_LEVEL_PRIVILEGE, may(MODE_PRIVILEGE_WIZARDS)},
                 {645, "*Site", WIZARD_LEVEL_SITE, may(MODE_SITE_WIZARDS)}};
    for (const auto& t : types) {
        if (!t.offered) continue;
        const int at = type_.AddString(editor_text(t.text, t.fallback).c_str());
        // The level travels as item data, so copy_values needs neither the text nor the order of
        // the entries, which varies with the rights.
        type_.SetItemData(at, static_cast<DWORD_PTR>(t.level));
        if (t.level == definition->get_assignment_level()) type_.SetCurSel(at);
    }
    // When the definition's level is not offered, the first entry is selected, and a save then
    // stores that entry's level.
    if (type_.GetCurSel() < 0) type_.SetCurSel(0);

    const struct {
        uint32_t text;
        const char* fallback;
        int32_t group;
    } triggers[] = {{881, "Toolbar", 100},         {3590, "Patient Viewed", 101}, {3645, "First Time Study Viewed", 102},
                    {3644, "Study Viewed", 103},   {6029, "Jog shuttle F1", 104}, {6030, "Jog shuttle F2", 105},
                    {6031, "Jog shuttle F3", 106}, {6032, "Jog shuttle F4", 107}};
    int matched = -1;
    for (const auto& t : triggers) {
        const int at = trigger_.AddString(editor_text(t.text, t.fallback).c_str());
        trigger_.SetItemData(at, static_cast<DWORD_PTR>(t.group));
        if (t.group == definition->get_group()) matched = at;
    }
    trigger_.SetCurSel(0);
    if (matched >= 0) {
        trigger_.SetCurSel(matched);
    } else {
        // A group outside the table cannot be chosen here, so the box is cut to one disabled
        // entry. Its item data holds the original group, and copy_values therefore writes back the
        // same value.
        trigger_.ResetContent();
        const bool study_group = definition->get_group() == WIZARD_GROUP_STUDY_SETUP;
        const int at = trigger_.AddString(
            study_group ? editor_text(1280, "*Study").c_str() : editor_text(677, "*Unknown").c_str());
        trigger_.SetItemData(at, static_cast<DWORD_PTR>(definition->get_group()));
        trigger_.SetCurSel(at);
        trigger_.EnableWindow(FALSE);
    }

    for (const std::string& m : split_list(modalities_)) modality_.AddString(m.c_str());
    for (const std::string& b : split_list(body_parts_)) body_part_.AddString(b.c_str());
    select_text(modality_, definition->get_modality());
    select_text(body_part_, definition->get_body_part());
    // Selecting an entry from code sends no change notification, so the enabling rule has to be
    // applied by hand once.
    OnTriggerChange();

    // The two kinds of wizard share one template: recorded ones show the step panel and command
    // list and hide the script controls, the others do the reverse. OnSave tells them apart by
    // whether the panel has a window.
    if (definition->get_recorded_by_user() == 1) {
        if (panel_->create_window(this) == 0) {
            if (CWnd* place = GetDlgItem(ID_PANEL_PLACE)) {
                RECT p;
                place->GetWindowRect(&p);
                ScreenToClient(&p);
                RECT c;
                panel_->GetClientRect(&c);
                // Left, top and width come from the hidden placeholder, the height from the
                // panel's own client area.
                panel_->MoveWindow(p.left, p.top, p.right - p.left, c.bottom);
                place->ShowWindow(SW_HIDE);
            }
            // Made after the template's controls, it would lie below the
            // group that frames it.
            ::port::win::SetWindowPos(panel_->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            panel_->ShowWindow(SW_SHOW);
            panel_->start();
            fill_command_list(0);
            panel_->select_step(0);
        }
        if (CWnd* w = GetDlgItem(ID_SCRIPT)) w->ShowWindow(SW_HIDE);
        if (CWnd* w = GetDlgItem(ID_RECORDABLE)) w->ShowWindow(SW_HIDE);
    } else {
        for (int id : {static_cast<int>(ID_COMMANDS), 1582, 1584, 1577})
            if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
        if (CWnd* w = GetDlgItem(ID_CONTINUE)) w->EnableWindow(FALSE);
        std::string shown;
        const std::string script = definition->get_script();
        // An edit control breaks lines only at CR LF, so a lone LF gets a CR in front of it and an
        // existing pair is left as it is: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        for (size_t i = 0; i < script.size(); ++i) {
            if (script[i] == '\n' && (i == 0 || script[i - 1] != '\r')) shown += '\r';
            shown += script[i];
        }
        if (CWnd* w = GetDlgItem(ID_SCRIPT)) {
            w->SetWindowText(shown.c_str());
            w->ShowWindow(SW_SHOW);
        }
        if (CWnd* w = GetDlgItem(ID_RECORDABLE)) w->ShowWindow(SW_SHOW);
    }
    // Remembers whether the registration worked, so that close_editor and the destructor only undo
    // one that was made.
    registered_ = register_with_router() == 0;
    norva_log_audit() << name << ": \"" << title_.c_str() << "\" over "
                      << (master ? master->get_record_count() : 0) << " steps" << norva_log_eol;
    return TRUE;
}

// A wizard on a jog shuttle key has no modality or body part. The disabled state is more than
// display: copy_values reads it and stores both as empty.
void wizard_editor_dialog_class_nt::OnTriggerChange() {
    const int sel = trigger_.GetCurSel();
    const int32_t group = sel >= 0 ? static_cast<int32_t>(trigger_.GetItemData(sel)) : 0;
    const bool jog = group >= k_jog_first && group <= k_jog_last;
    modality_.EnableWindow(jog ? FALSE : TRUE);
    body_part_.EnableWindow(jog ? FALSE : TRUE);
}

// Rebuilds the list as "1: ...", "2: ..." with a blank line at the end for the position after the
// last step. The position is held between 0 and the count: with 3 steps, 5 becomes 3, the blank
// line. A step that cannot be fetched still gets its number, so list rows and step positions stay
// equal.
void wizard_editor_dialog_class_nt::fill_command_list(int32_t position) {
    if (!commands_.m_hWnd) return;
    commands_.ResetContent();
    wizard_master_base_class* master = the_wizard_master();
    const int32_t count = master ? master->get_record_count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        wizard_change_ref step;
        master->get_record_entry(i, step);
        norva_wide_string_class action;
        if (step) step->get_action_display_name(action);
        commands_.AddString((std::to_string(i + 1) + ": " + action.c_str()).c_str());
    }
    if (count > 0) commands_.AddString("");
    if (position < 0) position = 0;
    if (position > count) position = count;
    // As in the put-back handler, the panel must not hear of a selection made by code.
    selecting_ = 1;
    commands_.SetCurSel(position);
    selecting_ = 0;
}

// The row number is the step position. The panel can answer with the put-back message, which moves
// the list to another row.
void wizard_editor_dialog_class_nt::OnCommandSelect() {
    if (selecting_) return;
    const int sel = commands_.GetCurSel();
    if (sel >= 0) panel_->select_step(sel);
}

// Writes the controls into the definition. Where a control has nothing to say, because no entry is
// selected or image_position is -1, the definition keeps its value. An empty description takes the
// name.
void wizard_editor_dialog_class_nt::copy_values(wizard_definition& d) {
    std::string title = window_string(GetDlgItem(ID_NAME)).substr(0, WIZARD_EDITOR_NAME_CHARS);
    std::string description = window_string(GetDlgItem(ID_DESCRIPTION)).substr(0, WIZARD_EDITOR_DESCRIPTION_CHARS);
    if (description.empty()) description = title;
    d.set_name(title.c_str());
    d.set_description(description.c_str());
    int sel = type_.GetCurSel();
    if (sel >= 0) d.set_assignment_level(static_cast<int32_t>(type_.GetItemData(sel)));
    sel = trigger_.GetCurSel();
    if (sel >= 0) d.set_group(static_cast<int32_t>(trigger_.GetItemData(sel)));
    if (image_position >= 0) d.set_bitmap(image_bitmap(image_position));
    // The boxes are disabled for a jog trigger; their leftover selection must not be stored as a
    // filter.
    if (modality_.IsWindowEnabled()) {
        d.set_modality(window_string(&modality_).c_str());
        d.set_body_part(window_string(&body_part_).c_str());
    } else {
        d.set_modality("");
        d.set_body_part("");
    }
}

// Unregisters before ending the dialog so that no router message arrives at an editor that is
// closing, and clears the flag so that the destructor does not unregister again.
void wizard_editor_dialog_class_nt::close_editor(int result) {
    if (registered_) unregister_from_router();
    registered_ = false;
    EndDialog(result);
}

// The order matters: the panel's current step is saved, then the recording is ended with 1, and
// only then is the definition fetched. Each failure on the way returns with the editor still open.
void wizard_editor_dialog_class_nt::OnSave() {
    static const char name[] = "wizard_editor_dialog_class_nt::OnSave";
    const bool by_steps = panel_->m_hWnd != nullptr;
    if (by_steps) panel_->save_current();
    wizard_master_base_class* master = the_wizard_master();
    if (master) master->end_recording(1);
    wizard_definition_ref definition;
    if (!master || master->get_recording_definition(definition) != 0 || !definition) {
        norva_log_error() << name << ": could not get recorded wizard object" << norva_log_eol;
        return;
    }
    if (!by_steps) {
        // A script wizard's text comes straight from the edit field. The check box can only turn
        // recorded_by_user on; leaving it unticked changes nothing.
        definition->set_script(window_string(GetDlgItem(ID_SCRIPT)).c_str());
        if (CWnd* w = GetDlgItem(ID_RECORDABLE))
            if (w->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED) definition->set_recorded_by_user(1);
    }
    const std::string title = window_string(GetDlgItem(ID_NAME));
    const norva_string_class caption = editor_text(850, "Record New Wizard");
    const norva_string_class ok = editor_text(402, "OK");
    // Checked before copy_values, so a missing name leaves the definition's name, level, trigger
    // and filters as they were.
    if (title.empty()) {
        norva_string_class text;
        if (get_string_table().load_string(3594, text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = "No Wizard Name.";
        }
        messagebox_class box;
        box.show(screen_number, MESSAGE_ICON_INFORMATION, ok.c_str(), nullptr, text.c_str(), caption.c_str());
        return;
    }
    copy_values(*definition);
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->save_wizard_to_database(get_display_station().database(), definition) != 0) {
        // The wizard stays in the editor rather than being lost unsaved.
        norva_log_error() << name << ": could not store wizard " << definition->get_id() << norva_log_eol;
        store_failed = 1;
        messagebox_class box;
        box.show(screen_number, MESSAGE_ICON_INFORMATION, ok.c_str(), nullptr,
                 editor_text(3596, "The wizard could not be saved.").c_str(), caption.c_str());
        return;
    }
    store_failed = 0;
    norva_log_audit() << name << ": stored wizard " << definition->get_id() << " \"" << definition->get_name()
                      << "\"" << norva_log_eol;
    // Done while the dialog is still open, because a text face is drawn from the name field.
    replace_button_description(*definition);
    main_window_base_class_nt* main = the_main_window_base();
    close_editor(IDOK);
    // A toolbar wizard has no place on a toolbar yet: the customisation
    // sheet opens on the screen under the pointer to give it one.
    image_controller_class* controller = the_image_controller();
    // The dialog is closed by now, so only locals are used from here on. Other trigger groups need
    // no button placed and stop here.
    if (main && controller && definition->get_group() == k_toolbar_group) {
        POINT p = {0, 0};
        int32_t screen = 0;
        // If the pointer's position cannot be turned into a screen number, or the number is
        // negative, the sheet opens on screen 0.
        if (!GetCursorPos(&p) || controller->screen_point_to_main_window(p) != 0 ||
            controller->get_screen_number_from_point(p.x, p.y, screen) != 0 || screen < 0)
            screen = 0;
        norva_log_info() << name << ": wizard " << definition->get_id() << " goes to the customisation sheet on screen "
                         << screen << norva_log_eol;
        main->handle_multibutton_click_event(screen, 0, 0, k_customize_feature, 0);
    }
}

// Swaps the wizard's entry in the button list for one built from the definition. The old entry is
// always removed first, so a wizard whose trigger no longer gives it a button simply loses it.
void wizard_editor_dialog_class_nt::replace_button_description(const wizard_definition& d) {
    button_details_list* list = buttons_ ? buttons_ : global_button_details().get();
    if (!list) return;
    HBITMAP old_face;
    list->remove(d.get_id(), BUTTON_GROUP_WIZARDS, old_face);
    if (!d.is_button_group()) {
        if (old_face) DeleteObject(old_face);
        return;
    }
    button_details* b = new button_details;
    b->button_id = d.get_id();
    b->group_mask = BUTTON_GROUP_WIZARDS;
    // Held between 1 and BUTTON_DETAILS_STATES, the number of states an entry has room for: 0
    // becomes 1.
    b->number_of_states = d.get_states() < 1 ? 1 : d.get_states() > BUTTON_DETAILS_STATES ? BUTTON_DETAILS_STATES
                                                                                          : d.get_states();
    // The face the picture shows, at the button size.
    const HBITMAP face = image_position >= 0 ? draw_face(image_position)
                                             : get_scaled_mapped_bitmap(d.get_bitmap(), button_size_, button_size_,
                                                                        RGB(0, 255, 255), GetSysColor(COLOR_BTNFACE));
    // State 0 and the list picture share one handle, so it must not be deleted once for each.
    b->state_faces[0] = b->list_face = face ? face.id() : 0;
    b->state_labels[0] = d.get_description();
    if (b->number_of_states > 1) b->state_labels[1] = d.get_name();
    b->wizard_group = d.get_group();
    b->enabled = d.is_disabled() ? 0 : 1;
    list->append(b);
    // The toolbars draw the new face before the old one goes.
    if (main_window_base_class_nt* main = the_main_window_base()) main->refresh_all_button_faces(BUTTON_GROUP_WIZARDS);
    // The handles are compared because a deleted handle's number, or the same bitmap, could
    // otherwise be the face now in use.
    if (old_face && old_face != face) DeleteObject(old_face);
}

// The edited values go into the definition, the master gets it, and the editor closes before the
// recorder starts, so that the editor is no longer registered when new steps arrive. Without a
// recording definition a new one is made first.
void wizard_editor_dialog_class_nt::OnContinue() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return;
    wizard_definition_ref definition;
    if (master->get_recording_definition(definition) != 0 || !definition)
        if (master->initialize_new_wizard_object(definition) != 0 || !definition) return;
    copy_values(*definition);
    record_wizard_dialog_class_nt* recorder = the_record_wizard_dialog();
    if (!recorder) return;
    // Shows the record button as pressed, since the recording is resumed from here and not by a
    // click on that button.
    if (main_window_base_class_nt* main = the_main_window_base()) main->set_button_state_everywhere(RECORD_BUTTON, 1);
    master->set_recording_definition(definition);
    close_editor(IDOK);
    recorder->start_recording();
}

// Nothing is copied or stored. The dialog result is IDOK as for saving and continuing, so it does
// not tell the three apart.
void wizard_editor_dialog_class_nt::OnCancelWizard() {
    if (wizard_master_base_class* master = the_wizard_master()) master->end_recording(0);
    close_editor(IDOK);
}

LRESULT wizard_editor_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // An up-down control reports its new position as a WM_VSCROLL with SB_THUMBPOSITION, the
    // position in the high word and its own handle in l. The end-of-scroll notice carries a
    // different code and is passed over. The base class still receives the message.
    if (message == WM_VSCROLL && spin_.m_hWnd && static_cast<uint32_t>(l) == spin_.m_hWnd.id() &&
        LOWORD(w) == SB_THUMBPOSITION)
        show_image(static_cast<int16_t>(HIWORD(w)));
    return messaging_dialog_class::WindowProc(message, w, l);
}
