// CListCtrl: the wrapper of the list view ("SysListView32"), report form.
// No state of its own, like the other control wrappers.
#pragma once
#include "port/afx/image_list.h"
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

    // With an image (index in the lists) and, when given, the item's data.
    int InsertItem(int item, LPCTSTR text, int image);
    int InsertItem(const win::LVITEM* item);
    BOOL SetItem(const win::LVITEM* item);
    BOOL GetItem(win::LVITEM* item) const;
    BOOL SetItemData(int item, win::DWORD_PTR data);
    win::DWORD_PTR GetItemData(int item) const;
    // The list before, which the list view never destroys: CImageList's owner does.
    CImageList* SetImageList(CImageList* list, int kind);
    CImageList* GetImageList(int kind) const;
    // A new image list holding the item's drag image (the caller deletes
    // it), its top-left corner in client coordinates in point when given;
    // null when the item has none.
    CImageList* CreateDragImage(int item, win::POINT* point);
    BOOL SortItems(win::PFNLVCOMPARE compare, win::DWORD_PTR value);
    // -1 for none; start: the item to search after (-1: from the first).
    int FindItem(const win::LVFINDINFO* find, int start = -1) const;
    DWORD SetExtendedStyle(DWORD styles);
    DWORD GetExtendedStyle() const;
    BOOL SetCheck(int item, BOOL check = win::TRUE);
    BOOL GetCheck(int item) const;
    BOOL SetBkColor(win::COLORREF colour);
    win::COLORREF GetBkColor() const;
    BOOL SetTextBkColor(win::COLORREF colour);

private:
    // The objects SetImageList was given, answered back by GetImageList.
    CImageList* lists_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace afx
}  // namespace port
