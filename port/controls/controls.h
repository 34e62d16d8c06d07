// The dialog manager and the built-in controls: dialogs made from port/res
// templates (modal and modeless), their keyboard (IsDialogMessage), the
// dialog-item calls, buttons, statics and message boxes.
//
// Dialog units: x px = du * baseX / 4 and y px = du * baseY / 8, rounded,
// where baseX is the average width of the 52 letters in the dialog's font
// and baseY that font's cell height. A template's font of size s is made
// with the height -(s * 96 / 72), rounded, as the platform makes it.
//
// Calls fail as the platform's do and set the last error: 1400 for a stale
// window, 1420 for a window that is not a dialog, 1814 for a missing
// template, 1407 for a control whose class is not registered.
#pragma once
#include <string>

#include "port/res/dialog.h"
#include "port/res/res.h"
#include "port/ui/ui.h"

namespace port {
namespace win {

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Dialog and message-box results; the command ids of their buttons.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The dialog's own messages.
enum : UINT { DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1 };
constexpr WORD DC_HASDEFID = 0x534B;

// The dialog's style bits (the low word of a dialog window's style).
enum : DWORD {
    DS_ABSALIGN = 0x01,
    DS_SYSMODAL = 0x02,
    DS_SETFONT = 0x40,
    DS_NOFAILCREATE = 0x10,
    DS_SETFOREGROUND = 0x200,
    DS_CONTROL = 0x400,
    DS_CENTER = 0x800,
    DS_CONTEXTHELP = 0x2000,
};

// The dialog window's extra values (GetWindowLongPtr).
enum : int { DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16 };
// The class of dialog windows.
constexpr const char* WC_DIALOG = "#32770";

// WM_GETDLGCODE's answers: which keys a control keeps from the dialog, and
// what kind of control it is.
enum : UINT {
    DLGC_WANTARROWS = 0x0001,
    DLGC_WANTTAB = 0x0002,
    DLGC_WANTALLKEYS = 0x0004,
    DLGC_WANTMESSAGE = 0x0004,
    DLGC_HASSETSEL = 0x0008,
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_RADIOBUTTON = 0x0040,
    DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100,
    DLGC_BUTTON = 0x2000,
};
// Sent to a control that claims DLGC_HASSETSEL when the keyboard brings the
// focus to it: (0, -1) selects all.
constexpr UINT EM_SETSEL = 0x00B1;

// WM_NOTIFY's header.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
    return static_cast<WPARAM>((static_cast<DWORD>(lo) & 0xFFFF) | ((static_cast<DWORD>(hi) & 0xFFFF) << 16));
}

// Buttons ("button").
enum : DWORD {
    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_CHECKBOX = 0x2,
    BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4,
    BS_3STATE = 0x5,
    BS_AUTO3STATE = 0x6,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_OWNERDRAW = 0xB,
    BS_TYPEMASK = 0xF,
    BS_LEFTTEXT = 0x20,
    BS_ICON = 0x40,
    BS_BITMAP = 0x80,
    BS_LEFT = 0x100,
    BS_RIGHT = 0x200,
    BS_CENTER = 0x300,
    BS_PUSHLIKE = 0x1000,
    BS_MULTILINE = 0x2000,
    BS_NOTIFY = 0x4000,
    BS_FLAT = 0x8000,
};
enum : UINT {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_GETSTATE = 0x00F2,
    BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,
    BM_GETIMAGE = 0x00F6,
    BM_SETIMAGE = 0x00F7,
};
enum : UINT { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8 };
enum : UINT { BN_CLICKED = 0, BN_DBLCLK = 5, BN_SETFOCUS = 6, BN_KILLFOCUS = 7 };

// Statics ("static").
enum : DWORD {
    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_ICON = 0x3,
    SS_BLACKRECT = 0x4,
    SS_GRAYRECT = 0x5,
    SS_WHITERECT = 0x6,
    SS_BLACKFRAME = 0x7,
    SS_GRAYFRAME = 0x8,
    SS_WHITEFRAME = 0x9,
    SS_SIMPLE = 0xB,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_BITMAP = 0xE,
    SS_ETCHEDHORZ = 0x10,
    SS_ETCHEDVERT = 0x11,
    SS_ETCHEDFRAME = 0x12,
    SS_TYPEMASK = 0x1F,
    SS_NOPREFIX = 0x80,
    SS_NOTIFY = 0x100,
    SS_CENTERIMAGE = 0x200,
    SS_SUNKEN = 0x1000,
};
enum : UINT { STM_SETICON = 0x0170, STM_GETICON = 0x0171, STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173 };
enum : UINT { STN_CLICKED = 0, STN_DBLCLK = 1, STN_ENABLE = 2, STN_DISABLE = 3 };

// Dialogs. A template's control classes must be registered: one that is not
// fails the dialog (-1 or null, 1407, a log line naming the template, the
// control id and the class) unless the template has DS_NOFAILCREATE.
// Top-level dialogs are centred on their owner, else on the primary
// monitor's work area; child dialogs sit at (0, 0) of their parent. A
// modeless dialog is shown only when its template has WS_VISIBLE.
HWND CreateDialogParam(HINSTANCE instance, resource_name id, HWND parent, DLGPROC proc, LPARAM init);
HWND CreateDialog(HINSTANCE instance, resource_name id, HWND parent, DLGPROC proc);
// From a template in hand (the message box, the fuzz target).
HWND CreateDialogIndirectParam(HINSTANCE instance, const res::dialog_form& form, HWND parent, DLGPROC proc,
                               LPARAM init);
// Disables the owner (the top-level window of parent), runs the modal loop
// and enables the owner again before the dialog is destroyed. The result
// given to EndDialog; -1 when the dialog could not be made or its loop ended
// without EndDialog.
INT_PTR DialogBoxParam(HINSTANCE instance, resource_name id, HWND parent, DLGPROC proc, LPARAM init);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const res::dialog_form& form, HWND parent, DLGPROC proc,
                               LPARAM init);
