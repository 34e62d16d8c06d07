// The dispatch driver, InvokeHelper, control windows, event sinks and the
// automation of CCmdTarget.
#include "port/afx/dispatch.h"

#include <cstdio>
#include <new>

#include "port/afx/afx_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;
using com::variant;

namespace {

// Carries automation calls in both directions. Outgoing, an InvokeHelper packs C variable
// arguments into variants by a string of type codes, invokes the object and converts the result
// into the caller's storage; a failure is logged and kept as the caller's last error. Incoming,
// calls and control events are looked up by id in a target's maps, from its own class up through
// its bases, while fill_slot and write_back convert between variants and handler parameters. The
// dispatch object of a target is cut off when the target dies, so later calls are answered as
// disconnected.
const char* describe(HRESULT hr) {
    switch (hr) {
    case E_POINTER: return "no dispatch object";
    case E_INVALIDARG: return "unknown parameter type";
    case DISP_E_MEMBERNOTFOUND: return "unknown member";
    case DISP_E_BADPARAMCOUNT: return "wrong number of arguments";
    case DISP_E_TYPEMISMATCH: return "argument or result of the wrong type";
    case DISP_E_OVERFLOW: return "value out of range";
    case RPC_E_WRONG_THREAD: return "called from another thread";
    case RPC_E_DISCONNECTED: return "the object is gone";
    default: return "the call failed";
    }
}

// Records a failed call and writes its one line; answers hr.
HRESULT failed(const char* name, DISPID id, HRESULT hr, const EXCEPINFO* ex,
               std::unique_ptr<COleDispatchException>* error) {
    auto e = std::make_unique<COleDispatchException>();
    // Only DISP_E_EXCEPTION means that the component filled in ex; other codes get a fixed text
    // from describe.
    if (hr == DISP_E_EXCEPTION && ex) {
        e->m_wCode = ex->wCode;
        e->m_strDescription = ex->description;
        e->m_strSource = ex->source;
        e->m_scError = ex->scode;
    } else {
        e->m_strDescription = describe(hr);
        e->m_scError = hr;
    }
    // A component reports either scode or wCode, so wCode is logged when the other is 0.
    unsigned code = e->m_scError ? static_cast<unsigned>(e->m_scError) : e->m_wCode;
    log_line(log_level::error, name, "dispatch id %#x failed: \"%s\" (%#x)", static_cast<unsigned>(id),
             e->m_strDescription.GetString(), code);
    *error = std::move(e);
    return hr;
}

// A VTS_PBOOL argument: the caller's BOOL and the -1/0 the component sees.
struct bool_ref {
    // The component's TRUE is -1 and the caller's is 1, and the types need not have the same size,
    // so the component gets this flag to write to instead of the caller's BOOL.
    VARIANT_BOOL flag;
    BOOL* caller;
};

// The arguments of one call: on the stack for a handful, as most calls have.
class arguments {
public:
    explicit arguments(size_t n) : n_(n) {
        // Up to four arguments live inside this object; a fifth moves all of them to the heap.
        if (n > local_count) {
            heap_vars_.reset(new variant[n]);
            heap_bools_.reset(new bool_ref[n]);
            vars = heap_vars_.get();
            bools = heap_bools_.get();
            return;
        }
        vars = reinterpret_cast<variant*>(local_vars_);
        // The local storage is raw bytes, so exactly the n variants in use are constructed, and
        // the destructor must destroy the same n.
        for (size_t i = 0; i < n; ++i) new (&vars[i]) variant;
        bools = local_bools_;
    }
    ~arguments() {
        // Heap variants are destroyed by their unique_ptr; destroying them here too would do it
        // twice.
        if (n_ <= local_count)
            for (size_t i = 0; i < n_; ++i) vars[i].~variant();
    }
    // vars and bools may point into the object itself, so a copy would point into the original.
    arguments(const arguments&) = delete;
    arguments& operator=(const arguments&) = delete;

