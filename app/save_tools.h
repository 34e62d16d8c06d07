// The row of the main window's table that makes the study save (modes 54
// and 78, buttons 2012 and 2010), heard by the router for the whole run.
#pragma once

// Adds the row once. Start-up, before the main window is made.
void install_save_tools();
