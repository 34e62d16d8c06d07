// Platform-shaped names the station's code is written against: basic types,
// the error numbers it logs and tests, and distinct handle types. They live in
// namespace port::win; product sources bring them in with a using directive.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {
namespace win {

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using LONG_PTR = intptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using ATOM = WORD;
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Result codes of the component calls (negative: failure); each module names
// its own beside its calls.
using HRESULT = LONG;
using SCODE = LONG;
enum : HRESULT { S_OK = 0, S_FALSE = 1 };
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The last-error numbers port/ sets, with the platform's values.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_NOT_LOCKED = 158,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_INVALID_MENU_HANDLE = 1401,
    ERROR_INVALID_CURSOR_HANDLE = 1402,
    ERROR_INVALID_ACCEL_HANDLE = 1403,
    ERROR_TLW_WITH_WSCHILD = 1406,
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_WINDOW_NOT_DIALOG = 1420,
    ERROR_CONTROL_ID_NOT_FOUND = 1421,
    ERROR_INVALID_ICON_HANDLE = 1414,
    ERROR_CLIPBOARD_NOT_OPEN = 1418,
    ERROR_INVALID_THREAD_ID = 1444,
    ERROR_MENU_ITEM_NOT_FOUND = 1456,
    ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
    ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
    ERROR_NOT_ENOUGH_QUOTA = 1816,
};

// A handle is a 32-bit id into port/'s handle table (port/core/handles.h).
// Each handle type is its own type, so a mutex cannot be passed where a
// module is expected without saying so; conversion to and from the id is
// explicit. 0 is the null handle.
template <class Tag>
class win_handle {
public:
    constexpr win_handle() = default;
    constexpr win_handle(std::nullptr_t) {}
    constexpr explicit win_handle(uint32_t id) : id_(id) {}
    constexpr explicit operator uint32_t() const { return id_; }
    constexpr uint32_t id() const { return id_; }
    constexpr explicit operator bool() const { return id_ != 0; }
    friend constexpr bool operator==(win_handle a, win_handle b) { return a.id_ == b.id_; }
    friend constexpr bool operator!=(win_handle a, win_handle b) { return a.id_ != b.id_; }
    friend constexpr bool operator==(win_handle a, std::nullptr_t) { return a.id_ == 0; }
    friend constexpr bool operator!=(win_handle a, std::nullptr_t) { return a.id_ != 0; }
    friend constexpr bool operator==(std::nullptr_t, win_handle a) { return a.id_ == 0; }
    friend constexpr bool operator!=(std::nullptr_t, win_handle a) { return a.id_ != 0; }

private:
    uint32_t id_ = 0;
};

struct module_handle_tag;
struct kernel_handle_tag;
using HMODULE = win_handle<module_handle_tag>;
using HINSTANCE = HMODULE;
// Kernel objects closed with CloseHandle (mutexes).
using HANDLE = win_handle<kernel_handle_tag>;

}  // namespace win
}  // namespace port
