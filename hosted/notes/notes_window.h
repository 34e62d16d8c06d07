// What the comments and keywords windows share: the host's font on their
// children and a child window's text.
#pragma once
#include <cstdint>
#include <string>

#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace hosted {

// The font the host put (name and point size) on every child of window;
// none (the system's) when either is missing. Owned, deleted with the holder.
class host_font {
public:
    host_font() = default;
    ~host_font();
    host_font(const host_font&) = delete;
    host_font& operator=(const host_font&) = delete;
    void apply(port::win::HWND window, const std::string& name, int32_t points);

private:
    port::win::HFONT font_{};
};

std::string window_text(port::win::HWND window);

// One debug line "<caller>: <label> at x, y (w x h)", the child's place on
// the screen, where a user's pointer finds it.
void log_place(const char* caller, const char* label, port::win::HWND child);

// A child of the kind and style at 0, 0 (on_size places it).
port::win::HWND make_child(port::win::HWND parent, const char* kind, const char* text, port::win::DWORD style,
                           int id);

}  // namespace hosted
