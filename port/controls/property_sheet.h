// Property sheets: pages of controls behind the tabs of a tab control,
// with OK, Cancel, Apply and Help buttons (PropertySheet).
//
// The sheet is a dialog made in code (font "MS Sans Serif" 8): the tab
// control (0x3020) with a tab per page in the order given, sized to hold
// the largest page, and below it, right-aligned, "OK" (IDOK, the default),
// "Cancel" (IDCANCEL), "&Apply" (0x3021, enabled while some page is
// changed) and "Help" (9, made only when some page has PSP_HASHELP,
// enabled while the active one has). A modeless sheet has no buttons. A
// page's window is made at its first activation from its template as a
// child (DS_CONTROL) inside the tab control's display area, its frame
// dropped; its tab text is the template's caption (PSP_USETITLE: pszTitle).
//
// The pages hear WM_NOTIFY with a PSHNOTIFY from the sheet (their answer is
// DWLP_MSGRESULT, or a subclass's own result):
//   PSN_SETACTIVE: 0 shows the page, -1 keeps the page before;
//   PSN_KILLACTIVE: TRUE keeps the page active (and its tab);
//   PSN_APPLY (lParam TRUE for OK): PSNRET_INVALID or
//     PSNRET_INVALID_NOCHANGEPAGE stops, the first making its page active;
//   PSN_LASTCHANCEAPPLY: after every page applied for OK, before the end;
//   PSN_QUERYCANCEL: TRUE keeps the sheet; PSN_RESET: the sheet cancels.
// A tab switch sends the old page PSN_KILLACTIVE, then the new one
// PSN_SETACTIVE. Apply sends the active page PSN_KILLACTIVE, then
// PSN_APPLY to every page that has a window, and on success forgets every
// change. OK does the same, then PSN_LASTCHANCEAPPLY to those pages and ends
// the sheet with IDOK. Cancel sends the active page PSN_QUERYCANCEL, then
// PSN_RESET to those pages and ends with IDCANCEL. Enter is OK, Esc is
// Cancel, Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous tab
// (through the tab control, so the pages are asked as for a click). Help
// sends the active page WM_HELP, which climbs to the sheet as a control's
// does. WS_EX_CONTEXTHELP on a top-level sheet gives the "?" box.
//
// Bad calls (a null page or header, a missing template, an index out of
// range, a page window not of the sheet) log a line and change nothing.
#pragma once
#include "port/controls/controls.h"
#include "port/controls/tab_control.h"

namespace port {
namespace win {

// The sheet's own controls.
enum : UINT { IDHELP = 9, IDC_PROPSHEET_TAB = 0x3020, IDC_PROPSHEET_APPLY = 0x3021 };
// The template number the sheet's window reports (the test kit's responders find it by it).
constexpr int IDD_PROPSHEET = 0x7002;

enum : DWORD { PSP_DEFAULT = 0x0000, PSP_USETITLE = 0x0008, PSP_USECALLBACK = 0x0080, PSP_HASHELP = 0x0020 };

struct PROPSHEETPAGE;
// A page's callback: PSPCB_CREATE just before its window is made (0 stops
// it), PSPCB_CREATED just after (hwnd the page, or null when it failed).
enum : UINT { PSPCB_CREATE = 2, PSPCB_CREATED = 0x100 };
using LPFNPSPCALLBACK = UINT (*)(HWND hwnd, UINT message, PROPSHEETPAGE* page);

struct PROPSHEETPAGE {
    DWORD dwSize = sizeof(PROPSHEETPAGE);
    DWORD dwFlags = PSP_DEFAULT;
    HINSTANCE hInstance;
    UINT pszTemplate = 0;
    const char* pszTitle = nullptr;
    DLGPROC pfnDlgProc = nullptr;
    // The page's WM_INITDIALOG lParam.
    LPARAM lParam = 0;
    LPFNPSPCALLBACK pfnCallback = nullptr;
};

enum : DWORD { PSH_DEFAULT = 0x0000, PSH_MODELESS = 0x0400, PSH_USECALLBACK = 0x0100 };
// The sheet's callback: PSCB_PRECREATE with lParam the sheet's template
// (res::dialog_form*, its style may change), PSCB_INITIALIZED once laid out
// with its first page active.
enum : UINT { PSCB_INITIALIZED = 1, PSCB_PRECREATE = 2 };
using PFNPROPSHEETCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM l);

struct PROPSHEETHEADER {
    DWORD dwSize = sizeof(PROPSHEETHEADER);
    DWORD dwFlags = PSH_DEFAULT;
    HWND hwndParent;
    HINSTANCE hInstance;
    const char* pszCaption = nullptr;
    UINT nPages = 0;
    UINT nStartPage = 0;
    // Copied; nPages of them.
    const PROPSHEETPAGE* ppsp = nullptr;
    PFNPROPSHEETCALLBACK pfnCallback = nullptr;
};

// Modal: IDOK or IDCANCEL, -1 when the sheet could not be made (1814 for a
// missing template, 87 for no pages). PSH_MODELESS: the sheet's window (as
// an INT_PTR of its id), 0 on failure.
INT_PTR PropertySheet(const PROPSHEETHEADER* header);

// The sheet's messages.
enum : UINT {
    PSM_SETCURSEL = WM_USER + 101,   // wParam the index; TRUE when it is active after
    PSM_REMOVEPAGE = WM_USER + 102,  // wParam the index; the page's window goes
    PSM_ADDPAGE = WM_USER + 103,     // lParam a PROPSHEETPAGE* (copied); TRUE when added
    PSM_CHANGED = WM_USER + 104,     // wParam the page's window: Apply is enabled
    PSM_UNCHANGED = WM_USER + 109,   // wParam the page's window
    PSM_APPLY = WM_USER + 110,       // as the Apply button; TRUE when every page took it
    PSM_SETTITLE = WM_USER + 111,    // lParam the caption
    PSM_PRESSBUTTON = WM_USER + 113, // wParam PSBTN_*
    PSM_GETTABCONTROL = WM_USER + 116,
    PSM_ISDIALOGMESSAGE = WM_USER + 117,  // lParam a MSG*; TRUE when the sheet took it
    PSM_GETCURRENTPAGEHWND = WM_USER + 118,
    PSM_HWNDTOINDEX = WM_USER + 129,  // wParam a page's window; -1 when not a page
    PSM_INDEXTOHWND = WM_USER + 130,  // null for a page not made yet
};
enum : WPARAM { PSBTN_OK = 3, PSBTN_APPLYNOW = 4, PSBTN_CANCEL = 5, PSBTN_HELP = 6 };

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
constexpr UINT PSN_SETACTIVE = notify_code(-200);
constexpr UINT PSN_KILLACTIVE = notify_code(-201);
constexpr UINT PSN_APPLY = notify_code(-202);
constexpr UINT PSN_RESET = notify_code(-203);
constexpr UINT PSN_HELP = notify_code(-205);
constexpr UINT PSN_QUERYCANCEL = notify_code(-209);
constexpr UINT PSN_LASTCHANCEAPPLY = notify_code(-210);
enum : LRESULT { PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2 };

}  // namespace win
}  // namespace port
