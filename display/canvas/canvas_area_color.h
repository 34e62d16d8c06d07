// Area colours of a canvas: ranges of pixel values painted in fixed colours
// instead of grey, the small palette they take their colours from, and the
// conversions of a colour into the screen's pixel forms.
#pragma once
#include <cstdint>

#include "base/array_storage.h"
#include "base/norva_refable.h"
#include "port/gdi/gdi.h"

// The twenty colours an 8-bit screen keeps fixed (0-9, 246-255) and orange.
enum canvas_palette_color_enum {
    CANVAS_PALETTE_BLACK = 0,
    CANVAS_PALETTE_DARK_RED = 1,
    CANVAS_PALETTE_DARK_GREEN = 2,
    CANVAS_PALETTE_DARK_YELLOW = 3,
    CANVAS_PALETTE_DARK_BLUE = 4,
    CANVAS_PALETTE_DARK_MAGENTA = 5,
    CANVAS_PALETTE_DARK_CYAN = 6,
    CANVAS_PALETTE_LIGHT_GREY = 7,
    CANVAS_PALETTE_MONEY_GREEN = 8,
    CANVAS_PALETTE_SKY_BLUE = 9,
    CANVAS_PALETTE_ORANGE = 10,
    CANVAS_PALETTE_CREAM = 246,
    CANVAS_PALETTE_MEDIUM_GREY = 247,
    CANVAS_PALETTE_DARK_GREY = 248,
    CANVAS_PALETTE_RED = 249,
    CANVAS_PALETTE_GREEN = 250,
    CANVAS_PALETTE_YELLOW = 251,
    CANVAS_PALETTE_BLUE = 252,
    CANVAS_PALETTE_MAGENTA = 253,
    CANVAS_PALETTE_CYAN = 254,
    CANVAS_PALETTE_WHITE = 255,
};

// One range: the limits (both included) and a canvas_palette_color_enum value.
struct canvas_area_color_region {
    int32_t low;
    int32_t high;
    int32_t color;
};
static_assert(sizeof(canvas_area_color_region) == 12, "regions are compared byte for byte");

class image_canvas_area_color_class : public norva_refable_class {
public:
    // No regions; limits are stored values unless modality_values is set.
    explicit image_canvas_area_color_class(int32_t modality_values = 0);
    image_canvas_area_color_class(const image_canvas_area_color_class& other);
    image_canvas_area_color_class& operator=(const image_canvas_area_color_class& other);
    virtual ~image_canvas_area_color_class() = default;

    // Appends a region; -1 (logged) when memory runs out.
    int add_region(int32_t low, int32_t high, int32_t color);
    int32_t region_count() const { return count_; }
    int32_t modality_values() const { return modality_values_; }

    int get_region_info(int32_t index, canvas_area_color_region& out) const;
    // Same regions, byte for byte; a null other equals a set without regions.
    // The modality flag is not compared.
    bool equals(const image_canvas_area_color_class* other) const;
    // A region limit as a stored pixel value: itself, or with the modality
    // flag through the rescale, rounded half away from zero and held within
    // the 32-bit range.
    int32_t value_to_stored(int32_t value, double slope, double intercept) const;

private:
    array_storage_class<canvas_area_color_region> regions_;
    int32_t modality_values_;
    int32_t count_;
};

// The colour of a palette value (red in the low byte); black, with an info
// line, for a value outside the palette.
port::win::COLORREF color_from_canvas_palette(int32_t value);
// 5-5-5 (flag set) or 5-6-5: red and blue rounded and held at 31, green cut.
uint16_t colorref_to_16_bit(int32_t fifteen_bit, port::win::COLORREF color);
uint16_t palette_color_to_16_bit(int32_t fifteen_bit, int32_t value);
// 0x00RRGGBB.
uint32_t colorref_to_32_bit(port::win::COLORREF color);

// The 16-bit pixel of one colour; the grey tables, the false-colour tables
// and the area colours all round through it.
inline uint16_t rgb_to_16_bit(int32_t fifteen_bit, uint32_t r, uint32_t g, uint32_t b) {
    if (fifteen_bit) {
        const uint32_t rr = r < 252 ? (r + 4) >> 3 : 31;
        const uint32_t bb = b < 252 ? (b + 4) >> 3 : 31;
        return static_cast<uint16_t>(rr << 10 | (g >> 3) << 5 | bb);
    }
    const uint32_t rr = r < 250 ? (r + 6) >> 3 : 31;
    const uint32_t bb = b < 254 ? (b + 2) >> 3 : 31;
    return static_cast<uint16_t>(rr << 11 | (g >> 2) << 5 | bb);
}
