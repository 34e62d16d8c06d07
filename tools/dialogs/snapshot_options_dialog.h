// What a snapshot is to hold, asked before it is taken: its name (at most 31
// characters, editable or not), the parts of the display it keeps
// (SNAPSHOT_CONTENT_ flags) and the days it is kept (1 to 365; none for the
// rounds, whose snapshots do not expire). Modal, the toolbars off while it
// is open.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "shell/seam/nt_dialog.h"

enum : int32_t {
    SNAPSHOT_OPTIONS_TEMPLATE = 7412,
    SNAPSHOT_NAME_LIMIT = 31,
    SNAPSHOT_DAYS_DEFAULT = 30,
    SNAPSHOT_DAYS_MOST = 365,
};

class snapshot_options_dialog_class_nt : public CNTDialog {
public:
    enum {
        IDD = SNAPSHOT_OPTIONS_TEMPLATE,
        IDC_NAME = 1001,
        IDC_DAYS = 1002,
        IDC_WINDOWS = 1003,
        IDC_GEOMETRY = 1004,
        IDC_NAME_LABEL = 1005,
        IDC_EXPIRE_LABEL = 1006,
        IDC_DAYS_LABEL = 1007,
    };
    snapshot_options_dialog_class_nt(port::afx::CWnd* parent, const char* name, int32_t name_editable, int32_t days,
                                     int32_t rond);

    port::win::BOOL OnInitDialog() override;
    void OnOK() override;

    // The answers once OK ended the dialog.
    norva_string_class name;
    int32_t content_flags = 0;
    int32_t days = SNAPSHOT_DAYS_DEFAULT;

    // The days' text checked: 0 with the days, else the message number
    // (3763 above 365, 3764 below 1).
    static int32_t check_days(const char* text, int32_t& days);

private:
    int32_t name_editable_, rond_;
};

// 1 for OK (name, flags and days filled), 0 for Cancel.
int ask_snapshot_options(norva_string_class& name, int32_t name_editable, int32_t& content_flags, int32_t& days,
                         port::afx::CWnd* parent, int32_t rond);
