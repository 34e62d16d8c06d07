// The menu loop: pop-up menus shown by TrackPopupMenu and the menus of a
// frame's menu bar, run on the window system's capture loop (the pointer
// and the keys come here, not to their windows), and the frame's calls
// that draw and open the bar.
#include <algorithm>
#include <cctype>

#include "port/controls/help.h"
#include "port/controls/menu_internal.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/screens.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// One open pop-up menu.
struct level {
    HMENU menu = 0;
    // Held by shared pointer, so a menu destroyed by the owner's handlers while its window stands
    // can still be drawn and searched.
    std::shared_ptr<menu_obj> obj;  // kept while it shows
    HWND window;
    int selected = -1;
    menu_layout layout;
    // The window's place in screen coordinates; the layout counts from its top left corner, so a
    // hit test subtracts this first.
    RECT screen{};
};

// The state of one run of the loop, living on the stack of TrackPopupMenu or track_call. levels
// runs from the outermost menu to the deepest, and level k + 1 is the sub-menu of level k's
// selected item. Outside bar mode level 0 stays open until the loop ends; in bar mode levels may
// be empty while a bar item is highlighted.
struct tracker {
    HWND owner;      // told of the menus; the bar's window in bar mode
    UINT flags = 0;  // TPM_
    bool bar = false;
    int bar_selected = -1;
    std::vector<level> levels;
    UINT picked = 0;
};

// The loop running on this thread, if any.
thread_local tracker* t_tracker = nullptr;

// The whole monitor, not its work area; a point off every screen gets the nearest one.
RECT monitor_of(POINT p) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoA(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcMonitor;
}

POINT screen_point(const MSG& m) {
    // The coordinates are signed: with the capture held, the pointer can be left of or above the
    // window the message names.
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    ClientToScreen(m.hwnd, &p);
    return p;
}

int first_selectable(const menu_obj& m) {
    for (size_t i = 0; i < m.items.size(); ++i)
        if (selectable(m.items[i])) return static_cast<int>(i);
    return -1;
}

// The bar's items in screen coordinates.
bool bar_layout(const tracker& tr, menu_obj** obj, std::shared_ptr<menu_obj>* keep, menu_layout* out) {
    RECT bar, window;
    *keep = live_menu(window_menu(tr.owner));
    if (!*keep || !menu_bar_rect(tr.owner, &bar) || !GetWindowRect(tr.owner, &window)) return false;
    *obj = keep->get();
    *out = layout_bar(**obj, bar);
    // layout_bar answers in window coordinates, while the pointer and the pop-ups are placed on
    // the screen. keep must outlive the caller's use of obj, which is a bare pointer into it.
    for (RECT& r : out->items) OffsetRect(&r, window.left, window.top);
    return true;
}

void redraw_bar(const tracker& tr) {
    // The owner may have been destroyed by a handler while the loop ran.
    if (tr.bar && IsWindow(tr.owner)) DrawMenuBar(tr.owner);
}

// Closes level k and those below it, deepest first; k = 0 closes them all, and a k past the end
// does nothing.
void close_from(tracker& tr, size_t k) {
    while (tr.levels.size() > k) {
        HWND w = tr.levels.back().window;
        // The level leaves the list before its window goes, so whatever runs inside DestroyWindow
        // no longer finds it there.
        tr.levels.pop_back();
        if (IsWindow(w)) DestroyWindow(w);
    }
}

