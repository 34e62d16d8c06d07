// The pseudo-colour palette a canvas can be given: three 256-entry tables
// indexed by the displayed grey value, and the palette's number (0: none).
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

class canvas_external_palette_class : public norva_refable_class {
public:
    // The identity ramp in all three tables, palette number 0.
    canvas_external_palette_class();
    virtual ~canvas_external_palette_class() = default;

    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    uint32_t palette_number;
};
