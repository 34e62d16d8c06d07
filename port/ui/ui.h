// The window system in software: the window tree and classes, messages sent
// and posted (also across threads, and registered by name), the per-thread
// queue, message loops with idle kicks, window timers on the clock seam,
// frames the window system draws itself, painting into the backing stores of
// top-level windows, and the input queue.
//
// Windows belong to the thread that made them. Other threads may only send,
// post and ask IsWindow; every other call made on a window of another thread
// fails.
//
// Calls fail as the platform's do and set the last error: 1400 for a stale
// window handle, 6 for a handle of another kind, 5 for a window of another
// thread, 87 for a bad argument.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include "port/core/win_types.h"
#include "port/gdi/gdi.h"

namespace port {
namespace win {

struct window_handle_tag;
using HWND = win_handle<window_handle_tag>;
using HMENU = UINT_PTR;

// Message words are pointer-sized.
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(lo) & 0xFFFF) | (static_cast<DWORD>(hi) << 16)));
}
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// Messages.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_ACTIVATE = 0x0006,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ENABLE = 0x000A,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_NEXTDLGCTL = 0x0028,
    WM_SETFONT = 0x0030,
    WM_GETFONT = 0x0031,
    WM_NOTIFY = 0x004E,
    WM_WINDOWPOSCHANGING = 0x0046,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_SETCURSOR = 0x0020,
    WM_GETICON = 0x007F,
    WM_SETICON = 0x0080,
    WM_STYLECHANGING = 0x007C,
    WM_STYLECHANGED = 0x007D,
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_GETDLGCODE = 0x0087,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_ENTERIDLE = 0x0121,
    WM_CTLCOLORMSGBOX = 0x0132,
    WM_CTLCOLOREDIT = 0x0133,
    WM_CTLCOLORLISTBOX = 0x0134,
    WM_CTLCOLORBTN = 0x0135,
    WM_CTLCOLORDLG = 0x0136,
    WM_CTLCOLORSCROLLBAR = 0x0137,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_GETMINMAXINFO = 0x0024,
    WM_NCCALCSIZE = 0x0083,
    WM_NCHITTEST = 0x0084,
    WM_NCPAINT = 0x0085,
    WM_NCACTIVATE = 0x0086,
    WM_NCMOUSEMOVE = 0x00A0,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCLBUTTONUP = 0x00A2,
    WM_NCLBUTTONDBLCLK = 0x00A3,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCRBUTTONUP = 0x00A5,
    WM_HELP = 0x0053,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_SIZING = 0x0214,
    WM_CAPTURECHANGED = 0x0215,
    WM_MOVING = 0x0216,
    WM_ENTERSIZEMOVE = 0x0231,
    WM_EXITSIZEMOVE = 0x0232,
    WM_MOUSELEAVE = 0x02A3,
    WM_KICKIDLE = 0x036A,
    WM_USER = 0x0400,
};
// Activation and parents told of their children.
enum : UINT {
    WM_ACTIVATEAPP = 0x001C,
    WM_MOUSEACTIVATE = 0x0021,
    WM_PARENTNOTIFY = 0x0210,
};
// WM_MOUSEACTIVATE's answers.
enum : LRESULT { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };

// Hit-test codes (WM_NCHITTEST, WM_SETCURSOR).
enum : int {
    HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTSYSMENU = 3, HTMENU = 5, HTHSCROLL = 6,
    HTVSCROLL = 7, HTMINBUTTON = 8,
    HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15,
    HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17, HTBORDER = 18, HTCLOSE = 20, HTHELP = 21,
};
// WM_SIZING's edges.
enum : WPARAM {
    WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5, WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8,
};
// Mouse messages' key flags.
enum : WPARAM { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010 };
constexpr int WHEEL_DELTA = 120;

// WM_SYSCOMMAND commands (the low four bits are the system's own).
enum : UINT {
    SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120, SC_CONTEXTHELP = 0xF180, SC_MOUSEMENU = 0xF090, SC_KEYMENU = 0xF100,
};
// Menus tell their owner (port/controls/menu.h has the menus).
enum : UINT {
    WM_CONTEXTMENU = 0x007B,
    WM_INITMENU = 0x0116,
    WM_INITMENUPOPUP = 0x0117,
    WM_MENUSELECT = 0x011F,
    WM_ENTERMENULOOP = 0x0211,
    WM_EXITMENULOOP = 0x0212,
};
// WM_KICKIDLE's and WM_ENTERIDLE's first word: the kind of loop.
enum : UINT { MSGF_DIALOGBOX = 0, MSGF_MENU = 2 };
// WM_SIZE's kinds.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_SETICON / WM_GETICON.
enum : WPARAM { ICON_SMALL = 0, ICON_BIG = 1, ICON_SMALL2 = 2 };

