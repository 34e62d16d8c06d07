// The row of the main window's table for the cine tool (feature 2092): the
// one cine controller of the program, made under the main window with its
// keys in the map.
#pragma once

// Adds the row once. Start-up, before the main window is made.
void install_cine_tools();
