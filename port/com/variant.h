// The values of component calls: result codes, class identifiers, automation
// strings (BSTR: UTF-16 with their length before them) and variants.
//
// A variant owns what it holds by value: its BSTR is freed and its dispatch
// object released when it is cleared. By reference it holds only the
// pointer; the caller keeps the value. Booleans travel as -1 (true) and 0.
// Text crosses between the 8-bit form (UTF-8) and BSTRs through port/core's
// converter (port/core/unicode.h): an invalid byte sequence becomes U+FFFD,
// as does a lone surrogate.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "port/core/win_types.h"

namespace port {
namespace com {
class dispatch;
class variant;
}  // namespace com

namespace win {

constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFCLSID = const GUID&;
constexpr GUID GUID_NULL{};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

using VARTYPE = WORD;
using DISPID = LONG;
using VARIANT_BOOL = int16_t;
using BSTR = char16_t*;
using VARIANT = com::variant;
using IDispatch = com::dispatch;
using LPDISPATCH = com::dispatch*;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_BYREF = 0x4000,
};
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The kinds of call.
enum : WORD { DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4 };

// What a failing call tells besides DISP_E_EXCEPTION: its code (scode, or
// wCode when scode is 0), description and source, as UTF-8.
struct EXCEPINFO {
    WORD wCode = 0;
    std::string source;
    std::string description;
    SCODE scode = 0;
};

// null for null text; freed with SysFreeString (null is the empty text).
BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

}  // namespace win

namespace com {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal in either case;
// false for anything else.
bool guid_parse(std::string_view text, win::GUID* out);
// The braced form in capitals.
std::string guid_text(const win::GUID& g);

// A BSTR's text as UTF-8, and UTF-8 as a new BSTR; *clean (when given)
// tells whether the input was valid throughout.
std::string utf8_of(win::BSTR text);
win::BSTR bstr_of(std::string_view utf8, bool* clean = nullptr);

class variant {
public:
    win::VARTYPE vt = win::VT_EMPTY;
    union {
        int16_t iVal;
        win::LONG lVal;
        float fltVal;
        double dblVal;
        win::VARIANT_BOOL boolVal;
        win::BSTR bstrVal;
        dispatch* pdispVal;
        win::BSTR* pbstrVal;
        win::LONG* plVal;
        win::VARIANT_BOOL* pboolVal;
        variant* pvarVal;
    };

    variant() : dblVal(0) {}
    ~variant() {
        if (owns()) free_owned();
    }
    variant(const variant& o);
    variant(variant&& o) noexcept : vt(o.vt), dblVal(o.dblVal) {
        o.vt = win::VT_EMPTY;
        o.dblVal = 0;
    }
    variant& operator=(const variant& o);
    variant& operator=(variant&& o) noexcept {
        if (this != &o) {
            clear();
            vt = o.vt;
            dblVal = o.dblVal;
            o.vt = win::VT_EMPTY;
            o.dblVal = 0;
        }
        return *this;
    }
    // Frees what it owns; EMPTY after.
    void clear() {
        if (owns()) free_owned();
        vt = win::VT_EMPTY;
        dblVal = 0;
    }

    static variant null();
    static variant i2(int16_t v);
    static variant i4(win::LONG v);
    static variant r4(float v);
    static variant r8(double v);
    static variant boolean(bool v);
    static variant text(std::string_view utf8, bool* clean = nullptr);
    static variant bstr(std::u16string_view utf16);
    // Takes a reference of its own (null stays null).
    static variant object(dispatch* d);
    static variant ref_bstr(win::BSTR* p);
    static variant ref_i4(win::LONG* p);
    static variant ref_bool(win::VARIANT_BOOL* p);
    static variant ref_variant(variant* p);

    bool by_ref() const { return (vt & win::VT_BYREF) != 0; }

private:
    bool owns() const { return vt == win::VT_BSTR || vt == win::VT_DISPATCH; }
    void free_owned();
};

// The value converted to another type, as the platform's VariantChangeType:
// among EMPTY, I2, I4, R4, R8 and BOOL by value (rounded to even, EMPTY as
// 0, true as -1; DISP_E_OVERFLOW out of range), EMPTY to BSTR as "", a type
// to itself, anything to VARIANT; a reference is followed first.
// DISP_E_TYPEMISMATCH for the rest.
win::HRESULT coerce(const variant& in, win::VARTYPE to, variant* out);

}  // namespace com
}  // namespace port
