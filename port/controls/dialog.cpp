// Dialogs from templates: the dialog class and its default procedure,
// creation with the template's font and units, modal and modeless dialogs,
// ending them, and the dialog-item calls.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "port/controls/controls_internal.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/screens.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// What CreateWindowEx hands the dialog's WM_NCCREATE.
struct dialog_init {
    // Belongs to the caller until attached turns true. From then on the window owns it and
    // WM_NCDESTROY frees it.
    dialog_state* state;
    DLGPROC proc;
    // Set by DefDlgProc once the state hangs on the window, so that a failed creation knows
    // whether it still has to free the state itself.
    bool attached = false;
};

// The messages whose answer is the dialog procedure's own result rather
// than DWLP_MSGRESULT.
bool answers_directly(UINT m) {
    // For these messages the procedure's return value is itself the answer: a focus choice for
    // WM_INITDIALOG, a brush for the colour messages.
    return m == WM_INITDIALOG || (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC);
}

// Pixels that 4 horizontal and 8 vertical dialog units come to. With base_x 6, a width of 200
// units is 200 * 6 / 4 = 300 pixels.
struct font_units {
    int base_x = 0;
    int base_y = 0;
};

// The system font a template without one uses: the cell height of 16.
constexpr const char* default_face = "System";
constexpr int default_height = 16;

// Turns a template's point size into a font height at 96 dots per inch. The height is negative,
// which asks for a character height rather than a cell height: 8 points give 8 * 96 / 72 = 10.67,
// so -11.
LOGFONT dialog_logfont(const std::string& face, int size) {
    LOGFONT lf{};
    if (face.empty() || size <= 0) {
        lf.lfHeight = default_height;
        // The structure starts zeroed and one byte fewer than the field is copied, so the name
        // stays terminated even when it is cut.
        std::strncpy(lf.lfFaceName, default_face, LF_FACESIZE - 1);
    } else {
        lf.lfHeight = -mul_div(size, 96, 72);
        std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    }
    lf.lfWeight = FW_NORMAL;
    return lf;
}

// The base units of a font, measured once per face and height.
font_units units_of(HFONT font, const LOGFONT& lf) {
    static std::mutex lock;
    // Made with new and never deleted, so the map is still there for calls made while static
    // objects are being destroyed.
    static std::map<std::pair<std::string, LONG>, font_units>* cache = new std::map<std::pair<std::string, LONG>, font_units>;
    std::string key = lf.lfFaceName;
    // Face names match without regard to case, so two spellings of one name share an entry.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    {
        std::lock_guard<std::mutex> hold(lock);
        auto it = cache->find({key, lf.lfHeight});
        if (it != cache->end()) return it->second;
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // These units stand when there is no device context or the measuring fails. They make one
    // dialog unit one pixel both ways.
    font_units u{4, 8};
    HDC dc = CreateCompatibleDC(HDC());
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        TEXTMETRIC tm{};
        if (GetTextExtentPoint32(dc, letters, 52, &size) && GetTextMetrics(dc, &tm)) {
            // The average width of the 52 letters, rounded: a total of 338 pixels gives 338 / 26 =
            // 13, then (13 + 1) / 2 = 7, where the exact average is 6.5.
            u.base_x = (size.cx / 26 + 1) / 2;
            u.base_y = tm.tmHeight;
        }
        // The old font goes back in before the context is deleted, so the caller's font is no
        // longer selected anywhere and can be deleted later.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // The lock was not held while measuring. Two threads may therefore measure the same font, and
    // the later one simply stores its units over the earlier ones.
    std::lock_guard<std::mutex> hold(lock);
    // A program has a handful of template fonts; a flood of names (a fuzzer's)
    // starts the cache over.
    if (cache->size() >= 64) cache->clear();
    (*cache)[{key, lf.lfHeight}] = u;
    return u;
}

}  // namespace

