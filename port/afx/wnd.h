// CWnd: a C++ object on a window. Create and CreateEx attach the object to
// its window before WM_NCCREATE and put the class library's procedure in
// front of the class's; SubclassWindow does the same for a window that
// exists. Messages go through the object's message map, then to the
// window's own procedure. After WM_NCDESTROY the object lets go of the
// window (m_hWnd is null) and PostNcDestroy runs last; a class whose
// objects live on the heap may delete this there.
//
// FromHandle of a window without an object gives a temporary one (of the
// wrapper class of its window class: "button" a CButton), freed when the
// loop next idles.
#pragma once
#include <memory>

#include "port/afx/cstring.h"
#include "port/afx/geometry.h"
#include "port/afx/message_map.h"
#include "port/com/variant.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/ui/ui.h"

namespace port {
namespace afx {

using win::BOOL;
using win::DWORD;
using win::HWND;
using win::MSG;

class CDataExchange;
class CMenu;
struct CCreateContext;
class COleDispatchException;

// RepositionBars' ways.
enum : UINT { reposDefault = 0, reposQuery = 1, reposExtra = 2 };

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // A null class name takes the class library's own class.
    virtual BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        CCreateContext* context = nullptr);
    virtual BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x, int y, int width,
                          int height, HWND parent, win::HMENU id_or_menu, void* param = nullptr);
    BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();

    // The object of a window: its own, else a temporary one; null for null.
    static CWnd* FromHandle(HWND hwnd);
    // Its own object only.
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // Messages.
    virtual LRESULT WindowProc(UINT message, WPARAM w, LPARAM l);
    virtual LRESULT DefWindowProc(UINT message, WPARAM w, LPARAM l);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnCommand(WPARAM w, LPARAM l);
    virtual BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result);
    // A child's message reflected to its own object first; TRUE when its map took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result);
    virtual void PostNcDestroy();
    virtual void PreSubclassWindow();
    // The message being handled, to the window's own procedure.
    LRESULT Default();
    // The message being handled on this thread.
    static const MSG* GetCurrentMessage();
    BOOL OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result);

    LRESULT SendMessage(UINT message, WPARAM w = 0, LPARAM l = 0) const;
    BOOL PostMessage(UINT message, WPARAM w = 0, LPARAM l = 0) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM w = 0, LPARAM l = 0) const;

    // Data exchange (dialogs and pages).
    BOOL UpdateData(BOOL save_and_validate = win::TRUE);
    virtual void DoDataExchange(CDataExchange* dx);

    // The window.
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swp_flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags = 0);
    static BOOL ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags);
    static BOOL ModifyStyleEx(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags);
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* parent);
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    void GetDlgItem(int id, HWND* out) const;
    CWnd* GetWindow(UINT relation) const;
    BOOL IsChild(const CWnd* wnd) const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    BOOL EnableWindow(BOOL enable = win::TRUE);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = win::TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = win::TRUE);
    BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(RECT* out) const;
    void GetClientRect(RECT* out) const;
    void ClientToScreen(POINT* p) const;
    void ClientToScreen(RECT* r) const;
    void ScreenToClient(POINT* p) const;
    void ScreenToClient(RECT* r) const;
    void CenterWindow(CWnd* alternate = nullptr);
    BOOL BringWindowToTop();
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();
    CWnd* SetCapture();
    static CWnd* GetCapture();

    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR out, int size) const;
    void GetWindowText(CString& out) const;
    int GetWindowTextLength() const;
    // The window's own bars (SB_HORZ, SB_VERT).
    int GetScrollPos(int bar) const;
    int SetScrollPos(int bar, int pos, BOOL redraw = win::TRUE);
    void GetScrollRange(int bar, int* min, int* max) const;
    void SetScrollRange(int bar, int min, int max, BOOL redraw = win::TRUE);
    BOOL SetScrollInfo(int bar, win::SCROLLINFO* info, BOOL redraw = win::TRUE);
    BOOL GetScrollInfo(int bar, win::SCROLLINFO* info, UINT mask = win::SIF_ALL);
    void ShowScrollBar(UINT bar, BOOL show = win::TRUE);
    BOOL EnableScrollBar(int bar, UINT arrows = win::ESB_DISABLE_BOTH);
    // The menu bar (a temporary object for it, null for none).
    BOOL SetMenu(CMenu* menu);
    CMenu* GetMenu() const;
    void DrawMenuBar();
    // Lays out the control bars among the children whose ids run from
    // first to last (WM_SIZEPARENT), each taking its share of the client
    // area (or of *client), and puts the child left_over in what is left.
    // reposQuery only answers what is left in *rect; reposExtra takes
    // *rect's sides from it as further borders first.
    void RepositionBars(UINT first, UINT last, UINT left_over, UINT flags = reposDefault, RECT* rect = nullptr,
                        const RECT* client = nullptr, BOOL stretch = win::TRUE);
    void SetFont(win::HFONT font, BOOL redraw = win::TRUE);
    win::HFONT GetFont() const;
    win::HICON SetIcon(win::HICON icon, BOOL big);
    win::HICON GetIcon(BOOL big) const;

    void Invalidate(BOOL erase = win::TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = win::TRUE);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    BOOL RedrawWindow(const RECT* rect = nullptr, win::HRGN region = win::HRGN(),
                      UINT flags = win::RDW_INVALIDATE | win::RDW_UPDATENOW | win::RDW_ERASE);

    win::UINT_PTR SetTimer(win::UINT_PTR id, UINT elapse_ms, win::TIMERPROC proc = nullptr);
    BOOL KillTimer(win::UINT_PTR id);

    // Controls (dispatch.h): a window of class "activex" over the component
    // of that class id or ProgID (FALSE, logged, when none is registered),
    // and calls on the component of this window.
    BOOL CreateControl(win::REFCLSID clsid, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                       UINT id);
    BOOL CreateControl(LPCTSTR progid_or_clsid, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                       UINT id);
    win::HRESULT InvokeHelper(win::DISPID id, win::WORD flags, win::VARTYPE result_type, void* result,
                              const win::BYTE* params, ...);
    // The failure of the last InvokeHelper; null after one that succeeded.
    const COleDispatchException* GetDispatchException() const { return dispatch_error_.get(); }

    // The dialog items.
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, CString& out) const;
    void SetDlgItemInt(int id, UINT value, BOOL is_signed = win::TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL is_signed = win::TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = win::MB_OK);

    // The default handlers of the ON_WM_ entries: the window's own procedure.
    afx_msg int OnCreate(win::CREATESTRUCT* cs);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(win::HDC dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnTimer(win::UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnMButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg BOOL OnHelpInfo(win::HELPINFO* info);
    afx_msg win::HBRUSH OnCtlColor(win::HDC dc, CWnd* wnd, UINT ctl_color);
    afx_msg void OnSysCommand(UINT id, LPARAM l);
    afx_msg void OnWindowPosChanging(win::WINDOWPOS* pos);
    afx_msg void OnWindowPosChanged(win::WINDOWPOS* pos);
    afx_msg void OnCaptureChanged(CWnd* wnd);
    afx_msg void OnEnable(BOOL enable);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnNcLButtonDown(UINT hit, CPoint point);
    afx_msg UINT OnGetDlgCode();

protected:
    win::WNDPROC m_pfnSuper = nullptr;  // the window's own procedure
    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend void attach_created(HWND);
    bool temporary_ = false;
    std::unique_ptr<COleDispatchException> dispatch_error_;
};

// WM_CTLCOLOR*'s third argument of OnCtlColor.
enum : UINT {
    CTLCOLOR_MSGBOX = 0,
    CTLCOLOR_EDIT = 1,
    CTLCOLOR_LISTBOX = 2,
    CTLCOLOR_BTN = 3,
    CTLCOLOR_DLG = 4,
    CTLCOLOR_SCROLLBAR = 5,
    CTLCOLOR_STATIC = 6,
};

// The class library's window procedure (the classes it registers have
// DefWindowProc; every window with an object gets this one in front).
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
// The class library's own class for windows made with no class name.
constexpr const char* afx_window_class = "AfxWnd";

// How many temporary objects FromHandle holds now (until the next idle).
size_t temporary_window_count();
// Frees the temporary objects (the idle turn does it).
void delete_temporary_windows();
// The wrapper class FromHandle makes for windows of a class (by name, without
// regard to case); the controls' wrapper classes register theirs.
void register_temporary_wrapper(const char* window_class, CWnd* (*make)());

// The message crackers of the ON_WM_ entries.
template <UINT M>
struct wm_cracker;

template <UINT M, auto F>
LRESULT call_wm(CCmdTarget* t, const msg_call& c) {
    return wm_cracker<M>::call(static_cast<class_of<F>*>(t), F, c);
}
template <UINT M, auto F>
constexpr AFX_MSGMAP_ENTRY on_wm() {
    return {map_kind::message, M, 0, 0, 0, nullptr, &call_wm<M, F>};
}

inline CPoint point_of(LPARAM l) { return CPoint(win::GET_X_LPARAM(l), win::GET_Y_LPARAM(l)); }
inline CWnd* wnd_of(uintptr_t id) { return CWnd::FromHandle(HWND(static_cast<uint32_t>(id))); }

#define AFX_CRACKER(message, body)                                    \
    template <>                                                       \
    struct wm_cracker<message> {                                      \
        template <class C, class F>                                   \
        static LRESULT call(C* p, F f, const msg_call& c) { body }    \
    };

AFX_CRACKER(win::WM_CREATE, return (p->*f)(reinterpret_cast<win::CREATESTRUCT*>(c.l));)
AFX_CRACKER(win::WM_DESTROY, (p->*f)(); return 0;)
AFX_CRACKER(win::WM_CLOSE, (p->*f)(); return 0;)
AFX_CRACKER(win::WM_PAINT, (p->*f)(); return 0;)
AFX_CRACKER(win::WM_MOUSELEAVE, (p->*f)(); return 0;)
AFX_CRACKER(win::WM_ERASEBKGND, return (p->*f)(win::HDC(static_cast<uint32_t>(c.w)));)
AFX_CRACKER(win::WM_SIZE, (p->*f)(static_cast<UINT>(c.w), win::LOWORD(static_cast<uintptr_t>(c.l)),
                                  win::HIWORD(static_cast<uintptr_t>(c.l)));
            return 0;)
AFX_CRACKER(win::WM_MOVE, (p->*f)(win::GET_X_LPARAM(c.l), win::GET_Y_LPARAM(c.l)); return 0;)
AFX_CRACKER(win::WM_SHOWWINDOW, (p->*f)(static_cast<BOOL>(c.w), static_cast<UINT>(c.l)); return 0;)
AFX_CRACKER(win::WM_TIMER, (p->*f)(static_cast<win::UINT_PTR>(c.w)); return 0;)
#define AFX_MOUSE_CRACKER(message) \
    AFX_CRACKER(message, (p->*f)(static_cast<UINT>(c.w), point_of(c.l)); return 0;)
AFX_MOUSE_CRACKER(win::WM_LBUTTONDOWN)
AFX_MOUSE_CRACKER(win::WM_LBUTTONUP)
AFX_MOUSE_CRACKER(win::WM_LBUTTONDBLCLK)
AFX_MOUSE_CRACKER(win::WM_RBUTTONDOWN)
AFX_MOUSE_CRACKER(win::WM_RBUTTONUP)
AFX_MOUSE_CRACKER(win::WM_RBUTTONDBLCLK)
AFX_MOUSE_CRACKER(win::WM_MBUTTONDOWN)
AFX_MOUSE_CRACKER(win::WM_MBUTTONUP)
AFX_MOUSE_CRACKER(win::WM_MOUSEMOVE)
AFX_CRACKER(win::WM_NCLBUTTONDOWN, (p->*f)(static_cast<UINT>(c.w), point_of(c.l)); return 0;)
AFX_CRACKER(win::WM_MOUSEWHEEL,
            return (p->*f)(win::LOWORD(c.w), static_cast<short>(win::HIWORD(c.w)), point_of(c.l));)
AFX_CRACKER(win::WM_SETCURSOR, return (p->*f)(wnd_of(c.w), win::LOWORD(static_cast<uintptr_t>(c.l)),
                                              win::HIWORD(static_cast<uintptr_t>(c.l)));)
#define AFX_KEY_CRACKER(message)                                                                          \
    AFX_CRACKER(message, (p->*f)(static_cast<UINT>(c.w), win::LOWORD(static_cast<uintptr_t>(c.l)),       \
                                 win::HIWORD(static_cast<uintptr_t>(c.l)));                              \
                return 0;)
AFX_KEY_CRACKER(win::WM_KEYDOWN)
AFX_KEY_CRACKER(win::WM_KEYUP)
AFX_KEY_CRACKER(win::WM_CHAR)
AFX_CRACKER(win::WM_SETFOCUS, (p->*f)(wnd_of(c.w)); return 0;)
AFX_CRACKER(win::WM_KILLFOCUS, (p->*f)(wnd_of(c.w)); return 0;)
AFX_CRACKER(win::WM_ACTIVATE, (p->*f)(win::LOWORD(c.w), wnd_of(static_cast<uintptr_t>(c.l)),
                                      static_cast<BOOL>(win::HIWORD(c.w)));
            return 0;)
AFX_CRACKER(win::WM_HELP, return (p->*f)(reinterpret_cast<win::HELPINFO*>(c.l));)
#define AFX_CTLCOLOR_CRACKER(message)                                                                       \
    AFX_CRACKER(message, return static_cast<LRESULT>((p->*f)(win::HDC(static_cast<uint32_t>(c.w)),          \
                                                            wnd_of(static_cast<uintptr_t>(c.l)),           \
                                                            message - win::WM_CTLCOLORMSGBOX)              \
                                                         .id());)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLORMSGBOX)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLOREDIT)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLORLISTBOX)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLORBTN)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLORDLG)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLORSCROLLBAR)
