// The dialog's keyboard: tab order and groups, Enter and Esc, mnemonics,
// the controls that claim keys (WM_GETDLGCODE), and the loops' filter that
// hands a dialog's keys to IsDialogMessage.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "port/com/site.h"
#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/controls/list_view.h"
#include "port/controls/menu_internal.h"
#include "port/controls/tab_control.h"
#include "port/core/last_error.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Shown as far as the dialog goes: the dialog itself may still be hidden,
// since it is activated (and its focus placed) before it shows.
bool usable(HWND h) {
    if (!IsWindowEnabled(h)) return false;
    // The walk starts at the control and takes in its child-style containers, so a visible button
    // on a hidden page does not count. It ends at the first window without WS_CHILD, whose
    // visibility is not tested.
    for (HWND w = h; w && (style_of(w) & WS_CHILD); w = GetParent(w))
        if (!(style_of(w) & WS_VISIBLE)) return false;
    return true;
}

// Lists the controls in sibling order with containers flattened: A, a panel holding B and C, then
// D gives A, B, C, D. The panel itself is never listed, and a hidden or disabled panel takes its
// controls out with it.
void collect(HWND parent, std::vector<HWND>* out) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongPtr(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            // Its controls stand in its place, when it is there to use.
            if (usable(c)) collect(c, out);
            continue;
        }
        out->push_back(c);
    }
}

// The next (or previous) control of list after from that passes ok,
// wrapping; from may be null or not in the list.
template <class Ok>
HWND next_in(const std::vector<HWND>& list, HWND from, bool previous, Ok ok) {
    if (list.empty()) return HWND();
    long n = static_cast<long>(list.size());
    auto at = std::find(list.begin(), list.end(), from);
    // A start outside the list is placed just before or just after it. With three entries, going
    // forward from -1 tries 0, 1, 2, and going back from 3 tries 2, 1, 0.
    long start = at == list.end() ? (previous ? n : -1) : static_cast<long>(at - list.begin());
    // Running up to n brings the search round to from itself last, so it is returned when it is
    // the only one that passes.
    for (long i = 1; i <= n; ++i) {
        // The second remainder makes a negative index positive: one back from 0 among three is -1,
        // then -1 + 3 = 2.
        long j = ((start + (previous ? -i : i)) % n + n) % n;
        if (ok(list[static_cast<size_t>(j)])) return list[static_cast<size_t>(j)];
    }
    return HWND();
}

// Reports a click to the dialog without touching the button. A null control sends 0 as the handle,
// so the command works for an id that has no control.
void command(HWND dlg, int id, HWND control) {
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(control.id()));
}

HWND quiet_item(HWND dlg, int id) {
    DWORD saved = GetLastError();
    HWND h = GetDlgItem(dlg, id);
    SetLastError(saved);
    return h;
}

// A focused push button is pressed before the default one is considered. After that comes the
// dialog's default id, and IDOK only when the dialog names none.
void press_enter(HWND dlg) {
    HWND focus = GetFocus();
    if (focus && IsChild(dlg, focus) && (dialog_code(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        command(dlg, GetDlgCtrlID(focus), focus);
        return;
    }
    LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID) {
        int id = LOWORD(static_cast<uintptr_t>(def));
        HWND b = quiet_item(dlg, id);
        // A disabled default button swallows the key. An id without a control still sends its
        // command.
        if (!b || IsWindowEnabled(b)) command(dlg, id, b);
        return;
    }
    command(dlg, IDOK, quiet_item(dlg, IDOK));
}

// Sends IDCANCEL even when the dialog has no such button, so Esc can close it all the same. A
// disabled cancel button blocks the key.
void press_escape(HWND dlg) {
    HWND cancel = quiet_item(dlg, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel)) return;
    command(dlg, IDCANCEL, cancel);
}