    variant* vars;
    bool_ref* bools;

private:
    static constexpr size_t local_count = 4;
    size_t n_;
    alignas(variant) unsigned char local_vars_[local_count * sizeof(variant)];
    bool_ref local_bools_[local_count];
    std::unique_ptr<variant[]> heap_vars_;
    std::unique_ptr<bool_ref[]> heap_bools_;
};

// The argument of that type code into v (EMPTY before); numbers and
// references are set in place, the most frequent calls.
HRESULT take_arg(const char* name, BYTE code, va_list& list, size_t index, variant* v, bool_ref* b) {
    // Variable arguments arrive promoted: a short as int, a float as double, and va_arg must name
    // the promoted type. Nothing checks the codes against what the caller passed, so their order
    // and types must match exactly.
    switch (code) {
    case VT_I2: v->iVal = static_cast<int16_t>(va_arg(list, int)); break;
    case VT_I4: v->lVal = static_cast<LONG>(va_arg(list, int)); break;
    case VT_R4: v->fltVal = static_cast<float>(va_arg(list, double)); break;
    case VT_R8: v->dblVal = va_arg(list, double); break;
    case VT_BOOL: v->boolVal = va_arg(list, int) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: {
        // A null text is sent as an empty string.
        const char* text = va_arg(list, const char*);
        bool clean = true;
        *v = variant::text(text ? text : "", &clean);
        if (!clean)
            log_line(log_level::error, name, "argument %zu is not UTF-8: U+FFFD stands for what is not", index + 1);
        return S_OK;
    }
    // The cases that assign a whole variant return at once, since it brings its own vt; the others
    // break and get theirs at the end.
    case VT_DISPATCH: *v = variant::object(va_arg(list, LPDISPATCH)); return S_OK;
    case VT_VARIANT: {
        const VARIANT* given = va_arg(list, const VARIANT*);
        // A null pointer leaves the argument EMPTY.
        if (given) *v = *given;
        return S_OK;
    }
    // The caller's pointer is passed on, so the component writes straight into the caller's
    // variable.
    case VT_MFCBYREF | VT_I4: v->plVal = va_arg(list, LONG*); break;
    case VT_MFCBYREF | VT_BSTR: v->pbstrVal = va_arg(list, BSTR*); break;
    case VT_MFCBYREF | VT_VARIANT: v->pvarVal = va_arg(list, VARIANT*); break;
    case VT_MFCBYREF | VT_BOOL:
        b->caller = va_arg(list, BOOL*);
        if (b->caller) b->flag = *b->caller ? VARIANT_TRUE : VARIANT_FALSE;
        // The component gets the address of the flag, so the bool_ref must outlive the call;
        // invoke_helper copies the flag back afterwards. A null pointer stays null.
        v->pboolVal = b->caller ? &b->flag : nullptr;
        break;
    default:
        return E_INVALIDARG;
    }
    // The marker in the code string has to fit in a byte and VT_BYREF does not, so VT_MFCBYREF |
    // VT_I4 becomes VT_BYREF | VT_I4 here.
    v->vt = code & VT_MFCBYREF ? static_cast<VARTYPE>(VT_BYREF | (code & ~VT_MFCBYREF)) : code;
    return S_OK;
}

// The result into the caller's place by its type.
HRESULT give_result(variant& r, VARTYPE type, void* out) {
    // A caller that asks for a VARIANT gets the result as it came, without conversion.
    if (type == VT_VARIANT) {
        *static_cast<VARIANT*>(out) = std::move(r);
        return S_OK;
    }
    // A member that returned nothing where an object was asked for gives a null pointer, not a
    // conversion error.
    if (type == VT_DISPATCH && r.vt == VT_EMPTY) {
        *static_cast<LPDISPATCH*>(out) = nullptr;
        return S_OK;
    }
    // Converted into a local first, so a failed conversion leaves the caller's place untouched.
    variant v;
    HRESULT hr = com::coerce(r, type, &v);
    if (FAILED(hr)) return hr;
    switch (type) {
    case VT_I2: *static_cast<int16_t*>(out) = v.iVal; return S_OK;
    case VT_I4: *static_cast<LONG*>(out) = v.lVal; return S_OK;
    case VT_R4: *static_cast<float*>(out) = v.fltVal; return S_OK;
    case VT_R8: *static_cast<double*>(out) = v.dblVal; return S_OK;
    case VT_BOOL: *static_cast<BOOL*>(out) = v.boolVal ? TRUE : FALSE; return S_OK;
    case VT_BSTR: *static_cast<CString*>(out) = CString(com::utf8_of(v.bstrVal)); return S_OK;
    case VT_DISPATCH:
        // The caller's reference.
        *static_cast<LPDISPATCH*>(out) = v.pdispVal;
        // Without this, v's destructor would release the reference just handed to the caller.
        v.vt = VT_EMPTY;
        return S_OK;
    default: return E_INVALIDARG;
    }
}

// The call behind both InvokeHelpers; name starts the log line.
HRESULT invoke_helper(const char* name, LPDISPATCH dispatch, DISPID id, WORD flags, VARTYPE result_type,
                      void* result, const BYTE* params, va_list& list, std::unique_ptr<COleDispatchException>* error) {
    // The stored error thus belongs to the latest call only; after a success it is null.
    error->reset();
    if (!dispatch) return failed(name, id, E_POINTER, nullptr, error);
    // params holds one byte per argument and ends with a zero byte; null means no arguments.
    size_t n = 0;
    while (params && params[n]) ++n;
    arguments args(n);
    HRESULT hr = S_OK;
    // Stops at the first unknown code: the size of that argument is not known, so the ones after
    // it cannot be found in the list.
    for (size_t i = 0; i < n && SUCCEEDED(hr); ++i) hr = take_arg(name, params[i], list, i, &args.vars[i], &args.bools[i]);
    if (FAILED(hr)) return failed(name, id, hr, nullptr, error);
    variant r;
    EXCEPINFO ex;
    hr = dispatch->invoke(id, flags, args.vars, n, &r, &ex);
    // Done before the outcome is tested, so flags the component wrote reach the caller even when
    // the call fails.
    for (size_t i = 0; i < n; ++i)
        if (params[i] == (VT_MFCBYREF | VT_BOOL) && args.bools[i].caller)
            *args.bools[i].caller = args.bools[i].flag ? TRUE : FALSE;
    if (FAILED(hr)) return failed(name, id, hr, &ex, error);
    // With VT_EMPTY or a null place the result is dropped. A result that does not convert is
    // reported as a failure although the member has already run.
    if (result_type != VT_EMPTY && result) {
        hr = give_result(r, result_type, result);
        if (FAILED(hr)) return failed(name, id, hr, nullptr, error);
    }
    return S_OK;
}

}  // namespace

