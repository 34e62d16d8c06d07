// The magnify mode's window (template 141): a left click magnifies the
// clicked image by one step, a middle click reduces it. Made once by the
// main window's table of tool dialogs, it lives on the heap and goes with
// its window.
#pragma once
#include "tools/modes/magnify_dialog.h"

class magnify_dialog_class_nt : public magnify_dialog_class {
public:
    enum { IDD = 141 };
    magnify_dialog_class_nt() = default;

    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_middle_up(int32_t x, int32_t y, int32_t cell) override;

protected:
    void PostNcDestroy() override;
};

// The window made under parent, its keys entered into the program's
// controller-mode map and the object left to its window. 0 or -1 (logged).
int make_magnify_dialog(port::afx::CWnd* parent);
