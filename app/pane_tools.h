// The rows of the main window's table that make the panes around the
// outside controls: the study list and comments (not in the Vantrel
// edition), the study information pane, the keywords tool and the display
// service tool.
#pragma once

// Adds the rows once. Start-up, before the main window is made.
void install_pane_tools();
