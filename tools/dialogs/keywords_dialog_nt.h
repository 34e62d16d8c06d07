// The keywords tool (mode 57, template 139): the outside keywords component
// made by ProgID at each start, handed the station's values and the study
// selected on the mode's screen, run, and let go.
#pragma once
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/keywords_component.h"

class keywords_dialog_class_nt : public controller_mode_skeleton_class {
public:
    enum { IDD = 139, KEYWORDS_MODE = 57 };
    keywords_dialog_class_nt() = default;
    ~keywords_dialog_class_nt() override { m_keywords.ReleaseDispatch(); }

    // 0, or -1 (a refused start, no component, no study).
    int start_mode(int32_t mode) override;

    void set_owned_by_window() { owned_by_window_ = true; }

    C_keywords_component m_keywords;

protected:
    // The study selected on the screen: 0, else non-zero.
    virtual int selected_study(int32_t screen, study_tree_ref& out);
    void PostNcDestroy() override;

private:
    bool owned_by_window_ = false;
};

// The tool made under parent (its window when it first starts), its keys
// entered: 0 or -1.
int make_keywords_dialog(port::afx::CWnd* parent);
