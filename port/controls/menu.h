// Menus as handles, the menu loop of pop-up menus and of a frame's menu
// bar, and accelerator tables turned into commands.
//
// A menu is an id of port/'s handle table behind an HMENU (the word a
// child window's id takes too). A stale or destroyed menu fails every call
// with 1401 and a log line; an item named by a position or a command that
// is not there answers FALSE (-1 where the call answers a state) with 1456.
// By command, the search goes into sub-menus. Destroying a menu destroys
// its sub-menus; DeleteMenu destroys an item's sub-menu, RemoveMenu hands
// it back. Menus belong to the thread that uses them, as windows do.
//
// A pop-up menu is a pop-up top-level window (override-redirect on X)
// that never takes the activation. Items are SM_CYMENU high, separators
// half that, so a monitor of height h holds h / SM_CYMENU - 3 items in one
// column; MF_MENUBARBREAK (with a line) and MF_MENUBREAK start a column.
// The check column widens to the widest item bitmap. A menu is moved onto
// the monitor of its point and never scrolls. Item pictures are the
// check bitmaps of SetMenuItemBitmaps: menus draw no items of the
// program's own (MF_OWNERDRAW is refused).
#pragma once
#include "port/controls/controls.h"

namespace port {
namespace win {

// Item flags (AppendMenu, InsertMenu, ModifyMenu, the states of
// CheckMenuItem, EnableMenuItem and GetMenuState).
enum : UINT {
    MF_BYCOMMAND = 0x0000,
    MF_BYPOSITION = 0x0400,
    MF_STRING = 0x0000,
    MF_ENABLED = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_BITMAP = 0x0004,
    MF_UNCHECKED = 0x0000,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_MENUBARBREAK = 0x0020,
    MF_MENUBREAK = 0x0040,
    MF_HILITE = 0x0080,
    MF_OWNERDRAW = 0x0100,
    MF_USECHECKBITMAPS = 0x0200,
    MF_SEPARATOR = 0x0800,
};
// The radio form of the check mark (CheckMenuRadioItem sets it).
enum : UINT { MFT_RADIOCHECK = 0x0200 };

// TrackPopupMenu.
enum : UINT {
    TPM_LEFTBUTTON = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_LEFTALIGN = 0x0000,
    TPM_CENTERALIGN = 0x0004,
    TPM_RIGHTALIGN = 0x0008,
    TPM_TOPALIGN = 0x0000,
    TPM_VCENTERALIGN = 0x0010,
    TPM_BOTTOMALIGN = 0x0020,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};

// The menu window's class.
constexpr const char* WC_MENU = "#32768";

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// id is the command, or the sub-menu with MF_POPUP; text a string item's
// (null refused), unused for MF_SEPARATOR. A "\t" puts the rest at the
// right (an accelerator's name); "&" marks the mnemonic.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text);
// Before the item named by position (MF_BYPOSITION; -1 or the count: at
// the end) or by command.
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// -1 for a stale menu.
int GetMenuItemCount(HMENU menu);
// The command at a position; -1 for a sub-menu or no item, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The text (with its "&" and "\t") into out, at most max - 1 bytes; out
// null: its length. 0 for no item.
int GetMenuString(HMENU menu, UINT item, char* out, int max, UINT flags);
// The item's MF_ state; -1 for no item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The check state before (MF_CHECKED or MF_UNCHECKED); -1 for no item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Checks check with the radio mark and clears every other item from first
// to last (commands, or positions with MF_BYPOSITION); FALSE when check is
// not among them.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// MF_ENABLED, MF_GRAYED or MF_DISABLED; the state before, -1 for no item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// The pictures drawn in the check column for the unchecked and the checked
// state (null: none, the check mark when checked). The menu does not own them.
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
// Where an item lies on the screen: an item of hwnd's menu bar, else of a
// pop-up menu where it last showed (at (0, 0) before it first showed).
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* out);

// Shows the menu at (x, y) (screen coordinates, by the alignment flags)
// and runs its loop: the menu holds the capture; the pointer and the left
// button (with TPM_RIGHTBUTTON the right one too) choose; Up and Down move,
// Right opens a sub-menu or goes to the next column, Left closes it or goes
// back, Enter picks, Esc closes, a character picks its mnemonic; a click
// outside the menus cancels and is not passed on; greyed items never pick.
// The owner gets WM_INITMENUPOPUP for each menu before it shows (unless
// TPM_NONOTIFY). The pick is posted to the owner as WM_COMMAND (id, 0), or
// with TPM_RETURNCMD returned (no WM_COMMAND); 0 when nothing was picked.
// Without TPM_RETURNCMD: TRUE, FALSE (logged) when the menu could not show.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* reserved_rect);

// The menu bar of a top-level window: a click on it, Alt alone or F10 (the
// first item chosen; Down or Enter opens it) or Alt with a mnemonic open
// its menus, which run as pop-up menus do, Left and Right moving along
// the bar; the pick goes to the window as WM_COMMAND. The window does not
// own a menu it had before SetMenu; the one it has goes with it.
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL DrawMenuBar(HWND hwnd);

// A key message that matches an entry of the table becomes WM_COMMAND
// (MAKEWPARAM(command, 1), 0), sent to hwnd, and is not to be dispatched:
// 1. FVIRTKEY entries match WM_KEYDOWN and WM_SYSKEYDOWN of their virtual
// key with Shift, Ctrl and Alt exactly as FSHIFT, FCONTROL and FALT say;
// the others match WM_CHAR (WM_SYSCHAR with FALT) of their character.
// 0 for other messages; 0 (logged) for a stale table (1403) or window (1400).
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);

}  // namespace win
}  // namespace port
