// The station's scout: the row of the main window's table that makes the
// scout mode's dialog.
#pragma once

// Adds the row once. Start-up, before the main window is made.
void install_scout_tools();
