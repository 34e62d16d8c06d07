// CWnd: the objects on windows, their handle maps, the class library's
// window procedure and message dispatch through the maps.
#include "port/afx/wnd.h"

#include <strings.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "port/afx/afx_internal.h"
#include "port/afx/app.h"
#include "port/afx/bars.h"
#include "port/afx/ctrls.h"
#include "port/afx/menu.h"
#include "port/afx/dialog.h"
#include "port/afx/dispatch.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/cursor.h"
#include "port/ui/screens.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

// The objects of this thread's windows: their own, and the temporary ones
// FromHandle made.
struct handle_maps {
    // The window last found is found again without the table: each message
    // a window takes asks for its object.
    CWnd* find(uint32_t id) {
        // An id of 0 marks the remembered pair as empty. Without the test for it, asking for 0
        // after a drop would return the stale pointer in last.
        if (id && id == last_id) return last;
        auto it = permanent.find(id);
        // A miss is not remembered, so a window attached later is found at once.
        if (it == permanent.end()) return nullptr;
        last_id = id;
        last = it->second;
        return last;
    }
    void put(uint32_t id, CWnd* w) {
        permanent[id] = w;
        // Keeps the remembered object in step when the same window gets another one.
        if (id == last_id) last = w;
    }
    void drop(uint32_t id) {
        permanent.erase(id);
        // Only the id is cleared. last may now point to a deleted object, which is harmless to
        // find() as long as last_id is 0.
        if (id == last_id) last_id = 0;
    }

    // Not owned: an object takes itself out in Detach or in its destructor.
    std::unordered_map<uint32_t, CWnd*> permanent;
    // Owned here, until delete_temporary_windows.
    std::unordered_map<uint32_t, std::unique_ptr<CWnd>> temporary;
    uint32_t last_id = 0;
    CWnd* last = nullptr;
};
// One set for each thread: a window attached on one thread has no permanent object when looked up
// from another.
thread_local handle_maps t_maps;
// The object whose window CreateEx or a dialog is making: the creation hook
// attaches it to the first window made.
thread_local CWnd* t_pending = nullptr;
// The message being handled, written by AfxWndProc and sent on again by CWnd::Default.
thread_local MSG t_current{};

// Pairs a window class name with the function that makes its wrapper object.
struct wrapper_kind {
    std::string window_class;
    CWnd* (*make)();
};
// Guards the list from wrappers(), which all threads share, unlike the handle maps. Take it before
// calling wrappers().
std::mutex g_wrappers_lock;
template <class T>
CWnd* make_wrapper() {
    // The caller owns the object; make_temporary puts it into a unique_ptr at once.
    return new T;
}

// The wrapper classes of the window classes; the controls' own first.
std::vector<wrapper_kind>& wrappers() {
    // Allocated and never freed, so the list still stands while static objects are being
    // destroyed.
    static std::vector<wrapper_kind>* w =
        new std::vector<wrapper_kind>{{"button", &make_wrapper<CButton>},      {"static", &make_wrapper<CStatic>},
                                      {"edit", &make_wrapper<CEdit>},          {"listbox", &make_wrapper<CListBox>},
                                      {"combobox", &make_wrapper<CComboBox>}, {"scrollbar", &make_wrapper<CScrollBar>},
                                      {TRACKBAR_CLASS, &make_wrapper<CSliderCtrl>},
                                      {UPDOWN_CLASS, &make_wrapper<CSpinButtonCtrl>},
                                      {PROGRESS_CLASS, &make_wrapper<CProgressCtrl>},
                                      {TOOLTIPS_CLASS, &make_wrapper<CToolTipCtrl>},
                                      {STATUSCLASSNAME, &make_wrapper<CStatusBarCtrl>}};
    return *w;
}

// A cache of plain-message lookups: (map, message) to the entry, per thread.
struct cache_slot {
    const AFX_MSGMAP* map = nullptr;
    UINT message = 0;
    // The slot counts only while this equals g_generation. The initial 0 differs from the
    // counter's start of 1, so an unused slot does not pass for a remembered miss.
    uint32_t generation = 0;
    // Null in a filled slot is an answer too: the map has no handler for that message.
    const AFX_MSGMAP_ENTRY* entry = nullptr;
};
// Each (map, message) pair has a single possible slot; two pairs that share one push each other
// out.
constexpr size_t cache_size = 512;
thread_local cache_slot t_cache[cache_size];
// Raised by add_map_entry, which voids the slots of all threads at once without touching them.
std::atomic<uint32_t> g_generation{1};

// The PreTranslateMessage chain: from the message's window up its parents,
// each object asked in turn.
bool pretranslate(MSG* m) {
    HWND h = m->hwnd;
    while (h) {
        DWORD style = static_cast<DWORD>(win::GetWindowLongPtr(h, GWL_STYLE));
        // Read before the object is asked, because its PreTranslateMessage may destroy the window.
        // Only child windows lead further up: for a popup GetParent would give the owner, which is
        // not part of this chain.
        HWND up = (style & WS_CHILD) ? win::GetParent(h) : HWND();
        // Windows without a permanent object are passed over, and no temporary one is made for
        // them.
        CWnd* w = t_maps.find(h.id());
        if (w && w->PreTranslateMessage(m)) return true;
        h = up;
    }
    return false;
}

void install_hooks();

UINT drag_list_message() {
    // Registered at the first call and kept, since the number stays the same afterwards.
    static const UINT m = win::RegisterWindowMessage(win::DRAGLISTMSGSTRING);
    return m;
}

