// The wrappers of the built-in controls: CButton, CStatic, CEdit,
// CListBox, CComboBox, CScrollBar and CDragListBox. They hold no state of
// their own, so a temporary object FromHandle makes for such a window is of
// their class. Indexes out of range and null texts answer LB_ERR (CB_ERR).
#pragma once
#include "port/afx/wnd.h"
#include "port/controls/std_controls.h"

namespace port {
namespace afx {

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL pushed);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = win::TRUE);
    win::HBITMAP SetBitmap(win::HBITMAP bitmap);
    win::HBITMAP GetBitmap() const;
    win::HICON SetIcon(win::HICON icon);
    win::HICON GetIcon() const;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // The previous image, which the caller deletes (bitmaps) or keeps.
    win::HBITMAP SetBitmap(win::HBITMAP bitmap);
    win::HBITMAP GetBitmap() const;
    win::HICON SetIcon(win::HICON icon);
    win::HICON GetIcon() const;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // (0, -1) selects all; a start of -1 removes the selection.
    void SetSel(int start, int end, BOOL no_scroll = win::FALSE);
    void GetSel(int& start, int& end) const;
    DWORD GetSel() const;
    void ReplaceSel(LPCTSTR text, BOOL can_undo = win::FALSE);
    // Typing and pasting stop at the limit; SetWindowText does not. 0: none.
    void LimitText(int chars = 0);
    void SetLimitText(UINT chars);
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL read_only = win::TRUE);
    BOOL GetModify() const;
    void SetModify(BOOL modified = win::TRUE);
    int GetLineCount() const;
    int LineIndex(int line = -1) const;
    int LineLength(int char_index = -1) const;
    int LineFromChar(int char_index = -1) const;
    // Copies the line without a terminating zero; the count copied.
    int GetLine(int line, LPTSTR out, int size) const;
    int GetFirstVisibleLine() const;
    void LineScroll(int lines, int chars = 0);
    void Copy();
    void Cut();
    void Paste();
    void Clear();
};

class CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // LBS_SORT places it (letters folded); the index it took.
    int AddString(LPCTSTR text);
    // At index (-1: the end), never sorted.
    int InsertString(int index, LPCTSTR text);
    // The count left.
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetText(int index, LPTSTR out) const;
    void GetText(int index, CString& out) const;
    int GetTextLen(int index) const;
    win::DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, win::DWORD_PTR data);
    // Never tells the parent.
    int SetCurSel(int index);
    int GetCurSel() const;
    int SetSel(int index, BOOL select = win::TRUE);
    int GetSel(int index) const;
    int GetSelCount() const;
    int GetSelItems(int max, int* out) const;
    int SelItemRange(BOOL select, int first, int last);
    int GetCaretIndex() const;
    int SetCaretIndex(int index, BOOL scroll = win::TRUE);
    // A prefix, letters folded, after start and round to it (-1: from the top).
    int FindString(int start, LPCTSTR text) const;
    int FindStringExact(int start, LPCTSTR text) const;
    int SelectString(int start, LPCTSTR text);
    int GetTopIndex() const;
    int SetTopIndex(int index);
    int GetItemRect(int index, RECT* out) const;
    // The row at or nearest to a client point; outside TRUE when none is under it.
    UINT ItemFromPoint(CPoint point, BOOL& outside) const;
    int GetItemHeight(int index) const;
    int SetItemHeight(int index, UINT height);
    int GetHorizontalExtent() const;
    void SetHorizontalExtent(int extent);
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBText(int index, LPTSTR out) const;
    void GetLBText(int index, CString& out) const;
    int GetLBTextLen(int index) const;
    win::DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, win::DWORD_PTR data);
    int FindString(int start, LPCTSTR text) const;
    int FindStringExact(int start, LPCTSTR text) const;
    // Selects the first row with the prefix and shows its text.
    int SelectString(int start, LPCTSTR text);
    BOOL LimitText(int chars);
    DWORD GetEditSel() const;
    BOOL SetEditSel(int start, int end);
    int GetHorizontalExtent() const;
    void SetHorizontalExtent(UINT extent);
    // The combo box with its list as it drops, in screen coordinates.
    void GetDroppedControlRect(RECT* out) const;
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL show = win::TRUE);
    int GetItemHeight(int index) const;
};

class CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetScrollPos() const;
    int SetScrollPos(int pos, BOOL redraw = win::TRUE);
    void GetScrollRange(int* min, int* max) const;
    void SetScrollRange(int min, int max, BOOL redraw = win::TRUE);
    BOOL SetScrollInfo(win::SCROLLINFO* info, BOOL redraw = win::TRUE);
    BOOL GetScrollInfo(win::SCROLLINFO* info, UINT mask = win::SIF_ALL);
    // The largest position: max - page + 1.
    int GetScrollLimit();
};

// A list box whose rows the user drags to another place. The default
// Dropped moves the dragged row, with its item data, before the row under
// the pointer.
class CDragListBox : public CListBox {
    DECLARE_DYNAMIC(CDragListBox)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int ItemFromPt(CPoint screen, BOOL auto_scroll = win::TRUE) const;
    virtual void DrawInsert(int index);
    // TRUE to drag; the row under the pointer is the one dragged.
    virtual BOOL BeginDrag(CPoint screen);
    // A DL_ cursor.
    virtual UINT Dragging(CPoint screen);
    virtual void Dropped(int source, CPoint screen);
    virtual void CancelDrag(CPoint screen);
    BOOL OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) override;
    void PreSubclassWindow() override;

protected:
    int m_nLast = -1;
};

}  // namespace afx
}  // namespace port
