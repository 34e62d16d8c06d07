// The tab control ("SysTabControl32"): a row of tabs with texts above a
// display area, one of them current.
//
// Tabs are as wide as their text plus 6 pixels each side (TCS_FIXEDWIDTH:
// the width TCM_SETITEMSIZE gave), one row high (the font's cell plus 6,
// or TCM_SETITEMSIZE's height). With TCS_MULTILINE tabs that pass the
// right edge start a new row and the row of the current tab is moved next
// to the display area; without it they stay in one row, cut at the edge.
// An empty control still answers TCM_GETITEMRECT for item 0: the place the
// first tab would take, so callers can size from its height.
//
// The user: a click on a tab, Left or Right (with the focus), or Ctrl+Tab
// and Ctrl+Shift+Tab send the parent TCN_SELCHANGING first (non-zero keeps
// the current tab), then make the tab current and send TCN_SELCHANGE. A
// click takes the focus unless TCS_FOCUSNEVER. TCM_SETCURSEL tells nobody.
#pragma once
#include "port/controls/bar_controls.h"

namespace port {
namespace win {

constexpr const char* WC_TABCONTROL = "SysTabControl32";
enum : DWORD {
    TCS_SINGLELINE = 0x0000,
    TCS_TABS = 0x0000,
    TCS_MULTILINE = 0x0200,
    TCS_FIXEDWIDTH = 0x0400,
    TCS_FOCUSNEVER = 0x8000,
};
enum : UINT {
    TCM_FIRST = 0x1300,
    TCM_GETITEMCOUNT = TCM_FIRST + 4,
    TCM_GETITEM = TCM_FIRST + 5,
    TCM_SETITEM = TCM_FIRST + 6,
    TCM_INSERTITEM = TCM_FIRST + 7,
    TCM_DELETEITEM = TCM_FIRST + 8,
    TCM_DELETEALLITEMS = TCM_FIRST + 9,
    TCM_GETITEMRECT = TCM_FIRST + 10,
    TCM_GETCURSEL = TCM_FIRST + 11,
    TCM_SETCURSEL = TCM_FIRST + 12,  // the tab current before, -1 for none or a bad index
    TCM_HITTEST = TCM_FIRST + 13,
    TCM_ADJUSTRECT = TCM_FIRST + 40,  // wParam TRUE: display area to window rectangle
    TCM_SETITEMSIZE = TCM_FIRST + 41,  // lParam MAKELPARAM(cx, cy); MAKELONG of the size before
    TCM_GETROWCOUNT = TCM_FIRST + 44,
};
enum : UINT { TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8 };
enum : UINT { TCHT_NOWHERE = 0x1, TCHT_ONITEM = 0x6 };

struct TCITEM {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    char* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};

constexpr UINT TCN_SELCHANGE = notify_code(-551);
constexpr UINT TCN_SELCHANGING = notify_code(-552);

}  // namespace win
}  // namespace port