// Shows a menu: at a point by the alignment flags, or (beside non-null)
// next to its item's menu, to the right when there is room; always on the
// monitor of the point. position is its place in the menu it comes from.
bool open_level(tracker& tr, HMENU menu, int position, POINT at, const RECT* beside) {
    static const char name[] = "port::TrackPopupMenu";
    // Sent before the menu is looked up and measured: the owner may add, grey or even destroy
    // items here, and the layout must show the result.
    if (!(tr.flags & TPM_NONOTIFY)) SendMessage(tr.owner, WM_INITMENUPOPUP, menu, MAKELPARAM(position, FALSE));
    level lv;
    lv.menu = menu;
    lv.obj = menu_of(menu, name);
    if (!lv.obj) return false;
    lv.layout = layout_popup(*lv.obj);
    int w = lv.layout.width, h = lv.layout.height;
    RECT mon = monitor_of(at);
    int x = at.x, y = at.y;
    if (beside) {
        // Without room on the right the menu flips to the left of its parent, overlapping it by 3.
        // With a parent at 800..950, a width of 120 and a monitor ending at 1024, 947 + 120 is
        // 1067, so x becomes 800 - 120 + 3 = 683.
        if (x + w > mon.right) x = beside->left - w + 3;
    } else if (!tr.bar) {
        if (tr.flags & TPM_CENTERALIGN) x -= w / 2;
        else if (tr.flags & TPM_RIGHTALIGN) x -= w;
        if (tr.flags & TPM_VCENTERALIGN) y -= h / 2;
        else if (tr.flags & TPM_BOTTOMALIGN) y -= h;
    }
    // The far edge is applied first and the near edge last, so a menu larger than the monitor
    // keeps its top left corner in view.
    x = std::max<int>(mon.left, std::min<int>(x, mon.right - w));
    y = std::max<int>(mon.top, std::min<int>(y, mon.bottom - h));
    lv.screen = RECT{x, y, x + w, y + h};
    lv.obj->shown = POINT{x, y};
    lv.window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WC_MENU, "", WS_POPUP, x, y, w, h,
                               top_level_of(tr.owner), 0, HINSTANCE(), nullptr);
    if (!lv.window) {
        log_line(log_level::error, name, "no window for menu %#lx", static_cast<unsigned long>(menu));
        return false;
    }
    HWND shown = lv.window;
    // Listed before it is shown, because menu_proc finds what to draw by looking the window up in
    // the levels. The push can move the whole vector: references to a level held by callers are
    // stale after this.
    tr.levels.push_back(std::move(lv));
    // Shown without activation, so the owner's window stays the active one.
    SetWindowPos(shown, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return true;
}

void select(tracker& tr, size_t k, int item) {
    // Deeper menus belong to the item selected until now. Level k itself must exist; item may be
    // -1 for no selection.
    close_from(tr, k + 1);
    level& lv = tr.levels[k];
    if (lv.selected == item) return;
    lv.selected = item;
    InvalidateRect(lv.window, nullptr, FALSE);
}

// Opens the sub-menu of level k's selected item; with first, its first
// item chosen.
void open_sub(tracker& tr, size_t k, bool first) {
    level& lv = tr.levels[k];
    if (lv.selected < 0) return;
    const menu_item& it = lv.obj->items[static_cast<size_t>(lv.selected)];
    if (!(it.flags & MF_POPUP) || !pickable(it) || !live_menu(it.id)) return;
    if (tr.levels.size() > k + 1 && tr.levels[k + 1].menu == it.id) return;
    close_from(tr, k + 1);
    // Copied, as is the parent's rectangle below, so that nothing passed to open_level points into
    // a level that may move.
    RECT item = lv.layout.items[static_cast<size_t>(lv.selected)];
    OffsetRect(&item, lv.screen.left, lv.screen.top);
    RECT beside = lv.screen;
    if (!open_level(tr, it.id, lv.selected, POINT{lv.screen.right - 3, item.top - 3}, &beside)) return;
    // Goes through tr.levels again rather than lv, which the new level may have left dangling.
    if (first) select(tr, tr.levels.size() - 1, first_selectable(*tr.levels.back().obj));
}

// Shows the bar item's menu (its first item chosen with first).
void drop(tracker& tr, int item, bool first) {
    // The old menu closes and the highlight moves even when the new item has no menu to open; item
    // -1 just clears both.
    close_from(tr, 0);
    tr.bar_selected = item;
    redraw_bar(tr);
    menu_obj* bar = nullptr;
    std::shared_ptr<menu_obj> keep;
    menu_layout l;
    if (item < 0 || !bar_layout(tr, &bar, &keep, &l)) return;
    const menu_item& it = bar->items[static_cast<size_t>(item)];
    if (!(it.flags & MF_POPUP) || !pickable(it)) return;
    RECT r = l.items[static_cast<size_t>(item)];
    if (!open_level(tr, it.id, item, POINT{r.left, r.bottom}, nullptr)) return;
    if (first) select(tr, 0, first_selectable(*tr.levels[0].obj));
}

