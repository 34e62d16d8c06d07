// CDialog on the dialog manager, and the dialog data exchange.
#include "port/afx/dialog.h"

#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "port/afx/afx_internal.h"
#include "port/afx/app.h"
#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;

// Runs dialogs made from templates and moves values between their controls and variables. Creation
// is bracketed by a window hook for the object, whose message map then gets the messages:
// WM_INITDIALOG fills the controls, and IDOK reads them back before the dialog ends. The exchange
// functions share one CDataExchange. Its direction flag picks reading or writing, its failure flag
// turns the remaining calls into no-ops, and the last control it prepared is the one a failure
// focuses.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// The dialog procedure under an object's dialog: everything goes through
// the object's map first, so nothing is left for it.
INT_PTR object_dialog_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

CDialog::CDialog() = default;

CDialog::CDialog(UINT template_id, CWnd* parent) : m_nIDTemplate(template_id), m_pParentWnd(parent) {}

// Tries the given parent, then the active window, then the main window. A parent object without a
// window is passed over, and the test against this keeps a dialog that is itself the main window
// from owning itself.
HWND CDialog::owner_for_modal() const {
    if (m_pParentWnd && m_pParentWnd->m_hWnd) return m_pParentWnd->m_hWnd;
    HWND active = win::GetActiveWindow();
    if (active) return active;
    CWnd* main = AfxGetMainWnd();
    return main && main != this ? main->m_hWnd : HWND();
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
    m_nIDTemplate = template_id;
    m_pParentWnd = parent;
    hook_next_window(this);
    HWND h = win::CreateDialogParam(AfxGetResourceHandle(), static_cast<int>(template_id),
                                    parent ? parent->m_hWnd : HWND(), object_dialog_proc, 0);
    // Reached whether or not a window was made, so a failed creation does not leave the hook set
    // for some later window.
    unhook_next_window(this);
    return h ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
    static const char name[] = "CDialog::DoModal";
    // One object serves one window, so DoModal is refused while the dialog is already open, modal
    // or modeless.
    if (m_hWnd) {
        log_line(log_level::error, name, "the dialog of template %u already has window %#x", m_nIDTemplate,
                 m_hWnd.id());
        return -1;
    }
    HWND owner = owner_for_modal();
    hook_next_window(this);
    // Returns only when the dialog has ended, so r is the value EndDialog was given.
    INT_PTR r = win::DialogBoxParam(AfxGetResourceHandle(), static_cast<int>(m_nIDTemplate), owner,
                                    object_dialog_proc, 0);
    unhook_next_window(this);
    return r;
}

void CDialog::EndDialog(int result) { win::EndDialog(m_hWnd, result); }

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A refused field leaves the dialog open for another try. Fields exchanged before the refused
    // one already hold their new values.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

// Nothing is read from the controls here, so the members keep what they had.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // The range covers the key and character messages, which are what Tab, the arrows, Enter and
    // Escape arrive as. Mouse and other messages take their normal way.
    if (!msg || msg->message < WM_KEYDOWN || msg->message > WM_SYSCHAR) return FALSE;
    // The outer dialog leads when this one sits in another as a control.
    if (port::dialog_of(msg->hwnd) != m_hWnd) return FALSE;
    return win::IsDialogMessage(m_hWnd, msg);
}

