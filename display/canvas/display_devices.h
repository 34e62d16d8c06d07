// The display hardware as the painter sees it: grey-scale cards that take
// 8-bit rows through their driver's direct-blit escape (with where each
// monitor lies), 8-bit screens whose palette is a fixed grey ramp, and the
// names of DirectDraw result codes for the log.
#pragma once
#include <array>
#include <cstdint>

#include "port/gdi/gdi.h"
#include "port/ui/screens.h"

// Escapes of the card driver: the technology query and the direct blit.
constexpr int DOME_GETTECHNOLOGY_ESCAPE = 20;
constexpr int DOME_DIRECT_BLIT_ESCAPE = 317;
constexpr int DOME_MONITOR_CAPACITY = 16;

struct dome_monitor_entry {
    port::win::RECT rect{};  // virtual-screen coordinates
    port::win::HMONITOR monitor{};
    char device_name[32] = {};
};

// The direct-blit record: eleven 32-bit fields, the last the address of the
// first source pixel (a pointer wide on this build).
struct dome_blit_record {
    int32_t x, y, zero0, zero1, width, height, width2, height2, stride, bits_per_pixel;
    const uint8_t* source;
};

class dome_monitor_info_class {
public:
    // Probes at once; the answer holds for the object's life.
    dome_monitor_info_class();
    void setup();
    int32_t is_dome() const { return is_dome_; }
    bool use_per_monitor_blits() const { return is_dome_ && per_monitor_; }
    // 0, or -1 (logged) for a null name; a full table ignores the monitor.
    int add_monitor_info(port::win::HMONITOR monitor, const port::win::RECT* rect, const char* device_name);
    const dome_monitor_entry* find_monitor(port::win::HMONITOR monitor) const;
    int32_t count() const { return count_; }

private:
    int32_t is_dome_ = 0;
    int32_t per_monitor_ = 0;
    int32_t count_ = 0;
    std::array<dome_monitor_entry, DOME_MONITOR_CAPACITY> monitors_{};
};

// The monitor enumeration's callback of the probe (data: the information).
port::win::BOOL dome_EDMCallback(port::win::HMONITOR monitor, port::win::HDC dc, port::win::RECT* rect,
                                 port::win::LPARAM data);

// Copies w x h from the source to the window's DC at (x, y): through the
// card's direct blit when use_dome, bits per pixel 8, source pixels given
// and the card is a grey-scale card; else (or when the escape fails) a plain
// GDI copy from source_dc. 0, or -1 without DCs or when the copy fails.
int dome_blit(const dome_monitor_info_class& info, int32_t use_dome, port::win::HDC destination,
              port::win::HWND window, int32_t x, int32_t y, int32_t w, int32_t h, port::win::HDC source_dc,
              const uint8_t* source_bits, int32_t sx, int32_t sy, int32_t stride, int32_t bits_per_pixel);

// 1 when an 8-bit screen shows palette index i as grey level i. The first
// form remembers a positive answer for the rest of the run.
int get_is_static_gray(port::win::HDC dc);
int get_is_static_gray(port::win::HDC dc, int32_t test);

// The station's "use DirectDraw" setting: 1 when the display settings name
// a card profile, 0 for none (every canvas then paints through GDI).
int32_t directdraw_wanted();

// The platform's name of a DirectDraw result; "Unknown Error" for others.
const char* directdraw_error_name(port::win::HRESULT code);
