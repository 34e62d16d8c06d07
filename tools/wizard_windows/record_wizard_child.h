// The step panel: one step of the wizard being recorded or edited (its
// action, context and parameters), with the steps chosen by number, deleted
// and inserted. It edits the master's record list in place. Two layouts:
// recording (step numbers shown, unused rows hidden, groups shrink to their
// rows) and editor (step numbers hidden, unused rows disabled).
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "port/afx/ctrls.h"
#include "shell/seam/nt_dialog.h"
#include "tools/wizards/wizard_change_base.h"

class record_wizard_dialog_class_nt;

enum {
    RECORD_PANEL_TEMPLATE = 114,
    RECORD_PANEL_WIZARD_ROWS = 5,
    RECORD_PANEL_CONTEXT_ROWS = 3,
    // To the parent, with the position's address and 1, after a refused
    // change of step.
    RECORD_PANEL_STEP_PUT_BACK = 579,
};

class record_wizard_child_class_nt : public messaging_dialog_class {
public:
    enum {
        IDD = RECORD_PANEL_TEMPLATE,
        ID_STEP = 1217,
        ID_ACTION = 1197,
        ID_CONTEXT = 1198,
        ID_DELETE = 1195,
        ID_INSERT = 10121,
        ID_FINISH = 10122,
        ID_WIZARD_GROUP = 1199,
        ID_CONTEXT_GROUP = 1200,
        ID_WIZARD_LABEL = 1201,
        ID_WIZARD_VALUE = 1206,
        ID_CONTEXT_LABEL = 1211,
        ID_CONTEXT_VALUE = 1214,
        ID_SCROLL = 1590,
    };

    record_wizard_child_class_nt(port::afx::CWnd* parent, int32_t recording_layout);
    ~record_wizard_child_class_nt() override;

    // The parent's window (the template's child) from template 114: 0 or -1.
    int create_window(port::afx::CWnd* parent);
    // Action list, Insert and Finish side by side in thirds.
    void lay_out_for_recording(record_wizard_dialog_class_nt* owner);
    // Fills the step numbers and shows the step at the position.
    int load_steps(int32_t position);
    // The actions, then the last step: 0, or -1 when its step was refused.
    int start();
    // 1 when commit is 1, the current step writes back and the record list
    // holds a step; otherwise 0.
    int end(int32_t commit);
    // Writes the rows into the current step: 1, or 0 with the invalid
    // parameter's name kept.
    int save_current();
    // Shows the step at a position (-1: none; the step count: a new step):
    // 0, or -1 when the current step could not be written back.
    int show_step(int32_t position);
    // Selects the step number's item and shows it when the list has it.
    int select_step(int32_t position);
    int no_rows_shown() const { return wizard_rows_shown == 0 && context_rows_shown == 0; }
    // Screen coordinates: the bottom of the taller group, the top of the
    // wizard group.
    int32_t bottom_of_taller_group();
    int32_t top_of_wizard_group();
    void set_texts(const char* modality_list, const char* body_part_list);

    // The handlers.
    void OnStepChange();
    void OnActionChange();
    void OnContextChange();
    void OnDelete();
    void OnInsert();
    void OnFinish();
    void OnValueChange();
    // A set_state step's states follow its identifier (row 0).
    void refresh_dependent_states();
    void OnListDropped();
    void OnListClosed();
    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void scroll_to(int32_t position);

    port::afx::CComboBox& step_list() { return step_list_; }
    port::afx::CComboBox& action_list() { return action_list_; }
    port::afx::CComboBox& context_list() { return context_list_; }
    port::afx::CComboBox& wizard_value(int32_t row) { return wizard_values_[row]; }
    port::afx::CComboBox& context_value(int32_t row) { return context_values_[row]; }
    port::afx::CScrollBar& scroll_bar() { return scroll_; }

    record_wizard_dialog_class_nt* host = nullptr;
    int32_t wizard_rows_shown = 0;
    int32_t context_rows_shown = 0;
    wizard_change_ref current_step;
    int32_t modified = 0;
    int32_t recording_layout = 0;
    // 0 while a parameter list is dropped or the invalid-parameter box shows.
    int32_t list_closed = 1;
    norva_wide_string_class invalid_parameter_name;
    int32_t step_position = 0;
    int32_t extra_action_item = 0;
    norva_string_class modality_list;
    norva_string_class body_part_list;

private:
    void fill_action_list();
    void fill_context_list();
    void fill_context_rows();
    void fill_wizard_rows();
    void remove_extra_action();
    // A row not in use: emptied, then hidden or disabled by the layout.
    void retire_row(port::afx::CWnd& label, port::afx::CComboBox& value);
    void shrink_group(int group_id, int last_label_id, int32_t rows);
    // Puts the step number back and tells the user which value was refused.
    void refuse_step_change();
    void select_position_item(int32_t position);
    // Replaces the current step by a fresh step of the selected action.
    void replace_with_action(int32_t action_index);

    port::afx::CWnd* parent_ = nullptr;
    port::afx::CComboBox step_list_, action_list_, context_list_;
    port::afx::CComboBox wizard_values_[RECORD_PANEL_WIZARD_ROWS];
    port::afx::CComboBox context_values_[RECORD_PANEL_CONTEXT_ROWS];
    port::afx::CScrollBar scroll_;

    DECLARE_MESSAGE_MAP()
};

// Context values as the panel shows them (numbers from 1; "Every Nth" image
// values as N) and reads them back: 1 with the stored value, 0 for a text
// that is empty or reads as 0 without being "0".
int record_panel_context_value(const char* text, int32_t context, int32_t text_id, int32_t* stored);
norva_string_class record_panel_context_text(int32_t stored, int32_t context, int32_t text_id);
