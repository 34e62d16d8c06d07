// The class library's side of the dispatch layer: the dispatch driver and
// InvokeHelper, the control windows' calls (CWnd::InvokeHelper,
// CreateControl), the event sink tables of the hosts, the dispatch tables of
// automation objects, and the failure records.
//
// Parameter types are VTS_ strings ("\x03" for a 32-bit integer). Through
// "..." an I2 or BOOL travels as int and an R4 as double; VTS_BSTR takes
// UTF-8 text, VTS_PBSTR a BSTR the caller allocates and frees (the component
// may replace it), VTS_PI4 a LONG*, VTS_PBOOL a BOOL*, VTS_PVARIANT a
// VARIANT* (may be null) and VTS_VARIANT a const VARIANT*. Results: VT_I2
// short*, VT_I4 LONG*, VT_R4 float*, VT_R8 double*, VT_BOOL BOOL*, VT_BSTR
// CString*, VT_DISPATCH LPDISPATCH* (a reference for the caller), VT_VARIANT
// VARIANT*.
//
// No exceptions: InvokeHelper answers the call's HRESULT; a failure fills
// the driver's (or window's) COleDispatchException, kept until its next
// call, and writes one log line (dispatch id, description, code; never an
// argument's value).
//
//   BEGIN_EVENTSINK_MAP(CScoutDialog, CDialog)
//       ON_EVENT(CScoutDialog, 1244, 1, OnPrevious, VTS_I4)
//   END_EVENTSINK_MAP()
//   BEGIN_DISPATCH_MAP(CSink, CCmdTarget)
//       DISP_FUNCTION_ID(CSink, "OnContextMenu", 1023, OnContextMenu, VT_BOOL, VTS_NONE)
//   END_DISPATCH_MAP()
//
// A handler's C++ parameters follow its VTS_ types (VTS_I2 short, VTS_I4
// LONG, VTS_BOOL BOOL, VTS_R4 float, VTS_R8 double, VTS_BSTR LPCTSTR,
// VTS_DISPATCH LPDISPATCH, VTS_VARIANT const VARIANT&, VTS_PI4 and VTS_PBOOL
// LONG*/BOOL*, VTS_PBSTR BSTR*, VTS_PVARIANT VARIANT*); a table whose
// handler does not fit its types does not compile. An event that does not
// fit its entry is refused (DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH) with
// a line.
#pragma once
#include <cstdarg>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "port/afx/cstring.h"
#include "port/afx/message_map.h"
#include "port/com/dispatch.h"

namespace port {
namespace afx {

using win::BOOL;
using win::BSTR;
using win::DISPID;
using win::HRESULT;
using win::LPDISPATCH;
using win::REFCLSID;
using win::SCODE;
using win::VARIANT;
using win::VARTYPE;
using win::WORD;

// What the platform's type strings mark a reference with.
constexpr win::BYTE VT_MFCBYREF = 0x40;

#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_PI4 "\x43"
#define VTS_PBSTR "\x48"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"

class COleException {
public:
    SCODE m_sc = win::S_OK;
};

class COleDispatchException {
public:
    WORD m_wCode = 0;
    CString m_strDescription;
    CString m_strSource;
    SCODE m_scError = win::S_OK;
};

// The error the wrappers of some components report: a code and what the
// component said of it.
class _com_error {
public:
    explicit _com_error(HRESULT hr, const char* description = nullptr)
        : hr_(hr), description_(description ? description : "") {}
    HRESULT Error() const { return hr_; }
    CString Description() const { return description_; }
    // "<description> (0x80004005)", or the code alone.
    CString ErrorMessage() const;

private:
    HRESULT hr_;
    CString description_;
};

class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    explicit COleDispatchDriver(LPDISPATCH dispatch, BOOL auto_release = win::TRUE);
    ~COleDispatchDriver();
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

    // By ProgID or class id text; FALSE (logged) with the code in *error
    // (REGDB_E_CLASSNOTREG for a name nobody registered).
    BOOL CreateDispatch(const char* progid, COleException* error = nullptr);
    BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
    // Takes the object (auto_release: its reference is the driver's).
    void AttachDispatch(LPDISPATCH dispatch, BOOL auto_release = win::TRUE);
    LPDISPATCH DetachDispatch();
    void ReleaseDispatch();

    HRESULT InvokeHelper(DISPID id, WORD flags, VARTYPE result_type, void* result, const win::BYTE* params, ...);
    // The failure of the last call; null after a call that succeeded.
    const COleDispatchException* GetDispatchException() const { return error_.get(); }

