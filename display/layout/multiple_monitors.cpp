/*
 * Finds the monitors, divides them into logical screens and works out the area of the display's
 * window. get_total_monitor_info comes first: it enumerates the monitors through callback_screen,
 * which appends to monitor_rects, and then cuts them into screen_rects. choose_display_style picks
 * a run of those screens and has none to pick from before that. The static queries share
 * g_functions, filled at the first query, and each either passes the call on or answers for one
 * primary monitor.
 */
#include "display/layout/multiple_monitors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/layout/layout_shell.h"
#include "platform/qeb_dialect.h"
#include "port/sys/modules.h"

using namespace port::win;

namespace {

// The window system's monitor functions, or none.
struct monitor_functions {
    // Kept apart from found, so that a failed look-up is not repeated at each query.
    bool looked_up = false;
    // True only when all seven names were found. Some pointers may be set while this is false, so
    // test this and not a pointer.
    bool found = false;
    int (*get_system_metrics)(int) = nullptr;
    HMONITOR (*monitor_from_window)(HWND, DWORD) = nullptr;
    HMONITOR (*monitor_from_rect)(const RECT*, DWORD) = nullptr;
    HMONITOR (*monitor_from_point)(POINT, DWORD) = nullptr;
    BOOL (*enum_display_monitors)(HDC, const RECT*, MONITORENUMPROC, LPARAM) = nullptr;
    BOOL (*get_monitor_info)(HMONITOR, MONITORINFO*) = nullptr;
    BOOL (*enum_display_devices)(const char*, DWORD, DISPLAY_DEVICEA*, DWORD) = nullptr;
};

monitor_functions g_functions;

// One missing name turns all to false, and later successes cannot turn it back.
template <class F>
void look_up(HMODULE user32, const char* name, F*& out, bool& all) {
    FARPROC p = user32 ? GetProcAddress(user32, name) : nullptr;
    out = reinterpret_cast<F*>(p);
    all = all && p;
}

const monitor_functions& functions() {
    monitor_functions& f = g_functions;
    if (f.looked_up) return f;
    f = monitor_functions();
    f.looked_up = true;
    HMODULE user32 = GetModuleHandle("USER32");
    bool all = true;
    look_up(user32, "GetSystemMetrics", f.get_system_metrics, all);
    look_up(user32, "MonitorFromWindow", f.monitor_from_window, all);
    look_up(user32, "MonitorFromRect", f.monitor_from_rect, all);
    look_up(user32, "MonitorFromPoint", f.monitor_from_point, all);
    look_up(user32, "EnumDisplayMonitors", f.enum_display_monitors, all);
    look_up(user32, "GetMonitorInfoA", f.get_monitor_info, all);
    look_up(user32, "EnumDisplayDevicesA", f.enum_display_devices, all);
    f.found = all;
    return f;
}

const HMONITOR k_primary(multiple_monitors::PRIMARY_MONITOR_HANDLE);
const int k_sm_samedisplayformat = 81;

RECT primary_screen() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

bool defaults_to_monitor(DWORD flags) { return (flags & (MONITOR_DEFAULTTOPRIMARY | MONITOR_DEFAULTTONEAREST)) != 0; }

// Right and bottom edges are exclusive, so rectangles that only touch do not overlap: one ending
// at 100 and one starting at 100 cut to an empty width. out is written even then. It may be one of
// the inputs, as the cut is complete before it is stored.
bool overlap(const RECT& a, const RECT& b, RECT* out) {
    RECT cut{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
    if (out) *out = cut;
    return cut.left < cut.right && cut.top < cut.bottom;
}

}  // namespace

// --- the monitor queries ----------------------------------------------------

int multiple_monitors::monitor_functions_found() { return functions().found ? 1 : 0; }

void multiple_monitors::forget_monitor_functions() { g_functions = monitor_functions(); }

// In the fallback the virtual screen is the primary screen: origin 0,0 and the same size. Indexes
// not listed go to the plain GetSystemMetrics.
int multiple_monitors::get_system_metrics(int index) {
    const monitor_functions& f = functions();
    if (f.found) return f.get_system_metrics(index);
    switch (index) {
    case SM_CMONITORS:
    case k_sm_samedisplayformat:
        return 1;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
        return 0;
    case SM_CXVIRTUALSCREEN:
        return GetSystemMetrics(SM_CXSCREEN);
    case SM_CYVIRTUALSCREEN:
        return GetSystemMetrics(SM_CYSCREEN);
    default:
        return GetSystemMetrics(index);
    }
}

HMONITOR multiple_monitors::monitor_from_point(POINT point, DWORD flags) {
    const monitor_functions& f = functions();
    if (f.found) return f.monitor_from_point(point, flags);
    RECT screen = primary_screen();
    bool inside = point.x >= screen.left && point.x < screen.right && point.y >= screen.top && point.y < screen.bottom;
    // The condition is the whole "inside or default flag" part, as || binds tighter than ?:.
    return inside || defaults_to_monitor(flags) ? k_primary : HMONITOR();
}

HMONITOR multiple_monitors::monitor_from_rect(const RECT* rect, DWORD flags) {
    const monitor_functions& f = functions();
    if (f.found) return f.monitor_from_rect(rect, flags);
    if (defaults_to_monitor(flags)) return k_primary;
    return rect && overlap(*rect, primary_screen(), nullptr) ? k_primary : HMONITOR();
}

// The fallback needs the window's rectangle only when no default flag is given; a window whose
// rectangle cannot be read then has no monitor.
HMONITOR multiple_monitors::monitor_from_window(HWND window, DWORD flags) {
    const monitor_functions& f = functions();
    if (f.found) return f.monitor_from_window(window, flags);
    if (defaults_to_monitor(flags)) return k_primary;
    RECT r;
    return GetWindowRect(window, &r) ? monitor_from_rect(&r, flags) : HMONITOR();
}

BOOL multiple_monitors::enum_display_monitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    const monitor_functions& f = functions();
    if (f.found) return f.enum_display_monitors(dc, clip, proc, data);
    if (!proc) return FALSE;
    RECT area = primary_screen();
    // A clip that misses the screen is no error: the callback is not called and the answer is
    // still TRUE.
    if (clip && !overlap(area, *clip, &area)) return TRUE;
    // The callback's answer is not needed, as there is no second monitor to stop before. area is a
    // local, so the callback must copy the rectangle to keep it.
    proc(k_primary, dc, &area, data);
    return TRUE;
}

