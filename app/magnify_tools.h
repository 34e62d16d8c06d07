// The station's magnification and zoom tools: the magnify controller and
// the roam state the image controller makes, and the rows of the main
// window's table that make the magnify mode's and the zoom tool's dialogs.
#pragma once

// Fills the controller's factories and adds the rows once. Start-up, before
// the image controller and the main window are made.
void install_magnify_tools();