// Window styles.
enum : DWORD {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_MAXIMIZE = 0x01000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_DLGFRAME = 0x00400000,
    WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
};
enum : DWORD {
    WS_EX_DLGMODALFRAME = 0x00000001,
    WS_EX_NOPARENTNOTIFY = 0x00000004,
    WS_EX_TOPMOST = 0x00000008,
    WS_EX_TRANSPARENT = 0x00000020,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_WINDOWEDGE = 0x00000100,
    WS_EX_CLIENTEDGE = 0x00000200,
    WS_EX_CONTEXTHELP = 0x00000400,
    WS_EX_CONTROLPARENT = 0x00010000,
    WS_EX_STATICEDGE = 0x00020000,
    WS_EX_APPWINDOW = 0x00040000,
};
// A dialog's style (low word, read on top-level windows only): a dialog
// frame, as WS_EX_DLGMODALFRAME.
enum : DWORD { DS_MODALFRAME = 0x80 };
// Class styles.
enum : UINT {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0008,
    CS_OWNDC = 0x0020,
    CS_CLASSDC = 0x0040,
    CS_PARENTDC = 0x0080,
    CS_NOCLOSE = 0x0200,
    CS_SAVEBITS = 0x0800,
    CS_BYTEALIGNCLIENT = 0x1000,
    CS_BYTEALIGNWINDOW = 0x2000,
    CS_GLOBALCLASS = 0x4000,
};
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Get/SetWindowLongPtr. Offsets of 0 and up reach the cbWndExtra bytes of
// the window's class (pointer-sized values at byte offsets).
enum : int { GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21 };
// GetWindow.
enum : UINT { GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5 };

// ShowWindow.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
    SW_FORCEMINIMIZE = 11,
};

// SetWindowPos.
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOREDRAW = 0x0008,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOCOPYBITS = 0x0100,
    SWP_NOOWNERZORDER = 0x0200,
    SWP_NOSENDCHANGING = 0x0400,
    // Set by the system in WM_WINDOWPOSCHANGED when the client area kept its
    // size or place; DefWindowProc then sends no WM_SIZE or WM_MOVE.
    SWP_NOCLIENTSIZE = 0x0800,
    SWP_NOCLIENTMOVE = 0x1000,
};
// SetWindowPos's insert-after values.
extern const HWND HWND_TOP;
extern const HWND HWND_BOTTOM;
extern const HWND HWND_TOPMOST;
extern const HWND HWND_NOTOPMOST;

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

// WM_NCCALCSIZE with wParam TRUE: rgrc[0] is the new window rectangle (the
// parent's client coordinates), to become the client rectangle; rgrc[1]
// the old window rectangle and rgrc[2] the old client rectangle.
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    WINDOWPOS* lppos;
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

// WM_GETMINMAXINFO: the size a maximised window takes and where, and the
// smallest and largest sizes the move and size loop lets a window have.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct STYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// PeekMessage.
enum : UINT { PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002 };

// Classes and windows.
ATOM RegisterClass(const WNDCLASS* cls);
BOOL GetClassInfo(HINSTANCE instance, const char* class_name, WNDCLASS* out);
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND new_parent);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND hwnd);
int SetDlgCtrlID(HWND hwnd, int id);
BOOL IsChild(HWND parent, HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);
DWORD GetCurrentThreadId();
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
int GetClassName(HWND hwnd, char* out, int size);

// Showing, enabling, placing.
// Minimised windows are hidden (IsIconic); maximised ones fill the work area
// of their monitor, or a child its parent's client area (IsZoomed).
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// The window rectangle whose client area is *rect, by the frame the styles
// give (menu: a menu bar below the caption).
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* out);
BOOL GetClientRect(HWND hwnd, RECT* out);
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT screen);
HWND ChildWindowFromPoint(HWND parent, POINT client);

// Texts (UTF-8).
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* out, int size);
int GetWindowTextLength(HWND hwnd);

// Messages.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM w, LPARAM l);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM w, LPARAM l);
BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM w, LPARAM l);
void PostQuitMessage(int exit_code);
UINT RegisterWindowMessage(const char* name);
BOOL GetMessage(MSG* out, HWND filter, UINT first, UINT last);
BOOL PeekMessage(MSG* out, HWND filter, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL WaitMessage();
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM w, LPARAM l);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);

// Painting. DCs on windows see the window's client coordinates, draw into
// the backing store of the window's top-level window and are clipped to its
// visible region; what they drew reaches the backend once a loop turn.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

