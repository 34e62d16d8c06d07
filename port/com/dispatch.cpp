// Dispatch objects, connection points and the factory table.
#include "port/com/dispatch.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "port/core/thread_id.h"

namespace port {
namespace com {

using namespace win;

namespace {

// Asked once a thread: every call compares it.
int this_thread() {
    thread_local const int id = thread_id();
    return id;
}

}  // namespace

dispatch::dispatch() : thread_(this_thread()) {}

HRESULT dispatch::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) {
    if (this_thread() != thread_) return RPC_E_WRONG_THREAD;
    if (count && !args) return E_POINTER;
    if (result && ex) {
        result->clear();
        return on_invoke(id, kind, args, count, result, ex);
    }
    // Overrides may write through result and ex unchecked, so scratch values stand in for those
    // left null; fire passes neither, and what its sinks put there is dropped.
    variant scratch;
    EXCEPINFO scratch_ex;
    if (result) result->clear();
    return on_invoke(id, kind, args, count, result ? result : &scratch, ex ? ex : &scratch_ex);
}

HRESULT fail(EXCEPINFO* ex, const char* description, SCODE code) {
    if (ex) {
        *ex = EXCEPINFO{};
        ex->description = description ? description : "";
        ex->scode = code;
    }
    return DISP_E_EXCEPTION;
}

HRESULT event_source::advise(const GUID& events, const ref<dispatch>& sink, DWORD* cookie) {
    if (events != GUID_NULL && events != events_) return CONNECT_E_NOCONNECTION;
    if (!sink) return E_POINTER;
    // A freed cookie is not taken up by the next sink: connect twice, drop 1, connect again, and
    // the new one is 3. One sink connected twice hears each event twice.
    DWORD c = next_cookie_++;
    sinks_.emplace_back(c, sink);
    if (cookie) *cookie = c;
    return S_OK;
}

HRESULT event_source::unadvise(const GUID& events, DWORD cookie) {
    if (events != GUID_NULL && events != events_) return CONNECT_E_NOCONNECTION;
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    sinks_.erase(it);
    return S_OK;
}

HRESULT event_source::fire(DISPID id, variant* args, size_t count) {
    if (sinks_.empty()) return CONNECT_E_NOCONNECTION;
    // A handler may connect, disconnect, or end the component's host.
    std::vector<std::pair<DWORD, ref<dispatch>>> now = sinks_;
    HRESULT first = S_OK;
    // The loop uses the copy and no member, so the source itself may go during a handler. The
    // sinks share one args array: what one writes there the next sees.
    for (auto& s : now) {
        HRESULT hr = s.second->invoke(id, DISPATCH_METHOD, args, count, nullptr, nullptr);
        // A failure does not stop the round: S_OK, E_FAIL, E_POINTER gives E_FAIL after three
        // calls.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

namespace {

struct registered {
    std::string progid;
    GUID clsid;
    factory make;
};

std::mutex g_lock;
std::vector<registered>& table() {
    // Made on first use, so static initialisers elsewhere can register, and never deleted, so it
    // outlasts static destructors. Callers hold g_lock while they use it.
    static auto* t = new std::vector<registered>;
    return *t;
}

}  // namespace

void register_factory(const char* progid, const char* clsid, factory make) {
    GUID g{};
    if (!progid || !clsid || !make || !guid_parse(clsid, &g)) return;
    std::lock_guard<std::mutex> hold(g_lock);
    auto& t = table();
    // Either match drops an entry, so one call can drop two: with (A, 1) and (B, 2) there,
    // registering (A, 2) leaves it alone in the table. create thus finds one match at most.
    t.erase(std::remove_if(t.begin(), t.end(),
                           [&](const registered& r) { return strcasecmp(r.progid.c_str(), progid) == 0 || r.clsid == g; }),
            t.end());
    t.push_back(registered{progid, g, std::move(make)});
}

HRESULT create(const char* progid_or_clsid, ref<dispatch>* out) {
    if (out) *out = nullptr;
    if (!progid_or_clsid || !out) return REGDB_E_CLASSNOTREG;
    GUID g{};
    bool by_id = guid_parse(progid_or_clsid, &g);
    factory make;
    {
        // The factory is copied under the lock and run after it, since g_lock is not recursive and
        // a factory may itself call create or register_factory.
        std::lock_guard<std::mutex> hold(g_lock);
        for (const registered& r : table())
            if (by_id ? r.clsid == g : strcasecmp(r.progid.c_str(), progid_or_clsid) == 0) make = r.make;
    }
    if (!make) return REGDB_E_CLASSNOTREG;
    *out = make();
    return *out ? S_OK : E_FAIL;
}

}  // namespace com
}  // namespace port
