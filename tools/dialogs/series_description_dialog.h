// The series description dialog of the hanging-protocol page, which reloads
// its series descriptions after it: a window around the outside series
// description control, which the dialog makes, hands the station's values
// and starts, and which ends the dialog when the user is done with it.
#pragma once
#include "shell/seam/nt_dialog.h"
#include "tools/wrappers/series_description_control.h"

class series_description_dialog_class_nt : public CNTDialog {
public:
    enum { IDD = 141, IDC_SERIES_DESCRIPTION = 1027 };
    explicit series_description_dialog_class_nt(port::afx::CWnd* parent = nullptr);

    port::win::BOOL OnInitDialog() override;

    C_norva_series_description m_series_description;

protected:
    void OnDoneSeriesDescription();
    DECLARE_EVENTSINK_MAP()
};
