// Help pop-ups: HTML Help's text pop-up, and the context-help mode that
// SC_CONTEXTHELP starts.
#pragma once
#include "port/controls/controls.h"

namespace port {
namespace win {

enum : UINT { HH_DISPLAY_TEXT_POPUP = 0x000E };

struct HH_POPUP {
    int cbStruct;
    HINSTANCE hinst;     // with idString: the text is that string of the module
    UINT idString;
    const char* pszText;
    POINT pt;            // screen coordinates: the pop-up's top-left corner
    COLORREF clrForeground;  // -1: the tooltip colours
    COLORREF clrBackground;
    RECT rcMargins;      // -1 each: 5 pixels
    const char* pszFont;  // "face,points,charset,style"; null: "MS Sans Serif,8"
};

// HH_DISPLAY_TEXT_POPUP with data an HH_POPUP: a bordered pop-up at pt
// (not moved onto the screen: the caller places it) with the text wrapped
// at 320 pixels; it holds the capture, and the next click anywhere or key
// (through the loops' message filters) closes it, taken. One shows at a
// time. The pop-up's window; null (logged, 87) for another command, no
// popup record or no text.
HWND HtmlHelp(HWND owner, const char* file, UINT command, DWORD_PTR data);

}  // namespace win

namespace controls {

// SC_CONTEXTHELP's mode: the help cursor with the capture on hwnd; the next
// left click on a control of hwnd sends it WM_HELP (HELPINFO_WINDOW, its
// id and handle, the point on the screen), which DefWindowProc passes up
// to its parent; Esc or a click elsewhere ends the mode with nothing sent.
void context_help_mode(win::HWND hwnd);

}  // namespace controls
}  // namespace port
