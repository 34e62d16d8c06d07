/*
 * Turns method calls into list-view messages sent to the control's window, and the answers back
 * into plain values. Structs for a message live on the stack, which is enough because SendMessage
 * returns after the control has handled it. Items, columns and states stay in the control. Image
 * lists are recorded here as well, because the control is given a handle while callers want their
 * CImageList object back.
 */
#include "port/afx/list_ctrl.h"

#include <memory>
#include <vector>

#include "port/controls/image_list.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

namespace {

int as_int(LRESULT r) { return static_cast<int>(r); }
// Widens with the sign kept, so -1, which list-view messages use for "no item" or "from the
// start", is still -1 when the control casts it back.
WPARAM index(int i) { return static_cast<WPARAM>(static_cast<intptr_t>(i)); }

}  // namespace

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEW, "", style, rect, parent, id);
}

// A negative width or sub_item leaves its mask bit off, so the control ignores that field and uses
// its own default. A null heading becomes an empty text.
int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int sub_item) {
    LVCOLUMN c{};
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.fmt = format;
    c.pszText = const_cast<char*>(heading ? heading : "");
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (sub_item >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = sub_item;
    }
    return as_int(SendMessage(LVM_INSERTCOLUMN, index(column), reinterpret_cast<LPARAM>(&c)));
}
BOOL CListCtrl::DeleteColumn(int column) { return as_int(SendMessage(LVM_DELETECOLUMN, index(column))); }
int CListCtrl::GetColumnWidth(int column) const { return as_int(SendMessage(LVM_GETCOLUMNWIDTH, index(column))); }
// The width travels in the low 16 bits, so a negative one such as -1 arrives there as 0xFFFF.
BOOL CListCtrl::SetColumnWidth(int column, int width) {
    return as_int(SendMessage(LVM_SETCOLUMNWIDTH, index(column), MAKELPARAM(width, 0)));
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
    LVITEM it{};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<char*>(text ? text : "");
    return as_int(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
}
// The item goes in the message's wParam; the struct carries just the column and the text.
BOOL CListCtrl::SetItemText(int item, int sub_item, LPCTSTR text) {
    LVITEM it{};
    it.iSubItem = sub_item;
    it.pszText = const_cast<char*>(text ? text : "");
    return as_int(SendMessage(LVM_SETITEMTEXT, index(item), reinterpret_cast<LPARAM>(&it)));
}
CString CListCtrl::GetItemText(int item, int sub_item) const {
    // Grows the buffer until the text fits.
    for (int size = 256;; size *= 4) {
        // The vector starts zeroed, so the text is terminated even if the control writes nothing.
        std::vector<char> buffer(static_cast<size_t>(size));
        LVITEM it{};
        it.iSubItem = sub_item;
        it.pszText = buffer.data();
        it.cchTextMax = size;
        const int n = as_int(SendMessage(LVM_GETITEMTEXT, index(item), reinterpret_cast<LPARAM>(&it)));
        // A length of size - 1 may mean the text was cut, so it counts as not fitting: 255
        // characters fill the 256-byte buffer and are read again with 1024. The sizes stop at 1 <<
        // 24, where whatever fitted is returned, so the loop ends and size cannot overflow.
        if (n < size - 1 || size >= (1 << 24)) return CString(buffer.data());
    }
}
int CListCtrl::GetItemCount() const { return as_int(SendMessage(LVM_GETITEMCOUNT)); }
BOOL CListCtrl::DeleteItem(int item) { return as_int(SendMessage(LVM_DELETEITEM, index(item))); }
BOOL CListCtrl::DeleteAllItems() { return as_int(SendMessage(LVM_DELETEALLITEMS)); }
// Bits set in mask take their value from state; the others keep what they have. To deselect, pass
// state 0 with the selected bit in mask.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEM it{};
    it.state = state;
    it.stateMask = mask;
    return as_int(SendMessage(LVM_SETITEMSTATE, index(item), reinterpret_cast<LPARAM>(&it)));
}
UINT CListCtrl::GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, index(item), static_cast<LPARAM>(mask)));
}
int CListCtrl::GetNextItem(int item, int flags) const {
    return as_int(SendMessage(LVM_GETNEXTITEM, index(item), static_cast<LPARAM>(flags)));
}
UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
BOOL CListCtrl::EnsureVisible(int item, BOOL partial_ok) {
    return as_int(SendMessage(LVM_ENSUREVISIBLE, index(item), partial_ok));
}
int CListCtrl::GetTopIndex() const { return as_int(SendMessage(LVM_GETTOPINDEX)); }
int CListCtrl::GetCountPerPage() const { return as_int(SendMessage(LVM_GETCOUNTPERPAGE)); }
BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const {
    // The message reads which part of the item is wanted from left, then writes the rectangle over
    // it.
    if (rect) rect->left = static_cast<LONG>(code);
    return as_int(SendMessage(LVM_GETITEMRECT, index(item), reinterpret_cast<LPARAM>(rect)));
}
int CListCtrl::GetStringWidth(LPCTSTR text) const {
    return as_int(SendMessage(LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(text)));
}

