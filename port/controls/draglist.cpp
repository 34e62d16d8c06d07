// Drag list boxes: a list box whose rows the user drags to a new place. The
// list box's own handling gets a front that asks the parent (the registered
// drag list message) whether a press starts a drag, reports the pointer as
// it moves (and on a timer, so a pointer held past an edge keeps
// scrolling), and the drop or the cancel.
#include <map>

#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"

namespace port {
namespace controls {

using namespace win;

namespace {

constexpr UINT_PTR drag_timer = 0x444C;
constexpr UINT drag_repeat_ms = 100;
constexpr DWORD scroll_every_ms = 100;
constexpr int mark_size = 8;

// DrawInsert and LBItemFromPt also create entries, so an entry alone does not make a drag list;
// drag_list does.
struct drag_state {
    bool drag_list = false;  // made one by MakeDragList
    bool dragging = false;
    DWORD last_scroll = 0;
    // Tells a list never scrolled from one whose last_scroll tick happens to be 0.
    bool scrolled = false;
    HWND mark_parent;  // where the insertion mark was drawn
    // In mark_parent's client coordinates; empty while no mark is drawn.
    RECT mark{};
};

// Per list box; the GUI thread's only.
std::map<uint32_t, drag_state>& drags() {
    static thread_local std::map<uint32_t, drag_state> m;
    return m;
}

UINT drag_message() {
    static UINT m = RegisterWindowMessage(DRAGLISTMSGSTRING);
    return m;
}

// Sent, not posted: info lives on this stack frame and the parent's answer is the return value.
// Without a parent the answer is 0, so no drag starts.
LRESULT tell(HWND h, UINT code) {
    HWND parent = GetParent(h);
    if (!parent) return 0;
    DRAGLISTINFO info{code, h, {}};
    GetCursorPos(&info.ptCursor);
    return SendMessage(parent, drag_message(), static_cast<WPARAM>(GetDlgCtrlID(h)), reinterpret_cast<LPARAM>(&info));
}

void end_drag(HWND h, UINT code) {
    auto it = drags().find(h.id());
    if (it == drags().end() || !it->second.dragging) return;
    // Cleared before the capture goes: ReleaseCapture brings WM_CAPTURECHANGED back into
    // drag_list_proc, which would otherwise report a drop as a cancel first.
    it->second.dragging = false;
    KillTimer(h, drag_timer);
    if (GetCapture() == h) ReleaseCapture();
    tell(h, code);
}

}  // namespace

bool is_drag_list(HWND h) {
    if (drags().empty()) return false;
    auto it = drags().find(h.id());
    return it != drags().end() && it->second.drag_list;
}

LRESULT drag_list_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto it = drags().find(h.id());
    bool dragging = it != drags().end() && it->second.dragging;
    switch (m) {
    case WM_LBUTTONDOWN: {
        LRESULT r = listbox_base_proc(h, m, w, l);
        LRESULT hit = SendMessage(h, LB_ITEMFROMPOINT, 0, l);
        // A nonzero high word means the point is on no row. The base handler has run by now, so
        // the window and its capture are checked before asking.
        if (!IsWindow(h) || HIWORD(hit) || GetCapture() != h) return r;
        if (tell(h, DL_BEGINDRAG)) {
            // Looked up afresh: the iterator was taken before the parent's code ran, and there may
            // have been no entry then.
            drags()[h.id()].dragging = true;
            SetTimer(h, drag_timer, drag_repeat_ms, nullptr);
        }
        return r;
    }
    case WM_MOUSEMOVE:
        if (!dragging) break;
        tell(h, DL_DRAGGING);
        return 0;
    case WM_TIMER:
        if (w != drag_timer) break;
        // A tick still queued when the drag ended is swallowed here without a report.
        if (dragging) tell(h, DL_DRAGGING);
        return 0;
    case WM_LBUTTONUP:
        if (!dragging) break;
        end_drag(h, DL_DROPPED);
        return 0;
    case WM_KEYDOWN:
        if (!dragging || w != static_cast<WPARAM>(VK_ESCAPE)) break;
        end_drag(h, DL_CANCELDRAG);
        return 0;
    case WM_GETDLGCODE:
        // Asking for all keys during a drag keeps a dialog from taking Escape before WM_KEYDOWN
        // sees it.
        return listbox_base_proc(h, m, w, l) | (dragging ? LRESULT{DLGC_WANTALLKEYS} : 0);
    case WM_CAPTURECHANGED:
        if (dragging) end_drag(h, DL_CANCELDRAG);
        break;
    case WM_NCDESTROY:
        // Keeps a later window with the same id from inheriting this state.
        drags().erase(h.id());
        break;
    default:
        break;
    }
    return listbox_base_proc(h, m, w, l);
}

}  // namespace controls

