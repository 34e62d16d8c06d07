// CPropertySheet and CPropertyPage over the property sheet of port/controls.
#include "port/afx/sheet.h"

#include <algorithm>

#include "port/afx/afx_internal.h"
#include "port/afx/app.h"
#include "port/controls/controls.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/res/res.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CPropertySheet::HandleInitDialog)
END_MESSAGE_MAP()

namespace {

// Everything goes through the objects' maps first, so nothing is left here.
INT_PTR object_dialog_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The sheet being made on this thread: its template's callback has no word of its own.
thread_local CPropertySheet* t_building = nullptr;

}  // namespace

// ---- the page ----

CPropertyPage::CPropertyPage(UINT template_id, UINT caption_id) : CDialog(template_id) {
    m_psp.pszTemplate = template_id;
    if (caption_id) {
        // The string is only kept here; pszTitle stays unset, and sheet_page points it at caption_
        // when the sheet is built. If the string does not load, the flag is not added.
        char text[256] = "";
        if (win::LoadString(AfxGetResourceHandle(), caption_id, text, sizeof text) > 0) {
            caption_ = text;
            m_psp.dwFlags |= PSP_USETITLE;
        }
    }
}

// Works on a copy of m_psp, so flags and a title the caller set there survive, while the instance,
// template, procedure, callback and lParam are overwritten. lParam carries the object, which is
// how page_callback finds it again.
PROPSHEETPAGE CPropertyPage::sheet_page() const {
    PROPSHEETPAGE p = m_psp;
    p.hInstance = AfxGetResourceHandle();
    p.pszTemplate = m_nIDTemplate;
    if ((p.dwFlags & PSP_USETITLE) && !p.pszTitle) p.pszTitle = caption_.c_str();
    p.pfnDlgProc = &object_dialog_proc;
    p.dwFlags |= win::PSP_USECALLBACK;
    p.pfnCallback = &CPropertyPage::page_callback;
    p.lParam = reinterpret_cast<LPARAM>(this);
    return p;
}

// Runs around the making of the page's window: PSPCB_CREATE hooks the next window made to the page
// object, PSPCB_CREATED takes the hook off. Answering 0 to PSPCB_CREATE refuses the page, so 0 is
// kept for a page without its object.
UINT CPropertyPage::page_callback(HWND, UINT message, PROPSHEETPAGE* psp) {
    auto* page = psp ? reinterpret_cast<CPropertyPage*>(psp->lParam) : nullptr;
    if (!page) return 0;
    if (message == win::PSPCB_CREATE) {
        page->m_pParentWnd = page->sheet_;
        // A page object can get a window more than once, as when DoModal runs again, so both flags
        // start afresh with each window.
        page->first_active_ = true;
        page->modified_ = false;
        hook_next_window(page);
    } else if (message == win::PSPCB_CREATED) {
        unhook_next_window(page);
    }
    return 1;
}

// Takes only what the sheet itself sends: idFrom 0, with the page's parent as sender. Anything
// else goes to CDialog. The returned TRUE says the message was handled; the answer the sheet reads
// is in *result.
BOOL CPropertyPage::OnNotify(WPARAM w, LPARAM l, LRESULT* result) {
    auto* nm = reinterpret_cast<const NMHDR*>(l);
    if (!nm || nm->idFrom != 0 || !m_hWnd || nm->hwndFrom != win::GetParent(m_hWnd)) return CDialog::OnNotify(w, l, result);
    switch (nm->code) {
    case PSN_SETACTIVE:
        *result = OnSetActive() ? 0 : -1;
        return TRUE;
    // The sense flips here: TRUE in *result holds the page, so OnKillActive's TRUE (may go)
    // becomes FALSE. PSN_QUERYCANCEL is turned round the same way.
    case PSN_KILLACTIVE:
        *result = OnKillActive() ? FALSE : TRUE;
        return TRUE;
    case PSN_APPLY:
        if (OnApply()) {
            modified_ = false;
            *result = PSNRET_NOERROR;
        } else {
            *result = PSNRET_INVALID;
        }
        return TRUE;
    case PSN_LASTCHANCEAPPLY:
        OnOK();
        *result = 0;
        return TRUE;
    case PSN_QUERYCANCEL:
        *result = OnQueryCancel() ? FALSE : TRUE;
        return TRUE;
    case PSN_RESET:
        OnReset();
        *result = 0;
        return TRUE;
    default:
        return CDialog::OnNotify(w, l, result);
    }
}

