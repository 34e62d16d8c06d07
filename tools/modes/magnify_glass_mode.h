// The magnifying glass mode (operating mode 35): each left click on an
// image cell opens one more glass there, at the place, size and level the
// last glass left; a right click gives the base mode back.
#pragma once
#include "tools/modes/controller_mode.h"

enum { MAGNIFY_GLASS_MODE = 35 };

class magnify_glass_mode_class_nt : public controller_mode_dialog_class {
public:
    enum { IDD = 141 };
    magnify_glass_mode_class_nt() = default;

    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The glasses are owned by this window.
    void set_glass_parent(port::afx::CWnd* parent) { glass_parent = parent; }

protected:
    void PostNcDestroy() override;

private:
    port::afx::CWnd* glass_parent = nullptr;
};

// The mode's window made under parent (the glasses' owner too), its keys
// entered into the program's controller-mode map and the object left to
// its window. 0 or -1 (logged).
int make_magnify_glass_mode(port::afx::CWnd* parent);