    LPDISPATCH m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = win::TRUE;

private:
    std::unique_ptr<COleDispatchException> error_;
};

// ---- typed calls of handlers (event sinks and dispatch tables) ----

using typed_thunk = HRESULT (*)(CCmdTarget* target, const char* params, VARTYPE result_type, VARIANT* args,
                                size_t count, VARIANT* result);

struct AFX_EVENTSINKMAP_ENTRY {
    UINT nCtlID = 0;
    DISPID dispid = 0;
    const char* params = nullptr;
    typed_thunk call = nullptr;  // null ends the table
};
struct AFX_EVENTSINKMAP {
    const AFX_EVENTSINKMAP* (*pfnGetBaseMap)();
    const AFX_EVENTSINKMAP_ENTRY* lpEntries;
};

struct AFX_DISPMAP_ENTRY {
    const char* lpszName = nullptr;
    DISPID lDispID = 0;
    VARTYPE vt = win::VT_EMPTY;
    const char* params = nullptr;
    typed_thunk call = nullptr;  // null ends the table
};
struct AFX_DISPMAP {
    const AFX_DISPMAP* (*pfnGetBaseMap)();
    const AFX_DISPMAP_ENTRY* lpEntries;
};

// One argument as its type code asks: a value coerced, a reference as it is.
struct typed_slot {
    int16_t i2 = 0;
    win::LONG i4 = 0;
    float r4 = 0;
    double r8 = 0;
    std::string text;
    void* ptr = nullptr;
    const VARIANT* var = nullptr;
};
HRESULT fill_slot(VARIANT& arg, char code, typed_slot* slot);
// Gives a VTS_PBOOL argument its handler's value (-1 or 0).
void write_back(VARIANT& arg, char code, const typed_slot& slot);

template <class T>
constexpr bool fits_param(char code) {
    if constexpr (std::is_same_v<T, int16_t>) return code == win::VT_I2;
    else if constexpr (std::is_same_v<T, win::LONG>) return code == win::VT_I4 || code == win::VT_BOOL;
    else if constexpr (std::is_same_v<T, float>) return code == win::VT_R4;
    else if constexpr (std::is_same_v<T, double>) return code == win::VT_R8;
    else if constexpr (std::is_same_v<T, const char*>) return code == win::VT_BSTR;
    else if constexpr (std::is_same_v<T, LPDISPATCH>) return code == win::VT_DISPATCH;
    else if constexpr (std::is_same_v<T, const VARIANT&>) return code == win::VT_VARIANT;
    else if constexpr (std::is_same_v<T, win::LONG*>) return code == (VT_MFCBYREF | win::VT_I4) || code == (VT_MFCBYREF | win::VT_BOOL);
    else if constexpr (std::is_same_v<T, BSTR*>) return code == (VT_MFCBYREF | win::VT_BSTR);
    else if constexpr (std::is_same_v<T, VARIANT*>) return code == (VT_MFCBYREF | win::VT_VARIANT);
    else return false;
}

template <class R>
constexpr bool fits_result(VARTYPE vt) {
    if constexpr (std::is_void_v<R>) return vt == win::VT_EMPTY;
    else if constexpr (std::is_same_v<R, win::LONG>) return vt == win::VT_I4 || vt == win::VT_BOOL;
    else if constexpr (std::is_same_v<R, int16_t>) return vt == win::VT_I2;
    else if constexpr (std::is_same_v<R, float>) return vt == win::VT_R4;
    else if constexpr (std::is_same_v<R, double>) return vt == win::VT_R8;
    else if constexpr (std::is_same_v<R, CString>) return vt == win::VT_BSTR;
    else return false;
}

template <class F>
struct handler_traits;
template <class C, class R, class... A>
struct handler_traits<R (C::*)(A...)> {
    using owner = C;
    using result = R;
    static constexpr size_t arity = sizeof...(A);
    template <size_t... I>
    static constexpr bool params_fit(const char* params, std::index_sequence<I...>) {
        return (fits_param<A>(params[I]) && ... && true);
    }
};

// The handler fits its parameter string (and, unless any_result, its result
// type): checked when the table compiles.
template <class F, size_t N>
constexpr bool handler_fits(const char (&params)[N], VARTYPE result_type, bool any_result) {
    using t = handler_traits<F>;
    return N - 1 == t::arity && t::params_fit(params, std::make_index_sequence<t::arity>()) &&
           (any_result || fits_result<typename t::result>(result_type));
}

template <class T>
T slot_as(typed_slot& s) {
    if constexpr (std::is_same_v<T, int16_t>) return s.i2;
    else if constexpr (std::is_same_v<T, win::LONG>) return s.i4;
    else if constexpr (std::is_same_v<T, float>) return s.r4;
    else if constexpr (std::is_same_v<T, double>) return s.r8;
    else if constexpr (std::is_same_v<T, const char*>) return s.text.c_str();
    else if constexpr (std::is_same_v<T, const VARIANT&>) return *s.var;
    else return static_cast<T>(s.ptr);
}

template <class R>
void result_into(R value, VARTYPE vt, VARIANT* out) {
    if constexpr (std::is_same_v<R, CString>) *out = VARIANT::text(value.str());
    else if (vt == win::VT_BOOL) *out = VARIANT::boolean(value != 0);
    else if constexpr (std::is_same_v<R, int16_t>) *out = VARIANT::i2(value);
    else if constexpr (std::is_same_v<R, win::LONG>) *out = VARIANT::i4(value);
    else if constexpr (std::is_same_v<R, float>) *out = VARIANT::r4(value);
    else *out = VARIANT::r8(value);
}

template <auto F, class... A, size_t... I>
HRESULT typed_invoke(CCmdTarget* target, const char* params, VARTYPE result_type, VARIANT* args, VARIANT* result,
                     std::index_sequence<I...>) {
    using t = handler_traits<decltype(F)>;
    typed_slot slots[sizeof...(I) + 1];
    HRESULT hr = win::S_OK;
    ((hr = win::SUCCEEDED(hr) ? fill_slot(args[I], params[I], &slots[I]) : hr), ...);
    if (win::FAILED(hr)) return hr;
    auto* owner = static_cast<typename t::owner*>(target);
    if constexpr (std::is_void_v<typename t::result>) {
        (owner->*F)(slot_as<A>(slots[I])...);
    } else {
        auto r = (owner->*F)(slot_as<A>(slots[I])...);
        if (result && result_type != win::VT_EMPTY) result_into<typename t::result>(r, result_type, result);
    }
    // The handler may have ended the host: only the caller's arguments are touched now.
    (write_back(args[I], params[I], slots[I]), ...);
    return win::S_OK;
}

template <auto F, class R, class C, class... A>
HRESULT typed_call_of(R (C::*)(A...), CCmdTarget* target, const char* params, VARTYPE result_type, VARIANT* args,
                      size_t count, VARIANT* result) {
    if (count != sizeof...(A)) return win::DISP_E_BADPARAMCOUNT;
    return typed_invoke<F, A...>(target, params, result_type, args, result, std::index_sequence_for<A...>());
}

template <auto F>
HRESULT typed_call(CCmdTarget* target, const char* params, VARTYPE result_type, VARIANT* args, size_t count,
                   VARIANT* result) {
    return typed_call_of<F>(F, target, params, result_type, args, count, result);
}

template <auto F, bool Fits>
constexpr AFX_EVENTSINKMAP_ENTRY on_event(UINT id, DISPID dispid, const char* params) {
    static_assert(Fits, "the event handler's parameters do not fit its VTS_ types");
    return {id, dispid, params, &typed_call<F>};
}

template <auto F, bool Fits>
constexpr AFX_DISPMAP_ENTRY disp_function(const char* name, DISPID dispid, VARTYPE result_type, const char* params) {
    static_assert(Fits, "the dispatch function does not fit its result and VTS_ types");
    return {name, dispid, result_type, params, &typed_call<F>};
}

}  // namespace afx
}  // namespace port

