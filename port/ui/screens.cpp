// Monitors, system metrics, the work area, non-client metrics, the version
// and the short date pattern.
#include "port/ui/screens.h"

#include <langinfo.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/core/config.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/screen.h"
#include "port/sys/modules.h"
#include "port/ui/backend.h"
#include "port/ui/test_hooks.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace {

// Answers the platform's screen queries from one cached list of monitors. The list is built on
// first use from the configuration, or from the display's screen, and can be replaced or marked
// stale; its first entry is the primary monitor. Monitor queries work on a copy taken under the
// lock and derive rectangles, handles and metrics from it. Frame sizes come from the table shared
// with the frame drawing. The version answered has an atomic override, where 0 keeps the built-in
// major number.
std::atomic<uint32_t> reported_major{0};

using namespace win;

// While loaded is true, list holds at least one entry: it passed valid() or is the single default.
// Callers of monitors() rely on this when they use list[0] unchecked.
struct monitors_state {
    std::mutex lock;
    bool loaded = false;
    std::vector<monitor_rect> list;
};

// Made on first use and never freed, so it can be asked for before main and outlives static
// destructors.
monitors_state& mon() {
    static monitors_state* m = new monitors_state;
    return *m;
}

std::vector<monitor_rect> default_monitors() {
    screen_settings s = screen_current();
    return {monitor_rect{0, 0, s.width, s.height}};
}

// Checks the count, then sizes and overlaps monitor by monitor, and stops at the first failure
// with its reason in why. On success why is left alone.
bool valid(const std::vector<monitor_rect>& list, std::string* why) {
    if (list.empty() || list.size() > 4) {
        *why = "there must be 1 to 4 monitors, not " + std::to_string(list.size());
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const monitor_rect& a = list[i];
        if (a.width <= 0 || a.height <= 0) {
            *why = "monitor " + std::to_string(i + 1) + " has an empty size";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const monitor_rect& b = list[j];
            // Rectangles overlap only when they do so on both axes. The strict comparisons let
            // edges touch: 0,0,800,600 beside 800,0,800,600 passes since 800 < 800 is false, while
            // a second x of 799 is refused.
            if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) {
                *why = "monitors " + std::to_string(j + 1) + " and " + std::to_string(i + 1) + " overlap";
                return false;
            }
        }
    }
    return true;
}

// Appends one rectangle per item between ';'. Blank items are skipped, so a trailing ';' is
// allowed, and text made of separators alone gives true with an empty list, which valid() then
// refuses. On false, out may already hold the items before the bad one, so the caller must replace
// it.
bool parse_monitors(const std::string& text, std::vector<monitor_rect>* out) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        if (item.find_first_not_of(" \t") != std::string::npos) {
            monitor_rect m{};
            char extra = 0;
            // The final %c catches text after the fourth number: "0,0,800,600" converts 4 values,
            // "0,0,800,600x" 5 and "0,0,800" 3, and only 4 is accepted. The space before %c lets
            // trailing blanks pass.
            if (std::sscanf(item.c_str(), " %d , %d , %d , %d %c", &m.x, &m.y, &m.width, &m.height, &extra) != 4)
                return false;
            out->push_back(m);
        }
        start = end + 1;
    }
    return true;
}

// Returns a copy, loading the list on the first call and after reload_monitors(). A bad
// configuration is logged at that load and replaced by the default, so the result is never empty.
std::vector<monitor_rect> monitors() {
    static const char name[] = "port::monitors";
    {
        // This scope releases the lock before the backend is started. The mutex is not recursive,
        // so startup code that asked for the monitors would otherwise block on it.
        std::lock_guard<std::mutex> hold(mon().lock);
        if (mon().loaded) return mon().list;
    }
    // Without monitors of its own the station fills the display's screen,
    // which its backend reports as it starts.
    ui::ensure_backend();
    std::lock_guard<std::mutex> hold(mon().lock);
    // Tested again because another thread may have loaded or set the list while the lock was free.
    if (!mon().loaded) {
        mon().loaded = true;
        std::string text = config_value("display.monitors");
        std::vector<monitor_rect> list;
        std::string why;
        if (text.empty()) {
            list = default_monitors();
        } else if (!parse_monitors(text, &list)) {
            log_line(log_level::error, name, "display.monitors \"%s\" cannot be read; one monitor is used", text.c_str());
            list = default_monitors();
        } else if (!valid(list, &why)) {
            log_line(log_level::error, name, "display.monitors refused: %s; one monitor is used", why.c_str());
            list = default_monitors();
        }
        mon().list = list;
    }
    return mon().list;
}

