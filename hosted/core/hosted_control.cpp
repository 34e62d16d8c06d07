/*
 * Carries what hosted controls share: calls from the host, events back to it, and a window. A call
 * reaches on_invoke, which offers it to the derived invoke first and keeps or answers the
 * properties that one declines; put_text and put_number read them later. Both ways of making a
 * window end in make_window, which passes the object along so that the static proc can find it and
 * feed the virtuals. A problem reported before there is a window is kept and shown once one is
 * made.
 */
#include "hosted/core/hosted_control.h"

#include <mutex>

#include "base/norva_log.h"
#include "port/controls/controls.h"
#include "port/ui/ui.h"

namespace hosted {

using namespace port::win;
using port::com::variant;

namespace {

constexpr const char* k_window_class = "norva_hosted_control";
constexpr UINT k_notice_id = 0x7F00;

// A reference is coerced to its own type without the VT_BYREF bit, so what on_invoke keeps is a
// value and not a pointer into the caller's variables. A null or unreadable reference becomes an
// empty variant.
variant value_of(const variant& a) {
    if (!a.by_ref()) return a;
    variant v;
    if (!a.pvarVal || FAILED(port::com::coerce(a, static_cast<VARTYPE>(a.vt & ~VT_BYREF), &v))) return variant();
    return v;
}

}  // namespace

// The output is written only on success, so a caller's preset value survives a failed coercion.
bool argument_text(const variant& a, std::string* out) {
    variant v;
    if (FAILED(port::com::coerce(value_of(a), VT_BSTR, &v))) return false;
    *out = port::com::utf8_of(v.bstrVal);
    return true;
}

bool argument_number(const variant& a, int32_t* out) {
    variant v;
    if (FAILED(port::com::coerce(value_of(a), VT_I4, &v))) return false;
    *out = static_cast<int32_t>(v.lVal);
    return true;
}

hosted_control::hosted_control(std::string name, database_provider database)
    : name_(std::move(name)), database_(std::move(database)) {}

hosted_control::~hosted_control() {
    if (window_ && IsWindow(window_)) {
        // By now the derived part is gone. Clearing the pointer first makes proc send the messages
        // of DestroyWindow to DefWindowProc instead of to virtuals of a half-destroyed object.
        SetWindowLongPtr(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

HRESULT hosted_control::raise(DISPID id, variant* args, size_t count) {
    // The name is still read after fire returns, when the host may have dropped its last
    // reference.
    port::com::ref<dispatch> keep(this);
    const HRESULT hr = fire(id, args, count);
    if (hr == CONNECT_E_NOCONNECTION)
        norva_log_debug() << name_ << ": event " << static_cast<int32_t>(id) << ": no host listens" << norva_log_eol;
    return hr;
}

variant hosted_control::put_value(DISPID id) const {
    const auto it = puts_.find(id);
    return it == puts_.end() ? variant() : it->second;
}

std::string hosted_control::put_text(DISPID id) const {
    std::string text;
    return argument_text(put_value(id), &text) ? text : std::string();
}

int32_t hosted_control::put_number(DISPID id, int32_t otherwise) const {
    int32_t n = otherwise;
    return argument_number(put_value(id), &n) ? n : otherwise;
}

norva_database_class* hosted_control::database(const char* caller) const {
    norva_database_class* db = database_ ? database_() : nullptr;
    if (!db) norva_log_error() << caller << ": the station has no database connection" << norva_log_eol;
    return db;
}

HRESULT hosted_control::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                  EXCEPINFO* ex) {
    const HRESULT hr = invoke(id, kind, args, count, result, ex);
    // Only "member not found" falls through to the kept properties; any other failure of the
    // derived control goes back to the host as it is.
    if (hr != DISP_E_MEMBERNOTFOUND) return hr;
    if (kind & DISPATCH_PROPERTYPUT) {
        // The value is the last argument; index arguments before it are not part of the key. A
        // later get of an id never put answers S_OK with an empty variant.
        puts_[id] = count ? value_of(args[count - 1]) : variant();
        return S_OK;
    }
    if (kind & DISPATCH_PROPERTYGET) {
        *result = put_value(id);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

void hosted_control::show_problem(const std::string& text) {
    // The same text again is shown again but not logged again.
    if (!text.empty() && text != problem_)
        norva_log_error() << name_ << ": " << text << norva_log_eol;
    problem_ = text;
    if (!window_) return;
    if (text.empty()) {
        if (notice_) ShowWindow(notice_, SW_HIDE);
        return;
    }
    RECT r{};
    GetClientRect(window_, &r);
    if (!notice_)
        notice_ = CreateWindowEx(0, "static", "", WS_CHILD | SS_CENTER | SS_CENTERIMAGE, 0, 0, 10, 10, window_,
                                 static_cast<HMENU>(k_notice_id), HINSTANCE(), nullptr);
    if (!notice_) return;
    SetWindowText(notice_, text.c_str());
    MoveWindow(notice_, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
    // Raised above its siblings, as the children made in on_created would otherwise cover it.
    SetWindowPos(notice_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

HWND hosted_control::create_window(HWND parent, const RECT& rect, UINT id) {
    return make_window(parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, name_, rect, id);
}

HWND hosted_control::create_top_level(HWND owner, const std::string& title, const RECT& rect) {
    return make_window(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPCHILDREN, title, rect, 0);
}

HWND hosted_control::make_window(HWND parent, DWORD style, const std::string& text, const RECT& rect, UINT id) {
    static std::once_flag once;
    // One window class serves all hosted controls, so it is registered once per process; the
    // object behind a window comes from its user data.
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &hosted_control::proc;
        wc.lpszClassName = k_window_class;
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClass(&wc);
    });
    window_ = CreateWindowEx(0, k_window_class, text.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, static_cast<HMENU>(id), HINSTANCE(), this);
    if (!window_) {
        norva_log_error() << name_ << ": its window could not be made" << norva_log_eol;
        return HWND();
    }
    // A WM_SIZE sent during creation is passed over by proc, as window_ is not set until
    // CreateWindowEx returns. So the first size is handed on here, after on_created has made the
    // children it places.
    on_created();
    RECT client{};
    GetClientRect(window_, &client);
    on_size(client.right - client.left, client.bottom - client.top);
    if (!problem_.empty()) show_problem(problem_);
    return window_;
}

LRESULT hosted_control::proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The pointer given to CreateWindowEx is stored here; messages before this one find none and
    // get the default handling.
    if (m == WM_NCCREATE) {
        SetWindowLongPtr(h, GWLP_USERDATA,
                         reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams));
        return DefWindowProc(h, m, w, l);
    }
    auto* self = reinterpret_cast<hosted_control*>(GetWindowLongPtr(h, GWLP_USERDATA));
    if (!self) return DefWindowProc(h, m, w, l);
    if (m == WM_SIZE && self->window_ == h) {
        const int32_t width = LOWORD(static_cast<uintptr_t>(l)), height = HIWORD(static_cast<uintptr_t>(l));
        self->on_size(width, height);
        if (self->notice_ && !self->problem_.empty()) MoveWindow(self->notice_, 0, 0, width, height, TRUE);
    }
    if (m == WM_NCDESTROY && self->window_ == h) {
        // Gone with its owner: nothing is left for the destructor to destroy.
        self->window_ = HWND();
        self->notice_ = HWND();
    }
    LRESULT result = 0;
    if (self->on_message(m, w, l, &result)) return result;
    return DefWindowProc(h, m, w, l);
}

}  // namespace hosted
