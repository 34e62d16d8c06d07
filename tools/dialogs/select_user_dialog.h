// The user selection dialog of the hanging-protocol page (CCustomizeHanging):
// the page adds the users that have protocols for its modality, runs the
// dialog and reads the chosen user afterwards. Typing searches the list;
// "Copy Protocol" (the dialog's OK) chooses the search text, Cancel nobody.
#pragma once
#include <vector>

#include "base/norva_string.h"
#include "port/afx/afx.h"

// The chosen user, one text for the whole program: emptied when the page
// prepares the dialog and when the dialog starts, the search text on OK,
// empty on Cancel.
const char* get_chosen_user();
void set_chosen_user(const char* user);

class select_user_dialog_class_nt : public port::afx::CDialog {
public:
    enum { IDD = 176 };
    explicit select_user_dialog_class_nt(port::afx::CWnd* parent = nullptr);

    void add_user(const char* name);
    // The caller's font (kept by the caller) and the factor the dialog and
    // its children are scaled by; without a font the template's layout stays.
    void set_font(port::win::HFONT font, float scale);
    // The number of entries the list shows at once, as the dialog started.
    int page_size() const { return page_size_; }

    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    port::afx::CString m_search_text;
    port::afx::CString m_list_text;
    port::afx::CListBox m_user_list;
    port::afx::CEdit m_search_field;
    std::vector<port::afx::CString> m_names;

protected:
    void OnChangeSearchField();
    void OnSelchangeUserList();
    DECLARE_MESSAGE_MAP()

private:
    port::win::HFONT font_;
    float scale_ = 1.0f;
    int page_size_ = 0;
};
