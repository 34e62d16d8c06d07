// The dictation tool: the rules the image controller makes, and the row of
// the main window's table that makes the dictation dialog.
#pragma once

// Fills the controller's factory and adds the row once. Start-up, before
// the image controller and the main window are made.
void install_dictation_tools();
