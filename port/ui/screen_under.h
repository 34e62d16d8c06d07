// What a see-through window shows: the screen as the other windows make it.
//
// A top-level window with WS_EX_TRANSPARENT hides nothing: the windows
// under it keep drawing there (and the pointer passes through it), so what
// they show can be read back and drawn under its own pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "port/ui/ui.h"

namespace port {

// What the shown top-level windows show over rect of the screen, but for
// except's own pixels: width x height colours 0x00RRGGBB, rows top first,
// background where no window is.
void read_screen_under(win::RECT rect, win::HWND except, win::COLORREF background, std::vector<uint32_t>* rgb);

}  // namespace port