int CListCtrl::InsertItem(int item, LPCTSTR text, int image) {
    LVITEM it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = item;
    it.pszText = const_cast<char*>(text ? text : "");
    it.iImage = image;
    return InsertItem(&it);
}
int CListCtrl::InsertItem(const LVITEM* item) { return as_int(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item))); }
BOOL CListCtrl::SetItem(const LVITEM* item) { return as_int(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
BOOL CListCtrl::GetItem(LVITEM* item) const { return as_int(SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
BOOL CListCtrl::SetItemData(int item, win::DWORD_PTR data) {
    LVITEM it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
}
// Answers 0 both for a failed read and for an item whose data is 0, so the two cannot be told
// apart here.
win::DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEM it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    return GetItem(&it) ? static_cast<win::DWORD_PTR>(it.lParam) : 0;
}
// Returns the object set before for that kind, taken from lists_ and not from the message's
// answer. The kind is checked first because it indexes lists_. A null list clears the images. The
// pointer is not owned, so the object must outlive its use here.
CImageList* CListCtrl::SetImageList(CImageList* list, int kind) {
    if (kind < LVSIL_NORMAL || kind > LVSIL_STATE) return nullptr;
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                static_cast<LPARAM>(list ? list->GetSafeHandle().id() : 0));
    CImageList* before = lists_[kind];
    lists_[kind] = list;
    return before;
}
CImageList* CListCtrl::GetImageList(int kind) const {
    return kind >= LVSIL_NORMAL && kind <= LVSIL_STATE ? lists_[kind] : nullptr;
}
// The control answers with the id of a new image list, which is wrapped in an object that the
// caller must delete. The point is left alone when no list was made.
CImageList* CListCtrl::CreateDragImage(int item, POINT* point) {
    POINT corner{};
    const win::HIMAGELIST made(static_cast<uint32_t>(
        SendMessage(LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&corner))));
    if (!made) return nullptr;
    if (point) *point = corner;
    std::unique_ptr<CImageList> list(new CImageList);
    if (!list->Attach(made)) {
        // After a failed Attach the wrapper does not hold the list, so deleting the wrapper would
        // leave it behind; it is destroyed by hand.
        win::ImageList_Destroy(made);
        return nullptr;
    }
    return list.release();
}
// The value rides in wParam and is handed to compare with each pair; compare is given the items'
// data as set by SetItemData, not their indexes.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, win::DWORD_PTR value) {
    return as_int(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(value), reinterpret_cast<LPARAM>(compare)));
}
int CListCtrl::FindItem(const LVFINDINFO* find, int start) const {
    return as_int(SendMessage(LVM_FINDITEM, index(start), reinterpret_cast<LPARAM>(find)));
}
// With a wParam of 0 the given styles replace the whole set. To add one, combine it with
// GetExtendedStyle first. The answer is the previous set.
DWORD CListCtrl::SetExtendedStyle(DWORD styles) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(styles)));
}
DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
// A check box is a state image: 1 is unchecked and 2 checked, held in bits 12 to 15. Checking
// therefore stores 2 << 12, 0x2000, and GetCheck shifts it back down to 2; an item with no state
// image reads 0 and counts as unchecked.
BOOL CListCtrl::SetCheck(int item, BOOL check) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}
BOOL CListCtrl::GetCheck(int item) const { return (GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) == 2; }
BOOL CListCtrl::SetBkColor(COLORREF colour) { return as_int(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour))); }
COLORREF CListCtrl::GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
BOOL CListCtrl::SetTextBkColor(COLORREF colour) {
    return as_int(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(colour)));
}

}  // namespace afx
}  // namespace port