// A description "Bad" with code 0x80004005 gives "Bad (0x80004005)"; without a description the
// code stands alone.
CString _com_error::ErrorMessage() const {
    char code[16];
    std::snprintf(code, sizeof code, "%#x", static_cast<unsigned>(hr_));
    return description_.IsEmpty() ? CString(code) : description_ + " (" + code + ")";
}

// ---- the dispatch driver ----

COleDispatchDriver::COleDispatchDriver(LPDISPATCH dispatch, BOOL auto_release)
    : m_lpDispatch(dispatch), m_bAutoRelease(auto_release) {}

COleDispatchDriver::~COleDispatchDriver() { ReleaseDispatch(); }

BOOL COleDispatchDriver::CreateDispatch(const char* progid, COleException* error) {
    static const char name[] = "COleDispatchDriver::CreateDispatch";
    // The old object goes first, so a failed creation leaves the driver empty.
    ReleaseDispatch();
    com::ref<com::dispatch> d;
    HRESULT hr = com::create(progid, &d);
    // Written on success too, so the caller's error object always has the outcome of this call.
    if (error) error->m_sc = hr;
    if (FAILED(hr)) {
        log_line(log_level::error, name, "\"%s\" could not be made (%#x)", progid ? progid : "",
                 static_cast<unsigned>(hr));
        return FALSE;
    }
    // detach gives up the local reference without releasing it, and TRUE makes the driver release
    // it later.
    AttachDispatch(d.detach(), TRUE);
    return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
    return CreateDispatch(com::guid_text(clsid).c_str(), error);
}

// Takes no reference of its own: with auto_release set, the caller's reference passes to the
// driver.
void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL auto_release) {
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = auto_release;
}

LPDISPATCH COleDispatchDriver::DetachDispatch() {
    LPDISPATCH d = m_lpDispatch;
    m_lpDispatch = nullptr;
    return d;
}

void COleDispatchDriver::ReleaseDispatch() {
    // The member is cleared before release runs, so the driver no longer points at an object that
    // may be going away. Without m_bAutoRelease the pointer is merely forgotten.
    LPDISPATCH d = DetachDispatch();
    if (d && m_bAutoRelease) d->release();
}

