/*
 * Lets the user pick one name and leaves the answer in a single program-wide text. The names
 * handed to add_user before the dialog runs are put into the list when it starts. Typing moves the
 * list selection, and selecting in the list rewrites the field, which runs the same search. The
 * answer is the field's text rather than the list's selection, so it can be a name the list
 * doesn't hold.
 */
#include "tools/dialogs/select_user_dialog.h"

#include "base/norva_log.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/string_table.h"

using namespace port::win;
using port::afx::CString;
using port::afx::CWnd;

namespace {
// Made on first use and never freed, so the text outlives every dialog object and isn't destroyed
// at program exit.
norva_string_class& chosen_user() {
    static norva_string_class* user = new norva_string_class;
    return *user;
}
}  // namespace

const char* get_chosen_user() { return chosen_user().text(); }

void set_chosen_user(const char* user) { chosen_user() = user ? user : ""; }

BEGIN_MESSAGE_MAP(select_user_dialog_class_nt, port::afx::CDialog)
    ON_BN_CLICKED(1692, &select_user_dialog_class_nt::OnOK)
    ON_CONTROL(EN_CHANGE, 1693, &select_user_dialog_class_nt::OnChangeSearchField)
    ON_CONTROL(LBN_SELCHANGE, 1695, &select_user_dialog_class_nt::OnSelchangeUserList)
    ON_CONTROL(LBN_DBLCLK, 1695, &select_user_dialog_class_nt::OnSelchangeUserList)
END_MESSAGE_MAP()

select_user_dialog_class_nt::select_user_dialog_class_nt(CWnd* parent) : CDialog(IDD, parent) {}

void select_user_dialog_class_nt::add_user(const char* name) { m_names.emplace_back(name ? name : ""); }

void select_user_dialog_class_nt::set_font(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

void select_user_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1693, m_search_field);
    DDX_Text(dx, 1693, m_search_text);
    DDX_Control(dx, 1695, m_user_list);
}

BOOL select_user_dialog_class_nt::OnInitDialog() {
    static const char name[] = "select_user_dialog_class_nt::OnInitDialog";
    CDialog::OnInitDialog();
    if (font_) {
        SetFont(font_);
        scale_dialog_layout(m_hWnd, scale_, scale_);
        // A font set on the dialog doesn't reach its controls, so each child gets it separately.
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) child->SetFont(font_);
    }
    CWnd* main = port::afx::AfxGetMainWnd();
    if (main && main->m_hWnd) {
        SetIcon(main->GetIcon(TRUE), TRUE);
        SetIcon(main->GetIcon(FALSE), FALSE);
    }
    norva_string_class title;
    if (get_string_table().load_string(6094, title) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "* Select User";
    }
    SetWindowText(title.text());
    for (const CString& user : m_names) m_user_list.AddString(user);
    RECT client{};
    m_user_list.GetClientRect(&client);
    const int row = m_user_list.GetItemHeight(0);
    // Counts whole rows only: a list 200 high with rows of 16 gives 12. A row height that isn't
    // positive gives 0 instead of a division by zero.
    page_size_ = row > 0 ? static_cast<int>(client.bottom - client.top) / row : 0;
    // An earlier run's choice must not be taken for this one's.
    set_chosen_user("");
    return TRUE;
}

// Selects the first user that begins with the search text and scrolls the
// list to keep the selection in the middle of the page.
void select_user_dialog_class_nt::OnChangeSearchField() {
    // The first exchange writes the field before the list is bound.
    if (!m_user_list.m_hWnd) return;
    m_search_field.GetWindowText(m_search_text);
    const int found = m_user_list.FindString(-1, m_search_text);
    // No match gives -1, which clears the selection. SetCurSel sends no LBN_SELCHANGE, so a search
    // begun by a list click doesn't loop back into OnSelchangeUserList.
    m_user_list.SetCurSel(found);
    const int count = m_user_list.GetCount();
    const int half = page_size_ / 2;
    // With 30 users and a page of 10, entry 12 puts row 7 on top, entry 3 row 0 and entry 27 row
    // 20. No match (-1) also goes to row 0.
    int top = found - half;
    if (found < half) top = 0;
    else if (found > count - half) top = count - page_size_;
    m_user_list.SetTopIndex(top);
}

// The chosen entry into the search field, which searches again; a double
// click does the same and leaves the dialog open.
void select_user_dialog_class_nt::OnSelchangeUserList() {
    const int selected = m_user_list.GetCurSel();
    if (selected < 0) return;
    m_user_list.GetText(selected, m_list_text);
    m_search_field.SetWindowText(m_list_text);
}

void select_user_dialog_class_nt::OnOK() {
    CDialog::OnOK();
    // Emptied on OK and Cancel alike, so names don't pile up if the same object is run again.
    m_names.clear();
    set_chosen_user(m_search_text);
}

void select_user_dialog_class_nt::OnCancel() {
    CDialog::OnCancel();
    m_names.clear();
    set_chosen_user("");
}
