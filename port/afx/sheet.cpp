// CPropertySheet and CPropertyPage on the dialog manager and the tab control.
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

// Dialog units of the sheet's layout.
constexpr int gap_du = 7, button_w_du = 50, button_h_du = 14, button_gap_du = 4;

struct button_spec {
    int id;
    const char* text;
    DWORD style;
};
constexpr button_spec sheet_buttons[] = {
    {IDOK, "OK", BS_DEFPUSHBUTTON},
    {IDCANCEL, "Cancel", BS_PUSHBUTTON},
    {static_cast<int>(ID_APPLY_NOW), "&Apply", BS_PUSHBUTTON},
    {static_cast<int>(IDHELP), "Help", BS_PUSHBUTTON},
};

std::shared_ptr<const res::dialog_form> page_form(const CPropertyPage* page) {
    return res::dialog_template(AfxGetResourceHandle(), page->m_nIDTemplate);
}

RECT pixels(HWND dlg, int x, int y, int w, int h) {
    RECT r{x, y, x + w, y + h};
    win::MapDialogRect(dlg, &r);
    return r;
}

}  // namespace

// ---- the page ----

CPropertyPage::CPropertyPage(UINT template_id, UINT caption_id) : CDialog(template_id) {
    m_psp.pszTemplate = template_id;
    if (caption_id) {
        char text[256] = "";
        if (win::LoadString(AfxGetResourceHandle(), caption_id, text, sizeof text) > 0) {
            caption_ = text;
            m_psp.dwFlags |= PSP_USETITLE;
        }
    }
}

std::string CPropertyPage::tab_text(const std::string& template_caption) const {
    if (!(m_psp.dwFlags & PSP_USETITLE)) return template_caption;
    return m_psp.pszTitle ? std::string(m_psp.pszTitle) : caption_;
}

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
    if (sheet_) sheet_->update_buttons();
}

// ---- the sheet ----

CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT select_page)
    : caption_(caption ? caption : ""), parent_(parent), start_(static_cast<int>(select_page)) {}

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
    pages_.push_back(page);
    page->sheet_ = this;
    if (m_hWnd && tab_.m_hWnd) {
        auto form = page_form(page);
        tab_.InsertItem(GetPageCount() - 1, page->tab_text(form ? form->caption : std::string()).c_str());
    }
}

bool CPropertySheet::build(CWnd* parent, DWORD style, DWORD ex_style, bool modal) {
    static const char name[] = "CPropertySheet::build";
    if (m_hWnd) {
        log_line(log_level::error, name, "the sheet already has window %#x", m_hWnd.id());
        return false;
    }
    if (pages_.empty()) {
        log_line(log_level::error, name, "the sheet has no pages");
        return false;
    }
    for (const CPropertyPage* p : pages_) {
        if (!page_form(p)) {
            log_line(log_level::error, name, "page template %u is missing", p->m_nIDTemplate);
            win::SetLastError(1814);
            return false;
        }
    }
    res::dialog_form f;
    f.id = AFX_IDD_PROPSHEET;
    f.style = style | DS_SETFONT;
    f.exstyle = ex_style | ((style & WS_CHILD) ? WS_EX_CONTROLPARENT : 0);
    if (style & WS_CHILD) f.style |= DS_CONTROL;
    f.font_face = "MS Sans Serif";
    f.font_size = 8;
    f.caption = caption_;
    // The layout sizes it once the font's units are known.
    f.w = 100;
    f.h = 50;
    res::dialog_control tab;
    tab.id = AFX_IDC_TAB_CONTROL;
    tab.class_name = WC_TABCONTROL;
    tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TCS_MULTILINE;
    f.controls.push_back(tab);
    any_help_ = std::any_of(pages_.begin(), pages_.end(),
                            [](const CPropertyPage* p) { return (p->m_psp.dwFlags & PSP_HASHELP) != 0; });
    buttons_ = modal;
    if (buttons_) {
        for (const button_spec& b : sheet_buttons) {
            if (b.id == IDHELP && !any_help_) continue;
            res::dialog_control c;
            c.id = b.id;
            c.class_name = "button";
            c.text = b.text;
            c.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style;
            c.w = button_w_du;
            c.h = button_h_du;
            f.controls.push_back(c);
        }
    }
    active_ = -1;
    HWND owner = parent && parent->m_hWnd ? parent->m_hWnd : HWND();
    if (modal) {
        if (!owner) owner = win::GetActiveWindow();
        hook_next_window(this);
        INT_PTR r = win::DialogBoxIndirectParam(AfxGetResourceHandle(), f, owner, object_dialog_proc, 0);
        unhook_next_window(this);
        modal_result_ = r;
        return r != -1;
    }
    hook_next_window(this);
    HWND h = win::CreateDialogIndirectParam(AfxGetResourceHandle(), f, owner, object_dialog_proc, 0);
    unhook_next_window(this);
    return h != HWND();
}