// Makes the wrapper that suits the window's class, or a plain CWnd for a class not in the list.
// The window procedure stays as it is and the permanent map is not touched, so messages do not
// reach this object.
CWnd* make_temporary(HWND hwnd) {
    char cls[64] = "";
    // FromHandle wraps the results of calls such as GetParent and SetFocus; the lookup of the
    // class name must not disturb the error those calls left.
    DWORD saved = GetLastError();
    win::GetClassName(hwnd, cls, sizeof cls);
    SetLastError(saved);
    CWnd* (*make)() = nullptr;
    {
        // Held only for the search: the function pointer is copied out, and the constructor runs
        // without the lock.
        std::lock_guard<std::mutex> hold(g_wrappers_lock);
        // Runs to the end without stopping at a match, so the last one wins and a class registered
        // later replaces a built-in wrapper.
        for (const wrapper_kind& k : wrappers())
            if (strcasecmp(k.window_class.c_str(), cls) == 0) make = k.make;
    }
    std::unique_ptr<CWnd> w(make ? make() : new CWnd);
    w->m_hWnd = hwnd;
    CWnd* raw = w.get();
    t_maps.temporary[hwnd.id()] = std::move(w);
    return raw;
}

// Tells whether an entry answers a command, a notification or a reflected message. Reflected
// messages compare the message number alone, reflected commands and notifications the code alone,
// and the rest both the code and the id.
bool matches_code(const AFX_MSGMAP_ENTRY& e, map_kind kind, UINT message, UINT code, UINT id) {
    if (e.kind != kind) return false;
    if (kind == map_kind::reflect_message) return e.nMessage == message;
    // A notification reaches the map as the low word of its code, which
    // for the common controls' negative codes differs from the entry's.
    if ((kind == map_kind::notify ? e.nCode & 0xFFFF : e.nCode) != code) return false;
    // A reflected entry sits in the map of the control itself, so there is no id to tell apart;
    // OnChildNotify passes 0.
    if (kind == map_kind::reflect_command || kind == map_kind::reflect_notify) return true;
    // Both ends belong to the range: an entry for 100 to 109 takes 100 and 109 but not 110.
    return id >= e.nID && id <= e.nLastID;
}

// Walks from the most derived map to its bases and returns the first match, so a derived class
// overrides its base. Within one map the entries added at run time come before the compiled ones.
// Null when the chain ends without a match.
template <class Match>
const AFX_MSGMAP_ENTRY* search(const AFX_MSGMAP* map, Match match) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        if (map->runtime)
            for (const AFX_MSGMAP_ENTRY& e : *map->runtime)
                if (match(e)) return &e;
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->kind != map_kind::end; ++e)
            if (match(*e)) return e;
    }
    return nullptr;
}

// Packs the arguments for the entry's own caller. id, nm and result matter to commands and
// notifications; plain messages leave them at their defaults.
LRESULT call(const AFX_MSGMAP_ENTRY* e, CCmdTarget* target, UINT message, WPARAM w, LPARAM l, UINT id = 0,
             NMHDR* nm = nullptr, LRESULT* result = nullptr) {
    msg_call c{message, w, l, id, nm, result};
    return e->call(target, c);
}

// The depth of begin_wait_cursor calls not yet ended. Above 0, WM_SETCURSOR is answered with the
// wait cursor.
int wait_cursors = 0;

}  // namespace

// ---- the maps ----

void add_map_entry(const AFX_MSGMAP* map, const AFX_MSGMAP_ENTRY& entry) {
    // A map without a run-time list cannot grow, and the entry is dropped without a word.
    if (!map || !map->runtime) return;
    // Placed in front, so the newest entry wins over earlier ones and over the compiled ones of
    // the same map. The insertion moves the entries already there, so pointers to them held in the
    // caches go stale; raising the generation afterwards makes the caches search again.
    map->runtime->insert(map->runtime->begin(), entry);
    g_generation.fetch_add(1);
}

// Finds the handler of a plain or registered message, from the thread's cache when it can. Null
// means that the default procedure should have the message.
const AFX_MSGMAP_ENTRY* find_message_entry(const AFX_MSGMAP* map, UINT message) {
    // Read before the search: if an entry is added meanwhile, the slot is stored under the old
    // number and is not used again.
    uint32_t generation = g_generation.load(std::memory_order_relaxed);
    // The address is divided by the pointer size because its low bits are the same for aligned
    // maps. With 8-byte pointers, a map at 0x1000 and message 15 give 512 * 31 + 15 = 15887, which
    // is slot 15.
    size_t slot = (reinterpret_cast<uintptr_t>(map) / sizeof(void*) * 31 + message) % cache_size;
    cache_slot& c = t_cache[slot];
    // The whole key is compared, since other pairs can fall into the same slot. The entry returned
    // may be null, a remembered miss.
    if (c.map == map && c.message == message && c.generation == generation) return c.entry;
    const AFX_MSGMAP_ENTRY* e = search(map, [&](const AFX_MSGMAP_ENTRY& x) {
        // A registered entry points to the variable that holds its number, read anew in each
        // search. The test against 0 keeps a variable not set yet from catching message 0.
        return (x.kind == map_kind::message && x.nMessage == message) ||
               (x.kind == map_kind::registered && x.registered && *x.registered == message && message != 0);
    });
    // A registered number may be set later: its misses are not kept.
    if (e || message < 0xC000) c = cache_slot{map, message, generation, e};
    return e;
}