// A page coming back is refilled from its members, so values changed elsewhere meanwhile show in
// its controls.
BOOL CPropertyPage::OnSetActive() {
    // The first time, OnInitDialog has just filled the controls.
    if (!first_active_) UpdateData(FALSE);
    first_active_ = false;
    return TRUE;
}
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
BOOL CPropertyPage::OnApply() { return TRUE; }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

void CPropertyPage::SetModified(BOOL changed) {
    modified_ = changed != FALSE;
    // Without a window there is nothing to tell; only the flag changes, and page_callback clears
    // it when the window is made.
    if (m_hWnd && sheet_ && sheet_->m_hWnd)
        win::SendMessage(sheet_->m_hWnd, modified_ ? PSM_CHANGED : PSM_UNCHANGED, static_cast<WPARAM>(m_hWnd.id()), 0);
}

// ---- the sheet ----

CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT select_page)
    : caption_(caption ? caption : ""), parent_(parent), start_(static_cast<int>(select_page)) {}

// The pages belong to the caller. Clearing their back pointers lets a page join another sheet and
// keeps SetModified from reaching this one.
CPropertySheet::~CPropertySheet() {
    for (CPropertyPage* p : pages_) p->sheet_ = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    static const char name[] = "CPropertySheet::AddPage";
    if (!page) {
        log_line(log_level::error, name, "no page");
        return;
    }
    if (std::find(pages_.begin(), pages_.end(), page) != pages_.end() || page->sheet_) {
        log_line(log_level::error, name, "the page of template %u is already in a sheet", page->m_nIDTemplate);
        return;
    }
    // When the sheet has a window, that must take the page first; if it refuses, pages_ stays as
    // it was and its indexes still match the tabs.
    if (m_hWnd) {
        const PROPSHEETPAGE psp = page->sheet_page();
        if (!win::SendMessage(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(&psp))) return;
    }
    pages_.push_back(page);
    page->sheet_ = this;
}

// Static, so it reaches the sheet through t_building. A zero style_ (DoModal's) leaves the
// template untouched; Create's styles replace the template's before the window exists, with
// DS_SETFONT put back because the assignment drops the old bits.
int CPropertySheet::sheet_callback(HWND, UINT message, LPARAM l) {
    CPropertySheet* s = t_building;
    if (message != win::PSCB_PRECREATE || !s || !l || !s->style_) return 0;
    auto* form = reinterpret_cast<res::dialog_form*>(l);
    form->style = s->style_ | DS_SETFONT;
    form->exstyle = s->ex_style_;
    return 0;
}

// Shared by DoModal and Create. The failure value follows the caller's convention: -1 for modal, 0
// for modeless, which Create turns into FALSE.
INT_PTR CPropertySheet::build(CWnd* parent, DWORD style, DWORD ex_style, bool modal) {
    static const char name[] = "CPropertySheet::build";
    if (m_hWnd) {
        log_line(log_level::error, name, "the sheet already has window %#x", m_hWnd.id());
        return modal ? -1 : 0;
    }
    std::vector<PROPSHEETPAGE> pages;
    pages.reserve(pages_.size());
    for (const CPropertyPage* p : pages_) pages.push_back(p->sheet_page());
    win::PROPSHEETHEADER h;
    h.dwFlags = win::PSH_USECALLBACK | (modal ? win::DWORD(0) : win::DWORD(win::PSH_MODELESS));
    h.hwndParent = parent && parent->m_hWnd ? parent->m_hWnd : HWND();
    h.hInstance = AfxGetResourceHandle();
    h.pszCaption = caption_.c_str();
    h.nPages = static_cast<UINT>(pages.size());
    // A start out of range falls back to the first page: with 3 pages, a start_ of 5 becomes 0,
    // and so does a negative one.
    h.nStartPage = start_ >= 0 && start_ < GetPageCount() ? static_cast<UINT>(start_) : 0;
    h.ppsp = pages.data();
    h.pfnCallback = &CPropertySheet::sheet_callback;
    style_ = style;
    ex_style_ = ex_style;
    // A handler of a running modal sheet may build another sheet, so the outer one is put back
    // afterwards rather than null.
    CPropertySheet* outer = t_building;
    t_building = this;
    // Must be set before PropertySheet makes the window that is to become this object's; the
    // unhook after it also covers a call that made no window.
    hook_next_window(this);
    const INT_PTR r = win::PropertySheet(&h);
    unhook_next_window(this);
    t_building = outer;
    return r;
}

