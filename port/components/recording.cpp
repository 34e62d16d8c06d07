// The recording component.
#include "port/components/recording.h"

#include <atomic>
#include <cstdio>

#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/core/port_log.h"

namespace port {
namespace components {

using namespace win;
using com::variant;

namespace {

// Stands in for a component by logging each dispatch call, keeping a copy of it while records are
// on, and then answering. A prepared answer for the id is used first; without one, a property put
// is remembered and handed back by later calls of that id. Events go the other way, through fire
// to the connected host. A registered factory makes the components and fills in their first
// answers, and one switch shared by the whole process governs both the record and the showing of
// texts in the log.
std::atomic<bool> g_keep_records{true};

// What a reference holds now, as a value.
variant value_of(const variant& a) {
    if (!a.by_ref()) return a;
    if (!a.pvarVal) return variant();
    variant v;
    // Without its VT_BYREF bit the type is that of the value pointed at: VT_BYREF | VT_I4 is
    // coerced to VT_I4. A null reference and a failed coercion both read as empty.
    if (FAILED(com::coerce(a, static_cast<VARTYPE>(a.vt & ~VT_BYREF), &v))) return variant();
    return v;
}

// Writes value through a reference argument of the matching kind.
void assign_through(variant& a, const variant& value) {
    // The value is first coerced to the type the reference points at; if that fails, the caller's
    // variable keeps what it had.
    variant v;
    switch (a.vt) {
    case VT_BYREF | VT_I4:
        if (a.plVal && SUCCEEDED(com::coerce(value, VT_I4, &v))) *a.plVal = v.lVal;
        break;
    case VT_BYREF | VT_BOOL:
        if (a.pboolVal && SUCCEEDED(com::coerce(value, VT_BOOL, &v))) *a.pboolVal = v.boolVal;
        break;
    case VT_BYREF | VT_BSTR:
        if (a.pbstrVal && SUCCEEDED(com::coerce(value, VT_BSTR, &v))) {
            // The caller's old string is freed before its pointer is replaced, else it would leak.
            SysFreeString(*a.pbstrVal);
            *a.pbstrVal = v.bstrVal;
            // The caller now owns the string. Without this, v would free it on leaving the scope.
            v.vt = VT_EMPTY;
        }
        break;
    case VT_BYREF | VT_VARIANT:
        if (a.pvarVal) *a.pvarVal = value;
        break;
    // Arguments passed by value and other kinds of reference are left alone.
    default:
        break;
    }
}

// One argument as the log shows it: numbers and booleans as values, texts
// quoted, anything else by its type.
std::string argument_text(const variant& a) {
    char buffer[64];
    switch (a.vt) {
    case VT_BSTR: return g_keep_records ? "\"" + com::utf8_of(a.bstrVal) + "\"" : "text";
    case VT_BOOL: return a.boolVal ? "true" : "false";
    case VT_I2: std::snprintf(buffer, sizeof buffer, "%d", a.iVal); return buffer;
    case VT_I4: std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(a.lVal)); return buffer;
    case VT_R4: std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(a.fltVal)); return buffer;
    case VT_R8: std::snprintf(buffer, sizeof buffer, "%g", a.dblVal); return buffer;
    case VT_EMPTY: return "empty";
    default: std::snprintf(buffer, sizeof buffer, "type %d", static_cast<int>(a.vt)); return buffer;
    }
}

// "(a, b)" of values (references read through).
std::string arguments_text(const variant* args, size_t count) {
    std::string out = "(";
    for (size_t i = 0; i < count; ++i) out += (i ? ", " : "") + argument_text(value_of(args[i]));
    return out + ")";
}

// The calls whose text is a secret, shown masked: the series description
// control's database password.
bool secret_call(const std::string& component, DISPID id) {
    // Both must match; the same id on another component is logged in full.
    return component == series_description_progid && id == 0x68030007;
}

const char* kind_text(WORD kind) {
    // The kinds are bit flags, so a call marked both method and get is shown as a get.
    if (kind & DISPATCH_PROPERTYPUT) return "put";
    if (kind & DISPATCH_PROPERTYGET) return "get";
    return "method";
}

}  // namespace

// The window may have gone with its parent already, hence the IsWindow check.
recording_component::~recording_component() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

