/*
 * Finds out whether the display driver answers the DOME escapes, sends 8-bit images to it
 * directly, and tests whether a DC shows a static grey palette. Setup asks the driver for its
 * technology and, where per-monitor blits apply, enumerates the monitors into a table through
 * dome_EDMCallback. dome_blit later enumerates again, looks each monitor up in that table and
 * sends the blit in that monitor's own coordinates, so setup must have run first. When the direct
 * route is not taken or fails, BitBlt does the work if there is a source DC.
 */
#include "display/canvas/display_devices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "port/ddraw/ddraw.h"
#include "port/ui/ui.h"

using namespace port::win;

dome_monitor_info_class::dome_monitor_info_class() { setup(); }

void dome_monitor_info_class::setup() {
    static const char name[] = "dome_monitor_info_class::setup";
    is_dome_ = per_monitor_ = 0;
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    // NT-family Windows from major version 5 on gets per-monitor blits. The size field must be set
    // before the call, or GetVersionEx fails.
    if (GetVersionEx(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5)
        per_monitor_ = 1;
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc) {
        norva_log_error() << name << ": couldn't create hdc for determining if DOME display" << norva_log_eol;
        return;
    }
    // The placeholder contains no DOME, so a driver that writes nothing is not mistaken for one.
    char technology[32] = "???";
    const int answer = ExtEscape(dc, DOME_GETTECHNOLOGY_ESCAPE, 0, nullptr, sizeof technology, technology);
    // The driver fills the buffer, so the end is forced before strstr reads it.
    technology[sizeof technology - 1] = '\0';
    if (answer == 0) {
        if (norva_log_debug().live())
            norva_log_debug() << name << "GETTECHNOLOGY not supported with this driver."
                              << "  Can't find if DOME card or not" << norva_log_eol;
    } else if (std::strstr(technology, "DOME")) {
        is_dome_ = 1;
        if (per_monitor_) {
            count_ = 0;
            // The enumeration runs the callback before it returns, so count_ is final on the next
            // line. With no monitor recorded, per-monitor blits would find no entry, and the
            // display is treated as not DOME.
            EnumDisplayMonitors(dc, nullptr, dome_EDMCallback, reinterpret_cast<LPARAM>(this));
            if (count_ == 0) is_dome_ = 0;
        }
    } else {
        norva_log_info() << name << "DOME Direct BitBlt not supported with this driver" << norva_log_eol;
    }
    DeleteDC(dc);
}

int dome_monitor_info_class::add_monitor_info(HMONITOR monitor, const RECT* rect, const char* device_name) {
    static const char name[] = "dome_monitor_info_class::add_monitor_info";
    if (!rect || !device_name) {
        norva_log_error() << name << ": bad monitor info passed" << norva_log_eol;
        return -1;
    }
    // A full table drops the monitor but returns 0, so dome_EDMCallback does not take it for a
    // failure and end the enumeration.
    if (count_ >= DOME_MONITOR_CAPACITY) return 0;
    dome_monitor_entry& e = monitors_[static_cast<size_t>(count_)];
    e.rect = *rect;
    e.monitor = monitor;
    // Cut to the entry's room, always ended.
    std::snprintf(e.device_name, sizeof e.device_name, "%s", device_name);
    ++count_;
    return 0;
}

// The result points into monitors_, so it must not outlive this object; null when the monitor was
// not recorded.
const dome_monitor_entry* dome_monitor_info_class::find_monitor(HMONITOR monitor) const {
    for (int32_t i = 0; i < count_; ++i)
        if (monitors_[static_cast<size_t>(i)].monitor == monitor) return &monitors_[static_cast<size_t>(i)];
    return nullptr;
}

