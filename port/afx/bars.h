// The wrappers of the bar controls (CSliderCtrl, CSpinButtonCtrl,
// CProgressCtrl, CToolTipCtrl, CStatusBarCtrl), the command user-interface
// updates (CCmdUI), and the control bars: CControlBar, laid out by
// CWnd::RepositionBars and brought up to date when the loops idle, and
// CStatusBar, whose panes each take their width plus a 2-pixel edge each
// side, the panes standing the control's spacing apart and a stretch pane
// taking what is left.
#pragma once
#include "port/afx/wnd.h"
#include "port/controls/bar_controls.h"

namespace port {
namespace afx {

// The class library's messages to its bars.
enum : UINT { WM_SIZEPARENT = 0x0361, WM_IDLEUPDATECMDUI = 0x0363 };
// The ids of the frame's bars.
enum : UINT {
    ID_SEPARATOR = 0,
    AFX_IDW_CONTROLBAR_FIRST = 0xE800,
    AFX_IDW_STATUS_BAR = 0xE801,
    AFX_IDW_CONTROLBAR_LAST = 0xE8FF,
    AFX_IDW_PANE_FIRST = 0xE900,
};
// A bar's own styles (m_dwStyle), given with the window's to Create.
enum : DWORD {
    CBRS_ALIGN_LEFT = 0x1000,
    CBRS_ALIGN_TOP = 0x2000,
    CBRS_ALIGN_RIGHT = 0x4000,
    CBRS_ALIGN_BOTTOM = 0x8000,
    CBRS_ALIGN_ANY = 0xF000,
    CBRS_TOP = CBRS_ALIGN_TOP,
    CBRS_BOTTOM = CBRS_ALIGN_BOTTOM,
    CBRS_ALL = 0x0040FFFF,
};
// The panes' styles.
enum : UINT {
    SBPS_NORMAL = 0x0000,
    SBPS_NOBORDERS = win::SBT_NOBORDERS,
    SBPS_POPOUT = win::SBT_POPOUT,
    SBPS_DISABLED = 0x04000000,
    SBPS_STRETCH = 0x08000000,
};

// WM_SIZEPARENT's lParam: what is left of the parent's client area; a bar
// takes its share from it (and moves there unless only asked).
struct AFX_SIZEPARENTPARAMS {
    bool query = false;
    RECT rect{};
    SIZE sizeTotal{};
    BOOL bStretch = win::TRUE;
};

class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void GetRange(int& min, int& max) const;
    // Refused (logged) when min is above max.
    void SetRange(int min, int max, BOOL redraw = win::FALSE);
    void SetRangeMin(int min, BOOL redraw = win::FALSE);
    void SetRangeMax(int max, BOOL redraw = win::FALSE);
    int GetPos() const;
    void SetPos(int pos);
    int GetLineSize() const;
    int SetLineSize(int size);
    int GetPageSize() const;
    int SetPageSize(int size);
    void SetTicFreq(int freq);
    BOOL SetTic(int pos);
    void ClearTics(BOOL redraw = win::FALSE);
    UINT GetNumTics() const;
    int GetTic(int index) const;
    void GetSelection(int& start, int& end) const;
    // Refused (logged) when start is after end.
    void SetSelection(int start, int end);
    void ClearSel(BOOL redraw = win::FALSE);
    void GetChannelRect(RECT* out) const;
    void GetThumbRect(RECT* out) const;
};

class CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    void GetRange32(int& lower, int& upper) const;
    int SetPos(int pos);
    int SetPos32(int pos);
    // MAKELONG(position, error): the buddy's text with UDS_SETBUDDYINT.
    int GetPos() const;
    int GetPos32(BOOL* error = nullptr) const;
    // The buddy before; null when the window cannot be one (logged, kept).
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const;
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Each answers the position before.
    int SetPos(int pos);
    int OffsetPos(int delta);
    int StepIt();
    int GetPos() const;
    int SetStep(int step);
    win::COLORREF SetBarColor(win::COLORREF colour);
    win::COLORREF SetBkColor(win::COLORREF colour);
};

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    using CWnd::Create;
    // A pop-up owned by parent's top-level window, topmost, never active.
    BOOL Create(CWnd* parent, DWORD style = 0);
    void Activate(BOOL activate);
    // A tool of wnd that the tooltip watches (TTF_SUBCLASS): id 0 the
    // whole window (TTF_IDISHWND, in wnd's parent), else the rectangle of
    // wnd's client area.
    BOOL AddTool(CWnd* wnd, LPCTSTR text, const RECT* rect = nullptr, win::UINT_PTR id = 0);
    void DelTool(CWnd* wnd, win::UINT_PTR id = 0);
    void UpdateTipText(LPCTSTR text, CWnd* wnd, win::UINT_PTR id = 0);
    void GetText(CString& out, CWnd* wnd, win::UINT_PTR id = 0) const;
    void SetToolRect(CWnd* wnd, win::UINT_PTR id, const RECT* rect);
    int GetToolCount() const;
    void RelayEvent(MSG* msg);
    void SetDelayTime(UINT ms);
    void SetDelayTime(DWORD which, int ms);
    int GetDelayTime(DWORD which) const;
    int SetMaxTipWidth(int width);
    void Pop();
    void Update();