// Ends the dialog's modal loop with the result (before it starts, too: from
// WM_INITDIALOG the dialog never shows); a modeless dialog is hidden. FALSE
// with 1420 for a window that is not a dialog.
BOOL EndDialog(HWND dlg, INT_PTR result);
LRESULT DefDlgProc(HWND dlg, UINT message, WPARAM w, LPARAM l);
// Tab and Shift+Tab, arrows within a group, Enter, Esc and mnemonics for
// the dialog and its controls; every other message of theirs is translated
// and dispatched here. FALSE for a message of another window.
BOOL IsDialogMessage(HWND dlg, MSG* msg);
HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous);

// Dialog items.
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT message, WPARAM w, LPARAM l);
BOOL SetDlgItemText(HWND dlg, int id, const char* text);
UINT GetDlgItemText(HWND dlg, int id, char* out, int size);
BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed);
// translated (may be null): FALSE for a text that is not a whole number in range.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
BOOL MapDialogRect(HWND dlg, RECT* rect);
// The base units of the default dialog font: baseX in the low word.
LONG GetDialogBaseUnits();

// Message boxes: port's own layout (an icon, the text wrapped, the buttons
// centred below it).
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
    MB_APPLMODAL = 0x0000,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};
// The button's id; Esc answers IDCANCEL when Cancel is offered and IDOK in
// a box with only OK. MB_SYSTEMMODAL and MB_TOPMOST boxes are topmost.
// 0 (logged) when the box cannot be made.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace win

// Registers the built-in control classes ("button", "static", the dialog
// class) and the dialog keyboard's message filter, once per process; the
// platform has them from the start, here a program that makes such windows
// by hand calls this first (the class library and the dialog calls do).
void register_control_classes();

// The dialogs the class library and the test kit look at.
// The template a dialog was made from; -1 for a window that is not a
// dialog, 0 for a message box.
int dialog_template_id(win::HWND hwnd);
// A message box's text, caption and type; false for another window.
bool message_box_info(win::HWND hwnd, std::string* text, std::string* caption, win::UINT* type);
// The dialog's own window: the nearest of hwnd and its ancestors that is a
// dialog and not inside another dialog as a control (DS_CONTROL); null when
// none is.
win::HWND dialog_of(win::HWND hwnd);

}  // namespace port