// Searches the whole chain each time; only find_message_entry has a cache.
const AFX_MSGMAP_ENTRY* find_code_entry(const AFX_MSGMAP* map, map_kind kind, UINT message, UINT code, UINT id) {
    return search(map, [&](const AFX_MSGMAP_ENTRY& e) { return matches_code(e, kind, message, code, id); });
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {AFX_MSGMAP_ENTRY{}};
    static std::vector<AFX_MSGMAP_ENTRY> runtime;
    // The root of every map chain: the null base getter ends search(). Its run-time list is asked
    // last, after the maps of all derived classes.
    static const AFX_MSGMAP map = {nullptr, &entries[0], &runtime};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Hands a command, a notification or a command-update request to this object's map. The code tells
// them apart. TRUE means that a handler was found and called, whatever it did; FALSE lets the
// caller look elsewhere.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, void*) {
    if (code == CN_UPDATE_COMMAND_UI) {
        // Update handlers are looked up by id with a code of 0, and the update object travels to
        // them as the lParam.
        const AFX_MSGMAP_ENTRY* e = find_code_entry(GetMessageMap(), map_kind::update_ui, WM_COMMAND, 0, id);
        if (!e || !extra) return FALSE;
        call(e, this, WM_COMMAND, id, reinterpret_cast<LPARAM>(extra), id);
        return TRUE;
    }
    // A notification has WM_NOTIFY (0x004E) in the high word and its own code in the low one:
    // 0x004EFFFE splits into 0x4E and 0xFFFE. A plain command has 0 in the high word.
    UINT kind_word = static_cast<UINT>(code) >> 16;
    UINT c = static_cast<UINT>(code) & 0xFFFF;
    if (kind_word == WM_NOTIFY) {
        auto* n = static_cast<AFX_NOTIFY*>(extra);
        const AFX_MSGMAP_ENTRY* e = find_code_entry(GetMessageMap(), map_kind::notify, WM_NOTIFY, c, id);
        if (!e || !n) return FALSE;
        // The handler's answer goes out through pResult, not through the return value of this
        // call.
        call(e, this, WM_NOTIFY, id, reinterpret_cast<LPARAM>(n->pNMHDR), id, n->pNMHDR, n->pResult);
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = find_code_entry(GetMessageMap(), map_kind::command, WM_COMMAND, c, id);
    if (!e) return FALSE;
    call(e, this, WM_COMMAND, MAKEWPARAM(static_cast<int>(id), static_cast<int>(c)), 0, id);
    return TRUE;
}

// ---- creation and the handle maps ----

void attach_created(HWND hwnd) {
    // Ties a newly made window to the waiting object. The object and the map entry are set before
    // AfxWndProc goes in, because that procedure looks the object up for each message.
    CWnd* w = t_pending;
    if (!w) return;
    // Cleared before anything else runs, so that a window made from PreSubclassWindow is not taken
    // for this object's window.
    t_pending = nullptr;
    w->m_hWnd = hwnd;
    t_maps.put(hwnd.id(), w);
    // The class's own procedure must be read before it is replaced; DefWindowProc forwards to it,
    // which is how a wrapped control keeps its behaviour.
    w->m_pfnSuper = reinterpret_cast<WNDPROC>(win::GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    win::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
    // Last, so that an override finds the handle, the map entry and the procedure all in place.
    w->PreSubclassWindow();
}

namespace {

void created_hook(HWND hwnd) {
    if (t_pending) attach_created(hwnd);
}

// Sets up the control classes, the creation hook, the PreTranslateMessage filter and the library's
// window class, once for the process however many threads come here.
void install_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Objects wrap buttons and statics made by hand, as on the platform.
        port::register_control_classes();
        port::set_create_hook(&created_hook);
        port::add_message_filter(0, &pretranslate);
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        // Not AfxWndProc: attach_created puts that in for each window and keeps this one as the
        // procedure to fall back on.
        wc.lpfnWndProc = &win::DefWindowProc;
        wc.hCursor = LoadCursor(HMODULE(), IDC_ARROW);
        wc.lpszClassName = afx_window_class;
        RegisterClass(&wc);
    });
}

}  // namespace

// Must be followed by unhook_next_window once the creation returns, or an unrelated window made
// later on this thread would be attached to the object. There is one place for each thread, so a
// second call replaces the first.
void hook_next_window(CWnd* wnd) {
    install_hooks();
    t_pending = wnd;
}

// True when the object was still waiting, which means that no window was made for it;
// attach_created has cleared the place otherwise.
bool unhook_next_window(CWnd* wnd) {
    if (t_pending != wnd) return false;
    t_pending = nullptr;
    return true;
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Only the permanent object of a window destroys it; a temporary wrapper goes without touching
    // the window. For a window under AfxWndProc, WM_NCDESTROY detaches the object during this
    // call. The virtual calls reach CWnd's own versions by then, so a derived PostNcDestroy that
    // deletes the object does not run a second time.
    if (m_hWnd && !temporary_ && FromHandlePermanent(m_hWnd) == this) {
        // Its window goes with it; what comes back is the base class's now.
        win::DestroyWindow(m_hWnd);
    }
    // Needed for a window taken by Attach alone: its procedure is not AfxWndProc, so nothing
    // detached the object when the window was destroyed, and the map would keep a pointer to freed
    // memory.
    if (m_hWnd && t_maps.find(m_hWnd.id()) == this) t_maps.drop(m_hWnd.id());
}

