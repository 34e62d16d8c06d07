// The bar controls with the platform's class names, styles, messages and
// notifications: trackbar, up-down, progress bar, tooltip and status bar.
// Ranges whose minimum is above their maximum, buddies that are not
// windows, and null texts are refused with a log line, nothing changed.
#pragma once
#include <cstddef>

#include "port/controls/std_controls.h"

namespace port {
namespace win {

// Notification codes of WM_NOTIFY are negative numbers in a UINT.
constexpr UINT notify_code(int code) { return static_cast<UINT>(code); }

// The colour messages every bar control answers.
enum : UINT { CCM_FIRST = 0x2000, CCM_SETBKCOLOR = CCM_FIRST + 1 };
// Placement styles of the common controls (the status bar's).
enum : DWORD { CCS_TOP = 0x1, CCS_NOMOVEY = 0x2, CCS_BOTTOM = 0x3, CCS_NORESIZE = 0x4, CCS_NOPARENTALIGN = 0x8 };

// ---- Trackbar ("msctls_trackbar32") ----
//
// The thumb moves first, then the parent hears WM_HSCROLL (WM_VSCROLL
// with TBS_VERT), lParam the trackbar, HIWORD(wParam) the position for
// TB_THUMBTRACK and TB_THUMBPOSITION: keys Left or Up TB_LINEUP, Right or
// Down TB_LINEDOWN, Page Up and Down TB_PAGEUP/TB_PAGEDOWN, Home TB_TOP,
// End TB_BOTTOM, each key's action ended by TB_ENDTRACK when it comes up;
// a press on the channel pages toward the pointer, repeating while held;
// a drag of the thumb TB_THUMBTRACK per move, then TB_THUMBPOSITION and
// TB_ENDTRACK. A vertical trackbar has its minimum at the top. Setting the
// position by message tells nobody.
constexpr const char* TRACKBAR_CLASS = "msctls_trackbar32";
enum : DWORD {
    TBS_AUTOTICKS = 0x0001,
    TBS_VERT = 0x0002,
    TBS_HORZ = 0x0000,
    TBS_TOP = 0x0004,
    TBS_BOTTOM = 0x0000,
    TBS_LEFT = 0x0004,
    TBS_RIGHT = 0x0000,
    TBS_BOTH = 0x0008,
    TBS_NOTICKS = 0x0010,
    TBS_ENABLESELRANGE = 0x0020,
    TBS_FIXEDLENGTH = 0x0040,
    TBS_NOTHUMB = 0x0080,
};
enum : UINT {
    TBM_GETPOS = WM_USER,
    TBM_GETRANGEMIN = WM_USER + 1,
    TBM_GETRANGEMAX = WM_USER + 2,
    TBM_GETTIC = WM_USER + 3,
    TBM_SETTIC = WM_USER + 4,
    TBM_SETPOS = WM_USER + 5,
    TBM_SETRANGE = WM_USER + 6,
    TBM_SETRANGEMIN = WM_USER + 7,
    TBM_SETRANGEMAX = WM_USER + 8,
    TBM_CLEARTICS = WM_USER + 9,
    TBM_SETSEL = WM_USER + 10,
    TBM_SETSELSTART = WM_USER + 11,
    TBM_SETSELEND = WM_USER + 12,
    TBM_GETNUMTICS = WM_USER + 16,
    TBM_GETSELSTART = WM_USER + 17,
    TBM_GETSELEND = WM_USER + 18,
    TBM_CLEARSEL = WM_USER + 19,
    TBM_SETTICFREQ = WM_USER + 20,
    TBM_SETPAGESIZE = WM_USER + 21,
    TBM_GETPAGESIZE = WM_USER + 22,
    TBM_SETLINESIZE = WM_USER + 23,
    TBM_GETLINESIZE = WM_USER + 24,
    TBM_GETTHUMBRECT = WM_USER + 25,
    TBM_GETCHANNELRECT = WM_USER + 26,
};
enum : UINT {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// ---- Up-down ("msctls_updown32") ----
//
// A press on an arrow sends the parent UDN_DELTAPOS (NMUPDOWN: the
// position and the step, +1 up or right, -1 down or left) first: a
// non-zero answer leaves the position as it is; else it moves (kept in the
// range, or round it with UDS_WRAP), the buddy shows it (UDS_SETBUDDYINT,
// with thousands separators unless UDS_NOTHOUSANDS) and WM_VSCROLL
// (WM_HSCROLL with UDS_HORZ) SB_THUMBPOSITION with the position follows.
// A held press repeats. With UDS_ARROWKEYS, Up and Down in the buddy press
// too. UDS_AUTOBUDDY takes the sibling before it as its buddy,
// UDS_ALIGNRIGHT (UDS_ALIGNLEFT) puts it against the buddy's right (left)
// edge, inside it.
constexpr const char* UPDOWN_CLASS = "msctls_updown32";
enum : DWORD {
    UDS_WRAP = 0x0001,
    UDS_SETBUDDYINT = 0x0002,
    UDS_ALIGNRIGHT = 0x0004,
    UDS_ALIGNLEFT = 0x0008,
    UDS_AUTOBUDDY = 0x0010,
    UDS_ARROWKEYS = 0x0020,
    UDS_HORZ = 0x0040,
    UDS_NOTHOUSANDS = 0x0080,
};
enum : UINT {
    UDM_SETRANGE = WM_USER + 101,  // lParam MAKELONG(max, min), 16-bit
    UDM_GETRANGE = WM_USER + 102,  // MAKELONG(max, min)
    UDM_SETPOS = WM_USER + 103,    // the position before
    UDM_GETPOS = WM_USER + 104,    // MAKELONG(pos, error): the buddy's text read with UDS_SETBUDDYINT
    UDM_SETBUDDY = WM_USER + 105,  // the buddy before
    UDM_GETBUDDY = WM_USER + 106,
    UDM_SETRANGE32 = WM_USER + 111,
    UDM_GETRANGE32 = WM_USER + 112,  // wParam, lParam: int* min, max
    UDM_SETPOS32 = WM_USER + 113,
    UDM_GETPOS32 = WM_USER + 114,  // lParam: BOOL* error (may be null)
};
constexpr int UDN_FIRST = -721;
constexpr UINT UDN_DELTAPOS = notify_code(UDN_FIRST - 1);
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
// The up-down's range limits.
enum : int { UD_MAXVAL = 0x7FFF, UD_MINVAL = -UD_MAXVAL };

// ---- Progress bar ("msctls_progress32") ----
//
// PBM_STEPIT past the maximum starts over from the minimum. The bar fills
// smoothly from the left (the bottom with PBS_VERTICAL) inside a sunken edge.
constexpr const char* PROGRESS_CLASS = "msctls_progress32";
enum : DWORD { PBS_SMOOTH = 0x01, PBS_VERTICAL = 0x04 };
enum : UINT {
    PBM_SETRANGE = WM_USER + 1,    // lParam MAKELPARAM(low, high); the range before, as MAKELONG
    PBM_SETPOS = WM_USER + 2,      // the position before
    PBM_DELTAPOS = WM_USER + 3,    // the position before
    PBM_SETSTEP = WM_USER + 4,     // the step before
    PBM_STEPIT = WM_USER + 5,      // the position before
    PBM_SETRANGE32 = WM_USER + 6,  // wParam low, lParam high; the range before, as MAKELONG
    PBM_GETRANGE = WM_USER + 7,    // wParam: TRUE the low end; lParam PBRANGE* (may be null)
    PBM_GETPOS = WM_USER + 8,
    PBM_SETBARCOLOR = WM_USER + 9,
    PBM_SETBKCOLOR = CCM_SETBKCOLOR,
};
struct PBRANGE {
    int iLow;
    int iHigh;
};
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// ---- Tooltip ("tooltips_class32") ----
//
// A pop-up that never takes the activation. Tools are rectangles of a
// window (uId the program's) or whole windows (TTF_IDISHWND, uId the
// window); the tooltip sees the pointer through TTM_RELAYEVENT, or for
// TTF_SUBCLASS tools by watching the tool's own messages. Resting on a
// tool for the initial delay shows its text below and right of the
// pointer, the owner hearing TTN_SHOW first; leaving the tool, a click, a
// key or the automatic delay (5 s) hides it (TTN_POP). Inactive, or
// without TTS_ALWAYSTIP while the tool's window is not in the active
// window, it never shows. A record shorter than TTTOOLINFO_V1_SIZE is refused.
constexpr const char* TOOLTIPS_CLASS = "tooltips_class32";
enum : DWORD { TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02 };
enum : UINT {
    TTF_IDISHWND = 0x0001,
    TTF_CENTERTIP = 0x0002,
    TTF_RTLREADING = 0x0004,
    TTF_SUBCLASS = 0x0010,
    TTF_TRACK = 0x0020,
    TTF_ABSOLUTE = 0x0080,
    TTF_TRANSPARENT = 0x0100,
};
enum : WPARAM { TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3 };
enum : UINT {
    TTM_ACTIVATE = WM_USER + 1,
    TTM_SETDELAYTIME = WM_USER + 3,
    TTM_ADDTOOL = WM_USER + 4,
    TTM_DELTOOL = WM_USER + 5,
    TTM_NEWTOOLRECT = WM_USER + 6,
    TTM_RELAYEVENT = WM_USER + 7,
    TTM_GETTOOLINFO = WM_USER + 8,
    TTM_SETTOOLINFO = WM_USER + 9,
    TTM_GETTEXT = WM_USER + 11,
    TTM_UPDATETIPTEXT = WM_USER + 12,
    TTM_GETTOOLCOUNT = WM_USER + 13,
    TTM_GETDELAYTIME = WM_USER + 21,
    TTM_SETMAXTIPWIDTH = WM_USER + 24,
    TTM_POP = WM_USER + 28,
    TTM_UPDATE = WM_USER + 29,
};
constexpr int TTN_FIRST = -520;
constexpr UINT TTN_SHOW = notify_code(TTN_FIRST - 1);
constexpr UINT TTN_POP = notify_code(TTN_FIRST - 2);
struct TTTOOLINFO {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;       // the window the tool is in (its client coordinates for rect)
    UINT_PTR uId;    // the program's id, or the tool's window with TTF_IDISHWND
    RECT rect;
    HINSTANCE hinst;
    char* lpszText;  // UTF-8
    LPARAM lParam;
    void* lpReserved;
};
using TOOLINFO = TTTOOLINFO;
// A record without its last value, as older callers make it.
constexpr UINT TTTOOLINFO_V1_SIZE = static_cast<UINT>(offsetof(TTTOOLINFO, lpReserved));

// ---- Status bar ("msctls_statusbar32") ----
//
// Parts end at the right edges SB_SETPARTS gives (-1: the client's right);
// each part stands inside the bar's vertical border and the spacing after
// the part before. Without CCS_NOPARENTALIGN (and CCS_NORESIZE) the bar
// takes the width of its parent's client area along its bottom (CCS_TOP:
// its top) when it is made and on WM_SIZE.
constexpr const char* STATUSCLASSNAME = "msctls_statusbar32";
enum : DWORD { SBARS_SIZEGRIP = 0x0100 };
enum : UINT {
    SB_SETTEXT = WM_USER + 1,  // wParam part | SBT_ flags, lParam the text
    SB_GETTEXT = WM_USER + 2,  // MAKELONG(length, SBT_ flags)
    SB_GETTEXTLENGTH = WM_USER + 3,
    SB_SETPARTS = WM_USER + 4,  // wParam count, lParam int* right edges
    SB_GETPARTS = WM_USER + 6,
    SB_GETBORDERS = WM_USER + 7,  // lParam int[3]: horizontal, vertical, between parts
    SB_SETMINHEIGHT = WM_USER + 8,
    SB_GETRECT = WM_USER + 10,
};
enum : UINT { SBT_NOBORDERS = 0x0100, SBT_POPOUT = 0x0200 };

}  // namespace win
}  // namespace port
