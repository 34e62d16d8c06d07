// The tool dialogs of this library as the main window makes them at
// start-up: the window-level tool (started as the base mode and registered
// for the program's life), the invert tool, the mode cursors' tracker, and
// the map with their keys and the keys that only name a mode.
#pragma once
#include <memory>

#include "port/afx/afx.h"

#include "tools/modes/controller_mode_map.h"
#include "tools/modes/invert_dialog.h"
#include "tools/modes/mouse_tracker.h"
#include "tools/modes/window_level_dialog.h"

enum { MODE_DIALOG_TEMPLATE = 141 };

// The released toolbar buttons that return the station to its base mode:
// the feature and the mode of its pressed entry.
struct released_button_row {
    int32_t feature, mode;
};
const released_button_row* released_button_rows(size_t& count);

class station_mode_dialogs {
public:
    // A new map replaces the program's, then the dialogs are made under
    // parent: 0, or the number that failed (each logged).
    int create(port::afx::CWnd* parent);

    window_level_dialog_class window_level;
    invert_dialog_class invert;
    std::unique_ptr<mouse_tracker_class_nt> tracker;
};
