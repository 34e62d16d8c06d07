// The series link tool's floating window (template 206): three check boxes
// choose what linked series carry besides the link itself (navigation,
// window level, magnification), kept as the link state (key 2157) and,
// between runs, as the window data of its stored position. The window
// shows at the pointer when the mode starts and hides itself once the
// pointer has left it.
#pragma once
#include <cstdint>

#include "tools/modes/series_tools.h"

enum {
    SERIES_LINK_TEMPLATE = 206,
    SERIES_LINK_STATE = 2157,
    SERIES_LINK_TIMER = 10127,
    SERIES_LINK_TIMER_MS = 400,
};

// The link state the three boxes give: 3 with Navigation, else 1; + 4
// with Window level, + 8 with Magnification.
int32_t series_link_value(bool navigation, bool window_level, bool magnification);
// The stored window data as a link state: decimal 0 to 15, else 0 (a
// line for any other non-empty text).
int32_t series_link_value_of_data(const char* data);
// Where a window of width x height goes with the pointer at (px, py) on a
// monitor of mw x mh: centred across the pointer, its top at it, kept on
// the monitor (sized down to it).
void series_link_place(int32_t px, int32_t py, int32_t width, int32_t height, int32_t mw, int32_t mh, int32_t& x,
                       int32_t& y, int32_t& w, int32_t& h);

class series_link_dialog_class_nt : public series_link_dialog_class {
public:
    enum { IDD = SERIES_LINK_TEMPLATE, ID_NAVIGATION = 1766, ID_WINDOW_LEVEL = 1767, ID_MAGNIFICATION = 1768 };
    series_link_dialog_class_nt();

    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    void OnCheckBox();
    afx_msg void OnTimer(port::win::UINT_PTR id);

    int32_t navigation = 0;
    int32_t window_level = 0;
    int32_t magnification = 0;
    int32_t hidden = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

// The mode's window made under parent, its keys entered into the program's
// controller-mode map and the object left to its window. 0 or -1 (logged).
int make_series_link_dialog(port::afx::CWnd* parent);
