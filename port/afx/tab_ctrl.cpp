/*
 * Carries each tab control operation to the window as one TCM_ message through CWnd::SendMessage,
 * and narrows the answer to the caller's type. The object holds nothing but the window handle, so
 * it needs a window, from Create or by attaching, before any other call. Text inserts fill a
 * TCITEM first and then go the way of the structure overload.
 */
#include "port/afx/tab_ctrl.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

namespace {

int as_int(LRESULT r) { return static_cast<int>(r); }
// Widens with the sign kept, so that -1 arrives as all ones and not as 4294967295.
WPARAM index(int i) { return static_cast<WPARAM>(static_cast<intptr_t>(i)); }

}  // namespace

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TABCONTROL, "", style, rect, parent, id);
}

LONG CTabCtrl::InsertItem(int item, LPCTSTR text) {
    TCITEM tab{};
    tab.mask = TCIF_TEXT;
    // TCITEM wants a writable pointer, hence the cast; a null text inserts an empty label.
    tab.pszText = const_cast<char*>(text ? text : "");
    return InsertItem(item, &tab);
}
LONG CTabCtrl::InsertItem(int item, const TCITEM* tab) {
    return static_cast<LONG>(SendMessage(TCM_INSERTITEM, index(item), reinterpret_cast<LPARAM>(tab)));
}
BOOL CTabCtrl::GetItem(int item, TCITEM* tab) const {
    return as_int(SendMessage(TCM_GETITEM, index(item), reinterpret_cast<LPARAM>(tab)));
}
BOOL CTabCtrl::SetItem(int item, const TCITEM* tab) {
    return as_int(SendMessage(TCM_SETITEM, index(item), reinterpret_cast<LPARAM>(tab)));
}
BOOL CTabCtrl::DeleteItem(int item) { return as_int(SendMessage(TCM_DELETEITEM, index(item))); }
BOOL CTabCtrl::DeleteAllItems() { return as_int(SendMessage(TCM_DELETEALLITEMS)); }
int CTabCtrl::GetItemCount() const { return as_int(SendMessage(TCM_GETITEMCOUNT)); }
int CTabCtrl::GetCurSel() const { return as_int(SendMessage(TCM_GETCURSEL)); }
int CTabCtrl::SetCurSel(int item) { return as_int(SendMessage(TCM_SETCURSEL, index(item))); }
BOOL CTabCtrl::GetItemRect(int item, RECT* rect) const {
    return as_int(SendMessage(TCM_GETITEMRECT, index(item), reinterpret_cast<LPARAM>(rect)));
}
void CTabCtrl::AdjustRect(BOOL larger, RECT* rect) {
    SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
}
CSize CTabCtrl::SetItemSize(CSize size) {
    const LRESULT before = SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
    // The old size comes packed, width in the low word: 0x00140060 gives 96 by 20.
    return CSize(static_cast<int16_t>(before & 0xFFFF), static_cast<int16_t>((before >> 16) & 0xFFFF));
}
int CTabCtrl::GetRowCount() const { return as_int(SendMessage(TCM_GETROWCOUNT)); }
int CTabCtrl::HitTest(TCHITTESTINFO* info) const {
    return as_int(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}

}  // namespace afx
}  // namespace port
