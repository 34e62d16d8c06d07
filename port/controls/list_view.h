// The list view ("SysListView32"): a header row of columns with widths,
// rows of an item text and sub-item texts (LVS_REPORT), or the same items
// as pictures on a grid with their labels wrapped under them (LVS_ICON),
// small pictures with the label beside them in rows (LVS_SMALLICON) or in
// columns (LVS_LIST). ModifyStyle switches the view; items, states and
// selection stay. Each item has selected, focused, overlay (1-3) and
// state-image states, an image index and an lParam. The image lists are
// their owners': the list never destroys them. In the icon views an item
// sits in the grid cell of its index unless LVM_SETITEMPOSITION placed it;
// the view scrolls by its origin.
//
// The user: a click selects and focuses the item under it alone, with Ctrl
// toggles it, with Shift selects the range from the last click
// (LVS_SINGLESEL keeps one selected row); a double click also sends
// NM_DBLCLK, Up, Down, Home, End and the page keys move both states, Enter
// sends NM_RETURN (the list keeps Enter from the dialog for that). With
// LVS_EX_CHECKBOXES a click on the box or Space swaps state images 1 and 2.
// A header click sends LVN_COLUMNCLICK, a press on an item then a move out
// of the 4-pixel drag box LVN_BEGINDRAG. Every state change, the program's
// too, sends LVN_ITEMCHANGED after it is made. Notifications are WM_NOTIFY
// to the parent; NM_CLICK, NM_DBLCLK and NM_RETURN carry an NMITEMACTIVATE
// whose iItem is the row (-1 for none).
#pragma once
#include "port/controls/bar_controls.h"

namespace port {
namespace win {

constexpr const char* WC_LISTVIEW = "SysListView32";
enum : DWORD {
    LVS_ICON = 0x0000,
    LVS_REPORT = 0x0001,
    LVS_SMALLICON = 0x0002,
    LVS_LIST = 0x0003,
    LVS_TYPEMASK = 0x0003,
    LVS_SINGLESEL = 0x0004,
    LVS_SHOWSELALWAYS = 0x0008,
    LVS_NOCOLUMNHEADER = 0x4000,
    LVS_NOSORTHEADER = 0x8000,
};
enum : UINT {
    LVM_FIRST = 0x1000,
    LVM_GETBKCOLOR = LVM_FIRST + 0,
    LVM_SETBKCOLOR = LVM_FIRST + 1,
    LVM_GETIMAGELIST = LVM_FIRST + 2,
    LVM_SETIMAGELIST = LVM_FIRST + 3,  // wParam LVSIL_; the list before (never destroyed)
    LVM_GETITEMCOUNT = LVM_FIRST + 4,
    LVM_GETITEM = LVM_FIRST + 5,
    LVM_SETITEM = LVM_FIRST + 6,
    LVM_INSERTITEM = LVM_FIRST + 7,
    LVM_DELETEITEM = LVM_FIRST + 8,
    LVM_DELETEALLITEMS = LVM_FIRST + 9,
    LVM_GETNEXTITEM = LVM_FIRST + 12,
    LVM_SETITEMPOSITION = LVM_FIRST + 15,  // lParam MAKELPARAM(x, y) in view coordinates
    LVM_GETITEMPOSITION = LVM_FIRST + 16,  // lParam POINT*
    LVM_FINDITEM = LVM_FIRST + 13,  // wParam the item to start after (-1: from the first)
    LVM_GETITEMRECT = LVM_FIRST + 14,
    LVM_GETSTRINGWIDTH = LVM_FIRST + 17,
    LVM_ENSUREVISIBLE = LVM_FIRST + 19,
    LVM_ARRANGE = LVM_FIRST + 22,          // wParam LVA_
    LVM_CREATEDRAGIMAGE = LVM_FIRST + 33,  // lParam POINT*: the image's top-left corner, client coordinates
    LVM_GETVIEWRECT = LVM_FIRST + 34,
    LVM_GETCOLUMN = LVM_FIRST + 25,
    LVM_SETCOLUMN = LVM_FIRST + 26,
    LVM_INSERTCOLUMN = LVM_FIRST + 27,
    LVM_DELETECOLUMN = LVM_FIRST + 28,
    LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
    LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
    LVM_GETTOPINDEX = LVM_FIRST + 39,
    LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
    LVM_GETORIGIN = LVM_FIRST + 41,
    LVM_SETITEMSTATE = LVM_FIRST + 43,
    LVM_GETITEMSTATE = LVM_FIRST + 44,
    LVM_GETITEMTEXT = LVM_FIRST + 45,
    LVM_SETITEMTEXT = LVM_FIRST + 46,
    LVM_GETTEXTBKCOLOR = LVM_FIRST + 37,
    LVM_SETTEXTBKCOLOR = LVM_FIRST + 38,
    LVM_SORTITEMS = LVM_FIRST + 48,  // wParam the callback's third value, lParam PFNLVCOMPARE
    LVM_GETSELECTEDCOUNT = LVM_FIRST + 50,
    LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,  // wParam the bits to change (0: all), lParam their values
    LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55,
};
// The extended styles.
enum : DWORD { LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20 };
enum : DWORD { LVS_SORTASCENDING = 0x0010, LVS_SORTDESCENDING = 0x0020 };
// The image lists a list view shows; it never destroys them (their owners do).
enum : int { LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2 };
// An item's overlay (1-3) and state image (1 unchecked, 2 checked with LVS_EX_CHECKBOXES).
enum : UINT { LVIS_OVERLAYMASK = 0x0F00, LVIS_STATEIMAGEMASK = 0xF000 };
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
// LVM_FINDITEM's question.
enum : UINT { LVFI_PARAM = 0x1, LVFI_STRING = 0x2, LVFI_PARTIAL = 0x8 };
struct LVFINDINFO {
    UINT flags;
    const char* psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};
// LVM_SORTITEMS's callback: the two items' lParams and the caller's value;
// negative when the first goes before the second.
using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);
// LVITEM's mask, state and the GetNextItem flags.
enum : UINT { LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8 };
enum : UINT { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2 };
enum : UINT { LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2, LVNI_ABOVE = 0x100, LVNI_BELOW = 0x200 };
// LVCOLUMN's mask and formats.
enum : UINT { LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8 };
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
// LVIR_ for LVM_GETITEMRECT (the rectangle's left on input).
enum : int { LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2 };
// LVM_ARRANGE: back on the grid in order (LVA_DEFAULT, LVA_ALIGNTOP), or each
// item to its nearest grid cell (LVA_SNAPTOGRID).
enum : int { LVA_DEFAULT = 0x0, LVA_ALIGNLEFT = 0x1, LVA_ALIGNTOP = 0x2, LVA_SNAPTOGRID = 0x5 };

struct LVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    char* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
struct LVCOLUMN {
    UINT mask;
    int fmt;
    int cx;
    char* pszText;
    int cchTextMax;
    int iSubItem;
};

// The common notifications and the list view's own.
constexpr UINT NM_CLICK = notify_code(-2);
constexpr UINT NM_DBLCLK = notify_code(-3);
constexpr UINT NM_RETURN = notify_code(-4);
constexpr UINT LVN_ITEMCHANGED = notify_code(-101);
// A header click (iSubItem the column); the pointer leaving the drag box
// (4 pixels each way) with the left button down on an item.
constexpr UINT LVN_COLUMNCLICK = notify_code(-108);
constexpr UINT LVN_BEGINDRAG = notify_code(-109);
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

}  // namespace win
}  // namespace port
