// Screens: the monitors of the virtual desktop, system metrics, the work
// area and non-client metrics, the version answered, and the short date
// pattern of the locale.
//
// Monitors come from port.conf's "display.monitors" ("x,y,w,h" per monitor,
// separated by ';', at most 4, the first primary; the work area is the
// monitor), else one monitor of the screen's size. The monitor calls are
// also "USER32" exports, found by GetProcAddress.
#pragma once
#include <string>
#include <vector>

#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace port {
namespace win {

struct monitor_handle_tag;
using HMONITOR = win_handle<monitor_handle_tag>;

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CXFIXEDFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CYFIXEDFRAME = 8,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXCURSOR = 13,
    SM_CYCURSOR = 14,
    SM_CYMENU = 15,
    SM_CXFULLSCREEN = 16,
    SM_CYFULLSCREEN = 17,
    SM_CXMIN = 28,
    SM_CYMIN = 29,
    SM_CXSIZE = 30,
    SM_CYSIZE = 31,
    SM_CXFRAME = 32,
    SM_CXSIZEFRAME = 32,
    SM_CYFRAME = 33,
    SM_CYSIZEFRAME = 33,
    SM_CXMINTRACK = 34,
    SM_CYMINTRACK = 35,
    SM_CXDOUBLECLK = 36,
    SM_CYDOUBLECLK = 37,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
    SM_CXMAXTRACK = 59,
    SM_CYMAXTRACK = 60,
    SM_XVIRTUALSCREEN = 76,
    SM_YVIRTUALSCREEN = 77,
    SM_CXVIRTUALSCREEN = 78,
    SM_CYVIRTUALSCREEN = 79,
    SM_CMONITORS = 80,
    SM_CXDRAG = 68,
    SM_CYDRAG = 69,
};

enum : DWORD { MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2 };
enum : DWORD { MONITORINFOF_PRIMARY = 1 };
constexpr int CCHDEVICENAME = 32;

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
struct MONITORINFOEXA : MONITORINFO {
    char szDevice[CCHDEVICENAME];
};

struct DISPLAY_DEVICEA {
    DWORD cb;
    char DeviceName[32];
    char DeviceString[128];
    DWORD StateFlags;
    char DeviceID[128];
    char DeviceKey[128];
};
enum : DWORD { DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 1, DISPLAY_DEVICE_PRIMARY_DEVICE = 4 };

using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

int GetSystemMetrics(int index);
HMONITOR MonitorFromPoint(POINT p, DWORD flags);
HMONITOR MonitorFromRect(const RECT* r, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
// cbSize says whether the device name is asked for (MONITORINFOEXA).
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
BOOL EnumDisplayDevicesA(const char* device, DWORD index, DISPLAY_DEVICEA* out, DWORD flags);

enum : UINT { SPI_GETNONCLIENTMETRICS = 0x0029, SPI_GETWORKAREA = 0x0030 };
struct NONCLIENTMETRICS {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONT lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONT lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONT lfMenuFont;
    LOGFONT lfStatusFont;
    LOGFONT lfMessageFont;
};
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT win_ini);

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
enum : DWORD { VER_PLATFORM_WIN32_NT = 2 };
BOOL GetVersionEx(OSVERSIONINFO* info);

using LCID = DWORD;
enum : LCID { LOCALE_USER_DEFAULT = 0x0400, LOCALE_SYSTEM_DEFAULT = 0x0800 };
enum : DWORD { LOCALE_SSHORTDATE = 0x1F };
// The number of bytes written with the NUL; 0 with 122 when out is too
// small (size 0 asks for the size).
int GetLocaleInfoA(LCID locale, DWORD type, char* out, int size);

}  // namespace win

struct monitor_rect {
    int x, y, width, height;
};
// Replaces the monitors (the test kit's display); false, with a log line and
// one default monitor, for none, more than 4, an empty size or overlaps.
bool set_monitors(const std::vector<monitor_rect>& monitors);
// Reads "display.monitors" again.
void reload_monitors();
// A strftime date pattern as the platform's short date pattern ("%d/%m/%Y"
// gives "dd/MM/yyyy"); "dd/MM/yyyy" with a log line for anything else.
std::string short_date_from_strftime(const char* pattern);

namespace ui {

// The classic scheme's frame and caption sizes, in pixels: the one table
// frames are drawn by and GetSystemMetrics answers from.
struct frame_metric_table {
    int border;       // SM_CXBORDER: a thin border
    int fixed_frame;  // SM_CXFIXEDFRAME: a dialog frame, or a caption without sizing
    int size_frame;   // SM_CXSIZEFRAME: a sizing frame
    int edge;         // SM_CXEDGE: a three-dimensional edge (WS_EX_CLIENTEDGE)
    int caption;      // SM_CYCAPTION: the caption bar with its bottom line
    int box_width;    // SM_CXSIZE: one caption box's place
    int box_height;   // SM_CYSIZE
    int small_icon;   // SM_CXSMICON: the icon at the caption's left
    int menu;         // SM_CYMENU: a menu bar
    int scroll;       // SM_CXVSCROLL, SM_CYHSCROLL: a scroll bar's breadth
};
constexpr frame_metric_table frame_metrics{1, 3, 4, 2, 19, 18, 18, 16, 19, 16};

}  // namespace ui
}  // namespace port