// Climbs from a control to the window that can own a dialog. Null stays null, and a child without
// a parent is returned as it is.
HWND top_level_of(HWND hwnd) {
    while (hwnd && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) {
        HWND p = GetParent(hwnd);
        if (!p) break;
        hwnd = p;
    }
    return hwnd;
}

// Centres a window of this size over the owner, or over the work area when there is none. An owner
// spanning 100 to 500 puts a dialog 200 wide at 100 + (400 - 200) / 2 = 200.
POINT centred(HWND owner, int width, int height) {
    RECT area{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
    RECT on = area;
    if (owner) {
        GetWindowRect(owner, &on);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi)) area = mi.rcWork;
    }
    POINT p{on.left + ((on.right - on.left) - width) / 2, on.top + ((on.bottom - on.top) - height) / 2};
    // The lower bound is applied last, so a dialog larger than the area keeps its top left corner
    // in view. In an area from 0 to 800, a width of 1000 gives -200 first and then 0.
    p.x = std::max(area.left, std::min(p.x, area.right - width));
    p.y = std::max(area.top, std::min(p.y, area.bottom - height));
    return p;
}

namespace {

// The control that has the focus when the dialog is active: the one kept,
// else the first tab stop.
HWND focus_target(HWND dlg, dialog_state* s) {
    // The state keeps only a window id, and that control may have been destroyed or moved
    // elsewhere since, hence the checks before it is used.
    HWND kept(s ? s->focus : 0u);
    if (kept && IsWindow(kept) && IsChild(dlg, kept)) return kept;
    return GetNextDlgTabItem(dlg, HWND(), FALSE);
}

// Remembers the focus only while it lies inside the dialog. Otherwise the control kept earlier
// stays, and restore_focus returns to that one.
void keep_focus(HWND dlg, dialog_state* s) {
    HWND f = GetFocus();
    if (s && f && IsChild(dlg, f)) s->focus = f.id();
}

void restore_focus(HWND dlg, dialog_state* s) {
    HWND target = focus_target(dlg, s);
    if (target) dialog_set_focus(target);
}

// The id of the template's default push button; 0 for none.
int default_button_id(HWND dlg) {
    for (HWND c : dialog_controls(dlg))
        if (dialog_code(c) & DLGC_DEFPUSHBUTTON) return GetDlgCtrlID(c);
    return 0;
}

// The window quietly: no log line for a missing control.
HWND item(HWND dlg, int id) {
    // A failed lookup changes the last error, so the caller's value is put back whatever the
    // outcome.
    DWORD saved = GetLastError();
    HWND h = GetDlgItem(dlg, id);
    SetLastError(saved);
    return h;
}

// What the dialog does with a message its procedure left unanswered. The state may be null here,
// so each case that reads it checks first or passes it to a helper that does.
LRESULT dialog_default(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    dialog_state* s = dialog_state_of(dlg);
    switch (m) {
    case WM_NCDESTROY:
        if (s) {
            // The slot is cleared before the state is freed, so that dialog_state_of gives null
            // from here on instead of a dangling pointer.
            SetWindowLongPtr(dlg, dialog_state_slot, 0);
            if (s->font) DeleteObject(s->font);
            delete s;
        }
        return DefWindowProc(dlg, m, w, l);
    case WM_ERASEBKGND: {
        HDC dc(static_cast<uint32_t>(w));
        // The brush is asked for with a message to the dialog itself, so the dialog procedure gets
        // the first say on the background and the default colours come after it.
        HBRUSH brush(static_cast<uint32_t>(SendMessage(dlg, WM_CTLCOLORDLG, w, static_cast<LPARAM>(dlg.id()))));
        if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
        RECT box;
        if (GetClipBox(dc, &box) != ERROR) FillRect(dc, &box, brush);
        return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        HDC dc(static_cast<uint32_t>(w));
        // Edit fields and list boxes take the window colour; the other kinds take the button face,
        // like the dialog around them.
        bool window = m == WM_CTLCOLOREDIT || m == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        return static_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE).id());
    }
    case WM_CLOSE:
        // Closing only posts a cancel command, with a null control when there is no such button.
        // Nothing is destroyed here: whether the dialog ends is up to the handler of IDCANCEL.
        PostMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(item(dlg, IDCANCEL).id()));
        return 0;
    case WM_SETFOCUS:
        restore_focus(dlg, s);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(w) == WA_INACTIVE)
            keep_focus(dlg, s);
        else
            restore_focus(dlg, s);
        return 0;
    case WM_SHOWWINDOW:
        // Hiding may move the focus away, so the focused control is noted while it can still be
        // found.
        if (!w) keep_focus(dlg, s);
        return DefWindowProc(dlg, m, w, l);
    case WM_NEXTDLGCTL: {
        // A non-zero low word in l means w is the handle of the control to focus. Otherwise w
        // gives the direction: zero for the next tab stop, anything else for the previous one.
        HWND target = LOWORD(static_cast<uintptr_t>(l)) ? HWND(static_cast<uint32_t>(w))
                                                         : GetNextDlgTabItem(dlg, GetFocus(), w != 0);
        if (target) dialog_set_focus(target);
        return 0;
    }
    case DM_GETDEFID: {
        // An id set through DM_SETDEFID wins over the button currently drawn as the default. The
        // id travels in the low word with DC_HASDEFID above it, and press_enter tests that mark.
        int id = s && s->def_id ? s->def_id : default_button_id(dlg);
        return id ? static_cast<LRESULT>(MAKELPARAM(id, DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID: {
        if (!s) return FALSE;
        // The old default has to be found before def_id is overwritten, or its button would keep
        // the default look beside the new one.
        int old = s->def_id ? s->def_id : default_button_id(dlg);
        if (HWND b = old ? item(dlg, old) : HWND())
            if (dialog_code(b) & DLGC_DEFPUSHBUTTON) SendMessage(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        s->def_id = static_cast<int>(w);
        // The style changes only on a control that reports itself as a plain push button, so an id
        // naming another kind of control is stored without restyling it.
        if (HWND b = item(dlg, s->def_id))
            if (dialog_code(b) & DLGC_UNDEFPUSHBUTTON) SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    default:
        return DefWindowProc(dlg, m, w, l);
    }
}

LRESULT dialog_class_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) { return DefDlgProc(dlg, m, w, l); }

void fail_creation(HWND dlg, DWORD error) {
    // The error is set last because destroying the window sends messages that may change it.
    if (dlg) DestroyWindow(dlg);
    SetLastError(error);
}

}  // namespace

// Null for anything but a live dialog with a state attached, which leaves out a dialog before
// WM_NCCREATE and after WM_NCDESTROY. Code here calls this again after sending messages, since a
// handler may have destroyed the dialog and freed the state.
dialog_state* dialog_state_of(HWND hwnd) {
    char cls[16];
    DWORD saved = GetLastError();
    // The class is checked before the slot is read, because the extra bytes of another class mean
    // something else. The last error is kept, so this can be used as a plain test.
    bool dialog = hwnd && IsWindow(hwnd) && GetClassName(hwnd, cls, sizeof cls) > 0 && strcasecmp(cls, WC_DIALOG) == 0;
    dialog_state* s = dialog ? reinterpret_cast<dialog_state*>(GetWindowLongPtr(hwnd, dialog_state_slot)) : nullptr;
    SetLastError(saved);
    return s;
}

void register_dialog_class() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = dialog_class_proc;
    // Room in each window for the state pointer, the dialog procedure and its message result.
    wc.cbWndExtra = dialog_extra_bytes;
    wc.hCursor = LoadCursor(HMODULE(), IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClass(&wc);
}

// Multiplies in 64 bits, then divides rounding halves away from zero: 7 * 6 / 4 = 10.5 gives (42 +
// 2) / 4 = 11, and -7 gives -11. A zero divisor gives -1, and a result beyond int is clamped to
// its limits.
int mul_div(int a, int b, int c) {
    if (c == 0) return -1;
    long long p = static_cast<long long>(a) * b;
    long long half = (c < 0 ? -c : c) / 2;
    long long q = ((p < 0) != (c < 0)) ? (p - half) / c : (p + half) / c;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, q)));
}

