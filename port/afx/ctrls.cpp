/*
 * Wraps the button, static, edit, list box, combo box and scroll bar windows in methods that
 * mostly send one window message each and convert its result. Texts and item data stay in the
 * control, so a method needs the window to exist. Indexes and texts are packed by index_word and
 * text_word, and item_text fetches list and combo texts in two messages. CDragListBox adds
 * reordering by mouse: OnChildNotify receives the drag notifications and passes them to BeginDrag,
 * Dragging, Dropped or CancelDrag, which share the insert mark's position in m_nLast.
 */
#include "port/afx/ctrls.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace port {
namespace afx {

using namespace win;

// The second name is the direct base that runtime class checks follow, which is why CDragListBox
// names CListBox and not CWnd.
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CDragListBox, CListBox)

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("button", caption, style, rect, parent, id);
}
int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
UINT CButton::GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
void CButton::SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
// The low 16 bits of a window style belong to the control class; the high ones are the general WS_
// bits.
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
void CButton::SetButtonStyle(UINT style, BOOL redraw) { SendMessage(BM_SETSTYLE, style, redraw); }
// Handles are objects here, so the id travels in the message and a handle is rebuilt from the
// result. What comes back is the image set before, not the new one.
HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
    return HBITMAP(static_cast<uint32_t>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap.id()))));
}
HBITMAP CButton::GetBitmap() const { return HBITMAP(static_cast<uint32_t>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP))); }
HICON CButton::SetIcon(HICON icon) {
    return HICON(static_cast<uint32_t>(SendMessage(BM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(icon.id()))));
}
HICON CButton::GetIcon() const { return HICON(static_cast<uint32_t>(SendMessage(BM_GETIMAGE, IMAGE_ICON))); }

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("static", text, style, rect, parent, id);
}
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    return HBITMAP(static_cast<uint32_t>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap.id()))));
}
HBITMAP CStatic::GetBitmap() const { return HBITMAP(static_cast<uint32_t>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP))); }
HICON CStatic::SetIcon(HICON icon) {
    return HICON(static_cast<uint32_t>(SendMessage(STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(icon.id()))));
}
HICON CStatic::GetIcon() const { return HICON(static_cast<uint32_t>(SendMessage(STM_GETIMAGE, IMAGE_ICON))); }