AFX_CTLCOLOR_CRACKER(win::WM_CTLCOLORSTATIC)
AFX_CRACKER(win::WM_SYSCOMMAND, (p->*f)(static_cast<UINT>(c.w), c.l); return 0;)
AFX_CRACKER(win::WM_WINDOWPOSCHANGING, (p->*f)(reinterpret_cast<win::WINDOWPOS*>(c.l)); return 0;)
AFX_CRACKER(win::WM_WINDOWPOSCHANGED, (p->*f)(reinterpret_cast<win::WINDOWPOS*>(c.l)); return 0;)
AFX_CRACKER(win::WM_CAPTURECHANGED, (p->*f)(wnd_of(static_cast<uintptr_t>(c.l))); return 0;)
AFX_CRACKER(win::WM_ENABLE, (p->*f)(static_cast<BOOL>(c.w)); return 0;)
AFX_CRACKER(win::WM_NCHITTEST, return (p->*f)(point_of(c.l));)
AFX_CRACKER(win::WM_GETDLGCODE, return static_cast<LRESULT>((p->*f)());)

// The help request as message maps name their entry for it (ON_WM_HELPINFO).
inline constexpr port::win::UINT WM_HELPINFO = port::win::WM_HELP;

}  // namespace afx
}  // namespace port