// Builds the window hidden, then its controls, then sends WM_INITDIALOG. Only a modeless dialog is
// shown here; a modal one is left to run_dialog, which must disable the owner first. Failure
// returns null with the last error set.
HWND create_dialog(HINSTANCE instance, const res::dialog_form& f, HWND parent, DLGPROC proc, LPARAM init, bool modal,
                   const dialog_state* box) {
    static const char name[] = "port::CreateDialog";
    register_classes();
    auto* s = new dialog_state;
    // The copy comes first, so the fields set below replace whatever the message box state held in
    // them.
    if (box) *s = *box;
    // Zero marks a message box, and message_box_info relies on it.
    s->template_id = box ? 0 : f.id;
    s->instance = instance;
    s->modal = modal;
    LOGFONT lf = dialog_logfont(f.font_face, f.font_size);
    s->font = CreateFontIndirect(&lf);
    font_units u = units_of(s->font, lf);
    s->base_x = u.base_x;
    s->base_y = u.base_y;

    DWORD style = f.style;
    DWORD ex = f.exstyle;
    if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTEXTHELP) ex |= WS_EX_CONTEXTHELP;
    if (style & DS_SYSMODAL) ex |= WS_EX_TOPMOST;
    if (style & DS_CONTROL) {
        style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
        // Lets the outer dialog's tab order run through the controls in this one, since collect
        // descends into windows with this style.
        ex |= WS_EX_CONTROLPARENT;
    }
    bool visible = (style & WS_VISIBLE) != 0;
    // Taken off so that the user does not see the dialog filling up. The wish is kept in visible
    // and honoured after WM_INITDIALOG.
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    // The template's size is that of the client area, so the frame and caption are added around it
    // afterwards.
    RECT r{0, 0, mul_div(f.w, s->base_x, 4), mul_div(f.h, s->base_y, 8)};
    AdjustWindowRectEx(&r, style, FALSE, ex);
    int width = r.right - r.left, height = r.bottom - r.top;
    POINT at{0, 0};
    if (!(style & WS_CHILD)) at = centred(parent ? top_level_of(parent) : HWND(), width, height);

    dialog_init di{s, proc};
    HWND dlg = CreateWindowEx(ex, WC_DIALOG, f.caption.c_str(), style, at.x, at.y, width, height, parent, 0, instance,
                              &di);
    if (!dlg) {
        DWORD e = GetLastError();
        // If WM_NCCREATE never took the state, nobody else will free it. Once attached, it goes
        // with the window's WM_NCDESTROY, and freeing it here would do so twice.
        if (!di.attached) {
            if (s->font) DeleteObject(s->font);
            delete s;
        }
        log_line(log_level::error, name, "template %d: the dialog window could not be made (error %u)", f.id, e);
        SetLastError(e);
        return HWND();
    }
    // A copy of the handle, because the state may be freed by a handler while the controls are
    // being made.
    HFONT font = s->font;
    SendMessage(dlg, WM_SETFONT, static_cast<WPARAM>(font.id()), FALSE);
    for (const res::dialog_control& c : f.controls) {
        // Creating a control and setting its font send messages, and a handler may destroy the
        // dialog in reply.
        if (!IsWindow(dlg)) break;
        RECT cr{c.x, c.y, c.x + c.w, c.y + c.h};
        // Edges are scaled rather than sizes, so controls that touch in the template still touch.
        // With base_x 6, x 5 and width 5 run from 8 to 15, and a neighbour at x 10 also starts at
        // 15.
        cr.left = mul_div(cr.left, u.base_x, 4);
        cr.right = mul_div(cr.right, u.base_x, 4);
        cr.top = mul_div(cr.top, u.base_y, 8);
        cr.bottom = mul_div(cr.bottom, u.base_y, 8);
        // An ActiveX control's host reads its class id as the window text.
        const std::string& text = c.text.empty() && !c.clsid.empty() ? c.clsid : c.text;
        HWND ctl = CreateWindowEx(c.exstyle | WS_EX_NOPARENTNOTIFY, c.class_name.c_str(), text.c_str(),
                                  c.style | WS_CHILD | WS_VISIBLE, cr.left, cr.top, cr.right - cr.left,
                                  cr.bottom - cr.top, dlg, static_cast<HMENU>(static_cast<UINT_PTR>(c.id)), instance,
                                  nullptr);
        if (!ctl) {
            DWORD e = GetLastError();
            log_line(log_level::error, name, "template %d: control %d of class \"%s\" could not be made (error %u)",
                     f.id, c.id, c.class_name.c_str(), e);
            // With this style the template accepts a missing control and the rest are still made.
            // Without it, one failure takes down the whole dialog with the controls made so far.
            if (f.style & DS_NOFAILCREATE) continue;
            // The error read above is handed on, or the unknown-class error if none was set, so
            // that the caller never sees success beside a null window.
            fail_creation(dlg, e ? e : DWORD{ERROR_CANNOT_FIND_WND_CLASS});
            return HWND();
        }
        SendMessage(ctl, WM_SETFONT, static_cast<WPARAM>(font.id()), FALSE);
    }
    if (!IsWindow(dlg)) {
        log_line(log_level::error, name, "template %d: the dialog was destroyed while it was made", f.id);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return HWND();
    }
    HWND first = GetNextDlgTabItem(dlg, HWND(), FALSE);
    // The procedure is offered the first tab stop. A non-zero answer accepts it; zero says that
    // the procedure has dealt with the focus itself.
    LRESULT focus = SendMessage(dlg, WM_INITDIALOG, static_cast<WPARAM>(first.id()), init);
    if (!IsWindow(dlg)) {
        log_line(log_level::error, name, "template %d: the dialog was destroyed by WM_INITDIALOG", f.id);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return HWND();
    }
    // Fetched again, as the old pointer may not have outlived the messages sent since.
    s = dialog_state_of(dlg);
    // The control to focus; set now only where the user sees it, so a
    // hidden dialog does not take the activation.
    if (s && focus && first && IsChild(dlg, first)) s->focus = first.id();
    // A modeless dialog already ended in WM_INITDIALOG stays hidden.
    if (s && !modal && !s->ended) {
        if (visible) {
            ShowWindow(dlg, SW_SHOW);
            if (!(style & WS_CHILD) && GetActiveWindow() != dlg) SetActiveWindow(dlg);
        }
        if (focus && IsWindowVisible(dlg) && !IsChild(dlg, GetFocus())) restore_focus(dlg, s);
    }
    return dlg;
}