// The next selectable item after from going by step, round the menu; -1 for none.
int step_item(const menu_obj& m, int from, int step) {
    int n = static_cast<int>(m.items.size());
    // With nothing selected the walk starts just outside the menu: -1 going down, so the first try
    // is 0, and n going up, so the first try is n - 1.
    int start = from >= 0 ? from : step > 0 ? -1 : n;
    for (int i = 1; i <= n; ++i) {
        // The second modulo brings a negative remainder back into range: from 0 by -1 in a menu of
        // 4, -1 % 4 is -1, and (-1 + 4) % 4 gives 3. The last round returns to from itself, so a
        // lone selectable item is its own neighbour. An empty menu skips the loop, so there is no
        // division by zero.
        int j = ((start + step * i) % n + n) % n;
        if (selectable(m.items[static_cast<size_t>(j)])) return j;
    }
    return -1;
}

// The item of the next column (step 1) or the one before (-1) nearest in
// height to the selected one; -1 when there is no such column.
int column_item(const level& lv, int step) {
    if (lv.selected < 0) return -1;
    const RECT& at = lv.layout.items[static_cast<size_t>(lv.selected)];
    int best = -1;
    LONG best_left = 0, best_gap = 0;
    for (size_t i = 0; i < lv.layout.items.size(); ++i) {
        const RECT& r = lv.layout.items[i];
        // Columns are told apart by their left edges alone; items in the same column or on the
        // wrong side drop out here.
        if (!selectable(lv.obj->items[i]) || (step > 0 ? r.left <= at.left : r.left >= at.left)) continue;
        LONG gap = std::abs(r.top - at.top);
        bool nearer_column = best < 0 || (step > 0 ? r.left < best_left : r.left > best_left);
        // A nearer column replaces the best whatever its height; within one column the smaller gap
        // between tops wins. From an item at top 40, items at 20 and 60 tie with a gap of 20, and
        // the earlier one stays.
        if (nearer_column || (r.left == best_left && gap < best_gap)) {
            best = static_cast<int>(i);
            best_left = r.left;
            best_gap = gap;
        }
    }
    return best;
}

// The items whose mnemonic is ch: the first after from, and how many there are.
int mnemonic_item(const menu_obj& m, int from, char ch, int* count) {
    *count = 0;
    int first = -1, after = -1;
    for (size_t i = 0; i < m.items.size(); ++i) {
        // ch is compared as given, so callers lower its case first.
        if (!selectable(m.items[i]) || mnemonic_of(m.items[i].text) != ch) continue;
        ++*count;
        if (first < 0) first = static_cast<int>(i);
        if (after < 0 && static_cast<int>(i) > from) after = static_cast<int>(i);
    }
    // Falls back to the first match, so repeated presses go round: with matches at 1 and 4, from 1
    // gives 4 and from 4 gives 1, count being 2 both times.
    return after >= 0 ? after : first;
}

// Acts on a chosen item of level k: a sub-menu opens, a command is picked
// (true: the loop ends).
bool choose(tracker& tr, size_t k) {
    level& lv = tr.levels[k];
    if (lv.selected < 0) return false;
    const menu_item& it = lv.obj->items[static_cast<size_t>(lv.selected)];
    if (!pickable(it)) return false;
    if (it.flags & MF_POPUP) {
        open_sub(tr, k, true);
        return false;
    }
    tr.picked = static_cast<UINT>(it.id);
    return true;
}

// The deepest open menu under a screen point and its item there.
bool menu_under(const tracker& tr, POINT p, size_t* k, int* item) {
    // Deepest first, because a sub-menu overlaps its parent's edge and lies on top of it. On a
    // frame or gap the menu is still found, with item -1.
    for (size_t i = tr.levels.size(); i-- > 0;) {
        const level& lv = tr.levels[i];
        if (!PtInRect(&lv.screen, p)) continue;
        *k = i;
        *item = item_at(lv.layout, POINT{p.x - lv.screen.left, p.y - lv.screen.top});
        return true;
    }
    return false;
}

