/*
 * Turns method calls into the messages of the common controls and builds the control bars on top
 * of them. The plain wrappers add no fields: they pack their arguments into WPARAM and LPARAM and
 * unpack the result. A control bar cuts its strip from the parent's remaining rectangle on
 * WM_SIZEPARENT and refreshes its items on WM_IDLEUPDATECMDUI. CStatusBar keeps its panes in
 * panes_ and hands them to the control through UpdateAllPanes whenever the indicators, a style, a
 * width or the bar's size change. Idle updates reach it through CStatusCmdUI, whose calls come
 * back into the pane setters.
 */
#include "port/afx/bars.h"

#include <algorithm>
#include <string>

#include "port/afx/app.h"
#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

namespace {

// Keeps the low 32 bits, so a negative position that word_of sign-extended on the way out comes
// back negative.
int as_int(LRESULT r) { return static_cast<int>(r); }
LPARAM word_of(int v) { return static_cast<LPARAM>(v); }

}  // namespace

// ---- the trackbar ----

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(TRACKBAR_CLASS, "", style, rect, parent, id);
}
int CSliderCtrl::GetRangeMin() const { return as_int(SendMessage(TBM_GETRANGEMIN)); }
int CSliderCtrl::GetRangeMax() const { return as_int(SendMessage(TBM_GETRANGEMAX)); }
void CSliderCtrl::GetRange(int& min, int& max) const {
    min = GetRangeMin();
    max = GetRangeMax();
}
void CSliderCtrl::SetRange(int min, int max, BOOL redraw) {
    static const char name[] = "CSliderCtrl::SetRange";
    if (min > max) {
        log_line(log_level::error, name, "range %d..%d refused: its minimum is above its maximum", min, max);
        return;
    }
    // The end that keeps the range the right way round first.
    if (min > GetRangeMax()) {
        // From 0..100 to 200..300 the new minimum lies above the old maximum, so the maximum moves
        // to 300 first; otherwise the control would briefly be asked for 200..100. Only the second
        // message may redraw, so the half-changed range is not painted.
        SetRangeMax(max, FALSE);
        SetRangeMin(min, redraw);
    } else {
        // From 200..300 to 0..100 the minimum moves to 0 first, which leaves room for the maximum
        // to drop to 100.
        SetRangeMin(min, FALSE);
        SetRangeMax(max, redraw);
    }
}
void CSliderCtrl::SetRangeMin(int min, BOOL redraw) { SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(redraw), word_of(min)); }
void CSliderCtrl::SetRangeMax(int max, BOOL redraw) { SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), word_of(max)); }
int CSliderCtrl::GetPos() const { return as_int(SendMessage(TBM_GETPOS)); }
void CSliderCtrl::SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, word_of(pos)); }
int CSliderCtrl::GetLineSize() const { return as_int(SendMessage(TBM_GETLINESIZE)); }
int CSliderCtrl::SetLineSize(int size) { return as_int(SendMessage(TBM_SETLINESIZE, 0, word_of(size))); }
int CSliderCtrl::GetPageSize() const { return as_int(SendMessage(TBM_GETPAGESIZE)); }
int CSliderCtrl::SetPageSize(int size) { return as_int(SendMessage(TBM_SETPAGESIZE, 0, word_of(size))); }
void CSliderCtrl::SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq)); }
BOOL CSliderCtrl::SetTic(int pos) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, word_of(pos))); }
void CSliderCtrl::ClearTics(BOOL redraw) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(redraw)); }
UINT CSliderCtrl::GetNumTics() const { return static_cast<UINT>(SendMessage(TBM_GETNUMTICS)); }
int CSliderCtrl::GetTic(int index) const { return as_int(SendMessage(TBM_GETTIC, static_cast<WPARAM>(index))); }
void CSliderCtrl::GetSelection(int& start, int& end) const {
    start = as_int(SendMessage(TBM_GETSELSTART));
    end = as_int(SendMessage(TBM_GETSELEND));
}
void CSliderCtrl::SetSelection(int start, int end) {
    static const char name[] = "CSliderCtrl::SetSelection";
    if (start > end) {
        log_line(log_level::error, name, "selection %d..%d refused: its start is after its end", start, end);
        return;
    }
    // The start is sent without a redraw and the end with one, so the new start is not painted
    // together with the old end.
    SendMessage(TBM_SETSELSTART, FALSE, word_of(start));
    SendMessage(TBM_SETSELEND, TRUE, word_of(end));
}
void CSliderCtrl::ClearSel(BOOL redraw) { SendMessage(TBM_CLEARSEL, static_cast<WPARAM>(redraw)); }
void CSliderCtrl::GetChannelRect(RECT* out) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(out)); }
void CSliderCtrl::GetThumbRect(RECT* out) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(out)); }

