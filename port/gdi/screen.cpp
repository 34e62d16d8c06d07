/*
 * Keeps one shared description of the screen (size, dpi, pixel format) together with its 256-entry
 * system palette. The configuration is read on first use or on an explicit reload, unless settings
 * are put in place directly; each of these rebuilds the palette and discards entries written
 * since. Palette pixel formats point into that shared palette, so later writes to it show through
 * them. A running count of GDI objects and a fixed halftone colour table are kept alongside.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "port/core/config.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace {

// The 20 colours every 8-bit screen keeps: entries 0-9 and 246-255.
const uint32_t static_low[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
const uint32_t static_high[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                  0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

struct screen_state {
    std::mutex lock;
    bool loaded = false;
    screen_settings settings;
    uint32_t palette[256] = {};
};

screen_state& state() {
    // Allocated once and never freed, so pointers into the palette stay valid until the process
    // ends.
    static screen_state* s = new screen_state;
    return *s;
}

// A missing or empty setting gives the fallback silently; a bad one is logged first. Both limits
// are allowed values.
int config_int(const char* key, int fallback, int low, int high) {
    static const char name[] = "port::config_int";
    std::string text = config_value(key, "");
    if (text.empty()) return fallback;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Text left after the digits, as in "96dpi", is refused. Numbers too big for strtol come back
    // as the extreme long values and fail the range test.
    if (*end != '\0' || v < low || v > high) {
        log_line(log_level::error, name, "%s = \"%s\" is not a number from %d to %d; %d used", key, text.c_str(), low,
                 high, fallback);
        return fallback;
    }
    return static_cast<int>(v);
}

// The system palette at start: the static colours, the middle entries black
// (a variable palette) or grey level i (the fixed grey palette).
void reset_palette(screen_state& s) {
    bool grey = s.settings.format == screen_format::pal8_static_grey;
    for (int i = 0; i < 256; ++i) s.palette[i] = grey ? static_cast<uint32_t>(i) * 0x010101u : 0;
    if (grey) return;
    for (int i = 0; i < 10; ++i) {
        s.palette[i] = static_low[i];
        s.palette[246 + i] = static_high[i];
    }
}

// The caller must hold s.lock; the mutex is not recursive, so it is not taken again here. A bad
// setting falls back on its own without spoiling the others.
void screen_load(screen_state& s) {
    static const char name[] = "port::screen_load";
    screen_settings out;
    std::string format = config_value("screen.format", "bgrx32");
    if (!screen_format_parse(format.c_str(), &out.format)) {
        log_line(log_level::error, name, "screen.format = \"%s\" is not known; bgrx32 used", format.c_str());
        out.format = screen_format::bgrx32;
    }
    out.width = config_int("screen.width", 1280, 1, 65535);
    out.height = config_int("screen.height", 1024, 1, 65535);
    out.dpi = config_int("screen.dpi", 96, 1, 10000);
    s.settings = out;
    reset_palette(s);
    s.loaded = true;
}

// Takes the lock itself, so calling it while already holding s.lock would deadlock.
screen_state& loaded() {
    screen_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.loaded) screen_load(s);
    return s;
}

std::atomic<uint32_t> live_objects{0};

}  // namespace

// The match is exact and case-sensitive. Null or unknown text returns false and leaves out
// unchanged.
bool screen_format_parse(const char* text, screen_format* out) {
    static const struct {
        const char* text;
        screen_format format;
    } known[] = {{"bgrx32", screen_format::bgrx32},
                 {"rgb565", screen_format::rgb565},
                 {"rgb555", screen_format::rgb555},
                 {"pal8", screen_format::pal8},
                 {"pal8-static-grey", screen_format::pal8_static_grey}};
    for (const auto& k : known) {
        if (text && std::strcmp(text, k.text) == 0) {
            *out = k.format;
            return true;
        }
    }
    return false;
}

screen_settings screen_current() { return loaded().settings; }

void screen_set(const screen_settings& settings) {
    screen_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.settings = settings;
    // Marking the state loaded keeps the first later use from replacing these settings with the
    // configured ones.
    s.loaded = true;
    reset_palette(s);
}

void screen_reload() {
    screen_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    screen_load(s);
}

uint32_t gdi_object_count() { return live_objects.load(); }

namespace gdi {

void count_created() { ++live_objects; }
void count_deleted() { --live_objects; }

pixel_format screen_pixel_format() { return screen_pixel_format_of(loaded().settings.format); }

// The format asked for need not be the current one, but the palette formats always refer to the
// current system palette.
pixel_format screen_pixel_format_of(screen_format format) {
    screen_state& s = loaded();
    pixel_format f;
    switch (format) {
    case screen_format::bgrx32:
        f.bpp = 32;
        break;
    case screen_format::rgb565:
    case screen_format::rgb555: {
        // The extra green bit of rgb565 moves red up by one: its red mask 0xF800 has shift 11,
        // against 10 for 0x7C00, while blue is the same in both.
        bool six = format == screen_format::rgb565;
        f.bpp = 16;
        channel_of(six ? 0xF800 : 0x7C00, &f.ch[0]);
        channel_of(six ? 0x07E0 : 0x03E0, &f.ch[1]);
        channel_of(0x001F, &f.ch[2]);
        break;
    }
    case screen_format::pal8:
    case screen_format::pal8_static_grey:
        f.bpp = 8;
        f.table = s.palette;
        f.table_size = 256;
        break;
    }
    return f;
}

bool screen_is_palette() {
    screen_format f = loaded().settings.format;
    return f == screen_format::pal8 || f == screen_format::pal8_static_grey;
}

const uint32_t* system_palette() { return loaded().palette; }

void system_palette_write(int index, uint32_t rgb) {
    // Indices outside 0-255 are ignored. The top byte is cleared to keep entries in the 24-bit
    // form that the colour comparisons use.
    if (index >= 0 && index < 256) loaded().palette[index] = rgb & 0xFFFFFFu;
}

// Built on the first call and constant afterwards. The parts fill the table exactly: 10 + 216 + 20
// + 10 = 256, with the static colours at the same indices as in the system palette.
const uint32_t* halftone_table() {
    static const struct table_t {
        uint32_t e[256];
        table_t() {
            int n = 0;
            for (int i = 0; i < 10; ++i) e[n++] = static_low[i];
            static const uint32_t level[6] = {0, 51, 102, 153, 204, 255};
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b) e[n++] = (level[r] << 16) | (level[g] << 8) | level[b];
            // A grey ramp between the cube's greys.
            for (int k = 0; k < 20; ++k) {
                // Dividing by 21 steps leaves out both black and white, which the cube already
                // holds: the ramp starts 12, 24, 36 and ends at 242.
                uint32_t v = static_cast<uint32_t>((k + 1) * 255 / 21);
                if (v % 51 == 0) ++v;
                e[n++] = v * 0x010101u;
            }
            for (int i = 0; i < 10; ++i) e[n++] = static_high[i];
        }
    } table;
    return table.e;
}

}  // namespace gdi
}  // namespace port
