// The magnify mode's window (template 141): a left click or a wheel notch
// up magnifies the clicked image by one step, a middle click or a notch
// down reduces it, about the point under the pointer. Made once by the
// main window's table of tool dialogs, it lives on the heap and goes with
// its window.
#pragma once
#include "tools/modes/magnify_dialog.h"

class magnify_dialog_class_nt : public magnify_dialog_class {
public:
    enum { IDD = 141 };
    magnify_dialog_class_nt();

    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_middle_up(int32_t x, int32_t y, int32_t cell) override;
    // The wheel record {x, y, cell, keys, delta}: 1 magnified, 0 refused.
    int OnImageMouseWheel(int32_t x, int32_t y, int32_t cell, int32_t delta);
    // Moves (x, y) towards the canvas centre by the ratio of the levels so
    // that the stored pixel under it stays under it after the step.
    int scale_coordinates_proportionately(int32_t screen, int32_t button, const widget_image_ref& cell, int32_t& x,
                                          int32_t& y, int32_t& at_limit) override;

protected:
    void PostNcDestroy() override;
};

// The window made under parent, its keys entered into the program's
// controller-mode map and the object left to its window. 0 or -1 (logged).
int make_magnify_dialog(port::afx::CWnd* parent);
