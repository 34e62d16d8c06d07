// The study information pane: the outside study information control of the
// study selected on the pane's screen, told the study, the user and his
// rights on it each time the study changes. It stays on the first screen of
// the slot showing its study and hides itself for a dictated study, a user
// without the right to view study information, or a screen without a
// study. Made once by the main window's table of tool dialogs; it opens
// itself on a new patient when the user's profile asks for it.
#pragma once
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/study_info_control.h"

enum {
    STUDY_INFO_VIEW_MODE = 62,
    STUDY_INFO_RIGHT_68 = 68,
    STUDY_INFO_RIGHT_69 = 69,
    STUDY_INFO_RIGHT_70 = 70,
};

class study_info_dialog_class : public controller_mode_skeleton_class {
public:
    enum { IDD = 144, IDC_STUDY_INFO = 1071 };
    study_info_dialog_class();
    ~study_info_dialog_class() override = default;

    port::win::BOOL OnInitDialog() override;
    // 0, or -1 (a refused start, no study, a failed retrieval).
    int start_mode(int32_t mode) override;

    // The study into the control: 0 (shown, or hidden without the right),
    // or -1.
    int retrieve_study_info(study_tree_class* study);
    // A new patient or a study shown: 0 (nothing to do), 1, or -1.
    int OnNewPatient();
    // Another change: 1, 0, or -1.
    int OnCheckValidity();
    // The control shows the study again when the status change is its.
    int refresh_on_status_change(int32_t study_ref);

    void OnHideStudyInfoControl();
    void OnIgnoredStudyInfoControl() {}
    void OnResizeStudyInfoControl();
    void OnClickStudyInfoControl(port::win::LONG button);

    // The study the form shows (null before the first).
    const study_tree_ref& shown_study() const { return shown_; }
    void set_owned_by_window() { owned_by_window_ = true; }

    C_study_info_control m_control;

protected:
    // 1 when the user may use the mode on the study.
    virtual int study_access(int32_t mode, study_tree_class& study);
    // The study selected on the screen: 0, else non-zero.
    virtual int selected_study(int32_t screen, study_tree_ref& out);

    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void OnCancel() override;
    void PostNcDestroy() override;
    DECLARE_EVENTSINK_MAP()

private:
    int first_screen_of_slot(int32_t& first);
    void hide_pane();
    void place_control();

    study_tree_ref shown_;
    study_tree_ref released_;
    bool owned_by_window_ = false;
};

// The pane made under parent, the object left to its window: 0 or -1.
int make_study_info_dialog(port::afx::CWnd* parent);
