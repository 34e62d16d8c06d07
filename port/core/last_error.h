// The per-thread last error of the platform calls, holding the numbers the
// station's code logs (port/core/win_types.h).
#pragma once
#include "port/core/win_types.h"

namespace port {
namespace win {

DWORD GetLastError();
void SetLastError(DWORD code);

}  // namespace win
}  // namespace port
