// What the dialog manager and the controls share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/controls/controls.h"

namespace port {
namespace controls {

// Registers the classes of this library and its message filter (once).
void register_classes();
win::WNDPROC button_proc();
win::WNDPROC static_proc();
win::WNDPROC edit_proc();
win::WNDPROC listbox_proc();
win::WNDPROC combo_proc();
win::WNDPROC scrollbar_proc();
// Gives the frame the drawing and tracking of window bars (once).
void install_window_bars();
// The list box's own handling, and the front a drag list box has before it.
win::LRESULT listbox_base_proc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l);
bool is_drag_list(win::HWND h);
win::LRESULT drag_list_proc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l);

// A control's own record behind the pointer in its first extra bytes: made
// at WM_NCCREATE, freed at WM_NCDESTROY.
constexpr int state_slot = 0;
template <class T>
T* state_of(win::HWND hwnd) {
    return reinterpret_cast<T*>(win::GetWindowLongPtr(hwnd, state_slot));
}
// Makes the record at WM_NCCREATE and frees it at WM_NCDESTROY: true for
// those two, with the default answer in *result.
template <class T>
bool state_life(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l, win::LRESULT* result) {
    if (m == win::WM_NCCREATE) {
        win::SetWindowLongPtr(h, state_slot, reinterpret_cast<win::LONG_PTR>(new T));
    } else if (m == win::WM_NCDESTROY) {
        T* s = state_of<T>(h);
        win::SetWindowLongPtr(h, state_slot, 0);
        delete s;
    } else {
        return false;
    }
    *result = win::DefWindowProc(h, m, w, l);
    return true;
}

// The dialog's record, behind the extra bytes after its DWLP values.
struct dialog_state {
    int template_id = -1;  // 0: a message box
    win::HINSTANCE instance;
    win::HFONT font;  // the dialog's, deleted with it
    int base_x = 0, base_y = 0;
    win::INT_PTR result = 0;
    bool ended = false;
    bool modal = false;
    bool loop_running = false;
    win::HWND owner_disabled;  // the owner DialogBox disabled, until enabled again
    uint32_t focus = 0;        // the control that gets the focus when the dialog is active
    int def_id = 0;            // DM_SETDEFID's; 0: the template's default push button
    // A message box's.
    std::string text, caption;
    win::UINT type = 0;
};
constexpr int dialog_state_slot = 24;
constexpr int dialog_extra_bytes = 32;
// null for a window that is not a live dialog (nothing logged).
dialog_state* dialog_state_of(win::HWND hwnd);

// A dialog made by the dialog manager; box is a message box's record
// (texts and type), null for a template's dialog.
win::HWND create_dialog(win::HINSTANCE instance, const res::dialog_form& form, win::HWND parent, win::DLGPROC proc,
                        win::LPARAM init, bool modal, const dialog_state* box);
win::INT_PTR run_dialog(win::HINSTANCE instance, const res::dialog_form& form, win::HWND parent, win::DLGPROC proc,
                        win::LPARAM init, const dialog_state* box);
void register_dialog_class();
win::HWND find_dialog_of(win::HWND hwnd);

// The controls of a dialog in tab order: its children in z-order, with the
// controls of children that hold controls of their own (WS_EX_CONTROLPARENT)
// in their place.
std::vector<win::HWND> dialog_controls(win::HWND dlg);
// The siblings of a control in its WS_GROUP group, in z-order.
std::vector<win::HWND> control_group(win::HWND control);
// Gives a dialog's control the focus; a control that keeps a selection
// (DLGC_HASSETSEL) then has all its text selected.
void dialog_set_focus(win::HWND control);
// A control's WM_GETDLGCODE answer.
win::UINT dialog_code(win::HWND control, win::MSG* msg = nullptr);

// The top row a list's WM_VSCROLL code asks for, from the top row, the
// rows a page shows and the row count; -1 for a code that moves nothing.
int scrolled_top(win::WPARAM code, int top, int page, int count);

// The dotted frame of the control that has the focus.
void draw_focus_frame(win::HDC dc, win::RECT r, win::COLORREF colour);

