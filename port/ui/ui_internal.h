// What the window tree, the queues, the loops and the timers share.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "port/core/handles.h"
#include "port/ui/input.h"
#include "port/ui/test_hooks.h"
#include "port/ui/ui.h"

namespace port {
namespace ui {

struct class_rec {
    std::string name;
    win::WNDCLASS wc{};
};

struct thread_state;
struct input_queue;

// A window's record. Its fields are read and written on its own thread only,
// except id, thread and cls, which never change, and dead, which any thread
// may read.
struct window_rec {
    uint32_t id = 0;
    std::shared_ptr<thread_state> thread;
    std::shared_ptr<class_rec> cls;
    win::DWORD style = 0;
    win::DWORD ex_style = 0;
    win::UINT_PTR ctrl_id = 0;
    win::HMENU menu = 0;  // a top-level window's menu bar
    win::WNDPROC proc = nullptr;
    win::LONG_PTR user_data = 0;
    std::vector<uint8_t> extra;  // the class's cbWndExtra bytes
    win::HINSTANCE instance;
    std::string text;
    uint32_t parent = 0;
    uint32_t owner = 0;
    std::vector<uint32_t> children;  // z-order, topmost first
    win::RECT rect{};                // in the parent's client area (top-level: the screen)
    // The frame's widths on each side (left, top, right, bottom): the client
    // area is rect less these, as WM_NCCALCSIZE last answered.
    win::RECT nc{};
    // Where SC_RESTORE puts a minimised or maximised window back (rect's
    // coordinates), and whether a minimised one was maximised before.
    win::RECT normal_rect{};
    bool restore_maximized = false;
    win::LPARAM font = 0;
    win::LPARAM icon_big = 0;
    win::LPARAM icon_small = 0;
    std::vector<win::RECT> update;  // in client coordinates
    bool erase_pending = false;     // the update region wants WM_ERASEBKGND
    uint32_t paint_dc = 0;          // the DC of the running BeginPaint
    int calls = 0;                  // handlers of this window now running
    // SetWindowPos runs on the window: its frame is drawn once at the end,
    // so a WM_NCACTIVATE meanwhile only marks it stale.
    int placing = 0;
    bool frame_stale = false;
    bool destroying = false;
    std::atomic<bool> dead{false};  // after WM_NCDESTROY: never called again
};

// A send from another thread, waiting to be served.
struct sent_rec {
    uint32_t hwnd = 0;
    win::UINT message = 0;
    win::WPARAM w = 0;
    win::LPARAM l = 0;
    win::LRESULT result = 0;
    win::DWORD error = 0;
    int sender_tid = 0;
    std::shared_ptr<thread_state> sender;
    std::atomic<bool> done{false};
};

struct timer_rec {
    uint32_t hwnd = 0;
    win::UINT_PTR id = 0;
    win::UINT period = 0;
    uint64_t due = 0;
    uint64_t seq = 0;
    win::TIMERPROC proc = nullptr;
};

// A thread's timers, found by (window, id) without a scan; their order here
// means nothing (seq orders timers due together).
class timer_table {
public:
    using iterator = std::vector<timer_rec>::iterator;
    iterator begin() { return list_.begin(); }
    iterator end() { return list_.end(); }
    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    timer_rec* find(uint32_t hwnd, win::UINT_PTR id);
    // The timer of (hwnd, id), made when there is none.
    timer_rec& find_or_add(uint32_t hwnd, win::UINT_PTR id);
    bool erase(uint32_t hwnd, win::UINT_PTR id);
    void erase_window(uint32_t hwnd);
    void clear();

private:
    struct key_hash {
        size_t operator()(const std::pair<uint32_t, win::UINT_PTR>& k) const {
            return std::hash<uint64_t>()((static_cast<uint64_t>(k.first) << 32) ^ static_cast<uint64_t>(k.second));
        }
    };
    void remove_at(size_t i);
    std::vector<timer_rec> list_;
    std::unordered_map<std::pair<uint32_t, win::UINT_PTR>, size_t, key_hash> index_;
};

struct loop_rec {
    uint32_t owner = 0;
    loop_kind kind = loop_kind::dialog;
    bool ended = false;
    int result = 0;
};

struct watch_rec {
    int fd = -1;
    short events = 0;
    uint64_t serial = 0;
    std::shared_ptr<std::function<void(int, short)>> callback;
};

// One per thread that uses windows or queues.
struct thread_state {
    int tid = 0;
    int wake_fd = -1;

