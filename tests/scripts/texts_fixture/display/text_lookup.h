/*
 * Declares the text lookup by id and pairs ids with fallbacks.
 */
#pragma once
#include <cstdint>
int display_load_string(uint32_t id, norva_string_class& text);
struct panel_text {
    uint32_t id;
    const char* fallback;
};
enum { PANEL_WIDTH_TEXT = 12, PANEL_FRAME = 20 };
