// The comments window (mode 84, template 149): the outside comments control
// of the current patient, handed the patient when the mode starts and on
// each new patient while it shows. Made once, hidden, by the main window's
// table of tool dialogs.
#pragma once
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/show_all_comments.h"

class show_all_comments_dialog_class : public controller_mode_skeleton_class {
public:
    enum { IDD = 149, IDC_COMMENTS = 1075, SHOW_ALL_COMMENTS_MODE = 84 };
    show_all_comments_dialog_class();
    ~show_all_comments_dialog_class() override = default;

    int start_mode(int32_t mode) override;
    int reset_mode() override { return 0; }
    int register_wizard_actions() override { return 0; }
    // Hides the window: 1.
    int stop_mode();
    // 1 (handed, or hidden: nothing done), 0 without a current patient.
    int OnPatientChange(port::win::WPARAM w = 0, port::win::LPARAM l = 0);
    port::win::BOOL OnInitDialog() override;
    port::win::BOOL PreTranslateMessage(port::win::MSG* msg) override;

    void set_owned_by_window() { owned_by_window_ = true; }
    void hide();

    C_ShowAllComments m_comments;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void OnCancel() override { hide(); }
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void PostNcDestroy() override;

private:
    bool owned_by_window_ = false;
};

// The window made hidden under parent, its keys entered: 0 or -1.
int make_show_all_comments_dialog(port::afx::CWnd* parent);