    // Posts carry a number from post_seq, so that the thread's own posts
    // (kept without a lock) and other threads' (under lock) are taken in the
    // order they were made.
    std::atomic<uint64_t> post_seq{0};
    std::atomic<size_t> remote_count{0};    // posted.size()
    std::atomic<size_t> incoming_count{0};  // incoming.size()
    std::atomic<size_t> forwarded_count{0};  // forwarded.size()
    std::atomic<size_t> post_limit{0};      // 0 until read from port.conf
    // Posts refused since a side of the queue filled up, reported when it
    // drains: other threads' (changed under lock) and the owner's own.
    std::atomic<uint64_t> remote_refused{0};
    uint64_t local_refused = 0;

    // Guarded by lock: touched by other threads too.
    std::mutex lock;
    std::deque<std::pair<uint64_t, win::MSG>> posted;
    std::deque<std::shared_ptr<sent_rec>> incoming;
    std::deque<input_event> forwarded;  // a display's input for this thread's windows, drained elsewhere
    bool gone = false;  // the thread has ended

    // The owning thread's own.
    std::deque<std::pair<uint64_t, win::MSG>> local_posted;
    bool quit = false;
    int quit_code = 0;
    // The tick count when the thread last read the clock (each wait and
    // timer check): the time stamp of its posts, as coarse as the platform's.
    win::DWORD last_tick = 0;
    std::vector<window_rec*> slots;  // live windows by slot index of their id
    std::unordered_map<uint32_t, std::shared_ptr<window_rec>> windows;
    timer_table timers;
    uint64_t timer_seq = 0;
    win::UINT_PTR next_thread_timer = 1;
    std::vector<loop_rec*> loops;
    std::vector<watch_rec> watches;
    uint64_t watch_serial = 0;
    int invalid_windows = 0;  // windows whose update region is not empty
    int present_batches = 0;  // live present_batch scopes: immediate paints present at the last one's end
    uint8_t key_state[256] = {};  // as of the key message last dispatched
    win::POINT message_pos{};     // the pointer of the mouse message last dispatched
    uint32_t capture = 0;     // the window with the mouse capture
    uint32_t focus = 0;       // the window with the keyboard focus
    uint32_t active = 0;      // the active top-level window
    std::shared_ptr<input_queue> input;  // what the user did, not yet taken (input.cpp)

