// CDialog and dialog data exchange.
//
// UpdateData(TRUE) reads the controls into the members through
// DoDataExchange, UpdateData(FALSE) writes them. A field that does not read
// (a number that is not one, or out of the member's range) shows the
// framework's box ("Please enter an integer.", "Please enter a number."),
// focuses its control, keeps the member's old value and stops the exchange:
// UpdateData answers FALSE. Numbers are read and written in the C locale;
// floats as "%.*g" with FLT_DIG digits, doubles with DBL_DIG.
#pragma once
#include "port/afx/wnd.h"

namespace port {
namespace afx {

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL save_and_validate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The exchange stopped at a field; later DDX calls do nothing.
    bool m_bFailed = false;

    // The control of an exchange (the one a failure focuses); null, logged,
    // and the exchange failed, when the dialog has none of that id.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Focuses the last control prepared (all of an edit's text selected)
    // and stops the exchange.
    void Fail();

private:
    HWND last_control_;
    bool last_is_edit_ = false;
};

void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// 0 unchecked, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* dx, int id, int& value);
// id is the first radio button of a WS_GROUP group; the value is the index
// of the checked one among the group's radio buttons, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// The selected row of a list box or combo box; -1 for none.
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
// A combo box's text; written, the first row with it as a prefix is
// selected, else (a drop-down) the text is put in its edit.
void DDX_CBString(CDataExchange* dx, int id, CString& value);
// Subclasses the control into the object the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    using CWnd::Create;
    CDialog();
    explicit CDialog(UINT template_id, CWnd* parent = nullptr);

    // Modeless; shown when the template has WS_VISIBLE.
    virtual BOOL Create(UINT template_id, CWnd* parent = nullptr);
    // The template of the constructor, from AfxGetResourceHandle(); the
    // result EndDialog gives, -1 when the dialog could not be made.
    virtual win::INT_PTR DoModal();
    void EndDialog(int result);

    // Reads the members into the controls (UpdateData(FALSE)); TRUE lets the
    // first tab stop take the focus.
    virtual BOOL OnInitDialog();
    // Ends with IDOK once UpdateData(TRUE) succeeds.
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* control);
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void MapDialogRect(RECT* rect) const;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    afx_msg LRESULT HandleInitDialog(WPARAM w, LPARAM l);
    DECLARE_MESSAGE_MAP()

private:
    HWND owner_for_modal() const;
};

}  // namespace afx
}  // namespace port
