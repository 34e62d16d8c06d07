// The study list pane (template 146): the outside study list control of the
// current patient's studies in the archive, fed the patient's linked ids
// and loaded studies, its events turned into the station's messages; it
// keeps the main window's priors button (2205) labelled with the number of
// prior studies. Made once by the main window's table of tool dialogs.
#pragma once
#include <vector>

#include "tools/modes/controller_mode.h"
#include "tools/wrappers/study_list_control.h"

class main_window_base_class_nt;

enum { STUDY_LIST_BUTTON = 2205, STUDY_LIST_PLAIN_BITMAP = 545, STUDY_LIST_PRIORS_BITMAP = 183 };

class study_list_dialog_class : public controller_mode_skeleton_class {
public:
    enum { IDD = 146, IDC_STUDY_LIST = 1036 };
    // main: whose priors button the pane keeps (null: none).
    explicit study_list_dialog_class(main_window_base_class_nt* main = nullptr);
    ~study_list_dialog_class() override;

    port::win::BOOL OnInitDialog() override;
    int start_mode(int32_t mode) override { return show_form(mode); }

    // 0, or -1 (a refused start, a control that did not start).
    int show_form(int32_t mode);
    // The query of the current patient's ids and loaded studies: 0 or -1.
    int refresh_query();
    // Nothing while hidden or once after an add from the list.
    int refresh_unless_skipped();
    int OnPatientChangeEnd();
    int OnUpdateStudyListButton();

    void OnStudyListAddToWorklistStudyListControl(port::win::LONG study_ref);
    void OnStudyListAddToWorklistAndDisplayStudyListControl(port::win::LONG study_ref);
    void OnShowReportStudyListControl(port::win::LONG study_ref, const char* accession, const char* study_date);
    void OnRetrieveStudyListControl(port::win::LONG study_ref, port::win::LONG, port::win::LONG, const char*);
    void OnCloseStudyListControl();
    void OnMouseStudyListControl(short button, short, float, float);
    void OnClickStudyListControl(port::win::LONG button);

    int32_t prior_count() const { return prior_count_; }
    bool control_started() const { return started_; }
    // The ids the last query passed (the patient's group, or its own id).
    const std::vector<norva_string_class>& queried_patient_ids() const { return queried_ids_; }

    // The object goes with its window (made on the heap by the maker).
    void set_owned_by_window() { owned_by_window_ = true; }

    C_study_list_control m_control;

protected:
    // The button's face and label on every toolbar that has it: 0.
    virtual int set_priors_button(const char* label, bool priors);
    // The button's flag on every toolbar: 0.
    virtual int set_priors_button_flag(int32_t flag);
    // 1 when the study belongs to a queried patient (one bound select), else
    // 0 (a line).
    virtual int study_of_queried_patient(const char* name, int32_t study_ref);

    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void OnCancel() override;
    void PostNcDestroy() override;
    DECLARE_EVENTSINK_MAP()

private:
    void add_to_worklist(const char* name, int32_t study_ref, const char* signal_name);
    void hide_pane();
    void resize_control(int width, int height);
    void recreate_window();

    // Posted to itself: the button's face again once the patient change's
    // toolbars show.
    static constexpr port::win::UINT priors_button_message = port::win::WM_USER + 2205;
    norva_string_class button_label_;
    bool button_priors_ = false;
    main_window_base_class_nt* main_;
    bool started_ = false;
    bool start_failed_ = false;
    int32_t just_added_ = 0;
    int32_t placed_ = 0;
    int32_t prior_count_ = 0;
    float scale_factor_ = 1.0f;
    std::vector<norva_string_class> queried_ids_;
    bool owned_by_window_ = false;
};

// The pane made under parent (the main window, whose button it keeps), its
// keys entered into the program's controller-mode map, the object left to
// its window. 0 or -1 (logged).
int make_study_list_dialog(port::afx::CWnd* parent);
