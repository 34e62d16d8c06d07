// What the scroll bar, the trackbar and the up-down share.
#include <algorithm>

#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// The two code sets are separate enums; compared as numbers.
constexpr bool same_code(UINT trackbar, UINT scroll_bar) { return trackbar == scroll_bar; }
// scroll_key_code gives both kinds of control the SB_ codes, so a TB_ value that differed would
// send a trackbar's parent the wrong code; the build stops instead.
static_assert(same_code(TB_LINEUP, SB_LINEUP) && same_code(TB_LINEDOWN, SB_LINEDOWN) &&
                  same_code(TB_PAGEUP, SB_PAGEUP) && same_code(TB_PAGEDOWN, SB_PAGEDOWN) &&
                  same_code(TB_TOP, SB_TOP) && same_code(TB_BOTTOM, SB_BOTTOM) && same_code(TB_ENDTRACK, SB_ENDSCROLL),
              "a trackbar's keys give the scroll bar's codes");

}  // namespace

// Without a parent nothing is sent. The position shares wParam with the code, so just its low 16
// bits travel: -1 arrives as 65535.
void tell_parent_scroll(HWND hwnd, bool vertical, UINT code, int pos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), pos & 0xFFFF),
                static_cast<LPARAM>(hwnd.id()));
}

// Left and Up share a code, as do Right and Down, so the orientation doesn't matter here.
// SB_ENDSCROLL stands for a key that doesn't scroll.
UINT scroll_key_code(int vk) {
    switch (vk) {
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
    case VK_LEFT:
    case VK_UP: return SB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}

// The order is checked before std::clamp, which is undefined for a reversed range. Equal ends
// pass. A position of 50 becomes 20 when the range is set to 0..20.
bool set_checked_range(const char* name, int64_t min, int64_t max, int* range_min, int* range_max, int* pos) {
    if (min > max) {
        log_line(log_level::error, name, "range %lld..%lld refused: its minimum is above its maximum",
                 static_cast<long long>(min), static_cast<long long>(max));
        return false;
    }
    *range_min = static_cast<int>(min);
    *range_max = static_cast<int>(max);
    *pos = std::clamp(*pos, *range_min, *range_max);
    return true;
}

}  // namespace controls
}  // namespace port