BOOL multiple_monitors::get_monitor_info(HMONITOR monitor, MONITORINFO* info) {
    const monitor_functions& f = functions();
    if (f.found) return f.get_monitor_info(monitor, info);
    if (monitor != k_primary || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    info->rcMonitor = primary_screen();
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &info->rcWork, 0)) info->rcWork = info->rcMonitor;
    info->dwFlags = MONITORINFOF_PRIMARY;
    // cbSize tells which record the caller has: the device name is written only into the larger
    // one.
    if (info->cbSize >= sizeof(MONITORINFOEXA))
        std::snprintf(static_cast<MONITORINFOEXA*>(info)->szDevice, CCHDEVICENAME, "DISPLAY");
    return TRUE;
}

BOOL multiple_monitors::enum_display_devices(const char* device, DWORD index, DISPLAY_DEVICEA* out, DWORD flags) {
    const monitor_functions& f = functions();
    if (f.found) return f.enum_display_devices(device, index, out, flags);
    // The one display has index 0, so a caller counting upwards gets FALSE at index 1 and stops.
    if (device || index != 0 || !out || out->cb < sizeof(DISPLAY_DEVICEA)) return FALSE;
    // The caller's size is kept over the memset, which would clear it.
    DWORD cb = out->cb;
    std::memset(out, 0, sizeof *out);
    out->cb = cb;
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "DISPLAY");
    std::snprintf(out->DeviceString, sizeof out->DeviceString, "DISPLAY");
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    return TRUE;
}

// --- monitors and screens -------------------------------------------------------

BOOL multiple_monitors::callback_screen(HMONITOR monitor, HDC, RECT* rect, LPARAM data) {
    static const char name[] = "multiple_monitors - CallbackScreen";
    multiple_monitors* self = reinterpret_cast<multiple_monitors*>(data);
    if (self->monitor_count >= MAX_MONITORS) {
        // Only nine have a place: the tenth and any after it are left out.
        norva_log_error() << name << ": Failed to set monitor parameter" << norva_log_eol;
        // TRUE keeps the enumeration going, so each monitor left out is logged.
        return TRUE;
    }
    // The plain record is asked for; the room for a name keeps g++'s bounds
    // check quiet where it cannot tell that none is written.
    MONITORINFOEXA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof(MONITORINFO);
    // The slot is taken before the query, so a monitor whose details cannot be read still counts,
    // with the enumeration's rectangle and no flags.
    const int32_t i = self->monitor_count++;
    if (get_monitor_info(monitor, &info)) {
        self->monitor_rects[i] = info.rcMonitor;
        self->monitor_flags[i] = static_cast<int32_t>(info.dwFlags);
    } else {
        self->monitor_rects[i] = rect ? *rect : RECT{0, 0, 0, 0};
        self->monitor_flags[i] = 0;
    }
    return TRUE;
}

bool multiple_monitors::add_screen(const RECT& rect) {
    static const char name[] = "multiple_monitors::get_total_monitor_info";
    if (screen_count >= RECT_SLOTS) {
        norva_log_error() << name << ": no more than " << static_cast<int>(RECT_SLOTS)
                          << " screens; the rest are left out" << norva_log_eol;
        return false;
    }
    screen_rects[screen_count++] = rect;
    return true;
}

