// The operating modes' toolbar buttons: for each mode 0 to 158 the feature
// of its button (0 for a mode without one) and the state the button takes
// while the mode is current; and the modes that keep the image scope. It
// lies in the seam because the user's rights are read by these buttons.
#pragma once
#include <cstdint>

enum { MODE_TABLE_SIZE = 159 };

struct mode_toolbar_row {
    int32_t feature;
    int32_t state;
};

// The row of a mode; false (and a row of zeros) outside 0 to 158.
bool mode_toolbar_table(int32_t mode, mode_toolbar_row& out);

// 1 for the modes that work on one image whatever the global scope, else 0.
int is_scope_keeping_mode(int32_t mode);
inline int is_image_scope_mode(int32_t mode) { return is_scope_keeping_mode(mode); }
