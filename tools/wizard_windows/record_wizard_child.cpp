/*
 * Edits the steps of a wizard being recorded: one step at a time, with its action, its context and
 * its parameter values in rows. The steps live in the wizard master; the panel holds a reference
 * to the current one and writes typed values back through save_current when the user moves on. The
 * flag modified says that the rows hold unsaved input, so code that changes the step, the scroll
 * position or the record must first save it or clear the flag. A refused value keeps the user on
 * the step, with a message naming the parameter. After a change to the record, load_steps rebuilds
 * the step list and show_step fills the rows.
 */
#include "tools/wizard_windows/record_wizard_child.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "port/controls/std_controls.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "tools/wizard_windows/record_wizard_dialog.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_script_details.h"

using namespace port::win;
using port::afx::CComboBox;
using port::afx::CString;
using port::afx::CWnd;

namespace {

// A language text, else the fallback after a debug line under name.
norva_string_class panel_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class out;
    if (get_string_table().load_string(id, out) != 0) {
        norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class(fallback);
    }
    return out;
}

// The contexts whose image value is stored as typed; in the others the stored number is one below
// the typed one.
bool every_nth(int32_t context) {
    return context == CONTEXT_NTH_IN_CLICKED_SERIES || context == CONTEXT_NTH_IN_CLICKED_STUDY ||
           context == CONTEXT_NTH_IN_SERIES || context == CONTEXT_NTH_IN_STUDY ||
           context == CONTEXT_NTH_IN_ALL_STUDIES;
}

// An id that is neither study nor series reads the image value; save_current stores by the same
// rule.
int32_t stored_value(const wizard_context_parameters& p, int32_t text_id) {
    if (text_id == CONTEXT_PARAMETER_STUDY) return p.study_number;
    if (text_id == CONTEXT_PARAMETER_SERIES) return p.series_number;
    return p.image_value;
}

std::string combo_text(CComboBox& box) {
    CString text;
    box.GetWindowText(text);
    return text.GetString();
}

}  // namespace

// Turns typed text into the stored form: "3" gives 2, or 3 for the image value of an every-nth
// context. Returns 0 for refused text and then leaves *stored alone. A parsed 0 counts just when
// the text is exactly "0", which is how text without a number is told from a real zero; "00" is
// refused.
int record_panel_context_value(const char* text, int32_t context, int32_t text_id, int32_t* stored) {
    int32_t value = 0;
    const char* from = text ? text : "";
    // Leading blanks are read past, as a typed " 3" means 3.
    while (*from == ' ' || *from == '\t') ++from;
    wizard_leading_integer(from, &value);
    if (value == 0 && std::strcmp(text ? text : "", "0") != 0) return 0;
    const bool as_typed = text_id == CONTEXT_PARAMETER_IMAGE && every_nth(context);
    // The lowest number has no stored form one below it.
    if (!as_typed && value == INT32_MIN) return 0;
    *stored = as_typed ? value : value - 1;
    return 1;
}

// The reverse of record_panel_context_value: a stored 2 shows as "3", or as "2" for the image
// value of an every-nth context. An id that is none of the three gives empty text.
norva_string_class record_panel_context_text(int32_t stored, int32_t context, int32_t text_id) {
    if (text_id == CONTEXT_PARAMETER_IMAGE && every_nth(context)) return norva_string_class(std::to_string(stored).c_str());
    // Widened before adding, so the highest stored number 2147483647 shows as 2147483648 and does
    // not overflow.
    if (text_id == CONTEXT_PARAMETER_IMAGE || text_id == CONTEXT_PARAMETER_SERIES || text_id == CONTEXT_PARAMETER_STUDY)
        return norva_string_class(std::to_string(static_cast<int64_t>(stored) + 1).c_str());
    return norva_string_class("");
}

// The value rows, and the opening and closing of the lists, are not in this map; WindowProc
// handles them by id range.
BEGIN_MESSAGE_MAP(record_wizard_child_class_nt, port::afx::CDialog)
    ON_CONTROL(CBN_SELCHANGE, ID_STEP, &record_wizard_child_class_nt::OnStepChange)
    ON_CONTROL(CBN_SELCHANGE, ID_ACTION, &record_wizard_child_class_nt::OnActionChange)
    ON_CONTROL(CBN_SELCHANGE, ID_CONTEXT, &record_wizard_child_class_nt::OnContextChange)
    ON_BN_CLICKED(ID_DELETE, &record_wizard_child_class_nt::OnDelete)
    ON_BN_CLICKED(ID_INSERT, &record_wizard_child_class_nt::OnInsert)
    ON_BN_CLICKED(ID_FINISH, &record_wizard_child_class_nt::OnFinish)
