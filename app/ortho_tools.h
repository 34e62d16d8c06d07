// The row of the main window's table that makes the orthopaedic tools:
// the template tool (mode 92) and the ortho caliper (mode 91).
#pragma once

// Adds the row once. Start-up, before the main window is made.
void install_ortho_tools();
