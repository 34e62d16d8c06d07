/*
 * Defines one constant row per button, giving its id and text ids.
 */
#include "tools/panel/panel_rows.h"

const panel_button_row k_buttons[] = {
    {20, {6, 0}, 7},
    {21, {30, 30}, 30},
};