// Records one monitor in the object passed through data. Returning FALSE ends the enumeration, but
// monitors added before that stay in the table.
BOOL dome_EDMCallback(HMONITOR monitor, HDC, RECT*, LPARAM data) {
    static const char name[] = "dome_EDMCallback";
    auto* info = reinterpret_cast<dome_monitor_info_class*>(data);
    if (!info) {
        norva_log_error() << name << ": internal error -- NULL pointer passed" << norva_log_eol;
        return FALSE;
    }
    MONITORINFOEXA mi{};
    mi.cbSize = sizeof mi;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    // The device name is the platform's display prefix and then the number,
    // from the twelfth character on.
    const long number = GetMonitorInfoA(monitor, &mi) && std::strlen(mi.szDevice) > 11
                            ? std::strtol(mi.szDevice + 11, nullptr, 10)
                            : 0;
    // Names count from 1 and EnumDisplayDevicesA from 0, so display 2 asks for index 1. A failed
    // query or a name without a number gives 0 and is rejected before the subtraction.
    if (number < 1 || !EnumDisplayDevicesA(nullptr, static_cast<DWORD>(number - 1), &device, 0)) {
        norva_log_error() << name << ": problem enumerating Display devices" << norva_log_eol;
        return FALSE;
    }
    if (info->add_monitor_info(monitor, &mi.rcMonitor, device.DeviceName) != 0) {
        norva_log_error() << name << ": problem adding monitor information" << norva_log_eol;
        return FALSE;
    }
    return TRUE;
}

namespace {

// Carries one blit through the monitor enumeration. The record holds screen coordinates, and sent
// tells whether the escape was issued at all, whatever its answer.
struct monitor_blit {
    const dome_monitor_info_class* info;
    dome_blit_record record;
    HDC destination;
    int result;
    bool sent;
};

BOOL EDMCallback_paint(HMONITOR monitor, HDC monitor_dc, RECT*, LPARAM data) {
    auto* b = reinterpret_cast<monitor_blit*>(data);
    const dome_monitor_entry* e = b->info->find_monitor(monitor);
    // Returning TRUE skips just this monitor and lets the enumeration go on to the others.
    if (!e) {
        norva_log_info() << "EDMCallback_paint" << " No info for this monitor -- WEIRD" << norva_log_eol;
        return TRUE;
    }
    // A copy, because each monitor subtracts its own origin from the shared screen position.
    // Screen x 1400 on a monitor whose left edge is 1280 becomes 120.
    dome_blit_record r = b->record;
    r.x -= e->rect.left;
    r.y -= e->rect.top;
    // A monitor's own DC when the enumeration gives one, else the window's.
    b->result = ExtEscape(monitor_dc ? monitor_dc : b->destination, DOME_DIRECT_BLIT_ESCAPE, sizeof r,
                          reinterpret_cast<const char*>(&r), 0, nullptr);
    b->sent = true;
    return TRUE;
}

}  // namespace

