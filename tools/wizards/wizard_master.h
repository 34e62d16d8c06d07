// The program's wizard master: the window-side slots that hand a synthetic
// mouse event to the main window's image handlers, write an image cell's
// picture to a bitmap file, and tidy the operating mode after a wizard ran.
#pragma once
#include "tools/wizards/wizard_master_base.h"

class wizard_master_class : public wizard_master_base_class {
public:
    wizard_master_class() = default;
    ~wizard_master_class() override = default;

    // 0, or -1 for no event or an action outside 0 to 7.
    int handle_mouse_event(wizard_mouse_event_ref event, int32_t cell_value) override;
    int write_bitmap_file(widget_image_ref cell, norva_string_class file_name) override;
    // Leaves the scout mode when no study on screen has a scout, and modes
    // 7 and 8 when state 2002 is off; then empties the token table.
    int cleanup_after_wizard() override;
};
