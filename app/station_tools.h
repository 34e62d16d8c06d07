// The tool windows the station's main window makes at start-up through its
// table of dialog rows: the navigation window (wheel, keys, drags and the
// series scroll bar page through it, and it is the NavigateController).
#pragma once

// Puts the rows into main_window_dialog_rows() once.
void install_station_tools();
