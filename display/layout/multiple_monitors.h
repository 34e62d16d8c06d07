// The monitors the station shows its screens on: each physical monitor may be
// divided across into several logical screens (the registry value
// "x_monitors" under "SOFTWARE\Norva\Display Devices\<n>", n from 1), and the
// display's main window covers a run of screens across.
//
// The monitor queries are the window system's "USER32" functions, looked up
// by name at the first query; when any is missing none is used, and the
// queries answer as one primary monitor of the screen's size.
#pragma once
#include <cstdint>

#include "port/gdi/gdi.h"
#include "port/ui/screens.h"
#include "port/ui/ui.h"

class multiple_monitors {
public:
    enum {
        RECT_SLOTS = 10,
        // A tenth monitor has no slot.
        MAX_MONITORS = 9,
        // Monitors whose division is read from the registry.
        DIVIDED_MONITORS = 4,
    };
    // The single monitor of the fallback answers.
    static constexpr uint32_t PRIMARY_MONITOR_HANDLE = 0x12340042u;

    // Fills monitor_rects, monitor_flags, screen_rects and screen_count;
    // always true.
    bool get_total_monitor_info();
    // The area of the display: screens start_monitor_number (counted from 1)
    // to start + number_of_monitors_x - 1 across. Always false.
    bool choose_display_style(int32_t actual_monitor_number, int32_t number_of_monitors_x,
                              int32_t start_monitor_number);

    // Called for each monitor the enumeration finds; data is the object.
    static port::win::BOOL callback_screen(port::win::HMONITOR monitor, port::win::HDC dc, port::win::RECT* rect,
                                           port::win::LPARAM data);

    static int get_system_metrics(int index);
    static port::win::HMONITOR monitor_from_window(port::win::HWND window, port::win::DWORD flags);
    static port::win::HMONITOR monitor_from_rect(const port::win::RECT* rect, port::win::DWORD flags);
    static port::win::HMONITOR monitor_from_point(port::win::POINT point, port::win::DWORD flags);
    static port::win::BOOL enum_display_monitors(port::win::HDC dc, const port::win::RECT* clip,
                                                 port::win::MONITORENUMPROC proc, port::win::LPARAM data);
    static port::win::BOOL get_monitor_info(port::win::HMONITOR monitor, port::win::MONITORINFO* info);
    static port::win::BOOL enum_display_devices(const char* device, port::win::DWORD index,
                                                port::win::DISPLAY_DEVICEA* out, port::win::DWORD flags);
    // 1 when the window system's functions answer, 0 for the fallback.
    static int monitor_functions_found();
    // The functions are looked up again at the next query.
    static void forget_monitor_functions();

    port::win::RECT monitor_rects[RECT_SLOTS] = {};
    port::win::RECT screen_rects[RECT_SLOTS] = {};
    int32_t monitor_flags[RECT_SLOTS] = {};
    int32_t monitor_count = 0;
    int32_t os_major_version = 0;
    int32_t screen_size_x = 0;
    int32_t screen_size_y = 0;
    // Set by the station configuration.
    int32_t monitors_x = 1;
    int32_t monitors_y = 1;
    int32_t window_start_x = 0;
    int32_t window_start_y = 0;
    int32_t screen_count = 0;

private:
    // Appends a screen; false (logged once) when the ten are taken.
    bool add_screen(const port::win::RECT& rect);
};
