// Watchers in front of another window's procedure, and WM_NOTIFY to a
// control's parent.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "port/controls/controls_internal.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// One entry per watched window. A null first handle is possible as a key, since the watcher is
// compared but not checked on registration; the pairs keep the order in which they were added.
struct watched {
    WNDPROC original = nullptr;
    std::vector<std::pair<HWND, window_watcher>> watchers;
};

// Windows belong to one thread; the table is shared by all of them.
std::mutex g_lock;
// Callers hold g_lock for as long as they use the map or an iterator into it. The map is not
// destroyed at exit, so a message that arrives during static destruction still finds it.
std::unordered_map<uint32_t, watched>& table() {
    static auto* t = new std::unordered_map<uint32_t, watched>;
    return *t;
}

LRESULT watched_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    WNDPROC original = nullptr;
    std::vector<std::pair<HWND, window_watcher>> watchers;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = table().find(h.id());
        if (it == table().end()) return DefWindowProc(h, m, w, l);
        original = it->second.original;
        // The list is copied so that the callbacks run without g_lock: a callback may then call
        // watch_window or unwatch_window, which take the same non-recursive mutex, and may change
        // the list during the loop.
        watchers = it->second.watchers;
    }
    for (const auto& [watcher, fn] : watchers) {
        LRESULT result = 0;
        // The first watcher that returns true settles the message with its result; later watchers
        // and the original procedure do not see it.
        if (IsWindow(watcher) && fn(watcher, h, m, w, l, &result)) return result;
    }
    LRESULT r = CallWindowProc(original, h, m, w, l);
    // WM_NCDESTROY is the last message a window gets, so the entry goes after the original
    // procedure has handled it.
    if (m == WM_NCDESTROY) {
        std::lock_guard<std::mutex> hold(g_lock);
        table().erase(h.id());
    }
    return r;
}

}  // namespace

void watch_window(HWND target, HWND watcher, window_watcher fn) {
    if (!IsWindow(target) || !fn) return;
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = table().find(target.id());
    if (it == table().end()) {
        watched wd;
        wd.original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(target, GWLP_WNDPROC));
        it = table().emplace(target.id(), std::move(wd)).first;
        SetWindowLongPtr(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watched_proc));
    }
    auto& list = it->second.watchers;
    // A watcher already in the list keeps its first callback; the new fn is dropped.
    if (std::none_of(list.begin(), list.end(), [&](const auto& p) { return p.first == watcher; }))
        list.emplace_back(watcher, fn);
}

void unwatch_window(HWND target, HWND watcher) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = table().find(target.id());
    if (it == table().end()) return;
    auto& list = it->second.watchers;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.first == watcher; }), list.end());
    if (!list.empty() || !IsWindow(target)) return;
    // Somebody else has put a procedure on top since. Restoring ours would cut theirs off, so the
    // entry stays with an empty list and watched_proc just passes messages on.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtr(target, GWLP_WNDPROC)) != &watched_proc) return;
    SetWindowLongPtr(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
    table().erase(it);
}

// Without a parent the answer is 0 and nm is left untouched. SendMessage returns after the parent
// has handled the message, so nm may live on the caller's stack.
LRESULT notify_parent_nm(HWND hwnd, NMHDR* nm, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return 0;
    nm->hwndFrom = hwnd;
    nm->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm->code = code;
    return SendMessage(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm));
}

}  // namespace controls
}  // namespace port
