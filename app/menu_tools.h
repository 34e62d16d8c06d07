// The menu tools the main window makes at start-up: the snapshot menu
// (2249, 2250), the bookmarks (2217), the help menu (2204, not in the
// Vantrel edition) and the wizard menu (2285).
#pragma once

void install_menu_tools();
