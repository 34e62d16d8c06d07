// Modules by name: the program, the shared libraries beside it and the
// modules port/ provides itself.
//
// Name rule: a ".dll" suffix is dropped; then lib<name>.so, else <name>.so is
// looked for, the file name matched without regard to case, in the program's
// folder for a bare name, else in the name's own folder after the path
// mapping ("C:\x\y.dll" looks in <root>/c/x). The system's search path and
// the current folder are never used, so a platform library name
// ("netapi32") is simply not found.
//
// One copy of port/ per process: shared libraries do not link port/, they
// resolve it against the program, which exports its symbols.
#pragma once
#include <cstdint>
#include <string>

#include "port/core/win_types.h"

namespace port {
namespace win {

// The untyped function pointer of an export; callers cast it to the export's
// type (a cast through this type is the compiler's sanctioned one).
using FARPROC = void (*)();

// Counted: every load needs its FreeLibrary. null with ERROR_MOD_NOT_FOUND
// (126), or ERROR_INVALID_PARAMETER (87) for a null or empty name.
HMODULE LoadLibrary(const char* file_name);
// The module's export; null with ERROR_PROC_NOT_FOUND (127), or
// ERROR_INVALID_HANDLE (6) for a handle that is not a live module.
FARPROC GetProcAddress(HMODULE module, const char* proc_name);
// Drops one load; the library is unloaded after the last. FALSE with
// ERROR_INVALID_HANDLE for anything but a live module.
BOOL FreeLibrary(HMODULE module);
// An already loaded module, not counted: nullptr gives the program; libraries
// linked at build time are found as well as loaded ones.
HMODULE GetModuleHandle(const char* module_name);
// The module's real path, with "/". Returns the length copied; a path that
// does not fit is cut, terminated, and gives size with
// ERROR_INSUFFICIENT_BUFFER. A null module is the program.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);

// The module that holds an address (a library's start-up code finds its own
// handle with the address of one of its functions); null when none does.
HMODULE module_of(const void* address);

}  // namespace win

// The file the module rule picks for `name` in `folder`: lib<base>.so, else
// <base>.so, matched without regard to case, a ".dll" suffix dropped; empty
// when neither is there.
std::string find_module_in_folder(const std::string& folder, const char* name);

// Adds an export to a module port/ provides itself ("USER32"). A later
// registration of the same name replaces the earlier.
void register_builtin_export(const char* module, const char* export_name, win::FARPROC function);

// Test seam: GetProcAddress of this export of this built-in module fails
// with 127 until the seam is cleared (nullptr name).
void fail_builtin_lookup_for_test(const char* module, const char* name);

}  // namespace port