END_MESSAGE_MAP()

record_wizard_child_class_nt::record_wizard_child_class_nt(CWnd* parent, int32_t layout)
    : messaging_dialog_class(RECORD_PANEL_TEMPLATE, parent), recording_layout(layout), parent_(parent) {
    set_dialog_name("record_wizard_child_class_nt");
}

record_wizard_child_class_nt::~record_wizard_child_class_nt() = default;

// Can be called again: an existing window is kept and the result is 0. A null parent leaves the
// one given to the constructor in place.
int record_wizard_child_class_nt::create_window(CWnd* parent) {
    static const char name[] = "record_wizard_child_class_nt::create_window";
    if (m_hWnd) return 0;
    if (parent) parent_ = parent;
    if (!Create(RECORD_PANEL_TEMPLATE, parent_)) {
        norva_log_error() << name << ": could not create the panel" << norva_log_eol;
        return -1;
    }
    return 0;
}

BOOL record_wizard_child_class_nt::OnInitDialog() {
    static const char name[] = "record_wizard_child_class_nt::OnInitDialog";
    messaging_dialog_class::OnInitDialog();
    step_list_.SubclassDlgItem(ID_STEP, this);
    action_list_.SubclassDlgItem(ID_ACTION, this);
    context_list_.SubclassDlgItem(ID_CONTEXT, this);
    // The rows' control ids must run on without gaps from the first one, here and wherever a row
    // is found by adding its number.
    for (int i = 0; i < RECORD_PANEL_WIZARD_ROWS; ++i) wizard_values_[i].SubclassDlgItem(ID_WIZARD_VALUE + i, this);
    for (int i = 0; i < RECORD_PANEL_CONTEXT_ROWS; ++i) context_values_[i].SubclassDlgItem(ID_CONTEXT_VALUE + i, this);
    scroll_.SubclassDlgItem(ID_SCROLL, this);
    const struct {
        int id;
        uint32_t text;
    } texts[] = {{ID_DELETE, 135}, {ID_INSERT, 3529}, {ID_FINISH, 985}, {ID_WIZARD_GROUP, 3581}, {ID_CONTEXT_GROUP, 3583}};
    for (const auto& t : texts)
        if (CWnd* item = GetDlgItem(t.id)) item->SetWindowText(panel_text(name, t.text, "XXXXX").c_str());
    // Stays hidden until lay_out_for_recording places it.
    if (CWnd* finish = GetDlgItem(ID_FINISH)) finish->ShowWindow(SW_HIDE);
    if (!recording_layout) step_list_.ShowWindow(SW_HIDE);
    scroll_.ShowWindow(SW_HIDE);
    return TRUE;
}

// Puts the action list, Insert and Finish side by side in three equal columns, with Delete below
// them. The host is set even without a window, since OnFinish needs it.
void record_wizard_child_class_nt::lay_out_for_recording(record_wizard_dialog_class_nt* owner) {
    host = owner;
    if (!m_hWnd) return;
    CWnd* insert = GetDlgItem(ID_INSERT);
    CWnd* finish = GetDlgItem(ID_FINISH);
    if (!insert || !finish) return;
    RECT a, b;
    action_list_.GetWindowRect(&a);
    insert->GetWindowRect(&b);
    ScreenToClient(&a);
    ScreenToClient(&b);
    // From the list's left edge to the Insert button's right edge. With edges 10 and 310 the
    // columns start at 10, 110 and 210, and each control is 98 wide, leaving a gap of 2. Both
    // rectangles are read before anything moves.
    const int width = (b.right - a.left) / 3;
    // The action list keeps its own height (its list drops below).
    action_list_.MoveWindow(a.left, a.top, width - 2, a.bottom - a.top);
    const int top = a.top, height = b.bottom - b.top;
    insert->MoveWindow(a.left + width, top, width - 2, height);
    finish->MoveWindow(a.left + 2 * width, top, width - 2, height);
    if (CWnd* del = GetDlgItem(ID_DELETE)) {
        RECT s;
        step_list_.GetWindowRect(&s);
        ScreenToClient(&s);
        del->MoveWindow(s.left, top + height + 2, s.right - s.left + 40, height);
    }
    insert->ShowWindow(SW_SHOW);
    finish->ShowWindow(SW_SHOW);
    action_list_.ShowWindow(SW_SHOW);
}