void CDialog::NextDlgCtrl() const { win::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { win::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
// An lParam of TRUE makes wParam a window handle; with 0, as in the two methods above, wParam is
// the direction.
void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control) win::SendMessage(m_hWnd, WM_NEXTDLGCTL, static_cast<WPARAM>(control->m_hWnd.id()), TRUE);
}
void CDialog::SetDefID(UINT id) { win::SendMessage(m_hWnd, DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(win::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }
void CDialog::MapDialogRect(RECT* rect) const { win::MapDialogRect(m_hWnd, rect); }

// ---- data exchange ----

CDataExchange::CDataExchange(CWnd* dlg, BOOL save_and_validate)
    : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dlg) {}

HWND CDataExchange::PrepareCtrl(int id) {
    static const char name[] = "CDataExchange::PrepareCtrl";
    HWND h = m_pDlgWnd ? win::GetDlgItem(m_pDlgWnd->m_hWnd, id) : HWND();
    if (!h) {
        log_line(log_level::error, name, "the dialog has no control %d", id);
        m_bFailed = true;
        return HWND();
    }
    last_control_ = h;
    // Cleared for each control found, else a check box prepared after an edit would be sent
    // EM_SETSEL on failure.
    last_is_edit_ = false;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND h = PrepareCtrl(id);
    last_is_edit_ = h != HWND();
    return h;
}

void CDataExchange::Fail() {
    m_bFailed = true;
    // The message box shown before this runs its own message loop, so the control may be gone by
    // now.
    if (!last_control_ || !win::IsWindow(last_control_)) return;
    win::SetFocus(last_control_);
    if (last_is_edit_) win::SendMessage(last_control_, EM_SETSEL, 0, -1);
}

namespace {

locale_t c_locale() {
    // Made once, at first use, and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

std::string text_of(HWND h) {
    CString s;
    CWnd::FromHandle(h)->GetWindowText(s);
    return s.str();
}

// The text between leading and trailing blanks, which are allowed.
bool trimmed(const std::string& in, std::string* out) {
    // For " 42" with a tab after it, a is 1 and b is 2, so two characters from index 1 are kept:
    // "42". An empty or all-blank text fails, so an empty field never reads as 0.
    size_t a = in.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = in.find_last_not_of(" \t");
    *out = in.substr(a, b - a + 1);
    return true;
}

bool parse_signed(const std::string& text, long long low, long long high, long long* out) {
    std::string t;
    if (!trimmed(text, &t)) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // Refuses text without digits, text with a tail such as "12abc", and values out of range. For
    // an int, "3000000000" fits the long long but is above 2147483647. The output is untouched on
    // refusal.
    if (end == t.c_str() || *end || errno == ERANGE || v < low || v > high) return false;
    *out = v;
    return true;
}

bool parse_unsigned(const std::string& text, unsigned long long high, unsigned long long* out) {
    std::string t;
    // strtoull accepts a minus sign and wraps: "-18446744073709551615" would come out as 1, so the
    // sign is refused first.
    if (!trimmed(text, &t) || t[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (end == t.c_str() || *end || errno == ERANGE || v > high) return false;
    *out = v;
    return true;
}

bool parse_real(const std::string& text, double low, double high, double* out) {
    std::string t;
    if (!trimmed(text, &t)) return false;
    char* end = nullptr;
    errno = 0;
    double v = strtod_l(t.c_str(), &end, c_locale());
    // strtod also reads "inf" and "nan". NaN would slip through both range comparisons, so
    // isfinite is needed.
    if (end == t.c_str() || *end || errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

// "%.*g" in the C locale, whatever the process's locale says.
std::string format_real(double v, int digits) {
    // snprintf takes no locale, so this thread's is swapped around the call and put back; other
    // threads keep theirs. With 6 digits 2.5 gives "2.5" and 1234567 gives "1.23457e+06".
    locale_t before = uselocale(c_locale());
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    uselocale(before);
    return text;
}

void set_text(HWND h, const std::string& text) { win::SetWindowText(h, text.c_str()); }

void fail_field(CDataExchange* dx, const char* prompt) {
    // The box comes first because it takes the focus; Fail then puts the focus on the field.
    AfxMessageBox(prompt, MB_ICONEXCLAMATION);
    dx->Fail();
}

const char k_int_prompt[] = "Please enter an integer.";
const char k_uint_prompt[] = "Please enter a positive integer.";
const char k_real_prompt[] = "Please enter a number.";

// The format goes to snprintf unchecked and must fit T: "%d" for int, "%ld" for long. A refused
// text leaves value as it was.
template <class T>
void exchange_signed(CDataExchange* dx, int id, T& value, const char* format) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareEditCtrl(id);
    if (!h) return;
    if (!dx->m_bSaveAndValidate) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        set_text(h, text);
        return;
    }
    long long v = 0;
    if (!parse_signed(text_of(h), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) {
        fail_field(dx, k_int_prompt);
        return;
    }
    value = static_cast<T>(v);
}

template <class T>
void exchange_real(CDataExchange* dx, int id, T& value, int digits, double high) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareEditCtrl(id);
    if (!h) return;
    if (!dx->m_bSaveAndValidate) {
        set_text(h, format_real(value, digits));
        return;
    }
    double v = 0;
    // The bounds are those of the member's type. "1e39" is a good double but above FLT_MAX, so a
    // float field refuses it before the cast below.
    if (!parse_real(text_of(h), -high, high, &v)) {
        fail_field(dx, k_real_prompt);
        return;
    }
    value = static_cast<T>(v);
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) { exchange_signed(dx, id, value, "%d"); }
void DDX_Text(CDataExchange* dx, int id, long& value) { exchange_signed(dx, id, value, "%ld"); }

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareEditCtrl(id);
    if (!h) return;
    if (!dx->m_bSaveAndValidate) {
        set_text(h, std::to_string(value));
        return;
    }
    unsigned long long v = 0;
    // 0 is accepted, 4294967296 is one too many for a 32-bit UINT.
    if (!parse_unsigned(text_of(h), UINT_MAX, &v)) {
        fail_field(dx, k_uint_prompt);
        return;
    }
    value = static_cast<UINT>(v);
}

void DDX_Text(CDataExchange* dx, int id, float& value) { exchange_real(dx, id, value, FLT_DIG, FLT_MAX); }
void DDX_Text(CDataExchange* dx, int id, double& value) { exchange_real(dx, id, value, DBL_DIG, DBL_MAX); }

// Every text is accepted with its blanks, so only a missing control can fail here.
void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareEditCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        value = CString(text_of(h));
    else
        set_text(h, value.str());
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(win::SendMessage(h, BM_GETCHECK, 0, 0));
    else
        win::SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    if (dx->m_bFailed) return;
    HWND first = dx->PrepareCtrl(id);
    if (!first) return;
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    HWND h = first;
    // The first button carries WS_GROUP itself, so the style is tested only after moving on. The
    // walk ends at the next sibling that starts a group, or at the last sibling.
    do {
        // Other controls in the group are passed over without counting: with a radio button, a
        // label and a second radio button, the second button has index 1.
        if (win::SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (dx->m_bSaveAndValidate) {
                if (win::SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
            } else {
                win::SendMessage(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++index;
        }
        h = win::GetWindow(h, GW_HWNDNEXT);
    } while (h && !(win::GetWindowLongPtr(h, GWL_STYLE) & WS_GROUP));
}

namespace {

// List and combo boxes differ only in the two messages. LB_ERR and CB_ERR are both -1, so no
// selection reads as -1; written, -1 is sign-extended by the cast and clears the selection.
void exchange_index(CDataExchange* dx, int id, int& index, UINT get, UINT set) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        index = static_cast<int>(win::SendMessage(h, get, 0, 0));
    else
        win::SendMessage(h, set, static_cast<WPARAM>(static_cast<intptr_t>(index)), 0);
}

}  // namespace

void DDX_LBIndex(CDataExchange* dx, int id, int& index) { exchange_index(dx, id, index, LB_GETCURSEL, LB_SETCURSEL); }
void DDX_CBIndex(CDataExchange* dx, int id, int& index) { exchange_index(dx, id, index, CB_GETCURSEL, CB_SETCURSEL); }

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    if (dx->m_bFailed) return;
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate) {
        value = CString(text_of(h));
        return;
    }
    // The search starts at the top. With rows "Green" and "Red", the value "Re" selects "Red", and
    // the box then shows the row's text, not the value.
    if (win::SendMessage(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.str().c_str())) ==
        CB_ERR)
        set_text(h, value.str());
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    static const char name[] = "DDX_Control";
    // DoDataExchange runs at every UpdateData, in both directions, so an object that already has
    // its window is left alone.
    if (dx->m_bFailed || control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (!control.SubclassWindow(h)) {
        log_line(log_level::error, name, "control %d could not be bound to its object", id);
        // Stops the exchange without a message box or a change of focus, as there is no user input
        // to correct.
        dx->m_bFailed = true;
    }
}

}  // namespace afx
}  // namespace port