// Creates the dialog, disables the owner, runs the loop until EndDialog, then enables the owner
// and destroys the window. Returns EndDialog's result, or -1 if creation failed or the dialog went
// away without being ended.
INT_PTR run_dialog(HINSTANCE instance, const res::dialog_form& f, HWND parent, DLGPROC proc, LPARAM init,
                   const dialog_state* box) {
    HWND owner = parent ? top_level_of(parent) : HWND();
    HWND dlg = create_dialog(instance, f, parent, proc, init, true, box);
    if (!dlg) return -1;
    dialog_state* s = dialog_state_of(dlg);
    bool disabled = false;
    // Only an owner that was enabled is disabled and recorded. One already disabled by an outer
    // dialog is left alone, so closing this dialog does not enable it too early.
    if (s && owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        s->owner_disabled = owner;
        disabled = true;
    }
    // EndDialog may already have been called in WM_INITDIALOG. Then nothing is shown, no loop
    // starts, and its result is returned.
    if (s && !s->ended) {
        ShowWindow(dlg, SW_SHOW);
        if (GetActiveWindow() != dlg) SetActiveWindow(dlg);
        // Showing and activating run the dialog's handlers, so the state is fetched anew before
        // each further use.
        s = dialog_state_of(dlg);
        // Unless WM_INITDIALOG chose a control itself.
        if (s && !s->ended && !IsChild(dlg, GetFocus())) {
            restore_focus(dlg, s);
            s = dialog_state_of(dlg);
        }
        if (s && !s->ended) {
            // Tells EndDialog that there is a loop to stop. Before this point a call to it only
            // leaves the result and the ended mark.
            s->loop_running = true;
            port::run_modal_loop(dlg, loop_kind::dialog);
            s = dialog_state_of(dlg);
            if (s) s->loop_running = false;
        }
    }
    // Read before DestroyWindow, which frees the state that holds it.
    INT_PTR result = (s && s->ended) ? s->result : -1;
    // The owner is enabled before the dialog goes, so that the activation
    // returns to it.
    if (disabled && IsWindow(owner) && !IsWindowEnabled(owner) && (!s || s->owner_disabled)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) {
        if (GetActiveWindow() == dlg && owner && IsWindow(owner)) SetActiveWindow(owner);
        DestroyWindow(dlg);
    }
    return result;
}