RECT rect_of(const monitor_rect& m) { return RECT{m.x, m.y, m.x + m.width, m.y + m.height}; }

// Monitor handles are their number, 1 to 4, in a kind of their own.
HMONITOR monitor_handle(size_t index) { return HMONITOR(0x7E000000u | static_cast<uint32_t>(index + 1)); }

// The reverse of monitor_handle(): 0x7E000002 gives index 1, and a low byte of 0 or above count is
// refused. A handle is only a position in the list, so after the list changes it can name another
// monitor or none.
bool monitor_index(HMONITOR h, size_t* index, size_t count) {
    uint32_t id = h.id();
    if ((id & 0xFF000000u) != 0x7E000000u) return false;
    uint32_t n = id & 0xFFu;
    if (n < 1 || n > count) return false;
    *index = n - 1;
    return true;
}

// Squared distance from p to the nearest pixel of r, 0 inside. Right and bottom are exclusive,
// hence the + 1: with right 800, x 799 gives 0 and x 800 gives 1. The squares are taken in long
// long because they can exceed 32 bits.
long long distance_sq(const RECT& r, POINT p) {
    long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// The smallest rectangle around a list that must not be empty: 0,0,800,600 with -1024,0,1024,768
// gives left -1024, top 0, right 800, bottom 768.
RECT virtual_screen(const std::vector<monitor_rect>& list) {
    RECT v = rect_of(list[0]);
    for (const monitor_rect& m : list) {
        RECT r = rect_of(m);
        v.left = std::min(v.left, r.left);
        v.top = std::min(v.top, r.top);
        v.right = std::max(v.right, r.right);
        v.bottom = std::max(v.bottom, r.bottom);
    }
    return v;
}

// Clears the structure first, so fields not set here are 0. A negative height asks for character
// height instead of cell height; a face name that is too long is cut, with its NUL kept.
void fill_font(LOGFONT* f, const char* face, int height, int weight) {
    std::memset(f, 0, sizeof *f);
    f->lfHeight = height;
    f->lfWeight = weight;
    std::snprintf(f->lfFaceName, sizeof f->lfFaceName, "%s", face);
}

}  // namespace

bool set_monitors(const std::vector<monitor_rect>& list) {
    static const char name[] = "port::set_monitors";
    std::string why;
    bool ok = valid(list, &why);
    if (!ok) log_line(log_level::error, name, "monitors refused: %s; one monitor is used", why.c_str());
    std::lock_guard<std::mutex> hold(mon().lock);
    // Set for a refused list too, so "display.monitors" is not consulted again until
    // reload_monitors().
    mon().loaded = true;
    mon().list = ok ? list : default_monitors();
    return ok;
}

// Only marks the list stale. The next monitors() call rebuilds it, and a list given to
// set_monitors() is lost then.
void reload_monitors() {
    std::lock_guard<std::mutex> hold(mon().lock);
    mon().loaded = false;
}

// Translates piece by piece and clears out at the first piece it cannot express, so an empty
// result stands for failure as well as for an empty or null pattern. "%m/%d/%y" gives "MM/dd/yy",
// while "%e.%m.%Y" falls back because of %e.
std::string short_date_from_strftime(const char* pattern) {
    static const char name[] = "port::short_date_from_strftime";
    std::string out;
    for (const char* p = pattern ? pattern : ""; *p; ++p) {
        if (*p != '%') {
            // A literal letter could be read as a part of the date picture, so it refuses the
            // pattern; separators such as '/', '-' and '.' are copied.
            if (std::strchr("dMy%", *p) || std::isalpha(static_cast<unsigned char>(*p))) {
                out.clear();
                break;
            }
            out += *p;
            continue;
        }
        // After a lone '%' at the end this reaches the NUL, which matches no part, so the loop is
        // left before it could step past the string.
        ++p;
        const char* part = *p == 'd' ? "dd" : *p == 'm' ? "MM" : *p == 'Y' ? "yyyy" : *p == 'y' ? "yy" : nullptr;
        if (!part) {
            out.clear();
            break;
        }
        out += part;
    }
    if (out.empty()) {
        log_line(log_level::info, name, "date pattern \"%s\" has no short form here; \"dd/MM/yyyy\" is used",
                 pattern ? pattern : "");
        return "dd/MM/yyyy";
    }
    return out;
}