namespace win {

using namespace controls;

BOOL MakeDragList(HWND list) {
    char cls[16] = "";
    GetClassName(list, cls, sizeof cls);
    if (std::string(cls) != "listbox" || (GetWindowLongPtr(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return FALSE;
    drag_message();
    drags()[list.id()].drag_list = true;
    return TRUE;
}

int LBItemFromPt(HWND list, POINT screen, BOOL auto_scroll) {
    POINT p = screen;
    if (!IsWindow(list) || !ScreenToClient(list, &p)) return -1;
    RECT c;
    GetClientRect(list, &c);
    if (p.x < c.left || p.x >= c.right) return -1;
    if (p.y >= c.top && p.y < c.bottom) {
        LRESULT r = SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
        return HIWORD(r) ? -1 : LOWORD(r);
    }
    if (!auto_scroll) return -1;
    drag_state& d = drags()[list.id()];
    DWORD now = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms,
    // still too soon to scroll.
    if (d.scrolled && now - d.last_scroll < scroll_every_ms) return -1;
    d.scrolled = true;
    d.last_scroll = now;
    int top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
    SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, top + (p.y < c.top ? -1 : 1))), 0);
    return -1;
}

void DrawInsert(HWND parent, HWND list, int item) {
    if (!IsWindow(parent) || !IsWindow(list)) return;
    drag_state& d = drags()[list.id()];
    // Marks are painted straight onto the parent, so the old one goes by having the parent repaint
    // there before the new one is drawn. An item of -1 does only this.
    if (d.mark_parent && !IsRectEmpty(&d.mark)) {
        InvalidateRect(d.mark_parent, &d.mark, TRUE);
        UpdateWindow(d.mark_parent);
    }
    d.mark = RECT{};
    d.mark_parent = parent;
    int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    if (item < 0 || item > n) return;
    RECT row{};
    if (n == 0) {
        SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    } else {
        // The gap after the last row has no row of its own: with 5 rows, item 5 takes row 4 and
        // uses its bottom edge.
        SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(std::min(item, n - 1)), reinterpret_cast<LPARAM>(&row));
        if (item == n) row.top = row.bottom;
    }
    RECT c;
    GetClientRect(list, &c);
    if (row.top < c.top || row.top > c.bottom) return;
    POINT at{0, row.top};
    MapWindowPoints(list, parent, &at, 1);
    RECT wr;
    GetWindowRect(list, &wr);
    POINT left{wr.left, wr.top};
    ScreenToClient(parent, &left);
    // An arrow pointing at the gap before the row.
    d.mark = RECT{left.x - mark_size - 1, at.y - mark_size / 2, left.x - 1, at.y + mark_size / 2 + 1};
    HDC dc = GetDC(parent);
    HBRUSH b = GetSysColorBrush(COLOR_WINDOWTEXT);
    // Columns 9, 7, 5, 3 and 1 pixels tall, left to right, form the head.
    for (int i = 0; i <= mark_size / 2; ++i) {
        RECT line{d.mark.left + i, at.y - (mark_size / 2 - i), d.mark.left + i + 1, at.y + (mark_size / 2 - i) + 1};
        FillRect(dc, &line, b);
    }
    RECT shaft{d.mark.left, at.y - 1, d.mark.right, at.y + 2};
    FillRect(dc, &shaft, b);
    ReleaseDC(parent, dc);
}

}  // namespace win
}  // namespace port
