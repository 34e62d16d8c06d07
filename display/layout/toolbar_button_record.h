// One button placed on one toolbar: the rows of norva_display_toolbar_buttons
// as the toolbars and the user's toolbar store hold them, in counted lists.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

class toolbar_button_record : public norva_refable_class {
public:
    toolbar_button_record(int32_t toolbar, int32_t button, int32_t x, int32_t y)
        : toolbar_id(toolbar), button_id(button), column(x), row(y) {}

    int32_t toolbar_id;
    // The feature id, which is also the control id of the button's window.
    int32_t button_id;
    // The cell, 0..19 each.
    int32_t column;
    int32_t row;
    int32_t state = 0;
    int32_t enabled = 1;
    int32_t visible = 1;
};
