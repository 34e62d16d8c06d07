// CPropertySheet and CPropertyPage: pages of controls behind the tabs of a
// tab control, with OK, Cancel, Apply and Help buttons.
//
// The sheet is a dialog window made in code (font "MS Sans Serif" 8): the
// tab control (AFX_IDC_TAB_CONTROL) with a tab per page in the order they
// were added, sized to hold the largest page, and below it, right-aligned,
// "OK" (IDOK, the default), "Cancel" (IDCANCEL), "&Apply" (ID_APPLY_NOW,
// enabled while some page is modified) and "Help" (IDHELP, made only when
// some page has PSP_HASHELP, enabled while the active one has). A sheet
// made by Create has no buttons. A page's window is made at its first
// activation from its template as a child (DS_CONTROL) inside the tab
// control's display area; its tab text is the template's caption.
//
// The rules: a tab switch asks the old page's OnKillActive (FALSE keeps the
// page and its tab), then calls the new page's OnSetActive. Apply asks the
// active page's OnKillActive, then calls OnApply on every page that has a
// window; the first FALSE makes that page active and stops. OK does the
// same, then calls OnOK on those pages and ends the sheet with IDOK.
// Cancel asks the active page's OnQueryCancel, then calls OnReset on those
// pages (its default calls OnCancel) and ends with IDCANCEL. Enter is OK,
// Esc is Cancel, Ctrl+Tab and Ctrl+Shift+Tab go to the next and the
// previous tab. Help sends the active page WM_HELP, which climbs to the
// sheet as a control's does.
//
// Bad calls (a page added twice or null, an index out of range, a page's
// missing template) log a line and change nothing.
#pragma once
#include <vector>

#include "port/afx/dialog.h"
#include "port/afx/tab_ctrl.h"

namespace port {
namespace afx {

// The class library's ids of the sheet's own controls.
enum : UINT { IDHELP = 9, AFX_IDC_TAB_CONTROL = 0x3020, ID_APPLY_NOW = 0x3021 };
// The template number the sheet's own window reports (the test kit's responders find it by it).
constexpr int AFX_IDD_PROPSHEET = 0x7002;
enum : DWORD { PSP_DEFAULT = 0x0000, PSP_USETITLE = 0x0008, PSP_HASHELP = 0x0020 };

struct PROPSHEETPAGE {
    DWORD dwSize = sizeof(PROPSHEETPAGE);
    DWORD dwFlags = PSP_DEFAULT;
    UINT pszTemplate = 0;
    // With PSP_USETITLE: the tab's text in place of the template's caption
    // (else the string the page's constructor named).
    const char* pszTitle = nullptr;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    explicit CPropertyPage(UINT template_id, UINT caption_id = 0);

    // TRUE lets the page be shown.
    virtual BOOL OnSetActive();
    // FALSE keeps the page active; the default reads the controls (UpdateData(TRUE)).
    virtual BOOL OnKillActive();
    // FALSE keeps the sheet open on this page; the default answers TRUE.
    virtual BOOL OnApply();
    // What OK and Cancel do to the page; nothing by default.
    void OnOK() override;
    void OnCancel() override;
    // Cancel's call to each page; the default calls OnCancel.
    virtual void OnReset();
    // FALSE keeps the sheet open.
    virtual BOOL OnQueryCancel();
    // Marks the page changed (or not); Apply is enabled while some page is.
    void SetModified(BOOL changed = win::TRUE);
    BOOL IsModified() const { return modified_; }

    PROPSHEETPAGE m_psp;

private:
    friend class CPropertySheet;
    std::string tab_text(const std::string& template_caption) const;
    CPropertySheet* sheet_ = nullptr;
    bool modified_ = false;
    bool first_active_ = true;
    std::string caption_;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    using CWnd::Create;
    explicit CPropertySheet(LPCTSTR caption = "", CWnd* parent = nullptr, UINT select_page = 0);
    ~CPropertySheet() override;

    // The pages stay the caller's; added in tab order.
    void AddPage(CPropertyPage* page);
    // IDOK or IDCANCEL; -1 when the sheet could not be made.
    virtual win::INT_PTR DoModal();
    // A modeless sheet without buttons; with WS_CHILD in style, a child of
    // parent (visible with WS_VISIBLE).
    virtual BOOL Create(CWnd* parent, DWORD style = static_cast<DWORD>(-1), DWORD ex_style = 0);
    // Runs after the sheet's layout, its first page active.
    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* msg) override;

    CTabCtrl* GetTabControl();
    // As a tab switch: FALSE when the active page refuses to go.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    int GetPageCount() const;
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    void SetTitle(LPCTSTR caption);
    void EndDialog(int result);

protected:
    BOOL OnCommand(WPARAM w, LPARAM l) override;
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override;
    afx_msg LRESULT HandleInitDialog(WPARAM w, LPARAM l);
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyPage;
    bool build(CWnd* parent, DWORD style, DWORD ex_style, bool modal);
    bool lay_out();
    bool show_page(int index);
    bool leave_active();
    bool apply_all();
    void update_buttons();

    std::string caption_;
    CWnd* parent_ = nullptr;
    std::vector<CPropertyPage*> pages_;
    int active_ = -1;
    int start_ = 0;
    win::INT_PTR modal_result_ = -1;
    bool buttons_ = true;
    bool any_help_ = false;
    CTabCtrl tab_;
};

}  // namespace afx
}  // namespace port
