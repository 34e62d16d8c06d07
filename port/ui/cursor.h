// The cursor shown: the one SetCursor set last, hidden while the ShowCursor
// count is below 0. The presentation backend listens for changes.
#pragma once
#include "port/gdi/icon.h"

namespace port {
namespace win {

// Returns the cursor before; null (with 1402) for a handle that is not a
// live cursor or icon, and nothing changes then. Null hides the cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Adds 1 (TRUE) or -1 to the display count and returns the new count.
int ShowCursor(BOOL show);

}  // namespace win

// Called with the cursor to show (null: none) whenever that changes; by
// default the presentation backend's (ui::backend_show_cursor).
using cursor_listener = void (*)(win::HCURSOR shown);
// Installs the listener (null: none); returns the one before.
cursor_listener set_cursor_listener(cursor_listener listener);

}  // namespace port
