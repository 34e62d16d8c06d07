// The recording window: while the user records a wizard it floats at 100,
// 100 with the step panel, rolled up to its title bar unless the pointer is
// over a step with parameters or a list is open. The record button (2237)
// starts it (mode 111) and ends it (mode 112); an end with steps offers the
// wizard editor, "Add New Wizard", with the toolbars disabled around it.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_string.h"
#include "shell/seam/shell_messages.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizard_windows/record_wizard_child.h"

enum {
    RECORD_WINDOW_TEMPLATE = 113,
    RECORD_START_MODE = 111,
    RECORD_END_MODE = 112,
    RECORD_BUTTON = 2237,
    RECORD_TIMER = 1001,
    RECORD_TIMER_MS = 300,
    RECORD_WINDOW_X = 100,
    RECORD_WINDOW_Y = 100,
};

// 1223 under the names of its two sides: the wizards page sends it before
// it opens a wizard, and the recording window hears it as an edit started,
// ending a recording cut short.
enum : uint32_t {
    WM_STOP_WIZARD_RECORDING = stop_wizard_recording_message,
    wizard_edit_started_message = stop_wizard_recording_message,
};

class button_details_list;
class wizard_master_base_class;

class record_wizard_dialog_class_nt : public controller_mode_skeleton_class {
public:
    record_wizard_dialog_class_nt();
    ~record_wizard_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    int start_recording();
    // 1: the user ended it (the editor follows when steps were recorded);
    // 0: cut short.
    int end_recording(int32_t flag);
    // The recorder whose steps the window shows and ends; without one the
    // record button does nothing.
    int set_steps(wizard_master_base_class* recorder);
    int set_button_details(button_details_list* list, int32_t size);
    void set_lists(const char* modality_list, const char* body_part_list);

    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { end_recording(1); }
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // One tick of the roll-up: 1 when the window is expanded after it.
    int roll(int32_t timer_id);
    // The roll-up's rule: the pointer over a step with parameters, or a
    // list open.
    int wants_expanded(int32_t pointer_inside) const;

    record_wizard_child_class_nt& panel() { return *panel_; }
    int32_t recording() const { return recording_; }
    // The editor of the last end; set while it runs (tests drive it there).
    static std::function<void(class wizard_editor_dialog_class_nt&)>& editor_hook();

private:
    std::unique_ptr<record_wizard_child_class_nt> panel_;
    wizard_master_base_class* steps_ = nullptr;
    button_details_list* buttons_ = nullptr;
    int32_t button_size_ = 40;
    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    int32_t recording_ = 0;
    int32_t timer_ = 0;
};

// Makes the program's recording window, hidden, its keys in the mode map:
// 0 or -1.
int make_record_wizard_dialog(port::afx::CWnd* parent);
// The program's recording window; null until the main window makes it.
record_wizard_dialog_class_nt*& the_record_wizard_dialog();