void record_wizard_child_class_nt::set_texts(const char* modality, const char* body_part) {
    modality_list = modality ? modality : "";
    body_part_list = body_part ? body_part : "";
}

void record_wizard_child_class_nt::fill_action_list() {
    if (!m_hWnd) return;
    action_list_.ResetContent();
    // ResetContent has taken out the added entry as well, so its index must not be used again.
    extra_action_item = 0;
    wizard_master_base_class* master = the_wizard_master();
    registered_action_list actions;
    if (!master || master->get_list_of_registered_wizard_actions(actions) != 0) return;
    for (const auto& a : actions) {
        const int at = action_list_.AddString(a->display_name.c_str());
        // The action index travels as item data, because the item's place in the list need not
        // equal it.
        if (at >= 0) action_list_.SetItemData(at, static_cast<DWORD_PTR>(a->action_index));
    }
}

// Opens on the last recorded step. The flag is cleared first, so input left from an earlier use is
// not written into a step; an empty record or a missing master gives position -1.
int record_wizard_child_class_nt::start() {
    modified = 0;
    fill_action_list();
    wizard_master_base_class* master = the_wizard_master();
    return load_steps(master ? master->get_record_count() - 1 : -1);
}

// Rebuilds the step list and then shows a position. Callers clear or save pending input first,
// because show_step would otherwise save the rows into the step still held.
int record_wizard_child_class_nt::load_steps(int32_t position) {
    if (!m_hWnd) return 0;
    wizard_master_base_class* master = the_wizard_master();
    const int32_t count = master ? master->get_record_count() : 0;
    step_list_.ResetContent();
    for (int32_t i = 0; i < count; ++i) {
        const int at = step_list_.AddString(std::to_string(i + 1).c_str());
        step_list_.SetItemData(at, static_cast<DWORD_PTR>(i));
    }
    // The blank entry stands for the place after the last step, where choosing an action appends
    // one. With 3 steps the items are "1", "2", "3" and blank at index 3, so an item's place is
    // also its step position; OnStepChange relies on that.
    const int blank = step_list_.AddString("");
    step_list_.SetItemData(blank, static_cast<DWORD_PTR>(-1));
    return show_step(position);
}

void record_wizard_child_class_nt::remove_extra_action() {
    // Index 0 stands for no added entry.
    if (extra_action_item <= 0 || !m_hWnd) return;
    action_list_.DeleteString(static_cast<UINT>(extra_action_item));
    extra_action_item = 0;
}

// Puts the step list back on the current step, tells the parent and shows which parameter was
// refused. save_current must have returned 0 just before, as it sets the name shown here.
void record_wizard_child_class_nt::refuse_step_change() {
    static const char name[] = "record_wizard_child_class_nt::show_step";
    select_position_item(step_position);
    int32_t position = step_position;
    if (parent_ && parent_->m_hWnd) {
        shell_word words[1] = {static_cast<shell_word>(position)};
        // The words are on this stack frame, which is fine for SendMessage because it returns
        // after the parent has handled them; a posted message would read them too late.
        parent_->SendMessage(WM_USER + RECORD_PANEL_STEP_PUT_BACK, reinterpret_cast<WPARAM>(words), 1);
    }
    // Marked as not closed while the message box is up, and set back once it has been answered.
    list_closed = 0;
    const std::string text = std::string(panel_text(name, 3595, "Invalid parameter").c_str()) + ": " +
                             invalid_parameter_name.c_str();
    messagebox_class box;
    box.show(0, MESSAGE_ICON_INFORMATION, panel_text(name, 402, "OK").c_str(), nullptr, text.c_str(),
             panel_text(name, 850, "Record New Wizard").c_str());
    list_closed = 1;
}