// Replaces the result only: an id made to fail goes on failing, and its write-backs stay.
void recording_component::answer(DISPID id, variant result) { answers_[id].result = std::move(result); }

void recording_component::fail_with(DISPID id, std::string description, SCODE code) {
    entry& e = answers_[id];
    e.fails = true;
    e.description = std::move(description);
    e.code = code;
}

// Write-backs add up and run in the order given, so the last one for an index wins. One alone
// makes an entry for the id, which then answers empty and no longer remembers puts.
void recording_component::write_back(DISPID id, size_t index, variant value) {
    answers_[id].writes.emplace_back(index, std::move(value));
}

HRESULT recording_component::fire(DISPID id, variant* args, size_t count) {
    static const char name[] = "recording_component::fire";
    // A handler may end the host, which lets go of this component.
    com::ref<dispatch> keep(this);
    // Logged before the host runs, so the event stands ahead of any calls its handler makes.
    log_line(log_level::debug, name, "%s: event %d %s", name_.c_str(), static_cast<int>(id),
             arguments_text(args, count).c_str());
    HRESULT hr = event_source::fire(id, args, count);
    if (hr == CONNECT_E_NOCONNECTION)
        log_line(log_level::error, name, "%s: event %d: no host is connected", name_.c_str(), id);
    return hr;
}

HWND recording_component::create_window(HWND parent, const RECT& rect, UINT id) {
    static const char name[] = "recording_component::create_window";
    if (!windowed_) {
        log_line(log_level::error, name, "%s is no control", name_.c_str());
        return HWND();
    }
    window_ = CreateWindowEx(0, "static", name_.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | SS_CENTER | SS_CENTERIMAGE,
                             rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                             static_cast<HMENU>(id), HINSTANCE(), nullptr);
    return window_;
}

HRESULT recording_component::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                       EXCEPINFO* ex) {
    static const char name[] = "recording_component::on_invoke";
    // The station's log shows each sequence a host makes.
    log_line(log_level::debug, name, "%s: 0x%08x %s %s", name_.c_str(), static_cast<unsigned>(id), kind_text(kind),
             secret_call(name_, id) ? "(********)" : arguments_text(args, count).c_str());
    if (g_keep_records) {
        // Recorded before the write-backs below, so the record holds what the host passed in.
        recorded_call call{id, kind, {}, {}};
        for (size_t i = 0; i < count; ++i) {
            call.types.push_back(args[i].vt);
            call.args.push_back(value_of(args[i]));
        }
        calls_.push_back(std::move(call));
    }
    auto it = answers_.find(id);
    if (it != answers_.end()) {
        // Write-backs happen even when the id is set to fail; an index past the arguments is
        // skipped.
        for (const auto& w : it->second.writes)
            if (w.first < count) assign_through(args[w.first], w.second);
        if (it->second.fails) return com::fail(ex, it->second.description.c_str(), it->second.code);
        *result = it->second.result;
        return S_OK;
    }
    if (kind & DISPATCH_PROPERTYPUT) {
        // The value is the last argument. Any index before it is not kept apart: puts of (1, "a")
        // and (2, "b") leave "b" for the id.
        puts_[id] = count ? value_of(args[count - 1]) : variant();
        return S_OK;
    }
    // An id with neither an answer nor a put succeeds and leaves the result as it was.
    auto put = puts_.find(id);
    if (put != puts_.end()) *result = put->second;
    return S_OK;
}

// Acts on all recording components at once; calls already recorded stay until cleared.
void keep_call_records(bool on) { g_keep_records = on; }

recording_component* recording_of(com::dispatch* d) { return dynamic_cast<recording_component*>(d); }

void register_recording(const char* progid, const char* clsid, bool windowed,
                        std::vector<std::pair<DISPID, variant>> answers) {
    std::string name = progid ? progid : "";
    // The factory runs after this function has returned, so it holds its own copies of the name
    // and answers.
    com::register_factory(progid, clsid, [name, windowed, answers] {
        auto* made = new recording_component(name, windowed);
        for (const auto& a : answers) made->answer(a.first, a.second);
        return com::ref<com::dispatch>(made);
    });
}

}  // namespace components
}  // namespace port
