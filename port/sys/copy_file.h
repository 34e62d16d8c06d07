// Whole-file copies for the station's caches.
#pragma once
#include "port/core/win_types.h"

namespace port {
namespace win {

// Copies the file at existing to new_name (both the station's paths, mapped
// under the root folder). With fail_if_exists the copy fails, ERROR_ALREADY_EXISTS
// as last error, when new_name is there already; otherwise it is replaced. A
// new file is made 0600. A copy that fails part-way removes what it wrote.
// TRUE, or FALSE with the mapped last error.
BOOL CopyFile(const char* existing, const char* new_name, BOOL fail_if_exists);

}  // namespace win
}  // namespace port
