// The screen the GDI stand-in draws for: its pixel format, the size of the
// primary monitor and the DPI, from port.conf ("screen.format",
// "screen.width", "screen.height", "screen.dpi"; PORT_SCREEN_FORMAT and the
// like override them), and the count of live GDI objects tests watch.
#pragma once
#include <cstdint>

namespace port {

enum class screen_format { bgrx32, rgb565, rgb555, pal8, pal8_static_grey };

struct screen_settings {
    screen_format format = screen_format::bgrx32;
    int width = 1280;
    int height = 1024;
    int dpi = 96;
    // Non-zero: the bits per pixel GetDeviceCaps reports instead of the
    // format's, so that tests meet a screen the format cannot draw (4 bits).
    int reported_bits = 0;
};

// The settings in force; read from port.conf on first use.
screen_settings screen_current();

// Replaces the settings (the display fixture of the test kit; port.conf is
// not read again) and puts the system palette back to its start.
void screen_set(const screen_settings& settings);

// Reads port.conf again, with the same effect on the system palette.
void screen_reload();

// "bgrx32", "rgb565", "rgb555", "pal8", "pal8-static-grey"; false for any other.
bool screen_format_parse(const char* text, screen_format* out);

// How many GDI objects (bitmaps, palettes, brushes, regions, DCs) are alive,
// stock objects not counted.
uint32_t gdi_object_count();

}  // namespace port
