// The input queue: what the user did becomes mouse and key messages when the
// thread takes them, in the order it happened; the pointer and its
// confinement; mouse-leave tracking; keys to characters.
#include "port/ui/input.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/backend.h"
#include "port/ui/screens.h"
#include "port/ui/store.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

namespace {

constexpr int VK_CAPITAL = 0x14;
constexpr UINT double_click_ms = 500;

struct raw_input {
    input_event e;
    DWORD time = 0;
    WPARAM keys = 0;   // mouse: the MK_ flags as the event left them
    LPARAM key_l = 0;  // keys: the key message's lParam
    bool sys = false;  // keys: WM_SYSKEYDOWN or WM_SYSKEYUP
};

struct pointer_state {
    std::mutex lock;
    POINT pos{};
    bool clipped = false;
    RECT clip{};
    bool outside = false;  // the display says it left for somewhere not ours
};

pointer_state& pointer() {
    static pointer_state* p = new pointer_state;
    return *p;
}

// The lock is held.
POINT clamp(const pointer_state& p, POINT pt) {
    if (!p.clipped) return pt;
    pt.x = std::min(std::max(pt.x, p.clip.left), p.clip.right - 1);
    pt.y = std::min(std::max(pt.y, p.clip.top), p.clip.bottom - 1);
    return pt;
}

POINT move_pointer(POINT pt) {
    pointer_state& p = pointer();
    std::lock_guard<std::mutex> hold(p.lock);
    p.pos = clamp(p, pt);
    return p.pos;
}

POINT pointer_pos() {
    pointer_state& p = pointer();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.pos;
}

void set_pointer_outside(bool outside) {
    pointer_state& p = pointer();
    std::lock_guard<std::mutex> hold(p.lock);
    p.outside = outside;
}

bool pointer_outside() {
    pointer_state& p = pointer();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.outside;
}

int vk_of(mouse_button b) {
    switch (b) {
    case mouse_button::right:
        return VK_RBUTTON;
    case mouse_button::middle:
        return VK_MBUTTON;
    default:
        return VK_LBUTTON;
    }
}

WPARAM mouse_key_flags() {
    WPARAM k = 0;
    if (GetAsyncKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
    return k;
}

bool in_range(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// The client-area message of a mouse event (0 for the wheel).
UINT client_message(const input_event& e) {
    static const UINT down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    int b = static_cast<int>(e.button);
    if (e.kind == input_event::move) return WM_MOUSEMOVE;
    if (e.kind == input_event::press) return down[b];
    if (e.kind == input_event::release) return down[b] + 1;
    return 0;
}

// The frame's message of a mouse event; 0 where the platform has none here.
UINT frame_message(const input_event& e) {
    if (e.kind == input_event::move) return WM_NCMOUSEMOVE;
    bool press = e.kind == input_event::press;
    if (e.button == mouse_button::left) return press ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP;
    if (e.button == mouse_button::right) return press ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP;
    return 0;
}

// The pointer is over the window's own client area (not a child's).
bool over_client(thread_state& t, window_rec* w, POINT pt) {
    if (pointer_outside() || WindowFromPoint(pt).id() != w->id || !own_window(t, w->id)) return false;
    POINT o = window_client_origin(w);
    RECT c = window_client_area(w);
    return PtInRect(&c, POINT{pt.x - o.x, pt.y - o.y}) != FALSE;
}

// The window keys go to: the focus window, else the active window.
uint32_t key_target(thread_state& t) {
    if (t.focus && own_window(t, t.focus)) return t.focus;
    if (t.active && own_window(t, t.active)) return t.active;
    return 0;
}

}  // namespace

struct input_queue {
    std::deque<raw_input> raw;
    bool have_pending = false;  // pending is made and not yet taken
    bool converting = false;
    MSG pending{};
    uint32_t tracked = 0;  // the window TrackMouseEvent watches
    // The last press, to tell a double click.
    bool click_valid = false;
    uint32_t click_hwnd = 0;
    UINT click_message = 0;
    DWORD click_time = 0;
    POINT click_pt{};
    // The character the display gave the key of the message being made,
    // then of the pending one, then of the last key-down taken, which
    // TranslateMessage uses for that message.
    struct typed_t {
        bool given = false;
        char16_t unit = 0;
        MSG msg{};
    } made_text, pending_text, taken_text;
};

namespace {

input_queue& queue_of(thread_state& t) {
    if (!t.input) t.input = std::make_shared<input_queue>();
    return *t.input;
}

// Ends mouse tracking with one WM_MOUSELEAVE once the pointer is off the
// tracked window's client area.
void check_leave(thread_state& t, input_queue& q, POINT pt) {
    if (!q.tracked) return;
    window_rec* w = own_window(t, q.tracked);
    if (!w) {
        q.tracked = 0;
        return;
    }
    if (over_client(t, w, pt)) return;
    q.tracked = 0;
    PostMessage(HWND(w->id), WM_MOUSELEAVE, 0, 0);
}

// The window a mouse event goes to and what part of it is hit: the capture
// window (its client area, nobody asked), else the deepest window under the
// pointer, asked with WM_NCHITTEST. false when no window of this thread is
// there or it went away while asked.
bool mouse_target(thread_state& t, POINT pt, uint32_t* hwnd, int* hit, bool* captured) {
    *captured = false;
    if (t.capture && own_window(t, t.capture)) {
        *hwnd = t.capture;
        *hit = HTCLIENT;
        *captured = true;
        return true;
    }
    // A disabled top-level window (the owner of a modal dialog) takes what
    // falls on it and drops it; nothing reaches the windows beneath.
    for (uint32_t top : top_level_order()) {
        window_rec* tw = own_window(t, top);
        if (!tw || !(tw->style & WS_VISIBLE)) continue;
        RECT r = window_screen_rect(tw);
        if (!PtInRect(&r, pt)) continue;
        if (tw->style & WS_DISABLED) {
            *hwnd = top;
            *hit = HTERROR;
            return true;
        }
        break;
    }
    window_rec* w = own_window(t, WindowFromPoint(pt).id());
    while (w) {
        uint32_t id = w->id;
        LRESULT r = SendMessage(HWND(id), WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
        w = own_window(t, id);
        if (!w) return false;
        if (r == HTTRANSPARENT) {
            w = is_child(w) ? own_window(t, w->parent) : nullptr;
            continue;
        }
        *hwnd = id;
        *hit = static_cast<int>(r);
        return true;
    }
    return false;
}

// A press on a window that is not the active one asks it (and through
// DefWindowProc its parents) whether to activate its top-level window;
// true when the answer eats the press.
bool mouse_activate(thread_state& t, uint32_t id, int hit, UINT message) {
    window_rec* w = own_window(t, id);
    window_rec* top = w ? window_top_level(t, w) : nullptr;
    if (!top || id == t.active) return false;
    uint32_t top_id = top->id;
    LRESULT answer = SendMessage(HWND(id), WM_MOUSEACTIVATE, static_cast<WPARAM>(top_id), MAKELPARAM(hit, message));
    bool activates = answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT;
    if (activates && own_window(t, top_id) && t.active != top_id) activate(t, top_id, WA_CLICKACTIVE, true);
    return answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
}

bool make_mouse_message(thread_state& t, input_queue& q, const raw_input& r, MSG* out) {
    const input_event& e = r.e;
    set_pointer_outside(false);
    check_leave(t, q, e.screen);
    uint32_t id = 0;
    int hit = HTNOWHERE;
    bool captured = false;
    if (!mouse_target(t, e.screen, &id, &hit, &captured)) return false;
    window_rec* w = own_window(t, id);
    UINT plain = client_message(e);
    bool client = hit == HTCLIENT;
    UINT message = client ? plain : frame_message(e);
    if (hit == HTERROR) message = 0;
    bool eaten = false;
    if (e.kind == input_event::press && message && !captured) {
        // The parents hear of a press in a child first, then the window
        // decides whether the press activates.
        if (client) notify_parents(t, id, plain, &e.screen);
        if (own_window(t, id)) eaten = mouse_activate(t, id, hit, message);
        w = own_window(t, id);
        if (!w) return false;
    }
    if (e.kind == input_event::press && message && !eaten) {
        bool may_double = !client || (w->cls->wc.style & CS_DBLCLKS);
        int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
        if (may_double && q.click_valid && q.click_hwnd == id && q.click_message == message &&
            r.time - q.click_time <= GetDoubleClickTime() && std::abs(e.screen.x - q.click_pt.x) <= cx &&
            std::abs(e.screen.y - q.click_pt.y) <= cy && (client || message == WM_NCLBUTTONDOWN)) {
            message = client ? message + 2 : static_cast<UINT>(WM_NCLBUTTONDBLCLK);
            q.click_valid = false;  // a third press starts over
        } else {
            q.click_valid = true;
            q.click_hwnd = id;
            q.click_message = message;
            q.click_time = r.time;
            q.click_pt = e.screen;
        }
    }
    // The message word names the plain message, a double click too.
    if (!captured) SendMessage(HWND(id), WM_SETCURSOR, static_cast<WPARAM>(id), MAKELPARAM(hit, plain));
    w = own_window(t, id);
    if (!w || !message || eaten) return false;
    WPARAM wp = static_cast<WPARAM>(hit);
    LPARAM lp = MAKELPARAM(e.screen.x, e.screen.y);
    if (client) {
        POINT o = window_client_origin(w);
        wp = r.keys;
        lp = MAKELPARAM(e.screen.x - o.x, e.screen.y - o.y);
    }
    *out = MSG{HWND(id), message, wp, lp, r.time, e.screen};
    return true;
}

// The display gave a window the focus or took it away.
void display_focus(thread_state& t, const input_event& e) {
    uint32_t id = store_window_of_surface(e.surface, nullptr);
    window_rec* w = own_window(t, id);
    if (e.kind == input_event::focus_out) {
        // Only the active window's loss makes the program inactive.
        if (t.active && (!e.surface || t.active == id)) activate(t, 0, WA_INACTIVE, false);
        return;
    }
    if (!w) return;
    if (w->style & WS_DISABLED) {
        // A disabled window (a modal dialog's owner) passes it to the
        // enabled window it owns, which stands above it.
        w = nullptr;
        for (uint32_t top : top_level_order()) {
            window_rec* o = own_window(t, top);
            if (!o || top == id || !(o->style & WS_VISIBLE) || (o->style & WS_DISABLED)) continue;
            uint32_t owner = o->owner;
            while (owner && owner != id) {
                window_rec* up = own_window(t, owner);
                owner = up ? up->owner : 0;
            }
            if (owner == id) {
                w = o;
                break;
            }
        }
        if (!w) return;
    }
    activate(t, w->id, WA_ACTIVE, true);
}

// A window manager placed a window: it goes there through the window
// system, which tells the display back only what a handler changed.
void display_placed(thread_state& t, const input_event& e) {
    window_rec* w = own_window(t, store_display_placed(e.surface, e.rect));
    if (!w || is_child(w)) return;
    RECT now = window_screen_rect(w);
    if (EqualRect(&now, &e.rect)) return;
    SetWindowPos(HWND(w->id), HWND(), e.rect.left, e.rect.top, e.rect.right - e.rect.left, e.rect.bottom - e.rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool make_message(thread_state& t, input_queue& q, const raw_input& r, MSG* out) {
    static const char name[] = "port::ui::make_message";
    const input_event& e = r.e;
    switch (e.kind) {
    case input_event::focus_in:
    case input_event::focus_out:
        display_focus(t, e);
        return false;
    case input_event::close: {
        uint32_t id = store_window_of_surface(e.surface, nullptr);
        window_rec* w = own_window(t, id);
        if (!w) return false;
        if (w->style & WS_DISABLED) {
            log_line(log_level::info, name, "the display asks to close %s, which is disabled; it stays",
                     describe_window(id).c_str());
            return false;
        }
        *out = MSG{HWND(id), WM_SYSCOMMAND, SC_CLOSE, 0, r.time, pointer_pos()};
        return true;
    }
    case input_event::leave:
        set_pointer_outside(true);
        check_leave(t, q, pointer_pos());
        return false;
    case input_event::expose:
        store_expose(t, e.surface, e.rect);
        return false;
    case input_event::configure:
        display_placed(t, e);
        return false;
    case input_event::key_down:
    case input_event::key_up:
    case input_event::text: {
        uint32_t to = key_target(t);
        if (!to) return false;
        *out = MSG{HWND(to), WM_CHAR, e.unit, 1, r.time, pointer_pos()};
        if (e.kind != input_event::text) {
            bool up = e.kind == input_event::key_up;
            // Without a focus window the active window takes the keys as
            // system keys, as on the platform.
            bool sys = r.sys || to != t.focus;
            out->message = sys ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
            int vk = static_cast<int>(e.vk & 0xFF);
            out->wParam = static_cast<WPARAM>(shared_of(vk) ? shared_of(vk) : vk);
            out->lParam = r.key_l;
            q.made_text.given = e.kind == input_event::key_down && e.has_text;
            q.made_text.unit = e.unit;
        }
        return true;
    }
    case input_event::wheel: {
        check_leave(t, q, e.screen);
        uint32_t to = t.focus && own_window(t, t.focus) ? t.focus : WindowFromPoint(e.screen).id();
        if (!to || !own_window(t, to)) return false;
        WPARAM wp = (static_cast<WPARAM>(static_cast<WORD>(e.wheel_delta)) << 16) | r.keys;
        *out = MSG{HWND(to), WM_MOUSEWHEEL, wp, MAKELPARAM(e.screen.x, e.screen.y), r.time, e.screen};
        return true;
    }
    default:
        return make_mouse_message(t, q, r, out);
    }
}

// The character a key gives with the key state of the messages dispatched
// so far (US layout); 0 for none.
char16_t key_character(int vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return static_cast<char16_t>(vk - 'A' + 1);
        return static_cast<char16_t>((shift != caps) ? vk : vk - 'A' + 'a');
    }
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return 13;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    default: break;
    }
    if (ctrl) return 0;
    if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>('0' + vk - VK_NUMPAD0);
    struct symbol {
        int vk;
        char16_t plain, shifted;
    };
    static const symbol symbols[] = {{0xBA, u';', u':'}, {0xBB, u'=', u'+'}, {0xBC, u',', u'<'}, {0xBD, u'-', u'_'},
                                     {0xBE, u'.', u'>'}, {0xBF, u'/', u'?'}, {0xC0, u'`', u'~'}, {0xDB, u'[', u'{'},
                                     {0xDC, u'\\', u'|'}, {0xDD, u']', u'}'}, {0xDE, u'\'', u'"'}, {0x6A, u'*', u'*'},
                                     {0x6B, u'+', u'+'}, {0x6D, u'-', u'-'}, {0x6E, u'.', u'.'}, {0x6F, u'/', u'/'}};
    for (const symbol& s : symbols)
        if (s.vk == vk) return shift ? s.shifted : s.plain;
    return 0;
}

}  // namespace

bool take_input(thread_state& t, MSG* out, uint32_t filter, UINT first, UINT last, bool remove) {
    input_queue& q = *t.input;
    // A handler asked on the way (WM_NCHITTEST, WM_SETCURSOR) that looks at
    // the queue sees no input: the event being made is not in it any more.
    if (q.converting) return false;
    for (;;) {
        if (!q.have_pending) {
            if (q.raw.empty()) return false;
            raw_input r = q.raw.front();
            q.raw.pop_front();
            q.converting = true;
            MSG m{};
            q.made_text = input_queue::typed_t{};
            bool made = make_message(t, q, r, &m);
            q.converting = false;
            if (!made) continue;
            q.pending = m;
            q.pending_text = q.made_text;
            q.have_pending = true;
        }
        // Input for a window destroyed meanwhile is dropped.
        if (!own_window(t, q.pending.hwnd.id())) {
            q.have_pending = false;
            continue;
        }
        if (!filter_passes(t, filter, q.pending.hwnd.id()) || !in_range(q.pending.message, first, last)) return false;
        *out = q.pending;
        if (!remove) return true;
        q.have_pending = false;
        if (out->message == WM_KEYDOWN || out->message == WM_SYSKEYDOWN) {
            q.taken_text = q.pending_text;
            q.taken_text.msg = *out;
        }
        if (g_observer_count.load(std::memory_order_relaxed) > 0)
            notify_observers(observed_message{out->hwnd, out->message, out->wParam, out->lParam, t.tid, true});
        if (out->message == WM_KEYDOWN && out->wParam == static_cast<WPARAM>(VK_F1))
            PostMessage(out->hwnd, WM_KEYF1, 0, 0);
        return true;
    }
}

LRESULT input_default(thread_state& t, window_rec* w, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_MOUSEWHEEL:
        return is_child(w) ? SendMessage(HWND(w->parent), message, wp, lp) : 0;
    case WM_HELP: {
        uint32_t up = is_child(w) ? w->parent : w->owner;
        return up && own_window(t, up) ? SendMessage(HWND(up), message, wp, lp) : 0;
    }
    case WM_KEYF1: {
        HELPINFO hi{};
        hi.cbSize = sizeof hi;
        hi.iContextType = HELPINFO_WINDOW;
        hi.iCtrlId = static_cast<int>(w->ctrl_id);
        hi.hItemHandle = HWND(w->id);
        hi.MousePos = pointer_pos();
        SendMessage(HWND(w->id), WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace ui

void input_feed(const input_event& event) {
    using namespace win;
    ui::thread_state& t = ui::current();
    // An event for a window of another thread goes to that thread.
    int tid = 0;
    if (event.surface && ui::store_window_of_surface(event.surface, &tid) && tid != t.tid) {
        if (auto other = ui::find_thread(tid)) {
            {
                std::lock_guard<std::mutex> hold(other->lock);
                if (!other->gone) {
                    other->forwarded.push_back(event);
                    other->forwarded_count.store(other->forwarded.size(), std::memory_order_release);
                }
            }
            other->wake();
        }
        return;
    }
    ui::raw_input r;
    r.e = event;
    r.time = GetTickCount();
    // The pointer coming in is a move to where it came in.
    if (event.kind == input_event::enter) r.e.kind = input_event::move;
    switch (r.e.kind) {
    case input_event::move:
    case input_event::press:
    case input_event::release:
    case input_event::wheel:
        r.e.screen = ui::move_pointer(event.screen);
        if (event.kind == input_event::press || event.kind == input_event::release)
            ui::set_async_key(ui::vk_of(event.button), event.kind == input_event::press);
        r.keys = ui::mouse_key_flags();
        break;
    case input_event::key_down:
    case input_event::key_up: {
        bool up = event.kind == input_event::key_up;
        int vk = static_cast<int>(event.vk & 0xFF);
        bool was_down = GetAsyncKeyState(vk) < 0;
        ui::set_async_key(vk, !up);
        bool alt = vk == VK_MENU || ui::shared_of(vk) == VK_MENU || GetAsyncKeyState(VK_MENU) < 0;
        r.sys = alt || vk == VK_F10;
        UINT scan = event.scan ? event.scan : MapVirtualKey(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
        DWORD l = 1u | ((scan & 0xFFu) << 16);
        if (event.extended) l |= 1u << 24;
        if (alt) l |= 1u << 29;
        if (up || was_down) l |= 1u << 30;
        if (up) l |= 1u << 31;
        r.key_l = static_cast<LPARAM>(l);
        break;
    }
    default:
        break;
    }
    ui::input_queue& q = ui::queue_of(t);
    // Moves coalesce: the window sees the latest point.
    if (r.e.kind == input_event::move && !q.raw.empty() && q.raw.back().e.kind == input_event::move) {
        q.raw.back() = r;
        return;
    }
    q.raw.push_back(r);
}

void input_reset() {
    ui::thread_state& t = ui::current();
    if (t.input) {
        ui::input_queue& q = *t.input;
        q.raw.clear();
        q.have_pending = false;
        q.tracked = 0;
        q.click_valid = false;
    }
    {
        ui::pointer_state& p = ui::pointer();
        std::lock_guard<std::mutex> hold(p.lock);
        p.pos = win::POINT{0, 0};
        p.clipped = false;
        p.outside = false;
    }
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.forwarded.clear();
        t.forwarded_count.store(0);
    }
    ui::headless_discard();
    for (int vk = 1; vk < 256; ++vk) ui::set_async_key(vk, false);
    for (uint8_t& k : t.key_state) k &= 0x7F;
}

namespace win {

using namespace ui;

BOOL GetCursorPos(POINT* out) {
    static const char name[] = "port::GetCursorPos";
    if (!out) {
        log_line(log_level::error, name, "no point to fill");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = pointer_pos();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    POINT p = move_pointer(POINT{x, y});
    ui::current_backend().warp_pointer(p);
    // The platform follows a warp with a move; drags that warp rely on it.
    input_event e;
    e.kind = input_event::move;
    e.screen = p;
    input_feed(e);
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    pointer_state& s = pointer();
    RECT r{};
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.clipped = rect != nullptr;
        if (rect) {
            r = *rect;
            // An empty rectangle still holds one point.
            r.right = std::max(r.right, r.left + 1);
            r.bottom = std::max(r.bottom, r.top + 1);
            s.clip = r;
            s.pos = clamp(s, s.pos);
        }
    }
    ui::current_backend().confine_pointer(rect ? &r : nullptr);
    return TRUE;
}

BOOL GetClipCursor(RECT* out) {
    static const char name[] = "port::GetClipCursor";
    if (!out) {
        log_line(log_level::error, name, "no rectangle to fill");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pointer_state& s = pointer();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.clipped) {
            *out = s.clip;
            return TRUE;
        }
    }
    // Free: the whole desktop.
    int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    *out = RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return TRUE;
}

UINT GetDoubleClickTime() { return double_click_ms; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    static const char name[] = "port::TrackMouseEvent";
    if (!track || track->cbSize != sizeof *track) {
        log_line(log_level::error, name, "no TRACKMOUSEEVENT or a wrong size");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread_state& t = current();
    input_queue& q = queue_of(t);
    window_rec* w = checked_window(t, track->hwndTrack, name);
    if (!w) return FALSE;
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    if (track->dwFlags & TME_CANCEL) {
        if (q.tracked == w->id) q.tracked = 0;
        return TRUE;
    }
    q.tracked = w->id;
    // Asked while the pointer is already elsewhere: the leave comes at once.
    check_leave(t, q, pointer_pos());
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT m = msg->message;
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
    // The display's own character for the key, when it gave one.
    thread_state& t = current();
    if (t.input) {
        const input_queue::typed_t& typed = t.input->taken_text;
        if (typed.given && typed.msg.hwnd == msg->hwnd && typed.msg.message == m && typed.msg.wParam == msg->wParam &&
            typed.msg.lParam == msg->lParam && typed.msg.time == msg->time) {
            if (typed.unit) PostMessage(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, typed.unit, msg->lParam);
            return TRUE;
        }
    }
    if (char16_t c = key_character(static_cast<int>(msg->wParam & 0xFF)))
        PostMessage(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c, msg->lParam);
    return TRUE;
}

}  // namespace win
}  // namespace port