// ---- the up-down ----

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(UPDOWN_CLASS, "", style, rect, parent, id);
}
// The upper limit goes in the low word and the lower limit in the high word, the reverse of the
// progress bar's PBM_SETRANGE; swapping them here would turn the range round.
void CSpinButtonCtrl::SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    // Going through intptr_t sign-extends a negative lower limit to the full width of WPARAM.
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(static_cast<intptr_t>(lower)), word_of(upper));
}
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    auto r = static_cast<uintptr_t>(SendMessage(UDM_GETRANGE));
    // The cast to int16_t restores the sign: a limit of -5 travels as 0xFFFB and would otherwise
    // read as 65531.
    lower = static_cast<int16_t>(HIWORD(r));
    upper = static_cast<int16_t>(LOWORD(r));
}
void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
int CSpinButtonCtrl::SetPos(int pos) {
    // Both the position sent and the one answered are 16 bits wide, so 70000 would go out as 4464.
    // Positions outside the range of a short need SetPos32.
    return static_cast<int16_t>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(pos, 0)) & 0xFFFF);
}
int CSpinButtonCtrl::SetPos32(int pos) { return as_int(SendMessage(UDM_SETPOS32, 0, word_of(pos))); }
int CSpinButtonCtrl::GetPos() const { return as_int(SendMessage(UDM_GETPOS)); }
int CSpinButtonCtrl::GetPos32(BOOL* error) const { return as_int(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error))); }
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    // Window handles travel as their numeric ids, with 0 standing for no buddy.
    WPARAM w = buddy ? static_cast<WPARAM>(buddy->m_hWnd.id()) : 0;
    return FromHandle(HWND(static_cast<uint32_t>(SendMessage(UDM_SETBUDDY, w))));
}
CWnd* CSpinButtonCtrl::GetBuddy() const { return FromHandle(HWND(static_cast<uint32_t>(SendMessage(UDM_GETBUDDY)))); }

// ---- the progress bar ----

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASS, "", style, rect, parent, id);
}
void CProgressCtrl::SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
void CProgressCtrl::SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(static_cast<intptr_t>(lower)), word_of(upper));
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE r{};
    // Both limits come back in the PBRANGE; the message's own result, which carries just one of
    // them, is not used.
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
    lower = r.iLow;
    upper = r.iHigh;
}
int CProgressCtrl::SetPos(int pos) { return as_int(SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<intptr_t>(pos)))); }
int CProgressCtrl::OffsetPos(int delta) {
    return as_int(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(static_cast<intptr_t>(delta))));
}
int CProgressCtrl::StepIt() { return as_int(SendMessage(PBM_STEPIT)); }
int CProgressCtrl::GetPos() const { return as_int(SendMessage(PBM_GETPOS)); }
int CProgressCtrl::SetStep(int step) { return as_int(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(static_cast<intptr_t>(step)))); }
COLORREF CProgressCtrl::SetBarColor(COLORREF colour) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, colour)); }
COLORREF CProgressCtrl::SetBkColor(COLORREF colour) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, colour)); }

// ---- the tooltip ----

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0, 0,
                    parent ? parent->m_hWnd : HWND(), 0);
}
// Builds the identity by which the control finds a tool, so AddTool and the later calls on that
// tool must pass the same wnd and id. With id 0 the tool is the window itself: hwnd is its parent
// and uId its own handle, marked by TTF_IDISHWND. Another id names an area inside wnd, and hwnd is
// then wnd. A null wnd leaves everything but cbSize zero.
void CToolTipCtrl::fill(TTTOOLINFO* ti, CWnd* wnd, UINT_PTR id) const {
    *ti = TTTOOLINFO{};
    ti->cbSize = sizeof(TTTOOLINFO);
    if (!wnd) return;
    if (id == 0) {
        ti->hwnd = win::GetParent(wnd->m_hWnd);
        ti->uFlags = TTF_IDISHWND;
        ti->uId = wnd->m_hWnd.id();
    } else {
        ti->hwnd = wnd->m_hWnd;
        ti->uId = id;
    }
}
void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }
BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, const RECT* rect, UINT_PTR id) {
    TTTOOLINFO ti;
    fill(&ti, wnd, id);
    ti.uFlags |= TTF_SUBCLASS;
    if (rect) ti.rect = *rect;
    // The structure has one text field for both setting and getting, so it is not const; adding a
    // tool only reads it.
    ti.lpszText = const_cast<char*>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}
