// The table behind GetSysColor and GetSysColorBrush: the classic scheme,
// which tests (and later the screen settings) may change.
#pragma once
#include "port/gdi/gdi.h"

namespace port {

// Changes one colour; its brush from GetSysColorBrush follows.
void sys_colour_set(int index, win::COLORREF colour);
// Puts every colour back to the classic scheme.
void sys_colours_reset();

}  // namespace port