namespace {

// -1 goes out with all bits set, the form in which messages expect their special index, such as
// "no selection" for LB_SETCURSEL.
WPARAM index_word(int i) { return static_cast<WPARAM>(static_cast<intptr_t>(i)); }
// Passes the bare pointer, so the text must stay valid until SendMessage returns.
LPARAM text_word(LPCTSTR t) { return reinterpret_cast<LPARAM>(t); }
// Narrowing keeps the negative error results, such as LB_ERR (-1), negative for the caller to
// test.
int as_int(LRESULT r) { return static_cast<int>(r); }

// An item's text by its length message and its text message.
CString item_text(const CWnd* w, UINT len_message, UINT text_message, int index) {
    LRESULT n = w->SendMessage(len_message, index_word(index));
    // A negative length is the control's error result, as for an index out of range; the caller
    // gets an empty text and cannot tell it from an empty item.
    if (n < 0) return CString();
    // The length leaves out the terminator that the text message writes. For "abc" n is 3, the
    // buffer has 4 bytes, and the resize below drops the last.
    std::string t(static_cast<size_t>(n) + 1, '\0');
    w->SendMessage(text_message, index_word(index), reinterpret_cast<LPARAM>(&t[0]));
    t.resize(static_cast<size_t>(n));
    return CString(t);
}

}  // namespace

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("edit", "", style, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL no_scroll) {
    // 0 and -1 select the whole text, and a start of -1 removes the selection. The message does
    // not bring the caret into view, hence the second one.
    SendMessage(EM_SETSEL, index_word(start), end);
    if (!no_scroll) SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
    // The pointer form gives full 32-bit positions; zeros remain if the message writes nothing.
    DWORD a = 0, b = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    start = static_cast<int>(a);
    end = static_cast<int>(b);
}
// Packed form: start in the low word, end in the high word, so it serves only positions up to
// 65535. Use the two-argument overload for longer texts.
DWORD CEdit::GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
void CEdit::ReplaceSel(LPCTSTR text, BOOL can_undo) { SendMessage(EM_REPLACESEL, static_cast<WPARAM>(can_undo), text_word(text)); }
void CEdit::LimitText(int chars) { SendMessage(EM_LIMITTEXT, index_word(chars)); }
void CEdit::SetLimitText(UINT chars) { SendMessage(EM_SETLIMITTEXT, chars); }
UINT CEdit::GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
BOOL CEdit::SetReadOnly(BOOL read_only) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(read_only))); }
BOOL CEdit::GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
void CEdit::SetModify(BOOL modified) { SendMessage(EM_SETMODIFY, static_cast<WPARAM>(modified)); }
int CEdit::GetLineCount() const { return as_int(SendMessage(EM_GETLINECOUNT)); }
// Gives the index of a line's first character; -1 asks for the line holding the caret.
int CEdit::LineIndex(int line) const { return as_int(SendMessage(EM_LINEINDEX, index_word(line))); }
// Takes a character index, not a line number: the length of line n is LineLength(LineIndex(n)).
int CEdit::LineLength(int char_index) const { return as_int(SendMessage(EM_LINELENGTH, index_word(char_index))); }
int CEdit::LineFromChar(int char_index) const { return as_int(SendMessage(EM_LINEFROMCHAR, index_word(char_index))); }
int CEdit::GetLine(int line, LPTSTR out, int size) const {
    // EM_GETLINE reads the buffer's size from its first WORD, so a smaller buffer could not even
    // carry the request.
    if (!out || size < static_cast<int>(sizeof(WORD))) return 0;
    // The size must fit in a WORD: 70000 is sent as 65535.
    WORD n = static_cast<WORD>(std::min(size, 0xFFFF));
    // memcpy because out is a char buffer that need not be aligned for a WORD. The line's text
    // then overwrites the size; go by the returned count, as the message does not promise a
    // terminator.
    std::memcpy(out, &n, sizeof n);
    return as_int(SendMessage(EM_GETLINE, index_word(line), reinterpret_cast<LPARAM>(out)));
}
int CEdit::GetFirstVisibleLine() const { return as_int(SendMessage(EM_GETFIRSTVISIBLELINE)); }
// The message wants the horizontal amount first, the reverse of this method's parameters.
void CEdit::LineScroll(int lines, int chars) { SendMessage(EM_LINESCROLL, index_word(chars), lines); }
void CEdit::Copy() { SendMessage(WM_COPY); }
void CEdit::Cut() { SendMessage(WM_CUT); }
void CEdit::Paste() { SendMessage(WM_PASTE); }
void CEdit::Clear() { SendMessage(WM_CLEAR); }

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("listbox", "", style, rect, parent, id);
}
// Returns the index given to the item, which in a sorted list need not be the last, or a negative
// error.
int CListBox::AddString(LPCTSTR text) { return as_int(SendMessage(LB_ADDSTRING, 0, text_word(text))); }
// Puts the item at index without sorting, even in a sorted list; -1 appends.
int CListBox::InsertString(int index, LPCTSTR text) { return as_int(SendMessage(LB_INSERTSTRING, index_word(index), text_word(text))); }
int CListBox::DeleteString(UINT index) { return as_int(SendMessage(LB_DELETESTRING, index)); }
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
int CListBox::GetCount() const { return as_int(SendMessage(LB_GETCOUNT)); }
// The control is not told the size of out, which must hold GetTextLen(index) + 1 bytes. The
// CString overload does this sizing itself.
int CListBox::GetText(int index, LPTSTR out) const { return as_int(SendMessage(LB_GETTEXT, index_word(index), reinterpret_cast<LPARAM>(out))); }
void CListBox::GetText(int index, CString& out) const { out = item_text(this, LB_GETTEXTLEN, LB_GETTEXT, index); }
int CListBox::GetTextLen(int index) const { return as_int(SendMessage(LB_GETTEXTLEN, index_word(index))); }
// An error also arrives as -1 cast to DWORD_PTR, so stored data of that value cannot be told from
// a bad index.
win::DWORD_PTR CListBox::GetItemData(int index) const { return static_cast<win::DWORD_PTR>(SendMessage(LB_GETITEMDATA, index_word(index))); }
int CListBox::SetItemData(int index, win::DWORD_PTR data) { return as_int(SendMessage(LB_SETITEMDATA, index_word(index), static_cast<LPARAM>(data))); }
// -1 clears the selection and then returns -1 as well, which is no failure in that case.
int CListBox::SetCurSel(int index) { return as_int(SendMessage(LB_SETCURSEL, index_word(index))); }
int CListBox::GetCurSel() const { return as_int(SendMessage(LB_GETCURSEL)); }
// For multiple-selection lists. The flag goes first and the index second, and index -1 applies to
// every item.
int CListBox::SetSel(int index, BOOL select) { return as_int(SendMessage(LB_SETSEL, static_cast<WPARAM>(select), index)); }
int CListBox::GetSel(int index) const { return as_int(SendMessage(LB_GETSEL, index_word(index))); }
int CListBox::GetSelCount() const { return as_int(SendMessage(LB_GETSELCOUNT)); }
// out must have room for max ints; the result is how many were written. GetSelCount gives the size
// to allocate.
int CListBox::GetSelItems(int max, int* out) const { return as_int(SendMessage(LB_GETSELITEMS, index_word(max), reinterpret_cast<LPARAM>(out))); }
// Both ends share one LPARAM as 16-bit halves, so indexes above 65535 do not fit.
int CListBox::SelItemRange(BOOL select, int first, int last) { return as_int(SendMessage(LB_SELITEMRANGE, static_cast<WPARAM>(select), win::MAKELPARAM(first, last))); }
int CListBox::GetCaretIndex() const { return as_int(SendMessage(LB_GETCARETINDEX)); }
int CListBox::SetCaretIndex(int index, BOOL scroll) { return as_int(SendMessage(LB_SETCARETINDEX, index_word(index), scroll)); }
// The search begins after start and wraps round, so -1 covers the list from the top. This one
// matches a prefix, FindStringExact the whole text, both without regard to case.
int CListBox::FindString(int start, LPCTSTR text) const { return as_int(SendMessage(LB_FINDSTRING, index_word(start), text_word(text))); }
int CListBox::FindStringExact(int start, LPCTSTR text) const { return as_int(SendMessage(LB_FINDSTRINGEXACT, index_word(start), text_word(text))); }
int CListBox::SelectString(int start, LPCTSTR text) { return as_int(SendMessage(LB_SELECTSTRING, index_word(start), text_word(text))); }
int CListBox::GetTopIndex() const { return as_int(SendMessage(LB_GETTOPINDEX)); }
int CListBox::SetTopIndex(int index) { return as_int(SendMessage(LB_SETTOPINDEX, index_word(index))); }
int CListBox::GetItemRect(int index, RECT* out) const { return as_int(SendMessage(LB_GETITEMRECT, index_word(index), reinterpret_cast<LPARAM>(out))); }
UINT CListBox::ItemFromPoint(CPoint point, BOOL& outside) const {
    // The point is in client coordinates. The result packs the nearest item in the low word and an
    // outside flag in the high word: 0x00010003 means item 3, with the point outside the list.
    LRESULT r = SendMessage(LB_ITEMFROMPOINT, 0, win::MAKELPARAM(point.x, point.y));
    outside = win::HIWORD(static_cast<uintptr_t>(r)) != 0;
    return win::LOWORD(static_cast<uintptr_t>(r));
}
int CListBox::GetItemHeight(int index) const { return as_int(SendMessage(LB_GETITEMHEIGHT, index_word(index))); }
int CListBox::SetItemHeight(int index, UINT height) { return as_int(SendMessage(LB_SETITEMHEIGHT, index_word(index), win::MAKELPARAM(static_cast<int>(height), 0))); }
int CListBox::GetHorizontalExtent() const { return as_int(SendMessage(LB_GETHORIZONTALEXTENT)); }
void CListBox::SetHorizontalExtent(int extent) { SendMessage(LB_SETHORIZONTALEXTENT, index_word(extent)); }

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("combobox", "", style, rect, parent, id);
}
int CComboBox::AddString(LPCTSTR text) { return as_int(SendMessage(CB_ADDSTRING, 0, text_word(text))); }
int CComboBox::InsertString(int index, LPCTSTR text) { return as_int(SendMessage(CB_INSERTSTRING, index_word(index), text_word(text))); }
int CComboBox::DeleteString(UINT index) { return as_int(SendMessage(CB_DELETESTRING, index)); }
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::GetCount() const { return as_int(SendMessage(CB_GETCOUNT)); }
int CComboBox::GetCurSel() const { return as_int(SendMessage(CB_GETCURSEL)); }
int CComboBox::SetCurSel(int index) { return as_int(SendMessage(CB_SETCURSEL, index_word(index))); }
// As with the list box, out must hold GetLBTextLen(index) + 1 bytes.
int CComboBox::GetLBText(int index, LPTSTR out) const { return as_int(SendMessage(CB_GETLBTEXT, index_word(index), reinterpret_cast<LPARAM>(out))); }
void CComboBox::GetLBText(int index, CString& out) const { out = item_text(this, CB_GETLBTEXTLEN, CB_GETLBTEXT, index); }
int CComboBox::GetLBTextLen(int index) const { return as_int(SendMessage(CB_GETLBTEXTLEN, index_word(index))); }
win::DWORD_PTR CComboBox::GetItemData(int index) const { return static_cast<win::DWORD_PTR>(SendMessage(CB_GETITEMDATA, index_word(index))); }
int CComboBox::SetItemData(int index, win::DWORD_PTR data) { return as_int(SendMessage(CB_SETITEMDATA, index_word(index), static_cast<LPARAM>(data))); }
int CComboBox::FindString(int start, LPCTSTR text) const { return as_int(SendMessage(CB_FINDSTRING, index_word(start), text_word(text))); }
int CComboBox::FindStringExact(int start, LPCTSTR text) const { return as_int(SendMessage(CB_FINDSTRINGEXACT, index_word(start), text_word(text))); }
int CComboBox::SelectString(int start, LPCTSTR text) { return as_int(SendMessage(CB_SELECTSTRING, index_word(start), text_word(text))); }
BOOL CComboBox::LimitText(int chars) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, index_word(chars))); }
DWORD CComboBox::GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }
// Both positions travel in one LPARAM, start in the low half. An end of -1 becomes 0xFFFF, which
// selects through to the end of the text.
BOOL CComboBox::SetEditSel(int start, int end) { return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, win::MAKELPARAM(start, end))); }
int CComboBox::GetHorizontalExtent() const { return as_int(SendMessage(CB_GETHORIZONTALEXTENT)); }
void CComboBox::SetHorizontalExtent(UINT extent) { SendMessage(CB_SETHORIZONTALEXTENT, extent); }
// The rectangle is in screen coordinates and describes the dropped-down list.
void CComboBox::GetDroppedControlRect(RECT* out) const { SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(out)); }
BOOL CComboBox::GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
void CComboBox::ShowDropDown(BOOL show) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
// -1 asks for the height of the selection field instead of a list item.
int CComboBox::GetItemHeight(int index) const { return as_int(SendMessage(CB_GETITEMHEIGHT, index_word(index))); }

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("scrollbar", "", style, rect, parent, id);
}
// SB_CTL says that the handle is itself a scroll bar, not a window with bars along its edges.
int CScrollBar::GetScrollPos() const { return win::GetScrollPos(m_hWnd, win::SB_CTL); }
int CScrollBar::SetScrollPos(int pos, BOOL redraw) { return win::SetScrollPos(m_hWnd, win::SB_CTL, pos, redraw); }
void CScrollBar::GetScrollRange(int* min, int* max) const { win::GetScrollRange(m_hWnd, win::SB_CTL, min, max); }
void CScrollBar::SetScrollRange(int min, int max, BOOL redraw) { win::SetScrollRange(m_hWnd, win::SB_CTL, min, max, redraw); }
BOOL CScrollBar::SetScrollInfo(win::SCROLLINFO* info, BOOL redraw) {
    // win::SetScrollInfo returns a scroll position, not success, so bad input is recognised here
    // to give the BOOL. nMin and nMax count only when SIF_RANGE is set.
    if (!info || ((info->fMask & win::SIF_RANGE) && info->nMin > info->nMax)) {
        win::SetScrollInfo(m_hWnd, win::SB_CTL, info, redraw);  // refused and logged
        return win::FALSE;
    }
    win::SetScrollInfo(m_hWnd, win::SB_CTL, info, redraw);
    return win::TRUE;
}
BOOL CScrollBar::GetScrollInfo(win::SCROLLINFO* info, UINT mask) {
    if (!info) return win::FALSE;
    // Size and mask are filled in here, overwriting whatever the caller had put in them.
    info->cbSize = sizeof *info;
    info->fMask = mask;
    return win::GetScrollInfo(m_hWnd, win::SB_CTL, info);
}
int CScrollBar::GetScrollLimit() {
    win::SCROLLINFO si{sizeof si, win::SIF_RANGE | win::SIF_PAGE, 0, 0, 0, 0, 0};
    if (!win::GetScrollInfo(m_hWnd, win::SB_CTL, &si)) return 0;
    // The furthest position that still shows a full page. Range 0 to 99 with page 10 gives 99 - 10
    // + 1 = 90; page 0 counts as 1 and gives 99. A page larger than the range would fall below
    // nMin, so nMin is the floor.
    return std::max(si.nMin, si.nMax - std::max(static_cast<int>(si.nPage), 1) + 1);
}