    thread_state();
    ~thread_state();
    void wake();
    // Takes the wake-ups that poll() reported on wake_fd.
    void drain_wake();
};

// The calling thread's state (made on first use).
thread_state& current();
std::shared_ptr<thread_state> current_shared();
// The state of a thread that uses windows or queues; null when it has none
// or has ended.
std::shared_ptr<thread_state> find_thread(int tid);

// A child window (WS_CHILD with a parent) rather than a top-level one.
inline bool is_child(const window_rec* w) { return (w->style & win::WS_CHILD) && w->parent; }

// A live window of the calling thread, else null (no error set).
inline window_rec* own_window(thread_state& t, uint32_t id) {
    size_t index = id & handle_index_mask;
    if (index >= t.slots.size()) return nullptr;
    window_rec* w = t.slots[index];
    return (w && w->id == id) ? w : nullptr;
}

// A live window of any thread; null with last error 1400 (6 for a handle of
// another kind) otherwise.
std::shared_ptr<window_rec> any_window(uint32_t id);
// A window of the calling thread, logging and setting the last error (1400,
// 6, or 5 for a window of another thread) when it is not one.
window_rec* checked_window(thread_state& t, win::HWND hwnd, const char* name);

// Calls the window's procedure (observers see it first when notify is set).
win::LRESULT deliver(thread_state& t, window_rec* w, win::UINT message, win::WPARAM wp, win::LPARAM lp, int sender_tid,
                     bool notify);
// Serves the sends other threads made to this one; true when one was served.
bool serve_sends(thread_state& t);
// Answers a send another thread waits for and wakes that thread.
void complete_send(const std::shared_ptr<sent_rec>& s, win::LRESULT result, win::DWORD error);
void notify_observers(const observed_message& m);
extern std::atomic<int> g_observer_count;

// Takes down what the queues and timers hold for a window being destroyed.
void drop_window_queue(thread_state& t, uint32_t id);
void drop_window_timers(thread_state& t, uint32_t id);

// The update region.
void set_update(thread_state& t, window_rec* w, std::vector<win::RECT> region);
void invalidate_all(thread_state& t, window_rec* w);

// Once a full side of the queue has drained to half its limit: one line
// with the count of posts it refused meanwhile.
void note_drained(thread_state& t);
// Takes the next message in the queue's order without waiting (serving
// sends from other threads first); false when none matches.
bool get_message(thread_state& t, win::MSG* out, uint32_t filter, win::UINT first, win::UINT last, bool remove);
// Waits in poll() for the wake descriptor, the watched descriptors (their
// callbacks run here) and the next timer that matches, up to cap_due (clock
// ms, 0: none). false when the test kit's stall guard ended the wait.
bool wait_for_input(thread_state& t, const loop_rec* loop, uint32_t filter, win::UINT first, win::UINT last,
                    uint64_t cap_due);

// A message for window hwnd passes a window filter: no filter, the
// window itself, or one of its descendants.
bool filter_passes(thread_state& t, uint32_t filter, uint32_t hwnd);

// The display. Its descriptor joins the waits of a thread with windows
// (-1: none, or the thread has no windows); drain hands what it reported to
// the input queues and says how many events it handed over; poll drains
// when the descriptor is readable now, without waiting.
int display_fd(thread_state& t);
int display_drain(thread_state& t);
void display_poll(thread_state& t);
// Takes into the calling thread's queue what other threads drained for its
// windows.
void take_forwarded_input(thread_state& t);

// Timers: the earliest timer due at or before now that matches; false when none.
bool take_due_timer(thread_state& t, uint64_t now, uint32_t filter, bool remove, win::MSG* out);
// The earliest due time of the timers that match; false when none does.
bool next_timer_due(thread_state& t, uint32_t filter, uint64_t* due);

// Enters the monitor calls as "USER32" exports (once).
void register_screen_exports();

// The origin of the window's client area on the screen.
win::POINT window_client_origin(const window_rec* w);
// Names of classes and registered messages compare without case: the
// lower-case form of s.
std::string lower_name(const char* s);
// The window's top-level window (itself when it is one).
window_rec* window_top_level(thread_state& t, window_rec* w);
// The window's whole rectangle on the screen, frame included.
win::RECT window_screen_rect(const window_rec* w);
// The client area in client coordinates: (0, 0) to its size, never negative.
win::RECT window_client_area(const window_rec* w);
// The top-level windows, topmost first.
std::vector<uint32_t> top_level_order();
// The window and all its ancestors are visible.
bool window_shown(thread_state& t, const window_rec* w);
// A top-level window of another thread than tid that is shown, and where
// (screen coordinates); false otherwise.
bool other_thread_top_shown(int tid, uint32_t window, win::RECT* screen);
// What of box (screen coordinates; the window's client area or its whole
// rectangle) the window shows, in screen coordinates: cut to its
// ancestors' clients, minus the visible siblings above it and each
// ancestor, and minus its own visible children when cut_children is set.
std::vector<win::RECT> visible_part_on_screen(thread_state& t, const window_rec* w, win::RECT box,
                                              bool cut_children);

// Sends WM_ERASEBKGND with a DC clipped to the update region when the
// region asks for it.
void erase_now(thread_state& t, window_rec* w);

// Makes window id (a top-level window of the thread; 0: none) the active
// window; how is WA_ACTIVE or WA_CLICKACTIVE, and raise brings it to the
// top of its band first. The thread's top-level windows hear WM_ACTIVATEAPP
// when it gains its first active window or loses it.
void activate(thread_state& t, uint32_t id, win::WPARAM how, bool raise);
// The active window, leaving (hidden or going away), hands the activation
// to its owner when that shows and is enabled, else to the topmost such
// window of the thread, else to none.
void activate_next(thread_state& t, uint32_t leaving);
// Brings a top-level window to the top of its band (SWP_NOACTIVATE) when
// that changes the order.
void raise_top_level(thread_state& t, uint32_t id);
// The owner and the topmost band of a top-level window as the z-order
// knows them; false for one not in the top-level list.
bool top_level_rank(uint32_t id, uint32_t* owner, bool* topmost);

// Tells the window's parent, and each ancestor up the chain, of an event
// of a child (WM_PARENTNOTIFY): WM_CREATE or WM_DESTROY with the child's
// id and handle, or a button-down at a screen point (each ancestor gets
// its own client point). A child with WS_EX_NOPARENTNOTIFY stops the
// chain.
void notify_parents(thread_state& t, uint32_t child, win::UINT event, const win::POINT* screen);

// Sends WM_GETMINMAXINFO with the defaults filled in; the answer.
win::MINMAXINFO min_max_info(thread_state& t, window_rec* w);

// Sets the async state of a key or button (down or up), as the input
// source reports it.
void set_async_key(int vk, bool down);
// The shared key of a left or right one (VK_LSHIFT: VK_SHIFT); 0 for others.
// Key messages carry the shared key, as on the platform.
int shared_of(int vk);
// Brings the thread's key state up to a key message being dispatched.
void note_key_message(thread_state& t, const win::MSG& m);

// The input stage of the queue: turns what the user did into the next mouse
// or key message (sending WM_NCHITTEST and WM_SETCURSOR on the way) and
// takes it when it matches; false when no input is due.
bool take_input(thread_state& t, win::MSG* out, uint32_t filter, win::UINT first, win::UINT last, bool remove);
// Posted when F1 goes down; DefWindowProc answers it with WM_HELP.
constexpr win::UINT WM_KEYF1 = 0x004D;
// DefWindowProc's share of input: the wheel and WM_HELP go up to the parent,
// WM_KEYF1 becomes WM_HELP.
win::LRESULT input_default(thread_state& t, window_rec* w, win::UINT message, win::WPARAM wp, win::LPARAM lp);

// DefWindowProc's part in moving and sizing: WM_NCLBUTTONDOWN on the caption,
// a border or a box, and WM_SYSCOMMAND's SC_MOVE and SC_SIZE. false when the
// message is none of these.
bool move_size_default(thread_state& t, window_rec* w, win::UINT message, win::WPARAM wp, win::LPARAM lp);

// Takes the window out of its sibling list and puts it at the top of its
// new parent's children (0: of the top-level windows). Its rect is left as
// it is.
void tree_move(thread_state& t, window_rec* w, uint32_t new_parent);

// Tells the backing stores that the window now belongs to another top-level
// window or moved within the tree (SetParent, a style switch between pop-up
// and child): its pixels, which were in old_top's store at old_screen (the
// whole window, screen coordinates), follow it to its new place.
void store_relink(thread_state& t, window_rec* w, uint32_t old_top, win::RECT old_screen);

// Draws the window's frame (title, icon, boxes, borders) with dc, a DC on
// the whole window whose origin is the window's top-left corner.
void draw_frame(thread_state& t, window_rec* w, win::HDC dc);

// A short text naming a window for log lines and failures: its class, and
// its text when it is the calling thread's (another thread may be changing it).
std::string describe_window(uint32_t id);

}  // namespace ui
}  // namespace port