INT_PTR CPropertySheet::DoModal() {
    modal_result_ = -1;
    if (!build(parent_, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP,
               true))
        return -1;
    return modal_result_;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD ex_style) {
    if (style == static_cast<DWORD>(-1)) style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    if (parent) parent_ = parent;
    return build(parent_, style, ex_style, false) ? TRUE : FALSE;
}

bool CPropertySheet::lay_out() {
    HWND tab_window = win::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL);
    if (!tab_window || !tab_.SubclassWindow(tab_window)) return false;
    // The largest page, in the sheet's units.
    int page_du_w = 0, page_du_h = 0;
    for (const CPropertyPage* p : pages_) {
        auto form = page_form(p);
        if (!form) return false;
        page_du_w = std::max(page_du_w, form->w);
        page_du_h = std::max(page_du_h, form->h);
        tab_.InsertItem(tab_.GetItemCount(), p->tab_text(form->caption).c_str());
    }
    const bool child = (GetStyle() & WS_CHILD) != 0;
    const int gap = child ? 0 : gap_du;
    const RECT page = pixels(m_hWnd, 0, 0, page_du_w, page_du_h);
    const RECT origin = pixels(m_hWnd, gap, gap, 0, 0);
    // The tab control's width first: its rows follow from it. It is as
    // wide as the buttons' row when that is wider than the largest page.
    RECT outer{0, 0, page.right, page.bottom};
    tab_.AdjustRect(TRUE, &outer);
    int tab_w = static_cast<int>(outer.right - outer.left);
    if (buttons_) {
        int shown = 0;
        for (const button_spec& b : sheet_buttons) shown += win::GetDlgItem(m_hWnd, b.id) ? 1 : 0;
        const RECT row = pixels(m_hWnd, 0, 0, shown * button_w_du + (shown - 1) * button_gap_du, 0);
        tab_w = std::max(tab_w, static_cast<int>(row.right));
    }
    const int page_w = tab_w - static_cast<int>(outer.right - outer.left) + static_cast<int>(page.right);
    win::SetWindowPos(tab_.m_hWnd, HWND(), origin.left, origin.top, tab_w, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    outer = RECT{0, 0, page_w, page.bottom};
    tab_.AdjustRect(TRUE, &outer);
    const int tab_h = static_cast<int>(outer.bottom - outer.top);
    win::SetWindowPos(tab_.m_hWnd, HWND(), origin.left, origin.top, tab_w, tab_h, SWP_NOZORDER | SWP_NOACTIVATE);
    int client_w = tab_w + 2 * static_cast<int>(origin.left);
    int client_h = tab_h + 2 * static_cast<int>(origin.top);
    if (buttons_) {
        const RECT b = pixels(m_hWnd, 0, 0, button_w_du, button_h_du);
        const RECT spacing = pixels(m_hWnd, button_gap_du, 0, 0, 0);
        const int y = static_cast<int>(origin.top) + tab_h + static_cast<int>(origin.top);
        int x = client_w - static_cast<int>(origin.left);
        for (auto it = std::rbegin(sheet_buttons); it != std::rend(sheet_buttons); ++it) {
            HWND button = win::GetDlgItem(m_hWnd, it->id);
            if (!button) continue;
            x -= static_cast<int>(b.right);
            win::SetWindowPos(button, HWND(), x, y, static_cast<int>(b.right), static_cast<int>(b.bottom),
                              SWP_NOZORDER | SWP_NOACTIVATE);
            x -= static_cast<int>(spacing.left);
        }
        client_h = y + static_cast<int>(b.bottom) + static_cast<int>(origin.top);
    }
    // The frame keeps its widths; a top-level sheet keeps its centre.
    RECT window, client;
    win::GetWindowRect(m_hWnd, &window);
    win::GetClientRect(m_hWnd, &client);
    const int frame_w = static_cast<int>((window.right - window.left) - client.right);
    const int frame_h = static_cast<int>((window.bottom - window.top) - client.bottom);
    const int w = client_w + frame_w, h = client_h + frame_h;
    if (child) {
        win::SetWindowPos(m_hWnd, HWND(), 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    } else {
        const int cx = static_cast<int>((window.left + window.right) / 2);
        const int cy = static_cast<int>((window.top + window.bottom) / 2);
        win::SetWindowPos(m_hWnd, HWND(), cx - w / 2, cy - h / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM) {
    static const char name[] = "CPropertySheet::OnInitDialog";
    if (!lay_out()) {
        log_line(log_level::error, name, "the sheet could not be laid out");
        EndDialog(-1);
        return FALSE;
    }
    const int first = start_ >= 0 && start_ < GetPageCount() ? start_ : 0;
    tab_.SetCurSel(first);
    if (!show_page(first)) log_line(log_level::error, name, "page %d could not be shown", first);
    update_buttons();
    OnInitDialog();
    // The active page's first control has the focus, not the tab control.
    if (CPropertyPage* p = GetActivePage()) {
        HWND focus = win::GetNextDlgTabItem(p->m_hWnd, HWND(), FALSE);
        if (focus) win::SetFocus(focus);
    }
    return FALSE;
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

bool CPropertySheet::show_page(int index) {
    static const char name[] = "CPropertySheet::show_page";
    if (index < 0 || index >= GetPageCount() || !m_hWnd) return false;
    CPropertyPage* page = pages_[static_cast<size_t>(index)];
    if (!page->m_hWnd) {
        auto form = page_form(page);
        if (!form) {
            log_line(log_level::error, name, "page template %u is missing", page->m_nIDTemplate);
            return false;
        }
        // The template as a control of the sheet, whatever frame it names.
        res::dialog_form f = *form;
        f.style = (f.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_BORDER | DS_MODALFRAME |
                               WS_VISIBLE | WS_DISABLED)) |
                  WS_CHILD | DS_CONTROL;
        f.exstyle = (f.exstyle & ~(WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP)) | WS_EX_CONTROLPARENT;
        page->m_pParentWnd = this;
        page->first_active_ = true;
        page->modified_ = false;
        hook_next_window(page);
        HWND h = win::CreateDialogIndirectParam(AfxGetResourceHandle(), f, m_hWnd, object_dialog_proc, 0);
        unhook_next_window(page);
        if (!h) {
            log_line(log_level::error, name, "page template %u could not be made", page->m_nIDTemplate);
            return false;
        }
    }
    // Inside the tab control's display area, just above it: siblings clip
    // each other, so a page under the tab control would never show.
    RECT area;
    win::GetWindowRect(tab_.m_hWnd, &area);
    win::MapWindowPoints(HWND(), m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    tab_.AdjustRect(FALSE, &area);
    HWND above = win::GetWindow(tab_.m_hWnd, GW_HWNDPREV);
    if (above == page->m_hWnd) above = win::GetWindow(page->m_hWnd, GW_HWNDPREV);
    win::SetWindowPos(page->m_hWnd, above ? above : HWND_TOP, area.left, area.top, static_cast<int>(area.right - area.left),
                      static_cast<int>(area.bottom - area.top), SWP_NOACTIVATE);
    const int before = active_;
    active_ = index;
    if (!page->OnSetActive()) {
        // A page that will not show gives the place back.
        active_ = before;
        if (before >= 0) tab_.SetCurSel(before);
        return false;
    }
    if (before >= 0 && before != index) {
        CPropertyPage* old = pages_[static_cast<size_t>(before)];
        if (old->m_hWnd) win::ShowWindow(old->m_hWnd, SW_HIDE);
    }
    win::ShowWindow(page->m_hWnd, SW_SHOW);
    tab_.SetCurSel(index);
    update_buttons();
    return true;
}

bool CPropertySheet::leave_active() {
    CPropertyPage* p = GetActivePage();
    return !p || !p->m_hWnd || p->OnKillActive();
}

bool CPropertySheet::apply_all() {
    if (!leave_active()) return false;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* p = pages_[static_cast<size_t>(i)];
        if (!p->m_hWnd) continue;
        if (!p->OnApply()) {
            if (i != active_) show_page(i);
            return false;
        }
    }
    for (CPropertyPage* p : pages_) p->modified_ = false;
    update_buttons();
    return true;
}

void CPropertySheet::update_buttons() {
    if (!m_hWnd) return;
    HWND apply = win::GetDlgItem(m_hWnd, static_cast<int>(ID_APPLY_NOW));
    if (apply) {
        const bool changed = std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPage* p) {
            return p->m_hWnd && p->modified_;
        });
        win::EnableWindow(apply, changed);
    }
    HWND help = win::GetDlgItem(m_hWnd, static_cast<int>(IDHELP));
    if (help) {
        const CPropertyPage* p = GetActivePage();
        win::EnableWindow(help, p && (p->m_psp.dwFlags & PSP_HASHELP));
    }
}

BOOL CPropertySheet::OnCommand(WPARAM w, LPARAM l) {
    const UINT id = LOWORD(w);
    const UINT code = HIWORD(w);
    if (code == BN_CLICKED || l == 0) {
        switch (id) {
        case IDOK:
            if (buttons_ && apply_all()) {
                for (CPropertyPage* p : pages_)
                    if (p->m_hWnd) p->OnOK();
                EndDialog(IDOK);
            }
            return TRUE;
        case IDCANCEL:
            if (!buttons_) return TRUE;
            if (CPropertyPage* p = GetActivePage(); p && p->m_hWnd && !p->OnQueryCancel()) return TRUE;
            for (CPropertyPage* p : pages_)
                if (p->m_hWnd) p->OnReset();
            EndDialog(IDCANCEL);
            return TRUE;
        case ID_APPLY_NOW:
            apply_all();
            return TRUE;
        case IDHELP:
            if (CPropertyPage* p = GetActivePage(); p && p->m_hWnd && (p->m_psp.dwFlags & PSP_HASHELP)) {
                HELPINFO info{};
                info.cbSize = sizeof info;
                info.iContextType = HELPINFO_WINDOW;
                info.iCtrlId = win::GetDlgCtrlID(p->m_hWnd);
                info.hItemHandle = p->m_hWnd;
                win::GetCursorPos(&info.MousePos);
                win::SendMessage(p->m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            }
            return TRUE;
        default:
            break;
        }
    }
    return CWnd::OnCommand(w, l);
}

BOOL CPropertySheet::OnNotify(WPARAM w, LPARAM l, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(l);
    if (nm && nm->hwndFrom == tab_.m_hWnd && tab_.m_hWnd) {
        if (nm->code == TCN_SELCHANGING) {
            *result = leave_active() ? FALSE : TRUE;
            return TRUE;
        }
        if (nm->code == TCN_SELCHANGE) {
            const int before = active_;
            if (!show_page(tab_.GetCurSel()) && before >= 0) tab_.SetCurSel(before);
            *result = 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(w, l, result);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    if (!msg || !m_hWnd) return FALSE;
    if (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_TAB) &&
        (win::GetKeyState(VK_CONTROL) & 0x8000) && (msg->hwnd == m_hWnd || win::IsChild(m_hWnd, msg->hwnd))) {
        // Through the tab control, so the pages are asked as for a click.
        if (tab_.m_hWnd) win::SendMessage(tab_.m_hWnd, WM_KEYDOWN, VK_TAB, 0);
        return TRUE;
    }
    if (msg->message < WM_KEYDOWN || msg->message > WM_SYSCHAR) return FALSE;
    // A modeless top-level sheet runs its own keyboard; a child one is a
    // control of its dialog, and a modal one's loop does it.
    if (port::dialog_of(msg->hwnd) != m_hWnd || (GetStyle() & WS_CHILD)) return FALSE;
    return win::IsDialogMessage(m_hWnd, msg);
}

CTabCtrl* CPropertySheet::GetTabControl() { return tab_.m_hWnd ? &tab_ : nullptr; }

BOOL CPropertySheet::SetActivePage(int index) {
    static const char name[] = "CPropertySheet::SetActivePage";
    if (index < 0 || index >= GetPageCount()) {
        log_line(log_level::error, name, "no page %d of %d", index, GetPageCount());
        return FALSE;
    }
    if (!m_hWnd) {
        start_ = index;
        return TRUE;
    }
    if (index == active_) return TRUE;
    if (!leave_active()) return FALSE;
    return show_page(index) ? TRUE : FALSE;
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
    if (m_hWnd) return active_ >= 0 ? pages_[static_cast<size_t>(active_)] : nullptr;
    return GetPage(start_);
}
int CPropertySheet::GetActiveIndex() const { return m_hWnd ? active_ : start_; }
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
    if (m_hWnd) win::SetWindowText(m_hWnd, caption_.c_str());
}

void CPropertySheet::EndDialog(int result) { win::EndDialog(m_hWnd, result); }

}  // namespace afx
}  // namespace port
