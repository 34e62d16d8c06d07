// The application object, the wait cursor and the framework's message box.
#pragma once
#include "port/afx/wnd.h"

namespace port {
namespace afx {

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // One application object per process; AfxGetApp() answers it while it lives.
    explicit CWinApp(LPCTSTR app_name = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: messages through the PreTranslateMessage chain, and
    // OnIdle(0, 1, ...) while the queue is empty and it answers TRUE. Ends
    // with WM_QUIT and answers ExitInstance().
    virtual int Run();
    // Frees the temporary objects and brings the visible control bars up to
    // date; TRUE asks for another idle turn.
    virtual BOOL OnIdle(LONG count);

    CWnd* m_pMainWnd = nullptr;
    // The caption of AfxMessageBox: the name given, else the program's file name.
    CString m_pszAppName;
    win::HINSTANCE m_hInstance;
};

// InitInstance, then Run when it succeeded, else ExitInstance.
int AfxWinMain();
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
win::HINSTANCE AfxGetInstanceHandle();
// The module dialogs, strings and CDialog templates come from: the program
// unless set.
win::HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(win::HINSTANCE module);
// The application's name, else the program's file name.
const char* afx_app_name();

// Owned by the active window, else the main window; captioned with the
// application's name. A box without an icon gets the exclamation mark (OK,
// OK-Cancel) or the question mark (Yes-No).
int AfxMessageBox(LPCTSTR text, UINT type = win::MB_OK, UINT help_id = 0);
// The text is the resource module's string id.
int AfxMessageBox(UINT id, UINT type = win::MB_OK, UINT help_id = static_cast<UINT>(-1));

// Shows the wait cursor while it lives (windows with objects keep it on
// WM_SETCURSOR).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};

}  // namespace afx
}  // namespace port