// The one place where the current step changes. Unsaved input is written first; if it is refused,
// the result is -1 and the old step stays current. A position without an entry, such as the blank
// one, leaves no current step and empty rows.
int record_wizard_child_class_nt::show_step(int32_t position) {
    if (modified == 1 && save_current() == 0) {
        refuse_step_change();
        return -1;
    }
    // Cleared here too, because save_current can return 1 without saving, for instance when there
    // is no current step.
    modified = 0;
    wizard_master_base_class* master = the_wizard_master();
    current_step.release();
    if (position >= 0 && master) {
        wizard_change_ref step;
        if (master->get_record_entry(position, step) == 1) current_step = step;
    }
    if (m_hWnd) {
        remove_extra_action();
        if (!current_step) {
            action_list_.SetCurSel(-1);
            context_list_.ResetContent();
        } else {
            int found = -1;
            const int32_t action = current_step->get_action_id();
            for (int i = 0; i < action_list_.GetCount(); ++i)
                if (static_cast<int32_t>(action_list_.GetItemData(i)) == action) found = i;
            // A step may hold an action that the registered list lacks. It gets an entry of its
            // own, remembered so that the next step shown removes it.
            if (found < 0) {
                norva_wide_string_class display;
                current_step->get_action_display_name(display);
                found = action_list_.AddString(display.c_str());
                action_list_.SetItemData(found, static_cast<DWORD_PTR>(action));
                extra_action_item = found;
            }
            action_list_.SetCurSel(found);
            fill_context_list();
        }
        // Also run without a step, which retires the rows of the one shown before.
        fill_context_rows();
        fill_wizard_rows();
    }
    select_position_item(position);
    return 0;
}

// Selects within 0 to count, where count is the blank entry. With 3 steps, -1 gives 0 and 7 gives
// 3; with no steps both give 0, which is then the blank entry. step_position keeps the limited
// value, so it can equal count but not exceed it.
void record_wizard_child_class_nt::select_position_item(int32_t position) {
    wizard_master_base_class* master = the_wizard_master();
    const int32_t count = master ? master->get_record_count() : 0;
    int32_t item = position;
    if (position < 1) item = 0;
    if (position >= count) item = count;
    if (m_hWnd) step_list_.SetCurSel(item);
    step_position = item;
}

int record_wizard_child_class_nt::select_step(int32_t position) {
    // The list's count includes the blank entry, so the place after the last step can be selected.
    // A position outside the list does nothing and returns 0, while a refused save returns -1.
    if (!m_hWnd || position < 0 || position >= step_list_.GetCount()) return 0;
    step_list_.SetCurSel(position);
    remove_extra_action();
    return show_step(position);
}

void record_wizard_child_class_nt::fill_context_list() {
    static const char name[] = "record_wizard_child_class_nt::populate_context_combo";
    if (!current_step) return;
    context_list_.ResetContent();
    const int32_t own = current_step->get_context_parameters().context_number;
    int selected = -1;
    for (int32_t c = 0; c < WIZARD_CONTEXTS; ++c) {
        if (current_step->allowed_in_context(c) != 1) continue;
        const int at = context_list_.AddString(context_lookup_table::name(c).c_str());
        context_list_.SetItemData(at, static_cast<DWORD_PTR>(c));
        if (c == own) selected = at;
    }
    // With no context allowed, one entry with the data -1 is shown; a negative context has no
    // parameter rows in fill_context_rows and save_current.
    if (context_list_.GetCount() == 0) {
        const int at = context_list_.AddString(panel_text(name, 3640, "XXXX").c_str());
        context_list_.SetItemData(at, static_cast<DWORD_PTR>(-1));
    }
    // If the step's own context is not among the allowed ones, the first entry is shown.
    context_list_.SetCurSel(selected >= 0 ? selected : 0);
}

// The recording layout hides an unused row, so that shrink_group can close the space; the other
// layout leaves it in place, greyed. The fill methods undo both by showing and enabling the row.
void record_wizard_child_class_nt::retire_row(CWnd& label, CComboBox& value) {
    label.SetWindowText("");
    value.ResetContent();
    value.SetWindowText("");
    if (recording_layout) {
        label.ShowWindow(SW_HIDE);
        value.ShowWindow(SW_HIDE);
    } else {
        label.EnableWindow(FALSE);
        value.EnableWindow(FALSE);
    }
}