// Climbs from a control to the dialog that should get its keys. For an edit field in a DS_CONTROL
// page of a property dialog, the page is remembered, the climb goes on, and the outer dialog is
// returned. The page itself is the answer only when no dialog lies further out.
HWND find_dialog_of(HWND hwnd) {
    HWND found;
    for (HWND h = hwnd; h && IsWindow(h);) {
        DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
        if (dialog_state_of(h)) {
            found = h;
            // A dialog inside another as a control: the outer one leads.
            if (!(style & DS_CONTROL) || !(style & WS_CHILD)) return h;
        }
        // The climb ends at a top-level window, so a dialog that merely owns this one is not taken
        // for its parent.
        if (!(style & WS_CHILD)) break;
        h = GetParent(h);
    }
    return found;
}

}  // namespace controls

void register_control_classes() { controls::register_classes(); }

// Gives -1 for a window that is not a dialog, and 0 for a message box.
int dialog_template_id(win::HWND hwnd) {
    controls::dialog_state* s = controls::dialog_state_of(hwnd);
    return s ? s->template_id : -1;
}

// Null pointers skip the values the caller does not want. When the answer is false, none of them
// is written.
bool message_box_info(win::HWND hwnd, std::string* text, std::string* caption, win::UINT* type) {
    controls::dialog_state* s = controls::dialog_state_of(hwnd);
    if (!s || s->template_id != 0) return false;
    if (text) *text = s->text;
    if (caption) *caption = s->caption;
    if (type) *type = s->type;
    return true;
}

