// The dispatch layer in place of the platform's component model: counted
// objects called by dispatch id, their events through connection points,
// and the factories that make them by ProgID or class id.
//
//   port::com::register_factory("norva_keywords.keywords_class", "{...}", make);
//   port::com::ref<port::com::dispatch> d;
//   HRESULT hr = port::com::create("norva_keywords.keywords_class", &d);   // REGDB_E_CLASSNOTREG when absent
//   variant args[] = {variant::i4(5)};
//   hr = d->invoke(0x68030000, DISPATCH_PROPERTYPUT, args, 1, nullptr, nullptr);
//
// Arguments come in their natural order. Everything stays inside the
// process, and an object serves only the thread that made it: a call from
// another thread is refused with RPC_E_WRONG_THREAD. This layer logs
// nothing of its own; whoever calls it logs what failed, once.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "port/com/variant.h"
#include "port/ui/ui.h"

namespace port {
namespace com {

// A count of references: made at 0, deleted when the last one goes.
class counted {
public:
    void add_ref() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    counted() = default;
    virtual ~counted() = default;
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;

private:
    mutable std::atomic<long> refs_{0};
};

// A counted reference.
template <class T>
class ref {
public:
    ref() = default;
    ref(std::nullptr_t) {}
    explicit ref(T* p) : p_(p) {
        if (p_) p_->add_ref();
    }
    ref(const ref& o) : ref(o.p_) {}
    ref(ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ref(const ref<U>& o) : ref(o.get()) {}
    ~ref() {
        if (p_) p_->release();
    }
    ref& operator=(ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

template <class T, class... A>
ref<T> make(A&&... a) {
    return ref<T>(new T(std::forward<A>(a)...));
}

class dispatch : public counted {
public:
    // One call: args in natural order (count of them), result and ex may be
    // null. DISP_E_EXCEPTION comes with ex filled.
    win::HRESULT invoke(win::DISPID id, win::WORD kind, variant* args, size_t count, variant* result,
                        win::EXCEPINFO* ex);

protected:
    dispatch();
    // result and ex are never null here; result is EMPTY.
    virtual win::HRESULT on_invoke(win::DISPID id, win::WORD kind, variant* args, size_t count, variant* result,
                                   win::EXCEPINFO* ex) = 0;

private:
    int thread_;
};

// Fills ex and answers DISP_E_EXCEPTION.
win::HRESULT fail(win::EXCEPINFO* ex, const char* description, win::SCODE code);

// What a component with events offers: sinks connected to its events
// (GUID_NULL: its default events), each with a cookie to disconnect it.
class connection_point_container {
public:
    virtual win::HRESULT advise(const win::GUID& events, const ref<dispatch>& sink, win::DWORD* cookie) = 0;
    virtual win::HRESULT unadvise(const win::GUID& events, win::DWORD cookie) = 0;

protected:
    ~connection_point_container() = default;
};

// The sinks of one set of events. An event reaches every sink connected
// when it is fired, even one disconnected by an earlier sink's handler.
class event_source : public connection_point_container {
public:
    explicit event_source(const win::GUID& events = win::GUID_NULL) : events_(events) {}
    // CONNECT_E_NOCONNECTION for other events, E_POINTER for no sink.
    win::HRESULT advise(const win::GUID& events, const ref<dispatch>& sink, win::DWORD* cookie) override;
    win::HRESULT unadvise(const win::GUID& events, win::DWORD cookie) override;
    // S_OK, the first failure of a sink, or CONNECT_E_NOCONNECTION when
    // no sink is connected.
    win::HRESULT fire(win::DISPID id, variant* args, size_t count);
    size_t sink_count() const { return sinks_.size(); }

private:
    win::GUID events_;
    std::vector<std::pair<win::DWORD, ref<dispatch>>> sinks_;
    win::DWORD next_cookie_ = 1;
};

// What makes a component a control: a window of its own inside its site.
class windowed_control {
public:
    // The control's window as a child of parent over rect; null (logged)
    // when it cannot be made.
    virtual win::HWND create_window(win::HWND parent, const win::RECT& rect, win::UINT id) = 0;

protected:
    ~windowed_control() = default;
};

// Components and test fakes register here under their ProgID and class id
// (braced text); a later registration of a name replaces the earlier.
using factory = std::function<ref<dispatch>()>;
void register_factory(const char* progid, const char* clsid, factory make);
// By ProgID (without regard to case) or class id. REGDB_E_CLASSNOTREG for
// a name nobody registered (whatever it looks like), E_FAIL when the
// factory makes nothing.
win::HRESULT create(const char* progid_or_clsid, ref<dispatch>* out);

}  // namespace com
}  // namespace port