// last_label_id is the id of the first row's label; adding rows - 1 reaches the last one in use.
// With the group's top at 50 and that label's bottom at 120, the new bottom is 130 and the height
// 80. No rows give a height of 0.
void record_wizard_child_class_nt::shrink_group(int group_id, int last_label_id, int32_t rows) {
    if (!recording_layout) return;
    CWnd* group = GetDlgItem(group_id);
    if (!group) return;
    RECT g;
    group->GetWindowRect(&g);
    ScreenToClient(&g);
    int bottom = g.top;
    if (rows > 0)
        if (CWnd* label = GetDlgItem(last_label_id + rows - 1)) {
            RECT l;
            label->GetWindowRect(&l);
            ScreenToClient(&l);
            bottom = l.bottom + 10;
        }
    group->MoveWindow(g.left, g.top, g.right - g.left, bottom - g.top);
}

// The context comes from the list, which may differ from the step's saved one after a new choice,
// but the values come from the step. Text typed in these rows and not yet saved is therefore lost
// here.
void record_wizard_child_class_nt::fill_context_rows() {
    static const char name[] = "record_wizard_child_class_nt::set_correct_context_parameters";
    int32_t context = CONTEXT_NONE;
    const int sel = context_list_.GetCurSel();
    if (current_step && sel >= 0) context = static_cast<int32_t>(context_list_.GetItemData(sel));
    const int32_t count = context >= 0 ? context_lookup_table::parameter_count(context) : 0;
    for (int32_t i = 0; i < RECORD_PANEL_CONTEXT_ROWS; ++i) {
        CWnd* label = GetDlgItem(ID_CONTEXT_LABEL + i);
        if (!label) continue;
        if (i >= count) {
            retire_row(*label, context_values_[i]);
            continue;
        }
        const int32_t id = context_lookup_table::parameter_lr_id(i, context);
        norva_string_class text;
        if (get_string_table().load_string(static_cast<uint32_t>(id), text) != 0) {
            norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
            text = ("Parameter " + std::to_string(i)).c_str();
        }
        label->SetWindowText(text.c_str());
        const int32_t value = stored_value(current_step->get_context_parameters(), id);
        context_values_[i].ResetContent();
        context_values_[i].SetWindowText(record_panel_context_text(value, context, id).c_str());
        for (CWnd* w : {label, static_cast<CWnd*>(&context_values_[i])}) {
            w->ShowWindow(SW_SHOW);
            w->EnableWindow(TRUE);
        }
    }
    context_rows_shown = count;
    shrink_group(ID_CONTEXT_GROUP, ID_CONTEXT_LABEL, count);
}

// Shows a window of the step's parameters: row i holds parameter first + i, where first is the
// scroll position. Details that cannot be read, or an action that is not listed, give no rows.
void record_wizard_child_class_nt::fill_wizard_rows() {
    static const char name[] = "record_wizard_child_class_nt::set_correct_wizard_parameters";
    wizard_script_details_ref details;
    int32_t count = 0;
    if (current_step) {
        if (current_step->get_script_details(details) != 0)
            norva_log_debug() << name << ": unable to get script details for currently selected wizard action"
                              << norva_log_eol;
        else if (details->get_listed())
            count = current_step->get_parameter_count();
    }
    int32_t first = 0;
    if (count > RECORD_PANEL_WIZARD_ROWS) {
        scroll_.SetScrollRange(0, count - RECORD_PANEL_WIZARD_ROWS, FALSE);
        first = scroll_.GetScrollPos();
        // The scroll position may come from a step with more parameters. With two parameters more
        // than there are rows, the highest valid start is 2, so an old position of 5 becomes 2.
        if (first > count - RECORD_PANEL_WIZARD_ROWS) first = count - RECORD_PANEL_WIZARD_ROWS;
        if (first < 0) first = 0;
        scroll_.SetScrollPos(first);
        scroll_.ShowWindow(SW_SHOW);
    } else {
        scroll_.SetScrollPos(0);
        scroll_.ShowWindow(SW_HIDE);
    }
    const int32_t rows = count > RECORD_PANEL_WIZARD_ROWS ? RECORD_PANEL_WIZARD_ROWS : count;
    for (int32_t i = 0; i < RECORD_PANEL_WIZARD_ROWS; ++i) {
        CWnd* label = GetDlgItem(ID_WIZARD_LABEL + i);
        if (!label) continue;
        CComboBox& box = wizard_values_[i];
        if (i >= rows) {
            retire_row(*label, box);
            continue;
        }
        const int32_t p = first + i;
        norva_wide_string_class title, value;
        current_step->get_parameter_name(p, title);
        current_step->get_parameter_display_value(p, value);
        label->SetWindowText(title.c_str());
        box.ResetContent();
        wizard_parameter_value_list values;
        current_step->get_parameter_values_list(p, values);
        norva_string_class script;
        current_step->get_parameter_script_value(p, script);
        int match = -1;
        for (const auto& item : values) {
            const int at = box.AddString(item->display_text.c_str());
            box.SetItemData(at, static_cast<DWORD_PTR>(item->value));
            // An enumerated value shows its display text: either form names it.
            if (match < 0 && (std::strcmp(item->script_text.c_str(), value.c_str()) == 0 ||
                              std::strcmp(item->script_text.c_str(), script.c_str()) == 0))
                match = at;
        }
        // Without a match the current value is shown as text, even if the list does not offer it.
        // The first entry is chosen just when there is a list and the value is empty.
        if (match >= 0)
            box.SetCurSel(match);
        else if (box.GetCount() == 0 || value.get_length() > 0)
            box.SetWindowText(value.c_str());
        else
            box.SetCurSel(0);
        for (CWnd* w : {label, static_cast<CWnd*>(&box)}) {
            w->ShowWindow(SW_SHOW);
            w->EnableWindow(TRUE);
        }
    }
    wizard_rows_shown = rows;
    shrink_group(ID_WIZARD_GROUP, ID_WIZARD_LABEL, rows);
}

