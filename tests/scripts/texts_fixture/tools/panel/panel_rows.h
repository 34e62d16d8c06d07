/*
 * Fixes the field order that the brace-initialised button rows rely on.
 */
#pragma once
#include <cstdint>
struct panel_button_row {
    int32_t button_id;
    int32_t tooltip_string_ids[2];
    int32_t description_string_id;
};
