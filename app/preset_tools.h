// The window-level preset tool's row of the main window's table: its
// dialog made under the main window, its key (feature 2065) in the map.
#pragma once

// Adds the row once. Start-up, before the main window is made.
void install_preset_tools();