// Writes the rows into the current step. Returns 1 when saved or when there is nothing it can
// save, and 0 when a value is refused; invalid_parameter_name then holds its name for
// refuse_step_change.
int record_wizard_child_class_nt::save_current() {
    static const char name[] = "record_wizard_child_class_nt::save_current";
    if (!current_step || !m_hWnd) return 1;
    wizard_script_details_ref details;
    if (current_step->get_script_details(details) != 0) {
        norva_log_debug() << name << ": unable to get script details for currently selected wizard action"
                          << norva_log_eol;
        return 1;
    }
    // Every value is checked before any is set, so a refused row leaves the
    // step as it was.
    std::vector<std::pair<int32_t, std::string>> values;
    if (details->get_listed()) {
        // Must be the same start the rows were filled with, or values would go to the wrong
        // parameters. That is why scroll_to saves before it moves the bar.
        const int32_t first = wizard_rows_shown > 0 ? scroll_.GetScrollPos() : 0;
        for (int32_t i = 0; i < wizard_rows_shown && i < RECORD_PANEL_WIZARD_ROWS; ++i) {
            const int32_t p = first + i;
            CComboBox& box = wizard_values_[i];
            std::string text = combo_text(box);
            if (box.GetCount() > 0) {
                // The selection is asked before the text, because during CBN_SELCHANGE the edit
                // part still holds the old text. Typed text that equals an entry counts as that
                // entry; other text goes to the check below as it is.
                int sel = box.GetCurSel();
                if (sel < 0) sel = box.FindStringExact(-1, text.c_str());
                wizard_parameter_value_item_ref item;
                if (sel >= 0 &&
                    current_step->find_parameter_value_item(p, static_cast<int32_t>(box.GetItemData(sel)), item) == 0 &&
                    item)
                    text = item->script_text.c_str();
            }
            if (current_step->is_valid_script_value(p, text.c_str()) != 1) {
                current_step->get_parameter_name(p, invalid_parameter_name);
                return 0;
            }
            values.emplace_back(p, text);
        }
    }
    // Built new, so a number that the chosen context has no row for gets the record's initial
    // value and not the step's former one.
    wizard_context_parameters record;
    bool context_chosen = false;
    const int sel = context_list_.GetCurSel();
    if (sel >= 0) {
        const int32_t context = static_cast<int32_t>(context_list_.GetItemData(sel));
        record.context_number = context;
        context_chosen = true;
        const int32_t count = context >= 0 ? context_lookup_table::parameter_count(context) : 0;
        for (int32_t i = 0; i < count && i < RECORD_PANEL_CONTEXT_ROWS; ++i) {
            const int32_t id = context_lookup_table::parameter_lr_id(i, context);
            int32_t stored = 0;
            if (record_panel_context_value(combo_text(context_values_[i]).c_str(), context, id, &stored) != 1) {
                norva_string_class label;
                if (get_string_table().load_string(static_cast<uint32_t>(id), label) != 0) {
                    norva_log_debug() << "record_wizard_child_class_nt::get_context_parameter"
                                      << ": unable to load Language resource string" << norva_log_eol;
                    label = ("Context Parameter " + std::to_string(i)).c_str();
                }
                invalid_parameter_name = label;
                return 0;
            }
            if (id == CONTEXT_PARAMETER_STUDY)
                record.study_number = stored;
            else if (id == CONTEXT_PARAMETER_SERIES)
                record.series_number = stored;
            else
                record.image_value = stored;
        }
    }
    for (const auto& v : values) current_step->set_parameter_by_script_value(v.first, v.second.c_str());
    if (context_chosen) current_step->set_context_parameters(record);
    modified = 0;
    return 1;
}

