// CTabCtrl: the wrapper of the tab control ("SysTabControl32"). No state
// of its own, like the other control wrappers.
#pragma once
#include "port/afx/wnd.h"
#include "port/controls/tab_control.h"

namespace port {
namespace afx {

class CTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CTabCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The tab's index, or -1.
    LONG InsertItem(int item, LPCTSTR text);
    LONG InsertItem(int item, const win::TCITEM* tab);
    BOOL GetItem(int item, win::TCITEM* tab) const;
    BOOL SetItem(int item, const win::TCITEM* tab);
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    // The tab current before; tells nobody.
    int SetCurSel(int item);
    BOOL GetItemRect(int item, RECT* rect) const;
    // larger TRUE: the window rectangle for a display area, else the other way.
    void AdjustRect(BOOL larger, RECT* rect);
    // The size before.
    CSize SetItemSize(CSize size);
    int GetRowCount() const;
    int HitTest(win::TCHITTESTINFO* info) const;
};

}  // namespace afx
}  // namespace port