namespace win {

// Plain screen sizes are those of the primary monitor, the virtual ones span all monitors. An
// unlisted index gives 0, which looks the same as a real 0 such as the virtual screen's left edge.
int GetSystemMetrics(int index) {
    auto list = monitors();
    RECT primary = rect_of(list[0]);
    RECT v = virtual_screen(list);
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return primary.right - primary.left;
    case SM_CYSCREEN:
        return primary.bottom - primary.top;
    case SM_CYFULLSCREEN:
        // The work area less the caption, as on the platform.
        return primary.bottom - primary.top - ui::frame_metrics.caption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return ui::frame_metrics.scroll;
    case SM_CYCAPTION:
        return ui::frame_metrics.caption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return ui::frame_metrics.border;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return ui::frame_metrics.fixed_frame;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
        return ui::frame_metrics.size_frame;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return ui::frame_metrics.edge;
    case SM_CXSIZE:
        return ui::frame_metrics.box_width;
    case SM_CYSIZE:
        return ui::frame_metrics.box_height;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return ui::frame_metrics.small_icon;
    case SM_CYMENU:
        return ui::frame_metrics.menu;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXMIN:
    case SM_CXMINTRACK:
        return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK:
        return ui::frame_metrics.caption + 2 * ui::frame_metrics.size_frame;
    case SM_CXMAXTRACK:
        // The whole desktop with a sizing frame around it.
        return v.right - v.left + 2 * ui::frame_metrics.size_frame;
    case SM_CYMAXTRACK:
        return v.bottom - v.top + 2 * ui::frame_metrics.size_frame;
    case SM_XVIRTUALSCREEN:
        return v.left;
    case SM_YVIRTUALSCREEN:
        return v.top;
    case SM_CXVIRTUALSCREEN:
        return v.right - v.left;
    case SM_CYVIRTUALSCREEN:
        return v.bottom - v.top;
    case SM_CMONITORS:
        return static_cast<int>(list.size());
    default:
        return 0;
    }
}

// A monitor containing p wins whatever the flags say. Otherwise they choose between the nearest,
// the primary and a null handle; at equal distance the earlier monitor stays, as only a smaller
// distance replaces it.
HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
    auto list = monitors();
    size_t best = 0;
    long long best_d = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        long long d = distance_sq(rect_of(list[i]), p);
        if (d == 0) return monitor_handle(i);
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    if (flags == MONITOR_DEFAULTTONEAREST) return monitor_handle(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return monitor_handle(0);
    return HMONITOR();
}

HMONITOR MonitorFromRect(const RECT* r, DWORD flags) {
    if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HMONITOR();
    }
    auto list = monitors();
    // The monitor with the largest share of the rectangle.
    long long best_area = 0;
    size_t best = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT m = rect_of(list[i]), cut;
        if (!IntersectRect(&cut, &m, r)) continue;
        long long area = static_cast<long long>(cut.right - cut.left) * (cut.bottom - cut.top);
        if (area > best_area) {
            best_area = area;
            best = i;
        }
    }
    if (best_area > 0) return monitor_handle(best);
    // Reached when no monitor shares any area with the rectangle, and only here do the flags
    // matter. An empty rectangle comes here too, and its centre still finds the monitor it lies
    // in.
    return MonitorFromPoint(POINT{(r->left + r->right) / 2, (r->top + r->bottom) / 2}, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // Without a rectangle there is nothing to measure from, so even the nearest flag gives the
    // primary monitor.
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? HMONITOR() : monitor_handle(0);
    return MonitorFromRect(&r, flags);
}

// The callback gets each monitor's part inside clip, or the whole monitor without clip, and a null
// DC, as the caller's is ignored. No lock is held while it runs, so it may call the monitor
// functions itself. The walk stops when it returns 0.
BOOL EnumDisplayMonitors(HDC, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto list = monitors();
    for (size_t i = 0; i < list.size(); ++i) {
        RECT r = rect_of(list[i]), cut = r;
        if (clip && !IntersectRect(&cut, &r, clip)) continue;
        if (!proc(monitor_handle(i), HDC(), &cut, data)) break;
    }
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    static const char name[] = "port::GetMonitorInfoA";
    auto list = monitors();
    size_t index = 0;
    // The size must match one of the two structures exactly, because it decides below whether
    // there is room for szDevice.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
        log_line(log_level::error, name, "no information block of a known size");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!monitor_index(monitor, &index, list.size())) {
        log_line(log_level::error, name, "no monitor %#x", monitor.id());
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    info->rcMonitor = info->rcWork = rect_of(list[index]);
    info->dwFlags = index == 0 ? static_cast<DWORD>(MONITORINFOF_PRIMARY) : 0u;
    if (info->cbSize == sizeof(MONITORINFOEXA))
        std::snprintf(static_cast<MONITORINFOEXA*>(info)->szDevice, CCHDEVICENAME, "\\\\.\\DISPLAY%zu", index + 1);
    return TRUE;
}