win::HWND dialog_of(win::HWND hwnd) { return controls::find_dialog_of(hwnd); }

namespace win {

using namespace controls;

LRESULT DefDlgProc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
        auto* di = cs ? static_cast<dialog_init*>(cs->lpCreateParams) : nullptr;
        // The first WM_NCCREATE ties state and procedure to the window, so the procedure already
        // sees this message. The checks keep a repeated or forwarded one from attaching twice.
        if (di && !di->attached && !dialog_state_of(dlg)) {
            SetWindowLongPtr(dlg, dialog_state_slot, reinterpret_cast<LONG_PTR>(di->state));
            SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(di->proc));
            di->attached = true;
        }
    }
    DLGPROC proc = dialog_state_of(dlg) ? reinterpret_cast<DLGPROC>(GetWindowLongPtr(dlg, DWLP_DLGPROC)) : nullptr;
    if (proc) {
        // Cleared so that an earlier answer is not returned again. A message sent to the dialog
        // from inside its procedure clears it too, so DWLP_MSGRESULT should be set last, just
        // before returning non-zero.
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dlg, m, w, l);
        if (r && answers_directly(m)) return r;
        // The procedure may have destroyed the dialog, and then there are no window bytes left to
        // read the result from.
        if (r) return dialog_state_of(dlg) ? GetWindowLongPtr(dlg, DWLP_MSGRESULT) : 0;
        if (m == WM_INITDIALOG) return 0;
        if (!IsWindow(dlg)) return 0;
    }
    return dialog_default(dlg, m, w, l);
}