// The control a mnemonic picks, searching on from the focus; true when one did.
bool mnemonic(HWND dlg, char16_t ch) {
    if (ch == 0 || ch > 0x7F) return false;
    char wanted = static_cast<char>(std::tolower(static_cast<int>(ch)));
    std::vector<HWND> list = dialog_controls(dlg);
    // The search starts after the focused control and wraps, so pressing a letter shared by
    // several controls again moves on to the next of them.
    HWND hit = next_in(list, GetFocus(), false,
                       [&](HWND c) { return usable(c) && mnemonic_of(window_text(c)) == wanted; });
    if (!hit) return false;
    UINT code = dialog_code(hit);
    if (code & DLGC_STATIC) {
        // A label or group box leads to the control after it.
        auto at = std::find(list.begin(), list.end(), hit);
        // This search does not wrap. With no usable control after the label the focus stays put,
        // yet the key still counts as used.
        for (++at; at != list.end(); ++at) {
            if (usable(*at) && !(dialog_code(*at) & DLGC_STATIC)) {
                dialog_set_focus(*at);
                break;
            }
        }
        return true;
    }
    if (code & DLGC_BUTTON) {
        // Check boxes and radio buttons take the focus before the click; push buttons are clicked
        // with no focus change made here.
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) dialog_set_focus(hit);
        SendMessage(hit, BM_CLICK, 0, 0);
        return true;
    }
    dialog_set_focus(hit);
    return true;
}

bool dialog_filter(MSG* m) {
    if (!m || !m->hwnd || m->message < WM_KEYDOWN || m->message > WM_SYSCHAR) return false;
    HWND dlg = dialog_of(m->hwnd);
    return dlg && IsDialogMessage(dlg, m);
}

}  // namespace

// Can be called before each dialog, as create_dialog does, since the work runs only once.
void register_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        register_dialog_class();
        install_window_bars();
        // Templates name their ActiveX controls by class id.
        com::register_control_site();
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS | CS_PARENTDC;
        // One structure serves all the registrations below, so the extra bytes and the cursor set
        // here carry over to each class after it.
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hCursor = LoadCursor(HMODULE(), IDC_ARROW);
        wc.lpfnWndProc = button_proc();
        wc.lpszClassName = "button";
        RegisterClass(&wc);
        wc.lpfnWndProc = static_proc();
        wc.lpszClassName = "static";
        RegisterClass(&wc);
        // From here on the classes no longer share the parent's device context.
        wc.style = CS_DBLCLKS;
        for (auto [proc, name] : {std::pair<WNDPROC, const char*>{edit_proc(), "edit"},
                                  {listbox_proc(), "listbox"},
                                  {combo_proc(), "combobox"},
                                  {scrollbar_proc(), "scrollbar"},
                                  {trackbar_proc(), TRACKBAR_CLASS},
                                  {updown_proc(), UPDOWN_CLASS},
                                  {progress_proc(), PROGRESS_CLASS},
                                  {statusbar_proc(), STATUSCLASSNAME},
                                  {listview_proc(), WC_LISTVIEW},
                                  {tab_control_proc(), WC_TABCONTROL}}) {
            wc.lpfnWndProc = proc;
            wc.lpszClassName = name;
            RegisterClass(&wc);
        }
        // Pop-ups that keep what they cover.
        wc.style = CS_SAVEBITS;
        for (auto [proc, name] : {std::pair<WNDPROC, const char*>{tooltip_proc(), TOOLTIPS_CLASS},
                                  {menu_window_proc(), WC_MENU},
                                  {help_popup_proc(), "port_help_popup"},
                                  {drag_image_proc(), "port_drag_image"}}) {
            wc.lpfnWndProc = proc;
            wc.lpszClassName = name;
            RegisterClass(&wc);
        }
        install_frame_menu_calls();
        // After the class library's chain (rank 0), as the platform's
        // CDialog::PreTranslateMessage comes before the loop's own call.
        add_message_filter(10, dialog_filter);
        // A help pop-up takes the next key before anyone else.
        add_message_filter(-10, help_popup_filter());
    });
}

std::vector<HWND> dialog_controls(HWND dlg) {
    std::vector<HWND> out;
    collect(dlg, &out);
    return out;
}