int dome_blit(const dome_monitor_info_class& info, int32_t use_dome, HDC destination, HWND window, int32_t x,
              int32_t y, int32_t w, int32_t h, HDC source_dc, const uint8_t* source_bits, int32_t sx, int32_t sy,
              int32_t stride, int32_t bits_per_pixel) {
    static const char name[] = "dome_blit";
    if (!destination || !window) {
        norva_log_error() << name << ": window or destination DC is NULL" << norva_log_eol;
        return -1;
    }
    if (!source_dc && !source_bits) {
        norva_log_error() << name << ": source HDC and source buffer are NULL" << norva_log_eol;
        return -1;
    }
    // The direct blit reads pixels from memory, so a source DC alone leaves only BitBlt.
    if (source_dc && !source_bits) use_dome = 0;
    bool done = false;
    if (use_dome && bits_per_pixel == 8 && info.is_dome() && source_bits) {
        // The escape takes screen coordinates; x and y stay in client coordinates for the BitBlt
        // below.
        POINT at{x, y};
        ClientToScreen(window, &at);
        monitor_blit b{&info, {}, destination, 0, false};
        // The source address already includes sx and sy, at one byte per pixel: stride 1024, sy 2
        // and sx 10 give offset 2058. The product is widened so that it cannot overflow 32 bits.
        b.record = dome_blit_record{at.x, at.y, 0, 0, w, h, w, h, stride, 8,
                                    source_bits + static_cast<int64_t>(sy) * stride + sx};
        if (info.use_per_monitor_blits()) {
            // The monitors the blit touches, in screen coordinates: without
            // a DC the enumeration gives every monitor, and a card would be
            // sent rows for a monitor that does not show them.
            const RECT on_screen{at.x, at.y, at.x + w, at.y + h};
            EnumDisplayMonitors(HDC(), &on_screen, EDMCallback_paint, reinterpret_cast<LPARAM>(&b));
        } else {
            b.result = ExtEscape(destination, DOME_DIRECT_BLIT_ESCAPE, sizeof b.record,
                                 reinterpret_cast<const char*>(&b.record), 0, nullptr);
            b.sent = true;
        }
        // ExtEscape answers above zero on success, zero when the driver lacks the escape and below
        // zero on an error. Only success skips BitBlt.
        if (b.sent && b.result > 0)
            done = true;
        else if (b.result == 0)
            norva_log_info() << name << ": Not a DOME card.  DrawEscape failed" << norva_log_eol;
        else
            norva_log_info() << name << ": Can't do DOME blit.  DrawEscape error code = " << b.result << norva_log_eol;
    }
    if (!done) {
        // With source bits but no source DC there is nothing to fall back on, so a failed direct
        // blit returns -1.
        if (!source_dc || !BitBlt(destination, x, y, w, h, source_dc, sx, sy, SRCCOPY)) {
            norva_log_info() << name << ": Bitblit failed!" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

namespace {
// Shared by all DCs and set only by a positive test; a negative answer is tested again on the next
// call.
bool static_gray_found = false;
}  // namespace

int get_is_static_gray(HDC dc) {
    static const char name[] = "get_is_static_gray";
    if (!dc) {
        norva_log_error() << name << ": called with NULL HDC" << norva_log_eol;
        return 0;
    }
    // Checked before the remembered answer, since that answer may come from another DC.
    if (GetDeviceCaps(dc, BITSPIXEL) != 8) return 0;
    if (static_gray_found) return 1;
    const int answer = get_is_static_gray(dc, 1);
    if (answer) static_gray_found = true;
    return answer;
}

int get_is_static_gray(HDC dc, int32_t test) {
    static const char name[] = "get_is_static_gray";
    if (!dc) {
        norva_log_error() << name << ": called with NULL HDC" << norva_log_eol;
        return 0;
    }
    if (!test) return 0;
    PALETTEENTRY entry{};
    // Entry 1 of a grey ramp is (1, 1, 1); its blue alone is compared. A match spares the drawing
    // test below.
    if (GetSystemPaletteEntries(dc, 1, 1, &entry) == 1 && entry.peBlue == 1) {
        if (norva_log_debug().live())
            norva_log_debug() << name << ": is static gray from palette test" << norva_log_eol;
        return 1;
    }
    RECT box{};
    const int kind = GetClipBox(dc, &box);
    if (kind == ERROR || kind == NULLREGION || box.right <= box.left || box.bottom <= box.top) {
        if (norva_log_debug().live())
            norva_log_debug() << name << ": no area in clip to use for finding a point to use" << norva_log_eol;
        return 0;
    }
    bool found = false;
    int32_t px = 0, py = 0;
    // The clip region need not fill its box, so a 16 by 16 grid is searched for a visible point.
    // For a box from 0 to 160, column 1 falls at 9 and column 15 at 149.
    for (int j = 0; j < 16 && !found; ++j) {
        const auto y = static_cast<int32_t>((box.bottom - box.top - 0.9) * 0.0625 * j + box.top);
        for (int i = 0; i < 16 && !found; ++i) {
            const auto x = static_cast<int32_t>((box.right - box.left - 0.9) * 0.0625 * i + box.left);
            if (PtVisible(dc, x, y)) {
                found = true;
                px = x;
                py = y;
            }
        }
    }
    if (!found) {
        norva_log_info() << name << ": no point found in clip" << norva_log_eol;
        return 0;
    }
    int answer = 1;
    // SetPixel returns the colour really drawn, so a grey that comes back changed disproves a full
    // ramp and stops the loop. A failed call returns all bits set, which already mismatches at
    // grey 0.
    for (int g = 0; g < 256 && answer; ++g) {
        const COLORREF used = SetPixel(dc, px, py, RGB(g, g, g));
        if (GetRValue(used) != g || GetGValue(used) != g || GetBValue(used) != g) answer = 0;
    }
    if (norva_log_debug().live()) norva_log_debug() << name << ": static gray found = " << answer << norva_log_eol;
    return answer;
}

// Gives a printable name even for an unknown code, so the result can go straight into a log line.
const char* directdraw_error_name(HRESULT code) {
    const char* n = port::ddraw_result_name(code);
    return n ? n : "Unknown Error";
}

int32_t directdraw_wanted() { return port::ddraw_card_present() ? 1 : 0; }
