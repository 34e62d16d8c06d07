// The X11 presentation backend: each shown top-level window is one X window
// on a TrueColor visual of depth 24 or 32, at root coordinates; stores are
// presented through MIT-SHM when the server offers it (port.conf
// "x11.shm = off" or PORT_X11_SHM=0 forces plain puts): where the visual
// takes the stores' pixels as they stand, the stores made meanwhile lie in
// shared segments themselves and the server copies from them directly.
// The display's events come back through the connection's descriptor in
// the loops' poll set. The product never injects input into the server.
#pragma once
#include <memory>

#include "port/ui/backend.h"

namespace port {
namespace x11 {

// Opens the display DISPLAY names. Null, with a log line naming the cause,
// when it cannot be reached or offers no TrueColor visual of depth 24 or 32
// (the station then runs headless).
std::unique_ptr<ui::backend> make_backend();
// Makes the window system choose this backend for a real display
// (PORT_DISPLAY=x11, or DISPLAY set outside CTest); a program calls it
// before its first window.
void install();

// For tests and tools, about the backend in force (nothing when it is not
// this one): the X window of a surface (0: none); whether presents go
// through shared memory; how many presents came straight from a store's own
// segment; and a round trip, after which the server has done every request
// sent so far.
unsigned long window_of(ui::surface_id s);
bool presents_shared();
long store_puts();
void sync();

}  // namespace x11
}  // namespace port
