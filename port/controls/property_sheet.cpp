// Property sheets: a dialog with a tab control, its pages and its buttons.
#include "port/controls/property_sheet.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/controls/controls_internal.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Dialog units of the sheet's layout.
constexpr int gap_du = 7, button_w_du = 50, button_h_du = 14, button_gap_du = 4;

// One row of the button table. PropertySheet makes a dialog control from each row it uses, and
// lay_out finds that control again by its id.
struct button_spec {
    int id;
    const char* text;
    DWORD style;
};
// The order is the order on screen from left to right. lay_out walks the table backwards from the
// right edge, so reordering rows here moves the buttons.
constexpr button_spec sheet_buttons[] = {
    {IDOK, "OK", BS_DEFPUSHBUTTON},
    {IDCANCEL, "Cancel", BS_PUSHBUTTON},
    {IDC_PROPSHEET_APPLY, "&Apply", BS_PUSHBUTTON},
    {IDHELP, "Help", BS_PUSHBUTTON},
};

// A page as the sheet keeps it. Its index in sheet_state::pages is also the index of its tab, so
// adding or removing a page must change both in step.
struct sheet_page {
    // The sheet's own copy, handed to the page's callback by address. Its pszTitle is null, since
    // take_page moves the text into title.
    PROPSHEETPAGE psp;
    std::string title;  // PSP_USETITLE's text, kept past the caller's string
    // Held from take_page on, so that the size and caption can be read before the window exists.
    std::shared_ptr<const res::dialog_form> form;
    // Null until show_page first activates the page. The loops that notify pages skip those
    // without a window.
    HWND hwnd;
    bool changed = false;
};

// Everything a sheet knows between messages. PropertySheet fills it, the window reaches it through
// DWLP_USER, and after WM_INITDIALOG the window is its owner.
struct sheet_state {
    std::vector<sheet_page> pages;
    // Set by lay_out; what runs before that must not use it.
    HWND tab;
    // An index into pages, or -1 while no page is active: before the first one shows, or after a
    // removal whose neighbour would not show.
    int active = -1;
    // The caller's wish, unchecked; WM_INITDIALOG replaces a value out of range by 0.
    int start = 0;
    // False for a modeless sheet. press then ignores OK and Cancel, so Enter and Esc do not end it
    // either.
    bool buttons = true;
    PFNPROPSHEETCALLBACK callback = nullptr;
    // Set when the window takes the state, so a sheet never made frees it.
    bool* adopted = nullptr;
};

// Declared ahead because state_of compares a window's dialog procedure with this address.
INT_PTR sheet_proc(HWND, UINT, WPARAM, LPARAM);

// The sheet's state, or null for any other window. sheet_filter calls this on windows of every
// kind, and only the check of the dialog procedure makes it valid to read DWLP_USER as a
// sheet_state. It is null as well before WM_INITDIALOG has stored the state and after WM_NCDESTROY
// has cleared it.
sheet_state* state_of(HWND sheet) {
    if (!sheet || reinterpret_cast<DLGPROC>(GetWindowLongPtr(sheet, DWLP_DLGPROC)) != &sheet_proc)
        return nullptr;
    return reinterpret_cast<sheet_state*>(GetWindowLongPtr(sheet, DWLP_USER));
}

std::shared_ptr<const res::dialog_form> page_form(const PROPSHEETPAGE& p) {
    return res::dialog_template(p.hInstance, p.pszTemplate);
}