BOOL CWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext*) {
    // WS_CHILD is added here, so callers need not give it; the creation context is not used.
    return CreateEx(0, class_name, window_name, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
    // Turns the corners into a position and a size: left 10 and right 110 give a width of 100. The
    // control id travels in the menu parameter, as the platform does for child windows.
    return CreateEx(ex_style, class_name, window_name, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : HWND(), static_cast<win::HMENU>(id), param);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x, int y, int width,
                    int height, HWND parent, win::HMENU id_or_menu, void* param) {
    static const char name[] = "CWnd::CreateEx";
    // A second window would overwrite the handle while the first one stayed in the map for this
    // object, so the call is refused.
    if (m_hWnd) {
        log_line(log_level::error, name, "the object already has window %#x", m_hWnd.id());
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Before the creation, so that the hook can attach the object while the window is being made.
    // This also registers the class used when class_name is null.
    hook_next_window(this);
    HWND h = win::CreateWindowEx(ex_style, class_name ? class_name : afx_window_class, window_name ? window_name : "",
                                 style, x, y, width, height, parent, id_or_menu, HINSTANCE(), param);
    // A window never made leaves the object as it was.
    unhook_next_window(this);
    return h ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    // The object may be gone when this returns, since PostNcDestroy is allowed to delete it; touch
    // no member after the call.
    return win::DestroyWindow(m_hWnd);
}

// Gives the window's permanent object, or else a temporary one, made on the first request and
// reused after that. A temporary object lasts only until delete_temporary_windows, so callers must
// not keep the pointer across idle time.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd)) return w;
    auto it = t_maps.temporary.find(hwnd.id());
    if (it != t_maps.temporary.end()) return it->second.get();
    CWnd* w = make_temporary(hwnd);
    // Tells the destructor that the window is not this object's to destroy.
    w->temporary_ = true;
    return w;
}

// Looks only at this thread's permanent objects and makes none; null when there is none.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return t_maps.find(hwnd.id()); }

// Records the pair in the map without changing the window procedure, so the window's messages do
// not come to the object's message map. SubclassWindow adds that step.
BOOL CWnd::Attach(HWND hwnd) {
    static const char name[] = "CWnd::Attach";
    // Keeps the pairing one to one: the object must be free, the window must exist, and no other
    // object of this thread may hold it.
    if (m_hWnd || !win::IsWindow(hwnd) || FromHandlePermanent(hwnd)) {
        log_line(log_level::error, name, "window %#x cannot be attached (the object has %#x)", hwnd.id(),
                 m_hWnd.id());
        // Only a bad handle sets the last error; the other two refusals leave it as it was.
        if (!win::IsWindow(hwnd)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    install_hooks();
    m_hWnd = hwnd;
    t_maps.put(hwnd.id(), this);
    return TRUE;
}

// Separates the two without destroying the window or restoring its procedure. A subclassed window
// detached this way stays with AfxWndProc, which then answers through win::DefWindowProc;
// UnsubclassWindow puts the old procedure back first.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    // The entry goes only if it is this object's own; a temporary wrapper must not remove the
    // permanent object of the same window.
    if (h && FromHandlePermanent(h) == this) t_maps.drop(h.id());
    m_hWnd = HWND();
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // Attached first: once AfxWndProc is in, it must find the object for the very next message.
    if (!Attach(hwnd)) return FALSE;
    PreSubclassWindow();
    // The call returns the procedure it replaces, which is kept for DefWindowProc. Unlike in
    // attach_created, PreSubclassWindow has run by now, with the old procedure still in place.
    m_pfnSuper = reinterpret_cast<WNDPROC>(win::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    static const char name[] = "CWnd::SubclassDlgItem";
    // A null parent ends like a missing control: a log line and FALSE.
    HWND item = parent ? win::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : HWND();
    if (!item) {
        log_line(log_level::error, name, "no control %u", id);
        return FALSE;
    }
    return SubclassWindow(item);
}

HWND CWnd::UnsubclassWindow() {
    // Must come before Detach, which clears the handle. An object that was only attached has no
    // saved procedure, and its window is left alone.
    if (m_hWnd && m_pfnSuper) win::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

size_t temporary_window_count() { return t_maps.temporary.size(); }

void delete_temporary_windows() {
    // Moved out first, so that the map is already empty while the wrappers are destroyed at the
    // end of this function. Pointers that FromHandle gave out for them are invalid from then on.
    auto doomed = std::move(t_maps.temporary);
    t_maps.temporary.clear();
    delete_temporary_menus();
}

void update_bars_at_idle() {
    // The handles are gathered before anything is sent, because a handler may create or destroy
    // windows and so change the map during the loop. For the same reason each one is looked up
    // again before its message: an earlier bar's handler may have ended it.
    std::vector<HWND> bars;
    for (const auto& [id, wnd] : t_maps.permanent)
        if (wnd->IsKindOf(RUNTIME_CLASS(CControlBar))) bars.push_back(HWND(id));
    for (HWND h : bars)
        if (CWnd::FromHandlePermanent(h) && win::IsWindowVisible(h)) win::SendMessage(h, WM_IDLEUPDATECMDUI, TRUE, 0);
}

// Adds a wrapper for a window class, compared without regard to case; for a repeated name the
// latest one is used. Temporary objects that already exist keep their type until they are deleted.
void register_temporary_wrapper(const char* window_class, CWnd* (*make)()) {
    if (!window_class || !make) return;
    std::lock_guard<std::mutex> hold(g_wrappers_lock);
    wrappers().push_back(wrapper_kind{window_class, make});
}

// ---- the window procedure ----

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    // Receives the messages of each window that attach_created or SubclassWindow took over,
    // records them as the current message and gives them to the window's object.
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    // Reached after Detach, or on a thread where the window has no object.
    if (!wnd) return win::DefWindowProc(hwnd, message, w, l);
    // Field by field: a message built whole and copied in stalls on reading
    // back what was just stored.
    MSG& current = t_current;
    // Handlers send messages that come back in here. The outer message is saved and put back at
    // the end, so that Default() called after such a nested send still repeats the right one.
    const MSG before = current;
    current.hwnd = hwnd;
    current.message = message;
    current.wParam = w;
    current.lParam = l;
    // Time and position are not known here, so GetCurrentMessage shows zeros for both.
    current.time = 0;
    current.pt = POINT{0, 0};
    LRESULT r;
    if (message == WM_NCDESTROY) {
        // Goes straight to the default procedure, past WindowProc, so a map entry for WM_NCDESTROY
        // is not called; PostNcDestroy is the place for last work.
        r = wnd->DefWindowProc(message, w, l);
        // The object lets go of its window before PostNcDestroy, which may
        // delete it.
        wnd->Detach();
        // The application must not keep a pointer to an object that PostNcDestroy may delete.
        if (CWinApp* app = AfxGetApp())
            if (app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
        wnd->PostNcDestroy();
    } else {
        // Done before the window's own handling, so a handler for this message starts without the
        // temporary objects made earlier.
        if (message == WM_KICKIDLE && l == 0) {
            delete_temporary_windows();
            update_bars_at_idle();
        }
        r = wnd->WindowProc(message, w, l);
    }
    // Uses only locals and thread data, since wnd may have been deleted by its handler.
    current = before;
    return r;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    // The result counts only when a handler took the message; otherwise the default procedure
    // gives the answer.
    if (!OnWndMsg(message, w, l, &result)) result = DefWindowProc(message, w, l);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM w, LPARAM l) {
    // A window with a saved procedure goes back to it, so a control still paints and reacts as its
    // class does.
    if (m_pfnSuper) return win::CallWindowProc(m_pfnSuper, m_hWnd, message, w, l);
    return win::DefWindowProc(m_hWnd, message, w, l);
}

// Repeats the message as it arrived. Changes a handler made to its own arguments are not seen
// here.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

// Points to the thread's single record, which each nested message overwrites for its duration;
// copy it if it must last.
const MSG* CWnd::GetCurrentMessage() { return &t_current; }

// Finds who answers a message. Commands and notifications take their own routes and end there.
// Colour requests and drag list messages are offered to the control's object first, and what
// remains is looked up in this object's map. FALSE sends the message on to the default procedure.
BOOL CWnd::OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (message) {
    case WM_COMMAND:
        if (!OnCommand(w, l)) return FALSE;
        *result = 0;
        return TRUE;
    case WM_NOTIFY: {
        LRESULT r = 0;
        // OnNotify reads the header behind l, so a null one is stopped here.
        if (!l || !OnNotify(w, l, &r)) return FALSE;
        *result = r;
        return TRUE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // The control's own object may answer for it first.
        HWND child(static_cast<uint32_t>(l));
        // Only a permanent object can answer. When it does not, this window's own map gets the
        // message after the switch.
        if (child && child != m_hWnd) {
            CWnd* c = FromHandlePermanent(child);
            LRESULT r = 0;
            if (c && c->OnChildNotify(message, w, l, &r)) {
                *result = r;
                return TRUE;
            }
        }
        break;
    }
    default:
        // Registered numbers start at 0xC000: others need not ask for them.
        if (message < 0xC000 || !l) break;
        if (message == com::control_event_message()) {
            // The handler may end this object: nothing of it is touched after.
            *result = 0;
            route_control_event(this, reinterpret_cast<com::control_event*>(l));
            return TRUE;
        }
        if (message == drag_list_message()) {
            // A drag list box's news reach its own object first.
            CWnd* c = FromHandlePermanent(reinterpret_cast<const win::DRAGLISTINFO*>(l)->hWnd);
            LRESULT r = 0;
            // A list box that is this very object is not asked by reflection; it goes to the plain
            // lookup below.
            if (c && c != this && c->OnChildNotify(message, w, l, &r)) {
                *result = r;
                return TRUE;
            }
        }
        break;
    }
    const AFX_MSGMAP_ENTRY* e = find_message_entry(GetMessageMap(), message);
    if (e) {
        LRESULT r = call(e, this, message, w, l);
        *result = r;
        return TRUE;
    }
    // Comes after the map, so a class with its own WM_SETCURSOR handler decides for itself;
    // OnSetCursor repeats the test for handlers that call the base.
    if (message == WM_SETCURSOR && wait_cursors > 0) {
        win::SetCursor(LoadCursor(HMODULE(), IDC_WAIT));
        *result = TRUE;
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM w, LPARAM l) {
    // The low word is the control or menu id, the high word the code: 0x03000065 is code 0x0300
    // (EN_CHANGE) from control 101.
    UINT id = LOWORD(w);
    UINT code = HIWORD(w);
    HWND control(static_cast<uint32_t>(l));
    // The control's own object is offered the command first, and if it has a reflecting handler,
    // this window's map is not asked.
    if (control && control != m_hWnd) {
        CWnd* child = FromHandlePermanent(control);
        if (child && child->OnChildNotify(WM_COMMAND, w, l, nullptr)) return TRUE;
    }
    // A menu's command (0) and an accelerator's (1) reach the same handlers.
    if (!control) code = 0;
    return OnCmdMsg(id, static_cast<int>(code), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM l, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(l);
    if (nm->hwndFrom && nm->hwndFrom != m_hWnd) {
        CWnd* child = FromHandlePermanent(nm->hwndFrom);
        if (child && child->OnChildNotify(WM_NOTIFY, static_cast<WPARAM>(nm->idFrom), l, result)) return TRUE;
    }
    AFX_NOTIFY n{result, nm};
    // notify_code marks the code as a notification, which lets OnCmdMsg tell it from a command
    // with the same number.
    return OnCmdMsg(static_cast<UINT>(nm->idFrom), notify_code(nm->code), &n, nullptr);
}

// Runs on the control's object when its parent gets a message about it, and looks only for
// reflecting entries in the control's map. FALSE means that there is none and the parent should
// handle the message itself.
BOOL CWnd::OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    const AFX_MSGMAP* map = GetMessageMap();
    if (message == WM_COMMAND) {
        UINT code = HIWORD(w);
        const AFX_MSGMAP_ENTRY* e = find_code_entry(map, map_kind::reflect_command, WM_COMMAND, code, 0);
        if (!e) return FALSE;
        call(e, this, message, w, l);
        // OnCommand passes no place for a result.
        if (result) *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(l);
        // The full code is compared here, not its low word; matches_code cuts down only the
        // entries of the parent's kind.
        const AFX_MSGMAP_ENTRY* e = find_code_entry(map, map_kind::reflect_notify, WM_NOTIFY, nm->code, 0);
        if (!e) return FALSE;
        // Gives the handler somewhere to write when the caller wants no result.
        LRESULT ignored = 0;
        call(e, this, message, w, l, static_cast<UINT>(nm->idFrom), nm, result ? result : &ignored);
        return TRUE;
    }
    // Colour and drag list messages come this way, matched by number alone.
    const AFX_MSGMAP_ENTRY* e = find_code_entry(map, map_kind::reflect_message, message, 0, 0);
    if (!e) return FALSE;
    LRESULT r = call(e, this, message, w, l);
    if (result) *result = r;
    return TRUE;
}

// The last call an object gets for its window, already detached; an override may delete the object
// here.
void CWnd::PostNcDestroy() {}
// Called once the handle is set, both for a window just created and for one taken over by
// SubclassWindow.
void CWnd::PreSubclassWindow() {}
// An override that returns TRUE consumes the message, and the parents are not asked.
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM w, LPARAM l) const { return win::SendMessage(m_hWnd, message, w, l); }
BOOL CWnd::PostMessage(UINT message, WPARAM w, LPARAM l) const { return win::PostMessage(m_hWnd, message, w, l); }
LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM w, LPARAM l) const {
    return win::SendDlgItemMessage(m_hWnd, id, message, w, l);
}

BOOL CWnd::UpdateData(BOOL save_and_validate) {
    static const char name[] = "CWnd::UpdateData";
    if (!m_hWnd) {
        log_line(log_level::error, name, "the object has no window");
        return FALSE;
    }
    // Carries the direction and the failure mark: the one DoDataExchange serves both ways, reading
    // the controls when save_and_validate is TRUE and filling them when it is FALSE.
    CDataExchange dx(this, save_and_validate);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// ---- the window ----

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(win::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(win::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }

namespace {

// Common to both style words. FALSE means that nothing changed, in which case the window is
// neither written to nor repositioned.
BOOL modify(HWND hwnd, int index, DWORD remove, DWORD add, UINT swp_flags) {
    DWORD old = static_cast<DWORD>(win::GetWindowLongPtr(hwnd, index));
    // Removal comes first, so a bit in both sets ends up on: 0x5 without 0x4 and with 0x6 gives
    // 0x7.
    DWORD now = (old & ~remove) | add;
    if (now == old) return FALSE;
    win::SetWindowLongPtr(hwnd, index, static_cast<LONG_PTR>(now));
    // Extra flags such as SWP_FRAMECHANGED ask for a position call that moves, sizes, reorders and
    // activates nothing, so that only those flags take effect.
    if (swp_flags)
        win::SetWindowPos(hwnd, HWND(), 0, 0, 0, 0,
                          SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swp_flags);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags) {
    return modify(hwnd, GWL_STYLE, remove, add, swp_flags);
}
BOOL CWnd::ModifyStyleEx(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags) {
    return modify(hwnd, GWL_EXSTYLE, remove, add, swp_flags);
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swp_flags) { return ModifyStyle(m_hWnd, remove, add, swp_flags); }
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags) {
    return ModifyStyleEx(m_hWnd, remove, add, swp_flags);
}

int CWnd::GetDlgCtrlID() const { return win::GetDlgCtrlID(m_hWnd); }
int CWnd::SetDlgCtrlID(int id) { return win::SetDlgCtrlID(m_hWnd, id); }
// Like the other methods here that return a CWnd, this may give a temporary object, good only
// until the next idle clean-up.
CWnd* CWnd::GetParent() const { return FromHandle(win::GetParent(m_hWnd)); }
CWnd* CWnd::SetParent(CWnd* parent) { return FromHandle(win::SetParent(m_hWnd, parent ? parent->m_hWnd : HWND())); }

CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    // Stops at the first window that is not a child, so the owner of a popup is not taken for its
    // parent.
    while (h && (win::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) {
        HWND p = win::GetParent(h);
        if (!p) break;
        h = p;
    }
    return FromHandle(h);
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(win::GetDlgItem(m_hWnd, id)); }
void CWnd::GetDlgItem(int id, HWND* out) const {
    if (out) *out = win::GetDlgItem(m_hWnd, id);
}
CWnd* CWnd::GetWindow(UINT relation) const { return FromHandle(win::GetWindow(m_hWnd, relation)); }
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd ? win::IsChild(m_hWnd, wnd->m_hWnd) : FALSE; }
BOOL CWnd::IsWindowVisible() const { return win::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return win::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int command) { return win::ShowWindow(m_hWnd, command); }
BOOL CWnd::EnableWindow(BOOL enable) { return win::EnableWindow(m_hWnd, enable); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    win::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
    if (rect) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags) {
    // A null insert_after means the top of the order, unless the flags hold SWP_NOZORDER.
    return win::SetWindowPos(m_hWnd, insert_after ? insert_after->m_hWnd : HWND(), x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(RECT* out) const { win::GetWindowRect(m_hWnd, out); }
void CWnd::GetClientRect(RECT* out) const { win::GetClientRect(m_hWnd, out); }
void CWnd::ClientToScreen(POINT* p) const { win::ClientToScreen(m_hWnd, p); }
void CWnd::ScreenToClient(POINT* p) const { win::ScreenToClient(m_hWnd, p); }
void CWnd::ClientToScreen(RECT* r) const {
    // The rectangle is mapped as two points, its top left and bottom right corners, hence the
    // count of 2.
    if (r) win::MapWindowPoints(m_hWnd, HWND(), reinterpret_cast<POINT*>(r), 2);
}
void CWnd::ScreenToClient(RECT* r) const {
    if (r) win::MapWindowPoints(HWND(), m_hWnd, reinterpret_cast<POINT*>(r), 2);
}

void CWnd::CenterWindow(CWnd* alternate) {
    CRect me;
    GetWindowRect(&me);
    CRect on;
    bool child = (GetStyle() & WS_CHILD) != 0;
    // The window to centre on is the one given, else a child's parent, else another window's
    // owner. If there is none, the work area of the screen is used.
    HWND around = alternate ? alternate->m_hWnd : (child ? win::GetParent(m_hWnd) : win::GetWindow(m_hWnd, GW_OWNER));
    if (around) {
        if (child && !alternate) {
            // A child is placed in its parent's client coordinates, so the client rectangle fits
            // without conversion.
            win::GetClientRect(around, &on);
        } else {
            win::GetWindowRect(around, &on);
        }
    } else {
        win::SystemParametersInfo(SPI_GETWORKAREA, 0, static_cast<RECT*>(&on), 0);
    }
    // The alternate's rectangle is in screen coordinates, while a child's position counts from its
    // parent's client area.
    if (child && alternate) win::MapWindowPoints(HWND(), win::GetParent(m_hWnd), reinterpret_cast<POINT*>(&on), 2);
    // Half of the spare room goes on each side: 800 wide around 200 gives x = 300. A window wider
    // than the area starts to its left, as 1000 in 800 gives -100.
    int x = on.left + (on.Width() - me.Width()) / 2, y = on.top + (on.Height() - me.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Relies on a null insert_after standing for the top of the order.
BOOL CWnd::BringWindowToTop() { return SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
CWnd* CWnd::SetFocus() { return FromHandle(win::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(win::GetFocus()); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(win::SetActiveWindow(m_hWnd)); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(win::GetActiveWindow()); }
CWnd* CWnd::SetCapture() { return FromHandle(win::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(win::GetCapture()); }

void CWnd::SetWindowText(LPCTSTR text) { win::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPTSTR out, int size) const { return win::GetWindowText(m_hWnd, out, size); }
void CWnd::GetWindowText(CString& out) const {
    int n = win::GetWindowTextLength(m_hWnd);
    // One more than the length, for the terminating zero; ReleaseBuffer then sets the string's
    // length by that zero.
    char* buffer = out.GetBufferSetLength(n + 1);
    win::GetWindowText(m_hWnd, buffer, n + 1);
    out.ReleaseBuffer();
}
int CWnd::GetWindowTextLength() const { return win::GetWindowTextLength(m_hWnd); }
int CWnd::GetScrollPos(int bar) const { return win::GetScrollPos(m_hWnd, bar); }
int CWnd::SetScrollPos(int bar, int pos, BOOL redraw) { return win::SetScrollPos(m_hWnd, bar, pos, redraw); }
void CWnd::GetScrollRange(int bar, int* min, int* max) const { win::GetScrollRange(m_hWnd, bar, min, max); }
void CWnd::SetScrollRange(int bar, int min, int max, BOOL redraw) { win::SetScrollRange(m_hWnd, bar, min, max, redraw); }
BOOL CWnd::SetScrollInfo(int bar, win::SCROLLINFO* info, BOOL redraw) {
    // The limits are compared only when the mask says they are given; otherwise nMin and nMax may
    // hold anything.
    if (!info || ((info->fMask & win::SIF_RANGE) && info->nMin > info->nMax)) {
        win::SetScrollInfo(m_hWnd, bar, info, redraw);  // refused and logged
        return win::FALSE;
    }
    // The position this returns is dropped: the method reports success, and 0 is a valid position
    // that would read as FALSE.
    win::SetScrollInfo(m_hWnd, bar, info, redraw);
    return win::TRUE;
}
BOOL CWnd::GetScrollInfo(int bar, win::SCROLLINFO* info, UINT mask) {
    if (!info) return win::FALSE;
    // Size and mask are overwritten in the caller's structure, so the mask argument alone decides
    // what is fetched.
    info->cbSize = sizeof *info;
    info->fMask = mask;
    return win::GetScrollInfo(m_hWnd, bar, info);
}

void CWnd::ShowScrollBar(UINT bar, BOOL show) { win::ShowScrollBar(m_hWnd, static_cast<int>(bar), show); }

BOOL CWnd::EnableScrollBar(int bar, UINT arrows) { return win::EnableScrollBar(m_hWnd, static_cast<UINT>(bar), arrows); }
// A null menu takes the present one off the window.
BOOL CWnd::SetMenu(CMenu* menu) { return win::SetMenu(m_hWnd, menu ? menu->m_hMenu : 0); }
CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(win::GetMenu(m_hWnd)); }
void CWnd::DrawMenuBar() { win::DrawMenuBar(m_hWnd); }

// Lets the child bars with ids from first to last take their share of the area one after another,
// then gives the rest to the child with the id left_over. With reposQuery nothing is placed at the
// end, and the remaining rectangle is returned in rect.
void CWnd::RepositionBars(UINT first, UINT last, UINT left_over, UINT flags, RECT* rect, const RECT* client,
                          BOOL stretch) {
    AFX_SIZEPARENTPARAMS layout;
    layout.query = (flags & reposQuery) != 0;
    layout.bStretch = stretch;
    if (client) layout.rect = *client;
    else GetClientRect(&layout.rect);
    // With this flag rect holds four margins, not a rectangle: margins of 2 turn 0, 0, 800, 600
    // into 2, 2, 798, 598.
    if ((flags & reposExtra) && rect) {
        layout.rect.left += rect->left;
        layout.rect.top += rect->top;
        layout.rect.right -= rect->right;
        layout.rect.bottom -= rect->bottom;
    }
    HWND rest;
    // Gathered before any message is sent, since a bar may change the order of the children while
    // it is being placed.
    std::vector<HWND> bars;
    for (HWND c = win::GetWindow(m_hWnd, GW_CHILD); c; c = win::GetWindow(c, GW_HWNDNEXT)) {
        UINT id = static_cast<UINT>(win::GetDlgCtrlID(c));
        // Tested first, so a left-over id inside the range is not treated as a bar.
        if (id == left_over) rest = c;
        else if (id >= first && id <= last) bars.push_back(c);
    }
    // The bars share one layout record, so those earlier in the window order take their part
    // first. Children without a permanent object are skipped.
    for (HWND c : bars)
        if (FromHandlePermanent(c)) win::SendMessage(c, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
    if (layout.query) {
        if (rect) *rect = layout.rect;
        return;
    }
    if (rest)
        win::MoveWindow(rest, layout.rect.left, layout.rect.top, layout.rect.right - layout.rect.left,
                        layout.rect.bottom - layout.rect.top, TRUE);
}

void CWnd::SetFont(win::HFONT font, BOOL redraw) {
    SendMessage(WM_SETFONT, static_cast<WPARAM>(font.id()), redraw);
}
// A handle travels in a message as its 32-bit id and is built again from the result.
win::HFONT CWnd::GetFont() const { return win::HFONT(static_cast<uint32_t>(SendMessage(WM_GETFONT))); }
win::HICON CWnd::SetIcon(win::HICON icon, BOOL big) {
    return win::HICON(static_cast<uint32_t>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, icon.id())));
}
win::HICON CWnd::GetIcon(BOOL big) const {
    return win::HICON(static_cast<uint32_t>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL)));
}

void CWnd::Invalidate(BOOL erase) { win::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { win::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::ValidateRect(const RECT* rect) { win::ValidateRect(m_hWnd, rect); }
void CWnd::UpdateWindow() { win::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(const RECT* rect, win::HRGN region, UINT flags) {
    return win::RedrawWindow(m_hWnd, rect, region, flags);
}

win::UINT_PTR CWnd::SetTimer(win::UINT_PTR id, UINT elapse_ms, win::TIMERPROC proc) {
    return win::SetTimer(m_hWnd, id, elapse_ms, proc);
}
BOOL CWnd::KillTimer(win::UINT_PTR id) { return win::KillTimer(m_hWnd, id); }

void CWnd::SetDlgItemText(int id, LPCTSTR text) { win::SetDlgItemText(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, CString& out) const {
    // Emptied first, so a missing control leaves an empty string along with the 0.
    out.Empty();
    HWND item = win::GetDlgItem(m_hWnd, id);
    if (!item) return 0;
    FromHandle(item)->GetWindowText(out);
    return out.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL is_signed) { win::SetDlgItemInt(m_hWnd, id, value, is_signed); }
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL is_signed) const {
    return win::GetDlgItemInt(m_hWnd, id, translated, is_signed);
}
void CWnd::CheckDlgButton(int id, UINT check) { win::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return win::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int first, int last, int check) { win::CheckRadioButton(m_hWnd, first, last, check); }
int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    // Without a caption the box carries the application's name.
    CString title = caption ? CString(caption) : CString(afx_app_name());
    return win::MessageBox(m_hWnd, text, title, type);
}

// ---- the default handlers ----

int CWnd::OnCreate(win::CREATESTRUCT*) { return static_cast<int>(Default()); }
// The default handlers ignore their arguments and repeat the current message. An override that
// calls the base with changed values therefore still passes on the original ones, and calling one
// outside a message handler repeats nothing useful.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(win::HDC) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnTimer(win::UINT_PTR) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    // The same rule as in OnWndMsg, for classes whose own handler calls this one.
    if (wait_cursors > 0) {
        win::SetCursor(LoadCursor(HMODULE(), IDC_WAIT));
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
BOOL CWnd::OnHelpInfo(win::HELPINFO*) { return static_cast<BOOL>(Default()); }
win::HBRUSH CWnd::OnCtlColor(win::HDC, CWnd*, UINT) { return win::HBRUSH(static_cast<uint32_t>(Default())); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnWindowPosChanging(win::WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanged(win::WINDOWPOS*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }

// ---- the wait cursor ----

void begin_wait_cursor() {
    // Counted, so that waits can be nested; each call needs its end_wait_cursor.
    ++wait_cursors;
    win::SetCursor(LoadCursor(HMODULE(), IDC_WAIT));
}

void end_wait_cursor() {
    // Only the outermost end restores the arrow: after two begins, the first end leaves the count
    // at 1 and the wait cursor in place. An end without a begin does nothing.
    if (wait_cursors > 0 && --wait_cursors == 0) win::SetCursor(LoadCursor(HMODULE(), IDC_ARROW));
}

}  // namespace afx
}  // namespace port
