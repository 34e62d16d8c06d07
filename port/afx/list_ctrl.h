// CListCtrl: the wrapper of the list view ("SysListView32"), report form.
// No state of its own, like the other control wrappers.
#pragma once
#include "port/afx/wnd.h"
#include "port/controls/list_view.h"

namespace port {
namespace afx {

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The column's index, or -1.
    int InsertColumn(int column, LPCTSTR heading, int format = win::LVCFMT_LEFT, int width = -1, int sub_item = -1);
    BOOL DeleteColumn(int column);
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);
    // The row's index, or -1.
    int InsertItem(int item, LPCTSTR text);
    BOOL SetItemText(int item, int sub_item, LPCTSTR text);
    CString GetItemText(int item, int sub_item) const;
    int GetItemCount() const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    // The next row after item (-1: from the start) with the LVNI_ flags; -1 for none.
    int GetNextItem(int item, int flags) const;
    UINT GetSelectedCount() const;
    BOOL EnsureVisible(int item, BOOL partial_ok);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL GetItemRect(int item, RECT* rect, UINT code) const;
    // The text's width in the list's font.
    int GetStringWidth(LPCTSTR text) const;
};

}  // namespace afx
}  // namespace port
