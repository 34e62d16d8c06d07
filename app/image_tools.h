// The rows of the main window's table for the image tools: the
// lookup-table dialog (feature 2276), image enhancement (2190) and the
// nuclear medicine palette menu (2225), each made under the main window
// with its key in the map.
#pragma once

// Adds the rows once. Start-up, before the main window is made.
void install_image_tools();