BOOL CDragListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CListBox::Create(style, rect, parent, id)) return win::FALSE;
    return win::MakeDragList(m_hWnd);
}
// Covers a list window that is attached rather than made by Create, such as one from a dialog
// template.
void CDragListBox::PreSubclassWindow() {
    CListBox::PreSubclassWindow();
    win::MakeDragList(m_hWnd);
}
int CDragListBox::ItemFromPt(CPoint screen, BOOL auto_scroll) const { return win::LBItemFromPt(m_hWnd, screen, auto_scroll); }
void CDragListBox::DrawInsert(int index) {
    // Dragging calls this again and again; the mark is redrawn only when it moves to another item.
    // -1 stands for no mark, and drawing it removes the old one.
    if (m_nLast == index) return;
    m_nLast = index;
    win::DrawInsert(win::GetParent(m_hWnd), m_hWnd, index);
}
BOOL CDragListBox::BeginDrag(CPoint screen) {
    // Forgets any earlier mark, so the first item under the pointer is drawn even if it was the
    // last one marked.
    m_nLast = -1;
    DrawInsert(ItemFromPt(screen, win::FALSE));
    return win::TRUE;
}
UINT CDragListBox::Dragging(CPoint screen) {
    int item = ItemFromPt(screen);
    DrawInsert(item);
    // The answer picks the pointer's shape: move over an item, stop elsewhere.
    return item >= 0 ? win::DL_MOVECURSOR : win::DL_STOPCURSOR;
}
void CDragListBox::CancelDrag(CPoint) { DrawInsert(-1); }
void CDragListBox::Dropped(int source, CPoint screen) {
    // The mark goes first, while the items it was drawn against are still in place.
    DrawInsert(-1);
    int dest = ItemFromPt(screen, win::FALSE);
    // The item is inserted before dest, so dropping it on itself or on the next item would change
    // nothing. A drop on no item leaves the order alone.
    if (source < 0 || dest < 0 || dest == source || dest == source + 1) return;
    CString text;
    // Text and data must be read before the delete, which discards both.
    GetText(source, text);
    win::DWORD_PTR data = GetItemData(source);
    DeleteString(static_cast<UINT>(source));
    // Deleting moves later items up by one. In A B C D, dragging A (0) to D (3) leaves B C D; dest
    // becomes 2 and the result is B C A D.
    if (dest > source) --dest;
    // The index returned is where the item really went; its data and the selection are set there.
    dest = InsertString(dest, text);
    SetItemData(dest, data);
    SetCurSel(dest);
}
BOOL CDragListBox::OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    // The number is handed out at run time by name, so it cannot be a case label; it is looked up
    // on the first call and kept.
    static const UINT drag_message = win::RegisterWindowMessage(win::DRAGLISTMSGSTRING);
    if (message != drag_message || !l) return CListBox::OnChildNotify(message, w, l, result);
    auto* info = reinterpret_cast<const win::DRAGLISTINFO*>(l);
    CPoint at(info->ptCursor);
    // Stays 0 for drop and cancel; for the other two it carries the answer back to the drag code:
    // whether to start, or which cursor to show.
    LRESULT r = 0;
    switch (info->uNotification) {
    case win::DL_BEGINDRAG:
        r = BeginDrag(at);
        break;
    case win::DL_DRAGGING:
        r = Dragging(at);
        break;
    case win::DL_DROPPED:
        // Pressing the mouse on an item selects it, so the current selection is the item being
        // dragged.
        Dropped(GetCurSel(), at);
        break;
    case win::DL_CANCELDRAG:
        CancelDrag(at);
        break;
    default:
        // An unknown code is reported as not handled, with *result untouched.
        return win::FALSE;
    }
    if (result) *result = r;
    return win::TRUE;
}

}  // namespace afx
}  // namespace port
