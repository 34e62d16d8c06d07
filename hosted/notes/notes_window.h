// What the comments and keywords windows share: a child window's text, its
// place in the log and its making.
#pragma once
#include <cstdint>
#include <string>

#include "hosted/core/host_font.h"
#include "port/ui/ui.h"

namespace hosted {

std::string window_text(port::win::HWND window);

// One debug line "<caller>: <label> at x, y (w x h)", the child's place on
// the screen, where a user's pointer finds it.
void log_place(const char* caller, const char* label, port::win::HWND child);

// A child of the kind and style at 0, 0 (on_size places it).
port::win::HWND make_child(port::win::HWND parent, const char* kind, const char* text, port::win::DWORD style,
                           int id);

}  // namespace hosted