void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFO ti;
    fill(&ti, wnd, id);
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR id) {
    TTTOOLINFO ti;
    fill(&ti, wnd, id);
    ti.lpszText = const_cast<char*>(text);
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::GetText(CString& out, CWnd* wnd, UINT_PTR id) const {
    TTTOOLINFO ti;
    fill(&ti, wnd, id);
    // Starts as an empty string, so out becomes empty when the control writes nothing. The message
    // carries the buffer's size, which bounds what may be written.
    char buffer[1024] = "";
    ti.lpszText = buffer;
    SendMessage(TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&ti));
    out = buffer;
}
void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, const RECT* rect) {
    TTTOOLINFO ti;
    fill(&ti, wnd, id);
    if (rect) ti.rect = *rect;
    SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}
int CToolTipCtrl::GetToolCount() const { return as_int(SendMessage(TTM_GETTOOLCOUNT)); }
void CToolTipCtrl::RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
// TTDT_AUTOMATIC lets the control derive its separate delays from this one time. The time sits in
// the low word, so only 16 bits of it are sent.
void CToolTipCtrl::SetDelayTime(UINT ms) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(static_cast<int>(ms), 0)); }
void CToolTipCtrl::SetDelayTime(DWORD which, int ms) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(ms, 0)); }
int CToolTipCtrl::GetDelayTime(DWORD which) const { return as_int(SendMessage(TTM_GETDELAYTIME, which)); }
int CToolTipCtrl::SetMaxTipWidth(int width) { return as_int(SendMessage(TTM_SETMAXTIPWIDTH, 0, word_of(width))); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }
void CToolTipCtrl::Update() { SendMessage(TTM_UPDATE); }

// ---- the status bar control ----

BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(STATUSCLASSNAME, "", style, rect, parent, id);
}
BOOL CStatusBarCtrl::SetParts(int count, int* rights) {
    return static_cast<BOOL>(SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights)));
}
int CStatusBarCtrl::GetParts(int count, int* rights) const {
    return as_int(SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights)));
}
BOOL CStatusBarCtrl::GetBorders(int* borders) const {
    return static_cast<BOOL>(SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders)));
}
BOOL CStatusBarCtrl::GetBorders(int& horz, int& vert, int& spacing) const {
    // Zeroed first, so a call that fails without writing gives three zeros and not stray values.
    int b[3] = {0, 0, 0};
    BOOL ok = GetBorders(b);
    horz = b[0];
    vert = b[1];
    spacing = b[2];
    return ok;
}
BOOL CStatusBarCtrl::SetText(LPCTSTR text, int part, int type) {
    // One word carries both values: the part's index in the low byte and the drawing type in the
    // bits above it.
    return static_cast<BOOL>(
        SendMessage(SB_SETTEXT, static_cast<WPARAM>(part | type), reinterpret_cast<LPARAM>(text)));
}
CString CStatusBarCtrl::GetText(int part, int* type) const {
    // The answer holds the length in its low word and the drawing type in its high word. A text of
    // 5 characters gets a buffer of 6, leaving room for the terminating null, and is cut back to 5
    // afterwards.
    auto word = static_cast<uintptr_t>(SendMessage(SB_GETTEXTLENGTH, static_cast<WPARAM>(part)));
    std::string text(LOWORD(word) + 1u, '\0');
    SendMessage(SB_GETTEXT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(LOWORD(word));
    if (type) *type = HIWORD(word);
    return CString(text);
}
BOOL CStatusBarCtrl::GetRect(int part, RECT* out) const {
    return static_cast<BOOL>(SendMessage(SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(out)));
}
void CStatusBarCtrl::SetMinHeight(int height) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(height)); }

// ---- command user interfaces ----

void CCmdUI::Enable(BOOL) { m_bEnableChanged = TRUE; }
// The base class shows nothing; a bar's own subclass, such as CStatusCmdUI below, gives these
// calls their effect.
void CCmdUI::SetCheck(int) {}
void CCmdUI::SetText(LPCTSTR) {}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL) {
    // One object serves a bar's items in turn, so the flag is cleared for each; afterwards it
    // tells whether this item's handler called Enable.
    m_bEnableChanged = FALSE;
    return target ? target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr) : FALSE;
}