int bar_item_under(const tracker& tr, POINT p) {
    menu_obj* bar = nullptr;
    std::shared_ptr<menu_obj> keep;
    menu_layout l;
    // Outside bar mode this is -1 for every point, which keeps the bar branches of mouse out of a
    // TrackPopupMenu run.
    if (!tr.bar || !bar_layout(tr, &bar, &keep, &l)) return -1;
    int i = item_at(l, p);
    return i >= 0 && selectable(bar->items[static_cast<size_t>(i)]) ? i : -1;
}

bool picks_with(const tracker& tr, UINT message) {
    // The bar's tracker leaves flags at 0, so its menus pick with the left button alone.
    return message == WM_LBUTTONUP || (message == WM_RBUTTONUP && (tr.flags & TPM_RIGHTBUTTON));
}

// One message of the user's; true ends the loop.
bool mouse(tracker& tr, const MSG& m) {
    POINT p = screen_point(m);
    size_t k = 0;
    int item = -1;
    bool over = menu_under(tr, p, &k, &item);
    switch (m.message) {
    case WM_MOUSEMOVE:
        if (over) {
            if (item >= 0 && selectable(tr.levels[k].obj->items[static_cast<size_t>(item)])) {
                select(tr, k, item);
                open_sub(tr, k, false);
            }
        } else if (int b = bar_item_under(tr, p); b >= 0 && b != tr.bar_selected) {
            // Along the bar: the open menu follows the pointer; a bar
            // chosen by the keyboard only shows the item.
            if (tr.levels.empty()) {
                tr.bar_selected = b;
                redraw_bar(tr);
            } else {
                drop(tr, b, false);
            }
        }
        return false;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        // A press on a menu does nothing; the release picks. This lets the user press on the bar,
        // drag to an item and let go.
        if (over) return false;
        if (int b = bar_item_under(tr, p); b >= 0) {
            // The open item's name closes its menu again.
            if (b == tr.bar_selected && !tr.levels.empty()) return true;
            drop(tr, b, false);
            return false;
        }
        // Outside every menu: nothing picked, and the click goes nowhere.
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // A release off the items keeps the loop running, so letting go of the click that opened
        // the menu does not close it.
        if (!over || item < 0 || !picks_with(tr, m.message)) return false;
        select(tr, k, item);
        return choose(tr, k);
    default:
        return false;
    }
}

void move_bar(tracker& tr, int step) {
    menu_obj* bar = nullptr;
    std::shared_ptr<menu_obj> keep;
    menu_layout l;
    if (!bar_layout(tr, &bar, &keep, &l)) return;
    // Read before drop closes the levels: an open menu is replaced by its neighbour's, a bare
    // highlight just moves.
    bool was_open = !tr.levels.empty();
    int to = step_item(*bar, tr.bar_selected, step);
    if (to < 0) return;
    if (was_open) {
        drop(tr, to, true);
    } else {
        tr.bar_selected = to;
        redraw_bar(tr);
    }
}

