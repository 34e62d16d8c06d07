// The study fix-up window (mode 148, button 2289, unverified studies only):
// the outside fix-up control corrects the selected study's data; the window
// keeps the control on the study selected as patients and studies change,
// and after a successful fix-up reloads every displayed study by its ref
// and shows the patient that now holds the corrected study. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>

#include "tools/modes/controller_mode.h"
#include "tools/wrappers/fixup_control.h"

enum : int32_t { FIXUP_DIALOG_TEMPLATE = 192, FIXUP_CONTROL_ID = 10135, FIXUP_MODE = 148, FIXUP_FEATURE = 2289 };

class fixup_dialog_class : public controller_mode_skeleton_class {
public:
    fixup_dialog_class();
    ~fixup_dialog_class() override;

    port::win::BOOL OnInitDialog() override;
    // Shown centred on screen 0 for its screen's selected study: 0 or -1.
    int start_mode(int32_t mode) override;
    // The control told the newly selected study: 1, or -1 without one.
    int OnZeltoFixUp();
    // The control's result: on success the display is updated and the
    // window hides; a failure keeps both.
    void OnFixupAttemptedFixupControl(port::win::BOOL success);
    // Every displayed study reloaded by its ref and the patient now holding
    // the corrected study shown (else the last): 0 or -1.
    int update_screen_after_fixup();
    // Unregistered, the control closed, hidden.
    void hide_fixup();

    // The window update form 4 makes again is made under it.
    void set_parent_window(port::afx::CWnd* parent) { parent_window_ = parent; }

    // The station's message box (text, title). Replaceable by tests.
    std::function<void(const char* text, const char* title)> show_box;

    C_fixup_control m_fixup;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void OnOK() override {}
    void OnCancel() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    DECLARE_EVENTSINK_MAP()

private:
    port::afx::CWnd* parent_window_ = nullptr;
};

// Makes the window's object at start-up and enters its keys: 0 or -1.
int make_fixup_dialog(port::afx::CWnd* parent);