namespace {

// A module's template, or null with the error set and a line in the caller's name.
std::shared_ptr<const res::dialog_form> find_template(const char* name, HINSTANCE instance, resource_name id) {
    // Only numeric ids are looked up. A template asked for by name fails with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    auto form = id.is_id() ? res::dialog_template(instance, id.id()) : nullptr;
    if (!form) {
        // Saved before logging, which might change it, and set again afterwards.
        DWORD e = id.is_id() ? GetLastError() : DWORD{ERROR_RESOURCE_NAME_NOT_FOUND};
        log_line(log_level::error, name, "no dialog template %u in module %#x (error %u)", id.id(), instance.id(), e);
        SetLastError(e);
    }
    return form;
}

}  // namespace

HWND CreateDialogIndirectParam(HINSTANCE instance, const res::dialog_form& form, HWND parent, DLGPROC proc,
                               LPARAM init) {
    return create_dialog(instance, form, parent, proc, init, false, nullptr);
}

HWND CreateDialogParam(HINSTANCE instance, resource_name id, HWND parent, DLGPROC proc, LPARAM init) {
    static const char name[] = "port::CreateDialogParam";
    auto form = find_template(name, instance, id);
    if (!form) return HWND();
    return create_dialog(instance, *form, parent, proc, init, false, nullptr);
}

HWND CreateDialog(HINSTANCE instance, resource_name id, HWND parent, DLGPROC proc) {
    return CreateDialogParam(instance, id, parent, proc, 0);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const res::dialog_form& form, HWND parent, DLGPROC proc,
                               LPARAM init) {
    return run_dialog(instance, form, parent, proc, init, nullptr);
}

INT_PTR DialogBoxParam(HINSTANCE instance, resource_name id, HWND parent, DLGPROC proc, LPARAM init) {
    static const char name[] = "port::DialogBoxParam";
    auto form = find_template(name, instance, id);
    if (!form) return -1;
    // The shared pointer in form keeps the template alive until the dialog has closed.
    return run_dialog(instance, *form, parent, proc, init, nullptr);
}

// Records the result and hides the dialog without destroying it. A modal one is destroyed by
// run_dialog once its loop returns; a modeless one stays, hidden, until its creator destroys it.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    static const char name[] = "port::EndDialog";
    dialog_state* s = dialog_state_of(dlg);
    if (!s) {
        if (IsWindow(dlg)) {
            log_line(log_level::error, name, "window %#x is not a dialog", dlg.id());
            SetLastError(ERROR_WINDOW_NOT_DIALOG);
        } else {
            log_line(log_level::error, name, "no such window %#x", dlg.id());
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        }
        return FALSE;
    }
    // A second call still replaces the result, but must not stop a loop again.
    bool was_ended = s->ended;
    s->result = result;
    s->ended = true;
    if (!s->modal) {
        ShowWindow(dlg, SW_HIDE);
        return TRUE;
    }
    HWND owner = GetWindow(dlg, GW_OWNER);
    if (s->owner_disabled) {
        HWND o = s->owner_disabled;
        // Cleared first, which also tells run_dialog that the owner has been given back. The owner
        // is enabled before the dialog hides, since a disabled window should not receive the
        // activation.
        s->owner_disabled = HWND();
        if (IsWindow(o)) EnableWindow(o, TRUE);
    }
    s = dialog_state_of(dlg);
    if (!s) return TRUE;
    bool was_active = GetActiveWindow() == dlg;
    SetWindowPos(dlg, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    if (was_active && owner && IsWindow(owner)) SetActiveWindow(owner);
    s = dialog_state_of(dlg);
    // The loop gets the result cut to int, but run_dialog returns the full value from the state.
    if (s && s->loop_running && !was_ended) port::end_modal_loop(dlg, static_cast<int>(result));
    return TRUE;
}