// ---- control bars ----

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
    ON_MESSAGE(WM_SIZEPARENT, &CControlBar::OnSizeParent)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &CControlBar::OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) {
    CRect parent, me;
    if (HWND p = win::GetParent(m_hWnd)) win::GetClientRect(p, &parent);
    // Screen coordinates will do here, since only the height is taken from them.
    GetWindowRect(&me);
    return CSize(parent.Width(), me.Height());
}

// Takes the bar's strip off one side of layout->rect, so the next bar to get the message sees only
// what is left and the order of the bars decides who lies outermost. A hidden bar takes nothing.
LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM l) {
    auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(l);
    if (!layout || !(GetStyle() & WS_VISIBLE)) return 0;
    bool horz = (m_dwStyle & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)) != 0;
    CSize size = CalcFixedLayout(layout->bStretch, horz);
    RECT& left = layout->rect;
    RECT r = left;
    if (m_dwStyle & CBRS_ALIGN_BOTTOM) {
        // With 0..400 left and a bar 20 high, the bar gets 380..400 and the rest ends at 380. With
        // only 15 left, std::max stops the bar at the top edge, so the remaining rectangle becomes
        // empty but never turns inside out. The other three sides work the same way.
        r.top = std::max(left.top, left.bottom - size.cy);
        left.bottom = r.top;
    } else if (m_dwStyle & CBRS_ALIGN_TOP) {
        r.bottom = std::min(left.bottom, left.top + size.cy);
        left.top = r.bottom;
    } else if (m_dwStyle & CBRS_ALIGN_LEFT) {
        r.right = std::min(left.right, left.left + size.cx);
        left.left = r.right;
    } else if (m_dwStyle & CBRS_ALIGN_RIGHT) {
        r.left = std::max(left.left, left.right - size.cx);
        left.right = r.left;
    } else {
        // A bar aligned to no side takes no space and is not moved.
        return 0;
    }
    // Strips add up across their alignment: from a total of zero, two top bars 20 and 30 high and
    // 400 wide give cy 50, and the step below makes cx 400, the widest of them.
    if (horz) layout->sizeTotal.cy += r.bottom - r.top;
    else layout->sizeTotal.cx += r.right - r.left;
    layout->sizeTotal.cx = std::max<LONG>(layout->sizeTotal.cx, r.right - r.left);
    // Up to here only the structure has changed, so a query gets the same remaining rectangle and
    // totals as a real layout.
    if (layout->query) return 0;
    CRect now;
    GetWindowRect(&now);
    // GetWindowRect answers in screen coordinates while r is in the parent's client area, so the
    // two corners are mapped before they are compared. A bar already in place is then not moved
    // again.
    if (HWND p = win::GetParent(m_hWnd)) win::MapWindowPoints(HWND(), p, reinterpret_cast<POINT*>(&now), 2);
    if (!EqualRect(&now, &r)) MoveWindow(&r);
    return 0;
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM w, LPARAM) {
    if (!IsWindowVisible()) return 0;
    // The message's wParam is handed on as the disable_if_no_handler flag.
    if (CWnd* target = GetParent()) OnUpdateCmdUI(target, static_cast<BOOL>(w));
    return 0;
}

// ---- the status bar ----

namespace {

// A pane brought up to date: its text, shown or not, and popped out.
class CStatusCmdUI : public CCmdUI {
public:
    // m_pOther must be a CStatusBar and m_nIndex one of its panes, as CStatusBar::OnUpdateCmdUI
    // sets them. The style is written only when it differs, because SetPaneStyle lays out all the
    // panes again and this can run at each idle update.
    void Enable(BOOL on) override {
        m_bEnableChanged = TRUE;
        auto* bar = static_cast<CStatusBar*>(m_pOther);
        UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
        UINT now = on ? (style & ~static_cast<UINT>(SBPS_DISABLED)) : (style | SBPS_DISABLED);
        if (now != style) bar->SetPaneStyle(static_cast<int>(m_nIndex), now);
    }
    void SetCheck(int check) override {
        auto* bar = static_cast<CStatusBar*>(m_pOther);
        UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
        UINT now = check ? (style | SBPS_POPOUT) : (style & ~static_cast<UINT>(SBPS_POPOUT));
        if (now != style) bar->SetPaneStyle(static_cast<int>(m_nIndex), now);
    }
    // Needs no comparison of its own, since SetPaneText returns early on an unchanged text.
    void SetText(LPCTSTR text) override { static_cast<CStatusBar*>(m_pOther)->SetPaneText(static_cast<int>(m_nIndex), text); }
};

// The pane border each side of a pane's width.
constexpr int pane_edge = 2;

}  // namespace