// Copies a caller's page and finds its template, without making a window. On failure the last
// error is set and out may be half filled, so callers drop it.
bool take_page(const char* name, const PROPSHEETPAGE* p, sheet_page* out) {
    if (!p) {
        log_line(log_level::error, name, "no page");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out->psp = *p;
    out->form = page_form(*p);
    if (!out->form) {
        log_line(log_level::error, name, "page template %u is missing", p->pszTemplate);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    // The text is copied because the tab may be made after the caller's string is gone. With
    // PSP_USETITLE and a null pszTitle the title stays empty.
    if ((p->dwFlags & PSP_USETITLE) && p->pszTitle) out->title = p->pszTitle;
    // The copy must not keep a pointer into the caller's memory.
    out->psp.pszTitle = nullptr;
    return true;
}

// The flag decides, not whether the title is empty: PSP_USETITLE with an empty title gives an
// empty tab, not the template's caption.
std::string tab_text(const sheet_page& p) {
    return (p.psp.dwFlags & PSP_USETITLE) ? p.title : p.form->caption;
}

// Converts dialog units to pixels with the dialog's own font, so dlg must exist already. With x
// and y 0, right and bottom are the width and height; with w and h 0, left and top are a converted
// offset. lay_out uses it both ways.
RECT pixels(HWND dlg, int x, int y, int w, int h) {
    RECT r{x, y, x + w, y + h};
    MapDialogRect(dlg, &r);
    return r;
}

// Sends one PSN_ code and returns the page's answer. The page must have a window; callers check
// that first. The PSHNOTIFY lives on this stack frame, so a page may read it only while it handles
// the message.
LRESULT notify_page(HWND sheet, const sheet_page& p, UINT code, LPARAM l = 0) {
    PSHNOTIFY n{};
    n.hdr.hwndFrom = sheet;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = l;
    return SendMessage(p.hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

void insert_tab(sheet_state* s, int index) {
    // A local copy, as pszText is a pointer to writable text and the page is const here.
    std::string text = tab_text(s->pages[static_cast<size_t>(index)]);
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessage(s->tab, TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// Brings Apply and Help in line with the pages. A button that was not made is skipped, so this may
// also be called for a modeless sheet or one without Help. It must run after each change to
// active, to a changed flag or to the list of pages.
void update_buttons(HWND sheet, const sheet_state* s) {
    if (HWND apply = GetDlgItem(sheet, IDC_PROPSHEET_APPLY)) {
        const bool changed =
            std::any_of(s->pages.begin(), s->pages.end(), [](const sheet_page& p) { return p.hwnd && p.changed; });
        EnableWindow(apply, changed);
    }
    if (HWND help = GetDlgItem(sheet, IDHELP)) {
        // The test of active comes first, since -1 would index outside pages.
        const bool has = s->active >= 0 && (s->pages[static_cast<size_t>(s->active)].psp.dwFlags & PSP_HASHELP);
        EnableWindow(help, has);
    }
}

// Runs once, from WM_INITDIALOG, when the window and its font exist. It adds the tabs, sizes the
// tab control around the largest page, places the buttons from the right and then sizes the sheet
// around all that. False means the dialog has no tab control.
bool lay_out(HWND sheet, sheet_state* s) {
    s->tab = GetDlgItem(sheet, IDC_PROPSHEET_TAB);
    if (!s->tab) return false;
    int page_du_w = 0, page_du_h = 0;
    for (size_t i = 0; i < s->pages.size(); ++i) {
        page_du_w = std::max(page_du_w, s->pages[i].form->w);
        page_du_h = std::max(page_du_h, s->pages[i].form->h);
        // The tabs must be in before the measuring below, because their number and widths decide
        // how many rows there are.
        insert_tab(s, static_cast<int>(i));
    }
    // Read from the live window, since the PSCB_PRECREATE callback may have turned the sheet into
    // a child. A child sheet gets no outer margin.
    const bool child = (GetWindowLongPtr(sheet, GWL_STYLE) & WS_CHILD) != 0;
    const int gap = child ? 0 : gap_du;
    const RECT page = pixels(sheet, 0, 0, page_du_w, page_du_h);
    const RECT origin = pixels(sheet, gap, gap, 0, 0);
    // The tab control's width first: its rows follow from it. It is as
    // wide as the buttons' row when that is wider than the largest page.
    RECT outer{0, 0, page.right, page.bottom};
    // TRUE asks for the opposite of the usual question: given a display area, how large must the
    // control be.
    SendMessage(s->tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&outer));
    int tab_w = static_cast<int>(outer.right - outer.left);
    if (s->buttons) {
        int shown = 0;
        for (const button_spec& b : sheet_buttons) shown += GetDlgItem(sheet, b.id) ? 1 : 0;
        // Gaps lie only between buttons. Three shown take 3 * 50 + 2 * 4 = 158 units, four take
        // 212.
        const RECT row = pixels(sheet, 0, 0, shown * button_w_du + (shown - 1) * button_gap_du, 0);
        tab_w = std::max(tab_w, static_cast<int>(row.right));
    }
    // What the tab control gained over the largest page goes to the display area. If a page 200
    // pixels wide needs a control of 208 and the buttons' row is 300, page_w is 300 - 208 + 200 =
    // 292.
    const int page_w = tab_w - static_cast<int>(outer.right - outer.left) + static_cast<int>(page.right);
    // The height of 100 is only provisional. The control needs its final width first, so that its
    // tabs wrap into their real rows before the height is asked for.
    SetWindowPos(s->tab, HWND(), origin.left, origin.top, tab_w, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    // Asked again, now that the rows are settled; more rows make the control taller for the same
    // page.
    outer = RECT{0, 0, page_w, page.bottom};
    SendMessage(s->tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&outer));
    const int tab_h = static_cast<int>(outer.bottom - outer.top);
    SetWindowPos(s->tab, HWND(), origin.left, origin.top, tab_w, tab_h, SWP_NOZORDER | SWP_NOACTIVATE);
    int client_w = tab_w + 2 * static_cast<int>(origin.left);
    int client_h = tab_h + 2 * static_cast<int>(origin.top);
    if (s->buttons) {
        const RECT b = pixels(sheet, 0, 0, button_w_du, button_h_du);
        const RECT spacing = pixels(sheet, button_gap_du, 0, 0, 0);
        // One margin above the tab control and one between it and the buttons.
        const int y = static_cast<int>(origin.top) + tab_h + static_cast<int>(origin.top);
        // The right end of the row; each button found moves x left by its width and a gap.
        int x = client_w - static_cast<int>(origin.left);
        for (auto it = std::rbegin(sheet_buttons); it != std::rend(sheet_buttons); ++it) {
            HWND button = GetDlgItem(sheet, it->id);
            // A missing button takes no room, so without Help the Apply button is the rightmost.
            if (!button) continue;
            x -= static_cast<int>(b.right);
            SetWindowPos(button, HWND(), x, y, static_cast<int>(b.right), static_cast<int>(b.bottom),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            x -= static_cast<int>(spacing.left);
        }
        client_h = y + static_cast<int>(b.bottom) + static_cast<int>(origin.top);
    }
    // The frame keeps its widths; a top-level sheet keeps its centre.
    RECT window, client;
    GetWindowRect(sheet, &window);
    GetClientRect(sheet, &client);
    // The window less its client area is the frame, which is added to the wanted client size.
    const int w = client_w + static_cast<int>((window.right - window.left) - client.right);
    const int h = client_h + static_cast<int>((window.bottom - window.top) - client.bottom);
    if (child) {
        SetWindowPos(sheet, HWND(), 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    } else {
        // The centre before resizing. A window from x 100 to 300 has its centre at 200; at a new
        // width of 400 it runs from 0 to 400.
        const int cx = static_cast<int>((window.left + window.right) / 2);
        const int cy = static_cast<int>((window.top + window.bottom) / 2);
        SetWindowPos(sheet, HWND(), cx - w / 2, cy - h / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

// Makes the window of a page that has none, hidden and not yet placed; show_page does the rest. On
// false p->hwnd is null, so a later activation tries again.
bool make_page(HWND sheet, sheet_page* p) {
    static const char name[] = "PropertySheet";
    // The template as a control of the sheet, whatever frame it names.
    res::dialog_form f = *p->form;
    // WS_VISIBLE goes so that the page cannot appear before show_page has placed it and it has
    // accepted PSN_SETACTIVE. The edit is made on a copy, because the template itself is shared
    // and const.
    f.style = (f.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_BORDER | DS_MODALFRAME |
                           WS_VISIBLE | WS_DISABLED)) |
              WS_CHILD | DS_CONTROL;
    // WS_EX_CONTROLPARENT lets the sheet's Tab key handling step into the page's controls.
    f.exstyle = (f.exstyle & ~(WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP)) | WS_EX_CONTROLPARENT;
    const bool called = (p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback;
    // An answer of 0 stops here, before any window exists, and no PSPCB_CREATED follows.
    if (called && !p->psp.pfnCallback(sheet, PSPCB_CREATE, &p->psp)) {
        log_line(log_level::error, name, "page template %u: its callback refused the window", p->psp.pszTemplate);
        return false;
    }
    p->changed = false;
    p->hwnd = CreateDialogIndirectParam(p->psp.hInstance, f, sheet, p->psp.pfnDlgProc, p->psp.lParam);
    // Called for a failed window too, with a null handle, so that a page can undo what it did at
    // PSPCB_CREATE.
    if (called) p->psp.pfnCallback(p->hwnd, PSPCB_CREATED, &p->psp);
    if (!p->hwnd) {
        log_line(log_level::error, name, "page template %u could not be made", p->psp.pszTemplate);
        return false;
    }
    return true;
}

// Makes page index active; its old page has agreed to go.
bool show_page(HWND sheet, sheet_state* s, int index) {
    // The index can come straight from TCM_GETCURSEL, which gives -1 when no tab is selected.
    if (index < 0 || index >= static_cast<int>(s->pages.size())) return false;
    sheet_page& page = s->pages[static_cast<size_t>(index)];
    if (!page.hwnd && !make_page(sheet, &page)) {
        // After a click the tab control has already moved its selection, so it is set back to the
        // page still showing.
        if (s->active >= 0) SendMessage(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->active), 0);
        return false;
    }
    // Inside the tab control's display area, just above it: siblings clip
    // each other, so a page under the tab control would never show.
    RECT area;
    GetWindowRect(s->tab, &area);
    // From screen coordinates to the sheet's, as the page is a child of the sheet. The rectangle
    // counts as two points.
    MapWindowPoints(HWND(), sheet, reinterpret_cast<POINT*>(&area), 2);
    // FALSE turns the control's rectangle into the display area inside it.
    SendMessage(s->tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    HWND above = GetWindow(s->tab, GW_HWNDPREV);
    // A window cannot be placed behind itself. When the page already lies directly above the tab
    // control, the window above the page is the one to go behind.
    if (above == page.hwnd) above = GetWindow(page.hwnd, GW_HWNDPREV);
    SetWindowPos(page.hwnd, above ? above : HWND_TOP, area.left, area.top, static_cast<int>(area.right - area.left),
                 static_cast<int>(area.bottom - area.top), SWP_NOACTIVATE);
    // active changes before PSN_SETACTIVE goes out, so a page that queries or changes the sheet
    // from its handler already finds itself active. before is kept for a refusal.
    const int before = s->active;
    s->active = index;
    if (notify_page(sheet, page, PSN_SETACTIVE) == -1) {
        // A page that will not show gives the place back.
        s->active = before;
        if (before >= 0) SendMessage(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(before), 0);
        return false;
    }
    // The old page is hidden only after the new one has accepted, so a refusal leaves it on
    // screen. before is -1 for the first page and during a removal.
    if (before >= 0 && before != index) {
        const sheet_page& old = s->pages[static_cast<size_t>(before)];
        if (old.hwnd) ShowWindow(old.hwnd, SW_HIDE);
    }
    ShowWindow(page.hwnd, SW_SHOW);
    // Needed for callers that did not come from a click, such as PSM_SETCURSEL, apply_all or a
    // removal.
    SendMessage(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    update_buttons(sheet, s);
    return true;
}

// The active page lets go (PSN_KILLACTIVE answers FALSE).
bool leave_active(HWND sheet, const sheet_state* s) {
    // With no active page nothing can object.
    if (s->active < 0) return true;
    const sheet_page& p = s->pages[static_cast<size_t>(s->active)];
    return !p.hwnd || notify_page(sheet, p, PSN_KILLACTIVE) == FALSE;
}

// A switch asked for by message: the old page is asked to leave first, then the new one is shown.
// Choosing the active page again succeeds without notifying anyone. Clicks do not come through
// here; they do the two halves at TCN_SELCHANGING and TCN_SELCHANGE.
bool set_active(HWND sheet, sheet_state* s, int index) {
    if (index == s->active) return true;
    return leave_active(sheet, s) && show_page(sheet, s, index);
}

// Shared by OK, Apply and PSM_APPLY; ok becomes the lParam of PSN_APPLY. It stops at the first
// refusal and takes nothing back: if page 1 of 0, 1 and 2 answers PSNRET_INVALID, page 0 has
// applied, page 2 was not asked, and each changed flag stays set.
bool apply_all(HWND sheet, sheet_state* s, bool ok) {
    if (!leave_active(sheet, s)) return false;
    for (size_t i = 0; i < s->pages.size(); ++i) {
        const sheet_page& p = s->pages[i];
        if (!p.hwnd) continue;
        const LRESULT r = notify_page(sheet, p, PSN_APPLY, ok ? TRUE : FALSE);
        if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
            if (static_cast<int>(i) != s->active) show_page(sheet, s, static_cast<int>(i));
            return false;
        }
    }
    // Only once no page has refused, so that Apply stays enabled after a partial run.
    for (sheet_page& p : s->pages) p.changed = false;
    update_buttons(sheet, s);
    return true;
}

// Carries out a button, whether it was clicked, came from the keyboard or from PSM_PRESSBUTTON.
// Ids that are not the sheet's own buttons do nothing.
void press(HWND sheet, sheet_state* s, int id) {
    switch (id) {
    case IDOK:
        if (!s->buttons || !apply_all(sheet, s, true)) return;
        // A second pass, so a page hears PSN_LASTCHANCEAPPLY only when all the others have
        // applied.
        for (const sheet_page& p : s->pages)
            if (p.hwnd) notify_page(sheet, p, PSN_LASTCHANCEAPPLY);
        EndDialog(sheet, IDOK);
        return;
    case IDCANCEL:
        if (!s->buttons) return;
        if (s->active >= 0) {
            const sheet_page& p = s->pages[static_cast<size_t>(s->active)];
            // Only the active page can veto a cancel, and any answer but 0 does. The PSN_RESET
            // loop comes after this, so no page discards anything while the sheet may still stay.
            if (p.hwnd && notify_page(sheet, p, PSN_QUERYCANCEL)) return;
        }
        for (const sheet_page& p : s->pages)
            if (p.hwnd) notify_page(sheet, p, PSN_RESET);
        EndDialog(sheet, IDCANCEL);
        return;
    case IDC_PROPSHEET_APPLY:
        apply_all(sheet, s, false);
        return;
    case IDHELP:
        if (s->active >= 0) {
            const sheet_page& p = s->pages[static_cast<size_t>(s->active)];
            // Checked here as well as in update_buttons, because PSM_PRESSBUTTON arrives without
            // regard to a disabled Help button.
            if (!p.hwnd || !(p.psp.dwFlags & PSP_HASHELP)) return;
            HELPINFO info{};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.iCtrlId = GetDlgCtrlID(p.hwnd);
            info.hItemHandle = p.hwnd;
            GetCursorPos(&info.MousePos);
            SendMessage(p.hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        }
        return;
    default:
        return;
    }
}

int page_index(const sheet_state* s, HWND page) {
    // Pages not made yet have a null window, so a null argument would otherwise match the first of
    // them.
    if (!page) return -1;
    for (size_t i = 0; i < s->pages.size(); ++i)
        if (s->pages[i].hwnd == page) return static_cast<int>(i);
    return -1;
}

// Ctrl+Tab and Ctrl+Shift+Tab inside a sheet, before the dialog keyboard
// moves the focus with them.
bool ctrl_tab(HWND sheet, const sheet_state* s, const MSG* m) {
    if (m->message != WM_KEYDOWN || m->wParam != static_cast<WPARAM>(VK_TAB) || !(GetKeyState(VK_CONTROL) & 0x8000))
        return false;
    // The message must be for the sheet or a window inside it; PSM_ISDIALOGMESSAGE can pass in one
    // for any window.
    if (m->hwnd != sheet && !IsChild(sheet, m->hwnd)) return false;
    // The tab control handles the key itself and reports the change through TCN_SELCHANGING and
    // TCN_SELCHANGE, as for a click.
    SendMessage(s->tab, WM_KEYDOWN, VK_TAB, 0);
    return true;
}

// Sees messages before the dialog keyboard does; true means the message is used up. Only key
// presses are of interest, so others leave at once.
bool sheet_filter(MSG* m) {
    if (!m || m->message != WM_KEYDOWN || !m->hwnd) return false;
    // The innermost sheet around the window.
    for (HWND h = m->hwnd; h && IsWindow(h); h = GetParent(h)) {
        if (const sheet_state* s = state_of(h)) return ctrl_tab(h, s, m);
        // GetParent gives a popup's owner, so climbing on would let Ctrl+Tab in a dialog owned by
        // a page switch the sheet behind it.
        if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return false;
}

// A dialog procedure returns only whether it handled a message. The real result goes into
// DWLP_MSGRESULT, and TRUE makes the dialog code pass it on.
LRESULT answer(HWND sheet, LRESULT r) {
    SetWindowLongPtr(sheet, DWLP_MSGRESULT, r);
    return TRUE;
}

INT_PTR sheet_proc(HWND sheet, UINT m, WPARAM w, LPARAM l) {
    static const char name[] = "PropertySheet";
    if (m == WM_INITDIALOG) {
        auto* s = reinterpret_cast<sheet_state*>(l);
        // First of all, since the messages that the steps below cause find the state through
        // state_of.
        SetWindowLongPtr(sheet, DWLP_USER, l);
        // Tells PropertySheet that the window now frees the state. The pointer is then cleared,
        // because it points to a local variable there that a modeless sheet outlives.
        if (s->adopted) *s->adopted = true;
        s->adopted = nullptr;
        if (!lay_out(sheet, s)) {
            log_line(log_level::error, name, "the sheet could not be laid out");
            EndDialog(sheet, -1);
            return FALSE;
        }
        // A start page of 5 in a sheet of three pages becomes 0.
        const int first = s->start >= 0 && s->start < static_cast<int>(s->pages.size()) ? s->start : 0;
        SendMessage(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(first), 0);
        if (!show_page(sheet, s, first)) log_line(log_level::error, name, "page %d could not be shown", first);
        // show_page does this only on success; the buttons must also be right when no page could
        // be shown.
        update_buttons(sheet, s);
        if (s->callback) s->callback(sheet, PSCB_INITIALIZED, 0);
        // The active page's first control has the focus, not the tab control.
        if (s->active >= 0) {
            HWND focus = GetNextDlgTabItem(s->pages[static_cast<size_t>(s->active)].hwnd, HWND(), FALSE);
            if (focus) SetFocus(focus);
        }
        // FALSE keeps the dialog code from setting its own default focus over the one chosen
        // above.
        return FALSE;
    }
    sheet_state* s = state_of(sheet);
    if (!s) return FALSE;
    switch (m) {
    case WM_NCDESTROY:
        // Cleared before the delete, so that state_of answers null from here on.
        SetWindowLongPtr(sheet, DWLP_USER, 0);
        delete s;
        return FALSE;
    case WM_COMMAND:
        // An lParam of 0 means no control sent it, as when the keyboard code turns Enter or Esc
        // into a command.
        if (HIWORD(w) == BN_CLICKED || l == 0) {
            press(sheet, s, LOWORD(w));
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<const NMHDR*>(l);
        if (!nm || nm->hwndFrom != s->tab) return FALSE;
        // The answer is inverted: TRUE stops the tab control from changing, FALSE lets it go on.
        if (nm->code == TCN_SELCHANGING) return answer(sheet, leave_active(sheet, s) ? FALSE : TRUE);
        if (nm->code == TCN_SELCHANGE) {
            // The old page agreed at TCN_SELCHANGING and the selection has moved, so only the
            // showing remains. If that fails, show_page moves the selection back.
            show_page(sheet, s, static_cast<int>(SendMessage(s->tab, TCM_GETCURSEL, 0, 0)));
            return answer(sheet, 0);
        }
        return FALSE;
    }
    case PSM_SETCURSEL: {
        const int index = static_cast<int>(w);
        if (index < 0 || index >= static_cast<int>(s->pages.size())) {
            log_line(log_level::error, name, "no page %d of %zu", index, s->pages.size());
            return answer(sheet, FALSE);
        }
        return answer(sheet, set_active(sheet, s, index) ? TRUE : FALSE);
    }
    case PSM_REMOVEPAGE: {
        const int index = static_cast<int>(w);
        // The last page cannot go.
        if (index < 0 || index >= static_cast<int>(s->pages.size()) || s->pages.size() == 1) {
            log_line(log_level::error, name, "page %d of %zu cannot be removed", index, s->pages.size());
            return answer(sheet, FALSE);
        }
        if (index == s->active) {
            // Its neighbour takes its place, asked as for a click.
            const int next = index + 1 < static_cast<int>(s->pages.size()) ? index + 1 : index - 1;
            // With active at -1 the page to be removed is not sent PSN_KILLACTIVE and cannot
            // object, and show_page has no old page to return to.
            s->active = -1;
            show_page(sheet, s, next);
        }
        HWND doomed = s->pages[static_cast<size_t>(index)].hwnd;
        s->pages.erase(s->pages.begin() + index);
        // Indices above the gap move down by one. Removing active page 1 of three shows page 2,
        // which becomes page 1 here.
        if (s->active > index) --s->active;
        SendMessage(s->tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
        SendMessage(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->active), 0);
        // Last, when the list no longer holds the page, so messages sent during its destruction do
        // not find it there.
        if (doomed) DestroyWindow(doomed);
        update_buttons(sheet, s);
        return answer(sheet, TRUE);
    }
    case PSM_ADDPAGE: {
        sheet_page p;
        if (!take_page(name, reinterpret_cast<const PROPSHEETPAGE*>(l), &p)) return answer(sheet, FALSE);
        s->pages.push_back(std::move(p));
        // After push_back, since insert_tab reads the text from the list. The new page goes last
        // and is not activated.
        insert_tab(s, static_cast<int>(s->pages.size()) - 1);
        return answer(sheet, TRUE);
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
        const int index = page_index(s, HWND(static_cast<uint32_t>(w)));
        if (index < 0) {
            log_line(log_level::error, name, "window %#x is not a page of sheet %#x", static_cast<unsigned>(w),
                     sheet.id());
            return answer(sheet, 0);
        }
        s->pages[static_cast<size_t>(index)].changed = m == PSM_CHANGED;
        update_buttons(sheet, s);
        return answer(sheet, 0);
    }
    case PSM_APPLY:
        return answer(sheet, apply_all(sheet, s, false) ? TRUE : FALSE);
    case PSM_SETTITLE:
        SetWindowText(sheet, l ? reinterpret_cast<const char*>(l) : "");
        return answer(sheet, 0);
    case PSM_PRESSBUTTON: {
        static const int ids[] = {IDOK, IDC_PROPSHEET_APPLY, IDCANCEL, IDHELP};
        // Indexed by the distance from PSBTN_OK: PSBTN_APPLYNOW is 4, so ids[1], the Apply button.
        // The array must follow the order of the PSBTN_ values.
        const int id = w >= PSBTN_OK && w <= PSBTN_HELP ? ids[w - PSBTN_OK] : 0;
        if (!id) log_line(log_level::error, name, "no button %u", static_cast<unsigned>(w));
        if (id) press(sheet, s, id);
        return answer(sheet, 0);
    }
    case PSM_GETTABCONTROL:
        return answer(sheet, static_cast<LRESULT>(s->tab.id()));
    case PSM_ISDIALOGMESSAGE: {
        auto* msg = reinterpret_cast<MSG*>(l);
        if (!msg) return answer(sheet, FALSE);
        // ctrl_tab goes first, because IsDialogMessage would take the Tab key as a move of the
        // focus.
        return answer(sheet, ctrl_tab(sheet, s, msg) || IsDialogMessage(sheet, msg) ? TRUE : FALSE);
    }
    case PSM_GETCURRENTPAGEHWND:
        return answer(sheet, s->active >= 0 ? static_cast<LRESULT>(s->pages[static_cast<size_t>(s->active)].hwnd.id())
                                            : 0);
    case PSM_HWNDTOINDEX:
        return answer(sheet, page_index(s, HWND(static_cast<uint32_t>(w))));
    case PSM_INDEXTOHWND: {
        const int index = static_cast<int>(w);
        const bool ok = index >= 0 && index < static_cast<int>(s->pages.size());
        return answer(sheet, ok ? static_cast<LRESULT>(s->pages[static_cast<size_t>(index)].hwnd.id()) : 0);
    }
    default:
        return FALSE;
    }
}

}  // namespace
}  // namespace controls

namespace win {

// Checks the header, copies the pages, builds the sheet's dialog template in memory and runs it.
// No page window is made here; that waits for WM_INITDIALOG.
INT_PTR PropertySheet(const PROPSHEETHEADER* header) {
    static const char name[] = "PropertySheet";
    using namespace controls;
    register_control_classes();
    static std::once_flag once;
    // After the class library's chain (0), before the dialog keyboard (10).
    std::call_once(once, [] { add_message_filter(5, &sheet_filter); });
    const bool modeless = header && (header->dwFlags & PSH_MODELESS);
    // The two kinds fail differently, since a modeless sheet returns a window and a modal one a
    // button id.
    const INT_PTR failed = modeless ? 0 : -1;
    if (!header || header->nPages == 0 || !header->ppsp) {
        log_line(log_level::error, name, "the sheet has no pages");
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    auto s = std::make_unique<sheet_state>();
    for (UINT i = 0; i < header->nPages; ++i) {
        sheet_page p;
        // One bad page fails the whole sheet. take_page has set the last error, and the unique_ptr
        // frees the pages copied so far.
        if (!take_page(name, &header->ppsp[i], &p)) return failed;
        s->pages.push_back(std::move(p));
    }
    s->start = static_cast<int>(header->nStartPage);
    s->buttons = !modeless;
    s->callback = (header->dwFlags & PSH_USECALLBACK) ? header->pfnCallback : nullptr;
    const bool any_help = std::any_of(s->pages.begin(), s->pages.end(),
                                      [](const sheet_page& p) { return (p.psp.dwFlags & PSP_HASHELP) != 0; });
    res::dialog_form f;
    f.id = IDD_PROPSHEET;
    // A modal dialog is shown by the dialog code itself; a modeless one needs WS_VISIBLE in its
    // template.
    f.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | (modeless ? DWORD(WS_VISIBLE) : DWORD(0));
    f.exstyle = WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP;
    f.font_face = "MS Sans Serif";
    f.font_size = 8;
    f.caption = header->pszCaption ? header->pszCaption : "";
    // The layout sizes it once the font's units are known.
    f.w = 100;
    f.h = 50;
    res::dialog_control tab;
    tab.id = IDC_PROPSHEET_TAB;
    tab.class_name = WC_TABCONTROL;
    tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TCS_MULTILINE;
    f.controls.push_back(tab);
    if (s->buttons) {
        for (const button_spec& b : sheet_buttons) {
            if (b.id == IDHELP && !any_help) continue;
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
    // Before the test of WS_CHILD, because setting that style is a change the callback may make.
    // Its window is null, as none exists yet.
    if (s->callback) s->callback(HWND(), PSCB_PRECREATE, reinterpret_cast<LPARAM>(&f));
    if (f.style & WS_CHILD) {
        f.style = (f.style & ~(WS_POPUP | WS_CAPTION | DS_MODALFRAME)) | DS_CONTROL;
        f.exstyle = (f.exstyle & ~(WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP)) | WS_EX_CONTROLPARENT;
    }
    HWND owner = header->hwndParent;
    // The window owns the state from its WM_INITDIALOG on, and frees it at WM_NCDESTROY.
    bool adopted = false;
    s->adopted = &adopted;
    // Ownership leaves the unique_ptr before the call: a modal sheet is destroyed, and its state
    // freed, by the time the call returns.
    sheet_state* held = s.release();
    INT_PTR r;
    if (!modeless) {
        if (!owner) owner = GetActiveWindow();
        r = DialogBoxIndirectParam(header->hInstance, f, owner, &sheet_proc, reinterpret_cast<LPARAM>(held));
    } else {
        HWND h = CreateDialogIndirectParam(header->hInstance, f, owner, &sheet_proc, reinterpret_cast<LPARAM>(held));
        r = static_cast<INT_PTR>(h.id());
    }
    // WM_INITDIALOG never ran, so no window will free the state. In the other case held may
    // already be deleted and must not be touched.
    if (!adopted) {
        delete held;
        return failed;
    }
    return r;
}

}  // namespace win
}  // namespace port