bool multiple_monitors::get_total_monitor_info() {
    // This edition asks neither the window system nor the registry. It also sets the window's size
    // and start, which the ordinary path leaves to choose_display_style.
    if (display_vantrel_edition()) {
        const RECT whole{0, 0, 1280, 1024};
        monitor_count = 1;
        monitor_rects[0] = whole;
        monitor_flags[0] = MONITORINFOF_PRIMARY;
        screen_count = 1;
        screen_rects[0] = whole;
        screen_size_x = 1280;
        screen_size_y = 1024;
        window_start_x = 0;
        window_start_y = 0;
        monitors_x = 1;
        monitors_y = 1;
        return true;
    }
    // callback_screen appends, so without this a second call would add the same monitors again.
    monitor_count = 0;
    enum_display_monitors(HDC(), nullptr, &multiple_monitors::callback_screen, reinterpret_cast<LPARAM>(this));
    // Reading a value never creates its key.
    int32_t across[DIVIDED_MONITORS] = {};
    int32_t divided = 0;
    for (; divided < DIVIDED_MONITORS; ++divided) {
        std::string key = "SOFTWARE\\Norva\\Display Devices\\" + std::to_string(divided + 1);
        // The first value that cannot be read ends the loop: with key 2 missing, key 3 is not
        // looked at. Key 1 belongs to the first monitor enumerated, across[0].
        if (get_registry_number(QEB_HKEY_LOCAL_MACHINE, key.c_str(), "x_monitors", &across[divided]) != 0) break;
    }
    screen_count = 0;
    for (int32_t j = 0; j < monitor_count; ++j) {
        const RECT& m = monitor_rects[j];
        const int32_t c = j < divided ? across[j] : 0;
        if (c < 1) {
            // Undivided, or a count of 0 or less: the monitor is one screen.
            if (!add_screen(m)) break;
            continue;
        }
        // The division drops the remainder: a monitor 1280 wide cut into 3 gives screens of 426,
        // the last ending 1278 from the left edge.
        const int32_t d = static_cast<int32_t>((static_cast<int64_t>(m.right) - m.left) / c);
        bool room = true;
        for (int32_t i = 0; i < c && room; ++i) {
            const int64_t left = m.left + static_cast<int64_t>(i) * d;
            room = add_screen(RECT{static_cast<int32_t>(left), m.top, static_cast<int32_t>(left + d), m.bottom});
        }
        // Leaves the outer loop too, so the full table is logged once and not for each monitor.
        if (!room) break;
    }
    return true;
}

bool multiple_monitors::choose_display_style(int32_t actual_monitor_number, int32_t number_of_monitors_x,
                                             int32_t start_monitor_number) {
    static const char name[] = "multiple_monitors::choose_display_style";
    int32_t a = actual_monitor_number, x = number_of_monitors_x, s = start_monitor_number;
    norva_log_debug() << name << " : actual_monitor_number = " << a << ", number_of_monitors_x = " << x
                      << ", start_monitor_number = " << s << norva_log_eol;
    OSVERSIONINFO version;
    std::memset(&version, 0, sizeof version);
    // GetVersionEx needs the size set beforehand. If the call fails, the zeroed major version
    // matches neither case below and the area stays as it was.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionEx(&version);
    os_major_version = static_cast<int32_t>(version.dwMajorVersion);
    // Here the area is the primary screen's size alone; the three arguments and the window start
    // play no part.
    if (os_major_version == 4) {
        screen_size_x = get_system_metrics(SM_CXSCREEN);
        screen_size_y = get_system_metrics(SM_CYSCREEN);
        return false;
    }
    if (os_major_version != 5) return false;
    if (a > screen_count) a = screen_count;
    if (a < 1) {
        norva_log_error() << name << ": there are no screens to show the display on" << norva_log_eol;
        return false;
    }
    // The last screen wanted is s + x - 1, added in 64 bits so that large settings cannot
    // overflow. With 4 screens, start 3 and 2 across ends at 4 and fits; start 4 would end at 5,
    // so all 4 screens from the first are used instead.
    if (s < 1 || x < 1 || static_cast<int64_t>(s) + x - 1 > a) {
        norva_log_error() << name << ": This system has too few monitors to work as configured."
                          << "  ( 'Number of monitors X' + 'Start monitor' > 'Number of total monitors')."
                          << norva_log_eol;
        x = a;
        s = 1;
    }
    // Screen numbers count from 1 and the array from 0: s = 3 and x = 2 take elements 2 and 3. The
    // width runs from the first screen's left to the last one's right, so the screens must be
    // stored from left to right; the height is the first screen's alone.
    const RECT& first = screen_rects[s - 1];
    const RECT& last = screen_rects[s + x - 2];
    window_start_x = first.left;
    window_start_y = first.top;
    screen_size_x = last.right - first.left;
    screen_size_y = first.bottom - first.top;
    norva_log_debug() << name << " : m_screen_size_x = " << screen_size_x << ", m_screen_size_y = " << screen_size_y
                      << ", m_window_start_x = " << window_start_x << ", m_window_start_y = " << window_start_y
                      << norva_log_eol;
    return false;
}
