// The "activex" window class: one component per window, its events passed
// to the window's parent.
#include "port/com/site.h"

#include <mutex>
#include <unordered_map>

#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace com {

using namespace win;

namespace {

// The sink a site connects to its component's events. It outlives the site
// when the component keeps it: then it refuses what comes.
class site_sink : public dispatch {
public:
    explicit site_sink(HWND site) : site_(site) {}
    // Called as the site's window goes; a component still holding the sink then gets
    // RPC_E_DISCONNECTED, and no message is sent for a dead window.
    void disconnect() { site_ = HWND(); }

protected:
    HRESULT on_invoke(DISPID id, WORD, variant* args, size_t count, variant*, EXCEPINFO*) override {
        static const char name[] = "port::control_site::event";
        if (!site_ || !IsWindow(site_)) {
            log_line(log_level::error, name, "event %d of a control whose host is gone was dropped", id);
            return RPC_E_DISCONNECTED;
        }
        HWND parent = GetParent(site_);
        if (!parent) return S_OK;
        // ev lives on this stack frame and SendMessage waits for the parent, so the parent must
        // not keep the pointer. A parent that ignores the message leaves result at S_OK.
        control_event ev{site_, static_cast<UINT>(GetDlgCtrlID(site_)), id, args, count, S_OK};
        SendMessage(parent, control_event_message(), ev.id, reinterpret_cast<LPARAM>(&ev));
        return ev.result;
    }

private:
    HWND site_;
};

// Made in WM_NCCREATE, deleted in WM_NCDESTROY. The window's extra bytes and t_sites both point to
// it, so both are cleared before the delete.
struct site_state {
    ref<dispatch> component;
    connection_point_container* events = nullptr;  // the component's, while the sink is connected
    DWORD cookie = 0;
    ref<site_sink> sink;
    HWND window;  // the component's own
};

// Null until WM_NCCREATE has stored the state and again once WM_NCDESTROY has cleared it, so the
// handlers check it.
site_state* state_of(HWND h) { return reinterpret_cast<site_state*>(GetWindowLongPtr(h, 0)); }

// The live sites of this thread, whose windows only it serves: every call of
// a control finds its component here without asking the window system.
thread_local std::unordered_map<uint32_t, site_state*> t_sites;

LRESULT site_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    static const char name[] = "port::control_site";
    switch (m) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
        // The window's text chooses the component: a ProgID or a braced class id.
        const char* id = cs->lpszName ? cs->lpszName : "";
        ref<dispatch> c;
        HRESULT hr = create(id, &c);
        if (FAILED(hr)) {
            log_line(log_level::error, name, "control %d: no component is registered as \"%s\" (%#x)",
                     static_cast<int>(cs->hMenu), id, static_cast<unsigned>(hr));
            SetLastError(static_cast<DWORD>(hr));
            return FALSE;
        }
        auto* s = new site_state;
        s->component = c;
        if (auto* cp = dynamic_cast<connection_point_container*>(c.get())) {
            s->sink = make<site_sink>(h);
            // events is set just when advise succeeded, so WM_NCDESTROY does not unadvise with a
            // cookie it was not given. The raw pointer stays valid because component holds the
            // object.
            if (SUCCEEDED(cp->advise(GUID_NULL, ref<dispatch>(s->sink), &s->cookie))) s->events = cp;
        }
        SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(s));
        t_sites[h.id()] = s;
        return DefWindowProc(h, m, w, l);
    }
    case WM_CREATE: {
        site_state* s = state_of(h);
        auto* wc = s ? dynamic_cast<windowed_control*>(s->component.get()) : nullptr;
        // A component with no window of its own still makes a working site: window stays null, and
        // WM_SIZE and WM_SETFOCUS pass it by.
        if (!wc) return 0;
        RECT r{};
        GetClientRect(h, &r);
        s->window = wc->create_window(h, r, static_cast<UINT>(GetDlgCtrlID(h)));
        if (!s->window) {
            log_line(log_level::error, name, "control %d: the component made no window", GetDlgCtrlID(h));
            return -1;
        }
        return 0;
    }
    case WM_SIZE: {
        site_state* s = state_of(h);
        // l carries the width in its low word and the height in the high one: 0x00C80140 is 320 by
        // 200.
        if (s && s->window && IsWindow(s->window))
            MoveWindow(s->window, 0, 0, LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l)), TRUE);
        return 0;
    }
    case WM_SETFOCUS: {
        site_state* s = state_of(h);
        if (s && s->window && IsWindow(s->window)) SetFocus(s->window);
        return 0;
    }
    case WM_NCDESTROY: {
        site_state* s = state_of(h);
        SetWindowLongPtr(h, 0, 0);
        t_sites.erase(h.id());
        if (s) {
            // The order matters: unadvise needs the component, which s still holds, and delete s
            // may drop its last reference.
            if (s->events) s->events->unadvise(GUID_NULL, s->cookie);
            if (s->sink) s->sink->disconnect();
            delete s;
        }
        return DefWindowProc(h, m, w, l);
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

void register_control_site() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = site_proc;
        // Room for the site_state pointer that state_of reads at offset 0.
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = control_site_class;
        RegisterClass(&wc);
    });
}

ref<dispatch> control_dispatch(HWND site) {
    // The table is per thread, so a site of another thread gives null, as does an unknown or
    // destroyed window.
    auto it = t_sites.find(site.id());
    return it == t_sites.end() ? nullptr : it->second->component;
}

UINT control_event_message() {
    static const UINT m = RegisterWindowMessage("port_control_event");
    return m;
}

}  // namespace com
}  // namespace port