#define AFX_ON_WM(message, handler) port::afx::on_wm<message, &ThisClass::handler>(),
#define ON_WM_CREATE() AFX_ON_WM(port::win::WM_CREATE, OnCreate)
#define ON_WM_DESTROY() AFX_ON_WM(port::win::WM_DESTROY, OnDestroy)
#define ON_WM_CLOSE() AFX_ON_WM(port::win::WM_CLOSE, OnClose)
#define ON_WM_PAINT() AFX_ON_WM(port::win::WM_PAINT, OnPaint)
#define ON_WM_ERASEBKGND() AFX_ON_WM(port::win::WM_ERASEBKGND, OnEraseBkgnd)
#define ON_WM_SIZE() AFX_ON_WM(port::win::WM_SIZE, OnSize)
#define ON_WM_MOVE() AFX_ON_WM(port::win::WM_MOVE, OnMove)
#define ON_WM_SHOWWINDOW() AFX_ON_WM(port::win::WM_SHOWWINDOW, OnShowWindow)
#define ON_WM_TIMER() AFX_ON_WM(port::win::WM_TIMER, OnTimer)
#define ON_WM_LBUTTONDOWN() AFX_ON_WM(port::win::WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_WM(port::win::WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_WM(port::win::WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_WM(port::win::WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_WM(port::win::WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_ON_WM(port::win::WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_ON_WM(port::win::WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_ON_WM(port::win::WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEMOVE() AFX_ON_WM(port::win::WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEWHEEL() AFX_ON_WM(port::win::WM_MOUSEWHEEL, OnMouseWheel)
#define ON_WM_MOUSELEAVE() AFX_ON_WM(port::win::WM_MOUSELEAVE, OnMouseLeave)
#define ON_WM_SETCURSOR() AFX_ON_WM(port::win::WM_SETCURSOR, OnSetCursor)
#define ON_WM_KEYDOWN() AFX_ON_WM(port::win::WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_WM(port::win::WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_ON_WM(port::win::WM_CHAR, OnChar)
#define ON_WM_SETFOCUS() AFX_ON_WM(port::win::WM_SETFOCUS, OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ON_WM(port::win::WM_KILLFOCUS, OnKillFocus)
#define ON_WM_ACTIVATE() AFX_ON_WM(port::win::WM_ACTIVATE, OnActivate)
#define ON_WM_HELPINFO() AFX_ON_WM(port::afx::WM_HELPINFO, OnHelpInfo)
#define ON_WM_CTLCOLOR()                                  \
    AFX_ON_WM(port::win::WM_CTLCOLORMSGBOX, OnCtlColor)    \
    AFX_ON_WM(port::win::WM_CTLCOLOREDIT, OnCtlColor)      \
    AFX_ON_WM(port::win::WM_CTLCOLORLISTBOX, OnCtlColor)   \
    AFX_ON_WM(port::win::WM_CTLCOLORBTN, OnCtlColor)       \
    AFX_ON_WM(port::win::WM_CTLCOLORDLG, OnCtlColor)       \
    AFX_ON_WM(port::win::WM_CTLCOLORSCROLLBAR, OnCtlColor) \
    AFX_ON_WM(port::win::WM_CTLCOLORSTATIC, OnCtlColor)
#define ON_WM_SYSCOMMAND() AFX_ON_WM(port::win::WM_SYSCOMMAND, OnSysCommand)
#define ON_WM_WINDOWPOSCHANGING() AFX_ON_WM(port::win::WM_WINDOWPOSCHANGING, OnWindowPosChanging)
#define ON_WM_WINDOWPOSCHANGED() AFX_ON_WM(port::win::WM_WINDOWPOSCHANGED, OnWindowPosChanged)
#define ON_WM_CAPTURECHANGED() AFX_ON_WM(port::win::WM_CAPTURECHANGED, OnCaptureChanged)
#define ON_WM_ENABLE() AFX_ON_WM(port::win::WM_ENABLE, OnEnable)
#define ON_WM_NCHITTEST() AFX_ON_WM(port::win::WM_NCHITTEST, OnNcHitTest)
#define ON_WM_NCLBUTTONDOWN() AFX_ON_WM(port::win::WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_GETDLGCODE() AFX_ON_WM(port::win::WM_GETDLGCODE, OnGetDlgCode)