// The run of siblings that the arrow keys move through: back to the nearest WS_GROUP and on to
// just before the next. With A and D marked among A, B, C, D, the group of C is A, B, C.
std::vector<HWND> control_group(HWND control) {
    HWND parent = GetParent(control);
    std::vector<HWND> siblings;
    for (HWND c = parent ? GetWindow(parent, GW_CHILD) : HWND(); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
    auto at = std::find(siblings.begin(), siblings.end(), control);
    // A control without a parent forms a group of its own.
    if (at == siblings.end()) return {control};
    auto first = at;
    while (first != siblings.begin() && !(style_of(*first) & WS_GROUP)) --first;
    // Starts past the control, so a WS_GROUP on the control itself opens its group rather than
    // ending it.
    auto last = at + 1;
    while (last != siblings.end() && !(style_of(*last) & WS_GROUP)) ++last;
    return std::vector<HWND>(first, last);
}

// With a message, the control can decide for that one key; without one, it states its general kind
// and wishes.
UINT dialog_code(HWND control, MSG* msg) {
    return static_cast<UINT>(SendMessage(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

void dialog_set_focus(HWND control) {
    SetFocus(control);
    // Focus handlers may have passed the focus on, so the text is selected only if the control
    // really has it.
    if (GetFocus() == control && (dialog_code(control) & DLGC_HASSETSEL)) SendMessage(control, EM_SETSEL, 0, -1);
}

// The lower-cased character after the first single ampersand, or 0 for none. A doubled one is a
// literal ampersand and is skipped, so "A && &B" gives b; one at the very end is ignored.
char mnemonic_of(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

std::string window_text(HWND hwnd) {
    int n = GetWindowTextLength(hwnd);
    // One byte more than the length, for the terminator. The string is then cut to what was really
    // copied, as the text may have changed in between.
    std::string s(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    int got = GetWindowText(hwnd, &s[0], static_cast<int>(s.size()));
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

}  // namespace controls

namespace win {

using namespace controls;

HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
    std::vector<HWND> list = dialog_controls(dlg);
    HWND next = next_in(list, control, previous != FALSE,
                        [](HWND c) { return usable(c) && (style_of(c) & WS_TABSTOP); });
    // With no tab stop to go to, the starting control is returned, which is null if the caller
    // passed null.
    return next ? next : control;
}

// WS_TABSTOP is not required here, since usually only one button of a group carries it. A control
// outside the dialog falls back to the tab order.
HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
    if (!control || !IsChild(dlg, control)) return GetNextDlgTabItem(dlg, control, previous);
    HWND next = next_in(control_group(control), control, previous != FALSE, usable);
    return next ? next : control;
}

// True means the message has been dealt with, dispatch included, so the caller must not dispatch
// it again. False is returned only for a message that does not belong to this dialog.
BOOL IsDialogMessage(HWND dlg, MSG* m) {
    if (!m || !dlg || (m->hwnd != dlg && !IsChild(dlg, m->hwnd))) return FALSE;
    UINT message = m->message;
    if (message == WM_KEYDOWN || message == WM_CHAR || message == WM_SYSCHAR) {
        UINT code = dialog_code(m->hwnd, m);
        // A control that claims this very message gets it untouched, ahead of Tab, Enter, Esc and
        // mnemonics.
        if (!(code & DLGC_WANTMESSAGE)) {
            HWND focus = GetFocus();
            if (message == WM_KEYDOWN) {
                switch (static_cast<int>(m->wParam)) {
                case VK_TAB:
                    // Leaving the switch this way sends the key on to the control through the
                    // dispatch at the end.
                    if (code & DLGC_WANTTAB) break;
                    if (HWND next = GetNextDlgTabItem(dlg, focus, GetKeyState(VK_SHIFT) < 0)) dialog_set_focus(next);
                    return TRUE;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    bool back = m->wParam == static_cast<WPARAM>(VK_LEFT) || m->wParam == static_cast<WPARAM>(VK_UP);
                    HWND next = GetNextDlgGroupItem(dlg, focus, back);
                    // A group with one usable control gives back the focus itself, and then
                    // nothing is clicked again.
                    if (next && next != focus) {
                        dialog_set_focus(next);
                        // An auto radio button takes the check with the focus.
                        if ((style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
                            (dialog_code(next) & DLGC_RADIOBUTTON))
                            SendMessage(next, BM_CLICK, 0, 0);
                    }
                    return TRUE;
                }
                case VK_RETURN:
                    press_enter(dlg);
                    return TRUE;
                case VK_ESCAPE:
                    press_escape(dlg);
                    return TRUE;
                default:
                    break;
                }
            } else if (message == WM_SYSCHAR) {
                // Alt with a letter is tried whatever the control wants. A bare letter is tried
                // only when the control does not take characters, so typing in an edit field does
                // not press buttons.
                if (mnemonic(dlg, static_cast<char16_t>(m->wParam))) return TRUE;
            } else if (!(code & DLGC_WANTCHARS)) {
                if (mnemonic(dlg, static_cast<char16_t>(m->wParam))) return TRUE;
            }
        }
    }
    // Keys nobody claimed are translated here. The character message this produces comes back
    // through the loop, and that is where a bare mnemonic is recognised.
    TranslateMessage(m);
    DispatchMessage(m);
    return TRUE;
}

}  // namespace win
}  // namespace port