enum : UINT {
    RDW_INVALIDATE = 0x0001,
    RDW_INTERNALPAINT = 0x0002,
    RDW_ERASE = 0x0004,
    RDW_VALIDATE = 0x0008,
    RDW_NOINTERNALPAINT = 0x0010,
    RDW_NOERASE = 0x0020,
    RDW_NOCHILDREN = 0x0040,
    RDW_ALLCHILDREN = 0x0080,
    RDW_UPDATENOW = 0x0100,
    RDW_ERASENOW = 0x0200,
    RDW_FRAME = 0x0400,
    RDW_NOFRAME = 0x0800,
};
// A null window is the desktop: rect (screen coordinates) reaches every
// top-level window of the calling thread.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A null window gives a DC on the whole screen.
HDC GetDC(HWND hwnd);
// A DC on the whole window, frame included, its origin at the window's
// top-left corner; released with ReleaseDC.
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// Capture, focus and activation, per thread. The window losing one is told
// (WM_CAPTURECHANGED, WM_KILLFOCUS, WM_ACTIVATE with WA_INACTIVE) before the
// one gaining it; focusing a window activates its top-level window first.
enum : WPARAM { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();

// Keys. The virtual-key codes are the platform's; letters and digits are
// their upper-case characters.
using SHORT = int16_t;
enum : int {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
    VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_F1 = 0x70, VK_F2 = 0x71, VK_F4 = 0x73,
    VK_F8 = 0x77, VK_F10 = 0x79, VK_F12 = 0x7B,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
};
enum : DWORD { KEYEVENTF_EXTENDEDKEY = 0x0001, KEYEVENTF_KEYUP = 0x0002 };
enum : UINT { MAPVK_VK_TO_VSC = 0 };
// The state as of the key message last dispatched on this thread: 0x8000
// set while down, bit 0 toggled by each press.
SHORT GetKeyState(int vk);
// The state now (the buttons and keys the input source reports).
SHORT GetAsyncKeyState(int vk);
// Posts the key message to the calling thread's focus window only: it
// arrives after the calling handler returns and reaches no other client.
void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra);
// The scan code of a virtual key (set 1); 0 for one without.
UINT MapVirtualKey(UINT code, UINT map_type);

// The pointer, in screen coordinates. SetCursorPos queues a WM_MOUSEMOVE
// as a real move would; while ClipCursor holds a rectangle (right and
// bottom exclusive) every position is kept inside it, and null frees it.
BOOL GetCursorPos(POINT* out);
// Where the pointer was for the mouse message last dispatched or taken by a
// loop on this thread (screen coordinates, x in the low word).
DWORD GetMessagePos();
BOOL SetCursorPos(int x, int y);
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* out);
// Two presses of a button within this many ms (and SM_CXDOUBLECLK,
// SM_CYDOUBLECLK pixels) make a double click.
UINT GetDoubleClickTime();

// Mouse tracking: leave only (one WM_MOUSELEAVE when the pointer leaves the
// window's client area, then tracking ends).
enum : DWORD { TME_HOVER = 0x00000001, TME_LEAVE = 0x00000002, TME_CANCEL = 0x80000000, HOVER_DEFAULT = 0xFFFFFFFF };
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

// WM_HELP's lParam.
enum : int { HELPINFO_WINDOW = 1, HELPINFO_MENUITEM = 2 };
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HWND hItemHandle;
    uintptr_t dwContextId;
    POINT MousePos;
};

// Timers on the clock seam.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
DWORD GetTickCount();
DWORD timeGetTime();

}  // namespace win

// The kinds of modal loop; they name the loop when a test stalls in it.
enum class loop_kind { dialog, message_box, property_sheet, common_dialog, menu, drag_drop, move_size, test, context_help };
const char* loop_kind_name(loop_kind kind);

// The one modal loop: serves sends from other threads, takes and dispatches
// messages, sends WM_KICKIDLE to the owner while the queue is empty and the
// owner answers non-zero, then waits in poll() on the thread's wake
// descriptor, the watched descriptors and the next timer. Returns the result
// given to end_modal_loop; -1 when the owner was destroyed, WM_QUIT came (it
// is posted again for the outer loop) or a test's stall guard ended it.
int run_modal_loop(win::HWND owner, loop_kind kind);
// Ends the innermost running loop of the calling thread that hwnd owns.
// FALSE (last error 87) when hwnd owns no running loop.
win::BOOL end_modal_loop(win::HWND hwnd, int result);

