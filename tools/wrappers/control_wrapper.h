// What every wrapper of an outside control or component shares.
//
// A control wrapper is a window object registered by name
// (DECLARE_DYNCREATE) whose Create ignores the class name and the create
// context and makes the control by its class id; a host may instead bind a
// control of its template to it by DDX_Control. A component wrapper is a
// dispatch driver over a component made by ProgID (CreateDispatch). Each
// operation is one InvokeHelper with the control's dispatch id, call kind,
// parameter types and result: nothing is checked, cached or logged here. A
// failing call answers its type's empty value and leaves the failure with
// the wrapper (GetDispatchException) for the host to read.
//
// Each wrapper names its control's events, for the hosts' sink tables:
//   ON_EVENT(host, 1036, C_study_list_control::StudyListAddToWorklist, OnAdd,
//            C_study_list_control::StudyListAddToWorklist_params)
#pragma once
#include "port/afx/afx.h"
#include "port/components/components.h"

// The platform's names the operations are written in.
struct wrapper_names {
    using BOOL = port::win::BOOL;
    using LONG = port::win::LONG;
    using DWORD = port::win::DWORD;
    using UINT = port::win::UINT;
    using RECT = port::win::RECT;
    using BSTR = port::win::BSTR;
    using DISPID = port::win::DISPID;
    using VARIANT = port::win::VARIANT;
    using LPCTSTR = const char*;
    using CString = port::afx::CString;
    using CCreateContext = port::afx::CCreateContext;

    static constexpr port::win::WORD put = port::win::DISPATCH_PROPERTYPUT;
    static constexpr port::win::WORD get = port::win::DISPATCH_PROPERTYGET;
    static constexpr port::win::WORD method = port::win::DISPATCH_METHOD;

    // One call without a result.
    template <class Target, class... A>
    static void call(Target* target, DISPID id, port::win::WORD kind, const char* params, A... args) {
        target->InvokeHelper(id, kind, port::win::VT_EMPTY, nullptr, reinterpret_cast<const port::win::BYTE*>(params),
                             args...);
    }
    // One call answering R (R's empty value when it fails).
    template <class R, class Target, class... A>
    static R call_for(Target* target, DISPID id, port::win::WORD kind, port::win::VARTYPE result_type,
                      const char* params, A... args) {
        R result{};
        target->InvokeHelper(id, kind, result_type, &result, reinterpret_cast<const port::win::BYTE*>(params),
                             args...);
        return result;
    }
};

// The base of the control wrappers.
class control_wrapper_window : public port::afx::CWnd, public wrapper_names {
    DECLARE_DYNAMIC(control_wrapper_window)
};

// The base of the component wrappers.
class component_wrapper : public port::afx::COleDispatchDriver, public wrapper_names {};

// An event of a control: its dispatch id and the VTS_ types of its parameters.
#define CONTROL_WRAPPER_EVENT(name, dispid, params)     \
    static constexpr port::win::DISPID name = dispid; \
    static constexpr char name##_params[] = params;

// The one destroying operation of wrappers made with new or by name: the
// window goes, and the control with it, then the object. Null is ignored.
void destroy_control_wrapper(control_wrapper_window* wrapper);

// A newly allocated automation string, owned until it goes out of scope, for
// the operations that take text by reference; the control may replace it.
class automation_text {
public:
    explicit automation_text(const char* utf8);
    ~automation_text();
    automation_text(const automation_text&) = delete;
    automation_text& operator=(const automation_text&) = delete;

    port::win::BSTR* ref() { return &text_; }
    port::afx::CString utf8() const;

private:
    port::win::BSTR text_;
};