// Messages not listed here go on to CControlBar's map, which handles the layout and idle messages.
BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    // The one style argument is split: the CBRS_ bits stay here for OnSizeParent, and the others
    // go to the window. The default style leaves CBRS_BOTTOM here and passes WS_CHILD and
    // WS_VISIBLE on.
    m_dwStyle = style & CBRS_ALL;
    // The bar keeps its height; RepositionBars places it.
    DWORD window = (style & ~static_cast<DWORD>(CBRS_ALL)) | WS_CHILD | CCS_NOPARENTALIGN;
    RECT none{0, 0, 0, 0};
    return CWnd::Create(STATUSCLASSNAME, "", window, none, parent, id);
}

// The caller passes its own name so that the log tells which method got the bad index. The sign is
// tested before the cast, which would turn -1 into a huge size_t.
bool CStatusBar::valid(int index, const char* name) const {
    if (index >= 0 && static_cast<size_t>(index) < panes_.size()) return true;
    log_line(log_level::error, name, "no pane %d of %zu", index, panes_.size());
    return false;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    static const char name[] = "CStatusBar::SetIndicators";
    // A count of 0 is accepted even with null ids and leaves panes_ empty.
    if (!m_hWnd || (count > 0 && !ids) || count < 0) {
        log_line(log_level::error, name, "%d indicators refused", count);
        return FALSE;
    }
    BOOL ok = TRUE;
    // Drops the earlier panes with their texts, styles and widths; nothing is carried over by id.
    panes_.assign(static_cast<size_t>(count), pane());
    HDC dc = win::GetDC(m_hWnd);
    // Widths must be measured in the font the bar draws with; the stock font stands in when none
    // is set. The object selected before is kept so that it can go back into dc ahead of the
    // release.
    HGDIOBJ old = SelectObject(dc, GetFont() ? GetFont() : HFONT(GetStockObject(DEFAULT_GUI_FONT)));
    bool stretched = false;
    for (int i = 0; i < count; ++i) {
        pane& p = panes_[static_cast<size_t>(i)];
        p.id = ids[i];
        if (p.id == ID_SEPARATOR) {
            if (!stretched) p.style = SBPS_NOBORDERS | SBPS_STRETCH;
            // A later separator finds this set and keeps the plain style and a width of 0.
            stretched = true;
            continue;
        }
        if (!p.text.LoadString(p.id)) {
            // A missing string costs only this pane its width; the panes after it are still set
            // up, and the caller gets FALSE at the end.
            log_line(log_level::error, name, "no string %u for pane %d", p.id, i);
            ok = FALSE;
            continue;
        }
        SIZE size{};
        GetTextExtentPoint32(dc, p.text, p.text.GetLength(), &size);
        p.width = size.cx;
    }
    SelectObject(dc, old);
    win::ReleaseDC(m_hWnd, dc);
    UpdateAllPanes();
    return ok;
}

// The first match wins, so ID_SEPARATOR finds the leftmost separator; -1 means no pane has the id.
int CStatusBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i].id == id) return static_cast<int>(i);
    return -1;
}

// A bad index gives 0 without a log line. ID_SEPARATOR is 0 as well, so the answer alone does not
// tell the two apart.
UINT CStatusBar::GetItemID(int index) const {
    return index >= 0 && static_cast<size_t>(index) < panes_.size() ? panes_[static_cast<size_t>(index)].id : 0;
}

void CStatusBar::GetItemRect(int index, RECT* out) const {
    if (out && valid(index, "CStatusBar::GetItemRect")) GetStatusBarCtrl().GetRect(index, out);
}

