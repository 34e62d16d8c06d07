// The summary series window, the quality-control window and the study
// fix-up window: their rows of the main window's table.
#pragma once

// Adds the rows once. Start-up, before the main window is made.
void install_summary_tools();
