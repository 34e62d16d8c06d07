// CPropertySheet and CPropertyPage: the class library's wrappers of the
// property sheet (port/controls/property_sheet.h), which lays the sheet
// out, makes the pages at their first activation and keeps the rules; the
// wrappers turn its notifications into the page's virtual calls.
//
// The sheet is made with the class library's own template number
// (AFX_IDD_PROPSHEET), its tab control is AFX_IDC_TAB_CONTROL and Apply is
// ID_APPLY_NOW. A sheet made by Create has no buttons. A page's tab text is
// its template's caption, or with PSP_USETITLE m_psp.pszTitle (else the
// string its constructor named).
//
// The page's calls: a tab switch asks the old page's OnKillActive (FALSE
// keeps the page and its tab), then calls the new page's OnSetActive. Apply
// asks the active page's OnKillActive, then calls OnApply on every page that
// has a window; the first FALSE makes that page active and stops. OK does
// the same, then calls OnOK on those pages and ends the sheet with IDOK.
// Cancel asks the active page's OnQueryCancel, then calls OnReset on those
// pages (its default calls OnCancel) and ends with IDCANCEL. SetModified
// tells the sheet (PSM_CHANGED, PSM_UNCHANGED). A derived sheet's
// OnInitDialog runs after the sheet's layout, its first page active.
//
// Bad calls (a page added twice or null, an index out of range, a page's
// missing template) log a line and change nothing.
#pragma once
#include <vector>

#include "port/afx/dialog.h"
#include "port/afx/tab_ctrl.h"
#include "port/controls/property_sheet.h"

namespace port {
namespace afx {

// The class library's ids of the sheet's own controls.
using win::IDHELP;
enum : UINT { AFX_IDC_TAB_CONTROL = win::IDC_PROPSHEET_TAB, ID_APPLY_NOW = win::IDC_PROPSHEET_APPLY };
// The template number the sheet's own window reports (the test kit's responders find it by it).
constexpr int AFX_IDD_PROPSHEET = win::IDD_PROPSHEET;
using win::PSP_DEFAULT;
using win::PSP_HASHELP;
using win::PSP_USETITLE;
using win::PROPSHEETPAGE;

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

protected:
    // The sheet's PSN_ notifications become the calls above.
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override;

private:
    friend class CPropertySheet;
    static UINT page_callback(HWND hwnd, UINT message, PROPSHEETPAGE* psp);
    // What the sheet is handed for this page.
    PROPSHEETPAGE sheet_page() const;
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
    afx_msg LRESULT HandleInitDialog(WPARAM w, LPARAM l);
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyPage;
    win::INT_PTR build(CWnd* parent, DWORD style, DWORD ex_style, bool modal);
    static int sheet_callback(HWND hwnd, UINT message, LPARAM l);

    std::string caption_;
    CWnd* parent_ = nullptr;
    std::vector<CPropertyPage*> pages_;
    int start_ = 0;
    // Create's window styles, for the sheet's template.
    DWORD style_ = 0, ex_style_ = 0;
    CTabCtrl tab_;
};

}  // namespace afx
}  // namespace port