// The font a control draws with: the one it was given, else the stock GUI font.
win::HFONT control_font(win::HWND hwnd);
// Asks the parent for the control's colours (WM_CTLCOLORBTN, WM_CTLCOLORSTATIC):
// the brush to fill with, the DC's text colour set; the parent's default is
// the button face with the window text.
win::HBRUSH control_colours(win::HWND hwnd, win::HDC dc, win::UINT message);
// The window's style bits.
inline win::DWORD style_of(win::HWND hwnd) {
    return static_cast<win::DWORD>(win::GetWindowLongPtr(hwnd, win::GWL_STYLE));
}
// Tells the parent (WM_COMMAND with the control's id and the code).
void notify_parent(win::HWND hwnd, win::UINT code);
// The cell height of the control's font.
int font_height(win::HWND hwnd);
// Compares as the sorted lists do: byte by byte, ASCII letters folded.
int compare_folded(const std::string& a, const std::string& b);
// a starts with prefix, ASCII letters folded.
bool starts_folded(const std::string& a, const std::string& prefix);
// The process clipboard's text, its first max bytes; false when it holds none.
bool clipboard_text(win::HWND owner, size_t max, std::string* out);
bool set_clipboard_text(win::HWND owner, const std::string& text);
// The character after a single '&' in a text, in lower case; 0 for none.
char mnemonic_of(const std::string& text);
std::string window_text(win::HWND hwnd);

// Where a top-level window of this size goes: centred on its owner, else
// on the primary monitor's work area, and kept on the owner's monitor.
win::POINT centred(win::HWND owner, int width, int height);

// Rounded a * b / c, as the platform's MulDiv.
int mul_div(int a, int b, int c);

// Watchers in front of a window's procedure (a tooltip's TTF_SUBCLASS
// tools, an up-down's buddy): each sees the window's messages before the
// window does, and one that answers true has handled the message (its
// answer in *result). The window's procedure comes back when its last
// watcher goes, unless someone put another in front meanwhile.
using window_watcher = bool (*)(win::HWND watcher, win::HWND target, win::UINT m, win::WPARAM w, win::LPARAM l,
                                win::LRESULT* result);
void watch_window(win::HWND target, win::HWND watcher, window_watcher fn);
void unwatch_window(win::HWND target, win::HWND watcher);

// The bar controls' procedures, the menu window's, the help pop-up's and
// its message filter.
win::WNDPROC trackbar_proc();
win::WNDPROC updown_proc();
win::WNDPROC progress_proc();
win::WNDPROC tooltip_proc();
win::WNDPROC statusbar_proc();
win::WNDPROC listview_proc();
win::WNDPROC tab_control_proc();
win::WNDPROC drag_image_proc();
win::WNDPROC help_popup_proc();
message_filter help_popup_filter();
// The top-level window of a window.
win::HWND top_level_of(win::HWND hwnd);
// Sends the parent a WM_NOTIFY with the control's id and the code; its answer.
win::LRESULT notify_parent_nm(win::HWND hwnd, win::NMHDR* nm, win::UINT code);

// What the bar controls (scroll bar, trackbar, up-down) share. A held press
// repeats on this timer, first after first_repeat_ms, then every repeat_ms.
constexpr win::UINT_PTR repeat_timer = 1;
constexpr win::UINT first_repeat_ms = 400, repeat_ms = 100;
// Tells the parent what the user did: WM_VSCROLL (vertical) or WM_HSCROLL
// with the code and the position's low word, lParam the control.
void tell_parent_scroll(win::HWND hwnd, bool vertical, win::UINT code, int pos = 0);
// The SB_ code a key gives on a bar (the TB_ codes are the same numbers);
// SB_ENDSCROLL for a key that does nothing there.
win::UINT scroll_key_code(int vk);
// Takes min..max as the range, *pos kept inside it; an inverted one is
// refused with a line under name.
bool set_checked_range(const char* name, int64_t min, int64_t max, int* range_min, int* range_max, int* pos);

}  // namespace controls
}  // namespace port