// A caller counts index up from 0 until FALSE, which comes at the number of monitors. Asking about
// a named device always gives FALSE.
BOOL EnumDisplayDevicesA(const char* device, DWORD index, DISPLAY_DEVICEA* out, DWORD) {
    auto list = monitors();
    if (device || !out || index >= list.size()) return FALSE;
    // The caller's cb has to survive the clearing of the structure.
    DWORD cb = out->cb;
    std::memset(out, 0, sizeof *out);
    out->cb = cb;
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", index + 1);
    std::snprintf(out->DeviceString, sizeof out->DeviceString, "port headless display");
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? static_cast<DWORD>(DISPLAY_DEVICE_PRIMARY_DEVICE) : 0u);
    return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT) {
    static const char name[] = "port::SystemParametersInfo";
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (action == SPI_GETWORKAREA) {
        *static_cast<RECT*>(out) = rect_of(monitors()[0]);
        return TRUE;
    }
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* m = static_cast<NONCLIENTMETRICS*>(out);
        if (m->cbSize != sizeof(NONCLIENTMETRICS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        m->iBorderWidth = ui::frame_metrics.border;
        m->iScrollWidth = m->iScrollHeight = 16;
        m->iCaptionWidth = ui::frame_metrics.box_width;
        m->iCaptionHeight = ui::frame_metrics.box_height;
        m->iSmCaptionWidth = 12;
        m->iSmCaptionHeight = 15;
        // SM_CYMENU is one pixel more than the menu height given here: 19 against 18.
        m->iMenuWidth = m->iMenuHeight = ui::frame_metrics.menu - 1;
        fill_font(&m->lfCaptionFont, "MS Sans Serif", -11, FW_BOLD);
        fill_font(&m->lfSmCaptionFont, "MS Sans Serif", -11, FW_BOLD);
        fill_font(&m->lfMenuFont, "MS Sans Serif", -11, FW_NORMAL);
        fill_font(&m->lfStatusFont, "MS Sans Serif", -11, FW_NORMAL);
        fill_font(&m->lfMessageFont, "MS Sans Serif", -11, FW_NORMAL);
        return TRUE;
    }
    log_line(log_level::error, name, "no parameter %#x", action);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Answers 5.1 build 2600, with only the major number open to the override. A larger structure is
// accepted, but just the fields of this one are filled.
BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    uint32_t major = reported_major;
    info->dwMajorVersion = major ? major : 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

int GetLocaleInfoA(LCID, DWORD type, char* out, int size) {
    static const char name[] = "port::GetLocaleInfoA";
    if (type != LOCALE_SSHORTDATE || size < 0 || (size > 0 && !out)) {
        log_line(log_level::error, name, "no locale value %#x", type);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A configured pattern is used as written, without translation; only the C library's date
    // format goes through short_date_from_strftime().
    std::string pattern = config_value("locale.short_date");
    if (pattern.empty()) pattern = short_date_from_strftime(nl_langinfo(D_FMT));
    // Counts the NUL: "dd/MM/yyyy" needs 11 bytes, so a size of 10 fails with nothing written.
    int needed = static_cast<int>(pattern.size()) + 1;
    if (size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, pattern.c_str(), static_cast<size_t>(needed));
    return needed;
}

}  // namespace win

namespace ui {

void register_screen_exports() {
    static std::once_flag once;
    // Both the initialiser below and direct calls may come here, in whatever order; the exports
    // are registered once.
    std::call_once(once, [] {
        register_builtin_export("USER32", "GetSystemMetrics", reinterpret_cast<FARPROC>(&GetSystemMetrics));
        register_builtin_export("USER32", "MonitorFromWindow", reinterpret_cast<FARPROC>(&MonitorFromWindow));
        register_builtin_export("USER32", "MonitorFromRect", reinterpret_cast<FARPROC>(&MonitorFromRect));
        register_builtin_export("USER32", "MonitorFromPoint", reinterpret_cast<FARPROC>(&MonitorFromPoint));
        register_builtin_export("USER32", "EnumDisplayMonitors", reinterpret_cast<FARPROC>(&EnumDisplayMonitors));
        register_builtin_export("USER32", "GetMonitorInfoA", reinterpret_cast<FARPROC>(&GetMonitorInfoA));
        register_builtin_export("USER32", "EnumDisplayDevicesA", reinterpret_cast<FARPROC>(&EnumDisplayDevicesA));
    });
}

// The window system pulls this file in, and with it the monitor calls by name.
const bool g_screen_exports = (register_screen_exports(), true);

}  // namespace ui
void set_reported_windows_major(uint32_t major) { reported_major = major; }

}  // namespace port