// Replaces the id, style and width but keeps the pane's text. The width is that of the content
// alone, as UpdateAllPanes adds the edges, and a negative one becomes 0.
void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (!valid(index, "CStatusBar::SetPaneInfo")) return;
    pane& p = panes_[static_cast<size_t>(index)];
    p.id = id;
    p.style = style;
    p.width = std::max(width, 0);
    UpdateAllPanes();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
    // On a bad index the three outputs keep whatever the caller had in them.
    if (!valid(index, "CStatusBar::GetPaneInfo")) return;
    const pane& p = panes_[static_cast<size_t>(index)];
    id = p.id;
    style = p.style;
    width = p.width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
    return valid(index, "CStatusBar::GetPaneStyle") ? panes_[static_cast<size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
    if (!valid(index, "CStatusBar::SetPaneStyle")) return;
    panes_[static_cast<size_t>(index)].style = style;
    // The whole bar is laid out again because a change of SBPS_STRETCH can move the edges of the
    // other panes too.
    UpdateAllPanes();
}

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL update) {
    static const char name[] = "CStatusBar::SetPaneText";
    if (!valid(index, name)) return FALSE;
    if (!text) {
        log_line(log_level::error, name, "no text for pane %d", index);
        return FALSE;
    }
    pane& p = panes_[static_cast<size_t>(index)];
    // An unchanged text ends here, so handlers that set the same text at every idle update send
    // nothing to the control.
    if (p.text == text) return TRUE;
    p.text = text;
    // A text stored with update FALSE, or before the window exists, reaches the control at the
    // next UpdateAllPanes.
    if (!update || !m_hWnd) return TRUE;
    // A disabled pane shows an empty text while p.text keeps the real one, which returns when the
    // pane is enabled. Only the border bits go to the control; SBPS_DISABLED and SBPS_STRETCH are
    // handled in this class.
    return GetStatusBarCtrl().SetText((p.style & SBPS_DISABLED) ? "" : text, index,
                                      static_cast<int>(p.style & (SBPS_NOBORDERS | SBPS_POPOUT)));
}

CString CStatusBar::GetPaneText(int index) const {
    return valid(index, "CStatusBar::GetPaneText") ? panes_[static_cast<size_t>(index)].text : CString();
}

void CStatusBar::GetPaneText(int index, CString& out) const { out = GetPaneText(index); }

// The handle is copied on each call, so ctrl_ follows the bar's current window. ctrl_ is mutable
// so that the const getters can do this.
CStatusBarCtrl& CStatusBar::GetStatusBarCtrl() const {
    // The bar's window is the control's; the wrapper only names it.
    ctrl_.m_hWnd = m_hWnd;
    return ctrl_;
}

void CStatusBar::UpdateAllPanes() {
    if (!m_hWnd || panes_.empty()) return;
    int borders[3] = {0, 0, 0};
    GetStatusBarCtrl().GetBorders(borders);
    CRect client;
    GetClientRect(&client);
    // With a client width of 300, borders of 0 and a spacing of 2, panes of width 0 (stretching),
    // 40 and 50 use 2 * 2 + 4 + 44 + 54 = 106, leaving 194 extra. The first pane becomes 198 wide,
    // and the right edges are 198, 244 and 300.
    int used = 2 * borders[0] + borders[2] * static_cast<int>(panes_.size() - 1);
    for (const pane& p : panes_) used += p.width + 2 * pane_edge;
    // In a bar too narrow for its panes nothing is left to share; they keep their widths and run
    // past the right edge.
    int extra = std::max(0, client.Width() - used);
    std::vector<int> rights;
    int x = borders[0];
    bool stretched = false;
    for (const pane& p : panes_) {
        int width = p.width + 2 * pane_edge;
        // Only the first stretching pane gets the extra; giving it out twice would push the later
        // panes off the bar.
        if ((p.style & SBPS_STRETCH) && !stretched) {
            width += extra;
            stretched = true;
        }
        // The control wants each part's right edge, not its width; the spacing is added only to
        // where the next pane starts.
        rights.push_back(x + width);
        x += width + borders[2];
    }
    // The parts go before the texts, since a text is addressed by the index of a part that must
    // already be there.
    GetStatusBarCtrl().SetParts(static_cast<int>(rights.size()), rights.data());
    for (size_t i = 0; i < panes_.size(); ++i) {
        const pane& p = panes_[i];
        GetStatusBarCtrl().SetText((p.style & SBPS_DISABLED) ? "" : p.text.GetString(), static_cast<int>(i),
                                   static_cast<int>(p.style & (SBPS_NOBORDERS | SBPS_POPOUT)));
    }
}

CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horz) { return CControlBar::CalcFixedLayout(stretch, horz); }

void CStatusBar::OnUpdateCmdUI(CWnd* target, BOOL disable_if_no_handler) {
    CStatusCmdUI ui;
    ui.m_pOther = this;
    // The pane count and m_hWnd are tested again on each turn, because a handler run by DoUpdate
    // may change the panes or destroy the window.
    for (size_t i = 0; i < panes_.size() && m_hWnd; ++i) {
        ui.m_nID = panes_[i].id;
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(target, disable_if_no_handler);
    }
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // The stretching pane's share depends on the client width, so the edges are worked out anew
    // after each size change.
    UpdateAllPanes();
}

}  // namespace afx
}  // namespace port