#define DECLARE_EVENTSINK_MAP()                                                      \
protected:                                                                           \
    static const port::afx::AFX_EVENTSINKMAP* GetThisEventSinkMap();                \
    const port::afx::AFX_EVENTSINKMAP* GetEventSinkMap() const override;

#define BEGIN_EVENTSINK_MAP(theClass, baseClass)                                                           \
    const port::afx::AFX_EVENTSINKMAP* theClass::GetEventSinkMap() const { return GetThisEventSinkMap(); } \
    const port::afx::AFX_EVENTSINKMAP* theClass::GetThisEventSinkMap() {                                   \
        using TheBaseClass = baseClass;                                                                    \
        static const port::afx::AFX_EVENTSINKMAP_ENTRY eventsink_entries[] = {
#define END_EVENTSINK_MAP()                                                                                      \
    port::afx::AFX_EVENTSINKMAP_ENTRY{}                                                                          \
    }                                                                                                            \
    ;                                                                                                            \
    static const port::afx::AFX_EVENTSINKMAP eventsink_map = {&TheBaseClass::GetThisEventSinkMap, &eventsink_entries[0]}; \
    return &eventsink_map;                                                                                       \
    }
#define ON_EVENT(theClass, id, dispid, pfnHandler, vtsParams)                                                   \
    port::afx::on_event<&theClass::pfnHandler,                                                                  \
                        port::afx::handler_fits<decltype(&theClass::pfnHandler)>(vtsParams, port::win::VT_EMPTY, true)>( \
        id, dispid, vtsParams),

#define DECLARE_DISPATCH_MAP()                                           \
protected:                                                               \
    static const port::afx::AFX_DISPMAP* GetThisDispatchMap();          \
    const port::afx::AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                                    \
    const port::afx::AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); } \
    const port::afx::AFX_DISPMAP* theClass::GetThisDispatchMap() {                                 \
        using TheBaseClass = baseClass;                                                            \
        static const port::afx::AFX_DISPMAP_ENTRY dispatch_entries[] = {
#define END_DISPATCH_MAP()                                                                                   \
    port::afx::AFX_DISPMAP_ENTRY{}                                                                           \
    }                                                                                                        \
    ;                                                                                                        \
    static const port::afx::AFX_DISPMAP dispatch_map = {&TheBaseClass::GetThisDispatchMap, &dispatch_entries[0]}; \
    return &dispatch_map;                                                                                    \
    }
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)                        \
    port::afx::disp_function<&theClass::pfnMember,                                                                \
                             port::afx::handler_fits<decltype(&theClass::pfnMember)>(vtsParams, vtRetVal, false)>( \
        szExternalName, dispid, vtRetVal, vtsParams),