INT_PTR CPropertySheet::DoModal() { return build(parent_, 0, 0, true); }

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD ex_style) {
    if (style == static_cast<DWORD>(-1)) style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    if (parent) parent_ = parent;
    return build(parent_, style, ex_style, false) ? TRUE : FALSE;
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM) {
    // The sheet lays itself out and shows its first page first.
    const LRESULT r = Default();
    // Subclassing lets GetTabControl return a live CTabCtrl. It comes before OnInitDialog so that
    // a derived sheet can use the tabs there; without a tab control OnInitDialog is not called.
    HWND tab(static_cast<uint32_t>(win::SendMessage(m_hWnd, PSM_GETTABCONTROL, 0, 0)));
    if (!tab || !tab_.SubclassWindow(tab)) {
        log_line(log_level::error, "CPropertySheet::OnInitDialog", "the sheet has no tab control");
        return r;
    }
    OnInitDialog();
    return r;
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    if (!msg || !m_hWnd) return FALSE;
    if (msg->message < WM_KEYDOWN || msg->message > WM_SYSCHAR) return FALSE;
    // A child sheet is a control of its dialog, whose keyboard serves it.
    if ((GetStyle() & WS_CHILD) || (msg->hwnd != m_hWnd && !win::IsChild(m_hWnd, msg->hwnd))) return FALSE;
    return win::SendMessage(m_hWnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

CTabCtrl* CPropertySheet::GetTabControl() { return tab_.m_hWnd ? &tab_ : nullptr; }

BOOL CPropertySheet::SetActivePage(int index) {
    static const char name[] = "CPropertySheet::SetActivePage";
    if (index < 0 || index >= GetPageCount()) {
        log_line(log_level::error, name, "no page %d of %d", index, GetPageCount());
        return FALSE;
    }
    // No window yet: the index is kept for build, which opens the sheet on it.
    if (!m_hWnd) {
        start_ = index;
        return TRUE;
    }
    return win::SendMessage(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0) ? TRUE : FALSE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
    const int index = GetPageIndex(page);
    if (index < 0) {
        log_line(log_level::error, "CPropertySheet::SetActivePage", "the page is not in this sheet");
        return FALSE;
    }
    return SetActivePage(index);
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    const int index = GetActiveIndex();
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}
int CPropertySheet::GetActiveIndex() const {
    if (!m_hWnd) return start_;
    // The sheet gives the current page's window, not its number, so a second message turns one
    // into the other.
    const LRESULT page = win::SendMessage(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0);
    return static_cast<int>(win::SendMessage(m_hWnd, PSM_HWNDTOINDEX, static_cast<WPARAM>(page), 0));
}
int CPropertySheet::GetPageCount() const { return static_cast<int>(pages_.size()); }
CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) {
        log_line(log_level::error, "CPropertySheet::GetPage", "no page %d of %d", index, GetPageCount());
        return nullptr;
    }
    return pages_[static_cast<size_t>(index)];
}
int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void CPropertySheet::SetTitle(LPCTSTR caption) {
    caption_ = caption ? caption : "";
    if (m_hWnd) win::SendMessage(m_hWnd, PSM_SETTITLE, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
}

void CPropertySheet::EndDialog(int result) { win::EndDialog(m_hWnd, result); }

}  // namespace afx
}  // namespace port