// Without commit nothing is saved and the result is 0. With it, pending input must be accepted and
// the record must hold at least one step for a result of 1.
int record_wizard_child_class_nt::end(int32_t commit) {
    if (commit != 1) return 0;
    if (modified == 1 && save_current() == 0) {
        refuse_step_change();
        return 0;
    }
    wizard_master_base_class* master = the_wizard_master();
    return master && master->get_record_count() > 0 ? 1 : 0;
}

// In screen coordinates, as is top_of_wizard_group; a caller that places child controls must
// convert them.
int32_t record_wizard_child_class_nt::bottom_of_taller_group() {
    int32_t bottom = 0;
    for (int id : {static_cast<int>(ID_WIZARD_GROUP), static_cast<int>(ID_CONTEXT_GROUP)})
        if (CWnd* g = GetDlgItem(id)) {
            RECT r;
            g->GetWindowRect(&r);
            if (r.bottom > bottom) bottom = r.bottom;
        }
    return bottom;
}

int32_t record_wizard_child_class_nt::top_of_wizard_group() {
    CWnd* g = GetDlgItem(ID_WIZARD_GROUP);
    if (!g) return 0;
    RECT r;
    g->GetWindowRect(&r);
    return r.top;
}

void record_wizard_child_class_nt::OnStepChange() {
    // The list already shows the new item here; if the old step's values are refused, show_step
    // puts the selection back.
    const int sel = step_list_.GetCurSel();
    if (sel < 0) return;
    remove_extra_action();
    show_step(sel);
}

// Appends when the blank entry is current, otherwise puts the new action in the current step's
// place. With 3 steps, position 3 appends and position 1 replaces the second step. If no change
// can be created, the record stays as it was.
void record_wizard_child_class_nt::replace_with_action(int32_t action_index) {
    wizard_master_base_class* master = the_wizard_master();
    wizard_change_ref fresh;
    if (!master || master->create_change(action_index, fresh) != 0 || !fresh) return;
    const int32_t count = master->get_record_count();
    // The changed step's values are the new action's defaults: nothing to
    // write back from the rows of the old one.
    modified = 0;
    if (step_position >= count) {
        master->record_action(fresh, 0);
        load_steps(master->get_record_count() - 1);
    } else {
        master->replace_action_in_record_list(step_position, fresh);
        load_steps(step_position);
    }
}

void record_wizard_child_class_nt::OnActionChange() {
    const int sel = action_list_.GetCurSel();
    if (sel < 0) return;
    const int32_t action = static_cast<int32_t>(action_list_.GetItemData(sel));
    // Picking the step's own action again must not replace its values with defaults.
    if (current_step && current_step->get_action_id() == action) return;
    if (modified == 1 && save_current() == 0) {
        refuse_step_change();
        return;
    }
    replace_with_action(action);
}

void record_wizard_child_class_nt::OnContextChange() {
    modified = 1;
    fill_context_rows();
}

void record_wizard_child_class_nt::OnDelete() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master || !current_step || step_position >= master->get_record_count()) return;
    // Input for the step being deleted is dropped; otherwise load_steps would check it and could
    // refuse to go on.
    modified = 0;
    const int32_t at = step_position;
    master->replace_action_in_record_list(at, wizard_change_ref());
    // The count is read again after the change. If it falls from 3 to 2, deleting position 2 shows
    // position 1, while deleting position 0 shows the step that moved up. An emptied record gives
    // -1.
    load_steps(at < master->get_record_count() ? at : master->get_record_count() - 1);
}