private:
    void fill(win::TTTOOLINFO* ti, CWnd* wnd, win::UINT_PTR id) const;
};

class CStatusBarCtrl : public CWnd {
    DECLARE_DYNAMIC(CStatusBarCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL SetParts(int count, int* rights);
    int GetParts(int count, int* rights) const;
    // Horizontal border, vertical border, space between parts.
    BOOL GetBorders(int* borders) const;
    BOOL GetBorders(int& horz, int& vert, int& spacing) const;
    BOOL SetText(LPCTSTR text, int part, int type);
    CString GetText(int part, int* type = nullptr) const;
    BOOL GetRect(int part, RECT* out) const;
    void SetMinHeight(int height);
};

// A command's user interface being brought up to date: an update handler
// (ON_UPDATE_COMMAND_UI) sets what it shows through these.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CWnd* m_pOther = nullptr;  // the bar it is in
    BOOL m_bEnableChanged = win::FALSE;

    virtual void Enable(BOOL on = win::TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetText(LPCTSTR text);
    // Asks target's map for the update handler of m_nID: TRUE when it had
    // one. Nothing is disabled for want of a handler.
    BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);
};

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    DWORD m_dwStyle = 0;  // CBRS_
    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD style) { m_dwStyle = style; }
    // The bar's size: the parent's client width (stretched) by its own height.
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
    // Brings each item's user interface up to date through target's map.
    virtual void OnUpdateCmdUI(CWnd* target, BOOL disable_if_no_handler) = 0;

    afx_msg LRESULT OnSizeParent(WPARAM w, LPARAM l);
    // A visible bar with a parent brings itself up to date for it.
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM w, LPARAM l);

protected:
    DECLARE_MESSAGE_MAP()
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    using CWnd::Create;
    BOOL Create(CWnd* parent, DWORD style = win::WS_CHILD | win::WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id: an id with a string of the resource module shows it
    // and is as wide as it; ID_SEPARATOR panes start empty, the first of
    // them stretching without borders. FALSE (logged) when a string is missing.
    BOOL SetIndicators(const UINT* ids, int count);
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    void GetItemRect(int index, RECT* out) const;
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    UINT GetPaneStyle(int index) const;
    void SetPaneStyle(int index, UINT style);
    // FALSE (logged) for no such pane or a null text.
    BOOL SetPaneText(int index, LPCTSTR text, BOOL update = win::TRUE);
    CString GetPaneText(int index) const;
    void GetPaneText(int index, CString& out) const;
    CStatusBarCtrl& GetStatusBarCtrl() const;

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CWnd* target, BOOL disable_if_no_handler) override;
    afx_msg void OnSize(UINT type, int cx, int cy);

protected:
    DECLARE_MESSAGE_MAP()

private:
    struct pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0;
        CString text;
    };
    bool valid(int index, const char* name) const;
    // Lays the panes out along the bar and hands them to the control.
    void UpdateAllPanes();
    std::vector<pane> panes_;
    mutable CStatusBarCtrl ctrl_;
};

}  // namespace afx
}  // namespace port