HRESULT COleDispatchDriver::InvokeHelper(DISPID id, WORD flags, VARTYPE result_type, void* result,
                                         const BYTE* params, ...) {
    // The list is handed down by reference, so each take_arg goes on where the one before it
    // stopped.
    va_list list;
    va_start(list, params);
    HRESULT hr = invoke_helper("COleDispatchDriver::InvokeHelper", m_lpDispatch, id, flags, result_type, result,
                               params, list, &error_);
    va_end(list);
    return hr;
}

// ---- control windows ----

BOOL CWnd::CreateControl(REFCLSID clsid, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                         UINT id) {
    return CreateControl(com::guid_text(clsid).c_str(), window_name, style, rect, parent, id);
}

BOOL CWnd::CreateControl(LPCTSTR progid_or_clsid, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                         UINT id) {
    // The site's window class must be registered before CreateEx names it.
    com::register_control_site();
    // The site reads the class id from its text; the name replaces it after.
    if (!CreateEx(0, com::control_site_class, progid_or_clsid ? progid_or_clsid : "", style | WS_CHILD, rect, parent,
                  id))
        return FALSE;
    if (window_name) SetWindowText(window_name);
    return TRUE;
}

HRESULT CWnd::InvokeHelper(DISPID id, WORD flags, VARTYPE result_type, void* result, const BYTE* params, ...) {
    // The reference keeps the control's object alive through the call. If there is none,
    // invoke_helper answers E_POINTER.
    com::ref<com::dispatch> d = com::control_dispatch(m_hWnd);
    va_list list;
    va_start(list, params);
    HRESULT hr =
        invoke_helper("CWnd::InvokeHelper", d.get(), id, flags, result_type, result, params, list, &dispatch_error_);
    va_end(list);
    return hr;
}

// ---- typed handlers ----