// Inserts before the current step, or at the end when the blank entry is current, and makes the
// new step current. Pending input is saved first, while the rows still belong to their step.
void record_wizard_child_class_nt::OnInsert() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return;
    if (modified == 1 && save_current() == 0) {
        refuse_step_change();
        return;
    }
    const int sel = action_list_.GetCurSel();
    // With nothing picked in the action list, action 0 is used.
    const int32_t action = sel >= 0 ? static_cast<int32_t>(action_list_.GetItemData(sel)) : 0;
    wizard_change_ref fresh;
    if (master->create_change(action, fresh) != 0 || !fresh) return;
    const int32_t at = step_position < master->get_record_count() ? step_position : master->get_record_count();
    master->insert_action_into_record_list(at, fresh);
    load_steps(at);
}

void record_wizard_child_class_nt::OnFinish() {
    // The host is set by lay_out_for_recording; without it the button does nothing.
    if (host) host->end_recording(1);
}

// Saves, limits the position to the bar's range and fills the rows again. The save must come
// before SetScrollPos, because save_current works out parameter numbers from the bar.
void record_wizard_child_class_nt::scroll_to(int32_t position) {
    if (modified == 1 && save_current() == 0) {
        refuse_step_change();
        return;
    }
    int lo = 0, hi = 0;
    scroll_.GetScrollRange(&lo, &hi);
    if (position < lo) position = lo;
    if (position > hi) position = hi;
    scroll_.SetScrollPos(position);
    fill_wizard_rows();
}

void record_wizard_child_class_nt::OnValueChange() { modified = 1; }

// For the action "set_state" the second parameter's choices depend on the first. Both must be in
// view as rows 0 and 1, hence the tests for two rows and a scroll position of 0.
void record_wizard_child_class_nt::refresh_dependent_states() {
    wizard_script_details_ref details;
    if (!current_step || current_step->get_script_details(details) != 0 ||
        std::strcmp(details->name.c_str(), "set_state") != 0 || wizard_rows_shown < 2 ||
        scroll_.GetScrollPos() != 0)
        return;
    // A new identifier has its own states: the list is made again and the
    // same place in it chosen.
    const int kept = wizard_values_[1].GetCurSel();
    // Saving writes the new identifier into the step, from which fill_wizard_rows then gets the
    // second list. A refused value leaves the rows as they are, without a message.
    if (save_current() == 0) return;
    fill_wizard_rows();
    if (kept >= 0 && kept < wizard_values_[1].GetCount()) wizard_values_[1].SetCurSel(kept);
    // save_current cleared the flag, but the entry chosen again by place may be a different state
    // from the one saved.
    modified = 1;
}
void record_wizard_child_class_nt::OnListDropped() { list_closed = 0; }
void record_wizard_child_class_nt::OnListClosed() { list_closed = 1; }

LRESULT record_wizard_child_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_VSCROLL) {
        const int code = LOWORD(w);
        const int at = scroll_.GetScrollPos();
        int to = at;
        if (code == SB_LINEDOWN) to = at + 1;
        if (code == SB_LINEUP) to = at - 1;
        if (code == SB_PAGEDOWN) to = at + RECORD_PANEL_WIZARD_ROWS;
        if (code == SB_PAGEUP) to = at - RECORD_PANEL_WIZARD_ROWS;
        if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) to = HIWORD(w);
        // Codes that move nothing, such as the end of a scroll, leave the position equal, so the
        // rows are not saved and refilled for them.
        if (to != at) scroll_to(to);
        return 0;
    }
    if (message == WM_COMMAND) {
        const int id = LOWORD(w), code = HIWORD(w);
        const bool value_row = (id >= ID_WIZARD_VALUE && id < ID_WIZARD_VALUE + RECORD_PANEL_WIZARD_ROWS) ||
                               (id >= ID_CONTEXT_VALUE && id < ID_CONTEXT_VALUE + RECORD_PANEL_CONTEXT_ROWS);
        const bool any_list = value_row || id == ID_STEP || id == ID_ACTION || id == ID_CONTEXT;
        if (any_list && code == static_cast<int>(CBN_DROPDOWN)) OnListDropped();
        if (any_list && code == static_cast<int>(CBN_CLOSEUP)) OnListClosed();
        if (value_row && (code == static_cast<int>(CBN_SELCHANGE) || code == static_cast<int>(CBN_EDITCHANGE)))
            OnValueChange();
        // Runs after OnValueChange has set the flag. The message still goes on to the base class,
        // whose message map calls the handlers for the step, action and context lists.
        if (id == ID_WIZARD_VALUE && code == static_cast<int>(CBN_SELCHANGE)) refresh_dependent_states();
    }
    return messaging_dialog_class::WindowProc(message, w, l);
}
