/*
 * Holds the process's one application object and drives its life: AfxWinMain asks InitInstance,
 * Run pumps messages until WM_QUIT, and ExitInstance gives the exit code. The constructor sets
 * g_app and the destructor clears it; the free functions answer from it, with a fallback while it
 * is null. The resource module is kept apart from the object, so it can be set before one exists.
 */
#include "port/afx/app.h"

#include <cstring>
#include <string>

#include "port/afx/afx_internal.h"
#include "port/core/port_log.h"
#include "port/res/res.h"
#include "port/sys/modules.h"
#include "port/ui/cursor.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {

CWinApp* g_app = nullptr;
HINSTANCE g_resources;
bool g_resources_set = false;

// The program's file name without its folder and extension.
std::string program_name() {
    char path[4096];
    DWORD n = GetModuleFileName(HMODULE(), path, sizeof path);
    std::string p(path, n);
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) p.erase(0, slash + 1);
    size_t dot = p.rfind('.');
    // Only the last extension goes, so a.b.c gives a.b; a dot in first place stays, so .tool keeps
    // its whole name.
    if (dot != std::string::npos && dot > 0) p.erase(dot);
    return p;
}

}  // namespace

CWinApp::CWinApp(LPCTSTR app_name) : m_pszAppName(app_name ? app_name : program_name().c_str()) {
    static const char name[] = "CWinApp::CWinApp";
    if (g_app) log_line(log_level::error, name, "a second application object; the first stays the one");
    if (!g_app) g_app = this;
}

CWinApp::~CWinApp() {
    // A second object was never registered, so its end leaves the first one in place.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

BOOL CWinApp::OnIdle(LONG count) {
    // Only turn 0 does the work; the FALSE below then sends Run into the blocking GetMessage.
    if (count <= 0) {
        delete_temporary_windows();
        update_bars_at_idle();
    }
    return FALSE;
}

int CWinApp::Run() {
    for (;;) {
        MSG m;
        LONG idle = 0;
        // PM_NOREMOVE leaves the message for GetMessage below. idle starts at 0 again for each
        // message, so the idle work is repeated once the queue has emptied.
        while (!PeekMessage(&m, HWND(), 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
        }
        BOOL got = GetMessage(&m, HWND(), 0, 0);
        // An error (-1) ends the loop just as WM_QUIT does.
        if (got == FALSE || got == -1) break;
        if (port::filter_message(&m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return ExitInstance();
}

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : HINSTANCE(); }

HINSTANCE AfxGetResourceHandle() { return g_resources_set ? g_resources : AfxGetInstanceHandle(); }

void AfxSetResourceHandle(HINSTANCE module) {
    g_resources = module;
    g_resources_set = true;
}

const char* afx_app_name() {
    static std::string fallback = program_name();
    return g_app ? g_app->m_pszAppName.GetString() : fallback.c_str();
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    if (!(type & MB_ICONMASK)) {
        UINT kind = type & MB_TYPEMASK;
        if (kind == MB_OK || kind == MB_OKCANCEL) type |= MB_ICONEXCLAMATION;
        if (kind == MB_YESNO || kind == MB_YESNOCANCEL) type |= MB_ICONQUESTION;
    }
    HWND owner = GetActiveWindow();
    if (!owner)
        if (CWnd* main = AfxGetMainWnd()) owner = main->m_hWnd;
    return win::MessageBox(owner, text, afx_app_name(), type);
}

int AfxMessageBox(UINT id, UINT type, UINT help_id) {
    static const char name[] = "AfxMessageBox";
    CString text;
    // The box is shown even when its string is missing.
    if (!text.LoadString(id)) log_line(log_level::error, name, "no string %u for the message box", id);
    return AfxMessageBox(text.GetString(), type, help_id);
}

CWaitCursor::CWaitCursor() { begin_wait_cursor(); }

CWaitCursor::~CWaitCursor() { end_wait_cursor(); }

void CWaitCursor::Restore() { SetCursor(LoadCursor(HMODULE(), IDC_WAIT)); }

}  // namespace afx
}  // namespace port