// A missing control gives 0, which cannot be told from a control that answered 0.
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT message, WPARAM w, LPARAM l) {
    HWND h = GetDlgItem(dlg, id);
    return h ? SendMessage(h, message, w, l) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, const char* text) {
    HWND h = GetDlgItem(dlg, id);
    return h ? SetWindowText(h, text) : FALSE;
}

UINT GetDlgItemText(HWND dlg, int id, char* out, int size) {
    // Emptied first, so the caller has a terminated string even when the control is missing.
    if (out && size > 0) out[0] = '\0';
    HWND h = GetDlgItem(dlg, id);
    return h ? static_cast<UINT>(GetWindowText(h, out, size)) : 0;
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
    // The longest text, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    if (is_signed)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemText(dlg, id, text);
}

// Reads the whole text as one decimal number, with blanks allowed around it. Since 0 is also the
// failure value, translated is what tells them apart: "12a" gives 0 and FALSE, "0" gives 0 and
// TRUE. A signed "-5" comes back as 4294967295 - 4, to be cast to int.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL is_signed) {
    if (translated) *translated = FALSE;
    HWND h = GetDlgItem(dlg, id);
    if (!h) return 0;
    std::string text = window_text(h);
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (!is_signed && *p == '-') return 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure.
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || errno == ERANGE) return 0;
    // The range is checked while the value is still 64 bits wide, before the cast could wrap it.
    if (is_signed ? (v < INT_MIN || v > INT_MAX) : (v < 0 || v > static_cast<long long>(UINT_MAX))) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND h = GetDlgItem(dlg, id);
    if (!h) return FALSE;
    SendMessage(h, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND h = GetDlgItem(dlg, id);
    return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    if (!IsWindow(dlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Goes by id among the direct children only. With first 10, last 12 and check 11, button 11 is
    // checked while 10 and 12 are cleared; a check outside the range clears them all.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(c);
        if (id >= first && id <= last) SendMessage(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

BOOL MapDialogRect(HWND dlg, RECT* rect) {
    static const char name[] = "port::MapDialogRect";
    dialog_state* s = dialog_state_of(dlg);
    if (!s || !rect) {
        log_line(log_level::error, name, "window %#x is not a dialog", dlg.id());
        SetLastError(IsWindow(dlg) ? DWORD{ERROR_WINDOW_NOT_DIALOG} : DWORD{ERROR_INVALID_WINDOW_HANDLE});
        return FALSE;
    }
    // Converts in place with the units stored at creation, the same arithmetic that placed the
    // controls. With base_x 6 and base_y 13, a right edge of 10 becomes 15 and a bottom of 8
    // becomes 13.
    rect->left = mul_div(rect->left, s->base_x, 4);
    rect->right = mul_div(rect->right, s->base_x, 4);
    rect->top = mul_div(rect->top, s->base_y, 8);
    rect->bottom = mul_div(rect->bottom, s->base_y, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    // A size of 0 selects the default system font, so these units need not match those of a dialog
    // with its own font.
    LOGFONT lf = dialog_logfont("", 0);
    HFONT font = CreateFontIndirect(&lf);
    font_units u = units_of(font, lf);
    DeleteObject(font);
    return static_cast<LONG>(MAKELPARAM(u.base_x, u.base_y));
}

}  // namespace win
}  // namespace port
