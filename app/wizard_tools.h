// The wizard mode's dialog at start-up: its actions registered before any
// script runs, and the toolbar buttons of stored wizards sent to it.
#pragma once

void install_wizard_tools();
// The program lets go of the dialog once the main window is gone.
void release_wizard_tools();