bool key(tracker& tr, const MSG& m) {
    int vk = static_cast<int>(m.wParam);
    // On the bar itself no level exists, so each case must deal with on_bar before it touches
    // tr.levels[k].
    bool on_bar = tr.bar && tr.levels.empty();
    size_t k = tr.levels.empty() ? 0 : tr.levels.size() - 1;
    switch (vk) {
    case VK_ESCAPE:
        // Esc goes back one step: a sub-menu to its parent, a bar's menu to the highlighted bar
        // item. With nothing left to step back to, it ends the loop.
        if (tr.levels.size() > 1 || (tr.bar && tr.levels.size() == 1)) {
            close_from(tr, tr.levels.size() - 1);
            return false;
        }
        return true;
    case VK_MENU:
    case VK_F10:
        // Alt and F10 leave the bar, but are ignored in a menu of TrackPopupMenu.
        return tr.bar;
    case VK_UP:
    case VK_DOWN:
        if (on_bar) {
            drop(tr, tr.bar_selected, true);
        } else {
            level& lv = tr.levels[k];
            int to = step_item(*lv.obj, lv.selected, vk == VK_UP ? -1 : 1);
            if (to >= 0) select(tr, k, to);
        }
        return false;
    case VK_RIGHT:
    case VK_LEFT: {
        int step = vk == VK_RIGHT ? 1 : -1;
        if (on_bar) {
            move_bar(tr, step);
            return false;
        }
        level& lv = tr.levels[k];
        if (step > 0 && lv.selected >= 0 && (lv.obj->items[static_cast<size_t>(lv.selected)].flags & MF_POPUP)) {
            open_sub(tr, k, true);
            // lv is still good if this does not return: the levels grow just when the sub-menu
            // opens. A sub-menu that could not open lets the arrow go on to the columns and the
            // bar.
            if (tr.levels.size() > k + 1) return false;
        }
        if (step < 0 && k > 0) {
            close_from(tr, k);
            return false;
        }
        if (int to = column_item(lv, step); to >= 0) {
            select(tr, k, to);
            return false;
        }
        // An arrow with no sub-menu, parent or column to go to moves along the bar, opening the
        // neighbour's menu.
        if (tr.bar) move_bar(tr, step);
        return false;
    }
    case VK_RETURN:
        if (on_bar) {
            drop(tr, tr.bar_selected, true);
            return false;
        }
        return choose(tr, k);
    default:
        // Makes the WM_CHAR that character matches against the mnemonics; the keys handled above
        // are not translated, so Enter and Esc bring no character.
        TranslateMessage(&m);
        return false;
    }
}

bool character(tracker& tr, const MSG& m) {
    // Mnemonics are matched in ASCII; the limit also keeps the value in the range tolower accepts.
    if (m.wParam > 0x7F) return false;
    char ch = static_cast<char>(std::tolower(static_cast<int>(m.wParam)));
    int count = 0;
    if (tr.levels.empty()) {
        menu_obj* bar = nullptr;
        std::shared_ptr<menu_obj> keep;
        menu_layout l;
        if (!tr.bar || !bar_layout(tr, &bar, &keep, &l)) return false;
        int to = mnemonic_item(*bar, tr.bar_selected, ch, &count);
        if (to >= 0) drop(tr, to, true);
        return false;
    }
    size_t k = tr.levels.size() - 1;
    int to = mnemonic_item(*tr.levels[k].obj, tr.levels[k].selected, ch, &count);
    if (to < 0) return false;
    select(tr, k, to);
    // A mnemonic that is unique acts at once; a shared one just moves the selection, and Enter
    // chooses.
    return count == 1 && choose(tr, k);
}

bool input(tracker& tr, const MSG* m) {
    if (!m) return false;
    // The range takes in moves and the three buttons' messages and stops short of the wheel.
    if (m->message >= WM_MOUSEMOVE && m->message <= WM_MBUTTONDBLCLK) return mouse(tr, *m);
    // Keys pressed with Alt held, and F10, come as WM_SYSKEYDOWN.
    if (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN) return key(tr, *m);
    if (m->message == WM_CHAR || m->message == WM_SYSCHAR) return character(tr, *m);
    return false;
}

// Runs the loop with the capture on holder; the command picked, 0 for none.
UINT run(tracker& tr, HWND holder) {
    tracker* outer = t_tracker;
    // menu_proc and draw_bar_call reach the state through this pointer, so it must be set while
    // the loop paints.
    t_tracker = &tr;
    SetCapture(holder);
    run_capture_loop(holder, loop_kind::menu, [&](const MSG* m) { return input(tr, m); });
    close_from(tr, 0);
    // Another window may have taken the capture meanwhile, and it must keep it.
    if (GetCapture() == holder) ReleaseCapture();
    t_tracker = outer;
    // Cleared before the redraw, so the bar is drawn without its highlight.
    tr.bar_selected = -1;
    redraw_bar(tr);
    return tr.picked;
}