HRESULT fill_slot(VARIANT& arg, char code, typed_slot* slot) {
    // char may be signed, and a code with its high bit set would then not compare equal to the VT_
    // constants.
    BYTE c = static_cast<BYTE>(code);
    if (!(c & VT_MFCBYREF)) {
        if (c == VT_VARIANT) {
            // Points at the caller's variant without a copy, so the slot is good only as long as
            // arg is.
            slot->var = &arg;
            return S_OK;
        }
        // An EMPTY argument reaches the handler as a null pointer; other types are refused, not
        // converted.
        if (c == VT_DISPATCH) {
            // The caller's reference serves the handler's call.
            if (arg.vt != VT_DISPATCH && arg.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
            slot->ptr = arg.vt == VT_DISPATCH ? arg.pdispVal : nullptr;
            return S_OK;
        }
        variant v;
        HRESULT hr = com::coerce(arg, c, &v);
        // Whatever the conversion's own error, an overflow included, the caller sees a type
        // mismatch.
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        switch (c) {
        case VT_I2: slot->i2 = v.iVal; break;
        case VT_I4: slot->i4 = v.lVal; break;
        case VT_BOOL: slot->i4 = v.boolVal ? TRUE : FALSE; break;
        case VT_R4: slot->r4 = v.fltVal; break;
        case VT_R8: slot->r8 = v.dblVal; break;
        case VT_BSTR: slot->text = com::utf8_of(v.bstrVal); break;
        default: return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    VARTYPE wanted = static_cast<VARTYPE>(VT_BYREF | (c & ~VT_MFCBYREF));
    // References must match exactly: the handler writes through the pointer, so a converted copy
    // would lose what it writes.
    if (arg.vt != wanted) return DISP_E_TYPEMISMATCH;
    switch (wanted & ~VT_BYREF) {
    case VT_I4: slot->ptr = arg.plVal; return S_OK;
    case VT_BSTR: slot->ptr = arg.pbstrVal; return S_OK;
    case VT_VARIANT: slot->ptr = arg.pvarVal; return S_OK;
    case VT_BOOL:
        // A null reference is accepted, and slot->ptr stays as it was.
        if (!arg.pboolVal) return S_OK;
        slot->i4 = *arg.pboolVal ? TRUE : FALSE;
        // The pointer leads into the slot itself, so the slot must stay in place until the handler
        // has run and write_back has read i4.
        slot->ptr = &slot->i4;
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// To be called after the handler. Only a BOOL reference needs it, as the other kinds were written
// through the caller's own pointer. A 1 left by the handler goes back as VARIANT_TRUE.
void write_back(VARIANT& arg, char code, const typed_slot& slot) {
    if (static_cast<BYTE>(code) == (VT_MFCBYREF | VT_BOOL) && arg.vt == (VT_BYREF | VT_BOOL) && arg.pboolVal)
        *arg.pboolVal = slot.i4 ? VARIANT_TRUE : VARIANT_FALSE;
}

void route_control_event(CCmdTarget* target, com::control_event* ev) {
    static const char name[] = "CCmdTarget::OnEvent";
    const AFX_EVENTSINKMAP_ENTRY* found = nullptr;
    // Starts at the object's own class and goes up through its bases, so a derived entry for the
    // same control and event hides the base's. An entry without a call ends each table.
    for (const AFX_EVENTSINKMAP* map = target->GetEventSinkMap(); map && !found;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_EVENTSINKMAP_ENTRY* e = map->lpEntries; e && e->call && !found; ++e)
            if (e->nCtlID == ev->id && e->dispid == ev->dispid) found = e;
    if (!found) return;  // an event nobody handles
    UINT id = ev->id;
    DISPID dispid = ev->dispid;
    // An event has no use for a return value, so no result type and no place for one are given.
    HRESULT hr = found->call(target, found->params, VT_EMPTY, ev->args, ev->count, nullptr);
    if (FAILED(hr))
        log_line(log_level::error, name, "control %u, event %d refused: %s (%#x)", id, dispid, describe(hr),
                 static_cast<unsigned>(hr));
    ev->result = hr;
}

// ---- automation of CCmdTarget ----

// The dispatch object of a CCmdTarget: calls go to its dispatch table while
// the object lives.
class automation_object : public com::dispatch {
public:
    explicit automation_object(CCmdTarget* target) : target_(target) {}
    // target_ is not a counted reference. The target's destructor calls this, because clients may
    // hold the dispatch object longer than the target lives.
    void disconnect() { target_ = nullptr; }

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO*) override {
        if (!target_) return RPC_E_DISCONNECTED;
        // A call that is neither a method nor a property read, such as a property write, is
        // refused before the tables are searched.
        if (!(kind & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        for (const AFX_DISPMAP* map = target_->GetDispatchMap(); map;
             map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
            for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e && e->call; ++e)
                if (e->lDispID == id) return e->call(target_, e->params, e->vt, args, count, result);
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    CCmdTarget* target_;
};

CCmdTarget::~CCmdTarget() {
    if (!automation_) return;
    // Comes before release, which gives up only the target's own reference. A client that still
    // has one then gets RPC_E_DISCONNECTED instead of reaching a destroyed target.
    automation_->disconnect();
    automation_->release();
}

void CCmdTarget::EnableAutomation() {
    // A second call changes nothing, so the target holds one dispatch object and one reference to
    // it, the one its destructor releases.
    if (automation_) return;
    automation_ = new automation_object(this);
    automation_->add_ref();
}

// Null until EnableAutomation has run. Without add_ref the pointer is borrowed and must not be
// released by the caller.
com::dispatch* CCmdTarget::GetIDispatch(BOOL add_ref) {
    if (automation_ && add_ref) automation_->add_ref();
    return automation_;
}

// The root of the chain: its null base ends the walk up the classes, and its single empty entry
// ends the table at once.
const AFX_DISPMAP* CCmdTarget::GetThisDispatchMap() {
    static const AFX_DISPMAP_ENTRY entries[] = {AFX_DISPMAP_ENTRY{}};
    static const AFX_DISPMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const { return GetThisDispatchMap(); }

// The same empty root for event sinks, so a class without a sink map of its own handles no events.
const AFX_EVENTSINKMAP* CCmdTarget::GetThisEventSinkMap() {
    static const AFX_EVENTSINKMAP_ENTRY entries[] = {AFX_EVENTSINKMAP_ENTRY{}};
    static const AFX_EVENTSINKMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_EVENTSINKMAP* CCmdTarget::GetEventSinkMap() const { return GetThisEventSinkMap(); }

}  // namespace afx
}  // namespace port
