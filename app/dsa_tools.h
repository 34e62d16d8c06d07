// The subtraction tool and the presentation-state menu: the rows of the
// main window's table that make them.
#pragma once

// Adds the rows once. Start-up, before the main window is made.
void install_dsa_tools();
