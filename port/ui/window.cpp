// The window tree: classes, creation and destruction with their message
// order, parents and owners, z-order, showing, placing, texts and the
// window's long values.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/core/thread_id.h"
#include "port/core/unicode.h"
#include "port/ui/cursor.h"
#include "port/ui/frame.h"
#include "port/ui/store.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace win {
// These handles are position words, not windows: place() compares its argument with them before it
// looks for a sibling with that id.
const HWND HWND_TOP{0u};
const HWND HWND_BOTTOM{1u};
const HWND HWND_TOPMOST{0xFFFFFFFFu};
const HWND HWND_NOTOPMOST{0xFFFFFFFEu};
}  // namespace win

namespace ui {

using namespace win;

// The origin of the window's client area on the screen: each level adds its
// place in its parent's client area and its own frame's left and top.
POINT window_client_origin(const window_rec* w) {
    // A top-level window ends the walk after its own place and frame are added. For a top-level
    // window at left 100 with a 4 pixel frame, holding a frameless child at left 10, the child's x
    // comes to 10 + 100 + 4 = 114.
    POINT p{0, 0};
    while (w) {
        p.x += w->rect.left + w->nc.left;
        p.y += w->rect.top + w->nc.top;
        if (!is_child(w)) break;
        w = own_window(*w->thread, w->parent);
    }
    return p;
}

// Steps back from the client origin by the window's own left and top frame, then adds the full
// outer width and height. This way parents and their frames are counted once, in
// window_client_origin.
RECT window_screen_rect(const window_rec* w) {
    POINT o = window_client_origin(w);
    o.x -= w->nc.left;
    o.y -= w->nc.top;
    return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

// The result starts at 0,0, so its right and bottom are also the client width and height. A window
// 100 wide with 4 pixels of frame on each side gives 92; one only 6 wide gives 0 and not -2, which
// callers rely on when they pack or compare sizes.
RECT window_client_area(const window_rec* w) {
    LONG width = (w->rect.right - w->rect.left) - w->nc.left - w->nc.right;
    LONG height = (w->rect.bottom - w->rect.top) - w->nc.top - w->nc.bottom;
    return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

// A window counts as shown only if it and each parent up to its top-level window have WS_VISIBLE.
// A null window, or a parent that is no longer found, ends the loop and gives false.
bool window_shown(thread_state& t, const window_rec* w) {
    while (w) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (!is_child(w)) return true;
        w = own_window(t, w->parent);
    }
    return false;
}

// Class names are compared without regard to case by storing and looking up this form. The cast to
// unsigned char is needed because tolower is undefined for negative values, which bytes above 127
// give where char is signed.
std::string lower_name(const char* s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// Atomic because windows are created on several threads while set_create_hook may swap the hook;
// CreateWindowEx loads it once and calls that copy.
std::atomic<create_hook> g_create_hook{nullptr};

// The pointer-sized value at a byte offset of the window's extra bytes;
// null when it does not fit.
uint8_t* extra_slot(window_rec* w, int index) {
    // The sign is tested first, as a negative index would turn into a huge size_t. With 16 extra
    // bytes and 8-byte values, offsets 0 to 8 fit, while 9 would need 17 bytes and is refused. The
    // offset need not be aligned, so callers go through memcpy.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return nullptr;
    return w->extra.data() + index;
}

// The window classes registered in the process, by name.
struct class_table {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<class_rec>> classes;  // by lower-case name
    // Counts up with each registered class. When it wraps round to zero the numbers are used up,
    // and RegisterClass then refuses, since zero is also its failure result.
    ATOM next_atom = 0xC000;
};

class_table& classes() {
    static class_table* c = new class_table;  // lives to the very end: threads may end after main
    return *c;
}

// What places a top-level window in the z-order besides its own moves.
// Any thread reorders the one list, and a window's record belongs to its
// own thread, so each thread publishes these here, under the lock, as they
// change.
struct top_rank {
    // Zero means no owner. The defaults are also what rank_of gives for an id without an entry, so
    // such a window sorts as an ordinary, unowned one.
    uint32_t owner = 0;
    bool topmost = false;
};

// What the GUI threads share: the top-level windows of every thread in
// z-order with their ranks, and the threads.
struct desktop {
    // Guards the list, the ranks and the thread table. It is not recursive, and the stores take it
    // after their own lock, so neither a store function nor anything that delivers messages may be
    // called while it is held.
    std::mutex lock;
    std::vector<uint32_t> top_levels;  // z-order, topmost first
    std::unordered_map<uint32_t, top_rank> ranks;
    // Weak, so that the table does not keep the state of an ended thread alive; find_thread turns
    // an entry into a shared pointer for the time of its use.
    std::unordered_map<int, std::weak_ptr<thread_state>> threads;
};

desktop& desk() {
    static desktop* d = new desktop;  // lives to the very end: threads may end after main
    return *d;
}

// Publishes the owner and topmost style of a top-level window of the
// calling thread; the desktop lock is held.
void publish_rank(const window_rec* w) {
    desk().ranks[w->id] = top_rank{w->owner, (w->ex_style & WS_EX_TOPMOST) != 0};
}

// Holds the thread's state and lets other threads know when it ends.
struct thread_holder {
    std::shared_ptr<thread_state> state;
    // Runs when the thread ends, in a fixed order: close the queues to other threads, answer the
    // waiting senders, take the windows off the shared tables, and last drop their stores. Senders
    // are answered early because they may be blocked on this thread.
    ~thread_holder() {
        if (!state) return;
        // The queue is swapped out under the lock and its entries completed after the lock is
        // released, so complete_send never runs with this thread's lock held. Setting gone in the
        // same hold means nobody who takes the lock sees an emptied queue of a thread that still
        // looks alive.
        std::deque<std::shared_ptr<sent_rec>> waiting;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            state->gone = true;
            waiting.swap(state->incoming);
            state->incoming_count = 0;
            state->posted.clear();
            state->remote_count = 0;
        }
        // Nobody will serve these any more: their senders must not wait for ever.
        for (auto& s : waiting) complete_send(s, 0, ERROR_INVALID_WINDOW_HANDLE);
        // Windows die with their thread. Their procedures are not called any
        // more: the thread's other state is already going.
        std::unordered_map<uint32_t, std::shared_ptr<window_rec>> windows;
        // Each window record holds a share of the thread state and the state's map holds the
        // records, so moving the map out breaks that circle. The local map keeps the records alive
        // to the end of the destructor, while the raw pointers in slots are cleared at once.
        windows.swap(state->windows);
        state->slots.clear();
        state->local_posted.clear();
        state->timers.clear();
        state->watches.clear();
        {
            std::lock_guard<std::mutex> hold(desk().lock);
            for (auto& w : windows) {
                // A record that is already dead was taken apart by free_window and only stayed in
                // the map because calls was not zero; its handle and its list entry are gone
                // already.
                if (w.second->dead) continue;
                w.second->dead = true;
                handle_remove(w.first, handle_kind::window);
                auto& tops = desk().top_levels;
                tops.erase(std::remove(tops.begin(), tops.end(), w.first), tops.end());
                desk().ranks.erase(w.first);
            }
            if (!windows.empty())
                log_line(log_level::info, "port::thread_holder",
                         "thread %d ended with %zu windows; they are taken away", state->tid, windows.size());
            desk().threads.erase(state->tid);
        }
        // Their stores and surfaces go too (outside the desktop lock, which
        // the stores take after their own).
        for (auto& w : windows) store_forget(*state, w.first);
    }
};

// Owns the state and ends it with the thread; t_state is the plain pointer to the same object that
// current() tests first.
thread_local thread_holder t_holder;
// Read on every call: the cheap TLS model, as port/ is linked into programs only.
thread_local thread_state* t_state __attribute__((tls_model("initial-exec"))) = nullptr;

// The sibling list a window sits in; the top-level list is shared, so the
// caller holds the desktop lock for it.
std::vector<uint32_t>* sibling_list(thread_state& t, window_rec* w) {
    // A child's list belongs to its parent, and the result is null when that parent is not found,
    // so callers must test it. The pointer leads into live data: it is good only until the parent
    // goes or, for the top-level list, until the desktop lock is released.
    if (is_child(w)) {
        window_rec* p = own_window(t, w->parent);
        return p ? &p->children : nullptr;
    }
    return &desk().top_levels;
}

// Takes the window out of its sibling list and drops its rank. Erasing the rank of a child does no
// harm, as only top-level windows have one. The parent link must still be intact, since it leads
// to the list.
void unlink(thread_state& t, window_rec* w) {
    std::lock_guard<std::mutex> hold(desk().lock);
    std::vector<uint32_t>* list = sibling_list(t, w);
    if (list) list->erase(std::remove(list->begin(), list->end(), w->id), list->end());
    desk().ranks.erase(w->id);
}

// Sets the last error for an id that names no live window.
void set_bad_window_error(uint32_t id) {
    // The upper bits of an id carry its kind. Zero, or an id of the window kind, gives the error
    // for a bad window; an id of some other kind, such as a menu, gives the general error for a
    // bad handle.
    auto kind = static_cast<handle_kind>(id >> handle_kind_shift);
    SetLastError((id == 0 || kind == handle_kind::window) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_HANDLE);
}

// A live window of any thread, leaving the last error alone.
std::shared_ptr<window_rec> quiet_window(uint32_t id) {
    // any_window sets the last error when it finds nothing, so the caller's value is put back
    // afterwards. IsWindow and describe_window rely on this.
    DWORD saved = GetLastError();
    auto w = any_window(id);
    SetLastError(saved);
    return w;
}

// The published rank of a top-level window; the desktop lock is held.
top_rank rank_of(uint32_t id) {
    auto it = desk().ranks.find(id);
    return it == desk().ranks.end() ? top_rank{} : it->second;
}

// Top-level windows: the topmost band first, owned windows above their
// owners; the desktop lock is held.
void order_top_levels(std::vector<uint32_t>& list) {
    // The partition is stable, so windows keep their relative order within each band. The owner
    // rule runs second and therefore wins where the two disagree.
    std::stable_partition(list.begin(), list.end(), [](uint32_t id) { return rank_of(id).topmost; });
    // Each pass moves the first window found below its owner to just above it and starts again. In
    // A, B, C with C owned by A, C is taken out and put before A, giving C, A, B. The bound on the
    // passes ends the loop even if two windows were made owners of each other, where the moves
    // would never settle.
    for (size_t guard = 0; guard < list.size() * list.size() + 1; ++guard) {
        bool moved = false;
        for (size_t i = 0; i < list.size() && !moved; ++i) {
            uint32_t owner = rank_of(list[i]).owner;
            if (!owner) continue;
            auto at = std::find(list.begin(), list.begin() + static_cast<long>(i), owner);
            if (at == list.begin() + static_cast<long>(i)) continue;  // owner not above: fine
            uint32_t id = list[i];
            list.erase(list.begin() + static_cast<long>(i));
            at = std::find(list.begin(), list.end(), owner);
            list.insert(at, id);
            moved = true;
        }
        if (!moved) break;
    }
}

// Places the window in its sibling list after insert_after (HWND_TOP,
// HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a sibling).
void place(thread_state& t, window_rec* w, HWND after) {
    std::lock_guard<std::mutex> hold(desk().lock);
    std::vector<uint32_t>* list = sibling_list(t, w);
    if (!list) return;
    bool top_level = !is_child(w);
    // The style changes before the rank is published, and the rank before the list is ordered,
    // because order_top_levels reads only the ranks. HWND_TOP leaves the band alone: the window
    // goes to the front here and the ordering then puts it back below the topmost ones.
    if (top_level && after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
    if (top_level && after == HWND_NOTOPMOST) w->ex_style &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    if (top_level) publish_rank(w);
    // The window comes out before the position is looked up, so it is never listed twice. If it is
    // named as its own insert_after, it is then not found and goes to the front.
    list->erase(std::remove(list->begin(), list->end(), w->id), list->end());
    if (after == HWND_BOTTOM) {
        list->push_back(w->id);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list->insert(list->begin(), w->id);
    } else {
        // A named sibling sits directly above the window afterwards. A handle that is not in this
        // list, for example a child of another parent, counts as the top.
        auto at = std::find(list->begin(), list->end(), after.id());
        list->insert(at == list->end() ? list->begin() : at + 1, w->id);
    }
    if (top_level) order_top_levels(desk().top_levels);
}

void register_thread(const std::shared_ptr<thread_state>& s) {
    std::lock_guard<std::mutex> hold(desk().lock);
    desk().threads[s->tid] = s;
}

// Marks the window and all below it as going, so that destroying one of them
// again from a handler during the cascade does nothing.
void mark_destroying(thread_state& t, window_rec* w) {
    // Set for the whole subtree before the first WM_DESTROY goes out. DestroyWindow returns at
    // once for a marked window, and notify_parents stops at a marked parent.
    w->destroying = true;
    for (uint32_t c : w->children)
        if (window_rec* cw = own_window(t, c)) mark_destroying(t, cw);
}

// Parents get WM_DESTROY before their children. A handler may change the tree, so the list is read
// after the call and copied, and each id is looked up again. The shared pointer keeps the record
// readable if the handler destroys the window.
void send_destroy(thread_state& t, uint32_t id) {
    window_rec* w = own_window(t, id);
    if (!w) return;
    auto keep = t.windows[id];
    deliver(t, w, WM_DESTROY, 0, 0, t.tid, true);
    std::vector<uint32_t> children = w->children;
    for (uint32_t c : children) send_destroy(t, c);
}

// Children are freed before their parent, so WM_NCDESTROY travels from the deepest window up.
// DestroyWindow calls this after send_destroy; CreateWindowEx calls it directly when WM_NCCREATE
// refuses the window, and then no WM_DESTROY is sent.
void free_window(thread_state& t, uint32_t id) {
    window_rec* w = own_window(t, id);
    if (!w) return;
    auto keep = t.windows[id];
    // A copy, because each freed child removes itself from this very list through unlink.
    std::vector<uint32_t> children = w->children;
    for (uint32_t c : children) free_window(t, c);
    drop_window_timers(t, id);
    drop_window_queue(t, id);
    // A paint the window never ended gives its DC back here.
    if (w->paint_dc) gdi::window_dc_free(HDC(w->paint_dc), gdi::window_dc_use::paint_dc, id);
    w->paint_dc = 0;
    // Capture, focus and activation are given up before WM_NCDESTROY, so the handler no longer
    // finds the dying window in them.
    if (t.capture == id) {
        // The display's grab goes with it, or the pointer stays held.
        t.capture = 0;
        backend_capture_pointer(HWND());
    }
    if (t.focus == id) t.focus = 0;
    if (t.active == id) t.active = 0;
    set_update(t, w, {});
    // The last message, sent while the handle still names the window. Only afterwards is the
    // window unlinked, marked dead and its handle removed, so the handler can still use the
    // handle.
    deliver(t, w, WM_NCDESTROY, 0, 0, t.tid, true);
    frame_forget_menu(w);
    store_forget(t, id);
    unlink(t, w);
    w->dead = true;
    handle_remove(id, handle_kind::window);
    // The slot is a raw pointer found by the index part of the handle; it must be cleared before
    // the record can go.
    t.slots[id & handle_index_mask] = nullptr;
    // While calls is not zero the record stays in the map, marked dead, so that code further up
    // the stack can still test dead after its handler returns.
    if (w->calls == 0) t.windows.erase(id);
}

// The deepest visible, enabled window under p (in w's client coordinates).
window_rec* deepest_at(thread_state& t, window_rec* w, POINT p) {
    // Children are kept topmost first, so the first one that contains the point wins. The right
    // and bottom edges are outside. For the next level the point is made relative to the child's
    // client area: 50 in the parent, with the child at 30 and a frame of 2, becomes 18.
    for (uint32_t c : w->children) {
        window_rec* cw = own_window(t, c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        if (p.x < cw->rect.left || p.x >= cw->rect.right || p.y < cw->rect.top || p.y >= cw->rect.bottom) continue;
        // A disabled child covers what lies below it: the point goes to its parent, not to a
        // sibling underneath.
        if (cw->style & WS_DISABLED) return w;
        return deepest_at(t, cw, POINT{p.x - cw->rect.left - cw->nc.left, p.y - cw->rect.top - cw->nc.top});
    }
    return w;
}

}  // namespace

// When a parent in the chain is not found, the highest window reached so far is returned; null
// comes back only for null.
window_rec* window_top_level(thread_state& t, window_rec* w) {
    while (w && is_child(w)) {
        window_rec* p = own_window(t, w->parent);
        if (!p) break;
        w = p;
    }
    return w;
}

// Returns a copy, so callers can walk it and send messages without the desktop lock. An id in it
// may have died by the time it is used.
std::vector<uint32_t> top_level_order() {
    std::lock_guard<std::mutex> hold(desk().lock);
    return desk().top_levels;
}

void tree_move(thread_state& t, window_rec* w, uint32_t new_parent) {
    // The caller has ruled out that the new parent lies below the window; SetParent does so. The
    // window arrives at the front of its new list. With no new parent it joins the top-level list,
    // where the order is worked out afresh.
    window_rec* p = new_parent ? own_window(t, new_parent) : nullptr;
    std::lock_guard<std::mutex> hold(desk().lock);
    // Out of whichever list holds it: the style may already say otherwise.
    if (window_rec* old = w->parent ? own_window(t, w->parent) : nullptr)
        old->children.erase(std::remove(old->children.begin(), old->children.end(), w->id), old->children.end());
    auto& tops = desk().top_levels;
    tops.erase(std::remove(tops.begin(), tops.end(), w->id), tops.end());
    if (p) {
        w->parent = p->id;
        p->children.insert(p->children.begin(), w->id);
        // Only top-level windows have a rank. Without this line, top_level_rank would still report
        // the window after it had become a child.
        desk().ranks.erase(w->id);
    } else {
        w->parent = 0;
        tops.insert(tops.begin(), w->id);
        publish_rank(w);
        order_top_levels(desk().top_levels);
    }
}

// Works for a window of any thread, as it reads the published rank and not the record. The two
// results are left untouched when it returns false.
bool top_level_rank(uint32_t id, uint32_t* owner, bool* topmost) {
    std::lock_guard<std::mutex> hold(desk().lock);
    auto it = desk().ranks.find(id);
    if (it == desk().ranks.end()) return false;
    *owner = it->second.owner;
    *topmost = it->second.topmost;
    return true;
}

// The new order is first tried on a copy, and nothing is sent when it matches the present one.
// With a topmost T above an ordinary W, raising W gives W, T, which the ordering turns back into
// T, W, so no placing messages go out. The lock is released before SetWindowPos, which takes it
// again in place().
void raise_top_level(thread_state& t, uint32_t id) {
    window_rec* w = own_window(t, id);
    if (!w || is_child(w)) return;
    {
        std::lock_guard<std::mutex> hold(desk().lock);
        std::vector<uint32_t> raised = desk().top_levels;
        raised.erase(std::remove(raised.begin(), raised.end(), id), raised.end());
        raised.insert(raised.begin(), id);
        order_top_levels(raised);
        if (raised == desk().top_levels) return;
    }
    SetWindowPos(HWND(id), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Climbs one parent at a time and looks the window up again on each round, as a handler may have
// destroyed it. The climb ends at a top-level window, at one with WS_EX_NOPARENTNOTIFY, or below a
// parent that is itself being destroyed.
void notify_parents(thread_state& t, uint32_t child, UINT event, const POINT* screen) {
    uint32_t id = child;
    for (;;) {
        window_rec* c = own_window(t, id);
        if (!c || !is_child(c) || (c->ex_style & WS_EX_NOPARENTNOTIFY)) return;
        window_rec* p = own_window(t, c->parent);
        if (!p || p->destroying) return;
        uint32_t parent = p->id;
        // Without a point, the low word is the event and the high word the control id, and lp
        // names the window. A child with id 7 being created gives 0x00070001, as WM_CREATE is 1.
        // On the next round the parent just told takes the child's place in both.
        WPARAM wp = MAKELPARAM(static_cast<int>(event), screen ? 0 : static_cast<int>(c->ctrl_id));
        LPARAM lp = static_cast<LPARAM>(id);
        // With a point, lp holds it in the client coordinates of the parent being told, so it is
        // worked out anew for each level.
        if (screen) {
            POINT o = window_client_origin(p);
            lp = MAKELPARAM(screen->x - o.x, screen->y - o.y);
        }
        SendMessage(HWND(parent), WM_PARENTNOTIFY, static_cast<WPARAM>(static_cast<DWORD>(wp)), lp);
        id = parent;
    }
}

thread_state::thread_state() {
    tid = port::thread_id();
    // Non-blocking, so that wake() never waits on a full counter and drain_wake() never waits on
    // an empty one. If the descriptor could not be made, wake() returns without doing anything.
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0)
        log_line(log_level::error, "port::thread_state", "no wake descriptor for thread %d (errno %d)", tid, errno);
}

thread_state::~thread_state() {
    if (wake_fd >= 0) close(wake_fd);
}

void thread_state::wake() {
    if (wake_fd < 0) return;
    // An eventfd takes exactly eight bytes and adds them to its counter. One read empties the
    // counter, so several wakes before a drain count as one; whoever drains must look through all
    // waiting work and not expect one wake for each item.
    uint64_t one = 1;
    ssize_t n = write(wake_fd, &one, sizeof one);
    (void)n;  // a full counter already wakes the thread
}

void thread_state::drain_wake() {
    uint64_t n;
    ssize_t r = read(wake_fd, &n, sizeof n);
    (void)r;  // an empty counter has nothing to take
}

// The state is made on the thread's first call and entered in the thread table, so find_thread
// finds only threads that have come through here. The returned reference is good for the calling
// thread's life only.
thread_state& current() {
    if (t_state) return *t_state;
    register_screen_exports();
    t_holder.state = std::make_shared<thread_state>();
    t_state = t_holder.state.get();
    register_thread(t_holder.state);
    return *t_state;
}

std::shared_ptr<thread_state> current_shared() {
    current();
    return t_holder.state;
}

// Null means the thread never made a GUI state, or its state is gone. A caller that gets one
// shares ownership, so the state stays readable even if the thread ends meanwhile; gone then tells
// that it has.
std::shared_ptr<thread_state> find_thread(int tid) {
    std::lock_guard<std::mutex> hold(desk().lock);
    auto it = desk().threads.find(tid);
    return it == desk().threads.end() ? nullptr : it->second.lock();
}

std::shared_ptr<window_rec> any_window(uint32_t id) {
    auto w = handle_get<window_rec>(id, handle_kind::window);
    if (!w || w->dead) {
        set_bad_window_error(id);
        return nullptr;
    }
    return w;
}

// The ordinary entry check for calls that work only on the caller's own windows. A live window of
// another thread gives ERROR_ACCESS_DENIED; for a dead or unknown one any_window has already set
// the fitting error.
window_rec* checked_window(thread_state& t, HWND hwnd, const char* name) {
    if (window_rec* w = own_window(t, hwnd.id())) return w;
    if (any_window(hwnd.id())) {
        log_line(log_level::error, name, "window %#x belongs to another thread", hwnd.id());
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    log_line(log_level::error, name, "no such window %#x", hwnd.id());
    return nullptr;
}

std::string describe_window(uint32_t id) {
    char text[64];
    std::snprintf(text, sizeof text, "window %#x", id);
    std::string out = text;
    auto w = quiet_window(id);
    if (!w) return out;
    // The text changes on the window's own thread without a lock, so it is read only there. For
    // other threads the thread number is given instead.
    if (w->thread->tid == port::thread_id())
        out += " (class \"" + w->cls->name + "\", text \"" + w->text + "\")";
    else
        out += " (class \"" + w->cls->name + "\", of thread " + std::to_string(w->thread->tid) + ")";
    return out;
}

}  // namespace ui

namespace win {
using namespace ui;

DWORD GetCurrentThreadId() { return static_cast<DWORD>(current().tid); }

ATOM RegisterClass(const WNDCLASS* cls) {
    static const char name[] = "port::RegisterClass";
    if (!cls || !cls->lpszClassName || !*cls->lpszClassName) {
        log_line(log_level::error, name, "no class name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = lower_name(cls->lpszClassName);
    class_table& table = classes();
    std::lock_guard<std::mutex> hold(table.lock);
    // The key is in lower case, so "Panel" and "PANEL" are the same class and the second
    // registration fails.
    if (table.classes.count(key)) {
        log_line(log_level::error, name, "class \"%s\" is already registered", cls->lpszClassName);
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (table.next_atom == 0) {
        log_line(log_level::error, name, "no class atom left for \"%s\"", cls->lpszClassName);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // The record keeps its own copy of the name and the stored structure points to that copy, so
    // the caller's string may go after the call. Windows share the record and keep it alive for
    // themselves.
    auto rec = std::make_shared<class_rec>();
    rec->name = cls->lpszClassName;
    rec->wc = *cls;
    rec->wc.lpszClassName = rec->name.c_str();
    rec->wc.lpszMenuName = nullptr;
    table.classes[key] = rec;
    return table.next_atom++;
}

BOOL GetClassInfo(HINSTANCE, const char* class_name, WNDCLASS* out) {
    if (!class_name || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The name in the result points into the registered record. Classes are never taken out of the
    // table, so the pointer stays good.
    class_table& table = classes();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.classes.find(lower_name(class_name));
    if (it == table.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    *out = it->second->wc;
    return TRUE;
}

// Arguments are checked first, then the record is made and linked into the tree, and only then do
// messages go out. Each message may destroy the window, so from there on it is looked up by id
// before every further step, and null is returned if it has gone.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, void* param) {
    static const char name[] = "port::CreateWindowEx";
    thread_state& t = current();
    std::shared_ptr<class_rec> cls;
    {
        class_table& table = classes();
        std::lock_guard<std::mutex> hold(table.lock);
        auto it = class_name ? table.classes.find(lower_name(class_name)) : table.classes.end();
        if (it != table.classes.end()) cls = it->second;
    }
    if (!cls) {
        log_line(log_level::error, name, "no window class \"%s\"", class_name ? class_name : "(null)");
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return HWND();
    }
    window_rec* parent_rec = nullptr;
    if (style & WS_CHILD) {
        if (!parent) {
            log_line(log_level::error, name, "a child window of class \"%s\" needs a parent", cls->name.c_str());
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return HWND();
        }
    }
    if (parent) {
        parent_rec = checked_window(t, parent, name);
        if (!parent_rec) return HWND();
    }
    auto w = std::make_shared<window_rec>();
    w->thread = current_shared();
    w->cls = cls;
    // WS_VISIBLE is held back so that nothing shows half made; the ShowWindow near the end acts on
    // the style argument, which still has it.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    // An overlapped window always has a caption, as on the platform.
    if (!(style & (WS_CHILD | WS_POPUP))) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;
    w->ex_style = ex_style;
    w->proc = cls->wc.lpfnWndProc;
    // Zeroed, so a value read before it is set is zero; a negative size in the class counts as
    // none.
    w->extra.assign(static_cast<size_t>(std::max(cls->wc.cbWndExtra, 0)), 0);
    w->instance = instance;
    if (style & WS_CHILD) {
        w->parent = parent.id();
        w->ctrl_id = menu_or_id;
    } else if (menu_or_id) {
        // For a child this argument is the control id, for other windows a menu handle. The range
        // is tested before the cast, as cutting a larger value to 32 bits could make it look like
        // a live menu.
        if (menu_or_id > 0xFFFFFFFFu ||
            handle_kind_of(static_cast<uint32_t>(menu_or_id)) != handle_kind::menu) {
            log_line(log_level::error, name, "a window of class \"%s\" given %#lx, which is no live menu",
                     cls->name.c_str(), static_cast<unsigned long>(menu_or_id));
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return HWND();
        }
        w->menu = menu_or_id;
    }
    if (!(style & WS_CHILD) && parent_rec) {
        // The owner of a pop-up is the top-level window above the one given.
        window_rec* o = parent_rec;
        while (is_child(o)) o = own_window(t, o->parent);
        w->owner = o->id;
        if (o->ex_style & WS_EX_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
    }
    // The default in x decides for y as well, and the one in width for height, whatever the caller
    // gave for the second value.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->normal_rect = w->rect;
    uint32_t id = handle_insert(handle_kind::window, w);
    if (!id) {
        log_line(log_level::error, name, "no handle left for a window of class \"%s\"", cls->name.c_str());
        return HWND();
    }
    w->id = id;
    size_t index = id & handle_index_mask;
    // Slots are indexed by the handle's index part and grow as needed, with null in the gaps. The
    // map owns the record, and the slot only points to it.
    if (t.slots.size() <= index) t.slots.resize(index + 1, nullptr);
    t.slots[index] = w.get();
    t.windows[id] = w;
    if (is_child(w.get())) {
        parent_rec->children.push_back(id);  // new children go to the bottom
    } else {
        std::lock_guard<std::mutex> hold(desk().lock);
        // Starts at the front, after which the ordering moves it below the topmost band unless it
        // is topmost itself.
        desk().top_levels.insert(desk().top_levels.begin(), id);
        publish_rank(w.get());
        order_top_levels(desk().top_levels);
    }
    HWND h(id);
    // A window the move and size loop can size is held to the sizes its
    // WM_GETMINMAXINFO allows from the start.
    if ((style & WS_THICKFRAME) || !(style & (WS_CHILD | WS_POPUP))) {
        MINMAXINFO mm = min_max_info(t, w.get());
        if (!own_window(t, id)) {
            log_line(log_level::error, name, "the window of class \"%s\" was destroyed while it was made",
                     cls->name.c_str());
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return HWND();
        }
        // The upper bound is applied last and wins if the two conflict. A width of 0 left by
        // CW_USEDEFAULT with a smallest size of 120 becomes 120.
        width = std::min(std::max(width, static_cast<int>(mm.ptMinTrackSize.x)), static_cast<int>(mm.ptMaxTrackSize.x));
        height = std::min(std::max(height, static_cast<int>(mm.ptMinTrackSize.y)), static_cast<int>(mm.ptMaxTrackSize.y));
        w->rect = RECT{x, y, x + width, y + height};
        w->normal_rect = w->rect;
    }
    // The order of the fields is that of the structure: height before width and y before x. The
    // sizes are the ones after defaults and limits, so WM_CREATE sees what the window really has.
    // The structure lives on this stack and is good only during the two creation messages.
    CREATESTRUCT cs{param, instance, menu_or_id, parent, height, width, y, x, static_cast<LONG>(style), title,
                    cls->name.c_str(), ex_style};
    // Called with the window already in the tree but before WM_NCCREATE, so a procedure set here
    // receives both creation messages.
    if (create_hook hook = g_create_hook.load()) {
        hook(h);
        if (!own_window(t, id)) {
            log_line(log_level::error, name, "the window of class \"%s\" was destroyed by the creation hook",
                     cls->name.c_str());
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return HWND();
        }
    }
    // A refusal here frees the window directly: it gets WM_NCDESTROY but no WM_DESTROY, as it
    // never saw WM_CREATE.
    if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        log_line(log_level::error, name, "WM_NCCREATE of class \"%s\" refused the window", cls->name.c_str());
        if (own_window(t, id)) free_window(t, id);
        return HWND();
    }
    // The frame is worked out before WM_CREATE, so its handler already finds the right client area
    // for placing children.
    if (window_rec* cw = own_window(t, id)) frame_recalc(t, cw, nullptr);
    // Only -1 refuses. This window goes the full way through DestroyWindow, because its handler
    // may have made children and other things that WM_DESTROY must release.
    if (own_window(t, id) && SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        log_line(log_level::error, name, "WM_CREATE of class \"%s\" refused the window", cls->name.c_str());
        DestroyWindow(h);
        return HWND();
    }
    // The first WM_SIZE and WM_MOVE are sent here directly, since no SetWindowPos has run that
    // would lead to them.
    if (window_rec* cw = own_window(t, id)) {
        RECT c = window_client_area(cw);
        SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    if (window_rec* cw = own_window(t, id)) SendMessage(h, WM_MOVE, 0, MAKELPARAM(cw->rect.left + cw->nc.left, cw->rect.top + cw->nc.top));
    if (own_window(t, id)) notify_parents(t, id, WM_CREATE, nullptr);
    if ((style & WS_VISIBLE) && own_window(t, id)) ShowWindow(h, SW_SHOW);
    if (!own_window(t, id)) {
        log_line(log_level::error, name, "the window of class \"%s\" was destroyed while it was made", cls->name.c_str());
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return HWND();
    }
    return h;
}

// The steps run in this order: tell the parents, mark the subtree, hide, destroy owned windows,
// send WM_DESTROY downwards, free upwards. For a parent P with a child C the messages are
// WM_DESTROY to P and C, then WM_NCDESTROY to C and P.
BOOL DestroyWindow(HWND hwnd) {
    static const char name[] = "port::DestroyWindow";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return FALSE;
    if (w->destroying) return TRUE;  // already on its way, from an outer call
    // Holds the record through the whole cascade; without it the tests of dead below could read
    // freed memory.
    auto keep = t.windows[w->id];
    // The parents hear of it before anything of it goes.
    notify_parents(t, w->id, WM_DESTROY, nullptr);
    // A parent's handler may itself have destroyed the window. That counts as success, and going
    // on would send everything twice.
    if (w->dead || w->destroying) return TRUE;
    mark_destroying(t, w);
    if (w->style & WS_VISIBLE)
        SetWindowPos(hwnd, HWND(), 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Owned windows go with their owner, before it.
    std::vector<uint32_t> owned;
    {
        std::lock_guard<std::mutex> hold(desk().lock);
        for (uint32_t id : desk().top_levels) {
            window_rec* o = own_window(t, id);
            if (o && o->owner == hwnd.id() && !o->destroying) owned.push_back(id);
        }
    }
    // The ids were gathered under the lock, but the destroying happens outside it, as it takes the
    // lock again. Destroying one owned window can take others along, hence the fresh lookup of
    // each.
    for (uint32_t id : owned)
        if (own_window(t, id)) DestroyWindow(HWND(id));
    send_destroy(t, hwnd.id());
    free_window(t, hwnd.id());
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return quiet_window(hwnd.id()) ? TRUE : FALSE; }

}  // namespace win

// Swaps in one step and returns the former hook, so the caller can put it back later; null turns
// the hook off.
create_hook set_create_hook(create_hook hook) { return ui::g_create_hook.exchange(hook); }

namespace win {

// Accepts a window of any thread. All windows live in this process, so the process id is simply
// our own.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
    auto w = any_window(hwnd.id());
    if (!w) return 0;
    if (process_id) *process_id = static_cast<DWORD>(getpid());
    return static_cast<DWORD>(w->thread->tid);
}

HWND GetParent(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::GetParent");
    if (!w) return HWND();
    return HWND(is_child(w) ? w->parent : w->owner);
}

HWND SetParent(HWND child, HWND new_parent) {
    static const char name[] = "port::SetParent";
    thread_state& t = current();
    window_rec* w = checked_window(t, child, name);
    if (!w) return HWND();
    window_rec* p = nullptr;
    if (new_parent) {
        p = checked_window(t, new_parent, name);
        if (!p) return HWND();
        // Walks up from the new parent to make sure the window is not among its own ancestors.
        // Such a circle would make every walk towards the top-level window endless, the one in
        // window_client_origin included.
        for (window_rec* a = p; a; a = is_child(a) ? own_window(t, a->parent) : nullptr) {
            if (a == w) {
                log_line(log_level::error, name, "window %#x cannot go below itself", child.id());
                SetLastError(ERROR_INVALID_PARAMETER);
                return HWND();
            }
        }
    }
    HWND old(is_child(w) ? w->parent : 0u);
    // The old place on the screen and the old top-level window must be taken before the move,
    // because afterwards the parent chain gives the new ones. store_relink needs both. The result
    // is null for a window that was not a child.
    uint32_t old_top_id = store_top_id(t, w);
    RECT old_screen = window_screen_rect(w);
    if (p) w->style |= WS_CHILD;
    tree_move(t, w, p ? p->id : 0u);
    store_relink(t, w, old_top_id, old_screen);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    static const char name[] = "port::GetWindow";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return HWND();
    if (relation == GW_CHILD) return w->children.empty() ? HWND() : HWND(w->children.front());
    if (relation == GW_OWNER) return HWND(w->owner);
    // Works on a copy taken under the lock, as other threads may reorder the top-level list at any
    // time. Neighbours in that list can belong to other threads.
    std::vector<uint32_t> list;
    {
        std::lock_guard<std::mutex> hold(desk().lock);
        std::vector<uint32_t>* l = sibling_list(t, w);
        if (l) list = *l;
    }
    if (list.empty()) return HWND();
    auto at = std::find(list.begin(), list.end(), w->id);
    switch (relation) {
    case GW_HWNDFIRST:
        return HWND(list.front());
    case GW_HWNDLAST:
        return HWND(list.back());
    case GW_HWNDNEXT:
        return (at == list.end() || at + 1 == list.end()) ? HWND() : HWND(*(at + 1));
    case GW_HWNDPREV:
        return (at == list.begin() || at == list.end()) ? HWND() : HWND(*(at - 1));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return HWND();
    }
}

// Looks at direct children only, from the top of the z-order; if two share an id, the upper one is
// found.
HWND GetDlgItem(HWND parent, int id) {
    thread_state& t = current();
    window_rec* w = checked_window(t, parent, "port::GetDlgItem");
    if (!w) return HWND();
    for (uint32_t c : w->children) {
        window_rec* cw = own_window(t, c);
        if (cw && static_cast<int>(cw->ctrl_id) == id) return HWND(c);
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return HWND();
}

int GetDlgCtrlID(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::GetDlgCtrlID");
    return (w && is_child(w)) ? static_cast<int>(w->ctrl_id) : 0;
}

int SetDlgCtrlID(HWND hwnd, int id) { return static_cast<int>(SetWindowLongPtr(hwnd, GWLP_ID, id)); }

// True at any depth below the parent, but not for the window itself. It sets no last error for a
// window that is not found, and windows of other threads give false.
BOOL IsChild(HWND parent, HWND hwnd) {
    thread_state& t = current();
    window_rec* w = own_window(t, hwnd.id());
    while (w && is_child(w)) {
        if (w->parent == parent.id()) return TRUE;
        w = own_window(t, w->parent);
    }
    return FALSE;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    static const char name[] = "port::GetWindowLongPtr";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return static_cast<LONG_PTR>(w->instance.id());
    case GWLP_HWNDPARENT:
        return static_cast<LONG_PTR>(is_child(w) ? w->parent : w->owner);
    case GWLP_ID:
        return static_cast<LONG_PTR>(w->ctrl_id);
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA:
        return w->user_data;
    // Any index that is not one of the named values is taken as a byte offset into the class's
    // extra bytes.
    default:
        if (const uint8_t* slot = extra_slot(w, index)) {
            LONG_PTR v;
            std::memcpy(&v, slot, sizeof v);
            return v;
        }
        log_line(log_level::error, name, "no value %d", index);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    static const char name[] = "port::SetWindowLongPtr";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = static_cast<LONG_PTR>(w->instance.id());
        w->instance = HINSTANCE(static_cast<uint32_t>(value));
        return old;
    case GWLP_HWNDPARENT:
        old = static_cast<LONG_PTR>(w->owner);
        if (!is_child(w)) {
            // The new owner is published and the order put right under the lock, and the inner
            // block ends before store_restack, because the stores take their own lock first and
            // the desktop lock after it.
            w->owner = static_cast<uint32_t>(value);
            {
                std::lock_guard<std::mutex> hold(desk().lock);
                publish_rank(w);
                order_top_levels(desk().top_levels);
            }
            store_restack();
        }
        return old;
    case GWLP_ID:
        old = static_cast<LONG_PTR>(w->ctrl_id);
        w->ctrl_id = static_cast<UINT_PTR>(value);
        return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        DWORD& field = index == GWL_STYLE ? w->style : w->ex_style;
        old = static_cast<LONG_PTR>(field);
        // The handler of WM_STYLECHANGING may change styleNew, so the value stored below comes
        // from this structure and not from the argument.
        STYLESTRUCT ss{field, static_cast<DWORD>(value)};
        auto keep = t.windows[w->id];
        deliver(t, w, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss), t.tid, true);
        if (w->dead) return old;
        // Read again after the handler, which may have changed the style itself, so
        // frame_style_switch compares with what really stood there. The reference stays good
        // because keep holds the record.
        DWORD before = field;
        field = ss.styleNew;
        if (index == GWL_EXSTYLE && !is_child(w)) {
            // It counts from the next reordering of the top-level windows.
            {
                std::lock_guard<std::mutex> hold(desk().lock);
                publish_rank(w);
            }
            store_restack();
        }
        if (index == GWL_STYLE) frame_style_switch(t, w, before);
        deliver(t, w, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss), t.tid, true);
        return old;
    }
    case GWLP_USERDATA:
        old = w->user_data;
        w->user_data = value;
        return old;
    default:
        // The old value is copied out before the new one is written over it.
        if (uint8_t* slot = extra_slot(w, index)) {
            std::memcpy(&old, slot, sizeof old);
            std::memcpy(slot, &value, sizeof value);
            return old;
        }
        log_line(log_level::error, name, "no value %d", index);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

int GetClassName(HWND hwnd, char* out, int size) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::GetClassName");
    if (!w || !out || size <= 0) return 0;
    // One byte is kept back for the closing zero, so a size of 1 gives an empty string and the
    // result 0. The count returned leaves the zero out.
    size_t n = port::utf8_cut(w->cls->name, static_cast<size_t>(size - 1));
    std::memcpy(out, w->cls->name.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

// Returns whether the window had WS_VISIBLE before, not whether the call worked. WM_SHOWWINDOW
// goes out only when the state really changes.
BOOL ShowWindow(HWND hwnd, int command) {
    static const char name[] = "port::ShowWindow";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return FALSE;
    BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    // States such as minimised and maximised may be dealt with entirely there; it gets was by
    // pointer and can correct the answer.
    if (frame_show_state(t, w, command, &was)) return was;
    // Minimised windows are hidden.
    bool show = !(command == SW_HIDE || command == SW_MINIMIZE || command == SW_FORCEMINIMIZE);
    if (show == static_cast<bool>(was)) return was;
    auto keep = t.windows[w->id];
    deliver(t, w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0, t.tid, true);
    if (w->dead) return was;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    bool no_activate = command == SW_SHOWNOACTIVATE || command == SW_SHOWNA || command == SW_SHOWMINNOACTIVE;
    // Hiding, showing without activation, and children leave order and activation alone. Only a
    // top-level window shown in the ordinary way comes to the top and is activated.
    if (!show || no_activate || is_child(w)) flags |= SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
    return was;
}

BOOL IsWindowVisible(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = own_window(t, hwnd.id());
    return (w && window_shown(t, w)) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::EnableWindow");
    if (!w) return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // Nothing to do when the wish matches the state: enabling with was_disabled false compares
    // true with true and returns, and so does disabling a window that is already disabled.
    // WM_ENABLE thus marks a real change.
    if (static_cast<bool>(enable) == !was_disabled) return was_disabled;
    if (enable)
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
        w->style |= WS_DISABLED;
    deliver(t, w, WM_ENABLE, enable ? TRUE : FALSE, 0, t.tid, true);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = own_window(t, hwnd.id());
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

// Moving, sizing, ordering, showing and hiding all come together here. The new rectangle and frame
// are settled first, then order, activation and visibility, then the pixels are copied, and only
// then is anything marked for painting or drawn. Handlers run in between, hence the repeated tests
// of dead.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    static const char name[] = "port::SetWindowPos";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return FALSE;
    auto keep = t.windows[w->id];
    // WM_WINDOWPOSCHANGING may rewrite this structure, so from there on the code goes by wp and no
    // longer by the arguments.
    WINDOWPOS wp{hwnd, insert_after, x, y, cx, cy, flags};
    if (!(flags & SWP_NOSENDCHANGING)) {
        deliver(t, w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp), t.tid, true);
        if (w->dead) return FALSE;
    }
    // Counts the placings in progress, nested ones included, and counts down on every return.
    // While it is above zero, the default WM_NCACTIVATE only sets frame_stale. It is declared
    // after keep and so ends before it, which leaves the record alive for the last decrement.
    struct placing {
        window_rec* w;
        explicit placing(window_rec* p) : w(p) { ++w->placing; }
        ~placing() { --w->placing; }
    } in_place(w);
    RECT old = w->rect;
    RECT old_nc = w->nc;
    RECT old_client = window_client_area(w);
    const bool was_visible = (w->style & WS_VISIBLE) != 0;
    exposure uncovered = store_exposure_begin(t, w);
    // The move comes first and keeps the size; the sizing then starts from the new corner. A
    // window at 10 to 110 moved to 30 lies at 30 to 130, and a width of 200 makes that 30 to 230.
    if (!(wp.flags & SWP_NOMOVE)) {
        LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        w->rect = RECT{wp.x, wp.y, wp.x + width, wp.y + height};
    }
    if (!(wp.flags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + std::max(wp.cx, 0);
        w->rect.bottom = w->rect.top + std::max(wp.cy, 0);
    }
    bool window_sized = (old.right - old.left) != (w->rect.right - w->rect.left) ||
                        (old.bottom - old.top) != (w->rect.bottom - w->rect.top);
    if (window_sized || (wp.flags & SWP_FRAMECHANGED)) {
        // The three rectangles are the new window, the old window and the old client area. The
        // last starts at 0,0, so the next line shifts it into the same coordinates as the others:
        // an old left of 10 with a frame of 4 puts it at 14.
        NCCALCSIZE_PARAMS calc{{w->rect, old, old_client}, &wp};
        OffsetRect(&calc.rgrc[2], old.left + old_nc.left, old.top + old_nc.top);
        frame_recalc(t, w, &calc);
        if (w->dead) return FALSE;
    }
    // The order is set after the frame handler has run, since place() needs no messages of its own
    // and w is known to be alive here.
    if (!(wp.flags & SWP_NOZORDER)) place(t, w, wp.hwndInsertAfter);
    RECT new_client = window_client_area(w);
    bool sized = old_client.right != new_client.right || old_client.bottom != new_client.bottom;
    // Compares client corners, not window corners: a frame that grows thicker moves the client
    // area although the window stays where it is.
    bool moved = old.left + old_nc.left != w->rect.left + w->nc.left || old.top + old_nc.top != w->rect.top + w->nc.top;
    bool frame_changed = !EqualRect(&old_nc, &w->nc);
    const bool top_level = !is_child(w);
    const bool showing = (wp.flags & SWP_SHOWWINDOW) && !was_visible;
    const bool hiding = (wp.flags & SWP_HIDEWINDOW) && was_visible;
    // Activation comes before the window shows, as on the platform, so that
    // its frame is drawn once, in the colours of the active window.
    if (top_level && !(wp.flags & SWP_NOACTIVATE) && !hiding && (showing || was_visible) && t.active != w->id) {
        // Activation sends messages that may destroy the window, so the exposure begun above is
        // ended before leaving.
        activate(t, w->id, WA_ACTIVE, false);
        if (w->dead) {
            store_exposure_end(t, uncovered, 0);
            return FALSE;
        }
    }
    if (showing) {
        w->style |= WS_VISIBLE;
    } else if (hiding) {
        // A hidden window has nothing left to paint, so its update area is emptied along with the
        // style.
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        set_update(t, w, {});
    }
    store_sync(t, w);
    // A moved child's pixels reach its new place before anything is drawn
    // there, its frame included.
    const bool no_copy = (wp.flags & SWP_NOCOPYBITS) != 0;
    store_exposure_copy(t, uncovered, no_copy);
    const bool redraw = (w->style & WS_VISIBLE) && !(wp.flags & SWP_NOREDRAW);
    bool frame_painted = false;
    if (showing || (redraw && (frame_changed || (no_copy && (moved || window_sized))))) {
        // All of it is new: the window and its children, frames too.
        RedrawWindow(hwnd, nullptr, HRGN(), RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        frame_painted = true;
    } else if (sized && redraw) {
        bool wider = old_client.right != new_client.right;
        bool taller = old_client.bottom != new_client.bottom;
        // Classes with these styles want the whole client area painted when the width or the
        // height changes. For the others, growing from 100 to 120 wide marks only the strip from
        // 100 to 120, and shrinking adds nothing.
        UINT cs = w->cls->wc.style;
        if ((wider && (cs & CS_HREDRAW)) || (taller && (cs & CS_VREDRAW))) {
            invalidate_all(t, w);
        } else {
            // What the window gained is new; the rest keeps its pixels.
            std::vector<RECT> gained = gdi::region_combine({new_client}, {old_client}, RGN_DIFF);
            set_update(t, w, gdi::region_combine(w->update, gained, RGN_OR));
            if (!w->update.empty()) w->erase_pending = true;
        }
    }
    if (w->dead) {
        store_exposure_end(t, uncovered, 0);
        return FALSE;
    }
    // The frame once: after the pixels moved, and after an activation that
    // changed its colours.
    bool frame_due = window_sized || (wp.flags & SWP_FRAMECHANGED) || w->frame_stale;
    // Cleared once frame_due has taken it in, so a frame left stale by this activation is not
    // drawn again at the next placing.
    w->frame_stale = false;
    if (!frame_painted && frame_due && has_frame(w) && window_shown(t, w)) {
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
        frame_painted = true;
        if (w->dead) {
            store_exposure_end(t, uncovered, 0);
            return FALSE;
        }
    }
    // These two flags tell the default WM_WINDOWPOSCHANGED handler what really happened: it sends
    // WM_SIZE and WM_MOVE only where they are absent. The position and size below are the final
    // ones too, even where the caller passed SWP_NOMOVE or SWP_NOSIZE.
    if (!sized) wp.flags |= SWP_NOCLIENTSIZE;
    if (!moved) wp.flags |= SWP_NOCLIENTMOVE;
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
    deliver(t, w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp), t.tid, true);
    store_exposure_end(t, uncovered, frame_painted ? w->id : 0);
    // A hidden active window hands the activation on.
    if (hiding && top_level && !w->dead && t.active == w->id) activate_next(t, w->id);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, HWND(), x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL GetWindowRect(HWND hwnd, RECT* out) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::GetWindowRect");
    if (!w || !out) return FALSE;
    *out = window_screen_rect(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* out) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::GetClientRect");
    if (!w || !out) return FALSE;
    *out = window_client_area(w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::ClientToScreen");
    if (!w || !p) return FALSE;
    POINT o = window_client_origin(w);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::ScreenToClient");
    if (!w || !p) return FALSE;
    POINT o = window_client_origin(w);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    static const char name[] = "port::MapWindowPoints";
    thread_state& t = current();
    // A null window stands for the screen, whose origin is 0,0. From an origin of 114,50 to one of
    // 100,30 every point gains 14,20, and the same shift is returned packed in two words.
    POINT a{0, 0}, b{0, 0};
    if (from) {
        window_rec* w = checked_window(t, from, name);
        if (!w) return 0;
        a = window_client_origin(w);
    }
    if (to) {
        window_rec* w = checked_window(t, to, name);
        if (!w) return 0;
        b = window_client_origin(w);
    }
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Zero is also the proper result when both origins agree, so the error is cleared to let
    // callers tell that from a failure.
    SetLastError(0);
    return static_cast<int>(MAKELPARAM(dx, dy));
}

HWND WindowFromPoint(POINT screen) {
    thread_state& t = current();
    std::vector<uint32_t> tops;
    {
        std::lock_guard<std::mutex> hold(desk().lock);
        tops = desk().top_levels;
    }
    // Goes from the top of the z-order. Windows of other threads are not found by own_window and
    // are passed over. A disabled top-level window lets the point through to the one below, unlike
    // a disabled child in deepest_at.
    for (uint32_t id : tops) {
        window_rec* w = own_window(t, id);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
        // A pop-up that only shows (a drag image) lets the pointer through.
        if (w->ex_style & WS_EX_TRANSPARENT) continue;
        RECT r = w->rect;
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        POINT o = window_client_origin(w);
        return HWND(deepest_at(t, w, POINT{screen.x - o.x, screen.y - o.y})->id);
    }
    return HWND();
}

HWND ChildWindowFromPoint(HWND parent, POINT client) {
    thread_state& t = current();
    window_rec* w = checked_window(t, parent, "port::ChildWindowFromPoint");
    if (!w) return HWND();
    // Unlike WindowFromPoint this looks one level down only and counts hidden and disabled
    // children as well. Outside the client area the result is null; inside it but over no child,
    // it is the parent itself.
    RECT c = window_client_area(w);
    if (client.x < c.left || client.x >= c.right || client.y < c.top || client.y >= c.bottom) return HWND();
    for (uint32_t id : w->children) {
        window_rec* cw = own_window(t, id);
        if (cw && client.x >= cw->rect.left && client.x < cw->rect.right && client.y >= cw->rect.top &&
            client.y < cw->rect.bottom)
            return HWND(id);
    }
    return parent;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char* out, int size) {
    if (!out || size <= 0) return 0;
    // The buffer holds a proper empty string even when the window is gone or its procedure does
    // not answer.
    out[0] = '\0';
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    return proc ? proc(hwnd, message, w, l) : 0;
}

// Takes over the messages a window procedure passes on. Several cases send further messages, which
// may destroy the window, so those that use w afterwards hold a share of the record first.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    thread_state& t = current();
    window_rec* w = own_window(t, hwnd.id());
    if (!w) {
        set_bad_window_error(hwnd.id());
        return 0;
    }
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
        // This is where the title given to CreateWindowEx becomes the window's text, so a
        // procedure that does not pass WM_NCCREATE on starts without one.
        if (cs && cs->lpszName) w->text = cs->lpszName;
        return TRUE;
    }
    case WM_SETTEXT:
        w->text = lp ? reinterpret_cast<const char*>(lp) : "";
        store_title(t, w);
        return TRUE;
    case WM_GETTEXT: {
        // wp is the size of the buffer with the closing zero. For the text "Hello" and a size of 4
        // at most three bytes are copied, so the result is "Hel" and 3.
        if (wp == 0 || !lp) return 0;
        char* out = reinterpret_cast<char*>(lp);
        size_t n = port::utf8_cut(w->text, static_cast<size_t>(wp) - 1);
        std::memcpy(out, w->text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_MOUSEWHEEL:
    case WM_HELP:
    case WM_KEYF1:
        return input_default(t, w, message, wp, lp);
    case WM_SETFONT:
        w->font = static_cast<LPARAM>(wp);
        if (lp) invalidate_all(t, w);
        return 0;
    case WM_GETFONT:
        return w->font;
    case WM_SETICON: {
        LPARAM& slot = wp == ICON_BIG ? w->icon_big : w->icon_small;
        LPARAM old = slot;
        slot = lp;
        return old;
    }
    case WM_GETICON:
        if (wp == ICON_BIG) return w->icon_big;
        if (wp == ICON_SMALL) return w->icon_small;
        // Any other kind asks for the small icon and falls back to the big one.
        return w->icon_small ? w->icon_small : w->icon_big;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        if (frame_track_bar(w, static_cast<int>(wp), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) return 0;
        if (wp == HTMENU) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lp);
            return 0;
        }
        if (message == WM_NCLBUTTONDOWN) move_size_default(t, w, message, wp, lp);
        return 0;
    case WM_SYSCOMMAND:
        if (move_size_default(t, w, message, wp, lp)) return 0;
        return frame_sys_command(t, w, wp, lp);
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        frame_menu_key(t, w, message, wp, lp);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
        if (!pos) return 0;
        UINT flags = pos->flags;
        // WM_MOVE is sent first and its handler may destroy the window; the share keeps dead and
        // the rectangle readable for the WM_SIZE step.
        auto keep = t.windows[w->id];
        if (!(flags & SWP_NOCLIENTMOVE)) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->nc.left, w->rect.top + w->nc.top));
        if (!(flags & SWP_NOCLIENTSIZE) && !w->dead) {
            WPARAM kind = (w->style & WS_MAXIMIZE) ? WPARAM{SIZE_MAXIMIZED}
                          : (w->style & WS_MINIMIZE) ? WPARAM{SIZE_MINIMIZED}
                                                     : WPARAM{SIZE_RESTORED};
            RECT c = window_client_area(w);
            SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(c.right, c.bottom));
        }
        return 0;
    }
    case WM_SETCURSOR: {
        // The parent decides first; then the class cursor in the client area.
        if (is_child(w)) {
            auto keep = t.windows[w->id];
            if (SendMessage(HWND(w->parent), WM_SETCURSOR, wp, lp)) return TRUE;
            if (w->dead) return FALSE;
        }
        // Only for the window under the pointer: a parent asked for its child
        // leaves the child its own cursor.
        if (wp != static_cast<WPARAM>(w->id)) return FALSE;
        // The hit code is the low word and some codes are negative, so it is read as a signed
        // 16-bit number before the comparison.
        if (static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp))) != HTCLIENT || !w->cls->wc.hCursor) return FALSE;
        SetCursor(w->cls->wc.hCursor);
        return TRUE;
    }
    case WM_ACTIVATE:
        // An activated window takes the focus unless one of its own has it.
        if (LOWORD(wp) != WA_INACTIVE && !(t.focus == w->id || IsChild(hwnd, HWND(t.focus)))) SetFocus(hwnd);
        return 0;
    case WM_NCCALCSIZE:
        return frame_default_calc_size(w, wp, lp);
    case WM_NCHITTEST:
        return frame_hit_test(t, w, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case WM_NCACTIVATE:
        // The frame shows the new state; while the window is being placed,
        // with the rest of its frame at the end.
        if (window_shown(t, w)) {
            if (w->placing)
                w->frame_stale = true;
            else
                SendMessage(hwnd, WM_NCPAINT, 1, 0);
        }
        return TRUE;
    case WM_MOUSEACTIVATE:
        // A child's parent decides first.
        if (is_child(w)) {
            auto keep = t.windows[w->id];
            if (LRESULT r = SendMessage(HWND(w->parent), WM_MOUSEACTIVATE, wp, lp)) return r;
        }
        return MA_ACTIVATE;
    case WM_NCPAINT: {
        // The DC covers the whole window with its frame and must be released on this path; without
        // one nothing is drawn.
        HDC dc = GetWindowDC(hwnd);
        if (!dc) return 0;
        auto keep = t.windows[w->id];
        draw_frame(t, w, dc);
        ReleaseDC(hwnd, dc);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = w->cls->wc.hbrBackground;
        // The DC comes in wp. Returning 0 says that the background was not erased, and 1 at the
        // end that it was. With null ruled out here, the smallest brush id is 1, so taking one off
        // for a system colour never goes below 0: id 6 means colour 5.
        if (!brush || !wp) return 0;
        // A class brush may name a system colour, as its index plus one.
        if (brush.id() <= COLOR_INFOBK + 1) brush = GetSysColorBrush(static_cast<int>(brush.id()) - 1);
        HDC dc(static_cast<uint32_t>(wp));
        RECT box;
        // Only the part inside the DC's clip box is filled, which during a paint spares the pixels
        // that are still good.
        if (GetClipBox(dc, &box) == ERROR) return 0;
        FillRect(dc, &box, brush);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace win
}  // namespace port