LRESULT menu_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_MOUSEACTIVATE:
        // A click in a menu must not take the activation from the owner.
        return MA_NOACTIVATE;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Begun and ended even when no level matches: that validates the window, which would
        // otherwise get WM_PAINT again and again.
        HDC dc = BeginPaint(h, &ps);
        if (dc && t_tracker)
            for (const level& lv : t_tracker->levels)
                if (lv.window == h) draw_popup(dc, *lv.obj, lv.layout, lv.selected);
        EndPaint(h, &ps);
        return 0;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

// The frame's calls.

void draw_bar_call(HWND hwnd, HDC dc, const RECT& bar) {
    auto m = live_menu(window_menu(hwnd));
    if (!m) return;
    // The highlight shows on the window whose bar the loop runs for; other frames drawn meanwhile
    // get -1.
    int selected = t_tracker && t_tracker->bar && t_tracker->owner == hwnd ? t_tracker->bar_selected : -1;
    draw_bar(dc, *m, layout_bar(*m, bar), selected);
}

void track_call(HWND hwnd, UINT command, LPARAM l) {
    // One loop at a time on a thread, and a window disabled, as by a modal dialog, does not open
    // its menus.
    if (t_tracker || !IsWindowEnabled(hwnd)) return;
    auto bar = live_menu(window_menu(hwnd));
    if (!bar) return;
    tracker tr;
    tr.owner = hwnd;
    tr.bar = true;
    SendMessage(hwnd, WM_INITMENU, window_menu(hwnd), 0);
    // The handler of WM_INITMENU may have destroyed the window.
    if (!IsWindow(hwnd)) return;
    int start = -1, count = 0;
    bool open = true;
    if (command == SC_MOUSEMENU) {
        // For the mouse l holds a screen point; for the keyboard it holds the character typed, or
        // 0 for the bare key.
        start = bar_item_under(tr, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
    } else if (l) {
        start = mnemonic_item(*bar, -1, static_cast<char>(std::tolower(static_cast<int>(l & 0x7F))), &count);
    } else {
        // The bare key highlights the first selectable item without opening it; an arrow or Enter
        // then drops its menu.
        start = step_item(*bar, -1, 1);
        open = false;
    }
    if (start < 0) return;
    // Set around the first drop because the new window can be painted before run sets the pointer
    // itself.
    t_tracker = &tr;
    if (open) drop(tr, start, command == SC_KEYMENU);
    else tr.bar_selected = start;
    t_tracker = nullptr;
    redraw_bar(tr);
    // Posted, not sent, so the command's handler runs after the loop has unwound and may open
    // menus of its own.
    if (UINT picked = run(tr, hwnd)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<int>(picked), 0), 0);
}

void destroy_menu_call(HMENU menu) {
    if (live_menu(menu)) DestroyMenu(menu);
}

}  // namespace

WNDPROC menu_window_proc() { return menu_proc; }

void install_frame_menu_calls() {
    set_frame_menu_calls(frame_menu_calls{draw_bar_call, track_call, context_help_mode, destroy_menu_call});
}

}  // namespace controls

namespace win {

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    static const char name[] = "port::TrackPopupMenu";
    using namespace controls;
    if (!menu_of(menu, name)) return FALSE;
    if (!IsWindow(owner)) {
        log_line(log_level::error, name, "no owner window %#x for menu %#lx", owner.id(), static_cast<unsigned long>(menu));
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (t_tracker) {
        log_line(log_level::error, name, "a menu already runs on this thread");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    register_classes();
    tracker tr;
    tr.owner = owner;
    tr.flags = flags;
    t_tracker = &tr;
    bool shown = open_level(tr, menu, 0, POINT{x, y}, nullptr);
    t_tracker = nullptr;
    if (!shown) {
        close_from(tr, 0);
        return FALSE;
    }
    // The first menu's own window holds the capture here; in bar mode the frame does.
    UINT picked = run(tr, tr.levels[0].window);
    // The id is the answer and no WM_COMMAND follows; 0 means nothing was picked. Without this
    // flag the result is TRUE even then.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(picked);
    if (picked && !(flags & TPM_NONOTIFY)) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(picked), 0), 0);
    return TRUE;
}

}  // namespace win
}  // namespace port