// The loop of the move and size frames and of drag and drop: hwnd holds the
// capture, and the calling thread's mouse and key messages go to input
// instead of their windows, while everything else (timers, posts, paints,
// sends, watched descriptors) is served as usual. When the clock seam
// reaches due (0: never), input is called once with null. The loop ends
// when input answers true (the result is then true), when hwnd loses the
// capture or goes, on WM_QUIT (posted again for the outer loop) or when a
// test's stall guard ends it.
bool run_capture_loop(win::HWND hwnd, loop_kind kind, const std::function<bool(const win::MSG*)>& input,
                      uint64_t due = 0);

// Waits until done() holds or cap passes, serving only sends from other
// threads meanwhile (a worker that sends to this thread while it is waited
// for cannot deadlock). done is asked after each send served and at least
// every 10 ms. false when the cap passed first.
bool wait_pumping_sends(const std::function<bool()>& done, std::chrono::milliseconds cap);

// The loops of the calling thread also wait for fd; callback(fd, revents)
// runs on this thread when poll() reports one of events. A second watch of
// the same descriptor replaces the first. FALSE (87) for a negative fd or an
// empty callback.
win::BOOL watch_fd(int fd, short events, std::function<void(int fd, short revents)> callback);
win::BOOL unwatch_fd(int fd);

// What a loop does with a message before translating and dispatching it:
// the class library's PreTranslateMessage chain and the dialog manager's
// keyboard (IsDialogMessage) each add one filter at start-up, lower ranks
// first. A filter that answers true has handled the message; the loop then
// neither translates nor dispatches it. The modal loops of dialogs, message
// boxes, property sheets and common dialogs, the test kit's pumps, and
// every loop of the station's own that calls filter_message, use them.
using message_filter = bool (*)(win::MSG* msg);
void add_message_filter(int rank, message_filter filter);
bool filter_message(win::MSG* msg);

// While one lives on a thread, UpdateWindow and RedrawWindow's
// RDW_UPDATENOW still paint at once but leave the present to the last
// scope's end: a change painted window by window (each cell of a page)
// reaches the display as one picture, in one put instead of one each.
class present_batch {
public:
    present_batch();
    ~present_batch();
    present_batch(const present_batch&) = delete;
    present_batch& operator=(const present_batch&) = delete;
};

// Called on the creating thread for every new window once it has its
// handle, before WM_NCCREATE (the platform's creation hook): the class
// library attaches its object there and puts its own procedure in front of
// the class's. One hook per process; returns the one before.
using create_hook = void (*)(win::HWND hwnd);
create_hook set_create_hook(create_hook hook);

// The bars of WS_HSCROLL/WS_VSCROLL windows: the frame gives them room
// (inside the client edge, with a corner square when both show) and answers
// HTHSCROLL/HTVSCROLL for them; the library that keeps their values draws
// them into the window DC and follows a press on them (the default
// WM_NCLBUTTONDOWN), through the calls it installs once.
struct window_bar_calls {
    void (*draw)(win::HWND hwnd, win::HDC window_dc, bool vertical, const win::RECT& bar);
    void (*track)(win::HWND hwnd, bool vertical, win::POINT screen);
};
void set_window_bar_calls(const window_bar_calls& calls);
// Where the window's bar lies, in window coordinates; false when it shows none.
bool window_bar_rect(win::HWND hwnd, bool vertical, win::RECT* bar);

// A top-level window's menu bar: given at creation (CreateWindowEx's menu
// of a window without WS_CHILD, which must be a live menu: else 1401) or
// by set_window_menu. The frame gives it a row of SM_CYMENU below the
// caption and answers HTMENU there; the library that keeps the menus draws
// and runs it, and the context-help mode, through the calls it installs
// once. DefWindowProc turns a press on the bar into SC_MOUSEMENU (lParam
// the screen point), F10, Alt pressed and released alone, and Alt with a
// character into SC_KEYMENU (lParam the character, 0 for none) to the
// top-level window, and runs SC_MOUSEMENU, SC_KEYMENU and SC_CONTEXTHELP
// through these calls.
struct frame_menu_calls {
    void (*draw_bar)(win::HWND hwnd, win::HDC window_dc, const win::RECT& bar);
    void (*track)(win::HWND hwnd, win::UINT command, win::LPARAM l);
    void (*context_help)(win::HWND hwnd);
    // The menu bar of a window that goes away goes with it.
    void (*destroy_menu)(win::HMENU menu);
};
void set_frame_menu_calls(const frame_menu_calls& calls);
// 0 for a window without a menu bar (or a child window).
win::HMENU window_menu(win::HWND hwnd);
// Gives the window its bar (0: none) and recomputes its frame; false (1400)
// for a stale window, (87) for a child window.
bool set_window_menu(win::HWND hwnd, win::HMENU menu);
// Where the bar lies, in window coordinates; false when it has none.
bool menu_bar_rect(win::HWND hwnd, win::RECT* bar);

}  // namespace port
